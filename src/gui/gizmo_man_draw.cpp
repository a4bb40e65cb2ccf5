/*
 * Builds each menu frame in the BBUF texture and shows it. Draw is the hub: a running transition
 * takes the whole frame, otherwise the page layers come first, with messages, drag icon, tool tip
 * area, frame rate and a pending splash following on top. The helpers report the screen areas they
 * touched to the shared DirtyRectPool, which decides what the layers repaint. EndFrame closes the
 * frame by flushing the queued gizmos and stepping the pool. Times are aged by frameTime_, which
 * Update sets, so Update has to run before Draw for messages, transitions and splashes to advance.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dict.h"
#include "engine/texture.h"
#include "game/effects_random.h"
#include "gui/gizmo.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_man.h"
#include "gui/tool_tip_lines.h"
#include "platform/clock.h"
#include "presentation/vidman.h"

namespace {

// One sixteenth: the spacing of the 16 table entries. The factor 16 and the bound 16 in Ease and
// BuildEaseTable depend on it, so all of them change together.
constexpr float kEaseStep = 0.0625f;
constexpr float kEasePower = 1.75f;
// Frame-rate counter: frames are counted over at least this long, s.
constexpr float kFrameRatePeriod = 0.5f;
// The splash box grows over this long, s (1 / 2.2222223 s would be its whole growth).
constexpr float kSplashGrowRate = 2.2222223f;
constexpr float kSplashTime = 0.45f;
constexpr const char* kSplashPicture = "savingreplay0000.bmp";
constexpr const char* kSplashFont = "FTIM28BLK";
constexpr const char* kNoDropIcon = "NoDropIcon0000.bmp";
// Slack for comparing the hover time with its upper limit, where float rounding could leave it a
// hair short.
constexpr float kFloatEpsilon = 1.1920929e-7f;

// The counter's origin carries no meaning here; ShowSplash works with the difference of two
// readings.
double Seconds() {
    return static_cast<double>(platform::PerformanceCounter()) /
           static_cast<double>(platform::PerformanceFrequency());
}

} // namespace

// Entry i holds (i / 16) ^ 1.75, so entry 0 is 0 and entry 8 is about 0.297. The value for 1 is
// not stored; Ease supplies it. This has to run before the first Ease call.
void GizmoMan::BuildEaseTable() {
    for (int i = 0; i < 16; ++i) {
        easeTable_[i] = std::pow(static_cast<float>(i) * kEaseStep, kEasePower);
    }
}

// Looks up the curve and interpolates linearly between neighbouring entries. For p = 0.53125 the
// index is 8 and the remainder 0.03125 * 16 = 0.5, so the result lies halfway between entries 8
// and 9, about 0.331. An index outside the table, as for p = 1 and above, gives 1.
float GizmoMan::Ease(float p, float exponent) const {
    const int i = static_cast<int>(p * 16.0f);
    if (i < 0 || i >= 16) {
        return 1.0f;
    }
    float a = easeTable_[i];
    float b = i == 15 ? 1.0f : easeTable_[i + 1];
    // A negative exponent means the table is used as it is. Otherwise both ends are raised to the
    // exponent before interpolating, which bends the curve further while keeping 0 and 1 in place
    // for a positive exponent.
    if (exponent >= 0.0f) {
        a = std::pow(a, exponent);
        b = std::pow(b, exponent);
    }
    return a + (b - a) * std::fmod(p, kEaseStep) * 16.0f;
}

void GizmoMan::StartTransition(GizmoPage* page, int kind) {
    if (kind == kTransitionNone) {
        return;
    }
    transitionPage_ = page;
    // Twice, so that BBUF holds the old screen whole before the new page slides over it.
    Draw(true);
    // The timer is started after both draws, because a timer above zero would send Draw into
    // TransitionStep instead of drawing the old screen. It is set to exactly kTransitionTime, the
    // value by which TransitionStep recognises its first step.
    Draw(true);
    if (kind >= kTransitionSlide && kind <= kTransitionIrisClose) {
        transitionKind_ = kind;
        transitionTimer_ = kTransitionTime;
    }
}

// Copies the page's background to BBUF with its top left corner at x, y, cut to the screen. A
// position off the left or top edge moves the source start instead: at x = -100 the copy begins at
// source column 100, is 100 columns narrower and lands at column 0. Nothing is copied when no part
// is on screen.
void GizmoMan::CopyPagePiece(GizmoPage* page, int x, int y) {
    Texture* picture = SurfaceOf(page->background);
    Texture* target = gGizmoDraw.GetBBufTexture();
    if (picture == nullptr || target == nullptr) {
        return;
    }
    int sourceX = 0;
    int sourceY = 0;
    int width = picture->width;
    int height = picture->height;
    if (x < 0) {
        sourceX = -x;
        width += x;
        x = 0;
    }
    if (y < 0) {
        sourceY = -y;
        height += y;
        y = 0;
    }
    width = std::min(width, kScreenWidth - x);
    height = std::min(height, kScreenHeight - y);
    if (width <= 0 || height <= 0) {
        return;
    }
    BlitRect copy;
    copy.sourceX = sourceX;
    copy.sourceY = sourceY;
    copy.dest = target;
    copy.destX = x;
    copy.destY = y;
    copy.width = width;
    copy.height = height;
    copy.key = -1;
    picture->BlitFrom(copy);
}

// Progress runs downwards with the timer, and the eased value e falls from 1 to 0 with it. At e =
// 1 the picture stands at the start position, at e = 0 at the page's own place. Starting at x =
// 800 for a page at 0, e = 0.25 gives 800 + 0.75 * -800 = 200.
void GizmoMan::DrawTransitionFrame(float progress) {
    GizmoPage* page = transitionPage_;
    if (page == nullptr) {
        return;
    }
    Texture* picture = SurfaceOf(page->background);
    if (picture == nullptr) {
        return;
    }
    const int targetX = page->left;
    const int targetY = page->top;
    if (transitionKind_ == kTransitionSlide) {
        const float e = Ease(progress, kNoExponent);
        const int x = transitionStartX_ +
                      static_cast<int>((1.0f - e) * static_cast<float>(targetX - transitionStartX_));
        const int y = transitionStartY_ +
                      static_cast<int>((1.0f - e) * static_cast<float>(targetY - transitionStartY_));
        CopyPagePiece(page, x, y);
    } else if (transitionKind_ == kTransitionShred) {
        Texture* target = gGizmoDraw.GetBBufTexture();
        const int stripWidth = picture->width / kShredStrips;
        // A picture narrower than the number of strips would give strips of zero width, so it is
        // not drawn.
        if (target == nullptr || stripWidth <= 0) {
            return;
        }
        for (int i = 0; i < kShredStrips; ++i) {
            // Each strip has a slightly larger exponent than the one to its left. As e lies
            // between 0 and 1, a larger exponent makes it smaller, so strips further right run
            // ahead towards their place and the picture closes up as e reaches 0.
            const float e = Ease(progress, 1.0f + 0.05f * static_cast<float>(i));
            int x = transitionStartX_ +
                    static_cast<int>((1.0f - e) * static_cast<float>(targetX - transitionStartX_)) +
                    i * stripWidth;
            int y = transitionStartY_ +
                    static_cast<int>((1.0f - e) * static_cast<float>(targetY - transitionStartY_));
            int sourceX = i * stripWidth;
            int sourceY = 0;
            int width = stripWidth;
            int height = picture->height;
            // Same clipping as in CopyPagePiece, but per strip. A strip that is wholly off screen
            // is skipped while the others still draw, hence continue and not return.
            if (x < 0) {
                sourceX -= x;
                width += x;
                x = 0;
            }
            if (y < 0) {
                sourceY -= y;
                height += y;
                y = 0;
            }
            width = std::min(width, kScreenWidth - x);
            height = std::min(height, kScreenHeight - y);
            if (width <= 0 || height <= 0) {
                continue;
            }
            BlitRect copy;
            copy.sourceX = sourceX;
            copy.sourceY = sourceY;
            copy.dest = target;
            copy.destX = x;
            copy.destY = y;
            copy.width = width;
            copy.height = height;
            copy.key = -1;
            picture->BlitFrom(copy);
        }
    }
}

void GizmoMan::TransitionStep(bool present) {
    // True on the first step only, since the timer is reduced below on each step. The kind and the
    // start position are settled here once and must stay fixed for the rest of the transition.
    if (transitionTimer_ == kTransitionTime && transitionPage_ != nullptr) {
        // About half of the slides are turned into shreds, by the lowest bit of a random number.
        if (transitionKind_ == kTransitionSlide && (gEffectsRandom.Rand() & 1) != 0) {
            transitionKind_ = kTransitionShred;
        }
        const int ownX = transitionPage_->left;
        const int ownY = transitionPage_->top;
        transitionStartX_ = ownX;
        transitionStartY_ = ownY;
        if (transitionKind_ == kTransitionSlide) {
            // Above, below, above right, right, below right, above left, left, below left.
            static constexpr int kStarts[8][2] = {{0, -600},  {0, 600},     {800, -600}, {800, 0},
                                                  {800, 600}, {-800, -600}, {-800, 0},   {-800, 600}};
            const int pick = gEffectsRandom.Rand() % 8;
            // A zero in the table means that the page's own coordinate is kept on that axis, so
            // the page moves straight along the other one. With {0, 600} a page at left = 100
            // starts at 100, 600.
            if (kStarts[pick][0] != 0) {
                transitionStartX_ = kStarts[pick][0];
            }
            if (kStarts[pick][1] != 0) {
                transitionStartY_ = kStarts[pick][1];
            }
        } else if (transitionKind_ == kTransitionShred) {
            static constexpr int kStarts[3][2] = {{0, -600}, {0, 600}, {800, -600}};
            const int pick = gEffectsRandom.Rand() % 3;
            if (kStarts[pick][0] != 0) {
                transitionStartX_ = kStarts[pick][0];
            }
            // Taken without a test for zero because each of the three rows has a vertical offset.
            transitionStartY_ = kStarts[pick][1];
        }
    }
    transitionTimer_ -= frameTime_;
    if (transitionTimer_ > 0.0f) {
        const float progress = transitionTimer_ * 100.0f;
        // Update returns before reading the pointer while a transition runs, so it is read here to
        // keep its position current.
        ReadPointer();
        DrawTransitionFrame(progress);
        EndFrame(present);
    } else {
        // The step on which the time runs out draws nothing. It drops the page, and the next Draw
        // goes through the normal path.
        transitionPage_ = nullptr;
        transitionTimer_ = 0.0f;
    }
    // The moving picture has overwritten parts of BBUF, so the next normal Draw has to repaint the
    // whole screen.
    fullRedraw_ = true;
}

// Walks down from the top layer collecting extents, then draws back upwards. With layers A, B, C
// from bottom to top, the pending areas are C and B: A is drawn with both in the list, B with C
// alone, and C with none.
void GizmoMan::DrawLayers() {
    DirtyRectPool& pool = DirtyRectPool::Instance();
    pool.ClearPending();
    // Each layer with one below it hides what lies under its page from the layers below.
    GizmoLayer* lowest = stackTop_;
    int pending = 0;
    // At most kMaxPendingLayers extents are collected. Where the walk stops is also where drawing
    // starts, so layers further down are not drawn.
    while (lowest != nullptr && lowest->stackPrevious != nullptr && pending < kMaxPendingLayers) {
        int t = 0;
        int b = 0;
        int l = 0;
        int r = 0;
        lowest->GetExtent(t, b, l, r);
        pool.AddPending(l, t, r - l, b - t);
        ++pending;
        lowest = lowest->stackPrevious;
    }
    for (GizmoLayer* layer = lowest; layer != nullptr; layer = layer->stackNext) {
        pool.BuildDrawList();
        layer->Draw();
        // The last area added belongs to the layer directly above the one just drawn, which is
        // next and must not be hidden by its own extent. Adding from the top down is what makes
        // this order work.
        pool.RemoveLastPending();
    }
}

// Returns 0 when a frame or transition step was handled and -1 when there was no layer to draw or
// the front end has no frame in progress. The latter case leaves before EndFrame, so nothing is
// shown and the queued gizmos stay queued.
int GizmoMan::Draw(bool present) {
    drawStage_ = kDrawing;
    if (transitionTimer_ > 0.0f) {
        TransitionStep(present);
        return 0;
    }
    if (stackTop_ == nullptr) {
        Texture* target = gGizmoDraw.GetBBufTexture();
        if (target != nullptr) {
            gGizmoDraw.FillRect(target, 0, 0, kScreenWidth, kScreenHeight, kEmptyScreenColour);
            if (systemFont_[0] != '\0') {
                gGizmoDraw.DrawText(systemFont_, "No draw stack available", 0, 0, target, false);
            }
        }
        EndFrame(present);
        return -1;
    }
    if (gFrontEndState != kFrontEndFrameInProgress) {
        return -1;
    }
    DirtyRectPool& pool = DirtyRectPool::Instance();
    // fullRedraw_ asks for one full repaint, gFullRepaintCountdown for one on each of that many
    // frames. The maximum with 0 keeps the countdown from going negative when fullRedraw_ alone
    // brought us here. The area must be added before DrawLayers builds its draw lists.
    if (fullRedraw_ || gFullRepaintCountdown > 0) {
        gFullRepaintCountdown = std::max(gFullRepaintCountdown - 1, 0);
        pool.AddDirty(0, 0, kScreenWidth, kScreenHeight);
        fullRedraw_ = false;
    }
    // When set, BBUF keeps its present contents for one frame and is shown again as it is.
    // Otherwise the order below is the stacking order: what is drawn later covers what came
    // before.
    if (!skipLayersOnce_) {
        DrawLayers();
        DrawMessages();
        DrawDragIcon();
        UpdateToolTipArea();
        DrawFrameRate();
    }
    drawStage_ = kDrawn;
    if (splashTime_ > 0.0f) {
        char translated[Dictionary::kOutputSize];
        gDictionary.Translate(splashText_.Text(), translated, sizeof translated);
        ShowSplash(translated);
        splashTime_ -= frameTime_;
    }
    EndFrame(true);
    skipLayersOnce_ = false;
    return 0;
}

// Without present, the queued gizmos are kept for the next presented frame, but the pool still
// steps. When presenting, topDraw_ is drawn before postDraw_, so the latter ends up in front, and
// both come after the BBUF polygon, which would otherwise cover them.
void GizmoMan::EndFrame(bool present) {
    if (present) {
        gGizmoDraw.DrawBBufPolygon();
        for (std::vector<DrawEntry>* list : {&topDraw_, &postDraw_}) {
            for (DrawEntry& entry : *list) {
                // The list is being iterated, so a gizmo's Draw must not add to it: a growing
                // vector would invalidate the loop. An owned gizmo is deleted right after drawing
                // and so may be queued only once.
                entry.gizmo->Draw();
                if (entry.owned) {
                    delete entry.gizmo;
                }
            }
            list->clear();
        }
        gVidMan.PresentFrame(0);
    }
    DirtyRectPool::Instance().FrameStep();
}

// A text that is already showing is ignored and its remaining time is not extended. The comparison
// uses the text as passed in, before translation. With A, B and C showing, adding D shifts them
// down to B and C and puts D third, so the last slot stays free.
void GizmoMan::AddMessage(const char* text) {
    if (text == nullptr) {
        return;
    }
    for (const Message& message : messages_) {
        if (message.remaining > 0.0f && std::strcmp(message.text.Text(), text) == 0) {
            return;
        }
    }
    int slot = 0;
    while (slot < kMessageSlots && messages_[slot].remaining > 0.0f) {
        ++slot;
    }
    if (slot >= kMessageSlots - 1) {
        // The fourth slot is the first free one (or none is): the oldest message makes room, and the new one
        // follows the others.
        for (int i = 0; i + 1 < kMessageSlots; ++i) {
            messages_[i].text.Assign(messages_[i + 1].text.Text());
            messages_[i].remaining = messages_[i + 1].remaining;
        }
        messages_[kMessageSlots - 1].text.Reset();
        messages_[kMessageSlots - 1].remaining = 0.0f;
        slot = 0;
        while (slot < kMessageSlots - 1 && messages_[slot].remaining > 0.0f) {
            ++slot;
        }
    }
    messages_[slot].text.Assign(text);
    messages_[slot].remaining = messageLifetime_;
}

// Slots with time left are moved to the front in their order, which AddMessage relies on when it
// treats slot 0 as the oldest. Translation happens anew on each frame, so the slots hold the
// untranslated text.
void GizmoMan::DrawMessages() {
    // Age the slots and close the gaps.
    int kept = 0;
    for (int i = 0; i < kMessageSlots; ++i) {
        messages_[i].remaining -= frameTime_;
        if (messages_[i].remaining > 0.0f) {
            if (kept != i) {
                messages_[kept].text.Assign(messages_[i].text.Text());
                messages_[kept].remaining = messages_[i].remaining;
            }
            ++kept;
        }
    }
    for (int i = kept; i < kMessageSlots; ++i) {
        messages_[i].text.Reset();
        messages_[i].remaining = 0.0f;
    }
    if (kept == 0) {
        return;
    }
    char translated[kMessageSlots][Dictionary::kOutputSize];
    int widths[kMessageSlots] = {};
    int heights[kMessageSlots] = {};
    int widest = 0;
    int sum = 0;
    for (int i = 0; i < kept; ++i) {
        gDictionary.Translate(messages_[i].text.Text(), translated[i], sizeof translated[i]);
        gGizmoDraw.MeasureText(systemFont_, translated[i], &widths[i], &heights[i]);
        widest = std::max(widest, widths[i]);
        sum += heights[i];
    }
    // The box normally sits 2 pixels from the top left corner. If the text is too wide it is
    // aligned to the right edge instead: 794 - widest plus the width widest + 6 ends at 800. The
    // height is treated the same way and ends at 600.
    const int x = widest + 8 > kScreenWidth ? 794 - widest : 2;
    const int y = sum + 8 > kScreenHeight ? 594 - sum : 2;
    const int width = widest + 6;
    const int height = sum + 6;
    Texture* target = gGizmoDraw.GetBBufTexture();
    if (target != nullptr) {
        gGizmoDraw.FillRect(target, x, y, width, height, kMessageEdgeColour);
        // The inner fill leaves a border of 3 pixels of the edge colour on each side, which is
        // where the 6 added to width and height goes.
        gGizmoDraw.FillRect(target, x + 3, y + 3, width - 6, height - 6, kMessageFillColour);
        int lineY = y + 3;
        for (int i = 0; i < kept; ++i) {
            gGizmoDraw.DrawText(systemFont_, translated[i], x + 3, lineY, target, false);
            lineY += heights[i];
        }
    }
    DirtyRectPool::Instance().AddDirty(x, y, width, height);
}

void GizmoMan::DrawDragIcon() {
    // Update uses the same threshold before it offers a drop, so the icon appears just when
    // releasing the button could drop something.
    if (dragTime_ <= kDropDragTime || dragIcon_ == nullptr) {
        return;
    }
    Gizmo* under = HitTest();
    PictureEntry* icon =
        under != nullptr && under->CanDrop(dragType_.Text()) ? dragIcon_ : LoadSurface(kNoDropIcon, false);
    Texture* picture = SurfaceOf(icon);
    Texture* target = gGizmoDraw.GetBBufTexture();
    if (picture == nullptr || target == nullptr) {
        return;
    }
    // The picture's top right corner is placed at the pointer, so it hangs to the lower left of
    // it.
    const int x = pointer_.x - picture->width;
    const int y = pointer_.y;
    gGizmoDraw.Blit(picture, 0, 0, target, x, y, picture->width, picture->height);
    DirtyRectPool::Instance().AddDrawn(x, y, picture->width, picture->height);
}

void GizmoMan::UpdateToolTipArea() {
    // The gizmo under the pointer is kept while a button is held or released, so it may be one of a page a
    // click has just left, or one hidden meanwhile: its tip would stay drawn over whatever shows now.
    if (!toolTipsEnabled || toolTipHoverTime_ < toolTipDelay_ || hovered_ == nullptr || !IsShown(*hovered_)) {
        toolTipTarget_ = nullptr;
        return;
    }
    if (hovered_->toolTip.Empty()) {
        // The tip before stays over a gizmo without one, as long as its own gizmo still shows.
        if (toolTipTarget_ != nullptr && !IsShown(*toolTipTarget_)) {
            toolTipTarget_ = nullptr;
        }
        return;
    }
    if (toolTipFont_[0] != '\0') {
        LoadFont(toolTipFont_);
        SetCurrentFont(toolTipFont_);
    } else {
        SelectSystemFont();
    }
    // Measured as the tip gizmo shows it: broken into lines when the box would be wider than the screen.
    constexpr int kBoxPadX = 8;
    const ToolTipLines shown(*this, hovered_->toolTip.Text(), kScreenWidth - kBoxPadX, true);
    const int textWidth = shown.width;
    const int textHeight = shown.height;
    const int boxWidth = textWidth + kBoxPadX;
    const int boxHeight = textHeight + 4;
    // The place is chosen once per gizmo, so the tip stays put while the pointer moves within it.
    // It is centred on the pointer and kept on screen: a box 100 wide with the pointer at 790
    // would start at 740 and is moved to 700. The inner maximum keeps the upper bound from falling
    // below 0, which std::clamp does not allow.
    if (toolTipTarget_ != hovered_) {
        toolTipTarget_ = hovered_;
        int t = 0;
        int b = 0;
        int l = 0;
        int r = 0;
        hovered_->GetExtent(t, b, l, r);
        toolTipX_ = std::clamp(pointer_.x - boxWidth / 2, 0, std::max(0, kScreenWidth - boxWidth));
        toolTipY_ = std::clamp(b + 5, 0, std::max(0, 596 - textHeight));
    }
    DirtyRectPool& pool = DirtyRectPool::Instance();
    // StepHoverTime caps the hover time at this sum, so reaching the cap means fully grown. The
    // marked area is 10 pixels larger than the box each way. A grow time of zero also ends here,
    // which keeps the division below from dividing by zero.
    if (toolTipHoverTime_ >= toolTipDelay_ + toolTipGrowTime_ - kFloatEpsilon) {
        pool.AddDirty(toolTipX_, toolTipY_, textWidth + 18, textHeight + 14);
        return;
    }
    // Growth is quadratic in time. Halfway, g * g is 0.25, so a box of 200 by 20 gives 51 by 6.
    // Sizes under 3 pixels are not marked.
    const float g = (toolTipHoverTime_ - toolTipDelay_) / toolTipGrowTime_;
    const int w = static_cast<int>(g * g * static_cast<float>(boxWidth) + 1.0f);
    const int h = static_cast<int>(g * g * static_cast<float>(boxHeight) + 1.0f);
    if (w >= 3 && h >= 3) {
        pool.AddDirty(toolTipX_, toolTipY_, w, h);
    }
}

// Switching off clears the counters, so that the next switch-on starts a new measurement and shows
// 0 until its first period is over.
void GizmoMan::ToggleFrameRate() {
    frameRateShown_ = !frameRateShown_;
    if (!frameRateShown_) {
        frameRateValue_ = 0;
        frameRateFrames_ = 0;
        frameRateTime_ = 0.0f;
    }
}

void GizmoMan::DrawFrameRate() {
    if (!frameRateShown_) {
        return;
    }
    ++frameRateFrames_;
    frameRateTime_ += frameTime_;
    // The average is taken over the time that really passed, not the nominal period: 31 frames in
    // 0.516 s give 60. The number then stands until the next period ends, which keeps it readable.
    if (frameRateTime_ > kFrameRatePeriod) {
        frameRateValue_ =
            static_cast<int>(std::lround(static_cast<float>(frameRateFrames_) / frameRateTime_));
        frameRateFrames_ = 0;
        frameRateTime_ = 0.0f;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%d", frameRateValue_);
    int w = 0;
    int h = 0;
    gGizmoDraw.MeasureText(systemFont_, text, &w, &h);
    Texture* target = gGizmoDraw.GetBBufTexture();
    if (w >= 1 && h >= 1 && target != nullptr) {
        gGizmoDraw.DrawText(systemFont_, text, 0, 0, target, false);
        DirtyRectPool::Instance().AddDirty(0, 0, w, h);
    }
}

// Only stores the request; Draw shows it on top of its frames until the time has run out. A time
// of zero or less cancels a splash still pending.
void GizmoMan::SetPendingSplash(const char* text, float seconds) {
    splashText_.Assign(text != nullptr ? text : "");
    splashTime_ = seconds;
}

// With the splash picture loaded, the text is drawn on it and shown at once. Without it, a growing
// box is animated in a loop that holds up the caller for a little over kSplashTime, provided the
// tool tip font is available.
void GizmoMan::ShowSplash(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    Texture* target = gGizmoDraw.GetBBufTexture();
    if (target == nullptr) {
        return;
    }
    if (PictureEntry* entry = LoadSurface(kSplashPicture, false);
        entry != nullptr && entry->surface != nullptr) {
        Texture* picture = entry->surface;
        constexpr int kPictureY = 274;
        gGizmoDraw.Blit(picture, 0, 0, target, 0, kPictureY, picture->width, picture->height);
        int w = 0;
        gGizmoDraw.MeasureText(kSplashFont, text, &w, nullptr);
        gGizmoDraw.DrawText(kSplashFont, text, 400 - w / 2, 281, target, false);
        gGizmoDraw.ShowBBufFrame();
        DirtyRectPool::Instance().AddDirty(0, kPictureY, picture->width, picture->height);
        return;
    }
    if (toolTipFont_[0] == '\0' || !HasFont(toolTipFont_)) {
        return;
    }
    int w = 0;
    int h = 0;
    gGizmoDraw.MeasureText(toolTipFont_, text, &w, &h);
    const double start = Seconds();
    for (;;) {
        const double elapsed = Seconds() - start;
        // Size and shade both follow t: the box grows from 8 by 8 to the text size plus 8 while
        // its grey darkens from 255 to 8. At t = 0.5 the grey is 127.5 + 4, rounded to 132. Each
        // box is centred and at least as large as the last, so it covers it.
        const float t = std::clamp(static_cast<float>(elapsed) * kSplashGrowRate, 0.0f, 1.0f);
        const int boxWidth = static_cast<int>(t * static_cast<float>(w) + 8.0f);
        const int boxHeight = static_cast<int>(t * static_cast<float>(h) + 8.0f);
        const auto grey = static_cast<uint32_t>(std::lround((1.0f - t) * 255.0f + t * 8.0f));
        gGizmoDraw.FillRect(target, 400 - boxWidth / 2, 300 - boxHeight / 2, boxWidth, boxHeight,
                            (grey << 16) | (grey << 8) | grey);
        gGizmoDraw.ShowBBufFrame();
        // Tested after drawing, so the final pass has t at 1 and leaves the box at full size for
        // the text.
        if (elapsed > kSplashTime) {
            break;
        }
    }
    gGizmoDraw.DrawText(toolTipFont_, text, 400 - w / 2, 300 - h / 2, target, false);
    gGizmoDraw.ShowBBufFrame();
}

void GizmoMan::DrawLoadingPage(int progress) {
    // Called before the test, so the load is followed even when there is no loading page to draw.
    FollowLoad(progress);
    if (loadingPage_ == nullptr) {
        return;
    }
    // The whole page is repainted: the loading screen is shown on its own, not over the menus.
    DirtyRectPool& pool = DirtyRectPool::Instance();
    pool.AddDirty(0, 0, kScreenWidth, kScreenHeight);
    // No layer lies above this page, so the pending areas are emptied before the draw list is
    // built; one left over would be kept out of the page.
    pool.ClearPending();
    pool.BuildDrawList();
    loadingPage_->Draw();
}

#include <algorithm>

#include "game/game_clock.h"
#include "game/hwinput.h"
#include "gui/gizmo.h"
#include "gui/gizmo_man.h"
#include "gui/media_gizmo.h"

namespace {

// The mouse keeps its position normalised so that these give menu pixels.
constexpr float kPointerScaleX = 400.0f;
constexpr float kPointerScaleY = 300.0f;

} // namespace

void GizmoMan::ReadPointer() {
    const Mouse& mouse = gHWInput.mouse;
    pointer_.x = static_cast<int>(mouse.scaledX * kPointerScaleX);
    pointer_.y = static_cast<int>(mouse.scaledY * kPointerScaleY);
    Mouse& buttons = gHWInput.mouse;
    pointer_.leftButton = buttons.TakeButton(Mouse::kLeftButton);
    pointer_.middleButton = buttons.TakeButton(Mouse::kMiddleButton);
    pointer_.rightButton = buttons.TakeButton(Mouse::kRightButton);
    pointer_.wheel = buttons.TakeWheelDelta();
}

void GizmoMan::StepHoverTime(bool sameGizmo, float seconds) {
    if (sameGizmo) {
        toolTipHoverTime_ = std::min(toolTipHoverTime_ + seconds, toolTipDelay_ + toolTipGrowTime_);
    } else {
        toolTipHoverTime_ = std::max(toolTipHoverTime_ - 2.0f * seconds, 0.0f);
    }
}

void GizmoMan::StepToolTip(float seconds) {
    if (IsTransitionRunning() || stackTop_ == nullptr) {
        return;
    }
    StepHoverTime(hovered_ != nullptr, seconds);
    // Only the tips follow: the other gizmos' syncs could start work of their own in the middle of this one.
    const auto follow = [](Gizmo* first) {
        for (Gizmo* gizmo = first; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
            if (auto* tip = dynamic_cast<ToolTipGizmo*>(gizmo); tip != nullptr) {
                tip->SyncWithData();
            }
        }
    };
    follow(stackTop_->firstGizmo);
    if (stackTop_->currentPage != nullptr) {
        follow(stackTop_->currentPage->firstGizmo);
    }
}

int GizmoMan::MouseEventCode() {
    doubleClickTimer_ += frameTime_;
    int code = kNoButton;
    if (pointer_.leftButton == 0) {
        code = previousPointer_.leftButton != 0 ? kLeftReleased : kNoButton;
    } else if (previousPointer_.leftButton != 0) {
        code = kLeftHeld;
    } else if (doubleClickTimer_ <= kDoubleClickTime) {
        code = kLeftDoubleClick;
        // A third press is not another double click.
        doubleClickTimer_ = kDoubleClickBlocked;
    } else {
        code = kLeftPressed;
        doubleClickTimer_ = 0.0f;
    }
    if (pointer_.middleButton != 0) {
        code = previousPointer_.middleButton != 0 ? kMiddleHeld : kMiddlePressed;
    } else if (previousPointer_.middleButton != 0) {
        code = kMiddleReleased;
    }
    if (pointer_.rightButton != 0) {
        code = previousPointer_.rightButton != 0 ? kRightHeld : kRightPressed;
    } else if (previousPointer_.rightButton != 0) {
        code = kRightReleased;
    }
    if (pointer_.wheel != 0) {
        code = pointer_.wheel > 0 ? kWheelForward : kWheelBack;
    }
    pointer_.eventCode = code;
    return code;
}

Gizmo* GizmoMan::HitTest() const {
    if (stackTop_ == nullptr) {
        return nullptr;
    }
    Gizmo* hit = nullptr;
    for (Gizmo* gizmo = stackTop_->firstGizmo; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
        if (gizmo->HitTest(pointer_.x, pointer_.y)) {
            hit = gizmo;
        }
    }
    if (hit == nullptr && stackTop_->currentPage != nullptr) {
        for (Gizmo* gizmo = stackTop_->currentPage->firstGizmo; gizmo != nullptr;
             gizmo = gizmo->GetNextSibling()) {
            if (gizmo->HitTest(pointer_.x, pointer_.y)) {
                hit = gizmo;
            }
        }
    }
    return hit;
}

Gizmo* GizmoMan::WheelTarget() const {
    if (stackTop_ == nullptr) {
        return hovered_;
    }
    Gizmo* const lists[] = {stackTop_->firstGizmo,
                            stackTop_->currentPage != nullptr ? stackTop_->currentPage->firstGizmo : nullptr};
    for (Gizmo* first : lists) {
        Gizmo* list = nullptr;
        bool hit = false;
        for (Gizmo* gizmo = first; gizmo != nullptr; gizmo = gizmo->GetNextSibling()) {
            hit = hit || gizmo->HitTest(pointer_.x, pointer_.y);
            if (gizmo->ScrollsOnWheel() && gizmo->IsVisible() && gizmo->left <= pointer_.x &&
                pointer_.x <= gizmo->right && gizmo->top <= pointer_.y && pointer_.y <= gizmo->bottom) {
                list = gizmo;
            }
        }
        if (list != nullptr) {
            return list;
        }
        // The top layer's gizmos cover the page's, as for a click.
        if (hit) {
            break;
        }
    }
    return hovered_;
}

void GizmoMan::SimulateClick(const char* gizmoName) {
    if (gizmoName == nullptr || gizmoName[0] == '\0' || stackTop_ == nullptr ||
        stackTop_->currentPage == nullptr) {
        return;
    }
    Gizmo* gizmo = FindGizmo(gizmoName);
    if (gizmo == nullptr) {
        return;
    }
    gizmo->OnClick();
    focusGizmo_ = gizmo;
    pointer_.x = gizmo->left;
    pointer_.y = gizmo->top;
    gizmo->OnRelease();
}

void GizmoMan::SetDragData(const char* type, void* data, int value, PictureEntry* icon) {
    if (type == nullptr || type[0] == '\0') {
        return;
    }
    dragType_.Assign(type);
    dragData_ = data;
    dragValue_ = value;
    dragIcon_ = icon;
}

void GizmoMan::ClearDragData() {
    dragType_.Reset();
    dragData_ = nullptr;
    dragValue_ = 0;
    dragIcon_ = nullptr;
}

int GizmoMan::Update() {
    frameTime_ = static_cast<float>(gClock.frameTime);
    stage_ = kStageUpdating;
    if (IsTransitionRunning()) {
        return 0;
    }
    ReadPointer();
    const int code = MouseEventCode();
    GizmoLayer* const topAtStart = stackTop_;
    Gizmo* const previous = hovered_;
    // The pointer stays captured while a button is held or released.
    if (code == kLeftPressed || code == kLeftDoubleClick || code == kNoButton || code == kRightPressed ||
        code == kMiddlePressed || hovered_ == nullptr) {
        hovered_ = HitTest();
    }
    if (hovered_ != previous && previous != nullptr) {
        previous->OnMouseLeave();
        if (stackTop_ != topAtStart && topAtStart != nullptr) {
            topAtStart->OnPointerLeave(pointer_.x, pointer_.y);
        }
    }
    StepHoverTime(hovered_ != nullptr && hovered_ == previous, frameTime_);
    if (code == kLeftPressed && hovered_ != nullptr) {
        focusGizmo_ = hovered_;
    }

    if (Gizmo* gizmo = hovered_; gizmo != nullptr) {
        const auto offerDrop = [&] {
            if (dragTime_ > kDropDragTime && !dragType_.Empty()) {
                if (Gizmo* target = HitTest(); target != nullptr && target->CanDrop(dragType_.Text())) {
                    target->Drop(dragType_.Text(), dragData_, dragValue_);
                }
            }
            ClearDragData();
        };
        switch (code) {
        case kLeftPressed:
        case kLeftDoubleClick:
            if (gizmo->OnClick() == 0) {
                PlaySoundNamed(gizmo->ClickSound());
            }
            if (code == kLeftDoubleClick) {
                gizmo->OnDoubleClick();
            }
            break;
        case kLeftReleased:
            if (gizmo->OnRelease() == 0) {
                PlaySoundNamed(gizmo->ReleaseSound());
            }
            offerDrop();
            break;
        case kNoButton:
            if (stackTop_ != topAtStart && stackTop_ != nullptr) {
                stackTop_->OnPointer(pointer_.x, pointer_.y);
            }
            if (gizmo != previous && gizmo->OnMouseEnter() == 0) {
                PlaySoundNamed(gizmo->FocusSound());
            }
            break;
        case kLeftHeld:
        case kRightHeld:
            if (dragTime_ == 0.0f) {
                gizmo->OnDragStart();
            }
            gizmo->OnDrag();
            PlaySoundNamed(gizmo->DragSound());
            break;
        case kRightPressed:
            if (gizmo->OnRightClick() == 0) {
                PlaySoundNamed(gizmo->ClickSound());
            }
            break;
        case kRightReleased:
            if (gizmo->OnRightRelease() == 0) {
                PlaySoundNamed(gizmo->ReleaseSound());
            }
            offerDrop();
            break;
        default:
            // The middle button reaches no gizmo; the wheel goes below.
            break;
        }
    }
    if (code == kWheelForward || code == kWheelBack) {
        if (Gizmo* target = WheelTarget(); target != nullptr) {
            if (code == kWheelForward) {
                target->OnWheelForward();
            } else {
                target->OnWheelBack();
            }
        }
    }

    const Keyboard& keyboard = gHWInput.keyboard;
    keyCount_ = std::clamp(keyboard.eventCount, 0, std::min(Keyboard::kMaxEvents, kMaxKeyEvents));
    std::copy(keyboard.keyEvents, keyboard.keyEvents + keyCount_, keyCodes_);
    bool consumed = false;
    // The gizmo that had the keys: an input box ending its typing gives up the focus while it takes them.
    Gizmo* const typedInto = keyCount_ > 0 ? focusGizmo_ : nullptr;
    if (typedInto != nullptr) {
        consumed = typedInto->OnKeys(keyCodes_, keyCount_);
    }
    // Escape and Enter click the page's targets whether or not the focus gizmo took the keys: an input box
    // ends its typing on Enter and the page's button then acts on what was typed. A multi-line editor on the
    // page shown is the exception for Enter, which was its new line: clicking the target would act on the
    // page (save, in the garage) and take the focus from it, so that what is typed next would be lost.
    Gizmo* const lineEditor =
        typedInto != nullptr && consumed && typedInto->KeepsEnter() ? typedInto : nullptr;
    for (int i = 0; i < keyCount_; ++i) {
        GizmoPage* page = stackTop_ != nullptr ? stackTop_->currentPage : nullptr;
        if (page == nullptr) {
            continue;
        }
        if (keyCodes_[i] == kKeyEscape) {
            SimulateClick(page->escTarget.Text());
        } else if (keyCodes_[i] == kKeyEnter && lineEditor != nullptr && lineEditor->page == page) {
            continue;
        } else if (keyCodes_[i] == kKeyEnter) {
            // The keys before Enter in this frame may have typed what the target needs (a name): it looks
            // again before it is clicked, as it would have on the frame between.
            const char* target = page->enterTarget.Text();
            if (Gizmo* gizmo = target[0] != '\0' ? FindGizmo(target) : nullptr; gizmo != nullptr) {
                gizmo->SyncWithData();
            }
            SimulateClick(target);
        }
    }
    OnKeys(keyCount_, keyCodes_, consumed);

    if (gFrontEndState == kFrontEndFrameInProgress) {
        SyncFrame();
    }
    dragTime_ = code == kLeftHeld ? dragTime_ + frameTime_ : 0.0f;
    for (int i = 0; i < keyCount_; ++i) {
        if (keyCodes_[i] == kKeyFrameRate) {
            ToggleFrameRate();
        }
    }
    previousPointer_ = pointer_;
    return 0;
}

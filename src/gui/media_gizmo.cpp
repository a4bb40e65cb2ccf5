#include "gui/media_gizmo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/config.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/video_texture.h"
#include "engine/view.h"
#include "game/plrfile.h"
#include "gui/dirty_rect.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_man.h"
#include "gui/tool_tip_lines.h"
#include "presentation/vidman.h"

namespace {

constexpr uint32_t kUpdateFlags = VideoTexture::kUpdateCopyAll;
// The menu screen's pixels as fractions of the screen, for viewports.
constexpr float kFractionX = 0.00125f;
constexpr float kFractionY = 0.0016666667f;
constexpr uint32_t kProjectionUpdate = 14;

float MenuVolume() {
    return gPlayerFile.soundFXVolume.value;
}

} // namespace

ToolTipGizmo::ToolTipGizmo() : TextGizmo(kAlignLeft, -1, true) {
    alignment = kAlignCentre;
    SetRect(0, 0, 0, 0);
}

void ToolTipGizmo::SelectFont() const {
    if (manager->ToolTipFont()[0] != '\0') {
        manager->LoadFont(manager->ToolTipFont());
        manager->SetCurrentFont(manager->ToolTipFont());
    } else {
        manager->SelectSystemFont();
    }
}

int ToolTipGizmo::SyncWithData() {
    if (manager == nullptr) {
        return 0;
    }
    Gizmo* const target = manager->GetToolTipTarget();
    if (target != source) {
        // What the old tip covered is painted over by the page again.
        Invalidate(true);
        source = target;
        whole = false;
    }
    if (source == nullptr) {
        return 0;
    }
    SetText(source->toolTip.Text());
    SelectFont();
    // A tip wider than the screen is broken into lines: no place along the screen would show all of it.
    const ToolTipLines shown(*manager, caption1.Text(), GizmoMan::kScreenWidth - kPadX, translate != 0);
    lines = shown.lines;
    const int textWidth = shown.width;
    const int textHeight = shown.height;
    // The box grows as the manager's tool-tip area does, and is as wide as it; a little taller, so that
    // the text stands clear of the edges. Once whole it stays so while its gizmo keeps the tip: a move onto
    // a gizmo without a tip of its own takes time off the hover time, and would shrink the box and take its
    // text away for a frame or two before it grew back.
    const float grown = std::clamp((manager->ToolTipHoverTime() - manager->ToolTipDelay()) /
                                       std::max(manager->ToolTipGrowTime(), 1e-6f),
                                   0.0f, 1.0f);
    whole = whole || grown >= 1.0f - 1e-6f;
    const float scale = whole ? 1.0f : grown * grown;
    const int width = static_cast<int>(scale * static_cast<float>(textWidth + kPadX) + 1.0f);
    const int height = static_cast<int>(scale * static_cast<float>(textHeight + kPadY) + 1.0f);
    int x = 0;
    int y = 0;
    manager->GetToolTipPosition(x, y);
    x = std::clamp(x, 0, std::max(0, GizmoMan::kScreenWidth - width));
    y = std::clamp(y, 0, std::max(0, GizmoMan::kScreenHeight - height));
    if (x != left || y != top || x + width != right || y + height != bottom) {
        Invalidate(true);
        SetRect(y, y + height, x, x + width);
        Invalidate(true);
    }
    return 0;
}

int ToolTipGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (source == nullptr || manager == nullptr || right - left < 3 || bottom - top < 3) {
        return 0;
    }
    manager->DrawBevelBox(top, bottom, left, right, manager->ToolTipFill(), manager->ToolTipEdge());
    if (whole) {
        SelectFont();
        int lineHeight = 0;
        manager->MeasureText("", nullptr, &lineHeight, false);
        // The lines stand one under the other, together in the middle of the box.
        const int textHeight = lineHeight * static_cast<int>(lines.size());
        int lineTop = top + std::max(0, (bottom - top - textHeight) / 2);
        for (const std::string& line : lines) {
            GuiTextBox box;
            box.text = line.c_str();
            box.top = lineTop;
            box.bottom = lineTop + lineHeight;
            box.left = left + kPadX / 2;
            box.right = right - kPadX / 2;
            manager->DrawTextLeft(box);
            lineTop += lineHeight;
        }
    }
    outTop = top;
    outBottom = bottom;
    outLeft = left;
    outRight = right;
    return 0;
}

BinkAnimationGizmo::~BinkAnimationGizmo() {
    VideoTexture::Destroy(video);
}

int BinkAnimationGizmo::Refresh() {
    VideoTexture::Destroy(video);
    video = nullptr;
    openResult = VideoTexture::Open(&video, caption1.Text(), 0, nullptr);
    loadedName.Assign(caption1.Text());
    if (openResult != 0) {
        const std::string path = std::string(gConfig.OptionsAnimFolder()) + caption1.Text();
        // A path cut to its field would name another file: one that does not fit is not tried.
        if (path.size() < static_cast<size_t>(kPathSize)) {
            openResult = VideoTexture::Open(&video, path.c_str(), 0, nullptr);
            if (video != nullptr) {
                video->SetVolume(MenuVolume());
            }
        }
    }
    return 0;
}

int BinkAnimationGizmo::DrawContents(int&, int&, int&, int&) {
    if (std::strcmp(caption1.Text(), loadedName.Text()) != 0) {
        Refresh();
        return 0;
    }
    if (openResult == 0 && video != nullptr) {
        video->Update(gGizmoDraw.GetBBufTexture(), left, top, kUpdateFlags);
        Invalidate(true);
    }
    return 0;
}

BinkButtonGizmo::~BinkButtonGizmo() {
    VideoTexture::Destroy(video);
}

bool BinkButtonGizmo::Load() {
    VideoTexture::Destroy(video);
    video = nullptr;
    loadedName.Assign(caption1.Text());
    const std::string path = std::string(gConfig.OptionsAnimFolder()) + caption2.Text();
    const int opened = VideoTexture::Open(&video, path.c_str(), 0, nullptr);
    x = 0;
    y = 0;
    if (opened != 0 || video == nullptr) {
        video = nullptr;
        return true;
    }
    playing = false;
    width = video->width;
    height = video->height;
    video->SetVolume(MenuVolume());
    return false;
}

void BinkButtonGizmo::Restart() {
    if (!Load()) {
        DirtyRectPool::Instance().AddDirty(x, y, width, height);
    }
}

int BinkButtonGizmo::OnClicked() {
    if (playing) {
        Restart();
    } else {
        playing = true;
    }
    return 0;
}

int BinkButtonGizmo::DrawContents(int&, int&, int&, int&) {
    if (strcasecmp(caption1.Text(), loadedName.Text()) != 0) {
        Load();
        return 0;
    }
    if (video != nullptr && playing) {
        if (video->Update(gGizmoDraw.GetBBufTexture(), x, y, kUpdateFlags) == 1) {
            playing = false;
            DirtyRectPool::Instance().AddDirty(x, y, width, height);
        }
        Invalidate(true);
        AddExtent(0, height, 0, width);
    }
    return 0;
}

Object3DGizmo::~Object3DGizmo() {
    Tick();
}

bool Object3DGizmo::Tick() {
    if (scene != nullptr) {
        if (Engine* engine = gVidMan.engine.engine; engine != nullptr) {
            engine->DestroyScene(scene);
        }
        scene = nullptr;
    }
    view = nullptr;
    return true;
}

int Object3DGizmo::Refresh() {
    if (manager != nullptr) {
        manager->AddTick(this);
    }
    return 0;
}

void Object3DGizmo::OnPageEnter() {
    if (scene == nullptr) {
        if (manager != nullptr) {
            manager->RunTicks();
        }
        Refresh();
    }
}

int Object3DGizmo::SyncWithData() {
    if (manager != nullptr) {
        manager->AddTopDraw(this, false);
    }
    if (std::strcmp(caption2.Text(), sceneName.Text()) != 0) {
        sceneName.Assign(caption2.Text());
        LoadScene();
    }
    Invalidate(true);
    return 0;
}

bool Object3DGizmo::LoadScene() {
    if (strcasecmp(sceneName.Text(), "") == 0) {
        return false;
    }
    if (manager != nullptr) {
        manager->RunTicks();
    }
    Engine* engine = gVidMan.engine.engine;
    if (engine == nullptr || engine->LoadScene(&scene, sceneName.Text(), 0) != 0 || scene == nullptr) {
        scene = nullptr;
        char error[256] = {};
        Engine::GetErrorText(error, sizeof error);
        TRACE(1, "DRAV error loading scene file %s: %s", sceneName.Text(), error);
        return true;
    }
    view = scene->GetFirstView();
    if (view != nullptr) {
        view->SetPositionAndOrientation(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        view->SetActive(0);
    }
    return false;
}

int Object3DGizmo::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (manager == nullptr || manager->DrawStage() != GizmoMan::kDrawn) {
        return 0;
    }
    Engine* engine = gVidMan.engine.engine;
    if (scene != nullptr && view != nullptr && engine != nullptr) {
        view->SetViewport(static_cast<float>(left) * kFractionX, static_cast<float>(top) * kFractionY,
                          static_cast<float>(right - left) * kFractionX,
                          static_cast<float>(bottom - top) * kFractionY, 0);
        // The view is kept inactive between these draws, so that the scene shows nowhere else; it is active
        // only while the gizmo renders it (an inactive view renders nothing).
        view->SetActive(1);
        gVidMan.BeginFrame();
        engine->RenderScenes();
        gVidMan.EndFrame();
        view->SetActive(0);
        view->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, 0);
        view->UpdateProjection(kProjectionUpdate);
    }
    outTop = top;
    outBottom = bottom;
    outLeft = left;
    outRight = right;
    return 0;
}

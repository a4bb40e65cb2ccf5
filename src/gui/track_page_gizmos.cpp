/*
 * Builds the circuit strip and the commentary and movie buttons of the menus. The strip and the
 * scene list share positions: a step in the strip sets the list's current scene and applies it,
 * while a sync goes the other way, from the profile's scene name through the list to the strip.
 * The buttons share one class, whose type index decides whether a click plays a movie or a release
 * quiets the commentator.
 */
#include "gui/track_page_gizmos.h"

#include <string>

#include "audio/commentary.h"
#include "core/config.h"
#include "core/trace_log.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/gizmo_man.h"
#include "gui/profile_gizmos.h"
#include "presentation/vidman.h"

namespace {

void StopMenuCommentary() {
    gCommentary.StopIfSpeaking(gCommentary.currentPhrase);
    gCommentary.Reset();
}

} // namespace

// Keeps the folder with its separator, so "A\Track1.scn" has start 2 and gives "A\TracICON.bmp". A
// path without a separator starts at 0, and a base name under four characters is used whole.
std::string TrackSelectSpinBox::IconName(const char* scenePath) {
    const std::string path = scenePath != nullptr ? scenePath : "";
    const size_t slash = path.find_last_of("\\/");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, start) + path.substr(start, 4) + "ICON.bmp";
}

int TrackSelectSpinBox::Refresh() {
    Clear();
    for (int i = 0; i < gSceneList.Count(); ++i) {
        const SceneEntry* scene = gSceneList.Entry(i);
        // A skipped scene leaves the strip shorter than the list, which OnSync detects by
        // comparing the two counts.
        if (scene == nullptr || manager == nullptr) {
            continue;
        }
        PictureEntry* icon = manager->LoadSurface(IconName(scene->path).c_str(), false);
        if (icon == nullptr) {
            icon = manager->LoadSurface(kFallbackIcon, false);
        }
        AddPicture(icon);
    }
    return 0;
}

int TrackSelectSpinBox::OnSync() {
    // The list must select by the profile's name first, because the index read next is the list's
    // own.
    gSceneList.SelectByName(gPlayerFile.sceneDescription.value.Text());
    const int current = gSceneList.CurrentIndex();
    // Only a strip with an icon for every scene is in step with the list.
    if (static_cast<int>(pictures.size()) == gSceneList.Count() && current >= 0 && current != GetSelected()) {
        SetSelected(current);
        Invalidate(true);
    }
    return 0;
}

void TrackSelectSpinBox::OnIndexChanged(bool /*forward*/, int index) {
    StopMenuCommentary();
    gSceneList.SetCurrentIndex(index);
    gSceneList.ApplyCurrent(nullptr);
    TRACE(2, "The track spin box chooses \"%s\"", gPlayerFile.sceneDescription.value.Text());
}

int MenuMovieButton::Refresh() {
    if (typeIndex == kSeasonPreview && !AmericanOnlyButton::LocaleIsAmerican()) {
        SetDisabled(true);
        SetVisible(false);
    }
    return 0;
}

int MenuMovieButton::OnSync() {
    // Checks the locale again at each sync, not only when the button is refreshed.
    return Refresh();
}

const char* MenuMovieButton::MovieFile() const {
    return caption2.Empty() ? caption1.Text() : caption2.Text();
}

std::string MenuMovieButton::MoviePath() const {
    if (typeIndex == kFullScreenBink) {
        return std::string(kAnimationFolder) + MovieFile();
    }
    if (typeIndex == kSeasonPreview) {
        return std::string(gConfig.MovieFolder()) + MovieFile();
    }
    return "";
}

int MenuMovieButton::OnClicked() {
    if (typeIndex != kFullScreenBink && typeIndex != kSeasonPreview) {
        return 0;
    }
    const std::string path = MoviePath();
    TRACE(2, "The menus play the movie %s", path.c_str());
    gVidMan.PlayMovie(path.c_str(), 1);
    // Only the full-screen movie asks for the whole page to be drawn again afterwards.
    if (typeIndex == kFullScreenBink && manager != nullptr) {
        manager->SetFullRedraw(true);
    }
    return 0;
}

int MenuMovieButton::OnReleased() {
    // This button acts on release; OnClicked returns early for it.
    if (typeIndex == kStopCommentary) {
        StopMenuCommentary();
    }
    return 0;
}

Gizmo* BuildTrackPageGizmo(int index) {
    if (index == TrackSelectSpinBox::kTrackSelect || index == TrackSelectSpinBox::kMultiTrackSelect) {
        return new TrackSelectSpinBox(index);
    }
    if (MenuMovieButton::Handles(index)) {
        return new MenuMovieButton(index);
    }
    return nullptr;
}

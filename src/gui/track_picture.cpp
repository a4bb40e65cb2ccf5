/*
 * Keeps a track picture and its hot spots in step with the profile's scene file. Each picture
 * check compares that scene with the one loaded and, on a difference, reads the picture and the
 * points from files beside the scene file. The pointer is then matched against the points, which
 * the gizmo's left and top shift into screen pixels. The picture is handed out only while its
 * scene counts as loaded.
 */
#include "gui/track_picture.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>

#include "core/file_line.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/plrfile.h"
#include "gui/gizmo_man.h"

std::vector<TrackHotSpot> ReadTrackHotSpots(const char* fileName) {
    std::vector<TrackHotSpot> points;
    TextFile file;
    if (fileName == nullptr || !file.OpenRead(fileName, 1)) {
        return points;
    }
    FileLine line;
    FileLineKind kind = kLineNothing;
    int announced = 0;
    while (line.ReadNext(file, kind)) {
        int count = 0;
        // The number only switches reading on or off and is no limit: after a count of 2, five
        // coordinate lines still give five points.
        if (line.GetInts("NUMCOORDINATES", &count)) {
            announced = count;
        }
        TrackHotSpot point;
        if (announced > 0 && line.GetInts("COORDINATE", &point.x, &point.y)) {
            points.push_back(point);
        }
    }
    file.Close();
    return points;
}

std::string TrackPictureName(const char* sceneFile, const char* ending) {
    const std::string path = sceneFile != nullptr ? sceneFile : "";
    const size_t slash = path.find_last_of("\\/");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // With "hs.txt", tracks/oval1.scn gives tracks/ovalhs.txt; a file name shorter than four
    // characters is taken whole.
    return path.substr(0, start) + path.substr(start, 4) + ending;
}

AttributeFrame* TrackPicture::GetPicture() {
    return !loadedScene.empty() && frame.picture != nullptr ? &frame : nullptr;
}

int TrackPicture::OnPictureChanged() {
    const char* scene = gPlayerFile.sceneFile.value.Text();
    // An empty loadedScene leads to Load whatever the scene is; names that differ only in case
    // count as the same.
    if (loadedScene.empty() || strcasecmp(loadedScene.c_str(), scene) != 0) {
        Load(scene);
    }
    if (manager != nullptr) {
        int x = 0;
        int y = 0;
        manager->GetPointer(x, y);
        UpdateHotSpotAt(x, y);
    }
    return 0;
}

void TrackPicture::Load(const char* sceneFile) {
    if (sceneFile == nullptr || sceneFile[0] == '\0') {
        frame.InitFromPicture(nullptr);
        loadedScene.clear();
        hotSpots.clear();
        return;
    }
    const std::string picture = TrackPictureName(sceneFile, typeIndex == kInfo ? "Info.jpg" : "thmb.bmp");
    PictureEntry* entry = manager != nullptr ? manager->LoadSurface(picture.c_str(), false) : nullptr;
    frame.InitFromPicture(entry);
    // A picture that did not load is tried again on the next frame.
    loadedScene = entry != nullptr ? sceneFile : "";
    if (entry != nullptr) {
        TRACE(2, "The track picture %s shows", picture.c_str());
    }
    hotSpots = ReadTrackHotSpots(TrackPictureName(sceneFile, "hs.txt").c_str());
}

void TrackPicture::UpdateHotSpotAt(int x, int y) {
    for (size_t i = 0; i < hotSpots.size(); ++i) {
        // A file may hold any integers: the distances are taken wide enough for all of them.
        const int64_t dx = int64_t{x} - (int64_t{left} + hotSpots[i].x);
        const int64_t dy = int64_t{y} - (int64_t{top} + hotSpots[i].y);
        // The reach is a square whose edge lies outside it: with left 100 and a point at x 50, a
        // pointer at x 169 is near, one at 170 is not.
        if (std::llabs(dx) < kNear && std::llabs(dy) < kNear) {
            hotSpotUnderPointer = static_cast<int>(i);
            return;
        }
    }
}

Gizmo* BuildTrackPictureGizmo(int index) {
    return index == TrackPicture::kThumbnail || index == TrackPicture::kInfo ? new TrackPicture(index)
                                                                             : nullptr;
}

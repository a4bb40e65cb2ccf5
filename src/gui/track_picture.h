#pragma once

#include <string>
#include <vector>

#include "gui/app_gizmo_catalogue.h"
#include "gui/attribute_set.h"
#include "gui/button_gizmo.h"

// A point of a track picture, in pixels from the picture's top-left corner.
struct TrackHotSpot {
    int x = 0;
    int y = 0;
};

// The hot-spot file beside a track's picture: "NumCoordinates=(n)" switches the "Coordinate=(x,y)" lines
// that follow on (n above 0) or off (0); every other line is skipped. The points in file order; none when
// the file does not open.
std::vector<TrackHotSpot> ReadTrackHotSpots(const char* fileName);

// The files of a scene file's track picture: its folder (to the last backslash or slash) and the first four
// characters of its file name, then "thmb.bmp", "Info.jpg" or "hs.txt".
std::string TrackPictureName(const char* sceneFile, const char* ending);

// The picture of the profile's track (148 the thumbnail, 149 the information picture) and its hot spots,
// loaded again whenever the profile's "Scene File" changes; it notes the hot spot the pointer comes within
// 20 pixels of.
class TrackPicture : public PictureGizmo, public AppCatalogued {
public:
    static constexpr int kThumbnail = 148;
    static constexpr int kInfo = 149;
    static constexpr int kNear = 20; // pixels

    explicit TrackPicture(int index) : AppCatalogued(index) {}

    // Both types answer with the thumbnail's index: the pages tell a track picture by it.
    int GetTag() override { return kThumbnail; }
    AttributeFrame* GetPicture() override;
    int OnPictureChanged() override;
    // The picture and the hot spots of a scene file; none without one.
    void Load(const char* sceneFile);
    // The first hot spot within kNear pixels of the point (screen pixels) becomes the one under the pointer;
    // otherwise it stays.
    void UpdateHotSpotAt(int x, int y);

    AttributeFrame frame;
    std::string loadedScene;
    std::vector<TrackHotSpot> hotSpots;
    int hotSpotUnderPointer = 0;
};

// The catalogue's builder for the type above; null for any other index.
Gizmo* BuildTrackPictureGizmo(int index);

#pragma once

#include <string>

#include "lib/images.h"

// A circuit's thumbnail for the menus' track pages: its centreline drawn from above on a dark card, the start
// line marked, and the hot-spot file that goes with it, one point at the start line and one at each named
// corner (where its element begins).
namespace tools {

constexpr int kTrackThumbnailWidth = 200;
constexpr int kTrackThumbnailHeight = 150;

struct TrackThumbnail {
    std::string error; // why the description could not be drawn; empty when it was
    Image picture;
    std::string hotSpots; // "NumCoordinates=(n)" and n "Coordinate=(x,y)" lines
};

TrackThumbnail BuildTrackThumbnail(const std::string& circuitText);

} // namespace tools

#pragma once

#include <string>

#include "lib/images.h"

// A circuit's thumbnail for the menus' track pages: its centreline drawn from above on a dark card, the start
// line marked, and the hot-spot file that goes with it, one point at the start line and one at each named
// corner (where its element begins). With it the information picture, the thumbnail with the circuit's
// facts to its right (so the hot spots fit both), and the icon of the track page's strip, the thumbnail at
// half its size.
namespace tools {

constexpr int kTrackThumbnailWidth = 200;
constexpr int kTrackThumbnailHeight = 150;
constexpr int kTrackInfoWidth = 2 * kTrackThumbnailWidth;
constexpr int kTrackIconWidth = kTrackThumbnailWidth / 2;
constexpr int kTrackIconHeight = kTrackThumbnailHeight / 2;
constexpr int kTrackInfoQuality = 90; // of the information picture's JPEG file

struct TrackThumbnail {
    std::string error; // why the description could not be drawn; empty when it was
    Image picture;
    std::string hotSpots; // "NumCoordinates=(n)" and n "Coordinate=(x,y)" lines
    Image info;           // kTrackInfoWidth x kTrackThumbnailHeight
    Image icon;           // kTrackIconWidth x kTrackIconHeight
};

TrackThumbnail BuildTrackThumbnail(const std::string& circuitText);

} // namespace tools

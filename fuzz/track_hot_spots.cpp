// The hot-spot file beside a track's picture ("<stem>hs.txt"): read, then every point it gave is looked for
// under a pointer at its own place, which must find it (or an earlier point as near).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gui/track_picture.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZhs.txt", data, size);
    const std::vector<TrackHotSpot> points = ReadTrackHotSpots("FUZZhs.txt");
    TrackPicture picture(TrackPicture::kThumbnail);
    picture.hotSpots = points;
    for (size_t i = 0; i < points.size() && i < 64; ++i) {
        const TrackHotSpot& point = points[i];
        // Points beyond the screen's reach cannot be under a pointer.
        if (std::llabs(int64_t{point.x}) > 100000 || std::llabs(int64_t{point.y}) > 100000) {
            continue;
        }
        picture.hotSpotUnderPointer = -1;
        picture.UpdateHotSpotAt(point.x, point.y);
        if (picture.hotSpotUnderPointer < 0 || picture.hotSpotUnderPointer > static_cast<int>(i)) {
            std::abort();
        }
    }
    return 0;
}

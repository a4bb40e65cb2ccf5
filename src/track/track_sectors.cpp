/*
 * Divides the lap into three sectors by distance and notes for each the flag segments that end
 * nearest its start and its end. Build sets the boundaries that the distance queries use, so it
 * comes first. Those queries wrap their distance into the lap before choosing a sector.
 */
#include "track/track_sectors.h"

#include <cmath>

#include "track/ai_db.h"

TrackSectors gTrackSectors;

namespace {

bool IsSector(int sector) {
    return sector >= 0 && sector < TrackSectors::kSectorCount;
}

} // namespace

TrackSectors::TrackSectors() {
    for (int i = 0; i < kSectorCount; ++i) {
        first_[i] = -1;
        last_[i] = -1;
        start_[i] = 0.0f;
        end_[i] = 0.0f;
    }
}

void TrackSectors::Build(const AIDatabase& path, const FlagSegment* segments, int segmentCount) {
    lapLength_ = path.lapLength;
    sector1Length_ = path.sector1Length;
    sector2Length_ = path.sector2Length;
    start_[1] = 0.0f;
    end_[1] = sector1Length_;
    // Both sector lengths are distances from the start of the lap. With 1000, 2500 and a lap of
    // 4000, sector 1 is 0 to 1000, sector 2 is 1000 to 2500 and sector 0 is 2500 to 4000.
    start_[2] = sector1Length_;
    end_[2] = sector2Length_;
    start_[0] = sector2Length_;
    end_[0] = lapLength_;
    for (int i = 0; i < kSectorCount; ++i) {
        first_[i] = -1;
        last_[i] = -1;
        for (int k = 0; segments != nullptr && k < segmentCount; ++k) {
            const float d = segments[k].endDistance;
            // Both ends are inclusive, so a segment ending exactly on a boundary counts for both
            // neighbours.
            if (d < start_[i] || d > end_[i]) {
                continue;
            }
            // The segments need no sorting; on equal distances the lower index stays.
            if (first_[i] < 0 || d < segments[first_[i]].endDistance) {
                first_[i] = k;
            }
            if (last_[i] < 0 || d > segments[last_[i]].endDistance) {
                last_[i] = k;
            }
        }
    }
}

float TrackSectors::Wrap(float d) const {
    // The negated test also catches a NaN lap length. The loops below could not finish with a zero
    // lap or an infinite distance.
    if (!(lapLength_ > 0.0f) || !std::isfinite(d)) {
        return d;
    }
    // A distance many laps away is first brought near the lap by whole laps; the last steps are the
    // additions and subtractions that decide where a boundary lands.
    if (std::fabs(d) > 4.0f * lapLength_) {
        d = std::fmod(d, lapLength_);
    }
    while (d < 0.0f) {
        d += lapLength_;
    }
    // A distance equal to the lap length stays, which puts it in sector 0 rather than sector 1.
    while (d > lapLength_) {
        d -= lapLength_;
    }
    return d;
}

int TrackSectors::SectorAt(float d) const {
    const float wrapped = Wrap(d);
    // A boundary belongs to the sector that ends there: 1000 is still sector 1 in the example of
    // Build.
    if (wrapped > sector2Length_) {
        return 0;
    }
    return wrapped <= sector1Length_ ? 1 : 2;
}

int TrackSectors::NextSector(int sector) {
    switch (sector) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 0;
    default:
        return -1;
    }
}

float TrackSectors::FractionInSector(float d, int* sector) const {
    const float wrapped = Wrap(d);
    const int i = SectorAt(wrapped);
    if (sector != nullptr) {
        *sector = i;
    }
    const float length = end_[i] - start_[i];
    // With those boundaries, 1750 lies in sector 2 at (1750 - 1000) / 1500 = 0.5. An empty sector
    // gives 0 instead of a division by zero.
    return length != 0.0f ? (wrapped - start_[i]) / length : 0.0f;
}

int TrackSectors::FirstSegment(int sector) const {
    return IsSector(sector) ? first_[sector] : -1;
}

int TrackSectors::LastSegment(int sector) const {
    return IsSector(sector) ? last_[sector] : -1;
}

float TrackSectors::Start(int sector) const {
    return IsSector(sector) ? start_[sector] : 0.0f;
}

float TrackSectors::End(int sector) const {
    return IsSector(sector) ? end_[sector] : 0.0f;
}

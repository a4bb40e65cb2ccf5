#pragma once

#include <cstdint>

class AIDatabase;

// One stretch of the lap for the track flags: its state (0 clear, 2 yellow; 3 and 8 only ranked) and the
// lap distance (m) at which it ends.
struct FlagSegment {
    int32_t state = 0;
    float endDistance = 0.0f;
};

// The three timing sectors of the session's track by lap distance (m), from the AI path's sector lengths,
// and the flag segments each covers. Sector indices follow the timing lines: 1 the first sector (from the
// finish line to the sector-1 length), 2 the second (to the sector-2 length), 0 the last (to the lap
// length). One global object, rebuilt at every session restart; main thread only.
class TrackSectors {
public:
    static constexpr int kSectorCount = 3;

    // First and last segment -1, start and end 0.
    TrackSectors();

    // Start and end of each sector from the path's lengths; first := the segment with the smallest end
    // distance inside [start, end], last := the one with the largest (both -1 when none ends inside).
    void Build(const AIDatabase& path, const FlagSegment* segments, int segmentCount);

    // The sector of lap distance d, wrapped into [0, lap length] first; a boundary belongs to the earlier
    // sector. A lap length that is not positive leaves d as it is.
    int SectorAt(float d) const;
    // 0 -> 1, 1 -> 2, 2 -> 0; -1 for anything else.
    static int NextSector(int sector);
    // (d - start) / (end - start) of the sector holding d (0 for a sector of no length), and that sector
    // when sector is given.
    float FractionInSector(float d, int* sector) const;
    // The flag segments of a sector; -1 when it has none or the index is no sector.
    int FirstSegment(int sector) const;
    int LastSegment(int sector) const;

    float LapLength() const { return lapLength_; }
    float Start(int sector) const;
    float End(int sector) const;

private:
    float Wrap(float d) const;

    int32_t first_[kSectorCount];
    int32_t last_[kSectorCount];
    float start_[kSectorCount];
    float end_[kSectorCount];
    float lapLength_ = 0.0f;
    float sector1Length_ = 0.0f;
    float sector2Length_ = 0.0f;
};

extern TrackSectors gTrackSectors;

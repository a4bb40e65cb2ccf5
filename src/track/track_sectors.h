#pragma once

// The three timing sectors of the session's track, as first and last waypoint indices. One global object.
class TrackSectors {
public:
    static constexpr int kSectorCount = 3;

    // Finds each sector's first and last waypoint for the session's track.
    void Build();

    // -1 while not known.
    int firstWaypoint[kSectorCount] = {-1, -1, -1};
    int lastWaypoint[kSectorCount] = {-1, -1, -1};
};

extern TrackSectors gTrackSectors;

#pragma once

#include <string>
#include <vector>

#include "lib/track_builder.h"

// The AI path file of a generated track ("<name>.aiw" beside the scene file): the waypoint path of the main
// loop with its widths and a dry and a wet racing line (outside into each turn, inside at its apex, outside
// again at its exit), the pit lane along the first straight with a spur to each pit box, the 104 grid slots
// behind the start line, the pit boxes and garage spots, the lap and sector lengths.
//
// The main loop's waypoints run from the start line in the direction of travel, at most 5 m apart; their
// lateral vector points to the right of travel, so the negative side is the left. The pit lane runs on the
// pit apron beside the first straight: it leaves the main track where the apron begins, follows the fast lane
// past the pit wall and rejoins where the apron ends. The pit boxes and garage spots stand in a row on the
// working lane in front of the garages; each team has a block of its three garage spots followed by its pit
// box in front of its garage, every car facing the way of travel.
namespace tools {

// Where the AI path puts the pit lane and the spots, for tests. Lap distances are signed (negative before
// the start line); lateral offsets are signed (negative: left).
struct TrackAIWLayout {
    float lapLength = 0.0f;       // m, the centreline's
    float waypointSpacing = 0.0f; // m, between two points of the main loop
    // The pit lane: its lateral offset along the fast lane and the stretch of lap distances where it runs at
    // that offset; beyond it, it ramps to and from the road.
    float pitLaneOffset = 0.0f;
    float pitLaneFirst = 0.0f;
    float pitLaneLast = 0.0f;
    float pitLaneHalfWidth = 0.0f;
    // The row of pit boxes and garage spots: lateral offset; teams, each a block of garageSpots garage
    // spots and a pit box spaced spotSpacing along the lap from firstSpot.
    float spotOffset = 0.0f;
    int teams = 0;
    int garageSpots = 0;
    float spotSpacing = 0.0f;
    float firstSpot = 0.0f;
    // The grid: slot n stands gridLead + gridRow x (n / 2) + gridStagger x (n % 2) behind the start line
    // along the centreline, gridLateral to the right of it (n even) or to the left (n odd).
    int gridSlots = 0;
    float gridLead = 0.0f;
    float gridRow = 0.0f;
    float gridStagger = 0.0f;
    float gridLateral = 0.0f;
};

TrackAIWLayout AIWLayoutOf(const TrackScene& scene);

// The dry racing line's lateral offsets (m) at count points spread evenly round the lap from the start line:
// outside into each turn, inside at its apex, outside at its exit, smoothed towards the line of least
// bending that keeps a margin inside the road's edges.
std::vector<double> DryLineOffsets(const TrackGeometry& geometry, int count);

// File name of the AI path file of a track: the scene file's with ".aiw".
std::string TrackAIWName(const TrackScene& scene);

// The AI path file's text for the track.
std::string BuildTrackAIW(const TrackScene& scene);

// Writes the AI path file into folder (which must exist). False with the reason in error.
bool WriteTrackAIW(const TrackScene& scene, const std::string& folder, std::string* error = nullptr);

} // namespace tools

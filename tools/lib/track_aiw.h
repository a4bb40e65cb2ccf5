#pragma once

#include <string>

#include "lib/track_builder.h"

// The AI path file of a generated track ("<name>.aiw" beside the scene file): the waypoint path of the main
// loop with its widths and a dry and a wet racing line (outside into each turn, inside at its apex), the
// pit lane beside the main straight with a spur to each pit box, the 104 grid slots behind the start line,
// the pit boxes and garage spots, the lap and sector lengths.
//
// The main loop's waypoints run from the start line in the direction of travel, about 5 m apart; their
// lateral vector points to the right of travel (the outside of the circuit), so the negative side is the
// inside. The pit lane lies on the run-off inside the main straight (pits on the left): it leaves the main
// track where the straight begins, runs beside it and rejoins where the far turn begins. The pit boxes and
// the garage spots stand in a row between the pit lane and the inner wall; each team has a block of its three
// garage spots followed by its pit box, every car facing the way of travel.
namespace tools {

// Where the AI path puts the pit lane and the spots, for tests.
struct TrackAIWLayout {
    float lapLength = 0.0f;       // m, the centreline's
    float waypointSpacing = 0.0f; // m, the most between two points
    // The pit lane's lateral offset from the main centreline along the straight (negative: inside), and the
    // stretch of the main straight (z) where it runs at that offset; beyond it, it ramps to and from the
    // inner half of the road.
    float pitLaneOffset = 0.0f;
    float pitLaneFirstZ = 0.0f;
    float pitLaneLastZ = 0.0f;
    float pitLaneHalfWidth = 0.0f;
    // The row of pit boxes and garage spots: lateral offset; teams, each a block of garageSpots garage
    // spots and a pit box spaced spotSpacing along z from firstSpotZ.
    float spotOffset = 0.0f;
    int teams = 0;
    int garageSpots = 0;
    float spotSpacing = 0.0f;
    float firstSpotZ = 0.0f;
    // The grid: slot n stands gridLead + gridRow x (n / 2) + gridStagger x (n % 2) behind the start line
    // along the centreline, gridLateral to the right of it (n even) or to the left (n odd).
    int gridSlots = 0;
    float gridLead = 0.0f;
    float gridRow = 0.0f;
    float gridStagger = 0.0f;
    float gridLateral = 0.0f;
};

TrackAIWLayout AIWLayoutOf(const TrackLayout& layout);

// File name of the AI path file of a track: the scene file's with ".aiw".
std::string TrackAIWName(const TrackScene& scene);

// The AI path file's text for the track.
std::string BuildTrackAIW(const TrackScene& scene);

// Writes the AI path file into folder (which must exist). False with the reason in error.
bool WriteTrackAIW(const TrackScene& scene, const std::string& folder, std::string* error = nullptr);

} // namespace tools

#pragma once

#include <cstdint>

#include "game/commentary_stats.h"

struct VehicleSlot;

// The phrase choosers of the race hooks that need race control, scoring and the cars: CommentaryStats
// hands them its events through CommentaryRaceLinks (Links fills them). Each reads the session, the race
// phase, the car (the local player's or another) and the per-car state kept in gCommentaryStats, and queues
// phrases on gCommentary; none speaks directly. Nothing happens while the commentary is off ("Commentary
// Detail" or "Announcer Volume" 0), and the player's phrases are skipped while there is no local car (a
// dedicated host, attract mode). Slots are 0..103. Main thread only.
class CommentaryRaceHooks {
public:
    // The overtaken car must be this close (m, squared) behind the player, and the player this long (s) clear
    // of contacts, for the pass to be named.
    static constexpr float kPassDistanceSquared = 36.0f;
    static constexpr float kPassContactQuiet = 2.0f;
    // A yellow ahead in the player's own sector is announced when it lies more than this far (m) ahead.
    static constexpr float kYellowAhead = 50.0f;

    static CommentaryRaceLinks Links();

    static void OnPositionChange(int slot, int oldPlace, int newPlace);
    static void OnSplitTime(int slot, int line);
    static void SayPitThisLap(int slot);
    static void OnLapEvent(int point, int slot, int previousHolder);
    static void OnPlayerLapCompleted(int slot);
    static void OnVehicleFinish(int slot);
    static void OnDisqualified(int slot, const char* text);
    // Another car's penalty, not after the race: 256 speeding in the pit lane, 253 cutting the track, 254 a
    // jumped start, 252 ignored blue flags, with the car's driver.
    static void OnPenalty(int slot, const char* text);
    static void OnFlag(int kind, int previousKind, float distance, int slot, int level);
    static void OnRetirement(int slot, int32_t kind);
    static void OnPlayerPitRequest(int slot);
    static void OnPitEntry(int slot);
    static void OnPitExit(int slot);
    static void OnQualifyPlaceChange(int slot);
    static void OnSectorFlag(int slot, int sector);
    static void OnRetired(int slot);
    static void MentionVehicle(int slot);
    static void OnContact(int slot, int otherSlot);
    static void OnIncident(int slot, int part);

    // Each car's relation to the player for the session (CommentaryStats::CarStats::relation); in a
    // championship the rival is the car whose driver's points are nearest the player's.
    static void ClassifyCars();
    // The grid walk's sentence for the car on grid place index + 1, by its relation to the player.
    static void SayGridOrder(int gridIndex);

    // The gap (s) between two cars at the end of the last lap the car behind completed, cut to whole
    // seconds; 9999 when they are a lap or more apart; -1 when it cannot be known.
    static int32_t GapBetween(const VehicleSlot& ahead, const VehicleSlot& behind);
};

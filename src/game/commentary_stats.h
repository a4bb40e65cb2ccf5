#pragma once

#include <climits>
#include <cstdint>

// Race events the commentary has no phrase chooser for yet: each hook is skipped when null. Filled by the
// program; slots are 0..103.
struct CommentaryRaceLinks {
    void (*onPositionChange)(int slot, int oldPlace, int newPlace) = nullptr;
    void (*onSplitTime)(int slot, int line) = nullptr;
    void (*onLapEvent)(int point, int slot, int previousHolder) = nullptr;
    void (*onPlayerLapCompleted)(int slot) = nullptr;
    void (*onVehicleFinish)(int slot) = nullptr;
    void (*onDisqualified)(int slot, const char* text) = nullptr;
    // Another car's penalty by its text (the player's are the statistics' own).
    void (*onPenalty)(int slot, const char* text) = nullptr;
    void (*onFlag)(int kind, int previousKind, float distance, int slot, int level) = nullptr;
    void (*onRetirement)(int slot, int32_t kind) = nullptr;
    void (*onPlayerPitRequest)(int slot) = nullptr;
    void (*onPitEntry)(int slot) = nullptr;
    void (*onPitExit)(int slot) = nullptr;
    void (*onSectorFlag)(int slot, int sector) = nullptr;
    void (*onRetired)(int slot) = nullptr;
    void (*mentionVehicle)(int slot) = nullptr;
    // A counted contact (recorded in both cars' statistics) and another car's lost part.
    void (*onContact)(int slot, int otherSlot) = nullptr;
    void (*onIncident)(int slot, int part) = nullptr;
};

// Where the hooks' phrases go: filled by the commentary when it starts, all null while there is none (the
// hooks then do nothing). The subjects and the value are those of a commentary event.
struct CommentarySpeech {
    bool (*queue)(int32_t phrase, int32_t subjectA, int32_t subjectB, int32_t value) = nullptr;
    bool (*cancel)(int32_t phrase) = nullptr;
    // Stops the speech and empties the queue.
    void (*stopAndReset)() = nullptr;
};

// The hooks through which race events reach the commentary, with per-car statistics. One global object.
class CommentaryStats {
public:
    static constexpr int kSlotCount = 104;
    // Retirement kinds: 0 engine, 1 brakes, 2 gearbox, 3 suspension; -1 none.
    static constexpr int32_t kNoRetirement = -1;
    // A contact counts when it is at least this strong (N s) and both cars were clear of contacts this long
    // (s) before.
    static constexpr float kContactStrength = 1250.0f;
    static constexpr float kContactQuiet = 2.0f;

    // Resets the statistics of all 104 slots.
    void Reset();
    // A car's mechanical failure that retires it, for the commentary's phrase; a slot outside 0..103 is
    // ignored.
    void OnRetirement(int slot, int32_t kind);
    // A car's race ended off the road: it stood stuck until it was taken away (Vehicle::RemoveIfStuck). The
    // session time is kept for the commentary; a slot outside 0..103 is ignored.
    void OnPlayerFinish(int slot);
    // A contact between the cars of two slots with its impulse (N s), at the session time: when it is strong
    // enough and both cars had no counted contact in the last 2 s, both record it (time, strength and each
    // other as partner). Nothing after the race (phase 8) or for a slot outside 0..103.
    void OnContact(int slot, int otherSlot, float strength);
    // A car lost a part (0..13 as the vehicle graphics number them, anything else kept as given): the
    // session time and the part are kept for the commentary. A slot outside 0..103 is ignored.
    void OnPlayerIncident(int slot, int part);

    // Race control's and scoring's events, handed to the links (CommentaryRaceLinks).
    // A car's place changed (places from 1; -1 unset).
    void OnPositionChange(int slot, int oldPlace, int newPlace);
    // A car set a split at sector line 1 or 2.
    void OnSplitTime(int slot, int line);
    // A car holds the best time at timing point 0 (lap), 1 or 2 (splits); the previous holder (255 none).
    void OnLapEvent(int point, int slot, int previousHolder);
    // A car completed a lap.
    void OnPlayerLapCompleted(int slot);
    // A car finished (its front end's finish event).
    void OnVehicleFinish(int slot);
    void OnDisqualified(int slot, const char* text);
    // A flag changed: its kind (0 clear, 2 yellow, 5 blue), the kind before, the lap distance (m), the car
    // concerned and a level.
    void OnFlag(int kind, int previousKind, float distance, int slot, int level);
    // A car's pit request changed (its pit state's request); a car entered or left the pit lane.
    void OnPlayerPitRequest(int slot);
    void OnPitEntry(int slot);
    void OnPitExit(int slot);
    // A car passed two thirds of a track sector (its current one when sector is -1): a yellow in the sector
    // ahead is announced to the player.
    void OnSectorFlag(int slot, int sector);
    // A car retired (its scoring's retirement reason says why).
    void OnRetired(int slot);
    // The camera turned to a car.
    void MentionVehicle(int slot);
    // The cockpit's oil-temperature warning of the player's car started blinking.
    void OnPlayerMessage(int slot);

    // Speech hooks. The player's hooks do nothing while playerSlot is -1 (a dedicated host, attract mode).
    // A wheel's tyre wear reached 0.7 (worn) or 0.4 (badly worn); wheels 0..3. The marks last the run.
    void OnTyreWorn(int wheel);
    void OnTyreBadlyWorn(int wheel);
    // Session seconds left in a timed session, with this frame's session seconds: announces the crossing of
    // 45, 30, 15, 10, 5 and 3 minutes; at 0 or below stops the speech.
    void OnSessionTimeLeft(double remaining, double frameTime);
    void OnSessionEnd();
    // A penalty by its text ("Speeding In Pitlane", "Cut Track", "Jumped start", "Ignored Blue Flags",
    // compared exactly): the player's car here, another car's through the links.
    void OnPenalty(int slot, const char* text);
    void OnStopGoServed(int slot);
    void OnWrongWay();
    void OnVehicleEvent74();

    // Process-wide links to the commentary (see CommentaryRaceLinks).
    static CommentaryRaceLinks links;
    CommentarySpeech speech;
    // The local player's car, -1 when there is none.
    int32_t playerSlot = -1;
    // Per wheel of the player's car: 0 none, 1 worn, 2 badly worn.
    int32_t wheelMarks[4] = {};

    struct CarStats {
        int32_t retirement = kNoRetirement;
        float lastContactTime = -1e30f; // s
        float lastContactStrength = 0.0f;
        int32_t contactPartner = -1;
        float lastIncidentTime = -1e30f; // s
        int32_t lastIncidentPart = -1;
        int32_t incidents = 0;
        float removedTime = -1.0f; // s; -1 while the car was not taken away
        // The place last announced for the car; the largest int32 = none.
        int32_t lastAnnouncedPlace = INT32_MAX;
        // To the player, fixed for the session: -1 no car, 0 another car, 1 the player's own, 2 a team-mate,
        // 3 the championship rival.
        int32_t relation = 0;
    };
    CarStats cars[kSlotCount];
    // Per track sector (1 the first, 2 the second, 0 the last): 2 once its yellow was announced, else 0.
    int32_t sectorFlags[3] = {};

private:
    // The commentary is set up, its detail is not 0 and its volume not 0.
    bool IsOn() const;
    bool IsPlayer(int slot) const;
    bool Say(int32_t phrase, int32_t subjectA = -1, int32_t subjectB = -1, int32_t value = -1);
    void Cancel(int32_t phrase);
};

extern CommentaryStats gCommentaryStats;

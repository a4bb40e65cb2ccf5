#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Instance;

// The rules of the running session that the cars and the track read and race control writes: the lap
// limit and the timed span, the laps scale, the half-distance flag, the pit speed limit, the day and start
// time of the weekend, the scene's timing lines, the holders of the best lap and splits, and the pit order
// of the teams. One global object; race control (Steward) sets it at every track load and session restart.
// Main thread only.
struct SessionRules {
    static constexpr int kTimingLineCount = 5;
    // The timing lines of the track scene, found by name: pit-lane entry and exit, finish line, first and
    // second sector line.
    static constexpr const char* kTimingLineNames[kTimingLineCount] = {"XPITIN", "XPITOUT", "XFINISH",
                                                                       "XSECTOR1", "XSECTOR2"};
    // Indices of the lines that time the lap and its sectors in kTimingLineNames.
    static constexpr int kFinishLine = 2;
    static constexpr int kSectorLine1 = 3;
    static constexpr int kSectorLine2 = 4;
    static constexpr float kDefaultPitSpeedLimit = 22.2222f; // m/s, 80 km/h
    static constexpr const char* kDefaultDay = "Wednesday";
    static constexpr float kDefaultStartTimeOfDay = 32400.0f; // s since midnight, 09:00
    static constexpr int kDaySize = 12;
    static constexpr uint8_t kNoCar = 255;

    // The day's name, at most 11 characters (null reads as empty).
    void SetDay(const char* name);
    // The team of entry n of the game database's "PITORDER" list (its "TEAM" entries), reversed when the
    // current race has a "ReversePitOrder" other than "False"; read on first use. Null beyond the list.
    const char* GetPitOrderTeam(int n);
    // Forgets the pit order read so far; the next GetPitOrderTeam reads it again.
    void ForgetPitOrder();

    // Laps after which a car finishes; INT32_MAX for none.
    int32_t lapLimit = INT32_MAX;
    // The current timed span (s of session time): its start (the session start, the green light, a phase
    // message's time) and its end.
    float phaseStart = 0.0f;
    float sessionEnd = 0.0f;
    // The database's race laps over the player's (1 for a race of full length): distance-dependent rates
    // (failures, wear, fuel) follow it.
    float lapsScale = 1.0f;
    // Set once the session is half run.
    uint8_t halfFlag = 0;
    // The pit lane's speed limit (m/s).
    float pitSpeedLimit = kDefaultPitSpeedLimit;
    char day[kDaySize] = "Wednesday";
    // Time of day (s since midnight) at which the session starts.
    float startTimeOfDay = kDefaultStartTimeOfDay;
    // The scene's timing-line instances in the order of kTimingLineNames; null where the scene has none.
    Instance* timingLines[kTimingLineCount] = {};
    // The slot holding the best lap (0) and the best splits at lines 1 and 2; kNoCar none.
    uint8_t sectorBest[3] = {kNoCar, kNoCar, kNoCar};

private:
    void ReadPitOrder();

    bool pitOrderRead_ = false;
    std::vector<std::string> pitOrder_;
};

extern SessionRules gSessionRules;

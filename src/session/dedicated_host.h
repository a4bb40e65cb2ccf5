#pragma once

#include <chrono>

// A dedicated host has no menus, so nobody presses its Next Session: it moves its weekend on by itself.
// A session before the race ends "Server Session End Timeout" seconds past its end, and the next one that
// runs follows (the sessions switched off are passed over, as the menus pass them); the race ends that long
// after every car has finished, and the weekend starts again with its first session. A session does not end
// under a player who is still loading into it (for at most kJoinGrace seconds more), and an empty host begins
// its session afresh instead of moving on with nobody, so the first players to come find a whole session.
struct DedicatedHostView {
    int sessionType = 0;
    int racePhase = 0;
    double sessionTime = 0.0;
    float sessionEnd = 0.0f;
    // Players driving in the session, and players listed who are not driving yet (still loading).
    int activePlayers = 0;
    int joiningPlayers = 0;
    // No car is running.
    bool allFinished = false;
    // By session type: whether it runs ("Run Practice1" .. "Run Warmup" for 1 .. 6).
    bool runs[8] = {};
    // Seconds past the end before the host moves on.
    float endTimeout = 300.0f;
};

class DedicatedHostRule {
public:
    enum Action { kStay, kRestart, kAdvance, kNewWeekend };
    static constexpr float kJoinGrace = 60.0f;

    // This frame's action; for kAdvance and kNewWeekend target receives the session to go to.
    Action Decide(const DedicatedHostView& view, int* target);
    // The session that runs from type on: type itself when it runs; the sessions 1 to 5 switched off are
    // passed over, and so is a warm-up switched off unless every session before it is off too (the weekend
    // then waits in the warm-up). The race and the test day always run.
    static int SettleSession(int type, const bool runs[8]);
    // The session in which the race was first seen over (-1 none): a new session forgets it.
    void Forget() { raceOverSince_ = -1.0; }

private:
    double raceOverSince_ = -1.0;
};

// A dedicated host draws nothing and waits for no display: unpaced, its frame loop would take a whole core
// to poll the network and step the clock. It runs at most "Dedicated Target Rate" frames a second (32 to
// 1024) and sleeps out the rest of each frame; a frame that ran long is not made up by a burst of short ones.
class DedicatedFramePacer {
public:
    using Clock = std::chrono::steady_clock;
    // How long to sleep at the end of a frame that ends at now, at rate frames a second.
    Clock::duration Wait(Clock::time_point now, int rate);

private:
    Clock::time_point due_{};
    bool started_ = false;
};

// Sleeps at the end of a dedicated host's frame as the profile's target rate asks.
void PaceDedicatedHost();

// The program's dedicated host, once per frame before the host's next state is asked: reads the session,
// decides, and moves every machine on (through the network session) or begins the session again.
void StepDedicatedHost();

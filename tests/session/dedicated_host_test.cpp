/*
 * Checks two decision makers of a dedicated host without running a game. DedicatedHostRule is
 * handed a snapshot of the session and answers with an action and, for some actions, a target
 * session; DedicatedFramePacer is handed the current time and a rate and answers how long to
 * sleep. Time comes in as an argument to both, so the tests script it with plain numbers. Both
 * carry state from one call to the next, so the order of the calls inside a test is part of what
 * it checks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <utility>

#include "game/game.h"
#include "session/dedicated_host.h"

namespace {

// Every session runs unless a case switches it off; a session of 60 s ended, 10 s to move on.
DedicatedHostView HostView(int session, double time, int active, int joining,
                       std::initializer_list<int> switchedOff = {}) {
    // allFinished is not set here and keeps the view's own default; a case about the end of a race
    // sets it itself.
    DedicatedHostView view;
    view.sessionType = session;
    view.racePhase = kPhaseRacing;
    view.sessionTime = time;
    view.sessionEnd = 60.0f;
    view.activePlayers = active;
    view.joiningPlayers = joining;
    view.endTimeout = 10.0f;
    for (bool& runs : view.runs) {
        runs = true;
    }
    for (int off : switchedOff) {
        // The session number is the index into runs, with no range check, so a case may list only
        // numbers the array holds.
        view.runs[off] = false;
    }
    return view;
}

// With an end at 60 s and a timeout of 10 s the limit is 70 s: 69 stays and 71 moves on. A session
// that is switched off does not wait for that limit, which is why cases at 1 s already advance.
TEST(DedicatedHostRule, SessionsBeforeTheRaceEndPastTheirTimeoutAndPassOverTheOnesSwitchedOff) {
    const auto kAllBeforeWarmup = {1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        DedicatedHostView view;
        DedicatedHostRule::Action action;
        // Stays -1 for the actions that name no session.
        int target;
    } cases[] = {
        {"within its time", HostView(kSessionPractice1, 50.0, 1, 0), DedicatedHostRule::kStay, -1},
        {"past its end, within the timeout", HostView(kSessionPractice1, 69.0, 1, 0), DedicatedHostRule::kStay,
         -1},
        {"past the timeout", HostView(kSessionPractice1, 71.0, 1, 0), DedicatedHostRule::kAdvance,
         kSessionPractice2},
        {"the next sessions switched off", HostView(kSessionPractice2, 71.0, 2, 0, {3, 4}),
         DedicatedHostRule::kAdvance, kSessionQualify},
        {"a session switched off at once", HostView(kSessionPractice1, 1.0, 0, 0, {1, 2}),
         DedicatedHostRule::kAdvance, kSessionPractice3},
        {"warm-up off goes on to the race", HostView(kSessionQualify, 71.0, 1, 0, {6}),
         DedicatedHostRule::kAdvance, kSessionRace},
        {"everything off waits in the warm-up", HostView(kSessionPractice1, 1.0, 0, 0, {1, 2, 3, 4, 5, 6}),
         DedicatedHostRule::kAdvance, kSessionWarmup},
        {"everything before off, the warm-up stays", HostView(kSessionWarmup, 1.0, 0, 0, kAllBeforeWarmup),
         DedicatedHostRule::kStay, -1},
        {"the warm-up ends into the race", HostView(kSessionWarmup, 71.0, 1, 0, kAllBeforeWarmup),
         DedicatedHostRule::kAdvance, kSessionRace},
        {"a player still loading holds it", HostView(kSessionWarmup, 71.0, 1, 1), DedicatedHostRule::kStay, -1},
        {"but not past the grace",
         HostView(kSessionWarmup, 60.0 + 10.0 + DedicatedHostRule::kJoinGrace + 1.0, 1, 1),
         DedicatedHostRule::kAdvance, kSessionRace},
        {"nobody there begins again", HostView(kSessionPractice1, 71.0, 0, 0), DedicatedHostRule::kRestart, -1},
        {"the test day never ends", HostView(kSessionTestDay, 1.0e6, 1, 0), DedicatedHostRule::kStay, -1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rule for each case, so that nothing remembered from one case reaches the next.
        DedicatedHostRule rule;
        int target = -1;
        EXPECT_EQ(rule.Decide(c.view, &target), c.action);
        EXPECT_EQ(target, c.target);
    }
}

TEST(DedicatedHostRule, ARaceEndsItsTimeoutAfterEveryCarFinishedAndTheWeekendBeginsAgain) {
    DedicatedHostRule rule;
    int target = -1;
    DedicatedHostView view = HostView(kSessionRace, 100.0, 2, 0, {1, 2});
    view.racePhase = kPhaseStartLights;
    view.allFinished = true; // no car on the grid runs yet
    EXPECT_EQ(rule.Decide(view, &target), DedicatedHostRule::kStay);
    view.racePhase = kPhaseRacing;
    view.allFinished = false;
    // Far past the 60 s end plus the timeout, yet the race stays: its end hangs on the cars
    // finishing, not on sessionEnd.
    view.sessionTime = 400.0;
    EXPECT_EQ(rule.Decide(view, &target), DedicatedHostRule::kStay) << "a car still runs";
    view.allFinished = true;
    EXPECT_EQ(rule.Decide(view, &target), DedicatedHostRule::kStay) << "the last car has just finished";
    // The finish was first seen at 400 s, so 410.0 is exactly the timeout and still stays; only
    // more than 10 s, as at 410.5, ends the race.
    view.sessionTime = 410.0;
    EXPECT_EQ(rule.Decide(view, &target), DedicatedHostRule::kStay);
    view.sessionTime = 410.5;
    EXPECT_EQ(rule.Decide(view, &target), DedicatedHostRule::kNewWeekend);
    EXPECT_EQ(target, kSessionPractice3) << "the first session that runs";

    // A car that starts running again (a restart of the race) takes the finish back.
    rule.Forget();
    view.sessionTime = 500.0;
    EXPECT_EQ(rule.Decide(view, &target), DedicatedHostRule::kStay);
    // The finish noted at 500 s after Forget has to be dropped here. If it were kept, 512 s would
    // be 12 s after it and the race would end, instead of counting afresh from 512.
    view.allFinished = false;
    view.sessionTime = 505.0;
    EXPECT_EQ(rule.Decide(view, &target), DedicatedHostRule::kStay);
    view.allFinished = true;
    view.sessionTime = 512.0;
    EXPECT_EQ(rule.Decide(view, &target), DedicatedHostRule::kStay) << "finished again only 0 s ago";
}

// A host's frames at 100 a second: a short frame sleeps out its 10 ms, frames keep their beat, and a long
// frame is followed by a whole frame, not by a burst that would make up for it. The rate stays in 32..1024.
TEST(DedicatedFramePacerTest, FramesKeepTheTargetRateWithoutBursts) {
    using std::chrono::milliseconds;
    using Clock = DedicatedFramePacer::Clock;
    DedicatedFramePacer pacer;
    const Clock::time_point t0{std::chrono::seconds(100)};
    EXPECT_EQ(pacer.Wait(t0, 100), Clock::duration::zero()) << "the first frame";
    // The first call set the beat at t0, so the next frame is due at t0 + 10 ms and 7 ms remain.
    // The call at 10 ms then aims at 20 ms.
    EXPECT_EQ(pacer.Wait(t0 + milliseconds(3), 100), milliseconds(7));
    EXPECT_EQ(pacer.Wait(t0 + milliseconds(10), 100), milliseconds(10));
    EXPECT_EQ(pacer.Wait(t0 + milliseconds(65), 100), Clock::duration::zero()) << "a long frame";
    // The late frame at 65 ms moved the beat to itself: the next one is due at 75 ms, which leaves
    // 9 ms at 66. On the old beat of 30, 40, 50 ms the pacer would return zero several times in a
    // row.
    EXPECT_EQ(pacer.Wait(t0 + milliseconds(66), 100), milliseconds(9));
    for (const auto& [rate, period] : {std::pair{5000, std::chrono::nanoseconds(1'000'000'000 / 1024)},
                                       std::pair{1, std::chrono::nanoseconds(1'000'000'000 / 32)}}) {
        DedicatedFramePacer limited;
        // The first call only starts the beat; the second, at the same instant, therefore returns
        // one whole period. Rate 5000 is held to 1024, giving 976562 ns after integer division,
        // and rate 1 is raised to 32, giving 31.25 ms.
        limited.Wait(t0, rate);
        EXPECT_EQ(limited.Wait(t0, rate), period) << rate;
    }
}

} // namespace

/*
 * Once per frame the session, the clock, the profile and the player list are gathered into a plain
 * view, and the rule turns that view into an action without touching a global. The step then
 * carries the action out through the steward, the network session and the options. The rule
 * remembers only when the race was first seen over, so it must be told when the session type
 * changes. Pacing is separate and keeps just the time the next frame is due.
 */
#include "session/dedicated_host.h"

#include <algorithm>
#include <thread>

#include "core/trace_log.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "gui/options.h"
#include "net/NetComm.h"
#include "race/steward.h"
#include "track/session_rules.h"

namespace {

DedicatedHostRule gRule;
int gRuleSession = -1;
DedicatedFramePacer gPacer;

bool InWeekend(int type) {
    return type >= kSessionPractice1 && type <= kSessionWarmup;
}

} // namespace

// With 3 and 4 off and 5 on, type 3 settles on 5. With 1 to 6 all off it climbs to the warm-up and
// stays there, as no earlier session runs; with any of 1 to 5 on, a warm-up switched off gives the
// race.
int DedicatedHostRule::SettleSession(int type, const bool runs[8]) {
    while (type >= kSessionPractice1 && type <= kSessionQualify && !runs[type]) {
        ++type;
    }
    if (type == kSessionWarmup && !runs[kSessionWarmup]) {
        bool anyBefore = false;
        for (int s = kSessionPractice1; s <= kSessionQualify; ++s) {
            anyBefore = anyBefore || runs[s];
        }
        if (anyBefore) {
            type = kSessionRace;
        }
    }
    return type;
}

DedicatedHostRule::Action DedicatedHostRule::Decide(const DedicatedHostView& view, int* target) {
    const int type = view.sessionType;
    if (InWeekend(type)) {
        raceOverSince_ = -1.0;
        // A session that is switched off is left at once, without waiting for its end or the
        // timeout.
        if (const int settled = SettleSession(type, view.runs); settled != type) {
            *target = settled;
            return kAdvance;
        }
        const double past = view.sessionTime - static_cast<double>(view.sessionEnd);
        // With an end of 1800 and a timeout of 300 the session stays through 2100, and through
        // 2160 while somebody is loading. The negated test also stays when the time is not a
        // number.
        if (!(past > static_cast<double>(view.endTimeout))) {
            return kStay;
        }
        if (view.joiningPlayers > 0 && past <= static_cast<double>(view.endTimeout + kJoinGrace)) {
            return kStay;
        }
        // Players still loading after the grace do not count here, so the session begins again if
        // nobody is driving.
        if (view.activePlayers == 0) {
            return kRestart;
        }
        *target = SettleSession(type + 1, view.runs);
        return kAdvance;
    }
    if (type != kSessionRace) {
        return kStay;
    }
    const bool over = view.racePhase >= kPhaseRacing && view.allFinished;
    if (!over) {
        raceOverSince_ = -1.0;
        return kStay;
    }
    // A clock that has run backwards means the race began again under the same session type, so
    // the count restarts from the new time.
    if (raceOverSince_ < 0.0 || view.sessionTime < raceOverSince_) {
        raceOverSince_ = view.sessionTime;
    }
    if (view.sessionTime - raceOverSince_ <= static_cast<double>(view.endTimeout)) {
        return kStay;
    }
    // Cleared so that a race still seen as over next frame must wait out the whole timeout again.
    raceOverSince_ = -1.0;
    *target = SettleSession(kSessionPractice1, view.runs);
    return kNewWeekend;
}

// At rate 50 the period is 20 ms. If the last frame was due at 100 ms, one ending at 113 waits 7,
// until 120; one ending at 150 waits nothing and the next is due at 170. The first call never
// waits.
DedicatedFramePacer::Clock::duration DedicatedFramePacer::Wait(Clock::time_point now, int rate) {
    // The clamp also keeps a rate of zero out of the division.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(1'000'000'000 / std::clamp(rate, 32, 1024)));
    // The next frame is due a period after this one was; after a long frame, a period from now.
    due_ = started_ ? std::max(due_ + period, now) : now;
    started_ = true;
    return due_ - now;
}

void PaceDedicatedHost() {
    const auto now = DedicatedFramePacer::Clock::now();
    const auto wait = gPacer.Wait(now, gPlayerFile.dedicatedTargetRate.value);
    if (wait > DedicatedFramePacer::Clock::duration::zero()) {
        // The wake-up time is absolute, so time spent since now was read does not lengthen the
        // frame.
        std::this_thread::sleep_until(now + wait);
    }
}

void StepDedicatedHost() {
    if (gSession.netMode != kNetDedicated) {
        return;
    }
    if (gSession.sessionType != gRuleSession) {
        gRuleSession = gSession.sessionType;
        gRule.Forget();
    }
    DedicatedHostView view;
    view.sessionType = gSession.sessionType;
    view.racePhase = gSession.racePhase;
    view.sessionTime = gClock.sessionTime;
    view.sessionEnd = gSessionRules.sessionEnd;
    for (int i = 0; i < gNetComm.PlayerCount(); ++i) {
        NetPlayerRecord record;
        int node = -1;
        // The host's own record is no player; counting it would keep an empty host from ever
        // restarting its session.
        if (!gNetComm.GetPlayerRecord(i, &record, &node) || record.IsHost() || node < 0) {
            continue;
        }
        if (record.IsActive()) {
            ++view.activePlayers;
        } else if (!record.IsReady()) {
            // Neither active nor ready means still loading. A player who is ready but not active
            // is in neither count.
            ++view.joiningPlayers;
        }
    }
    view.allFinished = gSteward.AllFinished();
    view.runs[kSessionTestDay] = true;
    view.runs[kSessionPractice1] = gPlayerFile.runPractice1.value != 0;
    view.runs[kSessionPractice2] = gPlayerFile.runPractice2.value != 0;
    view.runs[kSessionPractice3] = gPlayerFile.runPractice3.value != 0;
    view.runs[kSessionPractice4] = gPlayerFile.runPractice4.value != 0;
    view.runs[kSessionQualify] = gPlayerFile.runQualify.value != 0;
    view.runs[kSessionWarmup] = gPlayerFile.runWarmup.value != 0;
    view.runs[kSessionRace] = true;
    view.endTimeout = static_cast<float>(gPlayerFile.serverSessionEndTimeout.value);

    int target = -1;
    const DedicatedHostRule::Action action = gRule.Decide(view, &target);
    if (action == DedicatedHostRule::kStay) {
        return;
    }
    // Kept before the steward changes the session, because the network request below names the one
    // being left.
    const int before = gSession.sessionType;
    if (action == DedicatedHostRule::kRestart) {
        TRACE(1, "The dedicated host begins session %d again: nobody drove in it", before);
        gOptions.RequestRestart();
        return;
    }
    // Negative when a switched-off session is left before its end; the trace then shows 0.
    const double past = view.sessionTime - static_cast<double>(view.sessionEnd);
    TRACE(1, "Auto Advancing Server Session (%d) at et %.3f after %d seconds past session end", before,
          view.sessionTime, static_cast<int>(past > 0.0 ? past : 0.0));
    // A new weekend is the dedicated host's change of track (it runs the one its profile names again): the
    // track is closed to the players until the weekend's first session runs, which opens it.
    if (action == DedicatedHostRule::kNewWeekend) {
        gNetComm.CloseTrack();
    }
    gSteward.SetSession(target);
    gNetComm.RequestNextSession(before);
    gOptions.RequestRestart();
}

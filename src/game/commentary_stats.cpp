/*
 * Turns race events into commentary and keeps a small record for each car slot. Some hooks just
 * forward their arguments through the static links, whether or not the speech is on. Others, about
 * the player's car or the session, queue a numbered phrase through Say, which does nothing unless
 * IsOn holds. The retirement, removal, incident and contact hooks also write to cars, and do so
 * even while the commentary is off, so those records don't depend on the sound settings.
 */
#include "game/commentary_stats.h"

#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"

#include <cmath>
#include <cstring>

CommentaryStats gCommentaryStats;

CommentaryRaceLinks CommentaryStats::links;

void CommentaryStats::OnPositionChange(int slot, int oldPlace, int newPlace) {
    if (links.onPositionChange != nullptr) {
        links.onPositionChange(slot, oldPlace, newPlace);
    }
}

void CommentaryStats::OnSplitTime(int slot, int line) {
    if (links.onSplitTime != nullptr) {
        links.onSplitTime(slot, line);
    }
}

void CommentaryStats::OnLapEvent(int point, int slot, int previousHolder) {
    if (links.onLapEvent != nullptr) {
        links.onLapEvent(point, slot, previousHolder);
    }
}

void CommentaryStats::OnPlayerLapCompleted(int slot) {
    if (links.onPlayerLapCompleted != nullptr) {
        links.onPlayerLapCompleted(slot);
    }
}

void CommentaryStats::OnVehicleFinish(int slot) {
    if (links.onVehicleFinish != nullptr) {
        links.onVehicleFinish(slot);
    }
}

void CommentaryStats::OnDisqualified(int slot, const char* text) {
    if (links.onDisqualified != nullptr) {
        links.onDisqualified(slot, text);
    }
}

void CommentaryStats::OnFlag(int kind, int previousKind, float distance, int slot, int level) {
    if (links.onFlag != nullptr) {
        links.onFlag(kind, previousKind, distance, slot, level);
    }
}

void CommentaryStats::OnPlayerPitRequest(int slot) {
    if (links.onPlayerPitRequest != nullptr) {
        links.onPlayerPitRequest(slot);
    }
}

void CommentaryStats::OnPitEntry(int slot) {
    if (links.onPitEntry != nullptr) {
        links.onPitEntry(slot);
    }
}

void CommentaryStats::OnPitExit(int slot) {
    if (links.onPitExit != nullptr) {
        links.onPitExit(slot);
    }
}

void CommentaryStats::OnSectorFlag(int slot, int sector) {
    if (links.onSectorFlag != nullptr) {
        links.onSectorFlag(slot, sector);
    }
}

void CommentaryStats::OnRetired(int slot) {
    if (links.onRetired != nullptr) {
        links.onRetired(slot);
    }
}

void CommentaryStats::MentionVehicle(int slot) {
    if (links.mentionVehicle != nullptr) {
        links.mentionVehicle(slot);
    }
}

void CommentaryStats::OnPlayerMessage(int slot) {
    if (IsPlayer(slot)) {
        Say(77);
    }
}

// Clears the per-car records and sector flags only: playerSlot, wheelMarks, speech and the links
// keep their values.
void CommentaryStats::Reset() {
    for (CarStats& car : cars) {
        car = CarStats();
    }
    for (int32_t& state : sectorFlags) {
        state = 0;
    }
}

void CommentaryStats::OnRetirement(int slot, int32_t kind) {
    if (slot >= 0 && slot < kSlotCount) {
        // The link is called before the new kind is stored, so during the call
        // cars[slot].retirement still holds the previous value.
        if (links.onRetirement != nullptr) {
            links.onRetirement(slot, kind);
        }
        cars[slot].retirement = kind;
    }
}

void CommentaryStats::OnPlayerFinish(int slot) {
    if (slot >= 0 && slot < kSlotCount) {
        cars[slot].removedTime = static_cast<float>(gClock.sessionTime);
    }
}

void CommentaryStats::OnPlayerIncident(int slot, int part) {
    if (slot < 0 || slot >= kSlotCount) {
        return;
    }
    CarStats& car = cars[slot];
    car.lastIncidentTime = static_cast<float>(gClock.sessionTime);
    car.lastIncidentPart = part;
    ++car.incidents;
    // Indexed by part number, 0 to 5; the order is not ascending, as part 4 gives phrase 108.
    // Higher parts are recorded for the player's car but stay silent.
    static constexpr int32_t kPlayerPhrases[] = {106, 107, 109, 110, 108, 111};
    if (IsPlayer(slot) && part >= 0 && part <= 5) {
        Say(kPlayerPhrases[part]);
    } else if (!IsPlayer(slot) && links.onIncident != nullptr) {
        links.onIncident(slot, part);
    }
}

// A null speech.queue means there is no commentary. Say relies on this test coming first, since it
// calls the queue without a null check of its own.
bool CommentaryStats::IsOn() const {
    return speech.queue != nullptr && gPlayerFile.commentaryDetail.value != 0 &&
           gPlayerFile.announcerVolume.value != 0.0f;
}

// Also false for the player's own car while the commentary is off; OnPenalty and OnPlayerIncident
// then take their link branch for it.
bool CommentaryStats::IsPlayer(int slot) const {
    return IsOn() && playerSlot >= 0 && slot == playerSlot;
}

bool CommentaryStats::Say(int32_t phrase, int32_t subjectA, int32_t subjectB, int32_t value) {
    return IsOn() && speech.queue(phrase, subjectA, subjectB, value);
}

void CommentaryStats::Cancel(int32_t phrase) {
    if (IsOn() && speech.cancel != nullptr) {
        speech.cancel(phrase);
    }
}

void CommentaryStats::OnTyreWorn(int wheel) {
    if (!IsOn() || playerSlot < 0 || wheel < 0 || wheel > 3 || gSession.racePhase == kPhaseOver) {
        return;
    }
    // Marked before counting, so this wheel is included in the total.
    wheelMarks[wheel] = 1;
    int marked = 0;
    for (int32_t mark : wheelMarks) {
        marked += mark != 0 ? 1 : 0;
    }
    // With one or two marked wheels the phrase names the wheel: 95, 97, 99 or 101 for wheels 0 to
    // 3. From the third on, the single phrase 105 replaces them.
    Say(marked < 3 ? 95 + 2 * wheel : 105);
}

void CommentaryStats::OnTyreBadlyWorn(int wheel) {
    if (!IsOn() || playerSlot < 0 || wheel < 0 || wheel > 3 || gSession.racePhase == kPhaseOver) {
        return;
    }
    wheelMarks[wheel] = 2;
    int marked = 0;
    for (int32_t mark : wheelMarks) {
        // Only badly worn wheels count here, whereas OnTyreWorn counts both degrees. The wheel
        // phrases are the even numbers 94 to 100, with 104 from the third wheel on.
        marked += mark == 2 ? 1 : 0;
    }
    Say(marked < 3 ? 94 + 2 * wheel : 104);
}

void CommentaryStats::OnSessionTimeLeft(double remaining, double frameTime) {
    // Non-finite times are dropped first, because a NaN would fail every comparison below and an
    // infinite frame time would match marks never crossed.
    if (!IsOn() || !std::isfinite(remaining) || !std::isfinite(frameTime)) {
        return;
    }
    if (remaining <= 0.0) {
        if (speech.stopAndReset != nullptr) {
            speech.stopAndReset();
        }
        return;
    }
    static constexpr struct {
        double seconds;
        int32_t phrase;
    } kMarks[] = {{2700.0, 35}, {1800.0, 34}, {900.0, 277}, {600.0, 276}, {300.0, 279}, {180.0, 278}};
    for (const auto& mark : kMarks) {
        // True only in the frame that crosses the mark, as remaining + frameTime is the time left
        // one frame earlier. With 899.99 s left and a 0.02 s frame, 900.01 was before the mark, so
        // phrase 277 is queued; the next frame starts below 900 and stays quiet.
        if (remaining < mark.seconds && remaining + frameTime >= mark.seconds) {
            Say(mark.phrase);
        }
    }
}

void CommentaryStats::OnSessionEnd() {
    if (!IsOn()) {
        return;
    }
    // The reset has to come before Say, since it empties the queue and would drop phrase 275 as
    // well.
    if (speech.stopAndReset != nullptr) {
        speech.stopAndReset();
    }
    Say(275);
}

void CommentaryStats::OnPenalty(int slot, const char* text) {
    if (text == nullptr) {
        return;
    }
    if (!IsPlayer(slot)) {
        if (links.onPenalty != nullptr) {
            links.onPenalty(slot, text);
        }
        return;
    }
    if (std::strcmp(text, "Speeding In Pitlane") == 0) {
        Say(153);
    } else if (std::strcmp(text, "Cut Track") == 0) {
        Say(151);
    } else if (std::strcmp(text, "Jumped start") == 0) {
        Say(155);
    } else if (std::strcmp(text, "Ignored Blue Flags") == 0) {
        // Phrases 123 to 125 are withdrawn before the penalty is announced, so they are not left
        // waiting behind it.
        Cancel(123);
        Cancel(124);
        Cancel(125);
        Say(154);
    }
}

void CommentaryStats::OnStopGoServed(int slot) {
    if (IsPlayer(slot) && gSession.racePhase != kPhaseOver) {
        Say(55);
    }
}

void CommentaryStats::OnWrongWay() {
    // Only the player slot is tested here; Say itself checks that the commentary is on.
    if (playerSlot >= 0) {
        Say(284);
    }
}

void CommentaryStats::OnVehicleEvent74() {
    if (playerSlot >= 0) {
        Say(74);
    }
}

void CommentaryStats::OnContact(int slot, int otherSlot, float strength) {
    if (slot < 0 || slot >= kSlotCount || otherSlot < 0 || otherSlot >= kSlotCount ||
        gSession.racePhase == kPhaseOver) {
        return;
    }
    const float now = static_cast<float>(gClock.sessionTime);
    CarStats& a = cars[slot];
    CarStats& b = cars[otherSlot];
    // Both limits are strict, and the negated form also rejects a NaN strength. An uncounted
    // contact leaves the times alone: after one counted at 10.0 s, a hit at 11.5 s is ignored and
    // does not extend the wait, so a strong one at 12.5 s counts.
    if (!(now - a.lastContactTime > kContactQuiet && now - b.lastContactTime > kContactQuiet) ||
        !(strength > kContactStrength)) {
        return;
    }
    a.lastContactTime = b.lastContactTime = now;
    a.lastContactStrength = b.lastContactStrength = strength;
    a.contactPartner = otherSlot;
    b.contactPartner = slot;
    if (links.onContact != nullptr) {
        links.onContact(slot, otherSlot);
    }
}

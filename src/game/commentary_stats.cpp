#include "game/commentary_stats.h"

#include "game/game.h"
#include "game/game_clock.h"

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

void CommentaryStats::OnSessionTimeLeft(float endTime) {
    if (links.onSessionTimeLeft != nullptr) {
        links.onSessionTimeLeft(endTime);
    }
}

void CommentaryStats::OnSessionEnd() {
    if (links.onSessionEnd != nullptr) {
        links.onSessionEnd();
    }
}

void CommentaryStats::OnPenalty(int slot, const char* text) {
    if (links.onPenalty != nullptr) {
        links.onPenalty(slot, text);
    }
}

void CommentaryStats::OnStopGoServed(int slot) {
    if (links.onStopGoServed != nullptr) {
        links.onStopGoServed(slot);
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

void CommentaryStats::Reset() {
    for (CarStats& car : cars) {
        car = CarStats();
    }
}

void CommentaryStats::OnRetirement(int slot, int32_t kind) {
    if (slot >= 0 && slot < kSlotCount) {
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
}

void CommentaryStats::OnContact(int slot, int otherSlot, float strength) {
    if (slot < 0 || slot >= kSlotCount || otherSlot < 0 || otherSlot >= kSlotCount ||
        gSession.racePhase == kPhaseOver) {
        return;
    }
    const float now = static_cast<float>(gClock.sessionTime);
    CarStats& a = cars[slot];
    CarStats& b = cars[otherSlot];
    if (!(now - a.lastContactTime > kContactQuiet && now - b.lastContactTime > kContactQuiet) ||
        !(strength > kContactStrength)) {
        return;
    }
    a.lastContactTime = b.lastContactTime = now;
    a.lastContactStrength = b.lastContactStrength = strength;
    a.contactPartner = otherSlot;
    b.contactPartner = slot;
}

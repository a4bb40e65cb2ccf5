#include "game/commentary_stats.h"

#include "game/game.h"
#include "game/game_clock.h"

CommentaryStats gCommentaryStats;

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

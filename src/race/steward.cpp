#include "race/steward.h"

#include <cstring>

#include "core/trace_log.h"

Steward gSteward;

Steward::Steward() {
    std::memset(runningOrder, kNoCar, sizeof(runningOrder));
}

int Steward::Setup() {
    TRACE(2, "Entered Steward::Setup()");
    return 0;
}

int Steward::Init() {
    TRACE(2, "Entered Steward::Init()");
    return 0;
}

int Steward::Restart() {
    TRACE(2, "Entered Steward::Restart()");
    return 0;
}

void Steward::Update() {}

int Steward::Post() {
    TRACE(2, "Entered Steward::Post()");
    FreeGridScenery();
    return 0;
}

void Steward::FreeGridScenery() {
    gridScenery = 0;
}

void Steward::ApplyFlagMessage(const GameMessage&) {}

void Steward::ApplyPhaseMessage(const GameMessage&) {}

void Steward::ApplyStartMessage(const GameMessage&) {}

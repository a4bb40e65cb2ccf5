#include "net/NetComm.h"

#include "core/trace_log.h"
#include "game/game.h"

NetComm gNetComm;

void NetComm::ParseCommandLine(const char*) {}

int NetComm::Enter() {
    TRACE(2, "Entered NetComm::Enter()");
    return 0;
}

int NetComm::Setup() {
    TRACE(2, "Entered NetComm::Setup()");
    return 0;
}

int NetComm::Init() {
    TRACE(2, "Entered NetComm::Init()");
    if (IsServer()) {
        gSession.authority = 3;
    } else if (IsMultiplayer()) {
        gSession.authority = 2;
    }
    return 0;
}

int NetComm::Restart() {
    TRACE(2, "Entered NetComm::Restart()");
    return 0;
}

int NetComm::Post() {
    TRACE(2, "Entered NetComm::Post()");
    return 0;
}

int NetComm::Exit() {
    TRACE(2, "Entered NetComm::Exit()");
    return 0;
}

void NetComm::ReceiveStep() {}

void NetComm::UpdateStep() {}

void NetComm::RelayStep() {}

void NetComm::BuildPlaceTable() {}

void NetComm::ApplyQualifyingOrder() {}

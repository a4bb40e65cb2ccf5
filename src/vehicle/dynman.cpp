#include "vehicle/dynman.h"

#include <cstdio>
#include <cstring>

#include "core/trace_log.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "net/NetComm.h"

DynMan gDynMan;

void Vehicle::SetControl(int32_t kind, bool) {
    previousControl = control;
    control = kind;
}

void Vehicle::RepairBodywork() {}

void Vehicle::UpdateEffects() {}

void VehicleStateBuffer::Reset() {
    newer.time = kEmptyNewer;
    older.time = kEmptyOlder;
}

void VehicleStateBuffer::Insert(float t, const GameMessage& message) {
    if (message.time <= t) {
        if (message.time > older.time) {
            older.CopyFrom(message);
        }
    } else if (message.time <= newer.time) {
        newer.CopyFrom(message);
    }
}

void VehicleSlot::Reset(int slotIndex) {
    index = slotIndex;
    vehicle = Vehicle();
    driverName[0] = '\0';
    description.Reset();
    vehicleFile.Reset();
    vehicleText2.Reset();
    driverId = -1;
    flags = 0;
    setupFile.Reset();
    carNumber = 0;
    scoring.Reset();
    pit.Reset();
    remoteState.Reset();
    remoteFlags = 0;
}

void VehicleSlot::SendState() {}

void VehicleSlot::PlaceAtStart(int) {
    scoring.ResetForStart();
    pit.autoPitState = 0;
}

int VehicleSlot::AssignPitSpot() {
    // Without a team place in the season's pit order, the slot index picks the pit.
    pit.pitIndex = index % kPitCount;
    pit.garageIndex = -1;
    bool taken[kGaragesPerPit] = {};
    for (const VehicleSlot& other : gDynMan.slots) {
        if (&other != this && other.IsOccupied() && other.pit.pitIndex == pit.pitIndex &&
            other.pit.garageIndex >= 0 && other.pit.garageIndex < kGaragesPerPit) {
            taken[other.pit.garageIndex] = true;
        }
    }
    for (int garage = 0; garage < kGaragesPerPit; ++garage) {
        if (!taken[garage]) {
            pit.garageIndex = garage;
            break;
        }
    }
    return pit.garageIndex;
}

void VehicleSlot::SetDriverName(const char* name) {
    std::snprintf(driverName, sizeof(driverName), "%s", name != nullptr ? name : "");
}

const char* VehicleSlot::GetVehicleFileName() const {
    const char* path = vehicleFile.Text();
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

void VehicleSlot::SetVisible(bool visible) {
    if (visible) {
        flags |= kFlagInWorld;
    } else {
        flags &= ~kFlagInWorld;
    }
}

DynMan::DynMan() {
    for (int i = 0; i < kSlotCount; ++i) {
        slots[i].index = i;
        slotList[i] = &slots[i];
    }
}

int DynMan::Enter() {
    TRACE(2, "Entered DynMan::Enter()");
    ResetAllSlots();
    return 0;
}

int DynMan::Setup() {
    TRACE(2, "Entered DynMan::Setup()");
    return 0;
}

int DynMan::Init() {
    TRACE(2, "Entered DynMan::Init()");
    int local = 0;
    for (int i = 0; i < kSlotCount; ++i) {
        if (slots[i].vehicle.control == kControlLocal) {
            local = i;
            break;
        }
    }
    SetPlayerVehicle(local);
    viewed = &slots[local];
    BuildVehicleList();
    return 0;
}

int DynMan::Restart() {
    TRACE(2, "Entered DynMan::Restart()");
    viewed = player;
    viewedIndex = playerIndex;
    return 0;
}

void DynMan::Update() {
    // Force feedback follows the frame, not the ticks: once, after them.
    if (gHWInput.forceFeedback.created == 1) {
        gHWInput.forceFeedback.Update();
    }
}

int DynMan::Post() {
    TRACE(2, "Entered DynMan::Post()");
    ResetAllSlots();
    BuildVehicleList();
    return 0;
}

int DynMan::Exit() {
    TRACE(2, "Entered DynMan::Exit()");
    return 0;
}

int DynMan::BuildVehicleList() {
    int occupied = 0;
    for (VehicleSlot& slot : slots) {
        if (slot.IsOccupied()) {
            slotList[occupied++] = &slot;
        }
    }
    int next = occupied;
    for (VehicleSlot& slot : slots) {
        if (!slot.IsOccupied()) {
            slotList[next++] = &slot;
        }
    }
    viewedIndex = ListIndexOf(viewed);
    playerIndex = ListIndexOf(player);
    return occupied;
}

bool DynMan::HasLocalDriver() const {
    return aiDrivesPlayer == 0 && gPlayerFile.noLocalDriver == 0 &&
           gNetComm.GetMode() != NetComm::kModeDedicated;
}

void DynMan::SetPlayerVehicle(int slot) {
    if (VehicleSlot* target = Slot(slot)) {
        player = target;
        playerIndex = ListIndexOf(target);
    }
}

int DynMan::SetViewedVehicle(int slot) {
    if (VehicleSlot* target = Slot(slot)) {
        viewed = target;
        viewedIndex = ListIndexOf(target);
    }
    return viewedIndex;
}

void DynMan::ResetAllSlots() {
    for (int i = 0; i < kSlotCount; ++i) {
        slots[i].Reset(i);
    }
}

int DynMan::ListIndexOf(const VehicleSlot* slot) const {
    for (int i = 0; i < kSlotCount; ++i) {
        if (slotList[i] == slot) {
            return i;
        }
    }
    return 0;
}

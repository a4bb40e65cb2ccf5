#include "vehicle/loose_objects.h"

#include "core/check.h"
#include "vehicle/dynman.h"

LooseObjectMan gLooseObjectMan;

void LooseObjectMan::Build() {
    Free();
    for (int i = 0; i < kVehicleRecords; ++i) {
        LooseObject& record = vehicles_[i];
        record.kind = LooseObject::kKindVehicle;
        record.id = static_cast<int16_t>(i);
        record.vehicle = &gDynMan.slots[i].vehicle;
    }
    active_.assign(kVehicleRecords, nullptr);
    activeCount_ = 0;
}

void LooseObjectMan::Free() {
    for (LooseObject& record : vehicles_) {
        record = LooseObject();
    }
    std::vector<LooseObject*>().swap(active_);
    activeCount_ = 0;
}

void LooseObjectMan::Restart() {
    lastBroadcast = 0.0f;
}

void LooseObjectMan::Tick(float now) {
    for (int i = 0; i < activeCount_;) {
        LooseObject& record = *active_[static_cast<size_t>(i)];
        if (Step(record, now)) {
            ++i;
        } else {
            // The swap brings an unstepped record into position i.
            Deactivate(record);
        }
    }
}

bool LooseObjectMan::Step(LooseObject& record, float now) {
    if (record.kind != LooseObject::kKindVehicle || record.vehicle == nullptr) {
        return false;
    }
    Vehicle& car = *record.vehicle;
    if (car.owner != nullptr && (car.owner->flags & VehicleSlot::kFlagStepped) != 0) {
        car.Update(now);
    }
    car.SyncGraphics();
    for (int k = 0; k < 3; ++k) {
        record.centre[k] = car.position[k];
    }
    return true;
}

void LooseObjectMan::Activate(LooseObject& record) {
    if (record.activeIndex >= 0) {
        return;
    }
    if (activeCount_ == static_cast<int>(active_.size())) {
        active_.push_back(nullptr);
    }
    record.activeIndex = activeCount_;
    active_[static_cast<size_t>(activeCount_++)] = &record;
}

void LooseObjectMan::Deactivate(LooseObject& record) {
    const int at = record.activeIndex;
    if (at < 0) {
        return;
    }
    LooseObject* last = active_[static_cast<size_t>(--activeCount_)];
    active_[static_cast<size_t>(at)] = last;
    last->activeIndex = at;
    active_[static_cast<size_t>(activeCount_)] = nullptr;
    record.activeIndex = -1;
}

void LooseObjectMan::AddVehicle(int slot) {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    Activate(vehicles_[slot]);
}

void LooseObjectMan::RemoveVehicle(int slot) {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    Deactivate(vehicles_[slot]);
}

void LooseObjectMan::UpdateVehicleBounds(int slot) {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    LooseObject& record = vehicles_[slot];
    record.radius = 0.0f;
    const Vehicle* car = record.vehicle != nullptr ? record.vehicle : &gDynMan.slots[slot].vehicle;
    for (int k = 0; k < 3; ++k) {
        record.centre[k] = car->position[k];
    }
}

const LooseObject& LooseObjectMan::VehicleRecord(int slot) const {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    return vehicles_[slot];
}

void LooseObjectMan::ApplyStateMessage(const GameMessage&) {}

void LooseObjectMan::ResetUnattached() {}

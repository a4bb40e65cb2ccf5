#include "vehicle/loose_objects.h"

#include "core/check.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "game/replay.h"
#include "presentation/draw_utils.h"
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
    struct Reserved {
        LooseObject* records;
        int count;
        int32_t kind;
    };
    const Reserved reserved[3] = {{wheels_, kVehicleRecords * kWheelsPerCar, LooseObject::kKindWheel},
                                  {wings_, kVehicleRecords * kWingsPerCar, LooseObject::kKindWing},
                                  {debris_, kVehicleRecords * kDebrisPerCar, LooseObject::kKindPart}};
    for (const Reserved& list : reserved) {
        for (int i = 0; i < list.count; ++i) {
            list.records[i].kind = list.kind;
            list.records[i].id = static_cast<int16_t>(i);
        }
    }
    // Room for every car and every reserved part, so that nothing is allocated while racing.
    active_.assign(kVehicleRecords * (1 + kWheelsPerCar + kWingsPerCar + kDebrisPerCar), nullptr);
    activeCount_ = 0;
}

void LooseObjectMan::Free() {
    for (LooseObject& record : vehicles_) {
        record = LooseObject();
    }
    for (LooseObject& record : wheels_) {
        record = LooseObject();
    }
    for (LooseObject& record : wings_) {
        record = LooseObject();
    }
    for (LooseObject& record : debris_) {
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

void LooseObjectMan::Frame(float now) {
    for (int i = 0; i < activeCount_; ++i) {
        LooseObject& record = *active_[static_cast<size_t>(i)];
        if (record.kind == LooseObject::kKindVehicle && record.vehicle != nullptr) {
            record.vehicle->UpdatePresentation(now);
        }
    }
}

void LooseObjectMan::BindVehicleParts(int slot, bool bind) {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    const VehicleGraphics& graphics = gDynMan.slots[slot].vehicle.graphics;
    for (int part = 0; part < VehicleGraphics::kPartCount; ++part) {
        PartRecordOf(slot, part).instance = bind ? graphics.parts[part].instance : nullptr;
    }
}

void LooseObjectMan::ReleaseInstance(const Instance* instance) {
    if (instance == nullptr || gReplayController.IsPlayingBack()) {
        return;
    }
    for (int slot = 0; slot < kVehicleRecords; ++slot) {
        for (int part = 0; part < VehicleGraphics::kPartCount; ++part) {
            LooseObject& record = PartRecordOf(slot, part);
            if (record.instance == instance) {
                Deactivate(record);
                return;
            }
        }
    }
}

template <typename Self> auto& LooseObjectMan::PartRecordIn(Self& self, int slot, int part) {
    VARONDA_ASSERT(slot >= 0 && slot < kVehicleRecords, "slot index 0..103");
    VARONDA_ASSERT(part >= 0 && part < VehicleGraphics::kPartCount, "part index 0..13");
    if (part < kWheelsPerCar) {
        return self.wheels_[slot * kWheelsPerCar + part];
    }
    if (part < kWheelsPerCar + kWingsPerCar) {
        return self.wings_[slot * kWingsPerCar + part - kWheelsPerCar];
    }
    return self.debris_[slot * kDebrisPerCar + part - kWheelsPerCar - kWingsPerCar];
}

const LooseObject& LooseObjectMan::PartRecord(int slot, int part) const {
    return PartRecordIn(*this, slot, part);
}

LooseObject& LooseObjectMan::PartRecordOf(int slot, int part) {
    return PartRecordIn(*this, slot, part);
}

void LooseObjectMan::ApplyStateMessage(const GameMessage&) {}

void LooseObjectMan::ResetUnattached() {}

void ShiftInstanceVertices(Instance* instance, const float (&offset)[3]) {
    if (instance == nullptr) {
        return;
    }
    for (MeshSurface* surface = instance->firstSurface; surface != nullptr; surface = surface->next) {
        for (MeshChunk& chunk : surface->chunks) {
            for (MeshVertex& v : chunk.vertices) {
                v.position.x -= offset[0];
                v.position.y -= offset[1];
                v.position.z -= offset[2];
            }
        }
        UploadVertexPositions(*surface);
        surface->flags &= ~(MeshSurface::kFlagLit | MeshSurface::kFlagVerticesPlaced);
        surface->ComputeBounds(1);
        surface->ComputePrincipalAxes();
        surface->ComputeFacePlanes();
    }
}

void CentreInstanceOrigin(Instance* instance, int mode) {
    if (instance == nullptr) {
        return;
    }
    const float blend = mode == 2 ? 0.35f : 0.7f;
    float lo[3];
    float hi[3];
    InstanceBoundingBox(instance, lo, hi);
    float centroid[3] = {};
    if (MeshSurface* first = instance->firstSurface) {
        double sum[3] = {};
        int32_t count = 0;
        for (const MeshChunk& chunk : first->chunks) {
            for (const MeshVertex& v : chunk.vertices) {
                sum[0] += v.position.x;
                sum[1] += v.position.y;
                sum[2] += v.position.z;
                ++count;
            }
        }
        for (int k = 0; k < 3 && count > 0; ++k) {
            centroid[k] = static_cast<float>(sum[k] / count);
        }
    }
    float origin[3];
    for (int k = 0; k < 3; ++k) {
        // A mesh without vertices has no box: its centre counts as the origin.
        const float boxCentre = lo[k] <= hi[k] ? (lo[k] + hi[k]) * 0.5f : 0.0f;
        origin[k] = blend * boxCentre + (1.0f - blend) * centroid[k];
    }
    instance->SetPosition(instance->position.x + origin[0], instance->position.y + origin[1],
                          instance->position.z + origin[2]);
    ShiftInstanceVertices(instance, origin);
}

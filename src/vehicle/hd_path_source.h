#pragma once

#include "physics/hd/hd_path_aids.h"

class AIDatabase;
struct VehicleSlot;

// The AI database's waypoint path as the high-detail car's path-following aids read it: a waypoint is named
// by its index in the database's array. The database must outlive the source; its waypoints may be
// replaced between sessions (an index that names none then reads as none).
class AIPathSource : public HDPath {
public:
    explicit AIPathSource(AIDatabase& database) : database_(database) {}

    int32_t FindNearest(const Vec3d& position, int32_t hint) override;
    // Centre-line position, lateral and travel directions, the track's widths, the segment length, the
    // speed the profile allows (the corner speed with the braking into the next corners) and the links.
    bool GetPoint(int32_t index, HDPathPoint& point) override;

private:
    AIDatabase& database_;
};

// What the path aids of the slot's car read of the game this step: the AI path of the session, the
// player's "Steering Help Functionality", the car's scoring status, its pose position and garage origin;
// in the pit lane also its pit spot and the other cars of the session. The record lives in this file and
// is filled again at every call.
const HDPathAidInputs& PathAidInputsFor(VehicleSlot& slot);

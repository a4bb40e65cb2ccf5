/*
 * Turns the AI database's waypoints and the state of one car into plain records for the path aids.
 * The path adapter trades waypoint pointers for array indices, with -1 for none, so a reader walks
 * the path by passing a point's previous or next index back to GetPoint. PathAidInputsFor resets
 * and refills one shared record, so its result holds only until the next call; the car array it
 * may point to is shared in the same way.
 */
#include "vehicle/hd_path_source.h"

#include "engine/instance.h"
#include "game/plrfile.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"
#include "vehicle/pitcrew.h"
#include "vehicle/vehicle_slot.h"

namespace {

Vec3d ToVec(const float (&v)[3]) {
    return Vec3d(v[0], v[1], v[2]);
}

Vec3d ToVec(const EulerAngles& angles) {
    return Vec3d(angles.pitch, angles.yaw, angles.roll);
}

// The session's path and the aids' record of the local car, filled before each of its steps.
AIPathSource gAIPath(gAIDatabase);
HDPathAidInputs gPathAidInputs;
HDNearbyCar gNearbyCars[DynMan::kSlotCount];

} // namespace

int32_t AIPathSource::FindNearest(const Vec3d& position, int32_t hint) {
    std::vector<Waypoint>& waypoints = database_.waypoints;
    const int32_t count = static_cast<int32_t>(waypoints.size());
    // A hint outside the array, such as -1 or an index left from a longer path, becomes null, and
    // the search gets no starting waypoint.
    Waypoint* from = hint >= 0 && hint < count ? &waypoints[static_cast<size_t>(hint)] : nullptr;
    const float at[3] = {static_cast<float>(position.x), static_cast<float>(position.y),
                         static_cast<float>(position.z)};
    const Waypoint* found = database_.FindNearestWaypoint(at, from);
    // The pointer must lie inside the array before the subtraction below, which has no meaning for
    // pointers into different arrays.
    if (found == nullptr || count == 0 || found < waypoints.data() || found >= waypoints.data() + count) {
        return -1;
    }
    return static_cast<int32_t>(found - waypoints.data());
}

bool AIPathSource::GetPoint(int32_t index, HDPathPoint& point) {
    const std::vector<Waypoint>& waypoints = database_.waypoints;
    const int32_t count = static_cast<int32_t>(waypoints.size());
    if (index < 0 || index >= count) {
        return false;
    }
    const Waypoint& w = waypoints[static_cast<size_t>(index)];
    // Turns a link into its index: a link to waypoints[7] gives 7, a null one or one outside the
    // array -1.
    const auto indexOf = [&](const Waypoint* link) {
        return link != nullptr && link >= waypoints.data() && link < waypoints.data() + count
                   ? static_cast<int32_t>(link - waypoints.data())
                   : -1;
    };
    point.position = ToVec(w.position);
    point.lateral = ToVec(w.lateral);
    point.direction = ToVec(w.direction);
    point.widthNegative = w.widths[0];
    point.widthPositive = w.widths[1];
    point.segmentLength = w.segmentLength;
    point.speed = w.cornerSpeed;
    point.previous = indexOf(w.previous);
    point.next = indexOf(w.next);
    return true;
}

const HDPathAidInputs& PathAidInputsFor(VehicleSlot& slot) {
    HDPathAidInputs& in = gPathAidInputs;
    in = HDPathAidInputs();
    // An empty database gives a null path rather than a source whose lookups all fail.
    in.path = gAIDatabase.WaypointCount() > 0 ? &gAIPath : nullptr;
    in.steeringHelpFunctionality = gPlayerFile.steeringHelpFunctionality.value;
    in.scoringStatus = slot.scoring.status;

    Vehicle& car = slot.vehicle;
    float reference[3];
    EulerAngles pose;
    car.GetPose(reference, pose);
    in.carPosition = ToVec(reference);
    float garage[3];
    EulerAngles garageAngles;
    slot.GetGaragePosition(garage, garageAngles);
    float origin[3];
    // The garage spot is given for the car's reference point, as carPosition is; this converts it
    // to where the car's origin would be, so the two fields name different points of the car.
    car.OriginForReferencePoint(garage, garageAngles, origin);
    in.garageOrigin = ToVec(origin);

    // The pit spot and the cars ahead matter only in the pit lane. The pit director holds the car in its
    // garage until he waves it out. The pit-exit light is not read: a race's light stays red through the
    // start, and a car held at it would never reach its grid slot.
    if (car.pit.inPitLane != 0) {
        // Without a director, his fields keep the defaults from the reset above; the same goes for
        // the pit-out line below.
        if (const PitDirector* director = car.pit.director.get()) {
            in.pitDirector = director->state != PitDirector::kHidden;
            in.pitDirectorWaving = director->state == PitDirector::kWaving;
            in.pitDirectorTime = director->timeInState;
            in.pitDirectorFirstAnimation = director->waveStart;
        }
        if (Instance* pitOut = gSessionRules.timingLines[1]) {
            float centre[3];
            pitOut->GetWorldCenter(&centre[0], &centre[1], &centre[2]);
            in.pitOutPlaced = true;
            in.pitOutCentre = ToVec(centre);
        }
        float spot[3];
        EulerAngles spotAngles;
        slot.GetPitPosition(spot, spotAngles);
        in.pitSpot = ToVec(spot);
        in.pitSpotAngles = ToVec(spotAngles);
        int32_t count = 0;
        // Null slots are skipped without leaving a gap: a list of A, null, B fills entries 0 and 1
        // and gives a count of 2. The slot's own car is not filtered out; entry.slot tells it
        // apart.
        for (int32_t i = 0; i < gDynMan.vehicleCount && i < DynMan::kSlotCount; ++i) {
            const VehicleSlot* other = gDynMan.slotList[i];
            if (other == nullptr) {
                continue;
            }
            HDNearbyCar& entry = gNearbyCars[count++];
            entry.slot = other;
            entry.position = ToVec(other->vehicle.position);
            entry.velocity = ToVec(other->vehicle.velocity);
        }
        in.cars = gNearbyCars;
        in.carCount = count;
    }
    return in;
}

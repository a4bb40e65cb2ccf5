#pragma once

// What the high-detail car's path-following driving aids (braking help, steering help, the automatic pit
// lane and spin recovery) take from the game: the AI path through a small interface the game implements
// over its AI database, and the pit spots, pit lane, other cars and options as plain values the game fills
// before each step. World axes (y up), m, s, m/s, rad.
#include <cstdint>

#include "physics/multibody/vector_math.h"

struct VehicleSlot;

// One point of the AI path.
struct HDPathPoint {
    Vec3d position;  // on the centre line
    Vec3d lateral;   // unit, across the track; the widths and lateral offsets are measured along it
    Vec3d direction; // unit, the way of travel to the next point
    double widthNegative = 0.0; // from the centre line to the track's edge on the -lateral side
    double widthPositive = 0.0; // and on the +lateral side
    double segmentLength = 0.0; // to the next point; may be 0
    double speed = 0.0;         // the speed the path allows here
    int32_t previous = -1;      // neighbours; -1 at an open end
    int32_t next = -1;
};

// The AI path, its points named by index (-1 none). The game implements it over its AI database.
class HDPath {
public:
    virtual ~HDPath() = default;
    // The point nearest position, searched from hint (-1: over the whole path); -1 when there is none.
    virtual int32_t FindNearest(const Vec3d& position, int32_t hint) = 0;
    // The point of an index; false when the index names none.
    virtual bool GetPoint(int32_t index, HDPathPoint& point) = 0;
};

// Another car of the session as the automatic pit lane sees it ahead: its slot, which tells it apart from
// the driven car whatever its place in the game's list, the position of its pose and its velocity.
struct HDNearbyCar {
    const VehicleSlot* slot = nullptr;
    Vec3d position;
    Vec3d velocity;
};

// What the path aids read of the game in one step. The context's pit-lane flag, pit request state, pit-lane
// speed limit and wetness serve them too.
struct HDPathAidInputs {
    static constexpr int32_t kPitExitRed = 2;

    // The AI path (not owned); null: the aids have no path and do nothing.
    HDPath* path = nullptr;
    // The player's "Steering Help Functionality": bit 0 the grip boost; 2 and 3 the classic steering law, 0
    // and 1 the limiting law.
    int32_t steeringHelpFunctionality = 1;
    // The car's scoring status: 0 while it runs (spin recovery leaves a finished or retired car alone).
    int32_t scoringStatus = 0;
    // The car's pit spot (where its pose position stops) with its Euler angles, and its pose position now.
    Vec3d pitSpot;
    Vec3d pitSpotAngles;
    Vec3d carPosition;
    // Where the chassis stands when the car is in its garage.
    Vec3d garageOrigin;
    // The pit director figure: whether there is one, whether it waves, its animation time and the length of
    // its first animation (s). It holds the car in the garage until it has waved that long.
    bool pitDirector = false;
    bool pitDirectorWaving = false;
    double pitDirectorTime = 0.0;
    double pitDirectorFirstAnimation = 0.0;
    // The pit-exit light's state (kPitExitRed: red), and the world centres of the light and of the pit-out
    // line when the track has them.
    int32_t pitExitLight = 0;
    bool pitExitLightPlaced = false;
    Vec3d pitExitLightCentre;
    bool pitOutPlaced = false;
    Vec3d pitOutCentre;
    // The session's cars, the driven one possibly among them (not owned).
    const HDNearbyCar* cars = nullptr;
    int32_t carCount = 0;
};

// What one step of the path aids works out from the path point and hands on to the later aids.
struct HDPathStep {
    HDPathPoint point;  // the path point of the chassis
    double along = 0.0; // how far the point lies ahead of the chassis along its direction (m)
    Vec3d targetOffset; // added to the path where the steering help aims (m)
    double targetSpeed = 0.0;
};

// The distance s along d0 from p0 to the line through p1 along d1, in the x-z plane (y ignored); 3.4028235e38
// when the lines are parallel.
double LineIntersectXZ(const Vec3d& p0, const Vec3d& d0, const Vec3d& p1, const Vec3d& d1);

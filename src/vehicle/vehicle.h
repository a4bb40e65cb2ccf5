#pragma once

#include <cstdint>
#include <vector>

#include "core/math_helpers.h"
#include "physics/light/light_model.h"
#include "vehicle/pit_state.h"
#include "vehicle/vehicle_geometry.h"
#include "vehicle/vehicle_sound_state.h"

class TireBrand;
struct Instance;
struct Contact;
struct LooseObject;
struct VehicleSlot;
struct Waypoint;
struct CarPointResponse;
struct CollisionEvent;

// Control kinds of a Vehicle: what moves the car.
enum VehicleControl : int32_t {
    kControlNone = -1,  // empty slot
    kControlLocal = 0,  // the locally driven car (the high-detail model)
    kControlAI = 1,     // the light model, driven by the AI
    kControlRemote = 2, // another machine's car, following its state messages
    kControlReplay = 3, // moved once per frame by replay playback
};

// What the vehicle record copies from the high-detail model of the locally driven car after each of its
// steps. Doubles; world frame unless stated; m, s, kg, rad, rad/s, K.
struct HDVehicleState {
    struct Wheel {
        double spinRate = 0.0;
        double load = 0.0;          // N
        double grip = 0.0;          // 0..1
        double frictionLimit = 0.0; // N
        double slipSpeed = 0.0;     // m/s
        double brakeTemperature = 0.0;
        // The height-tree patch under the wheel; -1 off the mapped ground.
        int32_t patch = -1;
    };

    double referencePoint[3] = {}; // car frame
    double chassisPosition[3] = {};
    double chassisOrientation[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}; // row-major
    double chassisVelocity[3] = {};
    double chassisAngularVelocity[3] = {};
    double chassisAcceleration[3] = {};
    // Scales the chassis acceleration into the acceleration the rest of the game sees.
    double massFactor = 1.0;
    Wheel wheels[4];
    int32_t gear = 0;
    double engineSpeed = 0.0;
    double revLimit = 0.0;
    double throttle = 0.0;
    double steering = 0.0; // of the steering input range
    double steeringScale = 1.0;
    double brake = 0.0;
    // 0 or less once the engine has failed.
    double engineLife = 1.0;
    // Smoke A, smoke B and fire, 0..1.
    double engineEffects[3] = {};
    double fuel = 0.0; // litres
};

// One of a car's four spark emitters: kind 0 is off.
struct SparkEmitter {
    uint8_t kind = 0;
    uint8_t size = 0;
    float velocity[3] = {}; // m/s, world
};

// The simulation object inside every VehicleSlot: one car's state in single precision, read in place by
// every subsystem whatever drives the car. The state and the light model that moves computer-driven cars
// are the LightModel record it is built on (physics/light); here are the game's parts around it: the
// slot, geometry, sounds, pit state and the dispatch by control kind. Main thread only.
//
// Frames: world x, z horizontal and y up; the car frame has +x to the car's left, +y up and +z to the rear,
// so forward motion is along -z. Units m, s, kg, rad, rad/s, N, K.
class Vehicle : public LightModel {
public:
    // How far back (s) a timing-line crossing can lie: one all-car tick.
    static constexpr float kCrossingLookBack = 0.025f;
    // Failure timers (s).
    static constexpr int kFailureEngine = 0;
    static constexpr int kFailureBrakes = 1;
    static constexpr int kFailureGearbox = 2;
    static constexpr int kFailureSuspension = 3;
    // Seconds between two backfire events of a car.
    static constexpr float kBackfireInterval = 4.5f;
    // The time of the last backfire of a car that has not backfired yet (s).
    static constexpr float kNoBackfire = -1e30f;

    Vehicle();
    ~Vehicle();
    Vehicle(const Vehicle&) = delete;
    Vehicle& operator=(const Vehicle&) = delete;

    // The slot that owns this car (and its geometry, sound state and pit state); set once at construction of
    // the slot.
    void SetOwner(VehicleSlot* slot) {
        owner = slot;
        geometry.SetOwner(slot);
        sounds.owner = slot;
        pit.SetOwner(slot);
    }
    void SetIndex(int32_t index) { slotIndex = index; }

    // Rebuilds the car's physics for its control kind at every restart of the slot: the locally driven car
    // builds the high-detail model (gHDVehicle); every car reads its catalogue entry's physics file and the
    // slot's setup file, takes the light model's pace from them, sets the light model up and builds its
    // grip tables. An empty slot's car is only released.
    void LoadPhysics();
    // Refuses (naming the file and what in it) a car whose tyres the tyre model could only stand on its
    // fallbacks: a brand the physics file names that no tyre file gives, a tyre file without compounds or
    // without the setup's compound, or a compound whose slip curves the file lacks.
    void RefuseUnusableTyres(const char* driver, const char* physicsFile, const VehicleParams& params,
                             int compound) const;
    // The light model's pace: sub-steps limited to 1..64, the rotation threshold, and the time of the last
    // update := the session time.
    void SetLightModelPace(const LightModelPasses& passes);
    // The light model's constants from the car's setup and parameters, with the wheels where the graphics
    // have them, the tyres of the game's brands, the weather's air and the player file's fuel factors; the
    // graphics get the aligned wheel centres, their offset and the steering lock.
    void SetUpLightModel(const VehicleSetup& setup, const VehicleParams& params);
    // The grip tables with the player file's AI usage (estimate: the speed planning's usage).
    void BuildGripTables(bool estimate);
    // The AI path's speed profile from this car's estimates: the grip tables in estimate mode while the AI
    // database computes the waypoint speeds on the session's ground, then back in normal mode. Nothing for a
    // car without physics.
    void BuildAISpeedProfile();
    // Binds the compound of the car's tyre brand to all four wheels; with rebuild the grip tables follow.
    void SetTireCompound(int32_t compound, bool rebuild);
    // Releases the high-detail model when this is the locally driven car, frees the torque table and zeroes
    // every motion, input and engine value; previous gear -2. The engine's smoke and fire go out and the
    // last backfire is forgotten: the next session's clock starts again from 0.
    void ReleasePhysics();

    // One physics tick ending at session time t (s), by control kind: the local car steps its high-detail
    // model and mirrors it; an AI car steps its light model; a remote car follows its received states; kinds
    // 3 and -1 do nothing (replayed cars move once per frame). A car whose motion stopped being a number is
    // stopped where it last stood and the session refused; it is not stepped again.
    void Update(float t);
    // Position, motion, orientation and engine speed are all numbers.
    bool StateIsFinite() const;
    // After a step: keeps the pose while the state is finite; otherwise stops the car there (see Update).
    void StopIfBroken();
    // The light model's tick on the session's ground.
    using LightModel::StepLightModel;
    void StepLightModel(float t);
    // Takes the network's prediction of this car's state at time t (s), when there is one.
    void FollowRemote(float t);
    // Copies the high-detail model's state into this record (the local car, after each of its steps).
    void MirrorHDVehicle(const HDVehicleState& hd);
    // Places the graphics at the car's pose.
    void SyncGraphics();
    // Presentation (vehicle_presentation.cpp); the particles and marks the car makes are VehicleEffects'.
    // The wetness (0..1) under the car: off the racing line it follows the distance from it.
    float WetnessAtCar();
    // Once per frame after the ticks, at session time t (s): the pit crew's animation, then Present(t);
    // headless a car that moves is presented only when its state is sent (VehicleSlot::SendState).
    void UpdatePresentation(float t);
    // The graphics at the car's pose extrapolated to t, the lights, steering and wheels, the horn,
    // traction-control, wind, surface, fire and starter sounds, the driver's lean, every piece of the
    // graphics placed, and every 16th time the detail near the garage and the headlight.
    void Present(float t);
    // The driver leans against the sideways acceleration, and shakes more the faster the car goes.
    void UpdateDriverLean();
    // The level-of-detail multiplier: "Garage Detail" for a car within 2 m of its garage spot that the
    // camera does not follow, else 1.
    void UpdateGarageFade();
    // Wind (viewed car only), surface, fire and starter sounds of this frame.
    void UpdateSounds(bool viewed);
    // One skid sound (slot n) for the wheels on surfaces of that skid sound, at their slide-weighted centre.
    void PlaySkidSound(int n);
    // One rolling sound (slot n) for the wheels on surfaces of that road sound, at speed (m/s).
    void PlayRoadSound(int n, float speed);
    // Posts the graphics' packed visual state (message 2/2) when it changed, at least 0.125 s after the last
    // one, and in any case every 4 s.
    void SendPartsState();
    // The nearest AI waypoint, cached while the car stays within 0.25 m of where it was found.
    Waypoint* GetCurrentWaypoint();

    // Changes the control kind at once. Outside the racing state (Game state 5) nothing else happens; in
    // it, with apply, a car taken over by the local driver is re-placed at its own pose. At most one car
    // may be driven locally.
    void SetControl(int32_t kind, bool apply);

    // The reference point in the car frame: x 0, y the mean of the front wheels' centre height less their
    // radius, z the graphics' reference z.
    void GetReferenceOffset(float (&offset)[3]) const;
    // How high the car's position stands above the ground under its wheels at rest (m, never negative): a
    // received state is kept at least this high.
    float GroundClearance() const;
    // World position of the reference point, and the Euler angles.
    void GetPose(float (&position)[3], EulerAngles& angles) const;
    // Turns the car to the angles and moves it so that its reference point lands on the position; the
    // cached waypoint is forgotten. The locally driven car's high-detail model is moved with it.
    void SetPose(const float (&position)[3], const EulerAngles& angles);
    // The car position that puts its reference point on position when it has the angles.
    void OriginForReferencePoint(const float (&position)[3], const EulerAngles& angles,
                                 float (&origin)[3]) const;
    // Fails the engine (nothing while "Failure Rate" is 0): the locally driven car's model at its next
    // engine-condition update; another car at the next once-per-second check (an AI engine failure timer
    // that is running, positive, becomes 0).
    void MechanicalFailure();

    // State set from outside the car's own model (remote and replayed cars, placement).
    // Stores the pose, motion and gear; the gear is limited to reverse .. the car's forward gears.
    void SetKinematicState(const float (&newPosition)[3], const EulerAngles& newAngles, const Matrix3& matrix,
                           const float (&newVelocity)[3], const float (&newAngularVelocity)[3],
                           const float (&newAcceleration)[3], int newGear);
    // Engine speed and throttle; fuel := fraction x capacity.
    void SetEngineState(float newEngineSpeed, float fuelFraction, float newThrottle);
    void SetOrientationAndAcceleration(const Matrix3& matrix, const float (&newAcceleration)[3]);
    // The local car's model starts its engine; another car: instant raises the
    // engine speed to idle, otherwise the starter runs for its timing plus a random share.
    void StartEngine(bool instant);
    // A gear request of the car's driver (-1 reverse, 0 neutral, 1.. forward) through the light model's
    // gearbox, with the gear change's sound; a downshift under braking at high revs may post a backfire.
    void ShiftGear(int requested);
    // The gear change's sound of a change from one gear to another (up or down; none for the same gear),
    // for a car whose gears change elsewhere (a remote car's state messages).
    void PlayShiftSound(int from, int to);
    // Posts the backfire event (class 2 subtype 0) at most once every 4.5 s of session time.
    void PostBackfire();
    // Impact damage (vehicle_impact.cpp).
    // A contact's blow to a locally driven or AI car: point (m) and impulse (N s) in the car frame, and the
    // impulse's magnitude. Within the blow's reach the engine may fail, the aerodynamics suffer, wings,
    // debris parts and wheels break off (and become loose bodies) and wheels bend; the graphics hear of it
    // through the impact message (2/7).
    void ApplyImpactDamage(const float (&point)[3], const float (&impulse)[3], float magnitude);
    // Aerodynamic damage of amount 0..1: more drag (up to +0.45 over the undamaged), less downforce, the
    // grip tables rebuilt. The zone entries add the high-detail model's damage for the locally driven car.
    void AddAeroDamage(float amount);
    void DamageFrontZone(float amount);
    void DamageMiddleZone(float amount);
    void DamageRearZone(float amount);
    // The car loses its part 0..13: a tyre (the car is out with an accident; the wheel is lost), a wing (no
    // more wing downforce; the pit crew is asked to repair) or a debris part. The commentary hears of it.
    void DetachPart(int part);
    // A pit stop's repair: both wings back on, the bodywork damage undone, half the extra drag taken off,
    // the wing downforce back unless the rear wing is off; the lost wheel stays lost.
    void RepairBodywork();
    // Spark emitter i (0..3) := (kind, size, velocity m/s); kind 0 turns it off.
    void SetEmitter(int i, uint8_t kind, uint8_t size, const float (&emitterVelocity)[3]);

    // The collision pass (vehicle_collision.cpp), every all-car tick for every listed car.
    // What the locally driven or an AI car touches (other cars, loose bodies, signs, timing lines, the
    // track's walls) becomes contacts whose impulses and depths the car and the other party share; with the
    // contact sounds, spark requests and commentary.
    void CollisionPass();
    // The radius (m) of the car's neighbourhood: its probes and the sweep of its probe origin.
    float CollisionQueryRadius() const;
    // Whether the car may touch the track's static geometry now: not for an AI car that moved less than
    // 3 cm (the local car 3 mm) since the last test, nor for an upright, whole car well inside the track.
    bool NeedsStaticTest();
    // The probes from the stored origin (moved on by 0.025 s of the other party's velocity (m/s) when one is
    // given) to the probe points; returns the reach (m) of the probes from the car's position.
    float SetProbes(const float (*otherVelocity)[3]);
    // Stored probe origin := the car's mean wheel centre in the world.
    void StoreProbeOrigin();
    // The car's probes from the stored origin to where it stands now, tested against the finish and sector
    // lines (null: none; their timing responses fire as the engine raises the crossings); the origin moves
    // on to here. Allocates nothing.
    static constexpr int kTimedLineCount = 3;
    void CrossTimingLines(Instance* const (&lines)[kTimedLineCount]);
    // The box test against a loose body: the body's vertex nearest the car's centre inside the car's box
    // makes a contact that pushes the car off it.
    void ContactLooseBody(LooseObject& record);
    // Every probe hit becomes a contact: with another car, a sign or the track.
    void ProbeContacts();
    // How the car's material point at a world point moves along and across a world unit normal.
    CarPointResponse PointResponse(const float (&point)[3], const float (&normal)[3]) const;
    // The contact's impulse on the car: its light model's motion, the high-detail model's outside force for
    // the locally driven car, a remote car's received state.
    // With damage the blow reaches ApplyImpactDamage of a locally driven or AI car.
    void ApplyContactImpulse(const Contact& contact, bool withDamage);
    // The contact's depth moves the car (and its graphics, high-detail model or received state) along the
    // normal.
    void ApplyContactDepth(const Contact& contact);
    // Bit i set while tyre i is on the car.
    uint32_t TyresOn() const;

    // Race operations (vehicle_race.cpp). The locally driven car hands engine and pit commands to its
    // high-detail model; the others act on the light model.
    // Switches the engine off (the local car's ignition; another car's engine stops); returns the control
    // kind.
    int32_t StopEngine();
    void SetFuel(float value);
    // The local car's pit-lane limiter, without its sound.
    void SetRpmLimiter(bool on);
    // On: the local car is held in the pit (clutch out, brakes on), another car stops; off: the local car's
    // hold ends.
    void HoldInPit(bool on);
    // The local car's pit jacks: lifts (m) at FL, FR, RL, RR.
    void SetJackHeights(const float (&lifts)[kWheelCount]);
    // A pit stop's change of a general setting of the local car.
    void ApplyPitSetting(int settingIndex, double value);
    // Every motion and wheel spin zero; the local car's model too.
    void StopMotion();
    // The reference point within 2 m of the car's garage spot.
    bool IsAtGarageSpot() const;
    // Takes a car that the session's rules apply to, and that stands 0.5 m or more from its garage spot,
    // along the AI path from where its scoring's sector began to its garage and on to the next sector-0
    // waypoint, one waypoint at a time, its probes tested against the timing lines at each: the lines it
    // passes time it as if it had driven there. It is left at the last waypoint, turned as in its garage,
    // for its caller to place. Nothing when the path does not lead there within twice its waypoint count,
    // or, for a car in the pit lane, leaves the pit lane on the way.
    void MoveToGarage();
    // The cached waypoint lies in the pit lane.
    bool IsInPitBranch() const;
    // The local car's limiter; another car's while it stands at its garage spot for a pit stop.
    bool IsPitLimiterOn() const;
    // The cosine between the velocity and the car's forward axis; 0 at rest.
    float GetHeadingAlignment() const;
    // The distance (m) along the AI path, continuous across the line near it; 0 without a path.
    float GetPathDistance();
    // The distance (m) along the lap from the finish line: the car's projection on the line from its
    // current waypoint's previous to its next one, plus the waypoint's lap distance, wrapped into 0..the
    // lap length; 0 without a path.
    float GetLapDistance();
    // The session time (s) at which the probe of a timing-line event crossed the line: the last update
    // time less the time since the probe point, or the reference point if it crossed earlier, went through
    // the line's plane at their present velocities, at most 0.025 s back.
    float GetLineCrossingTime(const CollisionEvent& event) const;
    // The driven wheels' spin as a share (0..1) of their spin at the rev limit in top gear.
    float GetWheelRevFraction() const;
    // The name of the compound on the car, or "".
    const char* GetTireCompoundName() const;
    // The AI's strength: the wheels' grip follows the factor, and by the "AI Power Calibration" bits the
    // full-throttle torque (bit 1, by its 0.45th power), the gearing (bit 2, 0.27th) and the fuel use (bit
    // 4, 0.25th) too; then the grip tables.
    void SetAIPerformance(float factor);
    // The four failure timers (engine, brakes, gearbox, suspension) drawn from the engine's lifetime, with
    // "Failure Rate" 1 or 2; never otherwise.
    void SetUpAIFailures(const VehicleParams& params);
    // Once a second for an AI car: fuel, mass, tyre wear and grip, the grip tables now and then, and the
    // failure timers once the race is under way.
    void UpdateAIFuel(float dt);
    // The wheels' grip on the road as it is now: the track's grip and the tyres' blend of dry and wet grip
    // at the wetness on the racing line, their wear and the AI grip factor.
    void ApplyTrackGrip();
    // The engine's smoke and fire levels handed to the graphics, those that follow the load worked out.
    void UpdateEngineEffects();
    // Eight times a second for an AI car: the brakes heat with their work and cool in the air.
    void UpdateAIBrakeTemperatures(float dt);
    // Eight times a second, for every listed car: an overturned car is set upright, a car lost off the
    // mapped ground goes back upright to where it last stood on it, one half off it is pushed back ("Crash
    // Recovery"; only the local and AI cars this machine steps); then RemoveIfStuck (every car).
    void CheckFlipRecovery(float dt);
    // Upright with the heading kept, at its position.
    void PutUpright();
    // A car with two or more wheels off the mapped ground that moves away from where it last stood on it
    // is turned back by a contact towards that place, at half the speed.
    void PushTowardsLastGoodPosition();
    // A car that stays within 1 m for "Vehicle Removal" seconds is retired (and in a race put in its
    // garage), and the commentary hears of it; a finished AI car's smoke stops after 15 s, and in a race its
    // driver leaves it.
    void RemoveIfStuck(float dt);

    // What the per-car passes of a tick (the step, collisions, effects, pit stops, the frame) read of every
    // car lies in one cache line, and the collision pass's own state in the next two: in a large field a
    // car's lines are gone from the first-level cache by the next pass.
    alignas(64) VehicleSlot* owner = nullptr;
    int32_t slotIndex = 0;
    int32_t control = kControlNone;
    // Set once the car's state stopped being a number: it is no longer stepped (until its next physics
    // load).
    uint8_t stopped = 0;
    uint8_t horn = 0;
    // Bit w: the effects pass left wheel w of this computer-driven car with every effect off in the dry, and
    // no other writer of its effects ran since (a change of control clears it).
    uint8_t stillWheelEffects = 0;
    // Bit w: wheel w's spark emitter is on (SetEmitter keeps it): the collision pass reads no emitter
    // otherwise, and only the locally driven car's wheels spark.
    uint8_t sparkingWheels = 0;
    float tractionLevel = 0.0f; // 0..1
    // Frames presented; every 16th re-checks the level of detail near the garage.
    int32_t presentationCounter = 0;
    // Bit w: the computer driver's brake upkeep left wheel w's brake without glow, and nothing else wrote the
    // glow since (a change of control clears it).
    uint8_t coolBrakes = 0;
    // The cached result of GetCurrentWaypoint (owned by the AI database) and where it was found.
    Waypoint* currentWaypoint = nullptr;
    float waypointQueryPosition[3] = {};
    // Smoke A, smoke B and fire, 0..1.
    float engineEffects[3] = {};
    // The collision pass's own state: where the probes start (the mean wheel centre at the last pass, world)
    // and where the car was at the last test against the static geometry (m).
    alignas(64) float probeOrigin[3] = {};
    float lastStaticTest[3] = {};
    // The body instance whose probes were last seen holding no hit, none of its probe tests since (null when
    // not known): most cars meet nothing in a pass, and their probe tables, cold in a large field, are then
    // not read for a hit count known to be none.
    const Instance* probesClearOn = nullptr;
    SparkEmitter sparkEmitters[4];
    VehicleSoundState sounds;
    // The car's shape in the scene and the state its look is drawn from; the presentation draws it.
    VehicleGeometry geometry;
    VehiclePitState pit;
    // The car's tyre brand among the game's brands (owned by gTireManager); null when it has none.
    const TireBrand* tireBrand = nullptr;

    // Set by every blow that reaches the car; the cockpit's status page flashes its marker once and clears
    // it.
    uint8_t impactFlash = 0;
    // Seconds until the failure of engine, brakes, gearbox and suspension; not running when negative.
    float failureTimers[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // Session time (s) of the last backfire event.
    float backfireTime = kNoBackfire;
    // 0 none, 1 the gearbox failed, 2 the engine, brakes or suspension failed (or the car was removed).
    int32_t failureState = 0;
    // Seconds tilted beyond 45 degrees; where the car last stood on the mapped ground.
    float flipTimer = 0.0f;
    float lastGoodPosition[3] = {};
    uint8_t hasGoodPosition = 0;
    // Seconds within 1 m of the stuck reference.
    float stuckTimer = 0.0f;
    float stuckReference[3] = {};
    // Session time (s) of the next rebuild of the grip tables.
    float gripRefreshTime = 0.0f;
    // 0 undamaged, 1 bodywork damage, 2 a wheel lost.
    static constexpr int32_t kDamageNone = 0;
    static constexpr int32_t kDamageBodywork = 1;
    static constexpr int32_t kDamageWheelLost = 2;
    int32_t damageState = kDamageNone;
    // The pose the car last had with a finite state.
    float lastFinitePosition[3] = {};
    EulerAngles lastFiniteAngles = {0.0f, 0.0f, 0.0f};

private:
    void PresentLocalControls();
    void PresentOtherControls(bool viewed);
    void PlayHornAndTraction();
    void UpdateHeadlight();

    // The car's own physics state, without the high-detail model.
    void ReleaseOwnPhysics();
    // An AI engine dies: its smoke or fire at full, no more throttle torque.
    void KillAIEngine();
};

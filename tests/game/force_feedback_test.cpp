/*
 * Drives the ForceFeedback object inside the global input manager against a backend that records
 * the haptic calls, then checks which effects were made and what was sent to them. A test sets
 * player-file entries, binds controls and calls Create, which makes the effects and works out
 * which recorded effect belongs to which slot. It then passes hand-built cars to Frame, which runs
 * one Update and returns what a single slot received. Wave types, frequency multipliers and axis
 * choices are taken when the effects are created, so those settings must come before Create. The
 * final fixture leaves the recorder out and uses a controller without haptics.
 */
#include "game/force_feedback.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/hwinput.h"
#include "game/plrfile.h"
#include "platform/input/haptic_recording.h"
#include "sdl_input_session.h"
#include "session/game.h"
#include "vehicle/dynman.h"

namespace {

namespace di = platform::input;
using Call = di::HapticCallKind;
using Kind = di::HapticEffectKind;

// Element ids of controller 1's axis halves and of controller 2's X+.
constexpr int kJoy1XPlus = 1;
// The two halves of an axis have neighbouring ids, plus before minus: X is 1 and 2, Y 3 and 4, Z 5
// and 6.
constexpr int kJoy1XMinus = 2;
constexpr int kJoy1YPlus = 3;
constexpr int kJoy1YMinus = 4;
constexpr int kJoy1ZPlus = 5;
constexpr int kJoy1ZMinus = 6;
constexpr int kJoy1RZPlus = 11;
constexpr int kJoy2XPlus = 30;
constexpr int kJoy1S0Plus = 102;
// Keys A and Z.
constexpr int kKeyA = 30;
constexpr int kKeyZ = 44;

// One bit per axis that has a motor: bit 0 is X, bit 1 is Y, bit 2 is Z. A mask of 0xFF gives
// motors to eight axes.
constexpr uint32_t kActuatorX = 0x1;
constexpr uint32_t kActuatorY = 0x2;
constexpr uint32_t kActuatorZ = 0x4;

constexpr int kSurfaceDry = ForceFeedbackCar::kSurfaceDry;
constexpr int kSurfaceGrass = ForceFeedbackCar::kSurfaceGrass;
constexpr int kSurfaceGravel = ForceFeedbackCar::kSurfaceGravel;
constexpr int kSurfaceRumble = ForceFeedbackCar::kSurfaceRumble;

// The object type the axis enumeration reports for axis i with a motor.
constexpr uint32_t ActuatorType(uint32_t axis) {
    return di::DIDFT_ABSAXIS | di::DIDFT_MAKEINSTANCE(axis) | di::DIDFT_FFACTUATOR;
}

// The periodic parameters under test, in DirectInput units: magnitude and offset have 10000 as
// full scale, and the period is in microseconds, so 1000000 is one second.
struct Periodic {
    uint32_t magnitude;
    int32_t offset;
    uint32_t period;
};

// EXPECT_EQ needs this to compare whole triples and vectors of them, so one check covers the three
// values together.
bool operator==(const Periodic& a, const Periodic& b) {
    return a.magnitude == b.magnitude && a.offset == b.offset && a.period == b.period;
}

// GoogleTest finds this by argument-dependent lookup and prints readable values, instead of raw
// bytes, when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Periodic& p) {
    return out << "{magnitude " << p.magnitude << ", offset " << p.offset << ", period " << p.period << "}";
}

Periodic PeriodicOf(const di::DIEFFECT& effect) {
    return {effect.periodic.dwMagnitude, effect.periodic.lOffset, effect.periodic.dwPeriod};
}

// The player's car driving straight: both front wheels there, no surfaces, nothing moving.
ForceFeedbackCar PlayerCar() {
    ForceFeedbackCar car;
    // Rack force and jolts need the viewed car to be the player's, and rack force also needs local
    // control. Tests for other drivers change one of these two fields.
    car.viewedIsPlayer = true;
    car.controlType = kControlLocal;
    car.frontWheelPresent[0] = 1;
    car.frontWheelPresent[1] = 1;
    return car;
}

// Wheels are ordered front left, front right, rear left, rear right, and -1 means no surface. The
// car is taken by value, so the caller's car stays as it was and the helpers can be nested.
ForceFeedbackCar WithSurfaces(ForceFeedbackCar car, int fl, int fr, int rl, int rr) {
    car.wheelSurface[0] = fl;
    car.wheelSurface[1] = fr;
    car.wheelSurface[2] = rl;
    car.wheelSurface[3] = rr;
    return car;
}

// Sets the front wheels only. Brake and engine tests write the rear rates at indices 2 and 3
// themselves.
ForceFeedbackCar WithFrontSpeed(ForceFeedbackCar car, float speed) {
    car.wheelRotationRate[0] = speed;
    car.wheelRotationRate[1] = speed;
    return car;
}

// Runs ForceFeedback (inside the global input manager) against the recording backend. Every
// force-feedback entry of the player file starts at its default and is put back afterwards; controller 1
// is present with a motor on X; no controls are bound.
class ForceFeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerFile& p = gPlayerFile;
        // Keep saves an entry and resets it to its default. A test that writes an entry missing
        // from this list would pass its value on to later tests, so a newly used setting needs a
        // line here.
        Keep(p.ffbDeviceType);
        Keep(p.ffbEffectsLevel);
        Keep(p.ffbGain);
        Keep(p.ffbThrottleFXOnSteerAxis);
        Keep(p.ffbBrakeFXOnSteerAxis);
        Keep(p.ffbSteerVibeFreqMult);
        Keep(p.ffbSteerVibeZeroMagnitude);
        Keep(p.ffbSteerVibeSlope);
        Keep(p.ffbSteerVibeWaveType);
        Keep(p.ffbSteerForceAverageWeight);
        Keep(p.ffbSteerForceExponent);
        Keep(p.ffbSteerForceInputMax);
        Keep(p.ffbSteerForceOutputMax);
        Keep(p.ffbSteerForceGripWeight);
        Keep(p.ffbSteerUpdateThresh);
        Keep(p.ffbSteerFrictionCoefficient);
        Keep(p.ffbSteerFrictionSaturation);
        Keep(p.ffbSteerDamperCoefficient);
        Keep(p.ffbSteerDamperSaturation);
        Keep(p.ffbThrottleVibeFreqMult);
        Keep(p.ffbThrottleVibeZeroMagnitude);
        Keep(p.ffbThrottleVibeSlope);
        Keep(p.ffbThrottleVibeWaveType);
        Keep(p.ffbThrottleVibeUpdateThresh);
        Keep(p.ffbBrakeVibeFreqMult);
        Keep(p.ffbBrakeVibeZeroMagnitude);
        Keep(p.ffbBrakeVibeSlope);
        Keep(p.ffbBrakeVibeWaveType);
        Keep(p.ffbBrakeVibeUpdateThresh);
        Keep(p.ffbRumbleStripMagnitude);
        Keep(p.ffbRumbleStripFreqMult);
        Keep(p.ffbRumbleStripWaveType);
        Keep(p.ffbRumbleStripPullFactor);
        Keep(p.ffbRumbleStripUpdateThresh);
        Keep(p.ffbJoltMagnitude);
        Keep(p.mimicSteering);
        Keep(p.autopit);
        // CreateEffects itself clears the spring settings of axes without a motor, so these
        // entries have to be saved even for tests that do not touch them.
        for (int j = 0; j < PlayerFile::kControllers; ++j) {
            for (int a = 0; a < PlayerFile::kAxes; ++a) {
                Keep(p.ffbSpringSaturationPos[j][a]);
                Keep(p.ffbSpringCoefficientPos[j][a]);
                Keep(p.ffbSpringSaturationNeg[j][a]);
                Keep(p.ffbSpringCoefficientNeg[j][a]);
            }
        }
        // Update reads this global. A 1 left by another test would silence the slots and make
        // unrelated checks fail.
        savedPaused_ = gGame.paused;
        gGame.paused = 0;
        ff().SetBackend(&backend_);
        ResetState();
        // Index 0 is controller 1. The backend's controller settings are read while effects are
        // created, so tests change them before calling Create.
        backend_.controllers[0].present = true;
        backend_.controllers[0].actuators = kActuatorX;
    }

    void TearDown() override {
        // The backend is a member of the fixture while ForceFeedback is global, so the pointer has
        // to be taken back before the fixture is destroyed. Detaching must also release effects
        // and devices, which the two checks below confirm.
        ff().SetBackend(nullptr);
        EXPECT_EQ(backend_.LiveEffects(), 0) << "every effect is released";
        EXPECT_EQ(backend_.LiveDevices(), 0) << "every device is closed";
        // The controls are global too. Their values are zeroed as well as their bindings because
        // the mimic test writes the values directly.
        for (int id : {kControlAccelerate, kControlBrake, kControlSteerLeft, kControlSteerRight}) {
            gHWInput.controls[id].BindKey(kUnboundKey, KeyMode::Once);
            gHWInput.controls[id].value = 0.0f;
            gHWInput.controls[id].active = 0;
        }
        ResetInputElements();
        ResetState();
        // Restores in reverse order, so if an entry were kept twice, its oldest value would be
        // written last and win.
        for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) {
            (*it)();
        }
        gGame.paused = savedPaused_;
    }

    // The lambda holds the entry by reference and the old value by copy. The reference stays good
    // because the entries live in the global player file, not in the fixture. The template covers
    // entries with integer and with float values.
    template <typename Entry> void Keep(Entry& entry) {
        auto value = entry.value;
        restore_.push_back([&entry, value] { entry.value = value; });
        entry.Reset();
    }

    static ForceFeedback& ff() { return gHWInput.forceFeedback; }

    // Clears what one Update hands on to the next. The torque sums need it in particular, because
    // Update does not clear them. Running this both before and after a test keeps the global
    // object from carrying values either way.
    static void ResetState() {
        ForceFeedback& f = ff();
        f.smoothedSteeringForce = 0.0f;
        for (int i = 0; i < 3; ++i) {
            f.forceSum[i] = 0.0;
            f.torqueSum[i] = 0.0;
        }
        f.surfaceSum = 0;
        f.lastSurfaceSum = 0;
        f.paused = 0;
    }

    static void BindAxis(ControlId id, int element) {
        // Bind returns 0 on success. A failed ASSERT in this helper leaves the helper alone; the
        // calling test continues with the failure recorded.
        ASSERT_EQ(gHWInput.controls[id].Bind({ControlBinding::kElement, element}, KeyMode::Held), 0);
    }
    static void BindKey(ControlId id, int key) {
        gHWInput.controls[id].Bind({ControlBinding::kKey, key}, KeyMode::Held);
    }

    // Steering on controller 1's X+; throttle and brake on keys, so both follow the steering axis.
    void SteeringWheel() {
        // An axis binding for the pedals would make them look for a motor of their own; keys have
        // no axis, so the pedal effects end up on X with the steering.
        BindAxis(kControlSteerLeft, kJoy1XPlus);
        BindKey(kControlAccelerate, kKeyA);
        BindKey(kControlBrake, kKeyZ);
    }

    // CreateEffects, then which recorded effect number each slot holds (the effects are created in slot
    // order).
    void Create() {
        // The log keeps growing across calls, so remember where this run starts and look at
        // nothing older.
        const size_t first = backend_.calls.size();
        ff().CreateEffects();
        effectOf_.clear();
        std::vector<int32_t> numbers;
        for (size_t i = first; i < backend_.calls.size(); ++i) {
            const di::HapticCall& call = backend_.calls[i];
            // An entry with effect number 0 created nothing, and its slot stays null. Both loops
            // skip such cases, which keeps numbers and slots in step. If friction fails at level
            // 2, four numbers are left for slots 0, 2, 7 and 8.
            if (call.call == Call::CreateEffect && call.effect != 0) {
                numbers.push_back(call.effect);
            }
        }
        size_t next = 0;
        for (int slot = 0; slot < ForceFeedback::kSlotCount; ++slot) {
            if (ff().slots[slot].effect != nullptr) {
                ASSERT_LT(next, numbers.size());
                effectOf_[slot] = numbers[next++];
            }
        }
        // A number left over would mean an effect was created but is not held by a slot.
        EXPECT_EQ(next, numbers.size());
    }

    std::vector<di::HapticCall> CallsOfSlot(int slot, Call kind) const {
        std::vector<di::HapticCall> out;
        auto it = effectOf_.find(slot);
        // A slot without an effect gives an empty list, the same answer as an effect that received
        // no call of this kind.
        if (it == effectOf_.end()) {
            return out;
        }
        for (const di::HapticCall& call : backend_.CallsOfEffect(it->second)) {
            if (call.call == kind) {
                out.push_back(call);
            }
        }
        return out;
    }

    // The description the slot's effect was created with.
    di::DIEFFECT CreatedDescription(int slot) const {
        // Looks in the log rather than in the slot, whose description changes with later updates.
        // The function returns a value, so it cannot use ASSERT; a missing effect adds a failure
        // and yields a default description.
        auto it = effectOf_.find(slot);
        for (const di::HapticCall& call : backend_.CallsOf(Call::CreateEffect)) {
            if (it != effectOf_.end() && call.effect == it->second) {
                return call.description;
            }
        }
        ADD_FAILURE() << "slot " << slot << " has no effect";
        return di::DIEFFECT();
    }

    // The periodic parameters sent to a slot by one frame; empty when nothing was sent.
    std::vector<Periodic> Frame(int slot, const ForceFeedbackCar& car) {
        // Counts the slot's calls before the update and returns those added by it. A vector keeps
        // "nothing sent" apart from "zeros sent" and would show a double send. Update is not
        // limited to the slot asked about, so the state of the others moves on as well.
        const size_t before = CallsOfSlot(slot, Call::SetParameters).size();
        ff().Update(car);
        std::vector<Periodic> sent;
        const std::vector<di::HapticCall> calls = CallsOfSlot(slot, Call::SetParameters);
        for (size_t i = before; i < calls.size(); ++i) {
            sent.push_back(PeriodicOf(calls[i].description));
        }
        return sent;
    }

    // Active is not the same as having an effect: a slot whose start failed keeps its effect but
    // is not listed here. The jolt is listed once downloaded, although it has not been started.
    std::vector<int> ActiveSlots() const {
        std::vector<int> active;
        for (int slot = 0; slot < ForceFeedback::kSlotCount; ++slot) {
            if (ff().slots[slot].active != 0) {
                active.push_back(slot);
            }
        }
        return active;
    }

    di::RecordingHapticBackend backend_;
    // Slot to recorded effect number, rebuilt by each Create; a slot without an effect has no
    // entry.
    std::map<int, int32_t> effectOf_;
    std::vector<std::function<void()>> restore_;
    uint8_t savedPaused_ = 0;
};

// --- Finding the steering, throttle and brake axes -------------------------------------------------------

struct Role {
    // Controller -1 means none was found. Direction is 1 or -1 for the bound half of the axis and
    // 0 when there is no axis. Offset is the place of the axis in the controller's state, four
    // bytes per axis: 0 for X, 4 for Y.
    int32_t controller;
    int32_t direction;
    int32_t offset;
};

struct AxisCase {
    const char* name;
    // Element ids (> 0) or keys (negated scan codes) for steering, throttle, brake.
    int steering;
    int throttle;
    int brake;
    uint32_t actuators0;
    bool forceFeedback0;
    bool present1;
    uint32_t actuators1;
    int32_t deviceType;
    int32_t throttleOnSteer;
    int32_t brakeOnSteer;
    Role expected[3];
    // CreateEffects writes the on-steer-axis entries back. For a wheel, a 0 becomes 1 when the
    // pedal ends up on the steering axis; in the rumble pad rows they keep the value that was set.
    int32_t expectedThrottleOnSteer;
    int32_t expectedBrakeOnSteer;
};

// Steering takes the axis it is bound to if that axis has a motor. A pedal keeps its own motorised
// axis unless asked onto the steering axis, and otherwise follows steering. If steering finds no
// axis, the keys have nothing to follow. Device type 3 goes another way: steering effects go to Y
// and the pedals to X, or to Y as well when X has no motor, whatever axis the pedals are bound to.
TEST_F(ForceFeedbackTest, FindsTheAxesThatCarryTheEffects) {
    const Role none{-1, 0, 0};
    const std::vector<AxisCase> cases = {
        {"wheel on X+, pedals without motors follow the steering",
         kJoy1XPlus,
         kJoy1YMinus,
         kJoy1RZPlus,
         kActuatorX,
         true,
         false,
         0,
         0,
         0,
         0,
         {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}},
         1,
         1},
        {"steering on X- reverses the direction; keys follow it",
         kJoy1XMinus,
         -kKeyA,
         -kKeyZ,
         kActuatorX,
         true,
         false,
         0,
         0,
         0,
         0,
         {{0, -1, 0}, {0, -1, 0}, {0, -1, 0}},
         1,
         1},
        {"pedals on their own actuator axis keep it",
         kJoy1XPlus,
         kJoy1YPlus,
         kJoy1YMinus,
         kActuatorX | kActuatorY,
         true,
         false,
         0,
         0,
         0,
         0,
         {{0, 1, 0}, {0, 1, 4}, {0, -1, 4}},
         0,
         0},
        {"throttle effects asked onto the steering axis",
         kJoy1XPlus,
         kJoy1YPlus,
         kJoy1YMinus,
         kActuatorX | kActuatorY,
         true,
         false,
         0,
         0,
         1,
         0,
         {{0, 1, 0}, {0, 1, 0}, {0, -1, 4}},
         1,
         0},
        {"steering on the second controller",
         kJoy2XPlus,
         -kKeyA,
         -kKeyZ,
         kActuatorX,
         true,
         true,
         kActuatorX,
         0,
         0,
         0,
         {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}},
         1,
         1},
        {"second controller absent",
         kJoy2XPlus,
         -kKeyA,
         -kKeyZ,
         kActuatorX,
         true,
         false,
         0,
         0,
         0,
         0,
         {none, none, none},
         0,
         0},
        {"steering axis without a motor: controller remembered, no axis",
         kJoy1XPlus,
         -kKeyA,
         -kKeyZ,
         kActuatorY,
         true,
         false,
         0,
         0,
         0,
         0,
         {{0, 0, 0}, none, none},
         0,
         0},
        {"sliders never carry effects",
         kJoy1S0Plus,
         -kKeyA,
         -kKeyZ,
         0xFF,
         true,
         false,
         0,
         0,
         0,
         0,
         {none, none, none},
         0,
         0},
        {"controller without force feedback",
         kJoy1XPlus,
         -kKeyA,
         -kKeyZ,
         kActuatorX,
         false,
         false,
         0,
         0,
         0,
         0,
         {none, none, none},
         0,
         0},
        {"rumble pad: everything on Y, pedals on X",
         kJoy1XPlus,
         kJoy1ZPlus,
         kJoy1ZMinus,
         kActuatorX | kActuatorY | kActuatorZ,
         true,
         false,
         0,
         3,
         0,
         0,
         {{0, 1, 4}, {0, 1, 0}, {0, 1, 0}},
         0,
         0},
        {"rumble pad with the pedals asked onto the steering motor",
         kJoy1XPlus,
         kJoy1ZPlus,
         kJoy1ZMinus,
         kActuatorX | kActuatorY | kActuatorZ,
         true,
         false,
         0,
         3,
         1,
         1,
         {{0, 1, 4}, {0, 1, 4}, {0, 1, 4}},
         1,
         1},
        {"rumble pad whose stick axis has no motor",
         kJoy1XPlus,
         -kKeyA,
         -kKeyZ,
         kActuatorY,
         true,
         false,
         0,
         3,
         0,
         0,
         {{0, 1, 4}, {0, 1, 4}, {0, 1, 4}},
         0,
         0},
    };
    // Same order as the expected array and as the role index: steering, throttle, brake.
    const ControlId roles[3] = {kControlSteerLeft, kControlAccelerate, kControlBrake};
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.name);
        backend_.controllers[0].actuators = c.actuators0;
        backend_.controllers[0].forceFeedback = c.forceFeedback0;
        backend_.controllers[1].present = c.present1;
        backend_.controllers[1].actuators = c.actuators1;
        gPlayerFile.ffbDeviceType.value = c.deviceType;
        // Both entries are written for each case, because the CreateEffects of the case before may
        // have changed them.
        gPlayerFile.ffbThrottleFXOnSteerAxis.value = c.throttleOnSteer;
        gPlayerFile.ffbBrakeFXOnSteerAxis.value = c.brakeOnSteer;
        const int bindings[3] = {c.steering, c.throttle, c.brake};
        for (int r = 0; r < 3; ++r) {
            // Positive numbers are element ids; negative ones are scan codes with the sign turned,
            // so -kKeyA binds key 30.
            if (bindings[r] > 0) {
                BindAxis(roles[r], bindings[r]);
            } else {
                BindKey(roles[r], -bindings[r]);
            }
        }
        ff().CreateEffects();
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(ff().axisControllers[r], c.expected[r].controller) << "role " << r;
            EXPECT_EQ(ff().axisDirections[r], c.expected[r].direction) << "role " << r;
            EXPECT_EQ(ff().axisOffsets[r], c.expected[r].offset) << "role " << r;
        }
        EXPECT_EQ(gPlayerFile.ffbThrottleFXOnSteerAxis.value, c.expectedThrottleOnSteer);
        EXPECT_EQ(gPlayerFile.ffbBrakeFXOnSteerAxis.value, c.expectedBrakeOnSteer);
        // Ends the case with its devices closed, before the next one changes which controllers are
        // present and what motors they have.
        ff().ReleaseDevices();
    }
}

// Nothing is bound here, so the lists must be filled from the controller alone. Motors on X and Z
// give types 0 and 2 in axis order, with the axis between them left out.
TEST_F(ForceFeedbackTest, ListsUpToEightActuatorsPerController) {
    struct Case {
        uint32_t actuators;
        int axes;
        std::vector<uint32_t> expected;
    };
    const std::vector<Case> cases = {
        {kActuatorX | kActuatorZ, 8, {ActuatorType(0), ActuatorType(2)}},
        {0xFF,
         8,
         {ActuatorType(0), ActuatorType(1), ActuatorType(2), ActuatorType(3), ActuatorType(4),
          ActuatorType(5), ActuatorType(6), ActuatorType(7)}},
        {0, 8, {}},
    };
    for (const Case& c : cases) {
        backend_.controllers[0].actuators = c.actuators;
        backend_.controllers[0].axes = c.axes;
        ff().CreateEffects();
        ASSERT_EQ(ff().actuatorCounts[0], static_cast<int32_t>(c.expected.size())) << c.actuators;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(ff().actuatorLists[0][i], c.expected[i]) << c.actuators << " actuator " << i;
        }
        ff().ReleaseDevices();
    }

    // The enumeration stops once eight are listed, however many more it would report.
    int32_t count = 0;
    uint32_t types[ForceFeedback::kMaxActuators] = {};
    // The list only points at count and types, so the callback's work can be read straight from
    // these locals.
    ForceFeedback::ActuatorList list{&count, types};
    di::HapticObjectInfo axis;
    axis.dwFlags = di::DIDOI_FFACTUATOR;
    int result = di::DIENUM_CONTINUE;
    for (uint32_t i = 0; i < 8; ++i) {
        axis.dwType = ActuatorType(i);
        // Only the result of the eighth call is kept and checked. That call fills the last place,
        // so it is the one that must answer stop.
        result = ForceFeedback::EnumActuatorCallback(&axis, &list);
    }
    EXPECT_EQ(count, 8);
    EXPECT_EQ(result, di::DIENUM_STOP);
    di::HapticObjectInfo plain;
    plain.dwType = di::DIDFT_ABSAXIS;
    // The count goes back to 0 so that a continue answer comes from the axis having no motor, with
    // room left in the list.
    count = 0;
    EXPECT_EQ(ForceFeedback::EnumActuatorCallback(&plain, &list), di::DIENUM_CONTINUE);
    EXPECT_EQ(count, 0) << "an axis without a motor is not listed";
}

// --- Creating the effects ---------------------------------------------------------------------------------

TEST_F(ForceFeedbackTest, EffectsLevelDecidesWhichSlotsAreCreated) {
    SteeringWheel();
    // A nonzero multiplier makes sure the brake slot can be created; the rumble strip test below
    // shows a slot staying empty at 0.
    gPlayerFile.ffbBrakeVibeFreqMult.value = 0.5f;
    struct Case {
        int32_t level;
        std::vector<int> active;
    };
    const std::vector<Case> cases = {
        {0, {}},
        {1, {0}},
        {2, {0, 1, 2, 7, 8}},
        {3, {0, 1, 2, 3, 6, 7, 8}},
        {4, {0, 1, 2, 3, 5, 6, 7, 8}},
        {5, {0, 1, 2, 3, 5, 6, 7, 8}},
    };
    // Level 1 has steering alone. Level 2 adds slots 1, 2, 7 and 8, level 3 adds 3 and 6, level 4
    // adds 5, and level 5 creates nothing further. Slot 4 stays out in this setup with one
    // controller.
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        gPlayerFile.ffbEffectsLevel.value = c.level;
        // Start calls are counted over the whole log, so the calls of the previous level must go
        // first.
        backend_.ClearCalls();
        Create();
        EXPECT_EQ(ActiveSlots(), c.active);
        EXPECT_EQ(ff().created, c.active.empty() ? 0 : 1);
        // Every created slot but the jolt is started for ever; the jolt waits for its first knock.
        const std::vector<di::HapticCall> starts = backend_.CallsOf(Call::Start);
        // At level 2, five slots are active and four are started; the missing one is the jolt.
        // Below level 2 there is no jolt to subtract.
        EXPECT_EQ(starts.size(), c.active.size() - (c.level >= 2 ? 1 : 0));
        for (const di::HapticCall& start : starts) {
            EXPECT_EQ(start.value, di::INFINITE);
            EXPECT_EQ(start.flags, 0u);
        }
        EXPECT_TRUE(CallsOfSlot(ForceFeedback::kSlotJolt, Call::Start).empty());
        EXPECT_EQ(ff().slots[9].effect, nullptr);
        ff().ReleaseDevices();
    }
}

TEST_F(ForceFeedbackTest, EachSlotGetsItsEffectDescription) {
    SteeringWheel();
    PlayerFile& p = gPlayerFile;
    p.ffbEffectsLevel.value = 5;
    p.ffbBrakeVibeFreqMult.value = 0.5f;
    // Four different wave types show that each slot reads its own entry: 1 gives Square, 2
    // Triangle, 3 SawtoothUp and 5 Sine.
    p.ffbSteerVibeWaveType.value = 1;
    p.ffbThrottleVibeWaveType.value = 2;
    p.ffbBrakeVibeWaveType.value = 3;
    p.ffbRumbleStripWaveType.value = 5;
    // Settings are fractions scaled by 10000, so 0.25 becomes 2500 and -0.75 becomes -7500 with
    // its sign kept. Friction and damper have one entry for both directions, so the positive and
    // negative sides must match.
    p.ffbSteerFrictionCoefficient.value = 0.25f;
    p.ffbSteerFrictionSaturation.value = 0.5f;
    p.ffbSteerDamperCoefficient.value = -0.75f;
    p.ffbSteerDamperSaturation.value = 1.0f;
    // Unlike friction, a spring has separate entries for each side. Four different values would
    // reveal a mix-up of sides or of coefficient and saturation.
    p.ffbSpringSaturationPos[0][0].value = 0.5f;
    p.ffbSpringCoefficientPos[0][0].value = 0.25f;
    p.ffbSpringSaturationNeg[0][0].value = 0.75f;
    p.ffbSpringCoefficientNeg[0][0].value = -0.5f;
    p.ffbSpringSaturationPos[0][3].value = 0.5f;
    p.ffbSpringCoefficientNeg[0][3].value = 0.5f;
    Create();

    struct Expected {
        int slot;
        Kind kind;
    };
    const std::vector<Expected> kinds = {
        {ForceFeedback::kSlotSteering, Kind::Square},    {ForceFeedback::kSlotFriction, Kind::Friction},
        {ForceFeedback::kSlotDamper, Kind::Damper},      {ForceFeedback::kSlotSprings1, Kind::Spring},
        {ForceFeedback::kSlotEngine, Kind::Triangle},    {ForceFeedback::kSlotBrake, Kind::SawtoothUp},
        {ForceFeedback::kSlotJolt, Kind::ConstantForce}, {ForceFeedback::kSlotRumble, Kind::Sine},
    };
    for (const Expected& e : kinds) {
        EXPECT_EQ(ff().slots[e.slot].kind, e.kind) << "slot " << e.slot;
        const di::DIEFFECT d = CreatedDescription(e.slot);
        EXPECT_EQ(d.dwGain, 10000u) << "slot " << e.slot;
        EXPECT_EQ(d.dwSamplePeriod, 0u);
        EXPECT_EQ(d.dwTriggerButton, di::DIEB_NOTRIGGER);
        EXPECT_EQ(d.dwStartDelay, 0u);
        // Apart from the jolt these effects run from creation on, so zero parameters keep the
        // periodic ones silent until an Update sends real values.
        EXPECT_EQ(PeriodicOf(d), (Periodic{0, 0, 0})) << "parameters start at 0";
    }
    // The slots that sit on a role's axis. The springs in slot 3 and the jolt in slot 7 are
    // described differently and checked further down.
    for (int slot : {0, 1, 2, 5, 6, 8}) {
        const di::DIEFFECT d = CreatedDescription(slot);
        EXPECT_EQ(d.dwFlags, di::DIEFF_OBJECTOFFSETS | di::DIEFF_CARTESIAN) << "slot " << slot;
        EXPECT_EQ(d.dwDuration, di::INFINITE) << "slot " << slot;
        EXPECT_FALSE(d.hasEnvelope) << "slot " << slot;
        ASSERT_EQ(d.cAxes, 1) << "slot " << slot;
        EXPECT_EQ(d.rgdwAxes[0], 0u) << "slot " << slot;
        EXPECT_EQ(d.rglDirection[0], 1) << "slot " << slot;
    }

    const di::DICONDITION friction = CreatedDescription(ForceFeedback::kSlotFriction).conditions[0];
    EXPECT_EQ(friction.lOffset, 0);
    EXPECT_EQ(friction.lPositiveCoefficient, 2500);
    EXPECT_EQ(friction.lNegativeCoefficient, 2500);
    EXPECT_EQ(friction.dwPositiveSaturation, 5000u);
    EXPECT_EQ(friction.dwNegativeSaturation, 5000u);
    EXPECT_EQ(friction.lDeadBand, 0);
    const di::DICONDITION damper = CreatedDescription(ForceFeedback::kSlotDamper).conditions[0];
    EXPECT_EQ(damper.lPositiveCoefficient, -7500);
    EXPECT_EQ(damper.lNegativeCoefficient, -7500);
    EXPECT_EQ(damper.dwPositiveSaturation, 10000u);
    EXPECT_EQ(damper.dwNegativeSaturation, 10000u);

    const di::DIEFFECT springs = CreatedDescription(ForceFeedback::kSlotSprings1);
    // Springs name their axes by object id, so rgdwAxes holds the enumerated type of the motor
    // rather than an offset as in the other slots.
    EXPECT_EQ(springs.dwFlags, di::DIEFF_OBJECTIDS | di::DIEFF_CARTESIAN);
    ASSERT_EQ(springs.cAxes, 1);
    EXPECT_EQ(springs.rgdwAxes[0], ActuatorType(0));
    EXPECT_EQ(springs.rglDirection[0], 1);
    EXPECT_EQ(springs.conditions[0].lPositiveCoefficient, 2500);
    EXPECT_EQ(springs.conditions[0].lNegativeCoefficient, -5000);
    EXPECT_EQ(springs.conditions[0].dwPositiveSaturation, 5000u);
    EXPECT_EQ(springs.conditions[0].dwNegativeSaturation, 7500u);
    // Axes beyond the one with a motor lose their spring settings; the first keeps them.
    EXPECT_EQ(p.ffbSpringSaturationPos[0][3].value, 0.0f);
    EXPECT_EQ(p.ffbSpringCoefficientNeg[0][3].value, 0.0f);
    EXPECT_EQ(p.ffbSpringSaturationPos[0][0].value, 0.5f);

    const di::DIEFFECT jolt = CreatedDescription(ForceFeedback::kSlotJolt);
    // The jolt lasts 150000 microseconds and fades over the last 100000, so it holds its level for
    // 50000 and then falls to 0.
    EXPECT_EQ(jolt.dwDuration, 150000u);
    ASSERT_TRUE(jolt.hasEnvelope);
    EXPECT_EQ(jolt.envelope.dwAttackLevel, 10000u);
    EXPECT_EQ(jolt.envelope.dwAttackTime, 0u);
    EXPECT_EQ(jolt.envelope.dwFadeLevel, 0u);
    EXPECT_EQ(jolt.envelope.dwFadeTime, 100000u);
    ASSERT_EQ(jolt.cAxes, 1) << "the brake follows the steering axis, so the jolt has one axis";
    EXPECT_EQ(jolt.rgdwAxes[0], 0u);
    EXPECT_EQ(jolt.rglDirection[0], 1);
}

TEST_F(ForceFeedbackTest, SpringsOfTheSecondControllerCoverItsActuators) {
    SteeringWheel();
    backend_.controllers[1].present = true;
    backend_.controllers[1].actuators = kActuatorX | kActuatorY;
    gPlayerFile.ffbEffectsLevel.value = 3;
    // Index [1][1] is the second controller's Y axis, so the value has to arrive in the second
    // condition: 0.5 x 10000 = 5000.
    gPlayerFile.ffbSpringCoefficientPos[1][1].value = 0.5f;
    Create();
    const di::DIEFFECT springs = CreatedDescription(ForceFeedback::kSlotSprings2);
    EXPECT_EQ(ff().slots[ForceFeedback::kSlotSprings2].controller, 1);
    ASSERT_EQ(springs.cAxes, 2);
    EXPECT_EQ(springs.rgdwAxes[0], ActuatorType(0));
    EXPECT_EQ(springs.rgdwAxes[1], ActuatorType(1));
    // The direction names the first axis alone, while each axis still has a condition of its own.
    EXPECT_EQ(springs.rglDirection[0], 1);
    EXPECT_EQ(springs.rglDirection[1], 0);
    EXPECT_EQ(springs.conditions[1].lPositiveCoefficient, 5000);
}

TEST_F(ForceFeedbackTest, JoltAxesFollowTheControllerKind) {
    struct Case {
        const char* name;
        int32_t deviceType;
        int brake;
        uint32_t actuators;
        uint32_t expectedDuration;
        std::vector<uint32_t> expectedAxes;
    };
    // A second axis, offset 4, joins when the brake has its own motor. The rumble pad uses both
    // motors even with the brake on a key, and its jolt lasts twice as long.
    const std::vector<Case> cases = {
        {"wheel with the brake on the steering axis", 1, -kKeyZ, kActuatorX, 150000, {0}},
        {"wheel with the brake on its own axis", 1, kJoy1YMinus, kActuatorX | kActuatorY, 150000, {0, 4}},
        {"rumble pad", 3, -kKeyZ, kActuatorX | kActuatorY, 300000, {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gPlayerFile.ffbDeviceType.value = c.deviceType;
        // The first case turns these entries to 1 because its pedals follow the steering. Left
        // like that, they would force the brake of the second case onto the steering axis and its
        // jolt would lose an axis.
        gPlayerFile.ffbBrakeFXOnSteerAxis.value = 0;
        gPlayerFile.ffbThrottleFXOnSteerAxis.value = 0;
        gPlayerFile.ffbEffectsLevel.value = 2;
        backend_.controllers[0].actuators = c.actuators;
        BindAxis(kControlSteerLeft, kJoy1XPlus);
        BindKey(kControlAccelerate, kKeyA);
        if (c.brake > 0) {
            BindAxis(kControlBrake, c.brake);
        } else {
            BindKey(kControlBrake, -c.brake);
        }
        Create();
        const di::DIEFFECT jolt = CreatedDescription(ForceFeedback::kSlotJolt);
        EXPECT_EQ(jolt.dwDuration, c.expectedDuration);
        ASSERT_EQ(jolt.cAxes, static_cast<int32_t>(c.expectedAxes.size()));
        for (size_t i = 0; i < c.expectedAxes.size(); ++i) {
            EXPECT_EQ(jolt.rgdwAxes[i], c.expectedAxes[i]);
            EXPECT_EQ(jolt.rglDirection[i], 1);
        }
        ff().ReleaseDevices();
    }
}

TEST_F(ForceFeedbackTest, SteeringOnTheMinusHalfReversesEveryEffectOnIt) {
    BindAxis(kControlSteerLeft, kJoy1XMinus);
    BindKey(kControlAccelerate, kKeyA);
    BindKey(kControlBrake, kKeyZ);
    gPlayerFile.ffbEffectsLevel.value = 5;
    gPlayerFile.ffbBrakeVibeFreqMult.value = 0.5f;
    Create();
    // Friction and damper are in this list too, so the sign belongs to the axis and not to one
    // kind of effect. Springs and jolt do not take their direction from the bound half.
    for (int slot : {0, 1, 2, 5, 6, 8}) {
        const di::DIEFFECT d = CreatedDescription(slot);
        ASSERT_EQ(d.cAxes, 1);
        EXPECT_EQ(d.rglDirection[0], -1) << "slot " << slot;
    }
}

TEST_F(ForceFeedbackTest, PreparesEachControllerOnceThenDownloadsAndStarts) {
    SteeringWheel();
    gPlayerFile.ffbEffectsLevel.value = 2;
    gPlayerFile.ffbGain.value = 0.75f;
    Create();
    std::vector<Call> sequence;
    for (const di::HapticCall& call : backend_.calls) {
        // Opening and querying are left out, so the expected list fixes just the order of setup,
        // download and start.
        if (call.call != Call::Open && call.call != Call::GetObjectInfo && call.call != Call::EnumObjects) {
            sequence.push_back(call.call);
        }
    }
    // Gain and auto-centring are set between Unacquire and Acquire, since DirectInput refuses to
    // change such properties on an acquired device. Download and start come after Acquire. The
    // later effects share the controller and skip this preparation.
    const std::vector<Call> expected = {// Steering: the controller is prepared with its first effect.
                                        Call::CreateEffect, Call::Unacquire, Call::SetGain,
                                        Call::SetAutocenter, Call::Acquire, Call::Download, Call::Start,
                                        // Friction, damper.
                                        Call::CreateEffect, Call::Download, Call::Start, Call::CreateEffect,
                                        Call::Download, Call::Start,
                                        // Jolt: downloaded, not started.
                                        Call::CreateEffect, Call::Download,
                                        // Rumble strip.
                                        Call::CreateEffect, Call::Download, Call::Start};
    EXPECT_EQ(sequence, expected);
    const std::vector<di::HapticCall> gains = backend_.CallsOf(Call::SetGain);
    ASSERT_EQ(gains.size(), 1u);
    // The gain is a fraction like the other settings: 0.75 x 10000 = 7500.
    EXPECT_EQ(gains[0].value, 7500u);
    const std::vector<di::HapticCall> autocentre = backend_.CallsOf(Call::SetAutocenter);
    ASSERT_EQ(autocentre.size(), 1u);
    EXPECT_EQ(autocentre[0].value, 0u) << "auto-centring switched off";
}

TEST_F(ForceFeedbackTest, FailuresLeaveTheirSlotsEmptyOrIdle) {
    SteeringWheel();
    gPlayerFile.ffbEffectsLevel.value = 2;

    // Auto-centring that cannot be switched off: nothing is downloaded or started, it is tried again with
    // each effect, and the effects stay until they are released.
    backend_.controllers[0].autocenterResult = di::DIERR_UNSUPPORTED;
    Create();
    EXPECT_EQ(ff().created, 0);
    EXPECT_TRUE(ActiveSlots().empty());
    EXPECT_TRUE(backend_.CallsOf(Call::Download).empty());
    EXPECT_TRUE(backend_.CallsOf(Call::Start).empty());
    EXPECT_TRUE(backend_.CallsOf(Call::Acquire).empty());
    // Level 2 makes five effects: steering, friction, damper, jolt and rumble strip. A failed
    // preparation is not remembered as done, so each of them tries again.
    EXPECT_EQ(backend_.CallsOf(Call::SetAutocenter).size(), 5u);
    EXPECT_EQ(backend_.LiveEffects(), 5);
    // The input manager's Post disposes of them although none was created.
    gHWInput.Post();
    EXPECT_EQ(backend_.LiveEffects(), 0);
    EXPECT_EQ(backend_.LiveDevices(), 0);
    EXPECT_EQ(backend_.CallsOf(Call::Release).size(), 5u);

    // A failing create leaves that slot empty; a failing start leaves it idle and never updated.
    backend_.controllers[0].autocenterResult = di::DI_OK;
    // Failures are chosen by effect kind through a bit mask, so they hit whichever slots use that
    // kind at the time.
    backend_.controllers[0].failCreate = di::RecordingHapticBackend::KindBit(Kind::Friction);
    backend_.controllers[0].failStart = di::RecordingHapticBackend::KindBit(Kind::Sine);
    // The steering effect is a sine here, and the failing start is tied to that kind. Another wave
    // type keeps the rumble strip out of the failure, so slot 8 stays active.
    gPlayerFile.ffbRumbleStripWaveType.value = 2;
    Create();
    EXPECT_EQ(ff().slots[ForceFeedback::kSlotFriction].effect, nullptr);
    EXPECT_NE(ff().slots[ForceFeedback::kSlotSteering].effect, nullptr);
    // Slot 1 is missing because its creation failed, slot 0 because its start did. One working
    // slot is enough for created to be 1.
    EXPECT_EQ(ActiveSlots(), (std::vector<int>{2, 7, 8}));
    EXPECT_EQ(ff().created, 1);
    ff().Update(PlayerCar());
    EXPECT_TRUE(CallsOfSlot(ForceFeedback::kSlotSteering, Call::SetParameters).empty());

    // No gain: nothing at all.
    gPlayerFile.ffbGain.value = 0.0f;
    // The log still holds the creations from the steps above, which would hide whether this run
    // made one.
    backend_.ClearCalls();
    Create();
    EXPECT_TRUE(backend_.CallsOf(Call::CreateEffect).empty());
    EXPECT_EQ(ff().created, 0);
}

TEST_F(ForceFeedbackTest, CreatingAgainReleasesTheEarlierEffectsFirst) {
    SteeringWheel();
    gPlayerFile.ffbEffectsLevel.value = 2;
    Create();
    ASSERT_EQ(backend_.LiveEffects(), 5);
    // A copy, because the next Create clears effectOf_ and fills it with new effect numbers.
    const std::map<int, int32_t> first = effectOf_;
    const size_t mark = backend_.calls.size();

    Create();
    EXPECT_EQ(backend_.LiveEffects(), 5) << "the restart's effects only";
    EXPECT_EQ(backend_.LiveDevices(), 1);
    // Every effect of the first run is unloaded and released before the restart creates its first one.
    size_t firstCreate = backend_.calls.size();
    // Finds the restart's first creation, which closes the window searched below. Releases found
    // after it would come too late to count.
    for (size_t i = mark; i < backend_.calls.size(); ++i) {
        if (backend_.calls[i].call == Call::CreateEffect) {
            firstCreate = i;
            break;
        }
    }
    for (const auto& [slot, number] : first) {
        bool unloaded = false;
        bool released = false;
        for (size_t i = mark; i < firstCreate; ++i) {
            const di::HapticCall& call = backend_.calls[i];
            // Matches by effect number, not by slot, since the slots already hold the new effects
            // by now.
            unloaded = unloaded || (call.effect == number && call.call == Call::Unload);
            released = released || (call.effect == number && call.call == Call::Release);
        }
        EXPECT_TRUE(unloaded) << "slot " << slot;
        EXPECT_TRUE(released) << "slot " << slot;
    }
    EXPECT_EQ(ActiveSlots(), (std::vector<int>{0, 1, 2, 7, 8}));
}

TEST_F(ForceFeedbackTest, ZeroRumbleFrequencyCreatesNoRumbleStrip) {
    SteeringWheel();
    gPlayerFile.ffbEffectsLevel.value = 2;
    gPlayerFile.ffbRumbleStripFreqMult.value = 0.0f;
    Create();
    EXPECT_EQ(ff().slots[ForceFeedback::kSlotRumble].effect, nullptr);
    // The stored constant stays 0 for a multiplier of 0, which spares both the creation and the
    // later updates a division by zero.
    EXPECT_EQ(ff().periodConstants[ForceFeedback::kPeriodRumble], 0.0f);
    EXPECT_EQ(ActiveSlots(), (std::vector<int>{0, 1, 2, 7}));
    // On a rumble strip nothing divides by the zero multiplier and nothing is sent for it.
    const ForceFeedbackCar car = WithFrontSpeed(
        WithSurfaces(PlayerCar(), kSurfaceRumble, kSurfaceRumble, kSurfaceRumble, kSurfaceRumble), 100.0f);
    ff().Update(car);
    ff().Update(car);
    EXPECT_TRUE(backend_.CallsOf(Call::Stop).empty());
}

TEST_F(ForceFeedbackTest, PeriodConstantsComeFromTheFrequencyMultipliers) {
    SteeringWheel();
    gPlayerFile.ffbEffectsLevel.value = 5;
    gPlayerFile.ffbSteerVibeFreqMult.value = 0.5f;
    gPlayerFile.ffbThrottleVibeFreqMult.value = 0.25f;
    gPlayerFile.ffbBrakeVibeFreqMult.value = 2.0f;
    gPlayerFile.ffbRumbleStripFreqMult.value = 0.5f;
    Create();
    // A constant is 2 pi x 1000000 / multiplier: 6283185 / 0.5 = 12566371. Dividing it by a
    // rotation rate gives the period, so 100 gives 125663 microseconds. A multiplier of 0.5
    // therefore means one vibration in two turns of the wheel.
    EXPECT_FLOAT_EQ(ff().periodConstants[ForceFeedback::kPeriodSteering], 12566371.0f);
    EXPECT_FLOAT_EQ(ff().periodConstants[ForceFeedback::kPeriodThrottle], 25132742.0f);
    EXPECT_FLOAT_EQ(ff().periodConstants[ForceFeedback::kPeriodBrake], 3141592.75f);
    EXPECT_FLOAT_EQ(ff().periodConstants[ForceFeedback::kPeriodRumble], 12566371.0f);
}

// --- The steering slot
// --------------------------------------------------------------------------------------

class SteeringTest : public ForceFeedbackTest {
protected:
    void SetUp() override {
        // The base SetUp resets the entries, so it has to run before the level is set. A test that
        // changes something taken at creation, such as a frequency multiplier, must call Create
        // again.
        ForceFeedbackTest::SetUp();
        SteeringWheel();
        gPlayerFile.ffbEffectsLevel.value = 5;
        Create();
    }
};

TEST_F(SteeringTest, ForceFollowsTheSteeringRack) {
    // Defaults: input max 11500, exponent 1, output max 1, grip weight 0.8, average weight 0.5. Both front
    // wheels on dry road give the grip factor 1.0 (G 0.8), no surface 0.2 (G 0.16).
    struct Case {
        // How the numbers in the table combine: G = grip weight x surface factor; a = (1 - G) + G
        // x tyre grip; b = rack / input max x a; y = -(b to the exponent). The new smoothed force
        // is half the old one plus half of y x a x output max. The result is clamped to -1 to 1
        // and scaled by 10000.
        const char* name;
        double rack;
        double grip0;
        double grip1;
        bool present0;
        int surface;
        float gripWeight;
        float exponent;
        float inputMax;
        float outputMax;
        int32_t expectedOffset;
    };
    const std::vector<Case> cases = {
        // a = 1; b = 4000 / 11500 = 0.3478; y = -0.3478; smoothed = 0.5 y = -0.17391.
        {"linear", 4000.0, 1.0, 1.0, true, kSurfaceDry, 0.8f, 1.0f, 11500.0f, 1.0f, -1739},
        // b = -0.3478, y = b^2 = 0.12098 (not negated), smoothed 0.06049.
        {"square", -4000.0, 1.0, 1.0, true, kSurfaceDry, 0.8f, 2.0f, 11500.0f, 1.0f, 604},
        // y = -sqrt(0.3478) = -0.58977, smoothed -0.29488.
        {"square root", 4000.0, 1.0, 1.0, true, kSurfaceDry, 0.8f, 0.5f, 11500.0f, 1.0f, -2948},
        // y = -0.3478^1.5 = -0.20514, smoothed -0.10257.
        {"power", 4000.0, 1.0, 1.0, true, kSurfaceDry, 0.8f, 1.5f, 11500.0f, 1.0f, -1025},
        // G = 0.5 x 0.2 = 0.1; g = 0.5; a = 0.9 + 0.05 = 0.95; b = 3000 / 11500 x 0.95 = 0.24783;
        // smoothed = 0.5 x -0.24783 x 0.95 = -0.11772.
        {"grip off the road", 3000.0, 0.5, 0.5, true, -1, 0.5f, 1.0f, 11500.0f, 1.0f, -1177},
        // Only the present right wheel's grip counts: g = 0.5; a = 0.2 + 0.4 = 0.6; b = 0.15652;
        // smoothed = 0.5 x -0.15652 x 0.6 = -0.046957.
        {"missing left wheel", 3000.0, 0.3, 1.0, false, kSurfaceDry, 0.8f, 1.0f, 11500.0f, 1.0f, -469},
        {"negative input max", 4000.0, 1.0, 1.0, true, kSurfaceDry, 0.8f, 1.0f, -11500.0f, 1.0f, 1739},
        // smoothed = 0.5 x -0.9 x 4 = -1.8, clamped to -1.
        {"clamped", 10350.0, 1.0, 1.0, true, kSurfaceDry, 0.8f, 1.0f, 11500.0f, 4.0f, -10000},
    };
    // At threshold 0 each frame sends, so a case gets exactly one result even if its values equal
    // those of the case before.
    gPlayerFile.ffbSteerUpdateThresh.value = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the previous case would contribute half its force; starting at 0, each case
        // sees half of its own.
        ff().smoothedSteeringForce = 0.0f;
        gPlayerFile.ffbSteerForceGripWeight.value = c.gripWeight;
        gPlayerFile.ffbSteerForceExponent.value = c.exponent;
        gPlayerFile.ffbSteerForceInputMax.value = c.inputMax;
        gPlayerFile.ffbSteerForceOutputMax.value = c.outputMax;
        ForceFeedbackCar car = WithSurfaces(PlayerCar(), c.surface, c.surface, -1, -1);
        car.frontWheelPresent[0] = c.present0 ? 1 : 0;
        car.steeringRackForce = c.rack;
        car.frontTireGrip[0] = c.grip0;
        car.frontTireGrip[1] = c.grip1;
        const std::vector<Periodic> sent = Frame(ForceFeedback::kSlotSteering, car);
        ASSERT_EQ(sent.size(), 1u);
        // The offset is cut towards zero, not rounded: -0.29488 becomes -2948. Nothing vibrates
        // here, so magnitude is 0 and the period rests at 1000000.
        EXPECT_EQ(sent[0], (Periodic{0, c.expectedOffset, 1000000}));
    }
}

TEST_F(SteeringTest, SmoothedForceCarriesOverUnclamped) {
    // Rack force 10350 / 11500 = 0.9, so output max 4 smooths the first frame to 0.5 x -0.9 x 4 =
    // -1.8, outside the range that can be sent.
    gPlayerFile.ffbSteerForceOutputMax.value = 4.0f;
    ForceFeedbackCar car = WithSurfaces(PlayerCar(), kSurfaceDry, kSurfaceDry, -1, -1);
    car.frontTireGrip[0] = 1.0;
    car.frontTireGrip[1] = 1.0;
    car.steeringRackForce = 10350.0;
    EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, car), (std::vector<Periodic>{{0, -10000, 1000000}}));
    EXPECT_FLOAT_EQ(ff().smoothedSteeringForce, -1.8f);
    // With no rack force the stored -1.8 halves to -0.9: the clamp only shaped what was sent.
    car.steeringRackForce = 0.0;
    EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, car), (std::vector<Periodic>{{0, -9000, 1000000}}));
}

TEST_F(SteeringTest, UpdateThresholdDecidesWhenTheForceIsSent) {
    ForceFeedbackCar car = WithSurfaces(PlayerCar(), kSurfaceDry, kSurfaceDry, -1, -1);
    car.frontTireGrip[0] = 1.0;
    car.frontTireGrip[1] = 1.0;
    car.steeringRackForce = 4000.0;
    // 0.015 (the default, below 1): any change of force or period counts. The smoothing moves the force
    // from -0.1739 to -0.2609, then from its resting value -4000 / 11500 nowhere.
    EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, car), (std::vector<Periodic>{{0, -1739, 1000000}}));
    // Half of -0.17391 plus half of -0.34783 is -0.26087, cut to -2608.
    EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, car), (std::vector<Periodic>{{0, -2608, 1000000}}));
    // Puts the smoothing at its resting value by hand. The next frame still sends, as the last
    // value sent was -2608, and the one after it has nothing new.
    ff().smoothedSteeringForce = static_cast<float>(-4000.0 / 11500.0);
    EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, car), (std::vector<Periodic>{{0, -3478, 1000000}}));
    EXPECT_TRUE(Frame(ForceFeedback::kSlotSteering, car).empty()) << "same force, same period";
    // Exactly 0: every frame.
    gPlayerFile.ffbSteerUpdateThresh.value = 0.0f;
    EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, car), (std::vector<Periodic>{{0, -3478, 1000000}}));
    EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, car), (std::vector<Periodic>{{0, -3478, 1000000}}));
    // NORESTART changes the parameters of the running effect in place, so its wave does not begin
    // again with each send.
    EXPECT_EQ(CallsOfSlot(ForceFeedback::kSlotSteering, Call::SetParameters).back().flags,
              di::DIEP_TYPESPECIFICPARAMS | di::DIEP_NORESTART);
    // 1.0: a change of the force by up to 10000 is too small.
    gPlayerFile.ffbSteerUpdateThresh.value = 1.0f;
    // Without rack force the smoothed value halves from -0.3478 to -0.1739, a change of about 1739
    // against a threshold of 10000.
    car.steeringRackForce = 0.0;
    EXPECT_TRUE(Frame(ForceFeedback::kSlotSteering, car).empty());
}

TEST_F(SteeringTest, OnlyTheDrivingPlayerFeelsTheRack) {
    struct Case {
        const char* name;
        bool viewedIsPlayer;
        int32_t control;
        uint8_t autoPit;
        int32_t autopitEntry;
        int32_t expectedOffset;
    };
    const std::vector<Case> cases = {
        {"player driving", true, kControlLocal, 0, 1, -1739},
        {"viewing another car", false, kControlLocal, 0, 1, 0},
        {"AI driving", true, kControlAI, 0, 1, 0},
        {"automatic pit lane", true, kControlLocal, 1, 1, 0},
        {"automatic pit state without Autopit", true, kControlLocal, 1, 0, -1739},
    };
    // With Mimic Steering on, the AI case would be pulled towards the computer's steering instead
    // of giving 0.
    gPlayerFile.mimicSteering.value = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ff().smoothedSteeringForce = 0.0f;
        // The automatic pit lane takes the rack force away only when the car's pit state and this
        // player setting are both on; the last two rows differ in this entry alone.
        gPlayerFile.autopit.value = c.autopitEntry;
        ForceFeedbackCar car = WithSurfaces(PlayerCar(), kSurfaceDry, kSurfaceDry, -1, -1);
        car.viewedIsPlayer = c.viewedIsPlayer;
        car.controlType = c.control;
        car.autoPitState = c.autoPit;
        car.frontTireGrip[0] = 1.0;
        car.frontTireGrip[1] = 1.0;
        car.steeringRackForce = 4000.0;
        // Forces a send each time, so a force of 0 appears as an offset of 0 and not as a missing
        // call.
        gPlayerFile.ffbSteerUpdateThresh.value = 0.0f;
        const std::vector<Periodic> sent = Frame(ForceFeedback::kSlotSteering, car);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].offset, c.expectedOffset);
    }
}

TEST_F(SteeringTest, MimicPullsTheWheelTowardsTheComputersSteering) {
    struct Case {
        float steering;
        float steerLeft;
        float steerRight;
        float inputMax;
        int32_t expectedOffset;
    };
    // target = (sign(s) sqrt|s| + 1) / 2; wheel = (1 - left) / 2 or 0.5 + right / 2; 20000 x the difference.
    const std::vector<Case> cases = {
        {0.25f, 0.0f, 1.0f, 11500.0f, 5000},   // target 0.75, wheel 1.0
        {-0.25f, 0.25f, 0.0f, 11500.0f, 2500}, // target 0.25, wheel 0.375
        {0.0625f, 0.0f, 0.5f, 11500.0f, 2500}, // target 0.625, wheel 0.75
        {0.0625f, 0.0f, 0.5f, -11500.0f, -2500},
        {0.5625f, 0.0f, 0.0f, 11500.0f, -5000}, // target 0.875, wheel 0.5: -7500 clamped
        {-1.0f, 1.0f, 0.0f, 11500.0f, 0},       // target 0, wheel 0
    };
    gPlayerFile.ffbSteerUpdateThresh.value = 0.0f;
    // The pull is not smoothed: each case expects its full value although smoothedSteeringForce is
    // not reset between them. It is limited to 5000 either way, and a negative input max turns its
    // sign.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steering);
        gPlayerFile.ffbSteerForceInputMax.value = c.inputMax;
        // The player's wheel position is read from these two control values. Writing them directly
        // takes the place of real input, and TearDown zeroes them again.
        gHWInput.controls[kControlSteerLeft].value = c.steerLeft;
        gHWInput.controls[kControlSteerRight].value = c.steerRight;
        ForceFeedbackCar car = PlayerCar();
        car.controlType = kControlAI;
        car.steeringInput = c.steering;
        const std::vector<Periodic> sent = Frame(ForceFeedback::kSlotSteering, car);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].offset, c.expectedOffset);
    }
    // Without Mimic Steering the computer's steering is not felt.
    gPlayerFile.mimicSteering.value = 0;
    ForceFeedbackCar car = PlayerCar();
    car.controlType = kControlAI;
    car.steeringInput = 0.25f;
    EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, car), (std::vector<Periodic>{{0, 0, 1000000}}));
}

TEST_F(SteeringTest, VibrationFollowsTheFrontWheel) {
    // The period constant is taken when the effects are created.
    gPlayerFile.ffbSteerVibeFreqMult.value = 0.5f;
    Create();
    gPlayerFile.ffbSteerVibeZeroMagnitude.value = 0.125f;
    gPlayerFile.ffbSteerUpdateThresh.value = 0.0f;
    struct Case {
        const char* name;
        float rate0;
        float rate1;
        bool present0;
        bool present1;
        float slope;
        int32_t level;
        Periodic expected;
    };
    // period = trunc(12566371 / A); magnitude = trunc(slope x A + 0.125 x 10000).
    const std::vector<Case> cases = {
        {"right front wheel", 3.0f, -100.0f, true, true, 10.0f, 5, {2250, 0, 125663}},
        {"left wheel when the right is gone", 101.0f, -3.0f, true, false, 10.0f, 4, {2260, 0, 124419}},
        {"no front wheel", 100.0f, 100.0f, false, false, 10.0f, 5, {0, 0, 1000000}},
        {"standing still", 0.0f, 0.0f, true, true, 10.0f, 5, {0, 0, 1000000}},
        {"too slow: period above 2 s", 5.0f, 5.0f, true, true, 10.0f, 5, {0, 0, 1000000}},
        {"magnitude clamped high", 100.0f, 100.0f, true, true, 100.0f, 5, {10000, 0, 125663}},
        {"magnitude clamped low", 100.0f, 100.0f, true, true, -50.0f, 5, {0, 0, 125663}},
        {"level 3 has no steering vibration", 100.0f, 100.0f, true, true, 10.0f, 3, {0, 0, 1000000}},
    };
    // The right front wheel decides while it is there, whatever its sign: in the first row the
    // left wheel's 3 would give over 4 seconds and switch the vibration off. At 5, 12566371 / 5 =
    // 2513274 is above 2 seconds. Slope 100 gives 11250, clamped to 10000, and slope -50 gives
    // -3750, clamped to 0 with the period kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The level is read by Update as well as at creation, so level 3 silences a steering
        // effect that was created at level 5.
        gPlayerFile.ffbEffectsLevel.value = c.level;
        gPlayerFile.ffbSteerVibeSlope.value = c.slope;
        ForceFeedbackCar car = PlayerCar();
        car.wheelRotationRate[0] = c.rate0;
        car.wheelRotationRate[1] = c.rate1;
        car.frontWheelPresent[0] = c.present0 ? 1 : 0;
        car.frontWheelPresent[1] = c.present1 ? 1 : 0;
        EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, car), (std::vector<Periodic>{c.expected}));
    }
}

TEST_F(SteeringTest, MagnitudeFallingToZeroIsSentAtOnce) {
    gPlayerFile.ffbSteerVibeFreqMult.value = 0.5f;
    Create();
    gPlayerFile.ffbSteerVibeZeroMagnitude.value = 0.125f;
    gPlayerFile.ffbSteerUpdateThresh.value = 1.0f;
    const ForceFeedbackCar moving = WithFrontSpeed(PlayerCar(), 100.0f);
    // The slope adds nothing yet: 0.125 x 10000 = 1250 is the whole magnitude.
    EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, moving), (std::vector<Periodic>{{1250, 0, 125663}}));
    // A period change of 1244 is below the threshold of 10000 and the force did not change.
    EXPECT_TRUE(Frame(ForceFeedback::kSlotSteering, WithFrontSpeed(PlayerCar(), 101.0f)).empty());
    // -100 x 100 + 1250 = -8750 is clamped to 0. The period equals the one last sent, so just the
    // drop to zero can cause this send. Held back by the threshold, the wheel would go on shaking.
    gPlayerFile.ffbSteerVibeSlope.value = -100.0f;
    EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, moving), (std::vector<Periodic>{{0, 0, 125663}}));
}

TEST_F(SteeringTest, PauseFollowsTheGame) {
    ForceFeedbackCar car = WithSurfaces(PlayerCar(), kSurfaceDry, kSurfaceDry, -1, -1);
    car.frontTireGrip[0] = 1.0;
    car.frontTireGrip[1] = 1.0;
    car.steeringRackForce = 4000.0;
    gGame.paused = 1;
    // Steering, throttle and brake share controller 1: it gets the command once.
    EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, car), (std::vector<Periodic>{{0, 0, 1}}));
    EXPECT_EQ(ff().paused, 1);
    EXPECT_EQ(Frame(ForceFeedback::kSlotSteering, car), (std::vector<Periodic>{{0, 0, 1}})) << "every frame";
    std::vector<di::HapticCall> commands = backend_.CallsOf(Call::SendForceFeedbackCommand);
    // The silent parameters go out on each paused frame, but the pause command goes out on the
    // change alone, so two paused frames leave one command.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].value, di::DISFFC_PAUSE);
    EXPECT_EQ(commands[0].controller, 0);

    // The first frame after the pause sends the continue command and a real force again, without
    // waiting for the effects to be created anew.
    gGame.paused = 0;
    const std::vector<Periodic> sent = Frame(ForceFeedback::kSlotSteering, car);
    EXPECT_EQ(ff().paused, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].period, 1000000u);
    EXPECT_NE(sent[0].offset, 0);
    commands = backend_.CallsOf(Call::SendForceFeedbackCommand);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1].value, di::DISFFC_CONTINUE);
}

// --- Engine and brake vibration ------------------------------------------------------------------------

class VibrationTest : public ForceFeedbackTest {
protected:
    void SetUp() override {
        // Stops short of Create, unlike SteeringTest, because the tests still change bindings,
        // motors or device type, and those count at creation.
        ForceFeedbackTest::SetUp();
        PlayerFile& p = gPlayerFile;
        p.ffbEffectsLevel.value = 5;
        p.ffbThrottleVibeFreqMult.value = 0.5f;
        p.ffbThrottleVibeZeroMagnitude.value = 0.125f;
        p.ffbThrottleVibeSlope.value = 2.0f;
        p.ffbBrakeVibeFreqMult.value = 0.5f;
        p.ffbBrakeVibeZeroMagnitude.value = 0.125f;
        p.ffbBrakeVibeSlope.value = 0.25f;
    }
};

TEST_F(VibrationTest, EngineVibrationFollowsTheEngineSpeed) {
    struct Case {
        const char* name;
        int32_t deviceType;
        float engineSpeed;
        float brake;
        float rearSpeed;
        bool mimic;
        bool viewedIsPlayer;
        Periodic expected;
    };
    // period = |trunc(12566371 / E)|; magnitude = trunc(2 E + 1250). Rumble pad: level = trunc((E - 400) x
    // 6.8965516), offset = trunc(level x zero magnitude), period = level.
    const std::vector<Case> cases = {
        {"running", 1, 500.0f, 0.0f, 0.0f, true, true, {2250, 0, 25132}},
        {"idle too slow: period above 1 s", 1, 10.0f, 0.0f, 0.0f, true, true, {0, 0, 1000000}},
        {"engine off", 1, 0.0f, 0.0f, 0.0f, true, true, {0, 0, 1000000}},
        {"braking with the brake vibrating on the same axis",
         1,
         500.0f,
         0.5f,
         200.0f,
         true,
         true,
         {0, 0, 1000000}},
        {"braking with locked rear wheels", 1, 500.0f, 0.5f, 0.0f, true, true, {2250, 0, 25132}},
        {"AI car without Mimic Steering", 1, 500.0f, 0.0f, 0.0f, false, false, {0, 0, 1000000}},
        {"AI car with Mimic Steering", 1, 500.0f, 0.0f, 0.0f, true, false, {2250, 0, 25132}},
        {"rumble pad", 3, 500.0f, 0.0f, 0.0f, true, true, {0, 344, 689}},
        {"rumble pad at idle", 3, 300.0f, 0.0f, 0.0f, true, true, {0, 0, 0}},
    };
    // Several rows expect the same values as the row before; at threshold 0 they are sent again
    // and can be checked.
    gPlayerFile.ffbThrottleVibeUpdateThresh.value = 0.0f;
    // Running: 12566371 / 500 = 25132 and 2 x 500 + 1250 = 2250. At speed 10 the period of 1256637
    // is above this slot's limit of 1 second. The engine gives way to the brake on a shared axis,
    // but locked rear wheels make no brake vibration, so the engine is felt again. On the pad, 100
    // x 6.8965516 is cut to 689 and half of it to 344.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gPlayerFile.ffbDeviceType.value = c.deviceType;
        gPlayerFile.ffbThrottleVibeZeroMagnitude.value = c.deviceType == 3 ? 0.5f : 0.125f;
        gPlayerFile.mimicSteering.value = c.mimic ? 1 : 0;
        // The pad rows need a motor on both X and Y; on the wheel rows the pedals follow the
        // steering on X.
        backend_.controllers[0].actuators = kActuatorX | kActuatorY;
        SteeringWheel();
        Create();
        ForceFeedbackCar car = PlayerCar();
        car.viewedIsPlayer = c.viewedIsPlayer;
        car.engineSpeed = c.engineSpeed;
        car.brakeInput = c.brake;
        car.wheelRotationRate[2] = c.rearSpeed;
        // Opposite signs with the same size show that the direction in which a rear wheel turns
        // does not matter.
        car.wheelRotationRate[3] = -c.rearSpeed;
        EXPECT_EQ(Frame(ForceFeedback::kSlotEngine, car), (std::vector<Periodic>{c.expected}));
        ff().ReleaseDevices();
    }
}

TEST_F(VibrationTest, EngineSendRule) {
    SteeringWheel();
    gPlayerFile.ffbThrottleVibeUpdateThresh.value = 0.08f;
    Create();
    ForceFeedbackCar car = PlayerCar();
    car.engineSpeed = 500.0f;
    EXPECT_EQ(Frame(ForceFeedback::kSlotEngine, car).size(), 1u);
    EXPECT_TRUE(Frame(ForceFeedback::kSlotEngine, car).empty()) << "nothing changed";
    // The period moves by only 50, from 25132 to 25082, yet is sent: with a threshold below 1, a
    // change of this size is enough.
    car.engineSpeed = 501.0f;
    EXPECT_EQ(Frame(ForceFeedback::kSlotEngine, car), (std::vector<Periodic>{{2252, 0, 25082}}));
    // Threshold 1 (10000 periods): only the magnitude falling to 0 gets through.
    gPlayerFile.ffbThrottleVibeUpdateThresh.value = 1.0f;
    // Going back to 500 changes the period by 50 and the magnitude by 2, both far below 10000, and
    // the magnitude is not 0.
    car.engineSpeed = 500.0f;
    EXPECT_TRUE(Frame(ForceFeedback::kSlotEngine, car).empty());
    // -10 x 500 + 1250 = -3750 is clamped to 0, and the last magnitude sent was 2252, so this is a
    // fall to zero.
    gPlayerFile.ffbThrottleVibeSlope.value = -10.0f;
    EXPECT_EQ(Frame(ForceFeedback::kSlotEngine, car), (std::vector<Periodic>{{0, 0, 25132}}));
    // Paused: off, sent every frame.
    gGame.paused = 1;
    // The engine's silent state keeps a period of 1000000, where the paused steering slot sends a
    // period of 1.
    EXPECT_EQ(Frame(ForceFeedback::kSlotEngine, car), (std::vector<Periodic>{{0, 0, 1000000}}));
    EXPECT_EQ(Frame(ForceFeedback::kSlotEngine, car), (std::vector<Periodic>{{0, 0, 1000000}}));
}

TEST_F(VibrationTest, BrakeVibrationFollowsTheRearWheels) {
    SteeringWheel();
    // The last three rows all expect the silent values. With a threshold that skips repeats, the
    // second and third of them would send nothing.
    gPlayerFile.ffbBrakeVibeUpdateThresh.value = 0.0f;
    Create();
    struct Case {
        const char* name;
        float brake;
        float rear0;
        float rear1;
        Periodic expected;
    };
    // period = |trunc(12566371 / B)|, B the faster rear wheel; magnitude = trunc(K x 0.25 x 10000 + 1250).
    const std::vector<Case> cases = {
        {"braking", 0.5f, 150.0f, -200.0f, {2500, 0, 62831}},
        {"full brake", 1.0f, 200.0f, 0.0f, {3750, 0, 62831}},
        {"not braking", 0.0f, 200.0f, 200.0f, {0, 0, 1000000}},
        {"wheels locked", 0.5f, 0.0f, 0.0f, {0, 0, 1000000}},
        {"too slow: period above 2 s", 0.5f, 5.0f, 5.0f, {0, 0, 1000000}},
    };
    // The faster wheel is chosen without regard to sign: -200 beats 150, and 12566371 / 200 =
    // 62831. Half brake gives 0.5 x 2500 + 1250 = 2500, full brake 3750. At speed 5 the period
    // would be 2513274, above the 2 second limit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForceFeedbackCar car = PlayerCar();
        car.brakeInput = c.brake;
        car.wheelRotationRate[2] = c.rear0;
        car.wheelRotationRate[3] = c.rear1;
        EXPECT_EQ(Frame(ForceFeedback::kSlotBrake, car), (std::vector<Periodic>{c.expected}));
    }
}

// --- Jolts ------------------------------------------------------------------------------------------------

TEST_F(ForceFeedbackTest, JoltsFollowTheForcesOnTheChassis) {
    SteeringWheel();
    gPlayerFile.ffbEffectsLevel.value = 2;
    Create();
    const double torque[3] = {1.0, 2.0, 3.0};
    const double knock[3] = {600.0, 0.0, 400.0};
    const double more[3] = {400.0, 0.0, -400.0};
    // Forces add up between updates and are felt as one knock: 600 + 400 along x, while 400 and
    // -400 along z cancel out.
    ff().AddForces(knock, torque);
    ff().AddForces(more, torque);
    ff().Update(PlayerCar());
    // |(1000, 0, 0)| x 1.5 x 0.1 = 150.
    std::vector<di::HapticCall> sets = CallsOfSlot(ForceFeedback::kSlotJolt, Call::SetParameters);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].description.constantForce.lMagnitude, 150);
    EXPECT_EQ(sets[0].description.rglDirection[0], 1);
    // The new strength and direction are written without starting the effect. The start that
    // follows is a call of its own and plays the jolt once.
    EXPECT_EQ(sets[0].flags, di::DIEP_TYPESPECIFICPARAMS | di::DIEP_DIRECTION | di::DIEP_NORESTART);
    std::vector<di::HapticCall> starts = CallsOfSlot(ForceFeedback::kSlotJolt, Call::Start);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].value, 1u);
    EXPECT_EQ(ff().forceSum[0], 0.0) << "cleared by the update";
    // Two calls with 3.0 about the third axis add up to 6.0.
    EXPECT_EQ(ff().torqueSum[2], 6.0) << "never cleared";

    // No new force: no jolt.
    ff().Update(PlayerCar());
    EXPECT_EQ(CallsOfSlot(ForceFeedback::kSlotJolt, Call::Start).size(), 1u);

    // A hard knock is clamped; one while another car is viewed, or paused, is not felt.
    const double wall[3] = {0.0, 100000.0, 0.0};
    // 100000 x 1.5 x 0.1 = 15000, more than the 10000 that can be sent.
    ff().AddForces(wall, torque);
    ff().Update(PlayerCar());
    sets = CallsOfSlot(ForceFeedback::kSlotJolt, Call::SetParameters);
    EXPECT_EQ(sets.back().description.constantForce.lMagnitude, 10000);
    ForceFeedbackCar other = PlayerCar();
    other.viewedIsPlayer = false;
    // A knock that is not felt is still cleared by the update. Otherwise it would be played late,
    // once the player's car is viewed again or the pause ends.
    ff().AddForces(wall, torque);
    ff().Update(other);
    gGame.paused = 1;
    ff().AddForces(wall, torque);
    ff().Update(PlayerCar());
    EXPECT_EQ(CallsOfSlot(ForceFeedback::kSlotJolt, Call::Start).size(), 2u);
    EXPECT_EQ(ff().forceSum[1], 0.0);
}

TEST_F(ForceFeedbackTest, TwoAxisJoltPointsAlongTheKnockInTheChassisFrame) {
    backend_.controllers[0].actuators = kActuatorX | kActuatorY;
    BindAxis(kControlSteerLeft, kJoy1XPlus);
    BindKey(kControlAccelerate, kKeyA);
    BindAxis(kControlBrake, kJoy1YMinus);
    gPlayerFile.ffbEffectsLevel.value = 2;
    Create();
    // The brake on its own Y motor gives the jolt its second axis; without it there would be no
    // direction to check.
    ASSERT_EQ(ff().slots[ForceFeedback::kSlotJolt].description.cAxes, 2);
    // A chassis turned a quarter about y: lateral = column 0 . force = 400, longitudinal = column 2 .
    // force = -300.
    ForceFeedbackCar car = PlayerCar();
    const double m[3][3] = {{0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}};
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            car.chassisOrientation[r][k] = m[r][k];
        }
    }
    const double force[3] = {300.0, 0.0, 400.0};
    const double torque[3] = {};
    ff().AddForces(force, torque);
    ff().Update(car);
    const std::vector<di::HapticCall> sets = CallsOfSlot(ForceFeedback::kSlotJolt, Call::SetParameters);
    ASSERT_EQ(sets.size(), 1u);
    // Column 0 is (0, 0, 1), so the sideways part is 400. Column 2 is (-1, 0, 0), so the
    // lengthwise part is -300 and is sent with its sign turned. The strength comes from the full
    // length of the force: 500 x 1.5 x 0.1 = 75.
    EXPECT_EQ(sets[0].description.rglDirection[0], 400);
    EXPECT_EQ(sets[0].description.rglDirection[1], 300);
    EXPECT_EQ(sets[0].description.constantForce.lMagnitude, 75);
}

TEST_F(ForceFeedbackTest, RumblePadIsKnockedByAChangeOfSurface) {
    backend_.controllers[0].actuators = kActuatorX | kActuatorY;
    gPlayerFile.ffbDeviceType.value = 3;
    gPlayerFile.ffbEffectsLevel.value = 2;
    SteeringWheel();
    Create();
    const ForceFeedbackCar road =
        WithFrontSpeed(WithSurfaces(PlayerCar(), kSurfaceDry, kSurfaceDry, kSurfaceDry, kSurfaceDry), 150.0f);
    const ForceFeedbackCar grass = WithFrontSpeed(
        WithSurfaces(PlayerCar(), kSurfaceGrass, kSurfaceDry, kSurfaceDry, kSurfaceDry), 150.0f);
    ff().Update(road);
    EXPECT_TRUE(CallsOfSlot(ForceFeedback::kSlotJolt, Call::Start).empty())
        << "the first surface only sets it";
    // The stored sum starts at 0 in ResetState, and going from 0 to a first surface must not count
    // as a change. Four dry wheels give 24.
    EXPECT_EQ(ff().lastSurfaceSum, 24);
    ff().Update(road);
    EXPECT_TRUE(CallsOfSlot(ForceFeedback::kSlotJolt, Call::Start).empty());
    // No force was added here, so the knock can only come from the front left wheel moving onto
    // grass.
    ff().Update(grass);
    // 150 / 300 x 40000 = 20000 along x; 20000 x 1.5 x 0.1 = 3000; both motors.
    const std::vector<di::HapticCall> sets = CallsOfSlot(ForceFeedback::kSlotJolt, Call::SetParameters);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].description.constantForce.lMagnitude, 3000);
    EXPECT_EQ(sets[0].description.rglDirection[0], 1);
    EXPECT_EQ(sets[0].description.rglDirection[1], 1);
    EXPECT_EQ(ff().lastSurfaceSum, 26);
}

// --- Rumble strip ---------------------------------------------------------------------------------------

class RumbleTest : public ForceFeedbackTest {
protected:
    void SetUp() override {
        ForceFeedbackTest::SetUp();
        gPlayerFile.ffbEffectsLevel.value = 2;
        // Half magnitude gives 5000, and the multiplier 0.5 gives the period constant 12566371
        // used in the expected values.
        gPlayerFile.ffbRumbleStripMagnitude.value = 0.5f;
        gPlayerFile.ffbRumbleStripFreqMult.value = 0.5f;
    }

    // A side means both its wheels, front and rear. With neither side on the strip the car stands
    // on dry road, which the tests use to leave the strip.
    static ForceFeedbackCar OnStrip(bool left, bool right, float speed) {
        return WithFrontSpeed(WithSurfaces(PlayerCar(), left ? kSurfaceRumble : kSurfaceDry,
                                           right ? kSurfaceRumble : kSurfaceDry,
                                           left ? kSurfaceRumble : kSurfaceDry,
                                           right ? kSurfaceRumble : kSurfaceDry),
                              speed);
    }
};

TEST_F(RumbleTest, StripStartsPullsAndStops) {
    struct Case {
        const char* name;
        bool left;
        int32_t expectedPull;
    };
    // V = 1 + 0.25 for the left wheels, -1.25 for the right: 5000 x 1.5 x 1.25 = 9375.
    const std::vector<Case> cases = {{"left wheels", true, 9375}, {"right wheels", false, -9375}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round ended with its devices released, so the second side needs new
        // effects. The numbers in effectOf_ change with them.
        SteeringWheel();
        Create();
        const int slot = ForceFeedback::kSlotRumble;
        // First frame on the strip: started with the parameters stored so far (none yet).
        ff().Update(OnStrip(c.left, !c.left, 100.0f));
        std::vector<di::HapticCall> sets = CallsOfSlot(slot, Call::SetParameters);
        ASSERT_EQ(sets.size(), 1u);
        // DIEP_START sets the parameters and starts the effect in one call. Leaving the strip
        // stops it, so coming back has to start it this way again.
        EXPECT_EQ(sets[0].flags, di::DIEP_TYPESPECIFICPARAMS | di::DIEP_START);
        EXPECT_EQ(PeriodicOf(sets[0].description), (Periodic{0, 0, 0}));
        // Then the strip's own values; the pull uses the magnitude last sent (0 so far).
        EXPECT_EQ(Frame(slot, OnStrip(c.left, !c.left, 100.0f)), (std::vector<Periodic>{{5000, 0, 125663}}));
        // The offset alone does not send; a new period does, with the pull of the magnitude last sent.
        EXPECT_TRUE(Frame(slot, OnStrip(c.left, !c.left, 100.0f)).empty());
        // A speed of 101 gives 12566371 / 101 = 124419. The new period triggers the send, and by
        // now the magnitude last sent is 5000, so the pull appears as well.
        EXPECT_EQ(Frame(slot, OnStrip(c.left, !c.left, 101.0f)),
                  (std::vector<Periodic>{{5000, c.expectedPull, 124419}}));
        EXPECT_EQ(CallsOfSlot(slot, Call::SetParameters).back().flags,
                  di::DIEP_TYPESPECIFICPARAMS | di::DIEP_NORESTART);
        // Off the strip: stopped once.
        ff().Update(OnStrip(false, false, 100.0f));
        ff().Update(OnStrip(false, false, 100.0f));
        EXPECT_EQ(CallsOfSlot(slot, Call::Stop).size(), 1u);
        // The flag remembers whether the strip was felt on the last frame, which is why the second
        // frame off the strip does not stop the effect again.
        EXPECT_EQ(ff().lastRumbleFlag, 0);
        // Back on it: started again.
        ff().Update(OnStrip(c.left, !c.left, 100.0f));
        sets = CallsOfSlot(slot, Call::SetParameters);
        EXPECT_EQ(sets.back().flags, di::DIEP_TYPESPECIFICPARAMS | di::DIEP_START);
        ff().ReleaseDevices();
    }
}

TEST_F(RumbleTest, WhoFeelsTheStrip) {
    SteeringWheel();
    Create();
    const int slot = ForceFeedback::kSlotRumble;
    ForceFeedbackCar ai = OnStrip(true, false, 100.0f);
    ai.controlType = kControlAI;
    // With Mimic Steering an AI-driven car rumbles without pull.
    ff().Update(ai);
    EXPECT_EQ(Frame(slot, ai), (std::vector<Periodic>{{5000, 0, 125663}}));
    // Changes the right front wheel, the one the period follows, so a send is due. A player's car
    // would now show a pull of 9375, and the AI car must still show 0.
    ai.wheelRotationRate[1] = 101.0f;
    EXPECT_EQ(Frame(slot, ai), (std::vector<Periodic>{{5000, 0, 124419}}));
    // Without it the flags are cleared and the strip stops.
    gPlayerFile.mimicSteering.value = 0;
    ff().Update(ai);
    EXPECT_EQ(CallsOfSlot(slot, Call::Stop).size(), 1u);
    // Back on the strip, too slow for a rumble (period above 2 s): silent.
    gPlayerFile.mimicSteering.value = 1;
    // The frame that returns to the strip starts the effect with its stored parameters. It is run
    // on its own so that the next frame shows the values for the slow wheel: 12566371 / 5 is above
    // 2 seconds.
    ff().Update(OnStrip(true, false, 100.0f));
    EXPECT_EQ(Frame(slot, OnStrip(true, false, 5.0f)), (std::vector<Periodic>{{0, 0, 1000000}}));
    // Paused on the strip: sent as silent every frame.
    gGame.paused = 1;
    // Repeated while paused even though nothing changes, so the strip cannot keep sounding from an
    // earlier send.
    EXPECT_EQ(Frame(slot, OnStrip(true, false, 100.0f)), (std::vector<Periodic>{{0, 0, 1000000}}));
    EXPECT_EQ(Frame(slot, OnStrip(true, false, 100.0f)), (std::vector<Periodic>{{0, 0, 1000000}}));
}

TEST_F(RumbleTest, RumblePadRumblesOnKerbsAndOffRoad) {
    backend_.controllers[0].actuators = kActuatorX | kActuatorY;
    gPlayerFile.ffbDeviceType.value = 3;
    // At 0 each frame sends, so the kerb and gravel values can be read from single frames.
    gPlayerFile.ffbRumbleStripUpdateThresh.value = 0.0f;
    SteeringWheel();
    Create();
    const int slot = ForceFeedback::kSlotRumble;
    const ForceFeedbackCar kerb = OnStrip(true, false, 150.0f);
    const ForceFeedbackCar gravel = WithFrontSpeed(
        WithSurfaces(PlayerCar(), kSurfaceGravel, kSurfaceDry, kSurfaceDry, kSurfaceDry), 150.0f);
    const ForceFeedbackCar road = OnStrip(false, false, 150.0f);
    ff().Update(kerb);
    // Kerb: period 150 / 300 x 10000 = 5000, offset 0.5 x 150 / 300 x 10000 = 2500.
    EXPECT_EQ(Frame(slot, kerb), (std::vector<Periodic>{{0, 2500, 5000}}));
    // Gravel only: offset 0.5 x 0.5 x 8000 = 2000, magnitude 1500, period trunc(2 x 12566371 / 150).
    EXPECT_EQ(Frame(slot, gravel), (std::vector<Periodic>{{1500, 2000, 167551}}));
    EXPECT_TRUE(CallsOfSlot(slot, Call::Stop).empty()) << "off-road keeps a pad rumbling";
    ff().Update(road);
    EXPECT_EQ(CallsOfSlot(slot, Call::Stop).size(), 1u);
}

// --- DynMan drives the update -----------------------------------------------------------------------------

TEST_F(ForceFeedbackTest, DynManUpdatesOnlyCreatedEffects) {
    SteeringWheel();
    gPlayerFile.ffbEffectsLevel.value = 1;
    Create();
    // DynMan is global, so the three values changed below are saved here and put back at the end.
    VehicleSlot* savedViewed = gDynMan.viewed;
    VehicleSlot* savedPlayer = gDynMan.player;
    const int32_t savedControl = gDynMan.slots[0].vehicle.control;
    // Viewed and player name the same slot, with local control, so the update takes the car for
    // one the player is driving.
    gDynMan.viewed = &gDynMan.slots[0];
    gDynMan.player = &gDynMan.slots[0];
    gDynMan.slots[0].vehicle.control = kControlLocal;

    gDynMan.Update();
    EXPECT_EQ(CallsOfSlot(ForceFeedback::kSlotSteering, Call::SetParameters).size(), 1u);
    ff().created = 0;
    // At threshold 0 an Update would send on each frame. The unchanged count therefore shows that
    // DynMan did not call it while created was 0.
    gPlayerFile.ffbSteerUpdateThresh.value = 0.0f;
    gDynMan.Update();
    EXPECT_EQ(CallsOfSlot(ForceFeedback::kSlotSteering, Call::SetParameters).size(), 1u);

    // The checks above are EXPECTs, which do not leave the test on failure, so the global state is
    // put back either way.
    gDynMan.slots[0].vehicle.control = savedControl;
    gDynMan.viewed = savedViewed;
    gDynMan.player = savedPlayer;
}

// --- The SDL backend on a controller without force feedback ----------------------------------------------

class SdlForceFeedbackTest : public SdlInputTest {
protected:
    void SetUp() override {
        SdlInputTest::SetUp();
        savedLevel_ = gPlayerFile.ffbEffectsLevel.value;
        // The highest level the tests use asks for each kind of effect, so finding none cannot be
        // put down to the setting.
        gPlayerFile.ffbEffectsLevel.value = 5;
        gHWInput.forceFeedback.SetBackend(nullptr);
    }
    void TearDown() override {
        // The base class ends the input session first, so the session does not see the level
        // change under it.
        SdlInputTest::TearDown();
        gPlayerFile.ffbEffectsLevel.value = savedLevel_;
    }
    int32_t savedLevel_ = 0;
};

TEST_F(SdlForceFeedbackTest, ControllerWithoutHapticsGetsNoEffects) {
    Plug({kAxisMid, kAxisMid});
    // Steering is bound to a real axis, so the controller of -1 expected below comes from the
    // missing haptics and not from a missing binding.
    gPlayerFile.controlBindings[kControlSteerLeft].Set(ControlBinding::kElement, kJoy1XPlus);
    StartInput();
    ASSERT_EQ(gHWInput.controllerCount, 1);
    ASSERT_NE(gHWInput.controllers[0].device, nullptr);
    ForceFeedback& ff = gHWInput.forceFeedback;
    // The controller itself is open as an input device; it is the force-feedback device for it
    // that does not exist.
    EXPECT_EQ(ff.Device(0), nullptr);
    EXPECT_EQ(ff.created, 0);
    EXPECT_EQ(ff.axisControllers[ForceFeedback::kRoleSteering], -1);
    for (const ForceFeedback::EffectSlot& slot : ff.slots) {
        EXPECT_EQ(slot.effect, nullptr);
    }
    platform::input::SdlHapticBackend backend;
    // The backend answers null both for an open controller without haptics and for no controller.
    EXPECT_EQ(backend.Open(0, gHWInput.controllers[0].device.get()), nullptr);
    EXPECT_EQ(backend.Open(1, nullptr), nullptr);

    // Frames and a session restart run as without force feedback.
    ForceFeedbackCar car = PlayerCar();
    // A wheel on a rumble strip would start an effect if there were one. Here the update has to
    // pass over empty slots without using them.
    car.wheelSurface[0] = kSurfaceRumble;
    ff.Update(car);
    gHWInput.Restart();
    Frame();
    EXPECT_EQ(ff.created, 0);
}

} // namespace

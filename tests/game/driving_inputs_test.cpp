/*
 * Checks how held keys, axis deflections and gear controls turn into the throttle, brake,
 * handbrake, steering, clutch and gear that the physics step works with. One group of tests drives
 * a DrivingInputs object directly: a Controls table is filled in, Update runs once per step, and
 * the result is compared with figures worked out by hand. The DrivingSessionTest group goes
 * through the global gHWInput and gPlayerFile instead: settings are stored, StartInput begins the
 * session, a device change is followed by Frame, and Steps then runs the physics steps. Inputs
 * carry over from one step to the next, so the step count and the order of calls are part of each
 * expected value.
 */
#include "game/driving_inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/hwinput.h"
#include "game/plrfile.h"
#include "sdl_input_session.h"

namespace {

// The vehicle's physics step, s.
constexpr float kStep = 0.0025f;
// 0.0025 has no exact binary form, so a ramp of n float steps ends a few ulps away from the value worked
// out by hand (after 80 throttle steps 0.9999993, not 1).
constexpr float kTolerance = 1e-5f;

// A control table indexed by ControlId, built by chaining calls. Each setter returns the object
// itself, so a chain may begin on a temporary Controls(): the test case copies the table before
// the temporary ends. Entries that no setter touches keep their default state, which these tests
// treat as a released, unbound key.
struct Controls {
    Control records[kControlCount];

    Controls() = default;
    // Keys held: active, value 1.
    Controls& Press(std::initializer_list<ControlId> ids) {
        // Leaves kind alone, so a pressed control is still a key and ramps rather than passing its
        // value through.
        for (ControlId id : ids) {
            records[id].active = 1;
            records[id].value = 1.0f;
        }
        return *this;
    }
    // On an axis half with that magnitude (active above 0.5, as the control update makes it).
    Controls& Axis(ControlId id, float value) {
        records[id].kind = Control::kKindAxis;
        records[id].value = value;
        // The comparison is strict: 0.5 itself counts as inactive, and 0.4 leaves the value set
        // with the flag clear. Calling Axis again on the same control overwrites both, so a test
        // can move the axis between steps.
        records[id].active = value > 0.5f ? 1 : 0;
        return *this;
    }
    // Bound to a key (anything but the unbound one).
    Controls& Bind(ControlId id, int32_t key) {
        // Sets the binding without making the control active, since being bound and being pressed
        // are tested separately.
        records[id].keyCode = key;
        return *this;
    }
};

// Start or expected state of the five analogue inputs. The cases fill it by position, so the order
// of the fields matters: {0, 0, 0, -1, 0} is full left steering, not a handbrake value.
struct Values {
    float throttle;
    float brake;
    float handbrake;
    float steering;
    float clutch;
};

// Copies the analogue values only. The requested gear and the gear-bound flag keep the defaults of
// DrivingInputs, so a test that needs other gear state has to set it afterwards.
DrivingInputs WithValues(const Values& v) {
    DrivingInputs inputs;
    inputs.throttle = v.throttle;
    inputs.brake = v.brake;
    inputs.handbrake = v.handbrake;
    inputs.steering = v.steering;
    inputs.clutch = v.clutch;
    return inputs;
}

// Compares all five values within the tolerance and labels each failure with the case name.
void ExpectValues(const DrivingInputs& inputs, const Values& expected, const std::string& what) {
    EXPECT_NEAR(inputs.throttle, expected.throttle, kTolerance) << what << ": throttle";
    EXPECT_NEAR(inputs.brake, expected.brake, kTolerance) << what << ": brake";
    EXPECT_NEAR(inputs.handbrake, expected.handbrake, kTolerance) << what << ": handbrake";
    EXPECT_NEAR(inputs.steering, expected.steering, kTolerance) << what << ": steering";
    EXPECT_NEAR(inputs.clutch, expected.clutch, kTolerance) << what << ": clutch";
    // The range checks have no tolerance: a throttle of 1.000001 would pass the comparison with 1
    // above but fail here, which catches a ramp that overshoots its bound.
    EXPECT_GE(inputs.throttle, 0.0f) << what;
    EXPECT_LE(inputs.throttle, 1.0f) << what;
    EXPECT_GE(inputs.steering, -1.0f) << what;
    EXPECT_LE(inputs.steering, 1.0f) << what;
}

// Default rates: steering 0.2 (0.005 a step), throttle 0.5 (0.0125), brake 0.5 (0.0125), clutch 0.2 (0.005).
struct RampCase {
    // One ramp scenario: from start, the same controls are held for the given number of steps.
    const char* name;
    Values start;
    Controls controls;
    int steps;
    Values expected;
};

// A step moves a value by rate x dt x 10, so the default throttle rate gives 0.5 x 0.0025 x 10 =
// 0.0125, and 40 steps reach 0.5. Step counts are chosen partway, at the bound and well past it,
// so both the slope and the clamp are covered. At 54 steps under braking the throttle would be 1 -
// 54 x 0.01875 = -0.0125, hence the expected 0, while the brake has risen to 54 x 0.0125 = 0.675.
TEST(DrivingInputsTest, KeyRampsFollowThePlayerFileRates) {
    const std::vector<RampCase> cases = {
        {"throttle key, 1 step",
         {0, 0, 0, 0, 0},
         Controls().Press({kControlAccelerate}),
         1,
         {0.0125f, 0, 0, 0, 0}},
        {"throttle key, 40 steps",
         {0, 0, 0, 0, 0},
         Controls().Press({kControlAccelerate}),
         40,
         {0.5f, 0, 0, 0, 0}},
        {"throttle key, 80 steps is full",
         {0, 0, 0, 0, 0},
         Controls().Press({kControlAccelerate}),
         80,
         {1.0f, 0, 0, 0, 0}},
        {"throttle key held on stays at 1",
         {0, 0, 0, 0, 0},
         Controls().Press({kControlAccelerate}),
         500,
         {1.0f, 0, 0, 0, 0}},
        {"throttle released, 40 steps", {1, 0, 0, 0, 0}, Controls(), 40, {0.5f, 0, 0, 0, 0}},
        {"throttle released, 80 steps", {1, 0, 0, 0, 0}, Controls(), 80, {0.0f, 0, 0, 0, 0}},
        // 1.5 x 0.0125 = 0.01875 a step while the brake key is held; the brake rises meanwhile.
        {"throttle released under braking, 40 steps",
         {1, 0, 0, 0, 0},
         Controls().Press({kControlBrake}),
         40,
         {0.25f, 0.5f, 0, 0, 0}},
        {"throttle released under braking, 54 steps",
         {1, 0, 0, 0, 0},
         Controls().Press({kControlBrake}),
         54,
         {0.0f, 0.675f, 0, 0, 0}},
        {"brake and throttle keys together",
         {0, 0, 0, 0, 0},
         Controls().Press({kControlAccelerate, kControlBrake}),
         20,
         {0.25f, 0.25f, 0, 0, 0}},
        {"brake released", {0, 1, 0, 0, 0}, Controls(), 20, {0, 0.75f, 0, 0, 0}},
        {"brake released long", {0, 1, 0, 0, 0}, Controls(), 300, {0, 0, 0, 0, 0}},
        {"handbrake at the brake rate",
         {0, 0, 0, 0, 0},
         Controls().Press({kControlHandbrake}),
         60,
         {0, 0, 0.75f, 0, 0}},
        {"handbrake released", {0, 0, 1, 0, 0}, Controls(), 60, {0, 0, 0.25f, 0, 0}},
        {"steer left from centre, 100 steps",
         {0, 0, 0, 0, 0},
         Controls().Press({kControlSteerLeft}),
         100,
         {0, 0, 0, -0.5f, 0}},
        {"steer left from centre, 200 steps",
         {0, 0, 0, 0, 0},
         Controls().Press({kControlSteerLeft}),
         200,
         {0, 0, 0, -1.0f, 0}},
        {"steer right from centre, 200 steps",
         {0, 0, 0, 0, 0},
         Controls().Press({kControlSteerRight}),
         200,
         {0, 0, 0, 1.0f, 0}},
        // Against the current side: 0.02 a step (4 x 0.005) until the centre.
        {"steer right at full left, 1 step",
         {0, 0, 0, -1, 0},
         Controls().Press({kControlSteerRight}),
         1,
         {0, 0, 0, -0.98f, 0}},
        {"steer right at full left, 25 steps",
         {0, 0, 0, -1, 0},
         Controls().Press({kControlSteerRight}),
         25,
         {0, 0, 0, -0.5f, 0}},
        {"steer right at full left, 50 steps",
         {0, 0, 0, -1, 0},
         Controls().Press({kControlSteerRight}),
         50,
         {0, 0, 0, 0.0f, 0}},
        {"steer left at full right, 50 steps",
         {0, 0, 0, 1, 0},
         Controls().Press({kControlSteerLeft}),
         50,
         {0, 0, 0, 0.0f, 0}},
        {"steer right from the centre side",
         {0, 0, 0, 0.5f, 0},
         Controls().Press({kControlSteerRight}),
         20,
         {0, 0, 0, 0.6f, 0}},
        {"released wheel returns at 0.005", {0, 0, 0, 0.5f, 0}, Controls(), 40, {0, 0, 0, 0.3f, 0}},
        {"released wheel stops at the centre", {0, 0, 0, -0.5f, 0}, Controls(), 150, {0, 0, 0, 0.0f, 0}},
        {"both steering keys centre the wheel",
         {0, 0, 0, -0.2f, 0},
         Controls().Press({kControlSteerLeft, kControlSteerRight}),
         20,
         {0, 0, 0, -0.1f, 0}},
        {"clutch key snaps in", {0, 0, 0, 0, 0}, Controls().Press({kControlClutchIn}), 1, {0, 0, 0, 0, 1.0f}},
        {"clutch released, 100 steps", {0, 0, 0, 0, 1}, Controls(), 100, {0, 0, 0, 0, 0.5f}},
        {"clutch released, 200 steps", {0, 0, 0, 0, 1}, Controls(), 200, {0, 0, 0, 0, 0.0f}},
        {"clutch released long", {0, 0, 0, 0, 1}, Controls(), 300, {0, 0, 0, 0, 0.0f}},
    };
    // Default-constructed rates, the ones the step sizes in the cases are worked out from.
    const DrivingRates rates;
    for (const RampCase& c : cases) {
        DrivingInputs inputs = WithValues(c.start);
        // Update keeps its progress in inputs, so the loop accumulates; a fresh object for each
        // case stops one ramp leaking into the next.
        for (int i = 0; i < c.steps; ++i) {
            inputs.Update(c.controls.records, rates, kStep);
        }
        ExpectValues(inputs, c.expected, c.name);
        // The gear controls are not marked as bound here, so pedal and steering keys must leave
        // the gear request at its "no gear" value.
        EXPECT_EQ(inputs.requestedGear, DrivingInputs::kNoGear) << c.name;
    }
}

// Exact comparison works here because a clamped ramp ends on the bound itself, without the
// rounding error of the summed steps.
TEST(DrivingInputsTest, RampsClampAtTheirEnds) {
    // One step past the hand-worked count reaches the bound itself, never beyond it.
    const DrivingRates rates;
    DrivingInputs inputs;
    Controls pressed;
    pressed.Press({kControlAccelerate, kControlSteerLeft, kControlClutchIn, kControlHandbrake});
    // Steering is the slowest of these ramps: 1 / 0.005 = 200 steps, and the extra one absorbs a
    // sum that rounds to just short of the bound. Throttle and handbrake are full after about 80.
    for (int i = 0; i < 201; ++i) {
        inputs.Update(pressed.records, rates, kStep);
    }
    EXPECT_EQ(inputs.throttle, 1.0f);
    EXPECT_EQ(inputs.steering, -1.0f);
    EXPECT_EQ(inputs.handbrake, 1.0f);
    const Controls released;
    // The same object is released from full values. Clutch and steering again need 200 steps to
    // return, so 201 bring them exactly to 0 and also show that steering coming back from the left
    // does not cross the centre.
    for (int i = 0; i < 201; ++i) {
        inputs.Update(released.records, rates, kStep);
    }
    EXPECT_EQ(inputs.throttle, 0.0f);
    EXPECT_EQ(inputs.handbrake, 0.0f);
    EXPECT_EQ(inputs.clutch, 0.0f);
    EXPECT_EQ(inputs.steering, 0.0f);
}

// Uses rates that differ from each other, so a value ramped with the wrong rate gives a wrong
// result. The rates are listed as steering, throttle, brake, clutch, hold option, which is not the
// order of Values. In the first case four steps give a throttle of 4 x 0.1 = 0.4 and a clutch of 1
// - 4 x 0.01 = 0.96; the handbrake has no rate of its own and matches the brake at 0.1. A zero
// rate or a zero time step must freeze the ramps, so the released clutch stays at 1.
TEST(DrivingInputsTest, RatesAndStepLengthScaleTheRamps) {
    struct Case {
        DrivingRates rates;
        float dt;
        int steps;
        Values expected;
    };
    // Throttle, brake, steering left and the clutch release, all keys, from (0, 0, 0, 0, 1).
    const std::vector<Case> cases = {
        // r x dt x 10: throttle 1.0 x 0.01 x 10 = 0.1, brake 0.25 -> 0.025, steering 0.5 -> 0.05,
        // clutch 0.1 -> 0.01.
        {{0.5f, 1.0f, 0.25f, 0.1f, false}, 0.01f, 4, {0.4f, 0.1f, 0.1f, -0.2f, 0.96f}},
        {{0.0f, 0.0f, 0.0f, 0.0f, false}, 0.01f, 50, {0, 0, 0, 0, 1.0f}},
        {{0.2f, 0.5f, 0.5f, 0.2f, false}, 0.0f, 50, {0, 0, 0, 0, 1.0f}},
    };
    for (const Case& c : cases) {
        // The clutch starts fully in and its key is not pressed, so its release is measured
        // alongside the rising values.
        DrivingInputs inputs = WithValues({0, 0, 0, 0, 1});
        Controls controls;
        controls.Press({kControlAccelerate, kControlBrake, kControlHandbrake, kControlSteerLeft});
        for (int i = 0; i < c.steps; ++i) {
            inputs.Update(controls.records, c.rates, c.dt);
        }
        ExpectValues(inputs, c.expected, "rates");
    }
}

TEST(DrivingInputsTest, AxisControlsPassTheirValueStraightThrough) {
    struct Case {
        const char* name;
        Controls controls;
        Values expected;
    };
    const std::vector<Case> cases = {
        {"pedals",
         Controls().Axis(kControlAccelerate, 0.3f).Axis(kControlBrake, 0.8f).Axis(kControlClutchIn, 0.2f),
         {0.3f, 0.8f, 0, 0, 0.2f}},
        {"handbrake lever", Controls().Axis(kControlHandbrake, 0.45f), {0, 0, 0.45f, 0, 0}},
        {"wheel left",
         Controls().Axis(kControlSteerLeft, 0.6f).Axis(kControlSteerRight, 0.0f),
         {0, 0, 0, -0.6f, 0}},
        {"wheel right",
         Controls().Axis(kControlSteerLeft, 0.0f).Axis(kControlSteerRight, 0.25f),
         {0, 0, 0, 0.25f, 0}},
        {"left deflection wins over right",
         Controls().Axis(kControlSteerLeft, 0.4f).Axis(kControlSteerRight, 0.9f),
         {0, 0, 0, -0.4f, 0}},
        {"wheel centred",
         Controls().Axis(kControlSteerLeft, 0.0f).Axis(kControlSteerRight, 0.0f),
         {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // From values far from the targets: an axis sets its value at once, whatever the time step.
        DrivingInputs inputs = WithValues({0.9f, 0.1f, 0.7f, 0.5f, 0.8f});
        Controls controls = c.controls;
        // Controls not on an axis are released keys and ramp from the start values; the axis ones must not.
        inputs.Update(controls.records, DrivingRates(), 0.0f);
        // The table states only what the axis controls produce. With a time step of 0 a released
        // key cannot move its value, so an input without an axis is expected to keep its start
        // value, which is filled in below.
        Values expected = c.expected;
        const Values start{0.9f, 0.1f, 0.7f, 0.5f, 0.8f};
        if (controls.records[kControlAccelerate].kind != Control::kKindAxis)
            expected.throttle = start.throttle;
        if (controls.records[kControlBrake].kind != Control::kKindAxis)
            expected.brake = start.brake;
        if (controls.records[kControlHandbrake].kind != Control::kKindAxis)
            expected.handbrake = start.handbrake;
        // Looking at the left half is enough because the cases put both steering halves on axes or
        // neither.
        if (controls.records[kControlSteerLeft].kind != Control::kKindAxis)
            expected.steering = start.steering;
        if (controls.records[kControlClutchIn].kind != Control::kKindAxis)
            expected.clutch = start.clutch;
        ExpectValues(inputs, expected, c.name);
    }
}

// Steering passes straight through only when both halves are axes; a mixed pair is handled like
// two keys.
TEST(DrivingInputsTest, SteeringWithOnlyOneSideOnAnAxisRampsByActiveFlags) {
    // Steer Left on an axis but Steer Right on a key: the ramp runs, and the axis counts only when active.
    DrivingInputs inputs;
    Controls controls;
    controls.Axis(kControlSteerLeft, 0.4f); // not active (0.5 or less)
    for (int i = 0; i < 10; ++i) {
        inputs.Update(controls.records, DrivingRates(), kStep);
    }
    // Exactly 0: an inactive 0.4 neither sets the steering nor starts a ramp.
    EXPECT_EQ(inputs.steering, 0.0f);
    controls.Axis(kControlSteerLeft, 0.9f);
    for (int i = 0; i < 10; ++i) {
        inputs.Update(controls.records, DrivingRates(), kStep);
    }
    // Ten steps of 0.005 give -0.05. The deflection of 0.9 only makes the control active; it is
    // neither the target nor a factor in the speed.
    EXPECT_NEAR(inputs.steering, -0.05f, kTolerance);
}

// The request is -2 for no gear, -1 for reverse, 0 for neutral and the gear number for a forward
// gear. With second, third and fifth active together the result is 5, whatever order they were
// pressed in, and first beats reverse.
TEST(DrivingInputsTest, GearRequestsFollowTheGearControls) {
    struct Case {
        const char* name;
        std::vector<ControlId> active;
        bool hold;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"nothing, no hold option", {}, false, -2},
        {"nothing, hold option: neutral", {}, true, 0},
        {"reverse", {kControlReverseGear}, false, -1},
        {"first", {kControlFirstGear}, true, 1},
        {"fourth", {kControlFourthGear}, false, 4},
        {"seventh", {kControlSeventhGear}, true, 7},
        {"highest active gear wins", {kControlSecondGear, kControlFifthGear, kControlThirdGear}, false, 5},
        {"forward gear wins over reverse", {kControlReverseGear, kControlFirstGear}, false, 1},
    };
    for (const Case& c : cases) {
        DrivingRates rates;
        rates.gearSelectButtonHold = c.hold;
        DrivingInputs inputs;
        // The flag is set by hand because Press makes controls active without binding them; with
        // the flag at 0 the request would not be updated.
        inputs.gearControlsBound = 1;
        inputs.requestedGear = 3; // replaced on every step while the gear controls are bound
        Controls controls;
        for (ControlId id : c.active) {
            controls.Press({id});
        }
        inputs.Update(controls.records, rates, kStep);
        EXPECT_EQ(inputs.requestedGear, c.expected) << c.name;
    }
}

// Follows one object through press and release, so the 3 from the first step must be replaced in
// the second: by 0 with the hold option, by -2 without it. A gear request is not remembered once
// its control is inactive.
TEST(DrivingInputsTest, ReleasingAllGearButtonsRequestsNeutralOnlyWithTheHoldOption) {
    for (const bool hold : {true, false}) {
        DrivingRates rates;
        rates.gearSelectButtonHold = hold;
        DrivingInputs inputs;
        inputs.gearControlsBound = 1;
        Controls held;
        held.Press({kControlThirdGear});
        inputs.Update(held.records, rates, kStep);
        EXPECT_EQ(inputs.requestedGear, 3);
        inputs.Update(Controls().records, rates, kStep);
        EXPECT_EQ(inputs.requestedGear, hold ? 0 : -2) << "hold " << hold;
    }
}

// The hold option is on so that a mistaken update would show: it would write 4 here, or 0 if the
// active control were overlooked, instead of leaving -2.
TEST(DrivingInputsTest, WithoutBoundGearControlsTheStoredGearNeverChanges) {
    DrivingRates rates;
    rates.gearSelectButtonHold = true;
    DrivingInputs inputs;
    Controls controls;
    // Unbound gear controls never become active, but even an active one must not count while the flag is 0.
    controls.Press({kControlFourthGear});
    inputs.SetGearControlsBound(Controls().records);
    // An assertion that stops the test, as the check below means nothing if the flag is set.
    ASSERT_EQ(inputs.gearControlsBound, 0);
    for (int i = 0; i < 1000; ++i) {
        inputs.Update(controls.records, rates, kStep);
    }
    EXPECT_EQ(inputs.requestedGear, -2);
}

// A gear control counts as bound when it is on a button or an axis, or on a key other than the
// unbound one. Neutral is not among the gear controls that count: binding it alone leaves the flag
// at 0.
TEST(DrivingInputsTest, GearControlsCountAsBoundUnlessAllAreOnTheUnboundKey) {
    struct Case {
        const char* name;
        Controls controls;
        uint8_t expected;
    };
    Controls onButton;
    // Only the kind changes and the key code keeps its default, so this case proves that the key
    // code is not what decides for a button. The axis case below works the same way.
    onButton.records[kControlSeventhGear].kind = Control::kKindButton;
    Controls onAxis;
    onAxis.records[kControlReverseGear].kind = Control::kKindAxis;
    const std::vector<Case> cases = {
        {"all unbound", Controls(), 0},
        {"other controls bound", Controls().Bind(kControlNeutral, 30).Bind(kControlZeroHMD, 31), 0},
        {"reverse on a key", Controls().Bind(kControlReverseGear, 19), 1},
        {"first on a key", Controls().Bind(kControlFirstGear, 2), 1},
        {"seventh on a button", onButton, 1},
        {"reverse on an axis", onAxis, 1},
    };
    for (const Case& c : cases) {
        DrivingInputs inputs;
        // Starts from the opposite of the expected value, so the call has to write the flag in
        // both directions; a call that only ever set it, or did nothing, would fail.
        inputs.gearControlsBound = 1 - c.expected;
        inputs.SetGearControlsBound(c.controls.records);
        EXPECT_EQ(inputs.gearControlsBound, c.expected) << c.name;
    }
}

TEST(DrivingInputsTest, RatesComeFromThePlayerFile) {
    // Each rate gets a different value, so two fields mixed up in the conversion would be noticed.
    // The values are copied without arithmetic, which is why exact comparison is used.
    PlayerFile profile;
    profile.keyboardSteering.Set(0.1f);
    profile.keyboardThrottle.Set(0.3f);
    profile.keyboardBrake.Set(0.7f);
    profile.keyboardClutch.Set(0.9f);
    profile.gearSelectButtonHold.Set(1);
    const DrivingRates rates = DrivingRates::FromPlayerFile(profile);
    EXPECT_EQ(rates.steering, 0.1f);
    EXPECT_EQ(rates.throttle, 0.3f);
    EXPECT_EQ(rates.brake, 0.7f);
    EXPECT_EQ(rates.clutch, 0.9f);
    EXPECT_TRUE(rates.gearSelectButtonHold);

    // An untouched player file must give the same rates that the hand-worked ramps above rely on.
    const PlayerFile defaults;
    const DrivingRates standard = DrivingRates::FromPlayerFile(defaults);
    EXPECT_EQ(standard.steering, 0.2f);
    EXPECT_EQ(standard.throttle, 0.5f);
    EXPECT_EQ(standard.brake, 0.5f);
    EXPECT_EQ(standard.clutch, 0.2f);
    EXPECT_FALSE(standard.gearSelectButtonHold);
}

using DrivingSessionTest = SdlInputTest;

// Receives the results of GetDrivingInputs. The fields follow the order of that call's arguments,
// with steering first, unlike Values.
struct Outputs {
    float steering = 0.0f;
    float throttle = 0.0f;
    float brake = 0.0f;
    float handbrake = 0.0f;
    float clutch = 0.0f;
    int32_t gear = 0;
};

// The physics steps of one frame: they all see the controls as this frame's update left them.
Outputs Steps(int count) {
    // This holds only the latest outputs. The ramps themselves live in gHWInput, so a second call
    // to Steps continues where the first stopped, and the outputs of the last step are what a test
    // sees.
    Outputs out;
    for (int i = 0; i < count; ++i) {
        gHWInput.GetDrivingInputs(kStep, out.steering, out.throttle, out.brake, out.handbrake, out.clutch,
                                  out.gear);
    }
    return out;
}

// Three frames in a row on one session, each starting from the values the previous one left.
TEST_F(DrivingSessionTest, KeyboardDriverGetsRampedPedalsFromTheDefaultKeys) {
    StartInput();
    Press(30); // A: Accelerate
    Frame();
    Outputs out = Steps(40);
    EXPECT_NEAR(out.throttle, 0.5f, kTolerance);
    EXPECT_EQ(out.brake, 0.0f);
    EXPECT_EQ(out.gear, -2);
    // The next frame: A released, Z (Brake) and Q (Clutch) pressed.
    Release(30);
    Press(44);
    Press(16);
    Frame();
    out = Steps(20);
    // The held brake key speeds up the release: 0.5 - 20 x 0.01875 = 0.125, where the plain rate
    // would leave 0.25.
    EXPECT_NEAR(out.throttle, 0.5f - 20 * 0.01875f, kTolerance);
    EXPECT_NEAR(out.brake, 0.25f, kTolerance);
    EXPECT_EQ(out.clutch, 1.0f);
    // Z is not released, so the brake keeps rising during the next 100 steps: from 0.25 it is full
    // after 60 more and then stays clamped. The remaining throttle of 0.125 is gone after 7 steps.
    Release(16);
    Press(51); // comma: Steer Left
    Frame();
    out = Steps(100);
    EXPECT_NEAR(out.clutch, 0.5f, kTolerance);
    EXPECT_NEAR(out.steering, -0.5f, kTolerance);
    EXPECT_NEAR(out.brake, 1.0f, kTolerance);
    EXPECT_EQ(out.throttle, 0.0f);
    EXPECT_EQ(out.gear, -2);
}

TEST_F(DrivingSessionTest, RampRatesComeFromThePlayerFile) {
    // Both rates differ from the defaults, so the expected values, 0.25 for the throttle and 0.8
    // for the steering, could not come from the standard 0.5 and 0.2.
    gPlayerFile.keyboardThrottle.Set(0.25f);
    gPlayerFile.keyboardSteering.Set(0.8f);
    StartInput();
    Press(30);
    Press(52); // period: Steer Right
    Frame();
    const Outputs out = Steps(40);
    EXPECT_NEAR(out.throttle, 40 * 0.25f * kStep * 10.0f, kTolerance);
    EXPECT_NEAR(out.steering, 40 * 0.8f * kStep * 10.0f, kTolerance);
}

// Takes a raw controller reading through the axis conversion to the steering output, with each
// half of one axis bound to its own steering control.
TEST_F(DrivingSessionTest, WheelOnAxisHalvesSteersDirectly) {
    gPlayerFile.controlBindings[kControlSteerLeft].Set(1, 2);  // JOY1 X-
    gPlayerFile.controlBindings[kControlSteerRight].Set(1, 1); // JOY1 X+
    VirtualController& wheel = Plug({kAxisMid});
    StartInput();
    // Range 0..65535, centre 0.5, dead zone 0.05 and sensitivity 2 x 0.5: linear outside the dead zone.
    const float centre = 32767.5f;
    // Half of the dead zone lies on each side of the centre: 65535 x 0.05 x 0.5 = 1638.375. The
    // half range left for steering is therefore 32767.5 - 1638.375 = 31129.125.
    const float halfDeadZone = 65535.0f * 0.05f * 0.5f;
    struct Case {
        int16_t reading;
        float steering;
    };
    // Readings are signed, while the formulas use the 0..65535 range, so 32768 is added: -16384
    // becomes 16384 and 16384 becomes 49152. The first gives -(32767.5 - 18022.375) / 31129.125,
    // about -0.4737. The ends must reach exactly full lock in spite of the dead zone.
    const std::vector<Case> cases = {
        {kAxisMid, 0.0f},
        {kAxisMin, -1.0f},
        {kAxisMax, 1.0f},
        {-16384, -(centre - (16384.0f + halfDeadZone)) / (centre - halfDeadZone)},
        {16384, ((49152.0f - halfDeadZone) - centre) / ((65535.0f - halfDeadZone) - centre)},
    };
    for (const Case& c : cases) {
        wheel.SetAxis(0, c.reading);
        Frame();
        // One step is enough: an axis passes straight through.
        EXPECT_NEAR(Steps(1).steering, c.steering, 1e-4f) << c.reading;
    }
}

// Runs a shifter through press, hold, release and reverse, once with the hold option and once
// without it.
TEST_F(DrivingSessionTest, GearShifterButtonsRequestGearsAndNeutralWithTheHoldOption) {
    struct Case {
        uint8_t hold;
        int32_t pressFrame;
        int32_t heldFrame;
        int32_t releasedFrame;
    };
    // Held gear controls stay active while the button is down; otherwise only on the press frame.
    const std::vector<Case> cases = {{1, 3, 3, 0}, {0, 3, -2, -2}};
    for (const Case& c : cases) {
        // The cast makes the trace print a number; a uint8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.hold));
        gPlayerFile.gearSelectButtonHold.Set(c.hold);
        // Binding codes count buttons from 13, while SetButton counts from 0, so code 15 matches
        // index 2 and code 13 matches index 0.
        gPlayerFile.controlBindings[kControlThirdGear].Set(1, 15);   // JOY1 B3
        gPlayerFile.controlBindings[kControlReverseGear].Set(1, 13); // JOY1 B1
        VirtualController& shifter = Plug({});
        StartInput();
        ASSERT_EQ(gHWInput.driving.gearControlsBound, 1);
        // Before any button is pressed, the hold option already asks for neutral.
        EXPECT_EQ(Steps(1).gear, c.hold == 1 ? 0 : -2);
        shifter.SetButton(2, true);
        Frame();
        // Several steps within one frame see the same controls, so a press that is active for just
        // this frame still gives the gear on the last of the four steps.
        EXPECT_EQ(Steps(4).gear, c.pressFrame);
        // A frame with no change to the button: this is where the two modes part, 3 with the hold
        // option and -2 without it.
        Frame();
        EXPECT_EQ(Steps(4).gear, c.heldFrame);
        shifter.SetButton(2, false);
        Frame();
        EXPECT_EQ(Steps(4).gear, c.releasedFrame);
        shifter.SetButton(0, true);
        Frame();
        EXPECT_EQ(Steps(1).gear, -1);
        // The loop starts another session, so this one is ended and the controllers and input
        // elements are cleared before the next pass plugs in a new shifter. The shifter reference
        // must not be used after this.
        gHWInput.Post();
        controllers_.clear();
        ResetInputElements();
    }
}

// The hold option is on because an idle session with bound gears would then report 0; a steady -2
// therefore shows that the gear logic is off.
TEST_F(DrivingSessionTest, WithNoGearControlBoundTheGearStaysUnrequested) {
    gPlayerFile.gearSelectButtonHold.Set(1);
    StartInput();
    ASSERT_EQ(gHWInput.driving.gearControlsBound, 0);
    for (int frame = 0; frame < 5; ++frame) {
        // Presses a different key each frame and releases none, so more and more keys are held,
        // and none of them may produce a gear request.
        Press(30 + frame);
        Frame();
        EXPECT_EQ(Steps(10).gear, -2);
    }
    // Binding one and restarting the session turns the requests on.
    gPlayerFile.controlBindings[kControlFirstGear].Set(0, 2);
    gHWInput.Post();
    StartInput();
    EXPECT_EQ(gHWInput.driving.gearControlsBound, 1);
    // First gear is bound but not pressed, so the hold option gives neutral, 0, where the earlier
    // session gave -2.
    EXPECT_EQ(Steps(1).gear, 0);
}

} // namespace

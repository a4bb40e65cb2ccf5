/*
 * Registers the control settings of the player file: a name, a default, a range and often an
 * explanatory text for each entry. One method does the work on the PlayerFile's own member
 * entries. It defines the section, then the general input settings, the per-axis calibration, the
 * bindings and the force feedback values. Entries with fixed names are written out one by one.
 * Per-axis names are built from loop indices, and the bindings come from a constant table that
 * keeps the order of definition apart from the control ids.
 */
#include <cfloat>
#include <cstdint>
#include <cstdio>

#include "game/plrfile.h"

namespace {

// The negated value serves as the lower bound where a range is open on both sides. FLT_MIN would
// not do there, because it is the smallest positive normal float and not the most negative one.
constexpr float kLargestFloat = FLT_MAX;

// Rule-built keys are formatted into a buffer of this size.
constexpr int kKeySize = 64;

// Indexed by the axis number in the per-axis loop, so the order here must match the axis order of
// the entry arrays. If kAxes grows, a name has to be added too: a missing initializer becomes a
// null pointer, which must not reach the %s that prints it.
const char* const kAxisNames[PlayerFile::kAxes] = {"X", "Y", "Z", "RX", "RY", "RZ", "S0", "S1"};

// The control bindings in file order, each with the control id whose entry it is and its default pair.
struct BindingDefinition {
    // Index into controlBindings, used without a bounds check. It is independent of the row's
    // position in the table.
    int control;
    // Points to a string literal, so the pointer stays valid for the whole run of the program.
    const char* key;
    // First half of the default pair. It is 0 in every row, including the unbound ones, so the
    // type alone does not tell whether a control has a default.
    int32_t type;
    // Second half of the default pair. kNone here marks a control that starts without a binding.
    int32_t code;
};

// Short alias that keeps the table readable while still following the value that BindingEntry
// itself uses for unbound.
constexpr int32_t kNone = BindingEntry::kUnboundCode;

// Ids 0 to 43 each appear exactly once, though not in ascending order: the gear rows 26 to 33 sit
// between 6 and 7, and 22 comes after 34. Keep that property when editing. A repeated id would
// define one entry twice and leave another undefined. Too many rows fail to compile, but a missing
// row is silently filled with id 0 and a null key.
const BindingDefinition kBindings[PlayerFile::kBindingCount] = {
    {0, "Control - Accelerate", 0, 30},
    {1, "Control - Brake", 0, 44},
    {2, "Control - Steer Left", 0, 51},
    {3, "Control - Steer Right", 0, 52},
    {4, "Control - Shift Up", 0, 56},
    {5, "Control - Shift Down", 0, 184},
    {6, "Control - Neutral", 0, kNone},
    {26, "Control - Reverse Gear", 0, kNone},
    {27, "Control - First Gear", 0, kNone},
    {28, "Control - Second Gear", 0, kNone},
    {29, "Control - Third Gear", 0, kNone},
    {30, "Control - Fourth Gear", 0, kNone},
    {31, "Control - Fifth Gear", 0, kNone},
    {32, "Control - Sixth Gear", 0, kNone},
    {33, "Control - Seventh Gear", 0, kNone},
    {7, "Control - Clutch In", 0, 16},
    {8, "Control - Display Mode", 0, 28},
    {9, "Control - Pit Request", 0, 31},
    {10, "Control - Pit Menu Up", 0, 200},
    {11, "Control - Pit Menu Down", 0, 208},
    {12, "Control - Pit Menu Inc", 0, 205},
    {13, "Control - Pit Menu Dec", 0, 203},
    {14, "Control - TCOverride", 0, 24},
    {15, "Control - Launch Control", 0, 53},
    {16, "Control - Speed Limiter", 0, 38},
    {17, "Control - Bias Forward", 0, 26},
    {18, "Control - Bias Rearward", 0, 27},
    {19, "Control - Look Left", 0, 47},
    {20, "Control - Look Right", 0, 49},
    {21, "Control - Rear Look", 0, 48},
    {23, "Control - Instant Replay", 0, 19},
    {24, "Control - Pause", 0, 25},
    {25, "Control - Restart Race", 0, 21},
    {34, "Control - Zero HMD", 0, kNone},
    {22, "Control - Display Vehicle Labels", 0, 15},
    {35, "Control - Ignition", 0, kNone},
    {36, "Control - Starter", 0, kNone},
    {37, "Control - Horn", 0, kNone},
    {38, "Control - Headlights", 0, kNone},
    {39, "Control - Handbrake", 0, kNone},
    {40, "Control - Look Up", 0, kNone},
    {41, "Control - Look Down", 0, kNone},
    {42, "Control - Look Roll Left", 0, kNone},
    {43, "Control - Look Roll Right", 0, kNone},
};

} // namespace

// Numeric entries take their name, default, lower bound and upper bound in that order, followed by
// the explanatory text or null when there is none. The default must be given in the same type as
// the bounds, so integer entries use plain integers and float entries use the f suffix.
void PlayerFile::DefineControlEntries() {
    // Rewritten for every generated entry and gone when the method returns, so its contents are
    // only good for the Define call that directly follows the formatting.
    char key[kKeySize];
    // Holds the generated axis description. It has the same short lifetime as key but is filled
    // only once per axis, for the dead zone entry.
    char comment[kKeySize];
    controlsSection.Define("Controls");
    keyboardSteering.Define("Keyboard Steering", 0.2f, 0.0f, 1.0f, nullptr, true);
    keyboardThrottle.Define("Keyboard Throttle", 0.5f, 0.0f, 1.0f, nullptr, true);
    keyboardBrake.Define("Keyboard Brake", 0.5f, 0.0f, 1.0f, nullptr, true);
    keyboardClutch.Define("Keyboard Clutch", 0.2f, 0.0f, 1.0f, nullptr, true);
    forceFeedback.Define("Force Feedback", 0, 0, 1, nullptr, true);
    mimicSteering.Define("Mimic Steering", 1, 0, 1, "Mimic AI or pitlane assistance with force feedback",
                         true);
    // Off by default, so a gear button is not expected to stay pressed while the gear is engaged.
    gearSelectButtonHold.Define(
        "Gear Select Button Hold", 0, 0, 1,
        "Enable this option if using a gear select device that holds down a joystick button while in a gear "
        "and releases all buttons in neutral (such as the Act-Labs USB Shifter)",
        true);
    alternateRearlookActivation.Define(
        "Alternate Rearlook Activation", 1, 0, 1,
        "if left look and right look are both pressed, rearlook becomes activated", true);
    vfx3DHeadTracking.Define("VFX-3D Head Tracking", 0, 0, 1,
                             "Enable this option if you have a VFX-3D HMD and you want to enable head "
                             "tracking (VFX driver v. 2.6 must be installed)",
                             true);
    // An exponent of 1.0 leaves the tracking linear. For a deflection of 0.5, an exponent of 2.0
    // gives 0.25, which is slower near the center, and 0.5 gives about 0.71, which is faster. The
    // bounds span all finite floats, so the useful region is described only by the text. The yaw
    // and roll entries follow the same pattern.
    hmdPitchExponent.Define("HMD Pitch Exponent", 1.0f, -kLargestFloat, kLargestFloat,
                            "Exponent to apply to pitch tracking.  > 1.0 makes tracking near-center slower, "
                            "> 0 & < 1.0 makes tracking near-center faster.",
                            true);
    hmdYawExponent.Define("HMD Yaw Exponent", 1.0f, -kLargestFloat, kLargestFloat,
                          "Exponent to apply to yaw tracking.  > 1.0 makes tracking near-center slower, > 0 "
                          "& < 1.0 makes tracking near-center faster.",
                          true);
    hmdRollExponent.Define("HMD Roll Exponent", 1.0f, -kLargestFloat, kLargestFloat,
                           "Exponent to apply to roll tracking.  > 1.0 makes tracking near-center slower, > "
                           "0 & < 1.0 makes tracking near-center faster.",
                           true);
    // The upper bound 44 equals the number of rows in kBindings, but it is a separate literal. A
    // change to the table does not carry over to it.
    optionsNumControls.Define("Options Num Controls", 26, 26, 44,
                              "Number of configurable controls displayed in options", true);

    // Defines three entries for each axis of each controller. The indices in the keys are part of
    // the stored names, so changing the format or the numbering would make the names differ from
    // those in existing player files.
    for (int c = 0; c < kControllers; ++c) {
        for (int a = 0; a < kAxes; ++a) {
            // The %2.2d format pads to two digits, so controller 0 and axis 4 give "Axis [00, 04]
            // Dead Zone".
            std::snprintf(key, sizeof key, "Axis [%2.2d, %2.2d] Dead Zone", c, a);
            // The text counts controllers from one while the key counts from zero. Controller
            // index 0 with axis index 4 is described as "Controller 1 RY".
            std::snprintf(comment, sizeof comment, "Controller %d %s", c + 1, kAxisNames[a]);
            axisDeadZone[c][a].Define(key, 0.05f, 0.0f, 1.0f, comment, true);
            std::snprintf(key, sizeof key, "Axis [%2.2d, %2.2d] Sensitivity", c, a);
            axisSensitivity[c][a].Define(key, 0.5f, 0.0f, 1.0f, nullptr, true);
            std::snprintf(key, sizeof key, "Axis [%2.2d, %2.2d] Center", c, a);
            // Only the first axis of a controller carries the explanation, so the text is not
            // repeated for the other axes. The default 0.5 is the middle of the range.
            axisCenter[c][a].Define(
                key, 0.5f, 0.0f, 1.0f,
                a == 0 ? "0.0=min, 0.5=center, 1.0=max (use to correct centering or split-axis issues)"
                       : nullptr,
                true);
        }
    }

    // Walks the table in row order but stores by control id. The eighth row, for example, has id
    // 26, so "Control - Reverse Gear" goes into controlBindings[26] and not into slot 7. Code that
    // looks up a control by its id therefore does not depend on the table order.
    for (const BindingDefinition& binding : kBindings) {
        controlBindings[binding.control].Define(binding.key, binding.type, binding.code);
    }

    // Both this and the effects level default to 0, meaning no device and no effects, in line with
    // the Force Feedback switch above, which also starts at 0.
    ffbDeviceType.Define("FFB Device Type", 0, 0, 3,
                         "Type of FFB controller: 0=none 1=wheel, 2=stick/custom, 3=rumble pad.", true);
    ffbEffectsLevel.Define(
        "FFB Effects Level", 0, 0, 5,
        "Number of FFB effects to use: 0=No Effects, 1=Low, 2=Medium, 3=High, 4=Full, 5=Custom.", true);
    ffbGain.Define("FFB Gain", 1.0f, 0.0f, 1.0f, "Strength of Force Feedback effects.  Range 0.0 to 1.0.",
                   true);
    ffbThrottleFXOnSteerAxis.Define(
        "FFB Throttle FX on steer axis", 0, 0, 1,
        "0 = Throttle effects on throttle axis, 1 = throttle effects on steering axis.", true);
    ffbBrakeFXOnSteerAxis.Define("FFB Brake FX on steer axis", 0, 0, 1,
                                 "0 = Brake effects on brake axis, 1 = brake effects on steering axis.",
                                 true);
    // The default 0.0 disables the steering vibration, so the magnitude, slope and wave type below
    // matter only once this is raised.
    ffbSteerVibeFreqMult.Define(
        "FFB steer vibe freq mult", 0.0f, 0.0f, 100000000.0f,
        "Controls frequency of steering vibration. Recommended: 0.5 to 1.0, 0.0 disables steering vibration.",
        true);
    // Forms a line together with the slope: magnitude = zero magnitude + slope * frequency. With
    // the default slope of 0.0 the magnitude stays at 0.12 for every frequency. With a slope of
    // 0.01, a frequency of 10 would give 0.22. The throttle and brake vibrations use the same pair
    // of settings.
    ffbSteerVibeZeroMagnitude.Define("FFB steer vibe zero magnitude", 0.12f, -100000000.0f, 100000000.0f,
                                     "Magnitude of steering vibration at 0mph (reference point).", true);
    ffbSteerVibeSlope.Define("FFB steer vibe slope", 0.0f, -100000000.0f, 100000000.0f,
                             "Slope of line defining magnitude as a function of frequency (used with FFB "
                             "steer vibe zero magnitude).",
                             true);
    ffbSteerVibeWaveType.Define(
        "FFB steer vibe wave type", 0, 0, 4,
        "Type of wave to use for vibe: 0=Sine, 1=Square, 2=Triangle, 3=Sawtooth up, 4=Sawtooth down.", true);
    // The lower bound is 0.01 and not 0, because a weight of zero would ignore every new force
    // calculation.
    ffbSteerForceAverageWeight.Define(
        "FFB steer force average weight", 0.5f, 0.01f, 1.0f,
        "How much weight is given to new steering force calculations each frame (0.01 - 1.0). Lower values "
        "will smooth out the steering force, but will also add latency.",
        true);
    // Shapes the force as a power curve. For a force at half of full scale, an exponent of 0.5
    // yields about 0.71, 1.0 leaves 0.5, and 2.0 yields 0.25.
    ffbSteerForceExponent.Define("FFB steer force exponent", 1.0f, 0.0f, 100000000.0f,
                                 "Steering force output \"sensitivity\".  Range 0.0 to infinity.  0.0 to 1.0 "
                                 "= higher sensitivity, greater than 1.0 = lower sensitivity.",
                                 true);
    // The range must include negative values, since the sign selects the pull direction for
    // controllers that would otherwise turn the wrong way.
    ffbSteerForceInputMax.Define("FFB steer force input max", 11500.0f, -100000000.0f, 100000000.0f,
                                 "Recommended: 11500 (-11500 if controller pulls in the wrong direction).",
                                 true);
    ffbSteerForceOutputMax.Define("FFB steer force output max", 1.0f, -100000000.0f, 100000000.0f,
                                  "Maximum force output of steering force, recommendation 0.8 to 2.0", true);
    ffbSteerForceGripWeight.Define("FFB steer force grip weight", 0.8f, 0.0f, 1.0f,
                                   "Range 0.0 to 1.0, recommended: 0.4 to 0.9.  How much weight is given to "
                                   "tire grip when calculating steering force.",
                                   true);
    // With the default 0.015, a change from 0.500 to 0.510 is too small to trigger an update,
    // while a change to 0.520 is enough.
    ffbSteerUpdateThresh.Define("FFB steer update thresh", 0.015f, 0.0f, 1.0f,
                                "Amount of change required to update steer force/vibe (0.0 - 1.0). Lower "
                                "values = steering force updated more frequently = lower frame rate.",
                                true);
    // The coefficient is signed, while the saturation that goes with it runs only from 0 to 1. The
    // damper pair below has the same shape.
    ffbSteerFrictionCoefficient.Define("FFB steer friction coefficient", 0.1f, -1.0f, 1.0f,
                                       "Coefficient to use for steering friction.  Range: -1.0 to 1.0", true);
    ffbSteerFrictionSaturation.Define("FFB steer friction saturation", 1.0f, 0.0f, 1.0f,
                                      "Saturation value to use for steering friction.  Range: 0 - 1.0", true);
    ffbSteerDamperCoefficient.Define("FFB steer damper coefficient", 0.1f, -1.0f, 1.0f,
                                     "Coefficient to use for steering damper.  Range: -1.0 to 1.0", true);
    ffbSteerDamperSaturation.Define("FFB steer damper saturation", 1.0f, 0.0f, 1.0f,
                                    "Saturation value to use for steering damper.  Range: 0 - 1.0", true);
    // A scale factor on the engine frequency: at the default 0.1, an engine frequency of 100 Hz
    // becomes a vibration of 10 Hz.
    ffbThrottleVibeFreqMult.Define(
        "FFB throttle vibe freq mult", 0.1f, 0.0f, 100000000.0f,
        "Scales actual engine frequency to force FFB vibration frequency.  Suggested range: 0.10 to 0.50",
        true);
    ffbThrottleVibeZeroMagnitude.Define("FFB throttle vibe zero magnitude", 0.175f, -100000000.0f,
                                        100000000.0f,
                                        "Magnitude of engine vibration at 0rpm (reference point).", true);
    ffbThrottleVibeSlope.Define("FFB throttle vibe slope", 0.0f, -100000000.0f, 100000000.0f,
                                "Slope of line defining magnitude as a function of frequency (used with FFB "
                                "throttle vibe zero magnitude).",
                                true);
    ffbThrottleVibeWaveType.Define(
        "FFB throttle vibe wave type", 0, 0, 4,
        "Type of wave to use for vibe: 0=Sine, 1=Square, 2=Triangle, 3=Sawtooth up, 4=Sawtooth down.", true);
    ffbThrottleVibeUpdateThresh.Define("FFB throttle vibe update thresh", 0.08f, 0.0f, 1.0f,
                                       "Amount of change required to update throttle vibe (0.0 - 1.0)", true);
    // A multiplier of 0.0 scales every brake frequency to zero, so the brake vibration needs a
    // positive value here before its frequency follows the brakes.
    ffbBrakeVibeFreqMult.Define(
        "FFB brake vibe freq mult", 0.0f, 0.0f, 100000000.0f,
        "Scales actual brake rotational frequency to force feedback vibration frequency.", true);
    // Bounded to 0.0 through 1.0, unlike the steering and throttle counterparts, which accept
    // large values of either sign.
    ffbBrakeVibeZeroMagnitude.Define("FFB brake vibe zero magnitude", 0.175f, 0.0f, 1.0f,
                                     "Magnitude of brake vibration at 0mph (reference point).", true);
    ffbBrakeVibeSlope.Define("FFB brake vibe slope", 0.0f, -100000000.0f, 100000000.0f,
                             "Slope of line defining magnitude as a function of frequency (used with FFB "
                             "brake vibe zero magnitude).",
                             true);
    ffbBrakeVibeWaveType.Define(
        "FFB brake vibe wave type", 0, 0, 4,
        "Type of wave to use for vibe: 0=Sine, 1=Square, 2=Triangle, 3=Sawtooth up, 4=Sawtooth down.", true);
    ffbBrakeVibeUpdateThresh.Define("FFB brake vibe update thresh", 0.05f, 0.0f, 1.0f,
                                    "Amount of change required to update brake vibe (0.0 to 1.0)", true);
    ffbRumbleStripMagnitude.Define(
        "FFB rumble strip magnitude", 0.35f, 0.0f, 1.0f,
        "How strong the rumble strip rumble is.  Range 0.0 to 1.0, 0.0 disables effect.", true);
    // Relative to wheel revolutions: at the default 0.65, a wheel turning 10 times per second
    // gives 6.5 rumbles per second.
    ffbRumbleStripFreqMult.Define("FFB rumble strip freq mult", 0.65f, 0.0f, 100000000.0f,
                                  "Rumble stip frequency multiplier 1.0 = one rumble per wheel rev.", true);
    ffbRumbleStripWaveType.Define(
        "FFB rumble strip wave type", 0, 0, 5,
        "Type of wave to use for vibe: 0=Sine, 1=Square, 2=Triangle, 3=Sawtooth up, 4=Sawtooth down.", true);
    // Signed, so a negative value reverses the side to which the wheel is pulled.
    ffbRumbleStripPullFactor.Define(
        "FFB rumble strip pull factor", 1.5f, -100000000.0f, 100000000.0f,
        "How strongly wheel pulls right/left when running over a rumble strip. Suggested range: -1.5 to 1.5.",
        true);
    ffbRumbleStripUpdateThresh.Define("FFB rumble strip update thresh", 0.05f, 0.0f, 1.0f,
                                      "Amount of change required to update rumble strip effect (0.0 - 1.0)",
                                      true);
    ffbJoltMagnitude.Define("FFB jolt magnitude", 1.5f, -100000000.0f, 100000000.0f,
                            "How strong jolts from other cars (or walls) are.  Suggested Range: -2.0 to 2.0.",
                            true);

    // Each axis of each device gets saturation and coefficient entries for the positive and the
    // negative side, so a spring can be asymmetric. The defaults are the same on both sides. With
    // two-digit indices the longest key here has 43 characters, which fits the buffer. A longer
    // name that did not fit would be cut off by snprintf without any error.
    for (int j = 0; j < kControllers; ++j) {
        for (int a = 0; a < kAxes; ++a) {
            // Keys use separate brackets for device and axis, as in "FFB Joy[01] Axis[00] Spring
            // Saturation Pos", unlike the combined form of the calibration keys above. Both
            // indices count from zero.
            std::snprintf(key, sizeof key, "FFB Joy[%2.2d] Axis[%2.2d] Spring Saturation Pos", j, a);
            ffbSpringSaturationPos[j][a].Define(key, 1.0f, 0.0f, 1.0f,
                                                "DirectInput Saturation to use for spring", true);
            std::snprintf(key, sizeof key, "FFB Joy[%2.2d] Axis[%2.2d] Spring Coefficient Pos", j, a);
            ffbSpringCoefficientPos[j][a].Define(key, 0.5f, 0.0f, 1.0f,
                                                 "DirectInput Coefficient to use for spring", true);
            std::snprintf(key, sizeof key, "FFB Joy[%2.2d] Axis[%2.2d] Spring Saturation Neg", j, a);
            ffbSpringSaturationNeg[j][a].Define(key, 1.0f, 0.0f, 1.0f,
                                                "DirectInput Saturation to use for spring", true);
            std::snprintf(key, sizeof key, "FFB Joy[%2.2d] Axis[%2.2d] Spring Coefficient Neg", j, a);
            ffbSpringCoefficientNeg[j][a].Define(key, 0.5f, 0.0f, 1.0f,
                                                 "DirectInput Coefficient to use for spring", true);
        }
    }
}

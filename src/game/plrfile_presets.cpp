/*
 * Turns a few coarse level choices in a player profile into many individual settings, using
 * constant tables with one row per level or device type. ApplyPresets drives a full pass: it
 * settles the control and display levels from the controllers present and the configuration, then
 * runs the other preset routines. Each routine reads its own selector entry, so that entry must
 * hold its final value first. Level 0 tells a routine to leave its settings alone, except for
 * force feedback, where 0 is a device type with its own row.
 */
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/config.h"
#include "game/plrfile.h"
#include "game/setup.h"

namespace {

// Control ids (the input manager's order) of the bindings the control preset stores.
enum PresetControl : int {
    // These values index controlBindings directly, so they must keep matching its order. Ids
    // missing from the list, such as 6 and 22, are not touched by the presets.
    kAccelerate = 0,
    kBrake = 1,
    kSteerLeft = 2,
    kSteerRight = 3,
    kShiftUp = 4,
    kShiftDown = 5,
    kClutchIn = 7,
    kDisplayMode = 8,
    kPitRequest = 9,
    kPitMenuUp = 10,
    kPitMenuDown = 11,
    kPitMenuInc = 12,
    kPitMenuDec = 13,
    kTCOverride = 14,
    kLaunchControl = 15,
    kSpeedLimiter = 16,
    kBiasForward = 17,
    kBiasRearward = 18,
    kLookLeft = 19,
    kLookRight = 20,
    kRearLook = 21,
    kInstantReplay = 23,
    kPause = 24,
    kRestartRace = 25,
    kZeroHMD = 34,
};

constexpr int kKeyboardBinding = 0;
// The code is then a controller element instead of a key. In the table below, the second
// controller's codes lie 29 above the first's: X+ is 1 and 30, B1 is 13 and 42.
constexpr int kElementBinding = 1;

// The game-mode copies the rule preset acts on.
constexpr int kPresetPracticeCopy = 1;
constexpr int kPresetQuickCopy = 2;
// Together with copy 2, this copy also receives a race length from the rule preset; copy 1 does
// not.
constexpr int kPresetRaceCopy = 3;

// The highest number of opponents a grid of 104 cars leaves.
constexpr int kPresetMaxOpponents = 103;

// An unset link counts as no controller, so the choice of controls falls back to the keyboard.
bool PresetControllerPresent(int controller) {
    return PlayerFile::links.isControllerPresent != nullptr &&
           PlayerFile::links.isControllerPresent(controller);
}

// The rows of kDifficultyLevels are filled by position, so fields and rows must be reordered
// together. Two swapped int32_t fields would still compile and silently exchange their values.
struct DifficultyLevel {
    int32_t steeringHelp;
    int32_t throttleControl;
    int32_t brakeHelp;
    int32_t antilockBrakes;
    int32_t spinRecovery;
    int32_t invulnerability;
    int32_t autopit;
    int32_t oppositeLock;
    int32_t stabilityControl;
    int32_t shiftMode;
    // Rises through the levels as 75, 85, 95, 100 and 100, while the driving helps above fall or
    // stay level.
    int32_t aiDriverStrength;
    // Stays at 0.25 up to level 4 and doubles to 0.5 at level 5, the step that separates the two
    // levels with strength 100.
    float aiRealism;
    // This and damageMultiplier are the same in all five rows, so changing the level never alters
    // them, but applying a preset does overwrite a player's own value.
    int32_t autoClutch;
    int32_t damageMultiplier;
};

// Levels 1 to 5.
constexpr DifficultyLevel kDifficultyLevels[5] = {
    {2, 2, 2, 2, 2, 1, 1, 1, 2, 3, 75, 0.25f, 1, 100}, {2, 2, 1, 2, 1, 1, 1, 1, 2, 3, 85, 0.25f, 1, 100},
    {1, 2, 0, 2, 0, 1, 0, 0, 1, 3, 95, 0.25f, 1, 100}, {0, 2, 0, 2, 0, 0, 0, 0, 0, 3, 100, 0.25f, 1, 100},
    {0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 100, 0.5f, 1, 100},
};

// One assignment: control picks the entry in controlBindings, and type decides whether code is
// read as a key or as a controller element.
struct PresetBinding {
    int control;
    int32_t type;
    int32_t code;
};

// The driving bindings of control levels 1 (keyboard), 2 (first controller) and 3 (second controller).
constexpr PresetBinding kDrivingBindings[3][6] = {
    {{kSteerRight, kKeyboardBinding, 52},
     {kSteerLeft, kKeyboardBinding, 51},
     {kAccelerate, kKeyboardBinding, 30},
     {kBrake, kKeyboardBinding, 44},
     {kShiftUp, kKeyboardBinding, 56},
     {kShiftDown, kKeyboardBinding, 184}},
    {{kSteerRight, kElementBinding, 1},  // JOY1 X+
     {kSteerLeft, kElementBinding, 2},   // JOY1 X-
     {kAccelerate, kElementBinding, 4},  // JOY1 Y-
     {kBrake, kElementBinding, 3},       // JOY1 Y+
     {kShiftUp, kElementBinding, 13},    // JOY1 B1
     {kShiftDown, kElementBinding, 14}}, // JOY1 B2
    {{kSteerRight, kElementBinding, 30}, // JOY2 X+
     {kSteerLeft, kElementBinding, 31},  // JOY2 X-
     {kAccelerate, kElementBinding, 33}, // JOY2 Y-
     {kBrake, kElementBinding, 32},      // JOY2 Y+
     {kShiftUp, kElementBinding, 42},    // JOY2 B1
     {kShiftDown, kElementBinding, 43}}, // JOY2 B2
};

// The keyboard bindings every control level stores.
constexpr PresetBinding kCommonBindings[] = {
    {kClutchIn, kKeyboardBinding, 16},      {kRearLook, kKeyboardBinding, 48},
    {kLookLeft, kKeyboardBinding, 47},      {kLookRight, kKeyboardBinding, 49},
    {kBiasForward, kKeyboardBinding, 26},   {kBiasRearward, kKeyboardBinding, 27},
    {kSpeedLimiter, kKeyboardBinding, 38},  {kInstantReplay, kKeyboardBinding, 19},
    {kDisplayMode, kKeyboardBinding, 28},   {kPitRequest, kKeyboardBinding, 31},
    {kPitMenuUp, kKeyboardBinding, 200},    {kPitMenuDown, kKeyboardBinding, 208},
    {kPitMenuInc, kKeyboardBinding, 205},   {kPitMenuDec, kKeyboardBinding, 203},
    {kRestartRace, kKeyboardBinding, 21},   {kZeroHMD, kKeyboardBinding, 89},
    {kPause, kKeyboardBinding, 25},         {kTCOverride, kKeyboardBinding, 24},
    {kLaunchControl, kKeyboardBinding, 53},
};

// Filled by position from kDisplayLevels, so a new field needs a value at the same place in each
// of the four rows.
struct DisplayLevel {
    int32_t specialFX;
    int32_t inCarDash;
    int32_t rearview;
    int32_t rearviewParticles;
    int32_t trackDetail;
    int32_t playerDetail;
    int32_t opponentDetail;
    float garageDetail;
    // Skid, dust, smoke and particle detail alike.
    int32_t particleDetail;
    int32_t specular;
    int32_t environmentMap;
    int32_t shadows;
    int32_t skyboxDetail;
    int32_t pageTransitions;
    int32_t pitcrewDetail;
    int32_t dynamicLighting;
    // Applied only while mapOppDetailToVisible is non-zero. The top level's 104 covers the full
    // grid that kPresetMaxOpponents is based on: 103 opponents and the player.
    int32_t maxVisibleVehicles;
};

// Levels 1 to 4.
constexpr DisplayLevel kDisplayLevels[4] = {
    {1, 0, 0, 0, 0, 1, 1, 0.3f, 1, 0, 0, 1, 0, 0, 0, 0, 12},
    {2, 1, 0, 0, 1, 2, 1, 0.4f, 1, 1, 0, 2, 2, 1, 0, 1, 15},
    {3, 1, 1, 1, 2, 2, 2, 0.5f, 2, 1, 0, 3, 2, 1, 1, 2, 18},
    {4, 1, 1, 1, 3, 3, 3, 0.6f, 3, 1, 1, 3, 2, 1, 2, 2, 104},
};

// Audio levels 1 to 4.
constexpr int32_t kAudioMaximumEffects[4] = {12, 14, 16, 16};
// Separates levels 3 and 4, which share the limit of 16 effects.
constexpr int32_t kAudioSoundDetail[4] = {0, 1, 2, 3};

// One row per device type, again filled by position. Many neighbouring fields share a type, so a
// value put in the wrong place would not be caught by the compiler.
struct ForceFeedbackType {
    // Set for the wheel alone, while the brake flag below is set for both the wheel and the rumble
    // pad.
    int32_t throttleFXOnSteerAxis;
    int32_t brakeFXOnSteerAxis;
    float steerVibeFreqMult;
    float steerVibeZeroMagnitude;
    float steerVibeSlope;
    int32_t steerVibeWaveType;
    float steerForceAverageWeight;
    float steerForceExponent;
    float steerForceInputMax;
    float steerForceOutputMax;
    float steerForceGripWeight;
    float steerUpdateThresh;
    // Each row uses the same number for friction and damper coefficients, for example 0.175 twice
    // for the wheel, with both saturations at 1.
    float steerFrictionCoefficient;
    float steerFrictionSaturation;
    float steerDamperCoefficient;
    float steerDamperSaturation;
    float throttleVibeFreqMult;
    float throttleVibeZeroMagnitude;
    float throttleVibeSlope;
    int32_t throttleVibeWaveType;
    float throttleVibeUpdateThresh;
    float brakeVibeFreqMult;
    float brakeVibeZeroMagnitude;
    float brakeVibeSlope;
    int32_t brakeVibeWaveType;
    float brakeVibeUpdateThresh;
    float rumbleStripMagnitude;
    float rumbleStripFreqMult;
    int32_t rumbleStripWaveType;
    float rumbleStripPullFactor;
    float rumbleStripUpdateThresh;
    // Zero for no device and strongest for the rumble pad: 0, 1, 0.75 and 2 by type.
    float joltMagnitude;
    // Of every controller axis: saturations are always 1.
    float springCoefficient;
};

// Device types 0 none, 1 wheel, 2 stick or custom, 3 rumble pad.
constexpr ForceFeedbackType kForceFeedbackTypes[4] = {
    {0,      0,    0.0f, 0.12f, 0.0f,  0,    1.0f,   0.0f,  11500.0f, 1.6f,  0.8f,
     0.015f, 0.1f, 1.0f, 0.1f,  1.0f,  0.0f, 0.175f, 0.0f,  0,        0.08f, 0.0f,
     0.175f, 0.0f, 0,    0.05f, 0.25f, 0.0f, 0,      1.25f, 0.075f,   0.0f,  0.5f},
    {1,      1,      0.2f, 0.035f, 0.0f,  0,     0.6f,  0.8f, 11500.0f, 1.8f,  0.9f,
     0.015f, 0.175f, 1.0f, 0.175f, 1.0f,  0.17f, 0.09f, 0.0f, 0,        0.08f, 0.9f,
     0.1f,   0.0f,   0,    0.05f,  0.35f, 0.6f,  0,     1.5f, 0.075f,   1.0f,  0.0f},
    {0,      0,      0.5f, 0.12f,  0.0f,   0,    0.6f,  2.0f,  11500.0f, 1.85f, 0.7f,
     0.015f, 0.075f, 1.0f, 0.075f, 1.0f,   0.1f, 0.15f, 0.0f,  0,        0.08f, 1.0f,
     0.15f,  0.0f,   0,    0.05f,  0.275f, 0.7f, 0,     1.55f, 0.075f,   0.75f, 0.075f},
    {0,      1,    0.0f, 0.12f, 0.0f, 0,    1.0f, 1.0f, 0.0f,   1.0f,  1.0f,
     0.1f,   0.0f, 1.0f, 0.0f,  1.0f, 1.0f, 0.5f, 0.0f, 0,      0.08f, 0.0f,
     0.175f, 0.0f, 0,    0.05f, 1.0f, 1.0f, 0,    0.0f, 0.075f, 2.0f,  0.0f},
};

} // namespace

// Applies the presets to the whole profile. CreatePlayer calls it with setControls true, so a new
// player gets bindings to match the controllers found.
void PlayerFile::ApplyPresets(bool setControls) {
    if (setControls) {
        // The first controller wins over the second, and the keyboard is the fallback: level 2,
        // then 3, then 1.
        SetBasicControls(PresetControllerPresent(0) ? 2 : (PresetControllerPresent(1) ? 3 : 1));
    } else {
        // Only the level entry changes here. No binding is written, so the existing ones stay.
        basicControls.Set(1);
    }

    // A stored 0 keeps the player's own display settings. Otherwise the level follows the
    // configured object detail, so detail 2 gives level 3 and detail 3 or more gives level 4.
    // ApplyBasicDisplayPreset reads the result below.
    if (basicDisplay.value > 0) {
        basicDisplay.Set(std::min(gConfig.ObjectDetail() + 1, 4));
    }

    // The scene's own name is copied first: selecting may rebuild the catalogue's texts.
    if (const SceneEntry* scene = gSceneList.GetCurrent()) {
        char name[SceneEntry::kNameSize];
        std::snprintf(name, sizeof name, "%s", scene->name);
        gSceneList.SelectByName(name);
    }

    ApplyForceFeedbackPreset();
    ApplyDifficultyPreset();
    ApplyBasicRulesPreset();
    ApplyBasicDisplayPreset();
    ApplyBasicAudioPreset();
}

// Level 3, for example, uses row 2 and sets brakeHelp to 0 and aiDriverStrength to 95.
void PlayerFile::ApplyDifficultyPreset() {
    const int level = difficulty.value;
    if (level == 0) {
        return;
    }
    // Levels the table lacks are reset to 0 instead of just skipped, so the stored entry no longer
    // names a row that does not exist.
    if (level < 0 || level > 5) {
        difficulty.Set(0);
        return;
    }
    const DifficultyLevel& preset = kDifficultyLevels[level - 1];
    steeringHelp.Set(preset.steeringHelp);
    throttleControl.Set(preset.throttleControl);
    brakeHelp.Set(preset.brakeHelp);
    antilockBrakes.Set(preset.antilockBrakes);
    spinRecovery.Set(preset.spinRecovery);
    invulnerability.Set(preset.invulnerability);
    autopit.Set(preset.autopit);
    oppositeLock.Set(preset.oppositeLock);
    stabilityControl.Set(preset.stabilityControl);
    shiftMode.Set(preset.shiftMode);
    aiDriverStrength.Set(preset.aiDriverStrength);
    aiRealism.Set(preset.aiRealism);
    autoClutch.Set(preset.autoClutch);
    damageMultiplier.Set(preset.damageMultiplier);
}

// Writes to the mode copies 1 to 3 and not to the working copy 0, which picks the values up when
// SetSettingsType next selects one of those modes.
void PlayerFile::ApplyBasicRulesPreset() {
    const int level = basicRules.value;
    if (level == 0) {
        return;
    }
    // Levels 1 and 2 differ only in this block. Any other non-zero level skips it but still gets
    // the multipliers, failure rate and opponents below.
    if (level == 1 || level == 2) {
        const bool keepRules = level == 2;
        for (int copy : {kPresetPracticeCopy, kPresetQuickCopy, kPresetRaceCopy}) {
            flagRules[copy].Set(keepRules ? 1 : 0);
        }
        privateTestDay.Set(keepRules ? 0 : 1);
        for (int copy : {kPresetQuickCopy, kPresetRaceCopy}) {
            // Level 1 uses 0.05, the same fraction ApplyRaceLengthRules treats as its minimum, and
            // level 2 uses half distance.
            raceLength[copy].Set(keepRules ? 0.5f : 0.05f);
        }
    }
    // One place is left for the player: a grid of 20 gives 19 opponents. A grid of 0 gives 0
    // instead of -1, and one above 104 gives 103.
    const int opponentCount = std::clamp(gConfig.GetGridSize() - 1, 0, kPresetMaxOpponents);
    for (int copy : {kPresetPracticeCopy, kPresetQuickCopy, kPresetRaceCopy}) {
        fuelConsumptionMultiplier[copy].Set(1);
        tireWearMultiplier[copy].Set(1);
        failureRate[copy].Set(static_cast<int32_t>(FailureRate::TimeScaled));
        opponents[copy].Set(opponentCount);
    }
    quickRaceStartingPos.Set(23);
}

// Stores the clamped level, so 7 is kept as 3. Level 0 is stored too but leaves all bindings as
// they are.
void PlayerFile::SetBasicControls(int level) {
    level = std::clamp(level, 0, 3);
    basicControls.Set(level);
    if (level == 0) {
        return;
    }
    // The driving ids and the common ids do not overlap, so neither loop overwrites a binding the
    // other has set.
    for (const PresetBinding& binding : kDrivingBindings[level - 1]) {
        controlBindings[binding.control].Set(binding.type, binding.code);
    }
    // Only the keyboard level sets this; levels 2 and 3 leave the present value in place.
    if (level == 1) {
        speedSensitiveSteering.Set(0.6f);
    }
    for (const PresetBinding& binding : kCommonBindings) {
        controlBindings[binding.control].Set(binding.type, binding.code);
    }
}

void PlayerFile::ApplyBasicDisplayPreset() {
    const int level = basicDisplay.value;
    if (level == 0) {
        return;
    }
    // A level outside 1 to 4 skips the table but, unlike 0, still receives the fixed values and
    // texture detail that follow.
    if (level >= 1 && level <= 4) {
        const DisplayLevel& preset = kDisplayLevels[level - 1];
        specialFX.Set(preset.specialFX);
        inCarDash.Set(preset.inCarDash);
        rearview.Set(preset.rearview);
        rearviewParticles.Set(preset.rearviewParticles);
        trackDetail.Set(preset.trackDetail);
        playerDetail.Set(preset.playerDetail);
        opponentDetail.Set(preset.opponentDetail);
        garageDetail.Set(preset.garageDetail);
        // One column of the table feeds these four entries, so a level cannot give them different
        // values.
        skidDetail.Set(preset.particleDetail);
        dustDetail.Set(preset.particleDetail);
        smokeDetail.Set(preset.particleDetail);
        particleDetail.Set(preset.particleDetail);
        specular.Set(preset.specular);
        environmentMap.Set(preset.environmentMap);
        shadows.Set(preset.shadows);
        skyboxDetail.Set(preset.skyboxDetail);
        pageTransitions.Set(preset.pageTransitions);
        pitcrewDetail.Set(preset.pitcrewDetail);
        dynamicLighting.Set(preset.dynamicLighting);
        if (mapOppDetailToVisible.value != 0) {
            maxVisibleVehicles.Set(preset.maxVisibleVehicles);
        }
    }

    startingView.Set(0);
    playMovies.Set(1);
    toolTipDelay.Set(1.05f);
    measurementUnits.Set(static_cast<int32_t>(MeasurementUnits::Metric));
    messageCenterDetail.Set(3);
    automap.Set(1);
    // Configured details 1 and 2 both map to 2, while 0 maps to 1 and 3 to 3. Any other value
    // leaves the entry unchanged.
    switch (gConfig.TextureDetail()) {
    case 0:
        textureDetail.Set(1);
        break;
    case 1:
    case 2:
        textureDetail.Set(2);
        break;
    case 3:
        textureDetail.Set(3);
        break;
    default:
        break;
    }
}

// Level 0 and levels the tables lack are treated alike: nothing is written, and the stored level
// is not corrected.
void PlayerFile::ApplyBasicAudioPreset() {
    const int level = basicAudio.value;
    if (level < 1 || level > 4) {
        return;
    }
    maximumEffects.Set(kAudioMaximumEffects[level - 1]);
    soundDetail.Set(kAudioSoundDetail[level - 1]);
}

// The type indexes the table directly, with no subtraction as in the level presets. Type 0
// therefore writes a full set of values too, and only a type outside 0 to 3 leaves the settings
// alone.
void PlayerFile::ApplyForceFeedbackPreset() {
    const int type = ffbDeviceType.value;
    if (type < 0 || type > 3) {
        return;
    }
    const ForceFeedbackType& preset = kForceFeedbackTypes[type];
    ffbThrottleFXOnSteerAxis.Set(preset.throttleFXOnSteerAxis);
    ffbBrakeFXOnSteerAxis.Set(preset.brakeFXOnSteerAxis);
    ffbSteerVibeFreqMult.Set(preset.steerVibeFreqMult);
    ffbSteerVibeZeroMagnitude.Set(preset.steerVibeZeroMagnitude);
    ffbSteerVibeSlope.Set(preset.steerVibeSlope);
    ffbSteerVibeWaveType.Set(preset.steerVibeWaveType);
    ffbSteerForceAverageWeight.Set(preset.steerForceAverageWeight);
    ffbSteerForceExponent.Set(preset.steerForceExponent);
    ffbSteerForceInputMax.Set(preset.steerForceInputMax);
    ffbSteerForceOutputMax.Set(preset.steerForceOutputMax);
    ffbSteerForceGripWeight.Set(preset.steerForceGripWeight);
    ffbSteerUpdateThresh.Set(preset.steerUpdateThresh);
    ffbSteerFrictionCoefficient.Set(preset.steerFrictionCoefficient);
    ffbSteerFrictionSaturation.Set(preset.steerFrictionSaturation);
    ffbSteerDamperCoefficient.Set(preset.steerDamperCoefficient);
    ffbSteerDamperSaturation.Set(preset.steerDamperSaturation);
    ffbThrottleVibeFreqMult.Set(preset.throttleVibeFreqMult);
    ffbThrottleVibeZeroMagnitude.Set(preset.throttleVibeZeroMagnitude);
    ffbThrottleVibeSlope.Set(preset.throttleVibeSlope);
    ffbThrottleVibeWaveType.Set(preset.throttleVibeWaveType);
    ffbThrottleVibeUpdateThresh.Set(preset.throttleVibeUpdateThresh);
    ffbBrakeVibeFreqMult.Set(preset.brakeVibeFreqMult);
    ffbBrakeVibeZeroMagnitude.Set(preset.brakeVibeZeroMagnitude);
    ffbBrakeVibeSlope.Set(preset.brakeVibeSlope);
    ffbBrakeVibeWaveType.Set(preset.brakeVibeWaveType);
    ffbBrakeVibeUpdateThresh.Set(preset.brakeVibeUpdateThresh);
    ffbRumbleStripMagnitude.Set(preset.rumbleStripMagnitude);
    ffbRumbleStripFreqMult.Set(preset.rumbleStripFreqMult);
    ffbRumbleStripWaveType.Set(preset.rumbleStripWaveType);
    ffbRumbleStripPullFactor.Set(preset.rumbleStripPullFactor);
    ffbRumbleStripUpdateThresh.Set(preset.rumbleStripUpdateThresh);
    ffbJoltMagnitude.Set(preset.joltMagnitude);
    // Covers every axis of every controller, whether connected or not. Both directions get the
    // same coefficient, so the spring is symmetric; it is 0.5 for no device and 0 for the wheel.
    for (int controller = 0; controller < kControllers; ++controller) {
        for (int axis = 0; axis < kAxes; ++axis) {
            ffbSpringSaturationPos[controller][axis].Set(1.0f);
            ffbSpringSaturationNeg[controller][axis].Set(1.0f);
            ffbSpringCoefficientPos[controller][axis].Set(preset.springCoefficient);
            ffbSpringCoefficientNeg[controller][axis].Set(preset.springCoefficient);
        }
    }
}

/*
 * Declares the settings of a player file section by section, from SCENE to Graphic Options: each
 * entry gets its key, its default and, if it is a number, a lowest and highest value, with an
 * optional explanatory text. One method does it all in a straight run of Define calls on members
 * of PlayerFile, so control never branches on what a file holds. Settings kept once per game mode
 * are arrays, filled in loops that build each key with FormatModeKey in a shared local buffer. No
 * values are read from disk here; the code only describes what the entries look like.
 */
#include <cfloat>
#include <cstdint>

#include "game/plrfile.h"

namespace {

// FLT_MAX is the largest finite float, so as an upper bound it leaves a setting practically
// unlimited. The lower bound must be written as its negation: FLT_MIN is the smallest positive
// normal float, not the most negative number.
constexpr float kSceneLargestFloat = FLT_MAX;

// Per-mode keys are formatted into a buffer of this size.
constexpr int kSceneKeySize = 64;

} // namespace

// Numeric entries pass their arguments as default, minimum, maximum, explanatory text; string
// entries pass only default and text. Keep a default inside its own bounds when changing either. A
// null text means the entry has no explanation to go with it.
void PlayerFile::DefineSceneToGraphicsEntries() {
    // The loops below share this one buffer, and it dies with the method. A formatted key
    // therefore holds only until the next FormatModeKey call, so each one is handed to Define in
    // the same iteration, before the next index overwrites it.
    char key[kSceneKeySize];
    sceneSection.Define("SCENE");
    sceneFile.Define("Scene File", "", nullptr);
    sceneDescription.Define("Scene Description", "", nullptr);
    aiDatabaseFile.Define("AI Database File", "", nullptr);

    driverSection.Define("DRIVER");
    profileVehicleFile.Define("Profile Vehicle File", "", nullptr);
    vehicleFile.Define("Vehicle File", "", nullptr);
    driverName.Define("Driver Name", "", nullptr);
    nationality.Define("Nationality", "", nullptr);

    drivingAidsSection.Define("DRIVING AIDS");
    steeringHelp.Define("Steering Help", 1, 0, 2, nullptr, true);
    // The four values work as two bits: adding 1 adds grip, and adding 2 switches from the new
    // help to the original one. The default of 1 is thus the new help with grip, and 3 is the
    // original with grip.
    steeringHelpFunctionality.Define(
        "Steering Help Functionality", 1, 0, 3,
        "0 = new help, 1 = new help + grip, 2 = original Zorv 2001, 3 = original + grip", true);
    throttleControl.Define("Throttle Control", 1, 0, 2, nullptr, true);
    brakeHelp.Define("Brake Help", 1, 0, 2, nullptr, true);
    antilockBrakes.Define("Antilock Brakes", 1, 0, 2, nullptr, true);
    spinRecovery.Define("Spin Recovery", 1, 0, 2, nullptr, true);
    invulnerability.Define("Invulnerability", 1, 0, 1, nullptr, true);
    autopit.Define("Autopit", 1, 0, 1, nullptr, true);
    oppositeLock.Define("Opposite Lock", 1, 0, 1, nullptr, true);
    stabilityControl.Define("Stability Control", 1, 0, 2, nullptr, true);
    // This switch is phrased as a negative: 1 takes control away from the AI, and the default of 0
    // lets it drive the car. Autopit is exempt either way, so the two settings can be changed
    // independently.
    noAIControl.Define("No AI Control", 0, 0, 1, "AI never has control over car (except autopit)", true);
    pitcrewPush.Define(
        "Pitcrew Push", 1, 0, 1,
        "When out of fuel in pitlane, allows pitcrew to push car (use throttle and gear selection to direct)",
        true);
    autoClutch.Define("Auto Clutch", 1, 0, 1, nullptr, true);
    // Auto Lift and Auto Blip cover the same case, manual shifting with the automatic clutch, but
    // start out differently: lifting is off by default while blipping is on.
    autoLift.Define(
        "Auto Lift", 0, 0, 1,
        "Whether to automatically lift with manual shifting but auto-clutch (non-semiautomatic trans only)",
        true);
    autoBlip.Define(
        "Auto Blip", 1, 0, 1,
        "Whether to automatically blip with manual shifting but auto-clutch (non-semiautomatic trans only)",
        true);
    shiftMode.Define("Shift Mode", 3, 0, 4, nullptr, true);
    // The two override times guard opposite directions. This one holds back automatic shifting
    // after the driver has shifted; the next one holds back the driver after an automatic shift.
    // Both are fractions by default, 0.6 and 0.55, so they have to stay floating-point settings.
    manualShiftOverrideTime.Define(
        "Manual Shift Override Time", 0.6f, 0.0f, 9999.0f,
        "How long after a manual shift until auto shifting resumes (if auto-shifting is enabled)", true);
    autoShiftOverrideTime.Define("Auto Shift Override Time", 0.55f, 0.0f, 9999.0f,
                                 "How long after an automatic shift before user is allowed to manually shift",
                                 true);
    autoReverse.Define("Auto Reverse", 1, 0, 1, nullptr, true);
    speedSensitiveSteering.Define("Speed Sensitive Steering", 0.6f, 0.0f, 1.0f, nullptr, true);
    // The sense is easy to invert: 1, the default, is the normal physics rate, and 0 asks for the
    // much higher one.
    halfRate.Define("Half Rate", 1, 0, 1, "0 = super-high physics rate, 1 = normal", true);
    launchControl.Define("Launch Control", 1, 0, 1,
                         "Whether old cars get launch control because we failed to document it properly",
                         true);
    tireSampling.Define("Tire Sampling", 0, 0, 1,
                        "0 = normal, 1 = extra HAT samples (*slightly* more accurate over sharp curbs, "
                        "otherwise a waste of CPU)",
                        true);
    // The version number selects the format of the telemetry that is written, not of what is read.
    // It accepts 0 to 99, and the meaning of each number is not settled here.
    telemetryVersion.Define("Telemetry Version", 0, 0, 99, "Version of telemetry to write out", true);
    telemetryRate.Define("Telemetry Rate", 8, 0, 40, nullptr, true);
    telemetryInRace.Define("Telemetry In Race", 1, 0, 1, nullptr, true);
    // Each doubled backslash is a single one in the stored default, which gives a relative Windows
    // path with one folder level. The telemetry file below uses the same folder.
    telemetryExe.Define("Telemetry EXE", "telemetry\\zorv_telemetry.exe", nullptr);
    telemetryFile.Define("Telemetry File", "telemetry\\telemetry.spt", nullptr);

    mechanicalFailuresSection.Define("Mechanical Failures");
    // Every mode gets its own failure rate under its own key, with index i tying the key to the
    // array element. All copies start at 2, which is time-scaled, and not at the normal rate of 1.
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Failure Rate", key, sizeof key);
        failureRate[i].Define(key, 2, 0, 3,
                              "Mechanical failure rate (0-none, 1-normal, 2-timescaled, 3-season)", true);
    }

    raceConditionsSection.Define("Race Conditions");
    runPractice1.Define("Run Practice1", 1, 0, 1, nullptr, true);
    runPractice2.Define("Run Practice2", 1, 0, 1, nullptr, true);
    runPractice3.Define("Run Practice3", 1, 0, 1, nullptr, true);
    runPractice4.Define("Run Practice4", 1, 0, 1, nullptr, true);
    runQualify.Define("Run Qualify", 1, 0, 1, nullptr, true);
    runWarmup.Define("Run Warmup", 1, 0, 1, nullptr, true);
    // The value is an interval in seconds, not a switch, so it may be as large as a 32-bit signed
    // integer allows. With 60 the remaining time would be shown once a minute, and the default of
    // 0 shows nothing.
    raceTimer.Define("Race Timer", 0, 0, INT32_MAX,
                     "Seconds between displaying time remaining in race (zero disables)", true);
    aiFollowGrid.Define("AI Follow Grid", 1, 0, 1,
                        "AI follows center of grid locations during recon/formation", true);
    // The open and closed times follow each other before the formation lap. With the defaults that
    // makes 300 + 150 = 450 seconds, against 1800 if both are raised to their maximum of 900. The
    // minimum of 30 means neither span can be set to zero.
    reconPitOpen.Define("Recon Pit Open", 300, 30, 900,
                        "Time that pits remain open for recon laps (real-life is 900 seconds)", true);
    reconPitClosed.Define("Recon Pit Closed", 150, 30, 900,
                          "Time that pits are closed before formation lap (real-life is 900 seconds)", true);
    // Unlike its two neighbours this is an on/off switch for the display, not a number of seconds.
    reconTimer.Define("Recon Timer", 1, 0, 1, "Whether timer is displayed at top of screen", true);
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Reconnaissance", key, sizeof key);
        // The value counts laps, up to 12, so 0 means that a mode has no reconnaissance at all by
        // default.
        reconnaissance[i].Define(key, 0, 0, 12, "Reconnaissance laps", true);
    }
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Grid Walkthrough", key, sizeof key);
        // Multiplayer sessions start without the walkthrough.
        gridWalkthrough[i].Define(key, i == 5 ? 0 : 1, 0, 1, nullptr, true);
    }
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Formation Lap", key, sizeof key);
        formationLap[i].Define(key, 0, 0, 1, nullptr, true);
    }
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Flag Rules", key, sizeof key);
        flagRules[i].Define(key, 1, 0, 1, "Level of rule enforcement", true);
    }
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Weather", key, sizeof key);
        // One number selects among kinds of weather, from 0 to 5, and 0 is the default for every
        // mode.
        weather[i].Define(key, 0, 0, 5, "Random/season/sunny/etc.", true);
    }
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "TimeScaledWeather", key, sizeof key);
        timeScaledWeather[i].Define(key, 1, 0, 1, "Whether weather time is scaled with session length", true);
    }

    soundOptionsSection.Define("Sound Options");
    // The minimum is 1 rather than 0, so this limit cannot be used to silence the effects; the
    // volume settings do that, since they go down to 0.0.
    maximumEffects.Define("Maximum Effects", 16, 1, 64, "Maximum sound effects playing simultaneously", true);
    music.Define("Music", 1, 0, 1, "Music Toggle", true);
    // Whole seconds only: the bounds are integers, so a pause of half a second cannot be set.
    minAnnouncerPause.Define("Min Announcer Pause", 1, 0, 6, "in seconds", true);
    trackLoadCommentary.Define("Track Load Commentary", 1, 0, 1,
                               "Whether or not the commentator should talk during track loading", true);
    realtimeInMonitor.Define("Realtime In Monitor", 1, 0, 1, "Whether to play realtime sounds in monitor",
                             true);
    soundFXVolume.Define("SoundFX Volume", 1.0f, 0.0f, 1.0f, "0.0-1.0", true);
    engineVolume.Define("Engine Volume", 1.0f, 0.0f, 1.0f, "0.0-1.0", true);
    // Despite its key this is a sound setting: it scales a volume and does not change any driving
    // aid. It is a multiplier and not a 0.0-1.0 level, which is why the default of 1.75 and the
    // maximum of 16 may exceed 1.
    tractionControl.Define("Traction Control", 1.75f, 0.0f, 16.0f, "Volume multiplier", true);
    // This ratio and the next multiply on top of the other volumes, so 1.0 leaves a sound
    // unchanged. Setting this one to 2.0 and the other to 0.5 would make the player's car four
    // times as strong as the rest relative to the defaults.
    playerVolumeRatio.Define("Player Volume Ratio", 1.0f, 0.0f, 4.0f,
                             "Additional volume multiplayer for player's vehicle", true);
    otherVolumeRatio.Define("Other Volume Ratio", 1.0f, 0.0f, 4.0f,
                            "Additional volume multiplayer for other vehicles", true);
    musicVolume.Define("Music Volume", 0.35f, 0.0f, 1.0f, "0.0-1.0", true);
    pitVolume.Define("Pit Volume", 0.5f, 0.0f, 1.0f,
                     "0.0-1.0, controls volume of pit sounds while you're at the monitor", true);
    announcerVolume.Define("Announcer Volume", 0.5f, 0.0f, 1.0f, "0.0-1.0", true);
    soundDetail.Define("Sound Detail", 0, 0, 3, nullptr, true);
    // Crowd, airhorn, public address, pithorn and helicopter each have the same three settings:
    // range, shape and ambient. The texts on the crowd entries explain what they mean, and the
    // later groups carry none. Ambient is the distance within which the volume is at its maximum,
    // and its minimum of 0.1 keeps that distance above zero.
    crowdRange.Define("Crowd Range", 75.0f, 2.5f, 5000.0f, "Volume range parameter", true);
    crowdShape.Define("Crowd Shape", 0.75f, 0.0f, 1.0f, "Shape of volume attenuation", true);
    crowdAmbient.Define("Crowd Ambient", 2.5f, 0.1f, 1024.0f, "Ambient range where volume is maximum", true);
    airhornRange.Define("Airhorn Range", 75.0f, 2.5f, 5000.0f, nullptr, true);
    airhornShape.Define("Airhorn Shape", 0.75f, 0.0f, 1.0f, nullptr, true);
    airhornAmbient.Define("Airhorn Ambient", 2.5f, 0.1f, 1024.0f, nullptr, true);
    publicAddressRange.Define("Public Address Range", 50.0f, 2.5f, 5000.0f, nullptr, true);
    publicAddressShape.Define("Public Address Shape", 0.75f, 0.0f, 1.0f, nullptr, true);
    publicAddressAmbient.Define("Public Address Ambient", 2.5f, 0.1f, 1024.0f, nullptr, true);
    // The pithorn has the smallest default range and ambient of the five sources, 30 and 1.5, so
    // it fades out closer to its origin than the others, which start at 50 or 75.
    pithornRange.Define("Pithorn Range", 30.0f, 2.5f, 5000.0f, nullptr, true);
    pithornShape.Define("Pithorn Shape", 0.45f, 0.0f, 1.0f, nullptr, true);
    pithornAmbient.Define("Pithorn Ambient", 1.5f, 0.1f, 1024.0f, nullptr, true);
    helicopterRange.Define("Helicopter Range", 75.0f, 2.5f, 5000.0f, nullptr, true);
    helicopterShape.Define("Helicopter Shape", 0.7f, 0.0f, 1.0f, nullptr, true);
    helicopterAmbient.Define("Helicopter Ambient", 2.5f, 0.1f, 1024.0f, nullptr, true);

    graphicOptionsSection.Define("Graphic Options");
    broadcastOverlay.Define("Broadcast Overlay", 1, 0, 1, nullptr, true);
    textureDetail.Define("Texture Detail", 0, 0, 4, nullptr, true);
    rearview.Define("Rearview", 0, 0, 1, nullptr, true);
    rearviewWidth.Define("Rearview Width", 64.0f, 0.25f, 180.0f, nullptr, true);
    rearviewHeight.Define("Rearview Height", 14.0f, 0.25f, 180.0f, nullptr, true);
    rearviewParticles.Define("Rearview Particles", 0, 0, 1, nullptr, true);
    selfInRearview.Define("Self In Rearview", 0, 0, 1, "Show rear wing and rear wheels in rearview", true);
    vehicleSparks.Define("Vehicle Sparks", 0, 0, 1, "Whether sparks occur from vehicle-to-vehicle collisions",
                         true);
    backfireAnimSpeed.Define("Backfire Anim Speed", 30.0f, 1.0f, 128.0f, nullptr, true);
    movingSteeringWheel.Define("Moving Steering Wheel", 1, 0, 2, nullptr, true);
    hud.Define("HUD", 1, 0, 1, nullptr, true);
    // The value is a sum of modes, so the maximum of 7 is 1 + 2 + 4, all of them. The default of 3
    // is 1 + 2, which allows status and aids but not the engine and brake temperatures.
    lcdDisplayModes.Define("LCD Display Modes", 3, 0, 7,
                           "Add the modes to allow them: 1=status 2=aids 4=engine/brake temps", true);
    automap.Define("Automap", 1, 0, 1, nullptr, true);
    playerDetail.Define("Player Detail", 0, 0, 3, nullptr, true);
    opponentDetail.Define("Opponent Detail", 0, 0, 3, nullptr, true);
    garageDetail.Define("Garage Detail", 0.5f, 0.0f, 1.0f,
                        "LOD multiplier when vehicle is in garage (0.0-1.0)", true);
    shadows.Define("Shadows", 1, 0, 3, nullptr, true);
    pitcrewDetail.Define("Pitcrew Detail", 1, 0, 3, nullptr, true);
    specialFX.Define("Special FX", 1, 0, 4, nullptr, true);
    lightningProbability.Define("Lightning Probability", 1.0f, 0.0f, 1.5f,
                                "Probability of seeing lightning (0.0-1.5)", true);
    thunderProbability.Define("Thunder Probability", 1.5f, 0.0f, 1.5f,
                              "Probability of hearing thunder (0.0-1.5)", true);
    // The setting is a ceiling on the scrolling rate, so the default of 0.0 keeps the clouds
    // still.
    cloudScroll.Define("Cloud Scroll", 0.0f, 0.0f, 0.01f, "Maximum cloud scrolling rate (0.000-0.010)", true);
    cloudBlend.Define(
        "Cloud Blend", 0, 0, 1,
        "Whether to roll the rainy cloud map in across sky (only works with overhead not cylinder skies)",
        true);
    skyboxPositioning.Define("Skybox Positioning", 0.96f, 0.0f, 1.0f,
                             "Numbers less than 1.0 cause the skybox to get closer as you drive towards it",
                             true);
    // The radius has a minimum of 0.1, so the sphere that smoke and spray flow around never
    // shrinks to a point. Its offset below may take either sign: positive values put the centre
    // below the vehicle and negative ones above it.
    vehicleFlowRadius.Define("Vehicle Flow Radius", 4.0f, 0.1f, kSceneLargestFloat,
                             "Vehicle sphere radius for smoke/flames/dust/spray", true);
    vehicleFlowOffset.Define("Vehicle Flow Offset", 3.1f, -kSceneLargestFloat, kSceneLargestFloat,
                             "Offset below vehicle where sphere center is located", true);
    engineEmitterFlow.Define("Engine Emitter Flow", 0, 0, 1,
                             "Whether engine smoke/flames flow over emitting vehicle", true);
    tireEmitterFlow.Define("Tire Emitter Flow", 0, 0, 1, "Whether tire smoke/dust flow over emitting vehicle",
                           true);
    smokeFlow.Define("Smoke Flow", 0, 0, 1, "Whether all smoke/flames/dust flow over non-emitting vehicles",
                     true);
    // This setting and the two after it are sums of two flags, where 0 is off and 3 is both. They
    // differ from the three flow switches before them, which are plain 0 or 1.
    raindropFlow.Define("Raindrop Flow", 0, 0, 3,
                        "Add to enable: 1=flow over current 2=flow over other vehicles", true);
    rainsprayFlow.Define("Rainspray Flow", 0, 0, 3,
                         "Add to enable: 1=flow over current 2=flow over other vehicles", true);
    sparkFlow.Define("Spark Flow", 0, 0, 3, "Add to enable: 1=flow over current 2=flow over other vehicles",
                     true);
    glanceRate.Define("Glance Rate", 7.0f, 0.0f, kSceneLargestFloat, "Rate to follow controller for glancing",
                      true);
    // The angles are in radians, so 0.75 is about 43 degrees (0.75 x 57). Their bounds are
    // symmetric because a negative angle is valid and turns the view the other way. The two angles
    // that follow the steering, lean and lookahead, default to 0.0 and so have no effect until
    // set.
    lookUpDownAngle.Define("Look Up/Down Angle", 0.75f, -kSceneLargestFloat, kSceneLargestFloat,
                           "Angle to look up/down (pitch) w/ controller in radians (= degrees / 57)", true);
    leanaheadAngle.Define("Leanahead Angle", 0.0f, -kSceneLargestFloat, kSceneLargestFloat,
                          "Angle to lean head (roll) w/ steering in radians (= degrees / 57)", true);
    lookRollAngle.Define("Look Roll Angle", 0.75f, -kSceneLargestFloat, kSceneLargestFloat,
                         "Angle to lean head (roll) w/ controller in radians (= degrees / 57)", true);
    glanceAngle.Define("Glance Angle", 0.75f, -kSceneLargestFloat, kSceneLargestFloat,
                       "Angle to look left/right (yaw) w/ controller in radians (= degrees / 57)", true);
    lookaheadAngle.Define("Lookahead Angle", 0.0f, -kSceneLargestFloat, kSceneLargestFloat,
                          "Angle to lookahead (yaw) w/ steering in radians (= degrees / 57)", true);
    headPhysics.Define("Head Physics", 0.75f, 0.0f, 256.0f,
                       "Fraction of head physics movement applied to cockpit view (position AND rotation)",
                       true);
    // This factor applies on top of Head Physics and touches rotation only. With Head Physics at
    // 0.75 and this at 2.0, position moves by 0.75 of the physics motion and rotation by 1.5; at
    // the default of 1.0 both use the same fraction.
    headRotation.Define("Head Rotation", 1.0f, 0.0f, 256.0f,
                        "Additional head physics multiplier affecting rotation only", true);
    trackDetail.Define("Track Detail", 1, 0, 3, nullptr, true);
    groove.Define("Groove", 1, 0, 1, nullptr, true);
    environmentMap.Define("Environment Map", 0, 0, 1, nullptr, true);
    mipMapping.Define("MIP Mapping", 1, 0, 1, nullptr, true);
    compressedTextures.Define("Compressed Textures", 1, 0, 1, nullptr, true);
    specular.Define("Specular", 1, 0, 1, nullptr, true);
    dynamicLighting.Define("Dynamic Lighting", 1, 0, 2, nullptr, true);
    // The maximum and default of 104 equal RaceControlMessage::kMaxCars, so by default no car of a
    // full session is left out. The two numbers are written separately and have to be changed
    // together.
    maxVisibleVehicles.Define("Max Visible Vehicles", 104, 1, 104, nullptr, true);
    mapOppDetailToVisible.Define("Map OppDetail To Visible", 1, 0, 1,
                                 "Map opponent detail level to max visible vehicles", true);
    shadowsInTVCockpit.Define("Shadows In TV Cockpit", 1, 0, 1, nullptr, true);
    wheelsVisibleInCockpit.Define("Wheels Visible In Cockpit", 1, 0, 1, nullptr, true);
    inCarDash.Define("In Car Dash", 2, 0, 2, nullptr, true);
    dustDetail.Define("Dust Detail", 2, 0, 4, nullptr, true);
    smokeDetail.Define("Smoke Detail", 2, 0, 4, nullptr, true);
    skidDetail.Define("Skid Detail", 2, 0, 4, nullptr, true);
    particleDetail.Define("Particle Detail", 2, 0, 4, nullptr, true);
    startingView.Define("Starting View", 0, 0, 4, nullptr, true);
    skyboxDetail.Define("Skybox Detail", 2, 0, 2, nullptr, true);
    playerLivery.Define("Player Livery", "", "Overrides default paint job for track");
    // The minimum of 1.0 keeps this speed above zero. It is the speed at which the bias set by the
    // next entry, which may be negative, reaches its full amount.
    mipmapLODSpeed.Define("Mipmap LOD Speed", 100.0f, 1.0f, kSceneLargestFloat,
                          "Speed (MPH) at which maximum mipmap bias is used", true);
    mipmapLODBias.Define("Mipmap LOD Bias", 0.0f, -2.0f, 5.0f, nullptr, true);
    allowHUDInCockpit.Define("Allow HUD in cockpit", 1, 0, 1, nullptr, true);
    allowSwingmanInPitlane.Define("Allow Swingman in Pitlane", 0, 0, 1, nullptr, true);
    displayIcons.Define("Display Icons", 1, 0, 3,
                        "Icons displayed if HUD is off: 0 = none, 1 = flags only, 2 = all", true);
    // The scale runs backwards from what the key suggests: 1.0, the default, disables night
    // lighting, and lower values darken the night down to the night light level at 0.0.
    nightLighting.Define("Night Lighting", 1.0f, 0.0f, 1.0f,
                         "0.0 (night light level) to 1.0 (disabled): sunrise 4-6am, sunset 6-8pm, all lights "
                         "named \"nightlightXXX\" are toggled at 5:30am and 6:30pm",
                         true);
    alwaysRebuildHAT.Define("Always Rebuild HAT", 0, 0, 1,
                            "Build HAT database everytime tracks are loaded (for development purposes)",
                            true);
}

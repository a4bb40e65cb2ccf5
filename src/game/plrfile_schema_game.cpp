/*
 * Registers the game, multiplayer and general option settings of the player file with their
 * defaults, ranges and explanatory texts. One method fills PlayerFile's member entries, defining
 * each of its three sections ahead of the entries that belong to it. Settings that exist once per
 * game mode are arrays, filled in loops that build each copy's key with FormatModeKey. The default
 * number of opponents is the one value that depends on the caller, through the grid size. The
 * remaining defaults are constants.
 */
#include <cfloat>
#include <cstdint>

#include "game/plrfile.h"

namespace {

// Upper bound for values that have no natural limit. Their lower bound is given separately, so
// this is not used in negated form here.
constexpr float kGameLargestFloat = FLT_MAX;

// Per-mode keys are formatted into a buffer of this size.
constexpr int kGameKeySize = 64;

} // namespace

// The grid size affects only the opponents entries and is not checked here, so the caller must
// pass the size it really wants reflected in the defaults. Numeric entries are given as name,
// default, lower bound and upper bound, while text entries have no bounds.
void PlayerFile::DefineGameAndMultiplayerEntries(int gridSize) {
    // One buffer serves all the per-mode loops, and each pass overwrites it. It must stay an array
    // in this scope, since sizeof key is passed as its capacity and would yield only the pointer
    // size if key became a pointer.
    char key[kGameKeySize];
    gameOptionsSection.Define("Game Options");
    championshipBasicRules.Define("Championship Basic Rules", 1, 0, 4, nullptr, true);
    basicRules.Define("Basic Rules", 1, 0, 2, nullptr, true);
    basicControls.Define("Basic Controls", 0, 0, 3, nullptr, true);
    basicDisplay.Define("Basic Display", 2, 0, 4, nullptr, true);
    basicAudio.Define("Basic Audio", 2, 0, 3, nullptr, true);
    // The value is a sum of flags, so the upper bound 3 means both at once: 1 + 2. The default 1
    // turns on only the leader's split time.
    timesComparison.Define(
        "Times Comparison", 1, 0, 3,
        "add the following: 1=show leader's split time, 2=show split to leader instead of self", true);
    damageMultiplier.Define("Damage Multiplier", 1, 0, 200, nullptr, true);
    recordReplays.Define("Record Replays", 1, 0, 1, "whether to record replays or not", true);
    // Depends on Record Replays above being on. The two are separate entries, and nothing here
    // links their values.
    recordHotlaps.Define("Record Hotlaps", 1, 0, 1,
                         "whether to record hotlaps or not (must have replay recording on)", true);
    instantReplayLength.Define("Instant Replay Length", 15, 10, 180, nullptr, true);
    replayFidelity.Define("Replay Fidelity", 3, 0, 4, nullptr, true);
    privateTestDay.Define("Private Test Day", 1, 0, 1, nullptr, true);
    raceSession.Define("Race Session", 0, 0, 7, nullptr, true);
    quickRaceStartingPos.Define("Quick Race Starting Pos", 23, 0, 23, nullptr, true);
    damageDynamics.Define("Damage Dynamics", 1, 0, 1, nullptr, true);
    difficulty.Define("Difficulty", 1, 0, 5, nullptr, true);
    aiDriverStrength.Define("AI Driver Strength", 75, 70, 120, nullptr, true);
    // The default 7 is 1 + 2 + 4, so power, gearing and fuel are all adjusted with AI strength. A
    // value of 5 would select power and fuel but leave gearing alone.
    aiPowerCalibration.Define(
        "AI Power Calibration", 7, 0, 7,
        "Adjustments with AI strength (0=none, or add the following: 1=power, 2=gearing, 4=fuel)", true);
    aiAdditionalFuelMult.Define("AI Additional Fuel Mult", 0.95f, 0.1f, 2.0f,
                                "Additional fuel multiplier for AIs because of their driving style", true);
    // A fraction of the theoretical limit, so 0.98 means the AI aims for 98 percent of it. The
    // upper bound 2.0 also admits values beyond the theoretical limit. The two grip settings below
    // work the same way.
    aiBrakePowerUsage.Define("AI Brake Power Usage", 0.98f, 0.1f, 2.0f,
                             "Fraction of theoretical brake power that AI attempt to use", true);
    aiBrakeGripUsage.Define("AI Brake Grip Usage", 0.97f, 0.1f, 2.0f,
                            "Fraction of theoretical brake grip that AI attempt to use", true);
    aiCornerGripUsage.Define("AI Corner Grip Usage", 0.93f, 0.1f, 2.0f,
                             "Fraction of theoretical cornering grip that AI attempt to use", true);
    // The lower bound 0.1, here and for the minimum radius, keeps zero and negative values out of
    // the range for the performance tables.
    aiMaxLoad.Define("AI Max Load", 40000.0f, 0.1f, kGameLargestFloat,
                     "Maximum total load to set up theoretical performance tables", true);
    aiMinRadius.Define("AI Min Radius", 20.0f, 0.1f, kGameLargestFloat,
                       "Minimum radius turn to set up theoretical performance tables", true);
    playerCarEqual.Define("Player Car Equal", 1, 0, 1, nullptr, true);
    messageCenterDetail.Define("Message Center Detail", 3, 0, 3, nullptr, true);
    commentaryDetail.Define("Commentary Detail", 2, 0, 3, nullptr, true);
    playMovies.Define("Play Movies", 1, 0, 1, nullptr, true);
    lockedPitCam.Define("Locked Pit Cam", 1, 0, 1, nullptr, true);
    // The full signed range is given so that a stop can be shifted in either direction. The
    // default 0 leaves the schedule as it is.
    raceStintOffset.Define("Race Stint Offset", 0, INT32_MIN, INT32_MAX,
                           "Offset each scheduled pitstop in case you want to carry extra fuel", true);
    fidelityUnilateralNeutralizer.Define("Fidelity Unilateral Neutralizer", 0, 0, 9999, nullptr, true);
    autocalibrateAIMode.Define("Autocalibrate AI Mode", 0, 0, 3, nullptr, true);
    vehicleSpecificAISetups.Define(
        "Vehicle Specific AI Setups", 0, 0, 1,
        "If 1, search specific vehicle directory for \"<track>.<qual/race>.svm\" or \"<track>.svm\" or "
        "\"ai.svm\" before falling back on game.gdb defaults",
        true);
    defaultPlayerSetup.Define("Default Player Setup", 1, 0, 1,
                              "If 1, attempts to ensure player has default setup", true);
    aiRealism.Define("AI Realism", 0.5f, 0.0f, 1.0f, nullptr, true);
    displayDriverStats.Define("Display Driver Stats", 0, 0, 1, nullptr, true);
    displayTrackStats.Define("Display Track Stats", 0, 0, 1, nullptr, true);
    settingsType.Define("Settings Type", 2, 0, 6, nullptr, true);
    // A text entry, so it takes a default string and an explanation but no range.
    gdb.Define("GDB", "Zorv_2002.gdb", "The current GDB file to load");
    // The codes of the two unit settings run in opposite directions: 0 is metric here, but 0 is
    // MPH for speed. The defaults 0 and 1 together therefore give metric units throughout,
    // including KPH.
    measurementUnits.Define("Measurement Units", 0, 0, 1,
                            "Units for everything EXCEPT speed (0 = metric, 1 = english/imperial)", true);
    speedUnits.Define("Speed Units", 1, 0, 1, "0 = MPH, 1 = KPH", true);
    horizontalTireTemps.Define("Horizontal Tire Temps", 0, 0, 1, "In garage options", true);
    // Each per-mode setting has its own loop, so all copies of one setting are defined before the
    // next setting begins. Merging the loops would interleave the settings and change the order of
    // definition.
    for (int i = 0; i < kModeCopies; ++i) {
        // The key must be formatted before Define on every pass, because the buffer still holds
        // the name of the previous copy.
        FormatModeKey(i, "Qualify Laps", key, sizeof key);
        qualifyLaps[i].Define(key, 12, 1, 24, nullptr, true);
    }
    // Unlike the qualifying laps, which start at 1, the range here includes 0.
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Race Laps", key, sizeof key);
        raceLaps[i].Define(key, 5, 0, 32767, nullptr, true);
    }
    // The default equals the upper bound, so the time starts at the largest value the range
    // allows.
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Race Time", key, sizeof key);
        raceTime[i].Define(key, 32767, 0, 32767, nullptr, true);
    }
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Race Length", key, sizeof key);
        raceLength[i].Define(key, 0.1f, 0.0f, 1.0f, nullptr, true);
    }
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Speed Compensation", key, sizeof key);
        speedCompensation[i].Define(key, 0, 0, 1, nullptr, true);
    }
    // Only copies 2, 3 and 4 get a default derived from the grid size. The others start with no
    // opponents.
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Opponents", key, sizeof key);
        // The quick race, race and championship copies fill the grid; the value is kept as computed, even
        // outside the range.
        const bool fullGrid = i == 2 || i == 3 || i == 4;
        // One place on the grid is taken by the player, hence the subtraction. A grid size of 24
        // gives a default of 23. A grid size of 0 would give -1 and one of 110 would give 109,
        // both outside the range of 0 to 103.
        opponents[i].Define(key, fullGrid ? gridSize - 1 : 0, 0, 103, nullptr, true);
    }
    // The default of 10 seconds is shorter than the 30 suggested in the text.
    vehicleRemoval.Define("Vehicle Removal", 10.0f, 0.0f, 1000000000.0f,
                          "Seconds until stationary vehicle is removed from track (sug: 30)", true);
    debrisRemoval.Define("Debris Removal", 10.0f, 0.0f, 1000000000.0f,
                         "Seconds until stationary debris is removed from track (sug: 30)", true);
    partsDuration.Define("Parts Duration", 20.0f, 0.0f, 1000000000.0f,
                         "Seconds after parts break off before disappearing ... by default, happens before "
                         "normal debris removal (sug: 10000)",
                         true);
    crashRecovery.Define("Crash Recovery", 1, 0, 1, "Artificially keep cars on track or flip cars upright",
                         true);
    fines.Define("Fines", 0, 0, 1, "Get fines instead of penalties", true);
    extraStats.Define(
        "Extra Stats", 0, 0, 1,
        "Saves separate verbose stats for any session (instead of simple stats for most recent race only)",
        true);
    vehiclesPerTeam.Define("Vehicles Per Team", 2, 1, 3, "Used for assigning garage & pit (range: 1-3)",
                           true);
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Fuel Consumption Multiplier", key, sizeof key);
        fuelConsumptionMultiplier[i].Define(key, 1, 0, 7, nullptr, true);
    }
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Tire Wear Multiplier", key, sizeof key);
        tireWearMultiplier[i].Define(key, 1, 0, 7, nullptr, true);
    }
    // These are text entries, so there is no range to pass, and the null stands for the missing
    // explanation. Every mode starts with the same filter text.
    for (int i = 0; i < kModeCopies; ++i) {
        FormatModeKey(i, "Allowed Vehicles", key, sizeof key);
        allowedVehicles[i].Define(key, "AND: Zorv OpenWheel", nullptr);
    }
    // The lower bound is -1 because that value switches the sleep off. At the default of 25
    // milliseconds, an inactive game runs its message loop at most about 40 times per second, and
    // at 250 about 4 times.
    inactiveSleepTime.Define(
        "Inactive Sleep Time", 25, -1, 250,
        "number of milliseconds to sleep each message loop if the game is not the active application (-1 to "
        "disable, 250 max).  will give more CPU to other apps when minimized, etc.",
        true);

    // From here on the entries belong to the multiplayer section, so a new multiplayer setting
    // goes below this line and above the Options section.
    multiplayerOptionsSection.Define("Multiplayer Options");
    netConnectionType.Define("Net Connection Type", 1, 0, 4,
                             "0 - 28K, 1 - 56k, 2 - ISDN, 3 - cable/dsl, 4 - LAN", true);
    multiplayerEnumType.Define("Multiplayer Enum Type", 0, 0, 1, "0 = LAN, 1 = Internet", true);
    // The client's own rate and the host's maximum are separate entries with the same default and
    // bounds. Keep the bounds in step so that both can express the same rates.
    netDataRate.Define("Net Data Rate", 12, 6, 32, "client setting", true);
    netDataRateMax.Define("Net Data Rate Max", 12, 6, 32, "defined by the host of a particular session",
                          true);
    // The default follows from the sizes in the text: 536 - 64 = 472. If a different MTU is
    // assumed, the value has to be worked out again.
    netFlushThreshold.Define("Net Flush Threshold", 472, 0, 1024,
                             "threshold for auto-accumulation flush while building data chunks (default is "
                             "standard MTU of 536, minus 64 bytes room for layer headers: 472)",
                             true);
    netLazyFlush.Define(
        "Net Lazy Flush", 0, 0, 1,
        "an explicit flush will not be called after the server re-transmits incoming data, providing less "
        "bandwidth consumption by reducing header sizes, but will increase latency",
        true);
    netJoinTimeout.Define(
        "Net Join Timeout", 150.0f, 10.0f, 1200.0f,
        "How long to wait (without a response) before a game join will be considered a failure", true);
    multiAllowedAids.Define("Multi Allowed Aids", -1, INT32_MIN, INT32_MAX, nullptr, true);
    // The upper bound 31 is the sum of all five flags, 1 + 2 + 4 + 8 + 16. The default 16 enforces
    // only the collision threshold. A further flag would need a larger upper bound as well.
    forcePhysics.Define(
        "Force Physics", 16, 0, 31,
        "add the following to enforce server settings: 1=auto-lift, 2=auto-blip, 4=half-rate, 8=launch "
        "control, 16=collision thresh (for example, auto-lift + half-rate = 1 + 4 = 5)",
        true);
    announceHost.Define("Announce Host", 1, 0, 1,
                        "whether servers will attempt to register with the matchmaking service", true);
    gamelistAutoRefreshLAN.Define(
        "Gamelist AutoRefresh (LAN)", 1, 0, 1,
        "if true, the gamelist will auto refresh on page activation if LAN refresh type is selected", true);
    maxMPPlayers.Define("Max MP Players", 16, 2, 24, nullptr, true);
    // The bounds keep the port above the well-known range that ends at 1023 and within the 16-bit
    // limit of 65535. The default differs from that of Port Start below by 100, which keeps the
    // two starting ports apart.
    queryPortStart.Define("Gamespy Query Port Start", 34297, 1025, 65535, "range is 1025 - 65535", true);
    portStart.Define("Port Start", 34397, 1025, 65535, "range is 1025 - 65535", true);
    gameListSortMethod.Define("Game List Sort Method", 1, 0, 3,
                              "0=Sort by name, 1=Sort by ping, 2=Sort by circuit, 3=Sort by players", true);
    allowChatInCar.Define("Allow Chat In Car", 1, 0, 1,
                          "whether to allow incoming chats to appear while in car", true);
    closedMPQualifySessions.Define(
        "Closed MP Qualify Sessions", 0, 0, 1,
        "if true, the session will be closed during qualify, so as to not disturb the participants", true);
    throttling.Define("Throttling", 1, 0, 1, "enable throttling code", true);
    // Also the reference point for Tendrix Min Constant below, so changing this latency moves the
    // point at which that constant applies.
    collisionThreshold.Define(
        "Collision Threshold", 0.3f, 0.0f, 65.0f,
        "Maximum latency allowed (seconds) for a client before collisions are switched off locally", true);
    dedicatedTargetRate.Define("Dedicated Target Rate", 512, 32, 1024, "Target rate for dedicated server",
                               true);
    uniqueVehicleCheck.Define(
        "Unique Vehicle Check", 0, 0, 1,
        "server setting, will check client vehicles to deny duplicates of the same vehicle", true);
    // The default -1 is not positive, so the rate of the selected connection type stays in use. A
    // value of 256 would replace it with 256 kbps.
    throttleUpstreamOverride.Define(
        "Throttle Upstream Override", -1, -1, 100000000,
        "kbits per second (i.e. a 256 kbps connection = 256. If set to a positive value, will override the "
        "default upstream data rate associated with the selected connection type",
        true);
    // Counted in seconds, so the default of 300 gives five minutes after completion.
    serverSessionEndTimeout.Define("Server Session End Timeout", 300, 0, 1000000,
                                   "Session is advanced automatically after N seconds after completion",
                                   true);
    // An interval and not a rate: 0.1 means ten splines per second, and the bounds correspond to
    // about 50 and 3 per second. The lower bound above zero keeps the interval from vanishing.
    splineGenerateDT.Define(
        "Spline Generate DT", 0.1f, 0.02f, 0.333f,
        "how often (in seconds) the guiding splines are generated for remote controlled vehicles", true);
    // With the defaults, the spring is off below 0.1 seconds of latency, while collisions are
    // switched off above 0.3 seconds. The spring therefore works in the band between the two
    // values, and raising this threshold up to the collision threshold would leave no band.
    tendrixThreshold.Define("Tendrix Threshold", 0.1f, 0.0f, 1.0f,
                            "If latency is below this threshold, the spring is disabled", true);
    // The smaller constant belongs to the higher latency and the larger one to the lower latency:
    // by default 25 at 0.3 seconds and 120 at 0.1 seconds. Both entries have the same bounds, so
    // the ranges alone do not ensure that the maximum is above the minimum.
    tendrixMinConstant.Define("Tendrix Min Constant", 25.0f, 0.01f, 1000.0f,
                              "Tendrix(TM) constant at collision threshold", true);
    tendrixMaxConstant.Define(
        "Tendrix Max Constant", 120.0f, 0.01f, 1000.0f,
        "Tendrix(TM) constant at spring enact latency (should be higher than constant min...)", true);
    dampingMultiplier.Define("Damping Multiplier", 1.0f, 0.01f, 1000.0f,
                             "1.0 = critical damping, higher values are overdamped, lower values are "
                             "underdamped and not recommended",
                             true);
    // This and the next entry hold what was in use before a multiplayer game was joined, so they
    // record state between sessions and are not preferences like their neighbors. Both are text
    // entries without a range.
    previousGameDatabase.Define("Previous Game Database", "",
                                "Used to restore the game database used prior to joining a multiplayer game");
    previousVehicleFile.Define("Previous Vehicle File", "",
                               "Used to restore the vehicle used prior to joining a multiplayer game");

    // The last section, holding general interface settings. An entry added after this line belongs
    // to Options and not to the multiplayer settings above.
    optionsSection.Define("Options");
    toolTipDelay.Define("ToolTip Delay", 1.05f, 0.0f, 100000.0f, nullptr, true);
    pageTransitions.Define("Page Transitions", 1, 0, 1, nullptr, true);
    keyRepeatRate.Define("Key Repeat Rate", 1, 0, 3, nullptr, true);
}

#pragma once

#include <cstdint>

#include "game/career.h"
#include "game/plrfile_entries.h"

class PlayerFile;
struct VehicleSlot;

// What loading and saving a profile asks of the managers around it: the scene and vehicle catalogues,
// DynMan, the garage's auto-load list, the commentary names, the input devices, the cars' results and the
// network name. Each is called when set
// and skipped when null; the game installs them before PlayerFile::Enter.
struct PlayerFileLinks {
    // True when game controller 0 or 1 is present (its element flags have bit 0 set).
    bool (*isControllerPresent)(int controller) = nullptr;
    // SceneList::SelectByFile.
    void (*selectSceneByFile)(const char* sceneFile) = nullptr;
    // DynMan::HasLocalDriver; without it a local driver is assumed unless the no-local-driver flag is set.
    bool (*hasLocalDriver)() = nullptr;
    // Stores DynMan's vehicle count, then DynMan::BuildVehicleList.
    void (*setVehicleCount)(int count) = nullptr;
    // AutoLoadList::Load (from the global profile's list file) and AutoLoadList::Save (to that profile's).
    void (*loadAutoLoadList)() = nullptr;
    void (*saveAutoLoadList)(const PlayerFile& profile) = nullptr;
    // AutoLoadList::Clear, when a new player is created.
    void (*clearAutoLoadList)() = nullptr;
    // NameSampleList::SelectDriverOfVehicle.
    void (*selectDriverOfVehicle)(const char* vehicleFile) = nullptr;
    // The result of the car in vehicle slot 0..103 (its scoring and race control's lap limit), for the
    // career; false for another slot. Without it no result is recorded.
    bool (*seasonResult)(int slot, SeasonResult& out) = nullptr;
    // Race control's half-distance flag: the session is half run. Without it no session counts as half
    // run.
    bool (*sessionHalfRun)() = nullptr;
    // NetComm::NetworkName, the player's name in network games; none without it.
    const char* (*networkName)() = nullptr;
};

// Writes the key of per-mode copy index (0 "CURNT " .. 6 "RPLAY ") of a base key; false (empty text) for
// an index outside 0..6 or a key that does not fit.
bool FormatModeKey(int index, const char* baseKey, char* buffer, int size);

// The player profile: every setting of the player as a typed entry, the file format that keeps them
// (".PLR"), the career file beside it, and the profile's phases. One global object is built before the entry
// point; the menus build temporary ones to create players. Main thread only.
class PlayerFile {
public:
    static constexpr int kPathSize = 256;
    // Copies of each per-mode setting: 0 the live one, 1..6 game modes 1..6.
    static constexpr int kModeCopies = 7;
    static constexpr int kControllers = 2;
    static constexpr int kAxes = 8;
    // Binding entries, indexed by control id (the input manager's order, not the file's).
    static constexpr int kBindingCount = 44;
    // The whole constant header of a profile file: ten lines of 67 characters, each with its "\n".
    static const char kBanner[];
    static constexpr int kBannerLength = 680;

    // Default-constructs every entry, then DefineEntries with the configuration's grid size.
    PlayerFile();
    // As above with the given grid size for the "Opponents" defaults (the global profile, which is built
    // before the configuration exists, passes the configuration's built-in size).
    explicit PlayerFile(int gridSize);
    ~PlayerFile() = default;
    PlayerFile(const PlayerFile&) = delete;
    PlayerFile& operator=(const PlayerFile&) = delete;

    // Defines every section and entry in file order, each holding its default, and registers them.
    void DefineEntries(int gridSize);

    // Loading and saving. Load: 0, or -1 when the profile file cannot be opened or is damaged (cut short, or
    // no setting of the game in it: emptied, garbage). A damaged profile refuses the session with its name,
    // and is never saved over until another profile is loaded or made. Save always returns 0; a failed
    // save keeps the old profile file and says so in the trace log.
    int Load();
    int Save();
    // The career file name: player folder + "GDB" value without its extension + ".bch". 0, or -1 with an
    // empty buffer for a null buffer, a size of 0 or a name that does not fit with 2 to spare.
    int GetCareerFileName(char* buffer, int size) const;
    void LoadCareer();
    void SaveCareer();
    // The vehicle count Load gives DynMan: the current mode's "Opponents" plus the local driver, 1..104;
    // 0 in multiplayer.
    int SessionVehicleCount(bool hasLocalDriver) const;

    // Profiles and names.
    void SetProfilePath(const char* path);
    const char* GetProfilePath() const { return profilePath; }
    int FormatPlayerFolder(const char* name, char* buffer, int size) const;
    int FormatProfilePath(const char* name, char* buffer, int size) const;
    int GetSafeProfileName(char* buffer, int size) const;
    int GetPlayerName(char* buffer, int size) const;
    bool GetVehicleFileName(char* buffer, int size) const;
    int LoadFirstProfile();
    int LoadFromPath(const char* pathOrName);
    int CreatePlayer(const char* name);
    void CopyQuickChatText();
    bool SwitchGameDatabase(const char* fileName);
    void SavePreviousSelection();
    void RestorePreviousSelection();
    void ParseCommandLine(const char* commandLine);

    // Phases.
    int Enter();
    int Setup();
    int Restart();
    int Post();

    // Setting presets.
    void ApplyPresets(bool setControls);
    void ApplyDifficultyPreset();
    void ApplyBasicRulesPreset();
    void SetBasicControls(int level);
    void ApplyBasicDisplayPreset();
    void ApplyBasicAudioPreset();
    void ApplyForceFeedbackPreset();

    // Game-mode settings and derived values.
    bool SetSettingsType(int mode);
    void ApplyRaceLengthRules(float fraction);
    bool StoreChampionshipSettings();
    bool RestoreChampionshipSettings();
    bool IsAidAllowed(int aidBit) const;
    int32_t GetInactiveSleepTime() const;
    void GetOpponentFilter(int copyIndex, char* buffer, int size) const;
    void ScoreChampionshipRace();

    // Process-wide links to the neighbouring managers (see PlayerFileLinks).
    static PlayerFileLinks links;

    EntryList entryList;
    // Full path of the profile file, unescaped: save folder, player name, "\", player name, ".PLR".
    char profilePath[kPathSize] = {};

    // SCENE
    SectionEntry sceneSection;
    StringEntry sceneFile;
    StringEntry sceneDescription;
    StringEntry aiDatabaseFile;

    // DRIVER
    SectionEntry driverSection;
    StringEntry profileVehicleFile;
    StringEntry vehicleFile;
    StringEntry driverName;
    StringEntry nationality;

    // DRIVING AIDS
    SectionEntry drivingAidsSection;
    IntEntry steeringHelp;
    IntEntry steeringHelpFunctionality;
    IntEntry throttleControl;
    IntEntry brakeHelp;
    IntEntry antilockBrakes;
    IntEntry spinRecovery;
    IntEntry invulnerability;
    IntEntry autopit;
    IntEntry oppositeLock;
    IntEntry stabilityControl;
    IntEntry noAIControl;
    BoolEntry pitcrewPush;
    IntEntry autoClutch;
    BoolEntry autoLift;
    BoolEntry autoBlip;
    IntEntry shiftMode;
    FloatEntry manualShiftOverrideTime;
    FloatEntry autoShiftOverrideTime;
    IntEntry autoReverse;
    FloatEntry speedSensitiveSteering;
    IntEntry halfRate;
    BoolEntry launchControl;
    BoolEntry tireSampling;
    IntEntry telemetryVersion;
    IntEntry telemetryRate;
    IntEntry telemetryInRace;
    StringEntry telemetryExe;
    StringEntry telemetryFile;

    // Mechanical Failures
    SectionEntry mechanicalFailuresSection;
    FailureRateEntry failureRate[kModeCopies];

    // Race Conditions
    SectionEntry raceConditionsSection;
    BoolEntry runPractice1;
    BoolEntry runPractice2;
    BoolEntry runPractice3;
    BoolEntry runPractice4;
    BoolEntry runQualify;
    BoolEntry runWarmup;
    IntEntry raceTimer;
    BoolEntry aiFollowGrid;
    IntEntry reconPitOpen;
    IntEntry reconPitClosed;
    BoolEntry reconTimer;
    IntEntry reconnaissance[kModeCopies];
    IntEntry gridWalkthrough[kModeCopies];
    IntEntry formationLap[kModeCopies];
    IntEntry flagRules[kModeCopies];
    WeatherEntry weather[kModeCopies];
    BoolEntry timeScaledWeather[kModeCopies];

    // Sound Options
    SectionEntry soundOptionsSection;
    IntEntry maximumEffects;
    IntEntry music;
    IntEntry minAnnouncerPause;
    BoolEntry trackLoadCommentary;
    BoolEntry realtimeInMonitor;
    FloatEntry soundFXVolume;
    FloatEntry engineVolume;
    FloatEntry tractionControl;
    FloatEntry playerVolumeRatio;
    FloatEntry otherVolumeRatio;
    FloatEntry musicVolume;
    FloatEntry pitVolume;
    FloatEntry announcerVolume;
    SoundDetailEntry soundDetail;
    FloatEntry crowdRange;
    FloatEntry crowdShape;
    FloatEntry crowdAmbient;
    FloatEntry airhornRange;
    FloatEntry airhornShape;
    FloatEntry airhornAmbient;
    FloatEntry publicAddressRange;
    FloatEntry publicAddressShape;
    FloatEntry publicAddressAmbient;
    FloatEntry pithornRange;
    FloatEntry pithornShape;
    FloatEntry pithornAmbient;
    FloatEntry helicopterRange;
    FloatEntry helicopterShape;
    FloatEntry helicopterAmbient;

    // Graphic Options
    SectionEntry graphicOptionsSection;
    IntEntry broadcastOverlay;
    IntEntry textureDetail;
    IntEntry rearview;
    FloatEntry rearviewWidth;
    FloatEntry rearviewHeight;
    IntEntry rearviewParticles;
    BoolEntry selfInRearview;
    BoolEntry vehicleSparks;
    FloatEntry backfireAnimSpeed;
    IntEntry movingSteeringWheel;
    IntEntry hud;
    IntEntry lcdDisplayModes;
    IntEntry automap;
    IntEntry playerDetail;
    IntEntry opponentDetail;
    FloatEntry garageDetail;
    IntEntry shadows;
    IntEntry pitcrewDetail;
    IntEntry specialFX;
    FloatEntry lightningProbability;
    FloatEntry thunderProbability;
    FloatEntry cloudScroll;
    BoolEntry cloudBlend;
    FloatEntry skyboxPositioning;
    FloatEntry vehicleFlowRadius;
    FloatEntry vehicleFlowOffset;
    BoolEntry engineEmitterFlow;
    BoolEntry tireEmitterFlow;
    BoolEntry smokeFlow;
    IntEntry raindropFlow;
    IntEntry rainsprayFlow;
    IntEntry sparkFlow;
    FloatEntry glanceRate;
    FloatEntry lookUpDownAngle;
    FloatEntry leanaheadAngle;
    FloatEntry lookRollAngle;
    FloatEntry glanceAngle;
    FloatEntry lookaheadAngle;
    FloatEntry headPhysics;
    FloatEntry headRotation;
    IntEntry trackDetail;
    IntEntry groove;
    IntEntry environmentMap;
    IntEntry mipMapping;
    IntEntry compressedTextures;
    IntEntry specular;
    IntEntry dynamicLighting;
    IntEntry maxVisibleVehicles;
    BoolEntry mapOppDetailToVisible;
    IntEntry shadowsInTVCockpit;
    IntEntry wheelsVisibleInCockpit;
    InCarDashEntry inCarDash;
    ParticleDetailEntry dustDetail;
    ParticleDetailEntry smokeDetail;
    ParticleDetailEntry skidDetail;
    ParticleDetailEntry particleDetail;
    StartingViewEntry startingView;
    SkyboxDetailEntry skyboxDetail;
    StringEntry playerLivery;
    FloatEntry mipmapLODSpeed;
    FloatEntry mipmapLODBias;
    BoolEntry allowHUDInCockpit;
    BoolEntry allowSwingmanInPitlane;
    IconDisplayEntry displayIcons;
    FloatEntry nightLighting;
    BoolEntry alwaysRebuildHAT;

    // Game Options
    SectionEntry gameOptionsSection;
    IntEntry championshipBasicRules;
    IntEntry basicRules;
    IntEntry basicControls;
    IntEntry basicDisplay;
    IntEntry basicAudio;
    IntEntry timesComparison;
    IntEntry damageMultiplier;
    IntEntry recordReplays;
    IntEntry recordHotlaps;
    IntEntry instantReplayLength;
    IntEntry replayFidelity;
    IntEntry privateTestDay;
    IntEntry raceSession;
    IntEntry quickRaceStartingPos;
    IntEntry damageDynamics;
    IntEntry difficulty;
    IntEntry aiDriverStrength;
    IntEntry aiPowerCalibration;
    FloatEntry aiAdditionalFuelMult;
    FloatEntry aiBrakePowerUsage;
    FloatEntry aiBrakeGripUsage;
    FloatEntry aiCornerGripUsage;
    FloatEntry aiMaxLoad;
    FloatEntry aiMinRadius;
    IntEntry playerCarEqual;
    IntEntry messageCenterDetail;
    IntEntry commentaryDetail;
    IntEntry playMovies;
    IntEntry lockedPitCam;
    IntEntry raceStintOffset;
    IntEntry fidelityUnilateralNeutralizer;
    IntEntry autocalibrateAIMode;
    BoolEntry vehicleSpecificAISetups;
    BoolEntry defaultPlayerSetup;
    FloatEntry aiRealism;
    BoolEntry displayDriverStats;
    BoolEntry displayTrackStats;
    GameModeEntry settingsType;
    StringEntry gdb;
    MeasurementUnitsEntry measurementUnits;
    BoolEntry speedUnits;
    BoolEntry horizontalTireTemps;
    IntEntry qualifyLaps[kModeCopies];
    IntEntry raceLaps[kModeCopies];
    IntEntry raceTime[kModeCopies];
    FloatEntry raceLength[kModeCopies];
    IntEntry speedCompensation[kModeCopies];
    IntEntry opponents[kModeCopies];
    FloatEntry vehicleRemoval;
    FloatEntry debrisRemoval;
    FloatEntry partsDuration;
    BoolEntry crashRecovery;
    BoolEntry fines;
    BoolEntry extraStats;
    IntEntry vehiclesPerTeam;
    IntEntry fuelConsumptionMultiplier[kModeCopies];
    IntEntry tireWearMultiplier[kModeCopies];
    StringEntry allowedVehicles[kModeCopies];
    IntEntry inactiveSleepTime;

    // Multiplayer Options
    SectionEntry multiplayerOptionsSection;
    NetConnectionTypeEntry netConnectionType;
    MultiplayerEnumTypeEntry multiplayerEnumType;
    IntEntry netDataRate;
    IntEntry netDataRateMax;
    IntEntry netFlushThreshold;
    IntEntry netLazyFlush;
    FloatEntry netJoinTimeout;
    IntEntry multiAllowedAids;
    IntEntry forcePhysics;
    BoolEntry announceHost;
    BoolEntry gamelistAutoRefreshLAN;
    IntEntry maxMPPlayers;
    PortEntry queryPortStart;
    PortEntry portStart;
    IntEntry gameListSortMethod;
    BoolEntry allowChatInCar;
    BoolEntry closedMPQualifySessions;
    BoolEntry throttling;
    FloatEntry collisionThreshold;
    IntEntry dedicatedTargetRate;
    BoolEntry uniqueVehicleCheck;
    IntEntry throttleUpstreamOverride;
    IntEntry serverSessionEndTimeout;
    FloatEntry splineGenerateDT;
    FloatEntry tendrixThreshold;
    FloatEntry tendrixMinConstant;
    FloatEntry tendrixMaxConstant;
    FloatEntry dampingMultiplier;
    StringEntry previousGameDatabase;
    StringEntry previousVehicleFile;

    // Options
    SectionEntry optionsSection;
    FloatEntry toolTipDelay;
    IntEntry pageTransitions;
    IntEntry keyRepeatRate;

    // Controls
    SectionEntry controlsSection;
    FloatEntry keyboardSteering;
    FloatEntry keyboardThrottle;
    FloatEntry keyboardBrake;
    FloatEntry keyboardClutch;
    IntEntry forceFeedback;
    BoolEntry mimicSteering;
    BoolEntry gearSelectButtonHold;
    BoolEntry alternateRearlookActivation;
    BoolEntry vfx3DHeadTracking;
    FloatEntry hmdPitchExponent;
    FloatEntry hmdYawExponent;
    FloatEntry hmdRollExponent;
    IntEntry optionsNumControls;
    // [controller][axis], axes X, Y, Z, RX, RY, RZ, S0, S1.
    FloatEntry axisDeadZone[kControllers][kAxes];
    FloatEntry axisSensitivity[kControllers][kAxes];
    FloatEntry axisCenter[kControllers][kAxes];
    // Indexed by control id: controlBindings[i] is the binding of control i.
    BindingEntry controlBindings[kBindingCount];
    FfbDeviceTypeEntry ffbDeviceType;
    FfbEffectsLevelEntry ffbEffectsLevel;
    FloatEntry ffbGain;
    IntEntry ffbThrottleFXOnSteerAxis;
    IntEntry ffbBrakeFXOnSteerAxis;
    FloatEntry ffbSteerVibeFreqMult;
    FloatEntry ffbSteerVibeZeroMagnitude;
    FloatEntry ffbSteerVibeSlope;
    VibeWaveTypeEntry ffbSteerVibeWaveType;
    FloatEntry ffbSteerForceAverageWeight;
    FloatEntry ffbSteerForceExponent;
    FloatEntry ffbSteerForceInputMax;
    FloatEntry ffbSteerForceOutputMax;
    FloatEntry ffbSteerForceGripWeight;
    FloatEntry ffbSteerUpdateThresh;
    FloatEntry ffbSteerFrictionCoefficient;
    FloatEntry ffbSteerFrictionSaturation;
    FloatEntry ffbSteerDamperCoefficient;
    FloatEntry ffbSteerDamperSaturation;
    FloatEntry ffbThrottleVibeFreqMult;
    FloatEntry ffbThrottleVibeZeroMagnitude;
    FloatEntry ffbThrottleVibeSlope;
    VibeWaveTypeEntry ffbThrottleVibeWaveType;
    FloatEntry ffbThrottleVibeUpdateThresh;
    FloatEntry ffbBrakeVibeFreqMult;
    FloatEntry ffbBrakeVibeZeroMagnitude;
    FloatEntry ffbBrakeVibeSlope;
    VibeWaveTypeEntry ffbBrakeVibeWaveType;
    FloatEntry ffbBrakeVibeUpdateThresh;
    FloatEntry ffbRumbleStripMagnitude;
    FloatEntry ffbRumbleStripFreqMult;
    VibeWaveTypeEntry ffbRumbleStripWaveType;
    FloatEntry ffbRumbleStripPullFactor;
    FloatEntry ffbRumbleStripUpdateThresh;
    FloatEntry ffbJoltMagnitude;
    // [controller][axis]; the last entries of the file.
    FloatEntry ffbSpringSaturationPos[kControllers][kAxes];
    FloatEntry ffbSpringCoefficientPos[kControllers][kAxes];
    FloatEntry ffbSpringSaturationNeg[kControllers][kAxes];
    FloatEntry ffbSpringCoefficientNeg[kControllers][kAxes];

    Career career;
    // Set when the default player had to be created without a name of the player's own (the login gave
    // none, or no profile could be made); the front end shows its add-profile prompt once and clears it.
    uint8_t newProfilePrompt = 0;
    // Set with the prompt flag; the front end deletes the default player's folder when the first real
    // player is added, and clears it.
    uint8_t defaultProfileCleanup = 0;
    // 1 when the player's car is driven by the computer ("noPlayer", the attract mode).
    int32_t noLocalDriver = 0;

private:
    // Load's refusal of a damaged profile: says why, keeps the file from being saved over; -1.
    int RefuseDamaged(const char* why);

    // The profile file exists but was not read (damaged): saving would destroy it.
    bool profileUnread_ = false;
    // The career file of the profile was damaged: it is kept, and the career not saved over it.
    bool careerKept_ = false;

    // The schema, section group by section group, in file order.
    void DefineSceneToGraphicsEntries();
    void DefineGameAndMultiplayerEntries(int gridSize);
    void DefineControlEntries();
};

extern PlayerFile gPlayerFile;

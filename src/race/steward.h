#pragma once

#include <cstdint>
#include <vector>

#include "track/track_sectors.h"

class Engine;
struct CollisionEvent;
struct GameMessage;
struct Instance;
class Scene;
struct VehicleSlot;
class VehicleScoring;

// What race control asks of the layers above it: the network session, the cameras, the pre-race TV
// presentation and the menus. Filled by the program; each is skipped when null, and race control runs the
// same without them.
struct StewardLinks {
    // A network race starts from the host's places: the host builds the place table
    // (NetComm::BuildPlaceTable), a client takes the host's qualifying order (NetComm::ApplyQualifyingOrder).
    void (*orderNetworkPlaces)() = nullptr;
    // The pre-race presentation (the TV director's script runner): reset; load the scripts and start
    // "PreRacePresentation"; its state (0 not running, 1 running, 2 prepared) and script time (s); let it
    // take the camera; run one frame of it; finish it.
    void (*resetPresentation)() = nullptr;
    void (*startPreRacePresentation)() = nullptr;
    int (*presentationState)() = nullptr;
    float (*presentationTime)() = nullptr;
    void (*presentationTakeCamera)() = nullptr;
    void (*presentationFrame)() = nullptr;
    void (*finishPresentation)() = nullptr;
    // The TV helicopter of a scene that has one: bound at Init, moved each frame to a time (the replay's
    // during playback), given a new random phase at Restart, released at Post.
    void (*bindHelicopter)(Scene* scene) = nullptr;
    void (*updateHelicopter)(double time) = nullptr;
    void (*randomizeHelicopter)() = nullptr;
    void (*releaseHelicopter)() = nullptr;
    // Cameras: the trackside TV set for the grid walk (CamMan::SetMode(5, 1)), the player's own camera
    // choice, the cockpit again after the pit lane, and the current camera position (m, world; false when
    // there is none).
    void (*showTracksideCameras)() = nullptr;
    void (*applyPlayerCameraChoice)() = nullptr;
    void (*restoreCockpitMode)() = nullptr;
    bool (*cameraPosition)(float (&position)[3]) = nullptr;
    // The menus restart the session on the next frame (Options::RequestRestart).
    void (*requestRestart)() = nullptr;
    // The session runs unattended (the attract mode's demo): nobody's race, so it writes no results file and
    // the player's career records nothing of it.
    bool (*unattended)() = nullptr;
};

// A light of the track scene (the start-light gantry, the pit-entry and pit-exit lights): a lamp and its
// glow, both showing the state as their animated texture frame. The instances are the scene's; either may
// be missing.
struct TrackLight {
    static constexpr int kOff = 0;
    static constexpr int kGreen = 1;
    static constexpr int kRed = 2;
    static constexpr int kFlashing = 4;

    // Stores the state and shows it on both instances.
    void Set(int newState);

    int32_t state = 0;
    Instance* light = nullptr;
    Instance* glow = nullptr;
};

// One grid figure of the pre-race grid: a figure holding the car's number sign.
struct GridCharacter {
    Instance* sign = nullptr;
    Instance* figure = nullptr;
    // The figure's looping animation: its span (s) and where in it the figure stands (s).
    float span = 0.0f;
    float time = 0.0f;
};

// Race control: runs every session from its restart to its end. It reads the session's rules from the game
// database and the player file, decides the race phase, keeps the session clock, the start lights and the
// pit-exit light, receives the track's timing and pit-lane triggers, keeps the running order and the track
// flags, and posts its decisions as race-control messages that every machine (this one included) applies
// when the queues are dispatched. Only the machine whose authority bit 0 is set decides; time-driven
// changes are computed by every machine from its own session clock. The values the cars read (lap limit,
// timed span, laps scale, pit speed limit, timing lines, best-time holders) are the track layer's session
// rules (gSessionRules), which race control writes. One global object; main thread only.
class Steward {
public:
    static constexpr int kSlotCount = 104;
    static constexpr uint8_t kNoCar = 255;
    // The timing lines' numbers, given to their instances as SPECIAL1: pit-lane entry and exit, the finish
    // line and the two sector lines.
    static constexpr int kLinePitIn = -11;
    static constexpr int kLinePitOut = -25;
    // Seconds between two running-order updates; an unchanged order is sent every 16th update.
    static constexpr float kOrderPeriod = 0.25f;
    static constexpr int kOrderResend = 16;
    // A flag message goes out at least this often (s).
    static constexpr float kFlagResend = 5.0f;
    // The keyboard's space bar, the start key of the grid and the reconnaissance.
    static constexpr int kStartKey = 57;

    Steward();

    // Phases (Game). Setup registers with the engine (null: none) the cars' trigger actor "VEHICLE" and
    // the responses "TIMING" and "PITSTOP", before the track scene binds them.
    int Setup(Engine* engine);
    // Once per track, after its scene is loaded: lights, pit-exit distance, flag segments, timing lines,
    // the first session of the game mode, the helicopter.
    int Init(Scene* trackScene);
    // At every session start and restart: the session's rules from the game database and the player file,
    // the first race phase, the lights.
    int Restart();
    // Every frame (also from the replay viewer): the grid scenery, the helicopter, and unless paused the
    // session clock and, where this machine decides, the phase.
    void Update();
    // The end of the session: the helicopter, the grid scenery, the results file, the flag segments, the
    // cars' scoring and the pit order go.
    int Post();
    // The end of a session's racing, at Post, at a restart and when the session is left for another alike:
    // the places settled from the order the cars left the session in, then the results file (none for a
    // session that records nothing). Once per session: nothing after the session was left.
    void EndSession();
    // What is kept of a session that ends, at Post and when the display goes away under it: EndSession,
    // then the career's record of the session (kept by its season in a championship; none for a session
    // that records nothing).
    void RecordSessionEnd();
    // The results file of the session just run (RaceResultsFile), at the local time; false when none was
    // written. A file that was due and could not be written is told to the player (GameSession::WarnPlayer).
    bool WriteResults();
    // The session is nobody's: it runs unattended (links.unattended), or it is a recorded session played
    // back. Nothing of it is recorded: the session it replays wrote its own results and career record.
    static bool RecordsNothing();

    // Changes the session type with the place bookkeeping of the session change, and stores it into the
    // player file's "Race Session" limited to that entry's range. A running session changed for another
    // ends first (EndSession).
    void SetSession(int sessionType);
    // Sets the race phase: past the grid walk the grid scenery is freed; in the frame loop the formation lap
    // is announced (with the recon timer on) and the cars are placed at their starts up to the start lights.
    void SetRacePhase(int phase);

    // Session set-up and phases (steward.cpp).
    // The decisions of the deciding machine, every unpaused frame: half distance, the start key, the next
    // phase, the start lights, the restart control and the running order.
    void UpdatePhase();
    // Posts 4/21 (global): the new phase and the new end of the timed span.
    void PostPhaseMessage(int phase, float time);
    // 4/21 and 4/20 as every machine applies them.
    void ApplyPhaseMessage(const GameMessage& message);
    void ApplyStartMessage(const GameMessage& message);
    // Phases 5 to 8.
    bool RaceHasStarted() const;
    // The car in running position n + 1; when that entry is empty, the car whose place is n + 2; failing
    // that, the first car of the car list. Null without cars.
    VehicleSlot* SlotAtPosition(int n) const;
    // No car is running (status 0).
    bool AllFinished() const;
    // Marks the first running car finished and returns its scoring; null when none runs.
    VehicleScoring* FinishNextRunning();
    // Multiplayer: the pit spots are handed out again and the cars that stood in their garage move to
    // their new one.
    void ResetPitSpots();

    // Session clock, lights and start (steward_clock.cpp).
    // Every machine, every unpaused frame: timed phase changes, the reconnaissance board and count-downs,
    // the start lights, the jump-start check at the green light, the pit-exit light.
    void UpdateClock();
    // The start board shows n red lights (0 dark); always dark during replay playback.
    void SetStartLights(int n);
    // A count-down line "<label>MM:SS" in the message centre that replaces the previous second's.
    void ShowCountdown(float seconds, const char* label);
    // Posts 4/20 (global) on the deciding machine: lights on after a lead of 3 s (2.5 s, and not before
    // session time 31 s, in multiplayer), out 5 to 7 s later.
    void PostStartLights();
    // At the green light: the jump test of every locally driven and AI car.
    void CheckJumpStarts();
    // The formation lap is over: 30 s past its start and every car lined up on its grid slot.
    bool AllLinedUp();
    // The grid figures with the cars' number signs, loaded for a race with reconnaissance or grid walk.
    void LoadGridScenery();
    void FreeGridScenery();
    // Figures within 32 m of the camera advance their animation by dt (s).
    void AnimateGridScenery(float dt);

    // Timing, running order and flags (steward_timing.cpp).
    // The engine's responses "TIMING" and "PITSTOP": a car's probe crossed a timing line or a pit-lane line.
    static int32_t OnTimingTrigger(const CollisionEvent& event);
    static int32_t OnPitTrigger(const CollisionEvent& event);
    // Every 0.25 s of frame time on the deciding machine: the cars' lap distances, the pit-exit traffic,
    // the order (4/7 when it changes, and every 4 s), then the yellow flags.
    void UpdateRunningOrder();
    // The occupied slots in running order (a race's order in a race, best laps otherwise); answers how many.
    static int SortOccupiedSlots(uint8_t (&order)[kSlotCount]);
    // Yellow segments around slow cars; 4/10 (and 4/11) on a change and every 5 s.
    void UpdateYellowFlags();
    // 4/10 and 4/11 as every machine applies them; entries for segments the track does not have are
    // ignored.
    void ApplyFlagMessage(const GameMessage& message);
    // The flag of the segment before the one holding d (the segment a car that stopped at d flags), and
    // of the segment holding d; 0 without segments.
    int GetFlagAtDistance(float d) const;
    int GetFlagAtDistanceClamped(float d) const;
    // The worst flag in a track sector: 3 before 8 before 2; 0 for a sector without segments.
    int GetSectorFlag(int sector) const;
    // In a race the car's stored place, otherwise its place by best lap.
    int GetPlace(const VehicleSlot& car) const;
    // The flag segments of a lap of that length: one per 200 m, at least one (at most 1024, the segments a
    // flag message can name); all clear.
    void BuildFlagSegments(float lapLength);
    // Finds the timing lines in the scene and tags them with their line numbers (null scene: forgets them).
    void FindTimingLines(Scene* scene);
    // Finds the three lights by name.
    void FindLights(Scene* scene);

    // Pit boxes (pit_boxes.cpp). The teams' logos on the boxes' "PBOX%02d" materials from "LOGOMAP.MAS";
    // then the boxes' doors "PDOOR%02d" and tents "PTENT%02d" (null scene: forgets them).
    void ApplyPitBoxLogos(Scene* trackScene);
    void FindPitBoxInstances(Scene* trackScene);
    // A box some car uses shows its tent and hides its door; an unused one the other way round.
    void ShowOccupiedPitBoxes();

    // Race time limit (s): 7200 until a database gives "RaceTime" or "RaceTimeScaled"; Restart keeps the
    // last value read.
    float raceTime = 7200.0f;
    // The start key was pressed in this phase.
    uint8_t startKey = 0;
    // One-shot flag of the first frame of phases 2 and 4.
    uint8_t phaseEntered = 0;
    // Session time (s) at which the first red light comes on; FLT_MAX while not set.
    float lightsOn = 0.0f;
    TrackLight startBoard;
    TrackLight pitEntryLight;
    TrackLight pitExitLight;
    // Lap distance (m) of the pit-exit light.
    float pitExitDistance = 0.0f;
    // A car is about to pass the pit exit: set by 4/33, cleared by 4/34.
    uint8_t pitExitTraffic = 0;
    float segmentsPerMetre = 0.0f;
    std::vector<FlagSegment> segments;
    // The state last reported per segment.
    std::vector<int32_t> lastSent;
    // Session time (s) of the last flag message.
    float lastFlagSend = -1.0e9f;
    // "Speed Compensation" as the race restart took it.
    int32_t speedCompensation = 0;
    // Seconds to the next running-order update; updates since the last order message.
    float orderTimer = 0.0f;
    int32_t orderCounter = 0;
    // Slot of each running position (index 0 the leader); kNoCar where there is none.
    uint8_t runningOrder[kSlotCount];
    // Session time (s) of the last pit-entry sound.
    float lastPitEntrySound = -1.0e9f;
    // The running session was left for another (SetSession) and has ended; until the next session starts
    // or the Post.
    bool sessionLeft = false;
    static constexpr int kPitBoxCount = 52;
    // The scene's pit-box doors and tents; null where the scene has none.
    Instance* pitDoors[kPitBoxCount] = {};
    Instance* pitTents[kPitBoxCount] = {};
    // Present from a race restart with reconnaissance or grid walk until the phase moves past the grid.
    std::vector<GridCharacter> gridScenery;
    Scene* scene = nullptr;

    // Process-wide links to the layers above (see StewardLinks).
    static StewardLinks links;

private:
    // The phase that follows the grid: the formation lap when it is on (4/21), otherwise the start lights
    // (4/20).
    void PostPhaseAfterGrid();
    // The end of the reconnaissance or the grid walk by the clock: the grid walk, the formation lap or the
    // start lights next.
    void EndOfGridSpan(bool fromReconnaissance);
    // The cars' lap distances and the pit-exit traffic (the first steps of the running order).
    void UpdateLapDistances();
    bool PitExitTrafficNow() const;
};

extern Steward gSteward;

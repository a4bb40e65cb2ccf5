/*
 * Checks which function-pointer hooks are null once Game::LinkManagers has run, and compares that
 * with a short table of hooks expected to be null. The one test clears the hook structs, runs the
 * linking, then walks the structs through the HOOK and HOOKS macros, which turn each member into a
 * name and a null check. Those names are the shared key: they pick the expectation from the table
 * and collect in a set that is finally used to find table entries matching no hook. The hooks are
 * process-wide state, so clearing must come before linking and linking before checking.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <set>
#include <string>

#include "audio/sound.h"
#include "game/career.h"
#include "game/commentary_stats.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/auto_launch.h"
#include "gui/gizmo_man.h"
#include "gui/lobby_gizmos.h"
#include "gui/multiplayer_gizmos.h"
#include "gui/options.h"
#include "gui/weekend_flow.h"
#include "net/NetComm.h"
#include "platform/window/window.h"
#include "presentation/broadcast_displays.h"
#include "presentation/grid_walk.h"
#include "presentation/helicopter.h"
#include "presentation/letterbox.h"
#include "presentation/onscreen.h"
#include "presentation/timing_board.h"
#include "presentation/vidman.h"
#include "race/pitstop_manager.h"
#include "race/session_simulator.h"
#include "race/steward.h"
#include "session/game.h"
#include "track/weather.h"
#include "vehicle/ai_driver.h"
#include "vehicle/dynman.h"
#include "vehicle/pit_state.h"
#include "vehicle/remote_spring.h"
#include "vehicle/scoring.h"
#include "vehicle/vehicle_slot.h"

namespace program_hooks_test {

namespace {

// The hooks the program leaves empty on purpose, each with why. Every other hook of the game library must
// be filled by the program's own linking: a lower layer skips an empty hook silently, so a hook only the
// tests fill shows nothing wrong in the suites while the game lacks what it carries.
const std::map<std::string, std::string>& LeftEmpty() {
    // Keys must be spelled exactly as the HOOK macro builds them: the object as written in
    // CheckAllHooks, a dot, then the field, as in "Weather::links.gaussian". Only the keys are
    // compared; the text beside them records the reason for whoever edits the list. The map is a
    // function-local static, built on the first call and then shared, so iterators from separate
    // calls to LeftEmpty() belong to the same container and may be compared.
    static const std::map<std::string, std::string> reasons = {
        {"PitStopManager::links.inPitLaneState",
         "empty reads the car's own pit-lane flag, which the pit-in and pit-out lines keep for every car"},
        {"Weather::links.gaussian",
         "empty draws from the random table, the game's own source; a repeatable run puts a seeded one here"},
        {"VehiclePitState::links.returnToGarageMonitor",
         "the menus have no garage monitor page yet; the stop ends in the garage without it"},
    };
    return reasons;
}

// One hook as CheckHooks sees it, its type erased: hooks have differing signatures, so they are
// reduced to a name and a null test to fit in one list.
struct Hook {
    // Points at a string literal made by HOOK, so it needs no owner and outlives the list.
    const char* name;
    // A snapshot taken when the HOOK expression is evaluated, not a live view: a hook assigned
    // later does not change it, so the lists must be built after the linking.
    bool filled;
};

// Checks one struct's hooks, all of them: the count is checked against the struct's size, so a hook added
// to a struct and not to this list fails here rather than going unseen. Every member of these structs is a
// function pointer.
void CheckHooks(const char* type, std::size_t size, std::initializer_list<Hook> hooks,
                std::set<std::string>& seen) {
    // The size check below counts in units of void*, while the members are function pointers. The
    // language does not promise that the two are the same size, so a platform where they differ
    // stops the build here instead of giving wrong counts.
    static_assert(sizeof(void (*)()) == sizeof(void*));
    // With 8-byte pointers, three listed hooks must match a 24-byte struct; a fourth member makes
    // it 32 and fails. Only the number is compared, so the order of the list is free, but each
    // entry has to name a different member: one listed twice would stand in for one left out. The
    // expectation is non-fatal, so the listed hooks are still checked after a mismatch.
    EXPECT_EQ(hooks.size() * sizeof(void*), size) << type << " has hooks this test does not list: list them";
    for (const Hook& hook : hooks) {
        // Recorded before the verdict and whether or not the hook is filled, because the test's
        // last loop asks only whether the name exists. A repeated name would be absorbed by the
        // set.
        seen.insert(hook.name);
        // Being in the table reverses the expectation: a hook not found must be non-null, a hook
        // found must be null.
        const auto reason = LeftEmpty().find(hook.name);
        if (reason == LeftEmpty().end()) {
            EXPECT_TRUE(hook.filled) << hook.name << " is left empty by the program";
        } else {
            // Keeps the exceptions from going stale. Once the linking fills a listed hook, its
            // entry has to go, and from then on the hook is required like the others.
            EXPECT_FALSE(hook.filled) << hook.name << " is filled now: take it off the list of empty ones";
        }
    }
}

// HOOK(Weather::links, gaussian) becomes a Hook named "Weather::links.gaussian" with filled set to
// Weather::links.gaussian != nullptr. The # operator keeps the argument's spelling, so writing the
// object in another way changes the name and breaks the match with LeftEmpty(). A removed or
// renamed member stops the build here.
#define HOOK(object, field)                                                                                  \
    Hook {                                                                                                   \
#object "." #field, (object).field != nullptr                                                        \
    }
// Expects a local called seen where it is used. The type gives the size and the HOOK entries give
// the object, and nothing ties the two together, so each use must pair a struct type with the
// variable that holds it.
#define HOOKS(Type, ...) CheckHooks(#Type, sizeof(Type), {__VA_ARGS__}, seen)

// Every hook struct of the game library.
void CheckAllHooks(std::set<std::string>& seen) {
    // Three hooks, so the struct must be 24 bytes with 8-byte pointers.
    HOOKS(Helicopter::Links, HOOK(Helicopter::links, startSound), HOOK(Helicopter::links, playSound),
          HOOK(Helicopter::links, releaseSound));
    // Eighteen entries, 144 bytes with 8-byte pointers. In a list this long the size check is what
    // notices a forgotten member.
    HOOKS(VidManLinks, HOOK(VidMan::links, deviceCreated), HOOK(VidMan::links, deviceClosing),
          HOOK(VidMan::links, drawLoadingPage), HOOK(VidMan::links, bbuf), HOOK(VidMan::links, showBBufFrame),
          HOOK(VidMan::links, abuf), HOOK(VidMan::links, releaseABufTexture),
          HOOK(VidMan::links, pauseSounds), HOOK(VidMan::links, resumeSounds),
          HOOK(VidMan::links, introduceTrack), HOOK(VidMan::links, stopCommentary),
          HOOK(VidMan::links, fadeOutMusic), HOOK(VidMan::links, resetMixPreference),
          HOOK(VidMan::links, pauseMusic), HOOK(VidMan::links, resumeMusic),
          HOOK(VidMan::links, movieSoundDriver), HOOK(VidMan::links, findPitBoxes),
          HOOK(VidMan::links, onDeviceRecreated));
    HOOKS(Letterbox::Links, HOOK(Letterbox::links, hudShown), HOOK(Letterbox::links, setHud));
    // The struct type and its holder have unrelated names here: failures about the count say
    // CinematicLinks, failures about a single hook say GridWalk::links.
    HOOKS(CinematicLinks, HOOK(GridWalk::links, sayBroadcast), HOOK(GridWalk::links, commentaryBusy),
          HOOK(GridWalk::links, phraseEnabled), HOOK(GridWalk::links, sayGridOrder),
          HOOK(GridWalk::links, stopSpeech), HOOK(GridWalk::links, showBroadcastDisplay),
          HOOK(GridWalk::links, stepBroadcastDisplay));
    HOOKS(OnScreenLinks, HOOK(OnScreen::links, checkKicked), HOOK(OnScreen::links, countReadyPlayers),
          HOOK(OnScreen::links, isAdvancing), HOOK(OnScreen::links, hasCountdown),
          HOOK(OnScreen::links, isLagging), HOOK(OnScreen::links, latencyExceeds),
          HOOK(OnScreen::links, latencyMs));
    HOOKS(TimingBoardLinks, HOOK(TimingBoard::links, nextPlannedStopLap),
          HOOK(TimingBoard::links, lapsPerLitre));
    HOOKS(BroadcastLinks, HOOK(BroadcastDisplays::links, pitStopTime),
          HOOK(BroadcastDisplays::links, pitStopStart), HOOK(BroadcastDisplays::links, replayLoaded),
          HOOK(BroadcastDisplays::links, replayFraction));
    // This struct is a namespace-level variable instead of a static member, so its names start
    // with the variable, as in "gFrontEndLinks.startMusic".
    HOOKS(FrontEndLinks, HOOK(gFrontEndLinks, startMusic), HOOK(gFrontEndLinks, updateMusic),
          HOOK(gFrontEndLinks, refreshCareerStats), HOOK(gFrontEndLinks, autoJoin),
          HOOK(gFrontEndLinks, autoHost), HOOK(gFrontEndLinks, openRaceOverlay),
          HOOK(gFrontEndLinks, resumeMenus), HOOK(gFrontEndLinks, startSessionMonitor),
          HOOK(gFrontEndLinks, startDriving));
    HOOKS(OptionsLinks, HOOK(gOptionsLinks, sendFileCheckResult), HOOK(gOptionsLinks, leaveNetworkSession),
          HOOK(gOptionsLinks, isServer));
    HOOKS(WeekendLinks, HOOK(gWeekendLinks, requestNextSession), HOOK(gWeekendLinks, netMode),
          HOOK(gWeekendLinks, applyHostSettings));
    HOOKS(MultiplayerLinks, HOOK(gMultiplayerLinks, serverListThink),
          HOOK(gMultiplayerLinks, takeServerListChanged), HOOK(gMultiplayerLinks, getServerCount),
          HOOK(gMultiplayerLinks, serverListState), HOOK(gMultiplayerLinks, sortServerList),
          HOOK(gMultiplayerLinks, getServerListEntry), HOOK(gMultiplayerLinks, startServerListUpdate),
          HOOK(gMultiplayerLinks, cancelServerListUpdate), HOOK(gMultiplayerLinks, addServerByAddress),
          HOOK(gMultiplayerLinks, gameListStatusText), HOOK(gMultiplayerLinks, joinServer),
          HOOK(gMultiplayerLinks, joinState), HOOK(gMultiplayerLinks, joinFailureText),
          HOOK(gMultiplayerLinks, joined), HOOK(gMultiplayerLinks, joinStatusText));
    HOOKS(LobbyLinks, HOOK(gLobbyLinks, step), HOOK(gLobbyLinks, playerCount), HOOK(gLobbyLinks, getPlayer),
          HOOK(gLobbyLinks, localNodeId), HOOK(gLobbyLinks, isServer), HOOK(gLobbyLinks, chatLineCount),
          HOOK(gLobbyLinks, chatLine), HOOK(gLobbyLinks, chatLinesAdded), HOOK(gLobbyLinks, sendChat),
          HOOK(gLobbyLinks, setReady), HOOK(gLobbyLinks, isReady), HOOK(gLobbyLinks, kick),
          HOOK(gLobbyLinks, hostSession), HOOK(gLobbyLinks, commandLineGameName),
          HOOK(gLobbyLinks, readSession), HOOK(gLobbyLinks, readSessionTrack),
          HOOK(gLobbyLinks, startSession), HOOK(gLobbyLinks, takeSessionStart),
          HOOK(gLobbyLinks, takeSessionUnderWay), HOOK(gLobbyLinks, awaitsHostSession),
          HOOK(gLobbyLinks, readSessionOpponents), HOOK(gLobbyLinks, updateSession),
          HOOK(gLobbyLinks, sendNextTrack), HOOK(gLobbyLinks, nodeOfSlot));
    HOOKS(NetComm::Links, HOOK(NetComm::links, followSession), HOOK(NetComm::links, advanceSession),
          HOOK(NetComm::links, sessionAdvancing), HOOK(NetComm::links, sessionLost),
          HOOK(NetComm::links, showStatus));
    HOOKS(AutoLaunchLinks, HOOK(gAutoLaunchLinks, hostSession), HOOK(gAutoLaunchLinks, joinSession),
          HOOK(gAutoLaunchLinks, playReplay));
    HOOKS(GuiSoundLinks, HOOK(gGuiSoundLinks, createSample), HOOK(gGuiSoundLinks, playSample),
          HOOK(gGuiSoundLinks, destroySample));
    // Some field names recur in other structs, such as applyPlayerCameraChoice here and in
    // VehicleSlot::links. The object prefix keeps them apart, so an exception for one does not
    // excuse the other.
    HOOKS(StewardLinks, HOOK(Steward::links, orderNetworkPlaces), HOOK(Steward::links, resetPresentation),
          HOOK(Steward::links, startPreRacePresentation), HOOK(Steward::links, presentationState),
          HOOK(Steward::links, presentationTime), HOOK(Steward::links, presentationTakeCamera),
          HOOK(Steward::links, presentationFrame), HOOK(Steward::links, finishPresentation),
          HOOK(Steward::links, bindHelicopter), HOOK(Steward::links, updateHelicopter),
          HOOK(Steward::links, randomizeHelicopter), HOOK(Steward::links, releaseHelicopter),
          HOOK(Steward::links, showTracksideCameras), HOOK(Steward::links, applyPlayerCameraChoice),
          HOOK(Steward::links, restoreCockpitMode), HOOK(Steward::links, cameraPosition),
          HOOK(Steward::links, requestRestart), HOOK(Steward::links, unattended));
    // Of these five, inPitLaneState is in LeftEmpty() and must be null, while the other four must
    // be filled. It still has to be listed, both for the count and for the lookup at the end of
    // the test.
    HOOKS(PitStopManagerLinks, HOOK(PitStopManager::links, aiMode),
          HOOK(PitStopManager::links, inPitLaneState), HOOK(PitStopManager::links, doneAllRuns),
          HOOK(PitStopManager::links, plannedLapsDriven), HOOK(PitStopManager::links, lapsLeftInRun));
    HOOKS(SessionSimulatorLinks, HOOK(SessionSimulator::links, suspendRecording));
    HOOKS(CareerLinks, HOOK(Career::links, pickOpponents), HOOK(Career::links, applyDriverToSlot),
          HOOK(Career::links, emptySlotsFrom), HOOK(Career::links, playerResult));
    HOOKS(CommentaryRaceLinks, HOOK(CommentaryStats::links, onPositionChange),
          HOOK(CommentaryStats::links, onSplitTime), HOOK(CommentaryStats::links, onLapEvent),
          HOOK(CommentaryStats::links, onPlayerLapCompleted), HOOK(CommentaryStats::links, onVehicleFinish),
          HOOK(CommentaryStats::links, onDisqualified), HOOK(CommentaryStats::links, onPenalty),
          HOOK(CommentaryStats::links, onFlag), HOOK(CommentaryStats::links, onRetirement),
          HOOK(CommentaryStats::links, onPlayerPitRequest), HOOK(CommentaryStats::links, onPitEntry),
          HOOK(CommentaryStats::links, onPitExit), HOOK(CommentaryStats::links, onSectorFlag),
          HOOK(CommentaryStats::links, onRetired), HOOK(CommentaryStats::links, mentionVehicle),
          HOOK(CommentaryStats::links, onContact), HOOK(CommentaryStats::links, onIncident));
    HOOKS(PlayerFileLinks, HOOK(PlayerFile::links, isControllerPresent),
          HOOK(PlayerFile::links, selectSceneByFile), HOOK(PlayerFile::links, hasLocalDriver),
          HOOK(PlayerFile::links, setVehicleCount), HOOK(PlayerFile::links, loadAutoLoadList),
          HOOK(PlayerFile::links, saveAutoLoadList), HOOK(PlayerFile::links, clearAutoLoadList),
          HOOK(PlayerFile::links, selectDriverOfVehicle), HOOK(PlayerFile::links, seasonResult),
          HOOK(PlayerFile::links, sessionHalfRun), HOOK(PlayerFile::links, networkName));
    // The hooks sit inside an object here, so the names have two dots: "gOSMan.hooks.onActivate".
    HOOKS(OSManHooks, HOOK(gOSMan.hooks, onDeactivate), HOOK(gOSMan.hooks, onActivate));
    HOOKS(SoundHooks, HOOK(gSound.hooks, activeView));
    // Eight entries: seven must be filled, and gaussian must be null.
    HOOKS(WeatherLinks, HOOK(Weather::links, lapsScale), HOOK(Weather::links, dayName),
          HOOK(Weather::links, startTimeOfDay), HOOK(Weather::links, vehicleCount),
          HOOK(Weather::links, setMarkAlpha), HOOK(Weather::links, setSurfaceSoundsWet),
          HOOK(Weather::links, cameraPosition), HOOK(Weather::links, gaussian));
    // Thirteen entries, with returnToGarageMonitor the one expected to be null.
    HOOKS(PitStateLinks, HOOK(VehiclePitState::links, pitLight),
          HOOK(VehiclePitState::links, pitExitLightCentre), HOOK(VehiclePitState::links, serviceAtBox),
          HOOK(VehiclePitState::links, finishService), HOOK(VehiclePitState::links, isFinalStop),
          HOOK(VehiclePitState::links, onTrackEvent), HOOK(VehiclePitState::links, startCinematicView),
          HOOK(VehiclePitState::links, endCinematicView), HOOK(VehiclePitState::links, setPersistentDisplay),
          HOOK(VehiclePitState::links, showBroadcastDisplay), HOOK(VehiclePitState::links, onscreenMode),
          HOOK(VehiclePitState::links, refreshViewMode), HOOK(VehiclePitState::links, returnToGarageMonitor));
    HOOKS(AIDriverLinks, HOOK(AIDriver::links, flagAtDistance), HOOK(AIDriver::links, lightsOnTime),
          HOOK(AIDriver::links, mayLeaveGarage), HOOK(AIDriver::links, setPitOccupant),
          HOOK(AIDriver::links, findPitCarAhead));
    HOOKS(DynManLinks, HOOK(DynMan::links, carsLoaded), HOOK(DynMan::links, carEffects),
          HOOK(DynMan::links, wheelMarks));
    HOOKS(SlotLinks, HOOK(VehicleSlot::links, generateScene),
          HOOK(VehicleSlot::links, applyPlayerCameraChoice), HOOK(VehicleSlot::links, viewedCarViewMode),
          HOOK(VehicleSlot::links, loadSounds), HOOK(VehicleSlot::links, releaseSounds),
          HOOK(VehicleSlot::links, lookupCommentaryNames), HOOK(VehicleSlot::links, bindGraphics),
          HOOK(VehicleSlot::links, resetGraphics), HOOK(VehicleSlot::links, unbindGraphics),
          HOOK(VehicleSlot::links, showViewMode), HOOK(VehicleSlot::links, poseGraphics));
    HOOKS(ScoringLinks, HOOK(VehicleScoring::links, setRacePhase), HOOK(VehicleScoring::links, onVehicleLap),
          HOOK(VehicleScoring::links, onVehicleFinish), HOOK(VehicleScoring::links, startEndCountdown),
          HOOK(VehicleScoring::links, onRetirementApplied));
    HOOKS(RemoteSpringLinks, HOOK(gRemoteSpringLinks, fullWindowLatency));
}

#undef HOOKS
#undef HOOK

// Empties every hook the program's linking fills, as they are when the program starts.
void EmptyLinkedHooks() {
    // Assigning {} resets the whole struct, so members added later are covered without a change
    // here. A new hook struct does need its own line: otherwise a value set earlier in the process
    // could pass for the program's own linking.
    Helicopter::links = {};
    VidMan::links = {};
    Letterbox::links = {};
    GridWalk::links = {};
    OnScreen::links = {};
    TimingBoard::links = {};
    BroadcastDisplays::links = {};
    Steward::links = {};
    PitStopManager::links = {};
    SessionSimulator::links = {};
    Career::links = {};
    CommentaryStats::links = {};
    PlayerFile::links = {};
    // Only the hooks member is reset; the rest of gOSMan keeps its state. The same goes for gSound
    // below.
    gOSMan.hooks = {};
    gSound.hooks = {};
    Weather::links = {};
    VehiclePitState::links = {};
    AIDriver::links = {};
    DynMan::links = {};
    VehicleSlot::links = {};
    VehicleScoring::links = {};
    gRemoteSpringLinks = {};
    gFrontEndLinks = {};
    gOptionsLinks = {};
    gAutoLaunchLinks = {};
    gWeekendLinks = {};
    gMultiplayerLinks = {};
    gLobbyLinks = {};
    NetComm::links = {};
    // This hook belongs to no struct and is reached through a setter and getter, so it is cleared
    // separately, and the test checks it separately too.
    platform::SetDisplayLostHook(nullptr);
}

// The program's linking (what the game does before its first session) leaves no hook of the game library
// empty but those listed above with their reasons; and no listed hook is filled after all.
TEST(ProgramHooksTest, TheProgramFillsEveryHookButTheListedOnes) {
    // Hooks may already be filled when the test starts, by a test environment that calls
    // Game::LinkManagers or by an earlier test. Without this step such leftovers would hide a hook
    // the linking misses.
    EmptyLinkedHooks();
    // Has to assign the hooks again on a repeated call: a run-once guard inside it would leave
    // them null here. What it sets stays in place for later tests in the process, since nothing is
    // restored afterwards.
    Game::LinkManagers();
    std::set<std::string> seen;
    // Must precede the loop below, which relies on seen being complete.
    CheckAllHooks(seen);
    // The platform layer's own hook, set through its setter: empty, a lost display would end the game through
    // Xlib's exit, with nothing saved.
    EXPECT_NE(platform::GetDisplayLostHook(), nullptr)
        << "the display-lost hook is left empty by the program";
    for (const auto& [name, reason] : LeftEmpty()) {
        // Catches table entries that no longer name anything. If a hook is deleted along with its
        // HOOK entry, its line in LeftEmpty() is never looked up by CheckHooks, so only this check
        // reports it.
        EXPECT_TRUE(seen.contains(name)) << name << " is listed as empty but is no hook of the game library";
    }
}

} // namespace

} // namespace program_hooks_test

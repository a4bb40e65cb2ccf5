/*
 * Checks the single-instance lock, the windows and the way system events reach the game. Tests
 * push raw SDL events or post messages; PumpMessages, or a peek and dispatch loop, turns them into
 * window messages for a window procedure, and the outcome is read from gOSMan, gGame, gSound and
 * gSession or from a recorded list. Those globals and the message queue outlive a test, so the
 * fixtures reset them and drain what is left. Cases that need another process or alter their own
 * for good run in a forked child, which reports by exit status, signal or pipe.
 */
#include "game/osman.h"

#include "audio/sound.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "gui/options.h"
#include "net/NetComm.h"
#include "platform/clock.h"
#include "platform/window/window.h"
#include "replay/replay.h"
#include "scoped_env.h"
#include "session/game.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"
#include "vehicle/pitcrew.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::Msg;
using platform::NamedMutex;
using platform::Rect;
using platform::WindowHandle;

// How the calling thread slept while body ran: how often it gave up the processor of its own accord
// (blocked), and for how long (ms): the wall time less the time the thread ran on a processor and the time it
// waited for one (the scheduler's run-queue delay). A loaded machine makes the thread wait, not sleep, so
// neither figure grows with the load. The counters are read so that a wait at either end of the measurement
// can only make the time smaller. Without the scheduler's statistics the run-queue delay counts as sleep.
struct ThreadSleep {
    long blocks = 0;
    double ms = 0.0;
};

// Runs body on the calling thread, which matters because the processor time, run-queue delay and
// switch counts are all those of one thread; work that body hands to another thread would look
// like sleep.
ThreadSleep MeasureSleep(const std::function<void()>& body) {
    auto runQueueDelay = []() -> double {
        // The first two figures are the nanoseconds spent running and waiting for a processor. The
        // file is opened anew at each call to get current values; if it can't be read, both
        // readings are 0 and so is their difference.
        std::ifstream stats("/proc/thread-self/schedstat");
        double running = 0.0;
        double waiting = 0.0;
        return stats >> running >> waiting ? waiting * 1e-6 : 0.0;
    };
    auto threadCpu = []() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
    };
    auto wall = []() {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    auto voluntarySwitches = []() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    };
    // The closing readings mirror the opening ones, with the delay outermost. A wait that falls
    // between the delay and wall readings is then subtracted without having been counted as wall
    // time. With 62 ms by the wall, 1 ms running and 1 ms waiting, the result is 60 ms asleep.
    const double waitedBefore = runQueueDelay();
    const long switchesBefore = voluntarySwitches();
    const double wallBefore = wall();
    const double cpuBefore = threadCpu();
    body();
    const double cpuAfter = threadCpu();
    const double wallAfter = wall();
    const long switchesAfter = voluntarySwitches();
    const double waitedAfter = runQueueDelay();
    return {switchesAfter - switchesBefore,
            (wallAfter - wallBefore) - (cpuAfter - cpuBefore) - (waitedAfter - waitedBefore)};
}

// Takes every message waiting without handling it; returns how many there were.
int Drain() {
    Msg msg;
    int count = 0;
    // A quit message is removed like the others, so it can't end the pump of a later test.
    while (platform::PeekMessage(&msg, true))
        ++count;
    return count;
}

// A render child has no SDL window of its own and resolves to its frame's. A message-only window
// gives null, so it can't be used with the push helpers below.
SDL_Window* SdlWindowOf(WindowHandle window) {
    return static_cast<SDL_Window*>(platform::NativeWindowHandle(window));
}

// Puts the event in SDL's queue, where it waits for the next pump. A failed assertion here leaves
// only this helper; the calling test goes on.
void PushWindowEvent(WindowHandle window, uint8_t event, int data1 = 0, int data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(SdlWindowOf(window));
    e.window.event = event;
    e.window.data1 = data1;
    e.window.data2 = data2;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// The position is relative to the client area of the SDL window, not to the screen or a child
// window.
void PushMotion(WindowHandle window, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(SdlWindowOf(window));
    e.motion.x = x;
    e.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// SDL reports the press count with the event, so clicks = 2 makes a double click without any
// timing.
void PushButton(WindowHandle window, bool down, uint8_t button, int x, int y, uint8_t clicks = 1) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(SdlWindowOf(window));
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// The horizontal amount stays 0, so y = 0 stands for an event with no vertical movement, as in a
// sideways scroll.
void PushWheel(WindowHandle window, int y, bool flipped) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(SdlWindowOf(window));
    e.wheel.y = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// Every test runs headless with its own lock folder, so that parallel test processes never share the
// single-instance lock.
class OSManTest : public ::testing::Test {
protected:
    OSManTest() : driver_("SDL_VIDEODRIVER", "dummy"), runtimeDir_("XDG_RUNTIME_DIR", dir_.Path().c_str()) {}

    // Starts from a running, unpaused offline game, the state in which losing the focus pauses it.
    // No lock is taken and no window made; each test does what it needs.
    void SetUp() override {
        gGame.state = kStateRunning;
        gGame.paused = 0;
        gSession.netMode = NetComm::kModeOffline;
        gReplayController.state = 0;
        gSound.paused = 0;
        gOSMan.active = 0;
        gOSMan.pausedByDeactivation = 0;
        gWindowFocus = 1;
        gPlayerFile.inactiveSleepTime.value = 25;
    }

    // Destroying the windows posts a quit message, so the drain must follow it. The globals are
    // reset last, which overrides whatever the calls before them changed.
    void TearDown() override {
        if (gOSMan.frameWindow != nullptr || gOSMan.renderWindow != nullptr)
            gOSMan.DestroyWindows();
        Drain();
        gOSMan.Exit();
        gOSMan.active = 0;
        gOSMan.pausedByDeactivation = 0;
        gGame.state = kStateEnter;
        gGame.paused = 0;
        gSession.netMode = NetComm::kModeOffline;
        gReplayController.state = 0;
        gSound.paused = 0;
        gWindowFocus = 1;
    }

    // Must stay before runtimeDir_, whose initialiser reads this path: members are built in the
    // order they are declared and destroyed in reverse, so the folder also outlives the variable
    // that points to it.
    TempDir dir_;
    ScopedEnv driver_;
    ScopedEnv runtimeDir_;
};

// The single instance.

TEST_F(OSManTest, EnterHoldsTheMutexUntilExit) {
    ASSERT_EQ(gOSMan.Enter(), 0);
    EXPECT_TRUE(gOSMan.mutex.IsHeld());
    EXPECT_EQ(access(dir_.File("_Varonda_APP_MUTEX_").c_str(), F_OK), 0)
        << "the lock file is in the runtime folder";

    // A second object in the same process is refused as well, so the lock separates holders and
    // not just processes. Enter answers 1 for refused and 0 for taken.
    OSMan second;
    EXPECT_EQ(second.Enter(), 1);
    NamedMutex other;
    EXPECT_EQ(other.Create(kAppMutexName), NamedMutex::Result::kAlreadyExists);
    EXPECT_FALSE(other.IsHeld());

    gOSMan.Exit();
    EXPECT_FALSE(gOSMan.mutex.IsHeld());
    // The lock changes hands with each Exit: the second object takes it, gOSMan is now the one
    // refused, and it succeeds again after the second lets go.
    EXPECT_EQ(second.Enter(), 0);
    EXPECT_EQ(gOSMan.Enter(), 1);
    second.Exit();
    EXPECT_EQ(gOSMan.Enter(), 0);
}

TEST_F(OSManTest, SecondProcessCannotEnter) {
    ASSERT_EQ(gOSMan.Enter(), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A fresh object is used because gOSMan, copied by the fork, already believes it holds the
        // lock.
        OSMan copy;
        // Leaves with _exit so that the child does not run the exit handlers and test shutdown it
        // inherited from the parent.
        _exit(copy.Enter() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a second process must not get the mutex";
}

TEST_F(OSManTest, LockOfAKilledProcessIsFree) {
    // The pipe orders the two processes: the parent's read blocks until the child has tried for
    // the lock, so the refusal checked below does not depend on timing.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NamedMutex lock;
        char result = lock.Create(kAppMutexName) == NamedMutex::Result::kCreated ? 'y' : 'n';
        (void)!write(ready[1], &result, 1);
        for (;;)
            pause();
    }
    char result = 0;
    ASSERT_EQ(read(ready[0], &result, 1), 1);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(result, 'y');
    EXPECT_EQ(gOSMan.Enter(), 1) << "another process holds the mutex";

    // SIGKILL can't be caught, so no destructor or handler in the child gets to release the lock.
    kill(child, SIGKILL);
    int status = 0;
    // The child must be gone before the next attempt; kill returns without waiting for the process
    // to end.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(gOSMan.Enter(), 0) << "the system drops the lock of a process that ends";
}

TEST_F(OSManTest, MutexFailsWhenTheLockFolderIsMissing) {
    ScopedEnv missing("XDG_RUNTIME_DIR", dir_.File("no/such/folder").c_str());
    // A lock that can't be created gives the same answer, 1, as one held by another instance.
    EXPECT_EQ(gOSMan.Enter(), 1);
    EXPECT_FALSE(gOSMan.mutex.IsHeld());
}

TEST(NamedMutexTest, LockPathComesFromTheRuntimeFolderOrTmp) {
    char path[256];
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/77");
        ASSERT_TRUE(NamedMutex::LockPath("_Varonda_APP_MUTEX_", path, sizeof(path)));
        EXPECT_STREQ(path, "/run/user/77/_Varonda_APP_MUTEX_");
        // The path has 32 characters and needs 33 bytes with its terminator, so 20 are too few and
        // the call fails rather than give a shortened path.
        EXPECT_FALSE(NamedMutex::LockPath("_Varonda_APP_MUTEX_", path, 20)) << "a path that does not fit";
    }
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
        ASSERT_TRUE(NamedMutex::LockPath("_Varonda_APP_MUTEX_", path, sizeof(path)));
        // The shared /tmp gets the user's number at the end of the name, which keeps two users
        // apart. The runtime folder belongs to one user and needs no such suffix.
        EXPECT_EQ(std::string(path), "/tmp/_Varonda_APP_MUTEX_-" + std::to_string(getuid()));
    }
    struct Case {
        const char* name;
    };
    // A name must be present, not empty and without a slash, so it can't lead out of the lock
    // folder. Create applies the same rule and reports kFailed, not kAlreadyExists.
    for (const Case& c : std::vector<Case>{{nullptr}, {""}, {"a/b"}, {"../x"}}) {
        EXPECT_FALSE(NamedMutex::LockPath(c.name, path, sizeof(path))) << (c.name ? c.name : "null");
        NamedMutex lock;
        EXPECT_EQ(lock.Create(c.name), NamedMutex::Result::kFailed);
    }
}

// The windows.

TEST_F(OSManTest, WindowedModeMakesAFramedWindowWithARenderChildCentred) {
    int desktopW = platform::GetSystemMetrics(platform::SM_CXSCREEN);
    int desktopH = platform::GetSystemMetrics(platform::SM_CYSCREEN);
    ASSERT_GT(desktopW, 0);
    ASSERT_GT(desktopH, 0);

    ASSERT_EQ(gOSMan.CreateWindows(640, 480, true), 0);
    WindowHandle frame = gOSMan.frameWindow;
    WindowHandle render = gOSMan.renderWindow;
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(render, nullptr);
    // The two handles differ although one SDL window stands behind both; the child exists only in
    // the platform layer.
    EXPECT_NE(frame, render);
    EXPECT_STREQ(platform::GetClassName(frame), "DRAVApp");
    EXPECT_STREQ(platform::GetClassName(render), "DRAVRealtime");
    EXPECT_EQ(platform::GetParent(render), frame);
    EXPECT_EQ(gOSMan.active, 1);
    EXPECT_TRUE(platform::IsWindowVisible(render));

    char title[64];
    platform::GetWindowText(frame, title, sizeof(title));
    EXPECT_STREQ(title, "Varonda v1.026");
    platform::GetWindowText(render, title, sizeof(title));
    EXPECT_STREQ(title, "");

    // The render window covers the frame's client area, centred on the desktop.
    Rect client;
    ASSERT_TRUE(platform::GetClientRect(frame, &client));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    Rect placed;
    ASSERT_TRUE(platform::GetWindowRect(render, &placed));
    // Half the desktop less half the window, but not below 0. On a 1024x768 desktop this gives 192
    // and 144.
    int left = std::max(0, desktopW / 2 - 320);
    int top = std::max(0, desktopH / 2 - 240);
    EXPECT_EQ(placed.left, left);
    EXPECT_EQ(placed.top, top);
    EXPECT_EQ(placed.right, left + 640);
    EXPECT_EQ(placed.bottom, top + 480);

    // Both handles lead to the one SDL window the device draws into; no confinement in a window.
    EXPECT_NE(gOSMan.NativeRenderWindow(), nullptr);
    EXPECT_EQ(gOSMan.NativeRenderWindow(), platform::NativeWindowHandle(frame));
    Rect clip;
    // False means that no confinement is set, as opposed to one that covers the whole desktop.
    EXPECT_FALSE(platform::GetClipCursor(&clip));
}

TEST_F(OSManTest, WindowLargerThanTheDesktopIsPlacedAtTheOrigin) {
    int desktopW = platform::GetSystemMetrics(platform::SM_CXSCREEN);
    int desktopH = platform::GetSystemMetrics(platform::SM_CYSCREEN);
    // Centring would put the corner at -100,-50. It is clamped to 0,0 and the window keeps its
    // full size, reaching past the desktop's edge.
    ASSERT_EQ(gOSMan.CreateWindows(desktopW + 200, desktopH + 100, true), 0);
    Rect placed;
    ASSERT_TRUE(platform::GetWindowRect(gOSMan.renderWindow, &placed));
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.top, 0);
    EXPECT_EQ(placed.right, desktopW + 200);
}

TEST_F(OSManTest, FullScreenMakesOneConfinedTopmostWindow) {
    ASSERT_EQ(gOSMan.CreateWindows(800, 600, false), 0);
    ASSERT_NE(gOSMan.renderWindow, nullptr);
    // One window plays both parts here, so code that treats the frame and the render window as two
    // must allow for equal handles.
    EXPECT_EQ(gOSMan.frameWindow, gOSMan.renderWindow);
    EXPECT_STREQ(platform::GetClassName(gOSMan.frameWindow), "DRAVRealtime");
    EXPECT_EQ(platform::GetParent(gOSMan.frameWindow), nullptr);
    char title[64];
    platform::GetWindowText(gOSMan.frameWindow, title, sizeof(title));
    EXPECT_STREQ(title, "Varonda v1.026");
    Rect placed;
    ASSERT_TRUE(platform::GetWindowRect(gOSMan.frameWindow, &placed));
    EXPECT_EQ(placed.left, 0);
    EXPECT_EQ(placed.top, 0);
    EXPECT_EQ(placed.right, 800);
    EXPECT_EQ(placed.bottom, 600);
    Rect clip;
    ASSERT_TRUE(platform::GetClipCursor(&clip));
    EXPECT_EQ(clip.right, 800);
    EXPECT_EQ(clip.bottom, 600);
    EXPECT_NE(SDL_GetWindowFlags(SdlWindowOf(gOSMan.frameWindow)) & SDL_WINDOW_ALWAYS_ON_TOP, 0u);
    EXPECT_NE(SDL_GetWindowFlags(SdlWindowOf(gOSMan.frameWindow)) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_EQ(gOSMan.active, 1);
}

// Exists just to give a class the procedure it needs to be registered, so that its name is taken.
intptr_t IgnoreAll(WindowHandle, uint32_t, uintptr_t, intptr_t) {
    return 0;
}

TEST_F(OSManTest, TakenWindowClassFailsCreation) {
    struct Case {
        const char* takenClass;
        bool windowed;
    };
    // The second row takes the child's name in other letters, since class names ignore case, while
    // the frame's name is free. Full screen uses a single class, so only that name matters there.
    for (const Case& c :
         std::vector<Case>{{"DRAVApp", true}, {"dravrealtime", true}, {"DRAVRealtime", false}}) {
        platform::WindowClass taken;
        taken.windowProc = IgnoreAll;
        taken.className = c.takenClass;
        ASSERT_TRUE(platform::RegisterClassEx(taken));
        EXPECT_EQ(gOSMan.CreateWindows(320, 240, c.windowed), 1) << c.takenClass;
        EXPECT_EQ(gOSMan.renderWindow, nullptr) << c.takenClass;
        // Destroying unregisters the two names, whoever registered them.
        gOSMan.DestroyWindows();
        // The result is not checked, because DestroyWindows may already have removed the name. The
        // call keeps a leftover from making the next row's registration fail.
        platform::UnregisterClass(c.takenClass);
        Drain();
    }
}

TEST_F(OSManTest, DestroyWindowsRemovesBothWindowsAndClassesAndPostsQuit) {
    // Running both modes in one test also shows that windows can be made again after a destroy.
    for (bool windowed : {true, false}) {
        ASSERT_EQ(gOSMan.CreateWindows(320, 240, windowed), 0);
        // The handles are copied because DestroyWindows sets the members to null, and the checks
        // need the old values.
        WindowHandle frame = gOSMan.frameWindow;
        WindowHandle render = gOSMan.renderWindow;
        gOSMan.DestroyWindows();
        EXPECT_FALSE(platform::IsWindow(frame));
        EXPECT_FALSE(platform::IsWindow(render));
        EXPECT_EQ(gOSMan.frameWindow, nullptr);
        EXPECT_EQ(gOSMan.renderWindow, nullptr);
        Rect clip;
        EXPECT_FALSE(platform::GetClipCursor(&clip));
        EXPECT_FALSE(platform::UnregisterClass("DRAVApp")) << "already unregistered";
        EXPECT_FALSE(platform::UnregisterClass("DRAVRealtime")) << "already unregistered";
        EXPECT_EQ(gOSMan.PumpMessages(), -1) << "destroying the window posts the quit message";
        EXPECT_EQ(gOSMan.PumpMessages(), 0);
    }
}

// Activation, focus and pausing, from real SDL events.

struct ActivationCase {
    // Also becomes the end of the test's name, so it may hold only letters, digits and underscores
    // and must differ between cases.
    const char* name;
    int state;
    int netMode;
    // The cases below use 1 for recording and 2 for playback; of these, playback keeps the switch
    // from pausing the game.
    int replayState;
    bool pausedBefore;
    bool pausesOnSwitch; // switching away pauses the game and its sounds
    bool placesCrews;    // switching back places the pit crews
};

class OSManActivationTest : public OSManTest, public ::testing::WithParamInterface<ActivationCase> {};

// The focus loss pauses the game and sets pausedByDeactivation, and the gain undoes just a pause
// marked that way. Without the mark, coming back could not be told apart from resuming a game the
// player had paused.
TEST_P(OSManActivationTest, SwitchingAwayAndBack) {
    const ActivationCase& c = GetParam();
    // The program's hooks: the sound and the pit crews follow the switch.
    Game::LinkManagers();
    gGame.state = c.state;
    gGame.paused = c.pausedBefore ? 1 : 0;
    gSession.netMode = c.netMode;
    gReplayController.state = c.replayState;
    // The game is pumped while inactive below, and 0 keeps those pumps from sleeping.
    gPlayerFile.inactiveSleepTime.value = 0;

    VehicleSlot& occupied = gDynMan.slots[0];
    VehicleSlot& empty = gDynMan.slots[1];
    // The crew stands at the car's pit spot, which the slot's number gives.
    occupied.SetSlotIndex(0);
    // Both slots get a crew but only this one a driver, so the difference in the crews' counts at
    // the end can come only from the slot being occupied.
    occupied.vehicle.control = kControlLocal;
    occupied.vehicle.pit.normalCrew = std::make_unique<PitCrew>();
    empty.vehicle.pit.normalCrew = std::make_unique<PitCrew>();
    const PitCrew& crew = *occupied.vehicle.pit.normalCrew;
    const PitCrew& idleCrew = *empty.vehicle.pit.normalCrew;

    ASSERT_EQ(gOSMan.CreateWindows(320, 240, true), 0);
    // Delivers what creating the windows queued, so that the checks below see the effect of the
    // pushed events alone.
    gOSMan.PumpMessages();
    ASSERT_EQ(gOSMan.active, 1);

    PushWindowEvent(gOSMan.frameWindow, SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(gOSMan.PumpMessages(), 0);
    EXPECT_EQ(gOSMan.active, 0);
    EXPECT_EQ(gWindowFocus, 0);
    EXPECT_EQ(gOSMan.pausedByDeactivation, c.pausesOnSwitch ? 1 : 0);
    EXPECT_EQ(gGame.paused, (c.pausesOnSwitch || c.pausedBefore) ? 1 : 0);
    EXPECT_EQ(gSound.paused, c.pausesOnSwitch ? 1 : 0);

    // A second loss changes nothing.
    PushWindowEvent(gOSMan.frameWindow, SDL_WINDOWEVENT_FOCUS_LOST);
    // The game is already paused by now. Taken for a new switch, this loss would look like a pause
    // of the player's and clear the mark, and the game would stay paused on return.
    gOSMan.PumpMessages();
    EXPECT_EQ(gOSMan.pausedByDeactivation, c.pausesOnSwitch ? 1 : 0);

    PushWindowEvent(gOSMan.frameWindow, SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(gOSMan.PumpMessages(), 0);
    EXPECT_EQ(gOSMan.active, 1);
    EXPECT_EQ(gWindowFocus, 1);
    EXPECT_EQ(gOSMan.pausedByDeactivation, 0);
    EXPECT_EQ(gGame.paused, c.pausedBefore ? 1 : 0) << "a game paused by the player stays paused";
    EXPECT_EQ(gSound.paused, 0);
    // Placed again: the crew settles over the next two frames.
    EXPECT_EQ(crew.settleCount, c.placesCrews ? 2 : 0);
    EXPECT_EQ(idleCrew.settleCount, 0) << "an empty slot's crew is left alone";

    // The slots are global and the fixture does not reset them, so the crews and the control must
    // be taken out here.
    occupied.vehicle.pit.normalCrew.reset();
    occupied.vehicle.control = kControlNone;
    empty.vehicle.pit.normalCrew.reset();
}

// The switch pauses a game that is running, offline, not yet paused and not playing a replay. The
// crews are placed whenever the game is running, even when nothing was paused, so the two
// expectations differ in three rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, OSManActivationTest,
    ::testing::Values(
        ActivationCase{"OfflineRace", kStateRunning, NetComm::kModeOffline, 0, false, true, true},
        ActivationCase{"PausedByPlayer", kStateRunning, NetComm::kModeOffline, 0, true, false, true},
        ActivationCase{"Multiplayer", kStateRunning, NetComm::kModeHost, 0, false, false, true},
        ActivationCase{"ReplayPlayback", kStateRunning, NetComm::kModeOffline, 2, false, false, true},
        ActivationCase{"ReplayRecording", kStateRunning, NetComm::kModeOffline, 1, false, true, true},
        ActivationCase{"Menus", kStateSetup, NetComm::kModeOffline, 0, false, false, false}),
    [](const ::testing::TestParamInfo<ActivationCase>& test) { return std::string(test.param.name); });

// The close button asks the game to quit as the menus do; the windows stay until the exit phase closes them.
TEST_F(OSManTest, CloseAsksTheGameToQuitAndTheExitPhaseClosesTheWindows) {
    ASSERT_EQ(gOSMan.CreateWindows(320, 240, true), 0);
    for (int state : {kStateSetup, kStateRunning, kStatePost}) {
        gGame.state = state;
        // Cleared for each state so that every pass has to set the request itself.
        gSession.quitRequest = false;
        PushWindowEvent(gOSMan.frameWindow, SDL_WINDOWEVENT_CLOSE);
        EXPECT_EQ(gOSMan.PumpMessages(), 0) << state;
        EXPECT_TRUE(gSession.quitRequest) << state;
        EXPECT_TRUE(platform::IsWindow(gOSMan.frameWindow)) << state;
        EXPECT_TRUE(platform::IsWindow(gOSMan.renderWindow)) << state;
    }
    gGame.state = kStateRunning;
    // The request from the last pass is still set, which is what makes the menus answer that the
    // game ends.
    EXPECT_EQ(gOptions.NextState(), Options::kNextEnd);
    gSession.quitRequest = false;
    gGame.state = kStateExit;
    // Kept apart because the member is null once the window is destroyed, and the old handle is
    // still needed to ask about it.
    WindowHandle frame = gOSMan.frameWindow;
    PushWindowEvent(frame, SDL_WINDOWEVENT_CLOSE);
    EXPECT_EQ(gOSMan.PumpMessages(), -1) << "the destroyed window posts the quit message";
    EXPECT_FALSE(platform::IsWindow(frame));
    EXPECT_EQ(gOSMan.frameWindow, nullptr);
}

// A close the system's termination request brings ends the game as quitting in the menus does: the session
// ends at its next frame and the menus answer quit; the windows stay for the exit phase.
TEST_F(OSManTest, ATerminationCloseAsksTheGameToQuit) {
    ASSERT_EQ(gOSMan.CreateWindows(320, 240, true), 0);
    Drain();
    for (int state : {kStateSetup, kStateRunning, kStatePost}) {
        gGame.state = state;
        gSession.quitRequest = false;
        // Calls the procedure directly, with the marker in wParam that tells a termination request
        // from the close button. The result 0 means handled, so the default, which would destroy
        // the window, is not reached.
        EXPECT_EQ(OSMan::WindowProc(gOSMan.frameWindow, platform::WM_CLOSE, platform::CLOSE_TERMINATE, 0), 0);
        EXPECT_TRUE(gSession.quitRequest) << state;
        EXPECT_TRUE(platform::IsWindow(gOSMan.frameWindow)) << state;
    }
    gGame.state = kStateRunning;
    EXPECT_EQ(gOptions.NextState(), Options::kNextEnd);
    EXPECT_EQ(gOptions.Setup(), 1);
    // The fixture does not reset this flag, so a request left here would carry over into later
    // tests.
    gSession.quitRequest = false;
}

// Signals change the process for good, so each case runs in a child of its own; the exit status tells
// which check failed. A child may also note how far it got (NoteReached), for a case that ends by a signal.
int gReachedPipe = -1;

// One byte in the pipe outlasts the process, so the parent learns of the progress even when a
// signal ends the child and no exit code can tell.
void NoteReached() {
    const char mark = 'r';
    (void)!write(gReachedPipe, &mark, 1);
}

// The body must be a lambda without captures or a plain function. The result is the raw wait
// status, to be read with WIFEXITED or WIFSIGNALED before its code is used, or -1 when no pipe
// could be made.
int RunInChild(int (*body)(), bool* reached = nullptr) {
    int marks[2];
    if (pipe(marks) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(marks[0]);
        gReachedPipe = marks[1];
        _exit(body());
    }
    // The parent must close its own writing end: otherwise the read below would not see the end of
    // the pipe and would block when the child finishes without a mark.
    close(marks[1]);
    char mark = 0;
    const bool noted = read(marks[0], &mark, 1) == 1;
    close(marks[0]);
    if (reached != nullptr) {
        *reached = noted;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// The counting happens in the forked child's copy of these two, so the parent's stay 0 and another
// case starts from 0 as well.
int gTopCloses = 0;
int gMessageOnlyCloses = 0;

// A window without parent and without SDL window is taken for the message-only one. A child window
// has a parent, so a close that reached it would raise gTopCloses to 2 and be noticed. Returning 0
// keeps the windows alive for the later signals.
intptr_t CountTerminationCloses(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == platform::WM_CLOSE && wParam == platform::CLOSE_TERMINATE) {
        ++(platform::GetParent(window) == nullptr && platform::NativeWindowHandle(window) == nullptr
               ? gMessageOnlyCloses
               : gTopCloses);
        return 0;
    }
    return platform::DefWindowProc(window, message, wParam, lParam);
}

TEST_F(OSManTest, TerminationSignalsBecomeOneCloseOfEveryTopLevelWindow) {
    bool reached = false;
    // The codes 10 to 14 each name the check that failed and appear in the parent's message.
    const int status = RunInChild(
        []() -> int {
            // Must come before the first raise, or the default action of the signal would end the
            // child at once.
            platform::WatchTerminationSignals();
            platform::WindowClass windowClass;
            windowClass.windowProc = CountTerminationCloses;
            windowClass.className = "SignalTest";
            if (!platform::RegisterClassEx(windowClass))
                return 10;
            WindowHandle top =
                platform::CreateWindowEx(0, "SignalTest", "top", 0, 0, 0, 64, 64, nullptr, nullptr);
            WindowHandle child = platform::CreateWindowEx(0, "SignalTest", nullptr, platform::WS_CHILD, 0, 0,
                                                          8, 8, top, nullptr);
            // Takes part so that the test can show that message-only windows are left out of the
            // closes.
            WindowHandle hidden = platform::CreateWindowEx(0, "SignalTest", nullptr, 0, 0, 0, 0, 0,
                                                           platform::HWND_MESSAGE, nullptr);
            if (top == nullptr || child == nullptr || hidden == nullptr)
                return 11;
            // `timeout` signals the program, then its process group: one request, even when the queue
            // takes it between two of the signals.
            std::raise(SIGTERM);
            std::raise(SIGINT);
            Msg msg;
            while (platform::PeekMessage(&msg, true))
                platform::DispatchMessage(msg);
            // Raised after the queue was emptied, so it can't merge with the first two there; the
            // count of 1 shows that the layer remembers the request.
            std::raise(SIGTERM);
            while (platform::PeekMessage(&msg, true))
                platform::DispatchMessage(msg);
            if (gTopCloses != 1 || gMessageOnlyCloses != 0)
                return 12;
            // One just after the request was taken is still the same request (the first signal may have
            // woken the program before `timeout` sent the second).
            std::raise(SIGTERM);
            while (platform::PeekMessage(&msg, true))
                platform::DispatchMessage(msg);
            if (gTopCloses != 1)
                return 14;
            // Reported before the last signal, because a child that ends by a signal returns no
            // code.
            NoteReached();
            // Asked and not ended long after the request: the next one ends the process as the system's
            // default does.
            platform::Sleep(600);
            std::raise(SIGTERM);
            // Reached only if the signal did not end the process, so this code means failure.
            return 13;
        },
        &reached);
    EXPECT_TRUE(reached) << "the burst of signals must not end the process";
    // A plain exit would mean that some check returned its code; the expected end is by the signal
    // itself.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(OSManTest, ATerminationSignalWithoutWindowsStillReachesTheGame) {
    const int status = RunInChild([]() -> int {
        gSession.quitRequest = false;
        gGame.state = kStateRunning;
        // No window is made, so Enter must be what sets up the handling of signals; otherwise the
        // raise below would end the child.
        if (gOSMan.Enter() != 0)
            return 10;
        std::raise(SIGINT);
        gOSMan.PumpMessages();
        gOSMan.Exit();
        return gSession.quitRequest ? 0 : 11;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Without a display, and without a headless driver asked for, no window is made and the game is told why;
// a dedicated host may run on SDL's headless drivers.
TEST_F(OSManTest, WithoutADisplayOnlyADedicatedHostGetsWindows) {
    const int status = RunInChild([]() -> int {
        // The fixture's dummy driver is removed along with both display variables. All this
        // happens in the child, so the parent's environment and video state stay as they are.
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // Video may already be running from an earlier test, inherited through the fork with its
        // driver chosen; it has to stop for the new environment to count.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "");
        if (gOSMan.CreateWindows(320, 240, true) != 1)
            return 10;
        if (gOSMan.frameWindow != nullptr || !platform::NoDisplay())
            return 11;
        // The same call under the same conditions now succeeds, so the network mode alone makes
        // the difference. NoDisplay must also turn false again after the success.
        gSession.netMode = NetComm::kModeDedicated;
        if (gOSMan.CreateWindows(320, 240, true) != 0)
            return 12;
        if (platform::NoDisplay() || !platform::IsWindow(gOSMan.frameWindow))
            return 13;
        gOSMan.DestroyWindows();
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(OSManTest, QuitEventEndsThePumpOnce) {
    ASSERT_EQ(gOSMan.CreateWindows(320, 240, true), 0);
    gOSMan.PumpMessages();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    // Queued behind the quit, so the pump has to report -1 with another event in the queue, and
    // the following pump must return 0 and not repeat the quit.
    PushMotion(gOSMan.frameWindow, 5, 5);
    EXPECT_EQ(gOSMan.PumpMessages(), -1);
    EXPECT_EQ(gOSMan.PumpMessages(), 0);
}

// The pump of an inactive game sleeps the inactive sleep time: it gives up the processor, for at least that
// long by the clock and not much longer asleep; an active game, -1 and 0 do not sleep. The sleep is measured
// as the time the thread slept, which a loaded machine does not stretch.
TEST_F(OSManTest, InactivePumpSleepsTheInactiveSleepTime) {
    struct Case {
        bool active;
        int32_t sleepMs;
        double sleptMs; // the sleep the pump must take
    };
    ASSERT_EQ(gOSMan.CreateWindows(320, 240, true), 0);
    gOSMan.PumpMessages();
    for (const Case& c : std::vector<Case>{
             {false, 25, 25.0}, {false, 60, 60.0}, {false, -1, 0.0}, {false, 0, 0.0}, {true, 60, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << ", sleep time " << c.sleepMs);
        gOSMan.active = c.active ? 1 : 0;
        gPlayerFile.inactiveSleepTime.value = c.sleepMs;
        int result = -1;
        // Two measures are needed. The time by the clock can't fall short of the sleep but grows
        // with the load, so it serves for the lower limit; the time asleep does not grow with the
        // load but may come out small, so it serves for the upper one.
        const auto start = std::chrono::steady_clock::now();
        const ThreadSleep sleep = MeasureSleep([&result]() { result = gOSMan.PumpMessages(); });
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(result, 0);
        // The rows without sleep skip these checks, since they ask for neither a block nor a least
        // time; they must just stay below 20 ms asleep.
        if (c.sleptMs > 0.0) {
            EXPECT_GE(sleep.blocks, 1);
            EXPECT_GE(elapsed, c.sleptMs);
        }
        // The system wakes a sleeper a little late; a pump that does not sleep is never held up for long.
        EXPECT_LT(sleep.ms, c.sleptMs + 20.0);
    }
}

TEST_F(OSManTest, MinimiseAndRestoreReachTheWindow) {
    ASSERT_EQ(gOSMan.CreateWindows(320, 240, true), 0);
    gOSMan.PumpMessages();
    // Both events are queued before one pump, so the window's minimised state and the game's pause
    // must come out of the same pass. The restore below does the same.
    PushWindowEvent(gOSMan.frameWindow, SDL_WINDOWEVENT_MINIMIZED);
    PushWindowEvent(gOSMan.frameWindow, SDL_WINDOWEVENT_FOCUS_LOST);
    gOSMan.PumpMessages();
    EXPECT_TRUE(platform::IsIconic(gOSMan.frameWindow));
    EXPECT_EQ(gOSMan.active, 0);
    EXPECT_EQ(gGame.paused, 1);
    PushWindowEvent(gOSMan.frameWindow, SDL_WINDOWEVENT_RESTORED);
    PushWindowEvent(gOSMan.frameWindow, SDL_WINDOWEVENT_FOCUS_GAINED);
    gOSMan.PumpMessages();
    EXPECT_FALSE(platform::IsIconic(gOSMan.frameWindow));
    EXPECT_EQ(gOSMan.active, 1);
    EXPECT_EQ(gGame.paused, 0);
}

// The platform layer's translation of SDL events, seen by a window procedure of the test's own.

std::vector<Msg>* gRecorded = nullptr;

// A window procedure has no parameter for a test object, so the messages go to the list gRecorded
// points to. WM_CLOSE is swallowed because the default would destroy the window; everything else
// gets its default handling.
intptr_t Record(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (gRecorded != nullptr)
        gRecorded->push_back(Msg{window, message, wParam, lParam, 0, 0, 0});
    if (message == platform::WM_CLOSE)
        return 0;
    return platform::DefWindowProc(window, message, wParam, lParam);
}

// Works below OSMan, with two window classes of its own, so that the tests see the exact messages,
// their order and the windows they go to.
class WindowLayerTest : public ::testing::Test {
protected:
    WindowLayerTest() : driver_("SDL_VIDEODRIVER", "dummy") {}

    void SetUp() override {
        // Set before the windows are made, so that Record has somewhere to put the messages their
        // creation sends.
        gRecorded = &recorded_;
        platform::WindowClass topClass;
        topClass.windowProc = Record;
        topClass.className = "TestTop";
        ASSERT_TRUE(platform::RegisterClassEx(topClass));
        // The copy shares the procedure and differs in name and in asking for double clicks, which
        // lets one test compare the two behaviours.
        platform::WindowClass childClass = topClass;
        childClass.className = "TestChild";
        childClass.style = platform::CS_DBLCLKS;
        ASSERT_TRUE(platform::RegisterClassEx(childClass));
        // A 400x300 client area at 100,50 with a 200x100 child at 50,40 inside it.
        top_ = platform::CreateWindowEx(0, "TestTop", "top", platform::WS_POPUP | platform::WS_VISIBLE, 100,
                                        50, 400, 300, nullptr, nullptr);
        ASSERT_NE(top_, nullptr);
        child_ = platform::CreateWindowEx(0, "TestChild", nullptr, platform::WS_CHILD | platform::WS_VISIBLE,
                                          50, 40, 200, 100, top_, nullptr);
        ASSERT_NE(child_, nullptr);
        // Gives the focus a known start. What this and the creation caused is then drained and
        // cleared, so a test's list begins empty.
        platform::SetFocus(top_);
        Drain();
        recorded_.clear();
    }

    void TearDown() override {
        // Takes the child with it. The order matters: a class can't be unregistered while a window
        // of it exists, and gRecorded must stay valid while the destruction still sends messages.
        platform::DestroyWindow(top_);
        EXPECT_TRUE(platform::UnregisterClass("TestTop"));
        EXPECT_TRUE(platform::UnregisterClass("TestChild"));
        Drain();
        gRecorded = nullptr;
    }

    // Pumps like the game does and returns what the window procedures got.
    std::vector<Msg> Pump() {
        // Clearing first leaves out what the procedures were sent directly between two pumps, such
        // as the messages of a DestroyWindow call.
        recorded_.clear();
        Msg msg;
        while (platform::PeekMessage(&msg, true))
            platform::DispatchMessage(msg);
        return recorded_;
    }

    ScopedEnv driver_;
    std::vector<Msg> recorded_;
    WindowHandle top_ = nullptr;
    WindowHandle child_ = nullptr;
};

// Positions travel as 16-bit halves, so the sign must be restored: -5 is stored as 0xFFFB and
// would read as 65531 without the cast.
int16_t LowSigned(intptr_t value) {
    return static_cast<int16_t>(platform::LoWord(static_cast<uintptr_t>(value)));
}
int16_t HighSigned(uintptr_t value) {
    return static_cast<int16_t>(platform::HiWord(value));
}

TEST_F(WindowLayerTest, MouseMovesGoToTheWindowUnderThePointerInItsCoordinates) {
    struct Case {
        int x, y;
        bool inChild;
        int localX, localY;
    };
    // The child covers x 50 to 249 and y 40 to 139. So 60,45 becomes 10,5 in it, 249,139 is its
    // last pixel at 199,99, and 250,140 falls to the top window unchanged.
    for (const Case& c : std::vector<Case>{{10, 20, false, 10, 20},
                                           {60, 45, true, 10, 5},
                                           {249, 139, true, 199, 99},
                                           {250, 140, false, 250, 140}}) {
        PushMotion(top_, c.x, c.y);
        std::vector<Msg> got = Pump();
        // A move arrives as a pair: first WM_SETCURSOR, with the hit area in the low word and the
        // causing message in the high word, then the move itself.
        ASSERT_EQ(got.size(), 2u) << c.x << "," << c.y;
        WindowHandle expected = c.inChild ? child_ : top_;
        EXPECT_EQ(got[0].message, platform::WM_SETCURSOR);
        EXPECT_EQ(got[0].window, expected);
        EXPECT_EQ(platform::LoWord(static_cast<uintptr_t>(got[0].lParam)), platform::HTCLIENT);
        EXPECT_EQ(platform::HiWord(static_cast<uintptr_t>(got[0].lParam)), platform::WM_MOUSEMOVE);
        EXPECT_EQ(got[1].message, platform::WM_MOUSEMOVE);
        EXPECT_EQ(got[1].window, expected);
        EXPECT_EQ(LowSigned(got[1].lParam), c.localX);
        EXPECT_EQ(HighSigned(static_cast<uintptr_t>(got[1].lParam)), c.localY);
    }
}

TEST_F(WindowLayerTest, NegativePositionKeepsItsSignInTheWords) {
    // Left of and above the client area no child matches, so the top window gets the move.
    PushMotion(top_, -5, -7);
    std::vector<Msg> got = Pump();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(LowSigned(got[1].lParam), -5);
    EXPECT_EQ(HighSigned(static_cast<uintptr_t>(got[1].lParam)), -7);
}

TEST_F(WindowLayerTest, ButtonsBecomeTheirMessagesWithTheHeldButtons) {
    struct Case {
        uint8_t button;
        bool down;
        uint32_t message;
        uintptr_t heldAfter;
    };
    // The rows build on each other: each event changes the buttons still held from the rows
    // before, so they can't be reordered. A press counts as held in its own message and a release
    // does not; after the last row nothing is held.
    const std::vector<Case> cases{
        {SDL_BUTTON_LEFT, true, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON},
        {SDL_BUTTON_RIGHT, true, platform::WM_RBUTTONDOWN, platform::MK_LBUTTON | platform::MK_RBUTTON},
        {SDL_BUTTON_MIDDLE, true, platform::WM_MBUTTONDOWN,
         platform::MK_LBUTTON | platform::MK_RBUTTON | platform::MK_MBUTTON},
        {SDL_BUTTON_LEFT, false, platform::WM_LBUTTONUP, platform::MK_RBUTTON | platform::MK_MBUTTON},
        {SDL_BUTTON_MIDDLE, false, platform::WM_MBUTTONUP, platform::MK_RBUTTON},
        {SDL_BUTTON_RIGHT, false, platform::WM_RBUTTONUP, 0},
    };
    for (const Case& c : cases) {
        PushButton(top_, c.down, c.button, 30, 31);
        std::vector<Msg> got = Pump();
        // A press is preceded by WM_SETCURSOR, a release is not.
        ASSERT_EQ(got.size(), c.down ? 2u : 1u) << c.message;
        const Msg& m = got.back();
        EXPECT_EQ(m.message, c.message);
        EXPECT_EQ(m.window, top_);
        // Masked to the three buttons because the word has room for other flags as well.
        EXPECT_EQ(m.wParam & (platform::MK_LBUTTON | platform::MK_RBUTTON | platform::MK_MBUTTON),
                  c.heldAfter);
        EXPECT_EQ(LowSigned(m.lParam), 30);
        EXPECT_EQ(HighSigned(static_cast<uintptr_t>(m.lParam)), 31);
        if (c.down) {
            EXPECT_EQ(got[0].message, platform::WM_SETCURSOR);
        }
    }
    PushButton(top_, true, SDL_BUTTON_X1, 30, 31);
    EXPECT_TRUE(Pump().empty()) << "side buttons make no message";
}

TEST_F(WindowLayerTest, DoubleClicksOnlyForClassesThatAskForThem) {
    // The press count is 2 throughout. At 10,10 the top window, whose class lacks CS_DBLCLKS, gets
    // a plain press; 60,50 lies in the child, whose class asks for it, and gives the double click.
    PushButton(top_, true, SDL_BUTTON_LEFT, 10, 10, 2);
    PushButton(top_, false, SDL_BUTTON_LEFT, 10, 10, 2);
    PushButton(top_, true, SDL_BUTTON_LEFT, 60, 50, 2);
    PushButton(top_, false, SDL_BUTTON_LEFT, 60, 50, 2);
    std::vector<uint32_t> messages;
    for (const Msg& m : Pump())
        if (m.message != platform::WM_SETCURSOR)
            messages.push_back(m.message);
    EXPECT_EQ(messages, (std::vector<uint32_t>{platform::WM_LBUTTONDOWN, platform::WM_LBUTTONUP,
                                               platform::WM_LBUTTONDBLCLK, platform::WM_LBUTTONUP}));
}

TEST_F(WindowLayerTest, WheelGoesToTheFocusWithTheSignedDeltaAndScreenPosition) {
    // The pushed wheel events carry no position, so this move sets the pointer that they report.
    // It also puts the pointer over the child, which shows that the wheel follows the focus
    // instead.
    PushMotion(top_, 60, 45);
    Pump();
    struct Case {
        int y;
        bool flipped;
        int delta;
    };
    // The delta is 120 per step, with its sign turned when the direction is flipped: -3 flipped
    // gives 360.
    for (const Case& c :
         std::vector<Case>{{1, false, 120}, {-1, false, -120}, {2, true, -240}, {-3, true, 360}}) {
        PushWheel(top_, c.y, c.flipped);
        std::vector<Msg> got = Pump();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, platform::WM_MOUSEWHEEL);
        EXPECT_EQ(got[0].window, top_) << "the focus window, not the child under the pointer";
        EXPECT_EQ(HighSigned(got[0].wParam), c.delta);
        // The delta sits in the high half, so the low 32 bits read as a signed number must have
        // the delta's sign too.
        EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(got[0].wParam)) > 0, c.delta > 0);
        EXPECT_EQ(LowSigned(got[0].lParam), 160) << "screen x: window 100 + pointer 60";
        EXPECT_EQ(HighSigned(static_cast<uintptr_t>(got[0].lParam)), 95);
    }
    PushWheel(top_, 0, false);
    EXPECT_TRUE(Pump().empty()) << "a sideways scroll makes no message";
}

TEST_F(WindowLayerTest, FocusEventsActivateAndMoveTheFocus) {
    // With the focus on the child, activation and focus go to different windows: WM_ACTIVATE to
    // the top one, WM_KILLFOCUS to the child.
    platform::SetFocus(child_);
    Pump();
    PushWindowEvent(top_, SDL_WINDOWEVENT_FOCUS_LOST);
    std::vector<Msg> got = Pump();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, platform::WM_ACTIVATE);
    EXPECT_EQ(got[0].window, top_);
    EXPECT_EQ(platform::LoWord(got[0].wParam), platform::WA_INACTIVE);
    EXPECT_EQ(got[1].message, platform::WM_KILLFOCUS);
    EXPECT_EQ(got[1].window, child_);
    EXPECT_EQ(platform::GetFocus(), nullptr);

    PushWindowEvent(top_, SDL_WINDOWEVENT_FOCUS_GAINED);
    got = Pump();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, platform::WM_ACTIVATE);
    EXPECT_EQ(platform::LoWord(got[0].wParam), platform::WA_ACTIVE);
    EXPECT_EQ(got[1].message, platform::WM_SETFOCUS);
    EXPECT_EQ(got[1].window, child_) << "the focus returns where it was";
    EXPECT_EQ(platform::GetFocus(), child_);
}

TEST_F(WindowLayerTest, CloseReachesTheWindowAndTheDefaultDestroysIt) {
    PushWindowEvent(top_, SDL_WINDOWEVENT_CLOSE);
    std::vector<Msg> got = Pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, platform::WM_CLOSE);
    EXPECT_TRUE(platform::IsWindow(top_)) << "the test's procedure swallows it";

    recorded_.clear();
    // The default handling destroys the windows within the call, so the messages are in the list
    // without a pump.
    EXPECT_EQ(platform::DefWindowProc(top_, platform::WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(platform::IsWindow(top_));
    EXPECT_FALSE(platform::IsWindow(child_));
    ASSERT_EQ(recorded_.size(), 2u);
    EXPECT_EQ(recorded_[0].message, platform::WM_DESTROY);
    EXPECT_EQ(recorded_[0].window, top_) << "the window first, then its children";
    EXPECT_EQ(recorded_[1].window, child_);
    // The window is gone, so the fixture must not be left with its old handle to destroy.
    top_ = nullptr;
}

TEST_F(WindowLayerTest, PostedMessagesKeepTheirOrderAndQuitComesLast) {
    ASSERT_TRUE(platform::PostMessage(top_, 0x400, 1, 0));
    // Posted second but delivered last: quit waits until the posted messages are taken, so the 3
    // posted after it still comes out before it.
    platform::PostQuitMessage(3);
    ASSERT_TRUE(platform::PostMessage(child_, 0x400, 2, 0));
    // A message for no window is accepted and keeps its place among the others.
    ASSERT_TRUE(platform::PostMessage(nullptr, 0x401, 3, 0));
    Msg msg;
    // Peeking with false leaves the message in the queue, so the loop below gets it again as its
    // first.
    ASSERT_TRUE(platform::PeekMessage(&msg, false));
    EXPECT_EQ(msg.wParam, 1u);
    std::vector<uintptr_t> order;
    while (platform::PeekMessage(&msg, true)) {
        if (msg.message == platform::WM_QUIT) {
            EXPECT_EQ(msg.wParam, 3u);
            // Marks the place of the quit in the order; none of the posted messages has this
            // value.
            order.push_back(99);
            break;
        }
        order.push_back(msg.wParam);
    }
    EXPECT_EQ(order, (std::vector<uintptr_t>{1, 2, 3, 99}));
    EXPECT_FALSE(platform::PeekMessage(&msg, true));
}

TEST_F(WindowLayerTest, MessagesOfADestroyedWindowAreDropped) {
    ASSERT_TRUE(platform::PostMessage(child_, 0x400, 1, 0));
    ASSERT_TRUE(platform::PostMessage(top_, 0x400, 2, 0));
    // Takes the child's waiting message out with it, while the one for the top window stays. Later
    // posts to the dead handle are refused.
    ASSERT_TRUE(platform::DestroyWindow(child_));
    EXPECT_FALSE(platform::PostMessage(child_, 0x400, 3, 0));
    std::vector<Msg> got = Pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, top_);
    EXPECT_EQ(got[0].wParam, 2u);
}

TEST_F(WindowLayerTest, AnotherThreadPostsAndTheQueueIsBounded) {
    // Well below the limit of 10000 checked at the end, so no post of the thread is refused.
    constexpr int kCount = 2000;
    std::thread poster([this] {
        for (int i = 0; i < kCount; ++i)
            platform::PostMessage(top_, 0x400, static_cast<uintptr_t>(i), 0);
    });
    // The thread finishes before the pump starts, so this checks that its messages arrive complete
    // and in order, not what happens while both run.
    poster.join();
    std::vector<Msg> got = Pump();
    ASSERT_EQ(got.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(got[static_cast<size_t>(i)].wParam, static_cast<uintptr_t>(i));

    int accepted = 0;
    // The cap of 20000 ends the loop even if the queue had no limit, so that case fails instead of
    // running on.
    while (accepted < 20000 && platform::PostMessage(top_, 0x400, 0, 0))
        ++accepted;
    EXPECT_EQ(accepted, 10000);
    EXPECT_EQ(Drain(), 10000);
}

TEST_F(WindowLayerTest, ClassesAndWindowsRefuseWhatTheSystemRefuses) {
    platform::WindowClass duplicate;
    duplicate.windowProc = Record;
    duplicate.className = "testtop";
    EXPECT_FALSE(platform::RegisterClassEx(duplicate)) << "class names ignore case";
    platform::WindowClass noProc;
    noProc.className = "NoProc";
    EXPECT_FALSE(platform::RegisterClassEx(noProc));
    // A name of 256 characters is already too long to be registered.
    std::string longName(256, 'x');
    platform::WindowClass tooLong;
    tooLong.windowProc = Record;
    tooLong.className = longName.c_str();
    EXPECT_FALSE(platform::RegisterClassEx(tooLong));

    // The refusal must leave the class intact, since the fixture unregisters it successfully at
    // the end.
    EXPECT_FALSE(platform::UnregisterClass("TestTop")) << "a window of it exists";
    EXPECT_EQ(
        platform::CreateWindowEx(0, "Unknown", nullptr, platform::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr),
        nullptr);
    // Points to a live object that is no window, so a check for null would not be enough; creating
    // a child, destroying and looking up the SDL window must each recognise it.
    WindowHandle bogus = reinterpret_cast<WindowHandle>(&recorded_);
    EXPECT_EQ(
        platform::CreateWindowEx(0, "TestChild", nullptr, platform::WS_CHILD, 0, 0, 10, 10, bogus, nullptr),
        nullptr);
    EXPECT_FALSE(platform::DestroyWindow(bogus));
    EXPECT_EQ(platform::NativeWindowHandle(bogus), nullptr);
}

TEST_F(WindowLayerTest, MessageOnlyWindowHasNoSdlWindowButGetsPostedMessages) {
    WindowHandle hidden =
        platform::CreateWindowEx(0, "TestTop", "net", 0, 0, 0, 0, 0, platform::HWND_MESSAGE, nullptr);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(platform::NativeWindowHandle(hidden), nullptr);
    EXPECT_FALSE(platform::IsWindowVisible(hidden));
    ASSERT_TRUE(platform::PostMessage(hidden, 0x500, 7, 8));
    std::vector<Msg> got = Pump();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, hidden);
    EXPECT_EQ(got[0].lParam, 8);
    // It is not a child of the top window and does not go with it, and a window left over would
    // make the fixture's unregistering of TestTop fail.
    EXPECT_TRUE(platform::DestroyWindow(hidden));
}

TEST_F(WindowLayerTest, CursorCountAndClipping) {
    // ShowCursor changes a counter and returns the new value; the cursor shows while the counter
    // is 0 or more. From 0 the calls give 1, 0, -1 with the cursor hidden, and 0 again, so the
    // test leaves the counter as it found it.
    int base = platform::ShowCursor(true) - 1;
    EXPECT_EQ(platform::ShowCursor(false), base);
    EXPECT_EQ(platform::ShowCursor(false), base - 1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), base - 1 >= 0 ? SDL_ENABLE : SDL_DISABLE);
    EXPECT_EQ(platform::ShowCursor(true), base);

    Rect clip{0, 0, 300, 200};
    ASSERT_TRUE(platform::ClipCursor(&clip));
    // SDL takes the area relative to the window, so the screen rectangle is cut to the client area
    // and shifted: 100 to 300 across becomes 0 to 200, and 50 to 200 down becomes 0 to 150.
    const SDL_Rect* confined = SDL_GetWindowMouseRect(SdlWindowOf(top_));
    ASSERT_NE(confined, nullptr);
    // The window's client area starts at 100,50 on the screen.
    EXPECT_EQ(confined->x, 0);
    EXPECT_EQ(confined->y, 0);
    EXPECT_EQ(confined->w, 200);
    EXPECT_EQ(confined->h, 150);
    ASSERT_TRUE(platform::ClipCursor(nullptr));
    EXPECT_EQ(SDL_GetWindowMouseRect(SdlWindowOf(top_)), nullptr);
}

TEST_F(WindowLayerTest, HeadlessMessageBoxWritesToStderr) {
    ::testing::internal::CaptureStderr();
    // With the dummy driver nobody could press a button, so the call writes title and text as one
    // line and returns IDOK at once.
    EXPECT_EQ(platform::MessageBox(top_, "Could not start", "Varonda", platform::MB_ICONERROR),
              platform::IDOK);
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "Varonda: Could not start\n");
}

TEST_F(WindowLayerTest, NativeEventHookSeesEveryEvent) {
    struct Seen {
        int motions = 0;
    } seen;
    // The hook must be a lambda without captures to serve as a plain function; its state comes
    // through the context pointer.
    auto hook = [](const void* event, void* context) {
        if (static_cast<const SDL_Event*>(event)->type == SDL_MOUSEMOTION)
            ++static_cast<Seen*>(context)->motions;
    };
    ASSERT_TRUE(platform::AddNativeEventHook(hook, &seen));
    // The same function and context count as one hook. A second entry would count each motion
    // twice and give 4 instead of 2.
    EXPECT_FALSE(platform::AddNativeEventHook(hook, &seen));
    PushMotion(top_, 1, 1);
    PushMotion(top_, 2, 2);
    Pump();
    // Must happen before seen goes out of scope, since the layer keeps the pointer to it. The
    // third motion then shows that the hook is no longer called.
    platform::RemoveNativeEventHook(hook, &seen);
    PushMotion(top_, 3, 3);
    Pump();
    EXPECT_EQ(seen.motions, 2);
}

} // namespace

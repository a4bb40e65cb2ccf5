#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "game/hwinput.h"
#include "game/osman.h"
#include "platform/input/direct_input.h"
#include "platform/input/keyboard.h"
#include "platform/input/virtual_devices.h"
#include "platform/window/window.h"
#include "session/game.h"

namespace input_keyboard_test {

namespace {

namespace di = platform::input;

double gTestClock = 0.0;
double TestClock() {
    return gTestClock;
}
bool AlwaysLocalLaunch() {
    return true;
}

constexpr int kEscape = 1;
constexpr int kA = 30;
constexpr int kQ = 16;
constexpr int kFive = 6;
constexpr int kLeftShift = 42;
constexpr int kCapsLock = 58;

// A keyboard created on its own input interface, read from real SDL key events: each test presses and
// releases keys as SDL events, the window layer's queue takes them, and Frame reads one frame.
class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(di::DirectInput8Create(nullptr, di::DIRECTINPUT_VERSION, &input_), di::DI_OK);
        ASSERT_EQ(keyboard_.Create(input_.get(), nullptr, true), 0);
        keyboard_.SetRunClock(TestClock);
        gTestClock = 0.0;
        gWindowFocus = 1;
        gGame.state = kStateEnter;
        HWInput::SetLocalLaunchQuery(nullptr);
    }
    void TearDown() override {
        ReleaseAll();
        Pump();
        keyboard_.Release();
        input_.reset();
        gWindowFocus = 1;
        gGame.state = kStateEnter;
        HWInput::SetLocalLaunchQuery(nullptr);
    }

    void Press(int code) {
        ASSERT_TRUE(di::PostKeyEvent(code, true)) << code;
        pressed_.insert(code);
    }
    void Release(int code) {
        ASSERT_TRUE(di::PostKeyEvent(code, false)) << code;
        pressed_.erase(code);
    }
    void ReleaseAll() {
        for (int code : std::set<int>(pressed_)) {
            Release(code);
        }
    }
    static void Pump() {
        platform::Msg msg;
        while (platform::PeekMessage(&msg, true)) {
        }
    }
    // Takes the waiting events and reads one frame of dt seconds; this frame's key events.
    std::vector<uint16_t> Frame(float dt = 0.01f) {
        Pump();
        gTestClock += dt;
        keyboard_.Poll(dt);
        return std::vector<uint16_t>(keyboard_.keyEvents, keyboard_.keyEvents + keyboard_.eventCount);
    }
    // The event of one key in a frame's events, or -1.
    static int EventOf(const std::vector<uint16_t>& events, int code) {
        for (uint16_t event : events) {
            if ((event & Keyboard::kScanCodeMask) == code) {
                return event;
            }
        }
        return -1;
    }

    std::unique_ptr<di::DirectInput8> input_;
    Keyboard keyboard_;
    std::set<int> pressed_;
};

TEST_F(KeyboardTest, EachModeTriggersOnItsFrames) {
    struct Case {
        KeyMode mode;
        std::vector<int> frames; // frames of 0.125 s on which the held key is triggered
    };
    // With the times 0.5 s and 0.1 s a Repeat key triggers at 0 s, 0.5 s, 0.6 s ...; frames of 0.125 s
    // reach the delay after exactly four frames and each interval after one.
    keyboard_.SetRepeatTimes(0.5f, 0.125f);
    const std::vector<Case> cases = {
        {KeyMode::Once, {0}},
        {KeyMode::Repeat, {0, 4, 5, 6, 7}},
        {KeyMode::Held, {0, 1, 2, 3, 4, 5, 6, 7}},
        {static_cast<KeyMode>(7), {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        keyboard_.SetKeyMode(kA, c.mode);
        Press(kA);
        std::vector<int> frames;
        for (int frame = 0; frame < 8; ++frame) {
            const std::vector<uint16_t> events = Frame(0.125f);
            EXPECT_TRUE(keyboard_.IsKeyDown(kA));
            EXPECT_EQ(keyboard_.IsKeyTriggered(kA), EventOf(events, kA) == kA);
            if (EventOf(events, kA) == kA) {
                frames.push_back(frame);
            }
        }
        EXPECT_EQ(frames, c.frames);
        Release(kA);
        Frame(0.125f);
        EXPECT_FALSE(keyboard_.IsKeyDown(kA));
        EXPECT_FALSE(keyboard_.IsKeyTriggered(kA));
    }
}

TEST_F(KeyboardTest, RepeatKeyAtTheInitialTimesTriggersAfterHalfASecondThenEveryTenth) {
    EXPECT_FLOAT_EQ(keyboard_.repeatDelay, -0.5f);
    EXPECT_FLOAT_EQ(keyboard_.repeatInterval, -0.1f);
    keyboard_.SetKeyMode(kLeftShift, KeyMode::Held);
    Press(kLeftShift);
    Frame();
    Press(kA);
    const float dt = 0.01f;
    std::vector<double> times;
    for (int frame = 0; frame < 100; ++frame) {
        const int event = EventOf(Frame(dt), kA);
        if (event >= 0) {
            EXPECT_EQ(event, kA | Keyboard::kShift) << "every repeat carries the modifier bits";
            times.push_back(static_cast<float>(frame) * dt);
        }
    }
    ASSERT_GE(times.size(), 5u);
    EXPECT_DOUBLE_EQ(times[0], 0.0);
    EXPECT_NEAR(times[1], 0.5, dt + 1e-6);
    for (size_t i = 2; i < times.size(); ++i) {
        EXPECT_NEAR(times[i] - times[i - 1], 0.1, dt + 1e-6) << i;
    }
}

TEST_F(KeyboardTest, SetRepeatTimesStoresNegatedMagnitudes) {
    keyboard_.SetRepeatTimes(0.2f, -0.02f);
    EXPECT_FLOAT_EQ(keyboard_.repeatDelay, -0.2f);
    EXPECT_FLOAT_EQ(keyboard_.repeatInterval, -0.02f);
    keyboard_.SetRepeatTimes(-0.3f, 0.04f);
    EXPECT_FLOAT_EQ(keyboard_.repeatDelay, -0.3f);
    EXPECT_FLOAT_EQ(keyboard_.repeatInterval, -0.04f);
}

TEST_F(KeyboardTest, ModifierBitsComeFromTheKeysHeldDown) {
    struct Case {
        std::vector<int> held;
        uint16_t bits;
    };
    const std::vector<Case> cases = {
        {{}, 0},
        {{29}, Keyboard::kCtrl},
        {{157}, Keyboard::kCtrl},
        {{56}, Keyboard::kAlt},
        {{184}, 0}, // right Alt does not count
        {{42}, Keyboard::kShift},
        {{54}, Keyboard::kShift},
        {{69}, Keyboard::kNumLock},
        {{29, 56, 54}, Keyboard::kCtrl | Keyboard::kAlt | Keyboard::kShift},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.held));
        for (int code : c.held) {
            Press(code);
        }
        Frame();
        Press(kQ);
        EXPECT_EQ(EventOf(Frame(), kQ), kQ | c.bits);
        ReleaseAll();
        Frame();
    }
}

TEST_F(KeyboardTest, CapsLockFlipsTheShiftBitOfLettersOnly) {
    struct Case {
        bool shift;
        int key;
        int expected;
    };
    const std::vector<Case> cases = {
        {false, kA, kA | Keyboard::kShift},
        {true, kA, kA},
        {false, 16, 16 | Keyboard::kShift},
        {false, 25, 25 | Keyboard::kShift},
        {false, 38, 38 | Keyboard::kShift},
        {false, 44, 44 | Keyboard::kShift},
        {false, 50, 50 | Keyboard::kShift},
        {false, kFive, kFive},
        {true, kFive, kFive | Keyboard::kShift},
        {false, 26, 26},
        {false, 39, 39},
        {false, 51, 51},
        {false, 57, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Press(kCapsLock);
        if (c.shift) {
            Press(kLeftShift);
        }
        Frame();
        Press(c.key);
        EXPECT_EQ(EventOf(Frame(), c.key), c.expected);
        ReleaseAll();
        Frame();
    }
    // Without Caps Lock a letter keeps its bits.
    Press(kA);
    EXPECT_EQ(EventOf(Frame(), kA), kA);
}

// A key typed between two frames is listed, but the controls, which read the states, never see it down.
// A tap shorter than a frame is a press all the same, in every mode: it triggers on the frame that reads it
// (a control bound to the key, the instant replay's, takes it) without ever being down.
TEST_F(KeyboardTest, KeyPressedAndReleasedBetweenTwoFramesIsListedOnceButNeverDown) {
    for (KeyMode mode : {KeyMode::Once, KeyMode::Repeat, KeyMode::Held}) {
        SCOPED_TRACE(static_cast<int>(mode));
        keyboard_.SetKeyMode(kA, mode);
        Press(kA);
        Release(kA);
        EXPECT_EQ(Frame(), std::vector<uint16_t>{kA});
        EXPECT_FALSE(keyboard_.IsKeyDown(kA));
        EXPECT_TRUE(keyboard_.IsKeyTriggered(kA));
        EXPECT_TRUE(Frame().empty()) << "listed in one frame only";
        EXPECT_FALSE(keyboard_.IsKeyTriggered(kA)) << "triggered on one frame only";
    }
}

// A key held, let go and pressed again between two reads was pressed anew: a Once key triggers again.
TEST_F(KeyboardTest, AKeyLetGoAndPressedAgainBetweenTwoFramesTriggersAgain) {
    keyboard_.SetKeyMode(kA, KeyMode::Once);
    Press(kA);
    Frame();
    ASSERT_TRUE(keyboard_.IsKeyTriggered(kA));
    Frame();
    ASSERT_FALSE(keyboard_.IsKeyTriggered(kA));
    Release(kA);
    Press(kA);
    EXPECT_EQ(Frame(), std::vector<uint16_t>{kA});
    EXPECT_TRUE(keyboard_.IsKeyDown(kA));
    EXPECT_TRUE(keyboard_.IsKeyTriggered(kA));
    Frame();
    EXPECT_FALSE(keyboard_.IsKeyTriggered(kA));
}

// Keys typed within one frame are listed in typing order, each as often as it was typed and with the
// modifiers held as it went down; a key still down is not listed again for its state.
TEST_F(KeyboardTest, KeysTypedWithinOneFrameAreListedInTypingOrderWithTheirModifiers) {
    constexpr int kL = 38;
    constexpr int kI = 23;
    constexpr int kN = 49;
    constexpr int kE = 18;
    Press(kLeftShift);
    Press(kL);
    Release(kL);
    Release(kLeftShift);
    for (int code : {kI, kN, kE, kE}) {
        Press(code);
        Release(code);
    }
    Press(kCapsLock);
    Press(kA);
    Release(kCapsLock);
    Press(kFive);
    constexpr uint16_t kShift = Keyboard::kShift;
    const std::vector<uint16_t> expected = {kLeftShift | kShift, kL | kShift, kI,   kN, kE, kE,
                                            kCapsLock,           kA | kShift, kFive};
    EXPECT_EQ(Frame(), expected);
    EXPECT_TRUE(keyboard_.IsKeyTriggered(kA));
    EXPECT_TRUE(keyboard_.IsKeyTriggered(kFive));
    EXPECT_FALSE(keyboard_.IsKeyDown(kL));
}

TEST_F(KeyboardTest, EventListKeepsTheFirst24KeysOfAFrameAndNeverWritesPastItsEnd) {
    // 36 keys without modifier meaning pressed at once.
    std::vector<int> keys;
    for (int code = 2; code <= 41; ++code) {
        if (code != 29 && code != 15 && code != 14 && code != 28) {
            keys.push_back(code);
        }
    }
    ASSERT_GT(keys.size(), static_cast<size_t>(Keyboard::kMaxEvents));
    for (int code : keys) {
        Press(code);
    }
    const std::vector<uint16_t> events = Frame();
    ASSERT_EQ(keyboard_.eventCount, Keyboard::kMaxEvents);
    const std::vector<uint16_t> first(keys.begin(), keys.begin() + Keyboard::kMaxEvents);
    EXPECT_EQ(events, first);
    // The keys beyond the list are triggered all the same.
    for (int code : keys) {
        EXPECT_TRUE(keyboard_.IsKeyTriggered(code)) << code;
    }
    // The field after the list is intact: the keyboard still reads the test's clock.
    gTestClock = 12.5;
    EXPECT_DOUBLE_EQ(keyboard_.RunTime(), 12.5);

    // Appending to a full list, or with a count written from outside, changes nothing.
    const std::vector<uint16_t> before(keyboard_.keyEvents, keyboard_.keyEvents + Keyboard::kMaxEvents);
    for (int32_t count : {Keyboard::kMaxEvents, Keyboard::kMaxEvents + 1, 1000, -1}) {
        keyboard_.eventCount = count;
        keyboard_.AddEvent(0x1234);
        EXPECT_EQ(keyboard_.eventCount, count);
        EXPECT_EQ(std::vector<uint16_t>(keyboard_.keyEvents, keyboard_.keyEvents + Keyboard::kMaxEvents),
                  before);
    }
    keyboard_.eventCount = 0;
    keyboard_.AddEvent(0x1234);
    EXPECT_EQ(keyboard_.eventCount, 1);
    EXPECT_EQ(keyboard_.keyEvents[0], 0x1234);
}

TEST_F(KeyboardTest, ClearKeyBlocksTheKeyForItsSecondsOfRunTime) {
    keyboard_.SetKeyMode(kA, KeyMode::Held);
    Press(kLeftShift);
    Press(kA);
    Press(kQ);
    std::vector<uint16_t> events = Frame();
    ASSERT_EQ(EventOf(events, kA), kA | Keyboard::kShift);

    // Only an event without modifier bits is cleared.
    keyboard_.keyEvents[keyboard_.eventCount++] = kA;
    keyboard_.ClearKey(kA, 1.0f);
    EXPECT_FALSE(keyboard_.IsKeyDown(kA));
    events.assign(keyboard_.keyEvents, keyboard_.keyEvents + keyboard_.eventCount);
    EXPECT_EQ(std::count(events.begin(), events.end(), kA), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), kA | Keyboard::kShift), 1);

    // Held down, the key stays cleared while blocked (0.5 s of frames), other keys go on.
    for (int frame = 0; frame < 50; ++frame) {
        events = Frame(0.01f);
        EXPECT_EQ(EventOf(events, kA), -1);
        EXPECT_FALSE(keyboard_.IsKeyDown(kA));
    }
    EXPECT_TRUE(keyboard_.IsKeyDown(kQ));
    gTestClock += 1.0;
    events = Frame();
    EXPECT_EQ(EventOf(events, kA), kA | Keyboard::kShift) << "down again once the block ends";

    // Zero seconds clears without blocking.
    keyboard_.ClearKey(kA, 0.0f);
    EXPECT_FLOAT_EQ(keyboard_.blockTimes[kA], 0.0f);
    EXPECT_EQ(EventOf(Frame(), kA), kA | Keyboard::kShift);
}

// A press the menus used leaves the frame's events; held on, the key neither repeats nor triggers, and let
// go and pressed again it is a new press.
TEST_F(KeyboardTest, AUsedPressLeavesTheEventsAndTheKeyHeldOnDoesNotRepeat) {
    keyboard_.SetKeyMode(kEscape, KeyMode::Repeat);
    Press(kA);
    Press(kEscape);
    ASSERT_EQ(Frame(), (std::vector<uint16_t>{kA, kEscape}));
    keyboard_.UsePress(kEscape);
    EXPECT_EQ(std::vector<uint16_t>(keyboard_.keyEvents, keyboard_.keyEvents + keyboard_.eventCount),
              std::vector<uint16_t>{kA});
    EXPECT_FALSE(keyboard_.IsKeyTriggered(kEscape));
    EXPECT_TRUE(keyboard_.IsKeyDown(kEscape));
    // Two seconds held, well past the repeat delay.
    for (int frame = 0; frame < 20; ++frame) {
        EXPECT_EQ(EventOf(Frame(0.1f), kEscape), -1) << frame;
        EXPECT_FALSE(keyboard_.IsKeyTriggered(kEscape)) << frame;
    }
    Release(kEscape);
    Frame();
    EXPECT_FALSE(keyboard_.IsKeyDown(kEscape));
    Press(kEscape);
    EXPECT_EQ(EventOf(Frame(), kEscape), kEscape);
    EXPECT_TRUE(keyboard_.IsKeyTriggered(kEscape));
}

TEST_F(KeyboardTest, ClearAllForgetsStatesBlocksAndEvents) {
    Press(kA);
    Frame();
    keyboard_.ClearKey(kQ, 5.0f);
    keyboard_.ClearAll();
    EXPECT_EQ(keyboard_.eventCount, 0);
    EXPECT_FALSE(keyboard_.IsKeyDown(kA));
    EXPECT_FLOAT_EQ(keyboard_.blockTimes[kQ], 0.0f);
    EXPECT_TRUE(std::all_of(std::begin(keyboard_.keyEvents), std::end(keyboard_.keyEvents),
                            [](uint16_t e) { return e == 0; }));
}

// A session started again while the Escape that asked for it is still held: the held key is no new press
// (the session monitor shown again would take it as its Drive), and pressed again it is.
TEST_F(KeyboardTest, AKeyHeldThroughClearAllButHeldKeysDoesNotTriggerUntilPressedAgain) {
    Press(kEscape);
    ASSERT_EQ(EventOf(Frame(), kEscape), kEscape);
    keyboard_.ClearAllButHeldKeys();
    EXPECT_EQ(keyboard_.eventCount, 0);
    for (int frame = 0; frame < 20; ++frame) {
        EXPECT_EQ(EventOf(Frame(0.1f), kEscape), -1) << frame;
        EXPECT_FALSE(keyboard_.IsKeyTriggered(kEscape)) << frame;
        EXPECT_TRUE(keyboard_.IsKeyDown(kEscape)) << frame;
    }
    Release(kEscape);
    Frame();
    Press(kEscape);
    EXPECT_EQ(EventOf(Frame(), kEscape), kEscape);
    EXPECT_TRUE(keyboard_.IsKeyTriggered(kEscape));
}

TEST_F(KeyboardTest, LosingTheFocusFreezesTheKeyStates) {
    keyboard_.SetKeyMode(kA, KeyMode::Held);
    Press(kA);
    ASSERT_EQ(EventOf(Frame(), kA), kA);

    gWindowFocus = 0;
    Release(kA);
    EXPECT_TRUE(Frame().empty()) << "no events without the focus";
    EXPECT_TRUE(keyboard_.IsKeyTriggered(kA)) << "the last read state stays";

    gWindowFocus = 1;
    Frame();
    EXPECT_FALSE(keyboard_.IsKeyDown(kA));
}

TEST_F(KeyboardTest, AutoLaunchedRaceLetsOnlyEscapeThrough) {
    HWInput::SetLocalLaunchQuery(AlwaysLocalLaunch);
    Press(kEscape);
    Press(kA);
    for (int state : {static_cast<int>(kStateRunning), static_cast<int>(kStateSetup)}) {
        SCOPED_TRACE(state);
        gGame.state = state;
        keyboard_.ClearAll();
        const std::vector<uint16_t> events = Frame();
        const bool racing = state == kStateRunning;
        EXPECT_EQ(events.size(), racing ? 1u : 2u);
        EXPECT_EQ(EventOf(events, kEscape), kEscape);
        EXPECT_TRUE(keyboard_.IsKeyTriggered(kEscape));
        EXPECT_TRUE(keyboard_.IsKeyDown(kEscape));
        EXPECT_EQ(keyboard_.IsKeyTriggered(kA), !racing);
        EXPECT_EQ(keyboard_.IsKeyDown(kA), !racing);
    }
}

// The device is made again between sessions: a key still held from before (the Escape that ended a session)
// is the same press, in whatever mode the next screen gives it; let go and pressed again, it is a new one.
TEST_F(KeyboardTest, AKeyHeldWhileTheDeviceIsMadeAgainIsNotPressedAgain) {
    for (KeyMode mode : {KeyMode::Once, KeyMode::Repeat, KeyMode::Held}) {
        SCOPED_TRACE(static_cast<int>(mode));
        Press(kEscape);
        ASSERT_EQ(EventOf(Frame(), kEscape), kEscape);
        keyboard_.Release();
        ASSERT_EQ(keyboard_.Create(input_.get(), nullptr, true), 0);
        keyboard_.SetKeyMode(kEscape, mode);
        for (int frame = 0; frame < 100; ++frame) {
            ASSERT_EQ(EventOf(Frame(0.1f), kEscape), -1) << frame;
        }
        EXPECT_TRUE(keyboard_.IsKeyDown(kEscape));
        EXPECT_FALSE(keyboard_.IsKeyTriggered(kEscape));
        Release(kEscape);
        Frame();
        EXPECT_FALSE(keyboard_.IsKeyDown(kEscape));
        Press(kEscape);
        EXPECT_EQ(EventOf(Frame(), kEscape), kEscape);
        Release(kEscape);
        Frame();
    }
}

TEST_F(KeyboardTest, CodesOutsideTheTableAreIgnored) {
    for (int code : {-1, 256, 100000}) {
        keyboard_.SetKeyMode(code, KeyMode::Held);
        keyboard_.ClearKey(code, 1.0f);
        EXPECT_FALSE(keyboard_.IsKeyDown(code));
        EXPECT_FALSE(keyboard_.IsKeyTriggered(code));
    }
}

TEST_F(KeyboardTest, WithoutADeviceNothingIsRead) {
    keyboard_.Release();
    EXPECT_EQ(keyboard_.deviceType, 0);
    Press(kA);
    Frame();
    EXPECT_FALSE(keyboard_.IsKeyDown(kA));

    Keyboard noInterface;
    EXPECT_EQ(noInterface.Create(nullptr, nullptr, true), -1);
    EXPECT_EQ(noInterface.device, nullptr);
}

// The scan codes of the keys, against SDL's key positions (the USB usage numbers of the keys).
TEST(KeyboardScanCodeTest, KeysMapToTheirScanCodesBothWays) {
    struct Case {
        int scanCode;
        int usage;
    };
    const std::vector<Case> cases = {
        {0x01, 41},  {0x02, 30},  {0x0B, 39},  {0x0E, 42},  {0x1C, 40},  {0x1D, 224}, {0x1E, 4},  {0x2A, 225},
        {0x2B, 49},  {0x36, 229}, {0x37, 85},  {0x38, 226}, {0x39, 44},  {0x3A, 57},  {0x3B, 58}, {0x44, 67},
        {0x45, 83},  {0x46, 71},  {0x47, 95},  {0x52, 98},  {0x53, 99},  {0x56, 100}, {0x57, 68}, {0x58, 69},
        {0x9C, 88},  {0x9D, 228}, {0xB5, 84},  {0xB7, 70},  {0xB8, 230}, {0xC5, 72},  {0xC7, 74}, {0xC8, 82},
        {0xC9, 75},  {0xCB, 80},  {0xCD, 79},  {0xCF, 77},  {0xD0, 81},  {0xD1, 78},  {0xD2, 73}, {0xD3, 76},
        {0xDB, 227}, {0xDC, 231}, {0xDD, 101},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(di::NativeFromScanCode(c.scanCode), c.usage) << c.scanCode;
        EXPECT_EQ(di::ScanCodeFromNative(c.usage), c.scanCode) << c.usage;
    }
    // Every code with a key maps back to itself; codes without one map to nothing.
    int keys = 0;
    for (int code = 0; code < 256; ++code) {
        const int native = di::NativeFromScanCode(code);
        if (native != 0) {
            ++keys;
            EXPECT_EQ(di::ScanCodeFromNative(native), code) << code;
        }
    }
    EXPECT_GE(keys, 101) << "a whole PC keyboard";
    EXPECT_EQ(di::NativeFromScanCode(0), 0);
    EXPECT_EQ(di::NativeFromScanCode(0x59), 0);
    EXPECT_EQ(di::NativeFromScanCode(-3), 0);
    EXPECT_EQ(di::NativeFromScanCode(300), 0);
    EXPECT_EQ(di::ScanCodeFromNative(-1), 0);
    EXPECT_EQ(di::ScanCodeFromNative(100000), 0);
}

TEST(KeyboardScanCodeTest, LayoutCharacterOfTheDefaultLayout) {
    struct Case {
        int scanCode;
        int character;
    };
    const std::vector<Case> cases = {
        {0x10, 'q'}, {0x1E, 'a'}, {0x2C, 'z'}, {0x02, '1'}, {0x0B, '0'}, {0x39, ' '}, {0x1C, '\r'},
        {0x33, ','}, {0x35, '/'}, {0xC8, 0},   {0x3B, 0},   {0xD3, 0},   {0x59, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(di::LayoutCharacter(c.scanCode), c.character) << c.scanCode;
    }
}

} // namespace

} // namespace input_keyboard_test

// The weather's messages: the state (2/4), the cloud names (2/5) and the flash and thunder bytes (2/6, 3/6),
// packed, read back and refused when short or unterminated; and who takes them: a client, a replay, never
// the machine that decides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/replay_status.h"
#include "track/weather.h"
#include "track/weather_message.h"

namespace {

// Copies the packed array into a vector so that a case can compare a whole state in one EXPECT_EQ,
// length included: the twelve expected bytes also pin kWeatherStateSize at 12.
std::vector<uint8_t> Packed(const WeatherState& state) {
    uint8_t bytes[kWeatherStateSize];
    PackWeatherState(state, bytes);
    return std::vector<uint8_t>(bytes, bytes + kWeatherStateSize);
}

// Pins the byte layout, two bytes a value with the low byte first. Fractions are scaled by 65535
// and truncated: 0.5 gives 32767.5, kept as 0x7FFF and sent FF 7F. Temperatures are signed steps
// of 1/128 degree: 20 gives 2560, or 0x0A00, and -5.5 gives -704, or 0xFD40. They are rounded, not
// truncated: 0.00390625 degrees is half a step and packs as 1.
TEST(WeatherMessageTest, TheStatePacksAsSixteenBitFractionsAndTemperatures) {
    const struct {
        WeatherState state;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {{1.0f, 0.5f, 0.25f, 0.0f, 20.0f, -5.5f},
         {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x3F, 0x00, 0x00, 0x00, 0x0A, 0x40, 0xFD}},
        // Out of range or no number: the nearest end, or 0.
        {{1.5f, -0.2f, NAN, INFINITY, 300.0f, -1e30f},
         {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80}},
        {{0.0f, 0.0f, 0.0f, 0.0f, NAN, 0.00390625f}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Packed(c.state), c.bytes);
    }
    // Read back: each fraction within 1/65535 below, each temperature within 1/256.
    const WeatherState state{0.3f, 0.77f, 0.123f, 0.999f, 17.3f, -2.2f};
    WeatherState back;
    const std::vector<uint8_t> bytes = Packed(state);
    ASSERT_TRUE(UnpackWeatherState(bytes.data(), kWeatherStateSize, back));
    const float sent[6] = {state.cloudCover,     state.rain,           state.wetnessOnPath,
                           state.wetnessOffPath, state.airTemperature, state.trackTemperature};
    const float got[6] = {back.cloudCover,     back.rain,           back.wetnessOnPath,
                          back.wetnessOffPath, back.airTemperature, back.trackTemperature};
    // Truncation can only lower a fraction, so the check is one-sided: never above what was sent,
    // and less than one step below it.
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(got[i], sent[i]) << i;
        EXPECT_GT(got[i], sent[i] - 1.0f / 65535.0f) << i;
    }
    // Rounding to steps of 1/128 can miss either way by half a step, hence the two-sided 1/256.
    for (int i = 4; i < 6; ++i) {
        EXPECT_NEAR(got[i], sent[i], 1.0f / 256.0f) << i;
    }
}

// A refusal must leave the caller's state untouched, so that a bad message cannot leave it half
// written.
TEST(WeatherMessageTest, AShortStateIsRefused) {
    const std::vector<uint8_t> bytes = Packed({1.0f, 1.0f, 1.0f, 1.0f, 30.0f, 40.0f});
    const WeatherState before{0.1f, 0.2f, 0.3f, 0.4f, 5.0f, 6.0f};
    // Runs from -1 to 11, so a negative length and one byte too few are both refused.
    for (int length = -1; length < kWeatherStateSize; ++length) {
        WeatherState state = before;
        EXPECT_FALSE(UnpackWeatherState(bytes.data(), length, state)) << length;
        EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0) << length;
    }
    WeatherState state = before;
    EXPECT_FALSE(UnpackWeatherState(nullptr, kWeatherStateSize, state));
    // A length above the state's size is accepted although the buffer holds only twelve bytes: the
    // reader may look at no more than the state itself, whatever length it is told.
    EXPECT_TRUE(UnpackWeatherState(bytes.data(), 400, state));
    EXPECT_FLOAT_EQ(state.trackTemperature, 40.0f);
}

// Builds from the string's own length, so zeros inside the text are kept as payload bytes.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The return value is the number of bytes written, both closing zeros included (12 + 1 + 12 + 1 =
// 26), or -1 when the buffer is null or too small. A null name packs like an empty one, as a lone
// zero.
TEST(WeatherMessageTest, CloudNamesPackWithTheirZerosAndLongNamesAreCut) {
    uint8_t out[2 * kCloudNameSize];
    EXPECT_EQ(PackSkyNames("CLOUDS3A.TGA", "CLOUDR1B.TGA", out, sizeof out), 26);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 26),
              Bytes(std::string("CLOUDS3A.TGA") + '\0' + "CLOUDR1B.TGA" + '\0'));
    EXPECT_EQ(PackSkyNames("", nullptr, out, sizeof out), 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    const std::string longName(40, 'C');
    // A name keeps at most 31 characters: 31 and a zero for the first, then "R" and its zero, 34
    // bytes in all.
    EXPECT_EQ(PackSkyNames(longName.c_str(), "R", out, sizeof out), 31 + 1 + 2);
    // One byte short of the 26 needed: the call fails as a whole instead of cutting the second
    // name to fit.
    EXPECT_EQ(PackSkyNames("CLOUDS3A.TGA", "CLOUDR1B.TGA", out, 25), -1);
    EXPECT_EQ(PackSkyNames("A", "B", nullptr, 100), -1);
}

// Both names must be closed by a zero inside the given length before either is handed out. In the
// row of 43 bytes the first name is cut, yet the second still reads "R": the reader goes on after
// the long name's zero, not after the 31 characters it kept.
TEST(WeatherMessageTest, CloudNamesMustEndWithinThePayload) {
    const struct {
        std::vector<uint8_t> payload;
        int length;
        bool read;
        const char* fair;
        const char* rain;
    } cases[] = {
        {Bytes(std::string("CLOUDS3A.TGA") + '\0' + "CLOUDR1B.TGA" + '\0'), 26, true, "CLOUDS3A.TGA",
         "CLOUDR1B.TGA"},
        {Bytes(std::string("") + '\0' + '\0'), 2, true, "", ""},
        // The second name's zero lies beyond the length the header gives.
        {Bytes(std::string("CLOUDS3A.TGA") + '\0' + "CLOUDR1B.TGA" + '\0'), 25, false, "", ""},
        // No zero at all, one name only, nothing.
        {Bytes(std::string(64, 'X')), 64, false, "", ""},
        {Bytes(std::string("CLOUDS3A.TGA") + '\0'), 13, false, "", ""},
        {{}, 0, false, "", ""},
        {Bytes(std::string(1, '\0')), 1, false, "", ""},
        // A name longer than a name may be is cut to 31 characters.
        {Bytes(std::string(40, 'S') + '\0' + "R" + '\0'), 43, true, "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS", "R"},
    };
    for (const auto& c : cases) {
        // The marker text shows whether an output was written. With lengths 13 and 25 the first
        // name is complete, and even so neither buffer may change.
        char fair[kCloudNameSize] = "unchanged";
        char rain[kCloudNameSize] = "unchanged";
        EXPECT_EQ(UnpackSkyNames(c.payload.data(), c.length, fair, rain), c.read) << c.length;
        EXPECT_STREQ(fair, c.read ? c.fair : "unchanged") << c.length;
        EXPECT_STREQ(rain, c.read ? c.rain : "unchanged") << c.length;
    }
}

// Intensities are clamped to 0..1, scaled by 255 and truncated: 0.5 gives 127.5, sent as 127, and
// 0.999 gives 254.7, sent as 254. NAN reads as no intensity. Going back divides by 255, so 51 is
// 0.2.
TEST(WeatherMessageTest, FlashAndThunderBytes) {
    const struct {
        float intensity;
        uint8_t byte;
    } cases[] = {{0.0f, 0}, {0.5f, 127}, {1.0f, 255}, {2.0f, 255}, {-1.0f, 0}, {NAN, 0}, {0.999f, 254}};
    for (const auto& c : cases) {
        EXPECT_EQ(PackWeatherIntensity(c.intensity), c.byte) << c.intensity;
    }
    EXPECT_FLOAT_EQ(UnpackWeatherIntensity(51), 0.2f);
}

// Read by the lambdas that SetUp puts into gReplayStatus, which capture nothing; a case changes
// the replay's answers by assigning these two.
bool gPlayback = false;
bool gViewer = false;

// The weather as a session has it, with the replay's state and the machine's authority set by each case.
class WeatherMessageApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The globals are copied before anything below replaces them. The session is saved but not
        // reset, so each test sets the authority it needs.
        saved_ = std::make_unique<Saved>(Saved{gWeather, gSession, gReplayStatus, gClock});
        // The messages are applied without the game's camera or effects.
        savedLinks_ = Weather::links;
        Weather::links = WeatherLinks();
        gWeather = Weather();
        gReplayStatus = ReplayStatus();
        gReplayStatus.state = [] {
            return gPlayback ? int(ReplayStatus::kPlayback) : int(ReplayStatus::kOff);
        };
        gReplayStatus.viewerActive = [] { return gViewer; };
        gPlayback = false;
        gViewer = false;
        gClock = GameClock();
    }
    void TearDown() override {
        gWeather = saved_->weather;
        gSession = saved_->session;
        gReplayStatus = saved_->replay;
        gClock = saved_->clock;
        Weather::links = savedLinks_;
    }
    // Kept apart from Saved because the links are a static member of Weather: a copy of gWeather
    // does not carry them.
    WeatherLinks savedLinks_;

    // The length goes into the header alone; all twelve bytes are copied whatever it says. A short
    // length therefore tests the check of the header, not a lack of data. The session type is the
    // one current when the message is built.
    static GameMessage StateMessage(const WeatherState& state, int length = kWeatherStateSize) {
        GameMessage message;
        message.SetHeader(kMessageVehicleEvent, kWeatherSubtypeState, length, 255, 1.0f, 0,
                          gSession.sessionType);
        uint8_t bytes[kWeatherStateSize];
        PackWeatherState(state, bytes);
        std::memcpy(message.payload, bytes, sizeof bytes);
        return message;
    }

    // SetUp fills this by position, so the order of the members must match the list there.
    struct Saved {
        Weather weather;
        GameSession session;
        ReplayStatus replay;
        GameClock clock;
    };
    std::unique_ptr<Saved> saved_;
};

// Authority 3 is the machine that decides: it takes a state only during playback with the viewer
// inactive. With authority 2 the state is taken in both rows, playback and viewer or not.
TEST_F(WeatherMessageApplyTest, AClientAndAReplayTakeTheStateTheDecidingMachineDoesNot) {
    const WeatherState sent{1.0f, 0.5f, 0.25f, 0.75f, 18.0f, 21.0f};
    const struct {
        int authority;
        bool playback;
        bool viewer;
        bool taken;
    } cases[] = {{2, false, false, true},
                 {3, false, false, false},
                 {3, true, false, true},
                 {3, true, true, false},
                 {2, true, true, true}};
    // Every case starts from a fresh weather, whose rain is 0, so a rain near 0.5 can only have
    // come from this message.
    for (const auto& c : cases) {
        gWeather = Weather();
        gSession.authority = c.authority;
        gPlayback = c.playback;
        gViewer = c.viewer;
        StateMessage(sent).Dispatch();
        // Fractions arrive as sixteen-bit steps: 0.5 comes back a hair below.
        EXPECT_EQ(std::fabs(gWeather.rain - 0.5f) < 1e-4f, c.taken) << c.authority << c.playback << c.viewer;
        if (c.taken) {
            EXPECT_NEAR(gWeather.wetnessOffPath, 0.75f, 1e-4f);
            EXPECT_FLOAT_EQ(gWeather.airTemperature, 18.0f);
            // The wetness across the track follows the state taken.
            EXPECT_NEAR(gWeather.WetnessAtLineOffset(0.75f), 0.25f, 1e-4f);
            EXPECT_NEAR(gWeather.WetnessAtLineOffset(4.0f), 0.75f, 1e-4f);
        }
    }
    // A message shorter than the state changes nothing.
    gWeather = Weather();
    gSession.authority = 2;
    // The last case above was taken, so without the fresh weather its rain of 0.5 would still be
    // there and the check for 0 would fail.
    StateMessage(sent, kWeatherStateSize - 1).Dispatch();
    EXPECT_EQ(gWeather.rain, 0.0f);
}

// Cloud cover going from 0 to 1 is far enough to be taken over in one update, with the countdown
// at 0. From 1 to 0.6 is near: the countdown is set to 2 seconds and the smoothed value moves
// evenly towards the target.
TEST_F(WeatherMessageApplyTest, TheSkyJumpsToAFarCloudCoverAndFollowsANearOneOverTwoSeconds) {
    gSession.authority = 2;
    gWeather.smoothedCloudCover = 0.0f;
    StateMessage({1.0f, 0.0f, 0.0f, 0.0f, 20.0f, 20.0f}).Dispatch();
    EXPECT_EQ(gWeather.stepCountdown, 0.0f);
    // Stays in force for all the updates below, so ten of them make one second.
    gClock.scaledFrameTime = 0.1;
    gWeather.Update();
    EXPECT_FLOAT_EQ(gWeather.smoothedCloudCover, 1.0f);

    StateMessage({0.6f, 0.0f, 0.0f, 0.0f, 20.0f, 20.0f}).Dispatch();
    EXPECT_EQ(gWeather.stepCountdown, 2.0f);
    for (int frame = 0; frame < 10; ++frame) {
        gWeather.Update();
    }
    // One of the two seconds has passed, so half of the 0.4 is covered: 1.0 - 0.2 = 0.8.
    EXPECT_NEAR(gWeather.smoothedCloudCover, 0.8f, 2e-3f);
    for (int frame = 0; frame < 10; ++frame) {
        gWeather.Update();
    }
    EXPECT_NEAR(gWeather.smoothedCloudCover, 0.6f, 2e-3f);
    // A further second after arrival: the value must rest on the target and not run past it, hence
    // the tighter tolerance.
    for (int frame = 0; frame < 10; ++frame) {
        gWeather.Update();
    }
    EXPECT_NEAR(gWeather.smoothedCloudCover, 0.6f, 1e-5f);
}

// Copies the whole payload but declares only the given length, so a test can place a name's
// closing zero beyond the end that the header states. The session is the one the names are meant
// for, which may differ from the current one.
GameMessage SkyMessage(const std::string& payload, int length, int session) {
    GameMessage message;
    message.SetHeader(kMessageVehicleEvent, kWeatherSubtypeSky, length, 255, 0.0f, kMessageGlobal, session);
    std::memcpy(message.payload, payload.data(), payload.size());
    return message;
}

// Starting from a std::string makes each + append, the zeros included; the result is laid out as
// PackSkyNames writes it.
std::string Names(const char* fair, const char* rain) {
    return std::string(fair) + '\0' + rain + '\0';
}

// Names are stored as soon as they are taken; what waits is pendingSession, which holds the
// session they are for, or -1 when nothing waits. The sky's Update clears it once the current
// session is that one.
TEST_F(WeatherMessageApplyTest, CloudNamesForALaterSessionWaitForItsStart) {
    Sky& sky = gWeather.sky;
    gSession.authority = 2;
    gSession.sessionType = kSessionQualify;
    const std::string now = Names("CLOUDS1A.TGA", "CLOUDR2A.TGA");
    SkyMessage(now, static_cast<int>(now.size()), kSessionQualify).Dispatch();
    EXPECT_STREQ(sky.fairName, "CLOUDS1A.TGA");
    EXPECT_STREQ(sky.rainName, "CLOUDR2A.TGA");
    EXPECT_EQ(sky.pendingSession, -1);

    // The warm-up's pictures, sent during qualifying, wait for the warm-up.
    const std::string later = Names("CLOUDS3C.TGA", "CLOUDR4D.TGA");
    SkyMessage(later, static_cast<int>(later.size()), kSessionWarmup).Dispatch();
    EXPECT_STREQ(sky.fairName, "CLOUDS3C.TGA");
    EXPECT_EQ(sky.pendingSession, kSessionWarmup);
    // The session is still qualifying, so this update must leave the wait alone.
    sky.Update();
    EXPECT_EQ(sky.pendingSession, kSessionWarmup);
    // The same names again for the race move the wait on.
    SkyMessage(later, static_cast<int>(later.size()), kSessionRace).Dispatch();
    EXPECT_EQ(sky.pendingSession, kSessionRace);
    gSession.sessionType = kSessionRace;
    sky.Update();
    EXPECT_EQ(sky.pendingSession, -1);

    // Names that do not end within the payload are no message; nor is anything on the deciding machine.
    SkyMessage(Names("CLOUDS9A.TGA", "CLOUDR9A.TGA"), 20, kSessionRace).Dispatch();
    EXPECT_STREQ(sky.fairName, "CLOUDS3C.TGA");
    SkyMessage(std::string(40, 'X'), 40, kSessionRace).Dispatch();
    EXPECT_STREQ(sky.fairName, "CLOUDS3C.TGA");
    gSession.authority = 3;
    SkyMessage(now, static_cast<int>(now.size()), kSessionRace).Dispatch();
    EXPECT_STREQ(sky.fairName, "CLOUDS3C.TGA");
    // A loaded replay takes them, whatever its session.
    gPlayback = true;
    // Authority is still 3, so playback alone lets this through. The test day is not the current
    // session, yet nothing is left waiting.
    SkyMessage(now, static_cast<int>(now.size()), kSessionTestDay).Dispatch();
    EXPECT_STREQ(sky.fairName, "CLOUDS1A.TGA");
    EXPECT_EQ(sky.pendingSession, -1);
}

} // namespace

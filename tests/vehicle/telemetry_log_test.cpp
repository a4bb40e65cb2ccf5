/*
 * Checks the telemetry log by its bytes: settings and game globals decide whether it opens, the
 * tests write records or run physics ticks, close it, then read the scratch file back and decode
 * it by offset. A file is a header followed by records of fixed length per kind, so an empty log
 * gives the header size and the other sizes follow by addition. The log, the player settings and
 * the weather are globals shared by the fixture tests, which is why the fixture saves and restores
 * them.
 */
#include "vehicle/telemetry_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../replay/replay_support.h"
#include "core/byte_io.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "track/weather.h"
#include "vehicle/hd_car.h"

namespace {

namespace fs = std::filesystem;

// The bytes of a literal, its terminator left out and every zero inside kept.
template <size_t N> std::string Bytes(const char (&text)[N]) {
    // The explicit length keeps the copy from ending at the first zero: "Dana\0Demo car\0" gives
    // 14 bytes, 4 + 1 + 8 + 1.
    return std::string(text, N - 1);
}

// A locally driven car in slot 0 and the telemetry settings of a log "t.log" at 8 samples a second, in a
// scratch folder; every setting and global the log reads is put back afterwards.
class TelemetryLogTest : public ReplayStoreTest {
protected:
    // The base fixture goes first here and last in TearDown, so the values saved are the ones it
    // leaves behind. A locally controlled player car, a file name, a nonzero rate and a practice
    // session together let Open succeed, and each test departs from that state.
    void SetUp() override {
        ReplayStoreTest::SetUp();
        saved_.file = gPlayerFile.telemetryFile.value.Text();
        saved_.exe = gPlayerFile.telemetryExe.value.Text();
        saved_.rate = gPlayerFile.telemetryRate.value;
        saved_.inRace = gPlayerFile.telemetryInRace.value;
        saved_.weather[0] = gWeather.rain;
        saved_.weather[1] = gWeather.wetnessOnPath;
        saved_.weather[2] = gWeather.wetnessOffPath;
        saved_.weather[3] = gWeather.airTemperature;
        saved_.weather[4] = gWeather.trackTemperature;
        std::memcpy(saved_.aids, gHDVehicle.aids, sizeof saved_.aids);
        gPlayerFile.telemetryFile.Set("t.log");
        gPlayerFile.telemetryRate.value = 8;
        gPlayerFile.telemetryInRace.value = 0;
        VehicleSlot& car = NamedCar(0, "Dana", "CARS\\D.VEH");
        car.vehicle.SetControl(kControlLocal, false);
        std::snprintf(car.description, sizeof car.description, "%s", "Demo car");
        gDynMan.player = &car;
        gGame.sessionType = kSessionPractice1;
    }
    void TearDown() override {
        // A failed ASSERT leaves a test early with the log still open, so it is closed before the
        // settings are put back.
        gTelemetryLog.Close();
        gPlayerFile.telemetryFile.Set(saved_.file.c_str());
        gPlayerFile.telemetryExe.Set(saved_.exe.c_str());
        gPlayerFile.telemetryRate.value = saved_.rate;
        gPlayerFile.telemetryInRace.value = saved_.inRace;
        gWeather.rain = saved_.weather[0];
        gWeather.wetnessOnPath = saved_.weather[1];
        gWeather.wetnessOffPath = saved_.weather[2];
        gWeather.airTemperature = saved_.weather[3];
        gWeather.trackTemperature = saved_.weather[4];
        std::memcpy(gHDVehicle.aids, saved_.aids, sizeof saved_.aids);
        ReplayStoreTest::TearDown();
    }

    // The size of a log with nothing but its header (the same for every opening with these settings).
    size_t HeaderSize() {
        // The log is opened and closed with no record between. The next Open must start the file
        // over, because the size checks count the header once.
        EXPECT_TRUE(gTelemetryLog.Open());
        gTelemetryLog.Close();
        return LogBytes().size();
    }

    std::vector<uint8_t> LogBytes() const {
        const std::string text = ReadAll(dir_.File("t.log"));
        // Going to unsigned bytes makes a code such as 255 compare as 255 even where char is
        // signed.
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    struct Saved {
        std::string file;
        std::string exe;
        int32_t rate;
        int32_t inRace;
        // In order: rain, wetness on the path, wetness off it, air temperature, track temperature.
        // SetUp and TearDown must use the same order.
        float weather[5];
        uint8_t aids[HDVehicleData::kAidCount];
    } saved_;
};

TEST(TelemetryDividerTest, TheRateChoosesEveryHowManyTicksASampleIsWritten) {
    struct Case {
        int rate;
        int divider;
    };
    // Both sides of each step are covered: 11 still gives 40 and 12 gives 30, 16 and 17 part 30
    // from 20, 26 and 27 part 20 from 10. At 400 ticks a second a divider of 40 means 10 samples a
    // second, so the rate asked for is not met exactly. Rate 0 still gets a divider; refusing to
    // log is left to Open.
    const Case cases[] = {{8, 40},  {1, 40},  {11, 40}, {12, 30}, {16, 30}, {17, 20},
                          {20, 20}, {26, 20}, {27, 10}, {40, 10}, {0, 40}};
    for (const Case& c : cases) {
        EXPECT_EQ(TelemetryLog::DividerForRate(c.rate), c.divider) << c.rate;
    }
}

TEST_F(TelemetryLogTest, ALogIsWrittenOnlyForALocalDriverWithAFileARateAndOutsideRacesUnlessAsked) {
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so each case works through
        // globals alone.
        void (*arrange)();
        bool opens;
    };
    const Case cases[] = {
        {"practice", [] {}, true},
        {"race", [] { gGame.sessionType = kSessionRace; }, false},
        {"race with telemetry in race",
         [] {
             gGame.sessionType = kSessionRace;
             gPlayerFile.telemetryInRace.value = 1;
         },
         true},
        {"rate 0", [] { gPlayerFile.telemetryRate.value = 0; }, false},
        {"no file", [] { gPlayerFile.telemetryFile.Set(""); }, false},
        {"the AI drives", [] { gDynMan.slots[0].vehicle.SetControl(kControlAI, false); }, false},
        {"dedicated host", [] { gSession.netMode = NetComm::kModeDedicated; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the file from the first case would still be there and the existence check
        // would fail for the cases that must not write one.
        fs::remove(dir_.File("t.log"));
        c.arrange();
        EXPECT_EQ(gTelemetryLog.Open(), c.opens);
        EXPECT_EQ(gTelemetryLog.IsOpen(), c.opens);
        // Close is called after a refused Open too, and must not create a file then.
        gTelemetryLog.Close();
        EXPECT_EQ(fs::exists(dir_.File("t.log")), c.opens);
        // All cases share one fixture, so whatever an arrange step may have changed is set back
        // before the next one.
        gGame.sessionType = kSessionPractice1;
        gPlayerFile.telemetryInRace.value = 0;
        gPlayerFile.telemetryRate.value = 8;
        gPlayerFile.telemetryFile.Set("t.log");
        gDynMan.slots[0].vehicle.SetControl(kControlLocal, false);
        gSession.netMode = NetComm::kModeOffline;
    }
}

TEST_F(TelemetryLogTest, TheHeaderNamesTheCarAndTheChannelsAndTheChecksumCoversEveryByteAfterTheSeed) {
    ASSERT_TRUE(gTelemetryLog.Open());
    EXPECT_EQ(gTelemetryLog.TickDivider(), 40);
    TelemetrySample sample;
    sample.values[0] = 12.5f;
    gTelemetryLog.WriteSample(sample);
    gTelemetryLog.Close();
    const std::vector<uint8_t> log = LogBytes();
    ASSERT_GT(log.size(), 8u);

    // checksum = sum of byte x weight 0 over every byte after the first eight, the weights rotating.
    int64_t weights[3] = {log[4] + log[5] + 18, log[6] + log[5] + 77, log[7] + log[6] + 15};
    uint32_t sum = 0;
    // With seed bytes 1, 2, 3, 4 at offsets 4 to 7 the weights are 21, 82 and 22: byte 8 is
    // multiplied by 21, byte 9 by 82, byte 10 by 22 and byte 11 by 21 again. The unsigned sum
    // wraps at 32 bits, as the stored checksum does.
    for (size_t i = 8; i < log.size(); ++i) {
        sum += static_cast<uint32_t>(log[i]) * static_cast<uint32_t>(weights[0]);
        const int64_t first = weights[0];
        weights[0] = weights[1];
        weights[1] = weights[2];
        weights[2] = first;
    }
    EXPECT_EQ(LoadU32LE(log.data()), sum);
    EXPECT_EQ(gTelemetryLog.Checksum(), sum);

    const std::string text(log.begin(), log.end());
    // Checksum and seed fill the first eight bytes, so the header's content starts at 8 with a
    // float and the zero-terminated names follow at 12.
    EXPECT_FLOAT_EQ(LoadF32LE(&log[8]), 0.05f);
    EXPECT_EQ(text.compare(12, 14, Bytes("Dana\0Demo car\0")), 0);
    // The literals are split after \x04 because a hex escape takes in every hex digit that
    // follows: "\x04Elapsed" would read the E as part of the number. Entries holding several
    // channels also check that those are neighbours.
    const std::string channels[] = {
        Bytes("\x04"
              "Elapsed Time (s)\0"),
        Bytes("\x04"
              "Unfiltered Clutch\0"
              "\x04"
              "Clutch\0"
              "\x04"
              "FL Wheelspin (rads/s)\0"),
        Bytes("\x04"
              "RR Corner Weight\0"
              "\x04"
              "Gear\0"),
        Bytes("\x04"
              "Oil Temperature\0"),
    };
    for (const std::string& channel : channels) {
        EXPECT_NE(text.find(channel), std::string::npos) << channel.substr(1);
    }
    uint8_t count[4];
    StoreU32LE(count, 57);
    // The channel count must sit between a zero byte and the first channel. The length 1 is
    // needed, since "\0" alone would make an empty string.
    EXPECT_NE(text.find(std::string("\0", 1) + std::string(reinterpret_cast<char*>(count), 4) +
                        "\x04"
                        "Elapsed"),
              std::string::npos);

    // The sample closes the log: its code and the 57 values.
    ASSERT_GT(log.size(), 229u);
    // A sample is one code byte and 57 floats, 1 + 57 x 4 = 229 bytes, so counting back from the
    // end finds it whatever the header's length.
    const uint8_t* record = &log[log.size() - 229];
    EXPECT_EQ(record[0], 0);
    EXPECT_FLOAT_EQ(LoadF32LE(record + 1), 12.5f);
}

TEST_F(TelemetryLogTest, SplitsAreObscuredByTheLastSampleAndConditionsPackTheAidsAndTheWeather) {
    // Measured before the real Open, because measuring opens and closes the same log.
    const size_t header = HeaderSize();
    ASSERT_TRUE(gTelemetryLog.Open());
    TelemetrySample sample;
    sample.values[0] = 42.0f;
    gTelemetryLog.WriteSample(sample);
    // The first argument picks the code expected below: 1 gives 1, 0 gives 3, and 7 gives 255.
    gTelemetryLog.WriteSplit(1, 61.25f);
    gTelemetryLog.WriteSplit(0, 70.0f);
    gTelemetryLog.WriteSplit(7, 80.0f);
    for (int i = 0; i < HDVehicleData::kAidCount; ++i) {
        gHDVehicle.aids[i] = static_cast<uint8_t>(i % 3);
    }
    gPlayerFile.failureRate[0].value = 0;
    gWeather.rain = 0.75f;
    gWeather.wetnessOnPath = 0.25f;
    gWeather.wetnessOffPath = 0.5f;
    gWeather.airTemperature = 20.0f;
    gWeather.trackTemperature = 30.0f;
    gTelemetryLog.WriteConditions();
    gTelemetryLog.Close();
    std::vector<uint8_t> log = LogBytes();
    // A split is a code and four bytes, 5 in all. The conditions are a code, a 32-bit options word
    // and five floats: 1 + 4 + 20 = 25.
    ASSERT_EQ(log.size(), header + 229 + 3 * 5 + 25);

    const uint8_t* split = &log[header + 229];
    uint32_t sampleBits;
    const float sampleTime = 42.0f;
    std::memcpy(&sampleBits, &sampleTime, 4);
    struct Split {
        uint8_t code;
        float time;
    };
    const Split splits[] = {{1, 61.25f}, {3, 70.0f}, {255, 80.0f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(split[5 * i], splits[i].code) << i;
        // The stored time is XORed with the bits of the last sample's first value, so the same XOR
        // brings it back: 61.25 is 0x42750000 and 42 is 0x42280000, which is stored as 0x005D0000.
        const uint32_t bits = LoadU32LE(split + 5 * i + 1) ^ sampleBits;
        float time;
        std::memcpy(&time, &bits, 4);
        EXPECT_FLOAT_EQ(time, splits[i].time) << i;
    }

    const uint8_t* conditions = split + 15;
    EXPECT_EQ(conditions[0], 4);
    const uint32_t options = LoadU32LE(conditions + 1);
    for (int i = 0; i < HDVehicleData::kAidCount; ++i) {
        // Each aid takes two bits, lowest first: aid 4 is in bits 8 and 9 and holds 4 % 3 = 1. Aid
        // 5 is the exception: the array holds 5 % 3 = 2 but 1 is expected, so its field is no
        // plain copy.
        const uint32_t want = i == 5 ? 1u : static_cast<uint32_t>(i % 3);
        EXPECT_EQ((options >> (2 * i)) & 3u, want) << "aid " << i;
    }
    EXPECT_FLOAT_EQ(LoadF32LE(conditions + 5), 0.75f);
    EXPECT_FLOAT_EQ(LoadF32LE(conditions + 9), 0.25f);
    EXPECT_FLOAT_EQ(LoadF32LE(conditions + 13), 0.5f);
    // Temperatures are written with 273.16 added: 20 becomes 293.16 and 30 becomes 303.16.
    EXPECT_FLOAT_EQ(LoadF32LE(conditions + 17), 293.16f);
    EXPECT_FLOAT_EQ(LoadF32LE(conditions + 21), 303.16f);
}

TEST_F(TelemetryLogTest, TheSetupFileIsEmbeddedObscuredAtTheEndOfTheHeader) {
    const std::string setup = "FrontWing=5\nRearWing=7\n";
    dir_.Write("car.svm", setup);
    std::snprintf(gDynMan.slots[0].setupFile, sizeof gDynMan.slots[0].setupFile, "%s", "car.svm");
    ASSERT_TRUE(gTelemetryLog.Open());
    gTelemetryLog.Close();
    const std::vector<uint8_t> log = LogBytes();
    ASSERT_GT(log.size(), setup.size() + 4);
    // No record follows the header here, so the file ends with the length and the text: 23 bytes
    // of setup put the length 27 bytes before the end.
    const uint8_t* length = &log[log.size() - setup.size() - 4];
    EXPECT_EQ(LoadU32LE(length), setup.size());
    const uint8_t* embedded = length + 4;
    // A repeating three-byte pattern: byte i and byte i + 3 are changed alike, and not left as they were.
    bool changed = false;
    for (size_t i = 0; i < setup.size(); ++i) {
        // XOR with the plain text yields the mask itself, so the test needs no knowledge of its
        // values, only that they repeat every three bytes.
        const uint8_t mask = static_cast<uint8_t>(embedded[i] ^ static_cast<uint8_t>(setup[i]));
        changed = changed || mask != 0;
        if (i + 3 < setup.size()) {
            EXPECT_EQ(mask, embedded[i + 3] ^ static_cast<uint8_t>(setup[i + 3])) << i;
        }
    }
    EXPECT_TRUE(changed);
}

TEST_F(TelemetryLogTest, ThePhysicsTickWritesTenSamplesASecondAndTheConditionsOnce) {
    const size_t header = HeaderSize();
    ASSERT_TRUE(gTelemetryLog.Open());
    // One second in frames of 0.1 s: 400 ticks, every 40th of them with a sample.
    for (int frame = 1; frame <= 10; ++frame) {
        // Each frame moves the clock by 0.1 s, which is 40 ticks and therefore one sample.
        gClock.sessionTime = 0.1 * frame;
        gDynMan.Update();
    }
    gTelemetryLog.Close();
    // Ten samples and a single conditions record add 2290 + 25 = 2315 bytes. A second conditions
    // record would show as 25 more.
    EXPECT_EQ(LogBytes().size(), header + 10 * 229 + 25);
}

TEST_F(TelemetryLogTest, TheViewerIsStartedWithTheLogAndAMissingOneIsOnlyTraced) {
    // The script writes its first argument to a relative path, so the file appears in whatever
    // folder the viewer is started in, expected to be the scratch folder.
    const std::string script = dir_.Write("viewer.sh", "#!/bin/sh\necho \"$1\" > viewer.out\n");
    fs::permissions(script, fs::perms::owner_all);
    gPlayerFile.telemetryExe.Set(script.c_str());
    // The setting names the log as the game names every file: backslashes and any letter case; the viewer
    // gets the path of the file itself, blanks and all.
    fs::create_directories(dir_.File("My Laps"));
    gPlayerFile.telemetryFile.Set("MY LAPS\\t.log");
    ASSERT_TRUE(gTelemetryLog.LaunchViewer());
    // The launch does not wait for the viewer, so the output is polled for up to 200 x 50 ms = 10
    // s. Waiting for content rather than existence matters because the shell creates the file
    // before echo fills it.
    for (int i = 0; i < 200 && ReadAll(dir_.File("viewer.out")).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ReadAll(dir_.File("viewer.out")), "My Laps/t.log\n");

    gPlayerFile.telemetryExe.Set("");
    EXPECT_FALSE(gTelemetryLog.LaunchViewer());
    // Both an empty viewer setting and a path with no file behind it must come back as false,
    // without ending the program.
    gPlayerFile.telemetryExe.Set(dir_.File("missing-viewer").c_str());
    EXPECT_FALSE(gTelemetryLog.LaunchViewer());
}

} // namespace

// The value displays read the weather, the session clock, the profile's units and the network game's
// settings.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_catalogue.h"
#include "gui/text_value_gizmos.h"
#include "presentation/cockpit_display.h"
#include "track/session_rules.h"
#include "track/weather.h"
#include "vehicle/vehicle_slot.h"

namespace {

// Builds a fresh display for the index, lets it read the globals once and returns its caption. The
// text is copied into the string before the gizmo goes out of scope.
std::string Shown(int index) {
    TextValueGizmo gizmo(index);
    gizmo.SyncWithData();
    return gizmo.caption1.Text();
}

// Works like Shown for the network settings, but the text under test is in value, not in caption1.
std::string Setting(int index) {
    MultiplayerSettingText gizmo(index);
    gizmo.SyncWithData();
    return gizmo.value.Text();
}

// Saves the global weather, session, clock and profile values that the tests overwrite, and
// restores them after each test. A test that writes another global needs a member here and a line
// in both SetUp and TearDown.
class TextValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the WeatherState part of gWeather is copied. TearDown assigns through a reference
        // to that same part, so whatever else gWeather holds is left alone.
        weather_ = static_cast<WeatherState>(gWeather);
        rules_[0] = gSessionRules.lapLimit;
        times_[0] = gSessionRules.phaseStart;
        times_[1] = gSessionRules.sessionEnd;
        sessionType_ = gSession.sessionType;
        paused_ = gSession.paused;
        clock_ = gClock.sessionTime;
        units_ = gPlayerFile.measurementUnits.value;
        speedUnits_ = gPlayerFile.speedUnits.value;
        mode_ = gPlayerFile.settingsType.value;
        aids_ = gPlayerFile.multiAllowedAids.value;
        fuel_ = gPlayerFile.fuelConsumptionMultiplier[kMulti].value;
        tyres_ = gPlayerFile.tireWearMultiplier[kMulti].value;
        weatherSetting_ = gPlayerFile.weather[kMulti].value;
        length_ = gPlayerFile.raceLength[kMulti].value;
        damage_ = gPlayerFile.damageMultiplier.value;
        failures_ = gPlayerFile.failureRate[kMulti].value;
    }
    // GoogleTest calls this even when a fatal assertion ends the test body early, so changed
    // globals do not leak into the next test.
    void TearDown() override {
        static_cast<WeatherState&>(gWeather) = weather_;
        gSessionRules.lapLimit = rules_[0];
        gSessionRules.phaseStart = times_[0];
        gSessionRules.sessionEnd = times_[1];
        gSession.sessionType = sessionType_;
        gSession.paused = paused_;
        gClock.sessionTime = clock_;
        gPlayerFile.measurementUnits.value = units_;
        gPlayerFile.speedUnits.value = speedUnits_;
        gPlayerFile.settingsType.value = mode_;
        gPlayerFile.multiAllowedAids.value = aids_;
        gPlayerFile.fuelConsumptionMultiplier[kMulti].value = fuel_;
        gPlayerFile.tireWearMultiplier[kMulti].value = tyres_;
        gPlayerFile.weather[kMulti].value = weatherSetting_;
        gPlayerFile.raceLength[kMulti].value = length_;
        gPlayerFile.damageMultiplier.value = damage_;
        gPlayerFile.failureRate[kMulti].value = failures_;
    }

    // Index of the multiplayer copy in the settings that are kept once per game mode.
    static constexpr int kMulti = static_cast<int>(GameMode::Multiplayer);
    WeatherState weather_;
    int32_t rules_[1] = {};
    float times_[2] = {};
    int sessionType_ = 0;
    uint8_t paused_ = 0;
    double clock_ = 0.0;
    int32_t units_ = 0;
    // The type is taken from the entry itself, so saving and restoring cannot narrow the value if
    // the entry's type changes.
    decltype(gPlayerFile.speedUnits.value) speedUnits_ = 0;
    int32_t mode_ = 0;
    int32_t aids_ = 0;
    int32_t fuel_ = 0;
    int32_t tyres_ = 0;
    int32_t weatherSetting_ = 0;
    float length_ = 0.0f;
    int32_t damage_ = 0;
    int32_t failures_ = 0;
};

// Temperatures in the player's unit, rounded half up; the wet mark only above a mean wetness of 0.05; the
// sky's category as its word; the speed unit.
TEST_F(TextValueTest, WeatherAndUnitsShowAsThePlayerReadsThem) {
    struct Case {
        int units;
        float air;
        float track;
        float wetOn;
        float wetOff;
        const char* airShown;
        const char* trackShown;
    };
    // In Fahrenheit 20 becomes 20 * 9 / 5 + 32 = 68. The values 14.4 and 14.5 lie on either side
    // of the rounding step and give 14 and 15. Wetness 0.04 and 0.06 average 0.05, which is the
    // limit itself and gets no mark, while 0.3 and 0.1 average 0.2 and do.
    const Case cases[] = {
        {0, 20.0f, 31.5f, 0.0f, 0.0f, "20 C.", "32 C."},
        {1, 20.0f, 30.0f, 0.0f, 0.0f, "68 F.", "86 F."},
        {0, 14.4f, 18.0f, 0.04f, 0.06f, "14 C.", "18 C."},
        {0, 14.5f, 18.0f, 0.3f, 0.1f, "15 C.", "18 C. (Wet)"},
    };
    for (const Case& c : cases) {
        gPlayerFile.measurementUnits.value = c.units;
        gWeather.airTemperature = c.air;
        gWeather.trackTemperature = c.track;
        gWeather.wetnessOnPath = c.wetOn;
        gWeather.wetnessOffPath = c.wetOff;
        EXPECT_EQ(Shown(TextValueGizmo::kAmbientTemp), c.airShown) << c.air;
        EXPECT_EQ(Shown(TextValueGizmo::kTrackTemp), c.trackShown) << c.wetOn;
    }
    // The headers are fixed words, so they are checked once, outside the loop over units and
    // temperatures.
    EXPECT_EQ(Shown(TextValueGizmo::kAmbientHeader), "Ambient Temperature:");
    EXPECT_EQ(Shown(TextValueGizmo::kTrackHeader), "Track Temperature:");

    // Without a forecast the sky is the live state's: clear, cloud, rain, heavy rain.
    const struct {
        float cloud;
        float rain;
        const char* shown;
    } skies[] = {
        {0.0f, 0.0f, "Dry"}, {0.5f, 0.0f, "Overcast"}, {0.8f, 0.3f, "Raining"}, {1.0f, 0.9f, "Monsoon"}};
    // Cloud alone gives "Overcast" at most in these rows; the two wet words come with rain, 0.3
    // for "Raining" and 0.9 for "Monsoon".
    for (const auto& sky : skies) {
        gWeather.cloudCover = sky.cloud;
        gWeather.rain = sky.rain;
        EXPECT_EQ(Shown(TextValueGizmo::kWeatherNow), sky.shown) << sky.rain;
    }

    // The unit named is the one the car's speed readout uses: 100 km/h reads 100 under "kph", 62 under "mph".
    auto car = std::make_unique<VehicleSlot>();
    // The velocity is in metres per second, so 100 km/h is divided by 3.6 to give about 27.8. The
    // same speed is about 62.1 mph, which the readout shows as 62.
    car->vehicle.velocity[2] = 100.0f / 3.6f;
    // The caption and the readout are checked under the same setting, so a unit name that no
    // longer matched the number would fail here.
    gPlayerFile.speedUnits.value = 0;
    EXPECT_EQ(Shown(TextValueGizmo::kSpeedUnit), "mph");
    EXPECT_EQ(CockpitDisplay::Speed(*car), 62);
    gPlayerFile.speedUnits.value = 1;
    EXPECT_EQ(Shown(TextValueGizmo::kSpeedUnit), "kph");
    EXPECT_EQ(CockpitDisplay::Speed(*car), 100);
}

// The session's name and clock: laps in a race of laps, minutes and seconds left in a timed session, "00:00"
// when none is left, "--:--" before it starts and on a test day, "Paused" while paused.
TEST_F(TextValueTest, TheSessionClockShowsLapsTimeLeftOrPause) {
    struct Case {
        int session;
        int laps;
        float start;
        float end;
        double now;
        bool paused;
        const char* shown;
    };
    // A lap limit of INT32_MAX stands for no limit, so the clock goes by time: 3600 - 3000 leaves
    // 600 seconds, or "10:00", and 3600 - 3524.5 leaves 75.5, shown as "01:15" with the fraction
    // dropped. The paused race of 12 laps still shows its laps, so the lap count comes before the
    // pause. In the row starting at 100 the time is only 50, hence the dashes.
    const Case cases[] = {
        {kSessionRace, 1, 0.0f, 0.0f, 10.0, false, "1 lap"},
        {kSessionRace, 12, 0.0f, 0.0f, 10.0, true, "12 laps"},
        {kSessionRace, INT32_MAX, 0.0f, 3600.0f, 3000.0, false, "10:00"},
        {kSessionPractice1, INT32_MAX, 0.0f, 3600.0f, 3524.5, false, "01:15"},
        {kSessionQualify, INT32_MAX, 0.0f, 3600.0f, 3600.0, false, "00:00"},
        {kSessionQualify, INT32_MAX, 100.0f, 3600.0f, 50.0, false, "--:--"},
        {kSessionWarmup, INT32_MAX, 0.0f, 3600.0f, 50.0, true, "Paused"},
        {kSessionTestDay, INT32_MAX, 0.0f, 3600.0f, 50.0, false, "--:--"},
    };
    // This display is never synced, so the dashes must already be set by its constructor.
    EXPECT_EQ(std::string(TextValueGizmo(TextValueGizmo::kSessionTime).caption1.Text()), "--:--");
    for (const Case& c : cases) {
        // Every input of the clock is written in each round, so no row depends on what the row
        // before it left behind.
        gSession.sessionType = c.session;
        gSessionRules.lapLimit = c.laps;
        gSessionRules.phaseStart = c.start;
        gSessionRules.sessionEnd = c.end;
        gClock.sessionTime = c.now;
        gSession.paused = c.paused ? 1 : 0;
        EXPECT_EQ(Shown(TextValueGizmo::kSessionTime), c.shown) << c.session << " " << c.now;
    }
    const struct {
        int session;
        const char* shown;
    } names[] = {{kSessionTestDay, "TEST DAY"},   {kSessionPractice3, "PRACTICE 3"},
                 {kSessionQualify, "QUALIFYING"}, {kSessionWarmup, "WARMUP"},
                 {kSessionRace, "RACE"},          {42, ""}};
    // The last entry, 42, is not a known session type and must give an empty name.
    for (const auto& name : names) {
        gSession.sessionType = name.session;
        EXPECT_EQ(Shown(TextValueGizmo::kCurrentSession), name.shown) << name.session;
    }
}

// The network game's settings as the joined player reads them: one bit per aid, multipliers as "Nx" beyond
// "Normal", percentages, the weather's words and "..." for a value it does not know.
TEST_F(TextValueTest, TheNetworkGamesSettingsReadTheirOwnEntries) {
    gPlayerFile.settingsType.value = kMulti;
    // 256 is 1 << 8, so a single aid is allowed. Index 492 reads "Allowed" while 484 and 494,
    // which look at other bits, do not, and 495 shows dashes in place of either word.
    gPlayerFile.multiAllowedAids.value = 256;
    EXPECT_EQ(Setting(492), "Allowed") << "the braking help is bit 8";
    EXPECT_EQ(Setting(484), "Disallowed");
    EXPECT_EQ(Setting(494), "Disallowed");
    EXPECT_EQ(Setting(495), "---");

    struct Case {
        int index;
        int value;
        const char* shown;
    };
    // The multipliers have words for 0 and 1 and use the number from there on, so 3 gives "3x".
    // Weather 9 has no word and falls back to dots.
    const Case cases[] = {
        {MultiplayerSettingText::kFuel, 0, "Off"},
        {MultiplayerSettingText::kFuel, 1, "Normal"},
        {MultiplayerSettingText::kFuel, 3, "3x"},
        {MultiplayerSettingText::kTyreWear, 7, "7x"},
        {MultiplayerSettingText::kWeather, 0, "Changing weather"},
        {MultiplayerSettingText::kWeather, 4, "Raining"},
        {MultiplayerSettingText::kWeather, 9, "..."},
        {MultiplayerSettingText::kFailures, 2, "Time Scaled"},
        {MultiplayerSettingText::kDamage, 50, "50%"},
    };
    for (const Case& c : cases) {
        // Each setting reads its own entry, so the value has to be written to the one that belongs
        // to the index; a new kind of row needs its own case.
        switch (c.index) {
        case MultiplayerSettingText::kFuel:
            gPlayerFile.fuelConsumptionMultiplier[kMulti].value = c.value;
            break;
        case MultiplayerSettingText::kTyreWear:
            gPlayerFile.tireWearMultiplier[kMulti].value = c.value;
            break;
        case MultiplayerSettingText::kWeather:
            gPlayerFile.weather[kMulti].value = c.value;
            break;
        case MultiplayerSettingText::kFailures:
            gPlayerFile.failureRate[kMulti].value = c.value;
            break;
        // The damage rows land here. Unlike the settings above, damage is a single entry with no
        // copy per mode.
        default:
            gPlayerFile.damageMultiplier.value = c.value;
            break;
        }
        EXPECT_EQ(Setting(c.index), c.shown) << c.index << " " << c.value;
    }
    // The race length is stored as a fraction, so 0.5 shows as "50%", whereas the damage entry
    // already holds the whole number 50.
    gPlayerFile.raceLength[kMulti].value = 0.5f;
    EXPECT_EQ(Setting(MultiplayerSettingText::kRaceLength), "50%");

    // Every index of the range builds its display from the catalogue.
    for (int i = 484; i <= 505; ++i) {
        // The built gizmo belongs to the caller and is deleted in each round. If the catalogue
        // gave null, the check would fail and the delete would do nothing, so the loop still goes
        // through the remaining indices.
        Gizmo* gizmo = BuildAppGizmo(i);
        EXPECT_NE(dynamic_cast<MultiplayerSettingText*>(gizmo), nullptr) << i;
        delete gizmo;
    }
}

} // namespace

/*
 * Tests for what the driver and the viewer see: the LCD pages and pit menu, the cockpit lights,
 * texts and gauges, and the broadcast captions and flags. The code under test reads global state,
 * so a test writes car slots, the player file and sometimes the locally driven car's model, calls
 * one display function and checks the number, text or light it yields. Captions also need time: a
 * test shows one, then steps the display frame by frame with a fixed scaled frame time until the
 * caption gives way. As the globals outlive a test, the two fixtures and many test bodies put back
 * what they changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../race/race_fixture.h"
#include "game/commentary_stats.h"
#include "presentation/broadcast_captions.h"
#include "presentation/broadcast_displays.h"
#include "presentation/cockpit_display.h"
#include "presentation/needle_gauge.h"
#include "presentation/onscreen.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/hd_car.h"

namespace {

// Base fixture that gives each test two cars, in slots 0 and 1, with page 0 selected and the pit
// cursor on item 1. The links and the LCD mode mask are saved here because they are globals that
// the race fixture below it is not asked to restore.
class OnScreenTest : public RaceControlTest {
protected:
    void SetUp() override {
        RaceControlTest::SetUp();
        savedLinks_ = OnScreen::links;
        // Default links replace whatever was installed, so a test starts without hooks left by
        // earlier code.
        OnScreen::links = OnScreenLinks();
        savedModes_ = gPlayerFile.lcdDisplayModes.value;
        gOnScreen.page = 0;
        gOnScreen.pitCursor = 1;
        AddCars(2);
    }
    void TearDown() override {
        // Undone in reverse order: this fixture's own globals go back before the base fixture
        // tears down the race state.
        OnScreen::links = savedLinks_;
        gPlayerFile.lcdDisplayModes.value = savedModes_;
        gOnScreen.page = 0;
        gOnScreen.pitCursor = 1;
        RaceControlTest::TearDown();
    }
    OnScreenLinks savedLinks_;
    int32_t savedModes_ = 0;
};

TEST_F(OnScreenTest, DisplayModeCyclesTheLcdPagesOnboardAndTogglesThePitMenuElsewhere) {
    // The modes value is a bit mask of optional pages. Page 1 is reached even with mask 0, while
    // bits 0, 1 and 2 add pages 2, 3 and 4.
    struct Case {
        int32_t modes;
        bool onboard;
        int32_t start;
        std::vector<int32_t> pages;
    };
    // Mask 5 has bits 0 and 2 set, so stepping from page 0 gives 1, 2, 4 and then wraps to 0,
    // passing over page 3. The last case is not onboard: the mask of 7 is ignored, and a start on
    // page 3 goes to the pit menu, then to 0 and back.
    for (const Case& c : {Case{0, true, 0, {1, 0, 1}}, Case{5, true, 0, {1, 2, 4, 0}},
                          Case{7, true, 2, {3, 4, 0}}, Case{7, false, 3, {1, 0, 1}}}) {
        gPlayerFile.lcdDisplayModes.value = c.modes;
        gOnScreen.SetPage(c.start);
        for (const int32_t expected : c.pages) {
            gOnScreen.StepPage(c.onboard);
            EXPECT_EQ(gOnScreen.page, expected) << "modes " << c.modes << " onboard " << c.onboard;
            // The broadcast side keeps its own copy of whether the pit menu is up, and it must
            // follow each page change in both directions.
            EXPECT_EQ(gBroadcastDisplays.pitMenuFlag, expected == OnScreen::kPagePitMenu ? 1 : 0);
        }
    }
}

TEST_F(OnScreenTest, ThePitCursorWrapsAndSkipsItemsWithoutAChoice) {
    // Items 1 (FUEL) and 3 (WING) offer values; the others do not.
    VehicleSlot& car = gDynMan.slots[0];
    // MovePitCursor takes no car, so the menu it walks is that of the viewed car.
    gDynMan.viewed = &car;
    for (int item = 0; item < VehiclePitState::kItemCount; ++item) {
        // A count of 1 means there is nothing to choose between, which is what makes the cursor
        // pass an item by.
        car.vehicle.pit.menu[item].count = item == 1 || item == 3 ? 5 : 1;
    }
    gOnScreen.pitCursor = 1;
    gOnScreen.MovePitCursor(true);
    EXPECT_EQ(gOnScreen.pitCursor, 3) << "up from 1 wraps past 0 and 4";
    gOnScreen.MovePitCursor(false);
    EXPECT_EQ(gOnScreen.pitCursor, 1) << "down from 3 wraps past 4 and 0";
    gOnScreen.MovePitCursor(false);
    EXPECT_EQ(gOnScreen.pitCursor, 3);

    // The damage item offers its repair once the car wants one; the texts are the pit state's.
    car.vehicle.pit.FormatMenuValues();
    EXPECT_STREQ(OnScreen::PitValueText(car, 4), "N/A");
    car.vehicle.pit.SetDamageRepair(true);
    car.vehicle.pit.FormatMenuValues();
    EXPECT_STREQ(OnScreen::PitValueText(car, 4), "Repair");
    // Items 1 and 3 lose their choices, so going up from 0 wraps to item 4, which can be selected
    // now that a repair is wanted.
    car.vehicle.pit.menu[3].count = 1;
    car.vehicle.pit.menu[1].count = 1;
    gOnScreen.pitCursor = 0;
    gOnScreen.MovePitCursor(true);
    EXPECT_EQ(gOnScreen.pitCursor, 4);
    EXPECT_STREQ(OnScreen::PitItemName(2), "TYRES:");
    // The menu's items are 0 to 4, so 5 is the first index out of range and gets a fixed text
    // instead of a name.
    EXPECT_STREQ(OnScreen::PitItemName(5), "ERROR");
}

// The fraction of the second sets the blend: 0 gives the first colour, one half gives the second,
// and one quarter or three quarters gives the midpoint. Whole seconds have no effect.
TEST(OnScreenPulse, TheColourPulsesOncePerSecond) {
    EXPECT_EQ(OnScreen::PulseColour(0x00FFFFFF, 0xFFFFFFFF, 12.0), 0x00FFFFFFu);
    EXPECT_EQ(OnScreen::PulseColour(0x00FFFFFF, 0xFFFFFFFF, 12.5), 0xFFFFFFFFu);
    EXPECT_EQ(OnScreen::PulseColour(0x00FFFFFF, 0xFFFFFFFF, 12.25), 0x7FFFFFFFu);
    // The top byte runs from 0x08 to 0xFF, that is 8 to 255. Halfway is 131.5, cut down to 131, or
    // 0x83.
    EXPECT_EQ(OnScreen::PulseColour(0x08FFFFFF, 0xFFFFFFFF, 0.75), 0x83FFFFFFu);
}

TEST_F(OnScreenTest, ShiftLightsFollowTheEngineSpeedAndTheLedsTheCarsState) {
    VehicleSlot& car = gDynMan.slots[1];
    car.vehicle.revLimit = 1000.0f;
    struct Case {
        float share;
        int32_t pattern;
    };
    // The pattern is a bit mask that fills from the lowest bit as the engine speed nears the rev
    // limit: 1, 3, 7, 15 for one to four lights. The shares lie between the switching points
    // rather than on them, so float rounding cannot decide a case.
    for (const Case& c : {Case{0.5f, 0}, Case{0.91f, 1}, Case{0.95f, 3}, Case{0.97f, 7}, Case{0.99f, 15}}) {
        car.vehicle.engineSpeed = 1000.0f * c.share;
        EXPECT_EQ(CockpitDisplay::ShiftPattern(car, 10.0), c.pattern) << c.share;
    }
    // 950 of 1000 is the 0.95 case above, pattern 3, so the first two shift lights must be on and
    // the other two off.
    car.vehicle.engineSpeed = 950.0f;
    bool on[CockpitDisplay::kLedCount];
    car.vehicle.pit.requestState = VehiclePitState::kRequestEntering;
    CockpitDisplay::LedStates(car, 10.7, on);
    EXPECT_TRUE(on[CockpitDisplay::kShift0] && on[CockpitDisplay::kShift1]);
    EXPECT_FALSE(on[CockpitDisplay::kShift2] || on[CockpitDisplay::kShift3]);
    EXPECT_TRUE(on[CockpitDisplay::kPitEntering]);
    EXPECT_FALSE(on[CockpitDisplay::kPitRequested]);
    // A disqualified car's red light blinks: on in the second half of the second only.
    car.scoring.status = VehicleScoring::kStatusDisqualified;
    CockpitDisplay::LedStates(car, 10.7, on);
    EXPECT_TRUE(on[CockpitDisplay::kFlagRed]);
    CockpitDisplay::LedStates(car, 10.2, on);
    EXPECT_FALSE(on[CockpitDisplay::kFlagRed]);
}

// The cockpit of a car the AI drives works while its engine turns: its shift lights follow the revs, while
// every other LED stays dark with its LCD pages.
TEST_F(OnScreenTest, AnAICarsCockpitLightsOnlyItsShiftLights) {
    VehicleSlot& car = gDynMan.slots[1];
    gDynMan.viewed = &car;
    car.vehicle.revLimit = 1000.0f;
    car.vehicle.engineSpeed = 950.0f;
    // A pit state that would light an LED on a driven car is set on purpose. Without it the dark
    // pit light below would prove nothing.
    car.vehicle.pit.requestState = VehiclePitState::kRequestEntering;
    // Draw takes no car. It fills ledOn from the viewed car, so the slot has to be made the viewed
    // one first.
    gCockpitDisplay.Draw();
    EXPECT_TRUE(gCockpitDisplay.ledOn[CockpitDisplay::kShift0]);
    EXPECT_TRUE(gCockpitDisplay.ledOn[CockpitDisplay::kShift1]);
    EXPECT_FALSE(gCockpitDisplay.ledOn[CockpitDisplay::kShift2]);
    EXPECT_FALSE(gCockpitDisplay.ledOn[CockpitDisplay::kPitEntering]) << "the LCD's lights are off";
    // An engine that stands turns everything off.
    car.vehicle.engineSpeed = 0.0f;
    gCockpitDisplay.Draw();
    EXPECT_FALSE(gCockpitDisplay.ledOn[CockpitDisplay::kShift0]);
    car.vehicle.pit.requestState = VehiclePitState::kRequestNone;
    gDynMan.viewed = &gDynMan.slots[0];
}

// Low fuel counts in laps: the litres on board times the car's laps per litre against 0.05 times the
// consumption multiplier.
TEST_F(OnScreenTest, LowFuelIsCountedInLapsOfFuel) {
    VehicleSlot& car = gDynMan.slots[1];
    // The multiplier is stored once per game mode. The index is clamped because the settings type
    // may lie outside the array.
    const int32_t mode =
        std::clamp(static_cast<int32_t>(gPlayerFile.settingsType.value), 0, PlayerFile::kModeCopies - 1);
    const int32_t savedMultiplier = gPlayerFile.fuelConsumptionMultiplier[mode].value;
    gPlayerFile.fuelConsumptionMultiplier[mode].value = 3;
    struct Case {
        float litres;
        float lapsPerLitre;
        bool low;
    };
    // With a multiplier of 3 the limit is 0.05 x 3 = 0.15 laps. Ten litres at 0.01 laps per litre
    // are 0.1 laps, so a well-filled tank still warns. At 1 lap per litre the same ten litres last
    // 10 laps, and 0.1 litres are 0.1 laps, low again.
    for (const Case& c : {Case{10.0f, 0.01f, true}, Case{10.0f, 1.0f, false}, Case{0.1f, 1.0f, true}}) {
        car.vehicle.fuel = c.litres;
        car.vehicle.pit.lapsPerLitre = c.lapsPerLitre;
        EXPECT_EQ(ReadCarWarnings(car).lowFuel, c.low) << c.litres << " L at " << c.lapsPerLitre << " laps/L";
    }
    // The last case's 0.1 laps are still on board, but the limit is now 0, so the fuel cannot fall
    // below it.
    gPlayerFile.fuelConsumptionMultiplier[mode].value = 0;
    EXPECT_FALSE(ReadCarWarnings(car).lowFuel) << "no consumption, no warning";
    gPlayerFile.fuelConsumptionMultiplier[mode].value = savedMultiplier;
    car.vehicle.pit.lapsPerLitre = 0.0f;
}

// Hot oil warns only while mechanical failures can happen, and the commentary hears of it once as it starts.
TEST_F(OnScreenTest, TheOilWarningNeedsFailuresAndTellsTheCommentaryOnce) {
    VehicleSlot& car = gDynMan.slots[0];
    car.vehicle.control = kControlLocal;
    // The oil temperatures come from the one model of the locally driven car, so the slot must be
    // locally controlled, the player's and the viewed one for the warning to apply to it.
    gDynMan.player = gDynMan.viewed = &car;
    const double saved[2] = {gHDVehicle.oilTemperature, gHDVehicle.lifetimeOilTemperature};
    const uint8_t savedIgnition = gHDVehicle.ignition;
    const int32_t savedRate = gPlayerFile.failureRate[0].value;
    const int32_t savedDetail = gPlayerFile.commentaryDetail.value;
    const float savedVolume = gPlayerFile.announcerVolume.value;
    const CommentarySpeech savedSpeech = gCommentaryStats.speech;
    const int32_t savedPlayer = gCommentaryStats.playerSlot;
    // A static can be used inside the lambda without a capture, which keeps the lambda convertible
    // to a plain function pointer. It keeps its contents between runs in one process, hence the
    // clear.
    static std::vector<int32_t> said;
    said.clear();
    gCommentaryStats.speech.queue = [](int32_t phrase, int32_t, int32_t, int32_t) {
        said.push_back(phrase);
        return true;
    };
    gCommentaryStats.playerSlot = car.index;
    gPlayerFile.commentaryDetail.value = 3;
    gPlayerFile.announcerVolume.value = 1.0f;
    gHDVehicle.ignition = 1;
    // The warning compares the oil with its lifetime temperature: 400 is above 390 and warns,
    // while 380 further down is below it and does not.
    gHDVehicle.lifetimeOilTemperature = 390.0;
    gHDVehicle.oilTemperature = 400.0;
    gPlayerFile.failureRate[0].value = 0;
    EXPECT_FALSE(ReadCarWarnings(car).oilWarning) << "no failures, no warning";
    gCockpitDisplay.Draw();
    EXPECT_TRUE(said.empty());
    gPlayerFile.failureRate[0].value = 1;
    EXPECT_TRUE(ReadCarWarnings(car).oilWarning);
    // The first draw sees the warning begin and queues the phrase. The second sees it still on and
    // must stay silent.
    gCockpitDisplay.Draw();
    gCockpitDisplay.Draw();
    EXPECT_EQ(said, std::vector<int32_t>{77}) << "once, as the warning starts";
    gHDVehicle.oilTemperature = 380.0;
    // This draw, with the oil cooled, is what lets the display notice that the warning has ended.
    // Without it the next rise would look like the same warning and nothing would be said.
    gCockpitDisplay.Draw();
    gHDVehicle.oilTemperature = 400.0;
    gCockpitDisplay.Draw();
    EXPECT_EQ(said, (std::vector<int32_t>{77, 77})) << "and again when it starts again";
    gHDVehicle.oilTemperature = saved[0];
    gHDVehicle.lifetimeOilTemperature = saved[1];
    gHDVehicle.ignition = savedIgnition;
    gPlayerFile.failureRate[0].value = savedRate;
    gPlayerFile.commentaryDetail.value = savedDetail;
    gPlayerFile.announcerVolume.value = savedVolume;
    gCommentaryStats.speech = savedSpeech;
    gCommentaryStats.playerSlot = savedPlayer;
    car.vehicle.control = kControlAI;
}

TEST_F(OnScreenTest, GearSpeedAndTemperatureTexts) {
    VehicleSlot& car = gDynMan.slots[0];
    const uint8_t savedSpeedUnits = gPlayerFile.speedUnits.value;
    char text[16];
    car.vehicle.gear = -1;
    CockpitDisplay::GearText(car, text, sizeof text);
    EXPECT_STREQ(text, "R");
    car.vehicle.gear = 0;
    CockpitDisplay::GearText(car, text, sizeof text);
    EXPECT_STREQ(text, "N");
    car.vehicle.gear = 4;
    CockpitDisplay::GearText(car, text, sizeof text);
    EXPECT_STREQ(text, "4");
    // Components of 30 and 40 m/s make a speed of 50 m/s, whatever the sign. That is 180 km/h with
    // units 1, and 111.8 mph with units 0, rounded to 112.
    car.vehicle.velocity[0] = 30.0f;
    car.vehicle.velocity[2] = -40.0f;
    gPlayerFile.speedUnits.value = 1;
    EXPECT_EQ(CockpitDisplay::Speed(car), 180);
    gPlayerFile.speedUnits.value = 0;
    EXPECT_EQ(CockpitDisplay::Speed(car), 112);
    gPlayerFile.speedUnits.value = savedSpeedUnits;
    // The input is in kelvin. Taking off 273.16 leaves 100 degrees Celsius.
    CockpitDisplay::FormatTemperature(373.16, text, sizeof text);
    EXPECT_STREQ(text, " 100 C.");
    // Tyre treads: cold blue reddens, warm red loses its blue, hot red yellows.
    struct Tyre {
        double celsius;
        uint32_t colour;
    };
    // The colours are alpha, red, green, blue from the top byte down. The temperatures 50, 90 and
    // 130 each fall halfway through a blend, where the moving channel is 0x7F, while 10 and 200
    // lie outside the blends and give pure blue and pure yellow.
    for (const Tyre& t : {Tyre{10.0, 0xFF0000FF}, Tyre{50.0, 0xFF7F00FF}, Tyre{90.0, 0xFFFF007F},
                          Tyre{130.0, 0xFFFF7F00}, Tyre{200.0, 0xFFFFFF00}}) {
        EXPECT_EQ(CockpitDisplay::TyreColour(t.celsius), t.colour) << t.celsius;
    }
}

// Each gauge's reading in its units, held to its range, turns the needle from the start angle towards the
// end angle; the temperatures and pressures are read from the locally driven car's model only.
TEST_F(OnScreenTest, GaugeNeedlesTurnWithTheirReadingsWithinTheirRanges) {
    VehicleSlot& car = gDynMan.slots[0];
    car.vehicle.control = kControlLocal;
    const double saved[4] = {gHDVehicle.waterTemperature, gHDVehicle.oilTemperature, gHDVehicle.oilPressure,
                             gHDVehicle.fuel};
    gHDVehicle.waterTemperature = 400.0;
    gHDVehicle.oilTemperature = 250.0;
    gHDVehicle.oilPressure = 1000.0;
    gHDVehicle.fuel = 50.0;
    struct Case {
        int32_t kind;
        float engineSpeed; // rad/s
        int32_t control;
        double angle; // degrees
    };
    // 5000 rpm is half the rev counter's 217 degrees from 302; 400 K is 260.3 F, 7/8 of 120..280 F, so
    // 210 - 240 x 7/8 = 0 degrees (pointing right); oil at 250 K is below the scale's 120 F; 1000 kPa of oil
    // is above its 100 psi; the fuel system's 58.5 kPa full-tank pressure is 8.48 of 12 psi.
    const double fuelShare = 58.5 * 0.14503774 / 12.0;
    // Celsius goes to Fahrenheit by way of -40, where the two scales meet: (126.84 + 40) x 1.8 -
    // 40 = 260.3. Less the scale's start of 120 and over its span of 160, this is a share of
    // 0.877.
    const double waterShare = ((400.0 - 273.16 + 40.0) * 1.8 - 40.0 - 120.0) / 160.0;
    // For the rev counter, 3000 rad/s is about 28,600 rpm and is held at the end angle, 302 - 217
    // = 85 degrees, while a negative speed is held at the start angle. The last two cases are cars
    // driven by the AI and by a remote player: their needles rest at 210 degrees although the
    // model still holds hot water and fuel.
    for (const Case& c :
         {Case{0, static_cast<float>(5000.0 / 9.549296585513721), kControlLocal, 302.0 - 217.0 * 0.5},
          Case{0, 3000.0f, kControlAI, 85.0}, Case{0, -10.0f, kControlLocal, 302.0},
          Case{1, 0.0f, kControlLocal, 210.0 - 240.0 * waterShare}, Case{2, 0.0f, kControlLocal, 210.0},
          Case{3, 0.0f, kControlLocal, -30.0}, Case{4, 0.0f, kControlLocal, 210.0 - 240.0 * fuelShare},
          Case{1, 0.0f, kControlAI, 210.0}, Case{4, 0.0f, kControlRemote, 210.0}}) {
        car.vehicle.control = c.control;
        car.vehicle.engineSpeed = c.engineSpeed;
        double reading = 0.0;
        double min = 0.0;
        double max = 0.0;
        // An assert, because a refused kind would leave the range at 0 to 0 and the needle check
        // below would mean nothing.
        ASSERT_TRUE(OnScreen::GaugeReading(c.kind, car, &reading, &min, &max));
        NeedleGauge gauge;
        gauge.startAngle = CockpitDisplay::kGaugeStartAngle[c.kind];
        gauge.endAngle = CockpitDisplay::kGaugeEndAngle[c.kind];
        gauge.SetValue(reading, min, max);
        EXPECT_NEAR(gauge.NeedleAngle(), c.angle, 1e-3) << "kind " << c.kind << " control " << c.control;
    }
    // The exact angle is about -0.47 degrees, since the share is slightly over 7/8, hence the
    // tolerance of half a degree.
    EXPECT_NEAR(210.0 - 240.0 * waterShare, 0.0, 0.5) << "water at 400 K points right";
    double reading = 0.0;
    double min = 0.0;
    double max = 0.0;
    // Kinds run from 0 to 4, so 5 is refused through the return value.
    EXPECT_FALSE(OnScreen::GaugeReading(5, car, &reading, &min, &max));
    gHDVehicle.waterTemperature = saved[0];
    gHDVehicle.oilTemperature = saved[1];
    gHDVehicle.oilPressure = saved[2];
    gHDVehicle.fuel = saved[3];
}

// Adds the settings the captions depend on and turns the overlay on, since Show refuses captions
// without it. A test must set the game mode first and then call Init, because Init decides from
// the mode which kinds exist.
class BroadcastShowTest : public OnScreenTest {
protected:
    void SetUp() override {
        OnScreenTest::SetUp();
        savedMode_ = gPlayerFile.settingsType.value;
        savedOverlay_ = gPlayerFile.broadcastOverlay.value;
        savedNoAI_ = gPlayerFile.noAIControl.value;
        gPlayerFile.broadcastOverlay.value = 1;
    }
    void TearDown() override {
        gBroadcastDisplays.Post();
        gPlayerFile.settingsType.value = savedMode_;
        gPlayerFile.broadcastOverlay.value = savedOverlay_;
        gPlayerFile.noAIControl.value = savedNoAI_;
        OnScreenTest::TearDown();
    }
    int32_t savedMode_ = 0;
    int32_t savedOverlay_ = 0;
    int32_t savedNoAI_ = 0;
};

TEST_F(BroadcastShowTest, CaptionsReplaceEachOtherByPriorityAndExistByGameMode) {
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Race);
    gBroadcastDisplays.Init();
    // Show returns 0 when it takes a caption and 1 when it does not. The second argument skips the
    // lead-in: false starts the gap timer at kGap, true sets it to 0.
    EXPECT_EQ(gBroadcastDisplays.Show(17, false), 0);
    EXPECT_EQ(gBroadcastDisplays.gapTimer, BroadcastDisplays::kGap);
    EXPECT_EQ(gBroadcastDisplays.Show(1, false), 1) << "the driver (50) does not replace the winner (52)";
    EXPECT_EQ(gBroadcastDisplays.current, 17);
    EXPECT_EQ(gBroadcastDisplays.Show(17, true), 0) << "the current kind starts again";
    EXPECT_EQ(gBroadcastDisplays.gapTimer, 0.0f);
    // Clearing also returns 1, so that value alone does not mean that nothing changed.
    EXPECT_EQ(gBroadcastDisplays.Show(-1, false), 1);
    EXPECT_EQ(gBroadcastDisplays.current, -1) << "kind -1 clears";
    // The driver's caption, refused above, is accepted now that no caption of higher priority is
    // up.
    EXPECT_EQ(gBroadcastDisplays.Show(1, false), 0);
    EXPECT_EQ(gBroadcastDisplays.Show(17, false), 0) << "the winner replaces the driver";
    EXPECT_EQ(gBroadcastDisplays.Show(5, false), 1) << "a kind without a display";

    gPlayerFile.broadcastOverlay.value = 0;
    // The winner's caption is cleared first. Otherwise the driver's caption would be refused for
    // its lower priority, and the check would not show the effect of the overlay setting.
    gBroadcastDisplays.Show(-1, false);
    EXPECT_EQ(gBroadcastDisplays.Show(1, false), 1) << "overlay off refuses everything";

    gPlayerFile.broadcastOverlay.value = 1;
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::TestDay);
    gBroadcastDisplays.Init();
    // None of these kinds exists on a test day, so they are refused even with no caption up, while
    // kind 6 is accepted.
    for (const int32_t kind : {0, 2, 13, 17, 19}) {
        EXPECT_EQ(gBroadcastDisplays.Show(kind, false), 1) << kind;
    }
    EXPECT_EQ(gBroadcastDisplays.Show(6, false), 0);
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::QuickRace);
    gBroadcastDisplays.Init();
    EXPECT_FALSE(gBroadcastDisplays.HasKind(2)) << "a quick race has no venue caption";
    EXPECT_EQ(BroadcastDisplays::Priority(0), 100);
    // Kind 19 ranks at 51, between the driver's caption at 50 and the winner's at 52.
    EXPECT_EQ(BroadcastDisplays::Priority(19), 51);
    EXPECT_EQ(BroadcastDisplays::Priority(25), 0);
}

// Each caption stands for its own time of scaled frame time: the driver 4 s, the venue 10 s, the winner 20 s
// while the viewed car has won, the pit stop at least 4 s and until the stop's time is known (the program's
// link reads it from the car's pit state).
TEST_F(BroadcastShowTest, CaptionsStandForTheirOwnTimes) {
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Race);
    gSession.sessionType = kSessionRace;
    gBroadcastDisplays.Init();
    VehicleSlot& car = gDynMan.slots[0];
    // Finished in first place is the state the winner's caption needs in order to stay up for its
    // full time.
    car.scoring.status = VehicleScoring::kStatusFinished;
    car.scoring.place = 1;
    struct Case {
        int32_t kind;
        float knownAt; // s: the stop's time becomes known; 0 known from the start
        float seconds;
    };
    for (const Case& c :
         {Case{BroadcastDisplays::kDriver, 0.0f, 4.0f}, Case{BroadcastDisplays::kVenue, 0.0f, 10.0f},
          Case{BroadcastDisplays::kWinner, 0.0f, 20.0f}, Case{BroadcastDisplays::kPitStop, 0.0f, 4.0f},
          Case{BroadcastDisplays::kPitStop, 6.5f, 6.5f}}) {
        SCOPED_TRACE(c.kind);
        // A stop duration of 0 means the time is not known yet. In the last case it stays 0 until
        // the loop fills it in at 6.5 s, which is past the 4 s minimum.
        car.vehicle.pit.stopDuration = c.knownAt > 0.0f ? 0.0f : 23.4f;
        // Passing true leaves out the gap, so the time measured is that of the caption alone.
        ASSERT_EQ(gBroadcastDisplays.Show(c.kind, true), 0);
        float t = 0.0f;
        gClock.scaledFrameTime = 0.05;
        // The 60 s limit ends the loop if a caption never goes away, so the test fails instead of
        // hanging.
        while (gBroadcastDisplays.current == c.kind && t < 60.0f) {
            gBroadcastDisplays.Frame();
            t += 0.05f;
            // The small margin absorbs the rounding error that builds up when 0.05 is added many
            // times as a float.
            if (c.knownAt > 0.0f && t >= c.knownAt - 0.001f) {
                car.vehicle.pit.stopDuration = 23.4f;
            }
        }
        // One and a half frames of 0.05 s. The stop's time is set after a frame has run, so the
        // caption can end one frame later than the nominal time.
        EXPECT_NEAR(t, c.seconds, 0.075f);
        EXPECT_EQ(gBroadcastDisplays.gapTimer, BroadcastDisplays::kGap) << "the gap before the next caption";
    }
    // The winner's caption ends as soon as the viewed car is not the winner.
    ASSERT_EQ(gBroadcastDisplays.Show(BroadcastDisplays::kWinner, true), 0);
    car.scoring.place = 2;
    // One frame is enough: the caption's condition is checked each frame and does not wait for the
    // 20 s to pass.
    gBroadcastDisplays.Frame();
    EXPECT_EQ(gBroadcastDisplays.current, -1);
    car.vehicle.pit.stopDuration = 0.0f;
}

// The winner's caption shows the race time the results give (the finish time, counted from the green light)
// and the average speed over the race's distance in that time, however late in the session the green came.
TEST_F(BroadcastShowTest, TheWinnerCaptionShowsTheResultsRaceTimeAndItsAverageSpeed) {
    const float savedStart = gSessionRules.phaseStart;
    const int32_t savedLimit = gSessionRules.lapLimit;
    const float savedLength = gAIDatabase.lapLength;
    const auto savedUnits = gPlayerFile.speedUnits.value;
    VehicleSlot& car = gDynMan.slots[0];
    car.scoring.status = VehicleScoring::kStatusFinished;
    car.scoring.laps = 5;
    car.scoring.finishTime = 399.077f;  // 6:39.077 in the results file
    // The finish time already counts from this moment, so it must not be subtracted again: that
    // would show 5:23.323 instead of 6:39.077.
    gSessionRules.phaseStart = 75.754f; // the green light, after the grid and the formation lap
    // The lap limit equals the car's completed laps, so the race distance is 5 x 3126 = 15630 m by
    // either count.
    gSessionRules.lapLimit = 5;
    gAIDatabase.lapLength = 3126.0f;
    gPlayerFile.speedUnits.value = 1;
    char time[32] = {};
    char speed[32] = {};
    ASSERT_TRUE(WinnerCaptionTexts(car, time, sizeof time, speed, sizeof speed));
    EXPECT_STREQ(time, "6:39.077");
    // 15630 / 399.077 is 39.165 m/s, and times 3.6 that is 140.995 km/h.
    EXPECT_STREQ(speed, "140.995 kph"); // 15630 m in 399.077 s
    // 3725.5 s is 1 h, 2 min and 5.5 s. The hours appear once there are any, and minutes and
    // seconds are then padded to two digits.
    car.scoring.finishTime = 3725.5f;
    ASSERT_TRUE(WinnerCaptionTexts(car, time, sizeof time, speed, sizeof speed));
    EXPECT_STREQ(time, "1:02:05.500");
    // A negative finish time stands for no result, so the function reports failure and there are
    // no texts to show.
    car.scoring.finishTime = -1.0f;
    EXPECT_FALSE(WinnerCaptionTexts(car, time, sizeof time, speed, sizeof speed));
    gSessionRules.phaseStart = savedStart;
    gSessionRules.lapLimit = savedLimit;
    gAIDatabase.lapLength = savedLength;
    gPlayerFile.speedUnits.value = savedUnits;
}

TEST_F(BroadcastShowTest, TheClassificationEndHandsThePlayersCarToTheAIAndShowsTheWinner) {
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Race);
    gSession.sessionType = kSessionRace;
    gBroadcastDisplays.Init();
    VehicleSlot& winner = gDynMan.slots[1];
    VehicleSlot& player = gDynMan.slots[0];
    gDynMan.player = &player;
    player.vehicle.control = kControlLocal;
    // The running order holds slot indices by place, so slot 1 leads and slot 0, the player's car,
    // is second. The places set below must agree with it.
    gSteward.runningOrder[0] = 1;
    gSteward.runningOrder[1] = 0;
    winner.scoring.place = 1;
    player.scoring.place = 2;
    for (VehicleSlot* car : {&winner, &player}) {
        car->scoring.AllocLaps();
        car->scoring.laps = 5;
        car->scoring.status = VehicleScoring::kStatusFinished;
    }
    gDynMan.vehicleCount = 2;
    gPlayerFile.noAIControl.value = 0;
    ASSERT_EQ(gBroadcastDisplays.Show(19, true), 0);
    int frames = 0;
    // The limit of 400 frames, 20 s at this step, keeps a caption that never ends from hanging the
    // test.
    for (; frames < 400 && gBroadcastDisplays.current == 19; ++frames) {
        gClock.scaledFrameTime = 0.05;
        gBroadcastDisplays.Frame();
        if (frames == 0) {
            EXPECT_EQ(player.vehicle.control, kControlLocal)
                << "the last page stands for its page time first";
        }
    }
    // 2 s at 0.05 s is 40 frames, and one more is needed to see that the time is used up. The
    // tolerance of 1 allows for rounding in the sum.
    EXPECT_NEAR(frames, 41, 1) << "2 s of page time at 0.05 s a frame";
    EXPECT_EQ(player.vehicle.control, kControlAI);
    // The test never asks for this caption. The display puts it up itself when the classification
    // ends, with the usual gap before it.
    EXPECT_EQ(gBroadcastDisplays.current, 17) << "the winner's caption follows";
    EXPECT_EQ(gBroadcastDisplays.gapTimer, BroadcastDisplays::kGap);
}

// A lapped car with the leader close behind it gets the blue flag from its own rule checks: the status glyph
// "A" shows on screen and the cockpit's blue light is on; once the leader is by, both go out.
TEST_F(BroadcastShowTest, ALappedCarWithTheLeaderCloseBehindShowsTheBlueFlagUntilItIsBy) {
    const int32_t savedIcons = gPlayerFile.displayIcons.value;
    gPlayerFile.displayIcons.value = 1;
    gBroadcastDisplays.hud = -1;
    gSession.sessionType = kSessionRace;
    gSession.racePhase = kPhaseRacing;
    VehicleSlot& lapped = gDynMan.slots[0];
    VehicleSlot& leader = gDynMan.slots[1];
    lapped.vehicle.control = kControlLocal;
    gDynMan.player = gDynMan.viewed = &lapped;
    for (int k = 0; k < 3; ++k) {
        leader.vehicle.position[k] = lapped.vehicle.position[k];
    }
    // Slowed by the lapped car: 15 m behind it and closing at 45 against 40 m/s.
    leader.vehicle.position[2] += 15.0f;
    lapped.vehicle.velocity[2] = -40.0f;
    leader.vehicle.velocity[2] = -45.0f;
    lapped.scoring.place = 2;
    lapped.scoring.laps = 3;
    // The lap distances must tell the same story as the positions: 800 - 785 is the same 15 m.
    lapped.scoring.lapDistance = 800.0f;
    leader.scoring.place = 1;
    leader.scoring.laps = 4;
    leader.scoring.lapDistance = 785.0f;
    // Both helpers read the state afresh at each call, so the same pair of checks can be repeated
    // after each change to the cars.
    const auto shown = [] {
        char glyphs[32];
        gBroadcastDisplays.StatusGlyphs(glyphs, sizeof glyphs);
        return std::strchr(glyphs, 'A') != nullptr;
    };
    const auto blueLight = [&] {
        bool on[CockpitDisplay::kLedCount];
        CockpitDisplay::LedStates(lapped, 10.2, on);
        return on[CockpitDisplay::kFlagBlue];
    };
    // The cars are already in place, yet nothing shows: the flag is worked out in CheckRules, and
    // the displays just read its result.
    EXPECT_FALSE(shown());
    EXPECT_FALSE(blueLight());
    lapped.scoring.CheckRules(0.025f);
    EXPECT_EQ(lapped.scoring.blueFlag, 1);
    EXPECT_TRUE(shown()) << "the blue-flag glyph";
    EXPECT_TRUE(blueLight());
    // A car on the same lap close behind raises nothing.
    leader.scoring.laps = 3;
    lapped.scoring.CheckRules(0.025f);
    EXPECT_FALSE(shown());
    // The leader is by: 10 m ahead of the lapped car.
    leader.scoring.laps = 4;
    lapped.scoring.CheckRules(0.025f);
    EXPECT_TRUE(shown());
    // A smaller z is further ahead. The lap distance moves with it, to 810 against the lapped
    // car's 800.
    leader.vehicle.position[2] = lapped.vehicle.position[2] - 10.0f;
    leader.scoring.lapDistance = 810.0f;
    lapped.scoring.CheckRules(0.025f);
    EXPECT_EQ(lapped.scoring.blueFlag, 0);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(blueLight());
    for (VehicleSlot* car : {&lapped, &leader}) {
        for (float& v : car->vehicle.velocity) {
            v = 0.0f;
        }
    }
    gPlayerFile.displayIcons.value = savedIcons;
}

} // namespace

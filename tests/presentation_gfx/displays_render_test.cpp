#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/engine_math.h"
#include "engine/font.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/screen_panel.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "engine_support/surface_pixels.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "lib/display_content.h"
#include "lib/images.h"
#include "lib/screen_content.h"
#include "needle_reading.h"
#include "physics/car/vehicle_setup.h"
#include "physics/tire/tire_manager.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_image.h"
#include "presentation/broadcast_displays.h"
#include "presentation/cockpit_display.h"
#include "presentation/letterbox.h"
#include "presentation/needle_gauge.h"
#include "presentation/onscreen.h"
#include "presentation/timing_board.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "temp_dir.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"
#include "vehicle/hd_car.h"
#include "vehicle/vehicle_geometry.h"

namespace displays_render_test {

namespace {

namespace gfx = platform::gfx;

using Picture = std::vector<uint32_t>;

// The back buffer as 0xRRGGBB words, rows top-down.
Picture ReadBackBuffer() {
    return ReadBackBufferPixels();
}

bool IsYellow(uint32_t p) {
    return ((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) > 160 && (p & 0xFF) < 80;
}
bool IsWhite(uint32_t p) {
    return ((p >> 16) & 0xFF) > 160 && ((p >> 8) & 0xFF) > 160 && (p & 0xFF) > 160;
}

// A pixel as the captions colour it: 1 white text, 2 yellow text, 0 anything else (background, band).
int ColourClass(uint32_t p) {
    return IsWhite(p) ? 1 : (IsYellow(p) ? 2 : 0);
}

struct Box {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

// The pixels of the box that pass the test, as a mask, and how many did.
std::pair<std::vector<bool>, int> Mask(const Picture& p, int32_t width, const Box& box,
                                       bool (*test)(uint32_t)) {
    std::vector<bool> mask;
    int count = 0;
    for (int32_t y = box.y; y < box.y + box.h; ++y) {
        for (int32_t x = box.x; x < box.x + box.w; ++x) {
            const bool hit =
                test(p[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]);
            mask.push_back(hit);
            count += hit ? 1 : 0;
        }
    }
    return {mask, count};
}

// Every pixel of the box by its colour class: text of another colour drawn over the expected text shows.
std::vector<int> Classes(const Picture& p, int32_t width, const Box& box) {
    std::vector<int> classes;
    for (int32_t y = box.y; y < box.y + box.h; ++y) {
        for (int32_t x = box.x; x < box.x + box.w; ++x) {
            classes.push_back(
                ColourClass(p[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]));
        }
    }
    return classes;
}

// The displays drawn for real at a window size: the engine with a device on SDL's offscreen driver, the
// demo content's fonts, icons and cockpit archive made by the tools into a scratch folder that is the
// options, season and vehicles folder, and a few cars standing in slots 0...
class DisplaysRenderTest : public testing::TestWithParam<std::pair<int32_t, int32_t>> {
protected:
    void SetUp() override {
        width_ = GetParam().first;
        height_ = GetParam().second;
        savedScreen_[0] = gGfxDevice.screenWidth;
        savedScreen_[1] = gGfxDevice.screenHeight;
        savedFormat_ = gGfxDevice.screenFormatCode;
        for (int i = 0; i < kConfigFolderCount; ++i) {
            savedFolders_.emplace_back(gConfig.Folder(static_cast<ConfigFolder>(i)));
        }
        savedProfile_ = {gPlayerFile.settingsType.value,     gPlayerFile.hud.value,
                         gPlayerFile.broadcastOverlay.value, gPlayerFile.displayIcons.value,
                         gPlayerFile.timesComparison.value,  gPlayerFile.speedUnits.value};
        ASSERT_EQ(EngineHandle::Create(gVidMan.engine, 0, 0, 0, 0), kEngineOk);
        Engine& engine = *gVidMan.engine.engine;
        ASSERT_GE(engine.GetCount(), 1) << gEngineError.text;
        ASSERT_EQ(gGfxDevice.CreateDevice(engine.GetAdapter(0), nullptr, width_, height_, 8,
                                          GfxDevice::kDeviceWindowed, 0),
                  kEngineOk)
            << gEngineError.text;
        gGfxDevice.screenWidth = width_;
        gGfxDevice.screenHeight = height_;
        gGfxDevice.screenFormatCode = 8;
        ASSERT_TRUE(tools::WriteFileBytes(dir_.File("FONT.MAS"), tools::BuildFontArchive()));
        ASSERT_TRUE(tools::WriteFileBytes(dir_.File("ingame.mas"), tools::BuildInGameArchive()));
        ASSERT_TRUE(tools::WriteFileBytes(dir_.File("CMAPS.MAS"), tools::BuildCockpitArchive()));
        const std::string folder = dir_.Path() + "/";
        gConfig.SetFolder(ConfigFolder::Options, folder.c_str());
        gConfig.SetFolder(ConfigFolder::SeasonData, folder.c_str());
        gConfig.SetFolder(ConfigFolder::Vehicles, "");

        gSession = GameSession();
        gClock = GameClock();
        // A frame drawn by an earlier test leaves the message centre lowered under the HUD's band, and the
        // name tags stack below it.
        savedMessagesTop_ = gMessageCenter.Top();
        gMessageCenter.SetTop(0.0f);
        gDynMan.ResetAllSlots();
        gSteward.Restart();
        gSessionRules.lapLimit = 5;
        gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::Race);
        gPlayerFile.hud.value = 1;
        gPlayerFile.broadcastOverlay.value = 1;
        gPlayerFile.displayIcons.value = 1;
        gPlayerFile.timesComparison.value = 0;
        gPlayerFile.speedUnits.value = 1;
        for (int i = 0; i < kCars; ++i) {
            VehicleSlot& car = gDynMan.slots[i];
            car.vehicle.control = kControlAI;
            car.carNumber = i + 1;
            car.scoring.place = i + 1;
            car.scoring.gridPosition = i + 1;
            car.scoring.AllocLaps();
            car.flags |= VehicleSlot::kFlagInWorld;
            std::snprintf(car.driverName, sizeof car.driverName, "Driver %c", 'a' + i);
            std::snprintf(car.teamName, sizeof car.teamName, "Team %c", 'a' + i);
        }
        gDynMan.vehicleCount = gDynMan.BuildVehicleList();
        gDynMan.player = gDynMan.viewed = &gDynMan.slots[0];
        gOnScreen.Init();
        gOnScreen.Restart();
    }

    void TearDown() override {
        gOnScreen.Post();
        OnScreen::links = OnScreenLinks();
        gCockpitDisplay.Free();
        gDynMan.ResetAllSlots();
        for (VehicleSlot& slot : gDynMan.slots) {
            slot.scoring.Reset();
            slot.vehicle.pit.Reset();
            slot.flags = VehicleSlot::kFlagsCleared;
        }
        gDynMan.BuildVehicleList();
        gDynMan.vehicleCount = 0;
        gDynMan.player = gDynMan.viewed = nullptr;
        gSteward.Restart();
        gSessionRules = SessionRules();
        gSession = GameSession();
        gClock = GameClock();
        gMessageCenter.Clear();
        gMessageCenter.SetTop(savedMessagesTop_);
        if (gVidMan.engine.engine != nullptr) {
            while (gGfxDevice.fontList != nullptr) {
                gVidMan.engine.engine->FreeFont(gGfxDevice.fontList);
            }
            gVidMan.engine.engine->CloseDevice();
            EngineHandle::Destroy(gVidMan.engine);
        }
        for (int i = 0; i < kConfigFolderCount; ++i) {
            gConfig.SetFolder(static_cast<ConfigFolder>(i), savedFolders_[static_cast<size_t>(i)].c_str());
        }
        gPlayerFile.settingsType.value = savedProfile_[0];
        gPlayerFile.hud.value = static_cast<uint8_t>(savedProfile_[1]);
        gPlayerFile.broadcastOverlay.value = savedProfile_[2];
        gPlayerFile.displayIcons.value = savedProfile_[3];
        gPlayerFile.timesComparison.value = savedProfile_[4];
        gPlayerFile.speedUnits.value = static_cast<uint8_t>(savedProfile_[5]);
        gGfxDevice.screenWidth = savedScreen_[0];
        gGfxDevice.screenHeight = savedScreen_[1];
        gGfxDevice.screenFormatCode = savedFormat_;
    }

    void Clear(uint32_t colour = 0) {
        ASSERT_EQ(gGfxDevice.device->Clear(0, nullptr, gfx::kClearTarget, colour, 1.0f, 0), gfx::kOk);
    }

    // The box a text takes drawn with the font at the scales, its anchor point at (x, y): alignment 0 from
    // x, 1 ending at x, 2 centred on x.
    static Box TextBox(const char* font, const char* text, int32_t x, int32_t y, float sx, float sy,
                       int32_t alignment) {
        int32_t w = 0;
        int32_t h = 0;
        MeasureFontText(font, text, sx, sy, &w, &h);
        const int32_t left = alignment == 1 ? x - w : (alignment == 2 ? x - w / 2 : x);
        return Box{left, y, w, h};
    }

    // The text drawn alone on a cleared screen, read back: what the displays should have drawn there.
    Picture Reference(const std::vector<std::pair<Box, std::pair<const char*, const char*>>>& texts,
                      uint32_t colour, float sx, float sy) {
        Clear();
        for (const auto& [box, fontAndText] : texts) {
            DrawFontText(fontAndText.first, fontAndText.second, box.x, box.y, colour, 0, sx, sy, nullptr);
        }
        return ReadBackBuffer();
    }

    static constexpr int kCars = 5;
    int32_t width_ = 0;
    int32_t height_ = 0;
    TempDir dir_;
    int32_t savedScreen_[2] = {};
    uint32_t savedFormat_ = 0;
    float savedMessagesTop_ = 0.0f;
    std::vector<std::string> savedFolders_;
    std::vector<int32_t> savedProfile_;
};

TEST_P(DisplaysRenderTest, TheHudShowsTheTimingLineAfterALapScaledToTheWindow) {
    VehicleSlot& car = gDynMan.slots[0];
    gSession.sessionType = kSessionPractice1;
    car.scoring.laps = 1;
    car.scoring.lineTimes[0] = 83.456f;
    car.scoring.lapStart = 100.0f;
    car.scoring.timingState = VehicleScoring::kTimingLap;
    gClock.sessionTime = 104.0;
    gBroadcastDisplays.SetHud(true);
    ASSERT_EQ(gBroadcastDisplays.hud, 0);
    Clear();
    gBroadcastDisplays.Frame();
    const Picture drawn = ReadBackBuffer();

    const float xs = static_cast<float>(width_) / 1280.0f;
    const float ys = static_cast<float>(height_) / 1024.0f;
    const auto x = static_cast<int32_t>(245.0f * xs);
    const auto y = static_cast<int32_t>(10.0f * ys);
    const Box value = TextBox("FTIM24HUD", " 01:23.456", x, y, xs, ys, 0);
    const Box label = TextBox("FTIM24WH", "CURRENT:", x, y, xs, ys, 1);
    ASSERT_GT(value.w, 0);
    ASSERT_LE(value.x + value.w, width_);
    // The last lap's time in yellow right of the line's x, its label in white ending there.
    const Picture valueAlone = Reference({{value, {"FTIM24HUD", " 01:23.456"}}}, 0xFFFFFF00, xs, ys);
    const auto [valueMask, valueCount] = Mask(drawn, width_, value, IsYellow);
    EXPECT_GT(valueCount, 20);
    EXPECT_EQ(valueMask, Mask(valueAlone, width_, value, IsYellow).first);
    const Picture labelAlone = Reference({{label, {"FTIM24WH", "CURRENT:"}}}, 0xFFFFFFFF, xs, ys);
    const auto [labelMask, labelCount] = Mask(drawn, width_, label, IsWhite);
    EXPECT_GT(labelCount, 20);
    EXPECT_EQ(labelMask, Mask(labelAlone, width_, label, IsWhite).first);
    // Nothing of the HUD below its band.
    const Box below{0, static_cast<int32_t>(170.0f * ys), width_,
                    height_ - static_cast<int32_t>(170.0f * ys)};
    EXPECT_EQ(Mask(drawn, width_, below, IsWhite).second + Mask(drawn, width_, below, IsYellow).second, 0);
}

// In a race the lines name the cars ahead and behind: a name too long for its line is drawn narrower rather
// than run over the position left of it; a short one is drawn whole.
TEST_P(DisplaysRenderTest, AHudLinesLongDriverNameEndsShortOfThePosition) {
    VehicleSlot& me = gDynMan.slots[1];
    VehicleSlot& ahead = gDynMan.slots[0];
    gDynMan.viewed = &me;
    gSession.sessionType = kSessionRace;
    me.scoring.carAhead = 0;
    me.scoring.carBehind = 2;
    std::snprintf(ahead.driverName, sizeof ahead.driverName, "%s", "Maximiliano Ravensworth-Okonye");
    gBroadcastDisplays.SetHud(true);
    ASSERT_EQ(gBroadcastDisplays.hud, 0);
    Clear();
    gBroadcastDisplays.Frame();
    const Picture drawn = ReadBackBuffer();

    const float xs = static_cast<float>(width_) / 1280.0f;
    const float ys = static_cast<float>(height_) / 1024.0f;
    const auto line = [&](float y) {
        return Box{0, static_cast<int32_t>(y * ys), static_cast<int32_t>(325.0f * xs),
                   static_cast<int32_t>(30.0f * ys)};
    };
    const auto left = [&](float y) {
        return Box{0, static_cast<int32_t>(y * ys), static_cast<int32_t>(90.0f * xs),
                   static_cast<int32_t>(30.0f * ys)};
    };
    EXPECT_GT(Mask(drawn, width_, line(50.0f), IsWhite).second, 100) << "the car ahead's line";
    EXPECT_EQ(Mask(drawn, width_, left(50.0f), IsWhite).second, 0) << "the long name reached the position";
    // The short name behind is drawn whole, as a reference drawing of it shows.
    const Box label = TextBox("FTIM24WH", "Driver c:", static_cast<int32_t>(310.0f * xs),
                              static_cast<int32_t>(90.0f * ys), xs, ys, 1);
    const Picture labelAlone = Reference({{label, {"FTIM24WH", "Driver c:"}}}, 0xFFFFFFFF, xs, ys);
    EXPECT_EQ(Mask(drawn, width_, label, IsWhite).first, Mask(labelAlone, width_, label, IsWhite).first);
}

// The HUD's race lines at every window size the game offers, 4:3, 5:4 and wide.
class HudRaceLinesRenderTest : public DisplaysRenderTest {
protected:
    // Where the left half's race lines' labels end and their values start, and the room either side.
    static constexpr float kLineX = 310.0f;
    static constexpr float kLabelRoom = kLineX - 100.0f;
    static constexpr float kValueRoom = 640.0f - 163.0f - 16.0f - kLineX;

    float Xs() const { return static_cast<float>(width_) / 1280.0f; }
    float Ys() const { return static_cast<float>(height_) / 1024.0f; }

    // The horizontal scale the text is drawn at to fit the room (layout units): the window's, or narrower.
    float FittedScale(const char* font, const char* text, float room) const {
        int32_t w = 0;
        int32_t h = 0;
        MeasureFontText(font, text, Xs(), Ys(), &w, &h);
        return w > 0 ? Xs() * std::min(1.0f, room * Xs() / static_cast<float>(w)) : 0.0f;
    }

    // The text at (kLineX, y), ending there (labels) or starting there (values), fitted to the room, matches
    // pixel for pixel its drawing alone.
    void ExpectLineText(const Picture& drawn, const char* font, const char* text, float y, int32_t alignment,
                        float room) {
        SCOPED_TRACE(text);
        const float sx = FittedScale(font, text, room);
        ASSERT_GT(sx, 0.0f);
        const Box box = TextBox(font, text, static_cast<int32_t>(kLineX * Xs()),
                                static_cast<int32_t>(y * Ys()), sx, Ys(), alignment);
        EXPECT_LE(box.w, static_cast<int32_t>(room * Xs()) + 1);
        const Picture alone = Reference({{box, {font, text}}}, 0xFFFFFFFF, sx, Ys());
        const auto [mask, count] = Mask(drawn, width_, box, IsWhite);
        EXPECT_GT(count, 20);
        EXPECT_EQ(mask, Mask(alone, width_, box, IsWhite).first);
    }

    // The columns of the left half with white in the rows of the line at y.
    std::vector<bool> InkColumns(const Picture& drawn, float y) const {
        const auto top = static_cast<int32_t>(y * Ys());
        const auto rows = static_cast<int32_t>(30.0f * Ys());
        std::vector<bool> ink(static_cast<size_t>(width_ / 2), false);
        for (int32_t x = 0; x < width_ / 2; ++x) {
            for (int32_t row = top; row < top + rows; ++row) {
                if (IsWhite(drawn[static_cast<size_t>(row) * static_cast<size_t>(width_) +
                                  static_cast<size_t>(x)])) {
                    ink[static_cast<size_t>(x)] = true;
                }
            }
        }
        return ink;
    }
};

// In a race the lines name the car ahead (in capitals) and the car behind (as the name is written) whole, a
// name too long for the room left of the line drawn narrower; the lap time right of "CURRENT:" ends clearly
// short of the shift lights beside the gear. Each text is read back against itself drawn alone, fitted to
// its room.
TEST_P(HudRaceLinesRenderTest, TheHudsRaceLinesShowWholeNamesAndKeepTheLapTimeOffTheShiftLights) {
    VehicleSlot& me = gDynMan.slots[1];
    gDynMan.viewed = &me;
    gSession.sessionType = kSessionRace;
    me.scoring.carAhead = 0;
    me.scoring.carBehind = 2;
    me.scoring.laps = 1;
    me.scoring.lineTimes[0] = 83.456f;
    me.scoring.lapStart = 100.0f;
    gClock.sessionTime = 104.0;
    std::snprintf(gDynMan.slots[0].driverName, sizeof gDynMan.slots[0].driverName, "%s", "Emil Ravensworth");
    std::snprintf(gDynMan.slots[2].driverName, sizeof gDynMan.slots[2].driverName, "%s", "Matteo Aalberg");
    gBroadcastDisplays.SetHud(true);
    ASSERT_EQ(gBroadcastDisplays.hud, 0);
    Clear();
    gBroadcastDisplays.Frame();
    const Picture drawn = ReadBackBuffer();

    ExpectLineText(drawn, "FTIM24WH", "EMIL RAVENSWORTH:", 50.0f, 1, kLabelRoom);
    ExpectLineText(drawn, "FTIM24WH", "Matteo Aalberg:", 90.0f, 1, kLabelRoom);
    ExpectLineText(drawn, "FTIM24HUD", " 01:23.456", 10.0f, 0, kValueRoom);
    EXPECT_EQ(FittedScale("FTIM24HUD", " 01:23.456", kValueRoom), Xs()) << "the lap time is drawn narrower";
    // Nothing white where the leftmost shift light stands, nor in the clear space of ten layout units left
    // of it.
    const Box light = TextBox("FTINGAME01", "E", static_cast<int32_t>(477.0f * Xs()),
                              static_cast<int32_t>(10.0f * Ys()), Xs(), Ys(), 0);
    ASSERT_GT(light.w, 0);
    const auto clear = static_cast<int32_t>(10.0f * Xs());
    const Box lightAndClearance{light.x - clear, light.y, light.w + clear, light.h};
    EXPECT_EQ(Mask(drawn, width_, lightAndClearance, IsWhite).second, 0);
    const std::vector<bool> ink = InkColumns(drawn, 10.0f);
    const auto last = std::find(ink.rbegin(), ink.rend(), true);
    ASSERT_NE(last, ink.rend());
    EXPECT_LT(std::distance(last, ink.rend()) - 1, light.x - clear) << "the lap time's last column";
}

// In a race the lines of the cars ahead and behind read "NAME: -00:00.758": the gap stands at least a
// blank's width right of the name's colon. The demo field's longest driver name, drawn narrower to fit, ends
// at the colon like a short one, and the gap drawn after it is whole.
TEST_P(HudRaceLinesRenderTest, TheGapStandsABlankRightOfTheNamesColon) {
    VehicleSlot& ahead = gDynMan.slots[0];
    VehicleSlot& me = gDynMan.slots[1];
    VehicleSlot& behind = gDynMan.slots[2];
    gDynMan.viewed = &me;
    gSession.sessionType = kSessionRace;
    gClock.sessionTime = 130.0;
    me.scoring.carAhead = 0;
    me.scoring.carBehind = 2;
    // All on their second lap, past the finish line at these times, in this order on the lap.
    const float crossings[3] = {100.0f, 100.758f, 101.5f};
    for (int i = 0; i < 3; ++i) {
        VehicleScoring& s = gDynMan.slots[i].scoring;
        s.laps = 1;
        s.currentSector = 0;
        s.lapStart = crossings[i];
        s.lapDistance = 500.0f - 100.0f * static_cast<float>(i);
    }
    struct Names {
        const char* ahead;
        const char* behind;
        const char* aheadLabel;
        const char* behindLabel;
    };
    for (const Names& names :
         {Names{"Mira Kallistrat", "Chiara Vostrikova", "MIRA KALLISTRAT:", "Chiara Vostrikova:"},
          Names{"Chiara Vostrikova", "Bo Li", "CHIARA VOSTRIKOVA:", "Bo Li:"}}) {
        std::snprintf(ahead.driverName, sizeof ahead.driverName, "%s", names.ahead);
        std::snprintf(behind.driverName, sizeof behind.driverName, "%s", names.behind);
        gBroadcastDisplays.SetHud(true);
        ASSERT_EQ(gBroadcastDisplays.hud, 0);
        Clear();
        gBroadcastDisplays.Frame();
        const Picture drawn = ReadBackBuffer();

        struct Line {
            float y;
            const char* label;
            const char* gap;
        };
        for (const Line& line :
             {Line{50.0f, names.aheadLabel, " -00:00.758"}, Line{90.0f, names.behindLabel, " +00:00.742"}}) {
            SCOPED_TRACE(line.label);
            ExpectLineText(drawn, "FTIM24WH", line.label, line.y, 1, kLabelRoom);
            ExpectLineText(drawn, "FTIM24HUD", line.gap, line.y, 0, kValueRoom);
            // The empty columns between the colon's last and the sign's first: a blank at the gap's scale.
            int32_t blank = 0;
            int32_t h = 0;
            MeasureFontText("FTIM24HUD", " ", FittedScale("FTIM24HUD", line.gap, kValueRoom), Ys(), &blank,
                            &h);
            ASSERT_GT(blank, 0);
            const std::vector<bool> ink = InkColumns(drawn, line.y);
            const auto x = static_cast<size_t>(kLineX * Xs());
            const auto colon = std::find(std::make_reverse_iterator(ink.begin() + static_cast<ptrdiff_t>(x)),
                                         ink.rend(), true);
            const auto sign = std::find(ink.begin() + static_cast<ptrdiff_t>(x), ink.end(), true);
            ASSERT_NE(colon, ink.rend());
            ASSERT_NE(sign, ink.end());
            const auto colonColumn = std::distance(colon, ink.rend()) - 1;
            const auto signColumn = std::distance(ink.begin(), sign);
            EXPECT_GE(signColumn - colonColumn - 1, blank)
                << "colon at " << colonColumn << ", sign at " << signColumn;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, HudRaceLinesRenderTest,
                         testing::Values(std::make_pair(640, 480), std::make_pair(800, 600),
                                         std::make_pair(1024, 768), std::make_pair(1280, 1024),
                                         std::make_pair(1440, 900), std::make_pair(1680, 1050),
                                         std::make_pair(1920, 1200)));

// The message centre's lines while the HUD shows, as the game posts them (the pause's notice, the wrong way's
// warning): the box leaves the HUD's gear and speed as the HUD alone draws them, and lies on the screen with
// its line drawn whole.
TEST_P(DisplaysRenderTest, TheMessageCentresLinesLeaveTheHudsGearAndSpeedUncovered) {
    const int32_t savedDetail = gPlayerFile.messageCenterDetail.value;
    gPlayerFile.messageCenterDetail.value = 3;
    gSession.sessionType = kSessionRace;
    gDynMan.slots[0].vehicle.gear = -1;
    gBroadcastDisplays.SetHud(true);
    ASSERT_EQ(gBroadcastDisplays.hud, 0);
    const float xs = static_cast<float>(width_) / 1280.0f;
    const float ys = static_cast<float>(height_) / 1024.0f;
    char gear[16];
    CockpitDisplay::GearText(gDynMan.slots[0], gear, 10);
    const Box gearBox = TextBox("FTFU30WH", gear, static_cast<int32_t>(640.0f * xs),
                                static_cast<int32_t>(20.0f * ys), 1.25f * xs, 1.5f * ys, 2);
    const Box speedBox = TextBox("FTIM24HUD", "0", static_cast<int32_t>(640.0f * xs),
                                 static_cast<int32_t>(68.0f * ys), xs, ys, 2);
    Clear();
    gOnScreen.Frame();
    const Picture hudAlone = ReadBackBuffer();
    const auto [gearAlone, gearCount] = Mask(hudAlone, width_, gearBox, IsYellow);
    ASSERT_GT(gearCount, 10) << "the gear drawn by the HUD";
    const auto speedAlone = Mask(hudAlone, width_, speedBox, IsYellow);
    ASSERT_GT(speedAlone.second, 5) << "the speed drawn by the HUD";

    for (const char* line : {"PAUSED", "Wrong Way"}) {
        SCOPED_TRACE(line);
        gMessageCenter.Clear();
        ASSERT_TRUE(gMessageCenter.Post(line, 3, MessageCenter::kLevelColour));
        // The box eases to its size over a few frames.
        for (int frame = 0; frame < 30; ++frame) {
            Clear();
            gOnScreen.Frame();
        }
        const Picture drawn = ReadBackBuffer();
        EXPECT_EQ(Mask(drawn, width_, gearBox, IsYellow).first, gearAlone) << "the gear is covered";
        EXPECT_EQ(Mask(drawn, width_, speedBox, IsYellow).first, speedAlone.first) << "the speed is covered";

        const ScreenPanel& panel = gMessageCenter.Panel();
        const Box box{static_cast<int32_t>(panel.X()), static_cast<int32_t>(panel.Y()), panel.Width(),
                      panel.Height()};
        ASSERT_GT(box.w, 0);
        ASSERT_GT(box.h, 0);
        EXPECT_TRUE(box.x >= 0 && box.y >= 0 && box.x + box.w <= width_ && box.y + box.h <= height_)
            << box.x << "," << box.y << " " << box.w << "x" << box.h;
        // The line as the box places it (centred in the box of one line), drawn alone: all of it within
        // the box, and drawn so in the picture.
        int32_t w = 0;
        int32_t h = 0;
        MeasureFontText(MessageCenter::kFont, line, panel.TextScaleX(), panel.TextScaleY(), &w, &h);
        const Box text{box.x + box.w / 2 - w / 2, box.y + box.h / 2 - h / 2, w, h};
        const Picture alone = Reference({{text, {MessageCenter::kFont, line}}}, 0xFFFFFFFF,
                                        panel.TextScaleX(), panel.TextScaleY());
        const Box screen{0, 0, width_, height_};
        const int whole = Mask(alone, width_, screen, IsWhite).second;
        ASSERT_GT(whole, 20);
        EXPECT_EQ(Mask(alone, width_, box, IsWhite).second, whole) << "the line reaches out of its box";
        EXPECT_EQ(Mask(drawn, width_, box, IsWhite).first, Mask(alone, width_, box, IsWhite).first);
    }
    gPlayerFile.messageCenterDetail.value = savedDetail;
}

TEST_P(DisplaysRenderTest, TheClassificationCaptionListsTheTopOfTheRunningOrder) {
    gSession.sessionType = kSessionRace;
    const int order[kCars] = {2, 0, 4, 1, 3};
    for (int n = 0; n < kCars; ++n) {
        VehicleSlot& car = gDynMan.slots[order[n]];
        gSteward.runningOrder[n] = static_cast<uint8_t>(order[n]);
        car.scoring.place = n + 1;
        car.scoring.laps = 5;
        car.scoring.status = VehicleScoring::kStatusFinished;
        car.scoring.lapEndTimes[4] = 500.0f + 2.5f * static_cast<float>(n);
    }
    ASSERT_EQ(gBroadcastDisplays.Show(BroadcastDisplays::kClassification, true), 0);
    gClock.scaledFrameTime = 0.02;
    Clear();
    gBroadcastDisplays.Frame();
    const Picture drawn = ReadBackBuffer();
    ASSERT_EQ(gBroadcastDisplays.current, BroadcastDisplays::kClassification);

    const float xs = static_cast<float>(width_) / 1280.0f;
    const float ys = static_cast<float>(height_) / 1024.0f;
    // The first three of the running order in the left column, the next two in the right.
    const char* names[kCars] = {"DRIVER C", "DRIVER A", "DRIVER E", "DRIVER B", "DRIVER D"};
    for (int n = 0; n < kCars; ++n) {
        const float column = n < 3 ? 90.0f : 680.0f;
        const Box box =
            TextBox("FTFU30WH", names[n], static_cast<int32_t>(column * xs),
                    static_cast<int32_t>((818.0f + 40.0f * static_cast<float>(n % 3)) * ys), xs, ys, 0);
        const Picture alone = Reference({{box, {"FTFU30WH", names[n]}}}, 0xFFFFFFFF, xs, ys);
        EXPECT_GT(Mask(drawn, width_, box, IsWhite).second, 10) << names[n];
        // Each pixel as drawn, not only the white ones: nothing else is drawn over the name.
        EXPECT_EQ(Classes(drawn, width_, box), Classes(alone, width_, box)) << names[n];
    }
    // The leader's lap count and the second car's time behind, ending at the column's right edge.
    for (const auto& [text, row] : {std::pair<const char*, int>{"5 LAPS", 0}, {"2.500", 1}}) {
        const Box box =
            TextBox("FTFU30WH", text, static_cast<int32_t>(590.0f * xs),
                    static_cast<int32_t>((818.0f + 40.0f * static_cast<float>(row)) * ys), xs, ys, 1);
        const Picture alone = Reference({{box, {"FTFU30WH", text}}}, 0xFFFFFF00, xs, ys);
        EXPECT_GT(Mask(drawn, width_, box, IsYellow).second, 10) << text;
        EXPECT_EQ(Classes(drawn, width_, box), Classes(alone, width_, box)) << text;
    }
}

// Each banner writes its text in white over the letterbox's top bar, read back pixel by pixel against the
// text drawn alone: the instant replay's title, the attract mode's "DEMO MODE" (in odd seconds, nothing in
// even ones) and the pit stop's running time of the viewed car standing in its box.
TEST_P(DisplaysRenderTest, TheBannersWriteTheirTextOverTheLetterbox) {
    const Letterbox savedLetterbox = gLetterbox;
    const BroadcastLinks savedLinks = BroadcastDisplays::links;
    // The pit stop's time counted from the car's request message, without a replay's position bar.
    BroadcastDisplays::links = BroadcastLinks();
    gLetterbox.fraction = 1.0f;
    VehicleSlot& viewed = gDynMan.slots[0];
    viewed.vehicle.pit.requestMessageTime = 100.0f;
    const struct {
        int32_t banner;
        double time;
        int32_t request;
        const char* text; // nullptr: nothing drawn
    } cases[] = {
        {BroadcastDisplays::kBannerInstantReplay, 50.0, 0, "INSTANT REPLAY"},
        {BroadcastDisplays::kBannerDemoMode, 51.5, 0, "DEMO MODE"},
        {BroadcastDisplays::kBannerDemoMode, 52.5, 0, nullptr},
        {BroadcastDisplays::kBannerPitStop, 112.34, VehiclePitState::kRequestInBox, "12.3"},
    };
    const float xs = static_cast<float>(width_) / 1280.0f;
    const float ys = static_cast<float>(height_) / 1024.0f;
    const auto x = static_cast<int32_t>(100.0f * xs);
    const auto y = static_cast<int32_t>((gLetterbox.BarFraction() * 1024.0f - 50.0f) * ys);
    // Wide enough for the longest text.
    const Box area = TextBox("FTFU30WH", "INSTANT REPLAY", x, y, xs, ys, 0);
    ASSERT_GT(area.w, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(even second)");
        gClock.sessionTime = c.time;
        gClock.scaledFrameTime = 0.02;
        viewed.vehicle.pit.requestState = c.request;
        gBroadcastDisplays.SetPersistent(c.banner);
        ASSERT_EQ(gBroadcastDisplays.persistent, c.banner);
        Clear();
        gBroadcastDisplays.Frame();
        const Picture drawn = ReadBackBuffer();
        EXPECT_EQ(gBroadcastDisplays.persistent, c.banner) << "the banner stays while the letterbox is shown";
        if (c.text == nullptr) {
            EXPECT_EQ(Mask(drawn, width_, area, IsWhite).second, 0);
            continue;
        }
        const Box box = TextBox("FTFU30WH", c.text, x, y, xs, ys, 0);
        const Picture alone = Reference({{box, {"FTFU30WH", c.text}}}, 0xFFFFFFFF, xs, ys);
        EXPECT_GT(Mask(drawn, width_, box, IsWhite).second, 10);
        EXPECT_EQ(Classes(drawn, width_, area), Classes(alone, width_, area));
    }
    // Once the letterbox is gone the banner ends.
    gLetterbox.fraction = 0.0f;
    gBroadcastDisplays.Frame();
    EXPECT_EQ(gBroadcastDisplays.persistent, -1);
    viewed.vehicle.pit.requestState = 0;
    gLetterbox = savedLetterbox;
    BroadcastDisplays::links = savedLinks;
}

// With the HUD up, the attract mode's "DEMO MODE" stands clear of its timing lines (the car ahead's line runs
// through the top bar where the caption would be): the HUD's band reads back as the HUD drawn alone, and the
// caption is drawn whole in the bottom bar.
TEST_P(DisplaysRenderTest, TheDemoCaptionStandsClearOfTheHud) {
    const Letterbox savedLetterbox = gLetterbox;
    const BroadcastLinks savedLinks = BroadcastDisplays::links;
    BroadcastDisplays::links = BroadcastLinks();
    gLetterbox.fraction = 1.0f;
    gSession.sessionType = kSessionRace;
    gClock.sessionTime = 51.5;
    gClock.scaledFrameTime = 0.02;
    gBroadcastDisplays.SetHud(true);
    ASSERT_EQ(gBroadcastDisplays.hud, 0);
    gBroadcastDisplays.SetPersistent(-1);
    Clear();
    gBroadcastDisplays.Frame();
    const Picture hudAlone = ReadBackBuffer();
    gBroadcastDisplays.SetPersistent(BroadcastDisplays::kBannerDemoMode);
    ASSERT_EQ(gBroadcastDisplays.persistent, BroadcastDisplays::kBannerDemoMode);
    Clear();
    gBroadcastDisplays.Frame();
    const Picture drawn = ReadBackBuffer();

    const float ys = static_cast<float>(height_) / 1024.0f;
    const float bar = gLetterbox.BarFraction() * 1024.0f;
    // The HUD's lines reach below the top bar.
    ASSERT_GT(gBroadcastDisplays.HudBottom(), 0.0f);
    const Box hudBand{0, 0, width_,
                      static_cast<int32_t>(gBroadcastDisplays.HudBottom() * static_cast<float>(height_))};
    ASSERT_GT(Mask(hudAlone, width_, hudBand, IsWhite).second, 10) << "the HUD's lines drawn";
    EXPECT_EQ(Classes(drawn, width_, hudBand), Classes(hudAlone, width_, hudBand));
    const Box bottomBar{0, static_cast<int32_t>((1024.0f - bar) * ys), width_,
                        static_cast<int32_t>(bar * ys)};
    const float xs = static_cast<float>(width_) / 1280.0f;
    const Box box = TextBox("FTFU30WH", "DEMO MODE", static_cast<int32_t>(100.0f * xs),
                            static_cast<int32_t>(500.0f * ys), xs, ys, 0);
    const Picture alone = Reference({{box, {"FTFU30WH", "DEMO MODE"}}}, 0xFFFFFFFF, xs, ys);
    const Box screen{0, 0, width_, height_};
    // Everything the caption adds lies in the bottom bar, and it is about the size of the text drawn alone
    // (scaled to a small window, the text's pixels fall a little differently at another height).
    const int caption =
        Mask(drawn, width_, screen, IsWhite).second - Mask(hudAlone, width_, screen, IsWhite).second;
    EXPECT_EQ(Mask(drawn, width_, bottomBar, IsWhite).second, caption)
        << "the caption drawn in the bottom bar";
    EXPECT_GT(caption, Mask(alone, width_, screen, IsWhite).second * 3 / 4) << "the caption drawn whole";
    gBroadcastDisplays.SetPersistent(-1);
    gBroadcastDisplays.SetHud(false);
    gLetterbox = savedLetterbox;
    BroadcastDisplays::links = savedLinks;
}

TEST_P(DisplaysRenderTest, NameTagsShowOverTheThreeNearestCars) {
    View view;
    ASSERT_EQ(view.Init("TAGS"), kEngineOk);
    view.SetViewport(0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_), 1);
    view.SetClipPlanes(1.0f, 1000.0f);
    view.SetFieldOfView(1.5708f, 1.5708f, 1);
    // The eye at (0, 0, -10) looking along +z; views keep the negated position.
    view.SetPositionAndOrientation(0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 0.0f);
    view.UpdateWorldPlanes();
    // Cars 1..4 ahead at 20, 30, 40 and 60 m, left and right of the middle; car 0 is the viewed one.
    const float along[kCars] = {-20.0f, 30.0f, 10.0f, 50.0f, 20.0f};
    const float across[kCars] = {0.0f, -3.0f, 3.0f, 2.0f, -2.0f};
    for (int i = 0; i < kCars; ++i) {
        VehicleSlot& car = gDynMan.slots[i];
        car.vehicle.position[0] = across[i];
        car.vehicle.position[2] = along[i];
    }
    gDynMan.slots[0].vehicle.control = kControlLocal;
    gOnScreen.labels = 1;
    Clear();
    gOnScreen.DrawNameTags(&view);
    ASSERT_EQ(gOnScreen.TagCount(), 3);
    EXPECT_EQ(gOnScreen.TagSlot(0), 2);
    EXPECT_EQ(gOnScreen.TagSlot(1), 4);
    EXPECT_EQ(gOnScreen.TagSlot(2), 1);
    const Picture drawn = ReadBackBuffer();
    // The nearest car's tag: its name in white centred over the car, at the top margin below the message
    // centre's room.
    int32_t carX = 0;
    int32_t carY = 0;
    float distance = 0.0f;
    ASSERT_TRUE(ProjectToScreen(&view, Vector3{3.0f, 1.25f, 10.0f}, &carX, &carY, &distance, 175.0f));
    const auto top =
        static_cast<int32_t>((gMessageCenter.BoxHeight(4) + 0.01f) * static_cast<float>(height_));
    const float s = 0.55f - (distance / 175.0f) * 0.334f;
    const float sx = s * static_cast<float>(width_) / 800.0f;
    const float sy = s * static_cast<float>(height_) / 600.0f;
    const Box box = TextBox("FTFU30WH", "Driver c", carX, top, sx, sy, 2);
    const auto [mask, count] = Mask(drawn, width_, box, IsWhite);
    EXPECT_GT(count, 10);
    // Without the labels flag and outside multiplayer no tag is drawn.
    gOnScreen.labels = 0;
    gOnScreen.DrawNameTags(&view);
    EXPECT_EQ(gOnScreen.TagCount(), 0);
}

// Two cars close together in line ahead: the nearer car's tag stacks above the farther one's with the
// picture showing between the two boxes, and the nearer car's pointer line runs over the farther tag's
// letters rather than under them.
TEST_P(DisplaysRenderTest, NameTagsOfCarsCloseTogetherStandApartTheNearerOnTop) {
    View view;
    ASSERT_EQ(view.Init("TAGS"), kEngineOk);
    view.SetViewport(0.0f, 0.0f, static_cast<float>(width_), static_cast<float>(height_), 1);
    view.SetClipPlanes(1.0f, 1000.0f);
    view.SetFieldOfView(1.5708f, 1.5708f, 1);
    view.SetPositionAndOrientation(0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 0.0f);
    view.UpdateWorldPlanes();
    gDynMan.slots[0].vehicle.control = kControlLocal;
    for (int i = 3; i < kCars; ++i) {
        gDynMan.slots[i].vehicle.position[2] = -40.0f; // behind the eye
    }
    VehicleSlot& nearer = gDynMan.slots[1];
    VehicleSlot& farther = gDynMan.slots[2];
    farther.vehicle.position[0] = 0.0f;
    farther.vehicle.position[2] = 20.0f;
    gOnScreen.labels = 1;
    // The tags drawn with the nearer car well to the left of the farther one (its line clear of the farther
    // tag), then just in front of it, 20 m from the eye both times so that its tag is the same.
    const auto draw = [&](float nearerAcross) {
        nearer.vehicle.position[0] = nearerAcross;
        nearer.vehicle.position[2] = std::sqrt(400.09f - nearerAcross * nearerAcross) - 10.0f;
        Clear();
        gOnScreen.DrawNameTags(&view);
        EXPECT_EQ(gOnScreen.TagCount(), 2);
        EXPECT_EQ(gOnScreen.TagSlot(0), 1);
        return ReadBackBuffer();
    };
    const Picture apart = draw(-8.0f);
    const Picture inLine = draw(0.3f);

    int32_t nearX = 0;
    int32_t farX = 0;
    int32_t carY = 0;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    ASSERT_TRUE(ProjectToScreen(&view, Vector3{0.3f, 1.25f, 10.0f}, &nearX, &carY, &nearDistance, 175.0f));
    ASSERT_TRUE(ProjectToScreen(&view, Vector3{0.0f, 1.25f, 20.0f}, &farX, &carY, &farDistance, 175.0f));
    const auto scale = [&](float distance, int32_t size, float base) {
        return (0.55f - (distance / 175.0f) * 0.334f) * static_cast<float>(size) / base;
    };
    const auto at = [&](const Picture& p, int32_t x, int32_t y) {
        return p[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
    };
    // Down a column through both boxes, left of both cars' lines: the cleared ground, the nearer box, the
    // ground again, then the farther box.
    const int32_t column = std::min(nearX, farX) - 12;
    int32_t nearTop = -1;
    int32_t nearBottom = -1;
    int32_t farTop = -1;
    for (int32_t y = 0; y < height_ / 2 && farTop < 0; ++y) {
        const bool ground = at(inLine, column, y) == 0u;
        if (nearTop < 0) {
            nearTop = ground ? -1 : y;
        } else if (nearBottom < 0) {
            nearBottom = ground ? y : -1;
        } else if (!ground) {
            farTop = y;
        }
    }
    ASSERT_GE(nearTop, 0) << "no tag in the column";
    ASSERT_GT(farTop, nearBottom) << "the nearer box runs on into the farther one";
    EXPECT_GE(farTop - nearBottom, 2) << "the two boxes almost meet";

    // The farther tag's letters where the nearer car's line crosses them: the line lies over each of them.
    const Box farText = TextBox("FTFU30WH", "Driver c", farX, farTop + 4, scale(farDistance, width_, 800.0f),
                                scale(farDistance, height_, 600.0f), 2);
    int letters = 0;
    int covered = 0;
    for (int32_t y = farText.y; y < farText.y + farText.h; ++y) {
        for (int32_t x = nearX - 5; x <= nearX; ++x) {
            if (IsWhite(at(apart, x, y))) {
                ++letters;
                covered += at(inLine, x, y) != at(apart, x, y) ? 1 : 0;
            }
        }
    }
    ASSERT_GT(letters, 3) << "the line does not cross the farther tag's letters";
    EXPECT_EQ(covered, letters) << "letters of the farther tag drawn over the nearer car's line";
}

TEST_P(DisplaysRenderTest, ThePitMenuFramesTheItemUnderTheCursor) {
    VehicleSlot& car = gDynMan.slots[0];
    car.vehicle.pit.SetDamageRepair(true);
    gOnScreen.SetPage(OnScreen::kPagePitMenu);
    Clear();
    // The cursor starts on FUEL, which offers nothing without the pit menu's values: it moves up to the
    // first item that does, DAMAGE.
    gOnScreen.DrawPitMenu(40, 60, 0xFFFFFF00, "FTFU30WH", nullptr);
    EXPECT_EQ(gOnScreen.pitCursor, 4);
    const Picture drawn = ReadBackBuffer();
    int32_t w = 0;
    int32_t h = 0;
    MeasureFontText("FTFU30WH", "WIJS", 1.0f, 1.0f, &w, &h);
    const int32_t labelEnd = 40 + 11 * (w / 4) - w / 8;
    const int32_t valueStart = 40 + 11 * (w / 4) + w / 8;
    const int32_t top = 60 + 4 * (h + 1);
    // The frame's top and bottom lines in the menu's colour, across the screen or the menu's 1000 pixels.
    const int32_t frameLength = std::min(width_ - 1, 40 + 1000) - 40;
    int frameTop = 0;
    int frameBottom = 0;
    for (int32_t x = 40; x < width_; ++x) {
        frameTop +=
            IsYellow(
                drawn[static_cast<size_t>(top - 1) * static_cast<size_t>(width_) + static_cast<size_t>(x)])
                ? 1
                : 0;
        frameBottom += IsYellow(drawn[static_cast<size_t>(top + h + 1) * static_cast<size_t>(width_) +
                                      static_cast<size_t>(x)])
                           ? 1
                           : 0;
    }
    EXPECT_GT(frameTop, frameLength * 9 / 10);
    EXPECT_GT(frameBottom, frameLength * 9 / 10);
    EXPECT_LE(frameTop, frameLength + 1);
    // "DAMAGE:" right-aligned at the labels' end and "Repair" from the values' start.
    const Box name = TextBox("FTFU30WH", "DAMAGE:", labelEnd, top, 1.0f, 1.0f, 1);
    const Box value = TextBox("FTFU30WH", "Repair", valueStart, top, 1.0f, 1.0f, 0);
    const Picture alone =
        Reference({{name, {"FTFU30WH", "DAMAGE:"}}, {value, {"FTFU30WH", "Repair"}}}, 0xFFFFFF00, 1.0f, 1.0f);
    for (const Box& box : {name, value}) {
        const Box inner{box.x, box.y + 1, box.w, box.h - 2};
        const auto [mask, count] = Mask(drawn, width_, inner, IsYellow);
        EXPECT_GT(count, 10);
        EXPECT_EQ(mask, Mask(alone, width_, inner, IsYellow).first);
    }
}

TEST_P(DisplaysRenderTest, TheCockpitReadoutShowsTheCarsGearAndSpeed) {
    Engine& engine = *gVidMan.engine.engine;
    MasArchive* archive = nullptr;
    ASSERT_EQ(Engine::OpenMasFile(&archive, dir_.File("CMAPS.MAS").c_str()), kEngineOk);
    Font* font = nullptr;
    ASSERT_EQ(engine.LoadFont(&font, "FONTREAD.BMP", CockpitDisplay::kFontFlags), kEngineOk)
        << gEngineError.text;
    Engine::CloseMasFile(archive);
    const auto makeTarget = [&font] {
        auto texture = std::make_unique<Texture>();
        EXPECT_EQ(texture->Create(128, 64, font->page->format, Texture::kKindImage), kEngineOk);
        return texture;
    };
    const auto pixels = [](Texture& texture) {
        std::vector<uint32_t> out;
        auto* bits = static_cast<const uint8_t*>(texture.Lock(Texture::kFlagReadOnly, 0));
        EXPECT_NE(bits, nullptr);
        for (int32_t y = 0; bits != nullptr && y < texture.height; ++y) {
            for (int32_t x = 0; x < texture.width; ++x) {
                uint32_t value = 0;
                std::memcpy(&value, bits + static_cast<ptrdiff_t>(y) * texture.pitch + x * 4, 4);
                out.push_back(value & 0xFFFFFF);
            }
        }
        texture.Unlock(Texture::kFlagReadOnly, 0);
        return out;
    };
    std::unique_ptr<Texture> readout = makeTarget();
    gCockpitDisplay.readout = readout.get();
    VehicleSlot& car = gDynMan.slots[0];
    car.vehicle.gear = 3;
    car.vehicle.engineSpeed = 500.0f;
    car.vehicle.velocity[2] = -100.0f / 3.6f;
    car.scoring.laps = 2;
    gCockpitDisplay.Draw();

    std::unique_ptr<Texture> expected = makeTarget();
    gGfxDevice.FillTextureRect(expected.get(), 0, 0, 128, 64, 0);
    font->DrawText("3", CockpitDisplay::kGearX, CockpitDisplay::kGearY, expected.get());
    font->DrawText("100", CockpitDisplay::kSpeedX, CockpitDisplay::kSpeedY, expected.get());
    font->DrawText(" 1/5", CockpitDisplay::kSpeedX, CockpitDisplay::kPositionY, expected.get());
    font->DrawText(" 3/5", CockpitDisplay::kSpeedX, CockpitDisplay::kLapY, expected.get());
    const std::vector<uint32_t> shown = pixels(*readout);
    EXPECT_EQ(shown, pixels(*expected));

    // A car whose engine stands shows an empty readout.
    car.vehicle.engineSpeed = 0.0f;
    gCockpitDisplay.Draw();
    gGfxDevice.FillTextureRect(expected.get(), 0, 0, 128, 64, 0);
    EXPECT_EQ(pixels(*readout), pixels(*expected));
    gCockpitDisplay.readout = nullptr;
    readout->Release();
    expected->Release();
}

TEST_P(DisplaysRenderTest, TheLcdStatusPageShowsThePlayersTyres) {
    Engine& engine = *gVidMan.engine.engine;
    MasArchive* archive = nullptr;
    ASSERT_EQ(Engine::OpenMasFile(&archive, dir_.File("CMAPS.MAS").c_str()), kEngineOk);
    Font* font = nullptr;
    ASSERT_EQ(engine.LoadFont(&font, "FONTLCD.BMP", CockpitDisplay::kFontFlags), kEngineOk)
        << gEngineError.text;
    auto lcd = std::make_unique<Texture>();
    ASSERT_EQ(lcd->Create(256, 128, font->page->format, Texture::kKindImage), kEngineOk);
    Texture* background = nullptr;
    ASSERT_EQ(
        engine.LoadTexture(&background, CockpitDisplay::kStatusBackground, lcd->format, Texture::kKindSystem),
        kEngineOk)
        << gEngineError.text;
    Engine::CloseMasFile(archive);
    gCockpitDisplay.lcd = lcd.get();
    gCockpitDisplay.statusBackground = background;

    VehicleSlot& car = gDynMan.slots[0];
    car.vehicle.control = kControlLocal;
    const HDWheel savedWheels[4] = {gHDVehicle.wheels[0], gHDVehicle.wheels[1], gHDVehicle.wheels[2],
                                    gHDVehicle.wheels[3]};
    const uint8_t savedIgnition = gHDVehicle.ignition;
    gHDVehicle.ignition = 1;
    for (HDWheel& wheel : gHDVehicle.wheels) {
        wheel.detached = 0;
        wheel.tread = 1.0;
        for (double& t : wheel.treadTemperature) {
            t = 273.16 + 90.0;
        }
    }
    // The front-left tyre (wheel 0, top right on the picture) is cold inside and hot outside and worn to
    // 60 % of its life.
    gHDVehicle.wheels[0].treadTemperature[0] = 273.16 + 50.0;
    gHDVehicle.wheels[0].treadTemperature[2] = 273.16 + 130.0;
    gHDVehicle.wheels[0].tread = 0.75 + 0.6 / 4.0;
    gOnScreen.SetPage(OnScreen::kPageStatus);
    gClock.sessionTime = 12.5;
    gCockpitDisplay.Draw();

    std::vector<uint32_t> pixels(256 * 128);
    const auto read = [&pixels, &lcd] {
        auto* bits = static_cast<const uint8_t*>(lcd->Lock(Texture::kFlagReadOnly, 0));
        ASSERT_NE(bits, nullptr);
        for (int32_t y = 0; y < 128; ++y) {
            std::memcpy(&pixels[static_cast<size_t>(y) * 256], bits + static_cast<ptrdiff_t>(y) * lcd->pitch,
                        256 * 4);
        }
        lcd->Unlock(Texture::kFlagReadOnly, 0);
    };
    read();
    const auto at = [&pixels](int32_t x, int32_t y) {
        return pixels[static_cast<size_t>(y) * 256 + x] & 0xFFFFFF;
    };
    EXPECT_EQ(at(170, 18), CockpitDisplay::TyreColour(50.0) & 0xFFFFFF) << "inner third";
    EXPECT_EQ(at(170, 23), CockpitDisplay::TyreColour(90.0) & 0xFFFFFF) << "middle third";
    EXPECT_EQ(at(170, 28), CockpitDisplay::TyreColour(130.0) & 0xFFFFFF) << "outer third";
    EXPECT_EQ(at(50, 18), CockpitDisplay::TyreColour(90.0) & 0xFFFFFF) << "wheel 2, top left";
    // The condition bar: 15 of 25 pixels yellow, the rest black; a new tyre's bar is green throughout.
    EXPECT_EQ(at(164, 6), 0xFFFF00u);
    EXPECT_EQ(at(178, 6), 0xFFFF00u);
    EXPECT_EQ(at(180, 6), 0u);
    EXPECT_EQ(at(72, 6), 0x00FF00u);
    // Between the tyres the status background shows.
    EXPECT_EQ(at(120, 60), 0x6E7E60u);
    // A car without wings shows both red; the marker between the front tyres is green.
    EXPECT_EQ(at(200, 40), 0xFF0000u) << "no front wing";
    EXPECT_EQ(at(48, 50), 0xFF0000u) << "no rear wing";
    EXPECT_EQ(at(80, 51), 0x00FF00u) << "the marker";
    // The front wing on the car is green; the rear one lost blinks red, in even seconds only; after a blow
    // the marker is yellow for one frame.
    Instance frontWing;
    Instance rearWing;
    VehiclePart* parts = car.vehicle.geometry.parts;
    parts[VehicleGeometry::kFrontWing].instance = &frontWing;
    parts[VehicleGeometry::kFrontWing].attached = 1;
    parts[VehicleGeometry::kRearWing].instance = &rearWing;
    parts[VehicleGeometry::kRearWing].attached = 0;
    car.vehicle.impactFlash = 1;
    gCockpitDisplay.Draw();
    read();
    EXPECT_EQ(at(200, 40), 0x00FF00u) << "the front wing on";
    EXPECT_EQ(at(48, 50), 0xFF0000u) << "the rear wing lost, an even second";
    EXPECT_EQ(at(80, 51), 0xFFFF00u) << "the frame after the blow";
    EXPECT_EQ(car.vehicle.impactFlash, 0);
    gClock.sessionTime = 13.5;
    gCockpitDisplay.Draw();
    read();
    EXPECT_EQ(at(48, 50), 0x6E7E60u) << "an odd second: the background";
    EXPECT_EQ(at(80, 51), 0x00FF00u) << "one frame only";
    for (const int part : {VehicleGeometry::kFrontWing, VehicleGeometry::kRearWing}) {
        parts[part].instance = nullptr;
        parts[part].attached = 0;
    }

    gCockpitDisplay.lcd = nullptr;
    gCockpitDisplay.statusBackground = nullptr;
    engine.DestroyTexture(background);
    lcd->Release();
    for (int i = 0; i < 4; ++i) {
        gHDVehicle.wheels[i] = savedWheels[i];
    }
    gHDVehicle.ignition = savedIgnition;
}

// In a race the cockpit LCD's timing page names the cars ahead (in capitals) and behind (as the name is
// written) left of its lines. Read back from the LCD, each name is whole: a name too long for the room left
// of the line is drawn narrower, its columns a selection, in order, of the name drawn whole that keeps its
// first and last letters' columns; a short name is drawn as it is, ending at the line's labels' end.
TEST_P(DisplaysRenderTest, TheLcdsRaceLinesShowWholeNamesNarrowerWhenLong) {
    Engine& engine = *gVidMan.engine.engine;
    MasArchive* archive = nullptr;
    ASSERT_EQ(Engine::OpenMasFile(&archive, dir_.File("CMAPS.MAS").c_str()), kEngineOk);
    Font* font = nullptr;
    ASSERT_EQ(engine.LoadFont(&font, "FONTLCD.BMP", CockpitDisplay::kFontFlags), kEngineOk)
        << gEngineError.text;
    Engine::CloseMasFile(archive);
    // Pictures cleared to black: the LCD's background, the LCD and the names drawn whole.
    const auto makeTarget = [&font](int32_t width) {
        auto texture = std::make_unique<Texture>();
        EXPECT_EQ(texture->Create(width, 128, font->page->format, Texture::kKindImage), kEngineOk);
        gGfxDevice.FillTextureRect(texture.get(), 0, 0, width, 128, 0);
        return texture;
    };
    // The pixels of a text's rows from y, column by column.
    using Columns = std::vector<std::vector<uint32_t>>;
    const int32_t rows = font->cellHeight - 2;
    const auto columns = [rows](Texture& texture, int32_t y, int32_t from, int32_t to) {
        Columns out;
        auto* bits = static_cast<const uint8_t*>(texture.Lock(Texture::kFlagReadOnly, 0));
        EXPECT_NE(bits, nullptr);
        const auto bytes = static_cast<int32_t>(Texture::BitsOfFormat(texture.format) / 8);
        for (int32_t x = from; bits != nullptr && x < to; ++x) {
            std::vector<uint32_t> column;
            for (int32_t r = 0; r < rows; ++r) {
                uint32_t value = 0;
                std::memcpy(&value, bits + static_cast<ptrdiff_t>(y + r) * texture.pitch + x * bytes,
                            static_cast<size_t>(bytes));
                column.push_back(value);
            }
            out.push_back(column);
        }
        texture.Unlock(Texture::kFlagReadOnly, 0);
        return out;
    };
    // The first and last columns with ink.
    const std::vector<uint32_t> blank(static_cast<size_t>(rows), 0u);
    const auto inkEnds = [&blank](const Columns& cs) {
        std::pair<size_t, size_t> ends{cs.size(), 0};
        for (size_t i = 0; i < cs.size(); ++i) {
            if (cs[i] != blank) {
                ends.first = std::min(ends.first, i);
                ends.second = i;
            }
        }
        return ends;
    };
    std::unique_ptr<Texture> lcd = makeTarget(256);
    std::unique_ptr<Texture> background = makeTarget(256);
    gCockpitDisplay.lcd = lcd.get();
    gCockpitDisplay.lcdBackground = background.get();
    VehicleSlot& me = gDynMan.slots[1];
    me.vehicle.control = kControlLocal;
    gDynMan.viewed = gDynMan.player = &me;
    const uint8_t savedIgnition = gHDVehicle.ignition;
    gHDVehicle.ignition = 1;
    gSession.sessionType = kSessionRace;
    gOnScreen.SetPage(OnScreen::kPageTiming);
    me.scoring.carAhead = 0;
    me.scoring.carBehind = 2;
    struct Names {
        const char* ahead;
        const char* behind;
    };
    for (const Names& names : {Names{"Jonas Pellerin", "Jonas Pellerin"}, Names{"Ann Ek", "Bo Li"},
                               Names{"Jean-Baptiste Vanderhaegen", "Maximiliano Oberhollenzer"}}) {
        std::snprintf(gDynMan.slots[0].driverName, sizeof gDynMan.slots[0].driverName, "%s", names.ahead);
        std::snprintf(gDynMan.slots[2].driverName, sizeof gDynMan.slots[2].driverName, "%s", names.behind);
        gCockpitDisplay.Draw();
        for (const int32_t line : {TimingBoard::kCarAhead, TimingBoard::kCarBehind}) {
            char label[64];
            ASSERT_TRUE(TimingBoard::Label(line, label, sizeof label));
            SCOPED_TRACE(label);
            const int32_t n = line == TimingBoard::kCarAhead ? 1 : 2;
            const int32_t y = TimingBoard::kFirstLineY + n * TimingBoard::kLineStep;
            int32_t w = 0;
            int32_t h = 0;
            MeasureFontText(CockpitDisplay::kLcdFont, label, 1.0f, 1.0f, &w, &h);
            std::unique_ptr<Texture> wide = makeTarget(w + font->cellWidth);
            font->DrawText(label, 0, y, wide.get());
            const Columns whole = columns(*wide, y, 0, w + font->cellWidth);
            wide->Release();
            const auto [wholeFirst, wholeLast] = inkEnds(whole);
            ASSERT_LT(wholeFirst, wholeLast);
            if (w <= TimingBoard::kLabelX) {
                const Columns at = columns(*lcd, y, TimingBoard::kLabelX - w, TimingBoard::kLabelX);
                for (size_t i = wholeFirst; i <= wholeLast && i < at.size(); ++i) {
                    EXPECT_EQ(at[i], whole[i]) << "column " << i;
                }
                continue;
            }
            const Columns drawn = columns(*lcd, y, 0, TimingBoard::kLabelX);
            size_t j = 0;
            for (size_t i = 0; i < drawn.size(); ++i) {
                while (j < whole.size() && whole[j] != drawn[i]) {
                    ++j;
                }
                ASSERT_LT(j, whole.size()) << "column " << i << " is not the whole name's, in order";
                ++j;
            }
            const auto [first, last] = inkEnds(drawn);
            ASSERT_LT(first, last);
            EXPECT_EQ(drawn[first], whole[wholeFirst]) << "the first letter";
            EXPECT_EQ(drawn[last], whole[wholeLast]) << "the colon";
        }
    }
    gCockpitDisplay.lcd = nullptr;
    gCockpitDisplay.lcdBackground = nullptr;
    lcd->Release();
    background->Release();
    gHDVehicle.ignition = savedIgnition;
}

// The rev counter drawn by the cockpit display into its dial (a render target, as the cockpit model's dial
// surfaces are), its pictures from the season folder's instruments archive: read back, the needle points
// where the car's revs put it on the scale, at two engine speeds, and the dial under the old needle is
// whole again after it moved.
TEST_P(DisplaysRenderTest, TheRevCounterNeedlePointsAtTheCarsEngineSpeed) {
    constexpr int32_t kSize = 128;
    auto dial = std::make_unique<Texture>();
    ASSERT_EQ(dial->Create(kSize, kSize, 8, Texture::kKindDevice | Texture::kFlagRenderTarget), kEngineOk)
        << gEngineError.text;
    MasArchive* archive = nullptr;
    ASSERT_EQ(Engine::OpenMasFile(&archive, dir_.File("ingame.mas").c_str()), kEngineOk);
    NeedleGauge& gauge = gCockpitDisplay.gauges[0];
    const int loaded = gauge.Load(CockpitDisplay::kGaugeDials[0], CockpitDisplay::kNeedlePicture, kSize,
                                  kSize, CockpitDisplay::kNeedleScale[0], CockpitDisplay::kGaugeStartAngle[0],
                                  CockpitDisplay::kGaugeEndAngle[0]);
    Engine::CloseMasFile(archive);
    ASSERT_EQ(loaded, 0) << gEngineError.text;
    gCockpitDisplay.dials[0] = dial.get();
    VehicleSlot& car = gDynMan.slots[0];
    const auto pointsAt = [&](double rpm) {
        car.vehicle.engineSpeed = static_cast<float>(rpm / 9.549296585513721);
        gCockpitDisplay.Draw();
        return needle_reading::ReadTarget(*dial);
    };
    struct Reading {
        double rpm;
        double degrees;
    };
    const Reading low{2000.0, 302.0 - 0.2 * 217.0};
    const Reading high{7500.0, 302.0 - 0.75 * 217.0};
    const Picture atLow = pointsAt(low.rpm);
    const Picture atHigh = pointsAt(high.rpm);
    for (const auto& [reading, picture] : {std::make_pair(low, &atLow), std::make_pair(high, &atHigh)}) {
        const auto [degrees, count] = needle_reading::NeedleDirection(*picture, kSize);
        EXPECT_GT(count, 20) << reading.rpm << " rpm: the needle is drawn";
        EXPECT_NEAR(degrees, reading.degrees, 3.0) << reading.rpm << " rpm";
    }
    // Along the low reading's direction, 0.4 of the dial out, the high reading's picture shows the dial
    // again, not the needle.
    const double a = low.degrees * 3.14159265358979323846 / 180.0;
    const auto x = static_cast<int32_t>(kSize * 0.5 + 0.4 * kSize * std::cos(a));
    const auto y = static_cast<int32_t>(kSize * 0.5 - 0.4 * kSize * std::sin(a));
    const auto needleNear = [&](const Picture& p) {
        int count = 0;
        for (int32_t dy = -2; dy <= 2; ++dy) {
            for (int32_t dx = -2; dx <= 2; ++dx) {
                count +=
                    needle_reading::IsNeedleBlue(p[static_cast<size_t>((y + dy) * kSize + x + dx)]) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(needleNear(atLow), 0);
    EXPECT_EQ(needleNear(atHigh), 0) << "the dial is drawn under the needle";
    gCockpitDisplay.dials[0] = nullptr;
    gauge.Free();
    dial->Release();
}

// The pit menu over the race picture at the usual window sizes, 4:3 and 16:9.
class PitMenuRenderTest : public DisplaysRenderTest {
protected:
    // The viewed car's menu in a race offering every item: three tyre compounds, 120 steps of fuel (the
    // first chosen), 20 of wing, a stop/go to serve and damage to repair.
    void OfferEveryItem() {
        const std::string file =
            dir_.Write("brand.tbc", "[COMPOUND]\nName=\"Soft Compound\"\nWetWeather=0\n\n"
                                    "[COMPOUND]\nName=\"Hard Compound\"\nWetWeather=0\n\n"
                                    "[COMPOUND]\nName=\"Wet Compound\"\nWetWeather=1\n");
        brand_.Load(file.c_str());
        VehicleSetup setup;
        SetupSetting& fuel = setup.General(GeneralSetting::Fuel);
        fuel.base = 1.0;
        fuel.step = 1.0;
        fuel.count = 120;
        fuel.index = 60;
        SetupSetting& wing = setup.General(GeneralSetting::RW);
        wing.base = 0.0;
        wing.step = 1.0;
        wing.count = 20;
        wing.index = 0;
        gSession.sessionType = kSessionRace;
        VehiclePitState& pit = gDynMan.slots[0].vehicle.pit;
        pit.InitFromVehicle(setup, &brand_, 0);
        pit.lapsPerLitre = 0.5f;
        pit.SetStopGoItem(true);
        pit.SetDamageRepair(true);
        pit.menu[VehiclePitState::kItemFuel].valueIndex = 0;
    }

    TireBrand brand_;
};

// Every value each item offers, stepped through as the player does (the long fuel and wing lists at both
// ends), is drawn whole on the screen: the value drawn alone at its place matches, pixel for pixel, what the
// displays drew on its item's line.
TEST_P(PitMenuRenderTest, EveryValueOfThePitMenuIsDrawnWholeOnTheScreen) {
    OfferEveryItem();
    VehiclePitState& pit = gDynMan.slots[0].vehicle.pit;
    gOnScreen.SetPage(OnScreen::kPagePitMenu);

    const char* font = BroadcastDisplays::kFontNames[0];
    // Where the displays put the menu's lines in this window.
    const PitMenuLook look = gBroadcastDisplays.PitMenuLayout();
    int32_t w = 0;
    int32_t h = 0;
    MeasureFontText(font, "WIJS", look.sx, look.sy, &w, &h);
    ASSERT_GT(h, 4);
    const int32_t top = gBroadcastDisplays.ScreenY(BroadcastDisplays::kPitMenuTop);
    // The menu stands as far left as its widest value needs; its values start half a character past 11
    // characters from its edge, the names end half a character short of them.
    const int32_t left = gOnScreen.FitPitMenu(gBroadcastDisplays.ScreenX(BroadcastDisplays::kPitMenuLeft),
                                              font, nullptr, look);
    const int32_t valueStart = left + 11 * (w / 4) + w / 8;
    std::vector<std::string> seen;
    const auto drawnWhole = [&](int32_t item) {
        Clear();
        gBroadcastDisplays.Frame();
        const Picture drawn = ReadBackBuffer();
        // The text the menu drew this frame.
        const std::string value = OnScreen::PitValueText(gDynMan.slots[0], item);
        seen.push_back(value);
        SCOPED_TRACE(value);
        const Box alone =
            TextBox(font, value.c_str(), valueStart, top + item * (h + look.lineGap), look.sx, look.sy, 0);
        ASSERT_LE(alone.x + alone.w, width_) << "runs off the screen at " << width_ << "x" << height_;
        const Box inner{valueStart, alone.y + 1, alone.w, alone.h - 2};
        const auto [mask, count] =
            Mask(Reference({{alone, {font, value.c_str()}}}, 0xFFFFFF00, look.sx, look.sy), width_, inner,
                 IsYellow);
        ASSERT_GT(count, 5);
        EXPECT_EQ(Mask(drawn, width_, inner, IsYellow).first, mask)
            << "not drawn whole at " << width_ << "x" << height_;
    };
    for (int32_t item = 0; item < OnScreen::kPitItems; ++item) {
        const int32_t count = OnScreen::PitValueCount(gDynMan.slots[0], item);
        for (int32_t n = 0; n < count; ++n) {
            if (n < 3 || n >= count - 3) {
                gOnScreen.pitCursor = item;
                drawnWhole(item);
            }
            pit.NextMenuValue(item);
        }
    }
    for (const char* expected : {"Soft Compound", "Wet Compound", "Do Not Repair", "120/60", "20 (+19)"}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), expected), seen.end()) << expected;
    }
}

// The scanlines of the box holding a pixel that passes the test (given the pixel's index in a picture of
// the width), gathered into runs of touching scanlines: each (first, last).
std::vector<std::pair<int32_t, int32_t>> InkedScanlines(int32_t width, const Box& box,
                                                        const std::function<bool(size_t)>& inked) {
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t y = box.y; y < box.y + box.h; ++y) {
        bool any = false;
        for (int32_t x = box.x; x < box.x + box.w && !any; ++x) {
            any = inked(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
        }
        if (!any) {
            continue;
        }
        if (!runs.empty() && runs.back().second == y - 1) {
            runs.back().second = y;
        } else {
            runs.emplace_back(y, y);
        }
    }
    return runs;
}

// The pit menu opened over the HUD as the player sees it driving, the cursor on a middle line and on the
// first: every pixel of the HUD's band, and everything the HUD draws, as the HUD alone draws it; the
// menu's lines apart, the frame round the cursor's line clear of the lines next to it; the text readable
// and the menu no wider than a bounded share of the window.
TEST_P(PitMenuRenderTest, ThePitMenuStandsBelowTheHudWithItsLinesApartScaledToTheWindow) {
    OfferEveryItem();
    gBroadcastDisplays.SetHud(true);
    ASSERT_EQ(gBroadcastDisplays.hud, 0);
    // A grey picture shows the menu's translucent box as well as its text.
    constexpr uint32_t kGrey = 0x606060;
    Clear(kGrey);
    gBroadcastDisplays.Frame();
    const Picture hudAlone = ReadBackBuffer();
    const int32_t hudFoot = static_cast<int32_t>(160.0f * static_cast<float>(height_) / 1024.0f);
    const Box screen{0, 0, width_, height_};

    gOnScreen.SetPage(OnScreen::kPagePitMenu);
    for (const int32_t cursor : {VehiclePitState::kItemTyres, 0, OnScreen::kPitItems - 1}) {
        SCOPED_TRACE(cursor);
        gOnScreen.pitCursor = cursor;
        Clear(kGrey);
        gBroadcastDisplays.Frame();
        const Picture drawn = ReadBackBuffer();
        ASSERT_EQ(gOnScreen.pitCursor, cursor);

        const auto hudDrew = [&](size_t i) { return hudAlone[i] != kGrey; };
        const auto menuDrew = [&](size_t i) { return drawn[i] != hudAlone[i]; };
        const auto hudOverdrawn =
            InkedScanlines(width_, screen, [&](size_t i) { return hudDrew(i) && menuDrew(i); });
        EXPECT_TRUE(hudOverdrawn.empty())
            << "the menu covers the HUD from scanline " << hudOverdrawn[0].first;
        const auto menuScanlines = InkedScanlines(width_, screen, menuDrew);
        ASSERT_FALSE(menuScanlines.empty());
        EXPECT_GE(menuScanlines.front().first, hudFoot) << "the menu reaches into the HUD's band";

        int32_t left = width_;
        for (size_t i = 0; i < drawn.size(); ++i) {
            if (menuDrew(i)) {
                left = std::min(left, static_cast<int32_t>(i % static_cast<size_t>(width_)));
            }
        }
        EXPECT_LE(static_cast<float>(width_ - left), 0.4f * static_cast<float>(width_))
            << "the menu covers from x " << left << " of " << width_;

        // The menu's yellow: its five lines, the cursor's frame joined to its own line.
        const auto lines =
            InkedScanlines(width_, screen, [&](size_t i) { return menuDrew(i) && IsYellow(drawn[i]); });
        ASSERT_EQ(lines.size(), static_cast<size_t>(OnScreen::kPitItems)) << "lines run together";
        // Its dark box holds every line, the frame of a cursor on the last one included.
        const auto boxed = InkedScanlines(
            width_, screen, [&](size_t i) { return menuDrew(i) && !IsYellow(drawn[i]) && drawn[i] < kGrey; });
        ASSERT_FALSE(boxed.empty());
        EXPECT_LT(lines.back().second, boxed.back().second) << "the last line runs out of the menu's box";
        const size_t framed = static_cast<size_t>(cursor);
        // The frame closes on the right, inside the window, and every line (the longest value, the tyre
        // compound the menu offers first, included) ends left of that side with room to spare.
        const auto yellowAt = [&](int32_t x, int32_t y) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
            return menuDrew(i) && IsYellow(drawn[i]);
        };
        const int32_t frameTop = lines[framed].first;
        const int32_t frameBottom = lines[framed].second;
        int32_t side = width_ - 1;
        while (side > 0 && !yellowAt(side, (frameTop + frameBottom) / 2)) {
            --side;
        }
        EXPECT_LT(side, width_ - 2) << "the cursor's frame stands on the window's edge";
        for (int32_t y = frameTop; y <= frameBottom; ++y) {
            ASSERT_TRUE(yellowAt(side, y)) << "the frame's right side is open at scanline " << y;
        }
        for (int32_t y = lines.front().first; y <= lines.back().second; ++y) {
            if (y == frameTop || y == frameBottom) {
                continue;
            }
            for (int32_t x = side - 1; x < width_; ++x) {
                if (x != side) {
                    ASSERT_FALSE(yellowAt(x, y)) << "a line reaches the frame's side at " << x << ", " << y;
                }
            }
        }
        int32_t textHeight = 0;
        for (size_t n = 0; n < lines.size(); ++n) {
            if (n != framed) {
                textHeight = std::max(textHeight, lines[n].second - lines[n].first + 1);
            }
        }
        EXPECT_GE(textHeight, 8) << "too small to read";
        for (size_t n = 1; n < lines.size(); ++n) {
            SCOPED_TRACE(n);
            const int32_t gap = lines[n].first - lines[n - 1].second - 1;
            EXPECT_GE(gap, 2) << "the cursor's frame touches a line";
            if (n != framed && n - 1 != framed) {
                EXPECT_GE(3 * gap, textHeight) << "lines " << textHeight << " high stand " << gap << " apart";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, PitMenuRenderTest,
                         testing::Values(std::make_pair(640, 480), std::make_pair(800, 600),
                                         std::make_pair(854, 480), std::make_pair(1024, 768),
                                         std::make_pair(1280, 720), std::make_pair(1280, 1024)));

INSTANTIATE_TEST_SUITE_P(WindowSizes, DisplaysRenderTest,
                         testing::Values(std::make_pair(640, 480), std::make_pair(800, 600),
                                         std::make_pair(1024, 768), std::make_pair(1280, 1024),
                                         std::make_pair(1920, 1200)));

} // namespace

} // namespace displays_render_test

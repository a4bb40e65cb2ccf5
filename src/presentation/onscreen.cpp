/*
 * Runs the 2D layer over the 3D picture: display pages, the pit menu, gauge readings, name tags
 * and the network icon. Init loads the font, displays and icons that the frames use, and Post
 * frees the displays and icons. Frame reads the input first, then draws layer by layer, so a page
 * change already counts in the same frame. The pit menu and the gauges work on the viewed car and
 * draw into a target texture or, when that is null, the screen.
 */
#include "presentation/onscreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/dict.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/engine_math.h"
#include "engine/font.h"
#include "engine/gfx_device.h"
#include "engine/polygon2d.h"
#include "engine/texture.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "presentation/broadcast_displays.h"
#include "presentation/camera.h"
#include "presentation/cockpit_display.h"
#include "presentation/letterbox.h"
#include "presentation/local_camera_set.h"
#include "presentation/needle_gauge.h"
#include "presentation/vidman.h"
#include "vehicle/dynman.h"
#include "vehicle/hd_car.h"

OnScreen gOnScreen;
// Hooks into the network code. Each may be null and is tested before its call; a missing one
// leaves its feature out, and a missing ready count reads as 0.
OnScreenLinks OnScreen::links;

namespace {

constexpr const char* kOnscreenFontArchive = "FONT.MAS";
constexpr const char* kMessageFontFile = "FTFU30WH.BMP";
constexpr const char* kPitItemNames[OnScreen::kPitItems] = {
    "STOP/GO:", "FUEL:", "TYRES:", "WING:", "DAMAGE:"};
constexpr int32_t kPitTextSize = 32; // 31 characters and the terminator
// Name-tag colours (0xAARRGGBB).
constexpr uint32_t kLeaderLine = 0x88AAAAAA;
constexpr uint32_t kLeaderLineLight = 0x88CCCCCC;
constexpr uint32_t kTagBox = 0x66FFFFFF;
constexpr uint32_t kTagText = 0xFFFFFFFF;
// Both ends of the pulse are white and differ in alpha alone, so a pulsing icon fades in and out
// without changing hue.
constexpr uint32_t kPulseDark = 0x00FFFFFF;
constexpr uint32_t kNetIconDark = 0x08FFFFFF;
constexpr uint32_t kPulseBright = 0xFFFFFFFF;

// The message centre's font, batched, from the options folder's font archive; nothing when it is missing
// (the centre then keeps its lines without drawing them).
void LoadMessageFont() {
    // A font that is already loaded ends the function here, so repeated Init calls do not load it
    // twice.
    Engine* engine = gVidMan.engine.engine;
    if (engine == nullptr || engine->FindFont(MessageCenter::kFont) != nullptr) {
        return;
    }
    engine->AddSearchPath(gConfig.OptionsFolder());
    MasArchive* archive = nullptr;
    if (Engine::OpenMasFile(&archive, kOnscreenFontArchive) != kEngineOk || archive == nullptr) {
        return;
    }
    Font* font = nullptr;
    engine->LoadFont(&font, kMessageFontFile, Font::kFlagBatched | Font::kLoadColorKey);
    // The archive is closed whether or not the font loaded, since LoadFont's result is not looked
    // at.
    Engine::CloseMasFile(archive);
}

// A line on the target: the screen (the device's 2D lines) or a texture's pixels.
void DrawLine(Texture* target, float x0, float y0, float x1, float y1, uint32_t colour) {
    if (target == nullptr) {
        gGfxDevice.DrawLineOnTarget(nullptr, x0, y0, x1, y1, colour);
        return;
    }
    LinePoints points;
    points.x0 = x0;
    points.y0 = y0;
    points.x1 = x1;
    points.y1 = y1;
    target->DrawLine(points, colour);
}

// A car whose tag point falls inside the usable part of the screen: its distance from the view and
// the projected pixel.
struct TagCandidate {
    VehicleSlot* car;
    float distance;
    int32_t x;
    int32_t y;
};

// A tag given its place in the stack, drawn once every tag has one.
struct PlacedTag {
    int32_t x;
    int32_t y;
    int32_t carY;
    float scaleX;
    float scaleY;
    bool lagging;
    char text[160];
};

// The box reaches this far round a tag's text; stacked boxes keep this much of the picture between them.
constexpr int32_t kTagBoxMargin = 4;
constexpr int32_t kTagGap = 4;

} // namespace

// Blends a to b and back once per unit of time along a triangle wave: a at 0, b at 0.5, a again at
// 1. Each byte, alpha included, is blended on its own. At time 3.25 the weight is 0.5, so
// 0x00FFFFFF and 0xFFFFFFFF give 0x7FFFFFFF, as 127.5 is cut to 127.
uint32_t OnScreen::PulseColour(uint32_t a, uint32_t b, double time) {
    double t = time - std::floor(time);
    double h = t < 0.5 ? 2.0 * t : 1.0 - 2.0 * (t - 0.5);
    h = std::clamp(h, 0.0, 1.0);
    uint32_t result = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
        const double ca = static_cast<double>((a >> shift) & 0xFF);
        const double cb = static_cast<double>((b >> shift) & 0xFF);
        const auto c = static_cast<uint32_t>(ca * (1.0 - h) + cb * h);
        result |= (std::min(c, 255u) << shift);
    }
    return result;
}

const char* OnScreen::PitItemName(int32_t item) {
    return item >= 0 && item < kPitItems ? kPitItemNames[item] : "ERROR";
}

// Item numbers index both the label table here and the car's menu array, so the two counts must
// stay equal.
static_assert(OnScreen::kPitItems == VehiclePitState::kItemCount, "the pit menu draws the pit state's lines");

int OnScreen::PitValueCount(VehicleSlot& car, int32_t item) {
    if (item < 0 || item >= VehiclePitState::kItemCount) {
        return 1;
    }
    // At least 1, so that count - 1 can serve as the index of the last value even for an empty
    // item.
    return std::max(1, static_cast<int>(car.vehicle.pit.menu[item].count));
}

// The car's own pit menu gives the texts (FormatMenuValues writes them); an item it has not written reads
// "N/A".
const char* OnScreen::PitValueText(VehicleSlot& car, int32_t item) {
    if (item < 0 || item >= VehiclePitState::kItemCount) {
        return "N/A";
    }
    const char* text = car.vehicle.pit.menu[item].text;
    return text[0] != '\0' ? text : "N/A";
}

int OnScreen::Enter() {
    TRACE(2, "Entered OnScreen::Enter()");
    return 0;
}

int OnScreen::Setup() {
    TRACE(2, "Entered OnScreen::Setup()");
    return 0;
}

int OnScreen::Init() {
    TRACE(2, "Entered OnScreen::Init()");
    LoadMessageFont();
    gBroadcastDisplays.Init();
    // The cockpit display is loaded only when the session has vehicles.
    if (gDynMan.vehicleCount > 0) {
        gCockpitDisplay.Load();
    }
    gMessageCenter.Init();
    LoadIcons();
    return 0;
}

void OnScreen::LoadIcons() {
    std::string archive = gConfig.SeasonDataFolder();
    archive += kIconArchive;
    for (int32_t i = 0; i < kIconCount; ++i) {
        // The 32 x 32 size is just a start: the tag and network icon code sets size, position and
        // colour before each draw.
        icons_[i].Create(0xFF000000, kIconFiles[i], 0.0f, 0.0f, 0, 32, 32, 0, archive.c_str());
    }
}

int OnScreen::Restart() {
    TRACE(2, "Entered OnScreen::Restart()");
    gMessageCenter.Clear();
    SetPage(kPageTiming);
    pitCursor = 1;
    labels = 0;
    gMessageCenter.Clear();
    gBroadcastDisplays.RestartAll();
    return 0;
}

// The order matters. Input comes first because SetPage sets the flag that the broadcast displays
// may read this frame. The letterbox steps before the name tags measure its bars. The message
// centre takes its top from the HUD after the displays have run, and the tags then read that top
// to stay below the messages.
void OnScreen::Frame() {
    HandleInput();
    gLetterbox.Step();
    if (links.checkKicked != nullptr) {
        links.checkKicked();
    }
    gBroadcastDisplays.Frame();
    gCockpitDisplay.Draw();
    if (!gReplayStatus.IsPlayingBack()) {
        // The lines come below the HUD's band: at the screen's top centre they covered its gear and speed.
        gMessageCenter.SetTop(gBroadcastDisplays.HudBottom());
        gMessageCenter.Draw();
    }
    DrawNameTags();
    DrawNetIcon();
}

int OnScreen::Post() {
    TRACE(2, "Entered OnScreen::Post()");
    // The panels go in the reverse order of their making (the device lists its polygons in that order).
    for (int32_t i = kIconCount - 1; i >= 0; --i) {
        icons_[i].Free();
    }
    gMessageCenter.FreePanel();
    gCockpitDisplay.Free();
    gBroadcastDisplays.Post();
    return 0;
}

int OnScreen::Exit() {
    TRACE(2, "Entered OnScreen::Exit()");
    return 0;
}

// Page changes go through here so that the broadcast displays' pit menu flag stays in step with
// the page; setting page directly would leave the flag stale.
void OnScreen::SetPage(int32_t newPage) {
    page = newPage;
    gBroadcastDisplays.pitMenuFlag = newPage == kPagePitMenu ? 1 : 0;
}

void OnScreen::StepPage(bool onboard) {
    // Away from the cockpit views the key just toggles: the pit menu goes to timing, and any other
    // page, an LCD page included, goes to the pit menu.
    if (!onboard) {
        SetPage(page == kPagePitMenu ? kPageTiming : kPagePitMenu);
        return;
    }
    if (page < kPagePitMenu) {
        SetPage(kPagePitMenu);
        return;
    }
    // Bit n of the player's setting enables page kPageStatus + n. The search starts after the
    // current page and skips disabled ones; with no bit set, the key alternates between timing and
    // the pit menu.
    const int32_t modes = gPlayerFile.lcdDisplayModes.value;
    for (int32_t next = page + 1; next < kPageCount; ++next) {
        if ((modes & (1 << (next - kPageStatus))) != 0) {
            SetPage(next);
            return;
        }
    }
    SetPage(kPageTiming);
}

void OnScreen::HandleInput() {
    const Control* controls = gHWInput.controls;
    if (controls[kControlDisplayMode].active != 0) {
        const LocalCameraSet* set = gCamMan.VehicleSet();
        const bool onboard = set != nullptr && gCamMan.ActiveSet() == set &&
                             (set->CurrentKind() == LocalCameraSet::kCockpit ||
                              set->CurrentKind() == LocalCameraSet::kTVCockpit);
        StepPage(onboard);
    }
    // Tested after the page step, so the pit keys already work in the frame that opens the menu
    // and stop in the frame that leaves it.
    if (page != kPagePitMenu) {
        return;
    }
    VehicleSlot* car = gDynMan.viewed;
    // One action per frame, in the order up, down, increase, decrease. The cursor moves even
    // without a viewed car, while changing a value needs one.
    if (controls[kControlPitMenuUp].active != 0) {
        MovePitCursor(true);
    } else if (controls[kControlPitMenuDown].active != 0) {
        MovePitCursor(false);
    } else if (car != nullptr) {
        if (controls[kControlPitMenuInc].active != 0) {
            car->vehicle.pit.NextMenuValue(pitCursor);
        } else if (controls[kControlPitMenuDec].active != 0) {
            car->vehicle.pit.PrevMenuValue(pitCursor);
        }
    }
}

void OnScreen::MovePitCursor(bool up) {
    VehicleSlot* car = gDynMan.viewed;
    if (car == nullptr) {
        pitCursor = up ? (pitCursor + kPitItems - 1) % kPitItems : (pitCursor + 1) % kPitItems;
        return;
    }
    // The car's menu picks the next line; its flag is true for down, hence the negation.
    pitCursor = car->vehicle.pit.NextMenuLine(pitCursor, !up);
}

void OnScreen::DrawText(const char* text, int32_t x, int32_t y, const char* font, Texture* target,
                        int32_t alignment, uint32_t colour) {
    if (text == nullptr || text[0] == '\0') {
        return;
    }
    // Anchors of the text box: 0 top-left, 1 top-right, 2 top-centre.
    const int32_t anchor = alignment == 1 ? 1 : (alignment == 2 ? 2 : 0);
    DrawFontText(font, text, x, y, colour, anchor, 1.0f, 1.0f, target);
}

// Turns a gauge kind into a reading and the ends of its scale, in the unit the dial shows. An
// unknown kind returns false and leaves the three outputs untouched.
bool OnScreen::GaugeReading(int32_t kind, const VehicleSlot& car, double* reading, double* min, double* max) {
    constexpr double kRpmPerRadianPerSecond = 9.549296585513721;
    constexpr double kPsiPerKilopascal = 0.14503774;
    // Uses the fact that -40 is the same temperature on both scales: shift by 40, scale, shift
    // back. 373.16 K gives 140 * 1.8 - 40 = 212.
    const auto fahrenheit = [](double kelvin) { return (kelvin - 273.16 + 40.0) * 1.8 - 40.0; };
    // Only the locally driven car has a model whose temperatures and pressures are worked out here.
    const bool modelled = car.vehicle.control == kControlLocal;
    double value = 0.0;
    switch (kind) {
    case 0:
        *min = 0.0;
        *max = 10000.0;
        // Engine speed is held in radians per second: 500 rad/s reads about 4775 rpm. This gauge
        // works for any car, as it needs no detailed model.
        value = car.vehicle.engineSpeed * kRpmPerRadianPerSecond;
        break;
    case 1:
    case 2:
        *min = 120.0;
        *max = 280.0;
        value =
            modelled ? fahrenheit(kind == 1 ? gHDVehicle.waterTemperature : gHDVehicle.oilTemperature) : *min;
        break;
    case 3:
        *min = -3.0;
        *max = 100.0;
        // The scale starts below zero, so a modelled car without oil pressure stands 3/103 of the
        // sweep above the bottom, while a car that is not modelled rests at the bottom itself.
        value = modelled ? gHDVehicle.oilPressure * kPsiPerKilopascal : *min;
        break;
    case 4:
        *min = 0.0;
        *max = 12.0;
        value = modelled ? gHDVehicle.GetFuelPressure() * kPsiPerKilopascal : *min;
        break;
    default:
        return false;
    }
    *reading = value;
    return true;
}

// With no viewed car or an unknown kind nothing is drawn, not even the dial. A reading outside the
// scale is held to its ends by SetValue.
void OnScreen::DrawNeedleGauge(int32_t kind, NeedleGauge& gauge, Texture* target) {
    const VehicleSlot* car = gDynMan.viewed;
    if (car == nullptr) {
        return;
    }
    double reading = 0.0;
    double min = 0.0;
    double max = 0.0;
    if (!GaugeReading(kind, *car, &reading, &min, &max)) {
        return;
    }
    gauge.SetValue(reading, min, max);
    gauge.Draw(target);
}

// The widest value text any item can show, whatever the player picks: every value of the short lists (tyre
// sets, repair, stop/go) and the ends of the long ones (fuel, wing), whose widest texts lie there. The
// menu's own choices are put back as they were.
int32_t OnScreen::WidestPitValue(VehicleSlot& car, const char* font, float sx, float sy) {
    VehiclePitState& pit = car.vehicle.pit;
    constexpr int32_t kShortList = 8;
    int32_t chosen[VehiclePitState::kItemCount];
    for (int32_t i = 0; i < VehiclePitState::kItemCount; ++i) {
        chosen[i] = pit.menu[i].valueIndex;
    }
    int32_t widest = 0;
    // Passes 0 to 7 try that index in every item at once, capped at the item's last value, and
    // pass 8 tries the last value. An item with 3 values is tried at 0, 1, 2 and then stays at 2;
    // one with 100 is tried at 0 to 7 and at 99.
    for (int32_t k = 0; k <= kShortList; ++k) {
        for (int32_t i = 0; i < VehiclePitState::kItemCount; ++i) {
            const int32_t last = PitValueCount(car, i) - 1;
            pit.menu[i].valueIndex = k == kShortList ? last : std::min(k, last);
        }
        pit.FormatMenuValues();
        for (int32_t i = 0; i < VehiclePitState::kItemCount; ++i) {
            int32_t w = 0;
            int32_t h = 0;
            MeasureFontText(font, PitValueText(car, i), sx, sy, &w, &h);
            widest = std::max(widest, w);
        }
    }
    for (int32_t i = 0; i < VehiclePitState::kItemCount; ++i) {
        pit.menu[i].valueIndex = chosen[i];
    }
    // The texts still hold those of the last pass, so they are written again for the restored
    // choices; otherwise the menu would show values the player did not pick.
    pit.FormatMenuValues();
    return widest;
}

namespace {

// The rightmost column of the frame round the cursor's line: half a character inside the target, where it
// shows as a border rather than as the target's last column.
int32_t PitFrameLimit(int32_t targetWidth, int32_t cw) {
    // A target 256 wide with characters 8 wide gives 256 - 1 - 4 = 251.
    return targetWidth - 1 - cw / 2;
}

// The frame's right side: the menu's 1000 pixels (250 on a small target), held inside the target.
int32_t PitFrameRight(int32_t x, int32_t targetWidth, int32_t cw) {
    // With x = 10 and cw = 8, a target 256 wide gives min(260, 251) = 251, and one 1024 wide gives
    // min(1010, 1019) = 1010.
    return std::min(x + (targetWidth >= 300 ? 1000 : 250), PitFrameLimit(targetWidth, cw));
}

} // namespace

int32_t OnScreen::FitPitMenu(int32_t x, const char* font, Texture* target, const PitMenuLook& look) {
    VehicleSlot* car = gDynMan.viewed;
    int32_t width = 0;
    int32_t height = 0;
    // Four sample letters stand for the font: a quarter of their width is taken as the character
    // width in this menu's layout.
    MeasureFontText(font, "WIJS", look.sx, look.sy, &width, &height);
    if (car == nullptr || !car->IsOccupied() || width <= 0) {
        return x;
    }
    // The values end half a character short of the cursor's frame, which stands half a character inside the
    // edge; the menu moves left as far as they need.
    const int32_t cw = width / 4;
    const int32_t targetWidth = target != nullptr ? target->width : gGfxDevice.screenWidth;
    // The same start column as DrawPitMenu's valueStart; the two sums must change together. With
    // width 32, x = 20 and a widest value of 140, the values end at 20 + 88 + 4 + 140 = 252. On a
    // target 256 wide they may reach 251 - 4 = 247, so the menu moves 5 left to x = 15.
    const int32_t valuesEnd = x + 11 * cw + width / 8 + WidestPitValue(*car, font, look.sx, look.sy);
    const int32_t overflow = valuesEnd - (PitFrameLimit(targetWidth, cw) - cw / 2);
    // The menu never moves right, and it stops at the left edge, so very wide values can still run
    // past the limit.
    return overflow > 0 ? std::max(0, x - overflow) : x;
}

void OnScreen::DrawPitMenu(int32_t x, int32_t y, uint32_t colour, const char* font, Texture* target,
                           const PitMenuLook& look) {
    VehicleSlot* car = gDynMan.viewed;
    if (car == nullptr || !car->IsOccupied()) {
        return;
    }
    int32_t width = 0;
    int32_t height = 0;
    MeasureFontText(font, "WIJS", look.sx, look.sy, &width, &height);
    if (width <= 0 || height <= 0) {
        return;
    }
    // The fit depends on the widest possible value and not on the one shown, so the menu does not
    // shift sideways as the player steps through values.
    x = FitPitMenu(x, font, target, look);
    const int32_t cw = width / 4;
    // Labels end half a character before column 11 and values start half a character after it,
    // which leaves a gap one character wide between them.
    const int32_t labelEnd = x + 11 * cw - width / 8;
    const int32_t valueStart = x + 11 * cw + width / 8;
    // Held to at least 1 so that neighbouring lines never touch. With text 20 high and a gap of 5,
    // lines are 25 apart and the frame stands 1 + 4 / 2 = 3 pixels outside the text.
    const int32_t lineGap = std::max(1, look.lineGap);
    const int32_t lineHeight = height + lineGap;
    // The frame's lines stand in the middle of the gaps round the cursor's line, off the lines next to it.
    const int32_t frameMargin = 1 + (lineGap - 1) / 2;
    car->vehicle.pit.FormatMenuValues();
    // A line with fewer than two values offers no choice, so the cursor is moved off it. This is a
    // single step up per draw, and NextMenuLine decides where it lands.
    if (PitValueCount(*car, pitCursor) < 2) {
        MovePitCursor(true);
    }
    const int32_t targetWidth = target != nullptr ? target->width : gGfxDevice.screenWidth;
    for (int32_t item = 0; item < kPitItems; ++item) {
        const int32_t top = y + item * lineHeight;
        char name[kPitTextSize];
        gDictionary.Translate(PitItemName(item), name, sizeof name);
        char value[kPitTextSize];
        std::snprintf(value, sizeof value, "%s", PitValueText(*car, item));
        // Labels are anchored at their top right and values at their top left, so both columns
        // line up at the gap whatever their lengths.
        if (name[0] != '\0') {
            DrawFontText(font, name, labelEnd, top, colour, 1, look.sx, look.sy, target);
        }
        if (value[0] != '\0') {
            DrawFontText(font, value, valueStart, top, colour, 0, look.sx, look.sy, target);
        }
        if (item == pitCursor) {
            const auto left = static_cast<float>(x);
            const auto right = static_cast<float>(PitFrameRight(x, targetWidth, cw));
            const auto upper = static_cast<float>(top - frameMargin);
            const auto lower = static_cast<float>(top + height + frameMargin);
            DrawLine(target, left, upper, right, upper, colour);
            DrawLine(target, right, upper, right, lower, colour);
            DrawLine(target, right, lower, left, lower, colour);
            DrawLine(target, left, lower, left, upper, colour);
        }
    }
}

void OnScreen::DrawNameTags() {
    DrawNameTags(gCamMan.ActiveView());
}

// Works in four steps: collect the cars whose tag point is on screen, sort them by distance, stack
// the tags downward from the top, then draw them in reverse. The places are settled before any
// drawing because the stack grows from the nearest car while the drawing starts with the farthest.
void OnScreen::DrawNameTags(const View* view) {
    // Reset before the early returns, so a frame without tags does not keep the count of the frame
    // before.
    tagCount_ = 0;
    if (gSession.overlayShown) {
        return;
    }
    // Read after the overlay test, so the key does nothing while the overlay is shown.
    if (gHWInput.controls[kControlDisplayVehicleLabels].active != 0) {
        labels = labels != 0 ? 0 : 1;
    }
    const bool multiplayer = gSession.IsMultiplayer();
    // In multiplayer the work goes on with labels off, because lagging cars are tagged even then.
    if ((labels == 0 && !multiplayer) || view == nullptr) {
        return;
    }
    if (FindScreenFont(kTagFont) == nullptr) {
        return;
    }
    const auto screenWidth = static_cast<float>(gGfxDevice.screenWidth);
    const auto screenHeight = static_cast<float>(gGfxDevice.screenHeight);
    // Below the room of the message centre's four lines, and below its box where the box is lowered.
    float top = std::max(gMessageCenter.BoxHeight(4), gMessageCenter.Top() + gMessageCenter.BoxHeight(0)) *
                screenHeight;
    if (gLetterbox.fraction > 0.0f) {
        top = std::max(top, gLetterbox.BarFraction() * screenHeight);
    }
    top += 0.01f * screenHeight;
    // The lower limit mirrors the upper one: on a screen 600 high, a top of 60 gives a bottom of
    // 540.
    const float bottom = screenHeight - top;
    const float side = 0.05f * screenHeight;
    const int mode = gCamMan.GetMode();
    const float range = (mode == CamMan::kModeTV || mode == 6) ? kTagRangeTV : kTagRange;

    // One place per vehicle slot; vehicleCount must not exceed kSlotCount, as the loop does not
    // check it.
    TagCandidate candidates[VehicleSlot::kSlotCount];
    int32_t count = 0;
    for (int32_t i = 0; i < gDynMan.vehicleCount; ++i) {
        VehicleSlot* car = gDynMan.slotList[i];
        const int32_t control = car->vehicle.control;
        // AI and remote cars in the world get tags; the locally driven car does not.
        if ((control != kControlAI && control != kControlRemote) ||
            (car->flags & VehicleSlot::kFlagInWorld) == 0) {
            continue;
        }
        const float* p = car->vehicle.position;
        int32_t x = 0;
        int32_t y = 0;
        float distance = 0.0f;
        // The point projected lies kTagHeight above the car's position. A car for which the
        // projection fails is left out.
        if (!ProjectToScreen(view, Vector3{p[0], p[1] + kTagHeight, p[2]}, &x, &y, &distance, range)) {
            continue;
        }
        const auto fx = static_cast<float>(x);
        const auto fy = static_cast<float>(y);
        if (fx <= side || fx >= screenWidth - side || fy <= top || fy >= bottom ||
            distance <= kTagMinDistance) {
            continue;
        }
        candidates[count++] = TagCandidate{car, distance, x, y};
    }
    // The sort is stable, so cars at equal distance keep their slot order and their tags do not
    // swap places.
    std::stable_sort(candidates, candidates + count,
                     [](const TagCandidate& a, const TagCandidate& b) { return a.distance < b.distance; });

    Font* font = FindScreenFont(kTagFont);
    // The font's own scales are kept here and put back after the last tag, so that tag drawing
    // leaves them as it found them.
    const float savedX = font->xScale;
    const float savedY = font->yScale;
    auto runningY = static_cast<int32_t>(top);
    const bool lapsShown =
        gSession.sessionType == kSessionRace && gPlayerFile.fidelityUnilateralNeutralizer.value != 0;
    // The nearest car's tag is placed at the top and each farther one below it, apart by a gap.
    PlacedTag placed[kMaxTags];
    for (int32_t i = 0; i < count && tagCount_ < kMaxTags; ++i) {
        // Stops a new tag from starting below this share of the screen height; the last one
        // accepted may still reach past it.
        if (static_cast<float>(runningY) > kTagStackLimit * screenHeight) {
            break;
        }
        const TagCandidate& c = candidates[i];
        const bool lagging = multiplayer && links.latencyExceeds != nullptr && links.latencyExceeds(*c.car);
        // With labels off, a car that is not lagging is skipped before it takes a place, so the
        // stack has no holes.
        if (labels == 0 && !lagging) {
            continue;
        }
        // Text shrinks with distance, from 0.55 close by to 0.55 - kTagStackLimit at full range.
        // The constant also limits the stack's height above, so changing it affects both.
        const float s = 0.55f - (c.distance / range) * kTagStackLimit;
        PlacedTag& tag = placed[tagCount_];
        tag.x = c.x;
        tag.y = runningY;
        tag.carY = c.y;
        // The scale refers to an 800 x 600 screen: at 1600 x 1200 a value of 0.5 becomes 1.0 on
        // both axes.
        tag.scaleX = s * screenWidth / 800.0f;
        tag.scaleY = s * screenHeight / 600.0f;
        tag.lagging = lagging;
        char* text = tag.text;
        // From the first completed lap of a race the tag shows car number, driver name and, in
        // brackets, place; before that, the name alone.
        if (lapsShown && c.car->scoring.laps >= 1) {
            std::snprintf(text, sizeof tag.text, "%d %s (%d)", c.car->carNumber, c.car->driverName,
                          c.car->scoring.place);
        } else {
            std::snprintf(text, sizeof tag.text, "%s", c.car->driverName);
        }
        if (multiplayer && c.car->vehicle.control == kControlRemote && links.latencyMs != nullptr) {
            // The latency is appended in the room that remains, so a long name cuts it short
            // instead of overrunning the buffer.
            const size_t used = std::strlen(text);
            std::snprintf(text + used, sizeof tag.text - used, " [%d ms]", links.latencyMs(*c.car));
        }
        int32_t w = 0;
        int32_t h = 0;
        MeasureFontText(kTagFont, text, tag.scaleX, tag.scaleY, &w, &h);
        tagSlots_[tagCount_++] = c.car->index;
        // y is the top of the text, and each box reaches a margin above and below it. Text 14 high
        // advances the stack by 14 + 8 + 4 = 26, which leaves exactly the gap between two boxes.
        runningY += h + 2 * kTagBoxMargin + kTagGap;
    }
    // Farthest first, each tag's line with its box: a nearer car's tag, line and all, lies over a farther
    // one's.
    for (int32_t i = tagCount_ - 1; i >= 0; --i) {
        const PlacedTag& tag = placed[i];
        DrawNameTag(tag.x, tag.y, tag.carY, tag.scaleX, tag.scaleY, tag.text, tag.lagging);
    }
    font->xScale = savedX;
    font->yScale = savedY;
}

// x is the centre of the text and y its top; carY is the projected height of the car's tag point,
// where the leader line heads.
void OnScreen::DrawNameTag(int32_t x, int32_t y, int32_t carY, float scaleX, float scaleY, const char* text,
                           bool lagging) {
    int32_t w = 0;
    int32_t h = 0;
    MeasureFontText(kTagFont, text, scaleX, scaleY, &w, &h);
    // The leader line runs from under the box most of the way down to the car.
    const auto lineTop = static_cast<float>(y + h + kTagBoxMargin);
    // Covers 95% of the way: from 100 towards a car at 300 the line ends at 290. A car level with
    // the box or above it gets no line.
    const float lineBottom = lineTop + 0.95f * (static_cast<float>(carY) - lineTop);
    if (lineBottom > lineTop) {
        // Six columns side by side, from x to x - 5, make a thick line with a lighter left edge.
        for (int32_t i = 0; i < 6; ++i) {
            const auto lx = static_cast<float>(x - i);
            DrawLine(nullptr, lx, lineTop, lx, lineBottom, i == 5 ? kLeaderLineLight : kLeaderLine);
        }
    }
    // The same panel serves each tag in turn, so size, position and colour are set again before
    // every draw.
    ScreenPanel& box = icons_[kIconVehicleDisplay];
    if (box.Polygon() != nullptr) {
        box.SetSize(w + 2 * kTagBoxMargin, h + 2 * kTagBoxMargin);
        box.SetPosition(static_cast<float>(x - w / 2 - kTagBoxMargin), static_cast<float>(y - kTagBoxMargin),
                        0, 0);
        box.SetColour(kTagBox);
        box.Draw(nullptr);
    }
    DrawFontText(kTagFont, text, x, y, kTagText, 2, scaleX, scaleY, nullptr);
    ScreenPanel& icon = icons_[kIconNetProblem];
    if (lagging && icon.Polygon() != nullptr) {
        // The warning is a square as high as the box and starts where the box ends on the right.
        icon.SetSize(h + 2 * kTagBoxMargin, h + 2 * kTagBoxMargin);
        icon.SetPosition(static_cast<float>(x + w / 2 + kTagBoxMargin), static_cast<float>(y - kTagBoxMargin),
                         0, 0);
        icon.SetColour(PulseColour(kPulseDark, kPulseBright, gClock.sessionTime));
        icon.Draw(nullptr);
    }
}

void OnScreen::DrawNetIcon() {
    if (gSession.overlayShown || !gSession.IsMultiplayer()) {
        return;
    }
    const int ready = links.countReadyPlayers != nullptr ? links.countReadyPlayers() : 0;
    // A client goes on regardless; any other multiplayer mode needs more than one ready player.
    if (gSession.netMode != kNetClient && ready <= 1) {
        return;
    }
    int32_t icon = -1;
    // One icon at most, by priority: advancing to the next track hides a countdown, and a
    // countdown hides a lag warning.
    if (links.isAdvancing != nullptr && links.isAdvancing()) {
        icon = kIconNextTrack;
    } else if (links.hasCountdown != nullptr && links.hasCountdown()) {
        icon = kIconNextSession;
    } else if (links.isLagging != nullptr && links.isLagging()) {
        icon = kIconNetProblem;
    }
    if (icon < 0 || icons_[icon].Polygon() == nullptr) {
        return;
    }
    // A square an eighth of the screen high, at the right edge and centred vertically. At 1920 x
    // 1080 it is 135 wide, at x = 1920 - 135 - 4 = 1781 and y = 540 - 67 = 473.
    const int32_t s = gGfxDevice.screenHeight / 8;
    ScreenPanel& panel = icons_[icon];
    panel.SetSize(s, s);
    panel.SetPosition(static_cast<float>(gGfxDevice.screenWidth - s - 4),
                      static_cast<float>(gGfxDevice.screenHeight / 2 - s / 2), 1, 0);
    panel.SetColour(PulseColour(kNetIconDark, kPulseBright, gClock.sessionTime));
    panel.Draw(nullptr);
}

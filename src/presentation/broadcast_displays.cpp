/*
 * Draws the television-style overlay: captions, a banner, the HUD strip, the pit-menu box and a
 * row of status glyphs, laid out in a 1280 x 1024 virtual screen and scaled to the window. Init
 * builds fonts, bands and the displays the game mode calls for, and Post frees them. Between the
 * two, Show, SetPersistent and SetHud merely choose what is visible by setting current, persistent
 * and hud, where -1 means nothing. Frame then draws those choices, clears a caption or banner that
 * reports it has finished, and reads the toggle keys. A gap timer keeps the screen free of
 * captions for a moment before one appears.
 */
#include "presentation/broadcast_displays.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "core/config.h"
#include "core/dict.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/font.h"
#include "engine/gfx_device.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "presentation/broadcast_captions.h"
#include "presentation/camera.h"
#include "presentation/cockpit_display.h"
#include "presentation/letterbox.h"
#include "presentation/local_camera_set.h"
#include "presentation/onscreen.h"
#include "presentation/vidman.h"
#include "race/steward.h"
#include "vehicle/dynman.h"
#include "vehicle/hd_car.h"

BroadcastDisplays gBroadcastDisplays;
BroadcastLinks BroadcastDisplays::links;

namespace {

// Bands 1..4 in virtual coordinates (x, y, w, h).
constexpr float kBandRects[4][4] = {
    {0.0f, 768.0f, 1280.0f, 256.0f},
    {0.0f, 256.0f, 1280.0f, 512.0f},
    {0.0f, 0.0f, 1280.0f, 160.0f},
    {870.0f, 168.0f, 410.0f, 220.0f}, // the pit menu's box, below the HUD's band
};
// Band numbers count from 1, with 0 meaning no band, so band 3 is entry 2 of kBandRects and of
// bands.
constexpr int32_t kHudBand = 3;
constexpr uint32_t kFontFlags = 0x20800;
constexpr uint32_t kFontStyle2 = 192;

} // namespace

// Gathers the conditions behind the status glyphs. The flags, penalty and pit request are read for
// whatever car is passed in. The oil warning needs the locally controlled player car, since the
// temperatures come from the single gHDVehicle, and it stays false for other cars.
CarWarnings ReadCarWarnings(const VehicleSlot& car) {
    CarWarnings w;
    const VehicleScoring& s = car.scoring;
    w.yellowFlag = gSteward.GetFlagAtDistance(s.lapDistance) == 2 ||
                   gSteward.GetFlagAtDistanceClamped(s.lapDistance) == 2;
    // Raised by the car's own rule checks while a car lapping it is close behind.
    w.blueFlag = s.blueFlag != 0;
    w.disqualified = s.status == VehicleScoring::kStatusDisqualified;
    w.penalty = s.penaltyCount > 0;
    w.pitRequest = car.vehicle.pit.requestState;
    // Hot oil only matters while mechanical failures can happen.
    if (car.IsPlayer() && car.vehicle.control == kControlLocal && gPlayerFile.failureRate[0].value != 0) {
        // The oil is too hot once it is past the temperature at which it starts to wear the engine.
        w.oilWarning = gHDVehicle.lifetimeOilTemperature > 0.0 &&
                       gHDVehicle.oilTemperature > gHDVehicle.lifetimeOilTemperature;
    }
    // The fuel on board in laps (litres times the car's laps per litre) against the multiplier's share.
    const int32_t mode =
        std::clamp(static_cast<int32_t>(gPlayerFile.settingsType.value), 0, PlayerFile::kModeCopies - 1);
    // The multiplier is stored per settings type, and the clamp above keeps the index inside that
    // array even if the profile holds an out-of-range type.
    const int32_t multiplier = gPlayerFile.fuelConsumptionMultiplier[mode].value;
    // A multiplier of 0 or less turns the warning off. With a multiplier of 2 the limit is 0.05 *
    // 2 = 0.1, so 8 litres at 0.01 laps per litre (0.08) raise it and 12 litres (0.12) do not.
    w.lowFuel = multiplier > 0 &&
                0.05f * static_cast<float>(multiplier) > car.vehicle.fuel * car.vehicle.pit.lapsPerLitre;
    return w;
}

BroadcastDisplays::BroadcastDisplays() = default;
BroadcastDisplays::~BroadcastDisplays() = default;

// Show lets a new kind replace the current one when its priority is strictly higher, so two kinds
// of 50 cannot push each other out. Kind 0 at 100 yields to no other kind, while 2 and 13 at 49
// give way to the ordinary ones.
int32_t BroadcastDisplays::Priority(int32_t kind) {
    switch (kind) {
    case 0:
        return 100;
    case 2:
    case 13:
        return 49;
    case 19:
        return 51;
    case 17:
        return 52;
    default:
        return kind >= 0 && kind < kKinds ? 50 : 0;
    }
}

namespace {

// The engine registers its fonts by upper-case names.
void UpperFontName(int32_t font, char (&upper)[Font::kNameSize]) {
    // No terminator is written and at most kNameSize - 1 characters are copied, so the caller must
    // pass a zeroed buffer. The font index is not checked here and has to be 0..3.
    const char* name = BroadcastDisplays::kFontNames[font];
    for (size_t c = 0; c + 1 < sizeof upper && name[c] != '\0'; ++c) {
        upper[c] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[c])));
    }
}

} // namespace

// Post runs first, so a repeated Init starts from nothing and does not leak the previous fonts,
// bands or displays. The scales must be set before the bands, whose rectangles are multiplied by
// them.
void BroadcastDisplays::Init() {
    Post();
    // A 1920 x 1080 window gives 1.5 across and about 1.055 down. The two axes scale separately,
    // so the overlay fills the window whatever its shape.
    xScale = static_cast<float>(gGfxDevice.screenWidth) / static_cast<float>(kVirtualWidth);
    yScale = static_cast<float>(gGfxDevice.screenHeight) / static_cast<float>(kVirtualHeight);
    Engine* engine = gVidMan.engine.engine;
    if (engine != nullptr) {
        MasArchive* archive = nullptr;
        const std::string path = std::string(gConfig.OptionsFolder()) + kFontArchive;
        if (Engine::OpenMasFile(&archive, path.c_str()) == kEngineOk && archive != nullptr) {
            for (int32_t i = 0; i < 4; ++i) {
                char upper[Font::kNameSize] = {};
                UpperFontName(i, upper);
                // A font that is already registered is used as it is. Its fontLoaded_ flag stays
                // false, so Post will not free a font that someone else loaded.
                if (engine->FindFont(upper) != nullptr) {
                    continue;
                }
                Font* font = nullptr;
                const std::string file = std::string(kFontNames[i]) + ".BMP";
                if (engine->LoadFont(&font, file.c_str(), kFontFlags) == kEngineOk && font != nullptr) {
                    font->SetStyle(0, kFontStyle2);
                    fontLoaded_[i] = true;
                }
            }
            Engine::CloseMasFile(archive);
        }
    }
    // In a 1920 x 1080 window band 4 becomes x 870 * 1.5 = 1305, y 168 * 1.055 = 177.2, width 615
    // and height 232, the sizes being cut to whole pixels.
    for (int32_t b = 0; b < 4; ++b) {
        const float* r = kBandRects[b];
        const float x = r[0] * xScale;
        const float y = r[1] * yScale;
        const auto w = static_cast<int32_t>(r[2] * xScale);
        const auto h = static_cast<int32_t>(r[3] * yScale);
        bool made = false;
        if (b + 1 == kHudBand) {
            const std::string picture =
                std::string(gConfig.SeasonDataFolder()) + gConfig.VehiclesFolder() + kHudPicture;
            made = bands[b].Create(0xFFFFFFFF, picture.c_str(), x, y, 0, w, h, 0, nullptr) == 0;
        }
        // The HUD band falls back to the plain translucent colour when its picture cannot be
        // created, so it still has a background.
        if (!made) {
            bands[b].Create(kBandColour, nullptr, x, y, 0, w, h, 0, nullptr);
        }
    }
    const GameMode mode = gPlayerFile.settingsType.Get();
    static constexpr int32_t kTestDayKinds[] = {1, 6};
    static constexpr int32_t kQuickRaceKinds[] = {0, 1, 6, 13, 17, 19};
    static constexpr int32_t kRaceKinds[] = {0, 1, 2, 6, 13, 17, 19};
    // Stays empty for a mode outside the switch, in which case no caption is made and Show refuses
    // every kind.
    std::span<const int32_t> kinds;
    switch (mode) {
    case GameMode::TestDay:
        kinds = kTestDayKinds;
        break;
    case GameMode::QuickRace:
        kinds = kQuickRaceKinds;
        break;
    case GameMode::Race:
    case GameMode::Championship:
    case GameMode::Multiplayer:
        kinds = kRaceKinds;
        break;
    default:
        break;
    }
    for (const int32_t kind : kinds) {
        captions[kind] = MakeCaption(kind);
    }
    // The range test relies on GameMode listing its values from TestDay to Multiplayer without a
    // foreign mode in between.
    if (mode >= GameMode::TestDay && mode <= GameMode::Multiplayer) {
        hudDisplay = MakeHudDisplay();
    }
    for (int32_t i = 0; i < kBanners; ++i) {
        banners[i] = MakeBanner(i);
    }
    pitMenuDisplay = MakePitMenuDisplay();
    current = -1;
    persistent = -1;
    hud = -1;
    gapTimer = kGap;
}

// Can be called when nothing has been built, because each step copes with what is absent. Init
// depends on this.
void BroadcastDisplays::Post() {
    Engine* engine = gVidMan.engine.engine;
    for (int32_t i = 0; i < 4; ++i) {
        if (fontLoaded_[i] && engine != nullptr) {
            char upper[Font::kNameSize] = {};
            for (size_t c = 0; c + 1 < sizeof upper && kFontNames[i][c] != '\0'; ++c) {
                upper[c] = static_cast<char>(std::toupper(static_cast<unsigned char>(kFontNames[i][c])));
            }
            if (Font* font = engine->FindFont(upper); font != nullptr) {
                engine->FreeFont(font);
            }
        }
        // Cleared even when the engine is already gone and the font could not be freed here, so a
        // later Init does not take an old flag for its own font.
        fontLoaded_[i] = false;
    }
    // Last made, first freed: the device keeps its polygons in a list in the order they were made.
    for (int32_t b = 3; b >= 0; --b) {
        bands[b].Free();
    }
    for (auto& caption : captions) {
        caption.reset();
    }
    for (auto& banner : banners) {
        banner.reset();
    }
    hudDisplay.reset();
    pitMenuDisplay.reset();
    current = -1;
    persistent = -1;
    hud = -1;
}

void BroadcastDisplays::Restart(BroadcastDisplay& display) {
    display.bannerTime = 0.0f;
    display.Start();
}

void BroadcastDisplays::RestartAll() {
    for (auto& caption : captions) {
        if (caption != nullptr) {
            Restart(*caption);
        }
    }
}

// A kind is shown if it exists, the overlay is switched on, this is not a local launch, and it
// outranks the current caption or is that same caption. Asking for the current kind again restarts
// it from the beginning.
int BroadcastDisplays::Show(int32_t kind, bool atOnce) {
    const bool shown = HasKind(kind) && gPlayerFile.broadcastOverlay.value != 0 &&
                       (current < 0 || Priority(current) < Priority(kind) || kind == current) &&
                       !HWInput::IsLocalLaunch();
    if (!shown) {
        // Kind -1 never passes HasKind, so a request to clear ends up here. It takes effect
        // although the function returns 1, as it does for a refusal.
        if (kind == -1) {
            current = -1;
        }
        return 1;
    }
    // Frame counts this down before it draws the caption. With atOnce the caption appears in the
    // next Frame that finds the letterbox closed, otherwise after half a second more.
    gapTimer = atOnce ? 0.0f : kGap;
    current = kind;
    Restart(*captions[kind]);
    return 0;
}

// An index without a banner is ignored and leaves the present banner running. Choosing the banner
// that is already shown restarts it.
void BroadcastDisplays::SetPersistent(int32_t index) {
    if (index == -1 || (index >= 0 && index < kBanners && banners[index] != nullptr)) {
        persistent = index;
        if (index >= 0) {
            Restart(*banners[index]);
        }
    }
}

void BroadcastDisplays::SetHud(bool on) {
    // The whole condition is evaluated before the choice, so hud is 0 when all three parts hold
    // and -1 otherwise. Zero therefore means visible here.
    hud = on && hudDisplay != nullptr && gPlayerFile.hud.value != 0 ? 0 : -1;
}

void BroadcastDisplays::StepShowing() {
    BroadcastDisplay* caption = Caption(current);
    if (caption != nullptr && caption->Step() != 0) {
        current = -1;
    }
}

void BroadcastDisplays::DrawText(const char* text, float x, float y, uint32_t colour, int32_t alignment,
                                 int32_t font, float sx, float sy) {
    if (text == nullptr || text[0] == '\0' || font < 0 || font > 3) {
        return;
    }
    char upper[Font::kNameSize] = {};
    UpperFontName(font, upper);
    // Any alignment other than 1 or 2 is treated as left.
    const int32_t anchor = alignment == 1 ? 1 : (alignment == 2 ? 2 : 0);
    // Colours are passed as 0xRRGGBB, and the top byte is forced to 0xFF because a colour such as
    // kWhite would otherwise carry an alpha of 0.
    DrawFontText(upper, text, ScreenX(x), ScreenY(y), 0xFF000000u | colour, anchor, sx * xScale, sy * yScale,
                 nullptr);
}

float BroadcastDisplays::HudBottom() const {
    if (hud == -1 || hudDisplay == nullptr) {
        return 0.0f;
    }
    // With the HUD's band at y 0 and 160 high this gives 160 / 1024 = 0.15625. The share holds for
    // each window size, as the band scales with the screen height.
    const float* r = kBandRects[kHudBand - 1];
    return (r[1] + r[3]) / static_cast<float>(kVirtualHeight);
}

PitMenuLook BroadcastDisplays::PitMenuLayout() const {
    constexpr float kLineGap = 10.0f;
    constexpr int32_t kMinLineGap = 7;
    PitMenuLook look;
    look.sx = xScale;
    look.sy = yScale;
    // In a 1080-line window the gap is 10 * 1.055, cut to 10 pixels. At 600 lines it would be 5,
    // so the minimum of 7 applies.
    look.lineGap = std::max(kMinLineGap, ScreenY(kLineGap));
    return look;
}

float BroadcastDisplays::TextWidth(const char* text, int32_t font, float sx, float sy) const {
    // Writing the scale test as a negation also rejects a NaN, so the division at the end has a
    // positive divisor.
    if (text == nullptr || text[0] == '\0' || font < 0 || font > 3 || !(xScale > 0.0f)) {
        return 0.0f;
    }
    char upper[Font::kNameSize] = {};
    UpperFontName(font, upper);
    int32_t width = 0;
    int32_t height = 0;
    // Measured at the same pixel scale DrawText uses, then divided by xScale, so the result can be
    // compared directly with virtual positions.
    MeasureFontText(upper, text, sx * xScale, sy * yScale, &width, &height);
    return static_cast<float>(width) / xScale;
}

void BroadcastDisplays::StatusGlyphs(char* out, int32_t size) const {
    if (out == nullptr || size <= 0) {
        return;
    }
    // Terminated before the early returns, so a caller sees an empty string whenever the glyphs
    // are not to be shown.
    out[0] = '\0';
    const int32_t icons = gPlayerFile.displayIcons.value;
    const VehicleSlot* car = gDynMan.viewed;
    // The visible HUD suppresses the glyphs, as do a replay, a local launch and an empty or
    // missing viewed car.
    if (icons == 0 || HWInput::IsLocalLaunch() || gReplayStatus.IsPlayingBack() || hud != -1 ||
        car == nullptr || !car->IsOccupied()) {
        return;
    }
    const CarWarnings w = ReadCarWarnings(*car);
    std::string glyphs;
    if (w.yellowFlag) {
        glyphs += '>';
    }
    if (w.blueFlag) {
        glyphs += 'A';
    }
    if (w.disqualified) {
        glyphs += '?';
    }
    if (w.penalty) {
        glyphs += 'f';
    }
    if (gSession.racePhase == kPhaseOver) {
        glyphs += 'B';
    }
    // Setting 2 adds the oil, fuel and pit-request glyphs; other non-zero values show just the
    // flags, penalties and the end of the session.
    if (icons == 2) {
        if (w.oilWarning) {
            glyphs += static_cast<char>(0x82);
        }
        if (w.lowFuel) {
            glyphs += 'D';
        }
        if (w.pitRequest == 1) {
            glyphs += static_cast<char>(0x8C);
        } else if (w.pitRequest == 2) {
            glyphs += static_cast<char>(0x8D);
        }
    }
    // At most eight glyphs can be collected, five basic and three extra, so Frame's 16-byte buffer
    // holds them all. A smaller buffer gets a shortened but terminated string.
    std::snprintf(out, static_cast<size_t>(size), "%s", glyphs.c_str());
}

void BroadcastDisplays::DrawLogo(BroadcastDisplay& display) {
    display.bannerTime += static_cast<float>(gClock.scaledFrameTime);
    // The logo plays for 4 s in each minute, starting 0.2 s in. The first 2 s show one image and
    // the next 2 s the other.
    const float u = std::fmod(display.bannerTime, 60.0f) - 0.2f;
    if (u < 0.0f || u >= 4.0f) {
        return;
    }
    const int first = u < 2.0f ? 'p' : 0x8E;
    const float half = u < 2.0f ? u : u - 2.0f;
    float s = 1.0f;
    // Each half grows for 0.5 s, holds for 1 s and shrinks for 0.5 s. At a bannerTime of 0.45 u is
    // 0.25, so the first image stands at half height; at 2.0 half is 1.8 and the scale 0.4.
    if (half < 0.5f) {
        s = half / 0.5f;
    } else if (half > 1.5f) {
        s = (2.0f - half) / 0.5f;
    }
    // At the very start of each half the scale is exactly 0, so a tiny positive height is passed
    // instead.
    if (s <= 0.0f) {
        s = 0.001f;
    }
    // One image is a run of eight consecutive characters of font 3, 'p' to 'w' or 0x8E to 0x95.
    // The ninth byte stays 0 and ends the string.
    char text[9] = {};
    for (int i = 0; i < 8; ++i) {
        text[i] = static_cast<char>(first + i);
    }
    DrawText(text, 640.0f, 974.0f, kWhite, 2, 3, 1.0f, s);
}

// Must run before the display's own Draw, so that its text lands on top of the band and logo.
void BroadcastDisplays::DrawDisplay(BroadcastDisplay& display) {
    if (display.DrawsBand() && display.band >= 1 && display.band <= 4) {
        bands[display.band - 1].Draw(nullptr);
    }
    if (display.logo) {
        DrawLogo(display);
    }
}

void BroadcastDisplays::HandleKeys() {
    const Keyboard& keyboard = gHWInput.keyboard;
    for (int32_t i = 0; i < std::min(keyboard.eventCount, Keyboard::kMaxEvents); ++i) {
        const uint16_t code = keyboard.keyEvents[i];
        char text[MessageCenter::kLineSize * 2];
        if (code == kKeyHud) {
            gPlayerFile.hud.value = gPlayerFile.hud.value != 0 ? 0 : 1;
            // Switching off hides the HUD at once. Switching on just changes the setting, and the
            // HUD returns with the next SetHud(true).
            if (gPlayerFile.hud.value == 0) {
                hud = -1;
            }
            gDictionary.Translate(gPlayerFile.hud.value != 0 ? "HUD On" : "HUD Off", text, 128);
            gMessageCenter.Post(text, 3, MessageCenter::kLevelColour);
        } else if (code == kKeyOverlay) {
            gPlayerFile.broadcastOverlay.value = gPlayerFile.broadcastOverlay.value != 0 ? 0 : 1;
            if (gPlayerFile.broadcastOverlay.value == 0) {
                current = -1;
            }
            gDictionary.Translate(gPlayerFile.broadcastOverlay.value != 0 ? "Broadcast Displays On"
                                                                          : "Broadcast Displays Off",
                                  text, 128);
            gMessageCenter.Post(text, 3, MessageCenter::kLevelColour);
        }
    }
}

void BroadcastDisplays::Frame() {
    char glyphs[16];
    StatusGlyphs(glyphs, sizeof glyphs);
    if (glyphs[0] != '\0') {
        DrawFontText("FTINGAME01", glyphs, 10, 0, 0xFFFFFFFF, 0, 1.5f, 1.5f, nullptr);
    }
    // While the letterbox is open the caption is neither drawn nor counted down, so it resumes
    // where it stopped once the bars are gone.
    if (BroadcastDisplay* caption = Caption(current); caption != nullptr && gLetterbox.fraction <= 0.0f) {
        if (gapTimer > 0.0f) {
            gapTimer -= static_cast<float>(gClock.scaledFrameTime);
        } else {
            DrawDisplay(*caption);
            // A caption that ends by showing another (the classification's winner) leaves that one current.
            const int32_t drawn = current;
            if (caption->Draw(*this) != 0 && current == drawn) {
                current = -1;
                gapTimer = kGap;
            }
        }
    }
    if (persistent >= 0 && persistent < kBanners && banners[persistent] != nullptr) {
        BroadcastDisplay& banner = *banners[persistent];
        DrawDisplay(banner);
        if (banner.Draw(*this) != 0) {
            persistent = -1;
        }
    }
    // The HUD's return value is ignored: it has no end of its own and stays until hud is set to
    // -1.
    if (hud != -1 && hudDisplay != nullptr) {
        DrawDisplay(*hudDisplay);
        hudDisplay->Draw(*this);
    }
    // Keys are read after the HUD and captions are drawn, so a toggle becomes visible in the
    // following frame.
    HandleKeys();
    if (pitMenuFlag != 0 && pitMenuDisplay != nullptr) {
        const LocalCameraSet* set = gCamMan.VehicleSet();
        // The set's kind alone is not enough, because the vehicle set can still hold the cockpit
        // kind while a trackside set is active.
        const bool cockpitCamera =
            set != nullptr && gCamMan.ActiveSet() == set && set->CurrentKind() == LocalCameraSet::kCockpit;
        if (!cockpitCamera) {
            DrawDisplay(*pitMenuDisplay);
            pitMenuDisplay->Draw(*this);
        }
    }
}

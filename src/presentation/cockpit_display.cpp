/*
 * Draws the instruments of the car being viewed into textures of its cockpit: gear and speed
 * readout, LCD pages, warning and shift LEDs, and needle gauges. Load must run first with a
 * current scene, because it looks the target textures and LED materials up in that scene's
 * material library and reads the fonts and pictures the drawing needs. Draw then runs each frame:
 * it decides whether the car's electronics are on and passes that to the readout, LEDs and LCD.
 * Timing texts come from TimingBoard and the LCD page number from gOnScreen. Free gives back what
 * Load created and makes another Load possible.
 */
#include "presentation/cockpit_display.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/dict.h"
#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/font.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/material_lib.h"
#include "engine/scene.h"
#include "engine/screen_panel.h"
#include "engine/texture.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "presentation/broadcast_displays.h"
#include "presentation/onscreen.h"
#include "presentation/render.h"
#include "presentation/timing_board.h"
#include "presentation/vidman.h"
#include "vehicle/dynman.h"
#include "vehicle/hd_car.h"
#include "vehicle/vehicle_geometry.h"

CockpitDisplay gCockpitDisplay;

namespace {

// The order matches fontLoaded_, which remembers by index which of these fonts this object loaded
// itself and so has to free.
constexpr const char* kFontNames[3] = {CockpitDisplay::kReadoutFont, CockpitDisplay::kLcdFont,
                                       CockpitDisplay::kAidsFont};
constexpr int32_t kCockpitTextSize = 64;
constexpr double kKelvinToCelsius = 273.16;
// Colours of the status page's rectangles (0xAARRGGBB).
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kCockpitYellow = 0xFFFFFF00;
constexpr uint32_t kCockpitRed = 0xFFFF0000;
constexpr uint32_t kCockpitBlack = 0xFF000000;

// Whether the engine searches the folder already (its paths are kept upper-cased).
bool IsSearchPath(const std::string& folder) {
    // The stored paths are upper-case, so a copy of the folder is raised before comparing. The
    // cast to unsigned char is needed because toupper is undefined for negative char values, which
    // letters beyond ASCII can give.
    std::string upper = folder;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const SearchPathTable& paths = gEngineRecords.searchPaths;
    for (int32_t i = 0; i < paths.Count(); ++i) {
        if (upper == paths.Entry(i).path) {
            return true;
        }
    }
    return false;
}

// gHDVehicle holds data for the locally driven car only, so its fields are read here only after
// this test has passed. For other cars the code falls back on what their VehicleSlot holds.
bool IsCockpitPlayer(const VehicleSlot& car) {
    return car.vehicle.control == kControlLocal;
}

// On in the second half of every second of session time.
bool Blink(double sessionTime) {
    return sessionTime - std::floor(sessionTime) > 0.5;
}

// The text ending at x, squeezed into the room left of x when it is wider: the LCD's font copies its glyphs
// and cannot scale them, so every column of the text as it would be drawn whole is copied, or left out
// evenly, into the room. A text that fits is drawn as it is.
void DrawRightAlignedInRoom(const char* text, int32_t x, int32_t y, int32_t room, const char* font,
                            Texture* target) {
    const Font* f = FindScreenFont(font);
    int32_t width = 0;
    int32_t height = 0;
    MeasureFontText(font, text, 1.0f, 1.0f, &width, &height);
    // The ordinary right-aligned draw handles a text that fits, and also the cases where columns
    // cannot be copied by hand: no font, no target, no room, a batched font or one without a page.
    if (f == nullptr || target == nullptr || width <= room || room <= 0 ||
        (f->flags & Font::kFlagBatched) != 0 || f->page == nullptr) {
        OnScreen::DrawText(text, x, y, font, target, 1);
        return;
    }
    // Where each glyph starts in the text drawn whole, and its cell, which may reach into the next glyph.
    const auto* codes = reinterpret_cast<const unsigned char*>(text);
    const int32_t cell = f->cellWidth - 1;
    for (int32_t column = 0; column < room; ++column) {
        // Maps a column of the room to a column of the full-width text. With a width of 300 and a
        // room of 240, columns 0 to 4 take source columns 0, 1, 2, 3 and 5, so about one in five
        // is left out. The product is formed in 64 bits so that it cannot overflow.
        const auto source = static_cast<int32_t>(static_cast<int64_t>(column) * width / room);
        int32_t start = 0;
        // Walks the glyphs from the start of the text for each column. The loop goes on after a
        // match, because the next glyph's cell can cover the same source column and both must be
        // copied. It ends once a glyph would start to the right of the source column.
        for (const unsigned char* c = codes; *c != '\0' && start <= source; ++c) {
            // Codes the font has no glyph for are passed over without advancing, and the
            // subtraction of 32 below relies on this test.
            if (*c < 32 || *c >= f->codeLimit) {
                continue;
            }
            const Font::Glyph& glyph = f->GetGlyph(*c - 32);
            if (source < start + cell) {
                BlitRect copy;
                copy.sourceX = glyph.x + (source - start);
                copy.sourceY = glyph.y + 1;
                copy.dest = target;
                copy.destX = x - room + column;
                copy.destY = y;
                copy.width = 1;
                copy.height = f->cellHeight - 2;
                copy.key = static_cast<int32_t>(f->keyColor);
                f->page->BlitFrom(copy);
            }
            start += glyph.width;
        }
    }
}

// Draws one board line as a label ending at labelEnd and a value starting at valueStart. The
// label's room equals labelEnd, so a long name can reach back to the left edge of the target but
// not past it. When the board has no label for the line, only the value is drawn.
void Line(int32_t line, int32_t y, int32_t labelEnd, int32_t valueStart, Texture* target, const char* font) {
    char text[kCockpitTextSize];
    if (TimingBoard::Label(line, text, kCockpitTextSize)) {
        // A driver's name too long for the room left of the line is drawn narrower, whole.
        DrawRightAlignedInRoom(text, labelEnd, y, labelEnd, font, target);
    }
    TimingBoard::Value(line, text, kCockpitTextSize);
    OnScreen::DrawText(text, valueStart, y, font, target, 0);
}

} // namespace

CockpitDisplay::~CockpitDisplay() {
    Free();
}

// The local player's electronics follow the ignition, so they stay lit with a stalled engine. For
// AI and remote cars a turning engine stands in for the ignition, and a car under another kind of
// control counts as off.
bool CockpitDisplay::Working(const VehicleSlot& car) {
    if (!IsCockpitPlayer(car)) {
        return (car.vehicle.control == kControlAI || car.vehicle.control == kControlRemote) &&
               car.vehicle.engineSpeed > 0.0f;
    }
    return gHDVehicle.ignition != 0;
}

// Returns a mask of the four shift lights, bit 0 being the first. The garage signal goes before
// the launch signal, and both go before the engine speed, so the rev lights show only when neither
// special state applies.
int32_t CockpitDisplay::ShiftPattern(const VehicleSlot& car, double sessionTime) {
    if (car.vehicle.IsAtGarageSpot() && car.vehicle.pit.requestState == VehiclePitState::kRequestInGarage) {
        // All four lights flash once a second, lit in its first half: at 12.2 s the half-second
        // count is 24, which is even, and gives 15; at 12.7 s it is 25 and gives 0. The warning
        // LEDs blink in the opposite half.
        return (static_cast<int64_t>(std::floor(sessionTime * 2.0)) & 1) == 0 ? 15 : 0;
    }
    if (car.IsPlayer() && IsCockpitPlayer(car) && gHDVehicle.launchState != 0) {
        constexpr int32_t kRunning[6] = {1, 2, 4, 8, 4, 2};
        // A single light runs to the fourth position and back at three steps a second, so a full
        // cycle takes two seconds. At 1.5 s the step is 4, which picks mask 4, the third light on
        // its way back.
        return kRunning[static_cast<int64_t>(std::trunc(sessionTime * 3.0)) % 6];
    }
    // The lights fill up with the share of the rev limit reached: at 0.95 the mask is 3, so the
    // first two are lit. A limit of zero or less counts as a share of 0, which avoids the division
    // and keeps the lights dark.
    const float limit = car.vehicle.revLimit;
    const float r = limit > 0.0f ? car.vehicle.engineSpeed / limit : 0.0f;
    if (r < 0.9f) {
        return 0;
    }
    if (r < 0.93f) {
        return 1;
    }
    if (r < 0.96f) {
        return 3;
    }
    if (r < 0.977f) {
        return 7;
    }
    return 15;
}

void CockpitDisplay::GearText(const VehicleSlot& car, char* out, int32_t size) {
    const int32_t gear = car.vehicle.gear;
    if (gear < 0) {
        gDictionary.Translate("R", out, size);
    } else if (gear == 0) {
        gDictionary.Translate("N", out, size);
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%d", gear);
    }
}

int32_t CockpitDisplay::Speed(const VehicleSlot& car) {
    const float* v = car.vehicle.velocity;
    // The length of the whole velocity vector is used, so vertical and sideways motion count as
    // well as forward motion, and reversing still gives a positive number.
    const double speed = std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                                   static_cast<double>(v[2]) * v[2]);
    // Metres per second become km/h when the player's speed unit is nonzero, otherwise mph. A
    // speed of 50 shows as 180 or, rounded from 111.8, as 112.
    const double factor = gPlayerFile.speedUnits.value != 0 ? 3.6 : 2.2369363;
    return static_cast<int32_t>(std::lround(speed * factor));
}

// Fills the whole array for one moment of session time. Oil and low fuel blink together because
// they share one blink value, while the pit, yellow and blue lights are steady.
void CockpitDisplay::LedStates(const VehicleSlot& car, double sessionTime, bool (&on)[kLedCount]) {
    std::fill(std::begin(on), std::end(on), false);
    const CarWarnings w = ReadCarWarnings(car);
    const bool blink = Blink(sessionTime);
    on[kOil] = w.oilWarning && blink;
    on[kPitRequested] = w.pitRequest == VehiclePitState::kRequestAsked;
    on[kPitEntering] = w.pitRequest == VehiclePitState::kRequestEntering;
    on[kLowFuel] = w.lowFuel && blink;
    // One red light carries two messages: blinking for a disqualification, which takes precedence,
    // and steady for a penalty.
    on[kFlagRed] = w.disqualified ? blink : w.penalty;
    on[kFlagYellow] = w.yellowFlag;
    on[kFlagBlue] = w.blueFlag;
    const int32_t pattern = ShiftPattern(car, sessionTime);
    for (int32_t i = 0; i < 4; ++i) {
        // Relies on the four shift LEDs having consecutive indices from kShift0, in the order of
        // the mask's bits.
        on[kShift0 + i] = (pattern & (1 << i)) != 0;
    }
}

// Blends blue to magenta from 30 to 70 degrees, magenta to red up to 110, and red to yellow up to
// 150; values outside are held at the ends. Each band is 40 degrees wide, hence the factor 0.025.
// At 90 degrees red is 255 and blue is half of 255, cut to 127.
uint32_t CockpitDisplay::TyreColour(double celsius) {
    const double t = std::clamp(celsius, 30.0, 150.0);
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
    if (t < 70.0) {
        blue = 255;
        red = static_cast<uint32_t>((t - 30.0) * 0.025 * 255.0);
    } else if (t < 110.0) {
        red = 255;
        blue = static_cast<uint32_t>((1.0 - (t - 70.0) * 0.025) * 255.0);
    } else {
        red = 255;
        green = static_cast<uint32_t>((t - 110.0) * 0.025 * 255.0);
    }
    return 0xFF000000u | (std::min(red, 255u) << 16) | (std::min(green, 255u) << 8) | std::min(blue, 255u);
}

void CockpitDisplay::FormatTemperature(double kelvin, char* out, int32_t size) {
    const double celsius = kelvin - kKelvinToCelsius;
    if (gPlayerFile.measurementUnits.Get() == MeasurementUnits::Imperial) {
        // Adding 40, scaling and taking 40 off again converts to Fahrenheit, since both scales
        // meet at -40. For 100 degrees Celsius this is 140 * 1.8 - 40 = 212.
        std::snprintf(out, static_cast<size_t>(size), "%4d %s",
                      static_cast<int>(std::lround((celsius + 40.0) * 1.8 - 40.0)), "F.");
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%4d %s", static_cast<int>(std::lround(celsius)), "C.");
    }
}

// Returns 0 when everything needed was found and 1 when something is missing. Drawing copes with
// the missing parts one by one, so an incomplete load still leaves a usable display.
uint8_t CockpitDisplay::Load() {
    if (loaded != 0) {
        return 0;
    }
    // Set before the work starts, so an incomplete load is not tried again every time: later calls
    // return 0 at once until Free clears the mark.
    loaded = 1;
    Engine* engine = gVidMan.engine.engine;
    Scene* scene = engine != nullptr ? engine->GetCurrentScene() : nullptr;
    if (scene != nullptr) {
        MaterialLib* library = scene->GetMaterialLib();
        LoadGauges(*engine, *library);
        Bitmap2D* bitmap = library->FindTexture(kReadoutTexture);
        readout = bitmap != nullptr ? bitmap->texture : nullptr;
        bitmap = library->FindTexture(kLcdTexture);
        lcd = bitmap != nullptr ? bitmap->texture : nullptr;
        for (int32_t i = 0; i < kLedCount; ++i) {
            leds[i] = library->FindMaterial(kLedNames[i]);
        }
    }
    bool fontsComplete = false;
    // The background pictures are wanted only when the cockpit has an LCD texture, since they take
    // its format. Without one there is nothing to load for them.
    bool picturesComplete = lcd == nullptr;
    if (engine != nullptr) {
        const std::string folder = std::string(gConfig.SeasonDataFolder()) + gConfig.VehiclesFolder();
        // Searched for the load only: a folder the game searches already stays.
        const bool searched = IsSearchPath(folder);
        engine->AddSearchPath(folder.c_str());
        MasArchive* archive = nullptr;
        if (Engine::OpenMasFile(&archive, (folder + kArchive).c_str()) == kEngineOk && archive != nullptr) {
            fontsComplete = true;
            for (int32_t i = 0; i < 3; ++i) {
                // A font the engine already holds is used as it is. Its fontLoaded_ entry stays
                // false, so FreeFonts leaves it to whoever loaded it.
                if (engine->FindFont(kFontNames[i]) != nullptr) {
                    continue;
                }
                Font* font = nullptr;
                const std::string file = std::string(kFontNames[i]) + ".BMP";
                fontLoaded_[i] = engine->LoadFont(&font, file.c_str(), kFontFlags) == kEngineOk;
                fontsComplete = fontsComplete && fontLoaded_[i];
            }
            if (lcd != nullptr) {
                // System-memory copies in the LCD's own format, copied under the pages each frame.
                const bool first = engine->LoadTexture(&lcdBackground, kLcdBackground, lcd->format,
                                                       Texture::kKindSystem) == kEngineOk;
                const bool second = engine->LoadTexture(&statusBackground, kStatusBackground, lcd->format,
                                                        Texture::kKindSystem) == kEngineOk;
                picturesComplete = first && second;
            }
            Engine::CloseMasFile(archive);
        }
        if (!searched) {
            // Removed only if it was added for this load; taking away a folder that was searched
            // before would break file lookups elsewhere in the game.
            engine->RemoveSearchPath(folder.c_str());
        }
    }
    const bool complete = readout != nullptr && lcd != nullptr && fontsComplete && picturesComplete;
    return complete ? 0 : 1;
}

// Finds the dial textures of this cockpit first and returns before opening any archive when there
// are none. Each gauge found is loaded at the size of its dial.
void CockpitDisplay::LoadGauges(Engine& engine, MaterialLib& library) {
    bool any = false;
    for (int32_t i = 0; i < kGaugeCount; ++i) {
        Bitmap2D* bitmap = library.FindTexture(kGaugeDials[i]);
        dials[i] = bitmap != nullptr ? bitmap->texture : nullptr;
        any = any || dials[i] != nullptr;
    }
    if (!any) {
        return;
    }
    // The pictures come from the player's car's own archive (its vehicle file's name with ".mas"), the
    // season folder's instruments or the season folder itself, all open for these loads only.
    std::string own = gPlayerFile.vehicleFile.value.Text();
    const size_t dot = own.rfind('.');
    const size_t slash = own.find_last_of("\\/");
    // The last dot counts as the start of an extension only when it follows the last slash, so a
    // dot in a folder name is not cut. \"cars\\one.veh\" becomes \"cars\\one.mas\", while a name
    // without an extension is cleared and no car archive is opened.
    if (!own.empty() && dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        own.replace(dot, std::string::npos, ".mas");
    } else {
        own.clear();
    }
    MasArchive* ownArchive = nullptr;
    if (!own.empty()) {
        Engine::OpenMasFile(&ownArchive, own.c_str());
    }
    const std::string season = gConfig.SeasonDataFolder();
    MasArchive* instruments = nullptr;
    Engine::OpenMasFile(&instruments, (season + kInstrumentArchive).c_str());
    const bool searched = IsSearchPath(season);
    engine.AddSearchPath(season.c_str());
    for (int32_t i = 0; i < kGaugeCount; ++i) {
        if (dials[i] != nullptr) {
            gauges[i].Load(kGaugeDials[i], kNeedlePicture, dials[i]->width, dials[i]->height, kNeedleScale[i],
                           kGaugeStartAngle[i], kGaugeEndAngle[i]);
        }
    }
    if (!searched) {
        engine.RemoveSearchPath(season.c_str());
    }
    if (instruments != nullptr) {
        Engine::CloseMasFile(instruments);
    }
    if (ownArchive != nullptr) {
        Engine::CloseMasFile(ownArchive);
    }
}

void CockpitDisplay::FreeFonts() {
    Engine* engine = gVidMan.engine.engine;
    for (int32_t i = 0; i < 3; ++i) {
        if (fontLoaded_[i] && engine != nullptr) {
            // The font is looked up by name again rather than kept as a pointer, so one that the
            // engine no longer has is simply skipped.
            if (Font* font = engine->FindFont(kFontNames[i]); font != nullptr) {
                engine->FreeFont(font);
            }
        }
        fontLoaded_[i] = false;
    }
}

// Only the two backgrounds are destroyed, because Load created them. The readout, LCD, dials and
// LED materials came from the scene's library, so their pointers are just dropped. Call it before
// that scene goes away for good use of a later Load, which looks them all up afresh.
void CockpitDisplay::Free() {
    FreeFonts();
    Engine* engine = gVidMan.engine.engine;
    for (Texture* picture : {lcdBackground, statusBackground}) {
        if (picture != nullptr && engine != nullptr) {
            engine->DestroyTexture(picture);
        }
    }
    lcdBackground = nullptr;
    statusBackground = nullptr;
    for (int32_t i = 0; i < kGaugeCount; ++i) {
        gauges[i].Free();
        dials[i] = nullptr;
    }
    readout = nullptr;
    lcd = nullptr;
    std::fill(std::begin(leds), std::end(leds), nullptr);
    std::fill(std::begin(ledOn), std::end(ledOn), false);
    oilWarned_ = false;
    loaded = 0;
}

void CockpitDisplay::SwitchLeds(const VehicleSlot& car, const bool (&on)[kLedCount]) {
    VehicleGraphics* graphics = gRender.CarGraphics(car.slotNumber);
    // The LEDs may sit on the dashboard or on the steering wheel: both instances of the cockpit view.
    Instance* cockpit = graphics != nullptr ? graphics->cockpit : nullptr;
    Instance* wheel = graphics != nullptr ? graphics->steeringWheel : nullptr;
    for (int32_t i = 0; i < kLedCount; ++i) {
        // The state is recorded even for an LED this cockpit has no material for, so ledOn matches
        // the requested states in full.
        ledOn[i] = on[i];
        if (leds[i] == nullptr) {
            continue;
        }
        for (Instance* instance : {cockpit, wheel}) {
            if (instance != nullptr) {
                instance->SetTextureFrame(on[i] ? 1 : 0, leds[i], 0);
            }
        }
    }
}

// Leaves the textures as they are when no occupied car is viewed. A car driven by the AI or from
// elsewhere gets its readout and gauges, but its LCD is treated as off.
void CockpitDisplay::Draw() {
    VehicleSlot* car = gDynMan.viewed;
    if (car == nullptr || !car->IsOccupied()) {
        return;
    }
    const bool working = Working(*car);
    DrawReadout(*car, working);
    DrawLcd(*car, working && IsCockpitPlayer(*car));
    for (int32_t kind = 0; kind < kGaugeCount; ++kind) {
        if (dials[kind] != nullptr && gauges[kind].Loaded()) {
            OnScreen::DrawNeedleGauge(kind, gauges[kind], dials[kind]);
        }
    }
}

void CockpitDisplay::DrawReadout(const VehicleSlot& car, bool working) {
    const bool lcdOn = working && IsCockpitPlayer(car);
    bool on[kLedCount] = {};
    if (working) {
        LedStates(car, gClock.sessionTime, on);
        // With the LCD pages off only the shift lights work (a car driven by the AI or from elsewhere).
        if (!lcdOn) {
            // Clears everything from kOil to the end, which relies on the shift lights being
            // numbered below kOil. An LED added after it is dark on cars not driven here.
            std::fill(std::begin(on) + kOil, std::end(on), false);
        }
    }
    // The commentary hears of the oil warning once, as it starts.
    const bool oilWarning = working && lcdOn && ReadCarWarnings(car).oilWarning;
    if (oilWarning && !oilWarned_) {
        gCommentaryStats.OnPlayerMessage(car.index);
    }
    // Follows the warning every frame, so once it has ended, or the display has been off, the next
    // warning is reported again.
    oilWarned_ = oilWarning;
    // Done before the readout checks below, so the LEDs work in a cockpit that lacks the readout
    // texture or its font.
    SwitchLeds(car, on);
    if (readout == nullptr || FindScreenFont(kReadoutFont) == nullptr) {
        return;
    }
    // Wiped even when the car is not working, so that a switched-off readout goes blank and does
    // not keep its last figures.
    gGfxDevice.FillTextureRect(readout, 0, 0, readout->width, readout->height, 0);
    if (!working) {
        return;
    }
    char text[kCockpitTextSize];
    GearText(car, text, 4);
    OnScreen::DrawText(text, kGearX, kGearY, kReadoutFont, readout, 0);
    // The precision pads to three digits, so a speed of 87 shows as 087.
    std::snprintf(text, sizeof text, "%.3d", Speed(car));
    OnScreen::DrawText(text, kSpeedX, kSpeedY, kReadoutFont, readout, 0);
    TimingBoard::Value(TimingBoard::kPosition, text, kCockpitTextSize);
    OnScreen::DrawText(text, kSpeedX, kPositionY, kReadoutFont, readout, 0);
    TimingBoard::Value(TimingBoard::kLap, text, kCockpitTextSize);
    OnScreen::DrawText(text, kSpeedX, kLapY, kReadoutFont, readout, 0);
}

void CockpitDisplay::DrawLcd(VehicleSlot& car, bool on) {
    if (lcd == nullptr) {
        return;
    }
    // Page -1 stands for a switched-off LCD. The plain background is still copied below, which
    // wipes the page shown before.
    const int32_t page = on ? gOnScreen.page : -1;
    Texture* background = page == OnScreen::kPageStatus ? statusBackground : lcdBackground;
    if (background == nullptr) {
        return;
    }
    // The smaller of the two sizes is copied, which keeps the blit inside both textures when the
    // picture and the LCD differ.
    gGfxDevice.Blit(background, 0, 0, lcd, 0, 0, std::min(lcd->width, background->width),
                    std::min(lcd->height, background->height), -1);
    // The status page goes on without the LCD font because it is mostly coloured rectangles; it
    // tests for the font again before its texts.
    if (page < 0 || (page != OnScreen::kPageStatus && FindScreenFont(kLcdFont) == nullptr)) {
        return;
    }
    constexpr int32_t x0 = TimingBoard::kLabelX;
    constexpr int32_t x1 = TimingBoard::kValueX;
    const auto y = [](int32_t n) { return TimingBoard::kFirstLineY + n * TimingBoard::kLineStep; };
    char text[kCockpitTextSize];
    switch (page) {
    case OnScreen::kPageTiming: {
        const int session = gSession.sessionType;
        if (session <= kSessionQualify) {
            Line(TimingBoard::kCurrent, y(0), x0, x1, lcd, kLcdFont);
            Line(TimingBoard::kNextSector, y(1), x0, x1, lcd, kLcdFont);
            Line(TimingBoard::kSplit, y(2), x0, x1, lcd, kLcdFont);
            Line(TimingBoard::kBestSector, y(3), x0, x1, lcd, kLcdFont);
            TimingBoard::Value(TimingBoard::kComparisonName, text, kCockpitTextSize);
            DrawRightAlignedInRoom(text, 240, y(4), 240, kLcdFont, lcd);
        } else if (session == kSessionWarmup) {
            Line(TimingBoard::kCurrent, y(0), x0, x1, lcd, kLcdFont);
            Line(TimingBoard::kTimeLeft, y(1), x0, x1, lcd, kLcdFont);
        } else {
            Line(TimingBoard::kCurrent, y(0), x0, x1, lcd, kLcdFont);
            Line(TimingBoard::kCarAhead, y(1), x0, x1, lcd, kLcdFont);
            Line(TimingBoard::kCarBehind, y(2), x0, x1, lcd, kLcdFont);
            Line(TimingBoard::kBestLap, y(3), x0, x1, lcd, kLcdFont);
            TimingBoard::Value(TimingBoard::kComparisonName, text, kCockpitTextSize);
            DrawRightAlignedInRoom(text, 240, y(4), 240, kLcdFont, lcd);
        }
        break;
    }
    case OnScreen::kPagePitMenu:
        gOnScreen.DrawPitMenu(1, 1, 0, kLcdFont, lcd);
        break;
    case OnScreen::kPageStatus: {
        // Wheels 2, 0, 3, 1 at the picture's four corners: the tyres' temperatures and their condition bars.
        constexpr int32_t kWheelOrder[4] = {2, 0, 3, 1};
        constexpr int32_t kTyreX[4] = {48, 164, 48, 164};
        constexpr int32_t kTyreY[4] = {16, 16, 74, 74};
        constexpr int32_t kBarY[4] = {4, 4, 94, 94};
        const bool player = IsCockpitPlayer(car);
        const bool evenSecond = (static_cast<int64_t>(std::floor(gClock.sessionTime)) & 1) == 0;
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t x = kTyreX[i];
            const int32_t wheel = kWheelOrder[i];
            const bool present = !player || gHDVehicle.wheels[wheel].detached == 0;
            if (!present) {
                // The red block is drawn in even seconds only. In odd ones the fresh background
                // shows through, which makes a lost wheel blink.
                if (evenSecond) {
                    gGfxDevice.FillTextureRect(lcd, x, kTyreY[i], 25, 15, kCockpitRed);
                }
            } else if (player) {
                // Three stacked thirds by the tread's inner, middle and outer temperatures.
                for (int32_t k = 0; k < 3; ++k) {
                    const int32_t h = k < 2 ? 5 : 15 - 10;
                    const double celsius = gHDVehicle.wheels[wheel].treadTemperature[k] - kKelvinToCelsius;
                    gGfxDevice.FillTextureRect(lcd, x, kTyreY[i] + 5 * k, 25, h, TyreColour(celsius));
                }
            } else {
                gGfxDevice.FillTextureRect(lcd, x, kTyreY[i], 25, 15, kGreen);
            }
            if (player) {
                gGfxDevice.FillTextureRect(lcd, x, kBarY[i], 25, 7, kCockpitBlack);
                // Stretches tread from 0.75 to 1 over the full bar, and at 0.75 or below only the
                // black strip is left. A tread of 0.9375 gives 0.75, so 18 of the 25 pixels in
                // yellow; 0.875 gives exactly 0.5, so 12 pixels in red, because the limits
                // themselves belong to the lower colour.
                const double g = std::clamp((gHDVehicle.wheels[wheel].tread - 0.75) * 4.0, 0.0, 1.0);
                if (g > 0.0) {
                    const uint32_t colour = g > 0.8 ? kGreen : (g > 0.5 ? kCockpitYellow : kCockpitRed);
                    gGfxDevice.FillTextureRect(lcd, x, kBarY[i], static_cast<int32_t>(25.0 * g), 7, colour);
                }
            } else {
                gGfxDevice.FillTextureRect(lcd, x, kBarY[i], 25, 7, kGreen);
            }
        }
        // The wings, front then rear: green while on the car, blinking red once lost, red when it has none.
        constexpr int32_t kWingRects[2][4] = {{195, 26, 18, 53}, {42, 35, 14, 35}};
        constexpr int32_t kWingParts[2] = {VehicleGeometry::kFrontWing, VehicleGeometry::kRearWing};
        for (int32_t w = 0; w < 2; ++w) {
            const VehiclePart& part = car.vehicle.geometry.parts[kWingParts[w]];
            const int32_t* r = kWingRects[w];
            if (part.instance != nullptr && part.attached != 0) {
                gGfxDevice.FillTextureRect(lcd, r[0], r[1], r[2], r[3], kGreen);
            } else if (part.instance == nullptr || evenSecond) {
                gGfxDevice.FillTextureRect(lcd, r[0], r[1], r[2], r[3], kCockpitRed);
            }
        }
        // The marker flashes yellow for the one frame after a blow reached the player's car.
        bool flash = false;
        if (player && car.vehicle.impactFlash != 0) {
            flash = true;
            // Showing the flash uses the flag up, so the next frame is green again unless a new
            // blow sets it. This write is why the car is not passed as const.
            car.vehicle.impactFlash = 0;
        }
        gGfxDevice.FillTextureRect(lcd, 59, 49, 46, 6, flash ? kCockpitYellow : kGreen);
        gGfxDevice.FillTextureRect(lcd, 87, 45, 16, 13, 0x0000FF00);
        if (FindScreenFont(kLcdFont) != nullptr) {
            TimingBoard::Label(TimingBoard::kFuel, text, kCockpitTextSize);
            OnScreen::DrawText(text, 58, 105, kLcdFont, lcd, 1);
            TimingBoard::Value(TimingBoard::kFuel, text, kCockpitTextSize);
            OnScreen::DrawText(text, 66, 105, kLcdFont, lcd, 0);
            TimingBoard::Label(TimingBoard::kPit, text, kCockpitTextSize);
            OnScreen::DrawText(text, 184, 105, kLcdFont, lcd, 1);
            TimingBoard::Value(TimingBoard::kPit, text, kCockpitTextSize);
            OnScreen::DrawText(text, 192, 105, kLcdFont, lcd, 0);
        }
        break;
    }
    case OnScreen::kPageAids: {
        if (FindScreenFont(kAidsFont) == nullptr) {
            break;
        }
        const PlayerFile& p = gPlayerFile;
        struct Aid {
            int32_t value;
            int32_t base;
            int32_t x;
            int32_t y;
        };
        const Aid aids[] = {
            {p.steeringHelp.value, 33, 0, 11},     {p.oppositeLock.value, 36, 42, 11},
            {p.brakeHelp.value, 39, 84, 11},       {p.stabilityControl.value, 42, 126, 11},
            {p.spinRecovery.value, 45, 168, 11},   {p.invulnerability.value, 48, 210, 11},
            {p.shiftMode.value, 62, 20, 65},       {p.throttleControl.value, 52, 62, 65},
            {p.antilockBrakes.value, 55, 104, 65}, {p.autopit.value, 58, 146, 65},
            {p.autoClutch.value, 60, 188, 65},
        };
        for (const Aid& aid : aids) {
            // Each setting picks a character of the aids font by adding its value to its base
            // code. Steering help at 2 gives code 35, and the next aid starts at 36, so the bases
            // must leave room for every value a setting can take, or a neighbour's character would
            // be drawn.
            const char glyph[2] = {static_cast<char>(aid.value + aid.base), '\0'};
            OnScreen::DrawText(glyph, aid.x, aid.y, kAidsFont, lcd, 0);
        }
        break;
    }
    case OnScreen::kPageTemperatures: {
        // Water, oil and this page's other figures are shown for the local player only; another
        // car's page stays at the bare background.
        if (!IsCockpitPlayer(car)) {
            break;
        }
        // Both helpers write into the shared text buffer, so each draws its text before the next
        // call overwrites it.
        const auto label = [&](const char* word, int32_t line) {
            gDictionary.Translate(word, text, kCockpitTextSize);
            OnScreen::DrawText(text, x0, y(line), kLcdFont, lcd, 1);
        };
        const auto value = [&](double kelvin, int32_t x, int32_t line, int32_t alignment) {
            FormatTemperature(kelvin, text, kCockpitTextSize);
            OnScreen::DrawText(text, x, y(line), kLcdFont, lcd, alignment);
        };
        label("WATER:", 0);
        value(gHDVehicle.waterTemperature, x1, 0, 0);
        label("OIL:", 1);
        value(gHDVehicle.oilTemperature, x1, 1, 0);
        label("BRAKES:", 2);
        value(car.vehicle.wheels[0].brakeTemperature, x0, 3, 1);
        value(car.vehicle.wheels[1].brakeTemperature, x1, 3, 0);
        value(car.vehicle.wheels[2].brakeTemperature, x0, 4, 1);
        value(car.vehicle.wheels[3].brakeTemperature, x1, 4, 0);
        break;
    }
    default:
        break;
    }
}

#pragma once

#include <cstdint>

#include "presentation/needle_gauge.h"

struct Bitmap2D;
class Engine;
struct Font;
struct Instance;
struct Material;
struct MaterialLib;
struct Texture;
struct VehicleSlot;

// The working instruments of the viewed car's cockpit model: the steering-wheel readout (gear, speed,
// position, lap), the dashboard LEDs (shift lights, pit request, oil, fuel and flags), the five needle
// gauges and the multi-page LCD. None of it is a screen overlay: the display writes text, rectangles and
// needles into the cockpit's textures and switches the animation frame of the LED materials. One global
// object next to the on-screen displays, which load, draw and free it; the page the LCD shows is theirs. Main
// thread only.
class CockpitDisplay {
public:
    static constexpr int32_t kLedCount = 11;
    static constexpr const char* kLedNames[kLedCount] = {"LED165", "LED170", "LED175", "LED182",
                                                         "LEDSL",  "LEDPSY", "LEDPSR", "LEDLF",
                                                         "LEDFR",  "LEDFY",  "LEDFB"};
    enum Led : int32_t {
        kShift0 = 0,
        kShift1,
        kShift2,
        kShift3,
        kOil,
        kPitRequested,
        kPitEntering,
        kLowFuel,
        kFlagRed,
        kFlagYellow,
        kFlagBlue,
    };
    static constexpr const char* kReadoutTexture = "READOUT.BMP";
    static constexpr const char* kLcdTexture = "LCD00.BMP";
    static constexpr const char* kLcdBackground = "LCD00.BMP";
    static constexpr const char* kStatusBackground = "LCD01.BMP";
    static constexpr const char* kArchive = "CMAPS.MAS";
    static constexpr const char* kReadoutFont = "FONTREAD";
    static constexpr const char* kLcdFont = "FONTLCD";
    static constexpr const char* kAidsFont = "FONTAIDS";
    static constexpr uint32_t kFontFlags = 0x10801;
    // The needle gauges, by kind (OnScreen::DrawNeedleGauge): the rev counter, water and oil temperature,
    // oil and fuel pressure. Each dial texture of the cockpit has a picture of the same name; one needle
    // picture serves all, at full size on the rev counter and half size on the others.
    static constexpr int32_t kGaugeCount = 5;
    static constexpr const char* kGaugeDials[kGaugeCount] = {"TAC_01.TGA", "WATERTEMP_COCKPIT.TGA",
                                                             "OILTEMP_COCKPIT.TGA", "OILPRESS_COCKPIT.TGA",
                                                             "FUEL_COCKPIT.TGA"};
    static constexpr const char* kNeedlePicture = "NEEDLE_01.tga";
    static constexpr float kGaugeStartAngle[kGaugeCount] = {302.0f, 210.0f, 210.0f, 210.0f, 210.0f};
    static constexpr float kGaugeEndAngle[kGaugeCount] = {85.0f, 330.0f, 330.0f, 330.0f, 330.0f};
    static constexpr float kNeedleScale[kGaugeCount] = {1.0f, 0.5f, 0.5f, 0.5f, 0.5f};
    // The archive of instruments the season folder holds beside the vehicle's own.
    static constexpr const char* kInstrumentArchive = "ingame.mas";
    // Readout text places (pixels of the readout texture).
    static constexpr int32_t kGearX = 49;
    static constexpr int32_t kGearY = 43;
    static constexpr int32_t kSpeedX = 4;
    static constexpr int32_t kSpeedY = 43;
    static constexpr int32_t kPositionY = 0;
    static constexpr int32_t kLapY = 21;

    CockpitDisplay() = default;
    ~CockpitDisplay();
    CockpitDisplay(const CockpitDisplay&) = delete;
    CockpitDisplay& operator=(const CockpitDisplay&) = delete;

    // Once until freed: the gauges whose dial textures the scene has (their pictures from the vehicle's own
    // archive, the season folder's "ingame.mas" or the season folder), the scene's readout and LCD textures
    // and LED materials, the three fonts and the two LCD backgrounds from the season's vehicle folder's
    // "CMAPS.MAS". 1 when something of the readout or LCD is missing.
    uint8_t Load();
    // Per frame: the readout, the LEDs, the LCD page and the gauges of the viewed car.
    void Draw();
    void Free();

    // The shift-light pattern (bit i lights shift light i): 15 / 0 alternating every half second in the
    // garage; the running light of launch control (player's car); else by the share of the maximum engine
    // speed: below 0.9 none, 0.93 one, 0.96 two, 0.977 three, else four.
    static int32_t ShiftPattern(const VehicleSlot& car, double sessionTime);
    // The translated "R", "%d" of a forward gear or the translated "N".
    static void GearText(const VehicleSlot& car, char* out, int32_t size);
    // The speed, km/h with "Speed Units" set, else mph.
    static int32_t Speed(const VehicleSlot& car);
    // Whether the readout and LEDs work (the LCD pages are off otherwise): another car while its engine
    // turns; the locally driven car while its ignition is on.
    static bool Working(const VehicleSlot& car);
    // The LEDs' states for the car at the time (blinking ones on in the second half of every second).
    static void LedStates(const VehicleSlot& car, double sessionTime, bool (&on)[kLedCount]);
    // The colour (0xFFRRGGBB) of a tyre tread at the temperature (Celsius, held to 30..150): blue reddening
    // up to 70, red losing its blue up to 110, then yellowing.
    static uint32_t TyreColour(double celsius);
    // "%4d %s" of the temperature (K) in Celsius "C." or, with "Measurement Units" 1, Fahrenheit "F.".
    static void FormatTemperature(double kelvin, char* out, int32_t size);

    uint8_t loaded = 0;
    Texture* readout = nullptr;          // the scene's
    Texture* lcd = nullptr;              // the scene's
    Texture* lcdBackground = nullptr;    // owned (Engine::DestroyTexture)
    Texture* statusBackground = nullptr; // owned
    Material* leds[kLedCount] = {};
    bool ledOn[kLedCount] = {};
    Texture* dials[kGaugeCount] = {}; // the scene's
    NeedleGauge gauges[kGaugeCount];

private:
    void DrawReadout(const VehicleSlot& car, bool working);
    void DrawLcd(VehicleSlot& car, bool working);
    void SwitchLeds(const VehicleSlot& car, const bool (&on)[kLedCount]);
    void LoadGauges(Engine& engine, MaterialLib& library);
    void FreeFonts();

    bool fontLoaded_[3] = {};
    // The oil warning was on last frame (the commentary hears of it as it starts).
    bool oilWarned_ = false;
};

extern CockpitDisplay gCockpitDisplay;

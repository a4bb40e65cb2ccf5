#pragma once

#include <cstdint>
#include <memory>

#include "engine/screen_panel.h"
#include "presentation/onscreen.h"

class BroadcastDisplays;
struct VehicleSlot;

// What the broadcast displays read of layers above them or not built into this one. Filled by the
// program; each is skipped when null.
struct BroadcastLinks {
    // The seconds the viewed car's last pit stop took (its service time), 0 while not known.
    float (*pitStopTime)(const VehicleSlot& car) = nullptr;
    // Session time (s) at which the car's current pit stop began; negative while it has none.
    float (*pitStopStart)(const VehicleSlot& car) = nullptr;
    // Whether a replay is loaded, and its position as a fraction 0..1.
    bool (*replayLoaded)() = nullptr;
    float (*replayFraction)() = nullptr;
};

// One display: a caption, a banner, the HUD or the pit-menu box. Drawn over its band (0 none, 1..4) and,
// with the logo flag, the animated logo.
class BroadcastDisplay {
public:
    virtual ~BroadcastDisplay() = default;
    // Draws the display in the 1280 x 1024 virtual screen; 1 when it has finished, else 0.
    virtual int Draw(BroadcastDisplays& displays) = 0;
    // Resets the kind's timers.
    virtual void Start() {}
    // The kind's step: kinds 1 and 17 start again, kind 0 advances its grid pair, kind 6 reports 1.
    virtual int Step() { return 0; }
    // Whether the band is drawn under it.
    virtual bool DrawsBand() const { return true; }

    int32_t band = 0;
    bool logo = false;
    float bannerTime = 0.0f; // s since the display started
};

// Television-style overlays over the race picture: captions that come and go (starting grid, driver,
// venue, pit stop, gap, winner, classification), banners shown while the letterbox is (instant replay,
// demo mode, pit-stop time), the HUD strip (gear, speed, shift lights, timing lines), the pit menu and a
// row of status glyphs. Every position is given in a 1280 x 1024 virtual screen scaled to the window. One
// global object run by the on-screen displays each frame; main thread only.
class BroadcastDisplays {
public:
    static constexpr int32_t kVirtualWidth = 1280;
    static constexpr int32_t kVirtualHeight = 1024;
    static constexpr int32_t kKinds = 25;
    static constexpr int32_t kBanners = 3;
    static constexpr float kGap = 0.5f; // s between two captions
    static constexpr uint32_t kBandColour = 0x80000000;
    static constexpr uint32_t kWhite = 0xFFFFFF;
    static constexpr uint32_t kYellow = 0xFFFF00;
    static constexpr uint32_t kTeamColour = 0x48AAB3;
    static constexpr uint32_t kRed = 0xFF0000;
    static constexpr const char* kFontArchive = "FONT.MAS";
    static constexpr const char* kFontNames[4] = {"FTFU30WH", "FTim24hud", "FTim24wh", "FTingame01"};
    static constexpr const char* kHudPicture = "HUD 512 64.TGA";
    // Keys (scan codes of the main keyboard's 2 and 3) that toggle the HUD and the broadcast overlay.
    static constexpr int32_t kKeyHud = 3;
    static constexpr int32_t kKeyOverlay = 4;
    // The pit menu's first line starts below the HUD's band (its foot at 160) and the HUD's status glyphs,
    // which reach a little past it.
    static constexpr float kPitMenuTop = 176.0f;
    // Its left edge while its widest value fits the window there.
    static constexpr float kPitMenuLeft = 880.0f;

    // The banners (SetPersistent): the instant replay's, by the replay; the attract mode's "DEMO MODE"
    // (shown while the letterbox is, so the attract mode opens it first); the pit stop's time, by the
    // viewed car's stop.
    enum Banner : int32_t {
        kBannerInstantReplay = 0,
        kBannerDemoMode = 1,
        kBannerPitStop = 2,
    };

    enum Kind : int32_t {
        kStartingGrid = 0,
        kDriver = 1,
        kVenue = 2,
        kPitStop = 6,
        kGapCaption = 13,
        kWinner = 17,
        kClassification = 19,
    };

    BroadcastDisplays();
    ~BroadcastDisplays();
    BroadcastDisplays(const BroadcastDisplays&) = delete;
    BroadcastDisplays& operator=(const BroadcastDisplays&) = delete;

    // Frees what exists, takes the scales from the screen, loads the fonts, builds the bands and creates
    // the displays of the game mode ("Settings Type"); no caption current.
    void Init();
    // Fonts (those loaded here), bands and displays freed.
    void Post();
    // Every existing caption started again (banner time 0, then its start).
    void RestartAll();
    // 0 shown, 1 refused (see the class comment of the source); kind -1 clears the current caption.
    int Show(int32_t kind, bool atOnce);
    // -1 or an existing banner (0 instant replay, 1 demo mode, 2 pit-stop time).
    void SetPersistent(int32_t index);
    // On: the HUD shows when it exists and "HUD" is on; off: hidden.
    void SetHud(bool on);
    // The foot of the HUD's band as a share of the screen's height while the HUD is drawn (what lies above it
    // covers the HUD's readouts), else 0.
    float HudBottom() const;
    // How the pit menu is drawn in this window: scaled to it as the HUD is, with a gap between its lines
    // that stays a few pixels wide in the smallest windows.
    PitMenuLook PitMenuLayout() const;
    // The current caption's step; when it reports finished no caption is current.
    void StepShowing();
    // Per frame: status glyphs, the current caption (not while the letterbox shows; after the gap), the
    // banner, the HUD, the HUD and overlay keys, and the pit menu.
    void Frame();
    // Text in virtual coordinates, colour 0xRRGGBB, alignment 0 left / 1 right (ends at x) / 2 centred,
    // font 0..3, scales times the screen's.
    void DrawText(const char* text, float x, float y, uint32_t colour, int32_t alignment, int32_t font,
                  float sx, float sy);
    // The width in virtual coordinates of the text drawn with the font (0..3) at the scales; 0 when the font
    // is not loaded.
    float TextWidth(const char* text, int32_t font, float sx, float sy) const;
    // The screen pixel of a virtual coordinate.
    int32_t ScreenX(float x) const { return static_cast<int32_t>(x * xScale); }
    int32_t ScreenY(float y) const { return static_cast<int32_t>(y * yScale); }

    // 100 for kind 0; 49 for 2 and 13; 51 for 19; 52 for 17; 50 for other kinds 0..24; 0 above.
    static int32_t Priority(int32_t kind);
    // The status glyphs of the viewed car (empty when none applies or they are not shown).
    void StatusGlyphs(char* out, int32_t size) const;
    bool HasKind(int32_t kind) const { return kind >= 0 && kind < kKinds && captions[kind] != nullptr; }
    BroadcastDisplay* Caption(int32_t kind) const { return HasKind(kind) ? captions[kind].get() : nullptr; }

    int32_t current = -1;
    int32_t persistent = -1;
    int32_t hud = -1;
    std::unique_ptr<BroadcastDisplay> hudDisplay;
    std::unique_ptr<BroadcastDisplay> captions[kKinds];
    std::unique_ptr<BroadcastDisplay> banners[kBanners];
    std::unique_ptr<BroadcastDisplay> pitMenuDisplay;
    float gapTimer = kGap;
    uint8_t pitMenuFlag = 1;
    float xScale = 1.0f;
    float yScale = 1.0f;
    ScreenPanel bands[4]; // bands 1..4

    static BroadcastLinks links;

private:
    void DrawDisplay(BroadcastDisplay& display);
    void DrawLogo(BroadcastDisplay& display);
    void HandleKeys();
    void Restart(BroadcastDisplay& display);

    bool fontLoaded_[4] = {};
};

extern BroadcastDisplays gBroadcastDisplays;

// The status glyph conditions the cockpit LEDs share (the viewed car).
struct CarWarnings {
    bool yellowFlag = false;
    bool blueFlag = false;
    bool disqualified = false;
    bool penalty = false;
    bool oilWarning = false;
    bool lowFuel = false;
    int32_t pitRequest = 0;
};
CarWarnings ReadCarWarnings(const VehicleSlot& car);

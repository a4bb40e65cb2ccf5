#pragma once

#include <cstdint>

#include "engine/screen_panel.h"

class NeedleGauge;
struct Texture;
struct View;
struct VehicleSlot;

// What the displays read of layers above them: the network session. Filled by the program; each is skipped
// when null.
struct OnScreenLinks {
    // The network session: the frame's check whether this machine was sent away; players ready; the host
    // advancing to the next session; a running count-down; a lagging connection; whether a remote car's
    // latency is above the player's limit and its latency in milliseconds.
    void (*checkKicked)() = nullptr;
    int (*countReadyPlayers)() = nullptr;
    bool (*isAdvancing)() = nullptr;
    bool (*hasCountdown)() = nullptr;
    bool (*isLagging)() = nullptr;
    bool (*latencyExceeds)(const VehicleSlot& car) = nullptr;
    int (*latencyMs)(const VehicleSlot& car) = nullptr;
};

// How the pit menu is drawn on its target: the font's scales, and the pixels between one line's text and
// the next (the cursor's frame lies in that room, clear of both lines when it is wide enough).
struct PitMenuLook {
    float sx = 1.0f;
    float sy = 1.0f;
    int32_t lineGap = 1;
};

// The in-race display layer, one global object: each frame, after the render pass and while the menu
// overlay is not shown, it handles the display-mode and pit-menu controls, steps the letterbox, runs the
// broadcast displays, the cockpit instruments and the message centre, draws name tags over the other cars
// and, in multiplayer, a pulsing network icon. It keeps the page the cockpit's LCD shows and the pit-menu
// cursor. Main thread only.
class OnScreen {
public:
    static constexpr int32_t kPageTiming = 0;
    static constexpr int32_t kPagePitMenu = 1;
    static constexpr int32_t kPageStatus = 2;
    static constexpr int32_t kPageAids = 3;
    static constexpr int32_t kPageTemperatures = 4;
    static constexpr int32_t kPageCount = 5;
    static constexpr int32_t kPitItems = 5;

    // Icons from the season folder's archive, 32 x 32.
    enum Icon : int32_t {
        kIconVehicleDisplay = 0,
        kIconNetProblem,
        kIconNextTrack,
        kIconNextSession,
        kIconCount
    };
    static constexpr const char* kIconArchive = "ingame.mas";
    static constexpr const char* kIconFiles[kIconCount] = {"VehicleDisplay.bmp", "NetProblem.bmp",
                                                           "NextTrack.bmp", "NextSession.bmp"};

    // Name tags: at most this many, and none below this share of the screen height.
    static constexpr int32_t kMaxTags = 3;
    static constexpr float kTagStackLimit = 0.334f;
    static constexpr float kTagRange = 175.0f;   // m
    static constexpr float kTagRangeTV = 350.0f; // m, in the TV camera modes
    static constexpr float kTagMinDistance = 3.0f;
    static constexpr float kTagHeight = 1.25f; // m above the car's position
    static constexpr const char* kTagFont = "FTFU30WH";

    int Enter();
    int Setup();
    // The broadcast displays, the cockpit instruments (when the session has cars), the message centre
    // and the icons.
    int Init();
    // Page 0, cursor 1, labels off; the message centre cleared; every caption restarted.
    int Restart();
    void Frame();
    int Post();
    int Exit();

    // The controls of this frame: Display Mode steps the page; on the pit-menu page the pit-menu
    // controls move the cursor or step the item (one per frame, Up before Down before Inc before Dec).
    void HandleInput();
    // The Display Mode control: seen from the onboard cockpit cameras the page goes from 0 to 1, and from
    // p >= 1 to the first of p+1 .. 4 whose bit of "LCD Display Modes" is set (bit 0 page 2, bit 1 page 3,
    // bit 2 page 4), else to 0; from any other camera the page toggles between 0 and 1.
    void StepPage(bool onboard);
    // The page, and the broadcast displays' pit-menu flag (page 1).
    void SetPage(int32_t newPage);
    // One item up (from 0 to 4) or down (from 4 to 0), repeating past items that offer fewer than 2
    // values (at most once round the menu).
    void MovePitCursor(bool up);
    // The viewed car's pit menu at (x, y) of the target (the screen when null) with the font: item names
    // right-aligned, values left-aligned, a frame in the colour round the cursor's line, whose right side
    // stands half a character inside the target's right edge. The menu keeps every value it can show on the
    // target: drawn at x when they all fit, else moved left (not past 0) until the widest one ends half a
    // character short of that side.
    void DrawPitMenu(int32_t x, int32_t y, uint32_t colour, const char* font, Texture* target,
                     const PitMenuLook& look = {});
    // Where DrawPitMenu, asked for x, draws the menu's left edge.
    int32_t FitPitMenu(int32_t x, const char* font, Texture* target, const PitMenuLook& look = {});
    // alignment 0 starts the text at x, 1 ends it at x, 2 centres it on x.
    static void DrawText(const char* text, int32_t x, int32_t y, const char* font, Texture* target,
                         int32_t alignment, uint32_t colour = 0xFFFFFFFF);
    // A cockpit gauge of the kind (0 revs, 1 water and 2 oil temperature, 3 oil and 4 fuel pressure) set to
    // the viewed car's reading and drawn, dial and needle, into the target.
    static void DrawNeedleGauge(int32_t kind, NeedleGauge& gauge, Texture* target);
    // The car's reading for a gauge kind and the gauge's range: rpm 0..10000, water and oil in Fahrenheit
    // 120..280, oil pressure in psi -3..100, fuel pressure in psi 0..12. The temperatures and pressures are
    // the locally driven car's model's (other cars read the bottom of the range). False for another kind.
    static bool GaugeReading(int32_t kind, const VehicleSlot& car, double* reading, double* min, double* max);
    // Name tags seen from the camera manager's active view, or from the given one.
    void DrawNameTags();
    void DrawNameTags(const View* view);
    void DrawNetIcon();

    // The colour between a and b (0xAARRGGBB) pulsing once per second of the time: b at the half second.
    static uint32_t PulseColour(uint32_t a, uint32_t b, double time);
    // "STOP/GO:", "FUEL:", "TYRES:", "WING:", "DAMAGE:", else "ERROR".
    static const char* PitItemName(int32_t item);
    // The item's value count and text by the links, else from the pit state's own fields.
    static int PitValueCount(VehicleSlot& car, int32_t item);
    static const char* PitValueText(VehicleSlot& car, int32_t item);
    // The width in the font at the scales of the widest value text the car's pit menu can show.
    static int32_t WidestPitValue(VehicleSlot& car, const char* font, float sx = 1.0f, float sy = 1.0f);

    // The number of tags the last DrawNameTags drew, and their slots (nearest first).
    int32_t TagCount() const { return tagCount_; }
    int32_t TagSlot(int32_t i) const { return tagSlots_[i]; }
    bool IconLoaded(int32_t icon) const { return icons_[icon].Polygon() != nullptr; }

    int32_t page = kPageTiming;
    int32_t pitCursor = 1;
    uint8_t labels = 0;

    static OnScreenLinks links;

private:
    void LoadIcons();
    void DrawNameTag(int32_t x, int32_t y, int32_t carY, float scaleX, float scaleY, const char* text,
                     bool lagging);

    ScreenPanel icons_[kIconCount];
    int32_t tagCount_ = 0;
    int32_t tagSlots_[kMaxTags] = {};
};

extern OnScreen gOnScreen;

#pragma once

// The black cinema bars at the top and bottom of the screen, drawn during temporary cinematic views. The
// bars grow or shrink toward their target at a rate; at full size each covers a tenth of the screen height.
// One global object, main thread only.
class Letterbox {
public:
    // The broadcast displays' HUD, which the bars hide while they show (filled by the program; skipped when
    // null).
    struct Links {
        bool (*hudShown)() = nullptr;
        void (*setHud)(bool shown) = nullptr;
    };

    static constexpr float kFullBar = 0.1f; // of the screen height
    static constexpr unsigned kBarColour = 0xFF000000u;

    // No bars, rate 1 per second, no screen size; not initialised. A HUD the bars hid is shown again.
    void Reset();
    // Reset, then the screen size from the video manager.
    void Init();
    // The bars grow to full size over seconds (over one second for 0 or less).
    void Open(float seconds);
    // The bars shrink away over seconds; for 0 or less one step runs at once.
    void Close(float seconds);
    // Once per frame from the on-screen displays: hides the HUD while bars show (and brings it back when
    // they are gone), draws the bars on the back buffer (when a device exists) and moves their size toward
    // the target by the real frame time.
    void Step();
    // The bar height as a fraction of the screen height.
    float BarFraction() const { return kFullBar * fraction; }

    float fraction = 0.0f; // 0..1
    float target = 0.0f;   // 0 or 1
    float rate = 1.0f;     // per second
    float width = 0.0f;    // pixels
    float height = 0.0f;
    bool initialised = false;
    // The bars hid the HUD, which comes back with them gone.
    bool hudHidden = false;

    static Links links;
};

extern Letterbox gLetterbox;

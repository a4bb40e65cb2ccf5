#pragma once

#include <cstdint>
#include <memory>

class PerfTimer;

// The small frame-rate counter of the video manager: the number of frames of the last whole second, drawn
// at (992, 2) of a 1024 by 768 virtual screen with the batched font "FTFRAMERATE" from the options folder's
// "FONT.MAS". Set up hidden on the first frame of every loaded session, shown and hidden with Left
// Control+F, freed with the session. Without the archive or the font it stays unavailable and does
// nothing. Main thread only.
class FrameRateDisplay {
public:
    static constexpr int32_t kUnavailable = 0;
    static constexpr int32_t kAvailable = 2;
    static constexpr int32_t kHidden = 0;
    static constexpr int32_t kShown = 2;
    static constexpr const char* kFont = "FTFRAMERATE";
    static constexpr const char* kFontFile = "FTFRAMERATE.BMP";
    static constexpr const char* kArchive = "FONT.MAS";
    static constexpr int32_t kTextX = 992;
    static constexpr int32_t kTextY = 2;

    FrameRateDisplay();
    ~FrameRateDisplay();
    FrameRateDisplay(const FrameRateDisplay&) = delete;
    FrameRateDisplay& operator=(const FrameRateDisplay&) = delete;

    // Mode shown, a new timer, the font loaded and styled for the screen (state kAvailable when it was).
    // Always 0.
    int Init();
    // The timer and the font freed, every field 0.
    void Free();
    // Only while available: the mode, the timer restarted, the count 0; hidden also unbinds the font's
    // texture.
    void SetMode(int32_t newMode);
    // Only while available: counts the frame; each whole second the count of that second becomes the text
    // (shown mode) and counting starts again; shown, the text is drawn every frame.
    void Draw();

    int32_t state = kUnavailable;
    int32_t mode = kHidden;
    int32_t frameCount = 0;
    std::unique_ptr<PerfTimer> timer;
    int32_t x = 0;
    int32_t y = 0;
    char text[64] = {};
};

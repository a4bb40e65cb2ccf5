#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "presentation/screen_page.h"

struct Texture;

// The loading screen of a track: a page of 800 by 600 built in a 1024 by 1024 picture and shown scaled to
// the whole screen. The track's picture ("<stem>_LOD.jpg", else "df_LOD.bmp") fills the page; a band of
// 102 at its top is black, and the bar, the track picture's own strip, grows across it with the progress
// (redrawn only when it has grown by 3 pixels), the logo ("logo_LOD.bmp", black transparent) over it; the
// track's name (font "FTIM28WHT") and "loading..." (font "FTIM18WHT") end at x 780. The progress runs from 0
// to 100 while the scene loads, on from 101 while the cars load, and the load is over at
// floor(1.5 x cars + 113), when the second picture ("<stem>_LOD_2.jpg", else "df_LOD2.bmp") is shown. The
// stem is the scene file's folder and the first four characters of its base name. Missing pictures and
// fonts are simply not drawn; headless (no frame draws) nothing is loaded for the page or drawn. Main
// thread only (the scene load reports on the main thread).
class LoadingScreen {
public:
    static constexpr int32_t kPageWidth = 800;
    static constexpr int32_t kPageHeight = 600;
    static constexpr int32_t kPageSide = 1024;
    static constexpr int32_t kBandHeight = 102;
    static constexpr int32_t kRedrawStep = 3;
    static constexpr int32_t kNoBar = -999;
    static constexpr int32_t kTextRight = 780;
    static constexpr int32_t kTitleY = 117;
    static constexpr int32_t kLoadingY = 515;
    // The progress the scene reaches, at which the cars begin.
    static constexpr float kSceneDone = 101.0f;
    static constexpr const char* kTitleFont = "FTIM28WHT";
    static constexpr const char* kLoadingFont = "FTIM18WHT";

    LoadingScreen();
    ~LoadingScreen();
    LoadingScreen(const LoadingScreen&) = delete;
    LoadingScreen& operator=(const LoadingScreen&) = delete;

    // floor(1.5 x vehicles + 113): the progress at which the load is over.
    static int32_t StepCount(int32_t vehicles);
    // The scene file's path without its extension, cut after the folder's backslash to the first four
    // characters of the base name.
    static std::string PictureStem(const char* sceneFile);
    // The bar's end for a progress, page pixels: progress x 800 / steps, truncated.
    static int32_t BarEnd(float progress, int32_t steps);

    // One report of the load's progress (first: the scene load's first report). Always 0.
    int32_t Step(uint8_t first, float progress);
    // Everything of a load freed (also when a load is abandoned).
    void Free();

    int32_t lastBarEnd = kNoBar;
    // Pictures of the load, owned; null when missing or when the load is over.
    Texture* trackPicture = nullptr;
    Texture* secondPicture = nullptr;
    Texture* logo = nullptr;
    // The page, while a load runs.
    const ScreenPage& Page() const { return page_; }

private:
    void Begin();
    void End();
    void DrawTextEndingAt(const char* font, const char* text, int32_t right, int32_t y);
    void LoadFonts();
    void FreeFonts();
    void Show() { page_.Show(kPageWidth, kPageHeight); }

    ScreenPage page_;
    bool loadedTitleFont_ = false;
    bool loadedLoadingFont_ = false;
};

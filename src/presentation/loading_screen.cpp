/*
 * Shows the progress of a track load on a page that lives from the first report to the last. A
 * first report makes Step run Begin, which frees what an earlier load left, obtains the page and
 * draws its fixed parts; later reports lengthen the bar, and the one that reaches StepCount runs
 * End, which shows the second picture and frees everything. When Begin gets no page, or runs
 * headless, the page is not ready and the drawing steps skip themselves, while the music and the
 * other hooks are still served.
 */
#include "presentation/loading_screen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/config.h"
#include "core/dict.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/font.h"
#include "engine/gfx_device.h"
#include "engine/perf_timer.h"
#include "engine/texture.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "presentation/vidman.h"
#include "vehicle/dynman.h"

namespace {

constexpr const char* kTrackPicture = "_LOD.jpg";
constexpr const char* kTrackFallback = "df_LOD.bmp";
constexpr const char* kSecondPicture = "_LOD_2.jpg";
constexpr const char* kSecondFallback = "df_LOD2.bmp";
constexpr const char* kLogo = "logo_LOD.bmp";
constexpr const char* kFontArchive = "FONT.MAS";
constexpr const char* kLoading = "loading...";
constexpr size_t kStemCharacters = 4;
constexpr size_t kTrackNameSize = 256;
constexpr float kMusicFade = 1.0f; // s
// Pictures are copied as they are (-1: no key); the logo's black is transparent.
constexpr int32_t kNoKey = -1;
constexpr int32_t kBlackKey = 0;
// Engine format codes of 32-bit pictures: with alpha, and colour only.
constexpr uint32_t kFormatWithAlpha = 8;
constexpr uint32_t kFormatColourIn32 = 7;

// The scene file the session loads: the profile's, else the catalogue's current one.
const char* SceneFile() {
    const char* file = gPlayerFile.sceneFile.value.Text();
    return file[0] != '\0' ? file : gSceneList.CurrentSceneFile();
}

// Tries the name, then the fallback, and returns the first that loads. The caller owns the picture
// and frees it with DestroyPicture; null means no engine or that neither file loaded.
Texture* LoadPicture(const std::string& name, const char* fallback, uint32_t code) {
    Engine* engine = gVidMan.engine.engine;
    if (engine == nullptr) {
        return nullptr;
    }
    for (const char* candidate : {name.c_str(), fallback}) {
        if (candidate == nullptr || candidate[0] == '\0') {
            continue;
        }
        Texture* picture = nullptr;
        if (engine->LoadTexture(&picture, candidate, code, Texture::kKindSystem) == kEngineOk &&
            picture != nullptr) {
            return picture;
        }
    }
    return nullptr;
}

// Nulls the caller's pointer, so End can destroy the pictures and then call Free, which goes over
// the same pointers again.
void DestroyPicture(Texture*& picture) {
    if (picture != nullptr) {
        picture->Release();
        delete picture;
        picture = nullptr;
    }
}

// The track is introduced as its load begins, when the profile asks for it.
void IntroduceTrack() {
    if (gPlayerFile.trackLoadCommentary.value == 1 && VidMan::links.introduceTrack != nullptr) {
        VidMan::links.introduceTrack();
    }
}

// Seconds of real time between two reports, for servicing the music.
PerfTimer& ReportTimer() {
    // One timer shared by Begin, which sets its source, and Step, which takes the laps.
    static PerfTimer timer;
    return timer;
}

} // namespace

LoadingScreen::LoadingScreen() = default;

LoadingScreen::~LoadingScreen() {
    Free();
}

int32_t LoadingScreen::StepCount(int32_t vehicles) {
    // 20 cars give 30 + 113 = 143 steps; 21 cars give 144.5, floored to 144.
    return static_cast<int32_t>(std::floor(1.5 * static_cast<double>(vehicles) + 113.0));
}

std::string LoadingScreen::PictureStem(const char* sceneFile) {
    std::string path = sceneFile != nullptr ? sceneFile : "";
    const size_t slash = path.find_last_of("\\/");
    // Either kind of slash ends the folder. "Tracks\Speedway.scn" becomes "Tracks\Spee"; for
    // "Oval.v2\Track" the only full stop lies before baseStart, so nothing is cut there and the
    // result is "Oval.v2\Trac".
    const size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    // Only a full stop of the base name starts an extension.
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot >= baseStart) {
        path.erase(dot);
    }
    if (path.size() > baseStart + kStemCharacters) {
        path.erase(baseStart + kStemCharacters);
    }
    return path;
}

int32_t LoadingScreen::BarEnd(float progress, int32_t steps) {
    if (steps <= 0 || !std::isfinite(progress)) {
        return 0;
    }
    // With 143 steps, progress 50 gives 50 x 800 / 143 = 279.7, so the bar ends at 279.
    const double x = static_cast<double>(progress) * kPageWidth / steps;
    // Clamped before the cast, because converting a double outside the int32_t range is undefined.
    return static_cast<int32_t>(std::clamp(x, -1.0e6, 1.0e6));
}

int32_t LoadingScreen::Step(uint8_t first, float progress) {
    if (first != 0) {
        Begin();
    }
    const int32_t steps = StepCount(gDynMan.vehicleCount);
    if (static_cast<float>(steps) <= progress) {
        End();
    } else {
        gHWInput.keyboard.Poll(0.0f);
        if (gHWInput.keyboard.IsKeyTriggered(VidMan::kKeySpace) && VidMan::links.stopCommentary != nullptr) {
            VidMan::links.stopCommentary();
        }
        const int32_t x = BarEnd(progress, steps);
        // Begin sets lastBarEnd to -999, so the first report draws even at x 0; after that x has
        // to gain 3 pixels.
        if (x >= lastBarEnd + kRedrawStep && page_.Ready()) {
            lastBarEnd = x;
            const int32_t bar = std::clamp(x, 0, kPageWidth);
            // The bar shows the picture's left part up to x, and black covers the rest of the
            // band. The minimums keep the copy inside a picture smaller than the page. The logo
            // comes last because both of these paint over its place.
            if (trackPicture != nullptr) {
                page_.Copy(trackPicture, 0, 0, std::min(bar, trackPicture->width),
                           std::min(kBandHeight, trackPicture->height), kNoKey);
                gOSMan.PumpMessages();
            }
            page_.Black(bar, 0, kPageWidth - bar, kBandHeight);
            if (logo != nullptr) {
                page_.Copy(logo, 0, 0, logo->width, logo->height, kBlackKey);
            }
            Show();
        }
        if (VidMan::links.fadeOutMusic != nullptr) {
            VidMan::links.fadeOutMusic(kMusicFade, static_cast<float>(ReportTimer().GetLapSeconds()));
        }
    }
    if (VidMan::links.drawLoadingPage != nullptr) {
        VidMan::links.drawLoadingPage(progress);
    }
    return 0;
}

void LoadingScreen::Begin() {
    // An abandoned load never reached End; without this its pictures would leak when the pointers
    // are overwritten below.
    Free();
    ReportTimer().SetSource(PerfTimer::kSourcePerformanceCounter);
    lastBarEnd = kNoBar;
    // Headless nobody sees the page: its pictures and fonts are not loaded and nothing is drawn (a redraw
    // every few cars was a large share of a big field's load). The load's reports go on as ever.
    if (gSession.headless) {
        IntroduceTrack();
        return;
    }
    // The menus' bitmap is borrowed when there is one; otherwise the screen makes a page of its
    // own.
    const bool menus =
        VidMan::links.bbuf != nullptr && page_.Borrow(VidMan::links.bbuf(), VidMan::links.showBBufFrame);
    if (!menus && !page_.Make(kPageSide)) {
        return;
    }
    // Pictures are loaded in the page's format, so the page has to exist before this.
    const uint32_t code = page_.FormatCode();
    const std::string stem = PictureStem(SceneFile());
    trackPicture = LoadPicture(stem + kTrackPicture, kTrackFallback, code);
    if (trackPicture != nullptr) {
        page_.Copy(trackPicture, 0, 0, trackPicture->width, trackPicture->height, kNoKey);
        page_.Black(0, 0, kPageWidth, kBandHeight);
        Show();
    }
    secondPicture = LoadPicture(stem + kSecondPicture, kSecondFallback, code);
    // Black is the logo's transparent colour: on a page with alpha (the menus' bitmap) a black pixel is
    // opaque black, which the key would not match, so the logo is read as colour only.
    logo = LoadPicture(kLogo, nullptr, code == kFormatWithAlpha ? kFormatColourIn32 : code);
    IntroduceTrack();

    // Has to precede the text, since DrawTextEndingAt finds its fonts by name. The text goes onto
    // the page only and reaches the screen with the next Show.
    LoadFonts();
    char name[kTrackNameSize] = {};
    SeasonRaces::GetTrackName(name, static_cast<int>(sizeof name));
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // accented letters can have.
    for (char* c = name; *c != '\0'; ++c) {
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    char translated[Dictionary::kOutputSize];
    gDictionary.Translate(name, translated, sizeof translated);
    DrawTextEndingAt(kTitleFont, translated, kTextRight, kTitleY);
    gDictionary.Translate(kLoading, translated, sizeof translated);
    DrawTextEndingAt(kLoadingFont, translated, kTextRight, kLoadingY);
}

void LoadingScreen::End() {
    if (page_.Ready() && secondPicture != nullptr) {
        page_.Copy(secondPicture, 0, 0, secondPicture->width, secondPicture->height, kNoKey);
        Show();
    }
    DestroyPicture(secondPicture);
    DestroyPicture(trackPicture);
    DestroyPicture(logo);
    if (VidMan::links.resetMixPreference != nullptr) {
        VidMan::links.resetMixPreference();
    }
    Free();
}

void LoadingScreen::Free() {
    DestroyPicture(secondPicture);
    DestroyPicture(trackPicture);
    DestroyPicture(logo);
    FreeFonts();
    page_.Free();
}

void LoadingScreen::DrawTextEndingAt(const char* font, const char* text, int32_t right, int32_t y) {
    Engine* engine = gVidMan.engine.engine;
    Font* f = engine != nullptr ? engine->FindFont(font) : nullptr;
    if (f == nullptr || !page_.Ready()) {
        return;
    }
    // The text is measured first so that it can end at a fixed place: a width of 200 with right at
    // 780 starts at x 580.
    int32_t width = 0;
    f->MeasureText(text, &width, nullptr, 0);
    f->DrawText(text, right - width, y, page_.Target());
}

void LoadingScreen::LoadFonts() {
    Engine* engine = gVidMan.engine.engine;
    if (engine == nullptr) {
        return;
    }
    // A font that is already there belongs to someone else. The loaded flags are set just for
    // fonts loaded here, and FreeFonts goes by them, so it leaves the others alone.
    const bool title = engine->FindFont(kTitleFont) != nullptr;
    const bool loading = engine->FindFont(kLoadingFont) != nullptr;
    if (title && loading) {
        return;
    }
    engine->AddSearchPath(gConfig.OptionsFolder());
    MasArchive* archive = nullptr;
    if (Engine::OpenMasFile(&archive, kFontArchive) != kEngineOk || archive == nullptr) {
        return;
    }
    // Glyphs copied into the page (blit mode), their background left out.
    Font* font = nullptr;
    if (!title) {
        loadedTitleFont_ = engine->LoadFont(&font, "FTIM28WHT.BMP", Font::kLoadColorKey) == kEngineOk;
    }
    if (!loading) {
        loadedLoadingFont_ = engine->LoadFont(&font, "FTIM18WHT.BMP", Font::kLoadColorKey) == kEngineOk;
    }
    Engine::CloseMasFile(archive);
}

void LoadingScreen::FreeFonts() {
    Engine* engine = gVidMan.engine.engine;
    // Pairs each flag with its font's name, because LoadFonts keeps no font pointers. The flag is
    // cleared even when the engine or the font has gone, so a second call does nothing.
    for (auto [loaded, name] : {std::pair<bool*, const char*>{&loadedTitleFont_, kTitleFont},
                                std::pair<bool*, const char*>{&loadedLoadingFont_, kLoadingFont}}) {
        if (*loaded && engine != nullptr) {
            if (Font* font = engine->FindFont(name); font != nullptr) {
                engine->FreeFont(font);
            }
        }
        *loaded = false;
    }
}

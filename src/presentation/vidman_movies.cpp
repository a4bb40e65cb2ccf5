#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/stopwatch.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/texture.h"
#include "engine/video_texture.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "platform/clock.h"
#include "presentation/screen_page.h"
#include "presentation/vidman.h"

namespace {

// The step the movie and picture loops poll the input with, s.
constexpr float kPollStep = 0.05f;
// Movies are decoded into a page at least this large (the front end's movie surface).
constexpr int32_t kMoviePage = 512;
constexpr int32_t kLargestPage = 4096;
constexpr int32_t kInstallPathSize = 512;

int32_t PageFor(int32_t width, int32_t height) {
    int32_t side = kMoviePage;
    while (side < width || side < height) {
        if (side >= kLargestPage) {
            return 0;
        }
        side <<= 1;
    }
    return side;
}

bool KeyArrived() {
    return gHWInput.keyboard.eventCount > 0;
}

} // namespace

int VidMan::PlayMovie(const char* path, uint8_t skippable) {
    if (path == nullptr || !HasDevice()) {
        return 1;
    }
    void* sound = links.movieSoundDriver != nullptr ? links.movieSoundDriver() : nullptr;
    const uint32_t soundFlags = sound != nullptr ? VideoTexture::kFlagMilesSound : 0;
    VideoTexture* movie = nullptr;
    if (VideoTexture::Open(&movie, path, soundFlags, sound) != kEngineOk) {
        // Not found as given: where the game was installed from, when that is set.
        char installed[kInstallPathSize];
        if (std::strlen(path) >= sizeof installed) {
            return 1;
        }
        std::snprintf(installed, sizeof installed, "%s", path);
        if (!gConfig.PrependInstallSource(installed, kInstallPathSize) ||
            VideoTexture::Open(&movie, installed, soundFlags, sound) != kEngineOk) {
            return 1;
        }
    }
    const bool musicWasPlaying = links.pauseMusic != nullptr && links.pauseMusic();

    // A movie that fits plays in the menus' movie bitmap, a larger one on a page of its own; either way
    // the movie's own area fills the screen.
    ScreenPage page;
    const bool menus = movie->width <= kMoviePage && movie->height <= kMoviePage && links.abuf != nullptr &&
                       page.Borrow(links.abuf(), nullptr);
    const int32_t side = menus ? kMoviePage : PageFor(movie->width, movie->height);
    if (side == 0 || (!menus && !page.Make(side))) {
        VideoTexture::Destroy(movie);
        if (musicWasPlaying && links.resumeMusic != nullptr) {
            links.resumeMusic();
        }
        return 1;
    }
    page.Show(movie->width, movie->height);
    page.Black(0, 0, side, side);
    movie->SetVolume(gPlayerFile.soundFXVolume.value);
    for (;;) {
        const bool ended = movie->Update(page.Target(), 0, 0, 0) != 0;
        page.Show(movie->width, movie->height);
        gHWInput.Poll(kPollStep);
        if (skippable != 0 && KeyArrived()) {
            // The key that ended the movie does not reach what comes after it.
            gHWInput.Poll(kPollStep);
            break;
        }
        if (gOSMan.PumpMessages() < 0) {
            // Closed while the movie played: the game ends once the menus see it.
            gSession.RequestQuit();
            break;
        }
        if (ended) {
            break;
        }
    }
    VideoTexture::Destroy(movie);
    page.Free();
    if (menus && links.releaseABufTexture != nullptr) {
        links.releaseABufTexture();
    }
    if (musicWasPlaying && links.resumeMusic != nullptr) {
        links.resumeMusic();
    }
    return 0;
}

bool VidMan::ShowPicture(const char* path, float seconds, uint8_t skippable) {
    Engine* e = engine.engine;
    if (path == nullptr || e == nullptr || !HasDevice()) {
        return false;
    }
    ScreenPage page;
    if ((links.bbuf == nullptr || !page.Borrow(links.bbuf(), links.showBBufFrame)) &&
        !page.Make(LoadingScreen::kPageSide)) {
        return false;
    }
    Texture* picture = nullptr;
    if (e->LoadTexture(&picture, path, page.FormatCode(), Texture::kKindSystem) != kEngineOk) {
        const std::string inOptions = std::string(gConfig.OptionsFolder()) + path;
        if (e->LoadTexture(&picture, inOptions.c_str(), page.FormatCode(), Texture::kKindSystem) !=
            kEngineOk) {
            return false;
        }
    }
    page.Copy(picture, 0, 0, picture->width, picture->height, -1);
    page.Show(LoadingScreen::kPageWidth, LoadingScreen::kPageHeight);
    TRACE(2, "The picture %s shows for %.1f s", path, static_cast<double>(seconds));
    Stopwatch watch;
    watch.Init(Stopwatch::kModeCounter);
    while (watch.Elapsed() < static_cast<double>(seconds)) {
        if (skippable != 0) {
            gHWInput.Poll(kPollStep);
            if (KeyArrived()) {
                break;
            }
        }
        if (gOSMan.PumpMessages() < 0) {
            gSession.RequestQuit();
            break;
        }
        platform::Sleep(static_cast<uint32_t>(kPollStep * 1000.0f));
    }
    e->DestroyTexture(picture);
    return true;
}

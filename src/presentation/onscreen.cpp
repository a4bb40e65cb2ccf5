#include "presentation/onscreen.h"

#include "core/config.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/font.h"
#include "game/message_center.h"
#include "game/replay_status.h"
#include "presentation/letterbox.h"
#include "presentation/vidman.h"

OnScreen gOnScreen;

namespace {

constexpr const char* kFontArchive = "FONT.MAS";
constexpr const char* kMessageFontFile = "FTFU30WH.BMP";

// The message centre's font, batched, from the options folder's font archive; nothing when it is missing
// (the centre then keeps its lines without drawing them).
void LoadMessageFont() {
    Engine* engine = gVidMan.engine.engine;
    if (engine == nullptr || engine->FindFont(MessageCenter::kFont) != nullptr) {
        return;
    }
    engine->AddSearchPath(gConfig.OptionsFolder());
    MasArchive* archive = nullptr;
    if (Engine::OpenMasFile(&archive, kFontArchive) != kEngineOk || archive == nullptr) {
        return;
    }
    Font* font = nullptr;
    engine->LoadFont(&font, kMessageFontFile, Font::kFlagBatched | Font::kLoadColorKey);
    Engine::CloseMasFile(archive);
}

} // namespace

int OnScreen::Enter() {
    TRACE(2, "Entered OnScreen::Enter()");
    return 0;
}

int OnScreen::Setup() {
    TRACE(2, "Entered OnScreen::Setup()");
    return 0;
}

int OnScreen::Init() {
    TRACE(2, "Entered OnScreen::Init()");
    LoadMessageFont();
    gMessageCenter.Init();
    return 0;
}

int OnScreen::Restart() {
    TRACE(2, "Entered OnScreen::Restart()");
    gMessageCenter.Clear();
    return 0;
}

void OnScreen::Frame() {
    gLetterbox.Step();
    if (!gReplayStatus.IsPlayingBack()) {
        gMessageCenter.Draw();
    }
}

int OnScreen::Post() {
    TRACE(2, "Entered OnScreen::Post()");
    gMessageCenter.FreePanel();
    return 0;
}

int OnScreen::Exit() {
    TRACE(2, "Entered OnScreen::Exit()");
    return 0;
}

#include "audio/sound.h"

#include <algorithm>
#include <cmath>

#include "audio/commentary.h"
#include "audio/name_samples.h"
#include "audio/sound_system.h"
#include "core/trace_log.h"
#include "game/commentary_stats.h"
#include "game/plrfile.h"

Sound gSound;

int Sound::Enter() {
    TRACE(2, "Entered Sound::Enter()");
    if (system != nullptr) {
        system->Shutdown();
    }
    system = SoundSystem::Create(1);
    system->SetQuality(2);
    if (system->Startup() != 0) {
        TRACE(1, "No audio device: the game runs silent");
        system = nullptr;
    } else {
        system->SetMasterVolume(1.0f);
        system->AllocateVoices(gPlayerFile.maximumEffects.value);
    }
    // The commentary's names of the catalogue's drivers; the profile marks the player's among them.
    gNameSamples.LoadDrivers();
    if (gCommentary.Start(system) == 0) {
        gCommentary.OpenBanks(0);
        gCommentary.OpenBanks(1);
    }
    // The race hooks speak through the commentary; without a device their requests still queue.
    gCommentaryStats.speech = CommentarySpeech{[](int32_t phrase, int32_t a, int32_t b, int32_t value) {
                                                   CommentaryEvent event;
                                                   event.Set(phrase, a, b, value);
                                                   return gCommentary.Queue(event);
                                               },
                                               [](int32_t phrase) { return gCommentary.Cancel(phrase); },
                                               []() {
                                                   gCommentary.StopIfSpeaking(gCommentary.currentPhrase);
                                                   gCommentary.Reset();
                                               }};
    return 0;
}

int Sound::Setup() {
    TRACE(2, "Entered Sound::Setup()");
    return 0;
}

int Sound::Init() {
    TRACE(2, "Entered Sound::Init()");
    return 0;
}

int Sound::Restart() {
    TRACE(2, "Entered Sound::Restart()");
    gCommentary.Reset();
    return 0;
}

void Sound::Update() {
    // While paused the voices stay stopped: the system's update would start the loops again.
    if (system != nullptr && paused == 0) {
        system->Update();
    }
    if (paused == 0) {
        gCommentary.Update();
    }
}

int Sound::Post() {
    TRACE(2, "Entered Sound::Post()");
    gCommentary.SilencePitWall();
    return 0;
}

int Sound::Exit() {
    TRACE(2, "Entered Sound::Exit()");
    gCommentary.CloseBanks(0);
    gCommentary.CloseBanks(1);
    gCommentary.Shutdown();
    gCommentaryStats.speech = CommentarySpeech{};
    gNameSamples.Free();
    if (system != nullptr) {
        system->Shutdown();
        system = nullptr;
    }
    return 0;
}

void Sound::PauseAll() {
    paused = 1;
    if (system != nullptr) {
        system->PauseAll();
    }
}

void Sound::ResumeAll() {
    paused = 0;
    if (system != nullptr) {
        system->ResumeAll();
    }
}

void Sound::PlayNotice(int, float) {}

void Sound::SetRateScale(float rate) {
    rateScale = std::isnan(rate) ? 1.0f : std::clamp(rate, 0.001f, 10.0f);
    if (system != nullptr) {
        system->SetRateScale(rateScale);
    }
}

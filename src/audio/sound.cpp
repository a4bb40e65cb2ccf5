#include "audio/sound.h"

#include <algorithm>
#include <cmath>

#include "audio/name_samples.h"
#include "core/trace_log.h"

Sound gSound;

int Sound::Enter() {
    TRACE(2, "Entered Sound::Enter()");
    // The commentary's names of the catalogue's drivers; the profile marks the player's among them.
    gNameSamples.LoadDrivers();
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
    return 0;
}

void Sound::Update() {}

int Sound::Post() {
    TRACE(2, "Entered Sound::Post()");
    return 0;
}

int Sound::Exit() {
    TRACE(2, "Entered Sound::Exit()");
    gNameSamples.Free();
    return 0;
}

void Sound::PauseAll() {
    paused = 1;
}

void Sound::ResumeAll() {
    paused = 0;
}

void Sound::PlayNotice(int, float) {}

void Sound::SetRateScale(float rate) {
    rateScale = std::isnan(rate) ? 1.0f : std::clamp(rate, 0.001f, 10.0f);
}

#pragma once

#include "audio/ambient_sounds.h"

class SoundSystem;

// The game's sound manager: music, crowd, ambient sounds, notices and the vehicles' sounds. One global
// object, main thread only.
class Sound {
public:
    // The ambient notices message 3/6 chooses from at random.
    static constexpr int kFirstAmbientNotice = 5;
    static constexpr int kAmbientNoticeCount = 3;

    // Always 0.
    int Enter();
    int Setup();
    int Init();
    int Restart();
    void Update();
    int Post();
    int Exit();

    void PauseAll();
    void ResumeAll();
    // Plays notice sound index at a volume 0..1 through the notice stream.
    void PlayNotice(int index, float volume);
    // The playback-rate scale of every sample (replay fast and slow motion), held to 0.001..10.
    void SetRateScale(float rate);

    // The sound system while it runs: null before Enter, after Exit and when it could not start (the
    // game then runs silent).
    SoundSystem* system = nullptr;
    AmbientSounds ambient;
    // 1 between PauseAll and ResumeAll.
    int paused = 0;
    float rateScale = 1.0f;
};

extern Sound gSound;

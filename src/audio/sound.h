#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/ambient_sounds.h"
#include "audio/sound_system.h"
#include "audio/vehicle_sound_set.h"

class Scene;
class SoundStream;
struct View;

// What the sound manager asks of the program's other parts, filled by the program; a null entry reads as
// "none".
struct SoundHooks {
    // The camera manager's active view: ambient emitters sound only while their instance is visible in it.
    const View* (*activeView)() = nullptr;
};

// The game's sound manager: it starts the sound system and keeps the pointer every other sound user goes
// through; it plays the menu music, the pit radio and the notices on its three streams, keeps the crowd's
// loudness and the track's ambient emitters, and each frame voices every car's sound set, the ambience and
// the sound system. One global object, main thread only.
class Sound {
public:
    // The notices: index 0..7 of the notice table (files below the sound folder).
    static constexpr int kNoticeCount = 8;
    static constexpr const char* kNoticeFiles[kNoticeCount] = {
        "options\\welcome.wav",      "options\\playerJoined.wav",  "options\\playerLeft.wav",
        "options\\playerKicked.wav", "options\\chatMessageIn.wav", "ambient\\thunder_1.wav",
        "ambient\\thunder_2.wav",    "ambient\\thunder_3.wav"};
    // The ambient notices message 3/6 chooses from at random.
    static constexpr int kFirstAmbientNotice = 5;
    static constexpr int kAmbientNoticeCount = 3;
    // The music bank used when the music folder holds no music, and its order of entries.
    static constexpr int kMusicBankId = 100;
    static constexpr const char* kMusicBankFile = "musicHD.SDT";
    static constexpr int kMusicBankOrder[4] = {0, 2, 3, 1};
    // The pit radio, below the sound folder.
    static constexpr const char* kPitRadioFile = "Pit\\pitSounds.mp3";
    // Fade states.
    static constexpr int kFadeNone = 0;
    static constexpr int kFadeIn = 1;
    static constexpr int kFadeOut = 2;

    // Phases; each returns 0.
    int Enter();
    int Setup();
    // The ambient emitters of the session's track scene.
    int Init(Scene* trackScene);
    int Restart();
    void Update();
    int Post();
    int Exit();

    // Music (menus, attract mode, replays, loading screens). Each does nothing without its stream.
    void StartMusic();
    void StopMusic();
    // The music service: fades, and the next piece when one ended; dt (s) not above 0 takes the frame time.
    void UpdateMusic(float dt);
    void FadeInMusic(float seconds);
    void FadeOutMusic(float seconds);
    void SetMusicVolume(float volume);
    bool IsMusicPlaying() const;
    void PauseMusic();
    void ResumeMusic();

    // Every sample and stream; PauseAll and StopAll return the system's result (0 without a system).
    int PauseAll();
    void ResumeAll();
    int StopAll();
    // 1: the session's mix, anything else the menus'.
    void SetMixPreference(int flag);
    // The playback-rate scale of every sample (replay fast and slow motion), held to 0.001..10.
    void SetRateScale(float rate);
    void ClearEnvironment();
    // Plays notice index (0..7) at a volume 0..1 through the notice stream, cutting off the one playing.
    void PlayNotice(int index, float volume);
    // A notice that comes while the in-race menu shows is held, the latest in place of any before it, and
    // plays at the first frame's update after the menu has closed; a session's restart or end drops it.
    void HoldNotice(int index, float volume);
    // The held notice's index, -1 for none.
    int HeldNotice() const { return heldNotice_; }
    void PlayPitRadio();
    void StopPitRadio();
    // The camera's listener of this frame (position m, three angles rad, velocity m/s); after a camera cut
    // (jumped) it moves without velocity. Nothing without a sound system.
    void PlaceListener(const float position[3], const float orientation[3], const float velocity[3],
                       bool jumped);

    // The music folder's files in play order, and the cursor (-1 before the first piece).
    const std::vector<std::string>& Playlist() const { return playlist_; }
    int PlaylistCursor() const { return playlistCursor_; }
    int MusicBankCursor() const { return musicBankCursor_; }
    SoundStream* MusicStream() const { return musicStream_; }
    SoundStream* PitRadioStream() const { return pitRadioStream_; }
    SoundStream* NoticeStream() const { return noticeStream_; }

    // The sound system while it runs: null before Enter, after Exit and when it could not start (the
    // game then runs silent).
    SoundSystem* system = nullptr;
    SoundHooks hooks;
    AmbientSounds ambient;
    // The samples of each vehicle slot's car, by slot number: loaded and released with the car, voiced
    // each frame from the car's sound state.
    static constexpr int kVehicleSetCount = 104;
    VehicleSoundSet vehicleSets[kVehicleSetCount];
    uint8_t musicOn = 0;
    int32_t fadeState = kFadeNone;
    float fadeRate = 100.0f; // volume per second
    // 1 between PauseAll and ResumeAll: the frame's update leaves the paused voices alone (it would start
    // the paused loops again).
    int paused = 0;
    // The rate scale asked for; a system started later takes it.
    float rateScale = 1.0f;

private:
    void StartSystem();
    void BuildPlaylist();
    void DeleteStreams();

    std::vector<std::string> playlist_;
    int playlistCursor_ = -1;
    int musicBankCursor_ = 0;
    SoundBankLocation musicBank_;
    // Owned; deleted in Exit, before the sound system goes (at process exit it is gone before this object).
    SoundStream* musicStream_ = nullptr;
    SoundStream* pitRadioStream_ = nullptr;
    SoundStream* noticeStream_ = nullptr;
    int heldNotice_ = -1;
    float heldVolume_ = 0.0f;
};

extern Sound gSound;

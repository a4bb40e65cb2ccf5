/*
 * Runs the game's audio from start to shutdown: Enter starts the sound system, picks the music
 * source and wires the commentary to the race, Update voices each frame, and Post and Exit take
 * down a session and then the rest. The system pointer is null when no device could be started;
 * the code tests it before use, so the game carries on silent. Music has its own path: StartMusic
 * arms it, and UpdateMusic, which Update does not call, fades and queues the pieces. Streams are
 * created by the system, so they are deleted before it shuts down.
 */
#include "audio/sound.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/commentary.h"
#include "audio/name_samples.h"
#include "audio/sound_stream.h"
#include "audio/vehicle_sound_set.h"
#include "core/config.h"
#include "core/dir_listing.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "game/commentary_stats.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle_slot.h"

// Update indexes vehicleSets by a car's slot number, so the two counts must agree; a change on one
// side alone stops the build here.
static_assert(Sound::kVehicleSetCount == VehicleSlot::kSlotCount, "one sample set per vehicle slot");

Sound gSound;

namespace {

// The engine's visibility bit that the main view draws with: the ambient emitters test their instances
// against it.
constexpr uint32_t kMainViewVisibility = 0x20;

} // namespace

// --- phases ---------------------------------------------------------------------------------------------

int Sound::Enter() {
    TRACE(2, "Entered Sound::Enter()");
    // First, because the playlist's fallback opens a bank on the system and the pit radio's stream
    // is created by it.
    StartSystem();
    BuildPlaylist();
    if (system != nullptr && pitRadioStream_ == nullptr) {
        pitRadioStream_ = system->CreateStream();
    }
    // The commentary loads the names of the catalogue's drivers, teams and scenes as it starts (with or
    // without a system); the profile marks the player's driver among them.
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

// May run over a system that is still up: its streams go first, then the system itself, then a new
// one is created. On a failure system ends as null, which is what the other methods test.
void Sound::StartSystem() {
    DeleteStreams();
    if (system != nullptr) {
        system->Shutdown();
    }
    // A pause left from before belonged to the voices that go with the old system: kept, it would hold the
    // new system's frame update back and leave every later session silent.
    paused = 0;
    system = SoundSystem::Create(1);
    if (system == nullptr) {
        return;
    }
    system->SetQuality(2);
    if (system->Startup() != 0) {
        TRACE(1, "No audio device: the game runs silent");
        system = nullptr;
        return;
    }
    system->SetMasterVolume(1.0f);
    system->AllocateVoices(gPlayerFile.maximumEffects.value);
    system->SetRateScale(rateScale);
}

// Lists the wave files before the MP3 files; without either, the music bank is opened instead and
// the cursor stays at -1.
void Sound::BuildPlaylist() {
    playlist_.clear();
    playlistCursor_ = -1;
    const char* folder = gConfig.MusicFolder();
    DirListing listing;
    for (const char* pattern : {"*.wav", "*.mp3"}) {
        listing.Scan(pattern, false, folder[0] != '\0' ? folder : nullptr, false);
        for (bool more = listing.First(); more; more = listing.Next()) {
            if (const char* path = listing.CurrentPath()) {
                playlist_.emplace_back(path);
            }
        }
    }
    if (!playlist_.empty()) {
        // The start is random, but UpdateMusic steps the cursor before it plays: with 5 files and
        // a random 7 the cursor is 7 % 5 = 2, and the first piece heard is index 3.
        playlistCursor_ = gEffectsRandom.Rand() % static_cast<int>(playlist_.size());
    } else if (system != nullptr) {
        musicBank_.folder.Assign(folder);
        musicBank_.file.Assign(kMusicBankFile);
        system->OpenBank(musicBank_, kMusicBankId);
    }
}

int Sound::Setup() {
    TRACE(2, "Entered Sound::Setup()");
    return 0;
}

int Sound::Init(Scene* trackScene) {
    TRACE(2, "Entered Sound::Init()");
    ambient.CreateEmitters(trackScene);
    return 0;
}

int Sound::Restart() {
    TRACE(2, "Entered Sound::Restart()");
    StopMusic();
    ambient.ResetTimer();
    gCommentary.Reset();
    // Without this, a notice held before the restart would sound in the new run as soon as the
    // overlay is gone.
    heldNotice_ = -1;
    return 0;
}

// Order of a frame: the held notice, the listener, the cars' sound states, the system that voices
// them, then ambience, commentary and pit radio. The car sets are updated before the system so
// that its update works with this frame's values.
void Sound::Update() {
    const bool replayPlaying =
        gReplayStatus.IsPlayingBack() && gReplayStatus.GetPlayMode() != ReplayStatus::kPlayPaused;
    const bool monitor = gSession.overlayShown;
    if (!monitor && heldNotice_ >= 0) {
        PlayNotice(heldNotice_, heldVolume_);
        heldNotice_ = -1;
    }
    bool live = true;
    if (monitor) {
        live = gPlayerFile.realtimeInMonitor.value;
        // At the pit monitor the player hears the race from the car's garage.
        if (system != nullptr && !replayPlaying && gDynMan.player != nullptr) {
            float position[3];
            EulerAngles angles{};
            gDynMan.player->GetGaragePosition(position, angles);
            // The listener's yaw is the car's, mirrored and shifted by half a turn: a yaw of 0
            // becomes pi and a yaw of pi becomes 0.
            const float orientation[3] = {angles.pitch, std::numbers::pi_v<float> - angles.yaw, angles.roll};
            system->SetListener(position, orientation);
        }
    }
    // A running replay sounds even while the session is paused. Otherwise the session must be
    // running and, with the monitor open, the player must have chosen real time there.
    if (replayPlaying || (!gSession.IsPaused() && live)) {
        const int count = std::clamp(gDynMan.vehicleCount, 0, DynMan::kSlotCount);
        for (int i = 0; i < count; ++i) {
            VehicleSlot& car = *gDynMan.slotList[i];
            // A slot number outside the array would index past vehicleSets, so such a car is
            // passed over.
            if (car.slotNumber >= 0 && car.slotNumber < kVehicleSetCount) {
                vehicleSets[car.slotNumber].Update(car.vehicle.sounds);
            }
        }
        // Paused voices stay paused: the system's update would start the loops among them again.
        if (system != nullptr && paused == 0) {
            system->Update();
        }
        gEngineRecords.visibilityMask |= kMainViewVisibility;
        ambient.Update();
    }
    // While paused the commentary holds its speech: its update would start the next phrase.
    if (paused == 0) {
        gCommentary.Update();
    }
    // The pit radio belongs to the monitor. PlayPitRadio is called there every frame and returns
    // while the file is playing, so the file starts again when it ends.
    if (replayPlaying || !monitor) {
        StopPitRadio();
    } else {
        PlayPitRadio();
    }
}

// Ends a session but keeps the system and the streams, so that music can go on in the menus.
int Sound::Post() {
    TRACE(2, "Entered Sound::Post()");
    ClearEnvironment();
    ambient.Release();
    StopPitRadio();
    gCommentary.SilencePitWall();
    heldNotice_ = -1;
    return 0;
}

int Sound::Exit() {
    TRACE(2, "Entered Sound::Exit()");
    gCommentary.CloseBanks(0);
    gCommentary.CloseBanks(1);
    gCommentary.Shutdown();
    // Takes back the functions Enter installed, so that race hooks no longer reach a commentary
    // that has been shut down.
    gCommentaryStats.speech = CommentarySpeech{};
    gNameSamples.Free();
    StopMusic();
    ambient.Release();
    DeleteStreams();
    if (system != nullptr) {
        system->Shutdown();
        system = nullptr;
    }
    return 0;
}

// Clearing each pointer matters as much as the delete: StartMusic, PlayNotice and Enter create a
// stream only where the pointer is null.
void Sound::DeleteStreams() {
    for (SoundStream** stream : {&musicStream_, &pitRadioStream_, &noticeStream_}) {
        delete *stream;
        *stream = nullptr;
    }
}

// --- music ----------------------------------------------------------------------------------------------

void Sound::StartMusic() {
    if (system == nullptr) {
        return;
    }
    const float volume = gPlayerFile.musicVolume.value;
    if (musicStream_ == nullptr) {
        musicStream_ = system->CreateStream();
        if (musicStream_ == nullptr) {
            return;
        }
    }
    // Nothing is queued here; the next UpdateMusic finds the stream idle and picks a piece. An
    // unfinished fade is dropped and the volume starts at the player's setting.
    musicOn = 1;
    fadeState = kFadeNone;
    musicStream_->SetVolume(volume);
}

void Sound::StopMusic() {
    if (musicStream_ != nullptr) {
        musicStream_->Stop();
    }
    // Must be cleared, or UpdateMusic would take the stopped stream for a piece that has ended and
    // queue the next.
    musicOn = 0;
}

void Sound::UpdateMusic(float dt) {
    // Written as a negated test so that a NaN also falls back to the frame time.
    if (!(dt > 0.0f)) {
        dt = static_cast<float>(gClock.frameTime);
    }
    if (musicOn == 0 || musicStream_ == nullptr || !(musicStream_->Volume() > 0.0f)) {
        return;
    }
    if (musicStream_->IsPlaying()) {
        const float target = gPlayerFile.musicVolume.value;
        float volume = musicStream_->Volume();
        if (fadeState == kFadeIn) {
            // The step is time multiplied by rate, so a fade lasts equally long at any frame rate;
            // it is held at the target when the last step overshoots.
            volume += dt * fadeRate;
            if (volume >= target) {
                volume = target;
                fadeState = kFadeNone;
            }
        } else if (fadeState == kFadeOut) {
            volume -= dt * fadeRate;
            if (volume <= 0.0f) {
                volume = 0.0f;
                fadeState = kFadeNone;
            }
        }
        musicStream_->SetVolume(volume);
        musicStream_->Service();
        return;
    }
    StreamItem item;
    if (!playlist_.empty()) {
        ++playlistCursor_;
        if (playlistCursor_ < 0 || playlistCursor_ >= static_cast<int>(playlist_.size())) {
            playlistCursor_ = 0;
        }
        item = StreamItem(playlist_[static_cast<size_t>(playlistCursor_)].c_str(), -1, -1, 0);
    } else {
        // The cursor walks the order table rather than the entries: 0, 1, 2, 3 play entries 0, 2,
        // 3, 1, and then it starts over.
        item = StreamItem(nullptr, kMusicBankOrder[musicBankCursor_], kMusicBankId, 0);
        musicBankCursor_ = (musicBankCursor_ + 1) % 4;
    }
    musicStream_->Queue(&item, 1, 0);
    musicStream_->Service();
}

void Sound::FadeInMusic(float seconds) {
    const float target = gPlayerFile.musicVolume.value;
    if (musicOn == 0 || musicStream_ == nullptr || musicStream_->Volume() == target || target == 0.0f) {
        return;
    }
    fadeState = kFadeIn;
    // The rate spans the whole range from silence to the target: a target of 0.8 over 2 s gives
    // 0.4 per second, so a fade that starts halfway up ends sooner. Without a positive time it
    // takes one second.
    fadeRate = seconds > 0.0f ? target / seconds : target;
}

void Sound::FadeOutMusic(float seconds) {
    if (musicOn == 0 || musicStream_ == nullptr || musicStream_->Volume() < 0.0f) {
        return;
    }
    fadeState = kFadeOut;
    // Measured from the present volume, so the fade ends on time wherever it starts: 0.6 over 3 s
    // falls by 0.2 per second.
    fadeRate = seconds > 0.0f ? musicStream_->Volume() / seconds : gPlayerFile.musicVolume.value;
}

// Leaves the player's setting alone; a running fade carries on from this volume, since UpdateMusic
// reads it back from the stream.
void Sound::SetMusicVolume(float volume) {
    if (musicStream_ != nullptr) {
        musicStream_->SetVolume(volume);
    }
}

bool Sound::IsMusicPlaying() const {
    return musicStream_ != nullptr && musicStream_->IsPlaying();
}

void Sound::PauseMusic() {
    if (musicStream_ != nullptr && musicStream_->IsPlaying()) {
        musicStream_->Pause();
    }
}

void Sound::ResumeMusic() {
    if (musicStream_ != nullptr) {
        musicStream_->Resume();
    }
}

// --- the rest -------------------------------------------------------------------------------------------

int Sound::PauseAll() {
    // Set even without a system, because Update also holds the commentary back by it.
    paused = 1;
    if (system != nullptr) {
        system->PauseAll();
    }
    return 0;
}

void Sound::ResumeAll() {
    paused = 0;
    if (system != nullptr) {
        system->ResumeAll();
    }
}

int Sound::StopAll() {
    if (system != nullptr) {
        system->StopAll();
    }
    return 0;
}

void Sound::SetMixPreference(int flag) {
    if (system != nullptr) {
        system->SetMixPreference(flag == 1 ? 1 : 0);
    }
}

void Sound::SetRateScale(float rate) {
    // NaN is handled apart because clamp's comparisons would let it through; 0 becomes 0.001 and
    // 50 becomes 10.
    rateScale = std::isnan(rate) ? 1.0f : std::clamp(rate, 0.001f, 10.0f);
    if (system != nullptr) {
        system->SetRateScale(rateScale);
    }
}

void Sound::ClearEnvironment() {
    if (system != nullptr) {
        system->SetEnvironment(0, 0.0f, 0.0f);
    }
}

void Sound::PlayNotice(int index, float volume) {
    if (system != nullptr && noticeStream_ == nullptr) {
        noticeStream_ = system->CreateStream();
    }
    if (noticeStream_ == nullptr || index < 0 || index >= kNoticeCount) {
        return;
    }
    noticeStream_->SetVolume(volume);
    // Folder and file are joined as they stand, so the folder's text must end in its separator.
    const std::string file = std::string(gConfig.SoundFolder()) + kNoticeFiles[index];
    const StreamItem item(file.c_str(), -1, -1, 0);
    noticeStream_->Queue(&item, 1, 0);
}

void Sound::HoldNotice(int index, float volume) {
    // An index out of range leaves the notice already held in place, so passing -1 does not clear
    // it.
    if (index >= 0 && index < kNoticeCount) {
        heldNotice_ = index;
        heldVolume_ = volume;
    }
}

void Sound::PlayPitRadio() {
    if (pitRadioStream_ == nullptr || pitRadioStream_->IsPlaying()) {
        return;
    }
    const std::string file = std::string(gConfig.SoundFolder()) + kPitRadioFile;
    const StreamItem item(file.c_str(), -1, -1, 0);
    pitRadioStream_->Queue(&item, 1, 0);
    // The two settings multiply: 0.5 and 0.8 give 0.4. They are read when the file starts, so a
    // change is heard from its next start.
    pitRadioStream_->SetVolume(gPlayerFile.pitVolume.value * gPlayerFile.soundFXVolume.value);
}

void Sound::StopPitRadio() {
    if (pitRadioStream_ != nullptr) {
        pitRadioStream_->Stop();
    }
}

void Sound::PlaceListener(const float position[3], const float orientation[3], const float velocity[3],
                          bool jumped) {
    if (system == nullptr) {
        return;
    }
    // A cut is not a movement, so the velocity is left out for that frame.
    if (jumped) {
        system->SetListener(position, orientation);
    } else {
        system->SetListenerWithVelocity(position, orientation, velocity);
    }
}

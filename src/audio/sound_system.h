#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ptr_list.h"
#include "core/text_buffer.h"
#include "platform/movie/movie.h"

namespace platform::audio {
class Device;
class Feed;
class Voice;
struct PcmSound;
} // namespace platform::audio

class SoundSample;
class SoundStream;
class SoundBank;

// Where a sound comes from: a file by name, an entry of an open sound bank (empty name), or MPEG audio at
// an offset inside a plain file (flag 1: entry is the byte offset of the data, bank its length).
struct StreamItem {
    TextBuffer name;
    int32_t entry = -1;
    int32_t bank = -1;
    uint8_t flag = 0;

    StreamItem() = default;
    StreamItem(const char* file, int32_t entryIndex, int32_t bankId, uint8_t plainFileFlag);
    void Assign(const StreamItem& other);
    void Clear();
    // No name and no bank: an empty place of a stream's queue.
    bool Empty() const { return name.Empty() && bank == -1; }
};

// A sound bank file: the folder followed directly by the file name.
struct SoundBankLocation {
    TextBuffer folder;
    TextBuffer file;
};

// One sound file loaded into memory, shared by every sample of the same name (or bank entry).
struct SampleData {
    std::shared_ptr<const platform::audio::PcmSound> sound;
    // From the file's WAVE header when it has one: frames per second and the bytes of sample data.
    bool waveInfo = false;
    int32_t rate = 0;
    uint32_t dataLength = 0;
    int32_t references = 0;
};

// One entry of the voice table: the sample that holds it, with what it was played at.
struct SoundVoice {
    SoundSample* owner = nullptr;
    int32_t priority = 0;
    float distance = 0.0f;                    // to the listener at the last play (m)
    uint8_t pending = 0;                      // the next Update starts it
    platform::audio::Voice* handle = nullptr; // null without a device
};

// The game's one audio device: voices that samples borrow, the listener, streams and sound banks, over the
// platform layer's audio device. One object (Instance); a failed Startup leaves it not started, and the
// sound manager then keeps no pointer to it, so every sound call does nothing and the game runs silent.
//
// Threads: main thread only, except what the mixer thread reaches through the file callbacks and the
// stream-end callback. fileLock_ guards the bank list, every bank's current entry, the stream list and every
// stream's plain-file descriptor and current item name against the file callbacks, which the mixer calls
// while it reads streams; it is never held while calling the device (the device holds its own lock while it
// calls the callbacks). Stream ends are handed over through endLock_'s queue and delivered on the main
// thread (DeliverStreamEnds), so that the mixer never walks the stream list.
class SoundSystem {
public:
    static constexpr int kStartupVoices = 12;
    static constexpr int kMaxVoices = 256;
    // Stream ends waiting for the main thread; streams are few, so this never fills in practice.
    static constexpr int kMaxPendingEnds = 64;
    // Values of the mix preference (how far the mix runs ahead of the output, ms): session and menu mix.
    static constexpr int32_t kSessionMixAhead = 50;
    static constexpr int32_t kMenuMixAhead = 8;

    static SoundSystem& Instance();
    // The system for kind 1, null for any other kind.
    static SoundSystem* Create(int kind);

    ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    // Opens the audio device at the quality's rate with 12 voices: 0 on success, 1 when there is no
    // device (the system is then not started and has no voices). A second call shuts the first down.
    int Startup();
    // Per frame: starts pending voices, re-places playing loops, frees finished one-shots, moves streams on.
    void Update();
    int Shutdown();
    void StopAll();
    void PauseAll();
    void ResumeAll();
    // Position (m, world) and orientation (three angles, rad; the second turns the right vector).
    void SetListener(const float position[3], const float orientation[3]);
    void SetListenerWithVelocity(const float position[3], const float orientation[3],
                                 const float velocity[3]);
    void GetListenerPosition(float& x, float& y, float& z) const;
    void SetEnvironment(int on, float level, float mix);
    void GetEnvironment(float out[3]) const;
    void SetMasterVolume(float volume);
    float GetMasterVolume() const { return masterVolume_; }
    void AllocateVoices(int count);
    int VoiceCount() const { return static_cast<int>(voices_.size()); }
    // 0, 1 or 2: 11025, 22050 or 44100 Hz from the next Startup.
    void SetQuality(int quality);
    int GetQuality() const { return quality_; }
    // 1: the session mix (kSessionMixAhead), anything else the menu mix (kMenuMixAhead).
    void SetMixPreference(int flag);
    int32_t GetMixPreference() const { return mixPreference_; }
    void AddSearchFolder(const char* folder);
    int OpenBank(const SoundBankLocation& location, int id);
    void CloseBank(int id);
    // The entries of the open bank id that cannot be played (header or data past the end of the file, as
    // in a bank cut short); -1 without such a bank. Reads every entry's header: for a bank just opened.
    int CountUnplayableEntries(int id);
    void SetRateScale(float scale);
    float GetRateScale() const { return rateScale_; }
    void SetEnabled(int enabled) { enabled_ = enabled; }
    int IsEnabled() const { return enabled_; }
    // A new sample (mode 1 looping, 0 one-shot; flags as SoundSample's) that the caller owns and deletes;
    // null while not started or for a null item.
    SoundSample* CreateSample(const StreamItem* item, int mode, int flags);
    // A new stream the caller owns and deletes; null while not started.
    SoundStream* CreateStream();

    // Where a movie's sound plays: one feed of the device per movie, at the device's rate, its level the
    // movie's volume times the master volume. Null while not started. Main thread; a channel made before a
    // Shutdown takes nothing afterwards and is only freed.
    const platform::movie::SoundOutput* MovieOutput();

    bool IsStarted() const { return started_ != 0; }
    // Tests and the benchmark: the next Startup opens a loopback device, which plays nothing and mixes only
    // when rendered (Device()->Render); paced, its own mixer thread mixes ahead as on a sound card and each
    // Render takes what was mixed (Device()->Underruns() counts the gaps).
    void SetLoopbackOutput(bool loopback, bool paced = false) {
        loopback_ = loopback;
        pacedLoopback_ = paced;
    }
    platform::audio::Device* Device() const { return device_.get(); }
    // Voice i of the table; null outside it.
    const SoundVoice* GetVoice(int i) const;

    // Used by the samples, streams and banks.
    float ListenerRight(int axis) const { return listenerRight_[axis]; }
    float ListenerVelocity(int axis) const { return listenerVelocity_[axis]; }
    float ListenerPosition(int axis) const { return listenerPosition_[axis]; }
    SoundVoice* ChooseVoice(int priority, float distance, int startNow);
    SampleData* LoadSampleData(const char* name, int entry, int bank);
    void ReleaseSampleData(SampleData* data);
    void RemoveSample(SoundSample* sample);
    void RemoveStream(SoundStream* stream);
    // Marks the stream of this device id ended (main thread).
    void OnStreamEnd(uint32_t streamId);
    // Hands the stream ends the mixer reported to their streams (main thread; every stream's Service calls
    // it, so that a stream moves on also where the system's Update does not run, as in the menus).
    void DeliverStreamEnds();
    SoundBank* FindBank(int id);
    SoundBank* FindBankByDescriptor(int32_t descriptor, const char* path);
    static int EntryKind(const uint8_t header[40]);
    int32_t FindStreamFileByName(const char* name);
    bool IsStreamFile(int32_t descriptor);
    void CloseStreamFile(int32_t descriptor);
    bool GetStreamFileWindow(int32_t descriptor, int64_t& start, int64_t& length);
    bool ReadBankIndex(SoundBank& bank);
    std::mutex& FileLock() { return fileLock_; }

    // The file callbacks every file the device opens goes through (sound_bank.cpp).
    static bool FileOpenCallback(const char* name, int32_t* handle);
    static void FileCloseCallback(int32_t handle);
    static int32_t FileSeekCallback(int32_t handle, int32_t offset, int32_t whence);
    static uint32_t FileReadCallback(int32_t handle, void* buffer, uint32_t count);
    // The stream-end callback, on the mixer thread.
    static void StreamEndCallback(uint32_t streamId);

private:
    SoundSystem();
    bool ReadSampleFile(const char* name, std::vector<uint8_t>& out);
    void QueueStreamEnd(uint32_t streamId);

    int32_t enabled_ = 1;
    // The live samples; each knows its place here (SoundSample::systemIndex_), so that a field of cars
    // unloading thousands of samples removes each at once rather than searching the list for it.
    std::vector<SoundSample*> samples_;
    PtrList<SoundStream> streams_; // guarded by fileLock_ against the callbacks
    PtrList<TextBuffer> folders_;
    PtrList<SoundBank> banks_; // guarded by fileLock_ against the callbacks
    std::vector<SoundVoice> voices_;
    float masterVolume_ = 1.0f;
    int32_t quality_ = 2;
    float listenerPosition_[3] = {};
    float listenerOrientation_[3] = {};
    float listenerRight_[3] = {};
    float listenerVelocity_[3] = {};
    int32_t started_ = 0;
    float rateScale_ = 1.0f;
    std::unique_ptr<platform::audio::Device> device_;
    float environment_[3] = {}; // mix, level constant, level
    int32_t mixPreference_ = kMenuMixAhead;
    // Counts the devices opened, so that a movie's channel knows whether its feed is still the device's.
    uint32_t deviceGeneration_ = 0;
    platform::movie::SoundOutput movieOutput_;
    bool loopback_ = false;
    bool pacedLoopback_ = false;

    std::mutex fileLock_;
    std::mutex endLock_; // guards the two fields below
    uint32_t pendingEnds_[kMaxPendingEnds] = {};
    int pendingEndCount_ = 0;
};

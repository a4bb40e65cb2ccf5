#pragma once

#include <cstdint>

#include "audio/sound_system.h"

namespace platform::audio {
class Stream;
} // namespace platform::audio

// One channel that plays longer sounds while they are read: music, pit radio, notices, speech. It holds a
// queue of up to three items (files, bank entries, or MPEG audio inside a plain file) and plays them one
// after another. The mixer reports the end of an item; the main thread moves the queue on in Service. Made
// by SoundSystem::CreateStream; the caller owns it. Main thread only: the end reports reach the state word
// through the sound system's queue (SoundSystem::DeliverStreamEnds).
class SoundStream {
public:
    static constexpr int kQueueSize = 3;
    // The state word.
    static constexpr int kIdle = 0;
    static constexpr int kEnded = 1;
    static constexpr int kPlaying = 2;

    explicit SoundStream(SoundSystem* owner);
    ~SoundStream();
    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

    // Appends (append 1) to the free places or replaces the queue with count (1..3) items. 0, or the result
    // of starting the first item when replacing (1 when it could not be opened).
    int Queue(const StreamItem* items, int count, int append);
    bool IsPlaying() const { return state_ != kIdle; }
    void Stop();
    void Pause();
    void Resume();
    // Per frame: after an item ended, closes it and starts the next.
    void Service();
    // 0..1; 0 stops a playing stream.
    void SetVolume(float volume);
    float Volume() const { return volume_; }

    int GetState() const { return state_; }
    void SetState(int state) { state_ = state; }
    // The mixer's report of the end of the current item (through SoundSystem::OnStreamEnd).
    void OnEnd() { SetState(kEnded); }
    uint32_t DeviceId() const { return deviceId_; }
    const StreamItem& Item(int place) const { return queue_[place]; }
    // The descriptor of the plain file of the current item, -1 when none.
    int32_t PlainFile() const { return plainFile_; }
    // Closes the plain file (fileLock_ held by the caller).
    void ClosePlainFile();

    void CloseCurrent();
    int StartCurrent();

private:
    bool OpenPlainFile(const char* name, int32_t offset);
    // Opens the device stream by a name the file callbacks recognise and starts it at the stream's volume.
    bool OpenDeviceStream(const char* name);

    float volume_ = 1.0f;
    SoundSystem* owner_;
    platform::audio::Stream* handle_ = nullptr;
    uint32_t deviceId_ = 0;
    StreamItem queue_[kQueueSize];
    int32_t state_ = kIdle;
    int32_t plainFile_ = -1;
};

/*
 * Plays a queue of up to three items one after another through one device stream, with the current
 * item at place 0. Starting an item yields a name for the device to open: a flagged item is MPEG
 * data inside a plain file, a named item is opened as it is, and one without a name is a bank
 * entry. The end of an item only changes the state word; Service then closes it, moves the queue
 * up and starts the next.
 */
#include "audio/sound_stream.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "audio/sound_bank.h"
#include "platform/audio/audio_device.h"
#include "platform/file_descriptor.h"

SoundStream::SoundStream(SoundSystem* owner) : owner_(owner) {}

SoundStream::~SoundStream() {
    Stop();
    if (owner_ != nullptr) {
        owner_->RemoveStream(this);
    }
}

int SoundStream::Queue(const StreamItem* items, int count, int append) {
    if (items == nullptr || count < 1 || count > kQueueSize) {
        return 0;
    }
    if (append != 0) {
        int placed = 0;
        int next = 0;
        // Items that find no free place are dropped and the result is still 0: with two places
        // taken, the first new item goes to place 2 and a second one is lost.
        for (int place = 0; place < kQueueSize && next < count; ++place) {
            if (queue_[place].Empty()) {
                queue_[place].Assign(items[next++]);
                ++placed;
            }
        }
        // An item that has ended but waits for Service still counts as playing, so the new item is
        // left for Service to start.
        if (placed > 0 && !IsPlaying()) {
            StartCurrent();
        }
        return 0;
    }
    // The close comes before the clearing because it finds the bank through queue_[0].
    CloseCurrent();
    for (StreamItem& item : queue_) {
        item.Clear();
    }
    for (int i = 0; i < count; ++i) {
        queue_[i].Assign(items[i]);
    }
    return StartCurrent();
}

void SoundStream::Stop() {
    if (handle_ != nullptr) {
        CloseCurrent();
    }
    for (StreamItem& item : queue_) {
        item.Clear();
    }
    state_ = kIdle;
}

void SoundStream::Pause() {
    platform::audio::Device* device = owner_->Device();
    if (handle_ != nullptr && device != nullptr) {
        device->PauseStream(handle_, true);
    }
}

void SoundStream::Resume() {
    platform::audio::Device* device = owner_->Device();
    if (handle_ != nullptr && device != nullptr) {
        device->PauseStream(handle_, false);
    }
}

void SoundStream::Service() {
    owner_->DeliverStreamEnds();
    if (state_ != kEnded) {
        return;
    }
    CloseCurrent();
    if (queue_[1].Empty()) {
        queue_[0].Clear();
        state_ = kIdle;
        return;
    }
    queue_[0].Assign(queue_[1]);
    queue_[1].Assign(queue_[2]);
    queue_[2].Clear();
    StartCurrent();
}

void SoundStream::SetVolume(float volume) {
    if (!std::isfinite(volume)) {
        return;
    }
    volume_ = volume;
    platform::audio::Device* device = owner_->Device();
    if (state_ == kPlaying && handle_ != nullptr && device != nullptr) {
        // Zero also empties the queue, so raising the volume later does not bring the sound back.
        // The stored volume applies to the next stream opened.
        if (volume == 0.0f) {
            Stop();
        } else {
            device->SetStreamLevels(handle_, volume, volume);
        }
    }
}

void SoundStream::ClosePlainFile() {
    platform::CloseDescriptor(plainFile_);
    plainFile_ = -1;
}

void SoundStream::CloseCurrent() {
    platform::audio::Device* device = owner_->Device();
    if (handle_ != nullptr) {
        // The device closes the item's file through the close callback (and with it a plain file or the
        // bank entry).
        if (device != nullptr) {
            device->CloseStream(handle_);
        }
        handle_ = nullptr;
        deviceId_ = 0;
    }
    // Taken only after the device close: the close callback works on the same file and bank state,
    // and a std::mutex must not be locked twice by one thread. What follows catches a file or
    // entry that was opened without a device stream.
    std::lock_guard<std::mutex> lock(owner_->FileLock());
    if (plainFile_ >= 0) {
        ClosePlainFile();
    }
    if (SoundBank* bank = owner_->FindBank(queue_[0].bank)) {
        if (queue_[0].name.Empty()) {
            bank->CloseEntry();
        }
    }
}

bool SoundStream::OpenPlainFile(const char* name, int32_t offset) {
    std::lock_guard<std::mutex> lock(owner_->FileLock());
    if (plainFile_ >= 0) {
        ClosePlainFile();
    }
    const int32_t descriptor = platform::OpenReadDescriptor(name);
    if (descriptor < 0) {
        return false;
    }
    if (platform::SeekDescriptor(descriptor, offset, 0) != offset) {
        platform::CloseDescriptor(descriptor);
        return false;
    }
    plainFile_ = descriptor;
    // The open callback finds this stream's file by the name of its current item.
    char virtualName[64];
    std::snprintf(virtualName, sizeof virtualName, "%s%d,%d.mp3", SoundBank::kVirtualPrefix, descriptor,
                  queue_[0].bank);
    // The name parameter may be this item's own text, so it has to be used before this line
    // replaces it. The bank field serves as the length: descriptor 7 and bank 4000 give 7,4000.mp3
    // after the prefix.
    queue_[0].name.Assign(virtualName);
    return true;
}

bool SoundStream::OpenDeviceStream(const char* name) {
    platform::audio::Device* device = owner_->Device();
    if (device == nullptr) {
        return false;
    }
    handle_ = device->OpenStream(name);
    if (handle_ == nullptr) {
        return false;
    }
    deviceId_ = device->StreamId(handle_);
    device->SetStreamEndCallback(handle_, SoundSystem::StreamEndCallback);
    // Levels before the start: the mixer may mix a block in between, and a quiet stream must not begin at
    // full level.
    device->SetStreamLevels(handle_, volume_, volume_);
    device->StartStream(handle_);
    return true;
}

int SoundStream::StartCurrent() {
    StreamItem& item = queue_[0];
    bool opened = false;
    if (item.flag == 1) {
        if (!item.name.Empty() && item.bank > 0 && OpenPlainFile(item.name.Text(), item.entry)) {
            char virtualName[64];
            std::snprintf(virtualName, sizeof virtualName, "%s", item.name.Text());
            opened = OpenDeviceStream(virtualName);
        }
    } else if (!item.name.Empty()) {
        opened = OpenDeviceStream(item.name.Text());
    } else {
        char virtualName[64] = {};
        {
            // The lock covers only the choice of the entry and its name; it is released before the
            // device opens the stream through the file callbacks. A name left empty means failure.
            std::lock_guard<std::mutex> lock(owner_->FileLock());
            SoundBank* bank = owner_->FindBank(item.bank);
            if (bank != nullptr && bank->SelectEntry(item.entry) == 0) {
                bank->VirtualName(virtualName, sizeof virtualName);
            }
        }
        opened = virtualName[0] != '\0' && OpenDeviceStream(virtualName);
    }
    if (opened) {
        // Setting this after the stream has started cannot overwrite an early end report, because
        // reports wait until DeliverStreamEnds runs on this thread.
        state_ = kPlaying;
        return 0;
    }
    // One item that cannot be opened discards the waiting ones too. The close runs first, while
    // queue_[0] still tells which bank entry to give back.
    CloseCurrent();
    for (StreamItem& place : queue_) {
        place.Clear();
    }
    state_ = kIdle;
    return 1;
}

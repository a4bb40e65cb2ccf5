/*
 * Runs the game's audio device and shares a table of voices among the live samples, with streams
 * and movie feeds beside them. Startup opens the device and fills the table, ChooseVoice lends a
 * voice to a sample that wants to play, Update starts, re-places or frees voices, and Shutdown
 * lets go of what uses the device before the device itself. Sample data is counted by references,
 * so samples of the same name share one copy. The mixer thread puts stream ends into a small
 * locked queue, which the main thread empties.
 */
#include "audio/sound_system.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "audio/sound_bank.h"
#include "audio/sound_sample.h"
#include "audio/sound_stream.h"
#include "core/trace_log.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/pcm_sound.h"
#include "platform/audio/wave_file.h"

namespace {

// Ignores case. The loop stops where the shorter text ends, so the last comparison holds only when
// both end together: "cars" and "cars2" differ there. Neither pointer may be null.
bool EqualSoundNames(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) {
            return false;
        }
    }
    return *a == *b;
}

// A null vector counts as not finite, so a caller tests the pointer and its three values in one
// go.
bool FiniteSoundVector(const float v[3]) {
    return v != nullptr && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The data that samples hold, by what they ask for (the name in lower case, or the bank entry), and the
// key of each: a field of cars asks for the same few files over and over and finds them here at once,
// instead of in a walk of every sample made so far. Main thread only, as the samples are.
struct LoadedData {
    std::unordered_map<std::string, SampleData*> byKey;
    // The same pairs the other way round, because ReleaseSampleData is given only the data
    // pointer. Both maps must gain and lose an entry together.
    std::unordered_map<const SampleData*, std::string> keys;
};

// Never freed: the sound system, a static too, gives its samples' data back when the program ends.
LoadedData& Loaded() {
    static auto* loaded = new LoadedData();
    return *loaded;
}

int32_t RateOfQuality(int quality) {
    return quality == 0 ? 11025 : quality == 1 ? 22050 : 44100;
}

} // namespace

StreamItem::StreamItem(const char* file, int32_t entryIndex, int32_t bankId, uint8_t plainFileFlag)
    : entry(entryIndex), bank(bankId), flag(plainFileFlag) {
    name.Assign(file);
}

void StreamItem::Assign(const StreamItem& other) {
    if (&other == this) {
        return;
    }
    name.Assign(other.name.Text());
    entry = other.entry;
    bank = other.bank;
    flag = other.flag;
}

void StreamItem::Clear() {
    name.Reset();
    entry = -1;
    bank = -1;
    flag = 0;
}

SoundSystem::SoundSystem() = default;

SoundSystem::~SoundSystem() {
    Shutdown();
}

SoundSystem& SoundSystem::Instance() {
    static SoundSystem system;
    return system;
}

SoundSystem* SoundSystem::Create(int kind) {
    return kind == 1 ? &Instance() : nullptr;
}

// Shutdown runs first, so the banks and search folders of an earlier start are gone afterwards and
// have to be added again.
int SoundSystem::Startup() {
    Shutdown();
    const int32_t rate = RateOfQuality(quality_);
    if (!loopback_) {
        device_ = platform::audio::Device::Open(rate);
    } else if (pacedLoopback_) {
        device_ = platform::audio::Device::OpenPacedLoopback(rate);
    } else {
        device_ = platform::audio::Device::OpenLoopback(rate);
    }
    if (!device_) {
        AllocateVoices(0);
        started_ = 0;
        return 1;
    }
    AllocateVoices(kStartupVoices);
    for (int k = 0; k < 3; ++k) {
        listenerPosition_[k] = 0.0f;
        listenerRight_[k] = 0.0f;
        listenerVelocity_[k] = 0.0f;
    }
    // Static, so that the pointer given to the device stays valid for as long as the device may
    // use it.
    static const platform::audio::FileCallbacks kCallbacks{FileOpenCallback, FileCloseCallback,
                                                           FileSeekCallback, FileReadCallback};
    device_->SetFileCallbacks(&kCallbacks);
    // Set on each new device, since the preference may have been chosen while there was none.
    device_->SetMixAhead(mixPreference_);
    // Makes older movie feeds recognisable: a channel opened at generation 1 no longer matches
    // once this is 2.
    ++deviceGeneration_;
    started_ = 1;
    return 0;
}

// Does nothing when the system is not started, so a second call or the destructor after a failed
// Startup is harmless. The voices go back through the device, which is why it is destroyed after
// them.
int SoundSystem::Shutdown() {
    if (started_ == 0) {
        return 0;
    }
    // Each pass has to shorten the list, through Unload or through the lines below it, or the loop
    // would not end. The samples themselves are not deleted, since they belong to their callers.
    while (!samples_.empty()) {
        SoundSample* sample = samples_.back();
        sample->Unload();
        // A sample that did not leave the list on its own (it lost its owner) leaves it here.
        if (!samples_.empty() && samples_.back() == sample) {
            // With -1, a later RemoveSample for this sample returns at once.
            sample->systemIndex_ = -1;
            samples_.pop_back();
        }
    }
    // The streams stay alive for their owners, but their items close now: their files may be entries of the
    // banks deleted below, and their device streams go with the device.
    for (auto* node = streams_.Head(); node != nullptr; node = node->next) {
        node->item->Stop();
    }
    {
        // The file callbacks use these lists, hence the lock. The Stop calls come before it
        // because the lock must not be held while the device is called.
        std::lock_guard<std::mutex> lock(fileLock_);
        streams_.ClearOwned();
        banks_.ClearOwned();
    }
    folders_.ClearOwned();
    AllocateVoices(0);
    device_.reset();
    {
        // Comes after the device is destroyed, so that an end reported during the teardown is
        // dropped too and does not wait for the next device's streams.
        std::lock_guard<std::mutex> lock(endLock_);
        pendingEndCount_ = 0;
    }
    started_ = 0;
    return 0;
}

// Replaces the whole table. The owners let go first, because ChooseVoice hands out pointers into
// this vector and clearing it would leave them dangling. The count is held to 0..kMaxVoices: -5
// gives no voices, 1000 gives 256. Without a device the handles stay null.
void SoundSystem::AllocateVoices(int count) {
    for (SoundVoice& voice : voices_) {
        if (voice.owner != nullptr) {
            voice.owner->ReleaseVoice();
        }
        if (voice.handle != nullptr && device_) {
            device_->ReleaseVoice(voice.handle);
        }
    }
    voices_.clear();
    const int n = std::clamp(count, 0, kMaxVoices);
    voices_.resize(static_cast<size_t>(n));
    if (device_) {
        for (SoundVoice& voice : voices_) {
            voice.handle = device_->AllocateVoice();
        }
    }
}

const SoundVoice* SoundSystem::GetVoice(int i) const {
    return i >= 0 && i < VoiceCount() ? &voices_[static_cast<size_t>(i)] : nullptr;
}

void SoundSystem::Update() {
    for (SoundVoice& voice : voices_) {
        SoundSample* owner = voice.owner;
        if (owner == nullptr) {
            continue;
        }
        // A loop is started again on each Update, which re-places it as it and the listener move;
        // a one-shot is started only when pending. Otherwise status 2 means it has finished and
        // its voice is freed.
        if (owner->Mode() == 1 || voice.pending != 0) {
            owner->Start();
            voice.pending = 0;
        } else if (owner->Status() == 2) {
            owner->ReleaseVoice();
        }
    }
    // Comes before the Service calls, so that a stream whose item has ended can move on in the
    // same frame.
    DeliverStreamEnds();
    for (auto* node = streams_.Head(); node != nullptr; node = node->next) {
        node->item->Service();
    }
}

void SoundSystem::StopAll() {
    for (SoundVoice& voice : voices_) {
        if (voice.owner != nullptr) {
            voice.owner->ReleaseVoice();
        }
    }
    for (auto* node = streams_.Head(); node != nullptr; node = node->next) {
        node->item->Stop();
    }
}

// Samples are reached through the voice table, so one that holds no voice is not touched.
void SoundSystem::PauseAll() {
    for (SoundVoice& voice : voices_) {
        if (voice.owner != nullptr) {
            voice.owner->Pause();
        }
    }
    for (auto* node = streams_.Head(); node != nullptr; node = node->next) {
        node->item->Pause();
    }
}

void SoundSystem::ResumeAll() {
    for (SoundVoice& voice : voices_) {
        if (voice.owner != nullptr) {
            voice.owner->Resume();
        }
    }
    for (auto* node = streams_.Head(); node != nullptr; node = node->next) {
        node->item->Resume();
    }
}

void SoundSystem::SetListener(const float position[3], const float orientation[3]) {
    const float still[3] = {};
    SetListenerWithVelocity(position, orientation, still);
}

// One bad component rejects the whole call, so the three vectors are replaced together or not at
// all. At heading 0 the right vector is (1, 0, 0); at a quarter turn it is (0, 0, 1).
void SoundSystem::SetListenerWithVelocity(const float position[3], const float orientation[3],
                                          const float velocity[3]) {
    if (!FiniteSoundVector(position) || !FiniteSoundVector(orientation) || !FiniteSoundVector(velocity)) {
        return;
    }
    for (int k = 0; k < 3; ++k) {
        listenerPosition_[k] = position[k];
        listenerOrientation_[k] = orientation[k];
        listenerVelocity_[k] = velocity[k];
    }
    // Only the heading turns the right vector; pitch and roll do not tilt the pan.
    listenerRight_[0] = std::cos(orientation[1]);
    listenerRight_[1] = 0.0f;
    listenerRight_[2] = std::sin(orientation[1]);
}

void SoundSystem::GetListenerPosition(float& x, float& y, float& z) const {
    x = listenerPosition_[0];
    y = listenerPosition_[1];
    z = listenerPosition_[2];
}

// A level or mix that is not finite switches the environment off, just as on = 0 does; the old
// values are not kept.
void SoundSystem::SetEnvironment(int on, float level, float mix) {
    if (on != 0 && std::isfinite(level) && std::isfinite(mix)) {
        environment_[0] = mix;
        environment_[1] = 0.01f;
        environment_[2] = level;
    } else {
        environment_[0] = environment_[1] = environment_[2] = 0.0f;
    }
}

void SoundSystem::GetEnvironment(float out[3]) const {
    for (int k = 0; k < 3; ++k) {
        out[k] = environment_[k];
    }
}

// The finite test is needed because std::clamp lets a NaN through. A movie already playing takes
// the new volume at its next setVolume call.
void SoundSystem::SetMasterVolume(float volume) {
    if (std::isfinite(volume)) {
        masterVolume_ = std::clamp(volume, 0.0f, 1.0f);
    }
}

namespace {

// A movie's channel: its feed on the device of one generation.
struct MovieChannel {
    uint32_t generation = 0;
    // Usable only while generation equals the system's deviceGeneration_; after that the device it
    // belongs to is gone. The callbacks therefore fetch it through kLiveFeed.
    platform::audio::Feed* feed = nullptr;
};

} // namespace

// The callbacks capture nothing, so that they convert to plain function pointers, and get the
// system through context. The table is a member filled again at each call, so its address stays
// the same across restarts while its rate follows the current device.
const platform::movie::SoundOutput* SoundSystem::MovieOutput() {
    if (!device_) {
        return nullptr;
    }
    // The feed of a channel whose device is still the one it was made on.
    static constexpr auto kLiveFeed = [](void* context, void* channel) -> platform::audio::Feed* {
        auto* system = static_cast<SoundSystem*>(context);
        auto* movie = static_cast<MovieChannel*>(channel);
        return system->device_ && movie->generation == system->deviceGeneration_ ? movie->feed : nullptr;
    };
    movieOutput_.rate = device_->Rate();
    movieOutput_.context = this;
    movieOutput_.open = [](void* context) -> void* {
        auto* system = static_cast<SoundSystem*>(context);
        if (!system->device_) {
            return nullptr;
        }
        auto* channel = new MovieChannel{system->deviceGeneration_, system->device_->OpenFeed()};
        system->device_->SetFeedLevels(channel->feed, system->masterVolume_, system->masterVolume_);
        return channel;
    };
    // A channel left from an earlier device takes no frames and answers 0.
    movieOutput_.write = [](void* context, void* channel, const float* frames, int32_t count) {
        platform::audio::Feed* feed = kLiveFeed(context, channel);
        return feed != nullptr ? static_cast<SoundSystem*>(context)->device_->QueueFeed(feed, frames, count)
                               : 0;
    };
    movieOutput_.setVolume = [](void* context, void* channel, float volume) {
        platform::audio::Feed* feed = kLiveFeed(context, channel);
        if (feed != nullptr) {
            auto* system = static_cast<SoundSystem*>(context);
            // A movie volume of 0.5 under a master volume of 0.8 gives 0.4 on both sides.
            const float level = volume * system->masterVolume_;
            system->device_->SetFeedLevels(feed, level, level);
        }
    };
    movieOutput_.close = [](void* context, void* channel) {
        platform::audio::Feed* feed = kLiveFeed(context, channel);
        if (feed != nullptr) {
            static_cast<SoundSystem*>(context)->device_->CloseFeed(feed);
        }
        // Freed even when its feed is stale, because open allocated the channel apart from the
        // device.
        delete static_cast<MovieChannel*>(channel);
    };
    return &movieOutput_;
}

void SoundSystem::SetQuality(int quality) {
    quality_ = std::clamp(quality, 0, 2);
}

void SoundSystem::SetMixPreference(int flag) {
    mixPreference_ = flag == 1 ? kSessionMixAhead : kMenuMixAhead;
    if (device_) {
        device_->SetMixAhead(mixPreference_);
    }
}

// A folder already listed, in whatever case, is not added again, so each car can call this. The
// folder must end in a separator, because LoadSampleData joins it directly to the file name.
// Folders are searched in the order they were added.
void SoundSystem::AddSearchFolder(const char* folder) {
    if (folder == nullptr) {
        return;
    }
    for (auto* node = folders_.Head(); node != nullptr; node = node->next) {
        if (EqualSoundNames(node->item->Text(), folder)) {
            return;
        }
    }
    auto* name = new TextBuffer();
    name->Assign(folder);
    folders_.Append(name, true);
}

void SoundSystem::SetRateScale(float scale) {
    if (std::isfinite(scale)) {
        rateScale_ = std::clamp(scale, 0.001f, 10.0f);
    }
}

SoundSample* SoundSystem::CreateSample(const StreamItem* item, int mode, int flags) {
    if (started_ == 0 || item == nullptr) {
        return nullptr;
    }
    auto* sample = new SoundSample(this, *item, mode, flags);
    // The size before the push is the index the sample is about to get.
    sample->systemIndex_ = static_cast<int32_t>(samples_.size());
    samples_.push_back(sample);
    return sample;
}

SoundStream* SoundSystem::CreateStream() {
    if (started_ == 0) {
        return nullptr;
    }
    auto* stream = new SoundStream(this);
    std::lock_guard<std::mutex> lock(fileLock_);
    streams_.Append(stream, false);
    return stream;
}

// The checks make a second removal, or one after Shutdown, do nothing. Removing index 1 of five
// moves the sample at index 4 to 1, so the order of the list means nothing.
void SoundSystem::RemoveSample(SoundSample* sample) {
    if (sample == nullptr || sample->systemIndex_ < 0 ||
        static_cast<size_t>(sample->systemIndex_) >= samples_.size() ||
        samples_[static_cast<size_t>(sample->systemIndex_)] != sample) {
        return;
    }
    // The last sample takes the removed one's place.
    SoundSample* last = samples_.back();
    samples_[static_cast<size_t>(sample->systemIndex_)] = last;
    last->systemIndex_ = sample->systemIndex_;
    samples_.pop_back();
    // Set last: when the removed sample is itself the last one, the lines above have just written
    // its old index back.
    sample->systemIndex_ = -1;
}

void SoundSystem::RemoveStream(SoundStream* stream) {
    std::lock_guard<std::mutex> lock(fileLock_);
    streams_.Remove(stream, false);
}

// Takes the first free voice, or with startNow a finished one, and only then the weakest. The
// voice's old sample is made to let go before it is returned. Null means that no voice is worth
// less than the new sound, which then gets none.
SoundVoice* SoundSystem::ChooseVoice(int priority, float distance, int startNow) {
    if (voices_.empty()) {
        return nullptr;
    }
    for (SoundVoice& voice : voices_) {
        if (voice.owner == nullptr || (startNow != 0 && voice.owner->Status() == 2)) {
            if (voice.owner != nullptr) {
                voice.owner->ReleaseVoice();
            }
            return &voice;
        }
    }
    // The voice that is worth least, d^2 / 2^p, if it is worth less than the new sound. Compared by cross
    // multiplication; the earlier voice wins a tie.
    auto weight = [](int p) { return static_cast<double>(uint32_t{1} << (static_cast<uint32_t>(p) & 31u)); };
    double bestSquare = static_cast<double>(distance) * distance;
    double bestWeight = weight(priority);
    SoundVoice* best = nullptr;
    for (SoundVoice& voice : voices_) {
        const double square = static_cast<double>(voice.distance) * voice.distance;
        const double w = weight(voice.priority);
        // A new sound at 10 m with priority 3 is worth 100 / 8 = 12.5. A voice at 20 m with
        // priority 4 has 400 / 16 = 25, and 400 * 8 > 100 * 16, so it is taken. With priority 5 it
        // also has 12.5 and keeps its place.
        if (square * bestWeight > bestSquare * w) {
            best = &voice;
            bestSquare = square;
            bestWeight = w;
        }
    }
    if (best != nullptr && best->owner != nullptr) {
        best->owner->ReleaseVoice();
    }
    return best;
}

bool SoundSystem::ReadSampleFile(const char* name, std::vector<uint8_t>& out) {
    return device_ && device_->ReadFile(name, out);
}

// Returns data with one more reference, which the caller gives back through ReleaseSampleData.
// Null when the bank is not open or no file could be read.
SampleData* SoundSystem::LoadSampleData(const char* name, int entry, int bank) {
    const bool fromBank = name == nullptr || name[0] == '\0';
    // Tested before the lookup, so an entry of a closed bank gives null even while its data is
    // still held.
    if (fromBank && FindBank(bank) == nullptr) {
        return nullptr;
    }
    // A bank entry's key starts with a zero byte, which no name holds.
    std::string key;
    if (fromBank) {
        key.push_back('\0');
        key += std::to_string(entry) + ',' + std::to_string(bank);
    } else {
        for (const char* c = name; *c != '\0'; ++c) {
            key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
        }
    }
    LoadedData& loaded = Loaded();
    if (const auto found = loaded.byKey.find(key); found != loaded.byKey.end()) {
        ++found->second->references;
        return found->second;
    }
    std::vector<uint8_t> bytes;
    bool read = false;
    if (fromBank) {
        char virtualName[64] = {};
        {
            // Held to select the entry and fetch its name, but not across the read: the device
            // reads through the file callbacks, which take this lock themselves.
            std::lock_guard<std::mutex> lock(fileLock_);
            SoundBank* source = FindBank(bank);
            if (source->SelectEntry(entry) == 0) {
                source->VirtualName(virtualName, sizeof virtualName);
            }
        }
        if (virtualName[0] != '\0') {
            read = ReadSampleFile(virtualName, bytes);
            std::lock_guard<std::mutex> lock(fileLock_);
            if (SoundBank* source = FindBank(bank)) {
                source->CloseEntry();
            }
        }
    } else {
        std::string file = name;
        // "horn" becomes "horn.wav"; a name that already contains the ending, in any case, is used
        // as it is.
        if (FindNoCase(name, ".wav") == nullptr) {
            file += ".wav";
        }
        read = ReadSampleFile(file.c_str(), bytes);
        // The bare name is tried first, then the folders in order, up to the first that gives a
        // file.
        for (auto* node = folders_.Head(); !read && node != nullptr; node = node->next) {
            read = ReadSampleFile((std::string(node->item->Text()) + file).c_str(), bytes);
        }
    }
    if (!read) {
        return nullptr;
    }
    // A file that was read but cannot be decoded still loads: it plays nothing, at the base rate its sample
    // starts with, so a damaged sound does not take its owner's other sounds down with it.
    auto* data = new SampleData();
    data->sound = platform::audio::DecodeSound(bytes.data(), bytes.size());
    if (!data->sound) {
        TRACE(2, "Sound \"%s\" (entry %d) cannot be decoded; it stays silent", name != nullptr ? name : "",
              entry);
    }
    platform::audio::WaveFormat format;
    if (platform::audio::ReadWaveHeader(bytes.data(), bytes.size(), format)) {
        data->waveInfo = true;
        data->rate = format.rate;
        data->dataLength = format.dataLength;
    }
    data->references = 1;
    // The key is copied here and moved on the next line; in the other order this map would be
    // given an emptied key.
    loaded.byKey[key] = data;
    loaded.keys[data] = std::move(key);
    return data;
}

void SoundSystem::ReleaseSampleData(SampleData* data) {
    if (data != nullptr && --data->references <= 0) {
        LoadedData& loaded = Loaded();
        if (const auto key = loaded.keys.find(data); key != loaded.keys.end()) {
            // Erased first, because the key text lives in the entry that the next line removes.
            loaded.byKey.erase(key->second);
            loaded.keys.erase(key);
        }
        delete data;
    }
}

void SoundSystem::StreamEndCallback(uint32_t streamId) {
    Instance().QueueStreamEnd(streamId);
}

// Runs on the mixer thread, so it only stores the id. Ends beyond kMaxPendingEnds are dropped.
void SoundSystem::QueueStreamEnd(uint32_t streamId) {
    std::lock_guard<std::mutex> lock(endLock_);
    if (pendingEndCount_ < kMaxPendingEnds) {
        pendingEnds_[pendingEndCount_++] = streamId;
    }
}

// Copies the queue out under the lock and delivers after releasing it, so the mixer is not held up
// while the streams react and can queue new ends meanwhile.
void SoundSystem::DeliverStreamEnds() {
    uint32_t ended[kMaxPendingEnds];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(endLock_);
        count = pendingEndCount_;
        std::copy(pendingEnds_, pendingEnds_ + count, ended);
        pendingEndCount_ = 0;
    }
    for (int i = 0; i < count; ++i) {
        OnStreamEnd(ended[i]);
    }
}

// Id 0 matches no stream, even one whose DeviceId is 0.
void SoundSystem::OnStreamEnd(uint32_t streamId) {
    for (auto* node = streams_.Head(); node != nullptr; node = node->next) {
        if (node->item->DeviceId() == streamId && streamId != 0) {
            node->item->OnEnd();
        }
    }
}

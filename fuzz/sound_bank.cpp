// Sound banks (".sdt"): the index read, then up to eight entries selected and read through the file
// callbacks (whole, in small reads and after seeks), loaded as samples (WAVE or MPEG decoding) and played
// a little as a stream on the loopback device.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/sound_bank.h"
#include "audio/sound_sample.h"
#include "audio/sound_stream.h"
#include "audio/sound_system.h"
#include "platform/audio/audio_device.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SoundSystem& system = SoundSystem::Instance();
    // The system is shared by all inputs of the process: the first one starts it, with the
    // loopback output chosen before Startup, and later ones find it running. What an input opens
    // must therefore be closed again below.
    if (!system.IsStarted()) {
        system.SetLoopbackOutput(true);
        if (system.Startup() != 0) {
            return 0;
        }
    }
    fuzz::WriteInput("FUZZ.SDT", data, size);
    SoundBankLocation location;
    location.file.Assign("FUZZ.SDT");
    constexpr int kId = 1;
    if (system.OpenBank(location, kId) != 1) {
        return 0;
    }
    SoundBank* bank = system.FindBank(kId);
    // The minimum is taken unsigned, before the cast: a count of 4000000000 gives 8, where casting
    // first would give a negative int and skip the loop.
    const int entries = static_cast<int>(std::min<uint32_t>(bank->entryCount, 8));
    std::vector<uint8_t> buffer(4096);
    for (int entry = 0; entry < entries; ++entry) {
        if (bank->SelectEntry(entry) == 0) {
            char name[64];
            bank->VirtualName(name, sizeof name);
            int32_t handle = -1;
            if (SoundSystem::FileOpenCallback(name, &handle)) {
                // The three reads ask for 10, 4096 and 100 bytes, none more than the buffer holds.
                SoundSystem::FileReadCallback(handle, buffer.data(), 10);
                SoundSystem::FileSeekCallback(handle, 0, 2);
                SoundSystem::FileSeekCallback(handle, 40, 0);
                SoundSystem::FileReadCallback(handle, buffer.data(), static_cast<uint32_t>(buffer.size()));
                SoundSystem::FileSeekCallback(handle, -8, 1);
                SoundSystem::FileReadCallback(handle, buffer.data(), 100);
                SoundSystem::FileCloseCallback(handle);
            }
        }
        const StreamItem item(nullptr, entry, kId, 0);
        std::unique_ptr<SoundSample> sample(system.CreateSample(&item, 0, 0));
        // A loaded sample is destroyed at the end of its pass, right after Play, so tearing down
        // one just started is exercised too.
        if (sample && sample->Load() == 0) {
            const float at[3] = {};
            sample->Play(0, at, at, 1.0f, 1.0f, 1);
        }
    }
    std::unique_ptr<SoundStream> stream(system.CreateStream());
    const StreamItem first(nullptr, 0, kId, 0);
    if (stream && stream->Queue(&first, 1, 0) == 0) {
        // Room for two floats for each of the 2048 asked of Render.
        std::vector<float> mix(2 * 2048);
        system.Device()->Render(mix.data(), 2048);
        system.Update();
    }
    // The stream goes before its bank: left to the unique_ptr, it would be destroyed only at
    // return, after CloseBank.
    stream.reset();
    system.StopAll();
    system.CloseBank(kId);
    return 0;
}

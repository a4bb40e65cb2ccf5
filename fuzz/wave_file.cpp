// Sound files as the audio device reads them: the WAVE header reader, the whole-file decoding of a sample
// (WAVE, else MPEG audio), and the same file played a little as a stream on a loopback device.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/audio/pcm_sound.h"
#include "platform/audio/wave_file.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::audio::WaveFormat format;
    platform::audio::ReadWaveHeader(data, size, format);
    std::shared_ptr<const platform::audio::PcmSound> sound = platform::audio::DecodeSound(data, size);
    static std::unique_ptr<platform::audio::Device> device = platform::audio::Device::OpenLoopback(22050);
    if (!device) {
        return 0;
    }
    std::vector<float> mix(2 * 1024);
    if (sound) {
        platform::audio::Voice* voice = device->AllocateVoice();
        device->SetVoiceSound(voice, sound);
        device->SetVoiceRate(voice, 30000);
        device->StartVoice(voice);
        device->Render(mix.data(), 1024);
        device->ReleaseVoice(voice);
    }
    fuzz::WriteInput("FUZZ.WAV", data, size);
    if (platform::audio::Stream* stream = device->OpenStream("FUZZ.WAV")) {
        device->StartStream(stream);
        device->Render(mix.data(), 1024);
        device->CloseStream(stream);
    }
    return 0;
}

/*
 * Turns a whole sound file in memory into a PcmSound of interleaved 16-bit samples. DecodeSound
 * tries the WAVE reader first and falls back to the MPEG decoder for data that does not start with
 * RIFF. Both paths cap the length at kMaxSoundFrames and return null rather than a sound with no
 * frames.
 */
#include "platform/audio/pcm_sound.h"

#include <algorithm>

#include "platform/audio/mp3_decoder.h"
#include "platform/audio/wave_file.h"
#include "platform/byte_io.h"

namespace platform::audio {
namespace {

std::shared_ptr<const PcmSound> DecodeWave(const uint8_t* data, const WaveFormat& format) {
    auto sound = std::make_shared<PcmSound>();
    sound->rate = format.rate;
    sound->channels = format.channels;
    sound->fileBlockAlign = format.blockAlign;
    // The division drops an incomplete last frame: 1003 bytes at 4 bytes per frame give 250
    // frames.
    const int64_t frames =
        std::min<int64_t>(format.dataLength / static_cast<uint32_t>(format.blockAlign), kMaxSoundFrames);
    if (frames == 0) {
        return nullptr;
    }
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(format.channels);
    sound->samples.resize(count);
    const uint8_t* p = data + format.dataOffset;
    if (format.bits == 8) {
        // 8-bit WAVE data is unsigned, centred on 128.
        for (size_t i = 0; i < count; ++i) {
            // Widens to the full 16-bit range: 0 becomes -32768, 128 becomes 0 and 255 becomes
            // 32512.
            sound->samples[i] = static_cast<int16_t>((p[i] - 128) * 256);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            sound->samples[i] = static_cast<int16_t>(LoadU16LE(p + 2 * i));
        }
    }
    return sound;
}

std::shared_ptr<const PcmSound> DecodeMpeg(const uint8_t* data, size_t size) {
    // Declared before the decoder so that it is destroyed after it; the decoder keeps reading
    // through this object.
    MemorySource source(data, size);
    std::unique_ptr<Mp3Decoder> decoder = Mp3Decoder::Open(source);
    if (!decoder) {
        return nullptr;
    }
    auto sound = std::make_shared<PcmSound>();
    sound->rate = decoder->Rate();
    sound->channels = decoder->Channels();
    // Compressed data has no fixed byte count per frame, so the size of a decoded 16-bit frame is
    // used, 4 for stereo.
    sound->fileBlockAlign = 2 * sound->channels;
    constexpr int32_t kChunk = 4096;
    int64_t frames = 0;
    while (frames < kMaxSoundFrames) {
        const int32_t want = static_cast<int32_t>(std::min<int64_t>(kChunk, kMaxSoundFrames - frames));
        sound->samples.resize(static_cast<size_t>((frames + want) * sound->channels));
        const int32_t got = decoder->Read(sound->samples.data() + frames * sound->channels, want);
        frames += got;
        // Read falls short only when the stream has ended. A 10000-frame file gives 4096, 4096 and
        // 1808, and the buffer, by then sized for 12288 frames, is trimmed below.
        if (got < want) {
            break;
        }
    }
    if (frames == 0) {
        return nullptr;
    }
    sound->samples.resize(static_cast<size_t>(frames * sound->channels));
    sound->samples.shrink_to_fit();
    return sound;
}

} // namespace

std::shared_ptr<const PcmSound> DecodeSound(const uint8_t* data, size_t size) {
    if (data == nullptr || size == 0) {
        return nullptr;
    }
    WaveFormat format;
    if (ReadWaveHeader(data, size, format)) {
        return DecodeWave(data, format);
    }
    // A RIFF file our reader refuses (another encoding, a damaged header) is not handed to the MPEG
    // decoder, which would find frame syncs in its bytes and play noise.
    if (size >= 4 && data[0] == 'R' && data[1] == 'I' && data[2] == 'F' && data[3] == 'F') {
        return nullptr;
    }
    return DecodeMpeg(data, size);
}

} // namespace platform::audio

#include "lib/anm_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tools {
namespace {

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void AppendF32(std::vector<uint8_t>& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    AppendU32(out, bits);
}

// The text cut to size - 1 characters, NUL padded to size bytes.
void AppendName(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    const size_t length = std::min(text.size(), size - 1);
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    out.insert(out.end(), size - length, 0);
}

} // namespace

AnmKey AnmRotation(float x, float y, float z, float angle) {
    const float s = std::sin(angle * 0.5f);
    AnmKey key;
    key.rotation[0] = x * s;
    key.rotation[1] = y * s;
    key.rotation[2] = z * s;
    key.rotation[3] = std::cos(angle * 0.5f);
    return key;
}

std::vector<uint8_t> WriteAnm(const AnmAnimation& animation) {
    const bool keyed = (animation.flags & kAnmKeyedChannels) != 0;
    size_t maxKeys = 0;
    if (keyed) {
        for (const AnmChannel& channel : animation.channels) {
            maxKeys = std::max(maxKeys, channel.keys.size());
        }
    }
    const float frameTime = animation.keysPerSecond != 0.0f ? 1.0f / animation.keysPerSecond : 0.0f;

    std::vector<uint8_t> out;
    AppendName(out, animation.name, kAnmNameField);
    AppendU32(out, animation.flags);
    AppendF32(out, animation.keysPerSecond);
    AppendF32(out, static_cast<float>(maxKeys) * frameTime);
    if (!keyed) {
        return out;
    }
    AppendU32(out, static_cast<uint32_t>(animation.channels.size()));
    for (const AnmChannel& channel : animation.channels) {
        AppendName(out, channel.name, kAnmChannelNameField);
        AppendU32(out, channel.index);
        AppendU32(out, static_cast<uint32_t>(channel.keys.size()));
        for (size_t i = 0; i < channel.keys.size(); ++i) {
            const AnmKey& key = channel.keys[i];
            AppendF32(out, static_cast<float>(i) * frameTime);
            for (float p : key.position) {
                AppendF32(out, p);
            }
            for (float q : key.rotation) {
                AppendF32(out, q);
            }
        }
    }
    return out;
}

} // namespace tools

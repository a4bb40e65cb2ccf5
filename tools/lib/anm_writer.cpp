/*
 * Turns an animation held in memory into ANM bytes and builds rotation keys for it. WriteAnm finds
 * the largest key count first, because the length precedes the keys it depends on.
 */
#include "lib/anm_writer.h"

#include <algorithm>
#include <cmath>

#include "core/byte_io.h"

namespace tools {

AnmKey AnmRotation(float x, float y, float z, float angle) {
    // A quarter turn about y gives (0, 0.7071, 0, 0.7071); the key's position stays zero.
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
    // A rate of 0 makes every time 0 instead of dividing by it. At 30 keys per second, 61 keys
    // give a length of 2.033 and a last key at 2.0.
    const float frameTime = animation.keysPerSecond != 0.0f ? 1.0f / animation.keysPerSecond : 0.0f;

    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.Text(animation.name, kAnmNameField);
    out.U32(animation.flags);
    out.F32(animation.keysPerSecond);
    out.F32(static_cast<float>(maxKeys) * frameTime);
    // Without the flag even the channel count is left out, and the length just written is 0.
    if (!keyed) {
        return bytes;
    }
    out.U32(static_cast<uint32_t>(animation.channels.size()));
    for (const AnmChannel& channel : animation.channels) {
        out.Text(channel.name, kAnmChannelNameField);
        out.U32(channel.index);
        out.U32(static_cast<uint32_t>(channel.keys.size()));
        for (size_t i = 0; i < channel.keys.size(); ++i) {
            const AnmKey& key = channel.keys[i];
            out.F32(static_cast<float>(i) * frameTime);
            for (float p : key.position) {
                out.F32(p);
            }
            for (float q : key.rotation) {
                out.F32(q);
            }
        }
    }
    return bytes;
}

} // namespace tools

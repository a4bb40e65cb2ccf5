#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes ANM animation files: a 32-byte header (name, flags, keys per second, length), then, with flag 0x1,
// the channel count and each channel (name, index, key count and its keys). Every number is little-endian;
// the engine replaces the stored key times and the length when it reads a file, so the writer stores what
// the engine would compute (key i at i / keys per second, length = the largest key count / keys per second).
namespace tools {

constexpr size_t kAnmNameField = 16;
constexpr size_t kAnmChannelNameField = 32;
constexpr size_t kAnmHeaderSize = 32;        // name, flags, keys per second, length, channel count
constexpr size_t kAnmChannelHeaderSize = 40; // name, index, key count
constexpr size_t kAnmKeySize = 32;           // time, position x, y, z, rotation x, y, z, w
constexpr uint32_t kAnmKeyedChannels = 0x1;

// One key: the channel's position and its rotation as a unit quaternion x, y, z, w.
struct AnmKey {
    float position[3] = {};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

struct AnmChannel {
    std::string name; // at most 31 characters; matched against the bone names of a mesh
    uint32_t index = 0;
    std::vector<AnmKey> keys;
};

struct AnmAnimation {
    std::string name; // at most 15 characters
    uint32_t flags = kAnmKeyedChannels;
    float keysPerSecond = 30.0f;
    std::vector<AnmChannel> channels; // written only with flag 0x1
};

// The rotation of angle radians about the axis (x, y, z), which must be a unit vector.
AnmKey AnmRotation(float x, float y, float z, float angle);

// The whole file. Longer names are cut to their field.
std::vector<uint8_t> WriteAnm(const AnmAnimation& animation);

} // namespace tools

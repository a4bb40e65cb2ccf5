#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine_error.h"
#include "engine/engine_math.h"

// One key of a channel (32 bytes in the file): its time in seconds, the position and the rotation.
struct AnimationKey {
    float time = 0.0f; // s; key i of a loaded channel is at i x the frame time
    Vector3 position;
    Quaternion rotation;
};

// The keys of one bone's motion. Bones find their channel by its exact name.
struct AnimationChannel {
    static constexpr size_t kNameSize = 32; // the file's field, NUL-terminated

    char name[kNameSize] = {};
    uint32_t index = 0; // the file's channel number, kept as read
    int32_t keyCount = 0;
    std::vector<AnimationKey> keys; // keyCount keys
};

// A keyed skeletal or rigid animation read from an ANM file. The scene that loaded it owns it (its list,
// Scene::LoadAnimation / Scene::FreeAnimation); mesh surfaces and instances play it through their
// AnimationTracks, which do not own it. Engine thread only.
//
// The ANM file (little-endian): name (16 bytes), flags (u32), keys per second (f32), length (f32, replaced on
// load); with flag 0x1 the channel count (u32) and each channel: name (32 bytes), index (u32), key count K
// (u32) and K keys of 32 bytes (time, replaced on load, position x, y, z, rotation x, y, z, w).
//
// Flag 0x2 marks data of another layout that no engine operation uses. The reader skips it: a file with
// 0x2 but without 0x1 loads as an animation without channels (length 0), which tracks leave alone, and
// anything after the keyed channels of a file with both is not read.
struct Animation {
    static constexpr uint32_t kFlagKeyedChannels = 0x1;
    static constexpr uint32_t kFlagOtherLayout = 0x2;
    static constexpr size_t kNameSize = 16; // the file's field, NUL-terminated

    // Clears the last-error text.
    Animation() { ClearEngineErrorText(); }
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // Finds the file (its upper-cased name must contain "ANM") as given, under the search paths, then in the
    // open MAS archives, and reads it. 0, or -1 with "Illegal mesh file name %s" (the name as given), "Could
    // not locate mesh file %s", "Error loading animation file %s" (a loose file that does not read: the path
    // that opened it) or "Error loading MAS animation file %s" (an archive entry that does not read).
    int Load(const char* name);
    // Parses a whole file image (an archive entry already inflated) through the engine's image reader,
    // replacing what the animation held. 0, or -1 (no text of its own, the animation emptied) for an image
    // that ends early, counts that need more bytes than the image holds, an unterminated name, or keys per
    // second that are not a positive finite number giving a finite frame time and length.
    int Read(std::vector<uint8_t> image);
    // Frees the channels; the animation then has no keys.
    void Release();

    uint32_t flags = 0;
    float frameTime = 0.0f; // s per key
    float length = 0.0f;    // s: max key count x frame time
    int32_t channelCount = 0;
    std::vector<AnimationChannel> channels;
    int32_t maxKeyCount = 0;       // the largest key count of the channels
    char name[kNameSize] = {};     // upper case
    Animation* previous = nullptr; // the scene's list
    Animation* next = nullptr;
};

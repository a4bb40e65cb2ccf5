/*
 * Turns ANM images into keyed animations and keeps them in a scene's list. The scene creates an
 * animation, the file visit hands an image to the parser, and the parser pulls fields through the
 * shared gImageReader, checking counts against the bytes left before it allocates. A failed parse
 * leaves the animation emptied, and the scene then deletes it. Freeing unlinks the animation,
 * clears the tracks that point at it, and only then deletes it.
 */
#include "engine/animation.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/animation_track.h"
#include "engine/engine_files.h"
#include "engine/image_reader.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/vis_group.h"

namespace {

constexpr const char* kIllegalName = "Illegal mesh file name %s";
constexpr const char* kNotFound = "Could not locate mesh file %s";
constexpr const char* kReadError = "Error loading animation file %s";
constexpr const char* kMasReadError = "Error loading MAS animation file %s";

constexpr size_t kChannelHeaderSize = AnimationChannel::kNameSize + 8; // name, index, key count
constexpr size_t kKeySize = 32;

// Scene::LoadAnimation flag: load the file again even when the scene holds an animation of its name.
constexpr uint32_t kLoadAgain = 0x1;

// Closes the reader's image however the parse ends.
struct ImageCloser {
    ~ImageCloser() { gImageReader.Close(); }
};

// A name field of the file: it must end inside its bytes.
bool ReadName(ImageReader& reader, char* name, size_t size) {
    if (reader.Read(name, size) != size || std::memchr(name, '\0', size) == nullptr) {
        name[0] = '\0';
        return false;
    }
    return true;
}

bool ReadVector(ImageReader& reader, Vector3& v) {
    return reader.ReadF32(v.x) && reader.ReadF32(v.y) && reader.ReadF32(v.z);
}

bool ReadQuaternion(ImageReader& reader, Quaternion& q) {
    return reader.ReadF32(q.x) && reader.ReadF32(q.y) && reader.ReadF32(q.z) && reader.ReadF32(q.w);
}

bool ReadChannel(ImageReader& reader, float frameTime, AnimationChannel& channel) {
    uint32_t keyCount = 0;
    // The division bounds the count before resize allocates: with 100 bytes left, 100 / 32 allows
    // 3 keys and a count of 4 fails.
    if (!ReadName(reader, channel.name, sizeof channel.name) || !reader.ReadU32(channel.index) ||
        !reader.ReadU32(keyCount) || keyCount > reader.Remaining() / kKeySize) {
        return false;
    }
    channel.keyCount = static_cast<int32_t>(keyCount);
    channel.keys.resize(keyCount);
    for (uint32_t i = 0; i < keyCount; ++i) {
        AnimationKey& key = channel.keys[i];
        if (!reader.ReadF32(key.time) || !ReadVector(reader, key.position) ||
            !ReadQuaternion(reader, key.rotation)) {
            return false;
        }
        // The stored time is read only to step over its four bytes. At 5 keys per second frameTime
        // is 0.2, so key 3 lands at 0.6 s whatever the file says.
        key.time = static_cast<float>(i) * frameTime;
    }
    return true;
}

// Tracks of the instances from first on (siblings and children) that play the animation lose it.
void ForgetAnimation(Instance* first, const Animation* animation) {
    auto forget = [animation](AnimationTrack* track) {
        for (; track != nullptr; track = track->next) {
            if (track->animation == animation) {
                track->animation = nullptr;
            }
        }
    };
    // Siblings are walked in a loop and children by recursion, so the stack grows with the depth
    // of the tree, not its width.
    for (Instance* instance = first; instance != nullptr; instance = instance->nextSibling) {
        forget(instance->animationTracks);
        for (MeshSurface* surface = instance->firstSurface; surface != nullptr; surface = surface->next) {
            forget(surface->firstTrack);
        }
        ForgetAnimation(instance->firstChild, animation);
    }
}

} // namespace

int Animation::Load(const char* fileName) {
    char upper[kEngineFileNameSize];
    if (fileName == nullptr || !CopyUpperCased(fileName, upper, sizeof upper) ||
        std::strstr(upper, "ANM") == nullptr) {
        SetEngineErrorName(kIllegalName, fileName);
        return kEngineError;
    }
    // The first place that holds a readable file decides; a file there that does not parse is an error.
    bool parsed = false;
    uint32_t place = 0;
    char path[kEngineFileNameSize] = {};
    const int32_t found = VisitEngineFiles(
        upper,
        [&](EngineFile& file) {
            // Place and path are copied out because the error text is chosen after the visit has
            // ended.
            place = file.place;
            std::memcpy(path, file.path, sizeof path);
            parsed = Read(std::move(file.bytes)) == kEngineOk;
            return true;
        },
        kNotFound);
    if (found == kEngineOk && parsed) {
        return kEngineOk;
    }
    if (found == kEngineOk) {
        SetEngineErrorName(place == kFindArchives ? kMasReadError : kReadError, path);
    } else if (found != kEngineNotFound) {
        // Places held the file but none could be read.
        SetEngineErrorName(kReadError, upper);
    }
    return kEngineError;
}

int Animation::Read(std::vector<uint8_t> image) {
    // The animation may already hold channels. Release also zeroes maxKeyCount, which the channel
    // loop below only raises.
    Release();
    ImageCloser closer;
    ImageReader& reader = gImageReader;
    reader.Open(std::move(image));
    auto fail = [this]() {
        Release();
        flags = 0;
        frameTime = 0.0f;
        name[0] = '\0';
        return kEngineError;
    };
    float keysPerSecond = 0.0f;
    float storedLength = 0.0f;
    char fileName[kNameSize];
    if (!ReadName(reader, fileName, sizeof fileName) || !reader.ReadU32(flags) ||
        !reader.ReadF32(keysPerSecond) || !reader.ReadF32(storedLength)) {
        return fail();
    }
    // A tiny rate would give an infinite frame time, a huge (or infinite) one a frame time of 0.
    const float secondsPerKey = 1.0f / keysPerSecond;
    // The comparisons are negated so that a NaN rate fails too.
    if (!(keysPerSecond > 0.0f) || !std::isfinite(secondsPerKey) || !(secondsPerKey > 0.0f)) {
        return fail();
    }
    frameTime = secondsPerKey;
    if ((flags & kFlagKeyedChannels) != 0) {
        uint32_t count = 0;
        // A channel takes at least its 40-byte header, so 100 remaining bytes allow at most 2
        // channels; each channel then checks its own keys.
        if (!reader.ReadU32(count) || count > reader.Remaining() / kChannelHeaderSize) {
            return fail();
        }
        channels.resize(count);
        channelCount = static_cast<int32_t>(count);
        for (AnimationChannel& channel : channels) {
            if (!ReadChannel(reader, frameTime, channel)) {
                return fail();
            }
            maxKeyCount = channel.keyCount > maxKeyCount ? channel.keyCount : maxKeyCount;
        }
    }
    // The last key lies one frame before the end: 10 keys at 0.2 s give a length of 2.0 with key 9
    // at 1.8. Without keyed channels maxKeyCount is still 0, so the length is 0 and the load
    // succeeds.
    length = static_cast<float>(maxKeyCount) * frameTime;
    if (!std::isfinite(length)) {
        return fail();
    }
    CopyUpperCased(fileName, name, sizeof name);
    return kEngineOk;
}

void Animation::Release() {
    std::vector<AnimationChannel>().swap(channels);
    channelCount = 0;
    maxKeyCount = 0;
    length = 0.0f;
}

int Scene::LoadAnimation(Animation** out, const char* fileName, uint32_t loadFlags) {
    if (out != nullptr) {
        *out = nullptr;
    }
    auto* animation = new Animation;
    if (animation->Load(fileName) != kEngineOk) {
        delete animation;
        return kEngineError;
    }
    Animation* last = nullptr;
    for (Animation* a = firstAnimation; a != nullptr; a = a->next) {
        // Duplicates are judged by the name stored inside the file, so the file has to be parsed
        // first. On a match the new copy is dropped and the caller gets the listed one with
        // kEngineNotFound, which here means already present. With kLoadAgain two entries can share
        // a name.
        if ((loadFlags & kLoadAgain) == 0 && std::strcmp(a->name, animation->name) == 0) {
            delete animation;
            if (out != nullptr) {
                *out = a;
            }
            return kEngineNotFound;
        }
        last = a;
    }
    animation->previous = last;
    animation->next = nullptr;
    (last != nullptr ? last->next : firstAnimation) = animation;
    if (out != nullptr) {
        *out = animation;
    }
    return kEngineOk;
}

void Scene::FreeAnimation(Animation* animation) {
    Animation* listed = firstAnimation;
    // The pointer is only compared until it is found in the list, so null or an animation this
    // scene does not list is never dereferenced.
    while (listed != nullptr && listed != animation) {
        listed = listed->next;
    }
    if (listed == nullptr) {
        return;
    }
    (animation->previous != nullptr ? animation->previous->next : firstAnimation) = animation->next;
    if (animation->next != nullptr) {
        animation->next->previous = animation->previous;
    }
    // Tracks can outlive the animation, so their pointers must be cleared before the delete.
    // Instances are reached both from the scene and from its groups.
    ForgetAnimation(firstInstance, animation);
    for (VisGroup* group = firstGroup; group != nullptr; group = group->next) {
        ForgetAnimation(group->firstInstance, animation);
    }
    animation->Release();
    delete animation;
}

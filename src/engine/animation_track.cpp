/*
 * Plays animations by posing a track's own copies of bones from the channels' keys. A track is
 * built by a surface, which binds bones to channels by name, or by an instance, which makes one
 * bone per channel; it is then appended to the owner's list and reset to key 0. Each frame the
 * owner updates its tracks: flags decide whether a track runs, its timer gives the time, and Apply
 * blends two keys into the bone matrices. Instance tracks have no surface, so their bone positions
 * drive the particles of a particle system instead.
 */
#include "engine/animation_track.h"

#include <algorithm>
#include <cstring>

#include "engine/animation.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/particle_system.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"

namespace {

// The particle system that shows an instance-level animation: a yellow box per channel.
constexpr float kChannelParticleSize = 100.0f;
constexpr uint32_t kChannelParticleColor = 0xDFDF1F;
constexpr uint32_t kChannelParticleMaterialFlags = 16;

// A low channel byte of 255 means none; channel indices above it cannot be recorded.
constexpr uint32_t kChannelByte = 0xFF;

// The channel a bone follows, or null.
const AnimationChannel* ChannelOf(const Animation& animation, const MeshBone& bone) {
    const uint32_t channel = bone.channel & kChannelByte;
    if (channel == MeshBone::kNoChannel || channel >= animation.channels.size()) {
        return nullptr;
    }
    return &animation.channels[channel];
}

// Callers rely on both numbers: a positive key count keeps n - 1 a valid index, and a positive
// length keeps the division in Apply defined.
bool HasKeys(const Animation* animation) {
    return animation != nullptr && animation->maxKeyCount > 0 && animation->length > 0.0f;
}

// Writes a key's rotation and position into a bone matrix; row 3 column 3 and column 3 of the rotation rows
// keep their values.
void PoseBone(MeshBone& bone, const Quaternion& rotation, const Vector3& position) {
    QuaternionToMatrix(rotation, bone.matrix);
    bone.matrix.m[3][0] = position.x;
    bone.matrix.m[3][1] = position.y;
    bone.matrix.m[3][2] = position.z;
}

void MarkOwner(MeshSurface* surface) {
    // Tracks of an instance pass null, as does Reset, so nothing is marked for them.
    if (surface != nullptr && surface->owner != nullptr) {
        surface->owner->flags &= ~Instance::kFlagWorldMatrixValid;
    }
}

} // namespace

AnimationTrack::AnimationTrack() : timer(std::make_unique<PerfTimer>()) {
    timer->SetSource(PerfTimer::kSourcePerformanceCounter);
}

void AnimationTrack::Apply(MeshSurface* surface, float at) {
    if (!HasKeys(animation)) {
        return;
    }
    const int32_t n = animation->maxKeyCount;
    const float length = animation->length;
    // Written so that NaN takes the start.
    const float clamped = at > length ? length : (at >= 0.0f ? at : 0.0f);
    // With 10 keys over 2.0 s, 0.5 s gives 0.5 / 2.0 x 10 = 2.5, so k is 2 and nextKey 3. At 1.9 s
    // both are 9 and the last pose holds until the end.
    int32_t k = static_cast<int32_t>(clamped / length * static_cast<float>(n));
    k = k < n ? k : n;
    const int32_t nextKey = k < n - 1 ? k + 1 : n - 1;
    k = k < n - 1 ? k : n - 1;
    keyIndex = k;
    for (MeshBone& bone : bones) {
        const AnimationChannel* channel = ChannelOf(*animation, bone);
        if (channel == nullptr || channel->keys.empty()) {
            continue;
        }
        const int32_t last = static_cast<int32_t>(channel->keys.size()) - 1;
        // In a channel of 4 keys, k = 5 and nextKey = 6 both clamp to key 3, so the bone rests
        // there while longer channels go on.
        const AnimationKey& a = channel->keys[static_cast<size_t>(k < last ? k : last)];
        const AnimationKey& b = channel->keys[static_cast<size_t>(nextKey < last ? nextKey : last)];
        float t = 0.0f;
        // Equal times mean that both indices fell on the same key; t stays 0 and 0 / 0 is avoided.
        // Otherwise, with keys at 0.4 and 0.6, 0.5 s gives t = 0.5. The clamp catches rounding
        // that puts the time just outside the pair.
        if (b.time != a.time) {
            t = (clamped - a.time) / (b.time - a.time);
            t = t > 1.0f ? 1.0f : (t >= 0.0f ? t : 0.0f);
        }
        Quaternion rotation;
        QuaternionSlerp(rotation, a.rotation, b.rotation, t);
        const Vector3 position{a.position.x + (b.position.x - a.position.x) * t,
                               a.position.y + (b.position.y - a.position.y) * t,
                               a.position.z + (b.position.z - a.position.z) * t};
        PoseBone(bone, rotation, position);
    }
    flags |= kFlagPosed;
    MarkOwner(surface);
}

void AnimationTrack::SetFrame(MeshSurface* surface, int32_t key) {
    if (!HasKeys(animation)) {
        return;
    }
    const int32_t n = animation->maxKeyCount;
    // The range is that of the longest channel; shorter ones clamp again below, each to its own
    // last key.
    keyIndex = key >= n ? n - 1 : (key < 0 ? 0 : key);
    for (MeshBone& bone : bones) {
        const AnimationChannel* channel = ChannelOf(*animation, bone);
        if (channel == nullptr || channel->keys.empty()) {
            continue;
        }
        const size_t last = channel->keys.size() - 1;
        const size_t k = static_cast<size_t>(keyIndex) < last ? static_cast<size_t>(keyIndex) : last;
        PoseBone(bone, channel->keys[k].rotation, channel->keys[k].position);
    }
    flags |= kFlagPosed;
    MarkOwner(surface);
}

void AnimationTrack::Reset() {
    // The flags are cleared before SetFrame, which sets kFlagPosed again when the animation has
    // keys. In the other order the key 0 pose would lose its flag.
    flags = (flags & ~(kFlagStartPending | kFlagReserved | kFlagRunning | kFlagPosed)) | kFlagStopped;
    SetFrame(nullptr, 0);
    if (timer != nullptr) {
        timer->Pause();
        timer->Start();
    }
    time = 0.0f;
}

void AnimationTrack::Stop() {
    // The bone matrices, keyIndex and time stay as they are; only the mark that the pose must be
    // shown goes.
    flags = (flags & ~(kFlagStartPending | kFlagReserved | kFlagRunning | kFlagPosed)) | kFlagStopped;
    if (timer != nullptr) {
        timer->Pause();
    }
}

void AnimationTrack::Resume() {
    flags = (flags & ~(kFlagStopped | kFlagReserved)) | kFlagStartPending;
    if (timer != nullptr && timer->frequency != 0 && timer->pauseMark != 0) {
        // A nonzero pauseMark is the counter value at which the pause began. Paused at 1000 and
        // resumed at 1600, pausedTotal grows by 600. Clearing the mark keeps the same span from
        // being added twice.
        timer->pausedTotal += timer->ReadCounter() - timer->pauseMark;
        timer->pauseMark = 0;
    }
}

void AnimationTrack::TogglePause() {
    if ((flags & kFlagRunning) != 0) {
        Stop();
        return;
    }
    flags &= ~(kFlagStartPending | kFlagStopped | kFlagReserved | kFlagRunning | kFlagPosed);
    if (timer != nullptr && timer->frequency != 0 && timer->pauseMark != 0) {
        timer->pausedTotal += timer->ReadCounter() - timer->pauseMark;
        timer->pauseMark = 0;
        // Running is set directly, not through kFlagStartPending, because a pending track has its
        // timer started anew and its key set to 0 by the next Update.
        flags |= kFlagRunning;
    } else {
        // Never started, or reset: the next Update starts it.
        flags |= kFlagStartPending;
    }
}

void AnimationTrack::StartLooping() {
    flags &= ~kFlagPlayOnce;
    Resume();
}

void AnimationTrack::Update(MeshSurface* surface) {
    if (!HasKeys(animation)) {
        return;
    }
    if ((flags & kFlagStartPending) != 0) {
        flags = (flags & ~kFlagStartPending) | kFlagRunning;
        keyIndex = 0;
        if (timer != nullptr) {
            timer->Start();
        }
    }
    if ((flags & kFlagRunning) == 0) {
        return;
    }
    time = timer != nullptr ? static_cast<float>(timer->GetRunningSeconds()) : 0.0f;
    float at = time;
    // Negated so that a NaN time also counts as the end. The overshoot is dropped: at 2.03 s of a
    // 2.0 s animation the pose is taken at 2.0.
    if (!(time < animation->length)) {
        at = animation->length;
        if ((flags & kFlagPlayOnce) != 0) {
            Stop();
        } else {
            // Reset poses key 0 and Resume leaves the track pending, but Apply below overwrites
            // that pose with the final one. This frame therefore shows the end, and the next
            // Update starts the timer for the new round.
            Reset();
            Resume();
        }
        // Reset has zeroed time, so it is set again to match the pose applied below.
        time = at;
    }
    Apply(surface, at);
}

void AnimationTrack::Clear() {
    timer.reset();
    std::vector<MeshBone>().swap(bones);
    boneCount = 0;
}

void FreeAnimationTracks(AnimationTrack*& first) {
    while (AnimationTrack* track = first) {
        // The head moves on before the delete, since next lives inside the track being freed.
        first = track->next;
        delete track;
    }
}

void AppendAnimationTrack(AnimationTrack*& first, AnimationTrack* track) {
    track->next = nullptr;
    // Following the address of the link lets an empty list and a filled one share the same final
    // store.
    AnimationTrack** link = &first;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = track;
}

int32_t MeshSurface::AddAnimationTrack(Animation* animation) {
    if (animation == nullptr) {
        return kEngineError;
    }
    auto* track = new AnimationTrack;
    track->animation = animation;
    if (bones.empty()) {
        // One record on channel 0 moves the whole mesh.
        track->bones.resize(1);
        track->bones[0].matrix = IdentityMatrix();
        track->bones[0].channel = 0;
    } else {
        track->bones = bones;
        // Only channels 0 to 254 can be bound, because 255 in the low byte means none. Names are
        // compared with case, and the first of several equal channel names wins; a bone without a
        // match keeps its copied matrix.
        const size_t count = std::min(animation->channels.size(), static_cast<size_t>(kChannelByte));
        for (MeshBone& bone : track->bones) {
            bone.channel = MeshBone::kNoChannel;
            for (size_t c = 0; c < count; ++c) {
                if (std::strcmp(animation->channels[c].name, bone.name) == 0) {
                    bone.channel = static_cast<uint32_t>(c);
                    break;
                }
            }
        }
    }
    track->boneCount = static_cast<int32_t>(track->bones.size());
    AppendAnimationTrack(firstTrack, track);
    // Reset comes last because it poses key 0, which needs the animation and the bound bones in
    // place.
    track->Reset();
    return kEngineOk;
}

AnimationTrack* MeshSurface::FindAnimationTrack(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    for (AnimationTrack* track = firstTrack; track != nullptr; track = track->next) {
        if (track->animation != nullptr && std::strcmp(track->animation->name, name) == 0) {
            return track;
        }
    }
    return nullptr;
}

void MeshSurface::StartAnimation(const char* name) {
    if (name == nullptr) {
        return;
    }
    for (AnimationTrack* track = firstTrack; track != nullptr; track = track->next) {
        // Unlike FindAnimationTrack, which returns the first match, this starts every track on the
        // surface whose animation has the name.
        if (track->animation != nullptr && std::strcmp(track->animation->name, name) == 0) {
            track->StartLooping();
        }
    }
}

void MeshSurface::ResetAnimationTrack(AnimationTrack* track) {
    if (track != nullptr) {
        // The track is stopped where it is, not returned to key 0.
        track->Stop();
    }
}

void MeshSurface::ApplyAnimation(AnimationTrack* track, float seconds) {
    if (track != nullptr) {
        track->Apply(this, seconds);
    }
}

void MeshSurface::UpdateAnimations() {
    for (AnimationTrack* track = firstTrack; track != nullptr; track = track->next) {
        if (track->animation != nullptr) {
            track->Update(this);
        }
    }
}

int Instance::AddAnimationTrack(Animation* animation) {
    if (animation == nullptr) {
        return kEngineError;
    }
    auto* track = new AnimationTrack;
    track->animation = animation;
    const size_t count = animation->channels.size();
    track->bones.resize(count);
    for (size_t c = 0; c < count; ++c) {
        MeshBone& bone = track->bones[c];
        bone.matrix = IdentityMatrix();
        // Bone and channel share the index here, so no name search is needed. Bones from 255 on
        // get no channel and keep the identity matrix.
        bone.channel = c < kChannelByte ? static_cast<uint32_t>(c) : MeshBone::kNoChannel;
        std::memcpy(bone.name, animation->channels[c].name, sizeof animation->channels[c].name);
    }
    track->boneCount = static_cast<int32_t>(count);
    AppendAnimationTrack(animationTracks, track);
    track->Reset();
    return kEngineOk;
}

int Instance::AddAnimation(Animation* animation) {
    if (AddAnimationTrack(animation) != kEngineOk) {
        return kEngineError;
    }
    Scene* scene = gEngineRecords.sceneListHead;
    // The particle system is made once per instance, so a second animation only adds its track. A
    // null animation has already been turned away by AddAnimationTrack.
    if (particleSystem != nullptr || scene == nullptr || animation->channelCount <= 0) {
        return kEngineOk;
    }
    ParticleSystemDesc desc;
    desc.particleCount = animation->channelCount;
    desc.size = kChannelParticleSize;
    desc.flags = ParticleSystemDesc::kFlagBoxes;
    desc.color = kChannelParticleColor;
    desc.materialFlags = kChannelParticleMaterialFlags;
    desc.stageFlags = 0;
    ParticleSystem* system = nullptr;
    const int result = scene->AddParticleSystem(&system, desc);
    particleSystem = system;
    // When the particle system fails, the error is returned but the track added above stays in the
    // list.
    return result == kEngineOk ? kEngineOk : kEngineError;
}

void Instance::UpdateAnimationTracks(Scene* scene) {
    for (AnimationTrack* track = animationTracks; track != nullptr; track = track->next) {
        track->Update(nullptr);
    }
    if (particleSystem == nullptr || animationTracks == nullptr || scene == nullptr) {
        return;
    }
    // The game may have deleted the system; only one the scene still lists is touched.
    const ParticleSystem* listed = scene->firstParticleSystem;
    while (listed != nullptr && listed != particleSystem) {
        listed = listed->next;
    }
    if (listed == nullptr) {
        return;
    }
    // Only the first track in the list feeds the particles, even when the instance has several.
    // The smaller of the bone and particle counts bounds the loop, and a negative particle count
    // is taken as 0.
    const std::vector<MeshBone>& bones = animationTracks->bones;
    const size_t count =
        std::min(bones.size(), static_cast<size_t>(std::max(particleSystem->particleCount, 0)));
    for (size_t i = 0; i < count; ++i) {
        const float(&m)[4][4] = bones[i].matrix.m;
        // Row 3 of the bone matrix is its position relative to the instance; worldMatrix carries
        // it into the world.
        const Vector3 world = TransformEnginePoint(Vector3{m[3][0], m[3][1], m[3][2]}, worldMatrix);
        const auto index = static_cast<int32_t>(i);
        particleSystem->SetParticlePosition(index, world.x, world.y, world.z);
        particleSystem->ActivateParticle(index);
    }
}

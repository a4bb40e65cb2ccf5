/*
 * Plays a helicopter's looped animation, its rotor's two frame sets and its sound from one clock
 * value per frame. Init takes the instance, starts the sound through the links and finds the
 * track, loop length and rotor material; Update then poses the surfaces, places the sound and
 * picks the rotor's frames. A missing track, material or sound hook drops just that part, and
 * without an instance Update does nothing. Release returns to that empty state, and Init calls it
 * first.
 */
#include "presentation/helicopter.h"

#include <cmath>

#include "engine/animation.h"
#include "engine/animation_track.h"
#include "engine/instance.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"
#include "game/effects_random.h"
#include "game/plrfile.h"

Helicopter gHelicopter;
Helicopter::Links Helicopter::links;

Helicopter::Helicopter() {
    Release();
}

Helicopter::~Helicopter() = default;

void Helicopter::Init(Scene* scene, Instance* helicopter) {
    Release();
    instance = helicopter;
    if (instance == nullptr) {
        return;
    }
    if (links.startSound != nullptr) {
        const float range = gPlayerFile.helicopterRange.value;
        // A range of 200 gives a factor of 0.005, and an ambient value of 20 then gives 1 - 0.005
        // * 20 = 0.9. A range of zero or less uses 1 instead of dividing.
        const float factor = range > 0.0f ? 1.0f / range : 1.0f;
        soundStarted = links.startSound(factor, 1.0f - factor * gPlayerFile.helicopterAmbient.value,
                                        gPlayerFile.helicopterShape.value);
    }
    if (MeshSurface* first = instance->firstSurface) {
        track = first->firstTrack;
        // Without a usable length it stays 0 from Release, and Update then leaves the mesh
        // unposed.
        if (track != nullptr && track->animation != nullptr && std::isfinite(track->animation->length)) {
            length = track->animation->length;
        }
        // Every surface follows the first one's track, so the whole helicopter moves as one.
        for (MeshSurface* surface = first; surface != nullptr; surface = surface->next) {
            surface->ResetAnimationTrack(track);
        }
    }
    rotor = scene != nullptr ? scene->GetMaterialLib()->FindMaterial("HELI") : nullptr;
    if (rotor != nullptr) {
        instance->UseSecondFrameSet(rotor, 0);
        rotorStill = true;
    }
}

void Helicopter::RandomizePhase() {
    // Needs the loop length, so it belongs after Init; before that the phase comes out as 0.
    phase = gEffectsRandom.Uniform() * length;
}

void Helicopter::Update(double time) {
    if (instance == nullptr) {
        return;
    }
    if (length > 0.0f && std::isfinite(time)) {
        // The remainder is taken in double before narrowing, so a long-running clock keeps its
        // precision. Time 125 with phase 3 and length 60 gives 128 mod 60 = 8.
        const auto t =
            static_cast<float>(std::fmod(time + static_cast<double>(phase), static_cast<double>(length)));
        for (MeshSurface* surface = instance->firstSurface; surface != nullptr; surface = surface->next) {
            surface->ApplyAnimation(track, t);
        }
    }
    if (soundStarted && links.playSound != nullptr) {
        float centre[3];
        // Follows the animation step, so that the position comes from this frame's pose.
        Where(centre);
        links.playSound(centre, gPlayerFile.soundFXVolume.value);
    }
    if (rotor != nullptr) {
        // A clock that stands still (a pause) stills the rotor's blur.
        rotorStill = time == lastTime;
        if (rotorStill) {
            instance->UseSecondFrameSet(rotor, 0);
        } else {
            instance->UseFirstFrameSet(rotor, 0);
        }
    }
    lastTime = time;
}

void Helicopter::Where(float (&out)[3]) const {
    instance->GetWorldCenter(&out[0], &out[1], &out[2]);
    // The loop's pose places the mesh (its bone, or the whole of a mesh without bones): the instance's world
    // centre stays where the mesh was modelled, and the sound would stay behind while the helicopter flies.
    const MeshSurface* first = instance->firstSurface;
    // The pose counts only with a positive length, the same condition under which Update applies
    // the animation.
    const Matrix4* pose = track != nullptr && length > 0.0f ? track->BoneMatrix(0) : nullptr;
    if (first != nullptr && pose != nullptr) {
        const Vector3 c = TransformEnginePoint(first->center, *pose);
        out[0] = c.x;
        out[1] = c.y;
        out[2] = c.z;
    }
}

void Helicopter::Release() {
    // The sound goes first, while soundStarted still tells whether there is one to release. The
    // phase is left untouched.
    if (soundStarted && links.releaseSound != nullptr) {
        links.releaseSound();
    }
    soundStarted = false;
    instance = nullptr;
    length = 0.0f;
    track = nullptr;
    rotor = nullptr;
    rotorStill = false;
    lastTime = kNoTime;
}

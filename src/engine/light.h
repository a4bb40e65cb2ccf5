#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_error.h"
#include "engine/engine_math.h"
#include "engine/transform_routines.h"

// A light of a scene: directional (the sun), static omni (trackside lamps baked into nearby static geometry)
// or moving omni. The scene owns its lights and keeps one list per type (previous, next). The device's own
// lighting stays off, so the engine lights mesh vertices itself from these records (MeshChunk::Relight).
// Main thread only.
struct Light {
    // Type bits (the low bits of the flags).
    static constexpr uint32_t kTypeDirectional = 0x1;
    static constexpr uint32_t kTypeMovingOmni = 0x2;
    static constexpr uint32_t kTypeStaticOmni = 0x4;
    static constexpr uint32_t kTypeMask = 0x7;
    static constexpr uint32_t kFlagActive = 0x80;
    static constexpr uint32_t kFlagNoFalloff = 0x100;
    // A new light is active and has no falloff until its type is added.
    static constexpr uint32_t kConstructedFlags = kFlagActive | kFlagNoFalloff;

    // Colour kinds of SetColorRGB, SetColor, SetIntensity and GetIntensity.
    static constexpr int32_t kAmbient = 1;
    static constexpr int32_t kDiffuse = 2;
    static constexpr int32_t kSpecular = 3;

    static constexpr size_t kNameSize = 16; // with the terminating NUL

    // Clears the last-error text; colours and intensities 1.0, direction (0, -1, 0), everything else zero.
    Light() { ClearEngineErrorText(); }
    Light(const Light&) = delete;
    Light& operator=(const Light&) = delete;

    // ORs the type into the flags, stores the name and asks the device for a light slot. 0; -1 "Light name
    // too long %s" for a name of kNameSize characters or more (nothing changed). A null name stores an empty
    // one.
    int Init(const char* lightName, uint32_t type);
    // Empties the name (the scene does this before freeing a light).
    void ClearName();
    // Sets (nonzero) or clears kFlagActive. Does not ask the scene to relight.
    void SetActive(int32_t on);

    // The setters below hand the light to the device and set the rebuild bit of the engine's current scene,
    // which makes it relight its surfaces.

    // Kind 1 ambient, 2 diffuse, 3 specular: each byte x 0.003921569 (1/255) x that colour's current
    // intensity. Other kinds store nothing.
    void SetColorRGB(int32_t kind, uint8_t r, uint8_t g, uint8_t b);
    // 0xRRGGBB split into its bytes for SetColorRGB.
    void SetColor(int32_t kind, uint32_t rgb);
    // The intensity of kind 1, 2 or 3; the stored colour is not rescaled, and the lighting multiplies it by
    // the current intensity. Other kinds store nothing.
    void SetIntensity(int32_t kind, float value);
    // Stored normalised; a zero vector is stored as it is.
    void SetDirection(float x, float y, float z);
    void SetPosition(float x, float y, float z);
    void SetRange(float value);

    // Kinds 1 to 3; other kinds, and a null out, leave out untouched.
    void GetIntensity(int32_t kind, float* out) const;
    // Colour 1 to 3 (ambient, diffuse, specular) as 0x00RRGGBB, each channel times 255 and truncated
    // (GetColor), or its parts (GetColorParts). 0, or -1 for another kind; outs may be null.
    int32_t GetColor(int32_t kind, uint32_t* out) const;
    int32_t GetColorParts(int32_t kind, int32_t* red, int32_t* green, int32_t* blue) const;
    // Each out pointer may be null.
    void GetDirection(float* x, float* y, float* z) const;

    uint32_t Type() const { return flags & kTypeMask; }
    bool IsActive() const { return (flags & kFlagActive) != 0; }

    uint32_t flags = kConstructedFlags;
    int32_t deviceIndex = 0; // the device light slot (0 while the device's lighting switch is off)
    // r, g, b in 0..1 with the intensity in the fourth word; all 1.0 at construction.
    LightColours colours;
    Vector3 position;                     // omni lights
    Vector3 direction{0.0f, -1.0f, 0.0f}; // directional lights; unit length or zero
    float range = 0.0f;                   // omni lights
    char name[kNameSize] = {};
    Light* previous = nullptr; // the scene's list for the light's type
    Light* next = nullptr;
};

// One omni light chosen for a surface (eight per built surface, MeshSurface::lightSlots) or listed by a
// visibility group. The colour is the light's base plus diffuse term for the material of the chunk being
// lit, blue, green, red on the 0..255 scale, recomputed for every chunk.
struct LightSlot {
    Light* light = nullptr;       // the scene's, not owned
    float reciprocalRange = 0.0f; // 0 for a light of range 0
    float colour[3] = {};
};

#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_error.h"
#include "engine/material_lib.h"
#include "engine/reflection_mapper.h"
#include "engine/render_record.h"

// Everything the engine draws for one track, as far as the device reads it.
class Scene {
public:
    // Settings bits.
    static constexpr uint32_t kSettingNoDevice = 0x4;
    static constexpr uint32_t kSettingShadowsOff = 0x8000;
    // Fog changed; also set when the device released the scene's device resources.
    static constexpr uint32_t kSettingFogChanged = 0x10000;
    static constexpr uint32_t kSettingRenderMode1 = 0x200000;
    static constexpr uint32_t kSettingRenderMode2 = 0x400000;

    // Fog modes.
    static constexpr uint32_t kFogLinear = 0x20000;
    static constexpr uint32_t kFogExponential = 0x40000;
    static constexpr uint32_t kFogSquared = 0x80000;

    Scene() { ClearEngineErrorText(); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The device resources of the scene's instances and particle systems; the device calls these when it
    // must rebuild its resources. 0 or -1.
    int CreateDeviceResources();
    int ReleaseDeviceResources();

    // Appends a reflection mapper for the material's dynamic reflection stage and sets it up (mode 2): 0,
    // or -1 when the set-up failed (the mapper stays listed but is not counted). RenderReflectionMappers
    // renders every mapper of the list; the scene's render calls it first, once per frame.
    int AddReflectionMapper(int32_t mode, Material* material);
    void RenderReflectionMappers();

    uint32_t settings = 0x2000;
    float ambient[3] = {1.0f, 1.0f, 1.0f}; // 0..1
    int16_t fogColor[3] = {160, 160, 180};
    float fogDensity = 0.0f;
    float fogStart = 0.0f;
    float fogEnd = 1000.0f;
    uint32_t fogMode = 0;
    MaterialLib materialLib;
    ReflectionMapperList reflectionMappers;
    int32_t shadowCasterCount = 0;
    // Render records in the four lists: 0 background (0x100), 1 plain, 2 blended background, 3 blended.
    std::vector<RenderRecord> renderLists[4];
    Scene* previous = nullptr;
    Scene* next = nullptr;
};

#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_error.h"

struct Bitmap2D;
struct MaterialLib;

// One texture stage of a material: the bitmap (or frame-animated sequence of bitmaps) it binds and how it
// combines.
struct MaterialStage {
    // Stage flags.
    static constexpr uint32_t kFlagFullResolution = 0x1;
    static constexpr uint32_t kFlagRenderTarget = 0x2;
    static constexpr uint32_t kFlagMipFiles = 0x4; // at run time also: an animation frame is due
    static constexpr uint32_t kFlagMipGenerated = 0x8;
    static constexpr uint32_t kFlagKeyed = 0x80;
    static constexpr uint32_t kFlagPrivate = 0x100;
    static constexpr uint32_t kFlagModulateFactor = 0x200;
    static constexpr uint32_t kFlagClampU = 0x400;
    static constexpr uint32_t kFlagClampV = 0x800;
    static constexpr uint32_t kFlagMirrorU = 0x1000;
    static constexpr uint32_t kFlagMirrorV = 0x2000;

    // Stage types.
    static constexpr uint32_t kTypeBase = 0x100000;
    static constexpr uint32_t kTypeAlphaImage = 0x400000;
    static constexpr uint32_t kTypeReflection = 0x800000;
    static constexpr uint32_t kTypeModulate2 = 0x1000000;
    static constexpr uint32_t kTypeVideo = 0x8000000;
    static constexpr uint32_t kTypeUntextured = 0x80000000;

    char name[64] = {};
    uint32_t flags = 0;
    int32_t mipLevelsMinusOne = 1;
    int32_t frameCount = 1;
    std::vector<int32_t> frameList; // bitmap index of each animation frame
    uint32_t playbackMode = 0;
    float frameTime = 0.0f; // seconds per frame
    float frameTimer = 0.0f;
    uint32_t type = kTypeBase;
    int32_t colorOp = 4;
    uint32_t factor = 0xFFFFFFFF;
    int32_t texCoordSet = 0;
    int32_t pair1[2] = {0, 0};
    float pair2[2] = {1.0f, 1.0f};
    uint32_t color = 0;          // 0xRRGGBB, the key colour of the stage's bitmaps
    int32_t alphaLevel = 0;      // alpha reference for alpha testing, 0..255
    Bitmap2D* bitmaps = nullptr; // an array of the library's bitmap list, not owned by the stage
};

// How a mesh surface is drawn: lighting colours, blend factors, flags and up to eight stages.
struct Material {
    static constexpr uint32_t kFlagInUse = 0x1;
    static constexpr uint32_t kFlagNotLoaded = 0x2;
    static constexpr uint32_t kFlagBlended = 0x20;
    static constexpr uint32_t kFlagSpecular = 0x40;
    static constexpr uint32_t kFlagReflection = 0x80;
    static constexpr uint32_t kFlagBackground = 0x100;
    static constexpr uint32_t kFlagAnimated = 0x400;
    static constexpr int32_t kMaxStages = 8;

    Material() { ClearEngineErrorText(); }

    // The blend word of the render flags: low 16 bits the source factor, high 16 bits the destination.
    uint32_t BlendWord() const { return static_cast<uint32_t>(destBlend) << 16 | sourceBlend; }
    int32_t StageCount() const { return static_cast<int32_t>(stages.size()); }
    // The bitmap a chunk on animation frame f binds in a stage: the first bitmap for a stage of fewer than
    // two frames and for f = -1; else the frame-list entry |f| (f below the list length, the first set) or
    // |f| - length (the second set). Null when the stage index is not below the stage count; a list entry
    // outside the stage's bitmaps gives the first bitmap.
    Bitmap2D* GetStageBitmap(int32_t frame, int32_t stage) const;

    char name[64] = {};
    float diffuse[4] = {};
    float ambient[4] = {};
    float specular[4] = {};
    float emissive[4] = {};
    int32_t referenceCount = 0;
    int32_t loadCount = 0;
    uint32_t flags = 0x48900002;
    int32_t renderIndex = -1; // index of the material's render record within its list
    std::vector<MaterialStage> stages;
    uint16_t sourceBlend = 2; // ONE
    uint16_t destBlend = 1;   // ZERO
    float power = 1.0f;
    MaterialLib* library = nullptr;
    Material* previous = nullptr;
    Material* next = nullptr;
};

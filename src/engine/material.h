#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine_error.h"

struct Bitmap2D;
struct MaterialLib;
class PowerCurveTable;
class VideoTexture;

// Frees a stage's video object; defined where the video texture is complete, so the stage can own one
// through a forward declaration.
struct VideoTextureDeleter {
    void operator()(VideoTexture* video) const;
};

// One texture stage of a material: the bitmap (or frame-animated sequence of bitmaps, or video) it binds
// and how it combines.
struct MaterialStage {
    // Stage flags.
    static constexpr uint32_t kFlagFullResolution = 0x1;
    static constexpr uint32_t kFlagRenderTarget = 0x2;
    static constexpr uint32_t kFlagMipFiles = 0x4;
    // The same bit at run time on a frame-animated stage: its frames step this frame.
    static constexpr uint32_t kFlagFrameDue = 0x4;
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
    // With kTypeReflection: the reflection is rendered at run time.
    static constexpr uint32_t kTypeDynamic = 0x4000;
    static constexpr uint32_t kTypeSurfaceBit = 0x200000;

    // Playback modes (the low 4 bits of the mode word).
    static constexpr uint32_t kPlaybackLoop = 1;
    static constexpr uint32_t kPlaybackOnceHold = 2;
    static constexpr uint32_t kPlaybackPingPong = 3;
    static constexpr uint32_t kPlaybackOnceHide = 4;

    static constexpr size_t kNameSize = 64;

    // Copies the name upper-cased; null stores an empty name. A name of kNameSize or more characters is
    // refused with the engine's last-error text and the stored name left alone. 0 or -1.
    int SetName(const char* text);
    void SetType(uint32_t value) { type = value; }
    void SetColorOp(int32_t value) { colorOp = value; }
    void SetPair1(int32_t a, int32_t b) {
        pair1[0] = a;
        pair1[1] = b;
    }
    void SetPair2(float a, float b) {
        pair2[0] = a;
        pair2[1] = b;
    }
    void SetTexCoordSet(int32_t value) { texCoordSet = value; }
    void SetColor(uint32_t rgb) { color = rgb; }
    void SetPlaybackMode(uint32_t mode) { playbackMode = mode; }
    // (percent x 2.55, truncated) in all four bytes; the byte is taken modulo 256.
    void SetFactorPercent(float percent);
    // Codes 0, 1, 2, 3 give 191, 127, 63, 0; any other code 191.
    void SetAlphaLevel(int32_t code);
    // Mode 8: generated MIP levels, `levels` of 0 or less meaning the full chain (-1); mode 4: MIP levels
    // from files; any other mode: neither, and 1 level minus one.
    void SetMipMode(uint32_t mode, int32_t levels);
    // Replaces the frame list with a copy of n entries; null or n of 0 or less empties it.
    void SetFrameList(const int32_t* list, int32_t n);
    // 1 / fps seconds per frame; a rate that is not positive gives an infinite frame time (never steps).
    void SetFrameTimeFromRate(float fps);
    int32_t FrameListLength() const { return static_cast<int32_t>(frameList.size()); }

    char name[kNameSize] = {};
    uint32_t flags = 0;
    int32_t mipLevelsMinusOne = 1;
    int32_t frameCount = 1;
    std::vector<int32_t> frameList; // bitmap index of each animation frame
    uint32_t playbackMode = 0;      // low 4 bits: 1 loop, 2 once and hold, 3 ping-pong, 4 once and hide
    float frameTime = 0.0f;         // seconds per frame
    float frameTimer = 0.0f;        // seconds since the last frame step
    uint32_t type = kTypeBase;
    int32_t colorOp = 4;
    uint32_t factor = 0xFFFFFFFF;
    int32_t texCoordSet = 0;
    int32_t pair1[2] = {0, 0};
    float pair2[2] = {1.0f, 1.0f};
    uint32_t color = 0;          // 0xRRGGBB, the key colour of the stage's bitmaps
    int32_t alphaLevel = 0;      // alpha reference for alpha testing, 0..255
    Bitmap2D* bitmaps = nullptr; // an array of the library's bitmap list, not owned by the stage
    std::unique_ptr<VideoTexture, VideoTextureDeleter> video; // video stages only
};

// How a mesh surface is drawn: lighting colours, blend factors, flags and up to eight stages. Materials
// are created by a library's readers or MaterialLib::AddMaterial and owned by that library.
struct Material {
    static constexpr uint32_t kFlagInUse = 0x1;
    static constexpr uint32_t kFlagNotLoaded = 0x2;
    static constexpr uint32_t kFlagBlended = 0x20;
    static constexpr uint32_t kFlagSpecular = 0x40;
    static constexpr uint32_t kFlagReflection = 0x80;
    static constexpr uint32_t kFlagBackground = 0x100;
    static constexpr uint32_t kFlagPerInstance = 0x200;
    static constexpr uint32_t kFlagAnimated = 0x400;
    static constexpr uint32_t kFlagModulateFactor = 0x4000;
    static constexpr uint32_t kFlagKeepUnused = 0x8000; // not marked in use when added
    static constexpr uint32_t kFlagAmbientAsStored = 0x100000;
    static constexpr uint32_t kFlagSpecularAsStored = 0x4000000;
    static constexpr uint32_t kFlagEmissiveAsStored = 0x20000000;
    static constexpr uint32_t kConstructedFlags = 0x48900002;
    static constexpr int32_t kMaxStages = 8;
    static constexpr size_t kNameSize = 64;
    static constexpr size_t kSuffixLength = 4;

    // Colour selectors of SetColor, SetAlpha and GetAlpha.
    static constexpr int32_t kAmbient = 1;
    static constexpr int32_t kDiffuse = 2;
    static constexpr int32_t kSpecular = 3;
    static constexpr int32_t kEmissive = 4;

    // Link selectors.
    static constexpr int32_t kLink1000 = 4096;
    static constexpr int32_t kLink2000 = 8192;

    Material() { ClearEngineErrorText(); }
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Copies the name upper-cased (null stores an empty name) and takes the library as owner. A name of
    // kNameSize or more characters is refused with the engine's last-error text. 0 or -1.
    int SetName(const char* text, MaterialLib* owner);
    // Frees every stage with its frame list and video; the stage count becomes 0.
    void ReleaseStages();
    // Replaces the stages with n constructed ones (0 to kMaxStages).
    void CreateStages(int32_t n);

    // 0xRRGGBB into the selected colour's r, g, b (each byte / 255); the alpha stays. Other selectors do
    // nothing.
    void SetColor(int32_t which, uint32_t rgb);
    // value x 0.003921569 into the selected colour's alpha.
    void SetAlpha(int32_t which, int32_t value);
    // Writes the selected colour's alpha x 255, truncated; other selectors leave out alone.
    void GetAlpha(int32_t which, int32_t& out) const;
    void SetPower(float p) { power = p; }
    // Factors outside 1..8 leave that factor as it was. Any pair other than (2, 1) marks the material
    // blended (kFlagBlended, never cleared).
    void SetBlend(int32_t source, int32_t destination);
    // Selector kLink1000 or kLink2000; any other selector does nothing.
    void SetLink(void* pointer, int32_t selector);
    void GetLink(void*& out, int32_t selector) const;
    // One more user: reference count and load count + 1.
    void AddRef() {
        ++referenceCount;
        ++loadCount;
    }
    // Clears the two counters unless the textures are not loaded (kFlagNotLoaded).
    void ResetCounters();

    // The stage-type setters act only when index is below the stage count and the stage count is below
    // kMaxStages; they always return 0.
    int SetStageBase(int32_t index);
    int SetStageAlphaImage(int32_t index);
    int SetStageReflection(int32_t index);
    int SetStageModulate2(int32_t index);
    int SetStageVideo(int32_t index);
    int SetStageUntextured(int32_t index);

    // Colour block 1 to 4 (ambient, diffuse, specular, emissive) as 0xAARRGGBB, each channel times 255
    // and truncated (GetColor), or its red, green and blue so (GetColorParts). 0, or -1 for another
    // selector (the outs untouched); outs may be null.
    int32_t GetColor(int32_t selector, uint32_t* out) const;
    int32_t GetColorParts(int32_t selector, int32_t* red, int32_t* green, int32_t* blue) const;
    // The blend word of the render flags: low 16 bits the source factor, high 16 bits the destination.
    uint32_t BlendWord() const { return static_cast<uint32_t>(destBlend) << 16 | sourceBlend; }
    int32_t StageCount() const { return static_cast<int32_t>(stages.size()); }
    // The bitmap a chunk on animation frame f binds in a stage: the first bitmap for a stage of fewer than
    // two frames and for f = -1; else the bitmap that frame-list entry |f| names (f below the list length:
    // the first set and the backward half of a ping-pong run) or entry f - length (the second set). Null
    // when the stage index is not below the stage count; a position outside the frame list, or an entry
    // outside the stage's bitmaps, gives the first bitmap. A single-frame stage with a video first copies
    // the movie's next due frame into its bitmap while video textures are enabled (so the video advances
    // although the material is const).
    Bitmap2D* GetStageBitmap(int32_t frame, int32_t stage) const;

    // Loading and releasing the stage bitmaps (defined with the material texture loaders).
    // Loads the bitmaps of stage i, or of every stage for -1. 0 or -1.
    int LoadTextures(int32_t stage);
    // Replaces the frames of the stage named by the lowest set bit of mask (stage 0 when none). 0 or -1.
    int LoadStageFrames(uint32_t mask, const char* textureName);
    // 0 when the textures were released, -2 when nothing was to be released.
    int ReleaseTextures();

    char name[kNameSize] = {};
    // The per-instance suffix (kFlagPerInstance), four characters and a NUL.
    char suffix[kSuffixLength + 1] = {};
    float diffuse[4] = {};
    float ambient[4] = {};
    float specular[4] = {};
    float emissive[4] = {};
    // The capacity of the material's render queue: one for every chunk and particle system using it.
    int32_t referenceCount = 0;
    // Users of the loaded textures; they are released when it drops to 0.
    int32_t loadCount = 0;
    void* link1000 = nullptr; // two words the game attaches; not owned
    void* link2000 = nullptr;
    int32_t counters[2] = {};
    uint32_t flags = kConstructedFlags;
    int32_t renderIndex = -1; // index of the material's render record within its list
    std::vector<MaterialStage> stages;
    uint16_t sourceBlend = 2; // ONE
    uint16_t destBlend = 1;   // ZERO
    float power = 1.0f;
    PowerCurveTable* powerTable = nullptr; // the library's, shared (kFlagSpecular)
    MaterialLib* library = nullptr;
    Material* previous = nullptr;
    Material* next = nullptr;
};

// Packed-text walkers over lists of NUL-terminated texts. Both copy the text at source into destination
// (at most size - 1 characters and a NUL) and return the address just past the source's NUL.
// With a null destination TakeString copies nothing and returns source.
const char* TakeString(const char* source, char* destination, size_t size);
// With a null source CopyPackedString returns null; a null destination copies nothing.
const char* CopyPackedString(char* destination, size_t size, const char* source);

/*
 * Gives the graphics layer its shared vocabulary: result words judged by their sign, numbered
 * states, flag bits, and plain records that start from defaults. Flags are or-ed together into
 * uint32_t fields such as usage, because or-ing two enumerators yields an integer and no longer
 * the enum type. A vertex format travels as one such word: the FvfTexCoordSize helpers produce the
 * size bits that FvfStride later reads. Float values that have to pass through a state word go in
 * by FloatBits and come out by BitsFloat.
 */
#pragma once

#include <cstdint>

// Only pointers to the window are needed here, so code that includes this header does not have to
// pull in SDL.
struct SDL_Window;

// Constants, records and result codes of the graphics layer. The numeric values are the ones the engine
// stores, compares and prints (formats, states, flags, result words), so they keep the values of the
// platform interface the engine was written against. Colours are 0xAARRGGBB words.
namespace platform::gfx {

// A result word: 0 success, negative values failures (the engine prints them as "0x%X").
using Result = int32_t;

// The failure codes have their top bit set, so the cast to a signed word turns them negative,
// which is what Failed tests: 0x8876086C becomes -2005530516.
constexpr Result MakeFailure(uint32_t code) {
    return static_cast<Result>(code);
}

constexpr Result kOk = 0;
constexpr Result kErrFail = MakeFailure(0x80004005);
constexpr Result kErrOutOfMemory = MakeFailure(0x8007000E);
constexpr Result kErrInvalidCall = MakeFailure(0x8876086C);
constexpr Result kErrNotAvailable = MakeFailure(0x8876086A);
constexpr Result kErrNotFound = MakeFailure(0x88760866);
constexpr Result kErrDeviceLost = MakeFailure(0x88760868);
constexpr Result kErrDeviceNotReset = MakeFailure(0x88760869);
constexpr Result kErrOutOfVideoMemory = MakeFailure(0x8876017C);
constexpr Result kErrDriverInternal = MakeFailure(0x88760827);
constexpr Result kErrWrongTextureFormat = MakeFailure(0x88760818);
// Image decoding: the bytes are no picture this layer can read.
constexpr Result kErrInvalidData = MakeFailure(0x88760B59);

// Looks at the sign alone, so a positive word counts as success even though it differs from kOk.
constexpr bool Failed(Result r) {
    return r < 0;
}
constexpr bool Succeeded(Result r) {
    return r >= 0;
}

// The version word the engine passes when it creates the Direct3D object.
constexpr uint32_t kSdkVersion = 220;
constexpr uint32_t kAdapterDefault = 0;

using WindowHandle = SDL_Window*;
using Color = uint32_t;

// Puts the first character in the lowest byte, so the letters stand in reading order in
// little-endian memory: 'D', 'X', 'T', '1' gives 0x31545844. The inner cast to uint8_t stops a
// negative char from spreading sign bits over the other bytes.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

enum Format : uint32_t {
    kFmtUnknown = 0,
    kFmtR8G8B8 = 20,
    kFmtA8R8G8B8 = 21,
    kFmtX8R8G8B8 = 22,
    kFmtR5G6B5 = 23,
    kFmtX1R5G5B5 = 24,
    kFmtA1R5G5B5 = 25,
    kFmtA4R4G4B4 = 26,
    kFmtA8P8 = 40,
    kFmtP8 = 41,
    kFmtD16Lockable = 70,
    kFmtD32 = 71,
    kFmtD24S8 = 75,
    kFmtD24X8 = 77,
    kFmtD16 = 80,
    kFmtIndex16 = 101,
    kFmtIndex32 = 102,
    // The compressed formats are character codes far above the small numbers of the other entries,
    // so Format cannot serve as the index of a small table.
    kFmtDxt1 = MakeFourCC('D', 'X', 'T', '1'),
    kFmtDxt2 = MakeFourCC('D', 'X', 'T', '2'),
    kFmtDxt3 = MakeFourCC('D', 'X', 'T', '3'),
    kFmtDxt4 = MakeFourCC('D', 'X', 'T', '4'),
    kFmtDxt5 = MakeFourCC('D', 'X', 'T', '5'),
};

enum DeviceType : uint32_t {
    kDevTypeHal = 1,
    kDevTypeRef = 2,
    kDevTypeSw = 3,
};

enum ResourceType : uint32_t {
    kRTypeSurface = 1,
    kRTypeVolume = 2,
    kRTypeTexture = 3,
    kRTypeVolumeTexture = 4,
    kRTypeCubeTexture = 5,
    kRTypeVertexBuffer = 6,
    kRTypeIndexBuffer = 7,
};

enum Pool : uint32_t {
    kPoolDefault = 0,
    kPoolManaged = 1,
    kPoolSystemMem = 2,
};

// Resource usage bits.
enum Usage : uint32_t {
    kUsageRenderTarget = 0x1,
    kUsageDepthStencil = 0x2,
    kUsageWriteOnly = 0x8,
    kUsageSoftwareProcessing = 0x10,
    kUsageDoNotClip = 0x20,
    kUsagePoints = 0x40,
    kUsageDynamic = 0x200,
};

// Lock flags of buffers and surfaces.
enum LockFlags : uint32_t {
    kLockReadOnly = 0x10,
    kLockNoSysLock = 0x800,
    // A promise by the caller not to touch data that earlier draws may still read, so the lock
    // need not wait for them.
    kLockNoOverwrite = 0x1000,
    // Gives up the old contents; whatever is still needed must be written again.
    kLockDiscard = 0x2000,
    kLockNoDirtyUpdate = 0x8000,
};

// Device creation behaviour bits.
enum CreateFlags : uint32_t {
    kCreateFpuPreserve = 0x2,
    kCreateMultithreaded = 0x4,
    kCreatePureDevice = 0x10,
    // The three vertex processing bits are alternatives, not options to be combined.
    kCreateSoftwareVertexProcessing = 0x20,
    kCreateHardwareVertexProcessing = 0x40,
    kCreateMixedVertexProcessing = 0x80,
};

// Flag of GetAdapterIdentifier: do not ask for the driver's certification level.
constexpr uint32_t kEnumNoWhqlLevel = 2;

// The value is the number of samples, except that no multisampling is 0 rather than 1.
enum MultiSampleType : uint32_t {
    kMultiSampleNone = 0,
    kMultiSample2 = 2,
    kMultiSample3 = 3,
    kMultiSample4 = 4,
    kMultiSample6 = 6,
    kMultiSample16 = 16,
};

enum SwapEffect : uint32_t {
    kSwapDiscard = 1,
    kSwapFlip = 2,
    kSwapCopy = 3,
    kSwapCopyVsync = 4,
};

// The nonzero values are single bits, not counts: three is 4 and four is 8. That lets a mask such
// as Caps::presentationIntervals hold several of them at once.
enum PresentInterval : uint32_t {
    kPresentIntervalDefault = 0,
    kPresentIntervalOne = 1,
    kPresentIntervalTwo = 2,
    kPresentIntervalThree = 4,
    kPresentIntervalFour = 8,
    kPresentIntervalImmediate = 0x80000000,
};

// Present parameter flag: the back buffer may be locked.
constexpr uint32_t kPresentFlagLockableBackBuffer = 1;

enum BackBufferType : uint32_t {
    kBackBufferMono = 0,
};

// The type decides how many vertices a primitive count stands for: 10 triangles take 30 vertices
// as a list but 12 as a strip or fan.
enum PrimitiveType : uint32_t {
    kPtPointList = 1,
    kPtLineList = 2,
    kPtLineStrip = 3,
    kPtTriangleList = 4,
    kPtTriangleStrip = 5,
    kPtTriangleFan = 6,
};

// The numbers leave wide gaps, and kTsWorld is 256, so an array indexed by transform state needs
// at least 257 entries.
enum TransformState : uint32_t {
    kTsView = 2,
    kTsProjection = 3,
    kTsTexture0 = 16,
    kTsWorld = 256,
};

enum ClearFlags : uint32_t {
    kClearTarget = 0x1,
    kClearZBuffer = 0x2,
    kClearStencil = 0x4,
};

// Flexible vertex format bits. A vertex holds, in this order: position (3 floats; 4 with reciprocal w),
// normal (3 floats), point size (float), diffuse (colour word), specular (colour word), then the texture
// coordinate sets (2 floats each unless the set's size bits say otherwise).
enum Fvf : uint32_t {
    // The position entries are values of one field, not independent flags: kFvfXyzB1 (0x006)
    // contains the bits of both kFvfXyz and kFvfXyzRhw. Mask with kFvfPositionMask and compare the
    // whole result, as FvfStride does.
    kFvfXyz = 0x002,
    kFvfXyzRhw = 0x004,
    kFvfXyzB1 = 0x006,
    kFvfXyzB2 = 0x008,
    kFvfXyzB3 = 0x00A,
    kFvfXyzB4 = 0x00C,
    kFvfXyzB5 = 0x00E,
    kFvfPositionMask = 0x00E,
    kFvfNormal = 0x010,
    kFvfPSize = 0x020,
    kFvfDiffuse = 0x040,
    kFvfSpecular = 0x080,
    // The set count is a number in bits 8 to 11, so kFvfTex1 | kFvfTex2 means three sets. The
    // field can hold up to 15, but the format names at most 8.
    kFvfTexCountMask = 0xF00,
    kFvfTex0 = 0x000,
    kFvfTex1 = 0x100,
    kFvfTex2 = 0x200,
    kFvfTex3 = 0x300,
    kFvfTex4 = 0x400,
    kFvfTex5 = 0x500,
    kFvfTex6 = 0x600,
    kFvfTex7 = 0x700,
    kFvfTex8 = 0x800,
};
constexpr uint32_t kFvfTexCountShift = 8;

// Size bits of texture-coordinate set i (bits 16 + 2i): 0 two floats, 1 three, 2 four, 3 one.
constexpr uint32_t FvfTexCoordSize1(uint32_t set) {
    // For set 1 this is 3 << 18, or 0xC0000; FvfStride shifts it back down to 3 and counts one
    // float, 4 bytes. Two floats need no helper because their size bits are zero.
    return 3u << (16 + set * 2);
}
// The set must be 0 to 7 in these helpers: set 7 uses bits 30 and 31, and set 8 would shift by the
// full width of the word.
constexpr uint32_t FvfTexCoordSize3(uint32_t set) {
    return 1u << (16 + set * 2);
}
constexpr uint32_t FvfTexCoordSize4(uint32_t set) {
    return 2u << (16 + set * 2);
}

// The numbers are sparse and serve as indices below kRenderStateCount, so a new state must stay
// under that bound. The meaning of the stored word depends on the state: an enum value, a colour,
// a number or the bits of a float.
enum RenderState : uint32_t {
    kRsZEnable = 7,
    kRsFillMode = 8,
    kRsShadeMode = 9,
    kRsZWriteEnable = 14,
    kRsAlphaTestEnable = 15,
    kRsLastPixel = 16,
    kRsSrcBlend = 19,
    kRsDestBlend = 20,
    kRsCullMode = 22,
    kRsZFunc = 23,
    kRsAlphaRef = 24,
    kRsAlphaFunc = 25,
    kRsDitherEnable = 26,
    kRsAlphaBlendEnable = 27,
    kRsFogEnable = 28,
    kRsSpecularEnable = 29,
    kRsFogColor = 34,
    kRsFogTableMode = 35,
    kRsFogStart = 36,
    kRsFogEnd = 37,
    kRsFogDensity = 38,
    kRsEdgeAntialias = 40,
    kRsZBias = 47,
    kRsRangeFogEnable = 48,
    kRsTextureFactor = 60,
    kRsClipping = 136,
    kRsLighting = 137,
    kRsAmbient = 139,
    kRsFogVertexMode = 140,
    kRsColorVertex = 141,
    kRsLocalViewer = 142,
    kRsNormalizeNormals = 143,
    kRsDiffuseMaterialSource = 145,
    kRsSpecularMaterialSource = 146,
    kRsAmbientMaterialSource = 147,
    kRsEmissiveMaterialSource = 148,
    kRsSoftwareVertexProcessing = 153,
    kRsMultiSampleAntialias = 161,
    kRsColorWriteEnable = 168,
    kRsBlendOp = 171,
};
// Render states are numbered below this bound.
constexpr uint32_t kRenderStateCount = 256;

// Like the shade, cull, compare and blend enums below, this one starts at 1, so a state table
// cleared to zero does not hold a valid mode and needs its defaults written in.
enum FillMode : uint32_t {
    kFillPoint = 1,
    kFillWireframe = 2,
    kFillSolid = 3,
};

enum ShadeMode : uint32_t {
    kShadeFlat = 1,
    kShadeGouraud = 2,
};

// The winding named is the one that is dropped: kCullCcw removes counter-clockwise triangles and
// keeps clockwise ones.
enum CullMode : uint32_t {
    kCullNone = 1,
    kCullCw = 2,
    kCullCcw = 3,
};

// Comparison functions of ZFUNC and ALPHAFUNC.
enum CmpFunc : uint32_t {
    // Value minus 1 is a mask of less (1), equal (2) and greater (4): kCmpLessEqual is 4, and 3 =
    // 1 + 2. The OpenGL functions run in the same order from GL_NEVER, so GL_NEVER + value - 1 is
    // the matching one. Reordering the entries would break both relations.
    kCmpNever = 1,
    kCmpLess = 2,
    kCmpEqual = 3,
    kCmpLessEqual = 4,
    kCmpGreater = 5,
    kCmpNotEqual = 6,
    kCmpGreaterEqual = 7,
    kCmpAlways = 8,
};

// These are factors for either side of the blend. With kBlendSrcAlpha for the source and
// kBlendInvSrcAlpha for the destination, a source alpha of 0.25 gives 0.25 of the new colour plus
// 0.75 of the old.
enum Blend : uint32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSrcColor = 3,
    kBlendInvSrcColor = 4,
    kBlendSrcAlpha = 5,
    kBlendInvSrcAlpha = 6,
    kBlendDestAlpha = 7,
    kBlendInvDestAlpha = 8,
    kBlendDestColor = 9,
    kBlendInvDestColor = 10,
    kBlendSrcAlphaSat = 11,
    kBlendBothSrcAlpha = 12,
    kBlendBothInvSrcAlpha = 13,
};

enum BlendOp : uint32_t {
    kBlendOpAdd = 1,
    // Source minus destination; kBlendOpRevSubtract is destination minus source, so the two cannot
    // be swapped.
    kBlendOpSubtract = 2,
    kBlendOpRevSubtract = 3,
    kBlendOpMin = 4,
    kBlendOpMax = 5,
};

// kZbUseW also turns depth buffering on, so code that only asks whether it is enabled should
// compare with kZbFalse, not with kZbTrue.
enum ZBufferType : uint32_t {
    kZbFalse = 0,
    kZbTrue = 1,
    kZbUseW = 2,
};

// The exponential modes work from the fog density, the linear one from the fog start and end, so
// which of those states matter depends on the mode.
enum FogMode : uint32_t {
    kFogNone = 0,
    kFogExp = 1,
    kFogExp2 = 2,
    kFogLinear = 3,
};

enum MaterialColorSource : uint32_t {
    kMcsMaterial = 0,
    // Colour 1 is the vertex's diffuse word and colour 2 its specular word.
    kMcsColor1 = 1,
    kMcsColor2 = 2,
};

// COLORWRITEENABLE bits.
enum ColorWrite : uint32_t {
    // The bits combine, so 0xF writes all four channels and 0 writes none.
    kColorWriteRed = 0x1,
    kColorWriteGreen = 0x2,
    kColorWriteBlue = 0x4,
    kColorWriteAlpha = 0x8,
};

enum TextureStageState : uint32_t {
    kTssColorOp = 1,
    kTssColorArg1 = 2,
    kTssColorArg2 = 3,
    kTssAlphaOp = 4,
    kTssAlphaArg1 = 5,
    kTssAlphaArg2 = 6,
    kTssTexCoordIndex = 11,
    kTssAddressU = 13,
    kTssAddressV = 14,
    kTssBorderColor = 15,
    kTssMagFilter = 16,
    kTssMinFilter = 17,
    kTssMipFilter = 18,
    kTssMipMapLodBias = 19,
    kTssMaxMipLevel = 20,
    kTssMaxAnisotropy = 21,
};
// Leaves room above kTssMaxAnisotropy (21), the highest state listed, so every state here can
// index a table of this size.
constexpr uint32_t kTextureStageStateCount = 32;
// ProbeOpenGl cuts the reported number of texture units down to this, so a stage index below the
// probed count also fits tables of this size.
constexpr uint32_t kMaxTextureStages = 8;

// Apart from gaps at 11 and 15 the values are consecutive, and the capability bit of an operation
// is 1 << (value - 1): kTopModulate is 4 and kTexOpCapsModulate is 0x8. A new operation has to
// keep to that pairing.
enum TextureOp : uint32_t {
    kTopDisable = 1,
    kTopSelectArg1 = 2,
    kTopSelectArg2 = 3,
    kTopModulate = 4,
    kTopModulate2x = 5,
    kTopModulate4x = 6,
    kTopAdd = 7,
    kTopAddSigned = 8,
    kTopAddSigned2x = 9,
    kTopSubtract = 10,
    kTopBlendDiffuseAlpha = 12,
    kTopBlendTextureAlpha = 13,
    kTopBlendFactorAlpha = 14,
    kTopBlendCurrentAlpha = 16,
};

// Texture-stage arguments and their modifier bits.
enum TextureArg : uint32_t {
    kTaDiffuse = 0,
    kTaCurrent = 1,
    kTaTexture = 2,
    kTaTFactor = 3,
    kTaSpecular = 4,
    // Separates the source from its modifiers: kTaTexture | kTaComplement is 0x12, and masking
    // leaves 2, the texture. Comparing the unmasked word would miss arguments that carry a
    // modifier.
    kTaSelectMask = 0xF,
    kTaComplement = 0x10,
    kTaAlphaReplicate = 0x20,
};

enum TextureAddress : uint32_t {
    kTaddressWrap = 1,
    kTaddressMirror = 2,
    kTaddressClamp = 3,
    kTaddressBorder = 4,
};

enum TextureFilter : uint32_t {
    // As the mip filter this means that only the base level is sampled, not that filtering is left
    // to a default.
    kTexfNone = 0,
    kTexfPoint = 1,
    kTexfLinear = 2,
    kTexfAnisotropic = 3,
};

// Capability bits the engine reads.
constexpr uint32_t kCaps2CanRenderWindowed = 0x00080000;
constexpr uint32_t kDevCapsTextureVideoMemory = 0x00000200;
constexpr uint32_t kDevCapsTextureNonLocalVidMem = 0x00001000;
constexpr uint32_t kDevCapsSeparateTextureMemories = 0x00004000;
constexpr uint32_t kDevCapsHwTransformAndLight = 0x00010000;
constexpr uint32_t kDevCapsHwRasterization = 0x00080000;
constexpr uint32_t kDevCapsPureDevice = 0x00100000;
constexpr uint32_t kRasterCapsDither = 0x00000001;
constexpr uint32_t kRasterCapsZTest = 0x00000010;
constexpr uint32_t kRasterCapsFogVertex = 0x00000080;
constexpr uint32_t kRasterCapsFogTable = 0x00000100;
constexpr uint32_t kRasterCapsMipMapLodBias = 0x00002000;
constexpr uint32_t kRasterCapsZBias = 0x00004000;
// The filter bits sit in one byte per use: minification from bit 8, mip selection from bit 16,
// magnification from bit 24. Within each byte the bit is the TextureFilter value minus 1, so
// linear (2) is the second bit.
constexpr uint32_t kPtFilterCapsMinfPoint = 0x00000100;
constexpr uint32_t kPtFilterCapsMinfLinear = 0x00000200;
constexpr uint32_t kPtFilterCapsMipfPoint = 0x00010000;
constexpr uint32_t kPtFilterCapsMipfLinear = 0x00020000;
constexpr uint32_t kPtFilterCapsMagfPoint = 0x01000000;
constexpr uint32_t kPtFilterCapsMagfLinear = 0x02000000;
constexpr uint32_t kTexOpCapsDisable = 0x1;
constexpr uint32_t kTexOpCapsSelectArg1 = 0x2;
constexpr uint32_t kTexOpCapsSelectArg2 = 0x4;
constexpr uint32_t kTexOpCapsModulate = 0x8;
constexpr uint32_t kTexOpCapsModulate2x = 0x10;
constexpr uint32_t kTexOpCapsModulate4x = 0x20;
constexpr uint32_t kTexOpCapsAdd = 0x40;
constexpr uint32_t kTexOpCapsAddSigned = 0x80;
constexpr uint32_t kTexOpCapsAddSigned2x = 0x100;
constexpr uint32_t kTexOpCapsSubtract = 0x200;
constexpr uint32_t kTexOpCapsBlendDiffuseAlpha = 0x800;
constexpr uint32_t kTexOpCapsBlendTextureAlpha = 0x1000;
constexpr uint32_t kTexOpCapsBlendFactorAlpha = 0x2000;
constexpr uint32_t kTexOpCapsBlendCurrentAlpha = 0x8000;
constexpr uint32_t kTexOpCapsDotProduct3 = 0x00800000;

// Right and bottom lie one past the last pixel, so a whole 256 by 128 surface is {0, 0, 256, 128}
// and the width is right minus left. ValidRect refuses empty and reversed rectangles, including
// the default one.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// The fields add up to 16 bytes without padding; ProbeOpenGl fills them from two 64-bit hashes.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

struct AdapterIdentifier {
    // Fixed arrays hold at most 511 characters and the terminator, so longer names have to be cut
    // when they are copied in.
    char driver[512] = {};
    char description[512] = {};
    int64_t driverVersion = 0;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint32_t subSysId = 0;
    uint32_t revision = 0;
    Guid deviceIdentifier;
    uint32_t whqlLevel = 0;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    Format format = kFmtUnknown;
};

// The defaults ask for full screen, since windowed is 0. The swap effect starts at kSwapDiscard
// because that enum has no zero value; clearing the record with memset instead of
// value-initialising it would leave an effect that does not exist.
struct PresentParameters {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = kFmtUnknown;
    uint32_t backBufferCount = 0;
    MultiSampleType multiSampleType = kMultiSampleNone;
    SwapEffect swapEffect = kSwapDiscard;
    WindowHandle deviceWindow = nullptr;
    int32_t windowed = 0;
    int32_t enableAutoDepthStencil = 0;
    Format autoDepthStencilFormat = kFmtUnknown;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRateInHz = 0;
    uint32_t fullScreenPresentationInterval = 0;
};

// The capability fields the engine reads.
struct Caps {
    DeviceType deviceType = kDevTypeHal;
    uint32_t adapterOrdinal = 0;
    uint32_t caps2 = 0;
    uint32_t presentationIntervals = 0;
    uint32_t devCaps = 0;
    uint32_t rasterCaps = 0;
    uint32_t textureFilterCaps = 0;
    uint32_t textureOpCaps = 0;
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
    uint32_t maxTextureBlendStages = 0;
    uint32_t maxSimultaneousTextures = 0;
};

// The depth range starts as the full 0 to 1 while the size starts empty, so width and height must
// be set before it covers anything.
struct Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

// Row-major; points are row vectors multiplied from the left, row 3 holds the translation.
struct Matrix {
    // The default is all zeros, not the identity: transforming by an untouched matrix collapses
    // every point to the origin.
    float m[4][4] = {};
};

// Alpha starts at 0 here, so a colour meant to be opaque has to set it.
struct ColorValue {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

struct Material {
    ColorValue diffuse;
    ColorValue ambient;
    ColorValue specular;
    ColorValue emissive;
    float power = 0.0f;
};

struct SurfaceDesc {
    Format format = kFmtUnknown;
    // Set to the matching resource type because ResourceType has no zero value; the buffer records
    // below do the same.
    ResourceType type = kRTypeSurface;
    uint32_t usage = 0;
    Pool pool = kPoolDefault;
    uint32_t size = 0;
    MultiSampleType multiSampleType = kMultiSampleNone;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct VertexBufferDesc {
    Format format = kFmtUnknown;
    ResourceType type = kRTypeVertexBuffer;
    uint32_t usage = 0;
    Pool pool = kPoolDefault;
    uint32_t size = 0;
    // The FvfStride of this word turns a byte count into vertices: 2800 bytes at 28 bytes each are
    // 100. A word without a position gives a stride of 0, which must be ruled out before dividing.
    uint32_t fvf = 0;
};

struct IndexBufferDesc {
    // Selects 2-byte indices, which reach vertices up to 65535; kFmtIndex32 takes 4 bytes per
    // index.
    Format format = kFmtIndex16;
    ResourceType type = kRTypeIndexBuffer;
    uint32_t usage = 0;
    Pool pool = kPoolDefault;
    uint32_t size = 0;
};

struct LockedRect {
    // Distance in bytes from one row to the next, which may be more than the pixels of a row take.
    // Step by pitch on a byte pointer instead of multiplying the width by the pixel size.
    int32_t pitch = 0;
    void* bits = nullptr;
};

// Render states that hold a float carry its bit pattern (FOGSTART, FOGEND, FOGDENSITY, MIPMAPLODBIAS).
uint32_t FloatBits(float value);
// Reverses FloatBits bit for bit, so a value survives the trip through a state word unchanged.
float BitsFloat(uint32_t bits);

// Bytes of one vertex of a flexible vertex format; 0 when the format has no position.
uint32_t FvfStride(uint32_t fvf);

} // namespace platform::gfx

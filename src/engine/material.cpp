/*
 * Sets up and reads a material: its colours, blend factors, links, counters and texture stages.
 * CreateStages makes the stages; the type setters then reach them through SettableStage and
 * SetStageType, and GetStageBitmap picks a bitmap from a stage that holds a still, a video or a
 * frame list. Colour, link and stage type setters ignore a selector or index they do not accept,
 * while a name that does not fit is reported and leaves the old one in place. Two free functions
 * step through strings packed one behind another.
 */
#include "engine/material.h"

#include <cmath>
#include <cstring>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "engine/material_lib.h"
#include "engine/texture.h"
#include "engine/video_texture.h"

namespace {

constexpr float kByteScale = 0.003921569f; // 1 / 255

// Copies text upper-cased into a field of `size` bytes; false (field untouched) when it does not fit.
bool CopyUpper(char* field, size_t size, const char* text) {
    if (text == nullptr) {
        field[0] = '\0';
        return true;
    }
    // The scan stops at size, and reaching it means there is no room for the NUL: a 4-byte field
    // takes "ABC" but refuses "ABCD".
    const size_t length = strnlen(text, size);
    if (length >= size) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        field[i] = UpperAscii(text[i]);
    }
    field[length] = '\0';
    return true;
}

// The colour a selector names (const or not with the material), or null.
template <typename M> auto ColourOf(M& material, int32_t which) -> decltype(&material.ambient[0]) {
    switch (which) {
    case Material::kAmbient:
        return material.ambient;
    case Material::kDiffuse:
        return material.diffuse;
    case Material::kSpecular:
        return material.specular;
    case Material::kEmissive:
        return material.emissive;
    default:
        return nullptr;
    }
}

const char* CopyPacked(const char* source, char* destination, size_t size) {
    const size_t length = std::strlen(source);
    if (destination != nullptr && size > 0) {
        const size_t copied = length < size ? length : size - 1;
        std::memcpy(destination, source, copied);
        destination[copied] = '\0';
    }
    // Moves past the whole source string even when the copy was cut short, so the next string is
    // found correctly. With "wood" followed by "metal" and a size of 3, "wo" is stored and the
    // result points at "metal".
    return source + length + 1;
}

} // namespace

void VideoTextureDeleter::operator()(VideoTexture* video) const {
    VideoTexture::Destroy(video);
}

int MaterialStage::SetName(const char* text) {
    if (!CopyUpper(name, sizeof name, text)) {
        SetEngineErrorText("Texture name too long");
        return kEngineError;
    }
    return kEngineOk;
}

void MaterialStage::SetFactorPercent(float percent) {
    const float scaled = percent * 2.55f;
    // Truncated like an integer conversion; values beyond the 32-bit range keep their low 32 bits, and a
    // NaN counts as 0, so no conversion is undefined.
    int64_t whole = 0;
    // The limits lie just inside the 64-bit range of about 9.22e18, so the cast in the last branch
    // is always defined. A NaN fails all three tests and leaves 0.
    if (scaled >= 9.2e18f) {
        whole = INT64_MAX;
    } else if (scaled <= -9.2e18f) {
        whole = INT64_MIN;
    } else if (scaled == scaled) {
        whole = static_cast<int64_t>(scaled);
    }
    // The multiplication repeats a byte in all four positions: 50 percent gives 127, or 0x7F, and
    // so 0x7F7F7F7F. A value above 255 carries into the neighbouring bytes.
    factor = static_cast<uint32_t>(whole) * 0x01010101u;
}

void MaterialStage::SetAlphaLevel(int32_t code) {
    // Higher codes mean lower levels; 0 and unknown codes get the highest, 191.
    switch (code) {
    case 1:
        alphaLevel = 127;
        break;
    case 2:
        alphaLevel = 63;
        break;
    case 3:
        alphaLevel = 0;
        break;
    default:
        alphaLevel = 191;
        break;
    }
}

void MaterialStage::SetMipMode(uint32_t mode, int32_t levels) {
    // The two mip flags exclude each other, so setting one clears the other. The mode is compared
    // as a whole: a value with both bits set ends in the last branch and clears both.
    if (mode == kFlagMipGenerated) {
        flags = (flags | kFlagMipGenerated) & ~kFlagMipFiles;
        // A level count of 0 or less becomes -1 here, while the branch for mip files stores the
        // number exactly as passed.
        mipLevelsMinusOne = levels <= 0 ? -1 : levels;
    } else if (mode == kFlagMipFiles) {
        flags = (flags | kFlagMipFiles) & ~kFlagMipGenerated;
        mipLevelsMinusOne = levels;
    } else {
        flags &= ~(kFlagMipFiles | kFlagMipGenerated);
        mipLevelsMinusOne = 1;
    }
}

void MaterialStage::SetFrameList(const int32_t* list, int32_t n) {
    if (list == nullptr || n <= 0) {
        frameList.clear();
        return;
    }
    // The list is copied, so the caller's array may go away afterwards.
    frameList.assign(list, list + n);
}

void MaterialStage::SetFrameTimeFromRate(float fps) {
    // 25 frames a second give 0.04. Zero, negative and NaN rates fail the comparison and give an
    // infinite frame time instead of a division by zero.
    frameTime = fps > 0.0f ? 1.0f / fps : INFINITY;
}

int Material::SetName(const char* text, MaterialLib* owner) {
    if (!CopyUpper(name, sizeof name, text)) {
        SetEngineErrorText("Material name too long");
        return kEngineError;
    }
    // Reached only when the name fitted, so a refused name changes neither name nor library.
    library = owner;
    return kEngineOk;
}

void Material::ReleaseStages() {
    stages.clear();
    stages.shrink_to_fit();
}

void Material::CreateStages(int32_t n) {
    // Clearing first gives every stage its default values; resize alone would keep the old
    // contents. Pointers to earlier stages become invalid.
    stages.clear();
    if (n > 0) {
        stages.resize(static_cast<size_t>(n < kMaxStages ? n : kMaxStages));
    }
}

void Material::SetColor(int32_t which, uint32_t rgb) {
    float* colour = ColourOf(*this, which);
    if (colour == nullptr) {
        return;
    }
    const TransformRoutines* routines = gEngineRecords.transformRoutines;
    if (routines != nullptr) {
        // The top byte is masked off, so the routine receives red, green and blue only.
        routines->UnpackColour(rgb & 0xFFFFFF, colour);
        return;
    }
    // Before the engine has installed its routines: the same conversion.
    colour[0] = static_cast<float>(rgb >> 16 & 0xFF) * kByteScale;
    // On this path 0xFF8000 becomes about 1.0, 0.5 and 0, and the alpha in colour[3] stays as it
    // was.
    colour[1] = static_cast<float>(rgb >> 8 & 0xFF) * kByteScale;
    colour[2] = static_cast<float>(rgb & 0xFF) * kByteScale;
}

void Material::SetAlpha(int32_t which, int32_t value) {
    float* colour = ColourOf(*this, which);
    if (colour != nullptr) {
        // Not clamped: 255 gives about 1.0 and 510 about 2.0.
        colour[3] = static_cast<float>(value) * kByteScale;
    }
}

void Material::GetAlpha(int32_t which, int32_t& out) const {
    const float* colour = ColourOf(*this, which);
    // An unknown selector leaves out unchanged, so callers should give it a value beforehand.
    if (colour == nullptr) {
        return;
    }
    const float scaled = colour[3] * 255.0f;
    // Alphas come from files; one far outside 0..1 must not make the conversion undefined.
    out = scaled == scaled && std::fabs(scaled) < 2.0e9f ? static_cast<int32_t>(scaled) : 0;
}

void Material::SetBlend(int32_t source, int32_t destination) {
    // Each factor is checked on its own, so one out of range keeps its old value while the other
    // is still stored.
    if (source >= 1 && source <= 8) {
        sourceBlend = static_cast<uint16_t>(source);
    }
    if (destination >= 1 && destination <= 8) {
        destBlend = static_cast<uint16_t>(destination);
    }
    // Looks at the arguments, not at the stored factors. The pair 2 and 1 leaves the flag as it
    // is; nothing here clears it.
    if (source != 2 || destination != 1) {
        flags |= kFlagBlended;
    }
}

void Material::SetLink(void* pointer, int32_t selector) {
    if (selector == kLink1000) {
        link1000 = pointer;
    } else if (selector == kLink2000) {
        link2000 = pointer;
    }
}

void Material::GetLink(void*& out, int32_t selector) const {
    if (selector == kLink1000) {
        out = link1000;
    } else if (selector == kLink2000) {
        out = link2000;
    }
}

void Material::ResetCounters() {
    // While kFlagNotLoaded is set, the counters keep their values.
    if ((flags & kFlagNotLoaded) == 0) {
        counters[0] = 0;
        counters[1] = 0;
    }
}

namespace {

// The stage a type setter may change, or null.
MaterialStage* SettableStage(Material& material, int32_t index) {
    const int32_t count = material.StageCount();
    if (index < 0 || index >= count || count >= Material::kMaxStages) {
        return nullptr;
    }
    return &material.stages[static_cast<size_t>(index)];
}

void SetStageType(Material& material, int32_t index, uint32_t type, int32_t colorOp, bool resetPairs) {
    MaterialStage* stage = SettableStage(material, index);
    if (stage == nullptr) {
        return;
    }
    stage->type = type;
    // A colorOp of 0 means the stage keeps the one it has.
    if (colorOp != 0) {
        stage->colorOp = colorOp;
    }
    if (resetPairs) {
        stage->SetPair1(0, 0);
        stage->SetPair2(1.0f, 1.0f);
    }
}

} // namespace

int Material::SetStageBase(int32_t index) {
    // A refused index changes nothing and still returns kEngineOk, as in the other type setters.
    SetStageType(*this, index, MaterialStage::kTypeBase, 0, false);
    return kEngineOk;
}

int Material::SetStageAlphaImage(int32_t index) {
    SetStageType(*this, index, MaterialStage::kTypeAlphaImage, 4, true);
    return kEngineOk;
}

int Material::SetStageReflection(int32_t index) {
    // Tested here as well so that the material's reflection flag is raised only when a stage
    // really becomes one.
    if (SettableStage(*this, index) != nullptr) {
        SetStageType(*this, index, MaterialStage::kTypeReflection, 2, true);
        flags |= kFlagReflection;
    }
    return kEngineOk;
}

int Material::SetStageModulate2(int32_t index) {
    SetStageType(*this, index, MaterialStage::kTypeModulate2, 5, true);
    return kEngineOk;
}

int Material::SetStageVideo(int32_t index) {
    SetStageType(*this, index, MaterialStage::kTypeVideo, 4, true);
    return kEngineOk;
}

int Material::SetStageUntextured(int32_t index) {
    SetStageType(*this, index, MaterialStage::kTypeUntextured, 4, false);
    return kEngineOk;
}

Bitmap2D* Material::GetStageBitmap(int32_t frame, int32_t stage) const {
    if (stage < 0 || stage >= StageCount()) {
        return nullptr;
    }
    const MaterialStage& s = stages[static_cast<size_t>(stage)];
    if (s.bitmaps == nullptr) {
        return nullptr;
    }
    // With fewer than two frames the frame argument plays no part. If a video is attached, its
    // picture is first copied into the texture, and the resident flag is cleared because the
    // contents have changed.
    if (s.frameCount < 2) {
        Texture* texture = s.bitmaps->texture;
        if (s.video != nullptr && texture != nullptr && gEngineRecords.videoTextures != 0) {
            s.video->Update(texture, 0, 0, VideoTexture::kUpdateCopyAll);
            texture->flags &= ~Texture::kFlagResident;
        }
        return s.bitmaps;
    }
    if (frame == -1) {
        return s.bitmaps;
    }
    // In 64 bits: |INT32_MIN| does not fit in 32.
    const int64_t length = static_cast<int64_t>(s.frameList.size());
    const int64_t f = frame;
    // Frames past the list wrap by one length only, and negative ones are mirrored. With 4
    // entries, 2 and -2 both give position 2 and 5 gives 1, while 8 gives 4, which is out of range
    // and falls back to the first bitmap. An empty list always falls back.
    const int64_t position = f < length ? (f < 0 ? -f : f) : f - length;
    if (position >= length) {
        return s.bitmaps;
    }
    const int32_t index = s.frameList[static_cast<size_t>(position)];
    // The array holds as many bitmaps as its first record counts.
    if (index < 0 || index >= s.bitmaps->frameCount) {
        return s.bitmaps;
    }
    return &s.bitmaps[index];
}

const char* TakeString(const char* source, char* destination, size_t size) {
    // Without a destination the source comes back unmoved, whereas CopyPackedString skips the
    // string in that case.
    if (destination == nullptr || source == nullptr) {
        return source;
    }
    return CopyPacked(source, destination, size);
}

const char* CopyPackedString(char* destination, size_t size, const char* source) {
    if (source == nullptr) {
        return nullptr;
    }
    return CopyPacked(source, destination, size);
}

namespace {

// A colour channel in 0..1 as a byte: times 255, truncated; outside 0..1 clamped.
uint32_t ChannelByte(float value) {
    const float scaled = value * 255.0f;
    return scaled <= 0.0f ? 0u : scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

} // namespace

int32_t Material::GetColor(int32_t selector, uint32_t* out) const {
    // Selectors are the plain numbers 1 to 4 here, and any other gives -1.
    const float* block = selector == 1   ? ambient
                         : selector == 2 ? diffuse
                         : selector == 3 ? specular
                         : selector == 4 ? emissive
                                         : nullptr;
    if (block == nullptr) {
        return -1;
    }
    // A null out is allowed and merely tests the selector. Alpha goes into the top byte, then red,
    // green and blue: alpha 1, red 1, green 0.5 and blue 0 give 0xFFFF7F00.
    if (out != nullptr) {
        *out = ChannelByte(block[3]) << 24 | ChannelByte(block[0]) << 16 | ChannelByte(block[1]) << 8 |
               ChannelByte(block[2]);
    }
    return 0;
}

int32_t Material::GetColorParts(int32_t selector, int32_t* red, int32_t* green, int32_t* blue) const {
    uint32_t colour = 0;
    // A bad selector returns before any output is written. Otherwise the packed colour is split,
    // so 0xFFFF7F00 gives 255, 127 and 0, and the alpha is dropped.
    if (GetColor(selector, &colour) != 0) {
        return -1;
    }
    if (red != nullptr) {
        *red = static_cast<int32_t>((colour >> 16) & 0xFF);
    }
    if (green != nullptr) {
        *green = static_cast<int32_t>((colour >> 8) & 0xFF);
    }
    if (blue != nullptr) {
        *blue = static_cast<int32_t>(colour & 0xFF);
    }
    return 0;
}

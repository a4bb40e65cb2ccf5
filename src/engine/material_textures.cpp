#include "engine/material_textures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/engine_internal.h"
#include "engine/gfx_device.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/video_texture.h"

namespace {

constexpr char kBitmapNameTooLong[] = "Bitmap name too long %s";

// Texture flags of the stage loads.
constexpr uint32_t kLoadKinds = Texture::kKindSystem;
constexpr uint32_t kRenderTargetKinds = Texture::kFlagRenderTarget | Texture::kKindDevice;
constexpr uint32_t kMipStageFlags = MaterialStage::kFlagMipFiles | MaterialStage::kFlagMipGenerated;
// Video stages open their movie without sound.
constexpr uint32_t kVideoSoundFlags = 1;

// The name upper-cased and cut at its first '.': the key texture names are compared by.
std::string TextureKey(const char* name) {
    std::string key;
    for (const char* c = name; *c != '\0' && *c != '.'; ++c) {
        key.push_back(UpperAscii(*c));
    }
    return key;
}

int32_t FramesOf(const Bitmap2D* array) {
    return std::max(array->frameCount, 1);
}

bool IsDynamicReflection(const MaterialStage& stage) {
    return (stage.type & MaterialStage::kTypeReflection) != 0 &&
           (stage.type & MaterialStage::kTypeDynamic) != 0;
}

// Frees the first of the device's two spare square render targets that exists, to make room for a stage's
// render-target texture.
void FreeSpareRenderTarget() {
    for (Texture*& target : gGfxDevice.squareTargets) {
        if (target != nullptr) {
            target->Release();
            delete target;
            target = nullptr;
            return;
        }
    }
}

// Reflection mappers of the current scene that render into an array's bitmaps go with the bitmaps.
void ForgetMappersOf(const Bitmap2D* array, int32_t frames) {
    if (Scene* scene = gEngineRecords.sceneListHead; scene != nullptr) {
        scene->reflectionMappers.RemoveRenderingInto(array, frames);
    }
}

// Unloads every frame of an array the library does not list and frees it.
void FreeUnlistedArray(Bitmap2D* array) {
    const int32_t frames = FramesOf(array);
    ForgetMappersOf(array, frames);
    for (int32_t i = 0; i < frames; ++i) {
        array[i].Unload();
    }
    delete[] array;
}

// The stage gives up its use of its array; the last user unloads the frames and takes the array out of the
// library (which frees it). A stage that holds no use any more names no array.
void DropStageArray(MaterialLib* library, MaterialStage& stage) {
    Bitmap2D* array = stage.bitmaps;
    stage.bitmaps = nullptr;
    if (array == nullptr || library == nullptr || !library->HoldsBitmaps(array)) {
        return;
    }
    if (--array->useCount > 0) {
        return;
    }
    const int32_t frames = FramesOf(array);
    ForgetMappersOf(array, frames);
    for (int32_t i = 0; i < frames; ++i) {
        array[i].Unload();
    }
    library->RemoveBitmaps(array);
}

// The listed array a stage may share for the name: a whole array whose first bitmap carries the name. A
// name matching a later frame of an animation is no array of its own.
Bitmap2D* ShareableArray(const MaterialLib* library, const char* name) {
    Bitmap2D* found = library->FindTexture(name);
    return found != nullptr && library->HoldsBitmaps(found) ? found : nullptr;
}

void TakePowerTable(Material& material) {
    if ((material.flags & Material::kFlagSpecular) == 0 || material.library == nullptr) {
        return;
    }
    MaterialLib& library = *material.library;
    material.powerTable = library.FindPowerTable(material.power);
    if (material.powerTable == nullptr) {
        library.AddPowerTable(material.power);
        material.powerTable = library.FindPowerTable(material.power);
    }
}

// The MIP part of a frame load: the bitmap's wanted levels and the texture flag of the stage's MIP kind,
// when the engine lets stages ask for MIP levels; else the stage loses its MIP flags and loads one level.
void ApplyStageMips(MaterialStage& stage, Bitmap2D& bitmap, uint32_t& textureFlags) {
    if (gEngineRecords.stageMipFlags != 0 && (stage.flags & kMipStageFlags) != 0) {
        bitmap.mipCount = stage.mipLevelsMinusOne + 1;
        if ((stage.flags & MaterialStage::kFlagMipGenerated) != 0) {
            textureFlags |= Texture::kFlagMipGenerated;
        }
        if ((stage.flags & MaterialStage::kFlagMipFiles) != 0) {
            textureFlags |= Texture::kFlagMipFiles;
        }
    } else {
        stage.flags &= ~kMipStageFlags;
        bitmap.mipCount = 1;
    }
}

void NoteLoadedMips(MaterialStage& stage, const Bitmap2D& bitmap) {
    if (bitmap.mipCount > 1 && (stage.flags & kMipStageFlags) == 0) {
        stage.flags |= MaterialStage::kFlagMipGenerated;
    }
}

// A private frame's name carries the material's suffix before its extension: WHEEL.BMP becomes
// WHEELab12.BMP.
int AddSuffix(Bitmap2D& bitmap, const char* suffix) {
    const std::string name = bitmap.name;
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string renamed = base + suffix + extension;
    if (renamed.size() >= sizeof bitmap.name) {
        char text[EngineErrorRecord::kTextSize];
        std::snprintf(text, sizeof text, kBitmapNameTooLong, renamed.c_str());
        SetEngineErrorText(text);
        return kEngineError;
    }
    std::memcpy(bitmap.name, renamed.c_str(), renamed.size() + 1);
    return kEngineOk;
}

int LoadVideoStage(Material& material, MaterialStage& stage) {
    VideoTexture* video = nullptr;
    if (VideoTexture::Open(&video, stage.name, kVideoSoundFlags, nullptr) != kEngineOk) {
        return kEngineError;
    }
    stage.video.reset(video);
    MaterialLib& library = *material.library;
    Bitmap2D* array = ShareableArray(&library, stage.name);
    if (array == nullptr) {
        const int32_t count = std::max(stage.frameCount, 1);
        array = new Bitmap2D[static_cast<size_t>(count)];
        array->SetFrameCount(count);
        // An engine without video opens no movie: the stage keeps a picture of one pixel that never changes.
        const int32_t width = video->movie != nullptr ? video->width : 1;
        const int32_t height = video->movie != nullptr ? video->height : 1;
        for (int32_t i = 0; i < count; ++i) {
            if (array[i].Create(stage.name, width, height, 0, kLoadKinds) != kEngineOk) {
                FreeUnlistedArray(array);
                return kEngineError;
            }
        }
        library.AddBitmaps(array);
    }
    ++array->useCount;
    stage.bitmaps = array;
    return kEngineOk;
}

int LoadStage(Material& material, MaterialStage& stage) {
    if (stage.type == MaterialStage::kTypeVideo) {
        return LoadVideoStage(material, stage);
    }
    if (stage.name[0] == '\0') {
        return kEngineOk;
    }
    MaterialLib& library = *material.library;
    const int32_t count = std::max(stage.frameCount, 1);
    // Also when the frames come from another material's array: each material steps its own stages.
    if (count > 1) {
        material.flags |= Material::kFlagAnimated;
    }
    if ((stage.flags & MaterialStage::kFlagPrivate) == 0) {
        if (Bitmap2D* shared = ShareableArray(&library, stage.name); shared != nullptr) {
            ++shared->useCount;
            stage.bitmaps = shared;
            return kEngineOk;
        }
    }
    Bitmap2D* array = new Bitmap2D[static_cast<size_t>(count)];
    array->SetFrameCount(count);
    // The reflection mapper finds the render target through the stage.
    stage.bitmaps = array;
    auto fail = [&]() {
        stage.bitmaps = nullptr;
        FreeUnlistedArray(array);
        return kEngineError;
    };
    // Accumulated over the frames of the array.
    uint32_t textureFlags = 0;
    for (int32_t frame = 0; frame < count; ++frame) {
        Bitmap2D& bitmap = array[frame];
        const std::string fileName = StageFrameFileName(stage.name, frame, count);
        if (IsDynamicReflection(stage)) {
            stage.flags |= MaterialStage::kFlagRenderTarget;
            textureFlags &= ~Texture::kKindSystem;
        }
        if ((stage.flags & MaterialStage::kFlagRenderTarget) != 0) {
            FreeSpareRenderTarget();
            stage.flags |= MaterialStage::kFlagFullResolution;
            textureFlags |= kRenderTargetKinds;
        } else {
            textureFlags |= kLoadKinds;
            if ((stage.flags & MaterialStage::kFlagKeyed) != 0) {
                textureFlags |= Texture::kFlagKeyColor;
            }
        }
        ApplyStageMips(stage, bitmap, textureFlags);
        if ((stage.flags & MaterialStage::kFlagFullResolution) != 0) {
            bitmap.flags |= Bitmap2D::kFlagFullResolution;
        }
        if ((stage.type & MaterialStage::kTypeAlphaImage) != 0) {
            textureFlags |= Texture::kFlagOwnAlpha;
        }
        if (bitmap.Load(fileName.c_str(), stage.color, textureFlags) != kEngineOk) {
            return fail();
        }
        // One mapper per stage: every frame would render the same view into the same first bitmap.
        if (frame == 0 && IsDynamicReflection(stage)) {
            Scene* scene = gEngineRecords.sceneListHead;
            if (scene != nullptr &&
                scene->AddReflectionMapper(ReflectionMapper::kModeRenderTarget, &material) != kEngineOk) {
                return fail();
            }
        }
        NoteLoadedMips(stage, bitmap);
        if ((stage.flags & MaterialStage::kFlagPrivate) != 0 &&
            AddSuffix(bitmap, material.suffix) != kEngineOk) {
            return fail();
        }
    }
    library.AddBitmaps(array);
    ++array->useCount;
    return kEngineOk;
}

} // namespace

std::string StageFrameFileName(const char* name, int32_t frame, int32_t count) {
    const std::string full = name != nullptr ? name : "";
    const size_t dot = full.rfind('.');
    const std::string base = dot == std::string::npos ? full : full.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string(".BMP") : full.substr(dot);
    if (count <= 1) {
        return base + extension;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%.2d", frame);
    return base + number + extension;
}

Bitmap2D* MaterialLib::FindTexture(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    const std::string key = TextureKey(name);
    for (Bitmap2D* array = firstBitmapArray; array != nullptr; array = array->next) {
        const int32_t frames = FramesOf(array);
        for (int32_t i = 0; i < frames; ++i) {
            if (TextureKey(array[i].name) == key) {
                return &array[i];
            }
        }
    }
    return nullptr;
}

int MaterialLib::StripExtension(char* name) {
    char* dot = name != nullptr ? std::strchr(name, '.') : nullptr;
    if (dot == nullptr) {
        return 0;
    }
    *dot = '\0';
    return 1;
}

int MaterialLib::LoadTextures() {
    for (Material* material = firstMaterial; material != nullptr; material = material->next) {
        if (material->LoadTextures(-1) != kEngineOk) {
            return kEngineError;
        }
        gEngineRecords.loadProgress.StepDone();
    }
    return kEngineOk;
}

int MaterialLib::ReleaseTextures() {
    for (Material* material = firstMaterial; material != nullptr; material = material->next) {
        if (material->ReleaseTextures() == kEngineError) {
            return kEngineError;
        }
    }
    return kEngineOk;
}

int Material::LoadTextures(int32_t stage) {
    if ((flags & kFlagInUse) == 0 || (flags & kFlagNotLoaded) == 0) {
        return kEngineOk;
    }
    if (stage < -1 || stage >= StageCount() || (library == nullptr && StageCount() > 0)) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    const int32_t first = stage == -1 ? 0 : stage;
    const int32_t last = stage == -1 ? StageCount() - 1 : stage;
    for (int32_t i = first; i <= last; ++i) {
        if (LoadStage(*this, stages[static_cast<size_t>(i)]) != kEngineOk) {
            return kEngineError;
        }
        flags &= ~kFlagNotLoaded;
    }
    TakePowerTable(*this);
    flags &= ~kFlagNotLoaded;
    return kEngineOk;
}

int Material::LoadStageFrames(uint32_t mask, const char* textureName) {
    int32_t index = 0;
    for (int32_t bit = 0; bit < 8; ++bit) {
        if ((mask & (1u << bit)) != 0) {
            index = bit;
            break;
        }
    }
    if (index >= StageCount() || library == nullptr) {
        SetEngineErrorText(kInvalidParameters);
        return kEngineError;
    }
    MaterialStage& stage = stages[static_cast<size_t>(index)];
    std::vector<std::string> names;
    if (stage.bitmaps != nullptr) {
        for (int32_t i = 0; i < FramesOf(stage.bitmaps); ++i) {
            names.emplace_back(stage.bitmaps[i].name);
        }
    }
    DropStageArray(library, stage);
    if (textureName != nullptr) {
        if (stage.SetName(textureName) != kEngineOk) {
            return kEngineError;
        }
        names.clear();
    }
    const int32_t count = std::max(stage.frameCount, 1);
    // Frames without a remembered name take the one built from the stage's texture name.
    for (int32_t i = static_cast<int32_t>(names.size()); i < count; ++i) {
        names.push_back(StageFrameFileName(stage.name, i, count));
    }
    const char* dot = std::strrchr(stage.name, '.');
    const bool hasBase = dot != nullptr ? dot != stage.name : stage.name[0] != '\0';
    if (hasBase) {
        Bitmap2D* shared =
            (stage.flags & MaterialStage::kFlagPrivate) == 0 ? ShareableArray(library, stage.name) : nullptr;
        if (shared != nullptr) {
            ++shared->useCount;
            stage.bitmaps = shared;
        } else {
            Bitmap2D* array = new Bitmap2D[static_cast<size_t>(count)];
            array->SetFrameCount(count);
            for (int32_t frame = 0; frame < count; ++frame) {
                Bitmap2D& bitmap = array[frame];
                uint32_t textureFlags = kLoadKinds;
                if ((stage.flags & MaterialStage::kFlagKeyed) != 0) {
                    textureFlags |= Texture::kFlagKeyColor;
                }
                ApplyStageMips(stage, bitmap, textureFlags);
                if ((stage.flags & MaterialStage::kFlagFullResolution) != 0) {
                    bitmap.flags |= Bitmap2D::kFlagFullResolution;
                }
                if ((stage.type & MaterialStage::kTypeAlphaImage) != 0) {
                    textureFlags |= Texture::kFlagOwnAlpha;
                }
                if (bitmap.Load(names[static_cast<size_t>(frame)].c_str(), stage.color, textureFlags) !=
                    kEngineOk) {
                    FreeUnlistedArray(array);
                    return kEngineError;
                }
                NoteLoadedMips(stage, bitmap);
            }
            library->AddBitmaps(array);
            array->useCount = 1;
            stage.bitmaps = array;
        }
    }
    TakePowerTable(*this);
    flags &= ~kFlagNotLoaded;
    return kEngineOk;
}

int Material::ReleaseTextures() {
    if ((flags & kFlagNotLoaded) != 0) {
        return kEngineNotFound;
    }
    --referenceCount;
    --loadCount;
    if (loadCount != 0) {
        return kEngineNotFound;
    }
    for (MaterialStage& stage : stages) {
        DropStageArray(library, stage);
    }
    flags |= kFlagInUse | kFlagNotLoaded;
    return kEngineOk;
}

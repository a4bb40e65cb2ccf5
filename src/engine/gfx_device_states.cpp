/*
 * Turns a scene's queued render records into device calls, keeping copies of what the device was
 * last told so that repeated states are not sent again. DrawViewMaterials runs the frame: it
 * prepares shadows, background and fog, then passes the render lists to DrawMaterialRecord, which
 * sets flags, stages, transform and buffers before DrawEntry issues the draw. The caches hold only
 * while state changes go through these setters. After a device reset, RecoverLostDevice forgets
 * the bindings and makes the surfaces and resources again.
 */
#include "engine/gfx_device.h"

#include <algorithm>

#include "core/check.h"
#include "engine/bitmap2d.h"
#include "engine/engine_error.h"
#include "engine/gfx_device_internal.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"

using namespace platform::gfx;

namespace {

// Positions of the raw stage words in a cache block.
int32_t RawSlot(int32_t selector) {
    // The slots follow the order of StageStates::raw as Init fills it; -1 marks a selector that
    // has no slot, which SetStageOp ignores.
    switch (selector) {
    case RenderStateCache::kSelColorOp:
        return 0;
    case RenderStateCache::kSelColorArg1:
        return 1;
    case RenderStateCache::kSelColorArg2:
        return 2;
    case RenderStateCache::kSelSpare1:
        return 3;
    case RenderStateCache::kSelSpare2:
        return 4;
    case RenderStateCache::kSelAlphaOp:
        return 5;
    case RenderStateCache::kSelAlphaArg1:
        return 6;
    case RenderStateCache::kSelAlphaArg2:
        return 7;
    default:
        return -1;
    }
}

// The result 0 stands for a mode without an address state; SetAddressU and SetAddressV test for it
// and send nothing.
uint32_t AddressOf(int32_t mode) {
    switch (mode) {
    case 0:
        return kTaddressWrap;
    case 1:
        return kTaddressClamp;
    case 2:
        return kTaddressMirror;
    default:
        return 0;
    }
}

} // namespace

void RenderStateCache::SendStage(uint32_t type, uint32_t value) {
    if (device != nullptr) {
        device->SendStageState(stage, static_cast<TextureStageState>(type), value);
    }
}

// SetStageOp both compares and records the word, so it has to run before the send; its 1 means
// that the device still holds the old value.
void RenderStateCache::SendOp(int32_t selector, uint32_t type, uint32_t value) {
    if (SetStageOp(selector, value) != 0) {
        SendStage(type, value);
    }
}

// Everything is sent without looking at the cache, because what the device holds is not known at
// this point. The other setters rely on this starting state to leave out repeats.
void RenderStateCache::Init(int32_t stageNumber) {
    VARONDA_ASSERT(stageNumber >= 0 && stageNumber < GfxDevice::kStageCacheCount,
                   "texture stage out of range");
    stage = stageNumber;
    SendStage(kTssAlphaOp, kTopDisable);
    SendStage(kTssAlphaArg1, kTaTexture);
    SendStage(kTssAlphaArg2, kTaCurrent);
    SendStage(kTssColorOp, kTopDisable);
    SendStage(kTssColorArg1, kTaTexture);
    SendStage(kTssColorArg2, kTaCurrent);
    SendStage(kTssTexCoordIndex, 0);
    SendStage(kTssMipFilter, kTexfNone);
    if (device != nullptr) {
        device->SendTexture(stage, nullptr);
    }
    SendStage(kTssAddressU, kTaddressWrap);
    SendStage(kTssAddressV, kTaddressWrap);
    SendStage(kTssMipMapLodBias, FloatBits(0.0f));
    // The block is now brought into line with the words sent above. A raw word that disagreed with
    // the device would make SetStageOp drop a change that is needed.
    sent = StageStates{};
    sent.raw[0] = kTopDisable;
    sent.raw[1] = kTaTexture;
    sent.raw[2] = kTaCurrent;
    sent.raw[5] = kTopDisable;
    sent.raw[6] = kTaTexture;
    sent.raw[7] = kTaCurrent;
    sent.colorMode = 0;
    sent.alphaMode = 0;
    sent.bitmap = nullptr;
    boundTexture = nullptr;
    textureKnown = true;
}

// Switches the stage off through the cached setters, so a stage that is already off costs no
// device call. Alpha, addressing and filter states keep their values, since Direct3D stops at the
// first stage whose colour operation is disabled.
void RenderStateCache::Reset(int32_t stageNumber) {
    VARONDA_ASSERT(stageNumber >= 0 && stageNumber < GfxDevice::kStageCacheCount,
                   "texture stage out of range");
    stage = stageNumber;
    SetColorMode(0);
    SetTexture(nullptr);
}

// Returns 1 when the word was new and has been recorded, 0 when the selector is unknown or the
// word is unchanged. It sends nothing itself, so a caller that gets 1 has to do the send.
int32_t RenderStateCache::SetStageOp(int32_t selector, uint32_t value) {
    const int32_t slot = RawSlot(selector);
    if (slot < 0 || sent.raw[slot] == value) {
        return 0;
    }
    sent.raw[slot] = value;
    return 1;
}

// A mode of -1 means leave as is. Modes are compared first, then their raw words: going from 4 to
// 12 sends nothing because both are the same modulate setup, while going from 1 to 12 sends just
// the operation.
void RenderStateCache::SetColorMode(int32_t mode) {
    if (mode == -1 || mode == sent.colorMode) {
        return;
    }
    switch (mode) {
    case 0:
        SendOp(kSelColorOp, kTssColorOp, kTopDisable);
        break;
    case 1:
        SendOp(kSelColorOp, kTssColorOp, kTopSelectArg1);
        SendOp(kSelColorArg1, kTssColorArg1, kTaTexture);
        SendOp(kSelColorArg2, kTssColorArg2, kTaCurrent);
        break;
    case 2:
    case 8:
        SendOp(kSelColorOp, kTssColorOp, kTopAdd);
        SendOp(kSelColorArg1, kTssColorArg1, kTaTexture);
        SendOp(kSelColorArg2, kTssColorArg2, kTaCurrent);
        break;
    case 4:
    case 7:
    case 12:
        SendOp(kSelColorOp, kTssColorOp, kTopModulate);
        SendOp(kSelColorArg1, kTssColorArg1, kTaTexture);
        SendOp(kSelColorArg2, kTssColorArg2, kTaCurrent);
        break;
    case 5:
        // The second argument is left alone because selecting the first argument ignores it. Its
        // cached word stays true, so a later mode that needs it still compares correctly.
        SendOp(kSelColorOp, kTssColorOp, kTopSelectArg1);
        SendOp(kSelColorArg1, kTssColorArg1, kTaTFactor);
        break;
    case 6:
        SendOp(kSelColorOp, kTssColorOp, kTopModulate);
        SendOp(kSelColorArg1, kTssColorArg1, kTaTexture);
        SendOp(kSelColorArg2, kTssColorArg2, kTaTFactor);
        break;
    default:
        // 3, 9, 10, 11 and unknown modes leave the colour states as they are.
        break;
    }
    // The mode is recorded even when it sent nothing. The raw words still describe the device, so
    // the next known mode sends exactly what differs.
    sent.colorMode = mode;
}

// Modes 0 and 3 take the texture's alpha, 1 the current alpha, 2 the product of both and 4 the
// texture factor's alpha. As with colour, -1 changes nothing.
void RenderStateCache::SetAlphaMode(int32_t mode) {
    if (mode == -1 || mode == sent.alphaMode) {
        return;
    }
    switch (mode) {
    case 0:
    case 3:
        SendOp(kSelAlphaOp, kTssAlphaOp, kTopSelectArg1);
        SendOp(kSelAlphaArg1, kTssAlphaArg1, kTaTexture);
        break;
    case 1:
        SendOp(kSelAlphaOp, kTssAlphaOp, kTopSelectArg1);
        SendOp(kSelAlphaArg1, kTssAlphaArg1, kTaCurrent);
        break;
    case 2:
        SendOp(kSelAlphaOp, kTssAlphaOp, kTopModulate);
        SendOp(kSelAlphaArg1, kTssAlphaArg1, kTaTexture);
        SendOp(kSelAlphaArg2, kTssAlphaArg2, kTaCurrent);
        break;
    case 4:
        SendOp(kSelAlphaOp, kTssAlphaOp, kTopSelectArg1);
        SendOp(kSelAlphaArg1, kTssAlphaArg1, kTaTFactor);
        break;
    default:
        break;
    }
    sent.alphaMode = mode;
}

void RenderStateCache::SetAddressU(int32_t mode) {
    if (mode == -1 || mode == sent.addressU) {
        return;
    }
    // A mode without an address state leaves the device's addressing as it was, yet is recorded
    // below, so asking for it again returns early.
    if (const uint32_t address = AddressOf(mode); address != 0) {
        SendStage(kTssAddressU, address);
    }
    sent.addressU = mode;
}

void RenderStateCache::SetAddressV(int32_t mode) {
    if (mode == -1 || mode == sent.addressV) {
        return;
    }
    if (const uint32_t address = AddressOf(mode); address != 0) {
        SendStage(kTssAddressV, address);
    }
    sent.addressV = mode;
}

void RenderStateCache::SetMipFilter(int32_t mode) {
    if (mode == -1 || mode == sent.mipFilter) {
        return;
    }
    if (mode == 0) {
        SendStage(kTssMipFilter, kTexfNone);
    } else if (mode == 1) {
        // The setting is read when the mode changes to 1. The cache holds the mode and not the
        // filter, so a change of mipFilterSetting alone sends nothing.
        const bool linear = device != nullptr && (device->mipFilterSetting & 1) != 0;
        SendStage(kTssMipFilter, linear ? kTexfLinear : kTexfPoint);
    }
    sent.mipFilter = mode;
}

void RenderStateCache::SetTexCoordIndex(int32_t index) {
    if (index == -1 || index == sent.coordIndex) {
        return;
    }
    SendStage(kTssTexCoordIndex, static_cast<uint32_t>(index));
    sent.coordIndex = index;
}

// There is no leave-as-is value here, since -1 is a usable bias. The state takes a 32-bit word, so
// the float's bit pattern is sent: 1.0f goes out as 0x3F800000.
void RenderStateCache::SetLodBias(float bias) {
    if (bias == sent.lodBias) {
        return;
    }
    SendStage(kTssMipMapLodBias, FloatBits(bias));
    sent.lodBias = bias;
}

void RenderStateCache::SetTexture(Bitmap2D* bitmap) {
    // A bitmap without a texture object counts as no texture, and the stage is then unbound. While
    // textureKnown is false the send happens whatever the cache says.
    platform::gfx::Texture* texture =
        bitmap != nullptr && bitmap->texture != nullptr ? bitmap->texture->deviceTexture : nullptr;
    // A bitmap whose device copy changed since it was bound (taken over, released and made again) is bound
    // again even though the bitmap is the same.
    if (textureKnown && bitmap == sent.bitmap && texture == boundTexture) {
        return;
    }
    if (device != nullptr) {
        device->SendTexture(stage, texture);
    }
    sent.bitmap = bitmap;
    boundTexture = texture;
    textureKnown = true;
}

// Binds a device texture that belongs to no bitmap. Recording a null bitmap makes a later
// SetTexture with a real bitmap bind again, and SetTexture(nullptr) still unbinds, because it
// compares the device texture too.
void RenderStateCache::SetDeviceTexture(platform::gfx::Texture* texture) {
    if (textureKnown && sent.bitmap == nullptr && texture == boundTexture) {
        return;
    }
    if (device != nullptr) {
        device->SendTexture(stage, texture);
    }
    sent.bitmap = nullptr;
    boundTexture = texture;
    textureKnown = true;
}

void RenderStateCache::ApplyStage(const StageStates& block, int32_t stageNumber) {
    // The stage number has to be set before the setters run, because their sends are addressed to
    // it. Integer fields of the block that are -1 keep the stage's present value; the LOD bias is
    // not taken from the block.
    stage = stageNumber;
    SetColorMode(block.colorMode);
    SetAlphaMode(block.alphaMode);
    SetTexCoordIndex(block.coordIndex);
    SetMipFilter(block.mipFilter);
    SetTexture(block.bitmap);
    SetAddressU(block.addressU);
    SetAddressV(block.addressV);
}

void GfxDevice::SetVertexBuffer(::VertexBuffer* buffer) {
    if (device == nullptr) {
        return;
    }
    // A buffer object without a device buffer is treated like null: the stream is unbound once,
    // and the vertex shader stays as it was.
    if (buffer == nullptr || buffer->buffer == nullptr) {
        if (boundStreamBuffer != nullptr) {
            lastResult = device->SetStreamSource(0, nullptr, 0);
            ++streamSends;
        }
        boundStream = nullptr;
        boundStreamBuffer = nullptr;
        return;
    }
    // Chunks that share a pool buffer share its binding.
    if (buffer->buffer != boundStreamBuffer ||
        (boundStream != nullptr && boundStream != buffer && boundStream->stride != buffer->stride)) {
        // The stride travels with the stream source, so a shared device buffer is sent again when
        // its user has another stride. Going from 32 to 24 bytes without this would read every
        // vertex after the first from the wrong offset.
        lastResult = device->SetStreamSource(0, buffer->buffer, static_cast<uint32_t>(buffer->stride));
        ++streamSends;
        boundStreamBuffer = buffer->buffer;
    }
    boundStream = buffer;
    // A buffer marked kNoVertexFormat leaves the current vertex shader in place, so whoever uses
    // one has to have chosen the shader already.
    if (buffer->vertexFormat != boundVertexShader && buffer->vertexFormat != kNoVertexFormat) {
        lastResult = device->SetVertexShader(buffer->vertexFormat);
        ++shaderSends;
        boundVertexShader = buffer->vertexFormat;
    }
}

// Brings the device from the cached flags to the new ones. Changes are collected first and sent in
// that order at the end, so where one state is collected twice the later value wins.
void GfxDevice::SetRenderFlags(uint32_t flags, uint32_t blend, uint32_t alphaRef) {
    struct Pending {
        RenderState state;
        uint32_t value;
    };
    // One call collects at most 13 entries: cull, specular, alpha test and alpha reference one
    // each, shading three, and the two blend flags with their factors six. collect does not check
    // the bound, so added states must stay within 16.
    Pending pending[16];
    int count = 0;
    auto collect = [&](RenderState state, uint32_t value) { pending[count++] = {state, value}; };
    // Each blend factor goes out only when it differs from the cached word, which then takes the new one.
    auto blendTo = [&](uint32_t word) {
        if ((word & 0xFFFF) != (blendCache & 0xFFFF)) {
            collect(kRsSrcBlend, word & 0xFFFF);
        }
        if ((word >> 16) != (blendCache >> 16)) {
            collect(kRsDestBlend, word >> 16);
        }
        blendCache = word;
    };
    const uint32_t old = renderFlagsCache;
    if (flags != old) {
        // changed holds the bits that differ and set those newly switched on: from 0011 to 0110,
        // changed is 0101 and set is 0100.
        const uint32_t changed = flags ^ old;
        const uint32_t set = changed & flags;
        if (changed & RenderRecord::kFlagNoCull) {
            collect(kRsCullMode,
                    (flags & RenderRecord::kFlagNoCull) != 0 ? static_cast<uint32_t>(kCullNone) : cullMode);
        }
        if (changed & RenderRecord::kFlagSpecular) {
            collect(kRsSpecularEnable, (flags & RenderRecord::kFlagSpecular) != 0 ? 1 : 0);
        }
        if (changed & RenderRecord::kFlagBlend) {
            if (flags & RenderRecord::kFlagBlend) {
                collect(kRsAlphaBlendEnable, 1);
            } else {
                // The factors return to opaque along with the switch, so that the cached word
                // matches a device that no longer blends.
                collect(kRsAlphaBlendEnable, 0);
                blendTo(kBlendOpaque);
            }
        }
        // This comes after the blend flag's own step on purpose. When blending ends as additive
        // begins, the list holds enable 0 and then enable 1, and blending stays on.
        if (set & RenderRecord::kFlagAdditive) {
            collect(kRsAlphaBlendEnable, 1);
            blendTo(kBlendAdditive);
        } else if ((changed & RenderRecord::kFlagAdditive) != 0 && (flags & RenderRecord::kFlagBlend) == 0 &&
                   (changed & RenderRecord::kFlagBlend) == 0) {
            // Additive blending ends with its flag: without the blend flag nothing else would switch it off.
            collect(kRsAlphaBlendEnable, 0);
            blendTo(kBlendOpaque);
        }
        // Shading is sent only when one of its flags is newly set; clearing a flag keeps the last
        // shade mode. If several are set at once, Gouraud is collected last and wins.
        if (set & RenderRecord::kFlagFlat) {
            collect(kRsShadeMode, kShadeFlat);
        }
        if (set & RenderRecord::kFlagFlat2) {
            collect(kRsShadeMode, kShadeFlat);
        }
        if (set & RenderRecord::kFlagGouraud) {
            collect(kRsShadeMode, kShadeGouraud);
        }
        if (changed & RenderRecord::kFlagAlphaTest) {
            collect(kRsAlphaTestEnable, (flags & RenderRecord::kFlagAlphaTest) != 0 ? 1 : 0);
        }
    }
    // The caller's factors are applied whenever the blend flag is on, even if no flag changed,
    // because two materials with equal flags can blend differently. They also override additive
    // factors collected above.
    if (flags & RenderRecord::kFlagBlend) {
        blendTo(blend);
    }
    // A reference passed while the test is off is not cached, so it is still sent when the test is
    // next needed with that value.
    if ((flags & RenderRecord::kFlagAlphaTest) != 0 && alphaRef != alphaRefCache) {
        collect(kRsAlphaRef, alphaRef);
        alphaRefCache = alphaRef;
    }
    for (int i = 0; i < count; ++i) {
        SendRenderState(pending[i].state, pending[i].value);
    }
    renderFlagsCache = flags;
}

void GfxDevice::SetZWrite(int32_t on) {
    const uint32_t value = on != 0 ? 1 : 0;
    if (value != zWriteCache) {
        SendRenderState(kRsZWriteEnable, value);
        zWriteCache = value;
    }
}

// Clears for a new view. Without a background picture the device clears colour and depth together,
// colour only if the view's flag asks for it; with one, the picture is copied in and just the
// depth is cleared.
void GfxDevice::ClearView(View* view, int32_t depthOnly) {
    if (device == nullptr || view == nullptr) {
        return;
    }
    if (depthOnly == 0) {
        if (view->backgroundTexture == nullptr) {
            const uint32_t what =
                (view->flags & View::kFlagClear) != 0 ? (kClearTarget | kClearZBuffer) : kClearZBuffer;
            lastResult = device->Clear(0, nullptr, what, view->clearColor, 1.0f, 0);
            return;
        }
        // The background goes where the view is: what lies off the back buffer is cut, moving the source
        // along as the destination point is moved in.
        ::Texture* background = view->backgroundTexture;
        int32_t sx = 0;
        int32_t sy = 0;
        int32_t dx = view->viewportX;
        int32_t dy = view->viewportY;
        int32_t width = std::min(view->viewportWidth, background->width);
        int32_t height = std::min(view->viewportHeight, background->height);
        // With viewportX at -20 and a width of 100, the copy starts at source column 20, lands at
        // column 0 and is 80 wide.
        if (dx < 0) {
            sx = -dx;
            width += dx;
            dx = 0;
        }
        if (dy < 0) {
            sy = -dy;
            height += dy;
            dy = 0;
        }
        if (backBufferTexture != nullptr) {
            // The right and bottom edges are cut against both pictures: a copy to column 600 of a
            // 640-wide back buffer keeps at most 40 columns. A view wholly outside gives a size of
            // zero or less, and nothing is copied.
            width = std::min(width, std::min(background->width - sx, backBufferTexture->width - dx));
            height = std::min(height, std::min(background->height - sy, backBufferTexture->height - dy));
            if (width > 0 && height > 0) {
                Blit(background, sx, sy, backBufferTexture, dx, dy, width, height, 0);
            }
        }
    }
    lastResult = device->Clear(0, nullptr, kClearZBuffer, 0, 1.0f, 0);
}

void GfxDevice::ApplyFog(Scene* scene) {
    if (scene == nullptr) {
        return;
    }
    uint32_t mode = 0;
    switch (scene->fogMode) {
    case Scene::kFogLinear:
        mode = kFogLinear;
        break;
    case Scene::kFogExponential:
        mode = kFogExp;
        break;
    case Scene::kFogSquared:
        mode = kFogExp2;
        break;
    default:
        // The cached fog values are kept, since switching fog off does not change them on the
        // device. Turning the same fog on again then needs no new sends of them.
        SendRenderState(kRsFogEnable, 0);
        fogOn = 0;
        return;
    }
    fogOn = 1;
    // Until the cache has been filled once, its values mean nothing, so every parameter is sent
    // regardless of comparison.
    const bool all = fogCacheValid == 0;
    // Packed as 0xRRGGBB: red 255, green 128, blue 0 give 0xFF8000. Masking each component to 8
    // bits keeps it out of its neighbours.
    const uint32_t colour = (static_cast<uint32_t>(scene->fogColor[0]) & 0xFF) << 16 |
                            (static_cast<uint32_t>(scene->fogColor[1]) & 0xFF) << 8 |
                            (static_cast<uint32_t>(scene->fogColor[2]) & 0xFF);
    if (all || colour != fogColorCache) {
        SendRenderState(kRsFogColor, colour);
        fogColorCache = colour;
    }
    if (all || scene->fogStart != fogStartCache) {
        SendRenderState(kRsFogStart, FloatBits(scene->fogStart));
        fogStartCache = scene->fogStart;
    }
    if (all || scene->fogEnd != fogEndCache) {
        SendRenderState(kRsFogEnd, FloatBits(scene->fogEnd));
        fogEndCache = scene->fogEnd;
    }
    if (all || scene->fogDensity != fogDensityCache) {
        SendRenderState(kRsFogDensity, FloatBits(scene->fogDensity));
        fogDensityCache = scene->fogDensity;
    }
    if (all || scene->fogMode != fogModeCache) {
        // Table fog is worked out per pixel and is preferred; vertex fog is used when the device
        // has no table fog.
        if ((capabilityFlags & kCapFogTable) != 0) {
            SendRenderState(kRsFogTableMode, mode);
        } else if ((capabilityFlags & kCapFogVertex) != 0) {
            SendRenderState(kRsFogVertexMode, mode);
        } else {
            SendRenderState(kRsFogEnable, 0);
            fogOn = 0;
        }
        fogModeCache = scene->fogMode;
    }
    fogCacheValid = 1;
}

Result GfxDevice::BeginScene() {
    lastResult = device != nullptr ? device->BeginScene() : kErrInvalidCall;
    return lastResult;
}

Result GfxDevice::EndScene() {
    lastResult = device != nullptr ? device->EndScene() : kErrInvalidCall;
    return lastResult;
}

// Loads one pass worth of material stages. k counts the material's stages and j the device's: with
// two device stages, firstStage 2 puts material stages 2 and 3 on device stages 0 and 1. A frame
// of -1 is what unanimated materials pass.
void GfxDevice::ApplyMaterialStages(Scene* scene, const RenderRecord& record, const ::Material& material,
                                    int32_t firstStage, int32_t frame) {
    const int32_t stageCount = std::min(material.StageCount(), ::Material::kMaxStages);
    const int32_t deviceStages = std::clamp(textureStageCount, 1, kStageCacheCount);
    int32_t j = 0;
    for (int32_t k = firstStage; k < stageCount && j < deviceStages; ++k, ++j) {
        Bitmap2D* bitmap = material.GetStageBitmap(frame, k);
        if (bitmap == nullptr) {
            stageCaches[j].Reset(j);
            continue;
        }
        // The block is copied because its bitmap is replaced for this draw while the record stays
        // unchanged. If the bitmap cannot be made resident, the stage is applied with no texture
        // bound.
        StageStates block = record.stages[k];
        block.bitmap = MakeResident(scene, bitmap) != 0 ? bitmap : nullptr;
        stageCaches[j].ApplyStage(block, j);
    }
    // Switching off the first unused stage is enough to end the chain, so leftovers of an earlier
    // material in the stages after it have no effect.
    if (j < kStageCacheCount) {
        stageCaches[j].Reset(j);
    }
}

// Issues the draw for one chunk and returns false if it has no buffers or fewer than three
// indices. The caller has to have set the vertex buffer, transform and stages, and passes in zFunc
// the depth test in force, which is put back after wireframe. view may be null, as it is for
// shadow casters.
bool GfxDevice::DrawEntry(View* view, const RenderEntry& entry, uint32_t zFunc) {
    const BufferPair& pair = entry.chunk->buffers;
    if (pair.vertexBuffer == nullptr || pair.indexBuffer == nullptr || pair.indexBuffer->buffer == nullptr ||
        pair.indexCount < 3) {
        return false;
    }
    const uint32_t surfaceFlags = entry.surface != nullptr ? entry.surface->flags : 0;
    const bool small = view != nullptr && entry.surface != nullptr && entry.surface->planeCount <= 4;
    const float nearClip = small ? view->nearClip : 0.0f;
    const float farClip = small ? view->farClip : 0.0f;
    // Surfaces with a planeCount of at most 4 are drawn with fixed clip distances of 1 and 10000.
    // The view's own distances were saved above and are restored after the draw, or later surfaces
    // would be projected with these.
    if (small) {
        view->nearClip = 1.0f;
        view->farClip = 10000.0f;
        view->UpdateProjection(View::kProjection);
    }
    // firstVertex is added to every index by the device, so chunks sharing one vertex buffer can
    // each number their vertices from 0.
    lastResult = device->SetIndices(pair.indexBuffer->buffer, static_cast<uint32_t>(pair.firstVertex));
    const bool wireframe = (surfaceFlags & MeshSurface::kFlagWireframe) != 0;
    if (wireframe) {
        // Lines often lie at the same depth as a surface already drawn, which a strict less test
        // would reject.
        SendRenderState(kRsZFunc, kCmpLessEqual);
        SendRenderState(kRsFillMode, kFillWireframe);
    }
    const auto vertices = static_cast<uint32_t>(pair.vertexCount);
    const auto first = static_cast<uint32_t>(pair.firstIndex);
    // A list uses three indices per triangle, a strip one more index for each triangle after the
    // first: 12 indices make 4 triangles or 10.
    if ((surfaceFlags & MeshSurface::kFlagTriangleList) != 0) {
        lastResult = device->DrawIndexedPrimitive(kPtTriangleList, 0, vertices, first,
                                                  static_cast<uint32_t>(pair.indexCount / 3));
    } else {
        lastResult = device->DrawIndexedPrimitive(kPtTriangleStrip, 0, vertices, first,
                                                  static_cast<uint32_t>(pair.indexCount - 2));
    }
    ++drawCalls;
    if (wireframe) {
        SendRenderState(kRsZFunc, zFunc);
        SendRenderState(kRsFillMode, kFillSolid);
    }
    if (small) {
        view->nearClip = nearClip;
        view->farClip = farClip;
        view->UpdateProjection(View::kProjection);
    }
    return true;
}

// Draws all queued entries of a record with the material of its first entry, in one pass or
// several. The queue must not be empty, which DrawViewMaterials checks before calling.
void GfxDevice::DrawMaterialRecord(Scene* scene, View* view, RenderRecord* record) {
    ::Material* material = record->queue[0].material;
    if (material == nullptr) {
        return;
    }
    if (lightingSwitch != 0) {
        platform::gfx::Material m;
        m.diffuse = {material->diffuse[0], material->diffuse[1], material->diffuse[2], material->diffuse[3]};
        m.ambient = {material->ambient[0], material->ambient[1], material->ambient[2], material->ambient[3]};
        m.specular = {material->specular[0], material->specular[1], material->specular[2],
                      material->specular[3]};
        m.emissive = {material->emissive[0], material->emissive[1], material->emissive[2],
                      material->emissive[3]};
        m.power = material->power;
        lastResult = device->SetMaterial(&m);
    }
    const int32_t stageCount = std::min(material->StageCount(), ::Material::kMaxStages);
    const int32_t deviceStages = std::clamp(textureStageCount, 1, kStageCacheCount);
    const uint32_t alphaRef = stageCount > 0 ? static_cast<uint32_t>(material->stages[0].alphaLevel) : 0;
    const bool animated = (material->flags & ::Material::kFlagAnimated) != 0;
    // The queue can be longer than queuedCount; entries past the count are not drawn, and the size
    // limits a count that is too high.
    const int32_t queued = std::min(record->queuedCount, static_cast<int32_t>(record->queue.size()));

    auto drawPass = [&](int32_t firstStage, uint32_t passBlend, uint32_t zFunc) {
        // Passes after the first get the blend flag even for an opaque material; otherwise they
        // would replace the picture of the first pass instead of combining with it.
        const uint32_t flags = firstStage == 0 ? record->flags : (record->flags | RenderRecord::kFlagBlend);
        // Without animation every entry shows the same bitmaps, so the states are set once per
        // pass. Animated chunks each have their own current frame and need their stages set inside
        // the loop.
        if (!animated) {
            SetRenderFlags(flags, passBlend, alphaRef);
            ApplyMaterialStages(scene, *record, *material, firstStage, -1);
        }
        for (int32_t i = 0; i < queued; ++i) {
            const RenderEntry& entry = record->queue[static_cast<size_t>(i)];
            if (entry.chunk == nullptr) {
                continue;
            }
            if (animated) {
                SetRenderFlags(flags, passBlend, alphaRef);
            }
            // currentInstance outlives the record, so neighbouring entries of one instance share a
            // single transform send even across records. An entry without an instance is drawn
            // with the transform already in force.
            if (entry.instance != nullptr && entry.instance != currentInstance) {
                currentInstance = entry.instance;
                SetTransform(1, entry.instance->worldMatrix);
            }
            SetVertexBuffer(entry.chunk->buffers.vertexBuffer);
            if (animated) {
                ApplyMaterialStages(scene, *record, *material, firstStage, entry.chunk->currentFrame);
            }
            // Only entries really drawn are counted, and a chunk drawn in several passes is
            // counted in each.
            if (DrawEntry(view, entry, zFunc) && scene != nullptr) {
                const uint32_t surfaceFlags = entry.surface != nullptr ? entry.surface->flags : 0;
                scene->CountDrawnChunk((surfaceFlags & MeshSurface::kFlagTriangleList) != 0,
                                       entry.chunk->buffers.indexCount, entry.chunk->buffers.vertexCount);
            }
        }
    };
    drawPass(0, material->BlendWord(), kCmpLess);
    if (multiPassSwitch != 0 && stageCount > deviceStages) {
        // Later passes redraw the same triangles at the same depth, so equal depths must pass.
        // With a stageCount of 5 and two device stages, the passes start at stages 0, 2 and 4.
        SendRenderState(kRsZFunc, kCmpLessEqual);
        for (int32_t first = deviceStages; first < stageCount; first += deviceStages) {
            // An added stage (colour modes 2 and 8) adds its pass; every other stage multiplies it in.
            const int32_t mode = record->stages[first].colorMode;
            drawPass(first, mode == 2 || mode == 8 ? kBlendAdditive : kBlendModulate, kCmpLessEqual);
        }
        // The next record's first pass expects the strict test and does not set it itself.
        SendRenderState(kRsZFunc, kCmpLess);
    }
}

int GfxDevice::DrawViewMaterials(Scene* scene, View* view) {
    if (device == nullptr || scene == nullptr || view == nullptr) {
        return kEngineOk;
    }
    // Forgetting the instance makes the first entry send its world matrix, whatever transform was
    // left from before.
    currentInstance = nullptr;
    if (clippingCache != 1) {
        SendRenderState(kRsClipping, 1);
        clippingCache = 1;
    }
    // Every shadow picture is rendered before the frame's first draw, so that the view's target is not
    // left for a shadow texture in the middle of the frame (a software rasterizer finishes the whole
    // picture drawn so far at every such switch).
    RenderShadowTextures(scene, view);
    ClearView(view, 0);
    SetVertexBuffer(nullptr);
    // Fog parameters are sent only after the scene marks them changed. The mark is cleared here,
    // while fogOn keeps the result for later frames.
    if ((scene->settings & Scene::kSettingFogChanged) != 0) {
        scene->settings &= ~Scene::kSettingFogChanged;
        ApplyFog(scene);
    }
    if (fogOn != 0) {
        SendRenderState(kRsFogEnable, 1);
    }
    const auto level = [](float value) {
        return static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f));
    };
    // The factor is the inverse of the ambient colour: ambient 0.5, 0 and 1 become 0x7F00FF and
    // give 0x80FF00. Components must lie between 0 and 1, or one channel borrows from the next.
    const uint32_t factor = (0xFFFFFFu - level(scene->ambient[0]) * 0x10000u -
                             level(scene->ambient[1]) * 0x100u - level(scene->ambient[2])) &
                            0xFFFFFFu;
    if (factor != textureFactorCache) {
        SendRenderState(kRsTextureFactor, factor);
        textureFactorCache = factor;
    }
    auto drawList = [&](std::vector<RenderRecord>& list) {
        for (RenderRecord& record : list) {
            // DrawMaterialRecord reads the first queue entry unchecked, so empty records have to
            // be left out here.
            if (record.queuedCount > 0 && !record.queue.empty()) {
                DrawMaterialRecord(scene, view, &record);
            }
        }
    };
    // Lists 0 and 2 form the background and are drawn first. Lists 2 and 3 are drawn with depth
    // writes off: they are still hidden by nearer surfaces but hide nothing themselves.
    SetZWrite(1);
    drawList(scene->renderLists[0]);
    SetZWrite(0);
    drawList(scene->renderLists[2]);
    if (!scene->renderLists[0].empty() || !scene->renderLists[2].empty()) {
        // The background stays behind everything drawn after it.
        lastResult = device->Clear(0, nullptr, kClearZBuffer, 0, 1.0f, 0);
    }
    SetZWrite(1);
    drawList(scene->renderLists[1]);
    SetZWrite(0);
    drawList(scene->renderLists[3]);
    // Fog is switched off before the shadow pass, since fog colour mixed into the receivers would
    // change how strongly they darken the picture.
    if (fogOn != 0) {
        SendRenderState(kRsFogEnable, 0);
    }
    DrawShadowPass(scene, view);
    // The shadow pass may have drawn with a farther far plane; it puts the distance back in the
    // view but leaves rebuilding the projection to this call.
    view->UpdateProjection(View::kProjection);
    return kEngineOk;
}

// Shows the frame and, if the device was lost and can be reset, rebuilds it. kEngineOk means that
// no reset took place, which includes a device still lost, so the caller can try again later;
// kEngineNotFound reports a completed reset and kEngineError a failed one.
int GfxDevice::RecoverLostDevice(Scene* scene) {
    if (device == nullptr) {
        return kEngineOk;
    }
    lastResult = device->Present(nullptr, nullptr, nullptr, nullptr);
    if (lastResult != kErrDeviceLost) {
        return kEngineOk;
    }
    lastResult = device->TestCooperativeLevel();
    if (lastResult != kErrDeviceNotReset) {
        return kEngineOk;
    }
    // Direct3D refuses a reset while surfaces and resources in default memory are still held, so
    // targets, depth surface and resources are let go first.
    device->SetRenderTarget(nullptr, nullptr);
    if (depthTexture != nullptr && depthTexture->renderTargetSurface != nullptr) {
        ReleaseDepthSurface(depthTexture);
    }
    ReleaseResources(scene);
    lastResult = device->Reset(&presentParams);
    if (Failed(lastResult)) {
        Result reported = lastResult;
        if (reported == kErrDeviceLost) {
            // The device may have become resettable since the failed call, so the state is asked
            // again and the error text names the newer one. lastResult keeps the result of the
            // reset.
            const Result now = device->TestCooperativeLevel();
            if (now == kErrDeviceNotReset) {
                reported = now;
            }
        }
        gfxdevice::SetResultError("Could not set display mode", reported, true);
        return kEngineError;
    }
    Surface* back = nullptr;
    lastResult = device->GetBackBuffer(0, kBackBufferMono, &back);
    // GetBackBuffer adds a reference, which is given back at once. The pointer stored below
    // therefore owns nothing and relies on the device keeping its back buffer alive.
    if (back != nullptr) {
        back->Release();
    }
    if (backBufferTexture != nullptr) {
        backBufferTexture->renderTargetSurface = back;
    }
    // The reset dropped the device's bindings, so the cached ones are cleared too; otherwise
    // SetVertexBuffer could take an old buffer for bound and skip the send.
    boundStream = nullptr;
    boundStreamBuffer = nullptr;
    boundVertexShader = 0;
    currentInstance = nullptr;
    // The depth surface must have the same sample count as the back buffer to be used with it, so
    // its flags come from the present parameters.
    if (depthTexture != nullptr && backBufferTexture != nullptr &&
        CreateDepthSurface(deviceAdapter, backBufferTexture, depthTexture,
                           gfxdevice::FlagsOfSamples(presentParams.multiSampleType)) == kEngineOk) {
        lastResult = device->SetRenderTarget(back, depthTexture->renderTargetSurface);
    }
    if (CreateResources(scene) != kEngineOk) {
        return kEngineError;
    }
    return kEngineNotFound;
}

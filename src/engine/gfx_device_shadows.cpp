#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/bitmap2d.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/shadow_caster.h"
#include "engine/texture.h"
#include "engine/view.h"

using namespace platform::gfx;

namespace {

// Stage modes of the render-state cache.
constexpr int32_t kColorTextureFactor = 5;
constexpr int32_t kColorTextureTimesCurrent = 12;
constexpr int32_t kAlphaTextureTimesCurrent = 2;
constexpr int32_t kAddressClamp = 1;

constexpr uint32_t kCasterRenderFlags = RenderRecord::kFlagGouraud; // opaque
constexpr uint32_t kReceiverRenderFlags = RenderRecord::kFlagGouraud | RenderRecord::kFlagBlend;
// ZERO, INVSRCCOLOR: the picture is multiplied by (1 - shadow texel x receiver colour), so black texels
// leave it as it is and the silhouette (the inverse ambient colour) leaves only the ambient share.
constexpr uint32_t kReceiverBlend =
    MakeBlendWord(platform::gfx::kBlendZero, platform::gfx::kBlendInvSrcColor);

// Without depth bias the receivers are drawn with the far plane moved out: every depth of the pass comes a
// little nearer, by an amount that stays a small fraction of the distance close to the eye.
constexpr float kFarClipFactor = 1.15f;

bool ShadowsOn(const Scene* scene) {
    return scene != nullptr && (scene->settings & Scene::kSettingShadowsOff) == 0;
}

bool HasShadows(const Scene* scene) {
    return ShadowsOn(scene) && scene->firstShadowCaster != nullptr && !scene->shadowReceivers.empty();
}

// A caster that rendered its picture this frame, after its children (in their list's order).
template <typename Visit> void VisitRendered(ShadowCaster* caster, Visit& visit) {
    for (ShadowCaster* child = caster->firstChild; child != nullptr; child = child->next) {
        VisitRendered(child, visit);
    }
    if ((caster->flags & ShadowCaster::kFlagRendered) != 0) {
        visit(caster);
    }
}

// The rendered casters of the enabled casters of the scene's list, in its order.
template <typename Visit> void ForEachRenderedCaster(Scene* scene, Visit visit) {
    for (ShadowCaster* caster = scene->firstShadowCaster; caster != nullptr; caster = caster->next) {
        if ((caster->flags & ShadowCaster::kFlagEnabled) != 0) {
            VisitRendered(caster, visit);
        }
    }
}

// Casters of the list, with their children.
int32_t CasterCount(const ShadowCaster* first) {
    int32_t count = 0;
    for (const ShadowCaster* caster = first; caster != nullptr; caster = caster->next) {
        count += 1 + CasterCount(caster->firstChild);
    }
    return count;
}

void ForgetRendered(Scene* scene) {
    ForEachRenderedCaster(scene, [](ShadowCaster* caster) { caster->flags &= ~ShadowCaster::kFlagRendered; });
}

} // namespace

void GfxDevice::DrawShadowCaster(ShadowCaster* caster, uint32_t drawFlags) {
    if (device == nullptr || caster == nullptr) {
        return;
    }
    const View* view = caster->view.get();
    // The silhouette's colour is the texture factor alone, so no texture is read; the one left bound from
    // the last frame's receivers is the shadow texture this draws into, and a software rasterizer finishes
    // everything queued before each draw that samples its own target.
    stageCaches[0].stage = 0;
    stageCaches[0].SetTexture(nullptr);
    if (tileRenderer == 0) {
        // The atlas is cleared once a frame, whole, when its first caster draws: one clear for every caster.
        const ::Texture* atlas = caster->bitmap != nullptr ? caster->bitmap->texture : nullptr;
        if (shadowAtlasCleared == 0 && atlas != nullptr && view != nullptr) {
            shadowAtlasCleared = 1;
            Viewport whole;
            whole.width = static_cast<uint32_t>(atlas->width);
            whole.height = static_cast<uint32_t>(atlas->height);
            device->SetViewport(&whole);
            lastResult = device->Clear(0, nullptr, kClearTarget, view->clearColor, 1.0f, 0);
            const ShadowCaster* host = caster->Host();
            Viewport tile;
            tile.x = static_cast<uint32_t>(std::max(host->view->viewportX, 0));
            tile.y = static_cast<uint32_t>(std::max(host->view->viewportY, 0));
            tile.width = static_cast<uint32_t>(std::max(host->view->viewportWidth, 0));
            tile.height = static_cast<uint32_t>(std::max(host->view->viewportHeight, 0));
            device->SetViewport(&tile);
        }
    } else if (view != nullptr && (caster->flags & ShadowCaster::kFlagJoined) == 0) {
        Rect rect;
        rect.left = view->viewportX;
        rect.top = view->viewportY;
        rect.right = view->viewportX + view->viewportWidth;
        rect.bottom = view->viewportY + view->viewportHeight;
        lastResult = device->Clear(1, &rect, kClearTarget, view->clearColor, 1.0f, 0);
    }
    MeshSurface* surface = caster->surface;
    if ((drawFlags & ShadowCaster::kDrawClearOnly) != 0 || surface == nullptr) {
        return;
    }
    stageCaches[0].SetColorMode(kColorTextureFactor);
    stageCaches[1].Reset(1);
    SetRenderFlags(kCasterRenderFlags, blendCache, alphaRefCache);
    SendRenderState(kRsZEnable, 0);
    Instance* owner = surface->owner;
    if (owner != nullptr && currentInstance != owner) {
        owner->ApplyWorldMatrix();
    }
    // A surface drawn this frame, or deformed into its buffers, has its positions there already.
    const bool placed = (surface->flags & (MeshSurface::kFlagVerticesPlaced | MeshSurface::kFlagMorphForward |
                                           MeshSurface::kFlagMorphBackward)) != 0;
    for (MeshChunk& chunk : surface->chunks) {
        BufferPair& pair = chunk.buffers;
        if (!placed && pair.vertexBuffer != nullptr) {
            LockBuffers(&pair, kLockVertices);
            if (auto* out = static_cast<DeviceVertex*>(pair.vertices); out != nullptr) {
                const int32_t count = std::min(pair.vertexCount, chunk.VertexCount());
                for (int32_t i = 0; i < count; ++i) {
                    const Vector3& p = chunk.vertices[static_cast<size_t>(i)].position;
                    out[i].x = p.x;
                    out[i].y = p.y;
                    out[i].z = p.z;
                }
            }
            UnlockBuffers(&pair, kLockVertices);
        }
        SetVertexBuffer(pair.vertexBuffer);
        DrawEntry(nullptr, RenderEntry{owner, surface, &chunk, chunk.material}, kCmpLess);
    }
    surface->flags |= MeshSurface::kFlagVerticesPlaced;
    SendRenderState(kRsZEnable, zEnableValue);
}

void GfxDevice::RenderShadowTextures(Scene* scene, View* view) {
    if (device == nullptr || view == nullptr || !HasShadows(scene)) {
        return;
    }
    shadowAtlasCleared = 0;
    scene->firstShadowCaster->Render(1);
    view->UpdateProjection(View::kAllParts);
}

void GfxDevice::DrawShadowPass(Scene* scene, View* view) {
    if (device == nullptr || view == nullptr || !ShadowsOn(scene)) {
        return;
    }
    const bool bias = (capabilityFlags & kCapZBias) != 0;
    const float farClip = view->farClip;
    if (bias) {
        SendRenderState(kRsZBias, 1);
    } else {
        view->farClip = farClip * kFarClipFactor;
        view->UpdateProjection(View::kProjection);
    }
    for (int32_t stage = 1; stage <= 3; ++stage) {
        stageCaches[stage].stage = stage;
        stageCaches[stage].SetColorMode(0);
    }
    if (HasShadows(scene)) {
        DrawShadowReceivers(scene);
    }
    if (bias) {
        SendRenderState(kRsZBias, 0);
    } else {
        view->farClip = farClip;
    }
}

void GfxDevice::DrawShadowReceivers(Scene* scene) {
    // Every caster rendered this frame, in the order of the scene's list, each one's children before it.
    int32_t casters = 0;
    ForEachRenderedCaster(scene, [&casters](ShadowCaster*) { ++casters; });
    if (casters == 0) {
        return;
    }
    // All receivers of the frame go into one buffer, written once: a buffer rewritten while the renderer
    // still holds a draw from it waits for that draw (a software renderer finishes everything queued first).
    // It is made for every caster of the scene, so that it is not made again as more come into view.
    const int64_t room = static_cast<int64_t>(CasterCount(scene->firstShadowCaster)) * doubleBufferRoom;
    auto* vertices = room <= std::numeric_limits<int32_t>::max() &&
                             ReserveDoubleBuffer(static_cast<int32_t>(room)) == kEngineOk
                         ? static_cast<ShadowVertex*>(LockDoubleBuffer())
                         : nullptr;
    if (vertices == nullptr) {
        ForgetRendered(scene);
        return;
    }
    ::VertexBuffer* buffer = &doubleBuffer[doubleBufferIndex];
    ShadowVertex* cursor = vertices;
    ForEachRenderedCaster(scene, [&](ShadowCaster* caster) {
        caster->vertexCount = 0;
        if (caster->bitmap == nullptr || MakeResident(scene, caster->bitmap) == 0) {
            return;
        }
        caster->writeCursor = cursor;
        caster->writeRoom = doubleBufferRoom;
        caster->BuildReceiverGeometry();
        caster->writeCursor = nullptr;
        caster->writeRoom = 0;
        cursor += caster->vertexCount;
    });
    UnlockDoubleBuffer();

    // Casters that share a picture (the atlas: all of them) are drawn together, in the same order.
    int32_t first = 0;
    int32_t count = 0;
    Bitmap2D* runBitmap = nullptr;
    auto drawRun = [&]() {
        const int32_t triangles = count / 3;
        if (runBitmap == nullptr || triangles <= 0) {
            return;
        }
        if (currentInstance != nullptr) {
            SetTransform(1, identityMatrix);
            currentInstance = nullptr;
        }
        const StageStates block{.colorMode = kColorTextureTimesCurrent,
                                .alphaMode = kAlphaTextureTimesCurrent,
                                .coordIndex = 0,
                                .bitmap = runBitmap,
                                .addressU = kAddressClamp,
                                .addressV = kAddressClamp};
        stageCaches[0].ApplyStage(block, 0);
        SetRenderFlags(kReceiverRenderFlags, kReceiverBlend, alphaRefCache);
        SetVertexBuffer(buffer);
        lastResult = device->DrawPrimitive(kPtTriangleList, static_cast<uint32_t>(first),
                                           static_cast<uint32_t>(triangles));
        ++drawCalls;
    };
    ForEachRenderedCaster(scene, [&](ShadowCaster* caster) {
        caster->flags &= ~ShadowCaster::kFlagRendered;
        if (caster->vertexCount <= 0) {
            return;
        }
        if (caster->bitmap != runBitmap) {
            drawRun();
            runBitmap = caster->bitmap;
            first += count;
            count = 0;
        }
        count += caster->vertexCount;
    });
    drawRun();
    // The next frame writes into the other buffer while this one may still be drawn from.
    SwapDoubleBuffer();
}

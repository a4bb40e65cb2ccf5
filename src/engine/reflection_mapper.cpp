#include "engine/reflection_mapper.h"

#include <cmath>
#include <cstring>

#include "engine/bitmap2d.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"

namespace {

constexpr char kViewName[] = "REFVIEW";
constexpr char kNeedsRenderTarget[] = "Reflection mapper requires render target";
constexpr char kNoStages[] = "No reflection map stages in material";

// Whether the texture can still be drawn into: a render target with its colour surface. A target the device
// refused in both formats became a plain texture, and one whose device resources are gone has no surface;
// drawing would then go to the back buffer.
bool CanRenderInto(const Texture* texture) {
    return texture != nullptr && (texture->flags & Texture::kFlagRenderTarget) != 0 &&
           (texture->deviceTexture != nullptr || texture->renderTargetSurface != nullptr);
}

} // namespace

ReflectionMapper::ReflectionMapper() = default;
ReflectionMapper::~ReflectionMapper() = default;

void ReflectionMapper::FreeView() {
    view.reset();
}

int ReflectionMapper::Init(int32_t mode, Material* material) {
    if (material == nullptr || material->stages.empty()) {
        return kEngineError;
    }
    for (MaterialStage& stage : material->stages) {
        if ((stage.type & MaterialStage::kTypeReflection) == 0) {
            continue;
        }
        if ((stage.flags & MaterialStage::kFlagRenderTarget) == 0) {
            SetEngineErrorText(kNeedsRenderTarget);
            return kEngineError;
        }
        if (mode != kModeRenderTarget || stage.bitmaps == nullptr) {
            continue;
        }
        bitmap = stage.bitmaps;
        view = std::make_unique<View>();
        view->Init(kViewName);
        view->SetClipPlanes(kNearClip, kFarClip);
        view->SetFieldOfView(kFieldOfView, kFieldOfView, 1);
        view->SetOrientation(0.0f, 0.0f, 0.0f);
        if (Texture* texture = bitmap->texture; texture != nullptr) {
            // The whole target.
            view->SetViewport(0.0f, 0.0f, static_cast<float>(texture->width),
                              static_cast<float>(texture->height), 1);
            view->SetRenderTarget(texture);
        }
        view->SetActive(1);
        return kEngineOk;
    }
    SetEngineErrorText(kNoStages);
    return kEngineError;
}

void ReflectionMapper::Render(Scene* scene) {
    if (view == nullptr) {
        return;
    }
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
    if (instance != nullptr) {
        instance->GetPositionAndOrientation(&x, &y, &z, &pitch, &yaw, &roll);
    }
    // The view's position is the negated camera point.
    view->SetPositionAndOrientation(-x, -y - kHeightAbove, -z, kPitch, -yaw, 0.0f);
    if (scene == nullptr || scene->reflectors.empty() || !CanRenderInto(view->renderTarget)) {
        return;
    }
    // The queues hold what the previous view queued; the map shows the reflectors only.
    scene->ResetRenderQueues();
    view->UpdateWorldPlanes();
    view->UpdateProjection(View::kAllParts);
    for (Instance* reflector : scene->reflectors) {
        if (reflector != nullptr && (reflector->flags & Instance::kFlagHidden) == 0) {
            reflector->RenderTree(scene, view.get());
        }
    }
    gGfxDevice.DrawViewMaterials(scene, view.get());
    // What is drawn next (the scene's views, or 2D drawing when no view is active) goes to the back buffer
    // and its whole viewport again.
    gGfxDevice.SetRenderTarget(nullptr, 0);
}

ReflectionMapper* ReflectionMapperList::Append() {
    auto* mapper = new ReflectionMapper();
    if (head_ == nullptr) {
        head_ = mapper;
    } else {
        ReflectionMapper* last = head_;
        while (last->next != nullptr) {
            last = last->next;
        }
        last->next = mapper;
    }
    return mapper;
}

void ReflectionMapperList::RemoveRenderingInto(const Bitmap2D* array, int32_t frames) {
    ReflectionMapper** link = &head_;
    while (*link != nullptr) {
        ReflectionMapper* mapper = *link;
        bool renders = false;
        for (int32_t i = 0; i < frames && !renders; ++i) {
            renders = mapper->bitmap == &array[i];
        }
        if (renders) {
            *link = mapper->next;
            if (mapper->view != nullptr && count_ > 0) {
                --count_;
            }
            delete mapper;
        } else {
            link = &mapper->next;
        }
    }
}

void ReflectionMapperList::RenderAll(Scene* scene) {
    for (ReflectionMapper* mapper = head_; mapper != nullptr; mapper = mapper->next) {
        mapper->Render(scene);
    }
}

void ReflectionMapperList::Clear() {
    while (head_ != nullptr) {
        ReflectionMapper* next = head_->next;
        delete head_;
        head_ = next;
    }
    count_ = 0;
}

int Scene::AddReflectionMapper(int32_t mode, Material* material) {
    ReflectionMapper* mapper = reflectionMappers.Append();
    if (mapper->Init(mode, material) != kEngineOk) {
        return kEngineError;
    }
    reflectionMappers.CountSetUp();
    return kEngineOk;
}

void Scene::RenderReflectionMappers() {
    reflectionMappers.RenderAll(this);
}

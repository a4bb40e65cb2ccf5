#include "engine/reflection_mapper.h"

#include <cmath>
#include <cstring>

#include "engine/bitmap2d.h"
#include "engine/engine_error.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"

namespace {

constexpr char kViewName[] = "REFVIEW";
constexpr char kNeedsRenderTarget[] = "Reflection mapper requires render target";
constexpr char kNoStages[] = "No reflection map stages in material";

// The view matrix of a view at the negated camera position p with orientation angles a, b, c (radians):
// the rotation rows of the view's orientation and the translation row p x rotation.
Matrix4 ViewMatrix(const float p[3], float a, float b, float c) {
    const float sa = std::sin(a);
    const float ca = std::cos(a);
    const float sb = std::sin(b);
    const float cb = std::cos(b);
    const float sc = std::sin(c);
    const float cc = std::cos(c);
    Matrix4 m = IdentityMatrix();
    m.m[0][0] = cc * cb - sc * sb * sa;
    m.m[0][1] = cb * sc + cc * sb * sa;
    m.m[0][2] = -sb * ca;
    m.m[1][0] = -sc * ca;
    m.m[1][1] = cc * ca;
    m.m[1][2] = sa;
    m.m[2][0] = cc * sb + cb * sc * sa;
    m.m[2][1] = sc * sb - cc * cb * sa;
    m.m[2][2] = cb * ca;
    for (int column = 0; column < 3; ++column) {
        m.m[3][column] = p[0] * m.m[0][column] + p[1] * m.m[1][column] + p[2] * m.m[2][column];
    }
    m.m[3][3] = 1.0f;
    return m;
}

} // namespace

ReflectionMapper::ReflectionMapper() = default;
ReflectionMapper::~ReflectionMapper() = default;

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
        std::memcpy(view->name, kViewName, sizeof kViewName);
        view->nearClip = kNearClip;
        view->farClip = kFarClip;
        view->fovHorizontal = kFieldOfView;
        view->fovVertical = kFieldOfView;
        view->tanHalf[0] = std::tan(kFieldOfView / 2.0f);
        view->tanHalf[1] = view->tanHalf[0];
        view->viewMatrix = IdentityMatrix();
        view->renderTarget = bitmap->texture;
        // The whole target: a view made for a texture has no viewport of its own yet.
        if (bitmap->texture != nullptr) {
            view->viewportWidth = bitmap->texture->width;
            view->viewportHeight = bitmap->texture->height;
        }
        view->flags |= View::kFlagActive;
        return kEngineOk;
    }
    SetEngineErrorText(kNoStages);
    return kEngineError;
}

void ReflectionMapper::Render(Scene* /*scene*/) {
    if (view == nullptr) {
        return;
    }
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // The instance record carries its placement only as its world matrix, and no angles: yaw 0.
    const float yaw = 0.0f;
    if (instance != nullptr) {
        x = instance->worldMatrix.m[3][0];
        y = instance->worldMatrix.m[3][1];
        z = instance->worldMatrix.m[3][2];
    }
    const float position[3] = {-x, -y - kHeightBelow, -z};
    view->viewMatrix = ViewMatrix(position, kPitch, -yaw, 0.0f);
    // Drawing the reflectors takes the scene's reflector table and its render traversal; a scene that
    // lists no reflectors draws nothing into the map.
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

#include <new>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/scene.h"
#include "engine/scn_reader.h"
#include "engine/transform_routines.h"
#include "engine/vis_group.h"

namespace {

// Holds the processor's floating-point precision at 24 bits for a scene load and gives back 53 bits.
class LoadPrecision {
public:
    LoadPrecision() { TransformRoutines::SetFpuControl(TransformRoutines::kFpuPrecision24Bits, 0); }
    ~LoadPrecision() { TransformRoutines::SetFpuControl(TransformRoutines::kFpuPrecision53Bits, 0); }
    LoadPrecision(const LoadPrecision&) = delete;
    LoadPrecision& operator=(const LoadPrecision&) = delete;
};

// Links the scene at the head of the engine's list: the current scene, whose material library the meshes
// merge into and whose lists the instance code reaches.
void PushFront(Scene* scene) {
    Scene*& head = gEngineRecords.sceneListHead;
    scene->previous = nullptr;
    scene->next = head;
    if (head != nullptr) {
        head->previous = scene;
    }
    head = scene;
}

void AdvancePhase(LoadProgress& progress) {
    ++progress.phase;
    progress.Report();
}

} // namespace

int32_t Engine::LoadScene(Scene** out, const char* fileName, uint32_t settings) {
    if (out == nullptr) {
        SetEngineErrorText("Invalid parameters");
        return kEngineError;
    }
    *out = nullptr;
    LoadProgress& progress = gEngineRecords.loadProgress;
    progress.Reset();
    int32_t count = 0;
    if (progress.callback != nullptr && SceneReader::CountInstances(fileName, &count) == kEngineOk) {
        progress.callback(LoadProgress::kStartFlag, 0.0f);
    }
    progress.totalInstances = count;
    progress.remainingInstances = count;
    progress.remainingSteps = count / 2;
    AdvancePhase(progress);

    Scene* scene = new (std::nothrow) Scene();
    if (scene == nullptr) {
        SetEngineErrorText("Could not allocate scene");
        return kEngineError;
    }
    scene->engine = this;
    // While it loads, the scene is the current one, so that what its file loads lands in it even when
    // other scenes are loaded; afterwards it takes its place at the end of the list.
    PushFront(scene);
    *out = scene;
    scene->settings |= settings;
    LoadPrecision precision;

    // A scene that fails is freed here, with what the file opened for it; the error text is the failing
    // step's.
    auto fail = [&]() {
        char text[EngineErrorRecord::kTextSize];
        CopyEngineErrorText(text, sizeof text);
        RemoveScene(scene);
        scene->Release();
        delete scene;
        *out = nullptr;
        CloseTemporaryMasFiles();
        RemoveTemporarySearchPaths();
        SetEngineErrorText(text);
        return kEngineError;
    };
    if (scene->LoadFile(fileName) != kEngineOk) {
        return fail();
    }
    int32_t steps = progress.remainingSteps.load();
    for (const int32_t materials : scene->materialLib.counters) {
        steps += materials;
    }
    progress.remainingSteps = steps;
    progress.totalSteps = steps;
    AdvancePhase(progress);
    if (scene->Prepare() != kEngineOk) {
        return fail();
    }
    for (VisGroup* group = scene->firstGroup; group != nullptr; group = group->next) {
        group->ResolveInstances();
        group->ResolveLights();
        group->ResolveLinks();
        group->ResolveAdjacent();
        group->ComputeBounds();
    }
    RemoveScene(scene);
    AddScene(scene);
    AdvancePhase(progress);
    return kEngineOk;
}

int32_t Engine::CreateScene(Scene** out) {
    if (out == nullptr) {
        SetEngineErrorText("Invalid parameters");
        return kEngineError;
    }
    *out = nullptr;
    Scene* scene = new (std::nothrow) Scene();
    if (scene == nullptr) {
        SetEngineErrorText("Could not allocate scene");
        return kEngineError;
    }
    scene->engine = this;
    AddScene(scene);
    if (scene->LoadFile(nullptr) != kEngineOk) {
        RemoveScene(scene);
        delete scene;
        return kEngineError;
    }
    *out = scene;
    return kEngineOk;
}

int32_t Engine::DestroyScene(Scene* scene) {
    if (scene == nullptr) {
        return kEngineOk;
    }
    if (scene->Release() != kEngineOk) {
        return kEngineError;
    }
    RemoveScene(scene);
    scene->FreeMaterialLib();
    delete scene;
    return kEngineOk;
}

int32_t Engine::RenderScenes() {
    for (Scene* scene = gEngineRecords.sceneListHead; scene != nullptr; scene = scene->next) {
        scene->Render();
    }
    return kEngineOk;
}

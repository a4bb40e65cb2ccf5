/*
 * Owns the engine-wide records and runs the engine's life around them. EngineHandle::Create builds
 * an Engine and calls Start, which resets the shared records, brings up Direct3D and the adapter
 * list, then the transform routines, timers, system record and actor manager; Destroy goes through
 * Stop before it frees the object. The other Engine methods here are mostly thin fronts over
 * gEngineRecords and gGfxDevice. The search path table stays packed from entry 0: insertion shifts
 * entries back, and removal marks them and then compacts. Nothing here takes a lock, so calls must
 * come from one thread.
 */
#include "engine/engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/engine_error.h"
#include "engine/engine_internal.h"
#include "engine/gfx_device.h"
#include "engine/scene.h"
#include "platform/window/window.h"

EngineRecords gEngineRecords;

namespace {

// Copies path upper-cased into out (kPathSize bytes). False when the path is empty or longer than an entry
// holds; out is then unusable.
bool UpperCasedPath(const char* path, char (&out)[SearchPathEntry::kPathSize]) {
    if (path == nullptr || path[0] == '\0') {
        return false;
    }
    size_t length = 0;
    while (path[length] != '\0') {
        // Tested before the write. A path of 127 characters fits with its NUL at index 127, and a
        // 128th character is refused.
        if (length == SearchPathTable::kMaxPathLength) {
            return false;
        }
        out[length] = UpperAscii(path[length]);
        ++length;
    }
    out[length] = '\0';
    return true;
}

// Scenes are chained through their previous and next links.
void AppendScene(Scene*& head, Scene* scene) {
    // The scene must not be in the list already: clearing its next link would cut off the scenes
    // behind it.
    scene->next = nullptr;
    if (head == nullptr) {
        scene->previous = nullptr;
        head = scene;
        return;
    }
    // Walking to the tail leaves the head, and so the current scene, unchanged when further scenes
    // are added.
    Scene* last = head;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = scene;
    scene->previous = last;
}

void UnlinkScene(Scene*& head, Scene* scene) {
    // A listed scene without a previous link can only be the head; one that has no previous link
    // and is not the head is in no list, so nothing is touched.
    if (scene->previous != nullptr) {
        scene->previous->next = scene->next;
    } else if (head == scene) {
        head = scene->next;
    } else {
        return;
    }
    if (scene->next != nullptr) {
        scene->next->previous = scene->previous;
    }
    // With both links cleared, removing the same scene again falls into the early return above.
    scene->previous = nullptr;
    scene->next = nullptr;
}

// The vertex-lighting code's constants: a zero quadword and one of four 16-bit ones.
constexpr uint64_t kLightingZero = 0;
constexpr uint64_t kLightingOnes = 0x0001000100010001;

// The 2D span of a multi-screen start, as fractions of the whole width.
constexpr float kThirdScreen = 0.3334f;
constexpr int32_t kSpanMaxWidth = 16000;
constexpr int32_t kSpanMaxHeight = 12000;

} // namespace

void SearchPathTable::Reset() {
    for (SearchPathEntry& entry : entries_) {
        entry = SearchPathEntry{};
    }
    count_ = 0;
}

void SearchPathTable::Add(const char* path) {
    Insert(path, 0);
}

void SearchPathTable::AddTemporary(const char* path) {
    Insert(path, SearchPathEntry::kFlagTemporary);
}

void SearchPathTable::Insert(const char* path, uint32_t flags) {
    // Null and empty paths leave here, so a false from UpperCasedPath below can only mean that the
    // path is too long, and the error text fits.
    if (path == nullptr || path[0] == '\0' || count_ >= kEntries) {
        return;
    }
    char upper[SearchPathEntry::kPathSize];
    if (!UpperCasedPath(path, upper)) {
        SetEngineErrorText("Search path too long");
        return;
    }
    // A path already held keeps its place and its flags. Adding a permanent path as temporary
    // therefore leaves it permanent, and adding a temporary one as permanent still lets
    // RemoveTemporary take it out.
    for (int32_t i = 0; i < count_; ++i) {
        if (std::strcmp(entries_[i].path, upper) == 0) {
            return;
        }
    }
    // Shifts from the back so that no entry is overwritten before it is copied: with three
    // entries, 2 goes to 3, 1 to 2 and 0 to 1. The full-table test above guarantees that slot
    // count_ exists.
    for (int32_t i = count_; i > 0; --i) {
        entries_[i] = entries_[i - 1];
    }
    entries_[0].flags = flags;
    std::memcpy(entries_[0].path, upper, sizeof upper);
    ++count_;
}

void SearchPathTable::Remove(const char* path) {
    char upper[SearchPathEntry::kPathSize];
    // A path too long for an entry cannot be in the table.
    if (!UpperCasedPath(path, upper)) {
        return;
    }
    for (int32_t i = 0; i < count_; ++i) {
        if (std::strcmp(entries_[i].path, upper) == 0) {
            entries_[i].flags |= SearchPathEntry::kFlagRemove;
            // Insert admits no duplicates, so the first match is the only one.
            break;
        }
    }
    Compact();
}

void SearchPathTable::RemoveTemporary() {
    for (int32_t i = 0; i < count_; ++i) {
        if ((entries_[i].flags & SearchPathEntry::kFlagTemporary) != 0) {
            // Entries are only marked in this loop and dropped in one pass afterwards, so the
            // indices do not shift while it runs.
            entries_[i].flags =
                (entries_[i].flags & ~SearchPathEntry::kFlagTemporary) | SearchPathEntry::kFlagRemove;
        }
    }
    Compact();
}

void SearchPathTable::Compact() {
    int32_t kept = 0;
    // kept never passes i, so a move never overwrites an entry still to be read. With A, marked B
    // and C, A stays at 0, C moves to 1 and the count becomes 2; the search order is preserved.
    for (int32_t i = 0; i < count_; ++i) {
        if ((entries_[i].flags & SearchPathEntry::kFlagRemove) == 0) {
            if (kept != i) {
                entries_[kept] = entries_[i];
            }
            ++kept;
        }
    }
    // Also wipes the old copies of entries that moved forward and any marks left in the tail.
    for (int32_t i = kept; i < kEntries; ++i) {
        entries_[i] = SearchPathEntry{};
    }
    count_ = kept;
}

Engine::Engine() {
    ClearEngineErrorText();
    gEngineRecords.engineTimer.SetSource(PerfTimer::kSourcePerformanceCounter);
    gEngineRecords.lightingConstants[0] = kLightingZero;
    gEngineRecords.lightingConstants[1] = kLightingOnes;
}

int32_t Engine::Start(int32_t /*word1*/, int32_t /*word2*/, int32_t buildWord, uint32_t flags) {
    EngineRecords& records = gEngineRecords;
    // Search paths added and archives opened before this call are dropped, so callers must set
    // them up after the start.
    records.searchPaths.Reset();
    records.masArchives.CloseAll();
    records.instanceLoadMask = 0xFFFFFFFF;
    records.visibilityMask = 0xFFFFFFFF;
    records.videoPlayback = (flags & kStartWithoutVideo) != 0 ? 0 : 1;
    // Follows videoPlayback: a start with kStartWithoutVideo has both at 0, any other start has
    // both at 1.
    records.videoTextures = records.videoPlayback;
    records.textureCompression = 1;
    records.stageMipFlags = 1;
    records.imageLoading = 1;
    records.active = 1;
    // Records a previous start left behind are freed rather than dropped.
    records.transformRoutinesOwner.reset();
    records.transformRoutines = nullptr;
    records.systemInfo.reset();
    delete records.actorManager;
    records.actorManager = nullptr;

    // The engine objects built below clear the last-error text; a failed device start keeps its message.
    char deviceError[EngineErrorRecord::kTextSize] = {};
    if ((flags & kStartNoDisplay) == 0) {
        // When both multi-screen flags are set, two screens win.
        if ((flags & kStartTwoScreens) != 0) {
            gGfxDevice.screenCount = 2;
            gGfxDevice.xOffset2D = 0.5f;
            gGfxDevice.xScale2D = 0.5f;
            gGfxDevice.SetModeLimits(-1, -1, kSpanMaxWidth, kSpanMaxHeight);
        } else if ((flags & kStartThreeScreens) != 0) {
            gGfxDevice.screenCount = 3;
            gGfxDevice.xOffset2D = kThirdScreen;
            gGfxDevice.xScale2D = kThirdScreen;
            gGfxDevice.SetModeLimits(-1, -1, kSpanMaxWidth, kSpanMaxHeight);
        }
        // Without a Direct3D object there is nothing to enumerate: the adapter list stays empty.
        if (gGfxDevice.CreateDirect3D() == kEngineOk) {
            // Bit 0 of the start flags has no named constant; Build receives it as 0 or 1.
            Build(buildWord, static_cast<int32_t>(flags & 1));
        } else {
            CopyEngineErrorText(deviceError, sizeof deviceError);
        }
    }

    TransformRoutines::Install(records.transformRoutines, records.transformRoutinesOwner);
    records.timers.InitTimers();

    records.systemInfo.reset(new (std::nothrow) SystemInfo);
    if (records.systemInfo != nullptr) {
        records.systemInfo->Identify();
        // Null when the adapter list is empty, as after a start without display or a failed
        // CreateDirect3D; the record then holds only what Identify found.
        if (const AdapterInfo* first = GetAdapter(0)) {
            char description[AdapterInfo::kDescriptionSize];
            int32_t word = 0;
            uint32_t textureMemory = 0;
            first->GetDescription(description, sizeof description, &word, &textureMemory);
            records.systemInfo->CopyAdapterDescription(description, word, textureMemory);
        }
    }

    // Stays null when it cannot be allocated; the trigger fronts then fail.
    records.actorManager = new (std::nothrow) ActorManager();

    // deviceError is filled only when CreateDirect3D failed, so an empty text means there is
    // nothing to put back. The return value is the same either way.
    if (deviceError[0] != '\0') {
        SetEngineErrorText(deviceError);
    }
    return kEngineOk;
}

int32_t Engine::Stop() {
    EngineRecords& records = gEngineRecords;
    delete records.actorManager;
    records.actorManager = nullptr;
    // The adapters go before the Direct3D object they were enumerated from.
    Clear();
    gGfxDevice.ReleaseDirect3D();
    records.systemInfo.reset();
    // The pointer callers read goes with the routines, so a late call fails at once instead of running
    // freed code.
    records.transformRoutinesOwner.reset();
    records.transformRoutines = nullptr;
    // The switches of a tool's run go back to their program-start values for whatever engine comes next.
    records.videoPlayback = 1;
    records.imageLoading = 1;
    return kEngineOk;
}

void Engine::SetErrorText(int32_t /*code*/, const char* text) {
    SetEngineErrorText(text);
}

int32_t Engine::GetErrorText(char* destination, size_t size) {
    CopyEngineErrorText(destination, size);
    return kEngineOk;
}

void Engine::AddScene(Scene* scene) {
    if (scene != nullptr) {
        AppendScene(gEngineRecords.sceneListHead, scene);
    }
}

void Engine::RemoveScene(Scene* scene) {
    if (scene != nullptr) {
        UnlinkScene(gEngineRecords.sceneListHead, scene);
    }
}

void Engine::SetWindows(platform::Window* mainWindow, platform::Window* renderWindow, void* instance) {
    // Only the pointers are stored. HandleActivation later shows or minimises renderWindow, so it
    // must stay valid as long as activation changes can arrive.
    gEngineRecords.mainWindow = mainWindow;
    gEngineRecords.renderWindow = renderWindow;
    gEngineRecords.applicationInstance = instance;
}

int32_t Engine::EnableStageMipFlags(int32_t on) {
    gEngineRecords.stageMipFlags = on != 0 ? 1 : 0;
    // This is the new setting as 0 or 1, not the previous one.
    return gEngineRecords.stageMipFlags;
}

void Engine::SetMipLodBias(float bias) {
    gGfxDevice.SetMipLodBias(bias);
}

int32_t Engine::GetDesktopMode(int32_t* width, int32_t* height, int32_t* formatCode) const {
    return gGfxDevice.GetDesktopMode(width, height, formatCode);
}

void Engine::HandleActivation(int32_t deactivated) {
    int32_t& active = gEngineRecords.active;
    // Testing the stored state as well makes repeated notifications harmless: a second activation
    // in a row does nothing.
    if (deactivated == 0 && active == 0) {
        // Set before the window is shown, so a nested activation call during ShowWindow would find
        // nothing left to do.
        active = 1;
        // Without a selected adapter no mode is set, but the window is still restored.
        if (AdapterInfo* adapter = GetAdapter(selectedAdapter)) {
            const uint32_t flags =
                gGfxDevice.windowed != 0 ? GfxDevice::kDeviceWindowed : GfxDevice::kDeviceFullScreen;
            adapter->FindMode(gGfxDevice.screenWidth, gGfxDevice.screenHeight, gGfxDevice.screenFormatCode,
                              flags, 0);
        }
        platform::ShowWindow(gEngineRecords.renderWindow, platform::SW_RESTORE);
    } else if (deactivated == 1 && active != 0) {
        active = 0;
        if (gGfxDevice.windowed == 0) {
            platform::ShowWindow(gEngineRecords.renderWindow, platform::SW_MINIMIZE);
            gGfxDevice.ReleaseDevice();
        }
    }
}

void Engine::GetSystemInfo(SystemInfo& destination) const {
    if (gEngineRecords.systemInfo != nullptr) {
        destination = *gEngineRecords.systemInfo;
    }
}

EngineHandle::~EngineHandle() {
    // The result is dropped, as a destructor cannot report it. A handle already destroyed holds
    // null, so this does nothing.
    Destroy(*this);
}

int32_t EngineHandle::Create(EngineHandle& handle, int32_t word1, int32_t word2, int32_t word3,
                             uint32_t flags) {
    // The old engine has to go first: its Stop clears shared records that the new Start fills. If
    // that stop fails, the handle keeps the old engine instead of losing the only pointer to it.
    if (handle.engine != nullptr && Destroy(handle) != kEngineOk) {
        return kEngineError;
    }
    handle.engine = new (std::nothrow) Engine();
    if (handle.engine == nullptr) {
        return kEngineError;
    }
    // The engine is already stored in the handle, so whatever Start returns, Destroy can still
    // free it.
    return handle.engine->Start(word1, word2, word3, flags) == kEngineOk ? kEngineOk : kEngineError;
}

int32_t EngineHandle::Destroy(EngineHandle& handle) {
    if (handle.engine == nullptr) {
        return kEngineOk;
    }
    if (handle.engine->Stop() != kEngineOk) {
        return kEngineError;
    }
    delete handle.engine;
    // Makes a second Destroy, or the destructor after it, a harmless no-op.
    handle.engine = nullptr;
    return kEngineOk;
}

void Engine::AddProbeCandidate(Instance* instance) {
    std::vector<Instance*>& list = gEngineRecords.probeCandidates;
    // The linear search keeps each instance in the list once, so one call to RemoveProbeCandidate
    // is enough.
    if (instance != nullptr && std::find(list.begin(), list.end(), instance) == list.end()) {
        list.push_back(instance);
    }
}

void Engine::RemoveProbeCandidate(const Instance* instance) {
    std::vector<Instance*>& list = gEngineRecords.probeCandidates;
    // Compares addresses without reading the instance, so it can be called while that instance is
    // being destroyed. The remaining candidates keep their order, and an unlisted pointer erases
    // nothing.
    list.erase(std::remove(list.begin(), list.end(), instance), list.end());
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/check.h"
#include "engine/actor_manager.h"
#include "engine/adapter_list.h"
#include "engine/load_progress.h"
#include "engine/mas_archive.h"
#include "engine/perf_timer.h"
#include "engine/system_info.h"
#include "engine/transform_routines.h"

class ActorManager;
class Scene;
struct Instance;
struct Font;
struct MaterialLib;
struct Texture;

namespace platform {
struct Window;
}

// One folder searched for engine files. The path is stored upper-cased.
struct SearchPathEntry {
    static constexpr uint32_t kFlagTemporary = 0x4000; // added while a scene file is read
    static constexpr uint32_t kFlagRemove = 0x400;     // only between marking and the compaction after it
    static constexpr size_t kPathSize = 128;           // with the terminating NUL

    uint32_t flags = 0;
    char path[kPathSize] = {};
};

// The engine's search paths, most recently added first: searching code walks the entries from 0. Paths
// compare exactly after upper-casing. The operations fail silently, except that a path too long for an
// entry is refused with the engine's last-error text.
class SearchPathTable {
public:
    static constexpr int32_t kEntries = 32;
    // The longest path an entry holds.
    static constexpr size_t kMaxPathLength = SearchPathEntry::kPathSize - 1;

    // Count 0 and every entry empty.
    void Reset();
    // Adds a permanent entry (flags 0) or a temporary one (kFlagTemporary) at the front. An empty or null
    // path, a full table and a path already held (in whatever case, and whatever its flags) change nothing.
    void Add(const char* path);
    void AddTemporary(const char* path);
    // Removes the entry equal to the upper-cased path; an empty or absent path changes nothing.
    void Remove(const char* path);
    // Removes every temporary entry.
    void RemoveTemporary();
    // Keeps the unmarked entries in their order from entry 0, sets the count to their number and empties
    // the rest.
    void Compact();

    int32_t Count() const { return count_; }
    // Entry 0 to kEntries - 1; entries from the count on are empty.
    const SearchPathEntry& Entry(int32_t i) const {
        VARONDA_ASSERT(i >= 0 && i < kEntries, "search path entry out of range");
        return entries_[i];
    }

private:
    void Insert(const char* path, uint32_t flags);

    SearchPathEntry entries_[kEntries];
    int32_t count_ = 0;
};

// The engine-wide records: one of each exists from program start and outlives the engine object.
struct EngineRecords {
    SearchPathTable searchPaths;
    Scene* sceneListHead = nullptr; // also the current scene
    // Opaque handles of the platform's window layer, not owned.
    platform::Window* mainWindow = nullptr;
    platform::Window* renderWindow = nullptr; // the device's focus and presentation window
    void* applicationInstance = nullptr;
    int32_t textureReduction = 0; // MIP levels skipped when textures load
    int32_t textureCompression = 0;
    int32_t stageMipFlags = 0;
    uint32_t instanceLoadMask = 0;
    uint32_t visibilityMask = 0;
    int32_t videoTextures = 0;
    // 1 when movies play (the game); 0 in an engine started with Engine::kStartWithoutVideo (the
    // configuration tool), where the video-texture operations only keep their objects. 1 from program start.
    int32_t videoPlayback = 1;
    // Read by the bitmap loaders (Texture::LoadImage, Texture::LoadFile); 1 from program start and from
    // engine start on. While 0, pictures are not decoded (Engine::EnableBitmapLoading).
    int32_t imageLoading = 1;
    // Every engine and game caller reaches the routines through this pointer; the owner frees them.
    TransformRoutines* transformRoutines = nullptr;
    std::unique_ptr<TransformRoutines> transformRoutinesOwner;
    std::unique_ptr<SystemInfo> systemInfo;
    // Made by Engine::Start, freed by Engine::Stop; null when there is none.
    ActorManager* actorManager = nullptr;
    // Hits found by the last Instance::TestProbes (or probe search).
    int32_t probeHitCount = 0;
    // The instances Instance::TestProbesAgainstCandidates tests, not owned; an instance leaves the list when
    // it is destroyed.
    std::vector<Instance*> probeCandidates;
    // The open MAS archives, searched in the order they were opened; the list owns them.
    MasArchiveList masArchives;
    // Progress of the scene being loaded, for the loading screen.
    LoadProgress loadProgress;
    PerfTimer engineTimer;
    TimerTable timers;
    // 1 while the program has the foreground (Engine::HandleActivation).
    int32_t active = 1;
    // For the vertex-lighting code: a zero quadword and one of four 16-bit ones.
    uint64_t lightingConstants[2] = {};
};

extern EngineRecords gEngineRecords;

// The engine's top-level object: created and started by EngineHandle::Create, stopped and freed by
// EngineHandle::Destroy. Its own fields are the public adapter list; everything else it works on is in
// gEngineRecords. Runs on the caller's thread only.
class Engine : public AdapterList {
public:
    // Start flags.
    static constexpr uint32_t kStartNoDisplay = 0x2;
    static constexpr uint32_t kStartTwoScreens = 0x4;
    static constexpr uint32_t kStartThreeScreens = 0x8;
    // The configuration tool's engine plays no movies: video textures open nothing and never change, and
    // the video-texture switch stays off (EnableVideoTextures).
    static constexpr uint32_t kStartWithoutVideo = 0x10;

    // Clears the last-error text, puts the engine timer on the performance counter and sets the lighting
    // constants.
    Engine();

    // Resets the engine-wide records, starts the device and builds the adapter list (unless flag 2),
    // installs the transform routines, opens the timer table and identifies the processor (a quarter of a
    // second of busy waiting). The first two words are ignored; buildWord goes to AdapterList::Build.
    // Always 0; when the device could not start, the adapter list stays empty and the last-error text
    // says why.
    int32_t Start(int32_t word1, int32_t word2, int32_t buildWord, uint32_t flags);
    // Frees the adapters, the device's Direct3D object, the processor record and the transform routines
    // (both pointers are cleared). Always 0.
    int32_t Stop();

    // The code is ignored; a null text changes nothing.
    static void SetErrorText(int32_t code, const char* text);
    // Copies the last-error text into destination, cut to size - 1 characters. 0.
    static int32_t GetErrorText(char* destination, size_t size = 256);

    // Appends the scene at the end of the scene list; into an empty list it becomes the head (the current
    // scene).
    void AddScene(Scene* scene);
    // Unlinks the scene; when it was the head its successor becomes the head. A scene not in the list is
    // left alone.
    void RemoveScene(Scene* scene);
    Scene* GetCurrentScene() const { return gEngineRecords.sceneListHead; }

    // Scene fronts. LoadScene reads the SCN file into a new scene (found in the engine's one order), ORs
    // the settings bits into its settings word, prepares it, resolves and bounds its groups and appends it
    // to the scene list, reporting progress 0 -> 20 -> 100 to the progress callback: 0 with the scene in
    // out, or -1 with the last-error text, the scene freed and out null. DestroyScene releases the scene,
    // unlinks it and frees it: 0, or -1 with the scene kept alive when its release failed. RenderScenes
    // draws every scene of the list, head first; 0. A null progress callback switches the reports off.
    int32_t LoadScene(Scene** out, const char* fileName, uint32_t settings);
    // An empty scene to fill by hand: appended to the scene list (the first becomes current) and prepared
    // without a file. 0 with the scene in out; -1 with out null.
    int32_t CreateScene(Scene** out);
    int32_t DestroyScene(Scene* scene);
    int32_t RenderScenes();
    void SetProgressCallback(LoadProgressCallback callback, void* userValue) {
        gEngineRecords.loadProgress.SetCallback(callback, userValue);
    }

    void SetWindows(platform::Window* mainWindow, platform::Window* renderWindow, void* instance);

    void AddSearchPath(const char* path) { gEngineRecords.searchPaths.Add(path); }
    void AddTemporarySearchPath(const char* path) { gEngineRecords.searchPaths.AddTemporary(path); }
    void RemoveSearchPath(const char* path) { gEngineRecords.searchPaths.Remove(path); }
    void RemoveTemporarySearchPaths() { gEngineRecords.searchPaths.RemoveTemporary(); }
    void CompactSearchPaths() { gEngineRecords.searchPaths.Compact(); }

    void SetTextureReduction(int32_t levels) { gEngineRecords.textureReduction = levels; }
    void EnableTextureCompression(int32_t on) { gEngineRecords.textureCompression = on != 0 ? 1 : 0; }
    // The per-draw update of video material stages; on from the start, except in an engine started without
    // video, where it starts off and stays off whatever is asked.
    void EnableVideoTextures(int32_t on) {
        gEngineRecords.videoTextures = on != 0 && gEngineRecords.videoPlayback != 0 ? 1 : 0;
    }
    int32_t EnableStageMipFlags(int32_t on);
    // Bitmap loading, on from the start. While off a picture that an open MAS archive holds counts as loaded
    // without its entry being read: its texture is made at its size, blank (a loader that asks no size gets
    // the size from the picture's header); a picture only a loose file holds fails with -1. For measuring
    // the drawing of a scene without the time its pictures take to decode.
    void EnableBitmapLoading(int32_t on) { gEngineRecords.imageLoading = on != 0 ? 1 : 0; }
    void SetMipLodBias(float bias);

    // The instance-load mask (which SCN instances load) and the visibility mask (combined with every
    // instance's and view's masks): on nonzero ORs the bits in, zero clears them.
    void SetInstanceLoadMask(uint32_t bits, int32_t on) {
        uint32_t& mask = gEngineRecords.instanceLoadMask;
        mask = on != 0 ? (mask | bits) : (mask & ~bits);
    }
    void SetVisibilityMask(uint32_t bits, int32_t on) {
        uint32_t& mask = gEngineRecords.visibilityMask;
        mask = on != 0 ? (mask | bits) : (mask & ~bits);
    }

    // Texture fronts. LoadTexture makes a texture, stores it in out and loads the named image at its own
    // size with the format code and flags (Texture::LoadFile); when the load fails the texture is freed, -1
    // is returned and out must not be used. DestroyTexture releases and frees the texture; 0.
    int32_t LoadTexture(Texture** out, const char* name, uint32_t code, uint32_t flags);
    // Makes a texture, stores it in out and creates its surfaces (Texture::Create). 0; -1 when the creation
    // failed, with the texture still in out for the caller to free (DestroyTexture), or with out null when
    // none could be allocated.
    int32_t CreateTexture(Texture** out, int32_t width, int32_t height, uint32_t code, uint32_t flags);
    int32_t DestroyTexture(Texture* texture);

    // Material-library fronts. CreateMaterialLib makes an empty library and stores it in out (null and -1
    // when it cannot); DestroyMaterialLib releases the library's textures and frees its materials, power
    // tables and the record (a null library is ignored); 0.
    int32_t CreateMaterialLib(MaterialLib** out);
    int32_t DestroyMaterialLib(MaterialLib* library);

    // Font fronts over the device's font list. LoadFont upper-cases the name and cuts it at its last '.'
    // (a folder part stays, so a name with a folder never matches a registered font); a registered font of
    // that name is returned (flags ignored), else a new one is loaded (Font::Load) and appended: 0, or -1
    // with out untouched and the list unchanged. FreeFont unlinks, releases and deletes a registered font
    // (others are left alone). FindFont: the first font whose name equals name exactly, or null. The
    // others act on the named font and do nothing when none has that name; measuring is unscaled and
    // returns the width, 0 without a font.
    int32_t LoadFont(Font** out, const char* name, uint32_t flags);
    void FreeFont(Font* font);
    Font* FindFont(const char* name) const;
    void SetFontStyle(const char* name, uint32_t colour, uint32_t style1, uint32_t style2, uint32_t blendWord,
                      int32_t levelCode);
    void SetFontScale(const char* name, float xScale, float yScale);
    void DrawFontText(const char* name, const char* text, int32_t x, int32_t y, Texture* target);
    int32_t MeasureFontText(const char* name, const char* text, int32_t* width, int32_t* height);

    // MAS archive fronts over gEngineRecords.masArchives. OpenMasFile upper-cases the name and opens it as
    // given or under a search path: 0 with the archive appended to the list and stored in out; a null or
    // empty name gives 0 with no archive (out untouched); -2 "Error opening MAS file %s" when no file opens;
    // -1 "Incorrect MAS file version" for any magic but "DRAVMAS4.10" (older versions included); the other
    // failures of MasArchive::Open. Every failure stores null in out. OpenTemporaryMasFile also sets the
    // archive's flag 0x8. CloseMasFile closes and frees an archive of the list (others are left alone);
    // CloseTemporaryMasFiles every archive with flag 0x8. Both 0.
    static int32_t OpenMasFile(MasArchive** out, const char* name);
    static int32_t OpenTemporaryMasFile(MasArchive** out, const char* name);
    static int32_t CloseMasFile(MasArchive* archive);
    static int32_t CloseTemporaryMasFiles();
    // An empty archive record, not opened and in no list, for the caller to open (MasArchive::Open) and
    // free. 0.
    static int32_t CreateMasArchive(std::unique_ptr<MasArchive>& out);

    // A full-screen program losing (1) and regaining (0) the foreground. Losing it, while active: the
    // engine is inactive; full screen, the render window is minimised and the device released. Regaining
    // it, while inactive: the device is made again in the current mode (AdapterInfo::FindMode with the
    // screen's size and format, windowed or full screen as before) and the render window restored. Any
    // other call does nothing.
    void HandleActivation(int32_t deactivated);
    // Timer table fronts: public slots 0 to 2, internal slots -32 to -1; an invalid slot reads 0.0.
    void InitTimers() { gEngineRecords.timers.InitTimers(); }
    void StartTimer(int slot) { gEngineRecords.timers.StartTimer(slot); }
    double ReadTimerLap(int slot) { return gEngineRecords.timers.ReadTimerLap(slot); }
    double ReadTimerSinceStart(int slot) { return gEngineRecords.timers.ReadTimerSinceStart(slot); }

    // The desktop's display mode on the selected adapter; each out may be null. 0, or -1 "Could not get
    // current display mode".
    int32_t GetDesktopMode(int32_t* width, int32_t* height, int32_t* formatCode) const;

    // Copies the engine's processor record; before the start (no record) the destination is left alone.
    void GetSystemInfo(SystemInfo& destination) const;

    // Trigger fronts over the engine's actor manager; 0, or -1 with the last-error text set. Without a
    // manager every one fails with the text "Could not find resposne %s", placeholder unfilled. AddActor
    // and AddResponse register a name with its callback and user data (null callback: a key only).
    // AttachActor gives the instance the named actor and the HAT flag (0 ACTOR, 1 HATACTOR). BindResponse
    // gives the instance the binding of the named actor and response ("Could not find actor %s", "Could
    // not find resposne %s" when a name is not registered); a pair the instance already holds adds nothing.
    int32_t AddActor(const char* name, ActorCallback callback, uintptr_t userData);
    // The probe candidates (Instance::TestProbesAgainstCandidates), in the order added. Adding null or an
    // instance already listed changes nothing; removing one not listed neither.
    static void AddProbeCandidate(Instance* instance);
    static void RemoveProbeCandidate(const Instance* instance);
    static void ClearProbeCandidates() { gEngineRecords.probeCandidates.clear(); }
    int32_t AddResponse(const char* name, ActorCallback callback, uintptr_t userData);
    int32_t AttachActor(Instance* instance, const char* actorName, int32_t hatFlag);
    int32_t BindResponse(Instance* instance, const char* actorName, const char* responseName);
};

// Holds the one engine of the program (null when none).
struct EngineHandle {
    Engine* engine = nullptr;

    EngineHandle() = default;
    // Destroys an engine still held.
    ~EngineHandle();
    EngineHandle(const EngineHandle&) = delete;
    EngineHandle& operator=(const EngineHandle&) = delete;

    // Allocates the engine, stores it and starts it with the three words and the flags (the engine ignores
    // the first two; the third goes to the adapter-list build). An engine the handle still holds is
    // destroyed first. kEngineError when the allocation fails, else kEngineOk.
    static int32_t Create(EngineHandle& handle, int32_t word1, int32_t word2, int32_t word3, uint32_t flags);
    // Stops and frees the engine; kEngineError when the stop fails (the engine is then kept). An empty
    // handle gives kEngineOk.
    static int32_t Destroy(EngineHandle& handle);
};

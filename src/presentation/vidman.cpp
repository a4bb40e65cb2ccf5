#include "presentation/vidman.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "engine/adapter_list.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "game/setup.h"
#include "platform/files.h"
#include "platform/gfx/gfx_device.h"
#include "platform/process.h"
#include "platform/window/window.h"
#include "vehicle/dynman.h"

VidMan gVidMan;
VidManLinks VidMan::links;

namespace {

// The instance-load mask bits that "Track Detail" switches: the five lowest.
constexpr uint32_t kDetailBits = 0x1F;

uint32_t DetailBitsOf(int32_t trackDetail) {
    switch (trackDetail) {
    case 1:
        return 0x4 | 0x8;
    case 2:
        return 0x2 | 0x4 | 0x8;
    case 3:
        return 0x1 | 0x2 | 0x4 | 0x8;
    default:
        return 0x10;
    }
}

// Chunk flags the graphics options clear on the whole scene: "Dynamic Lighting" 0 both lighting flags, 1
// the second; the shadow flag with "Shadows" 0, and with low "Track Detail".
constexpr uint32_t kLightingChunkFlags = 0x800 | 0x1000;
constexpr uint32_t kMovingLightChunkFlag = 0x1000;
constexpr uint32_t kShadowChunkFlag = 0x100;

// The scenery bits of the engine's visibility mask that the session type shows.
constexpr uint32_t kSessionBits = 0x40 | 0x80 | 0x100;

uint32_t SessionBitsOf(int sessionType) {
    if (sessionType >= kSessionTestDay && sessionType <= kSessionPractice4) {
        return 0x80 | 0x100;
    }
    if (sessionType == kSessionQualify) {
        return 0x40 | 0x100;
    }
    if (sessionType == kSessionWarmup || sessionType == kSessionRace) {
        return 0x40 | 0x80;
    }
    return 0;
}

// Device flags of the full-screen multisampling levels the configuration names; other levels add nothing.
uint32_t MultisampleFlagsOf(int level) {
    switch (level) {
    case 2:
        return GfxDevice::kDeviceMultisample2;
    case 3:
        return GfxDevice::kDeviceMultisample3;
    case 4:
        return GfxDevice::kDeviceMultisample4;
    case 6:
        return GfxDevice::kDeviceMultisample6;
    case 16:
        return GfxDevice::kDeviceMultisample16;
    default:
        return 0;
    }
}

void TraceEngineError(const char* format, const char* name) {
    char text[256];
    Engine::GetErrorText(text, sizeof(text));
    if (name != nullptr) {
        TRACE(1, format, name, text);
    } else {
        TRACE(1, format, text);
    }
}

// A word of a command line as the platform splits it: quoted when it holds a blank or a quote (a quote
// inside kept with a backslash).
std::string CommandWord(const std::string& word) {
    if (word.find_first_of(" \t\"") == std::string::npos && !word.empty()) {
        return word;
    }
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::string VidMan::FindConfigTool(const std::string& game) {
    const size_t slash = game.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    const std::string folder = game.substr(0, slash);
    const std::string tool = VidMan::kConfigTool;
    for (const std::string& candidate : {folder + "/" + tool, folder + "/../" + tool + "/" + tool}) {
        if (platform::FileExists(candidate.c_str())) {
            return candidate;
        }
    }
    return {};
}

namespace {

// Stops the program with a message on the standard error and in the trace log.
void Report(const std::string& text) {
    std::fprintf(stderr, "varonda: %s\n", text.c_str());
    TRACE(1, "%s", text.c_str());
}

// The game cannot start and nothing takes over from it (a started configuration tool would): a refusal,
// which ends the program failing.
void RefuseStart(const std::string& text) {
    gSession.Refuse("%s", text.c_str());
}

} // namespace

int VidMan::Enter() {
    TRACE(2, "Entered VidMan::Enter()");
    UseCounter(counter_);
    if (EngineHandle::Create(engine, 0, 0, 0, 0) != kEngineOk) {
        Report("the 3D engine could not be started");
        return 1;
    }

    // The configuration tool records the identity of the adapter it chose; any other adapter (none
    // recorded, the index gone, another card or driver) goes back to the tool.
    const std::string found = AdapterIdentity(gConfig.VideoDriver());
    if (found != gConfig.VideoGuid()) {
        // Nobody plays a dedicated host, nor a game whose car the computer drives ("noPlayer"), and either
        // may run on a server without a display, where the tool could never be shown: they take the adapter
        // they find rather than end at once.
        if (gSession.netMode != kNetDedicated && gPlayerFile.noLocalDriver == 0) {
            HandOverToConfigTool(found, platform::ModuleFileName());
            return 1;
        }
        TRACE(1,
              "Without a player the game uses the adapter it found (\"%s\"); the configuration names \"%s\"",
              found.c_str(), gConfig.VideoGuid());
    }

    SelectDevice(gConfig.VideoDriver());
    int mode = gConfig.VideoMode();
    if (mode < 0 || mode >= GetModeCount()) {
        // A mode index outside the adapter's list (an edited file, a mode the driver no longer offers):
        // the first mode, which the saved configuration then names.
        TRACE(1, "VIDEOMODE %d is not a mode of the adapter; mode 0 is used", mode);
        mode = 0;
        gConfig.SetVideoMode(0);
    }
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    int format = kDefaultFormat;
    int refresh = 0;
    GetModeInfo(mode, &width, &height, &format, &refresh);
    int32_t desktopFormat = 0;
    if (gConfig.Windowed() && gGfxDevice.GetDesktopMode(nullptr, nullptr, &desktopFormat) == 0 &&
        desktopFormat != format) {
        // A window cannot take a format other than the desktop's: full screen, saved with the configuration.
        gConfig.SetWindowed(false);
    }
    windowed = gConfig.Windowed() ? 1 : 0;

    // Windows for a device are made with the device's window attributes.
    platform::SetNativeWindowFlags(platform::gfx::PrepareDeviceWindow());
    const int windowsResult = gOSMan.CreateWindows(width, height, windowed != 0);
    platform::SetNativeWindowFlags(0);
    if (windowsResult != 0) {
        Report("the game's window could not be made");
        return 1;
    }
    engine.engine->SetWindows(gOSMan.frameWindow, gOSMan.frameWindow, gAppInstance);
    gGfxDevice.SetVertexBufferStrategy(gConfig.VbStrategy());
    SelectMode(width, height, format, refresh);
    if (CreateDevice(modeIndex) != 0) {
        char text[256];
        Engine::GetErrorText(text, sizeof(text));
        Report(std::string("the graphics device could not be opened in the configured mode (") + text +
               "); run the configuration tool " + kConfigTool + " to choose another");
        return 1;
    }

    BeginFrame();
    if (Texture* screen = gGfxDevice.backBufferTexture) {
        screen->FillRectRelative(FillRectF{0.0f, 0.0f, 1.0f, 1.0f, 0});
        PresentFrame(0);
        screen->FillRectRelative(FillRectF{0.0f, 0.0f, 1.0f, 1.0f, 0});
    }
    EndFrame();
    if (links.deviceCreated != nullptr) {
        links.deviceCreated();
    }
    return 0;
}

std::string VidMan::AdapterIdentity(const Engine* e, int index) {
    const AdapterInfo* info = e != nullptr ? e->GetAdapter(index) : nullptr;
    const DeviceAdapter* device = info != nullptr ? gGfxDevice.GetAdapter(info->adapterIndex) : nullptr;
    if (device == nullptr) {
        return kNoDevice;
    }
    char text[40];
    FormatGuid(device->guid, text, sizeof(text));
    return text;
}

bool VidMan::HandOverToConfigTool(const std::string& found, const std::string& game) {
    // The tool reads and rewrites the configuration; whether this write worked is the tool's to find out.
    // A damaged file is left as it is, for the tool to read as it stands.
    if (gConfig.Damage().empty()) {
        gConfig.Write(nullptr);
    }
    const std::string tool = FindConfigTool(game);
    const std::string what = std::string("the configured video adapter (\"") + gConfig.VideoGuid() +
                             "\") is missing or changed: found \"" + found + "\"";
    if (tool.empty()) {
        RefuseStart(what + "; the configuration tool " + kConfigTool +
                    " is not beside the game, so the game ends. Choose the adapter with " + kConfigTool +
                    ", or set VIDEOGUID=" + found + " in " + FileSystemPath(gConfig.IniPath()));
        return false;
    }
    // The tool's name, two blanks, the game's own path: the tool starts the game again when it is done.
    const std::string command = CommandWord(tool) + "  " + CommandWord(game);
    std::string error;
    if (!platform::StartDetachedProcess(command.c_str(), &error)) {
        RefuseStart(what + "; the configuration tool could not be started: " + error);
        return false;
    }
    Report(what + "; the configuration tool " + tool + " was started");
    return true;
}

int VidMan::Setup() {
    TRACE(2, "Entered VidMan::Setup()");
    return 0;
}

int VidMan::GetAdapterCount() const {
    return engine.engine != nullptr ? engine.engine->GetCount() : 0;
}

void VidMan::SelectDevice(int index) {
    if (engine.engine != nullptr && index >= 0 && index < engine.engine->GetCount()) {
        adapterIndex = index;
        adapter = engine.engine->GetAdapter(index);
    }
}

int VidMan::GetModeCount() const {
    if (adapter == nullptr) {
        return 1;
    }
    int count = 0;
    for (const DisplayMode* mode = adapter->modes; mode != nullptr; mode = mode->next) {
        ++count;
    }
    return count;
}

void VidMan::GetModeInfo(int mode, int* width, int* height, int* format, int* refresh) const {
    const DisplayMode* m = adapter != nullptr ? adapter->GetMode(mode) : nullptr;
    if (m == nullptr) {
        return;
    }
    if (width != nullptr) {
        *width = m->width;
    }
    if (height != nullptr) {
        *height = m->height;
    }
    if (format != nullptr) {
        *format = m->format;
    }
    if (refresh != nullptr) {
        *refresh = m->refresh;
    }
}

int VidMan::GetModeDepth(int mode) const {
    const DisplayMode* m = adapter != nullptr ? adapter->GetMode(mode) : nullptr;
    return m != nullptr ? m->bits : 16;
}

int VidMan::GetCurrentModeDepth() const {
    return GetModeDepth(gConfig.VideoMode());
}

int VidMan::FindModeIndex(int width, int height, int format, int refresh) {
    if (adapter == nullptr) {
        return -1;
    }
    const int count = GetAdapterCount();
    const int start = adapterIndex;
    for (int turn = 0; turn < count; ++turn) {
        // The selected adapter first, then 1, 2, ..., where the start's own turn goes to adapter 0.
        const int index = turn == 0 ? start : (turn == start ? 0 : turn);
        SelectDevice(index);
        int position = 0;
        for (const DisplayMode* mode = adapter->modes; mode != nullptr; mode = mode->next, ++position) {
            if (mode->width == width && mode->height == height && mode->format == format &&
                mode->refresh == refresh) {
                return position;
            }
        }
    }
    return -1;
}

int VidMan::SelectMode(int width, int height, int format, int refresh) {
    const int index = FindModeIndex(width, height, format, refresh);
    if (index < 0) {
        return 1;
    }
    displayWidth = width;
    displayHeight = height;
    gHWInput.screenWidth = width;
    gHWInput.screenHeight = height;
    displayFormat = format;
    displayRefresh = refresh;
    modeIndex = index;
    return 0;
}

int VidMan::CreateDevice(int index) {
    if (adapter == nullptr) {
        return 1;
    }
    uint32_t flags = gConfig.Windowed() ? GfxDevice::kDeviceWindowed : GfxDevice::kDeviceFullScreen;
    flags |= MultisampleFlagsOf(gConfig.Fsaa());
    if (gConfig.VSync()) {
        flags |= GfxDevice::kDeviceVSync;
    }
    windowed = gConfig.Windowed() ? 1 : 0;
    modeIndex = index;
    // A device that cannot be opened is the end of the game, not a game without pictures.
    if (engine.engine->SelectMode(adapterIndex, displayWidth, displayHeight, displayFormat, flags,
                                  displayRefresh) != kEngineOk ||
        !HasDevice()) {
        TraceEngineError("DRAV error : %s", nullptr);
        return 1;
    }
    return 0;
}

bool VidMan::HasDevice() const {
    return engine.engine != nullptr && gGfxDevice.device != nullptr;
}

bool VidMan::CurrentSceneFolder(char* folder, int size) {
    const SceneEntry* entry = gSceneList.GetCurrent();
    if (entry == nullptr) {
        return false;
    }
    const char* slash = std::strrchr(entry->path, '\\');
    if (slash == nullptr) {
        return false;
    }
    const size_t length = static_cast<size_t>(slash - entry->path);
    if (length == 0 || length >= static_cast<size_t>(size)) {
        return false;
    }
    std::memcpy(folder, entry->path, length);
    folder[length] = '\0';
    return true;
}

namespace {

void LoadProgressReport(int32_t startFlag, float percent) {
    VidMan::ShowLoadingScreen(startFlag != 0 ? 1 : 0, percent);
}

} // namespace

int32_t VidMan::ShowLoadingScreen(uint8_t first, float progress) {
    return gVidMan.loading.Step(first, progress);
}

void VidMan::ShowCarsLoaded(float share) {
    const auto steps = static_cast<float>(LoadingScreen::StepCount(gDynMan.vehicleCount));
    ShowLoadingScreen(0, LoadingScreen::kSceneDone + share * (steps - LoadingScreen::kSceneDone));
}

int VidMan::Init() {
    TRACE(2, "Entered VidMan::Init()");
    firstFrameDone = 0;
    Engine* e = engine.engine;
    if (e == nullptr) {
        return 1;
    }
    e->SetTextureReduction(3 - gPlayerFile.textureDetail.value);
    e->EnableStageMipFlags(gPlayerFile.mipMapping.value);
    e->EnableTextureCompression(gPlayerFile.compressedTextures.value);
    e->EnableVideoTextures(gPlayerFile.playMovies.value);
    gEngineRecords.instanceLoadMask =
        (gEngineRecords.instanceLoadMask & ~kDetailBits) | DetailBitsOf(gPlayerFile.trackDetail.value);

    gSceneList.SelectByName(gPlayerFile.sceneDescription.value.Text());
    char folder[SceneEntry::kPathSize];
    if (CurrentSceneFolder(folder, sizeof(folder))) {
        e->AddSearchPath(folder);
    }
    std::string vehicles = std::string(gConfig.SeasonDataFolder()) + gConfig.VehiclesFolder();
    if (!vehicles.empty() && vehicles.back() == '\\') {
        vehicles.pop_back();
    }
    e->AddSearchPath(vehicles.c_str());

    // A profile that names no scene takes the catalogue's current one.
    const char* sceneFile = gPlayerFile.sceneFile.value.Text();
    if (sceneFile[0] == '\0') {
        sceneFile = gSceneList.CurrentSceneFile();
    }
    e->SetProgressCallback(&LoadProgressReport, nullptr);
    // Without a device the scene is read and its surfaces built, but it gets no device resources; headless,
    // nothing is drawn, so it gets none either.
    const uint32_t settings = HasDevice() && !gSession.headless ? 0 : Scene::kSettingNoDevice;
    const int32_t loaded = e->LoadScene(&scene, sceneFile, settings);
    e->SetProgressCallback(nullptr, nullptr);
    if (loaded != kEngineOk) {
        scene = nullptr;
        loading.Free();
        TraceEngineError("DRAV error loading scene file %s: %s", sceneFile);
        return 1;
    }
    // A scene file that opens but holds no line the reader takes (garbage, or emptied) loads as an empty
    // world: the track's later checks would each blame their own file for what is missing from this one.
    if (scene->GetInstanceCount() == 0) {
        gSession.Refuse("The track %s cannot be used: its scene file %s holds nothing readable (no instance)",
                        gSceneList.CurrentName(), sceneFile);
    }
    if (links.findPitBoxes != nullptr) {
        links.findPitBoxes(scene);
    }
    ShowLoadingScreen(0, LoadingScreen::kSceneDone);
    scene->SetRenderMode(2);
    // The cameras switch the track's views on and off; until they do, the track's first view shows it.
    if (View* view = scene->GetFirstView()) {
        view->SetActive(1);
    }
    return 0;
}

int VidMan::Restart() {
    TRACE(2, "Entered VidMan::Restart()");
    gSession.SetPaused(false);
    gEngineRecords.visibilityMask =
        (gEngineRecords.visibilityMask & ~kSessionBits) | SessionBitsOf(gSession.sessionType);
    // A race restarted from the in-race menu waits, paused, until the player leaves the menu.
    if (gSession.sessionType == kSessionRace && !gReplayStatus.IsPlayingBack() && !HWInput::IsLocalLaunch() &&
        !gSession.IsMultiplayer() && gSession.overlayShown) {
        gSession.SetPaused(true);
    }
    SetClock(0.0f);
    gClock.runTime = 0.0;
    gClock.frameCount = 0;
    frameRate.SetMode(frameRate.mode);
    SetTimeScale(0);
    return 0;
}

void VidMan::ApplyFirstFrameOptions() {
    if (scene == nullptr) {
        return;
    }
    const int lighting = gPlayerFile.dynamicLighting.value;
    if (lighting == 0) {
        scene->SetAllChunkFlags(0, kLightingChunkFlags);
    } else if (lighting == 1) {
        scene->SetAllChunkFlags(0, kMovingLightChunkFlag);
    }
    const int shadows = gPlayerFile.shadows.value;
    const int detail = gPlayerFile.trackDetail.value;
    if (shadows == 0 || (shadows >= 1 && shadows <= 3 && (detail == 0 || detail == 1))) {
        scene->SetAllChunkFlags(0, kShadowChunkFlag);
    }
    for (VehicleSlot& slot : gDynMan.slots) {
        Instance* car = slot.vehicle.geometry.body.instance;
        if (!slot.IsOccupied() || car == nullptr) {
            continue;
        }
        const bool off = shadows <= 1 || (shadows == 2 && slot.vehicle.control != kControlLocal);
        if (off && shadows <= 3) {
            car->SetShadowActive(0, 1, 0);
        }
    }
}

int VidMan::Post() {
    TRACE(2, "Entered VidMan::Post()");
    frameRate.Free();
    loading.Free();
    Engine* e = engine.engine;
    if (e == nullptr) {
        return 0;
    }
    if (scene != nullptr) {
        if (e->DestroyScene(scene) != kEngineOk) {
            TraceEngineError("DRAV error : %s", nullptr);
        }
        scene = nullptr;
    }
    e->SetTextureReduction(0);
    char folder[SceneEntry::kPathSize];
    if (CurrentSceneFolder(folder, sizeof(folder))) {
        e->RemoveSearchPath(folder);
    }
    return 0;
}

int VidMan::Exit() {
    TRACE(2, "Entered VidMan::Exit()");
    if (links.deviceClosing != nullptr && HasDevice()) {
        links.deviceClosing();
    }
    frameRate.Free();
    loading.Free();
    if (engine.engine != nullptr) {
        engine.engine->CloseDevice();
    }
    inScene = 0;
    // A start that failed before the windows were made has none to destroy.
    if (gOSMan.renderWindow != nullptr || gOSMan.frameWindow != nullptr) {
        gOSMan.PumpMessages();
        gOSMan.DestroyWindows();
        gOSMan.PumpMessages();
    }
    EngineHandle::Destroy(engine);
    adapter = nullptr;
    return 0;
}

void VidMan::BeginFrame() {
    if (HasDevice() && inScene == 0) {
        inScene = 1;
        gGfxDevice.BeginScene();
    }
}

void VidMan::EndFrame() {
    if (HasDevice() && inScene != 0) {
        inScene = 0;
        gGfxDevice.EndScene();
    }
}

void VidMan::PresentFrame(uint8_t) {
    if (HasDevice() && engine.engine->Present(0) == kEngineNotFound) {
        deviceLost = 1;
    }
}

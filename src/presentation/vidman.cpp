#include "presentation/vidman.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/trace_log.h"
#include "engine/adapter_list.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/osman.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "platform/clock.h"
#include "platform/gfx/gfx_device.h"
#include "platform/window/window.h"

VidMan gVidMan;
VidManLinks gVidManLinks;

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

// The first mode of the adapter with that size and format code; null when it has none.
const DisplayMode* FindListedMode(const AdapterInfo* adapter, int width, int height, int format) {
    for (const DisplayMode* mode = adapter->modes; mode != nullptr; mode = mode->next) {
        if (mode->width == width && mode->height == height && mode->format == format) {
            return mode;
        }
    }
    return nullptr;
}

} // namespace

int VidMan::Enter() {
    TRACE(2, "Entered VidMan::Enter()");
    lastCounter_ = platform::PerformanceCounter();
    if (EngineHandle::Create(engine, 0, 0, 0, 0) != kEngineOk) {
        return 1;
    }

    // The configuration tool records the identity of the adapter it chose. Until that tool exists a
    // configuration whose identity does not match the adapter (the demo's leaves it empty) gets a mode
    // chosen here, without touching the configuration.
    windowed = gConfig.Windowed() ? 1 : 0;
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    int format = kDefaultFormat;
    int refresh = 0;
    char identity[40] = "No Device";
    const AdapterInfo* configured = engine.engine->GetAdapter(gConfig.VideoDriver());
    if (configured != nullptr) {
        if (const DeviceAdapter* device = gGfxDevice.GetAdapter(configured->adapterIndex)) {
            FormatGuid(device->guid, identity, sizeof(identity));
        }
    }
    bool haveMode = false;
    if (configured != nullptr && std::strcmp(identity, gConfig.VideoGuid()) == 0) {
        SelectDevice(gConfig.VideoDriver());
        if (const DisplayMode* mode = adapter != nullptr ? adapter->GetMode(gConfig.VideoMode()) : nullptr) {
            width = mode->width;
            height = mode->height;
            format = mode->format;
            refresh = mode->refresh;
            haveMode = true;
        }
        int32_t desktopFormat = 0;
        if (haveMode && windowed != 0 && gGfxDevice.GetDesktopMode(nullptr, nullptr, &desktopFormat) == 0 &&
            desktopFormat != format) {
            // A window cannot take a format other than the desktop's.
            gConfig.SetWindowed(false);
            windowed = 0;
        }
    } else if (engine.engine->GetCount() > 0) {
        TRACE(1, "Video adapter %s is not the configured one; choosing a display mode", identity);
        SelectDevice(std::min(std::max(gConfig.VideoDriver(), 0), engine.engine->GetCount() - 1));
        haveMode = ChooseDefaultMode(&width, &height, &format, &refresh);
    } else {
        TRACE(1, "No display adapter: the game runs without drawing");
    }

    // Windows for a device must be made with the device's window attributes.
    if (haveMode) {
        platform::SetNativeWindowFlags(platform::gfx::PrepareDeviceWindow());
    }
    const int windowsResult = gOSMan.CreateWindows(width, height, windowed != 0);
    platform::SetNativeWindowFlags(0);
    if (windowsResult != 0) {
        return 1;
    }
    displayWidth = width;
    displayHeight = height;
    gHWInput.screenWidth = width;
    gHWInput.screenHeight = height;
    if (!haveMode) {
        return 0;
    }

    engine.engine->SetWindows(gOSMan.frameWindow, gOSMan.frameWindow, gAppInstance);
    gGfxDevice.SetVertexBufferStrategy(gConfig.VbStrategy());
    SelectMode(width, height, format, refresh);
    if (CreateDevice(modeIndex) != 0) {
        return 1;
    }

    if (HasDevice()) {
        BeginFrame();
        if (Texture* screen = gGfxDevice.backBufferTexture) {
            screen->FillRectRelative(FillRectF{0.0f, 0.0f, 1.0f, 1.0f, 0});
            PresentFrame(0);
            screen->FillRectRelative(FillRectF{0.0f, 0.0f, 1.0f, 1.0f, 0});
        }
        EndFrame();
        if (gVidManLinks.deviceCreated != nullptr) {
            gVidManLinks.deviceCreated();
        }
    }
    return 0;
}

bool VidMan::ChooseDefaultMode(int* width, int* height, int* format, int* refresh) const {
    if (adapter == nullptr || adapter->modes == nullptr) {
        return false;
    }
    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
    int32_t desktopFormat = 0;
    const bool desktop = gGfxDevice.GetDesktopMode(&desktopWidth, &desktopHeight, &desktopFormat) == 0;
    // A window takes the desktop's format; the default size when the adapter offers it, else the desktop's.
    // Full screen takes the desktop's mode.
    const DisplayMode* chosen = nullptr;
    if (desktop) {
        const DisplayMode* defaultSize =
            FindListedMode(adapter, kDefaultWidth, kDefaultHeight, desktopFormat);
        const DisplayMode* desktopSize = FindListedMode(adapter, desktopWidth, desktopHeight, desktopFormat);
        chosen = windowed != 0 ? (defaultSize != nullptr ? defaultSize : desktopSize)
                               : (desktopSize != nullptr ? desktopSize : defaultSize);
        for (const DisplayMode* mode = adapter->modes; chosen == nullptr && mode != nullptr;
             mode = mode->next) {
            if (mode->format == desktopFormat) {
                chosen = mode;
            }
        }
    }
    if (chosen == nullptr) {
        chosen = adapter->modes;
    }
    *width = chosen->width;
    *height = chosen->height;
    *format = chosen->format;
    *refresh = chosen->refresh;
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
    if (engine.engine->SelectMode(adapterIndex, displayWidth, displayHeight, displayFormat, flags,
                                  displayRefresh) != kEngineOk) {
        TraceEngineError("DRAV error : %s", nullptr);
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
    // Without a device the scene is read and its surfaces built, but it gets no device resources.
    const uint32_t settings = HasDevice() ? 0 : Scene::kSettingNoDevice;
    if (e->LoadScene(&scene, sceneFile, settings) != kEngineOk) {
        scene = nullptr;
        TraceEngineError("DRAV error loading scene file %s: %s", sceneFile);
        return 1;
    }
    scene->SetRenderMode(2);
    // The cameras switch the track's views on and off; until they do, the track's first view shows it.
    if (View* view = scene->GetFirstView()) {
        view->SetActive(1);
    }
    return 0;
}

int VidMan::Restart() {
    TRACE(2, "Entered VidMan::Restart()");
    gEngineRecords.visibilityMask =
        (gEngineRecords.visibilityMask & ~kSessionBits) | SessionBitsOf(gSession.sessionType);
    gClock.sessionTime = 0.0;
    gClock.frameTime = 0.0;
    gClock.scaledFrameTime = 0.0;
    gClock.timeScale = kTimeScales[0];
    gClock.frameCount = 0;
    lastCounter_ = platform::PerformanceCounter();
    return 0;
}

int VidMan::Post() {
    TRACE(2, "Entered VidMan::Post()");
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
    if (engine.engine != nullptr) {
        if (HasDevice() && gVidManLinks.deviceClosing != nullptr) {
            gVidManLinks.deviceClosing();
        }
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

void VidMan::Frame() {
    if (!gSession.overlayShown) {
        PresentFrame(0);
    }
    ++gClock.frameCount;
    UpdateClock();
    deviceLost = 0;
}

void VidMan::UpdateClock() {
    const uint64_t now = platform::PerformanceCounter();
    const uint64_t frequency = platform::PerformanceFrequency();
    double seconds = 0.0;
    if (lastCounter_ != 0 && frequency != 0 && now >= lastCounter_) {
        seconds = static_cast<double>(now - lastCounter_) / static_cast<double>(frequency);
    }
    lastCounter_ = now;
    AdvanceClock(seconds);
}

void VidMan::AdvanceClock(double seconds) {
    gClock.frameTime = seconds;
    gClock.runTime += seconds;
    gClock.scaledFrameTime =
        gSession.IsPaused() ? 0.0 : std::min(seconds * gClock.timeScale, kMaxSessionStep);
    gClock.sessionTime += gClock.scaledFrameTime;
}

void VidMan::SetTimeScale(int index) {
    if (index >= 0 && index < kTimeScaleCount) {
        gClock.timeScale = kTimeScales[index];
    }
}

/*
 * Moves, scrolls, fades and tints the sky box and cloud layers of a scene, and chooses the cloud
 * pictures. Load finds the instances and their rest positions; after that Update gathers each
 * frame's inputs into a SkyFrame and Apply acts on them. Vertex colours are shared between two
 * writers: the cloud fades change only the alpha byte, SetBrightness only the red, green and blue.
 * Picture names are either picked from the cloud archive or taken from a sky message, which may
 * have to wait in pendingSession until its session runs.
 */
#include "track/sky.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "core/config.h"
#include "engine/draw_utils.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/mas_archive.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "track/weather.h"

namespace {

constexpr const char* kSkyBoxName = "SKYBOXI";
constexpr const char* kCloudsName = "CLOUDS";
constexpr const char* kFairName = "CLOUDSNY";
constexpr const char* kRainName = "CLOUDRNY";
constexpr const char* kFairPicturePrefix = "CLOUDS";
constexpr const char* kRainPicturePrefix = "CLOUDR";
constexpr const char* kFairMaterialPrefix = "WCCLOUDS";
constexpr const char* kRainMaterialPrefix = "WCCLOUDR";
constexpr const char* kCloudArchive = "COMMON\\LOGOMAP.MAS";
constexpr int kNoCar = 255;
// The cloud pictures go on the first texture stage of their materials.
constexpr uint32_t kCloudStage = 1;

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The position saved here is the rest position. Apply adds the eye's offset to it each time
// instead of to the current position, so the offsets never add up from frame to frame.
void Remember(Sky::Object& object, Instance* instance) {
    object.instance = instance;
    if (instance != nullptr) {
        instance->GetPosition(&object.position[0], &object.position[1], &object.position[2]);
    }
}

void AddToLayer(Sky::Layer& layer, Instance* instance) {
    if (instance == nullptr || layer.count >= Sky::kMaxLayerInstances) {
        return;
    }
    // The named object is a top-level instance too: it is listed once, so it scrolls and fades once.
    for (int32_t i = 0; i < layer.count; ++i) {
        if (layer.instances[static_cast<size_t>(i)] == instance) {
            return;
        }
    }
    layer.instances[static_cast<size_t>(layer.count++)] = instance;
}

void CopyName(char (&to)[kCloudNameSize], const char* from) {
    const size_t length = strnlen(from, kCloudNameSize - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

// Every vertex of the instance's first mesh: its colour word through the function, then the colours go to
// the device.
template <typename Recolour> void RecolourFirstMesh(Instance* instance, Recolour recolour) {
    MeshSurface* surface = instance != nullptr ? instance->GetSurface(0) : nullptr;
    if (surface == nullptr) {
        return;
    }
    const int32_t count = surface->GetVertexCount();
    for (int32_t i = 0; i < count; ++i) {
        MeshVertex* vertex = surface->GetVertex(i);
        vertex->color = recolour(*vertex);
    }
    RelightSurface(*surface);
}

// Alpha is shifted in without a mask, so it must lie in 0..255; the fades pass 0..254.
uint32_t WithAlpha(uint32_t colour, int alpha) {
    return (colour & 0x00FFFFFFu) | static_cast<uint32_t>(alpha) << 24;
}

void Show(Instance* instance, bool shown) {
    instance->SetEnabled(shown ? 1 : 0, shown ? 1 : 0, 0, 0);
}

} // namespace

// Unlike Load, this also forgets the picture names and any waiting session.
void Sky::Clear() {
    skyBox = Object();
    clouds = Object();
    fairClouds = Object();
    rainClouds = Object();
    lastGrey = -1;
    pendingSession = -1;
    fair = Layer();
    rain = Layer();
    fairName[0] = '\0';
    rainName[0] = '\0';
    // The extent starts inside out, so the test extentMax > extentMin in Apply fails until Load
    // has measured a real one.
    extentMin = 3.4028235e38f;
    extentMax = -3.4028235e38f;
    lastCloudCover = -1.0f;
    scene_ = nullptr;
}

// Picture names and pendingSession survive a load. The last cover and grey are reset because the
// new scene's meshes have not had them yet: without that, an unchanged value would be skipped and
// the new clouds left as they were loaded.
void Sky::Load(Scene* scene) {
    scene_ = scene;
    skyBox = Object();
    clouds = Object();
    fairClouds = Object();
    rainClouds = Object();
    fair = Layer();
    rain = Layer();
    extentMin = 3.4028235e38f;
    extentMax = -3.4028235e38f;
    lastCloudCover = -1.0f;
    lastGrey = -1;
    if (scene == nullptr) {
        return;
    }
    // The sky box has to be found first, since the lookup of the cloud layers below starts from
    // it.
    Remember(skyBox, scene->FindInstance(kSkyBoxName, nullptr));
    // The cloud layers are looked for under the sky box first, then anywhere in the scene.
    const auto find = [scene, this](const char* name) {
        Instance* found = skyBox.instance != nullptr ? scene->FindInstance(name, skyBox.instance) : nullptr;
        return found != nullptr ? found : scene->FindInstance(name, nullptr);
    };
    Remember(clouds, find(kCloudsName));
    Remember(fairClouds, find(kFairName));
    Remember(rainClouds, find(kRainName));

    // The named objects go in ahead of the scan, so they hold a place even when the scene has more
    // matching instances than a layer can list.
    AddToLayer(fair, fairClouds.instance);
    AddToLayer(rain, rainClouds.instance);
    const int32_t count = scene->GetInstanceCount();
    for (int32_t n = 0; n < count; ++n) {
        Instance* instance = scene->GetInstance(n);
        if (instance == nullptr) {
            continue;
        }
        // Only the start of the name has to match, so an instance called CLOUDSNY2 joins the fair
        // layer as well.
        if (StartsWith(instance->name, kFairName)) {
            AddToLayer(fair, instance);
        } else if (StartsWith(instance->name, kRainName)) {
            AddToLayer(rain, instance);
        }
    }

    MaterialLib* library = scene->GetMaterialLib();
    fair.material = library->FindMaterial(kFairName);
    rain.material = library->FindMaterial(kRainName);
    const float scroll = gPlayerFile.cloudScroll.value;
    // Each layer and axis gets its own random draw, so the two layers drift apart. A scroll
    // setting of 0 makes all four speeds 0, and Apply then skips the scrolling.
    fair.scrollU = (gEffectsRandom.Uniform() * 0.5f + 0.5f) * scroll;
    fair.scrollV = (gEffectsRandom.Uniform() * 0.5f + 0.5f) * scroll;
    rain.scrollU = (gEffectsRandom.Uniform() * 0.5f + 0.5f) * scroll;
    rain.scrollV = (gEffectsRandom.Uniform() * 0.5f + 0.5f) * scroll;

    if (fairClouds.instance != nullptr) {
        float low[3];
        float high[3];
        // Only the x range is kept. It comes from the fair cloud object but is the scale along
        // which FadeRainInstance rolls in the rain clouds; without it their alpha is left alone.
        if (InstanceBoundingBox(fairClouds.instance, low, high) > 0) {
            extentMin = low[0];
            extentMax = high[0];
        }
    }
}

void Sky::Update() {
    // Names that came ahead of their session are loaded once that session runs. The wait is
    // cleared first so that the load happens once, and false keeps the received names instead of
    // picking new ones.
    if (pendingSession >= 0 && pendingSession == gSession.sessionType) {
        pendingSession = -1;
        LoadCloudTextures(false);
    }
    SkyFrame frame;
    frame.hasCamera = Weather::links.cameraPosition != nullptr && Weather::links.cameraPosition(frame.camera);
    frame.cloudCover = gWeather.smoothedCloudCover;
    frame.dt = static_cast<float>(gClock.scaledFrameTime);
    frame.skyboxPositioning = gPlayerFile.skyboxPositioning.value;
    frame.cloudBlend = gPlayerFile.cloudBlend.value != 0;
    Apply(frame);
}

void Sky::Apply(const SkyFrame& frame) {
    if (frame.hasCamera) {
        const float* eye = frame.camera;
        // The sky box follows the eye's travel by the positioning share (1: it stays about the eye); the
        // cloud layers keep their height above the eye.
        if (Instance* box = skyBox.instance) {
            const float k = frame.skyboxPositioning;
            // With a share of 0.5 and the eye at x = 200, the box stands 100 m from its rest
            // position in x. Its height does not follow the eye.
            box->SetPosition(skyBox.position[0] + eye[0] * k, skyBox.position[1],
                             skyBox.position[2] + eye[2] * k);
        }
        for (Object* layer : {&clouds, &fairClouds, &rainClouds}) {
            if (layer->instance != nullptr) {
                layer->instance->SetPosition(layer->position[0], layer->position[1] + eye[1],
                                             layer->position[2]);
            }
        }
    }

    const float c = frame.cloudCover;
    // Fading rewrites every vertex of the first mesh, so it is done only when the cover differs
    // from the last one applied. The -1 set by Load differs from any cover of 0 or more and so
    // forces the first fade.
    const bool fade = c != lastCloudCover;
    if (fade) {
        lastCloudCover = c;
    }
    for (int32_t i = 0; i < fair.count; ++i) {
        Instance* instance = fair.instances[static_cast<size_t>(i)];
        if (fair.material != nullptr && (fair.scrollU != 0.0f || fair.scrollV != 0.0f)) {
            instance->ScrollTextureCoords(fair.material, 0, fair.scrollU * frame.dt, fair.scrollV * frame.dt);
        }
        if (fade) {
            FadeFairInstance(instance, c);
        }
    }
    // Besides telling whether Load found an extent, this keeps the width that FadeRainInstance
    // divides by above zero.
    const bool measured = extentMax > extentMin;
    for (int32_t i = 0; i < rain.count; ++i) {
        Instance* instance = rain.instances[static_cast<size_t>(i)];
        if (rain.material != nullptr && (rain.scrollU != 0.0f || rain.scrollV != 0.0f)) {
            instance->ScrollTextureCoords(rain.material, 0, rain.scrollU * frame.dt, rain.scrollV * frame.dt);
        }
        if (fade && measured) {
            FadeRainInstance(instance, c, frame.cloudBlend);
        }
    }
}

void Sky::FadeFairInstance(Instance* instance, float cloudCover) {
    // Fair-weather clouds stay whole up to half cover and thin out to nothing at full cover.
    float a = 1.0f - cloudCover;
    a = a < 0.5f ? 2.0f * a : 1.0f;
    // A cover of 0.75 leaves a = 0.25, doubled to 0.5, which gives alpha 127. A cover above 1
    // makes a negative, and the clamp turns that into 0, which also hides the instance.
    const int alpha = static_cast<int>(std::lround(std::clamp(a, 0.0f, 1.0f) * 254.0f));
    Show(instance, alpha > 0);
    RecolourFirstMesh(instance, [alpha](const MeshVertex& v) { return WithAlpha(v.color, alpha); });
}

void Sky::FadeRainInstance(Instance* instance, float cloudCover, bool blend) {
    // Without blending the rain clouds fade in evenly; with it they roll in along x, from the layer's low
    // edge at half cover to all of it at full cover.
    const float base = blend ? 2.0f * cloudCover - 1.0f : cloudCover;
    // A spread of 0 cancels the x term below, so without blending every vertex gets the cover
    // itself.
    const float spread = blend ? 1.0f : 0.0f;
    const float low = extentMin;
    const float width = extentMax - extentMin;
    Show(instance, cloudCover > 0.0f);
    RecolourFirstMesh(instance, [=](const MeshVertex& v) {
        // With blending and a cover of 0.75, base is 0.5: a vertex at the low edge gets 0.5 (alpha
        // 127) and one halfway across already reaches 1 (alpha 254). At a cover of 0.25, base is
        // -0.5, so the halfway vertex is still at 0 while the high edge has 0.5.
        const float a = std::clamp((v.position.x - low) / width * spread + base, 0.0f, 1.0f);
        return WithAlpha(v.color, static_cast<int>(std::lround(a * 254.0f)));
    });
}

void Sky::SetBrightness(float level) {
    // A level of 0.5 gives 127.5, which rounds to 128 and packs as 0x808080. Levels outside 0..1
    // end at black or white.
    const float grey = std::clamp(std::rint(level * 255.0f), 0.0f, 255.0f);
    const uint32_t g = static_cast<uint32_t>(grey);
    const int32_t rgb = static_cast<int32_t>(g << 16 | g << 8 | g);
    // Small changes of level often round to the same grey, and this spares rewriting the meshes
    // for them. The reset value -1 equals no packed grey, so the first call after a load always
    // writes.
    if (rgb == lastGrey) {
        return;
    }
    lastGrey = rgb;
    Instance* objects[kMaxBrightObjects] = {};
    int count = 0;
    auto add = [&](Instance* instance) {
        if (instance != nullptr && count < kMaxBrightObjects) {
            objects[count++] = instance;
        }
    };
    // The sky box and the main clouds come first because instances beyond kMaxBrightObjects are
    // left out and keep their old tint.
    add(skyBox.instance);
    add(clouds.instance);
    for (int32_t i = 0; i < fair.count; ++i) {
        add(fair.instances[static_cast<size_t>(i)]);
    }
    for (int32_t i = 0; i < rain.count; ++i) {
        add(rain.instances[static_cast<size_t>(i)]);
    }
    const uint32_t colour = static_cast<uint32_t>(rgb);
    for (int i = 0; i < count; ++i) {
        // The alpha byte is kept, since it holds the fade that Apply will not write again until
        // the cover changes.
        RecolourFirstMesh(objects[i],
                          [colour](const MeshVertex& v) { return (v.color & 0xFF000000u) | colour; });
    }
}

// With pick, new names are drawn before the textures are set; without it, the names already held
// are used, as after a sky message. If the archive does not open, both names and materials stay as
// they were.
void Sky::LoadCloudTextures(bool pick) {
    const std::string path =
        std::string(gConfig.SeasonDataFolder()) + gConfig.Folder(ConfigFolder::Tracks) + kCloudArchive;
    MasArchive* archive = nullptr;
    if (Engine::OpenMasFile(&archive, path.c_str()) != 0 || archive == nullptr) {
        return;
    }
    if (pick) {
        PickCloudTextures(*archive);
    }
    ApplyCloudTexture(kFairMaterialPrefix, fairName);
    ApplyCloudTexture(kRainMaterialPrefix, rainName);
    Engine::CloseMasFile(archive);
}

// The lists hold pointers to names owned by the archive, so the chosen ones are copied out before
// LoadCloudTextures closes it. A kind without any picture keeps its former name, and the count
// test also avoids a remainder by zero.
void Sky::PickCloudTextures(const MasArchive& archive) {
    const char* fairs[kMaxPictureChoices];
    const char* rains[kMaxPictureChoices];
    int fairCount = 0;
    int rainCount = 0;
    for (int32_t i = 0; i < archive.Count(); ++i) {
        const char* name = archive.Entry(i).name;
        if (StartsWith(name, kFairPicturePrefix) && fairCount < kMaxPictureChoices) {
            fairs[fairCount++] = name;
        } else if (StartsWith(name, kRainPicturePrefix) && rainCount < kMaxPictureChoices) {
            rains[rainCount++] = name;
        }
    }
    if (fairCount > 0) {
        CopyName(fairName, fairs[gEffectsRandom.Rand() % fairCount]);
    }
    if (rainCount > 0) {
        CopyName(rainName, rains[gEffectsRandom.Rand() % rainCount]);
    }
}

// A picture may be named by any one of its tiles: the last letter A to D is dropped and the wanted
// one put in its place. CLOUDS1C.TGA with tile 0 gives CLOUDS1A.TGA as tiled and CLOUDS1.TGA as
// untiled. A name without a dot gets .TGA. Any base ending in one of these letters loses it,
// whether or not it stood for a tile.
void Sky::TileFileNames(const char* pictureName, int tile, std::string& tiled, std::string& untiled) {
    const char* name = pictureName != nullptr ? pictureName : "";
    const char* dot = std::strchr(name, '.');
    std::string base = dot != nullptr ? std::string(name, dot) : std::string(name);
    const std::string extension = dot != nullptr ? std::string(dot) : std::string(".TGA");
    if (!base.empty()) {
        const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(base.back())));
        if (last >= 'A' && last <= 'D') {
            base.pop_back();
        }
    }
    untiled = base + extension;
    tiled = base + static_cast<char>('A' + std::clamp(tile, 0, kTiles - 1)) + extension;
}

void Sky::ApplyCloudTexture(const char* materialPrefix, const char* pictureName) {
    // An empty name means that no picture was chosen or received, and the materials keep what they
    // have.
    if (pictureName == nullptr || pictureName[0] == '\0') {
        return;
    }
    std::string tiled;
    std::string untiled;
    for (int tile = 0; tile < kTiles; ++tile) {
        TileFileNames(pictureName, tile, tiled, untiled);
        // Each tile has its own material: for the fair clouds, tile 0 goes on WCCLOUDSA, tile 1 on
        // WCCLOUDSB and so on.
        const std::string material = std::string(materialPrefix) + static_cast<char>('A' + tile);
        ApplyMaterialTextures(material.c_str(), kCloudStage, tiled.c_str(), untiled.c_str(), pictureName, 0,
                              scene_);
    }
}

void Sky::PostSkyMessage() const {
    uint8_t payload[2 * kCloudNameSize];
    const int length = PackSkyNames(fairName, rainName, payload, sizeof payload);
    // A negative length means that the names could not be packed, and nothing is posted.
    if (length < 0) {
        return;
    }
    // The message carries the session type so that ApplySkyMessage can tell whether to load the
    // pictures now or later.
    GameMessage* message =
        gQueue2.Post(kMessageVehicleEvent, kWeatherSubtypeSky, length, kNoCar,
                     static_cast<float>(gClock.sessionTime), kMessageGlobal, gSession.sessionType);
    if (message != nullptr) {
        std::memcpy(message->payload, payload, static_cast<size_t>(length));
    }
}

void Sky::ApplySkyMessage(const GameMessage& message) {
    const bool replay = gReplayStatus.IsPlayingBack() && !gReplayStatus.IsViewerActive();
    // With the lowest authority bit set, messages are ignored and the own names stay. Replay
    // playback is the exception, as the recorded names must then win.
    if ((gSession.authority & 1) != 0 && !replay) {
        return;
    }
    char fairNew[kCloudNameSize];
    char rainNew[kCloudNameSize];
    // The length is capped at the payload size, so a message claiming more cannot make the
    // unpacking read past the buffer.
    const int length = std::min(message.Length(), GameMessage::kPayloadSize);
    if (!UnpackSkyNames(message.payload, length, fairNew, rainNew)) {
        return;
    }
    const int session = message.SessionType();
    // The same names need no new load. If one is still waiting, though, it moves to this message's
    // session, and Update carries it out once that session is the running one.
    if (std::strcmp(fairNew, fairName) == 0 && std::strcmp(rainNew, rainName) == 0) {
        if (pendingSession >= 0) {
            pendingSession = session;
        }
        return;
    }
    CopyName(fairName, fairNew);
    CopyName(rainName, rainNew);
    // A replay loads at once whatever the session type; otherwise names for another session are
    // stored now and their textures wait for Update.
    if (replay || session == gSession.sessionType) {
        LoadCloudTextures(false);
    } else {
        pendingSession = session;
    }
}

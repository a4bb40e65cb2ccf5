#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "track/weather_message.h"

class MasArchive;
class Scene;
struct GameMessage;
struct Instance;
struct Material;

// What one frame of the sky needs: where the eye is, how cloudy the weather shows it, how much session time
// the frame added, and the profile's sky options.
struct SkyFrame {
    // The eye of the active camera (world, m); without one the sky objects stay where they are.
    bool hasCamera = false;
    float camera[3] = {};
    // The weather's smoothed cloud cover (0..1).
    float cloudCover = 0.0f;
    // Scaled frame time (s): what the clouds scroll by.
    float dt = 0.0f;
    // "Skybox Positioning" (0..1): the share of the eye's travel the sky box follows.
    float skyboxPositioning = 0.96f;
    // "Cloud Blend": the rain layer rolls in across the sky along x instead of fading in evenly.
    bool cloudBlend = false;
};

// The track scene's sky box and cloud layers: kept around the camera, the fair-weather clouds faded out and
// the rain clouds in as the cloud cover grows, the cloud pictures scrolled, the sky darkened at night, and
// the cloud pictures of each race day chosen and shared with the other machines (message 2/5). A member of
// the weather; the scene owns every instance and material it points at. Main thread only.
class Sky {
public:
    // One of the four objects found by name, with the position it had when found (world, m).
    struct Object {
        Instance* instance = nullptr;
        float position[3] = {};
    };
    // A cloud layer: its instances and the scene material whose pictures scroll, with the rates (texture
    // units per second).
    static constexpr int kMaxLayerInstances = 128;
    struct Layer {
        int32_t count = 0;
        std::array<Instance*, kMaxLayerInstances> instances = {};
        Material* material = nullptr;
        float scrollU = 0.0f;
        float scrollV = 0.0f;
    };
    // Objects whose vertex colours follow the brightness: the sky box, "CLOUDS" and both layers' instances.
    static constexpr int kMaxBrightObjects = 16;
    // A picture comes in four tiles whose base names end in these letters.
    static constexpr int kTiles = 4;
    // Entries of each kind the random choice looks at.
    static constexpr int kMaxPictureChoices = 256;

    Sky() { Clear(); }

    // Forgets the scene's objects, the names and the pending session.
    void Clear();
    // Finds "SKYBOXI", "CLOUDS", "CLOUDSNY" and "CLOUDRNY" in the scene, the top-level instances of each
    // layer (names beginning "CLOUDSNY" or "CLOUDRNY"), the layers' materials, draws the scroll rates from
    // the profile's "Cloud Scroll" and measures the fair-weather layer's extent along x. Missing objects
    // drop their part of the update.
    void Load(Scene* scene);
    // Per frame before the scene is drawn (the render pass): loads the cloud pictures a message left
    // pending for this session, then Apply with the active camera, the weather and the profile.
    void Update();
    // Places the sky box and the layers about the eye, scrolls the cloud pictures, and on a change of
    // cloud cover fades the fair-weather layer out and the rain layer in.
    void Apply(const SkyFrame& frame);
    // Daylight 0..1 as a grey in the vertex colours (alpha kept) of up to 16 sky objects; nothing when the
    // grey is the one set last.
    void SetBrightness(float level);
    // Opens the track folders' cloud archive "COMMON\LOGOMAP.MAS"; with pick, chooses a fair-weather and a
    // rain picture at random; then puts the pictures on the scene's cloud materials. An archive that does
    // not open changes nothing.
    void LoadCloudTextures(bool pick);
    // One entry beginning "CLOUDS" and one beginning "CLOUDR", each chosen uniformly among the first 256 of
    // its kind by the runtime generator; a kind without entries keeps its name.
    void PickCloudTextures(const MasArchive& archive);
    // The four tiles of a picture onto the materials prefix + "A" to "D": the first of the tile's file, the
    // untiled file and the picture's own name that loads.
    void ApplyCloudTexture(const char* materialPrefix, const char* pictureName);
    // The files of tile 0..3 of a picture: its name split at the first "." into base and extension (".TGA"
    // without one), a last base letter A to D dropped; the tile's letter put back (tiled) or not (untiled).
    static void TileFileNames(const char* pictureName, int tile, std::string& tiled, std::string& untiled);
    // Posts message 2/5 with both names into the local queue: global, for the current session.
    void PostSkyMessage() const;
    // Message 2/5 from elsewhere (or a replay): the names are taken and loaded now when the message is for
    // the current session or a loaded replay plays, else when its session starts. Ignored where the weather
    // is decided here (outside replay playback) and when the names do not both end within the payload.
    void ApplySkyMessage(const GameMessage& message);

    Object skyBox;
    Object clouds;
    Object fairClouds;
    Object rainClouds;
    // The grey last set (0x00RRGGBB), -1 none since Load.
    int32_t lastGrey = -1;
    // The session for which received names are still to be loaded; -1 none.
    int32_t pendingSession = -1;
    Layer fair;
    char fairName[kCloudNameSize] = {};
    Layer rain;
    char rainName[kCloudNameSize] = {};
    // The fair-weather layer's extent along x (mesh coordinates, m); max < min while not measured.
    float extentMin = 3.4028235e38f;
    float extentMax = -3.4028235e38f;
    // The cloud cover the fades were computed for; -1 since Load.
    float lastCloudCover = -1.0f;

private:
    // Sets every vertex alpha of the instance's first mesh (colour kept) and shows or hides the instance.
    void FadeFairInstance(Instance* instance, float cloudCover);
    void FadeRainInstance(Instance* instance, float cloudCover, bool blend);

    Scene* scene_ = nullptr;
};

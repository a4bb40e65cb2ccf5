// The sky: the sky box kept about the eye and the cloud layers at their height above it, the fair-weather
// clouds faded out and the rain clouds in with the cloud cover (evenly, or rolled in along x), the grey of
// night in the sky's vertex colours, and the four tiles of a cloud picture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "track/sky.h"

namespace {

// A flat strip from x = -100 to x = 100 (five vertices along x) at height y, with white opaque vertices.
Instance* Strip(const char* name, float y) {
    auto* instance = new Instance;
    std::strncpy(instance->name, name, sizeof instance->name - 1);
    auto* surface = new MeshSurface;
    surface->chunks.emplace_back();
    MeshChunk& chunk = surface->chunks.back();
    chunk.surface = surface;
    for (int i = 0; i < 5; ++i) {
        for (float z : {-100.0f, 100.0f}) {
            MeshVertex v;
            v.position = Vector3{-100.0f + 50.0f * static_cast<float>(i), 0.0f, z};
            v.normal = Vector3{0.0f, -1.0f, 0.0f};
            v.color = 0xFFFFFFFFu;
            chunk.vertices.push_back(v);
        }
    }
    for (uint16_t i = 0; i + 3 < 10; i += 2) {
        chunk.indices.insert(chunk.indices.end(),
                             {i, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2),
                              static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 3),
                              static_cast<uint16_t>(i + 2)});
    }
    surface->ComputeBounds(1);
    instance->AppendSurface(surface);
    instance->SetPosition(10.0f, y, -20.0f);
    return instance;
}

// The alpha of every vertex of the instance's first mesh, in vertex order.
std::vector<int> Alphas(Instance* instance) {
    std::vector<int> alphas;
    MeshSurface* surface = instance->GetSurface(0);
    for (int32_t i = 0; i < surface->GetVertexCount(); ++i) {
        alphas.push_back(static_cast<int>(surface->GetVertex(i)->color >> 24));
    }
    return alphas;
}

bool Shown(const Instance* instance) {
    int32_t shown = 0;
    instance->GetEnabled(&shown, nullptr);
    return shown != 0;
}

// A scene with a sky box, "CLOUDS", one fair-weather and two rain layers, loaded into a sky.
class SkyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, y] :
             {std::pair{"SKYBOXI", 0.0f}, std::pair{"CLOUDS", 300.0f}, std::pair{"CLOUDSNY", 400.0f},
              std::pair{"CLOUDRNY", 350.0f}, std::pair{"CLOUDRNY2", 360.0f}}) {
            scene_.AddInstance(Strip(name, y));
        }
        sky_.Load(&scene_);
    }

    Instance* Find(const char* name) const { return scene_.FindInstance(name, nullptr); }

    Scene scene_;
    Sky sky_;
};

TEST_F(SkyTest, LoadFindsTheObjectsTheLayersAndTheFairLayersExtent) {
    EXPECT_EQ(sky_.skyBox.instance, Find("SKYBOXI"));
    EXPECT_EQ(sky_.clouds.instance, Find("CLOUDS"));
    EXPECT_EQ(sky_.fair.count, 1);
    // The named rain layer once, and the other top-level instance of its name.
    EXPECT_EQ(sky_.rain.count, 2);
    EXPECT_FLOAT_EQ(sky_.extentMin, -100.0f);
    EXPECT_FLOAT_EQ(sky_.extentMax, 100.0f);
    EXPECT_FLOAT_EQ(sky_.fairClouds.position[1], 400.0f);
}

// A scene may list its cloud layers before its sky box: they are found all the same, the fair layer's
// extent is measured and the rain clouds fade in with the cover.
TEST(SkyOrderTest, CloudLayersListedBeforeTheSkyBoxAreFound) {
    Scene scene;
    for (const auto& [name, y] : {std::pair{"CLOUDS", 300.0f}, std::pair{"CLOUDSNY", 400.0f},
                                  std::pair{"CLOUDRNY", 350.0f}, std::pair{"SKYBOXI", 0.0f}}) {
        scene.AddInstance(Strip(name, y));
    }
    Sky sky;
    sky.Load(&scene);
    EXPECT_EQ(sky.skyBox.instance, scene.FindInstance("SKYBOXI", nullptr));
    EXPECT_EQ(sky.clouds.instance, scene.FindInstance("CLOUDS", nullptr));
    EXPECT_EQ(sky.fairClouds.instance, scene.FindInstance("CLOUDSNY", nullptr));
    EXPECT_EQ(sky.rainClouds.instance, scene.FindInstance("CLOUDRNY", nullptr));
    EXPECT_FLOAT_EQ(sky.extentMin, -100.0f);
    EXPECT_FLOAT_EQ(sky.extentMax, 100.0f);
    SkyFrame frame;
    frame.cloudCover = 0.5f;
    sky.Apply(frame);
    Instance* rain = scene.FindInstance("CLOUDRNY", nullptr);
    EXPECT_TRUE(Shown(rain));
    EXPECT_EQ(Alphas(rain), std::vector<int>(10, 127));
}

TEST_F(SkyTest, TheSkyBoxFollowsTheEyeByItsShareAndTheCloudsKeepTheirHeightAboveIt) {
    SkyFrame frame;
    frame.hasCamera = true;
    frame.camera[0] = 100.0f;
    frame.camera[1] = 5.0f;
    frame.camera[2] = -50.0f;
    frame.skyboxPositioning = 0.5f;
    sky_.Apply(frame);
    float p[3];
    Find("SKYBOXI")->GetPosition(&p[0], &p[1], &p[2]);
    EXPECT_FLOAT_EQ(p[0], 10.0f + 50.0f);
    EXPECT_FLOAT_EQ(p[1], 0.0f);
    EXPECT_FLOAT_EQ(p[2], -20.0f - 25.0f);
    Find("CLOUDSNY")->GetPosition(&p[0], &p[1], &p[2]);
    EXPECT_FLOAT_EQ(p[0], 10.0f);
    EXPECT_FLOAT_EQ(p[1], 405.0f);
    EXPECT_FLOAT_EQ(p[2], -20.0f);
    // Without a camera nothing moves.
    frame.hasCamera = false;
    frame.camera[1] = 50.0f;
    sky_.Apply(frame);
    Find("CLOUDSNY")->GetPosition(&p[0], &p[1], &p[2]);
    EXPECT_FLOAT_EQ(p[1], 405.0f);
}

TEST_F(SkyTest, FairCloudsThinOutAndRainCloudsFadeInWithTheCloudCover) {
    const struct {
        float cover;
        int fairAlpha;
        bool fairShown;
        int rainAlpha;
        bool rainShown;
    } cases[] = {{0.0f, 254, true, 0, false},
                 {0.25f, 254, true, 64, true},
                 {0.5f, 254, true, 127, true},
                 {0.75f, 127, true, 191, true},
                 {1.0f, 0, false, 254, true}};
    for (const auto& c : cases) {
        SkyFrame frame;
        frame.cloudCover = c.cover;
        sky_.Apply(frame);
        EXPECT_EQ(Alphas(Find("CLOUDSNY")), std::vector<int>(10, c.fairAlpha)) << c.cover;
        EXPECT_EQ(Shown(Find("CLOUDSNY")), c.fairShown) << c.cover;
        for (const char* rain : {"CLOUDRNY", "CLOUDRNY2"}) {
            EXPECT_EQ(Alphas(Find(rain)), std::vector<int>(10, c.rainAlpha)) << c.cover;
            EXPECT_EQ(Shown(Find(rain)), c.rainShown) << c.cover;
        }
    }
    // The colours stay; only the alpha moves.
    EXPECT_EQ(Find("CLOUDSNY")->GetSurface(0)->GetVertex(3)->color & 0xFFFFFFu, 0xFFFFFFu);
}

TEST_F(SkyTest, WithCloudBlendTheRainRollsInAlongX) {
    const struct {
        float cover;
        std::vector<int> alongX; // at x = -100, -50, 0, 50, 100
    } cases[] = {
        {0.25f, {0, 0, 0, 64, 127}}, {0.5f, {0, 64, 127, 191, 254}}, {0.75f, {127, 191, 254, 254, 254}}};
    for (const auto& c : cases) {
        SkyFrame frame;
        frame.cloudCover = c.cover;
        frame.cloudBlend = true;
        sky_.Apply(frame);
        const std::vector<int> alphas = Alphas(Find("CLOUDRNY"));
        for (size_t i = 0; i < c.alongX.size(); ++i) {
            EXPECT_EQ(alphas[2 * i], c.alongX[i]) << c.cover << " " << i;
            EXPECT_EQ(alphas[2 * i + 1], c.alongX[i]) << c.cover << " " << i;
        }
        EXPECT_TRUE(Shown(Find("CLOUDRNY")));
    }
}

TEST_F(SkyTest, TheBrightnessGreysTheSkysColoursAndKeepsTheirAlpha) {
    SkyFrame frame;
    frame.cloudCover = 0.75f;
    sky_.Apply(frame);
    sky_.SetBrightness(0.5f);
    EXPECT_EQ(sky_.lastGrey, 0x808080);
    for (const char* name : {"SKYBOXI", "CLOUDS", "CLOUDSNY", "CLOUDRNY", "CLOUDRNY2"}) {
        MeshSurface* surface = Find(name)->GetSurface(0);
        EXPECT_EQ(surface->GetVertex(0)->color & 0xFFFFFFu, 0x808080u) << name;
    }
    EXPECT_EQ(Find("SKYBOXI")->GetSurface(0)->GetVertex(0)->color >> 24, 0xFFu);
    EXPECT_EQ(Find("CLOUDSNY")->GetSurface(0)->GetVertex(0)->color >> 24, 127u);
    sky_.SetBrightness(0.0f);
    EXPECT_EQ(Find("SKYBOXI")->GetSurface(0)->GetVertex(9)->color, 0xFF000000u);
}

TEST(SkyTileTest, APicturesFourTilesReplaceItsLastLetterAToD) {
    const struct {
        const char* picture;
        const char* tiles[4];
        const char* untiled;
    } cases[] = {
        {"CLOUDS1B.TGA", {"CLOUDS1A.TGA", "CLOUDS1B.TGA", "CLOUDS1C.TGA", "CLOUDS1D.TGA"}, "CLOUDS1.TGA"},
        {"CLOUDRd.BMP", {"CLOUDRA.BMP", "CLOUDRB.BMP", "CLOUDRC.BMP", "CLOUDRD.BMP"}, "CLOUDR.BMP"},
        {"CLOUDS7", {"CLOUDS7A.TGA", "CLOUDS7B.TGA", "CLOUDS7C.TGA", "CLOUDS7D.TGA"}, "CLOUDS7.TGA"},
        {"CLOUDSE.X.TGA",
         {"CLOUDSEA.X.TGA", "CLOUDSEB.X.TGA", "CLOUDSEC.X.TGA", "CLOUDSED.X.TGA"},
         "CLOUDSE.X.TGA"},
    };
    for (const auto& c : cases) {
        for (int tile = 0; tile < Sky::kTiles; ++tile) {
            std::string tiled;
            std::string untiled;
            Sky::TileFileNames(c.picture, tile, tiled, untiled);
            EXPECT_EQ(tiled, c.tiles[tile]) << c.picture;
            EXPECT_EQ(untiled, c.untiled) << c.picture;
        }
    }
}

} // namespace

#include "engine/reflection_mapper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/transform_routines.h"
#include "engine/view.h"
#include "gfx_device_fixture.h"
#include "lib/mts_writer.h"
#include "temp_dir.h"

namespace {

namespace gfx = platform::gfx;
using gfxdevicetest::ErrorText;

// A flat square of side 2 h in the plane y = 0 of the mesh, in one untextured material that glows in the
// colour (0..1) whatever the light, drawn from above (up) or from below.
std::string Square(const char* material, float h, bool up, float red, float green, float blue) {
    tools::MtsMesh mesh;
    tools::MtsMaterial colour;
    colour.name = material;
    const float rgb[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        colour.diffuse[i] = rgb[i];
        colour.ambient[i] = 0.0f;
        colour.emissive[i] = rgb[i];
    }
    mesh.materials.push_back(colour);
    tools::MtsChunk chunk;
    const float normal = up ? 1.0f : -1.0f;
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (const auto& c : corners) {
        tools::MtsVertex v;
        v.position[0] = c[0];
        v.position[2] = c[1];
        v.normal[1] = normal;
        chunk.vertices.push_back(v);
    }
    // Wound so that (b - a) x (c - a) points away from the drawn side.
    const uint16_t triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& t : triangles) {
        tools::MtsFace face;
        for (int k = 0; k < 3; ++k) {
            face.vertices[k] = up ? t[k] : t[2 - k];
            chunk.indices.push_back(face.vertices[k]);
        }
        face.normal = static_cast<int32_t>(mesh.normals.size());
        mesh.faces.push_back(face);
        tools::MtsNormal n;
        n.n[1] = normal;
        mesh.normals.push_back(n);
    }
    mesh.chunks.push_back(chunk);
    tools::ComputeBox(mesh);
    const std::vector<uint8_t> bytes = tools::WriteMts410(mesh);
    return {bytes.begin(), bytes.end()};
}

std::string InstanceBlock(const std::string& name, const std::string& lines) {
    return "INSTANCE=" + name + "\n{\n" + lines + "}\n";
}

// A scene without light: a red ground facing up, a blue sky 10 above it facing down and
// marked as a reflector, a green board 5 above the ground facing down that is not a reflector, and a
// moveable marker on the ground for a mapper to follow. Its camera looks straight down on the ground from
// 3 above it (under the board), so the back buffer shows the ground.
class ReflectionMapperTest : public gfxdevicetest::GfxDeviceTest {
protected:
    static constexpr int32_t kMapSide = 32;

    ReflectionMapperTest() : cwd_(dir_.Path()) {}

    void SetUp() override {
        GfxDeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        EngineRecords& records = gEngineRecords;
        savedLoadMask_ = records.instanceLoadMask;
        savedVisibilityMask_ = records.visibilityMask;
        records.instanceLoadMask = 0xFFFFFFFF;
        records.visibilityMask = 0xFFFFFFFF;
        records.searchPaths.Reset();
        if (records.transformRoutines == nullptr) {
            TransformRoutines::Install(records.transformRoutines, records.transformRoutinesOwner);
            installedRoutines_ = true;
        }
        ASSERT_EQ(gGfxDevice.CreateResources(nullptr), kEngineOk) << ErrorText();
        dir_.Write("ground.mts", Square("RED", 200.0f, true, 1.0f, 0.0f, 0.0f));
        dir_.Write("sky.mts", Square("BLUE", 200.0f, false, 0.0f, 0.0f, 1.0f));
        dir_.Write("board.mts", Square("GREEN", 40.0f, false, 0.0f, 1.0f, 0.0f));
        dir_.Write("marker.mts", Square("GREY", 0.5f, true, 0.5f, 0.5f, 0.5f));
        dir_.Write("mirror.scn",
                   "AMBIENTCOLOR=(0,0,0)\n" + InstanceBlock("Ground", "MESHFILE=ground.mts\n") +
                       InstanceBlock("Sky", "MESHFILE=sky.mts\nPOS=(0,10,0)\nREFLECTOR=TRUE\n") +
                       InstanceBlock("Board", "MESHFILE=board.mts\nPOS=(0,5,0)\n") +
                       InstanceBlock("Marker", "MESHFILE=marker.mts\nMOVEABLE=TRUE\nPOS=(0,0,0)\n"));
        ASSERT_EQ(engine_.LoadScene(&scene_, "mirror.scn", 0), kEngineOk) << ErrorText();
        View* view = nullptr;
        ASSERT_EQ(scene_->CreateView(&view, "CAMERA"), kEngineOk);
        view->SetViewport(0, 0, kWidth, kHeight, 1);
        view->SetClipPlanes(1.0f, 100.0f);
        view->SetFieldOfView(1.0f, 1.0f, 1);
        view->SetPositionAndOrientation(0.0f, -3.0f, 0.0f, -1.5707964f, 0.0f, 0.0f);
        view->SetActive(1);
        scene_->AddView(view);
    }

    void TearDown() override {
        for (MaterialStage& stage : material_.stages) {
            stage.bitmaps = nullptr;
        }
        while (gEngineRecords.sceneListHead != nullptr) {
            EXPECT_EQ(engine_.DestroyScene(gEngineRecords.sceneListHead), kEngineOk);
        }
        target_.Unload();
        gGfxDevice.ReleaseResources(nullptr);
        EngineRecords& records = gEngineRecords;
        records.instanceLoadMask = savedLoadMask_;
        records.visibilityMask = savedVisibilityMask_;
        if (installedRoutines_) {
            records.transformRoutinesOwner.reset();
            records.transformRoutines = nullptr;
        }
        GfxDeviceTest::TearDown();
    }

    // The map bitmap with the given texture flags and a material whose only stage is a dynamic reflection
    // rendering into it; the scene gets its mapper.
    ReflectionMapper* AddMapper(uint32_t textureFlags) {
        EXPECT_EQ(target_.Create("MIRROR", kMapSide, kMapSide, 8, textureFlags), kEngineOk) << ErrorText();
        material_.CreateStages(1);
        material_.stages[0].type = MaterialStage::kTypeReflection | MaterialStage::kTypeDynamic;
        material_.stages[0].flags = MaterialStage::kFlagRenderTarget;
        material_.stages[0].bitmaps = &target_;
        EXPECT_EQ(scene_->AddReflectionMapper(ReflectionMapper::kModeRenderTarget, &material_), kEngineOk)
            << ErrorText();
        return scene_->reflectionMappers.Head();
    }

    // One frame of the scene, bracketed here on a tile renderer (the game does that there).
    void Frame() {
        const bool tile = gGfxDevice.IsTileRenderer() != 0;
        if (tile) {
            gGfxDevice.BeginScene();
        }
        scene_->Render();
        if (tile) {
            gGfxDevice.EndScene();
        }
    }

    std::vector<uint32_t> Map() {
        gfx::Surface* level = nullptr;
        EXPECT_EQ(target_.texture->deviceTexture->GetSurfaceLevel(0, &level), gfx::kOk);
        std::vector<uint32_t> pixels = ReadSurface(level);
        level->Release();
        return pixels;
    }

    // The channel that is clearly strongest: 'r', 'g' or 'b', or '-' when none is (the grey clear colour).
    static char Dominant(uint32_t rgb) {
        const int r = static_cast<int>((rgb >> 16) & 0xFF);
        const int g = static_cast<int>((rgb >> 8) & 0xFF);
        const int b = static_cast<int>(rgb & 0xFF);
        if (r > 2 * g + 32 && r > 2 * b + 32) {
            return 'r';
        }
        if (g > 2 * r + 32 && g > 2 * b + 32) {
            return 'g';
        }
        if (b > 2 * r + 32 && b > 2 * g + 32) {
            return 'b';
        }
        return '-';
    }

    TempDir dir_;
    ScopedCurrentDir cwd_;
    Engine engine_;
    Scene* scene_ = nullptr;
    Bitmap2D target_;
    Material material_;

private:
    uint32_t savedLoadMask_ = 0;
    uint32_t savedVisibilityMask_ = 0;
    bool installedRoutines_ = false;
};

TEST_F(ReflectionMapperTest, TheMapShowsTheReflectorsAboveAndTheBackBufferTheCamerasView) {
    ReflectionMapper* mapper = AddMapper(Texture::kKindDevice | Texture::kFlagRenderTarget);
    ASSERT_NE(mapper, nullptr);
    ASSERT_NE(target_.texture->deviceTexture, nullptr);
    ASSERT_EQ(scene_->reflectors.size(), 1u);
    Frame();

    // Only the sky: the board between it and the map's eye is no reflector, the ground lies behind.
    const std::vector<uint32_t> map = Map();
    for (const auto& [x, y] : {std::pair{16, 16}, std::pair{15, 15}, std::pair{2, 3}, std::pair{29, 30}}) {
        EXPECT_EQ(Dominant(At(map, x, y, kMapSide)), 'b')
            << x << "," << y << " " << std::hex << At(map, x, y, kMapSide);
    }
    const std::vector<uint32_t> screen = ReadBackBuffer();
    EXPECT_EQ(Dominant(At(screen, 32, 32)), 'r') << std::hex << At(screen, 32, 32);
    EXPECT_EQ(Dominant(At(screen, 3, 60)), 'r') << std::hex << At(screen, 3, 60);

    // Following the marker lifted above the sky, the map's eye sees nothing to reflect: the clear colour.
    mapper->instance = scene_->FindInstance("MARKER", nullptr);
    ASSERT_NE(mapper->instance, nullptr);
    mapper->instance->SetPosition(0.0f, 20.0f, 0.0f);
    Frame();
    EXPECT_EQ(At(Map(), 16, 16, kMapSide), 0x484848u);

    // With no view of the scene drawn after the map, the back buffer is the target again, whole.
    scene_->GetFirstView()->SetActive(0);
    Frame();
    gfx::Surface* current = nullptr;
    ASSERT_EQ(Device()->GetRenderTarget(&current), gfx::kOk);
    EXPECT_EQ(current, gGfxDevice.backBufferTexture->renderTargetSurface);
    current->Release();
    gfx::Viewport viewport;
    Device()->GetViewport(&viewport);
    EXPECT_EQ(viewport.width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(viewport.height, static_cast<uint32_t>(kHeight));
    scene_->GetFirstView()->SetActive(1);

    // A hidden reflector is not drawn either.
    mapper->instance->SetPosition(0.0f, 0.0f, 0.0f);
    scene_->FindInstance("SKY", nullptr)->flags |= Instance::kFlagHidden;
    Frame();
    EXPECT_EQ(At(Map(), 16, 16, kMapSide), 0x484848u);
}

// A target the device could not make a render target of is a plain texture: the mapper must not draw into
// whatever target is current instead.
TEST_F(ReflectionMapperTest, AMapThatCannotBeDrawnIntoLeavesTheBackBufferAlone) {
    ASSERT_NE(AddMapper(Texture::kKindSystem), nullptr);
    for (View* view = scene_->GetFirstView(); view != nullptr; view = view->next) {
        view->SetActive(0);
    }
    ASSERT_EQ(Device()->Clear(0, nullptr, gfx::kClearTarget, 0xFF102030, 1.0f, 0), gfx::kOk);
    Frame();
    const std::vector<uint32_t> screen = ReadBackBuffer();
    EXPECT_EQ(At(screen, 32, 32), 0x102030u);
    EXPECT_EQ(At(screen, 5, 5), 0x102030u);
}

// Its view freed, a mapper draws nothing into its map until it is set up again.
TEST_F(ReflectionMapperTest, AMapperWhoseViewIsFreedDrawsNothing) {
    ReflectionMapper* mapper = AddMapper(Texture::kKindDevice | Texture::kFlagRenderTarget);
    ASSERT_NE(mapper, nullptr);
    ASSERT_NE(mapper->view, nullptr);
    Frame();
    ASSERT_NE(At(Map(), 16, 16, kMapSide), 0x123456u);
    mapper->FreeView();
    EXPECT_EQ(mapper->view, nullptr);
    mapper->FreeView();
    ASSERT_EQ(gGfxDevice.SetRenderTarget(target_.texture, 1), gfx::kOk);
    ASSERT_EQ(Device()->Clear(0, nullptr, gfx::kClearTarget, 0xFF123456, 1.0f, 0), gfx::kOk);
    ASSERT_EQ(gGfxDevice.SetRenderTarget(nullptr, 1), gfx::kOk);
    Frame();
    EXPECT_EQ(At(Map(), 16, 16, kMapSide), 0x123456u);
}

} // namespace

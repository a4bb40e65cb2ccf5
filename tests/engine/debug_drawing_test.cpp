#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/engine.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"
#include "engine/view.h"
#include "engine/vis_group.h"
#include "gfx_device_fixture.h"

namespace debug_drawing_test {

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kOverlayBits = MeshSurface::kFlagWireframe | MeshSurface::kFlagFaceNormals |
                                  MeshSurface::kFlagVertexNormals | MeshSurface::kFlagShowBox |
                                  MeshSurface::kFlagShowBones;

Instance* WithSurfaces(int count) {
    auto* instance = new Instance();
    for (int i = 0; i < count; ++i) {
        instance->AppendSurface(new MeshSurface());
    }
    return instance;
}

// The overlay bits of every surface of the instance and its child tree, in order.
void CollectBits(const Instance* instance, std::vector<uint32_t>& out) {
    for (const MeshSurface* s = instance->firstSurface; s != nullptr; s = s->next) {
        out.push_back(s->flags & kOverlayBits);
    }
    for (const Instance* child = instance->firstChild; child != nullptr; child = child->nextSibling) {
        CollectBits(child, out);
    }
}

// A scene of an ungrouped instance of two surfaces with a child, a second ungrouped instance and a grouped
// one.
class DebugSwitchTest : public testing::Test {
protected:
    void SetUp() override {
        parent_ = WithSurfaces(2);
        child_ = WithSurfaces(1);
        parent_->AttachChild(child_, 0);
        scene_.AddInstance(parent_);
        second_ = WithSurfaces(1);
        scene_.AddInstance(second_);
        ASSERT_EQ(scene_.CreateVisGroup(&group_, "GROUP", 0), kEngineOk);
        grouped_ = WithSurfaces(1);
        group_->AddInstance(grouped_);
    }

    std::vector<uint32_t> Bits() const {
        std::vector<uint32_t> bits;
        for (const Instance* i : {parent_, second_, grouped_}) {
            CollectBits(i, bits);
        }
        return bits;
    }

    static std::vector<uint32_t> All(uint32_t bits) { return std::vector<uint32_t>(5, bits); }

    Scene scene_;
    Instance* parent_ = nullptr;
    Instance* child_ = nullptr;
    Instance* second_ = nullptr;
    Instance* grouped_ = nullptr;
    VisGroup* group_ = nullptr;
};

TEST_F(DebugSwitchTest, SceneSwitchesReachEverySurfaceGroupedOrNot) {
    scene_.ShowEdges(1);
    EXPECT_EQ(Bits(), All(MeshSurface::kFlagWireframe));
    scene_.ShowBoxes(1);
    EXPECT_EQ(Bits(), All(MeshSurface::kFlagWireframe | MeshSurface::kFlagShowBox));
    scene_.ShowEdges(0);
    EXPECT_EQ(Bits(), All(MeshSurface::kFlagShowBox));
    scene_.ShowBoxes(0);
    EXPECT_EQ(Bits(), All(0));

    scene_.ShowNormals(2, 3.5f);
    EXPECT_EQ(Bits(), All(MeshSurface::kFlagFaceNormals));
    EXPECT_EQ(scene_.normalLength, 3.5f);
    scene_.ShowNormals(1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Bits(), All(MeshSurface::kFlagVertexNormals));
    EXPECT_EQ(scene_.normalLength, 3.5f); // a length that is not a number is not taken
    scene_.ShowNormals(7, 1.0f);
    EXPECT_EQ(Bits(), All(0));
    EXPECT_EQ(scene_.normalLength, 1.0f);
}

TEST_F(DebugSwitchTest, AnInstancesSwitchReachesItsTreeAndFollowingSiblingsOnly) {
    // The child's list: the child and a later sibling; the parent is before neither.
    Instance* sibling = WithSurfaces(1);
    parent_->AttachChild(sibling, 0);
    ASSERT_EQ(child_->nextSibling, sibling);
    EXPECT_EQ(child_->SetDebugFlag(Instance::kDebugBox, 1), kEngineOk);
    EXPECT_EQ(parent_->firstSurface->flags & kOverlayBits, 0u);
    EXPECT_NE(child_->firstSurface->flags & MeshSurface::kFlagShowBox, 0u);
    EXPECT_NE(sibling->firstSurface->flags & MeshSurface::kFlagShowBox, 0u);

    // From the first top-level instance: the whole list after it, trees included.
    EXPECT_EQ(parent_->SetDebugFlag(Instance::kDebugEdges, 1), kEngineOk);
    EXPECT_NE(second_->firstSurface->flags & MeshSurface::kFlagWireframe, 0u);
    EXPECT_NE(sibling->firstSurface->flags & MeshSurface::kFlagWireframe, 0u);
    EXPECT_EQ(grouped_->firstSurface->flags & kOverlayBits, 0u);

    EXPECT_EQ(second_->SetDebugFlag(Instance::kDebugNormals, 2), kEngineOk);
    EXPECT_EQ(second_->firstSurface->flags & kOverlayBits,
              MeshSurface::kFlagWireframe | MeshSurface::kFlagFaceNormals);
    EXPECT_EQ(second_->SetDebugFlag(Instance::kDebugNormals, 1), kEngineOk);
    EXPECT_EQ(second_->firstSurface->flags & kOverlayBits,
              MeshSurface::kFlagWireframe | MeshSurface::kFlagVertexNormals);
    EXPECT_EQ(second_->SetDebugFlag(Instance::kDebugBones, 1), kEngineOk);
    EXPECT_NE(second_->firstSurface->flags & MeshSurface::kFlagShowBones, 0u);
    EXPECT_EQ(second_->SetDebugFlag(Instance::kDebugEdges, 0), kEngineOk);
    EXPECT_EQ(second_->firstSurface->flags & MeshSurface::kFlagWireframe, 0u);

    const std::vector<uint32_t> before = Bits();
    EXPECT_EQ(parent_->SetDebugFlag(0x4000, 1), kEngineError);
    EXPECT_EQ(Bits(), before);
}

TEST_F(DebugSwitchTest, BoneMarkersNeedTheSceneToBeCurrentAndGoWhenSwitchedOff) {
    Scene* saved = gEngineRecords.sceneListHead;
    gEngineRecords.sceneListHead = nullptr;
    EXPECT_EQ(scene_.ShowBones(1), kEngineError);
    gEngineRecords.sceneListHead = saved;
    EXPECT_EQ(scene_.boneMarkers, nullptr);
    EXPECT_EQ(Bits(), All(0));
    EXPECT_EQ(scene_.ShowBones(0), kEngineOk);
    EXPECT_EQ(scene_.boneMarkers, nullptr);
}

// ---- With a device: what is drawn ----

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kWhite = 0xFFFFFF;

// A 64 x 64 view at the origin looking along +z, 90 degrees both ways (a point (x, y, z) lands near pixel
// (32 + 32 x / z, 32 - 32 y / z)), over a back buffer cleared to black.
class DebugDrawTest : public gfxdevicetest::GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        if (gEngineRecords.transformRoutines == nullptr) {
            TransformRoutines::Install(gEngineRecords.transformRoutines, routinesOwner_);
        }
        ASSERT_EQ(view_.Init("CAMERA"), kEngineOk);
        Aim(view_);
        Clear();
    }

    void TearDown() override {
        if (routinesOwner_ != nullptr) {
            gEngineRecords.transformRoutines = nullptr;
        }
        GfxDeviceTest::TearDown();
    }

    static void Aim(View& view) {
        view.SetViewport(0, 0, kWidth, kHeight, 1);
        view.SetClipPlanes(1.0f, 100.0f);
        view.SetFieldOfView(kPi / 2, kPi / 2, 1);
        view.SetColor(0, 0, 0);
        view.SetActive(1);
    }

    static void Clear() {
        ASSERT_EQ(
            gGfxDevice.device->Clear(
                0, nullptr, gfxdevicetest::gfx::kClearTarget | gfxdevicetest::gfx::kClearZBuffer, 0, 1.0f, 0),
            gfxdevicetest::gfx::kOk);
    }

    // Pixels of the colour in the rectangle (edges included).
    static int32_t Count(const std::vector<uint32_t>& pixels, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         uint32_t colour) {
        int32_t n = 0;
        for (int32_t y = y0; y <= y1; ++y) {
            for (int32_t x = x0; x <= x1; ++x) {
                n += At(pixels, x, y) == colour ? 1 : 0;
            }
        }
        return n;
    }

    std::unique_ptr<TransformRoutines> routinesOwner_;
    View view_;
};

TEST_F(DebugDrawTest, ALineAndABoxAreDrawnWhereTheViewSeesThem) {
    EXPECT_EQ(gGfxDevice.DrawLine3D(&view_, nullptr, Vector3{-5, 2, 10}, Vector3{5, 2, 10}, kRed),
              gfxdevicetest::gfx::kOk);
    // Row 32 - 32 x 2 / 10 = 25.6, from x 16 to 48.
    std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_GT(Count(pixels, 20, 24, 44, 27, kRed), 20);
    EXPECT_EQ(Count(pixels, 0, 30, 63, 63, kRed), 0);

    // A box from (-2, -2, 8) to (2, 2, 12): its front face spans pixels 24..40; its centre stays clear.
    Clear();
    const Vector3 corners[8] = {{2, -2, 8}, {2, -2, 12}, {-2, -2, 12}, {-2, -2, 8},
                                {2, 2, 8},  {2, 2, 12},  {-2, 2, 12},  {-2, 2, 8}};
    view_.UpdateProjection(View::kAllParts);
    EXPECT_EQ(gGfxDevice.DrawBox3D(corners, kGreen), gfxdevicetest::gfx::kOk);
    pixels = ReadBackBuffer();
    EXPECT_GT(Count(pixels, 23, 23, 25, 41, kGreen), 10); // the front face's left edge
    EXPECT_GT(Count(pixels, 39, 23, 41, 41, kGreen), 10); // its right edge
    EXPECT_EQ(Count(pixels, 29, 29, 35, 35, kGreen), 0);
    EXPECT_EQ(Count(pixels, 0, 0, 20, 63, kGreen), 0);

    EXPECT_EQ(gGfxDevice.DrawBox3D(nullptr, kGreen), gfxdevicetest::gfx::kErrInvalidCall);
}

TEST_F(DebugDrawTest, AxesProbesAndAFrustumAreDrawnInTheirColours) {
    Instance car;
    car.AppendSurface(new MeshSurface());
    car.SetPosition(0.0f, 0.0f, 10.0f);
    car.DrawAxes(&view_);
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // From (32, 32): x one unit right (3.2 pixels), y one unit up.
    EXPECT_GT(Count(pixels, 33, 30, 35, 33, kRed), 0);
    EXPECT_GT(Count(pixels, 30, 29, 33, 31, kGreen), 0);

    Clear();
    ProbeSegment probes[2];
    probes[0].start = Vector3{-5, 2, 0};
    probes[0].end = Vector3{5, 2, 0};
    probes[1].start = Vector3{-5, -2, 0};
    probes[1].end = Vector3{5, -2, 0};
    ASSERT_EQ(car.CreateProbes(probes, 2), kEngineOk);
    car.probeTable->probes[0].type = 1;
    car.DrawProbes(&view_);
    pixels = ReadBackBuffer();
    EXPECT_GT(Count(pixels, 20, 24, 44, 27, kRed), 10);   // a hit probe is red
    EXPECT_GT(Count(pixels, 20, 37, 44, 40, kGreen), 10); // any other green
    EXPECT_EQ(car.probeTable->probes[0].type, 0);

    // A second view 5 ahead of the camera, looking the same way (a view's position is the negated eye): its
    // far rectangle, 4 further on, is seen as a square around the centre.
    Clear();
    View other;
    ASSERT_EQ(other.Init("OTHER"), kEngineOk);
    Aim(other);
    other.SetClipPlanes(1.0f, 4.0f);
    other.SetPositionAndOrientation(0.0f, 0.0f, -5.0f, 0.0f, 0.0f, 0.0f);
    other.UpdateProjection(View::kViewMatrix);
    other.DrawFrustum(&view_, kWhite);
    pixels = ReadBackBuffer();
    // The far rectangle's corners (+-4, +-4, 9) land near pixels 18 and 46.
    EXPECT_GT(Count(pixels, 17, 17, 47, 19, kWhite), 15);
    EXPECT_GT(Count(pixels, 17, 45, 47, 47, kWhite), 15);
}

// The overlays of a surface are drawn while its view draws, and only while asked for.
TEST_F(DebugDrawTest, SurfaceOverlaysAreDrawnWithTheScene) {
    Scene scene;
    auto* material = new Material;
    ASSERT_EQ(material->SetName("FLAT", &scene.materialLib), kEngineOk);
    material->CreateStages(1);
    material->stages[0].type = MaterialStage::kTypeUntextured;
    scene.materialLib.Append(material);
    // A quad of side 2 at depth 10 (pixels 29..35) whose vertex normals point along +x.
    auto* quad = new Instance();
    auto* surface = new MeshSurface();
    surface->chunks.emplace_back();
    MeshChunk& chunk = surface->chunks.back();
    chunk.surface = surface;
    chunk.material = material;
    for (const Vector3& p :
         {Vector3{-1, -1, 10}, Vector3{-1, 1, 10}, Vector3{1, 1, 10}, Vector3{1, -1, 10}}) {
        MeshVertex vertex;
        vertex.position = p;
        vertex.normal = Vector3{1, 0, 0};
        chunk.vertices.push_back(vertex);
    }
    chunk.indices = {0, 1, 2, 0, 2, 3};
    surface->flags |= MeshSurface::kFlagTriangleList;
    surface->ComputeBounds(1);
    quad->AppendSurface(surface);
    scene.AddInstance(quad);
    ASSERT_EQ(surface->CreateDeviceBuffers(), kEngineOk);
    BuildRenderLists(scene.materialLib, scene.renderLists, gGfxDevice.GetTextureStageCount());
    View* view = nullptr;
    ASSERT_EQ(scene.CreateView(&view, "MAIN"), kEngineOk);
    Aim(*view);
    scene.AddView(view);

    scene.Render();
    std::vector<uint32_t> pixels = ReadBackBuffer();
    // Without overlays nothing is drawn right of the quad.
    EXPECT_EQ(Count(pixels, 38, 20, 63, 44, kWhite), 0);

    // Vertex normals 5 long: lines from x 1 to 6 at rows 29 and 35, right of the quad (pixels 35..51).
    scene.ShowNormals(1, 5.0f);
    scene.Render();
    pixels = ReadBackBuffer();
    EXPECT_GT(Count(pixels, 40, 27, 48, 30, kWhite), 5);
    EXPECT_GT(Count(pixels, 40, 34, 48, 37, kWhite), 5);

    scene.ShowNormals(0, 5.0f);
    scene.Render();
    pixels = ReadBackBuffer();
    EXPECT_EQ(Count(pixels, 38, 20, 63, 44, kWhite), 0);
    surface->ReleaseDeviceBuffers();
}

} // namespace

} // namespace debug_drawing_test

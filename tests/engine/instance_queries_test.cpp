/*
 * Checks the answers instances give about their pose, place in the tree, bounds, visibility to a
 * view and material animation. The tests build small trees and surfaces by hand, mostly on the
 * stack, and reach engine-wide state through gEngineRecords: the current scene and the transform
 * routines. Whatever a test changes there is put back when it ends, since later tests in the same
 * process use the same records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"
#include "engine/view.h"

namespace {

// Makes the scene the engine's current one for the life of the object.
class CurrentScene {
public:
    // Declare the object after its scene: locals are destroyed in reverse order, so the saved head
    // is back before the scene goes.
    explicit CurrentScene(Scene& scene) : saved_(gEngineRecords.sceneListHead) {
        gEngineRecords.sceneListHead = &scene;
    }
    ~CurrentScene() { gEngineRecords.sceneListHead = saved_; }
    // A copy would write the saved head back a second time, at the end of its own life.
    CurrentScene(const CurrentScene&) = delete;
    CurrentScene& operator=(const CurrentScene&) = delete;

private:
    Scene* saved_;
};

// A surface whose box runs from lo to hi, owned by the instance.
MeshSurface* AddBox(Instance& instance, const Vector3& lo, const Vector3& hi) {
    auto* surface = new MeshSurface();
    const float l[3] = {lo.x, lo.y, lo.z};
    const float h[3] = {hi.x, hi.y, hi.z};
    surface->SetBox(l, h, 1);
    // From here the surface belongs to the instance. A test that takes it out with RemoveSurface
    // has to delete it itself.
    instance.AppendSurface(surface);
    return surface;
}

TEST(InstanceSecondOrientation, AnglesAreReducedAndThePoseMustBeRebuilt) {
    Instance parent;
    Instance child;
    parent.AttachChild(&child, 0);
    // Both matrices are made valid first, otherwise the cleared flags checked below could simply
    // be the starting state.
    parent.UpdateWorldMatrix(nullptr, nullptr);
    child.UpdateWorldMatrix(nullptr, nullptr);
    ASSERT_NE(child.flags & Instance::kFlagWorldMatrixValid, 0u);

    parent.SetSecondOrientation(7.0f, -7.0f, 1.0f);
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    parent.GetSecondOrientation(&a, &b, &c);
    EXPECT_FLOAT_EQ(a, std::fmod(7.0f, kAngleTurn));
    EXPECT_FLOAT_EQ(b, std::fmod(-7.0f, kAngleTurn)); // the sign is kept
    EXPECT_FLOAT_EQ(c, 1.0f);
    EXPECT_EQ(parent.flags & Instance::kFlagWorldMatrixValid, 0u);
    // A child's world pose builds on its parent's, so a change to the parent must invalidate the
    // child as well.
    EXPECT_EQ(child.flags & Instance::kFlagWorldMatrixValid, 0u);
    // The first set stays the pose's.
    float x = 1.0f;
    // x starts at 1, so reading 0 proves that it was written and that the 7.0 given above did not
    // land in the first set.
    parent.GetPositionAndOrientation(nullptr, nullptr, nullptr, &x, nullptr, nullptr);
    EXPECT_EQ(x, 0.0f);
    parent.GetSecondOrientation(nullptr, nullptr, nullptr);
    child.Detach();
}

TEST(InstanceDetach, AChildGoesToTheEndOfTheUngroupedListATopLevelInstanceStays) {
    Scene scene;
    CurrentScene current(scene);
    Instance top;
    Instance parent;
    Instance child;
    scene.firstInstance = &top;
    parent.AttachChild(&child, 0);

    child.Detach();
    EXPECT_EQ(parent.firstChild, nullptr);
    EXPECT_EQ(child.parent, nullptr);
    EXPECT_EQ(top.nextSibling, &child);
    EXPECT_EQ(child.previousSibling, &top);

    // A top-level instance has no parent to leave.
    top.Detach();
    EXPECT_EQ(scene.firstInstance, &top);
    EXPECT_EQ(top.nextSibling, &child);

    // The instances are the test's.
    scene.firstInstance = nullptr;
    top.nextSibling = nullptr;
    child.previousSibling = nullptr;
}

TEST(InstanceBoundingBox, WidensByEverySurfaceAndTheChildTreeButNotAMoveablesOwnCorners) {
    Instance root;
    Instance child;
    Instance sibling;
    Instance grandchild;
    AddBox(root, {0, 0, 0}, {1, 1, 1});
    AddBox(root, {-2, 0, 0}, {0, 3, 1});
    AddBox(child, {0, 0, 5}, {1, 1, 6});
    AddBox(sibling, {0, -4, 0}, {1, 0, 1});
    AddBox(grandchild, {9, 0, 0}, {10, 1, 1});
    root.AttachChild(&child, 0);
    root.AttachChild(&sibling, 0);
    child.AttachChild(&grandchild, 0);

    // The box starts inside out because GetBoundingBox only widens what it is given: the first
    // corner met replaces both ends.
    Vector3 lo{1e9f, 1e9f, 1e9f};
    Vector3 hi{-1e9f, -1e9f, -1e9f};
    root.GetBoundingBox(lo, hi);
    // Each tree level supplies a limit: -2 and 3 come from the root's second box, 6 from the
    // child, -4 from the sibling and 10 from the grandchild.
    EXPECT_EQ(lo.x, -2.0f);
    EXPECT_EQ(lo.y, -4.0f);
    EXPECT_EQ(lo.z, 0.0f);
    EXPECT_EQ(hi.x, 10.0f);
    EXPECT_EQ(hi.y, 3.0f);
    EXPECT_EQ(hi.z, 6.0f);

    // The box given in is only widened.
    Vector3 wideLo{-100, -100, -100};
    Vector3 wideHi{100, 100, 100};
    root.GetBoundingBox(wideLo, wideHi);
    EXPECT_EQ(wideLo.x, -100.0f);
    EXPECT_EQ(wideHi.z, 100.0f);

    // A moveable root's corners are in mesh coordinates and count for nothing; its children still count.
    root.SetMoveable(1);
    lo = Vector3{1e9f, 1e9f, 1e9f};
    hi = Vector3{-1e9f, -1e9f, -1e9f};
    root.GetBoundingBox(lo, hi);
    // Without the root's boxes the limits -2 and 3 shrink to 0 and 1, while -4 and 10 stay, as
    // they come from the sibling and the grandchild.
    EXPECT_EQ(lo.x, 0.0f);
    EXPECT_EQ(hi.y, 1.0f);
    EXPECT_EQ(lo.y, -4.0f);
    EXPECT_EQ(hi.x, 10.0f);
    child.Detach();
    sibling.Detach();
}

// A view at the origin looking along +z, 90 degrees across and 75 up, clipping at 1 and 100.
class InstanceVisibilityTest : public testing::Test {
protected:
    void SetUp() override {
        // Routines that are already installed are left in place. installed_ records whether this
        // fixture put them there, so TearDown removes only its own.
        if (gEngineRecords.transformRoutines == nullptr) {
            TransformRoutines::Install(gEngineRecords.transformRoutines,
                                       gEngineRecords.transformRoutinesOwner);
            installed_ = true;
        }
        view_.Init("EYE");
        view_.SetViewport(0, 0, 640, 480, 1);
        view_.SetFieldOfView(1.5707964f, 1.3089969f, 1);
        view_.SetClipPlanes(1.0f, 100.0f);
        view_.SetPositionAndOrientation(0, 0, 0, 0, 0, 0);
        // The planes follow from the viewport, angles, clip distances and position set above, so
        // this call comes last.
        view_.UpdateWorldPlanes();
    }
    void TearDown() override {
        if (installed_) {
            gEngineRecords.transformRoutinesOwner.reset();
            gEngineRecords.transformRoutines = nullptr;
        }
    }

    View view_;
    bool installed_ = false;
};

TEST_F(InstanceVisibilityTest, SphereFirstThenCornersWhereTheSphereCrossesAPlane) {
    Instance instance;
    // At 90 degrees across, the side planes are x = z and x = -z. The thin box has x of at least
    // 21 and z of at most 20.1, so its corners are all outside, but its sphere, with a radius of
    // about 30 and a centre only about 1 from the plane, crosses it. The straddling box has
    // corners at x = -15, z = 21, which are inside.
    const struct {
        const char* name;
        Vector3 lo, hi;
        int32_t visible;
    } cases[] = {
        {"ahead", {-1, -1, 19}, {1, 1, 21}, 1},
        {"behind", {-1, -1, -21}, {1, 1, -19}, 0},
        {"beyond the far plane", {-1, -1, 199}, {1, 1, 201}, 0},
        {"far to the right", {60, -1, 19}, {62, 1, 21}, 0},
        // The sphere of this flat box reaches over the right plane, the corners all lie outside it.
        {"thin, just outside the right edge", {21, -30, 20}, {22, 30, 20.1f}, 0},
        {"straddling the left edge", {-25, -1, 19}, {-15, 1, 21}, 1},
    };
    for (const auto& c : cases) {
        MeshSurface* surface = AddBox(instance, c.lo, c.hi);
        EXPECT_EQ(instance.IsSurfaceVisible(view_, surface), c.visible) << c.name;
        // One instance serves all the cases, so each surface is taken out before the next is
        // added.
        instance.RemoveSurface(surface);
        delete surface;
    }
}

TEST_F(InstanceVisibilityTest, AMoveableInstancesSurfaceIsTestedWhereItsMatrixPutsIt) {
    Instance instance;
    instance.SetMoveable(1);
    MeshSurface* surface = AddBox(instance, {-1, -1, -1}, {1, 1, 1});
    instance.SetPosition(0, 0, -20);
    EXPECT_EQ(instance.IsSurfaceVisible(view_, surface), 0);
    instance.SetPosition(0, 0, 20);
    EXPECT_EQ(instance.IsSurfaceVisible(view_, surface), 1);
    // The first query was made at z -20. A centre kept from then would give -20 here, so moving
    // the instance has to make it be worked out again.
    Vector3 centre = surface->worldCenter;
    EXPECT_NE(surface->flags & MeshSurface::kFlagWorldCenter, 0u);
    EXPECT_FLOAT_EQ(centre.z, 20.0f);

    // Not a surface of this instance, or none.
    Instance other;
    // This box lies in plain view, so the 0 below is due to its owner and not to its place.
    MeshSurface* foreign = AddBox(other, {-1, -1, 19}, {1, 1, 21});
    EXPECT_EQ(instance.IsSurfaceVisible(view_, foreign), 0);
    EXPECT_EQ(instance.IsSurfaceVisible(view_, nullptr), 0);
}

TEST(InstanceStageFrames, AStageStartsAgainOnTheChunksThatUseIt) {
    Scene scene;
    CurrentScene current(scene);
    MaterialLib& library = *scene.GetMaterialLib();
    ASSERT_EQ(library.AddMaterial("ANIMATED", Material::kFlagKeepUnused, 0, "A.BMP", nullptr), 0);
    ASSERT_EQ(library.AddMaterial("STILL", Material::kFlagKeepUnused, 0, "B.BMP", nullptr), 0);
    Material* animated = library.FindMaterial("ANIMATED");
    Material* still = library.FindMaterial("STILL");
    ASSERT_NE(animated, nullptr);
    ASSERT_NE(still, nullptr);
    // Held by reference, because the stage is recognised by its address in the calls below; a copy
    // would belong to no material, like the stray one at the end.
    MaterialStage& stage = animated->stages[0];
    stage.frameCount = 4;
    stage.frameTimer = 0.3f;
    // The timer and the flag are given values a restart must clear, so that the checks below can
    // tell it happened.
    stage.flags |= MaterialStage::kFlagFrameDue;

    Instance instance;
    auto* surface = new MeshSurface();
    surface->chunks.resize(3);
    surface->chunks[0].material = animated;
    surface->chunks[1].material = still;
    surface->chunks[2].material = nullptr;
    instance.AppendSurface(surface);
    for (MeshChunk& chunk : surface->chunks) {
        chunk.currentFrame = 2;
    }

    // With the stage: the library restarts its timing, the chunks of its material start again.
    instance.ResetStageFrames(nullptr, &stage);
    EXPECT_EQ(stage.frameTimer, 0.0f);
    EXPECT_EQ(stage.flags & MaterialStage::kFlagFrameDue, 0u);
    EXPECT_EQ(surface->chunks[0].currentFrame, -1);
    // Chunk 1 uses another material and chunk 2 has none, so both keep frame 2.
    EXPECT_EQ(surface->chunks[1].currentFrame, 2);
    EXPECT_EQ(surface->chunks[2].currentFrame, 2);

    // Without: every chunk whose material has a stage of several frames.
    surface->chunks[0].currentFrame = 3;
    stage.frameTimer = 0.5f;
    instance.ResetStageFrames(&scene, nullptr);
    EXPECT_EQ(surface->chunks[0].currentFrame, -1);
    EXPECT_EQ(surface->chunks[1].currentFrame, 2);
    // Only a stage passed by name has its timing restarted; this call resets the chunk's frame and
    // leaves the timer running from 0.5.
    EXPECT_EQ(stage.frameTimer, 0.5f);

    // A stage no material of the library holds restarts nothing there.
    MaterialStage stray;
    stray.frameTimer = 0.7f;
    EXPECT_FALSE(library.RestartStage(&stray));
    EXPECT_FALSE(library.RestartStage(nullptr));
    EXPECT_EQ(stray.frameTimer, 0.7f);
}

} // namespace

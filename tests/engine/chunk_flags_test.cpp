/*
 * Checks how flag changes, texture scrolling and animation slots spread over an instance, its tree
 * and the whole scene. Small hand-built instances with known triangles are changed through the
 * engine's calls, and the chunk flags, vertex pairs, slot tables or device colours are then
 * compared with exact values. The first tests need no graphics device; the ones at the end use a
 * fixture that supplies a device, a sun and a half-transparent white material, so a lit colour can
 * be told from a painted one. Scene and routine pointers in gEngineRecords are shared state: a
 * test that replaces them has to put them back before its own objects go away.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"
#include "engine/view.h"
#include "engine/vis_group.h"
#include "gfx_device_fixture.h"

namespace chunk_flags_test {

namespace {

constexpr uint32_t kFalseColor = MeshChunk::kFlagFalseColor;

// A named instance with one surface per entry of chunksPerSurface, each chunk a triangle of `material`.
Instance* MakeInstance(const char* name, const std::vector<int>& chunksPerSurface,
                       Material* material = nullptr, uint32_t surfaceFlags = 0) {
    auto* instance = new Instance;
    // At most size - 1 characters are copied, so the last byte is not written here; a name that
    // fills the buffer relies on that byte already being zero.
    std::strncpy(instance->name, name, sizeof instance->name - 1);
    for (int chunks : chunksPerSurface) {
        auto* surface = new MeshSurface;
        surface->flags = surfaceFlags;
        for (int c = 0; c < chunks; ++c) {
            surface->chunks.emplace_back();
            // This reference is taken after the chunk is appended and dropped before the next one
            // is, because growing the container may move its elements.
            MeshChunk& chunk = surface->chunks.back();
            chunk.surface = surface;
            chunk.material = material;
            const Vector3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
            // The middle normal points sideways while the outer two point up. Under a sun shining
            // straight down, this shows whether a triangle was lit per vertex or with a single
            // colour.
            const Vector3 normals[3] = {{0, 1, 0}, {1, 0, 0}, {0, 1, 0}};
            for (int i = 0; i < 3; ++i) {
                MeshVertex v;
                v.position = corners[i];
                v.normal = normals[i];
                // The two coordinate pairs start far apart, u at 0, 1, 2 and workU at 10, 11, 12,
                // so a test can tell from the value which pair was moved or copied.
                v.u = static_cast<float>(i);
                v.v = 0.5f;
                v.workU = 10.0f + static_cast<float>(i);
                v.workV = 20.0f;
                chunk.vertices.push_back(v);
            }
            chunk.indices = {0, 1, 2};
        }
        instance->AppendSurface(surface);
    }
    return instance;
}

template <typename Visit> void ForEachChunk(Instance& instance, Visit visit) {
    // Walks the instance's own surfaces and does not descend into children; the tests rely on this
    // to check a parent and its child separately.
    for (MeshSurface* s = instance.firstSurface; s != nullptr; s = s->next) {
        for (MeshChunk& chunk : s->chunks) {
            visit(chunk);
        }
    }
}

std::vector<uint32_t> ChunkFlags(Instance& instance) {
    std::vector<uint32_t> flags;
    ForEachChunk(instance, [&](MeshChunk& chunk) { flags.push_back(chunk.flags); });
    return flags;
}

using Words = std::vector<uint32_t>;

TEST(ChunkFlags, SetAndMaskReachEveryChunkOfTheInstanceOnly) {
    Scene scene;
    Instance* parent = MakeInstance("PARENT", {2, 1});
    Instance* child = MakeInstance("CHILD", {1});
    parent->AttachChild(child, 0);
    scene.AddInstance(parent);
    struct Case {
        uint32_t start, set, mask, expected;
    };
    // The expected value is (start & ~mask) | set, with the mask cleared first. In the first row
    // 0x103 loses 0x100 and gets it back, giving 0x103; setting before clearing would leave 0x003.
    // The third row clears the low two bits and sets one: 0x100 | 0x2 = 0x102.
    const Case cases[] = {
        {0x103, 0x100, 0x100, 0x103}, {0x103, 0x0, 0x3, 0x100},     {0x103, 0x2, 0x3, 0x102},
        {0x0, 0x8000, 0x0, 0x8000},   {0xFFFF, 0x0, 0xFFFFFFFF, 0}, {0x1, 0x100, 0x1, 0x100},
    };
    for (const Case& c : cases) {
        ForEachChunk(*parent, [&](MeshChunk& chunk) { chunk.flags = c.start; });
        // The child gets a value that no row produces, so a call that wrongly descended into it
        // would show.
        child->firstSurface->chunks[0].flags = 0x77;
        parent->SetChunkFlags(c.set, c.mask);
        EXPECT_EQ(ChunkFlags(*parent), Words(3, c.expected)) << std::hex << c.start << " " << c.set;
        EXPECT_EQ(ChunkFlags(*child), Words{0x77});
    }
}

TEST(ChunkFlags, TheTreeIsTheInstanceItsChildrenAndItsFollowingSiblings) {
    Scene scene;
    Instance* first = MakeInstance("FIRST", {1});
    Instance* second = MakeInstance("SECOND", {1});
    Instance* kid = MakeInstance("KID", {1});
    Instance* grandKid = MakeInstance("GRANDKID", {2});
    Instance* kidSibling = MakeInstance("KIDSIB", {1});
    kid->AttachChild(grandKid, 0);
    second->AttachChild(kid, 0);
    second->AttachChild(kidSibling, 0);
    Instance* third = MakeInstance("THIRD", {1});
    // The order of adding makes the sibling order: a walk that starts at SECOND goes on to THIRD
    // and does not reach FIRST.
    for (Instance* i : {first, second, third}) {
        scene.AddInstance(i);
    }
    second->SetChunkFlagsTree(0x100, 0, &scene);
    EXPECT_EQ(ChunkFlags(*first), Words{0});
    for (Instance* i : {second, kid, grandKid, kidSibling, third}) {
        EXPECT_EQ(ChunkFlags(*i), Words(i == grandKid ? 2 : 1, 0x100)) << i->name;
    }

    // Starting at a child: its own tree and its later siblings, not its parent.
    kid->SetChunkFlagsTree(0x200, 0, &scene);
    EXPECT_EQ(ChunkFlags(*second), Words{0x100});
    // The mask is 0, so the new bit joins the one from the first call: 0x100 | 0x200 = 0x300.
    EXPECT_EQ(ChunkFlags(*kidSibling), Words{0x300});
    EXPECT_EQ(ChunkFlags(*grandKid), Words(2, 0x300));
    EXPECT_EQ(ChunkFlags(*third), Words{0x100});

    // Painting numbers the chunks in that order with the scene's counter; without buffers nothing is
    // painted, but the counter still counts them.
    scene.colourCodeCounter = 7;
    second->SetChunkFlagsTree(kFalseColor, 0, &scene);
    // Six chunks are counted: one each in SECOND, KID, KIDSIB and THIRD, and two in GRANDKID.
    EXPECT_EQ(scene.colourCodeCounter, 7 + 6);
    // The scene-wide pass restarts the counter, covers every instance once and asks for a rebuild when
    // painting is switched off.
    scene.settings &= ~Scene::kSettingRebuild;
    scene.SetAllChunkFlags(kFalseColor, 0);
    // FIRST's chunk and the six others, counted from zero. Going on from 13 would have given 20.
    EXPECT_EQ(scene.colourCodeCounter, 7);
    EXPECT_EQ(scene.settings & Scene::kSettingRebuild, 0u);
    scene.SetAllChunkFlags(0, kFalseColor);
    EXPECT_NE(scene.settings & Scene::kSettingRebuild, 0u);
    EXPECT_EQ(ChunkFlags(*first), Words{0});
}

TEST(ChunkFlags, WithoutAGivenSceneTheCurrentSceneCounts) {
    std::unique_ptr<Instance> instance(MakeInstance("LONE", {3}));
    Scene* saved = gEngineRecords.sceneListHead;
    // With neither a scene argument nor a current scene, setting and clearing the painting bit
    // must still work; there is simply no counter to advance.
    gEngineRecords.sceneListHead = nullptr;
    instance->SetChunkFlags(kFalseColor, 0);
    instance->SetChunkFlags(0, kFalseColor);
    Scene scene;
    gEngineRecords.sceneListHead = &scene;
    instance->SetChunkFlags(kFalseColor, 0);
    EXPECT_EQ(scene.colourCodeCounter, 3);
    // The global must stop pointing at the local scene before that scene is destroyed at the end
    // of the test.
    gEngineRecords.sceneListHead = saved;
    EXPECT_EQ(ChunkFlags(*instance), Words(3, kFalseColor));
}

TEST(ScrollTextureCoords, OnlyTheMaterialsChunksMoveAndAreMarked) {
    Material water;
    Material grass;
    // The materials are declared before the instance, so they outlive the chunks that point at
    // them.
    std::unique_ptr<Instance> instance(MakeInstance("POND", {2}, &water));
    instance->firstSurface->chunks[1].material = &grass;
    // MakeInstance gives all surfaces of an instance the same flags, so the surface with bones is
    // built in a helper instance. It is detached before that helper is deleted, then appended to
    // the pond.
    Instance* bones = MakeInstance("BONES", {1}, &water, MeshSurface::kFlagBones);
    MeshSurface* skinned = bones->firstSurface;
    bones->RemoveSurface(skinned);
    instance->AppendSurface(skinned);
    delete bones;

    struct Case {
        int32_t pair;
        float du, dv;
        float u0, v0, work0, workV; // vertex 0 of the water chunk afterwards
        bool marked;
    };
    // The rows build on each other, since the vertices are not reset between them. Pair 0 moves u
    // and v, pair 1 the work pair, and 2 or -1 nothing. The last row adds 0.5 to the 0.25 left by
    // the first, giving 0.75. These values are exact in binary, so they can be compared with plain
    // equality.
    const Case cases[] = {
        {0, 0.25f, -0.5f, 0.25f, 0.0f, 10.0f, 20.0f, true},
        {1, 1.0f, 2.0f, 0.25f, 0.0f, 11.0f, 22.0f, true},
        {2, 5.0f, 5.0f, 0.25f, 0.0f, 11.0f, 22.0f, false},
        {-1, 5.0f, 5.0f, 0.25f, 0.0f, 11.0f, 22.0f, false},
        {0, 0.5f, 1.0f, 0.75f, 1.0f, 11.0f, 22.0f, true},
    };
    for (const Case& c : cases) {
        // Marks are cleared before each call, so a mark found afterwards comes from this row and
        // not from an earlier one.
        ForEachChunk(*instance, [](MeshChunk& chunk) { chunk.buffers.bufferFlags = 0; });
        instance->ScrollTextureCoords(&water, c.pair, c.du, c.dv);
        const MeshChunk& scrolled = instance->firstSurface->chunks[0];
        const MeshVertex& v = scrolled.vertices[0];
        EXPECT_EQ(v.u, c.u0) << c.pair;
        EXPECT_EQ(v.v, c.v0) << c.pair;
        EXPECT_EQ(v.workU, c.work0) << c.pair;
        EXPECT_EQ(v.workV, c.workV) << c.pair;
        EXPECT_EQ(scrolled.vertices[2].u, 2.0f + c.u0) << c.pair;
        EXPECT_EQ(scrolled.buffers.bufferFlags, c.marked ? MeshChunk::kBufferCoordsChanged : 0u) << c.pair;
        // Another material's chunk and a surface with bones keep their pairs and marks.
        for (const MeshChunk* other : {&instance->firstSurface->chunks[1], &skinned->chunks[0]}) {
            EXPECT_EQ(other->vertices[0].u, 0.0f);
            EXPECT_EQ(other->vertices[0].workU, 10.0f);
            EXPECT_EQ(other->buffers.bufferFlags, 0u);
        }
    }
}

TEST(RegisterAnimatedTree, AnimatedInstancesOfTheTreeTakeTheFreeSlots) {
    Scene scene;
    auto animated = [](const char* name) {
        return MakeInstance(name, {1}, nullptr, MeshSurface::kFlagStageFrames);
    };
    Instance* a = animated("A");
    Instance* b = MakeInstance("B", {1});
    Instance* c = animated("C");
    Instance* b2 = MakeInstance("B2", {1, 1});
    b2->firstSurface->next->flags = MeshSurface::kFlagStageFrames; // the second surface is enough
    Instance* d = MakeInstance("D", {1});
    Instance* e = animated("E");
    b->AttachChild(c, 0);
    a->AttachChild(b, 0);
    a->AttachChild(b2, 0);
    for (Instance* i : {a, d, e}) {
        scene.AddInstance(i);
    }
    Instance other;
    using Slots = std::vector<Instance*>;

    // Slot 1 is already taken and must keep its entry. The walk meets A, B, C, B2, D and E in that
    // order; B and D have no surface with stage frames, so the free slots receive A, C, B2 and E.
    scene.animationSlots = {nullptr, &other, nullptr, nullptr, nullptr, nullptr};
    a->RegisterAnimatedTree(scene);
    EXPECT_EQ(scene.animationSlots, (Slots{a, &other, c, b2, e, nullptr}));
    a->RegisterAnimatedTree(scene);
    EXPECT_EQ(scene.animationSlots, (Slots{a, &other, c, b2, e, nullptr})) << "each instance once";

    // From a child: its tree and later siblings only. A full table takes no more.
    scene.animationSlots = {nullptr, nullptr, nullptr};
    // C has no later sibling of its own. B2 follows C's parent, not C, so it is not registered.
    c->RegisterAnimatedTree(scene);
    EXPECT_EQ(scene.animationSlots, (Slots{c, nullptr, nullptr}));
    // A takes the one free slot; C, B2 and E are then dropped without disturbing the occupied
    // entry.
    scene.animationSlots = {nullptr, &other};
    a->RegisterAnimatedTree(scene);
    EXPECT_EQ(scene.animationSlots, (Slots{a, &other}));
    scene.animationSlots.clear();
    a->RegisterAnimatedTree(scene);
    EXPECT_TRUE(scene.animationSlots.empty());
}

TEST(RegisterAnimatedTree, PreparingASceneFillsItsSlotsFromGroupsAndUngroupedInstances) {
    Scene scene;
    scene.settings |= Scene::kSettingNoDevice;
    Instance* grouped = MakeInstance("GROUPED", {1}, nullptr, MeshSurface::kFlagStageFrames);
    Instance* parent = MakeInstance("PARENT", {1});
    Instance* child = MakeInstance("CHILD", {1}, nullptr, MeshSurface::kFlagStageFrames);
    parent->AttachChild(child, 0);
    Instance* still = MakeInstance("STILL", {1});
    for (Instance* i : {grouped, parent, still}) {
        scene.AddInstance(i);
    }
    auto* group = new VisGroup;
    ASSERT_EQ(group->SetName("PITS", 0), kEngineOk);
    scene.AddGroup(group);
    group->AddInstanceName("GROUPED");
    // Resolving turns the stored name into an instance pointer, so it comes after both the
    // instance and the group have been added to the scene.
    group->ResolveInstances();
    ASSERT_EQ(group->firstInstance, grouped);

    ASSERT_EQ(scene.Prepare(), kEngineOk) << gEngineError.text;
    // The child is found through its ungrouped parent, although the parent takes no slot itself.
    // GROUPED belongs to a group and is also a scene instance, yet it appears once.
    EXPECT_EQ(scene.animationSlots, (std::vector<Instance*>{grouped, child, nullptr, nullptr}));
}

// ---- Painting and relighting device colours ----

class ChunkPaintTest : public gfxdevicetest::GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        // Routines that are already installed are left alone. The owner pointer is filled only
        // when this fixture installs them, and TearDown uses it to decide whether to clear the
        // global.
        if (gEngineRecords.transformRoutines == nullptr) {
            TransformRoutines::Install(gEngineRecords.transformRoutines, routinesOwner_);
        }
        savedScene_ = gEngineRecords.sceneListHead;
        gEngineRecords.sceneListHead = &scene_;
        // A white sun straight down, no ambient light: a vertex facing up is white, one facing sideways
        // black.
        scene_.ambient[0] = scene_.ambient[1] = scene_.ambient[2] = 0.0f;
        Light* sun = nullptr;
        ASSERT_EQ(scene_.CreateLight(&sun, "SUN", Scene::kLightDirectional), kEngineOk);
        View* view = nullptr;
        ASSERT_EQ(scene_.CreateView(&view, "MAIN"), kEngineOk);
        scene_.AddView(view);
        material_ = new Material;
        ASSERT_EQ(material_->SetName("PAINT", &scene_.materialLib), kEngineOk);
        scene_.materialLib.Append(material_);
        material_->CreateStages(1);
        for (float& channel : material_->diffuse) {
            channel = 1.0f;
        }
        // Half alpha appears as 0x80 in the top byte of the device colours, and it stays there
        // when a chunk is painted.
        material_->diffuse[3] = 0.5f;
    }

    void TearDown() override {
        // Both globals are reset here, while scene_ and routinesOwner_ still exist; the members
        // are destroyed only after TearDown.
        gEngineRecords.sceneListHead = savedScene_;
        if (routinesOwner_ != nullptr) {
            gEngineRecords.transformRoutines = nullptr;
        }
        GfxDeviceTest::TearDown();
    }

    // Adds the instance (with its tree) to the scene and gives every surface lit device buffers.
    void AddWithBuffers(Instance* instance) {
        scene_.AddInstance(instance);
        ForTree(instance, [](Instance* i) {
            // The world matrix and the light slots are set up before the buffers are created,
            // because creating the buffers already lights the vertices.
            i->UpdateWorldMatrix(nullptr, nullptr);
            for (MeshSurface* s = i->firstSurface; s != nullptr; s = s->next) {
                s->lightSlots = new LightSlot[MeshSurface::kLightSlots];
                EXPECT_EQ(s->CreateDeviceBuffers(), kEngineOk);
            }
        });
    }

    template <typename Visit> static void ForTree(Instance* instance, Visit visit) {
        // Visits the top instance and its descendants, parents first. Unlike SetChunkFlagsTree, it
        // does not go on to the top instance's own siblings.
        visit(instance);
        for (Instance* child = instance->firstChild; child != nullptr; child = child->nextSibling) {
            ForTree(child, visit);
        }
    }

    // The device colours of every chunk of the tree, chunks in order.
    static std::vector<Words> DeviceColours(Instance* top) {
        std::vector<Words> colours;
        ForTree(top, [&](Instance* i) {
            ForEachChunk(*i, [&](MeshChunk& chunk) {
                MeshSurface::LockBuffers(chunk, MeshSurface::kLockVertices);
                const auto* device = static_cast<const DeviceVertex*>(chunk.buffers.vertices);
                Words words;
                // A chunk without device vertices yields an empty list, which still takes its
                // place in the result, so indices keep matching chunk numbers.
                for (int32_t k = 0; device != nullptr && k < chunk.buffers.vertexCount; ++k) {
                    words.push_back(device[k].diffuse);
                }
                MeshSurface::UnlockBuffers(chunk, MeshSurface::kLockVertices);
                colours.push_back(words);
            });
        });
        return colours;
    }

    Scene scene_;
    Material* material_ = nullptr;
    Scene* savedScene_ = nullptr;
    std::unique_ptr<TransformRoutines> routinesOwner_;
};

TEST_F(ChunkPaintTest, ChunksArePaintedWithTheirNumbersColourAndRelitWhenPaintingStops) {
    // 21 chunks: the parent's 2 + 3, then the child's 16.
    Instance* parent = MakeInstance("PARENT", {2, 3}, material_);
    parent->AttachChild(MakeInstance("CHILD", {16}, material_), 0);
    AddWithBuffers(parent);
    const std::vector<Words> lit = DeviceColours(parent);
    ASSERT_EQ(lit.size(), 21u);
    EXPECT_EQ(lit[0], Words(3, 0x80FFFFFF)) << "lit by the sun, half alpha";

    struct Expected {
        size_t chunk;
        uint32_t rgb;
    };
    // The chunk number is read in base 4, lowest digit first, as red, green and blue in steps of
    // 0x40. Chunk 18 is 2 + 0 * 4 + 1 * 16, which gives red 0x80, green 0 and blue 0x40: 0x800040.
    const Expected expected[] = {
        {0, 0x000000}, {1, 0x400000},  {2, 0x800000},  {3, 0xC00000},  {4, 0x004000},  {5, 0x404000},
        {7, 0xC04000}, {12, 0x00C000}, {15, 0xC0C000}, {16, 0x000040}, {18, 0x800040}, {20, 0x004040},
    };
    for (int pass = 0; pass < 2; ++pass) {
        // A stale counter value shows that the scene-wide pass restarts the numbering; the second
        // pass must therefore give the same colours as the first.
        scene_.colourCodeCounter = 99;
        scene_.SetAllChunkFlags(kFalseColor, 0);
        const std::vector<Words> painted = DeviceColours(parent);
        for (const Expected& e : expected) {
            EXPECT_EQ(painted[e.chunk], Words(3, 0x80000000 | e.rgb))
                << "pass " << pass << " chunk " << e.chunk;
        }
        EXPECT_EQ(scene_.colourCodeCounter, 21);
    }
    // One instance alone goes on from the scene's counter: chunk number 21 is 0x404040.
    parent->firstChild->SetChunkFlags(kFalseColor, 0);
    EXPECT_EQ(DeviceColours(parent->firstChild)[0], Words(3, 0x80404040));

    // Switching painting off relights every chunk as it was lit; other flag changes leave the colours.
    const std::vector<Words> painted = DeviceColours(parent);
    parent->SetChunkFlagsTree(0x100, 0, &scene_);
    EXPECT_EQ(DeviceColours(parent), painted);
    scene_.SetAllChunkFlags(0, kFalseColor);
    EXPECT_EQ(DeviceColours(parent), lit);
}

TEST_F(ChunkPaintTest, RelightingAfterPaintingLightsBothRoutineBitsPerTriangle) {
    Instance* both = MakeInstance("BOTH", {1}, material_);
    AddWithBuffers(both);
    MeshChunk& chunk = both->firstSurface->chunks[0];
    chunk.flags = MeshChunk::kFlagLightingMask;
    // Relight is called directly here, so the chunk is first marked as needing it.
    chunk.buffers.bufferFlags |= MeshChunk::kBufferRelight;
    chunk.Relight(scene_.firstView, 1);
    // The second vertex faces sideways.
    EXPECT_EQ(DeviceColours(both)[0], (Words{0x80FFFFFF, 0x80000000, 0x80FFFFFF}))
        << "the routine chooser prefers per-vertex lighting";

    // The painting bit is set by hand, so nothing is painted. Clearing it through SetChunkFlags is
    // what triggers the relighting under test.
    chunk.flags |= kFalseColor;
    both->SetChunkFlags(0, kFalseColor, &scene_);
    EXPECT_EQ(DeviceColours(both)[0], Words(3, 0x80FFFFFF)) << "the first vertex colours the triangle";
    // The mask held just the painting bit, so both lighting bits survive.
    EXPECT_EQ(chunk.flags, MeshChunk::kFlagLightingMask);
}

TEST_F(ChunkPaintTest, ScrolledCoordinatesReachTheDeviceAtTheNextRelight) {
    Instance* pond = MakeInstance("POND", {1}, material_);
    AddWithBuffers(pond);
    pond->ScrollTextureCoords(material_, 0, 0.25f, 0.125f);
    // The painting bit was never set on this chunk. Naming it in the mask without setting it is
    // enough to cause a relight, which carries the scrolled coordinates along.
    pond->SetChunkFlags(0, kFalseColor, &scene_);
    MeshChunk& chunk = pond->firstSurface->chunks[0];
    MeshSurface::LockBuffers(chunk, MeshSurface::kLockVertices);
    const auto* device = static_cast<const DeviceVertex*>(chunk.buffers.vertices);
    ASSERT_NE(device, nullptr);
    // Creating the buffers wrote set 0, taken from the work pair (12, 20), into the first pair.
    EXPECT_EQ(device[2].tex[0][0], 12.25f);
    // The scroll's second step is added to the work value: 20 + 0.125.
    EXPECT_EQ(device[2].tex[0][1], 20.125f);
    MeshSurface::UnlockBuffers(chunk, MeshSurface::kLockVertices);
    // The relight has used up the mark that the scroll left, so the coordinates are not pending
    // any more.
    EXPECT_EQ(chunk.buffers.bufferFlags & MeshChunk::kBufferCoordsChanged, 0u);
}

} // namespace

} // namespace chunk_flags_test

/*
 * Tests frame-animated and video texture stages, from the choice of one bitmap up to scenes read
 * back from the device. Scene::AdvanceMaterialAnimations runs the stage timers and marks stages as
 * due; Instance::AdvanceTextureFrames then moves currentFrame of the chunks whose stages carry the
 * mark, and Material::GetStageBitmap turns that frame into a bitmap. The mark belongs to the
 * material and the frame to the chunk, so instances that share a material can show different
 * pictures. Frames from the list's length up form a second set that stepping leaves alone. Several
 * tests set the mark by hand, to step without a timer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/transform_routines.h"
#include "engine/video_texture.h"
#include "engine/view.h"
#include "gfx_device_fixture.h"
#include "platform/movie/movie.h"
#include "platform/movie/writer/movie_writer.h"
#include "temp_dir.h"

namespace {

constexpr uint32_t kLoop = MaterialStage::kPlaybackLoop;
constexpr uint32_t kOnceHold = MaterialStage::kPlaybackOnceHold;
constexpr uint32_t kPingPong = MaterialStage::kPlaybackPingPong;
constexpr uint32_t kOnceHide = MaterialStage::kPlaybackOnceHide;
// Compiles into a record that draws both faces.
constexpr uint32_t kMaterialTwoSided = 0x800;

// Makes stage k of the material (added when missing) frame-animated with the frame list and mode over the
// bitmap array (owned by the caller); the material is marked animated.
void MakeFramed(Material& material, size_t k, const std::vector<int32_t>& list, uint32_t mode,
                Bitmap2D* bitmaps, int32_t frameCount = 4) {
    // Stages are added before the reference below is taken, since resize may move them.
    if (material.stages.size() <= k) {
        material.stages.resize(k + 1);
    }
    MaterialStage& stage = material.stages[k];
    stage.frameCount = frameCount;
    // The length of the list, not frameCount, decides where playback turns round and where the
    // second set starts. Tests rely on this with lists shorter and longer than the four bitmaps.
    stage.SetFrameList(list.data(), static_cast<int32_t>(list.size()));
    stage.SetPlaybackMode(mode);
    stage.bitmaps = bitmaps;
    // Added to the flags already there, because AdvanceMaterialAnimations passes over a material
    // without it.
    material.flags |= Material::kFlagAnimated;
}

// A material of one frame-animated stage over four bitmaps of its own.
struct FramedMaterial {
    explicit FramedMaterial(const std::vector<int32_t>& list = {0, 1, 2, 3}, uint32_t mode = kLoop) {
        bitmaps[0].SetFrameCount(4);
        MakeFramed(material, 0, list, mode, bitmaps);
    }

    // The number of the bitmap a chunk on frame f binds; -1 for none.
    int32_t Shown(int32_t f) const {
        const Bitmap2D* b = material.GetStageBitmap(f, 0);
        // The difference of the two pointers is the index in the array, which holds as long as the
        // stage points into this array.
        return b == nullptr ? -1 : static_cast<int32_t>(b - bitmaps);
    }

    // AdvanceTextureFrames does not clear the mark, so a single call with true lets a test step as
    // often as it likes.
    void SetDue(bool due) {
        for (MaterialStage& stage : material.stages) {
            stage.flags = due ? stage.flags | MaterialStage::kFlagFrameDue
                              : stage.flags & ~MaterialStage::kFlagFrameDue;
        }
    }

    // Declared before the material and so destroyed after it: the stages point at these bitmaps
    // without owning them.
    Bitmap2D bitmaps[4];
    Material material;
};

// A surface whose chunks use the materials in order (null: a chunk without one), marked as having framed
// stages.
MeshSurface* FramedSurface(const std::vector<Material*>& materials,
                           uint32_t flags = MeshSurface::kFlagStageFrames) {
    auto* surface = new MeshSurface;
    // Without kFlagStageFrames the stepping passes the whole surface over, even when its stages
    // are due.
    surface->flags = flags;
    for (Material* m : materials) {
        surface->chunks.emplace_back();
        surface->chunks.back().surface = surface;
        surface->chunks.back().material = m;
    }
    return surface;
}

// Lists the frames surface by surface in the order of appending, so the expected lists in the
// tests can be read by position.
std::vector<int32_t> Frames(const Instance& instance) {
    std::vector<int32_t> frames;
    for (const MeshSurface* s = instance.firstSurface; s != nullptr; s = s->next) {
        for (const MeshChunk& chunk : s->chunks) {
            frames.push_back(chunk.currentFrame);
        }
    }
    return frames;
}

void SetFrames(Instance& instance, int32_t f) {
    for (MeshSurface* s = instance.firstSurface; s != nullptr; s = s->next) {
        for (MeshChunk& chunk : s->chunks) {
            chunk.currentFrame = f;
        }
    }
}

using Ints = std::vector<int32_t>;

TEST(StageBitmap, FramesPickTheirFrameListEntryAndStrayOnesTheFirstBitmap) {
    // Entry 2 names a bitmap past the array, entry 3 a negative one.
    FramedMaterial framed({3, 1, 9, -1, 2});
    struct Case {
        int32_t frame;
        int32_t shown;
    };
    // INT_MIN has no positive counterpart in 32 bits, so its row covers the one frame for which
    // |f| cannot simply be taken by negating.
    const Case cases[] = {
        {-1, 0},      {0, 3},       {1, 1},           {4, 2},  // the first set
        {-4, 2},      {-2, 0},      {-3, 0},          {-5, 0}, // backward half by |f|; strays
        {5, 3},       {6, 1},       {9, 2},           {10, 0}, // the second set; past it
        {INT_MIN, 0}, {INT_MAX, 0}, {INT_MIN + 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(framed.Shown(c.frame), c.shown) << "frame " << c.frame;
    }

    // Stage numbers outside the stages give nothing.
    for (int32_t stage : {-1, 1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(framed.material.GetStageBitmap(0, stage), nullptr) << stage;
    }
    // A stage of one frame shows its first bitmap whatever the frame; a stage without bitmaps nothing.
    framed.material.stages[0].frameCount = 1;
    EXPECT_EQ(framed.Shown(2), 0);
    framed.material.stages[0].frameCount = 4;
    // With an empty list no frame has an entry, so even frame 0 counts as stray and shows the
    // first bitmap.
    framed.material.stages[0].SetFrameList(nullptr, 0);
    EXPECT_EQ(framed.Shown(0), 0);
    framed.material.stages[0].bitmaps = nullptr;
    EXPECT_EQ(framed.Shown(0), -1);
}

TEST(TextureFrames, PingPongRunsBackThroughTheNegativeFrames) {
    FramedMaterial framed({0, 1, 2, 3}, kPingPong);
    Instance instance;
    instance.AppendSurface(FramedSurface({&framed.material}));
    SetFrames(instance, 0);
    framed.SetDue(true);
    Ints frames;
    Ints shown;
    // The frame is noted before the step, so the first value in both lists belongs to the starting
    // frame.
    for (int step = 0; step < 8; ++step) {
        const int32_t f = Frames(instance)[0];
        frames.push_back(f);
        shown.push_back(framed.Shown(f));
        instance.AdvanceTextureFrames();
    }
    // After the last frame, 3, comes -(4 - 2) = -2. Counting up from there leads back to 0 without
    // showing the last picture twice.
    EXPECT_EQ(frames, (Ints{0, 1, 2, 3, -2, -1, 0, 1}));
    // Frame -2 shows entry 2, but -1 shows the first bitmap. The way back therefore reads 2, 0, 0,
    // and picture 1 does not appear in it.
    EXPECT_EQ(shown, (Ints{0, 1, 2, 3, 2, 0, 0, 1}));
}

TEST(TextureFrames, PlaybackModesStepTheChunkFrame) {
    struct Case {
        const char* what;
        uint32_t mode;
        int32_t start;
        Ints frames; // after each of the steps
        bool hidden;
    };
    // The list has three entries. From frame 2, loop goes to 0, once and hold stays, once and hide
    // goes to -1 and disables the instance, and ping-pong turns to -(3 - 2) = -1. In loop mode a
    // negative frame moves up by one until it reaches 0. Frame 3 is already the first of the
    // second set.
    const Case cases[] = {
        {"loop", kLoop, 0, {1, 2, 0, 1}, false},
        {"loop from a negative frame", kLoop, -3, {-2, -1, 0, 1}, false},
        {"once and hold", kOnceHold, 0, {1, 2, 2, 2}, false},
        {"once and hide", kOnceHide, 1, {2, -1, 0, 1}, true},
        {"ping-pong of three", kPingPong, 0, {1, 2, -1, 0}, false},
        {"bits 4 to 15 are ignored", kLoop | 0xFFF0, 1, {2, 0, 1, 2}, false},
        {"bits above 15 make another mode", kLoop | 0x10000, 1, {1, 1, 1, 1}, false},
        {"mode 0", 0, 1, {1, 1, 1, 1}, false},
        {"mode 5", 5, 1, {1, 1, 1, 1}, false},
        {"the second set is not advanced", kLoop, 3, {3, 3, 3, 3}, false},
        {"nor a frame beyond it", kLoop, INT_MAX, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, false},
        {"the lowest frame steps",
         kLoop,
         INT_MIN,
         {INT_MIN + 1, INT_MIN + 2, INT_MIN + 3, INT_MIN + 4},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FramedMaterial framed({0, 1, 2}, c.mode);
        Instance instance;
        // Two chunks share the material, to show that one mark moves both of them alike.
        instance.AppendSurface(FramedSurface({&framed.material, &framed.material}));
        SetFrames(instance, c.start);
        framed.SetDue(true);
        Ints after;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            instance.AdvanceTextureFrames();
            const Ints frames = Frames(instance);
            EXPECT_EQ(frames[0], frames[1]);
            after.push_back(frames[0]);
        }
        EXPECT_EQ(after, c.frames);
        // Read after the last step. Once and hide has by then moved on from -1 to 0 and 1, and the
        // instance is still disabled, so stepping does not bring it back.
        int32_t shownFlag = 0;
        instance.GetEnabled(&shownFlag, nullptr);
        EXPECT_EQ(shownFlag == 0, c.hidden);
    }
}

TEST(TextureFrames, OnlyDueStagesOfMarkedSurfacesStepAndEachDueStageStepsOnce) {
    FramedMaterial framed({0, 1, 2, 3});
    Material single; // one stage of one frame
    single.stages.resize(1);
    // Marked by hand, so that its chunk stays at 0 because a stage of one frame does not step, and
    // not for want of the mark.
    single.stages[0].flags = MaterialStage::kFlagFrameDue;
    Instance instance;
    instance.AppendSurface(FramedSurface({&framed.material, nullptr, &single}));
    instance.AppendSurface(FramedSurface({&framed.material}, 0)); // not marked
    SetFrames(instance, 0);

    instance.AdvanceTextureFrames();
    EXPECT_EQ(Frames(instance), (Ints{0, 0, 0, 0})) << "nothing due";

    framed.SetDue(true);
    instance.AdvanceTextureFrames();
    // The last chunk uses the same due material as the first and keeps 0, since its surface lacks
    // the flag.
    EXPECT_EQ(Frames(instance), (Ints{1, 0, 0, 0}));

    // A second animated stage steps the chunk again while it is due.
    Bitmap2D second[4];
    second[0].SetFrameCount(4);
    MakeFramed(framed.material, 1, {3, 2, 1, 0}, kLoop, second);
    // Marks the added stage too. Both lists have four entries, so the chunk takes two steps in one
    // call, from 1 to 3.
    framed.SetDue(true);
    instance.AdvanceTextureFrames();
    EXPECT_EQ(Frames(instance), (Ints{3, 0, 0, 0}));
    // Stage 0 is left as the one due stage, and its loop wraps from 3 to 0.
    framed.material.stages[1].flags &= ~MaterialStage::kFlagFrameDue;
    instance.AdvanceTextureFrames();
    EXPECT_EQ(Frames(instance), (Ints{0, 0, 0, 0}));
}

TEST(TextureFrames, TimersMarkDueFramesAndKeepTheRemainder) {
    Scene scene;
    auto* material = new Material;
    ASSERT_EQ(material->SetName("FLAGS", &scene.materialLib), kEngineOk);
    scene.materialLib.Append(material);
    Bitmap2D bitmaps[2];
    MakeFramed(*material, 0, {0, 1}, kLoop, bitmaps, 2);
    MakeFramed(*material, 1, {0, 1}, kLoop, bitmaps, 2);
    material->stages[0].frameTime = 0.25f;
    material->stages[1].frameTime = 0.0f; // steps every frame
    material->stages.emplace_back();      // one frame: never marked
    material->stages[2].frameTime = 0.25f;
    // The timer is already past the frame time, so this stage would be marked at the first call if
    // stages of one frame were looked at.
    material->stages[2].frameTimer = 1.0f;

    struct Step {
        float dt;
        bool due;
        float timer; // stage 0's, afterwards
    };
    // The timer is tested before the frame's seconds are added, and a due frame adds none.
    const Step steps[] = {
        {0.125f, false, 0.125f}, {0.125f, false, 0.25f},    {0.125f, true, 0.0f},   {0.375f, false, 0.375f},
        {0.125f, true, 0.125f},  {0.0625f, false, 0.1875f}, {0.5f, false, 0.6875f}, {0.0f, true, 0.1875f},
    };
    for (const Step& step : steps) {
        scene.AdvanceMaterialAnimations(step.dt);
        const MaterialStage& stage = material->stages[0];
        EXPECT_EQ((stage.flags & MaterialStage::kFlagFrameDue) != 0, step.due) << step.timer;
        EXPECT_EQ(stage.frameTimer, step.timer);
        // A frame time of 0 makes the stage due at each call, and its timer gathers nothing.
        EXPECT_NE(material->stages[1].flags & MaterialStage::kFlagFrameDue, 0u);
        EXPECT_EQ(material->stages[1].frameTimer, 0.0f);
        EXPECT_EQ(material->stages[2].flags, 0u);
        EXPECT_EQ(material->stages[2].frameTimer, 1.0f);
    }

    // Without the material's animated flag nothing is touched.
    material->flags &= ~Material::kFlagAnimated;
    // Cleared by hand, so that a mark set in spite of the missing flag would show.
    material->stages[0].flags = 0;
    scene.AdvanceMaterialAnimations(1.0f);
    EXPECT_EQ(material->stages[0].flags, 0u);
    EXPECT_EQ(material->stages[0].frameTimer, 0.1875f);
    // The bitmaps are locals declared after the scene and are destroyed before it, so the stages
    // of its material must not go on pointing at them.
    for (MaterialStage& stage : material->stages) {
        stage.bitmaps = nullptr;
    }
}

TEST(TextureFrames, SetTextureFrameWithAndWithoutAMaterial) {
    FramedMaterial framed({0, 1, 2, 3});
    // The list of two puts frames 2 and 3 out of this material's first set while the other
    // material still accepts them.
    FramedMaterial other({0, 1});
    Material plain;
    plain.stages.resize(1);
    Instance instance;
    instance.AppendSurface(FramedSurface({&framed.material, &other.material}));
    instance.AppendSurface(FramedSurface({&plain, nullptr, &framed.material}));
    SetFrames(instance, 0);

    struct Case {
        const char* what;
        int32_t frame;
        const Material* material;
        int32_t stage;
        Ints frames;
    };
    // The cases run one after another on the same instance, so a refused call is expected to leave
    // the frames of the case before it. Positions 0 and 4 are chunks of the framed material, 1 has
    // the list of two, 2 the stage of one frame and 3 no material.
    const Case cases[] = {
        {"the material's chunks", 2, &framed.material, 0, {2, 0, 0, 0, 2}},
        {"a frame of the second set is refused", 4, &framed.material, 0, {2, 0, 0, 0, 2}},
        {"a negative frame is taken", INT_MIN, &framed.material, 0, {INT_MIN, 0, 0, 0, INT_MIN}},
        {"a stage the material lacks", 1, &framed.material, 1, {INT_MIN, 0, 0, 0, INT_MIN}},
        {"a negative stage", 1, &framed.material, -1, {INT_MIN, 0, 0, 0, INT_MIN}},
        {"a stage of one frame", 0, &plain, 0, {INT_MIN, 0, 0, 0, INT_MIN}},
        {"without a material, each chunk by its first stage", 1, nullptr, 0, {1, 1, 0, 0, 1}},
        {"below one list's length only", 3, nullptr, 7, {3, 1, 0, 0, 3}},
    };
    for (const Case& c : cases) {
        // A null material also makes the stage number meaningless: 7 exists nowhere, yet frame 3
        // reaches both framed chunks. The chunk with two entries keeps its 1, because 3 is beyond
        // its list.
        instance.SetTextureFrame(c.frame, c.material, c.stage);
        EXPECT_EQ(Frames(instance), c.frames) << c.what;
    }
}

TEST(TextureFrames, ASecondFrameSetKeepsItsPictureWhileTheFirstAnimates) {
    // The list runs backwards, so frame and bitmap numbers differ and cannot be mistaken for each
    // other: frame 1 shows bitmap 2.
    FramedMaterial framed({3, 2, 1, 0});
    Instance still;
    Instance moving;
    still.AppendSurface(FramedSurface({&framed.material}));
    moving.AppendSurface(FramedSurface({&framed.material}));
    SetFrames(still, 1);
    SetFrames(moving, 1);
    // 1 + 4 = 5, the same list entry in the set that stepping leaves alone.
    still.UseSecondFrameSet(&framed.material, 0);
    EXPECT_EQ(Frames(still), Ints{5});
    still.UseSecondFrameSet(&framed.material, 0);
    EXPECT_EQ(Frames(still), Ints{5}) << "already in the second set";
    framed.SetDue(true);
    Ints stillShown;
    Ints movingShown;
    for (int step = 0; step < 5; ++step) {
        still.AdvanceTextureFrames();
        moving.AdvanceTextureFrames();
        stillShown.push_back(framed.Shown(Frames(still)[0]));
        movingShown.push_back(framed.Shown(Frames(moving)[0]));
    }
    EXPECT_EQ(stillShown, (Ints{2, 2, 2, 2, 2}));
    // The chunk goes through frames 2, 3, 0, 1, 2, and the reversed list turns them into these
    // bitmaps.
    EXPECT_EQ(movingShown, (Ints{1, 0, 3, 2, 1}));

    still.UseFirstFrameSet(&framed.material, 0);
    EXPECT_EQ(Frames(still), Ints{1});
    still.UseFirstFrameSet(&framed.material, 0);
    EXPECT_EQ(Frames(still), Ints{1}) << "already in the first set";
    // The stage is still marked, so back in the first set the chunk steps again, from 1 to 2.
    still.AdvanceTextureFrames();
    EXPECT_EQ(Frames(still), Ints{2});

    // Stage numbers outside the material, stages of one frame and other materials leave the frames; the
    // lowest frame moves without overflow.
    Material plain;
    plain.stages.resize(1);
    for (int32_t stage : {-1, 1, INT_MIN}) {
        still.UseSecondFrameSet(&framed.material, stage);
        still.UseFirstFrameSet(&framed.material, stage);
    }
    still.UseSecondFrameSet(&plain, 0);
    still.UseSecondFrameSet(nullptr, 0);
    EXPECT_EQ(Frames(still), Ints{2});
    // A negative frame does not count as being in the second set, so the length of 4 is added to
    // it as well, and the result is still negative.
    SetFrames(still, INT_MIN);
    still.UseSecondFrameSet(&framed.material, 0);
    EXPECT_EQ(Frames(still), Ints{INT_MIN + 4});
}

// ---- Through a scene, drawn ----

class TextureFramesDrawTest : public gfxdevicetest::GfxDeviceTest {
protected:
    // The colours differ in their lower three bytes, because the top byte is masked off before
    // they are compared.
    static constexpr uint32_t kColours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};

    void SetUp() override {
        GfxDeviceTest::SetUp();
        // Installed just when the global pointer is empty. A filled routinesOwner_ later tells
        // TearDown that the pointer was set here and has to be cleared here.
        if (gEngineRecords.transformRoutines == nullptr) {
            TransformRoutines::Install(gEngineRecords.transformRoutines, routinesOwner_);
        }
        for (int i = 0; i < 4; ++i) {
            textures_.push_back(Hold(SolidTexture(4, 4, kColours[i])));
            // The bitmap gets the bare pointer, while textures_ holds on to the texture.
            bitmaps_[i].texture = textures_.back().get();
        }
        bitmaps_[0].SetFrameCount(4);
    }

    void TearDown() override {
        // The order matters: first the bitmaps drop their borrowed pointers, then the textures are
        // released, and the base class, which was set up first, is taken down last.
        for (Bitmap2D& b : bitmaps_) {
            b.texture = nullptr;
        }
        textures_.clear();
        if (routinesOwner_ != nullptr) {
            // The routines go with routinesOwner_ when the fixture is destroyed, so the global
            // must not be left pointing at them.
            gEngineRecords.transformRoutines = nullptr;
        }
        GfxDeviceTest::TearDown();
    }

    // A quad across the view from x0 to x1 (y -4 to 4) at z 10, one chunk of the material.
    static Instance* Quad(const char* name, float x0, float x1, Material* material) {
        auto* instance = new Instance;
        std::strncpy(instance->name, name, sizeof instance->name - 1);
        MeshSurface* surface =
            FramedSurface({material}, MeshSurface::kFlagStageFrames | MeshSurface::kFlagTriangleList);
        MeshChunk& chunk = surface->chunks[0];
        for (int i = 0; i < 4; ++i) {
            MeshVertex v;
            // Bit 0 of i picks x and bit 1 picks y, so the corners come in the order (x0, -4),
            // (x1, -4), (x0, 4), (x1, 4).
            v.position = Vector3{(i & 1) != 0 ? x1 : x0, (i & 2) != 0 ? 4.0f : -4.0f, 10.0f};
            v.normal = Vector3{0, 0, -1};
            chunk.vertices.push_back(v);
        }
        // Two triangles that turn in the same direction and share the edge between corners 1 and
        // 2.
        chunk.indices = {0, 1, 2, 1, 3, 2};
        // Comes after the vertices are in, since the bounds are worked out from them.
        surface->ComputeBounds(1);
        instance->AppendSurface(surface);
        return instance;
    }

    std::vector<HeldTexture> textures_;
    Bitmap2D bitmaps_[4];
    std::unique_ptr<TransformRoutines> routinesOwner_;
};

TEST_F(TextureFramesDrawTest, ScenesStepAndDrawThePingPongFramesAndKeepASecondSetStill) {
    Scene scene;
    scene.settings |= Scene::kSettingShadowsOff;
    auto* material = new Material;
    ASSERT_EQ(material->SetName("BOARD", &scene.materialLib), kEngineOk);
    scene.materialLib.Append(material);
    // Assigned before MakeFramed adds the animated flag; the other way round, this line would wipe
    // it out and nothing would step.
    material->flags = kMaterialTwoSided;
    // These bitmaps belong to the fixture and outlive the scene, so unlike local ones they need
    // not be unhooked at the end.
    MakeFramed(*material, 0, {0, 1, 2, 3}, kPingPong, bitmaps_);
    material->stages[0].colorOp = 1; // the texture alone
    material->stages[0].frameTime = 0.0f;

    // Both quads share the material and with it the due mark; what sets them apart is the frame in
    // their chunks.
    Instance* moving = Quad("MOVING", 1.0f, 8.0f, material);
    Instance* still = Quad("STILL", -8.0f, -1.0f, material);
    scene.AddInstance(moving);
    scene.AddInstance(still);
    for (Instance* i : {moving, still}) {
        ASSERT_EQ(i->firstSurface->CreateDeviceBuffers(), kEngineOk);
    }
    BuildRenderLists(scene.materialLib, scene.renderLists, gGfxDevice.GetTextureStageCount());
    // Makes room for both instances. Registering puts them into the slots, which the check below
    // confirms before anything is drawn.
    scene.animationSlots.assign(2, nullptr);
    scene.firstInstance->RegisterAnimatedTree(scene);
    ASSERT_EQ(scene.animationSlots, (std::vector<Instance*>{moving, still}));
    View* view = nullptr;
    ASSERT_EQ(scene.CreateView(&view, "MAIN"), kEngineOk);
    view->SetViewport(0, 0, kWidth, kHeight, 1);
    view->SetClipPlanes(1.0f, 100.0f);
    // 1.5707964 is a quarter turn in radians. Seen from the origin, the view at z 10 reaches 10
    // units to either side, so quads that end at 8 and -8 lie inside it.
    view->SetFieldOfView(1.5707964f, 1.5707964f, 1);
    view->SetActive(1);
    scene.AddView(view);

    SetFrames(*moving, 0);
    SetFrames(*still, 1);
    // Moves the chunk from frame 1 to 5, which keeps picture 1 while the shared material animates
    // the other quad.
    still->UseSecondFrameSet(material, 0);
    std::vector<uint32_t> movingDrawn;
    std::vector<uint32_t> stillDrawn;
    for (int frame = 0; frame < 8; ++frame) {
        // A frame time of 0 makes every frame due from the first Render on.
        scene.Render();
        const std::vector<uint32_t> pixels = ReadBackBuffer();
        // Column 48 lies on the moving quad on the right, column 16 on the still one on the left.
        movingDrawn.push_back(At(pixels, 48, 32));
        stillDrawn.push_back(At(pixels, 16, 32));
    }
    const auto c = [](int i) { return kColours[i] & 0xFFFFFF; };
    // The frames behind these are 0, 1, 2, 3, -2, -1, 0, 1. Eight pictures take seven steps,
    // because the first Render still draws the starting frame, and so the chunk ends on the frame
    // drawn last.
    EXPECT_EQ(movingDrawn, (std::vector<uint32_t>{c(0), c(1), c(2), c(3), c(2), c(0), c(0), c(1)}));
    EXPECT_EQ(stillDrawn, std::vector<uint32_t>(8, c(1)));
    EXPECT_EQ(Frames(*moving), Ints{1});
    EXPECT_EQ(Frames(*still), Ints{5});
}

// ---- Video stages ----

class VideoStageTest : public gfxdevicetest::GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        // The switch is global to the engine, so its value is kept here and put back in TearDown
        // for the tests that follow.
        savedVideo_ = gEngineRecords.videoTextures;
        // Paths set by an earlier test must not lead the search for the movie away from the
        // temporary directory.
        gEngineRecords.searchPaths.Reset();
    }
    void TearDown() override {
        gEngineRecords.videoTextures = savedVideo_;
        GfxDeviceTest::TearDown();
    }

    uint32_t FirstPixel(Texture& texture) const {
        auto* bits = static_cast<const uint8_t*>(
            gGfxDevice.LockSurface(&texture, 0, Texture::kKindSystem | Texture::kFlagReadOnly));
        if (bits == nullptr) {
            // The 0 returned after a failure cannot pass for a result, as no step expects black.
            ADD_FAILURE() << "texture cannot be locked";
            return 0;
        }
        uint32_t value = 0;
        // The pixel is copied out before the unlock, after which the pointer is no longer to be
        // used.
        std::memcpy(&value, bits, 4);
        gGfxDevice.UnlockSurface(&texture, 0, Texture::kKindSystem);
        return value & 0xFFFFFF;
    }

    // Has to stay ahead of inDir_, which is initialised from its path and is destroyed before it.
    TempDir dir_;
    ScopedCurrentDir inDir_{dir_.Path()};
    int32_t savedVideo_ = 0;
};

TEST_F(VideoStageTest, FetchingAVideoStageCopiesTheDueFrameWhileVideoTexturesAreOn) {
    platform::movie::WriterFormat format;
    format.width = 8;
    format.height = 8;
    format.framesPerSecond = 10;
    // Two pictures of 64 pixels, one behind the other, red and then green. At 10 a second the
    // green one falls due at 0.1 seconds.
    std::vector<uint32_t> pixels(8 * 8, 0xFFFF0000);
    pixels.insert(pixels.end(), 8 * 8, 0xFF00FF00);
    std::string error;
    ASSERT_TRUE(platform::movie::WriteMovie(dir_.File("SCREEN.BIK").c_str(), format, pixels, &error))
        << error;

    VideoTexture* video = nullptr;
    ASSERT_EQ(VideoTexture::Open(&video, "screen", 0, nullptr), kEngineOk) << gfxdevicetest::ErrorText();
    // Declared before the material that takes over the movie, because the time source refers to
    // this variable and must not outlive it.
    double now = 0.0;
    video->movie->SetTimeSource([&now] { return now; });
    // Starts out black, a colour in neither picture, so the red of the first step proves that a
    // copy was made.
    HeldTexture texture = Hold(SolidTexture(8, 8, 0xFF000000));
    Bitmap2D bitmap;
    bitmap.texture = texture.get();
    Material material;
    material.CreateStages(1);
    material.SetStageVideo(0);
    // From here on the stage owns the video, and the bare pointer is not released by the test.
    material.stages[0].video.reset(video);
    material.stages[0].bitmaps = &bitmap;

    struct Step {
        int32_t videoTextures;
        double seconds;
        uint32_t colour;
        bool resident; // the device copy is still current
    };
    const Step steps[] = {
        {1, 0.0, 0xFF0000, false},
        {0, 0.1, 0xFF0000, true}, // off: the movie waits
        {1, 0.1, 0x00FF00, false},
        {1, 0.15, 0x00FF00, false}, // no new frame due: the copy is refreshed anyway
    };
    for (const Step& step : steps) {
        gEngineRecords.videoTextures = step.videoTextures;
        now = step.seconds;
        // Set anew before each fetch. Copying a picture into the texture clears the flag, so
        // finding it still set afterwards means that nothing was copied.
        texture->flags |= Texture::kFlagResident;
        // Frame 7 is beyond anything the stage has; with its single frame it returns the one
        // bitmap whatever the number.
        EXPECT_EQ(material.GetStageBitmap(7, 0), &bitmap);
        EXPECT_EQ(FirstPixel(*texture), step.colour) << step.seconds;
        EXPECT_EQ((texture->flags & Texture::kFlagResident) != 0, step.resident) << step.seconds;
    }

    // A video stage of several frames is frame-animated and leaves the movie alone.
    Bitmap2D pair[2];
    pair[0].SetFrameCount(2);
    pair[0].texture = texture.get();
    material.stages[0].bitmaps = pair;
    // The switch is still 1 from the last step, so it is the frame count that keeps the movie out.
    material.stages[0].frameCount = 2;
    // Well past the movie's last picture, so the green found below is the copy made earlier.
    now = 1.0;
    EXPECT_EQ(material.GetStageBitmap(-1, 0), pair);
    EXPECT_EQ(FirstPixel(*texture), 0x00FF00u);
    // The bitmaps give up the pointers they borrowed, while the texture itself is still held by
    // its own variable.
    pair[0].texture = nullptr;
    bitmap.texture = nullptr;
}

} // namespace

/*
 * Tests the path from materials and a scene's instances to filled render queues, up to drawing on
 * a device in the last test. Compiling a material gives a RenderRecord with stage states, flags
 * and a queue sized by the material's reference count, and BuildRenderLists spreads these records
 * over four lists. Scene::Render then walks the views, instances and groups and puts the chunks it
 * finds visible into the queues, which the tests read back to see what was drawn. Materials and
 * instances therefore have to be in place before the lists are built. The fixtures share the
 * global gEngineRecords and put back what they change in it.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/mesh_surface.h"
#include "engine/render_record.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/transform_routines.h"
#include "engine/view.h"
#include "engine/vis_group.h"
#include "gfx_device_fixture.h"

namespace {

constexpr float kPi = 3.14159265f;

// ---- Compiling materials into render records ----

struct CompileCase {
    // Serves both as the failure message and, with punctuation replaced, as the name of the
    // generated test, so it has to differ from row to row.
    const char* what;
    uint32_t materialFlags;
    uint32_t stageType;
    int32_t colorOp;
    uint32_t stageFlags;
    int32_t stage;        // the stage under test; the ones before it are plain base stages
    int32_t deviceStages; // the device's texture-stage count
    // From here on come the expected results: first the flags of the whole record, then the states
    // of the one stage under test.
    uint32_t recordFlags;
    int32_t colorMode, alphaMode, coordIndex, mipFilter, addressU, addressV;
};

// GoogleTest finds this by argument-dependent lookup and prints the label of a failing case
// instead of a dump of the struct's bytes.
void PrintTo(const CompileCase& c, std::ostream* os) {
    *os << c.what;
}

class CompileTest : public testing::TestWithParam<CompileCase> {};

// Builds a material whose last stage is the one under test, compiles it and compares that stage's
// states and the record flags with the table row. The earlier stages are plain base stages with op
// 4, so a row such as "stage 2 on a two-stage device" depends only on the position of its own
// stage.
TEST_P(CompileTest, StageStatesAndRecordFlags) {
    const CompileCase& c = GetParam();
    Material material;
    material.CreateStages(c.stage + 1);
    for (MaterialStage& stage : material.stages) {
        stage.type = MaterialStage::kTypeBase;
        stage.colorOp = 4;
    }
    MaterialStage& tested = material.stages[static_cast<size_t>(c.stage)];
    tested.type = c.stageType;
    tested.colorOp = c.colorOp;
    tested.flags = c.stageFlags;
    // A set number other than 0 and 1 shows where the coordinate index comes from: base stages
    // pass the 3 on, reflection rows expect 1, and the alpha image and untextured rows expect 0.
    tested.texCoordSet = 3;
    material.flags = c.materialFlags;
    // The reference count becomes the queue capacity: 5 users give 5 entries.
    material.referenceCount = 5;

    RenderRecord record;
    // A leftover count from earlier use, so that the check for 0 below shows that Compile empties
    // the queue.
    record.queuedCount = 2;
    record.Compile(material, c.deviceStages);
    EXPECT_EQ(record.flags, c.recordFlags) << c.what;
    const StageStates& states = record.stages[c.stage];
    EXPECT_EQ(states.colorMode, c.colorMode) << c.what;
    EXPECT_EQ(states.alphaMode, c.alphaMode) << c.what;
    EXPECT_EQ(states.coordIndex, c.coordIndex) << c.what;
    EXPECT_EQ(states.mipFilter, c.mipFilter) << c.what;
    EXPECT_EQ(states.addressU, c.addressU) << c.what;
    EXPECT_EQ(states.addressV, c.addressV) << c.what;
    // Stages past the material's keep their construction values.
    if (c.stage < 7) {
        // The guard on the stage number keeps this index at 7 or below.
        EXPECT_EQ(record.stages[c.stage + 1].colorMode, StageStates::kDefaultColorMode) << c.what;
    }
    EXPECT_EQ(record.queueCapacity, 5);
    EXPECT_EQ(record.queuedCount, 0);
    EXPECT_EQ(record.queue.size(), 5u);
}

constexpr uint32_t kBase = MaterialStage::kTypeBase;
constexpr uint32_t kReflect = MaterialStage::kTypeReflection;

// Each row expects 0x100 in the record flags, and the other bits add up: a blended material (0x20)
// gives 0x800 and a keyed stage (0x80) gives 0x1, so both together give 0x901. Keying also turns
// the alpha mode to 3, and blending turns op 3's alpha mode from 4 to 2. A stage at or past the
// device's stage count falls back to colour mode 1 and alpha mode 2, whatever its op, but a count
// of 0 sets no limit: stage 1 with op 3 then keeps 3 and 4.
INSTANTIATE_TEST_SUITE_P(
    RenderRecord, CompileTest,
    testing::Values(
        // what, material flags, type, colour op, stage flags, stage, device stages, record flags,
        // colour mode, alpha mode, coordinate index, MIP filter, address u, address v
        CompileCase{"base op 1", 0, kBase, 1, 0, 0, 2, 0x100, 1, 2, 3, 0, 0, 0},
        CompileCase{"base op 2", 0, kBase, 2, 0, 0, 2, 0x100, 2, 2, 3, 0, 0, 0},
        CompileCase{"base op 3", 0, kBase, 3, 0, 0, 2, 0x100, 3, 4, 3, 0, 0, 0},
        CompileCase{"base op 4", 0, kBase, 4, 0, 0, 2, 0x100, 4, 2, 3, 0, 0, 0},
        CompileCase{"base op 5", 0, kBase, 5, 0, 0, 2, 0x100, 9, 4, 3, 0, 0, 0},
        CompileCase{"base op 6", 0, kBase, 6, 0, 0, 2, 0x100, 10, 4, 3, 0, 0, 0},
        CompileCase{"base op 7", 0, kBase, 7, 0, 0, 2, 0x100, 11, 4, 3, 0, 0, 0},
        CompileCase{"base op 0 keeps", 0, kBase, 0, 0, 0, 2, 0x100, 7, 0, 3, 0, 0, 0},
        CompileCase{"base op 9 keeps", 0, kBase, 9, 0, 0, 2, 0x100, 7, 0, 3, 0, 0, 0},
        CompileCase{"base with the surface bit", 0, kBase | 0x200000, 2, 0, 0, 2, 0x100, 2, 2, 3, 0, 0, 0},
        CompileCase{"stage 1 on a one-stage device", 0, kBase, 3, 0, 1, 1, 0x100, 1, 2, 3, 0, 0, 0},
        CompileCase{"stage 1 on a two-stage device", 0, kBase, 3, 0, 1, 2, 0x100, 3, 4, 3, 0, 0, 0},
        CompileCase{"stage 2 on a two-stage device", 0, kBase, 6, 0, 2, 2, 0x100, 1, 2, 3, 0, 0, 0},
        CompileCase{"stage 1 without a device", 0, kBase, 3, 0, 1, 0, 0x100, 3, 4, 3, 0, 0, 0},
        CompileCase{"reflection", 0, kReflect, 4, 0, 1, 2, 0x100, 8, 1, 1, 0, 0, 0},
        CompileCase{"dynamic reflection", 0, kReflect | 0x4000, 4, 0, 0, 2, 0x100, 8, 1, 1, 0, 0, 0},
        CompileCase{"alpha image", 0, MaterialStage::kTypeAlphaImage, 4, 0, 0, 2, 0x900, 2, 2, 0, 0, 0, 0},
        CompileCase{"untextured keeps", 0, MaterialStage::kTypeUntextured, 4, 0, 0, 2, 0x100, 7, 0, 0, 0, 0,
                    0},
        CompileCase{"two-sided", 0x800, kBase, 4, 0, 0, 2, 0x104, 4, 2, 3, 0, 0, 0},
        CompileCase{"specular", 0x40, kBase, 4, 0, 0, 2, 0x500, 4, 2, 3, 0, 0, 0},
        CompileCase{"blended", 0x20, kBase, 3, 0, 0, 2, 0x900, 3, 2, 3, 0, 0, 0},
        CompileCase{"keyed", 0, kBase, 4, 0x80, 0, 2, 0x101, 4, 3, 3, 0, 0, 0},
        CompileCase{"blended and keyed", 0x20, kBase, 4, 0x80, 0, 2, 0x901, 4, 3, 3, 0, 0, 0},
        CompileCase{"texture factor", 0, kBase, 4, 0x200, 0, 2, 0x100, 6, 2, 3, 0, 0, 0},
        CompileCase{"MIP files", 0, kBase, 4, 0x4, 0, 2, 0x100, 4, 2, 3, 1, 0, 0},
        CompileCase{"MIP generated", 0, kBase, 4, 0x8, 0, 2, 0x100, 4, 2, 3, 1, 0, 0},
        CompileCase{"clamp u, mirror v", 0, kBase, 4, 0x400 | 0x2000, 0, 2, 0x100, 4, 2, 3, 0, 1, 2},
        CompileCase{"mirror u, clamp v", 0, kBase, 4, 0x1000 | 0x800, 0, 2, 0x100, 4, 2, 3, 0, 2, 1},
        CompileCase{"clamp wins over mirror", 0, kBase, 4, 0x400 | 0x1000 | 0x800 | 0x2000, 0, 2, 0x100, 4, 2,
                    3, 0, 1, 1}),
    [](const testing::TestParamInfo<CompileCase>& test) {
        // GoogleTest accepts only letters, digits and underscores in a parameterised name, and no
        // duplicates. "clamp u, mirror v" becomes "clamp_u__mirror_v", so two labels that differ
        // only in punctuation would collide.
        std::string name;
        // The cast matters because std::isalnum is undefined for negative values, which a plain
        // char can hold.
        for (const char* p = test.param.what; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

// Compile takes the material by reference and writes to it: the reflection stage's set goes from 2
// to 1, while the base stage keeps its 2. The second half compiles the same record again and
// again, so each result also shows that the previous queue was replaced.
TEST(RenderRecordCompile, ReflectionStagesTakeCoordinateSetOneInTheMaterial) {
    Material material;
    material.CreateStages(2);
    material.stages[1].type = MaterialStage::kTypeReflection;
    material.stages[1].texCoordSet = 2;
    material.stages[0].texCoordSet = 2;
    RenderRecord record;
    record.Compile(material, 1);
    EXPECT_EQ(material.stages[1].texCoordSet, 1);
    EXPECT_EQ(material.stages[0].texCoordSet, 2);

    // A material nobody uses has no queue; Destruct frees a queue.
    material.referenceCount = 0;
    record.Compile(material, 1);
    EXPECT_EQ(record.queueCapacity, 0);
    EXPECT_TRUE(record.queue.empty());
    material.referenceCount = 3;
    record.Compile(material, 1);
    record.Destruct();
    // The capacity is checked rather than the size, since merely clearing the vector would empty
    // it but keep its memory.
    EXPECT_EQ(record.queue.capacity(), 0u);
    EXPECT_EQ(record.queueCapacity, 0);
}

// Makes a one-stage material and hands it to the library as a raw pointer; callers use the result
// but never delete it. The references argument stands in for users counted elsewhere and becomes
// the queue capacity when the records are built.
Material* AppendMaterial(MaterialLib& library, const char* name, uint32_t flags, int32_t references = 0) {
    auto* material = new Material;
    EXPECT_EQ(material->SetName(name, &library), kEngineOk);
    material->CreateStages(1);
    material->flags = flags;
    material->referenceCount = references;
    library.Append(material);
    // Written a second time so that the material ends up with exactly the caller's flags, whatever
    // the append did to them.
    material->flags = flags;
    return material;
}

// Two flag bits choose the list: neither gives list 1, 0x100 alone list 0, both (0x120) list 2 and
// 0x20 alone list 3. The renderIndex counts within the list, not the library, so PLAIN2 gets 1
// although it is the fourth material.
TEST(RenderRecordLists, EveryMaterialGetsARecordInTheListItsFlagsChoose) {
    MaterialLib library;
    Material* plain1 = AppendMaterial(library, "PLAIN1", 0, 2);
    Material* sky = AppendMaterial(library, "SKY", 0x100, 1);
    Material* glass = AppendMaterial(library, "GLASS", 0x20, 4);
    Material* plain2 = AppendMaterial(library, "PLAIN2", 0x40, 0);
    Material* cloud = AppendMaterial(library, "CLOUD", 0x120, 7);
    std::vector<RenderRecord> lists[4];
    // Stale records that the build has to replace: the list must end with 2 entries, not 9 or 11.
    lists[1].resize(9);
    BuildRenderLists(library, lists, 2);
    EXPECT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[1].size(), 2u);
    EXPECT_EQ(lists[2].size(), 1u);
    EXPECT_EQ(lists[3].size(), 1u);
    EXPECT_EQ(plain1->renderIndex, 0);
    EXPECT_EQ(plain2->renderIndex, 1);
    EXPECT_EQ(sky->renderIndex, 0);
    EXPECT_EQ(glass->renderIndex, 0);
    EXPECT_EQ(cloud->renderIndex, 0);
    EXPECT_EQ(lists[1][0].queueCapacity, 2);
    EXPECT_EQ(lists[1][1].queueCapacity, 0);
    // 0x100, which every compiled record here has, plus 0x400 for the material's specular bit
    // 0x40.
    EXPECT_EQ(lists[1][1].flags, 0x500u);
    EXPECT_EQ(lists[2][0].queueCapacity, 7);
    EXPECT_EQ(lists[3][0].flags & RenderRecord::kFlagBlend, RenderRecord::kFlagBlend);
}

// ---- Scenes to traverse ----

// Box vertices from lo to hi as one chunk of a built, solid surface with the material.
MeshSurface* BoxSurface(const Vector3& lo, const Vector3& hi, Material* material, int32_t chunks = 1) {
    // The chunks get vertices but no indices. That is enough for bounds, culling and queueing; the
    // test that really draws adds its own triangles.
    auto* surface = new MeshSurface;
    for (int32_t c = 0; c < chunks; ++c) {
        surface->chunks.emplace_back();
        MeshChunk& chunk = surface->chunks.back();
        chunk.surface = surface;
        chunk.material = material;
        for (int i = 0; i < 8; ++i) {
            MeshVertex vertex;
            // The three low bits of i choose low or high for x, y and z, so i = 5 (binary 101) is
            // the corner (hi.x, lo.y, hi.z).
            vertex.position = Vector3{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
            chunk.vertices.push_back(vertex);
        }
    }
    // Has to come after the last vertex is added, because culling works on the bounds found here.
    surface->ComputeBounds(1);
    return surface;
}

Instance* BoxInstance(const char* name, const Vector3& lo, const Vector3& hi, Material* material,
                      uint32_t flags = 0) {
    auto* instance = new Instance;
    std::strncpy(instance->name, name, sizeof instance->name - 1);
    instance->flags = flags;
    instance->AppendSurface(BoxSurface(lo, hi, material));
    return instance;
}

// A box of side 2 centred on (x, y, z).
Instance* Cube(const char* name, float x, float y, float z, Material* material, uint32_t flags = 0) {
    return BoxInstance(name, {x - 1, y - 1, z - 1}, {x + 1, y + 1, z + 1}, material, flags);
}

// A scene with one material in list 1 and one active view at the origin looking along +z (90 degrees both
// ways, clip 1 to 1000). Instances are added, then Prepare() builds the records as scene preparation does.
class TraversalTest : public testing::Test {
protected:
    void SetUp() override {
        // Installed only when nobody has done so yet. A non-null routinesOwner_ then tells
        // TearDown that the global pointer belongs to this fixture and has to be cleared.
        if (gEngineRecords.transformRoutines == nullptr) {
            TransformRoutines::Install(gEngineRecords.transformRoutines, routinesOwner_);
        }
        savedMask_ = gEngineRecords.visibilityMask;
        gEngineRecords.visibilityMask = 0xFFFFFFFF;
        material_ = AppendMaterial(scene_.materialLib, "PLAIN", 0);
        view_ = MakeView("MAIN");
        scene_.AddView(view_);
    }
    void TearDown() override {
        gEngineRecords.visibilityMask = savedMask_;
        if (routinesOwner_ != nullptr) {
            // Cleared while the owner still holds the routines; they are freed with the fixture,
            // and a pointer left in the global records would dangle in the next test.
            gEngineRecords.transformRoutines = nullptr;
        }
    }

    // Returns an active view that the scene does not draw from yet: the caller still has to pass
    // it to AddView. No position is set, so the camera stays at the origin looking along +z.
    View* MakeView(const char* name) {
        View* view = nullptr;
        EXPECT_EQ(scene_.CreateView(&view, name), kEngineOk);
        view->SetViewport(0, 0, 64, 64, 1);
        view->SetClipPlanes(1.0f, 1000.0f);
        view->SetFieldOfView(kPi / 2, kPi / 2, 1);
        view->SetActive(1);
        return view;
    }

    // Call it after the instances are added: joining the scene raises the reference counts of
    // their materials, and those counts fix the queue capacities here. A chunk added later would
    // not be counted and could find its queue full.
    void Prepare() { BuildRenderLists(scene_.materialLib, scene_.renderLists, 1); }

    // A group of the scene that claims the named instances (already added to the scene) and is bounded.
    VisGroup* Group(const char* name, std::initializer_list<const char*> members, uint32_t type = 0) {
        auto* group = new VisGroup;
        EXPECT_EQ(group->SetName(name, type), kEngineOk);
        scene_.AddGroup(group);
        for (const char* member : members) {
            group->AddInstanceName(member);
        }
        // The names are matched to instances first, because the bounds are taken from the members.
        // Members have to be in the scene by now, and once claimed they are drawn through the
        // group instead of with the ungrouped instances.
        group->ResolveInstances();
        group->ComputeBounds();
        return group;
    }

    // Names of the queued entries' instances, every list and record in order.
    std::vector<std::string> Queued() const {
        std::vector<std::string> names;
        for (const std::vector<RenderRecord>& list : scene_.renderLists) {
            for (const RenderRecord& record : list) {
                // Runs to queuedCount and not to the size of the queue vector, which stays at full
                // capacity and can hold entries from an earlier frame.
                for (int32_t i = 0; i < record.queuedCount; ++i) {
                    names.emplace_back(record.queue[static_cast<size_t>(i)].instance->name);
                }
            }
        }
        return names;
    }

    using Names = std::vector<std::string>;

    // Stays null when the routines were already installed before the test. Declared before scene_,
    // so the scene is destroyed first.
    std::unique_ptr<TransformRoutines> routinesOwner_;
    uint32_t savedMask_ = 0;
    Scene scene_;
    Material* material_ = nullptr;
    View* view_ = nullptr;
};

TEST_F(TraversalTest, UngroupedInstancesHiddenDisabledAndChildren) {
    // Children are attached before their parent joins the scene, which then counts the whole tree.
    scene_.AddInstance(Cube("AHEAD", 0, 0, 50, material_));
    scene_.AddInstance(Cube("BEHIND", 0, 0, -50, material_));
    Instance* hidden = Cube("HIDDEN", 0, 0, 60, material_, Instance::kFlagHidden);
    hidden->AttachChild(Cube("HIDDENKID", 0, 0, 70, material_), 0);
    scene_.AddInstance(hidden);
    Instance* parent = Cube("PARENT", 5, 0, 50, material_);
    parent->AttachChild(Cube("HIDDENCHILD", 5, 0, 60, material_, Instance::kFlagHidden), 0);
    scene_.AddInstance(parent);
    Instance* disabled = Cube("DISABLED", -5, 0, 50, material_, Instance::kFlagDisabled);
    disabled->AttachChild(Cube("DISABLEDKID", -5, 0, 60, material_), 0);
    scene_.AddInstance(disabled);
    Prepare();
    scene_.Render();
    // A hidden top-level instance goes with its children; a hidden child is drawn; a disabled instance's
    // children are drawn without it.
    EXPECT_EQ(Queued(), (Names{"AHEAD", "PARENT", "HIDDENCHILD", "DISABLEDKID"}));
    // The second top-level instance, which is BEHIND. Its culled flag shows that the traversal
    // reached it and rejected it by position, not that it was missed.
    const MeshSurface* behind = scene_.firstInstance->nextSibling->firstSurface;
    EXPECT_EQ(behind->flags & MeshSurface::kFlagCullMask, MeshSurface::kFlagCulled);
}

// An instance is drawn only if every bit of its mask is set in both the view's and the engine's
// mask. With 0x6 against a view mask of 0x4, bit 0x2 is missing, so one shared bit is not enough.
// A mask of 0 asks for nothing and passes even when the other masks are 0.
TEST_F(TraversalTest, VisibilityMasksOfInstanceViewAndEngine) {
    struct Case {
        uint32_t instanceMask, viewMask, engineMask;
        bool drawn;
    };
    const Case cases[] = {
        {0x4, 0xFFFFFFFF, 0xFFFFFFFF, true}, {0x4, ~0x4u, 0xFFFFFFFF, false},
        {0x4, 0xFFFFFFFF, ~0x4u, false},     {0x0, 0x0, 0x0, true},
        {0x6, 0x4, 0xFFFFFFFF, false},       {0x6, 0x6, 0x7, true},
    };
    Instance* cube = Cube("MASKED", 0, 0, 50, material_);
    scene_.AddInstance(cube);
    Prepare();
    for (const Case& c : cases) {
        cube->visibilityMask = c.instanceMask;
        view_->visibilityMask = c.viewMask;
        gEngineRecords.visibilityMask = c.engineMask;
        scene_.Render();
        EXPECT_EQ(Queued().size(), c.drawn ? 1u : 0u)
            << std::hex << c.instanceMask << " " << c.viewMask << " " << c.engineMask;
    }
}

TEST_F(TraversalTest, AChildFailingTheMasksStopsItsLaterSiblings) {
    Instance* parent = Cube("P", 0, 0, 50, material_);
    Instance* a = Cube("A", 2, 0, 50, material_);
    Instance* b = Cube("B", 4, 0, 50, material_);
    Instance* c = Cube("C", 6, 0, 50, material_);
    parent->AttachChild(a, 0);
    parent->AttachChild(b, 0);
    parent->AttachChild(c, 0);
    scene_.AddInstance(parent);
    // Only B carries the bit the view lacks. C would pass the masks itself but follows B in the
    // sibling list and is lost with it, while the walk goes on with the parent's next sibling,
    // NEXT.
    b->visibilityMask = 0x4;
    view_->visibilityMask = ~0x4u;
    scene_.AddInstance(Cube("NEXT", -4, 0, 50, material_));
    Prepare();
    scene_.Render();
    EXPECT_EQ(Queued(), (Names{"P", "A", "NEXT"}));
}

TEST_F(TraversalTest, EngineMaskSetters) {
    Engine engine;
    struct Case {
        uint32_t bits;
        int32_t on;
        uint32_t after;
    };
    // The steps build on each other: 0xFFFFFFFF without 0xF0 is 0xFFFFFF0F, adding 0x30 gives
    // 0xFFFFFF3F, removing 0x1 gives 0xFFFFFF3E, and an empty set of bits changes nothing.
    const Case cases[] = {
        {0xF0, 0, 0xFFFFFF0F}, {0x30, 1, 0xFFFFFF3F}, {0x1, 0, 0xFFFFFF3E}, {0x0, 1, 0xFFFFFF3E}};
    gEngineRecords.visibilityMask = 0xFFFFFFFF;
    // Saved here because TearDown puts back only the visibility mask.
    const uint32_t savedLoad = gEngineRecords.instanceLoadMask;
    gEngineRecords.instanceLoadMask = 0xFFFFFFFF;
    for (const Case& c : cases) {
        engine.SetVisibilityMask(c.bits, c.on);
        engine.SetInstanceLoadMask(c.bits, c.on);
        EXPECT_EQ(gEngineRecords.visibilityMask, c.after);
        EXPECT_EQ(gEngineRecords.instanceLoadMask, c.after);
    }
    gEngineRecords.instanceLoadMask = savedLoad;
}

TEST_F(TraversalTest, ViewTreeDrawsOnlyActiveViewsAndOnlyTheFirstChild) {
    scene_.AddInstance(Cube("AHEAD", 0, 0, 50, material_));
    Prepare();
    std::vector<std::string> drawn;
    struct Recorder {
        std::vector<std::string>* drawn;
        const char* name;
    };
    View* child = MakeView("CHILD");
    View* second = MakeView("SECOND");
    scene_.AddView(child);
    scene_.AddView(second);
    view_->AddChild(child);
    view_->AddChild(second);
    // The callbacks get raw pointers to these entries, so the array and the vector it points to
    // have to outlive the last Render of the test.
    Recorder records[3] = {{&drawn, "MAIN"}, {&drawn, "CHILD"}, {&drawn, "SECOND"}};
    const ViewRenderCallback record = [](void* data) {
        auto* r = static_cast<Recorder*>(data);
        r->drawn->push_back(r->name);
    };
    view_->SetRenderCallback(record, &records[0]);
    child->SetRenderCallback(record, &records[1]);
    second->SetRenderCallback(record, &records[2]);

    scene_.Render();
    EXPECT_EQ(drawn, (Names{"MAIN", "CHILD"}));

    // An inactive view draws nothing itself, but its active first child still draws.
    drawn.clear();
    view_->SetActive(0);
    scene_.Render();
    EXPECT_EQ(drawn, Names{"CHILD"});
    // MAIN is inactive, so the queue was filled by the child view's own traversal.
    EXPECT_EQ(Queued(), Names{"AHEAD"});

    drawn.clear();
    view_->SetActive(1);
    child->SetActive(0);
    scene_.Render();
    // SECOND is active but does not step in for the inactive first child.
    EXPECT_EQ(drawn, Names{"MAIN"});
}

TEST_F(TraversalTest, DynamicGroupsAreCulledStorageAndEmptyGroupsNeverDrawn) {
    scene_.AddInstance(Cube("NEAROBJ", 0, 0, 50, material_));
    scene_.AddInstance(Cube("BACKOBJ", 0, 0, -50, material_));
    scene_.AddInstance(Cube("STOREOBJ", 0, 0, 40, material_));
    scene_.AddInstance(Cube("LOOSE", 3, 0, 30, material_));
    Prepare();
    VisGroup* nearGroup = Group("NEAR", {"NEAROBJ"});
    Group("BACK", {"BACKOBJ"});
    Group("STORE", {"STOREOBJ"}, VisGroup::kTypeStorage);
    VisGroup* empty = Group("EMPTY", {});
    scene_.Render();
    // LOOSE was added last but comes first, because the ungrouped instances are visited before the
    // groups.
    EXPECT_EQ(Queued(), (Names{"LOOSE", "NEAROBJ"}));
    EXPECT_EQ(nearGroup->State(), VisGroup::kStateInside);
    EXPECT_EQ(empty->State(), VisGroup::kStateOutside);

    // View flag 0x800 draws every group whatever its culling, but never a storage or empty one.
    view_->flags |= View::kFlagAllGroups;
    scene_.Render();
    EXPECT_EQ(Queued(), (Names{"LOOSE", "NEAROBJ"}));
    // The surfaces themselves are still culled: BACKOBJ was visited (culled) rather than skipped.
    const MeshSurface* back = scene_.FindGroup("BACK")->firstInstance->firstSurface;
    EXPECT_EQ(back->flags & MeshSurface::kFlagCullMask, MeshSurface::kFlagCulled);

    // Neither group method: only the ungrouped instances.
    scene_.settings &= ~Scene::kGroupMethodMask;
    scene_.Render();
    EXPECT_EQ(Queued(), Names{"LOOSE"});
}

TEST_F(TraversalTest, LinkSingleDrawsTheCameraGroupAndItsVisibleLinksOnce) {
    scene_.AddInstance(BoxInstance("HOMEOBJ", {-10, -10, -10}, {10, 10, 10}, material_));
    scene_.AddInstance(Cube("AHEADOBJ", 0, 0, 55, material_));
    scene_.AddInstance(Cube("BACKOBJ", 0, 0, -55, material_));
    scene_.AddInstance(Cube("SIDEOBJ", 2, 0, 80, material_));
    scene_.AddInstance(Cube("STOREOBJ", -2, 0, 80, material_));
    Prepare();
    VisGroup* home = Group("HOME", {"HOMEOBJ"});
    Group("AHEAD", {"AHEADOBJ"});
    Group("BACK", {"BACKOBJ"});
    Group("SIDE", {"SIDEOBJ"});
    Group("STORE", {"STOREOBJ"}, VisGroup::kTypeStorage);
    for (const char* link : {"AHEAD", "BACK", "NOWHERE", "HOME", "AHEAD", "STORE"}) {
        home->AddLinkName(link);
    }
    // Links are stored by name and looked up here, so the groups they name have to be in the scene
    // already.
    home->ResolveLinks();
    scene_.SetGroupMethod(Scene::kSettingLinkSingle);

    view_->SetPosition(0, 0, 5); // camera at (0, 0, -5), inside HOME
    scene_.Render();
    EXPECT_EQ(scene_.cameraGroup, home);
    // SIDE is in view but not linked; BACK is linked but behind; the unresolved, self and repeated links
    // add nothing; a linked storage group is never drawn.
    EXPECT_EQ(Queued(), (Names{"HOMEOBJ", "AHEADOBJ"}));

    // Outside every group: every group is culled and drawn as with DYNAMIC.
    view_->SetPosition(0, 0, 30);
    scene_.Render();
    EXPECT_EQ(scene_.cameraGroup, nullptr);
    EXPECT_EQ(Queued(), (Names{"HOMEOBJ", "AHEADOBJ", "SIDEOBJ"}));
}

TEST_F(TraversalTest, QueuesAreSizedAtPrepareAndOnlyRefilledPerFrame) {
    Material* second = AppendMaterial(scene_.materialLib, "SECOND", 0x20);
    Instance* twoChunks = new Instance;
    std::strncpy(twoChunks->name, "TWO", sizeof twoChunks->name - 1);
    twoChunks->AppendSurface(BoxSurface({-1, -1, 49}, {1, 1, 51}, material_, 2));
    twoChunks->AppendSurface(BoxSurface({-1, -1, 49}, {1, 1, 51}, second));
    scene_.AddInstance(twoChunks);
    Prepare();
    RenderRecord& plain = scene_.renderLists[1][0];
    RenderRecord& blended = scene_.renderLists[3][0];
    ASSERT_EQ(plain.queueCapacity, 2);
    ASSERT_EQ(blended.queueCapacity, 1);
    // Compared after each frame to show that rendering reuses the storage and never reallocates
    // it.
    const RenderEntry* plainQueue = plain.queue.data();
    for (int frame = 0; frame < 3; ++frame) {
        scene_.Render();
        EXPECT_EQ(plain.queuedCount, 2);
        EXPECT_EQ(blended.queuedCount, 1);
        EXPECT_EQ(plain.queue.data(), plainQueue);
        EXPECT_EQ(plain.queue.size(), 2u);
    }
    EXPECT_EQ(plain.queue[1].chunk, &twoChunks->firstSurface->chunks[1]);
    EXPECT_EQ(plain.queue[0].surface, twoChunks->firstSurface);
    EXPECT_EQ(blended.queue[0].material, second);

    // A queue that is full drops the chunk for this view.
    plain.queueCapacity = 1;
    scene_.Render();
    EXPECT_EQ(plain.queuedCount, 1);
}

TEST(MeshSurfaceQueue, ChunksGoToTheirRecordsAndTheSurfaceIsMarked) {
    Scene scene;
    Material* plain = AppendMaterial(scene.materialLib, "PLAIN", 0, 1);
    Material* sky = AppendMaterial(scene.materialLib, "SKY", 0x100, 1);
    Material* orphan = AppendMaterial(scene.materialLib, "LATE", 0, 0);
    BuildRenderLists(scene.materialLib, scene.renderLists, 1);
    // A material whose list changed after the records were built has no record to take its chunks.
    orphan->flags = 0x120;
    MeshSurface surface;
    for (Material* m : {plain, sky, orphan, static_cast<Material*>(nullptr)}) {
        surface.chunks.emplace_back();
        surface.chunks.back().material = m;
        surface.chunks.back().buffers.bufferFlags = MeshChunk::kBufferLit | MeshChunk::kBufferFilled;
    }
    Instance instance;
    surface.Queue(&scene, &instance);
    EXPECT_EQ(scene.renderLists[1][0].queuedCount, 1);
    EXPECT_EQ(scene.renderLists[0][0].queuedCount, 1);
    EXPECT_EQ(scene.renderLists[0][0].queue[0].chunk, &surface.chunks[1]);
    EXPECT_EQ(scene.renderLists[0][0].queue[0].instance, &instance);
    // Without 0x1000000 and 0x20 the chunks lose "filled" and "lit"; then the surface gets both.
    for (const MeshChunk& chunk : surface.chunks) {
        // Holds for all four chunks, including the two that no record took.
        EXPECT_EQ(chunk.buffers.bufferFlags & (MeshChunk::kBufferLit | MeshChunk::kBufferFilled), 0u);
    }
    EXPECT_EQ(surface.flags & (MeshSurface::kFlagVerticesPlaced | MeshSurface::kFlagLit),
              MeshSurface::kFlagVerticesPlaced | MeshSurface::kFlagLit);
    // Now both stay; a second queueing overflows the one-entry queues and is dropped.
    for (MeshChunk& chunk : surface.chunks) {
        chunk.buffers.bufferFlags = MeshChunk::kBufferLit | MeshChunk::kBufferFilled;
    }
    surface.Queue(&scene, &instance);
    EXPECT_EQ(scene.renderLists[1][0].queuedCount, 1);
    EXPECT_EQ(surface.chunks[0].buffers.bufferFlags, MeshChunk::kBufferLit | MeshChunk::kBufferFilled);

    // A shadow-only surface is not queued at all.
    scene.ResetRenderQueues();
    surface.flags = MeshSurface::kFlagShadowObject;
    surface.Queue(&scene, &instance);
    EXPECT_EQ(scene.renderLists[1][0].queuedCount, 0);
    // The exact match shows that the surface was not marked as placed or lit either.
    EXPECT_EQ(surface.flags, MeshSurface::kFlagShadowObject);
}

TEST_F(TraversalTest, MoveableInstancesAreCulledWhereTheirMatrixPutsThem) {
    Instance* car = BoxInstance("CAR", {-1, -1, -1}, {1, 1, 1}, material_, Instance::kFlagMoveable);
    scene_.AddInstance(car);
    Prepare();
    car->SetPosition(0, 0, 40);
    scene_.Render();
    EXPECT_EQ(Queued(), Names{"CAR"});
    const MeshSurface* surface = car->firstSurface;
    EXPECT_NEAR(surface->worldCenter.z, 40.0f, 1e-5f);
    EXPECT_NE(surface->flags & MeshSurface::kFlagWorldCenter, 0u);

    car->SetPosition(0, 0, -40);
    scene_.Render();
    EXPECT_TRUE(Queued().empty());
    EXPECT_NEAR(surface->worldCenter.z, -40.0f, 1e-5f);

    // Straddling the left edge: the world corners are computed for the frustum test.
    car->SetPosition(40, 0, 40);
    scene_.Render();
    EXPECT_EQ(Queued(), Names{"CAR"});
    EXPECT_NE(surface->flags & MeshSurface::kFlagWorldCorners, 0u);
    // At 90 degrees the frustum's side runs along |x| = z. The cube spans 39 to 41 in both, so its
    // corner (39, 41) is inside and (41, 39) outside, and the centre alone cannot settle it.
    // Corner 0 has the high x: 40 + 1 = 41.
    EXPECT_NEAR(surface->worldCorners[0].x, 41.0f, 1e-5f);
}

TEST_F(TraversalTest, RebuildBitRelightsAndClearsAsTheRenderModeSays) {
    Instance* inView = Cube("IN", 0, 0, 50, material_);
    Instance* outOfView = Cube("OUT", 0, 0, -50, material_);
    scene_.AddInstance(inView);
    scene_.AddInstance(outOfView);
    Prepare();
    const auto relightPending = [](const Instance* instance) {
        return (instance->firstSurface->flags & MeshSurface::kFlagRelight) != 0;
    };
    struct Case {
        uint32_t mode;
        bool outStillPending;
        uint32_t settingsAfter;
    };
    // The rebuild bit is gone after the frame in each mode. Mode 0 relights only what is drawn,
    // mode 1 relights everything and stays set, and mode 2 relights everything once and clears
    // itself.
    const Case cases[] = {
        {0, true, 0},
        {Scene::kSettingRenderMode1, false, Scene::kSettingRenderMode1},
        {Scene::kSettingRenderMode2, false, 0},
    };
    for (const Case& c : cases) {
        // Replaces all settings, so the group method has to be given again. The surfaces carry
        // over: OUT is still waiting from the first round when the second begins.
        scene_.settings = Scene::kSettingDynamic | Scene::kSettingRebuild | c.mode;
        scene_.Render();
        EXPECT_EQ(scene_.settings, Scene::kSettingDynamic | c.settingsAfter) << std::hex << c.mode;
        // A visible static surface is relit when drawn; one out of view only by a full relight.
        EXPECT_FALSE(relightPending(inView)) << std::hex << c.mode;
        EXPECT_EQ(relightPending(outOfView), c.outStillPending) << std::hex << c.mode;
        EXPECT_EQ(Queued(), Names{"IN"});
    }
}

TEST(SceneTextures, IdleTimeAdvancesOnlyForResidentTextures) {
    Scene scene;
    auto* frames = new Bitmap2D[3];
    // Tells the library that the pointer leads to an array of 3 frames. The third gets no texture,
    // so the idle-time update also meets a frame without one.
    frames[0].frameCount = 3;
    Texture resident;
    Texture notResident;
    resident.flags = Texture::kFlagResident;
    resident.idleTime = 1.0f;
    frames[0].texture = &resident;
    frames[1].texture = &notResident;
    scene.materialLib.AddBitmaps(frames);
    scene.AdvanceTextureAnimations(0.25f);
    scene.AdvanceTextureAnimations(0.5f);
    EXPECT_FLOAT_EQ(resident.idleTime, 1.75f);
    EXPECT_EQ(notResident.idleTime, 0.0f);
    // The test owns the two textures.
    frames[0].texture = nullptr;
    frames[1].texture = nullptr;
}

// ---- With a device ----

class TraversalDeviceTest : public gfxdevicetest::GfxDeviceTest {};

TEST_F(TraversalDeviceTest, RenderBracketsTheFrameAndDrawsTheQueuedChunks) {
    namespace gfx = gfxdevicetest::gfx;
    Scene scene;
    Material* material = AppendMaterial(scene.materialLib, "FLAT", 0);
    // Has to be set before the lists are built, since Compile reads the stage type into the
    // record.
    material->stages[0].type = MaterialStage::kTypeUntextured;
    Instance* quad = Cube("QUAD", 0, 0, 10, material);
    MeshChunk& chunk = quad->firstSurface->chunks[0];
    // Two triangles over corners 0 to 3, the face with the low z: at z = 9 it is the side nearest
    // the camera.
    chunk.indices = {0, 1, 2, 1, 3, 2};
    quad->firstSurface->flags |= MeshSurface::kFlagTriangleList;
    scene.AddInstance(quad);
    // Done after the indices and the triangle-list flag are set, so that the buffers are made from
    // the finished chunk.
    ASSERT_EQ(quad->firstSurface->CreateDeviceBuffers(), kEngineOk);
    BuildRenderLists(scene.materialLib, scene.renderLists, gGfxDevice.GetTextureStageCount());
    View* view = nullptr;
    ASSERT_EQ(scene.CreateView(&view, "MAIN"), kEngineOk);
    view->SetViewport(8, 8, 48, 48, 1);
    view->SetClipPlanes(1.0f, 100.0f);
    view->SetFieldOfView(kPi / 2, kPi / 2, 1);
    view->SetActive(1);
    scene.AddView(view);

    // Clears the counters so that the one draw call checked below can only come from this frame.
    gGfxDevice.ResetSendCounters();
    scene.Render();
    EXPECT_EQ(gGfxDevice.lastResult, gfx::kOk);
    EXPECT_EQ(scene.renderLists[1][0].queuedCount, 1);
    EXPECT_EQ(gGfxDevice.drawCalls, 1u);
    gfx::Viewport viewport;
    gGfxDevice.device->GetViewport(&viewport);
    EXPECT_EQ(viewport.x, 8u);
    EXPECT_EQ(viewport.width, 48u);
    // The frame is closed again: a new one can begin.
    EXPECT_EQ(gGfxDevice.BeginScene(), gfx::kOk);
    EXPECT_EQ(gGfxDevice.EndScene(), gfx::kOk);
    // The buffers go while the fixture's device still exists, before its TearDown.
    quad->firstSurface->ReleaseDeviceBuffers();
}

} // namespace

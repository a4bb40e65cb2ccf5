/*
 * Exercises scenes from both ends: some tests write mesh and scene files to a scratch folder and
 * load them through the engine, others build a Scene on the stack and call its methods directly.
 * The file-based tests check progress reports, failure cleanup, scene list links and the counts
 * and render records made from the loaded instances. The stack-based ones cover fog, ambient
 * colour, views, lights, instances, picking, chunk flags and shadow receivers. Engine records, the
 * device's screen size and the progress reports are global state, so tests that touch them swap,
 * reset or clear them around their checks. The device tests also draw a frame, then release and
 * rebuild the resources.
 */
#include "engine/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/actor_manager.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/font.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/scn_reader.h"
#include "engine/transform_routines.h"
#include "engine/view.h"
#include "engine_support/engine_records_scope.h"
#include "gfx_device_fixture.h"
#include "lib/font_page.h"
#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/mts_writer.h"
#include "temp_dir.h"

namespace scene_test {

namespace {

std::string ErrorText() {
    return gEngineError.text;
}

// A triangle in the y = 0 plane whose one chunk uses the named material.
std::string TriangleMesh(const std::string& material) {
    // The corners are (-2,0,0), (2,0,0) and (0,0,4). The chunk has to be in the mesh before faces
    // and box are derived from it, and both have to exist before the mesh is serialised.
    tools::MtsMesh mesh;
    tools::MtsMaterial paint;
    paint.name = material;
    mesh.materials.push_back(paint);
    tools::MtsChunk chunk;
    chunk.vertices.resize(3);
    chunk.vertices[0].position[0] = -2.0f;
    chunk.vertices[1].position[0] = 2.0f;
    chunk.vertices[2].position[2] = 4.0f;
    chunk.indices = {0, 1, 2};
    mesh.chunks.push_back(chunk);
    tools::AddFacesFromChunks(mesh);
    tools::ComputeBox(mesh);
    const std::vector<uint8_t> bytes = tools::WriteMts410(mesh);
    return std::string(bytes.begin(), bytes.end());
}

// An instance block of one mesh.
std::string InstanceBlock(const std::string& name, const std::string& mesh, const std::string& extra = "") {
    // The closing brace is appended straight after extra, so extra must be whole lines that each
    // end in a newline, as in "actor=VEHICLE\n".
    return "INSTANCE=" + name + "\n{\nmeshfile=" + mesh + "\n" + extra + "}\n";
}

// Scene files in a scratch folder that is the current folder; scenes load without device resources.
class SceneTest : public testing::Test {
protected:
    // cwd_ is built from dir_.Path(), which works because dir_ is declared, and so constructed,
    // before it. The meshes are written here so that each test only has to supply scene text.
    SceneTest() : cwd_(dir_.Path()) {
        dir_.Write("post.mts", TriangleMesh("STEEL"));
        dir_.Write("kerb.mts", TriangleMesh("PAINT"));
    }

    // Each call overwrites the same track.scn, so a test that loads twice gets two scenes from
    // different text under one file name. The engine's return code is passed through for the
    // caller to assert on.
    int32_t Load(const std::string& text, Scene** out) {
        dir_.Write("track.scn", text);
        return records_.engine.LoadScene(out, "track.scn", Scene::kSettingNoDevice);
    }

    // Members are destroyed in reverse order: cwd_ first, then dir_, and records_ last. Keep this
    // order, since cwd_ depends on dir_.
    EngineRecordsScope records_;
    TempDir dir_;
    ScopedCurrentDir cwd_;
};

// What the progress callback saw.
std::vector<std::pair<int32_t, float>> gReports;

// The callback has no parameter through which a test object could be reached, so the reports go to
// a global vector in the order they arrive.
void RecordProgress(int32_t startFlag, float percent) {
    gReports.emplace_back(startFlag, percent);
}

// The test records every report of one load and then checks the sequence as a whole: the endpoints
// exactly, the steps between them by range and order.
TEST_F(SceneTest, LoadReportsProgressFromZeroThroughTwentyToOneHundred) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        // Even numbers use post.mts and odd ones kerb.mts, so eight instances share two meshes and
        // two materials.
        text += InstanceBlock("Post" + std::to_string(i), i % 2 == 0 ? "post.mts" : "kerb.mts");
    }
    // The vector outlives a single test, so reports left from an earlier load must go before this
    // one is recorded.
    gReports.clear();
    int token = 0;
    gEngineRecords.loadProgress.SetCallback(RecordProgress, &token);
    Scene* scene = nullptr;
    ASSERT_EQ(Load(text, &scene), kEngineOk) << ErrorText();
    // Unhooked before the checks, because token is a local and its address must not stay
    // registered after the test returns.
    gEngineRecords.loadProgress.SetCallback(nullptr, nullptr);

    // This is an assertion rather than an expectation because front() and back() below are
    // undefined on an empty vector.
    ASSERT_GE(gReports.size(), 4u);
    EXPECT_EQ(gReports.front(), std::make_pair(LoadProgress::kStartFlag, 0.0f));
    EXPECT_EQ(gReports.back(), std::make_pair(0, 100.0f));
    bool sawInstancePhase = false;
    bool sawTwenty = false;
    bool sawPreparation = false;
    // Starts at 1 because report 0 is the one carrying the start flag. It also gives each step a
    // predecessor for the check that the percentage never falls.
    for (size_t i = 1; i < gReports.size(); ++i) {
        const auto [flag, percent] = gReports[i];
        EXPECT_EQ(flag, 0) << i;
        EXPECT_GE(percent, LoadProgress::kMinimumReport) << i;
        EXPECT_GE(percent, gReports[i - 1].second) << i;
        // The flags accumulate over the loop, so one report strictly inside a range is enough.
        // Exactly 20 marks the border and counts for neither neighbour.
        sawInstancePhase |= percent > 0.0f && percent < 20.0f;
        sawTwenty |= percent == 20.0f;
        sawPreparation |= percent > 20.0f && percent < 100.0f;
    }
    EXPECT_TRUE(sawInstancePhase);
    EXPECT_TRUE(sawTwenty);
    EXPECT_TRUE(sawPreparation);
    EXPECT_EQ(gEngineRecords.loadProgress.phase.load(), 3);
    EXPECT_EQ(gEngineRecords.loadProgress.totalInstances.load(), 8);
}

// The failing file first opens an archive and adds a search path, then names a mesh that does not
// exist, so the load stops when there is already something to undo.
TEST_F(SceneTest, AFailedLoadFreesTheSceneAndWhatItsFileOpened) {
    tools::MasPacker packer;
    const std::string props = "fogmode=linear\n";
    ASSERT_TRUE(packer.Add("props.scn", props.data(), props.size(), false));
    ASSERT_TRUE(packer.Write(dir_.File("props.mas")));

    Scene* first = nullptr;
    ASSERT_EQ(Load(InstanceBlock("Ground", "post.mts"), &first), kEngineOk) << ErrorText();

    // Starts out non-null so that the null check below proves the failed load overwrote the
    // pointer, rather than leaving it as it was.
    Scene* second = first;
    ASSERT_EQ(Load("masfile=props.mas\nsearchpath=extra\n" + InstanceBlock("Ghost", "ghost.mts"), &second),
              kEngineError);
    EXPECT_EQ(second, nullptr);
    // The file says ghost.mts but the message carries the name in upper case.
    EXPECT_EQ(ErrorText(), "Could not locate mesh file GHOST.MTS");
    // The first scene stays alone in the list; the temporary archive and search path are gone.
    EXPECT_EQ(gEngineRecords.sceneListHead, first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(gEngineRecords.masArchives.Count(), 0);
    EXPECT_EQ(gEngineRecords.searchPaths.Count(), 0);

    // Non-null again for the same reason: a rejected file name must also null the caller's
    // pointer.
    Scene* none = first;
    EXPECT_EQ(records_.engine.LoadScene(&none, "", 0), kEngineError);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(ErrorText(), "Illegal scene file name ");
    // With no place to return the scene the call reports an error, even though track.scn names a
    // file that exists.
    EXPECT_EQ(records_.engine.LoadScene(nullptr, "track.scn", 0), kEngineError);
}

// Two loads make a two-element list. New scenes join at the tail, so the head stays on the first
// until that one is destroyed.
TEST_F(SceneTest, ScenesLoadIntoThemselvesJoinTheListAndDestroyUnlinksThem) {
    Scene* first = nullptr;
    Scene* second = nullptr;
    ASSERT_EQ(Load(InstanceBlock("A", "post.mts"), &first), kEngineOk) << ErrorText();
    ASSERT_EQ(Load(InstanceBlock("B", "post.mts"), &second), kEngineOk) << ErrorText();
    EXPECT_EQ(gEngineRecords.sceneListHead, first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->previous, first);
    EXPECT_EQ(first->engine, &records_.engine);
    // While a scene loads it is the current one: its meshes' materials join its own library.
    const Material* steel = second->firstInstance->firstSurface->chunks[0].material;
    ASSERT_NE(steel, nullptr);
    // Both scenes have a material called STEEL, so comparing the library pointer, not the name,
    // shows which scene owns this one.
    EXPECT_EQ(steel->library, &second->materialLib);
    // The settings bits of the load are ORed into the scene's word.
    EXPECT_EQ(second->settings & Scene::kSettingNoDevice, Scene::kSettingNoDevice);

    EXPECT_EQ(records_.engine.DestroyScene(first), kEngineOk);
    // Destroying the head moves the list on to its successor, whose back link must become null.
    // Destroying a null scene counts as success.
    EXPECT_EQ(gEngineRecords.sceneListHead, second);
    EXPECT_EQ(second->previous, nullptr);
    EXPECT_EQ(records_.engine.DestroyScene(nullptr), kEngineOk);
}

TEST_F(SceneTest, ReleaseEmptiesTheSceneAndClearsTheActors) {
    // The actor is registered before the load so that it is already known when the scene file's
    // actor line refers to it.
    ASSERT_EQ(records_.manager.AddActor("VEHICLE", nullptr, 0), kEngineOk);
    Scene* scene = nullptr;
    ASSERT_EQ(Load("VIEW=Main\n{\n}\nLIGHT=Sun\n{\ntype=directional\n}\n" +
                       InstanceBlock("Car", "post.mts", "actor=VEHICLE\n"),
                   &scene),
              kEngineOk)
        << ErrorText();
    // Release empties the scene but does not delete the object, which is why the checks below can
    // still use the pointer.
    EXPECT_EQ(scene->Release(), kEngineOk);
    EXPECT_EQ(scene->GetFirstView(), nullptr);
    EXPECT_EQ(scene->firstInstance, nullptr);
    // The file spells the light Sun; lookups here use the upper-case form, as with the view and
    // instance names elsewhere.
    EXPECT_EQ(scene->FindLight("SUN"), nullptr);
    for (const std::vector<RenderRecord>& list : scene->renderLists) {
        EXPECT_TRUE(list.empty());
    }
    EXPECT_EQ(records_.manager.FindActor("VEHICLE"), nullptr);
    EXPECT_EQ(scene->LoadFile(nullptr), kEngineOk);
}

// Three instances over two materials give totals that can be worked out by hand: STEEL is used by
// A and C, PAINT by B alone.
TEST_F(SceneTest, PrepareCountsRecordsAndFillsAnimationSlots) {
    Scene* scene = nullptr;
    ASSERT_EQ(
        Load(InstanceBlock("A", "post.mts") + InstanceBlock("B", "kerb.mts") + InstanceBlock("C", "post.mts"),
             &scene),
        kEngineOk)
        << ErrorText();
    // Each instance brings one surface with one triangle of three vertices, hence 3 instances, 3
    // surfaces, 3 faces and 3 x 3 = 9 static vertices.
    EXPECT_EQ(scene->instanceCount, 3);
    EXPECT_EQ(scene->surfaceCount, 3);
    EXPECT_EQ(scene->faceCount, 3);
    EXPECT_EQ(scene->staticVertexCount, 9);
    EXPECT_EQ(scene->animationSlots.size(), 3u);
    int32_t records = 0;
    for (int32_t list = 0; list < 4; ++list) {
        EXPECT_EQ(scene->recordCounts[list], static_cast<int32_t>(scene->renderLists[list].size())) << list;
        records += scene->recordCounts[list];
    }
    // Render records are per material, not per instance: three chunks but only STEEL and PAINT, so
    // two records over the four lists.
    EXPECT_EQ(records, 2);
    // Each chunk is one entry of its material's queue.
    Material* steel = scene->materialLib.FindMaterial("STEEL");
    ASSERT_NE(steel, nullptr);
    // A material's flags choose the list and renderIndex the position in it. The capacity is 2
    // because the chunks of A and C both queue on STEEL.
    EXPECT_EQ(scene->renderLists[MaterialLib::ListOf(steel->flags)][steel->renderIndex].queueCapacity, 2);
    // Every surface was built for drawing.
    for (int32_t i = 0; i < scene->GetInstanceCount(); ++i) {
        EXPECT_NE(scene->GetInstance(i)->firstSurface->flags & MeshSurface::kFlagBuilt, 0u) << i;
    }
}

TEST(SceneSettings, FogSettersKeepTheirRanges) {
    Scene scene;
    // Zeroed so that the equality checks below see only the bits the setters raise.
    scene.settings = 0;
    scene.SetFogRange(10.0f, 200.0f);
    EXPECT_EQ(scene.settings, Scene::kSettingFogChanged);
    // The two ends are handled separately: the negative start is ignored and keeps 10, while the
    // end still changes from 200 to 50.
    scene.SetFogRange(-1.0f, 50.0f);
    float start = 0.0f;
    float end = 0.0f;
    scene.GetFogRange(&start, &end);
    EXPECT_FLOAT_EQ(start, 10.0f);
    EXPECT_FLOAT_EQ(end, 50.0f);
    // A start beyond the end pulls the end up to it, so (100, 50) is stored as (100, 100) and the
    // range never runs backwards.
    scene.SetFogRange(100.0f, 50.0f);
    scene.GetFogRange(&start, &end);
    EXPECT_FLOAT_EQ(start, 100.0f);
    EXPECT_FLOAT_EQ(end, 100.0f);
    scene.GetFogRange(nullptr, nullptr);

    scene.settings = 0;
    // Densities of 1.5 and -0.1 are refused, not clamped, and a refused value must not raise the
    // changed bit either.
    scene.SetFogDensity(1.5f);
    scene.SetFogDensity(-0.1f);
    EXPECT_EQ(scene.settings, 0u);
    scene.SetFogDensity(0.75f);
    float density = 0.0f;
    scene.GetFogDensity(&density);
    EXPECT_FLOAT_EQ(density, 0.75f);
    EXPECT_EQ(scene.settings, Scene::kSettingFogChanged);

    // Pairs of mode passed in and mode stored. The three named modes are kept, and the other
    // values tried here end up as 0.
    const std::pair<uint32_t, uint32_t> modes[] = {{Scene::kFogLinear, Scene::kFogLinear},
                                                   {Scene::kFogExponential, Scene::kFogExponential},
                                                   {Scene::kFogSquared, Scene::kFogSquared},
                                                   {1, 0},
                                                   {0x60000, 0},
                                                   {0, 0}};
    for (const auto& [mode, stored] : modes) {
        // Reset to a non-zero mode before each case, otherwise a setter that ignored bad input
        // would pass the cases that expect 0.
        scene.fogMode = Scene::kFogLinear;
        scene.SetFogMode(mode);
        EXPECT_EQ(scene.fogMode, stored) << mode;
    }

    scene.SetFogColor(1, 2, 300);
    int32_t r = 0;
    int32_t b = 0;
    // Null is accepted for a component the caller does not want. The 300 comes back unclamped, so
    // the setter does not limit components to 255.
    scene.GetFogColor(&r, nullptr, &b);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(b, 300);
}

TEST(SceneSettings, AmbientColourAndRenderMode) {
    Scene scene;
    Scene* saved = gEngineRecords.sceneListHead;
    // The stack scene stands in as the list head for this part. The old head must be put back
    // before the scene goes out of scope, or the global would point at a dead object.
    gEngineRecords.sceneListHead = &scene;
    scene.settings = 0;
    scene.SetAmbientColor(255, 0, 51);
    EXPECT_FLOAT_EQ(scene.ambient[0], 1.0f);
    EXPECT_FLOAT_EQ(scene.ambient[1], 0.0f);
    // Components are divided by 255, so 51 becomes 0.2. The tolerance absorbs float rounding.
    EXPECT_NEAR(scene.ambient[2], 0.2f, 1e-6);
    EXPECT_EQ(scene.settings, Scene::kSettingRebuild);
    gEngineRecords.sceneListHead = saved;

    const std::pair<int32_t, uint32_t> modes[] = {{1, Scene::kSettingRenderMode1},
                                                  {2, Scene::kSettingRenderMode2},
                                                  {7, Scene::kSettingRenderMode2},
                                                  {0, 0}};
    // The cases run in order on one scene, so each also tests that the previous bits are cleared:
    // mode 2 must drop the bit of mode 1, and mode 0 must drop both. Mode 7 is treated like mode
    // 2.
    for (const auto& [mode, bits] : modes) {
        scene.SetRenderMode(mode);
        EXPECT_EQ(scene.settings & (Scene::kSettingRenderMode1 | Scene::kSettingRenderMode2), bits) << mode;
    }
}

TEST(SceneViews, FindViewLooksAtTopLevelViewsAndTheirFirstChildOnly) {
    Scene scene;
    View* names[5] = {};
    const char* labels[5] = {"MAIN", "REAR", "MIRROR", "SECOND", "DEEP"};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(scene.CreateView(&names[i], labels[i]), kEngineOk);
        EXPECT_EQ(names[i]->scene, &scene);
        // All five views start at top level. AddChild below has to take three of them out of that
        // list, or SECOND and DEEP would still be found.
        scene.AddView(names[i]);
    }
    // The tree becomes MAIN with children MIRROR and SECOND, DEEP under MIRROR, and REAR beside
    // MAIN. Only MIRROR is the first child of a top-level view.
    names[0]->AddChild(names[2]);
    names[0]->AddChild(names[3]);
    names[2]->AddChild(names[4]);
    EXPECT_EQ(scene.GetFirstView(), names[0]);
    EXPECT_EQ(scene.FindView("MAIN"), names[0]);
    EXPECT_EQ(scene.FindView("REAR"), names[1]);
    EXPECT_EQ(scene.FindView("MIRROR"), names[2]);
    EXPECT_EQ(scene.FindView("SECOND"), nullptr);
    EXPECT_EQ(scene.FindView("DEEP"), nullptr);
    // The lookup is case-sensitive, so callers must pass the name as it is stored.
    EXPECT_EQ(scene.FindView("main"), nullptr);

    View* failed = nullptr;
    EXPECT_EQ(scene.CreateView(&failed, "A_NAME_TOO_LONG_FOR_A_VIEW"), kEngineError);
    EXPECT_EQ(failed, nullptr);

    // Deleting the first child takes its later siblings and its own children with it.
    scene.DeleteView(names[2]);
    EXPECT_EQ(names[0]->firstChild, nullptr);
    scene.DeleteView(names[0]);
    EXPECT_EQ(scene.GetFirstView(), names[1]);
    // RemoveView only unlinks: names[1] remains a live object, which is why it can be added back
    // to the scene on the last line.
    scene.RemoveView(names[1]);
    EXPECT_EQ(scene.GetFirstView(), nullptr);
    scene.AddView(names[1]);
}

TEST(SceneLights, LightsAreListedByTypeAndFoundInListOrder) {
    Scene scene;
    Light* sun = nullptr;
    Light* lamp = nullptr;
    Light* spark = nullptr;
    Light* twin = nullptr;
    // The moving TWIN is created before the static one on purpose, so that finding the static one
    // first shows the lookup follows the type lists and not creation order.
    ASSERT_EQ(scene.CreateLight(&spark, "TWIN", Scene::kLightMovingOmni), kEngineOk);
    ASSERT_EQ(scene.CreateLight(&lamp, "LAMP", Scene::kLightStaticOmni), kEngineOk);
    ASSERT_EQ(scene.CreateLight(&twin, "TWIN", Scene::kLightStaticOmni), kEngineOk);
    ASSERT_EQ(scene.CreateLight(&sun, "SUN", Scene::kLightDirectional), kEngineOk);
    int32_t counts[3] = {};
    scene.GetLightCounts(&counts[0], &counts[1], &counts[2]);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(counts[2], 1);
    // Static and moving omni lights are counted together, 2 + 1 = 3, with one slot for each. The
    // directional light is left out.
    EXPECT_EQ(scene.omniLightCount, 3);
    EXPECT_EQ(scene.omniSlots.size(), 3u);
    // Directional first, then static omni, then moving omni.
    EXPECT_EQ(scene.FindLight("TWIN"), twin);
    EXPECT_EQ(scene.GetStaticOmniLight(1), twin);
    // An index past the end or below zero yields null, so callers can probe without checking the
    // count first.
    EXPECT_EQ(scene.GetStaticOmniLight(2), nullptr);
    EXPECT_EQ(scene.GetDirectionalLight(-1), nullptr);
    EXPECT_EQ(scene.GetMovingOmniLight(0), spark);

    Light* odd = nullptr;
    EXPECT_EQ(scene.CreateLight(&odd, "ODD", 3), kEngineError);
    EXPECT_EQ(ErrorText(), "Could not create light");
    EXPECT_EQ(odd, nullptr);

    scene.DeleteLight(twin);
    // With the static TWIN gone the search goes on to the moving list and finds the other light of
    // that name.
    EXPECT_EQ(scene.FindLight("TWIN"), spark);
    scene.RemoveLight(spark);
    scene.RemoveLight(spark); // no longer listed: nothing changes
    scene.GetLightCounts(nullptr, &counts[1], &counts[2]);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 0);
    // RemoveLight unlinks without freeing, so the light belongs to the test again and has to be
    // deleted here.
    delete spark;
}

TEST(SceneInstances, CountsIgnoreChildrenAndDeleteTakesTheTree) {
    Scene scene;
    Scene* saved = gEngineRecords.sceneListHead;
    gEngineRecords.sceneListHead = &scene;
    auto* parent = new Instance();
    auto* child = new Instance();
    auto* grandchild = new Instance();
    auto* other = new Instance();
    std::strcpy(parent->name, "PARENT");
    std::strcpy(child->name, "CHILD");
    std::strcpy(grandchild->name, "GRANDCHILD");
    std::strcpy(other->name, "OTHER");
    parent->AttachChild(child, 0);
    child->AttachChild(grandchild, 0);
    scene.AddInstance(parent);
    scene.AddInstance(other);
    // instanceCount covers whole trees, 3 under PARENT plus OTHER, while GetInstanceCount below
    // sees only the 2 at top level.
    EXPECT_EQ(scene.instanceCount, 4);
    EXPECT_NE(parent->flags & 0x8u, 0u);
    EXPECT_EQ(scene.GetInstanceCount(), 2);
    EXPECT_EQ(scene.GetInstance(0), parent);
    EXPECT_EQ(scene.GetInstance(1), other);
    EXPECT_EQ(scene.GetInstance(2), nullptr);
    EXPECT_EQ(scene.GetInstance(-1), nullptr);
    // A null start searches the entire scene, children included. Given a start, the search is
    // limited to it, so OTHER is not found from CHILD.
    EXPECT_EQ(scene.FindInstance("GRANDCHILD", nullptr), grandchild);
    EXPECT_EQ(scene.FindInstance("OTHER", child), nullptr);

    // One slot points into the tree about to be deleted and one outside it. The deletion must null
    // the first in place, without shifting the second, so that slot positions stay valid.
    scene.animationSlots = {grandchild, other};
    EXPECT_EQ(scene.DeleteInstance(parent), kEngineOk);
    EXPECT_EQ(scene.animationSlots[0], nullptr);
    EXPECT_EQ(scene.animationSlots[1], other);
    EXPECT_EQ(scene.firstInstance, other);
    EXPECT_EQ(other->previousSibling, nullptr);
    // Removal hands the instance back to the caller, hence the delete below. DeleteInstance, in
    // contrast, frees the whole tree.
    scene.RemoveInstance(other);
    EXPECT_EQ(scene.firstInstance, nullptr);
    delete other;
    gEngineRecords.sceneListHead = saved;
}

TEST(SceneInstances, CreateInstanceNamedMakesAnUnplacedInstanceToFillByHand) {
    Scene scene;
    Instance* instance = nullptr;
    ASSERT_EQ(scene.CreateInstanceNamed(&instance, "pitLane", Scene::kCreateWithSurface | 0x6), kEngineOk);
    // The instance was never added to the scene, so the test has to own it.
    std::unique_ptr<Instance> owned(instance);
    EXPECT_STREQ(instance->name, "PITLANE");
    // Of the argument only 0x6 shows up next to the made-by-program bit; the request for a surface
    // acts on the call and is not kept as a flag.
    EXPECT_EQ(instance->flags, 0x6u | Instance::kFlagMadeByProgram);
    ASSERT_NE(instance->firstSurface, nullptr);
    EXPECT_EQ(instance->firstSurface->next, nullptr);
    EXPECT_EQ(instance->firstSurface->owner, instance);
    EXPECT_TRUE(instance->firstSurface->chunks.empty());
    EXPECT_EQ(scene.instanceCount, 0); // not in the scene until added

    Instance* bare = nullptr;
    ASSERT_EQ(scene.CreateInstanceNamed(&bare, "bare", 0), kEngineOk);
    std::unique_ptr<Instance> ownedBare(bare);
    EXPECT_EQ(bare->firstSurface, nullptr);
    EXPECT_EQ(bare->flags, Instance::kFlagMadeByProgram);

    // A name of kNameSize characters is already too long to be accepted.
    const std::string tooLong(Instance::kNameSize, 'A');
    // Aliases the live instance so that the null result is visible. owned still holds the object,
    // so nothing is lost when refused is overwritten.
    Instance* refused = instance;
    EXPECT_EQ(scene.CreateInstanceNamed(&refused, tooLong.c_str(), 0), kEngineError);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(scene.CreateInstanceNamed(nullptr, "X", 0), kEngineError);
}

// A camera at the origin looking along +z on an 800 x 600 viewport (both pixel scales 400): a box of side 2
// at depth 10 covers about (356..444, 256..344).
TEST(ScenePick, TheFirstPickableInstanceSeenOverlappingTheRectangleIsPicked) {
    // The screen size is global device state, so it is saved here and restored at the end for the
    // tests that follow.
    const int32_t savedWidth = gGfxDevice.screenWidth;
    const int32_t savedHeight = gGfxDevice.screenHeight;
    gGfxDevice.screenWidth = 800;
    gGfxDevice.screenHeight = 600;
    Scene scene;
    PickRecord none{0, 0, 800, 600};
    EXPECT_EQ(scene.PickInstance(none), 0); // no view
    View* view = nullptr;
    ASSERT_EQ(scene.CreateView(&view, "CAMERA"), kEngineOk);
    view->SetViewport(0, 0, 800, 600, 1);
    view->SetClipPlanes(1.0f, 100.0f);
    // Scale is half the viewport over the tangent of half the angle: 400 / tan(45 degrees) = 400
    // across and 300 / 0.75 = 400 down.
    view->SetFieldOfView(3.14159265f / 2, 2.0f * std::atan(0.75f), 1);
    scene.AddView(view);

    // Adds a box of side 2 centred at (x, 0, 10). The bits of k pick the side on each axis, bit 0
    // for x, bit 1 for y and bit 2 for z, so k = 5 gives (x+1, -1, 11).
    auto box = [&scene](const char* name, float x, uint32_t flags, uint32_t surfaceFlags) {
        auto* instance = new Instance();
        std::strcpy(instance->name, name);
        instance->flags = flags;
        auto* surface = new MeshSurface();
        for (int k = 0; k < 8; ++k) {
            surface->corners[k] = Vector3{x + ((k & 1) != 0 ? 1.0f : -1.0f), (k & 2) != 0 ? 1.0f : -1.0f,
                                          (k & 4) != 0 ? 11.0f : 9.0f};
        }
        surface->flags = surfaceFlags;
        instance->AppendSurface(surface);
        scene.AddInstance(instance);
        return instance;
    };
    const uint32_t pickable = Instance::kFlagPickable;
    const uint32_t seen = MeshSurface::kFlagInView;
    // The first three boxes sit exactly where CENTRE does and come earlier in the list. Each lacks
    // one condition: the pickable flag, being visible, or a surface marked as seen. If any of
    // these checks were dropped, that box would be picked instead.
    box("UNMARKED", 0.0f, 0, seen);
    box("HIDDEN", 0.0f, pickable | Instance::kFlagHidden, seen);
    box("UNSEEN", 0.0f, pickable, 0);
    Instance* left = box("LEFT", -3.0f, pickable, seen);
    // Partly inside the view counts as seen, just like the in-view flag.
    Instance* centre = box("CENTRE", 0.0f, pickable, MeshSurface::kFlagPartlyInside);

    // A two-pixel square around the screen centre (400, 300), where the projected box is centred
    // too, so the distance is close to zero.
    PickRecord record{399, 299, 401, 301};
    ASSERT_EQ(scene.PickInstance(record), 1);
    EXPECT_EQ(record.instance, centre);
    EXPECT_LT(record.distance, 2.0f);
    EXPECT_EQ(record.pickCount, 1);

    // The left box's screen box (about 222..327) meets a rectangle at its right edge; the centre box, later
    // in the list, would too.
    PickRecord edge{300, 290, 380, 310};
    ASSERT_EQ(scene.PickInstance(edge), 1);
    EXPECT_EQ(edge.instance, left);
    EXPECT_GT(edge.distance, 50.0f);

    // Nothing there: the record is left as it was.
    record.left = record.right = 10;
    record.top = record.bottom = 10;
    EXPECT_EQ(scene.PickInstance(record), 0);
    EXPECT_EQ(record.instance, centre);
    EXPECT_EQ(record.pickCount, 1);
    gGfxDevice.screenWidth = savedWidth;
    gGfxDevice.screenHeight = savedHeight;
}

TEST(SceneChunkFlags, ChunkFlagsReachMaterialsAndRecords) {
    Scene scene;
    ASSERT_EQ(scene.materialLib.AddMaterial("GLOSS", 0, 0, nullptr, nullptr), kEngineOk);
    Material* gloss = scene.materialLib.FindMaterial("GLOSS");
    ASSERT_NE(gloss, nullptr);
    // The record is filled by hand with non-zero modes in stages 1 and 2, so that the later checks
    // can tell which stages get reset.
    RenderRecord record;
    record.flags |= RenderRecord::kFlagSpecular;
    record.stages[1].colorMode = 8;
    record.stages[1].alphaMode = 1;
    record.stages[2].colorMode = 4;
    scene.renderLists[1].push_back(std::move(record));
    auto* instance = new Instance();
    auto* surface = new MeshSurface();
    surface->chunks.resize(2);
    surface->chunks[0].flags = 0x3;
    instance->AppendSurface(surface);
    // Linked directly instead of through AddInstance, which is enough for code that only walks the
    // instance list.
    scene.firstInstance = instance;

    // An arbitrary non-zero start value, so that an unwanted restart of the counter would show.
    scene.colourCodeCounter = 9;
    scene.settings = 0;
    // The first argument holds bits to set and the second bits to clear. Chunk 0 goes from 0x3 to
    // 0x2 and then 0x1802, chunk 1 from 0 to 0x1800; the material gains both 0xC0 bits.
    scene.SetAllChunkFlags(0x800 | 0x1000, 0x1);
    EXPECT_EQ(gloss->flags & 0xC0u, 0xC0u);
    EXPECT_EQ(surface->chunks[0].flags, 0x1802u);
    EXPECT_EQ(surface->chunks[1].flags, 0x1800u);
    EXPECT_EQ(scene.colourCodeCounter, 9);
    EXPECT_EQ(scene.settings, 0u);

    // Clearing reaches already compiled records too: the specular flag goes and stage 1 is zeroed,
    // while stage 2 keeps its mode. Chunk 0 falls from 0x1802 back to 0x2.
    scene.SetAllChunkFlags(0, 0x1800 | 0x20);
    EXPECT_EQ(gloss->flags & 0xC0u, 0u);
    const RenderRecord& compiled = scene.renderLists[1][0];
    EXPECT_EQ(compiled.flags & RenderRecord::kFlagSpecular, 0u);
    EXPECT_EQ(compiled.stages[1].colorMode, 0);
    EXPECT_EQ(compiled.stages[1].alphaMode, 0);
    EXPECT_EQ(compiled.stages[2].colorMode, 4);
    EXPECT_EQ(surface->chunks[0].flags, 0x2u);
    // Clearing the false colours asks for a rebuild; setting them restarts the colour codes.
    EXPECT_EQ(scene.settings, Scene::kSettingRebuild);
    scene.SetAllChunkFlags(0x20, 0);
    EXPECT_EQ(scene.colourCodeCounter, 2); // restarted, then one number per painted chunk

    scene.MarkInstancesForRelight();
    surface->flags |= MeshSurface::kFlagLit;
    scene.MarkInstancesForRelight();
    // The mask covers both bits, so the surface must have gained the relight mark and also lost
    // the lit one.
    EXPECT_EQ(surface->flags & (MeshSurface::kFlagLit | MeshSurface::kFlagRelight),
              MeshSurface::kFlagRelight);
}

// A scene prepared with the device: buffers, render records, receiver tables, and one drawn frame on a screen
// of the device's size.
class SceneDeviceTest : public gfxdevicetest::GfxDeviceTest {
protected:
    SceneDeviceTest() : cwd_(dir_.Path()) {
        dir_.Write("post.mts", TriangleMesh("STEEL"));
        dir_.Write("ground.mts", TriangleMesh("GRASS"));
    }
    void SetUp() override {
        // The base fixture is set up first; the screen size is then set to match the fixture's
        // dimensions.
        GfxDeviceTest::SetUp();
        gGfxDevice.screenWidth = kWidth;
        gGfxDevice.screenHeight = kHeight;
    }

    EngineRecordsScope records_;
    TempDir dir_;
    ScopedCurrentDir cwd_;
};

TEST_F(SceneDeviceTest, ASceneWithDeviceResourcesLoadsDrawsAndIsFreed) {
    // Device resources come first because this load passes no kSettingNoDevice and so builds
    // buffers on the device.
    ASSERT_EQ(gGfxDevice.CreateResources(nullptr), kEngineOk) << ErrorText();
    const std::vector<uint8_t> sky = tools::EncodeBmp(tools::Image(8, 8, 0xFF3366CC), tools::BmpFormat::k24);
    dir_.Write("sky.bmp", std::string(sky.begin(), sky.end()));
    tools::Image page;
    ASSERT_TRUE(tools::BuildFontPage(tools::BuiltInFontLayout(), tools::BuiltInFontGlyphs(), page));
    const std::vector<uint8_t> font = tools::EncodeBmp(page, tools::BmpFormat::k24);
    dir_.Write("digits.bmp", std::string(font.begin(), font.end()));
    // The camera sits 10 above the origin and looks down at the meshes in the y = 0 plane. The
    // small z part keeps the direction from being exactly vertical.
    dir_.Write("track.scn",
               "fontfile=digits.bmp\n"
               "VIEW=Main\n{\npos=(0,10,0) dir=(0,-1,0.01)\nclear=TRUE bgmap=sky.bmp\n}\n" +
                   InstanceBlock("Ground", "ground.mts", "shadowreceiver=TRUE\nreflector=TRUE\n") +
                   InstanceBlock("Post", "post.mts", "moveable=TRUE\n"));
    Scene* scene = nullptr;
    ASSERT_EQ(records_.engine.LoadScene(&scene, "track.scn", 0), kEngineOk) << ErrorText();
    for (Instance* i = scene->firstInstance; i != nullptr; i = i->nextSibling) {
        EXPECT_NE(i->firstSurface->flags & MeshSurface::kFlagDeviceBuffers, 0u) << i->name;
    }
    // Only Ground asks to receive shadows and reflect, so each table has one entry and both point
    // to the same instance.
    ASSERT_EQ(scene->shadowReceivers.size(), 1u);
    EXPECT_STREQ(scene->shadowReceivers[0]->name, "GROUND");
    ASSERT_EQ(scene->reflectors.size(), 1u);
    EXPECT_EQ(scene->reflectors[0], scene->shadowReceivers[0]);
    EXPECT_EQ(
        scene->recordCounts[0] + scene->recordCounts[1] + scene->recordCounts[2] + scene->recordCounts[3], 2);
    EXPECT_EQ(scene->settings & Scene::kSettingShadowTextures, 0u);

    View* view = scene->FindView("MAIN");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->backgroundTexture, nullptr);
    EXPECT_EQ(view->backgroundTexture->width, 8);
    Font* digits = records_.engine.FindFont("DIGITS");
    ASSERT_NE(digits, nullptr);
    records_.engine.FreeFont(digits);
    view->SetActive(1);
    // Zeroed right before rendering, so that the draw calls counted below come from this frame.
    gGfxDevice.ResetSendCounters();
    EXPECT_EQ(records_.engine.RenderScenes(), kEngineOk);
    EXPECT_GT(gGfxDevice.drawCalls, 0u);

    // Releasing the device resources and making them again (as a device reset does) keeps the scene whole.
    EXPECT_EQ(scene->ReleaseDeviceResources(), kEngineOk);
    // The instances survive the release and only lose their buffer flag, which is what lets
    // CreateDeviceResources rebuild from them.
    EXPECT_EQ(scene->firstInstance->firstSurface->flags & MeshSurface::kFlagDeviceBuffers, 0u);
    EXPECT_EQ(gGfxDevice.squareTargets[0], nullptr);
    EXPECT_EQ(scene->CreateDeviceResources(), kEngineOk);
    EXPECT_NE(scene->firstInstance->firstSurface->flags & MeshSurface::kFlagDeviceBuffers, 0u);

    // The scene is destroyed while the device resources still exist; those are released last.
    EXPECT_EQ(records_.engine.DestroyScene(scene), kEngineOk);
    EXPECT_EQ(gEngineRecords.sceneListHead, nullptr);
    gGfxDevice.ReleaseResources(nullptr);
}

} // namespace

namespace {

TEST(SceneShadowReceivers, CountsEachReceivingInstanceOnce) {
    Scene scene;
    // Chains one surface per entry of surfaceFlags, in the given order, by appending behind last.
    // An empty list would leave the instance without surfaces.
    auto withSurfaces = [](const char* name, std::vector<uint32_t> surfaceFlags) {
        auto* instance = new Instance;
        std::strncpy(instance->name, name, sizeof instance->name - 1);
        MeshSurface* last = nullptr;
        for (uint32_t flags : surfaceFlags) {
            auto* surface = new MeshSurface;
            surface->flags = flags;
            surface->owner = instance;
            if (last == nullptr) {
                instance->firstSurface = surface;
            } else {
                last->next = surface;
            }
            last = surface;
        }
        return instance;
    };
    // TWICE has two receiving surfaces but counts once, ONCE has its receiver second so the scan
    // must look past the first surface, and NEVER has none: 1 + 1 + 0 = 2, where counting surfaces
    // would give 3.
    scene.AddInstance(
        withSurfaces("TWICE", {MeshSurface::kFlagShadowReceiver, MeshSurface::kFlagShadowReceiver}));
    scene.AddInstance(withSurfaces("ONCE", {0, MeshSurface::kFlagShadowReceiver}));
    scene.AddInstance(withSurfaces("NEVER", {0}));
    EXPECT_EQ(scene.CountShadowReceivers(), 2);
}

} // namespace

} // namespace scene_test

/*
 * Checks how a scene's groups gather instances, lights and neighbouring groups by name, bound what
 * they hold, and are then culled against a view or searched for the camera. The helpers build tiny
 * instances from box corners and hand them, like the groups, to a scene as raw pointers, so
 * cleanup is part of what is tested. The order in most tests matters: a group joins the scene,
 * receives names or instances, resolves the names, and computes its bounds before a containment
 * query. The two culling tables skip the fit and write bounds by hand. Fitting relies on routines
 * reached through the global engine records, which a guard object fills and clears.
 */
#include "engine/vis_group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"
#include "engine/view.h"

namespace vis_group_test {

namespace {

constexpr float kPi = 3.14159265f;

// The engine's routines (the box fit needs their eigen solver) for the tests that lack a started engine.
class RoutinesInstalled {
public:
    // Installs only into an empty record, so a set of routines that is already there stays in use
    // and owner_ remains null.
    RoutinesInstalled() {
        if (gEngineRecords.transformRoutines == nullptr) {
            TransformRoutines::Install(gEngineRecords.transformRoutines, owner_);
        }
    }
    // A non-null owner_ means this object did the installing. The record is cleared in the
    // destructor body, which runs before owner_ frees the routines, so the global does not dangle.
    ~RoutinesInstalled() {
        if (owner_ != nullptr) {
            gEngineRecords.transformRoutines = nullptr;
        }
    }
    // A copy would give two objects a claim on clearing the one global record.
    RoutinesInstalled(const RoutinesInstalled&) = delete;
    RoutinesInstalled& operator=(const RoutinesInstalled&) = delete;

private:
    // Null when the routines were already installed by someone else; the destructor uses this to
    // tell the two cases apart.
    std::unique_ptr<TransformRoutines> owner_;
};

// An instance named name with one surface whose one chunk holds the given vertices.
Instance* MakeInstance(const char* name, const std::vector<Vector3>& points, uint32_t flags = 0) {
    // The result is a bare pointer: the caller must pass it to a scene, a group or a parent
    // instance, which takes over freeing it.
    auto* instance = new Instance;
    // Shorter names are padded with zeros by strncpy, but the last byte of the array is not
    // written, so a name that fills the rest depends on that byte already being zero.
    std::strncpy(instance->name, name, sizeof instance->name - 1);
    instance->flags = flags;
    auto* surface = new MeshSurface;
    surface->chunks.emplace_back();
    // The chunk refers back to its surface, so the pointer is set before the surface is attached
    // to the instance.
    surface->chunks.back().surface = surface;
    for (const Vector3& p : points) {
        MeshVertex vertex;
        vertex.position = p;
        surface->chunks.back().vertices.push_back(vertex);
    }
    instance->AppendSurface(surface);
    return instance;
}

// The eight corners of the box from lo to hi, each passed through place.
template <typename Place>
std::vector<Vector3> BoxPoints(const Vector3& lo, const Vector3& hi, Place&& place) {
    std::vector<Vector3> points;
    // The bits of i choose lo or hi per axis: bit 0 for x, bit 1 for y, bit 2 for z. For i = 5
    // (binary 101) the corner is (hi.x, lo.y, hi.z). This is not the corner order of a fitted
    // group, so tests compare the two as sets or by nearest point.
    for (int i = 0; i < 8; ++i) {
        points.push_back(place(Vector3{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z}));
    }
    return points;
}

std::vector<Vector3> BoxPoints(const Vector3& lo, const Vector3& hi) {
    return BoxPoints(lo, hi, [](const Vector3& p) { return p; });
}

VisGroup* AddGroup(Scene& scene, const char* name, uint32_t type = 0) {
    auto* group = new VisGroup;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a pointer.
    EXPECT_EQ(group->SetName(name, type), kEngineOk);
    scene.AddGroup(group);
    return group;
}

// A group whose box is the axis-aligned box lo..hi, bounded from one instance of its eight corners.
VisGroup* BoxGroup(Scene& scene, const char* name, const Vector3& lo, const Vector3& hi, uint32_t type = 0) {
    VisGroup* group = AddGroup(scene, name, type);
    // The instance must be in the group before ComputeBounds, which works from the vertices of the
    // group's instances. The fit needs the transform routines, so callers use the VisGroupBounds
    // fixture.
    group->AddInstance(MakeInstance(name, BoxPoints(lo, hi)));
    group->ComputeBounds();
    return group;
}

// With a unit normal this is the signed distance from the plane: zero on it, and positive on the
// inner side of a group's face.
float PlaneValue(const Plane& plane, const Vector3& p) {
    return plane.nx * p.x + plane.ny * p.y + plane.nz * p.z + plane.d;
}

// Keeps list order, so comparing the result also checks the order in which instances were claimed.
std::vector<Instance*> Members(const VisGroup& group) {
    std::vector<Instance*> members;
    for (Instance* i = group.firstInstance; i != nullptr; i = i->nextSibling) {
        members.push_back(i);
    }
    return members;
}

// A camera at the world origin looking along +z, 90 degrees both ways, clip 1 to 100.
void SquareView(View& view) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(view.Init("CULL"), kEngineOk);
    view.SetViewport(0, 0, 100, 100, 1);
    view.SetClipPlanes(1.0f, 100.0f);
    view.SetFieldOfView(kPi / 2, kPi / 2, 1);
    // Comes last, since the world planes are derived from the viewport, clip distances and field
    // of view set above.
    view.UpdateWorldPlanes();
}

TEST(VisGroupNames, NamesAreUpperCasedAndBounded) {
    Scene scene;
    VisGroup* pit = AddGroup(scene, "Pit", VisGroup::kTypeStorage);
    EXPECT_STREQ(pit->name, "PIT");
    EXPECT_EQ(pit->type, VisGroup::kTypeStorage);
    // LINK=PIT of another group finds GROUP=Pit; names compare exactly after that.
    EXPECT_EQ(scene.FindGroup("PIT"), pit);
    // The lookup does not fold case, so callers must pass the upper-case form that SetName stored.
    EXPECT_EQ(scene.FindGroup("Pit"), nullptr);
    EXPECT_EQ(scene.FindGroup(nullptr), nullptr);

    // Sixteen characters are too many. The failed call must change nothing: the type argument is 0
    // here, yet the group keeps both its old name and kTypeStorage.
    EXPECT_EQ(pit->SetName("ABCDEFGHIJKLMNOP", 0), kEngineError);
    EXPECT_STREQ(gEngineError.text, "Group name too long ABCDEFGHIJKLMNOP");
    EXPECT_STREQ(pit->name, "PIT");
    EXPECT_EQ(pit->type, VisGroup::kTypeStorage);

    EXPECT_EQ(pit->AddLinkName("main1"), kEngineOk);
    EXPECT_EQ(pit->AddLinkName("Main2"), kEngineOk);
    // A rejected name adds no entry at all, which is why adjacentNames is still null below.
    EXPECT_EQ(pit->AddAdjacentName("ABCDEFGHIJKLMNOPQ"), kEngineError);
    EXPECT_EQ(pit->AddInstanceName("wall_a"), kEngineOk);
    EXPECT_EQ(pit->AddLightName("sun"), kEngineOk);
    ASSERT_NE(pit->linkNames, nullptr);
    EXPECT_STREQ(pit->linkNames->name, "MAIN1");
    // Entries are appended, so the list keeps the order of the calls.
    ASSERT_NE(pit->linkNames->next, nullptr);
    EXPECT_STREQ(pit->linkNames->next->name, "MAIN2");
    EXPECT_EQ(pit->adjacentNames, nullptr);
    EXPECT_STREQ(pit->instanceNames->name, "WALL_A");
    EXPECT_STREQ(pit->lightNames->name, "SUN");
}

TEST(VisGroupNames, LinksAndAdjacencyResolveToGroupsOrToNothing) {
    Scene scene;
    VisGroup* a = AddGroup(scene, "A");
    VisGroup* b = AddGroup(scene, "B");
    a->AddLinkName("b");
    a->AddLinkName("nowhere");
    // A group may name itself; the entry resolves like any other, to a itself.
    a->AddAdjacentName("a");
    a->ResolveLinks();
    a->ResolveAdjacent();
    EXPECT_EQ(a->linkNames->target, b);
    EXPECT_EQ(a->linkNames->next->target, nullptr);
    EXPECT_EQ(a->adjacentNames->target, a);

    // Deleting a group leaves no pointer to it behind.
    scene.cameraGroup = b;
    EXPECT_EQ(scene.DeleteGroup(b), kEngineOk);
    EXPECT_EQ(scene.cameraGroup, nullptr);
    EXPECT_EQ(a->linkNames->target, nullptr);
    EXPECT_EQ(scene.firstGroup, a);
    EXPECT_EQ(a->next, nullptr);
    // Deleting null is accepted and reported as success.
    EXPECT_EQ(scene.DeleteGroup(nullptr), kEngineOk);
}

TEST(VisGroupNames, LightEntriesReferToSceneLightsWithoutTakingThem) {
    Scene scene;
    Light* sun = nullptr;
    ASSERT_EQ(scene.CreateLight(&sun, "SUN", Scene::kLightDirectional), kEngineOk);
    VisGroup* group = AddGroup(scene, "G");
    group->AddLightName("sun");
    group->AddLightName("moon");
    // An entry made from a pointer joins the same list as those made from names. It comes third,
    // after the unresolved "moon", and still leads to the light once ResolveLights has run.
    group->AddLight(sun);
    group->ResolveLights();
    EXPECT_EQ(group->lightNames->target, sun);
    EXPECT_EQ(group->lightNames->next->target, nullptr);
    EXPECT_EQ(group->lightNames->next->next->target, sun);
    // The light is still the scene's.
    EXPECT_EQ(scene.FindLight("SUN"), sun);
}

TEST(VisGroupSettings, GroupMethodTable) {
    struct Case {
        uint32_t before;
        uint32_t method;
        uint32_t after;
    };
    // 0x1000 and 0x2000 replace each other while other bits survive: 0x2004 with method 0x1000
    // becomes 0x1004. A method that is not exactly one of the two, such as 0x3000, 0 or 1, leaves
    // the settings as they were.
    const Case cases[] = {
        {0x2000, 0x1000, 0x1000}, {0x1000, 0x2000, 0x2000}, {0x2004, 0x1000, 0x1004},
        {0x1000, 0x3000, 0x1000}, {0x2000, 0, 0x2000},      {0x2000, 1, 0x2000},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.settings = c.before;
        scene.SetGroupMethod(c.method);
        EXPECT_EQ(scene.settings, c.after) << std::hex << c.before << " " << c.method;
    }
}

TEST(VisGroupInstances, FirstGroupInFileOrderClaimsAnInstance) {
    RoutinesInstalled routines;
    Scene scene;
    Instance* a = MakeInstance("A", BoxPoints({0, 0, 0}, {1, 1, 1}));
    Instance* b = MakeInstance("B", BoxPoints({0, 0, 0}, {1, 1, 1}));
    scene.AddInstance(a);
    scene.AddInstance(b);
    VisGroup* first = AddGroup(scene, "FIRST");
    VisGroup* second = AddGroup(scene, "SECOND");
    first->AddInstanceName("a");
    first->AddInstanceName("missing");
    second->AddInstanceName("A");
    second->AddInstanceName("B");
    // Resolving moves the instance out of the scene's list, so the order of these two calls
    // decides the owner. FIRST takes A, and when SECOND then looks for A there is nothing left to
    // find, leaving its first entry null.
    first->ResolveInstances();
    second->ResolveInstances();
    EXPECT_EQ(Members(*first), std::vector<Instance*>{a});
    EXPECT_EQ(Members(*second), std::vector<Instance*>{b});
    EXPECT_EQ(first->instanceNames->target, a);
    EXPECT_EQ(first->instanceNames->next->target, nullptr);
    EXPECT_EQ(second->instanceNames->target, nullptr);
    EXPECT_EQ(scene.firstInstance, nullptr);
    EXPECT_EQ(a->previousSibling, nullptr);
    EXPECT_EQ(a->nextSibling, nullptr);
}

// Claiming P cuts its child link but keeps C in detachedChildren. Only C is listed, because G
// still hangs below it and goes with it.
TEST(VisGroupInstances, AClaimedInstanceLosesItsChildrenFromTheGroupButTheyAreStillFreed) {
    Scene scene;
    Instance* parent = MakeInstance("P", {});
    Instance* child = MakeInstance("C", {});
    Instance* grandChild = MakeInstance("G", {});
    scene.AddInstance(parent);
    parent->AttachChild(child, 0);
    child->AttachChild(grandChild, 0);
    VisGroup* group = AddGroup(scene, "G1");
    group->AddInstanceName("P");
    group->ResolveInstances();
    EXPECT_EQ(Members(*group), std::vector<Instance*>{parent});
    EXPECT_EQ(parent->firstChild, nullptr);
    // The children stay alive until the group goes (the leak checker sees them freed at the scene's end).
    ASSERT_EQ(group->detachedChildren.size(), 1u);
    EXPECT_EQ(group->detachedChildren[0], child);
    EXPECT_EQ(child->firstChild, grandChild);
    // The scene still holds the group after this, so Release must empty the lists for the scene's
    // own cleanup not to free the same instances again.
    EXPECT_EQ(group->Release(), kEngineOk);
    EXPECT_EQ(group->firstInstance, nullptr);
    EXPECT_TRUE(group->detachedChildren.empty());
    EXPECT_EQ(group->instanceNames, nullptr);
}

TEST(VisGroupInstances, AChildFoundByNameLeavesItsParentCleanly) {
    Scene scene;
    Instance* parent = MakeInstance("P", {});
    Instance* q = MakeInstance("Q", {});
    Instance* r = MakeInstance("R", {});
    Instance* s = MakeInstance("S", {});
    scene.AddInstance(parent);
    parent->AttachChild(q, 0);
    parent->AttachChild(r, 0);
    parent->AttachChild(s, 0);
    VisGroup* group = AddGroup(scene, "G");
    // R is the middle child and Q the first, so the two claims cover both ways of unlinking:
    // joining Q to S around R, then making S the first child. The group lists them in the order of
    // the names, not of the children.
    group->AddInstanceName("R");
    group->AddInstanceName("Q");
    group->ResolveInstances();
    EXPECT_EQ(Members(*group), (std::vector<Instance*>{r, q}));
    EXPECT_EQ(r->parent, nullptr);
    EXPECT_EQ(q->parent, nullptr);
    EXPECT_EQ(parent->firstChild, s);
    EXPECT_EQ(s->previousSibling, nullptr);
    EXPECT_EQ(s->nextSibling, nullptr);
    EXPECT_EQ(scene.firstInstance, parent);
    // The scene frees the parent with S and the group frees Q and R: each exactly once (the address
    // sanitizer reports a second free, the leak checker a missing one).
}

TEST(VisGroupInstances, AddInstanceKeepsEveryInstanceInExactlyOneList) {
    Scene scene;
    Instance* a = MakeInstance("A", {});
    Instance* b = MakeInstance("B", {});
    Instance* c = MakeInstance("C", {});
    scene.AddInstance(a);
    scene.AddInstance(b);
    VisGroup* one = AddGroup(scene, "ONE");
    VisGroup* two = AddGroup(scene, "TWO");
    one->AddInstance(b);
    // Adding a member again must neither duplicate it nor tie the list into a loop.
    one->AddInstance(b);
    EXPECT_EQ(Members(*one), std::vector<Instance*>{b});
    EXPECT_EQ(scene.firstInstance, a);
    EXPECT_EQ(a->nextSibling, nullptr);
    one->AddInstance(a);
    // B moves straight from ONE to TWO, so adding to a group also unlinks the instance from
    // another group, not just from the scene.
    two->AddInstance(b);
    EXPECT_EQ(Members(*one), std::vector<Instance*>{a});
    EXPECT_EQ(Members(*two), std::vector<Instance*>{b});
    EXPECT_EQ(scene.firstInstance, nullptr);
    // C was never in any list, and null is ignored; neither disturbs the members already there.
    two->AddInstance(c);
    two->AddInstance(nullptr);
    EXPECT_EQ(Members(*two), (std::vector<Instance*>{b, c}));
    EXPECT_EQ(c->previousSibling, b);
}

class VisGroupBounds : public testing::Test {
protected:
    // Declared before scene_ so that it is built first and destroyed last: the routines stay
    // installed for the whole life of the scene.
    RoutinesInstalled routines_;
    Scene scene_;
};

TEST_F(VisGroupBounds, AxisAlignedBoxGivesItsCornersCentreRadiusAndInwardFaces) {
    VisGroup* group = BoxGroup(scene_, "BOX", {0, 0, 0}, {4, 2, 6});
    EXPECT_EQ(group->boundsVertexCount, 8);
    EXPECT_NEAR(group->centre.x, 2.0f, 1e-5f);
    EXPECT_NEAR(group->centre.y, 1.0f, 1e-5f);
    EXPECT_NEAR(group->centre.z, 3.0f, 1e-5f);
    // The radius is half the box diagonal: half sizes 2, 1 and 3 give sqrt(14), about 3.74.
    EXPECT_NEAR(group->radius, std::sqrt(4.0f + 1.0f + 9.0f), 1e-5f);
    // A set, because the fit decides the order of the corners. Rounding to whole numbers absorbs
    // float error, and equality with the expected set shows that all eight corners are distinct
    // and present.
    std::set<std::tuple<int, int, int>> corners;
    for (const Vector3& c : group->corners) {
        corners.insert({static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y)),
                        static_cast<int>(std::lround(c.z))});
    }
    std::set<std::tuple<int, int, int>> expected;
    for (const Vector3& p : BoxPoints({0, 0, 0}, {4, 2, 6})) {
        expected.insert({static_cast<int>(p.x), static_cast<int>(p.y), static_cast<int>(p.z)});
    }
    EXPECT_EQ(corners, expected);
    // Points on the surface count as inside, here the two opposite corners (0,0,0) and (4,2,6); a
    // tenth of a unit beyond a face is outside.
    const struct {
        Vector3 point;
        bool inside;
    } cases[] = {{{2, 1, 3}, true},          {{0, 0, 0}, true},     {{4, 2, 6}, true},
                 {{3.9f, 0.1f, 5.9f}, true}, {{4.1f, 1, 3}, false}, {{2, -0.1f, 3}, false},
                 {{2, 1, 6.1f}, false},      {{-0.1f, 1, 3}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(group->Contains(c.point), c.inside) << c.point.x << " " << c.point.y << " " << c.point.z;
    }
}

TEST_F(VisGroupBounds, CornerAndFaceOrderFollowTheBoxAxes) {
    VisGroup* group = BoxGroup(scene_, "BOX", {-1, -2, -3}, {1, 2, 3});
    const Vector3* c = group->corners;
    // Corner i + 4 lies across the box from corner i along one axis: every such pair has the same offset.
    const Vector3 along{c[4].x - c[0].x, c[4].y - c[0].y, c[4].z - c[0].z};
    for (int i = 1; i < 4; ++i) {
        EXPECT_NEAR(c[i + 4].x - c[i].x, along.x, 1e-5f);
        EXPECT_NEAR(c[i + 4].y - c[i].y, along.y, 1e-5f);
        EXPECT_NEAR(c[i + 4].z - c[i].z, along.z, 1e-5f);
    }
    // Each face plane runs through its corner triple, faces inward, and has a unit normal.
    static constexpr int kFaces[6][3] = {{0, 1, 5}, {1, 2, 6}, {2, 3, 7}, {3, 0, 4}, {7, 4, 5}, {2, 1, 0}};
    // The triples fix which plane belongs to which corners, so code that reorders corners must
    // reorder the planes with them. The centre's positive value shows that the normal points
    // inward.
    for (int f = 0; f < 6; ++f) {
        const Plane& plane = group->planes[f];
        EXPECT_NEAR(plane.nx * plane.nx + plane.ny * plane.ny + plane.nz * plane.nz, 1.0f, 1e-5f) << f;
        for (int k : kFaces[f]) {
            EXPECT_NEAR(PlaneValue(plane, c[k]), 0.0f, 1e-4f) << "face " << f << " corner " << k;
        }
        EXPECT_GT(PlaneValue(plane, group->centre), 0.0f) << f;
    }
}

TEST_F(VisGroupBounds, RotatedBoxIsFittedAlongItsOwnAxes) {
    const float c = std::cos(kPi / 4);
    const float s = std::sin(kPi / 4);
    // Turns a point by 45 degrees about y and then shifts it by 10 along x.
    const auto place = [c, s](const Vector3& p) {
        return Vector3{10 + c * p.x + s * p.z, p.y, -s * p.x + c * p.z};
    };
    VisGroup* group = AddGroup(scene_, "TURNED");
    group->AddInstance(MakeInstance("T", BoxPoints({-2, -1, -3}, {2, 1, 3}, place)));
    group->ComputeBounds();
    EXPECT_NEAR(group->centre.x, 10.0f, 1e-4f);
    EXPECT_NEAR(group->centre.y, 0.0f, 1e-4f);
    EXPECT_NEAR(group->centre.z, 0.0f, 1e-4f);
    for (const Vector3& corner : group->corners) {
        // Each fitted corner is matched with its nearest true corner, since the order and
        // direction of the fitted axes are not fixed.
        float best = 1e9f;
        for (const Vector3& p : BoxPoints({-2, -1, -3}, {2, 1, 3}, place)) {
            best = std::fmin(best, std::fabs(p.x - corner.x) + std::fabs(p.y - corner.y) +
                                       std::fabs(p.z - corner.z));
        }
        EXPECT_LT(best, 1e-3f);
    }
    // Inside the turned box but outside it where an axis-aligned box would still hold the point.
    EXPECT_TRUE(group->Contains(place({1.9f, 0.9f, 2.9f})));
    // This lands near (11.56, 0, -1.56). An axis-aligned box around the turned one reaches about
    // 3.54 from its centre in x and z and would hold it, but it lies 0.2 past the half size of 2.
    EXPECT_FALSE(group->Contains(place({2.2f, 0, 0})));
    EXPECT_FALSE(group->Contains(place({0, 0, 3.2f})));
}

TEST_F(VisGroupBounds, MoveableInstancesArePlacedByTheirMatrix) {
    VisGroup* group = AddGroup(scene_, "MOVING");
    Instance* instance = MakeInstance("M", BoxPoints({-1, -1, -1}, {1, 1, 1}), Instance::kFlagMoveable);
    instance->worldMatrix = IdentityMatrix();
    // Row 3 of the matrix holds the translation. The vertices stay centred on the origin, so only
    // applying the matrix can bring the centre to (100, 0, -50).
    instance->worldMatrix.m[3][0] = 100.0f;
    instance->worldMatrix.m[3][2] = -50.0f;
    group->AddInstance(instance);
    group->ComputeBounds();
    EXPECT_NEAR(group->centre.x, 100.0f, 1e-4f);
    EXPECT_NEAR(group->centre.z, -50.0f, 1e-4f);
    EXPECT_NEAR(group->radius, std::sqrt(3.0f), 1e-5f);
}

TEST_F(VisGroupBounds, AGroupWithoutVerticesHasEmptyBoundsAndIsNeverSeen) {
    View view;
    SquareView(view);
    VisGroup* none = AddGroup(scene_, "NONE");
    none->ComputeBounds();
    VisGroup* hollow = AddGroup(scene_, "HOLLOW");
    hollow->AddInstance(MakeInstance("EMPTYMESH", {}));
    hollow->ComputeBounds();
    // Covers both ways to have no vertices: no instance at all, and an instance whose mesh is
    // empty.
    for (VisGroup* group : {none, hollow}) {
        EXPECT_TRUE(group->IsEmpty()) << group->name;
        EXPECT_EQ(group->radius, 0.0f);
        EXPECT_EQ(group->centre.x, 0.0f);
        for (const Plane& plane : group->planes) {
            EXPECT_FALSE(std::isnan(plane.nx) || std::isnan(plane.d));
        }
        EXPECT_EQ(group->CullSphere(view), VisGroup::kStateOutside) << group->name;
        EXPECT_EQ(group->CullBox(view), VisGroup::kStateOutside) << group->name;
        EXPECT_EQ(group->State(), VisGroup::kStateOutside);
    }
    // Not even a camera at its (zero) centre is in it.
    view.SetPosition(0, 0, 0);
    EXPECT_EQ(scene_.FindCameraGroup(&view), nullptr);
}

TEST_F(VisGroupBounds, FlatGroupsGetNoNaNPlanes) {
    VisGroup* ground = AddGroup(scene_, "GROUND");
    // Both y limits are 0, so the eight points fall into four coincident pairs and the box has no
    // thickness. Normalising an edge of zero length would give NaN, which then spreads into the
    // planes.
    ground->AddInstance(MakeInstance("FLOOR", BoxPoints({-10, 0, -20}, {10, 0, 20})));
    ground->ComputeBounds();
    EXPECT_NEAR(ground->radius, std::sqrt(100.0f + 400.0f), 1e-3f);
    for (const Plane& plane : ground->planes) {
        EXPECT_FALSE(std::isnan(plane.nx) || std::isnan(plane.ny) || std::isnan(plane.nz) ||
                     std::isnan(plane.d));
    }
}

// A group with the given sphere and box from lo to hi (bounds set by hand, as if computed).
void SetSphere(VisGroup& group, const Vector3& centre, float radius) {
    group.centre = centre;
    group.radius = radius;
    // Marks the bounds as made from at least one vertex, since a group without vertices culls as
    // outside.
    group.boundsVertexCount = 1;
}

TEST(VisGroupCulling, SphereTestTable) {
    View view;
    SquareView(view);
    struct Case {
        Vector3 centre;
        float radius;
        uint32_t type;
        uint32_t state;
    };
    // With a 90 degree view the first plane is x = z. A centre at (60, 0, 50) lies (50 - 60) /
    // sqrt(2), about -7.07, from it, which exceeds the radius of 5, so the sphere is outside. The
    // storage row repeats the first row's sphere and still comes out as outside.
    const Case cases[] = {
        {{0, 0, 50}, 5, 0, VisGroup::kStateInside},
        {{0, 0, 200}, 5, 0, VisGroup::kStateBeyondFar}, // 195 past the camera, far 100
        {{0, 0, 104}, 5, 0, VisGroup::kStatePartial},   // 99 past: straddles the far plane
        {{60, 0, 50}, 5, 0, VisGroup::kStateOutside},   // 7 behind the first plane
        {{-60, 0, 50}, 5, 0, VisGroup::kStateOutside},  // inside the first plane, 7 behind the second
        {{50, 0, 50}, 5, 0, VisGroup::kStatePartial},   // centre on the first plane
        {{0, 0, -20}, 5, 0, VisGroup::kStateOutside},   // behind the camera
        {{0, 0, 50}, 5, VisGroup::kTypeStorage, VisGroup::kStateOutside},
        {{0, 0, 50}, 5, VisGroup::kTypeInstance, VisGroup::kStateInside},
    };
    for (const Case& c : cases) {
        VisGroup group;
        // Starts with an old state in the type word, so the test shows that culling replaces the
        // state bits while keeping the type bits beside them.
        group.type = c.type | VisGroup::kStatePartial;
        SetSphere(group, c.centre, c.radius);
        EXPECT_EQ(group.CullSphere(view), c.state) << c.centre.x << " " << c.centre.z;
        EXPECT_EQ(group.type, c.type | c.state) << c.centre.x << " " << c.centre.z;
    }
}

TEST(VisGroupCulling, BoxTestStopsAtTheFirstPlaneThatMarksACorner) {
    View view;
    SquareView(view);
    // Fills only the corners and the count; centre and radius are left alone because this table
    // exercises the corner test.
    const auto box = [](VisGroup& group, const Vector3& lo, const Vector3& hi) {
        const std::vector<Vector3> points = BoxPoints(lo, hi);
        for (int i = 0; i < 8; ++i) {
            group.corners[i] = points[static_cast<size_t>(i)];
        }
        group.boundsVertexCount = 8;
    };
    struct Case {
        Vector3 lo, hi;
        uint32_t state;
    };
    // In the second row x runs 45 to 55 and z 40 to 50: corner (45, 50) is inside x = z and (55,
    // 40) outside, hence partial. A box wholly past the far plane reports kStateOutside, whereas
    // CullSphere has kStateBeyondFar for that.
    const Case cases[] = {
        {{-5, -5, 40}, {5, 5, 50}, VisGroup::kStateInside},
        {{45, -5, 40}, {55, 5, 50}, VisGroup::kStatePartial}, // part outside the first plane
        {{60, -5, 40}, {70, 5, 50}, VisGroup::kStateOutside}, // wholly outside the first plane
        // Partly outside the first plane, wholly outside the far plane: the first plane decides.
        {{100, -5, 120}, {160, 5, 130}, VisGroup::kStatePartial},
        {{-5, -5, 120}, {5, 5, 130}, VisGroup::kStateOutside}, // only the far plane marks, all eight
    };
    for (const Case& c : cases) {
        VisGroup group;
        box(group, c.lo, c.hi);
        EXPECT_EQ(group.CullBox(view), c.state) << c.lo.x << " " << c.lo.z;
        EXPECT_EQ(group.State(), c.state);
    }
}

TEST_F(VisGroupBounds, CameraGroupFollowsTheCameraThroughAdjacentGroups) {
    VisGroup* g1 = BoxGroup(scene_, "G1", {0, 0, 0}, {10, 10, 10});
    VisGroup* g2 = BoxGroup(scene_, "G2", {10, 0, 0}, {20, 10, 10});
    VisGroup* g3 = BoxGroup(scene_, "G3", {40, 0, 0}, {50, 10, 10});
    VisGroup* store = BoxGroup(scene_, "STORE", {60, 0, 0}, {70, 10, 10}, VisGroup::kTypeStorage);
    g1->AddAdjacentName("G2");
    g2->AddAdjacentName("G1");
    g2->AddAdjacentName("NOWHERE");
    // Runs after every group has been added, so that G1 can find G2, which comes later in the
    // list.
    for (VisGroup* g = scene_.firstGroup; g != nullptr; g = g->next) {
        g->ResolveAdjacent();
    }
    View view;
    SquareView(view);
    const auto at = [&](float x, float y, float z) {
        // The view takes the negated world position: a camera at x = 18 is set as -18.
        view.SetPosition(-x, -y, -z);
        return scene_.FindCameraGroup(&view);
    };
    EXPECT_EQ(at(5, 5, 5), g1);
    EXPECT_EQ(scene_.cameraGroup, g1);
    // G1's sphere has its centre at (5,5,5) and radius sqrt(75), about 8.66; the camera is now 13
    // away from it.
    EXPECT_EQ(at(18, 5, 5), g2); // left G1's sphere into an adjacent group
    // Into a group that is not adjacent: none this time, then a full search finds it.
    EXPECT_EQ(at(45, 5, 5), nullptr);
    EXPECT_EQ(scene_.cameraGroup, nullptr);
    // The failed step cleared cameraGroup, and with no group to start from the search covers the
    // whole scene.
    EXPECT_EQ(at(45, 5, 5), g3);
    // A storage group never holds the camera; outside every group there is none.
    EXPECT_EQ(at(65, 5, 5), nullptr);
    EXPECT_EQ(at(65, 5, 5), nullptr);
    EXPECT_EQ(at(5, 50, 5), nullptr);
    (void)store;
}

TEST_F(VisGroupBounds, UnresolvedAdjacencyEntriesAreSkipped) {
    VisGroup* g1 = BoxGroup(scene_, "G1", {0, 0, 0}, {10, 10, 10});
    VisGroup* g3 = BoxGroup(scene_, "G3", {40, 0, 0}, {50, 10, 10});
    g1->AddAdjacentName("GONE");
    g1->ResolveAdjacent();
    View view;
    SquareView(view);
    // Makes G1 the current camera group, so that the next lookup starts from it.
    view.SetPosition(-5, -5, -5);
    ASSERT_EQ(scene_.FindCameraGroup(&view), g1);
    // G1 names no group it could lead to, so leaving it searches every group at once.
    view.SetPosition(-45, -5, -5);
    // Unlike G2 in the previous test, which had a resolved neighbour and gave null on the first
    // call, G1 has only an entry with a null target, so G3 is found without a second call.
    EXPECT_EQ(scene_.FindCameraGroup(&view), g3);
}

} // namespace

} // namespace vis_group_test

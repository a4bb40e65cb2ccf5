/*
 * Exercises the engine's Instance objects with GoogleTest: pose and world matrix, visibility and
 * flags, naming, the parent/child/sibling tree, surfaces and mesh loading. Tests build small trees
 * from local instances, change one thing, and then read back public fields, flags and links. World
 * matrices are lazy: a pose change clears a valid flag here and below, and UpdateWorldMatrix
 * rebuilds, using the parent's matrix as it stands, so parents are updated before children. The
 * engine's globals (scene list head, visibility mask, current device instance, error text) are
 * shared by the whole process, so tests that replace the first three put the old values back.
 */
#include "engine/instance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "engine/vis_group.h"
#include "lib/mts_writer.h"
#include "temp_dir.h"

namespace instance_test {

namespace {

// Rounded to float, so its cosine is about -4e-8 rather than zero. Quarter-turn results are
// therefore compared within kTolerance and not exactly.
constexpr float kHalfPi = 1.5707964f;
constexpr float kTolerance = 1e-5f;

// Copies the engine's error text out into a string of its own, so a later engine call that changes
// the record cannot alter the text under comparison.
std::string ErrorText() {
    char text[EngineErrorRecord::kTextSize];
    CopyEngineErrorText(text, sizeof text);
    return text;
}

// Drops the fourth element. With points multiplied from the left, row 3 is the translation, so
// Row(m, 3) gives the position a matrix places its origin at.
Vector3 Row(const Matrix4& m, int row) {
    return Vector3{m.m[row][0], m.m[row][1], m.m[row][2]};
}

// Row vector times matrix, with an implied fourth coordinate of 1, so row 3 is added in full. The
// result is not divided by the fourth column, which suits affine matrices only. For a pure move by
// (10, 20, 30), the point (1, 2, 3) becomes (11, 22, 33).
Vector3 Times(const Vector3& p, const Matrix4& m) {
    return Vector3{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                   p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                   p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// Compares coordinate by coordinate, so a failure names the axis that is off; the text in what
// tells which table row or check it belongs to.
void ExpectNear(const Vector3& actual, const Vector3& expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

void ExpectMatrixNear(const Matrix4& actual, const Matrix4& expected) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], kTolerance) << "element " << i << j;
        }
    }
}

// An exact comparison, with no tolerance: it is meant for matrices that were never computed.
// Negative zero counts as zero.
bool IsZero(const Matrix4& m) {
    for (const auto& row : m.m) {
        for (float v : row) {
            if (v != 0.0f) {
                return false;
            }
        }
    }
    return true;
}

// Copies at most one byte less than the field holds and never writes the last byte, so the
// terminator of a full-length name is the zero left by construction. Unlike LoadNamedMesh it does
// not change the case.
void SetName(Instance& instance, const char* name) {
    std::strncpy(instance.name, name, sizeof instance.name - 1);
}

// The engine's current scene for the life of the object; the instances linked into it are unlinked again
// before the scene goes, since the tests own them.
class CurrentScene {
public:
    // The scene member is declared before saved_, so it is fully built before the old list head is
    // read and replaced.
    CurrentScene() : saved_(gEngineRecords.sceneListHead) { gEngineRecords.sceneListHead = &scene; }
    // This body runs before the scene member is destroyed, so the scene's destructor finds both
    // lists empty and does not reach instances or groups that are local variables of a test.
    ~CurrentScene() {
        scene.firstInstance = nullptr;
        scene.firstGroup = nullptr;
        gEngineRecords.sceneListHead = saved_;
    }
    // The global head holds the address of this object's own scene member, and the destructor
    // restores the old head, so a copy would restore it a second time.
    CurrentScene(const CurrentScene&) = delete;
    CurrentScene& operator=(const CurrentScene&) = delete;

    Scene scene;

private:
    Scene* saved_;
};

// Gives the children in link order, which lets a test compare membership and order in one step. It
// follows only the forward links; ExpectLinkedBothWays covers the backward ones.
std::vector<Instance*> Children(const Instance& parent) {
    std::vector<Instance*> out;
    for (Instance* c = parent.firstChild; c != nullptr; c = c->nextSibling) {
        out.push_back(c);
    }
    return out;
}

// Walks from any starting instance, so it serves a scene's ungrouped list, where there is no
// parent to start from.
std::vector<Instance*> List(Instance* first) {
    std::vector<Instance*> out;
    for (Instance* i = first; i != nullptr; i = i->nextSibling) {
        out.push_back(i);
    }
    return out;
}

// Every link of a list points back the way it came.
void ExpectLinkedBothWays(Instance* first, Instance* parent) {
    // The first element must have no predecessor. Passing a null parent checks a top-level list;
    // an empty list passes without any comparison.
    Instance* previous = nullptr;
    for (Instance* i = first; i != nullptr; i = i->nextSibling) {
        EXPECT_EQ(i->previousSibling, previous);
        EXPECT_EQ(i->parent, parent);
        previous = i;
    }
}

TEST(Instance, ConstructionZeroesEverythingButThePlaneCount) {
    ClearEngineErrorText();
    // A text is put in place first, so the empty text found afterwards shows that constructing an
    // instance clears the error record.
    SetEngineErrorText("earlier failure");
    Instance instance;
    EXPECT_EQ(ErrorText(), "");
    EXPECT_EQ(instance.planeCount, 6);
    EXPECT_EQ(instance.flags, 0u);
    EXPECT_EQ(instance.visibilityMask, 0u);
    EXPECT_EQ(instance.name[0], '\0');
    EXPECT_TRUE(IsZero(instance.localMatrix));
    EXPECT_TRUE(IsZero(instance.worldMatrix));
    EXPECT_TRUE(IsZero(instance.transposedWorldMatrix));
    EXPECT_EQ(instance.firstSurface, nullptr);
    EXPECT_EQ(instance.parent, nullptr);
}

TEST(InstancePose, AnglesAreStoredReducedWithTheirSign) {
    struct Case {
        float given;
        float stored;
    };
    // Reduction works on the magnitude and puts the sign back, so the stored angle lies strictly
    // between minus and plus one turn and is not shifted into the positive range. For 20 that
    // takes off three turns: 20 - 18.8495565 = 1.1504435.
    const std::vector<Case> cases = {
        {7.0f, std::fmod(7.0f, 6.2831855f)},   // 0.7168145
        {-7.0f, -std::fmod(7.0f, 6.2831855f)}, // a negative angle stays negative
        {6.2831855f, 0.0f},                    // a full turn is none
        {0.5f, 0.5f},                          // already reduced
        {-6.283185f, -6.283185f},              // just short of a turn stays whole
        {20.0f, 20.0f - 3.0f * 6.2831855f},    // several turns
        {-6.2831855f * 2.0f - 0.25f, -0.25f},  // several negative turns
    };
    for (const Case& c : cases) {
        Instance instance;
        instance.SetOrientation(c.given, c.given, c.given);
        float ax = 0;
        float ay = 0;
        float az = 0;
        instance.GetPositionAndOrientation(nullptr, nullptr, nullptr, &ax, &ay, &az);
        // The tolerance is a little wider than float equality because the expected values for
        // several turns are themselves worked out in float and carry rounding.
        EXPECT_NEAR(ax, c.stored, 2e-6f) << c.given;
        // The same angle went in for the three axes, so exact equality shows that they are reduced
        // in the same way.
        EXPECT_EQ(ax, ay);
        EXPECT_EQ(ax, az);
        EXPECT_EQ(std::signbit(ax), std::signbit(c.given)) << c.given;
    }
    Instance instance;
    // The combined setter must reduce angles like SetOrientation does; 7 becomes about 0.7168 and
    // -7 becomes about -0.7168.
    instance.SetPositionAndOrientation(1, 2, 3, 7.0f, 0, -7.0f);
    EXPECT_FLOAT_EQ(instance.orientation.x, std::fmod(7.0f, 6.2831855f));
    EXPECT_FLOAT_EQ(instance.orientation.z, -std::fmod(7.0f, 6.2831855f));
}

TEST(InstancePose, GettersSkipNullOutsAndMoveByAdds) {
    Instance instance;
    instance.SetPosition(1, 2, 3);
    // Gives (1.5, 0, 13) from (1, 2, 3): the amounts are added to the position rather than
    // replacing it.
    instance.MoveBy(0.5f, -2, 10);
    float x = 0;
    float z = 0;
    instance.GetPosition(&x, nullptr, &z);
    EXPECT_FLOAT_EQ(x, 1.5f);
    EXPECT_FLOAT_EQ(z, 13.0f);
    // Starts at -1 so that the expected 0, from 2 - 2, can only have been written by the getter.
    float y = -1;
    instance.GetPositionAndOrientation(nullptr, &y, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(y, 0.0f);
}

// Quarter turns about one axis at a time, and together to show the order: roll about z first, then pitch
// about x, then yaw about y, for points multiplied from the left.
TEST(InstancePose, WorldMatrixTurnsRollThenPitchThenYawThenMoves) {
    // One rotation applied to one point. The expected value is the turned point before the move,
    // which the loop adds for every row.
    struct Case {
        const char* what;
        Vector3 angles; // pitch, yaw, roll
        Vector3 point;
        Vector3 expected;
    };
    const std::vector<Case> cases = {
        {"none", {0, 0, 0}, {1, 2, 3}, {1, 2, 3}},
        {"yaw: x goes to -z", {0, kHalfPi, 0}, {1, 0, 0}, {0, 0, -1}},
        {"yaw: z goes to x", {0, kHalfPi, 0}, {0, 0, 1}, {1, 0, 0}},
        {"pitch: y goes to z", {kHalfPi, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"pitch: z goes to -y", {kHalfPi, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"roll: x goes to y", {0, 0, kHalfPi}, {1, 0, 0}, {0, 1, 0}},
        {"roll: y goes to -x", {0, 0, kHalfPi}, {0, 1, 0}, {-1, 0, 0}},
        // Roll takes x to y, pitch then takes y to z (pitch first would leave x alone and roll take it to y).
        {"roll then pitch", {kHalfPi, 0, kHalfPi}, {1, 0, 0}, {0, 0, 1}},
        // ... and yaw then takes z to x.
        {"roll, pitch, yaw", {kHalfPi, kHalfPi, kHalfPi}, {1, 0, 0}, {1, 0, 0}},
        // Roll takes y to -x, pitch leaves x, yaw takes -x to z.
        {"roll, pitch, yaw of y", {kHalfPi, kHalfPi, kHalfPi}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Instance instance;
        // The position is the same nonzero one for every row, to show that the move comes after
        // the turns. A yaw that takes (1, 0, 0) to (0, 0, -1) must end at (10, 20, 29); moving
        // first would turn the offset as well.
        instance.SetPositionAndOrientation(10, 20, 30, c.angles.x, c.angles.y, c.angles.z);
        EXPECT_EQ(instance.UpdateWorldMatrix(nullptr, nullptr), 1);
        const Vector3 moved{c.expected.x + 10, c.expected.y + 20, c.expected.z + 30};
        ExpectNear(Times(c.point, instance.worldMatrix), moved, c.what);
        // The fourth column is compared exactly, since an affine matrix holds constants there and
        // nothing is rounded.
        EXPECT_EQ(instance.worldMatrix.m[3][3], 1.0f);
        EXPECT_EQ(instance.worldMatrix.m[0][3], 0.0f);
        EXPECT_EQ(instance.worldMatrix.m[1][3], 0.0f);
        EXPECT_EQ(instance.worldMatrix.m[2][3], 0.0f);
    }
}

// Uses mixed angles, where the sines and cosines are neither 0 nor 1, so a swapped term or wrong
// sign that quarter turns might hide shows up as a difference from Transform.
TEST(InstancePose, WorldMatrixRotationIsTheEngineTransformsOrientation) {
    // The angles are all less than a full turn, so the instance stores them unreduced and both
    // sides work from the same values.
    const Vector3 angles[] = {{0.3f, -1.2f, 2.5f}, {-2.0f, 0.7f, -0.4f}, {1.0f, 2.0f, 3.0f}};
    for (const Vector3& a : angles) {
        Instance instance;
        instance.SetPositionAndOrientation(-4, 5, 6, a.x, a.y, a.z);
        instance.UpdateWorldMatrix(nullptr, nullptr);
        Transform transform;
        transform.SetOrientation(a.x, a.y, a.z);
        transform.SetPosition(-4, 5, 6);
        ExpectMatrixNear(instance.worldMatrix, transform.matrix);
        // The transposed copy is kept with it.
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                // Exact equality is right here because the elements are copied and not calculated
                // a second time.
                EXPECT_EQ(instance.transposedWorldMatrix.m[i][j], instance.worldMatrix.m[j][i]);
            }
        }
    }
}

TEST(InstancePose, AChildIsPlacedInItsParentsFrame) {
    Instance parent;
    Instance child;
    parent.AttachChild(&child, 0);
    parent.SetPositionAndOrientation(10, 0, 0, 0, kHalfPi, 0);
    child.SetPosition(1, 0, 0);
    // The parent has to be rebuilt first, because the child multiplies by whatever the parent's
    // world matrix holds at that moment.
    parent.UpdateWorldMatrix(nullptr, nullptr);
    EXPECT_EQ(child.UpdateWorldMatrix(nullptr, nullptr), 1);
    // The child's own pose is its local matrix; its world matrix is local times the parent's.
    ExpectNear(Row(child.localMatrix, 3), Vector3{1, 0, 0}, "local translation");
    // The child's offset (1, 0, 0) is turned by the parent's quarter yaw to (0, 0, -1) and then
    // moved by (10, 0, 0).
    ExpectNear(Row(child.worldMatrix, 3), Vector3{10, 0, -1}, "world translation");
    // In the parent's frame the point is (1, 0, 1). The yaw takes x to -z and z to x, giving (1,
    // 0, -1), and the move makes it (11, 0, -1).
    ExpectNear(Times(Vector3{0, 0, 1}, child.worldMatrix), Vector3{11, 0, -1}, "child's z axis");
    // A top-level instance keeps no local matrix.
    EXPECT_TRUE(IsZero(parent.localMatrix));
}

TEST(InstancePose, TheParentsCurrentMatrixIsUsedAsItStands) {
    Instance parent;
    Instance child;
    parent.AttachChild(&child, 0);
    parent.SetPosition(5, 0, 0);
    parent.UpdateWorldMatrix(nullptr, nullptr);
    parent.SetPosition(50, 0, 0); // not rebuilt yet
    // Updating a child neither rebuilds its parent nor marks it valid. The child lands at 5, the
    // parent's last built position, and not at 50.
    child.UpdateWorldMatrix(nullptr, nullptr);
    ExpectNear(Row(child.worldMatrix, 3), Vector3{5, 0, 0}, "old parent matrix");
    EXPECT_EQ(parent.flags & Instance::kFlagWorldMatrixValid, 0u);
}

TEST(InstancePose, EveryPoseChangeInvalidatesTheInstanceAndItsDescendantsOnly) {
    using Setter = void (*)(Instance&);
    // The values are chosen to leave most poses unchanged: MoveBy with zeros and the two
    // orientation setters still have to invalidate, since a setter does not compare the new pose
    // with the old one.
    const std::vector<std::pair<const char*, Setter>> setters = {
        {"SetPosition", [](Instance& i) { i.SetPosition(1, 1, 1); }},
        {"MoveBy", [](Instance& i) { i.MoveBy(0, 0, 0); }},
        {"SetOrientation", [](Instance& i) { i.SetOrientation(0, 0, 0); }},
        {"SetPositionAndOrientation", [](Instance& i) { i.SetPositionAndOrientation(0, 0, 0, 0, 0, 0); }},
    };
    for (const auto& [what, set] : setters) {
        Instance root;
        Instance middle;
        Instance leaf;
        Instance middleSibling;
        Instance rootSibling;
        root.AttachChild(&middle, 0);
        root.AttachChild(&middleSibling, 0);
        middle.AttachChild(&leaf, 0);
        // Top-level siblings are linked by hand, as AttachChild only makes siblings under a common
        // parent.
        root.nextSibling = &rootSibling;
        rootSibling.previousSibling = &root;
        // Parents stand before their children in this array, so each update below finds its
        // parent's matrix already built.
        Instance* all[] = {&root, &middle, &leaf, &middleSibling, &rootSibling};
        for (Instance* i : all) {
            i->UpdateWorldMatrix(nullptr, nullptr);
            // The second call returns 0 because the first left the matrix valid; without this the
            // later flag checks could pass on matrices that were never built.
            EXPECT_EQ(i->UpdateWorldMatrix(nullptr, nullptr), 0) << what << ": valid now";
        }
        set(middle);
        EXPECT_EQ(middle.flags & Instance::kFlagWorldMatrixValid, 0u) << what;
        EXPECT_EQ(leaf.flags & Instance::kFlagWorldMatrixValid, 0u) << what;
        // Invalidation runs downwards only: a change to the middle instance leaves its parent and
        // its sibling valid.
        EXPECT_NE(root.flags & Instance::kFlagWorldMatrixValid, 0u) << what;
        EXPECT_NE(middleSibling.flags & Instance::kFlagWorldMatrixValid, 0u) << what;
        set(root);
        // The sibling was still valid after the first change, so the cleared flag comes from the
        // root's change. The root's own sibling lies outside its tree and stays valid.
        EXPECT_EQ(middleSibling.flags & Instance::kFlagWorldMatrixValid, 0u) << what;
        EXPECT_NE(rootSibling.flags & Instance::kFlagWorldMatrixValid, 0u) << what;
    }
}

// Invalidation skips branches where nothing was rebuilt; a matrix rebuilt deep below an instance whose own
// matrix is stale, or rebuilt again after an invalidation, must still be reached by the next pose change.
TEST(InstancePose, APoseChangeReachesEveryMatrixRebuiltBelowIt) {
    Instance root;
    Instance middle;
    Instance leaf;
    Instance other;
    root.AttachChild(&middle, 0);
    root.AttachChild(&other, 0);
    middle.AttachChild(&leaf, 0);
    const auto valid = [](const Instance& i) { return (i.flags & Instance::kFlagWorldMatrixValid) != 0; };
    // Repeated so that later rounds start from a tree that has already been invalidated. A marker
    // left over from an earlier round, or not set again by a rebuild, would make the next change
    // miss the leaf.
    for (int round = 0; round < 3; ++round) {
        // Only the leaf is rebuilt: the root and middle stay stale.
        EXPECT_EQ(leaf.UpdateWorldMatrix(nullptr, nullptr), 1) << round;
        root.SetPosition(static_cast<float>(round), 0, 0);
        EXPECT_FALSE(valid(leaf)) << round;
        EXPECT_EQ(leaf.UpdateWorldMatrix(nullptr, nullptr), 1) << round << ": rebuilt after the change";
        // A sibling's branch that was never rebuilt does not hide the leaf from its own parent's change.
        middle.SetOrientation(0.1f * static_cast<float>(round), 0, 0);
        EXPECT_FALSE(valid(leaf)) << round;
        EXPECT_FALSE(valid(other)) << round;
    }
    // Moved under another parent, a rebuilt instance is reached through its new ancestors.
    Instance newParent;
    // No detach comes first: AttachChild itself takes the leaf out of the middle instance's
    // children.
    newParent.AttachChild(&leaf, 0);
    leaf.UpdateWorldMatrix(nullptr, nullptr);
    newParent.MoveBy(1, 0, 0);
    EXPECT_FALSE(valid(leaf));
    // newParent is declared last and so destroyed first; the leaf is unlinked from it before that
    // happens.
    newParent.DetachChild(&leaf);
}

TEST(InstancePose, ARebuildMakesTheGivenSurfaceRecomputeItsWorldState) {
    Instance instance;
    MeshSurface surface;
    MeshSurface other;
    // The three bits mark world-space results that the surface holds for the current matrix. A
    // rebuild clears exactly these, on the surface passed in and on no other, and leaves unrelated
    // bits such as kFlagSolid.
    const uint32_t stale =
        MeshSurface::kFlagWorldCorners | MeshSurface::kFlagLit | MeshSurface::kFlagWorldCenter;
    surface.flags = stale | MeshSurface::kFlagSolid;
    other.flags = stale;
    EXPECT_EQ(instance.UpdateWorldMatrix(nullptr, &surface), 1);
    EXPECT_EQ(surface.flags, MeshSurface::kFlagSolid);
    EXPECT_EQ(other.flags, stale);
    // Nothing happens to a surface while the matrix is valid.
    surface.flags = stale;
    EXPECT_EQ(instance.UpdateWorldMatrix(nullptr, &surface), 0);
    EXPECT_EQ(surface.flags, stale);
}

TEST(InstancePose, BillboardsAndStampsTurnToTheViewOnEveryUpdate) {
    View view;
    view.angles[0] = 0.25f;
    view.angles[1] = 1.0f;
    view.angles[2] = -0.5f;
    struct Case {
        uint32_t flags;
        Vector3 expected; // pitch, yaw, roll after the update
    };
    // A billboard takes only its yaw from the view, half a turn minus the view's yaw: 3.1415927 -
    // 1 = 2.1415927, while pitch 0.1 and roll 0.3 stay. A stamp takes the same yaw and also the
    // negated view pitch and roll, -0.25 and 0.5.
    const std::vector<Case> cases = {
        {Instance::kBillboardFlags, {0.1f, 3.1415927f - 1.0f, 0.3f}},
        {Instance::kStampFlags, {-0.25f, 3.1415927f - 1.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        Instance instance;
        instance.flags = c.flags;
        instance.SetOrientation(0.1f, 0.2f, 0.3f);
        // The turned angles are written back into orientation, so the values given to
        // SetOrientation are lost where the view replaces them.
        EXPECT_EQ(instance.UpdateWorldMatrix(&view, nullptr), 1);
        ExpectNear(instance.orientation, c.expected, "turned");
        // Rebuilt again although nothing moved, and the matrix follows the view.
        view.angles[1] = 2.0f;
        // Returns 1 although the matrix is still marked valid from the call before: for these two
        // kinds the flag does not prevent a rebuild.
        EXPECT_EQ(instance.UpdateWorldMatrix(&view, nullptr), 1);
        EXPECT_FLOAT_EQ(instance.orientation.y, 3.1415927f - 2.0f);
        // A plain instance with the angles just read serves as the yardstick, proving that the
        // matrix was built from the turned angles and not from the earlier ones.
        Instance reference;
        reference.SetPositionAndOrientation(0, 0, 0, instance.orientation.x, instance.orientation.y,
                                            instance.orientation.z);
        reference.UpdateWorldMatrix(nullptr, nullptr);
        ExpectMatrixNear(instance.worldMatrix, reference.worldMatrix);
        // Without a view it still rebuilds, keeping its angles.
        EXPECT_EQ(instance.UpdateWorldMatrix(nullptr, nullptr), 1);
        EXPECT_FLOAT_EQ(instance.orientation.y, 3.1415927f - 2.0f);
        // The view is shared by both rows, so its yaw goes back to the value the expected angles
        // were worked out from.
        view.angles[1] = 1.0f;
    }
}

TEST(InstancePose, WorldCenterIsTheFirstSurfacesCentreCachedUntilTheMatrixChanges) {
    Instance instance;
    float x = -99;
    float y = -99;
    float z = -99;
    instance.GetWorldCenter(&x, &y, &z); // no surface: untouched
    EXPECT_EQ(x, -99.0f);

    // Allocated with new and not deleted here: an appended surface belongs to the instance until
    // RemoveSurface hands it back.
    auto* surface = new MeshSurface;
    surface->center = Vector3{1, 0, 0};
    instance.AppendSurface(surface);
    instance.SetPositionAndOrientation(0, 5, 0, 0, kHalfPi, 0);
    // Passing the surface drops its cached centre, so the next GetWorldCenter computes it: (1, 0,
    // 0) turned by the yaw is (0, 0, -1), plus the position (0, 5, 0) gives (0, 5, -1).
    instance.UpdateWorldMatrix(nullptr, surface);
    instance.GetWorldCenter(&x, &y, &z);
    ExpectNear(Vector3{x, y, z}, Vector3{0, 5, -1}, "centre");
    EXPECT_NE(surface->flags & MeshSurface::kFlagWorldCenter, 0u);

    // Cached: a moved instance reports the old centre until its matrix is rebuilt for the surface.
    instance.SetPosition(0, 0, 0);
    // Only x and z are read again; the y compared below is still the one from the first call.
    instance.GetWorldCenter(&x, nullptr, &z);
    ExpectNear(Vector3{x, y, z}, Vector3{0, 5, -1}, "cached");
    // The rebuild must be given the surface. Without it the matrix would be new but the surface
    // would go on reporting its cached centre.
    instance.UpdateWorldMatrix(nullptr, surface);
    instance.GetWorldCenter(nullptr, &y, nullptr);
    EXPECT_NEAR(y, 0.0f, kTolerance);
}

TEST(InstancePose, ApplyingTheWorldMatrixMakesTheInstanceTheDevicesCurrentOne) {
    const void* saved = gGfxDevice.currentInstance;
    // Cleared first so that a pointer left by earlier work cannot be taken for a result of the
    // calls below.
    gGfxDevice.currentInstance = nullptr;
    Instance instance;
    instance.UpdateWorldMatrix(nullptr, nullptr);
    instance.ApplyWorldMatrix();
    EXPECT_EQ(gGfxDevice.currentInstance, &instance);
    gGfxDevice.currentInstance = saved;
}

TEST(InstanceVisibility, SetEnabledChangesOnlyTheBitsItsValuesName) {
    constexpr uint32_t kHidden = Instance::kFlagHidden;
    constexpr uint32_t kDisabled = Instance::kFlagDisabled;
    struct Case {
        uint32_t before;
        int32_t shown;
        int32_t active;
        uint32_t after;
    };
    // The shown value is applied before the active value. With (0, 1) hiding first sets both bits
    // and active then clears the disabled one, leaving only hidden; the reverse order would leave
    // both set. Values other than 0 and 1 leave their part alone.
    const std::vector<Case> cases = {
        {0, 0, 2, kHidden | kDisabled},         // hiding also disables
        {0, 0, 1, kHidden},                     // ... unless active = 1 clears it again
        {kHidden | kDisabled, 1, 2, kDisabled}, // showing leaves the disabled bit
        {kHidden | kDisabled, 1, 1, 0},
        {kHidden, 2, 0, kHidden | kDisabled},
        {kHidden | kDisabled, 2, 2, kHidden | kDisabled}, // other values change nothing
        {0, 2, 2, 0},
        {kDisabled, -1, 7, kDisabled},
    };
    for (const Case& c : cases) {
        Instance instance;
        // Bit 0x10 belongs to neither flag and rides along to show that other bits survive.
        instance.flags = c.before | 0x10;
        instance.SetEnabled(c.shown, c.active, 0, 0);
        EXPECT_EQ(instance.flags, c.after | 0x10) << c.shown << ", " << c.active;
        int32_t shown = -1;
        int32_t active = -1;
        instance.GetEnabled(&shown, &active);
        // GetEnabled reports the opposite sense of the stored bits: a clear hidden bit reads as
        // shown = 1.
        EXPECT_EQ(shown, (c.after & kHidden) == 0 ? 1 : 0);
        EXPECT_EQ(active, (c.after & kDisabled) == 0 ? 1 : 0);
        instance.GetEnabled(nullptr, nullptr);
    }
    Instance instance;
    // Disable and Enable act on both bits together, like SetEnabled with (0, 0) and (1, 1).
    instance.Disable();
    EXPECT_EQ(instance.flags, kHidden | kDisabled);
    instance.Enable();
    EXPECT_EQ(instance.flags, 0u);
}

TEST(InstanceVisibility, SetEnabledReachesTheChildTreeAndSiblingsWhenAsked) {
    struct Case {
        int32_t recurse;
        int32_t siblings;
        // Hidden afterwards: a, its child b (with b's child c and sibling d), a's sibling e (with child f).
        bool hidden[6];
    };
    // The two switches are independent. Siblings alone reaches e but not its child f, and
    // recursion alone covers everything below a without touching e; f is reached only when both
    // are 1.
    const std::vector<Case> cases = {
        {0, 0, {true, false, false, false, false, false}}, {1, 0, {true, true, true, true, false, false}},
        {0, 1, {true, false, false, false, true, false}},  {1, 1, {true, true, true, true, true, true}},
        {2, 0, {true, false, false, false, false, false}}, // only recurse = 1 recurses
    };
    for (const Case& c : cases) {
        Instance a, b, cc, d, e, f;
        a.AttachChild(&b, 0);
        a.AttachChild(&d, 0);
        b.AttachChild(&cc, 0);
        e.AttachChild(&f, 0);
        a.nextSibling = &e;
        e.previousSibling = &a;
        a.SetEnabled(0, 2, c.recurse, c.siblings);
        // Same order as the hidden array: a, b, b's child, d, e, f.
        const Instance* all[] = {&a, &b, &cc, &d, &e, &f};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ((all[i]->flags & Instance::kFlagHidden) != 0, c.hidden[i])
                << "recurse " << c.recurse << " siblings " << c.siblings << " instance " << i;
        }
    }
}

TEST(InstanceVisibility, AMaskedInstanceNeedsAllItsBitsInTheViewAndTheEngine) {
    View view;
    // The engine mask is a global that each row overwrites, so it is kept here and put back after
    // the loop.
    const uint32_t savedEngineMask = gEngineRecords.visibilityMask;
    struct Case {
        uint32_t instanceMask;
        uint32_t viewMask;
        uint32_t engineMask;
        int32_t visible;
    };
    // Visible means that the instance mask, ANDed with the view's and the engine's, still equals
    // itself. 0x6 & 0x7 & 0xE is 0x6, so it shows; 0x3 & 0x3 & 0x2 is 0x2, so it does not. A zero
    // mask passes trivially.
    const std::vector<Case> cases = {
        {0, 0, 0, 1}, // no mask: shown everywhere
        {0x1, 0xFFFFFFFF, 0xFFFFFFFF, 1},
        {0x3, 0x1, 0xFFFFFFFF, 0}, // one bit missing in the view
        {0x3, 0x3, 0x2, 0},        // one bit missing in the engine
        {0x6, 0x7, 0xE, 1},
        {0x80000000, 0x80000000, 0x80000000, 1},
    };
    for (const Case& c : cases) {
        Instance instance;
        instance.visibilityMask = c.instanceMask;
        view.visibilityMask = c.viewMask;
        gEngineRecords.visibilityMask = c.engineMask;
        EXPECT_EQ(instance.IsVisibleInView(&view), c.visible) << std::hex << c.instanceMask;
    }
    gEngineRecords.visibilityMask = savedEngineMask;
}

TEST(InstanceTags, SpecialValuesAreReadOnlyOnceSet) {
    Instance instance;
    // A recognisable starting value: finding it again proves that the getter wrote nothing, which
    // a zero could not.
    int32_t value = 1234;
    instance.GetSpecialValue(&value, Instance::kFlagSpecial1);
    EXPECT_EQ(value, 1234); // no SPECIAL1 yet: untouched
    instance.GetSpecialValue(&value, Instance::kFlagSpecial2);
    EXPECT_EQ(value, 1234);

    // Storing a value also sets the flag that makes it readable, so no separate SetFlags call is
    // needed.
    instance.SetSpecialValue(7, Instance::kFlagSpecial2);
    EXPECT_EQ(instance.flags, Instance::kFlagSpecial2);
    instance.GetSpecialValue(&value, Instance::kFlagSpecial1);
    EXPECT_EQ(value, 1234);
    instance.GetSpecialValue(&value, Instance::kFlagSpecial1 | Instance::kFlagSpecial2);
    EXPECT_EQ(value, 7); // SPECIAL1 not set, so SPECIAL2

    // Naming both flags stores one value only: special2 keeps its 7. Reading with both flags
    // follows the same precedence, but falls back to SPECIAL2 when SPECIAL1 has not been set.
    instance.SetSpecialValue(-3, Instance::kFlagSpecial1 | Instance::kFlagSpecial2); // SPECIAL1 wins
    EXPECT_EQ(instance.special1, -3);
    EXPECT_EQ(instance.special2, 7);
    instance.GetSpecialValue(&value, Instance::kFlagSpecial1 | Instance::kFlagSpecial2);
    EXPECT_EQ(value, -3);

    instance.SetSpecialValue(99, 0x4); // names neither
    EXPECT_EQ(instance.flags, Instance::kFlagSpecial1 | Instance::kFlagSpecial2);
    // By now SPECIAL1 is set, so this call has a value to deliver and must still accept a null
    // output.
    instance.GetSpecialValue(nullptr, Instance::kFlagSpecial1);
}

TEST(InstanceTags, SetAndClearFlagsReachSurfacesChildrenAndSiblings) {
    Instance a, child, grandchild, sibling;
    a.AttachChild(&child, 0);
    child.AttachChild(&grandchild, 0);
    a.nextSibling = &sibling;
    sibling.previousSibling = &a;
    auto* surfaceA = new MeshSurface;
    auto* surfaceA2 = new MeshSurface;
    auto* surfaceGrandchild = new MeshSurface;
    auto* surfaceSibling = new MeshSurface;
    a.AppendSurface(surfaceA);
    a.AppendSurface(surfaceA2);
    grandchild.AppendSurface(surfaceGrandchild);
    sibling.AppendSurface(surfaceSibling);

    // The first mask goes to instances and the second to their surfaces. The child tree is always
    // included; the last argument decides only whether siblings are.
    a.SetFlags(0x100, 0x4000, 0);
    for (const Instance* i : {&a, &child, &grandchild}) {
        EXPECT_EQ(i->flags, 0x100u);
    }
    EXPECT_EQ(sibling.flags, 0u);
    for (const MeshSurface* s : {surfaceA, surfaceA2, surfaceGrandchild}) {
        EXPECT_EQ(s->flags, 0x4000u);
    }
    EXPECT_EQ(surfaceSibling->flags, 0u);

    // Bits are added to those already there: a and its tree now hold 0x102 and their surfaces
    // 0x4040, while the sibling, skipped before, holds just 0x2 and 0x40.
    a.SetFlags(0x2, 0x40, 1);
    EXPECT_EQ(sibling.flags, 0x2u);
    EXPECT_EQ(surfaceSibling->flags, 0x40u);
    // Removes only the named bits, so 0x102 becomes 0x2 and 0x4040 becomes 0x40 down to the
    // grandchild.
    a.ClearFlags(0x100, 0x4000, 1);
    EXPECT_EQ(grandchild.flags, 0x2u);
    EXPECT_EQ(surfaceGrandchild->flags, 0x40u);
    EXPECT_EQ(surfaceA->flags, 0x40u);
}

TEST(InstanceTags, GetNameCopiesWithinTheBuffer) {
    Instance instance;
    SetName(instance, "PITCREW");
    char buffer[32];
    instance.GetName(buffer);
    EXPECT_STREQ(buffer, "PITCREW");
    // Filled with x so that a missing terminator would be noticed: three characters fit and the
    // fourth byte must become zero.
    char small[4] = {'x', 'x', 'x', 'x'};
    instance.GetName(small, sizeof small);
    EXPECT_STREQ(small, "PIT");
    instance.GetName(nullptr, 10);
}

TEST(InstanceStructure, FindByNameSearchesChildTreesThenSiblingsThenItself) {
    // P with children Q (which has child Q1) and R.
    Instance p, q, q1, r;
    SetName(p, "P");
    SetName(q, "Q");
    SetName(q1, "SHARED");
    SetName(r, "SHARED");
    p.AttachChild(&q, 0);
    p.AttachChild(&r, 0);
    q.AttachChild(&q1, 0);
    // Both Q1 and R bear this name. Q's tree is searched to the bottom before R's own name is
    // compared, so the deeper instance wins.
    EXPECT_EQ(p.FindByName("SHARED"), &q1);

    // Starts as a real pointer to show that a failed search overwrites the output with null
    // instead of leaving it.
    Instance* out = &p;
    EXPECT_EQ(p.FindByName("NONE", &out), nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(p.FindByName("P", &out), &p);
    EXPECT_EQ(out, &p);
    EXPECT_EQ(p.FindByName(nullptr), nullptr);
    EXPECT_EQ(p.FindByName("p"), nullptr); // exact comparison

    // Siblings' trees come before any sibling's own name; among the siblings the last one is compared first.
    Instance s1, s2, s3, s2child;
    SetName(s1, "X");
    SetName(s2, "Y");
    SetName(s3, "X");
    SetName(s2child, "Y");
    s1.nextSibling = &s2;
    s2.previousSibling = &s1;
    s2.nextSibling = &s3;
    s3.previousSibling = &s2;
    s2.AttachChild(&s2child, 0);
    // s2 has this name too, but its child is found first because names in child trees are compared
    // before those of the siblings.
    EXPECT_EQ(s1.FindByName("Y"), &s2child);
    // s1 matches as well, yet it is compared last, after the siblings that follow it.
    EXPECT_EQ(s1.FindByName("X"), &s3);
    EXPECT_EQ(s2.FindByName("X"), &s3); // earlier siblings are not searched
}

TEST(InstanceStructure, AttachChildAppendsAndUnlinksFromTheUngroupedList) {
    CurrentScene current;
    Scene& scene = current.scene;
    Instance a, b, c, parent;
    // The ungrouped list a, b, c.
    scene.firstInstance = &a;
    a.nextSibling = &b;
    b.previousSibling = &a;
    b.nextSibling = &c;
    c.previousSibling = &b;

    // Taking the head has to move the scene's own pointer to b as well as repair the links between
    // neighbours.
    parent.AttachChild(&a, 0); // the head of the list
    EXPECT_EQ(scene.firstInstance, &b);
    parent.AttachChild(&c, 0); // the tail
    parent.AttachChild(&b, 0); // the last one
    EXPECT_EQ(scene.firstInstance, nullptr);
    // The order is that of the attach calls, a, c, b, and not that of the old list.
    EXPECT_EQ(Children(parent), (std::vector<Instance*>{&a, &c, &b}));
    ExpectLinkedBothWays(parent.firstChild, &parent);

    // Moving a child to another parent takes it out of the first parent's children.
    Instance other;
    // The first parent loses its first child here, so its firstChild must move on to c and c's
    // backward link must be cleared.
    other.AttachChild(&a, 0);
    EXPECT_EQ(Children(parent), (std::vector<Instance*>{&c, &b}));
    ExpectLinkedBothWays(parent.firstChild, &parent);
    EXPECT_EQ(Children(other), (std::vector<Instance*>{&a}));
    ExpectLinkedBothWays(other.firstChild, &other);
}

TEST(InstanceStructure, AttachChildTakesTheHeadOfAGroupsList) {
    CurrentScene current;
    VisGroup group;
    // The group has to hang on the current scene, since that is where AttachChild can find a list
    // whose head is the instance being moved.
    current.scene.firstGroup = &group;
    Instance a, b, parent;
    group.firstInstance = &a;
    a.nextSibling = &b;
    b.previousSibling = &a;
    parent.AttachChild(&a, 0);
    EXPECT_EQ(group.firstInstance, &b);
    EXPECT_EQ(b.previousSibling, nullptr);
    // b is a local variable still at the head of this list, so the list is emptied before the
    // group is destroyed.
    group.firstInstance = nullptr;
}

TEST(InstanceStructure, AttachChildRefusesLoops) {
    Instance root, child, grandchild;
    root.AttachChild(&child, 0);
    child.AttachChild(&grandchild, 0);
    // Accepting this would close the ring root, child, grandchild, root, and any walk down the
    // tree would never end. The call is ignored without a return value, so the test reads the
    // links.
    grandchild.AttachChild(&root, 0); // an ancestor
    grandchild.AttachChild(&grandchild, 0);
    grandchild.AttachChild(nullptr, 0);
    EXPECT_EQ(root.parent, nullptr);
    EXPECT_EQ(grandchild.firstChild, nullptr);
    EXPECT_EQ(Children(child), (std::vector<Instance*>{&grandchild}));
    // Attaching a child again keeps one link and moves it to the end.
    Instance second;
    root.AttachChild(&second, 0);
    // The child is already first in this list. It is unlinked before being appended, so the list
    // becomes second, child, and not a list that holds it twice.
    root.AttachChild(&child, 0);
    EXPECT_EQ(Children(root), (std::vector<Instance*>{&second, &child}));
    ExpectLinkedBothWays(root.firstChild, &root);
}

TEST(InstanceStructure, AttachAndDetachInvalidateTheChildsWorldMatrix) {
    // Needed because DetachChild puts the child on the current scene's ungrouped list.
    CurrentScene current;
    Instance parent, child;
    parent.SetPosition(3, 0, 0);
    parent.UpdateWorldMatrix(nullptr, nullptr);
    child.UpdateWorldMatrix(nullptr, nullptr);
    parent.AttachChild(&child, 0);
    // Returns 1 although the child's own pose never changed: a new parent means a different world
    // matrix, here moved by 3 along x.
    EXPECT_EQ(child.UpdateWorldMatrix(nullptr, nullptr), 1);
    EXPECT_FLOAT_EQ(child.worldMatrix.m[3][0], 3.0f);
    parent.DetachChild(&child);
    // Without a parent the child's pose (0, 0, 0) is its world position again. Detaching keeps the
    // pose as it is and does not convert it to hold the child in place.
    EXPECT_EQ(child.UpdateWorldMatrix(nullptr, nullptr), 1);
    EXPECT_FLOAT_EQ(child.worldMatrix.m[3][0], 0.0f);
}

TEST(InstanceStructure, DetachChildAppendsToTheEndOfTheUngroupedList) {
    CurrentScene current;
    Scene& scene = current.scene;
    Instance top, parent, a, b, c, grandchild;
    scene.firstInstance = &top;
    parent.AttachChild(&a, 0);
    parent.AttachChild(&b, 0);
    parent.AttachChild(&c, 0);
    b.AttachChild(&grandchild, 0);

    // Removes from the middle: a and c must be joined to each other, and b must lose its old
    // sibling links before it is appended after top.
    parent.DetachChild(&b);
    EXPECT_EQ(Children(parent), (std::vector<Instance*>{&a, &c}));
    ExpectLinkedBothWays(parent.firstChild, &parent);
    EXPECT_EQ(List(scene.firstInstance), (std::vector<Instance*>{&top, &b}));
    ExpectLinkedBothWays(scene.firstInstance, nullptr);
    EXPECT_EQ(b.firstChild, &grandchild); // its own children go with it

    // Removes the first child, so the parent's own pointer must change too.
    parent.DetachChild(&a);
    EXPECT_EQ(parent.firstChild, &c);
    EXPECT_EQ(c.previousSibling, nullptr);
    EXPECT_EQ(List(scene.firstInstance), (std::vector<Instance*>{&top, &b, &a}));

    // Not a child of this instance: ignored.
    parent.DetachChild(&grandchild);
    EXPECT_EQ(grandchild.parent, &b);
    parent.DetachChild(nullptr);

    // Into an empty ungrouped list the child becomes its head.
    scene.firstInstance = nullptr;
    parent.DetachChild(&c);
    EXPECT_EQ(scene.firstInstance, &c);
    EXPECT_EQ(parent.firstChild, nullptr);
}

TEST(InstanceSurfaces, SurfacesAreListedInOrderAndCanBeTakenBack) {
    Instance instance;
    auto* s0 = new MeshSurface;
    auto* s1 = new MeshSurface;
    auto* s2 = new MeshSurface;
    EXPECT_EQ(instance.GetSurfaceCount(), 0);
    EXPECT_EQ(instance.GetSurface(0), nullptr);
    instance.AppendSurface(s0);
    instance.AppendSurface(s1);
    instance.AppendSurface(s2);
    // Appending twice must not link the surface again, which would turn the list into a loop. The
    // null below is ignored too, so five calls give three surfaces.
    instance.AppendSurface(s1); // already listed
    instance.AppendSurface(nullptr);
    EXPECT_EQ(instance.GetSurfaceCount(), 3);
    EXPECT_EQ(instance.GetSurface(0), s0);
    EXPECT_EQ(instance.GetSurface(2), s2);
    // An index equal to the count, or a negative one, gives null and does not run off the list.
    EXPECT_EQ(instance.GetSurface(3), nullptr);
    EXPECT_EQ(instance.GetSurface(-1), nullptr);
    EXPECT_EQ(s1->owner, &instance);
    EXPECT_EQ(s2->previous, s1);

    instance.RemoveSurface(s1);
    EXPECT_EQ(instance.GetSurfaceCount(), 2);
    EXPECT_EQ(s0->next, s2);
    EXPECT_EQ(s2->previous, s0);
    EXPECT_EQ(s1->owner, nullptr);
    // Removal unlinks the surface without freeing it, so the caller has to. The smart pointer does
    // it for this one, and s0 is deleted by hand further down.
    std::unique_ptr<MeshSurface> taken(s1);
    MeshSurface stranger;
    instance.RemoveSurface(&stranger); // not its surface
    EXPECT_EQ(instance.GetSurfaceCount(), 2);
    instance.RemoveSurface(s0);
    EXPECT_EQ(instance.firstSurface, s2);
    EXPECT_EQ(s2->previous, nullptr);
    delete s0;

    // Frees the surface still listed, s2. The pointer is reset as well, which is what makes the
    // second call harmless.
    instance.Destroy();
    EXPECT_EQ(instance.firstSurface, nullptr);
    instance.Destroy(); // again: nothing left
}

TEST(InstanceSurfaces, DestroyFreesProbesAndBindings) {
    Instance instance;
    instance.probeTable = std::make_unique<ProbeTable>();
    ActorEntry binding;
    ASSERT_TRUE(instance.trigger.AppendBinding(&binding));
    // Called explicitly so the fields can be inspected after the release, which would not be
    // possible once the instance had gone out of scope.
    instance.Destroy();
    EXPECT_EQ(instance.probeTable, nullptr);
    EXPECT_EQ(instance.trigger.bindings, nullptr);
}

// Mesh files written into a scratch folder that is the current folder, loaded into the current scene.
class InstanceMeshTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir_ exists when its path is passed on. They are
    // destroyed in reverse, so cwd_ goes before the folder.
    InstanceMeshTest() : cwd_(dir_.Path()) {}

    // The smallest useful mesh: one triangle with one material and a nonzero pose, so a test can
    // tell whether the pose was taken over or ignored.
    static tools::MtsMesh Mesh() {
        tools::MtsMesh mesh;
        tools::MtsMaterial material;
        material.name = "PAINT";
        mesh.materials.push_back(material);
        tools::MtsChunk chunk;
        chunk.vertices.resize(3);
        chunk.vertices[1].position[0] = 1.0f;
        chunk.vertices[2].position[2] = 1.0f;
        chunk.indices = {0, 1, 2};
        mesh.chunks.push_back(chunk);
        // Must follow the filling of the chunks, since the faces are derived from them.
        tools::AddFacesFromChunks(mesh);
        tools::ComputeBox(mesh);
        mesh.posePosition[0] = 1.0f;
        mesh.posePosition[1] = 2.0f;
        mesh.posePosition[2] = 3.0f;
        mesh.poseAngles[0] = 0.1f;
        mesh.poseAngles[1] = 0.2f;
        // More than a full turn on purpose, so that a loaded pose shows whether its angles were
        // reduced.
        mesh.poseAngles[2] = 7.0f;
        return mesh;
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        // Built from a range and not from a C string, since mesh data may contain zero bytes that
        // would otherwise cut it short.
        dir_.Write(name, std::string(bytes.begin(), bytes.end()));
    }

    CurrentScene current_;
    TempDir dir_;
    ScopedCurrentDir cwd_;
};

TEST_F(InstanceMeshTest, ALowerCaseMtsNameLoadsAsASurfaceOfTheInstance) {
    Write("car.mts", tools::WriteMts410(Mesh()));
    Instance instance;
    EXPECT_EQ(instance.LoadNamedMesh("car_body", "car.mts"), kEngineOk) << ErrorText();
    // The instance name is stored in upper case, whatever case was passed.
    EXPECT_STREQ(instance.name, "CAR_BODY");
    // An ASSERT, because the lines below dereference the surface and must not run without it.
    ASSERT_EQ(instance.GetSurfaceCount(), 1);
    MeshSurface* surface = instance.GetSurface(0);
    EXPECT_EQ(surface->owner, &instance);
    ASSERT_EQ(surface->chunks.size(), 1u);
    // The chunk points at the very material held by the scene's library, so loading has merged the
    // file's materials into it.
    EXPECT_EQ(surface->chunks[0].material, current_.scene.materialLib.FindMaterial("PAINT"));
    // A static instance keeps no pose; its world matrix is built.
    EXPECT_EQ(instance.position.x, 0.0f);
    EXPECT_EQ(instance.orientation.z, 0.0f);
    EXPECT_NE(instance.flags & Instance::kFlagWorldMatrixValid, 0u);
    // The mesh carries a yaw of 0.2, which would make this element smaller than 1, so an exact 1
    // shows that the pose was left out.
    EXPECT_EQ(instance.worldMatrix.m[0][0], 1.0f);

    // A second mesh is appended as the next surface.
    Write("wheel.MTS", tools::WriteMts401(Mesh()));
    EXPECT_EQ(instance.LoadMesh("wheel.MTS"), kEngineOk) << ErrorText();
    EXPECT_EQ(instance.GetSurfaceCount(), 2);
    EXPECT_EQ(instance.GetSurface(1)->previous, surface);
}

TEST_F(InstanceMeshTest, AMoveableInstanceTakesTheMeshPose) {
    Write("crew.mts", tools::WriteMts410(Mesh()));
    Instance* instance = nullptr;
    // Load creates the instance itself and returns it through the pointer; the smart pointer below
    // then takes over freeing it.
    ASSERT_EQ(Instance::Load(&instance, "crew", "crew.mts", Instance::kFlagMoveable), kEngineOk)
        << ErrorText();
    std::unique_ptr<Instance> owned(instance);
    EXPECT_EQ(instance->flags & Instance::kFlagMoveable, Instance::kFlagMoveable);
    ExpectNear(instance->position, Vector3{1, 2, 3}, "pose position");
    // The roll of 7 in the file arrives as about 0.7168, the same reduction the setters apply.
    ExpectNear(instance->orientation, Vector3{0.1f, 0.2f, std::fmod(7.0f, 6.2831855f)}, "pose angles");
    ExpectNear(Row(instance->worldMatrix, 3), Vector3{1, 2, 3}, "translation");
}

TEST_F(InstanceMeshTest, BadNamesMissingFilesAndBadFilesFailWithTheirTexts) {
    Write("bad.mts", {'j', 'u', 'n', 'k'});
    struct Case {
        const char* name;
        std::string text;
        bool exact; // else the text must end with it
    };
    // An empty and a null name give the same text, with nothing after the final space. The last
    // row ends in .bin but has mts inside its name: it passes the name check and fails only when
    // the file is looked for. File names appear in upper case in the messages.
    const std::vector<Case> cases = {
        {"wheel.obj", "Illegal mesh file name WHEEL.OBJ", true},
        {"", "Illegal mesh file name ", true},
        {nullptr, "Illegal mesh file name ", true},
        {"gone.mts", "Could not locate mesh file GONE.MTS", true},
        {"bad.mts", " for file BAD.MTS", false},
        {"folder\\..\\nothing_mts_here.bin", "Could not locate mesh file FOLDER\\..\\NOTHING_MTS_HERE.BIN",
         true},
    };
    for (const Case& c : cases) {
        Instance instance;
        SetName(instance, "KEEP");
        EXPECT_EQ(instance.LoadMesh(c.name), kEngineError) << (c.name ? c.name : "null");
        const std::string text = ErrorText();
        if (c.exact) {
            EXPECT_EQ(text, c.text);
        } else {
            // Guards the subtraction below: with a shorter text the unsigned difference would wrap
            // and substr would throw.
            ASSERT_GE(text.size(), c.text.size());
            EXPECT_EQ(text.substr(text.size() - c.text.size()), c.text);
            EXPECT_GT(text.size(), c.text.size()) << "the reader's own text comes first";
        }
        EXPECT_EQ(instance.GetSurfaceCount(), 0);
    }
    Instance* out = nullptr;
    EXPECT_EQ(Instance::Load(&out, "X", "gone.mts", 0), kEngineError);
    // A failed Load leaves no instance behind for the caller to free.
    EXPECT_EQ(out, nullptr);
}

TEST_F(InstanceMeshTest, OverlongNamesAreRefused) {
    Write("car.mts", tools::WriteMts410(Mesh()));
    Instance instance;
    // kNameSize counts the terminator, so this name is one character too long, while kNameSize - 1
    // characters, tried below, just fit.
    const std::string longName(Instance::kNameSize, 'A');
    EXPECT_EQ(instance.LoadNamedMesh(longName.c_str(), "car.mts"), kEngineError);
    EXPECT_EQ(ErrorText(), "Instance name too long " + longName);
    // The refusal comes before any surface is added, although the mesh file itself is good.
    EXPECT_EQ(instance.GetSurfaceCount(), 0);
    const std::string fitting(Instance::kNameSize - 1, 'b');
    EXPECT_EQ(instance.LoadNamedMesh(fitting.c_str(), "car.mts"), kEngineOk) << ErrorText();
    EXPECT_EQ(std::string(instance.name), std::string(Instance::kNameSize - 1, 'B'));

    const std::string longFile = std::string(5000, 'm') + ".mts";
    EXPECT_EQ(instance.LoadMesh(longFile.c_str()), kEngineError);
    // rfind with position 0 can match only at the very start, so this checks the beginning of the
    // text and leaves the rest open.
    EXPECT_EQ(ErrorText().rfind("File name too long", 0), 0u);
}

// A plain TEST and not the fixture, because the fixture would install a current scene.
TEST(InstanceMesh, WithoutASceneThereIsNoLibraryToMergeInto) {
    TempDir dir;
    ScopedCurrentDir cwd(dir.Path());
    // Even a mesh without materials needs the scene's library, so the load fails here although
    // there is nothing to merge.
    const std::vector<uint8_t> bytes = tools::WriteMts410(tools::MtsMesh{});
    dir.Write("empty.mts", std::string(bytes.begin(), bytes.end()));
    Scene* saved = gEngineRecords.sceneListHead;
    gEngineRecords.sceneListHead = nullptr;
    Instance instance;
    EXPECT_EQ(instance.LoadMesh("empty.mts"), kEngineError);
    EXPECT_EQ(ErrorText(), "Error reading scene global matlib for file EMPTY.MTS");
    // The checks above are EXPECTs, which do not leave the function on failure, so the scene list
    // is restored in that case too.
    gEngineRecords.sceneListHead = saved;
}

} // namespace

namespace {

TEST(InstanceQueries, ChunkCountAndBonesByExactName) {
    Instance instance;
    EXPECT_EQ(instance.GetChunkCount(), 0);
    EXPECT_EQ(instance.FindBone("ARM"), nullptr);
    auto* first = new MeshSurface;
    // Owner and links are set by hand here, so the queries are tested without relying on
    // AppendSurface.
    first->owner = &instance;
    first->chunks.resize(3);
    instance.firstSurface = first;
    auto* second = new MeshSurface;
    second->owner = &instance;
    second->bones.resize(2);
    std::strcpy(second->bones[0].name, "ARM");
    std::strcpy(second->bones[1].name, "LEG");
    first->next = second;
    // Three chunks in the first surface and none in the second.
    EXPECT_EQ(instance.GetChunkCount(), 3);
    // The first surface has no bones, so the search has to go on to the second; the result points
    // into that surface's own array and is not a copy.
    EXPECT_EQ(instance.FindBone("LEG"), &second->bones[1]);
    EXPECT_EQ(instance.FindBone("leg"), nullptr);
    EXPECT_EQ(instance.FindBone(nullptr), nullptr);
}

} // namespace

} // namespace instance_test

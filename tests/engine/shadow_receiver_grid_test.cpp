#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/shadow_receiver_grid.h"

namespace shadow_receiver_grid_test {

namespace {

using Entry = ShadowReceiverGrid::Entry;

// A receiving surface of faces at the given centroids and radii, owned by the instance.
MeshSurface* AddSurface(Instance& instance, const std::vector<std::pair<Vector3, float>>& faces) {
    auto* surface = new MeshSurface;
    surface->flags = MeshSurface::kFlagShadowReceiver;
    surface->owner = &instance;
    float far = 0.0f;
    for (const auto& [centroid, radius] : faces) {
        MeshFace face;
        face.centroid = centroid;
        face.radius = radius;
        surface->faces.push_back(face);
        far = std::max(
            far,
            std::sqrt(centroid.x * centroid.x + centroid.y * centroid.y + centroid.z * centroid.z) + radius);
    }
    surface->radius = far;
    surface->next = instance.firstSurface;
    instance.firstSurface = surface;
    return surface;
}

// Across the line through centre along light, less the radius: the distance a search ranks faces by.
float AcrossDistance(const Vector3& c, float radius, const Vector3& centre, const Vector3& light) {
    const Vector3 d{c.x - centre.x, c.y - centre.y, c.z - centre.z};
    const float along = d.x * light.x + d.y * light.y + d.z * light.z;
    const float squared = d.x * d.x + d.y * d.y + d.z * d.z - along * along;
    return std::sqrt(std::max(squared, 0.0f)) - radius;
}

struct Found {
    const Entry* entry;
    float bound; // of its cell
};

std::vector<Found> Gather(ShadowReceiverGrid& grid, const Vector3& centre, float radius,
                          const Vector3& light) {
    std::vector<Found> found;
    grid.BeginSearch();
    for (const ShadowReceiverGrid::NearCell& near : grid.NearestCells(centre, radius, light)) {
        for (const Entry& entry : grid.CellFaces(near.cell)) {
            found.push_back({&entry, near.bound});
        }
    }
    return found;
}

// Ground faces of radius 0.35 on a 0.5 m lattice from -20 to 20, a little uneven, and three large ones, the
// largest far wider than the search reaches.
class ShadowReceiverGridTest : public testing::Test {
protected:
    void SetUp() override {
        std::vector<std::pair<Vector3, float>> faces;
        for (int i = 0; i <= 80; ++i) {
            for (int j = 0; j <= 80; ++j) {
                const float x = -20.0f + 0.5f * static_cast<float>(i);
                const float z = -20.0f + 0.5f * static_cast<float>(j);
                faces.push_back({{x, 0.1f * std::sin(x + z), z}, 0.35f});
            }
        }
        faces.push_back({{0.0f, -1.0f, 30.0f}, 12.0f});
        faces.push_back({{-60.0f, -2.0f, 0.0f}, 70.0f});
        faces.push_back({{500.0f, -3.0f, 500.0f}, 900.0f});
        AddSurface(ground_, faces);
        grid_.Build({&ground_});
    }

    Instance ground_;
    ShadowReceiverGrid grid_;
};

TEST_F(ShadowReceiverGridTest, TheNearCellsHoldEveryFaceInReachOnceAndBoundItsDistance) {
    ASSERT_EQ(grid_.FaceCount(), 81 * 81 + 3);
    ASSERT_GT(grid_.CellSide(), 0.0f);
    const MeshSurface& surface = *ground_.firstSurface;
    const float s = std::sqrt(0.5f);
    const Vector3 down{0.0f, -1.0f, 0.0f};
    const Vector3 slanted{s, -s, 0.0f};
    struct Case {
        const char* what;
        Vector3 centre;
        float radius;
        Vector3 light;
    };
    // The lattice's cells start at x, z = -20: a cell border falls every CellSide from there.
    const float border = -20.0f + 5.0f * grid_.CellSide();
    for (const Case& c : {Case{"on a cell border", {border, 1.0f, border}, 3.0f, down},
                          Case{"inside a cell", {1.3f, 1.0f, -2.7f}, 3.0f, slanted},
                          Case{"at the lattice's corner", {-20.0f, 1.0f, -20.0f}, 2.0f, down},
                          Case{"beside the lattice", {-24.0f, 1.0f, 5.0f}, 5.0f, slanted},
                          Case{"a wide reach", {0.0f, 1.0f, 0.0f}, 17.0f, slanted}}) {
        SCOPED_TRACE(c.what);
        const std::vector<Found> found = Gather(grid_, c.centre, c.radius, c.light);
        std::set<int32_t> seen;
        for (const Found& f : found) {
            const MeshFace& face = surface.faces[static_cast<size_t>(f.entry->face)];
            EXPECT_TRUE(seen.insert(f.entry->face).second) << "face " << f.entry->face << " twice";
            EXPECT_LE(f.bound, AcrossDistance(face.centroid, face.radius, c.centre, c.light))
                << "face " << f.entry->face;
            EXPECT_EQ(grid_.Order(f.entry), f.entry->face) << "one surface: the walk's order is the file's";
        }
        // Every face a search may take (within the radius plus its own of the centre) is among them.
        int32_t inReach = 0;
        for (size_t i = 0; i < surface.faces.size(); ++i) {
            const MeshFace& face = surface.faces[i];
            const Vector3 d{face.centroid.x - c.centre.x, face.centroid.y - c.centre.y,
                            face.centroid.z - c.centre.z};
            const float reach = c.radius + face.radius;
            if (d.x * d.x + d.y * d.y + d.z * d.z <= reach * reach) {
                ++inReach;
                EXPECT_EQ(seen.count(static_cast<int32_t>(i)), 1u) << "face " << i << " missed";
            }
        }
        EXPECT_GT(inReach, 0);
        // Not many more faces are looked at than lie in reach.
        EXPECT_LT(found.size(), static_cast<size_t>(4 * inReach + 100));
    }
}

TEST_F(ShadowReceiverGridTest, ACentreOffTheGridOrNotANumberGetsNoCells) {
    const Vector3 down{0.0f, -1.0f, 0.0f};
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Vector3 centre;
        float radius;
        Vector3 light;
    };
    for (const Case& c : {Case{"far away", {1.0e7f, 0.0f, -1.0e7f}, 3.0f, down},
                          Case{"past the largest", {3.0e9f, 0.0f, 3.0e9f}, 3.0f, down},
                          Case{"not a number", {kNaN, 0.0f, 0.0f}, 3.0f, down},
                          Case{"infinite", {0.0f, 0.0f, kInfinity}, 3.0f, down},
                          Case{"infinite radius", {0.0f, 0.0f, 0.0f}, kInfinity, down},
                          Case{"negative radius", {0.0f, 0.0f, 0.0f}, -1.0f, down},
                          Case{"light not a number", {0.0f, 0.0f, 0.0f}, 3.0f, {kNaN, -1.0f, 0.0f}}}) {
        EXPECT_TRUE(Gather(grid_, c.centre, c.radius, c.light).empty()) << c.what;
    }
    // Outside every cell, an index out of range has no faces.
    EXPECT_TRUE(grid_.CellFaces(-1).empty());
    EXPECT_TRUE(grid_.CellFaces(std::numeric_limits<int32_t>::max()).empty());
    // A grid without receivers, or cleared, has none anywhere.
    ShadowReceiverGrid empty;
    empty.Build({});
    EXPECT_EQ(empty.FaceCount(), 0);
    EXPECT_TRUE(Gather(empty, {0.0f, 0.0f, 0.0f}, 10.0f, down).empty());
    grid_.Clear();
    EXPECT_TRUE(Gather(grid_, {0.0f, 0.0f, 0.0f}, 10.0f, down).empty());
}

TEST_F(ShadowReceiverGridTest, OnlyShownReceivingSurfacesStillListedAreUsable) {
    // A parent with a child receiver: the child's faces come first in the walk.
    Instance parent;
    Instance childInstance;
    Instance* child = &childInstance;
    parent.firstChild = child;
    child->parent = &parent;
    AddSurface(parent, {{{0.0f, 0.0f, 0.0f}, 1.0f}});
    MeshSurface* childSurface = AddSurface(*child, {{{1.0f, 0.0f, 0.0f}, 1.0f}, {{0.0f, 0.0f, 1.0f}, 1.0f}});
    ShadowReceiverGrid grid;
    grid.Build({&parent});
    ASSERT_EQ(grid.FaceCount(), 3);
    const Vector3 centre{0.0f, 1.0f, 0.0f};
    const Vector3 down{0.0f, -1.0f, 0.0f};
    const auto usable = [&](bool ofChild) {
        int32_t count = 0;
        for (const Found& f : Gather(grid, centre, 5.0f, down)) {
            const MeshSurface* s = grid.UsableSurface(*f.entry, centre, 5.0f);
            if (s != nullptr && (s == childSurface) == ofChild &&
                ShadowReceiverGrid::FaceOf(*s, *f.entry) != nullptr) {
                ++count;
            }
            if (s == childSurface) {
                EXPECT_LT(grid.Order(f.entry), 2) << "the child's faces are found first";
            }
        }
        return count;
    };
    EXPECT_EQ(usable(true), 2);
    EXPECT_EQ(usable(false), 1);

    // Hidden with its parent, or itself; not marked as a receiver; beyond reach.
    parent.flags |= Instance::kFlagHidden;
    EXPECT_EQ(usable(true), 0);
    parent.flags &= ~Instance::kFlagHidden;
    child->flags |= Instance::kFlagHidden;
    EXPECT_EQ(usable(true), 0);
    EXPECT_EQ(usable(false), 1);
    child->flags &= ~Instance::kFlagHidden;
    childSurface->flags &= ~MeshSurface::kFlagShadowReceiver;
    EXPECT_EQ(usable(true), 0);
    childSurface->flags |= MeshSurface::kFlagShadowReceiver;
    EXPECT_EQ(usable(true), 2);
    EXPECT_FALSE(grid.IsStale());

    // Fewer faces than listed: the missing one is not read.
    childSurface->faces.pop_back();
    EXPECT_EQ(usable(true), 1);

    // Taken off its instance, the surface is not read and the grid asks to be built again.
    child->firstSurface = nullptr;
    EXPECT_EQ(usable(true), 0);
    EXPECT_TRUE(grid.IsStale());
    child->firstSurface = childSurface;
    grid.Build({&parent});
    EXPECT_FALSE(grid.IsStale());
    EXPECT_EQ(usable(true), 1);
    EXPECT_EQ(usable(false), 1);
}

} // namespace

} // namespace shadow_receiver_grid_test

/*
 * Checks which cars are chosen for drawing: first the weighted distance on its own, then the whole
 * cull over cars placed in the vehicle slots. A test lays out cars, limit and camera with Place,
 * runs CullVehicles and compares the flags in gRender.visible with the expected ones. The cars,
 * the limit and the camera override are globals that outlast a test, so the fixture resets them
 * after each one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "game/plrfile.h"
#include "presentation/camera.h"
#include "presentation/camera_def.h"
#include "presentation/render.h"
#include "vehicle/dynman.h"

namespace {

// The value is a squared distance whose part along the third axis is scaled by 0.4 when negative:
// (3, 4, -5) gives 9 + 16 + (0.4 x 5)^2 = 29, and (0, 0, -10) gives 16 where (0, 0, 10) gives 100.
TEST(RenderCullValueTest, CarsBehindTheCameraAxisCountAsNearer) {
    struct ValueCase {
        float offset[3];
        float value;
    };
    // A NaN offset has to come out as infinity, since NaN compares false with every number and
    // would have no place in an order of distances.
    for (const ValueCase& c : {ValueCase{{0.0f, 0.0f, -10.0f}, 16.0f}, ValueCase{{5.0f, 0.0f, 0.0f}, 25.0f},
                               ValueCase{{0.0f, 0.0f, 10.0f}, 100.0f}, ValueCase{{3.0f, 4.0f, -5.0f}, 29.0f},
                               ValueCase{{0.0f, 0.0f, 0.0f}, 0.0f},
                               ValueCase{{std::nanf(""), 0.0f, 0.0f}, std::numeric_limits<float>::infinity()},
                               ValueCase{{0.0f, 0.0f, -std::numeric_limits<float>::infinity()},
                                         std::numeric_limits<float>::infinity()}}) {
        EXPECT_FLOAT_EQ(Render::CullValue(c.offset), c.value)
            << c.offset[0] << ", " << c.offset[1] << ", " << c.offset[2];
    }
}

// Cars at given places in the DynMan slots, the viewed car first, seen from a camera of a kind; the
// slots, the profile's limit and the camera are put back afterwards.
class RenderCullTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedCount_ = gDynMan.vehicleCount;
        savedViewed_ = gDynMan.viewed;
        savedMost_ = gPlayerFile.maxVisibleVehicles.value;
        // Positions are saved for all slots, not just those in use, three floats per slot, so
        // TearDown finds them at i * 3 + k.
        for (int i = 0; i < Render::kSlotCount; ++i) {
            for (int k = 0; k < 3; ++k) {
                savedPositions_.push_back(gDynMan.slots[i].vehicle.position[k]);
            }
        }
    }
    void TearDown() override {
        // The override points at a camera that is a member of this fixture, so it must be cleared
        // before the fixture is destroyed.
        gCamMan.cameraOverride = nullptr;
        gDynMan.vehicleCount = savedCount_;
        gDynMan.viewed = savedViewed_;
        gPlayerFile.maxVisibleVehicles.value = savedMost_;
        for (int i = 0; i < Render::kSlotCount; ++i) {
            for (int k = 0; k < 3; ++k) {
                gDynMan.slots[i].vehicle.position[k] = savedPositions_[static_cast<size_t>(i * 3 + k)];
            }
        }
        gRender.Restart();
    }

    // The cars at the offsets from the viewed car (slot 0 at the origin). A vehicle camera looking along
    // its default orientation sees world +z as the negative side of its axis.
    void Place(const std::vector<std::vector<float>>& offsets, int most, CameraDef* camera) {
        gDynMan.vehicleCount = static_cast<int>(offsets.size());
        for (size_t i = 0; i < offsets.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                gDynMan.slots[i].vehicle.position[k] = offsets[i][static_cast<size_t>(k)];
            }
        }
        gDynMan.viewed = &gDynMan.slots[0];
        gPlayerFile.maxVisibleVehicles.value = most;
        gCamMan.cameraOverride = camera;
        gRender.Restart();
    }

    static std::vector<int> Drawn(int n) {
        std::vector<int> drawn;
        for (int i = 0; i < n; ++i) {
            drawn.push_back(gRender.visible[i]);
        }
        return drawn;
    }

    LocalCam onboard_;
    StaticCam trackside_;
    int savedCount_ = 0;
    VehicleSlot* savedViewed_ = nullptr;
    int savedMost_ = 0;
    std::vector<float> savedPositions_;
};

TEST_F(RenderCullTest, TheNearestCarsByTheWeightedDistanceAreDrawnFromALocalCamera) {
    struct CullCase {
        const char* what;
        std::vector<std::vector<float>> offsets;
        int most;
        bool trackside;
        std::vector<int> drawn;
    };
    std::vector<std::vector<float>> line;
    // Cars 1 m apart give the distinct values 0, 1, 4 up to 441, so a limit of 21 drops exactly
    // one car, the last.
    for (int i = 0; i < 22; ++i) {
        line.push_back({static_cast<float>(i), 0.0f, 0.0f});
    }
    std::vector<int> allButLast(22, 1);
    allButLast.back() = 0;
    // The threshold is the first value past the limit in ascending order, and only smaller values
    // are drawn. Values 0, 25 and 16 with a limit of 2 sort to 0, 16, 25: the threshold is 25, so
    // slots 0 and 2 stay.
    for (const CullCase& c : {
             CullCase{"22 cars, 22 drawn at most", line, 22, false, std::vector<int>(22, 1)},
             CullCase{"22 cars, 21 drawn at most: the farthest goes", line, 21, false, allButLast},
             CullCase{"from a trackside camera every car is drawn", line, 5, true, std::vector<int>(22, 1)},
             // (0, 0, 10) in the world lies on the negative side of the camera's axis: 16, nearer than 25.
             CullCase{"the car ahead of the camera counts 0.4 of its distance",
                      {{0, 0, 0}, {5, 0, 0}, {0, 0, 10}},
                      2,
                      false,
                      {1, 0, 1}},
             CullCase{"behind it the car keeps its distance",
                      {{0, 0, 0}, {5, 0, 0}, {0, 0, -10}},
                      2,
                      false,
                      {1, 1, 0}},
             // Values 0, 4, 4, 9 with two drawn at most: the threshold is 4, and both cars at it go.
             CullCase{"cars at the threshold are culled, so fewer may be drawn",
                      {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {3, 0, 0}},
                      2,
                      false,
                      {1, 0, 0, 0}},
         }) {
        Place(c.offsets, c.most, c.trackside ? static_cast<CameraDef*>(&trackside_) : &onboard_);
        gRender.CullVehicles();
        EXPECT_EQ(Drawn(static_cast<int>(c.offsets.size())), c.drawn) << c.what;
    }
}

TEST_F(RenderCullTest, ATracksideCameraBringsCulledCarsBackAndWithoutAViewedCarNothingChanges) {
    std::vector<std::vector<float>> offsets;
    for (int i = 0; i < 6; ++i) {
        offsets.push_back({static_cast<float>(i * 10), 0.0f, 0.0f});
    }
    Place(offsets, 3, &onboard_);
    gRender.CullVehicles();
    EXPECT_EQ(Drawn(6), (std::vector<int>{1, 1, 1, 0, 0, 0}));
    gCamMan.cameraOverride = &trackside_;
    gRender.CullVehicles();
    EXPECT_EQ(Drawn(6), std::vector<int>(6, 1));
    // The trackside camera has just set every flag, so culling from the onboard camera again gives
    // a mixed pattern that the last check can recognise.
    gCamMan.cameraOverride = &onboard_;
    gRender.CullVehicles();
    gDynMan.viewed = nullptr;
    // A fresh cull would now drop car 1 and let car 3 in. The old flags surviving this move show
    // that no cull took place.
    gDynMan.slots[1].vehicle.position[0] = 1000.0f;
    gRender.CullVehicles();
    EXPECT_EQ(Drawn(6), (std::vector<int>{1, 1, 1, 0, 0, 0}));
}

} // namespace

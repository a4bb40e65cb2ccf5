#include "game_support/catalogue_scope.h"
#include "vehicle/hd_car.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "lib/demo_car_geometry.h"
#include "race/setup.h"
#include "race/weather.h"
#include "slots_fixture.h"
#include "temp_dir.h"
#include "vehicle/garage_setup.h"
#include "vehicle/tire_manager.h"

namespace {

namespace geo = tools::demo_car;

// The demo content's car driven by the local player: found in the catalogue, its tyres loaded, its
// graphics' wheels where the generated meshes put them. The globals it touches are put back.
class HDCarTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        gConfig.SetFolder(ConfigFolder::SeasonData, "SEASONDATA\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "VEHICLES\\");
        ASSERT_EQ(LoadTireBrands(), 1);
        ASSERT_GE(gVehicleList.Scan(), 1);
        demo_ = gVehicleList.IndexOf(gVehicleList.FindByFile("SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH"));
        ASSERT_GE(demo_, 0);
        gWeather.airTemperature = 25.0f;
    }

    void TearDown() override {
        gHDVehicle.Release(nullptr);
        gTireManager.Clear();
        gWeather.airTemperature = air_;
        gPlayerFile.stabilityControl.value = stability_;
        gPlayerFile.antilockBrakes.value = antiLock_;
        SlotsTest::TearDown();
    }

    VehicleSlot& DemoCar(int slot, int32_t control) {
        VehicleSlot& car = AddCar(slot, control);
        car.SetEntry(demo_);
        for (int w = 0; w < 4; ++w) {
            for (int i = 0; i < 3; ++i) {
                car.vehicle.graphics.wheelCentre[w][i] = static_cast<float>(geo::kWheelCentre[w][i]);
            }
        }
        return car;
    }

    int demo_ = -1;
    CatalogueScope catalogues_;
    const float air_ = gWeather.airTemperature;
    const int32_t stability_ = gPlayerFile.stabilityControl.value;
    const int32_t antiLock_ = gPlayerFile.antilockBrakes.value;
    ScopedCurrentDir cwd_{VARONDA_DEMO_DIR};
};

TEST_F(HDCarTest, OnlyTheLocalCarBuildsTheHighDetailModel) {
    VehicleSlot& local = DemoCar(0, kControlLocal);
    local.vehicle.LoadPhysics();
    ASSERT_TRUE(gHDVehicle.Ready());
    EXPECT_EQ(gHDVehicle.owner, &local);
    // "Half Rate" 0 in these tests: 400 steps a second.
    EXPECT_DOUBLE_EQ(gHDVehicle.stepLength, 0.0025);
    EXPECT_DOUBLE_EQ(gHDVehicle.wheels[0].brakeTemperature, 298.16);
    EXPECT_EQ(gHDVehicle.driverHead.restPosition.y, gHDVehicle.graphicsOffset.y + 0.72f);
    // The graphics learn where their origin lies in the frame of the car's position: the model's offset
    // from its chassis less its reference point, the point the car's position stands for.
    EXPECT_FLOAT_EQ(local.vehicle.graphics.graphicsOffset[1],
                    static_cast<float>(gHDVehicle.graphicsOffset.y) -
                        static_cast<float>(gHDVehicle.referencePoint.y));
    EXPECT_NEAR(local.vehicle.graphics.graphicsOffset[1], -geo::kCGHeight, 0.01);
    // The light model's pace comes from the same files.
    EXPECT_EQ(local.vehicle.aiSubsteps, 2);

    // An AI car reads its files for the light model and leaves the local car's model alone.
    VehicleSlot& ai = DemoCar(1, kControlAI);
    ai.vehicle.LoadPhysics();
    EXPECT_EQ(ai.vehicle.aiSubsteps, 2);
    EXPECT_TRUE(gHDVehicle.Ready());
    EXPECT_EQ(gHDVehicle.owner, &local);

    // Releasing the local car releases the model and leaves the garage the brakes' temperatures.
    local.vehicle.ReleasePhysics();
    EXPECT_FALSE(gHDVehicle.Ready());
    EXPECT_EQ(gHDVehicle.model.BodyCount(), 0);
    EXPECT_FLOAT_EQ(gGarageSetup.wheelTemperatureReadout[2], 298.16f);
}

TEST_F(HDCarTest, TheSessionAndTheTickLookAfterTheModel) {
    VehicleSlot& local = DemoCar(0, kControlLocal);
    local.vehicle.LoadPhysics();
    ASSERT_TRUE(gHDVehicle.Ready());

    // An aid key changes the model's aids at once: stability control brings the anti-lock brakes.
    gPlayerFile.antilockBrakes.value = 0;
    gPlayerFile.stabilityControl.value = 0;
    gDynMan.ToggleAid(2, gPlayerFile.stabilityControl, 2, "Stability Control");
    EXPECT_EQ(gHDVehicle.aids[2], 1);
    EXPECT_EQ(gHDVehicle.aids[1], 2);

    // Contact forces last until the all-car tick before the next collision pass.
    gHDVehicle.outsideForce = Vec3d(1.0, 2.0, 3.0);
    gHDVehicle.outsideTorque = Vec3d(4.0, 5.0, 6.0);
    gVidMan.sessionTime = 0.0025;
    gDynMan.Update();
    EXPECT_EQ(gHDVehicle.outsideForce, Vec3d());
    EXPECT_EQ(gHDVehicle.outsideTorque, Vec3d());

    gDynMan.Post();
    EXPECT_FALSE(gHDVehicle.Ready());
    EXPECT_EQ(gHDVehicle.owner, nullptr);
}

} // namespace

// The garage's setup reaches the driven model: a setup file written from changed settings is what the
// high-detail car is built with.
#include <gtest/gtest.h>

#include <string>

#include "hd_drive_test.h"
#include "physics/car/vehicle_params.h"
#include "physics/car/vehicle_setup.h"

namespace hd_test {
namespace {

class HDSetupTest : public HDDriveTest {
protected:
    // The speed (m/s) after a few seconds flat out in top gear from 70 m/s, built with the car's own setup
    // and both wings at the index given.
    double SpeedWithWings(int wing) {
        VehicleParams params;
        VehicleSetup setup;
        ReadCar(params, setup);
        setup.SetGeneralSetting(GeneralSetting::FW, wing);
        setup.SetGeneralSetting(GeneralSetting::RW, wing);
        const std::string path = dir_.File("car/garage.svm");
        EXPECT_EQ(setup.WriteFile(path.c_str(), true), 0);
        HDBuildInputs inputs = Inputs();
        inputs.setupFile = path.c_str();
        HDVehicle car;
        car.Build(inputs);
        EXPECT_TRUE(car.Ready());
        if (!car.Ready()) {
            return 0.0;
        }
        rearWingSetting = car.rearWing.setting;
        Driver driver(car, *road_);
        driver.Place(0.0, 0.285, 80.0);
        driver.SetMoving(70.0, 7);
        driver.Run(3.0, [](double) {
            Controls c;
            c.throttle = 1.0;
            c.gear = 7;
            return c;
        });
        return ForwardSpeed(car);
    }

    double rearWingSetting = 0.0;
};

TEST_F(HDSetupTest, MoreWingSlowsTheCarOnTheStraight) {
    const double least = SpeedWithWings(0);
    const double leastSetting = rearWingSetting;
    const double most = SpeedWithWings(14);
    EXPECT_GT(rearWingSetting, leastSetting) << "the model took the file's wing";
    EXPECT_GT(least, 70.0) << "flat out it gains speed";
    EXPECT_GT(least, most + 1.0) << "the wings' drag holds the car back";
}

} // namespace
} // namespace hd_test

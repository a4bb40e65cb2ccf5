#pragma once

#include <gtest/gtest.h>

#include <string>

#include "physics/car/vehicle_params.h"
#include "physics/tire/tire_manager.h"

// The demo car as the garage holds it: its parameters and setup read from the committed car files, its tyre
// brand loaded, and the context the garage's texts and estimates read (English words, km/h).
class DemoGarageTest : public ::testing::Test {
protected:
    static std::string CarFolder() { return std::string(VARONDA_DEMO_DIR) + "/SeasonData/Vehicles/Demo/"; }

    void SetUp() override {
        ASSERT_EQ(tires_.LoadAll(CarFolder().c_str()), 1);
        VehicleFileContext files;
        files.tires = &tires_;
        ASSERT_EQ(params_.ReadFile((CarFolder() + "Demo.hdv").c_str(), setup_, 0, files), 0);
        setup_.StoreDefaults();
        context_.params = &params_;
        context_.tires = &tires_;
    }

    SetupSetting& General(int i) { return setup_.General(i); }

    TireManager tires_;
    VehicleParams params_;
    VehicleSetup setup_;
    SetupDisplayContext context_;
};

#pragma once

// The demo car's light model on flat ground: the car's files read from the demo content, its tyres from
// the demo brand, its wheels where its graphics have them, and a flat height tree at y = 0 four kilometres
// across.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "lib/demo_car_geometry.h"
#include "physics/car/vehicle_params.h"
#include "physics/car/vehicle_setup.h"
#include "physics/light/light_model.h"
#include "physics/tire/tire_manager.h"
#include "physics_support/ground_fixtures.h"

namespace light_test {

namespace geo = tools::demo_car;

constexpr float kTick = 0.025f; // s
constexpr float kGravity = 9.81f;

inline std::string DemoFolder() {
    return std::string(VARONDA_DEMO_DIR) + "/SeasonData/Vehicles/Demo/";
}

// The flat ground: 40 x 40 quads of 100 m around the origin.
inline const HatTree& FlatGround() {
    static std::unique_ptr<HatTree> tree;
    if (!tree) {
        tree = std::make_unique<HatTree>();
        HatMesh mesh;
        ground_test::AddStripX(mesh, -2000.0, 2000.0, -2000.0, 2000.0, 0.0, 100.0);
        ground_test::BuildTree(*tree, mesh, GroundMaterials());
    }
    return *tree;
}

class DemoCarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tires_.LoadAll(DemoFolder().c_str()), 1);
        VehicleFileContext context;
        context.tires = &tires_;
        ASSERT_EQ(params_.ReadFile((DemoFolder() + "Demo.hdv").c_str(), setup_, 0, context), 0);
        brand_ = tires_.FindBrand(params_.tireBrand, true);
        ASSERT_NE(brand_, nullptr);
    }

    // The game's inputs for the demo car: the graphics' wheel centres (graphics frame with its origin on
    // the ground), the brand's compound of the setup, 20 degree air.
    LightSetupInputs Inputs() const {
        LightSetupInputs inputs;
        for (int w = 0; w < 4; ++w) {
            for (int i = 0; i < 3; ++i) {
                inputs.wheelCentres[w][i] = static_cast<float>(geo::kWheelCentre[w][i]);
            }
        }
        inputs.compound = setup_.General(GeneralSetting::TireCompound).index;
        for (int w = 0; w < 4; ++w) {
            inputs.axles[w] = tires_.ChooseAxle(brand_, inputs.compound, w).axle;
        }
        inputs.airTemperature = 20.0f;
        return inputs;
    }

    // Sets the car up with the inputs and the default usage tables, at rest at the origin with its tyres
    // just touching the flat ground, heading along -z.
    void Build(const LightSetupInputs& inputs) {
        car_.SetPace({params_.aiMinPassesPerTick, static_cast<float>(params_.aiRotationThreshold)}, 0.0f);
        car_.SetUpLightModel(params_, setup_, inputs, result_);
        car_.BuildGripTables(false, LightGripUsage());
        car_.position[1] = car_.wheels[0].radius - car_.wheels[0].restHeight;
    }
    void Build() { Build(Inputs()); }

    // The engine running at idle in neutral.
    void StartEngine() { car_.engineSpeed = car_.idleSpeed; }

    // Ticks of 0.025 s on the flat ground from time t_ on.
    void Run(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            t_ += kTick;
            car_.StepLightModel(t_, &FlatGround());
        }
    }

    float Speed() const {
        const float* v = car_.velocity;
        return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }

    float TotalLoad() const {
        float sum = 0.0f;
        for (const LightWheel& w : car_.wheels) {
            sum += w.load * w.groundNormal[1];
        }
        return sum;
    }

    // The most horizontal acceleration (m/s^2) the tyres can give at a speed on level ground, with the air
    // drag on top: the friction coefficient on the weight and the downforce.
    float GripLimit(float speed) const {
        float mu = 0.0f;
        for (const LightWheel& w : car_.wheels) {
            mu = std::fmax(mu, w.gripAtZeroLoad);
        }
        return (mu * (car_.mass * kGravity + car_.downforce * speed * speed) +
                std::fmax(car_.dragX, car_.dragZ) * speed * speed) /
               car_.mass;
    }

    TireManager tires_;
    VehicleParams params_;
    VehicleSetup setup_;
    const TireBrand* brand_ = nullptr;
    LightModel car_;
    LightSetupResult result_;
    float t_ = 0.0f;
};

} // namespace light_test

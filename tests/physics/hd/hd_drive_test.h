#pragma once

// The demo car built from its files and driven on the generated road of hd_drive_fixture.h: one road for
// the whole suite, a car and a driver per test.
#include <memory>

#include "hd_fixture.h"
#include "physics_support/hd_drive_fixture.h"

namespace hd_test {

constexpr double kG = 9.81;

class HDDriveTest : public HDBuildTest {
protected:
    static constexpr double kRoadLength = 3000.0;

    static void SetUpTestSuite() {
        surfaces_ = new TestSurfaces();
        road_ = new HatTree();
        BuildRoad(*road_, *surfaces_, kRoadLength, nullptr);
    }
    static void TearDownTestSuite() {
        delete road_;
        delete surfaces_;
        road_ = nullptr;
        surfaces_ = nullptr;
    }

    // The demo car at full (0) or half (1) rate on the road at (0, z), standing on its brakes for a moment
    // so that it has settled.
    void StartCar(int halfRate, double z = 80.0) {
        HDBuildInputs inputs = Inputs();
        inputs.halfRate = halfRate;
        car_.Build(inputs);
        ASSERT_TRUE(car_.Ready());
        driver_ = std::make_unique<Driver>(car_, *road_);
        driver_->Place(0.0, 0.285, z);
        driver_->Run(0.3, [](double) {
            Controls c;
            c.brake = 1.0;
            return c;
        });
    }

    Driver& driver() { return *driver_; }

    // Sum of the tyres' friction limits (N), of the rear ones, and the car's weight (N).
    double FrictionLimit(int first, int last) const {
        double sum = 0.0;
        for (int w = first; w <= last; ++w) {
            sum += car_.wheels[w].frictionLimit;
        }
        return sum;
    }
    double Weight() const { return car_.totalMass * kG; }

    static TestSurfaces* surfaces_;
    static HatTree* road_;
    std::unique_ptr<Driver> driver_;
};

inline TestSurfaces* HDDriveTest::surfaces_ = nullptr;
inline HatTree* HDDriveTest::road_ = nullptr;

} // namespace hd_test

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "demo_garage_fixture.h"

namespace setup_estimates_test {

namespace {

constexpr double kRpm = 0.10471975511965977;

// The three estimates as the garage shows them.
struct Shown {
    double seconds = 0.0; // to 150 km/h
    int topSpeed = 0;     // km/h
    double cornering = 0.0;
};

class GarageEstimatesTest : public DemoGarageTest {
protected:
    Shown Estimates() {
        setup_.UpdateEstimates(context_);
        Shown shown;
        shown.seconds = std::stod(setup_.estimateValues[VehicleSetup::kAccelerationEstimate]);
        shown.topSpeed = std::stoi(setup_.estimateValues[VehicleSetup::kTopSpeedEstimate]);
        shown.cornering = std::stod(setup_.estimateValues[VehicleSetup::kCorneringEstimate]);
        return shown;
    }

    // The rear tyres' rolling radius (m) of the rear-driven demo car.
    double DrivenRadius() const {
        return tires_.FindBrand("GROOVED", true)->Compound(0).rear.radius * 0.98 * 0.98;
    }
    double RaceMass() const { return params_.mass + setup_.General(GeneralSetting::Fuel).Value() * 0.75; }
};

TEST_F(GarageEstimatesTest, TheDemoCarGetsItsThreeEstimatesWithTheirLabels) {
    setup_.UpdateEstimates(context_);
    EXPECT_STREQ(setup_.estimateLabels[0], "EST. ACCEL. (0-150 kph):");
    EXPECT_STREQ(setup_.estimateLabels[1], "EST. TOP SPEED:");
    EXPECT_STREQ(setup_.estimateLabels[2], "EST. CORNERING:");
    const Shown shown = Estimates();
    // A light single-seater: quick off the line, over 300 km/h, several g at 270 km/h.
    EXPECT_GT(shown.seconds, 2.0);
    EXPECT_LT(shown.seconds, 5.0);
    EXPECT_GT(shown.cornering, 3.0);
    EXPECT_LT(shown.cornering, 6.0);
    // Seventh reaches the rev limit at 19000 rpm through 27/22 x 38/10 x 42/30 on tyres of 0.33 m; the car
    // is geared to top out on drag just short of it.
    const double seventh = 0.33 * 0.98 * 0.98 * 19000.0 * kRpm / (27.0 / 22.0 * 3.8 * 1.4);
    EXPECT_NEAR(setup_.GetGearSpeed(6, context_), seventh, 1e-9);
    EXPECT_LT(shown.topSpeed, seventh * 3.6);
    EXPECT_GT(shown.topSpeed, seventh * 3.6 - 15.0);
    EXPECT_NEAR(setup_.GetGearSpeed(0, context_), 33.432, 0.001);

    context_.kph = false;
    setup_.UpdateEstimates(context_);
    EXPECT_STREQ(setup_.estimateLabels[0], "EST. ACCEL. (0-100 mph):");
    const std::string top = setup_.estimateValues[1];
    EXPECT_NEAR(std::stoi(top), shown.topSpeed / 1.609344, 1.0);
    EXPECT_EQ(top.substr(top.size() - 4), " mph");
}

TEST_F(GarageEstimatesTest, WingsAndGearsMoveTheEstimatesTheRightWay) {
    // Direction of each estimate against the car as it comes: -1 less, 0 unchanged, +1 more.
    struct Change {
        const char* what;
        int setting;
        int index;
        int cornering;
        int topSpeed;
        int pullAway; // acceleration from rest
    };
    const Change changes[] = {
        {"more rear wing", GeneralSetting::RW, 16, +1, -1, 0},
        {"less rear wing", GeneralSetting::RW, 0, -1, +1, 0},
        {"more front wing", GeneralSetting::FW, 14, +1, -1, 0},
        {"taller final drive", GeneralSetting::FinalDrive, 5, 0, +1, 0},
        {"shorter final drive", GeneralSetting::FinalDrive, 0, 0, -1, 0},
        {"shorter top gear", GeneralSetting::Gear7, 30, 0, -1, 0},
        {"taller first gear", GeneralSetting::Gear1, 10, 0, 0, -1},
    };
    const Shown base = Estimates();
    const double basePullAway = setup_.EstimateAcceleration(0.0, context_);
    auto direction = [](double now, double before) { return now > before ? 1 : now < before ? -1 : 0; };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        SetupSetting& setting = General(c.setting);
        const int before = setting.index;
        setting.index = c.index;
        const Shown shown = Estimates();
        EXPECT_EQ(direction(shown.cornering, base.cornering), c.cornering);
        EXPECT_EQ(direction(shown.topSpeed, base.topSpeed), c.topSpeed);
        EXPECT_EQ(direction(setup_.EstimateAcceleration(0.0, context_), basePullAway), c.pullAway);
        setting.index = before;
    }
}

TEST_F(GarageEstimatesTest, WithoutItsTyresOrGearsTheCarHasNoEstimates) {
    std::strcpy(setup_.tireBrandName, "Missing");
    setup_.UpdateEstimates(context_);
    EXPECT_STREQ(setup_.estimateValues[0], "N/A");
    EXPECT_STREQ(setup_.estimateValues[1], "0 kph");
    EXPECT_STREQ(setup_.estimateValues[2], "0.00 g");
    EXPECT_EQ(setup_.GetGearSpeed(0, context_), 0.0);

    // A gear table without pairs: no ratio, so no speed in any gear rather than a division by zero.
    std::strcpy(setup_.tireBrandName, "GROOVED");
    setup_.gearTable.Clear();
    for (int g = 0; g < kForwardGearSlots; ++g) {
        EXPECT_EQ(setup_.GetGearSpeed(g, context_), 0.0) << g;
    }
    EXPECT_EQ(setup_.EstimateAcceleration(10.0, context_), 0.0);
    setup_.FormatGeneralSetting(GeneralSetting::Gear3, context_);
    EXPECT_STREQ(General(GeneralSetting::Gear3).text, "0.00 (0.00)");
    setup_.UpdateEstimates(context_);
    EXPECT_STREQ(setup_.estimateValues[0], "N/A");
    EXPECT_STREQ(setup_.estimateValues[1], "0 kph");
    // Cornering does not depend on the gears.
    EXPECT_STRNE(setup_.estimateValues[2], "0.00 g");
}

TEST_F(GarageEstimatesTest, FirstGearPullsWithTheBestTorqueUpToIdleWhateverTheRevLimit) {
    // From rest the engine turns at 0 rpm, where it gives no torque: the car still pulls away on the torque
    // it reaches up to the upper idle speed.
    EXPECT_GT(setup_.EstimateAcceleration(0.0, context_), 5.0);

    // A weak engine whose rev limit lies below its idle speed, in a car with one gear: the estimate lies
    // between what the torque at the engine's own speed and the torque at idle give, also when the engine
    // turns exactly at or a hair below its limit (the samples still advance).
    for (int i = 0; i < params_.engine.torquePointCount; ++i) {
        params_.engine.torque[i].throttle *= 0.1;
    }
    for (int g = GeneralSetting::Gear2; g <= GeneralSetting::Gear7; ++g) {
        General(g).enabled = 0;
    }
    const double idleHigh = params_.engine.idleSpeed[1];
    ASSERT_NEAR(idleHigh, 4400.0 * kRpm, 1e-9);
    const double ratio = setup_.GetGearRatio(GeneralSetting::Gear1);
    const double radius = DrivenRadius();
    float drag = 0.0f;
    float lift = 0.0f;
    setup_.EstimateAero(params_, &drag, &lift);
    for (const double limitRpm : {3000.0, 1000.0}) {
        SetupSetting& revLimit = General(GeneralSetting::RevLimit);
        const double v = limitRpm * kRpm * radius / ratio;
        revLimit.base = ratio * v / radius;
        revLimit.step = 0.0;
        for (const double speed : {v, v * (1.0 - 1e-12), v * 0.5}) {
            SCOPED_TRACE(testing::Message() << limitRpm << " rpm at " << speed << " m/s");
            double brake = 0.0;
            double own = 0.0;
            params_.GetTorque(ratio * speed / radius, &brake, &own);
            double idle = 0.0;
            params_.GetTorque(idleHigh, &brake, &idle);
            const double resistance = drag * speed * speed;
            const double estimate = setup_.EstimateAcceleration(speed, context_);
            EXPECT_GT(estimate, (own * ratio / radius - resistance) / RaceMass());
            EXPECT_LE(estimate, (idle * ratio / radius - resistance) / RaceMass());
        }
    }
}

TEST_F(GarageEstimatesTest, AeroSumsThePartsAtTheCurrentSettings) {
    float drag = 0.0f;
    float lift = 0.0f;
    setup_.EstimateAero(params_, &drag, &lift);
    // The demo car: FW 7, RW 12 degrees, radiator 2, brake duct 1; no fenders.
    const double frontDrag = 0.085 + 0.0065 * 7.0;
    const double rearDrag = 0.06 + 0.021 * 12.0;
    const double bodyDrag = 0.26 + 0.5 * 0.025 + 0.01 * 2.0 + 0.005 * 1.0;
    EXPECT_NEAR(drag, frontDrag + rearDrag + bodyDrag, 1e-5);
    const double frontLift = -0.7 - 0.04 * 7.0 + 1.0 * (0.025 + 0.07);
    const double rearLift = -0.45 - 0.05 * 12.0;
    const double bodyLift = -0.05;
    const double diffuser = -0.75 + 3.0 * 0.025 + 1.0 * 0.025;
    EXPECT_NEAR(lift, frontLift + rearLift + bodyLift + diffuser, 1e-5);
}

} // namespace

} // namespace setup_estimates_test

// The tyres of the demo car: the ground plane under a tyre, contact and its low-speed anchor, tyres whose
// data lack curves or whose ground lacks a material, and the tyre's upkeep of temperature, wear and grip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "hd_drive_test.h"

namespace hd_test {
namespace {

TEST(FitGroundPlaneTest, PlanesThroughFourOrFivePointsAndNoneThroughALine) {
    struct Plane {
        const char* name;
        double gx; // slope along x
        double gz; // slope along z
        double height;
    };
    const Plane planes[] = {
        {"flat", 0.0, 0.0, 0.0},    {"raised", 0.0, 0.0, 2.5},  {"across", 0.1, 0.0, 0.0},
        {"along", 0.0, -0.05, 1.0}, {"both", 0.02, 0.03, -1.0},
    };
    const double xz[5][2] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {0.5, 0.3}};
    for (const Plane& plane : planes) {
        for (const int count : {4, 5}) {
            Vec3d points[5];
            for (int i = 0; i < count; ++i) {
                points[i] =
                    Vec3d(xz[i][0], plane.gx * xz[i][0] + plane.gz * xz[i][1] + plane.height, xz[i][1]);
            }
            Vec3d normal;
            double offset = 0.0;
            FitGroundPlane(points, count, normal, offset);
            const double length = std::sqrt(plane.gx * plane.gx + plane.gz * plane.gz + 1.0);
            EXPECT_NEAR(normal.x, -plane.gx / length, 1e-12) << plane.name << count;
            EXPECT_NEAR(normal.y, 1.0 / length, 1e-12) << plane.name << count;
            EXPECT_NEAR(normal.z, -plane.gz / length, 1e-12) << plane.name << count;
            // Every point lies on the plane n . X = d.
            for (int i = 0; i < count; ++i) {
                EXPECT_NEAR(normal.Dot(points[i]), offset, 1e-12) << plane.name << count;
            }
        }
    }
    // Points on one line fix no plane: level through the first.
    const Vec3d line[4] = {{0.0, 1.0, 0.0}, {1.0, 2.0, 0.0}, {2.0, 3.0, 0.0}, {3.0, 4.0, 0.0}};
    Vec3d normal;
    double offset = 0.0;
    FitGroundPlane(line, 4, normal, offset);
    EXPECT_EQ(normal, Vec3d(0.0, 1.0, 0.0));
    EXPECT_EQ(offset, 1.0);
}

using HDTire = HDDriveTest;

TEST_F(HDTire, AWheelInTheAirHasNoForceAndNoAnchorAndLandsWithANewOne) {
    StartCar(1);
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_NE(wheel.anchorTime, HDWheel::kNoAnchor);
        EXPECT_NE(wheel.patch, nullptr);
    }
    // Lifted a metre: the ground below is still known, but nothing touches it.
    car_.SetPose(car_.chassis->position + car_.chassis->orientation * car_.referencePoint +
                     Vec3d(0.0, 1.0, 0.0),
                 car_.chassis->orientation.EulerAngles());
    driver().Step(Controls{});
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_EQ(wheel.load, 0.0);
        EXPECT_EQ(wheel.frictionLimit, 0.0);
        EXPECT_EQ(wheel.lateralForce, 0.0);
        EXPECT_EQ(wheel.anchorTime, HDWheel::kNoAnchor);
        EXPECT_EQ(wheel.deflection, 0.0);
    }
    // Dropped back, each tyre anchors where it touches down.
    driver().Run(1.0, [](double) { return Controls(); });
    for (const HDWheel& wheel : car_.wheels) {
        ASSERT_NE(wheel.anchorTime, HDWheel::kNoAnchor);
        const Vec3d bottom = wheel.body->position - Vec3d(0.0, wheel.radius - wheel.deflection, 0.0);
        EXPECT_LT((wheel.anchorPoint - bottom).Length(), 0.02);
    }
}

TEST_F(HDTire, ATyreRollingSlowlyCarriesItsAnchorAlong) {
    // In neutral at walking pace the tyres roll without slipping: each anchor keeps its place under its hub
    // (a few millimetres behind it, holding the rolling resistance) rather than being left behind,
    // stretched and dropped over and again. The car coasts, slowed by a few hundredths of a g.
    StartCar(0);
    driver().SetMoving(1.5, 0);
    double farthest = 0.0;
    driver().Run(0.5, [&](double) {
        for (const HDWheel& wheel : car_.wheels) {
            EXPECT_NE(wheel.anchorTime, HDWheel::kNoAnchor);
            const Vec3d e = wheel.anchorPoint - wheel.body->position;
            farthest = std::max(farthest, std::sqrt(e.x * e.x + e.z * e.z));
        }
        return Controls();
    });
    EXPECT_LT(farthest, 0.008);
    const double deceleration = (1.5 - ForwardSpeed(car_)) / 0.5;
    EXPECT_GT(deceleration, 0.0);
    EXPECT_LT(deceleration, 0.05 * kG);
}

TEST_F(HDTire, ACarStandingOnASlopeIsHeldByItsAnchors) {
    // A 10 % slope, the car facing up it with its brakes on.
    HatTree slope;
    BuildRoad(slope, *surfaces_, 200.0, nullptr, 0.1);
    HDBuildInputs inputs = Inputs();
    inputs.halfRate = 1;
    car_.Build(inputs);
    ASSERT_TRUE(car_.Ready());
    Driver driver(car_, slope);
    driver.Place(0.0, 0.29, 0.0);
    car_.SetPose(Vec3d(0.0, 0.29, 0.0), Vec3d(0.0996686524911620, 0.0, 0.0));
    const auto braked = [](double) {
        Controls c;
        c.brake = 1.0;
        return c;
    };
    driver.Run(1.0, braked);
    const Vec3d held = car_.chassis->position;
    driver.Run(3.0, braked);
    // Sliding tyres alone would let it creep down by centimetres.
    EXPECT_LT((car_.chassis->position - held).Length(), 0.001);
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_NE(wheel.anchorTime, HDWheel::kNoAnchor);
    }
}

TEST_F(HDTire, NegativeCamberThrustsTheLoadedTyresIntoTheTurn) {
    // A wide flat pad, the car circling on it at 25 m/s with a fixed steering.
    HatMesh collected;
    const auto at = [](double x, double z) {
        return HatPoint{static_cast<float>(x), 0.0, static_cast<float>(z)};
    };
    for (int i = -3; i < 3; ++i) {
        for (int j = -3; j < 3; ++j) {
            const double x = i * 100.0;
            const double z = j * 100.0;
            collected.AddGroundTriangle(at(x, z), at(x + 100.0, z), at(x, z + 100.0), 0);
            collected.AddGroundTriangle(at(x + 100.0, z), at(x + 100.0, z + 100.0), at(x, z + 100.0), 0);
        }
    }
    HatMesh final;
    BuildFinalGroundMesh(collected, final);
    HatTree pad;
    pad.Build(final, surfaces_->Materials());
    const auto circle = [&]() {
        HDBuildInputs inputs = Inputs();
        inputs.halfRate = 1;
        car_.Release(nullptr);
        car_.Build(inputs);
        EXPECT_TRUE(car_.Ready());
        Driver driver(car_, pad);
        driver.Place(0.0, 0.285, 0.0);
        driver.SetMoving(25.0, 4);
        double lateral = 0.0;
        driver.Run(3.0, [&](double t) {
            Controls c;
            c.gear = 4;
            c.steering = 0.4;
            const double v = car_.chassis->velocity.Length();
            c.throttle = std::clamp(0.3 + (25.0 - v) * 0.3, 0.0, 1.0);
            if (t >= 2.0) {
                lateral += v * std::fabs(car_.chassis->angularVelocity.y) * car_.stepLength;
            }
            return c;
        });
        return lateral;
    };
    // The setup's cambers: -3 degrees at the front, -1.5 at the rear.
    const double negative = circle();
    std::string text = Read("Demo.hdv");
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"CamberRange=(-4.5,0.1,46) CamberSetting=15",
                                              "CamberRange=(-4.5,0.1,46) CamberSetting=45"},
          {"CamberRange=(-3.0,0.1,31) CamberSetting=15", "CamberRange=(-3.0,0.1,31) CamberSetting=30"}}) {
        for (size_t found = text.find(from); found != std::string::npos; found = text.find(from, found)) {
            text.replace(found, from.size(), to);
        }
    }
    Write("Demo.hdv", text);
    const double upright = circle();
    // As the car rolls, its outer tyres (which carry the corner) stand nearly upright with the negative
    // camber, and lean out of the turn without it, their thrust then pulling out of the turn: about 1.86 g
    // against 1.79.
    EXPECT_GT(upright, 1.5 * kG);
    EXPECT_GT(negative, upright * 1.02);
}

TEST_F(HDTire, TheAnchorHoldsOnlyBelowTheReferenceSpeed) {
    struct Case {
        int halfRate;
        double speed;
        bool anchored;
    };
    // 14 m/s at full rate, 17.5 m/s at half rate.
    const Case cases[] = {{0, 13.5, true}, {0, 14.5, false}, {1, 17.0, true}, {1, 18.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "half rate " << c.halfRate << " at " << c.speed << " m/s");
        car_.Release(nullptr);
        StartCar(c.halfRate);
        driver().SetMoving(c.speed, 0);
        driver().Step(Controls{});
        for (const HDWheel& wheel : car_.wheels) {
            EXPECT_EQ(wheel.anchorTime != HDWheel::kNoAnchor, c.anchored);
        }
    }
}

TEST_F(HDTire, TyresWhoseCurvesAreMissingDriveOnTheFallbackCurve) {
    // The same launch on the car's own curves and with every compound naming a lateral and a tractive
    // curve the file does not have.
    const auto launch = [this]() {
        StartCar(1);
        driver().Run(1.5, [](double t) {
            Controls c;
            c.throttle = 0.6;
            c.clutch = t < 0.3 ? 1.0 : std::clamp(0.5 - (t - 0.3) / 2.0, 0.0, 1.0);
            c.gear = 1;
            return c;
        });
        return ForwardSpeed(car_);
    };
    const double own = launch();
    std::string text = Read("Grooved.tbc");
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"LatCurve=\"Lateral\"", "LatCurve=\"Nowhere\""},
          {"TractiveCurve=\"Tractive\"", "TractiveCurve=\"Gone\""}}) {
        for (size_t found = text.find(from); found != std::string::npos; found = text.find(from, found)) {
            text.replace(found, from.size(), to);
        }
    }
    Write("Grooved.tbc", text);
    tires_.Clear();
    ASSERT_EQ(tires_.LoadAll((dir_.Path() + "/car/").c_str()), 1);
    car_.Release(nullptr);
    const double fallback = launch();
    EXPECT_GT(own, 4.0);
    EXPECT_GT(fallback, own * 0.7);
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_EQ(wheel.lateralCurve, &tires_.FallbackCurve());
        EXPECT_GT(wheel.frictionLimit, 0.0);
        EXPECT_TRUE(std::isfinite(wheel.slipUsage));
    }
}

TEST_F(HDTire, ALateralCurveWithoutAnInitialSlopeLeavesTheSlipMeasuresFinite) {
    // The lateral curve starts flat and then dips below zero: its slope at the origin is not positive, so
    // the tyre has no inverse initial slope to measure its slip usage, heat and wear by.
    const std::string lateral = "Name=\"Lateral\"\nStep=0.008\nData:\n";
    Write("Grooved.tbc",
          Replace(Read("Grooved.tbc"), lateral + "0.0000 0.1791 0.3473", lateral + "0.0000 0.0000 0.0000"));
    tires_.Clear();
    ASSERT_EQ(tires_.LoadAll((dir_.Path() + "/car/").c_str()), 1);
    StartCar(1);
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_EQ(wheel.inverseInitialSlope, 0.0);
        EXPECT_EQ(wheel.wearRate, 0.0);
    }
    driver().SetMoving(20.0, 3);
    driver().Run(1.0, [](double) {
        Controls c;
        c.throttle = 0.4;
        c.steering = 0.1;
        c.gear = 3;
        return c;
    });
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_EQ(wheel.slipUsage, 0.0);
        EXPECT_TRUE(std::isfinite(wheel.treadTemperature[1]));
        EXPECT_GT(wheel.frictionLimit, 0.0);
    }
    EXPECT_GT(ForwardSpeed(car_), 15.0);
}

TEST_F(HDTire, GroundWithoutASurfaceMaterialCarriesTheCarAtFullGrip) {
    HatMesh collected;
    const auto at = [](double x, double z) {
        return HatPoint{static_cast<float>(x), 0.0, static_cast<float>(z)};
    };
    collected.AddGroundTriangle(at(-20.0, -20.0), at(20.0, -20.0), at(-20.0, 120.0), -1);
    collected.AddGroundTriangle(at(20.0, -20.0), at(20.0, 120.0), at(-20.0, 120.0), -1);
    HatMesh final;
    BuildFinalGroundMesh(collected, final);
    HatTree bare;
    bare.Build(final, GroundMaterials());
    HDBuildInputs inputs = Inputs();
    inputs.halfRate = 1;
    car_.Build(inputs);
    ASSERT_TRUE(car_.Ready());
    Driver driver(car_, bare);
    driver.Place(0.0, 0.285, 80.0);
    driver.Run(1.0, [](double) { return Controls(); });
    double loads = 0.0;
    for (const HDWheel& wheel : car_.wheels) {
        ASSERT_NE(wheel.patch, nullptr);
        EXPECT_EQ(wheel.material, nullptr);
        EXPECT_EQ(wheel.surfaceGrip, 1.0);
        EXPECT_GT(wheel.frictionLimit, 0.0);
        loads += wheel.load;
    }
    EXPECT_NEAR(loads, Weight(), Weight() * 0.002);
}

TEST_F(HDTire, ANewTyreHasGripBeforeItsFirstUpkeep) {
    car_.Build(Inputs());
    ASSERT_TRUE(car_.Ready());
    for (const HDWheel& wheel : car_.wheels) {
        EXPECT_GT(wheel.gripFactor, 0.9);
        EXPECT_LE(wheel.gripFactor, 1.0);
    }
}

class HDTireUpkeep : public HDBuildTest {
protected:
    // Wheel 0 of the built car with no heating and no cooling, at its optimum pressure and temperature,
    // sliding under a load of 1000 N with the given wear rate (per unit of sliding work).
    HDWheel& SlidingWheel(double wearRate) {
        car_.Build(Inputs());
        EXPECT_TRUE(car_.Ready());
        HDWheel& wheel = car_.wheels[0];
        wheel.rollingHeating = 0.0;
        wheel.slidingHeating = 0.0;
        wheel.transfer[0] = wheel.transfer[1] = wheel.transfer[2] = 0.0;
        wheel.load = 1000.0;
        wheel.deflection = 0.004;
        wheel.camber = 0.0;
        wheel.slipUsageRoot = 0.0;
        wheel.surfaceGrip = 1.0;
        wheel.carcassTemperature = wheel.optimumTemperature;
        for (double& t : wheel.treadTemperature) {
            t = wheel.optimumTemperature;
        }
        wheel.UpdatePressure();
        wheel.optimumPressureMult = 0.0;
        wheel.optimumPressureBase = wheel.hotPressure;
        wheel.wearRate = wearRate;
        return wheel;
    }
};

TEST_F(HDTireUpkeep, WearCrossesTheMarksTheCommentaryReportsAndWearsThroughOnce) {
    struct Case {
        const char* name;
        double tread;
        double wear; // over the one second of upkeep
        int events;
    };
    const Case cases[] = {
        {"a new tyre", 1.0, 0.001, HDWheel::kTreadNew},
        {"down to 0.7 of its tread", 0.75 + 0.7001 / 4.0, 0.0001, HDWheel::kTyreWorn},
        {"down to 0.4 of its tread", 0.75 + 0.4001 / 4.0, 0.0001, HDWheel::kTyreBadlyWorn},
        {"within the tread", 0.9, 0.001, 0},
    };
    for (const Case& c : cases) {
        car_.Release(nullptr);
        // Wear = (|camber| + |pressure| + 4) / 6 x rate x (T / Topt)^2 x sliding work x dt, here 2/3 x rate x
        // 1000.
        HDWheel& wheel = SlidingWheel(c.wear * 1.5 / 1000.0);
        wheel.tread = c.tread;
        EXPECT_EQ(wheel.UpdateTire(1.0, 300.0, 300.0, 0.0), c.events) << c.name;
        EXPECT_NEAR(wheel.tread, c.tread - c.wear, 1e-12) << c.name;
    }

    car_.Release(nullptr);
    HDWheel& wheel = SlidingWheel(0.01 * 1.5 / 1000.0);
    wheel.tread = 0.7501;
    const double springBase = wheel.springBase;
    const double damping = wheel.verticalDamping;
    const double lateral = wheel.dryLateral;
    const double pressure = wheel.coldPressure;
    wheel.UpdateTire(1.0, 300.0, 300.0, 0.0);
    // Worn through: the tyre deflates (to a quarter of its pressure, 10 kPa at most) and loses grip.
    EXPECT_EQ(wheel.tread, 0.75);
    EXPECT_DOUBLE_EQ(wheel.springBase, springBase * 0.18);
    EXPECT_DOUBLE_EQ(wheel.verticalDamping, damping * 4.0);
    EXPECT_DOUBLE_EQ(wheel.dryLateral, lateral * 0.7);
    EXPECT_DOUBLE_EQ(wheel.coldPressureRatio, std::min(pressure * 0.25, 10.0) * 0.002778858444950814);
    EXPECT_LE(wheel.gripFactor, 0.75);
    // And it stays so.
    wheel.UpdateTire(1.0, 300.0, 300.0, 0.0);
    EXPECT_EQ(wheel.tread, 0.75);
    EXPECT_DOUBLE_EQ(wheel.springBase, springBase * 0.18);
}

TEST_F(HDTireUpkeep, TheCarcassStaysWithinItsTemperatureLimits) {
    struct Case {
        const char* name;
        double track; // K
        double heating;
        double limit;
    };
    const Case cases[] = {{"a glowing tyre", 900.0, 50.0, 546.32}, {"a frozen one", 100.0, 0.0, 273.16}};
    for (const Case& c : cases) {
        car_.Release(nullptr);
        HDWheel& wheel = SlidingWheel(0.0);
        wheel.rollingHeating = c.heating;
        wheel.spinRate = 100.0;
        wheel.transfer[0] = 0.05;
        wheel.transfer[1] = 0.05;
        for (int i = 0; i < 4000; ++i) {
            wheel.UpdateTire(0.05, c.track, c.track, 0.0);
        }
        EXPECT_NEAR(wheel.carcassTemperature, c.limit, 1e-9) << c.name;
        EXPECT_TRUE(std::isfinite(wheel.gripFactor)) << c.name;
        EXPECT_GE(wheel.gripFactor, 0.0) << c.name;
    }
}

} // namespace
} // namespace hd_test

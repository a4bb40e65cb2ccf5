/*
 * Checks a DriverHead by giving it a short text file of settings and springs, then reading back
 * what it loaded, the forces it puts on the head body and the view offset it reports. The fixture
 * supplies a chassis, a head body placed at the rest point and a temporary directory for the file.
 * A test calls Load first, then moves or turns the head body, then calls ApplyForces or
 * GetViewOffset with the chassis. The chassis is not moved, so the rest point on the car also
 * serves as a world position.
 */
#include "physics/hd/driver_head.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "physics/multibody/rigid_body.h"
#include "temp_dir.h"

namespace {

// Radians in one degree. The file gives angles in degrees and DriverHead holds them in radians, so
// MaxOri 3.0 loads as 3.0 * kDeg.
constexpr double kDeg = 0.017453292519943295;

class DriverHeadTest : public ::testing::Test {
protected:
    // The head's mass of 5.0 differs from the 6.5 in the first test's file, so that test shows
    // Load replacing it.
    DriverHeadTest() {
        chassis_.Init("body", 500.0, Vec3d(500.0, 500.0, 100.0));
        head_.Init("driver_head", 5.0, Vec3d(0.03, 0.03, 0.03));
        head_.position = kRest;
    }

    std::string Write(const std::string& text) { return dir_.Write("head.ini", text); }

    static constexpr Vec3d kRest{0.0, 0.45, -0.35};
    TempDir dir_;
    RigidBody chassis_;
    RigidBody head_;
    // The object under test; head_ is the body it drives. Declared last, it is destroyed before
    // the body it points to.
    DriverHead head;
};

TEST_F(DriverHeadTest, ReadsTheHeadAndItsSprings) {
    const std::string file = Write("HeadMass=6.5 HeadInertia=(0.035,0.03,0.035)\n"
                                   "MinPos=(-0.02,-0.02,-0.02) MaxPos=(0.02,0.02,0.02)\n"
                                   "MinOri=(-3.0,-3.0,-3.0) MaxOri=(3.0,3.0,3.0)\n"
                                   "SpringDir=(1.0,0.0,0.0) // before any spring: nothing to apply to\n"
                                   "Spring=SLIDING\n"
                                   "SpringDir=(1.0,0.0,0.0) SpringParams=(2300.0,122.0)\n"
                                   "Spring=NORMAL\n"
                                   "SpringHead=(0.0,0.1,0.0) SpringBody=(0.0,0.2,0.0) SpringCollLen=0.02\n"
                                   "Spring=BUNGEE\n"
                                   "SpringDir=(0.0,0.0,1.0) // no new spring: this turns the normal one\n"
                                   "Spring=FREEDAMPING\n"
                                   "Spring=Sliding\n");
    // The rest turn is about y and SpringBody (0.0,0.2,0.0) lies along y, so the turn leaves it
    // alone and the car end lands at (0.0,0.65,-0.35).
    head.Load(&head_, file.c_str(), kRest, Vec3d(0.0, 90.0 * kDeg, 0.0));
    EXPECT_EQ(head.body, &head_);
    EXPECT_DOUBLE_EQ(head_.mass, 6.5);
    EXPECT_DOUBLE_EQ(head_.inverseMass, 1.0 / 6.5);
    EXPECT_DOUBLE_EQ(head_.inertia.y, 0.03);
    EXPECT_DOUBLE_EQ(head.maxRotation.x, 3.0 * kDeg);
    // Five Spring entries give four springs: the unknown BUNGEE adds none, while "Sliding" counts
    // despite its case.
    ASSERT_EQ(head.SpringCount(), 4);
    EXPECT_EQ(head.Spring(0).kind, HeadSpring::kSliding);
    EXPECT_EQ(head.Spring(0).direction, Vec3d(1.0, 0.0, 0.0));
    EXPECT_DOUBLE_EQ(head.Spring(0).rate, 2300.0);
    EXPECT_DOUBLE_EQ(head.Spring(0).damping, 122.0);
    const HeadSpring& normal = head.Spring(1);
    EXPECT_EQ(normal.kind, HeadSpring::kNormal);
    EXPECT_EQ(normal.direction, Vec3d(0.0, 0.0, 1.0));
    EXPECT_EQ(normal.headPoint, Vec3d(0.0, 0.1, 0.0));
    // The car end is given from the head's rest pose: turned by the rest rotation, then moved to it.
    EXPECT_NEAR((normal.bodyPoint - (kRest + Vec3d(0.0, 0.2, 0.0))).Length(), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(normal.collisionLength, 0.02);
    EXPECT_EQ(head.Spring(2).kind, HeadSpring::kFreeDamping);
    // This spring has no SpringDir of its own, so it shows the default direction.
    EXPECT_EQ(head.Spring(3).direction, Vec3d(0.0, 1.0, 0.0));

    head.Clear();
    EXPECT_EQ(head.SpringCount(), 0);
    EXPECT_EQ(head.body, nullptr);
}

TEST_F(DriverHeadTest, AFileOfManySpringsKeepsEveryOneInOrder) {
    // Each spring's rate is its number, so a record lost or shifted as the array grows shows.
    constexpr int kSprings = 5000;
    const struct {
        const char* word;
        int32_t kind;
    } kinds[] = {{"SLIDING", HeadSpring::kSliding},
                 {"NORMAL", HeadSpring::kNormal},
                 {"FREEDAMPING", HeadSpring::kFreeDamping}};
    std::string text;
    for (int i = 0; i < kSprings; ++i) {
        text +=
            std::string("Spring=") + kinds[i % 3].word + "\nSpringParams=(" + std::to_string(i) + ",1.0)\n";
    }
    // The temporary path string lives until the end of this statement, so its pointer stays valid
    // throughout Load.
    head.Load(&head_, Write(text).c_str(), kRest, Vec3d());
    ASSERT_EQ(head.SpringCount(), kSprings);
    // Stops at the first mismatch, giving one failure with its index instead of thousands. Spring
    // 4, for example, must be NORMAL (4 % 3 = 1) with rate 4; whole numbers this small compare
    // exactly as doubles.
    int first = 0;
    while (first < kSprings && head.Spring(first).kind == kinds[first % 3].kind &&
           head.Spring(first).rate == first) {
        ++first;
    }
    EXPECT_EQ(first, kSprings) << "the first spring read wrong";
}

TEST_F(DriverHeadTest, WithoutABodyOrFileThereAreNoSprings) {
    const std::string file = Write("Spring=SLIDING\n");
    head.Load(nullptr, file.c_str(), kRest, Vec3d());
    EXPECT_EQ(head.SpringCount(), 0);
    // The rest position is stored even when there is no body.
    EXPECT_EQ(head.restPosition, kRest);
    head.Load(&head_, (dir_.Path() + "/missing.ini").c_str(), kRest, Vec3d());
    EXPECT_EQ(head.SpringCount(), 0);
    // Starting from ones shows that GetViewOffset writes zeros itself rather than leaving its
    // outputs untouched.
    Vec3d position(1.0, 1.0, 1.0);
    Vec3d rotation(1.0, 1.0, 1.0);
    head.Load(nullptr, file.c_str(), kRest, Vec3d());
    head.GetViewOffset(chassis_, 0.75, 1.0, position, rotation);
    EXPECT_EQ(position, Vec3d());
    EXPECT_EQ(rotation, Vec3d());
}

TEST_F(DriverHeadTest, SpringsPullTheHeadBackToItsRest) {
    // Both springs hold the head's centre to its rest point on the car.
    const std::string file =
        Write("Spring=SLIDING\nSpringDir=(1.0,0.0,0.0) SpringBody=(0.0,0.0,0.0) SpringParams=(2000.0,100.0)\n"
              "Spring=NORMAL\nSpringBody=(0.0,0.0,0.0) SpringParams=(1000.0,0.0) SpringCollLen=0.02\n");
    head.Load(&head_, file.c_str(), kRest, Vec3d());
    // 1 cm to the left of rest and moving left at 0.1 m/s: the sliding spring pulls right with rate and
    // damping; the normal one stays inside its collision length.
    head_.position = kRest + Vec3d(0.01, 0.0, 0.0);
    head_.velocity = Vec3d(0.1, 0.0, 0.0);
    head.ApplyForces(chassis_);
    // 20 N from the rate plus 10 N from the damping, both against the displacement.
    EXPECT_NEAR(head_.force.x, -(2000.0 * 0.01 + 100.0 * 0.1), 1e-9);
    EXPECT_NEAR(head_.force.y, 0.0, 1e-12);
    // The chassis receives no reaction from the head's springs.
    EXPECT_EQ(chassis_.force, Vec3d());

    // 3 cm up: beyond the collision length the normal spring pulls down too.
    head_.force = Vec3d();
    // With no velocity, damping adds nothing and the rates alone set the force.
    head_.velocity = Vec3d();
    head_.position = kRest + Vec3d(0.0, 0.03, 0.0);
    head.ApplyForces(chassis_);
    // Past the collision length the whole 0.03 counts, not just the 0.01 beyond it: 30 N. The
    // sliding spring, directed along x, adds nothing here.
    EXPECT_NEAR(head_.force.y, -1000.0 * 0.03, 1e-9);
    EXPECT_NEAR(head_.force.x, 0.0, 1e-12);
}

TEST_F(DriverHeadTest, TheViewFollowsTheHeadScaledAndLimited) {
    const std::string file = Write("MinPos=(-0.02,-0.02,-0.02) MaxPos=(0.02,0.02,0.02)\n"
                                   "MinOri=(-3.0,-3.0,-3.0) MaxOri=(3.0,3.0,3.0)\n");
    head.Load(&head_, file.c_str(), kRest, Vec3d());
    head_.position = kRest + Vec3d(0.01, -0.1, 0.0);
    head_.SetOrientation(Vec3d(0.0, 2.0 * kDeg, 0.0));
    Vec3d position;
    Vec3d rotation;
    head.GetViewOffset(chassis_, 0.5, 2.0, position, rotation);
    EXPECT_NEAR(position.x, 0.005, 1e-12);
    // Scaling comes before the limit: -0.1 * 0.5 = -0.05, held to -0.02. Limiting first would give
    // -0.01.
    EXPECT_NEAR(position.y, -0.02, 1e-12);
    EXPECT_NEAR(rotation.y, 2.0 * kDeg, 1e-12);
    // "Head Physics" 0: no offset whatever the head does.
    head.GetViewOffset(chassis_, 0.0, 2.0, position, rotation);
    EXPECT_EQ(position, Vec3d());
    EXPECT_EQ(rotation, Vec3d());
    // A head turned straight down, rounded a little past the pole, still gives angles.
    head_.orientation = Matrix3d::FromEuler(Vec3d(-90.0 * kDeg, 0.0, 0.0));
    // A true rotation matrix has no element above 1, but rounding can produce one, and an arc sine
    // of it would be NaN.
    head_.orientation(1, 2) = 1.0 + 1e-15;
    head.GetViewOffset(chassis_, 1.0, 1.0, position, rotation);
    EXPECT_TRUE(std::isfinite(rotation.x) && std::isfinite(rotation.y) && std::isfinite(rotation.z));
    // The 90 degrees down are held to MinOri's -3.
    EXPECT_NEAR(rotation.x, -3.0 * kDeg, 1e-12);
}

} // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "collision_world.h"
#include "core/byte_io.h"
#include "game/commentary_stats.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "session/game.h"
#include "vehicle/loose_object_messages.h"
#include "vehicle/vehicle_impact.h"

namespace {

using namespace collision_world;

// The collision world with the damage settings a test changes put back afterwards.
class ImpactTest : public CollisionWorldTest {
protected:
    void SetUp() override {
        CollisionWorldTest::SetUp();
        gPlayerFile.damageMultiplier.value = 100;
    }

    void TearDown() override {
        gPlayerFile.damageMultiplier.value = multiplier_;
        gPlayerFile.partsDuration.value = partsDuration_;
        for (int i = 0; i < PlayerFile::kModeCopies; ++i) {
            gPlayerFile.failureRate[i].value = failureRates_[i];
        }
        gRandomTable = random_;
        gGame.racePhase = phase_;
        gQueue2.Reset();
        CollisionWorldTest::TearDown();
    }

    // The messages of a class and subtype waiting in the local queue.
    static std::vector<GameMessage> Queued(int messageClass, int subtype) {
        std::vector<GameMessage> found;
        for (int i = 0; i < gQueue2.Count(); ++i) {
            const GameMessage& message = gQueue2.At(i);
            if (message.Class() == messageClass && message.Subtype() == subtype) {
                found.push_back(message);
            }
        }
        return found;
    }

    const int multiplier_ = gPlayerFile.damageMultiplier.value;
    const float partsDuration_ = gPlayerFile.partsDuration.value;
    const std::vector<int> failureRates_ = [] {
        std::vector<int> rates;
        for (const auto& rate : gPlayerFile.failureRate) {
            rates.push_back(rate.value);
        }
        return rates;
    }();
    const RandomTable random_ = gRandomTable;
    const int phase_ = gGame.racePhase;
};

// A car driven nose first into a wall breaks its front wing off (its chance set to certain): the collision
// pass hands the blow to the damage, the wing becomes a loose body, the car loses the wing's downforce and
// asks for a repair, the graphics hear of the blow and the other machines of the wing.
TEST_F(ImpactTest, ACarDrivenIntoAWallLosesItsFrontWing) {
    Floor(-0.05f);
    WallAcross("WALL00", -15.0f);
    BuildWorld();
    Vehicle& car = Car(1, kControlAI, 0.0f, 0.0f, 0.0f, 25.0f);
    car.damage.frontWingRandom = 2.0f;
    ASSERT_GT(car.downforce, car.bodyDownforce);
    const VehiclePart& wing = car.geometry.parts[VehicleGeometry::kFrontWing];
    ASSERT_NE(wing.instance, nullptr);
    ASSERT_NE(wing.attached, 0);
    const LooseObject& record = gLooseObjectMan.PartRecord(1, VehicleGeometry::kFrontWing);

    for (int frame = 0; frame < 40 * 2 && wing.attached != 0; ++frame) {
        Frames(1);
    }
    ASSERT_EQ(wing.attached, 0) << "the wing stayed on";
    EXPECT_EQ(wing.instance->parent, nullptr);
    EXPECT_GE(record.activeIndex, 0);
    EXPECT_EQ(record.instance, wing.instance);
    EXPECT_EQ(car.downforce, car.bodyDownforce);
    EXPECT_GT(car.dragZ, car.undamagedDrag);
    EXPECT_EQ(car.damageState, Vehicle::kDamageBodywork);
    EXPECT_TRUE(car.pit.RepairWanted());
    EXPECT_EQ(gCommentaryStats.cars[1].lastIncidentPart, VehicleGeometry::kFrontWing);
    const std::vector<GameMessage> impacts = Queued(kMessageVehicleEvent, kImpactSubtype);
    ASSERT_FALSE(impacts.empty());
    ImpactPayload impact;
    ASSERT_TRUE(
        ReadImpactPayload(impacts.front().payload, static_cast<size_t>(impacts.front().Length()), impact));
    EXPECT_EQ(impacts.front().Slot(), 1);
    EXPECT_LT(impact.point[2], -1.0f) << "a blow to the front of the car";
    // Wing record 2 x slot + 0, sent to every machine (not local-only).
    bool told = false;
    for (const GameMessage& message : Queued(kMessageObjectState, LooseObject::kKindWing + 1)) {
        int32_t kind = 0;
        int id = -1;
        LooseObjectState state;
        ASSERT_TRUE(DecodeLooseObjectMessage(message, kind, id, state));
        told = told || (id == 2 && !message.IsLocalOnly());
    }
    EXPECT_TRUE(told);
}

// A hard blow at the front wing of a standing car breaks it off: it flies up, lands and lies on the track
// in front of the car, seen where its body rests. A repair puts it back on the car, the downforce with it,
// and the loose-object simulation lets go of it.
TEST_F(ImpactTest, ABrokenFrontWingLiesOnTheTrackUntilARepairPutsItBack) {
    Floor(-0.05f);
    BuildWorld();
    Vehicle& car = Car(1, kControlAI, 0.0f, 0.0f, 0.0f, 0.0f);
    car.brake = 1.0f;
    car.damage.frontWingRandom = 2.0f;
    const float wingDownforce = car.downforce;
    const VehiclePart& wing = car.geometry.parts[VehicleGeometry::kFrontWing];
    const LooseObject& record = gLooseObjectMan.PartRecord(1, VehicleGeometry::kFrontWing);
    const float blow[3] = {0.0f, 0.0f, 12000.0f};
    car.ApplyImpactDamage(car.frontWingPoint, blow, 12000.0f);
    ASSERT_EQ(wing.attached, 0);
    ASSERT_GE(record.activeIndex, 0);

    // It flies as the blow's random draws send it: it comes to rest within ten seconds.
    const LooseBody& body = *record.body;
    for (int frame = 0; frame < 40 * 10 && !(body.restSince < static_cast<float>(gClock.sessionTime));
         ++frame) {
        Frames(1);
    }
    EXPECT_LT(body.restSince, static_cast<float>(gClock.sessionTime)) << "it came to rest";
    EXPECT_GE(record.activeIndex, 0) << "still lying there within the debris delay";
    EXPECT_GT(body.body.position.y, -0.2);
    EXPECT_LT(body.body.position.y, 0.5);
    // Near where it broke off: the car's nose, 2.7 m ahead of the car, give or take its flight.
    EXPECT_LT(body.body.position.z, -1.0);
    EXPECT_GT(body.body.position.z, -6.0);
    EXPECT_LT(std::fabs(body.body.position.x), 2.5);
    EXPECT_NEAR(wing.instance->position.y, static_cast<float>(body.body.position.y), 1e-3f);
    int32_t shown = 0;
    wing.instance->GetEnabled(&shown, nullptr);
    EXPECT_EQ(shown, 1);

    car.RepairBodywork();
    EXPECT_NE(wing.attached, 0);
    EXPECT_EQ(wing.instance->parent, car.geometry.body.instance);
    EXPECT_EQ(record.activeIndex, -1);
    EXPECT_EQ(car.downforce, wingDownforce);
    EXPECT_EQ(car.damageState, Vehicle::kDamageNone);
    EXPECT_FALSE(car.pit.RepairWanted());
    const float stepped = body.lastTime;
    Frames(10);
    EXPECT_EQ(body.lastTime, stepped) << "a wing back on its car is no loose body";
}

// The damage rules at their edges, each on a fresh standing AI car whose wings and wheels always break
// when a blow is strong enough (chances of 2).
TEST_F(ImpactTest, BlowsFollowTheDamageRules) {
    Floor(-0.05f);
    BuildWorld();
    struct Case {
        const char* name;
        int multiplier;
        int phase;
        // The blow: at the front wing's height and length, this far across (m), or at the rear left wheel.
        float across;
        bool atRearWheel;
        float magnitude;
        bool wingOff;
        bool wheelOff;
        bool told; // the impact message and the repair request
    };
    const Case cases[] = {
        // No strength: nothing breaks, but the aero block still runs with amount 0 and tells the graphics.
        {"multiplier 0", 0, kPhaseRacing, 0.0f, false, 12000.0f, false, false, true},
        // The wing's reach ignores x: a blow 5 m to the side at its height and length takes it.
        {"wing across", 100, kPhaseRacing, 5.0f, false, 12000.0f, true, false, true},
        // Below AeroMin (1500 N s): no aero damage and no message, and too weak for the wing (3000).
        {"weak", 100, kPhaseRacing, 0.0f, false, 1400.0f, false, false, false},
        // AI cars take no damage on the formation lap.
        {"formation lap", 100, kPhaseFormationLap, 0.0f, false, 12000.0f, false, false, false},
        // A blow at a driven rear wheel beyond WheelDetach (14000) takes it off.
        {"rear wheel", 100, kPhaseRacing, 0.0f, true, 16000.0f, false, true, true},
    };
    int slot = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gPlayerFile.damageMultiplier.value = c.multiplier;
        gGame.racePhase = c.phase;
        for (auto& rate : gPlayerFile.failureRate) {
            rate.value = static_cast<decltype(rate.value)>(1);
        }
        gQueue2.Reset();
        Vehicle& car = Car(slot, kControlAI, 10.0f * static_cast<float>(slot), 0.0f, 0.0f, 0.0f);
        car.damage.frontWingRandom = 2.0f;
        car.damage.wheelRandom = 2.0f;
        car.failureTimers[Vehicle::kFailureEngine] = 100.0f;
        const float drag = car.dragZ;
        const float point[3] = {c.atRearWheel ? car.wheels[2].centre[0] : c.across,
                                c.atRearWheel ? car.wheels[2].centre[1] : car.frontWingPoint[1],
                                c.atRearWheel ? car.wheels[2].centre[2] : car.frontWingPoint[2]};
        const float blow[3] = {0.0f, 0.0f, c.magnitude};
        car.ApplyImpactDamage(point, blow, c.magnitude);

        EXPECT_EQ(car.geometry.parts[VehicleGeometry::kFrontWing].attached == 0, c.wingOff);
        EXPECT_EQ(car.geometry.parts[2].attached == 0, c.wheelOff);
        EXPECT_EQ(Queued(kMessageVehicleEvent, kImpactSubtype).size(), c.told ? 1u : 0u);
        EXPECT_EQ(car.pit.RepairWanted(), c.told || c.wingOff);
        if (c.multiplier == 0 || !c.told) {
            EXPECT_EQ(car.dragZ, drag);
        }
        if (c.wheelOff) {
            // The lost wheel retires the car, and a driven one stops its engine at the next check.
            EXPECT_EQ(car.damageState, Vehicle::kDamageWheelLost);
            EXPECT_EQ(gDynMan.slots[slot].scoring.retirementReason, VehicleScoring::kRetiredAccident);
            EXPECT_EQ(car.failureTimers[Vehicle::kFailureEngine], 0.0f);
            EXPECT_GE(gLooseObjectMan.PartRecord(slot, 2).activeIndex, 0);
        }
        ++slot;
    }
}

// The locally driven car takes no damage while the player's invulnerability is on, nor in the pit lane
// while the automatic pit lane drives it; otherwise the blow breaks its wing and reaches the front of its
// high-detail model's aerodynamics.
TEST_F(ImpactTest, TheLocalCarIsSparedByItsAids) {
    Floor(-0.05f);
    BuildWorld();
    Vehicle& car = Car(0, kControlLocal, 0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(gHDVehicle.Ready());
    uint8_t aids[HDVehicle::kAidCount];
    std::memcpy(aids, gHDVehicle.aids, sizeof aids);
    car.damage.frontWingRandom = 2.0f;
    const float blow[3] = {0.0f, 0.0f, 12000.0f};
    const double bodyDrag = gHDVehicle.bodyAero.baseDrag;
    const float drag = car.dragZ;
    const VehiclePart& wing = car.geometry.parts[VehicleGeometry::kFrontWing];

    struct Case {
        const char* name;
        uint8_t invulnerable;
        uint8_t autoPit;
        uint8_t inPitLane;
        bool damaged;
    };
    const Case cases[] = {
        {"invulnerable", 1, 0, 0, false},
        {"automatic pit lane in the lane", 0, 1, 1, false},
        {"automatic pit lane out of the lane", 0, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gHDVehicle.aids[5] = c.invulnerable;
        gHDVehicle.aids[10] = c.autoPit;
        car.pit.inPitLane = c.inPitLane;
        gQueue2.Reset();
        car.ApplyImpactDamage(car.frontWingPoint, blow, 12000.0f);
        EXPECT_EQ(wing.attached == 0, c.damaged);
        EXPECT_EQ(Queued(kMessageVehicleEvent, kImpactSubtype).size(), c.damaged ? 1u : 0u);
        EXPECT_EQ(car.dragZ > drag, c.damaged);
        EXPECT_EQ(gHDVehicle.bodyAero.baseDrag != bodyDrag, c.damaged);
    }
    car.pit.inPitLane = 0;
    std::memcpy(gHDVehicle.aids, aids, sizeof aids);
}

// A blow at the locally driven car's front left wheel stronger than WheelBend (5000) but short of
// WheelDetach (14000) bends the model's wheel a little and leaves it on; a harder one takes it off the car,
// the model and the graphics alike, and it rolls away as a loose wheel.
TEST_F(ImpactTest, ALocalCarsWheelBendsAndUnderAHarderBlowComesOff) {
    Floor(-0.05f);
    BuildWorld();
    Vehicle& car = Car(0, kControlLocal, 0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(gHDVehicle.Ready());
    // The player's invulnerability is off for this.
    const uint8_t invulnerable = gHDVehicle.aids[5];
    gHDVehicle.aids[5] = 0;
    car.damage.wheelRandom = 2.0f;
    const float(&centre)[3] = car.wheels[0].centre;
    const float point[3] = {centre[0], centre[1], centre[2]};
    const float blow[3] = {-1.0f, 0.0f, 0.0f};

    car.ApplyImpactDamage(point, blow, 6000.0f);
    EXPECT_NE(car.geometry.parts[0].attached, 0);
    EXPECT_EQ(gHDVehicle.wheels[0].carrierRotation, 1);
    const Vec3d& bend = gHDVehicle.wheels[0].carrierRotationAngles;
    EXPECT_GT(std::fabs(bend.y) + std::fabs(bend.z), 0.0);
    EXPECT_FALSE(gHDVehicle.wheels[0].detached);

    car.ApplyImpactDamage(point, blow, 16000.0f);
    EXPECT_EQ(car.geometry.parts[0].attached, 0);
    EXPECT_TRUE(gHDVehicle.wheels[0].detached);
    EXPECT_EQ(car.damageState, Vehicle::kDamageWheelLost);
    EXPECT_EQ(gDynMan.slots[0].scoring.retirementReason, VehicleScoring::kRetiredAccident);
    EXPECT_GE(gLooseObjectMan.PartRecord(0, 0).activeIndex, 0);
    gHDVehicle.aids[5] = invulnerable;
}

// A blow hard enough for the engine, or one that takes a driven wheel off, fails the locally driven car's
// engine as it fails an AI car's: its model's engine life is set to the smallest life, so that its next
// condition update fails it. A front wheel lost is no engine failure, nor is anything with "Failure Rate" 0.
TEST_F(ImpactTest, HardBlowsAndALostDrivenWheelFailTheLocalCarsEngine) {
    Floor(-0.05f);
    BuildWorld();
    Vehicle& car = Car(0, kControlLocal, 0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(gHDVehicle.Ready());
    const uint8_t invulnerable = gHDVehicle.aids[5];
    gHDVehicle.aids[5] = 0;
    car.damage.wheelRandom = 2.0f;
    const double failing = 2.2250738585072014e-308;
    const double life = gHDVehicle.engineLife;
    ASSERT_GT(life, 1.0);
    const float sideways[3] = {-1.0f, 0.0f, 0.0f};
    const auto wheelBlow = [&](int wheel) {
        const float point[3] = {car.wheels[wheel].centre[0], car.wheels[wheel].centre[1],
                                car.wheels[wheel].centre[2]};
        car.ApplyImpactDamage(point, sideways, 16000.0f);
        EXPECT_EQ(car.geometry.parts[wheel].attached, 0) << wheel;
    };
    gPlayerFile.failureRate[0].value = 1;
    // Blows that take a wheel off reach the engine's threshold too: that one is raised for the wheels.
    const float engine = car.damage.engine;
    car.damage.engine = 1e9f;
    wheelBlow(0);
    EXPECT_EQ(gHDVehicle.engineLife, life) << "a front wheel drives nothing";
    wheelBlow(2);
    EXPECT_EQ(gHDVehicle.engineLife, failing);

    // A blow beyond the engine's damage threshold, away from any wheel.
    car.damage.engine = engine;
    gHDVehicle.engineLife = life;
    const float middle[3] = {0.0f, 0.0f, 0.0f};
    const float engineBlow = car.damage.engine / 0.01f * 1.5f;
    gPlayerFile.failureRate[0].value = 0;
    car.ApplyImpactDamage(middle, sideways, engineBlow);
    EXPECT_EQ(gHDVehicle.engineLife, life) << "no failures at all";
    gPlayerFile.failureRate[0].value = 1;
    car.ApplyImpactDamage(middle, sideways, engineBlow);
    EXPECT_EQ(gHDVehicle.engineLife, failing);
    gHDVehicle.aids[5] = invulnerable;
}

// Each aero blow adds drag (0.225 a unit, at most 0.45 over the undamaged drag) and, past the marks,
// takes the downforce down to the body's; each repair takes half the extra drag off and gives the wings'
// downforce back.
TEST_F(ImpactTest, AeroDamageAddsDragThatRepairsHalve) {
    BuildWorld();
    Vehicle& car = Car(1, kControlAI, 0.0f, 0.0f, 0.0f, 0.0f);
    const float drag = car.undamagedDrag;
    const float wings = car.wingDownforce;
    ASSERT_EQ(car.dragZ, drag);
    car.AddAeroDamage(0.5f); // +0.1125: below the bodywork mark
    EXPECT_NEAR(car.dragZ, drag + 0.1125f, 1e-5f);
    EXPECT_EQ(car.damageState, Vehicle::kDamageNone);
    EXPECT_EQ(car.downforce, wings);
    car.AddAeroDamage(0.5f); // +0.225: bodywork, the downforce halfway to the body's
    EXPECT_EQ(car.damageState, Vehicle::kDamageBodywork);
    EXPECT_NEAR(car.downforce, (wings + car.bodyDownforce) * 0.5f, 1e-4f);
    car.AddAeroDamage(1.0f); // capped at +0.45, the wings give nothing
    EXPECT_NEAR(car.dragZ, drag + 0.45f, 1e-5f);
    EXPECT_EQ(car.downforce, car.bodyDownforce);

    // After one blow of 1: 0.225, then 0.1125, then 0.05625 over the undamaged drag.
    car.dragZ = drag;
    car.AddAeroDamage(1.0f);
    EXPECT_NEAR(car.dragZ, drag + 0.225f, 1e-5f);
    car.RepairBodywork();
    EXPECT_NEAR(car.dragZ, drag + 0.1125f, 1e-5f);
    EXPECT_EQ(car.downforce, wings);
    EXPECT_EQ(car.damageState, Vehicle::kDamageNone);
    car.RepairBodywork();
    EXPECT_NEAR(car.dragZ, drag + 0.05625f, 1e-5f);
}

// The impact message's ten bytes: the point in shares of 2, 1.5 and 3.5 m, the direction scaled by the
// root of the vertical factor, both x 127 and limited to +-127, then the time.
TEST(ImpactPayloadTest, BytesFollowTheScalesAndLimits) {
    struct Case {
        float point[3];
        float impulse[3];
        float factor;
        int8_t bytes[6];
    };
    const Case cases[] = {
        {{0.5f, 0.3f, -1.4f}, {0.0f, 0.0f, -3.0f}, 1.0f, {32, 25, -51, 0, 0, -127}},
        {{-2.5f, 1.5f, 4.0f}, {3.0f, 4.0f, 0.0f}, 0.25f, {-127, 127, 127, 38, 51, 0}},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t payload[kImpactPayloadSize] = {};
        ASSERT_TRUE(WriteImpactPayload(c.point, c.impulse, c.factor, 12.5f, payload, sizeof payload));
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(static_cast<int8_t>(payload[k]), c.bytes[k]) << "byte " << k;
        }
        ByteReader time(payload + 6, 4);
        EXPECT_EQ(time.F32(), 12.5f);
        ImpactPayload read;
        ASSERT_TRUE(ReadImpactPayload(payload, sizeof payload, read));
        EXPECT_NEAR(read.point[0], c.bytes[0] * 2.0f / 127.0f, 1e-6f);
        EXPECT_NEAR(read.point[2], c.bytes[2] * 3.5f / 127.0f, 1e-6f);
        EXPECT_EQ(read.time, 12.5f);
    }
    // Short buffers are refused both ways.
    uint8_t shortPayload[kImpactPayloadSize - 1] = {};
    const float zero[3] = {};
    EXPECT_FALSE(WriteImpactPayload(zero, zero, 1.0f, 0.0f, shortPayload, sizeof shortPayload));
    ImpactPayload read;
    EXPECT_FALSE(ReadImpactPayload(shortPayload, sizeof shortPayload, read));
}

} // namespace

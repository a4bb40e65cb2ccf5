#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/instance.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/race_control_message.h"
#include "game/random_table.h"
#include "race/steward.h"
#include "session/game.h"
#include "track/ai_db.h"
#include "vehicle/dynman.h"
#include "vehicle/pit_state.h"
#include "vehicle/pitcrew.h"
#include "vehicle/vehicle_slot.h"

namespace {

// The pit box 0 at (10, 0, -50), a car standing on it facing -z.
constexpr float kSpot[3] = {10.0f, 0.0f, -50.0f};

// Slot 0 in a race under way, its car (AI unless a test says otherwise) given pit box 0, the session clock
// at 100 s, a known random table and an empty message queue.
class PitStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        gGame = Game();
        gGame.sessionType = kSessionRace;
        gGame.racePhase = kPhaseRacing;
        gClock = GameClock();
        gClock.sessionTime = 100.0;
        gQueue2.Reset();
        gDynMan.ResetAllSlots();
        // A suite before may have left the car in its garage: the stop starts from a car out on track.
        Pit().Reset();
        gAIDatabase = AIDatabase();
        gAIDatabase.AllocateSpotTables();
        SpotPose& spot = gAIDatabase.pitSpots[0];
        std::copy(std::begin(kSpot), std::end(kSpot), std::begin(spot.position));
        gRandomTable.SeedWith(4321, 99);
        savedLinks_ = VehiclePitState::links;
        VehiclePitState::links = PitStateLinks();
        savedNoAI_ = gPlayerFile.noAIControl.value;
        gPlayerFile.noAIControl.value = 1; // the wheels of a car without graphics count as on
        Car().control = kControlAI;
        gDynMan.BuildVehicleList();
        Slot().pitIndex = 0;
        Slot().garageIndex = 0;
        Place(0.0f, 0.0f, 0.0f);
        VehiclePitState& pit = Pit();
        pit.menu[VehiclePitState::kItemFuel] = Item(0.0, 1.0, 121, 0, false);
        pit.menu[VehiclePitState::kItemWing] = Item(0.0, 1.0, 8, 3, false);
        pit.currentWing = 3;
        Car().fuel = 80.0f;
    }
    void TearDown() override {
        VehiclePitState::links = savedLinks_;
        gPlayerFile.noAIControl.value = savedNoAI_;
        Slot().scoring.Reset();
        Pit().Reset();
        gDynMan.ResetAllSlots();
        gDynMan.BuildVehicleList();
        gDynMan.player = gDynMan.viewed = nullptr;
        gAIDatabase = AIDatabase();
        gQueue2.Reset();
        gClock = GameClock();
        gGame = Game();
    }

    static VehicleSlot& Slot() { return gDynMan.slots[0]; }
    static Vehicle& Car() { return Slot().vehicle; }
    static VehiclePitState& Pit() { return Car().pit; }
    static PitMenuItem Item(double minimum, double step, int count, int index, bool wraps) {
        PitMenuItem item;
        item.minimum = minimum;
        item.step = step;
        item.count = count;
        item.valueIndex = index;
        item.wraps = wraps ? 1 : 0;
        return item;
    }
    // The car `past` m beyond the spot's centre (negative: short of it), `side` m to its side, turned by yaw
    // (rad), rolling forward at speed (m/s).
    static void Place(float past, float side, float yaw, float speed = 0.0f) {
        const float position[3] = {kSpot[0] + side, kSpot[1], kSpot[2] - past};
        Car().SetPose(position, EulerAngles{0.0f, yaw, 0.0f});
        Car().velocity[0] = Car().velocity[1] = 0.0f;
        Car().velocity[2] = -speed;
    }
    // The next uniform draw of the random table (Uniform reads and moves on).
    static float NextUniform(int ahead = 0) {
        return gRandomTable.UniformAt(static_cast<int>(gRandomTable.Cursor()) + ahead);
    }
    static std::vector<GameMessage> Queued(int messageClass, int subtype) {
        std::vector<GameMessage> found;
        for (int i = gQueue2.DispatchIndex(); i < gQueue2.WriteIndex(); ++i) {
            const GameMessage& m = gQueue2.At(i);
            if (m.Class() == messageClass && m.Subtype() == subtype) {
                found.push_back(m);
            }
        }
        return found;
    }

    PitStateLinks savedLinks_;
    int32_t savedNoAI_ = 0;
};

TEST_F(PitStopTest, InTheBoxByDistanceSideHeadingAndSpeed) {
    struct Case {
        const char* what;
        float past;
        float side;
        float yaw;
        float speed;
        bool in;
    };
    for (const Case& c : {Case{"1 m past, rolling at 1.5 m/s", 1.0f, 0.0f, 0.0f, 1.5f, true},
                          Case{"1 m past, rolling at 2.5 m/s", 1.0f, 0.0f, 0.0f, 2.5f, false},
                          Case{"1 m short, creeping at 0.15 m/s", -1.0f, 0.0f, 0.0f, 0.15f, true},
                          Case{"1 m short, rolling at 0.5 m/s", -1.0f, 0.0f, 0.0f, 0.5f, false},
                          Case{"2 m short, standing", -2.0f, 0.0f, 0.0f, 0.0f, false},
                          Case{"1.4 m to the side", 0.0f, 1.4f, 0.0f, 0.0f, true},
                          Case{"1.6 m to the side", 0.0f, 1.6f, 0.0f, 0.0f, false},
                          Case{"turned by 30 degrees", 0.0f, 0.0f, 0.5236f, 0.0f, true},
                          Case{"turned by 35 degrees", 0.0f, 0.0f, 0.6109f, 0.0f, false},
                          Case{"6 m past", 6.0f, 0.0f, 0.0f, 0.0f, false}}) {
        Place(c.past, c.side, c.yaw, c.speed);
        EXPECT_EQ(Pit().IsInPitBox(), c.in) << c.what;
    }
}

TEST_F(PitStopTest, StopTimeFollowsWhatTheMenuAsks) {
    // A wing counts as off when the car's scene has one and it is not attached.
    Instance wingInstance;
    struct Case {
        const char* what;
        int fuelIndex; // litres; the car has 80
        int wingIndex; // the car has 3
        bool repair;
        bool wingOff; // the rear wing (the second wing part) is off
        float base;   // duration without the random draws
        int draws;    // 0 none, 1 hose delay 2u, 2 repair u
    };
    for (const Case& c :
         {Case{"nothing", 0, 3, false, false, 0.0f, 0}, Case{"wing only", 0, 5, false, false, 8.0f, 0},
          Case{"60 litres", 140, 3, false, false, 5.0f + 1.5f, 1}, Case{"repair", 0, 3, true, false, 8.5f, 2},
          Case{"repair without the rear wing", 0, 3, true, true, 39.0f, 2}}) {
        VehiclePitState& pit = Pit();
        pit.menu[VehiclePitState::kItemFuel].count = 200;
        pit.menu[VehiclePitState::kItemFuel].valueIndex = c.fuelIndex;
        pit.menu[VehiclePitState::kItemWing].valueIndex = c.wingIndex;
        pit.currentWing = 3;
        pit.SetDamageRepair(c.repair);
        VehiclePart& wing = Car().geometry.parts[VehicleGeometry::kRearWing];
        wing.instance = c.wingOff ? &wingInstance : nullptr;
        wing.attached = 0;
        Car().fuel = 80.0f;
        const float u = NextUniform();
        const float expected = c.base + (c.draws == 1 ? 2.0f * u : c.draws == 2 ? u : 0.0f);
        EXPECT_NEAR(pit.ComputeStopTime(), expected, 1e-4f) << c.what;
        EXPECT_EQ(pit.service[VehiclePitState::kServiceFuel], c.fuelIndex > 80 ? 1 : 0) << c.what;
        EXPECT_EQ(pit.service[VehiclePitState::kServiceWing], c.wingIndex != 3 ? 1 : 0) << c.what;
        EXPECT_EQ(pit.service[VehiclePitState::kServiceDamage], c.repair ? 1 : 0) << c.what;
        EXPECT_EQ(Queued(kMessagePitStop, 0).size(), c.repair ? 1u : 0u) << c.what;
        gQueue2.Reset();
    }
    Car().geometry.parts[VehicleGeometry::kRearWing].instance = nullptr;
}

TEST_F(PitStopTest, ALateRequestKeepsThePlayersCrewWaiting) {
    Car().control = kControlLocal;
    gDynMan.player = gDynMan.viewed = &Slot();
    struct Case {
        float before; // s between the request and the stop
        float delay;
    };
    for (const Case& c : {Case{10.0f, 4.5f}, Case{20.0f, 2.5f}, Case{30.0f, 0.0f}}) {
        Pit().requestTime = static_cast<float>(gClock.sessionTime) - c.before;
        Pit().SetDamageRepair(true);
        const float u = NextUniform();
        EXPECT_NEAR(Pit().ComputeStopTime(), c.delay + 8.5f + u, 1e-4f) << c.before;
    }
}

TEST_F(PitStopTest, AStopGoServesOnlyThePenalty) {
    Slot().scoring.AddStopGoPenalty(10);
    ASSERT_TRUE(Pit().StopGoWanted());
    Pit().menu[VehiclePitState::kItemFuel].valueIndex = 120;
    Pit().menu[VehiclePitState::kItemWing].valueIndex = 6;
    Pit().SetDamageRepair(true);
    EXPECT_FLOAT_EQ(Pit().ComputeStopTime(), 10.0f);
    EXPECT_EQ(Pit().service[VehiclePitState::kServiceStopGo], 1);
    for (int s :
         {VehiclePitState::kServiceFuel, VehiclePitState::kServiceWing, VehiclePitState::kServiceDamage}) {
        EXPECT_EQ(Pit().service[s], 0) << s;
    }
    EXPECT_EQ(Queued(kMessageRaceControl, RaceControlMessage::kPenaltyServed).size(), 1u);
}

TEST_F(PitStopTest, AnUnansweredRequestExpiresAfter150Seconds) {
    Pit().SetRequest(VehiclePitState::kRequestAsked);
    gClock.sessionTime += 149.0;
    Pit().Update(static_cast<float>(gClock.sessionTime), 0);
    EXPECT_EQ(Pit().requestState, VehiclePitState::kRequestAsked);
    gClock.sessionTime += 2.0;
    Pit().Update(static_cast<float>(gClock.sessionTime), 0);
    EXPECT_EQ(Pit().requestState, VehiclePitState::kRequestNone);
}

// A red pit light at the entry or the exit costs a race the car's place in it (disqualified) and any other
// session a fine of US$1000 through the car's scoring; with the flag rules off it costs nothing.
TEST_F(PitStopTest, ARedPitLightDisqualifiesInARaceAndFinesInOtherSessions) {
    VehiclePitState::links.pitLight = savedLinks_.pitLight;
    ASSERT_NE(VehiclePitState::links.pitLight, nullptr) << "the program reads race control's pit lights";
    const int32_t savedRules = gPlayerFile.flagRules[0].value;
    const struct {
        const char* name;
        int32_t session;
        bool exit; // the exit light is red, else the entry light
        int32_t flagRules;
        bool disqualified; // race control is told to disqualify the car
        float fines;
    } cases[] = {
        {"race, red at the entry", kSessionRace, false, 1, true, 0.0f},
        {"race, red at the exit", kSessionRace, true, 1, true, 0.0f},
        {"practice, red at the entry", kSessionPractice1, false, 1, false, 1000.0f},
        {"qualifying, red at the exit", kSessionQualify, true, 1, false, 1000.0f},
        {"practice, no flag rules", kSessionPractice1, false, 0, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gGame.sessionType = c.session;
        gPlayerFile.flagRules[0].value = c.flagRules;
        Slot().scoring.Reset();
        Slot().scoring.owner = &Slot();
        Slot().scoring.status = VehicleScoring::kStatusRunning;
        Pit().inPitLane = 0;
        gQueue2.Reset();
        gSteward.pitEntryLight.state = c.exit ? 1 : 2;
        gSteward.pitExitLight.state = c.exit ? 2 : 1;
        Pit().EnterPitLane();
        Pit().ExitPitLane();
        EXPECT_EQ(Queued(kMessageRaceControl, RaceControlMessage::kDisqualified).size(),
                  c.disqualified ? 1u : 0u);
        EXPECT_FLOAT_EQ(Slot().scoring.fines, c.fines);
    }
    gSteward.pitEntryLight.state = gSteward.pitExitLight.state = 1;
    gPlayerFile.flagRules[0].value = savedRules;
}

// The car comes into its box, stands, is served for the computed time (fuel flowing at 12 l/s, held in the
// pit meanwhile) and is released; every state goes out as message 6/1.
TEST_F(PitStopTest, ACarStoppingInItsBoxIsServedForTheComputedTimeAndReleased) {
    Car().fuel = 10.0f;
    Pit().menu[VehiclePitState::kItemFuel].valueIndex = 50;
    Pit().EnterPitLane();
    ASSERT_EQ(Pit().requestState, VehiclePitState::kRequestEntering);
    // Rolling into the box too fast, then standing.
    Place(-0.5f, 0.0f, 0.0f, 1.0f);
    double t = gClock.sessionTime;
    int tick = 10;
    const auto step = [&] {
        t += 0.025;
        gClock.sessionTime = t;
        tick = (tick + 10) % 400;
        Pit().Update(static_cast<float>(t), tick);
    };
    step();
    EXPECT_EQ(Pit().requestState, VehiclePitState::kRequestEntering);
    Place(0.0f, 0.0f, 0.0f, 0.0f);
    const float hose = 2.0f * NextUniform();
    step();
    ASSERT_EQ(Pit().requestState, VehiclePitState::kRequestInBox);
    ASSERT_EQ(Pit().stopped, 1);
    const float expected = hose + 40.0f / 12.0f + 1.5f;
    EXPECT_NEAR(Pit().stopEnd - Pit().stopStart, expected, 1e-4f);
    float lastFuel = Car().fuel;
    bool rose = false;
    while (Pit().requestState == VehiclePitState::kRequestInBox && t < 200.0) {
        Car().velocity[2] = -0.05f; // the car creeps; the pit holds it
        step();
        rose = rose || Car().fuel > lastFuel;
        EXPECT_GE(Car().fuel, lastFuel);
        EXPECT_LE(Car().fuel, 50.0f);
        lastFuel = Car().fuel;
    }
    EXPECT_TRUE(rose);
    EXPECT_EQ(Pit().requestState, VehiclePitState::kRequestInGarage);
    EXPECT_NEAR(Pit().stopDuration, expected, 0.026f);
    EXPECT_FLOAT_EQ(Car().fuel, 50.0f);
    std::vector<int> states;
    for (const GameMessage& m : Queued(kMessagePitStop, 1)) {
        states.push_back(m.payload[0]);
    }
    EXPECT_EQ(states, (std::vector<int>{2, 3, 4}));
    // Out at the pit-out line: no request, one visit more.
    Pit().ExitPitLane();
    EXPECT_EQ(Pit().requestState, VehiclePitState::kRequestNone);
    EXPECT_EQ(Pit().inPitLane, 0);
    EXPECT_EQ(Pit().pitVisits, 1);
}

} // namespace

#include "track/session_rules.h"
#include "vehicle/vehicle_slot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/vehicle_sound_set.h"
#include "core/config.h"
#include "core/name_tree.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/setup.h"
#include "game/state_quantiser.h"
#include "game_support/catalogue_scope.h"
#include "slots_fixture.h"
#include "temp_dir.h"

namespace {

using VehicleSlotTest = SlotsTest;

TEST_F(VehicleSlotTest, AbbreviationOfEveryKindOfName) {
    NameTreeNode* driver = gGameDatabase.Add("Rob Stored", nullptr, "slots_test", nullptr);
    gGameDatabase.Add("Abbreviation", "rsx", "slots_test", driver);
    NameTreeNode* longer = gGameDatabase.Add("Long Stored", nullptr, "slots_test", nullptr);
    gGameDatabase.Add("Abbreviation", "abcdefghijklmnopq", "slots_test", longer);
    struct Case {
        const char* name;
        const char* abbreviation;
    };
    const Case cases[] = {
        {"Jan Example", "J. EXAMPLE"},
        {"Alexandra Konstantinopoulou", "A. KONSTANTINO"},
        {"Anna Maria Lopez", "A. MARIA LOPEZ"},
        {"Supercalifragilistic", "SUPERCALIFRAG"},
        {"", ""},
        {"Rob Stored", "RSX"},
        {"Long Stored", "ABCDEFGHIJKLM"},
    };
    VehicleSlot& slot = gDynMan.slots[4];
    for (const Case& c : cases) {
        slot.SetDriverName(c.name);
        EXPECT_STREQ(slot.abbreviation, c.abbreviation) << c.name;
    }
    gGameDatabase.RemoveFile("slots_test");
}

TEST_F(VehicleSlotTest, TextsAreCutToTheirFields) {
    VehicleSlot& slot = gDynMan.slots[2];
    const std::string longName(100, 'n');
    slot.SetDriverName(longName.c_str());
    EXPECT_EQ(std::string(slot.driverName), longName.substr(0, 63));
    EXPECT_EQ(slot.SetNumber("12345678"), 1234567);
    EXPECT_STREQ(slot.numberText, "1234567");
    EXPECT_EQ(slot.SetNumber(" 42"), 42);
    slot.SetDriverName(nullptr);
    EXPECT_STREQ(slot.driverName, "");
}

TEST_F(VehicleSlotTest, VehicleFileNameIsThePartAfterTheLastBackslash) {
    VehicleSlot& slot = gDynMan.slots[0];
    std::strcpy(slot.vehicleFile, "SEASONDATA\\VEHICLES\\TEAM\\CAR.VEH");
    EXPECT_STREQ(slot.GetVehicleFileName(), "CAR.VEH");
    std::strcpy(slot.vehicleFile, "plain.veh");
    EXPECT_STREQ(slot.GetVehicleFileName(), "plain.veh");
}

TEST_F(VehicleSlotTest, ClearIdentityEmptiesTheSlot) {
    VehicleSlot& slot = gDynMan.slots[6];
    slot.SetDriverName("Some One");
    slot.SetNumber("9");
    slot.pitIndex = 3;
    slot.garageIndex = 1;
    slot.sendTimer = 2.0f;
    slot.flags = 0;
    slot.ClearIdentity();
    EXPECT_STREQ(slot.driverName, "");
    EXPECT_STREQ(slot.abbreviation, "");
    EXPECT_EQ(slot.carNumber, -1);
    EXPECT_EQ(slot.entryIndex, -1);
    EXPECT_EQ(slot.pitIndex, -1);
    EXPECT_EQ(slot.garageIndex, -1);
    EXPECT_EQ(slot.sendTimer, 0.0f);
    EXPECT_EQ(slot.partFlagsTime, VehicleSlot::kNeverApplied);
    EXPECT_EQ(slot.flags, 11u);
}

// The vehicle catalogue of a scratch folder.
class CatalogueSlotTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        gConfig.SetFolder(ConfigFolder::SeasonData, "SeasonData\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "Vehicles\\");
    }

    CatalogueScope catalogues_;
    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
};

TEST_F(CatalogueSlotTest, EntryGivesTheIdentityAndALongPathIsCutTo127Characters) {
    const std::string deep = std::string(70, 'a') + "/" + std::string(70, 'b');
    dir_.Write("SeasonData/Vehicles/" + deep + "/car.veh",
               "Number=\"27\"\nDriver=\"Jan Example\"\nTeam=\"Team Deep\"\nDescription=\"Deep car\"\n");
    ASSERT_EQ(gVehicleList.Scan(), 1);
    const std::string path = gVehicleList.Entry(0)->vehicleFile.Text();
    ASSERT_GT(path.size(), 127u);

    VehicleSlot& slot = gDynMan.slots[3];
    slot.SetEntry(0);
    EXPECT_STREQ(slot.driverName, "Jan Example");
    EXPECT_STREQ(slot.abbreviation, "J. EXAMPLE");
    EXPECT_STREQ(slot.teamName, "Team Deep");
    EXPECT_STREQ(slot.description, "Deep car");
    EXPECT_EQ(slot.carNumber, 27);
    EXPECT_EQ(slot.entryIndex, 0);
    EXPECT_EQ(std::string(slot.vehicleFile), path.substr(0, 127));

    // An index outside the catalogue changes nothing.
    slot.SetEntry(5);
    EXPECT_EQ(slot.entryIndex, 0);
}

// Pit boxes: spots of boxes 0 to 3 set, each with all three garage places.
class PitSpotTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        for (int pit = 0; pit < 4; ++pit) {
            SetPit(pit, true, true, true);
        }
    }
    static void SetPit(int pit, bool garage0, bool garage1, bool garage2) {
        gAIDatabase.pitSpots[pit].position[0] = 100.0f + static_cast<float>(pit);
        const bool places[3] = {garage0, garage1, garage2};
        for (int g = 0; g < 3; ++g) {
            gAIDatabase.garageSpots[pit][g].position[2] = places[g] ? 10.0f + static_cast<float>(g) : 0.0f;
        }
    }
    static VehicleSlot& Car(int slot, int number, const char* team = "") {
        VehicleSlot& car = AddCar(slot, kControlAI);
        car.carNumber = number;
        std::strcpy(car.teamName, team);
        return car;
    }
    static void AddPitOrder(std::initializer_list<const char*> teams) {
        NameTreeNode* list = gGameDatabase.Add("PITORDER", nullptr, "slots_test", nullptr);
        for (const char* team : teams) {
            gGameDatabase.Add("TEAM", team, "slots_test", list);
        }
        gSessionRules.ForgetPitOrder();
    }
    void TearDown() override {
        gGameDatabase.RemoveFile("slots_test");
        SlotsTest::TearDown();
    }
};

TEST_F(PitSpotTest, CarNumbersChooseTheGarageOrder) {
    struct Case {
        int number;
        std::vector<int> garages;
    };
    const Case cases[] = {{4, {2, 0, 1}}, {7, {0, 2, 1}}, {14, {0, 2, 1}}, {15, {2, 0, 1}}};
    gPlayerFile.vehiclesPerTeam.value = 3;
    // Slots 0 and 52 share box 0 by their numbers; slot 1's team has box 0 in the pit order.
    AddPitOrder({"Third"});
    for (const Case& c : cases) {
        for (int slot : {0, 52, 1}) {
            gDynMan.slots[slot].pitIndex = -1;
            gDynMan.slots[slot].garageIndex = -1;
        }
        std::vector<int> garages;
        for (int slot : {0, 52, 1}) {
            VehicleSlot& car = Car(slot, c.number, slot == 1 ? "third" : "");
            car.AssignPitSpot();
            EXPECT_EQ(car.pitIndex, 0) << c.number;
            garages.push_back(car.garageIndex);
        }
        EXPECT_EQ(garages, c.garages) << c.number;
    }
}

TEST_F(PitSpotTest, PitOrderPlacesATeamByItsPlaceInTheList) {
    AddPitOrder({"Alpha", "Beta", "Gamma"});
    VehicleSlot& car = Car(9, 7, "beta");
    car.AssignPitSpot();
    EXPECT_EQ(car.pitIndex, 1);

    SetPit(10, true, true, true);
    VehicleSlot& other = Car(10, 7, "Unknown");
    other.AssignPitSpot();
    EXPECT_EQ(other.pitIndex, 10) << "slot number modulo 52 without a team place";
    EXPECT_EQ(gSessionRules.GetPitOrderTeam(0), std::string("Alpha"));
    EXPECT_EQ(gSessionRules.GetPitOrderTeam(3), nullptr);
}

TEST_F(PitSpotTest, ATakenBoxSendsTheCarToTheNextFreePlace) {
    gPlayerFile.vehiclesPerTeam.value = 1;
    VehicleSlot& first = Car(0, 7);
    first.AssignPitSpot();
    EXPECT_EQ(first.pitIndex, 0);
    EXPECT_EQ(first.garageIndex, 0);
    // One car per team: the team's box is full, so the first place of the next boxes comes first.
    VehicleSlot& second = Car(52, 7);
    second.AssignPitSpot();
    EXPECT_EQ(second.pitIndex, 1);
    EXPECT_EQ(second.garageIndex, 0);
    // Assigning again finds its own place free.
    second.AssignPitSpot();
    EXPECT_EQ(second.pitIndex, 1);
}

TEST_F(PitSpotTest, AGaragePlaceWithoutAPoseIsNeverHandedOut) {
    // Box 5 has no spot; the search finds box 0 and skips its unset first place.
    SetPit(0, false, true, true);
    VehicleSlot& car = Car(5, 7);
    car.AssignPitSpot();
    EXPECT_EQ(car.pitIndex, 0);
    EXPECT_EQ(car.garageIndex, 2);
}

TEST_F(PitSpotTest, NoSpotsLeaveTheCarWithoutAPlace) {
    gAIDatabase = AIDatabase();
    VehicleSlot& car = Car(3, 7);
    car.AssignPitSpot();
    EXPECT_EQ(car.pitIndex, -1);
    EXPECT_EQ(car.garageIndex, -1);
}

TEST_F(PitSpotTest, MoreCarsPerTeamThanGaragePlacesStayWithinTheOrder) {
    // The value is read in place; a profile value beyond the range must not read past the order.
    gPlayerFile.vehiclesPerTeam.value = 7;
    for (int slot : {0, 52}) {
        Car(slot, 7).AssignPitSpot();
    }
    VehicleSlot& third = Car(1, 7);
    std::strcpy(third.teamName, "x");
    AddPitOrder({"x"});
    third.AssignPitSpot();
    EXPECT_EQ(third.pitIndex, 0);
    EXPECT_EQ(third.garageIndex, 1);
    VehicleSlot& fourth = Car(2, 7, "x");
    fourth.AssignPitSpot();
    EXPECT_EQ(fourth.pitIndex, 1);
}

// A car that found every place taken looks again whenever its garage is asked for (every tick), and gets
// the place another car leaves, however that car leaves it.
TEST_F(PitSpotTest, ACarWithoutAPlaceGetsTheOneAnotherCarLeaves) {
    struct Case {
        const char* name;
        int holder; // the slot of the car that leaves its place
        void (*leave)(VehicleSlot& holder);
    };
    const Case cases[] = {
        {"its place cleared", 5,
         [](VehicleSlot& holder) {
             holder.pitIndex = -1;
             holder.garageIndex = -1;
         }},
        {"the car taken off the list for another", 7,
         [](VehicleSlot& holder) {
             holder.vehicle.SetControl(kControlNone, false);
             Car(30, 7);
         }},
        {"the list cut short before it", 12, [](VehicleSlot&) { --gDynMan.vehicleCount; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cars in slots 1 to 12 take the 12 places of boxes 0 to 3; the car in slot 0 comes last.
        gDynMan.slots[30].vehicle.SetControl(kControlNone, false);
        for (int slot = 12; slot >= 0; --slot) {
            Car(slot, 7);
            gDynMan.slots[slot].pitIndex = -1;
            gDynMan.slots[slot].garageIndex = -1;
        }
        for (int slot = 1; slot <= 12; ++slot) {
            gDynMan.slots[slot].AssignPitSpot();
            ASSERT_GE(gDynMan.slots[slot].pitIndex, 0);
        }
        VehicleSlot& late = gDynMan.slots[0];
        float position[3];
        EulerAngles angles;
        for (int ask = 0; ask < 2; ++ask) {
            late.GetGaragePosition(position, angles);
            ASSERT_EQ(late.pitIndex, -1);
            EXPECT_EQ(position[2], 0.0f);
        }
        VehicleSlot& holder = gDynMan.slots[c.holder];
        const int pit = holder.pitIndex;
        const int garage = holder.garageIndex;
        c.leave(holder);
        late.GetGaragePosition(position, angles);
        EXPECT_EQ(late.pitIndex, pit);
        EXPECT_EQ(late.garageIndex, garage);
        EXPECT_EQ(position[2], gAIDatabase.GetGarageSpotPose(pit, garage).position[2]);
        EXPECT_GT(position[2], 0.0f);
    }
}

TEST_F(VehicleSlotTest, VisibleCarsShowTheCameraViewWhenViewedHiddenOtherwise) {
    VehicleSlot& viewed = AddCar(3, kControlAI);
    VehicleSlot& other = AddCar(4, kControlAI);
    gDynMan.SetViewedVehicle(3);
    gCamMan.mode = CamMan::kModeCockpit;
    viewed.flags = 0;
    viewed.SetVisible(true);
    EXPECT_EQ(viewed.flags, VehicleSlot::kFlagInWorld | VehicleSlot::kFlagShown);
    EXPECT_EQ(viewed.vehicle.geometry.viewMode, 1);
    other.SetVisible(true);
    EXPECT_EQ(other.vehicle.geometry.viewMode, 0);
    viewed.SetVisible(false);
    EXPECT_EQ(viewed.flags, 0u);
    EXPECT_EQ(viewed.vehicle.geometry.viewMode, 3);
    gCamMan.mode = 0;
}

TEST_F(VehicleSlotTest, LoadAndUnloadPutTheCarIntoTheWorldAndTakeItOut) {
    VehicleSlot& car = AddCar(5, kControlLocal);
    car.pitIndex = 4;
    car.scoring.status = 2;
    car.LoadVehicle(true);
    EXPECT_EQ(car.pitIndex, -1);
    EXPECT_EQ(car.scoring.status, 0);
    EXPECT_EQ(gLooseObjectMan.ActiveCount(), 1);
    EXPECT_EQ(gLooseObjectMan.VehicleRecord(5).activeIndex, 0);

    car.SetDriverName("Jan Example");
    // A driver chasing the car and its team mate's driver forget it when it goes.
    VehicleSlot& chaser = AddCar(6, kControlAI);
    chaser.ai.SetOwner(&chaser);
    chaser.ai.passTarget = &car;
    chaser.ai.teamMate = &car;
    chaser.ai.basePace = 1.0f;
    chaser.ai.pace = 1.2f;
    chaser.ai.preferredLateral = 2.0f;
    car.UnloadVehicle();
    EXPECT_EQ(gLooseObjectMan.ActiveCount(), 0);
    EXPECT_STREQ(car.driverName, "");
    EXPECT_EQ(car.vehicle.previousGear, -2);
    EXPECT_EQ(chaser.ai.passTarget, nullptr);
    EXPECT_EQ(chaser.ai.teamMate, nullptr);
    EXPECT_FLOAT_EQ(chaser.ai.pace, 1.0f);
    EXPECT_FLOAT_EQ(chaser.ai.preferredLateral, 0.0f);
}

// Placement at the start: a grid slot and a garage place of box 5 (slot 5's box) are set.
class PlacementTest : public SlotsTest {
protected:
    void SetUp() override {
        SlotsTest::SetUp();
        SpotPose& grid = gAIDatabase.gridSlots[0];
        grid.position[0] = 20.0f;
        grid.position[2] = -40.0f;
        grid.angles.yaw = 0.5f;
        gAIDatabase.pitSpots[5].position[0] = 200.0f;
        SpotPose& garage = gAIDatabase.garageSpots[5][0];
        garage.position[0] = 210.0f;
        garage.position[2] = 30.0f;
        VehicleSlot& car = AddCar(5, kControlAI);
        car.carNumber = 7;
        car.scoring.gridPosition = 1;
        // A reference point 0.3 m below and 1.5 m ahead of the car's origin.
        for (int w = 0; w < 2; ++w) {
            car.vehicle.wheels[w].restHeight = 0.0f;
            car.vehicle.wheels[w].radius = 0.3f;
        }
        car.vehicle.geometry.referenceZ = -1.5f;
    }
    static VehicleSlot& Car() { return gDynMan.slots[5]; }
    static void ExpectReferenceAt(float x, float z) {
        float reference[3];
        EulerAngles angles;
        Car().vehicle.GetPose(reference, angles);
        EXPECT_NEAR(reference[0], x, 1e-4f);
        EXPECT_NEAR(reference[2], z, 1e-4f);
    }
};

TEST_F(PlacementTest, GarageOutsideTheGridPhasesWithTheStopFinished) {
    gGame.sessionType = kSessionPractice1;
    Car().Restart(true);
    // A car standing on the track with its director showing is put back: the stop is done, in the pit lane.
    Car().vehicle.pit.requestState = VehiclePitState::kRequestAsked;
    Car().vehicle.pit.inPitLane = 0;
    Car().vehicle.pit.directorState = VehiclePitState::kDirectorWaving;
    Car().PlaceAtStart(true);
    ExpectReferenceAt(210.0f, 30.0f);
    EXPECT_EQ(Car().pitIndex, 5);
    EXPECT_EQ(Car().garageIndex, 0);
    EXPECT_EQ(Car().vehicle.pit.requestState, VehiclePitState::kRequestInGarage);
    EXPECT_EQ(Car().vehicle.pit.inPitLane, 1);
    EXPECT_EQ(Car().vehicle.pit.directorState, VehiclePitState::kDirectorHidden);
    EXPECT_EQ(Car().vehicle.geometry.placedPosition[0], Car().vehicle.position[0]);
    // Outside the formation lap and the start lights placing starts no engine.
    Car().vehicle.idleSpeed = 80.0f;
    Car().PlaceAtStart(true);
    EXPECT_EQ(Car().vehicle.engineSpeed, 0.0f);
}

TEST_F(PlacementTest, GridInTheFormationLapWithTheEngineRunning) {
    gGame.sessionType = kSessionRace;
    gGame.racePhase = kPhaseFormationLap;
    Car().Restart(true);
    // A car in its box with a stop under way is put on the grid: no stop, out of the pit lane.
    Car().vehicle.pit.requestState = VehiclePitState::kRequestInBox;
    Car().vehicle.pit.inPitLane = 1;
    Car().vehicle.pit.directorState = VehiclePitState::kDirectorStanding;
    Car().PlaceAtStart(true);
    ExpectReferenceAt(20.0f, -40.0f);
    EXPECT_FLOAT_EQ(Car().vehicle.angles.yaw, 0.5f);
    EXPECT_EQ(Car().vehicle.pit.requestState, VehiclePitState::kRequestNone);
    EXPECT_EQ(Car().vehicle.pit.inPitLane, 0);
    EXPECT_EQ(Car().vehicle.pit.directorState, VehiclePitState::kDirectorHidden);
    // The restart set the light model up from the car's files; with an idle speed of 80 rad/s the placing
    // starts the engine there at once.
    Car().vehicle.idleSpeed = 80.0f;
    Car().PlaceAtStart(true);
    EXPECT_EQ(Car().vehicle.engineSpeed, 80.0f);
}

TEST_F(PlacementTest, ALinedUpCarStaysUnlessForced) {
    gGame.sessionType = kSessionRace;
    gGame.racePhase = kPhaseGridWalk;
    Car().Restart(true);
    // Nudged 1 m back along its slot: still lined up.
    float reference[3];
    EulerAngles angles;
    Car().vehicle.GetPose(reference, angles);
    reference[0] += std::sin(0.5f);
    reference[2] += std::cos(0.5f);
    Car().vehicle.SetPose(reference, angles);
    Car().PlaceAtStart(false);
    ExpectReferenceAt(reference[0], reference[2]);
    Car().PlaceAtStart(true);
    ExpectReferenceAt(20.0f, -40.0f);
    // 5 m away it is not lined up and goes back.
    reference[0] += 5.0f;
    Car().vehicle.SetPose(reference, angles);
    Car().PlaceAtStart(false);
    ExpectReferenceAt(20.0f, -40.0f);
}

// State messages of the car in slot 7.
class StateMessageTest : public SlotsTest {
protected:
    static GameMessage Received(const VehicleStateFields& fields, int length = 52) {
        GameMessage message;
        message.SetHeader(1, 0, length, 7, 1.0f, 0, 0);
        EXPECT_TRUE(WriteVehicleStatePayload(fields, message.payload, GameMessage::kPayloadSize));
        return message;
    }
};

TEST_F(StateMessageTest, WriteStateMessageCarriesTheCarAsPlacedForDrawing) {
    VehicleSlot& car = AddCar(7, kControlAI);
    GiveParts(car);
    VehicleSlot& viewed = AddCar(9, kControlAI);
    gDynMan.SetViewedVehicle(viewed.slotNumber);
    gClock.sessionTime = 12.5;
    gGame.sessionType = kSessionQualify;
    Vehicle& v = car.vehicle;
    v.position[0] = 99.0f;
    v.geometry.placedPosition[0] = 3.0f;
    v.geometry.placedAngles.yaw = 1.0f;
    v.geometry.wheelHeight[1] = 0.05f;
    v.geometry.heightReference = 0.1f;
    v.geometry.SetPartAttached(5, true);
    v.velocity[2] = -30.0f;
    v.gear = 4;
    v.brake = 0.02f;
    v.pit.inPitLane = 1;

    GameMessage message;
    car.WriteStateMessage(message);
    EXPECT_EQ(message.Class(), 1);
    EXPECT_EQ(message.Subtype(), 0);
    EXPECT_EQ(message.Length(), 52);
    EXPECT_EQ(message.Slot(), 7);
    EXPECT_EQ(message.SessionType(), kSessionQualify);
    EXPECT_EQ(message.time, 12.5f);
    VehicleStateFields fields;
    ASSERT_TRUE(ReadVehicleStatePayload(message.payload, GameMessage::kPayloadSize, fields));
    EXPECT_EQ(fields.position[0], 3.0f);
    EXPECT_FLOAT_EQ(fields.angles.yaw, 1.0f);
    EXPECT_NEAR(fields.wheelHeight[1], 0.15f, 1.0f / 512.0f);
    EXPECT_FLOAT_EQ(fields.velocity[2], -30.0f);
    EXPECT_EQ(fields.gear, 4);
    EXPECT_TRUE(fields.braking);
    EXPECT_TRUE(fields.inPitLane);
    EXPECT_EQ(fields.partFlags, 0x3FFF & ~(1 << 5));
    EXPECT_EQ(fields.viewedSlot, 9);
    EXPECT_EQ(fields.controlState, 5);
}

TEST_F(StateMessageTest, OfflineEveryLocalAndAICarSendsEveryFrame) {
    AddCar(1, kControlLocal);
    AddCar(2, kControlAI);
    AddCar(3, kControlRemote);
    AddCar(4, kControlReplay);
    for (int i = 0; i < 4; ++i) {
        gDynMan.slotList[i]->SendState();
    }
    ASSERT_EQ(gQueue2.Count(), 2);
    EXPECT_EQ(gQueue2.At(0).Slot(), 1);
    EXPECT_EQ(gQueue2.At(1).Slot(), 2);
}

TEST_F(StateMessageTest, InANetworkSessionTheHorizonSpacesTheMessages) {
    gSession.netMode = NetComm::kModeHost;
    gSession.stateInterval = 0.25f;
    VehicleSlot& car = AddCar(1, kControlAI);
    // Faster than 25 mph and in the world: the horizon is the state interval.
    car.vehicle.velocity[0] = 30.0f;
    ASSERT_EQ(car.PredictionHorizon(-1.0f), 0.25f);
    gClock.frameTime = 0.0625;
    std::vector<int> sentFrames;
    for (int frame = 1; frame <= 16; ++frame) {
        const int before = gQueue2.Count();
        car.SendState();
        if (gQueue2.Count() > before) {
            sentFrames.push_back(frame);
        }
    }
    EXPECT_EQ(sentFrames, std::vector<int>({1, 4, 8, 12, 16}));

    // After a stall of a second the timer is reset to minus the horizon and the next frame sends again.
    gClock.frameTime = 1.0;
    car.SendState();
    EXPECT_EQ(car.sendTimer, -0.25f);
    gClock.frameTime = 0.0625;
    const int before = gQueue2.Count();
    car.SendState();
    EXPECT_EQ(gQueue2.Count(), before + 1);
    gSession.stateInterval = 1.0f / 24.0f;
}

// A dedicated host draws no frame: the frame leaves its cars where the tick placed them, and a car is posed
// when its state is sent, so that its message carries what a drawing host's does: the pose carried on to the
// frame's time and the wheels' heights.
TEST_F(StateMessageTest, AHeadlessHostPosesACarWhenItSendsItsState) {
    const bool headless = gSession.headless;
    gClock.sessionTime = 12.5;
    std::vector<VehicleStateFields> sent;
    for (const int slot : {7, 8}) {
        gSession.headless = slot == 8;
        SCOPED_TRACE(gSession.headless ? "headless" : "drawn");
        VehicleSlot& car = AddCar(slot, kControlAI);
        GiveParts(car);
        Vehicle& v = car.vehicle;
        v.position[0] = 10.0f;
        v.position[2] = 20.0f;
        v.velocity[2] = -40.0f;
        v.lastUpdateTime = 12.4f;
        v.wheels[1].radius = 0.3f;
        v.wheels[1].centre[1] = 0.2f;
        v.SyncGraphics();
        v.UpdatePresentation(12.5f);
        EXPECT_EQ(v.geometry.placedPosition[2] == 20.0f, gSession.headless)
            << "posed by the frame when drawn";
        const int before = gQueue2.Count();
        car.SendState();
        ASSERT_GT(gQueue2.Count(), before);
        VehicleStateFields fields;
        ASSERT_TRUE(ReadVehicleStatePayload(gQueue2.At(before).payload, GameMessage::kPayloadSize, fields));
        sent.push_back(fields);
    }
    gSession.headless = headless;
    EXPECT_NEAR(sent[0].position[2], 16.0f, 1e-4f);
    EXPECT_NEAR(sent[0].wheelHeight[1], 0.2f, 1.0f / 512.0f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(sent[1].position[k], sent[0].position[k]) << k;
        EXPECT_EQ(sent[1].wheelHeight[k], sent[0].wheelHeight[k]) << k;
    }
}

TEST_F(StateMessageTest, ARemoteCarTakesTheStateAndItsGearWithinItsGearbox) {
    VehicleSlot& car = AddCar(7, kControlRemote);
    GiveParts(car);
    Vehicle& v = car.vehicle;
    v.forwardGears = 6;
    v.fuelCapacity = 100.0f;
    v.geometry.maxSteerAngle = 0.4f;
    v.geometry.SetPartAttached(4, true);
    car.sendTimer = 0.9f;

    VehicleStateFields fields;
    fields.position[0] = 10.0f;
    fields.angles.yaw = 0.25f;
    fields.velocity[2] = -20.0f;
    fields.wheelSpin[0] = -50.0f;
    fields.steering = 0.5f;
    fields.gear = 14;
    fields.engineSpeed = 700.0f;
    fields.throttle = 1.0f;
    fields.partFlags = 0x3FFF;
    fields.inPitLane = true;
    fields.braking = true;
    fields.horn = true;
    fields.viewedSlot = 12;
    car.ApplyStateMessage(Received(fields), 1.0f);

    EXPECT_EQ(v.position[0], 10.0f);
    EXPECT_FLOAT_EQ(v.angles.yaw, 0.25f);
    EXPECT_FLOAT_EQ(v.velocity[2], -20.0f);
    // Velocity in the car frame: along the car's -z when the car heads along its velocity.
    EXPECT_NEAR(v.localVelocity[2], -20.0f * std::cos(0.25f), 1e-3f);
    EXPECT_EQ(v.gear, 6);
    EXPECT_FLOAT_EQ(v.engineSpeed, 700.0f);
    EXPECT_EQ(v.fuel, 50.0f);
    EXPECT_FLOAT_EQ(v.wheels[0].spinRate, -50.0f);
    EXPECT_EQ(v.pit.inPitLane, 1);
    EXPECT_EQ(v.geometry.brakeLight, 1);
    EXPECT_EQ(v.horn, 1);
    EXPECT_EQ(car.remoteControlState, 5);
    EXPECT_EQ(car.remoteViewedSlot, 12);
    EXPECT_EQ(car.sendTimer, 1.0f);
    // The wheel turned for the 0.1 s since the last message; the front wheels steer.
    EXPECT_NEAR(v.geometry.wheelSpinAngle[0], -5.0f, 1e-4f);
    EXPECT_NEAR(v.geometry.wheelSteer[0], 0.4f * 32.0f / 63.0f, 1e-5f);
    EXPECT_EQ(v.geometry.wheelSteer[2], 0.0f);
    // The first message always applies the parts.
    EXPECT_TRUE(v.geometry.IsPartAttached(4));

    fields.gear = -1;
    fields.partFlags = 0x3FFF & ~(1 << 4);
    car.ApplyStateMessage(Received(fields), 10.0f);
    EXPECT_EQ(v.gear, -1);
    EXPECT_TRUE(v.geometry.IsPartAttached(4)) << "parts again only after 15 s";
    car.ApplyStateMessage(Received(fields), 16.5f);
    EXPECT_FALSE(v.geometry.IsPartAttached(4));
}

// The gear changes of a car driven on another machine are heard here: each change between two of its
// messages asks for its sound (up or down), the first message into a cleared slot for none.
TEST_F(StateMessageTest, ARemoteCarsGearChangesAskForTheirSounds) {
    VehicleSlot& car = AddCar(7, kControlRemote);
    GiveParts(car);
    VehicleSoundState& sounds = car.vehicle.sounds;
    car.vehicle.forwardGears = 6;
    car.sendTimer = 0.0f;
    auto pending = [&](int first) {
        int n = 0;
        for (int slot = first; slot < first + 3; ++slot) {
            n += sounds.requests[slot].pending;
            sounds.ClearRequest(slot);
        }
        return n;
    };
    // Requests an earlier car of this slot left unplayed.
    pending(VehicleSoundState::kSlotShiftUp);
    pending(VehicleSoundState::kSlotShiftDown);
    const struct {
        int gear;
        int up;
        int down;
    } kSteps[] = {{3, 0, 0}, {4, 1, 0}, {4, 0, 0}, {2, 0, 1}, {-1, 0, 1}};
    float t = 1.0f;
    for (const auto& step : kSteps) {
        VehicleStateFields fields;
        fields.gear = step.gear;
        car.ApplyStateMessage(Received(fields), t);
        t += 0.1f;
        EXPECT_EQ(car.vehicle.gear, step.gear);
        EXPECT_EQ(pending(VehicleSoundState::kSlotShiftUp), step.up) << "into gear " << step.gear;
        EXPECT_EQ(pending(VehicleSoundState::kSlotShiftDown), step.down) << "into gear " << step.gear;
    }
}

TEST_F(StateMessageTest, AReplayedCarTakesItsPartsAtOnce) {
    VehicleSlot& car = AddCar(7, kControlReplay);
    GiveParts(car);
    VehicleStateFields fields;
    fields.partFlags = 0x3FFF & ~(1 << 9);
    fields.wheelSpin[3] = 20.0f;
    fields.acceleration[0] = 3.0f;
    car.ApplyStateMessage(Received(fields), 1.0f);
    fields.partFlags = 0x3FFF & ~(1 << 10);
    car.ApplyStateMessage(Received(fields), 1.1f);
    EXPECT_TRUE(car.vehicle.geometry.IsPartAttached(9));
    EXPECT_FALSE(car.vehicle.geometry.IsPartAttached(10));
    EXPECT_FLOAT_EQ(car.vehicle.geometry.wheelBlurRate[3], 20.0f);
    EXPECT_FLOAT_EQ(car.vehicle.acceleration[0], 3.0f);
    // A replayed car is moved by its graphics, not its record.
    EXPECT_EQ(car.vehicle.gear, 0);
}

// A state whose position is no number or lies out of any world (a damaged replay, a hostile peer) moves
// neither a remote car nor a replayed car's graphics: each stays where its last good state put it.
TEST_F(StateMessageTest, AStateOutOfTheWorldMovesNoCar) {
    for (const int32_t control : {kControlRemote, kControlReplay}) {
        SCOPED_TRACE(control);
        VehicleSlot& car = AddCar(7, control);
        VehicleStateFields fields;
        fields.position[0] = 10.0f;
        car.ApplyStateMessage(Received(fields), 1.0f);
        ASSERT_EQ(car.vehicle.geometry.placedPosition[0], 10.0f);
        const float held = car.vehicle.position[0];
        for (const float bad : {std::nanf(""), INFINITY, -3e38f, 70000.0f}) {
            SCOPED_TRACE(bad);
            fields.position[0] = bad;
            car.ApplyStateMessage(Received(fields), 2.0f);
            EXPECT_EQ(car.vehicle.geometry.placedPosition[0], 10.0f);
            EXPECT_EQ(car.vehicle.position[0], held);
        }
    }
}

TEST_F(StateMessageTest, AViewedSlotBeyondTheSlotsAndAShortMessageAreRefused) {
    VehicleSlot& car = AddCar(7, kControlRemote);
    GameMessage message = Received(VehicleStateFields());
    VehicleStateMsg state;
    ASSERT_TRUE(state.Read(message.payload, GameMessage::kPayloadSize));
    state.SetViewerSlot(110);
    state.Write(message.payload, GameMessage::kPayloadSize);
    car.ApplyStateMessage(message, 1.0f);
    EXPECT_EQ(car.remoteViewedSlot, VehicleStateFields::kNoViewedSlot);

    VehicleStateFields moved;
    moved.position[0] = 500.0f;
    car.ApplyStateMessage(Received(moved, 19), 2.0f);
    EXPECT_EQ(car.vehicle.position[0], 0.0f);
    EXPECT_EQ(car.sendTimer, 1.0f);
}

} // namespace

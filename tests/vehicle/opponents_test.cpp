/*
 * Exercises the code that fills the vehicle slots for a session and then orders them on the
 * starting grid, using small vehicle files written to a scratch folder. A test first writes its
 * vehicles, then calls Start, which scans them into the catalogue, names the player's car and sets
 * the car count. Then AssignOpponentsToSlots fills gDynMan.slots, and the grid tests call
 * AssignStartingGrid on the result. Input and output both pass through globals (gPlayerFile,
 * gDynMan, gVehicleList), so the fixture clears the slots on both sides of a test and keeps the
 * profile values it changes in saved_. Opponents are drawn from a varying starting point, so the
 * checks look at sets of names, teams or places, or repeat the draw.
 */
#include "vehicle/opponents.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/config.h"
#include "core/name_tree.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "game_support/catalogue_scope.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"
#include "vehicle/loose_objects.h"

namespace {

// A catalogue of the test's own vehicles in a scratch game folder (the catalogues empty before), empty
// vehicle slots, and the profile values the assignment reads; everything is put back afterwards.
class OpponentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders are relative, so they resolve inside the scratch folder only because cwd_
        // has already made it the current one when SetUp runs.
        gConfig.SetFolder(ConfigFolder::SeasonData, "SeasonData\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "Vehicles\\");
        gConfig.SetFolder(ConfigFolder::Tracks, "Tracks\\");
        saved_.settingsType = gPlayerFile.settingsType.value;
        saved_.privateTestDay = gPlayerFile.privateTestDay.value;
        saved_.startingPos = gPlayerFile.quickRaceStartingPos.value;
        saved_.neutralizer = gPlayerFile.fidelityUnilateralNeutralizer.value;
        saved_.noLocalDriver = gPlayerFile.noLocalDriver;
        saved_.profilePath = gPlayerFile.GetProfilePath();
        gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::QuickRace);
        gPlayerFile.fidelityUnilateralNeutralizer.value = 0;
        gDynMan.ResetAllSlots();
        // Names and scoring are cleared slot by slot as well, so the driver names and grid places
        // read by a test come from its own assignment.
        for (VehicleSlot& slot : gDynMan.slots) {
            slot.ClearIdentity();
            slot.scoring.Reset();
        }
        gDynMan.aiDrivesPlayer = 0;
    }

    void TearDown() override {
        gDynMan.ResetAllSlots();
        for (VehicleSlot& slot : gDynMan.slots) {
            slot.ClearIdentity();
            slot.scoring.Reset();
        }
        // The count goes to zero before the list is rebuilt, the same order as in Start: first the
        // count, then BuildVehicleList.
        gDynMan.vehicleCount = 0;
        gDynMan.BuildVehicleList();
        gPlayerFile.settingsType.value = saved_.settingsType;
        gPlayerFile.privateTestDay.value = saved_.privateTestDay;
        gPlayerFile.quickRaceStartingPos.value = saved_.startingPos;
        gPlayerFile.fidelityUnilateralNeutralizer.value = saved_.neutralizer;
        gPlayerFile.noLocalDriver = saved_.noLocalDriver;
        gPlayerFile.SetProfilePath(saved_.profilePath.c_str());
        gPlayerFile.vehicleFile.value.Assign("");
    }

    // Vehicle n of team t with the classes; its file is "SeasonData\Vehicles\vN.veh", its driver "dN".
    void WriteVehicle(int n, int team, const char* classes) {
        const std::string name = "v" + std::to_string(n);
        // The number, driver and file name share n while the team is chosen apart, which is how a
        // team mate is made: WriteVehicle(99, 0, "F1") gives v99.veh with driver "d99" in team
        // "T0", the team of v0.
        dir_.Write("SeasonData/Vehicles/" + name + ".veh",
                   "Number=\"" + std::to_string(n) + "\"\nDriver=\"d" + std::to_string(n) + "\"\nTeam=\"T" +
                       std::to_string(team) + "\"\nClasses=\"" + classes + "\"\n");
    }

    // The catalogue read, the player's car v0, and count cars in the session.
    void Start(int count) {
        // A fatal assertion leaves only this helper, not the test that called it, hence the
        // ASSERT_NO_FATAL_FAILURE around the calls. The scan reads what is on disk now, so
        // vehicles have to be written before Start.
        ASSERT_GT(gVehicleList.Scan(), 0);
        // Upper case on purpose against the "v0.veh" on disk: the tests that expect "d0" in slot 0
        // also show that the profile's path is matched without regard to case.
        gPlayerFile.vehicleFile.value.Assign("SEASONDATA\\VEHICLES\\V0.VEH");
        // The count includes slot 0, so Start(9) asks for the player and eight opponents.
        gDynMan.vehicleCount = count;
        gDynMan.BuildVehicleList();
    }

    static int Occupied() {
        int n = 0;
        // Goes through the whole slot array rather than the first vehicleCount entries, so a car
        // left beyond the field is counted too.
        for (const VehicleSlot& slot : gDynMan.slots) {
            n += slot.IsOccupied() ? 1 : 0;
        }
        return n;
    }

    struct Saved {
        int32_t settingsType = 0;
        int32_t privateTestDay = 0;
        int32_t startingPos = 0;
        int32_t neutralizer = 0;
        int32_t noLocalDriver = 0;
        std::string profilePath;
    };
    Saved saved_;
    CatalogueScope catalogues_;
    TempDir dir_;
    // Members are built in the order declared and destroyed in reverse. cwd_ needs dir_ to exist
    // for its path, and being last it is destroyed before the folder it points at.
    ScopedCurrentDir cwd_{dir_.Path()};
};

TEST_F(OpponentsTest, EightOpponentsComeFromEightTeamsOtherThanThePlayers) {
    WriteVehicle(0, 0, "F1");
    WriteVehicle(99, 0, "F1"); // the player's team mate
    for (int n = 1; n <= 12; ++n) {
        WriteVehicle(n, n, "F1");
    }
    ASSERT_NO_FATAL_FAILURE(Start(9));
    AssignOpponentsToSlots("F1");

    EXPECT_EQ(Occupied(), 9);
    const VehicleSlot& player = gDynMan.slots[0];
    EXPECT_EQ(player.vehicle.control, kControlLocal);
    EXPECT_STREQ(player.driverName, "d0");
    // A set drops repeats, so a size of 8 means that no two opponents share a team. Twelve other
    // teams are available for eight places, so no repeat is forced.
    std::set<std::string> teams;
    for (int i = 1; i <= 8; ++i) {
        const VehicleSlot& slot = gDynMan.slots[i];
        EXPECT_EQ(slot.vehicle.control, kControlAI) << i;
        EXPECT_EQ(slot.slotNumber, i);
        EXPECT_STRNE(slot.teamName, "T0") << i;
        teams.insert(slot.teamName);
    }
    EXPECT_EQ(teams.size(), 8u);
}

// The profile's car missing from the catalogue (its file removed or unreadable): the player gets another
// car, and is told which in place of which.
TEST_F(OpponentsTest, AProfileCarThatIsGoneIsReplacedAndSaidSo) {
    WriteVehicle(1, 1, "F1");
    WriteVehicle(2, 2, "F1");
    // No v0.veh was written, yet Start still names it as the profile's car; that is the missing
    // car of this test.
    ASSERT_NO_FATAL_FAILURE(Start(2));
    gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/").c_str());
    AssignOpponentsToSlots("F1");
    // Closed before the file is read back, so the text looked for below has been written out.
    gTraceLog.Close();
    EXPECT_EQ(gDynMan.slots[0].vehicle.control, kControlLocal);
    EXPECT_TRUE(gDynMan.slots[0].IsOccupied());
    const std::string trace = ReadAll(dir_.File("trace.txt"));
    EXPECT_NE(trace.find("\"SEASONDATA\\VEHICLES\\V0.VEH\" (Vehicle File) is missing"), std::string::npos)
        << trace;
    // The text searched for stops after the "V" of the file name because either v1 or v2 may be
    // the replacement.
    EXPECT_NE(trace.find("the player drives \"SEASONDATA\\VEHICLES\\V"), std::string::npos) << trace;
}

TEST_F(OpponentsTest, TooFewTeamsLetTheWalkRepeatVehiclesAndSkipThePlayers) {
    WriteVehicle(0, 0, "F1");
    WriteVehicle(1, 1, "F1");
    WriteVehicle(2, 2, "F2");       // filtered out
    WriteVehicle(3, 3, "F1 NotAI"); // never an opponent
    ASSERT_NO_FATAL_FAILURE(Start(5));
    AssignOpponentsToSlots("F1");
    // Four opponents are wanted but only v1 qualifies: v0 is the player's, v2 fails the class
    // filter and v3 is marked NotAI although it has the class F1. So "d1" fills slots 1 to 4.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_STREQ(gDynMan.slots[i].driverName, "d1") << i;
    }
    EXPECT_EQ(Occupied(), 5);
}

TEST_F(OpponentsTest, WithoutMatchingVehiclesOnlyThePlayerDrives) {
    WriteVehicle(0, 0, "Demo");
    ASSERT_NO_FATAL_FAILURE(Start(4));
    // The player's "Demo" car has neither class of the filter, which shows that the filter limits
    // the opponents and not the player's own car. The other three cars asked for stay out and
    // their slots stay empty.
    AssignOpponentsToSlots("AND: Zorv OpenWheel");
    EXPECT_EQ(Occupied(), 1);
    EXPECT_EQ(gDynMan.slots[0].vehicle.control, kControlLocal);
    EXPECT_STREQ(gDynMan.slots[0].driverName, "d0");
}

TEST_F(OpponentsTest, ATestDayRunsAloneWhenPrivateAndWithThreeToFiveCarsOtherwise) {
    for (int n = 0; n <= 6; ++n) {
        WriteVehicle(n, n, "F1");
    }
    gPlayerFile.settingsType.value = static_cast<int32_t>(GameMode::TestDay);
    gPlayerFile.privateTestDay.value = 1;
    ASSERT_NO_FATAL_FAILURE(Start(6));
    AssignOpponentsToSlots("F1");
    // The assignment itself rewrites vehicleCount: the 6 given to Start becomes 1 on a private
    // test day.
    EXPECT_EQ(gDynMan.vehicleCount, 1);
    EXPECT_EQ(Occupied(), 1);

    gPlayerFile.privateTestDay.value = 0;
    for (int round = 0; round < 6; ++round) {
        gDynMan.ResetAllSlots();
        // The previous round left its own smaller count here, so 6 has to be asked for again. The
        // size may differ from round to round, hence the range check and the repeats.
        gDynMan.vehicleCount = 6;
        AssignOpponentsToSlots("F1");
        EXPECT_GE(gDynMan.vehicleCount, 3);
        EXPECT_LE(gDynMan.vehicleCount, 5);
        EXPECT_EQ(Occupied(), gDynMan.vehicleCount);
    }
}

TEST_F(OpponentsTest, WithoutALocalDriverSlotZeroIsAComputerCarToo) {
    for (int n = 0; n <= 3; ++n) {
        WriteVehicle(n, n, "F1");
    }
    ASSERT_NO_FATAL_FAILURE(Start(3));
    gDynMan.aiDrivesPlayer = 1;
    AssignOpponentsToSlots("F1");
    EXPECT_EQ(gDynMan.slots[0].vehicle.control, kControlAI);
    EXPECT_EQ(Occupied(), 3);
    // TearDown does not assign this flag itself, so the test puts it back.
    gDynMan.aiDrivesPlayer = 0;
}

// The attract mode's computer, driving the player's car, races the field the player's own race has: the
// player's car once, in slot 0, and every other car of the catalogue beside it (the draw starts anywhere in
// the list: several draws).
TEST_F(OpponentsTest, TheComputerDrivingThePlayersCarRacesThePlayersField) {
    for (int n = 0; n <= 5; ++n) {
        WriteVehicle(n, n, "F1");
    }
    ASSERT_NO_FATAL_FAILURE(Start(6));
    // A multiset keeps repeats, so the comparison fails on a car used twice as well as on one left
    // out. With six cars for six slots each name has to appear exactly once.
    const std::multiset<std::string> field = {"d0", "d1", "d2", "d3", "d4", "d5"};
    for (const int aiDrives : {0, 1}) {
        for (int draw = 0; draw < 8; ++draw) {
            SCOPED_TRACE("computer driving: " + std::to_string(aiDrives) + ", draw " + std::to_string(draw));
            gDynMan.ResetAllSlots();
            gDynMan.aiDrivesPlayer = static_cast<uint8_t>(aiDrives);
            AssignOpponentsToSlots("F1");
            std::multiset<std::string> drivers;
            for (int j = 0; j < 6; ++j) {
                drivers.insert(gDynMan.slots[j].driverName);
            }
            EXPECT_EQ(drivers, field);
            EXPECT_STREQ(gDynMan.slots[0].driverName, "d0");
            EXPECT_EQ(gDynMan.slots[0].vehicle.control, aiDrives != 0 ? kControlAI : kControlLocal);
        }
    }
    gDynMan.aiDrivesPlayer = 0;
}

// A player not at the machine ("noPlayer") still has their own car in the race: counted with the profile's
// opponents as the computer's cars are (no local driver), each car once, the player's car in slot 0 driven by
// the computer under the player's name (several draws: the pick starts anywhere in the catalogue).
TEST_F(OpponentsTest, APlayerNotAtTheMachineRacesTheirOwnCarUnderTheirNameAndNoCarTwice) {
    for (int n = 0; n <= 5; ++n) {
        WriteVehicle(n, n, "F1");
    }
    dir_.Write("Save/Ada/Ada.PLR",
               std::string(PlayerFile::kBanner) + "Settings Type=\"2\"\nQUICK Opponents=\"5\"\n");
    PlayerFile profile(22);
    profile.SetProfilePath("Save\\Ada\\Ada.PLR");
    gPlayerFile.SetProfilePath("Save\\Ada\\Ada.PLR");
    gPlayerFile.noLocalDriver = 1;
    ASSERT_EQ(profile.Load(), 0);
    // Five opponents in the profile give five cars and not six: with noLocalDriver set before the
    // load, no extra car is added for the player.
    ASSERT_EQ(gDynMan.vehicleCount, 5);
    ASSERT_NO_FATAL_FAILURE(Start(gDynMan.vehicleCount));
    for (int draw = 0; draw < 8; ++draw) {
        SCOPED_TRACE("draw " + std::to_string(draw));
        gDynMan.ResetAllSlots();
        AssignOpponentsToSlots("F1");
        EXPECT_EQ(Occupied(), 5);
        // Cars are told apart by team here, since slot 0 carries the name "Ada" instead of "d0".
        // Each vehicle has a team of its own, so five teams mean five different cars.
        std::set<std::string> teams;
        for (int j = 0; j < 5; ++j) {
            teams.insert(gDynMan.slots[j].teamName);
        }
        EXPECT_EQ(teams.size(), 5u) << "no car twice";
        EXPECT_STREQ(gDynMan.slots[0].teamName, "T0");
        EXPECT_STREQ(gDynMan.slots[0].driverName, "Ada");
        EXPECT_EQ(gDynMan.slots[0].vehicle.control, kControlAI);
    }
}

TEST_F(OpponentsTest, TheGridPutsThePlayerAtTheChosenPlaceAndTheOthersAroundIt) {
    for (int n = 0; n <= 6; ++n) {
        WriteVehicle(n, n, "F1");
    }
    ASSERT_NO_FATAL_FAILURE(Start(6));
    AssignOpponentsToSlots("F1");
    gPlayerFile.quickRaceStartingPos.value = 5;
    AssignStartingGrid();
    // The player in slot 0 takes place 5; slots 1 to 4 take places 1 to 4, and slot 5 steps over
    // the taken 5 to place 6.
    const int expected[6] = {5, 1, 2, 3, 4, 6};
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(gDynMan.slots[j].scoring.gridPosition, expected[j]) << j;
        EXPECT_EQ(gDynMan.slots[j].scoring.place, expected[j]) << j;
    }
    // Option 0 draws the player's place; the others still fill the rest in slot order.
    gPlayerFile.quickRaceStartingPos.value = 0;
    AssignStartingGrid();
    // The player's place is not known in advance, so the check is that places 1 to 6 are each
    // given once, without gaps or repeats.
    std::set<int> places;
    for (int j = 0; j < 6; ++j) {
        places.insert(gDynMan.slots[j].scoring.gridPosition);
    }
    EXPECT_EQ(places, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(OpponentsTest, OptionTwentyThreeOrdersTheGridByTheRacesQualifyingList) {
    for (int n = 0; n <= 3; ++n) {
        WriteVehicle(n, n, "F1");
    }
    dir_.Write("SeasonData/Tracks/R/R.scn", "// a track\n");
    // The qualifying list sits beside the scene file under the same base name. It leaves out d1
    // and gives d3 a time of 0, to cover an unlisted driver and a listed one without a time.
    dir_.Write("SeasonData/Tracks/R/R.gdb",
               "R\n{\n  Qualifying\n  {\n    d2 = 80.5\n    Player = 81.0\n    d3 = 0\n  }\n}\n");
    ASSERT_TRUE(gSceneList.AddSceneFile("SeasonData\\Tracks\\R\\R.scn"));
    // The catalogue was empty before, so the scene just added is at index 0.
    gSceneList.SetCurrentIndex(0);
    ASSERT_NO_FATAL_FAILURE(Start(4));
    gPlayerFile.driverName.value.Assign("player");
    AssignOpponentsToSlots("F1");
    gPlayerFile.quickRaceStartingPos.value = 23;
    AssignStartingGrid();

    // d2 first, the player second, d3 third (listed, but without a time), d1 last (not listed).
    auto slotOf = [](const char* driver) -> VehicleScoring& {
        // Opponents are found by driver name because the draw decides which of slots 1 to 3 each
        // gets; only the player's slot is fixed.
        for (VehicleSlot& slot : gDynMan.slots) {
            if (std::string(slot.driverName) == driver) {
                return slot.scoring;
            }
        }
        return gDynMan.slots[103].scoring;
    };
    EXPECT_EQ(gDynMan.slots[0].scoring.gridPosition, 2);
    EXPECT_FLOAT_EQ(gDynMan.slots[0].scoring.qualifyingTime, 81.0f);
    EXPECT_EQ(slotOf("d2").gridPosition, 1);
    EXPECT_FLOAT_EQ(slotOf("d2").qualifyingTime, 80.5f);
    EXPECT_EQ(slotOf("d3").gridPosition, 3);
    // The 0 in the list is not kept as a time: it becomes -1, while the entry still holds its
    // third place ahead of the unlisted d1.
    EXPECT_EQ(slotOf("d3").qualifyingTime, -1.0f);
    EXPECT_EQ(slotOf("d1").gridPosition, 4);
    EXPECT_EQ(slotOf("d1").place, 4);
    EXPECT_EQ(GetQualifyingPlace("D2"), 1);
    // Names are matched without regard to case ("D2" finds d2), and a name not in the list gets
    // 104, far behind the listed places, rather than an error value.
    EXPECT_EQ(GetQualifyingPlace("nobody"), 104);
}

} // namespace

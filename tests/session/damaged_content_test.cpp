#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game_support/demo_game_scope.h"
#include "session/game.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"

namespace {

namespace fs = std::filesystem;

// The game's phases up to its first session, in-process, on a copy of the demo content with one of its
// files damaged as a user who edits files might leave it: emptied, cut short, garbage or removed. The
// content is copied once for the suite; each test damages its file, starts the game, and puts the file back.
class DamagedContentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        copy_ = new TempDir;
        DemoGameScope::CopyDemo(copy_->Path());
    }
    static void TearDownTestSuite() {
        delete copy_;
        copy_ = nullptr;
    }

    void SetUp() override {
        // Every test starts as the first start of the game: no profile, no log of an earlier test.
        for (const fs::directory_entry& entry : fs::directory_iterator(copy_->Path())) {
            std::string name = entry.path().filename().string();
            for (char& c : name) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            if (name == "SAVE" || name == "LOG" || name == "REPLAYS") {
                fs::remove_all(entry.path());
            }
        }
        gSession.ClearRefusal();
        gMessageCenter.Clear();
    }
    void TearDown() override {
        game_.reset();
        for (const std::string& file : damaged_) {
            fs::copy_file(fs::path(VARONDA_DEMO_DIR) / file, fs::path(copy_->Path()) / file,
                          fs::copy_options::overwrite_existing);
        }
        gSession.ClearRefusal();
        gMessageCenter.Clear();
    }

    static fs::path Path(const std::string& file) { return fs::path(copy_->Path()) / file; }
    void Write(const std::string& file, const std::string& bytes) {
        damaged_.push_back(file);
        std::ofstream(Path(file), std::ios::binary | std::ios::trunc) << bytes;
    }
    void Remove(const std::string& file) {
        damaged_.push_back(file);
        fs::remove(Path(file));
    }
    static std::string Demo(const std::string& file) {
        return ReadAll((fs::path(VARONDA_DEMO_DIR) / file).string());
    }

    // Enters the game and sets its first session up; what the game said: the refusal, or the trace's lines
    // (every warning and refusal is traced).
    std::string Start(int traceLevel = 1) {
        game_ = std::make_unique<DemoGameScope>(traceLevel, copy_->Path());
        // As the program runs a session: a refusal while it is set up ends it before it runs.
        if (gGame.Enter() == 0 && gGame.Setup() == 0 && Field() && gGame.Init() == 0) {
            if (!gSession.Refused()) {
                gGame.Restart();
            }
            gGame.Post();
        }
        gGame.Exit();
        return Told();
    }
    // A small field: the player and one computer-driven car (what is damaged is the same for every car).
    static bool Field() {
        for (auto& opponents : gPlayerFile.opponents) {
            opponents.value = 1;
        }
        gDynMan.vehicleCount = gPlayerFile.SessionVehicleCount(true);
        gDynMan.BuildVehicleList();
        return true;
    }
    std::string Told() const {
        gTraceLog.Close();
        std::string told = gSession.refusal;
        for (const fs::directory_entry& entry : fs::directory_iterator(copy_->Path())) {
            if (entry.is_directory() &&
                (entry.path().filename() == "LOG" || entry.path().filename() == "Log")) {
                told += "\n" + ReadAll((entry.path() / "trace.txt").string());
            }
        }
        return told;
    }

    static constexpr const char* kCar = "SeasonData/Vehicles/Demo/";
    static constexpr const char* kTrack = "SeasonData/Circuits/";
    static TempDir* copy_;
    std::vector<std::string> damaged_;
    std::unique_ptr<DemoGameScope> game_;
};

TempDir* DamagedContentTest::copy_ = nullptr;

// A car refused for a damaged file names that file and what in it: not the physics file the catalogue lists
// for the car, nor an empty model error.
TEST_F(DamagedContentTest, ARefusedCarNamesTheFileThatIsDamaged) {
    const std::string car = kCar;
    const std::string tyres = Demo(car + "Grooved.tbc");
    struct Case {
        std::string file;
        std::string bytes;
        const char* said;
    };
    const Case cases[] = {
        {car + "Demo.gen", "", "Demo.gen: its graphics could not be loaded"},
        {car + "Grooved.tbc", "", "Grooved.tbc: holds no tyre compound"},
        {car + "Demo_damage.ini", "", "Demo_damage.INI: gives no damage figures"},
        {car + "Grooved.tbc", tyres.substr(0, tyres.size() / 2), "Grooved.tbc: "},
        {kTrack + std::string("terrain.ini"), Demo(kTrack + std::string("terrain.ini")).substr(0, 1600),
         "terrain.ini: REACTION="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " of " + std::to_string(c.bytes.size()) + " bytes");
        SetUp();
        Write(c.file, c.bytes);
        Start();
        const std::string refusal = gSession.refusal;
        EXPECT_NE(refusal.find(c.said), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find("Demo.hdv"), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find("()"), std::string::npos) << refusal;
        TearDown();
    }
}

// A track scene file or a car file turned to garbage is refused naming that file, not a file read after it
// (the track's terrain.ini, which finds no ground in an empty world; the physics file the car file no
// longer names).
TEST_F(DamagedContentTest, AGarbageSceneOrCarFileIsNamedInTheRefusal) {
    std::mt19937 random(7);
    std::string garbage(4096, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random());
    }
    struct Case {
        std::string file;
        const char* said;
        const char* notSaid;
    };
    const Case cases[] = {
        {std::string(kTrack) + "Demo/Demo.scn",
         "scene file SEASONDATA\\CIRCUITS\\Demo\\Demo.SCN holds nothing readable (no instance)",
         "terrain.ini"},
        {std::string(kCar) + "Demo.veh",
         "car file SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH cannot be read or names no physics file", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SetUp();
        Write(c.file, garbage);
        Start();
        const std::string refusal = gSession.refusal;
        EXPECT_NE(refusal.find(c.said), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find(c.notSaid), std::string::npos) << refusal;
        TearDown();
    }
}

// A car whose physics file cannot be used is refused as the session is set up, before the field is loaded
// and before the session's restart: the player is not kept waiting for a field that will not race.
TEST_F(DamagedContentTest, AnUnusablePhysicsFileIsRefusedBeforeTheSessionRestarts) {
    const std::string file = std::string(kCar) + "Demo_engine.ini";
    std::string engine = Demo(file);
    const size_t at = engine.find("RPMTorque=(1000.0,-32.0,40.0)");
    ASSERT_NE(at, std::string::npos);
    engine.replace(at, 29, "RPMTorque=(1000.0,-32.0,nan)");
    Write(file, engine);
    const std::string told = Start(2);
    EXPECT_NE(std::string(gSession.refusal).find("Demo_engine.INI: RPMTorque=(1000.0,-32.0,NAN)"),
              std::string::npos)
        << gSession.refusal;
    EXPECT_NE(told.find("Entered DynMan::Init()"), std::string::npos) << told;
    EXPECT_EQ(told.find("Entered Game::Restart()"), std::string::npos) << told;
}

// The profile's car gone from the catalogue: the player is told which car was asked for and which one he
// drives instead.
TEST_F(DamagedContentTest, AProfilesMissingCarIsNamedWithTheCarDrivenInstead) {
    // The first start makes the profile, with the demo car.
    game_ = std::make_unique<DemoGameScope>(0, copy_->Path());
    ASSERT_EQ(gGame.Enter(), 0);
    ASSERT_EQ(gGame.Setup(), 0);
    gGame.Exit();
    game_.reset();
    Remove(std::string(kCar) + "Demo.veh");
    const std::string told = Start();
    EXPECT_FALSE(gSession.Refused()) << gSession.refusal;
    EXPECT_NE(
        told.find("The profile's car \"SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH\" (Vehicle File) is missing"),
        std::string::npos)
        << told;
    EXPECT_NE(told.find("instead"), std::string::npos) << told;
}

// Files the session can run without: a damaged one is told, naming the file, with what the game does
// instead, and the session is not refused.
TEST_F(DamagedContentTest, ADamagedFileTheSessionRunsWithoutIsTold) {
    struct Case {
        std::string file;
        std::string bytes;
        const char* said;
    };
    const Case cases[] = {
        {std::string(kTrack) + "Demo/Demo.cam", "", "Demo.CAM gives no STATICCAM or TRACKINGCAM"},
        {"SeasonData/PITS/LEFT/PITCREW.SCR", "\x01\x02 garbage\n", "LEFT/PITCREW.SCR gives no ACTOR"},
        {std::string(kCar) + "Demo.sfx", "", "Demo.sfx names no sound"},
        {std::string(kCar) + "Field.rcd", "",
         "Field.rcd cannot be read (emptied or damaged): its drivers race"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SetUp();
        Write(c.file, c.bytes);
        const std::string told = Start();
        EXPECT_FALSE(gSession.Refused()) << gSession.refusal;
        EXPECT_NE(told.find(c.said), std::string::npos) << told;
        TearDown();
    }
}

} // namespace

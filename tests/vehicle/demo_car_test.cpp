/*
 * Looks the demo car up in the scanned vehicle catalogue, reads the vehicle file its entry names
 * into parameters and a setup, and checks both against the demo content's values. The fixture
 * traces the whole run to a temporary folder, so the test can end by searching the log for
 * complaints.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/config.h"
#include "core/trace_log.h"
#include "game/setup.h"
#include "game_support/catalogue_scope.h"
#include "session/game.h"
#include "temp_dir.h"
#include "vehicle/car_files.h"
#include "vehicle/tire_manager.h"

namespace {

// The demo content's car as the game finds it: through the vehicle catalogue, with the tyre brands of the
// vehicles folder, in the demo content's own folder names. The global state is put back afterwards.
class DemoCarGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        gConfig.SetFolder(ConfigFolder::SeasonData, "SEASONDATA\\");
        gConfig.SetFolder(ConfigFolder::Vehicles, "VEHICLES\\");
        gGame.state = kStateEnter;
        gTraceLog.ParseCommandLine("trace=1", (log_.Path() + "/Log\\").c_str());
    }

    // Runs before the members are destroyed, so the trace file is closed while log_ still exists.
    void TearDown() override {
        gTraceLog.Close();
        gTireManager.Clear();
        gGame.state = state_;
    }

    // Closes the log before reading it back, which ends tracing: call it only after the last step
    // whose messages matter.
    std::string TraceText() {
        gTraceLog.Close();
        return ReadAll(log_.File("Log/trace.txt"));
    }

    CatalogueScope catalogues_;
    // Initialised when the fixture is constructed, before SetUp overwrites gGame.state, so it
    // holds the value to put back.
    const int state_ = gGame.state;
    TempDir log_;
    // Declared last, so destroyed first; the relative SEASONDATA paths resolve against this
    // directory during the test.
    ScopedCurrentDir cwd_{VARONDA_DEMO_DIR};
};

TEST_F(DemoCarGameTest, TheCatalogueFindsTheCarAndItsFilesRead) {
    ASSERT_EQ(LoadTireBrands(), 1);
    ASSERT_GE(gVehicleList.Scan(), 1);
    VehicleEntry* car = gVehicleList.FindByFile("SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH");
    // Fatal, because the entry is dereferenced from here on.
    ASSERT_NE(car, nullptr);
    EXPECT_STREQ(car->vehicleFile.Text(), "SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH");
    EXPECT_STREQ(car->hdvFile.Text(), "SEASONDATA\\VEHICLES\\DEMO\\Demo.hdv");
    EXPECT_STREQ(car->headPhysicsFile.Text(), "SEASONDATA\\VEHICLES\\DEMO\\Demo_head.ini");
    EXPECT_FLOAT_EQ(car->eyepoint[1], 0.72f);
    EXPECT_STREQ(car->classes, "Zorv OpenWheel Demo");

    VehicleParams params;
    VehicleSetup setup;
    ASSERT_EQ(params.ReadFile(car->hdvFile.Text(), setup, 0, GameVehicleFileContext("Demo")), 0);
    EXPECT_STREQ(params.tireBrandName.Text(), "GROOVED");
    EXPECT_EQ(params.engine.torquePointCount, 21);
    EXPECT_EQ(setup.gearTable.FinalCount(), 6);
    EXPECT_GT(params.damage.engine, 0.0f);
    EXPECT_STREQ(params.physicalModelFile.Text(), "SEASONDATA\\VEHICLES\\DEMO\\Demo.pm");
    // Nothing the car names is missing.
    const std::string trace = TraceText();
    EXPECT_EQ(trace.find("Could not"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("unknown"), std::string::npos) << trace;
}

} // namespace

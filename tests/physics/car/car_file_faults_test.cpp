// A car's files damaged as a user who edits them might: a figure that is no number or absurdly large, a gear
// file emptied or with a pair of no teeth, an engine without its torque curve. The reader refuses what it
// cannot use and names the file and the value, so that the game can refuse the car instead of driving it at
// "not a number" or leaving it standing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../hd/hd_fixture.h"

namespace hd_test {
namespace {

using CarFileFaults = HDBuildTest;

TEST_F(CarFileFaults, FiguresACarCannotUseAreNamedWithTheirFile) {
    struct Case {
        const char* file;
        const char* from;
        const char* to;
        const char* faultFile; // the file the fault names
        const char* what;      // part of what it says
    };
    const Case cases[] = {
        {"Demo_engine.ini", "RPMTorque=(1000.0,-32.0,40.0)", "RPMTorque=(1000.0,-32.0,nan)", "Demo_engine",
         "RPMTorque=(1000.0,-32.0,NAN) is not a usable number"},
        {"Demo_engine.ini", "RPMTorque=(1000.0,-32.0,40.0)", "RPMTorque=(1000.0,-32.0,4e30)", "Demo_engine",
         "RPMTorque=(1000.0,-32.0,4E30) is not a usable number"},
        {"Demo.hdv", "FWDragParams=(0.085,", "FWDragParams=(inf,", "Demo.hdv",
         "FWDragParams=(INF,0.0065,0.0) is not a usable number"},
        {"Demo.hdv", "FWDragParams=(0.085,", "FWDragParams=(1e300,", "Demo.hdv", "FWDragParams=(1E300"},
        {"Demo_engine.ini", "EngineInertia=0.07", "EngineInertia=0", "Demo_engine",
         "EngineInertia=0 is not positive: the engine cannot turn"},
        {"Demo_engine.ini", "EngineInertia=0.07", "EngineInertia=-0.5", "Demo_engine",
         "EngineInertia=-0.5 is not positive"},
        {"Demo_gears.ini", "Ratio=(11,40)", "Ratio=(0,40)", "Demo_gears",
         "RATIO=(0,40) has a tooth count that is not positive"},
        {"Demo_gears.ini", "Ratio=(11,40)", "Ratio=(99999999999,40)", "Demo_gears",
         "RATIO=(99999999999,40) is not a usable number"},
    };
    const std::string demo[] = {Read("Demo.hdv"), Read("Demo_engine.ini"), Read("Demo_gears.ini")};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.to);
        Write(c.file, Replace(Read(c.file), c.from, c.to));
        VehicleParams params;
        VehicleSetup setup;
        ReadCar(params, setup);
        ASSERT_TRUE(params.fault.Any());
        EXPECT_NE(params.fault.file.find(c.faultFile), std::string::npos) << params.fault.file;
        EXPECT_NE(params.fault.what.find(c.what), std::string::npos) << params.fault.what;
        Write("Demo.hdv", demo[0]);
        Write("Demo_engine.ini", demo[1]);
        Write("Demo_gears.ini", demo[2]);
    }

    // The demo car as it is has no fault.
    VehicleParams params;
    VehicleSetup setup;
    ReadCar(params, setup);
    EXPECT_FALSE(params.fault.Any()) << params.fault.file << ": " << params.fault.what;
}

// What a car cannot be driven without: gears (an emptied or missing gear file, or one of text without
// pairs) and an engine torque curve (an engine file emptied, missing, or cut before its RPMTorque lines).
TEST_F(CarFileFaults, AMissingGearOrTorqueTableIsAFault) {
    struct Case {
        const char* file;
        std::string text; // "" removes the file
        const char* what;
    };
    const std::string engine = Read("Demo_engine.ini");
    const Case cases[] = {
        {"Demo_gears.ini", "", "gives no usable gear ratios"},
        {"Demo_gears.ini", "\n", "gives no usable gear ratios"},
        {"Demo_gears.ini", "garbage \x01\x02 and more\n", "gives no usable gear ratios"},
        {"Demo_engine.ini", "", "has no engine torque curve"},
        {"Demo_engine.ini", engine.substr(0, engine.find("RPMTorque=")), "has no engine torque curve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.text.size()));
        const std::string before = Read(c.file);
        if (c.text.empty()) {
            std::filesystem::remove(dir_.File(std::string("car/") + c.file));
        } else {
            Write(c.file, c.text);
        }
        VehicleParams params;
        VehicleSetup setup;
        ReadCar(params, setup);
        EXPECT_NE(params.fault.what.find(c.what), std::string::npos) << params.fault.what;
        Write(c.file, before);
    }
}

// A tyre file's figure that is no number is refused and kept with its brand, which names it.
TEST_F(CarFileFaults, ATyreFileFigureThatIsNoNumberIsKeptWithItsBrand) {
    Write("Grooved.tbc", Replace(Read("Grooved.tbc"), "DryLatLong=(2.05,1.95)", "DryLatLong=(nan,1.95)"));
    TireManager tires;
    ASSERT_EQ(tires.LoadAll((dir_.Path() + "/car/").c_str()), 1);
    EXPECT_EQ(tires.Brand(0).fault, "DryLatLong=(NAN,1.95) is not a usable number");
    EXPECT_EQ(tires_.Brand(0).fault, "") << "the demo's own";
}

} // namespace
} // namespace hd_test

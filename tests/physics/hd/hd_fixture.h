#pragma once

// The demo car built into a high-detail model from a scratch copy of its files, which a test may edit
// first, with the wheel positions of its graphics taken from the shared geometry.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/trace_log.h"
#include "lib/demo_car_geometry.h"
#include "physics/hd/hdvehicle.h"
#include "physics/tire/tire_manager.h"
#include "temp_dir.h"

namespace hd_test {

namespace geo = tools::demo_car;

inline std::string DemoFolder() {
    return std::string(VARONDA_DEMO_DIR) + "/SeasonData/Vehicles/Demo/";
}

// text with its first `from` replaced by `to`; the test fails when there is none.
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A model file's text without the sections (blank-line separated) that name the body: its own [BODY] and
// every constraint that uses it.
inline std::string WithoutBody(const std::string& text, const std::string& body) {
    std::istringstream in(text);
    std::string line;
    std::string section;
    std::string out;
    const auto flush = [&]() {
        const bool names = section.find("name=" + body + " ") != std::string::npos ||
                           section.find("name=" + body + "\n") != std::string::npos;
        const bool isBody = section.find("[BODY]") != std::string::npos;
        const bool uses = section.find("posbody=" + body + " ") != std::string::npos ||
                          section.find("negbody=" + body + "\n") != std::string::npos ||
                          section.find("negbody=" + body + " ") != std::string::npos;
        if (!((isBody && names) || uses)) {
            out += section;
        }
        section.clear();
    };
    while (std::getline(in, line)) {
        section += line + "\n";
        if (line.empty()) {
            flush();
        }
    }
    flush();
    return out;
}

// Deterministic stand-in for the game's random draws: the values in order, then 0.
struct Draws {
    std::vector<double> values;
    size_t next = 0;

    static double Take(void* context) {
        Draws& draws = *static_cast<Draws*>(context);
        return draws.next < draws.values.size() ? draws.values[draws.next++] : 0.0;
    }
};

class HDBuildTest : public ::testing::Test {
protected:
    static constexpr const char* kFiles[] = {"Demo.hdv",        "Demo.pm",        "Demo_damage.ini",
                                             "Demo_engine.ini", "Demo_gears.ini", "Demo_head.ini",
                                             "Grooved.tbc"};

    void SetUp() override {
        for (const char* name : kFiles) {
            dir_.Write(std::string("car/") + name, ReadAll(DemoFolder() + name));
        }
        ASSERT_EQ(tires_.LoadAll((dir_.Path() + "/car/").c_str()), 1);
    }

    void TearDown() override { gTraceLog.Close(); }

    std::string Read(const std::string& name) const { return ReadAll(dir_.File("car/" + name)); }
    void Write(const std::string& name, const std::string& text) { dir_.Write("car/" + name, text); }

    void StartTraceLog() { gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/Log\\").c_str()); }
    std::string TraceText() {
        gTraceLog.Close();
        return ReadAll(dir_.File("Log/trace.txt"));
    }

    // The inputs the game would give for the demo car: its files, its graphics' wheel centres on ground at
    // height 0, 20 degree weather, every draw 0, no driving aid.
    HDBuildInputs Inputs() {
        HDBuildInputs inputs;
        hdvPath_ = dir_.File("car/Demo.hdv");
        headPath_ = dir_.File("car/Demo_head.ini");
        inputs.vehicleFile = hdvPath_.c_str();
        inputs.headPhysicsFile = headPath_.c_str();
        inputs.files.tires = &tires_;
        inputs.halfRate = 0;
        for (int w = 0; w < 4; ++w) {
            for (int i = 0; i < 3; ++i) {
                inputs.wheelPositions[w][i] = static_cast<float>(geo::kWheelCentre[w][i]);
            }
        }
        for (int i = 0; i < 3; ++i) {
            inputs.eyePoint[i] = static_cast<float>(geo::kEyePoint[i]);
        }
        inputs.heightReference = 0.0f;
        inputs.gaussian = Draws::Take;
        inputs.gaussianContext = &draws_;
        // No aid: the scripted drivers steer the rack and work the pedals themselves.
        inputs.aids.speedSensitiveSteering = 0.0;
        return inputs;
    }

    // The car's files read as the build reads them.
    void ReadCar(VehicleParams& params, VehicleSetup& setup) {
        VehicleFileContext context;
        context.tires = &tires_;
        ASSERT_EQ(params.ReadFile(dir_.File("car/Demo.hdv").c_str(), setup, 0, context), 0);
    }

    TempDir dir_;
    // The model loader writes its error file into the current folder.
    ScopedCurrentDir cwd_{dir_.Path()};
    TireManager tires_;
    Draws draws_;
    HDVehicle car_;
    std::string hdvPath_;
    std::string headPath_;
};

} // namespace hd_test

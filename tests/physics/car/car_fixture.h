/*
 * Writes a complete small car into a temporary folder before each test and holds the objects it is
 * read into. SetUp only writes the files. A test then calls ReadCar to parse car.hdv, or hands a
 * single file of its own to params_. StartTraceLog goes before the code whose messages matter and
 * TraceText after it. Both work on the global gTraceLog, which TearDown closes so that one test's
 * log does not run on into the next.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/trace_log.h"
#include "physics/car/vehicle_params.h"
#include "temp_dir.h"

// A scratch folder holding a small car: its vehicle physics file "car.hdv" with the engine, gear and damage
// files it names, and a trace log the tests can read back.
class CarFilesTest : public ::testing::Test {
protected:
    // The vehicle file's text; the tests write variants of it.
    static std::string HdvText() {
        // The names given for the damage, engine, plate, gear and model files carry no extension
        // and must match what SetUp writes beside car.hdv. A Range holds first value, step and
        // number of steps, and the Setting next to it is an index from zero:
        // FuelRange=(1.0,1.0,150) with FuelSetting=89 gives 1 + 89 * 1 = 90.
        return "// a small car\n"
               "[GENERAL]\n"
               "Rules=0 GarageDisplayFlags=4\n"
               "Mass=600.0 Inertia=(700.0,750.0,120.0)\n"
               "CGHeight=0.25 WedgePushrod=0.01\n"
               "FLUndertray=(0.3,0.0,0.45)\n"
               "FuelTankPos=(0.0,0.2,-1.27)\n"
               "TireBrand=\"Test.tbc\"\n"
               "CGRearRange=(0.5,0.005,21) CGRearSetting=10\n"
               "FuelRange=(1.0,1.0,150) FuelSetting=89\n"
               "NumPitstopsRange=(0,1,4) NumPitstopsSetting=1\n"
               "Notes=\"from the car\"\n"
               "DamageFile=\"Damage\"\n"
               "\n"
               "[FRONTWING]\n"
               "FWRange=(0,1,15) FWSetting=7\n"
               "FWDragParams=(0.08,0.006,0.0) FWLiftParams=(-0.7,-0.05,0.0)\n"
               "FWFore=(0.0,-0.9,-0.1)\n"
               "FWRot=(-10.0,20.0,-30.0)\n"
               "\n"
               "[LEFTFENDER]\n"
               "FenderFlareRange=(0,1,3) FenderFlareSetting=2\n"
               "\n"
               "[BODYAERO]\n"
               "RadiatorRange=(0,1,5) RadiatorSetting=2\n"
               "\n"
               "[SUSPENSION]\n"
               "PhysicalModelFile=\"Model\"\n"
               "SpringBasedAntiSway=1 ApplySlowToFastDampers=0\n"
               "FrontAntiSwayRange=(50000,10000,21) FrontAntiSwaySetting=8\n"
               "RearAntiSwayRange=(30000,10000,21) RearAntiSwaySetting=6\n"
               "FrontToeInRange=(-0.5,0.05,21) FrontToeInSetting=10\n"
               "Front3rdBumpTravel=0.02\n"
               "\n"
               "[CONTROLS]\n"
               "SteerLockRange=(10.0,1.0,11) SteerLockSetting=5\n"
               "RearBrakeRange=(0.35,0.005,21) RearBrakeSetting=10\n"
               "\n"
               "[ENGINE]\n"
               "Normal=\"Engine\"\n"
               "RestrictorPlate=\"Plate\"\n"
               "\n"
               "[DRIVELINE]\n"
               "GearFile=\"Gears\"\n"
               "ForwardGears=6\n"
               "WheelDrive=\"front\"\n"
               "ClutchTorque=700.0\n"
               "FinalDriveSetting=1 ReverseSetting=0\n"
               "Gear1Setting=2 Gear2Setting=5 Gear3Setting=8\n"
               "Gear4Setting=10 Gear5Setting=12 Gear6Setting=14\n"
               "DiffPreloadRange=(0,10,21) DiffPreloadSetting=5\n"
               "\n"
               "[FRONTLEFT]\n"
               "CamberRange=(-4.0,0.1,41) CamberSetting=10\n"
               "SpringRange=(150000,5000,31) SpringSetting=10\n"
               "SlowBumpRange=(2000,250,41) SlowBumpSetting=16\n"
               "FastBumpRange=(1000,250,41) FastBumpSetting=8\n"
               "BrakeTorque=5000.0 BrakeOptimumTemp=650.0 BrakeCooling=(0.03,0.0006)\n"
               "\n"
               "[FRONTRIGHT]\n"
               "CamberRange=(-4.0,0.1,41) CamberSetting=10\n"
               "SpringRange=(150000,5000,31) SpringSetting=10\n"
               "\n"
               "[REARLEFT]\n"
               "RideHeightRange=(0.04,0.0025,13) RideHeightSetting=8\n"
               "\n"
               "[REARRIGHT]\n"
               "RideHeightRange=(0.04,0.0025,13) RideHeightSetting=8\n"
               "\n"
               "[BASIC]\n"
               "Downforce=0.7\n"
               "Custom=1\n";
    }

    // Twenty gear ratios, 11:40 to 30:40, then three final drives. The Gear settings in HdvText
    // index this list, so it needs at least 15 entries for Gear6Setting=14 to find one.
    static std::string GearText() {
        std::string text = "[GEAR_RATIOS]\n";
        for (int a = 11; a <= 30; ++a) {
            text += "Ratio=(" + std::to_string(a) + ",40)\n";
        }
        return text + "\n[FINAL_DRIVE]\nRatio=(10,38)\nRatio=(10,40)\nRatio=(11,40)\n";
    }

    void SetUp() override {
        dir_.Write("car/Engine.ini",
                   "RPMTorque=(0,-30,0)\nRPMTorque=(10000,-60,300)\nRPMTorque=(18000,-100,334)\n"
                   "EngineInertia=0.07 IdleRPMLogic=(3800,4200)\n"
                   "RevLimitRange=(18500,250,3) RevLimitSetting=2\n");
        // The plate file differs from Engine.ini in inertia (0.09 against 0.07) and in its number
        // of torque points, so the values read show which of the two files they came from.
        dir_.Write("car/Plate.ini", "RPMTorque=(0,-30,0)\nRPMTorque=(10000,-60,200)\nEngineInertia=0.09\n");
        dir_.Write("car/Gears.ini", GearText());
        dir_.Write("car/Damage.ini", "[PHYSICAL]\nEngine=0.5 WheelDetach=20000\n");
        dir_.Write("car/Model.pm", "[BODY]\nname=body\n");
        hdvPath_ = dir_.Write("car/car.hdv", HdvText());
    }

    // Runs even when an ASSERT ends the test early, and before dir_ is destroyed, so the log file
    // is not still open at that point.
    void TearDown() override { gTraceLog.Close(); }

    // The folder given here and the path TraceText reads must stay in step.
    void StartTraceLog() { gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/Log\\").c_str()); }
    std::string TraceText() {
        // Closing first puts all the messages in the file before it is read. A test that wants to
        // log again has to call StartTraceLog once more.
        gTraceLog.Close();
        return ReadAll(dir_.File("Log/trace.txt"));
    }

    // Reads the car's vehicle file (mode 0) into params_ and setup_ and stores the defaults.
    void ReadCar(const VehicleFileContext& context = VehicleFileContext()) {
        // ASSERT returns from this helper only: after a failed read the defaults are not stored,
        // but the calling test runs on.
        ASSERT_EQ(params_.ReadFile(hdvPath_.c_str(), setup_, 0, context), 0);
        setup_.StoreDefaults();
    }

    // Declared first, so it is destroyed last, after the objects read from its files.
    TempDir dir_;
    std::string hdvPath_;
    // One read fills both objects: fixed figures go to params_, adjustable ranges with their
    // chosen index to setup_.
    VehicleParams params_;
    VehicleSetup setup_;
};

/*
 * Writes tyre files into a temporary folder, loads them and checks the curves, compounds, derived
 * figures and trace messages that result. A TireBrand holds what one file contains; a TireManager
 * loads a folder tree of them, and its ChooseAxle joins a compound's front or rear block with
 * three curves looked up by name, using a fallback where data is missing. The trace log is a
 * global, so a test that reads it has to start it before loading, and reading it closes it.
 */
#include "physics/tire/tire_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/text_file.h"
#include "core/trace_log.h"
#include "temp_dir.h"

namespace {

// A tyre file of two curves and two compounds, the second compound without FRONT: and REAR: lines.
const char* const kBrandFile = R"(// test brand
[SLIPCURVE]
Name="Lat"
Step=0.008
Data:
0.0 0.4 0.75, 0.95 1.0
0.97 0.92 0.88

[SLIPCURVE]
Name="Long"
Data:
0.0 0.5 0.9 1.0 0.95 0.9

[COMPOUND]
Name="Soft"
WetWeather=0
FRONT:
DryLatLong=(1.8,1.9) WetLatLong=(1.1,1.2) Radius=0.33 RadiusRPM=1
CamberLatLong=(3.0,0.2,0.1) Softness=0.8
LatCurve="lat"
BrakingCurve="Long"
TractiveCurve="Long" BrakingCurve="Lat"
REAR:
DryLatLong=(1.7,1.8) WetLatLong=(1.0,1.1) Radius=0.335 Softness=0.7
LatCurve="Lat"
BrakingCurve="Long"
TractiveCurve="Missing"

[COMPOUND]
Name="Wet"
WetWeather=1
Radius=0.34
)";

class TireFileTest : public ::testing::Test {
protected:
    // The log outlives a test because it is global. TearDown runs before the fixture's members are
    // destroyed, so the log is closed while dir_ still exists.
    void TearDown() override { gTraceLog.Close(); }

    void StartTraceLog() { gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/Log\\").c_str()); }
    // Closing first ensures that everything logged has reached the file. Call this only after the
    // last action whose messages matter.
    std::string TraceText() {
        gTraceLog.Close();
        return ReadAll(dir_.File("Log/trace.txt"));
    }
    // The search resumes one character after each hit, so overlapping matches count as well: "aa"
    // occurs twice in "aaa".
    static int Occurrences(const std::string& text, const std::string& part) {
        int count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    TempDir dir_;
};

TEST_F(TireFileTest, BrandHoldsItsCurvesCompoundsAndBlocks) {
    const std::string path = dir_.Write("tyres/Test_Brand.tbc", kBrandFile);
    TireBrand brand;
    brand.Load(path.c_str());

    // The name comes from the file name, without folder and extension and in upper case.
    EXPECT_STREQ(brand.Name(), "TEST_BRAND");
    uint32_t sum = 0;
    // The two numbers have to match the ones the brand uses when it loads, or the sums differ.
    ASSERT_TRUE(FileChecksum(path.c_str(), 38, 91, &sum));
    EXPECT_EQ(brand.Checksum(), static_cast<int32_t>(sum));

    ASSERT_EQ(brand.CurveCount(), 2);
    // Comma and blank separated samples over two lines: eight of them.
    EXPECT_EQ(brand.Curve(0).SegmentCount(), 8);
    // The file calls this curve "Lat"; names are matched without regard to case.
    EXPECT_EQ(brand.FindSlipCurve("LAT"), &brand.Curve(0));
    EXPECT_EQ(brand.FindSlipCurve("nothing"), nullptr);

    ASSERT_EQ(brand.CompoundCount(), 2);
    const TireCompound& soft = brand.Compound(0);
    EXPECT_STREQ(soft.name.Text(), "Soft");
    EXPECT_EQ(soft.wetWeather, 0);
    EXPECT_DOUBLE_EQ(soft.front.dryLatLong[1], 1.9);
    // The file's 1 is stored multiplied by 60 / 2π, the factor from radians per second to
    // revolutions per minute.
    EXPECT_DOUBLE_EQ(soft.front.radiusRpm, 9.549296585513721);
    // Camber is written in degrees and kept in radians: 3 x π / 180 = 0.05236.
    EXPECT_DOUBLE_EQ(soft.front.camberLatLong[0], 0.05235987755982989);
    // Quoted text keeps the case it has in the file, which is why the curve lookup has to ignore
    // case.
    EXPECT_STREQ(soft.front.latCurve.Text(), "lat");
    EXPECT_STREQ(soft.front.tractiveCurve.Text(), "Long");
    // A quoted value is read only from the first pair of a line.
    EXPECT_STREQ(soft.front.brakingCurve.Text(), "Long");
    EXPECT_DOUBLE_EQ(soft.rear.radius, 0.335);
    // A key the block does not name keeps its default.
    EXPECT_DOUBLE_EQ(soft.rear.radiusRpm, 4e-06);
    EXPECT_DOUBLE_EQ(soft.rear.width, 0.365);
    // The mean covers both directions on both axles: (1.8 + 1.9 + 1.7 + 1.8) / 4 = 1.8. The wet
    // figure is 4.4 / 4 = 1.1.
    EXPECT_FLOAT_EQ(soft.meanDryGrip, 1.8f);
    EXPECT_FLOAT_EQ(soft.meanWetGrip, 1.1f);
    // 22.5 - 7.5 x 1.5 = 11.25, truncated.
    EXPECT_EQ(soft.softnessRating, 11);

    const TireCompound& wet = brand.Compound(1);
    EXPECT_EQ(wet.wetWeather, 1);
    // Without FRONT: or REAR: lines the keys fill the FRONT block only.
    EXPECT_DOUBLE_EQ(wet.front.radius, 0.34);
    EXPECT_DOUBLE_EQ(wet.rear.radius, 0.325);
    // The 1.5 in the sum above is front softness 0.8 plus rear 0.7. This compound sets neither, so
    // its rating comes from the defaults.
    EXPECT_EQ(wet.softnessRating, 15);

    EXPECT_EQ(brand.GetCompound(1), &wet);
    // An index equal to the count and a negative one both give null, so a caller may pass an
    // unchecked index as long as it tests the result.
    EXPECT_EQ(brand.GetCompound(2), nullptr);
    EXPECT_EQ(brand.GetCompound(-1), nullptr);
}

TEST_F(TireFileTest, SpringRateIsTheRateAtTheOptimumTemperaturePressure) {
    TireCompoundAxle axle;
    axle.springBase = 100000.0;
    axle.springKpa = 1300.0;
    axle.optimumTemp = 90.0;
    // The 130 is first scaled by the absolute optimum temperature, 90 + 273.16 = 363.16, which
    // gives about 131.2. The rate is then 100000 + 1300 x 131.2, roughly 270,550.
    EXPECT_DOUBLE_EQ(axle.SpringRate(130.0), 100000.0 + 1300.0 * 130.0 * 363.16 * 0.002778858444950814);
}

TEST_F(TireFileTest, BadCurvesStayEmptyButAreFoundByName) {
    StartTraceLog();
    // Each curve breaks one rule: a step of zero, fewer than three samples, a first sample that is
    // not zero, and tokens that are not finite numbers.
    const std::string path = dir_.Write("bad.tbc", "[SLIPCURVE]\nName=\"NoStep\"\nStep=0\nData:\n0 1 0.5\n\n"
                                                   "[SLIPCURVE]\nName=\"Short\"\nData:\n0 1\n\n"
                                                   "[SLIPCURVE]\nName=\"Offset\"\nData:\n0.2 1 0.5\n\n"
                                                   "[SLIPCURVE]\nName=\"Junk\"\nData:\n0 x 1 nan 0.5\n\n"
                                                   "[COMPOUND]\nName=\"C\"\n");
    TireBrand brand;
    brand.Load(path.c_str());
    // Rejected curves keep their place in the list. Code that finds one by name must therefore
    // still ask whether it is empty.
    ASSERT_EQ(brand.CurveCount(), 4);
    for (const char* name : {"NoStep", "Short", "Offset"}) {
        const TireSlipCurve* curve = brand.FindSlipCurve(name);
        ASSERT_NE(curve, nullptr) << name;
        EXPECT_TRUE(curve->Empty()) << name;
    }
    // Unreadable tokens are skipped, the rest is a curve.
    EXPECT_EQ(brand.FindSlipCurve("Junk")->SegmentCount(), 3);
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("Tire slip curve step must be positive for curve \"NoStep\""), std::string::npos);
    EXPECT_NE(trace.find("Need at least 3 data points found for tire slip curve \"Short\""),
              std::string::npos);
    EXPECT_NE(trace.find("First data point must be zero in tire slip curve \"Offset\""), std::string::npos);
    // The skipped token is reported in upper case, while the curve's name appears as written.
    EXPECT_NE(trace.find("Skipping unexpected data point \"X\" in tire slip curve \"Junk\""),
              std::string::npos);
    EXPECT_NE(trace.find("Skipping unexpected data point \"NAN\" in tire slip curve \"Junk\""),
              std::string::npos);
}

TEST_F(TireFileTest, MissingBlankLineSwallowsTheCompoundAndReportsTheMiscount) {
    StartTraceLog();
    const std::string path =
        dir_.Write("glued.tbc", "[SLIPCURVE]\nName=\"A\"\nData:\n0 1 0.5\n[COMPOUND]\nName=\"C\"\n\n");
    TireBrand brand;
    brand.Load(path.c_str());
    EXPECT_EQ(brand.CurveCount(), 1);
    EXPECT_EQ(brand.CompoundCount(), 0);
    EXPECT_EQ(brand.GetCompound(0), nullptr);
    const std::string trace = TraceText();
    // One skipped token is the header, the other the name line.
    EXPECT_EQ(Occurrences(trace, "Skipping unexpected data point"), 2);
    EXPECT_NE(trace.find("caused miscount"), std::string::npos);
}

TEST_F(TireFileTest, TruncatedAndMissingFilesLeaveAPartBrand) {
    StartTraceLog();
    const std::string full = kBrandFile;
    // Keeps the four letters of "Step" and nothing after them, so the file ends in the middle of a
    // key, before any sample.
    const std::string path = dir_.Write("cut.tbc", full.substr(0, full.find("Step=0.008") + 4));
    TireBrand brand;
    brand.Load(path.c_str());
    EXPECT_EQ(brand.CurveCount(), 1);
    EXPECT_TRUE(brand.Curve(0).Empty());
    EXPECT_EQ(brand.CompoundCount(), 0);

    // Loading into the same brand again drops its old curve even though the file cannot be opened,
    // and the checksum becomes -1.
    brand.Load(dir_.File("none.tbc").c_str());
    EXPECT_EQ(brand.CurveCount(), 0);
    EXPECT_EQ(brand.Checksum(), -1);
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("No compounds found in"), std::string::npos);
    EXPECT_NE(trace.find("Could not open"), std::string::npos);
}

TEST_F(TireFileTest, ManagerFindsBrandsInSubFoldersInAnyCase) {
    StartTraceLog();
    // The two brands lie in different sub-folders and one has an upper-case extension. The text
    // file beside them must not be counted.
    dir_.Write("SeasonData/Vehicles/F1/Hard.TBC", kBrandFile);
    dir_.Write("SeasonData/Vehicles/Other/soft.tbc", "[COMPOUND]\nName=\"Only\"\n");
    dir_.Write("SeasonData/Vehicles/readme.txt", "not a tyre");
    TireManager manager;
    ASSERT_EQ(manager.LoadAll((dir_.Path() + "/SeasonData/Vehicles/").c_str()), 2);
    const TireBrand* hard = manager.FindBrand("hard", false);
    ASSERT_NE(hard, nullptr);
    EXPECT_EQ(hard->CompoundCount(), 2);
    EXPECT_NE(manager.FindBrand("SOFT", false), nullptr);
    // The second argument silences the message for an unknown brand. "medium" is asked for with
    // true and "wet" with false, so only "wet" may appear in the trace.
    EXPECT_EQ(manager.FindBrand("medium", true), nullptr);
    EXPECT_EQ(manager.FindBrand("wet", false), nullptr);
    const std::string trace = TraceText();
    EXPECT_EQ(trace.find("Non-existent tire brand \"medium\""), std::string::npos);
    EXPECT_NE(trace.find("Non-existent tire brand \"wet\""), std::string::npos);

    manager.Clear();
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_EQ(manager.FindBrand("hard", true), nullptr);
}

// Whatever the car's tyre data lacks, a wheel gets a block and three curves it can evaluate.
TEST_F(TireFileTest, WheelsFallBackWhenTyreDataIsMissing) {
    dir_.Write("t/Brand.tbc", kBrandFile);
    TireManager manager;
    ASSERT_EQ(manager.LoadAll((dir_.Path() + "/t/").c_str()), 1);
    const TireBrand* brand = manager.FindBrand("brand", true);
    ASSERT_NE(brand, nullptr);
    // The address is kept because the checks below ask for this very curve, not merely for one
    // with equal values.
    const TireSlipCurve* fallback = &manager.FallbackCurve();
    ASSERT_FALSE(fallback->Empty());
    EXPECT_NEAR(fallback->Evaluate(0.1, 0.1), 1.0, 1e-12);

    // The brand has two compounds, so index 2 is the first one past the end.
    const struct {
        const char* name;
        const TireBrand* brand;
        int compound;
        int wheel;
    } noCompound[] = {
        {"no brand", nullptr, 0, 0},
        {"compound beyond the brand", brand, 2, 1},
        {"negative compound", brand, -1, 3},
    };
    for (const auto& c : noCompound) {
        const TireAxleChoice choice = manager.ChooseAxle(c.brand, c.compound, c.wheel);
        EXPECT_TRUE(choice.noCompound) << c.name;
        EXPECT_NE(choice.axle, nullptr) << c.name;
        EXPECT_DOUBLE_EQ(choice.Radius(), 0.325) << c.name;
        EXPECT_DOUBLE_EQ(choice.SpringRate(130.0), 275000.0) << c.name;
        EXPECT_EQ(choice.lateral, fallback) << c.name;
        EXPECT_EQ(choice.braking, fallback) << c.name;
        EXPECT_EQ(choice.tractive, fallback) << c.name;
        // The count covers curves that a chosen compound fails to supply. Without a compound it
        // stays at zero, and noCompound carries the news instead.
        EXPECT_EQ(choice.missingCurves, 0) << c.name;
    }

    // The front block names existing curves; the rear one names a curve the brand lacks.
    const TireAxleChoice front = manager.ChooseAxle(brand, 0, 1);
    EXPECT_FALSE(front.noCompound);
    EXPECT_EQ(front.axle, &brand->Compound(0).front);
    EXPECT_DOUBLE_EQ(front.Radius(), 0.33);
    EXPECT_DOUBLE_EQ(front.SpringRate(100.0), brand->Compound(0).front.SpringRate(100.0));
    EXPECT_EQ(front.lateral, &brand->Curve(0));
    EXPECT_EQ(front.braking, &brand->Curve(1));
    EXPECT_EQ(front.missingCurves, 0);
    // Wheel 2 takes the rear block, where wheel 1 took the front. Its tractive curve is named
    // "Missing", which no section of the file defines.
    const TireAxleChoice rear = manager.ChooseAxle(brand, 0, 2);
    EXPECT_EQ(rear.axle, &brand->Compound(0).rear);
    EXPECT_EQ(rear.tractive, fallback);
    EXPECT_EQ(rear.missingCurves, 1);

    // A compound naming no curves at all: every curve falls back.
    const TireAxleChoice wet = manager.ChooseAxle(brand, 1, 0);
    // A curve name that was never given counts as missing, just like one that matches nothing.
    EXPECT_EQ(wet.missingCurves, 3);
    EXPECT_EQ(wet.lateral, fallback);
}

TEST_F(TireFileTest, EmptyCurvesAreReplacedToo) {
    // Three samples starting at zero satisfy the rules on count and first value, but the curve
    // never rises. The name is in the file, and still all three uses have to end up with a usable
    // curve.
    dir_.Write("t/Brand.tbc", "[SLIPCURVE]\nName=\"Flat\"\nData:\n0 0 0\n\n"
                              "[COMPOUND]\nName=\"C\"\nLatCurve=\"Flat\"\nBrakingCurve=\"Flat\"\n"
                              "TractiveCurve=\"Flat\"\n");
    TireManager manager;
    ASSERT_EQ(manager.LoadAll((dir_.Path() + "/t/").c_str()), 1);
    const TireAxleChoice choice = manager.ChooseAxle(&manager.Brand(0), 0, 0);
    EXPECT_EQ(choice.missingCurves, 3);
    EXPECT_FALSE(choice.lateral->Empty());
}

} // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/track_aiw.h"
#include "lib/track_builder.h"
#include "lib/track_circuit.h"
#include "lib/track_geometry.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The demo circuit's description: its names, race keys and pits, and its corners in the order of the lap.
TEST(CircuitDescriptionTest, TheDemoCircuitReadsAsItsFileDescribesIt) {
    tools::CircuitDescription d;
    std::string error;
    ASSERT_TRUE(tools::ParseCircuit(tools::DemoCircuitText(), d, &error)) << error;
    EXPECT_EQ(d.name, "Demo Circuit");
    EXPECT_EQ(d.event, "Demo Race");
    EXPECT_EQ(d.filter, "Demo");
    ASSERT_FALSE(d.raceKeys.empty());
    EXPECT_EQ(d.raceKeys.front().first, "QualifyLaps");
    EXPECT_EQ(d.raceLaps, 5);
    EXPECT_DOUBLE_EQ(d.qualifyLaptime, 57.0);
    EXPECT_DOUBLE_EQ(d.raceLaptime, 57.1);
    EXPECT_EQ(d.firstRace, "1987");
    EXPECT_EQ(d.lapRecord, "0:55.912 (2001)");
    EXPECT_TRUE(d.pits);
    EXPECT_EQ(d.pitSide, tools::kSideLeft);
    EXPECT_EQ(d.garages, 12);
    EXPECT_DOUBLE_EQ(d.startDistance, 500.0);
    std::vector<std::string> corners;
    for (const tools::CircuitElement& e : d.elements) {
        if (e.kind == tools::CircuitElement::kArc && (corners.empty() || corners.back() != e.name)) {
            corners.push_back(e.name);
        }
    }
    const std::vector<std::string> expected = {"Hairpin", "Turn 2", "Chicane",     "Sweeper",
                                               "Turn 7",  "Turn 8", "Final corner"};
    EXPECT_EQ(corners, expected);
}

// A lap of 3 to 4 km that closes, with elevation and banking.
TEST(CircuitDescriptionTest, TheDemoCircuitsLapClosesAtThreeToFourKilometres) {
    tools::TrackGeometry g;
    std::string error;
    ASSERT_TRUE(g.Build(tools::DemoCircuitText(), &error)) << error;
    EXPECT_GT(g.Length(), 3000.0);
    EXPECT_LT(g.Length(), 4000.0);
    double low = 1e9;
    double high = -1e9;
    double steepestBank = 0.0;
    for (double s = 0.0; s < g.Length(); s += 5.0) {
        const tools::CentrePoint p = g.Line().At(s);
        low = std::min(low, p.y);
        high = std::max(high, p.y);
        steepestBank = std::max(steepestBank, std::fabs(p.bank));
    }
    EXPECT_GT(high - low, 8.0) << "m of climb";
    EXPECT_GT(steepestBank, 3.0 * kPi / 180.0);
    // The centreline is continuous across the start line and along the lap.
    for (double s = -10.0; s < g.Length(); s += 1.0) {
        const tools::CentrePoint a = g.Line().At(s);
        const tools::CentrePoint b = g.Line().At(s + 1.0);
        ASSERT_LT(std::hypot(b.x - a.x, b.z - a.z), 1.01) << s;
        ASSERT_LT(std::fabs(b.y - a.y), 0.1) << s;
    }
}

// An oval: its length is its straights and half circles; the start line is the origin, the cars leave it
// along +z with +x to their right, and the nearest point of a world point comes back with its offset.
TEST(CircuitDescriptionTest, AnOvalsCentrelineIsItsStraightsAndHalfCircles) {
    tools::CircuitDescription d;
    std::string error;
    ASSERT_TRUE(tools::ParseCircuit(tools::OvalCircuitText(200.0, 50.0), d, &error)) << error;
    tools::Centreline line;
    ASSERT_TRUE(line.Build(d, &error)) << error;
    EXPECT_NEAR(line.Length(), 400.0 + 2.0 * kPi * 50.0, 1e-6);
    const tools::CentrePoint start = line.At(0.0);
    EXPECT_NEAR(start.x, 0.0, 1e-9);
    EXPECT_NEAR(start.z, 0.0, 1e-9);
    EXPECT_NEAR(start.heading.z, 1.0, 1e-9);
    EXPECT_NEAR(start.right.x, 1.0, 1e-9);
    // Half way round the first turn (left): 50 m to the left of the first straight's end, heading -x.
    const tools::CentrePoint turn = line.At(100.0 + 0.5 * kPi * 50.0);
    EXPECT_NEAR(turn.x, -50.0, 1e-6);
    EXPECT_NEAR(turn.z, 150.0, 1e-6);
    EXPECT_NEAR(turn.heading.x, -1.0, 1e-6);
    EXPECT_NEAR(turn.curvature, 1.0 / 50.0, 1e-9);
    double s = 0.0;
    double lateral = 0.0;
    line.Nearest(3.0, 40.0, s, lateral);
    EXPECT_NEAR(s, 40.0, 0.05);
    EXPECT_NEAR(lateral, 3.0, 0.05);
}

// A road banked by a positive angle has its right edge higher.
TEST(CircuitDescriptionTest, APositiveBankRaisesTheRightEdge) {
    tools::CentrePoint p;
    p.y = 2.0;
    p.bank = 5.0 * kPi / 180.0;
    EXPECT_GT(tools::SurfaceY(p, 6.0), 2.0);
    EXPECT_LT(tools::SurfaceY(p, -6.0), 2.0);
    EXPECT_DOUBLE_EQ(tools::SurfaceY(p, 0.0), 2.0);
}

// What the reader refuses, and the line it names.
TEST(CircuitDescriptionTest, FaultsOfADescriptionAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"STRAIGHT LENGTH=100\nBEND RADIUS=10", "line 2: unknown statement BEND"},
        {"STRAIGHT LENGTH=100 COLOUR=RED", "line 1: bad COLOUR=RED"},
        {"STRAIGHT LENGTH=-5", "line 1: bad LENGTH=-5"},
        {"STRAIGHT LENGTH=nan", "line 1: bad LENGTH=nan"},
        {"ARC RADIUS=20", "line 1: an arc needs RADIUS and ANGLE"},
        {"CIRCUIT NAME=\"Open", "line 1: a quote is not closed"},
        {"// nothing\n", "no elements"},
        {"PITS SIDE=LEFT\nARC RADIUS=50 ANGLE=180", "the pits need a first element that is a straight"},
        {"START DISTANCE=150\nSTRAIGHT LENGTH=100", "the start lies beyond the first element"},
        {"STRAIGHT LENGTH=100 LEFT=SAND", "line 1: bad LEFT=SAND"},
        {"LAPTIMES RACE=0", "line 1: bad RACE=0"},
        {"RACE RaceLaps=five", "line 1: bad RaceLaps=five"},
        {"RACE QualifyLaps=12 racelaps=2.5", "line 1: bad racelaps=2.5"},
        {"RACE RaceLaps=0", "line 1: bad RaceLaps=0"},
        {"LAPTIMES QUALIFY=57 BEST=56", "line 1: bad BEST=56"},
        {"FACTS FIRST=", "line 1: bad FIRST="},
        {"FACTS FIRST=1987 LENGTH=3", "line 1: bad LENGTH=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tools::CircuitDescription d;
        std::string error;
        EXPECT_FALSE(tools::ParseCircuit(c.text, d, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    std::string many;
    for (int i = 0; i <= tools::kMaxCircuitElements; ++i) {
        many += "STRAIGHT LENGTH=10\n";
    }
    tools::CircuitDescription d;
    std::string error;
    EXPECT_FALSE(tools::ParseCircuit(many, d, &error));
    EXPECT_NE(error.find("more elements than a circuit may have"), std::string::npos) << error;
}

// Elements that do not come round to where they began are no lap.
TEST(CircuitDescriptionTest, ALapThatDoesNotCloseIsRefused) {
    std::string error;
    tools::TrackGeometry g;
    EXPECT_FALSE(g.Build(
        "STRAIGHT LENGTH=100\nARC RADIUS=30 ANGLE=180\nSTRAIGHT LENGTH=80\nARC RADIUS=30 ANGLE=180", &error));
    EXPECT_NE(error.find("does not close"), std::string::npos) << error;
    EXPECT_FALSE(g.Build("STRAIGHT LENGTH=100\nARC RADIUS=30 ANGLE=90", &error));
    EXPECT_NE(error.find("not a whole turn"), std::string::npos) << error;
    // A description the builder cannot read leaves the scene empty with the reason.
    tools::TrackOptions options;
    options.circuit = "STRAIGHT LENGTH=100";
    const tools::TrackScene scene = tools::BuildTrack(options);
    EXPECT_FALSE(scene.error.empty());
    EXPECT_TRUE(scene.scn.empty());
}

// The dry racing line swings across the road and keeps inside its edges by its margin.
TEST(CircuitDescriptionTest, TheDryLineStaysOnTheRoadAndUsesItsWidth) {
    tools::TrackGeometry g;
    ASSERT_TRUE(g.Build(tools::DemoCircuitText()));
    const int count = 626;
    const std::vector<double> dry = tools::DryLineOffsets(g, count);
    ASSERT_EQ(dry.size(), static_cast<size_t>(count));
    double widest = 0.0;
    for (int i = 0; i < count; ++i) {
        const tools::CentrePoint c = g.Line().At(g.Length() * i / count);
        EXPECT_LE(std::fabs(dry[static_cast<size_t>(i)]), c.halfWidth - 1.0) << i;
        widest = std::max(widest, std::fabs(dry[static_cast<size_t>(i)]));
    }
    EXPECT_GT(widest, 4.0);
}

} // namespace

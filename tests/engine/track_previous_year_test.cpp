// Last year's grid and results that maketrack writes into a circuit's race node, read back with the game's
// own name-tree reader the way the selection's facts page reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "core/name_tree.h"
#include "lib/demo_car.h"
#include "lib/images.h"
#include "lib/track_builder.h"
#include "lib/track_circuit.h"
#include "lib/track_previous_year.h"
#include "temp_dir.h"

namespace {

// A list's values in order, walked as the facts page walks it: every child, entries of one name chained.
std::vector<std::string> Values(const NameTreeNode* list) {
    std::vector<std::string> values;
    for (int i = 0; list != nullptr && i < list->ChildCount(); ++i) {
        for (const NameTreeNode* child = list->Child(i); child != nullptr; child = child->NextSameName()) {
            values.emplace_back(child->GetValue());
        }
    }
    return values;
}

int64_t Number(const std::smatch& match, size_t i) {
    return std::stoll(match[i].str());
}

// "m:ss.mmm" (under an hour) or "h:mm:ss.mmm" (from an hour on) in milliseconds; -1 for anything else.
int64_t ClockMs(const std::string& text) {
    static const std::regex lap(R"(^(\d+):([0-5]\d)\.(\d{3})$)");
    static const std::regex hours(R"(^([1-9]\d*):([0-5]\d):([0-5]\d)\.(\d{3})$)");
    std::smatch m;
    if (std::regex_match(text, m, hours)) {
        return ((Number(m, 1) * 60 + Number(m, 2)) * 60 + Number(m, 3)) * 1000 + Number(m, 4);
    }
    if (std::regex_match(text, m, lap) && Number(m, 1) < 60) {
        return (Number(m, 1) * 60 + Number(m, 2)) * 1000 + Number(m, 3);
    }
    return -1;
}

// A gap to the winner: "+12.345" (under a minute) or "+1:02.345" in milliseconds; -1 for anything else.
int64_t GapMs(const std::string& text) {
    static const std::regex seconds(R"(^\+([1-5]?\d)\.(\d{3})$)");
    std::smatch m;
    if (std::regex_match(text, m, seconds)) {
        return Number(m, 1) * 1000 + Number(m, 2);
    }
    const int64_t clock = text.size() > 1 && text[0] == '+' ? ClockMs(text.substr(1)) : -1;
    return clock >= 60000 ? clock : -1;
}

// Laps down: "+1 Lap", "+3 Laps"; 0 for anything else.
int64_t LapsDown(const std::string& text) {
    static const std::regex laps(R"(^\+([1-9]\d*) Lap(s?)$)");
    std::smatch m;
    if (!std::regex_match(text, m, laps) || (Number(m, 1) == 1) != m[2].str().empty()) {
        return 0;
    }
    return Number(m, 1);
}

std::vector<std::string> FieldDrivers() {
    std::vector<std::string> names;
    for (const tools::DemoCarEntry& car : tools::DemoCarEntries()) {
        names.emplace_back(car.driver);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string KestrelText() {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(tools::ReadFileBytes(VARONDA_DEMO_DIR "/../../tools/circuits/Kestrel.circuit", bytes));
    return std::string(bytes.begin(), bytes.end());
}

// A long race on the oval: past an hour, with cars a lap down.
std::string LongRaceText() {
    return "RACE RaceLaps=70\nLAPTIMES QUALIFY=61.5 RACE=62.4\n" + tools::OvalCircuitText(1000.0, 150.0);
}

struct CircuitCase {
    const char* name;
    std::string text;
    bool hasTables;
};

// Each circuit's race node, as maketrack writes it, read with the game's reader: both tables hold the whole
// field once, in lists of one length; the grid's laps rise from a pole a little under the description's
// qualifying lap; the results open with the race's time and go on with rising gaps, then laps down, then
// one or two retirements. A circuit without lap times has no such block.
TEST(TrackPreviousYearTest, TheRaceNodeReadsAsTheFieldsGridAndResults) {
    const CircuitCase cases[] = {
        {"Demo", tools::DemoCircuitText(), true},
        {"Kestrel", KestrelText(), true},
        {"Long", LongRaceText(), true},
        {"Oval", tools::OvalCircuitText(300.0, 60.0), false},
    };
    const std::vector<std::string> field = FieldDrivers();
    for (const CircuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        tools::CircuitDescription d;
        std::string error;
        ASSERT_TRUE(tools::ParseCircuit(c.text, d, &error)) << error;
        tools::TrackOptions options;
        options.name = c.name;
        options.circuit = c.text;
        // The race node does not depend on the meshes' detail.
        options.segmentLength = 40.0f;
        options.groundTiles = 1;
        options.groundCells = 1;
        const tools::TrackScene scene = tools::BuildTrack(options);
        ASSERT_TRUE(scene.error.empty()) << scene.error;
        TempDir dir;
        NameTree tree;
        ASSERT_TRUE(tree.LoadFile(dir.Write(scene.gdbName, scene.gdb).c_str(), nullptr));
        const NameTreeNode* race = tree.Find(c.name);
        ASSERT_NE(race, nullptr);
        // The keys before the block still read.
        ASSERT_NE(race->FindChild("TrackName"), nullptr);
        EXPECT_EQ(std::string(race->FindChild("TrackName")->GetValue()), d.name);
        const NameTreeNode* year = race->FindChild("PrevYear");
        if (!c.hasTables) {
            EXPECT_EQ(year, nullptr);
            continue;
        }
        ASSERT_NE(year, nullptr);
        EXPECT_EQ(year->NextSameName(), nullptr);
        for (const char* table : {"Grid", "Results"}) {
            SCOPED_TRACE(table);
            const NameTreeNode* node = year->FindChild(table);
            ASSERT_NE(node, nullptr);
            std::vector<std::string> drivers = Values(node->FindChild("Drivers"));
            const std::vector<std::string> times = Values(node->FindChild("Times"));
            ASSERT_EQ(times.size(), drivers.size());
            std::sort(drivers.begin(), drivers.end());
            EXPECT_EQ(drivers, field);

            if (std::string(table) == "Grid") {
                int64_t previous = ClockMs(times[0]);
                EXPECT_LT(previous, static_cast<int64_t>(d.qualifyLaptime * 1000.0)) << times[0];
                EXPECT_GT(previous, static_cast<int64_t>(d.qualifyLaptime * 980.0)) << times[0];
                for (size_t i = 1; i < times.size(); ++i) {
                    const int64_t lap = ClockMs(times[i]);
                    EXPECT_GE(lap - previous, 10) << times[i];
                    EXPECT_LE(lap - previous, 500) << times[i];
                    previous = lap;
                }
                continue;
            }
            const double raceMs = static_cast<double>(d.raceLaps) * d.raceLaptime * 1000.0;
            const int64_t winner = ClockMs(times[0]);
            EXPECT_GE(winner, static_cast<int64_t>(raceMs)) << times[0];
            EXPECT_LE(winner, static_cast<int64_t>(raceMs) + 5000) << times[0];
            EXPECT_EQ(std::count(times[0].begin(), times[0].end(), ':'), raceMs >= 3600000.0 ? 2 : 1);
            // Gaps, then laps down, then retirements: each part may only follow the ones before it.
            size_t i = 1;
            int64_t gap = 0;
            for (; i < times.size() && GapMs(times[i]) >= 0; ++i) {
                EXPECT_GT(GapMs(times[i]), gap) << times[i];
                gap = GapMs(times[i]);
                EXPECT_LT(gap, static_cast<int64_t>(d.raceLaptime * 1000.0)) << times[i];
            }
            int64_t laps = 1;
            const size_t lapped = i;
            for (; i < times.size() && LapsDown(times[i]) > 0; ++i) {
                EXPECT_GE(LapsDown(times[i]), laps) << times[i];
                laps = LapsDown(times[i]);
            }
            EXPECT_EQ(i > lapped, raceMs >= 3600000.0) << "only the long race laps cars";
            const size_t retired = times.size() - i;
            EXPECT_TRUE(retired == 1 || retired == 2) << retired;
            for (; i < times.size(); ++i) {
                EXPECT_EQ(times[i], "DNF");
            }
        }
    }
}

// The tables come from the description alone: the same one gives the same bytes, another circuit's name
// other tables; without a race lap time (or the race's laps) only the grid is made, without lap times none.
TEST(TrackPreviousYearTest, TheTablesFollowTheDescriptionOnly) {
    tools::CircuitDescription demo;
    ASSERT_TRUE(tools::ParseCircuit(tools::DemoCircuitText(), demo));
    const std::string node = tools::PreviousYearNode(tools::BuildPreviousYear(demo));
    EXPECT_EQ(tools::PreviousYearNode(tools::BuildPreviousYear(demo)), node);
    tools::CircuitDescription renamed = demo;
    renamed.name = "Another Circuit";
    EXPECT_NE(tools::PreviousYearNode(tools::BuildPreviousYear(renamed)), node);

    struct Case {
        const char* what;
        double qualify;
        double race;
        int raceLaps;
        bool grid;
        bool results;
    };
    const Case cases[] = {
        {"both lap times", 57.0, 57.1, 5, true, true}, {"no race lap time", 57.0, 0.0, 5, true, false},
        {"no race laps", 57.0, 57.1, 0, true, false},  {"no qualifying lap time", 0.0, 57.1, 5, false, true},
        {"no lap times", 0.0, 0.0, 5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools::CircuitDescription d = demo;
        d.qualifyLaptime = c.qualify;
        d.raceLaptime = c.race;
        d.raceLaps = c.raceLaps;
        const tools::PreviousYear year = tools::BuildPreviousYear(d);
        EXPECT_EQ(year.grid.empty(), !c.grid);
        EXPECT_EQ(year.results.empty(), !c.results);
        const std::string text = tools::PreviousYearNode(year);
        EXPECT_EQ(text.find("PrevYear") != std::string::npos, c.grid || c.results);
        EXPECT_EQ(text.find("Grid") != std::string::npos, c.grid);
        EXPECT_EQ(text.find("Results") != std::string::npos, c.results);
    }
}

} // namespace

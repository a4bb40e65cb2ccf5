#include "lib/track_previous_year.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "lib/demo_car.h"

namespace tools {
namespace {

// The pole is this share of the description's qualifying lap (the field's best in the benchmark): a driver
// on his best day beats the field's usual best.
constexpr double kPoleShare = 0.995;
// Each grid place is slower than the one ahead by a share of the lap in this range: hundredths to tenths of
// a second on a lap of about a minute.
constexpr double kGridGapLow = 0.0004;
constexpr double kGridGapHigh = 0.004;
// The winner's standing start costs this many seconds over the laps at race pace.
constexpr double kStartLossLow = 1.5;
constexpr double kStartLossHigh = 3.0;
// Each finisher is behind the one ahead by a share of the race's length in this range.
constexpr double kResultGapLow = 0.0005;
constexpr double kResultGapHigh = 0.004;
// Noise (in the talents' steps, either way) on a driver's ability before the field is sorted, so that
// drivers of near talent swap places: qualifying abilities spread over 2 to 18, race abilities over 0 to 7.
constexpr double kQualifyingNoise = 2.0;
constexpr double kRaceNoise = 1.0;
// One retirement or this many.
constexpr int kMostRetirements = 2;

// A generator of its own (splitmix64 seeded with the name's FNV-1a hash): the standard library's
// distributions may draw differently from one library to another, and the tables are committed content.
class Draw {
public:
    explicit Draw(const std::string& seed) {
        for (const char c : seed) {
            state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
        }
    }
    double Uniform(double low, double high) { return low + (high - low) * Unit(); }
    // 0 to n - 1.
    size_t Below(size_t n) { return std::min(n - 1, static_cast<size_t>(Unit() * static_cast<double>(n))); }

private:
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

    uint64_t state_ = 0xCBF29CE484222325ull;
};

// Times are kept in whole milliseconds, so that what is written is what was added up.
int64_t Milliseconds(double seconds) {
    return std::llround(seconds * 1000.0);
}

// "m:ss.mmm".
std::string LapText(int64_t ms) {
    char text[48];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 60000, ms / 1000 % 60,
                  ms % 1000);
    return text;
}

// "h:mm:ss.mmm" from an hour on, else "m:ss.mmm".
std::string RaceText(int64_t ms) {
    if (ms < 3600000) {
        return LapText(ms);
    }
    char text[48];
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3600000,
                  ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

// A finisher's gap to the winner: "+12.345", "+1:02.345", or the whole laps down past a lap.
std::string GapText(int64_t gap, int64_t lap) {
    char text[48];
    if (gap >= lap) {
        const int64_t laps = gap / lap;
        std::snprintf(text, sizeof text, "+%" PRId64 " %s", laps, laps == 1 ? "Lap" : "Laps");
    } else if (gap >= 60000) {
        std::snprintf(text, sizeof text, "+%s", LapText(gap).c_str());
    } else {
        std::snprintf(text, sizeof text, "+%" PRId64 ".%03" PRId64, gap / 1000, gap % 1000);
    }
    return text;
}

// The field's drivers by one of their talents (lower is better) with noise; ties keep the field's order.
std::vector<const DemoCarEntry*> Ranked(Draw& draw, int DemoDriverTalents::*talent, double noise) {
    std::vector<std::pair<double, const DemoCarEntry*>> keyed;
    for (const DemoCarEntry& car : DemoCarEntries()) {
        keyed.emplace_back(car.talents.*talent + draw.Uniform(-noise, noise), &car);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const DemoCarEntry*> order;
    for (const auto& [key, car] : keyed) {
        order.push_back(car);
    }
    return order;
}

std::vector<PreviousYearRow> Grid(const CircuitDescription& d) {
    if (d.qualifyLaptime <= 0.0) {
        return {};
    }
    Draw draw(d.name + "/grid");
    std::vector<PreviousYearRow> rows;
    int64_t lap = Milliseconds(d.qualifyLaptime * kPoleShare);
    for (const DemoCarEntry* car : Ranked(draw, &DemoDriverTalents::qualifyingAbility, kQualifyingNoise)) {
        rows.push_back({car->driver, LapText(lap)});
        lap += std::max<int64_t>(1, Milliseconds(d.qualifyLaptime * draw.Uniform(kGridGapLow, kGridGapHigh)));
    }
    return rows;
}

// Takes one or two drivers, wherever they ran, out of the order: they retired.
std::vector<const DemoCarEntry*> Retire(Draw& draw, std::vector<const DemoCarEntry*>& order) {
    std::vector<const DemoCarEntry*> retired;
    const size_t count = 1 + draw.Below(kMostRetirements);
    while (retired.size() < count && order.size() > 1) {
        const auto at = order.begin() + static_cast<std::ptrdiff_t>(draw.Below(order.size()));
        retired.push_back(*at);
        order.erase(at);
    }
    return retired;
}

std::vector<PreviousYearRow> Results(const CircuitDescription& d) {
    if (d.raceLaptime <= 0.0 || d.raceLaps <= 0) {
        return {};
    }
    Draw draw(d.name + "/results");
    std::vector<const DemoCarEntry*> order = Ranked(draw, &DemoDriverTalents::raceAbility, kRaceNoise);
    if (order.empty()) {
        return {};
    }
    const std::vector<const DemoCarEntry*> retired = Retire(draw, order);
    const double race = static_cast<double>(d.raceLaps) * d.raceLaptime;
    const int64_t lap = Milliseconds(d.raceLaptime);
    std::vector<PreviousYearRow> rows;
    rows.push_back(
        {order.front()->driver, RaceText(Milliseconds(race + draw.Uniform(kStartLossLow, kStartLossHigh)))});
    int64_t gap = 0;
    for (size_t i = 1; i < order.size(); ++i) {
        gap += std::max<int64_t>(1, Milliseconds(race * draw.Uniform(kResultGapLow, kResultGapHigh)));
        rows.push_back({order[i]->driver, GapText(gap, lap)});
    }
    for (const DemoCarEntry* car : retired) {
        rows.push_back({car->driver, "DNF"});
    }
    return rows;
}

// One table's two lists, indented as a child of "PrevYear".
std::string TableNode(const char* name, const std::vector<PreviousYearRow>& rows) {
    std::string drivers;
    std::string times;
    for (const PreviousYearRow& row : rows) {
        drivers += "        Driver = " + row.driver + "\n";
        times += "        Time = " + row.time + "\n";
    }
    return std::string("    ") + name + "\n    {\n      Drivers\n      {\n" + drivers + "      }\n" +
           "      Times\n      {\n" + times + "      }\n    }\n";
}

} // namespace

PreviousYear BuildPreviousYear(const CircuitDescription& description) {
    return {Grid(description), Results(description)};
}

std::string PreviousYearNode(const PreviousYear& year) {
    if (year.grid.empty() && year.results.empty()) {
        return "";
    }
    std::string text = "  PrevYear\n  {\n";
    if (!year.grid.empty()) {
        text += TableNode("Grid", year.grid);
    }
    if (!year.results.empty()) {
        text += TableNode("Results", year.results);
    }
    return text + "  }\n";
}

} // namespace tools

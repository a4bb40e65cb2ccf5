#pragma once

#include <string>
#include <vector>

#include "lib/track_circuit.h"

// Last year's race at a circuit, for the selection's facts page: the grid and the results of the demo field
// (demo_car.h), which the circuit's race node carries as its "PrevYear" block. No such race was ever run, so
// the tables are made up: the field ordered by the drivers' talents with a little noise, timed from the
// description's lap times so that the times fit the circuit. The noise is drawn from a seed of the circuit's
// name, never from the clock, so the committed race node is what maketrack makes again.
namespace tools {

struct PreviousYearRow {
    std::string driver;
    std::string time;
};

struct PreviousYear {
    // Every driver of the field in grid order with the qualifying lap ("m:ss.mmm"), each slower than the one
    // ahead; empty without a qualifying lap time.
    std::vector<PreviousYearRow> grid;
    // Every driver of the field in finishing order: the winner with the race time ("h:mm:ss.mmm" from an
    // hour on, else "m:ss.mmm"), the others with their gap to the winner ("+12.345", "+1:02.345") or, more
    // than a lap behind, the laps they were down ("+1 Lap", "+2 Laps"), and the retirements ("DNF") last;
    // empty without a race lap time or the race's laps.
    std::vector<PreviousYearRow> results;
};

PreviousYear BuildPreviousYear(const CircuitDescription& description);

// The race node's "PrevYear" block, indented as a child of the race node: per table with rows, its
// "Drivers" list of "Driver" entries and its "Times" list of "Time" entries, one of each a row. Empty when
// both tables are.
std::string PreviousYearNode(const PreviousYear& year);

} // namespace tools

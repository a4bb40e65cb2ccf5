// Circuit descriptions, the centreline text tools/maketrack reads: parsed, last year's tables made from its
// names, lap times and laps, and when one describes a lap of a size a circuit has, its centreline built
// (which checks that the elements close the lap).
#include <cstdint>
#include <string>

#include "lib/track_circuit.h"
#include "lib/track_previous_year.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tools::CircuitDescription description;
    std::string error;
    if (!tools::ParseCircuit(text, description, &error)) {
        return 0;
    }
    tools::PreviousYearNode(tools::BuildPreviousYear(description));
    // The centreline samples the lap every few metres: laps of a real circuit's length only.
    double length = 0.0;
    for (const tools::CircuitElement& element : description.elements) {
        length += element.length;
    }
    if (length > 20000.0) {
        return 0;
    }
    tools::Centreline line;
    line.Build(description, &error);
    return 0;
}

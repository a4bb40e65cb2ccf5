#include "lib/track_circuit.h"

namespace tools {

const std::string& DemoCircuitText() {
    // tools/circuits/Demo.circuit, as the build read it.
    static const std::string text =
#include "demo_circuit.inc"
        ;
    return text;
}

} // namespace tools

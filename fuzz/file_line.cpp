// The line tokenizer of every keyed text format: normalising a raw line (which may arrive unterminated) and
// each typed field reader.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/file_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileLine line;
    std::memcpy(line.line, data, std::min(size, sizeof line.line));
    line.ProcessStr();
    char text[64];
    char second[8];
    int ints[4];
    float floats[8];
    double doubles[4];
    bool bools[4];
    line.FindKey("KEY");
    line.GetString("NAME", text, sizeof text);
    line.GetString("NAME", text, 1);
    line.GetWords("WORDS", text, sizeof text, second, sizeof second);
    line.GetInts("POS", &ints[0], &ints[1], &ints[2], &ints[3]);
    line.GetInts("POS", &ints[0]);
    line.GetFloats("POS", &floats[0], &floats[1], &floats[2], &floats[3], &floats[4], &floats[5], &floats[6],
                   &floats[7]);
    line.GetDoubles("POS", &doubles[0], &doubles[1], &doubles[2], &doubles[3]);
    line.GetBools("ON", &bools[0], nullptr, &bools[2]);
    return 0;
}

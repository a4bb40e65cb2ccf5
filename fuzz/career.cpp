// The career file (".bch"): read, scored, written and read again. After one round the file must stay as it
// is: what a save writes, a load gives back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/career.h"
#include "support.h"

namespace {

std::string SaveLoaded(const char* from, const char* to) {
    Career career;
    career.Reset();
    career.Load(from);
    career.ScoreCurrentRace();
    if (!career.Save(to)) {
        return {};
    }
    return fuzz::ReadBack(to);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.bch", data, size);
    SaveLoaded("FUZZ.bch", "A.bch");
    const std::string second = SaveLoaded("A.bch", "B.bch");
    const std::string third = SaveLoaded("B.bch", "C.bch");
    if (second != third) {
        std::abort();
    }
    return 0;
}

// The auto-load list of saved setups (".gal" beside the profile): read, written and read again. After one
// round the file must stay as it is.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/plrfile.h"
#include "support.h"
#include "vehicle/auto_load_list.h"

namespace {

std::string Round() {
    AutoLoadList list;
    list.Load();
    if (!list.Save(gPlayerFile)) {
        return {};
    }
    return fuzz::ReadBack("FUZZ.gal");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.gal", data, size);
    gPlayerFile.SetProfilePath("FUZZ.PLR");
    Round();
    const std::string second = Round();
    const std::string third = Round();
    if (second != third) {
        std::abort();
    }
    return 0;
}

// The player profile (".PLR"): loaded into a fresh profile, saved and loaded again.
#include <cstdint>

#include "game/plrfile.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.PLR", data, size);
    PlayerFile profile(22);
    profile.SetProfilePath("FUZZ.PLR");
    if (profile.Load() == 0) {
        profile.Save();
        PlayerFile again(22);
        again.SetProfilePath("FUZZ.PLR");
        again.Load();
    }
    return 0;
}

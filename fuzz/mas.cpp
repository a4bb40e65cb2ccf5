// MAS archives: the header and directory, every entry read (inflated where stored compressed) and looked up.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/mas_archive.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.MAS", data, size);
    MasArchive archive;
    if (archive.Open("FUZZ.MAS") != 0) {
        return 0;
    }
    std::vector<uint8_t> bytes;
    const int32_t count = std::min<int32_t>(archive.Count(), 64);
    for (int32_t i = 0; i < count; ++i) {
        archive.ReadEntry(i, bytes);
        archive.FindEntry(archive.Entry(i).name);
    }
    archive.Seek("DEMO.MTS");
    archive.Close();
    return 0;
}

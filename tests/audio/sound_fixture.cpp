/*
 * Builds bank images in memory for the tests: an entry count, a table of offsets, then each
 * entry's 40-byte header directly followed by its data.
 */
#include "sound_fixture.h"

namespace {

// Overwrites four bytes in place, lowest first, so out must already reach at + 4.
void PutU32(std::string& out, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        out[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
}

} // namespace

std::string MakeBank(const std::vector<BankEntry>& entries) {
    std::string out(4 + 4 * entries.size(), '\0');
    PutU32(out, 0, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const BankEntry& e = entries[i];
        // The size so far is where this entry's header will start, so this must precede the
        // appends: with two entries the first offset is 4 + 4 * 2 = 12.
        PutU32(out, 4 + 4 * i, static_cast<uint32_t>(out.size()));
        std::string header(40, '\0');
        PutU32(header, 4, static_cast<uint32_t>(e.data.size()));
        header[24] = static_cast<char>(e.rate & 0xFF);
        header[25] = static_cast<char>(e.rate >> 8);
        header[26] = static_cast<char>(e.bits);
        header[27] = static_cast<char>(e.flags);
        out += header;
        out += e.data;
    }
    return out;
}

std::string PcmBytes(const std::vector<int16_t>& samples) {
    std::string out;
    for (int16_t s : samples) {
        // Low byte first: -2 becomes FE FF.
        out.push_back(static_cast<char>(static_cast<uint16_t>(s) & 0xFF));
        out.push_back(static_cast<char>(static_cast<uint16_t>(s) >> 8));
    }
    return out;
}

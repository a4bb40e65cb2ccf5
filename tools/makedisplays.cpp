// makedisplays: writes the content of the in-race displays: the season folder's icon archive ingame.mas
// (the name-tag box and the network icons), and the vehicles folder's cockpit archive CMAPS.MAS (readout,
// LCD and driving-aid fonts, the LCD's backgrounds) with the broadcast HUD's picture "HUD 512 64.TGA". The
// broadcast fonts are in the options folder's FONT.MAS, which makescreens writes.
//
//   makedisplays SEASONFOLDER VEHICLESFOLDER
//
// The demo content's files are this program's output: run
// "makedisplays data/demo/SeasonData data/demo/SeasonData/Vehicles" after changing it (tests check that the
// committed files are still what it makes).
#include <cstdio>
#include <filesystem>
#include <string>

#include "lib/display_content.h"
#include "lib/images.h"

namespace {

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::string error;
    if (bytes.empty() || !tools::WriteFileBytes(path.string(), bytes, &error)) {
        std::fprintf(stderr, "makedisplays: cannot write %s%s%s\n", path.string().c_str(),
                     error.empty() ? "" : ": ", error.c_str());
        return false;
    }
    std::printf("%s: %zu bytes\n", path.string().c_str(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SEASONFOLDER VEHICLESFOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path season(argv[1]);
    const std::filesystem::path vehicles(argv[2]);
    std::error_code ignored;
    std::filesystem::create_directories(season, ignored);
    std::filesystem::create_directories(vehicles, ignored);
    std::string error;
    const bool written = Write(season / "ingame.mas", tools::BuildInGameArchive(&error)) &&
                         Write(vehicles / "CMAPS.MAS", tools::BuildCockpitArchive(&error)) &&
                         Write(vehicles / "HUD 512 64.TGA", tools::EncodeTga(tools::HudPicture(), 32));
    if (!written && !error.empty()) {
        std::fprintf(stderr, "makedisplays: %s\n", error.c_str());
    }
    return written ? 0 : 1;
}

// maketrackpics: writes a circuit's pictures for the menus' track pages into its folder: the thumbnail
// <STEM>thmb.bmp and its hot-spot file <STEM>hs.txt, the information picture <STEM>Info.jpg and the icon
// <STEM>ICON.bmp (tools/lib/track_thumbnail.h), from the circuit's centreline description.
//
//   maketrackpics CIRCUITFOLDER STEM [CIRCUITFILE]
//
// Without CIRCUITFILE the demo circuit's description (built into the tools). The demo content's files are
// this program's output: "maketrackpics data/demo/SeasonData/Circuits/Demo Demo" and
// "maketrackpics data/demo/SeasonData/Circuits/Kestrel Kest tools/circuits/Kestrel.circuit". STEM is the
// first four characters of the circuit's scene file name.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/images.h"
#include "lib/screen_content.h"
#include "lib/track_circuit.h"
#include "lib/track_thumbnail.h"

namespace {

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::string error;
    if (bytes.empty() || !tools::WriteFileBytes(path.string(), bytes, &error)) {
        std::fprintf(stderr, "maketrackpics: cannot write %s%s%s\n", path.string().c_str(),
                     error.empty() ? "" : ": ", error.c_str());
        return false;
    }
    std::printf("%s: %zu bytes\n", path.string().c_str(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s CIRCUITFOLDER STEM [CIRCUITFILE]\n", argv[0]);
        return 2;
    }
    std::string text = tools::DemoCircuitText();
    if (argc == 4) {
        std::vector<uint8_t> bytes;
        if (!tools::ReadFileBytes(argv[3], bytes)) {
            std::fprintf(stderr, "maketrackpics: cannot read %s\n", argv[3]);
            return 1;
        }
        text.assign(bytes.begin(), bytes.end());
    }
    const tools::TrackThumbnail thumbnail = tools::BuildTrackThumbnail(text);
    if (!thumbnail.error.empty()) {
        std::fprintf(stderr, "maketrackpics: %s\n", thumbnail.error.c_str());
        return 1;
    }
    const std::filesystem::path folder(argv[1]);
    const std::string stem = argv[2];
    const bool ok =
        Write(folder / (stem + "thmb.bmp"), tools::EncodeBmp(thumbnail.picture, tools::BmpFormat::k24)) &&
        Write(folder / (stem + "hs.txt"),
              std::vector<uint8_t>(thumbnail.hotSpots.begin(), thumbnail.hotSpots.end())) &&
        Write(folder / (stem + "Info.jpg"), tools::EncodeJpeg(thumbnail.info, tools::kTrackInfoQuality)) &&
        Write(folder / (stem + "ICON.bmp"), tools::EncodeBmp(thumbnail.icon, tools::BmpFormat::k24));
    return ok ? 0 : 1;
}

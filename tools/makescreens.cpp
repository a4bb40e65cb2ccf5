// makescreens: writes the content of the game's own screens: the options folder's font archive FONT.MAS
// (the fonts of the loading screen, the frame-rate counter and the message centre), and a circuit's loading
// pictures <STEM>_LOD.jpg, <STEM>_LOD_2.jpg with the logo logo_LOD.bmp.
//
//   makescreens OPTIONSFOLDER CIRCUITFOLDER STEM
//
// The demo content's files are this program's output: run
// "makescreens data/demo/OPTIONS data/demo/SeasonData/Circuits/Demo Demo" after changing it (tests check that
// the committed files are still what it makes). STEM is the first four characters of the circuit's scene
// file name.
#include <cstdio>
#include <filesystem>
#include <string>

#include "lib/images.h"
#include "lib/screen_content.h"

namespace {

constexpr int kJpegQuality = 85;

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::string error;
    if (bytes.empty() || !tools::WriteFileBytes(path.string(), bytes, &error)) {
        std::fprintf(stderr, "makescreens: cannot write %s%s%s\n", path.string().c_str(),
                     error.empty() ? "" : ": ", error.c_str());
        return false;
    }
    std::printf("%s: %zu bytes\n", path.string().c_str(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OPTIONSFOLDER CIRCUITFOLDER STEM\n", argv[0]);
        return 2;
    }
    const std::filesystem::path options(argv[1]);
    const std::filesystem::path circuit(argv[2]);
    const std::string stem(argv[3]);
    std::error_code ignored;
    std::filesystem::create_directories(options, ignored);
    std::filesystem::create_directories(circuit, ignored);
    std::string error;
    const std::vector<uint8_t> fonts = tools::BuildFontArchive(&error);
    if (fonts.empty()) {
        std::fprintf(stderr, "makescreens: %s\n", error.c_str());
        return 1;
    }
    const bool written =
        Write(options / "FONT.MAS", fonts) &&
        Write(circuit / (stem + "_LOD.jpg"), tools::EncodeJpeg(tools::LoadingPicture(false), kJpegQuality)) &&
        Write(circuit / (stem + "_LOD_2.jpg"),
              tools::EncodeJpeg(tools::LoadingPicture(true), kJpegQuality)) &&
        Write(circuit / "logo_LOD.bmp", tools::EncodeBmp(tools::LoadingLogo(), tools::BmpFormat::k24));
    return written ? 0 : 1;
}

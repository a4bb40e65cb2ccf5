// makemenus: writes the demo content's menus, the screen script "zorv2k2.osc", the archive "MENUS.MAS"
// with its pictures and fonts, the credits roll's text "credits.txt" and the profiles' flags "FLAGS/*.bmp",
// into a folder (made with its parents when missing).
//
//   makemenus FOLDER
//
// The demo content's options folder (data/demo/OPTIONS) holds this program's output; run
// "makemenus data/demo/OPTIONS" after changing the menus (a test checks that the committed files are still
// what it makes).
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "lib/images.h"
#include "lib/menu_content.h"
#include "lib/menu_content_credits.h"
#include "lib/menu_content_flags.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    const std::string script = tools::BuildMenuScript();
    const std::string credits = tools::BuildCreditsText();
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"zorv2k2.osc", std::vector<uint8_t>(script.begin(), script.end())},
                 {"MENUS.MAS", tools::BuildMenuArchive()},
                 {"credits.txt", std::vector<uint8_t>(credits.begin(), credits.end())}};
    for (const auto& file : files) {
        std::string error;
        const std::string path = (folder / file.name).string();
        if (file.bytes.empty() || !tools::WriteFileBytes(path, file.bytes, &error)) {
            std::fprintf(stderr, "makemenus: %s: %s\n", path.c_str(),
                         error.empty() ? "not built" : error.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), file.bytes.size());
    }
    // The flags a profile chooses from (OPTIONSFLAGS is the options folder's FLAGS).
    std::filesystem::create_directories(folder / "FLAGS", made);
    for (const tools::NamedFile& flag : tools::FlagPictureFiles()) {
        std::string error;
        const std::string path = (folder / flag.name).string();
        if (flag.bytes.empty() || !tools::WriteFileBytes(path, flag.bytes, &error)) {
            std::fprintf(stderr, "makemenus: %s: %s\n", path.c_str(),
                         error.empty() ? "not built" : error.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), flag.bytes.size());
    }
    return 0;
}

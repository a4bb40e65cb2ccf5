// maketeampics: writes the menus' pictures of the demo field and season into a season folder: each team's
// icon and the manufacturer's themed strips beside the cars, and the season's icon
// (tools/lib/team_pictures.h).
//
//   maketeampics SEASONFOLDER
//
// The demo content's files are this program's output: "maketeampics data/demo/SeasonData".
#include <cstdio>
#include <filesystem>
#include <string>

#include "lib/images.h"
#include "lib/team_pictures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEASONFOLDER\n", argv[0]);
        return 2;
    }
    for (const tools::NamedFile& file : tools::TeamPictureFiles()) {
        const std::filesystem::path path = std::filesystem::path(argv[1]) / file.name;
        std::string error;
        if (file.bytes.empty() || !tools::WriteFileBytes(path.string(), file.bytes, &error)) {
            std::fprintf(stderr, "maketeampics: cannot write %s%s%s\n", path.string().c_str(),
                         error.empty() ? "" : ": ", error.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.string().c_str(), file.bytes.size());
    }
    return 0;
}

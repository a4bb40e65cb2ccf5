// makepits: writes the demo's pit crews (crew scripts with their archives of meshes and clips, and the pit
// director's figure and clips) and the people on its grid under a season data folder.
//
//   makepits FOLDER
//
// The demo content's crews (data/demo/SeasonData/PITS) are this program's output; run
// "makepits data/demo/SeasonData" after changing the generator (a test checks that the committed files are
// still what it makes).
#include <cstdio>
#include <string>
#include <utility>

#include "lib/pit_crew_content.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::vector<tools::PitCrewFile> files = tools::BuildPitCrew();
    for (tools::PitCrewFile& file : tools::BuildGridFigures()) {
        files.push_back(std::move(file));
    }
    std::string error;
    if (!tools::WritePitCrew(files, argv[1], &error)) {
        std::fprintf(stderr, "makepits: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu files\n", argv[1], files.size());
    return 0;
}

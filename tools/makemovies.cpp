// makemovies: writes the demo content's movies under the demo's folder (folders made with their parents when
// missing): in MOVIES "Intro.bik", played first and not skippable, and "IntroShort.bik", played after the
// legal notice, which a key skips; in Anim "Intro.bik" again, which the menus' full-screen movie button
// plays (the game names every movie file .bik; what is inside is any movie FFmpeg reads). A band grows
// across the picture and the name comes in, over a rising tone. Uncompressed pictures and sound in an AVI
// file written by the tools' own writer: the same bytes each run.
//
//   makemovies DEMOFOLDER
//
// scripts/demo runs "makemovies data/demo" when the movies are missing or the tool is newer.
#include <cstdio>
#include <string>
#include <vector>

#include "lib/movie_content.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DEMOFOLDER\n", argv[0]);
        return 2;
    }
    std::vector<std::string> written;
    std::string error;
    const bool ok = tools::WriteDemoMovies(argv[1], &written, &error);
    for (const std::string& path : written) {
        std::printf("%s\n", path.c_str());
    }
    if (!ok) {
        std::fprintf(stderr, "makemovies: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

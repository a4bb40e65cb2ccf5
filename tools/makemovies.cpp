// makemovies: writes the demo content's intro movies into a folder (made with its parents when missing):
// "Intro.bik", played first and not skippable, and "IntroShort.bik", played after the legal notice, which a
// key skips (the game names every movie file .bik; what is inside is any movie FFmpeg reads). A band grows
// across the picture and the name comes in, over a rising tone. Uncompressed pictures and sound in an AVI
// file written by the tools' own writer: the same bytes each run.
//
//   makemovies FOLDER
//
// scripts/demo runs "makemovies data/demo/MOVIES" when the movies are missing or the tool is newer.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "lib/images.h"
#include "lib/movie_content.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    for (int movie = 0; movie < tools::kIntroMovieCount; ++movie) {
        const std::string path = (folder / tools::IntroMovieName(movie)).string();
        std::string error;
        if (!tools::WriteFileBytes(path, tools::BuildIntroMovie(movie), &error)) {
            std::fprintf(stderr, "makemovies: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/images.h"

// The demo's intro movies, written whole by this library: an AVI file (RIFF) of uncompressed 24-bit pictures
// and 16-bit mono PCM sound, which the game's movie player reads like any other movie (under the .bik name
// the game gives every movie file). Nothing is encoded, so the same frames give the same bytes on every run
// and every machine.
namespace tools {

constexpr int kIntroMovieWidth = 160;
constexpr int kIntroMovieHeight = 120;
constexpr int kIntroMovieFramesPerSecond = 25;
constexpr int kIntroMovieSoundRate = 22050;
// The two intro movies: 0 the first (not skippable), 1 the one after the legal notice (a key skips it).
constexpr int kIntroMovieCount = 2;
const char* IntroMovieName(int movie);
// The movie's pictures in order: a band that grows across the middle from the left and is whole on the last
// frame, and the name that comes in over the second half.
std::vector<Image> IntroMovieFrames(int movie);
// The band's colour (opaque 0xFFRRGGBB) and the background's.
uint32_t IntroMovieBandColour(int movie);
constexpr uint32_t kIntroMovieBackground = 0xFF081020;

// An AVI file of the pictures (all of one size, at most 4096 a side) at framesPerSecond with the mono sound
// at soundRate (none when empty); no bytes for no pictures or pictures of different sizes.
std::vector<uint8_t> EncodeAvi(const std::vector<Image>& frames, int framesPerSecond,
                               const std::vector<int16_t>& sound, int soundRate);
// The whole intro movie's file.
std::vector<uint8_t> BuildIntroMovie(int movie);

// Where the demo's movies go under its folder: both intros in MOVIES (the configuration's movie folder, which
// the game opens with and the season's preview plays from), and the first intro again in Anim, the folder
// the menus' full-screen movie button plays its movie from.
struct DemoMovieFile {
    const char* folder;
    int movie;
};
constexpr DemoMovieFile kDemoMovieFiles[] = {{"MOVIES", 0}, {"MOVIES", 1}, {"Anim", 0}};
// Writes every one of them under demoFolder, making the folders that are missing; the paths written in
// order. False, with the reason in error, at the first that cannot be written.
bool WriteDemoMovies(const std::string& demoFolder, std::vector<std::string>* written, std::string* error);

} // namespace tools

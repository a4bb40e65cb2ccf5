#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The demo content's sounds, made from code: the demo car's engine at five speeds (synthesised from its ten
// cylinders' firing order and the harmonics of their pulses, with the gearbox's whine), its gear changes,
// backfires and starter, the shared car sounds (wind, road, tyre squeal, scraping, impacts, horn, fire,
// traction control), the track's crowd, air horns, announcer, pit horn and TV helicopter, the thunder and
// notice sounds, the pit radio and a short piece of menu music, and the two sound-set files that name them.
// Speech is spoken by espeak-ng and the MP3 files are encoded by lame (Debian programs); everything else is
// synthesised here. The same bytes come out on every run. tools/makesounds writes them into data/demo.
namespace tools {

struct DemoSound {
    std::string path;  // below the demo folder, '/'-separated, in the letter case the files have
    std::string bytes; // the file's contents
};

// The demo car's engine: ten cylinders in two banks (1-5 and 6-10), firing every 72 degrees of crank in
// this order; four strokes, so the firing frequency is rpm x 10 / 120.
constexpr int kDemoCylinders = 10;
constexpr int kDemoFiringOrder[kDemoCylinders] = {1, 6, 5, 10, 2, 7, 3, 8, 4, 9};

// One engine sample: the engine speed it was recorded at and the speed range it plays over (rpm), as the
// car's .sfx file states them.
struct DemoEngineBand {
    int natural;
    int minimum;
    int maximum;
};
constexpr int kDemoEngineBandCount = 5;
constexpr DemoEngineBand kDemoEngineBands[kDemoEngineBandCount] = {
    {4200, 0, 6000}, {7200, 5400, 9000}, {10200, 8400, 12000}, {13200, 11400, 15000}, {16200, 14400, 22000}};
// The engine loops: 4410 frames at 22050 Hz (0.2 s), which holds a whole number of engine cycles at every
// natural speed above (each a multiple of 300 rpm), so that each loops without a seam.
constexpr int32_t kDemoEngineRate = 22050;
constexpr int32_t kDemoEngineLoopFrames = 4410;

// The engine sample of band b (0..4), from inside the car or outside it: mono at kDemoEngineRate.
std::vector<double> DemoEngineSample(int band, bool inside);

// The files made without other programs, and their paths.
std::vector<DemoSound> BuildSynthesisedSounds();

// Every file: the synthesised ones and those made with espeak-ng and lame (run from PATH). False, with the
// reason in error, when a program cannot be run or fails.
bool BuildDemoSounds(std::vector<DemoSound>& out, std::string* error);

// Writes the files below root, making folders as needed.
bool WriteDemoSounds(const std::vector<DemoSound>& sounds, const std::string& root, std::string* error);

} // namespace tools

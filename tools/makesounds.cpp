// makesounds: writes the demo content's sounds (the demo car's engine, gearbox and other car sounds, the
// track's crowd, horns, announcer and TV helicopter, the notices, the pit radio and the menu music) and the
// vehicle sound-set files that name them, below a folder.
//
//   makesounds FOLDER
//
// The demo content's sounds are this program's output: run "makesounds data/demo" after changing the
// generator (a test checks that the committed files are still what it makes). It runs espeak-ng for the
// speech and lame for the MP3 files.
#include <cstdio>
#include <string>

#include "lib/demo_sounds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::vector<tools::DemoSound> sounds;
    std::string error;
    if (!tools::BuildDemoSounds(sounds, &error) || !tools::WriteDemoSounds(sounds, argv[1], &error)) {
        std::fprintf(stderr, "makesounds: %s\n", error.c_str());
        return 1;
    }
    size_t bytes = 0;
    for (const tools::DemoSound& sound : sounds) {
        bytes += sound.bytes.size();
    }
    std::printf("%s: %zu files, %zu bytes\n", argv[1], sounds.size(), bytes);
    return 0;
}

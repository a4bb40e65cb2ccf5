#pragma once

#include <cstdint>

class Scene;
struct VehicleEntry;

// The scene file of one car, written from the car's scene template (the catalogue entry's ".GEN" file), and
// the team skins laid on the loaded car. Main thread only.
//
// A template is SCN text with tags between "<" and ">": ID (the slot, "%03d"), VEHDIR (season folder +
// vehicles folder), TEAMDIR (the folder of the car's .veh file), and the switches NOTSPIN, SPIN, LOW, MED,
// HIGH, MAX, DASHLOW and DASHHIGH, which write "//" when their condition fails, so that the scene reader
// ignores the rest of the line.
class VehicleScene {
public:
    // What the tags of one car's scene stand for.
    struct Tags {
        int32_t slot = 0;
        const char* vehiclesFolder = ""; // VEHDIR
        const char* teamFolder = "";     // TEAMDIR, with its trailing backslash
        bool showroom = false;
        // 0..3; -1 for the showroom, which disables all four detail lines.
        int32_t detail = 0;
        bool localCar = false;
    };

    // The car of a catalogue entry in a slot: the template is the entry's graphics file; the detail is the
    // player file's "Player Detail" for the locally driven car (control kind 0 or 3) and "Opponent Detail"
    // for the others. With an include file (the showroom) its lines come first and the scene is a showroom
    // scene of a car that is not driven locally. False when nothing was written (traced).
    static bool Generate(const char* outputPath, int catalogueIndex, int slot, const char* includePath);
    // Writes the scene from a template with the tags given. False when the template or the output cannot be
    // opened ("Could not open %s", not while the race loop runs).
    static bool Write(const char* templatePath, const char* outputPath, const Tags& tags,
                      const char* includePath);

    // Lays the nine skins of the entry's team on the scene's materials (null scene: the current one), from
    // the archive "TEAM.MAS" in the .veh folder or the search paths. Candidates per material: the livery
    // given, the entry's livery for the current race's track, the pit crew's livery (the pit crew's four
    // materials only), the default livery; a material none of whose files loads keeps its texture. The
    // body's chosen file name (after its last backslash) goes into bodyFile when given.
    static void ApplyTeamSkins(const VehicleEntry& entry, const char* livery, char* bodyFile,
                               int bodyFileSize, Scene* scene);
    // The same for a catalogue index; nothing outside the catalogue.
    static void ApplyTeamSkins(int catalogueIndex, const char* livery, char* bodyFile, int bodyFileSize,
                               Scene* scene);
};

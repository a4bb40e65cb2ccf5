#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/track_geometry.h"
#include "lib/track_mesh.h"

// A generated track scene, made from a circuit's centreline description (track_circuit.h): the road with its
// painted lines, start line and grid, kerbs, run-off of grass, gravel or asphalt, concrete walls with
// advertising boards and tyre walls, split into track sections; the land around it; the pit lane with its
// pit wall, the pit building with its garages (their logo boards "PBOX%02d", doors "PDOOR%02d" and tents
// "PTENT%02d"), the gantry just past the start line with the start lights ("STLITE", "STGLOW") and the pit
// lights
// ("PTLIT01" and "PTGLOW01" at the pit exit, "PTLIT02" and "PTGLOW02" at the entry); grandstands, marshal
// posts, light towers, bridges, trees ("LPTREE%03d", moveable, for the swaying trees), the sky box
// ("SKYBOXI") with its cloud layers ("CLOUDSNY", "CLOUDRNY"), the timing and pit-lane triggers ("XFINISH",
// "XSECTOR1", "XSECTOR2", "XPITIN", "XPITOUT"), a turning sign (a mesh with bones and its looping animation),
// loose cones and a tyre stack, the sun and the ambient light, views and, for benchmarks, parked cars.
//
// Road, kerbs, run-off and the pit apron are the ground of the height tree (HATTARGET); barriers are
// collision targets (COLLTARGET); their render materials are named after the surfaces of terrain.ini
// (TerrainIni) that give them grip and sounds. Instances that carry an ambient sound have its kind in their
// SPECIAL2 value: grandstands the crowd (1), their roofs the air horns (2), bridges a sound zone (5), the pit
// building the announcer (6).
//
// The result is the SCN text plus the meshes (MTS 4.10), the animation (ANM) and pictures that go into the
// scene's MAS archive; the SCN opens the archive itself (MASFILE), so a folder holding <name>.scn and
// <name>.mas is a complete track. Coordinates are metres, y up; the start line's middle is the origin of x
// and z, the cars cross it along +z.
namespace tools {

// Instance names the race looks for.
constexpr const char* kFinishLineName = "XFINISH";
constexpr const char* kSector1LineName = "XSECTOR1";
constexpr const char* kSector2LineName = "XSECTOR2";
constexpr const char* kPitInLineName = "XPITIN";
constexpr const char* kPitOutLineName = "XPITOUT";
constexpr const char* kSkyBoxName = "SKYBOXI";

struct TrackOptions {
    // File stem of the SCN file, the MAS archive and the race node.
    std::string name = "Demo";
    // The circuit's description; empty: the demo circuit.
    std::string circuit;
    float segmentLength = 10.0f; // m of centreline per segment, at most (turns are cut finer)
    int roadStrips = 2;          // quads across the road per segment
    int sections = 16;           // track instances the segments are shared out to
    int groundTiles = 8;         // land instances per side
    int groundCells = 6;         // quads per land tile side
    int cars = 0;                // moveable car instances parked along the centreline
    int carSegments = 8;         // car body detail: faces grow with the square
    bool carShadows = false;     // the cars cast shadows on the road and the ground
};

// Where things are, for tests that check a picture or drive a probe through a trigger.
struct TrackLayout {
    // The main view (MAINVIEW), the start camera: beside the track a little past the start line, looking
    // back at the grid.
    float cameraPosition[3] = {};
    float cameraTarget[3] = {};
    float cameraFovDegrees = 60.0f; // horizontal
    float nearClip = 0.5f;
    float farClip = 2000.0f;
    // The high camera (TV1), high over the grid outside the main straight, aimed at the start line.
    float tvPosition[3] = {};
    float wallHeight = 0.0f;
    float triggerHeight = 0.0f;
    // Lap distances (m) of the timing lines; the finish line is at 0.
    float sector1 = 0.0f;
    float sector2 = 0.0f;
    // Grid boxes painted behind the start line.
    int gridBoxes = 0;
    // The sun's direction (unit, pointing where the light goes) and the ambient light (0..255).
    float sunDirection[3] = {};
    int ambient[3] = {};
};

// One surface as terrain.ini gives it.
struct TrackSurface {
    const char* materials; // the prefix of the render materials it covers
    float dry;             // grip, dry and wet
    float wet;
    float resistance;
    float bumpAmplitude;  // BUMPAMP, m (the game stores a quarter of it)
    float bumpWavelength; // m
    float sink;           // m
    float collisionFriction;
    int32_t sparks;
    int32_t scraping;
    bool legal;
    const char* sound;
};

// The surfaces in index order.
const TrackSurface* TrackSurfaces();
// terrain.ini for the generated circuits: one [FEEDBACK] section per surface. It lies in the tracks folder,
// beside the circuits' own folders.
std::string TerrainIni();
constexpr const char* kTerrainIniName = "terrain.ini";
// The pictures of the surfaces' effects and the sessions' cloud pictures, in the tracks folder's "COMMON"
// folder beside terrain.ini; terrain.ini names the effects' search path as the game finds it.
constexpr const char* kCommonFolderName = "COMMON";
constexpr const char* kEffectsArchiveName = "CMAPS.MAS";
constexpr const char* kCloudArchiveName = "LOGOMAP.MAS";
constexpr const char* kEffectsSearchPath = "SeasonData\\Circuits\\COMMON\\";
// The archives, compressed; empty when one cannot be built.
std::vector<uint8_t> BuildEffectsArchive();
std::vector<uint8_t> BuildCloudArchive();

struct TrackFile {
    std::string name; // as the SCN names it
    std::vector<uint8_t> bytes;
};

struct TrackScene {
    // Empty when the scene was built; else why it was not (the description's fault).
    std::string error;
    std::string scnName; // <name>.scn
    std::string masName; // <name>.mas
    std::string gdbName; // <name>.gdb
    std::string scn;     // the SCN text
    std::string gdb;     // the race node of the season database
    // Meshes, the animation and pictures, in the order they go into the archive.
    std::vector<TrackFile> archived;
    TrackGeometry geometry;
    TrackLayout layout;
    // Every face of the surfaces marked as ground for the height tree, mesh by mesh.
    std::vector<GroundFace> groundFaces;
    // Faces of the drawn track meshes (not the triggers, not the cars), faces of all the cars together, and
    // the top-level instances of the scene.
    int32_t faceCount = 0;
    int32_t carFaceCount = 0;
    int32_t instanceCount = 0;
};

// Builds the scene in memory. Out-of-range options are clamped to workable values (at least one segment,
// strip, section, tile and cell; sizes at least a few centimetres; at most 256 strips, 1000 sections and
// 1000 cars, 16 x 16 land tiles of 64 x 64 cells). A description that cannot be read leaves the scene
// empty with the reason in its error.
TrackScene BuildTrack(const TrackOptions& options);

// The MAS archive of the scene's meshes and pictures, entries stored as zlib streams with compress; empty
// when it cannot be built.
std::vector<uint8_t> BuildTrackArchive(const TrackScene& scene, bool compress);

// Writes <scnName>, <masName> and <gdbName> into folder, made with its parents when missing. False with the
// reason in error.
bool WriteTrack(const TrackScene& scene, const std::string& folder, bool compress,
                std::string* error = nullptr);
// Writes TerrainIni() to path. False with the reason in error.
bool WriteTerrainIni(const std::string& path, std::string* error = nullptr);

} // namespace tools

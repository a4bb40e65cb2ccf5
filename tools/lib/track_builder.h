#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A generated track scene: a closed circuit of two straights joined by two half-circle turns, with road,
// kerbs, run-off grass and walls split into track sections, a grass ground under everything, a timing
// trigger across the main straight, a few buildings, a turning sign (a mesh with bones and its looping
// animation), views, lights and, for benchmarks, parked cars. Road, kerbs and the run-off grass (which goes
// on a little under and behind the walls) are the ground of the height tree (HATTARGET), the walls are
// collision targets (COLLTARGET); their
// render materials are named after the surfaces of terrain.ini (TerrainIni) that give them grip and sounds.
// The result is the SCN text plus the meshes (MTS 4.10), the animation (ANM) and bitmaps (24-bit BMP) that
// go into the scene's MAS archive; the SCN opens the archive itself (MASFILE), so a folder holding
// <name>.scn and <name>.mas is a complete track.
//
// Coordinates are metres, y up. The main straight runs along +z at x = turnRadius, the circuit is driven
// counter-clockwise seen from above (+y), and the start line lies across the middle of the main straight
// (z = 0). Every surface has one solid colour (TrackColors), and the scene's ambient light is full white so
// that the vertex lighting leaves the texture colours as they are: a picture of the track can be checked
// pixel by pixel.
namespace tools {

// The timing trigger's instance: the race's finish line, by the name race control looks for.
constexpr const char* kFinishLineName = "XFINISH";
// The other trigger instances race control looks for: the two sector lines (at a third and two thirds of
// the lap, the sector lengths of the AI path) and the pit lane's entry and exit lines.
constexpr const char* kSector1LineName = "XSECTOR1";
constexpr const char* kSector2LineName = "XSECTOR2";
constexpr const char* kPitInLineName = "XPITIN";
constexpr const char* kPitOutLineName = "XPITOUT";
// The lights of race control: the start-light gantry and the pit-exit and pit-entry lights, each a lamp and
// its glow. Their material's texture frame is the light's state: the gantry's frame n shows n red lamps
// (0 to 5), a pit light's frame 0 is dark, 1 green, 2 red, 3 dark and 4 dark (the flashing phase).
constexpr const char* kLightNames[6] = {"STLITE", "STGLOW", "PTLIT01", "PTGLOW01", "PTLIT02", "PTGLOW02"};

// The solid colours of the generated track, 0xRRGGBB.
struct TrackColors {
    static constexpr uint32_t kSky = 0x78B4F0; // the views' clear colour
    static constexpr uint32_t kGrass = 0x2E9A3A;
    static constexpr uint32_t kRoad = 0x484848;
    static constexpr uint32_t kKerbRed = 0xE01818;
    static constexpr uint32_t kKerbWhite = 0xF0F0F0;
    static constexpr uint32_t kWall = 0xE6C81E;
    static constexpr uint32_t kPitBuilding = 0x8C5A3C;
    static constexpr uint32_t kGrandstand = 0x6E3CA0;
    static constexpr uint32_t kMarshalPost = 0xF07820;
    static constexpr uint32_t kCar = 0x1E3CDC;
    static constexpr uint32_t kTrigger = 0xFF00FF; // never drawn
    static constexpr uint32_t kSign = 0x1E8CF0;    // the turning sign beside the pit building
};

struct TrackOptions {
    // File stem of the SCN file and the MAS archive.
    std::string name = "Demo";
    float straightLength = 300.0f; // m, each straight
    float turnRadius = 60.0f;      // m, of the centreline
    float roadWidth = 12.0f;       // m
    float kerbWidth = 1.0f;        // m, on both sides of the road
    float runoffWidth = 8.0f;      // m of grass between a kerb and its wall
    float wallHeight = 3.0f;       // m
    float segmentLength = 10.0f;   // m of centreline per segment, at most
    int roadStrips = 2;            // quads across the road per segment
    int sections = 16;             // track instances the segments are shared out to
    int groundTiles = 4;           // ground instances per side
    int groundCells = 4;           // quads per ground tile side
    int cars = 0;                  // moveable car instances parked along the centreline
    int carSegments = 8;           // car body detail: faces grow with the square
    bool carShadows = false;       // the cars cast shadows on the road and the ground
};

// Where things are, for tests that check a picture or drive a probe through the trigger.
struct TrackLayout {
    // The main view: a camera on the centreline of the main straight, looking along +z, level.
    float cameraPosition[3] = {};
    float cameraFovDegrees = 75.0f; // horizontal
    float nearClip = 1.0f;
    float farClip = 1500.0f;
    // The main straight: centreline x, and the z range it covers.
    float straightX = 0.0f;
    float straightStartZ = 0.0f;
    float straightEndZ = 0.0f;
    // Surface heights (y) and lateral offsets from the centreline.
    float roadY = 0.0f;
    float kerbY = 0.0f;
    float groundY = 0.0f;
    float runoffY = 0.0f; // the grass between kerbs and walls
    float roadHalfWidth = 0.0f;
    float kerbOuterOffset = 0.0f;  // road half width plus kerb width
    float wallOffset = 0.0f;       // where the walls stand
    float groundBeyondWall = 0.0f; // how far the run-off grass goes on under and behind a wall
    float wallHeight = 0.0f;
    // The timing trigger: a vertical quad across the main straight at z = startLineZ, from the ground to
    // triggerHeight, wall to wall. Its front faces the cars coming along +z.
    float startLineZ = 0.0f;
    float triggerHeight = 0.0f;
    // The start-light gantry: the centre of its lamp box (m), above the start line's pit side, where the
    // grid sees it and the main camera (which looks along the straight from behind the grid) does not.
    float startLightPosition[3] = {};
    // No building or car stands in front of the main camera closer than this horizontal distance, and none
    // is higher than maxObjectHeight.
    float objectClearance = 0.0f;
    float maxObjectHeight = 0.0f;
};

// The track surfaces of the generated circuits, in the order of their [FEEDBACK] sections in terrain.ini (a
// ground face's surface index is its place here).
enum TrackSurfaceId : int32_t { kSurfaceRoad, kSurfaceKerb, kSurfaceGrass, kSurfaceWall, kTrackSurfaceCount };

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

// A triangle of the drivable ground (road, kerbs, grass) as the scene holds it: its corners in the order of
// the mesh's face, wound so that (p0 - p1) x (p2 - p1) points up.
struct GroundFace {
    float p[3][3];
    int32_t surface; // TrackSurfaceId
};

struct TrackFile {
    std::string name; // as the SCN names it
    std::vector<uint8_t> bytes;
};

struct TrackScene {
    std::string scnName; // <name>.scn
    std::string masName; // <name>.mas
    std::string scn;     // the SCN text
    // Meshes, the animation and bitmaps, in the order they go into the archive.
    std::vector<TrackFile> archived;
    TrackLayout layout;
    // Every face of the surfaces marked as ground for the height tree, mesh by mesh.
    std::vector<GroundFace> groundFaces;
    // Faces of the drawn track meshes (sections, ground, buildings; not the trigger, not the cars), faces
    // of all the cars together, and the top-level instances of the scene.
    int32_t faceCount = 0;
    int32_t carFaceCount = 0;
    int32_t instanceCount = 0;
};

// Builds the scene in memory. Out-of-range options are clamped to workable values (at least one segment,
// strip, section, tile and cell; sizes at least a few centimetres; at most 256 strips, 1000 sections and
// 1000 cars, 16 x 16 ground tiles of 64 x 64 cells).
TrackScene BuildTrack(const TrackOptions& options);

// The MAS archive of the scene's meshes and bitmaps, entries stored as zlib streams with compress; empty
// when it cannot be built.
std::vector<uint8_t> BuildTrackArchive(const TrackScene& scene, bool compress);

// Writes <scnName> and <masName> into folder, made with its parents when missing. False with the reason in
// error.
bool WriteTrack(const TrackScene& scene, const std::string& folder, bool compress,
                std::string* error = nullptr);
// Writes TerrainIni() to path. False with the reason in error.
bool WriteTerrainIni(const std::string& path, std::string* error = nullptr);

} // namespace tools

#pragma once

#include <string>
#include <vector>

#include "lib/image_sets.h"

// The pictures of the generated tracks, painted procedurally: asphalt grain with painted lines, kerbs, grass
// with mowing stripes, gravel, concrete walls with advertising boards of invented brands, tyre walls, the pit
// building, garages and their signs, grandstand crowds, trees, the start lights and pit lights (one frame per
// state), the sky dome and cloud layers. Each is deterministic; the track's materials name them.
namespace tools {

// Sizes of the painted world (m per repeat of a picture), for the meshes' texture coordinates.
struct TrackTextureScale {
    static constexpr double kRoadAlong = 16.0; // the road picture spans the road's width across
    static constexpr double kKerbAlong = 4.0;  // one red and one white block
    static constexpr double kGrass = 12.0;     // two mowing stripes
    static constexpr double kField = 24.0;
    static constexpr double kGravel = 6.0;
    static constexpr double kAsphalt = 10.0;
    static constexpr double kWallBoards = 32.0; // four boards along a wall
    static constexpr double kTyres = 4.0;
};

// The advertising boards' invented brands, in the order the wall pictures show them.
const std::vector<std::string>& TrackBrands();

// The frame counts of the lights, as the race's lights set them: the start board 0 to 5 red lights, a pit
// light 0 off, 1 green, 2 red, 3 off, 4 flashing.
constexpr int kStartLightFrames = 6;
constexpr int kPitLightFrames = 5;

// Every picture file of the generated tracks (frames and all), in a fixed order: 24-bit BMP, or 32-bit TGA
// for the pictures with an alpha channel (the clouds).
std::vector<NamedFile> TrackPictureFiles(int garages);

// The cloud pictures a session chooses among (the tracks folder's COMMON\LOGOMAP.MAS): fair-weather layers
// "CLOUDS<n><tile>.TGA" and rain layers "CLOUDR<n><tile>.TGA", each of four tiles A to D, 32-bit TGA.
std::vector<NamedFile> CloudPictureFiles();
// The effects' pictures terrain.ini's reactions name (the tracks folder's COMMON\CMAPS.MAS): smoke, dust,
// spray, tyre marks and the groove, sparks, rain and flames, 32-bit TGA with their shape in the alpha.
std::vector<NamedFile> EffectPictureFiles();

} // namespace tools

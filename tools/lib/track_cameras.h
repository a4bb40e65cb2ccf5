#pragma once

#include <string>

#include "lib/track_builder.h"

// The trackside TV cameras of a generated track: the camera file ("<name>.cam") the game reads beside the
// scene file. Tracking cameras stand outside the barriers at equal distances round the circuit (on the
// outside of the nearest turn), each covering the stretch around it and zooming with distance; a static
// camera looks down on the tightest turn from high outside it; a camera on rails runs beside the longest
// straight after the start straight, keeping pace with the car.
namespace tools {

// File name of the camera file of a track: the scene file's with ".cam".
std::string TrackCamerasName(const TrackScene& scene);

// The camera file's text for the track (its layout places the cameras).
std::string BuildTrackCameras(const TrackScene& scene);

// Writes the camera file into folder (which must exist). False with the reason in error.
bool WriteTrackCameras(const TrackScene& scene, const std::string& folder, std::string* error = nullptr);

} // namespace tools

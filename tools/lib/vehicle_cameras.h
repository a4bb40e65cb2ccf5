#pragma once

#include <string>

// The demo content's vehicle cameras: the camera file "default.cfg" the game reads from its save folder when
// the player has no camera file of his own. The cameras are placed for the demo car, whose camera target
// is its driver's eye point (tools/lib/demo_car_geometry.h): the nose camera low ahead of the front axle,
// the cockpit at the eye, the TV cockpit above and behind the driver's head, the chase camera (SWINGMAN)
// six metres behind and above, and two extras (a sidepod camera and a high chase camera).
namespace tools {

// The file name in the save folder.
constexpr const char* kVehicleCamerasName = "default.cfg";

// The camera file's text.
std::string BuildVehicleCameras();

// Writes the camera file into folder (which must exist). False with the reason in error.
bool WriteVehicleCameras(const std::string& folder, std::string* error = nullptr);

} // namespace tools

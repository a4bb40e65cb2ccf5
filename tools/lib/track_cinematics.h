#pragma once

#include <string>

// The pre-race TV script of a track ("<name>.cin" beside its scene file), made from the track's own camera
// file so that it cuts between cameras the track really has: the opening greeting on the first camera of the
// file (its static camera when it has one), the welcome, the track and the weather on the next tracking
// cameras, then the grid walk, and the player's own camera again at the end.
namespace tools {

// The names of the trackside cameras in a camera file's text, in file order: static cameras, then tracking.
struct TrackCameraNames {
    std::string staticCameras[128];
    std::string trackingCameras[128];
    int staticCount = 0;
    int trackingCount = 0;
};
TrackCameraNames ReadTrackCameraNames(const std::string& cameraFileText);

// The script file's text for a track with these cameras.
std::string BuildTrackCinematics(const TrackCameraNames& cameras);

// Reads the camera file and writes the script file beside it (".cin" in place of ".cam"). False with the
// reason in error.
bool WriteTrackCinematics(const std::string& cameraFile, std::string* error = nullptr);

// The script file's path for a camera file's.
std::string TrackCinematicsPath(const std::string& cameraFile);

} // namespace tools

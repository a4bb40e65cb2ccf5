#include "lib/track_cameras.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "lib/images.h"

namespace tools {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Tracking cameras round the circuit, the first at the start line.
constexpr int kTrackingCameras = 8;
// Where they stand: beyond the wall (m) and above the road (m).
constexpr double kBeyondWall = 5.0;
constexpr double kCameraHeight = 7.0;
// Each covers this share of its stretch of the lap with its activation sphere, so that the spheres overlap.
constexpr double kCoverage = 0.65;
// Field of view (degrees, horizontal and vertical) at 35 m and less; farther the cameras zoom in.
constexpr double kTrackingFov[2] = {40.0, 30.0};
// Fraction of the remaining turn per second.
constexpr double kTrackingRate = 4.0;
constexpr double kClip[2] = {1.0, 1500.0};
// The static camera high outside the far turn: height (m), distance beyond the wall (m), sphere radius (m).
constexpr double kHighHeight = 40.0;
constexpr double kHighBeyondWall = 15.0;
constexpr double kHighRadius = 110.0;
constexpr double kHighFov[2] = {55.0, 41.25};
// The camera on rails beside the back straight: height (m), the share of the straight its sphere and its
// rails cover, and the run-out of the rails past the covered stretch (m).
constexpr double kRailHeight = 2.0;
constexpr double kRailShare = 0.6;
constexpr double kRailRunOut = 40.0;
constexpr double kRailFov[2] = {60.0, 45.0};
// Flags of the camera file: zoom with distance, move with the car.
constexpr int kZoom = 1;
constexpr int kMoveWithCar = 2;

struct Point {
    double x;
    double y;
    double z;
};

// A value as the file shows it (six decimals): rounding leftovers such as -1e-14 and negative zeros read 0.
double Clean(double v) {
    return std::round(v * 1e6) / 1e6 + 0.0;
}

// The view convention's negated coordinate.
double Negated(double v) {
    return Clean(-v);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A point of the centreline at distance s (m) from the start of the main straight, driven counter-clockwise
// seen from above, with the unit vector towards the outside.
void CentrelineAt(const TrackLayout& layout, double s, Point& position, Point& outward) {
    const double r = layout.straightX;
    const double half = layout.straightEndZ;
    const double straight = 2.0 * half;
    const double turn = kPi * r;
    const double lap = 2.0 * (straight + turn);
    s = std::fmod(std::fmod(s, lap) + lap, lap);
    if (s < straight) {
        position = {r, layout.roadY, -half + s};
        outward = {1.0, 0.0, 0.0};
    } else if (s < straight + turn) {
        const double a = (s - straight) / r;
        position = {r * std::cos(a), layout.roadY, half + r * std::sin(a)};
        outward = {std::cos(a), 0.0, std::sin(a)};
    } else if (s < 2.0 * straight + turn) {
        position = {-r, layout.roadY, half - (s - straight - turn)};
        outward = {-1.0, 0.0, 0.0};
    } else {
        const double a = kPi + (s - 2.0 * straight - turn) / r;
        position = {r * std::cos(a), layout.roadY, -half + r * std::sin(a)};
        outward = {std::cos(a), 0.0, std::sin(a)};
    }
}

// The view angles (pitch, yaw, roll; rad) of an eye looking at a target: the view's forward axis is
// (-sin yaw cos pitch, sin pitch, cos yaw cos pitch).
Point AimAngles(const Point& eye, const Point& target) {
    const double dx = target.x - eye.x;
    const double dy = target.y - eye.y;
    const double dz = target.z - eye.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    return {std::asin(dy / length), std::atan2(-dx, dz), 0.0};
}

struct Camera {
    const char* kind; // StaticCam or TrackingCam
    std::string name;
    Point eye;
    Point aim;
    double fov[2];
    int flags;
    Point activation;
    double radius;
    double trackingRate;
    double movementRate;
    std::vector<Point> path; // world points
};

// The block as the game writes it; positions in the view convention (negated world points).
std::string Block(const Camera& c) {
    const Point angles = AimAngles(c.eye, c.aim);
    std::string text = std::string(c.kind) + "=" + c.name + "\n{\n";
    text += Format("  Position=(%f, %f, %f)\n", Negated(c.eye.x), Negated(c.eye.y), Negated(c.eye.z));
    text += Format("  Orientation=(%f, %f, %f)\n", Clean(angles.x), Clean(angles.y), Clean(angles.z));
    text += Format("  Fov=(%f, %f)\n", c.fov[0], c.fov[1]);
    text += "  Clear=TRUE\n";
    text += "  Color=(0, 0, 0)\n";
    text += Format("  ClipPlanes=(%f, %f)\n", kClip[0], kClip[1]);
    text += Format("  LODMultiplier=(%f)\n", 1.0);
    text += Format("  Size=(%f, %f)\n", 1.0, 1.0);
    text += Format("  Center=(%f, %f)\n", 0.5, 0.5);
    text += Format("  MipmapLODBias=(%f)\n", 0.0);
    text += Format("  Flags1=(%d)\n", c.flags);
    text += "  Flags2=(0)\n";
    text += Format("  ActivationLocation=(%f, %f, %f)\n", Negated(c.activation.x), Negated(c.activation.y),
                   Negated(c.activation.z));
    text += Format("  ActivationRadius=(%f)\n", c.radius);
    if (std::string(c.kind) == "TrackingCam") {
        text += Format("  TrackingRate=(%f)\n", c.trackingRate);
        text += Format("  MovementRate=(%f)\n", c.movementRate);
        if (!c.path.empty()) {
            text += "  MovementPath\n  {\n";
            for (const Point& p : c.path) {
                text += Format("    ControlPoint=(%f, %f, %f)\n", Negated(p.x), Negated(p.y), Negated(p.z));
            }
            text += "  }\n";
        }
    }
    return text + "}\n";
}

} // namespace

std::string TrackCamerasName(const TrackScene& scene) {
    const std::string& scn = scene.scnName;
    const size_t dot = scn.rfind('.');
    return (dot == std::string::npos ? scn : scn.substr(0, dot)) + ".cam";
}

std::string BuildTrackCameras(const TrackScene& scene) {
    const TrackLayout& layout = scene.layout;
    const double r = layout.straightX;
    const double half = layout.straightEndZ;
    const double lap = 2.0 * (2.0 * half + kPi * r);
    std::vector<Camera> cameras;

    // Round the circuit from the start line (the middle of the main straight).
    const double spacing = lap / kTrackingCameras;
    for (int i = 0; i < kTrackingCameras; ++i) {
        Point centre;
        Point outward;
        CentrelineAt(layout, half + spacing * i, centre, outward);
        const double out = layout.wallOffset + kBeyondWall;
        Camera c{"TrackingCam",
                 Format("TV%02d", i + 1),
                 {centre.x + outward.x * out, centre.y + kCameraHeight, centre.z + outward.z * out},
                 centre,
                 {kTrackingFov[0], kTrackingFov[1]},
                 kZoom,
                 centre,
                 kCoverage * spacing,
                 kTrackingRate,
                 0.0,
                 {}};
        cameras.push_back(c);
    }

    // High outside the far turn, looking down on it.
    const Point apex{0.0, layout.roadY, half};
    Camera high{"StaticCam",
                "TURNHIGH",
                {0.0, kHighHeight, half + r + layout.wallOffset + kHighBeyondWall},
                apex,
                {kHighFov[0], kHighFov[1]},
                0,
                apex,
                kHighRadius,
                0.0,
                0.0,
                {}};
    cameras.push_back(high);

    // On rails outside the back straight (driven towards -z): it starts at the end nearer the car and keeps
    // pace with it.
    const double railX = -r - layout.wallOffset - kBeyondWall;
    const double reach = kRailShare * half;
    const Point middle{-r, layout.roadY, 0.0};
    Camera rail{"TrackingCam",
                "BACKRAIL",
                {railX, kRailHeight, reach},
                middle,
                {kRailFov[0], kRailFov[1]},
                kMoveWithCar,
                middle,
                reach,
                kTrackingRate,
                1.0,
                {}};
    for (double z : {reach + kRailRunOut, reach, reach / 3.0, -reach / 3.0, -reach, -reach - kRailRunOut}) {
        rail.path.push_back({railX, kRailHeight, z});
    }
    cameras.push_back(rail);

    std::string text = "// Generated by maketrack with the track scene; rebuild both with it, do not edit.\n";
    for (const Camera& c : cameras) {
        text += Block(c);
    }
    return text;
}

bool WriteTrackCameras(const TrackScene& scene, const std::string& folder, std::string* error) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::string text = BuildTrackCameras(scene);
    return WriteFileBytes(base + TrackCamerasName(scene), std::vector<uint8_t>(text.begin(), text.end()),
                          error);
}

} // namespace tools

#include "lib/track_cameras.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "lib/images.h"

namespace tools {
namespace {

// Tracking cameras round the circuit, the first at the start line: one every so many metres, at least this
// many.
constexpr int kTrackingCameras = 8;
constexpr double kTrackingSpacing = 250.0;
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
// The static camera high outside the tightest turn: height (m), distance beyond the barrier (m), least
// sphere radius (m).
constexpr double kHighHeight = 40.0;
constexpr double kHighBeyondWall = 15.0;
constexpr double kHighRadius = 110.0;
constexpr double kHighFov[2] = {55.0, 41.25};
// The camera on rails beside the longest straight after the first: height (m), the share of the straight its
// sphere and its rails cover, and the run-out of the rails past the covered stretch (m).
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
double CleanCamera(double v) {
    return std::round(v * 1e6) / 1e6 + 0.0;
}

// The view convention's negated coordinate.
double Negated(double v) {
    return CleanCamera(-v);
}

std::string FormatCamera(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatCamera(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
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
std::string CameraBlock(const Camera& c) {
    const Point angles = AimAngles(c.eye, c.aim);
    std::string text = std::string(c.kind) + "=" + c.name + "\n{\n";
    text += FormatCamera("  Position=(%f, %f, %f)\n", Negated(c.eye.x), Negated(c.eye.y), Negated(c.eye.z));
    text += FormatCamera("  Orientation=(%f, %f, %f)\n", CleanCamera(angles.x), CleanCamera(angles.y),
                         CleanCamera(angles.z));
    text += FormatCamera("  Fov=(%f, %f)\n", c.fov[0], c.fov[1]);
    text += "  Clear=TRUE\n";
    text += "  Color=(0, 0, 0)\n";
    text += FormatCamera("  ClipPlanes=(%f, %f)\n", kClip[0], kClip[1]);
    text += FormatCamera("  LODMultiplier=(%f)\n", 1.0);
    text += FormatCamera("  Size=(%f, %f)\n", 1.0, 1.0);
    text += FormatCamera("  Center=(%f, %f)\n", 0.5, 0.5);
    text += FormatCamera("  MipmapLODBias=(%f)\n", 0.0);
    text += FormatCamera("  Flags1=(%d)\n", c.flags);
    text += "  Flags2=(0)\n";
    text += FormatCamera("  ActivationLocation=(%f, %f, %f)\n", Negated(c.activation.x),
                         Negated(c.activation.y), Negated(c.activation.z));
    text += FormatCamera("  ActivationRadius=(%f)\n", c.radius);
    if (std::string(c.kind) == "TrackingCam") {
        text += FormatCamera("  TrackingRate=(%f)\n", c.trackingRate);
        text += FormatCamera("  MovementRate=(%f)\n", c.movementRate);
        if (!c.path.empty()) {
            text += "  MovementPath\n  {\n";
            for (const Point& p : c.path) {
                text +=
                    FormatCamera("    ControlPoint=(%f, %f, %f)\n", Negated(p.x), Negated(p.y), Negated(p.z));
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
    const TrackGeometry& g = scene.geometry;
    const CircuitDescription& d = g.Description();
    const double lap = g.Length();
    std::vector<Camera> cameras;
    auto centreAt = [&](double s) {
        const CentrePoint c = g.Line().At(s);
        return Point{c.x, g.GroundY(s, 0.0), c.z};
    };
    // The side of the nearest turn's outside at s: the right of a left turn.
    auto outsideAt = [&](double s) {
        double best = 1e300;
        int side = kSideRight;
        for (int e = 0; e < static_cast<int>(d.elements.size()); ++e) {
            const CircuitElement& element = d.elements[static_cast<size_t>(e)];
            if (element.kind != CircuitElement::kArc) {
                continue;
            }
            const double middle = g.Line().ElementStart(e) + 0.5 * element.length;
            double apart = std::fabs(std::fmod(s - middle + 1.5 * lap, lap) - 0.5 * lap);
            if (apart < best) {
                best = apart;
                side = element.angle > 0.0 ? kSideRight : kSideLeft;
            }
        }
        return side;
    };
    auto beside = [&](double s, int side, double beyond, double height) {
        const CrossSection c = g.At(s);
        const double sign = side == kSideRight ? 1.0 : -1.0;
        const double offset = c.sides[side].barrierOffset + beyond;
        const double x = c.centre.x + c.centre.right.x * sign * offset;
        const double z = c.centre.z + c.centre.right.z * sign * offset;
        return Point{x, g.GroundY(s, sign * c.sides[side].barrierOffset) + height, z};
    };

    // Round the circuit, the first half a spacing past the start line (where the gantry's post stands).
    const int count = std::max(kTrackingCameras, static_cast<int>(std::lround(lap / kTrackingSpacing)));
    const double spacing = lap / count;
    for (int i = 0; i < count; ++i) {
        const double s = spacing * (i + 0.5);
        const Point centre = centreAt(s);
        // Beside the pit complex the pit wall and the building would stand between camera and cars.
        const PitLayout& pits = g.Pits();
        const bool byPits = pits.present && g.Within(s, pits.apronStart, pits.apronEnd);
        const int side = byPits ? 1 - pits.side : outsideAt(s);
        Camera c{"TrackingCam",
                 FormatCamera("TV%02d", i + 1),
                 beside(s, side, kBeyondWall, kCameraHeight),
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

    // High outside the tightest turn, looking down on its middle.
    int tightest = -1;
    for (int e = 0; e < static_cast<int>(d.elements.size()); ++e) {
        const CircuitElement& element = d.elements[static_cast<size_t>(e)];
        if (element.kind == CircuitElement::kArc &&
            (tightest < 0 || element.radius < d.elements[static_cast<size_t>(tightest)].radius)) {
            tightest = e;
        }
    }
    if (tightest >= 0) {
        const CircuitElement& turn = d.elements[static_cast<size_t>(tightest)];
        const double middle = g.Line().ElementStart(tightest) + 0.5 * turn.length;
        const Point apex = centreAt(middle);
        Camera high{"StaticCam",
                    "TURNHIGH",
                    beside(middle, turn.angle > 0.0 ? kSideRight : kSideLeft, kHighBeyondWall, kHighHeight),
                    apex,
                    {kHighFov[0], kHighFov[1]},
                    0,
                    apex,
                    std::max(kHighRadius, 0.6 * turn.length + turn.radius),
                    0.0,
                    0.0,
                    {}};
        cameras.push_back(high);
    }

    // On rails outside the longest straight after the first: it starts at the end nearer the car and keeps
    // pace with it.
    int longest = -1;
    for (int e = 1; e < static_cast<int>(d.elements.size()); ++e) {
        const CircuitElement& element = d.elements[static_cast<size_t>(e)];
        if (element.kind == CircuitElement::kStraight &&
            (longest < 0 || element.length > d.elements[static_cast<size_t>(longest)].length)) {
            longest = e;
        }
    }
    if (longest >= 0) {
        const double start = g.Line().ElementStart(longest);
        const double length = d.elements[static_cast<size_t>(longest)].length;
        const double middle = start + 0.5 * length;
        const double reach = kRailShare * 0.5 * length;
        const int side = outsideAt(middle);
        Camera rail{"TrackingCam",
                    "BACKRAIL",
                    beside(middle - reach, side, kBeyondWall, kRailHeight),
                    centreAt(middle),
                    {kRailFov[0], kRailFov[1]},
                    kMoveWithCar,
                    centreAt(middle),
                    reach,
                    kTrackingRate,
                    1.0,
                    {}};
        for (double along :
             {-reach - kRailRunOut, -reach, -reach / 3.0, reach / 3.0, reach, reach + kRailRunOut}) {
            rail.path.push_back(beside(middle + along, side, kBeyondWall, kRailHeight));
        }
        cameras.push_back(rail);
    }

    std::string text = "// Generated by maketrack with the track scene; rebuild both with it, do not edit.\n";
    for (const Camera& c : cameras) {
        text += CameraBlock(c);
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

#pragma once

// Shared by the track builder's sources only.
#include <map>
#include <string>
#include <vector>

#include "lib/track_builder.h"

namespace tools {

// Collects what a scene is made of: the archive's files, the SCN's instance blocks and groups, and the
// scene's counts.
class SceneWriter {
public:
    explicit SceneWriter(TrackScene& scene) : scene_(scene) {}

    // Adds a mesh file to the archive once; the faces of later instances of it are counted by Instance.
    void Mesh(const std::string& file, TrackMesh& mesh);
    void File(const std::string& name, std::vector<uint8_t> bytes);
    // An INSTANCE block of a mesh added before, with extra lines (each "  KEY=VALUE\n"); drawn false for
    // instances that are never drawn (RENDER=FALSE), which the caller's lines say. In group when given.
    void Instance(const std::string& name, const std::string& meshFile, const std::string& extra,
                  bool drawn = true, const std::string& group = std::string());
    // Cars' instances count apart.
    void CarInstance(const std::string& name, const std::string& meshFile, const std::string& extra);

    const std::string& Blocks() const { return blocks_; }
    std::string Groups() const;
    TrackScene& Scene() { return scene_; }

private:
    TrackScene& scene_;
    std::string blocks_;
    std::map<std::string, int32_t> faces_;
    std::vector<std::string> groupOrder_;
    std::map<std::string, std::vector<std::string>> groups_;
};

// Formats with up to three doubles.
std::string Format(const char* format, double a = 0.0, double b = 0.0, double c = 0.0);
std::string NumberedName(const char* stem, int n, int digits = 2);
// "  POS=(x,y,z)\n  ORIENT=(0,yaw,0)\n"
std::string Pose(V3 position, double yaw);

// A world point of a cross-section at a lateral offset (m, positive right) and a lift above the described
// surface.
V3 SectionPoint(const CrossSection& section, double lateral, double lift);
// The yaw (rad, about y) that turns an object's +z axis to point along a horizontal direction.
double YawTowards(double dx, double dz);

// The land's height (m) at a world point: under and near the track a little below its lowest surface, rising
// into gentle hills away from it.
class Land {
public:
    explicit Land(const TrackGeometry& geometry) : geometry_(geometry) {}
    double Y(double x, double z) const;
    // The lap distance and lateral offset of the nearest centreline point.
    void Nearest(double x, double z, double& s, double& lateral) const;

private:
    const TrackGeometry& geometry_;
};

// The scenery beside the track: the pit building and its garages, pit wall, gantry and lights, grandstands,
// marshal posts, light towers, bridges, trees, the sky box and cloud layers, the turning sign.
void AddScenery(const TrackGeometry& geometry, const Land& land, SceneWriter& writer, TrackLayout& layout);

} // namespace tools

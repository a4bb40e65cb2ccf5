#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/images.h"
#include "lib/track_builder.h"
#include "lib/track_cameras.h"
#include "lib/vehicle_cameras.h"

namespace fs = std::filesystem;

namespace {

std::string Committed(const fs::path& path) {
    std::vector<uint8_t> bytes;
    if (!tools::ReadFileBytes(path.string(), bytes)) {
        return "(cannot be read)";
    }
    return std::string(bytes.begin(), bytes.end());
}

// The demo content's camera files are what their generators make: the circuit's trackside cameras beside
// its scene (maketrack) and the default vehicle cameras in the save folder (makecams).
TEST(DemoCameraFilesTest, TheCommittedCameraFilesAreTheGeneratedOnes) {
    const fs::path circuit = fs::path(VARONDA_DEMO_DIR) / "SeasonData/Circuits/Demo";
    const tools::TrackScene track = tools::BuildTrack(tools::TrackOptions{});
    EXPECT_EQ(tools::TrackCamerasName(track), "Demo.cam");
    EXPECT_EQ(Committed(circuit / tools::TrackCamerasName(track)), tools::BuildTrackCameras(track))
        << "run maketrack " << circuit.string();

    const fs::path save = fs::path(VARONDA_DEMO_DIR) / "SAVE";
    EXPECT_EQ(Committed(save / tools::kVehicleCamerasName), tools::BuildVehicleCameras())
        << "run makecams " << save.string();
}

// The trackside cameras stand outside the walls round the whole lap: every centreline point, a metre apart,
// lies inside some camera's activation sphere, and no camera stands on the road (the high one may hang over
// it).
TEST(DemoCameraFilesTest, TheTracksideCamerasCoverTheWholeLap) {
    const tools::TrackScene track = tools::BuildTrack(tools::TrackOptions{});
    const std::string text = tools::BuildTrackCameras(track);
    struct Sphere {
        float x, y, z, r;
    };
    std::vector<Sphere> spheres;
    std::vector<Sphere> eyes;
    size_t at = 0;
    while ((at = text.find("Position=(", at)) != std::string::npos) {
        Sphere eye{};
        ASSERT_EQ(std::sscanf(text.c_str() + at, "Position=(%f, %f, %f)", &eye.x, &eye.y, &eye.z), 3);
        eyes.push_back(eye);
        Sphere s{};
        at = text.find("ActivationLocation=(", at);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(text.c_str() + at, "ActivationLocation=(%f, %f, %f)", &s.x, &s.y, &s.z), 3);
        at = text.find("ActivationRadius=(", at);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(text.c_str() + at, "ActivationRadius=(%f)", &s.r), 1);
        spheres.push_back(s);
    }
    // One tracking camera every 250 m or so, the high one over the hairpin, the one on rails.
    ASSERT_EQ(spheres.size(), 15u);
    const tools::Centreline& line = track.geometry.Line();
    for (double s = 0.0; s < line.Length(); s += 1.0) {
        const tools::CentrePoint p = line.At(s);
        bool covered = false;
        for (const Sphere& sphere : spheres) {
            // The locations are in the view convention: negated world points.
            const double dx = p.x + sphere.x;
            const double dz = p.z + sphere.z;
            covered = covered || dx * dx + dz * dz <= sphere.r * sphere.r;
        }
        EXPECT_TRUE(covered) << "lap distance " << s;
    }
    for (const Sphere& eye : eyes) {
        double s = 0.0;
        double lateral = 0.0;
        line.Nearest(-eye.x, -eye.z, s, lateral);
        if (-eye.y > track.geometry.GroundY(s, lateral) + 20.0) {
            continue; // the high camera may look down from over the road
        }
        const tools::CrossSection section = track.geometry.At(s);
        EXPECT_GT(std::fabs(lateral),
                  section.sides[lateral < 0.0 ? tools::kSideLeft : tools::kSideRight].roadEdge)
            << "a camera at lap distance " << s << " at " << -eye.x << ", " << -eye.z;
    }
}

} // namespace

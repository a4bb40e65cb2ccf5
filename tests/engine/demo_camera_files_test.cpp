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

// The trackside cameras stand outside the walls round the whole lap: every centreline point lies inside
// some camera's activation sphere.
TEST(DemoCameraFilesTest, TheTracksideCamerasCoverTheWholeLap) {
    const tools::TrackScene track = tools::BuildTrack(tools::TrackOptions{});
    const std::string text = tools::BuildTrackCameras(track);
    struct Sphere {
        float x, y, z, r;
    };
    std::vector<Sphere> spheres;
    size_t at = 0;
    while ((at = text.find("ActivationLocation=(", at)) != std::string::npos) {
        Sphere s{};
        ASSERT_EQ(std::sscanf(text.c_str() + at, "ActivationLocation=(%f, %f, %f)", &s.x, &s.y, &s.z), 3);
        at = text.find("ActivationRadius=(", at);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(text.c_str() + at, "ActivationRadius=(%f)", &s.r), 1);
        spheres.push_back(s);
    }
    ASSERT_EQ(spheres.size(), 10u);
    const tools::TrackLayout& layout = track.layout;
    const float r = layout.straightX;
    const float half = layout.straightEndZ;
    for (int i = 0; i < 360; ++i) {
        // A point of the centreline: the straights and the two turns.
        float x = 0.0f;
        float z = 0.0f;
        const float u = static_cast<float>(i) / 360.0f * 4.0f;
        if (u < 1.0f) {
            x = r;
            z = -half + 2.0f * half * u;
        } else if (u < 2.0f) {
            x = r * std::cos((u - 1.0f) * 3.14159265f);
            z = half + r * std::sin((u - 1.0f) * 3.14159265f);
        } else if (u < 3.0f) {
            x = -r;
            z = half - 2.0f * half * (u - 2.0f);
        } else {
            x = r * std::cos((u - 2.0f) * 3.14159265f);
            z = -half + r * std::sin((u - 2.0f) * 3.14159265f);
        }
        bool covered = false;
        for (const Sphere& s : spheres) {
            // The locations are in the view convention: negated world points.
            const float dx = x + s.x;
            const float dz = z + s.z;
            covered = covered || dx * dx + dz * dz <= s.r * s.r;
        }
        EXPECT_TRUE(covered) << x << ", " << z;
    }
}

} // namespace

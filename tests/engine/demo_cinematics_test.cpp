#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/images.h"
#include "lib/track_cinematics.h"

namespace demo_cinematics_test {

namespace fs = std::filesystem;

namespace {

std::string Committed(const fs::path& path) {
    std::vector<uint8_t> bytes;
    if (!tools::ReadFileBytes(path.string(), bytes)) {
        return "(cannot be read)";
    }
    return std::string(bytes.begin(), bytes.end());
}

// The demo circuit's pre-race script is what makecin makes of the circuit's committed camera file.
TEST(DemoCinematicsTest, TheCommittedScriptIsTheOneMadeFromTheCircuitsCameras) {
    const fs::path cameras = fs::path(VARONDA_DEMO_DIR) / "SeasonData/Circuits/Demo/Demo.cam";
    const tools::TrackCameraNames names = tools::ReadTrackCameraNames(Committed(cameras));
    ASSERT_GT(names.staticCount + names.trackingCount, 0);
    EXPECT_EQ(tools::TrackCinematicsPath(cameras.string()),
              (fs::path(VARONDA_DEMO_DIR) / "SeasonData/Circuits/Demo/Demo.cin").string());
    EXPECT_EQ(Committed(tools::TrackCinematicsPath(cameras.string())), tools::BuildTrackCinematics(names))
        << "run makecin " << cameras.string();
}

// Only the block headers of trackside cameras name cameras, and a name that could break the script's lines
// is left out; the script cuts to the static camera first and to at most three tracking cameras.
TEST(DemoCinematicsTest, TheScriptCutsBetweenTheCamerasTheFileNames) {
    const tools::TrackCameraNames names = tools::ReadTrackCameraNames(
        "TrackingCam=T1\n{\n  Position=(0, 0, 0)\n}\nLocalCam=COCKPIT\n  StaticCam=High\r\n"
        "TrackingCam=bad name\nTrackingCam=T2\nTrackingCam=}\nTrackingCam=T3\nTrackingCam=T4\n");
    ASSERT_EQ(names.staticCount, 1);
    ASSERT_EQ(names.trackingCount, 4);
    EXPECT_EQ(names.staticCameras[0], "High");
    EXPECT_EQ(names.trackingCameras[3], "T4");
    const std::string script = tools::BuildTrackCinematics(names);
    std::vector<std::string> cuts;
    for (size_t at = 0; (at = script.find("Camera = ", at)) != std::string::npos; at += 9) {
        cuts.push_back(script.substr(at + 9, script.find('\n', at) - at - 9));
    }
    EXPECT_EQ(cuts, (std::vector<std::string>{"High", "T1", "T2", "T3", "<player>"}));
    EXPECT_NE(script.find("Type = GRIDWALK"), std::string::npos);
    EXPECT_EQ(tools::TrackCinematicsPath("a.b/track"), "a.b/track.cin");
}

} // namespace

} // namespace demo_cinematics_test

// The demo's team icons, themed strips and season icon are what maketeampics makes, and each picture the
// menus build a name for exists under that name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/demo_car.h"
#include "lib/images.h"
#include "lib/team_pictures.h"

namespace {

TEST(TeamPicturesTest, TheCommittedPicturesAreWhatTheToolMakes) {
    const std::string season = std::string(VARONDA_DEMO_DIR) + "/SeasonData/";
    const std::vector<tools::NamedFile> files = tools::TeamPictureFiles();
    // The team icons, the two themed strips, the theme movie and the season's icon.
    ASSERT_EQ(files.size(), tools::DemoTeams().size() + 4);
    for (const tools::NamedFile& file : files) {
        std::vector<uint8_t> committed;
        ASSERT_TRUE(tools::ReadFileBytes(season + file.name, committed))
            << file.name << ": run maketeampics " << season;
        EXPECT_TRUE(committed == file.bytes) << file.name << ": run maketeampics " << season;
    }
    // Every team of the field has its icon.
    for (const tools::DemoTeam& team : tools::DemoTeams()) {
        bool found = false;
        for (const tools::NamedFile& file : files) {
            found = found || file.name == std::string("Vehicles/Demo/") + team.name + "Icon.bmp";
        }
        EXPECT_TRUE(found) << team.name;
    }
}

} // namespace

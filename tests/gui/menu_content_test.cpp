/*
 * Builds the menu script, archive and credits text in memory and compares each with its file under
 * the demo directory, so a stale or hand-edited file fails.
 */
#include "lib/menu_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/osc_reader.h"
#include "lib/menu_content_credits.h"
#include "temp_dir.h"

namespace {

// The committed menus are what the tool writes: run "makemenus data/demo/OPTIONS" after changing it.
TEST(MenuContentTest, TheDemoMenusAreWhatMakemenusWrites) {
    const std::string script = tools::BuildMenuScript();
    const std::vector<uint8_t> archive = tools::BuildMenuArchive();
    // Stops here, since an empty archive would equal an empty file below.
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(ReadAll(std::string(VARONDA_DEMO_DIR) + "/OPTIONS/zorv2k2.osc"), script)
        << "run makemenus data/demo/OPTIONS";
    // A plain == keeps the archive's binary bytes out of the failure message.
    EXPECT_TRUE(ReadAll(std::string(VARONDA_DEMO_DIR) + "/OPTIONS/MENUS.MAS") ==
                std::string(archive.begin(), archive.end()))
        << "run makemenus data/demo/OPTIONS";
    EXPECT_EQ(ReadAll(std::string(VARONDA_DEMO_DIR) + "/OPTIONS/credits.txt"), tools::BuildCreditsText())
        << "run makemenus data/demo/OPTIONS";
    EXPECT_EQ(tools::BuildMenuScript(), script) << "the same bytes each run";
}

} // namespace

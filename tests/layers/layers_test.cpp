/*
 * Holds the source tree to its include rules and tests the checker that judges it. The first test
 * runs CheckTree over the real tree with the game library's exception list and fails with the
 * violations it returns. The parameterised cases each build a scratch tree of stub headers and one
 * file with a single include, so the verdict rests on that pair of layers alone. The last test
 * calls CheckTree three times on one scratch tree and rewrites a file before the third call, so
 * its steps depend on their order.
 */
#include "layer_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// The game library's upward includes still allowed: none. Never raise it.
constexpr size_t kMostExceptions = 0;

TEST(LayersTest, NoFileOfTheTreeIncludesALayerAboveItsOwn) {
    const std::vector<layers::Exception>& exceptions = layers::GameLibraryExceptions();
    const std::vector<layers::Violation> violations = layers::CheckTree(VARONDA_SOURCE_DIR, exceptions);
    // Gathers the violations into one message, so a single failing run names all the offending
    // includes, not just the first.
    std::string report;
    for (const layers::Violation& violation : violations) {
        report += layers::Describe(violation) + "\n";
    }
    // EXPECT rather than ASSERT: the count below is still printed and the cap still checked when
    // the tree has violations.
    EXPECT_TRUE(violations.empty()) << report;
    std::printf("The game library's upward includes still allowed: %zu\n", exceptions.size());
    // CheckTree accepts an upward include that is added together with its list entry, so only this
    // cap catches that pair. With the cap at 0, one entry fails as 1 <= 0.
    EXPECT_LE(exceptions.size(), kMostExceptions) << "the list of exceptions only shrinks";
}

// One row of the table below. verdict is read through its first character, so an allowed case
// needs "" and not a null pointer.
struct IncludeCase {
    const char* file;    // the including file, relative to the tree's root
    const char* line;    // its one include line
    const char* verdict; // "" when allowed, else a part of the reason given
};

class LayersRuleTest : public ::testing::TestWithParam<IncludeCase> {};

// A small tree with one header in each layer the cases include, and the case's file.
TEST_P(LayersRuleTest, IncludeIsJudgedByTheLayersOfBothFiles) {
    const IncludeCase& c = GetParam();
    TempDir tree;
    // A header has to exist here for its layer to be judged: an include that resolves to no file
    // of the tree counts as a system header and meets only the foreign-library rule. A new case
    // that includes another header therefore needs it added to this list, or a forbidden include
    // would pass unnoticed.
    for (const char* header :
         {"src/core/config.h", "src/platform/files.h", "src/platform/window/window.h", "src/engine/engine.h",
          "src/physics/body.h", "src/game/game.h", "src/vehicle/dynman.h", "src/net/netcomm.h",
          "src/audio/sound.h", "src/presentation/camera.h", "src/session/game.h",
          "src/platform/dialog/dialog.h", "src/net/serverlist/server_list.h", "tests/support/temp_dir.h",
          "tests/support/net_support/lossy_link.h"}) {
        // The stubs include nothing, so they can add no violation of their own to the case's
        // result.
        tree.Write(header, "#pragma once\n");
    }
    tree.Write(c.file, std::string("// the case\n") + c.line + "\nint x;\n");

    const std::vector<layers::Violation> violations = layers::CheckTree(tree.Path());
    if (c.verdict[0] == '\0') {
        // The message is built only when the expectation fails, and then the list has a front
        // element to describe.
        EXPECT_TRUE(violations.empty()) << layers::Describe(violations.front());
        return;
    }
    // ASSERT, because the lines below index the first element. Exactly one also means that the
    // stub headers drew no complaint.
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0].file, c.file);
    EXPECT_NE(violations[0].reason.find(c.verdict), std::string::npos) << layers::Describe(violations[0]);
    if (violations[0].line != 0) {
        EXPECT_EQ(violations[0].line, 2);
    }
}

// Verdicts use layer names, which can differ from folder names: src/game is "services",
// src/audio/mpeg "mpeg decoder", src/apps/vizcal "configuration tool". A nested folder can be a
// layer of its own, so src/net may include net/serverlist while src/net/serverlist may not include
// net. The row with "  #  include \"../game/game.h\"" covers spaces around the # and a path taken
// from the including file: from src/core it reaches src/game/game.h, hence "core includes
// services".
INSTANTIATE_TEST_SUITE_P(
    Arrows, LayersRuleTest,
    ::testing::Values(
        IncludeCase{"src/core/a.cpp", "#include \"platform/files.h\"", ""},
        IncludeCase{"src/core/a.cpp", "#include \"engine/engine.h\"", "core includes engine"},
        IncludeCase{"src/core/a.cpp", "  #  include \"../game/game.h\"", "core includes services"},
        IncludeCase{"src/platform/a.cpp", "#include \"core/config.h\"", "platform includes core"},
        IncludeCase{"src/platform/a.cpp", "#include \"platform/window/window.h\"",
                    "platform includes platform/window"},
        IncludeCase{"src/engine/a.cpp", "#include <game/game.h>", "engine includes services"},
        IncludeCase{"src/engine/a.cpp", "#include \"platform/window/window.h\"", ""},
        IncludeCase{"src/physics/car/a.cpp", "#include \"core/config.h\"", ""},
        IncludeCase{"src/physics/car/a.cpp", "#include \"platform/files.h\"", "physics includes platform"},
        IncludeCase{"src/physics/a.h", "#include \"vehicle/dynman.h\"", "physics includes vehicle"},
        IncludeCase{"src/net/transport/a.cpp", "#include \"platform/files.h\"", ""},
        IncludeCase{"src/net/transport/a.cpp", "#include \"net/netcomm.h\"", "transport includes net"},
        IncludeCase{"src/net/transport/a.cpp", "#include \"vehicle/dynman.h\"", "transport includes vehicle"},
        IncludeCase{"src/net/serverlist/a.cpp", "#include \"platform/files.h\"", ""},
        IncludeCase{"src/net/serverlist/a.cpp", "#include \"net/netcomm.h\"", "serverlist includes net"},
        IncludeCase{"src/net/serverlist/a.cpp", "#include \"vehicle/dynman.h\"",
                    "serverlist includes vehicle"},
        IncludeCase{"src/net/a.cpp", "#include \"net/serverlist/server_list.h\"", ""},
        IncludeCase{"src/audio/mpeg/a.cpp", "#include \"audio/sound.h\"", "mpeg decoder includes audio"},
        IncludeCase{"src/audio/mpeg/a.cpp", "#include <mpg123.h>", "only the platform layer"},
        IncludeCase{"tests/audio/mpeg/a_test.cpp", "#include <mpg123.h>", ""},
        IncludeCase{"src/vehicle/a.cpp", "#include \"physics/body.h\"", ""},
        IncludeCase{"src/vehicle/a.cpp", "#include \"game/game.h\"", ""},
        IncludeCase{"src/vehicle/a.cpp", "#include \"net/netcomm.h\"", "vehicle includes net"},
        IncludeCase{"src/game/a.cpp", "#include \"session/game.h\"", "services includes session"},
        IncludeCase{"src/audio/a.cpp", "#include \"presentation/camera.h\"", "audio includes presentation"},
        IncludeCase{"src/net/a.cpp", "#include \"vehicle/dynman.h\"", ""},
        IncludeCase{"src/session/a.cpp", "#include \"net/netcomm.h\"", ""},
        IncludeCase{"tests/vehicle/a_test.cpp", "#include \"session/game.h\"", ""},
        IncludeCase{"src/apps/varonda/main.cpp", "#include \"game/game.h\"", ""},
        IncludeCase{"src/apps/varonda/main.cpp", "#include \"platform/dialog/dialog.h\"",
                    "game program includes platform/dialog"},
        IncludeCase{"src/apps/vizcal/a.cpp", "#include \"platform/dialog/dialog.h\"", ""},
        IncludeCase{"src/apps/vizcal/a.cpp", "#include \"engine/engine.h\"", ""},
        IncludeCase{"src/apps/vizcal/a.cpp", "#include \"game/game.h\"",
                    "configuration tool includes services"},
        IncludeCase{"src/apps/vizcal/a.cpp", "#include \"physics/body.h\"",
                    "configuration tool includes physics"},
        IncludeCase{"tests/apps/vizcal/a_test.cpp", "#include \"vehicle/dynman.h\"",
                    "tests of configuration tool includes vehicle"},
        IncludeCase{"tools/lib/a.cpp", "#include \"engine/engine.h\"", "tools includes engine"},
        IncludeCase{"tests/physics/a_test.cpp", "#include \"temp_dir.h\"", ""},
        IncludeCase{"tests/physics/a_test.cpp", "#include \"engine/engine.h\"",
                    "tests of physics includes engine"},
        IncludeCase{"tests/session/a_test.cpp", "#include \"net_support/lossy_link.h\"", ""},
        IncludeCase{"tests/net/transport/a_test.cpp", "#include \"net_support/lossy_link.h\"", ""},
        IncludeCase{"tests/core/a_test.cpp", "#include \"net_support/lossy_link.h\"",
                    "tests of core includes transport test support"},
        IncludeCase{"tests/support/net_support/a.cpp", "#include \"vehicle/dynman.h\"",
                    "transport test support includes vehicle"},
        IncludeCase{"tests/platform_gfx/a_test.cpp", "#include \"core/config.h\"",
                    "tests of platform/gfx includes core"},
        IncludeCase{"src/engine/a.cpp", "#include <SDL2/SDL.h>", "only the platform layer"},
        IncludeCase{"src/net/transport/a.cpp", "#include <sys/socket.h>", "only the platform layer"},
        IncludeCase{"src/platform/window/a.cpp", "#include <SDL2/SDL.h>", ""},
        IncludeCase{"src/newthing/a.cpp", "#include \"core/config.h\"", "no layer owns"}));

// An upward include on the list passes; without the list it is reported; a listed include the tree no
// longer has is reported as gone.
TEST(LayersExceptionTest, AListedUpwardIncludePassesAndAGoneOneIsReported) {
    TempDir tree;
    // The included header must be in the tree, or the include would pass as a system header and
    // the list would not be put to the test.
    tree.Write("src/race/steward.h", "#pragma once\n");
    tree.Write("src/vehicle/a.cpp", "#include \"race/steward.h\"\n");
    // The entry holds the include as the source spells it, "race/steward.h", not the path it
    // resolves to.
    const std::vector<layers::Exception> listed = {{"src/vehicle/a.cpp", "race/steward.h"}};
    EXPECT_TRUE(layers::CheckTree(tree.Path(), listed).empty());

    // The same tree without the list shows that the pass above came from the exception and not
    // from the rules.
    const std::vector<layers::Violation> unlisted = layers::CheckTree(tree.Path());
    ASSERT_EQ(unlisted.size(), 1u);
    EXPECT_NE(unlisted[0].reason.find("vehicle includes race"), std::string::npos);

    // The file stays but loses its include, which leaves the list entry with nothing to match.
    tree.Write("src/vehicle/a.cpp", "int x;\n");
    const std::vector<layers::Violation> gone = layers::CheckTree(tree.Path(), listed);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].file, "src/vehicle/a.cpp");
    // A stale entry has to fail, since it would let the same include come back unreported.
    EXPECT_NE(gone[0].reason.find("take it off the list"), std::string::npos);
}

} // namespace

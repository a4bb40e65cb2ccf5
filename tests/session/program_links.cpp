#include <gtest/gtest.h>

#include "session/game.h"

// The game suites run with the program's links in place, as the program runs: the lower layers reach the
// managers above them (cameras, scenes, race control, menus) through them. A suite that wants a link absent
// sets it aside and puts it back.
namespace {

class ProgramLinks : public ::testing::Environment {
public:
    void SetUp() override { Game::LinkManagers(); }
};

[[maybe_unused]] ::testing::Environment* const kProgramLinks =
    ::testing::AddGlobalTestEnvironment(new ProgramLinks);

} // namespace

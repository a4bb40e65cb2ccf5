#include <gtest/gtest.h>

#include "game/game.h"

// A refusal is kept until a new session starts, and only the first one is said: a test that leaves the
// session refused silences the refusals of whichever test the shuffle runs next in the same process. Such a
// test fails itself, here, and the refusal is forgotten so the next one starts clean.
namespace {

class RefusalLeftBehind : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (gSession.Refused()) {
            ADD_FAILURE() << "the test left the session refused: " << gSession.refusal;
            gSession.ClearRefusal();
        }
    }
};

class InstallRefusalCheck : public ::testing::Environment {
public:
    void SetUp() override { ::testing::UnitTest::GetInstance()->listeners().Append(new RefusalLeftBehind); }
};

[[maybe_unused]] ::testing::Environment* const kInstallRefusalCheck =
    ::testing::AddGlobalTestEnvironment(new InstallRefusalCheck);

} // namespace

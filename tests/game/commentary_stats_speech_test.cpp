/*
 * Drives the commentary hooks of CommentaryStats directly and compares the phrase numbers they
 * queue, the phrases they cancel and the resets they ask for with fixed lists. A recording sink
 * replaces real speech, so no audio is needed. The fixture sets up the sink and the global options
 * before each test and puts the options back afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/plrfile.h"

namespace {

// The sink's lambdas capture nothing and record here instead. These outlive a single test, so
// SetUp must empty them.
std::vector<int32_t> gSaid;
std::vector<int32_t> gCancelled;
int gResets = 0;

// The hooks with a recording speech sink, the player in slot 3 and the commentary options on.
class CommentaryHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        gSaid.clear();
        gCancelled.clear();
        gResets = 0;
        // The player file and session are global, so their values are saved before being
        // overwritten; otherwise later tests would inherit them.
        savedDetail_ = gPlayerFile.commentaryDetail.value;
        savedVolume_ = gPlayerFile.announcerVolume.value;
        savedPhase_ = gSession.racePhase;
        gPlayerFile.commentaryDetail.value = 2;
        gPlayerFile.announcerVolume.value = 0.5f;
        gSession.racePhase = kPhaseBeforeStart;
        stats.speech.queue = [](int32_t phrase, int32_t, int32_t, int32_t) {
            gSaid.push_back(phrase);
            return true;
        };
        stats.speech.cancel = [](int32_t phrase) {
            gCancelled.push_back(phrase);
            return true;
        };
        stats.speech.stopAndReset = []() { ++gResets; };
        stats.playerSlot = 3;
    }
    void TearDown() override {
        gPlayerFile.commentaryDetail.value = savedDetail_;
        gPlayerFile.announcerVolume.value = savedVolume_;
        gSession.racePhase = savedPhase_;
    }

    // GoogleTest builds a new fixture for each test, so tyre marks and incident counts start
    // fresh.
    CommentaryStats stats;
    int32_t savedDetail_ = 2;
    float savedVolume_ = 0.5f;
    int savedPhase_ = 0;
};

TEST_F(CommentaryHooksTest, TyreWearNamesTheWheelUntilThreeAreMarked) {
    for (int wheel = 0; wheel < 4; ++wheel) {
        stats.OnTyreWorn(wheel);
    }
    // Wheels 0 and 1 get phrases of their own; from the third marked wheel on, the phrase is 105.
    EXPECT_EQ(gSaid, (std::vector<int32_t>{95, 97, 105, 105}));
    gSaid.clear();
    stats.OnTyreBadlyWorn(1);
    stats.OnTyreBadlyWorn(0);
    stats.OnTyreBadlyWorn(3);
    // There is no wheel 7, so four calls leave three phrases.
    stats.OnTyreBadlyWorn(7);
    EXPECT_EQ(gSaid, (std::vector<int32_t>{96, 94, 104}));
    gSession.racePhase = kPhaseOver;
    stats.OnTyreWorn(2);
    EXPECT_EQ(gSaid.size(), 3u);
}

TEST_F(CommentaryHooksTest, SessionTimeLeftAnnouncesEachCrossingOnce) {
    // Taking the second argument as the time step, 2699.0 + 2.0 = 2701.0 was above 2700, so this
    // call crosses it; the next starts from 2699.0 and stays silent.
    stats.OnSessionTimeLeft(2699.0, 2.0);
    stats.OnSessionTimeLeft(2697.0, 2.0);
    stats.OnSessionTimeLeft(1800.5, 2.0);
    stats.OnSessionTimeLeft(1799.5, 1.0);
    stats.OnSessionTimeLeft(179.0, 2.0);
    EXPECT_EQ(gSaid, (std::vector<int32_t>{35, 34, 278}));
    stats.OnSessionTimeLeft(0.0, 1.0);
    EXPECT_EQ(gResets, 1);
    stats.OnSessionEnd();
    EXPECT_EQ(gResets, 2);
    EXPECT_EQ(gSaid.back(), 275);
}

// Another car's penalty, handed to the race hooks (which name its driver).
std::vector<std::pair<int, std::string>> gOtherPenalties;

TEST_F(CommentaryHooksTest, PenaltiesAndIncidentsOfThePlayerByExactText) {
    // The links are static and shared by every CommentaryStats, so the copy must go back before
    // the test ends.
    const CommentaryRaceLinks savedLinks = CommentaryStats::links;
    gOtherPenalties.clear();
    CommentaryStats::links.onPenalty = [](int slot, const char* text) {
        // Builds a std::string from the text, so a null must not get this far.
        gOtherPenalties.emplace_back(slot, text);
    };
    stats.OnPenalty(3, "Cut Track");
    stats.OnPenalty(3, "Cut Track!");
    stats.OnPenalty(3, "Ignored Blue Flags");
    stats.OnPenalty(3, nullptr);
    stats.OnPenalty(5, "Jumped start");
    stats.OnPenalty(5, nullptr);
    stats.OnStopGoServed(3);
    stats.OnPlayerIncident(3, 4);
    stats.OnPlayerIncident(3, 9);
    CommentaryStats::links = savedLinks;
    EXPECT_EQ(gSaid, (std::vector<int32_t>{151, 154, 55, 108}));
    EXPECT_EQ(gCancelled, (std::vector<int32_t>{123, 124, 125}));
    EXPECT_EQ(gOtherPenalties, (std::vector<std::pair<int, std::string>>{{5, "Jumped start"}}))
        << "another car's penalty is announced through the race hooks";
    EXPECT_EQ(stats.cars[3].incidents, 2);
}

TEST_F(CommentaryHooksTest, NothingWithoutCommentaryOrWithoutALocalCar) {
    // A dedicated host or attract mode has no local car: the player's hooks return at once.
    stats.playerSlot = -1;
    stats.OnTyreWorn(0);
    // The slot equals playerSlot here, so matching the two is not enough to accept the call.
    stats.OnPenalty(-1, "Cut Track");
    stats.OnStopGoServed(-1);
    stats.OnPlayerIncident(-1, 0);
    stats.OnWrongWay();
    stats.OnVehicleEvent74();
    EXPECT_TRUE(gSaid.empty());
    stats.playerSlot = 3;
    gPlayerFile.announcerVolume.value = 0.0f;
    stats.OnWrongWay();
    stats.OnSessionEnd();
    // Volume is restored first, so that only the empty sink is being tested.
    gPlayerFile.announcerVolume.value = 0.5f;
    stats.speech = CommentarySpeech{};
    stats.OnVehicleEvent74();
    stats.OnSessionTimeLeft(0.0, 1.0);
    EXPECT_TRUE(gSaid.empty());
    EXPECT_EQ(gResets, 0);
}

} // namespace

/*
 * Tests how commentary requests are queued, filtered, turned into sound items and spoken. A
 * request starts as an event with a phrase, two operands and a value; Queue sorts it by due time,
 * BuildItems expands it into a lead-in, a core and a tail, and Update plays it once it is due. The
 * plain fixtures check the tables and the queue without a sound device, while CommentarySpeechTest
 * drives a loopback device frame by frame. The player options, the run time and the name samples
 * are globals that the tests share, so fixtures save and restore the options and the clock, and
 * the name tests empty the sample list on both sides. Speaker 0 is the pit wall and speaker 1 is
 * TV throughout.
 */
#include "audio/commentary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "audio/name_samples.h"
#include "audio/sound_stream.h"
#include "core/trace_log.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "sound_fixture.h"
#include "temp_dir.h"

namespace {

// The run time, the commentary options and a fresh commentary for each test; the options come back after.
class CommentaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedTime_ = gClock.runTime;
        savedDetail_ = gPlayerFile.commentaryDetail.value;
        savedPause_ = gPlayerFile.minAnnouncerPause.value;
        savedVolume_ = gPlayerFile.announcerVolume.value;
        // Detail 3 lets through the priority 20, 40, 55 and 70 phrases that the queue tests use.
        // At a lower setting Queue would refuse some of them, and the ordering checks would fail
        // for the wrong reason.
        gPlayerFile.commentaryDetail.value = 3;
        gPlayerFile.minAnnouncerPause.value = 1;
        gPlayerFile.announcerVolume.value = 1.0f;
        gClock.runTime = 100.0;
    }
    void TearDown() override {
        gClock.runTime = savedTime_;
        gPlayerFile.commentaryDetail.value = savedDetail_;
        gPlayerFile.minAnnouncerPause.value = savedPause_;
        gPlayerFile.announcerVolume.value = savedVolume_;
    }

    // An event of the phrase with a given due time and priority, as the queue keeps them.
    static CommentaryEvent At(int phrase, float due) {
        // Set fills due and expiry from the clock and the phrase's row, so both are overwritten
        // afterwards. An expiry of -1 means the event waits until spoken, which keeps Compact from
        // dropping it however far the run time is past its due time.
        CommentaryEvent event;
        event.Set(phrase, -1, -1, -1);
        event.due = due;
        event.expiry = -1.0f;
        return event;
    }
    // Empty slots are listed as -1, so the result covers the whole fixed-size queue and a test can
    // check where the waiting events stop.
    std::vector<int> Phrases() const {
        std::vector<int> out;
        for (const CommentaryEvent& event : commentary.queue) {
            out.push_back(event.phrase);
        }
        return out;
    }

    // A member of the fixture, so it is built anew for each test, and changes to its tables,
    // variants or queue do not carry over.
    Commentary commentary;
    double savedTime_ = 0.0;
    int32_t savedDetail_ = 2;
    int32_t savedPause_ = 1;
    float savedVolume_ = 0.5f;
};

TEST_F(CommentaryTest, PhraseTableHoldsTheListedRows) {
    // The largest float as a minimum repeat can never elapse, so such a phrase is said once until
    // Reset forgets that it was spoken.
    const float once = std::numeric_limits<float>::max();
    struct Case {
        int phrase;
        PhraseRow row;
    };
    // The row values are priority, lifetime, delay, minimum repeat and sample group. A lifetime of
    // -1 keeps the event until it is spoken, and a group of -1 means the phrase has no sample. The
    // two number groups mark phrases whose core is a stitched number word instead of a main bank
    // entry.
    const Case cases[] = {
        {1, {55, -1.0f, 0.0f, 1.0f, Commentary::kPitNumberGroup}},
        {2, {20, -1.0f, 0.0f, 1.0f, Commentary::kPitNumberGroup}},
        {3, {55, 5.0f, 2.0f, 1.0f, 1}},
        {117, {55, 10.0f, 1.0f, once, 115}},
        {120, {20, 1.5f, 1.0f, 10.0f, 118}},
        {264, {20, 5.0f, 0.3f, 0.0f, 267}},
        {290, {70, 30.0f, 10.0f, 5.0f, 293}},
        {293, {70, -1.0f, 0.15f, 1.0f, 0}},
        {397, {40, -1.0f, 0.15f, 1.0f, Commentary::kTvNumberGroup}},
        {514, {40, -1.0f, 0.15f, 1.0f, -1}},
        {536, {0, -1.0f, 0.75f, 1.0f, -1}},
    };
    for (const Case& c : cases) {
        const PhraseRow& row = Commentary::Row(c.phrase);
        EXPECT_EQ(row.priority, c.row.priority) << c.phrase;
        EXPECT_FLOAT_EQ(row.lifetime, c.row.lifetime) << c.phrase;
        EXPECT_FLOAT_EQ(row.delay, c.row.delay) << c.phrase;
        EXPECT_FLOAT_EQ(row.minimumRepeat, c.row.minimumRepeat) << c.phrase;
        EXPECT_EQ(row.sampleGroup, c.row.sampleGroup) << c.phrase;
    }
    // 304 phrases of priority 40; every TV group within the TV table, each used once.
    int forty = 0;
    // One counter per TV group. The number group is kept out of the count because it is a marker
    // and not an index into groupFirst; using it as one would run past the vector.
    std::vector<int> tvGroups(Commentary::BankTable(1).groupFirst.size(), 0);
    for (int p = 0; p < Commentary::kPhraseCount; ++p) {
        forty += Commentary::Row(p).priority == 40 ? 1 : 0;
        const int32_t group = Commentary::Row(p).sampleGroup;
        if (Commentary::SpeakerOf(p) == 1 && group >= 0 && group < Commentary::kTvNumberGroup) {
            ASSERT_LT(group, static_cast<int32_t>(tvGroups.size()));
            ++tvGroups[static_cast<size_t>(group)];
        } else if (Commentary::SpeakerOf(p) == 0 && group >= 0 && group < Commentary::kTvNumberGroup) {
            // Pit-wall groups are only checked against the table's 295 groups; unlike the TV
            // groups they are not checked for being used twice.
            EXPECT_LT(group, 295);
        }
    }
    EXPECT_EQ(forty, 304);
    for (int used : tvGroups) {
        EXPECT_LE(used, 1);
    }
    // These sizes tie the compiled tables to the layout of the sound banks. The speech fixture
    // below builds its pit-wall banks with the same 316 entries, so a change here has to be made
    // there as well.
    EXPECT_EQ(Commentary::BankTable(0).groupFirst.size(), 295u);
    EXPECT_EQ(Commentary::BankTable(0).entryKind.size(), 316u);
    EXPECT_EQ(Commentary::BankTable(1).groupFirst.size(), 225u);
    EXPECT_EQ(Commentary::BankTable(1).entryKind.size(), 258u);
}

// Due is the run time plus the delay, cut down to a multiple of 0.2: 10.37 + 0.15 = 10.52 gives
// 10.4. The expected expiry is the cut due time plus the lifetime plus one more 0.2 step: 10.4 +
// 5.0 + 0.2 = 15.6.
TEST_F(CommentaryTest, EventDueTimeIsCutToAFifthOfASecond) {
    gClock.runTime = 10.37;
    CommentaryEvent event;
    event.Set(293, 1, 2, 3, -1, 0.15f, 5.0f);
    EXPECT_FLOAT_EQ(event.due, 10.4f);
    EXPECT_FLOAT_EQ(event.expiry, 15.6f);
    // A delay of 0 is taken as given and does not fall back to the row's 0.15, which would have
    // made due 10.4 instead of 10.2. A negative lifetime does fall back to the row, and for phrase
    // 293 that is -1.
    event.Set(293, 1, 2, 3, -1, 0.0f, -2.0f);
    EXPECT_FLOAT_EQ(event.due, 10.2f);
    EXPECT_FLOAT_EQ(event.expiry, -1.0f); // the row's lifetime: until spoken
    event.Set(3, -1, -1, -1);             // the row's delay 2.0 and lifetime 5.0
    EXPECT_FLOAT_EQ(event.due, 12.2f);
    EXPECT_FLOAT_EQ(event.expiry, 17.4f);
    EXPECT_EQ(event.priority, 55);
    event.Clear();
    EXPECT_EQ(event.phrase, -1);
    EXPECT_TRUE(event.Empty());
}

// Each detail level admits phrases down to some priority. Level 1 takes phrase 293 (priority 70)
// but not phrase 3 (55), level 2 also takes phrase 337 (40), level 3 still refuses phrase 536
// (priority 0), and level 7 admits that too. Level 0 turns everything listed here off, even
// priority 70.
TEST_F(CommentaryTest, DetailOptionFiltersByPriority) {
    struct Case {
        int32_t detail;
        int phrase;
        bool enabled;
    };
    const Case cases[] = {
        {1, 293, true}, {1, 3, false}, {1, 4, false},   {2, 3, true},    {2, 337, true}, {2, 4, false},
        {3, 7, true},   {3, 0, false}, {3, 536, false}, {0, 293, false}, {0, 3, false},  {7, 536, true},
    };
    for (const Case& c : cases) {
        gPlayerFile.commentaryDetail.value = c.detail;
        EXPECT_EQ(Commentary::IsPhraseEnabled(c.phrase), c.enabled) << c.detail << " " << c.phrase;
    }
    gPlayerFile.commentaryDetail.value = 1;
    CommentaryEvent event;
    event.Set(3, -1, -1, -1);
    EXPECT_FALSE(commentary.Queue(event));
    // An event without a phrase is refused even at level 7, where priority 0 passes. The priority
    // of phrase -1 is -1, and no table row may be looked up for it.
    event.phrase = -1;
    gPlayerFile.commentaryDetail.value = 7;
    EXPECT_FALSE(commentary.Queue(event));
    EXPECT_EQ(Commentary::PhrasePriority(-1), -1);
}

TEST_F(CommentaryTest, QueueKeepsDueOrderThenPriorityThenRequestOrder) {
    // 337 and 338 are TV priority 40, 293 priority 70, 6 priority 20.
    ASSERT_TRUE(commentary.Queue(At(337, 5.0f)));
    // 337 and 338 tie on both due time and priority, so they must stay in the order they were
    // queued. 293 was queued after them with the same due time and still goes ahead because of its
    // priority.
    ASSERT_TRUE(commentary.Queue(At(338, 5.0f)));
    ASSERT_TRUE(commentary.Queue(At(293, 5.0f)));
    ASSERT_TRUE(commentary.Queue(At(6, 4.0f)));
    ASSERT_TRUE(commentary.Queue(At(339, 6.0f)));
    const std::vector<int> phrases = Phrases();
    // The sixth slot is compared as well, to show that the queue ends after the five events with
    // no stray copy behind them.
    EXPECT_EQ(std::vector<int>(phrases.begin(), phrases.begin() + 6),
              (std::vector<int>{6, 293, 337, 338, 339, -1}));
    // The queue copies the row's priority and group over what was given.
    EXPECT_EQ(commentary.queue[1].priority, 70);
    EXPECT_EQ(commentary.queue[0].sampleGroup, 4);
}

// A full queue makes room by dropping the last event among those of lowest priority. Removing it
// shifts later events down a place, so the insertion point depends on whether the dropped event
// lay before or after it.
TEST_F(CommentaryTest, FullQueueEvictsItsLowestPriorityEvent) {
    // Twenty events due 1..20: priority 40 except a priority 20 (phrase 6) at 8 and at 15.
    for (int i = 1; i <= Commentary::kQueueSize; ++i) {
        ASSERT_TRUE(commentary.Queue(At(i == 8 || i == 15 ? 6 : 337, static_cast<float>(i))));
    }
    // A new event at 3.5 evicts the last of the lowest (at 15); those before it move down one place.
    ASSERT_TRUE(commentary.Queue(At(293, 3.5f)));
    // The order is now 1, 2, 3, 3.5, 4 and so on to 14, then 16 to 20. Slots 4 to 14 moved back
    // one to fill the hole left by 15, while 16 to 20 stayed where they were.
    EXPECT_EQ(commentary.queue[3].phrase, 293);
    EXPECT_FLOAT_EQ(commentary.queue[4].due, 4.0f);
    EXPECT_FLOAT_EQ(commentary.queue[14].due, 14.0f);
    EXPECT_FLOAT_EQ(commentary.queue[15].due, 16.0f);
    // An event due after everything evicts the other priority-20 event before it (place moves up by one).
    ASSERT_TRUE(commentary.Queue(At(338, 19.5f)));
    // Dropping the event at 8 pulls 9 to 19 forward by one. The place for 19.5 was slot 19, just
    // before 20; it becomes slot 18 and the event due at 20 keeps slot 19.
    EXPECT_FLOAT_EQ(commentary.queue[7].due, 7.0f);
    EXPECT_FLOAT_EQ(commentary.queue[8].due, 9.0f);
    EXPECT_EQ(commentary.queue[18].phrase, 338);
    EXPECT_FLOAT_EQ(commentary.queue[19].due, 20.0f);
    // Now every slot is priority 40 or more; a priority-20 event later than all is refused, while one
    // that is earlier still drops the last lowest (a priority-40 event).
    EXPECT_FALSE(commentary.Queue(At(6, 30.0f)));
    // Priority 20 is below everything queued, yet the event gets in because it is due first. Among
    // the equal priority 40 events the last one, due at 20, is dropped, and that leaves 19.5 in
    // the final slot.
    ASSERT_TRUE(commentary.Queue(At(6, 0.5f)));
    EXPECT_EQ(commentary.queue[0].phrase, 6);
    EXPECT_FLOAT_EQ(commentary.queue[19].due, 19.5f);
}

// The clock is set just before and just after the expiry of 17.2 to pin the moment phrase 3
// lapses. Phrase 338 is due at 14 and long overdue by then, but it stays since its expiry is -1.
TEST_F(CommentaryTest, CompactClearsExpiredEventsAndClosesGaps) {
    gClock.runTime = 12.0;
    CommentaryEvent expiring;
    expiring.Set(3, -1, -1, -1, -1, 0.0f, 5.0f); // due 12.0, expires 17.2
    ASSERT_TRUE(commentary.Queue(expiring));
    ASSERT_TRUE(commentary.Queue(At(337, 13.0f)));
    ASSERT_TRUE(commentary.Queue(At(338, 14.0f)));
    commentary.queue[1].Clear(); // a gap, as RemoveQueued leaves
    gClock.runTime = 17.1;
    commentary.Compact();
    EXPECT_EQ(Phrases()[0], 3);
    EXPECT_EQ(Phrases()[1], 338);
    EXPECT_EQ(Phrases()[2], -1);
    gClock.runTime = 17.3;
    commentary.Compact();
    EXPECT_EQ(Phrases()[0], 338);
    EXPECT_TRUE(commentary.queue[1].Empty());
    EXPECT_TRUE(commentary.RemoveQueued(338));
    EXPECT_FALSE(commentary.RemoveQueued(338));
    // Removing the last event by hand leaves nothing queued and nothing playing, and IsBusy must
    // then be false.
    EXPECT_FALSE(commentary.IsBusy());
}

// Phrases 3 and 290 belong to the pit wall and 293 to TV. The cleared slots lie on both sides of
// the TV event, so Compact has to bring it forward from slot 1 to slot 0.
TEST_F(CommentaryTest, SilencePitWallClearsOnlyPitWallEvents) {
    ASSERT_TRUE(commentary.Queue(At(3, 1.0f)));
    ASSERT_TRUE(commentary.Queue(At(293, 2.0f)));
    ASSERT_TRUE(commentary.Queue(At(290, 3.0f)));
    EXPECT_TRUE(commentary.IsBusy());
    commentary.SilencePitWall();
    commentary.Compact();
    EXPECT_EQ(Phrases()[0], 293);
    EXPECT_EQ(Phrases()[1], -1);
    // Cancel reports whether it found something to drop, so a second call for the same phrase
    // returns false.
    EXPECT_TRUE(commentary.Cancel(293));
    EXPECT_FALSE(commentary.Cancel(293));
}

TEST_F(CommentaryTest, VariantsGoRoundRobinAndNumberPhrasesUseTheFirst) {
    // The pair is the number of variants and the next one to use. Starting at 2 of 3, the calls
    // give 2, wrap to 0, then give 1.
    commentary.variants[337] = {3, 2};
    EXPECT_EQ(commentary.TakeVariant(337), 2);
    EXPECT_EQ(commentary.TakeVariant(337), 0);
    EXPECT_EQ(commentary.TakeVariant(337), 1);
    commentary.variants[338] = {1, 0};
    EXPECT_EQ(commentary.TakeVariant(338), 0);
    EXPECT_EQ(commentary.TakeVariant(338), 0);
    // 397 is a number phrase whose core comes from a stitch bank, so the stored next variant of 1
    // is ignored and 0 is returned.
    commentary.variants[397] = {3, 1};
    EXPECT_EQ(commentary.TakeVariant(397), 0);
}

// Entries are 1-based and 0 means there is no such word, which BuildItems relies on to leave an
// item out. The inputs sit on the edges of each range, such as count 26 against 27 and pit number
// 22 against 23.
TEST_F(CommentaryTest, NumberWordsMapToTheirStitchEntries) {
    namespace w = commentary_words;
    EXPECT_EQ(w::CountWord(0, 1, false), 240);
    EXPECT_EQ(w::CountWord(0, 26, false), 265);
    EXPECT_EQ(w::CountWord(0, 1, true), 214);
    EXPECT_EQ(w::CountWord(0, 27, false), 0);
    EXPECT_EQ(w::CountWord(1, 24, false), 266);
    EXPECT_EQ(w::CountWord(1, 1, true), 219);
    EXPECT_EQ(w::PitNumber(1), 113);
    EXPECT_EQ(w::PitNumber(22), 134);
    EXPECT_EQ(w::PitNumber(23), 0);
    // Lap words come in pairs that run downwards, with the begin form one below the end form: two
    // laps end at 187, and fifty laps are 153 and 152. Some lap counts, such as 13, have no word,
    // and neither does TV.
    EXPECT_EQ(w::LapWord(0, 1, false), 189);
    EXPECT_EQ(w::LapWord(0, 2, false), 187);
    EXPECT_EQ(w::LapWord(0, 50, false), 153);
    EXPECT_EQ(w::LapWord(0, 50, true), 152);
    EXPECT_EQ(w::LapWord(0, 13, false), 0);
    EXPECT_EQ(w::LapWord(1, 1, false), 0);
    // A band holds its lower bound and stops short of the next: 2.9 seconds is band 2 and 3.0 is
    // band 3. Form 1 uses the same bands 31 entries later, so 3.0 seconds becomes entry 34.
    const std::pair<float, int32_t> bands[] = {{0.5f, 1},    {2.9f, 2},    {3.0f, 3},    {52.4f, 13},
                                               {53.0f, 14},  {74.9f, 14},  {75.0f, 15},  {109.0f, 15},
                                               {110.0f, 16}, {998.0f, 16}, {9999.0f, 17}};
    for (const auto& [seconds, band] : bands) {
        EXPECT_EQ(w::GapBand(0, seconds, 0), band) << seconds;
        EXPECT_EQ(w::GapBand(0, seconds, 1), band + 31) << seconds;
    }
    // NaN compares false with every bound, so it needs its own result; it must give no word
    // instead of landing in some band.
    EXPECT_EQ(w::GapBand(0, std::nanf(""), 0), 0);
    EXPECT_EQ(w::GapBand(1, 1.0f, 0), 0);
    EXPECT_EQ(w::SeasonWord(1, 1, 1999), 334);
    EXPECT_EQ(w::SeasonWord(1, 2, 2002), 337);
    EXPECT_EQ(w::SeasonWord(1, 1, 2003), 0);
    EXPECT_EQ(w::SeasonWord(0, 1, 2000), 0);
    EXPECT_EQ(w::Ordinal(0, 0, 25, false), 0);
    EXPECT_NE(w::Ordinal(1, 1, 24, true), w::Ordinal(1, 1, 24, false));
}

// Name files of a driver "Zed Racer" added by name: every pit-wall and TV form.
class CommentaryItemsTest : public CommentaryTest {
protected:
    void SetUp() override {
        CommentaryTest::SetUp();
        for (const char* speaker : {"pws", "tv"}) {
            for (const char* form : {"FB", "FE", "SB", "SE"}) {
                dir_.Write(std::string("Audio/Commentary/") + speaker + "Zed Racer_" + form + ".wav", "RIFF");
            }
        }
        // The name list is global, so anything left by an earlier test is dropped before the
        // driver is looked up. The files must already be on disk, because IndexOf adds the driver
        // from what it finds in the current folder.
        gNameSamples.Free();
        driver_ = gNameSamples.IndexOf("Zed Racer", "NONE.VEH");
        ASSERT_GE(driver_, 0);
    }
    void TearDown() override {
        // Emptied while the scratch folder still exists, so that no later test finds entries that
        // point at its files.
        gNameSamples.Free();
        CommentaryTest::TearDown();
    }

    // The items of pit-wall phrase 3 (group 1, entries 2 and 3) when its first entry has this kind.
    std::vector<std::string> Build(int32_t kind, int32_t a, int32_t b, int32_t value) {
        // Only this commentary's copy of the table is changed. Phrase 3 has entries 2 and 3, and
        // limiting it to one variant ensures that entry 2, the one with the changed kind, is the
        // one picked.
        commentary.tables[0].entryKind[2] = kind;
        commentary.variants[3] = {1, 0};
        CommentaryEvent event;
        event.Set(3, a, b, value);
        StreamItem items[3];
        const int count = commentary.BuildItems(event, items);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(Describe(items[i]));
        }
        return out;
    }
    // A name file by its form, a bank item as "bank:entry" (stitch entries 0-based, as queued).
    static std::string Describe(const StreamItem& item) {
        if (!item.name.Empty()) {
            const std::string name = item.name.Text();
            // "Zed Racer_" is 10 characters long, so the two characters after it are the form, for
            // example FB or SE.
            return name.substr(name.find("Zed Racer_") + 10, 2);
        }
        return std::to_string(item.bank) + ":" + std::to_string(item.entry);
    }

    TempDir dir_;
    // Built from dir_, so it has to be declared after it. Members are destroyed in reverse order,
    // which means the old current folder is back before the scratch folder object goes away.
    ScopedCurrentDir cwd_{dir_.Path()};
    int driver_ = -1;
};

// The kind of the core entry decides which operand becomes the lead-in and which the tail, and in
// which form. The same operand can be a driver index, a place, a count, a number of laps or a gap
// in seconds, depending on the kind.
TEST_F(CommentaryItemsTest, EachKindStitchesItsLeadInAndTail) {
    const std::string core = "30:2";
    using V = std::vector<std::string>;
    struct Case {
        int32_t kind;
        int32_t a;
        int32_t b;
        int32_t value;
        V expected; // "?B"/"?E": the F or S form at random
    };
    const int d = driver_;
    // Bank 31 is the pit-wall stitch bank, and the final -1 in the sums turns a 1-based entry into
    // a queued one. Ordinals start at 266 with two entries per place, begin then end, and the
    // second set starts 48 later, after 24 places. Place 3 in kind 5 is 266 + 48 + 2 * 2 + 1 - 1 =
    // 318. In the last two rows driver index 99 has no name and count 40 has no word, so that part
    // is left out and the core remains.
    const Case cases[] = {
        {0, d, d, 0, {core}},
        {3, d, -1, 0, {"?B", core}},
        {4, d, -1, 0, {core, "?E"}},
        {5, d, 3, 0, {"?B", core, "31:" + std::to_string(266 + 48 + 5 - 1)}},
        {6, d, 3, 0, {"?B", core, "31:" + std::to_string(266 + 5 - 1)}},
        {8, 2, d, 0, {"31:" + std::to_string(266 + 2 - 1), core, "?E"}},
        {9, d, d, 0, {"?B", core, "?E"}},
        {11, 4, -1, 0, {"31:216", core}},
        {12, 4, d, 0, {"31:216", core, "?E"}},
        {13, d, d, 0, {"?B", core, "SE"}},
        {14, 4, -1, 0, {core, "31:242"}},
        {16, 1, -1, 0, {core, "31:266"}},
        {17, d, 2, 0, {"SB", core, "31:113"}},
        {19, d, 26, 0, {"?B", core, "31:264"}},
        {21, d, -1, 0, {"FB", core}},
        {28, d, d, 0, {"FB", core, "SE"}},
        {31, d, 2, 0, {"SB", core, "31:1"}},
        {32, d, 2, 0, {"SB", core, "31:32"}},
        {37, d, -1, 0, {core, "SE"}},
        {42, d, -1, 2000, {"SB", core, "31:16"}}, // 2000 s: the lapped band 17,
        {49, 2, -1, 0, {"31:185", core}},
        {50, d, 1, 0, {"?B", core, "31:188"}},
        {56, d, d, 0, {core}},
        // A lead-in or tail that cannot be built shortens the sentence.
        {9, 99, d, 0, {core, "?E"}},
        {14, 40, -1, 0, {core}},
    };
    for (const Case& c : cases) {
        const V got = Build(c.kind, c.a, c.b, c.value);
        ASSERT_EQ(got.size(), c.expected.size()) << "kind " << c.kind;
        for (size_t i = 0; i < got.size(); ++i) {
            if (c.expected[i][0] == '?') {
                EXPECT_TRUE(got[i] == "F" + c.expected[i].substr(1) ||
                            got[i] == "S" + c.expected[i].substr(1))
                    << "kind " << c.kind << " item " << i << " " << got[i];
            } else {
                EXPECT_EQ(got[i], c.expected[i]) << "kind " << c.kind << " item " << i;
            }
        }
    }
}

// The compiled tables stitch what the race hooks and choosers pass: a driver before a phrase, a place or a
// count after it, two drivers around it; every variant of a phrase has the same kind.
TEST_F(CommentaryItemsTest, HookPhrasesStitchTheirNamesAndNumbers) {
    using V = std::vector<std::string>;
    struct Case {
        int phrase;
        int32_t a;
        int32_t b;
        V expected; // the core as "main", "?B"/"?E" a driver at random
    };
    const int d = driver_;
    // The ordinals follow the same sum as above: fifth place in the second set is 266 + 48 + 2 * 4
    // + 1 - 1 = 322. Bank 41 is the TV stitch bank, whose ordinals start at entry 1, so grid place
    // four is 1 + 2 * 3 + 1 - 1 = 7.
    const Case cases[] = {
        {261, d, -1, {"?B", "main"}},                                            // another car wins
        {225, d, d, {"?B", "main", "?E"}},                                       // contact between two others
        {259, d, -1, {"main", "?E"}},                                            // the player passed a car
        {41, 5, -1, {"main", "31:" + std::to_string(266 + 48 + 2 * 4 + 1 - 1)}}, // "in fifth place"
        {120, 1, -1, {"main", "31:" + std::to_string(266 + 1 - 1)}},             // up to first
        {260, d, 3, {"?B", "main", "31:" + std::to_string(266 + 2 * 2 + 1 - 1)}},
        {272, 5, -1, {"31:" + std::to_string(189 - 2 * 4 - 1 - 1), "main"}}, // five laps, begin form
        {159, 3, -1, {"main", "31:" + std::to_string(240 + 2 - 1)}},
        {517, d, 4, {"?B", "main", "41:" + std::to_string(1 + 2 * 3 + 1 - 1)}}, // grid place four
        {530, d, d, {"?B", "main", "?E"}},                                      // the rival beside the player
        {116, d, -1, {"main"}},                                                 // nothing stitched
    };
    for (const Case& c : cases) {
        const int speaker = Commentary::SpeakerOf(c.phrase);
        const CommentaryBankTable& table = Commentary::BankTable(speaker);
        const size_t group = static_cast<size_t>(Commentary::Row(c.phrase).sampleGroup);
        // A group runs up to the first entry of the next one. The last group has no successor and
        // runs to the end of the table.
        const size_t end =
            group + 1 < table.groupFirst.size() ? table.groupFirst[group + 1] : table.entryKind.size();
        for (size_t entry = table.groupFirst[group]; entry < end; ++entry) {
            EXPECT_EQ(table.entryKind[entry], Commentary::SentenceKind(c.phrase)) << c.phrase;
        }
        CommentaryEvent event;
        event.Set(c.phrase, c.a, c.b, -1);
        StreamItem items[3];
        const int count = commentary.BuildItems(event, items);
        ASSERT_EQ(static_cast<size_t>(count), c.expected.size()) << "phrase " << c.phrase;
        for (int i = 0; i < count; ++i) {
            const std::string& want = c.expected[static_cast<size_t>(i)];
            const std::string got = Describe(items[i]);
            if (want == "main") {
                // Which variant is spoken does not matter here, so any entry inside the phrase's
                // own group is accepted, provided it comes from the main bank of the right
                // speaker.
                EXPECT_EQ(items[i].bank, speaker == 0 ? Commentary::kPitMainBank : Commentary::kTvMainBank);
                EXPECT_GE(items[i].entry, static_cast<int32_t>(table.groupFirst[group])) << c.phrase;
                EXPECT_LT(items[i].entry, static_cast<int32_t>(end)) << c.phrase;
            } else if (want[0] == '?') {
                EXPECT_TRUE(got == "F" + want.substr(1) || got == "S" + want.substr(1))
                    << "phrase " << c.phrase << " item " << i << " " << got;
            } else {
                EXPECT_EQ(got, want) << "phrase " << c.phrase << " item " << i;
            }
        }
    }
}

TEST_F(CommentaryItemsTest, NumberPhrasesAndSilentPhrasesBuildTheirCore) {
    StreamItem items[3];
    CommentaryEvent event;
    event.Set(1, driver_, 5, 2000); // kind 42: driver S form, pit number 5, gap band of the value
    ASSERT_EQ(commentary.BuildItems(event, items), 3);
    EXPECT_EQ(Describe(items[0]), "SB");
    EXPECT_EQ(Describe(items[1]), "31:116"); // entry 117, 0-based
    EXPECT_EQ(Describe(items[2]), "31:16");
    // The number is the core of this phrase, so without it nothing is built. That differs from a
    // missing lead-in or tail, which merely shortens the sentence.
    event.Set(1, driver_, 30, 2000); // no pit number 30: nothing at all
    EXPECT_EQ(commentary.BuildItems(event, items), 0);
    event.Set(397, driver_, 3, 0); // kind 45: driver lead-in, TV ordinal core
    ASSERT_EQ(commentary.BuildItems(event, items), 2);
    // Third place in the end form is TV stitch entry 1 + 2 * 2 + 1 = 6, queued as 5.
    EXPECT_EQ(Describe(items[1]), "41:5");
    event.Set(429, 0, 0, 0); // no sample
    EXPECT_EQ(commentary.BuildItems(event, items), 0);
    event.Set(293, -1, -1, 0); // TV group 0: the first TV main entry, variant 0 of 2
    // The next variant is 1, so the second entry of the group is taken and the item is 40:1.
    commentary.variants[293] = {2, 1};
    ASSERT_EQ(commentary.BuildItems(event, items), 1);
    EXPECT_EQ(Describe(items[0]), "40:1");
}

// The commentary started on a loopback device with the pit-wall banks in a scratch folder.
class CommentarySpeechTest : public SoundSystemTest {
protected:
    void SetUp() override {
        // The base fixture has to come first, since it provides the system that Start is given
        // below.
        SoundSystemTest::SetUp();
        savedDetail_ = gPlayerFile.commentaryDetail.value;
        savedPause_ = gPlayerFile.minAnnouncerPause.value;
        savedVolume_ = gPlayerFile.announcerVolume.value;
        savedTime_ = gClock.runTime;
        gPlayerFile.commentaryDetail.value = 3;
        gPlayerFile.minAnnouncerPause.value = 1;
        gPlayerFile.announcerVolume.value = 1.0f;
        gClock.runTime = 50.0;
        // 316 entries of 0.1 s silence, entry 2 (phrase 3's first variant) a loud 0.2 s square wave.
        std::vector<BankEntry> entries(316);
        for (size_t i = 0; i < entries.size(); ++i) {
            // At 22050 samples a second, 4410 samples last 0.2 s and 2205 last 0.1 s. The sign
            // flips every 25 samples, which makes a 441 Hz tone that stands out from the silence
            // of the other entries.
            std::vector<int16_t> pcm(i == 2 ? 4410 : 2205, 0);
            if (i == 2) {
                for (size_t k = 0; k < pcm.size(); ++k) {
                    pcm[k] = (k / 25) % 2 == 0 ? 12000 : -12000;
                }
            }
            entries[i].data = PcmBytes(pcm);
        }
        dir_.Write("Audio/Commentary/Pws/pc_re_main.sdt", MakeBank(entries));
        dir_.Write("Audio/Commentary/Pws/pc_re_stitch.sdt", MakeBank(entries));
        commentary_ = std::make_unique<Commentary>();
        commentary_->root.Assign((dir_.Path() + "/").c_str());
        ASSERT_EQ(commentary_->Start(system), 0);
        ASSERT_EQ(commentary_->OpenBanks(0), 0);
        // Phrase 3 starts at its first variant, entry 2, which is the loud one. The other variant
        // is silent and would leave the loudness check with nothing to hear.
        commentary_->variants[3] = {2, 0};
    }
    void TearDown() override {
        // The commentary was started on the fixture's sound system, so it has to let go of its
        // banks and shut down before the base class tears that system down. The unique_ptr is
        // released only later, with the fixture itself.
        commentary_->CloseBanks(0);
        commentary_->Shutdown();
        gPlayerFile.commentaryDetail.value = savedDetail_;
        gPlayerFile.minAnnouncerPause.value = savedPause_;
        gPlayerFile.announcerVolume.value = savedVolume_;
        gClock.runTime = savedTime_;
        SoundSystemTest::TearDown();
    }

    // One game frame: the commentary's update, then 1024 frames of mix; the run time moves with the mix.
    float Frame() {
        commentary_->Update();
        const std::vector<float> mix = Frames(kFrame);
        gClock.runTime += static_cast<double>(kFrame) / kRate;
        float peak = 0.0f;
        for (float s : mix) {
            peak = std::max(peak, std::fabs(s));
        }
        return peak;
    }

    TempDir dir_;
    std::unique_ptr<Commentary> commentary_;
    int32_t savedDetail_ = 2;
    int32_t savedPause_ = 1;
    float savedVolume_ = 0.5f;
    double savedTime_ = 0.0;
};

TEST_F(CommentarySpeechTest, DueEventIsSpokenIntoTheMixAndRepeatsWaitTheirInterval) {
    EXPECT_EQ(commentary_->Start(system), 0); // already started
    CommentaryEvent event;
    event.Set(3, -1, -1, -1, -1, 0.0f, -1.0f);
    ASSERT_TRUE(commentary_->Queue(event));
    float loudest = 0.0f;
    for (int frame = 0; frame < 20; ++frame) {
        loudest = std::max(loudest, Frame());
        if (commentary_->speaking != 0) {
            EXPECT_EQ(commentary_->currentPhrase, 3);
        }
    }
    EXPECT_GT(loudest, 0.1f);
    EXPECT_FALSE(commentary_->IsBusy());
    // The first Update runs before the clock has moved, so the phrase counts as spoken at exactly
    // 50.0.
    EXPECT_FLOAT_EQ(commentary_->lastSpoken[3], 50.0f);
    EXPECT_EQ(commentary_->speaking, 0);
    // The pause: the next phrase waits until more than a second has passed since the end.
    const float ended = commentary_->lastEnd;
    EXPECT_GT(ended, 50.0f);
    event.Set(4, -1, -1, -1, -1, 0.0f, -1.0f);
    ASSERT_TRUE(commentary_->Queue(event));
    // Stops a tenth of a second short of the one second pause, so that a single frame cannot step
    // over the limit. The loop after it allows a few frames for phrase 4 to begin.
    while (gClock.runTime < ended + 0.9) {
        Frame();
        EXPECT_EQ(commentary_->speaking, 0);
    }
    for (int frame = 0; frame < 10 && commentary_->speaking == 0; ++frame) {
        Frame();
    }
    EXPECT_EQ(commentary_->currentPhrase, 4);
    EXPECT_GT(gClock.runTime, ended + 1.0);
    EXPECT_TRUE(commentary_->StopIfSpeaking(4));
}

// A bank missing, emptied, zeroed or cut short silences its phrases: the player is told which bank and how
// much of it is lost; whole banks say nothing.
TEST_F(CommentarySpeechTest, ADamagedBankIsNamed) {
    // SetUp has already opened the banks; they are closed so that the files can be replaced and
    // opened again for each case.
    commentary_->CloseBanks(0);
    const std::string whole = ReadAll(dir_.File("Audio/Commentary/Pws/pc_re_main.sdt"));
    const struct {
        std::string main;
        std::string stitch;
        const char* said;
    } cases[] = {
        {whole.substr(0, whole.size() / 2), whole, "pc_re_main.sdt is damaged: "},
        {whole, "", "pc_re_stitch.sdt cannot be read"},
        {std::string(whole.size(), '\0'), whole, "pc_re_main.sdt is damaged: 0 of its 0 samples"},
        {whole, whole, nullptr},
    };
    for (const auto& c : cases) {
        dir_.Write("Audio/Commentary/Pws/pc_re_main.sdt", c.main);
        dir_.Write("Audio/Commentary/Pws/pc_re_stitch.sdt", c.stitch);
        gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/").c_str());
        // A damaged bank does not make OpenBanks fail. It still returns 0, and the loss shows up
        // only in the trace.
        EXPECT_EQ(commentary_->OpenBanks(0), 0);
        // The log is closed before it is read, so that the text is complete in the file.
        gTraceLog.Close();
        const std::string trace = ReadAll(dir_.File("trace.txt"));
        if (c.said != nullptr) {
            EXPECT_NE(trace.find(c.said), std::string::npos) << trace;
        } else {
            EXPECT_EQ(trace.find("commentary bank"), std::string::npos) << trace;
        }
        commentary_->CloseBanks(0);
    }
    // The last case wrote whole files, so this open succeeds and gives TearDown open banks to
    // close, as in the other tests.
    ASSERT_EQ(commentary_->OpenBanks(0), 0);
}

TEST_F(CommentarySpeechTest, FirstPhraseAfterAResetNeedsNoPause) {
    // The run time starts again near 0 with a session: no phrase ended yet, so nothing to pause after.
    commentary_->Reset();
    // 0.3 s is shorter than the one second pause. If Reset left an end time of 0, the phrase would
    // be held back until the clock passed 1.0, and the check after a single Update would fail.
    gClock.runTime = 0.3;
    CommentaryEvent event;
    event.Set(3, -1, -1, -1, -1, 0.0f, -1.0f);
    ASSERT_TRUE(commentary_->Queue(event));
    commentary_->Update();
    EXPECT_EQ(commentary_->speaking, 1);
    EXPECT_EQ(commentary_->currentPhrase, 3);
    EXPECT_TRUE(commentary_->StopIfSpeaking(3));
}

TEST_F(CommentarySpeechTest, OncePhraseIsSaidOnceUntilReset) {
    // Phrase 117 (minimum repeat the largest float) twice, then again after a reset.
    auto sayAndCount = [this]() {
        CommentaryEvent event;
        event.Set(117, -1, -1, -1, -1, 0.0f, -1.0f);
        EXPECT_TRUE(commentary_->Queue(event));
        int spoken = 0;
        for (int frame = 0; frame < 80 && commentary_->IsBusy(); ++frame) {
            Frame();
            spoken += commentary_->speaking != 0 && commentary_->currentPhrase == 117 ? 1 : 0;
        }
        for (int frame = 0; frame < 50; ++frame) {
            Frame();
        }
        return spoken > 0;
    };
    EXPECT_TRUE(sayAndCount());
    EXPECT_FALSE(sayAndCount());
    commentary_->Reset();
    EXPECT_TRUE(sayAndCount());
}

// Without a sound system Start and OpenBanks return 1, and so does a speaker index of 2. Queue
// still accepts the event, but Update leaves it waiting, so IsBusy stays true until Reset.
// CanSpeak tells a caller that waiting for it would be pointless.
TEST(CommentaryStartTest, WithoutSoundSystemNothingStartsButRequestsQueue) {
    Commentary commentary;
    EXPECT_EQ(commentary.Start(nullptr), 1);
    EXPECT_EQ(commentary.OpenBanks(0), 1);
    EXPECT_EQ(commentary.OpenBanks(2), 1);
    // There is no fixture here to restore the option. The checks use EXPECT, which does not leave
    // the test early, so the line that puts the value back is reached even when one of them fails.
    const int32_t saved = gPlayerFile.commentaryDetail.value;
    gPlayerFile.commentaryDetail.value = 2;
    CommentaryEvent event;
    event.Set(293, -1, -1, -1);
    EXPECT_TRUE(commentary.Queue(event));
    commentary.Update();
    EXPECT_TRUE(commentary.IsBusy());
    EXPECT_FALSE(commentary.CanSpeak()) << "nothing it queued can be said";
    commentary.Reset();
    EXPECT_FALSE(commentary.IsBusy());
    gPlayerFile.commentaryDetail.value = saved;
}

} // namespace

/*
 * Plans the spoken commentary of two speakers, the pit wall and the TV, and turns each phrase into
 * samples for one sound stream. Requests arrive as events stamped from the run clock, and Queue
 * places them by due time in a fixed set of slots. Update takes the head once it is due and the
 * stream is free, lets BuildItems put a name or number before and after the phrase's own sample,
 * and hands the result over. Fixed per-phrase rows supply priority, timing and sample group. Start
 * has to succeed before anything is said, and OpenBanks and CloseBanks need the sound system that
 * it stores.
 */
#include "audio/commentary.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "audio/name_samples.h"
#include "audio/sound_bank.h"
#include "audio/sound_stream.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/setup.h"

Commentary gCommentary;

namespace {

// As a minimum repeat this is longer than any time since the last saying, so the phrase is said
// once and then dropped until Reset forgets that it was spoken.
constexpr float kOnce = std::numeric_limits<float>::max();

// Both ends belong to the span, so a single phrase is written with the same number twice.
struct Span {
    int first;
    int last;
};

// Writes one value into one field of the rows in the spans. A later call overwrites an earlier
// one, and phrase numbers are not checked, so spans must stay inside the table.
template <typename T>
void Fill(std::array<PhraseRow, Commentary::kPhraseCount>& rows, T PhraseRow::*field, T value,
          std::initializer_list<Span> spans) {
    for (const Span& span : spans) {
        for (int p = span.first; p <= span.last; ++p) {
            rows[p].*field = value;
        }
    }
}

// Phrases found here get sample group -1, so BuildItems returns nothing for them. The list also
// steers the numbering of the TV groups: adding or removing a TV phrase here shifts the group of
// the TV phrases after it.
bool HasNoSample(int p) {
    static constexpr Span kSilent[] = {{0, 0},     {291, 292}, {429, 446}, {454, 456}, {459, 461},
                                       {468, 470}, {474, 476}, {489, 489}, {514, 515}, {536, 536}};
    for (const Span& span : kSilent) {
        if (p >= span.first && p <= span.last) {
            return true;
        }
    }
    return false;
}

// Each field first gets a value for phrases 0 to 536 and then its exceptions, so the broad call
// has to stay in front of the narrow ones. Phrase 4, for example, ends with priority 20, lifetime
// 0.25 s, delay 2.1 s and minimum repeat 5 s.
std::array<PhraseRow, Commentary::kPhraseCount> BuildRows() {
    std::array<PhraseRow, Commentary::kPhraseCount> rows{};
    using R = PhraseRow;
    Fill<int32_t>(rows, &R::priority, 40, {{0, 536}});
    Fill<int32_t>(rows, &R::priority, 70,
                  {{10, 10},   {16, 16},   {19, 20},   {33, 33},   {38, 39},   {49, 49},
                   {55, 55},   {60, 60},   {71, 71},   {73, 74},   {77, 77},   {94, 94},
                   {96, 96},   {98, 98},   {100, 100}, {104, 104}, {108, 111}, {123, 131},
                   {134, 134}, {136, 136}, {138, 156}, {179, 179}, {229, 229}, {231, 231},
                   {243, 243}, {261, 261}, {285, 287}, {290, 290}, {293, 336}});
    Fill<int32_t>(rows, &R::priority, 55,
                  {{1, 1},
                   {3, 3},
                   {13, 14},
                   {40, 40},
                   {47, 47},
                   {72, 72},
                   {95, 95},
                   {97, 97},
                   {99, 99},
                   {101, 101},
                   {105, 105},
                   {117, 119},
                   {122, 122},
                   {157, 177},
                   {198, 198},
                   {227, 227},
                   {260, 260}});
    Fill<int32_t>(rows, &R::priority, 20,
                  {{2, 2},     {4, 6},     {8, 9},     {21, 26},   {42, 46},   {48, 48},   {50, 51},
                   {53, 53},   {106, 107}, {114, 114}, {116, 116}, {120, 121}, {178, 178}, {180, 194},
                   {197, 197}, {224, 226}, {228, 228}, {230, 230}, {232, 232}, {234, 234}, {239, 242},
                   {244, 248}, {250, 256}, {259, 259}, {264, 269}});
    Fill<int32_t>(rows, &R::priority, 1, {{7, 7}, {31, 32}, {34, 35}, {112, 113}, {115, 115}, {284, 284}});
    // Priority 0 falls below the threshold of detail level 3, so these phrases pass
    // IsPhraseEnabled only at a level outside 0 to 3.
    Fill<int32_t>(rows, &R::priority, 0, {{0, 0}, {291, 292}, {536, 536}});

    Fill<float>(rows, &R::lifetime, 5.0f, {{0, 536}});
    // A lifetime of -1 means no expiry: Set carries it over as the expiry and Compact leaves such
    // an event alone, so it waits until its turn comes.
    Fill<float>(rows, &R::lifetime, -1.0f,
                {{1, 2},
                 {10, 10},
                 {16, 18},
                 {33, 33},
                 {40, 41},
                 {58, 58},
                 {71, 105},
                 {108, 113},
                 {130, 130},
                 {139, 177},
                 {179, 179},
                 {261, 261},
                 {292, 536}});
    Fill<float>(rows, &R::lifetime, 0.0f, {{114, 115}, {225, 226}, {284, 284}});
    Fill<float>(rows, &R::lifetime, 0.25f, {{4, 6}, {198, 198}});
    Fill<float>(rows, &R::lifetime, 1.0f, {{21, 21}, {227, 227}});
    Fill<float>(rows, &R::lifetime, 1.5f, {{120, 120}, {259, 259}});
    Fill<float>(rows, &R::lifetime, 3.0f, {{22, 22}, {178, 178}});
    Fill<float>(rows, &R::lifetime, 10.0f, {{117, 119}});
    Fill<float>(rows, &R::lifetime, 25.0f, {{235, 238}});
    Fill<float>(rows, &R::lifetime, 30.0f, {{278, 278}, {285, 287}, {290, 290}});
    Fill<float>(rows, &R::lifetime, 45.0f, {{273, 273}, {276, 276}});

    Fill<float>(rows, &R::delay, 0.0f, {{0, 536}});
    Fill<float>(rows, &R::delay, 0.15f, {{293, 535}});
    Fill<float>(rows, &R::delay, 0.25f, {{114, 115}, {126, 126}});
    Fill<float>(rows, &R::delay, 0.3f, {{264, 264}});
    Fill<float>(rows, &R::delay, 0.75f, {{106, 111}, {536, 536}});
    Fill<float>(rows, &R::delay, 0.8f, {{73, 73}});
    Fill<float>(rows, &R::delay, 1.0f,
                {{16, 16}, {71, 71}, {112, 113}, {117, 120}, {123, 125}, {132, 132}, {259, 259}});
    Fill<float>(rows, &R::delay, 1.1f, {{19, 19}});
    Fill<float>(rows, &R::delay, 1.25f, {{20, 20}, {77, 77}, {225, 226}});
    Fill<float>(rows, &R::delay, 1.4f, {{14, 14}});
    Fill<float>(rows, &R::delay, 1.5f, {{10, 10}, {13, 13}, {134, 134}, {136, 136}, {138, 138}});
    Fill<float>(rows, &R::delay, 1.8f, {{5, 5}});
    Fill<float>(rows, &R::delay, 2.0f,
                {{3, 3}, {42, 42}, {74, 76}, {80, 105}, {133, 133}, {135, 135}, {137, 137}, {201, 223}});
    Fill<float>(rows, &R::delay, 2.1f, {{4, 4}});
    Fill<float>(rows, &R::delay, 2.5f, {{33, 33}, {72, 72}});
    Fill<float>(rows, &R::delay, 3.0f, {{52, 52}, {235, 238}});
    Fill<float>(rows, &R::delay, 4.0f, {{262, 262}});
    Fill<float>(rows, &R::delay, 5.0f, {{78, 79}});
    Fill<float>(rows, &R::delay, 8.5f, {{263, 263}});
    Fill<float>(rows, &R::delay, 10.0f, {{285, 287}, {290, 290}});

    Fill<float>(rows, &R::minimumRepeat, 1.0f, {{0, 536}});
    Fill<float>(rows, &R::minimumRepeat, kOnce, {{80, 93}, {106, 113}, {117, 119}, {149, 149}});
    // With 0 the repeat test in Update cannot hold, so this phrase may follow itself at once.
    Fill<float>(rows, &R::minimumRepeat, 0.0f, {{264, 264}});
    Fill<float>(rows, &R::minimumRepeat, 2.0f, {{284, 284}});
    Fill<float>(rows, &R::minimumRepeat, 5.0f,
                {{4, 5}, {42, 42}, {126, 126}, {133, 137}, {285, 287}, {290, 290}});
    Fill<float>(rows, &R::minimumRepeat, 6.0f, {{235, 238}});
    Fill<float>(rows, &R::minimumRepeat, 8.0f, {{198, 198}});
    Fill<float>(rows, &R::minimumRepeat, 10.0f, {{6, 7}, {21, 22}, {120, 120}, {178, 178}, {259, 259}});
    Fill<float>(rows, &R::minimumRepeat, 15.0f, {{74, 76}, {78, 79}, {94, 105}, {201, 223}});
    Fill<float>(rows, &R::minimumRepeat, 20.0f, {{154, 154}});
    Fill<float>(rows, &R::minimumRepeat, 30.0f, {{77, 77}});
    Fill<float>(rows, &R::minimumRepeat, 45.0f, {{123, 125}});

    // TV groups follow the bank: the TV phrases with a sample in phrase order.
    int tvGroup = 0;
    // The pit wall's groups come from the phrase number by a fixed offset: 3 gives 1, 132 gives
    // 130, 133 gives 136 and 290 gives 293. The TV's are counted: 293 gives 0, 396 gives 103, and
    // 398 gives 104 because 397 takes no number.
    for (int p = 0; p < Commentary::kPhraseCount; ++p) {
        int32_t& group = rows[p].sampleGroup;
        // This test comes first so that a silent TV phrase uses up no group number: 428 gets group
        // 133 and 447, the next one with a sample, gets 134.
        if (HasNoSample(p)) {
            group = -1;
        } else if (p == 1 || p == 2) {
            // A marker and no place in the bank table: the core of these phrases is a number word,
            // which BuildItems picks from the event.
            group = Commentary::kPitNumberGroup;
        } else if (p == 397 || p == 426) {
            group = Commentary::kTvNumberGroup;
        } else if (p <= 132) {
            group = p - 2;
        } else if (p <= 290) {
            group = p + 3;
        } else {
            group = tvGroup++;
        }
    }
    return rows;
}

// Built at the first call, so the rows are ready even when the constructor of a global object asks
// for them during program start.
const std::array<PhraseRow, Commentary::kPhraseCount>& Rows() {
    static const std::array<PhraseRow, Commentary::kPhraseCount> rows = BuildRows();
    return rows;
}

// The names of the two speakers' folders and banks.
struct SpeakerBanks {
    const char* folder;
    const char* mainFile;
    const char* stitchFile;
    int mainId;
    int stitchId;
};
// The index is the speaker number that SpeakerOf returns: 0 for the pit wall, 1 for the TV. Each
// folder keeps its closing backslash because OpenBanks joins it to the other parts without adding
// a separator.
constexpr SpeakerBanks kBanks[2] = {
    {"Audio\\Commentary\\Pws\\", "pc_re_main.sdt", "pc_re_stitch.sdt", Commentary::kPitMainBank,
     Commentary::kPitStitchBank},
    {"Audio\\Commentary\\Tv\\", "pc_tv_main.sdt", "pc_tv_stitch.sdt", Commentary::kTvMainBank,
     Commentary::kTvStitchBank},
};

float Now() {
    return static_cast<float>(gClock.runTime);
}

} // namespace

namespace commentary_words {

// Stitch-bank layout of the ordinals: 24 numbers in two tables, begin and end form side by side.
constexpr int32_t kOrdinalBase[2] = {266, 1};

// Gives the stitch-bank number of an ordinal, counted from 1, or 0 when there is no such word. Pit
// wall, table 1, n 3, end form: 266 + 48 + 4 + 1 = 319. The TV's words fill 1 to 96 and the pit
// wall's 266 to 361.
int32_t Ordinal(int speaker, int table, int n, bool begin) {
    if (speaker < 0 || speaker > 1 || table < 0 || table > 1 || n < 1 || n > 24) {
        return 0;
    }
    return kOrdinalBase[speaker] + table * 48 + (n - 1) * 2 + (begin ? 0 : 1);
}

// The begin forms lie in a block right before the end forms, so the step back equals the speaker's
// highest count. For the pit wall 5 is 244 at the end and 218 at the beginning; for the TV it is
// 247 and 223.
int32_t CountWord(int speaker, int n, bool begin) {
    if (speaker == 0 && n >= 1 && n <= 26) {
        return 240 + (n - 1) - (begin ? 26 : 0);
    }
    if (speaker == 1 && n >= 1 && n <= 24) {
        return 243 + (n - 1) - (begin ? 24 : 0);
    }
    return 0;
}

// Numbers 1 to 22 map to words 113 to 134. Any other gives 0, on which BuildItems gives up phrases
// 1 and 2 altogether.
int32_t PitNumber(int n) {
    return n >= 1 && n <= 22 ? 112 + n : 0;
}

// The words run backwards through the bank in pairs, the begin form just below the end form: 1 lap
// is 188 and 189, 15 laps (place 12 in the list) are 164 and 165. A count that is not in the list,
// such as 13, has no word and gives 0.
int32_t LapWord(int speaker, int n, bool begin) {
    static constexpr int kLaps[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 20, 25, 30, 35, 40, 50};
    if (speaker != 0) {
        return 0;
    }
    for (int i = 0; i < static_cast<int>(std::size(kLaps)); ++i) {
        if (kLaps[i] == n) {
            return 189 - 2 * i - (begin ? 1 : 0);
        }
    }
    return 0;
}

// Turns a gap in seconds into a band word, pit wall only. Each limit belongs to the band above it:
// 3.5 s and exactly 3 s are both band 3, while 80 s is band 15. The second set lies 31 words
// further on, so 80 s becomes 46 there. A negative gap falls into band 1.
int32_t GapBand(int speaker, float seconds, int set) {
    static constexpr float kLimits[] = {1.0f,  3.0f,  4.0f,  7.5f,  12.5f, 17.5f, 22.5f,
                                        27.5f, 32.5f, 37.5f, 42.5f, 47.5f, 52.5f};
    if (speaker != 0 || !std::isfinite(seconds) || set < 0 || set > 1) {
        return 0;
    }
    int band = 0;
    for (int i = 0; i < static_cast<int>(std::size(kLimits)) && band == 0; ++i) {
        if (seconds < kLimits[i]) {
            band = i + 1;
        }
    }
    // No limit matched, so the gap is 52.5 s or more and goes to one of the four wide bands, 14 to
    // 17.
    if (band == 0) {
        band = seconds < 75.0f ? 14 : seconds < 110.0f ? 15 : seconds < 999.0f ? 16 : 17;
    }
    return set == 0 ? band : band + 31;
}

// Four words, one for each database year, stand together for each n. The 2002 word comes first in
// its group of four, hence the order of the bases. For n 3 and 2002 the result is 333 + 8 = 341.
int32_t SeasonWord(int speaker, int n, int database) {
    static constexpr int32_t kBase[] = {334, 335, 336, 333};
    if (speaker != 1 || n < 1 || n > 17 || database < 1999 || database > 2002) {
        return 0;
    }
    return kBase[database - 1999] + 4 * (n - 1);
}

} // namespace commentary_words

// Fills the event from the caller's values and the phrase's row. A priority of -1 and a delay or
// lifetime of -2 ask for the row's own value; a lifetime of -1 is a real value and means no
// expiry.
void CommentaryEvent::Set(int32_t phraseNumber, int32_t a, int32_t b, int32_t number, int32_t priorityValue,
                          float delay, float lifetime) {
    const PhraseRow& row = Commentary::Row(phraseNumber);
    phrase = phraseNumber;
    subjectA = a;
    subjectB = b;
    value = number;
    priority = priorityValue == -1 ? row.priority : priorityValue;
    if (delay == -2.0f) {
        delay = row.delay;
    }
    if (lifetime == -2.0f) {
        lifetime = row.lifetime;
    }
    // Double keeps 10.37 + 0.15 from landing a hair below 10.4 before the cut.
    const double now = gClock.runTime;
    // Cuts the due time down to a multiple of 0.2 s: 10.37 + 0.15 = 10.52 becomes 10.4. Requests
    // made close together thus often share a due time, and Queue then orders them by priority.
    due = static_cast<float>(std::trunc((now + static_cast<double>(delay)) * 5.0 + 1e-4) * 0.2);
    // The cut may bring the due time forward by almost 0.2 s, so that much is added back. Without
    // it a phrase of lifetime 0 would expire at its due time, and Compact would usually drop it
    // before Update could say it.
    expiry = lifetime == -1.0f ? -1.0f : due + lifetime + 0.2f;
    sampleGroup = row.sampleGroup;
}

// This state marks a free slot. Compact, RemoveQueued, SilencePitWall and Update take an event out
// of the queue by bringing it here.
void CommentaryEvent::Clear() {
    phrase = -1;
    sampleGroup = -1;
    due = -1.0f;
    expiry = 0.0f;
    subjectA = -1;
    subjectB = -1;
    value = -1;
    priority = -1;
}

// Fills the bank tables without needing a sound system. The variant counts are not set up here;
// that happens in Start.
Commentary::Commentary() {
    for (int s = 0; s < 2; ++s) {
        tables[s] = BankTable(s);
    }
    for (CommentaryEvent& event : queue) {
        event.Clear();
    }
    Reset();
}

// A number outside the table yields a fixed fallback row instead of a read past the array. Both
// rows are static, so the reference stays valid.
const PhraseRow& Commentary::Row(int phrase) {
    static const PhraseRow kNone{0, -1.0f, 0.0f, 1.0f, -1};
    if (phrase < 0 || phrase >= kPhraseCount) {
        return kNone;
    }
    return Rows()[phrase];
}

// The result indexes the bank names and tables, so callers must first rule out -1, which stands
// for the phrases of neither speaker: 0, 291, 292, 536 and anything out of range.
int Commentary::SpeakerOf(int phrase) {
    if (phrase >= 1 && phrase <= 290) {
        return 0;
    }
    if (phrase >= 293 && phrase <= 535) {
        return 1;
    }
    return -1;
}

// Returns the number that NameItem switches on, or 0 for a phrase said without added words. Phrase
// 9 gives 6: driver A in front, the ordinal of B behind. Phrases 1, 2, 397 and 426 are not listed,
// since BuildItems sets their kinds itself.
int32_t Commentary::SentenceKind(int phrase) {
    // What the requesters pass: driver subjects lead, places and counts follow, two drivers frame the
    // phrase. The texts of the banks are written to be said between these words.
    struct KindRow {
        int first;
        int last;
        int32_t kind;
    };
    static constexpr KindRow kKinds[] = {
        {3, 6, 3},      {7, 9, 6},      {17, 18, 16},   {21, 22, 3},    {33, 33, 3},    {41, 41, 34},
        {114, 115, 4},  {120, 120, 16}, {157, 158, 16}, {159, 159, 14}, {178, 182, 3},  {196, 196, 18},
        {198, 198, 3},  {208, 223, 3},  {225, 226, 9},  {235, 238, 3},  {243, 243, 3},  {252, 256, 3},
        {259, 259, 4},  {260, 260, 6},  {261, 262, 3},  {264, 264, 4},  {272, 272, 49}, {338, 354, 20},
        {386, 391, 3},  {392, 396, 22}, {411, 416, 18}, {420, 421, 26}, {422, 424, 18}, {427, 427, 30},
        {465, 465, 6},  {479, 481, 3},  {483, 487, 18}, {488, 488, 30}, {490, 490, 3},  {491, 491, 9},
        {492, 492, 18}, {494, 494, 3},  {495, 495, 9},  {496, 496, 18}, {498, 498, 3},  {499, 499, 9},
        {500, 500, 18}, {502, 502, 3},  {503, 503, 9},  {504, 504, 18}, {516, 516, 3},  {517, 518, 6},
        {521, 525, 3},  {526, 527, 9},  {528, 529, 3},  {530, 530, 9},  {531, 531, 3},  {532, 533, 9},
        {534, 535, 3},
    };
    for (const KindRow& row : kKinds) {
        if (phrase >= row.first && phrase <= row.last) {
            return row.kind;
        }
    }
    return 0;
}

// Builds both tables once: for each group its first entry, and for each entry the kind of words
// stitched to it. Any speaker but 1 gets the pit wall's table.
const CommentaryBankTable& Commentary::BankTable(int speaker) {
    static const std::array<CommentaryBankTable, 2> tables = [] {
        // Pit wall: 295 groups over 316 entries, TV: 225 groups over 258; the first groups carry two
        // variants each.
        std::array<CommentaryBankTable, 2> built;
        constexpr int kGroups[2] = {295, 225};
        constexpr int kEntries[2] = {316, 258};
        for (int s = 0; s < 2; ++s) {
            // With at most two entries to a group, the surplus of entries over groups is the
            // number of doubled groups: 21 for the pit wall and 33 for the TV. Pit wall groups 0
            // to 20 thus cover entries 0 to 41, and group 21 starts at 42.
            const int doubled = kEntries[s] - kGroups[s];
            uint16_t first = 0;
            for (int g = 0; g < kGroups[s]; ++g) {
                built[s].groupFirst.push_back(first);
                first = static_cast<uint16_t>(first + (g < doubled ? 2 : 1));
            }
            built[s].entryKind.assign(static_cast<size_t>(kEntries[s]), 0);
        }
        // Every variant of a phrase stitches the same words: the kind of each entry is its phrase's.
        for (int phrase = 0; phrase < kPhraseCount; ++phrase) {
            const int owner = SpeakerOf(phrase);
            const int32_t group = Row(phrase).sampleGroup;
            // Skips phrases without a speaker or without a place in the table; entries that no
            // phrase claims keep kind 0.
            if (owner < 0 || group < 0 || group >= kGroups[owner]) {
                continue;
            }
            CommentaryBankTable& table = built[static_cast<size_t>(owner)];
            const size_t g = static_cast<size_t>(group);
            // A group ends where the next one starts; the last has no successor and ends with the
            // bank.
            const size_t end =
                g + 1 < table.groupFirst.size() ? table.groupFirst[g + 1] : table.entryKind.size();
            for (size_t entry = table.groupFirst[g]; entry < end; ++entry) {
                table.entryKind[entry] = SentenceKind(phrase);
            }
        }
        return built;
    }();
    return tables[speaker == 1 ? 1 : 0];
}

namespace {

// The item of a stored name form; false for an empty one. Bank words are numbered from 1 in the tables.
bool FormItem(const NameForm& form, StreamItem& item) {
    if (form.Empty()) {
        return false;
    }
    // A form that names its own file is played from that file, and its bank and entry are then
    // ignored.
    if (!form.file.Empty()) {
        item = StreamItem(form.file.Text(), -1, -1, form.flag);
    } else {
        item = StreamItem(nullptr, form.entry > 0 ? form.entry - 1 : form.entry, form.bank, form.flag);
    }
    return true;
}

// Team forms per speaker: TB, TE, TDB, TDE.
bool TeamItem(int speaker, int team, bool driverOfTeam, bool begin, StreamItem& item) {
    // The forms lie in fours per speaker, plain team before team driver and begin before end. The
    // TV's team-driver end form is 4 + 2 + 1 = 7.
    const TeamSamples* samples = gNameSamples.GetTeam(team);
    return samples != nullptr &&
           FormItem(samples->forms[speaker * 4 + (driverOfTeam ? 2 : 0) + (begin ? 0 : 1)], item);
}

// Scene forms, TV only: CountryB, CountryE, CircuitB, CircuitE.
bool SceneItem(int speaker, int scene, bool circuit, bool begin, StreamItem& item) {
    // Speaker 1 alone has scene forms, so the index has no speaker part: a circuit's end form is 2
    // + 1 = 3.
    const SceneSamples* samples = gNameSamples.GetScene(scene);
    return speaker == 1 && samples != nullptr &&
           FormItem(samples->forms[(circuit ? 2 : 0) + (begin ? 0 : 1)], item);
}

// The name form of a driver for a speaker: F or S variant, begin or end of a sentence.
bool DriverItem(int speaker, int driver, int variant, bool begin, StreamItem& item) {
    const DriverSamples* samples = gNameSamples.GetDriver(driver);
    if (samples == nullptr) {
        return false;
    }
    // The player's own driver, and in a multiplayer game every catalogue driver, is not named: the
    // team-driver words of the catalogue entry's team stand in.
    const bool withheld = (gPlayerFile.fidelityUnilateralNeutralizer.value == 0 && samples->inUse != 0) ||
                          gPlayerFile.settingsType.Get() == GameMode::Multiplayer;
    // A withheld driver without a catalogue entry has no team to stand in, so the name itself is
    // used.
    if (withheld && samples->catalogueIndex >= 0) {
        const VehicleEntry* entry = gVehicleList.Entry(samples->catalogueIndex);
        return entry != nullptr && TeamItem(speaker, gNameSamples.FindByName(entry->team), true, begin, item);
    }
    // A negative variant asks for a random draw between the F and S forms, so the same driver does
    // not sound alike each time.
    if (variant < 0) {
        variant = (gEffectsRandom.Rand() % 2 == 0) ? 0 : 1;
    }
    return FormItem(samples->forms[speaker * 4 + variant * 2 + (begin ? 0 : 1)], item);
}

// The word functions count from 1 and use 0 for "no word", while stream items count from 0: word
// 113 becomes entry 112, and 0 leaves the item out.
bool StitchItem(int bank, int32_t entry, StreamItem& item) {
    if (entry <= 0) {
        return false;
    }
    item = StreamItem(nullptr, entry - 1, bank, 0);
    return true;
}

// Has to stay negative, as DriverItem draws at random for any variant below 0. The two forms after
// it are used directly in the index.
constexpr int kRandomForm = -1;
constexpr int kFForm = 0;
constexpr int kSForm = 1;

} // namespace

// Picks the word in front of the phrase (tail false) or behind it (tail true); false means that
// this side stays empty and the item is untouched. Words in front use begin forms, words behind
// use end forms. For the TV, kind 6 with B 3 puts driver A in front and word 1 + 4 + 1 = 6 behind.
bool Commentary::NameItem(int speaker, int kind, bool tail, const CommentaryEvent& event, StreamItem& item) {
    namespace w = commentary_words;
    const int stitch = speaker == 0 ? kPitStitchBank : kTvStitchBank;
    const int a = event.subjectA;
    const int b = event.subjectB;
    const bool begin = !tail;
    // What each kind stitches: lead-in first, tail second.
    switch (kind) {
    case 1: // country of A
    case 2: // circuit of A
        // SceneItem refuses the pit wall, so these kinds add a word for the TV alone.
        return tail && SceneItem(speaker, a, kind == 2, begin, item);
    case 20: // season word of A
        return tail && StitchItem(stitch, w::SeasonWord(speaker, a, seasonDatabase), item);
    case 18:
    case 46:
        // Kind 46 belongs to phrase 426, whose core is already the ordinal of B; that is why it
        // has no tail.
        return !tail && TeamItem(speaker, a, false, begin, item);
    case 25:
    case 26:
        return tail ? SceneItem(speaker, b, kind == 26, begin, item)
                    : TeamItem(speaker, a, false, begin, item);
    case 27:
    case 29:
        return tail ? StitchItem(stitch, w::Ordinal(speaker, 0, b, false), item)
                    : TeamItem(speaker, a, false, begin, item);
    case 30:
        return TeamItem(speaker, tail ? b : a, false, begin, item);
    case 39:
    case 40:
        return !tail && SceneItem(speaker, a, true, begin, item);
    case 3:
    case 45:
    case 55:
        // Kind 45 belongs to phrase 397: driver A in front, then the ordinal of B as the core.
        return !tail && DriverItem(speaker, a, kRandomForm, begin, item);
    case 4:
    case 47:
        return tail && DriverItem(speaker, a, kRandomForm, begin, item);
    case 5:
    case 10:
    case 23:
        // Takes the second table of ordinals, where kind 6 and its companions take the first.
        return tail ? StitchItem(stitch, w::Ordinal(speaker, 1, b, false), item)
                    : DriverItem(speaker, a, kRandomForm, begin, item);
    case 6:
    case 38:
    case 53:
    case 54:
        return tail ? StitchItem(stitch, w::Ordinal(speaker, 0, b, false), item)
                    : DriverItem(speaker, a, kRandomForm, begin, item);
    case 8:
        return tail ? DriverItem(speaker, b, kRandomForm, begin, item)
                    : StitchItem(stitch, w::Ordinal(speaker, 0, a, true), item);
    case 9:
        return DriverItem(speaker, tail ? b : a, kRandomForm, begin, item);
    case 11:
        return !tail && StitchItem(stitch, w::CountWord(speaker, a, true), item);
    case 12:
    case 51:
        return tail ? DriverItem(speaker, b, kRandomForm, begin, item)
                    : StitchItem(stitch, w::CountWord(speaker, a, true), item);
    case 13:
        return tail ? DriverItem(speaker, b, kSForm, begin, item)
                    : DriverItem(speaker, a, kRandomForm, begin, item);
    case 14:
        return tail && StitchItem(stitch, w::CountWord(speaker, a, false), item);
    case 15:
    case 33:
        return !tail && StitchItem(stitch, w::Ordinal(speaker, 0, a, true), item);
    case 16:
        return tail && StitchItem(stitch, w::Ordinal(speaker, 0, a, false), item);
    case 17:
    case 52:
        return tail ? StitchItem(kPitStitchBank, w::PitNumber(b), item)
                    : DriverItem(speaker, a, kSForm, begin, item);
    case 19:
    case 41:
        return tail ? StitchItem(stitch, w::CountWord(speaker, b, false), item)
                    : DriverItem(speaker, a, kRandomForm, begin, item);
    case 21:
        return !tail && DriverItem(speaker, a, kFForm, begin, item);
    case 22:
    case 24:
        return tail ? SceneItem(speaker, b, kind == 22, begin, item)
                    : DriverItem(speaker, a, kRandomForm, begin, item);
    case 28:
        return tail ? DriverItem(speaker, b, kSForm, begin, item)
                    : DriverItem(speaker, a, kFForm, begin, item);
    case 31:
    case 32:
        // The offset from 31 selects the set of bands: kind 31 uses the first, kind 32 the second.
        // B holds the gap in whole seconds.
        return tail ? StitchItem(stitch, w::GapBand(speaker, static_cast<float>(b), kind - 31), item)
                    : DriverItem(speaker, a, kSForm, begin, item);
    case 34:
    case 35:
        return tail && StitchItem(stitch, w::Ordinal(speaker, 1, a, false), item);
    case 37:
        return tail && DriverItem(speaker, a, kSForm, begin, item);
    case 42:
    case 43:
        // The gap comes from the event's value here because B already holds the number that
        // phrases 1 and 2 say as their core.
        return tail
                   ? StitchItem(stitch, w::GapBand(speaker, static_cast<float>(event.value), kind - 42), item)
                   : DriverItem(speaker, a, kSForm, begin, item);
    case 48:
        return tail ? StitchItem(stitch, w::SeasonWord(speaker, b, seasonDatabase), item)
                    : DriverItem(speaker, a, kRandomForm, begin, item);
    case 49:
        return !tail && StitchItem(stitch, w::LapWord(speaker, a, true), item);
    case 50:
        return tail ? StitchItem(stitch, w::LapWord(speaker, b, false), item)
                    : DriverItem(speaker, a, kRandomForm, begin, item);
    default:
        // 0, 7, 36, 44 and above 55 stitch nothing.
        return false;
    }
}

// Takes a phrase's variants in turn, from the random start that Start drew. With two variants and
// next at 1 it returns 1 and leaves next at 0. A call uses up a turn, so it belongs where the
// phrase is really about to be said.
int Commentary::TakeVariant(int phrase) {
    if (phrase < 0 || phrase >= kPhraseCount) {
        return 0;
    }
    PhraseVariant& v = variants[phrase];
    // The four number phrases have no main-bank entry to vary, and a count below 2 leaves nothing
    // to choose and would be no use as a divisor.
    if (v.count < 2 || phrase == 1 || phrase == 2 || phrase == 397 || phrase == 426) {
        return 0;
    }
    const int taken = v.next % v.count;
    v.next = static_cast<uint16_t>((taken + 1) % v.count);
    return taken;
}

// Fills up to three items in speaking order (lead, core, tail) and returns how many, or 0 when the
// phrase cannot be said. Phrase 1 with B 7 and value 5 gives driver A's S form, pit word 119 and
// gap band 4.
int Commentary::BuildItems(const CommentaryEvent& event, StreamItem items[3]) {
    const int speaker = SpeakerOf(event.phrase);
    if (speaker < 0) {
        return 0;
    }
    const CommentaryBankTable& table = tables[speaker];
    const int32_t group = event.sampleGroup;
    int32_t kind = -1;
    int32_t coreEntry = -1;
    // The two markers are tested before the table lookup, as neither stands for a group of the
    // bank. Their kinds depend on the phrase: 45 and 46 for the TV, 42 and 43 for the pit wall.
    if (group == kTvNumberGroup) {
        kind = event.phrase == 397 ? 45 : event.phrase == 426 ? 46 : -1;
    } else if (group == kPitNumberGroup) {
        kind = event.phrase == 1 ? 42 : event.phrase == 2 ? 43 : -1;
    } else if (group >= 0 && group < static_cast<int32_t>(table.groupFirst.size())) {
        const size_t g = static_cast<size_t>(group);
        const int end = g + 1 < table.groupFirst.size() ? table.groupFirst[g + 1]
                                                        : static_cast<int>(table.entryKind.size());
        coreEntry = table.groupFirst[g] + TakeVariant(event.phrase);
        // An entry past the end of its group leaves the kind at -1, and the phrase is dropped
        // instead of borrowing the next group's sample.
        if (coreEntry < end) {
            kind = table.entryKind[static_cast<size_t>(coreEntry)];
        }
    }
    if (kind < 0) {
        return 0;
    }
    StreamItem lead;
    const bool hasLead = NameItem(speaker, kind, false, event, lead);
    StreamItem core;
    if (group == kTvNumberGroup) {
        // Without its number the phrase would say nothing, so it is given up. A missing lead or
        // tail, in contrast, just shortens the sentence.
        if (!StitchItem(kTvStitchBank, commentary_words::Ordinal(1, 0, event.subjectB, false), core)) {
            return 0;
        }
    } else if (group == kPitNumberGroup) {
        if (!StitchItem(kPitStitchBank, commentary_words::PitNumber(event.subjectB), core)) {
            return 0;
        }
    } else {
        core = StreamItem(nullptr, coreEntry, speaker == 0 ? kPitMainBank : kTvMainBank, 0);
    }
    int count = 0;
    if (hasLead) {
        items[count++].Assign(lead);
    }
    items[count++].Assign(core);
    StreamItem tail;
    if (NameItem(speaker, kind, true, event, tail)) {
        items[count++].Assign(tail);
    }
    return count;
}

// The detail setting is a threshold on the row's priority. Phrase 13 with 55 is heard from level 2
// on, phrase 4 with 20 from level 3 on. At level 0 the bar is the highest integer, which no row
// reaches.
bool Commentary::IsPhraseEnabled(int phrase) {
    const int32_t priority = PhrasePriority(phrase);
    switch (gPlayerFile.commentaryDetail.value) {
    case 0:
        return priority == std::numeric_limits<int32_t>::max();
    case 1:
        return priority >= 70;
    case 2:
        return priority >= 40;
    case 3:
        return priority >= 1;
    default:
        return true;
    }
}

int32_t Commentary::PhrasePriority(int phrase) {
    return phrase == -1 ? -1 : Row(phrase).priority;
}

// Inserts the event by due time and, for equal times, by higher priority first. False means a bad
// phrase number, a phrase switched off by the detail setting, or a full queue in which the event
// would come last.
bool Commentary::Queue(CommentaryEvent event) {
    if (event.phrase < 0 || event.phrase >= kPhraseCount || !IsPhraseEnabled(event.phrase)) {
        return false;
    }
    const PhraseRow& row = Row(event.phrase);
    // Group and priority are taken from the row whatever the caller's event carries, so the slots
    // compare on the same scale.
    event.sampleGroup = row.sampleGroup;
    event.priority = row.priority;
    int victim = 0;
    int place = -1;
    for (int i = 0; i < kQueueSize; ++i) {
        const CommentaryEvent& slot = queue[i];
        const int32_t slotPriority = slot.Empty() ? -1 : slot.priority;
        const int32_t victimPriority = queue[victim].Empty() ? -1 : queue[victim].priority;
        // The victim is the slot that gives way. An empty one counts as -1 and so goes before any
        // phrase; among equals the test lets the last slot win, which is the one to be said
        // latest.
        if (slotPriority <= victimPriority) {
            victim = i;
        }
        // With the same due time and priority the newcomer goes behind, so equal requests keep
        // their order of arrival.
        if (place < 0 && (slot.Empty() || slot.due > event.due ||
                          (slot.due == event.due && slot.priority < event.priority))) {
            place = i;
        }
    }
    if (place < 0) {
        return false;
    }
    // The slots between victim and place move down into the freed slot, which also shifts the
    // place down by one. With victim 2 and place 5, slots 3 and 4 move to 2 and 3 and the event
    // goes into 4.
    if (victim < place) {
        for (int i = victim; i < place - 1; ++i) {
            queue[i] = queue[i + 1];
        }
        place -= 1;
    } else {
        // The slots from the place on move up, from the top so that none is overwritten before it
        // is copied. With victim 5 and place 2, slots 4, 3 and 2 go to 5, 4 and 3. When both are
        // the same slot nothing moves.
        for (int i = victim; i > place; --i) {
            queue[i] = queue[i - 1];
        }
    }
    queue[place] = event;
    return true;
}

// Drops expired events and closes the gaps without changing the order. Update depends on it,
// because it looks for the next phrase in slot 0 alone.
void Commentary::Compact() {
    const float now = Now();
    for (CommentaryEvent& event : queue) {
        if (!event.Empty() && event.expiry != -1.0f && event.expiry < now) {
            event.Clear();
        }
    }
    int write = 0;
    for (int read = 0; read < kQueueSize; ++read) {
        if (!queue[read].Empty()) {
            if (read != write) {
                queue[write] = queue[read];
                queue[read].Clear();
            }
            ++write;
        }
    }
}

bool Commentary::CanSpeak() const {
    return gPlayerFile.commentaryDetail.value != 0 && gPlayerFile.announcerVolume.value > 0.0f &&
           started != 0 && stream != nullptr;
}

// Says at most one phrase per call: service the stream, note the end of the last phrase, tidy the
// queue, then try the head. While commentary cannot speak it returns at once, so queued events are
// not expired either.
void Commentary::Update() {
    if (!CanSpeak()) {
        return;
    }
    const float now = Now();
    stream->Service();
    // Catches the change from speaking to silent once, as the flag is cleared here. The pause is
    // counted from this call, not from the exact end of the sound.
    if (!stream->IsPlaying() && speaking != 0) {
        speaking = 0;
        lastEnd = now;
        endedSinceReset = 1;
        currentPhrase = -1;
    }
    Compact();
    // A reference to slot 0 itself, so clearing it further down empties the queue's slot and not a
    // copy.
    CommentaryEvent& head = queue[0];
    if (head.Empty()) {
        if (!stream->IsPlaying()) {
            currentPhrase = -1;
        }
        return;
    }
    // The pause follows a phrase: the first one after a reset needs none (the run time starts near 0, and
    // the loading screen's introduction is serviced only once).
    if (stream->IsPlaying() || (endedSinceReset != 0 &&
                                !(now - lastEnd > static_cast<float>(gPlayerFile.minAnnouncerPause.value)))) {
        return;
    }
    // Events behind the head need no look, since Queue places them by due time.
    if (now < head.due) {
        currentPhrase = -1;
        return;
    }
    const float spoken = lastSpoken[head.phrase];
    // A time of -1 means not said since Reset. With a minimum repeat of 5 s, a phrase said at 100
    // s is refused at 103 s and allowed at 106 s.
    const bool repeatTooSoon = spoken != -1.0f && now - spoken < Row(head.phrase).minimumRepeat;
    if (!repeatTooSoon) {
        StreamItem items[3];
        const int count = BuildItems(head, items);
        // The time is noted when the phrase starts, and just for one that was really handed to the
        // stream; a phrase without items does not block its next request.
        if (count > 0) {
            stream->Queue(items, count, 0);
            speaking = 1;
            currentPhrase = head.phrase;
            lastSpoken[head.phrase] = now;
        }
    }
    // The head goes whether or not it was said. A repeat that comes too soon is dropped rather
    // than put off, so it cannot hold up the phrases behind it.
    head.Clear();
    Compact();
}

// Returns 0 when commentary is ready, also if it was started before, and 1 without a sound system
// or stream. After Shutdown it can be called again.
int Commentary::Start(SoundSystem* soundSystem) {
    if (started != 0) {
        return 0;
    }
    // The names of the catalogue's drivers, teams and scenes, also for a commentary that cannot speak
    // (the cars and the profile refer to them by index).
    gNameSamples.Load();
    if (soundSystem == nullptr || stream != nullptr) {
        return 1;
    }
    system = soundSystem;
    stream = system->CreateStream();
    if (stream == nullptr) {
        return 1;
    }
    stream->SetVolume(gPlayerFile.announcerVolume.value);
    for (int s = 0; s < 2; ++s) {
        tables[s] = BankTable(s);
    }
    // Counts each phrase's variants from the bank table and draws where its turn begins. Pit wall
    // phrases 3 to 22 and TV phrases 293 to 325 lie in doubled groups and get two; the others stay
    // at the default.
    for (int p = 0; p < kPhraseCount; ++p) {
        const int speaker = SpeakerOf(p);
        const int32_t group = Row(p).sampleGroup;
        variants[p] = PhraseVariant{};
        if (speaker < 0 || group < 0 || group >= static_cast<int32_t>(tables[speaker].groupFirst.size())) {
            continue;
        }
        const auto& first = tables[speaker].groupFirst;
        const size_t g = static_cast<size_t>(group);
        const int end =
            g + 1 < first.size() ? first[g + 1] : static_cast<int>(tables[speaker].entryKind.size());
        const int count = end - first[g];
        if (count >= 2) {
            variants[p].count = static_cast<uint16_t>(count);
            variants[p].next = static_cast<uint16_t>(gEffectsRandom.Rand() % count);
        }
    }
    started = 1;
    return 0;
}

// Opens a speaker's main and stitch bank. The result is 1 for a bad speaker number or when no
// sound system is stored; a bank that cannot be read leads to a warning and still to 0, so the
// other bank gets its chance.
int Commentary::OpenBanks(int speaker) {
    if (speaker < 0 || speaker > 1 || system == nullptr) {
        return 1;
    }
    const SpeakerBanks& banks = kBanks[speaker];
    std::string folder = root.Text();
    folder += banks.folder;
    SoundBankLocation location;
    location.folder.Assign(folder.c_str());
    const std::pair<const char*, int> files[] = {{banks.mainFile, banks.mainId},
                                                 {banks.stitchFile, banks.stitchId}};
    for (const auto& [file, id] : files) {
        location.file.Assign(file);
        // A bank that is already open is kept, which makes a second call harmless.
        if (system->FindBank(id) != nullptr) {
            continue;
        }
        // A bank that is missing or damaged silences its phrases: the player hears of it.
        if (system->OpenBank(location, id) == 0) {
            gSession.Warn(
                "The commentary bank %s%s cannot be read (missing, emptied or no bank): its phrases "
                "are not said",
                folder.c_str(), file);
            continue;
        }
        const SoundBank* bank = system->FindBank(id);
        const int unplayable = system->CountUnplayableEntries(id);
        // A bank without entries is reported as well: it has no unplayable samples to count, yet
        // nothing can be said from it.
        if (bank != nullptr && (bank->entryCount == 0 || unplayable > 0)) {
            gSession.Warn("The commentary bank %s%s is damaged: %d of its %u samples cannot be played, and "
                          "their phrases are not said",
                          folder.c_str(), file, bank->entryCount == 0 ? 0 : unplayable, bank->entryCount);
        }
    }
    return 0;
}

// Closes both banks that OpenBanks opens for the speaker. It needs the stored sound system, so it
// has to run before Shutdown.
int Commentary::CloseBanks(int speaker) {
    if (speaker < 0 || speaker > 1 || system == nullptr) {
        return 1;
    }
    system->CloseBank(kBanks[speaker].mainId);
    system->CloseBank(kBanks[speaker].stitchId);
    return 0;
}

// The stream is owned here and deleted; the sound system is just let go. The banks are not closed
// by this, and afterwards OpenBanks and CloseBanks return 1. Clearing both the pointer and the
// started flag is what lets Start run again.
void Commentary::Shutdown() {
    gNameSamples.Free();
    delete stream;
    stream = nullptr;
    system = nullptr;
    started = 0;
    speaking = 0;
    currentPhrase = -1;
}

// Empties the queue and forgets when phrases were said, which frees the once-only ones again. A
// sound still playing is not stopped, but its end no longer starts a pause because the speaking
// flag is cleared. The turns of the variants carry on.
void Commentary::Reset() {
    for (CommentaryEvent& event : queue) {
        event.Clear();
    }
    for (float& t : lastSpoken) {
        t = -1.0f;
    }
    lastEnd = 0.0f;
    endedSinceReset = 0;
    speaking = 0;
    currentPhrase = -1;
}

// Slot 0 stands for the whole queue, as Compact moves waiting events to the front. An event that
// is not yet due counts as busy too.
bool Commentary::IsBusy() const {
    return (stream != nullptr && stream->IsPlaying()) || !queue[0].Empty();
}

// A volume outside 0 to 1, or one that is not a number, fails the comparisons and changes nothing.
// The player's setting, which CanSpeak tests, is not touched.
void Commentary::SetVolume(float volume) {
    if (stream != nullptr && volume >= 0.0f && volume <= 1.0f) {
        stream->SetVolume(volume);
    }
}

// Leaves the speaking flag set, so the next Update that finds the stream silent records the end
// and the usual pause follows.
bool Commentary::StopIfSpeaking(int phrase) {
    if (stream != nullptr && currentPhrase == phrase && stream->IsPlaying()) {
        stream->Stop();
        return true;
    }
    return false;
}

// Clears each queued event of the phrase, not just the first. The gaps remain until Compact next
// runs.
bool Commentary::RemoveQueued(int phrase) {
    bool found = false;
    for (CommentaryEvent& event : queue) {
        if (!event.Empty() && event.phrase == phrase) {
            event.Clear();
            found = true;
        }
    }
    return found;
}

// The second call runs only if nothing was queued: when a waiting request is removed, the same
// phrase already being spoken plays on.
bool Commentary::Cancel(int phrase) {
    return RemoveQueued(phrase) || StopIfSpeaking(phrase);
}

// Stops the current phrase if it is the pit wall's and clears that speaker's waiting events; the
// TV's are left in place. The range 1 to 290 is the one SpeakerOf gives to speaker 0, so the two
// have to change together.
void Commentary::SilencePitWall() {
    if (stream != nullptr && currentPhrase >= 1 && currentPhrase <= 290) {
        stream->Stop();
    }
    for (CommentaryEvent& event : queue) {
        if (!event.Empty() && SpeakerOf(event.phrase) == 0) {
            event.Clear();
        }
    }
}

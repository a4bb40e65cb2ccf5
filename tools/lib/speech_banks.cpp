/*
 * Plans, words, speaks and packs the two speech banks, one for the pit wall and one for the TV
 * commentator. Phrase numbers map to groups, and groups to one or two entries of the main bank;
 * PhraseOfEntry goes back the other way so that PhraseText can supply the words. StitchText does
 * the same for the short pieces, such as names, ordinals and counts, from fixed entry ranges.
 * Speak turns a text into samples by running espeak-ng and handing its output to ParseSpokenWave,
 * and WriteBank stores a list of such sounds in entry order. The tables and range numbers depend
 * on each other, so a change to one moves the entries behind it.
 */
#include "lib/speech_banks.h"

#include "lib/demo_car.h"
#include "lib/track_circuit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace speech_banks {

namespace {

constexpr int kPhraseCount = 537;
// Indexed by speaker, pit wall first and TV second. Entries minus groups is the number of groups
// with two variants: 316 - 295 = 21 for the pit wall and 258 - 225 = 33 for TV.
constexpr int kGroups[2] = {295, 225};
constexpr int kEntries[2] = {316, 258};

// The ranges include both ends, so a lone phrase is written with its number twice. MainGroupOf
// relies on this both to refuse a phrase and to leave it out of the TV count.
bool HasNoSample(int p) {
    static constexpr int kRanges[][2] = {{0, 0},     {291, 292}, {429, 446}, {454, 456}, {459, 461},
                                         {468, 470}, {474, 476}, {489, 489}, {514, 515}, {536, 536}};
    for (const auto& r : kRanges) {
        if (p >= r[0] && p <= r[1]) {
            return true;
        }
    }
    return false;
}

// Phrases 0, 291, 292 and 536 belong to neither speaker and give -1, as does a number outside the
// table.
int SpeakerOf(int phrase) {
    return phrase >= 1 && phrase <= 290 ? kPitWall : (phrase >= 293 && phrase <= 535 ? kTv : -1);
}

// What each stretch of phrases says: first and last phrase, then the two variants' texts.
struct TextRow {
    int first;
    int last;
    const char* text;
    const char* other;
};
// PhraseText takes the first row that holds the phrase, so order matters where rows overlap. The
// wide rows 398 to 425 and 482 to 505 stand after the narrow rows inside them and catch what those
// leave: 399 gets the general text, while 414 keeps its own. Put above them, a wide row would hide
// the narrow ones. Many texts are parts of a sentence, meant to be read together with a name,
// place or number.
constexpr TextRow kTexts[] = {
    {3, 3, "is still fastest, an improvement on their own best.", "improves on the top time."},
    {4, 4, "is fastest in the first sector.", "goes purple in sector one."},
    {5, 5, "is fastest in the second sector.", "goes purple in sector two."},
    {6, 6, "is out of the pits.", "rejoins from the pit lane."},
    {7, 9, "moves on the timing screen, now", "changes place, up to"},
    {10, 10, "You improved on your best, still on top.", "Even quicker, you stay fastest."},
    {13, 14, "You are down on the fastest time at this split.", "Slower than the best at this split."},
    {16, 16, "That is the fastest lap, well done.", "Top of the times, great lap."},
    {17, 17, "Good lap, you move up to", "You gain places, now"},
    {18, 18, "You have dropped back to", "You are losing places, now"},
    {19, 20, "You are up on the fastest time at this split.", "Quicker than the best at this split."},
    {21, 22, "is coming into the pits.", "is in the pit lane."},
    {33, 33, "sets a new fastest time.", "goes top of the times."},
    {34, 34, "Thirty minutes remaining.", "Half an hour to go."},
    {35, 35, "Forty five minutes remaining.", "Three quarters of an hour to go."},
    {41, 41, "Lap complete, you are", "Another lap done, you are"},
    {42, 42, "Understood, we are getting ready for you.", "Copy, the crew is ready."},
    {52, 52, "Box this lap, box this lap.", "Pit this lap, we are ready."},
    {55, 55, "Penalty served, push now.", "That is the stop and go done."},
    {72, 72, "Fastest lap of the race, brilliant.", "You have set the fastest lap."},
    {74, 74, "Check your car, something is not right.", "We see a problem on the data."},
    {77, 77, "Oil temperature is high, take care.", "Watch the oil temperature."},
    {94, 101, "That tyre is going off.", "Tyre wear is showing on the data."},
    {104, 105, "All the tyres are going off, think about a stop.", "Tyres are worn all round."},
    {106, 111, "Damage, we can see damage.", "You have lost a part of the car."},
    {114, 115, "Careful, that was contact with", "That was a touch with"},
    {117, 119, "That is the end of our race.", "Bad luck, the race is over for us."},
    {120, 120, "Great job, you are up to", "Nice move, now"},
    {123, 125, "Blue flag, let the faster car through.", "Blue flags, move over."},
    {126, 126, "Your sector is clear now.", "Green flag in your sector."},
    {131, 131, "Careful, flags are out.", "Flags out on track."},
    {133, 133, "Sector one is clear.", "Green in sector one."},
    {134, 134, "Yellow flag in sector one.", "Yellow, yellow in sector one."},
    {135, 135, "Sector two is clear.", "Green in sector two."},
    {136, 136, "Yellow flag in sector two.", "Yellow, yellow in sector two."},
    {137, 137, "Sector three is clear.", "Green in sector three."},
    {138, 138, "Yellow flag in sector three.", "Yellow, yellow in sector three."},
    {149, 149, "We are disqualified, you ignored the stop and go.", "Disqualified, bring it in."},
    {151, 151, "Penalty for cutting the track.", "Stop and go, you cut the track."},
    {153, 153, "Penalty for speeding in the pit lane.", "Stop and go for pit lane speeding."},
    {154, 154, "Penalty for ignoring blue flags.", "Stop and go, you ignored the blue flags."},
    {155, 155, "Penalty for a jumped start.", "Stop and go, you jumped the start."},
    {157, 158, "Chequered flag, good drive, you finish", "That is the finish, well driven, you are"},
    {159, 159, "The title is within reach, races to go:", "Keep this up, the races left:"},
    {160, 177, "You have won the race, fantastic.", "Race winner, what a drive."},
    {178, 182, "is pitting.", "comes in for a stop."},
    {196, 196, "are bringing a car in this lap.", "have their crew out, a stop this lap."},
    {198, 198, "is the new race leader.", "takes the lead."},
    {208, 208, "has an engine failure.", "has lost the engine."},
    {209, 210, "has a problem.", "is in trouble."},
    {211, 217, "has a gearbox problem.", "has gearbox trouble."},
    {218, 219, "has a problem.", "is in trouble."},
    {220, 220, "has a suspension failure.", "has broken the suspension."},
    {221, 223, "has damage.", "has damaged the car."},
    {225, 225, "has hit the back of", "has run into"},
    {226, 226, "has been hit by", "is tagged by"},
    {235, 238, "is out of the race.", "retires."},
    {243, 243, "has been disqualified.", "is disqualified."},
    {252, 256, "has a penalty.", "gets a stop and go."},
    {259, 259, "Great pass, you are past", "Overtake done, that is"},
    {260, 260, "takes the flag,", "finishes,"},
    {261, 261, "has won the race.", "wins the race."},
    {262, 262, "sets the fastest lap.", "is fastest on this lap."},
    {264, 264, "There is", "Look at"},
    {272, 272, "to go, keep pushing.", "left, keep it going."},
    {273, 273, "Last lap, bring it home.", "Final lap."},
    {275, 275, "The session is over.", "That is the end of the session."},
    {276, 276, "Ten minutes remaining.", "Ten minutes to go."},
    {277, 277, "Fifteen minutes remaining.", "Fifteen minutes to go."},
    {278, 278, "Three minutes remaining.", "Three minutes to go."},
    {279, 279, "Five minutes remaining.", "Five minutes to go."},
    {284, 284, "You are going the wrong way.", "Wrong way, turn around."},
    {293, 336, "A team with real pace this season.", "One of the teams to watch this year."},
    {337, 337, "Hello and welcome to the race.", "Good afternoon and welcome."},
    {338, 354, "Welcome to the championship, this is", "We are here for another round,"},
    {355, 372, "A fast circuit with long straights and heavy braking.", "A demanding track, hard on brakes."},
    {373, 385, "The championship is wide open.", "The standings are close."},
    {386, 386, "is running away with the championship.", "leads by a distance."},
    {387, 387, "leads without a win this season.", "is on top without a win."},
    {388, 390, "leads the championship.", "is the man to beat."},
    {391, 391, "has won the last three.", "has three wins in a row."},
    {392, 392, "has won the last two, the latest at", "comes here after two wins, the last at"},
    {393, 393, "won last time out, at", "comes here as the last winner, at"},
    {394, 396, "leads the championship after a podium at", "leads after a strong race at"},
    {401, 401, "Now to the constructors.", "A look at the teams."},
    {411, 413, "are in the championship this year.", "line up for the season."},
    {414, 414, "took a one two last time out.", "had both cars on top last time."},
    {415, 415, "lead the constructors by a distance.", "are well clear in the team standings."},
    {416, 416, "lead the teams without a win.", "are on top without a win."},
    {420, 420, "have won the last two, the latest at", "come here after two wins, the last at"},
    {421, 421, "won the last race, at", "come here as the last winners, at"},
    {422, 424, "are in the fight for the constructors.", "are up there in the team standings."},
    {398, 425, "The teams are fighting hard this season.", "The constructors are close."},
    {427, 427, "are tied at the top with", "share the lead with"},
    {428, 428, "Two teams tied at the top.", "Nothing to choose between them."},
    {447, 464, "What a race we have seen here.", "A race to remember."},
    {465, 465, "brings up the rear, classified", "is the last finisher,"},
    {466, 473, "What a race we have seen here.", "A race to remember."},
    {477, 477, "What a race we have seen today.", "That was quite a race."},
    {478, 478, "And the title is decided.", "We have a champion."},
    {479, 481, "leads the championship.", "is on top of the standings."},
    {490, 490, "is the champion.", "takes the title."},
    {491, 491, "is the champion, the runner up is", "takes the title ahead of"},
    {494, 494, "is the champion.", "takes the title."},
    {495, 495, "is the champion, the runner up is", "takes the title ahead of"},
    {498, 498, "is the champion.", "takes the title."},
    {499, 499, "is the champion, the runner up is", "takes the title ahead of"},
    {502, 502, "is the champion.", "takes the title."},
    {503, 503, "is the champion, the runner up is", "takes the title ahead of"},
    {483, 487, "lead the constructors' championship.", "are on top of the team standings."},
    {488, 488, "are second in the team standings, ahead of", "follow, and behind them"},
    {492, 492, "are the constructors' champions.", "take the team title."},
    {496, 496, "are the constructors' champions.", "take the team title."},
    {500, 500, "are the constructors' champions.", "take the team title."},
    {504, 504, "are the constructors' champions.", "take the team title."},
    {482, 505, "And the title is decided.", "We have a champion."},
    {506, 506, "The weather is fine and dry.", "Sunshine and a dry track."},
    {507, 507, "It is very hot out there.", "Tyre temperatures will be high."},
    {508, 509, "Some cloud about, but dry.", "Clouds over the circuit."},
    {510, 511, "It is raining here.", "Rain is falling on the track."},
    {512, 512, "The weather may change.", "Keep an eye on the sky."},
    {513, 513, "The track is very wet.", "Standing water on the track."},
    {516, 516, "is on pole position.", "starts from pole."},
    {517, 518, "lines up", "starts"},
    {519, 520, "And next on the grid.", "Further back on the grid."},
    {521, 525, "lines up near a team mate.", "is close to a team mate."},
    {526, 527, "starts near", "lines up close to"},
    {528, 529, "is the rival, just behind.", "the rival, further back."},
    {530, 530, "shares a row with", "is side by side with"},
    {531, 531, "is the rival, on the same row.", "the rival, right alongside."},
    {532, 533, "starts ahead of", "lines up in front of"},
    {534, 535, "is the rival, just ahead.", "the rival, further up."},
};

const char* const kOnes[] = {"zero",     "one",     "two",     "three",     "four",     "five",    "six",
                             "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
                             "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
const char* const kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                             "fifty", "sixty", "seventy", "eighty", "ninety"};

// Works for 0 to 99; beyond that the index leaves the tables. 7 gives "seven", 40 gives "forty"
// and 25 gives "twenty five", without a hyphen.
std::string Number(int n) {
    if (n < 20) {
        return kOnes[n];
    }
    std::string out = kTens[n / 10];
    if (n % 10 != 0) {
        out += std::string(" ") + kOnes[n % 10];
    }
    return out;
}

// Meant for 1 to 29, as the part above 20 is always spoken after "twenty": 24 gives "twenty
// fourth". Index 0 holds an empty word so that n can be used directly.
std::string OrdinalWord(int n) {
    static const char* const kSmall[] = {
        "",           "first",     "second",    "third",       "fourth",     "fifth",      "sixth",
        "seventh",    "eighth",    "ninth",     "tenth",       "eleventh",   "twelfth",    "thirteenth",
        "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth", "twentieth"};
    if (n <= 20) {
        return kSmall[n];
    }
    return "twenty " + std::string(kSmall[n - 20]);
}

// Writes into bytes that already exist, low byte first, so the caller must have sized the vector.
// Bits above the low 16 are dropped.
void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t Get32(const std::vector<uint8_t>& in, size_t at) {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 128 or more
    // would be shifted into the sign bit.
    return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
           static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

} // namespace

// Any speaker other than kTv gets the pit wall's figures, so a -1 from SpeakerOf must be caught
// before it comes here.
int MainGroupCount(int speaker) {
    return kGroups[speaker == kTv ? 1 : 0];
}

int MainEntryCount(int speaker) {
    return kEntries[speaker == kTv ? 1 : 0];
}

// Gives the phrase's group in its own speaker's bank, or -1 when it has no main sample. Group
// numbers start again at 0 for TV, so a group means nothing without its speaker. Phrases 1, 2, 397
// and 426 have a speaker but no group.
int MainGroupOf(int phrase) {
    if (phrase < 0 || phrase >= kPhraseCount || HasNoSample(phrase) || phrase == 1 || phrase == 2 ||
        phrase == 397 || phrase == 426) {
        return -1;
    }
    // The pit wall's groups have a gap: phrase 132 is group 130 and phrase 133 is group 136.
    // Groups 131 to 135 belong to no phrase, nor do 0 and 294.
    if (phrase <= 132) {
        return phrase - 2;
    }
    if (phrase <= 290) {
        return phrase + 3;
    }
    // TV groups follow the TV phrases with a sample of their own in phrase order.
    int group = 0;
    // Counts the earlier TV phrases that have a group. Phrase 293 gives 0; phrase 398 has 105
    // phrases before it, less 397, and gives 104. Adding to the exceptions here or in HasNoSample
    // shifts every later group.
    for (int p = 293; p < phrase; ++p) {
        if (!HasNoSample(p) && p != 397 && p != 426) {
            ++group;
        }
    }
    return group;
}

// Groups with two variants come first and take two entries each; the rest follow with one. For the
// pit wall, 21 groups are doubled: group 20 starts at entry 40, group 21 at 21 + 21 = 42, and the
// last group, 294, at 315. The group must not be -1.
int GroupFirstEntry(int speaker, int group) {
    const int doubled = MainEntryCount(speaker) - MainGroupCount(speaker);
    return group < doubled ? group * 2 : doubled + group;
}

int GroupVariants(int speaker, int group) {
    return group < MainEntryCount(speaker) - MainGroupCount(speaker) ? 2 : 1;
}

// Inverts the mapping by trying each phrase, so it cannot drift from MainGroupOf. Both variants of
// a group lead to the same phrase: pit wall entry 7 lies in group 3, which starts at entry 6, and
// so gives phrase 5 in its second variant. Entries of groups without a phrase give -1, such as pit
// wall entry 0 or TV entries from 241 up.
int PhraseOfEntry(int speaker, int entry) {
    for (int p = 0; p < kPhraseCount; ++p) {
        const int group = MainGroupOf(p);
        if (group < 0 || SpeakerOf(p) != speaker) {
            continue;
        }
        const int first = GroupFirstEntry(speaker, group);
        if (entry >= first && entry < first + GroupVariants(speaker, group)) {
            return p;
        }
    }
    return -1;
}

// Variant 0 takes the first text and any other value the second. A phrase without a row still gets
// a filler line for its speaker, so the result is never empty; it does not tell whether the phrase
// has a sample.
std::string PhraseText(int phrase, int variant) {
    for (const TextRow& row : kTexts) {
        if (phrase >= row.first && phrase <= row.last) {
            return variant == 0 ? row.text : row.other;
        }
    }
    return SpeakerOf(phrase) == kTv ? (variant == 0 ? "And the race goes on." : "Plenty happening out there.")
                                    : (variant == 0 ? "Radio check, all good." : "Keep it steady.");
}

// Names form the last block of each bank: circuits for TV, teams for the pit wall. Stitch entries
// are used from 1 on, so the number of the last name form is also the count.
int StitchEntryCount(int speaker) {
    return speaker == kTv ? SceneNameBase() + 4 * kSceneNameCount - 1
                          : TeamNameBase(speaker) + 4 * kTeamNameCount - 1;
}

// Each driver takes four entries, and the teams follow directly. Changing the number of drivers
// therefore moves the teams and, for TV, the circuits behind them.
int TeamNameBase(int speaker) {
    return DriverNameBase(speaker) + 4 * kDriverNameCount;
}

std::string TeamName(int row) {
    // The demo field's teams first, as the cars carry them, then three teams of no car.
    static const char* const kMore[] = {"Corvane Works", "Brightwater", "Sundquist Team"};
    const auto& field = tools::DemoTeams();
    if (row >= 0 && row < static_cast<int>(field.size())) {
        return field[static_cast<size_t>(row)].name;
    }
    // Rows past the demo field continue in the extra names, so their row numbers depend on the
    // field's size. A negative row stays negative here and ends as an empty name.
    const int more = row - static_cast<int>(field.size());
    return more >= 0 && more < static_cast<int>(std::size(kMore)) ? kMore[more] : "";
}

// The circuits exist in the TV bank alone, which is why this base takes no speaker.
int SceneNameBase() {
    return TeamNameBase(kTv) + 4 * kTeamNameCount;
}

// The circuits in the game's order with their countries; the first is the demo circuit, named as its
// description names it.
namespace {
struct CircuitWords {
    const char* scene;
    const char* circuit;
    const char* country;
};
// Row 0 has no circuit name here, because CircuitName reads it from the demo circuit's
// description. Any other reader of that field must handle the null pointer.
constexpr CircuitWords kCircuitWords[kSceneNameCount] = {
    {"Demo", nullptr, "Arvendia"},
    {"Karsholm", "Karsholm Ring", "Norlandia"},
    {"Velmora", "Velmora Park", "Castavia"},
    {"Ostrevik", "Ostrevik Raceway", "Vostria"},
    {"Branlow", "Branlow Circuit", "Albrenia"},
    {"Quessa", "Quessa Autodrome", "Solvaria"},
    {"Tarnheim", "Tarnheim Ring", "Germara"},
    {"Lindoro", "Lindoro Speedway", "Marevia"},
    {"Sarvenne", "Sarvenne Circuit", "Franzia"},
    {"Zentrava", "Zentrava Park", "Ostalia"},
    {"Pelloria", "Pelloria Raceway", "Ibresca"},
    {"Drumacca", "Drumacca Circuit", "Kaledon"},
    {"Ivenhalt", "Ivenhalt Ring", "Belmark"},
    {"Corvesta", "Corvesta Autodrome", "Lusardia"},
    {"Ulmira", "Ulmira Street Circuit", "Tavrenia"},
    {"Feyndor", "Feyndor Park", "Hollandra"},
    {"Nossabel", "Nossabel Circuit", "Brascania"},
};
} // namespace

const char* SceneName(int row) {
    return row >= 0 && row < kSceneNameCount ? kCircuitWords[row].scene : "";
}

std::string CircuitName(int row) {
    // Row 0 must be handled before the table is read, since building a string from its null
    // pointer is undefined. When the description does not parse, a fixed name stands in.
    if (row == 0) {
        tools::CircuitDescription demo;
        return tools::ParseCircuit(tools::DemoCircuitText(), demo) ? demo.name : "Demo Circuit";
    }
    return row > 0 && row < kSceneNameCount ? kCircuitWords[row].circuit : "";
}

std::string CountryName(int row) {
    return row >= 0 && row < kSceneNameCount ? kCircuitWords[row].country : "";
}

// The names start where each bank's earlier block ends: for the pit wall the ordinals, 266 + 96 =
// 362, and for TV the rounds, 333 + 68 = 401.
int DriverNameBase(int speaker) {
    return speaker == kTv ? 401 : 362;
}

const char* DriverName(int row) {
    // The game's built-in driver table, in its order: the demo field first.
    static const char* const kNames[kDriverNameCount] = {
        "Demo Driver",       "Ilsa Marekova",    "Tomas Okonye",   "Rui Sandoval",   "Kaito Brennholt",
        "Lena Quast",        "Matteo Aalberg",   "Yusuf Tremaine", "Pia Lindqvar",   "Dario Feltzmann",
        "Sven Akutagawa",    "Noor Castellane",  "Felix Orbanek",  "Aiko Demarest",  "Bram Veldkamp",
        "Chiara Vostrikova", "Emil Ravensworth", "Hana Oyelaran",  "Jonas Pellerin", "Mira Kallistrat",
        "Orsolya Fenwarde",  "Kenji Wallenbeck", "Anouk Brevine",  "Teodor Malvik",  "Lucia Ranzetti",
        "Ivo Nardelli",      "Saskia Tormund",   "Ruben Halloway", "Elin Grevstad",  "Marek Zoltan",
        "Nadia Solvane",     "Oskar Lindemeer",  "Talia Voskuhl",  "Benedek Kormos", "Freya Maddox",
        "Gustav Eklind",     "Inez Pardalo",     "Levan Dzotsen",  "Zora Abernath",
    };
    return row >= 0 && row < kDriverNameCount ? kNames[row] : "";
}

// Finds the block that holds the entry and derives the row and form from the distance to its base.
// Begin and end forms get the same words here. Blocks do not cover every number, and an entry in a
// gap, like entry 0, gives an empty string.
std::string StitchText(int speaker, int entry) {
    // The teams: the team (TB, TE) and a driver of it (TDB, TDE).
    const int teams = TeamNameBase(speaker);
    if (entry >= teams && entry < teams + 4 * kTeamNameCount) {
        const std::string team = TeamName((entry - teams) / 4);
        return (entry - teams) % 4 < 2 ? team : "the " + team + " driver";
    }
    // The circuits (TV only): the country (B, E), then the circuit (B, E).
    if (speaker == kTv && entry >= SceneNameBase() && entry < SceneNameBase() + 4 * kSceneNameCount) {
        const int row = (entry - SceneNameBase()) / 4;
        return (entry - SceneNameBase()) % 4 < 2 ? CountryName(row) : CircuitName(row);
    }
    // The driver names: full name (F) and surname (S), each in a begin and an end form.
    const int names = DriverNameBase(speaker);
    if (entry >= names && entry < names + 4 * kDriverNameCount) {
        const std::string name = DriverName((entry - names) / 4);
        // Takes everything after the first space as the surname. In a name without a space, find
        // gives npos, and adding 1 wraps to 0, so the whole name is used.
        return (entry - names) % 4 < 2 ? name : name.substr(name.find(' ') + 1);
    }
    // The ordinals: two tables of 24, begin and end form side by side (pit wall from 266, TV from 1).
    const int ordinalBase = speaker == kTv ? 1 : 266;
    if (entry >= ordinalBase && entry < ordinalBase + 96) {
        // Each table has 48 entries, two per ordinal, so the halved remainder is the place. On the
        // pit wall, entry 268 is 2 past the base and gives "second"; entry 316 is 50 past it,
        // again leaves 2, and gives "in second place".
        const int n = (entry - ordinalBase) % 48 / 2 + 1;
        return (entry - ordinalBase) < 48 ? OrdinalWord(n) : "in " + OrdinalWord(n) + " place";
    }
    // Count words: the end forms, then the begin forms below them.
    const int countEnd = speaker == kTv ? 243 : 240;
    const int counts = speaker == kTv ? 24 : 26;
    // The block runs equally far below and above countEnd, and the remainder makes both halves
    // count from one. For the pit wall it spans 214 to 265: entry 214 and entry 240 both say
    // "one", and entry 265 says "twenty six".
    if (entry >= countEnd - counts && entry < countEnd + counts) {
        return Number((entry - (countEnd - counts)) % counts + 1);
    }
    if (speaker == kPitWall) {
        // Entries 113 to 134 are positions 1 to 22, so the last is "P twenty two".
        if (entry >= 113 && entry <= 134) {
            return "P " + Number(entry - 112);
        }
        static constexpr int kLaps[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 20, 25, 30, 35, 40, 50};
        for (int i = 0; i < 19; ++i) {
            // Lap counts run downwards, two entries each: 189 and 188 are "one lap", 165 and 164
            // are "fifteen laps", and 153 and 152 are "fifty laps". The list skips values above
            // 12, so the number cannot be worked out from the entry alone.
            if (entry == 189 - 2 * i || entry == 188 - 2 * i) {
                return kLaps[i] == 1 ? "one lap" : Number(kLaps[i]) + " laps";
            }
        }
        static const char* const kBands[] = {"under a second",
                                             "about two seconds",
                                             "about three seconds",
                                             "about five seconds",
                                             "about ten seconds",
                                             "about fifteen seconds",
                                             "about twenty seconds",
                                             "about twenty five seconds",
                                             "about thirty seconds",
                                             "about thirty five seconds",
                                             "about forty seconds",
                                             "about forty five seconds",
                                             "about fifty seconds",
                                             "about a minute",
                                             "about a minute and a half",
                                             "a long way",
                                             "a lap or more"};
        if (entry >= 1 && entry <= 17) {
            return std::string(kBands[entry - 1]) + " ahead";
        }
        // The same 17 gaps as above, 31 entries further on: entry 32 is "under a second behind"
        // and entry 48 "a lap or more behind".
        if (entry >= 32 && entry <= 48) {
            return std::string(kBands[entry - 32]) + " behind";
        }
        return "";
    }
    // Four entries per round share one text: 333 to 336 are "round one" and 397 to 400 "round
    // seventeen".
    if (entry >= 333 && entry < 333 + 68) {
        return "round " + Number((entry - 333) / 4 + 1);
    }
    return "";
}

// Lays out a count, a table with one 32-bit offset per sound, and then the sounds, each with 40
// bytes of header before its samples. Offsets count from the start of the bank. With two sounds,
// the first of 100 samples, the table ends at 12, so the first sound starts at 12 and the second
// at 12 + 40 + 200 = 252. An empty list gives four zero bytes.
std::vector<uint8_t> BankBytes(const std::vector<BankSound>& sounds) {
    const size_t count = sounds.size();
    std::vector<uint8_t> out(4 + 4 * count);
    Put32(out, 0, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const size_t at = out.size();
        Put32(out, 4 + 4 * i, static_cast<uint32_t>(at));
        const uint32_t bytes = static_cast<uint32_t>(sounds[i].samples.size() * 2);
        // New bytes come in as zero, so header fields not set below stay zero. Growing may move
        // the storage, so everything here works with offsets and not pointers.
        out.resize(at + 40 + bytes);
        Put32(out, at + 4, bytes);
        // The header has 16 bits for the rate, so it must not exceed 65535.
        Put16(out, at + 24, sounds[i].rate);
        out[at + 26] = 16;
        out[at + 27] = 0;
        for (size_t s = 0; s < sounds[i].samples.size(); ++s) {
            Put16(out, at + 40 + 2 * s, static_cast<uint16_t>(sounds[i].samples[s]));
        }
    }
    return out;
}

bool WriteBank(const std::string& path, const std::vector<BankSound>& sounds) {
    const std::vector<uint8_t> bytes = BankBytes(sounds);
    // Writing goes to a second file beside the target, so a failed write leaves the old bank as it
    // was, and the rename stays within one directory.
    const std::string temp = path + ".tmp";
    {
        // The enclosing block closes the stream before the rename, so its buffered bytes are
        // passed on first. A file that did not open also fails the check below.
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            std::remove(temp.c_str());
            return false;
        }
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// Samples are taken as 16-bit values of a single channel, without looking at the format chunk's
// other fields. error must point to a string, as each failure writes to it.
bool ParseSpokenWave(const std::vector<uint8_t>& wave, BankSound& out, std::string* error) {
    // RIFF header, then chunks: the format gives the rate, the data runs to the end of what was written
    // (espeak-ng writing to a pipe cannot go back to fill in the sizes).
    if (wave.size() < 12 || std::memcmp(wave.data(), "RIFF", 4) != 0 ||
        std::memcmp(wave.data() + 8, "WAVE", 4) != 0) {
        *error = "espeak-ng wrote no WAVE file";
        return false;
    }
    size_t at = 12;
    while (at + 8 <= wave.size()) {
        const uint32_t size = Get32(wave, at + 4);
        if (std::memcmp(wave.data() + at, "fmt ", 4) == 0 && at + 16 <= wave.size()) {
            out.rate = Get32(wave, at + 12);
        } else if (std::memcmp(wave.data() + at, "data", 4) == 0) {
            const size_t begin = at + 8;
            // A size of 0x7fffffff or more is read as unknown, and the data then runs to the end
            // of the bytes. A smaller size is still cut to what is there.
            const size_t end = size < 0x7fffffffU ? std::min(wave.size(), begin + size) : wave.size();
            out.samples.clear();
            // Needs two bytes per sample, so an odd byte at the end is ignored.
            for (size_t s = begin; s + 1 < end; s += 2) {
                out.samples.push_back(static_cast<int16_t>(wave[s] | wave[s + 1] << 8));
            }
            return true;
        }
        // A chunk that claims more than is left ends the search.
        if (size > wave.size() - at - 8) {
            break;
        }
        at += 8 + static_cast<size_t>(size) + (size & 1U);
    }
    *error = "espeak-ng wrote no sound";
    return false;
}

// Runs espeak-ng as a child process with its standard output tied to a pipe, collects everything
// it writes, and parses that as a WAVE file. It blocks until the child has ended. The text is
// passed as one argument without a shell, so quotes and spaces in it need no escaping.
bool Speak(int speaker, const std::string& text, BankSound& out, std::string* error) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        *error = "no pipe";
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        *error = "cannot start espeak-ng";
        return false;
    }
    if (child == 0) {
        // After this the child's standard output is the pipe, and both original ends can be
        // closed.
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        // The pit wall is a lower, quicker radio voice; the TV commentator a brighter, steadier one.
        const char* voice = speaker == kTv ? "en-gb" : "en-us";
        const char* pitch = speaker == kTv ? "55" : "35";
        const char* speed = speaker == kTv ? "165" : "185";
        execlp("espeak-ng", "espeak-ng", "-v", voice, "-p", pitch, "-s", speed, "--stdout", text.c_str(),
               static_cast<char*>(nullptr));
        // Reached only when the program could not be started. _exit skips the exit handlers and
        // stream buffers copied from the parent; the parent sees the 127 as a failure.
        _exit(127);
    }
    // The parent must give up its write end, or the read below would never see the end of the
    // data.
    close(pipeEnds[1]);
    std::vector<uint8_t> wave;
    uint8_t buffer[65536];
    for (;;) {
        // The pipe is emptied before waiting for the child. A pipe holds a limited amount, so a
        // child with more to write would block while the parent waited for it, and neither would
        // go on.
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        wave.insert(wave.end(), buffer, buffer + got);
    }
    close(pipeEnds[0]);
    int status = 0;
    // Collects the child so that it does not remain as a zombie. A signal or any exit code but 0
    // counts as failure, even if some sound had arrived.
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "espeak-ng failed";
        return false;
    }
    return ParseSpokenWave(wave, out, error);
}

} // namespace speech_banks

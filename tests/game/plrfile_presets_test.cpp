/*
 * Runs the presets of PlayerFile and checks the entries they write, the entries they must leave
 * alone and the level they store. The tests put a level into the profile, call the matching preset
 * and then read the result by key through entryList, by member, or as a diff of two written
 * snapshots. PresetTest supplies the profile and owns the setup of the shared state, gConfig and
 * PlayerFile::links, which the presets consult when they run. Level, configuration and controller
 * flags therefore have to be set before the preset call, and a snapshot must be taken after them
 * if they are not to show up in the diff.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/text_file.h"
#include "game/plrfile.h"
#include "temp_dir.h"

namespace plrfile_presets_test {

namespace {

// The basic rules tests expect 21 opponents, which is this size minus one, so a change here means
// changing those numbers too.
constexpr int kGridSize = 22;

// One expected entry, named by its key in the file. A double holds the integer, boolean and float
// entries alike, so one table can mix them.
struct Expected {
    const char* key;
    double value;
};

// One expected control binding; type and code are compared together as a pair, because the same
// code can occur under both types.
struct ExpectedBinding {
    const char* key;
    int type;
    int code;
};

// Walks the list from the start and returns the first entry whose name matches, or nullptr if none
// does. The list keeps the walk position itself, as Next() takes no argument, so do not call this
// from inside another walk of the same list.
PlayerFileEntry* FindEntry(PlayerFile& profile, const char* key) {
    for (PlayerFileEntry* entry = profile.entryList.First(); entry != nullptr;
         entry = profile.entryList.Next()) {
        // Building a std::string makes this a comparison of characters; two plain char pointers
        // would be compared by address.
        if (std::string(key) == entry->Name()) {
            return entry;
        }
    }
    return nullptr;
}

// The value of a numeric entry found by its key in the file.
double ValueOf(PlayerFile& profile, const char* key) {
    // A missing key gives nullptr here, and dynamic_cast turns that into nullptr as well, so a
    // missing entry and one of a non-numeric type both fall through to the failure below.
    PlayerFileEntry* entry = FindEntry(profile, key);
    if (auto* i = dynamic_cast<IntEntry*>(entry)) {
        return i->value;
    }
    if (auto* f = dynamic_cast<FloatEntry*>(entry)) {
        return f->value;
    }
    if (auto* b = dynamic_cast<BoolEntry*>(entry)) {
        return b->value;
    }
    // ADD_FAILURE does not stop the test, so a value still has to be returned. -12345 is in none
    // of the tables, so the caller's comparison fails too and prints its context.
    ADD_FAILURE() << "no numeric entry \"" << key << "\"";
    return -12345;
}

// Returns the type and code of a binding as a pair, ready to compare with std::make_pair. A
// missing key, or an entry that is not a binding, records a failure and gives {-1, -1}, which
// matches no table row.
std::pair<int, int> BindingOf(PlayerFile& profile, const char* key) {
    auto* binding = dynamic_cast<BindingEntry*>(FindEntry(profile, key));
    if (binding == nullptr) {
        ADD_FAILURE() << "no binding \"" << key << "\"";
        return {-1, -1};
    }
    return {binding->valueType, binding->valueCode};
}

// Checks only the keys listed, so an entry that is absent from the table is not covered by the
// call.
void ExpectValues(PlayerFile& profile, const std::vector<Expected>& expected, const std::string& context) {
    for (const Expected& e : expected) {
        // Both sides are narrowed to float before the comparison. A float entry holding 0.1f
        // widens to a double that differs from the literal 0.1, but both become the same float
        // again here.
        EXPECT_FLOAT_EQ(static_cast<float>(ValueOf(profile, e.key)), static_cast<float>(e.value))
            << context << ": \"" << e.key << "\"";
    }
}

// Looks up each listed binding by key and compares type and code in one step; the context tells
// which level failed when the call sits in a loop.
void ExpectBindings(PlayerFile& profile, const std::vector<ExpectedBinding>& expected,
                    const std::string& context) {
    for (const ExpectedBinding& e : expected) {
        EXPECT_EQ(BindingOf(profile, e.key), std::make_pair(e.type, e.code))
            << context << ": \"" << e.key << "\"";
    }
}

// Splits text at newlines and drops them. A newline at the very end adds no empty last line, and
// empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The driving bindings of each control level, and the keyboard bindings every level stores.
const std::vector<ExpectedBinding> kLevel1Driving = {
    {"Control - Steer Right", 0, 52}, {"Control - Steer Left", 0, 51}, {"Control - Accelerate", 0, 30},
    {"Control - Brake", 0, 44},       {"Control - Shift Up", 0, 56},   {"Control - Shift Down", 0, 184},
};
// Expected for control level 2, which ApplyPresets picks whenever the first controller is present.
// All codes have type 1, whereas level 1 uses type 0.
const std::vector<ExpectedBinding> kLevel2Driving = {
    {"Control - Steer Right", 1, 1}, {"Control - Steer Left", 1, 2}, {"Control - Accelerate", 1, 4},
    {"Control - Brake", 1, 3},       {"Control - Shift Up", 1, 13},  {"Control - Shift Down", 1, 14},
};
// Each code is 29 above the level 2 code of the same control: Accelerate goes from 4 to 33 and
// Shift Down from 14 to 43. A new driving control needs a row in all three tables.
const std::vector<ExpectedBinding> kLevel3Driving = {
    {"Control - Steer Right", 1, 30}, {"Control - Steer Left", 1, 31}, {"Control - Accelerate", 1, 33},
    {"Control - Brake", 1, 32},       {"Control - Shift Up", 1, 42},   {"Control - Shift Down", 1, 43},
};
// These have type 0 at each level, so levels 2 and 3 mix them with driving bindings of type 1.
const std::vector<ExpectedBinding> kCommonKeys = {
    {"Control - Clutch In", 0, 16},      {"Control - Rear Look", 0, 48},
    {"Control - Look Left", 0, 47},      {"Control - Look Right", 0, 49},
    {"Control - Bias Forward", 0, 26},   {"Control - Bias Rearward", 0, 27},
    {"Control - Speed Limiter", 0, 38},  {"Control - Instant Replay", 0, 19},
    {"Control - Display Mode", 0, 28},   {"Control - Pit Request", 0, 31},
    {"Control - Pit Menu Up", 0, 200},   {"Control - Pit Menu Down", 0, 208},
    {"Control - Pit Menu Inc", 0, 205},  {"Control - Pit Menu Dec", 0, 203},
    {"Control - Restart Race", 0, 21},   {"Control - Zero HMD", 0, 89},
    {"Control - Pause", 0, 25},          {"Control - TCOverride", 0, 24},
    {"Control - Launch Control", 0, 53},
};
// Bindings the control preset never touches.
const std::vector<const char*> kUntouchedBindings = {
    "Control - Neutral",        "Control - Reverse Gear",
    "Control - First Gear",     "Control - Seventh Gear",
    "Control - Look Up",        "Control - Look Down",
    "Control - Look Roll Left", "Control - Look Roll Right",
    "Control - Ignition",       "Control - Starter",
    "Control - Horn",           "Control - Headlights",
    "Control - Handbrake",      "Control - Display Vehicle Labels",
};

// Tells which of the two controllers the tests pretend to have. It lives outside the fixture
// because the link installed by the constructor captures nothing and reads it at call time, so a
// test can change the answer later.
bool gController[2] = {false, false};

// A fresh profile per test; the configuration values and links the presets read are restored afterwards.
class PresetTest : public ::testing::Test {
protected:
    // The initializers save the shared state before the body overwrites it. The profile is built
    // last, in the body, so that it is constructed under the links and grid size set here.
    PresetTest()
        : savedLinks_(PlayerFile::links), savedGrid_(gConfig.GetGridSize()),
          savedObject_(gConfig.ObjectDetail()), savedTexture_(gConfig.TextureDetail()) {
        // Clears what an earlier test in the same process may have left, since these flags outlive
        // the fixture.
        gController[0] = gController[1] = false;
        // Starts from default links so that the controller query below is the only one a test
        // installs.
        PlayerFile::links = PlayerFileLinks();
        // The range check comes before the array access, so a query for any index other than 0 or
        // 1 answers false and never reads outside the array.
        PlayerFile::links.isControllerPresent = [](int c) { return c >= 0 && c < 2 && gController[c]; };
        gConfig.SetGridSize(kGridSize);
        profile_ = std::make_unique<PlayerFile>(kGridSize);
    }
    // Object and texture detail are restored although the constructor only saves them, because
    // single tests change them in gConfig.
    ~PresetTest() override {
        PlayerFile::links = savedLinks_;
        gConfig.SetGridSize(savedGrid_);
        gConfig.SetObjectDetail(savedObject_);
        gConfig.SetTextureDetail(savedTexture_);
    }

    // Every entry's line as the file would hold it.
    std::vector<std::string> Snapshot() {
        // Each snapshot uses the same file name. The text is returned as separate lines, so a
        // vector from an earlier call stays valid after the next one.
        const std::string path = dir_.File("snapshot.txt");
        TextFile file;
        EXPECT_TRUE(file.OpenWrite(path.c_str(), 0, 1, false));
        profile_->entryList.WriteAll(file, nullptr);
        // The file is closed before it is read back, so that no output is still waiting in a
        // buffer.
        file.Close();
        return Lines(ReadAll(path));
    }

    // The lines that differ between two snapshots (the "after" form).
    static std::vector<std::string> Changed(const std::vector<std::string>& before,
                                            const std::vector<std::string>& after) {
        // Lines are matched by position, not by key, so both snapshots must come from a profile
        // with the same entries in the same order. The result keeps that order, and expected lists
        // have to follow it.
        std::vector<std::string> changed;
        // A size mismatch is reported but does not end the function, which is why the loop also
        // stops at the shorter of the two.
        EXPECT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
            if (before[i] != after[i]) {
                changed.push_back(after[i]);
            }
        }
        return changed;
    }

    // Call this anew after profile_ is replaced; a reference kept across make_unique would point
    // at the destroyed profile.
    PlayerFile& P() { return *profile_; }

    TempDir dir_;
    // The saved values are declared in the order in which the constructor initializes them.
    PlayerFileLinks savedLinks_;
    int savedGrid_;
    int savedObject_;
    int savedTexture_;
    // Tests that loop over levels replace this, so that values written for one level cannot
    // satisfy the checks of the next.
    std::unique_ptr<PlayerFile> profile_;
};

// Applies difficulty 1 to 5 to a fresh profile each and compares the whole table. Neighbouring
// levels can differ in few entries: 4 and 5 share an AI strength of 100 and differ in Throttle
// Control, Antilock Brakes, Shift Mode and AI Realism.
TEST_F(PresetTest, DifficultyLevelsSetTheirTable) {
    struct Case {
        int level;
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {1,
         {{"Steering Help", 2},
          {"Throttle Control", 2},
          {"Brake Help", 2},
          {"Antilock Brakes", 2},
          {"Spin Recovery", 2},
          {"Invulnerability", 1},
          {"Autopit", 1},
          {"Opposite Lock", 1},
          {"Stability Control", 2},
          {"Shift Mode", 3},
          {"AI Driver Strength", 75},
          {"AI Realism", 0.25},
          {"Auto Clutch", 1},
          {"Damage Multiplier", 100}}},
        {2,
         {{"Steering Help", 2},
          {"Throttle Control", 2},
          {"Brake Help", 1},
          {"Antilock Brakes", 2},
          {"Spin Recovery", 1},
          {"Invulnerability", 1},
          {"Autopit", 1},
          {"Opposite Lock", 1},
          {"Stability Control", 2},
          {"Shift Mode", 3},
          {"AI Driver Strength", 85},
          {"AI Realism", 0.25},
          {"Auto Clutch", 1},
          {"Damage Multiplier", 100}}},
        {3,
         {{"Steering Help", 1},
          {"Throttle Control", 2},
          {"Brake Help", 0},
          {"Antilock Brakes", 2},
          {"Spin Recovery", 0},
          {"Invulnerability", 1},
          {"Autopit", 0},
          {"Opposite Lock", 0},
          {"Stability Control", 1},
          {"Shift Mode", 3},
          {"AI Driver Strength", 95},
          {"AI Realism", 0.25},
          {"Auto Clutch", 1},
          {"Damage Multiplier", 100}}},
        {4,
         {{"Steering Help", 0},
          {"Throttle Control", 2},
          {"Brake Help", 0},
          {"Antilock Brakes", 2},
          {"Spin Recovery", 0},
          {"Invulnerability", 0},
          {"Autopit", 0},
          {"Opposite Lock", 0},
          {"Stability Control", 0},
          {"Shift Mode", 3},
          {"AI Driver Strength", 100},
          {"AI Realism", 0.25},
          {"Auto Clutch", 1},
          {"Damage Multiplier", 100}}},
        {5,
         {{"Steering Help", 0},
          {"Throttle Control", 1},
          {"Brake Help", 0},
          {"Antilock Brakes", 1},
          {"Spin Recovery", 0},
          {"Invulnerability", 0},
          {"Autopit", 0},
          {"Opposite Lock", 0},
          {"Stability Control", 0},
          {"Shift Mode", 1},
          {"AI Driver Strength", 100},
          {"AI Realism", 0.5},
          {"Auto Clutch", 1},
          {"Damage Multiplier", 100}}},
    };
    for (const Case& c : cases) {
        profile_ = std::make_unique<PlayerFile>(kGridSize);
        // Start away from every table value, so that each one is really written.
        P().autoClutch.value = 0;
        // Every level expects 100 here, so with 7 as the start a preset that skipped this entry
        // would fail at each level.
        P().damageMultiplier.value = 7;
        P().difficulty.Set(c.level);
        P().ApplyDifficultyPreset();
        ExpectValues(P(), c.expected, "difficulty " + std::to_string(c.level));
        // A valid level survives its own preset, unlike the out-of-range one in the next test.
        EXPECT_EQ(P().difficulty.value, c.level);
    }
}

TEST_F(PresetTest, DifficultyZeroChangesNothingAndOutOfRangeOnlyResetsTheLevel) {
    P().difficulty.Set(0);
    const std::vector<std::string> before = Snapshot();
    P().ApplyDifficultyPreset();
    EXPECT_TRUE(Changed(before, Snapshot()).empty());

    // The member is assigned directly, so 9 reaches the preset regardless of what Set does with
    // such a value.
    P().difficulty.value = 9;
    // Taken after the 9 is stored, so the diff shows only what the preset itself changes.
    const std::vector<std::string> withNine = Snapshot();
    P().ApplyDifficultyPreset();
    // Comparing the complete diff proves two things: the level went back to 0, and no other entry
    // moved.
    EXPECT_EQ(Changed(withNine, Snapshot()), std::vector<std::string>{"Difficulty=\"0\""});
}

// Checks that the practice, quick race and grand prix copies receive the rules while the other
// copies keep their old values.
TEST_F(PresetTest, BasicRulesLevelsSetFlagsLengthsAndTheCommonRules) {
    struct Case {
        int level;
        int flagRules;
        int privateTestDay;
        float raceLength;
    };
    const std::vector<Case> cases = {{1, 0, 1, 0.05f}, {2, 1, 0, 0.5f}};
    for (const Case& c : cases) {
        profile_ = std::make_unique<PlayerFile>(kGridSize);
        // Starts from the opposite of the expected flag: level 1 expects 0 and so begins at 1,
        // level 2 expects 1 and begins at 0.
        P().flagRules[1].value = 1 - c.flagRules;
        P().privateTestDay.value = 1 - c.privateTestDay;
        // Fills all copies, including those the preset must skip. The skipped ones are later
        // expected to hold exactly these values, such as 5 for CURNT fuel and 3 for RPLAY
        // opponents.
        for (int copy = 0; copy < PlayerFile::kModeCopies; ++copy) {
            P().fuelConsumptionMultiplier[copy].value = 5;
            P().tireWearMultiplier[copy].value = 6;
            P().failureRate[copy].value = 0;
            P().opponents[copy].value = 3;
        }
        P().quickRaceStartingPos.value = 4;
        P().basicRules.Set(c.level);
        P().ApplyBasicRulesPreset();
        const std::string context = "rules " + std::to_string(c.level);
        // Quick race and grand prix lengths follow the level, while the practice length is 0.1 at
        // both. The multipliers of 1, failure rate of 2, 21 opponents and starting position 23 are
        // likewise the same for both levels.
        ExpectValues(P(),
                     {{"PRACT Flag Rules", double(c.flagRules)},
                      {"QUICK Flag Rules", double(c.flagRules)},
                      {"GPRIX Flag Rules", double(c.flagRules)},
                      {"Private Test Day", double(c.privateTestDay)},
                      {"QUICK Race Length", c.raceLength},
                      {"GPRIX Race Length", c.raceLength},
                      {"PRACT Race Length", 0.1},
                      {"PRACT Fuel Consumption Multiplier", 1},
                      {"QUICK Tire Wear Multiplier", 1},
                      {"GPRIX Failure Rate", 2},
                      {"QUICK Opponents", 21},
                      {"PRACT Opponents", 21},
                      {"Quick Race Starting Pos", 23},
                      // The live, championship, multiplayer and driving-school copies are not rule copies.
                      {"CURNT Fuel Consumption Multiplier", 5},
                      {"CHAMP Tire Wear Multiplier", 6},
                      {"MULTI Failure Rate", 0},
                      {"RPLAY Opponents", 3},
                      {"CURNT Flag Rules", 1}},
                     context);
    }
}

// Level 0 must change nothing at all, while level 3 still gets the common rules but no flags, test
// day or race length of its own.
TEST_F(PresetTest, BasicRulesOutsideOneAndTwoSetOnlyTheCommonRules) {
    P().basicRules.Set(0);
    std::vector<std::string> before = Snapshot();
    P().ApplyBasicRulesPreset();
    EXPECT_TRUE(Changed(before, Snapshot()).empty());

    P().basicRules.value = 3;
    // Flag rules, test day and race length get values here that must survive the preset. The
    // failure rate, fuel multiplier and starting position set after them must be overwritten, 0
    // becoming 2, 4 becoming 1 and 2 becoming 23.
    P().flagRules[2].value = 1;
    P().privateTestDay.value = 1;
    P().raceLength[2].value = 0.3f;
    P().failureRate[2].value = 0;
    P().fuelConsumptionMultiplier[3].value = 4;
    P().quickRaceStartingPos.value = 2;
    P().ApplyBasicRulesPreset();
    ExpectValues(P(),
                 {{"QUICK Flag Rules", 1},
                  {"Private Test Day", 1},
                  {"QUICK Race Length", 0.3},
                  {"QUICK Failure Rate", 2},
                  {"GPRIX Fuel Consumption Multiplier", 1},
                  {"GPRIX Opponents", 21},
                  {"Quick Race Starting Pos", 23}},
                 "rules 3");
}

// The opponent count is the grid size minus one, the player's own place, and never below zero: 22
// gives 21, 1 gives 0, and 0 gives 0 instead of -1.
TEST_F(PresetTest, BasicRulesOpponentsFollowTheGridSizeClampedIntoRange) {
    struct Case {
        int gridSize;
        int opponents;
    };
    for (const Case& c : std::vector<Case>{{22, 21}, {0, 0}, {1, 0}, {104, 103}}) {
        // The profile was built with kGridSize and is not rebuilt, so the expected 103 for a grid
        // of 104 shows that the preset uses the configured size at the time of the call.
        gConfig.SetGridSize(c.gridSize);
        P().basicRules.Set(1);
        P().ApplyBasicRulesPreset();
        // Copies 1 to 3 are the ones the rules apply to; the others are covered by the levels
        // test.
        for (int copy = 1; copy <= 3; ++copy) {
            EXPECT_EQ(P().opponents[copy].value, c.opponents) << "grid " << c.gridSize << " copy " << copy;
        }
    }
}

TEST_F(PresetTest, ControlLevelsStoreTheirBindings) {
    struct Case {
        int level;
        // The level expected in the profile afterwards. A request for 4 is stored as 3 and gives
        // the level 3 bindings.
        int stored;
        const std::vector<ExpectedBinding>* driving;
    };
    const std::vector<Case> cases = {
        {1, 1, &kLevel1Driving}, {2, 2, &kLevel2Driving}, {3, 3, &kLevel3Driving}, {4, 3, &kLevel3Driving}};
    for (const Case& c : cases) {
        profile_ = std::make_unique<PlayerFile>(kGridSize);
        // Every binding starts somewhere no preset puts it.
        for (BindingEntry& binding : P().controlBindings) {
            // Code 77 appears in none of the binding tables. It shows that listed bindings were
            // written, and it is also the value the untouched ones must still have.
            binding.Set(1, 77);
        }
        P().speedSensitiveSteering.Set(0.9f);
        // Unlike the presets that read their level from an entry, this one takes it as an argument
        // and stores it itself.
        P().SetBasicControls(c.level);
        const std::string context = "controls " + std::to_string(c.level);
        EXPECT_EQ(P().basicControls.value, c.stored) << context;
        ExpectBindings(P(), *c.driving, context);
        ExpectBindings(P(), kCommonKeys, context);
        for (const char* key : kUntouchedBindings) {
            EXPECT_EQ(BindingOf(P(), key), std::make_pair(1, 77)) << context << ": \"" << key << "\"";
        }
        // Only level 1 sets the speed sensitive steering, to 0.6; the others must keep the 0.9 set
        // above.
        EXPECT_FLOAT_EQ(P().speedSensitiveSteering.value, c.stored == 1 ? 0.6f : 0.9f) << context;
    }
}

TEST_F(PresetTest, ControlLevelZeroOnlyStoresTheLevel) {
    // Level 2 goes first so that there are bindings to lose. Going to 0 must then change a single
    // line and leave those bindings in place.
    P().SetBasicControls(2);
    const std::vector<std::string> before = Snapshot();
    P().SetBasicControls(0);
    EXPECT_EQ(Changed(before, Snapshot()), std::vector<std::string>{"Basic Controls=\"0\""});
    // A negative level is expected to be stored as 0.
    P().SetBasicControls(-5);
    EXPECT_EQ(P().basicControls.value, 0);
}

// Compares a table for each display level plus the entries that come out the same at all four.
// Some steps are small: Shadows stays at 3 from level 3 to 4, while Max Visible Vehicles jumps
// from 18 to 104.
TEST_F(PresetTest, DisplayLevelsSetTheirTable) {
    struct Case {
        int level;
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {1, {{"Special FX", 1},         {"In Car Dash", 0},          {"Rearview", 0},
             {"Rearview Particles", 0}, {"Track Detail", 0},         {"Player Detail", 1},
             {"Opponent Detail", 1},    {"Garage Detail", 0.3},      {"Skid Detail", 1},
             {"Dust Detail", 1},        {"Smoke Detail", 1},         {"Particle Detail", 1},
             {"Specular", 0},           {"Environment Map", 0},      {"Shadows", 1},
             {"Skybox Detail", 0},      {"Page Transitions", 0},     {"Pitcrew Detail", 0},
             {"Dynamic Lighting", 0},   {"Max Visible Vehicles", 12}}},
        {2, {{"Special FX", 2},         {"In Car Dash", 1},          {"Rearview", 0},
             {"Rearview Particles", 0}, {"Track Detail", 1},         {"Player Detail", 2},
             {"Opponent Detail", 1},    {"Garage Detail", 0.4},      {"Skid Detail", 1},
             {"Dust Detail", 1},        {"Smoke Detail", 1},         {"Particle Detail", 1},
             {"Specular", 1},           {"Environment Map", 0},      {"Shadows", 2},
             {"Skybox Detail", 2},      {"Page Transitions", 1},     {"Pitcrew Detail", 0},
             {"Dynamic Lighting", 1},   {"Max Visible Vehicles", 15}}},
        {3, {{"Special FX", 3},         {"In Car Dash", 1},          {"Rearview", 1},
             {"Rearview Particles", 1}, {"Track Detail", 2},         {"Player Detail", 2},
             {"Opponent Detail", 2},    {"Garage Detail", 0.5},      {"Skid Detail", 2},
             {"Dust Detail", 2},        {"Smoke Detail", 2},         {"Particle Detail", 2},
             {"Specular", 1},           {"Environment Map", 0},      {"Shadows", 3},
             {"Skybox Detail", 2},      {"Page Transitions", 1},     {"Pitcrew Detail", 1},
             {"Dynamic Lighting", 2},   {"Max Visible Vehicles", 18}}},
        {4, {{"Special FX", 4},         {"In Car Dash", 1},           {"Rearview", 1},
             {"Rearview Particles", 1}, {"Track Detail", 3},          {"Player Detail", 3},
             {"Opponent Detail", 3},    {"Garage Detail", 0.6},       {"Skid Detail", 3},
             {"Dust Detail", 3},        {"Smoke Detail", 3},          {"Particle Detail", 3},
             {"Specular", 1},           {"Environment Map", 1},       {"Shadows", 3},
             {"Skybox Detail", 2},      {"Page Transitions", 1},      {"Pitcrew Detail", 2},
             {"Dynamic Lighting", 2},   {"Max Visible Vehicles", 104}}},
    };
    // Independent of the display level. Texture Detail is 2 here only because the configured value
    // is set to 1 on the next statement.
    const std::vector<Expected> common = {
        {"Starting View", 0},         {"Play Movies", 1}, {"ToolTip Delay", 1.05}, {"Measurement Units", 0},
        {"Message Center Detail", 3}, {"Automap", 1},     {"Texture Detail", 2}};
    gConfig.SetTextureDetail(1);
    for (const Case& c : cases) {
        profile_ = std::make_unique<PlayerFile>(kGridSize);
        // The starting values from here on all differ from the expected ones, for example 50
        // vehicles against 12, 15, 18 or 104, and starting view 3 against 0.
        P().maxVisibleVehicles.Set(50);
        P().startingView.Set(3);
        P().playMovies.Set(0);
        P().toolTipDelay.Set(9.0f);
        P().measurementUnits.Set(1);
        P().messageCenterDetail.Set(0);
        P().automap.Set(0);
        P().basicDisplay.Set(c.level);
        P().ApplyBasicDisplayPreset();
        const std::string context = "display " + std::to_string(c.level);
        ExpectValues(P(), c.expected, context);
        ExpectValues(P(), common, context);
    }
}

TEST_F(PresetTest, DisplayMaxVisibleVehiclesOnlyWhenMappedFromOpponentDetail) {
    // With the mapping off, level 4 must leave the 50 vehicles alone, where the table test expects
    // 104.
    P().mapOppDetailToVisible.Set(0);
    P().maxVisibleVehicles.Set(50);
    P().basicDisplay.Set(4);
    P().ApplyBasicDisplayPreset();
    EXPECT_EQ(P().maxVisibleVehicles.value, 50);
    // Shows that the preset did run, so the unchanged vehicle count is not the result of a call
    // that did nothing.
    EXPECT_EQ(P().specialFX.value, 4);
}

TEST_F(PresetTest, DisplayLevelZeroChangesNothingAndOtherLevelsOnlyTheCommonPart) {
    // Set before the level 0 check, so that level must also ignore the configured texture detail.
    gConfig.SetTextureDetail(3);
    P().basicDisplay.Set(0);
    const std::vector<std::string> before = Snapshot();
    P().ApplyBasicDisplayPreset();
    EXPECT_TRUE(Changed(before, Snapshot()).empty());

    P().basicDisplay.value = 7;
    // These three entries are moved away from the common values so that they appear in the diff.
    // The common entries that are not moved, such as the tooltip delay, are absent from it because
    // the profile already holds their values.
    P().startingView.Set(3);
    P().playMovies.Set(0);
    P().automap.Set(0);
    const std::vector<std::string> withSeven = Snapshot();
    P().ApplyBasicDisplayPreset();
    const std::vector<std::string> changed = Changed(withSeven, Snapshot());
    // The lines come in the order of the entry list, not the order of the assignments above.
    EXPECT_EQ(changed, (std::vector<std::string>{"Texture Detail=\"3\"", "Automap=\"1\"",
                                                 "Starting View=\"0\"", "Play Movies=\"1\""}));
}

// Configured 0 gives 1, 1 and 2 both give 2, and 3 gives 3; the display level itself plays no part
// in this.
TEST_F(PresetTest, DisplayTextureDetailFollowsTheConfiguration) {
    struct Case {
        int configured;
        int textureDetail;
    };
    // 4 stands for the value the entry held before: other configured values leave it.
    for (const Case& c : std::vector<Case>{{0, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {-1, 4}}) {
        gConfig.SetTextureDetail(c.configured);
        // The profile is shared by all cases, so the entry is put back to 4 each time; otherwise a
        // case that writes nothing would see the previous result.
        P().textureDetail.Set(4);
        P().basicDisplay.Set(2);
        P().ApplyBasicDisplayPreset();
        EXPECT_EQ(P().textureDetail.value, c.textureDetail) << "TEXDETAIL " << c.configured;
    }
}

// Levels 3 and 4 both give 16 effects, so only the sound detail of 2 or 3 tells them apart.
TEST_F(PresetTest, AudioLevelsSetEffectsAndDetail) {
    struct Case {
        int level;
        int maximumEffects;
        int soundDetail;
    };
    // Levels outside 1..4 leave the starting values 20 and 1.
    const std::vector<Case> cases = {{1, 12, 0}, {2, 14, 1}, {3, 16, 2}, {4, 16, 3}, {0, 20, 1}, {5, 20, 1}};
    for (const Case& c : cases) {
        P().maximumEffects.Set(20);
        P().soundDetail.Set(1);
        // Assigned directly so that 5 arrives at the preset unchanged.
        P().basicAudio.value = c.level;
        P().ApplyBasicAudioPreset();
        EXPECT_EQ(P().maximumEffects.value, c.maximumEffects) << "audio " << c.level;
        EXPECT_EQ(P().soundDetail.value, c.soundDetail) << "audio " << c.level;
    }
}

// Checks device types 0 to 3. The tables for types 1 to 3 leave out some keys, and a key left out
// is simply not checked for that type.
TEST_F(PresetTest, ForceFeedbackDeviceTypesSetTheirTable) {
    struct Case {
        int type;
        std::vector<Expected> expected;
        // A single number per type, since the preset writes the same spring coefficient for the
        // joystick axes in both directions.
        float springCoefficient;
    };
    const std::vector<Case> cases = {
        {0,
         {{"FFB Throttle FX on steer axis", 0},
          {"FFB Brake FX on steer axis", 0},
          {"FFB steer vibe freq mult", 0},
          {"FFB steer vibe zero magnitude", 0.12},
          {"FFB steer force average weight", 1},
          {"FFB steer force exponent", 0},
          {"FFB steer force input max", 11500},
          {"FFB steer force output max", 1.6},
          {"FFB steer force grip weight", 0.8},
          {"FFB steer update thresh", 0.015},
          {"FFB steer friction coefficient", 0.1},
          {"FFB steer damper coefficient", 0.1},
          {"FFB throttle vibe freq mult", 0},
          {"FFB throttle vibe zero magnitude", 0.175},
          {"FFB brake vibe freq mult", 0},
          {"FFB brake vibe zero magnitude", 0.175},
          {"FFB rumble strip magnitude", 0.25},
          {"FFB rumble strip freq mult", 0},
          {"FFB rumble strip pull factor", 1.25},
          {"FFB rumble strip update thresh", 0.075},
          {"FFB jolt magnitude", 0}},
         0.5f},
        {1,
         {{"FFB Throttle FX on steer axis", 1},
          {"FFB Brake FX on steer axis", 1},
          {"FFB steer vibe freq mult", 0.2},
          {"FFB steer vibe zero magnitude", 0.035},
          {"FFB steer force average weight", 0.6},
          {"FFB steer force exponent", 0.8},
          {"FFB steer force input max", 11500},
          {"FFB steer force output max", 1.8},
          {"FFB steer force grip weight", 0.9},
          {"FFB steer friction coefficient", 0.175},
          {"FFB steer damper coefficient", 0.175},
          {"FFB throttle vibe freq mult", 0.17},
          {"FFB throttle vibe zero magnitude", 0.09},
          {"FFB brake vibe freq mult", 0.9},
          {"FFB brake vibe zero magnitude", 0.1},
          {"FFB rumble strip magnitude", 0.35},
          {"FFB rumble strip freq mult", 0.6},
          {"FFB rumble strip pull factor", 1.5},
          {"FFB jolt magnitude", 1}},
         0.0f},
        {2,
         {{"FFB Throttle FX on steer axis", 0},
          {"FFB Brake FX on steer axis", 0},
          {"FFB steer vibe freq mult", 0.5},
          {"FFB steer force exponent", 2},
          {"FFB steer force output max", 1.85},
          {"FFB steer force grip weight", 0.7},
          {"FFB steer friction coefficient", 0.075},
          {"FFB steer damper coefficient", 0.075},
          {"FFB throttle vibe freq mult", 0.1},
          {"FFB throttle vibe zero magnitude", 0.15},
          {"FFB brake vibe freq mult", 1},
          {"FFB brake vibe zero magnitude", 0.15},
          {"FFB rumble strip magnitude", 0.275},
          {"FFB rumble strip freq mult", 0.7},
          {"FFB rumble strip pull factor", 1.55},
          {"FFB jolt magnitude", 0.75}},
         0.075f},
        {3,
         {{"FFB Throttle FX on steer axis", 0},      {"FFB Brake FX on steer axis", 1},
          {"FFB steer vibe freq mult", 0},           {"FFB steer force average weight", 1},
          {"FFB steer force exponent", 1},           {"FFB steer force input max", 0},
          {"FFB steer force output max", 1},         {"FFB steer force grip weight", 1},
          {"FFB steer update thresh", 0.1},          {"FFB steer friction coefficient", 0},
          {"FFB steer damper coefficient", 0},       {"FFB throttle vibe freq mult", 1},
          {"FFB throttle vibe zero magnitude", 0.5}, {"FFB throttle vibe update thresh", 0.08},
          {"FFB brake vibe freq mult", 0},           {"FFB brake vibe update thresh", 0.05},
          {"FFB rumble strip magnitude", 1},         {"FFB rumble strip freq mult", 1},
          {"FFB rumble strip pull factor", 0},       {"FFB jolt magnitude", 2}},
         0.0f},
    };
    for (const Case& c : cases) {
        profile_ = std::make_unique<PlayerFile>(kGridSize);
        // The entries set here are expected to end at one fixed value for all four types: slope 3
        // becomes 0, wave type 4 becomes 0 and friction saturation 0.2 becomes 1.
        P().ffbSteerVibeSlope.Set(3.0f);
        P().ffbRumbleStripWaveType.Set(4);
        P().ffbSteerFrictionSaturation.Set(0.2f);
        // Fills every controller and axis with values no type produces: 0.3 against a saturation
        // of 1, and 0.9 against coefficients of 0.5, 0 and 0.075. The check below can then sample
        // a few joystick and axis pairs instead of reading them all.
        for (int j = 0; j < PlayerFile::kControllers; ++j) {
            for (int a = 0; a < PlayerFile::kAxes; ++a) {
                P().ffbSpringSaturationPos[j][a].Set(0.3f);
                P().ffbSpringSaturationNeg[j][a].Set(0.3f);
                P().ffbSpringCoefficientPos[j][a].Set(0.9f);
                P().ffbSpringCoefficientNeg[j][a].Set(0.9f);
            }
        }
        P().ffbDeviceType.Set(c.type);
        P().ApplyForceFeedbackPreset();
        const std::string context = "device type " + std::to_string(c.type);
        ExpectValues(P(), c.expected, context);
        ExpectValues(P(),
                     {{"FFB steer vibe slope", 0},
                      {"FFB rumble strip wave type", 0},
                      {"FFB steer friction saturation", 1},
                      {"FFB Joy[00] Axis[00] Spring Saturation Pos", 1},
                      {"FFB Joy[01] Axis[07] Spring Saturation Neg", 1},
                      {"FFB Joy[00] Axis[03] Spring Coefficient Pos", c.springCoefficient},
                      {"FFB Joy[01] Axis[07] Spring Coefficient Neg", c.springCoefficient}},
                     context);
    }
}

// Type 4 lies just past the known 0 to 3. The type entry is not reset either, in contrast to an
// out-of-range difficulty, since the diff must be empty.
TEST_F(PresetTest, ForceFeedbackOtherDeviceTypesChangeNothing) {
    P().ffbDeviceType.value = 4;
    const std::vector<std::string> before = Snapshot();
    P().ApplyForceFeedbackPreset();
    EXPECT_TRUE(Changed(before, Snapshot()).empty());
}

// The first controller decides: if it is present the level is 2, whether or not the second is
// there. The second alone gives 3, and none gives the keyboard level 1.
TEST_F(PresetTest, ApplyPresetsChoosesControlsByTheControllersPresent) {
    struct Case {
        bool first;
        bool second;
        int level;
        const std::vector<ExpectedBinding>* driving;
    };
    const std::vector<Case> cases = {{false, false, 1, &kLevel1Driving},
                                     {true, false, 2, &kLevel2Driving},
                                     {true, true, 2, &kLevel2Driving},
                                     {false, true, 3, &kLevel3Driving}};
    for (const Case& c : cases) {
        profile_ = std::make_unique<PlayerFile>(kGridSize);
        // Set after the profile is built, so the test relies on ApplyPresets asking for the
        // controllers when it runs.
        gController[0] = c.first;
        gController[1] = c.second;
        P().ApplyPresets(true);
        const std::string context =
            std::string("controllers ") + (c.first ? "1" : "-") + (c.second ? "2" : "-");
        EXPECT_EQ(P().basicControls.value, c.level) << context;
        ExpectBindings(P(), *c.driving, context);
    }
}

TEST_F(PresetTest, ApplyPresetsWithoutControlsOnlyStoresTheKeyboardLevel) {
    // A controller is present, yet level 1 is expected, because with the argument false the choice
    // by controller is skipped.
    gController[0] = true;
    // This is the binding read back below as Accelerate; the keyboard preset would have changed it
    // to type 0, code 30.
    P().controlBindings[0].Set(1, 77);
    P().basicControls.Set(3);
    P().ApplyPresets(false);
    EXPECT_EQ(P().basicControls.value, 1);
    EXPECT_EQ(BindingOf(P(), "Control - Accelerate"), std::make_pair(1, 77));
}

// Gives each preset a different level and then checks an entry that identifies it: Shift Mode 1
// belongs to difficulty 5, race length 0.5 to rules 2, 12 effects to audio 1 and jolt magnitude 1
// to device type 1.
TEST_F(PresetTest, ApplyPresetsRunsEveryPresetFromItsLevel) {
    gConfig.SetObjectDetail(1);
    gConfig.SetTextureDetail(0);
    P().difficulty.Set(5);
    P().basicRules.Set(2);
    P().basicAudio.Set(1);
    P().ffbDeviceType.Set(1);
    // Deliberately not the level expected afterwards. Special FX ending at 2 instead of 4 shows
    // that the display level is replaced before its table is applied.
    P().basicDisplay.Set(4);
    P().ApplyPresets(true);
    // Display level from the configured object detail + 1.
    EXPECT_EQ(P().basicDisplay.value, 2);
    ExpectValues(P(),
                 {{"Special FX", 2},
                  {"Texture Detail", 1},
                  {"Shift Mode", 1},
                  {"GPRIX Race Length", 0.5},
                  {"Maximum Effects", 12},
                  {"FFB jolt magnitude", 1}},
                 "all presets");
}

// The new level is the object detail plus one, kept within 0 to 4: 2 gives 3, 9 would give 10 and
// is capped at 4, and -5 would give -4 and becomes 0. A display level that is already 0 stays 0,
// even with object detail 3.
TEST_F(PresetTest, ApplyPresetsDisplayLevelFromObjectDetailIsCappedAndZeroStays) {
    struct Case {
        int objectDetail;
        int before;
        int after;
    };
    for (const Case& c :
         std::vector<Case>{{0, 3, 1}, {2, 1, 3}, {3, 1, 4}, {9, 1, 4}, {-5, 2, 0}, {3, 0, 0}}) {
        gConfig.SetObjectDetail(c.objectDetail);
        // The profile is reused, so the level is set again for each case; the 0 left by the case
        // with -5 would otherwise carry over.
        P().basicDisplay.Set(c.before);
        P().ApplyPresets(true);
        EXPECT_EQ(P().basicDisplay.value, c.after) << "OBJDETAIL " << c.objectDetail << " from " << c.before;
    }
}

} // namespace

} // namespace plrfile_presets_test

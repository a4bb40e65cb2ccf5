/*
 * Writes small terrain files to a temporary folder, reads them with SpecialFX::ReadTerrain and
 * checks the materials, reactions, lookups and grips that result. A test starts by reading a file
 * into its own fx_, and a later read on the same object replaces what the earlier one gave. The
 * track name passed in decides which sections apply and which race's values in the global game
 * database override the file's. Complaints about bad lines go to the trace log, which has to be
 * closed before its text is read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "core/trace_log.h"
#include "engine/particle_system.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "physics/ground/hat_mesh.h"
#include "physics/ground/hat_tree.h"
#include "presentation/specialfx.h"
#include "temp_dir.h"

namespace {

constexpr float kTwoPi = 6.2831853f;

// The tests rely on the order here: for TrackOne the road, kerb and grass are materials 0, 1 and
// 2, and the reactions are numbered 0 to 6 as they first appear, a repeated identical line taking
// no new number. Adding or moving a section or a REACTION line shifts those indices.
const char* const kTerrain = R"(// surfaces for the tests
[TRACKVARS]
ROADGRIP=0.97
NEGATIVE=-0.25
GRIPVAR=0.5
THISLINEISMUCHTOOLONGTOBEAVARIABLE=1

[FEEDBACK]
MATERIALS=" road, asphalt,,"
DRY=ROADGRIP WET=0.8
RESISTANCE=12 BUMPAMP=0.02 BUMPWAVELEN=2
SPARKS=2 SCRAPING=1 SINK=0.01
LEGAL=TRUE SOUND=RUMBLE
REACTION=SKID MAX=50 TEX=skidmark
REACTION=DUST SCALE=(2,3,4) ASDENVELOPE=(1,2,3) DURATION=9 COLOR=0x80FF00 SRCBLEND=SRCALPHA DESTBLEND=invsrcalpha MAX=NUMWAYPOINTS

[FEEDBACK]
INCLUDETRACKS=TRACKONE,TRACKTWO
MATERIALS="Kerb"
DRY=-0.5
SOUND=NOTASOUND
REACTION=SKID MAX=200 TEX=skidmark
REACTION=BADKIND

[FEEDBACK]
EXCLUDETRACKS=OTHERTRACK
MATERIALS="GRASS"
DRY=GRIPVAR WET=NEGATIVE
REACTION=SPRAY ASDENVELOPE=(1,1,1) COLOR=(FF0000) SRCBLEND=FOO RAMPSPEED=0.5 VERTEX=alphachannel PARTICLE=BILLBOARDS

[FEEDBACK]
INCLUDETRACKS=OTHERTRACK
MATERIALS="SNOW"
DRY=0.3

lines outside sections are ignored: DRY=5
[LOOSE]
REACTION=SPARK MAX=30
REACTION=FLAMES MAX=10 MTS=flame
REACTION=SPARK MAX=40 SCALE=(2,2,2)
SEARCHPATH=EFFECTS\ MASFILE=fx.mas
)";

class SpecialFXTest : public ::testing::Test {
protected:
    // The race TrackOne carries its own GRIPVAR of 0.9 against the file's 0.5, so a test can tell
    // which of the two was used. The database is emptied first because it is shared with other
    // tests.
    void SetUp() override {
        path_ = dir_.Write("Circuits/terrain.ini", kTerrain);
        gGameDatabase.Clear();
        NameTreeNode* races = gGameDatabase.Add("SeasonRaces", nullptr, nullptr, nullptr);
        NameTreeNode* one = gGameDatabase.Add("TrackOne", nullptr, nullptr, races);
        gGameDatabase.Add("GRIPVAR", "0.9", nullptr, one);
        gTraceLog.ParseCommandLine("trace=1", (dir_.Path() + "/").c_str());
    }
    void TearDown() override {
        gTraceLog.Close();
        gGameDatabase.Clear();
    }

    // Closing the log first makes sure that everything written is in the file. Nothing is traced
    // after this, so call it once the reading under test is done; TearDown then closes the log a
    // second time.
    std::string Trace() {
        gTraceLog.Close();
        return ReadAll(dir_.File("trace.txt"));
    }

    TempDir dir_;
    std::string path_;
    SpecialFX fx_;
};

TEST_F(SpecialFXTest, TerrainFileGivesMaterialsAndReactions) {
    // The 500 is the number that MAX=NUMWAYPOINTS takes in the dust reaction below.
    ASSERT_TRUE(fx_.ReadTerrain(path_.c_str(), "TrackOne", 500, false));
    ASSERT_EQ(fx_.MaterialCount(), 3);

    const SurfaceMaterial& road = *fx_.MaterialIndex(0);
    // Names are trimmed and put in upper case, and the empty entries left by the trailing commas
    // are dropped.
    EXPECT_STREQ(road.names.Text(), "ROAD,ASPHALT");
    EXPECT_FLOAT_EQ(road.ground.dryGrip, 0.97f);
    // What is stored is the loss from dry to wet, not the wet grip itself: 0.97 - 0.8 = 0.17.
    EXPECT_NEAR(road.ground.wetGripReduction, 0.17f, 1e-6f);
    EXPECT_FLOAT_EQ(road.ground.resistance, 12.0f);
    // The amplitude is kept as a quarter of the file's figure: 0.02 / 4 = 0.005.
    EXPECT_FLOAT_EQ(road.ground.bumpAmplitude, 0.005f);
    EXPECT_FLOAT_EQ(road.ground.bumpWaveNumber, kTwoPi / 3.0f); // BUMPWAVELEN=2 is raised to 3
    EXPECT_EQ(road.ground.sparks, 2);
    EXPECT_TRUE(road.ground.scraping);
    EXPECT_DOUBLE_EQ(road.ground.sink, 0.01);
    EXPECT_TRUE(road.ground.legal);
    EXPECT_EQ(road.sounds[0], 11);
    EXPECT_EQ(road.sounds[1], 21);
    EXPECT_EQ(road.sounds[2], 27);
    ASSERT_EQ(road.reactionCount, 2);

    const SurfaceReaction& skid = *road.reactions[0];
    EXPECT_EQ(skid.kind, kReactionSkid);
    EXPECT_EQ(skid.index, 0);
    EXPECT_STREQ(skid.desc.textureName, "SKIDMARK.BMP");
    // The kerb's identical line shares it and raises its capacity.
    EXPECT_EQ(skid.capacity, 200);

    const SurfaceReaction& dust = *road.reactions[1];
    EXPECT_EQ(dust.kind, kReactionDust);
    EXPECT_EQ(dust.index, 1);
    EXPECT_FLOAT_EQ(dust.scale[1], 3.0f);
    EXPECT_FLOAT_EQ(dust.envelope[2], 3.0f);
    EXPECT_FLOAT_EQ(dust.duration, 6.0f); // the envelope's sum wins over DURATION
    EXPECT_EQ(dust.desc.color, 0x80FF00u);
    // The source mode is in the low 16 bits and the destination in the high ones: SRCALPHA gives 5
    // and INVSRCALPHA 6, whatever the case of the letters.
    EXPECT_EQ(dust.desc.blend, 5u | 6u << 16);
    EXPECT_EQ(dust.capacity, 500); // NUMWAYPOINTS
    // Untouched defaults.
    EXPECT_EQ(dust.desc.flags, 0x211u);
    EXPECT_EQ(dust.desc.materialFlags, 0x4030u);
    EXPECT_FLOAT_EQ(dust.power, 0.25f);
    EXPECT_FLOAT_EQ(dust.rampSpeed, 16.0f);
    EXPECT_FLOAT_EQ(skid.duration, 10.0f);
    EXPECT_EQ(skid.desc.color, 0x80FFFFFFu);
    EXPECT_EQ(skid.desc.blend, 2u | 4u << 16);

    const SurfaceMaterial& kerb = *fx_.MaterialIndex(1);
    EXPECT_STREQ(kerb.names.Text(), "KERB");
    // DRY=-0.5 names a variable; none has that name.
    EXPECT_FLOAT_EQ(kerb.ground.dryGrip, 0.0f);
    // An unknown sound name gives -1 rather than one of the rumble's sounds.
    EXPECT_EQ(kerb.sounds[0], -1);
    ASSERT_EQ(kerb.reactionCount, 2);
    // The same pointer, not an equal copy: the identical SKID lines of road and kerb share one
    // reaction.
    EXPECT_EQ(kerb.reactions[0], road.reactions[0]);
    // An unrecognized reaction still takes a place in the material and an index of its own, so
    // code walking the reactions has to expect this kind.
    EXPECT_EQ(kerb.reactions[1]->kind, kReactionUnknown);

    const SurfaceMaterial& grass = *fx_.MaterialIndex(2);
    // The race's own value of GRIPVAR replaces the file's.
    EXPECT_FLOAT_EQ(grass.ground.dryGrip, 0.9f);
    // A negative value does work through a variable: NEGATIVE is -0.25, so the reduction is 0.9 -
    // (-0.25) = 1.15.
    EXPECT_FLOAT_EQ(grass.ground.wetGripReduction, 1.15f);
    const SurfaceReaction& spray = *grass.reactions[0];
    EXPECT_EQ(spray.desc.color, 0u); // "(FF0000)" ends in a non-hexadecimal character
    // The unknown mode FOO makes the source 1, not the default 2 seen in the skid, while the
    // absent DESTBLEND keeps its default 4.
    EXPECT_EQ(spray.desc.blend, 1u | 4u << 16);
    // RAMPSPEED=0.5 is raised to the lowest value allowed, 1.
    EXPECT_FLOAT_EQ(spray.rampSpeed, 1.0f);
    EXPECT_FLOAT_EQ(spray.duration, 3.0f);
    // The words after VERTEX and PARTICLE replace the default bits instead of adding to them:
    // 0x4030 and 0x211 both become 0x20.
    EXPECT_EQ(spray.desc.materialFlags, 0x20u);
    EXPECT_EQ(spray.desc.flags, 0x20u);

    // Reactions in order of first appearance, the [LOOSE] ones last; the vehicle effects take the last of
    // their kinds.
    ASSERT_EQ(fx_.ReactionCount(), 7);
    for (int i = 0; i < fx_.ReactionCount(); ++i) {
        EXPECT_EQ(fx_.Reaction(i)->index, i);
    }
    EXPECT_EQ(fx_.sparkReaction, fx_.Reaction(6));
    EXPECT_FLOAT_EQ(fx_.sparkReaction->scale[0], 2.0f);
    ASSERT_NE(fx_.flamesReaction, nullptr);
    EXPECT_STREQ(fx_.flamesReaction->desc.meshName, "FLAME.MTS");
    EXPECT_EQ(fx_.rainReaction, nullptr);
    EXPECT_EQ(fx_.whiteSmokeReaction, nullptr);
    EXPECT_STREQ(fx_.searchPath.Text(), "EFFECTS\\");
    EXPECT_STREQ(fx_.masFile.Text(), "FX.MAS");

    const std::string trace = Trace();
    EXPECT_NE(
        trace.find("Could not find track variable \"-0.5\" referenced with keyword \"DRY\" in terrain.ini"),
        std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Unrecognized reaction \"BADKIND\""), std::string::npos);
    EXPECT_NE(trace.find("Unknown blend mode FOO in terrain.ini"), std::string::npos);
}

TEST_F(SpecialFXTest, TrackFiltersChooseTheSectionsThatApply) {
    struct Case {
        const char* track;
        std::set<std::string> materials;
    };
    // A section without a track list, such as the road's, applies to every track. The grass names
    // OTHERTRACK as excluded, so it is missing in the last case only, where the snow takes its
    // place.
    const Case cases[] = {
        {"TrackOne", {"ROAD,ASPHALT", "KERB", "GRASS"}},
        // Only the list's first word counts: TRACKTWO follows a comma.
        {"TrackTwo", {"ROAD,ASPHALT", "GRASS"}},
        // Names are found anywhere in the list.
        {"One", {"ROAD,ASPHALT", "KERB", "GRASS"}},
        {"OtherTrack", {"ROAD,ASPHALT", "SNOW"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        ASSERT_TRUE(fx_.ReadTerrain(path_.c_str(), c.track, 0, false));
        std::set<std::string> names;
        for (int i = 0; i < fx_.MaterialCount(); ++i) {
            names.insert(fx_.MaterialIndex(i)->names.Text());
        }
        EXPECT_EQ(names, c.materials);
    }
}

TEST_F(SpecialFXTest, LookupsByNamePrefixAndIndex) {
    ASSERT_TRUE(fx_.ReadTerrain(path_.c_str(), "TrackOne", 0, false));
    struct Case {
        const char* name;
        int index;
    };
    // A material is found when one of its names begins the name looked up, in any case of letters:
    // "kerbstone" begins with KERB. It does not work the other way round, so "AS" does not find
    // ASPHALT.
    const Case cases[] = {{"asphalt_main", 0}, {"ROAD", 0}, {"kerbstone", 1}, {"GRASSY", 2},
                          {"DIRT", -1},        {"", -1},    {"AS", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(fx_.FindMaterial(c.name), c.index) << c.name;
    }
    EXPECT_EQ(fx_.MaterialIndex(-1), nullptr);
    EXPECT_EQ(fx_.MaterialIndex(3), nullptr);
    EXPECT_EQ(fx_.Ground().size(), 3u);
    // Ground() points at the data inside the materials, in index order, and does not copy it.
    EXPECT_EQ(fx_.Ground()[2], &fx_.MaterialIndex(2)->ground);
}

TEST_F(SpecialFXTest, SprayEnvelopesShortenOnLowColourDepths) {
    ASSERT_TRUE(fx_.ReadTerrain(path_.c_str(), "TrackOne", 0, true));
    const SurfaceReaction& spray = *fx_.MaterialIndex(2)->reactions[0];
    // The low colour flag scales the spray's envelope by 0.3, and the duration follows as its sum:
    // 3 x 0.3 = 0.9.
    EXPECT_FLOAT_EQ(spray.envelope[0], 0.3f);
    EXPECT_NEAR(spray.duration, 0.9f, 1e-6f);
    // Other kinds keep theirs.
    EXPECT_FLOAT_EQ(fx_.MaterialIndex(0)->reactions[1]->duration, 6.0f);
}

TEST_F(SpecialFXTest, AMissingOrEmptyFileGivesNoSurfaces) {
    ASSERT_TRUE(fx_.ReadTerrain(path_.c_str(), "TrackOne", 0, false));
    // A failed read also clears what the earlier one left, so no surfaces of the previous track
    // remain.
    EXPECT_FALSE(fx_.ReadTerrain(dir_.File("absent.ini").c_str(), "TrackOne", 0, false));
    EXPECT_EQ(fx_.MaterialCount(), 0);
    EXPECT_EQ(fx_.ReactionCount(), 0);
    EXPECT_EQ(fx_.sparkReaction, nullptr);
    // A file that opens but has no section for this track counts as read: the result is true, with
    // no materials.
    const std::string only = dir_.Write("only.ini", "[FEEDBACK]\nINCLUDETRACKS=ELSEWHERE\nMATERIALS=\"X\"\n");
    ASSERT_TRUE(fx_.ReadTerrain(only.c_str(), "TrackOne", 0, false));
    EXPECT_EQ(fx_.MaterialCount(), 0);
    EXPECT_EQ(fx_.FindMaterial("X"), -1);
}

// Damaged or hostile lines are read within their bounds: over-long lines, names and file names are cut,
// binary bytes and unterminated quotes are only text, and nothing is read outside a section.
TEST_F(SpecialFXTest, HostileLinesAreReadWithinTheirBounds) {
    std::string text = "[TRACKVARS]\n" + std::string(600, 'V') + "=1\nSHORT=2\n\n";
    text += "[FEEDBACK]\nMATERIALS=\"" + std::string(500, 'A') + "\n";
    text += "DRY=" + std::string(400, '9') + " WET=" + std::string(300, 'W') + "\n";
    text += "REACTION=DUST TEX=" + std::string(100, 'T') + " MTS=" + std::string(40, 'M') +
            ".MTS COLOR=" + std::string(30, 'F') + " MAX=99999999999999\n";
    // The length is passed because the literal holds a zero byte, where a plain conversion would
    // stop. 14 is the 13 characters plus the closing zero, so the long line of x begins with a
    // zero byte too.
    text += std::string("\x01\xff\x00garbage=\"\n", 14) + std::string(5000, 'x') + "\n\n";
    text += "[LOOSE]\nSEARCHPATH=" + std::string(1000, 'P') + "\n";
    const std::string path = dir_.Write("hostile.ini", text);
    ASSERT_TRUE(fx_.ReadTerrain(path.c_str(), "TrackOne", 0, false));
    ASSERT_EQ(fx_.MaterialCount(), 1);
    const SurfaceMaterial& m = *fx_.MaterialIndex(0);
    EXPECT_LT(std::strlen(m.names.Text()), 384u);
    EXPECT_EQ(m.ground.dryGrip, 0.0f); // a figure beyond any number is no value
    ASSERT_EQ(m.reactionCount, 1);
    // Texture and mesh names are cut to 31 characters, from 100 and 44 here.
    EXPECT_EQ(std::strlen(m.reactions[0]->desc.textureName), 31u);
    EXPECT_EQ(std::strlen(m.reactions[0]->desc.meshName), 31u);
    EXPECT_EQ(m.reactions[0]->desc.color, 0xFFFFFFFFu);
    EXPECT_LT(std::strlen(fx_.searchPath.Text()), 384u);
}

// A mark reaction's ring of quads is sized when the file is read, before the scene makes its system: a count
// no system can draw gives a ring of the most one can (the scene then refuses the system): a hostile file's
// count would have asked for gigabytes.
TEST_F(SpecialFXTest, AMarkRingIsNoLargerThanAnySystemCanDraw) {
    // The marks at full detail, as the options had them before.
    struct Detail {
        // The old level is stored before the constructor's body sets 4, and the destructor puts it
        // back even when an ASSERT leaves the test early.
        int32_t saved = gPlayerFile.specialFX.value;
        Detail() { gPlayerFile.specialFX.value = 4; }
        ~Detail() { gPlayerFile.specialFX.value = saved; }
    } detail;
    const std::string path = dir_.Write("marks.ini", "[FEEDBACK]\nMATERIALS=\"ROAD\"\n"
                                                     "REACTION=SKID MAX=40000\n"
                                                     "REACTION=GROOVE MAX=16384\n"
                                                     "REACTION=WETSKID MAX=300\n\n");
    ASSERT_TRUE(fx_.ReadTerrain(path.c_str(), "TrackOne", 0, false));
    ASSERT_EQ(fx_.MaterialCount(), 1);
    const SurfaceMaterial& m = *fx_.MaterialIndex(0);
    ASSERT_EQ(m.reactionCount, 3);
    // 40000 is cut to the cap while 16384 and 300 pass unchanged, so the cap is at least 16384.
    EXPECT_EQ(m.reactions[0]->marks.Capacity(), ParticleSystemDesc::kMaxQuads);
    EXPECT_EQ(m.reactions[1]->marks.Capacity(), 16384);
    EXPECT_EQ(m.reactions[2]->marks.Capacity(), 300);
}

// The AI grips come from the surface under the first grid slot (dry grip, and dry grip less the wet
// reduction), then from the race's own values.
TEST_F(SpecialFXTest, AIGripFromTheGroundUnderTheGridAndTheRace) {
    const std::string path = dir_.Write("grip.ini", "[FEEDBACK]\nMATERIALS=\"ROAD\"\nDRY=1.0 WET=0.8\n");
    ASSERT_TRUE(fx_.ReadTerrain(path.c_str(), "TrackOne", 0, false));
    HatMesh mesh;
    // The triangle covers x + z up to 20 at height 0: the grid point (5, 5) lies over it, and
    // (100, 100) is off the ground altogether.
    mesh.AddTriangle({0, 0, 0}, {20, 0, 0}, {0, 0, 20}, 255, 0, nullptr);
    HatTree tree;
    tree.Build(mesh, fx_.Ground());

    // These values differ from the 1.0 and 0.8 the ground gives, so the check can tell that a
    // point off the ground leaves them alone.
    fx_.aiDryGrip = 0.5f;
    fx_.aiWetGrip = 0.4f;
    const float off[3] = {100.0f, 0.0f, 100.0f};
    fx_.SetAIGrip(tree, off, "TrackOne");
    EXPECT_FLOAT_EQ(fx_.aiDryGrip, 0.5f);
    EXPECT_EQ(fx_.gridMaterial, nullptr);
    const float grid[3] = {5.0f, 3.0f, 5.0f};
    fx_.SetAIGrip(tree, grid, "TrackOne");
    EXPECT_FLOAT_EQ(fx_.aiDryGrip, 1.0f);
    EXPECT_NEAR(fx_.aiWetGrip, 0.8f, 1e-6f);
    EXPECT_EQ(fx_.gridMaterial, fx_.MaterialIndex(0));

    NameTreeNode* race = gGameDatabase.Find("SeasonRaces")->FindChild("TrackOne");
    // The race's value is added only now, so the calls above see the ground's grips alone. It
    // replaces just the dry grip: the wet one stays 1.0 - 0.2 = 0.8 and is not worked out again
    // from 1.2.
    gGameDatabase.Add("AIDryGrip", "1.2", nullptr, race);
    fx_.SetAIGrip(tree, grid, "TrackOne");
    EXPECT_FLOAT_EQ(fx_.aiDryGrip, 1.2f);
    EXPECT_NEAR(fx_.aiWetGrip, 0.8f, 1e-6f);
}

} // namespace

/*
 * Tests the scene text reader from the bottom up: first ScnTokenizer alone on text in memory, then
 * whole scene files loaded through the engine. The loading tests share a fixture that writes
 * scenes and meshes to a scratch folder, loads them without a device, and lets the test inspect
 * the views, lights, instances and groups that result. A load that fails must leave a null scene
 * pointer and an empty scene list. The screen size and the engine records are global state, so the
 * fixture sets them up for each test and destroys leftover scenes before they go away.
 */
#include "engine/scn_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/actor_manager.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/shadow_caster.h"
#include "engine/view.h"
#include "engine/vis_group.h"
#include "engine_support/engine_records_scope.h"
#include "lib/mas_packer.h"
#include "lib/mts_writer.h"
#include "temp_dir.h"

namespace scn_reader_test {

namespace {

// Tokenizes text and returns the reduced lines with their states.
struct TokenizedLine {
    int32_t state;
    // Held as a string of its own, because the next ReadLine changes what Line() returns.
    std::string line;
};

// The end-of-data result is not stored, so the size of the vector is the number of lines read,
// blank and comment lines included.
std::vector<TokenizedLine> Tokenize(const std::string& text) {
    ScnTokenizer tokenizer;
    tokenizer.SetData(text.data(), text.size());
    std::vector<TokenizedLine> lines;
    while (tokenizer.ReadLine() != ScnTokenizer::kEndOfData) {
        lines.push_back({tokenizer.State(), tokenizer.Line()});
    }
    return lines;
}

// A tokenizer positioned on the single line of text.
struct OneLine {
    explicit OneLine(std::string text) : data(std::move(text)) {
        // The line feed goes on before SetData, because growing the string may move its bytes and
        // leave an earlier pointer stale.
        data += "\n";
        tokenizer.SetData(data.data(), data.size());
        tokenizer.ReadLine();
    }
    // Declared before the tokenizer, so it is built first and destroyed last, and the text is
    // there for as long as the tokenizer is.
    std::string data;
    ScnTokenizer tokenizer;
};

// The table pins what is changed and what is kept: keys go to upper case while values keep theirs,
// and blanks vanish inside parentheses but stay inside quotes. The state follows from the reduced
// line, so trailing blanks after a brace do not hide a block end.
TEST(ScnTokenizerTest, ReducesEachLineByTheFormatRules) {
    struct Case {
        const char* input;
        int32_t state;
        const char* line;
    };
    const Case cases[] = {
        {"  \tpos=(1,2,3)   ", ScnTokenizer::kContent, "POS=(1,2,3)"},
        {"pos=(1,2,3)\r", ScnTokenizer::kContent, "POS=(1,2,3)"},
        {"", ScnTokenizer::kComment, ""},
        {"   \t ", ScnTokenizer::kComment, ""},
        {"  // a comment", ScnTokenizer::kComment, "// a comment"},
        {"}", ScnTokenizer::kBlockEnd, "}"},
        {"  fogin=(5) }  ", ScnTokenizer::kBlockEnd, "FOGIN=(5) }"},
        // The brace is not the last character, so the block goes on; the comment is cut.
        {"} // end of view", ScnTokenizer::kContent, "}"},
        {"meshfile=a.mts // the ground", ScnTokenizer::kContent, "MESHFILE=a.mts"},
        {"color=(10, 20,\t30) clear=True", ScnTokenizer::kContent, "COLOR=(10,20,30) CLEAR=True"},
        {"bgMap=\"Sky Map.bmp\" size=(1,1)", ScnTokenizer::kContent, "BGMAP=\"Sky Map.bmp\" SIZE=(1,1)"},
        {"{", ScnTokenizer::kContent, "{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // OneLine adds a line feed, so even the empty input is one line, reported as a comment and
        // not as the end of the data.
        OneLine one(c.input);
        EXPECT_EQ(one.tokenizer.State(), c.state);
        EXPECT_STREQ(one.tokenizer.Line(), c.line);
    }
}

TEST(ScnTokenizerTest, ReadsEveryLineIncludingALastOneWithoutLineFeed) {
    // Four lines come out of this text: the carriage return is dropped, the blank line is reported
    // as a comment and not swallowed, and the last line counts without its line feed.
    const std::vector<TokenizedLine> lines = Tokenize("a=1\r\n\n}\nlast=2");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].line, "A=1");
    EXPECT_EQ(lines[1].state, ScnTokenizer::kComment);
    EXPECT_EQ(lines[2].state, ScnTokenizer::kBlockEnd);
    EXPECT_EQ(lines[3].line, "LAST=2");

    ScnTokenizer tokenizer;
    const std::string text = "x=1";
    tokenizer.SetData(text.data(), text.size());
    EXPECT_EQ(tokenizer.ReadLine(), ScnTokenizer::kContent);
    EXPECT_EQ(tokenizer.ReadLine(), ScnTokenizer::kEndOfData);
    // Reading past the end is repeatable: it gives the same state again, and the line is empty
    // instead of still holding X=1.
    EXPECT_EQ(tokenizer.ReadLine(), ScnTokenizer::kEndOfData);
    EXPECT_STREQ(tokenizer.Line(), "");

    ScnTokenizer empty;
    // A null pointer counts as no data whatever the size says; trusting the 100 would read from
    // null.
    empty.SetData(nullptr, 100);
    EXPECT_EQ(empty.ReadLine(), ScnTokenizer::kEndOfData);
}

TEST(ScnTokenizerTest, CutsOverLongLinesAndReadsTheNextLineWhole) {
    const std::string longValue(5000, 'x');
    // The brace stands behind 5000 characters, beyond the limit, while the line feed after it must
    // still be found for the next line to start at pos=.
    const std::vector<TokenizedLine> lines = Tokenize("meshfile=" + longValue + "}\npos=(1,2,3)\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].line.size(), ScnTokenizer::kMaxLineLength);
    // The key and its equals sign take 9 characters of the limit, so the value keeps
    // kMaxLineLength - 9 of its 5000.
    EXPECT_EQ(lines[0].line, "MESHFILE=" + longValue.substr(0, ScnTokenizer::kMaxLineLength - 9));
    // The brace was in the dropped part: the line does not end a block.
    EXPECT_EQ(lines[0].state, ScnTokenizer::kContent);
    EXPECT_EQ(lines[1].line, "POS=(1,2,3)");
}

// The number of equals signs on the line decides where a value ends, so adding a second key to a
// line changes how the first one is read. A key with nothing after its equals sign counts as not
// found.
TEST(ScnTokenizerTest, FindsKeysWithoutRegardToCaseByTheValueRules) {
    struct Case {
        const char* line;
        const char* key;
        int32_t found;
        const char* value;
    };
    const Case cases[] = {
        // One "=": the value is the rest of the line, blanks included.
        {"MeshFile=my mesh.mts", "MESHFILE", 1, "my mesh.mts"},
        {"meshfile=a.mts", "meshFile", 1, "a.mts"},
        // Several: each value ends at the next blank.
        {"pos=(1,2,3) orient=(0,1,0)", "POS", 1, "(1,2,3)"},
        {"pos=(1,2,3) orient=(0,1,0)", "ORIENT", 1, "(0,1,0)"},
        {"bgmap=\"a b.bmp\" clear=true", "BGMAP", 1, "\"a b.bmp\""},
        // Keys match whole: ACTOR is not found inside HATACTOR.
        {"hatactor=VEHICLE", "ACTOR", 0, ""},
        {"hatactor=VEHICLE actor=CAR", "ACTOR", 1, "CAR"},
        {"pos=", "POS", 0, ""},
        {"pos=(1,2,3)", "ORIENT", 0, ""},
        {"just words here", "JUST", 0, ""},
        {"// pos=(1,2,3)", "POS", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.key);
        OneLine one(c.line);
        EXPECT_EQ(one.tokenizer.FindKey(c.key), c.found);
        // Value() is compared only after a hit; what it holds after a miss is not part of what
        // this test fixes.
        if (c.found != 0) {
            EXPECT_STREQ(one.tokenizer.Value(), c.value);
        }
    }
}

TEST(ScnTokenizerTest, SplitsStringsAtCommasUpperCasedAndCutToTheirBuffers) {
    // Three strings for two buffers: the third is dropped, and the blank after the first comma
    // does not become part of TIMING.
    OneLine response("response=vehicle, timing,extra");
    char first[16] = "untouched";
    char second[16] = "untouched";
    ASSERT_EQ(response.tokenizer.GetStrings("RESPONSE", first, sizeof first, second, sizeof second), 1);
    EXPECT_STREQ(first, "VEHICLE");
    EXPECT_STREQ(second, "TIMING");

    OneLine single("type=staticomni");
    ASSERT_EQ(single.tokenizer.GetStrings("TYPE", first, sizeof first, second, sizeof second), 1);
    EXPECT_STREQ(first, "STATICOMNI");
    // The buffer still held TIMING from the call before, so a missing second string must be
    // written as empty and not left alone.
    EXPECT_STREQ(second, "");

    OneLine longName("group=" + std::string(40, 'g'));
    ASSERT_EQ(longName.tokenizer.GetStrings("GROUP", first, sizeof first, nullptr, 0), 1);
    // A 16-byte buffer takes 15 of the 40 letters and the terminating zero. The null second buffer
    // shows that a caller may ask for one string only.
    EXPECT_EQ(std::string(first), std::string(15, 'G'));

    char kept[8] = "same";
    EXPECT_EQ(single.tokenizer.GetStrings("MISSING", kept, sizeof kept, nullptr, 0), 0);
    // A key that is not on the line leaves the buffer as it was, so callers can put a default in
    // it beforehand.
    EXPECT_STREQ(kept, "same");
}

// The same text is read once as integers and once as floats, and the two split it differently. The
// integer reader ends a number at the decimal point, so (1.5,-2.25,3e2,4) gives 1, 5, -2 and 25
// and has no slot left for the rest, while the float reader gives 1.5, -2.25, 300 and 4. Integers
// out of range stop at the 32-bit limits; floats that are not finite become 0.
TEST(ScnTokenizerTest, ReadsUpToFourNumbersWithMissingOnesZero) {
    struct Case {
        const char* line;
        int32_t ints[4];
        float floats[4];
    };
    const Case cases[] = {
        {"v=(10, 20, 30)", {10, 20, 30, 0}, {10.0f, 20.0f, 30.0f, 0.0f}},
        {"v=(6)", {6, 0, 0, 0}, {6.0f, 0, 0, 0}},
        {"v=(1.5,-2.25,3e2,4)", {1, 5, -2, 25}, {1.5f, -2.25f, 300.0f, 4.0f}},
        // The first character is taken as the parenthesis, whatever it is.
        {"v=6", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"v=(", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"v=(,,7)", {0, 0, 7, 0}, {0, 0, 7.0f, 0}},
        {"v=(99999999999,-99999999999)",
         {INT32_MAX, INT32_MIN, 0, 0},
         {99999999999.0f, -99999999999.0f, 0, 0}},
        {"v=(nan,inf,1e999,2)", {0, 0, 0, 0}, {0, 0, 0, 2.0f}},
        {"v=(1,2,3,4,5,6)", {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        OneLine one(c.line);
        // Starting at -1 tells a slot the reader set to zero from one it did not touch.
        int32_t ints[4] = {-1, -1, -1, -1};
        ASSERT_EQ(one.tokenizer.GetInts("V", &ints[0], &ints[1], &ints[2], &ints[3]), 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ints[i], c.ints[i]) << i;
        }
        float floats[4] = {-1, -1, -1, -1};
        ASSERT_EQ(one.tokenizer.GetFloats("V", &floats[0], &floats[1], &floats[2], &floats[3]), 1);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(floats[i], c.floats[i]) << i;
        }
    }

    // Numbers always end at a blank, even on a line with one "=".
    OneLine spaced("planes=(6) trailing words");
    int32_t planes = 0;
    // The key was found, so the call gives 1 even though three of the four targets are null; a
    // null target just means that number is not wanted.
    ASSERT_EQ(spaced.tokenizer.GetInts("PLANES", &planes, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(planes, 6);
    int32_t untouched = 42;
    EXPECT_EQ(spaced.tokenizer.GetInts("LODIN", &untouched, nullptr, nullptr, nullptr), 0);
    // As with strings, a missing key leaves the caller's value alone, here 42, whereas a key that
    // is present with missing numbers sets them to zero.
    EXPECT_EQ(untouched, 42);
}

std::string ErrorText() {
    return gEngineError.text;
}

std::string AsString(const std::vector<uint8_t>& bytes) {
    // The length comes from the range and not from a terminator, so zero bytes inside a mesh or an
    // archive survive the trip through a string.
    return std::string(bytes.begin(), bytes.end());
}

// One triangle in the y = 0 plane with a material of the given name.
std::vector<uint8_t> TriangleMesh(const std::string& material) {
    tools::MtsMesh mesh;
    tools::MtsMaterial paint;
    paint.name = material;
    mesh.materials.push_back(paint);
    tools::MtsChunk chunk;
    chunk.vertices.resize(3);
    chunk.vertices[1].position[0] = 1.0f;
    chunk.vertices[2].position[2] = 1.0f;
    chunk.indices = {0, 1, 2};
    mesh.chunks.push_back(chunk);
    // Faces and box are worked out from the chunk, so it has to be in the mesh by now, and both
    // have to be there before the mesh is written.
    tools::AddFacesFromChunks(mesh);
    tools::ComputeBox(mesh);
    return tools::WriteMts410(mesh);
}

// Scene files and meshes in a scratch folder that is the current folder, loaded by an engine that was not
// started, with the engine-wide records a start would set up. Scenes load without device resources.
class ScnReaderTest : public testing::Test {
protected:
    // The folder is declared before cwd_, so it exists when it becomes the current one.
    // Destruction runs the other way round, and cwd_ is gone before the folder is.
    ScnReaderTest() : cwd_(dir_.Path()) {}

    void SetUp() override {
        savedWidth_ = gGfxDevice.screenWidth;
        savedHeight_ = gGfxDevice.screenHeight;
        // Viewport sizes given as fractions and the vertical view angle depend on the screen, so
        // the expected numbers in the tests hold only for 800 by 600.
        gGfxDevice.screenWidth = 800;
        gGfxDevice.screenHeight = 600;
        // The mesh most scenes here name; with the scratch folder current, the bare name post.mts
        // finds it.
        WriteBytes("post.mts", TriangleMesh("STEEL"));
    }

    void TearDown() override {
        // Tests may leave their scenes loaded. Destroying a scene takes it off the list, so the
        // loop ends when the head is null, and this runs while the engine in records_ still
        // exists.
        while (gEngineRecords.sceneListHead != nullptr) {
            EXPECT_EQ(engine_.DestroyScene(gEngineRecords.sceneListHead), kEngineOk);
        }
        gGfxDevice.screenWidth = savedWidth_;
        gGfxDevice.screenHeight = savedHeight_;
    }

    void Write(const std::string& name, const std::string& text) { dir_.Write(name, text); }
    void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir_.Write(name, AsString(bytes));
    }

    // Writes the text as the scene file and loads it; null (with the test failed) when the load fails.
    Scene* Load(const std::string& text) {
        // Every call overwrites the same file, so a test can load several texts in turn.
        Write("track.scn", text);
        Scene* scene = nullptr;
        EXPECT_EQ(engine_.LoadScene(&scene, "track.scn", Scene::kSettingNoDevice), kEngineOk) << ErrorText();
        return scene;
    }

    // Loads the file expecting a failure: the scene is freed and the pointer null. Returns the error text.
    std::string LoadFails(const char* name) {
        // A non-null value that is not a scene and is not dereferenced: if the load failed without
        // clearing the pointer, the null check below would catch it.
        Scene* scene = reinterpret_cast<Scene*>(this);
        EXPECT_EQ(engine_.LoadScene(&scene, name, Scene::kSettingNoDevice), kEngineError);
        EXPECT_EQ(scene, nullptr);
        // This holds only when no other scene is loaded, so a test has to destroy earlier scenes
        // before it calls LoadFails.
        EXPECT_EQ(gEngineRecords.sceneListHead, nullptr);
        return ErrorText();
    }
    // The text goes into track.scn, which is why errors that name the file say TRACK.SCN.
    std::string LoadTextFails(const std::string& text) {
        Write("track.scn", text);
        return LoadFails("track.scn");
    }

    // Has to stay the first member: engine_ and manager_ are references into it, and as the first
    // one it is also destroyed last.
    EngineRecordsScope records_;
    Engine& engine_ = records_.engine;
    ActorManager& manager_ = records_.manager;
    TempDir dir_;
    ScopedCurrentDir cwd_;

private:
    int32_t savedWidth_ = 0;
    int32_t savedHeight_ = 0;
};

// Keys and mode names are written in mixed case, and some lines carry two keys, to show that
// neither matters for finding them.
TEST_F(ScnReaderTest, TopLevelKeysSetFogAmbientAndGroupMethod) {
    Scene* scene = Load("fogmode=exp2\n"
                        "FogColor=(10, 20,30) fogin=(15.5)\n"
                        "fogout=(900) fogdensity=(0.25)\n"
                        "ambientcolor=(51,102,255)\n"
                        "groupmethod=LinkSingle\n");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->fogMode, Scene::kFogSquared);
    EXPECT_EQ(scene->fogColor[0], 10);
    EXPECT_EQ(scene->fogColor[1], 20);
    EXPECT_EQ(scene->fogColor[2], 30);
    EXPECT_FLOAT_EQ(scene->fogStart, 15.5f);
    EXPECT_FLOAT_EQ(scene->fogEnd, 900.0f);
    EXPECT_FLOAT_EQ(scene->fogDensity, 0.25f);
    // Ambient colour is stored as fractions of 255: 51 gives 0.2, 102 gives 0.4 and 255 gives 1.
    // The fog colour above keeps its whole numbers.
    EXPECT_NEAR(scene->ambient[0], 0.2f, 1e-6);
    EXPECT_NEAR(scene->ambient[1], 0.4f, 1e-6);
    EXPECT_NEAR(scene->ambient[2], 1.0f, 1e-6);
    EXPECT_EQ(scene->settings & Scene::kGroupMethodMask, Scene::kSettingLinkSingle);
    // Reading the file asks for a rebuild and a fog update.
    EXPECT_EQ(scene->settings & 0x10800u, 0x10800u);
}

// The two keys match their values differently. A fog mode must match as a whole, so EXP2X sets
// nothing, while a group method needs only to begin with the name, so LINKSINGLEX is taken and the
// shorter LINK is not. A value that is not known leaves an earlier setting in force; with no
// earlier one, fog stays 0 and the method stays dynamic.
TEST_F(ScnReaderTest, UnknownValuesOfTopLevelKeysChangeNothing) {
    struct Case {
        const char* text;
        uint32_t fogMode;
        uint32_t groupMethod;
    };
    const Case cases[] = {
        {"fogmode=linear\n", Scene::kFogLinear, Scene::kSettingDynamic},
        {"fogmode=Exp\n", Scene::kFogExponential, Scene::kSettingDynamic},
        {"fogmode=EXP2X\n", 0, Scene::kSettingDynamic},
        {"fogmode=linear\nfogmode=fast\n", Scene::kFogLinear, Scene::kSettingDynamic},
        {"groupmethod=LINKSINGLEX\n", 0, Scene::kSettingLinkSingle},
        {"groupmethod=linksingle\ngroupmethod=dynamic\n", 0, Scene::kSettingDynamic},
        {"groupmethod=linksingle\ngroupmethod=LINK\n", 0, Scene::kSettingLinkSingle},
        // A last line without a line feed is read.
        {"fogmode=linear", Scene::kFogLinear, Scene::kSettingDynamic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Scene* scene = Load(c.text);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->fogMode, c.fogMode);
        EXPECT_EQ(scene->settings & Scene::kGroupMethodMask, c.groupMethod);
        // Each text must start from a fresh scene; otherwise the setting of the case before could
        // pass for a default.
        EXPECT_EQ(engine_.DestroyScene(scene), kEngineOk);
    }
}

// Covers a view with every key, a child view nested in it and a bare view after it. The two SIZE
// lines use different units: values up to 1 are fractions of the screen, larger ones are pixels.
TEST_F(ScnReaderTest, ViewBlocksBuildViewsAndTheirFirstChild) {
    Scene* scene = Load("VIEW=Main\n"
                        "{\n"
                        "pos=(10,2,5) orient=(0.5,0,0)\n"
                        "fov=(60,10)\n"
                        "color=(10, 20, 30) clear=TRUE\n"
                        "clipplanes=(2.5,1500)\n"
                        "size=(0.5,1.0)\n"
                        "separatesurface=yes\n"
                        "  VIEW=Mirror\n"
                        "  {\n"
                        "  pos=(1,2,3) dir=(1,0,1)\n"
                        "  size=(320,240)\n"
                        "  clear=no\n"
                        "  }\n"
                        "}\n"
                        "VIEW=AVeryLongViewNameIndeed\n"
                        "{\n"
                        "}\n");
    ASSERT_NE(scene, nullptr);
    // Names are stored in upper case, so VIEW=Main in the file is found as MAIN.
    View* main = scene->FindView("MAIN");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main, scene->GetFirstView());
    // Red is in the high byte: 10, 20 and 30 are 0x0A, 0x14 and 0x1E.
    EXPECT_EQ(main->clearColor, 0x0A141Eu);
    // The collected flags replace the constructor's: particles and, by CLEAR=TRUE, clearing; inactive.
    EXPECT_EQ(main->flags, View::kFlagParticles | View::kFlagClear);
    EXPECT_FLOAT_EQ(main->nearClip, 2.5f);
    EXPECT_FLOAT_EQ(main->farClip, 1500.0f);
    // 0.5 of 800 is 400, and 1.0 of 600 is 600.
    EXPECT_EQ(main->viewportWidth, 400);
    EXPECT_EQ(main->viewportHeight, 600);
    // 60 degrees in radians, about 1.04726, using the same rounded factor as the expected value
    // below.
    const float h = 60.0f * 0.01745433f;
    EXPECT_NEAR(main->fovHorizontal, h, 1e-6);
    // The vertical angle comes from the display's aspect, not from the 10 degrees of the file.
    EXPECT_NEAR(main->fovVertical, h * 0.75f * 1.33334f * 0.8038585f, 1e-5);
    // Orientation by angles places the view with POS as written.
    EXPECT_FLOAT_EQ(main->position[0], 10.0f);
    EXPECT_FLOAT_EQ(main->position[2], 5.0f);
    EXPECT_FLOAT_EQ(main->angles[0], 0.5f);

    View* mirror = scene->FindView("MIRROR");
    ASSERT_NE(mirror, nullptr);
    // Nesting in the file becomes a parent link, yet FindView on the scene still finds the child
    // by its name alone.
    EXPECT_EQ(mirror, main->firstChild);
    EXPECT_EQ(mirror->parent, main);
    EXPECT_EQ(mirror->viewportWidth, 320);
    EXPECT_EQ(mirror->viewportHeight, 240);
    // CLEAR=no leaves only the particle flag, which is there without any key for it.
    EXPECT_EQ(mirror->flags, View::kFlagParticles);
    // The block has no COLOR line, so this is the colour a view from a file has when none is
    // given.
    EXPECT_EQ(mirror->clearColor, 0x484848u);
    // Orientation by direction: placed at the negated camera point and turned toward the negated point
    // one step along the direction.
    View expected;
    expected.SetPosition(-1.0f, -2.0f, -3.0f);
    // POS (1,2,3) plus DIR (1,0,1) is (2,2,4), and its negation is the point to look at.
    expected.LookAt(-2.0f, -2.0f, -4.0f);
    // Makes sure the turn is a real one; with an angle of zero the comparison below would also
    // pass for a view that was not turned at all.
    ASSERT_NE(expected.angles[1], 0.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(mirror->position[i], expected.position[i]) << i;
        EXPECT_FLOAT_EQ(mirror->angles[i], expected.angles[i]) << i;
    }

    // Names are cut to 15 characters.
    ASSERT_NE(main->next, nullptr);
    EXPECT_STREQ(main->next->name, "AVERYLONGVIEWNA");
    EXPECT_EQ(scene->FindView("AVERYLONGVIEWNA"), main->next);
}

// Covers one light of each type with differing sets of keys, so the defaults show as well, and a
// fourth of a type the reader does not know.
TEST_F(ScnReaderTest, LightBlocksCreateLightsOfTheThreeTypes) {
    Scene* scene =
        Load("LIGHT=Sun\n{\ntype=directional\ndir=(0,-2,0)\ncolor=(255,128,0)\nintensity=(0.5)\n}\n"
             "LIGHT=Lamp\n{\ntype=staticomni pos=(1,2,3) range=(5,50) active=FALSE\n}\n"
             "LIGHT=Spark\n{\ntype=MovingOmni\nactive=maybe\n}\n"
             "LIGHT=Odd\n{\ntype=flashing\n}\n");
    ASSERT_NE(scene, nullptr);
    // The counts start at -1 so that one left unset cannot pass for a real count.
    int32_t directional = -1;
    int32_t staticOmni = -1;
    int32_t movingOmni = -1;
    scene->GetLightCounts(&directional, &staticOmni, &movingOmni);
    EXPECT_EQ(directional, 1);
    EXPECT_EQ(staticOmni, 1);
    EXPECT_EQ(movingOmni, 1);
    // Static and moving omni lights are counted together here; the directional one is left out.
    EXPECT_EQ(scene->omniLightCount, 2);
    // A light of an unknown type is in no list: it is not made at all.
    EXPECT_EQ(scene->FindLight("ODD"), nullptr);

    Light* sun = scene->FindLight("SUN");
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->Type(), Light::kTypeDirectional);
    // The direction is scaled to length 1: (0,-2,0) becomes (0,-1,0).
    EXPECT_FLOAT_EQ(sun->direction.y, -1.0f);
    EXPECT_NEAR(sun->colours.diffuse.r, 1.0f, 1e-6);
    EXPECT_NEAR(sun->colours.diffuse.g, 128.0f / 255.0f, 1e-6);
    EXPECT_NEAR(sun->colours.diffuse.b, 0.0f, 1e-6);
    float intensity = 0.0f;
    // One INTENSITY value reaches more than one component of the light; ambient and specular are
    // both checked for the 0.5.
    sun->GetIntensity(Light::kAmbient, &intensity);
    EXPECT_FLOAT_EQ(intensity, 0.5f);
    sun->GetIntensity(Light::kSpecular, &intensity);
    EXPECT_FLOAT_EQ(intensity, 0.5f);
    EXPECT_TRUE(sun->IsActive());

    Light* lamp = scene->GetStaticOmniLight(0);
    ASSERT_NE(lamp, nullptr);
    EXPECT_STREQ(lamp->name, "LAMP");
    EXPECT_FLOAT_EQ(lamp->position.z, 3.0f);
    // Of RANGE=(5,50) the second number ends up as the light's range.
    EXPECT_FLOAT_EQ(lamp->range, 50.0f);
    EXPECT_FALSE(lamp->IsActive());

    Light* spark = scene->GetMovingOmniLight(0);
    ASSERT_NE(spark, nullptr);
    // Without a RANGE line the light gets a range of 100.
    EXPECT_FLOAT_EQ(spark->range, 100.0f);
    // Only a clear FALSE switches a light off; the value maybe leaves it active.
    EXPECT_TRUE(spark->IsActive());
}

// One scene covers the instance keys: Ground has the surface and value keys, Car has two meshes
// and two children, Line has the trigger keys, and Empty has no mesh of its own.
TEST_F(ScnReaderTest, InstanceBlocksLoadMeshesAndSetSurfaceAndInstanceKeys) {
    // The actor and the response are registered before loading, because the blocks name them and
    // the loaded triggers are compared with these very objects.
    ASSERT_EQ(manager_.AddActor("VEHICLE", nullptr, 0), kEngineOk);
    ASSERT_EQ(manager_.AddResponse("TIMING", nullptr, 0), kEngineOk);
    // This mesh lies only in the subfolder, so ground.mts is found only if SEARCHPATH took effect
    // before the first block.
    WriteBytes("meshes/ground.mts", TriangleMesh("GRASS"));
    Scene* scene = Load("searchpath=meshes\n"
                        "INSTANCE=Ground\n"
                        "{\n"
                        "meshfile=ground.mts\n"
                        "lodin=(10) lodout=(500)\n"
                        "colltarget=TRUE hattarget=TRUE spheretarget=TRUE zbuffer=FALSE\n"
                        "shadowreceiver=TRUE reflector=TRUE morphtarget=TRUE\n"
                        "planes=(4) special1=(7) special2=(-3)\n"
                        "pos=(1,2,3) orient=(0,1.5,0)\n"
                        "render=FALSE change=FALSE lightobject=anything\n"
                        "}\n"
                        "INSTANCE=Car\n"
                        "{\n"
                        "moveable=TRUE\n"
                        "meshfile=post.mts\n"
                        "meshfile=ground.mts\n"
                        "shadowcaster=TRUE\n"
                        "shadowobject=TRUE\n"
                        "actor=VEHICLE\n"
                        "  INSTANCE=Wheel\n"
                        "  {\n"
                        "  meshfile=post.mts stamp=TRUE\n"
                        "  }\n"
                        "  INSTANCE=Flag\n"
                        "  {\n"
                        "  billboard=TRUE\n"
                        "  meshfile=post.mts\n"
                        "  }\n"
                        "}\n"
                        "INSTANCE=Line\n"
                        "{\n"
                        "meshfile=post.mts\n"
                        "hatactor=VEHICLE response=VEHICLE, TIMING\n"
                        "zbuffer=TRUE colltarget=no\n"
                        "}\n"
                        "INSTANCE=Empty\n"
                        "{\n"
                        "pos=(1,1,1)\n"
                        "  INSTANCE=Child\n"
                        "  {\n"
                        "  meshfile=post.mts\n"
                        "  }\n"
                        "}\n");
    ASSERT_NE(scene, nullptr);
    // The temporary search path lives until the scene is prepared.
    EXPECT_EQ(gEngineRecords.searchPaths.Count(), 0);
    // Empty has no surface of its own: it and its child are dropped.
    EXPECT_EQ(scene->GetInstanceCount(), 3);
    EXPECT_EQ(scene->FindInstance("EMPTY", nullptr), nullptr);
    EXPECT_EQ(scene->FindInstance("CHILD", nullptr), nullptr);
    // This count includes children: Ground, Car, Wheel, Flag and Line.
    EXPECT_EQ(scene->instanceCount, 5);
    // Each MESHFILE line of a kept instance adds a surface: two for Car and one each for Ground,
    // Wheel, Flag and Line.
    EXPECT_EQ(scene->surfaceCount, 6);

    Instance* ground = scene->FindInstance("GROUND", nullptr);
    ASSERT_NE(ground, nullptr);
    ASSERT_EQ(ground->GetSurfaceCount(), 1);
    const MeshSurface* surface = ground->firstSurface;
    EXPECT_FLOAT_EQ(surface->lodIn, 10.0f);
    EXPECT_FLOAT_EQ(surface->lodOut, 500.0f);
    // ZBUFFER is the inverted key of the set: FALSE sets the no-depth flag, while the others set
    // theirs on TRUE.
    const uint32_t surfaceKeys = MeshSurface::kFlagCollisionTarget | MeshSurface::kFlagHeightTarget |
                                 MeshSurface::kFlagSphereTarget | MeshSurface::kFlagNoDepth |
                                 MeshSurface::kFlagShadowReceiver | MeshSurface::kFlagReflector |
                                 MeshSurface::kFlagMorphTarget;
    EXPECT_EQ(surface->flags & surfaceKeys, surfaceKeys);
    EXPECT_EQ(surface->planeCount, 4);
    EXPECT_EQ(scene->shadowReceiverCount, 1);
    EXPECT_EQ(scene->reflectorCount, 1);
    int32_t special = 0;
    ground->GetSpecialValue(&special, Instance::kFlagSpecial1);
    EXPECT_EQ(special, 7);
    ground->GetSpecialValue(&special, Instance::kFlagSpecial2);
    // A negative number survives, so the special values are read as signed.
    EXPECT_EQ(special, -3);
    EXPECT_EQ(ground->flags & (Instance::kFlagDisabled | 0x200u), Instance::kFlagDisabled | 0x200u);
    EXPECT_FLOAT_EQ(ground->position.y, 2.0f);
    EXPECT_FLOAT_EQ(ground->orientation.y, 1.5f);

    Instance* car = scene->FindInstance("CAR", nullptr);
    ASSERT_NE(car, nullptr);
    EXPECT_NE(car->flags & Instance::kFlagMoveable, 0u);
    EXPECT_EQ(car->GetSurfaceCount(), 2);
    // The second shadow line of the block adds nothing, and SHADOWOBJECT is not applied after it.
    EXPECT_EQ(scene->shadowCasterCount, 1);
    EXPECT_EQ(car->GetSurface(1)->flags & MeshSurface::kFlagShadowObject, 0u);
    EXPECT_EQ(car->trigger.actor, manager_.FindActor("VEHICLE"));
    // ACTOR and HATACTOR both fill the trigger's actor side; the hat flag tells them apart, 0 here
    // and 1 for Line below.
    EXPECT_EQ(car->trigger.hatFlag, 0);
    Instance* wheel = car->firstChild;
    ASSERT_NE(wheel, nullptr);
    EXPECT_STREQ(wheel->name, "WHEEL");
    EXPECT_EQ(wheel->parent, car);
    EXPECT_EQ(wheel->flags & Instance::kStampFlags, Instance::kStampFlags);
    // Children are kept in file order, so Wheel comes first and Flag follows it.
    Instance* flag = wheel->nextSibling;
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->flags & Instance::kBillboardFlags, Instance::kBillboardFlags);
    // With a parent given, the search covers that parent's children; the calls with null look
    // through the scene.
    EXPECT_EQ(scene->FindInstance("FLAG", car), flag);

    Instance* line = scene->FindInstance("LINE", nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->trigger.hatFlag, 1);
    ASSERT_NE(line->trigger.bindings, nullptr);
    // RESPONSE=VEHICLE, TIMING is a pair: the first name picks the actor and the second the
    // response it is bound to.
    EXPECT_EQ(line->trigger.bindings->binding->actor, manager_.FindActor("VEHICLE"));
    EXPECT_EQ(line->trigger.bindings->binding->response, manager_.FindResponse("TIMING"));
    // ZBUFFER=TRUE and COLLTARGET=no must leave their flags clear, so the presence of a key alone
    // does not set one.
    EXPECT_EQ(line->firstSurface->flags & (MeshSurface::kFlagNoDepth | MeshSurface::kFlagCollisionTarget),
              0u);
}

// Pit names Track before Track's block has been read, so names can be turned into pointers only
// once the whole file is in. Until then a group holds just the names.
TEST_F(ScnReaderTest, GroupBlocksClaimInstancesAndResolveTheirNames) {
    Scene* scene = Load("INSTANCE=Pitlane\n{\nmeshfile=post.mts\n}\n"
                        "INSTANCE=Straight\n{\nmeshfile=post.mts\n}\n"
                        "LIGHT=Lamp\n{\ntype=staticomni\n}\n"
                        "GROUP=Pit\n"
                        "{\n"
                        "type=storage\n"
                        "instance=pitlane\n"
                        "link=Track adjacent=TRACK\n"
                        "light=Lamp\n"
                        "}\n"
                        "GROUP=Track\n"
                        "{\n"
                        "type=Instance\n"
                        "instance=Straight\n"
                        "instance=Pitlane\n"
                        "link=PIT\n"
                        "link=NoSuchGroupWithALongName\n"
                        "}\n"
                        "GROUP=Other\n{\ntype=something\n}\n");
    ASSERT_NE(scene, nullptr);
    VisGroup* pit = scene->FindGroup("PIT");
    VisGroup* track = scene->FindGroup("TRACK");
    VisGroup* other = scene->FindGroup("OTHER");
    ASSERT_NE(pit, nullptr);
    ASSERT_NE(track, nullptr);
    ASSERT_NE(other, nullptr);
    // The type field also carries state bits, which are masked out before comparing.
    EXPECT_EQ(pit->type & ~VisGroup::kStateMask, VisGroup::kTypeStorage);
    EXPECT_EQ(track->type & ~VisGroup::kStateMask, VisGroup::kTypeInstance);
    // A group of an unknown type is still made, with type bits of 0, unlike a light of an unknown
    // type.
    EXPECT_EQ(other->type & ~VisGroup::kStateMask, 0u);
    // The first group that names an instance gets it; the ungrouped list is then empty.
    ASSERT_NE(pit->firstInstance, nullptr);
    EXPECT_STREQ(pit->firstInstance->name, "PITLANE");
    ASSERT_NE(track->firstInstance, nullptr);
    EXPECT_STREQ(track->firstInstance->name, "STRAIGHT");
    // Track also asked for Pitlane, but Pit had already claimed it, so Straight is alone in the
    // list.
    EXPECT_EQ(track->firstInstance->nextSibling, nullptr);
    EXPECT_EQ(scene->firstInstance, nullptr);
    // Instances moved into groups still count, although the scene's own list is empty.
    EXPECT_EQ(scene->GetInstanceCount(), 2);
    ASSERT_NE(pit->linkNames, nullptr);
    EXPECT_EQ(pit->linkNames->target, track);
    EXPECT_EQ(pit->adjacentNames->target, track);
    ASSERT_NE(track->linkNames, nullptr);
    EXPECT_EQ(track->linkNames->target, pit);
    // A member name is cut to 15 characters and resolves to nothing.
    ASSERT_NE(track->linkNames->next, nullptr);
    // Names that resolve to nothing stay in the list in file order with a null target, so code
    // that walks it must check the target.
    EXPECT_STREQ(track->linkNames->next->name, "NOSUCHGROUPWITH");
    EXPECT_EQ(track->linkNames->next->target, nullptr);
    ASSERT_NE(pit->lightNames, nullptr);
    EXPECT_EQ(pit->lightNames->target, scene->FindLight("LAMP"));
}

TEST_F(ScnReaderTest, AnInstanceOutsideTheLoadMaskIsSkippedWithItsChildBlocks) {
    // VISGROUPS=(3) is dropped under this mask although the number 3 has its lowest bit set, so
    // the number in the file is not itself used as a mask. VISGROUPS=(1) gives mask 1 and is kept,
    // and Parent, with no such line, is kept too.
    gEngineRecords.instanceLoadMask = 1;
    Scene* scene = Load("INSTANCE=Parent\n"
                        "{\n"
                        "meshfile=post.mts\n"
                        "  INSTANCE=Detail\n"
                        "  {\n"
                        "  visgroups=(3)\n"
                        "  meshfile=post.mts\n"
                        "    INSTANCE=Bolt\n"
                        "    {\n"
                        "    meshfile=post.mts\n"
                        "    }\n"
                        "  pos=(9,9,9)\n"
                        "  }\n"
                        "  INSTANCE=Kept\n"
                        "  {\n"
                        "  visgroups=(1)\n"
                        "  meshfile=post.mts\n"
                        "  }\n"
                        "pos=(5,0,0)\n"
                        "}\n");
    ASSERT_NE(scene, nullptr);
    Instance* parent = scene->FindInstance("PARENT", nullptr);
    ASSERT_NE(parent, nullptr);
    // The skipped block's own lines after its child block are not read by the parent.
    EXPECT_FLOAT_EQ(parent->position.x, 5.0f);
    EXPECT_EQ(scene->FindInstance("DETAIL", nullptr), nullptr);
    EXPECT_EQ(scene->FindInstance("BOLT", nullptr), nullptr);
    Instance* kept = scene->FindInstance("KEPT", nullptr);
    ASSERT_NE(kept, nullptr);
    // The skip has to count nested braces. If it stopped at the one that closes Bolt, the brace of
    // Detail would end Parent, and Kept would come out as a top-level instance.
    EXPECT_EQ(kept->parent, parent);
    EXPECT_EQ(kept->visibilityMask, 1u);
    // Parent and Kept; the skipped blocks must not stay in the count.
    EXPECT_EQ(scene->instanceCount, 2);
}

// A block whose shadow line already listed a caster and that is then dropped or fails must take its caster
// with it: the scene frees what it lists, and a caster of a freed surface is a read after free.
TEST_F(ScnReaderTest, DroppedOrFailedBlocksTakeTheirShadowCastersWithThem) {
    // With this mask the blocks with VISGROUPS=(2) are dropped after their caster was already
    // made, which is the order these texts need.
    gEngineRecords.instanceLoadMask = 1;
    struct Case {
        const char* what;
        const char* text;
        bool loads;
    };
    const Case cases[] = {
        {"a second mesh file is missing",
         "INSTANCE=Car\n{\nmeshfile=post.mts\nshadowcaster=TRUE\nmeshfile=ghost.mts\n}\n", false},
        {"the animation file is missing",
         "INSTANCE=Car\n{\nmeshfile=post.mts\nshadowobject=TRUE\nanimfile=wave.anm\n}\n", false},
        {"a child block fails",
         "INSTANCE=Car\n{\nmeshfile=post.mts shadowcaster=TRUE\n"
         "  INSTANCE=Wheel\n  {\n  meshfile=ghost.mts\n  }\n}\n",
         false},
        {"a child's caster joined its parent's, then the parent fails",
         "INSTANCE=Car\n{\nmeshfile=post.mts shadowcaster=TRUE\n"
         "  INSTANCE=Wheel\n  {\n  meshfile=post.mts shadowcaster=TRUE\n  }\n"
         "meshfile=ghost.mts\n}\n",
         false},
        {"the load mask drops the block",
         "INSTANCE=Car\n{\nmeshfile=post.mts shadowcaster=TRUE\nvisgroups=(2)\n}\n", true},
        {"a surfaceless parent drops its casting child",
         "INSTANCE=Empty\n{\n  INSTANCE=Child\n  {\n  meshfile=post.mts shadowobject=TRUE\n  }\n}\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.loads) {
            // LoadFails also checks that the scene list is empty, so the failed scene has been
            // freed, caster list included, by the time it returns.
            LoadTextFails(c.text);
            continue;
        }
        Scene* scene = Load(c.text);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->GetInstanceCount(), 0);
        EXPECT_EQ(scene->firstShadowCaster, nullptr);
        // Freeing walks what the scene still lists, so a caster left behind by a dropped block
        // would be touched here.
        EXPECT_EQ(engine_.DestroyScene(scene), kEngineOk);
    }

    // A caster of a kept block next to a dropped one stays listed and usable.
    Scene* scene = Load("INSTANCE=Post\n{\nmeshfile=post.mts shadowcaster=TRUE\n}\n"
                        "INSTANCE=Car\n{\nmeshfile=post.mts shadowcaster=TRUE\nvisgroups=(2)\n}\n");
    ASSERT_NE(scene, nullptr);
    Instance* post = scene->FindInstance("POST", nullptr);
    ASSERT_NE(post, nullptr);
    ASSERT_NE(scene->firstShadowCaster, nullptr);
    // The scene's list and the instance must point to the same caster, and with Car dropped
    // nothing may follow it.
    EXPECT_EQ(scene->firstShadowCaster, post->shadowCaster);
    EXPECT_EQ(scene->firstShadowCaster->next, nullptr);
}

// The main file includes extra.scn, which opens an archive and includes inner.scn, found only in
// that archive. This checks that an archive opened in an included file serves the files around it
// as well.
TEST_F(ScnReaderTest, IncludedFilesArchivesAndCompressedEntriesAreRead) {
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add("box.mts", TriangleMesh("BOXPAINT"), true));
    const std::string inner = "INSTANCE=Boxed\n{\nmeshfile=box.mts\n}\n";
    ASSERT_TRUE(packer.Add("inner.scn", inner.data(), inner.size(), true));
    ASSERT_TRUE(packer.Write(dir_.File("props.mas")));
    // The closing brace has no line feed after it, so the block must also end properly at the end
    // of an included file.
    Write("extra.scn", "masfile=props.mas\nincludefile=inner.scn\nINSTANCE=Extra\n{\nmeshfile=post.mts\n}");
    Scene* scene = Load("includefile=extra.scn\n"
                        "INSTANCE=Late\n{\nmeshfile=box.mts\n}\n");
    ASSERT_NE(scene, nullptr);
    EXPECT_NE(scene->FindInstance("BOXED", nullptr), nullptr);
    EXPECT_NE(scene->FindInstance("EXTRA", nullptr), nullptr);
    // Late belongs to the outer file, yet its box.mts comes from the archive that extra.scn
    // opened, so the archive stays open after the include returns.
    EXPECT_NE(scene->FindInstance("LATE", nullptr), nullptr);
    // An included file is read at the point of its line, so Boxed from inner.scn precedes Extra,
    // whose block comes after the include.
    EXPECT_EQ(scene->GetInstance(0), scene->FindInstance("BOXED", nullptr));
    EXPECT_NE(scene->materialLib.FindMaterial("BOXPAINT"), nullptr);
    // The temporary archive is closed once the scene is prepared.
    EXPECT_EQ(gEngineRecords.masArchives.Count(), 0);
}

// LoadScene looks into open archives, while CountInstances finds nothing there and reports an
// error without touching the count.
TEST_F(ScnReaderTest, ASceneOnlyInAnArchiveLoadsButHasNoInstanceCount) {
    tools::MasPacker packer;
    const std::string text = "INSTANCE=Boxed\n{\nmeshfile=box.mts\n}\n";
    ASSERT_TRUE(packer.Add("archived.scn", text.data(), text.size(), true));
    ASSERT_TRUE(packer.Add("box.mts", TriangleMesh("BOXPAINT"), true));
    ASSERT_TRUE(packer.Write(dir_.File("track.mas")));
    MasArchive* archive = nullptr;
    // Opened by the test and not by a MASFILE line, since the scene file itself has to be found in
    // it.
    ASSERT_EQ(Engine::OpenMasFile(&archive, "track.mas"), kEngineOk);

    int32_t count = 99;
    EXPECT_EQ(SceneReader::CountInstances("archived.scn", &count), kEngineError);
    EXPECT_EQ(count, 99);
    Scene* scene = nullptr;
    ASSERT_EQ(engine_.LoadScene(&scene, "archived.scn", Scene::kSettingNoDevice), kEngineOk) << ErrorText();
    EXPECT_NE(scene->FindInstance("BOXED", nullptr), nullptr);
}

TEST_F(ScnReaderTest, CountInstancesCountsBlocksThatReachAMeshFile) {
    Write("count.scn", "INSTANCE=A\n{\nmeshfile=post.mts\n}\n"
                       "INSTANCE=NoMesh\n{\npos=(1,2,3)\n}\n"
                       "INSTANCE=B\n{\nmeshfile=post.mts\n}\n"
                       "INSTANCE=Last\n{\n");
    int32_t count = -1;
    ASSERT_EQ(SceneReader::CountInstances("count.scn", &count), kEngineOk);
    // NoMesh's scan runs into B's MESHFILE line; Last reaches none.
    EXPECT_EQ(count, 2);
    // Emptied first, so that the check after the next call shows a missing file is reported by the
    // return value alone, with no text set.
    ClearEngineErrorText();
    EXPECT_EQ(SceneReader::CountInstances("absent.scn", &count), kEngineError);
    EXPECT_STREQ(gEngineError.text, "");
    EXPECT_EQ(SceneReader::CountInstances("", &count), kEngineError);
    // An illegal name does set a text, unlike a file that is not there.
    EXPECT_STREQ(gEngineError.text, "Illegal scene file name ");
}

// Each file fails in a different step of reading, so the text tells which step gave up. Names
// appear in upper case in the texts whatever their case in the file.
TEST_F(ScnReaderTest, FailuresReportTheirTextAndFreeTheScene) {
    Write("ghost.scn", "INSTANCE=Ghost\n{\nmeshfile=ghost.mts\n}\n");
    // The mesh exists here, so the failure comes from the animation file; it shares the wording of
    // a missing mesh.
    Write("anim.scn", "INSTANCE=Flag\n{\nmeshfile=post.mts\nanimfile=wave.anm autostart=TRUE\n}\n");
    Write("font.scn", "fontfile=digits.txt\n");
    Write("map.scn", "VIEW=Sky\n{\nbgmap=nowhere.bmp\n}\n");
    Write("mas.scn", "masfile=nowhere.mas\n");
    Write("inner.scn", "INSTANCE=Ghost\n{\nmeshfile=ghost.mts\n}\n");
    // The fault lies one include further down, and its text must reach the caller unchanged.
    Write("outer.scn", "includefile=inner.scn\n");
    struct Case {
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"", "Illegal scene file name "},
        {"missing.scn", "Could not locate scene file MISSING.SCN"},
        {"ghost.scn", "Could not locate mesh file GHOST.MTS"},
        {"anim.scn", "Could not locate mesh file WAVE.ANM"},
        {"font.scn", "Illegal font file type DIGITS.TXT"},
        {"map.scn", "Could not locate bitmap file NOWHERE.BMP"},
        {"mas.scn", "Error opening MAS file NOWHERE.MAS"},
        {"outer.scn", "Could not locate mesh file GHOST.MTS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(LoadFails(c.file), c.text);
    }
}

TEST_F(ScnReaderTest, IncludeFaultsAreErrorsNotRecursion) {
    // Written with a capital letter, so recognising the file as one already being read must not
    // depend on case.
    Write("self.scn", "includefile=Self.scn\n");
    Write("ping.scn", "includefile=pong.scn\n");
    Write("pong.scn", "includefile=ping.scn\n");
    // Longer than the limit by 4, so the depth check stops the chain before it reaches the last
    // file, which includes one that does not exist.
    const int32_t chain = SceneReader::kMaxIncludeDepth + 4;
    for (int32_t i = 0; i < chain; ++i) {
        Write("chain" + std::to_string(i) + ".scn", "includefile=chain" + std::to_string(i + 1) + ".scn\n");
    }
    EXPECT_EQ(LoadFails("self.scn"), "Scene file SELF.SCN includes itself");
    // The loop runs through two files, so it is not enough to compare a name with the file that
    // holds the line; the whole chain of open files counts.
    EXPECT_EQ(LoadFails("ping.scn"), "Scene file PING.SCN includes itself");
    // chain0 is the outermost file, so the one that is refused has the limit itself as its number.
    EXPECT_EQ(LoadFails("chain0.scn"),
              "Scene files nested too deeply CHAIN" + std::to_string(SceneReader::kMaxIncludeDepth) + ".SCN");

    // The same file included twice one after the other is no cycle.
    Write("twice.scn", "includefile=leaf.scn\nincludefile=leaf.scn\n");
    Write("leaf.scn", "fogmode=linear\n");
    Scene* scene = nullptr;
    // Only files still being read count as a cycle; leaf.scn has been finished by the time it is
    // named again.
    EXPECT_EQ(engine_.LoadScene(&scene, "twice.scn", Scene::kSettingNoDevice), kEngineOk) << ErrorText();
}

TEST_F(ScnReaderTest, DeeplyNestedBlocksAreRefused) {
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        // No block is closed, so each header opens one level deeper. Without a limit, 5000 levels
        // would become 5000 nested calls or objects.
        text += "INSTANCE=I" + std::to_string(i) + "\n{\nmeshfile=post.mts\n";
    }
    EXPECT_EQ(LoadTextFails(text), "Scene blocks nested too deeply in TRACK.SCN");

    std::string views;
    for (int i = 0; i < 5000; ++i) {
        views += "VIEW=V" + std::to_string(i) + "\n{\n";
    }
    // Views nest under the same limit and report it with the same text as instances.
    EXPECT_EQ(LoadTextFails(views), "Scene blocks nested too deeply in TRACK.SCN");

    // Nesting within the limit reads every level.
    std::string nested;
    // Exactly at the limit, so this also catches a check that is off by one. The blocks are ended
    // by the end of the file, as no braces close them.
    for (int i = 0; i < SceneReader::kMaxBlockDepth; ++i) {
        nested += "INSTANCE=I" + std::to_string(i) + "\n{\nmeshfile=post.mts\n";
    }
    Scene* scene = Load(nested);
    ASSERT_NE(scene, nullptr);
    // Every level has a mesh, so none is dropped and the count equals the depth.
    EXPECT_EQ(scene->instanceCount, SceneReader::kMaxBlockDepth);
}

TEST_F(ScnReaderTest, CompressedFilesAreInflatedAndCorruptEntriesAreErrors) {
    std::string whole = "INSTANCE=A\n{\nmeshfile=post.mts\n}\n";
    // The changing numbers keep the text from compressing to a few bytes, which leaves a stream
    // long enough to damage, and as comments they add nothing to the scene.
    for (int i = 0; i < 200; ++i) {
        whole += "// filler line " + std::to_string(i * 7919) + "\n";
    }
    // A gzip-compressed scene reads as the plain one.
    dir_.WriteGzip("full.scn", whole);
    Scene* scene = nullptr;
    ASSERT_EQ(engine_.LoadScene(&scene, "full.scn", Scene::kSettingNoDevice), kEngineOk) << ErrorText();
    EXPECT_NE(scene->FindInstance("A", nullptr), nullptr);
    // Needed before LoadFails below, which expects an empty scene list.
    EXPECT_EQ(engine_.DestroyScene(scene), kEngineOk);

    // An archive entry whose stream does not inflate to its size.
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add("broken.scn", whole.data(), whole.size(), true));
    std::vector<uint8_t> archive = packer.Build();
    // An exclusive or with a non-zero value is certain to change the byte, whatever the packer
    // wrote there.
    archive[archive.size() - 20] ^= 0x5A;
    archive[archive.size() - 40] ^= 0xA5;
    WriteBytes("broken.mas", archive);
    MasArchive* opened = nullptr;
    // Opening still succeeds with the damaged bytes; the damage shows only when the entry itself
    // is read.
    ASSERT_EQ(Engine::OpenMasFile(&opened, "broken.mas"), kEngineOk);
    EXPECT_EQ(LoadFails("broken.scn"), "Error reading MAS entry BROKEN.SCN");
}

TEST_F(ScnReaderTest, OverLongLinesAndNamesAreCut) {
    const std::string longName(300, 'n');
    // Each part goes past a length: a comment line, an instance name, and two key lines with
    // filler behind their keys. Keys ahead of the cut must still be read, and the line after a cut
    // one must start cleanly.
    Scene* scene = Load("// " + std::string(10000, '#') + "\n" + "INSTANCE=" + longName +
                        "\n{\nmeshfile=post.mts pos=(1,2,3) " + std::string(2000, 'x') + "\n}\n" +
                        "fogmode=linear " + std::string(1000, ' ') + "fogin=(3)\n");
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->firstInstance, nullptr);
    // 300 letters are cut to what the name array holds, less the terminating zero.
    EXPECT_EQ(std::string(scene->firstInstance->name), std::string(Instance::kNameSize - 1, 'N'));
    EXPECT_EQ(scene->fogMode, Scene::kFogLinear);
    // fogin= lay beyond the line's length and was dropped with the rest of the line.
    EXPECT_FLOAT_EQ(scene->fogStart, 0.0f);
}

TEST_F(ScnReaderTest, HostileBytesNeverCrashTheReader) {
    // A fixed seed gives the same 200 texts on every run, so a failing round can be repeated.
    std::mt19937 random(20260412);
    // Whole keys, half-finished values and bare punctuation, so that random joins often get past
    // the tokenizer and into the block readers.
    const char* pieces[] = {"INSTANCE=", "VIEW=",
                            "GROUP=",    "LIGHT=",
                            "{",         "}",
                            "\n",        "\r\n",
                            "=",         ",",
                            " ",         "(",
                            ")",         "meshfile=post.mts",
                            "\"",        "//",
                            "pos=(1,2",  "visgroups=(",
                            "type=",     "instance=",
                            "link=",     "\0",
                            "\t",        "color=(999999999999,-1"};
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) {
            // About one part in four is a single arbitrary byte, which can be zero or outside
            // ASCII.
            if (random() % 4 == 0) {
                text += static_cast<char>(random() % 256);
            } else {
                text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
            }
        }
        Write("track.scn", text);
        Scene* scene = nullptr;
        const int32_t result = engine_.LoadScene(&scene, "track.scn", Scene::kSettingNoDevice);
        // Either result is fine for such text. What has to hold is that success comes with a scene
        // and an error with a null pointer.
        if (result == kEngineOk) {
            ASSERT_NE(scene, nullptr);
            EXPECT_EQ(engine_.DestroyScene(scene), kEngineOk);
        } else {
            EXPECT_EQ(scene, nullptr);
        }
        // True on both paths: after the destroy above, or because the failed load freed its own
        // scene. A leak would show in the round that caused it.
        EXPECT_EQ(gEngineRecords.sceneListHead, nullptr);
    }
}

} // namespace

} // namespace scn_reader_test

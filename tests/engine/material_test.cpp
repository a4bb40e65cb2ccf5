/*
 * Checks how materials, their texture stages and the library holding them behave, both when built
 * through setters and when read from 4.10 and 4.01 blocks. Plain structs with valid defaults
 * describe a record, Block410 and Block401 turn them into bytes through BlockWriter, and Read410
 * and Read401 pass these to a library and check that a successful read used the whole block. A
 * test then changes just the fields it is about. Refusals show as -1 plus a text in the global
 * engine error, which later engine calls can replace, so it is compared straight after the read.
 */
#include "engine/material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/engine_math.h"
#include "engine/image_reader.h"
#include "engine/instance.h"
#include "engine/material_lib.h"

namespace material_test {

namespace {

// Library blocks are built field by field, little-endian, as the tools write them.
class BlockWriter {
public:
    // Shifting out the low byte first gives little-endian output whatever the byte order of the
    // host: 0x00010002 becomes 02 00 01 00.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // Copying the bits with memcpy keeps the exact float pattern and avoids the undefined
    // behaviour of reading a float through an integer pointer. That exactness is why the reading
    // tests can compare floats with EXPECT_EQ.
    void F32(float v) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Colour(const float (&c)[4]) {
        for (float v : c) {
            F32(v);
        }
    }
    // A 32-byte name field; an unterminated one fills all 32 bytes with text.
    void Name(const std::string& text, bool terminated = true) {
        // A text of 32 characters or more fills the field and leaves no zero even when terminated
        // is true, so 31 is the longest name that can be stored properly. With terminated false,
        // ROAD.BMP is followed by 24 X characters.
        std::string field = text.substr(0, 32);
        field.resize(32, terminated ? '\0' : 'X');
        bytes.insert(bytes.end(), field.begin(), field.end());
    }

    std::vector<uint8_t> bytes;
};

// One stage record with values that the reader accepts as they stand. The list, playback mode and
// frame time reach the block only when frames is above 1, so setting them on a stage of one frame
// has no effect. The percent is an integer here and becomes a replicated byte factor when read.
struct Stage410 {
    std::string name = "ROAD.BMP";
    uint32_t flags = 0;
    int32_t mip = 1;
    int32_t frames = 1;
    std::vector<int32_t> list;
    uint32_t playback = 0;
    float frameTime = 0.0f;
    uint32_t type = MaterialStage::kTypeBase;
    int32_t colorOp = 4;
    int32_t percent = 100;
    int32_t texCoord = 0;
    int32_t pair1[2] = {0, 0};
    float pair2[2] = {1.0f, 1.0f};
    uint32_t colour = 0; // top byte: alpha level code
    bool terminated = true;
};

// One material record of the 4.10 layout. The components within each colour differ from one
// another, so a reader that mixed up their order would be noticed.
struct Material410 {
    std::string name = "ROAD";
    uint32_t flags = 0;
    float ambient[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    float diffuse[4] = {0.5f, 0.6f, 0.7f, 0.8f};
    float specular[4] = {0.9f, 1.0f, 0.25f, 0.5f};
    float emissive[4] = {0.0f, 0.125f, 0.375f, 1.0f};
    // The low half is the source factor and the high half the destination: 0x00010002 is source 2
    // and destination 1, the pair that does not mark a material as blended.
    uint32_t blend = 0x00010002; // ONE, ZERO
    float power = 8.0f;
    std::vector<Stage410> stages;
    uint32_t stageCount = 0xFFFFFFFF; // the number of stages unless set
    bool terminated = true;
};

// The value 0xFFFFFFFF, for the count here and for stageCount, means that the real number is
// written. It therefore cannot itself be sent as a false count, which is why tests that need a
// huge one pass 0xFFFFFFFF - 1.
std::vector<uint8_t> Block410(const std::vector<Material410>& materials, uint32_t count = 0xFFFFFFFF) {
    BlockWriter w;
    w.U32(count != 0xFFFFFFFF ? count : static_cast<uint32_t>(materials.size()));
    for (const Material410& m : materials) {
        w.Name(m.name, m.terminated);
        w.U32(m.flags);
        w.Colour(m.ambient);
        w.Colour(m.diffuse);
        w.Colour(m.specular);
        w.Colour(m.emissive);
        w.U32(m.blend);
        w.F32(m.power);
        w.U32(m.stageCount != 0xFFFFFFFF ? m.stageCount : static_cast<uint32_t>(m.stages.size()));
        for (const Stage410& s : m.stages) {
            w.Name(s.name, s.terminated);
            w.U32(s.flags);
            w.I32(s.mip);
            w.I32(s.frames);
            // This condition has to match the reader's. If the four parts were written for a stage
            // of one frame, the reader would take the list length for the stage type and be out of
            // step from there on.
            if (s.frames > 1) {
                // The length comes from the list and not from frames, since the two are
                // independent: three bitmaps may be played through a list of four entries such as
                // 0, 2, 1, 2.
                w.I32(static_cast<int32_t>(s.list.size()));
                for (int32_t v : s.list) {
                    w.I32(v);
                }
                w.U32(s.playback);
                w.F32(s.frameTime);
            }
            w.U32(s.type);
            w.I32(s.colorOp);
            w.I32(s.percent);
            w.I32(s.texCoord);
            w.I32(s.pair1[0]);
            w.I32(s.pair1[1]);
            w.F32(s.pair2[0]);
            w.F32(s.pair2[1]);
            w.U32(s.colour);
        }
    }
    return w.bytes;
}

// One record of the 4.01 layout, which has no stage records. Textures, an animation part and a
// reflection part stand side by side in it, and the reader has to work out the stages from them.
// The two bool fields decide whether their parts are written at all.
struct Material401 {
    std::string name = "kerb";
    std::vector<std::string> textures = {"kerb.bmp"};
    bool animation = false;
    std::string video;     // B
    std::string frameBase; // replaces the first texture name
    int32_t frames = 0;
    std::vector<int32_t> list;
    uint32_t playback = 0;
    float fps = 0.0f;
    bool reflection = false;
    std::string reflectionName;
    uint32_t oldFlags = 0;
    float ambient[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    float diffuse[4] = {0.4f, 0.5f, 0.6f, 1.0f};
    float specular[4] = {0.7f, 0.8f, 0.9f, 1.0f};
    float emissive[4] = {0.0f, 0.0f, 0.5f, 1.0f};
    float power = 4.0f;
    int32_t pair1[2] = {3, 4};
    float pair2[2] = {2.0f, 0.5f};
    uint32_t blend = 0x00010002;
    uint32_t colour = 0;
    int32_t mip = 2;
    bool terminated = true;
};

// Writes the 4.01 field order, which differs from 4.10: the texture names come straight after the
// material name, and the blend word follows the pairs instead of the colours. The terminated
// switch applies to the material name alone.
std::vector<uint8_t> Block401(const std::vector<Material401>& materials) {
    BlockWriter w;
    w.U32(static_cast<uint32_t>(materials.size()));
    for (const Material401& m : materials) {
        w.Name(m.name, m.terminated);
        w.U32(static_cast<uint32_t>(m.textures.size()));
        for (const std::string& t : m.textures) {
            w.Name(t);
        }
        // The presence marks take a full 32-bit word. When one is 0 the fields of its part are
        // absent from the block, not zero-filled, so the following fields move up.
        w.U32(m.animation ? 1 : 0);
        if (m.animation) {
            w.Name(m.video);
            w.Name(m.frameBase);
            w.I32(m.frames);
            w.I32(static_cast<int32_t>(m.list.size()));
            for (int32_t v : m.list) {
                w.I32(v);
            }
            w.U32(m.playback);
            w.F32(m.fps);
        }
        w.U32(m.reflection ? 1 : 0);
        if (m.reflection) {
            w.Name(m.reflectionName);
        }
        w.U32(m.oldFlags);
        w.Colour(m.ambient);
        w.Colour(m.diffuse);
        w.Colour(m.specular);
        w.Colour(m.emissive);
        w.F32(m.power);
        w.I32(m.pair1[0]);
        w.I32(m.pair1[1]);
        w.F32(m.pair2[0]);
        w.F32(m.pair2[1]);
        w.U32(m.blend);
        w.U32(m.colour);
        w.I32(m.mip);
    }
    return w.bytes;
}

// The pointer leads to no object and must not be dereferenced. Only its numeric value matters,
// which makes the suffix derived from an instance address the same on every run.
const Instance* FakeInstance(uintptr_t address) {
    return reinterpret_cast<const Instance*>(address);
}

// The position is checked only after success. It catches a reader that skips or rereads a field at
// the very end of the block, where no later record would show the slip. After a refusal the tests
// make no demand on where the reader stopped.
int Read410(MaterialLib& library, const std::vector<uint8_t>& bytes, const Instance* instance = nullptr) {
    ImageReader reader;
    reader.Open(bytes);
    const int result = library.ReadBlock410(instance, reader);
    if (result == 0) {
        EXPECT_EQ(reader.Tell(), bytes.size()) << "the block must be read to its end";
    }
    return result;
}

int Read401(MaterialLib& library, const std::vector<uint8_t>& bytes) {
    ImageReader reader;
    reader.Open(bytes);
    const int result = library.ReadBlock401(nullptr, reader);
    if (result == 0) {
        EXPECT_EQ(reader.Tell(), bytes.size()) << "the block must be read to its end";
    }
    return result;
}

// Makes a std::string so that comparisons look at the text and not at addresses. Constructing a
// Material clears this global error, so read it before building another one.
std::string ErrorText() {
    return gEngineError.text;
}

// Follows the next links from the head and does not consult materialCount, so it shows the real
// list order and tests the links independently of the count.
std::vector<std::string> Names(const MaterialLib& library) {
    std::vector<std::string> names;
    for (const Material* m = library.firstMaterial; m != nullptr; m = m->next) {
        names.emplace_back(m->name);
    }
    return names;
}

TEST(MaterialTest, ConstructionGivesTheDocumentedDefaults) {
    // The old text is planted so that the empty text checked below proves that the constructor
    // cleared it.
    SetEngineErrorText("old");
    Material m;
    EXPECT_STREQ(gEngineError.text, "");
    // The value includes 0x2, the not loaded bit. A fresh material therefore keeps its counters in
    // ResetCounters and stays in its library in RemoveMaterial until that bit is cleared.
    EXPECT_EQ(m.flags, 0x48900002u);
    EXPECT_EQ(m.renderIndex, -1);
    EXPECT_EQ(m.sourceBlend, 2);
    EXPECT_EQ(m.destBlend, 1);
    EXPECT_EQ(m.power, 1.0f);
    EXPECT_EQ(m.StageCount(), 0);
    MaterialStage s;
    EXPECT_EQ(s.mipLevelsMinusOne, 1);
    EXPECT_EQ(s.frameCount, 1);
    EXPECT_EQ(s.type, 0x100000u);
    EXPECT_EQ(s.colorOp, 4);
    EXPECT_EQ(s.factor, 0xFFFFFFFFu);
    EXPECT_EQ(s.pair2[0], 1.0f);
    EXPECT_EQ(s.pair2[1], 1.0f);
}

TEST(MaterialTest, SetColorAndSetAlphaFillTheSelectedColour) {
    // Pairs a selector with a function returning the array it should reach, so that the same
    // checks run on all four colours and a selector wired to the wrong array fails.
    struct Case {
        int32_t which;
        float* (*colour)(Material&);
    };
    const Case cases[] = {
        {1, [](Material& m) { return m.ambient; }},
        {2, [](Material& m) { return m.diffuse; }},
        {3, [](Material& m) { return m.specular; }},
        {4, [](Material& m) { return m.emissive; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        Material m;
        // Red sits in the highest of the three bytes: 0xFF8000 gives 255, 128 and 0, stored as 1,
        // 128/255 and 0. The alpha 51 is a fifth of 255, hence 0.2, and has to come back as 51.
        m.SetColor(c.which, 0xFF8000);
        m.SetAlpha(c.which, 51);
        const float* colour = c.colour(m);
        EXPECT_FLOAT_EQ(colour[0], 1.0f);
        EXPECT_FLOAT_EQ(colour[1], 128.0f / 255.0f);
        EXPECT_FLOAT_EQ(colour[2], 0.0f);
        EXPECT_FLOAT_EQ(colour[3], 0.2f);
        int32_t alpha = -1;
        m.GetAlpha(c.which, alpha);
        EXPECT_EQ(alpha, 51);
        // The other three colours stay untouched.
        float sum = 0.0f;
        // This works because a new material starts with all four colours at zero. A write to the
        // wrong array would leave a sum above zero, as both calls store values that are not
        // negative.
        for (float* other : {m.ambient, m.diffuse, m.specular, m.emissive}) {
            if (other != colour) {
                sum += other[0] + other[1] + other[2] + other[3];
            }
        }
        EXPECT_EQ(sum, 0.0f);
    }
    Material m;
    // Selectors outside 1 to 4 are ignored. The start value 77 shows that GetAlpha leaves its
    // output alone instead of storing a zero, so a caller must initialise the variable.
    for (int32_t which : {0, 5, -1}) {
        m.SetColor(which, 0xFFFFFF);
        m.SetAlpha(which, 255);
        int32_t alpha = 77;
        m.GetAlpha(which, alpha);
        EXPECT_EQ(alpha, 77);
    }
    for (float* colour : {m.ambient, m.diffuse, m.specular, m.emissive}) {
        EXPECT_EQ(colour[0] + colour[1] + colour[2] + colour[3], 0.0f);
    }
}

TEST(MaterialTest, GetAlphaTruncatesAndSurvivesHostileAlphas) {
    Material m;
    // 0.5 times 255 is 127.5, and the fraction is cut off, not rounded up to 128.
    m.diffuse[3] = 0.5f;
    int32_t alpha = 0;
    m.GetAlpha(Material::kDiffuse, alpha);
    EXPECT_EQ(alpha, 127);
    // In C++ converting a float that does not fit the integer type is undefined, and 1.0e30 times
    // 255 is far beyond int32_t. No particular result is demanded for it, while NaN has to give 0.
    m.diffuse[3] = 1.0e30f;
    m.GetAlpha(Material::kDiffuse, alpha); // from a file: must not be undefined
    m.diffuse[3] = NAN;
    m.GetAlpha(Material::kDiffuse, alpha);
    EXPECT_EQ(alpha, 0);
}

TEST(MaterialTest, SetBlendKeepsFactorsOutsideTheRangeAndMarksBlending) {
    // Holds the state before the call, the two arguments and the state wanted afterwards, so that
    // a row can show what SetBlend leaves alone as well as what it changes.
    struct Case {
        uint16_t source, dest;
        uint32_t flags;
        int32_t setSource, setDest;
        uint16_t wantSource, wantDest;
        uint32_t wantFlags;
    };
    const Case cases[] = {
        {2, 1, 0, 2, 1, 2, 1, 0},       // ONE, ZERO: not blended
        {5, 6, 0x20, 2, 1, 2, 1, 0x20}, // never cleared
        {5, 6, 0, 9, 1, 5, 1, 0x20},    // only the destination changes
        {5, 6, 0, 0, 9, 5, 6, 0x20},    // neither
        {2, 1, 0, 5, 6, 5, 6, 0x20},    // SRCALPHA, INVSRCALPHA
        {2, 1, 0, 1, 8, 1, 8, 0x20},    // range ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setSource << "," << c.setDest);
        Material m;
        m.sourceBlend = c.source;
        m.destBlend = c.dest;
        m.flags = c.flags;
        // The two factors are checked separately against 1 to 8, and one outside keeps its old
        // value. The 0x20 flag follows the factors that result, not the arguments: in the fourth
        // row both arguments are refused, yet 5 and 6 are still in place and the flag is set.
        m.SetBlend(c.setSource, c.setDest);
        EXPECT_EQ(m.sourceBlend, c.wantSource);
        EXPECT_EQ(m.destBlend, c.wantDest);
        EXPECT_EQ(m.flags, c.wantFlags);
        // The packed form is the one the 4.10 block stores, with the destination in the high half:
        // source 5 and destination 6 give 0x00060005.
        EXPECT_EQ(m.BlendWord(), static_cast<uint32_t>(c.wantDest) << 16 | c.wantSource);
    }
}

TEST(MaterialTest, LinksCountsAndCounters) {
    Material m;
    int a = 0;
    int b = 0;
    m.SetLink(&a, 4096);
    m.SetLink(&b, 8192);
    // 4097 is 4096 with one more bit. The selector is compared as a whole value, so this call does
    // nothing, where a bit test would have cleared the first link. Likewise GetLink with 1 leaves
    // the pointer from the call before it.
    m.SetLink(nullptr, 4097);
    void* out = nullptr;
    m.GetLink(out, 4096);
    EXPECT_EQ(out, &a);
    m.GetLink(out, 8192);
    EXPECT_EQ(out, &b);
    m.GetLink(out, 1);
    EXPECT_EQ(out, &b);

    // AddRef raises the reference count and the load count together. The load count is the one
    // RemoveMaterial later counts down.
    m.AddRef();
    m.AddRef();
    EXPECT_EQ(m.referenceCount, 2);
    EXPECT_EQ(m.loadCount, 2);

    m.counters[0] = 3;
    m.counters[1] = 4;
    m.ResetCounters(); // not loaded (0x2): kept
    EXPECT_EQ(m.counters[0] + m.counters[1], 7);
    m.flags &= ~Material::kFlagNotLoaded;
    m.ResetCounters();
    EXPECT_EQ(m.counters[0] + m.counters[1], 0);
}

// Runs the six setters through member function pointers against one table of expected effects.
TEST(MaterialTest, StageTypeSettersStoreTheirTable) {
    struct Case {
        const char* what;
        int (Material::*setter)(int32_t);
        uint32_t type;
        int32_t colorOp; // -1: unchanged
        bool pairsReset;
        uint32_t materialFlags;
    };
    const Case cases[] = {
        {"base", &Material::SetStageBase, 0x100000, -1, false, 0},
        {"alpha image", &Material::SetStageAlphaImage, 0x400000, 4, true, 0},
        {"reflection", &Material::SetStageReflection, 0x800000, 2, true, 0x80},
        {"modulate2", &Material::SetStageModulate2, 0x1000000, 5, true, 0},
        {"video", &Material::SetStageVideo, 0x8000000, 4, true, 0},
        {"untextured", &Material::SetStageUntextured, 0x80000000, 4, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Material m;
        m.flags = 0;
        m.CreateStages(2);
        MaterialStage& s = m.stages[1];
        // The stage first gets values that no setter stores, so that a field the setter left alone
        // (7, 3, 4, 5, 6) can be told from one it reset (0, 0, 1, 1).
        s.type = 0x1234;
        s.colorOp = 7;
        s.SetPair1(3, 4);
        s.SetPair2(5.0f, 6.0f);
        EXPECT_EQ((m.*c.setter)(1), 0);
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.colorOp, c.colorOp < 0 ? 7 : c.colorOp);
        EXPECT_EQ(s.pair1[0], c.pairsReset ? 0 : 3);
        EXPECT_EQ(s.pair1[1], c.pairsReset ? 0 : 4);
        EXPECT_EQ(s.pair2[0], c.pairsReset ? 1.0f : 5.0f);
        EXPECT_EQ(s.pair2[1], c.pairsReset ? 1.0f : 6.0f);
        // The reflection setter is the one here that also touches the material, adding 0x80. The
        // flags were zeroed above so that an extra bit would show.
        EXPECT_EQ(m.flags, c.materialFlags);
        EXPECT_EQ(m.stages[0].type, 0x100000u) << "other stages untouched";

        // An index beyond the stages, or a material of eight stages, changes nothing and still succeeds.
        Material full;
        full.flags = 0;
        full.CreateStages(8);
        EXPECT_EQ((full.*c.setter)(7), 0);
        EXPECT_EQ((full.*c.setter)(8), 0);
        EXPECT_EQ((m.*c.setter)(2), 0);
        EXPECT_EQ((m.*c.setter)(-1), 0);
        EXPECT_EQ(full.stages[7].colorOp, 4);
        EXPECT_EQ(full.stages[7].type, 0x100000u);
        EXPECT_EQ(full.flags, 0u);
    }
}

TEST(MaterialStageTest, AlphaLevelCodes) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 191}, {1, 127},  {2, 63},   {3, 0},
                                                 {7, 191}, {-1, 191}, {255, 191}};
    // Codes 0 to 2 stand for three, two and one quarters of 255 with the fraction cut: 191.25
    // gives 191, 127.5 gives 127 and 63.75 gives 63. Code 3 is 0, and other codes behave like 0.
    // That fallback is needed because a block supplies the code as a whole byte, so values up to
    // 255 can arrive.
    for (const auto& [code, level] : cases) {
        MaterialStage s;
        s.SetAlphaLevel(code);
        EXPECT_EQ(s.alphaLevel, level) << code;
    }
}

TEST(MaterialStageTest, FactorPercentIsReplicatedIntoAllFourBytes) {
    // The percent is scaled to 0 to 255 and the fraction cut, then the byte is repeated: 50 gives
    // 127.5 and so 0x7F, 10 gives 25.5 and so 0x19, 1 gives 2.55 and so 0x02.
    const std::pair<float, uint32_t> cases[] = {
        {50.0f, 0x7F7F7F7F}, {0.0f, 0}, {100.0f, 0xFFFFFFFF}, {10.0f, 0x19191919}, {1.0f, 0x02020202}};
    for (const auto& [percent, factor] : cases) {
        MaterialStage s;
        s.SetFactorPercent(percent);
        EXPECT_EQ(s.factor, factor) << percent;
    }
    MaterialStage s; // values from files far outside 0..100 must not be undefined
    // There is no expectation inside the loop. The point is that the conversion to an integer
    // stays defined for these inputs, which an undefined behaviour sanitizer would report
    // otherwise.
    for (float hostile : {1.0e30f, -1.0e30f, static_cast<float>(INT32_MAX), NAN, INFINITY}) {
        s.SetFactorPercent(hostile);
    }
}

TEST(MaterialStageTest, MipModes) {
    // Mode 8 sets 0x8, clears 0x4 and turns a level of 0 or less into -1. Mode 4 does the reverse
    // with the bits and stores the level as given, 0 included. The other modes tried, 0 and 12,
    // clear both bits and store 1 whatever the level. Unrelated flags survive: 0x8C with mode 12
    // becomes 0x80.
    struct Case {
        uint32_t startFlags, mode;
        int32_t levels;
        uint32_t flags;
        int32_t stored;
    };
    const Case cases[] = {
        {0x4, 8, 3, 0x8, 3}, {0x0, 8, 0, 0x8, -1}, {0x0, 8, -5, 0x8, -1},  {0x8, 4, 2, 0x4, 2},
        {0x4, 4, 0, 0x4, 0}, {0xC, 0, 5, 0x0, 1},  {0x8C, 12, 5, 0x80, 1},
    };
    for (const Case& c : cases) {
        MaterialStage s;
        s.flags = c.startFlags;
        s.SetMipMode(c.mode, c.levels);
        EXPECT_EQ(s.flags, c.flags) << c.mode << "," << c.levels;
        EXPECT_EQ(s.mipLevelsMinusOne, c.stored) << c.mode << "," << c.levels;
    }
}

TEST(MaterialStageTest, NamesFrameListsAndRates) {
    MaterialStage s;
    EXPECT_EQ(s.SetName("flag.tga"), 0);
    EXPECT_STREQ(s.name, "FLAG.TGA");
    // The error is emptied first so that the text found after the refused name must come from that
    // call.
    SetEngineErrorText("");
    // The field holds 63 characters and a terminator. A name of 64 is refused as a whole and the
    // previous name stays; it is not cut to fit. A null name is accepted and means an empty one.
    EXPECT_EQ(s.SetName(std::string(64, 'a').c_str()), -1);
    EXPECT_STREQ(s.name, "FLAG.TGA");
    EXPECT_STRNE(gEngineError.text, "");
    EXPECT_EQ(s.SetName(std::string(63, 'a').c_str()), 0);
    EXPECT_EQ(std::strlen(s.name), 63u);
    EXPECT_EQ(s.SetName(nullptr), 0);
    EXPECT_STREQ(s.name, "");

    const int32_t list[] = {2, 0, 1};
    s.SetFrameList(list, 3);
    EXPECT_EQ(s.frameList, (std::vector<int32_t>{2, 0, 1}));
    EXPECT_EQ(s.FrameListLength(), 3);
    // Each call replaces the list instead of adding to it: after a length of 1 a single entry is
    // left. A null pointer empties the list even though the length given is 4.
    s.SetFrameList(list, 1);
    EXPECT_EQ(s.frameList, (std::vector<int32_t>{2}));
    s.SetFrameList(nullptr, 4);
    EXPECT_EQ(s.FrameListLength(), 0);

    // The frame time is the inverse of the rate, 1 / 25 = 0.04 seconds.
    s.SetFrameTimeFromRate(25.0f);
    EXPECT_FLOAT_EQ(s.frameTime, 0.04f);
    // These rates must all end as an infinite time. Plain division would give -0.2 for -5 and NaN
    // for NaN, and neither is a duration that can be compared with elapsed time.
    for (float rate : {0.0f, -5.0f, NAN}) {
        s.SetFrameTimeFromRate(rate);
        EXPECT_TRUE(std::isinf(s.frameTime)) << rate;
    }
}

TEST(MaterialTest, PackedStringsWalkAListOfTexts) {
    const char packed[] = "ONE\0TWO\0\0";
    char out[8] = {};
    // Both functions copy one text and return the address after its terminator, but their argument
    // orders differ: TakeString has the source first, CopyPackedString has it last. After ONE and
    // TWO the pointer is 8 bytes in, on the empty text that ends the list.
    const char* p = TakeString(packed, out, sizeof out);
    EXPECT_STREQ(out, "ONE");
    p = CopyPackedString(out, sizeof out, p);
    EXPECT_STREQ(out, "TWO");
    EXPECT_EQ(p, packed + 8);
    EXPECT_EQ(*p, '\0');
    // Without a destination TakeString does not move and returns its source. CopyPackedString, at
    // the end of this test, still skips the text in that case, so the two are not interchangeable
    // for skipping.
    EXPECT_EQ(TakeString(packed, nullptr, 8), packed);
    EXPECT_EQ(CopyPackedString(out, sizeof out, nullptr), nullptr);

    // A destination shorter than the text gets a cut, terminated copy; the walk still skips the whole text.
    const char longer[] = "ABCDEFGHIJ\0K";
    char small[4] = {};
    // The ten letters and their terminator make 11 bytes to skip, while the 4-byte buffer receives
    // three letters and its own terminator. Advancing by the copied length would leave the walk in
    // the middle of the text.
    EXPECT_EQ(TakeString(longer, small, sizeof small), longer + 11);
    EXPECT_STREQ(small, "ABC");
    EXPECT_EQ(CopyPackedString(nullptr, 0, longer), longer + 11);
}

TEST(MaterialLibTest, AddMaterialBuildsOneOrTwoStages) {
    MaterialLib lib;
    // The arguments after the name are the material flags, the stage flags, the base texture, the
    // reflection texture and the stage colour. The name and the texture names are stored in upper
    // case.
    ASSERT_EQ(lib.AddMaterial("smoke", 0x100, 0x80, "puff.tga", nullptr, 0x00FF00), 0);
    ASSERT_EQ(lib.AddMaterial("glass", 0x20, 0x1, "glass.bmp", "env.bmp"), 0);
    ASSERT_EQ(lib.AddMaterial("flat", 0x8000, 0, "", ""), 0);
    ASSERT_EQ(lib.AddMaterial("flat2", 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(lib.materialCount, 4);
    EXPECT_EQ(Names(lib), (std::vector<std::string>{"SMOKE", "GLASS", "FLAT", "FLAT2"}));

    const Material* smoke = lib.GetMaterial(0);
    // The 0x100 passed in is joined by 0x2, not loaded, and 0x1, in use.
    EXPECT_EQ(smoke->flags, 0x103u);
    EXPECT_EQ(smoke->library, &lib);
    ASSERT_EQ(smoke->StageCount(), 1);
    EXPECT_STREQ(smoke->stages[0].name, "PUFF.TGA");
    EXPECT_EQ(smoke->stages[0].type, MaterialStage::kTypeBase);
    EXPECT_EQ(smoke->stages[0].flags, 0x80u);
    EXPECT_EQ(smoke->stages[0].color, 0x00FF00u);

    const Material* glass = lib.GetMaterial(1);
    EXPECT_EQ(glass->flags, 0x23u); // the argument replaces what the reflection setter added
    ASSERT_EQ(glass->StageCount(), 2);
    EXPECT_STREQ(glass->stages[1].name, "ENV.BMP");
    EXPECT_EQ(glass->stages[1].type, MaterialStage::kTypeReflection);
    EXPECT_EQ(glass->stages[1].colorOp, 2);
    EXPECT_EQ(glass->stages[0].flags, 0x1u);

    // An empty texture name and a null one mean the same thing: one stage of the untextured type,
    // not a material without stages.
    for (uint32_t i : {2u, 3u}) {
        const Material* flat = lib.GetMaterial(i);
        ASSERT_EQ(flat->StageCount(), 1);
        EXPECT_EQ(flat->stages[0].type, MaterialStage::kTypeUntextured);
        EXPECT_EQ(flat->flags & 0x3, 0x3u) << "added materials are in use even with 0x8000";
    }
    EXPECT_EQ(lib.counters[MaterialLib::kListBackground], 1);
    EXPECT_EQ(lib.counters[MaterialLib::kListBlended], 1);
    EXPECT_EQ(lib.counters[MaterialLib::kListPlain], 2);
}

TEST(MaterialLibTest, AddingAnExistingNameOnlyCountsALoadUnlessPrivate) {
    MaterialLib lib;
    ASSERT_EQ(lib.AddMaterial("spark", 0, 0, "spark.tga", nullptr), 0);
    // The name matches after upper-casing, so the texture and the 0x20 flag of this call are
    // dropped. The first call left the load count at 0; the repeat raises it to 1, still counting
    // as success.
    ASSERT_EQ(lib.AddMaterial("SPARK", 0x20, 0, "other.tga", nullptr), 0);
    ASSERT_EQ(lib.materialCount, 1);
    EXPECT_EQ(lib.firstMaterial->loadCount, 1);
    EXPECT_STREQ(lib.firstMaterial->stages[0].name, "SPARK.TGA");
    EXPECT_EQ(lib.firstMaterial->flags, 0x3u);

    // The private flag is a stage flag, passed as the third argument. It skips the search for an
    // existing name, so two materials called SPARK now stand in the list.
    ASSERT_EQ(lib.AddMaterial("spark", 0, MaterialStage::kFlagPrivate, "spark.tga", nullptr), 0);
    EXPECT_EQ(lib.materialCount, 2);
}

TEST(MaterialLibTest, AddMaterialRefusesNamesTooLongForTheirFields) {
    MaterialLib lib;
    // One character more than the 63 that a name field takes besides its terminator.
    const std::string tooLong(64, 'n');
    EXPECT_EQ(lib.AddMaterial(tooLong.c_str(), 0, 0, "a.bmp", nullptr), -1);
    EXPECT_STREQ(gEngineError.text, "Material name too long");
    EXPECT_EQ(lib.AddMaterial("m", 0, 0, tooLong.c_str(), nullptr), -1);
    EXPECT_STREQ(gEngineError.text, "Texture name too long");
    EXPECT_EQ(lib.AddMaterial("m", 0, 0, "a.bmp", tooLong.c_str()), -1);
    // The checks must come before the material joins the list. Even the last call, whose first two
    // names were good, may leave nothing behind.
    EXPECT_EQ(lib.materialCount, 0);
    EXPECT_EQ(lib.firstMaterial, nullptr);
}

TEST(MaterialLibTest, AppendCountsEachMaterialInTheListOfItsFlags) {
    // Two bits choose the list: 0x100 alone gives 0, neither gives 1, both give 2 and 0x20 alone
    // gives 3. Other bits such as 0x1 or 0x40000 play no part.
    const std::pair<uint32_t, int32_t> cases[] = {{0x100, 0}, {0x0, 1}, {0x120, 2},
                                                  {0x20, 3},  {0x1, 1}, {0x40100, 0}};
    MaterialLib lib;
    int32_t expected[4] = {};
    for (const auto& [flags, list] : cases) {
        auto* m = new Material;
        // The flags are set before Append because it counts the material by the flags it has at
        // that moment. Changing 0x100 or 0x20 afterwards would leave the counters describing a
        // different list.
        m->flags = flags;
        lib.Append(m);
        ++expected[list];
        EXPECT_EQ(MaterialLib::ListOf(flags), list) << flags;
        EXPECT_EQ(m->library, &lib);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lib.counters[i], expected[i]) << i;
    }
    EXPECT_EQ(lib.materialCount, 6);
    // The list is doubly linked in order of appending.
    const Material* last = lib.GetMaterial(5);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->next, nullptr);
    EXPECT_EQ(last->previous, lib.GetMaterial(4));
    EXPECT_EQ(lib.firstMaterial->previous, nullptr);
}

TEST(MaterialLibTest, LookupsByName) {
    MaterialLib lib;
    // Adds a material without AddMaterial, so that the name keeps its exact case and can carry a
    // suffix. The library owns the material from Append on, and the returned pointer serves for
    // identity checks.
    auto add = [&](const char* name, uint32_t flags) {
        auto* m = new Material;
        std::strcpy(m->name, name);
        m->flags = flags;
        lib.Append(m);
        return m;
    };
    Material* plainWheel = add("WHEEL", 0);
    Material* suffixedWheel = add("WHEELab1}", Material::kFlagPerInstance);
    Material* tyre = add("TYREzz00", Material::kFlagPerInstance);
    Material* lower = add("lower", 0);
    Material* shortName = add("AB", Material::kFlagPerInstance);

    // A plain material found first wins; without it the suffixed one is found by its base name.
    EXPECT_EQ(lib.FindMaterial("wheel"), plainWheel);
    EXPECT_EQ(lib.FindMaterial("TYRE"), tyre);
    EXPECT_EQ(lib.FindMaterial("tyrezz00"), nullptr) << "the suffix is not part of the name compared";
    EXPECT_EQ(lib.FindMaterial("lower"), nullptr) << "the wanted name is upper-cased";
    EXPECT_EQ(lib.FindMaterial(""), shortName) << "a name shorter than a suffix compares as empty";
    EXPECT_EQ(lib.FindMaterial(nullptr), nullptr);
    // The wanted name is far longer than a name field. The search has to find no match without
    // writing past any buffer it uses for upper-casing.
    EXPECT_EQ(lib.FindMaterial(std::string(200, 'W').c_str()), nullptr);

    // LookupMaterial compares the stored name exactly, with its case and its suffix. That makes it
    // the opposite of FindMaterial, which misses this material but finds a suffixed one by its
    // base name.
    EXPECT_EQ(lib.LookupMaterial("lower"), lower);
    EXPECT_EQ(lib.LookupMaterial("LOWER"), nullptr);
    EXPECT_EQ(lib.LookupMaterial("WHEELab1}"), suffixedWheel);
    EXPECT_EQ(lib.LookupMaterial("WHEEL"), plainWheel);
    EXPECT_EQ(lib.LookupMaterial(nullptr), nullptr);
}

TEST(MaterialLibTest, GetMaterialUsesTheLow16Bits) {
    MaterialLib lib;
    for (const char* name : {"A", "B", "C"}) {
        ASSERT_EQ(lib.AddMaterial(name, 0, 0, nullptr, nullptr), 0);
    }
    // The high half of the number is masked off: 0x10002 selects index 2 and 0xFFFF0001 index 1.
    // An index past the end of the list gives null, so callers have to check the result.
    EXPECT_STREQ(lib.GetMaterial(0x10002)->name, "C");
    EXPECT_STREQ(lib.GetMaterial(0)->name, "A");
    EXPECT_EQ(lib.GetMaterial(3), nullptr);
    EXPECT_EQ(lib.GetMaterial(0xFFFF), nullptr);
    EXPECT_STREQ(lib.GetMaterial(0xFFFF0001)->name, "B");
}

TEST(MaterialLibTest, PowerTablesAreSharedPerPower) {
    MaterialLib lib;
    EXPECT_EQ(lib.FindPowerTable(8.0f), nullptr);
    ASSERT_EQ(lib.AddPowerTable(8.0f), 0);
    ASSERT_EQ(lib.AddPowerTable(20.0f), 0);
    PowerCurveTable* eight = lib.FindPowerTable(8.0f);
    PowerCurveTable* twenty = lib.FindPowerTable(20.0f);
    ASSERT_NE(eight, nullptr);
    ASSERT_NE(twenty, nullptr);
    EXPECT_EQ(eight, lib.firstPowerTable);
    EXPECT_EQ(eight->next, twenty);
    EXPECT_EQ(twenty->previous, eight);
    // Level is the base-2 logarithm of Count, as 2 to the power of 10 is 1024. Two more entries
    // than Count are stored, so code that walks the table must not take the size of Entries for
    // Count.
    EXPECT_EQ(eight->Count(), 1024);
    EXPECT_EQ(eight->Level(), 10);
    EXPECT_EQ(eight->Entries().size(), 1026u);
    // Entry i holds i / Count raised to the power. Entry 512 is the middle, 0.5, and 0.5 to the
    // eighth is 0.00390625.
    EXPECT_FLOAT_EQ(eight->Entries()[512].value, std::pow(0.5f, 8.0f));
    EXPECT_EQ(lib.FindPowerTable(8.5f), nullptr);
}

TEST(MaterialLibTest, SumCountersAddsWhatUnloadedMaterialsHold) {
    MaterialLib lib;
    // The first and third materials have the not loaded bit 0x2, so the totals become 5 + 1 = 6
    // and 7 + 2 = 9. The second lacks it, and its two counters of 100 are reset to 0 before they
    // can be added.
    const std::tuple<uint32_t, int32_t, int32_t> cases[] = {{0x3, 5, 7}, {0x1, 100, 100}, {0x2, 1, 2}};
    for (const auto& [flags, c0, c1] : cases) {
        auto* m = new Material;
        m->flags = flags;
        m->counters[0] = c0;
        m->counters[1] = c1;
        lib.Append(m);
    }
    // A leftover total shows that the sums start from zero on each call and do not pile up on the
    // previous result.
    lib.totals[0] = 99;
    lib.SumCounters();
    EXPECT_EQ(lib.totals[0], 6);
    EXPECT_EQ(lib.totals[1], 9);
    EXPECT_EQ(lib.GetMaterial(1)->counters[0], 0);
}

TEST(MaterialLibTest, InstanceSuffixesAreFixedPerInstanceAddress) {
    const std::pair<uintptr_t, const char*> cases[] = {
        {0x00401000, "UDdY"}, {0x80000010, "Z^n?"}, {0x10, "<0H0"}, {0x12345678, "tTjx"}};
    for (const auto& [address, expected] : cases) {
        // All five bytes are filled so that a missing terminator would show as a stray x in the
        // comparison.
        char out[5] = {'x', 'x', 'x', 'x', 'x'};
        MaterialLib::MakeInstanceSuffix(FakeInstance(address), out);
        EXPECT_STREQ(out, expected) << std::hex << address;
    }
    // Every character lies in '0'..'}'.
    for (uintptr_t address = 0; address < 0x100000; address += 4093) {
        char out[5];
        MaterialLib::MakeInstanceSuffix(FakeInstance(address), out);
        for (int i = 0; i < 4; ++i) {
            EXPECT_GE(out[i], '0');
            EXPECT_LE(out[i], '}');
        }
        EXPECT_EQ(out[4], '\0');
    }
}

// The array form of new is needed even for one bitmap, since arrays are released with delete[].
// The first element carries the length of the whole array.
Bitmap2D* NewArray(int32_t frames) {
    auto* array = new Bitmap2D[static_cast<size_t>(frames)];
    array[0].frameCount = frames;
    return array;
}

TEST(MaterialLibTest, BitmapListAppendsAndRemovesArrays) {
    MaterialLib lib;
    Bitmap2D* a = NewArray(1);
    Bitmap2D* b = NewArray(3);
    Bitmap2D* c = NewArray(2);
    lib.AddBitmaps(a);
    lib.AddBitmaps(b);
    lib.AddBitmaps(c);
    // A second entry for b would break the links, as the nodes are the bitmaps themselves with one
    // next and one previous pointer, and would free the array twice later on.
    lib.AddBitmaps(b); // already listed
    lib.AddBitmaps(nullptr);
    EXPECT_EQ(lib.bitmapArrayCount, 3);
    EXPECT_EQ(lib.firstBitmapArray, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->previous, b);

    // Removal unlinks the array and also frees it, so b is no longer valid after this line. The
    // HoldsBitmaps call below uses it as an address to search for, nothing more.
    lib.RemoveBitmaps(b);
    EXPECT_EQ(lib.bitmapArrayCount, 2);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->previous, a);
    EXPECT_FALSE(lib.HoldsBitmaps(b));

    Bitmap2D* stranger = NewArray(1);
    lib.RemoveBitmaps(stranger); // not listed: left alone, not freed
    EXPECT_EQ(lib.bitmapArrayCount, 2);
    delete[] stranger;

    // Removing the head has to move firstBitmapArray and clear the back link of the new head, a
    // path that the removal from the middle did not take.
    lib.RemoveBitmaps(a);
    EXPECT_EQ(lib.firstBitmapArray, c);
    EXPECT_EQ(c->previous, nullptr);
    EXPECT_EQ(lib.bitmapArrayCount, 1);
    // c is freed by the library's destructor (the leak checker watches).
}

TEST(MaterialLibTest, InitAndDestroyEmptyTheLibrary) {
    MaterialLib lib;
    ASSERT_EQ(lib.AddMaterial("a", 0x20, 0, "a.bmp", "b.bmp"), 0);
    ASSERT_EQ(lib.AddPowerTable(4.0f), 0);
    lib.AddBitmaps(NewArray(2));
    lib.totals[1] = 5;
    // Init on a library in use has to free the materials, power tables and bitmap arrays before it
    // clears the pointers, counts and totals; otherwise they would be leaked. The library must
    // accept new materials afterwards, as the AddMaterial below shows.
    EXPECT_EQ(lib.Init(nullptr), 0);
    EXPECT_EQ(lib.materialCount, 0);
    EXPECT_EQ(lib.bitmapArrayCount, 0);
    EXPECT_EQ(lib.firstMaterial, nullptr);
    EXPECT_EQ(lib.firstPowerTable, nullptr);
    EXPECT_EQ(lib.firstBitmapArray, nullptr);
    EXPECT_EQ(lib.totals[1], 0);
    EXPECT_EQ(lib.counters[MaterialLib::kListBlended], 0);
    ASSERT_EQ(lib.AddMaterial("b", 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(lib.materialCount, 1);
}

TEST(MaterialLibTest, RemoveMaterialFreesOnlyWhenNoLoadRemains) {
    MaterialLib lib;
    ASSERT_EQ(lib.AddMaterial("a", 0x20, 0, nullptr, nullptr), 0);
    ASSERT_EQ(lib.AddMaterial("b", 0, 0, nullptr, nullptr), 0);
    ASSERT_EQ(lib.AddMaterial("c", 0, 0, nullptr, nullptr), 0);
    // The pointers are fetched while all three materials are in the list. They stay usable until
    // the material is freed, which happens below first to b and then to a.
    Material* a = lib.FindMaterial("a");
    Material* b = lib.FindMaterial("b");
    Material* c = lib.FindMaterial("c");

    lib.RemoveMaterial(b); // textures never loaded: kept
    EXPECT_EQ(lib.materialCount, 3);

    // As if loaded by two users: the first removal only drops a load.
    for (Material* m : {a, b}) {
        m->flags &= ~Material::kFlagNotLoaded;
        m->AddRef();
    }
    b->AddRef();
    // b holds two loads, so this call lowers the count to 1 and keeps it in the list. The next
    // call takes the last load, unlinks b, lowers the counter of its list and frees it. After that
    // b must not be used.
    lib.RemoveMaterial(b);
    EXPECT_EQ(lib.materialCount, 3);
    EXPECT_EQ(b->loadCount, 1);
    lib.RemoveMaterial(b);
    EXPECT_EQ(lib.materialCount, 2);
    EXPECT_EQ(Names(lib), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(lib.counters[MaterialLib::kListPlain], 1);

    lib.RemoveMaterial(a); // the head
    EXPECT_EQ(lib.firstMaterial, c);
    EXPECT_EQ(c->previous, nullptr);
    EXPECT_EQ(lib.counters[MaterialLib::kListBlended], 0);
    EXPECT_EQ(lib.materialCount, 1);

    Material stranger;
    // Clearing the flags removes the not loaded bit, so that bit cannot be why the call does
    // nothing. The library has to notice that the material is not in its list; this one lives on
    // the stack and must not be deleted.
    stranger.flags = 0;
    lib.RemoveMaterial(&stranger); // not in this library
    lib.RemoveMaterial(nullptr);
    EXPECT_EQ(lib.materialCount, 1);
}

TEST(MaterialLibTest, EngineFrontsCreateAndDestroyLibraries) {
    Engine engine;
    MaterialLib* lib = nullptr;
    ASSERT_EQ(engine.CreateMaterialLib(&lib), 0);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->materialCount, 0);
    ASSERT_EQ(lib->AddMaterial("a", 0, 0, "a.bmp", nullptr), 0);
    ASSERT_EQ(lib->AddPowerTable(2.0f), 0);
    lib->AddBitmaps(NewArray(1));
    // Destroying has to release what the library holds as well: the material with its stage, the
    // power table and the bitmap array. A null library counts as success, while a null output
    // pointer in CreateMaterialLib is an error.
    EXPECT_EQ(engine.DestroyMaterialLib(lib), 0); // the leak checker sees anything left behind
    EXPECT_EQ(engine.DestroyMaterialLib(nullptr), 0);
    EXPECT_EQ(engine.CreateMaterialLib(nullptr), -1);
}

// Fills the optional parts of a 4.10 record, with values away from the defaults, and combines an
// animated stage with a reflection stage. Several tests share it, so a changed value also affects
// the expectations in ReadsMaterialsWithTheirStages.
Material410 RichMaterial() {
    Material410 m;
    m.name = "Track_Road";
    m.flags = 0x100000;
    m.blend = 0x00060005; // SRCALPHA, INVSRCALPHA
    Stage410 animated;
    animated.name = "flag.tga";
    animated.flags = 0x8 | 0x100 | 0x200 | 0x400;
    // With stage flag 0x8 a level of 0 is turned into -1, as in MipModes. The reflection stage
    // below has 0x4, where its 3 is kept.
    animated.mip = 0;
    animated.frames = 3;
    animated.list = {0, 2, 1, 2};
    animated.playback = 3;
    animated.frameTime = 0.125f;
    animated.type = 0x40000000; // no setter: the fields read stay
    animated.colorOp = 6;
    animated.percent = 50;
    animated.texCoord = 1;
    animated.pair1[0] = 7;
    animated.pair1[1] = 8;
    animated.pair2[0] = 0.5f;
    animated.pair2[1] = 2.0f;
    // The top byte 0x02 is the alpha level code, giving 63, and the rest is the colour 0x123456.
    animated.colour = 0x02123456;
    Stage410 reflection;
    reflection.name = "Env.bmp";
    reflection.flags = 0x4;
    reflection.mip = 3;
    reflection.type = 0x800000 | 0; // reflection: colour op and pairs replaced
    reflection.colorOp = 6;
    reflection.pair1[0] = 9;
    reflection.pair2[0] = 3.0f;
    reflection.colour = 0x00FFFFFF;
    m.stages = {animated, reflection};
    return m;
}

TEST(MaterialBlock410Test, ReadsMaterialsWithTheirStages) {
    Material410 bare;
    bare.name = "BARE";
    MaterialLib lib;
    // The bare material comes second on purpose. It can be read correctly only if the optional
    // fields of both stages before it were used up exactly.
    ASSERT_EQ(Read410(lib, Block410({RichMaterial(), bare})), 0);
    ASSERT_EQ(lib.materialCount, 2);

    const Material* m = lib.GetMaterial(0);
    EXPECT_STREQ(m->name, "Track_Road") << "4.10 names are kept as stored";
    // The record stores 0x100000 alone. Reading adds 0x2 for not loaded, 0x1 for in use, 0x20
    // because factors 5 and 6 blend, and 0x80 through the reflection setter. 0x4000 is added as
    // well, and the bare material below does not get it.
    EXPECT_EQ(m->flags, 0x100000u | 0x2 | 0x20 | 0x80 | 0x4000 | 0x1);
    EXPECT_EQ(m->ambient[2], 0.3f);
    EXPECT_EQ(m->diffuse[0], 0.5f);
    EXPECT_EQ(m->specular[3], 0.5f);
    EXPECT_EQ(m->emissive[1], 0.125f);
    EXPECT_EQ(m->sourceBlend, 5);
    EXPECT_EQ(m->destBlend, 6);
    EXPECT_EQ(m->power, 8.0f);
    EXPECT_EQ(m->library, &lib);
    ASSERT_EQ(m->StageCount(), 2);

    const MaterialStage& s0 = m->stages[0];
    EXPECT_STREQ(s0.name, "flag.tga");
    EXPECT_EQ(s0.flags, 0x8u | 0x200 | 0x400) << "0x100 is dropped";
    EXPECT_EQ(s0.mipLevelsMinusOne, -1);
    EXPECT_EQ(s0.frameCount, 3);
    EXPECT_EQ(s0.frameList, (std::vector<int32_t>{0, 2, 1, 2}));
    EXPECT_EQ(s0.playbackMode, 3u);
    EXPECT_EQ(s0.frameTime, 0.125f);
    EXPECT_EQ(s0.type, 0x40000000u);
    EXPECT_EQ(s0.colorOp, 6);
    EXPECT_EQ(s0.factor, 0x7F7F7F7Fu);
    EXPECT_EQ(s0.texCoordSet, 1);
    EXPECT_EQ(s0.pair1[0], 7);
    EXPECT_EQ(s0.pair1[1], 8);
    EXPECT_EQ(s0.pair2[0], 0.5f);
    EXPECT_EQ(s0.pair2[1], 2.0f);
    EXPECT_EQ(s0.color, 0x123456u);
    EXPECT_EQ(s0.alphaLevel, 63);

    const MaterialStage& s1 = m->stages[1];
    EXPECT_STREQ(s1.name, "Env.bmp");
    EXPECT_EQ(s1.flags, 0x4u);
    EXPECT_EQ(s1.mipLevelsMinusOne, 3);
    EXPECT_EQ(s1.frameCount, 1);
    EXPECT_TRUE(s1.frameList.empty());
    EXPECT_EQ(s1.type, 0x800000u);
    // The record held 6, a first pair value of 9 and a second pair value of 3. The setter runs
    // after these fields are stored and replaces them with 2, 0 and 1.
    EXPECT_EQ(s1.colorOp, 2);
    EXPECT_EQ(s1.pair1[0], 0);
    EXPECT_EQ(s1.pair2[0], 1.0f);
    EXPECT_EQ(s1.factor, 0xFFFFFFFFu);
    EXPECT_EQ(s1.color, 0xFFFFFFu);
    EXPECT_EQ(s1.alphaLevel, 191);

    // A material without stages draws untextured.
    const Material* b = lib.GetMaterial(1);
    EXPECT_EQ(b->StageCount(), 0);
    EXPECT_EQ(b->flags, 0x3u);
    EXPECT_EQ(lib.counters[MaterialLib::kListBlended], 1);
    EXPECT_EQ(lib.counters[MaterialLib::kListPlain], 1);
}

TEST(MaterialBlock410Test, StageTypesApplyTheirSetters) {
    struct Case {
        uint32_t type;
        int32_t colorOp;
        bool pairsReset;
    };
    // The type is compared as a whole, so in the last row 0x800000 together with 0x4000 picks no
    // setter. The untextured row keeps the stored colour op 6, although SetStageUntextured called
    // directly stores 4; reading a block and calling the setter differ there.
    const Case cases[] = {{0x100000, 6, false},         {0x400000, 4, true},  {0x800000, 2, true},
                          {0x1000000, 5, true},         {0x8000000, 4, true}, {0x80000000, 6, false},
                          {0x4000 | 0x800000, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Material410 m;
        Stage410 s;
        s.type = c.type;
        s.colorOp = 6;
        s.pair1[0] = 5;
        s.pair2[1] = 4.0f;
        m.stages = {s};
        MaterialLib lib;
        ASSERT_EQ(Read410(lib, Block410({m})), 0);
        const MaterialStage& stage = lib.firstMaterial->stages[0];
        EXPECT_EQ(stage.type, c.type);
        EXPECT_EQ(stage.colorOp, c.colorOp);
        EXPECT_EQ(stage.pair1[0], c.pairsReset ? 0 : 5);
        EXPECT_EQ(stage.pair2[1], c.pairsReset ? 1.0f : 4.0f);
    }
}

TEST(MaterialBlock410Test, AStageOfOneFrameHasNoFrameFields) {
    Material410 m;
    Stage410 s;
    s.frames = 1;
    s.type = 0x400000;
    // Two equal stages are needed for the check. If the reader expected frame fields in the first
    // one, the second would be read from the wrong place and its type would not match.
    m.stages = {s, s};
    MaterialLib lib;
    ASSERT_EQ(Read410(lib, Block410({m})), 0);
    EXPECT_EQ(lib.firstMaterial->stages[1].type, 0x400000u);

    // Frame counts of 0 or less also carry no frame fields; the stage keeps one bitmap.
    for (int32_t frames : {0, -3}) {
        m.stages[0].frames = frames;
        MaterialLib other;
        ASSERT_EQ(Read410(other, Block410({m})), 0) << frames;
        EXPECT_EQ(other.firstMaterial->stages[0].frameCount, 1);
    }
}

TEST(MaterialBlock410Test, EightStagesAreReadButTakeNoTypeSetter) {
    Material410 m;
    Stage410 s;
    s.type = 0x800000;
    s.colorOp = 6;
    // Eight is the largest count accepted, but the type setters refuse to act on a material that
    // has eight stages. The stored colour op 6 therefore stays, and the reflection flag is not
    // added to the material.
    m.stages.assign(8, s);
    MaterialLib lib;
    ASSERT_EQ(Read410(lib, Block410({m})), 0);
    ASSERT_EQ(lib.firstMaterial->StageCount(), 8);
    EXPECT_EQ(lib.firstMaterial->stages[7].colorOp, 6);
    EXPECT_EQ(lib.firstMaterial->flags & Material::kFlagReflection, 0u);
}

TEST(MaterialBlock410Test, DuplicateNamesKeepTheFirst) {
    Material410 first;
    first.name = "SAME";
    first.power = 2.0f;
    Material410 second = first;
    second.power = 9.0f;
    // The duplicate carries a stage so that its record is longer than the first. The reader has to
    // go through that stage although it drops the material, or OTHER would not be found where it
    // starts.
    second.stages = {Stage410{}};
    Material410 other;
    other.name = "OTHER";
    MaterialLib lib;
    ASSERT_EQ(Read410(lib, Block410({first, second, other})), 0);
    EXPECT_EQ(Names(lib), (std::vector<std::string>{"SAME", "OTHER"}));
    EXPECT_EQ(lib.firstMaterial->power, 2.0f);
    EXPECT_EQ(lib.firstMaterial->StageCount(), 0);
}

TEST(MaterialBlock410Test, UnusedMaterialsAreNotMarkedInUse) {
    Material410 m;
    m.flags = Material::kFlagKeepUnused;
    MaterialLib lib;
    ASSERT_EQ(Read410(lib, Block410({m})), 0);
    // 0x8000 keeps the in use bit 0x1 off when a block is read. AddMaterial does the opposite and
    // sets 0x1 even when that flag is passed.
    EXPECT_EQ(lib.firstMaterial->flags, 0x8002u);
}

TEST(MaterialBlock410Test, PerInstanceMaterialsCarryTheSuffixOfTheirInstance) {
    Material410 wheel;
    wheel.name = "WHEEL";
    wheel.flags = Material::kFlagPerInstance;
    const std::vector<uint8_t> block = Block410({wheel});
    MaterialLib scene;
    ASSERT_EQ(Read410(scene, block, FakeInstance(0x401000)), 0);
    ASSERT_EQ(Read410(scene, block, FakeInstance(0x401000)), 0); // same instance: the same name again
    ASSERT_EQ(Read410(scene, block, FakeInstance(0x10)), 0);
    // Three reads leave two materials: the suffix makes the second read a duplicate of the first,
    // while another instance address gives another name. The lookup by base name below then
    // returns the first of the two.
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"WHEELUDdY", "WHEEL<0H0"}));
    EXPECT_STREQ(scene.firstMaterial->suffix, "UDdY");
    EXPECT_EQ(scene.FindMaterial("wheel"), scene.firstMaterial);

    // The longest name a field holds still fits with its suffix.
    wheel.name = std::string(31, 'L');
    MaterialLib other;
    ASSERT_EQ(Read410(other, Block410({wheel}), FakeInstance(0x10)), 0);
    EXPECT_EQ(std::string(other.firstMaterial->name), std::string(31, 'L') + "<0H0");
}

TEST(MaterialBlock410Test, AMeshLibraryMergesIntoTheScenesByName) {
    MaterialLib scene;
    ASSERT_EQ(scene.AddMaterial("ROAD", 0, 0, "scene.bmp", nullptr), 0);
    Material410 road;
    road.name = "ROAD";
    road.stages = {Stage410{}};
    Material410 grass;
    grass.name = "GRASS";
    const std::vector<uint8_t> block = Block410({road, grass});

    // The mesh reads its block twice: into a library of its own, then into the scene's.
    ImageReader reader;
    reader.Open(block);
    MaterialLib local;
    ASSERT_EQ(local.ReadBlock410(nullptr, reader), 0);
    const size_t end = reader.Tell();
    ASSERT_EQ(reader.Seek(0), 0);
    ASSERT_EQ(scene.ReadBlock410(nullptr, reader), 0);
    // The second read drops ROAD as a duplicate but has to end at the same position as the first,
    // because whatever follows the block is read from there.
    EXPECT_EQ(reader.Tell(), end);

    EXPECT_EQ(local.materialCount, 2);
    EXPECT_EQ(Names(scene), (std::vector<std::string>{"ROAD", "GRASS"}));
    EXPECT_STREQ(scene.firstMaterial->stages[0].name, "SCENE.BMP") << "the scene's copy stays";
    // Chunks name materials by number in the mesh library and by name in the scene's.
    EXPECT_EQ(scene.FindMaterial(local.GetMaterial(1)->name), scene.GetMaterial(1));
}

TEST(MaterialBlock410Test, RefusesMoreThanEightStages) {
    Material410 m;
    m.name = "MANY";
    // One more than the accepted eight. The name is read before the count, so the message can
    // include it, and the material does not reach the list.
    m.stages.assign(9, Stage410{});
    MaterialLib lib;
    EXPECT_EQ(Read410(lib, Block410({m})), -1);
    EXPECT_EQ(ErrorText(), "Too many stages in material MANY");
    EXPECT_EQ(lib.materialCount, 0);

    m.stages.clear();
    // Taken as a signed number this count is -2, which a signed comparison with 8 would let
    // through. It has to be treated as unsigned or have its sign checked.
    m.stageCount = 0xFFFFFFFF - 1; // a hostile count with nothing behind it
    EXPECT_EQ(Read410(lib, Block410({m})), -1);
    EXPECT_EQ(ErrorText(), "Too many stages in material MANY");
}

TEST(MaterialBlock410Test, RefusesFrameListsBeyondTheBitmaps) {
    // The length of the list is not tied to the number of bitmaps, but each entry must lie in 0 to
    // frames - 1: with three bitmaps, 2 is accepted and 3 is refused. The number of bitmaps has
    // its own limit, kMaxFrameCount, which is itself still allowed.
    struct Case {
        int32_t frames;
        std::vector<int32_t> list;
        const char* error; // null: accepted
    };
    const Case cases[] = {
        {3, {0, 1, 2}, nullptr},
        {3, {0, 3}, "Frame index out of range in material ANIM"},
        {3, {-1}, "Frame index out of range in material ANIM"},
        {2, {1, 1, 1, 1, 1, 1}, nullptr}, // a list longer than the bitmaps repeats them
        {2, {}, nullptr},
        {MaterialLib::kMaxFrameCount, {MaterialLib::kMaxFrameCount - 1}, nullptr},
        {MaterialLib::kMaxFrameCount + 1, {0}, "Too many frames in material ANIM"},
        {INT32_MAX, {0}, "Too many frames in material ANIM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        Material410 m;
        m.name = "ANIM";
        Stage410 s;
        s.frames = c.frames;
        s.list = c.list;
        m.stages = {s};
        MaterialLib lib;
        const int result = Read410(lib, Block410({m}));
        if (c.error == nullptr) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(lib.firstMaterial->stages[0].frameList, c.list);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(ErrorText(), c.error);
            EXPECT_EQ(lib.materialCount, 0);
        }
    }
}

TEST(MaterialBlock410Test, RefusesUnterminatedNames) {
    // The first pass damages the name of the material and the second the name of its stage. In the
    // second the material's own name is good, yet the material must not be left in the library
    // half read.
    for (bool stageName : {false, true}) {
        SCOPED_TRACE(stageName);
        Material410 m;
        m.stages = {Stage410{}};
        (stageName ? m.stages[0].terminated : m.terminated) = false;
        MaterialLib lib;
        EXPECT_EQ(Read410(lib, Block410({m})), -1);
        EXPECT_EQ(ErrorText(), "Unterminated name in material library");
        EXPECT_EQ(lib.materialCount, 0);
    }
}

TEST(MaterialBlock410Test, RefusesHostileCountsWithoutReadingPastTheBlock) {
    Material410 m;
    Stage410 s;
    s.frames = 2;
    s.list = {0, 1};
    m.stages = {s};
    std::vector<uint8_t> block = Block410({m});
    // The frame list length lies 32 + 4 + 64 + 12 + 32 + 12 bytes into the first material.
    const size_t lengthAt = 4 + 32 + 4 + 64 + 4 + 4 + 4 + 32 + 4 + 4 + 4;
    ASSERT_EQ(block[lengthAt], 2);
    // The lengths cover different ways to get a size check wrong. 0x80000000 and 0xFFFFFFFF are
    // negative as signed numbers, and 0x80000000 times 4 wraps to 0 in 32 bits. 1000 is a
    // plausible number, but needs 4000 bytes where the whole block has 216.
    for (uint32_t hostile : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 1000u}) {
        std::vector<uint8_t> bad = block;
        for (int i = 0; i < 4; ++i) {
            bad[lengthAt + static_cast<size_t>(i)] = static_cast<uint8_t>(hostile >> (8 * i));
        }
        MaterialLib lib;
        EXPECT_EQ(Read410(lib, bad), -1) << hostile;
        EXPECT_EQ(ErrorText(), "Material library truncated");
    }

    MaterialLib lib;
    EXPECT_EQ(Read410(lib, Block410({m}, 0xFFFFFFFF - 1)), -1); // far more materials than the block holds
    EXPECT_EQ(lib.materialCount, 1) << "materials read before the fault stay";
}

TEST(MaterialBlock410Test, EveryTruncationFailsCleanly) {
    Material410 plain;
    plain.name = "PLAIN";
    plain.stages = {Stage410{}};
    const std::vector<uint8_t> block = Block410({RichMaterial(), plain});
    // Starts with an empty image, where even the material count is missing, and ends one byte
    // short. The last material is thus incomplete in every round, so at most the first one may be
    // in the library.
    for (size_t length = 0; length < block.size(); ++length) {
        // The shortened bytes go into a vector of their own, so that a read past the cut leaves
        // the allocation and an address sanitizer can see it. Passing a smaller size over the full
        // block would hide it.
        const std::vector<uint8_t> cut(block.begin(), block.begin() + static_cast<long>(length));
        MaterialLib lib;
        ASSERT_EQ(Read410(lib, cut), -1) << length;
        ASSERT_FALSE(ErrorText().empty()) << length;
        ASSERT_LE(lib.materialCount, 1) << length;
    }
    // The uncut block must succeed, which shows that the refusals above came from the cuts and not
    // from a bad record.
    MaterialLib lib;
    EXPECT_EQ(Read410(lib, block), 0);
    EXPECT_EQ(lib.materialCount, 2);
}

// Flips bytes of a good block with a fixed generator: every outcome is a result, never a crash or a read
// outside the image (the sanitizers watch).
TEST(MaterialBlockTest, MangledBlocksNeverReadOutsideTheImage) {
    Material401 old;
    old.textures = {"a.bmp", "b.bmp"};
    old.animation = true;
    old.video = "v.bik";
    old.frameBase = "f.bmp";
    old.frames = 2;
    old.list = {0, 1, 1};
    old.reflection = true;
    old.reflectionName = "r.bmp";
    const std::vector<uint8_t> blocks[2] = {Block410({RichMaterial(), RichMaterial()}), Block401({old, old})};
    // The fixed start value makes a failing round repeat exactly. One sequence runs through both
    // versions, so changing the number of rounds for the first also changes the damage done to the
    // second.
    uint32_t state = 12345;
    for (int version = 0; version < 2; ++version) {
        for (int round = 0; round < 400; ++round) {
            std::vector<uint8_t> bad = blocks[version];
            // One to four bytes are changed in a round. Every third round writes 0xFF, which tends
            // to give huge or negative counts, and the others write a byte from the generator.
            // Position and value come from the upper bits, because the low bits of such a
            // generator repeat after short periods.
            for (int flips = 0; flips < 1 + round % 4; ++flips) {
                state = state * 1664525u + 1013904223u;
                const size_t at = (state >> 8) % bad.size();
                state = state * 1664525u + 1013904223u;
                bad[at] = round % 3 == 0 ? 0xFF : static_cast<uint8_t>(state >> 24);
            }
            MaterialLib lib;
            ImageReader reader;
            reader.Open(bad);
            const int result =
                version == 0 ? lib.ReadBlock410(nullptr, reader) : lib.ReadBlock401(nullptr, reader);
            EXPECT_TRUE(result == 0 || result == -1);
            EXPECT_LE(reader.Tell(), bad.size());
            // The list is checked after a refusal too, because materials read before the fault
            // stay in the library. Whatever got in must keep the limits that later users rely on:
            // stage count, terminated name and frame indices below the frame count.
            for (const Material* m = lib.firstMaterial; m != nullptr; m = m->next) {
                EXPECT_LE(m->StageCount(), Material::kMaxStages);
                EXPECT_LT(std::strlen(m->name), Material::kNameSize);
                for (const MaterialStage& s : m->stages) {
                    for (int32_t index : s.frameList) {
                        EXPECT_TRUE(index >= 0 && index < s.frameCount);
                    }
                }
            }
        }
    }
}

TEST(MaterialBlock401Test, ReadsAPlainMaterial) {
    Material401 m;
    m.colour = 0x01ABCDEF;
    m.blend = 0x00020002; // ONE, ONE
    m.oldFlags = 0x100;   // generated MIP levels
    m.mip = 0;
    MaterialLib lib;
    ASSERT_EQ(Read401(lib, Block401({m})), 0);
    const Material* mat = lib.firstMaterial;
    ASSERT_NE(mat, nullptr);
    EXPECT_STREQ(mat->name, "KERB") << "4.01 names are upper-cased";
    // 0x20 comes from the factors 2 and 2: a source of ONE is not enough to count as unblended,
    // the destination has to be ZERO as well. 0x2 and 0x1 are added as for a 4.10 material.
    EXPECT_EQ(mat->flags, 0x20u | 0x2 | 0x1);
    EXPECT_EQ(mat->ambient[1], 0.2f);
    EXPECT_EQ(mat->diffuse[2], 0.6f);
    EXPECT_EQ(mat->specular[0], 0.7f);
    EXPECT_EQ(mat->emissive[2], 0.5f);
    EXPECT_EQ(mat->power, 4.0f);
    EXPECT_EQ(mat->destBlend, 2);
    ASSERT_EQ(mat->StageCount(), 1);
    const MaterialStage& s = mat->stages[0];
    EXPECT_STREQ(s.name, "KERB.BMP");
    EXPECT_EQ(s.type, MaterialStage::kTypeBase);
    EXPECT_EQ(s.frameCount, 1);
    // The old flag 0x100 becomes stage flag 0x8, and in that mode the stored level 0 becomes -1.
    EXPECT_EQ(s.flags, 0x8u);
    EXPECT_EQ(s.mipLevelsMinusOne, -1);
    EXPECT_EQ(s.pair1[0], 3);
    EXPECT_EQ(s.pair1[1], 4);
    EXPECT_EQ(s.pair2[0], 2.0f);
    EXPECT_EQ(s.pair2[1], 0.5f);
    EXPECT_EQ(s.color, 0xABCDEFu);
    EXPECT_EQ(s.alphaLevel, 127);
}

TEST(MaterialBlock401Test, KeepsTheFirstOfSeveralTextureNames) {
    Material401 m;
    m.textures = {"first.bmp", "second.bmp", "third.bmp"};
    // The second record shows that the two surplus names were read and dropped. If they had been
    // left in the block, this record would start in the wrong place.
    Material401 next;
    next.name = "next";
    MaterialLib lib;
    ASSERT_EQ(Read401(lib, Block401({m, next})), 0);
    ASSERT_EQ(lib.materialCount, 2);
    EXPECT_STREQ(lib.firstMaterial->stages[0].name, "FIRST.BMP");
    EXPECT_EQ(lib.firstMaterial->StageCount(), 1);
    EXPECT_STREQ(lib.GetMaterial(1)->name, "NEXT");
}

TEST(MaterialBlock401Test, AnimationPartsGiveFramesOrAVideo) {
    Material401 frames;
    frames.textures = {"ignored.bmp"};
    frames.animation = true;
    frames.video = "seq";
    frames.frameBase = "flag.bmp";
    frames.frames = 3;
    frames.list = {0, 1, 2, 1};
    frames.playback = 3;
    frames.fps = 8.0f;
    MaterialLib lib;
    ASSERT_EQ(Read401(lib, Block401({frames})), 0);
    const Material* m = lib.firstMaterial;
    // The texture and the animation each count as a stage, although both belong to stage 0, where
    // the frame base name replaces the texture name.
    ASSERT_EQ(m->StageCount(), 2);
    const MaterialStage& s = m->stages[0];
    EXPECT_STREQ(s.name, "FLAG.BMP");
    EXPECT_EQ(s.frameCount, 3);
    EXPECT_EQ(s.frameList, (std::vector<int32_t>{0, 1, 2, 1}));
    EXPECT_EQ(s.playbackMode, 3u);
    // The 4.01 record stores a rate, so 8 frames per second become 1 / 8 = 0.125 seconds.
    EXPECT_EQ(s.frameTime, 0.125f);
    EXPECT_EQ(s.type, MaterialStage::kTypeBase);
    // The second counted stage stays as constructed.
    EXPECT_STREQ(m->stages[1].name, "");
    EXPECT_EQ(m->stages[1].type, MaterialStage::kTypeBase);

    for (const char* base : {"", "flag.bmp"}) {
        Material401 video = frames;
        video.textures.clear();
        video.video = "intro.bik";
        video.frameBase = base;
        // Frames need both a base name and a positive number of frames. The first pass has three
        // frames without a base and the second a base without frames, and each has to fall back to
        // the video. The frame list still in the record is read and dropped.
        video.frames = base[0] == '\0' ? 3 : 0;
        video.pair1[0] = 6;
        MaterialLib vlib;
        ASSERT_EQ(Read401(vlib, Block401({video})), 0) << base;
        const Material* v = vlib.firstMaterial;
        ASSERT_EQ(v->StageCount(), 1);
        EXPECT_STREQ(v->stages[0].name, "INTRO.BIK");
        EXPECT_EQ(v->stages[0].type, MaterialStage::kTypeVideo);
        EXPECT_EQ(v->stages[0].frameCount, 1);
        EXPECT_TRUE(v->stages[0].frameList.empty());
        EXPECT_EQ(v->stages[0].pair1[0], 6) << "the record's pairs come after the setter";
    }
}

TEST(MaterialBlock401Test, AReflectionGoesToStageOne) {
    Material401 m;
    m.reflection = true;
    m.reflectionName = "chrome.bmp";
    m.oldFlags = 0x80 | 0x20; // MIP files; reflection
    m.mip = 4;
    MaterialLib lib;
    ASSERT_EQ(Read401(lib, Block401({m})), 0);
    const Material* mat = lib.firstMaterial;
    // The reflection goes to index 1, leaving the texture at index 0. The record has no field for
    // the texture coordinate set; the reader chooses 1 for this stage. The MIP flag and level of
    // the record apply to both stages.
    ASSERT_EQ(mat->StageCount(), 2);
    const MaterialStage& s1 = mat->stages[1];
    EXPECT_STREQ(s1.name, "CHROME.BMP");
    EXPECT_EQ(s1.type, MaterialStage::kTypeReflection);
    EXPECT_EQ(s1.colorOp, 2);
    EXPECT_EQ(s1.texCoordSet, 1);
    EXPECT_EQ(s1.frameCount, 1);
    EXPECT_EQ(s1.flags, 0x4u);
    EXPECT_EQ(s1.mipLevelsMinusOne, 4);
    EXPECT_EQ(mat->stages[0].mipLevelsMinusOne, 4);
    EXPECT_EQ(mat->flags, 0x80u | 0x3);
}

TEST(MaterialBlock401Test, OldFlagsTranslate) {
    // One old bit is set at a time, along with the material flag and the stage flag it should turn
    // into. Rows with two zeros are bits that leave no trace in the result.
    struct Case {
        uint32_t oldBit;
        uint32_t materialFlag;
        uint32_t stageFlag;
    };
    const Case cases[] = {
        {0x8, 0x20, 0},     {0x10, 0x40, 0}, {0x20, 0x80, 0},    {0x800, 0x100, 0}, {0x1000, 0, 0x1},
        {0x4000, 0, 0x2},   {0x80, 0, 0x4},  {0x100, 0, 0x8},    {0x400, 0, 0x80},  {0x2000, 0, 0},
        {0x8000, 0, 0x200}, {0x1, 0, 0},     {0x40000000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldBit);
        Material401 m;
        m.oldFlags = c.oldBit;
        MaterialLib lib;
        ASSERT_EQ(Read401(lib, Block401({m})), 0);
        // The 0x3 is what every material in this table receives. The default factors ONE and ZERO
        // add no blend flag, so the 0x20 of the first row can come only from the old bit.
        EXPECT_EQ(lib.firstMaterial->flags, c.materialFlag | 0x3);
        EXPECT_EQ(lib.firstMaterial->stages[0].flags, c.stageFlag) << "0x2000 gives 0x100, which is dropped";
    }
}

TEST(MaterialBlock401Test, ARecordWithoutStagesGetsTheStagesTheReaderFills) {
    struct Case {
        const char* what;
        bool reflection;
        int32_t stages;
    };
    // The texture count and the animation are both empty here, yet the reader writes to stage 0,
    // and to stage 1 for a reflection. It has to create as many stages as it fills: 1 or 2.
    const Case cases[] = {{"nothing at all", false, 1}, {"a reflection only", true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Material401 m;
        m.textures.clear();
        m.reflection = c.reflection;
        m.reflectionName = "env.bmp";
        MaterialLib lib;
        ASSERT_EQ(Read401(lib, Block401({m})), 0);
        const Material* mat = lib.firstMaterial;
        ASSERT_EQ(mat->StageCount(), c.stages);
        EXPECT_STREQ(mat->stages[0].name, "");
        EXPECT_EQ(mat->stages[0].type, MaterialStage::kTypeBase);
        if (c.reflection) {
            EXPECT_EQ(mat->stages[1].type, MaterialStage::kTypeReflection);
        }
    }
}

TEST(MaterialBlock401Test, DuplicatesAndMergesKeepTheFirst) {
    Material401 a;
    a.name = "dup";
    a.power = 1.0f;
    Material401 b = a;
    // The two names differ in case alone and become equal once upper-cased, so the comparison has
    // to use the converted name.
    b.name = "DUP";
    b.power = 2.0f;
    MaterialLib lib;
    ASSERT_EQ(Read401(lib, Block401({a, b})), 0);
    EXPECT_EQ(lib.materialCount, 1);
    EXPECT_EQ(lib.firstMaterial->power, 1.0f);
}

TEST(MaterialBlock401Test, RefusesBadFramesAndUnterminatedNames) {
    Material401 anim;
    anim.name = "anim";
    anim.animation = true;
    anim.video = "seq";
    anim.frameBase = "f.bmp";
    anim.frames = 2;
    anim.list = {0, 2};
    // The same library takes all the refused blocks. The count of 0 at the end therefore shows
    // that no attempt left a material behind.
    MaterialLib lib;
    EXPECT_EQ(Read401(lib, Block401({anim})), -1);
    EXPECT_EQ(ErrorText(), "Frame index out of range in material ANIM");

    // A test against the upper limit alone would let a negative index through in signed
    // arithmetic.
    anim.list = {0, -1};
    EXPECT_EQ(Read401(lib, Block401({anim})), -1);
    EXPECT_EQ(ErrorText(), "Frame index out of range in material ANIM");

    anim.list = {0};
    anim.frames = MaterialLib::kMaxFrameCount + 1;
    EXPECT_EQ(Read401(lib, Block401({anim})), -1);
    EXPECT_EQ(ErrorText(), "Too many frames in material ANIM");

    Material401 unterminated;
    unterminated.terminated = false;
    EXPECT_EQ(Read401(lib, Block401({unterminated})), -1);
    EXPECT_EQ(ErrorText(), "Unterminated name in material library");
    EXPECT_EQ(lib.materialCount, 0);
}

TEST(MaterialBlock401Test, EveryTruncationFailsCleanly) {
    Material401 m;
    m.name = "full";
    m.textures = {"a.bmp", "b.bmp"};
    m.animation = true;
    m.video = "seq";
    m.frameBase = "f.bmp";
    m.frames = 2;
    m.list = {0, 1};
    m.reflection = true;
    m.reflectionName = "r.bmp";
    const std::vector<uint8_t> block = Block401({m, Material401{}});
    for (size_t length = 0; length < block.size(); ++length) {
        const std::vector<uint8_t> cut(block.begin(), block.begin() + static_cast<long>(length));
        MaterialLib lib;
        ASSERT_EQ(Read401(lib, cut), -1) << length;
        ASSERT_FALSE(ErrorText().empty()) << length;
        ASSERT_LE(lib.materialCount, 1) << length;
    }
    MaterialLib lib;
    EXPECT_EQ(Read401(lib, block), 0);
    EXPECT_EQ(lib.materialCount, 2);

    // A texture count far beyond the block is refused at once.
    std::vector<uint8_t> hostile = Block401({Material401{}});
    // The texture count follows the material count (4 bytes) and the first name (32 bytes). The
    // four bytes together make it 0xFFFFFFFF.
    hostile[4 + 32] = 0xFF;
    hostile[4 + 33] = 0xFF;
    hostile[4 + 34] = 0xFF;
    hostile[4 + 35] = 0xFF;
    EXPECT_EQ(Read401(lib, hostile), -1);
    EXPECT_EQ(ErrorText(), "Material library truncated");
}

} // namespace

namespace {

TEST(MaterialColours, BlocksReadBackAsBytes) {
    Material material;
    material.ambient[0] = 1.0f;
    material.ambient[3] = 0.5f;
    material.diffuse[1] = 0.25f;
    material.specular[2] = 2.0f; // out of range: clamped
    material.emissive[0] = 0.1f;
    uint32_t colour = 0;
    ASSERT_EQ(material.GetColor(1, &colour), 0);
    // The alpha is in the top byte and red comes next: 0.5 gives 127 or 0x7F and 1.0 gives 0xFF,
    // while the two zero components stay 00.
    EXPECT_EQ(colour, 0x7FFF0000u);
    ASSERT_EQ(material.GetColor(2, &colour), 0);
    // The alpha byte is masked off, so this looks at the colour alone: 0.25 times 255 is 63.75,
    // cut to 63 or 0x3F.
    EXPECT_EQ(colour & 0xFFFFFF, 0x003F00u);
    int32_t r = -1;
    int32_t g = -1;
    int32_t b = -1;
    ASSERT_EQ(material.GetColorParts(3, &r, &g, &b), 0);
    EXPECT_EQ(b, 255);
    // Outputs that are not wanted may be null. Red is 0.1 times 255, or 25.5, cut to 25.
    ASSERT_EQ(material.GetColorParts(4, &r, nullptr, nullptr), 0);
    EXPECT_EQ(r, 25);
    EXPECT_EQ(material.GetColor(5, &colour), -1);
    EXPECT_EQ(material.GetColorParts(0, &r, &g, &b), -1);
}

} // namespace

} // namespace material_test

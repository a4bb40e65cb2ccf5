/*
 * Checks how materials get their textures: file names for animation frames, lookup of bitmaps in
 * the library, loading, sharing and releasing, load progress, reflection mappers and video stages.
 * The first tests use plain objects. The later ones run on a fixture that makes its own scene the
 * engine's current one, writes small single-colour images to a scratch folder, adds materials
 * naming them, loads, and reads pixels, use counts and list lengths back. State passes through the
 * global engine records and graphics device, so the fixture saves the settings it changes and puts
 * them back. Stage settings such as frame count, type or suffix are set between adding a material
 * and loading it.
 */
#include "engine/material_textures.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/load_progress.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/reflection_mapper.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/video_texture.h"
#include "engine/view.h"
#include "gfx_device_fixture.h"
#include "lib/image_sets.h"
#include "lib/images.h"
#include "platform/movie/writer/movie_writer.h"
#include "temp_dir.h"

namespace gfxdevicetest {
namespace {

// The top byte is alpha and is fully opaque here. Colours read back from a texture are compared as
// whole 32-bit words, so a wrong alpha fails a test just as a wrong hue does.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Copies by range, so zero bytes inside an image survive; building the string from a char pointer
// would stop at the first of them.
std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A number goes in when the count is above one. It has at least two digits and stands before the
// last dot, so frame 1 of "A.B.C" is "A.B01.C", while frame 100 simply grows to three digits. A
// name without a dot gets ".BMP", and null is treated like an empty name.
TEST(StageFrameFileNameTest, FramesAreNumberedBeforeTheExtension) {
    struct Case {
        const char* name;
        int32_t frame;
        int32_t count;
        const char* expected;
    };
    const Case cases[] = {
        {"FLAG.TGA", 0, 3, "FLAG00.TGA"}, {"FLAG.TGA", 2, 3, "FLAG02.TGA"},  {"FLAG", 1, 3, "FLAG01.BMP"},
        {"FLAG.TGA", 0, 1, "FLAG.TGA"},   {"FLAG", 0, 1, "FLAG.BMP"},        {"A.B.C", 1, 2, "A.B01.C"},
        {"FLAG", 12, 20, "FLAG12.BMP"},   {"FLAG", 100, 101, "FLAG100.BMP"}, {"", 0, 1, ".BMP"},
        {nullptr, 0, 1, ".BMP"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StageFrameFileName(c.name, c.frame, c.count), c.expected);
    }
}

// Lookup ignores case and whatever follows the first dot, but the rest must match in full: "FLAG"
// does not find "FLAG00". A match on a later frame returns the address of that element, not the
// head of its array.
TEST(MaterialLibTextureTest, TexturesAreFoundByTheirNameBeforeTheFirstDot) {
    MaterialLib library;
    Bitmap2D* wall = new Bitmap2D[1];
    std::strcpy(wall->name, "WALL.BMP");
    Bitmap2D* flag = new Bitmap2D[3];
    // AddBitmaps receives a bare pointer, so the array itself has to carry its length. It must
    // equal the size given to new[], since code that walks the frames relies on it.
    flag->SetFrameCount(3);
    std::strcpy(flag[0].name, "FLAG00.TGA");
    std::strcpy(flag[1].name, "FLAG01.TGA");
    std::strcpy(flag[2].name, "FLAG02.TGA");
    library.AddBitmaps(wall);
    library.AddBitmaps(flag);

    struct Case {
        const char* name;
        const Bitmap2D* expected;
    };
    const Case cases[] = {
        {"WALL.BMP", wall},       {"wall.tga", wall},   {"Wall", wall},
        {"flag01.bmp", &flag[1]}, {"FLAG02", &flag[2]}, {"FLAG", nullptr},
        {"WALL2.BMP", nullptr},   {"", nullptr},        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "null");
        EXPECT_EQ(library.FindTexture(c.name), c.expected);
    }

    // StripExtension cuts the string in place at the first dot and returns 1 if it cut, 0 if there
    // was no dot. "A.B.C" therefore becomes "A", unlike frame numbering, which works from the last
    // dot.
    struct Strip {
        const char* name;
        int result;
        const char* after;
    };
    const Strip strips[] = {{"A.B.C", 1, "A"}, {"NAME", 0, "NAME"}, {"", 0, ""}, {".X", 1, ""}};
    for (const Strip& s : strips) {
        // The function writes into its argument, so each name is copied out of its string literal
        // first.
        char buffer[16];
        std::strcpy(buffer, s.name);
        EXPECT_EQ(MaterialLib::StripExtension(buffer), s.result) << s.name;
        EXPECT_STREQ(buffer, s.after);
    }
    EXPECT_EQ(MaterialLib::StripExtension(nullptr), 0);
}

// Phase 1 fills 0 to 20 percent by instances and phase 2 fills 20 to 100 by steps. With 2 of 8
// steps remaining the result is 20 + 80 * 6/8 = 80. A total of zero counts as a finished phase
// instead of dividing by zero: 20 in phase 1, 100 in phase 2. Phases 0 and 3 ignore the counters
// and give 0 and 100.
TEST(LoadProgressTest, PhasesMapTheirCountersOntoThePercentage) {
    LoadProgress progress;
    struct Case {
        int32_t phase;
        int32_t remainingInstances, totalInstances, remainingSteps, totalSteps;
        float percent;
    };
    const Case cases[] = {
        {0, 5, 10, 5, 10, 0.0f}, {1, 10, 10, 0, 0, 0.0f}, {1, 5, 10, 0, 0, 10.0f},
        {1, 0, 10, 0, 0, 20.0f}, {1, 0, 0, 0, 0, 20.0f},  {2, 0, 0, 8, 8, 20.0f},
        {2, 0, 0, 2, 8, 80.0f},  {2, 0, 0, 0, 0, 100.0f}, {3, 7, 10, 7, 10, 100.0f},
    };
    // One object serves the whole table, so each case sets all five fields; otherwise a value from
    // the case before would leak into the result.
    for (const Case& c : cases) {
        progress.phase = c.phase;
        progress.remainingInstances = c.remainingInstances;
        progress.totalInstances = c.totalInstances;
        progress.remainingSteps = c.remainingSteps;
        progress.totalSteps = c.totalSteps;
        EXPECT_FLOAT_EQ(progress.Percent(), c.percent) << c.phase << " " << c.remainingSteps;
    }
    progress.Reset();
    EXPECT_EQ(progress.phase.load(), 0);
    EXPECT_EQ(progress.totalSteps.load(), 0);
}

// The callbacks are free functions with no object to store into, so reports collect here. The
// vector outlives a test, which is why its users clear it first, and it has no lock, so reports
// must come from one thread at a time.
std::vector<std::pair<int32_t, float>> gReports;
void RecordReport(int32_t startFlag, float percent) {
    gReports.emplace_back(startFlag, percent);
}

// Five reports are attempted with the callback set and three arrive. With 1000 instances, 995
// remaining is 20 * 5/1000 = 0.1 percent and is dropped, while 980 remaining is 0.4 and passes.
// Phase 0 is dropped too.
TEST(LoadProgressTest, ReportsBelowAQuarterPercentAndInPhase0AreLeftOut) {
    LoadProgress progress;
    gReports.clear();
    progress.phase = 1;
    progress.totalInstances = 1000;
    progress.remainingInstances = 995; // 0.1 %
    progress.Report();                 // no callback yet
    progress.SetCallback(RecordReport, nullptr);
    progress.Report();
    progress.remainingInstances = 980; // 0.4 %
    progress.Report();
    progress.phase = 0;
    progress.Report();
    progress.phase = 2;
    progress.totalSteps = 4;
    progress.remainingSteps = 4;
    // StepDone lowers the counter first and then reports by itself: 3 of 4 steps remaining gives
    // 20 + 80 * 1/4 = 40 percent.
    progress.StepDone();
    progress.phase = 3;
    progress.Report();
    ASSERT_EQ(gReports.size(), 3u);
    EXPECT_EQ(gReports[0].first, 0);
    EXPECT_NEAR(gReports[0].second, 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ(gReports[1].second, 40.0f);
    EXPECT_FLOAT_EQ(gReports[2].second, 100.0f);
    EXPECT_EQ(progress.remainingSteps.load(), 3);
}

// Eight threads of 1000 steps each must take exactly 8000 off; a plain read and write would lose
// some of them. The counter starts at zero and ends at -8000, so it is not clamped. No callback is
// set here, which keeps the threads away from the unguarded report list.
TEST(LoadProgressTest, StepsCountDownAtomically) {
    LoadProgress progress;
    progress.remainingSteps = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&progress] {
            for (int i = 0; i < 1000; ++i) {
                progress.StepDone();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(progress.remainingSteps.load(), -8000);
}

// A device, a scratch folder as the current directory and a scene that is the engine's current scene; its
// library holds the materials. Stage MIP flags are on, as after the engine's start.
class MaterialTexturesTest : public GfxDeviceTest {
protected:
    // The base class goes first because the tests need its device. The three texture settings are
    // global to the process, so their old values are kept for TearDown before fixed ones replace
    // them. Making scene_ the list head is what lets a material load find a scene to add
    // reflection mappers to.
    void SetUp() override {
        GfxDeviceTest::SetUp();
        gEngineRecords.searchPaths.Reset();
        savedStageMips_ = gEngineRecords.stageMipFlags;
        savedReduction_ = gEngineRecords.textureReduction;
        savedCompression_ = gEngineRecords.textureCompression;
        gEngineRecords.stageMipFlags = 1;
        gEngineRecords.textureReduction = 0;
        gEngineRecords.textureCompression = 0;
        gEngineRecords.sceneListHead = &scene_;
    }

    // The global records outlive this fixture, so the pointer to scene_ and the progress callback
    // are cleared before the members are destroyed. Textures and render targets are released
    // before the base class takes the device down.
    void TearDown() override {
        gEngineRecords.sceneListHead = nullptr;
        gEngineRecords.stageMipFlags = savedStageMips_;
        gEngineRecords.textureReduction = savedReduction_;
        gEngineRecords.textureCompression = savedCompression_;
        gEngineRecords.loadProgress.SetCallback(nullptr, nullptr);
        gEngineRecords.loadProgress.Reset();
        UnloadAll();
        // A dynamic reflection stage may have used up a spare target during the test, leaving a
        // null slot. The loop takes each slot by reference so that it can be nulled after the
        // delete; a copy would leave a dangling pointer for the next test.
        for (Texture*& target : gGfxDevice.squareTargets) {
            if (target != nullptr) {
                target->Release();
                delete target;
                target = nullptr;
            }
        }
        GfxDeviceTest::TearDown();
    }

    // The library frees its arrays but not their textures: unload every frame while the device is there.
    void UnloadAll() {
        for (Bitmap2D* array = Library().firstBitmapArray; array != nullptr; array = array->next) {
            // An array whose frame count was never set still holds one bitmap, so a count of 0 is
            // taken as 1.
            for (int32_t i = 0; i < std::max(array->frameCount, 1); ++i) {
                array[i].Unload();
            }
        }
        // Destroy has to follow the loop, because it frees the arrays whose next links the loop
        // walks.
        Library().Destroy();
    }

    MaterialLib& Library() { return scene_.materialLib; }

    // Callers pass upper-case names because loading turns a material's texture name to upper case:
    // a stage given "wall.bmp" ends up with the bitmap "WALL.BMP".
    void WriteBmp(const std::string& name, uint32_t colour, int32_t side = 8) {
        dir_.Write(name, AsString(tools::EncodeBmp(tools::Image(side, side, colour), tools::BmpFormat::k24)));
    }

    // A material with one base stage on the texture (second name: a reflection stage 1).
    Material* Add(const char* name, const char* texture, uint32_t stageFlags = 0,
                  const char* second = nullptr) {
        // GoogleTest's ASSERT macros return without a value and cannot be used in a function that
        // returns one. A failed add is therefore recorded here and the caller may get null.
        EXPECT_EQ(Library().AddMaterial(name, 0, stageFlags, texture, second), kEngineOk) << ErrorText();
        Material* material = Library().FindMaterial(name);
        EXPECT_NE(material, nullptr);
        if (material != nullptr) {
            // Raises the load count from 0 to 1, so a single ReleaseTextures later is the last one
            // and really frees the textures.
            material->AddRef();
        }
        return material;
    }

    // Reads the first pixel of one level of the system-memory texture, which stands for the whole
    // image only when that is a single colour. A missing texture or surface gives 0; as the test
    // colours have alpha 0xFF, this makes the comparison fail instead of crashing the test.
    static uint32_t ColourOf(const Bitmap2D& bitmap, uint32_t level = 0) {
        if (bitmap.texture == nullptr || bitmap.texture->systemTexture == nullptr) {
            return 0;
        }
        gfx::Surface* surface = nullptr;
        if (gfx::Failed(bitmap.texture->systemTexture->GetSurfaceLevel(level, &surface))) {
            return 0;
        }
        const uint32_t colour = ReadSurface(surface)[0];
        surface->Release();
        return colour;
    }

    // Counts arrays, not frames: an animation of three frames is one. Each call also compares the
    // walked list with the library's stored count, so an add or removal that updates one without
    // the other is caught.
    int32_t ArrayCount() const {
        int32_t n = 0;
        for (const Bitmap2D* array = scene_.materialLib.firstBitmapArray; array != nullptr;
             array = array->next) {
            ++n;
        }
        EXPECT_EQ(n, scene_.materialLib.bitmapArrayCount);
        return n;
    }

    Scene scene_;
    // The order of these two members matters. cwd_ takes its path from dir_, so dir_ must be built
    // first, and since destruction runs in reverse, cwd_ goes before the folder does.
    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
    int32_t savedStageMips_ = 0;
    int32_t savedReduction_ = 0;
    int32_t savedCompression_ = 0;
};

// The second stage finds the array by name, ignoring case, and raises its use count instead of
// loading another. Each release lowers the count, 2 to 1 to 0, and the array leaves the library at
// zero.
TEST_F(MaterialTexturesTest, StagesNamingTheSameFileShareOneArray) {
    WriteBmp("WALL.BMP", kRed);
    Material* one = Add("ONE", "wall.bmp");
    Material* two = Add("TWO", "WALL.BMP");
    ASSERT_EQ(Library().LoadTextures(), kEngineOk) << ErrorText();
    EXPECT_EQ(one->flags & Material::kFlagNotLoaded, 0u);
    ASSERT_NE(one->stages[0].bitmaps, nullptr);
    EXPECT_EQ(one->stages[0].bitmaps, two->stages[0].bitmaps);
    Bitmap2D* array = one->stages[0].bitmaps;
    EXPECT_EQ(array->useCount, 2);
    EXPECT_EQ(ArrayCount(), 1);
    EXPECT_STREQ(array->name, "WALL.BMP");
    EXPECT_EQ(ColourOf(*array), kRed);

    // Releasing one keeps the bitmaps for the other; the released stage names no array any more.
    EXPECT_EQ(one->ReleaseTextures(), kEngineOk);
    // The material stays in use but is marked not loaded again, the state in which LoadTextures
    // accepts it.
    EXPECT_EQ(one->flags & (Material::kFlagInUse | Material::kFlagNotLoaded), 0x3u);
    EXPECT_EQ(one->stages[0].bitmaps, nullptr);
    EXPECT_EQ(array->useCount, 1);
    EXPECT_EQ(ColourOf(*two->stages[0].bitmaps), kRed);
    EXPECT_EQ(ArrayCount(), 1);

    EXPECT_EQ(two->ReleaseTextures(), kEngineOk);
    EXPECT_EQ(two->stages[0].bitmaps, nullptr);
    EXPECT_EQ(ArrayCount(), 0);
    // Released materials have nothing left to release.
    EXPECT_EQ(two->ReleaseTextures(), kEngineNotFound);
}

// A private stage gets an array of its own even when the same file is already loaded. The suffix
// goes into the bitmap's name before the extension, WALL + ab12 + .BMP, while the pixels still
// come from WALL.BMP, the one file written here.
TEST_F(MaterialTexturesTest, PrivateStagesNeverShareAndCarryTheMaterialSuffix) {
    WriteBmp("WALL.BMP", kRed);
    // Private stages make a material of their own even under a name that exists.
    ASSERT_EQ(Library().AddMaterial("PRIV", 0, MaterialStage::kFlagPrivate, "wall.bmp", nullptr), kEngineOk);
    ASSERT_EQ(Library().AddMaterial("PRIV", 0, MaterialStage::kFlagPrivate, "wall.bmp", nullptr), kEngineOk);
    Material* first = Library().FindMaterial("PRIV");
    ASSERT_NE(first, nullptr);
    // Lookup by name stops at the first match, so the second material of the same name is reached
    // through the list link.
    Material* second = first->next;
    ASSERT_NE(second, nullptr);
    // The suffixes have to be in place before the load, because the bitmap names are built from
    // them there.
    std::strcpy(first->suffix, "ab12");
    std::strcpy(second->suffix, "cd34");
    ASSERT_EQ(Library().LoadTextures(), kEngineOk) << ErrorText();
    ASSERT_NE(first->stages[0].bitmaps, nullptr);
    ASSERT_NE(second->stages[0].bitmaps, nullptr);
    EXPECT_NE(first->stages[0].bitmaps, second->stages[0].bitmaps);
    EXPECT_EQ(ArrayCount(), 2);
    EXPECT_STREQ(first->stages[0].bitmaps->name, "WALLab12.BMP");
    EXPECT_STREQ(second->stages[0].bitmaps->name, "WALLcd34.BMP");
    EXPECT_EQ(ColourOf(*second->stages[0].bitmaps), kRed);
}

// The file exists under its plain name, so the failure comes from the suffixed name alone. The
// error shows that full name, and neither the stage nor the library keeps an array.
TEST_F(MaterialTexturesTest, APrivateNameTooLongForItsSuffixFailsTheLoad) {
    const std::string file = std::string(56, 'L') + ".BMP"; // 60 characters: 64 with the suffix
    WriteBmp(file, kRed);
    ASSERT_EQ(Library().AddMaterial("LONG", 0, MaterialStage::kFlagPrivate, file.c_str(), nullptr),
              kEngineOk);
    Material* material = Library().FindMaterial("LONG");
    std::strcpy(material->suffix, "ab12");
    EXPECT_EQ(material->LoadTextures(-1), kEngineError);
    EXPECT_EQ(ErrorText(), "Bitmap name too long " + std::string(56, 'L') + "ab12.BMP");
    EXPECT_EQ(material->stages[0].bitmaps, nullptr);
    EXPECT_EQ(ArrayCount(), 0);
}

// The first case names its extension and the second does not, so frames are looked for as
// FLAG00.TGA and as BANNER00.BMP. Each frame has its own colour, which shows that the files land
// in order.
TEST_F(MaterialTexturesTest, AnimatedStagesLoadNumberedFrames) {
    const std::vector<tools::Image> frames = {tools::Image(8, 8, kRed), tools::Image(8, 8, kGreen),
                                              tools::Image(8, 8, kBlue)};
    std::string error;
    ASSERT_TRUE(tools::WriteNamedFiles(dir_.Path(), tools::EncodeFrameSet("FLAG.TGA", frames), &error))
        << error;
    ASSERT_TRUE(tools::WriteNamedFiles(dir_.Path(), tools::EncodeFrameSet("BANNER", frames), &error))
        << error;
    struct Case {
        const char* texture;
        const char* names[3];
    };
    const Case cases[] = {
        {"FLAG.TGA", {"FLAG00.TGA", "FLAG01.TGA", "FLAG02.TGA"}},
        {"BANNER", {"BANNER00.BMP", "BANNER01.BMP", "BANNER02.BMP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texture);
        Material* material = Add(c.texture, c.texture);
        // AddMaterial takes no frame count, so it is set by hand before loading. It decides how
        // many files are read and, when above one, that their names are numbered.
        material->stages[0].frameCount = 3;
        ASSERT_EQ(material->LoadTextures(-1), kEngineOk) << ErrorText();
        EXPECT_NE(material->flags & Material::kFlagAnimated, 0u);
        Bitmap2D* array = material->stages[0].bitmaps;
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array->frameCount, 3);
        EXPECT_EQ(array->useCount, 1);
        const uint32_t colours[3] = {kRed, kGreen, kBlue};
        for (int i = 0; i < 3; ++i) {
            EXPECT_STREQ(array[i].name, c.names[i]);
            EXPECT_EQ(ColourOf(array[i]), colours[i]);
        }
    }

    // A name matching a later frame of an animation is loaded on its own, not shared into the middle.
    Material* single = Add("SINGLE", "flag01.tga");
    // "flag01.tga" matches element 1 of the FLAG array, but a stage has to point at the head of an
    // array, the element the library's list links. With a frame count of 1 the name is used as it
    // stands and gets its own array, the third after FLAG and BANNER.
    ASSERT_EQ(single->LoadTextures(-1), kEngineOk) << ErrorText();
    ASSERT_NE(single->stages[0].bitmaps, nullptr);
    EXPECT_EQ(single->stages[0].bitmaps->frameCount, 1);
    EXPECT_EQ(ColourOf(*single->stages[0].bitmaps), kGreen);
    EXPECT_EQ(ArrayCount(), 3);
    EXPECT_EQ(Library().FindMaterial("FLAG.TGA")->stages[0].bitmaps->useCount, 1);

    // A stage naming an animation's first frame shares its array, and its material steps its own frames.
    Material* sharing = Add("SHARING", "flag00.tga");
    sharing->stages[0].frameCount = 3;
    ASSERT_EQ(sharing->LoadTextures(-1), kEngineOk) << ErrorText();
    EXPECT_EQ(sharing->stages[0].bitmaps, Library().FindMaterial("FLAG.TGA")->stages[0].bitmaps);
    EXPECT_NE(sharing->flags & Material::kFlagAnimated, 0u);
    EXPECT_EQ(ArrayCount(), 3);
}

// Frames 0 and 1 exist and the third does not, so the failure comes midway. The frames already
// read must not stay behind as a partly filled array.
TEST_F(MaterialTexturesTest, AMissingFrameFailsTheLoadAndLeavesNoArray) {
    WriteBmp("GAP00.BMP", kRed);
    WriteBmp("GAP01.BMP", kGreen);
    Material* material = Add("GAP", "gap");
    material->stages[0].frameCount = 3;
    EXPECT_EQ(material->LoadTextures(-1), kEngineError);
    EXPECT_EQ(ErrorText(), "Could not locate bitmap file GAP02.BMP");
    EXPECT_EQ(material->stages[0].bitmaps, nullptr);
    EXPECT_EQ(ArrayCount(), 0);
    // The failed material is still marked not loaded, so a load of the whole library tries it
    // again and meets the same missing file.
    EXPECT_EQ(Library().LoadTextures(), kEngineError);
}

// The argument is a stage index, or -1 for the whole material. Whether there is anything to load
// is checked before the index, so the same bad index can succeed on one material and fail on
// another.
TEST_F(MaterialTexturesTest, OnlyMaterialsInUseAndNotLoadedLoad) {
    WriteBmp("WALL.BMP", kRed);
    Material* material = Add("ONE", "wall.bmp", 0, "wall.bmp");
    ASSERT_EQ(material->LoadTextures(0), kEngineOk);
    // Loading one stage marks the material loaded: a later load of another stage does nothing.
    EXPECT_EQ(material->flags & Material::kFlagNotLoaded, 0u);
    EXPECT_NE(material->stages[0].bitmaps, nullptr);
    EXPECT_EQ(material->LoadTextures(1), kEngineOk);
    EXPECT_EQ(material->stages[1].bitmaps, nullptr);
    // The material has stages 0 and 1, so 2 is out of range, yet the call succeeds because the
    // material already counts as loaded.
    EXPECT_EQ(material->LoadTextures(2), kEngineOk);

    Material* unused = Add("UNUSED", "wall.bmp");
    unused->flags &= ~Material::kFlagInUse;
    EXPECT_EQ(unused->LoadTextures(-1), kEngineOk);
    EXPECT_EQ(unused->stages[0].bitmaps, nullptr);

    // A material without stages is loaded at once.
    Material* empty = Add("EMPTY", "wall.bmp");
    empty->CreateStages(0);
    EXPECT_EQ(empty->LoadTextures(-1), kEngineOk);
    EXPECT_EQ(empty->flags & Material::kFlagNotLoaded, 0u);

    Material* other = Add("OTHER", "wall.bmp");
    // This material is not loaded yet, so the index is checked: 5 is past its stages, and -2 is
    // not the value that means the whole material. Nothing is loaded in either case.
    EXPECT_EQ(other->LoadTextures(5), kEngineError);
    EXPECT_EQ(other->LoadTextures(-2), kEngineError);
    EXPECT_EQ(other->stages[0].bitmaps, nullptr);
}

// Each release lowers the load count, and the textures go when it reaches zero. With a count of 2
// the first call returns kEngineNotFound and keeps the bitmaps, so that result does not always
// mean an error; the second returns kEngineOk and frees them.
TEST_F(MaterialTexturesTest, TexturesAreReleasedWithTheLastLoad) {
    WriteBmp("WALL.BMP", kRed);
    Material* material = Add("TWICE", "wall.bmp");
    material->AddRef(); // load count 2
    ASSERT_EQ(material->LoadTextures(-1), kEngineOk);
    EXPECT_EQ(material->ReleaseTextures(), kEngineNotFound);
    EXPECT_NE(material->stages[0].bitmaps, nullptr);
    EXPECT_EQ(material->ReleaseTextures(), kEngineOk);
    EXPECT_EQ(material->stages[0].bitmaps, nullptr);
    EXPECT_EQ(ArrayCount(), 0);
    EXPECT_EQ(material->loadCount, 0);
    EXPECT_EQ(material->referenceCount, 0);

    // The library releases every material; a material never loaded is passed over.
    Material* a = Add("A", "wall.bmp");
    Material* b = Add("B", "wall.bmp");
    ASSERT_EQ(a->LoadTextures(-1), kEngineOk);
    // B was never loaded, so it is skipped before its load count is touched and keeps its 1. The
    // skip does not spoil the overall result.
    EXPECT_EQ(Library().ReleaseTextures(), kEngineOk);
    EXPECT_NE(a->flags & Material::kFlagNotLoaded, 0u);
    EXPECT_EQ(b->loadCount, 1);
    EXPECT_EQ(ArrayCount(), 0);
}

// LoadStageFrames picks its stage by the lowest set bit of a mask, drops that stage's hold on its
// old array, then shares or loads the new one. Arrays that lose their last user leave the library,
// so the array count follows each step.
TEST_F(MaterialTexturesTest, StageFramesAreReplacedAtRunTime) {
    WriteBmp("WALL.BMP", kRed);
    WriteBmp("SKY.BMP", kBlue);
    WriteBmp("NEW.BMP", kGreen);
    Material* material = Add("TWO", "wall.bmp", 0, "sky.bmp");
    ASSERT_EQ(material->LoadTextures(-1), kEngineOk) << ErrorText();
    Bitmap2D* wall = material->stages[0].bitmaps;
    ASSERT_EQ(ArrayCount(), 2);

    // Mask 0x6: the lowest set bit names stage 1.
    ASSERT_EQ(material->LoadStageFrames(0x6, "new.bmp"), kEngineOk) << ErrorText();
    EXPECT_STREQ(material->stages[1].name, "NEW.BMP");
    ASSERT_NE(material->stages[1].bitmaps, nullptr);
    EXPECT_EQ(ColourOf(*material->stages[1].bitmaps), kGreen);
    EXPECT_EQ(material->stages[1].bitmaps->useCount, 1);
    EXPECT_EQ(material->stages[0].bitmaps, wall);
    EXPECT_EQ(ArrayCount(), 2); // the sky went with its last user

    // Mask 0 is stage 0; a name already loaded is shared.
    ASSERT_EQ(material->LoadStageFrames(0, "NEW.BMP"), kEngineOk);
    EXPECT_EQ(material->stages[0].bitmaps, material->stages[1].bitmaps);
    EXPECT_EQ(material->stages[0].bitmaps->useCount, 2);
    EXPECT_EQ(ArrayCount(), 1);

    // Without a name the stage's frames load again under their names (once no other stage shares them).
    WriteBmp("NEW.BMP", kWhite);
    ASSERT_EQ(material->LoadStageFrames(0x2, "wall.bmp"), kEngineOk);
    ASSERT_EQ(material->LoadStageFrames(0x1, nullptr), kEngineOk);
    EXPECT_STREQ(material->stages[0].name, "NEW.BMP");
    EXPECT_EQ(ColourOf(*material->stages[0].bitmaps), kWhite);
    EXPECT_EQ(ColourOf(*material->stages[1].bitmaps), kRed);
    EXPECT_EQ(ArrayCount(), 2);

    // A stage the material does not have, and a frame that cannot load: the stage's old frames are gone,
    // the new ones are not kept.
    EXPECT_EQ(material->LoadStageFrames(0x80, "new.bmp"), kEngineError);
    EXPECT_EQ(material->LoadStageFrames(0x2, "absent.bmp"), kEngineError);
    EXPECT_EQ(ErrorText(), "Could not locate bitmap file ABSENT.BMP");
    EXPECT_EQ(material->stages[1].bitmaps, nullptr);
    // Stage 1 had already given up the wall when the new file could not be found, so what remains
    // is the NEW.BMP array of stage 0.
    EXPECT_EQ(ArrayCount(), 1);
}

// Three materials each exercise one stage flag: generated levels, levels read from files, and a
// transparent key colour. A second part repeats a load with stage MIPs switched off for the whole
// engine.
TEST_F(MaterialTexturesTest, StageFlagsChooseMipLevelsKeysAndResolution) {
    dir_.Write("MIPPED.BMP", AsString(tools::EncodeBmp(tools::Image(16, 16, kRed), tools::BmpFormat::k24)));
    std::string error;
    // The level 1 file is green under a red base. A level scaled down from the base would come out
    // red, so green proves that the file was used.
    ASSERT_TRUE(tools::WriteNamedFiles(
        dir_.Path(),
        {{"CHAIN.BMP", tools::EncodeBmp(tools::Image(16, 16, kRed), tools::BmpFormat::k24)},
         {"CHAIN_MIP01.BMP", tools::EncodeBmp(tools::Image(8, 8, kGreen), tools::BmpFormat::k24)}},
        &error))
        << error;
    tools::Image keyed(4, 4, kRed);
    // Column 1 of row 0 is element 1 of the pixels read back, with the red element 0 beside it as
    // the opaque control.
    keyed.At(1, 0) = kGreen;
    dir_.Write("KEYED.BMP", AsString(tools::EncodeBmp(keyed, tools::BmpFormat::k24)));

    Material* generated = Add("GENERATED", "mipped.bmp", MaterialStage::kFlagMipGenerated);
    // The field holds one less than the number of levels, so 2 asks for three: 16, 8 and 4 pixels
    // wide.
    generated->stages[0].mipLevelsMinusOne = 2;
    Material* files = Add("FILES", "chain.bmp", MaterialStage::kFlagMipFiles);
    files->stages[0].mipLevelsMinusOne = 1;
    Material* key = Add("KEY", "keyed.bmp", MaterialStage::kFlagKeyed);
    key->stages[0].SetColor(0x00FF00);
    ASSERT_EQ(Library().LoadTextures(), kEngineOk) << ErrorText();

    const Bitmap2D& mips = *generated->stages[0].bitmaps;
    EXPECT_EQ(mips.mipCount, 3);
    EXPECT_NE(mips.texture->flags & Texture::kFlagMipGenerated, 0u);
    EXPECT_EQ(mips.texture->systemTexture->GetLevelCount(), 3u);
    const Bitmap2D& chain = *files->stages[0].bitmaps;
    EXPECT_EQ(chain.mipCount, 2);
    EXPECT_EQ(ColourOf(chain, 1), kGreen);
    const Bitmap2D& keyedBitmap = *key->stages[0].bitmaps;
    EXPECT_NE(keyedBitmap.texture->flags & Texture::kFlagKeyColor, 0u);
    gfx::Surface* surface = nullptr;
    ASSERT_EQ(keyedBitmap.texture->systemTexture->GetSurfaceLevel(0, &surface), gfx::kOk);
    const std::vector<uint32_t> pixels = ReadSurface(surface);
    surface->Release();
    EXPECT_EQ(pixels[1] >> 24, 0u); // the stage colour is transparent
    EXPECT_EQ(pixels[0] >> 24, 0xFFu);

    // With the engine's stage-MIP switch off the stages lose their MIP flags and load one level.
    UnloadAll();
    gEngineRecords.stageMipFlags = 0;
    Material* plain =
        Add("PLAIN", "mipped.bmp", MaterialStage::kFlagMipGenerated | MaterialStage::kFlagFullResolution);
    plain->stages[0].mipLevelsMinusOne = 2;
    ASSERT_EQ(plain->LoadTextures(-1), kEngineOk);
    // The mask covers the stage's MIP flags. The load clears them and ignores the level count of
    // 2, while the full-resolution flag is unaffected and reaches the bitmap.
    EXPECT_EQ(plain->stages[0].flags & 0xCu, 0u);
    EXPECT_EQ(plain->stages[0].bitmaps->mipCount, 1);
    EXPECT_NE(plain->stages[0].bitmaps->flags & Bitmap2D::kFlagFullResolution, 0u);
}

// Tables are shared by exponent: A and B at 8 point to one, C at 2 has another. AddMaterial was
// given no material flags, so the specular flag is set by hand before loading.
TEST_F(MaterialTexturesTest, SpecularMaterialsShareThePowerTableOfTheirPower) {
    WriteBmp("WALL.BMP", kRed);
    Material* a = Add("A", "wall.bmp");
    Material* b = Add("B", "wall.bmp");
    Material* c = Add("C", "wall.bmp");
    for (Material* m : {a, b, c}) {
        m->flags |= Material::kFlagSpecular;
    }
    a->SetPower(8.0f);
    b->SetPower(8.0f);
    c->SetPower(2.0f);
    ASSERT_EQ(Library().LoadTextures(), kEngineOk);
    ASSERT_NE(a->powerTable, nullptr);
    EXPECT_EQ(a->powerTable, b->powerTable);
    ASSERT_NE(c->powerTable, nullptr);
    EXPECT_NE(c->powerTable, a->powerTable);
    EXPECT_EQ(a->powerTable->Exponent(), 8.0f);
}

// Unlike RecordReport it drops the start flag and stores 0, for a test that looks at percentages
// alone.
void CountReport(int32_t /*startFlag*/, float percent) {
    gReports.emplace_back(0, percent);
}

// Materials load in the order they were added. A and B finish and take the steps from 4 to 2,
// giving 20 + 80 * 1/4 = 40 and then 60 percent. C's file is missing, which ends the load without
// counting a step, so D is never tried and stays not loaded.
TEST_F(MaterialTexturesTest, EachLoadedMaterialIsAPreparationStepDone) {
    WriteBmp("WALL.BMP", kRed);
    Add("A", "wall.bmp");
    Add("B", "wall.bmp");
    Add("C", "absent.bmp");
    Add("D", "wall.bmp");
    // The library's load reports to the engine's global record, so that one is prepared here and
    // not a local object. Phase 2 is needed for steps to count towards the percentage.
    LoadProgress& progress = gEngineRecords.loadProgress;
    progress.phase = 2;
    progress.totalSteps = 4;
    progress.remainingSteps = 4;
    gReports.clear();
    progress.SetCallback(CountReport, nullptr);
    EXPECT_EQ(Library().LoadTextures(), kEngineError);
    EXPECT_EQ(progress.remainingSteps.load(), 2);
    ASSERT_EQ(gReports.size(), 2u);
    EXPECT_FLOAT_EQ(gReports[0].second, 40.0f);
    EXPECT_FLOAT_EQ(gReports[1].second, 60.0f);
    EXPECT_NE(Library().FindMaterial("D")->flags & Material::kFlagNotLoaded, 0u);
}

// Loading a dynamic reflection stage makes its bitmap a render target, frees a spare screen target
// for it, and adds a mapper whose view draws into it. The view's size follows the bitmap, 32 by
// 32, and releasing the material's textures removes the mapper again.
TEST_F(MaterialTexturesTest, DynamicReflectionStagesRenderThroughAMapper) {
    WriteBmp("BASE.BMP", kRed);
    WriteBmp("MIRROR.BMP", kBlue, 32);
    for (Texture*& target : gGfxDevice.squareTargets) {
        target = new Texture();
        ASSERT_EQ(target->Create(32, 32, 8, 0x40008), kEngineOk) << ErrorText();
    }
    // Kept so that the test can tell that just the first spare was given up and the second is
    // still the same object.
    Texture* secondSpare = gGfxDevice.squareTargets[1];
    Material* material = Add("SHINY", "base.bmp", 0, "mirror.bmp");
    MaterialStage& stage = material->stages[1];
    // This has to be set before the load, which then decides that the stage becomes a render
    // target and gets a mapper.
    stage.type |= MaterialStage::kTypeDynamic;
    ASSERT_EQ(material->LoadTextures(-1), kEngineOk) << ErrorText();

    EXPECT_EQ(stage.flags & 0x3u, 0x3u); // render target, full resolution
    ASSERT_NE(stage.bitmaps, nullptr);
    Texture* target = stage.bitmaps->texture;
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->flags & 0xC0000u, 0xC0000u);
    EXPECT_NE(target->deviceTexture, nullptr);
    // One spare screen target made room for it.
    EXPECT_EQ(gGfxDevice.squareTargets[0], nullptr);
    EXPECT_EQ(gGfxDevice.squareTargets[1], secondSpare);

    ASSERT_EQ(scene_.reflectionMappers.Count(), 1);
    ReflectionMapper* mapper = scene_.reflectionMappers.Head();
    ASSERT_NE(mapper, nullptr);
    ASSERT_NE(mapper->view, nullptr);
    const View& view = *mapper->view;
    EXPECT_STREQ(view.name, "REFVIEW");
    EXPECT_EQ(mapper->bitmap, stage.bitmaps);
    EXPECT_EQ(view.renderTarget, target);
    EXPECT_NE(view.flags & View::kFlagActive, 0u);
    EXPECT_EQ(view.nearClip, 1.0f);
    EXPECT_EQ(view.farClip, 1000.0f);
    // The angle is in radians, about 170 degrees, so the half-angle tangent is about 11.4. Both
    // axes match because the target is square.
    EXPECT_FLOAT_EQ(view.tanHalf[0], std::tan(2.967236f / 2.0f));
    EXPECT_FLOAT_EQ(view.tanHalf[1], view.tanHalf[0]);
    EXPECT_EQ(view.viewportWidth, 32);
    EXPECT_EQ(view.viewportHeight, 32);

    // Without a followed instance the view looks straight up from 1.5 above the origin (y up).
    scene_.RenderReflectionMappers();
    // Translation sits in row 3, so points are row vectors. World y becomes view depth and world z
    // becomes minus view y. The point (0, 1.5, 0) gets depth 1.5 - 1.5 = 0, which is the eye, and
    // a point one unit higher gets depth 1, exactly at the near clip.
    const Matrix4& m = mapper->view->viewMatrix;
    EXPECT_NEAR(m.m[0][0], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][2], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[2][1], -1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[3][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[3][1], 0.0f, 1e-5f);
    EXPECT_NEAR(m.m[3][2], -1.5f, 1e-6f);

    // The mapper goes with the bitmap it renders into.
    ASSERT_EQ(material->ReleaseTextures(), kEngineOk);
    EXPECT_EQ(scene_.reflectionMappers.Count(), 0);
    EXPECT_EQ(scene_.reflectionMappers.Head(), nullptr);
    // Drawing with an empty list must do nothing, and must not reach the mapper just removed.
    scene_.RenderReflectionMappers();
}

// The mapper belongs to the stage, not to each frame: two frames are loaded, but one mapper is
// listed and it draws into the head of the array.
TEST_F(MaterialTexturesTest, AnAnimatedReflectionStageHasOneMapper) {
    WriteBmp("MIRROR00.BMP", kBlue, 16);
    WriteBmp("MIRROR01.BMP", kGreen, 16);
    Material* material = Add("SHINY", "base.bmp", 0, "mirror.bmp");
    // BASE.BMP is not written in this test, so stage 0 is made untextured and its name cleared;
    // otherwise the load would look for the missing file.
    material->SetStageUntextured(0);
    material->stages[0].name[0] = '\0';
    material->stages[1].type |= MaterialStage::kTypeDynamic;
    material->stages[1].frameCount = 2;
    ASSERT_EQ(material->LoadTextures(-1), kEngineOk) << ErrorText();
    EXPECT_EQ(scene_.reflectionMappers.Count(), 1);
    ASSERT_NE(scene_.reflectionMappers.Head(), nullptr);
    EXPECT_EQ(scene_.reflectionMappers.Head()->next, nullptr);
    EXPECT_EQ(scene_.reflectionMappers.Head()->bitmap, material->stages[1].bitmaps);

    // Without a current scene there is no list to add a mapper to; the stage still loads.
    gEngineRecords.sceneListHead = nullptr;
    Material* other = Add("OTHER", "mirror.bmp");
    other->stages[0].type = MaterialStage::kTypeReflection | MaterialStage::kTypeDynamic;
    other->stages[0].frameCount = 2;
    // Without the private flag this stage would share the array that SHINY loaded from the same
    // files. Having its own array makes the load go through the full setup of a dynamic stage. The
    // mapper count of 1 afterwards is still SHINY's.
    other->stages[0].flags |= MaterialStage::kFlagPrivate;
    ASSERT_EQ(other->LoadTextures(-1), kEngineOk) << ErrorText();
    EXPECT_EQ(scene_.reflectionMappers.Count(), 1);
}

// Init reports failure in two ways: a material without stages leaves the error text untouched,
// while an unsuitable stage sets one. The table sets stage types and flags directly, so no files
// are loaded; flag 0x2 marks a render target.
TEST_F(MaterialTexturesTest, ReflectionMappersNeedARenderTargetReflectionStage) {
    Material bare;
    SetEngineErrorText("before");
    ReflectionMapper none;
    EXPECT_EQ(none.Init(2, &bare), kEngineError);
    EXPECT_EQ(ErrorText(), "before");

    Bitmap2D bitmap;
    Texture texture;
    texture.width = 16;
    texture.height = 8;
    bitmap.texture = &texture;
    struct Case {
        const char* label;
        uint32_t types[2];
        uint32_t flags[2];
        int32_t mode;
        const char* text; // null: set up
    };
    // In the second case stage 1 would be suitable, but stage 0 is the first reflection stage and
    // has no render target, so the setup fails there instead of searching on. In the third, a good
    // stage is not found because the mode is 1 and not 2.
    const Case cases[] = {
        {"render-target reflection",
         {MaterialStage::kTypeBase, MaterialStage::kTypeReflection},
         {0, 0x2},
         2,
         nullptr},
        {"reflection without a render target",
         {MaterialStage::kTypeReflection, MaterialStage::kTypeReflection},
         {0, 0x2},
         2,
         "Reflection mapper requires render target"},
        {"another mode",
         {MaterialStage::kTypeBase, MaterialStage::kTypeReflection},
         {0, 0x2},
         1,
         "No reflection map stages in material"},
        {"no reflection stage",
         {MaterialStage::kTypeBase, MaterialStage::kTypeBase},
         {0, 0},
         2,
         "No reflection map stages in material"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Material material;
        material.CreateStages(2);
        for (int i = 0; i < 2; ++i) {
            material.stages[static_cast<size_t>(i)].type = c.types[i];
            material.stages[static_cast<size_t>(i)].flags = c.flags[i];
            material.stages[static_cast<size_t>(i)].bitmaps = &bitmap;
        }
        Scene scene;
        const int result = scene.AddReflectionMapper(c.mode, &material);
        // A mapper that fails its setup stays in the list without a view and is left out of the
        // count. Code that walks the list must therefore check the view and not rely on Count.
        ASSERT_NE(scene.reflectionMappers.Head(), nullptr); // listed whatever the result
        if (c.text == nullptr) {
            EXPECT_EQ(result, kEngineOk);
            EXPECT_EQ(scene.reflectionMappers.Count(), 1);
            EXPECT_EQ(scene.reflectionMappers.Head()->view->viewportWidth, 16);
        } else {
            EXPECT_EQ(result, kEngineError);
            EXPECT_EQ(ErrorText(), c.text);
            EXPECT_EQ(scene.reflectionMappers.Count(), 0);
            EXPECT_EQ(scene.reflectionMappers.Head()->view, nullptr);
        }
        // A mapper that was never set up renders nothing.
        scene.RenderReflectionMappers();
        // The stages borrow a bitmap on the test's stack that the next case uses again, so the
        // pointers are cleared before the material is destroyed at the end of the iteration.
        for (MaterialStage& stage : material.stages) {
            stage.bitmaps = nullptr;
        }
    }
}

// Each video stage opens its own movie, so two screens have separate players, but stages naming
// the same clip share one bitmap array sized to the movie's picture. The name "clip" leads to
// CLIP.BIK.
TEST_F(MaterialTexturesTest, VideoStagesOpenTheirMovieAndShareItsFrames) {
    platform::movie::WriterFormat format;
    format.width = 16;
    format.height = 8;
    std::string error;
    // Room for two frames of 16 by 8 pixels, stored one after the other.
    std::vector<uint32_t> pixels(16 * 8 * 2, 0xFF00FF00);
    ASSERT_TRUE(platform::movie::WriteMovie(dir_.File("CLIP.BIK").c_str(), format, pixels, &error)) << error;
    // The height stays 8, and a width of 12 is not a power of two, so this movie can be opened but
    // its texture must be refused.
    format.width = 12;
    ASSERT_TRUE(platform::movie::WriteMovie(dir_.File("ODD.BIK").c_str(), format,
                                            std::vector<uint32_t>(12 * 8, 0xFF0000FF), &error))
        << error;

    Material* first = Add("SCREEN1", "clip");
    Material* second = Add("SCREEN2", "CLIP");
    for (Material* m : {first, second}) {
        // Has to come before the load, so that the stage's name is looked for as a movie and not
        // as a bitmap.
        m->SetStageVideo(0);
    }
    ASSERT_EQ(Library().LoadTextures(), kEngineOk) << ErrorText();
    ASSERT_NE(first->stages[0].video, nullptr);
    ASSERT_NE(second->stages[0].video, nullptr);
    EXPECT_NE(first->stages[0].video.get(), second->stages[0].video.get());
    Bitmap2D* array = first->stages[0].bitmaps;
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(second->stages[0].bitmaps, array);
    EXPECT_EQ(array->useCount, 2);
    ASSERT_NE(array->texture, nullptr);
    EXPECT_EQ(array->texture->width, 16);
    EXPECT_EQ(array->texture->height, 8);
    EXPECT_NE(array->texture->systemTexture, nullptr);
    EXPECT_EQ(ArrayCount(), 1);

    Material* odd = Add("ODD", "odd");
    odd->SetStageVideo(0);
    EXPECT_EQ(odd->LoadTextures(-1), kEngineError);
    EXPECT_EQ(ErrorText(), "Texture ODD size not power of 2");
    EXPECT_EQ(ArrayCount(), 1);

    Material* absent = Add("ABSENT", "absent");
    absent->SetStageVideo(0);
    EXPECT_EQ(absent->LoadTextures(-1), kEngineError);
    // The opening and the part naming the file are compared; the wording between them is left
    // open. The failed stage must not keep a video object.
    EXPECT_EQ(ErrorText().rfind("Error: ", 0), 0u) << ErrorText();
    EXPECT_NE(ErrorText().find("for BINK file ABSENT.BIK"), std::string::npos) << ErrorText();
    EXPECT_EQ(absent->stages[0].video, nullptr);
}

// An engine without video (the configuration tool's) opens no movie: a video stage loads, present or not,
// with a still picture that the per-frame updates never change.
TEST_F(MaterialTexturesTest, WithoutVideoAVideoStageLoadsAndNeverChanges) {
    platform::movie::WriterFormat format;
    format.width = 16;
    format.height = 8;
    std::string error;
    ASSERT_TRUE(platform::movie::WriteMovie(dir_.File("CLIP.BIK").c_str(), format,
                                            std::vector<uint32_t>(16 * 8 * 2, 0xFF00FF00), &error))
        << error;
    gEngineRecords.videoPlayback = 0;
    Material* present = Add("SCREEN", "clip");
    Material* absent = Add("ABSENT", "absent");
    for (Material* m : {present, absent}) {
        m->SetStageVideo(0);
    }
    const int loaded = Library().LoadTextures();
    // Playback is switched back on before the check, because a failing ASSERT leaves the test at
    // once and TearDown does not restore this setting.
    gEngineRecords.videoPlayback = 1;
    ASSERT_EQ(loaded, kEngineOk) << ErrorText();
    for (Material* m : {present, absent}) {
        // The stage still owns a video object, so code using it need not treat the stage as a
        // special case; its movie pointer is null and the picture is a single pixel.
        VideoTexture* video = m->stages[0].video.get();
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->movie, nullptr);
        Bitmap2D* array = m->stages[0].bitmaps;
        ASSERT_NE(array, nullptr);
        ASSERT_NE(array->texture, nullptr);
        EXPECT_EQ(array->texture->width, 1);
        EXPECT_EQ(array->texture->height, 1);
        // Playback is off again just for the calls below. Nothing between here and the line that
        // turns it on is an ASSERT, so the setting cannot be left off by an early return.
        gEngineRecords.videoPlayback = 0;
        // With no movie, Update returns 0, while opening and closing a file report success without
        // doing anything.
        EXPECT_EQ(video->Update(array->texture, 0, 0, 0), 0);
        video->UpdateSystemTexture(array->texture, 0, 0, 0);
        video->SetVolume(0.5f);
        EXPECT_EQ(video->OpenFile("clip", 0, nullptr), kEngineOk);
        EXPECT_EQ(video->movie, nullptr);
        EXPECT_EQ(video->Close(), kEngineOk);
        gEngineRecords.videoPlayback = 1;
        // SetVolume returned without storing its argument, so the volume still has its earlier
        // value.
        EXPECT_NE(video->volume, 0.5f);
    }
}

} // namespace
} // namespace gfxdevicetest

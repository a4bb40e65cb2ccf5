/*
 * Builds a library in memory, appends it to a file as a 4.10 block and reads the bytes back
 * through the block reader, so writer and reader must agree on one layout. Fill allocates the
 * material and hands it to the library. The checks compare sizes first, then the fields that came
 * back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/image_reader.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "temp_dir.h"

namespace {

// A library of one material with a plain stage and an animated one.
void Fill(MaterialLib& library) {
    auto* paint = new Material;
    std::strcpy(paint->name, "PAINT");
    paint->flags = 0x40;
    for (int i = 0; i < 4; ++i) {
        paint->ambient[i] = 0.25f;
        paint->diffuse[i] = 0.5f;
        paint->specular[i] = 0.75f;
        paint->emissive[i] = 0.125f;
    }
    paint->SetPower(8.0f);
    paint->CreateStages(2);
    MaterialStage& plain = paint->stages[0];
    plain.SetName("PAINT.BMP");
    plain.SetColor(0x102030);
    plain.SetFactorPercent(50.0f);
    plain.SetAlphaLevel(1);
    MaterialStage& flashing = paint->stages[1];
    flashing.SetName("LIGHT.BMP");
    // Two frames matter here: a frame list is written for a stage with more than one bitmap, and
    // the entries 1 and 0 are the valid indices for two.
    flashing.frameCount = 2;
    const int32_t frames[] = {1, 0};
    flashing.SetFrameList(frames, 2);
    flashing.SetPlaybackMode(MaterialStage::kPlaybackPingPong);
    flashing.frameTime = 0.5f;
    flashing.SetType(MaterialStage::kTypeBase);
    library.Append(paint);
}

TEST(MaterialLibWriter, AppendsA410BlockTheReaderTakesBack) {
    MaterialLib library;
    Fill(library);
    TempDir dir;
    const std::string path = dir.File("lib.bin");
    ASSERT_EQ(library.AppendToFile(path.c_str()), 0);
    const std::string once = ReadAll(path);
    // Count, name field, flags, four colours, blend and power, stage count; the plain stage writes no frame
    // list, the animated one its length, two entries and two words.
    EXPECT_EQ(once.size(), 4u + 32 + 4 + 64 + 8 + 4 + (32 + 12 + 36) + (32 + 12 + 4 + 8 + 8 + 36));
    // Appending must leave the earlier bytes in place and add a second complete block, count
    // included, so the file becomes the first 296 bytes twice.
    ASSERT_EQ(library.AppendToFile(path.c_str()), 0);
    EXPECT_EQ(ReadAll(path), once + once);

    ImageReader reader;
    reader.Open(once.data(), once.size());
    MaterialLib back;
    ASSERT_EQ(back.ReadBlock410(nullptr, reader), 0);
    const Material* m = back.firstMaterial;
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "PAINT");
    EXPECT_FLOAT_EQ(m->specular[0], 0.75f);
    EXPECT_FLOAT_EQ(m->power, 8.0f);
    ASSERT_EQ(m->StageCount(), 2);
    EXPECT_STREQ(m->stages[0].name, "PAINT.BMP");
    EXPECT_EQ(m->stages[0].color, 0x102030u);
    // The block holds a whole percent, not the factor. 50 percent becomes 127 in each byte, which
    // is 49.8 percent of 255, so a writer that cut this to 49 would read back as 124.
    EXPECT_EQ(m->stages[0].factor, library.firstMaterial->stages[0].factor);
    EXPECT_EQ(m->stages[0].alphaLevel, 127);
    EXPECT_EQ(m->stages[1].frameCount, 2);
    EXPECT_EQ(m->stages[1].frameList, (std::vector<int32_t>{1, 0}));
    EXPECT_FLOAT_EQ(m->stages[1].frameTime, 0.5f);
    EXPECT_EQ(library.AppendToFile(dir.File("no folder/lib.bin").c_str()), -1);
}

} // namespace

/*
 * Checks the generated screen content from two sides. One test rebuilds the font archive, both
 * loading pictures and the logo in memory and compares them byte for byte with the committed demo
 * files. The other writes freshly built content to a temporary directory and loads it through the
 * engine on a graphics device, so that it is also proved readable. The first needs no device; the
 * second relies on its fixture to release fonts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/font.h"
#include "engine/texture.h"
#include "gfx_device_fixture.h"
#include "lib/images.h"
#include "lib/screen_content.h"
#include "temp_dir.h"

namespace screen_content_test {

namespace {

namespace fs = std::filesystem;
using gfxdevicetest::ErrorText;
using gfxdevicetest::GfxDeviceTest;

// A file that cannot be opened gives an empty vector, so a missing demo file shows up as a
// mismatch in the comparison.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kDemo{VARONDA_DEMO_DIR};

// The committed files are what "makescreens data/demo/OPTIONS data/demo/SeasonData/Circuits/Demo Demo"
// writes: a change of the tool shows here until the content is made again.
TEST(ScreenContentTest, TheDemosScreenFilesAreWhatTheToolMakes) {
    const fs::path circuit = kDemo / "SeasonData/Circuits/Demo";
    EXPECT_EQ(ReadBytes(kDemo / "OPTIONS/FONT.MAS"), tools::BuildFontArchive());
    EXPECT_EQ(ReadBytes(circuit / "Demo_LOD.jpg"), tools::EncodeJpeg(tools::LoadingPicture(false), 85));
    EXPECT_EQ(ReadBytes(circuit / "Demo_LOD_2.jpg"), tools::EncodeJpeg(tools::LoadingPicture(true), 85));
    EXPECT_EQ(ReadBytes(circuit / "logo_LOD.bmp"),
              tools::EncodeBmp(tools::LoadingLogo(), tools::BmpFormat::k24));
    // Made twice, the same bytes.
    EXPECT_EQ(tools::EncodeJpeg(tools::LoadingPicture(false), 85),
              tools::EncodeJpeg(tools::LoadingPicture(false), 85));
}

class ScreenContentDeviceTest : public GfxDeviceTest {
protected:
    void TearDown() override {
        // An ASSERT that fails mid-test skips its own FreeFont, so leftovers are freed here. The
        // loop ends only because FreeFont takes the head off the list.
        while (gGfxDevice.fontList != nullptr) {
            engine_.FreeFont(gGfxDevice.fontList);
        }
        GfxDeviceTest::TearDown();
    }

    Engine engine_;
};

TEST_F(ScreenContentDeviceTest, TheFontsLoadFromTheArchiveAndThePicturesDecodeAtThePageSize) {
    TempDir dir;
    // The bare names opened below resolve against this directory. Declared after dir, it is
    // destroyed first.
    ScopedCurrentDir cwd(dir.Path());
    ASSERT_TRUE(tools::WriteFileBytes(dir.File("FONT.MAS"), tools::BuildFontArchive()));
    MasArchive* archive = nullptr;
    ASSERT_EQ(Engine::OpenMasFile(&archive, "FONT.MAS"), kEngineOk) << ErrorText();
    // Only FONT.MAS has been written here, so the fonts must come from the archive, which stays
    // open until the loop ends. Each is loaded unbatched and batched; a scale of 2 must measure 16
    // pixels high.
    for (const tools::ScreenFont& screenFont : tools::ScreenFonts()) {
        for (const uint32_t flags : {0u, static_cast<uint32_t>(Font::kFlagBatched)}) {
            Font* font = nullptr;
            ASSERT_EQ(engine_.LoadFont(&font, screenFont.file, flags | Font::kLoadColorKey), kEngineOk)
                << screenFont.file << ": " << ErrorText();
            int32_t width = 0;
            int32_t height = 0;
            font->MeasureText("loading...", &width, &height, 0);
            // The built-in glyphs are 8 pixels high at scale 1.
            EXPECT_EQ(height, 8 * screenFont.scale) << screenFont.file;
            EXPECT_GT(width, 0) << screenFont.file;
            engine_.FreeFont(font);
        }
    }
    Engine::CloseMasFile(archive);

    ASSERT_TRUE(
        tools::WriteFileBytes(dir.File("PICTURE.JPG"), tools::EncodeJpeg(tools::LoadingPicture(false), 85)));
    Texture* picture = nullptr;
    ASSERT_EQ(engine_.LoadTexture(&picture, "PICTURE.JPG", 8, Texture::kKindSystem), kEngineOk)
        << ErrorText();
    EXPECT_EQ(picture->width, tools::kLoadingWidth);
    EXPECT_EQ(picture->height, tools::kLoadingHeight);
    engine_.DestroyTexture(picture);
}

} // namespace

} // namespace screen_content_test

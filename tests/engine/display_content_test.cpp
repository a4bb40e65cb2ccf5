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
#include "lib/display_content.h"
#include "lib/images.h"
#include "lib/screen_content.h"
#include "temp_dir.h"

namespace display_content_test {

namespace {

namespace fs = std::filesystem;
using gfxdevicetest::ErrorText;
using gfxdevicetest::GfxDeviceTest;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path kDemo{VARONDA_DEMO_DIR};

// The committed files are what "makedisplays data/demo/SeasonData data/demo/SeasonData/Vehicles" writes.
TEST(DisplayContentTest, TheDemosDisplayFilesAreWhatTheToolMakes) {
    EXPECT_EQ(ReadBytes(kDemo / "SeasonData/ingame.mas"), tools::BuildInGameArchive());
    EXPECT_EQ(ReadBytes(kDemo / "SeasonData/Vehicles/CMAPS.MAS"), tools::BuildCockpitArchive());
    EXPECT_EQ(ReadBytes(kDemo / "SeasonData/Vehicles/HUD 512 64.TGA"),
              tools::EncodeTga(tools::HudPicture(), 32));
}

// The aids page draws character base + setting for every aid: each aid's glyphs show its own label (the same
// for all its settings, another for every other aid) over a level row that differs from setting to setting,
// and no character outside the aids' ranges has a glyph.
TEST(DisplayContentTest, EachDrivingAidHasAGlyphPerSettingUnderItsOwnLabel) {
    const std::vector<tools::FontGlyph> glyphs = tools::AidsFontGlyphs();
    const auto part = [&glyphs](int code, bool label) {
        const tools::Image& image = glyphs.at(static_cast<size_t>(code - 32)).image;
        std::vector<uint32_t> pixels;
        for (int32_t y = label ? 0 : 20; y < (label ? 20 : image.height); ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                pixels.push_back(image.At(x, y));
            }
        }
        return pixels;
    };
    std::vector<bool> used(glyphs.size(), false);
    used[0] = true; // the space
    for (const tools::AidGlyphSet& set : tools::kAidGlyphSets) {
        SCOPED_TRACE(set.label);
        for (int level = 0; level < set.levels; ++level) {
            const int code = set.base + level;
            ASSERT_LT(code - 32, static_cast<int>(glyphs.size()));
            EXPECT_FALSE(used[static_cast<size_t>(code - 32)]) << "character " << code << " serves two aids";
            used[static_cast<size_t>(code - 32)] = true;
            EXPECT_GT(glyphs[static_cast<size_t>(code - 32)].width, 0);
            EXPECT_EQ(part(code, true), part(set.base, true)) << "one label for every setting";
            if (level > 0) {
                EXPECT_NE(part(code, false), part(code - 1, false)) << "each setting its own level row";
            }
        }
        for (const tools::AidGlyphSet& other : tools::kAidGlyphSets) {
            if (other.base != set.base) {
                EXPECT_NE(part(other.base, true), part(set.base, true)) << "the label of " << other.label;
            }
        }
    }
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (!used[i]) {
            EXPECT_EQ(glyphs[i].width, 0) << "character " << i + 32 << " is no aid's";
        }
    }
}

class DisplayContentDeviceTest : public GfxDeviceTest {
protected:
    void TearDown() override {
        while (gGfxDevice.fontList != nullptr) {
            engine_.FreeFont(gGfxDevice.fontList);
        }
        GfxDeviceTest::TearDown();
    }

    Engine engine_;
};

TEST_F(DisplayContentDeviceTest, TheGlyphAndCockpitFontsLoadWithTheirGlyphs) {
    TempDir dir;
    ScopedCurrentDir cwd(dir.Path());
    ASSERT_TRUE(tools::WriteFileBytes(dir.File("FONT.MAS"), tools::BuildFontArchive()));
    ASSERT_TRUE(tools::WriteFileBytes(dir.File("CMAPS.MAS"), tools::BuildCockpitArchive()));
    MasArchive* fonts = nullptr;
    ASSERT_EQ(Engine::OpenMasFile(&fonts, "FONT.MAS"), kEngineOk) << ErrorText();
    Font* glyphs = nullptr;
    ASSERT_EQ(engine_.LoadFont(&glyphs, "FTingame01.BMP", Font::kFlagBatched | Font::kLoadColorKey),
              kEngineOk)
        << ErrorText();
    // Every glyph the overlay draws has its picture: place badges from "!", the shift light "E", the flags,
    // the logos from "p" and from 0x8E, the rows from "z" and 0x84, the warnings and the trophy.
    std::string used = "!9EhkABDfy?>";
    for (int i = 0; i < 8; ++i) {
        used += static_cast<char>('p' + i);
        used += static_cast<char>(0x8E + i);
        used += static_cast<char>('z' + i);
        used += static_cast<char>(0x84 + i);
    }
    used += static_cast<char>(0x82);
    used += static_cast<char>(0x8C);
    used += static_cast<char>(0x8D);
    for (const char c : used) {
        const int code = static_cast<unsigned char>(c);
        EXPECT_LT(code, glyphs->codeLimit);
        EXPECT_EQ(glyphs->GetGlyph(code - 32).width, 16) << code;
    }
    Engine::CloseMasFile(fonts);

    MasArchive* cockpit = nullptr;
    ASSERT_EQ(Engine::OpenMasFile(&cockpit, "CMAPS.MAS"), kEngineOk) << ErrorText();
    for (const char* name : {"FONTREAD.BMP", "FONTLCD.BMP", "FONTAIDS.BMP"}) {
        Font* font = nullptr;
        ASSERT_EQ(engine_.LoadFont(&font, name, 0x10801), kEngineOk) << name << ": " << ErrorText();
        int32_t width = 0;
        // The aids font has only the aids' glyphs, from "!" on.
        font->MeasureText(std::string(name) == "FONTAIDS.BMP" ? "!" : "3", &width, nullptr, 0);
        EXPECT_GT(width, 0) << name;
    }
    for (const char* name : {"LCD00.BMP", "LCD01.BMP"}) {
        Texture* picture = nullptr;
        ASSERT_EQ(engine_.LoadTexture(&picture, name, 8, Texture::kKindSystem), kEngineOk) << ErrorText();
        EXPECT_EQ(picture->width, 256);
        EXPECT_EQ(picture->height, 128);
        engine_.DestroyTexture(picture);
    }
    Engine::CloseMasFile(cockpit);
}

} // namespace

} // namespace display_content_test

/*
 * Exercises the engine's textures against a real device: format codes, creation, the places an
 * image is looked for, decoding, MIP levels, fills, blits, locks, release and the sharing of
 * device memory. Most tests write small one-colour pictures into a scratch folder or an archive,
 * load them through Texture or Engine, and read the surfaces back as 0xAARRGGBB words, so the
 * colour tells which picture or level was used. The fixtures build on each other: the texture
 * fixture resets the shared engine records and device defaults around each test, the blit fixture
 * adds a source and a destination, and the residency fixture adds a scene and a limit on device
 * memory. Records such as gEngineRecords and gGfxDevice outlive a test, so whatever a test changes
 * there has to be put back.
 */
#include "gfx_device_fixture.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "engine/engine.h"
#include "engine/mas_archive.h"
#include "engine/scene.h"
#include "lib/images.h"
#include "lib/mas_packer.h"
#include "temp_dir.h"

namespace gfxdevicetest {
namespace {

// Opaque 0xAARRGGBB values. The alpha byte is part of them because the read-back pixels are
// compared as whole words; a pixel that was keyed out reads 0 and so differs even from kBlack.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kYellow = 0xFFFFFF00;
constexpr uint32_t kMagenta = 0xFFFF00FF;
constexpr uint32_t kBlack = 0xFF000000;

// Builds the string from a range, so zero bytes inside a picture or archive survive. Construction
// from a character pointer would stop at the first of them.
std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Colours alike when no channel (alpha included) differs by more than the tolerance.
bool Alike(uint32_t a, uint32_t b, int tolerance) {
    // Visits the four bytes at shifts 0, 8, 16 and 24. The subtraction is done in int, so a
    // negative difference does not wrap: 0xFF7F007F against 0xFF800080 gives -1, 0 and -1 in the
    // colour bytes and passes with a tolerance of 1.
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(d) > tolerance) {
            return false;
        }
    }
    return true;
}

// The scratch folder is the current directory, so "as given" names are relative to it; search paths are
// sub-folders of it. Every test starts and ends with no search paths and no open archives.
class TextureTest : public GfxDeviceTest {
protected:
    // The base fixture is set up first, then the search paths and archives that an earlier test
    // may have left in the process-wide records are dropped. Derived fixtures have to call this
    // before they create textures.
    void SetUp() override {
        GfxDeviceTest::SetUp();
        gEngineRecords.searchPaths.Reset();
        gEngineRecords.masArchives.CloseAll();
        // No display mode was chosen through the mode list: the device's back buffer gives the default.
        savedScreenFormat_ = gGfxDevice.screenFormatCode;
        gGfxDevice.screenFormatCode = 0;
    }

    // Undoes the shared state in the body of TearDown, while the scratch folder still exists: dir_
    // is a member and is destroyed only after this returns. The base fixture's part comes last.
    void TearDown() override {
        gEngineRecords.masArchives.CloseAll();
        gEngineRecords.searchPaths.Reset();
        // A failed ASSERT leaves a test body at once, so a test that turned loading off may not
        // reach the line that turns it on again. Setting the value here keeps that from reaching
        // the next test.
        gEngineRecords.imageLoading = 1;
        gGfxDevice.screenFormatCode = savedScreenFormat_;
        GfxDeviceTest::TearDown();
    }

    // The default of 24 bits stores no alpha. A picture filled with kRed therefore loads as code 7
    // information and comes back from a code 8 texture with an alpha of 0xFF, which is what the
    // tests compare with.
    void WriteBmp(const std::string& relative, const tools::Image& image,
                  tools::BmpFormat format = tools::BmpFormat::k24) {
        dir_.Write(relative, AsString(tools::EncodeBmp(image, format)));
    }

    // Returns void because the ASSERT macros need it. A failure in here ends only this helper, not
    // the calling test. The compress choice holds for each entry added. The opened archive's
    // pointer is not handed out; the archive stays open until CloseAll, which TearDown calls.
    void OpenArchive(const std::string& file,
                     const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries,
                     bool compress) {
        tools::MasPacker packer;
        for (const auto& [name, bytes] : entries) {
            ASSERT_TRUE(packer.Add(name, bytes, compress));
        }
        dir_.Write(file, AsString(packer.Build()));
        MasArchive* archive = nullptr;
        ASSERT_EQ(Engine::OpenMasFile(&archive, file.c_str()), kEngineOk) << ErrorText();
    }

    // The surface of a level of the texture's first kind (image, render target, system, device).
    static gfx::Surface* LevelSurface(Texture& texture, uint32_t level) {
        // The result carries a reference that the caller must release. The image and render target
        // surfaces are members of the texture, so AddRef is needed to make them equal to what
        // GetSurfaceLevel hands out. Both have level 0 only: for a higher level the search goes on
        // to the system texture and then the device texture. Null comes back when no kind fits.
        gfx::Surface* surface = nullptr;
        if (level == 0 && texture.imageSurface != nullptr) {
            surface = texture.imageSurface;
            surface->AddRef();
        } else if (level == 0 && texture.renderTargetSurface != nullptr) {
            surface = texture.renderTargetSurface;
            surface->AddRef();
        } else if (texture.systemTexture != nullptr) {
            texture.systemTexture->GetSurfaceLevel(level, &surface);
        } else if (texture.deviceTexture != nullptr) {
            texture.deviceTexture->GetSurfaceLevel(level, &surface);
        }
        return surface;
    }

    // The pixels of a level as 0xAARRGGBB, rows top-down, with the level's width.
    static std::vector<uint32_t> Pixels(Texture& texture, uint32_t level = 0, int32_t* width = nullptr) {
        gfx::Surface* surface = LevelSurface(texture, level);
        if (surface == nullptr) {
            // This function returns a value, so it cannot use ASSERT; it records the failure and
            // returns an empty vector. A caller that goes on to index the result or take front()
            // depends on the level being there.
            ADD_FAILURE() << "no surface for level " << level;
            return {};
        }
        gfx::SurfaceDesc desc;
        surface->GetDesc(&desc);
        if (width != nullptr) {
            *width = static_cast<int32_t>(desc.width);
        }
        std::vector<uint32_t> pixels = ReadSurface(surface);
        surface->Release();
        return pixels;
    }

    // Unlike Pixels, a texture without a surface records no failure here: the default-constructed
    // description comes back, and the caller's own comparison has to notice.
    static gfx::SurfaceDesc Desc(Texture& texture, uint32_t level = 0) {
        gfx::SurfaceDesc desc;
        gfx::Surface* surface = LevelSurface(texture, level);
        if (surface != nullptr) {
            surface->GetDesc(&desc);
            surface->Release();
        }
        return desc;
    }

    // A texture that releases its surfaces when the test ends.
    struct Released {
        // As a local variable it is destroyed on each way out of the test body, a failed ASSERT
        // included, and before TearDown runs. Tests that use a bare Texture either expect to end
        // with no surfaces or call Release themselves.
        Texture texture;
        ~Released() { texture.Release(); }
    };

    TempDir dir_;
    // Declared after dir_ because its initialiser reads dir_.Path(). Members are built in
    // declaration order and destroyed in reverse, so this one also goes before the folder's object
    // does. Swapping the two lines would read dir_ before it exists.
    ScopedCurrentDir cwd_{dir_.Path()};
    int32_t savedScreenFormat_ = 0;
};

// Uses plain TEST, since the fixture would bring a device; the first ASSERT makes sure that none
// is left over. Code 0 asks for the default and fails, as there is neither a chosen display code
// nor a back buffer to take it from, while code 6 names its format and needs no device. The saved
// code is put back by hand because no TearDown does it here.
TEST(TextureFormatTest, WithoutADeviceThereIsNoDefaultFormat) {
    ASSERT_EQ(gGfxDevice.device, nullptr);
    const int32_t saved = gGfxDevice.screenFormatCode;
    gGfxDevice.screenFormatCode = 0;
    Texture texture;
    EXPECT_EQ(texture.SetFormat(0, 0), kEngineError);
    EXPECT_STREQ(gEngineError.text, "Undefined video format");
    EXPECT_EQ(texture.SetFormat(6, 0), kEngineOk);
    EXPECT_EQ(texture.format, 6u);
    gGfxDevice.screenFormatCode = saved;
}

// Code 0 means the default format unless kFlagExplicitFormat is set, in which case it is taken
// literally and becomes 255 with 0 bits. An unknown code such as 14 ends the same way and still
// returns kEngineOk, so a caller has to look at format, not at the result, to notice it.
TEST_F(TextureTest, FormatCodesCarryTheirBitsAndUnknownCodesBecomeUndefined) {
    struct Case {
        uint32_t code;
        uint32_t flags;
        uint32_t format;
        uint32_t bits;
    };
    const Case cases[] = {
        {0, 0, 8, 32}, // the device's display format (the fixture's back buffer is 32-bit)
        {0, Texture::kFlagExplicitFormat, 255, 0},
        {1, 0, 1, 1},
        {2, 0, 2, 2},
        {3, 0, 3, 4},
        {4, 0, 4, 8},
        {5, 0, 5, 16},
        {6, 0, 6, 16},
        {7, 0, 7, 24},
        {8, 0, 8, 32},
        {9, 0, 9, 1},
        {13, 0, 13, 1},
        {14, 0, 255, 0},
        {255, 0, 255, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Texture texture;
        EXPECT_EQ(texture.SetFormat(c.code, c.flags), kEngineOk);
        EXPECT_EQ(texture.format, c.format);
        EXPECT_EQ(texture.bitsPerPixel, c.bits);
    }

    // The display mode chosen for the device is the default when it is known.
    gGfxDevice.screenFormatCode = 6;
    Texture chosen;
    EXPECT_EQ(chosen.SetFormat(0, 0), kEngineOk);
    EXPECT_EQ(chosen.format, 6u);
    // A display code of 255 is itself undefined and so cannot serve as the default: SetFormat
    // fails and the record keeps kDefaultFormat. TearDown restores the display code.
    gGfxDevice.screenFormatCode = 255;
    Texture undefined;
    EXPECT_EQ(undefined.SetFormat(0, 0), kEngineError);
    EXPECT_EQ(ErrorText(), "Undefined video format");
    EXPECT_EQ(undefined.format, Texture::kDefaultFormat);
}

// Runs several Create calls on one texture without Release between them. Each call has to drop the
// kinds that the new flags no longer name.
TEST_F(TextureTest, CreateMakesTheKindsOfTheFlagsAndReplacesEarlierSurfaces) {
    Released held;
    Texture& texture = held.texture;
    ASSERT_EQ(texture.Create(32, 16, 6, Texture::kKindSystem | Texture::kKindImage), kEngineOk)
        << ErrorText();
    EXPECT_EQ(texture.width, 32);
    EXPECT_EQ(texture.height, 16);
    EXPECT_EQ(texture.format, 6u);
    EXPECT_EQ(texture.bitsPerPixel, 16u);
    ASSERT_NE(texture.systemTexture, nullptr);
    ASSERT_NE(texture.imageSurface, nullptr);
    EXPECT_EQ(texture.systemTexture->GetLevelCount(), 1u);
    // Both kinds exist at this point and LevelSurface prefers the image surface, so it is the
    // image surface whose format is checked here.
    EXPECT_EQ(Desc(texture).format, gfx::kFmtR5G6B5);

    ASSERT_EQ(texture.Create(8, 4, 8, Texture::kKindSystem), kEngineOk);
    EXPECT_EQ(texture.imageSurface, nullptr);
    gfx::SurfaceDesc desc;
    texture.systemTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.width, 8u);
    EXPECT_EQ(desc.height, 4u);

    // With no kind in the flags nothing is allocated and the old system texture goes, yet the call
    // succeeds and the size is still recorded.
    ASSERT_EQ(texture.Create(4, 4, 6, 0), kEngineOk);
    EXPECT_EQ(texture.systemTexture, nullptr);
    EXPECT_EQ(texture.width, 4);

    // A refused creation leaves nothing behind.
    EXPECT_EQ(texture.Create(4, 4, 3, Texture::kKindSystem | Texture::kKindImage), kEngineError);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The error code that follows "0x" is left open.
    EXPECT_EQ(ErrorText().rfind("Could not allocate DirectDraw surface - 0x", 0), 0u) << ErrorText();
    EXPECT_EQ(texture.imageSurface, nullptr);
    EXPECT_EQ(texture.systemTexture, nullptr);
}

// Puts one picture in each place: the current folder, a search path, an uncompressed archive and a
// compressed one. Sizes and colours differ, so a match proves which picture was found. The names
// asked for differ in case from the stored ones.
TEST_F(TextureTest, ImagesAreFoundInEachPlaceOfTheSearchOrder) {
    WriteBmp("GIVEN.BMP", tools::Image(8, 4, kRed));
    WriteBmp("paths/one/PATHED.BMP", tools::Image(4, 8, kGreen));
    gEngineRecords.searchPaths.Add("paths\\one");
    OpenArchive("PLAIN.MAS",
                {{"PACKED.BMP", tools::EncodeBmp(tools::Image(16, 2, kBlue), tools::BmpFormat::k24)}}, false);
    OpenArchive("SQUEEZED.MAS", {{"SQUEEZED.TGA", tools::EncodeTga(tools::Image(2, 2, kYellow), 32)}}, true);

    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        int32_t code;
        uint32_t colour;
    };
    // Expected code 7 goes with the 24-bit bitmaps and 8 with the 32-bit TGA.
    // "Some\Folder\PACKED.BMP" is stored in the archive as plain PACKED.BMP, so the folder part
    // does not keep an archive entry from being found.
    const Case cases[] = {
        {"given.bmp", 8, 4, 7, kRed},       {"Pathed.Bmp", 4, 8, 7, kGreen},
        {"packed.bmp", 16, 2, 7, kBlue},    {"Some\\Folder\\PACKED.BMP", 16, 2, 7, kBlue},
        {"squeezed.tga", 2, 2, 8, kYellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture info;
        int32_t w = 0;
        int32_t h = 0;
        int32_t code = 0;
        ASSERT_EQ(info.ReadImageInfo(c.name, &w, &h, &code), kEngineOk) << ErrorText();
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(info.flags, 0u); // nothing was made
        EXPECT_EQ(info.imageSurface, nullptr);

        Released held;
        ASSERT_EQ(held.texture.LoadFile(c.name, 0, 0, 8, Texture::kKindSystem), kEngineOk) << ErrorText();
        EXPECT_EQ(held.texture.width, c.width);
        EXPECT_EQ(held.texture.height, c.height);
        EXPECT_EQ(held.texture.format, 8u);
        const std::vector<uint32_t> pixels = Pixels(held.texture);
        ASSERT_FALSE(pixels.empty());
        // The first and last pixels together show that the picture was decoded through to its end,
        // not just its first row.
        EXPECT_EQ(pixels.front(), c.colour);
        EXPECT_EQ(pixels.back(), c.colour);
    }
}

// While bitmap loading is off an archived picture gives a blank texture of its size, unread, and a loose
// file is not loaded at all.
TEST_F(TextureTest, WithBitmapLoadingOffArchivedPicturesAreBlankAndLooseFilesFail) {
    WriteBmp("GIVEN.BMP", tools::Image(8, 4, kRed));
    OpenArchive("PLAIN.MAS",
                {{"PACKED.BMP", tools::EncodeBmp(tools::Image(16, 2, kBlue), tools::BmpFormat::k24)}}, false);
    Engine engine;
    engine.EnableBitmapLoading(0);
    struct Case {
        const char* name;
        int32_t askedWidth, askedHeight;
        int result;
        int32_t width, height;
    };
    // Size 0 x 0 takes the archived picture's own 16 x 2, while an asked size of 4 x 8 is used as
    // it is. The loose file and the absent one both fail, and then no system texture may remain.
    const Case cases[] = {
        {"packed.bmp", 0, 0, kEngineOk, 16, 2},
        {"PACKED.BMP", 4, 8, kEngineOk, 4, 8},
        {"given.bmp", 0, 0, kEngineError, 0, 0},
        {"nowhere.bmp", 0, 0, kEngineError, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Released held;
        EXPECT_EQ(held.texture.LoadFile(c.name, c.askedWidth, c.askedHeight, 8, Texture::kKindSystem),
                  c.result);
        if (c.result != kEngineOk) {
            EXPECT_EQ(held.texture.systemTexture, nullptr);
            continue;
        }
        EXPECT_EQ(held.texture.width, c.width);
        EXPECT_EQ(held.texture.height, c.height);
        ASSERT_NE(held.texture.systemTexture, nullptr);
        const std::vector<uint32_t> pixels = Pixels(held.texture);
        ASSERT_FALSE(pixels.empty());
        // Only the colour bits are compared, and only against the picture's blue. The test fixes
        // that the pixels were not read, not which value a blank texture holds.
        EXPECT_NE(pixels.front() & 0xFFFFFF, kBlue & 0xFFFFFF);
    }

    // The switch takes effect on the next load: the same loose file that failed in the loop now
    // loads with its own colour.
    engine.EnableBitmapLoading(1);
    Released held;
    ASSERT_EQ(held.texture.LoadFile("given.bmp", 0, 0, 8, Texture::kKindSystem), kEngineOk) << ErrorText();
    EXPECT_EQ(Pixels(held.texture).front(), kRed);
}

// The order tested is the current folder, then the search paths from the last added to the first,
// then the archives from the first opened on. SAME.BMP lies in five places under five colours, and
// removing the winner each time uncovers the next.
TEST_F(TextureTest, TheFirstPlaceThatHoldsTheImageWins) {
    WriteBmp("SAME.BMP", tools::Image(4, 4, kRed));
    WriteBmp("older/SAME.BMP", tools::Image(4, 4, kYellow));
    WriteBmp("newer/SAME.BMP", tools::Image(4, 4, kGreen));
    gEngineRecords.searchPaths.Add("older");
    gEngineRecords.searchPaths.Add("newer"); // searched first
    OpenArchive("FIRST.MAS",
                {{"SAME.BMP", tools::EncodeBmp(tools::Image(4, 4, kBlue), tools::BmpFormat::k24)}}, false);
    // The mask turns magenta into 0xFF7F007F. Full magenta is the default key and would decode to
    // transparent, so it could not be told from a failed load, for which the lambda below returns
    // 0.
    OpenArchive(
        "SECOND.MAS",
        {{"SAME.BMP", tools::EncodeBmp(tools::Image(4, 4, kMagenta & 0xFF7F7F7F), tools::BmpFormat::k24)}},
        false);

    // EXPECT is used because the lambda returns a value, which rules out ASSERT. The stand-by
    // vector with a single 0 keeps front() valid when the load made no system texture.
    auto colourOfLoad = [](const char* name) {
        Released held;
        EXPECT_EQ(held.texture.LoadFile(name, 0, 0, 8, Texture::kKindSystem), kEngineOk) << ErrorText();
        const std::vector<uint32_t> pixels =
            held.texture.systemTexture != nullptr ? Pixels(held.texture) : std::vector<uint32_t>{0};
        return pixels.front();
    };
    EXPECT_EQ(colourOfLoad("same.bmp"), kRed);
    std::filesystem::remove(dir_.File("SAME.BMP"));
    EXPECT_EQ(colourOfLoad("same.bmp"), kGreen);
    gEngineRecords.searchPaths.Remove("newer");
    EXPECT_EQ(colourOfLoad("same.bmp"), kYellow);
    gEngineRecords.searchPaths.Remove("older");
    EXPECT_EQ(colourOfLoad("same.bmp"), kBlue); // the archive opened first
}

// A 64 x 64 BMP whose header is whole but whose pixels stop early, and bytes that are no picture at all.
std::vector<uint8_t> TruncatedBmp() {
    // A 64 x 64 picture of 24 bits needs 64 * 64 * 3 = 12288 pixel bytes after its 54 header
    // bytes. Only 100 are kept, less than one row of 192, so the size can be read but the decode
    // must fail.
    std::vector<uint8_t> bytes = tools::EncodeBmp(tools::Image(64, 64, kRed), tools::BmpFormat::k24);
    bytes.resize(54 + 100);
    return bytes;
}

// A file that exists but cannot be decoded must not end the search. The broken file is put where
// it is met first and the good one, of another size and colour, where it is met second.
TEST_F(TextureTest, AFileThatDoesNotDecodeIsPassedOverForTheNextPlace) {
    struct Case {
        const char* label;
        std::vector<uint8_t> corrupt;
    };
    const Case cases[] = {
        {"garbage", std::vector<uint8_t>(300, 0xA5)},
        {"truncated pixels", TruncatedBmp()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The paths are cleared on each pass, or the folders added for the previous case would
        // still be listed.
        gEngineRecords.searchPaths.Reset();
        dir_.Write("second/GOOD.BMP",
                   AsString(tools::EncodeBmp(tools::Image(8, 2, kGreen), tools::BmpFormat::k24)));
        dir_.Write("first/GOOD.BMP", AsString(c.corrupt));
        gEngineRecords.searchPaths.Add("second");
        gEngineRecords.searchPaths.Add("first"); // searched first: the corrupt one

        Released image;
        // LoadImage receives only a name, so the kinds to make are taken from the flags already in
        // the record. LoadFile further down gets them as an argument.
        image.texture.flags = Texture::kKindImage;
        ASSERT_EQ(image.texture.LoadImage("good.bmp"), kEngineOk) << ErrorText();
        // The corrupt picture's surfaces went with it: the image surface has the good picture's size.
        EXPECT_EQ(image.texture.width, 8);
        EXPECT_EQ(image.texture.height, 2);
        EXPECT_EQ(Desc(image.texture).width, 8u);
        EXPECT_EQ(Desc(image.texture).height, 2u);

        Released loaded;
        ASSERT_EQ(loaded.texture.LoadFile("good.bmp", 0, 0, 8, Texture::kKindSystem), kEngineOk)
            << ErrorText();
        EXPECT_EQ(loaded.texture.width, 8);
        EXPECT_EQ(Pixels(loaded.texture).front(), kGreen);
    }

    // A corrupt loose file before a good archive entry.
    gEngineRecords.searchPaths.Reset();
    // The same fall-through across kinds of places: the loose file in the current folder breaks
    // off early, and the search has to go on into the compressed archive.
    dir_.Write("ARCHIVED.BMP", AsString(TruncatedBmp()));
    OpenArchive("GOOD.MAS",
                {{"ARCHIVED.BMP", tools::EncodeBmp(tools::Image(2, 2, kBlue), tools::BmpFormat::k24)}}, true);
    Released packed;
    ASSERT_EQ(packed.texture.LoadFile("archived.bmp", 0, 0, 8, Texture::kKindSystem), kEngineOk)
        << ErrorText();
    EXPECT_EQ(Pixels(packed.texture).front(), kBlue);
}

// BROKEN.BMP is noise in the current folder and a cut-off picture in the search path. A load fails
// in both places, whereas ReadImageInfo passes over the noise and succeeds with the header found
// in the second. The reported name is the one asked for, in upper case.
TEST_F(TextureTest, AnImageInNoPlaceIsReportedUnderItsUpperCasedName) {
    dir_.Write("BROKEN.BMP", std::string(64, 'x'));
    dir_.Write("elsewhere/BROKEN.BMP", AsString(TruncatedBmp()));
    dir_.Write("NOISE.BMP", std::string(64, 'x'));
    gEngineRecords.searchPaths.Add("elsewhere");
    struct Case {
        const char* name;
        const char* text;
        bool headerReadable; // the size can be read although the picture cannot be decoded
    };
    const Case cases[] = {
        {"missing.bmp", "Could not locate bitmap file MISSING.BMP", false},
        {"noise.bmp", "Could not locate bitmap file NOISE.BMP", false},
        {"broken.bmp", "Could not locate bitmap file BROKEN.BMP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture texture;
        EXPECT_EQ(texture.LoadFile(c.name, 0, 0, 8, Texture::kKindSystem), kEngineError);
        EXPECT_EQ(ErrorText(), c.text);
        EXPECT_EQ(texture.systemTexture, nullptr);
        EXPECT_EQ(texture.flags & Texture::kKindMask, 0u);

        // -7 is a size and code that no picture gives, so finding it again after a failed call
        // proves that the outputs were not written.
        int32_t w = -7;
        int32_t h = -7;
        int32_t code = -7;
        if (c.headerReadable) {
            EXPECT_EQ(texture.ReadImageInfo(c.name, &w, &h, &code), kEngineOk);
            EXPECT_EQ(w, 64);
            continue;
        }
        EXPECT_EQ(texture.ReadImageInfo(c.name, &w, &h, &code), kEngineError);
        EXPECT_EQ(ErrorText(), c.text);
        EXPECT_EQ(w, -7);
        EXPECT_EQ(h, -7);
        EXPECT_EQ(code, -7);
    }
}

// A null name is no error for ReadImageInfo, which returns kEngineOk and leaves its outputs alone.
// LoadImage fails on it without setting a text, which is why "before" must survive. LoadFile fails
// with and without the MIP file flag. With no kind asked for, LoadFile succeeds even though the
// named file does not exist.
TEST_F(TextureTest, NullNamesLoadNothing) {
    Texture texture;
    int32_t w = -7;
    int32_t h = -7;
    EXPECT_EQ(texture.ReadImageInfo(nullptr, &w, &h, nullptr), kEngineOk);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
    SetEngineErrorText("before");
    EXPECT_EQ(texture.LoadImage(nullptr), kEngineError);
    EXPECT_EQ(ErrorText(), "before");
    EXPECT_EQ(texture.LoadFile(nullptr, 0, 0, 8, Texture::kKindSystem), kEngineError);
    EXPECT_EQ(texture.LoadFile(nullptr, 0, 0, 8, Texture::kKindSystem | Texture::kFlagMipFiles),
              kEngineError);
    EXPECT_EQ(texture.systemTexture, nullptr);
    // Without a kind there is nothing to load.
    EXPECT_EQ(texture.LoadFile("missing.bmp", 0, 0, 8, 0), kEngineOk);
}

// Hostile picture files: each is refused with the engine's text, never read past its end.
std::vector<uint8_t> BmpHeader(int32_t width, int32_t height, uint16_t bits, uint32_t pixelOffset,
                               size_t pixelBytes) {
    // Writes 14 bytes of file header and 40 of picture header, 54 in all, byte by byte so the
    // host's byte order does not matter. Sides, bit count and pixel offset go in unchecked: a
    // width of -4 is stored as 0xFFFFFFFC. The length fields follow pixelBytes, not the sides, so
    // a header can promise more pixels than the file holds.
    std::vector<uint8_t> file = {'B', 'M'};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            file.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    auto put16 = [&](uint16_t v) {
        file.push_back(static_cast<uint8_t>(v));
        file.push_back(static_cast<uint8_t>(v >> 8));
    };
    put32(static_cast<uint32_t>(54 + pixelBytes));
    put32(0);
    put32(pixelOffset);
    put32(40);
    put32(static_cast<uint32_t>(width));
    put32(static_cast<uint32_t>(height));
    put16(1);
    put16(bits);
    put32(0);
    put32(static_cast<uint32_t>(pixelBytes));
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    file.resize(file.size() + pixelBytes, 0x40);
    return file;
}

std::vector<uint8_t> TgaHeader(uint8_t type, uint16_t width, uint16_t height, uint8_t bits,
                               size_t pixelBytes) {
    // An 18-byte TGA header with the fields not set below left at 0. Width and height are 16-bit
    // with the low byte first, so 256 is stored as 0x00, 0x01. As in BmpHeader, pixelBytes is
    // independent of the sides.
    std::vector<uint8_t> file(18, 0);
    file[2] = type;
    file[12] = static_cast<uint8_t>(width);
    file[13] = static_cast<uint8_t>(width >> 8);
    file[14] = static_cast<uint8_t>(height);
    file[15] = static_cast<uint8_t>(height >> 8);
    file[16] = bits;
    file[17] = 0x20;
    file.resize(file.size() + pixelBytes, 0x40);
    return file;
}

// Takes its vector by value, so the caller's bytes stay whole. The test shortens a 54-byte header
// to 30; a size above the current one would pad with zeros instead.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST_F(TextureTest, HostilePictureFilesAreRefusedInEveryPlace) {
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        bool headerReadable; // a header whose size can be read, over pixels that are not there
    };
    // The two cases marked true have sound headers: "pixels past the end" brings the 48 bytes that
    // 4 x 4 at 24 bits needs but points far beyond them, and "tga header only" lacks all 256 * 256
    // * 4 = 262144 bytes. The TGA data is stored under a .BMP name too, so reading its header
    // depends on the content, not the extension.
    const Case cases[] = {
        {"empty", {}, false},
        {"magic only", {'B', 'M'}, false},
        {"header cut short", Cut(BmpHeader(4, 4, 24, 54, 48), 30), false},
        {"huge width", BmpHeader(0x7FFFFFFF, 1, 24, 54, 12), false},
        {"huge sides", BmpHeader(100000, 100000, 24, 54, 64), false},
        {"negative width", BmpHeader(-4, 4, 24, 54, 48), false},
        {"zero sides", BmpHeader(0, 0, 24, 54, 0), false},
        {"odd bit count", BmpHeader(4, 4, 7, 54, 48), false},
        {"pixels past the end", BmpHeader(4, 4, 24, 0x7FFFFFF0, 48), true},
        {"tga header only", TgaHeader(2, 256, 256, 32, 0), true},
        {"tga unknown type", TgaHeader(99, 4, 4, 32, 64), false},
        {"tga huge", TgaHeader(2, 65535, 65535, 32, 16), false},
        {"noise", std::vector<uint8_t>(1000, 0x5A), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Closes the archive of the previous case. Otherwise its HOSTILE.BMP could answer when the
        // loose file of this case is refused, and the result would belong to the wrong bytes.
        gEngineRecords.masArchives.CloseAll();
        dir_.Write("HOSTILE.BMP", AsString(c.bytes));
        for (bool inArchive : {false, true}) {
            SCOPED_TRACE(inArchive ? "in an archive" : "loose");
            if (inArchive) {
                // The current folder is searched before the archives, so the loose copy has to go
                // for the archived one to be reached.
                std::filesystem::remove(dir_.File("HOSTILE.BMP"));
                if (c.bytes.empty()) {
                    continue; // the packer stores no empty entries
                }
                OpenArchive("HOSTILE.MAS", {{"HOSTILE.BMP", c.bytes}}, true);
            }
            Texture texture;
            EXPECT_EQ(texture.LoadFile("hostile.bmp", 0, 0, 8, Texture::kKindSystem), kEngineError);
            EXPECT_EQ(ErrorText(), "Could not locate bitmap file HOSTILE.BMP");
            EXPECT_EQ(texture.systemTexture, nullptr);
            // Null outputs are accepted, so only the result is checked: kEngineOk where the header
            // alone can be read, though the load just above failed on the same bytes.
            EXPECT_EQ(texture.ReadImageInfo("hostile.bmp", nullptr, nullptr, nullptr),
                      c.headerReadable ? kEngineOk : kEngineError);
        }
    }
}

TEST_F(TextureTest, NamesLongerThan768CharactersAreCutTo767) {
    // Relative paths of exactly 767 and 768 characters through folders of 100 characters.
    auto pathOfLength = [](size_t length) {
        // For 767 the loop adds seven folders of 99 letters and a slash, reaching 700 with 67
        // left, and stops because 67 is not above 110. The last part is then 63 letters plus
        // ".BMP". For 768 it is 64 letters. Each name stays near 110 characters or below, because
        // file systems limit a single name far more tightly than a whole path.
        std::string path;
        while (length - path.size() > 110) {
            path += std::string(99, 'd') + "/";
        }
        path += std::string(length - path.size() - 4, 'f') + ".BMP";
        return path;
    };
    // The files are written with '/' while the engine is asked with '\'. One character replaces
    // one, so the length under test does not change.
    auto asEngineName = [](std::string path) {
        for (char& c : path) {
            c = c == '/' ? '\\' : c;
        }
        return path;
    };
    const std::string path767 = pathOfLength(767);
    const std::string path768 = pathOfLength(768);
    ASSERT_EQ(path767.size(), 767u);
    ASSERT_EQ(path768.size(), 768u);
    std::filesystem::create_directories(std::filesystem::path(dir_.File(path767)).parent_path());
    std::filesystem::create_directories(std::filesystem::path(dir_.File(path768)).parent_path());
    WriteBmp(path767, tools::Image(2, 2, kRed));
    WriteBmp(path768, tools::Image(2, 2, kGreen));

    Released exact;
    // The two files differ in colour, so green shows that all 768 characters were used. Had the
    // name been cut to 767, it would not have named this file.
    ASSERT_EQ(exact.texture.LoadFile(asEngineName(path768).c_str(), 0, 0, 8, Texture::kKindSystem), kEngineOk)
        << ErrorText();
    EXPECT_EQ(Pixels(exact.texture).front(), kGreen);

    // 769 characters: the last two go, which names the 767-character file.
    Released cut;
    ASSERT_EQ(cut.texture.LoadFile((asEngineName(path767) + "XY").c_str(), 0, 0, 8, Texture::kKindSystem),
              kEngineOk)
        << ErrorText();
    EXPECT_EQ(Pixels(cut.texture).front(), kRed);

    // 768 characters are kept whole, so the extra one makes a name that does not exist.
    Texture kept;
    EXPECT_EQ(kept.LoadFile((asEngineName(path767) + "X").c_str(), 0, 0, 8, Texture::kKindSystem),
              kEngineError);
}

// The left 128 columns are red and the rest blue, so after scaling to 64 the border lies at column
// 32. Columns 0 and 63 of row 10 are compared because they are far from it, where a filter cannot
// have mixed the two colours.
TEST_F(TextureTest, TheRequestedSizeScalesTheImage) {
    tools::Image image(256, 256, kRed);
    image.Fill(128, 0, 128, 256, kBlue);
    WriteBmp("BIG.BMP", image);

    Released own;
    ASSERT_EQ(own.texture.LoadFile("big.bmp", 0, 0, 8, Texture::kKindSystem), kEngineOk) << ErrorText();
    EXPECT_EQ(own.texture.width, 256);
    EXPECT_EQ(own.texture.height, 256);

    Released small;
    ASSERT_EQ(small.texture.LoadFile("big.bmp", 64, 64, 8, Texture::kKindSystem), kEngineOk) << ErrorText();
    EXPECT_EQ(small.texture.width, 64);
    EXPECT_EQ(small.texture.height, 64);
    EXPECT_EQ(Desc(small.texture).width, 64u);
    int32_t width = 0;
    const std::vector<uint32_t> pixels = Pixels(small.texture, 0, &width);
    ASSERT_EQ(width, 64);
    EXPECT_EQ(pixels[10 * 64 + 0], kRed);
    EXPECT_EQ(pixels[10 * 64 + 63], kBlue);
}

// A picture with 32 bits overrides the code asked for, whereas a 24-bit one gets the code it asks
// for: 6 stays 6 and 5 stays 5. Code 0 falls back to the fixture's 32-bit back buffer and gives 8.
TEST_F(TextureTest, AThirtyTwoBitImageAlwaysLoadsAsCode8) {
    tools::Image image(4, 4, 0x80FF0000);
    dir_.Write("ALPHA.BMP", AsString(tools::EncodeBmp(image, tools::BmpFormat::k32)));
    WriteBmp("OPAQUE.BMP", tools::Image(4, 4, kRed));
    struct Case {
        const char* name;
        uint32_t code;
        uint32_t format;
        gfx::Format surface;
    };
    const Case cases[] = {
        {"alpha.bmp", 6, 8, gfx::kFmtA8R8G8B8},
        {"opaque.bmp", 6, 6, gfx::kFmtR5G6B5},
        {"opaque.bmp", 0, 8, gfx::kFmtA8R8G8B8},
        {"opaque.bmp", 5, 5, gfx::kFmtA1R5G5B5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " code " + std::to_string(c.code));
        Released held;
        ASSERT_EQ(held.texture.LoadFile(c.name, 0, 0, c.code, Texture::kKindSystem), kEngineOk)
            << ErrorText();
        EXPECT_EQ(held.texture.format, c.format);
        EXPECT_EQ(Desc(held.texture).format, c.surface);
    }
}

// The level count has to be in the record before LoadFile is called. Each file is half the size of
// the one before it, 8, 4 and 2, and has its own colour. Levels generated from level 0 would all
// be red, so green and blue prove that the files were read.
TEST_F(TextureTest, MipFilesFillTheLowerLevels) {
    WriteBmp("CHAIN.BMP", tools::Image(8, 8, kRed));
    WriteBmp("CHAIN_MIP01.BMP", tools::Image(4, 4, kGreen));
    WriteBmp("CHAIN_MIP02.BMP", tools::Image(2, 2, kBlue));
    Released held;
    Texture& texture = held.texture;
    texture.mipLevels = 3;
    ASSERT_EQ(texture.LoadFile("chain.bmp", 0, 0, 8, Texture::kKindSystem | Texture::kFlagMipFiles),
              kEngineOk)
        << ErrorText();
    ASSERT_NE(texture.systemTexture, nullptr);
    ASSERT_EQ(texture.systemTexture->GetLevelCount(), 3u);
    const uint32_t expected[] = {kRed, kGreen, kBlue};
    for (uint32_t level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        const std::vector<uint32_t> pixels = Pixels(texture, level);
        ASSERT_FALSE(pixels.empty());
        EXPECT_EQ(pixels.front(), expected[level]);
        EXPECT_EQ(pixels.back(), expected[level]);
    }

    // A smaller requested size no longer matches the files: the lower levels are made from level 0.
    Released scaled;
    scaled.texture.mipLevels = 3;
    ASSERT_EQ(scaled.texture.LoadFile("chain.bmp", 4, 4, 8, Texture::kKindSystem | Texture::kFlagMipFiles),
              kEngineOk)
        << ErrorText();
    EXPECT_EQ(Pixels(scaled.texture, 1).front(), kRed);
}

// Level 0 and the file for level 1 are present and only level 2 is missing. The load still fails
// as a whole, names the missing file, and leaves neither a system texture nor a kind flag behind.
TEST_F(TextureTest, AMissingMipFileFailsTheWholeLoad) {
    WriteBmp("GAP.BMP", tools::Image(8, 8, kRed));
    WriteBmp("GAP_MIP01.BMP", tools::Image(4, 4, kGreen));
    Texture texture;
    texture.mipLevels = 3;
    EXPECT_EQ(texture.LoadFile("gap.bmp", 0, 0, 8, Texture::kKindSystem | Texture::kFlagMipFiles),
              kEngineError);
    EXPECT_EQ(ErrorText(), "Could not locate bitmap file GAP_MIP02.BMP");
    EXPECT_EQ(texture.systemTexture, nullptr);
    EXPECT_EQ(texture.flags & Texture::kKindMask, 0u);

    // A name without '.' is all extension: its levels put the suffix in front.
    WriteBmp("NODOT", tools::Image(4, 4, kRed));
    WriteBmp("_MIP01NODOT", tools::Image(2, 2, kGreen));
    Released bare;
    bare.texture.mipLevels = 2;
    ASSERT_EQ(bare.texture.LoadFile("nodot", 0, 0, 8, Texture::kKindSystem | Texture::kFlagMipFiles),
              kEngineOk)
        << ErrorText();
    EXPECT_EQ(Pixels(bare.texture, 1).front(), kGreen);
}

// Level 1 is 2 x 2 and each of its pixels averages a block of a single colour, so red and blue
// stay exact. Level 2 averages two red and two blue pixels: 2 * 255 / 4 = 127.5 in both channels,
// which may round either way. Hence the tolerance of 1 around 0x80.
TEST_F(TextureTest, GeneratedLevelsAverageTheLevelAbove) {
    tools::Image image(4, 4, kRed);
    image.Fill(2, 0, 2, 4, kBlue);
    WriteBmp("HALVES.BMP", image);
    Released held;
    held.texture.mipLevels = 3;
    ASSERT_EQ(held.texture.LoadFile("halves.bmp", 0, 0, 8, Texture::kKindSystem), kEngineOk) << ErrorText();
    const std::vector<uint32_t> level1 = Pixels(held.texture, 1);
    ASSERT_EQ(level1.size(), 4u);
    EXPECT_EQ(level1[0], kRed);
    EXPECT_EQ(level1[1], kBlue);
    const std::vector<uint32_t> level2 = Pixels(held.texture, 2);
    ASSERT_EQ(level2.size(), 1u);
    EXPECT_TRUE(Alike(level2[0], 0xFF800080, 1)) << std::hex << level2[0];
}

// Without kFlagKeyColor magenta becomes transparent and black stays opaque. With the flag, the
// chosen colour replaces magenta, and black goes transparent as well: with green as the key, green
// and black read 0 while magenta is kept. A chosen key of 0 selects magenta again, but black still
// goes because the flag is set.
TEST_F(TextureTest, DecodingKeysTheChosenColourOut) {
    tools::Image image(4, 1, kRed);
    image.At(1, 0) = kMagenta;
    image.At(2, 0) = kGreen;
    image.At(3, 0) = kBlack;
    WriteBmp("KEYED.BMP", image);
    struct Case {
        const char* label;
        uint32_t flags;
        uint32_t keyColour;
        uint32_t expected[4];
    };
    const Case cases[] = {
        {"default key magenta", 0, 0, {kRed, 0, kGreen, kBlack}},
        {"key colour green", Texture::kFlagKeyColor, 0x00FF00, {kRed, kMagenta, 0, 0}},
        {"key colour 0 is magenta", Texture::kFlagKeyColor, 0, {kRed, 0, kGreen, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Released held;
        // The key has to be set before the load, as it is applied while the picture is decoded.
        // After a load with kFlagKeyColor the record's keyColor is back at 0, so a further keyed
        // load has to set it again.
        held.texture.SetKeyColor(c.keyColour);
        ASSERT_EQ(held.texture.LoadFile("keyed.bmp", 0, 0, 8, Texture::kKindSystem | c.flags), kEngineOk)
            << ErrorText();
        const std::vector<uint32_t> pixels = Pixels(held.texture);
        ASSERT_EQ(pixels.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(pixels[static_cast<size_t>(i)], c.expected[i]) << i;
        }
        // The key colour went to the decode.
        EXPECT_EQ(held.texture.keyColor, (c.flags & Texture::kFlagKeyColor) != 0 ? 0u : c.keyColour);
    }

    // An image with its own alpha keeps it.
    tools::Image alpha(2, 1, 0x80FF0000);
    alpha.At(1, 0) = 0x400000FF;
    dir_.Write("OWNALPHA.BMP", AsString(tools::EncodeBmp(alpha, tools::BmpFormat::k32)));
    Released own;
    // kFlagOwnAlpha makes the file's alpha count. The two pixels carry different alphas, 0x80 and
    // 0x40, so one constant value for the whole picture would not pass.
    ASSERT_EQ(own.texture.LoadFile("ownalpha.bmp", 0, 0, 8, Texture::kKindSystem | Texture::kFlagOwnAlpha),
              kEngineOk);
    const std::vector<uint32_t> pixels = Pixels(own.texture);
    EXPECT_EQ(pixels[0], 0x80FF0000u);
    EXPECT_EQ(pixels[1], 0x400000FFu);
}

// No Release stands between the two loads, so LoadFile itself must drop the 16 x 16 surfaces. The
// surface description is checked besides the record's width, as the record alone could be updated
// over an old surface.
TEST_F(TextureTest, ALoadReplacesTheSurfacesOfAnEarlierPicture) {
    WriteBmp("LARGE.BMP", tools::Image(16, 16, kRed));
    WriteBmp("SMALL.BMP", tools::Image(4, 2, kGreen));
    Released held;
    ASSERT_EQ(held.texture.LoadFile("large.bmp", 0, 0, 8, Texture::kKindSystem), kEngineOk);
    ASSERT_EQ(held.texture.LoadFile("small.bmp", 0, 0, 8, Texture::kKindSystem), kEngineOk);
    EXPECT_EQ(held.texture.width, 4);
    EXPECT_EQ(Desc(held.texture).width, 4u);
    EXPECT_EQ(Desc(held.texture).height, 2u);
    EXPECT_EQ(Pixels(held.texture).front(), kGreen);
}

// When the device takes the request, the record gains 0x80000 and a device texture. With both
// render target formats unknown the same call still returns kEngineOk, but 0x40000 and kKindDevice
// are gone from the flags and the picture is in a system texture. A caller has to look at the
// flags to learn which it got.
TEST_F(TextureTest, ARenderTargetTheDeviceRefusesLoadsAsASystemTexture) {
    WriteBmp("TARGET.BMP", tools::Image(16, 16, kGreen));
    Released accepted;
    ASSERT_EQ(accepted.texture.LoadFile("target.bmp", 0, 0, 8, 0x40008), kEngineOk) << ErrorText();
    EXPECT_EQ(accepted.texture.flags & 0x80000u, 0x80000u);
    ASSERT_NE(accepted.texture.deviceTexture, nullptr);
    // The alpha byte is masked off, so only the colour of the render target's pixels is compared.
    EXPECT_EQ(Pixels(accepted.texture).front() & 0xFFFFFF, kGreen & 0xFFFFFF);

    gGfxDevice.renderTargetFormat16 = gfx::kFmtUnknown;
    gGfxDevice.renderTargetFormat32 = gfx::kFmtUnknown;
    Released refused;
    ASSERT_EQ(refused.texture.LoadFile("target.bmp", 0, 0, 8, 0x40008), kEngineOk) << ErrorText();
    EXPECT_EQ(refused.texture.flags & (0x40000u | Texture::kKindDevice), 0u);
    ASSERT_NE(refused.texture.systemTexture, nullptr);
    EXPECT_EQ(Pixels(refused.texture).front(), kGreen);
}

TEST_F(TextureTest, FillsWriteOnlyTheClippedRectangle) {
    constexpr int32_t kW = 16;
    constexpr int32_t kH = 8;
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        FillRect rect;
        // The rectangle is x, y, width, height, and the expected part is half-open. {-3, -2, 5, 4}
        // ends at 2 and 2, leaving a 2 x 2 corner. kMin plus kMax is -1, so that rectangle lies
        // wholly outside, while kMax plus kMax does not fit in 32 bits and must not wrap round
        // into the picture.
        int32_t left, top, right, bottom; // the pixels expected filled; right <= left: none
    };
    const Case cases[] = {
        {{2, 1, 4, 3, kBlue}, 2, 1, 6, 4},       {{-3, -2, 5, 4, kBlue}, 0, 0, 2, 2},
        {{12, 6, 10, 10, kBlue}, 12, 6, 16, 8},  {{-5, 0, 30, 8, kBlue}, 0, 0, 16, 8},
        {{16, 0, 4, 4, kBlue}, 0, 0, 0, 0},      {{-8, 0, 8, 4, kBlue}, 0, 0, 0, 0},
        {{0, 0, 0, 5, kBlue}, 0, 0, 0, 0},       {{kMin, kMin, kMax, kMax, kBlue}, 0, 0, 0, 0},
        {{kMax, 0, kMax, 4, kBlue}, 0, 0, 0, 0}, {{0, 0, kMax, kMax, kBlue}, 0, 0, 16, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height);
        Released held;
        ASSERT_EQ(held.texture.Create(kW, kH, 8, Texture::kKindImage), kEngineOk);
        ASSERT_EQ(held.texture.FillRect({0, 0, kW, kH, kBlack}), kEngineOk);
        // Set by hand to watch what the fill does with it. A fill that changes pixels has to clear
        // the flag, as a device copy would no longer match them; one that is clipped away entirely
        // has to leave it, which spares a needless refresh.
        held.texture.flags |= Texture::kFlagResident;
        ASSERT_EQ(held.texture.FillRect(c.rect), kEngineOk);
        const bool filled = c.right > c.left;
        EXPECT_EQ((held.texture.flags & Texture::kFlagResident) == 0, filled);
        const std::vector<uint32_t> pixels = Pixels(held.texture);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                ASSERT_EQ(pixels[static_cast<size_t>(y * kW + x)], inside ? kBlue : kBlack) << x << "," << y;
            }
        }
    }
}

// 0xFF8040 packs for code 6 as 0xFF >> 3 = 31 at bit 11, 0x80 >> 2 = 32 at bit 5 and 0x40 >> 3 =
// 8, together 0xF800 + 0x0400 + 0x0008 = 0xFC08.
TEST_F(TextureTest, FillsPackTheColourForSixteenBitCodesAndLeaveCode7Alone) {
    Released packed;
    ASSERT_EQ(packed.texture.Create(4, 4, 6, Texture::kKindImage), kEngineOk);
    ASSERT_EQ(packed.texture.FillRect({0, 0, 4, 4, 0xFF8040}), kEngineOk);
    const auto* bits = static_cast<const uint8_t*>(packed.texture.Lock(Texture::kFlagReadOnly, 0));
    ASSERT_NE(bits, nullptr);
    uint16_t pixel = 0;
    // One pitch plus 2 bytes is the second pixel of the second row. Stepping by pitch and not by
    // width * 2 matters because rows may be padded.
    std::memcpy(&pixel, bits + packed.texture.pitch + 2, 2);
    EXPECT_EQ(pixel, 0xFC08);
    packed.texture.Unlock(0, 0);

    Released rgb;
    ASSERT_EQ(rgb.texture.Create(4, 4, 8, Texture::kKindImage), kEngineOk);
    ASSERT_EQ(rgb.texture.FillRect({0, 0, 4, 4, kRed}), kEngineOk);
    // Only the record's code changes; the surface keeps its 32-bit format, so it can still be read
    // back. The fill under code 7 reports success and writes nothing, which leaves pixel 5 red.
    rgb.texture.format = 7;
    ASSERT_EQ(rgb.texture.FillRect({0, 0, 4, 4, kBlue}), kEngineOk);
    EXPECT_EQ(Pixels(rgb.texture)[5], kRed);
}

TEST_F(TextureTest, RelativeFillsTruncateTheirFractionsInSinglePrecision) {
    struct Case {
        int32_t width, height;
        FillRectF rect;
        int32_t left, top, right, bottom;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Fractions of the texture's size, cut toward zero. On 16 x 8 the first case is x 4, y 4,
    // width 8, height 2. On width 10, x -0.15 gives -1.5 and so -1, and width 0.35 gives 3, ending
    // at column 2; rounding x down to -2 would end at 1. Infinite or huge sizes fill up to the
    // edges, while an infinite negative start or a NaN fills nothing.
    const Case cases[] = {
        {16, 8, {0.25f, 0.5f, 0.5f, 0.25f, kBlue}, 4, 4, 12, 6},
        // 0.7f x 10 is 7 in single precision (6.99999988 in double precision).
        {10, 2, {0.0f, 0.0f, 0.7f, 1.0f, kBlue}, 0, 0, 7, 2},
        {10, 2, {-0.15f, 0.0f, 0.35f, 1.0f, kBlue}, 0, 0, 2, 2},
        {10, 2, {0.0f, 0.0f, inf, inf, kBlue}, 0, 0, 10, 2},
        {10, 2, {-inf, 0.0f, inf, 1.0f, kBlue}, 0, 0, 0, 0},
        {10, 2, {nan, nan, nan, nan, kBlue}, 0, 0, 0, 0},
        {10, 2, {0.0f, 0.0f, 1e30f, 1e30f, kBlue}, 0, 0, 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x" << c.rect.height);
        Released held;
        ASSERT_EQ(held.texture.Create(c.width, c.height, 8, Texture::kKindImage), kEngineOk);
        ASSERT_EQ(held.texture.FillRect({0, 0, c.width, c.height, kBlack}), kEngineOk);
        ASSERT_EQ(held.texture.FillRectRelative(c.rect), kEngineOk);
        const std::vector<uint32_t> pixels = Pixels(held.texture);
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                ASSERT_EQ(pixels[static_cast<size_t>(y * c.width + x)], inside ? kBlue : kBlack)
                    << x << "," << y;
            }
        }
    }
}

// Copies between two 64 x 8 textures of code 8: every source pixel is distinct (red = column, green = row),
// the destination starts black.
class BlitTest : public TextureTest {
protected:
    static constexpr int32_t kW = 64;
    static constexpr int32_t kH = 8;

    // Fills the source one pixel at a time through FillRect, so the blit tests rely on fills being
    // right. The source is written once per test; a test that blits more than once clears or
    // refills the destination itself.
    void SetUp() override {
        TextureTest::SetUp();
        ASSERT_EQ(source_.texture.Create(kW, kH, 8, Texture::kKindImage), kEngineOk);
        ASSERT_EQ(dest_.texture.Create(kW, kH, 8, Texture::kKindImage), kEngineOk);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                ASSERT_EQ(source_.texture.FillRect({x, y, 1, 1, SourcePixel(x, y)}), kEngineOk);
            }
        }
        ClearDest();
    }

    void ClearDest() { ASSERT_EQ(dest_.texture.FillRect({0, 0, kW, kH, kBlack}), kEngineOk); }

    static uint32_t SourcePixel(int32_t x, int32_t y) {
        // Adding 1 to the column and row keeps red and green above 0, so no source pixel equals
        // the black background. Pixel (3, 0) is 0xFF040100, and the largest, (63, 7), is
        // 0xFF400800, so neither channel overflows.
        return 0xFF000000u | static_cast<uint32_t>(x + 1) << 16 | static_cast<uint32_t>(y + 1) << 8;
    }

    // Expects dest pixels in [left, right) x [top, bottom) to be the source pixel at (x + offX, y + offY) and
    // every other pixel black.
    void ExpectCopied(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t offX, int32_t offY) {
        // The offsets are source position minus destination position. The ASSERT ends this helper
        // at the first wrong pixel, which avoids up to 512 messages for one misplaced copy, but
        // the calling test goes on with its next case.
        const std::vector<uint32_t> pixels = Pixels(dest_.texture);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const bool inside = x >= left && x < right && y >= top && y < bottom;
                ASSERT_EQ(pixels[static_cast<size_t>(y * kW + x)],
                          inside ? SourcePixel(x + offX, y + offY) : kBlack)
                    << x << "," << y;
            }
        }
    }

    Released source_;
    Released dest_;
};

TEST_F(BlitTest, CopiedPixelsKeepTheirPlacesWhateverIsClipped) {
    struct Case {
        const char* label;
        BlitRect rect;
        int32_t left, top, right, bottom, offX, offY;
    };
    // Each rectangle gives the source point, the destination, the destination point, the size and
    // the key. In "inside", (3, 2) goes to (10, 1), hence the offsets -7 and 1. In "left of both"
    // the source lacks 10 columns and the destination 5; the larger cut rules, so columns 5 to 24
    // are written and column 5 takes source column 0.
    const Case cases[] = {
        {"inside", {3, 2, nullptr, 10, 1, 5, 4, -1, 0}, 10, 1, 15, 5, -7, 1},
        // Destination point (-10, 0), width 50: 40 columns starting 10 columns into the source.
        {"left of the destination", {0, 0, nullptr, -10, 0, 50, kH, -1, 0}, 0, 0, 40, kH, 10, 0},
        // The part off the destination is taken off the width once: 54 columns, up to the source's edge.
        {"whole width off the left", {0, 0, nullptr, -10, 0, kW, kH, -1, 0}, 0, 0, 54, kH, 10, 0},
        {"left of the source", {-10, 0, nullptr, 0, 0, 30, kH, -1, 0}, 10, 0, 30, kH, -10, 0},
        {"left of both", {-10, 0, nullptr, -5, 0, 30, kH, -1, 0}, 5, 0, 25, kH, -5, 0},
        {"above the destination", {0, 0, nullptr, 0, -3, kW, kH, -1, 0}, 0, 0, kW, 5, 0, 3},
        {"past the source's right edge", {60, 0, nullptr, 0, 0, 10, kH, -1, 0}, 0, 0, 4, kH, 60, 0},
        {"past the destination's bottom", {0, 0, nullptr, 0, 6, 8, 8, -1, 0}, 0, 6, 8, kH, 0, -6},
        {"wholly off the destination", {0, 0, nullptr, kW, 0, 8, 8, -1, 0}, 0, 0, 0, 0, 0, 0},
        {"wholly off the source", {0, -kH, nullptr, 0, 0, 8, kH, -1, 0}, 0, 0, 0, 0, 0, 0},
        {"extreme values",
         {std::numeric_limits<int32_t>::min(), 0, nullptr, std::numeric_limits<int32_t>::max(), 0,
          std::numeric_limits<int32_t>::max(), kH, -1, 0},
         0,
         0,
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ClearDest();
        dest_.texture.flags |= Texture::kFlagResident;
        // The table is const and its destination pointers are null, so each case is copied and
        // given the fixture's texture here.
        BlitRect rect = c.rect;
        rect.dest = &dest_.texture;
        ASSERT_EQ(source_.texture.BlitFrom(rect), kEngineOk) << ErrorText();
        ExpectCopied(c.left, c.top, c.right, c.bottom, c.offX, c.offY);
        // The destination loses its resident flag only if at least one pixel was copied, the same
        // rule that fills follow.
        EXPECT_EQ((dest_.texture.flags & Texture::kFlagResident) == 0, c.right > c.left);
    }

    // A rectangle left at its defaults names no destination and is refused, in contrast to one
    // that is merely clipped to nothing, which succeeds.
    BlitRect none;
    EXPECT_EQ(source_.texture.BlitFrom(none), kEngineError);
}

TEST_F(BlitTest, ScaledBlitsTurnFractionsOrPixelsIntoWholePixels) {
    Released narrow;
    ASSERT_EQ(narrow.texture.Create(32, 4, 8, Texture::kKindImage), kEngineOk);
    ASSERT_EQ(narrow.texture.FillRect({0, 0, 32, 4, kBlack}), kEngineOk);
    // Fractions: source point and size of the 64 x 8 source, destination point of the 32 x 4 destination.
    ASSERT_EQ(source_.texture.BlitScaled({0.25f, 0.5f, &narrow.texture, 0.5f, 0.25f, 0.125f, 0.25f, -1, 0}),
              kEngineOk);
    // The source point is 0.25 * 64 = 16 and 0.5 * 8 = 4, and the destination point 0.5 * 32 = 16
    // and 0.25 * 4 = 1. The size scales with the source, not the destination: 0.125 * 64 = 8
    // columns and 0.25 * 8 = 2 rows. The copy is not stretched, so the pixels keep a constant
    // offset.
    const std::vector<uint32_t> pixels = Pixels(narrow.texture);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            const bool inside = x >= 16 && x < 24 && y >= 1 && y < 3;
            ASSERT_EQ(pixels[static_cast<size_t>(y * 32 + x)],
                      inside ? SourcePixel(x - 16 + 16, y - 1 + 4) : kBlack)
                << x << "," << y;
        }
    }

    // A negative mode takes the floats as pixels, truncated toward zero.
    ASSERT_EQ(source_.texture.BlitScaled({3.9f, 2.2f, &dest_.texture, 10.7f, 1.5f, 5.9f, 4.99f, -1, -1}),
              kEngineOk);
    // Truncation gives source (3, 2), destination (10, 1) and size 5 x 4, the same copy as the
    // "inside" case above. Rounding to nearest would give 4, 11 and 6 in places.
    ExpectCopied(10, 1, 15, 5, -7, 1);
}

TEST_F(BlitTest, TheKeySkipsMatchingSourcePixels) {
    // Code 8 compares whole pixels with the key's colour bits: transparent black is keyed by 0, opaque black
    // is not.
    ASSERT_EQ(source_.texture.FillRect({4, 0, 2, kH, 0x00000000}), kEngineOk);
    // Column 7 is opaque black and columns 4 and 5 are transparent black. The destination is made
    // red so that a skipped pixel shows red, while a copied black one shows black.
    ASSERT_EQ(source_.texture.FillRect({7, 0, 1, kH, kBlack}), kEngineOk);
    ASSERT_EQ(dest_.texture.FillRect({0, 0, kW, kH, kRed}), kEngineOk);
    ASSERT_EQ(source_.texture.BlitFrom({0, 0, &dest_.texture, 0, 0, 8, 1, 0, 0}), kEngineOk);
    std::vector<uint32_t> pixels = Pixels(dest_.texture);
    EXPECT_EQ(pixels[3], SourcePixel(3, 0));
    EXPECT_EQ(pixels[4], kRed);
    EXPECT_EQ(pixels[5], kRed);
    EXPECT_EQ(pixels[6], SourcePixel(6, 0));
    EXPECT_EQ(pixels[7], kBlack);
    // Key -1 and key -2 (the device copy) copy every pixel.
    for (int32_t key : {-1, -2}) {
        // Pixel 4 has to arrive as 0 with its alpha, in contrast to the run with key 0, where it
        // was skipped. The destination is made red again first, or the result of the previous blit
        // would hide a copy that did nothing.
        SCOPED_TRACE(key);
        ASSERT_EQ(dest_.texture.FillRect({0, 0, kW, kH, kRed}), kEngineOk);
        ASSERT_EQ(source_.texture.BlitFrom({0, 0, &dest_.texture, 0, 0, 8, 1, key, 0}), kEngineOk);
        pixels = Pixels(dest_.texture);
        EXPECT_EQ(pixels[4], 0u);
        EXPECT_EQ(pixels[3], SourcePixel(3, 0));
    }

    // Sixteen-bit textures skip pixels equal to the key's low 16 bits; 0xFFFF copies all.
    Released from;
    Released to;
    ASSERT_EQ(from.texture.Create(4, 1, 6, Texture::kKindImage), kEngineOk);
    ASSERT_EQ(to.texture.Create(4, 1, 6, Texture::kKindImage), kEngineOk);
    ASSERT_EQ(from.texture.FillRect({0, 0, 4, 1, 0xFF00FF}), kEngineOk); // 0xF81F
    ASSERT_EQ(from.texture.FillRect({0, 0, 1, 1, 0x00FF00}), kEngineOk);
    // Magenta packs to 31 << 11 | 31 = 0xF81F. With that key the blue destination shows through at
    // column 2, and with 0xFFFF magenta is copied over it. Green at column 0 matches neither key.
    // The tolerance of 8 allows for the bits lost in packing, as 255 may come back as 248.
    for (int32_t key : {0xF81F, 0xFFFF}) {
        SCOPED_TRACE(key);
        ASSERT_EQ(to.texture.FillRect({0, 0, 4, 1, 0x0000FF}), kEngineOk);
        ASSERT_EQ(from.texture.BlitFrom({0, 0, &to.texture, 0, 0, 4, 1, key, 0}), kEngineOk);
        const std::vector<uint32_t> packed = Pixels(to.texture);
        EXPECT_TRUE(Alike(packed[0], kGreen, 8));
        EXPECT_TRUE(Alike(packed[2], key == 0xFFFF ? kMagenta : kBlue, 8)) << std::hex << packed[2];
    }
}

// The black square covers exactly one 4 x 4 block, the unit in which DXT1 stores colours, so black
// and red do not mix inside a block. The test is skipped where the device has no such format.
TEST_F(TextureTest, ABlitWithACompressedTextureTakesTheDeviceCopy) {
    if ((gGfxDevice.GetDxtSupport() & GfxDevice::kCapDxt1) == 0) {
        GTEST_SKIP() << "no DXT1 textures on this device";
    }
    tools::Image image(8, 8, kRed);
    image.Fill(0, 0, 4, 4, kBlack);
    WriteBmp("SOURCE.BMP", image);
    WriteBmp("BACKDROP.BMP", tools::Image(8, 8, kBlue));
    Released source;
    Released dest;
    ASSERT_EQ(source.texture.LoadFile("source.bmp", 0, 0, 9, Texture::kKindSystem), kEngineOk) << ErrorText();
    ASSERT_EQ(dest.texture.LoadFile("backdrop.bmp", 0, 0, 9, Texture::kKindSystem), kEngineOk) << ErrorText();
    ASSERT_EQ(source.texture.format, 9u);
    // Key 0 would keep the black block out of a software copy; the device copy takes every pixel.
    ASSERT_EQ(source.texture.BlitFrom({0, 0, &dest.texture, 0, 0, 8, 8, 0, 0}), kEngineOk) << ErrorText();
    const std::vector<uint32_t> pixels = Pixels(dest.texture);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0u);
    // The alpha is forced to 0xFF because only the colour matters here, and the tolerance allows
    // for the 16-bit colours that DXT1 keeps. Pixel 63 is the bottom right one, outside the black
    // block, so it shows that red was copied over the blue backdrop.
    EXPECT_TRUE(Alike(pixels[63] | 0xFF000000, kRed, 8)) << std::hex << pixels[63];
}

// A selector of 0 locks the image surface here, although a system texture exists as well. A row of
// 4 pixels takes 16 bytes, so the pitch is at least that, and writing at one pitch changes pixel
// 4, the first of the second row. A texture that has only a device kind cannot be locked this way:
// Lock gives null, and the Unlock after it fails.
TEST_F(TextureTest, LocksTakeTheFirstKindTheSelectorNames) {
    Released held;
    Texture& texture = held.texture;
    ASSERT_EQ(texture.Create(4, 4, 8, Texture::kKindImage | Texture::kKindSystem), kEngineOk);
    ASSERT_EQ(texture.FillRect({0, 0, 4, 4, kRed}), kEngineOk);

    auto* bits = static_cast<uint8_t*>(texture.Lock(0, 0));
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(texture.lockedBits, bits);
    EXPECT_GE(texture.pitch, 16);
    const uint32_t green = kGreen;
    std::memcpy(bits + texture.pitch, &green, 4);
    EXPECT_EQ(texture.Unlock(0, 0), kEngineOk);
    EXPECT_EQ(texture.lockedBits, nullptr);
    EXPECT_EQ(Pixels(texture)[4], kGreen); // the image surface

    // The system texture when the selector names only it.
    auto* level = static_cast<uint8_t*>(texture.Lock(Texture::kKindSystem | Texture::kFlagReadOnly, 0));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(texture.Unlock(Texture::kKindSystem, 0), kEngineOk);

    Released device;
    ASSERT_EQ(device.texture.Create(4, 4, 8, Texture::kKindDevice), kEngineOk);
    EXPECT_EQ(device.texture.Lock(0, 0), nullptr);
    EXPECT_EQ(device.texture.Unlock(0, 0), kEngineError);
}

// Release resets the record apart from the level count, so the same record can be loaded again
// without setting mipLevels. That is why the second load, which does not mention levels, still
// makes three. The texture is a plain local, so the test releases it by hand after each use.
TEST_F(TextureTest, ReleaseEmptiesTheRecordButKeepsItsMipCount) {
    WriteBmp("AGAIN.BMP", tools::Image(8, 8, kRed));
    Texture texture;
    texture.mipLevels = 3;
    texture.SetKeyColor(0x123456);
    ASSERT_EQ(texture.LoadFile("again.bmp", 0, 0, 6, Texture::kKindSystem | Texture::kKindImage), kEngineOk);
    ASSERT_EQ(texture.Release(), kEngineOk);
    EXPECT_EQ(texture.flags, 0u);
    EXPECT_EQ(texture.width, 0);
    EXPECT_EQ(texture.height, 0);
    EXPECT_EQ(texture.bitsPerPixel, 0u);
    EXPECT_EQ(texture.pitch, 0);
    EXPECT_EQ(texture.keyColor, 0u);
    EXPECT_EQ(texture.format, Texture::kDefaultFormat);
    EXPECT_EQ(texture.mipLevels, 3);
    EXPECT_EQ(texture.imageSurface, nullptr);
    EXPECT_EQ(texture.systemTexture, nullptr);

    // The record is used again.
    ASSERT_EQ(texture.LoadFile("again.bmp", 0, 0, 8, Texture::kKindSystem), kEngineOk);
    EXPECT_EQ(texture.systemTexture->GetLevelCount(), 3u);
    ASSERT_EQ(texture.Release(), kEngineOk);

    // A render target gives up its depth surface too.
    ASSERT_EQ(texture.Create(16, 16, 8, 0x40008), kEngineOk);
    ASSERT_NE(texture.depthSurface, nullptr);
    ASSERT_EQ(texture.Release(), kEngineOk);
    EXPECT_EQ(texture.depthSurface, nullptr);
    EXPECT_EQ(texture.deviceTexture, nullptr);
}

TEST_F(TextureTest, EngineFrontsLoadAndDestroyTextures) {
    WriteBmp("FRONT.BMP", tools::Image(4, 4, kRed));
    Engine engine;
    Texture* texture = nullptr;
    ASSERT_EQ(engine.LoadTexture(&texture, "front.bmp", 8, Texture::kKindSystem), kEngineOk) << ErrorText();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 4);
    EXPECT_EQ(Pixels(*texture).front(), kRed);
    EXPECT_EQ(engine.DestroyTexture(texture), kEngineOk);

    // Starts as a non-null value that is not dereferenced, so the null found afterwards must have
    // been written by the failed LoadTexture. A null output pointer is an error, but destroying a
    // null texture is accepted.
    Texture* missing = reinterpret_cast<Texture*>(0x1);
    EXPECT_EQ(engine.LoadTexture(&missing, "absent.bmp", 8, Texture::kKindSystem), kEngineError);
    EXPECT_EQ(ErrorText(), "Could not locate bitmap file ABSENT.BMP");
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(engine.LoadTexture(nullptr, "front.bmp", 8, Texture::kKindSystem), kEngineError);
    EXPECT_EQ(engine.DestroyTexture(nullptr), kEngineOk);
}

// Two 256 x 256 code-6 textures with 8 MIP levels in a scene's bitmap list, on a device whose video memory
// holds one such device texture.
class ResidencyTest : public TextureTest {
protected:
    // 256 * 256 * 2 * 4 / 3 is 174762, plus 64 is 174826 bytes. The eight levels from 256 down to
    // 2 take 174760, so one chain fits with 66 bytes to spare, and a second cannot.
    static constexpr uint32_t kChainBytes =
        256 * 256 * 2 * 4 / 3 + 64; // the 8 levels of one texture, rounded

    // Both pictures are loaded as system textures before the memory limit is set, so the limit
    // meets only the device copies that the tests ask for. The bitmaps join the scene's list,
    // which lets MakeResident find the other texture when it needs room.
    void SetUp() override {
        TextureTest::SetUp();
        WriteBmp("FIRST.BMP", tools::Image(256, 256, kRed));
        WriteBmp("SECOND.BMP", tools::Image(256, 256, kBlue));
        first_ = new Bitmap2D[1];
        second_ = new Bitmap2D[1];
        Load(first_, "first.bmp");
        Load(second_, "second.bmp");
        scene_.materialLib.AddBitmaps(first_);
        scene_.materialLib.AddBitmaps(second_);
        Device()->SetTextureMemoryLimit(kChainBytes);
    }

    // The bitmaps are unloaded while the fixture's device is still set up, and the limit goes back
    // to 0 before the base fixtures finish. The bitmap arrays are not deleted here, since they
    // belong to the scene's list.
    void TearDown() override {
        first_->Unload();
        second_->Unload();
        Device()->SetTextureMemoryLimit(0);
        TextureTest::TearDown();
    }

    // Prepare has to come first, because the lines after it use bitmap->texture. The level count
    // is set both in the bitmap and in its texture, and before LoadFile, which builds as many
    // levels as the record asks for.
    static void Load(Bitmap2D* bitmap, const char* name) {
        ASSERT_EQ(bitmap->Prepare(name), kEngineOk);
        bitmap->mipCount = 8;
        bitmap->texture->mipLevels = 8;
        ASSERT_EQ(bitmap->texture->LoadFile(name, 0, 0, 6, Texture::kKindSystem), kEngineOk) << ErrorText();
    }

    // Returns the first pixel of level 0 without its alpha, or 0 if there is no device texture or
    // its surface cannot be had. The pictures are red and blue, so 0 cannot pass for either.
    static uint32_t DeviceColour(Texture& texture) {
        gfx::Surface* level = nullptr;
        if (texture.deviceTexture == nullptr ||
            gfx::Failed(texture.deviceTexture->GetSurfaceLevel(0, &level))) {
            return 0;
        }
        const uint32_t colour = ReadSurface(level)[0];
        level->Release();
        return colour & 0xFFFFFF;
    }

    Scene scene_;
    Bitmap2D* first_ = nullptr; // arrays of the scene's bitmap list
    Bitmap2D* second_ = nullptr;
};

// After the first texture is resident, less than 65536 bytes are left. Level 0 of another 256 x
// 256 texture at 16 bits needs 131072 on its own, so the creation must fail, with the device's
// code in the text. The other residency tests rest on this shortage.
TEST_F(ResidencyTest, TheBudgetHoldsOneDeviceTexture) {
    EXPECT_LE(Device()->GetAvailableTextureMem(), kChainBytes);
    ASSERT_EQ(gGfxDevice.MakeResident(&scene_, first_), 1);
    EXPECT_LT(Device()->GetAvailableTextureMem(), 256u * 256u);
    Texture spare;
    EXPECT_EQ(spare.Create(256, 256, 6, Texture::kKindDevice), kEngineError);
    EXPECT_NE(ErrorText().find("0x8876017c"), std::string::npos) << ErrorText();
}

// Asks for a system and a device texture in one load while the memory is taken. A plain load gets
// no room made for it, unlike MakeResident, and its failure has to take the system texture along,
// so that no half-made record is left.
TEST_F(ResidencyTest, ALoadThatCannotMakeItsDeviceTextureKeepsNoSurfaces) {
    ASSERT_EQ(gGfxDevice.MakeResident(&scene_, first_), 1);
    Texture texture;
    texture.mipLevels = 8;
    EXPECT_EQ(texture.LoadFile("second.bmp", 0, 0, 6, Texture::kKindSystem | Texture::kKindDevice),
              kEngineError);
    EXPECT_NE(ErrorText().find("0x8876017c"), std::string::npos) << ErrorText();
    EXPECT_EQ(texture.systemTexture, nullptr);
    EXPECT_EQ(texture.deviceTexture, nullptr);
    EXPECT_EQ(texture.flags & Texture::kKindMask, 0u);
}

TEST_F(ResidencyTest, AnIdleTextureGivesItsDeviceCopyToTheNextOfItsShape) {
    ASSERT_EQ(gGfxDevice.MakeResident(&scene_, first_), 1);
    // Kept so that the second texture can be shown to receive this very object. The two agree in
    // size, format and level count, so the copy can be refilled, which the colour check below
    // confirms by finding blue in it.
    platform::gfx::Texture* copy = first_->texture->deviceTexture;
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(Alike(DeviceColour(*first_->texture), 0xFF0000, 8));
    // A frame passes without the first being bound.
    first_->texture->idleTime += 0.016f;

    ASSERT_EQ(gGfxDevice.MakeResident(&scene_, second_), 1);
    EXPECT_EQ(second_->texture->deviceTexture, copy);
    EXPECT_NE(second_->texture->flags & Texture::kFlagResident, 0u);
    EXPECT_TRUE(Alike(DeviceColour(*second_->texture), 0x0000FF, 8));
    EXPECT_EQ(first_->texture->deviceTexture, nullptr);
    EXPECT_EQ(first_->texture->flags & (Texture::kFlagResident | Texture::kKindDevice), 0u);
    EXPECT_EQ(first_->texture->idleTime, -1.0f);
}

// Here idleTime is not advanced after the first texture is bound, which is the difference from the
// test before. The second request still succeeds, but through a device texture of its own.
TEST_F(ResidencyTest, ATextureBoundThisFrameIsNotTakenOver) {
    ASSERT_EQ(gGfxDevice.MakeResident(&scene_, first_), 1);
    // Bound in this frame (idle 0): no victim; the whole scene gives up its device copies and the second
    // gets one of its own.
    ASSERT_EQ(gGfxDevice.MakeResident(&scene_, second_), 1);
    EXPECT_NE(second_->texture->deviceTexture, nullptr);
    EXPECT_EQ(first_->texture->deviceTexture, nullptr);
    EXPECT_EQ(first_->texture->idleTime, -1.0f);
    EXPECT_TRUE(Alike(DeviceColour(*second_->texture), 0x0000FF, 8));

    // On a tile renderer nothing is evicted: the texture is not resident this frame.
    gGfxDevice.tileRenderer = 1;
    // Runs on the state left above, with the second texture holding the only device copy. The
    // result 0 tells the caller that the first cannot be used from device memory now, and the
    // second has to keep its copy and its flag.
    ASSERT_EQ(gGfxDevice.MakeResident(&scene_, first_), 0);
    EXPECT_EQ(first_->texture->deviceTexture, nullptr);
    EXPECT_NE(second_->texture->flags & Texture::kFlagResident, 0u);
}

} // namespace
} // namespace gfxdevicetest

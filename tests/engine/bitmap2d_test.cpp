/*
 * Checks bitmap loading, 2D polygons and line drawing by running them on the fixture's graphics
 * device and reading pixels and record fields back. Bitmap tests write BMP files into a scratch
 * folder that is also the current directory, so Load can be given bare names. The polygon fixture
 * builds on the bitmap fixture, while the line fixture needs no files and builds on the device
 * fixture directly. The tests share the globals gGfxDevice and gEngineRecords, so a value changed
 * for one case has to be put back before the next test. Drawing is judged by single pixels just
 * inside and just outside a shape, or by comparing a whole texture with a simple reference line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/bitmap2d.h"
#include "engine/engine.h"
#include "engine/polygon2d.h"
#include "engine/texture.h"
#include "gfx_device_fixture.h"
#include "lib/images.h"
#include "temp_dir.h"

namespace bitmap2d_test {

namespace {

using gfxdevicetest::ErrorText;
using gfxdevicetest::GfxDeviceTest;
namespace gfx = platform::gfx;

// A picture file in the scratch folder, written by the tools' BMP writer.
void WriteBmp(const TempDir& dir, const std::string& name, const tools::Image& image,
              tools::BmpFormat format = tools::BmpFormat::k24) {
    // A failed ASSERT in a helper returns from the helper alone. The calling test goes on and then
    // fails at its Load.
    ASSERT_TRUE(tools::WriteFileBytes(dir.File(name), tools::EncodeBmp(image, format)));
}

// The pixels of a locked 16-bit or 32-bit texture, rows top-down, as stored.
std::vector<uint32_t> StoredPixels(Texture& texture) {
    std::vector<uint32_t> pixels;
    // Level 0 is the full-size image. Each Lock that succeeds is paired with the Unlock below,
    // using the same flags and level.
    auto* bits = static_cast<const uint8_t*>(texture.Lock(Texture::kFlagReadOnly, 0));
    if (bits == nullptr) {
        ADD_FAILURE() << "texture cannot be locked";
        return pixels;
    }
    // Format codes 5 and 6 store two bytes a pixel, and other codes are read as four. A
    // block-compressed texture would be misread here, so callers pass uncompressed ones.
    const int32_t bytes = texture.format == 5 || texture.format == 6 ? 2 : 4;
    for (int32_t y = 0; y < texture.height; ++y) {
        for (int32_t x = 0; x < texture.width; ++x) {
            uint32_t value = 0;
            // Rows are found through pitch, as a row may be longer than width times bytes. The
            // value starts at zero because a 16-bit pixel fills just two of its four bytes. The
            // result is packed without padding, so pixel (x, y) is at index y * width + x.
            std::memcpy(&value, bits + static_cast<ptrdiff_t>(y) * texture.pitch + x * bytes, bytes);
            pixels.push_back(value);
        }
    }
    texture.Unlock(Texture::kFlagReadOnly, 0);
    return pixels;
}

// Restores the engine-wide switches the bitmap loader reads.
class Bitmap2DTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        // The search paths and texture switches are engine globals that steer Load, so each test
        // starts from no paths, no reduction and no compression.
        gEngineRecords.searchPaths.Reset();
        gEngineRecords.textureReduction = 0;
        gEngineRecords.textureCompression = 0;
    }
    void TearDown() override {
        // The bitmaps give up their textures before the base TearDown runs at the end, while the
        // device is still there to take them back.
        for (Bitmap2D& bitmap : bitmaps_) {
            bitmap.Unload();
        }
        gEngineRecords.searchPaths.Reset();
        gEngineRecords.textureReduction = 0;
        gEngineRecords.textureCompression = 0;
        // The 2D mapping goes back to offset 0 and scale 1, otherwise polygons of later tests
        // would be moved and squeezed.
        gGfxDevice.xOffset2D = 0.0f;
        gGfxDevice.xScale2D = 1.0f;
        gGfxDevice.screenCount = 1;
        GfxDeviceTest::TearDown();
    }

    // The fixture keeps the bitmap and unloads it in TearDown, so a test that stops early at an
    // ASSERT still releases its texture.
    Bitmap2D& NewBitmap() { return bitmaps_.emplace_back(); }

    // The back buffer cleared to a colour (0xRRGGBB).
    void ClearBackBuffer(uint32_t colour) {
        ASSERT_EQ(Device()->Clear(0, nullptr, gfx::kClearTarget, colour, 1.0f, 0), gfx::kOk);
    }

    // Declared before cwd_, whose initialiser needs its path. Members are destroyed in reverse
    // order, so the current directory is left before the folder object goes.
    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
    std::deque<Bitmap2D> bitmaps_; // references stay valid as bitmaps are added
};

// Each side is judged by itself, so 4096x1 and 64x32 pass although they are not square. 300 and 12
// are no powers of two, 0 and -4 are not positive, and 8192 is a power of two but above the limit.
// The same message is expected for all of these refusals.
TEST_F(Bitmap2DTest, CreateTakesOnlyPowerOfTwoSidesUpTo4096) {
    struct Case {
        int32_t width;
        int32_t height;
        bool ok;
    };
    const Case cases[] = {{4096, 1, true}, {1, 1, true},     {64, 32, true}, {300, 256, false},
                          {256, 0, false}, {8192, 1, false}, {-4, 4, false}, {4, 12, false}};
    for (const Case& c : cases) {
        Bitmap2D& bitmap = NewBitmap();
        const int result = bitmap.Create("menus\\panel.bmp", c.width, c.height, 8, Texture::kKindSystem);
        if (c.ok) {
            ASSERT_EQ(result, kEngineOk) << c.width << "x" << c.height << " " << ErrorText();
            ASSERT_NE(bitmap.texture, nullptr);
            EXPECT_EQ(bitmap.texture->width, c.width);
            EXPECT_EQ(bitmap.texture->height, c.height);
            // The record keeps the last part of the path in upper case, while the error text below
            // quotes the path as it was given. A refused Create leaves the name empty and the
            // texture null.
            EXPECT_STREQ(bitmap.name, "PANEL.BMP");
        } else {
            EXPECT_EQ(result, kEngineError) << c.width << "x" << c.height;
            EXPECT_EQ(ErrorText(), "Texture menus\\panel.bmp size not power of 2");
            EXPECT_EQ(bitmap.texture, nullptr);
            EXPECT_STREQ(bitmap.name, "");
        }
    }
}

// The limit of 63 characters applies to the name without its folder: "folder\" plus 63 letters is
// accepted. The second Prepare, on the same bitmap, has 64 letters and must also drop the texture
// and name the first one set up.
TEST_F(Bitmap2DTest, ANameTooLongForTheRecordIsRefused) {
    Bitmap2D& bitmap = NewBitmap();
    const std::string longest(63, 'a');
    ASSERT_EQ(bitmap.Prepare(("folder\\" + longest).c_str()), kEngineOk);
    EXPECT_EQ(std::string(bitmap.name), std::string(63, 'A'));
    EXPECT_NE(bitmap.texture, nullptr);
    const std::string tooLong(64, 'b');
    EXPECT_EQ(bitmap.Prepare(tooLong.c_str()), kEngineError);
    // rfind with position 0 can match at the start alone, so this is a "begins with" check that
    // leaves the rest of the message open.
    EXPECT_EQ(ErrorText().rfind("Bitmap name too long", 0), 0u);
    EXPECT_EQ(bitmap.texture, nullptr);
    EXPECT_STREQ(bitmap.name, "");
    EXPECT_EQ(bitmap.Create(tooLong.c_str(), 4, 4, 8, Texture::kKindSystem), kEngineError);
}

// A 512x256 picture is loaded under different limits. An automatic mip count is the base-2
// logarithm of the smaller side: 256 gives 8 levels, 128 gives 7 and 64 gives 6. Reduction 1
// halves both sides once and reduction 2 twice. An adapter limit of 128 takes 512 to 256 to 128,
// and the height to 64.
TEST_F(Bitmap2DTest, LoadChoosesSizeAndMipCountFromTheAdapterAndTheReduction) {
    const DeviceAdapter* selected = gGfxDevice.GetAdapter(gGfxDevice.selectedAdapter);
    ASSERT_NE(selected, nullptr);
    const int32_t maxWidth = selected->maxTextureWidth;
    const int32_t maxHeight = selected->maxTextureHeight;
    // The cases with no override expect the full width of 512, which a smaller adapter limit would
    // cut down.
    ASSERT_GE(maxWidth, 512);
    struct Case {
        const char* name;
        // 0 asks for as many levels as the size allows. Another value is an upper wish: 12 comes
        // down to 8 for this picture, and 3 stays 3.
        int32_t wantedMips;
        int32_t reduction;
        int32_t adapterMax; // 0: the adapter's own
        uint32_t bitmapFlags;
        int32_t width;
        int32_t height;
        int32_t mips;
    };
    const Case cases[] = {
        {"as many levels as the size allows", 0, 0, 0, 0, 512, 256, 8},
        {"texture reduction 1", 0, 1, 0, 0, 256, 128, 7},
        {"texture reduction 2 from one level", 1, 2, 0, 0, 128, 64, 1},
        {"adapter limit 256 halves once, the reduction is not applied", 0, 1, 256, 0, 256, 128, 7},
        {"adapter limit 128 halves twice", 0, 0, 128, 0, 128, 64, 6},
        {"full resolution ignores limit and reduction", 0, 2, 128, Bitmap2D::kFlagFullResolution, 512, 256,
         8},
        {"more levels wanted than the smaller side has", 12, 0, 0, 0, 512, 256, 8},
        {"fewer levels wanted are kept", 3, 0, 0, 0, 512, 256, 3},
    };
    const std::string path = "PICTURES\\WIDE.BMP";
    dir_.Write("PICTURES/WIDE.BMP", "");
    WriteBmp(dir_, "PICTURES/WIDE.BMP", tools::Image(512, 256, 0xFF336699));
    for (const Case& c : cases) {
        gEngineRecords.textureReduction = c.reduction;
        DeviceAdapter& adapter = gGfxDevice.adapters[gGfxDevice.selectedAdapter];
        // Both limits are written for each case, with 0 bringing back the adapter's own value, so
        // an override does not leak into the next case.
        adapter.maxTextureWidth = c.adapterMax != 0 ? c.adapterMax : maxWidth;
        adapter.maxTextureHeight = c.adapterMax != 0 ? c.adapterMax : maxHeight;
        Bitmap2D& bitmap = NewBitmap();
        // mipCount works in both directions: it holds the wanted number before Load and the number
        // really used after it. The flags must also be set before Load reads them.
        bitmap.mipCount = c.wantedMips;
        bitmap.flags = c.bitmapFlags;
        ASSERT_EQ(bitmap.Load(path.c_str(), 0, Texture::kKindSystem), kEngineOk)
            << c.name << ": " << ErrorText();
        EXPECT_EQ(bitmap.texture->width, c.width) << c.name;
        EXPECT_EQ(bitmap.texture->height, c.height) << c.name;
        EXPECT_EQ(bitmap.mipCount, c.mips) << c.name;
        EXPECT_EQ(bitmap.texture->mipLevels, c.mips) << c.name;
        EXPECT_STREQ(bitmap.name, "WIDE.BMP");
    }
    // TearDown does not restore the adapter limits, so they are put back here for the tests that
    // follow.
    gGfxDevice.adapters[gGfxDevice.selectedAdapter].maxTextureWidth = maxWidth;
    gGfxDevice.adapters[gGfxDevice.selectedAdapter].maxTextureHeight = maxHeight;
}

// The expected code depends on the picture, the engine switch, the device and the flags together.
// Each "never compresses" case leaves the other conditions in favour of compression, so that one
// reason alone explains the result.
TEST_F(Bitmap2DTest, LoadPicksTheFormatCode) {
    WriteBmp(dir_, "BIG.BMP", tools::Image(16, 16, 0xFF808080));
    WriteBmp(dir_, "TINY.BMP", tools::Image(4, 4, 0xFF808080));
    WriteBmp(dir_, "ALPHA.BMP", tools::Image(16, 16, 0x80808080), tools::BmpFormat::k32);
    const uint32_t savedCaps = gGfxDevice.capabilityFlags;
    // An opaque, uncompressed picture takes the back buffer's format, which differs between
    // display modes. The expected code is therefore read from the device and not written as a
    // constant.
    const uint32_t backBufferCode = gGfxDevice.backBufferTexture->format;
    struct Case {
        const char* name;
        const char* file;
        int32_t compression;
        bool dxt;
        uint32_t bitmapFlags;
        uint32_t textureFlags;
        uint32_t code;
    };
    const Case cases[] = {
        {"compressed", "BIG.BMP", 1, true, 0, Texture::kKindSystem, 9},
        {"a side below 8 never compresses", "TINY.BMP", 1, true, 0, Texture::kKindSystem, backBufferCode},
        {"full resolution never compresses", "BIG.BMP", 1, true, Bitmap2D::kFlagFullResolution,
         Texture::kKindSystem, backBufferCode},
        {"compression off", "BIG.BMP", 0, true, 0, Texture::kKindSystem, backBufferCode},
        {"no DXT on the device", "BIG.BMP", 1, false, 0, Texture::kKindSystem, backBufferCode},
        {"colour key takes one bit of alpha", "BIG.BMP", 0, true, 0,
         Texture::kKindSystem | Texture::kFlagKeyColor, 5},
        {"own alpha", "ALPHA.BMP", 1, true, 0, Texture::kKindSystem | Texture::kFlagOwnAlpha, 8},
    };
    for (const Case& c : cases) {
        gEngineRecords.textureCompression = c.compression;
        // To switch DXT on, one capability bit is enough. To switch it off, the whole mask is
        // cleared, so that no other DXT variant can be chosen instead.
        gGfxDevice.capabilityFlags =
            c.dxt ? savedCaps | GfxDevice::kCapDxt1 : savedCaps & ~GfxDevice::kDxtMask;
        Bitmap2D& bitmap = NewBitmap();
        bitmap.flags = c.bitmapFlags;
        ASSERT_EQ(bitmap.Load(c.file, 0, c.textureFlags), kEngineOk) << c.name << ": " << ErrorText();
        EXPECT_EQ(bitmap.texture->format, c.code) << c.name;
    }
    gGfxDevice.capabilityFlags = savedCaps;
}

// A key of 0 means that none was given, and magenta is used then. The one magenta pixel at (1, 1)
// has index 1 * 8 + 1 = 9 in the 8-wide image, and pixel 0 is green. In format 5, bit 0x8000 is
// the alpha bit, clear for a transparent pixel.
TEST_F(Bitmap2DTest, AColourKeyedBitmapWithoutAKeyMakesMagentaTransparent) {
    tools::Image image(8, 8, 0xFF00FF00);
    image.At(1, 1) = 0xFFFF00FF;
    WriteBmp(dir_, "KEYED.BMP", image);
    const uint32_t flags = Texture::kKindSystem | Texture::kFlagKeyColor;
    Bitmap2D& magenta = NewBitmap();
    ASSERT_EQ(magenta.Load("keyed.bmp", 0, flags), kEngineOk) << ErrorText();
    ASSERT_EQ(magenta.texture->format, 5u);
    std::vector<uint32_t> pixels = StoredPixels(*magenta.texture);
    EXPECT_EQ(pixels[9] & 0x8000, 0u) << "the magenta pixel is transparent";
    EXPECT_NE(pixels[0] & 0x8000, 0u);

    Bitmap2D& green = NewBitmap();
    // With green as the key the two pixels change roles: pixel 0 becomes transparent and the
    // magenta one stays opaque, so a given key replaces magenta and is not added to it.
    ASSERT_EQ(green.Load("KEYED.BMP", 0x00FF00, flags), kEngineOk) << ErrorText();
    pixels = StoredPixels(*green.texture);
    EXPECT_EQ(pixels[0] & 0x8000, 0u) << "the given key is transparent";
    EXPECT_NE(pixels[9] & 0x8000, 0u) << "magenta stays when another key is given";
}

TEST_F(Bitmap2DTest, LoadFindsImagesUnderTheSearchPaths) {
    dir_.Write("PICS/README", "");
    WriteBmp(dir_, "PICS/FOUND.BMP", tools::Image(8, 8, 0xFF0000FF));
    Bitmap2D& bitmap = NewBitmap();
    // The first Load must fail, which shows that the later success comes from the search path. The
    // same bitmap is used again, so a failed Load must leave it fit for another try.
    EXPECT_EQ(bitmap.Load("found.bmp", 0, Texture::kKindSystem), kEngineError);
    gEngineRecords.searchPaths.Add(dir_.File("PICS").c_str());
    ASSERT_EQ(bitmap.Load("found.bmp", 0, Texture::kKindSystem), kEngineOk) << ErrorText();
    EXPECT_STREQ(bitmap.name, "FOUND.BMP");
    EXPECT_EQ(bitmap.texture->width, 8);
}

// Damaged input must give an error and an empty record, with neither a texture nor a name left
// behind.
TEST_F(Bitmap2DTest, MissingAndDamagedImagesLeaveTheBitmapUnloaded) {
    const std::vector<uint8_t> good = tools::EncodeBmp(tools::Image(8, 8, 0xFF0000FF), tools::BmpFormat::k24);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string huge(good.begin(), good.end());
    // The width is a little-endian 32-bit field at offset 18 of a BMP file, so its lowest byte
    // comes first. A size computed from such a width would overflow 32 bits.
    huge[18] = '\xFF'; // width 0x7FFFFFFF-ish
    huge[19] = '\xFF';
    huge[20] = '\xFF';
    huge[21] = '\x7F';
    const Case cases[] = {
        {"EMPTY.BMP", ""},
        {"HEADER.BMP", std::string(good.begin(), good.begin() + 20)},
        {"TRUNCATED.BMP", std::string(good.begin(), good.begin() + 80)},
        {"NOTBMP.BMP", "this is not a picture at all, only words"},
        {"HUGE.BMP", huge},
    };
    for (const Case& c : cases) {
        dir_.Write(c.name, c.bytes);
        Bitmap2D& bitmap = NewBitmap();
        EXPECT_EQ(bitmap.Load(c.name, 0, Texture::kKindSystem), kEngineError) << c.name;
        EXPECT_EQ(bitmap.texture, nullptr) << c.name;
        EXPECT_STREQ(bitmap.name, "") << c.name;
    }
    Bitmap2D& missing = NewBitmap();
    EXPECT_EQ(missing.Load("ABSENT.BMP", 0, Texture::kKindSystem), kEngineError);
    EXPECT_NE(ErrorText().find("Could not locate bitmap file"), std::string::npos) << ErrorText();
    // A null name is refused like a missing file and must not crash.
    EXPECT_EQ(missing.Load(nullptr, 0, Texture::kKindSystem), kEngineError);
    EXPECT_EQ(missing.texture, nullptr);
}

// Polygons.

class Polygon2DTest : public Bitmap2DTest {
protected:
    // Polygons go first, as they may refer to bitmaps and device buffers that the base class then
    // releases.
    void TearDown() override {
        for (Polygon2D* polygon : polygons_) {
            Polygon2D::Destroy(polygon);
        }
        Bitmap2DTest::TearDown();
    }

    Polygon2D* NewPolygon(int32_t format = 2, Bitmap2D* bitmap = nullptr, uint32_t style1 = 0,
                          uint32_t style2 = 0) {
        Polygon2D* polygon = nullptr;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns one.
        EXPECT_EQ(Polygon2D::Create(&polygon, format, bitmap, style1, style2), kEngineOk);
        polygons_.push_back(polygon);
        return polygon;
    }

    // A rectangle as four fan vertices, corners given in pixels, counter-clockwise on the screen as the
    // device culls clockwise triangles.
    static void SetRect(Polygon2D* polygon, float x0, float y0, float x1, float y1, uint32_t colour) {
        // The order is top left, bottom left, bottom right, top right. The fan makes triangles
        // 0-1-2 and 0-2-3 from it, which meet along the diagonal. Texture coordinates run from 0
        // to 1 across the rectangle.
        ASSERT_EQ(polygon->SetVertex(0, x0, y0, 0.5f, 0.0f, 0.0f, colour), kEngineOk);
        ASSERT_EQ(polygon->SetVertex(1, x0, y1, 0.5f, 0.0f, 1.0f, colour), kEngineOk);
        ASSERT_EQ(polygon->SetVertex(2, x1, y1, 0.5f, 1.0f, 1.0f, colour), kEngineOk);
        ASSERT_EQ(polygon->SetVertex(3, x1, y0, 0.5f, 1.0f, 0.0f, colour), kEngineOk);
    }

    std::vector<Polygon2D*> polygons_;
};

TEST_F(Polygon2DTest, SetVertexRefusesBadIndicesAndFormats) {
    Polygon2D* polygon = NewPolygon();
    ASSERT_EQ(polygon->SetVertex(2, 1.0f, 2.0f, 0.5f, 0.25f, 0.75f, 0x11223344), kEngineOk);
    // The count is the highest index set plus one, so setting vertex 2 alone gives 3.
    EXPECT_EQ(polygon->vertexCount, 3);
    EXPECT_NE(polygon->flags & Polygon2D::kFlagChanged, 0u);
    // Index 15 is the last valid one. The largest int is tried because adding one to it before the
    // check would overflow, and -1 because it would pass a check of the upper end alone. A refusal
    // leaves the count as it was.
    for (int32_t index : {16, 17, -1, std::numeric_limits<int32_t>::max()}) {
        EXPECT_EQ(polygon->SetVertex(index, 0, 0, 0, 0, 0, 0), kEngineError) << index;
        EXPECT_EQ(ErrorText(), "Too many vertices for polygon");
        EXPECT_EQ(polygon->vertexCount, 3);
    }
    const ScreenVertex stored = polygon->GetScreenVertex(2);
    EXPECT_EQ(stored.x, 1.0f);
    EXPECT_EQ(stored.y, 2.0f);
    EXPECT_EQ(stored.rhw, 1.0f);
    EXPECT_EQ(stored.colour, 0x11223344u);
    EXPECT_EQ(stored.v, 0.75f);

    Polygon2D* plain = NewPolygon(1);
    EXPECT_EQ(plain->SetVertex(0, 0, 0, 0, 0, 0, 0), kEngineError);
    EXPECT_EQ(ErrorText(), "Wrong vertex format");
    EXPECT_EQ(plain->vertexCount, 0);
    // Format 1 has x, y, z, colour, u and v, six values of four bytes, hence 24. The screen format
    // also carries rhw, which makes 28.
    EXPECT_EQ(plain->vertexBuffer->stride, 24);
    EXPECT_EQ(plain->vertexBuffer->vertexFormat, 0x142u);

    Polygon2D* bare = NewPolygon(0);
    EXPECT_EQ(bare->SetVertex(0, 0, 0, 0, 0, 0, 0), kEngineError);
    // Drawing a polygon that has no vertices counts as success, not as an error.
    EXPECT_EQ(bare->Draw(nullptr), kEngineOk);
}

TEST_F(Polygon2DTest, VerticesAreMappedOntoThe2DArea) {
    gGfxDevice.screenWidth = 64;
    gGfxDevice.xOffset2D = 0.5f;
    gGfxDevice.xScale2D = 0.5f;
    Polygon2D* polygon = NewPolygon();
    ASSERT_EQ(polygon->SetVertex(0, 10.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0), kEngineOk);
    // x is scaled and then shifted by a share of the screen width: 10 * 0.5 + 0.5 * 64 = 37. y is
    // not mapped and stays 3.
    EXPECT_EQ(polygon->GetScreenVertex(0).x, 37.0f);
    EXPECT_EQ(polygon->GetScreenVertex(0).y, 3.0f);
}

// The mapping is set as in the test above, where 10 became 37, so that an x still at 10 proves
// that SetVertexRaw passes it by. The two setters are split by format: SetVertexRaw serves format
// 1 and refuses format 2, SetVertex does the reverse.
TEST_F(Polygon2DTest, RawVerticesOfAFormatOnePolygonAreKeptAsGiven) {
    gGfxDevice.screenWidth = 64;
    gGfxDevice.xOffset2D = 0.5f;
    gGfxDevice.xScale2D = 0.5f;
    Polygon2D* plain = NewPolygon(1);
    // The flag is cleared by hand so that the check further down can see SetVertexRaw set it.
    plain->flags &= ~Polygon2D::kFlagChanged;
    ASSERT_EQ(plain->SetVertexRaw(2, 10.0f, 3.0f, 0.5f, 0x11223344, 0.25f, 0.75f), kEngineOk);
    const PlainVertex stored = plain->GetPlainVertex(2);
    EXPECT_EQ(stored.x, 10.0f); // not mapped onto the 2D area
    EXPECT_EQ(stored.y, 3.0f);
    EXPECT_EQ(stored.z, 0.5f);
    EXPECT_EQ(stored.colour, 0x11223344u);
    EXPECT_EQ(stored.u, 0.25f);
    EXPECT_EQ(stored.v, 0.75f);
    EXPECT_EQ(plain->vertexCount, 3);
    EXPECT_NE(plain->flags & Polygon2D::kFlagChanged, 0u);

    for (int32_t bad : {-1, Polygon2D::kMaxVertices}) {
        EXPECT_EQ(plain->SetVertexRaw(bad, 0, 0, 0, 0, 0, 0), kEngineError) << bad;
        EXPECT_EQ(ErrorText(), "Too many vertices for polygon");
    }
    Polygon2D* screen = NewPolygon();
    EXPECT_EQ(screen->SetVertexRaw(0, 0, 0, 0, 0, 0, 0), kEngineError);
    EXPECT_EQ(ErrorText(), "Wrong vertex format");
    EXPECT_EQ(screen->vertexCount, 0);
}

TEST_F(Polygon2DTest, CreateAndDestroyKeepTheDeviceList) {
    Polygon2D* a = NewPolygon();
    Polygon2D* b = NewPolygon();
    // New polygons join at the end of the device's list, so the first one created stays the head.
    // Destroying the head must move the list on to the second and clear its previous link.
    EXPECT_EQ(gGfxDevice.polygonList, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(a->vertexBuffer->stride, 28);
    EXPECT_EQ(a->vertexBuffer->vertexFormat, 0x144u);
    EXPECT_NE(a->vertexBuffer->buffer, nullptr);
    Polygon2D::Destroy(a);
    // TearDown destroys whatever is still in polygons_, so a polygon destroyed by the test must be
    // taken out or it would be destroyed twice.
    polygons_.erase(polygons_.begin());
    EXPECT_EQ(gGfxDevice.polygonList, b);
    EXPECT_EQ(b->previous, nullptr);
}

TEST_F(Polygon2DTest, DrawsFilledAndTexturedRectanglesIntoTheBackBuffer) {
    ClearBackBuffer(0x000000);
    Polygon2D* red = NewPolygon();
    SetRect(red, 4, 4, 20, 30, 0xFFFF0000);
    ASSERT_EQ(red->Draw(gGfxDevice.backBufferTexture), kEngineOk);
    // Draw passes changed vertices on to the buffer and then clears the flag.
    EXPECT_EQ(red->flags & Polygon2D::kFlagChanged, 0u);

    HeldTexture blue = Hold(SolidTexture(4, 4, 0xFF0000FF));
    Bitmap2D picture;
    // The texture is set directly, without Load, so no picture file takes part in this test.
    picture.texture = blue.get();
    Polygon2D* textured = NewPolygon(2, &picture);
    // White vertices have no colour of their own to add, so blue on the screen must come from the
    // texture. Passing null to Draw means the back buffer, the same target that was named for the
    // red rectangle.
    SetRect(textured, 30, 10, 60, 20, 0xFFFFFFFF);
    ASSERT_EQ(textured->Draw(nullptr), kEngineOk);

    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // The red rectangle covers x 4 to 20 and y 4 to 30, so (3, 5), (21, 10) and (12, 31) lie just
    // past its left, right and lower edges.
    EXPECT_EQ(At(pixels, 5, 5), 0xFF0000u);
    EXPECT_EQ(At(pixels, 18, 28), 0xFF0000u);
    EXPECT_EQ(At(pixels, 3, 5), 0x000000u);
    EXPECT_EQ(At(pixels, 21, 10), 0x000000u);
    EXPECT_EQ(At(pixels, 12, 31), 0x000000u);
    EXPECT_EQ(At(pixels, 31, 11), 0x0000FFu);
    EXPECT_EQ(At(pixels, 58, 18), 0x0000FFu);
    EXPECT_EQ(At(pixels, 45, 21), 0x000000u);
}

// The inside points of the hexagon fall in different triangles of the fan. At y = 20 the edge from
// vertex 0 to vertex 4 is near x = 43, so (56, 20) belongs to the last triangle, 0-4-5, and would
// stay black if the last vertex were dropped. For the plain triangle the slanted edge is x + y =
// 62, which leaves (40, 40) outside.
TEST_F(Polygon2DTest, EveryVertexTakesPartInTheFan) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> points;
        std::vector<std::pair<int, int>> inside;
        std::vector<std::pair<int, int>> outside;
    };
    const std::vector<Case> cases = {
        {"two vertices draw nothing", {{0, 0}, {60, 60}}, {}, {{30, 30}, {1, 1}}},
        {"a triangle", {{2, 2}, {2, 60}, {60, 2}}, {{5, 5}, {40, 10}, {10, 40}}, {{50, 50}, {40, 40}}},
        {"a hexagon",
         {{32, 2}, {4, 16}, {4, 48}, {32, 62}, {60, 48}, {60, 16}},
         {{32, 32}, {10, 40}, {32, 58}, {56, 20}},
         {{2, 2}, {62, 62}}},
    };
    for (const Case& c : cases) {
        ClearBackBuffer(0x000000);
        Polygon2D* polygon = NewPolygon();
        for (size_t i = 0; i < c.points.size(); ++i) {
            ASSERT_EQ(polygon->SetVertex(static_cast<int32_t>(i), c.points[i].first, c.points[i].second, 0.5f,
                                         0, 0, 0xFF00FF00),
                      kEngineOk);
        }
        ASSERT_EQ(polygon->Draw(nullptr), kEngineOk) << c.name;
        const std::vector<uint32_t> pixels = ReadBackBuffer();
        for (auto [x, y] : c.inside) {
            EXPECT_EQ(At(pixels, x, y), 0x00FF00u) << c.name << " at " << x << "," << y;
        }
        for (auto [x, y] : c.outside) {
            EXPECT_EQ(At(pixels, x, y), 0x000000u) << c.name << " at " << x << "," << y;
        }
    }
}

TEST_F(Polygon2DTest, DrawsIntoARenderTargetAndGivesTheBackBufferBack) {
    Bitmap2D& target = NewBitmap();
    ASSERT_EQ(target.Create("TARGET", 32, 32, 8, Texture::kKindDevice | Texture::kFlagRenderTarget),
              kEngineOk)
        << ErrorText();
    ASSERT_NE(target.texture->flags & Texture::kFlagRenderTargetUsage, 0u);
    ClearBackBuffer(0x000000);
    // Drawing into a texture needs its own viewport and projection. Both are saved here to check
    // afterwards that Draw has put them back.
    gfx::Viewport before;
    Device()->GetViewport(&before);
    gfx::Matrix projectionBefore;
    Device()->GetTransform(gfx::kTsProjection, &projectionBefore);

    Polygon2D* polygon = NewPolygon();
    SetRect(polygon, 0, 0, 16, 16, 0xFFFFFF00);
    ASSERT_EQ(polygon->Draw(target.texture), kEngineOk);

    gfx::Surface* level = nullptr;
    ASSERT_EQ(target.texture->deviceTexture->GetSurfaceLevel(0, &level), gfx::kOk);
    const std::vector<uint32_t> drawn = ReadSurface(level);
    // GetSurfaceLevel hands out a counted reference, which must be released or the surface
    // outlives the texture. The same holds for GetRenderTarget below.
    level->Release();
    // The last argument is the row width of this 32-pixel target, as the back buffer has a
    // different one.
    EXPECT_EQ(At(drawn, 8, 8, 32), 0xFFFF00u);
    EXPECT_EQ(At(drawn, 24, 24, 32), 0x000000u);
    EXPECT_EQ(At(ReadBackBuffer(), 8, 8), 0x000000u) << "the back buffer is not drawn on";

    gfx::Viewport after;
    Device()->GetViewport(&after);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    gfx::Matrix projectionAfter;
    Device()->GetTransform(gfx::kTsProjection, &projectionAfter);
    EXPECT_EQ(std::memcmp(&projectionAfter, &projectionBefore, sizeof projectionBefore), 0);
    gfx::Surface* current = nullptr;
    ASSERT_EQ(Device()->GetRenderTarget(&current), gfx::kOk);
    EXPECT_EQ(current, gGfxDevice.backBufferTexture->renderTargetSurface);
    current->Release();
}

// Between the two draws no vertex is set again, so the new buffer can be filled just from the
// vertices the polygon itself keeps.
TEST_F(Polygon2DTest, ABufferLostWithTheDeviceResourcesIsRefilled) {
    ClearBackBuffer(0x000000);
    Polygon2D* polygon = NewPolygon();
    SetRect(polygon, 10, 10, 30, 30, 0xFF0000FF);
    ASSERT_EQ(polygon->Draw(nullptr), kEngineOk);
    gGfxDevice.ReleaseResources(nullptr);
    EXPECT_EQ(polygon->vertexBuffer->buffer, nullptr);
    ASSERT_EQ(gGfxDevice.CreateResources(nullptr), kEngineOk);
    // Cleared again so that blue left from the first Draw cannot satisfy the check.
    ClearBackBuffer(0x000000);
    ASSERT_EQ(polygon->Draw(nullptr), kEngineOk);
    EXPECT_EQ(At(ReadBackBuffer(), 20, 20), 0x0000FFu);
}

// Lines into textures.

// The pixels a Bresenham line from (x0, y0) to (x1, y1) sets, stepping along the longer axis from the end
// point with the smaller coordinate on it; used to check the clipped drawing pixel by pixel.
std::vector<std::pair<int64_t, int64_t>> ReferenceLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    std::vector<std::pair<int64_t, int64_t>> points;
    // For a steep line x and y are swapped, so the loop below can step along x in every case. The
    // swap is undone when a point is stored. A slope of exactly 1 does not count as steep.
    const bool steep = std::llabs(y1 - y0) > std::llabs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    // Starting from the smaller coordinate gives the same pixels whichever end comes first.
    // Otherwise ties could round the other way when the line is reversed.
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int64_t dx = x1 - x0;
    const int64_t dy = std::llabs(y1 - y0);
    const int64_t step = y1 >= y0 ? 1 : -1;
    // Twice the distance from the midpoint, kept in whole numbers; a tie at 0 steps. For (0,0) to
    // (4,2) the error runs 0, -4, 0, -4, 0 and the points are (0,0), (1,1), (2,1), (3,2), (4,2).
    // Equal end points run the loop once and give one pixel.
    int64_t error = 2 * dy - dx;
    int64_t y = y0;
    for (int64_t x = x0; x <= x1; ++x) {
        points.emplace_back(steep ? y : x, steep ? x : y);
        if (error >= 0) {
            y += step;
            error += 2 * dy - 2 * dx;
        } else {
            error += 2 * dy;
        }
    }
    return points;
}

class DrawLineTest : public GfxDeviceTest {
protected:
    static HeldTexture Blank(int32_t width, int32_t height, uint32_t code) {
        return Hold(SolidTexture(width, height, 0xFF000000, code));
    }

    static std::vector<uint32_t> Pixels(Texture& texture) { return StoredPixels(texture); }
};

TEST_F(DrawLineTest, TruncatedEndPointsGiveAVerticalSpanWithBothEnds) {
    HeldTexture texture = Blank(64, 64, 6);
    // Set by hand so the test can see DrawLine clear it after changing the pixels.
    texture->flags |= Texture::kFlagResident;
    LinePoints line;
    line.x0 = 10.7f;
    line.y0 = 5.2f;
    line.x1 = 10.2f;
    line.y1 = 40.9f;
    texture->DrawLine(line, 0xFFFFFFFF);
    EXPECT_EQ(texture->flags & Texture::kFlagResident, 0u);
    const std::vector<uint32_t> pixels = Pixels(*texture);
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            const bool on = x == 10 && y >= 5 && y <= 40;
            ASSERT_EQ(pixels[static_cast<size_t>(y) * 64 + x], on ? 0xFFFFu : 0u) << x << "," << y;
        }
    }
}

// Low bits of each channel are cut off. 0xF81008 has red 0xF8, green 0x10 and blue 0x08. In format
// 6 these become 31, 4 and 1, giving 0xF800 + 0x80 + 1 = 0xF881. In format 5 green has five bits
// and becomes 2, giving 0x7C00 + 0x40 + 1 = 0x7C41, and the alpha bit stays 0 even for a colour
// with full alpha. Format 8 stores the value unchanged.
TEST_F(DrawLineTest, TheColourIsPackedForTheTexturesFormat) {
    struct Case {
        uint32_t code;
        uint32_t colour;
        uint32_t stored;
    };
    const Case cases[] = {
        {6, 0xFF00FF00, 0x07E0}, {6, 0x00F81008, 0xF881},     {5, 0xFF00FF00, 0x03E0},
        {5, 0x00F81008, 0x7C41}, {8, 0x12345678, 0x12345678},
    };
    for (const Case& c : cases) {
        HeldTexture texture = Blank(8, 8, c.code);
        LinePoints line;
        line.x0 = 1;
        line.y0 = 3;
        line.x1 = 6;
        line.y1 = 3;
        texture->DrawLine(line, c.colour);
        const std::vector<uint32_t> pixels = Pixels(*texture);
        EXPECT_EQ(pixels[3 * 8 + 1], c.stored) << c.code;
        EXPECT_EQ(pixels[3 * 8 + 6], c.stored) << c.code;
        // Columns 0 and 7 lie just past the ends and are compared with an untouched pixel, as the
        // stored background differs by format.
        EXPECT_EQ(pixels[3 * 8 + 0], pixels[0]) << c.code;
        EXPECT_EQ(pixels[3 * 8 + 7], pixels[0]) << c.code;
    }
}

// Clipping must keep the slope and error of the whole line. A line restarted at the border would
// have its steps in other columns. The sides differ, 40 by 24, so that a mix-up of width and
// height shows.
TEST_F(DrawLineTest, ClippedLinesSetExactlyThePixelsOfTheWholeLineInside) {
    constexpr int32_t kW = 40;
    constexpr int32_t kH = 24;
    std::vector<LinePoints> lines;
    auto add = [&](float x0, float y0, float x1, float y1) {
        LinePoints line;
        line.x0 = x0;
        line.y0 = y0;
        line.x1 = x1;
        line.y1 = y1;
        lines.push_back(line);
    };
    add(0, 0, 39, 23);
    add(39, 0, 0, 23);
    add(-30, -5, 70, 30);
    add(-10, 50, 50, -20);
    add(5, -100, 9, 200);
    add(-100, 7, 200, 9);
    // This line and the next lie wholly outside, the one after is a single point, and the last
    // crosses both sides on one row.
    add(100, 100, 120, 130);
    add(-5, -5, -1, -1);
    add(3, 3, 3, 3);
    add(-20, 12, 100, 12);
    // A fixed seed repeats the same lines from run to run, so a failure can be reproduced. The
    // range from -60 to 100 goes past all four borders.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> coordinate(-60, 100);
    for (int i = 0; i < 300; ++i) {
        add(static_cast<float>(coordinate(random)), static_cast<float>(coordinate(random)),
            static_cast<float>(coordinate(random)), static_cast<float>(coordinate(random)));
    }
    for (uint32_t code : {8u, 6u}) {
        for (const LinePoints& line : lines) {
            // A fresh texture for each line, so pixels of an earlier line cannot hide a gap.
            HeldTexture texture = Blank(kW, kH, code);
            texture->DrawLine(line, 0xFFFFFFFF);
            std::vector<uint32_t> expected(static_cast<size_t>(kW) * kH, 0);
            for (auto [x, y] : ReferenceLine(static_cast<int64_t>(line.x0), static_cast<int64_t>(line.y0),
                                             static_cast<int64_t>(line.x1), static_cast<int64_t>(line.y1))) {
                if (x >= 0 && x < kW && y >= 0 && y < kH) {
                    expected[static_cast<size_t>(y) * kW + x] = code == 8 ? 0xFFFFFFFF : 0xFFFF;
                }
            }
            std::vector<uint32_t> pixels = Pixels(*texture);
            // A blank pixel of format 8 is opaque black, 0xFF000000, while the expected picture
            // uses 0. Everything that is not white is set to 0 before comparing. Black in format 6
            // is stored as 0 already.
            if (code == 8) {
                for (uint32_t& p : pixels) {
                    p = p == 0xFFFFFFFF ? p : 0;
                }
            }
            ASSERT_EQ(pixels, expected) << "code " << code << " line " << line.x0 << "," << line.y0 << " - "
                                        << line.x1 << "," << line.y1;
        }
    }
}

TEST_F(DrawLineTest, HostileEndPointsDrawNothingOrOnlyWhatIsInside) {
    HeldTexture texture = Blank(16, 16, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each entry has one coordinate that no 32-bit integer can hold: not a number, infinite, or
    // too large, as -3e9 is below -2147483648. Some of these lines would cross the texture, such
    // as the one along row 3, but are refused whole and not clipped.
    const LinePoints refused[] = {
        {nan, 0, 0, 5, 5, 0},   {0, 0, 0, inf, 5, 0},   {-inf, 0, 0, 5, 5, 0},
        {1e30f, 3, 0, 2, 3, 0}, {2, -3e9f, 0, 2, 5, 0},
    };
    for (const LinePoints& line : refused) {
        texture->DrawLine(line, 0xFFFFFFFF);
    }
    for (uint32_t p : Pixels(*texture)) {
        // Alpha is masked out because the blank texture is opaque black.
        ASSERT_EQ(p & 0xFFFFFF, 0u);
    }
    // Far but representable: the part inside is drawn.
    texture->DrawLine(LinePoints{-1e8f, 7, 0, 1e8f, 7, 0}, 0xFFFFFFFF);
    // The diagonal passes through each pixel (x, x), so its exact course must survive clipping a
    // line of 200 million steps to 16.
    texture->DrawLine(LinePoints{-1e8f, -1e8f, 0, 1e8f, 1e8f, 0}, 0xFFFFFFFF);
    const std::vector<uint32_t> pixels = Pixels(*texture);
    for (int32_t x = 0; x < 16; ++x) {
        EXPECT_EQ(pixels[7 * 16 + x], 0xFFFFFFFFu) << x;
        EXPECT_EQ(pixels[static_cast<size_t>(x) * 16 + x], 0xFFFFFFFFu) << x;
    }
}

TEST_F(DrawLineTest, CompressedTexturesAreLeftAlone) {
    HeldTexture texture = Hold(SolidTexture(8, 8, 0xFF000000, 8));
    // Format 9 is the code a compressed bitmap gets in the loading test. It is faked on a 32-bit
    // texture so that the pixels stay readable, and the true code is put back before they are
    // read.
    texture->format = 9;
    texture->DrawLine(LinePoints{0, 0, 0, 7, 7, 0}, 0xFFFFFFFF);
    texture->format = 8;
    for (uint32_t p : Pixels(*texture)) {
        EXPECT_EQ(p & 0xFFFFFF, 0u);
    }
}

// DrawLine on a render target draws through the device onto whatever target is current, here the
// back buffer. Column 20 is lit although the texture is 16 wide, so the line is not clipped to the
// texture's own size.
TEST_F(DrawLineTest, ARenderTargetGetsTheLineOnTheCurrentTarget) {
    Texture target;
    ASSERT_EQ(target.Create(16, 16, 8, Texture::kKindDevice | Texture::kFlagRenderTarget), kEngineOk)
        << ErrorText();
    ASSERT_EQ(Device()->Clear(0, nullptr, gfx::kClearTarget, 0x000000, 1.0f, 0), gfx::kOk);
    target.DrawLine(LinePoints{2, 5, 0, 40, 5, 0}, 0xFFFF0000);
    EXPECT_EQ(target.flags & Texture::kFlagResident, 0u);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(At(pixels, 20, 5), 0xFF0000u);
    EXPECT_EQ(At(pixels, 20, 6), 0x000000u);
    // The texture is a plain local and not held by a helper, so it is released by hand while the
    // device still exists.
    target.Release();
}

} // namespace

} // namespace bitmap2d_test

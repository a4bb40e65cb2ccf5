/*
 * Checks mouse input and cursor files, from single events fed to a Mouse object up to SDL events
 * that travel through the window queue and the message pump into the shared gHWInput.mouse. The
 * first tests use a local Mouse and cover clamping, scaling, button takes and wheel sums. The
 * fixture in the middle opens a real window and must leave the global mouse, queue and game state
 * neutral for the next test. The last part builds cursor files in memory, decodes them directly,
 * then writes them to a temporary options folder so that Mouse can load them by name.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "game/hwinput.h"
#include "game/osman.h"
#include "platform/input/cursor.h"
#include "platform/input/virtual_devices.h"
#include "platform/window/window.h"
#include "session/game.h"
#include "temp_dir.h"

namespace {

namespace di = platform::input;

// The scale is 2 divided by the side, so a width of 800 gives 1/400 and crossing the whole
// rectangle counts as 2 units.
TEST(MouseTest, SetRectCentresThePointerAndScalesTheRectangleToTwo) {
    Mouse mouse;
    mouse.SetRect(0, 0, 800, 600);
    EXPECT_EQ(mouse.left, 0);
    EXPECT_EQ(mouse.top, 0);
    EXPECT_EQ(mouse.right, 800);
    EXPECT_EQ(mouse.bottom, 600);
    EXPECT_EQ(mouse.x, 400);
    EXPECT_EQ(mouse.y, 300);
    EXPECT_FLOAT_EQ(mouse.xScale, 1.0f / 400.0f);
    EXPECT_FLOAT_EQ(mouse.yScale, 1.0f / 300.0f);
    // The centre is an arithmetic halving: (-3 + 0) / 2 rounds down.
    mouse.SetRect(-3, -5, 0, 0);
    EXPECT_EQ(mouse.x, -2);
    EXPECT_EQ(mouse.y, -3);
    // A rectangle without width or height gets scale 0, never an infinite one.
    mouse.SetRect(10, 10, 10, 10);
    EXPECT_EQ(mouse.xScale, 0.0f);
    EXPECT_EQ(mouse.yScale, 0.0f);
    // The move is clamped back to the single point the rectangle holds. An infinite scale would
    // show up here, since multiplying it by a zero distance gives NaN.
    mouse.OnEvent(20, 30, Mouse::kMove, 0);
    EXPECT_TRUE(std::isfinite(mouse.dx) && std::isfinite(mouse.scaledX));
    EXPECT_EQ(mouse.x, 10);
}

// The cases run in order on one mouse, so each expected delta depends on where the case before
// left the pointer. Reordering them or inserting one changes the numbers that follow.
TEST(MouseTest, MovesKeepThePointerInsideTheRectangle) {
    struct Case {
        int x;
        int y;
        int keptX;
        int keptY;
        // The delta runs from the last kept position to the raw new one, before clamping. In the
        // third case x goes from 500 to -20, which gives -520 / 400 = -1.3 although the pointer
        // stops at 0; the fourth then starts from that 0, so 900 / 400 = 2.25.
        float dx; // from the previous position
        float dy;
    };
    Mouse mouse;
    mouse.SetRect(0, 0, 800, 600);
    const std::vector<Case> cases = {
        {500, 300, 500, 300, 0.25f, 0.0f},     {500, 450, 500, 450, 0.0f, 0.5f},
        {-20, 700, 0, 600, -1.3f, 0.8333333f}, {900, -1, 800, 0, 2.25f, -2.0033333f},
        {400, 300, 400, 300, -1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        mouse.OnEvent(c.x, c.y, Mouse::kMove, 0);
        EXPECT_EQ(mouse.x, c.keptX);
        EXPECT_EQ(mouse.y, c.keptY);
        EXPECT_NEAR(mouse.dx, c.dx, 1e-5f);
        EXPECT_NEAR(mouse.dy, c.dy, 1e-5f);
        // The scaled position uses the clamped coordinates, so unlike the delta it stays between 0
        // and 2 here.
        EXPECT_FLOAT_EQ(mouse.scaledX, static_cast<float>(c.keptX) / 400.0f);
        EXPECT_FLOAT_EQ(mouse.scaledY, static_cast<float>(c.keptY) / 300.0f);
    }
    // Any type other than the buttons and the wheel is a move.
    mouse.OnEvent(100, 100, 17, 1);
    EXPECT_EQ(mouse.x, 100);
}

TEST(MouseTest, ButtonsAndWheel) {
    Mouse mouse;
    mouse.SetRect(0, 0, 800, 600);
    mouse.OnEvent(5, 5, Mouse::kLeftButton, 1);
    mouse.OnEvent(5, 5, Mouse::kMiddleButton, 1);
    mouse.OnEvent(5, 5, Mouse::kRightButton, 1);
    EXPECT_EQ(mouse.leftButton, 1);
    EXPECT_EQ(mouse.middleButton, 1);
    EXPECT_EQ(mouse.rightButton, 1);
    EXPECT_EQ(mouse.x, 400) << "a button event does not move the pointer";
    mouse.OnEvent(5, 5, Mouse::kMiddleButton, 0);
    EXPECT_EQ(mouse.middleButton, 0);
    // The last argument is a signed notch count that adds up until it is taken: 1 + 1 - 1 + 1 = 2.
    // Taking it resets the sum, so the second take reads 0.
    mouse.OnEvent(0, 0, Mouse::kWheel, 1);
    mouse.OnEvent(0, 0, Mouse::kWheel, 1);
    mouse.OnEvent(0, 0, Mouse::kWheel, -1);
    mouse.OnEvent(0, 0, Mouse::kWheel, 1);
    EXPECT_EQ(mouse.TakeWheelDelta(), 2);
    EXPECT_EQ(mouse.TakeWheelDelta(), 0);
}

// A button pressed and let go between two takes (a quick click on a slow frame) reads down once, then up; a
// held button reads down at every take, and one never pressed reads up.
TEST(MouseTest, AClickBetweenTwoTakesIsSeenOnce) {
    Mouse mouse;
    for (int type : {Mouse::kLeftButton, Mouse::kMiddleButton, Mouse::kRightButton}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(mouse.TakeButton(type), 0);
        mouse.OnEvent(5, 5, type, 1);
        // Both events arrive before the take, so the current button state is already up again. The
        // press has to be remembered separately for the take to report it.
        mouse.OnEvent(5, 5, type, 0);
        EXPECT_EQ(mouse.TakeButton(type), 1) << "the quick click";
        EXPECT_EQ(mouse.TakeButton(type), 0) << "then up";
        mouse.OnEvent(5, 5, type, 1);
        EXPECT_EQ(mouse.TakeButton(type), 1);
        EXPECT_EQ(mouse.TakeButton(type), 1) << "held";
        mouse.OnEvent(5, 5, type, 0);
        EXPECT_EQ(mouse.TakeButton(type), 0);
    }
    // The wheel is not a button, so asking for it as one reads up.
    EXPECT_EQ(mouse.TakeButton(Mouse::kWheel), 0);
}

// What the buttons did before a discard is not seen at the next take: a click not taken is forgotten, and a
// button held through the discard reads up until it is let go; a press after the discard reads as one, also
// a quick re-press of the held button between two takes.
TEST(MouseTest, PressesBeforeADiscardAreNotTaken) {
    Mouse mouse;
    for (int type : {Mouse::kLeftButton, Mouse::kMiddleButton, Mouse::kRightButton}) {
        SCOPED_TRACE(type);
        mouse.OnEvent(5, 5, type, 1);
        mouse.OnEvent(5, 5, type, 0);
        mouse.DiscardPresses();
        EXPECT_EQ(mouse.TakeButton(type), 0) << "the click before the discard";

        // The button is now down when the discard comes. Its state alone would read as a press, so
        // the mouse must ignore it until a release arrives.
        mouse.OnEvent(5, 5, type, 1);
        mouse.DiscardPresses();
        EXPECT_EQ(mouse.TakeButton(type), 0) << "held through the discard";
        EXPECT_EQ(mouse.TakeButton(type), 0) << "still held";
        mouse.OnEvent(5, 5, type, 0);
        EXPECT_EQ(mouse.TakeButton(type), 0) << "let go";
        mouse.OnEvent(5, 5, type, 1);
        EXPECT_EQ(mouse.TakeButton(type), 1) << "a new press";
        mouse.DiscardPresses();
        // The button was down at the discard at this point too. The release ends the ignoring even
        // though no take happened in between, so the press right after it counts.
        mouse.OnEvent(5, 5, type, 0);
        mouse.OnEvent(5, 5, type, 1);
        EXPECT_EQ(mouse.TakeButton(type), 1) << "let go and pressed again between two takes";
        mouse.OnEvent(5, 5, type, 0);
        EXPECT_EQ(mouse.TakeButton(type), 0);
    }
}

// Real SDL mouse events, taken by the window layer's queue, dispatched by the OS manager's window procedure
// to the input manager's mouse.
class MouseMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Headless unless the caller chose a video driver.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        gGame.state = kStateRunning;
        ASSERT_EQ(gOSMan.CreateWindows(320, 240, true), 0);
        // Messages left from creating the window are handled first, so that they cannot move the
        // pointer after SetRect has centred it at (160, 120).
        gOSMan.PumpMessages();
        gHWInput.mouse.SetRect(0, 0, 320, 240);
        // The mouse is global and may still hold notches from an earlier test; taking them starts
        // the sum at zero.
        gHWInput.mouse.TakeWheelDelta();
    }
    // The queue is emptied after the window is gone, so that events still waiting do not reach the
    // next test. The buttons are then let go by hand, because the global mouse outlives the
    // window.
    void TearDown() override {
        gOSMan.DestroyWindows();
        platform::Msg msg;
        while (platform::PeekMessage(&msg, true)) {
        }
        for (int type : {Mouse::kLeftButton, Mouse::kMiddleButton, Mouse::kRightButton}) {
            gHWInput.mouse.OnEvent(0, 0, type, 0);
        }
        gHWInput.mouse.TakeWheelDelta();
        gGame.state = kStateEnter;
    }
    void* Window() const { return gOSMan.NativeRenderWindow(); }
};

TEST_F(MouseMessagesTest, MovesButtonsAndWheelReachTheMouse) {
    const Mouse& mouse = gHWInput.mouse;
    // The pointer starts at the centre (160, 120), so moving to x = 100 is -60 pixels at a scale
    // of 1/160.
    ASSERT_TRUE(di::PostMouseMotion(Window(), 100, 50));
    gOSMan.PumpMessages();
    EXPECT_EQ(mouse.x, 100);
    EXPECT_EQ(mouse.y, 50);
    EXPECT_NEAR(mouse.dx, -60.0f / 160.0f, 1e-6f);
    EXPECT_NEAR(mouse.scaledX, 100.0f / 160.0f, 1e-6f);

    struct Case {
        int button; // SDL's: 1 left, 2 middle, 3 right
        // Points into the global mouse, so the loop sees each button's current state after every
        // pump without asking for it again.
        const int32_t* state;
    };
    const std::vector<Case> cases = {
        {1, &mouse.leftButton}, {2, &mouse.middleButton}, {3, &mouse.rightButton}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(di::PostMouseButton(Window(), c.button, true, 120, 60));
        gOSMan.PumpMessages();
        EXPECT_EQ(*c.state, 1);
        EXPECT_EQ(mouse.x, 100) << "a click does not move the pointer";
        ASSERT_TRUE(di::PostMouseButton(Window(), c.button, false, 120, 60));
        gOSMan.PumpMessages();
        EXPECT_EQ(*c.state, 0);
    }

    // The sizes are chosen to tell notches from amounts: by sign they give 1 + 1 - 1 = 1, while
    // adding the sizes would give 1 + 3 - 2 = 2.
    ASSERT_TRUE(di::PostMouseWheel(Window(), 1));
    ASSERT_TRUE(di::PostMouseWheel(Window(), 3));
    ASSERT_TRUE(di::PostMouseWheel(Window(), -2));
    gOSMan.PumpMessages();
    EXPECT_EQ(gHWInput.mouse.TakeWheelDelta(), 1) << "one notch per message, whatever its size";

    // Dragged outside the window, the pointer stays at the edge.
    ASSERT_TRUE(di::PostMouseMotion(Window(), -30, 500));
    gOSMan.PumpMessages();
    EXPECT_EQ(mouse.x, 0);
    EXPECT_EQ(mouse.y, 240);
}

// A cursor file with one 1-bit image per entry size (the side in pixels); pixel (1, 0) of each is white,
// the top-left 4 x 4 block is opaque and the rest masked, except pixel (10, 10), which inverts the screen.
std::vector<uint8_t> OneBitCursor(const std::vector<int>& sides, uint16_t hotX, uint16_t hotY) {
    // Cursor files are little-endian, so the low byte goes first. Bits above the sixteenth are
    // dropped.
    auto put16 = [](std::vector<uint8_t>& out, uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](std::vector<uint8_t>& out, uint32_t v) {
        put16(out, v & 0xFFFF);
        put16(out, v >> 16);
    };
    std::vector<std::vector<uint8_t>> images;
    for (int side : sides) {
        std::vector<uint8_t> dib;
        put32(dib, 40);
        put32(dib, static_cast<uint32_t>(side));
        // The header gives twice the real height, because the colour rows and the mask rows are
        // stored one after the other as a single bitmap.
        put32(dib, static_cast<uint32_t>(side * 2));
        put16(dib, 1);
        put16(dib, 1);
        // Six zero fields complete the 40-byte header: 16 bytes are written above and 24 here.
        // Zero means no compression and, for the colour count, the full palette of the bit depth.
        for (int i = 0; i < 6; ++i) {
            put32(dib, 0);
        }
        put32(dib, 0x00000000); // black
        put32(dib, 0x00FFFFFF); // white
        // Rows are padded to four bytes: a side of 16 or 32 takes 4 bytes, a side of 48 takes 8.
        const int row = ((side + 31) / 32) * 4;
        std::vector<uint8_t> xorBits(static_cast<size_t>(row * side), 0);
        // The mask starts with every bit set, which means masked; the opaque block is cut out of
        // it below.
        std::vector<uint8_t> andBits(static_cast<size_t>(row * side), 0xFF);
        auto bit = [&](std::vector<uint8_t>& bits, int x, int y, bool on) {
            // Rows are stored bottom up and the leftmost pixel is the highest bit. With side 32,
            // pixel (1, 0) is bit 0x40 of byte 31 * 4 = 124.
            uint8_t& byte = bits[static_cast<size_t>((side - 1 - y) * row + x / 8)];
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
            byte = static_cast<uint8_t>(on ? byte | mask : byte & ~mask);
        };
        bit(xorBits, 1, 0, true);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                bit(andBits, x, y, false);
            }
        }
        // A set colour bit under a set mask bit means invert. The side must be at least 11 for
        // this pixel to lie inside the image.
        bit(xorBits, 10, 10, true);
        dib.insert(dib.end(), xorBits.begin(), xorBits.end());
        dib.insert(dib.end(), andBits.begin(), andBits.end());
        images.push_back(dib);
    }
    std::vector<uint8_t> file;
    put16(file, 0);
    // Type 2 marks a cursor; 1 would be an icon.
    put16(file, 2);
    put16(file, static_cast<uint32_t>(sides.size()));
    // The image data begins after the 6-byte header and one 16-byte entry per image, so at 22 for
    // one image and at 54 for three.
    uint32_t offset = static_cast<uint32_t>(6 + 16 * sides.size());
    for (size_t i = 0; i < sides.size(); ++i) {
        // Width and height have one byte each, so a side of 256 is written as 0.
        file.push_back(static_cast<uint8_t>(sides[i] == 256 ? 0 : sides[i]));
        file.push_back(static_cast<uint8_t>(sides[i] == 256 ? 0 : sides[i]));
        file.push_back(2);
        file.push_back(0);
        // In a cursor entry the hot spot takes the place of an icon's planes and bit count.
        put16(file, hotX);
        put16(file, hotY);
        put32(file, static_cast<uint32_t>(images[i].size()));
        put32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const std::vector<uint8_t>& image : images) {
        file.insert(file.end(), image.begin(), image.end());
    }
    return file;
}

// Pixels are rows from the top down, each 0xAARRGGBB. The coordinates are not checked, so they
// must lie inside the image.
uint32_t PixelAt(const di::CursorImage& image, int x, int y) {
    return image.pixels[static_cast<size_t>(y * image.width + x)];
}

TEST(CursorDecodeTest, OneBitImageTakesItsTransparencyFromTheMask) {
    const std::vector<uint8_t> file = OneBitCursor({32}, 3, 7);
    di::CursorImage image;
    ASSERT_TRUE(di::DecodeCursorFile(file.data(), file.size(), &image));
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    EXPECT_EQ(image.hotX, 3);
    EXPECT_EQ(image.hotY, 7);
    EXPECT_EQ(PixelAt(image, 0, 0), 0xFF000000u);
    EXPECT_EQ(PixelAt(image, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(image, 3, 3), 0xFF000000u);
    EXPECT_EQ(PixelAt(image, 4, 3), 0x00000000u);
    EXPECT_EQ(PixelAt(image, 31, 31), 0x00000000u);
    EXPECT_EQ(PixelAt(image, 10, 10), 0xFF000000u) << "an inverting pixel shows black";
}

TEST(CursorDecodeTest, LargestImageWinsAndTheHotSpotStaysInside) {
    // The largest image stands in the middle, so picking simply the first or the last would fail.
    // The hot spot x of 200 is cut to the last column, 47.
    const std::vector<uint8_t> file = OneBitCursor({16, 48, 32}, 200, 5);
    di::CursorImage image;
    ASSERT_TRUE(di::DecodeCursorFile(file.data(), file.size(), &image));
    EXPECT_EQ(image.width, 48);
    EXPECT_EQ(image.hotX, 47);
    EXPECT_EQ(image.hotY, 5);
}

TEST(CursorDecodeTest, ThirtyTwoBitImageKeepsItsAlpha) {
    // A 2 x 2 image, rows bottom up: bottom row red (opaque), blue (half); top row green, transparent.
    std::vector<uint8_t> file = {0, 0, 2, 0, 1, 0, 2, 2, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 22, 0, 0, 0};
    const size_t dibSize = 40 + 16 + 4;
    file[14] = static_cast<uint8_t>(dibSize);
    // Width 2, doubled height 4, one plane, 32 bits; the bytes not listed are zero.
    const uint8_t header[40] = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0};
    file.insert(file.end(), header, header + 40);
    // Each pixel is stored blue, green, red, alpha, so 0, 0, 255, 255 is opaque red and reads back
    // as 0xFFFF0000.
    const uint8_t pixels[16] = {0, 0, 255, 255, 255, 0, 0, 128, 0, 255, 0, 255, 9, 9, 9, 0};
    file.insert(file.end(), pixels, pixels + 16);
    const uint8_t mask[4] = {0, 0, 0, 0};
    file.insert(file.end(), mask, mask + 4);
    di::CursorImage image;
    ASSERT_TRUE(di::DecodeCursorFile(file.data(), file.size(), &image));
    EXPECT_EQ(PixelAt(image, 0, 1), 0xFFFF0000u);
    // The blue stays at 255 beside an alpha of 128: colours are not multiplied by their alpha.
    EXPECT_EQ(PixelAt(image, 1, 1), 0x800000FFu);
    EXPECT_EQ(PixelAt(image, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(image, 1, 0), 0x00090909u);
}

TEST(CursorDecodeTest, TruncatedAndHostileFilesAreRefused) {
    const std::vector<uint8_t> file = OneBitCursor({32}, 0, 0);
    di::CursorImage image;
    for (size_t size = 0; size < file.size(); ++size) {
        // A copy of exactly that size, so that any read past it is caught.
        const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(di::DecodeCursorFile(cut.data(), cut.size(), &image)) << size;
    }
    struct Case {
        const char* name;
        // Offsets count from the start of a file with one image: bytes 0 to 5 are the file header,
        // 6 to 21 the entry and 22 onward the bitmap header. So 14 is the entry's data size, 18
        // its data offset, 26 the width, 36 the bit count and 54 the palette count.
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"icon type", 2, {1, 0}},
        {"no images", 4, {0, 0}},
        {"many images", 4, {0xFF, 0xFF}},
        {"offset past the end", 18, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"size past the end", 14, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"header size", 22, {12, 0, 0, 0}},
        {"zero width", 26, {0, 0, 0, 0}},
        {"huge width", 26, {0x00, 0x10, 0, 0}},
        {"negative height", 30, {0xC0, 0xFF, 0xFF, 0xFF}},
        {"16 bits", 36, {16, 0}},
        {"compressed", 38, {1, 0, 0, 0}},
        {"palette larger than the image", 54, {0xFF, 0xFF, 0, 0}},
    };
    for (const Case& c : cases) {
        // Each case patches a fresh copy, so a refusal comes from that one change alone.
        std::vector<uint8_t> bad = file;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
        const bool decoded = di::DecodeCursorFile(bad.data(), bad.size(), &image);
        // An oversized palette count is read as the full palette.
        EXPECT_EQ(decoded, std::string(c.name) == "palette larger than the image") << c.name;
    }
    EXPECT_FALSE(di::DecodeCursorFile(nullptr, 10, &image));
}

// Cursor files in the configuration's options folder.
class CursorFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The configuration is global, so its folder is kept here and put back in TearDown, before
        // the fixture's members are destroyed.
        savedFolder_ = gConfig.OptionsFolder();
        gConfig.SetFolder(ConfigFolder::Options, dir_.Path().c_str());
    }
    void TearDown() override { gConfig.SetFolder(ConfigFolder::Options, savedFolder_.c_str()); }
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on disk when the test loads it.
        std::ofstream(dir_.File(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    TempDir dir_;
    std::string savedFolder_;
};

TEST_F(CursorFileTest, CreateLoadsTheCursorsThatExistAndSetCursorChecksTheIndex) {
    // Number 01 is missing and 03 is cut off after five bytes. Neither stops the loading, and the
    // slots fill without gaps, so Cursor02.cur lands in slot 1.
    Write("Cursor00.cur", OneBitCursor({32}, 1, 1));
    Write("Cursor02.cur", OneBitCursor({16}, 0, 0));
    Write("Cursor03.cur", {0, 0, 2, 0, 1});
    Mouse mouse;
    EXPECT_EQ(mouse.Create(), 0);
    EXPECT_EQ(mouse.cursorCount, 2);
    EXPECT_EQ(mouse.currentCursor, 0);
    EXPECT_EQ(di::GetCursorImage(mouse.cursors[0].handle)->width, 32);
    EXPECT_EQ(di::GetCursorImage(mouse.cursors[1].handle)->width, 16);
    EXPECT_TRUE(mouse.SetCursor(1));
    EXPECT_EQ(mouse.currentCursor, 1);
    // The bound is the number of loaded cursors, not of slots: 2 and 5 are existing but empty
    // slots, 6 is the first index past them. A refused index leaves the current cursor alone.
    for (int index : {-1, 2, 5, 6, 100}) {
        EXPECT_FALSE(mouse.SetCursor(index)) << index;
        EXPECT_EQ(mouse.currentCursor, 1);
    }
    mouse.DestroyCursors();
    EXPECT_EQ(mouse.cursorCount, 0);
    EXPECT_EQ(mouse.cursors[0].handle, nullptr);
    EXPECT_FALSE(mouse.SetCursor(0));
}

TEST_F(CursorFileTest, LoadingStopsWhenTheSixSlotsAreFull) {
    Write("Arrow.cur", OneBitCursor({32}, 0, 0));
    Mouse mouse;
    for (int i = 0; i < Mouse::kCursorSlots; ++i) {
        // The same file may be loaded again and again, and each load takes a slot of its own.
        EXPECT_TRUE(mouse.LoadCursor("Arrow.cur")) << i;
    }
    EXPECT_FALSE(mouse.LoadCursor("Arrow.cur"));
    EXPECT_EQ(mouse.cursorCount, Mouse::kCursorSlots);
    EXPECT_FALSE(mouse.LoadCursor("Missing.cur"));
    EXPECT_FALSE(mouse.LoadCursor(nullptr));
    // Longer than any path the loader builds.
    EXPECT_FALSE(mouse.LoadCursor(std::string(600, 'x').c_str()));
}

} // namespace

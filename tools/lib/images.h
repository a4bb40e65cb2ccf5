#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Pictures in memory and the BMP and TGA files the engine's image reader takes, and PNG files for pictures
// people look at.
namespace tools {

// A picture: rows top-down, pixels as 0xAARRGGBB.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    Image() = default;
    Image(int32_t w, int32_t h, uint32_t fill = 0xFF000000);

    uint32_t& At(int32_t x, int32_t y) {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    uint32_t At(int32_t x, int32_t y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    // Fills a rectangle, clipped to the picture.
    void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb);
};

// BMP pixel layouts. Rows are stored bottom-up and padded to four bytes.
enum class BmpFormat {
    k16X555,    // 16-bit x1r5g5b5 (no compression); reads back as X1R5G5B5, engine code 5
    k16R565,    // 16-bit r5g6b5 (bit fields); reads back as R5G6B5, engine code 6
    k24,        // 24-bit b, g, r; reads back as R8G8B8, engine code 7
    k32NoAlpha, // 32-bit, alpha byte 0 and ignored; reads back as X8R8G8B8, engine code 7
    k32,        // 32-bit with alpha (version 4 header, bit fields); reads back as A8R8G8B8, engine code 8
};

// Whole BMP files. An empty picture (a side of 0 or less, or fewer pixels than its size) gives no bytes.
std::vector<uint8_t> EncodeBmp(const Image& image, BmpFormat format);
// Uncompressed true-colour TGA (type 2), top-left origin; bits 24 (b, g, r) or 32 (b, g, r, a, with 8 alpha
// bits in the descriptor). Other bit counts or an empty picture give no bytes.
std::vector<uint8_t> EncodeTga(const Image& image, int bits);

// A PNG file of the picture's colours (8-bit RGB, alpha dropped), deflated at the highest level: the same
// bytes for the same picture. An empty picture or one larger than 2^20 pixels a side gives no bytes.
std::vector<uint8_t> EncodePng(const Image& image);

// Writes bytes to a native path; false (with the reason in error when given) when it cannot be written whole.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error = nullptr);
// Reads a whole native file; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out);

} // namespace tools

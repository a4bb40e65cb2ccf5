/*
 * Encodes pictures as BMP, TGA and PNG files in memory, and reads and writes whole files on disk.
 * Each encoder first checks the picture and its limits and returns no bytes if they fail, so
 * callers test for an empty result. BMP and TGA are written through a ByteWriter over a reserved
 * buffer. PNG filters its rows, deflates them with zlib and wraps the result in chunks. The
 * encoders never touch the disk; WriteFileBytes does that separately.
 */
#include "lib/images.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "core/byte_io.h"

namespace tools {
namespace {

constexpr size_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpInfoHeaderSize = 40;
constexpr uint32_t kBmpV4HeaderSize = 108;
constexpr uint32_t kBmpBitFields = 3;
constexpr uint32_t kBmpPixelsPerMetre = 2835; // 72 dots per inch
constexpr uint32_t kColourSpaceSrgb = 0x73524742;
constexpr size_t kTgaHeaderSize = 18;
constexpr uint8_t kTgaTrueColour = 2;
constexpr uint8_t kTgaTopLeft = 0x20;

// The encoders call this before reading pixels, because At does no range check and the fields of
// Image are public, so its sides and pixel count can disagree.
bool Usable(const Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() >= static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

uint32_t BitsOf(BmpFormat format) {
    switch (format) {
    case BmpFormat::k16X555:
    case BmpFormat::k16R565:
        return 16;
    case BmpFormat::k24:
        return 24;
    case BmpFormat::k32NoAlpha:
    case BmpFormat::k32:
        return 32;
    }
    return 0;
}

void PutPixel(ByteWriter& out, uint32_t argb, BmpFormat format) {
    const uint32_t r = (argb >> 16) & 0xFF;
    const uint32_t g = (argb >> 8) & 0xFF;
    const uint32_t b = argb & 0xFF;
    switch (format) {
    case BmpFormat::k16X555:
        // Each channel keeps its top five bits: 0xFF8040 gives 31, 16 and 8, packed as 0x7E08.
        out.U16(static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | b >> 3));
        break;
    case BmpFormat::k16R565:
        // Green keeps six bits here, so 0xFF8040 gives 31, 32 and 8, packed as 0xFC08.
        out.U16(static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3));
        break;
    case BmpFormat::k24:
        out.U24(argb);
        break;
    case BmpFormat::k32NoAlpha:
        // The mask clears the alpha byte, which this layout leaves unused.
        out.U32(argb & 0xFFFFFF);
        break;
    case BmpFormat::k32:
        out.U32(argb);
        break;
    }
}

} // namespace

// Negative sides become 0 before the pixel count is worked out. This relies on width and height
// being declared ahead of pixels, since members are initialised in the order of declaration.
Image::Image(int32_t w, int32_t h, uint32_t fill)
    : width(w > 0 ? w : 0), height(h > 0 ? h : 0),
      pixels(static_cast<size_t>(width) * static_cast<size_t>(height), fill) {}

void Image::Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) {
    const int32_t x0 = x < 0 ? 0 : x;
    const int32_t y0 = y < 0 ? 0 : y;
    // The far edges are summed in 64 bits so that a large x + w cannot overflow. With x = -2 and w
    // = 5 the columns filled are 0 to 2; a negative w or h fills nothing.
    const int64_t x1 = std::min<int64_t>(int64_t{x} + w, width);
    const int64_t y1 = std::min<int64_t>(int64_t{y} + h, height);
    for (int64_t row = y0; row < y1; ++row) {
        for (int64_t column = x0; column < x1; ++column) {
            At(static_cast<int32_t>(column), static_cast<int32_t>(row)) = argb;
        }
    }
}

std::vector<uint8_t> EncodeBmp(const Image& image, BmpFormat format) {
    std::vector<uint8_t> bytes;
    if (!Usable(image)) {
        return bytes;
    }
    const uint32_t bits = BitsOf(format);
    // Rows are rounded up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so (120 + 31) /
    // 32 * 4 = 16 bytes, one of them padding.
    const uint64_t stride = (static_cast<uint64_t>(image.width) * bits + 31) / 32 * 4;
    const uint64_t pixelBytes = stride * static_cast<uint64_t>(image.height);
    const bool bitFields = format == BmpFormat::k16R565 || format == BmpFormat::k32;
    const uint32_t infoSize = format == BmpFormat::k32 ? kBmpV4HeaderSize : kBmpInfoHeaderSize;
    // A version 4 header holds its masks; a 40-byte header with bit fields is followed by three.
    const uint32_t maskBytes = format == BmpFormat::k16R565 ? 12 : 0;
    // Pixels start at byte 54 for the plain formats, 66 for k16R565 with its three masks and 122
    // for k32.
    const uint64_t offset = kBmpFileHeaderSize + infoSize + maskBytes;
    // The header stores the file size in 32 bits, so a larger file is refused before any memory is
    // reserved.
    if (offset + pixelBytes > 0xFFFFFFFFu) {
        return bytes;
    }
    bytes.reserve(static_cast<size_t>(offset + pixelBytes));
    ByteWriter out(bytes);

    out.Bytes("BM", 2);
    out.U32(static_cast<uint32_t>(offset + pixelBytes));
    out.U32(0);
    out.U32(static_cast<uint32_t>(offset));

    out.U32(infoSize);
    out.I32(image.width);
    out.I32(image.height); // positive: rows bottom-up
    out.U16(1);
    out.U16(static_cast<uint16_t>(bits));
    out.U32(bitFields ? kBmpBitFields : 0);
    out.U32(static_cast<uint32_t>(pixelBytes));
    out.U32(kBmpPixelsPerMetre);
    out.U32(kBmpPixelsPerMetre);
    out.U32(0); // colours used
    out.U32(0); // important colours
    if (format == BmpFormat::k16R565) {
        // These masks, red then green then blue, must match the shifts PutPixel uses for this
        // format.
        out.U32(0xF800);
        out.U32(0x07E0);
        out.U32(0x001F);
    } else if (format == BmpFormat::k32) {
        out.U32(0x00FF0000);
        out.U32(0x0000FF00);
        out.U32(0x000000FF);
        out.U32(0xFF000000);
        out.U32(kColourSpaceSrgb);
        out.Zeros(36 + 12); // end points and gamma, unused with sRGB
    }

    // The positive height written above promises bottom-up rows, so the last picture row goes
    // first.
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const size_t rowStart = out.Position();
        for (int32_t x = 0; x < image.width; ++x) {
            PutPixel(out, image.At(x, y), format);
        }
        out.PadTo(rowStart + static_cast<size_t>(stride));
    }
    return bytes;
}

std::vector<uint8_t> EncodeTga(const Image& image, int bits) {
    std::vector<uint8_t> bytes;
    // The header holds each side in 16 bits, which limits it to 65535 pixels.
    if (!Usable(image) || (bits != 24 && bits != 32) || image.width > 0xFFFF || image.height > 0xFFFF) {
        return bytes;
    }
    bytes.reserve(kTgaHeaderSize + static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                                       static_cast<size_t>(bits / 8));
    ByteWriter out(bytes);
    out.U8(0); // no identification field
    out.U8(0); // no colour map
    out.U8(kTgaTrueColour);
    out.Zeros(5); // colour map description (no colour map)
    out.U16(0);   // x origin
    out.U16(0);   // y origin
    out.U16(static_cast<uint16_t>(image.width));
    out.U16(static_cast<uint16_t>(image.height));
    out.U8(static_cast<uint8_t>(bits));
    // The low bits of the descriptor give the number of alpha bits. The top-left flag lets the
    // rows follow in the picture's own order, without the flip that BMP needs.
    out.U8(static_cast<uint8_t>(kTgaTopLeft | (bits == 32 ? 8 : 0)));
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t argb = image.At(x, y);
            if (bits == 32) {
                out.U32(argb);
            } else {
                out.U24(argb);
            }
        }
    }
    return bytes;
}

namespace {

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void PutChunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data) {
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so its start is marked after
    // the length is written. Only four characters of type are copied, leaving out the terminator.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    PutBigEndian(out, static_cast<uint32_t>(crc));
}

// The PNG filter's predictor of byte a (left), b (up), c (up left).
uint8_t Paeth(int a, int b, int c) {
    // The neighbour closest to a + b - c wins, with ties going to a, then b, as PNG decoders
    // expect. For a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b
    // is returned.
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

} // namespace

std::vector<uint8_t> EncodePng(const Image& image) {
    if (!Usable(image) || image.width > (1 << 20) || image.height > (1 << 20)) {
        return {};
    }
    const size_t w = static_cast<size_t>(image.width);
    const size_t h = static_cast<size_t>(image.height);
    const size_t stride = 3 * w;
    // Each row filtered by whichever of the five filters leaves the smallest sum of magnitudes, the usual
    // choice that compresses well.
    std::vector<uint8_t> raw;
    // Every row takes one extra byte for its filter number.
    raw.reserve((stride + 1) * h);
    // The row above the first counts as zeros, as the PNG filters require.
    std::vector<uint8_t> previous(stride, 0);
    std::vector<uint8_t> row(stride);
    std::vector<uint8_t> candidate(stride);
    std::vector<uint8_t> best(stride);
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            const uint32_t argb = image.pixels[y * w + x];
            row[3 * x] = static_cast<uint8_t>(argb >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(argb >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(argb);
        }
        uint64_t bestSum = UINT64_MAX;
        uint8_t bestFilter = 0;
        for (uint8_t filter = 0; filter < 5; ++filter) {
            uint64_t sum = 0;
            for (size_t i = 0; i < stride; ++i) {
                // The left neighbour is the same channel of the pixel before, three bytes back;
                // the first pixel has none and uses 0.
                const int a = i >= 3 ? row[i - 3] : 0;
                const int b = previous[i];
                const int c = i >= 3 ? previous[i - 3] : 0;
                int predicted = 0;
                switch (filter) {
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    predicted = (a + b) / 2;
                    break;
                case 4:
                    predicted = Paeth(a, b, c);
                    break;
                default:
                    break;
                }
                // The difference wraps modulo 256, and a decoder undoes it by adding the same
                // prediction.
                candidate[i] = static_cast<uint8_t>(row[i] - predicted);
                // Reading the byte as signed makes small negative differences cheap: 10 - 12 is
                // stored as 254 but counts as 2.
                sum += static_cast<uint64_t>(std::abs(static_cast<int8_t>(candidate[i])));
            }
            // Filter 0 always beats the starting maximum, so best is filled for every row. On a
            // tie the lower filter number stays.
            if (sum < bestSum) {
                bestSum = sum;
                bestFilter = filter;
                // The swap saves a copy; the old buffer left in candidate is wholly overwritten by
                // the next filter.
                best.swap(candidate);
            }
        }
        raw.push_back(bestFilter);
        raw.insert(raw.end(), best.begin(), best.end());
        // Prediction works on unfiltered bytes, so the plain row is kept, not the filtered one.
        // The swapped-in buffer is refilled at the start of the next row.
        previous.swap(row);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> deflated(size);
    // On entry size is the room in the buffer; on return it is the length used, to which the
    // buffer is then cut.
    if (compress2(deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        return {};
    }
    deflated.resize(size);

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    PutBigEndian(header, static_cast<uint32_t>(w));
    PutBigEndian(header, static_cast<uint32_t>(h));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, standard filters, no interlace
    PutChunk(out, "IHDR", header);
    PutChunk(out, "IDAT", deflated);
    PutChunk(out, "IEND", {});
    return out;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        if (error != nullptr) {
            *error = "cannot create " + path + ": " + std::strerror(errno);
        }
        return false;
    }
    // An empty vector may have a null data pointer, so fwrite is skipped and an empty file is
    // created.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may only reach the disk on closing, so a failure here counts as a failed
    // write. The file is closed even when writing failed.
    const bool closed = std::fclose(file) == 0;
    if ((!written || !closed) && error != nullptr) {
        *error = "cannot write " + path;
    }
    return written && closed;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    uint8_t block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        out.insert(out.end(), block, block + got);
    }
    // A read of 0 bytes means either the end or an error, and this tells them apart. After an
    // error, out still holds the bytes read so far.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

} // namespace tools

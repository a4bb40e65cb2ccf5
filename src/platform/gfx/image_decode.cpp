/*
 * Recognises BMP, PNG, JPEG and TGA data and unpacks it into top-down rows of a format chosen to
 * suit the file. DecodeImage clears the result, picks a decoder by the leading bytes and falls
 * back to TGA, which has no leading signature. The decoders check the header and size, fill info
 * and return there if nothing more is wanted; otherwise they gather 0xAARRGGBB words for StoreArgb
 * to encode. StoreArgb takes the size and format from info, so info must be set first.
 */
#include "platform/gfx/image_decode.h"

#include "platform/byte_io.h"
#include "platform/gfx/pixel_format.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>

namespace platform::gfx::detail {
namespace {

// The sides are checked before the area, so the product cannot overflow. For large pictures the
// area is the tighter limit: 8192 by 8192 is exactly 2^26 pixels and passes, 16384 by 8192 does
// not.
bool SizeAcceptable(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// Fills out's pixels from 0xAARRGGBB words in its reported format.
void StoreArgb(const std::vector<uint32_t>& argb, DecodedImage* out) {
    out->pitch = RowPitch(out->info.format, out->info.width);
    out->pixels.assign(static_cast<size_t>(out->pitch) * out->info.height, 0);
    EncodeFromArgb(out->info.format, argb.data(), out->info.width, out->info.height, out->pixels.data(),
                   static_cast<int32_t>(out->pitch));
}

// One channel of a bit-field pixel scaled to 8 bits; an empty mask gives the fallback.
uint32_t MaskChannel(uint32_t pixel, uint32_t mask, uint32_t fallback) {
    // An empty mask must leave here, because the loop below searches for a set bit and would not
    // find one.
    if (mask == 0) {
        return fallback;
    }
    uint32_t shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    uint64_t max = mask >> shift;
    uint64_t value = (pixel & mask) >> shift;
    // For the mask 0x07E0 max is 63, so a stored 32 gives 32 * 255 / 63 = 129 and 63 gives 255.
    // Wide masks need the 64-bit types, as their product with 255 does not fit in 32 bits.
    return static_cast<uint32_t>(value * 255 / max);
}

Result DecodeBmp(const uint8_t* data, size_t size, bool infoOnly, DecodedImage* out) {
    // 26 bytes cover the 14-byte file header and the shortest info header, of 12 bytes; the longer
    // kind needs 54 and is checked in its own branch.
    if (size < 26) {
        return kErrInvalidData;
    }
    ByteReader file(data, size);
    uint32_t offBits = file.U32At(10);
    uint32_t headerSize = file.U32At(14);
    int64_t width = 0;
    int64_t height = 0;
    uint32_t bpp = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    uint32_t paletteEntryBytes = 4;
    if (headerSize == 12) {
        width = file.U16At(18);
        height = file.U16At(20);
        bpp = file.U16At(24);
        paletteEntryBytes = 3;
    } else if (headerSize >= 40 && size >= 54) {
        width = file.I32At(18);
        height = file.I32At(22);
        bpp = file.U16At(28);
        compression = file.U32At(30);
        colorsUsed = file.U32At(46);
    } else {
        return kErrInvalidData;
    }
    // A negative height marks rows stored top-down. The 64-bit type lets even the lowest 32-bit
    // value be negated without overflow.
    bool topDown = height < 0;
    if (topDown) {
        height = -height;
    }
    if (!SizeAcceptable(static_cast<uint64_t>(width > 0 ? width : 0), static_cast<uint64_t>(height))) {
        return kErrInvalidData;
    }
    // Plain pixels and the two bit-field kinds are read; run-length and other packed data are
    // refused.
    bool bitFields = compression == 3 || compression == 6;
    if (compression != 0 && !bitFields) {
        return kErrInvalidData;
    }
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t paletteOffset = 14 + static_cast<size_t>(headerSize);
    if (bitFields) {
        if (bpp != 16 && bpp != 32) {
            return kErrInvalidData;
        }
        // Offset 54 lies right behind a 40-byte header and is also where longer headers keep their
        // masks, so one read serves both.
        uint32_t maskCount = (compression == 6 || headerSize >= 56) ? 4 : 3;
        if (size < 54 + 4 * maskCount) {
            return kErrInvalidData;
        }
        for (uint32_t i = 0; i < maskCount; ++i) {
            masks[i] = file.U32At(54 + 4 * i);
        }
        if (headerSize == 40) {
            paletteOffset += 4 * maskCount;
        }
    } else if (bpp == 16) {
        // Without bit fields masks[3] stays 0, and MaskChannel's fallback of 255 then makes 16-bit
        // and 32-bit pixels opaque.
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (bpp == 32 || bpp == 24) {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
    }

    Format format;
    switch (bpp) {
    case 1:
    case 4:
    case 8:
        format = kFmtX8R8G8B8;
        break;
    case 16:
        if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x1F) {
            format = kFmtR5G6B5;
        } else if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x1F) {
            format = masks[3] == 0x8000 ? kFmtA1R5G5B5 : kFmtX1R5G5B5;
        } else if (masks[0] == 0x0F00 && masks[1] == 0x00F0 && masks[2] == 0x0F && masks[3] == 0xF000) {
            format = kFmtA4R4G4B4;
        } else {
            format = masks[3] != 0 ? kFmtA8R8G8B8 : kFmtX8R8G8B8;
        }
        break;
    case 24:
        format = kFmtR8G8B8;
        break;
    case 32:
        format = masks[3] != 0 ? kFmtA8R8G8B8 : kFmtX8R8G8B8;
        break;
    default:
        return kErrInvalidData;
    }
    out->info.width = static_cast<uint32_t>(width);
    out->info.height = static_cast<uint32_t>(height);
    out->info.format = format;
    out->info.imageFileFormat = kIffBmp;
    // The palette and pixel data have not been checked yet, so a file cut short can still report
    // its info.
    if (infoOnly) {
        return kOk;
    }

    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 = 16
    // bytes. Testing offBits first keeps size - offBits from wrapping.
    uint64_t stride = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
    if (offBits > size || stride * static_cast<uint64_t>(height) > size - offBits) {
        return kErrInvalidData;
    }
    uint32_t palette[256] = {};
    uint32_t paletteCount = 0;
    if (bpp <= 8) {
        // A count of 0 or one too large means a full palette: at 4 bits, 10 gives 10 entries,
        // while 0 and 20 both give 16.
        paletteCount = colorsUsed != 0 && colorsUsed < (1u << bpp) ? colorsUsed : (1u << bpp);
        if (paletteOffset > size ||
            static_cast<uint64_t>(paletteCount) * paletteEntryBytes > size - paletteOffset) {
            return kErrInvalidData;
        }
        for (uint32_t i = 0; i < paletteCount; ++i) {
            const uint8_t* e = data + paletteOffset + static_cast<size_t>(i) * paletteEntryBytes;
            palette[i] =
                0xFF000000 | static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[1]) << 8 | e[0];
        }
    }

    uint32_t w = out->info.width;
    uint32_t h = out->info.height;
    std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t fileRow = topDown ? y : h - 1 - y;
        const uint8_t* row = data + offBits + static_cast<size_t>(stride) * fileRow;
        uint32_t* dst = argb.data() + static_cast<size_t>(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                uint32_t bitPos = x * bpp;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0. An index past a short palette gives opaque black.
                uint32_t index = (row[bitPos / 8] >> (8 - bpp - bitPos % 8)) & ((1u << bpp) - 1);
                dst[x] = index < paletteCount ? palette[index] : 0xFF000000;
                break;
            }
            case 16:
            case 32: {
                uint32_t pixel = bpp == 16 ? LoadU16LE(row + 2 * x) : LoadU32LE(row + 4 * x);
                dst[x] = MaskChannel(pixel, masks[3], 255) << 24 | MaskChannel(pixel, masks[0], 0) << 16 |
                         MaskChannel(pixel, masks[1], 0) << 8 | MaskChannel(pixel, masks[2], 0);
                break;
            }
            default:
                dst[x] = 0xFF000000 | static_cast<uint32_t>(row[3 * x + 2]) << 16 |
                         static_cast<uint32_t>(row[3 * x + 1]) << 8 | row[3 * x];
                break;
            }
        }
    }
    StoreArgb(argb, out);
    return kOk;
}

// A TGA colour of 15, 16, 24 or 32 bits (or 8-bit grey, 16-bit grey with alpha) as 0xAARRGGBB.
uint32_t TgaColor(const uint8_t* p, uint32_t bits, bool grey) {
    if (grey) {
        uint32_t v = p[0];
        uint32_t a = bits == 16 ? p[1] : 255;
        return a << 24 | v << 16 | v << 8 | v;
    }
    switch (bits) {
    case 15:
    case 16:
        return PixelToArgb(bits == 16 ? kFmtA1R5G5B5 : kFmtX1R5G5B5, p);
    case 24:
        return PixelToArgb(kFmtR8G8B8, p);
    default:
        // 32-bit colours are stored as B, G, R, A, so a little-endian load is already 0xAARRGGBB.
        return LoadU32LE(p);
    }
}

Result DecodeTga(const uint8_t* data, size_t size, bool infoOnly, DecodedImage* out) {
    if (size < 18) {
        return kErrInvalidData;
    }
    ByteReader file(data, size);
    // The header is read in file order and each call moves the reader on, so these lines cannot be
    // reordered.
    uint32_t idLength = file.U8();
    uint32_t mapType = file.U8();
    uint32_t type = file.U8();
    uint32_t mapFirst = file.U16();
    uint32_t mapLength = file.U16();
    uint32_t mapBits = file.U8();
    file.Skip(4); // origin
    uint32_t width = file.U16();
    uint32_t height = file.U16();
    uint32_t bits = file.U8();
    uint32_t descriptor = file.U8();
    // Bit 3 marks run-length packing; without it 9, 10 and 11 become 1 (mapped), 2 (true colour)
    // and 3 (grey).
    uint32_t baseType = type & ~8u;
    bool mapped = baseType == 1;
    bool grey = baseType == 3;
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) {
        return kErrInvalidData;
    }
    if (mapType > 1 || (mapped && (mapType != 1 || bits != 8)) || !SizeAcceptable(width, height)) {
        return kErrInvalidData;
    }
    if (mapped && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) {
        return kErrInvalidData;
    }
    if (baseType == 2 && bits != 15 && bits != 16 && bits != 24 && bits != 32) {
        return kErrInvalidData;
    }
    if (grey && bits != 8 && bits != 16) {
        return kErrInvalidData;
    }
    // The low four descriptor bits count alpha bits. They choose between alpha and opaque formats
    // for 16-bit colours and unmapped 32-bit pixels; 32-bit map entries always report alpha, and
    // grey goes by its pixel size.
    uint32_t alphaBits = descriptor & 0xF;
    uint32_t colorBits = mapped ? mapBits : bits;
    Format format;
    if (grey) {
        format = bits == 16 ? kFmtA8R8G8B8 : kFmtX8R8G8B8;
    } else if (mapped) {
        format = mapBits == 32 || (mapBits == 16 && alphaBits != 0) ? kFmtA8R8G8B8 : kFmtX8R8G8B8;
    } else if (bits == 15 || bits == 16) {
        format = alphaBits != 0 && bits == 16 ? kFmtA1R5G5B5 : kFmtX1R5G5B5;
    } else if (bits == 24) {
        format = kFmtR8G8B8;
    } else {
        format = alphaBits != 0 ? kFmtA8R8G8B8 : kFmtX8R8G8B8;
    }
    out->info.width = width;
    out->info.height = height;
    out->info.format = format;
    out->info.imageFileFormat = kIffTga;
    if (infoOnly) {
        return kOk;
    }
    // Without alpha bits a 16-bit colour's top bit is no alpha.
    if (!grey && colorBits == 16 && alphaBits == 0) {
        colorBits = 15;
    }

    // Pixel data follows the 18-byte header, the ID field and the colour map. A picture that is
    // not mapped may still carry a map, which is then stepped over by its size.
    size_t pos = 18 + idLength;
    uint32_t mapEntryBytes = (mapBits + 7) / 8;
    std::vector<uint32_t> map;
    if (mapType == 1) {
        if (mapBits == 0 || mapBits > 32) {
            return kErrInvalidData;
        }
        size_t mapBytes = static_cast<size_t>(mapLength) * mapEntryBytes;
        if (pos > size || mapBytes > size - pos) {
            return kErrInvalidData;
        }
        if (mapped) {
            map.resize(mapLength);
            for (uint32_t i = 0; i < mapLength; ++i) {
                map[i] = TgaColor(data + pos + static_cast<size_t>(i) * mapEntryBytes, colorBits, false);
            }
        }
        pos += mapBytes;
    }
    uint32_t pixelBytes = (bits + 7) / 8;
    size_t count = static_cast<size_t>(width) * height;
    bool rle = (type & 8) != 0;
    // The pixel data must be there before buffers are sized for it: raw data holds every pixel, run-length
    // data at least a packet byte and one pixel for every 128 pixels.
    uint64_t leastBytes = rle ? (static_cast<uint64_t>(count) + 127) / 128 * (1 + pixelBytes)
                              : static_cast<uint64_t>(count) * pixelBytes;
    // For 1000 pixels of 24 bits the least is 3000 bytes raw, or 8 packets of 4 bytes, 32 in all,
    // when packed.
    if (pos > size || leastBytes > size - pos) {
        return kErrInvalidData;
    }
    std::vector<uint32_t> pixels(count);
    auto readPixel = [&](const uint8_t* p) -> uint32_t {
        if (mapped) {
            // The map's first entry belongs to index mapFirst: with mapFirst 16, index 20 reads
            // map[4]. Indexes outside the map give opaque black.
            uint32_t index = p[0];
            return index >= mapFirst && index - mapFirst < map.size() ? map[index - mapFirst] : 0xFF000000;
        }
        return TgaColor(p, grey ? bits : colorBits, grey);
    };
    size_t n = 0;
    while (n < count) {
        if (!rle) {
            if (pos > size || pixelBytes > size - pos) {
                return kErrInvalidData;
            }
            pixels[n++] = readPixel(data + pos);
            pos += pixelBytes;
            continue;
        }
        if (pos >= size) {
            return kErrInvalidData;
        }
        uint32_t packet = data[pos++];
        // The low seven bits hold the run length less one and the top bit its kind: 0x83 repeats
        // the next pixel 4 times, 0x03 is followed by 4 separate pixels. A run may cross a row
        // end, but one past the picture's end is refused, which keeps the writes in bounds.
        size_t run = (packet & 0x7F) + 1u;
        if (run > count - n) {
            return kErrInvalidData;
        }
        if ((packet & 0x80) != 0) {
            if (pixelBytes > size - pos) {
                return kErrInvalidData;
            }
            uint32_t value = readPixel(data + pos);
            pos += pixelBytes;
            for (size_t k = 0; k < run; ++k) {
                pixels[n++] = value;
            }
        } else {
            if (run * pixelBytes > size - pos) {
                return kErrInvalidData;
            }
            for (size_t k = 0; k < run; ++k) {
                pixels[n++] = readPixel(data + pos);
                pos += pixelBytes;
            }
        }
    }
    // The pixels are still in file order, bottom row first unless bit 5 is set. This pass puts
    // them top-down and left to right.
    bool topDown = (descriptor & 0x20) != 0;
    bool rightToLeft = (descriptor & 0x10) != 0;
    std::vector<uint32_t> argb(count);
    for (uint32_t y = 0; y < height; ++y) {
        uint32_t fileRow = topDown ? y : height - 1 - y;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t fileCol = rightToLeft ? width - 1 - x : x;
            argb[static_cast<size_t>(y) * width + x] = pixels[static_cast<size_t>(fileRow) * width + fileCol];
        }
    }
    StoreArgb(argb, out);
    return kOk;
}

// 0xAARRGGBB words from bytes in the order B, G, R, A (the order both libraries write them in as asked).
std::vector<uint32_t> ArgbFromBgra(const std::vector<uint8_t>& bgra, size_t count) {
    // Building the words with shifts makes the result independent of the machine's byte order.
    std::vector<uint32_t> argb(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = bgra.data() + 4 * i;
        argb[i] = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                  static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    return argb;
}

// JPEG through libjpeg-turbo, a decoder made for data from anywhere. A damaged stream (a warning included:
// libjpeg would fill what is missing with grey) is refused, as damaged BMP and TGA files are, and a
// progressive stream of more scans than any encoder writes is refused before it costs minutes.
Result DecodeJpeg(const uint8_t* data, size_t size, bool infoOnly, DecodedImage* out) {
    // The library takes the size as unsigned long, which is 32 bits on some platforms, where the
    // cast would cut a larger size short.
    if (size > static_cast<size_t>(UINT32_MAX)) {
        return kErrInvalidData;
    }
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (handle == nullptr) {
        return kErrOutOfMemory;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) != 0 ||
        !SizeAcceptable(static_cast<uint64_t>(width > 0 ? width : 0),
                        static_cast<uint64_t>(height > 0 ? height : 0))) {
        return kErrInvalidData;
    }
    out->info.width = static_cast<uint32_t>(width);
    out->info.height = static_cast<uint32_t>(height);
    out->info.format = kFmtX8R8G8B8;
    out->info.imageFileFormat = kIffJpg;
    if (infoOnly) {
        return kOk;
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> bgra(count * 4);
    // Rows are packed at width * 4 bytes, as ArgbFromBgra expects; the side limit keeps that
    // product at 65536 or less. JPEG carries no alpha, and the library fills that byte with 255.
    if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(size), bgra.data(), width, width * 4,
                      height, TJPF_BGRA, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
        return kErrInvalidData;
    }
    StoreArgb(ArgbFromBgra(bgra, count), out);
    return kOk;
}

// PNG through libpng's own reader of whole pictures, which reports a damaged file as an error. The picture
// has alpha when its file has (an alpha channel or a transparency chunk).
Result DecodePng(const uint8_t* data, size_t size, bool infoOnly, DecodedImage* out) {
    png_image image;
    // libpng needs the structure zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Frees what libpng allocated behind the structure on each return, not the structure itself,
    // which is on the stack. It is declared after image and so is destroyed before it.
    const std::unique_ptr<png_image, void (*)(png_imagep)> held(&image, png_image_free);
    if (png_image_begin_read_from_memory(&image, data, size) == 0 ||
        !SizeAcceptable(image.width, image.height)) {
        return kErrInvalidData;
    }
    out->info.width = image.width;
    out->info.height = image.height;
    // Begin-read has put the file's own format here, so alpha must be tested before image.format
    // is overwritten with the requested layout.
    out->info.format = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0 ? kFmtA8R8G8B8 : kFmtX8R8G8B8;
    out->info.imageFileFormat = kIffPng;
    if (infoOnly) {
        return kOk;
    }
    image.format = PNG_FORMAT_BGRA;
    const size_t count = static_cast<size_t>(image.width) * image.height;
    std::vector<uint8_t> bgra(count * 4);
    // A row stride of 0 asks for rows without gaps, the layout ArgbFromBgra reads.
    if (png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr) == 0) {
        return kErrInvalidData;
    }
    StoreArgb(ArgbFromBgra(bgra, count), out);
    return kOk;
}

} // namespace

Result DecodeImage(const uint8_t* data, size_t size, bool infoOnly, DecodedImage* out) {
    if (data == nullptr || out == nullptr) {
        return kErrInvalidCall;
    }
    *out = DecodedImage{};
    // Each test checks the size before looking at bytes, so short input falls through. Once a
    // signature matches, the data is not tried as another kind if that decoder refuses it.
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        return DecodeBmp(data, size, infoOnly, out);
    }
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) {
        return DecodePng(data, size, infoOnly, out);
    }
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return DecodeJpeg(data, size, infoOnly, out);
    }
    // Unrecognised data ends here, empty input included; DecodeTga refuses anything under 18 bytes
    // or with header values it does not support.
    return DecodeTga(data, size, infoOnly, out);
}

} // namespace platform::gfx::detail

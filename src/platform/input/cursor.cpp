/*
 * Turns the bytes of a cursor file into ARGB pixels, makes an SDL cursor from them and keeps track
 * of which cursor is current. Loading reads the whole file into memory, DecodeCursorFile walks its
 * directory, and DecodeImage unpacks each candidate bitmap into a CursorImage. The SDL cursor is
 * made only if SDL's video is already running at load time; otherwise the Cursor holds just the
 * decoded image. gCurrent is the one piece of shared state: SetCursor replaces it, and
 * DestroyCursor clears it before the object it points to goes away.
 */
#include "platform/input/cursor.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/byte_io.h"
#include "platform/files.h"

namespace platform::input {

// Owns its pixels through the vector, but native has no destructor to free it. A Cursor that has a
// native cursor must therefore end in DestroyCursor, not in a plain delete.
class Cursor {
public:
    CursorImage image;
    SDL_Cursor* native = nullptr;
};

namespace {

constexpr size_t kDirectoryHeader = 6;
constexpr size_t kDirectoryEntry = 16;
constexpr size_t kInfoHeader = 40;
constexpr int32_t kLargestSide = 256;
// No cursor file comes near this; a larger file is not a cursor.
constexpr long kLargestFile = 1 << 20;

// Borrowed, not owned: SetCursor stores the caller's pointer, and null stands for the default
// arrow.
Cursor* gCurrent = nullptr;

// The parts of a directory entry that decoding needs. The offset counts from the start of the
// file, and hotX and hotY are still unchecked against the bitmap's size.
struct Entry {
    uint16_t hotX = 0;
    uint16_t hotY = 0;
    uint32_t bytes = 0;
    uint32_t offset = 0;
};

// Decodes one directory entry's bitmap; false when it is not a bitmap this decoder reads or it does not
// fit its bytes.
bool DecodeImage(const uint8_t* data, size_t size, const Entry& entry, CursorImage* out) {
    // The offset is tested first so that size - entry.offset cannot wrap below zero. With a size
    // of 1000 and an offset of 900, an entry may claim at most 100 bytes, and at least the 40 of
    // the header.
    if (entry.offset > size || entry.bytes > size - entry.offset || entry.bytes < kInfoHeader) {
        return false;
    }
    const uint8_t* image = data + entry.offset;
    const size_t available = entry.bytes;
    ByteReader info(image, kInfoHeader);
    if (info.U32() != kInfoHeader) {
        return false;
    }
    const int32_t width = info.I32();
    const int32_t doubledHeight = info.I32();
    const uint16_t planes = info.U16();
    const uint16_t bits = info.U16();
    const uint32_t compression = info.U32();
    const uint32_t colorsUsed = info.U32At(32);
    // The stored height covers the colour rows and the mask rows together, so a 32-pixel cursor
    // stores 64. A negative height fails the range check below.
    const int32_t height = doubledHeight / 2;
    if (width <= 0 || width > kLargestSide || height <= 0 || height > kLargestSide || planes != 1 ||
        compression != 0) {
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        return false;
    }
    // Counted in entries of 4 bytes. It stays 0 above 8 bits, which puts the colour rows directly
    // behind the header.
    size_t paletteSize = 0;
    if (bits <= 8) {
        const uint32_t full = 1u << bits;
        // A count of 0 means the full palette, and a count above the depth's limit is cut to it:
        // at 4 bits, both 0 and 300 give 16 entries.
        paletteSize = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
    }
    // Rows are padded to whole 4-byte units. A width of 33 at 1 bit gives (33 + 31) / 32 = 2
    // units, or 8 bytes; a width of 32 at 4 bits gives 16 bytes.
    const size_t xorRow = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    const size_t andRow = ((static_cast<size_t>(width) + 31) / 32) * 4;
    const size_t paletteOffset = kInfoHeader;
    const size_t xorOffset = paletteOffset + paletteSize * 4;
    // For 32 by 32 at 4 bits with 16 colours, the colour rows start at 40 + 64 = 104 and the mask
    // at 104 + 16 * 32 = 616. The mask adds 4 * 32 bytes, so the entry needs 744.
    const size_t andOffset = xorOffset + xorRow * static_cast<size_t>(height);
    // 32-bit images may leave the mask out; every other depth needs it.
    const size_t needed = andOffset + (bits == 32 ? 0 : andRow * static_cast<size_t>(height));
    if (needed > available) {
        return false;
    }
    // Only a 32-bit image can lack the mask here, since the check above already required it for
    // the other depths.
    const bool hasMask = andOffset + andRow * static_cast<size_t>(height) <= available;

    // The output is first written here, after the last check that can fail, so a rejected bitmap
    // leaves it untouched.
    out->width = width;
    out->height = height;
    // Keeps the hot spot inside the image, because SDL refuses a cursor whose hot spot lies
    // outside its surface. A stored 40 in a 32-pixel image becomes 31.
    out->hotX = entry.hotX < width ? entry.hotX : width - 1;
    out->hotY = entry.hotY < height ? entry.hotY : height - 1;
    out->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    bool anyAlpha = false;
    for (int32_t row = 0; row < height; ++row) {
        // Rows are stored bottom to top.
        const uint8_t* xorBits = image + xorOffset + xorRow * static_cast<size_t>(height - 1 - row);
        const uint8_t* andBits = image + andOffset + andRow * static_cast<size_t>(height - 1 - row);
        for (int32_t col = 0; col < width; ++col) {
            uint32_t rgb = 0;
            uint32_t alpha = 0xFF;
            if (bits == 32) {
                const uint8_t* p = xorBits + col * 4;
                rgb = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
                alpha = p[3];
                anyAlpha = anyAlpha || alpha != 0;
            } else if (bits == 24) {
                const uint8_t* p = xorBits + col * 3;
                rgb = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
            } else {
                // Pixels are packed from the high bits down. At 4 bits, column 0 has shift 4 and
                // column 1 has shift 0 in the same byte; at 1 bit, column 10 is in byte 1 with
                // shift 5. These depths divide 8, so a pixel never spans two bytes.
                const size_t bitIndex = static_cast<size_t>(col) * bits;
                const uint8_t byte = xorBits[bitIndex / 8];
                const unsigned shift = 8 - bits - static_cast<unsigned>(bitIndex % 8);
                const uint32_t index = (byte >> shift) & ((1u << bits) - 1);
                // An index beyond a shortened palette would read colour rows as palette entries;
                // such a pixel stays black instead.
                if (index < paletteSize) {
                    const uint8_t* p = image + paletteOffset + index * 4;
                    rgb = (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
                }
            }
            if (bits != 32 && hasMask) {
                const bool transparent = ((andBits[col / 8] >> (7 - col % 8)) & 1) != 0;
                // A masked pixel with colour inverts the screen under it; shown as black, so that it
                // stays visible on any background.
                if (transparent) {
                    alpha = rgb != 0 ? 0xFF : 0;
                    rgb = 0;
                }
            }
            out->pixels[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)] =
                (alpha << 24) | rgb;
        }
    }
    // A 32-bit image without any alpha takes its transparency from the mask.
    if (bits == 32 && !anyAlpha && hasMask) {
        for (int32_t row = 0; row < height; ++row) {
            const uint8_t* andBits = image + andOffset + andRow * static_cast<size_t>(height - 1 - row);
            for (int32_t col = 0; col < width; ++col) {
                const bool transparent = ((andBits[col / 8] >> (7 - col % 8)) & 1) != 0;
                uint32_t& pixel = out->pixels[static_cast<size_t>(row) * static_cast<size_t>(width) +
                                              static_cast<size_t>(col)];
                pixel = (transparent ? 0u : 0xFF000000u) | (pixel & 0x00FFFFFFu);
            }
        }
    }
    return true;
}

} // namespace

// Leaves the output unchanged when it returns false. An entry that fails to decode is passed over,
// so a smaller readable image can still be chosen.
bool DecodeCursorFile(const uint8_t* data, size_t size, CursorImage* out) {
    if (data == nullptr || out == nullptr || size < kDirectoryHeader) {
        return false;
    }
    ByteReader file(data, size);
    const uint16_t reserved = file.U16();
    const uint16_t type = file.U16();
    const uint16_t count = file.U16();
    // The 6-byte header has been read by now, so the test covers the directory entries that follow
    // it; two entries need 32 more bytes.
    if (reserved != 0 || type != 2 || count == 0 || !file.Has(kDirectoryEntry * count)) {
        return false;
    }
    // The largest image wins; among equal sizes, the first that decodes.
    bool found = false;
    int64_t bestArea = 0;
    for (uint16_t i = 0; i < count; ++i) {
        ByteReader e = file.Sub(kDirectoryHeader + kDirectoryEntry * i, kDirectoryEntry);
        // A side of 0 stands for 256.
        const uint8_t storedWidth = e.U8();
        const uint8_t storedHeight = e.U8();
        const int64_t width = storedWidth == 0 ? kLargestSide : storedWidth;
        const int64_t height = storedHeight == 0 ? kLargestSide : storedHeight;
        // The comparison uses the sizes stated in the directory, not those in the bitmap's own
        // header. After a 32 by 32 image (1024), a 48 by 48 entry (2304) is tried, while another
        // of 1024 is skipped without decoding.
        if (found && width * height <= bestArea) {
            continue;
        }
        e.Skip(2); // colour count, reserved
        Entry entry;
        entry.hotX = e.U16();
        entry.hotY = e.U16();
        entry.bytes = e.U32();
        entry.offset = e.U32();
        // Decoded into a local and moved out only on success, so a bad larger entry cannot disturb
        // the best image found so far.
        CursorImage image;
        if (DecodeImage(data, size, entry, &image)) {
            *out = std::move(image);
            bestArea = width * height;
            found = true;
        }
    }
    return found;
}

Cursor* LoadCursorFromFile(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    std::FILE* file = OpenFile(path, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    // Each step runs only if the one before it worked, and ok carries the result past the single
    // fclose, so the file is closed on success and failure alike.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    ok = ok && length > 0 && length <= kLargestFile && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(length));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    auto* cursor = new Cursor();
    if (!ok || !DecodeCursorFile(bytes.data(), bytes.size(), &cursor->image)) {
        // A plain delete is enough here because the native cursor has not been made yet.
        delete cursor;
        return nullptr;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        CursorImage& image = cursor->image;
        // The surface borrows the pixel vector instead of copying it, so the pixels must outlive
        // the surface. The pitch is in bytes: 32 pixels make 128.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            image.pixels.data(), image.width, image.height, 32, image.width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (surface != nullptr) {
            cursor->native = SDL_CreateColorCursor(surface, image.hotX, image.hotY);
            SDL_FreeSurface(surface);
        }
    }
    return cursor;
}

// Ownership stays with the caller, for the new cursor and the returned one. The current cursor is
// recorded even while video is off, and a cursor without a native one shows the default arrow.
Cursor* SetCursor(Cursor* cursor) {
    Cursor* previous = gCurrent;
    gCurrent = cursor;
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        if (cursor != nullptr && cursor->native != nullptr) {
            SDL_SetCursor(cursor->native);
        } else if (SDL_Cursor* arrow = SDL_GetDefaultCursor(); arrow != nullptr) {
            SDL_SetCursor(arrow);
        }
    }
    return previous;
}

void DestroyCursor(Cursor* cursor) {
    if (cursor == nullptr) {
        return;
    }
    // Done before anything is freed, so that SDL is no longer showing this cursor and gCurrent
    // does not keep a dangling pointer.
    if (gCurrent == cursor) {
        SetCursor(nullptr);
    }
    // SDL frees every cursor when its video stops; it ignores a cursor it no longer knows.
    if (cursor->native != nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_FreeCursor(cursor->native);
    }
    delete cursor;
}

// The pointer leads into the cursor itself and is valid only until DestroyCursor.
const CursorImage* GetCursorImage(const Cursor* cursor) {
    return cursor != nullptr ? &cursor->image : nullptr;
}

} // namespace platform::input

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Mouse cursors loaded from cursor files (".cur": a directory of images, each a device-independent bitmap
// with its AND mask, and a hot spot). Main thread only.
namespace platform::input {

// One decoded cursor image: 32-bit ARGB pixels, rows top to bottom.
struct CursorImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotX = 0;
    int32_t hotY = 0;
    std::vector<uint32_t> pixels;
};

// Decodes the largest image of a cursor file held in memory: 1, 4, 8, 24 and 32 bits per pixel, sides up
// to 256. False for anything else (a truncated or hostile file, an image in another format).
bool DecodeCursorFile(const uint8_t* data, size_t size, CursorImage* out);

// A loaded cursor. The SDL cursor under it exists when SDL's video can make cursors; without a display the
// cursor still loads and setting it shows nothing.
class Cursor;

// Loads a cursor file (a game path: backslashes and any case). Null when the file is missing or unreadable.
Cursor* LoadCursorFromFile(const char* path);
// Shows the cursor over the game's windows; null shows the system's default arrow. Returns the previous one.
Cursor* SetCursor(Cursor* cursor);
// Frees a cursor (null is ignored); the default arrow is shown when it was current.
void DestroyCursor(Cursor* cursor);
// The image a cursor was made from; null for null.
const CursorImage* GetCursorImage(const Cursor* cursor);

} // namespace platform::input

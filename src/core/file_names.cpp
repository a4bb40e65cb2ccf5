#include "core/text_file.h"

#include <cctype>
#include <cstddef>
#include <cstring>

namespace {

char UpperNameChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return UpperNameChar(c) - 'A' + 10;
}

// Appends a piece of `length` characters when the output then stays shorter than `size`.
bool AppendPiece(char* out, int size, int& used, const char* piece, int length) {
    if (used + length >= size) {
        return false;
    }
    std::memcpy(out + used, piece, static_cast<size_t>(length));
    used += length;
    out[used] = '\0';
    return true;
}

// "+~" and the two lower-case hex digits of the byte.
void MakeEscape(unsigned char byte, char (&piece)[4]) {
    static const char kDigits[] = "0123456789abcdef";
    piece[0] = '+';
    piece[1] = '~';
    piece[2] = kDigits[byte >> 4];
    piece[3] = kDigits[byte & 0x0f];
}

constexpr const char* kDeviceNames[] = {"CON",  "PRN",  "AUX",  "CLOCK$", "COM1", "COM2", "COM3", "COM4",
                                        "COM5", "COM6", "COM7", "COM8",   "COM9", "LPT1", "LPT2", "LPT3",
                                        "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8", "LPT9", "NUL"};

} // namespace

bool IsSafeFileChar(char c) {
    static const char kSafePunctuation[] = " !#$%&'(),-./:;=@[]\\^_`{}~";
    if (c == '\0') {
        return false;
    }
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr(kSafePunctuation, c) != nullptr;
}

bool IsEscapeSequence(const char* position) {
    // Checked in order, so the terminator stops the test before anything past it is read.
    return position != nullptr && position[0] == '+' && position[1] == '~' && IsHexDigit(position[2]) &&
           IsHexDigit(position[3]);
}

bool IsReservedDeviceName(const char* position) {
    if (position == nullptr) {
        return false;
    }
    char head[8];
    int length = 0;
    while (length < 7 && position[length] != '\0') {
        const char c = position[length];
        if (c == '\\' || c == '/' || c == ':' || c == '.') {
            break;
        }
        head[length++] = UpperNameChar(c);
    }
    head[length] = '\0';
    for (const char* device : kDeviceNames) {
        if (std::strcmp(head, device) == 0) {
            return true;
        }
    }
    return false;
}

namespace {

// Cuts a shortened escape where re-escaping would change it: a cut can leave a device word at the new end
// ("NULL" cut to "NUL"), which a whole name never holds unescaped. Walks the text in the pieces escaping
// produces, so escape sequences are passed over as units; repeats, as a cut can make an earlier word end.
void CutTrailingDeviceWord(char* out, int& used) {
    for (bool cut = true; cut;) {
        cut = false;
        for (int position = 0; position < used;) {
            if (IsReservedDeviceName(out + position)) {
                used = position;
                out[used] = '\0';
                cut = true;
                break;
            }
            position += IsEscapeSequence(out + position) ? 4 : 1;
        }
    }
}

} // namespace

bool EscapeFileName(const char* name, char* out, int outSize) {
    if (name == nullptr || out == nullptr || outSize <= 0) {
        return false;
    }
    out[0] = '\0';
    int used = 0;
    for (const char* position = name; *position != '\0';) {
        const char c = *position;
        char escape[4];
        const char* piece = position;
        int length = 1;
        int consumed = 1;
        if (c == '+') {
            // An escape is kept whole, never escaped twice; a lone "+" is kept as it is.
            length = IsEscapeSequence(position) ? 4 : 1;
            consumed = length;
        } else if (IsReservedDeviceName(position) || !IsSafeFileChar(c)) {
            MakeEscape(static_cast<unsigned char>(c), escape);
            piece = escape;
            length = 4;
        }
        // Once a piece does not fit, the rest is dropped: a later, shorter piece appended after a gap would
        // make a name that escaping again would change.
        if (!AppendPiece(out, outSize, used, piece, length)) {
            CutTrailingDeviceWord(out, used);
            return true;
        }
        position += consumed;
    }
    return true;
}

bool UnescapeFileName(const char* escaped, char* out, int outSize) {
    if (escaped == nullptr || out == nullptr || outSize <= 0) {
        return false;
    }
    out[0] = '\0';
    int used = 0;
    for (const char* position = escaped; *position != '\0';) {
        int consumed = 1;
        char byte = *position;
        if (IsEscapeSequence(position)) {
            const char decoded = static_cast<char>(HexValue(position[2]) * 16 + HexValue(position[3]));
            // "+~00" would end the name early; EscapeFileName never writes it, so it stays as written.
            if (decoded != '\0') {
                byte = decoded;
                consumed = 4;
            }
        }
        if (!AppendPiece(out, outSize, used, &byte, 1)) {
            return false;
        }
        position += consumed;
    }
    return true;
}

void FlattenFileName(char* text) {
    if (text == nullptr) {
        return;
    }
    for (char* c = text; *c != '\0'; ++c) {
        if (*c == '.' || *c == '/' || *c == '\\') {
            *c = '_';
        }
    }
    for (char* c = text; *c != '\0'; ++c) {
        if (IsEscapeSequence(c)) {
            *c = '-';
        }
    }
}

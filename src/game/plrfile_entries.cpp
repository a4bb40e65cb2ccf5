/*
 * Turns the settings of a player profile into lines of text and back. Each Define names an entry
 * and registers it with whichever list is registering process-wide, so registration must be
 * switched on before the entries are defined. WriteAll then walks that list and lets each entry
 * format its own line, while ReadAll lets each entry search the file for its key, starting from a
 * file position that all entries share. The text converters do the number work, and the numeric
 * entries clamp what they parse, so odd text still yields a value in range.
 */
#include "game/plrfile_entries.h"

#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/text_file.h"

namespace {

// The list that entries register into while a profile is being defined; constant-initialised.
EntryList* sRegisteringList = nullptr;

// A profile line is read into this many bytes; a longer line arrives as several lines.
constexpr int kLineSize = 384;

// Large enough for "%.5f" of the largest float (39 digits, sign, point, five decimals).
constexpr int kNumberSize = 64;

// Keyboard scan codes a key binding may name.
constexpr int32_t kLargestKeyCode = 255;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, const char* b, int length) {
    for (int i = 0; i < length; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The start of the value text when the line belongs to the key: the key (any case), blanks, then either
// the end of the line (a bare key, as section lines are) or "=", blanks and an optional opening quote.
// Null when the line belongs to another key.
char* MatchKey(char* line, const char* key, int keyLength) {
    const int lineLength = static_cast<int>(std::strlen(line));
    // The length test comes first, so the comparison stays inside the line's text.
    if (lineLength < keyLength || !EqualNoCase(line, key, keyLength)) {
        return nullptr;
    }
    char* p = line + keyLength;
    while (IsBlank(*p)) {
        ++p;
    }
    if (*p == '\0') {
        return p;
    }
    // Keeps a key from matching a longer one that starts with it: for key "Gear", the line
    // "Gears=1" stops here at 's'.
    if (*p != '=') {
        return nullptr;
    }
    ++p;
    while (IsBlank(*p)) {
        ++p;
    }
    if (*p == '"') {
        ++p;
    }
    return p;
}

// Cuts the value text at the first "//" and then at the last '"' at or after its start.
void CutValueText(char* value) {
    // The comment goes first so that a quote inside it is not taken for the closing one: `5" //
    // say "hi"` becomes `5" ` and then `5`.
    char* comment = std::strstr(value, "//");
    if (comment != nullptr) {
        *comment = '\0';
    }
    for (char* p = value + std::strlen(value); p > value;) {
        --p;
        if (*p == '"') {
            *p = '\0';
            break;
        }
    }
}

// Appends "name=\"value\"" and, when the comment is not empty, " // comment", then "\n", and writes it.
bool WriteValueLine(TextFile& file, const TextBuffer& name, const char* valueText,
                    const TextBuffer* comment) {
    TextBuffer line;
    line.Assign(name.Text());
    line.Append("=\"");
    line.Append(valueText);
    line.Append("\"");
    if (comment != nullptr && !comment->Empty()) {
        line.Append(" // ");
        line.Append(comment->Text());
    }
    line.Append("\n");
    return file.PutString(line.Text());
}

} // namespace

int32_t TextToInt(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const char* p = text;
    while (IsBlank(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t magnitude = 0;
    for (; IsDigit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Capping at 2^31 on each digit keeps the 64-bit product from overflowing however long the
        // number is. The cap is one above INT32_MAX so that "-2147483648" still comes out exactly,
        // while the positive form is lowered to 2147483647 below.
        if (magnitude > INT64_C(2147483648)) {
            magnitude = INT64_C(2147483648);
        }
    }
    const int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(result);
}

float TextToFloat(const char* text) {
    if (text == nullptr) {
        return 0.0f;
    }
    const char* start = text;
    while (IsBlank(*start)) {
        ++start;
    }
    // Find the extent of sign, digits, point, digits, exponent so that nothing beyond that grammar (hex
    // forms, "inf", "nan") reaches the library conversion.
    const char* p = start;
    if (*p == '+' || *p == '-') {
        ++p;
    }
    bool digits = false;
    while (IsDigit(*p)) {
        ++p;
        digits = true;
    }
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            ++p;
            digits = true;
        }
    }
    if (!digits) {
        return 0.0f;
    }
    if (*p == 'e' || *p == 'E') {
        // The exponent is taken when at least one digit follows it: "2e" and "2e+" read as 2,
        // "1.5e-3" is used whole.
        const char* q = p + 1;
        if (*q == '+' || *q == '-') {
            ++q;
        }
        if (IsDigit(*q)) {
            while (IsDigit(*q)) {
                ++q;
            }
            p = q;
        }
    }
    // The copy ends the text at p, where the library would otherwise read on: "0x1F" is cut to "0"
    // and gives 0, not 31.
    const std::string number(start, static_cast<size_t>(p - start));
    // The double serves for the range check: "1e40" fits a double and is caught as too large for a
    // float. Values in range are converted again from the text, so they are rounded once, straight
    // to float.
    const double value = std::strtod(number.c_str(), nullptr);
    if (value > FLT_MAX) {
        return FLT_MAX;
    }
    if (value < -FLT_MAX) {
        return -FLT_MAX;
    }
    return std::strtof(number.c_str(), nullptr);
}

uint16_t TextToPort(const char* text) {
    // The number wraps instead of saturating: 65537 gives 1 and -1 gives 65535.
    return static_cast<uint16_t>(static_cast<uint32_t>(TextToInt(text)) & 0xFFFFu);
}

uint8_t TextToBool(const char* text) {
    // The match is exact, so "00", "false" and a null pointer all give 1.
    return (text != nullptr && std::strcmp(text, "0") == 0) ? 0 : 1;
}

void IntToText(int32_t value, TextBuffer& out) {
    char text[kNumberSize];
    std::snprintf(text, sizeof text, "%" PRId32, value);
    out.Append(text);
}

void PortToText(uint16_t value, TextBuffer& out) {
    char text[kNumberSize];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    out.Append(text);
}

void FloatToText(float value, TextBuffer& out) {
    char text[kNumberSize];
    std::snprintf(text, sizeof text, "%.5f", static_cast<double>(value));
    out.Append(text);
}

void BoolToText(uint8_t value, TextBuffer& out) {
    out.Append(value != 0 ? "1" : "0");
}

// Searches forward from the current position and stops at the first line with this key, so a later
// duplicate is not looked at. When the key is absent or its value is rejected, the position is
// restored for the next entry.
bool PlayerFileEntry::ReadFromText(TextFile& file) {
    const int keyLength = name.Length();
    if (keyLength <= 0) {
        return false;
    }
    const long start = file.Tell();
    char line[kLineSize];
    int meaningfulLines = 0;
    for (;;) {
        if (file.GetLine(line, kLineSize) == nullptr) {
            file.Seek(start);
            return false;
        }
        if (line[0] == '/' && line[1] == '/') {
            continue;
        }
        // strcspn gives the full length when the character is absent, so the store then just
        // rewrites the terminator. Both cuts together handle "\n" and "\r\n" endings.
        line[std::strcspn(line, "\n")] = '\0';
        line[std::strcspn(line, "\r")] = '\0';
        if (line[0] == '\0') {
            continue;
        }
        ++meaningfulLines;
        char* value = MatchKey(line, name.Text(), keyLength);
        if (value == nullptr) {
            continue;
        }
        CutValueText(value);
        const bool parsed = Parse(value);
        // A file in definition order is read in one pass, because each entry consumes its own
        // line. If other lines were skipped, the position goes back so that their entries can
        // still find them: with lines A, X, B, C and entries A, B, C, both B and C search from X.
        if (parsed && meaningfulLines == 1) {
            return true;
        }
        file.Seek(start);
        return parsed;
    }
}

void PlayerFileEntry::Register() {
    // Without a registering list the entry still holds its value, but no list reads or writes it.
    // This also runs inside entry constructors, which works because Add stores the pointer and
    // calls nothing on the entry.
    if (sRegisteringList != nullptr) {
        sRegisteringList->Add(this);
    }
}

bool IntEntry::Write(TextFile& file) const {
    TextBuffer text;
    IntToText(value, text);
    return WriteValueLine(file, name, text.Text(), &comment);
}

// Empty text leaves the current value alone. Text without digits counts as 0 and is then clamped:
// "abc" in a range of 1 to 10 stores 1 and returns true.
bool IntEntry::Parse(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    value = ClampToRange(TextToInt(text));
    return true;
}

bool FloatEntry::Write(TextFile& file) const {
    TextBuffer text;
    FloatToText(value, text);
    return WriteValueLine(file, name, text.Text(), &comment);
}

bool FloatEntry::Parse(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    value = ClampToRange(TextToFloat(text));
    return true;
}

bool BoolEntry::Write(TextFile& file) const {
    TextBuffer text;
    BoolToText(value, text);
    return WriteValueLine(file, name, text.Text(), &comment);
}

bool BoolEntry::Parse(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    value = ClampToRange(TextToBool(text));
    return true;
}

bool PortEntry::Write(TextFile& file) const {
    TextBuffer text;
    PortToText(value, text);
    return WriteValueLine(file, name, text.Text(), &comment);
}

// The cut to 16 bits happens before the clamp, so 70000 becomes 4464 and is then held to the
// range, rather than ending at the maximum.
bool PortEntry::Parse(const char* text) {
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    value = ClampToRange(TextToPort(text));
    return true;
}

void StringEntry::Define(const char* key, const char* initial, const char* commentText) {
    name.Assign(key);
    this->value.Assign(initial);
    this->comment.Assign(commentText);
    Register();
}

bool StringEntry::Write(TextFile& file) const {
    return WriteValueLine(file, name, value.Text(), nullptr);
}

// Unlike the numeric kinds, empty text is a valid value here and replaces the old one.
bool StringEntry::Parse(const char* text) {
    value.Assign(text != nullptr ? text : "");
    return true;
}

void SectionEntry::Define(const char* section) {
    // The brackets and inner blanks are part of the key, so "[ Name ]" is matched as a bare key
    // and "[Name]" is not.
    name.Assign("[ ");
    name.Append(section);
    name.Append(" ]");
    Register();
}

bool SectionEntry::Write(TextFile& file) const {
    TextBuffer line;
    // The empty line does not disturb reading in order, since ReadFromText skips empty lines
    // without counting them.
    line.Assign("\n");
    line.Append(name.Text());
    line.Append("\n");
    return file.PutString(line.Text());
}

void BindingEntry::Define(const char* key, int32_t type, int32_t code) {
    name.Assign(key);
    defaultType = valueType = type;
    defaultCode = valueCode = code;
    Register();
}

bool BindingEntry::Write(TextFile& file) const {
    char pair[2 * kNumberSize];
    std::snprintf(pair, sizeof pair, "(%" PRId32 ", %" PRId32 ")", valueType, valueCode);
    return WriteValueLine(file, name, pair, nullptr);
}

// The old binding is overwritten even when the scan fails: "(1" stores (1, 0) and returns false.
// "(0, 300)" scans fully, so it stores the empty key (0, 89) and returns true.
bool BindingEntry::Parse(const char* text) {
    int type = 0;
    int code = 0;
    const int scanned = text != nullptr ? std::sscanf(text, "(%d, %d)", &type, &code) : 0;
    valueType = type;
    valueCode = code;
    // A key code beyond the scan-code table would index the input tables out of bounds.
    if (valueType == 0 && (valueCode < 0 || valueCode > kLargestKeyCode)) {
        valueType = kUnboundType;
        valueCode = kUnboundCode;
    }
    return scanned == 2;
}

EntryList::~EntryList() {
    Clear();
    // Without this, an entry defined later would register into a destroyed list. The entries
    // themselves are not deleted, as the list does not own them.
    if (sRegisteringList == this) {
        sRegisteringList = nullptr;
    }
}

// Keeps definition order by appending at the tail. There is no search for duplicates, so an entry
// defined twice while registering is listed twice.
void EntryList::Add(PlayerFileEntry* entry) {
    if (registering_ == 0 || entry == nullptr) {
        return;
    }
    Node* node = new Node{entry, nullptr};
    if (tail_ == nullptr) {
        head_ = node;
    } else {
        tail_->next = node;
    }
    tail_ = node;
    ++count_;
}

void EntryList::SetRegistering(bool registering) {
    registering_ = registering ? 1 : 0;
    // Switching off clears the process-wide pointer whichever list it held, so finish one list
    // before starting the next.
    sRegisteringList = registering ? this : nullptr;
}

// Starts at the file's current position. Entries whose key is not found keep the value they had.
int EntryList::ReadAll(TextFile& file) {
    int read = 0;
    for (PlayerFileEntry* entry = First(); entry != nullptr; entry = Next()) {
        read += entry->ReadFromText(file) ? 1 : 0;
    }
    return read;
}

bool EntryList::WriteAll(TextFile& file, const char* header) {
    if (header != nullptr && !file.PutString(header)) {
        return false;
    }
    for (PlayerFileEntry* entry = First(); entry != nullptr; entry = Next()) {
        if (!entry->Write(file)) {
            return false;
        }
    }
    return true;
}

// Restarts the shared cursor. Add refuses null entries, so a null result here or from Next means
// the end of the list.
PlayerFileEntry* EntryList::First() {
    cursor_ = head_;
    return cursor_ != nullptr ? cursor_->entry : nullptr;
}

PlayerFileEntry* EntryList::Next() {
    if (cursor_ != nullptr) {
        cursor_ = cursor_->next;
    }
    return cursor_ != nullptr ? cursor_->entry : nullptr;
}

// Frees the nodes and leaves the entries untouched. The registering state stays as it was, so a
// list that is registering goes on accepting entries.
void EntryList::Clear() {
    Node* node = head_;
    while (node != nullptr) {
        Node* next = node->next;
        delete node;
        node = next;
    }
    head_ = tail_ = cursor_ = nullptr;
    count_ = 0;
}

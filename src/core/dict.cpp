/*
 * Keeps a growable array of text pairs and answers lookups in it by binary search. Load passes
 * each line of the file through ParseLine to Add, then sorts the table and looks up the locale
 * pair in it. Translate relies on Find, which needs the array in ComparePairs order, so pairs
 * appended directly through Add need a Sort before they can be relied on to be found. The pointers
 * Find and Entry return lead into the array itself, and growing, sorting or clearing it makes them
 * stale.
 */
#include "core/dict.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <limits>
#include <utility>

#include "core/text_file.h"

Dictionary gDictionary;

namespace {

// Copies length bytes of source (which may overlap out) and terminates; cut to outSize - 1 bytes.
void CopyCut(char* out, int outSize, const char* source, size_t length) {
    if (out == nullptr || outSize <= 0) {
        return;
    }
    // outSize is at least 1 here, so the subtraction cannot wrap. With outSize 4, "Hello" becomes
    // "Hel" plus the terminator.
    length = std::min(length, static_cast<size_t>(outSize - 1));
    std::memmove(out, source, length);
    out[length] = '\0';
}

} // namespace

Dictionary::~Dictionary() {
    Clear();
}

int Dictionary::Load(const char* folder, const char* fileName) {
    TextBuffer path;
    path.Assign(folder != nullptr ? folder : "");
    path.Append(fileName != nullptr ? fileName : "GAME.DIC");

    TextFile file;
    // A damaged file (a compressed one cut short) adds nothing rather than the part before the damage.
    if (!file.OpenRead(path.Text(), 1) || !file.ReadsWhole()) {
        return -1;
    }
    // All three buffers have the same size, so neither half of a line can be cut by ParseLine.
    char line[kLineLength + 1];
    char english[kLineLength + 1];
    char translation[kLineLength + 1];
    int added = 0;
    while (file.GetLine(line, sizeof line) != nullptr) {
        // ParseLine also returns 0 for a line without a pair, leaving both texts empty. Add then
        // rejects them, so only stored pairs are counted.
        if (ParseLine(line, english, sizeof english, translation, sizeof translation) != -1 &&
            Add(english, translation) == 0) {
            ++added;
        }
    }
    file.Close();
    // Must come before the locale lookup, because Find searches by halves and the new pairs were
    // appended in file order.
    Sort();

    const DictionaryEntry* locale = Find(kLocaleKey);
    if (locale != nullptr && !locale->translation.Empty()) {
        std::setlocale(LC_CTYPE, locale->translation.Text());
    }
    return added;
}

int Dictionary::Translate(const char* in, char* out, int outSize) const {
    if (in == nullptr) {
        CopyCut(out, outSize, "", 0);
        return -1;
    }
    if (const DictionaryEntry* entry = Find(in)) {
        CopyCut(out, outSize, entry->translation.Text(), static_cast<size_t>(entry->translation.Length()));
        return 0;
    }
    // When in and out are the same buffer, this copies the text onto itself, which is why CopyCut
    // uses memmove.
    CopyCut(out, outSize, in, std::strlen(in));
    return -1;
}

const DictionaryEntry* Dictionary::Find(const char* english) const {
    // The candidates are always the slots from lo up to but not including hi, so an empty table
    // ends at once with null. With 3 pairs, slot 1 is tried first, then slot 0 or slot 2.
    int lo = 0;
    int hi = mEntriesUsed;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int order = std::strcmp(english, mEntry[mid].english.Text());
        if (order == 0) {
            return &mEntry[mid];
        }
        if (order < 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return nullptr;
}

int Dictionary::Add(const char* english, const char* translation) {
    // A pair of equal texts is not needed, since Translate hands back the input when it finds
    // nothing. An English text that is already stored is not checked for, so duplicates take a
    // slot each.
    if (english == nullptr || translation == nullptr || english[0] == '\0' || translation[0] == '\0' ||
        std::strcmp(english, translation) == 0) {
        return -1;
    }
    if (mEntriesUsed == mEntriesAllocated) {
        // A table that could grow no further in an int adds nothing more.
        if (mEntriesAllocated < 0 || mEntriesAllocated > std::numeric_limits<int>::max() - kGrowth) {
            return -1;
        }
        // Capacity runs 0, 128, 256 and so on. The old array is deleted only after its texts have
        // been moved out.
        const int grown = mEntriesAllocated + kGrowth;
        auto* entries = new DictionaryEntry[static_cast<size_t>(grown)];
        for (int i = 0; i < mEntriesUsed; ++i) {
            entries[i] = std::move(mEntry[i]);
        }
        delete[] mEntry;
        mEntry = entries;
        mEntriesAllocated = grown;
    }
    mEntry[mEntriesUsed].english.Assign(english);
    mEntry[mEntriesUsed].translation.Assign(translation);
    ++mEntriesUsed;
    return 0;
}

// A translation whose closing double quote is missing ends the search at the end of the line: such a line
// adds nothing rather than taking the text to the line end, since a part of an over-long line cut short
// would otherwise store a truncated translation without a sign of it.
int Dictionary::ParseLine(char* line, char* english, int englishSize, char* translation,
                          int translationSize) {
    // Emptying both outputs first means every early return leaves no pair behind.
    CopyCut(english, englishSize, "", 0);
    CopyCut(translation, translationSize, "", 0);
    if (line == nullptr) {
        return -1;
    }
    // Cutting before the empty check makes a line that starts with a comment return -1. One with
    // spaces before the comment still returns 0.
    if (char* comment = std::strstr(line, "//")) {
        *comment = '\0';
    }
    if (char* feed = std::strchr(line, '\n')) {
        *feed = '\0';
    }
    if (char* carriage = std::strchr(line, '\r')) {
        *carriage = '\0';
    }
    if (line[0] == '\0') {
        return -1;
    }
    const char* equals = std::strchr(line, '=');
    if (equals == nullptr) {
        return 0;
    }
    const char* translationStart = std::strchr(equals + 1, '"');
    if (translationStart == nullptr) {
        return 0;
    }
    ++translationStart;
    const char* translationEnd = std::strchr(translationStart, '"');
    if (translationEnd == nullptr) {
        return 0;
    }
    // The search stops at the equals sign, so a quote belonging to the translation is not taken
    // for the English one.
    const auto* englishQuote =
        static_cast<const char*>(std::memchr(line, '"', static_cast<size_t>(equals - line)));
    if (englishQuote == nullptr) {
        return 0;
    }
    const char* englishStart = englishQuote + 1;
    const char* englishEnd = englishStart;
    // For "Yes" = "Oui" the equals sign is at index 6, the English text spans 1 to 3 and the
    // translation 9 to 11. Without a closing quote, the English text runs up to the equals sign.
    while (englishEnd < equals && *englishEnd != '"') {
        ++englishEnd;
    }
    CopyCut(english, englishSize, englishStart, static_cast<size_t>(englishEnd - englishStart));
    CopyCut(translation, translationSize, translationStart,
            static_cast<size_t>(translationEnd - translationStart));
    return 0;
}

int Dictionary::ComparePairs(const DictionaryEntry& a, const DictionaryEntry& b) {
    // Must stay the same comparison that Find makes, or the binary search would miss stored pairs.
    return std::strcmp(a.english.Text(), b.english.Text());
}

void Dictionary::Sort() {
    std::sort(mEntry, mEntry + mEntriesUsed,
              [](const DictionaryEntry& a, const DictionaryEntry& b) { return ComparePairs(a, b) < 0; });
}

void Dictionary::Clear() {
    delete[] mEntry;
    // Resetting the pointer and both counts lets Add start afresh and makes a second Clear, such
    // as the destructor's, harmless.
    mEntry = nullptr;
    mEntriesAllocated = 0;
    mEntriesUsed = 0;
}

const DictionaryEntry* Dictionary::Entry(int index) const {
    // Bounded by the used count, since allocated slots beyond it hold no pair yet.
    return (index >= 0 && index < mEntriesUsed) ? &mEntry[index] : nullptr;
}

/*
 * Defines the global vehicle list, scene list and opponent filter, along with small text and path
 * helpers. Case folding covers ASCII a to z and nothing else, so comparisons do not depend on the
 * locale. Comparing, copying and file-name splitting read a null text as empty.
 */
#include "game/setup.h"

#include <cstring>

#include "core/dir_listing.h"
#include "game/setup_internal.h"

VehicleList gVehicleList;
SceneList gSceneList;
VehicleFilter gVehicleFilter;

namespace setup_detail {

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperAscii(std::string text) {
    for (char& c : text) {
        c = UpperAscii(c);
    }
    return text;
}

bool EqualNoCase(const char* a, const char* b) {
    return CompareNoCase(a, b) == 0;
}

// A null or empty prefix matches any text, a null one included.
bool StartsWithNoCase(const char* text, const char* prefix) {
    if (text == nullptr) {
        text = "";
    }
    if (prefix == nullptr) {
        return true;
    }
    for (; *prefix != '\0'; ++prefix, ++text) {
        if (*text == '\0' || UpperAscii(*text) != UpperAscii(*prefix)) {
            return false;
        }
    }
    return true;
}

int CompareNoCase(const char* a, const char* b) {
    if (a == nullptr) {
        a = "";
    }
    if (b == nullptr) {
        b = "";
    }
    // Testing only a for its end is enough: where b ends first, its terminator differs from a's
    // character and stops the loop.
    while (*a != '\0' && UpperAscii(*a) == UpperAscii(*b)) {
        ++a;
        ++b;
    }
    // The unsigned casts sort bytes above 127 after ASCII. "ab" against "abc" gives 0 - 67, so the
    // shorter text sorts first.
    return static_cast<unsigned char>(UpperAscii(*a)) - static_cast<unsigned char>(UpperAscii(*b));
}

void CopyBounded(char* out, int size, const char* text) {
    if (out == nullptr || size <= 0) {
        return;
    }
    if (text == nullptr) {
        text = "";
    }
    int i = 0;
    for (; i < size - 1 && text[i] != '\0'; ++i) {
        out[i] = text[i];
    }
    out[i] = '\0';
}

const char* FileNamePart(const char* path) {
    if (path == nullptr) {
        return "";
    }
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') {
            name = c + 1;
        }
    }
    return name;
}

std::string BaseName(const char* path) {
    const char* name = FileNamePart(path);
    // Searching after the last separator keeps a dot in a folder name from counting: "a.b\car"
    // gives "car", and "x.y.veh" gives "x.y".
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? std::string(name, static_cast<size_t>(dot - name)) : std::string(name);
}

void ListFiles(DirListing& listing, const char* pattern, const std::string& folder) {
    if (folder.empty()) {
        // A relative listing needs a folder text to strip; the current folder has none.
        listing.Scan(pattern, true, ".", false);
    } else {
        listing.Scan(pattern, true, folder.c_str(), true);
    }
}

} // namespace setup_detail

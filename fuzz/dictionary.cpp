// The translation dictionary ("GAME.DIC"): loading, sorting and lookups.
#include <clocale>
#include <cstdint>

#include "core/dict.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("GAME.DIC", data, size);
    Dictionary dictionary;
    dictionary.Load(nullptr, "GAME.DIC");
    char out[Dictionary::kOutputSize];
    for (const char* text : {"PAUSED", "Race", "", "Begin Formation Lap"}) {
        dictionary.Translate(text, out, sizeof out);
        dictionary.Translate(text, out, 4);
    }
    // A locale pair switches the character classes; the next input starts from the same place.
    std::setlocale(LC_CTYPE, "C");
    return 0;
}

/*
 * Keeps the last-error text in one global record, cutting every message to fit and always ending
 * it with a NUL.
 */
#include "engine/engine_error.h"

#include <cstring>

EngineErrorRecord gEngineError{};

namespace {
size_t BoundedLength(const char* text, size_t limit) {
    size_t length = 0;
    while (length < limit && text[length] != '\0') {
        ++length;
    }
    return length;
}
} // namespace

void ClearEngineErrorText() {
    gEngineError.text[0] = '\0';
}

void SetEngineErrorText(const char* text) {
    if (text == nullptr) {
        return;
    }
    const size_t length = BoundedLength(text, EngineErrorRecord::kTextSize - 1);
    // memmove rather than memcpy, because text may point into the record's own buffer, where
    // source and destination overlap.
    std::memmove(gEngineError.text, text, length);
    gEngineError.text[length] = '\0';
}

void CopyEngineErrorText(char* destination, size_t size) {
    if (destination == nullptr || size == 0) {
        return;
    }
    const size_t length = BoundedLength(gEngineError.text, size - 1);
    std::memcpy(destination, gEngineError.text, length);
    destination[length] = '\0';
}

#pragma once

#include <cstddef>
#include <cstdint>

// Return codes of every engine operation that can fail.
constexpr int kEngineOk = 0;
constexpr int kEngineError = -1;
constexpr int kEngineNotFound = -2;   // a named file or entry was not found
constexpr int kEngineModeListed = -3; // a display mode is already listed

// The engine-wide last-error record. A failing operation stores its message here before it returns; callers
// outside the engine print it as "DRAV error : %s". Constructing any engine object clears the text. Only the
// text is ever set; the code word stays 0.
struct EngineErrorRecord {
    static constexpr size_t kTextSize = 264; // a message of at most 263 characters and its NUL
    char text[kTextSize];
    int32_t code;
};

// Zero-initialised before anything runs, so objects built before main may clear it.
extern EngineErrorRecord gEngineError;

void ClearEngineErrorText();
// Copies text into the record, cut to 263 characters; a null text changes nothing.
void SetEngineErrorText(const char* text);
// Copies the text into destination, cut to size - 1 characters and terminated; nothing for a null
// destination or a size of 0.
void CopyEngineErrorText(char* destination, size_t size);

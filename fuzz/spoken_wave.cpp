// What espeak-ng writes (".wav"), as the speech content tool reads it: the chunks are walked and the data
// taken, whatever the sizes claim.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/speech_banks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> wave(data, data + size);
    speech_banks::BankSound sound;
    std::string error;
    if (speech_banks::ParseSpokenWave(wave, sound, &error) && sound.samples.size() > size / 2) {
        __builtin_trap();
    }
    return 0;
}

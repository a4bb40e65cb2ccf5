#pragma once

#include <cstdint>

// The 32-band synthesis filterbank of one channel: each block of 32 subband samples becomes 32 output
// samples. For the decoder's own sources only.
namespace mpeg_detail {

class Synthesis {
public:
    Synthesis() { Reset(); }

    // Clears the filter's history (the state of a fresh stream).
    void Reset();

    // Filters one block of 32 subband samples (16-bit sample units) into 32 samples, rounded to the nearest
    // integer and clipped to -32768..32767. out must be 16-byte aligned.
    void Run(const float* subbands, int16_t* out);

private:
    // The last 16 vectors V of the matrixing step (64 values each), newest at newest_; the windowing step
    // reads the first half of the vectors of even age and the second half of those of odd age.
    alignas(32) float history_[16][64];
    int newest_ = 0;
};

} // namespace mpeg_detail

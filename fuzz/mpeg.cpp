// MPEG audio streams (".mp2"): opened through MpegStream on a window of the input and decoded to the end in
// reads of varying sizes, so that frames go both straight into the caller's buffer and through the player's
// own. The first byte picks where the window starts and the read sizes.
#include <cstddef>
#include <cstdint>

#include "audio/mpeg/mpeg_input.h"
#include "audio/mpeg/mpeg_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t start = data[0] & 1;
    MpegMemoryInput input(data, size);
    MpegStream stream;
    stream.SetReportHooks(MpegReportHooks{});
    if (!stream.Open(input, static_cast<long>(start), static_cast<uint32_t>(size - start))) {
        return 0;
    }
    static uint8_t pcm[3 * 4608 + 1];
    constexpr int kReadSizes[] = {4608, 1, 2303, 3 * 4608 + 1, 768, 4607};
    // More reads than the input can hold frames (a frame has at least 28 bytes), with room for the reads
    // that are served from a buffered frame.
    const size_t reads = size / 8 + 16;
    for (size_t i = 0; i < reads; ++i) {
        const int n = kReadSizes[(i + (data[0] >> 1)) % (sizeof kReadSizes / sizeof kReadSizes[0])];
        if (stream.Read(pcm, n) < 0) {
            return 0;
        }
    }
    return 0;
}

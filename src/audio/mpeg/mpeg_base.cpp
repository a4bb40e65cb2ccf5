/*
 * Turns a 4-byte MPEG audio header into stream format fields and estimates how many frames and PCM
 * bytes a stream holds. Open clears the stream totals, parses the first header and then derives
 * the totals from the fields the parse stored, so that order matters. FrameBytesOf repeats the
 * header checks and the size formula without storing or printing, so it and ProcessHeader must
 * change together. Messages go through the object's hooks, which by default write to the trace
 * log.
 */
#include "audio/mpeg/mpeg_base.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/mpeg/mpeg_tables.h"
#include "core/trace_log.h"

namespace {

// The text goes through "%s" as an argument, so a percent sign in it is not read as a format.
void PrintToTraceLog(void*, const char* text) {
    TRACE(1, "%s", text);
}

void HaltInTraceLog(void*) {
    TRACE(1, "%s", "- Halting program\n\n\n");
}

} // namespace

MpegReportHooks DefaultMpegReportHooks() {
    MpegReportHooks hooks;
    hooks.print = PrintToTraceLog;
    hooks.halt = HaltInTraceLog;
    return hooks;
}

int CMpegBase::Open(uint32_t firstHeader, uint32_t dataLength) {
    ResetStream();
    if (ProcessHeader(firstHeader) != 0) {
        Print("CMpegBase::Open GetHeader() failed");
        return -1;
    }
    StartStream(dataLength);
    return 0;
}

int CMpegBase::FrameBytesOf(uint32_t h) {
    const int layer = 4 - static_cast<int>((h >> 17) & 3);
    const int bitrateIndex = static_cast<int>((h >> 12) & 15);
    const int rateIndex = static_cast<int>((h >> 10) & 3);
    // These tests must precede the table lookups: the reserved layer would index a fourth layer
    // row, and a rateIndex of 3 would land in the next group of rates or past the last.
    if (h < 0xFFE00000u || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) {
        return -1;
    }
    const bool furtherHalved = (h & (1u << 20)) == 0;
    const bool lowerRate = furtherHalved || (h & (1u << 19)) == 0;
    const int rate = mpeg_detail::kSampleRates[static_cast<size_t>(rateIndex + (furtherHalved ? 6
                                                                                : lowerRate   ? 3
                                                                                              : 0))];
    const int bitrate = mpeg_detail::kBitrates[lowerRate ? 1 : 0][static_cast<size_t>(layer - 1)]
                                              [static_cast<size_t>(bitrateIndex)];
    const int padding = static_cast<int>((h >> 9) & 1);
    // Header 0xFFFD8000 is Layer II at 128 kbit/s and 44100 Hz without padding: 128 * 144000 /
    // 44100 gives 417 bytes, and the padding bit would make it 418.
    return layer == 1 ? (padding + bitrate * 12000 / rate) * 4 : bitrate * 144000 / rate + padding;
}

int CMpegBase::ProcessHeader(uint32_t h) {
    // The sync word is 11 bits: bit 20 clear marks the further-halved rates, whose headers begin 0xFFE.
    if (h < 0xFFE00000u) {
        return -1;
    }
    const bool furtherHalved = (h & (1u << 20)) == 0;
    const bool lowerRate = furtherHalved || (h & (1u << 19)) == 0;
    const int layer = 4 - static_cast<int>((h >> 17) & 3);
    const int bitrateIndex = static_cast<int>((h >> 12) & 15);
    const int rateIndex = static_cast<int>((h >> 10) & 3);
    if (layer == 4) {
        Print("CMpegBase::ProcessHeader() : bad layer, returning fail");
        return -1;
    }
    if (bitrateIndex == 0 || bitrateIndex == 15) {
        Print("CMpegBase::ProcessHeader() : bad bit rate, returning fail");
        return -1;
    }
    if (rateIndex == 3) {
        Print("CMpegBase::ProcessHeader() : bad sample rate, returning fail");
        return -1;
    }

    // The checks above work on locals, so a refused header returns before any field changes.
    header_ = h;
    lowerRate_ = lowerRate;
    furtherHalved_ = furtherHalved;
    layer_ = layer;
    protection_ = static_cast<int>((h >> 16) & 1);
    bitrateIndex_ = bitrateIndex;
    // A 24000 Hz header has index 1 and the lower-rate flag, giving 1 + 3 = 4.
    sampleRateIndex_ = rateIndex + (furtherHalved ? 6 : lowerRate ? 3 : 0);
    padding_ = static_cast<int>((h >> 9) & 1);
    private_ = static_cast<int>((h >> 8) & 1);
    mode_ = static_cast<int>((h >> 6) & 3);
    modeExtension_ = static_cast<int>((h >> 4) & 3);
    copyright_ = static_cast<int>((h >> 3) & 1);
    original_ = static_cast<int>((h >> 2) & 1);

    channels_ = mode_ == kMpegMono ? 1 : 2;
    sampleRate_ = mpeg_detail::kSampleRates[static_cast<size_t>(sampleRateIndex_)];
    bitrate_ = mpeg_detail::kBitrates[lowerRate ? 1 : 0][static_cast<size_t>(layer - 1)]
                                     [static_cast<size_t>(bitrateIndex)];
    // The division drops its fraction before slots become bytes: 384 kbit/s at 44100 Hz gives 104
    // slots, so 416 bytes, and 412 once the 4 header bytes are taken off.
    if (layer_ == 1) {
        // Layer I counts in slots of 4 bytes.
        frameLength_ = (padding_ + bitrate_ * 12000 / sampleRate_) * 4 - 4;
        framePcmBytes_ = channels_ * 768;
    } else {
        frameLength_ = bitrate_ * 144000 / sampleRate_ + padding_ - 4;
        framePcmBytes_ = channels_ * 2304;
    }
    return 0;
}

// Needs a parsed header: sampleRate_ is 0 before the first one and is a divisor here.
void CMpegBase::StartStream(uint32_t dataLength) {
    pcmBytesPerFrame_ = framePcmBytes_;
    // Frames in dataLength bytes, from the mean frame size F + r / R (bytes; R and r in units of 100 Hz).
    // A Layer I frame carries a third of a Layer II frame's samples, and so a third of its bytes.
    const int64_t bytesPerSecond = static_cast<int64_t>(bitrate_) * (layer_ == 1 ? 48000 : 144000);
    // For Layer II at 128 kbit/s and 44100 Hz, rate is 441, whole 417 and rest 423, a mean of
    // 184320 / 441 bytes; a dataLength of 417960 then gives 1000 frames.
    const int64_t rate = sampleRate_ / 100;
    const int64_t whole = bytesPerSecond / sampleRate_;
    const int64_t rest = bytesPerSecond % sampleRate_ / 100;
    frameCount_ =
        static_cast<uint32_t>((static_cast<int64_t>(dataLength) + 1) * rate / (rate * whole + rest));
    pcmLength_ = static_cast<uint64_t>(frameCount_) * static_cast<uint64_t>(pcmBytesPerFrame_);
}

void CMpegBase::SetFrameCount(uint32_t frames) {
    frameCount_ = frames;
    pcmLength_ = static_cast<uint64_t>(frames) * static_cast<uint64_t>(pcmBytesPerFrame_);
}

void CMpegBase::ResetStream() {
    pcmBytesPerFrame_ = 0;
    frameCount_ = 0;
    pcmLength_ = 0;
}

void CMpegBase::Print(const char* format, ...) {
    if (hooks_.print == nullptr) {
        return;
    }
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hooks_.print(hooks_.context, text);
}

void CMpegBase::ReportAssert(const char* file, int line, const char* message) {
    // Only '/' is looked for; a path without one is printed whole.
    const char* slash = std::strrchr(file, '/');
    Print("\n\n\nAUDIO ASSERT !!! ... \n");
    Print("%s(%d) : %s\n", slash != nullptr ? slash + 1 : file, line, message);
    if (hooks_.halt != nullptr) {
        hooks_.halt(hooks_.context);
    }
}

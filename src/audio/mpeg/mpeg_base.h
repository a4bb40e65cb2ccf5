#pragma once

#include <cstdint>

// Where the decoder's messages go. Each object holds its own copy, so there is no process-wide hook.
struct MpegReportHooks {
    // Receives each message, formatted into at most 255 characters. Null: messages are dropped.
    void (*print)(void* context, const char* text) = nullptr;
    // Called after an assertion's report; the failing operation returns -1 when it comes back. Null: nothing.
    void (*halt)(void* context) = nullptr;
    // Handed to both untouched.
    void* context = nullptr;
};

// The defaults: messages go to the trace log as errors (level 1), and the halt hook writes
// "- Halting program\n\n\n" there and returns.
MpegReportHooks DefaultMpegReportHooks();

// The channel modes of the header.
enum MpegMode : int { kMpegStereo = 0, kMpegJointStereo = 1, kMpegDualChannel = 2, kMpegMono = 3 };

// Header state and frame bookkeeping of an MPEG audio stream (Layer I, II or III headers; MPEG-1, the
// lower-rate extension at 22050, 24000 and 16000 Hz and the further-halved one at 11025, 12000 and
// 8000 Hz). Not thread-safe: one thread uses an object at a time.
class CMpegBase {
public:
    // Frames never hold more bytes after their header than this (Layer II at 160 kbit/s and 8000 Hz, with
    // padding).
    static constexpr int kMaxFrameLength = 2877;
    // PCM bytes of the largest frame: 1152 stereo samples.
    static constexpr int kMaxPcmBytesPerFrame = 4608;

    explicit CMpegBase(const MpegReportHooks& hooks = DefaultMpegReportHooks()) : hooks_(hooks) {}
    virtual ~CMpegBase() = default;
    CMpegBase(const CMpegBase&) = delete;
    CMpegBase& operator=(const CMpegBase&) = delete;

    // Starts a stream of dataLength bytes whose first header is given: parses it, then sets the PCM bytes per
    // frame, the estimated frame count and the total PCM length. 0, or -1 (reported) when the header fails.
    virtual int Open(uint32_t firstHeader, uint32_t dataLength);

    // Parses a header (the frame's first 4 bytes read big-endian) into the fields below. 0, or -1 for a
    // header that cannot start a frame: no sync, free-format or forbidden bitrate index, reserved sample-rate
    // index or reserved layer; the fields then keep the last good header.
    int ProcessHeader(uint32_t header);

    // The whole frame's bytes, header included, of a header that ProcessHeader would take; -1 for one it
    // would refuse. Quiet: for looking for frames among damaged bytes.
    static int FrameBytesOf(uint32_t header);

    uint32_t Header() const { return header_; }
    bool IsMpeg1() const { return !lowerRate_; }
    // The lower-rate extension; also set for the further-halved one.
    bool IsLowerRate() const { return lowerRate_; }
    bool IsFurtherHalved() const { return furtherHalved_; }
    int Layer() const { return layer_; }
    // The header's protection bit: 0 when a 16-bit check word follows the header.
    int Protection() const { return protection_; }
    int BitrateIndex() const { return bitrateIndex_; }
    // 0..8: the header's index plus 3 for the lower-rate and 6 for the further-halved extension.
    int SampleRateIndex() const { return sampleRateIndex_; }
    int Padding() const { return padding_; }
    int Private() const { return private_; }
    int Mode() const { return mode_; }
    int ModeExtension() const { return modeExtension_; }
    // Header bits 3 (copyright) and 2 (original), kept as read.
    int Copyright() const { return copyright_; }
    int Original() const { return original_; }

    int Channels() const { return channels_; }
    int SampleRate() const { return sampleRate_; }
    // kbit/s.
    int Bitrate() const { return bitrate_; }
    // Bytes of the frame after its 4 header bytes.
    int FrameLength() const { return frameLength_; }
    // PCM bytes of a frame of the last parsed header: channels x 768 for Layer I, channels x 2304 otherwise.
    int FramePcmBytes() const { return framePcmBytes_; }

    // Of the stream since Open: the PCM bytes of every frame (from its first header), the estimated number
    // of frames and the PCM bytes they make.
    int PcmBytesPerFrame() const { return pcmBytesPerFrame_; }
    uint32_t FrameCount() const { return frameCount_; }
    uint64_t PcmLength() const { return pcmLength_; }

protected:
    // Formats a message into 256 bytes and hands it to the print hook.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Reports a caller's broken promise (file and line of the check) and calls the halt hook; the caller
    // then fails with -1.
    void ReportAssert(const char* file, int line, const char* message);
    // Sets the stream's PCM bytes per frame, frame count and PCM length from the parsed first header.
    void StartStream(uint32_t dataLength);
    // Replaces the estimated frame count (and so the PCM length) by one the caller counted.
    void SetFrameCount(uint32_t frames);
    // Forgets the stream (the header fields stay).
    void ResetStream();

private:
    MpegReportHooks hooks_;

    uint32_t header_ = 0;
    bool lowerRate_ = false;
    bool furtherHalved_ = false;
    int layer_ = 0;
    int protection_ = 1;
    int bitrateIndex_ = 0;
    int sampleRateIndex_ = 0;
    int padding_ = 0;
    int private_ = 0;
    int mode_ = 0;
    int modeExtension_ = 0;
    int copyright_ = 0;
    int original_ = 0;
    int channels_ = 0;
    int sampleRate_ = 0;
    int bitrate_ = 0;
    int frameLength_ = 0;
    int framePcmBytes_ = 0;

    int pcmBytesPerFrame_ = 0;
    uint32_t frameCount_ = 0;
    uint64_t pcmLength_ = 0;
};

// Reports and fails (returns -1 from the calling function) when a caller broke the promise in condition.
#define MPEG_ASSERT(condition, message)                                                                      \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            ReportAssert(__FILE__, __LINE__, message);                                                       \
            return -1;                                                                                       \
        }                                                                                                    \
    } while (0)

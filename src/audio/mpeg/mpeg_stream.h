#pragma once

#include <cstdint>
#include <memory>

#include "audio/mpeg/mpeg_base.h"
#include "audio/mpeg/mpeg_input.h"

class CMpegFilePlayer;

// The decoder's interface for a sound bank: open a window of an input that holds MPEG audio Layer I or II
// frames, read its PCM (interleaved signed 16-bit little-endian, Channels() channels at SampleRate() Hz),
// close. Owns its player; not thread-safe.
//
//     MpegFileInput input("bank.bin");   // or MpegMemoryInput input(bytes, size);
//     MpegStream stream;
//     if (input.IsOpen() && stream.Open(input, entryOffset, entryLength)) {
//         stream.Read(pcm, stream.PcmLength());
//         stream.Close();
//     }
class MpegStream {
public:
    MpegStream();
    ~MpegStream();
    MpegStream(const MpegStream&) = delete;
    MpegStream& operator=(const MpegStream&) = delete;

    // Where the messages of the players opened from now on go (the defaults: the trace log).
    void SetReportHooks(const MpegReportHooks& hooks) { hooks_ = hooks; }

    // Opens the dataLength bytes at startOffset of input, which must outlive the open stream. False when a
    // player is already open, or when the first header cannot be read or parsed (nothing stays open).
    bool Open(MpegInput& input, long startOffset, uint32_t dataLength);
    // Fills byteCount bytes of buffer with the next PCM; the bytes that came from frames that decoded (a
    // frame that failed leaves silence in its place). 0 when closed.
    int Read(void* buffer, int byteCount);
    // Deletes the player; false when none was open.
    bool Close();

    bool IsOpen() const { return player_ != nullptr; }
    // Of the open stream's first frame; 0 when closed.
    int SampleRate() const;
    int Channels() const;
    int Layer() const;
    // The PCM bytes of the whole window (its frames x PCM bytes per frame); 0 when closed.
    uint64_t PcmLength() const;

private:
    std::unique_ptr<CMpegFilePlayer> player_;
    MpegReportHooks hooks_;
    // The first frame's format, kept since the player's header fields follow every frame.
    int sampleRate_ = 0;
    int channels_ = 0;
    int layer_ = 0;
};

#pragma once

#include <array>
#include <cstdint>

#include "audio/mpeg/mpeg_base.h"
#include "audio/mpeg/mpeg_layers.h"
#include "audio/mpeg/mpeg_synthesis.h"

class MpegInput;

// Decodes a window of an input (start offset, data length) frame by frame into interleaved signed 16-bit
// PCM: Layer I and Layer II frames are decoded; Layer III frames parse, count as decoded and write nothing.
// Reads never leave the window. Not thread-safe: one thread uses an object at a time.
class CMpegFilePlayer : public CMpegBase {
public:
    // The input is borrowed and must outlive the player.
    CMpegFilePlayer(MpegInput& input, long startOffset,
                    const MpegReportHooks& hooks = DefaultMpegReportHooks());
    ~CMpegFilePlayer() override = default;

    // Starts decoding the dataLength bytes at the start offset. The first header is the given one, or with 0
    // the first frame's in the window: after a leading tag, or any other bytes, at the first header whose
    // frame is followed by another of the same stream (or ends the window). Clears the synthesis state,
    // counts the window's frames and places the input at the first frame. 0, or -1 (reported) when no header
    // parses or the input cannot be placed.
    int Open(uint32_t firstHeader, uint32_t dataLength) override;

    // Reads the next frame into the frame buffer: its header when one is pending, then its body. Where no
    // header of the stream's version, layer and sample rate follows the last frame, the damage is skipped
    // up to the next frame start (checked against the frame after it). 0, or -1: at the end of the window
    // ("waiting for cd access"), when no frame follows the damage, or for a body cut short (the next call
    // reads the body again under the same header).
    virtual int DecodeHeader();
    // Finds and parses the first frame's header (see Open). 0 or -1.
    virtual int GetHeader();

    // Accounts for byteCount bytes of PCM into buffer: whole frames decode straight into it, the rest goes
    // through the player's frame buffer and is kept for the next call. The result counts only bytes of frames
    // that decoded; a frame that fails (a short or corrupt frame, or one whose PCM size differs from the
    // stream's first frame) leaves silence in its place, uncounted. Layer III frames count and leave the
    // buffer as it was. 0 when not open; -1 for a null buffer or a negative count.
    int ReadPcm(void* buffer, int byteCount);

    bool IsOpen() const { return open_; }
    // PCM bytes accounted for by ReadPcm since Open.
    uint64_t PlayedBytes() const { return played_; }

private:
    // Reads from the window only: fewer bytes than asked at its end.
    int ReadInput(void* buffer, int count);
    // Places the input at a position relative to the start offset.
    bool SeekInput(uint32_t position);
    // The 4 bytes at a position of the window as a header; false when the window or the input ends first.
    bool PeekHeader(uint32_t at, uint32_t* header);
    // Whether a header can start a frame of the stream with the given key (its fixed header bits; 0: any).
    static bool StartsFrame(uint32_t header, uint32_t key);
    // The first position from `from` on where a frame starts whose frame is followed by another of the same
    // stream, or ends the window; the data length when there is none.
    uint32_t FindFrame(uint32_t from, uint32_t key);
    // The bytes of a tag at the start of the window, by its own size field; 0 when there is none.
    uint32_t LeadingTagLength();
    // The frames DecodeHeader would find in the window from the first one.
    uint32_t CountFrames();
    // DecodeHeader, then the frame's samples into PcmBytesPerFrame() bytes at out. 0 or -1; *wrote tells
    // whether samples were written (not for Layer III).
    int DecodeNextFrame(uint8_t* out, bool* wrote);

    MpegInput& input_;
    long startOffset_;
    uint32_t dataLength_ = 0;
    uint32_t position_ = 0;     // bytes of the window consumed
    uint32_t bodyPosition_ = 0; // where the current frame's body starts in the window
    uint32_t nextFrame_ = 0;    // where the next frame's header is looked for in the window
    uint32_t firstFrame_ = 0;   // where the first frame starts in the window
    uint32_t streamKey_ = 0;    // the header bits every frame of the stream shares
    bool open_ = false;
    bool headerPending_ = false;
    uint64_t frameNumber_ = 0; // frames asked for since Open
    uint64_t played_ = 0;

    // The frame decoded into the player's own buffer and how much of it ReadPcm has handed out.
    int decodedBytes_ = 0;
    int decodedUsed_ = 0;
    bool decodedCounts_ = false;
    bool decodedWritten_ = false;

    // The body of the current frame; the padding lets the bit reader load whole words at its end.
    std::array<uint8_t, kMaxFrameLength + mpeg_detail::kBitReaderPadding> frame_{};
    std::array<uint8_t, kMaxPcmBytesPerFrame> decoded_{};
    alignas(16) mpeg_detail::SubbandSamples samples_{};
    mpeg_detail::Synthesis synthesis_[2];
};

#include "audio/mpeg/mpeg_file_player.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "audio/mpeg/mpeg_input.h"

namespace {

// The header bits every frame of a stream shares: sync, version, layer and sample rate.
constexpr uint32_t kStreamKeyMask = 0xFFFE0C00u;

uint32_t BigEndian(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

} // namespace

CMpegFilePlayer::CMpegFilePlayer(MpegInput& input, long startOffset, const MpegReportHooks& hooks)
    : CMpegBase(hooks), input_(input), startOffset_(startOffset) {}

int CMpegFilePlayer::Open(uint32_t firstHeader, uint32_t dataLength) {
    open_ = false;
    ResetStream();
    dataLength_ = dataLength;
    played_ = 0;
    frameNumber_ = 0;
    decodedBytes_ = decodedUsed_ = 0;
    firstFrame_ = 0;
    if (firstHeader != 0) {
        if (ProcessHeader(firstHeader) != 0) {
            Print("CMpegFilePlayer::Open GetHeader() failed 1");
            return -1;
        }
    } else if (GetHeader() != 0) {
        Print("CMpegFilePlayer::Open GetHeader() failed 2");
        return -1;
    }
    // Bitrate, padding and mode may differ from frame to frame, so the key leaves them out:
    // 0xFFFD8000 and 0xFFFDA200 both give 0xFFFC0000.
    streamKey_ = Header() & kStreamKeyMask;
    for (mpeg_detail::Synthesis& synthesis : synthesis_) {
        synthesis.Reset();
    }
    // Must come before SetFrameCount, which multiplies by the PCM bytes per frame set here.
    StartStream(dataLength - firstFrame_);
    // The mean frame size undercounts streams padded less often than the mean: count the frames instead.
    SetFrameCount(CountFrames());
    nextFrame_ = firstFrame_;
    if (!SeekInput(firstFrame_)) {
        return -1;
    }
    headerPending_ = true;
    open_ = true;
    return 0;
}

int CMpegFilePlayer::GetHeader() {
    // A tag or other bytes may come before the first frame.
    uint32_t at = FindFrame(LeadingTagLength(), 0);
    // FindFrame returns dataLength_ when it finds nothing. A tag size that points beyond the
    // stream ends here too, and the search restarts at byte 0.
    if (at >= dataLength_) {
        at = FindFrame(0, 0);
    }
    uint32_t header = 0;
    if (at >= dataLength_ || !PeekHeader(at, &header)) {
        return -1;
    }
    firstFrame_ = at;
    return ProcessHeader(header);
}

int CMpegFilePlayer::DecodeHeader() {
    if (!open_) {
        return -1;
    }
    // False after a failed body read: the header is parsed already, and only the body is tried
    // again.
    if (headerPending_) {
        uint32_t at = nextFrame_;
        uint32_t header = 0;
        if (!PeekHeader(at, &header)) {
            Print("waiting for cd access\n");
            return -1;
        }
        if (!StartsFrame(header, streamKey_)) {
            // Damage: the frame before was cut short or grown, or junk came between frames. Go on at the next
            // place where a frame of this stream starts and another follows it.
            const int frameBytes = FrameBytesOf(header);
            // ProcessHeader refuses this header too and changes no field; the call is for its
            // message.
            if (frameBytes < 0) {
                ProcessHeader(header);
            } else if (frameBytes <= 7) {
                Print("CMpegFilePlayer::DecodeHeader : returned a corrupted mpeg header : header = %08X "
                      "cFrameSize %d\n",
                      header, frameBytes - 4);
            }
            at = FindFrame(at + 1, streamKey_);
            if (at >= dataLength_ || !PeekHeader(at, &header)) {
                Print("CMpegFilePlayer::DecodeHeader : no frame after byte %u\n", nextFrame_);
                nextFrame_ = dataLength_;
                return -1;
            }
            Print("CMpegFilePlayer::DecodeHeader : skipped %u bytes to the next frame\n", at - nextFrame_);
        }
        ProcessHeader(header);
        bodyPosition_ = at + 4;
        nextFrame_ = bodyPosition_ + static_cast<uint32_t>(FrameLength());
    }
    if (!SeekInput(bodyPosition_)) {
        return -1;
    }
    if (ReadInput(frame_.data(), FrameLength()) != FrameLength()) {
        headerPending_ = false;
        return -1;
    }
    headerPending_ = true;
    return 0;
}

bool CMpegFilePlayer::PeekHeader(uint32_t at, uint32_t* header) {
    uint8_t bytes[4];
    // The comparison comes first because dataLength_ - at would wrap for a position beyond the
    // end, which CountFrames can pass after a last frame that is cut short.
    if (at > dataLength_ || dataLength_ - at < 4 || !SeekInput(at) || ReadInput(bytes, 4) != 4) {
        return false;
    }
    *header = BigEndian(bytes);
    return true;
}

// A key of 0 accepts any stream; a real key cannot be 0, as it holds the sync bits. A refused
// header gives -1 and so fails the size test as well.
bool CMpegFilePlayer::StartsFrame(uint32_t header, uint32_t key) {
    // A body of 3 bytes or less cannot hold a frame's side information.
    return (key == 0 || (header & kStreamKeyMask) == key) && FrameBytesOf(header) > 7;
}

uint32_t CMpegFilePlayer::FindFrame(uint32_t from, uint32_t key) {
    std::array<uint8_t, 1024> chunk;
    uint32_t at = from;
    while (at < dataLength_ && dataLength_ - at >= 4 && SeekInput(at)) {
        const int n = ReadInput(chunk.data(), static_cast<int>(chunk.size()));
        for (int i = 0; i + 4 <= n; ++i) {
            if (chunk[static_cast<size_t>(i)] != 0xFF || (chunk[static_cast<size_t>(i) + 1] & 0xE0) != 0xE0) {
                continue;
            }
            const uint32_t header = BigEndian(&chunk[static_cast<size_t>(i)]);
            if (!StartsFrame(header, key)) {
                continue;
            }
            // One header alone is too easily found in damaged bytes: the frame it starts must be followed
            // by another of the same stream, or end the window.
            const uint32_t start = at + static_cast<uint32_t>(i);
            const uint32_t next = start + static_cast<uint32_t>(FrameBytesOf(header));
            if (next > dataLength_) {
                continue;
            }
            uint32_t following = 0;
            // Up to 3 spare bytes after the frame count as the end. With key 0, the candidate's
            // own header sets the key its follower must match.
            if (dataLength_ - next < 4 ||
                (PeekHeader(next, &following) && StartsFrame(following, header & kStreamKeyMask))) {
                return start;
            }
        }
        if (n < static_cast<int>(chunk.size())) {
            break;
        }
        // Starts 0 to 1020 of a full chunk were tested, so the next chunk begins at 1021 and a
        // header split across the two is seen whole.
        at += static_cast<uint32_t>(n) - 3;
    }
    return dataLength_;
}

uint32_t CMpegFilePlayer::LeadingTagLength() {
    // "ID3", version, flags, then the tag's size in four 7-bit bytes; a footer of 10 bytes may follow.
    uint8_t b[10];
    if (dataLength_ < 10 || !SeekInput(0) || ReadInput(b, 10) != 10 || b[0] != 'I' || b[1] != 'D' ||
        b[2] != '3' || ((b[6] | b[7] | b[8] | b[9]) & 0x80) != 0) {
        return 0;
    }
    // Size bytes 0, 0, 2, 1 make 2 * 128 + 1 = 257; with the 10-byte tag header that is 267, and
    // 277 with a footer.
    const uint32_t size = static_cast<uint32_t>(b[6]) << 21 | static_cast<uint32_t>(b[7]) << 14 |
                          static_cast<uint32_t>(b[8]) << 7 | b[9];
    return size + 10 + ((b[5] & 0x10) != 0 ? 10 : 0);
}

uint32_t CMpegFilePlayer::CountFrames() {
    uint32_t frames = 0;
    uint32_t at = firstFrame_;
    uint32_t header = 0;
    while (PeekHeader(at, &header)) {
        if (!StartsFrame(header, streamKey_)) {
            // Damage is skipped by the same search as in DecodeHeader, so counting and playing
            // step over the same bytes. When nothing is found, at becomes dataLength_ and the loop
            // ends.
            at = FindFrame(at + 1, streamKey_);
            continue;
        }
        ++frames;
        at += static_cast<uint32_t>(FrameBytesOf(header));
    }
    return frames;
}

int CMpegFilePlayer::DecodeNextFrame(uint8_t* out, bool* wrote) {
    *wrote = false;
    ++frameNumber_;
    if (DecodeHeader() != 0) {
        return -1;
    }
    // A Layer III frame succeeds with *wrote false and out untouched; DecodeHeader has already
    // stepped past it.
    if (Layer() == 3) {
        return 0;
    }
    // A frame of another channel count or layer than the first would not fit the space of a frame.
    if (FramePcmBytes() != PcmBytesPerFrame()) {
        return -1;
    }
    mpeg_detail::FrameFormat format;
    format.layer = Layer();
    format.lowerRate = IsLowerRate();
    format.sampleRate = SampleRate();
    format.bitrate = Bitrate();
    format.channels = Channels();
    format.mode = Mode();
    format.modeExtension = ModeExtension();
    format.crc = Protection() == 0;
    mpeg_detail::BitReader bits(frame_.data(), static_cast<size_t>(FrameLength()));
    const int blocks = format.layer == 1 ? mpeg_detail::DecodeLayer1(format, bits, samples_)
                                         : mpeg_detail::DecodeLayer2(format, bits, samples_);
    if (blocks < 0) {
        return -1;
    }
    // Each block's 32 samples per channel, interleaved into the little-endian output.
    alignas(16) int16_t left[32];
    alignas(16) int16_t right[32];
    // A block gives 64 bytes per channel, so a stereo Layer II frame of 4608 bytes is 36 blocks.
    // They run in order because the synthesis carries state from one to the next.
    for (int block = 0; block < blocks; ++block) {
        synthesis_[0].Run(samples_[0][block], left);
        if (format.channels == 1) {
            std::memcpy(out + block * 64, left, sizeof left);
            continue;
        }
        synthesis_[1].Run(samples_[1][block], right);
        // Each pass takes 8 samples of either side and writes 32 bytes, left before right; out may
        // have any alignment, hence the unaligned stores.
        for (int j = 0; j < 32; j += 8) {
            const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(left + j));
            const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(right + j));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + block * 128 + j * 4), _mm_unpacklo_epi16(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + block * 128 + j * 4 + 16),
                             _mm_unpackhi_epi16(l, r));
        }
    }
    *wrote = true;
    return 0;
}

// The result leaves out frames replaced by silence, while played_ includes them. For 10000 bytes
// and 4608-byte frames with nothing left over, two frames go straight to buffer and 784 bytes come
// from decoded_, whose other 3824 wait for the next call; if only the second frame fails, the
// result is 5392.
int CMpegFilePlayer::ReadPcm(void* buffer, int byteCount) {
    MPEG_ASSERT(byteCount >= 0, "ReadPcm: negative byte count");
    MPEG_ASSERT(buffer != nullptr || byteCount == 0, "ReadPcm: null buffer");
    if (!open_) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const int frameBytes = PcmBytesPerFrame();
    int accounted = 0;
    int counted = 0;
    // Ends because frameBytes is above 0 once open_ is set. Past the last frame each decode fails,
    // so the buffer fills with silence.
    while (accounted < byteCount) {
        const int wanted = byteCount - accounted;
        if (decodedUsed_ >= decodedBytes_) {
            if (wanted >= frameBytes) {
                bool wrote = false;
                if (DecodeNextFrame(out + accounted, &wrote) != 0) {
                    Print("mpeg fail 1 %d\n", static_cast<int>(frameNumber_));
                    std::memset(out + accounted, 0, static_cast<size_t>(frameBytes));
                } else {
                    counted += frameBytes;
                }
                accounted += frameBytes;
                continue;
            }
            // Both flags are members because later calls may hand out the rest of this frame and
            // must count and copy it the same way.
            decodedCounts_ = DecodeNextFrame(decoded_.data(), &decodedWritten_) == 0;
            if (!decodedCounts_) {
                Print("mpeg fail 2 %d\n", static_cast<int>(frameNumber_));
                std::memset(decoded_.data(), 0, decoded_.size());
                decodedWritten_ = true;
            }
            decodedBytes_ = frameBytes;
            decodedUsed_ = 0;
        }
        const int take = std::min(wanted, decodedBytes_ - decodedUsed_);
        if (decodedWritten_) {
            std::memcpy(out + accounted, decoded_.data() + decodedUsed_, static_cast<size_t>(take));
        }
        if (decodedCounts_) {
            counted += take;
        }
        decodedUsed_ += take;
        accounted += take;
    }
    played_ += static_cast<uint64_t>(accounted);
    return counted;
}

int CMpegFilePlayer::ReadInput(void* buffer, int count) {
    // Callers seek no further than dataLength_ before reading; beyond it this subtraction would
    // wrap.
    const uint32_t left = dataLength_ - position_;
    const int allowed = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(count), left));
    const int n = allowed > 0 ? input_.Read(buffer, allowed) : 0;
    if (n > 0) {
        position_ += static_cast<uint32_t>(n);
    }
    return std::max(n, 0);
}

bool CMpegFilePlayer::SeekInput(uint32_t position) {
    if (!input_.Seek(startOffset_ + static_cast<long>(position))) {
        return false;
    }
    position_ = position;
    return true;
}

/*
 * Puts one player at a time behind an open, read and close interface. The player pointer is also
 * the open state: reads and PcmLength give 0 while it is null.
 */
#include "audio/mpeg/mpeg_stream.h"

#include "audio/mpeg/mpeg_file_player.h"

MpegStream::MpegStream() : hooks_(DefaultMpegReportHooks()) {}

MpegStream::~MpegStream() = default;

bool MpegStream::Open(MpegInput& input, long startOffset, uint32_t dataLength) {
    if (player_ != nullptr) {
        return false;
    }
    player_ = std::make_unique<CMpegFilePlayer>(input, startOffset, hooks_);
    // The 0 makes the player look for the first header itself. On failure the player is deleted
    // again, or the check above would refuse the next Open.
    if (player_->Open(0, dataLength) != 0) {
        player_.reset();
        return false;
    }
    sampleRate_ = player_->SampleRate();
    channels_ = player_->Channels();
    layer_ = player_->Layer();
    return true;
}

int MpegStream::Read(void* buffer, int byteCount) {
    return player_ != nullptr ? player_->ReadPcm(buffer, byteCount) : 0;
}

bool MpegStream::Close() {
    if (player_ == nullptr) {
        return false;
    }
    player_.reset();
    sampleRate_ = channels_ = layer_ = 0;
    return true;
}

int MpegStream::SampleRate() const {
    return sampleRate_;
}

int MpegStream::Channels() const {
    return channels_;
}

int MpegStream::Layer() const {
    return layer_;
}

uint64_t MpegStream::PcmLength() const {
    return player_ != nullptr ? player_->PcmLength() : 0;
}

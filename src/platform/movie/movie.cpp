#include "platform/movie/movie.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform::movie {

namespace {

// A decoder that keeps failing without giving a frame is given up after this many errors in a row.
constexpr int kMaxDecodeErrors = 64;
// Rows of the scaled picture are padded to this many bytes, the alignment swscale's vector code wants.
constexpr int64_t kRowAlignment = 64;
// Audio a movie may declare: sample rates (frames per second) and channels beyond these are refused.
constexpr int kMaxSourceRate = 768000;
constexpr int kMaxSourceChannels = 64;
// The weights of a mono track on the left and right outputs.
constexpr double kMonoToBoth[2] = {1.0, 1.0};
// Pictures' packets read ahead of their decoding while the sound is read ahead, at most.
constexpr size_t kMaxQueuedPackets = 256;

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof(text)) < 0) {
        return "Unknown error";
    }
    return text;
}

// Corrupt input makes FFmpeg log to stderr; failures reach the caller as return values instead.
void QuietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

AVPixelFormat LayoutFormat(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::kA1R5G5B5:
        return AV_PIX_FMT_RGB555LE;
    case PixelLayout::kR5G6B5:
        return AV_PIX_FMT_RGB565LE;
    case PixelLayout::kR8G8B8:
        return AV_PIX_FMT_BGR24;
    case PixelLayout::kA8R8G8B8:
        return AV_PIX_FMT_BGRA;
    }
    return AV_PIX_FMT_NONE;
}

bool IsFullRangeFormat(int format) {
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
           format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

struct AvFreeDeleter {
    void operator()(uint8_t* p) const { av_free(p); }
};

} // namespace

int32_t BytesPerPixel(PixelLayout layout) {
    switch (layout) {
    case PixelLayout::kA1R5G5B5:
    case PixelLayout::kR5G6B5:
        return 2;
    case PixelLayout::kR8G8B8:
        return 3;
    case PixelLayout::kA8R8G8B8:
        return 4;
    }
    return 0;
}

struct Movie::Impl {
    ~Impl() {
        DropQueued();
        DropSound();
        if (channel != nullptr) {
            sound->close(sound->context, channel);
        }
        sws_freeContext(scaler);
        av_frame_free(&pending);
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Opens the container and finds its video stream; the decoder is left alone (a reopen keeps it).
    int OpenInput(std::string* error) {
        avformat_close_input(&format);
        AVDictionary* options = nullptr;
        // Only local files: a hostile playlist inside a movie file must not reach anything else.
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        int result = avformat_open_input(&format, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (result < 0) {
            *error = ErrorText(result);
            return result;
        }
        result = avformat_find_stream_info(format, nullptr);
        if (result < 0) {
            *error = ErrorText(result);
            return result;
        }
        result = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (result < 0) {
            *error = ErrorText(result);
            return result;
        }
        if (stream >= 0 && result != stream) {
            *error = "The video stream changed";
            return AVERROR_INVALIDDATA;
        }
        stream = result;
        inputEnded = false;
        if (audioStream >= 0 &&
            av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, stream, nullptr, 0) != audioStream) {
            DropSound();
        }
        return 0;
    }

    // The audio track to the output. Any failure leaves the movie silent; the pictures play on.
    void OpenSound(const SoundOutput* output) {
        if (output == nullptr || output->open == nullptr || output->write == nullptr ||
            output->close == nullptr || output->rate < Movie::kMinSoundRate ||
            output->rate > Movie::kMaxSoundRate) {
            return;
        }
        const int found = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, stream, nullptr, 0);
        if (found < 0) {
            return;
        }
        const AVCodecParameters* parameters = format->streams[found]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (decoder == nullptr) {
            return;
        }
        audioCodec = avcodec_alloc_context3(decoder);
        audioFrame = av_frame_alloc();
        if (audioCodec == nullptr || audioFrame == nullptr ||
            avcodec_parameters_to_context(audioCodec, parameters) < 0) {
            DropSound();
            return;
        }
        audioCodec->thread_count = 1;
        if (avcodec_open2(audioCodec, decoder, nullptr) < 0) {
            DropSound();
            return;
        }
        sound = output;
        channel = output->open(output->context);
        if (channel == nullptr) {
            DropSound();
            return;
        }
        audioStream = found;
    }

    // The audio track given up: nothing more is decoded or written (what the output holds still plays).
    void DropSound() {
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerLayout);
        av_frame_free(&audioFrame);
        avcodec_free_context(&audioCodec);
        audioStream = -1;
        held.clear();
        heldStart = 0;
    }

    // Counts a failure of the audio track; too many in a row drop it. False when it was dropped.
    bool SoundFailed() {
        if (++soundErrors >= kMaxDecodeErrors) {
            DropSound();
            return false;
        }
        return true;
    }

    // One audio packet (null: the end of the input) through the decoder, its frames converted and held.
    void DecodeSound(const AVPacket* input) {
        if (audioCodec == nullptr) {
            return;
        }
        if (avcodec_send_packet(audioCodec, input) < 0) {
            if (input != nullptr) {
                SoundFailed();
            }
            return;
        }
        for (;;) {
            const int result = avcodec_receive_frame(audioCodec, audioFrame);
            if (result == AVERROR_EOF && input == nullptr && resampler != nullptr) {
                // What the conversion still holds ends the track.
                const int room = swr_get_out_samples(resampler, 0);
                if (room > 0) {
                    converted.resize(2 * static_cast<size_t>(room));
                    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted.data())};
                    Hold(swr_convert(resampler, out, room, nullptr, 0));
                }
            }
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return;
            }
            const bool kept = result == 0 && ConvertSound(*audioFrame);
            if (result == 0) {
                av_frame_unref(audioFrame);
            }
            if (kept) {
                soundErrors = 0;
            } else if (!SoundFailed()) {
                return;
            }
        }
    }

    // A decoded audio frame as stereo float frames at the output's rate, appended to what is held.
    bool ConvertSound(const AVFrame& frame) {
        const int rate = frame.sample_rate;
        const int channels = frame.ch_layout.nb_channels;
        const auto sampleFormat = static_cast<AVSampleFormat>(frame.format);
        const int64_t maxHeld = static_cast<int64_t>(Movie::kMaxSoundHeld * sound->rate);
        if (rate <= 0 || rate > kMaxSourceRate || channels <= 0 || channels > kMaxSourceChannels ||
            frame.nb_samples <= 0 || av_get_bytes_per_sample(sampleFormat) <= 0 ||
            static_cast<int64_t>(frame.nb_samples) * sound->rate / rate > maxHeld) {
            return false;
        }
        // A track without a channel order gets the usual order for its count.
        AVChannelLayout layout{};
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&layout, channels);
        } else if (av_channel_layout_copy(&layout, &frame.ch_layout) < 0) {
            return false;
        }
        if (resampler == nullptr || resamplerRate != rate || resamplerFormat != sampleFormat ||
            av_channel_layout_compare(&resamplerLayout, &layout) != 0) {
            swr_free(&resampler);
            av_channel_layout_uninit(&resamplerLayout);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, sound->rate, &layout,
                                    sampleFormat, rate, 0, nullptr) < 0 ||
                // A mono track is heard whole on both sides, not spread at -3 dB.
                (channels == 1 && swr_set_matrix(resampler, kMonoToBoth, 1) < 0) || swr_init(resampler) < 0) {
                swr_free(&resampler);
                av_channel_layout_uninit(&layout);
                return false;
            }
            resamplerRate = rate;
            resamplerFormat = sampleFormat;
            resamplerLayout = layout;
        } else {
            av_channel_layout_uninit(&layout);
        }
        const int room = swr_get_out_samples(resampler, frame.nb_samples);
        if (room <= 0) {
            return room == 0;
        }
        converted.resize(2 * static_cast<size_t>(room));
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted.data())};
        const int got = swr_convert(resampler, out, room, const_cast<const uint8_t**>(frame.extended_data),
                                    frame.nb_samples);
        if (got < 0) {
            return false;
        }
        Hold(got);
        return true;
    }

    // Appends the first `frames` converted frames to what is held; what would be held beyond the limit is
    // dropped.
    void Hold(int frames) {
        const int64_t maxHeld = static_cast<int64_t>(Movie::kMaxSoundHeld * sound->rate);
        const int64_t keep = std::clamp<int64_t>(maxHeld - HeldFrames(), 0, frames);
        if (heldStart > 0 && heldStart * 2 >= static_cast<int64_t>(held.size() / 2)) {
            held.erase(held.begin(), held.begin() + 2 * heldStart);
            heldStart = 0;
        }
        held.insert(held.end(), converted.begin(), converted.begin() + 2 * keep);
    }

    // Writes held sound up to `until` seconds from the movie's (or its pass's) start.
    void WriteSound(double until) {
        if (channel == nullptr || audioStream < 0) {
            return;
        }
        const int64_t due = static_cast<int64_t>(until * sound->rate) - soundWritten;
        ReadAheadForSound(due);
        const int64_t count = std::min<int64_t>(due, HeldFrames());
        if (count <= 0) {
            return;
        }
        const int32_t taken =
            sound->write(sound->context, channel, held.data() + 2 * heldStart,
                         static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max())));
        if (taken > 0) {
            heldStart += std::min<int64_t>(taken, count);
            soundWritten += std::min<int64_t>(taken, count);
        }
    }

    int OpenDecoder(std::string* error) {
        const AVCodecParameters* parameters = format->streams[stream]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (decoder == nullptr) {
            *error = ErrorText(AVERROR_DECODER_NOT_FOUND);
            return AVERROR_DECODER_NOT_FOUND;
        }
        codec = avcodec_alloc_context3(decoder);
        if (codec == nullptr) {
            *error = ErrorText(AVERROR(ENOMEM));
            return AVERROR(ENOMEM);
        }
        int result = avcodec_parameters_to_context(codec, parameters);
        if (result >= 0) {
            codec->thread_count = 1;
            result = avcodec_open2(codec, decoder, nullptr);
        }
        if (result < 0) {
            *error = ErrorText(result);
        }
        return result;
    }

    // Video packets from here to the end of the file.
    int64_t CountPackets() {
        int64_t count = 0;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && packet->size > 0) {
                ++count;
            }
            av_packet_unref(packet);
        }
        return count;
    }

    // The next frame of the stream into out: 0, AVERROR_EOF at its end, or another error when the decoder
    // keeps failing.
    int ReceiveNext(AVFrame* out) {
        int errors = 0;
        for (;;) {
            int result = avcodec_receive_frame(codec, out);
            if (result == 0 || result == AVERROR_EOF) {
                return result;
            }
            if (result != AVERROR(EAGAIN)) {
                // A broken frame: the decoder goes on with the next packet.
                if (++errors >= kMaxDecodeErrors) {
                    return result;
                }
            }
            if (inputEnded) {
                return AVERROR_EOF;
            }
            if (!NextPacket()) {
                // End of file, or input too broken to read on: drain what the decoder still holds.
                inputEnded = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (avcodec_send_packet(codec, packet) < 0) {
                // A packet the decoder refuses is skipped.
                ++errors;
            }
            av_packet_unref(packet);
            if (errors >= kMaxDecodeErrors) {
                return AVERROR_INVALIDDATA;
            }
        }
    }

    // The next packet of the pictures into `packet`: one read ahead for the sound first, else from the file
    // (the sound's packets on the way decoded). False once the file is over.
    bool NextPacket() {
        if (!queued.empty()) {
            av_packet_move_ref(packet, queued.front());
            av_packet_free(&queued.front());
            queued.pop_front();
            return true;
        }
        while (!fileEnded) {
            if (av_read_frame(format, packet) < 0) {
                EndOfFile();
                return false;
            }
            if (packet->stream_index == stream) {
                return true;
            }
            if (packet->stream_index == audioStream) {
                DecodeSound(packet);
            }
            av_packet_unref(packet);
        }
        return false;
    }

    void EndOfFile() {
        fileEnded = true;
        DecodeSound(nullptr);
    }

    // Reads on until `frames` of sound are held (the pictures' packets met on the way wait in the queue),
    // the file ends or enough pictures wait.
    void ReadAheadForSound(int64_t frames) {
        while (audioStream >= 0 && !fileEnded && HeldFrames() < frames && queued.size() < kMaxQueuedPackets) {
            if (av_read_frame(format, packet) < 0) {
                EndOfFile();
                return;
            }
            if (packet->stream_index == stream) {
                AVPacket* copy = av_packet_alloc();
                if (copy == nullptr) {
                    av_packet_unref(packet);
                    return;
                }
                av_packet_move_ref(copy, packet);
                queued.push_back(copy);
                continue;
            }
            if (packet->stream_index == audioStream) {
                DecodeSound(packet);
            }
            av_packet_unref(packet);
        }
    }

    void DropQueued() {
        for (AVPacket*& p : queued) {
            av_packet_free(&p);
        }
        queued.clear();
    }

    int64_t HeldFrames() const { return static_cast<int64_t>(held.size() / 2) - heldStart; }

    bool SeekStart() {
        havePending = false;
        DropQueued();
        fileEnded = false;
        const AVStream* video = format->streams[stream];
        const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
        bool sought = av_seek_frame(format, stream, start, AVSEEK_FLAG_BACKWARD) >= 0;
        if (!sought) {
            // Some containers cannot seek; opening the file again starts it over.
            std::string ignored;
            sought = OpenInput(&ignored) >= 0;
        }
        if (!sought) {
            return false;
        }
        inputEnded = false;
        avcodec_flush_buffers(codec);
        if (audioCodec != nullptr) {
            avcodec_flush_buffers(audioCodec);
        }
        // The sound starts over with the pictures.
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerLayout);
        held.clear();
        heldStart = 0;
        soundWritten = 0;
        return true;
    }

    // Keeps a scaler for the picture's current shape and the wanted output.
    bool PrepareScaler(const AVFrame* frame, int outWidth, int outHeight, AVPixelFormat outFormat) {
        const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG || IsFullRangeFormat(frame->format);
        if (scaler != nullptr && scalerKey.sourceWidth == frame->width &&
            scalerKey.sourceHeight == frame->height && scalerKey.sourceFormat == frame->format &&
            scalerKey.colorSpace == frame->colorspace && scalerKey.fullRange == fullRange &&
            scalerKey.outWidth == outWidth && scalerKey.outHeight == outHeight &&
            scalerKey.outFormat == outFormat) {
            return true;
        }
        sws_freeContext(scaler);
        scaler = sws_alloc_context();
        if (scaler == nullptr) {
            return false;
        }
        av_opt_set_int(scaler, "srcw", frame->width, 0);
        av_opt_set_int(scaler, "srch", frame->height, 0);
        av_opt_set_int(scaler, "src_format", frame->format, 0);
        av_opt_set_int(scaler, "dstw", outWidth, 0);
        av_opt_set_int(scaler, "dsth", outHeight, 0);
        av_opt_set_int(scaler, "dst_format", outFormat, 0);
        // Point sampling doubles pixels exactly; no dithering, so a colour always gives the same pixel.
        av_opt_set_int(scaler, "sws_flags", SWS_POINT, 0);
        av_opt_set_int(scaler, "sws_dither", 0, 0);
        if (sws_init_context(scaler, nullptr, nullptr) < 0) {
            sws_freeContext(scaler);
            scaler = nullptr;
            return false;
        }
        // Ignored by swscale for RGB sources.
        sws_setColorspaceDetails(scaler, sws_getCoefficients(frame->colorspace), fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        scalerKey = {frame->width, frame->height, frame->format, frame->colorspace,
                     fullRange,    outWidth,      outHeight,     outFormat};
        return true;
    }

    // Converts the picture to outWidth x outHeight pixels of the layout into `scaled`, every pixel opaque.
    bool Scale(int outWidth, int outHeight, PixelLayout layout) {
        const AVPixelFormat outFormat = LayoutFormat(layout);
        if (outFormat == AV_PIX_FMT_NONE || !PrepareScaler(picture, outWidth, outHeight, outFormat)) {
            return false;
        }
        const int64_t bytes = BytesPerPixel(layout);
        const int64_t pitch = (outWidth * bytes + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
        const int64_t size = pitch * outHeight + kRowAlignment;
        if (pitch > std::numeric_limits<int>::max() || size > std::numeric_limits<int>::max()) {
            return false;
        }
        if (scaledCapacity < size) {
            scaled.reset(static_cast<uint8_t*>(av_malloc(static_cast<size_t>(size))));
            scaledCapacity = scaled != nullptr ? size : 0;
            if (scaled == nullptr) {
                return false;
            }
        }
        scaledPitch = static_cast<int>(pitch);
        uint8_t* planes[4] = {scaled.get(), nullptr, nullptr, nullptr};
        int pitches[4] = {scaledPitch, 0, 0, 0};
        if (sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, planes, pitches) !=
            outHeight) {
            return false;
        }
        for (int row = 0; row < outHeight; ++row) {
            uint8_t* p = scaled.get() + static_cast<int64_t>(row) * scaledPitch;
            if (layout == PixelLayout::kA8R8G8B8) {
                for (int i = 0; i < outWidth; ++i) {
                    p[i * 4 + 3] = 0xFF;
                }
            } else if (layout == PixelLayout::kA1R5G5B5) {
                for (int i = 0; i < outWidth; ++i) {
                    p[i * 2 + 1] |= 0x80;
                }
            }
        }
        return true;
    }

    struct ScalerKey {
        int sourceWidth;
        int sourceHeight;
        int sourceFormat;
        int colorSpace;
        bool fullRange;
        int outWidth;
        int outHeight;
        AVPixelFormat outFormat;
    };

    std::string url; // "file:" and the native path
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;
    bool inputEnded = false;      // the demuxer is done and the decoder was told so
    bool fileEnded = false;       // the demuxer is done (the queue may still hold pictures' packets)
    std::deque<AVPacket*> queued; // the pictures' packets read ahead for the sound, owned
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr; // what CopyFrame copies
    AVFrame* pending = nullptr; // the frame after the picture, decoded ahead
    bool havePicture = false;
    bool havePending = false;
    bool currentDecoded = false; // the picture is the current frame
    SwsContext* scaler = nullptr;
    ScalerKey scalerKey{};
    std::unique_ptr<uint8_t, AvFreeDeleter> scaled;
    int64_t scaledCapacity = 0;
    int scaledPitch = 0;

    // The audio track: its stream (-1: none, or given up), decoder and conversion to the output's frames.
    const SoundOutput* sound = nullptr;
    void* channel = nullptr; // the output's channel for this movie
    int audioStream = -1;
    AVCodecContext* audioCodec = nullptr;
    AVFrame* audioFrame = nullptr;
    SwrContext* resampler = nullptr;
    int resamplerRate = 0;
    AVSampleFormat resamplerFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout resamplerLayout{};
    int soundErrors = 0;
    std::vector<float> converted; // one frame's conversion
    // Converted frames not yet written: held[2 * heldStart ..), interleaved left, right.
    std::vector<float> held;
    int64_t heldStart = 0;
    int64_t soundWritten = 0; // frames written since the movie's pass started
};

Movie::Movie(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Movie::~Movie() = default;

std::unique_ptr<Movie> Movie::Open(const char* path, uint32_t copyMode, std::string* error,
                                   const SoundOutput* sound) {
    std::string ignored;
    std::string& text = error != nullptr ? *error : ignored;
    if (path == nullptr || *path == '\0') {
        text = ErrorText(AVERROR(ENOENT));
        return nullptr;
    }
    QuietLibraryLog();
    auto impl = std::make_unique<Impl>();
    impl->url = "file:" + NativePath(path);
    impl->packet = av_packet_alloc();
    impl->picture = av_frame_alloc();
    impl->pending = av_frame_alloc();
    if (impl->packet == nullptr || impl->picture == nullptr || impl->pending == nullptr) {
        text = ErrorText(AVERROR(ENOMEM));
        return nullptr;
    }
    if (impl->OpenInput(&text) < 0 || impl->OpenDecoder(&text) < 0) {
        return nullptr;
    }
    impl->OpenSound(sound);

    AVStream* video = impl->format->streams[impl->stream];
    int64_t frames = video->nb_frames;
    if (frames <= 0) {
        // The container does not say: count the packets and start over.
        frames = impl->CountPackets();
        if (!impl->SeekStart()) {
            text = "The movie cannot be read again from its start";
            return nullptr;
        }
        video = impl->format->streams[impl->stream];
    }
    const int result = impl->ReceiveNext(impl->pending);
    if (result < 0) {
        text = result == AVERROR_EOF ? "No frame of the movie decodes" : ErrorText(result);
        return nullptr;
    }
    impl->havePending = true;
    const int width = impl->pending->width;
    const int height = impl->pending->height;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        text = "Invalid picture size";
        return nullptr;
    }

    auto movie = std::unique_ptr<Movie>(new Movie(std::move(impl)));
    movie->width_ = width;
    movie->height_ = height;
    movie->frameCount_ =
        static_cast<int32_t>(std::clamp<int64_t>(frames, 1, std::numeric_limits<int32_t>::max()));
    const AVRational rate = av_guess_frame_rate(movie->impl_->format, video, nullptr);
    const double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    movie->frameRate_ = fps > 0.0 && fps <= 1000.0 ? fps : kDefaultFrameRate;
    movie->copyMode_ = copyMode & kCopyModeMask;
    return movie;
}

double Movie::Now() const {
    if (timeSource_) {
        return timeSource_();
    }
    return static_cast<double>(PerformanceCounter()) * 1e-9;
}

bool Movie::FrameDue() {
    const double now = Now();
    if (!clockStarted_) {
        clockStarted_ = true;
        clockAnchor_ = now;
        framesSinceAnchor_ = 0;
    }
    // The small slack keeps a frame due exactly on time from being missed by rounding.
    return now + 1e-7 >= clockAnchor_ + static_cast<double>(framesSinceAnchor_) / frameRate_;
}

bool Movie::DecodeFrame() {
    Impl& m = *impl_;
    if (m.currentDecoded) {
        return true;
    }
    // After a rewind nothing is decoded ahead.
    if (!m.havePending && m.ReceiveNext(m.pending) < 0) {
        return false;
    }
    av_frame_unref(m.picture);
    av_frame_move_ref(m.picture, m.pending);
    m.havePending = false;
    m.havePicture = true;
    m.currentDecoded = true;
    WriteSound();
    // One frame ahead, so that a stream ending before the frame count its header gave is known before the
    // next NextFrame: the frames that did decode are the movie, and it wraps after them.
    if (frameIndex_ + 1 < frameCount_) {
        if (m.ReceiveNext(m.pending) >= 0) {
            m.havePending = true;
        } else {
            frameCount_ = frameIndex_ + 1;
        }
    }
    return true;
}

void Movie::WriteSound() {
    impl_->WriteSound(static_cast<double>(frameIndex_ + 1) / frameRate_ + kSoundLead);
}

bool Movie::HasSound() const {
    return impl_->channel != nullptr && impl_->audioStream >= 0;
}

int64_t Movie::SoundFramesWritten() const {
    return impl_->soundWritten;
}

void Movie::NextFrame() {
    if (clockStarted_) {
        ++framesSinceAnchor_;
        const double now = Now();
        if (now - (clockAnchor_ + static_cast<double>(framesSinceAnchor_) / frameRate_) > kMaxLag) {
            // The frame just done counts as shown now; the next one is a frame period away.
            clockAnchor_ = now;
            framesSinceAnchor_ = 1;
        }
    }
    impl_->currentDecoded = false;
    if (++frameIndex_ >= frameCount_) {
        Rewind();
    }
}

bool Movie::Rewind() {
    frameIndex_ = 0;
    impl_->currentDecoded = false;
    return impl_->SeekStart();
}

bool Movie::CopyFrame(void* pixels, int32_t pitch, int32_t width, int32_t height, int32_t x, int32_t y,
                      PixelLayout layout, uint32_t copyMode) {
    Impl& m = *impl_;
    const int64_t bytes = BytesPerPixel(layout);
    if (!m.havePicture || pixels == nullptr || width <= 0 || height <= 0 ||
        static_cast<int64_t>(pitch) < width * bytes) {
        return false;
    }
    const uint32_t mode = (copyMode & kCopyModeMask) != 0 ? copyMode & kCopyModeMask : copyMode_;
    const bool doubleWidth = mode == kCopyDoubleWidth || mode == kCopyDoubleBoth ||
                             mode == kCopyDoubleBothInterlaced || mode == kCopyDoubleWidthInterlaced;
    const bool doubleHeight = mode == kCopyDoubleHeight || mode == kCopyDoubleHeightInterlaced ||
                              mode == kCopyDoubleBoth || mode == kCopyDoubleBothInterlaced;
    const bool interlaced = mode == kCopyDoubleHeightInterlaced || mode == kCopyDoubleBothInterlaced ||
                            mode == kCopyInterlaced || mode == kCopyDoubleWidthInterlaced;
    const int outWidth = width_ * (doubleWidth ? 2 : 1);
    const int outHeight = height_ * (doubleHeight ? 2 : 1);
    if (!m.Scale(outWidth, outHeight, layout)) {
        return false;
    }

    // Clip the picture's rectangle against the buffer in 64 bits: x and y may be anything.
    const int64_t firstColumn = std::max<int64_t>(0, -static_cast<int64_t>(x));
    const int64_t endColumn = std::min<int64_t>(outWidth, static_cast<int64_t>(width) - x);
    if (endColumn <= firstColumn) {
        return true;
    }
    const size_t rowBytes = static_cast<size_t>((endColumn - firstColumn) * bytes);
    for (int64_t row = 0; row < outHeight; row += interlaced ? 2 : 1) {
        const int64_t destRow = static_cast<int64_t>(y) + row;
        if (destRow < 0) {
            continue;
        }
        if (destRow >= height) {
            break;
        }
        uint8_t* dest = static_cast<uint8_t*>(pixels) + destRow * pitch + (x + firstColumn) * bytes;
        const uint8_t* source = m.scaled.get() + row * m.scaledPitch + firstColumn * bytes;
        std::memcpy(dest, source, rowBytes);
    }
    return true;
}

void Movie::SetVolume(int32_t track, int32_t volume) {
    if (track >= 0 && track < static_cast<int32_t>(std::size(volumes_))) {
        volumes_[track] = std::clamp(volume, 0, 32768);
        const Impl& m = *impl_;
        if (track == 0 && m.channel != nullptr && m.sound->setVolume != nullptr) {
            m.sound->setVolume(m.sound->context, m.channel, static_cast<float>(volumes_[0]) / 32768.0f);
        }
    }
}

int32_t Movie::Volume(int32_t track) const {
    if (track >= 0 && track < static_cast<int32_t>(std::size(volumes_))) {
        return volumes_[track];
    }
    return 0;
}

void Movie::SetTimeSource(std::function<double()> seconds) {
    timeSource_ = std::move(seconds);
    clockStarted_ = false;
}

} // namespace platform::movie

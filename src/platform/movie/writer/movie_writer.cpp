/*
 * Encodes an array of 32-bit pixels, with optional 16-bit sound samples, into a movie file through
 * FFmpeg. WriteMovie checks the description, then fills a Writer in a fixed order: container,
 * encoders and their streams, file header, pictures with their sound, and last the drained
 * encoders and the trailer. The streams must be complete before the header is written, because the
 * header describes them. Both encoders pass their packets through the same Writer method and share
 * its one packet. Each failure returns at once and leaves the cleanup to Writer's destructor.
 */
#include "platform/movie/writer/movie_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace platform::movie {

namespace {

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// Samples of the sound track per packet.
constexpr int kSoundChunk = 1024;

// Everything one write holds, freed in any case when it goes out of scope.
struct Writer {
    // Works on a half-filled Writer too, since FFmpeg's free functions accept null. The file is
    // closed before the container context is freed, because that context holds the only pointer to
    // it.
    ~Writer() {
        av_frame_free(&soundFrame);
        avcodec_free_context(&soundCodec);
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (output != nullptr) {
            if (output->pb != nullptr) {
                avio_closep(&output->pb);
            }
            avformat_free_context(output);
        }
    }

    // Sends one frame (null: the end) and writes every packet the encoder gives back.
    int Encode(const AVFrame* source) { return Encode(codec, stream, source); }
    // An encoder may return no packet or several for one frame, so packets are read until it asks
    // for more input (EAGAIN) or is drained (EOF); both count as success. After a null source the
    // encoder takes no more frames.
    int Encode(AVCodecContext* encoder, AVStream* to, const AVFrame* source) {
        int result = avcodec_send_frame(encoder, source);
        while (result >= 0) {
            result = avcodec_receive_packet(encoder, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return 0;
            }
            if (result < 0) {
                return result;
            }
            // The muxer may choose its own time base when the header is written. With an encoder
            // base of 1/25 and a stream base of 1/1000, timestamp 3 becomes 120.
            av_packet_rescale_ts(packet, encoder->time_base, to->time_base);
            packet->stream_index = to->index;
            // Takes over the packet's data and leaves the packet blank, so it can be used again
            // for the next one.
            result = av_interleaved_write_frame(output, packet);
        }
        return result;
    }

    // The sound track's samples up to frame `end` (per channel) encoded.
    int EncodeSoundUntil(int64_t end, const std::vector<int16_t>& sound) {
        const int channels = soundCodec->ch_layout.nb_channels;
        // The vector counts the values of all channels; a last incomplete group is dropped, so 5
        // stereo values give 2 samples.
        const int64_t total = static_cast<int64_t>(sound.size()) / channels;
        end = std::min(end, total);
        // soundDone carries over between calls, so each call resumes where the last one ended.
        // From 0 to 1764 this sends chunks of 1024 and 740.
        while (soundDone < end) {
            const int count = static_cast<int>(std::min<int64_t>(kSoundChunk, end - soundDone));
            // This also resets the frame's fields, so format, rate, count and layout must be set
            // again before a buffer can be allocated.
            av_frame_unref(soundFrame);
            soundFrame->format = soundCodec->sample_fmt;
            soundFrame->sample_rate = soundCodec->sample_rate;
            soundFrame->nb_samples = count;
            int result = av_channel_layout_copy(&soundFrame->ch_layout, &soundCodec->ch_layout);
            if (result >= 0) {
                result = av_frame_get_buffer(soundFrame, 0);
            }
            if (result < 0) {
                return result;
            }
            // The sample format is interleaved, so all channels lie in the first plane.
            std::memcpy(soundFrame->data[0], sound.data() + soundDone * channels,
                        static_cast<size_t>(count) * channels * sizeof(int16_t));
            soundFrame->pts = soundDone;
            result = Encode(soundCodec, soundStream, soundFrame);
            if (result < 0) {
                return result;
            }
            soundDone += count;
        }
        return 0;
    }

    // The container context owns both streams; the stream pointers below are not freed on their
    // own.
    AVFormatContext* output = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    AVStream* soundStream = nullptr;
    AVCodecContext* soundCodec = nullptr;
    AVFrame* soundFrame = nullptr;
    // Samples per channel already sent to the sound encoder, which also serves as the next
    // timestamp.
    int64_t soundDone = 0;
};

} // namespace

// The pixels hold whole frames back to back without row padding, and their number sets the length
// of the movie. On success *error is left as it was.
bool WriteMovie(const char* path, const WriterFormat& format, const std::vector<uint32_t>& pixels,
                std::string* error, const std::vector<int16_t>& sound) {
    std::string ignored;
    std::string& text = error != nullptr ? *error : ignored;
    const size_t framePixels = static_cast<size_t>(format.width) * static_cast<size_t>(format.height);
    // Width and height are tested before the remainder, so a zero size is refused before it could
    // divide by zero. For 2 x 2 pictures, 7 pixels are refused and 8 make two frames.
    if (path == nullptr || format.width <= 0 || format.height <= 0 || format.framesPerSecond <= 0 ||
        pixels.empty() || pixels.size() % framePixels != 0 || format.soundChannels < 0 ||
        format.soundChannels > 2 || (format.soundChannels > 0 && format.soundRate <= 0)) {
        text = "Invalid movie description";
        return false;
    }

    Writer w;
    int result = avformat_alloc_output_context2(&w.output, nullptr, format.container, path);
    if (result < 0) {
        text = ErrorText(result);
        return false;
    }
    const AVCodecID codecId = format.codec == WriterCodec::kRaw ? AV_CODEC_ID_RAWVIDEO : AV_CODEC_ID_FFV1;
    const AVCodec* encoder = avcodec_find_encoder(codecId);
    if (encoder == nullptr) {
        text = ErrorText(AVERROR_ENCODER_NOT_FOUND);
        return false;
    }
    w.stream = avformat_new_stream(w.output, nullptr);
    w.codec = avcodec_alloc_context3(encoder);
    w.packet = av_packet_alloc();
    w.frame = av_frame_alloc();
    if (w.stream == nullptr || w.codec == nullptr || w.packet == nullptr || w.frame == nullptr) {
        text = ErrorText(AVERROR(ENOMEM));
        return false;
    }
    w.codec->width = format.width;
    w.codec->height = format.height;
    // One tick is one frame, so a picture's timestamp is simply its index.
    w.codec->time_base = AVRational{1, format.framesPerSecond};
    w.codec->framerate = AVRational{format.framesPerSecond, 1};
    switch (format.codec) {
    case WriterCodec::kLosslessRgb:
        w.codec->pix_fmt = AV_PIX_FMT_0RGB32;
        break;
    case WriterCodec::kLosslessYuv:
        w.codec->pix_fmt = AV_PIX_FMT_YUV444P;
        break;
    case WriterCodec::kRaw:
        w.codec->pix_fmt = AV_PIX_FMT_BGR24;
        break;
    }
    // Such containers keep the codec's setup data in their header instead of in the packets. The
    // encoder must know this before it is opened.
    if ((w.output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    result = avcodec_open2(w.codec, encoder, nullptr);
    if (result >= 0) {
        // Copied only after opening, when the encoder has produced its setup data.
        result = avcodec_parameters_from_context(w.stream->codecpar, w.codec);
    }
    if (result < 0) {
        text = ErrorText(result);
        return false;
    }
    w.stream->time_base = w.codec->time_base;
    w.stream->avg_frame_rate = w.codec->framerate;
    // Without channels soundCodec stays null, which is what the later steps test.
    if (format.soundChannels > 0) {
        const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        w.soundStream = avformat_new_stream(w.output, nullptr);
        w.soundCodec = pcm != nullptr ? avcodec_alloc_context3(pcm) : nullptr;
        w.soundFrame = av_frame_alloc();
        if (w.soundStream == nullptr || w.soundCodec == nullptr || w.soundFrame == nullptr) {
            text = "No sound track encoder";
            return false;
        }
        w.soundCodec->sample_fmt = AV_SAMPLE_FMT_S16;
        w.soundCodec->sample_rate = format.soundRate;
        w.soundCodec->time_base = AVRational{1, format.soundRate};
        av_channel_layout_default(&w.soundCodec->ch_layout, format.soundChannels);
        result = avcodec_open2(w.soundCodec, pcm, nullptr);
        if (result >= 0) {
            result = avcodec_parameters_from_context(w.soundStream->codecpar, w.soundCodec);
        }
        if (result < 0) {
            text = ErrorText(result);
            return false;
        }
        w.soundStream->time_base = w.soundCodec->time_base;
    }
    // The file is created only now, so a failure in the setup above leaves an existing file
    // untouched.
    result = avio_open(&w.output->pb, path, AVIO_FLAG_WRITE);
    if (result >= 0) {
        result = avformat_write_header(w.output, nullptr);
    }
    if (result < 0) {
        text = ErrorText(result);
        return false;
    }

    w.frame->format = w.codec->pix_fmt;
    w.frame->width = format.width;
    w.frame->height = format.height;
    // Both sizes are equal, so only the pixel format changes. The source bytes are blue, green,
    // red, alpha.
    w.scaler = sws_getContext(format.width, format.height, AV_PIX_FMT_BGRA, format.width, format.height,
                              w.codec->pix_fmt, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                              nullptr, nullptr);
    if (w.scaler == nullptr) {
        text = "No conversion to the encoder's pixel format";
        return false;
    }
    const int64_t frameCount = static_cast<int64_t>(pixels.size() / framePixels);
    for (int64_t i = 0; i < frameCount; ++i) {
        // A fresh buffer for every frame: the encoder may still hold the previous one.
        av_frame_unref(w.frame);
        w.frame->format = w.codec->pix_fmt;
        w.frame->width = format.width;
        w.frame->height = format.height;
        result = av_frame_get_buffer(w.frame, 0);
        if (result < 0) {
            text = ErrorText(result);
            return false;
        }
        const uint8_t* source[4] = {reinterpret_cast<const uint8_t*>(pixels.data() + i * framePixels),
                                    nullptr, nullptr, nullptr};
        const int sourcePitch[4] = {format.width * 4, 0, 0, 0};
        sws_scale(w.scaler, source, sourcePitch, 0, format.height, w.frame->data, w.frame->linesize);
        w.frame->pts = i;
        result = w.Encode(w.frame);
        // Multiplying before dividing keeps rounding from adding up: at 44100 Hz and 24 frames per
        // second, the first two frames end at samples 1837 and 3675.
        if (result >= 0 && w.soundCodec != nullptr) {
            // The sound of the frame's time follows it, so the two interleave as a player reads them.
            result = w.EncodeSoundUntil((i + 1) * format.soundRate / format.framesPerSecond, sound);
        }
        if (result < 0) {
            text = ErrorText(result);
            return false;
        }
    }
    // Drains the picture encoder, so frames it still holds reach the file before the trailer.
    result = w.Encode(nullptr);
    if (result >= 0 && w.soundCodec != nullptr) {
        // The limit is cut to the samples present, so sound that outlasts the pictures is written
        // as well.
        result = w.EncodeSoundUntil(std::numeric_limits<int64_t>::max(), sound);
        if (result >= 0) {
            result = w.Encode(w.soundCodec, w.soundStream, nullptr);
        }
    }
    if (result >= 0) {
        // Also writes out packets the muxer still holds for interleaving, so it must follow both
        // drains.
        result = av_write_trailer(w.output);
    }
    if (result < 0) {
        text = ErrorText(result);
        return false;
    }
    return true;
}

} // namespace platform::movie

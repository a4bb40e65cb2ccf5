#include "platform/movie/writer/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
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

// Everything one write holds, freed in any case when it goes out of scope.
struct Writer {
    ~Writer() {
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
    int Encode(const AVFrame* source) {
        int result = avcodec_send_frame(codec, source);
        while (result >= 0) {
            result = avcodec_receive_packet(codec, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return 0;
            }
            if (result < 0) {
                return result;
            }
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            result = av_interleaved_write_frame(output, packet);
        }
        return result;
    }

    AVFormatContext* output = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
};

} // namespace

bool WriteMovie(const char* path, const WriterFormat& format, const std::vector<uint32_t>& pixels,
                std::string* error) {
    std::string ignored;
    std::string& text = error != nullptr ? *error : ignored;
    const size_t framePixels = static_cast<size_t>(format.width) * static_cast<size_t>(format.height);
    if (path == nullptr || format.width <= 0 || format.height <= 0 || format.framesPerSecond <= 0 ||
        pixels.empty() || pixels.size() % framePixels != 0) {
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
    if ((w.output->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    result = avcodec_open2(w.codec, encoder, nullptr);
    if (result >= 0) {
        result = avcodec_parameters_from_context(w.stream->codecpar, w.codec);
    }
    if (result < 0) {
        text = ErrorText(result);
        return false;
    }
    w.stream->time_base = w.codec->time_base;
    w.stream->avg_frame_rate = w.codec->framerate;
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
        if (result < 0) {
            text = ErrorText(result);
            return false;
        }
    }
    result = w.Encode(nullptr);
    if (result >= 0) {
        result = av_write_trailer(w.output);
    }
    if (result < 0) {
        text = ErrorText(result);
        return false;
    }
    return true;
}

} // namespace platform::movie

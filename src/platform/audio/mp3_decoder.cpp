/*
 * Decodes MPEG audio to 16-bit PCM by letting libmpg123 pull its input through a ByteSource. Open
 * sets up the library handle, connects the source, reads the stream's format and then locks the
 * handle to it. Read fills the caller's buffer until it is full or the stream ends, and an end is
 * remembered in Impl, so later reads return 0 without calling the library.
 */
#include "platform/audio/mp3_decoder.h"

#include <mpg123.h>

#include <mutex>

namespace platform::audio {
namespace {

mpg123_ssize_t ReadFromSource(void* handle, void* out, size_t count) {
    return static_cast<mpg123_ssize_t>(static_cast<ByteSource*>(handle)->Read(out, count));
}

off_t SeekInSource(void* handle, off_t offset, int whence) {
    return static_cast<off_t>(static_cast<ByteSource*>(handle)->Seek(offset, whence));
}

// The library is initialised once for the process, even when several threads open decoders
// together; a failure is remembered too, and each later Open then returns null.
bool InitLibrary() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = mpg123_init() == MPG123_OK; });
    return ok;
}

} // namespace

struct Mp3Decoder::Impl {
    mpg123_handle* handle = nullptr;
    bool ended = false;

    // Also cleans up when Open gives up halfway, since the handle is stored here as soon as it
    // exists. The source is not owned and stays open.
    ~Impl() {
        if (handle != nullptr) {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    }
};

// Defined here because Impl is only declared in the header, and unique_ptr needs the complete type
// to delete it.
Mp3Decoder::~Mp3Decoder() = default;

std::unique_ptr<Mp3Decoder> Mp3Decoder::Open(ByteSource& source) {
    if (!InitLibrary()) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    int error = MPG123_OK;
    impl->handle = mpg123_new(nullptr, &error);
    if (impl->handle == nullptr) {
        return nullptr;
    }
    mpg123_handle* mh = impl->handle;
    // The file callbacks serve a seek from the end only with offset 0, so the decoder must not look for a
    // tag at the end; damaged input is reported by return values, never printed.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_PEEK_END, 0.0);
    // Clears the accepted formats, then allows just 16-bit output at each rate the library
    // supports, mono or stereo, so it does not choose another encoding.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) {
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    // The reader functions must be in place before the open. The pointer passed is exactly a
    // ByteSource*, which the callbacks cast back from void*.
    if (mpg123_replace_reader_handle(mh, ReadFromSource, SeekInSource, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh, &source) != MPG123_OK) {
        return nullptr;
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        (channels != 1 && channels != 2) || encoding != MPG123_ENC_SIGNED_16) {
        return nullptr;
    }
    // The format is fixed from here on: a stream that changes it later ends there.
    mpg123_format_none(mh);
    mpg123_format(mh, rate, channels, MPG123_ENC_SIGNED_16);
    std::unique_ptr<Mp3Decoder> decoder(new Mp3Decoder());
    decoder->impl_ = std::move(impl);
    decoder->rate_ = static_cast<int32_t>(rate);
    decoder->channels_ = channels;
    return decoder;
}

int32_t Mp3Decoder::Read(int16_t* out, int32_t maxFrames) {
    if (impl_->ended || maxFrames <= 0) {
        return 0;
    }
    const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(channels_);
    const size_t want = static_cast<size_t>(maxFrames) * frameBytes;
    size_t total = 0;
    while (total < want) {
        size_t done = 0;
        const int result =
            mpg123_read(impl_->handle, reinterpret_cast<unsigned char*>(out) + total, want - total, &done);
        // Counted before the result is examined, because a call that reports the end may still
        // have delivered bytes.
        total += done;
        if (result == MPG123_OK) {
            continue;
        }
        // A format report is not always a change: when rate, channels and encoding match those
        // found in Open, decoding goes on.
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(impl_->handle, &rate, &channels, &encoding);
            if (rate == rate_ && channels == channels_ && encoding == MPG123_ENC_SIGNED_16) {
                continue;
            }
        }
        impl_->ended = true;
        break;
    }
    // A partial frame at the end of damaged data is dropped.
    return static_cast<int32_t>(total / frameBytes);
}

} // namespace platform::audio

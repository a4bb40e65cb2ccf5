/*
 * Draws short intro movies in memory, packs them as uncompressed AVI files and writes these into
 * the demo's folders. A movie number picks a row of a constant table, from which the pictures and
 * a rising tone are made; both go to the encoder, which returns the whole file as bytes. The
 * encoder lays out headers, then picture and sound chunks in turn, then an index, using a small
 * chunk writer that fills in sizes afterwards. Failure travels as an empty result from the
 * builders and as false with a message from the writing step.
 */
#include "lib/movie_content.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "lib/paint.h"

namespace tools {
namespace {

// The frame count sets the length of the sound as well as the pictures, so the two end together.
// The band colour has red above green above blue, the order DibRows takes apart.
struct IntroMovie {
    const char* name;
    int frames;
    uint32_t band;
    double tone; // Hz at the start; it rises an octave
};
// A movie's number is its position here, so reordering the rows changes which movie a caller gets.
constexpr IntroMovie kIntroMovies[kIntroMovieCount] = {{"Intro.bik", 40, 0xFFC02018, 220.0},
                                                       {"IntroShort.bik", 50, 0xFF20A040, 330.0}};

// Little-endian writer of RIFF chunks: a chunk's size is patched when it closes.
class Riff {
public:
    // Copies exactly four characters and no terminator, so the string must have at least four.
    void Tag(const char* fourcc) { bytes_.insert(bytes_.end(), fourcc, fourcc + 4); }
    // Only the low 16 bits are kept; U32 relies on this and sends the low half first.
    void U16(uint32_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    // Opens a chunk (or a RIFF / LIST with its form type); the offset of its size field.
    size_t Open(const char* fourcc, const char* form = nullptr) {
        Tag(fourcc);
        const size_t at = bytes_.size();
        U32(0);
        if (form != nullptr) {
            Tag(form);
        }
        return at;
    }
    // The size runs from behind the size field to the current end of the buffer, so nested chunks
    // must be closed innermost first, and before anything that follows them is written. The zero
    // byte keeps the next chunk on an even offset.
    void Close(size_t at) {
        if ((bytes_.size() & 1) != 0) {
            bytes_.push_back(0);
        }
        const uint32_t size = static_cast<uint32_t>(bytes_.size() - at - 4);
        for (int i = 0; i < 4; ++i) {
            bytes_[at + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
        }
    }
    void Append(const uint8_t* data, size_t size) { bytes_.insert(bytes_.end(), data, data + size); }
    size_t Size() const { return bytes_.size(); }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// One picture as the bottom-up blue, green, red rows of a DIB, each padded to four bytes.
std::vector<uint8_t> DibRows(const Image& image) {
    // Rounds the row up to a multiple of four: 5 pixels take 15 bytes and get a stride of 16. The
    // padding stays zero from the vector's initial fill.
    const size_t stride = (static_cast<size_t>(image.width) * 3 + 3) & ~static_cast<size_t>(3);
    std::vector<uint8_t> rows(stride * static_cast<size_t>(image.height), 0);
    for (int32_t y = 0; y < image.height; ++y) {
        // Picture row 0 lands in the last stride, which turns the image upside down as the
        // positive height in the format header demands.
        uint8_t* row = rows.data() + stride * static_cast<size_t>(image.height - 1 - y);
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            row[3 * x] = static_cast<uint8_t>(p);
            row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(p >> 16);
        }
    }
    return rows;
}

// A tone rising an octave over the movie, faded in and out.
std::vector<int16_t> Tone(int frames, double from) {
    // Multiplying before dividing avoids rounding the samples per frame down first and losing
    // length over the movie.
    const int samples = frames * kIntroMovieSoundRate / kIntroMovieFramesPerSecond;
    std::vector<int16_t> sound(static_cast<size_t>(samples));
    double phase = 0.0;
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / samples;
        // The phase is summed step by step because the pitch changes; computing it afresh from the
        // current pitch would give a different sweep. The step grows with 1 + t, so 220 Hz climbs
        // towards 440 Hz.
        phase += 2.0 * 3.141592653589793 * from * (1.0 + t) / kIntroMovieSoundRate;
        // Full level holds between the first and last tenth. At t = 0.05 the factor is 0.5, and
        // the start from zero avoids a click. The peak of 6000 stays well inside 16 bits.
        const double envelope = std::min(1.0, std::min(t, 1.0 - t) * 10.0);
        sound[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(6000.0 * envelope * std::sin(phase)));
    }
    return sound;
}

} // namespace

const char* IntroMovieName(int movie) {
    return movie >= 0 && movie < kIntroMovieCount ? kIntroMovies[movie].name : nullptr;
}

// An unknown movie gives 0, which no row of the table uses as its colour.
uint32_t IntroMovieBandColour(int movie) {
    return movie >= 0 && movie < kIntroMovieCount ? kIntroMovies[movie].band : 0;
}

std::vector<Image> IntroMovieFrames(int movie) {
    std::vector<Image> frames;
    if (movie < 0 || movie >= kIntroMovieCount) {
        return frames;
    }
    const IntroMovie& m = kIntroMovies[movie];
    constexpr int kBandTop = kIntroMovieHeight * 2 / 5;
    constexpr int kBandHeight = kIntroMovieHeight / 5;
    for (int f = 0; f < m.frames; ++f) {
        Image image(kIntroMovieWidth, kIntroMovieHeight, kIntroMovieBackground);
        // Using f + 1 makes the band visible from the first picture and exactly full width in the
        // last: with 40 frames it goes from a fortieth to the whole.
        const int across = kIntroMovieWidth * (f + 1) / m.frames;
        image.Fill(0, kBandTop, across, kBandHeight, m.band);
        // The text joins in the second half and reaches its full colour halfway through that. With
        // 40 frames the weight is 0.05 at frame 20, 0.95 at frame 29 and 1 from frame 30 on.
        if (2 * f >= m.frames) {
            const double shown = static_cast<double>(2 * f - m.frames + 1) / m.frames;
            const uint32_t colour = Mix(kIntroMovieBackground, 0xFFFFD040, std::min(1.0, 2.0 * shown));
            DrawTextFitted(image, 0, 8, kIntroMovieWidth, kBandTop - 12, "VARONDA", colour, 3);
        }
        frames.push_back(std::move(image));
    }
    return frames;
}

// Returns an empty vector for input it can't encode. Empty sound is valid and gives a file with
// one stream, in which case the sound rate is not looked at.
std::vector<uint8_t> EncodeAvi(const std::vector<Image>& frames, int framesPerSecond,
                               const std::vector<int16_t>& sound, int soundRate) {
    if (frames.empty() || framesPerSecond <= 0 || (!sound.empty() && soundRate <= 0)) {
        return {};
    }
    const int32_t width = frames[0].width;
    const int32_t height = frames[0].height;
    // One header describes all pictures, so they must share a size, and the pixel count must match
    // because DibRows reads every pixel. The limit of 4096 keeps a picture's byte count within 32
    // bits.
    for (const Image& frame : frames) {
        if (frame.width != width || frame.height != height || width <= 0 || height <= 0 || width > 4096 ||
            height > 4096 ||
            frame.pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
            return {};
        }
    }
    const uint32_t count = static_cast<uint32_t>(frames.size());
    const uint32_t frameBytes = static_cast<uint32_t>(((static_cast<size_t>(width) * 3 + 3) & ~size_t{3}) *
                                                      static_cast<size_t>(height));
    const bool audio = !sound.empty();
    // The sound is cut into one piece per picture, the last taking what is left.
    const size_t perFrame = audio ? sound.size() / count : 0;

    Riff riff;
    const size_t file = riff.Open("RIFF", "AVI ");
    const size_t hdrl = riff.Open("LIST", "hdrl");
    const size_t avih = riff.Open("avih");
    // Microseconds per picture, rounded down: 30 pictures a second give 33333. The stream header
    // below holds the exact rate.
    riff.U32(static_cast<uint32_t>(1000000 / framesPerSecond));
    riff.U32(frameBytes * static_cast<uint32_t>(framesPerSecond));
    riff.U32(0);
    riff.U32(0x10); // an index follows the movie
    riff.U32(count);
    riff.U32(0);
    riff.U32(audio ? 2 : 1);
    riff.U32(frameBytes);
    riff.U32(static_cast<uint32_t>(width));
    riff.U32(static_cast<uint32_t>(height));
    for (int i = 0; i < 4; ++i) {
        riff.U32(0);
    }
    riff.Close(avih);

    const size_t videoList = riff.Open("LIST", "strl");
    const size_t videoHeader = riff.Open("strh");
    riff.Tag("vids");
    riff.U32(0); // no handler: uncompressed
    riff.U32(0);
    riff.U16(0);
    riff.U16(0);
    riff.U32(0);
    // Rate divided by scale is the picture rate, here a whole number over 1.
    riff.U32(1);
    riff.U32(static_cast<uint32_t>(framesPerSecond));
    riff.U32(0);
    riff.U32(count);
    riff.U32(frameBytes);
    riff.U32(0xFFFFFFFF);
    riff.U32(0);
    riff.U16(0);
    riff.U16(0);
    riff.U16(static_cast<uint32_t>(width));
    riff.U16(static_cast<uint32_t>(height));
    riff.Close(videoHeader);
    const size_t videoFormat = riff.Open("strf");
    riff.U32(40);
    riff.U32(static_cast<uint32_t>(width));
    riff.U32(static_cast<uint32_t>(height)); // positive: rows bottom-up
    riff.U16(1);
    riff.U16(24);
    riff.U32(0); // BI_RGB
    riff.U32(frameBytes);
    for (int i = 0; i < 4; ++i) {
        riff.U32(0);
    }
    riff.Close(videoFormat);
    riff.Close(videoList);

    if (audio) {
        const size_t audioList = riff.Open("LIST", "strl");
        const size_t audioHeader = riff.Open("strh");
        riff.Tag("auds");
        riff.U32(0);
        riff.U32(0);
        riff.U16(0);
        riff.U16(0);
        riff.U32(0);
        riff.U32(2); // a block: one 16-bit sample
        riff.U32(static_cast<uint32_t>(soundRate) * 2);
        riff.U32(0);
        riff.U32(static_cast<uint32_t>(sound.size()));
        // The largest piece in bytes, which is the last one, since it also takes the remainder.
        riff.U32(static_cast<uint32_t>(perFrame + sound.size() % count) * 2);
        riff.U32(0xFFFFFFFF);
        riff.U32(2);
        for (int i = 0; i < 4; ++i) {
            riff.U16(0);
        }
        riff.Close(audioHeader);
        const size_t audioFormat = riff.Open("strf");
        riff.U16(1); // PCM
        riff.U16(1);
        riff.U32(static_cast<uint32_t>(soundRate));
        riff.U32(static_cast<uint32_t>(soundRate) * 2);
        riff.U16(2);
        riff.U16(16);
        riff.Close(audioFormat);
        riff.Close(audioList);
    }
    riff.Close(hdrl);

    struct IndexEntry {
        const char* id;
        uint32_t offset;
        uint32_t size;
    };
    std::vector<IndexEntry> index;
    const size_t movi = riff.Open("LIST", "movi");
    // Open returned the offset of the size field, and the form type sits four bytes behind it. The
    // first picture's index offset is therefore 4.
    const size_t moviData = movi + 4; // offsets count from the "movi" form type
    size_t soundAt = 0;
    for (uint32_t f = 0; f < count; ++f) {
        const std::vector<uint8_t> rows = DibRows(frames[f]);
        // The entry must be taken before the chunk is opened, while the buffer's end is still
        // where the chunk's tag will go. The digits in the tag are the stream number, in the order
        // the stream lists were written.
        index.push_back({"00db", static_cast<uint32_t>(riff.Size() - moviData), frameBytes});
        const size_t chunk = riff.Open("00db");
        riff.Append(rows.data(), rows.size());
        riff.Close(chunk);
        if (audio) {
            // With 1000 samples and 3 pictures the pieces are 333, 333 and 334, so no sample is
            // dropped.
            const size_t samples = f + 1 == count ? sound.size() - soundAt : perFrame;
            std::vector<uint8_t> pcm(samples * 2);
            for (size_t i = 0; i < samples; ++i) {
                const uint16_t v = static_cast<uint16_t>(sound[soundAt + i]);
                pcm[2 * i] = static_cast<uint8_t>(v);
                pcm[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            }
            soundAt += samples;
            index.push_back(
                {"01wb", static_cast<uint32_t>(riff.Size() - moviData), static_cast<uint32_t>(pcm.size())});
            const size_t piece = riff.Open("01wb");
            riff.Append(pcm.data(), pcm.size());
            riff.Close(piece);
        }
    }
    riff.Close(movi);
    const size_t idx1 = riff.Open("idx1");
    for (const IndexEntry& entry : index) {
        riff.Tag(entry.id);
        riff.U32(0x10); // each picture stands alone
        riff.U32(entry.offset);
        riff.U32(entry.size);
    }
    riff.Close(idx1);
    riff.Close(file);
    // Bytes gives a reference to the member, so without the move the whole file would be copied.
    return std::move(riff.Bytes());
}

std::vector<uint8_t> BuildIntroMovie(int movie) {
    // Checked here because the table is indexed directly for the tone.
    if (movie < 0 || movie >= kIntroMovieCount) {
        return {};
    }
    return EncodeAvi(IntroMovieFrames(movie), kIntroMovieFramesPerSecond,
                     Tone(kIntroMovies[movie].frames, kIntroMovies[movie].tone), kIntroMovieSoundRate);
}

// Stops at the first file that fails; files already written stay on disk and in the list. Both
// pointers may be null.
bool WriteDemoMovies(const std::string& demoFolder, std::vector<std::string>* written, std::string* error) {
    for (const DemoMovieFile& file : kDemoMovieFiles) {
        const std::filesystem::path folder = std::filesystem::path(demoFolder) / file.folder;
        std::error_code made;
        // With an error code this doesn't throw. The code isn't examined; the write below decides
        // success.
        std::filesystem::create_directories(folder, made);
        // The table's movie numbers must be in range, as IntroMovieName returns null otherwise.
        const std::string path = (folder / IntroMovieName(file.movie)).string();
        std::string why;
        if (!WriteFileBytes(path, BuildIntroMovie(file.movie), &why)) {
            if (error != nullptr) {
                *error = path + ": " + why;
            }
            return false;
        }
        if (written != nullptr) {
            written->push_back(path);
        }
    }
    return true;
}

} // namespace tools

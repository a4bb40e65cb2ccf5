/*
 * Turns the text of a scene file into views, lights, groups and instances of a scene. The
 * tokenizer reduces the data one line at a time and answers key lookups on the current line; the
 * reader asks for each key it knows and ignores the rest. Top-level lines set scene values or open
 * a block, and a block's reader keeps pulling lines from the same tokenizer up to the closing
 * brace. Nested views and instances recurse with that tokenizer, while an included file gets its
 * own. Include depth and block depth are kept in the reader and bound both recursions.
 */
#include "engine/scn_reader.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/actor_manager.h"
#include "engine/animation.h"
#include "engine/animation_track.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/engine_files.h"
#include "engine/engine_internal.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/light.h"
#include "engine/mas_archive.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "engine/view.h"
#include "engine/vis_group.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// One KEY=VALUE pair of a reduced line, as offsets into it. The value ends at the next blank, or after the
// closing quote of a value that begins with a double quote.
struct KeyValue {
    size_t keyStart = 0;
    size_t keyEnd = 0;
    size_t valueStart = 0;
    size_t valueEnd = 0;
};

// The next pair from position on; false when the line holds no further one. Words without "=" between the
// pairs are passed over.
bool NextPair(const char* line, size_t& position, KeyValue& pair) {
    size_t p = position;
    for (;;) {
        while (IsBlank(line[p])) {
            ++p;
        }
        if (line[p] == '\0') {
            position = p;
            return false;
        }
        const size_t wordStart = p;
        while (line[p] != '\0' && line[p] != '=' && !IsBlank(line[p])) {
            ++p;
        }
        // A word without "=" restarts the search. In "A = 5" the words "A" and "5" are passed over
        // and the "=" between them forms a pair with an empty key and an empty value, so a key,
        // its "=" and its value must be written without blanks.
        if (line[p] != '=') {
            continue;
        }
        pair.keyStart = wordStart;
        pair.keyEnd = p;
        ++p;
        pair.valueStart = p;
        // Both quotes stay part of the value. Blanks inside them do not end it, and without a
        // closing quote the value runs to the end of the line.
        if (line[p] == '"') {
            ++p;
            while (line[p] != '\0' && line[p] != '"') {
                ++p;
            }
            if (line[p] == '"') {
                ++p;
            }
        } else {
            while (line[p] != '\0' && !IsBlank(line[p])) {
                ++p;
            }
        }
        pair.valueEnd = p;
        position = p;
        return true;
    }
}

// Compares the whole key without regard to case, so SIZE does not match a longer key that begins
// with it. The empty key of a stray "=" matches nothing.
bool KeyEquals(const char* line, const KeyValue& pair, const char* key) {
    const size_t length = pair.keyEnd - pair.keyStart;
    if (length == 0 || std::strlen(key) != length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        if (UpperAscii(line[pair.keyStart + i]) != UpperAscii(key[i])) {
            return false;
        }
    }
    return true;
}

// Copies [begin, end) upper-cased into out, cut to size - 1 characters.
void CopyUpperPart(const char* begin, const char* end, char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return;
    }
    size_t n = static_cast<size_t>(end - begin);
    // One place is kept for the terminating NUL: a size of 8 takes at most 7 characters.
    if (n > size - 1) {
        n = size - 1;
    }
    for (size_t i = 0; i < n; ++i) {
        out[i] = UpperAscii(begin[i]);
    }
    out[n] = '\0';
}

// Walks "(a,b,c,d)": the first character is skipped and each number starts after the character that ended
// the previous one. Never moves past the terminating NUL.
template <typename T, typename Parse> void ReadNumbers(const char* value, T* const (&outs)[4], Parse parse) {
    const char* p = value[0] != '\0' ? value + 1 : value;
    // Every non-null output is written, with 0 where the text has run out, so a short list also
    // replaces the caller's defaults. "(60)" read into two outputs gives 60 and 0. An empty place
    // works the same way: in "(,5)" the first parse stops at once on the comma and yields 0, and
    // the second yields 5.
    for (T* out : outs) {
        T number = 0;
        char* end = nullptr;
        if (*p != '\0') {
            number = parse(p, &end);
            p = *end != '\0' ? end + 1 : end;
        }
        if (out != nullptr) {
            *out = number;
        }
    }
}

} // namespace

// Keeps the pointer and copies nothing, so the data must outlive the reading. Null data counts as
// size 0, which makes the first ReadLine report the end. The call also resets the state, so a
// tokenizer can be given new data after reaching its end.
void ScnTokenizer::SetData(const char* data, size_t size) {
    data_ = data;
    size_ = data != nullptr ? size : 0;
    position_ = 0;
    state_ = kContent;
    line_[0] = '\0';
    value_[0] = '\0';
    equalsCount_ = 0;
}

// Loads the next line into line_, has ParseLine reduce and classify it, and returns the state. The
// end of the data is sticky: further calls keep returning kEndOfData, which lets nested block
// readers all stop on a file that ends inside a block.
int32_t ScnTokenizer::ReadLine() {
    value_[0] = '\0';
    if (state_ == kEndOfData || position_ >= size_) {
        state_ = kEndOfData;
        line_[0] = '\0';
        equalsCount_ = 0;
        return state_;
    }
    size_t length = 0;
    bool cut = false;
    while (position_ < size_) {
        const char c = data_[position_++];
        if (c == '\n') {
            break;
        }
        if (length < kMaxLineLength) {
            line_[length++] = c;
        } else {
            // The rest of an overlong line is consumed but not stored, so the next call starts at
            // a true line start and not in the middle of this one.
            cut = true;
        }
    }
    // Drops the carriage return of a CR LF ending. After a cut the last stored character is not
    // the end of the line, so it is left alone.
    if (!cut && length > 0 && line_[length - 1] == '\r') {
        --length;
    }
    line_[length] = '\0';
    ParseLine();
    return state_;
}

// Reduces line_ in place: trims it, sets the state, cuts a trailing comment, joins comma lists,
// upper-cases the keys and counts the "=" signs. The order matters, since the later steps work on
// the text the earlier ones leave, and the lookups rely on the final form.
void ScnTokenizer::ParseLine() {
    equalsCount_ = 0;
    // A NUL byte in the file ends the line's text there.
    size_t length = std::strlen(line_);
    size_t start = 0;
    while (start < length && IsBlank(line_[start])) {
        ++start;
    }
    while (length > start && IsBlank(line_[length - 1])) {
        --length;
    }
    // Source and target overlap when the line has leading blanks, which memmove allows and memcpy
    // does not.
    std::memmove(line_, line_ + start, length - start);
    length -= start;
    line_[length] = '\0';

    // Blank lines share the comment state, so callers skip both with one test and Locate refuses
    // both.
    if (length == 0 || (line_[0] == '/' && line_[1] == '/')) {
        state_ = kComment;
        return;
    }
    // Decided on the trimmed line before the trailing comment is cut: the brace has to be the last
    // character of the line as written. A line such as "POS=(1,2,3) }" is a block end as well, and
    // NextBlockLine does not hand it to the block's reader.
    state_ = line_[length - 1] == '}' ? kBlockEnd : kContent;

    if (char* comment = std::strstr(line_, "//"); comment != nullptr) {
        *comment = '\0';
        length = static_cast<size_t>(comment - line_);
        while (length > 0 && IsBlank(line_[length - 1])) {
            line_[--length] = '\0';
        }
    }

    // Removes blanks that follow a comma, because a blank would end the value: "POS=(1, 2, 3)"
    // becomes "POS=(1,2,3)". A blank before a comma stays and still ends the value there.
    size_t out = 0;
    for (size_t in = 0; in < length; ++in) {
        if (IsBlank(line_[in]) && out > 0 && line_[out - 1] == ',') {
            continue;
        }
        line_[out++] = line_[in];
    }
    line_[out] = '\0';

    // Only keys are upper-cased; values keep their case until a getter copies them. The change is
    // made in place and keeps the length, so the offsets NextPair works with stay valid.
    size_t position = 0;
    KeyValue pair;
    while (NextPair(line_, position, pair)) {
        for (size_t i = pair.keyStart; i < pair.keyEnd; ++i) {
            line_[i] = UpperAscii(line_[i]);
        }
    }
    // Counts each "=" on the line, including those inside values. Locate takes a count of exactly
    // 1 as proof that the line holds a single pair.
    for (size_t i = 0; i < out; ++i) {
        if (line_[i] == '=') {
            ++equalsCount_;
        }
    }
}

// Finds the first pair with this key and copies its value into value_, where the getters pick it
// up; each lookup overwrites the last. The first match decides, and an empty value is reported
// like a missing key. Lines in the block-end state can still be searched.
bool ScnTokenizer::Locate(const char* key, bool wholeRest) {
    value_[0] = '\0';
    if (key == nullptr || state_ == kComment || state_ == kEndOfData) {
        return false;
    }
    size_t position = 0;
    KeyValue pair;
    while (NextPair(line_, position, pair)) {
        if (!KeyEquals(line_, pair, key)) {
            continue;
        }
        // With a single pair on the line the value may contain blanks: "INSTANCE=BIG HOUSE" yields
        // "BIG HOUSE". In "INSTANCE=BIG HOUSE X=1" there are two "=" signs, so the value ends at
        // the blank and is "BIG".
        const size_t end = wholeRest && equalsCount_ == 1 ? std::strlen(line_) : pair.valueEnd;
        const size_t n = end - pair.valueStart;
        // The value is a piece of line_, so value_ needs at least the same size to hold it with
        // its NUL.
        std::memcpy(value_, line_ + pair.valueStart, n);
        value_[n] = '\0';
        return n > 0;
    }
    return false;
}

int32_t ScnTokenizer::FindKey(const char* key) {
    return Locate(key, true) ? 1 : 0;
}

// Splits the value at commas and copies the parts upper-cased, each cut to its buffer. "a,b,c"
// gives "A" and "B" and drops the rest; without a comma the second part becomes empty. When the
// key is missing it returns 0 and leaves both buffers as they were, which callers use to keep
// defaults.
int32_t ScnTokenizer::GetStrings(const char* key, char* first, size_t firstSize, char* second,
                                 size_t secondSize) {
    if (!Locate(key, true)) {
        return 0;
    }
    const char* firstEnd = std::strchr(value_, ',');
    if (firstEnd == nullptr) {
        CopyUpperPart(value_, value_ + std::strlen(value_), first, firstSize);
        if (second != nullptr && secondSize > 0) {
            second[0] = '\0';
        }
        return 1;
    }
    CopyUpperPart(value_, firstEnd, first, firstSize);
    if (second != nullptr) {
        const char* secondEnd = std::strchr(firstEnd + 1, ',');
        if (secondEnd == nullptr) {
            secondEnd = firstEnd + 1 + std::strlen(firstEnd + 1);
        }
        CopyUpperPart(firstEnd + 1, secondEnd, second, secondSize);
    }
    return 1;
}

// Reads up to four integers from a value such as "(1,2,3)"; null outputs are parsed and dropped. A
// missing key returns 0 and changes no output, while a found key writes every output that was
// passed.
int32_t ScnTokenizer::GetInts(const char* key, int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
    if (!Locate(key, false)) {
        return 0;
    }
    int32_t* const outs[4] = {a, b, c, d};
    ReadNumbers(value_, outs, [](const char* p, char** end) {
        const long number = std::strtol(p, end, 10);
        // long may be wider than 32 bits, so a large number is held at the limit and does not
        // wrap: 3000000000 becomes 2147483647.
        if (number > INT32_MAX) {
            return INT32_MAX;
        }
        if (number < INT32_MIN) {
            return INT32_MIN;
        }
        return static_cast<int32_t>(number);
    });
    return 1;
}

int32_t ScnTokenizer::GetFloats(const char* key, float* a, float* b, float* c, float* d) {
    if (!Locate(key, false)) {
        return 0;
    }
    float* const outs[4] = {a, b, c, d};
    ReadNumbers(value_, outs, [](const char* p, char** end) {
        const float number = std::strtof(p, end);
        // strtof accepts "inf" and "nan" and returns infinity on overflow; all of these become 0
        // so that they do not spread into positions and ranges.
        return std::isfinite(number) ? number : 0.0f;
    });
    return 1;
}

namespace {

constexpr const char* kIllegalSceneName = "Illegal scene file name %s";
constexpr const char* kSceneNotFound = "Could not locate scene file %s";
constexpr const char* kIncludesItself = "Scene file %s includes itself";
constexpr const char* kNestedTooDeeply = "Scene files nested too deeply %s";
constexpr const char* kBlocksTooDeep = "Scene blocks nested too deeply in %s";
constexpr const char* kNoEngine = "No engine to load %s";

constexpr float kDegreesToRadians = 0.01745433f;
constexpr int32_t kViewColour = 72;
constexpr float kDefaultLightRange = 100.0f;
constexpr float kLodUnchanged = -1.0f;
constexpr uint32_t kChildInstance = 0x8;
constexpr uint32_t kFlagNoChange = 0x200;
constexpr uint32_t kFontFlags = 0x10801;

// A value read as a string and compared with TRUE.
bool ReadTrue(ScnTokenizer& t, const char* key, bool* isTrue) {
    // Seven characters are enough: a longer word is cut but still differs from TRUE. Any value
    // other than TRUE counts as false, and a missing key leaves the result untouched.
    char value[8];
    if (t.GetStrings(key, value, sizeof value, nullptr, 0) == 0) {
        return false;
    }
    *isTrue = std::strcmp(value, "TRUE") == 0;
    return true;
}

void SetOrClearFlags(uint32_t& flags, uint32_t bits, bool set) {
    flags = set ? flags | bits : flags & ~bits;
}

// Loads the animation into the scene (reusing one of the same name the scene holds) and gives every surface
// of the instance a track of it, or the instance itself while it has no surface; with start the new tracks
// loop from the next frame on.
int AttachAnimation(Scene& scene, Instance* instance, const char* fileName, bool start) {
    Animation* animation = nullptr;
    if (scene.LoadAnimation(&animation, fileName, 0) == kEngineError) {
        return kEngineError;
    }
    // Without surfaces the track goes on the instance itself. The list is then searched for tracks
    // of this animation, so that tracks of other animations are not restarted.
    if (instance->firstSurface == nullptr) {
        instance->AddAnimationTrack(animation);
        for (AnimationTrack* track = instance->animationTracks; track != nullptr; track = track->next) {
            if (start && track->animation == animation) {
                track->StartLooping();
            }
        }
        return kEngineOk;
    }
    for (MeshSurface* surface = instance->firstSurface; surface != nullptr; surface = surface->next) {
        surface->AddAnimationTrack(animation);
        if (start) {
            surface->StartAnimation(animation->name);
        }
    }
    return kEngineOk;
}

// A display size times a fraction for values of at most 1.0; larger values are pixels.
float Fraction(float value, int32_t displaySize) {
    // The limit itself is a fraction: on a 640 pixel display 1.0 gives 640 and 0.5 gives 320,
    // while 2.0 stays 2 pixels.
    return value <= 1.0f ? value * static_cast<float>(displaySize) : value;
}

// Walks to the tail of the surface list, or returns null for an instance without surfaces.
// ReadInstance makes the tail the target of the surface options after a mesh load.
MeshSurface* LastSurface(const Instance* instance) {
    MeshSurface* last = instance->firstSurface;
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    return last;
}

// Drops the lines of a skipped INSTANCE block up to its end, together with the child blocks inside it (a
// line holding INSTANCE opens one). The tokenizer then stands on the block's closing line.
void SkipInstanceBlock(ScnTokenizer& t) {
    // Counts the child blocks still open. A child's INSTANCE line raises it to 1 and the child's
    // brace takes it back to 0, so the next brace is the end of the skipped block.
    int32_t depth = 0;
    for (;;) {
        const int32_t state = t.ReadLine();
        if (state == ScnTokenizer::kEndOfData) {
            return;
        }
        if (state == ScnTokenizer::kBlockEnd) {
            if (depth == 0) {
                return;
            }
            --depth;
        } else if (state == ScnTokenizer::kContent && t.FindKey("INSTANCE") != 0) {
            ++depth;
        }
    }
}

// One instance block less to read, for the loading screen.
void CountInstanceRead() {
    LoadProgress& progress = gEngineRecords.loadProgress;
    // CountInstances follows no INCLUDEFILE, so more blocks can be read than it counted. The test
    // stops the number at zero.
    if (progress.remainingInstances.load() > 0) {
        --progress.remainingInstances;
    }
    progress.Report();
}

// Reads lines up to the block's end; false at the end of the data or of the block.
bool NextBlockLine(ScnTokenizer& t) {
    for (;;) {
        const int32_t state = t.ReadLine();
        if (state == ScnTokenizer::kBlockEnd || state == ScnTokenizer::kEndOfData) {
            return false;
        }
        // A line holding just the opening brace also comes back as content. It contains no pair,
        // so each lookup on it fails and it has no effect.
        if (state == ScnTokenizer::kContent) {
            return true;
        }
    }
}

// After a child block the tokenizer stands on the child's closing line, which the parent does not read.
bool ChildConsumedLine(const ScnTokenizer& t) {
    return t.State() != ScnTokenizer::kContent;
}

} // namespace

// Loads a file and reads it into the scene; INCLUDEFILE lines come back here recursively. The name
// is upper-cased first so that the include check sees one spelling of it. On failure the error
// text is set and the caller's reading stops too.
int SceneReader::LoadScene(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') {
        SetEngineErrorName(kIllegalSceneName, fileName);
        return kEngineError;
    }
    char upper[kFileNameSize];
    if (!CopyUpperCased(fileName, upper, sizeof upper)) {
        SetEngineErrorName("File name too long %s", fileName);
        return kEngineError;
    }
    // Looks only at the files being read at this moment. A file that includes itself, directly or
    // through others, is refused, but the same file may be included twice in a row.
    for (int32_t i = 0; i < includeDepth_; ++i) {
        if (std::strcmp(includeStack_[i], upper) == 0) {
            SetEngineErrorName(kIncludesItself, upper);
            return kEngineError;
        }
    }
    if (includeDepth_ >= kMaxIncludeDepth) {
        SetEngineErrorName(kNestedTooDeeply, upper);
        return kEngineError;
    }
    EngineFile file;
    if (LoadEngineFile(upper, file, kSceneNotFound) != kEngineOk) {
        return kEngineError;
    }
    // Pushed after the load has succeeded and popped whatever ReadScene returns, so the failures
    // above leave the depth unchanged. The top entry also names the file in the messages about
    // block depth.
    std::memcpy(includeStack_[includeDepth_++], upper, sizeof upper);
    // The tokenizer points into file.bytes, which lives until this call has returned.
    const int result = ReadScene(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    --includeDepth_;
    return result;
}

// Reads top-level lines until the data ends or one fails. What earlier lines added to the scene is
// not taken back here after a failure.
int SceneReader::ReadScene(const char* data, size_t size) {
    ScnTokenizer tokenizer;
    tokenizer.SetData(data, size);
    for (;;) {
        const int32_t state = tokenizer.ReadLine();
        if (state == ScnTokenizer::kEndOfData) {
            return kEngineOk;
        }
        if (state != ScnTokenizer::kComment && ReadTopLevelLine(tokenizer) != kEngineOk) {
            return kEngineError;
        }
    }
}

// Tests the line for each top-level key in a fixed order, so one line may set several things. The
// block keys come last because a block reader moves the tokenizer on, after which the opening line
// is gone.
int SceneReader::ReadTopLevelLine(ScnTokenizer& t) {
    char name[kFileNameSize];
    // The included file is read completely before the other keys of this line. It has its own
    // tokenizer, so this line is still intact afterwards.
    if (t.GetStrings("INCLUDEFILE", name, sizeof name, nullptr, 0) != 0 && LoadScene(name) != kEngineOk) {
        return kEngineError;
    }
    if (t.GetStrings("SEARCHPATH", name, sizeof name, nullptr, 0) != 0) {
        gEngineRecords.searchPaths.AddTemporary(name);
    }
    if (t.GetStrings("GROUPMETHOD", name, sizeof name, nullptr, 0) != 0) {
        // A prefix is enough here, so any text after DYNAMIC or LINKSINGLE is ignored. Other
        // values leave the group method as it is.
        if (std::strncmp(name, "DYNAMIC", 7) == 0) {
            scene_.SetGroupMethod(Scene::kSettingDynamic);
        } else if (std::strncmp(name, "LINKSINGLE", 10) == 0) {
            scene_.SetGroupMethod(Scene::kSettingLinkSingle);
        }
    }
    if (t.GetStrings("FONTFILE", name, sizeof name, nullptr, 0) != 0) {
        if (engine_ == nullptr) {
            SetEngineErrorName(kNoEngine, name);
            return kEngineError;
        }
        Font* font = nullptr;
        if (engine_->LoadFont(&font, name, kFontFlags) != kEngineOk) {
            return kEngineError;
        }
    }
    if (t.GetStrings("MASFILE", name, sizeof name, nullptr, 0) != 0) {
        MasArchive* archive = nullptr;
        if (Engine::OpenTemporaryMasFile(&archive, name) != kEngineOk) {
            return kEngineError;
        }
    }
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
    if (t.GetInts("AMBIENTCOLOR", &r, &g, &b, nullptr) != 0) {
        scene_.SetAmbientColor(r, g, b);
    }
    if (t.GetStrings("FOGMODE", name, sizeof name, nullptr, 0) != 0) {
        if (std::strcmp(name, "LINEAR") == 0) {
            scene_.fogMode = Scene::kFogLinear;
        } else if (std::strcmp(name, "EXP") == 0) {
            scene_.fogMode = Scene::kFogExponential;
        } else if (std::strcmp(name, "EXP2") == 0) {
            scene_.fogMode = Scene::kFogSquared;
        }
    }
    if (t.GetInts("FOGCOLOR", &r, &g, &b, nullptr) != 0) {
        scene_.fogColor[0] = static_cast<int16_t>(r);
        scene_.fogColor[1] = static_cast<int16_t>(g);
        scene_.fogColor[2] = static_cast<int16_t>(b);
    }
    // These write straight into the scene; a line without the key leaves the field alone.
    t.GetFloats("FOGIN", &scene_.fogStart, nullptr, nullptr, nullptr);
    t.GetFloats("FOGOUT", &scene_.fogEnd, nullptr, nullptr, nullptr);
    t.GetFloats("FOGDENSITY", &scene_.fogDensity, nullptr, nullptr, nullptr);

    // A block reads the lines up to its end; the rest of its opening line is not read.
    char blockName[kInstanceNameSize];
    // The size passed is the length limit for the name, so the shared buffer must be as large as
    // the longer of the two limits. If a line holds two block keys, the first one tested here
    // wins.
    if (t.GetStrings("VIEW", blockName, kShortNameSize, nullptr, 0) != 0) {
        return ReadView(blockName, nullptr, t);
    }
    if (t.GetStrings("GROUP", blockName, kShortNameSize, nullptr, 0) != 0) {
        return ReadGroup(blockName, t);
    }
    if (t.GetStrings("INSTANCE", blockName, kInstanceNameSize, nullptr, 0) != 0) {
        return ReadInstance(blockName, nullptr, t);
    }
    if (t.GetStrings("LIGHT", blockName, kShortNameSize, nullptr, 0) != 0) {
        return ReadLight(blockName, t);
    }
    return kEngineOk;
}

// Gathers the settings of a VIEW block in locals and applies them after the closing brace, so the
// order of the lines matters only where a later one overrides an earlier one. Child views attach
// themselves to this view as they finish. Success hands the view to its parent or to the scene;
// each failure after creation goes through fail.
int SceneReader::ReadView(const char* name, View* parent, ScnTokenizer& t) {
    // The depth is raised by the caller around each nested block and shared by views and
    // instances. A top-level block enters with 0.
    if (blockDepth_ >= kMaxBlockDepth) {
        SetEngineErrorName(kBlocksTooDeep, includeDepth_ > 0 ? includeStack_[includeDepth_ - 1] : "");
        return kEngineError;
    }
    View* view = nullptr;
    if (scene_.CreateView(&view, name) != kEngineOk) {
        return kEngineError;
    }
    // The view is not in the scene until the block is read; a failure frees it with its children.
    auto fail = [&]() {
        scene_.DeleteView(view);
        return kEngineError;
    };
    float pos[3] = {};
    float angles[3] = {};
    float dir[3] = {};
    float fov[2] = {view->fovHorizontal, view->fovVertical};
    float clip[2] = {view->nearClip, view->farClip};
    float size[2] = {};
    float centre[2] = {};
    int32_t colour[3] = {kViewColour, kViewColour, kViewColour};
    uint32_t flags = View::kFlagParticles;
    bool byDirection = false;
    char backgroundMap[kFileNameSize] = {};
    const int32_t displayWidth = gGfxDevice.screenWidth;
    const int32_t displayHeight = gGfxDevice.screenHeight;

    while (NextBlockLine(t)) {
        char childName[kShortNameSize];
        if (t.GetStrings("VIEW", childName, sizeof childName, nullptr, 0) != 0) {
            ++blockDepth_;
            const int result = ReadView(childName, view, t);
            --blockDepth_;
            if (result != kEngineOk) {
                return fail();
            }
            if (ChildConsumedLine(t)) {
                continue;
            }
        }
        t.GetFloats("POS", &pos[0], &pos[1], &pos[2], nullptr);
        t.GetFloats("FOV", &fov[0], &fov[1], nullptr, nullptr);
        t.GetInts("COLOR", &colour[0], &colour[1], &colour[2], nullptr);
        t.GetFloats("CLIPPLANES", &clip[0], &clip[1], nullptr, nullptr);
        // ORIENT and DIR are alternatives and the later one in the block wins. On a line with
        // both, DIR wins because it is tested second.
        if (t.GetFloats("ORIENT", &angles[0], &angles[1], &angles[2], nullptr) != 0) {
            byDirection = false;
        }
        if (t.GetFloats("DIR", &dir[0], &dir[1], &dir[2], nullptr) != 0) {
            byDirection = true;
        }
        if (t.GetFloats("SIZE", &size[0], &size[1], nullptr, nullptr) != 0) {
            // Converted at once to pixels, and only when the key was found, so a value from an
            // earlier line is not scaled again.
            size[0] = Fraction(size[0], displayWidth);
            size[1] = Fraction(size[1], displayHeight);
        }
        if (t.GetFloats("CENTER", &centre[0], &centre[1], nullptr, nullptr) != 0) {
            centre[0] = Fraction(centre[0], displayWidth);
            centre[1] = Fraction(centre[1], displayHeight);
        }
        bool on = false;
        if (ReadTrue(t, "CLEAR", &on)) {
            SetOrClearFlags(flags, View::kFlagClear, on);
        }
        t.GetStrings("BGMAP", backgroundMap, sizeof backgroundMap, nullptr, 0);
    }

    if (backgroundMap[0] != '\0') {
        if (engine_ == nullptr) {
            SetEngineErrorName(kNoEngine, backgroundMap);
            return fail();
        }
        Texture* texture = nullptr;
        if (engine_->LoadTexture(&texture, backgroundMap, 0, 1) != kEngineOk) {
            return fail();
        }
        view->backgroundTexture = texture;
    }

    view->SetFieldOfView(fov[0] * kDegreesToRadians, fov[1] * kDegreesToRadians, 0);
    // Turns centre and size into a corner: on a 640 by 480 display, half size at centre 0.5 gives
    // 320 by 240 around (320, 240), so the corner is (160, 120).
    view->SetViewport(centre[0] - size[0] / 2.0f, centre[1] - size[1] / 2.0f, size[0], size[1], 0);
    view->SetClipPlanes(clip[0], clip[1]);
    // Each channel keeps its low eight bits, so 256 becomes 0 and -1 becomes 255.
    view->SetColor(static_cast<uint32_t>(colour[0]) & 0xFF, static_cast<uint32_t>(colour[1]) & 0xFF,
                   static_cast<uint32_t>(colour[2]) & 0xFF);
    // Replaces the whole flag word; bits set on the view before this line do not survive it.
    view->flags = flags;
    if (byDirection) {
        view->SetPosition(-pos[0], -pos[1], -pos[2]);
        // The target is position plus direction, negated like the position. POS (1,2,3) with DIR
        // (0,0,1) places the view at (-1,-2,-3) and looks at (-1,-2,-4).
        view->LookAt(-(pos[0] + dir[0]), -(pos[1] + dir[1]), -(pos[2] + dir[2]));
    } else {
        view->SetPositionAndOrientation(pos[0], pos[1], pos[2], angles[0], angles[1], angles[2]);
    }
    if (parent != nullptr) {
        parent->AddChild(view);
    } else {
        scene_.AddView(view);
    }
    return kEngineOk;
}

// Collects the whole block first, because the type decides how the light is created and may stand
// on any line. An unknown or missing type creates no light but still counts as success, and the
// block has been consumed either way.
int SceneReader::ReadLight(const char* name, ScnTokenizer& t) {
    char typeName[16] = {};
    float pos[3] = {};
    float dir[3] = {};
    int32_t colour[3] = {};
    float range = kDefaultLightRange;
    float intensity = 1.0f;
    bool active = true;
    while (NextBlockLine(t)) {
        t.GetStrings("TYPE", typeName, sizeof typeName, nullptr, 0);
        t.GetFloats("POS", &pos[0], &pos[1], &pos[2], nullptr);
        t.GetFloats("DIR", &dir[0], &dir[1], &dir[2], nullptr);
        t.GetInts("COLOR", &colour[0], &colour[1], &colour[2], nullptr);
        float inner = 0.0f;
        // The value is a pair and the second number is the one kept; the first is read to step
        // over it. "(0,50)" gives 50, while "(50)" gives 0 because the missing number is read as
        // 0.
        t.GetFloats("RANGE", &inner, &range, nullptr, nullptr);
        t.GetFloats("INTENSITY", &intensity, nullptr, nullptr, nullptr);
        char state[8];
        if (t.GetStrings("ACTIVE", state, sizeof state, nullptr, 0) != 0) {
            // Unlike ReadTrue, a word that is neither TRUE nor FALSE leaves the setting unchanged.
            if (std::strcmp(state, "TRUE") == 0) {
                active = true;
            } else if (std::strcmp(state, "FALSE") == 0) {
                active = false;
            }
        }
    }

    uint32_t type = 0;
    if (std::strcmp(typeName, "DIRECTIONAL") == 0) {
        type = Scene::kLightDirectional;
    } else if (std::strcmp(typeName, "STATICOMNI") == 0) {
        type = Scene::kLightStaticOmni;
    } else if (std::strcmp(typeName, "MOVINGOMNI") == 0) {
        type = Scene::kLightMovingOmni;
    }
    // A light of no known type would sit in none of the scene's lists, where nothing could find or free it.
    if (type == 0) {
        return kEngineOk;
    }
    Light* light = nullptr;
    if (scene_.CreateLight(&light, name, type) != kEngineOk) {
        return kEngineError;
    }
    if (type == Scene::kLightDirectional) {
        light->SetDirection(dir[0], dir[1], dir[2]);
    } else {
        light->SetPosition(pos[0], pos[1], pos[2]);
        light->SetRange(range);
    }
    // Packs the low eight bits of each channel with red highest: (255,128,0) becomes 0xFF8000.
    light->SetColor(Light::kDiffuse, (static_cast<uint32_t>(colour[0]) & 0xFF) << 16 |
                                         (static_cast<uint32_t>(colour[1]) & 0xFF) << 8 |
                                         (static_cast<uint32_t>(colour[2]) & 0xFF));
    light->SetIntensity(Light::kAmbient, intensity);
    light->SetIntensity(Light::kDiffuse, intensity);
    light->SetIntensity(Light::kSpecular, intensity);
    light->SetActive(active ? 1 : 0);
    return kEngineOk;
}

// Collects the names of a group's members and hands the group to the scene. It looks none of the
// names up itself. Nothing after the allocation can return early, so the group is not lost on the
// way.
int SceneReader::ReadGroup(const char* name, ScnTokenizer& t) {
    VisGroup* group = new (std::nothrow) VisGroup();
    if (group == nullptr) {
        SetEngineErrorName("Could not create group %s", name);
        return kEngineError;
    }
    group->scene = &scene_;
    char typeName[16] = {};
    while (NextBlockLine(t)) {
        char member[kShortNameSize];
        t.GetStrings("TYPE", typeName, sizeof typeName, nullptr, 0);
        // Inside a group INSTANCE and LIGHT name members and open no block, so no nested reader is
        // called and the next line still belongs to the group.
        if (t.GetStrings("INSTANCE", member, sizeof member, nullptr, 0) != 0) {
            group->AddInstanceName(member);
        }
        if (t.GetStrings("LIGHT", member, sizeof member, nullptr, 0) != 0) {
            group->AddLightName(member);
        }
        if (t.GetStrings("LINK", member, sizeof member, nullptr, 0) != 0) {
            group->AddLinkName(member);
        }
        if (t.GetStrings("ADJACENT", member, sizeof member, nullptr, 0) != 0) {
            group->AddAdjacentName(member);
        }
    }
    // An unknown or missing type stays 0 and the group is added all the same.
    uint32_t type = 0;
    if (std::strcmp(typeName, "STORAGE") == 0) {
        type = VisGroup::kTypeStorage;
    } else if (std::strcmp(typeName, "INSTANCE") == 0) {
        type = VisGroup::kTypeInstance;
    }
    group->SetName(name, type);
    scene_.AddGroup(group);
    return kEngineOk;
}

// Builds one instance from its block: meshes and animations are loaded as their lines come, and
// later option lines act on the surface loaded last. Child instances are read recursively and
// attach themselves to this one. The instance joins its parent or the scene only after the closing
// brace; until then each way out has to free it through FreeUnplacedInstance.
int SceneReader::ReadInstance(const char* name, Instance* parent, ScnTokenizer& t) {
    if (blockDepth_ >= kMaxBlockDepth) {
        SetEngineErrorName(kBlocksTooDeep, includeDepth_ > 0 ? includeStack_[includeDepth_ - 1] : "");
        return kEngineError;
    }
    CountInstanceRead();
    Instance* instance = new (std::nothrow) Instance();
    if (instance == nullptr) {
        SetEngineErrorName("Could not create instance %s", name);
        return kEngineError;
    }
    instance->flags = parent != nullptr ? kChildInstance : 0;
    instance->parent = parent;
    auto fail = [&]() {
        scene_.FreeUnplacedInstance(instance);
        return kEngineError;
    };

    // The surface that option lines apply to. It is null before the first MESHFILE and again after
    // an ANIMFILE, and surface options met in that state are ignored.
    MeshSurface* current = nullptr;
    bool shadowAdded = false;
    bool placed = false;
    float pos[3] = {};
    float angles[3] = {};

    while (NextBlockLine(t)) {
        char text[kFileNameSize];
        char second[kInstanceNameSize];
        bool on = false;

        int32_t mask = 0;
        if (t.GetInts("VISGROUPS", &mask, nullptr, nullptr, nullptr) != 0) {
            const uint32_t bits = static_cast<uint32_t>(mask);
            // Every group bit of the instance has to be in the load mask: 5 against a mask of 4
            // leaves 4, which differs, so the block is skipped; 4 against 6 is kept. A value of 0
            // passes any mask.
            if ((bits & gEngineRecords.instanceLoadMask) != bits) {
                // Reads on to the closing line before returning, so the parent finds the tokenizer
                // where a normally read child would leave it. Anything this block has loaded so
                // far is dropped with the instance.
                SkipInstanceBlock(t);
                scene_.FreeUnplacedInstance(instance);
                return kEngineOk;
            }
            instance->visibilityMask = bits;
        }
        if (t.GetStrings("INSTANCE", second, sizeof second, nullptr, 0) != 0) {
            ++blockDepth_;
            const int result = ReadInstance(second, instance, t);
            --blockDepth_;
            if (result != kEngineOk) {
                return fail();
            }
            // A child that succeeded has read up to its brace or to the end of the data. Going on
            // from here fetches the parent's next line, or ends the loop if there is none.
            if (ChildConsumedLine(t)) {
                continue;
            }
        }
        if (t.GetStrings("MESHFILE", text, sizeof text, nullptr, 0) != 0) {
            if (instance->LoadNamedMesh(name, text) != kEngineOk) {
                return fail();
            }
            // Set before the options are tested, so options on the MESHFILE line itself already
            // apply to the new surface.
            current = LastSurface(instance);
        }
        if (t.GetStrings("ANIMFILE", text, sizeof text, nullptr, 0) != 0) {
            bool start = false;
            // AUTOSTART counts only on the same line as ANIMFILE, as start is false again for each
            // animation.
            ReadTrue(t, "AUTOSTART", &start);
            if (AttachAnimation(scene_, instance, text, start) != kEngineOk) {
                return fail();
            }
            current = nullptr;
        }
        float distance = 0.0f;
        if (t.GetFloats("LODIN", &distance, nullptr, nullptr, nullptr) != 0 && current != nullptr) {
            // Each key sets one end of the range and passes kLodUnchanged for the other, so LODIN
            // and LODOUT may stand on separate lines.
            current->SetLodRange(distance, kLodUnchanged);
        }
        if (t.GetFloats("LODOUT", &distance, nullptr, nullptr, nullptr) != 0 && current != nullptr) {
            current->SetLodRange(kLodUnchanged, distance);
        }
        if (current != nullptr) {
            if (ReadTrue(t, "HATTARGET", &on)) {
                SetOrClearFlags(current->flags, MeshSurface::kFlagHeightTarget, on);
            }
            if (ReadTrue(t, "COLLTARGET", &on)) {
                SetOrClearFlags(current->flags, MeshSurface::kFlagCollisionTarget, on);
            }
            if (ReadTrue(t, "SPHERETARGET", &on)) {
                SetOrClearFlags(current->flags, MeshSurface::kFlagSphereTarget, on);
            }
            if (ReadTrue(t, "ZBUFFER", &on)) {
                // The surface flag has the opposite sense, so ZBUFFER=TRUE clears it and FALSE
                // sets it.
                SetOrClearFlags(current->flags, MeshSurface::kFlagNoDepth, !on);
            }
            // An instance adds at most one shadow, however many of its surfaces ask for it; the
            // first TRUE of either shadow key takes it.
            if (ReadTrue(t, "SHADOWCASTER", &on) && on && !shadowAdded) {
                scene_.AddShadow(current, parent);
                shadowAdded = true;
            }
            if (ReadTrue(t, "SHADOWOBJECT", &on) && on && !shadowAdded) {
                scene_.AddShadow(current, parent);
                current->flags |= MeshSurface::kFlagShadowObject;
                shadowAdded = true;
            }
            if (ReadTrue(t, "SHADOWRECEIVER", &on)) {
                SetOrClearFlags(current->flags, MeshSurface::kFlagShadowReceiver, on);
                scene_.shadowReceiverCount += on ? 1 : 0;
            }
            if (ReadTrue(t, "REFLECTOR", &on)) {
                SetOrClearFlags(current->flags, MeshSurface::kFlagReflector, on);
                scene_.reflectorCount += on ? 1 : 0;
            }
            if (ReadTrue(t, "MORPHTARGET", &on) && on) {
                current->flags |= MeshSurface::kFlagMorphTarget;
            }
        }
        // Either key alone marks the instance as placed, and the other then keeps its zeros: a
        // block with only ORIENT is placed at the origin.
        if (t.GetFloats("POS", &pos[0], &pos[1], &pos[2], nullptr) != 0) {
            placed = true;
        }
        if (t.GetFloats("ORIENT", &angles[0], &angles[1], &angles[2], nullptr) != 0) {
            placed = true;
        }
        if (ReadTrue(t, "MOVEABLE", &on)) {
            SetOrClearFlags(instance->flags, Instance::kFlagMoveable, on);
        }
        if (ReadTrue(t, "STAMP", &on)) {
            // Switching on sets the whole kStampFlags group, but switching off clears the single
            // kFlagStamp bit. BILLBOARD follows the same pattern.
            instance->flags =
                on ? instance->flags | Instance::kStampFlags : instance->flags & ~Instance::kFlagStamp;
        }
        if (ReadTrue(t, "BILLBOARD", &on)) {
            instance->flags = on ? instance->flags | Instance::kBillboardFlags
                                 : instance->flags & ~Instance::kFlagBillboard;
        }
        if (ReadTrue(t, "RENDER", &on)) {
            // Inverted: RENDER=FALSE sets the disabled bit. CHANGE below is inverted in the same
            // way.
            SetOrClearFlags(instance->flags, Instance::kFlagDisabled, !on);
        }
        if (ReadTrue(t, "CHANGE", &on)) {
            SetOrClearFlags(instance->flags, kFlagNoChange, !on);
        }
        int32_t value = 0;
        if (t.GetInts("SPECIAL1", &value, nullptr, nullptr, nullptr) != 0) {
            instance->SetSpecialValue(value, Instance::kFlagSpecial1);
        }
        if (t.GetInts("SPECIAL2", &value, nullptr, nullptr, nullptr) != 0) {
            instance->SetSpecialValue(value, Instance::kFlagSpecial2);
        }
        t.GetInts("PLANES", &instance->planeCount, nullptr, nullptr, nullptr);
        // Actor lines that name nothing registered are ignored, as the trigger fronts report them.
        char actor[ActorEntry::kNameSize];
        char response[ActorEntry::kNameSize];
        // Without an engine the actor lines are ignored and the load goes on, whereas FONTFILE and
        // BGMAP fail in that case.
        if (engine_ != nullptr) {
            if (t.GetStrings("ACTOR", actor, sizeof actor, nullptr, 0) != 0) {
                engine_->AttachActor(instance, actor, 0);
            }
            if (t.GetStrings("HATACTOR", actor, sizeof actor, nullptr, 0) != 0) {
                engine_->AttachActor(instance, actor, 1);
            }
            // The value is a pair "actor,response"; without a comma the response is passed on as
            // an empty string.
            if (t.GetStrings("RESPONSE", actor, sizeof actor, response, sizeof response) != 0) {
                engine_->BindResponse(instance, actor, response);
            }
        }
    }

    // Only the instance's own surfaces count here. One that loaded no mesh is dropped, even if it
    // holds child instances, and the load still succeeds.
    if (instance->firstSurface == nullptr) {
        scene_.FreeUnplacedInstance(instance);
        return kEngineOk;
    }
    // Done at the end because PLANES may come before or after the meshes; this way each surface
    // gets the final count.
    for (MeshSurface* s = instance->firstSurface; s != nullptr; s = s->next) {
        s->planeCount = instance->planeCount;
    }
    if (parent != nullptr) {
        parent->AttachChild(instance, 0);
    } else {
        scene_.AddInstance(instance);
    }
    // Without POS or ORIENT the call is left out and the instance keeps the position it already
    // has. The call comes after attaching, so the instance is already in its parent or the scene
    // when it is positioned.
    if (placed) {
        instance->SetPositionAndOrientation(pos[0], pos[1], pos[2], angles[0], angles[1], angles[2]);
    }
    return kEngineOk;
}

// Scans a file for the number of instances without building anything. It pairs each INSTANCE line
// with the next MESHFILE line, so the result is an estimate: a parent without a mesh before its
// child counts once together with that child, and included files are not opened.
int SceneReader::CountInstances(const char* fileName, int32_t* count) {
    if (fileName == nullptr || fileName[0] == '\0') {
        SetEngineErrorName(kIllegalSceneName, fileName);
        return kEngineError;
    }
    // A file that is only in an archive gets no count; the load goes on without, so the text stays.
    char text[EngineErrorRecord::kTextSize];
    // The error text is saved before the attempt and put back on failure, so the caller gets the
    // error code but finds the earlier message unchanged.
    CopyEngineErrorText(text, sizeof text);
    EngineFile file;
    if (LoadEngineFile(fileName, file, kSceneNotFound, kFindAsGiven | kFindSearchPaths) != kEngineOk) {
        SetEngineErrorText(text);
        return kEngineError;
    }
    ScnTokenizer t;
    t.SetData(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    int32_t found = 0;
    while (t.ReadLine() != ScnTokenizer::kEndOfData) {
        if (t.FindKey("INSTANCE") == 0) {
            continue;
        }
        // The search starts on the line after INSTANCE and passes over further INSTANCE lines. If
        // the data ends first, the outer loop stops too, because the end state is sticky.
        while (t.ReadLine() != ScnTokenizer::kEndOfData) {
            if (t.FindKey("MESHFILE") != 0) {
                ++found;
                break;
            }
        }
    }
    // Written only on success, so after a failure the caller's value is unchanged; a null pointer
    // is allowed.
    if (count != nullptr) {
        *count = found;
    }
    return kEngineOk;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class Engine;
class Scene;
struct Instance;
struct View;

// The line tokenizer of SCN scene files. The data is the whole file in memory (not owned); ReadLine cuts
// the next line at its line feed and reduces it: line end and surrounding blanks removed, a line starting
// with "//" or empty is a comment, a line whose last character is "}" ends the block, a "//" comment is cut
// off, blanks after commas are removed and keys are upper-cased (values stay as written). A content line
// holds KEY=VALUE pairs separated by blanks; a value that begins with a double quote runs to the closing
// quote (the quotes stay part of it).
class ScnTokenizer {
public:
    // ReadLine states.
    static constexpr int32_t kContent = 0;
    static constexpr int32_t kBlockEnd = 1;
    static constexpr int32_t kComment = 2;
    static constexpr int32_t kEndOfData = 3;

    // A line holds at most this many characters; the rest of a longer line is dropped.
    static constexpr size_t kLineSize = 384;
    static constexpr size_t kMaxLineLength = kLineSize - 1;

    ScnTokenizer() = default;

    // The data to read from; the tokenizer starts at its first byte.
    void SetData(const char* data, size_t size);
    // Reads and reduces the next line and returns the new state; kEndOfData at the end of the data, and on
    // every later call. A last line without a line feed is read as well.
    int32_t ReadLine();
    int32_t State() const { return state_; }
    // The reduced line (empty at the end of the data).
    const char* Line() const { return line_; }

    // 1 and the value in Value() when the line holds the key (compared without regard to case) with a
    // non-empty value, else 0. On a line with exactly one "=" the value is the rest of the line, blanks
    // included; otherwise it ends at the next blank.
    int32_t FindKey(const char* key);
    // The value FindKey found, terminated; empty before any.
    const char* Value() const { return value_; }

    // The string form: the value split at its first and second comma; the first part (and the second, when
    // second is not null) copied upper-cased and cut to fit its buffer. 1 when the key was found, else 0
    // with the outputs untouched.
    int32_t GetStrings(const char* key, char* first, size_t firstSize, char* second, size_t secondSize);
    // The numeric forms "(a,b,c,d)": the first character is skipped, then up to four numbers are read, each
    // after the character that ended the previous one; a missing or unreadable number (or one that is not
    // finite) reads as 0, and integers are clamped to the 32-bit range. The value always ends at the next
    // blank. 1 when the key was found, else 0 with the outputs untouched; null outputs are skipped.
    int32_t GetInts(const char* key, int32_t* a, int32_t* b, int32_t* c, int32_t* d);
    int32_t GetFloats(const char* key, float* a, float* b, float* c, float* d);

private:
    // The reduction rules; sets the state from the line.
    void ParseLine();
    // Finds the key; wholeRest asks for the single-"=" rule when the line has exactly one "=".
    bool Locate(const char* key, bool wholeRest);

    int32_t state_ = kContent;
    size_t position_ = 0;
    size_t size_ = 0;
    int32_t equalsCount_ = 0;
    char line_[kLineSize] = {};
    char value_[kLineSize] = {};
    const char* data_ = nullptr;
};

// Reads SCN scene files into a scene: one routine per block kind, all acting on the scene being loaded.
// Files are found in the engine's one order (as given, under each search path, in each open MAS archive;
// archive entries stored compressed are inflated). Every failure returns -1 with the last-error text set
// and leaves what was read so far in the scene; the caller releases it.
class SceneReader {
public:
    // INCLUDEFILE may nest this deep; a file that includes itself (directly or through others) fails.
    static constexpr int32_t kMaxIncludeDepth = 16;
    // VIEW and INSTANCE blocks may nest this deep.
    static constexpr int32_t kMaxBlockDepth = 64;
    // Instance names are kept up to this many characters; view, light and group names and group member
    // names up to 15; longer names are cut.
    static constexpr size_t kInstanceNameSize = 32;
    static constexpr size_t kShortNameSize = 16;
    // File names of the keys (meshes, includes, fonts, archives, maps) are cut to this size.
    static constexpr size_t kFileNameSize = 384;

    // The engine (not owned) serves fonts, background maps and actors; with none those keys fail the load
    // (fonts, maps) or are ignored (actors, as failing actor lines always are).
    SceneReader(Scene& scene, Engine* engine) : scene_(scene), engine_(engine) {}
    SceneReader(const SceneReader&) = delete;
    SceneReader& operator=(const SceneReader&) = delete;

    // Finds the file and reads it. -1 "Illegal scene file name %s" for an empty name, -1 "Could not locate
    // scene file %s" when no place holds it, -1 "Scene file %s includes itself" and "Scene files nested too
    // deeply %s" for include faults, -1 with the file layer's text when the file cannot be read whole.
    int LoadScene(const char* fileName);
    // Interprets size bytes as top-level lines. 0 or -1.
    int ReadScene(const char* data, size_t size);
    // Read one block whose opening line the tokenizer has just returned. 0 or -1.
    int ReadView(const char* name, View* parent, ScnTokenizer& tokenizer);
    int ReadLight(const char* name, ScnTokenizer& tokenizer);
    int ReadGroup(const char* name, ScnTokenizer& tokenizer);
    int ReadInstance(const char* name, Instance* parent, ScnTokenizer& tokenizer);

    // The progress pre-scan: the number of INSTANCE blocks that reach a MESHFILE line, in the file found
    // as given or under a search path (not in archives). 0, or -1 (count untouched) when no file opens;
    // -1 "Illegal scene file name %s" for an empty name.
    static int CountInstances(const char* fileName, int32_t* count);

    // Writes one view as a VIEW block of the scene format (scene_writer.cpp), indented by the number of
    // blanks (at most 252): its name, clear flag, colour, viewport (Size: width and height as fractions of
    // the screen; Center: its centre as fractions, the values the reader takes back), position, angles in
    // radians, fields of view in degrees and clip planes. 0; -1 for a null view or stream.
    static int WriteView(const View* view, std::FILE* out, int32_t indent);

private:
    int ReadTopLevelLine(ScnTokenizer& tokenizer);

    Scene& scene_;
    Engine* engine_;
    // Upper-cased names of the files being read, outermost first.
    char includeStack_[kMaxIncludeDepth][kFileNameSize] = {};
    int32_t includeDepth_ = 0;
    int32_t blockDepth_ = 0;
};

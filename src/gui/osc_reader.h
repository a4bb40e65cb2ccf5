#pragma once

#include <cstdio>

#include "core/file_line.h"
#include "core/text_buffer.h"
#include "core/text_file.h"

class AttributeSet;
class Gizmo;
class GizmoLayer;
class GizmoMan;
class GizmoPage;
struct AttributeFrame;

// The screen-script reader: reads the manager's script (plain or gzip) once, when the manager is created, and
// builds the manager's archives, attribute sets, layers, pages, gizmos, actions and symbols as it goes. Every
// line is normalised by FileLine and offered to the keys of the block it is in, in a fixed order; a line no
// key takes is ignored. Gizmo types come from the manager's factory first, then from the generic table.
// One per manager, owned by it while it loads. Main thread only.
//
// Errors: levels 0 and 1 pass silently; levels 2 and 3 write "Log\osc.err" and end the program (with a
// message box, or on stderr without a display). What ends the program is EndProgram, which tests and the
// fuzz target replace; when it returns, the reader stops reading and Load returns with what was built.
class Options_OSC_Reader {
public:
    enum Level : int {
        kUndefinedError = 0,
        kWarning = 1,
        kError = 2,
        kCriticalError = 3,
    };
    // Characters of one read (a longer line goes on as the next line), with the terminator.
    static constexpr int kLineSize = 256;
    // Quoted values: at most 127 characters.
    static constexpr int kValueSize = 128;
    // The archive pre-scan looks at this many lines that are not skipped.
    static constexpr int kMasScanLines = 33;
    // Coordinates and sizes beyond this are refused (the key does not match), so that sums stay in range.
    static constexpr int kCoordinateLimit = 1000000;
    static constexpr const char* kErrorLog = "Log\\osc.err";
    static constexpr const char* kInformationLog = "Log\\osc.information";
    static constexpr int kGenericTypeCount = 23;
    // What the first reading in the process shows before the menus: a movie that cannot be skipped, the legal
    // notice for kLegalSeconds, a movie a key skips (both from MOVIEDIR); every reading then shows the title.
    static constexpr const char* kIntroMovie = "Intro.bik";
    static constexpr const char* kIntroMovieSkippable = "IntroShort.bik";
    static constexpr const char* kLegalPicture = "Legal.bmp";
    static constexpr float kLegalSeconds = 3.0f;
    static constexpr const char* kTitlePicture = "Gametitle.bmp";
    // Set by the first reading in the process (the intro, and the commentary's first event once the script is
    // read); a test clears it to make the next reading the first.
    static inline bool firstReadingDone = false;
    // Blocks nested deeper than this (CHILD gizmos, SUBANIMFRAME frames) are skipped whole, so that a hostile
    // script cannot exhaust the stack.
    static constexpr int kMaxNesting = 64;

    // The program's end after a report at level 2 or 3: the manager's options error (a message box titled
    // "Options Error" with the text cut to 127 characters) or, without a manager, a box titled "OSC Read
    // Error"; then exit code 1. A replacement that returns makes the reader stop.
    using EndProgramHook = void (*)(GizmoMan* manager, const char* text);
    static EndProgramHook EndProgram;
    static void DefaultEndProgram(GizmoMan* manager, const char* text);

    Options_OSC_Reader() = default;
    ~Options_OSC_Reader();
    Options_OSC_Reader(const Options_OSC_Reader&) = delete;
    Options_OSC_Reader& operator=(const Options_OSC_Reader&) = delete;

    // Reads the manager's script (GizmoMan::GetScriptPath): 0, or -1 without a manager. A script that cannot
    // be opened reads as empty.
    int Load(GizmoMan* manager);
    // The manager's factory, then the generic table (without regard to case); null when neither knows it.
    Gizmo* CreateGizmo(const char* typeName);
    // The generic type of index 0 to 22 (null for 14, Generic_DropDownMenu, and out of range).
    static Gizmo* CreateGenericGizmo(int index);
    // The index of a generic type name (without regard to case), -1 when it is none.
    static int FindGenericType(const char* typeName);
    void Report(int level, const char* message);

    // Physical lines read so far, counted from 1.
    int LineNumber() const { return lineNumber_; }
    // True once a report ended the reading.
    bool Stopped() const { return stopped_; }

private:
    // The next line that is not skipped, normalised in line_; false at the end of the file (or once stopped).
    bool NextLine();
    static bool HasClose(const char* text);
    static bool HasOpen(const char* text);
    // KEY="text" with a non-empty value into value_.
    bool Text(const char* key);
    void ScanArchives();
    void ReadOptionsObject();
    void ReadLayer(const char* type);
    void ReadPage();
    // The block of a gizmo of that type: the gizmo, or null (the block skipped).
    Gizmo* ReadGizmoObject(const char* typeName);
    void ReadActions(Gizmo* gizmo, const char* listName);
    void ReadAttributeSet(const char* setName);
    void ReadFrame(AttributeSet* set, AttributeFrame* parent);
    // Lines up to the first "{" line, then "{" and "}" lines counted to the matching close.
    void SkipBlock();
    void SetSymbolFromValue();
    bool ReadRect(const char* key, int& a, int& b, int& c, int& d);
    bool ReadPair(const char* key, int& a, int& b);

    TextFile file_;
    TextBuffer scriptPath_;
    std::FILE* errorLog_ = nullptr;
    int lineNumber_ = 0;
    int depth_ = 0;
    bool listing_ = false;
    bool stopped_ = false;
    GizmoMan* manager_ = nullptr;
    GizmoLayer* layer_ = nullptr;
    GizmoPage* page_ = nullptr;
    FileLine line_;
    char value_[kValueSize] = {};
};

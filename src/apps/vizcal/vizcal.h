#pragma once

#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "platform/dialog/dialog.h"

// Vizcal, the configuration tool: one wizard dialog that chooses the display adapter and mode, reports the
// machine, can run a rendering benchmark and writes the game's configuration file ("RuvoGT.ini" in the
// current folder, through the shared configuration object). The game starts it as
//
//     vizcal <the game program's full path>
//
// in the game's folder when the configured adapter is missing or has changed; after Finish the tool starts
// that program again (no arguments, the tool's environment and folder) and does not wait for it. Started
// without an argument it only writes the file. The exit code is 0 after Finish and -1 otherwise.
namespace vizcal {

// The tool-wide state of the run, one instance (Tool()), owned by the program for its whole run.
struct ToolState {
    // The program to start after Finish: the arguments, joined by one blank each, with the blanks in
    // front skipped. Any length.
    std::string relaunchPath;
    // 1 unless the command line carried an argument.
    int32_t noRelaunch = 1;
    // -1 at start; 0 only after Finish. The exit code.
    int32_t dialogResult = -1;
    EngineHandle engine;
    void* instance = nullptr;
    // The wizard dialog; null once it is destroyed.
    platform::dialog::DialogHandle dialog = nullptr;
};

ToolState& Tool();

// Takes the relaunch path from the arguments after the program's name (argv[0], which is not looked at).
void ParseCommandLine(int argc, const char* const* argv, ToolState& tool);

// The dictionary's translation of an English text into the dictionary's shared output buffer, or the text
// itself when it has none (a null text gives ""). The next call overwrites the buffer: a caller that needs
// two texts at once copies the first. The dialog's thread only.
const char* Translate(const char* english);
// The same into a text of the caller's, for the benchmark thread.
std::string TranslateCopy(const char* english);

// Makes the wizard and runs its messages until it is closed: 0 at once unless show is 1; -1 when the
// dialog cannot be made (no display); else 0.
int RunSetupDialog(void* instance, int show);
// Delivers the dialog's pending messages without waiting: 0 when the dialog no longer exists; -1 when the
// quit request is set, else 0.
int PumpDialogMessages(platform::dialog::DialogHandle dialog);

// Starts the relaunch path as a new process when Finish ended the dialog and an argument was given; true
// when it was started.
bool Relaunch(const ToolState& tool);

// The program: start-up, the wizard, shut-down and the relaunch. Returns the dialog result.
int VizcalMain(int argc, const char* const* argv);

} // namespace vizcal

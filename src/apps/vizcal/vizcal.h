#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/dialog/dialog.h"

// Vizcal, the configuration tool: one wizard dialog that chooses the display adapter and mode, reports the
// machine, can run a rendering benchmark and writes the game's configuration file ("RuvoGT.ini" in the
// current folder, through the shared configuration object). The game starts it as
//
//     vizcal "<the game program's full path>" [<arguments for the game> ...]
//
// in the game's folder when the configured adapter is missing or has changed (the game quotes its path, so
// a path with blanks is one argument); after Finish the tool starts that program again (with the arguments
// that followed its path, the tool's environment and folder), does not wait for it, and tells the player
// when it cannot be started. Started without an argument it only writes the file. The exit code is 0 after
// Finish, 1 when the configuration cannot be had (the user's folder cannot be found or made) and -1
// otherwise.
namespace vizcal {

// The tool-wide state of the run, one instance (Tool()), owned by the program for its whole run.
struct ToolState {
    // The program to start after Finish: the first argument, with the blanks in front skipped. Any length.
    std::string relaunchPath;
    // The arguments after it, handed to the program as they are.
    std::vector<std::string> relaunchArguments;
    // 1 unless the command line carried an argument.
    int32_t noRelaunch = 1;
    // -1 at start; 0 only after Finish. The exit code.
    int32_t dialogResult = -1;
    // Why the wizard could not read the configuration (Config::Refusal); "" when it could.
    std::string configRefusal;
    EngineHandle engine;
    void* instance = nullptr;
    // The wizard dialog; null once it is destroyed.
    platform::dialog::DialogHandle dialog = nullptr;
};

ToolState& Tool();

// Takes the relaunch path and its arguments from the arguments after the program's name (argv[0], which is
// not looked at).
void ParseCommandLine(int argc, const char* const* argv, ToolState& tool);

// The dictionary's translation of an English text into the dictionary's shared output buffer, or the text
// itself when it has none (a null text gives ""). The next call overwrites the buffer: a caller that needs
// two texts at once copies the first. The dialog's thread only.
const char* Translate(const char* english);
// The same into a text of the caller's, for the benchmark thread.
std::string TranslateCopy(const char* english);

// Makes the wizard and runs its messages until it is closed: 0 at once unless show is 1; -1 when the
// dialog cannot be made (no display); else 0. A wizard that closed itself at once because the configuration
// cannot be had is not a missing display: 0, with the reason in the tool's configRefusal.
int RunSetupDialog(void* instance, int show);
// Delivers the dialog's pending messages without waiting: 0 when the dialog no longer exists; -1 when the
// quit request is set, else 0.
int PumpDialogMessages(platform::dialog::DialogHandle dialog);

// Starts the relaunch path with its arguments as a new process when Finish ended the dialog and an argument
// was given; true when it was started. When it was due but could not be started, the reason is in error.
bool Relaunch(const ToolState& tool, std::string* error = nullptr);

// The program: start-up, the wizard, shut-down and the relaunch. Returns the dialog result.
int VizcalMain(int argc, const char* const* argv);

} // namespace vizcal

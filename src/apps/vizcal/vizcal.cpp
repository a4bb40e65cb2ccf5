#include "apps/vizcal/vizcal.h"

#include <cstdio>
#include <cstring>

#include "apps/vizcal/setup_wizard.h"
#include "core/config.h"
#include "core/dict.h"
#include "engine/engine_error.h"
#include "platform/process.h"
#include "platform/window/window.h"

namespace vizcal {

ToolState& Tool() {
    static ToolState tool;
    return tool;
}

void ParseCommandLine(int argc, const char* const* argv, ToolState& tool) {
    tool.noRelaunch = 1;
    tool.relaunchPath.clear();
    tool.relaunchArguments.clear();
    if (argc < 2 || argv[1] == nullptr) {
        return;
    }
    // Blanks in front of the path are no part of it; blanks alone are no argument.
    const std::string path = argv[1];
    const size_t first = path.find_first_not_of(' ');
    if (first == std::string::npos) {
        return;
    }
    tool.relaunchPath = path.substr(first);
    tool.noRelaunch = 0;
    for (int i = 2; i < argc && argv[i] != nullptr; ++i) {
        tool.relaunchArguments.emplace_back(argv[i]);
    }
}

const char* Translate(const char* english) {
    char* output = gDictionary.Output();
    gDictionary.Translate(english != nullptr ? english : "", output, Dictionary::kOutputSize);
    return output;
}

std::string TranslateCopy(const char* english) {
    // The dictionary's table is only read once it is loaded, so any thread may look texts up into a
    // buffer of its own.
    char output[Dictionary::kOutputSize];
    gDictionary.Translate(english != nullptr ? english : "", output, Dictionary::kOutputSize);
    return output;
}

int RunSetupDialog(void* instance, int show) {
    ToolState& tool = Tool();
    tool.instance = instance;
    if (show != 1) {
        return 0;
    }
    SetupWizard wizard(tool.engine.engine, gConfig, tool);
    platform::dialog::DialogHandle dialog = platform::dialog::CreateDialog(
        SetupDialogTemplate(), SetupWizard::SetupDialogProc, reinterpret_cast<intptr_t>(&wizard));
    if (dialog == nullptr) {
        return tool.configRefusal.empty() ? -1 : 0;
    }
    platform::dialog::ShowDialog(dialog, true);
    platform::dialog::RunMessageLoop();
    // A quit that came while the dialog was still open (a signal with no dialog to close) ends it too.
    if (platform::dialog::IsDialog(tool.dialog)) {
        platform::dialog::DestroyDialog(tool.dialog);
    }
    tool.dialog = nullptr;
    return 0;
}

int PumpDialogMessages(platform::dialog::DialogHandle dialog) {
    return platform::dialog::PumpDialogMessages(dialog);
}

bool Relaunch(const ToolState& tool, std::string* error) {
    if (tool.dialogResult != 0 || tool.noRelaunch != 0) {
        return false;
    }
    return platform::StartDetachedProgram(tool.relaunchPath.c_str(), tool.relaunchArguments, error);
}

int VizcalMain(int argc, const char* const* argv) {
    ToolState& tool = Tool();
    tool.dialogResult = -1;
    tool.configRefusal.clear();
    ParseCommandLine(argc, argv, tool);
    // The tool plays no movies: its materials' video stages load and stay still.
    if (EngineHandle::Create(tool.engine, 0, 0, 0, Engine::kStartWithoutVideo) == kEngineOk) {
        // The configuration still holds its built-in folders: the file is read when the wizard opens.
        gDictionary.Load(gConfig.OptionsFolder(), "GAME.DIC");
        if (RunSetupDialog(nullptr, 1) != 0) {
            std::fprintf(stderr, "vizcal: the setup dialog cannot be shown: no display\n");
            tool.dialogResult = -1;
        } else if (!tool.configRefusal.empty()) {
            std::fprintf(stderr, "vizcal: %s\n", tool.configRefusal.c_str());
            std::fflush(stderr);
        }
        EngineHandle::Destroy(tool.engine);
    }
    std::string error;
    if (!Relaunch(tool, &error) && !error.empty()) {
        // The configuration is written either way; the player, who started the game and not the tool,
        // must learn why the game does not come back.
        const std::string text = "The game \"" + tool.relaunchPath + "\" could not be started: " + error;
        platform::MessageBox(nullptr, text.c_str(), "vizcal", platform::MB_OK | platform::MB_ICONERROR);
    }
    return tool.dialogResult;
}

} // namespace vizcal

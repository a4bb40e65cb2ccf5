#include "core/scratch_file.h"

#include "core/text_file.h"
#include "platform/private_folder.h"

std::string ScratchFilePath(const std::string& folder, const char* name) {
    const std::string preferred = folder + name;
    // Tried by making the file: asking whether the folder is writable says yes to root whatever it holds.
    TextFile probe;
    if (probe.OpenWrite(preferred.c_str(), 0, 1, true)) {
        probe.Close();
        RemoveFile(preferred.c_str());
        return preferred;
    }
    const std::string scratch = platform::PrivateScratchFolder();
    return scratch.empty() ? preferred : scratch + name;
}

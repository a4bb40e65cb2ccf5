#pragma once

#include <string>

// Where a file that is written, read back and removed at once (a generated scene) goes: in the folder
// when it takes a file there, else in this run's private scratch folder (a read-only per-user folder, where
// the game runs keeping nothing, still shows and races its cars). The folder as the configuration gives it.
std::string ScratchFilePath(const std::string& folder, const char* name);

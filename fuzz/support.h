#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the fuzz targets share. Main thread only, like the readers they drive.
namespace fuzz {

// Makes a scratch folder of this process (removed at exit) the current directory, once. Readers that take
// file names then read and write there.
void EnterScratchFolder();

// Writes the input into the named file of the scratch folder (entering it first), replacing what was there.
// The name is a plain file name (no folder).
void WriteInput(const char* name, const uint8_t* data, size_t size);

// The whole content of a file of the scratch folder; "" when it cannot be read.
std::string ReadBack(const char* name);

// The absolute path of a file of the source tree, given relative to its root (e.g. "data/demo/...").
std::string SourceFile(const char* relative);

// Copies a file of the source tree into the scratch folder (entering it first) under the plain file name;
// aborts when it cannot be read, so that a target never runs without the content it was written for.
void CopyIntoScratch(const char* relative, const char* name);

} // namespace fuzz

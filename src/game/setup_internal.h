#pragma once

#include <string>

class DirListing;

// Text and path helpers shared by the catalogue's source files; not for use outside them.
namespace setup_detail {

char UpperAscii(char c);
std::string UpperAscii(std::string text);
// Letters a-z compared without regard to case; null reads as "".
bool EqualNoCase(const char* a, const char* b);
bool StartsWithNoCase(const char* text, const char* prefix);
// <0, 0 or >0 like strcmp, letters a-z compared without regard to case.
int CompareNoCase(const char* a, const char* b);
// Copies at most size - 1 characters of text (null: "") and terminates; nothing when size <= 0.
void CopyBounded(char* out, int size, const char* text);
// The part of path after its last backslash or slash.
const char* FileNamePart(const char* path);
// The file name of path without its folder and without the extension (from the last ".").
std::string BaseName(const char* path);

// Lists the files matching pattern in folder (a folder text ending in a backslash) and all its
// sub-folders; the listed paths are relative to folder. An empty folder text is the current folder, whose
// files are listed with full paths.
void ListFiles(DirListing& listing, const char* pattern, const std::string& folder);

} // namespace setup_detail

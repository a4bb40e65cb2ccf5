/*
 * Gives the process one scratch folder and the file helpers that work in it. The first write or
 * copy creates the folder and makes it the current directory, so plain names resolve there
 * afterwards. ReadBack does not enter the folder itself, so it has to follow one of those calls.
 */
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fuzz {
namespace {

std::filesystem::path gScratch;

void RemoveScratch() {
    std::error_code error;
    // Steps out of the folder before deleting it, since some systems refuse to remove a current
    // directory. The error_code overloads report failures without throwing, as an exception
    // leaving an exit handler would terminate the process.
    std::filesystem::current_path(std::filesystem::temp_directory_path(), error);
    std::filesystem::remove_all(gScratch, error);
}

} // namespace

void EnterScratchFolder() {
    if (!gScratch.empty()) {
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "varonda-fuzz-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable string.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    gScratch = pattern;
    std::filesystem::current_path(gScratch);
    std::atexit(RemoveScratch);
}

void WriteInput(const char* name, const uint8_t* data, size_t size) {
    EnterScratchFolder();
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string ReadBack(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SourceFile(const char* relative) {
    return (std::filesystem::path(VARONDA_SOURCE_DIR) / relative).string();
}

void CopyIntoScratch(const char* relative, const char* name) {
    EnterScratchFolder();
    std::ifstream in(SourceFile(relative), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reading through the iterators does not set the stream's fail state at the end of the file,
    // so a failed open shows in the first test and an empty file in the second.
    if (!in || bytes.empty()) {
        std::fprintf(stderr, "fuzz: cannot read %s\n", SourceFile(relative).c_str());
        std::abort();
    }
    WriteInput(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace fuzz

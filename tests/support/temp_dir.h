#pragma once

#include <string>

// A fresh scratch folder under the system's temporary folder, removed with everything in it on destruction
// (kept, and its path printed, when the environment's VARONDA_KEEP_TEMP is set).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Native path of the folder, without a trailing separator.
    const std::string& Path() const { return path_; }
    // Native path of a file inside it; relative names may contain '/'.
    std::string File(const std::string& relative) const { return path_ + "/" + relative; }

    // Writes bytes to a file inside the folder (creating sub-folders); returns its native path.
    std::string Write(const std::string& relative, const std::string& bytes) const;
    // Writes the bytes gzip-compressed.
    std::string WriteGzip(const std::string& relative, const std::string& bytes) const;

private:
    std::string path_;
};

// Whole content of a native file ("" when it cannot be read).
std::string ReadAll(const std::string& path);
// The content of a gzip or plain file as zlib reads it.
std::string ReadGzip(const std::string& path);

// Changes the current directory for the life of the object.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::string& path);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::string previous_;
};

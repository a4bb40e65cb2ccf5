#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text_buffer.h"

// The one file object of the system. Every file is read through zlib's gzip interface, so data files may be
// stored plain or gzip-compressed; files are written plain (stdio streams) or gzip-compressed at levels
// 1, 4, 7 or 9. Names are escaped (EscapeFileName) and mapped to the real file before every open.
class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool OpenRead(const char* name, int text);
    // compression: 0 plain; 1..4 gzip at level 1, 4, 7, 9 (other nonzero values: level 1).
    bool OpenWrite(const char* name, int compression, int text, bool makeWritable);
    // Always a plain stream ("at+"/"ab+"); the compression value is stored as given.
    bool OpenAppend(const char* name, int compression, int text, bool makeWritable);
    bool Close();

    int Read(void* buffer, int count);
    int Write(const void* buffer, int count);
    // One line including its line feed, at most size - 1 characters; null at the end of the file.
    char* GetLine(char* buffer, int size);
    bool PutString(const char* text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Rewind();
    bool SeekEnd();
    long Seek(long offset);
    void Skip(long count);
    long Tell();

    bool IsOpen() const { return handle_ != nullptr; }
    const char* Name() const { return name_.Text(); }
    int Compression() const { return compression_; }
    bool Reading() const { return reading_ != 0; }

    // The mode string a write open uses for these flags (exposed so the mode table can be checked).
    static const char* WriteMode(int compression, int text);

private:
    void* handle_ = nullptr;
    TextBuffer name_;
    int text_ = 0;
    int compression_ = 0;
    uint8_t reading_ = 0;
};

bool MakeFileWritable(const char* name);
bool RemoveFile(const char* name);
bool CopyFileData(const char* source, const char* target);
// Weighted byte sum (32-bit wrapping); period 0 counts as 1. False (sum 0) when the file cannot be opened.
bool FileChecksum(const char* name, uint8_t period, uint8_t seed, uint32_t* sum);
bool EscapeFileName(const char* name, char* out, int outSize);
bool UnescapeFileName(const char* escaped, char* out, int outSize);
void FlattenFileName(char* text);
bool IsReservedDeviceName(const char* position);
bool IsSafeFileChar(char c);
bool IsEscapeSequence(const char* position);

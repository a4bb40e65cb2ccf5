#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text_buffer.h"

// The one file object of the system. Every file is read through zlib's gzip interface, so data files may be
// stored plain or gzip-compressed; files are written plain (stdio streams) or gzip-compressed at levels
// 1, 4, 7 or 9. Names are mapped to the real file before every open (FileSystemPath): an existing file is
// opened by the name it has, a new one is made under the escaped name (EscapeFileName).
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

    // The count read; 0 at a clean end of the file, -1 once the stream is found damaged (see Failed).
    int Read(void* buffer, int count);
    int Write(const void* buffer, int count);
    // One line including its line feed, at most size - 1 characters; null at the end of the file.
    char* GetLine(char* buffer, int size);
    // GetLine, with the rest of a line longer than the buffer skipped, so that it cannot be taken for a line
    // of its own.
    char* GetLineSkippingRest(char* buffer, int size);
    bool PutString(const char* text);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Rewind();
    bool SeekEnd();
    long Seek(long offset);
    void Skip(long count);
    long Tell();
    // Writes what the stream holds out to its file; false when that failed (the disk is full, say).
    bool Flush();
    // A plain file being written: cut back to size bytes, positioned there, its pending writes and error
    // dropped. False for a compressed file, or when the cut failed.
    bool TruncateTo(long size);

    // True when the open file met an error: a compressed stream that is cut short or corrupt (its reads
    // then end early, as at the end of the file), or an error of the stream. A clean end is no failure.
    bool Failed();
    // Reads the file through to its end and goes back to its start; false when it is damaged (Failed) or
    // cannot be read again from the start. Lets a reader refuse a damaged file before it changes anything.
    bool ReadsWhole();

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

// The file functions take system names and map them with FileSystemPath before touching the file system.

// The native path of a system name (backslashes, any letter case): each component is the file or folder
// that exists under that name (without regard to case), else under its escaped form (EscapeFileName), else,
// for a component given escaped (as Name() hands names out), under the name it stands for; a component
// that exists under none of them, and every one after it, takes its escaped form, for files and folders
// about to be made. So data files keep any name the file system allows (non-ASCII letters, names ending
// in a device word), while names the game makes from player text are escaped and found again. "" for a
// null or empty name.
std::string FileSystemPath(const char* name);
// True when a file or folder of the system name exists.
bool FileNameExists(const char* name);
// True when the system name is an existing folder.
bool IsFolderName(const char* name);
// Puts a completely written temporary file in place of the target in one step that survives a crash: the
// temporary file is written out to the disk, renamed over the target, and the rename written out too.
// False (the target unchanged) when that fails.
bool ReplaceFile(const char* temporary, const char* target);

// Removes the temporary files ("*.tmp", any letter case) that saves cut short by a crash or a kill left
// in the folder and its sub-folders, each named in the trace log; the number removed. An empty folder text
// removes nothing (it would mean the current folder).
int RemoveLeftoverTemporaries(const char* folder);

// True when the file does not exist or is (made) readable and writable.
bool MakeFileWritable(const char* name);
// Makes the file writable, then deletes it; true when the delete succeeded.
bool RemoveFile(const char* name);
// The file's last modification time in 100-nanosecond units since 1601; -1 when the file cannot be found.
int64_t FileModTime(const char* name);
// The later of the file's modification and status-change times, -1 when it cannot be read: a source whose
// content a copy restored with an older modification time still counts as changed then.
int64_t FileChangeTime(const char* name);
// Writes a closed file's data through to the disk; false when that fails.
bool SyncFileData(const char* name);
// Byte-for-byte copy in 2048-byte blocks; false when either file cannot be opened or a block is not written.
bool CopyFileData(const char* source, const char* target);
// Weighted byte sum (32-bit wrapping) over the raw bytes: the first byte weighs seed, each next one
// (weight + 1) modulo period; period 0 counts as 1. False (sum 0) when the file cannot be opened.
bool FileChecksum(const char* name, uint8_t period, uint8_t seed, uint32_t* sum);

// Name escaping (file_names.cpp). An unsafe byte, or the first character of a DOS device name anywhere in
// the name, becomes "+~" and two lower-case hex digits; existing escapes are kept, so escaping twice changes
// nothing. When a piece does not fit outSize - 1 characters, it and everything after it are dropped (and a
// device word the cut leaves at the end), so a shortened name also escapes to itself. False only for null
// arguments or outSize <= 0.
bool EscapeFileName(const char* name, char* out, int outSize);
// The reverse of EscapeFileName; false (out holds what fit) when the result does not fit.
bool UnescapeFileName(const char* escaped, char* out, int outSize);
// Makes a name one path component: ".", "/" and "\\" become "_", the "+" of every escape becomes "-".
void FlattenFileName(char* text);
// True when one of CON, PRN, AUX, CLOCK$, COM1..COM9, LPT1..LPT9, NUL (any case) starts here and is followed
// by the end, "\\", "/", ":" or ".".
bool IsReservedDeviceName(const char* position);
// Letters and digits (isalnum of the current locale, the byte taken as unsigned) and the 26 punctuation
// characters a name may keep; slash, backslash and colon among them, so paths keep their separators.
bool IsSafeFileChar(char c);
// "+~" followed by two hexadecimal digits.
bool IsEscapeSequence(const char* position);

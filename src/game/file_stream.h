#pragma once

#include <memory>

// The file operations a FileStream goes through. A handle is whatever open returns (null: none); the
// stream hands it back to the other five untouched. Swapping the table points a stream at other storage.
struct FileStreamCallbacks {
    // mode is passed on; the defaults always open for binary reading.
    void* (*open)(const char* name, const char* mode);
    void (*close)(void* handle);
    // Bytes read into buffer; flag is passed on and unused by the defaults.
    int (*read)(void* handle, void* buffer, int count, int flag);
    // origin 0 from the start, 1 from the position, 2 from the end; 0 on success, nonzero otherwise.
    int (*seek)(void* handle, long offset, int origin);
    // Bytes in the file, the position left where it was.
    long (*size)(void* handle);
    long (*tell)(void* handle);
};

// The defaults: read-only files through TextFile, so a compressed file reads as its uncompressed bytes.
// Tell returns the low 32 bits of the position.
const FileStreamCallbacks& DefaultFileStreamCallbacks();

using FileStreamValidity = bool (*)(void* handle);

// A small reference-counted read-only file whose every operation goes through a callback table. A missing
// callback or a closed stream makes each operation return its neutral value: none, 0, -1 for Seek, true for
// IsValid. The table and the validity hook are the caller's and must outlive the stream.
class FileStream {
public:
    explicit FileStream(const FileStreamCallbacks& callbacks = DefaultFileStreamCallbacks(),
                        FileStreamValidity validity = nullptr)
        : callbacks_(&callbacks), validity_(validity) {}
    virtual ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // The handle already held, unchanged; otherwise opens through the table and counts a successful open
    // (so the count never passes 1 through Open). Null when the open fails or there is no open callback.
    virtual void* Open(const char* name, const char* mode);
    // Counts down; at 0 or below closes the handle and frees the LoadAll buffer.
    virtual void Release();
    virtual int Read(void* buffer, int count, int flag);
    virtual int Seek(long offset, int origin);
    virtual long Size();
    virtual long Tell();
    // Reads the whole file from the current position into a buffer of Size() bytes that the stream owns
    // until it is closed (or the next LoadAll); bytes a short read leaves are 0. Null without the size or
    // read callback, without a handle, when the size is negative (the default callbacks' size of a damaged
    // file), beyond int or cannot be allocated, or when the read reports an error.
    virtual unsigned char* LoadAll();
    // The validity hook's answer for the handle; true without a hook or a handle.
    virtual bool IsValid();

    // Stores a handle its holder opened itself, without counting it, so the next Release closes it. False,
    // storing nothing, while the stream holds a handle.
    bool StoreHandle(void* handle);

    void* Handle() const { return handle_; }
    int Count() const { return count_; }
    unsigned char* Buffer() const { return buffer_.get(); }
    // Bytes in the LoadAll buffer.
    long BufferSize() const { return bufferSize_; }

private:
    void Close();

    void* handle_ = nullptr;
    int count_ = 0;
    std::unique_ptr<unsigned char[]> buffer_;
    long bufferSize_ = 0;
    const FileStreamCallbacks* callbacks_;
    FileStreamValidity validity_;
};

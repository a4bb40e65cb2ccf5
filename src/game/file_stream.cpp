/*
 * Gives the rest of the game a read-only file behind a table of callbacks, with a default table
 * that reads through a heap-allocated TextFile passed around as an opaque handle. A stream is
 * opened or given a handle first, then read, sought or loaded whole, and each operation checks its
 * callback and the handle before forwarding. Release ends the use: it counts down, and at zero or
 * below the handle is closed and the loaded buffer freed. LoadAll joins the parts, taking the size
 * first, then allocating, then reading.
 */
#include "game/file_stream.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>

#include "core/text_file.h"

namespace {

TextFile* AsFile(void* handle) {
    return static_cast<TextFile*>(handle);
}

void* DefaultOpen(const char* name, const char* /*mode*/) {
    auto* file = new (std::nothrow) TextFile;
    if (file == nullptr) {
        return nullptr;
    }
    // A file that fails to open is deleted here, so a null handle leaves the caller nothing to
    // close.
    if (!file->OpenRead(name, 0)) {
        delete file;
        return nullptr;
    }
    return file;
}

void DefaultClose(void* handle) {
    delete AsFile(handle);
}

int DefaultRead(void* handle, void* buffer, int count, int /*flag*/) {
    return AsFile(handle)->Read(buffer, count);
}

// Bytes from the start to the end of the file. A read handle is a gzip stream, which cannot seek to its
// end, so the bytes after the position are read and counted, and the position is restored. -1 for a
// damaged stream (a compressed file cut short), whose end is unknown.
long DefaultSize(void* handle) {
    TextFile* file = AsFile(handle);
    const long position = file->Tell();
    if (position < 0) {
        return 0;
    }
    long end = position;
    unsigned char block[4096];
    int got;
    while ((got = file->Read(block, static_cast<int>(sizeof block))) > 0) {
        end += got;
    }
    if (got < 0) {
        return -1;
    }
    // Measuring has consumed the stream up to its end, so without this step the next read would
    // find no data.
    file->Seek(position);
    return end;
}

int DefaultSeek(void* handle, long offset, int origin) {
    TextFile* file = AsFile(handle);
    long base;
    switch (origin) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = file->Tell();
        break;
    case SEEK_END:
        // Costs a read of the whole remainder. The -1 of a damaged stream is caught by the base
        // check below.
        base = DefaultSize(handle);
        break;
    default:
        return -1;
    }
    // Tested before adding, because signed overflow is undefined. A negative offset cannot
    // overflow a non-negative base: base 100 with offset -150 gives -50, which the next check
    // refuses.
    if (base < 0 || (offset > 0 && base > LONG_MAX - offset)) {
        return -1;
    }
    const long target = base + offset;
    if (target < 0) {
        return -1;
    }
    return file->Seek(target) == target ? 0 : -1;
}

long DefaultTell(void* handle) {
    const long position = AsFile(handle)->Tell();
    // Where long has 64 bits, position 4294967301 comes back as 5.
    return position < 0 ? -1 : static_cast<long>(static_cast<uint32_t>(position));
}

constexpr FileStreamCallbacks kDefaultCallbacks = {DefaultOpen, DefaultClose, DefaultRead,
                                                   DefaultSeek, DefaultSize,  DefaultTell};

} // namespace

const FileStreamCallbacks& DefaultFileStreamCallbacks() {
    return kDefaultCallbacks;
}

// One Release is enough, since neither Open nor StoreHandle takes the count above 1.
FileStream::~FileStream() {
    FileStream::Release();
}

void* FileStream::Open(const char* name, const char* mode) {
    if (handle_ != nullptr) {
        return handle_;
    }
    if (callbacks_->open == nullptr) {
        return nullptr;
    }
    handle_ = callbacks_->open(name, mode);
    if (handle_ != nullptr) {
        ++count_;
    }
    return handle_;
}

void FileStream::Release() {
    if (callbacks_->close == nullptr || handle_ == nullptr) {
        return;
    }
    --count_;
    // A handle from StoreHandle was not counted, so its count goes from 0 to -1 here and it is
    // closed too.
    if (count_ <= 0) {
        Close();
    }
}

void FileStream::Close() {
    callbacks_->close(handle_);
    handle_ = nullptr;
    count_ = 0;
    buffer_.reset();
    bufferSize_ = 0;
}

int FileStream::Read(void* buffer, int count, int flag) {
    if (callbacks_->read == nullptr || handle_ == nullptr) {
        return 0;
    }
    return callbacks_->read(handle_, buffer, count, flag);
}

int FileStream::Seek(long offset, int origin) {
    if (callbacks_->seek == nullptr || handle_ == nullptr) {
        return -1;
    }
    return callbacks_->seek(handle_, offset, origin);
}

long FileStream::Size() {
    if (callbacks_->size == nullptr || handle_ == nullptr) {
        return 0;
    }
    return callbacks_->size(handle_);
}

long FileStream::Tell() {
    if (callbacks_->tell == nullptr || handle_ == nullptr) {
        return 0;
    }
    return callbacks_->tell(handle_);
}

unsigned char* FileStream::LoadAll() {
    if (callbacks_->size == nullptr || callbacks_->read == nullptr || handle_ == nullptr) {
        return nullptr;
    }
    const long size = Size();
    if (size < 0 || size > INT_MAX) {
        return nullptr;
    }
    // Value-initialised, so a short read leaves zeros rather than stale memory.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[static_cast<size_t>(size)]());
    // An empty file passes this check: a zero-length array still has a non-null address, so the
    // result is an empty buffer and not a failure.
    if (buffer == nullptr) {
        return nullptr;
    }
    // An earlier buffer is freed here, so pointers from a previous LoadAll end now, while the
    // failures above leave them valid.
    buffer_ = std::move(buffer);
    bufferSize_ = size;
    if (Read(buffer_.get(), static_cast<int>(size), 1) < 0) {
        // A read error (a damaged stream) is no file content.
        buffer_.reset();
        bufferSize_ = 0;
        return nullptr;
    }
    return buffer_.get();
}

bool FileStream::IsValid() {
    if (validity_ == nullptr || handle_ == nullptr) {
        return true;
    }
    return validity_(handle_);
}

bool FileStream::StoreHandle(void* handle) {
    if (handle_ != nullptr) {
        return false;
    }
    handle_ = handle;
    return true;
}

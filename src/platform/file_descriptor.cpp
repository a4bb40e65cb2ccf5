/*
 * Thin wrappers over the POSIX descriptor calls; reads start at the position the last seek or read
 * left.
 */
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace platform {

int32_t OpenReadDescriptor(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return -1;
    }
    const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    return fd;
}

void CloseDescriptor(int32_t descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

int64_t SeekDescriptor(int32_t descriptor, int64_t offset, int whence) {
    const int how = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
    // An unknown whence has already become SEEK_SET above, so without this test 3 would seek from
    // the start.
    if (whence < 0 || whence > 2) {
        return -1;
    }
    const off_t at = ::lseek(descriptor, static_cast<off_t>(offset), how);
    return at < 0 ? -1 : static_cast<int64_t>(at);
}

size_t ReadDescriptor(int32_t descriptor, void* buffer, size_t count) {
    size_t total = 0;
    while (total < count) {
        const ssize_t n = ::read(descriptor, static_cast<char*>(buffer) + total, count - total);
        // Interrupted before any byte arrived: the same request is repeated with total unchanged.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // With 60 bytes left and 100 asked, read gives 60, then 0, and 60 is returned.
        if (n <= 0) {
            break;
        }
        total += static_cast<size_t>(n);
    }
    return total;
}

} // namespace platform

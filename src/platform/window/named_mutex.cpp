#include "platform/window/window.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

bool NamedMutex::LockPath(const char* name, char* path, int size) {
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr || path == nullptr ||
        size <= 0)
        return false;
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    int length;
    if (runtimeDir != nullptr && runtimeDir[0] != '\0') {
        length = std::snprintf(path, static_cast<size_t>(size), "%s/%s", runtimeDir, name);
    } else {
        // /tmp is shared by every user: the user id keeps one user's game from locking out another's, as
        // the name lives in the session's own namespace on the system the game was written for.
        length = std::snprintf(path, static_cast<size_t>(size), "/tmp/%s-%u", name,
                               static_cast<unsigned>(getuid()));
    }
    return length > 0 && length < size;
}

NamedMutex::~NamedMutex() {
    Close();
}

NamedMutex::Result NamedMutex::Create(const char* name) {
    Close();
    char path[4096];
    if (!LockPath(name, path, static_cast<int>(sizeof(path))))
        return Result::kFailed;
    // O_NOFOLLOW: in a shared folder a planted link must not make us create or lock another file.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::kFailed;
    // flock belongs to the open file description, so a second object of this process that opens the file
    // again is refused just like another process.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? Result::kAlreadyExists : Result::kFailed;
    }
    fd_ = fd;
    return Result::kCreated;
}

void NamedMutex::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

} // namespace platform

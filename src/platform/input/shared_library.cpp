/*
 * Keeps at most one dlopen handle, with a null handle_ standing for "not open": Open releases the
 * old handle before loading, Close may be repeated, and Symbol answers null until a load succeeds.
 */
#include "platform/input/shared_library.h"

#include <dlfcn.h>

namespace platform::input {

SharedLibrary::~SharedLibrary() {
    Close();
}

bool SharedLibrary::Open(const char* name) {
    Close();
    error_.clear();
    if (name == nullptr || name[0] == '\0') {
        error_ = "no library name";
        return false;
    }
    // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
    // the library's symbols out of other libraries' lookups.
    handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error_ = reason != nullptr ? reason : "cannot be loaded";
        return false;
    }
    return true;
}

void SharedLibrary::Close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* SharedLibrary::Symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) {
        return nullptr;
    }
    return dlsym(handle_, name);
}

} // namespace platform::input

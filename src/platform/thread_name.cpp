#include "platform/thread_name.h"

#include <cstring>
#include <pthread.h>

namespace platform {

void NameCurrentThread(const char* name) {
    if (name == nullptr) {
        return;
    }
    // The system refuses names of 16 characters or more, so the name is cut rather than lost.
    char cut[16];
    std::strncpy(cut, name, sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    pthread_setname_np(pthread_self(), cut);
}

} // namespace platform

// The suites' own leak check: a library's dynamic thread-local block may land anywhere in the heap, and the
// check must neither crash on it nor lose what only that block holds.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {

using HoldFunction = void* (*)(void*);

// A thread that stores a fresh heap block in the library's thread-local variable and stays alive, holding
// it, until released: its thread-local block is then part of what the leak check scans.
class HoldingThread {
public:
    explicit HoldingThread(HoldFunction hold)
        : thread_([this, hold] {
              void* const where = hold(std::malloc(48));
              std::unique_lock<std::mutex> lock(mutex_);
              block_ = reinterpret_cast<std::uintptr_t>(where);
              changed_.notify_all();
              changed_.wait(lock, [this] { return released_; });
              std::free(*static_cast<void**>(where));
          }) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return block_ != 0; });
    }
    ~HoldingThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    std::uintptr_t Block() const { return block_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uintptr_t block_ = 0;
    bool released_ = false;
    std::thread thread_;
};

TEST(LeakCheckTest, AThreadLocalBlockSixteenBytesIntoAPageIsScannedWithoutACrash) {
    void* const library = dlopen(VARONDA_THREAD_LOCAL_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto hold = reinterpret_cast<HoldFunction>(dlsym(library, "HoldOnThisThread"));
    ASSERT_NE(hold, nullptr);
    // Each new thread's block comes after the last one's (freed blocks wait in quarantine), so within a few
    // hundred threads one starts 16 bytes into a page: the place where the sanitizer once guessed the
    // block's bounds from the heap chunk's header in front of it.
    bool found = false;
    for (int attempt = 0; attempt < 2000 && !found; ++attempt) {
        HoldingThread thread(hold);
        if (thread.Block() % 4096 != 16) {
            continue;
        }
        found = true;
        // The only pointer to the thread's heap block is in its thread-local variable: no leak, no crash.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
    EXPECT_TRUE(found) << "no thread-local block landed 16 bytes into a page";
}

} // namespace
#endif

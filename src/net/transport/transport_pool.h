#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#define VARONDA_POOL_POISON(object, size) ASAN_POISON_MEMORY_REGION(object, size)
#define VARONDA_POOL_UNPOISON(object, size) ASAN_UNPOISON_MEMORY_REGION(object, size)
#else
#define VARONDA_POOL_POISON(object, size) ((void)(object), (void)(size))
#define VARONDA_POOL_UNPOISON(object, size) ((void)(object), (void)(size))
#endif

namespace ZedUvuvid {

// A pool of one kind of transport object: blocks of objects constructed once, a free list and its own
// mutex (a leaf of the transport's lock order: nothing else is locked while it is held). Get hands out the
// most recently returned object first and grows the pool by a block when none is free; Put gives one back.
// Blocks are freed only with the pool. The owner resets an object when it comes back.
//
// Under the address sanitizer a free object is poisoned, so that a pointer kept to an object after it went
// back (a dropped connection, a released message) faults where it is used instead of reading whatever the
// object's next owner put there.
template <typename T> class TransportPool {
    // The sanitizer marks memory in 8-byte granules: an object that ended inside one would leave its
    // neighbour's first bytes marked with it.
    static_assert(sizeof(T) % 8 == 0 && alignof(T) <= 16);

public:
    // firstBlock objects at the first growth (laterBlock when firstBlock is 0), laterBlock at each later one;
    // a size below one is one.
    TransportPool(int firstBlock, int laterBlock)
        : firstBlock_(firstBlock > 0 ? firstBlock : (laterBlock > 0 ? laterBlock : 1)),
          laterBlock_(laterBlock > 0 ? laterBlock : 1) {}
    ~TransportPool() {
        // The objects are destroyed with their blocks, free or not.
        for (size_t i = 0; i < blocks_.size(); ++i) {
            VARONDA_POOL_UNPOISON(blocks_[i].get(), sizeof(T) * static_cast<size_t>(counts_[i]));
        }
    }
    TransportPool(const TransportPool&) = delete;
    TransportPool& operator=(const TransportPool&) = delete;

    T* Get() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) {
            // The constructor keeps both sizes at one or more; the bound says so where the block is made.
            const int count = std::max(blocks_.empty() ? firstBlock_ : laterBlock_, 1);
            blocks_.push_back(std::make_unique<T[]>(static_cast<size_t>(count)));
            counts_.push_back(count);
            total_ += count;
            free_.reserve(static_cast<size_t>(total_));
            T* block = blocks_.back().get();
            for (int i = count - 1; i >= 0; --i) {
                free_.push_back(block + i);
            }
            VARONDA_POOL_POISON(block, sizeof(T) * static_cast<size_t>(count));
        }
        T* object = free_.back();
        free_.pop_back();
        VARONDA_POOL_UNPOISON(object, sizeof(T));
        return object;
    }

    // Null is ignored.
    void Put(T* object) {
        if (object == nullptr) {
            return;
        }
        std::lock_guard lock(mutex_);
        VARONDA_POOL_POISON(object, sizeof(T));
        free_.push_back(object);
    }

    int FreeCount() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(free_.size());
    }
    int TotalCount() const {
        std::lock_guard lock(mutex_);
        return total_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::vector<int> counts_; // the objects of each block
    std::vector<T*> free_; // capacity kept at the total, so Put never allocates
    int firstBlock_;
    int laterBlock_;
    int total_ = 0;
};

} // namespace ZedUvuvid

#pragma once

#include "core/ptr_list.h"

#include <cassert>
#include <memory>
#include <type_traits>

// One block of a pool: an array of count elements, owned. Elements are constructed when kConstruct is set
// and destroyed with the block; otherwise they are left raw and the block never runs their destructors.
template <typename T, bool kConstruct> class PoolBlock {
public:
    static_assert(kConstruct || std::is_trivially_destructible_v<T>,
                  "raw pool slots are never destroyed, so their type must not need a destructor");

    explicit PoolBlock(int count) : count_(count > 0 ? count : 0) {
        if (count_ == 0) {
            return;
        }
        elements_ = std::allocator<T>().allocate(static_cast<size_t>(count_));
        if constexpr (kConstruct) {
            for (int i = 0; i < count_; ++i) {
                std::construct_at(elements_ + i);
            }
        }
    }
    ~PoolBlock() { Destroy(); }
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;

    // Frees the element array; constructed elements are destroyed first.
    void Destroy() {
        if (elements_ == nullptr) {
            return;
        }
        if constexpr (kConstruct) {
            std::destroy_n(elements_, count_);
        }
        std::allocator<T>().deallocate(elements_, static_cast<size_t>(count_));
        elements_ = nullptr;
        count_ = 0;
    }

    T* Elements() const { return elements_; }
    int Count() const { return count_; }

private:
    T* elements_ = nullptr;
    int count_ = 0;
};

// Hands out fixed-size elements without an allocation per element. Blocks of kNormal elements (kLarge for a
// large request) are allocated as needed and kept until the pool is cleared or destroyed; elements that are
// given back go to the front of the free list and are handed out again first.
//
// kConstruct: whether a block constructs its elements. Types that are trivial to construct are left raw by
// default (a message slot is filled in by whoever takes it).
template <typename T, int kNormal, int kLarge,
          bool kConstruct = !std::is_trivially_default_constructible_v<T>>
class ObjectPool {
public:
    using Block = PoolBlock<T, kConstruct>;

    static_assert(kNormal > 0, "a normal block must hold at least one element");
    static_assert(kLarge >= 0);

    ObjectPool() = default;
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // A block of the normal or the large number of elements; the caller owns it until AddBlock.
    static Block* NewBlock(bool large) { return new Block(large ? kLarge : kNormal); }

    // Takes ownership of block (when given) and puts its elements on the free list, first to last onto the
    // front, so that the last element is handed out first.
    void AddBlock(Block* block, bool large) {
        if (block == nullptr) {
            return;
        }
        assert(block->Count() == (large ? kLarge : kNormal));
        (void)large;
        blocks_.Append(block, true);
        for (int i = 0; i < block->Count(); ++i) {
            free_.PushFront(block->Elements() + i, false);
        }
    }

    void Grow() { AddBlock(NewBlock(false), false); }

    // A free element, growing the pool by a normal block when none is left. The element stays the pool's
    // memory: give it back, never delete it.
    T* Take() {
        if (free_.Count() == 0) {
            Grow();
        }
        return free_.PopFront();
    }

    // Makes element free again; null is ignored.
    void GiveBack(T* element) { free_.PushFront(element, false); }

    // Frees every block at once; every element handed out becomes invalid.
    void Clear() {
        free_.Clear();
        blocks_.ClearOwned();
    }

    int FreeCount() const { return free_.Count(); }
    int BlockCount() const { return blocks_.Count(); }
    PtrList<Block>& Blocks() { return blocks_; }
    PtrList<T>& FreeList() { return free_; }

private:
    PtrList<Block> blocks_; // owned
    PtrList<T> free_;       // not owned: elements inside the blocks
};

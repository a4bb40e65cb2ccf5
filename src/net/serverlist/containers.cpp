/*
 * Provides a growable array of raw fixed-size elements and a hash table made of such arrays.
 * Elements are copied and moved byte by byte, so they must be types that tolerate this, and the
 * optional free function releases what an element owns, not its storage. HashTable picks one
 * DynArray by hash and searches it linearly. Pointers from Nth or Find point into that storage and
 * hold only until the array changes.
 */
#include "net/serverlist/containers.h"

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace serverlist {

// A growth step of zero or less becomes 8. The step is also the starting capacity.
DynArray::DynArray(int elementSize, int growthStep, ElementFreeFn freeFn)
    : elementSize_(elementSize), growthStep_(growthStep > 0 ? growthStep : 8), free_(freeFn) {
    assert(elementSize > 0);
    capacity_ = growthStep_;
    items_ = static_cast<uint8_t*>(
        std::malloc(static_cast<size_t>(capacity_) * static_cast<size_t>(elementSize_)));
}

DynArray::~DynArray() {
    if (free_ != nullptr) {
        for (int n = 0; n < count_; ++n) {
            free_(Nth(n));
        }
    }
    std::free(items_);
}

void* DynArray::Nth(int n) const {
    assert(n >= 0 && n < count_);
    return items_ + static_cast<size_t>(n) * static_cast<size_t>(elementSize_);
}

// Valid positions run from 0 to count_, where count_ appends. With a step of 8 the ninth insertion
// grows the storage to 16, possibly moving it, so slot is computed only afterwards and element
// must not point into this array.
void DynArray::InsertAt(const void* element, int n) {
    assert(n >= 0 && n <= count_);
    if (count_ == capacity_) {
        const int capacity = capacity_ + growthStep_;
        void* grown = std::realloc(items_, static_cast<size_t>(capacity) * static_cast<size_t>(elementSize_));
        if (grown == nullptr) {
            std::abort();
        }
        items_ = static_cast<uint8_t*>(grown);
        capacity_ = capacity;
    }
    uint8_t* slot = items_ + static_cast<size_t>(n) * static_cast<size_t>(elementSize_);
    std::memmove(slot + elementSize_, slot,
                 static_cast<size_t>(count_ - n) * static_cast<size_t>(elementSize_));
    std::memcpy(slot, element, static_cast<size_t>(elementSize_));
    ++count_;
}

// Closes the gap without calling the free function; contents that need releasing go through
// FreeElement first. Removing index 1 of 4 moves 2 elements down.
void DynArray::DeleteAt(int n) {
    assert(n >= 0 && n < count_);
    uint8_t* slot = static_cast<uint8_t*>(Nth(n));
    std::memmove(slot, slot + elementSize_,
                 static_cast<size_t>(count_ - n - 1) * static_cast<size_t>(elementSize_));
    --count_;
}

void DynArray::ReplaceAt(const void* element, int n) {
    // The old contents are released before the copy, so the new element must not share anything
    // with the one it replaces.
    FreeElement(n);
    std::memcpy(Nth(n), element, static_cast<size_t>(elementSize_));
}

void DynArray::FreeElement(int n) {
    if (free_ != nullptr) {
        free_(Nth(n));
    }
}

void DynArray::Sort(ElementCompareFn compare) {
    if (count_ > 1) {
        std::qsort(items_, static_cast<size_t>(count_), static_cast<size_t>(elementSize_), compare);
    }
}

void DynArray::Sort(ElementCompareWithFn compare, void* context) {
    if (count_ > 1) {
        qsort_r(items_, static_cast<size_t>(count_), static_cast<size_t>(elementSize_), compare, context);
    }
}

int DynArray::Search(const void* key, ElementCompareFn compare, int start, bool sorted) const {
    if (count_ == 0) {
        return -1;
    }
    if (start < 0) {
        start = 0;
    }
    if (!sorted) {
        for (int n = start; n < count_; ++n) {
            if (compare(key, Nth(n)) == 0) {
                return n;
            }
        }
        return -1;
    }
    // The sorted search needs the order of this same compare function. It keeps going left after a
    // match, so duplicates give the lowest index: looking for 5 in 3, 5, 5, 5, 9 finds index 2,
    // then 1, and returns 1.
    int low = start;
    int high = count_ - 1;
    int found = -1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int order = compare(Nth(mid), key);
        if (order < 0) {
            low = mid + 1;
        } else {
            if (order == 0) {
                found = mid;
            }
            high = mid - 1;
        }
    }
    return found;
}

HashTable::HashTable(int elementSize, int bucketCount, int bucketGrowth, ElementHashFn hash,
                     ElementCompareFn compare, ElementFreeFn freeFn)
    : bucketCount_(bucketCount > 0 ? bucketCount : 1), hash_(hash), compare_(compare) {
    buckets_ = new DynArray*[static_cast<size_t>(bucketCount_)];
    for (int n = 0; n < bucketCount_; ++n) {
        buckets_[n] = new DynArray(elementSize, bucketGrowth, freeFn);
    }
}

HashTable::~HashTable() {
    for (int n = 0; n < bucketCount_; ++n) {
        delete buckets_[n];
    }
    delete[] buckets_;
}

int HashTable::BucketOf(const void* element) const {
    const int bucket = hash_(element, bucketCount_);
    assert(bucket >= 0 && bucket < bucketCount_);
    return bucket;
}

// Keeps one element per key: an equal one is released and overwritten in place. This works only if
// elements that compare equal also hash to the same bucket.
void HashTable::Enter(const void* element) {
    DynArray& bucket = *buckets_[BucketOf(element)];
    const int at = bucket.Search(element, compare_, 0, false);
    if (at >= 0) {
        bucket.ReplaceAt(element, at);
    } else {
        bucket.Append(element);
    }
}

void* HashTable::Find(const void* key) const {
    const DynArray& bucket = *buckets_[BucketOf(key)];
    const int at = bucket.Search(key, compare_, 0, false);
    return at >= 0 ? bucket.Nth(at) : nullptr;
}

int StringHashNoCase(const char* text, int bucketCount) {
    uint32_t h = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        // The arithmetic wraps modulo 2^32 by design of unsigned types. Lowering each letter first
        // makes "A" and "a" both 97, which is bucket 1 of 8. bucketCount must be above zero.
        h = static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(*c))) - 1664117991u * h;
    }
    return static_cast<int>(h % static_cast<uint32_t>(bucketCount));
}

} // namespace serverlist

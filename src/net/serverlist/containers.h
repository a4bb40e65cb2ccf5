#pragma once

#include <cstdint>

// The server list's two containers: a dynamic array of fixed-size elements copied by value, and a hash
// table whose buckets are such arrays. Both work on raw element bytes with functions the caller gives for
// hashing, comparing and freeing. Elements are trivially copyable records (pointers and plain values).
namespace serverlist {

// Frees what an element owns (the element's own bytes stay in the array).
using ElementFreeFn = void (*)(void* element);
// 0 when the two elements are equal; for sorting also the order (below 0: a before b).
using ElementCompareFn = int (*)(const void* a, const void* b);
using ElementCompareWithFn = int (*)(const void* a, const void* b, void* context);
// The bucket of an element, below bucketCount.
using ElementHashFn = int (*)(const void* element, int bucketCount);

class DynArray {
public:
    // A growth step of 0 means 8; the capacity starts at the growth step.
    DynArray(int elementSize, int growthStep, ElementFreeFn freeFn);
    // The free function runs on every element.
    ~DynArray();
    DynArray(const DynArray&) = delete;
    DynArray& operator=(const DynArray&) = delete;

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    // The address of element n; n must lie in 0 .. Count() - 1.
    void* Nth(int n) const;
    void Append(const void* element) { InsertAt(element, count_); }
    // n in 0 .. Count(); elements n and above move up by one.
    void InsertAt(const void* element, int n);
    // Elements above n move down by one; the element itself is not freed.
    void DeleteAt(int n);
    // Frees element n, then copies the new bytes in.
    void ReplaceAt(const void* element, int n);
    void FreeElement(int n);
    void Sort(ElementCompareFn compare);
    void Sort(ElementCompareWithFn compare, void* context);
    // Unsorted: the first element from start for which compare(key, element) is 0. Sorted: a binary search
    // over start .. Count() - 1 with compare(element, key), giving the first of the equal elements. -1 when
    // none is equal or the array is empty.
    int Search(const void* key, ElementCompareFn compare, int start, bool sorted) const;

private:
    int count_ = 0;
    int capacity_ = 0;
    int elementSize_ = 0;
    int growthStep_ = 0;
    ElementFreeFn free_ = nullptr;
    uint8_t* items_ = nullptr;
};

class HashTable {
public:
    HashTable(int elementSize, int bucketCount, int bucketGrowth, ElementHashFn hash,
              ElementCompareFn compare, ElementFreeFn freeFn);
    // Every bucket is destroyed, its elements freed.
    ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // An equal element in the element's bucket is replaced (the old one freed); otherwise it is appended.
    void Enter(const void* element);
    // The equal element, or nullptr.
    void* Find(const void* key) const;
    int BucketCount() const { return bucketCount_; }
    const DynArray& Bucket(int n) const { return *buckets_[n]; }

private:
    int BucketOf(const void* element) const;

    DynArray** buckets_ = nullptr;
    int bucketCount_ = 0;
    ElementHashFn hash_ = nullptr;
    ElementCompareFn compare_ = nullptr;
};

// h = lower(c) - 1664117991 * h over the characters, in 32-bit arithmetic; the bucket is h (unsigned)
// modulo the bucket count.
int StringHashNoCase(const char* text, int bucketCount);

} // namespace serverlist

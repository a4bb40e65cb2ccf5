// The dynamic array and the hash table the list client keeps its servers, values and texts in.
#include "net/serverlist/containers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using serverlist::DynArray;
using serverlist::HashTable;

// Drives the dynamic array with plain ints and the hash table with elements that own heap text,
// then checks the string hash by itself. The containers see elements as untyped memory, so the
// tests hand them an element size and callbacks: an ordering for searches and sorts, and for the
// table also a bucket choice and a free function. That free function counts its calls in gFrees,
// which is how replacement and destruction become visible to the test.
int CompareInts(const void* a, const void* b) {
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

std::vector<int> Items(const DynArray& array) {
    std::vector<int> items;
    for (int n = 0; n < array.Count(); ++n) {
        items.push_back(*static_cast<int*>(array.Nth(n)));
    }
    return items;
}

TEST(DynArrayTest, GrowsByItsStepAndKeepsOrderThroughInsertAndDelete) {
    // A step of 0 gives room for 8: the values 0 to 7 fill it without growth, and the ninth takes
    // it to 16.
    DynArray array(sizeof(int), 0, nullptr);
    EXPECT_EQ(array.Capacity(), 8);
    for (int n = 0; n < 8; ++n) {
        array.Append(&n);
    }
    EXPECT_EQ(array.Capacity(), 8);
    const int ninth = 8;
    array.Append(&ninth);
    EXPECT_EQ(array.Capacity(), 16);

    const int front = -1;
    array.InsertAt(&front, 0);
    // With -1 in front, index 5 holds 4, so 4 is what disappears; the replacement at index 1 then
    // overwrites 0.
    array.DeleteAt(5);
    const int replacement = 42;
    array.ReplaceAt(&replacement, 1);
    EXPECT_EQ(Items(array), (std::vector<int>{-1, 42, 1, 2, 3, 5, 6, 7, 8}));
}

TEST(DynArrayTest, SearchesFindTheFirstEqualElementSortedOrNot) {
    DynArray array(sizeof(int), 4, nullptr);
    const int two = 2;
    EXPECT_EQ(array.Search(&two, CompareInts, 0, true), -1);
    EXPECT_EQ(array.Search(&two, CompareInts, 0, false), -1);
    for (int value : {3, 2, 1, 2, 2}) {
        array.Append(&value);
    }
    EXPECT_EQ(array.Search(&two, CompareInts, 0, false), 1);
    // Starting at 2 passes over the match at index 1. The result, 3, counts from the array's
    // front, not from the start position.
    EXPECT_EQ(array.Search(&two, CompareInts, 2, false), 3);
    array.Sort(CompareInts);
    EXPECT_EQ(Items(array), (std::vector<int>{1, 2, 2, 2, 3}));
    EXPECT_EQ(array.Search(&two, CompareInts, 0, true), 1);
    // The equal run spans indexes 1 to 3; a sorted search starting inside it must not step back to
    // 1.
    EXPECT_EQ(array.Search(&two, CompareInts, 2, true), 2);
    const int four = 4;
    EXPECT_EQ(array.Search(&four, CompareInts, 0, true), -1);
}

// Elements that own a heap text, with a count of frees so that every free is seen.
int gFrees = 0;

struct Named {
    char* name;
    int value;
};

// Frees only the text: the element's own memory belongs to the container.
void FreeNamed(void* element) {
    ++gFrees;
    delete[] static_cast<Named*>(element)->name;
}

int HashNamed(const void* element, int buckets) {
    return serverlist::StringHashNoCase(static_cast<const Named*>(element)->name, buckets);
}

// Case matters here but not in HashNamed. Equal names still share a bucket, which lookup depends
// on.
int CompareNamed(const void* a, const void* b) {
    return std::strcmp(static_cast<const Named*>(a)->name, static_cast<const Named*>(b)->name);
}

Named MakeNamed(const char* name, int value) {
    char* copy = new char[std::strlen(name) + 1];
    std::strcpy(copy, name);
    return Named{copy, value};
}

TEST(HashTableTest, EnteringAPresentKeyReplacesAndFreesTheOldElement) {
    // The counter is global, so a repeated run in one process would otherwise start from the old
    // total.
    gFrees = 0;
    {
        HashTable table(sizeof(Named), 3, 2, HashNamed, CompareNamed, FreeNamed);
        for (const char* name : {"alpha", "beta", "gamma", "delta"}) {
            const Named element = MakeNamed(name, 1);
            // The table takes over the heap text; the local struct goes away without freeing it.
            table.Enter(&element);
        }
        // A probe is only hashed and compared. Entering it would end in delete[] on a string
        // literal.
        const Named probe{const_cast<char*>("beta"), 0};
        const int bucket = HashNamed(&probe, 3);
        const int before = table.Bucket(bucket).Count();
        const Named again = MakeNamed("beta", 2);
        table.Enter(&again);
        EXPECT_EQ(gFrees, 1);
        EXPECT_EQ(table.Bucket(bucket).Count(), before);
        const Named* found = static_cast<const Named*>(table.Find(&probe));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->value, 2);
        const Named missing{const_cast<char*>("epsilon"), 0};
        EXPECT_EQ(table.Find(&missing), nullptr);
    }
    EXPECT_EQ(gFrees, 5); // the replaced one and the four the table held
}

TEST(StringHashTest, IgnoresCaseAndFollowsItsRecurrence) {
    EXPECT_EQ(serverlist::StringHashNoCase("Ping", 500), serverlist::StringHashNoCase("ping", 500));
    EXPECT_EQ(serverlist::StringHashNoCase("", 7), 0);
    // "ab": h = 'a' = 97, then h = 'b' - 1664117991 * 97 (mod 2^32) = 1789312219; mod 1000 = 219.
    EXPECT_EQ(serverlist::StringHashNoCase("AB", 1000), 219);
}

} // namespace

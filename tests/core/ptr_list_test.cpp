/*
 * Exercises a linked list of item pointers that keeps a head, a tail, a count and a cursor, and
 * that records for each appended item whether the list owns it. The tests build lists from stack
 * or heap items, change them at either end or under the cursor, and then check all of that state
 * together. Ownership is observed through a destruction counter held by each test, while order is
 * read back as a vector of ids or a string of names.
 */
#include "core/ptr_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// An item that counts its own destruction in a counter the test owns.
struct Counted {
    int id;
    int* destroyed;
    // The counter is written through without a null check, so each item needs a live counter that
    // outlasts it. In these tests the counter is declared before the items for that reason.
    ~Counted() { ++*destroyed; }
};

// A time-stamped record: the list sorts by either float.
struct Stamped {
    float first;
    float second;
    char name;
};

// Follows the node links instead of First and Next, so reading the order leaves the cursor where
// it was. Tests rely on that when they check Current after calling this.
std::vector<int> Ids(PtrList<Counted>& list) {
    std::vector<int> ids;
    for (auto* node = list.Head(); node != nullptr; node = node->next) {
        ids.push_back(node->item->id);
    }
    return ids;
}

std::string Names(PtrList<Stamped>& list) {
    std::string names;
    for (auto* node = list.Head(); node != nullptr; node = node->next) {
        names += node->item->name;
    }
    return names;
}
} // namespace

TEST(PtrList, AppendAndPushFrontSetTheEndsAndTheCursorOfAnEmptyList) {
    int destroyed = 0;
    Counted a{1, &destroyed};
    Counted b{2, &destroyed};
    Counted c{3, &destroyed};
    {
        PtrList<Counted> list;
        list.Append(&a, false);
        // The first item of an empty list becomes the cursor. The later Append of b and PushFront
        // of c must not move it: the order ends as 3, 1, 2 with the cursor still on 1.
        EXPECT_EQ(list.Current(), &a);
        EXPECT_EQ(list.Tail()->item, &a);
        list.Append(&b, false);
        EXPECT_TRUE(list.PushFront(&c, false));
        EXPECT_FALSE(list.PushFront(nullptr, false));
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(Ids(list), (std::vector<int>{3, 1, 2}));
        EXPECT_EQ(list.Current(), &a);

        PtrList<Counted> other;
        // The item b already sits in the other list. That works because the links live in the
        // lists' nodes, not in the items, and neither list owns it.
        EXPECT_TRUE(other.PushFront(&b, false));
        EXPECT_EQ(other.Current(), &b);
        EXPECT_EQ(other.Head(), other.Tail());
    }
    EXPECT_EQ(destroyed, 0);
}

TEST(PtrList, RemovingTheNodeUnderTheCursorMovesTheCursorOn) {
    int destroyed = 0;
    std::vector<Counted> items;
    for (int id = 1; id <= 4; ++id) {
        // Each temporary pushed here bumps the counter as it dies, so this test makes no claim
        // about destroyed. All items must be in the vector before their addresses go into the
        // list, since growth moves the elements.
        items.push_back(Counted{id, &destroyed});
    }
    PtrList<Counted> list;
    for (Counted& item : items) {
        list.Append(&item, false);
    }
    // Drop every even item while walking the list.
    std::vector<int> visited;
    // The loop has no step of its own because the step depends on the branch. Removing 2 leaves
    // the cursor on 3, so Current gives the next item and calling Next as well would skip it.
    // Removing 4 leaves no cursor, which ends the walk.
    for (Counted* item = list.First(); item != nullptr;) {
        visited.push_back(item->id);
        if (item->id % 2 == 0) {
            EXPECT_TRUE(list.Remove(item, true));
            item = list.Current();
        } else {
            item = list.Next();
        }
    }
    EXPECT_EQ(visited, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.Count(), 2);
}

TEST(PtrList, RemovingTheTailMovesTheTailBack) {
    int destroyed = 0;
    Counted a{1, &destroyed};
    Counted b{2, &destroyed};
    Counted c{3, &destroyed};
    PtrList<Counted> list;
    list.Append(&a, false);
    list.Append(&b, false);
    EXPECT_TRUE(list.Remove(&b, true));
    EXPECT_EQ(list.Tail()->item, &a);
    EXPECT_EQ(list.Tail()->next, nullptr);
    // Shows that the tail really moved back: c has to be linked behind a. A tail still pointing at
    // the removed node would leave c unreachable from the head.
    list.Append(&c, false);
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 3}));

    EXPECT_TRUE(list.Remove(&a, true));
    // This removes the last remaining node, so head and tail must both become null. The Append
    // that follows then has to treat the list as empty and set both ends again.
    EXPECT_TRUE(list.Remove(&c, true));
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    EXPECT_EQ(list.Count(), 0);
    list.Append(&b, false);
    EXPECT_EQ(list.Head(), list.Tail());
    EXPECT_EQ(destroyed, 0);
}

TEST(PtrList, RemoveDestroysOnlyOwnedItemsAndOnlyWhenAsked) {
    struct Case {
        const char* name;
        bool owned;
        bool destroy;
        int destroyedAfter;
    };
    // An item is destroyed only when both flags are true. The other three rows leave it alive, so
    // the test has to delete it itself.
    const Case cases[] = {
        {"owned, delete", true, true, 1},
        {"owned, keep", true, false, 0},
        {"not owned, delete", false, true, 0},
        {"not owned, keep", false, false, 0},
    };
    for (const Case& c : cases) {
        int destroyed = 0;
        auto* item = new Counted{7, &destroyed};
        {
            PtrList<Counted> list;
            list.Append(item, c.owned);
            EXPECT_TRUE(list.Remove(item, c.destroy)) << c.name;
            EXPECT_EQ(destroyed, c.destroyedAfter) << c.name;
            EXPECT_EQ(list.Count(), 0) << c.name;
        }
        // The list is gone: whatever it did not destroy is still alive and ours.
        if (destroyed == 0) {
            EXPECT_EQ(item->id, 7) << c.name;
            delete item;
        }
        // In every row the item has died exactly once by now, either through the list or through
        // the delete above. A value of 2 would mean that both destroyed it.
        EXPECT_EQ(destroyed, 1) << c.name;
    }
}

TEST(PtrList, RemoveRefusesNullAndAbsentItemsAndTakesTheFirstMatch) {
    int destroyed = 0;
    Counted a{1, &destroyed};
    Counted b{2, &destroyed};
    Counted stranger{9, &destroyed};
    PtrList<Counted> list;
    list.Append(&a, false);
    list.Append(&b, false);
    list.Append(&a, false);
    EXPECT_FALSE(list.Remove(nullptr, true));
    EXPECT_FALSE(list.Remove(&stranger, true));
    EXPECT_EQ(list.Count(), 3);
    // The list holds a, b, a. Only the first node for a goes, which leaves 2, 1 and keeps the tail
    // on the second node for the same item.
    EXPECT_TRUE(list.Remove(&a, true));
    EXPECT_EQ(Ids(list), (std::vector<int>{2, 1}));
    EXPECT_EQ(list.Tail()->item, &a);
}

TEST(PtrList, PopFrontHandsTheHeadToTheCaller) {
    int destroyed = 0;
    auto* first = new Counted{1, &destroyed};
    auto* second = new Counted{2, &destroyed};
    {
        PtrList<Counted> list;
        list.Append(first, true);
        list.Append(second, true);
        list.First();
        list.Next();
        // The cursor was moved to the second item beforehand, so popping the head must leave it
        // there. The popped item is no longer the list's to destroy, even though it was appended
        // as owned.
        EXPECT_EQ(list.PopFront(), first);
        EXPECT_EQ(list.Current(), second);
        EXPECT_EQ(list.Count(), 1);
    }
    // The list destroyed what it still owned, not what it handed out.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(first->id, 1);
    delete first;
}

TEST(PtrList, PopFrontOnAnEmptyListReturnsNullAndLeavesNoCursor) {
    PtrList<Stamped> list;
    EXPECT_EQ(list.PopFront(), nullptr);
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.Count(), 0);

    Stamped only{1.0f, 0.0f, 'a'};
    list.Append(&only, false);
    EXPECT_EQ(list.PopFront(), &only);
    EXPECT_EQ(list.PopFront(), nullptr);
    EXPECT_EQ(list.Current(), nullptr);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
}

TEST(PtrList, ClearOwnedDestroysOwnedItemsOnly) {
    int destroyed = 0;
    Counted kept{1, &destroyed};
    PtrList<Counted> list;
    list.Append(new Counted{2, &destroyed}, true);
    list.Append(&kept, false);
    list.Append(new Counted{3, &destroyed}, true);
    // Every node goes, but only items 2 and 3 are deleted, which gives a count of 2. The stack
    // item kept must survive, as deleting it would be undefined behaviour.
    list.ClearOwned();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    EXPECT_EQ(list.First(), nullptr);
}

TEST(PtrList, SortByTimeOrdersByEitherKeyAndTakesTheRightOneOfEqualKeysFirst) {
    auto byFirst = [](const Stamped* s) { return s->first; };
    auto bySecond = [](const Stamped* s) { return s->second; };
    struct Case {
        const char* name;
        std::vector<Stamped> items;
        bool second;
        std::string expected;
    };
    // Equal keys: halves are cut after count / 2 nodes and the right half's head wins a tie.
    const std::vector<Case> cases = {
        {"empty", {}, false, ""},
        {"one", {{1, 0, 'a'}}, false, "a"},
        {"reversed", {{3, 0, 'c'}, {2, 0, 'b'}, {1, 0, 'a'}}, false, "abc"},
        {"mixed", {{0.5f, 0, 'b'}, {-1, 0, 'a'}, {9, 0, 'e'}, {2, 0, 'c'}, {2.5f, 0, 'd'}}, false, "abcde"},
        {"two equal", {{1, 0, 'a'}, {1, 0, 'b'}}, false, "ba"},
        {"three equal", {{1, 0, 'a'}, {1, 0, 'b'}, {1, 0, 'c'}}, false, "cba"},
        {"four equal", {{1, 0, 'a'}, {1, 0, 'b'}, {1, 0, 'c'}, {1, 0, 'd'}}, false, "dcba"},
        {"tie among others", {{2, 0, 'x'}, {1, 0, 'a'}, {2, 0, 'y'}, {0, 0, 'z'}}, false, "zayx"},
        {"second key", {{1, 3, 'c'}, {2, 1, 'a'}, {3, 2, 'b'}}, true, "abc"},
    };
    // Each case is copied because the list takes pointers to non-const items. The list is declared
    // inside the loop body, so it is gone before the copy whose elements it points to.
    for (Case c : cases) {
        PtrList<Stamped> list;
        for (Stamped& item : c.items) {
            list.Append(&item, false);
        }
        if (c.second) {
            list.SortByTime(bySecond);
        } else {
            list.SortByTime(byFirst);
        }
        // For "tie among others" the halves x a and y z sort to a x and z y. Merging takes z, then
        // a, and then y before x because the right half wins the tie, giving "zayx".
        EXPECT_EQ(Names(list), c.expected) << c.name;
        EXPECT_EQ(list.Count(), static_cast<int>(c.items.size())) << c.name;
        // The empty case has no tail or head node to look into, and back() on an empty string is
        // undefined.
        if (!c.items.empty()) {
            EXPECT_EQ(list.Tail()->next, nullptr) << c.name;
            EXPECT_EQ(list.Tail()->item->name, c.expected.back()) << c.name;
            // Sorting puts the cursor on the new head. In the "reversed" case it stood on c, the
            // first item appended, and must end on a.
            EXPECT_EQ(list.Current(), list.Head()->item) << c.name;
        }
    }
}

TEST(PtrList, SortedListKeepsWorkingAtBothEnds) {
    Stamped items[] = {{3, 0, 'c'}, {1, 0, 'a'}, {2, 0, 'b'}};
    Stamped later{4, 0, 'd'};
    PtrList<Stamped> list;
    for (Stamped& item : items) {
        list.Append(&item, false);
    }
    list.SortByTime([](const Stamped* s) { return s->first; });
    list.Append(&later, false);
    EXPECT_EQ(Names(list), "abcd");
    EXPECT_TRUE(list.Remove(&later, true));
    // The sort must have left the tail on c, which is items[0]. Appending d and removing it again
    // brings the tail back to that item.
    EXPECT_EQ(list.Tail()->item, &items[0]);
}

#include "core/object_pool.h"

#include <gtest/gtest.h>

#include <set>

namespace {
// A message slot: plain bytes that whoever takes the slot fills in.
struct MessageSlot {
    unsigned char bytes[432];
};
static_assert(sizeof(MessageSlot) == 432);

using MessagePool = ObjectPool<MessageSlot, 8, 32>;

// A constructed record. It marks itself when constructed; once taken, the test hands it a counter to bump
// when the pool destroys it.
struct Record {
    static constexpr int kMarker = 0x5EED;
    int marker = kMarker;
    float time = 0.0f;
    int* destroyed = nullptr;
    ~Record() {
        if (destroyed != nullptr) {
            ++*destroyed;
        }
    }
};

// The default choice: slots of a trivially constructible type stay raw, others are constructed.
static_assert(std::is_same_v<MessagePool::Block, PoolBlock<MessageSlot, false>>);
static_assert(std::is_same_v<ObjectPool<Record, 2, 0>::Block, PoolBlock<Record, true>>);
} // namespace

TEST(ObjectPool, GrowingAddsANormalBlockAndHandsOutItsLastSlotFirst) {
    MessagePool pool;
    EXPECT_EQ(pool.FreeCount(), 0);
    MessageSlot* first = pool.Take();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool.BlockCount(), 1);
    EXPECT_EQ(pool.FreeCount(), 7);

    MessagePool::Block* block = pool.Blocks().Head()->item;
    ASSERT_EQ(block->Count(), 8);
    EXPECT_EQ(first, block->Elements() + 7);
    for (int i = 6; i >= 0; --i) {
        EXPECT_EQ(pool.Take(), block->Elements() + i);
    }
    EXPECT_EQ(pool.FreeCount(), 0);

    MessageSlot* next = pool.Take();
    EXPECT_EQ(pool.BlockCount(), 2);
    EXPECT_EQ(pool.FreeCount(), 7);
    EXPECT_EQ(next, pool.Blocks().Tail()->item->Elements() + 7);
}

TEST(ObjectPool, LargeBlocksHoldTheLargeCount) {
    MessagePool pool;
    pool.AddBlock(MessagePool::NewBlock(true), true);
    EXPECT_EQ(pool.FreeCount(), 32);
    EXPECT_EQ(pool.Blocks().Head()->item->Count(), 32);
    // No growth while slots are free.
    std::set<MessageSlot*> taken;
    for (int i = 0; i < 32; ++i) {
        taken.insert(pool.Take());
    }
    EXPECT_EQ(taken.size(), 32u);
    EXPECT_EQ(pool.BlockCount(), 1);
    pool.AddBlock(nullptr, false);
    EXPECT_EQ(pool.BlockCount(), 1);
}

TEST(ObjectPool, GivenBackSlotsAreTakenAgainFirst) {
    MessagePool pool;
    MessageSlot* a = pool.Take();
    MessageSlot* b = pool.Take();
    pool.GiveBack(a);
    pool.GiveBack(b);
    pool.GiveBack(nullptr);
    EXPECT_EQ(pool.FreeCount(), 8);
    EXPECT_EQ(pool.Take(), b);
    EXPECT_EQ(pool.Take(), a);
    EXPECT_EQ(pool.BlockCount(), 1);
    // Slots are the pool's memory and stay writable until the pool goes.
    a->bytes[0] = 1;
    a->bytes[431] = 2;
}

TEST(ObjectPool, ConstructedElementsLiveAsLongAsTheirBlock) {
    int destroyed = 0;
    {
        ObjectPool<Record, 2, 0> pool;
        for (int i = 0; i < 5; ++i) {
            Record* record = pool.Take();
            EXPECT_EQ(record->marker, Record::kMarker);
            EXPECT_EQ(record->time, 0.0f);
            EXPECT_EQ(record->destroyed, nullptr);
            record->destroyed = &destroyed;
        }
        EXPECT_EQ(pool.BlockCount(), 3);
        EXPECT_EQ(pool.FreeCount(), 1);

        // Giving back does not destroy.
        Record* back = pool.Blocks().Head()->item->Elements();
        pool.GiveBack(back);
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(pool.Take(), back);

        // A large request on a pool without large blocks adds a block with no elements.
        pool.AddBlock(decltype(pool)::NewBlock(true), true);
        EXPECT_EQ(pool.BlockCount(), 4);
        EXPECT_EQ(pool.FreeCount(), 1);

        pool.Clear();
        EXPECT_EQ(destroyed, 5);
        EXPECT_EQ(pool.BlockCount(), 0);
        EXPECT_EQ(pool.FreeCount(), 0);
        pool.Take()->destroyed = &destroyed;
        EXPECT_EQ(pool.FreeCount(), 1);
    }
    EXPECT_EQ(destroyed, 6);
}

TEST(ObjectPool, SmallRecordsGrowByTheirOwnBlockSizes) {
    struct SmallRecord {
        float time;
        float value;
        int kind;
    };
    static_assert(sizeof(SmallRecord) == 12);
    ObjectPool<SmallRecord, 32, 64> pool;
    pool.Take();
    EXPECT_EQ(pool.FreeCount(), 31);
    pool.AddBlock(decltype(pool)::NewBlock(true), true);
    EXPECT_EQ(pool.FreeCount(), 31 + 64);
    EXPECT_EQ(pool.Take(), pool.Blocks().Tail()->item->Elements() + 63);
}

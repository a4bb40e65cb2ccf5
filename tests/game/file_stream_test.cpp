/*
 * Runs FileStream against real files in a temporary directory that the fixture also makes the
 * current one, so short names such as ten.bin resolve. The same ten bytes are stored plain and
 * gzipped, which lets one loop check both forms. Counting callbacks wrap the default open and
 * close and add to two globals that SetUp zeroes, so a test can tell how often a handle was really
 * opened or closed. Other tests swap a single callback, or leave them null, to fix what the stream
 * returns when its input fails.
 */
#include "game/file_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// Each character is the digit of its own offset, so a byte read at position 3 must be '3'.
const std::string kTenBytes = "0123456789";

// The default callbacks with every open and close counted.
int gOpens = 0;
int gCloses = 0;

void* CountingOpen(const char* name, const char* mode) {
    void* handle = DefaultFileStreamCallbacks().open(name, mode);
    // Failed opens are not counted, which is why opening a missing file leaves gOpens at 0.
    if (handle != nullptr) {
        ++gOpens;
    }
    return handle;
}

void CountingClose(void* handle) {
    ++gCloses;
    DefaultFileStreamCallbacks().close(handle);
}

FileStreamCallbacks CountingCallbacks() {
    FileStreamCallbacks callbacks = DefaultFileStreamCallbacks();
    callbacks.open = CountingOpen;
    callbacks.close = CountingClose;
    return callbacks;
}

class FileStreamTest : public ::testing::Test {
protected:
    // The counters are globals and outlive a test, so they are zeroed before the first open.
    void SetUp() override {
        gOpens = 0;
        gCloses = 0;
        dir.Write("ten.bin", kTenBytes);
        dir.WriteGzip("ten.gz", kTenBytes);
    }

    // cwd takes its path from dir, so dir must be declared first. Destruction runs in reverse, so
    // cwd goes while dir still exists.
    TempDir dir;
    ScopedCurrentDir cwd{dir.Path()};
    FileStreamCallbacks counting = CountingCallbacks();
};

// Opens do not stack: a second Open hands back the held handle and the count stays 1, so a single
// Release closes the file. A further Release finds no handle and must not call close again.
TEST_F(FileStreamTest, SecondOpenReturnsTheSameHandleAndOneReleaseCloses) {
    FileStream stream(counting);
    void* handle = stream.Open("ten.bin", "rb");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(stream.Count(), 1);
    EXPECT_EQ(stream.Open("ten.bin", "rb"), handle);
    EXPECT_EQ(stream.Count(), 1);
    EXPECT_EQ(gOpens, 1);

    stream.Release();
    EXPECT_EQ(stream.Handle(), nullptr);
    EXPECT_EQ(gCloses, 1);
    stream.Release();
    EXPECT_EQ(gCloses, 1);
}

// With nothing open, Seek reports failure with -1 while the other calls give 0 or null.
TEST_F(FileStreamTest, ClosedStreamGivesNeutralValues) {
    FileStream stream;
    char buffer[4];
    EXPECT_EQ(stream.Seek(0, SEEK_SET), -1);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(stream.Read(buffer, 4, 0), 0);
    EXPECT_EQ(stream.LoadAll(), nullptr);
    EXPECT_TRUE(stream.IsValid());
}

TEST_F(FileStreamTest, MissingCallbacksGiveNeutralValuesEvenWithAHandle) {
    const FileStreamCallbacks none = {};
    FileStream stream(none);
    EXPECT_EQ(stream.Open("ten.bin", "rb"), nullptr);
    EXPECT_EQ(stream.Count(), 0);

    // The address of a local serves as a handle because there is no callback that could use it.
    int fake = 0;
    ASSERT_TRUE(stream.StoreHandle(&fake));
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, 4, 0), 0);
    EXPECT_EQ(stream.Seek(0, SEEK_SET), -1);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(stream.LoadAll(), nullptr);
    EXPECT_TRUE(stream.IsValid());
    // Without a close callback nothing can be released.
    stream.Release();
    EXPECT_EQ(stream.Handle(), &fake);
}

// A compressed file cut short has no size and loads nothing, rather than its first part and zeros.
TEST_F(FileStreamTest, ADamagedCompressedFileLoadsNothing) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        // The pattern repeats after 251 bytes: i = 8 gives 248, i = 9 gives 279 - 251 = 28.
        bytes.push_back(static_cast<char>(i * 31 % 251));
    }
    const std::string packed = ReadAll(dir.WriteGzip("whole.gz", bytes));
    // Half the packed bytes lose the gzip trailer, which holds the checksum and the unpacked
    // length.
    dir.Write("cut.gz", packed.substr(0, packed.size() / 2));
    FileStream stream(counting);
    ASSERT_NE(stream.Open("cut.gz", "rb"), nullptr);
    EXPECT_EQ(stream.Size(), -1);
    EXPECT_EQ(stream.LoadAll(), nullptr);
    EXPECT_EQ(stream.BufferSize(), 0);
    char block[64];
    // Reads past whatever can still be unpacked. The next read must then give -1, since 0 would
    // look like a normal end of file.
    while (stream.Read(block, sizeof block, 0) > 0) {
    }
    EXPECT_EQ(stream.Read(block, sizeof block, 0), -1);
}

TEST_F(FileStreamTest, LoadAllReadsTheWholeFileAndLeavesThePositionAtTheEnd) {
    for (const char* name : {"ten.bin", "ten.gz"}) {
        FileStream stream(counting);
        ASSERT_NE(stream.Open(name, "rb"), nullptr) << name;
        unsigned char* data = stream.LoadAll();
        ASSERT_NE(data, nullptr) << name;
        EXPECT_EQ(stream.BufferSize(), 10);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 10), kTenBytes) << name;
        EXPECT_EQ(stream.Tell(), 10) << name;

        // The loaded buffer belongs to the stream and goes with the handle, so data must not be
        // used after this.
        stream.Release();
        EXPECT_EQ(stream.Buffer(), nullptr);
        EXPECT_EQ(stream.BufferSize(), 0);
    }
    EXPECT_EQ(gCloses, 2);
}

TEST_F(FileStreamTest, SizeLeavesThePositionWhereItWas) {
    for (const char* name : {"ten.bin", "ten.gz"}) {
        FileStream stream;
        ASSERT_NE(stream.Open(name, "rb"), nullptr);
        // Position 3 is neither start nor end, so a Size that rewound or stayed at the end would
        // be noticed.
        ASSERT_EQ(stream.Seek(3, SEEK_SET), 0);
        EXPECT_EQ(stream.Size(), 10) << name;
        EXPECT_EQ(stream.Tell(), 3) << name;
        char c = 0;
        EXPECT_EQ(stream.Read(&c, 1, 0), 1);
        EXPECT_EQ(c, '3') << name;
    }
}

TEST_F(FileStreamTest, SeekFromEachOrigin) {
    struct Case {
        long first;
        int firstOrigin;
        long offset;
        int origin;
        int result; // 0 or nonzero
        long position;
    };
    // The last four rows must fail and leave the position at 2: they aim at -1, 2 - 3 = -1, 10 -
    // 11 = -1, or use an origin that does not exist.
    const std::vector<Case> cases = {
        {0, SEEK_SET, 4, SEEK_SET, 0, 4},  {6, SEEK_SET, -2, SEEK_CUR, 0, 4},
        {6, SEEK_SET, 3, SEEK_CUR, 0, 9},  {0, SEEK_SET, -3, SEEK_END, 0, 7},
        {0, SEEK_SET, 0, SEEK_END, 0, 10}, {2, SEEK_SET, -1, SEEK_SET, 1, 2},
        {2, SEEK_SET, -3, SEEK_CUR, 1, 2}, {2, SEEK_SET, -11, SEEK_END, 1, 2},
        {2, SEEK_SET, 0, 7, 1, 2},
    };
    for (const char* name : {"ten.bin", "ten.gz"}) {
        for (const Case& c : cases) {
            FileStream stream;
            ASSERT_NE(stream.Open(name, "rb"), nullptr);
            ASSERT_EQ(stream.Seek(c.first, c.firstOrigin), 0);
            const int result = stream.Seek(c.offset, c.origin);
            EXPECT_EQ(result != 0, c.result != 0) << name << " " << c.offset << " " << c.origin;
            EXPECT_EQ(stream.Tell(), c.position) << name << " " << c.offset << " " << c.origin;
        }
    }
}

TEST_F(FileStreamTest, MissingFileOpensNothing) {
    FileStream stream(counting);
    EXPECT_EQ(stream.Open("absent.bin", "rb"), nullptr);
    EXPECT_EQ(stream.Count(), 0);
    EXPECT_EQ(stream.Handle(), nullptr);
    EXPECT_EQ(gOpens, 0);
}

// A stored handle is not counted and blocks a second store. Open returns it without calling the
// open callback, so gOpens stays at the 1 from the test's own call.
TEST_F(FileStreamTest, StoredHandleIsClosedByTheNextRelease) {
    FileStream stream(counting);
    void* handle = counting.open("ten.bin", "rb");
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(stream.StoreHandle(handle));
    EXPECT_EQ(stream.Count(), 0);
    EXPECT_FALSE(stream.StoreHandle(handle));
    EXPECT_EQ(stream.Open("ten.bin", "rb"), handle);
    EXPECT_EQ(gOpens, 1);

    stream.Release();
    EXPECT_EQ(stream.Handle(), nullptr);
    EXPECT_EQ(gCloses, 1);
}

// The inner scope ends the stream's life, so the close can be counted afterwards.
TEST_F(FileStreamTest, DestructionReleases) {
    {
        FileStream stream(counting);
        ASSERT_NE(stream.Open("ten.bin", "rb"), nullptr);
        ASSERT_NE(stream.LoadAll(), nullptr);
    }
    EXPECT_EQ(gCloses, 1);
}

// The handle the validity hook was last asked about.
void* gAskedHandle = nullptr;

bool RejectEveryHandle(void* handle) {
    gAskedHandle = handle;
    return false;
}

// A closed stream is valid without asking the hook, which the untouched gAskedHandle shows.
TEST_F(FileStreamTest, ValidityHookDecidesOnlyForAnOpenStream) {
    FileStream stream(DefaultFileStreamCallbacks(), RejectEveryHandle);
    gAskedHandle = nullptr;
    EXPECT_TRUE(stream.IsValid());
    EXPECT_EQ(gAskedHandle, nullptr);
    void* handle = stream.Open("ten.bin", "rb");
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(stream.IsValid());
    EXPECT_EQ(gAskedHandle, handle);
}

// A size callback reporting a hostile length.
long HugeSize(void*) {
    return -5;
}

// Converted to an unsigned length, -5 would become enormous, so LoadAll has to give up before it
// keeps a buffer.
TEST_F(FileStreamTest, LoadAllRefusesANegativeSize) {
    FileStreamCallbacks callbacks = DefaultFileStreamCallbacks();
    callbacks.size = HugeSize;
    FileStream stream(callbacks);
    ASSERT_NE(stream.Open("ten.bin", "rb"), nullptr);
    EXPECT_EQ(stream.LoadAll(), nullptr);
    EXPECT_EQ(stream.Buffer(), nullptr);
}

// A read callback that delivers only 4 bytes whatever is asked.
int ShortRead(void* handle, void* buffer, int count, int flag) {
    return DefaultFileStreamCallbacks().read(handle, buffer, count < 4 ? count : 4, flag);
}

// Repeated reads would fetch all ten bytes, so the expected text also fixes that LoadAll asks
// once.
TEST_F(FileStreamTest, LoadAllOfAShortReadLeavesZeros) {
    FileStreamCallbacks callbacks = DefaultFileStreamCallbacks();
    callbacks.read = ShortRead;
    FileStream stream(callbacks);
    ASSERT_NE(stream.Open("ten.bin", "rb"), nullptr);
    unsigned char* data = stream.LoadAll();
    ASSERT_NE(data, nullptr);
    // The zeros are added by count because a literal would end at its first null character.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 10), std::string("0123") + std::string(6, '\0'));
}

} // namespace

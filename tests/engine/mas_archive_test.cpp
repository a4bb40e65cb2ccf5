/*
 * Exercises opening an archive, searching its directory and reading its entries, along with the
 * Engine calls that keep opened archives in a global list. A typical test packs entries in memory,
 * may patch header or directory words with Put32, writes the bytes to a temporary directory that
 * is also the current one, and opens the file by bare name. Failures are judged by the return
 * code, the text in gEngineError and the state the archive is left in. Directory faults show on
 * opening, faults inside a compressed stream on reading. gEngineRecords is global, so the main
 * fixture clears its search paths and archive list around its tests.
 */
#include "engine/mas_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/texture.h"
#include "gfx_device_fixture.h"
#include "largest_allocation.h"
#include "lib/images.h"
#include "lib/mas_packer.h"
#include "temp_dir.h"

namespace mas_archive_test {

namespace {

std::string ErrorText() {
    return gEngineError.text;
}

std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Overwrites four bytes in place, lowest byte first, so 0x1234 at offset 12 becomes 34 12 00 00.
// The vector never grows, so at + 3 must already lie inside it.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Offset of a directory entry's field in an archive of the layout the packer writes.
size_t EntryField(size_t entry, size_t field) {
    // The directory follows a 24-byte header and takes 256 bytes an entry: EntryField(1, 8) is 24
    // + 256 + 8 = 288. The tests patch fields 0 (flags), 4 (offset), 8 (size), 12 (stored size)
    // and 20 (name).
    return 24 + 256 * entry + field;
}

const std::string kPlain = "plain bytes of the first entry";
// Long and repetitive, so that it really shrinks when compressed.
const std::string kPacked = std::string(3000, 'x') + "end of the compressed entry";

// An archive of two entries: FIRST.BIN plain, SECOND.BIN compressed (stored last, so its bytes end the file).
std::vector<uint8_t> TwoEntryArchive(const char (&magic)[12] = tools::MasPacker::kMagic410) {
    tools::MasPacker packer;
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and so cannot be
    // used in a function that returns the archive.
    EXPECT_TRUE(packer.Add("first.bin", Bytes(kPlain), false));
    EXPECT_TRUE(packer.Add("folder\\second.bin", Bytes(kPacked), true));
    return packer.Build(magic);
}

// Every test starts and ends with no search paths and no open archives.
class MasArchiveTest : public testing::Test {
protected:
    void SetUp() override {
        gEngineRecords.searchPaths.Reset();
        gEngineRecords.masArchives.CloseAll();
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the list is emptied while
        // dir_ and the files in it still exist.
        gEngineRecords.masArchives.CloseAll();
        gEngineRecords.searchPaths.Reset();
    }

    // Returns the path of the written file. Tests that open by bare name can ignore it, since cwd_
    // makes dir_ the current directory.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        return dir_.Write(name, AsString(bytes));
    }

    // The order of these two members matters: cwd_ reads dir_.Path() when it is built, and members
    // are destroyed in reverse, so cwd_ ends before the directory it points at.
    TempDir dir_;
    ScopedCurrentDir cwd_{dir_.Path()};
};

TEST_F(MasArchiveTest, OpensAndReadsPlainAndCompressedEntries) {
    std::vector<uint8_t> bytes = TwoEntryArchive();
    Put32(bytes, 12, 0x1234); // archive flags
    Put32(bytes, 20, 77);     // reserved word
    Write("PACK.MAS", bytes);

    MasArchive archive;
    ASSERT_EQ(archive.Open("pack.mas"), kEngineOk) << ErrorText();
    EXPECT_STREQ(archive.Name(), "PACK.MAS");
    // The text has 11 characters, so comparing 12 bytes also checks the terminating zero.
    EXPECT_EQ(std::memcmp(archive.Magic(), "DRAVMAS4.10", 12), 0);
    EXPECT_EQ(archive.Count(), 2);
    // Entry data begins right after the directory: 24 + 512 = 536.
    EXPECT_EQ(archive.DataOffset(), 24 + 2 * 256);
    EXPECT_EQ(archive.Flags(), 0x1234u);
    EXPECT_EQ(archive.Reserved(), 77u);

    const MasEntry second = archive.Entry(1);
    // The entry was added as folder\second.bin; the packer dropped the folder and upper-cased the
    // rest.
    EXPECT_STREQ(second.name, "SECOND.BIN");
    EXPECT_EQ(second.flags, mas::kEntryCompressed);
    EXPECT_EQ(second.size, kPacked.size());
    EXPECT_LT(second.storedSize, second.size);

    std::vector<uint8_t> read;
    ASSERT_EQ(archive.ReadEntry(0, read), kEngineOk);
    EXPECT_EQ(AsString(read), kPlain);
    ASSERT_EQ(archive.ReadEntry(1, read), kEngineOk);
    EXPECT_EQ(AsString(read), kPacked);
    // Reads do not depend on the order they come in.
    ASSERT_EQ(archive.ReadEntry(0, read), kEngineOk);
    EXPECT_EQ(AsString(read), kPlain);
}

TEST_F(MasArchiveTest, EmptyEntriesAndEmptyArchivesRead) {
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add("NONE.BIN", nullptr, 0, false));
    ASSERT_TRUE(packer.Add("ZERO.BIN", nullptr, 0, true));
    Write("EMPTIES.MAS", packer.Build());
    Write("NOTHING.MAS", tools::MasPacker().Build());

    MasArchive archive;
    ASSERT_EQ(archive.Open("EMPTIES.MAS"), kEngineOk) << ErrorText();
    // Starts with three bytes so that an empty result proves the read cleared the vector, rather
    // than that nothing touched it.
    std::vector<uint8_t> read = {1, 2, 3};
    EXPECT_EQ(archive.ReadEntry(0, read), kEngineOk);
    EXPECT_TRUE(read.empty());
    EXPECT_EQ(archive.ReadEntry(1, read), kEngineOk);
    EXPECT_TRUE(read.empty());

    MasArchive nothing;
    ASSERT_EQ(nothing.Open("NOTHING.MAS"), kEngineOk) << ErrorText();
    EXPECT_EQ(nothing.Count(), 0);
    EXPECT_EQ(nothing.Seek("ANY.BIN"), kEngineNotFound);
}

TEST_F(MasArchiveTest, OpensUnderSearchPathsAndReportsMissingFiles) {
    Write("data/tracks/PACK.MAS", TwoEntryArchive());
    MasArchive archive;
    // The file lies two folders down and no search path is set yet, so the bare name must not be
    // found.
    EXPECT_EQ(archive.Open("PACK.MAS"), kEngineNotFound);
    EXPECT_EQ(ErrorText(), "Error opening MAS file PACK.MAS");
    EXPECT_FALSE(archive.IsOpen());

    gEngineRecords.searchPaths.Add("data\\tracks");
    ASSERT_EQ(archive.Open("pack.mas"), kEngineOk) << ErrorText();
    EXPECT_EQ(archive.Count(), 2);

    // The archive is still open from the successful call above. An empty or null name is an error,
    // not a missing file, and the failed call leaves the archive closed instead of keeping the
    // earlier one.
    EXPECT_EQ(archive.Open(""), kEngineError);
    EXPECT_EQ(archive.Open(nullptr), kEngineError);
    EXPECT_FALSE(archive.IsOpen());
}

TEST_F(MasArchiveTest, SeekFindsUpperCasedBareNames) {
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add("ALPHA.BIN", Bytes("alpha"), false));
    // Add stores names in upper case; AddVerbatim keeps the lower-case letters that this test
    // needs in the directory.
    ASSERT_TRUE(packer.AddVerbatim("lower.bin", Bytes("lower"), false));
    ASSERT_TRUE(packer.Add("GAMMA.BIN", Bytes("gamma"), false));
    Write("NAMES.MAS", packer.Build());
    MasArchive archive;
    ASSERT_EQ(archive.Open("NAMES.MAS"), kEngineOk) << ErrorText();

    struct Case {
        const char* name;
        int32_t index; // -1: not found
    };
    // A lookup takes what follows the last backslash, upper-cases it and compares it exactly.
    // Tracks\Sub\Gamma.Bin thus becomes GAMMA.BIN at index 2, while a trailing backslash leaves an
    // empty name that matches nothing. LOWER.BIN fails because the stored name is still in lower
    // case.
    const Case cases[] = {
        {"ALPHA.BIN", 0},  {"gamma.bin", 2}, {"Tracks\\Sub\\Gamma.Bin", 2}, {"\\ALPHA.BIN", 0},
        {"lower.bin", -1}, // a stored name with lower-case letters is never found
        {"LOWER.BIN", -1}, {"ALPHA", -1},    {"ALPHA.BIN\\", -1},           {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(archive.FindEntry(c.name), c.index);
        // Plants a known text first, so the check below can tell that a failed Seek wrote nothing.
        SetEngineErrorText("untouched");
        if (c.index < 0) {
            EXPECT_EQ(archive.Seek(c.name), kEngineNotFound);
            EXPECT_EQ(ErrorText(), "untouched"); // a missing entry sets no text
        } else {
            EXPECT_EQ(archive.Seek(c.name), kEngineOk);
            EXPECT_EQ(archive.CurrentEntry(), c.index);
        }
    }
    // Longer than the 235 characters an entry name can hold, so the lookup has to cope with the
    // length and simply report no match.
    EXPECT_EQ(archive.FindEntry(std::string(300, 'A').c_str()), -1);
    EXPECT_EQ(archive.FindEntry(nullptr), -1);
}

// MasArchive itself accepts the older magics and reads their entries; the engine's open call adds
// the stricter version check and keeps the rejected archive off its list.
TEST_F(MasArchiveTest, OlderVersionsOpenDirectlyButNotThroughTheEngine) {
    Write("OLD400.MAS", TwoEntryArchive(mas::kMagic400));
    Write("OLD401.MAS", TwoEntryArchive(mas::kMagic401));
    for (const char* name : {"OLD400.MAS", "OLD401.MAS"}) {
        SCOPED_TRACE(name);
        MasArchive archive;
        ASSERT_EQ(archive.Open(name), kEngineOk) << ErrorText();
        std::vector<uint8_t> read;
        EXPECT_EQ(archive.ReadEntry(1, read), kEngineOk);
        EXPECT_EQ(AsString(read), kPacked);

        // Points at a real archive first, so a null afterwards shows that the failing call cleared
        // the pointer.
        MasArchive* out = &archive;
        EXPECT_EQ(Engine::OpenMasFile(&out, name), kEngineError);
        EXPECT_EQ(ErrorText(), "Incorrect MAS file version");
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(gEngineRecords.masArchives.Count(), 0);
    }
}

// An unknown magic is an error wherever the archive is opened, and the caller never gets an archive.
TEST_F(MasArchiveTest, UnknownMagicIsAnErrorWithNoArchive) {
    // Near misses as well as plain nonsense. DRAVMAS4.1 lacks the last digit, and DRAVMAS4.10X
    // differs from the accepted magic in the twelfth byte alone, where a zero belongs, so a
    // comparison of 11 characters would let it through.
    const std::vector<std::string> magics = {"DRAVMAS4.20", "DRAVMAS4.1", "NOT AN ARCHIVE AT ALL",
                                             "DRAVMAS4.10X"};
    for (const std::string& magic : magics) {
        SCOPED_TRACE(magic);
        std::vector<uint8_t> bytes = TwoEntryArchive();
        // Zeroing first pads the shorter texts with zeros instead of leaving bytes of the old
        // magic behind. The copy stops at 12 bytes because the archive flags begin there.
        std::memset(bytes.data(), 0, 12);
        std::memcpy(bytes.data(), magic.data(), std::min<size_t>(magic.size(), 12));
        Write("ODD.MAS", bytes);

        MasArchive archive;
        EXPECT_EQ(archive.Open("ODD.MAS"), kEngineError);
        EXPECT_EQ(ErrorText(), "Incorrect MAS file version");
        EXPECT_FALSE(archive.IsOpen());

        MasArchive* out = &archive;
        EXPECT_EQ(Engine::OpenMasFile(&out, "ODD.MAS"), kEngineError);
        EXPECT_EQ(ErrorText(), "Incorrect MAS file version");
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(gEngineRecords.masArchives.Count(), 0);
    }
}

// Cuts the file at each possible length. Losing even the last byte must be noticed on opening,
// which works because the second entry's stored bytes run to the end of the file.
TEST_F(MasArchiveTest, EveryTruncationOfAnArchiveIsRefused) {
    const std::vector<uint8_t> whole = TwoEntryArchive();
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        Write("CUT.MAS", std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(length)));
        MasArchive archive;
        ASSERT_EQ(archive.Open("CUT.MAS"), kEngineError);
        // With fewer than 12 bytes there is no whole magic to compare, so the version text
        // appears. From 12 on the magic is intact, and what is missing belongs to the header, the
        // directory or the entry data.
        EXPECT_EQ(ErrorText(), length < 12 ? "Incorrect MAS file version" : "Corrupt MAS file CUT.MAS");
        EXPECT_FALSE(archive.IsOpen());
        EXPECT_EQ(archive.Count(), 0);

        MasArchive* out = &archive;
        ASSERT_EQ(Engine::OpenMasFile(&out, "cut.mas"), kEngineError);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(gEngineRecords.masArchives.Count(), 0);
    }
    // The uncut bytes open under the same name, so the refusals above come from the missing bytes
    // alone.
    Write("CUT.MAS", whole);
    MasArchive archive;
    EXPECT_EQ(archive.Open("CUT.MAS"), kEngineOk);
}

TEST_F(MasArchiveTest, DirectoriesThatDoNotFitTheFileAreRefused) {
    const std::vector<uint8_t> whole = TwoEntryArchive();
    const uint32_t plainSize = static_cast<uint32_t>(kPlain.size());
    struct Case {
        const char* what;
        // Edits a copy of the good archive in place, so the cases do not build on each other.
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Several values aim at 32-bit arithmetic. A count of 0x00800000 times 256 bytes is exactly 2
    // GiB. In the wrapping case the 30-byte plain entry gets offset 0xFFFFFFE3; adding 30 gives
    // 0x100000001, which 32 bits would cut to 1, a position that looks valid. The name case fills
    // all 236 bytes from field 20 to the entry's end at 256, leaving no terminator.
    const std::vector<Case> cases = {
        {"count one past the directory", [](std::vector<uint8_t>& b) { Put32(b, 16, 3); }},
        {"count of four billion", [](std::vector<uint8_t>& b) { Put32(b, 16, 0xFFFFFFFF); }},
        {"count whose directory would pass 2 GiB", [](std::vector<uint8_t>& b) { Put32(b, 16, 0x00800000); }},
        {"plain offset past the end", [](std::vector<uint8_t>& b) { Put32(b, EntryField(0, 4), 100000); }},
        {"plain size past the end", [](std::vector<uint8_t>& b) { Put32(b, EntryField(0, 8), 100000); }},
        {"offset and size that wrap around",
         [plainSize](std::vector<uint8_t>& b) { Put32(b, EntryField(0, 4), 0xFFFFFFFF - plainSize + 2); }},
        {"compressed offset past the end",
         [](std::vector<uint8_t>& b) { Put32(b, EntryField(1, 4), 0xFFFFFFF0); }},
        {"stored size past the end", [](std::vector<uint8_t>& b) { Put32(b, EntryField(1, 12), 100000); }},
        {"size no stream of the stored bytes can inflate to",
         [](std::vector<uint8_t>& b) { Put32(b, EntryField(1, 8), 0xFFFFFFFF); }},
        {"unterminated entry name",
         [](std::vector<uint8_t>& b) { std::memset(&b[EntryField(0, 20)], 'N', 236); }},
        {"plain entry marked compressed with a stored size past the end",
         [](std::vector<uint8_t>& b) {
             // Both words change together: once the entry is marked compressed, its extent in the
             // file is given by the stored size, which is then set far past the end.
             Put32(b, EntryField(0, 0), mas::kEntryCompressed);
             Put32(b, EntryField(0, 12), 0x7FFFFFFF);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = whole;
        c.damage(bytes);
        Write("BAD.MAS", bytes);
        MasArchive archive;
        EXPECT_EQ(archive.Open("BAD.MAS"), kEngineError);
        // These faults must be found by Open itself, before an entry is read, and they share one
        // text that names the file.
        EXPECT_EQ(ErrorText(), "Corrupt MAS file BAD.MAS");
        EXPECT_FALSE(archive.IsOpen());
        MasArchive* out = &archive;
        EXPECT_EQ(Engine::OpenMasFile(&out, "BAD.MAS"), kEngineError);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(gEngineRecords.masArchives.Count(), 0);
    }
}

TEST_F(MasArchiveTest, NameFilling235CharactersIsTerminatedAndFound) {
    // The name field has 236 bytes, so 235 characters and a terminating zero fill it exactly.
    const std::string longest(235, 'L');
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add(longest, Bytes("long"), false));
    // One character more leaves no room for the terminator; the packer refuses the name rather
    // than shortening it.
    EXPECT_FALSE(packer.Add(longest + "L", Bytes("too long"), false));
    Write("LONG.MAS", packer.Build());
    MasArchive archive;
    ASSERT_EQ(archive.Open("LONG.MAS"), kEngineOk) << ErrorText();
    EXPECT_EQ(archive.FindEntry(longest.c_str()), 0);
    // The over-long request must not be cut to 235 characters, as it would then match the stored
    // name.
    EXPECT_EQ(archive.FindEntry((longest + "L").c_str()), -1);
}

TEST_F(MasArchiveTest, CompressedEntriesMustInflateToTheirRecordedSize) {
    const std::vector<uint8_t> whole = TwoEntryArchive();
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const uint32_t packedSize = static_cast<uint32_t>(kPacked.size());
    // These archives have a directory that fits the file, so Open accepts them and the fault
    // appears when the entry is inflated. A recorded size wrong by one in either direction is
    // refused: the stream must give exactly that many bytes.
    const std::vector<Case> cases = {
        {"recorded size one short",
         [packedSize](std::vector<uint8_t>& b) { Put32(b, EntryField(1, 8), packedSize - 1); }},
        {"recorded size one long",
         [packedSize](std::vector<uint8_t>& b) { Put32(b, EntryField(1, 8), packedSize + 1); }},
        {"stream damaged",
         [](std::vector<uint8_t>& b) {
             // The second entry's stored bytes start after the header, the directory and the 30
             // plain bytes: 24 + 512 + 30 = 566. The loop flips bits in ten bytes from 568 on and
             // leaves the first two as they were.
             const size_t data = 24 + 2 * 256 + kPlain.size();
             for (size_t i = data + 2; i < data + 12; ++i) {
                 b[i] ^= 0x5A;
             }
         }},
        {"stream cut short", [](std::vector<uint8_t>& b) { Put32(b, EntryField(1, 12), 6); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = whole;
        c.damage(bytes);
        Write("INFLATE.MAS", bytes);
        MasArchive archive;
        ASSERT_EQ(archive.Open("INFLATE.MAS"), kEngineOk) << ErrorText();
        // Holds a byte beforehand, so the empty check below shows that a failed read clears the
        // vector and hands out no partial data.
        std::vector<uint8_t> read = {9};
        EXPECT_EQ(archive.ReadEntry(1, read), kEngineError);
        EXPECT_EQ(ErrorText(), "Error reading MAS entry SECOND.BIN");
        EXPECT_TRUE(read.empty());
        // The plain entry still reads.
        EXPECT_EQ(archive.ReadEntry(0, read), kEngineOk);
        EXPECT_EQ(AsString(read), kPlain);
    }
}

// A compressed entry may claim up to a thousand times its stored bytes, as deflate could give that; one whose
// stream gives far less is refused having held only what the stream gave, not room for the claim.
TEST_F(MasArchiveTest, AClaimBeyondTheStreamCostsOnlyWhatTheStreamHolds) {
    // Bytes that barely shrink.
    std::string noisy(256 * 1024, '\0');
    // A fixed seed gives the same bytes on each run. The unsigned arithmetic wraps by definition,
    // and the top eight bits of the state become the next character.
    uint32_t state = 1;
    for (char& c : noisy) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add("noisy.bin", Bytes(noisy), true));
    std::vector<uint8_t> bytes = packer.Build(tools::MasPacker::kMagic410);
    const size_t storedAt = EntryField(0, 12);
    // Reassembles the stored size, lowest byte first, the reverse of Put32. The casts come before
    // the shifts so that a high top byte is not shifted into the sign bit of an int.
    const uint32_t stored =
        static_cast<uint32_t>(bytes[storedAt]) | static_cast<uint32_t>(bytes[storedAt + 1]) << 8 |
        static_cast<uint32_t>(bytes[storedAt + 2]) << 16 | static_cast<uint32_t>(bytes[storedAt + 3]) << 24;
    // The test means something only if the data hardly shrank. Above 204800 stored bytes, the
    // claim below exceeds 200 million, while the real content is 262144 bytes. The product still
    // fits 32 bits.
    ASSERT_GT(stored, 200u * 1024u);
    Put32(bytes, EntryField(0, 8), stored * 1000);
    Write("CLAIM.MAS", bytes);
    MasArchive archive;
    ASSERT_EQ(archive.Open("CLAIM.MAS"), kEngineOk) << ErrorText();
    std::vector<uint8_t> read;
    // Where allocations cannot be watched, the size check is skipped, but the read must still fail
    // and leave the vector empty.
    const bool watched = LargestAllocation::Available();
    // ReadEntry is the one archive call between Watch and Stop, so packing and opening do not
    // count towards the largest allocation.
    LargestAllocation::Watch();
    EXPECT_EQ(archive.ReadEntry(0, read), kEngineError);
    const size_t largest = LargestAllocation::Stop();
    if (watched) {
        // The limit is 4 * 262144 = 1048576 bytes: some slack above the real content, yet far
        // below the claimed size.
        EXPECT_LT(largest, size_t{4} * noisy.size());
    }
    EXPECT_TRUE(read.empty());
}

TEST_F(MasArchiveTest, ReadEntryRefusesIndicesOutsideTheDirectory) {
    Write("PACK.MAS", TwoEntryArchive());
    MasArchive archive;
    std::vector<uint8_t> read;
    EXPECT_EQ(archive.ReadEntry(0, read), kEngineError); // not open
    ASSERT_EQ(archive.Open("PACK.MAS"), kEngineOk);
    // With two entries the valid indices are 0 and 1, so these are the nearest values on either
    // side.
    EXPECT_EQ(archive.ReadEntry(-1, read), kEngineError);
    EXPECT_EQ(archive.ReadEntry(2, read), kEngineError);
    // Closing empties the directory, so index 0, valid a moment ago, is refused again.
    archive.Close();
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_EQ(archive.Count(), 0);
    EXPECT_EQ(archive.ReadEntry(0, read), kEngineError);
}

// Opens a permanent, a temporary and another permanent archive, then removes the middle, the first
// and the last, so that each way of unlinking from the doubly linked list is covered.
TEST_F(MasArchiveTest, EngineKeepsOpenArchivesInOpeningOrder) {
    Write("ONE.MAS", TwoEntryArchive());
    Write("TWO.MAS", TwoEntryArchive());
    Write("THREE.MAS", TwoEntryArchive());

    MasArchive* one = nullptr;
    MasArchive* two = nullptr;
    MasArchive* three = nullptr;
    ASSERT_EQ(Engine::OpenMasFile(&one, "one.mas"), kEngineOk) << ErrorText();
    ASSERT_EQ(Engine::OpenTemporaryMasFile(&two, "TWO.MAS"), kEngineOk) << ErrorText();
    ASSERT_EQ(Engine::OpenMasFile(&three, "THREE.MAS"), kEngineOk) << ErrorText();
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one->Name(), "ONE.MAS");
    EXPECT_EQ(two->Flags() & mas::kArchiveTemporary, mas::kArchiveTemporary);
    EXPECT_EQ(one->Flags() & mas::kArchiveTemporary, 0u);

    MasArchiveList& list = gEngineRecords.masArchives;
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Head(), one);
    EXPECT_EQ(one->Next(), two);
    EXPECT_EQ(two->Next(), three);
    EXPECT_EQ(three->Previous(), two);

    // Takes out the middle archive, so its neighbours must be joined in both directions. The test
    // does not use two after this point.
    EXPECT_EQ(Engine::CloseTemporaryMasFiles(), kEngineOk);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Head(), one);
    EXPECT_EQ(one->Next(), three);
    EXPECT_EQ(three->Previous(), one);

    // An archive the engine did not open is left alone.
    MasArchive stranger;
    // Opens the same file that the engine had open, but as a local object outside the list; the
    // close call below reports success and changes neither it nor the list.
    ASSERT_EQ(stranger.Open("TWO.MAS"), kEngineOk);
    EXPECT_EQ(Engine::CloseMasFile(&stranger), kEngineOk);
    EXPECT_TRUE(stranger.IsOpen());
    EXPECT_EQ(list.Count(), 2);

    // Removing the head moves it on to three, whose back link must become null.
    EXPECT_EQ(Engine::CloseMasFile(one), kEngineOk);
    EXPECT_EQ(list.Head(), three);
    EXPECT_EQ(three->Previous(), nullptr);
    EXPECT_EQ(Engine::CloseMasFile(three), kEngineOk);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Head(), nullptr);
}

TEST_F(MasArchiveTest, EngineOpenFailuresAndEmptyNames) {
    MasArchive sentinel;
    MasArchive* out = &sentinel;
    // An empty or null name counts as nothing to do and succeeds here, unlike MasArchive::Open,
    // which returns an error for it.
    EXPECT_EQ(Engine::OpenMasFile(&out, ""), kEngineOk);
    EXPECT_EQ(Engine::OpenMasFile(&out, nullptr), kEngineOk);
    EXPECT_EQ(Engine::OpenTemporaryMasFile(&out, ""), kEngineOk);
    EXPECT_EQ(out, &sentinel); // no archive, out untouched

    EXPECT_EQ(Engine::OpenMasFile(&out, "missing.mas"), kEngineNotFound);
    EXPECT_EQ(ErrorText(), "Error opening MAS file MISSING.MAS");
    EXPECT_EQ(out, nullptr);

    // The failed call above set the pointer to null, so it is set again to show that the temporary
    // variant clears it too.
    out = &sentinel;
    EXPECT_EQ(Engine::OpenTemporaryMasFile(&out, "missing.mas"), kEngineNotFound);
    EXPECT_EQ(out, nullptr);

    const std::string longName(300, 'M');
    EXPECT_EQ(Engine::OpenMasFile(&out, longName.c_str()), kEngineError);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(ErrorText().rfind("MAS file name too long ", 0), 0u);
    EXPECT_EQ(gEngineRecords.masArchives.Count(), 0);
}

// The temporary bit belongs to the engine: an archive whose file carries it stays open as a permanent one.
TEST_F(MasArchiveTest, TemporaryBitInTheFileIsNotTakenOver) {
    std::vector<uint8_t> bytes = TwoEntryArchive();
    // The file carries 0x9; the engine drops 0x8 and keeps 0x1. If the bit were kept, the call to
    // close temporary archives would take this one with it.
    Put32(bytes, 12, 0x8 | 0x1);
    Write("FLAGGED.MAS", bytes);
    MasArchive* archive = nullptr;
    ASSERT_EQ(Engine::OpenMasFile(&archive, "FLAGGED.MAS"), kEngineOk) << ErrorText();
    EXPECT_EQ(archive->Flags(), 0x1u);
    Engine::CloseTemporaryMasFiles();
    EXPECT_EQ(gEngineRecords.masArchives.Count(), 1);
}

TEST_F(MasArchiveTest, EngineStartClosesArchivesLeftOpen) {
    Write("LEFT.MAS", TwoEntryArchive());
    MasArchive* archive = nullptr;
    ASSERT_EQ(Engine::OpenMasFile(&archive, "LEFT.MAS"), kEngineOk);
    Engine engine;
    // The counts are checked between Start and Stop, so it is Start that must have emptied the
    // list. The archive pointer is not used after this call.
    engine.Start(0, 0, 0, Engine::kStartNoDisplay);
    EXPECT_EQ(gEngineRecords.masArchives.Count(), 0);
    EXPECT_EQ(gEngineRecords.masArchives.Head(), nullptr);
    engine.Stop();
}

// Pixels with an even x + y take the first colour, the others the second. Red, green and blue
// differ within each colour, so swapped channels would show.
tools::Image Checker(int32_t width, int32_t height) {
    tools::Image image(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            image.At(x, y) = (x + y) % 2 == 0 ? 0xFF2040C0 : 0xFFE0A010;
        }
    }
    return image;
}

TEST_F(MasArchiveTest, BitmapInfoComesFromPlainAndCompressedEntries) {
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add("PLAIN.BMP", tools::EncodeBmp(Checker(12, 5), tools::BmpFormat::k16R565), false));
    ASSERT_TRUE(packer.Add("PACKED.BMP", tools::EncodeBmp(Checker(7, 9), tools::BmpFormat::k32), true));
    ASSERT_TRUE(packer.Add("JUNK.BMP", Bytes("this is no picture"), true));
    Write("BITMAPS.MAS", packer.Build());
    MasArchive archive;
    ASSERT_EQ(archive.Open("BITMAPS.MAS"), kEngineOk) << ErrorText();

    // Width and height differ in both pictures, so mixing them up would fail. The third result is
    // a format code, not a bit depth: the 16-bit picture gives 6 and the 32-bit one 8.
    int32_t width = 0;
    int32_t height = 0;
    int32_t code = 0;
    ASSERT_EQ(archive.ReadImageInfo("plain.bmp", &width, &height, &code), kEngineOk) << ErrorText();
    EXPECT_EQ(width, 12);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(code, 6);
    ASSERT_EQ(archive.ReadImageInfo("MAPS\\PACKED.BMP", &width, &height, &code), kEngineOk) << ErrorText();
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 9);
    EXPECT_EQ(code, 8);
    // Each output pointer may be null, so a caller can ask for just the values it needs.
    EXPECT_EQ(archive.ReadImageInfo("PACKED.BMP", nullptr, nullptr, nullptr), kEngineOk);

    // A missing entry is reported with the name as the caller wrote it; an entry that is found but
    // cannot be decoded is reported with its upper-case name.
    EXPECT_EQ(archive.ReadImageInfo("absent.bmp", &width, &height, &code), kEngineNotFound);
    EXPECT_EQ(ErrorText(), "Could not locate bitmap file absent.bmp");
    EXPECT_EQ(archive.ReadImageInfo("junk.bmp", &width, &height, &code), kEngineError);
    EXPECT_EQ(ErrorText(), "Error loading bit map JUNK.BMP");
}

TEST_F(MasArchiveTest, DamagedBitmapEntryIsAnError) {
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add("PIC.BMP", tools::EncodeBmp(Checker(4, 4), tools::BmpFormat::k24), true));
    std::vector<uint8_t> bytes = packer.Build();
    Put32(bytes, EntryField(0, 8), 20); // recorded size short of what the stream holds
    Write("DAMAGED.MAS", bytes);
    MasArchive archive;
    ASSERT_EQ(archive.Open("DAMAGED.MAS"), kEngineOk) << ErrorText();
    int32_t width = 0;
    // The inflate failure surfaces as a bitmap error, not as the text ReadEntry leaves, and the
    // width keeps its earlier value.
    EXPECT_EQ(archive.ReadImageInfo("PIC.BMP", &width, nullptr, nullptr), kEngineError);
    EXPECT_EQ(ErrorText(), "Error loading bit map PIC.BMP");
    EXPECT_EQ(width, 0);
}

// Loading into a texture needs a graphics device, so this fixture builds on the device one. The
// temporary directory of MasArchiveTest is therefore absent, and the test sets up its own.
class MasArchiveImageTest : public gfxdevicetest::GfxDeviceTest {};

TEST_F(MasArchiveImageTest, LoadImageDecodesACompressedEntryIntoTheTexture) {
    TempDir dir;
    const tools::Image picture = Checker(6, 3);
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add("CHECK.BMP", tools::EncodeBmp(picture, tools::BmpFormat::k24), true));
    ASSERT_TRUE(packer.Add("BROKEN.BMP", Bytes("BM but nothing more"), false));
    dir.Write("IMAGES.MAS", AsString(packer.Build()));
    ScopedCurrentDir cwd(dir.Path());
    MasArchive archive;
    ASSERT_EQ(archive.Open("IMAGES.MAS"), kEngineOk) << ErrorText();

    HeldTexture texture = Hold(std::make_unique<Texture>());
    texture->flags = Texture::kFlagOwnAlpha; // no colour key
    ASSERT_EQ(archive.LoadImage("check.bmp", texture.get(), Texture::kKindImage, 0), kEngineOk)
        << ErrorText();
    EXPECT_EQ(texture->width, 6);
    EXPECT_EQ(texture->height, 3);
    ASSERT_NE(texture->imageSurface, nullptr);
    const std::vector<uint32_t> pixels = ReadSurface(texture->imageSurface);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 6; ++x) {
            // The picture was encoded with 24 bits a pixel, which carry no alpha, so the
            // comparison covers the low 24 bits.
            EXPECT_EQ(At(pixels, x, y, 6), picture.At(x, y) & 0xFFFFFF) << x << "," << y;
        }
    }

    // A fresh texture has no surface, so the null check at the end shows that neither failed load
    // left one behind.
    HeldTexture other = Hold(std::make_unique<Texture>());
    EXPECT_EQ(archive.LoadImage("MISSING.BMP", other.get(), Texture::kKindImage, 0), kEngineNotFound);
    EXPECT_EQ(ErrorText(), "Could not locate bitmap file MISSING.BMP");
    EXPECT_EQ(archive.LoadImage("BROKEN.BMP", other.get(), Texture::kKindImage, 0), kEngineError);
    EXPECT_EQ(ErrorText(), "Error loading bit map BROKEN.BMP");
    EXPECT_EQ(other->imageSurface, nullptr);
}

} // namespace

} // namespace mas_archive_test

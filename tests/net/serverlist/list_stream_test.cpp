// The master's list stream read as it arrives: keyed by its salt, deciphered, cut into records or rows,
// and refused when it is bad, in whatever pieces the bytes come.
#include "net/serverlist/list_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace serverlist;

// Builds enciphered list streams and checks what the reader hands back for good, damaged and
// cut-off input. Stream wraps a plain text in salt and cipher, FeedAll pushes the bytes through a
// reader in pieces of a chosen size, and Collected keeps the records or rows reported on the way.
// The key here goes both into Stream and into each reader's Start; the two must agree, or the salt
// is recovered wrongly and the text after it cannot be read.
constexpr char kKey[] = "Zx9Tq2";

// Copies everything it is given, so the tests can compare after Feed has returned without relying
// on the reader's own storage.
struct Collected : ListStreamReader::Sink {
    std::vector<std::pair<uint32_t, uint16_t>> records;
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;
    void Record(uint32_t ip, uint16_t port) override { records.emplace_back(ip, port); }
    void Row(const ListField* fields, int count) override {
        std::vector<std::pair<std::string, std::string>> row;
        for (int n = 0; n < count; ++n) {
            // The value is taken by its length, the name up to its terminator.
            row.emplace_back(fields[n].name,
                             std::string(fields[n].value, static_cast<size_t>(fields[n].valueLength)));
        }
        rows.push_back(row);
    }
};

// A stream as a master makes it: salt length byte, salt (key over its head), enciphered text.
std::vector<uint8_t> Stream(const std::string& plain, const std::string& salt = "0123456789abcd") {
    // The default salt has 14 characters, so the enciphered text starts at byte 15 of the wire.
    // The cut positions in the early-stop test count on that.
    std::vector<uint8_t> wire{static_cast<uint8_t>(salt.size() ^ kSaltLengthMask)};
    for (size_t i = 0; i < salt.size(); ++i) {
        // Only the first 6 bytes, the key's length, are masked. A salt shorter than that leaves
        // part of the key unused here, and the short-salt test applies the rest itself.
        wire.push_back(static_cast<uint8_t>(i < 6 ? salt[i] ^ kKey[i] : salt[i]));
    }
    ListCipher cipher;
    // The cipher is keyed with the bare salt, not with the masked bytes on the wire, so a reader
    // has to take the key off first.
    cipher.KeyWithSalt(reinterpret_cast<const uint8_t*>(salt.data()), static_cast<int>(salt.size()));
    std::vector<uint8_t> body(plain.begin(), plain.end());
    cipher.Crypt(body.data(), static_cast<int>(body.size()));
    wire.insert(wire.end(), body.begin(), body.end());
    return wire;
}

// Feeds the stream in pieces of `piece` bytes; the last status.
ListStreamReader::Status FeedAll(ListStreamReader& reader, const std::vector<uint8_t>& wire, size_t piece,
                                 Collected& sink) {
    ListStreamReader::Status status = ListStreamReader::Status::kMore;
    // Stops at the first status other than kMore, so a reader that is done or has refused the data
    // is not fed again.
    for (size_t at = 0; at < wire.size() && status == ListStreamReader::Status::kMore; at += piece) {
        // The last piece may be shorter: 46 bytes in pieces of 7 end with one of 4.
        const size_t n = std::min(piece, wire.size() - at);
        status = reader.Feed(wire.data() + at, static_cast<int>(n), sink);
    }
    return status;
}

// Six bytes, high byte first: address 0x7F000001 with port 80 becomes 7F 00 00 01 00 50.
std::string Record(uint32_t ip, uint16_t port) {
    const char bytes[6] = {static_cast<char>(ip >> 24),  static_cast<char>(ip >> 16),
                           static_cast<char>(ip >> 8),   static_cast<char>(ip),
                           static_cast<char>(port >> 8), static_cast<char>(port)};
    return std::string(bytes, 6);
}

TEST(ListStreamTest, ReadsPlainRecordsInAnyPiecesUntilFinal) {
    // The second record's address begins with a backslash: only the whole "\final\" ends the list.
    const std::string plain = Record(0x7F000001, 34297) + Record(0x5C66696E, 0x616C) +
                              Record(0x0A010203, 80) + "\\final\\" + Record(1, 1);
    // Pieces of 1, 5 and 7 bytes make cuts fall inside the salt, the records and the end mark;
    // 1000 delivers everything in one call, including the record after the end mark, which must
    // not be reported.
    for (size_t piece : {size_t{1}, size_t{5}, size_t{7}, size_t{1000}}) {
        ListStreamReader reader;
        reader.Start(kListPlain, kKey);
        Collected sink;
        EXPECT_EQ(FeedAll(reader, Stream(plain), piece, sink), ListStreamReader::Status::kDone) << piece;
        const std::vector<std::pair<uint32_t, uint16_t>> expected = {
            {0x7F000001, 34297}, {0x5C66696E, 0x616C}, {0x0A010203, 80}};
        EXPECT_EQ(sink.records, expected) << piece;
    }
}

TEST(ListStreamTest, AShortSaltTakesTheKeyOverTheFirstEncipheredBytesToo) {
    // With a salt shorter than the key, the key's bytes reach into the enciphered text.
    std::vector<uint8_t> wire = Stream(Record(0x7F000001, 7) + "\\final\\", "xy");
    // Wire bytes 1 and 2 hold the salt, already masked with key bytes 0 and 1. Key bytes 2 to 5
    // therefore fall on wire bytes 3 to 6, the enciphered address of the first record.
    for (size_t i = 3; i < 1 + 6; ++i) {
        wire[i] ^= static_cast<uint8_t>(kKey[i - 1]);
    }
    ListStreamReader reader;
    reader.Start(kListPlain, kKey);
    Collected sink;
    EXPECT_EQ(FeedAll(reader, wire, 1, sink), ListStreamReader::Status::kDone);
    EXPECT_EQ(sink.records, (std::vector<std::pair<uint32_t, uint16_t>>{{0x7F000001, 7}}));
}

TEST(ListStreamTest, BadSaltsAndUnreadableEntriesAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> wire;
        int listType;
    };
    std::vector<uint8_t> zeroSalt = Stream(Record(1, 1) + "\\final\\");
    // The length byte is the length XORed with the mask, so the mask alone decodes to 0.
    zeroSalt[0] = kSaltLengthMask;
    std::vector<uint8_t> negativeSalt = zeroSalt;
    // Decodes to 0xF0, which is -16 when read as a signed byte.
    negativeSalt[0] = kSaltLengthMask ^ 0xF0;
    const Case cases[] = {
        {"zero salt", zeroSalt, kListPlain},
        {"negative salt", negativeSalt, kListPlain},
        {"count key too short", Stream("\\count\\2\\ip\\name\\"), kListGroups},
        {"count above 20", Stream("\\fieldcount\\21\\"), kListGroups},
        {"count zero", Stream("\\fieldcount\\0\\"), kListInfo2},
        {"count not a number", Stream("\\fieldcount\\2x\\"), kListInfo2},
        {"empty field name", Stream("\\fieldcount\\2\\\\name\\"), kListInfo2},
        {"table not starting with a backslash", Stream("fieldcount\\1\\ip\\"), kListInfo2},
        {"entry larger than the buffer", Stream("\\fieldcount\\1\\ip\\" + std::string(3000, 'a')),
         kListInfo2},
    };
    for (const Case& c : cases) {
        ListStreamReader reader;
        reader.Start(c.listType, kKey);
        Collected sink;
        // Each bad stream must be refused by the time its last byte is in; one still answering
        // kMore fails the case. The oversized entry has no closing backslash, so only the buffer
        // limit can end it.
        EXPECT_EQ(FeedAll(reader, c.wire, 100, sink), ListStreamReader::Status::kBadData) << c.name;
    }
}

TEST(ListStreamTest, AStreamThatStopsEarlyKeepsWaitingWithWhatItRead) {
    // 34 bytes in all: 15 of salt length and salt, two records of 6, and 7 for the end mark. The
    // cut at 18 is thus 3 bytes into the first record, and the one at 31 is 4 bytes into the end
    // mark.
    const std::vector<uint8_t> whole = Stream(Record(0x7F000001, 1) + Record(0x7F000001, 2) + "\\final\\");
    struct Case {
        size_t bytes;
        size_t records;
    };
    // Within the salt, within a record, after two records, within "\final\".
    for (const Case c : {Case{8, 0}, Case{18, 0}, Case{27, 2}, Case{31, 2}}) {
        ListStreamReader reader;
        reader.Start(kListPlain, kKey);
        Collected sink;
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(c.bytes));
        EXPECT_EQ(FeedAll(reader, part, 3, sink), ListStreamReader::Status::kMore) << c.bytes;
        EXPECT_EQ(sink.records.size(), c.records) << c.bytes;
    }
}

// Each item begins with its backslash; the backslash that ends an entry begins the next one.
TEST(ListStreamTest, ReadsTheFieldTableAndItsRows) {
    // Three names follow the count, so each row takes three values. The \x01 bytes are ordinary
    // content of the third value. In the second row the backslash after Beta opens an empty third
    // value, and the next one already belongs to the end mark.
    const std::string plain = "\\fieldcount\\3\\ip\\hostname\\other"
                              "\\10.0.0.1:34297\\Alpha\\\x01mapname\x01Oval"
                              "\\10.0.0.2:34298\\Beta\\"
                              "\\final\\";
    for (size_t piece : {size_t{1}, size_t{4}, size_t{500}}) {
        ListStreamReader reader;
        reader.Start(kListGroups, kKey);
        Collected sink;
        ASSERT_EQ(FeedAll(reader, Stream(plain), piece, sink), ListStreamReader::Status::kDone) << piece;
        // Must stop the test on failure, since the checks below index both rows.
        ASSERT_EQ(sink.rows.size(), 2u);
        EXPECT_EQ(sink.rows[0],
                  (std::vector<std::pair<std::string, std::string>>{
                      {"ip", "10.0.0.1:34297"}, {"hostname", "Alpha"}, {"other", "\x01mapname\x01Oval"}}));
        EXPECT_EQ(sink.rows[1], (std::vector<std::pair<std::string, std::string>>{
                                    {"ip", "10.0.0.2:34298"}, {"hostname", "Beta"}, {"other", ""}}));
    }
}

} // namespace

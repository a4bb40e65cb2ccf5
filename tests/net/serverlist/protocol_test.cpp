// The protocol's texts and readers, and the three ciphers against bytes worked out by hand from their
// descriptions (outside this code), so that a cipher that only undoes itself cannot pass.
#include "net/serverlist/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace serverlist;

// The length is given and not measured, so the zero that ends the literal stays out: Bytes("M", 1)
// holds one byte.
std::vector<uint8_t> Bytes(const char* text, size_t length) {
    return std::vector<uint8_t>(text, text + length);
}

TEST(ValidationCipherTest, EnciphersKnownVectors) {
    struct Case {
        std::vector<uint8_t> plain;
        const char* key;
        std::vector<uint8_t> expected;
    };
    // The second case shows what the cipher makes of zero bytes. In the third the equal neighbours
    // 'Z' and 'Z' give 0x75 and 0x6D, so a cipher that maps a byte value to one fixed result
    // fails.
    const Case cases[] = {
        {Bytes("ABCDEF", 6), "Zx9Tq2", {0x15, 0x77, 0x93, 0x2F, 0x54, 0x5E}},
        {std::vector<uint8_t>(6, 0), "secret", {0xED, 0x36, 0xD2, 0x1C, 0x82, 0xA4}},
        {{'q', '7', '\\', 'Z', 'Z', 0xFF}, "abcdef", {0x82, 0x9F, 0xE3, 0x75, 0x6D, 0xEA}},
    };
    for (const Case& c : cases) {
        // The cipher overwrites the buffer it is given, so it gets a copy and the const case stays
        // whole.
        std::vector<uint8_t> buffer = c.plain;
        ValidationCipher(buffer.data(), static_cast<int>(buffer.size()),
                         reinterpret_cast<const uint8_t*>(c.key), static_cast<int>(std::strlen(c.key)));
        EXPECT_EQ(buffer, c.expected) << c.key;
    }
}

TEST(ValidationEncodeTest, WritesFourCharactersPerThreeBytesWithoutPadding) {
    // A last group of one or two bytes is filled with zero bits up to four characters, and these
    // show as A where common Base64 writes =. M is 0x4D, so its bits 010011 01 give T, then Q with
    // four zero bits added, then AA.
    const std::pair<std::vector<uint8_t>, const char*> cases[] = {
        {{}, ""},
        {Bytes("M", 1), "TQAA"},
        {Bytes("Ma", 2), "TWEA"},
        {Bytes("Man", 3), "TWFu"},
        {Bytes("abcd", 4), "YWJjZAAA"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "/////wAA"},
    };
    for (const auto& [data, expected] : cases) {
        char out[ValidationEncodedSize(4)];
        // With no zero in the buffer beforehand, the one that ends the text has to come from
        // ValidationEncode, even for empty data.
        std::memset(out, '#', sizeof out);
        const int written = ValidationEncode(data.data(), static_cast<int>(data.size()), out);
        EXPECT_STREQ(out, expected);
        EXPECT_EQ(written, static_cast<int>(std::strlen(expected)));
    }
}

TEST(ValidationTest, HostAndBrowserResponsesMatchKnownVectors) {
    const std::pair<const char*, const char*> host[] = {
        {"abc", "Irej"},
        {"challenge", "F6ijEIkp2zo0"},
    };
    for (const auto& [challenge, expected] : host) {
        char out[ValidationEncodedSize(kMaxChallengeLength)];
        HostValidation(challenge, static_cast<int>(std::strlen(challenge)), "Zx9Tq2", out);
        EXPECT_STREQ(out, expected) << challenge;
    }
    // The first challenge and key also stand in the cipher test, where the result begins 0x15,
    // 0x77, 0x93. That would encode as FXeT, but the response begins Tw+q, so the browser's answer
    // is not simply the cipher's output encoded.
    const std::pair<std::vector<uint8_t>, std::pair<const char*, const char*>> browser[] = {
        {Bytes("ABCDEF", 6), {"Zx9Tq2", "Tw+qeyVs"}},
        {std::vector<uint8_t>(6, 0), {"secret", "nlOxbufQ"}},
        {{'q', '7', '\\', 'Z', 'Z', 0xFF}, {"abcdef", "4/2AEQiM"}},
    };
    for (const auto& [challenge, keyAndExpected] : browser) {
        char out[kMasterResponseLength + 1];
        // No length is passed, so a challenge must supply as many bytes as are read; the three
        // here have six, which encode to eight characters.
        BrowserValidation(challenge.data(), keyAndExpected.first, out);
        EXPECT_STREQ(out, keyAndExpected.second) << keyAndExpected.first;
    }
}

// The keystream is the cipher of zero bytes.
std::vector<uint8_t> Keystream(const char* salt, int length) {
    ListCipher cipher;
    cipher.KeyWithSalt(reinterpret_cast<const uint8_t*>(salt), static_cast<int>(std::strlen(salt)));
    std::vector<uint8_t> bytes(static_cast<size_t>(length), 0);
    cipher.Crypt(bytes.data(), length);
    return bytes;
}

// The byte at from is included and the one at to is not: 60 to 70 gives ten bytes. The bounds are
// not checked, so to must not pass the end.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from),
                                bytes.begin() + static_cast<long>(to));
}

TEST(ListCipherTest, KeystreamMatchesKnownVectorsAcrossBlocks) {
    const std::vector<uint8_t> long_salt = Keystream("0123456789abcd", 130);
    EXPECT_EQ(Slice(long_salt, 0, 16),
              (std::vector<uint8_t>{0xAD, 0xD7, 0x27, 0x0D, 0x93, 0xD8, 0xA3, 0x19, 0x51, 0x36, 0x5E, 0x3A,
                                    0x5C, 0xB3, 0x51, 0xCA}));
    // Bytes 63 on come from the second block (a block's last byte is never used), 126 on from the third.
    EXPECT_EQ(Slice(long_salt, 60, 70),
              (std::vector<uint8_t>{0x12, 0xAE, 0x72, 0xF8, 0x73, 0xAC, 0xC0, 0x6D, 0xFC, 0xF2}));
    EXPECT_EQ(Slice(long_salt, 124, 130), (std::vector<uint8_t>{0x02, 0xEE, 0x4B, 0xEE, 0xD1, 0x3E}));
    const std::vector<uint8_t> short_salt = Keystream("\x07", 70);
    EXPECT_EQ(Slice(short_salt, 0, 16),
              (std::vector<uint8_t>{0xC2, 0x47, 0x51, 0x99, 0x10, 0xB6, 0x65, 0x34, 0xA6, 0x93, 0x6E, 0xB9,
                                    0x90, 0x77, 0x2B, 0x6C}));
    EXPECT_EQ(Slice(short_salt, 60, 70),
              (std::vector<uint8_t>{0x08, 0xD4, 0xBA, 0x9B, 0x91, 0x5F, 0x83, 0x7F, 0x09, 0x10}));
}

// A whole stream as a master sends it: the length byte, the salt with the key XORed over its head, and
// two records and "\final\" enciphered.
const std::vector<uint8_t> kStream = {0xE2, 0x6A, 0x49, 0x0B, 0x67, 0x45, 0x07, 0x36, 0x37, 0x38, 0x39, 0x61,
                                      0x62, 0x63, 0x64, 0xD2, 0xD7, 0x27, 0x0C, 0x16, 0x21, 0xA9, 0x18, 0x53,
                                      0x35, 0x5E, 0x6A, 0x00, 0xD5, 0x38, 0xA4, 0xE6, 0xD1, 0xD5};

TEST(ListCipherTest, KeysFromAStreamAndDeciphersIt) {
    std::vector<uint8_t> stream = kStream;
    ListCipher cipher;
    int consumed = 0;
    // The first byte XOR 0xEC is the salt's length: 0xE2 gives 14, so keying needs 15 bytes and 10
    // are too few. The next call passes the same bytes from the start, so kNeedMore must leave
    // both them and the cipher fit for another try.
    EXPECT_EQ(cipher.KeyFromStream(stream.data(), 10, "Zx9Tq2", &consumed), ListCipher::KeyResult::kNeedMore);
    ASSERT_EQ(cipher.KeyFromStream(stream.data(), static_cast<int>(stream.size()), "Zx9Tq2", &consumed),
              ListCipher::KeyResult::kKeyed);
    EXPECT_EQ(consumed, 15);
    // The salt is that of the keystream test, once the key is XORed off its first six bytes: 0x6A
    // XOR 'Z' is the character 0. Its keystream therefore begins 0xAD, 0xD7, and 0xD2 XOR 0xAD
    // gives 127, the first byte expected below.
    cipher.Crypt(stream.data() + consumed, static_cast<int>(stream.size()) - consumed);
    const std::vector<uint8_t> plain = Slice(stream, 15, stream.size());
    // A record is four address bytes and then the port, high byte first: 0x85, 0xF9 is 34297, and
    // 0, 80 is 80.
    const std::vector<uint8_t> expected = {127, 0,  0,    1,   0x85, 0xF9, 10,  1,   2,   3,
                                           0,   80, '\\', 'f', 'i',  'n',  'a', 'l', '\\'};
    EXPECT_EQ(plain, expected);
}

TEST(ListCipherTest, ASaltLengthOfZeroOrBelowIsRefused) {
    // XOR 0xEC turns these into 0, 0x80 and 0xFF, and the last two count as -128 and -1.
    for (uint8_t lengthByte : {uint8_t{0xEC}, uint8_t{0xEC ^ 0x80}, uint8_t{0xEC ^ 0xFF}}) {
        // 200 bytes tell a signed length from an unsigned one: read as 128 the second would be
        // keyed, and read as 255 the third would ask for more.
        std::vector<uint8_t> stream(200, 0x55);
        stream[0] = lengthByte;
        ListCipher cipher;
        int consumed = 0;
        EXPECT_EQ(cipher.KeyFromStream(stream.data(), 200, "Zx9Tq2", &consumed),
                  ListCipher::KeyResult::kBadSalt);
        EXPECT_FALSE(cipher.Keyed());
    }
}

TEST(KeyValueReaderTest, ReadsPairsAndDropsKeysWithoutValues) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> pairs;
    };
    // A value may be empty but a key may not: an empty key is passed over together with its value
    // x, and a last key with no backslash after it gives no pair. The last case counts bytes
    // beyond an embedded zero, where reading has to stop.
    const Case cases[] = {
        {"\\hostname\\Grid\\mapname\\Oval", {{"hostname", "Grid"}, {"mapname", "Oval"}}},
        {"\\a\\1\\b", {{"a", "1"}}},
        {"\\a\\\\b\\2\\", {{"a", ""}, {"b", "2"}}},
        {"\\final\\\\queryid\\2.1", {{"final", ""}, {"queryid", "2.1"}}},
        {"\\\\x\\k\\v", {{"k", "v"}}},
        {"no backslash", {}},
        {"", {}},
        {"\\k", {}},
        {std::string("\\k\\v\0\\hidden\\1", 15), {{"k", "v"}}},
    };
    for (const Case& c : cases) {
        KeyValueReader reader(c.text.data(), static_cast<int>(c.text.size()));
        std::vector<std::pair<std::string, std::string>> pairs;
        const char* key = nullptr;
        const char* value = nullptr;
        int keyLength = 0;
        int valueLength = 0;
        while (reader.Next(&key, &keyLength, &value, &valueLength)) {
            pairs.emplace_back(std::string(key, static_cast<size_t>(keyLength)),
                               std::string(value, static_cast<size_t>(valueLength)));
        }
        EXPECT_EQ(pairs, c.pairs) << c.text;
    }
}

TEST(QueryTextTest, KeywordsAndValuesAreFoundWithinTheBytesGiven) {
    const char query[] = "\\echo\\ping me\\secure\\abc";
    const int length = static_cast<int>(sizeof query - 1);
    const char* value = nullptr;
    int valueLength = 0;
    ASSERT_TRUE(GetQueryValue(query, length, "echo", &value, &valueLength));
    EXPECT_EQ(std::string(value, static_cast<size_t>(valueLength)), "ping me");
    ASSERT_TRUE(GetQueryValue(query, length, "secure", &value, &valueLength));
    EXPECT_EQ(std::string(value, static_cast<size_t>(valueLength)), "abc");
    // Twenty of the 24 bytes end right after the word secure; its value lies in memory but beyond
    // the length given, so it must not be found.
    EXPECT_FALSE(GetQueryValue(query, length - 4, "secure", &value, &valueLength));
    EXPECT_TRUE(HasKeyword("\\info\\\\rules\\", 13, "info"));
    EXPECT_TRUE(HasKeyword("\\info\\\\rules\\", 13, "rules"));
    // With 12 of the 13 bytes the backslash that closes rules is cut off, and a keyword counts
    // only between two backslashes.
    EXPECT_FALSE(HasKeyword("\\info\\\\rules\\", 12, "rules"));
    EXPECT_FALSE(HasKeyword("\\status", 7, "status"));
    const std::pair<int, const char*> texts[] = {{0, "\\basic\\"},         {1, "\\info\\"},
                                                 {2, "\\rules\\"},         {3, "\\players\\"},
                                                 {4, "\\info\\\\rules\\"}, {5, "\\status\\"}};
    for (const auto& [type, text] : texts) {
        EXPECT_STREQ(QueryText(type), text);
        EXPECT_EQ(QueryTextLength(type), static_cast<int>(std::strlen(text)));
    }
}

} // namespace

/*
 * Reads backslash-delimited text within a given length, and computes the challenge answers and the
 * list keystream. The text functions copy nothing: they hand back pointers into the caller's
 * bytes. The two validation answers run a challenge through ValidationCipher and then
 * ValidationEncode. ListCipher has to be keyed, by KeyFromStream or KeyWithSalt, before Crypt;
 * from then on its stacks, registers and block position carry over between calls, so both ends
 * must process the same bytes in the same order.
 */
#include "net/serverlist/protocol.h"

#include <cassert>
#include <cstring>

namespace serverlist {
namespace {

constexpr const char* kQueryTexts[] = {"\\basic\\",   "\\info\\",          "\\rules\\",
                                       "\\players\\", "\\info\\\\rules\\", "\\status\\"};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0x11223344 becomes 0x44112233; RotateLeft8 makes it 0x22334411.
uint32_t RotateRight8(uint32_t v) {
    return (v >> 8) | (v << 24);
}

uint32_t RotateLeft8(uint32_t v) {
    return (v << 8) | (v >> 24);
}

} // namespace

const char* QueryText(int queryType) {
    // Negative types, like those above 5, get the last text.
    return queryType >= 0 && queryType <= 5 ? kQueryTexts[queryType] : kQueryTexts[5];
}

int QueryTextLength(int queryType) {
    return static_cast<int>(std::strlen(QueryText(queryType)));
}

int FindBytes(const char* data, int length, const char* needle, int needleLength) {
    if (needleLength <= 0 || length < needleLength) {
        return -1;
    }
    for (int at = 0; at + needleLength <= length; ++at) {
        // Comparing the first byte on its own spares most positions the memcmp call.
        if (data[at] == needle[0] && std::memcmp(data + at, needle, static_cast<size_t>(needleLength)) == 0) {
            return at;
        }
    }
    return -1;
}

namespace {

// "\keyword\" of a keyword of at most 30 characters; the length, or -1.
int KeywordPattern(const char* keyword, char (&pattern)[33]) {
    const size_t n = std::strlen(keyword);
    // 30 characters and two backslashes fill 32 of the 33 bytes. No terminator is written, so
    // callers have to pass the returned length along.
    if (n > 30) {
        return -1;
    }
    pattern[0] = '\\';
    std::memcpy(pattern + 1, keyword, n);
    pattern[n + 1] = '\\';
    return static_cast<int>(n + 2);
}

} // namespace

bool HasKeyword(const char* data, int length, const char* keyword) {
    char pattern[33];
    const int n = KeywordPattern(keyword, pattern);
    // Both backslashes belong to the pattern, so "\basic" without the closing one is not found,
    // nor is "basic" inside a longer word. A keyword that is too long counts as absent.
    return n > 0 && FindBytes(data, length, pattern, n) >= 0;
}

bool GetQueryValue(const char* data, int length, const char* keyword, const char** value, int* valueLength) {
    char pattern[33];
    const int n = KeywordPattern(keyword, pattern);
    const int at = n > 0 ? FindBytes(data, length, pattern, n) : -1;
    if (at < 0) {
        return false;
    }
    // For "\echo\hi\" the pattern is 6 long and found at 0, so the scan runs from 6 to 8 and the
    // value has length 2. A value of length 0 still returns true.
    int end = at + n;
    while (end < length && data[end] != '\\' && data[end] != '\0') {
        ++end;
    }
    *value = data + at + n;
    *valueLength = end - (at + n);
    return true;
}

bool KeyValueReader::Item(const char** item, int* itemLength) {
    // Each item has to open with a backslash. at_ is left on the backslash that closes the item,
    // which opens the next one.
    if (at_ >= length_ || data_[at_] != '\\') {
        return false;
    }
    int end = at_ + 1;
    while (end < length_ && data_[end] != '\\' && data_[end] != '\0') {
        ++end;
    }
    *item = data_ + at_ + 1;
    *itemLength = end - at_ - 1;
    // A terminator ends the text: nothing after it is read.
    at_ = end < length_ && data_[end] == '\0' ? length_ : end;
    return true;
}

// "\a\1\b" gives a = 1, then false, because b has no value. By then *key has been overwritten, so
// the outputs mean nothing after a false return.
bool KeyValueReader::Next(const char** key, int* keyLength, const char** value, int* valueLength) {
    for (;;) {
        if (!Item(key, keyLength)) {
            return false;
        }
        // A value starts at the backslash that ended the key; a key the text ends after has none.
        if (!Item(value, valueLength)) {
            return false;
        }
        // The value of an empty key has been consumed with it, which keeps the following keys and
        // values in step.
        if (*keyLength > 0) {
            return true;
        }
    }
}

// The key setup is that of RC4, but x also advances by the data byte. The keystream therefore
// depends on the input, and a second run with the same key does not restore the original bytes.
void ValidationCipher(uint8_t* buffer, int length, const uint8_t* key, int keyLength) {
    // A length of 0 would make the modulo below divide by zero.
    assert(keyLength > 0);
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<uint8_t>(i);
    }
    uint8_t j = 0;
    int k = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + key[k] + s[i]);
        k = (k + 1) % keyLength;
        const uint8_t t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
    uint8_t x = 0;
    uint8_t y = 0;
    for (int n = 0; n < length; ++n) {
        // The byte has to be read here before the XOR below overwrites it.
        x = static_cast<uint8_t>(x + buffer[n] + 1);
        y = static_cast<uint8_t>(y + s[x]);
        const uint8_t t = s[x];
        s[x] = s[y];
        s[y] = t;
        buffer[n] ^= s[static_cast<uint8_t>(s[x] + s[y])];
    }
}

int ValidationEncode(const uint8_t* data, int length, char* out) {
    int written = 0;
    // Three bytes are cut into four 6-bit indexes: "Man" gives "TWFu", and "M" alone gives "TQAA".
    for (int at = 0; at < length; at += 3) {
        const uint8_t b0 = data[at];
        const uint8_t b1 = at + 1 < length ? data[at + 1] : 0;
        const uint8_t b2 = at + 2 < length ? data[at + 2] : 0;
        out[written++] = kAlphabet[b0 >> 2];
        out[written++] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out[written++] = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
        out[written++] = kAlphabet[b2 & 63];
    }
    out[written] = '\0';
    return written;
}

void HostValidation(const char* challenge, int challengeLength, const char* secretKey, char* out) {
    uint8_t buffer[kMaxChallengeLength];
    assert(challengeLength >= 0 && challengeLength <= kMaxChallengeLength);
    std::memcpy(buffer, challenge, static_cast<size_t>(challengeLength));
    const int keyLength = static_cast<int>(std::strlen(secretKey));
    // The cipher needs at least one key byte; with an empty key the challenge is encoded
    // unchanged.
    if (keyLength > 0) {
        ValidationCipher(buffer, challengeLength, reinterpret_cast<const uint8_t*>(secretKey), keyLength);
    }
    ValidationEncode(buffer, challengeLength, out);
}

void BrowserValidation(const uint8_t challenge[kMasterChallengeLength], const char* secretKey,
                       char out[kMasterResponseLength + 1]) {
    // A secret key shorter than six characters leaves zeros at the end; characters past the sixth
    // are not used.
    uint8_t key[kMasterChallengeLength] = {};
    for (int i = 0; i < kMasterChallengeLength && secretKey[i] != '\0'; ++i) {
        key[i] = static_cast<uint8_t>(secretKey[i]);
    }
    uint8_t buffer[kMasterChallengeLength];
    std::memcpy(buffer, challenge, sizeof buffer);
    ValidationCipher(buffer, kMasterChallengeLength, key, kMasterChallengeLength);
    for (int i = 0; i < kMasterChallengeLength; ++i) {
        buffer[i] ^= key[i];
    }
    ValidationEncode(buffer, kMasterChallengeLength, out);
}

ListCipher::KeyResult ListCipher::KeyFromStream(uint8_t* data, int length, const char* secretKey,
                                                int* consumed) {
    if (length < 1) {
        return KeyResult::kNeedMore;
    }
    // The signed cast limits the salt to 127 bytes: 0xE4 gives 0x08, a length of 8, while 0x6C
    // gives 0x80, which is -128 and refused.
    const int saltLength = static_cast<int8_t>(data[0] ^ kSaltLengthMask);
    if (saltLength <= 0) {
        return KeyResult::kBadSalt;
    }
    const int keyLength = static_cast<int>(std::strlen(secretKey));
    // The key's bytes are XORed over what follows the length byte, which may reach past a short salt.
    const int needed = 1 + (saltLength > keyLength ? saltLength : keyLength);
    // Returning before the XOR leaves the data untouched, so the caller can offer the same bytes
    // again with more behind them. A 4-byte salt with a 6-character key waits for 7 bytes.
    if (length < needed) {
        return KeyResult::kNeedMore;
    }
    for (int i = 0; i < keyLength; ++i) {
        data[1 + i] ^= static_cast<uint8_t>(secretKey[i]);
    }
    KeyWithSalt(data + 1, saltLength);
    *consumed = 1 + saltLength;
    return KeyResult::kKeyed;
}

void ListCipher::KeyWithSalt(const uint8_t* salt, int length) {
    assert(length > 0);
    // Starting from zeros makes the table depend on the salt alone, not on an earlier key.
    std::memset(table_, 0, sizeof table_);
    for (int round = 0; round < 4; ++round) {
        for (uint32_t i = 0; i < 256; ++i) {
            // Each round moves the entries up one byte and puts i in the low byte, so four rounds
            // fill all 32 bits.
            table_[i] = (table_[i] << 8) + i;
        }
        uint8_t m = static_cast<uint8_t>(round);
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 256; ++i) {
                m = static_cast<uint8_t>(m + salt[i % length] + table_[i]);
                const uint32_t t = table_[i];
                table_[i] = table_[m];
                table_[m] = t;
            }
        }
    }
    for (uint32_t i = 0; i < 256; ++i) {
        table_[i] ^= i;
    }
    // With v = 0 every step pushes, leaving 16 saved states and b_ = 0x10000, so the first
    // NextWord gives its word without descending.
    Seed(0, 0);
    // Position 63 counts as used up and makes the first Crypt build a block.
    position_ = 63;
    keyed_ = true;
}

// The stacks never overflow: a push happens only while B < 0x10000 and B >= 2^depth always holds.
void ListCipher::Seed(uint32_t x, uint32_t v) {
    depth_ = 0;
    y_ = 0;
    b_ = 1;
    x_ = x;
    for (uint32_t mask = 0x8000; mask != 0; mask >>= 1) {
        x_ += b_;
        y_ += x_;
        x_ += y_;
        if ((v & mask) != 0) {
            x_ = RotateRight8(~x_);
            b_ = 2 * b_ + 1;
            x_ = Mix(x_);
            y_ = Mix(y_);
            x_ = RotateRight8(x_);
            y_ = RotateLeft8(y_);
            x_ = Mix(x_);
            y_ = Mix(y_);
            y_ = RotateLeft8(y_);
        } else {
            assert(depth_ < 16);
            p_[depth_] = x_;
            q_[depth_] = y_;
            r_[depth_] = b_;
            ++depth_;
            StirAfterPush();
            b_ = 2 * b_;
        }
    }
}

// What follows every push of the state onto the stack, in the block builder and the word source alike.
void ListCipher::StirAfterPush() {
    // Mix looks up the table by the low byte alone, so the rotations between the calls bring other
    // bytes into play. Their order is part of the cipher.
    y_ = RotateRight8(y_);
    x_ = Mix(x_);
    y_ = Mix(y_);
    y_ = RotateRight8(y_);
    x_ = RotateLeft8(x_);
    x_ = Mix(x_);
    y_ = Mix(y_);
    x_ = RotateLeft8(x_);
}

uint32_t ListCipher::NextWord() {
    // Goes down the left children to a leaf, b_ of 0x10000 or more, saving each node on the way.
    // After the word, the last saved node is popped and its right child entered: popping 0x8000
    // gives 0x10001, itself a leaf, while popping 0x4000 gives 0x8001, which needs one more step
    // down.
    while (b_ < 0x10000u && depth_ < 16) {
        x_ += b_;
        r_[depth_] = b_;
        y_ += x_;
        b_ = 2 * b_;
        x_ += y_;
        q_[depth_] = y_;
        p_[depth_] = x_;
        ++depth_;
        StirAfterPush();
    }
    const uint32_t word = y_ ^ x_;
    // An empty stack takes slot 0 again, which keeps the index from going below zero.
    depth_ = depth_ > 0 ? depth_ - 1 : 0;
    x_ = RotateRight8(~p_[depth_]);
    x_ = Mix(x_);
    y_ = Mix(q_[depth_]);
    x_ = RotateRight8(x_);
    y_ = RotateLeft8(y_);
    x_ = Mix(x_);
    y_ = Mix(y_);
    y_ = RotateLeft8(y_);
    b_ = 2 * r_[depth_] + 1;
    return word;
}

void ListCipher::NextBlock() {
    for (int w = 0; w < 16; ++w) {
        const uint32_t word = NextWord();
        // The bytes go out lowest first on any machine: 0x11223344 gives 44 33 22 11.
        block_[4 * w] = static_cast<uint8_t>(word);
        block_[4 * w + 1] = static_cast<uint8_t>(word >> 8);
        block_[4 * w + 2] = static_cast<uint8_t>(word >> 16);
        block_[4 * w + 3] = static_cast<uint8_t>(word >> 24);
    }
    position_ = 0;
}

void ListCipher::Crypt(uint8_t* data, int length) {
    assert(keyed_);
    // The position outlives the call, so enciphering 10 bytes and then 20 gives the same as 30 at
    // once.
    for (int n = 0; n < length; ++n) {
        // The last byte of a block is never used.
        if (position_ >= 63) {
            NextBlock();
        }
        data[n] ^= block_[position_++];
    }
}

} // namespace serverlist

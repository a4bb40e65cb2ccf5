#pragma once

#include <cstddef>
#include <cstdint>

// The server list and query protocol: the ports, limits and texts both sides use, the key/value text
// readers, and the three ciphers (the validation cipher and its encoding, and the list cipher).
// Messages are texts of backslash-prefixed keys and values: "\key\value\key2\value2".
namespace serverlist {

constexpr uint16_t kMasterHeartbeatPort = 27900; // UDP
constexpr uint16_t kMasterListPort = 28900;      // TCP
// Both the name a host reports and the name whose list a browser asks for.
constexpr const char* kGameName = "igvmnwse";
constexpr const char* kGameVersion = "1.8";
constexpr uint16_t kDefaultQueryPortStart = 34297;
constexpr int kQueryPortTries = 100;     // a host binds the first free port of base .. base + 99
constexpr int kMaxQueryBytes = 255;      // the largest query a host reads
constexpr int kReplyPacketLimit = 1350;  // key/value characters of one reply datagram
constexpr int kMaxReplyBytes = 1499;     // the largest reply a browser reads
constexpr int kMaxChallengeLength = 128; // a longer query challenge ends the answer unsent
constexpr int kMasterChallengeLength = 6;
constexpr int kMasterResponseLength = 8;
constexpr int kCallbackBufferSize = 1400;
constexpr int kMaxListFields = 20;
constexpr uint8_t kSaltLengthMask = 0xEC;

// The list kinds a browser asks the master for; a server's query type 0 .. 5 is what it is asked.
enum ListType : int { kListPlain = 5, kListGroups = 6, kListInfo2 = 7 };

// The text a browser sends for query type 0 .. 5 ("\basic\" .. "\status\"); types above 5 are asked
// "\status\". Its length excludes the terminator.
const char* QueryText(int queryType);
int QueryTextLength(int queryType);

// The first place of needle (length needleLength) in data[0 .. length), or -1. Bounded: never reads past
// length, so it works on received bytes that carry no terminator.
int FindBytes(const char* data, int length, const char* needle, int needleLength);
// True when the text holds "\keyword\".
bool HasKeyword(const char* data, int length, const char* keyword);
// The value after "\keyword\" up to the next backslash (or the end): its start and length in *value and
// *valueLength. False when the keyword is absent.
bool GetQueryValue(const char* data, int length, const char* keyword, const char** value, int* valueLength);

// Walks "\key\value\key\value..." text of length bytes. Each call gives the next pair; false at the end.
// A key without a value (the text ends after it) ends the walk and is not given; empty keys are skipped.
class KeyValueReader {
public:
    KeyValueReader(const char* data, int length) : data_(data), length_(length) {}
    bool Next(const char** key, int* keyLength, const char** value, int* valueLength);

private:
    // The next backslash-separated item from at_; false when none is left.
    bool Item(const char** item, int* itemLength);
    const char* data_;
    int length_;
    int at_ = 0;
};

// The validation cipher, in place over length bytes, keyed by keyLength key bytes (keyLength above 0).
void ValidationCipher(uint8_t* buffer, int length, const uint8_t* key, int keyLength);
// Every 3 bytes (the last group completed with zeros) become 4 characters of the RFC 4648 alphabet; no
// padding. Writes 4 * ceil(length / 3) characters and a terminator: out must hold that many plus one.
// The number of characters written.
int ValidationEncode(const uint8_t* data, int length, char* out);
constexpr int ValidationEncodedSize(int length) {
    return (length + 2) / 3 * 4 + 1;
}
// A host's answer to a query challenge: the challenge through the validation cipher keyed with the whole
// secret key, encoded. out holds ValidationEncodedSize(challengeLength) characters.
void HostValidation(const char* challenge, int challengeLength, const char* secretKey, char* out);
// A browser's answer to the master's 6-byte challenge: the cipher keyed with the key's 6 characters, each
// byte XORed with the key character at its place, encoded: 8 characters and a terminator.
void BrowserValidation(const uint8_t challenge[kMasterChallengeLength], const char* secretKey,
                       char out[kMasterResponseLength + 1]);

// The list cipher (list encoding 2). A stream starts with one byte that, XORed with 0xEC, gives the salt
// length L (signed), then the salt (its first bytes, as many as the key has characters, XORed with the
// key), then the encrypted list.
class ListCipher {
public:
    enum class KeyResult { kKeyed, kNeedMore, kBadSalt };
    // Keys from the start of a received stream: the first bytes after the length byte are XORed with the
    // key in place. *consumed receives 1 + L when keyed. A length byte giving 0 or a negative length is
    // kBadSalt; kNeedMore until the salt (and the key's bytes) have arrived.
    KeyResult KeyFromStream(uint8_t* data, int length, const char* secretKey, int* consumed);
    // Keys with a salt of length bytes (1 .. 127) directly, as the sending side does.
    void KeyWithSalt(const uint8_t* salt, int length);
    bool Keyed() const { return keyed_; }
    void Reset() { keyed_ = false; }
    // XORs the bytes with the keystream (deciphers, or enciphers: it is the same).
    void Crypt(uint8_t* data, int length);

private:
    uint32_t Mix(uint32_t v) const { return v ^ table_[v & 0xFF]; }
    void Seed(uint32_t x, uint32_t v);
    uint32_t NextWord();
    void StirAfterPush();
    void NextBlock();

    uint32_t table_[256] = {};
    uint32_t p_[16] = {};
    uint32_t q_[16] = {};
    uint32_t r_[16] = {};
    int depth_ = 0;
    uint32_t x_ = 0;
    uint32_t y_ = 0;
    uint32_t b_ = 0;
    uint8_t block_[64] = {};
    int position_ = 63;
    bool keyed_ = false;
};

} // namespace serverlist

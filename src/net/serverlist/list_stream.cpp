/*
 * Turns the bytes of a received list into sink calls. Feed appends them to one buffer, deciphers
 * each byte once, takes complete entries from the front and moves the unread tail down for the
 * next call, so the input may be cut at any byte. Start has to come first: the cipher, the buffer
 * and ParseRow's progress through count, names and rows all carry over from one Feed to the next.
 */
#include "net/serverlist/list_stream.h"

#include <cstdio>
#include <cstring>

namespace serverlist {
namespace {

constexpr char kFinal[] = "\\final\\";
constexpr int kFinalLength = 7;
constexpr int kRecordSize = 6;
constexpr int kFieldCountKeyLength = 12; // the field count's key, with its backslashes

// The positions of the first `wanted` backslashes of data; false when there are fewer.
bool Backslashes(const char* data, int length, int wanted, int* positions) {
    int found = 0;
    for (int at = 0; at < length && found < wanted; ++at) {
        if (data[at] == '\\') {
            positions[found++] = at;
        }
    }
    return found == wanted;
}

} // namespace

void ListStreamReader::Start(int listType, const char* secretKey) {
    listType_ = listType;
    std::snprintf(secretKey_, sizeof secretKey_, "%s", secretKey != nullptr ? secretKey : "");
    // Dropping the key makes the next Feed look for a salt again.
    cipher_.Reset();
    fill_ = 0;
    rowState_ = 0;
    fieldCount_ = 0;
    namesRead_ = 0;
}

ListStreamReader::Status ListStreamReader::Feed(const uint8_t* data, int length, Sink& sink) {
    if (length < 0 || length > Space()) {
        return Status::kBadData;
    }
    if (length == 0 && Space() == 0) {
        // Full and nothing could be taken from it: an entry larger than the buffer.
        return Status::kBadData;
    }
    std::memcpy(buffer_ + fill_, data, static_cast<size_t>(length));
    // Bytes kept from earlier calls are deciphered already and the keystream advances with every
    // byte, so only the new ones go through the cipher.
    if (cipher_.Keyed()) {
        cipher_.Crypt(buffer_ + fill_, length);
        fill_ += length;
    } else {
        fill_ += length;
        int consumed = 0;
        // The whole buffer is offered because the salt may arrive in pieces; until it is complete
        // the bytes stay as received and the next call tries again.
        switch (cipher_.KeyFromStream(buffer_, fill_, secretKey_, &consumed)) {
        case ListCipher::KeyResult::kBadSalt:
            return Status::kBadData;
        case ListCipher::KeyResult::kNeedMore:
            return Status::kMore;
        case ListCipher::KeyResult::kKeyed:
            fill_ -= consumed;
            std::memmove(buffer_, buffer_ + consumed, static_cast<size_t>(fill_));
            cipher_.Crypt(buffer_, fill_);
            break;
        }
    }
    const char* text = reinterpret_cast<const char*>(buffer_);
    int at = 0;
    Status status = Status::kMore;
    while (fill_ - at >= kRecordSize) {
        const int remaining = fill_ - at;
        if (remaining >= kFinalLength && std::memcmp(text + at, kFinal, kFinalLength) == 0) {
            status = Status::kDone;
            break;
        }
        // Exactly six bytes remain here, and "\final" could also be a record: ip 0x5C66696E, port
        // 24940.
        if (remaining < kFinalLength && std::memcmp(text + at, kFinal, static_cast<size_t>(remaining)) == 0) {
            break; // perhaps the end, perhaps a record: the next byte tells
        }
        if (listType_ == kListGroups || listType_ == kListInfo2) {
            const int taken = ParseRow(text + at, remaining, sink);
            if (taken < 0) {
                status = Status::kBadData;
                break;
            }
            if (taken == 0) {
                break;
            }
            at += taken;
        } else {
            const uint8_t* record = buffer_ + at;
            // Both numbers arrive high byte first: the bytes 10 0 0 1 133 249 give 0x0A000001 and
            // port 133 * 256 + 249 = 34297.
            const uint32_t ip = (uint32_t{record[0]} << 24) | (uint32_t{record[1]} << 16) |
                                (uint32_t{record[2]} << 8) | uint32_t{record[3]};
            const uint16_t port = static_cast<uint16_t>((record[4] << 8) | record[5]);
            sink.Record(ip, port);
            at += kRecordSize;
        }
    }
    fill_ -= at;
    std::memmove(buffer_, buffer_ + at, static_cast<size_t>(fill_));
    // A full buffer from which no entry could be taken has no room for the bytes that would
    // complete one.
    if (status == Status::kMore && Space() == 0) {
        return Status::kBadData;
    }
    return status;
}

int ListStreamReader::ParseRow(const char* data, int length, Sink& sink) {
    if (data[0] != '\\') {
        return -1;
    }
    // A row of 20 values needs 21 backslashes, the last being the one that opens the next row.
    int at[kMaxListFields + 1];
    switch (rowState_) {
    case 0: {
        // "\<key of 12 characters with its backslashes><count>\"
        if (!Backslashes(data, length, 3, at)) {
            return 0;
        }
        // In "\fieldcount\3\" the backslashes stand at 0, 11 and 13: the digits start at 12, and
        // returning 13 leaves the closing backslash for the next entry.
        if (at[1] + 1 < kFieldCountKeyLength) {
            return -1;
        }
        int count = 0;
        for (int n = at[1] + 1; n < at[2]; ++n) {
            // Stopping once count has passed the limit keeps a long run of digits from overflowing
            // it.
            if (data[n] < '0' || data[n] > '9' || count > kMaxListFields) {
                return -1;
            }
            count = count * 10 + (data[n] - '0');
        }
        if (count < 1 || count > kMaxListFields) {
            return -1;
        }
        fieldCount_ = count;
        namesRead_ = 0;
        rowState_ = 1;
        return at[2];
    }
    case 1: {
        if (!Backslashes(data, length, 2, at)) {
            return 0;
        }
        const int nameLength = at[1] - 1;
        if (nameLength < 1 || nameLength > kMaxFieldName) {
            return -1;
        }
        std::memcpy(names_[namesRead_], data + 1, static_cast<size_t>(nameLength));
        names_[namesRead_][nameLength] = '\0';
        if (++namesRead_ == fieldCount_) {
            rowState_ = 2;
        }
        return at[1];
    }
    default: {
        if (!Backslashes(data, length, fieldCount_ + 1, at)) {
            return 0;
        }
        ListField fields[kMaxListFields];
        for (int n = 0; n < fieldCount_; ++n) {
            // The values point into Feed's buffer and end at a backslash, not a terminator. Feed
            // moves that buffer after the rows are read, so a sink has to copy what it keeps.
            fields[n] = ListField{names_[n], data + at[n] + 1, at[n + 1] - at[n] - 1};
        }
        sink.Row(fields, fieldCount_);
        return at[fieldCount_];
    }
    }
}

} // namespace serverlist

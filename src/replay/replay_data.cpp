/*
 * Keeps a session's messages in a ring of timed blocks in memory, moves them through a temporary
 * file into a finished replay, and reads a replay back through the same store. RecordFrame samples
 * the cars and files each message in the block of its time; while blocks wait in the ring,
 * thinning drops car states that interpolation between their neighbours can rebuild. When the ring
 * is full its oldest block is written as frames and entered in the frame index, which the searches
 * by time and the copying of a window use. Recording and playback share one temporary file, so
 * SaveRecording has to finish the old use before a new one starts. Messages, vehicle records and
 * object buffers are borrowed from pools and must go back exactly once.
 */
#include "replay/replay_data.h"

#include "core/byte_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "core/check.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/race_control_message.h"
#include "game/state_quantiser.h"
#include "replay/vcr_file.h"
#include "vehicle/dynman.h"

namespace {

constexpr int kSubtypeVehicleState = 0;
constexpr int kSubtypeCompactState = 7;
// At fidelity 3 and above CanDropSample compares this many flags of the two outer samples.
constexpr int kPartFlagCount = 14;
constexpr int kCopyChunk = 1024;
constexpr float kPi = std::numbers::pi_v<float>;

// Thinning tolerances by fidelity level: positions in metres, angles in radians.
struct Tolerance {
    // An error up to the base passes whatever the movement; beyond it the factor scales the
    // allowance with how far the car moved or turned between the two outer samples.
    float positionBase;
    float positionFactor;
    float angleBase;
    float angleFactor;
};
constexpr Tolerance kTolerances[] = {
    {0.066f, 0.045f, 0.09817477f, 0.1f},     // 0 (and any level outside 0..4)
    {0.045f, 0.03f, 0.049087387f, 0.0888f},  // 1
    {0.022f, 0.015f, 0.024543693f, 0.0667f}, // 2
    {0.01f, 0.008f, 0.016362462f, 0.0225f},  // 3
    {0.007f, 0.005f, 0.012271847f, 0.015f},  // 4
};
const Tolerance& ToleranceOf(int level) {
    return level >= 0 && level <= 4 ? kTolerances[level] : kTolerances[0];
}

// Movements below this (m) are too small to judge a position error above the base tolerance by.
constexpr float kMinMovement = 2.0f;
// Movement counts only up to here, which bounds the error a fast car may have: at level 0 at most
// 0.045 * 7.5 = 0.3375 m, at level 4 0.005 * 7.5 = 0.0375 m.
constexpr float kMaxMovement = 7.5f;

// Loose objects share the message class of the cars, so the class alone does not tell a car's
// state; the subtype has to match too.
bool IsVehicleState(const GameMessage& message) {
    return message.Class() == kMessageObjectState && message.Subtype() == kSubtypeVehicleState;
}

// The text after the last backslash.
const char* BaseName(const char* path) {
    // A null path gives an empty string, and a path without a backslash comes back whole. The
    // result points into the argument and lives no longer than it.
    if (path == nullptr) {
        return "";
    }
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

// Cuts the text to N - 1 characters and always terminates it; null becomes an empty field.
template <size_t N> void CopyField(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text != nullptr ? text : "");
}

// Stable insertion sort by time: the lists arrive nearly in order.
void SortByTime(std::vector<GameMessage*>& list) {
    for (size_t i = 1; i < list.size(); ++i) {
        GameMessage* item = list[i];
        size_t j = i;
        // The strict comparison leaves messages of equal time in the order they arrived.
        while (j > 0 && list[j - 1]->time > item->time) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = item;
    }
}

float AngleOf(const EulerAngles& angles, int k) {
    return k == 0 ? angles.pitch : (k == 1 ? angles.yaw : angles.roll);
}

} // namespace

// The result indexes a block's lists, heads and bit sets; -1 marks a class the store does not
// keep. Vehicle events and sounds share category 1, and so also share one presence bit per slot.
int ReplayCategoryOf(int messageClass) {
    switch (messageClass) {
    case kMessageObjectState:
        return 0;
    case kMessageVehicleEvent:
    case kMessageSound:
        return 1;
    case kMessageRaceControl:
        return 2;
    case kMessagePitStop:
        return 3;
    default:
        return -1;
    }
}

// With both times open the record covers every time until its user sets them.
void ReplayStateRecord::Reset() {
    slotId = 0;
    driverName[0] = '\0';
    vehicleFile[0] = '\0';
    vehicleText2[0] = '\0';
    firstTime = kOpenTime;
    lastTime = kOpenTime;
    states.Reset();
}

// Both ends are inclusive and an open end is unlimited. A record from 12 s with an open end covers
// 12 and 500 but not 11.9. Where one record closes at the moment the next opens, both cover that
// moment.
bool ReplayStateRecord::Covers(float t) const {
    return (firstTime == kOpenTime || firstTime <= t) && (lastTime == kOpenTime || t <= lastTime);
}

// ---------------------------------------------------------------------------------------------------------
// Blocks.

void ReplayBlock::Reset(float t, ReplayPool<GameMessage, 8, 32>& pool) {
    // Starts at the head, not at 0: WriteBlockFrame has already given back the messages before it,
    // though their pointers are still in the list, and a second return would put them in the pool
    // twice.
    for (int c = 0; c < kCategories; ++c) {
        for (size_t i = heads[c]; i < lists[c].size(); ++i) {
            pool.GiveBack(lists[c][i]);
        }
        lists[c].clear();
        heads[c] = 0;
    }
    std::memset(present, 0, sizeof present);
    std::memset(pinned, 0, sizeof pinned);
    // An active block accepts messages. The flag also tells WriteBlockFrame that the lists are not
    // sorted yet.
    active = 1;
    time = t;
}

// One bit per slot, eight slots to a byte: slot 10 is bit 2 of byte 1. A slot outside the bit set
// reads as absent.
bool ReplayBlock::Present(int category, int slot) const {
    return slot >= 0 && slot < kBitBytes * 8 && (present[category][slot / 8] & (1u << (slot % 8))) != 0;
}

// A pinned sample has been through thinning; ThinCategory stops its backward walk there.
bool ReplayBlock::Pinned(int category, int slot) const {
    return slot >= 0 && slot < kBitBytes * 8 && (pinned[category][slot / 8] & (1u << (slot % 8))) != 0;
}

// A slot outside the bit set is ignored, so such a message can still be stored, but it leaves no
// trace in the bits.
void ReplayBlock::SetBit(uint8_t (&bits)[kCategories][kBitBytes], int category, int slot, bool value) {
    if (slot < 0 || slot >= kBitBytes * 8) {
        return;
    }
    const uint8_t mask = static_cast<uint8_t>(1u << (slot % 8));
    uint8_t& byte = bits[category][slot / 8];
    byte = value ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// Stores a copy, so the caller may reuse its message at once. False means that nothing was stored:
// the block is closed, the class is not kept, or the block already has a state of this car. The
// first state of a car wins.
bool ReplayBlock::Add(const GameMessage& message, ReplayPool<GameMessage, 8, 32>& pool) {
    const int category = ReplayCategoryOf(message.Class());
    if (active == 0 || category < 0) {
        return false;
    }
    const int slot = message.Slot();
    // Only a car's vehicle state takes its presence bit in category 0: a loose object's state carries the
    // slot of the car that set it moving and must not keep that car's own state out of the block.
    const bool vehicleState = IsVehicleState(message);
    if (category == 0 && vehicleState && Present(0, slot)) {
        return false;
    }
    GameMessage* copy = pool.Take();
    copy->CopyFrom(message);
    lists[category].push_back(copy);
    // In categories other than 0 the bit only says that the slot has something here; it does not
    // limit how many messages the slot may add.
    if (category != 0 || vehicleState) {
        SetBit(present, category, slot, true);
    }
    return true;
}

// Skips what has been written already and, in category 0, the loose objects that carry the same
// slot number.
GameMessage* ReplayBlock::FirstOfSlot(int category, int slot) const {
    const std::vector<GameMessage*>& list = lists[category];
    for (size_t i = heads[category]; i < list.size(); ++i) {
        GameMessage* message = list[i];
        if (message->Slot() == slot && (category != 0 || IsVehicleState(*message))) {
            return message;
        }
    }
    return nullptr;
}

// A message that is not in the unwritten part of the list is left alone, and so is the pool.
void ReplayBlock::Remove(int category, GameMessage* message, ReplayPool<GameMessage, 8, 32>& pool) {
    std::vector<GameMessage*>& list = lists[category];
    const auto at =
        std::find(list.begin() + static_cast<std::ptrdiff_t>(heads[category]), list.end(), message);
    if (at == list.end()) {
        return;
    }
    list.erase(at);
    // The slot number is read from the message, so the bit has to be cleared before the message
    // goes back to the pool.
    SetBit(present, category, message->Slot(), false);
    pool.GiveBack(message);
}

// Messages before the heads count as gone even though the lists still hold their pointers.
bool ReplayBlock::Empty() const {
    for (int c = 0; c < kCategories; ++c) {
        if (heads[c] < lists[c].size()) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Loose-object buffers.

ReplayObjectSet::ReplayObjectSet() {
    active_.reserve(16);
}

// Every buffer goes back to the pool and the fill time returns to its cleared value, so no object
// state carries over into another session or replay.
void ReplayObjectSet::Clear() {
    for (Buffer* buffer : active_) {
        pool_.GiveBack(buffer);
    }
    active_.clear();
    fillTime_ = kCleared;
}

// Sets the time that Insert, Apply and Prune then work with, and keeps whatever still helps to
// bracket it. With states at 10.0 and 10.5, a time of 10.2 keeps both; 10.7 turns the 10.5 state
// into the older one and frees the newer place; 9.8 does the reverse. In any other case, such as a
// lone older state that the time has passed, both places are emptied for refilling.
void ReplayObjectSet::BeginUpdate(float t) {
    fillTime_ = t;
    for (Buffer* buffer : active_) {
        VehicleStateBuffer& states = buffer->states;
        const bool bracket =
            states.HasOlder() && states.HasNewer() && states.older.time <= t && t <= states.newer.time;
        if (bracket) {
            continue;
        }
        if (states.HasNewer() && t > states.newer.time) {
            states.older = states.newer;
            states.ClearNewer();
        } else if (states.HasOlder() && t < states.older.time) {
            states.newer = states.older;
            states.ClearOlder();
        } else {
            states.ClearOlder();
            states.ClearNewer();
        }
    }
}

// Kind and id together identify an object; the same id under another kind gets its own buffer.
// BeginUpdate must have run first, as the state is sorted in relative to its time.
void ReplayObjectSet::Insert(const GameMessage& message) {
    const int kind = message.Subtype();
    // The record id is a 16-bit field: the cars' parts alone have more than 256 records of a kind.
    const int index = ByteReader(message.payload, 2).I16();
    Buffer* found = nullptr;
    for (Buffer* buffer : active_) {
        if (buffer->kind == kind && buffer->index == index) {
            found = buffer;
            break;
        }
    }
    if (found == nullptr) {
        found = pool_.Take();
        // A buffer from the pool may have served another object, whose states must not be blended
        // with this one's.
        found->states.Reset();
        found->kind = kind;
        found->index = index;
        // Gives a new buffer a full kPruneAge in which to find its second state before Prune may
        // take it.
        found->time = fillTime_;
        active_.push_back(found);
    }
    found->states.Insert(fillTime_, message);
}

// Also true when the set has no buffers at all; AllHaveNewer behaves the same way.
bool ReplayObjectSet::AllHaveOlder() const {
    return std::all_of(active_.begin(), active_.end(), [](const Buffer* b) { return b->states.HasOlder(); });
}

bool ReplayObjectSet::AllHaveNewer() const {
    return std::all_of(active_.begin(), active_.end(), [](const Buffer* b) { return b->states.HasNewer(); });
}

// Drops buffers that lack a side and whose time lies more than kPruneAge from the fill time. The
// absolute difference makes this work when the replay runs backwards too. The kept buffers close
// up in place and stay in order.
void ReplayObjectSet::Prune() {
    size_t kept = 0;
    for (Buffer* buffer : active_) {
        const bool lacking = !buffer->states.HasOlder() || !buffer->states.HasNewer();
        if (lacking && std::fabs(buffer->time - fillTime_) > kPruneAge) {
            pool_.GiveBack(buffer);
        } else {
            active_[kept++] = buffer;
        }
    }
    active_.resize(kept);
}

// Blends each object that has both sides to the fill time and hands it to the sink. One scratch
// message serves all objects, so the sink must copy what it wants to keep beyond its call.
void ReplayObjectSet::Apply(PoseSink sink) {
    for (Buffer* buffer : active_) {
        if (!buffer->states.HasOlder() || !buffer->states.HasNewer()) {
            continue;
        }
        if (buffer->states.Interpolate(fillTime_, scratch_)) {
            // Prune measures a buffer's age from this time. It is renewed even without a sink, so
            // an object that still blends does not age.
            buffer->time = scratch_.time;
            if (sink != nullptr) {
                sink(scratch_);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// The store.

ReplayData::ReplayData() : blocks_(std::make_unique<ReplayBlock[]>(kBlockCount)) {
    index_.reserve(64);
    marks_.reserve(8);
    frameMessages_.reserve(256);
}

// Folders are stripped, so the recording names the scene and the AI database by file name alone. A
// missing player or one with a slot number out of range is stored as slot 0, and the session type
// is clamped to the largest one the file format allows.
void ReplayData::TakeSessionTexts() {
    sceneText.Assign(BaseName(gPlayerFile.sceneFile.value.Text()));
    aiText.Assign(BaseName(gPlayerFile.aiDatabaseFile.value.Text()));
    const VehicleSlot* player = gDynMan.player;
    playerSlot = static_cast<uint8_t>(
        player != nullptr && player->slotNumber >= 0 && player->slotNumber < kSlotCount ? player->slotNumber
                                                                                        : 0);
    sessionType = static_cast<uint8_t>(std::clamp(gSession.sessionType, 0, VcrFile::kMaxSessionType));
}

// For a recording the name is where the replay will finally be saved, while the data goes to the
// temporary file; for playback it is the file to read. False leaves the store without an open
// file.
bool ReplayData::Open(const char* name, bool recording) {
    // Must come first: an unfinished recording is saved under the old output name, with its own
    // marks and vehicle records, all of which are replaced below.
    SaveRecording(true);
    if (recording) {
        ClearFrameIndex();
        ClearVehicleRecords();
        marks_.clear();
        marksChanged_ = 0;
        outputName.Assign(name);
        TakeSessionTexts();
        DeleteTempFile();
        if (tempFile.OpenWrite(tempName_.Text(), 0, 0, true)) {
            // Set only once the file is open. Otherwise the mode stays at none, as SaveRecording
            // left it, and a later SaveRecording has nothing to write.
            fileMode = kFileRecording;
        }
        framesWritten = 0;
        messagesWritten = 0;
        duration = 0.0f;
        windowStart = 0.0f;
        windowEnd = 0.0f;
        thinPhase_ = 0;
        suspend_ = 0;
        // So far in the past that the first recorded frame counts as a long gap and samples every
        // car.
        lastPassTime_ = -1e30f;
        startingOrderTaken_ = 0;
        std::fill(std::begin(accumulators_), std::end(accumulators_), 0.0f);
        return tempFile.IsOpen();
    }
    if (!tempFile.OpenRead(name, 0)) {
        return false;
    }
    // A header may fail after part of it has been read, so the index, the vehicle records and the
    // marks are emptied again instead of being left half filled.
    if (!VcrFile::ReadHeader(tempFile, *this)) {
        tempFile.Close();
        ClearFrameIndex();
        ClearVehicleRecords();
        marks_.clear();
        marksChanged_ = 0;
        return false;
    }
    IndexLastingMessages();
    SetTime(windowStart);
    fileMode = kFilePlayback;
    return true;
}

// A higher level samples more often and thins less: level 0 takes six states a second, level 4
// twenty-four. An unknown level keeps the interval already set, while thinning falls back to the
// tolerances of level 0.
void ReplayData::SetFidelity(int level) {
    static constexpr float kIntervals[] = {1.0f / 6.0f, 1.0f / 8.0f, 1.0f / 10.0f, 1.0f / 12.0f,
                                           1.0f / 24.0f};
    fidelity = level;
    if (level >= 0 && level <= 4) {
        sampleInterval = kIntervals[level];
    }
}

// Takes one queue's messages for this frame; slots is null in the call that must not touch the
// cars. The order matters: vehicle records first, then the starting order, the car samples and the
// queue, and last the check whether a new block is due. While suspended not even the vehicle
// records follow the session.
void ReplayData::RecordFrame(MessageQueue& queue, VehicleSlot* slots, float t) {
    if (suspend_ != 0) {
        return;
    }
    if (slots != nullptr) {
        UpdateVehicleRecords(slots, t);
        if (startingOrderTaken_ == 0) {
            startingOrderTaken_ = 1;
            RecordStartingOrder(slots, t);
        }
    }
    // The cars are sampled in the call that brings their slots: the queue-2 call, after this frame's ticks
    // have moved them. The queue-1 call comes before the ticks, when the cars still stand where the last
    // frame left them while the clock already reads this frame's time; a sample taken there would put every
    // car one frame behind, by as much as a long frame lets it travel. The interval is session time, the
    // time the samples are stamped with and played back on: on a slow machine, or with the clock scaled, a
    // real-time interval would sample too often or too seldom for the session's motion.
    const float elapsed = t - lastPassTime_;
    // A pass more than an interval after the last (the first of a recording, a long frame) or before it
    // (the clock was set back) samples every car.
    const bool all = !(elapsed >= 0.0f && elapsed <= sampleInterval);
    if (slots != nullptr && (elapsed > kPassInterval || all)) {
        lastPassTime_ = t;
        const int count = std::clamp(gDynMan.vehicleCount, 0, kSlotCount);
        for (int i = 0; i < count; ++i) {
            // The accumulator belongs to a position in the slot list, not to a slot number.
            // Sampling everything sets it just above the interval so that the test below passes at
            // once. Otherwise time adds up: at level 3 (0.0833 s), passes 0.03 s apart give 0.03,
            // 0.06 and 0.09, so the third one samples. The excess of 0.0067 s is not carried over.
            accumulators_[i] = all ? sampleInterval + 1.0f : accumulators_[i] + elapsed;
            // A listed slot without a car (the count can run ahead of the cars found) has no state.
            if (accumulators_[i] > sampleInterval && gDynMan.slotList[i]->IsOccupied()) {
                accumulators_[i] = 0.0f;
                gDynMan.slotList[i]->WriteStateMessage(scratch_);
                AddMessage(scratch_, t);
            }
        }
        // Each pass thins only every kThinWindow-th slot, starting at the phase, which spreads the
        // work. A slot has its turn once in kThinWindow passes.
        for (int slot = thinPhase_; slot < kSlotCount; slot += kThinWindow) {
            ThinVehicleSamples(slot);
        }
        thinPhase_ = (thinPhase_ + 1) % kThinWindow;
    }
    if (queue.Count() > 0) {
        queue.RewindRead();
        while (queue.ReadNext(&scratch_) != 0) {
            const int messageClass = scratch_.Class();
            const int subtype = scratch_.Subtype();
            // Cars' full and compact states are left out here: a car's state enters the store only
            // through the sampling above, at the interval of the fidelity. Other object states are
            // taken from the queue.
            const bool recorded = messageClass == kMessageVehicleEvent || messageClass == kMessageSound ||
                                  messageClass == kMessageRaceControl || messageClass == kMessagePitStop ||
                                  (messageClass == kMessageObjectState && subtype != kSubtypeVehicleState &&
                                   subtype != kSubtypeCompactState);
            if (recorded) {
                AddMessage(scratch_, t);
            }
        }
    }
    // A new block starts once the current one is a sample interval old. As a block takes one state
    // per car, blocks much longer than the interval would turn samples away.
    if (head_ >= 0 && blocks_[static_cast<size_t>(head_)].time + sampleInterval <= t) {
        StartBlock(t);
    }
}

// Sorts the occupied slots that have a place above 0 by that place: slots 3, 7 and 9 in places 2,
// 1 and 3 give the order 7, 3, 9. If no car has a place yet, nothing is recorded, and RecordFrame
// does not try again in this recording.
void ReplayData::RecordStartingOrder(const VehicleSlot* slots, float t) {
    // Race control posts the running order only while the cars race, never before a race's start. The order
    // they stand in as the recording begins (the grid) goes into it, so that the replay's standings before
    // race control's first order are those of that moment, not whatever the playback showed last.
    uint8_t order[kSlotCount];
    int count = 0;
    for (int s = 0; s < kSlotCount; ++s) {
        if (slots[s].IsOccupied() && slots[s].scoring.place > 0) {
            order[count++] = static_cast<uint8_t>(s);
        }
    }
    if (count == 0) {
        return;
    }
    // Stable, so cars that share a place stay in slot order.
    std::stable_sort(order, order + count, [slots](uint8_t a, uint8_t b) {
        return slots[a].scoring.place < slots[b].scoring.place;
    });
    // The order is not empty here, so its first entry, the leader, exists.
    float leaderBest[3];
    std::copy(std::begin(slots[order[0]].scoring.bestLapLines),
              std::end(slots[order[0]].scoring.bestLapLines), leaderBest);
    GameMessage message;
    if (WriteRunningOrder(message, t, leaderBest, order, count, gSession.sessionType)) {
        AddMessage(message, t);
    }
}

// The head is the newest block and the tail the oldest, both counted. When they are equal there is
// either one block or none, and only the active flag tells which. With the head at 2 and the tail
// at 5 the ring has wrapped and holds kBlockCount - 2 blocks.
int ReplayData::BlockCount() const {
    if (head_ < 0 || tail_ < 0) {
        return 0;
    }
    if (head_ == tail_) {
        return blocks_[static_cast<size_t>(head_)].active != 0 ? 1 : 0;
    }
    return head_ > tail_ ? head_ - tail_ + 1 : head_ + kBlockCount - tail_ + 1;
}

// Files a message by its own time, not by the time of the call; t only dates the first block. A
// message older than every block in the ring is dropped.
void ReplayData::AddMessage(const GameMessage& message, float t) {
    if (ReplayCategoryOf(message.Class()) < 0 || message.Length() > GameMessage::kPayloadSize) {
        return;
    }
    if (BlockCount() == 0) {
        StartBlock(t);
    }
    const int count = BlockCount();
    for (int k = 0; k < count; ++k) {
        // Walks from the newest block back to the first that starts no later than the message.
        // With blocks at 10.0, 10.2 and 10.4, a message of 10.3 goes into the one at 10.2. No
        // other block is tried after that, even if this one refuses the message or starts too long
        // before it.
        ReplayBlock& block = blocks_[static_cast<size_t>((head_ - k + kBlockCount) % kBlockCount)];
        if (block.time <= message.time) {
            if (message.time - block.time < kBlockReach) {
                block.Add(message, messagePool_);
            }
            return;
        }
    }
}

void ReplayData::StartBlock(float t) {
    // When the ring is full this frees the very block the head moves onto; without it the reset
    // below would discard messages that were never written. Until then blocks stay in memory,
    // where late messages and thinning can still reach them.
    WriteOldestBlock(false);
    if (head_ < 0) {
        head_ = 0;
        tail_ = 0;
    } else {
        head_ = (head_ + 1) % kBlockCount;
    }
    blocks_[static_cast<size_t>(head_)].Reset(t, messagePool_);
}

// Writes the tail block out if the ring is full or if forced. True means that a block left the
// ring, not that its data reached the file.
bool ReplayData::WriteOldestBlock(bool force) {
    const int count = BlockCount();
    if (count == 0 || (count != kBlockCount && !force)) {
        return false;
    }
    ReplayBlock& block = blocks_[static_cast<size_t>(tail_)];
    // A block can become several frames. A failed write does not end the loop, because its
    // messages are used up all the same; the frame is just not counted or indexed.
    for (;;) {
        ReplayFrame entry;
        bool written = false;
        const int n = WriteBlockFrame(block, entry, written);
        if (n == 0) {
            break;
        }
        if (written) {
            ++framesWritten;
            messagesWritten += static_cast<uint32_t>(n);
            AppendFrame(entry);
        }
    }
    block.active = 0;
    // The last block leaves head and tail equal; its cleared active flag then makes BlockCount
    // return 0, which ends the loop in FlushBlocks.
    if (tail_ != head_) {
        tail_ = (tail_ + 1) % kBlockCount;
    }
    return true;
}

// Takes the next frame's worth of messages out of the block and returns how many. While any
// message is left at least one is taken, since the earliest is 0 s from the frame's time, so 0
// means the block is finished.
int ReplayData::WriteBlockFrame(ReplayBlock& block, ReplayFrame& entry, bool& written) {
    written = false;
    // Only on the first call for a block: sorts the lists, then closes the block so that nothing
    // can be added behind the heads that now move through them.
    if (block.active != 0) {
        for (int c = 0; c < kCategories; ++c) {
            SortByTime(block.lists[c]);
            block.heads[c] = 0;
        }
        block.active = 0;
    }
    bool any = false;
    float t0 = 0.0f;
    for (int c = 0; c < kCategories; ++c) {
        if (block.heads[c] < block.lists[c].size()) {
            // The lists are sorted, so the earliest message left is at one of their heads.
            const float t = block.lists[c][block.heads[c]]->time;
            if (!any || t < t0) {
                t0 = t;
            }
            any = true;
        }
    }
    if (!any) {
        return 0;
    }
    frameMessages_.clear();
    for (int c = 0; c < kCategories; ++c) {
        const std::vector<GameMessage*>& list = block.lists[c];
        size_t& head = block.heads[c];
        // Messages beyond the frame's limit stay in the list and open the next frame, which may
        // then have the same time as this one.
        while (head < list.size() && list[head]->time - t0 < kFrameSpan &&
               frameMessages_.size() < static_cast<size_t>(VcrFile::kMaxFrameMessages)) {
            frameMessages_.push_back(list[head]);
            ++head;
        }
    }
    entry.time = t0;
    entry.count = static_cast<uint16_t>(frameMessages_.size());
    // The file keeps no frame a write failed in: what of it reached the file is cut off again, so that the
    // next frame follows the last whole one (a partial frame would make the saved replay unreadable).
    // Its messages are gone either way.
    const long start = tempFile.IsOpen() ? tempFile.Tell() : -1;
    bool ok = start >= 0 && ReplayFrameIo::WriteHeader(tempFile, entry);
    for (GameMessage* message : frameMessages_) {
        ok = ok && ReplayMessageIo::Write(tempFile, *message, t0);
        // Given back whether or not it was written. The list keeps the pointer, but the head has
        // passed it, so ReplayBlock::Reset will not return it again.
        messagePool_.GiveBack(message);
    }
    // The flush is part of the test: buffered data that cannot be written must make the frame
    // count as failed while it can still be cut off.
    ok = ok && tempFile.Flush();
    if (!ok && start >= 0) {
        tempFile.TruncateTo(start);
    }
    written = ok;
    return static_cast<int>(frameMessages_.size());
}

// Empties the whole ring into the file, oldest block first, then sets the window to the first and
// last indexed frame. Without a frame both ends are 0, and with a single one they are equal;
// SaveRecording saves neither.
void ReplayData::FlushBlocks() {
    tempFile.SeekEnd();
    while (WriteOldestBlock(true)) {
    }
    windowStart = index_.empty() ? 0.0f : index_.front().time;
    windowEnd = index_.empty() ? 0.0f : index_.back().time;
}

void ReplayData::FinishRecording() {
    // A regular pass thins only a share of the slots. This is the last chance for the rest, since
    // flushed messages can no longer be removed.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        ThinVehicleSamples(slot);
    }
    FlushBlocks();
}

// ---------------------------------------------------------------------------------------------------------
// Thinning.

void ReplayData::ThinVehicleSamples(int slot) {
    // A slot whose car has gone keeps the samples it still has in the ring.
    if (slot < 0 || slot >= kSlotCount || !gDynMan.slots[slot].IsOccupied()) {
        return;
    }
    for (int c = 0; c < kCategories; ++c) {
        ThinCategory(slot, c);
    }
}

// Gathers the slot's latest samples, index 0 the newest and n - 1 the oldest, and removes those
// that a blend of their neighbours replaces. Only category 0 can lose messages, because
// CanDropSample refuses anything but car states.
void ReplayData::ThinCategory(int slot, int category) {
    GameMessage* samples[kThinWindow];
    ReplayBlock* owners[kThinWindow];
    int n = 0;
    const int count = BlockCount();
    for (int k = 0; k < count && n < kThinWindow; ++k) {
        ReplayBlock& block = blocks_[static_cast<size_t>((head_ - k + kBlockCount) % kBlockCount)];
        if (!block.Present(category, slot)) {
            continue;
        }
        GameMessage* message = block.FirstOfSlot(category, slot);
        if (message == nullptr) {
            continue;
        }
        // From here back the samples were judged by an earlier pass; judging them again against
        // ends that were already thinned would add one error to another.
        if (block.Pinned(category, slot)) {
            break;
        }
        samples[n] = message;
        owners[n] = &block;
        ++n;
    }
    if (n < kThinMinimum) {
        return;
    }
    // Pins all but the two oldest. The newest is never removed, so its pin is where the next pass
    // for this slot stops.
    for (int i = 0; i <= n - 3; ++i) {
        owners[i]->SetBit(owners[i]->pinned, category, slot, true);
    }
    // From the oldest sample on, looks for the longest span whose inner samples can all be
    // dropped, then goes on from its far end. With n = 6: from 5, spans to 3 and 2 hold but the
    // one to 1 fails, so 4 and 3 are removed. From 2 no further span is possible, and 5, 2, 1 and
    // 0 remain. The two newest samples are always kept.
    int anchor = n - 1;
    while (anchor > 1) {
        int farEnd = -1;
        for (int e = anchor - 2; e >= 1; --e) {
            bool droppable = true;
            // Every inner sample is tested again for each longer span, because the blend changes
            // with its far end.
            for (int i = e + 1; i < anchor && droppable; ++i) {
                droppable = CanDropSample(*samples[anchor], *samples[i], *samples[e]);
            }
            if (!droppable) {
                break;
            }
            farEnd = e;
        }
        if (farEnd < 0) {
            --anchor;
            continue;
        }
        for (int i = anchor - 1; i > farEnd; --i) {
            owners[i]->Remove(category, samples[i], messagePool_);
        }
        anchor = farEnd;
    }
}

// At level 0 an error of 0.2 m fails the base of 0.066 m. With a movement of 5 m it passes, as
// 0.045 * 5 = 0.225 m; with 1.5 m it fails, the movement being too small to count.
bool ReplayData::PositionWithinTolerance(float error, float movement) const {
    const Tolerance& tolerance = ToleranceOf(fidelity);
    if (std::fabs(error) <= tolerance.positionBase) {
        return true;
    }
    const float m = std::fmin(std::fabs(movement), kMaxMovement);
    if (!(m >= kMinMovement)) {
        return false;
    }
    return std::fabs(error) <= tolerance.positionFactor * m;
}

// The limit is the larger of twice the base and the factor times the turn. At level 0 that is
// 0.196 rad for a turn of 1 rad, and 0.314 rad for a turn of pi.
bool ReplayData::AngleWithinTolerance(float error, float span) const {
    const Tolerance& tolerance = ToleranceOf(fidelity);
    const float e = std::fabs(error);
    return e <= tolerance.angleBase ||
           e <= std::fmax(2.0f * tolerance.angleBase, tolerance.angleFactor * span);
}

// Rebuilds the middle sample by interpolating the outer two at its time and compares the result
// with the real one. The sample may go only if every position axis and every angle stays within
// tolerance; a failed interpolation keeps it.
bool ReplayData::CanDropSample(const GameMessage& older, const GameMessage& middle,
                               const GameMessage& newer) {
    if (!IsVehicleState(middle) || !IsVehicleState(older) || !IsVehicleState(newer)) {
        return false;
    }
    VehicleStateMsg a;
    VehicleStateMsg b;
    VehicleStateMsg m;
    a.Read(older.payload, GameMessage::kPayloadSize);
    b.Read(newer.payload, GameMessage::kPayloadSize);
    m.Read(middle.payload, GameMessage::kPayloadSize);
    // At the higher levels a span whose two ends differ in a flag is not thinned, so the samples
    // around the change stay.
    if (fidelity >= 3) {
        for (int bit = 0; bit < kPartFlagCount; ++bit) {
            if (a.GetFlag(bit) != b.GetFlag(bit)) {
                return false;
            }
        }
    }
    scratchBuffer_.Reset();
    scratchBuffer_.older.CopyFrom(older);
    scratchBuffer_.newer.CopyFrom(newer);
    GameMessage blended;
    if (!scratchBuffer_.Interpolate(middle.time, blended)) {
        return false;
    }
    VehicleStateMsg i;
    i.Read(blended.payload, GameMessage::kPayloadSize);
    float pa[3], pb[3], pm[3], pi[3];
    EulerAngles ea{}, eb{}, em{}, ei{};
    a.GetPose(pa, ea);
    b.GetPose(pb, eb);
    m.GetPose(pm, em);
    i.GetPose(pi, ei);
    for (int k = 0; k < 3; ++k) {
        float error = pi[k] - pm[k];
        // The second axis is held to half the tolerance: an error of 0.04 m counts as 0.08 m and
        // already exceeds the base of level 0.
        if (k == 1) {
            error *= 2.0f;
        }
        if (!PositionWithinTolerance(error, pb[k] - pa[k])) {
            return false;
        }
    }
    for (int k = 0; k < 3; ++k) {
        // Raw differences are capped at pi, not wrapped. An error between 3.1 and -3.1 is 6.2,
        // capped to pi, which is over the limit at every level, so such a sample is kept.
        const float span = std::fmin(std::fabs(AngleOf(eb, k) - AngleOf(ea, k)), kPi);
        const float error = std::fmin(std::fabs(AngleOf(em, k) - AngleOf(ei, k)), kPi);
        if (!AngleWithinTolerance(error, span)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Vehicle records.

void ReplayData::UpdateVehicleRecords(VehicleSlot* slots, float t) {
    // Keeps a history of who drove what in each slot. A change of driver or vehicle file closes
    // the last record at t and, if the slot is occupied, opens another from t on; an unchanged
    // slot costs only the comparison.
    for (int s = 0; s < kSlotCount; ++s) {
        const VehicleSlot& slot = slots[s];
        // The identity as a record keeps it.
        char name[ReplayStateRecord::kNameSize];
        char file[ReplayStateRecord::kFileSize];
        // The names are cut to the record's size before the comparison. Compared uncut, a longer
        // name would differ from its stored form every frame and open a new record each time.
        CopyField(name, slot.driverName);
        CopyField(file, slot.GetVehicleFileName());
        std::vector<ReplayStateRecord*>& list = records_[s];
        ReplayStateRecord* last = list.empty() ? nullptr : list.back();
        if (last != nullptr) {
            if (std::strcmp(last->driverName, name) == 0 && std::strcmp(last->vehicleFile, file) == 0) {
                continue;
            }
            // Only an open record is closed. Otherwise a slot that stays empty would have its end
            // time pushed forward every frame.
            if (last->lastTime == ReplayStateRecord::kOpenTime) {
                last->lastTime = t;
            }
        }
        if (!slot.IsOccupied()) {
            continue;
        }
        ReplayStateRecord* record = NewVehicleRecord(s);
        record->slotId = static_cast<uint8_t>(std::clamp(slot.slotNumber, 0, kSlotCount - 1));
        CopyField(record->driverName, name);
        CopyField(record->vehicleFile, file);
        CopyField(record->vehicleText2, BaseName(slot.vehicleText2.Text()));
        record->firstTime = t;
    }
}

// The pool owns the record and the slot's list only refers to it. It is reset because it may have
// been used before. A slot out of range gives null.
ReplayStateRecord* ReplayData::NewVehicleRecord(int slot) {
    if (slot < 0 || slot >= kSlotCount) {
        return nullptr;
    }
    ReplayStateRecord* record = recordPool_.Take();
    record->Reset();
    record->slotId = static_cast<uint8_t>(slot);
    records_[slot].push_back(record);
    return record;
}

const std::vector<ReplayStateRecord*>& ReplayData::VehicleRecords(int slot) const {
    VARONDA_ASSERT(slot >= 0 && slot < kSlotCount, "slot index 0..103");
    return records_[slot];
}

// The first match wins, so at the exact moment of a change the outgoing driver's record is
// returned. Null when the slot is out of range or no record covers t.
ReplayStateRecord* ReplayData::FindVehicleRecord(int slot, float t) const {
    if (slot < 0 || slot >= kSlotCount) {
        return nullptr;
    }
    for (ReplayStateRecord* record : records_[slot]) {
        if (record->Covers(t)) {
            return record;
        }
    }
    return nullptr;
}

int ReplayData::CountVehicleRecords() const {
    int count = 0;
    for (const auto& list : records_) {
        count += static_cast<int>(list.size());
    }
    return count;
}

// The records return to the pool; a pointer from FindVehicleRecord must not be used after this.
void ReplayData::ClearVehicleRecords() {
    for (auto& list : records_) {
        for (ReplayStateRecord* record : list) {
            record->Reset();
            recordPool_.GiveBack(record);
        }
        list.clear();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Frame index.

void ReplayData::ClearFrameIndex() {
    index_.clear();
}

void ReplayData::AppendFrame(const ReplayFrame& frame) {
    // Frames are entered in the order they are written. CopyFrames depends on that, as it takes
    // the next entry's offset as the end of a frame.
    index_.push_back(frame);
}

// With frames at 1, 2, 2 and 3 s, a time of 2 gives index 1 and 2.5 gives 3. A time past the end
// gives the last frame although it is earlier than t; -1 means there are no frames.
int ReplayData::FirstNotEarlier(float t) const {
    if (index_.empty()) {
        return -1;
    }
    // Binary search that stays defined whatever order a file's frames come in.
    size_t lo = 0;
    size_t hi = index_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (index_[mid].time < t) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return static_cast<int>(std::min(lo, index_.size() - 1));
}

// The counterpart: with frames at 1, 2, 2 and 3 s, a time of 2 gives index 2, the later of the
// equals. Before the first frame it gives 0 although that frame is later than t, so the caller
// must check the time.
int ReplayData::LastNotLater(float t) const {
    if (index_.empty()) {
        return -1;
    }
    size_t lo = 0;
    size_t hi = index_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (index_[mid].time <= t) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo == 0 ? 0 : static_cast<int>(lo - 1);
}

// ---------------------------------------------------------------------------------------------------------
// Session reset and marks.

void ReplayData::Reset() {
    // Empties what is held in memory; an open file and its mode are left as they are.
    ClearFrameIndex();
    ClearVehicleRecords();
    marks_.clear();
    marksChanged_ = 0;
    objects.Clear();
    currentTime = 0.0f;
    previousTime = 0.0f;
    playMode = kPlayPaused;
    for (int i = 0; i < kBlockCount; ++i) {
        // The block's reset returns its messages to the pool but also activates it, so the flag
        // has to be cleared afterwards.
        blocks_[static_cast<size_t>(i)].Reset(0.0f, messagePool_);
        blocks_[static_cast<size_t>(i)].active = 0;
    }
    // Negative indices mean that no block was ever started; the next StartBlock begins at 0.
    head_ = -1;
    tail_ = -1;
    lastPassTime_ = -1e30f;
    startingOrderTaken_ = 0;
    std::fill(std::begin(accumulators_), std::end(accumulators_), 0.0f);
}

void ReplayData::AddMark() {
    const float now = currentTime;
    // Marks within kMarkReach of the current time give way to the new one, so repeated use at one
    // spot does not pile them up.
    marks_.erase(
        std::remove_if(marks_.begin(), marks_.end(),
                       [now](const ReplayMark& mark) { return std::fabs(mark.time - now) <= kMarkReach; }),
        marks_.end());
    marksChanged_ = 1;
    // The file keeps at most 255 marks; a further one would be lost when it is saved.
    if (static_cast<int>(marks_.size()) >= kMaxMarks) {
        return;
    }
    char name[16];
    // The name is the number of remaining marks plus one. It can repeat after a removal: with 1, 2
    // and 3, removing 1 makes the next one 3 again.
    std::snprintf(name, sizeof name, "%d", static_cast<int>(marks_.size()) + 1);
    InsertMark(now, name);
    marksChanged_ = 1;
}

// Keeps the marks sorted by time, which RemoveMarksNear, NextMark and PreviousMark depend on. It
// does not note the change itself; AddMark does that for marks set by the user. False when the
// list is full.
bool ReplayData::InsertMark(float time, const char* name) {
    if (static_cast<int>(marks_.size()) >= kMaxMarks) {
        return false;
    }
    // After every mark of the same or an earlier time: the order stays that of a stable sort.
    auto at = std::upper_bound(marks_.begin(), marks_.end(), time,
                               [](float t, const ReplayMark& mark) { return t < mark.time; });
    ReplayMark mark;
    mark.time = time;
    mark.name.Assign(name);
    marks_.insert(at, std::move(mark));
    return true;
}

void ReplayData::RemoveMarksNear() {
    const float now = currentTime;
    for (size_t i = 0; i < marks_.size();) {
        const float t = marks_[i].time;
        // The marks are sorted, so none after this one can be near.
        if (t > now + kMarkReach) {
            break;
        }
        if (std::fabs(t - now) <= kMarkReach) {
            // The index stays where it is, because the next mark has moved into this place.
            marks_.erase(marks_.begin() + static_cast<std::ptrdiff_t>(i));
            marksChanged_ = 1;
        } else {
            ++i;
        }
    }
}

void ReplayData::ClearMarks() {
    marks_.clear();
    marksChanged_ = 1;
}

// Goes round: with marks at 10, 20 and 30 s, a time of 20 leads to 30, and 30 leads back to 10.
void ReplayData::NextMark() {
    if (marks_.empty()) {
        return;
    }
    for (const ReplayMark& mark : marks_) {
        if (mark.time > currentTime) {
            currentTime = mark.time;
            return;
        }
    }
    currentTime = marks_.front().time;
}

void ReplayData::PreviousMark() {
    if (marks_.empty()) {
        return;
    }
    for (auto mark = marks_.rbegin(); mark != marks_.rend(); ++mark) {
        // A mark must lie more than kMarkReach back. Otherwise a running replay, a moment past the
        // mark it just jumped to, would return to that mark again and again. Before the first such
        // mark it wraps to the last one.
        if (mark->time < currentTime - kMarkReach) {
            currentTime = mark->time;
            return;
        }
    }
    currentTime = marks_.back().time;
}

// An index out of range gives -1.
float ReplayData::MarkTime(int i) const {
    if (i < 0 || i >= MarkCount()) {
        return -1.0f;
    }
    return marks_[static_cast<size_t>(i)].time;
}

// ---------------------------------------------------------------------------------------------------------
// Saving.

namespace {

// Copies from the input's current position to its end, in 1024-byte chunks. The bytes copied, or -1 when
// a read or a write fails.
long CopyRest(TextFile& in, TextFile& out) {
    char chunk[kCopyChunk];
    long total = 0;
    int got;
    while ((got = in.Read(chunk, kCopyChunk)) > 0) {
        if (out.Write(chunk, got) != got) {
            return -1;
        }
        total += got;
    }
    return got < 0 ? -1 : total;
}

// Copies the bytes [from, to) of the input.
bool CopyRange(TextFile& in, long from, long to, TextFile& out) {
    if (in.Seek(from) != from) {
        return false;
    }
    char chunk[kCopyChunk];
    for (long left = to - from; left > 0;) {
        const int want = static_cast<int>(std::min<long>(left, kCopyChunk));
        // The length is known here, so a short read is a failure and not the end of the file. A
        // range of 2500 bytes goes as 1024, 1024 and 452.
        if (in.Read(chunk, want) != want || out.Write(chunk, want) != want) {
            return false;
        }
        left -= want;
    }
    return true;
}

// The name a file is written under before it takes the place of the target.
std::string PendingName(const char* target) {
    // Appended to the full path, so the pending file lies in the target's folder.
    return std::string(target) + ".tmp";
}

// Closes the pending file and puts it in the target's place when it is complete, else deletes it: the
// target is never removed before a complete file stands ready to replace it.
bool FinishPending(TextFile& out, const std::string& pending, const char* target, bool complete) {
    // Closing can still fail on buffered data, so its result decides along with the copy. The file
    // has to be closed before it is renamed or deleted.
    const bool closed = out.Close();
    if (complete && closed && ReplaceFile(pending.c_str(), target)) {
        return true;
    }
    RemoveFile(pending.c_str());
    return false;
}

} // namespace

// Ends whatever the store has open. A recording is flushed and, if wanted, saved; a replay whose
// marks changed is rewritten; an unchanged one is just closed. True only when a complete file was
// written. Marks and vehicle records survive the call.
bool ReplayData::SaveRecording(bool save) {
    objects.Clear();
    bool written = false;
    if (tempFile.IsOpen() && fileMode == kFileRecording) {
        // Needed before the test below, as it is what sets the window, and it empties the ring
        // even if nothing will be saved.
        FinishRecording();
        if (gSession.state != kStateRestart && windowEnd > windowStart && save) {
            written = WriteRecordingFile();
        }
        tempFile.Close();
        DeleteTempFile();
    } else if (tempFile.IsOpen() && fileMode == kFilePlayback && marksChanged_ != 0) {
        marksChanged_ = 0;
        written = RewritePlayedFile();
    } else if (tempFile.IsOpen() && fileMode == kFilePlayback) {
        // The copy the playback read from serves nothing once it ends: the replay itself is unchanged.
        tempFile.Close();
        DeleteTempFile();
    } else {
        tempFile.Close();
    }
    fileMode = kFileNone;
    ClearFrameIndex();
    // A recorded order, weather or sky taken from these lists must not be used after this.
    orders_.clear();
    weathers_.clear();
    skies_.clear();
    return written;
}

// The temporary file holds frames only. The header goes in front of them now, because the window
// it states is known only when the recording has ended.
bool ReplayData::WriteRecordingFile() {
    const std::string pending = PendingName(outputName.Text());
    TextFile out;
    if (!out.OpenWrite(pending.c_str(), 4, 0, true)) {
        return false;
    }
    bool complete = VcrFile::WriteHeader(out, *this, windowStart, windowEnd);
    // The file was open for writing; opening it anew for reading also puts the position at the
    // first frame.
    tempFile.Close();
    if (complete && tempFile.OpenRead(tempName_.Text(), 0)) {
        complete = CopyRest(tempFile, out) >= 0;
    } else {
        complete = false;
    }
    return FinishPending(out, pending, outputName.Text(), complete);
}

// Saves changed marks by writing a new header and copying the frames behind it from the temporary
// copy. Copying starts at the first frame's offset, so the old header is left out and the new one
// may have another length. Without frames the header alone is a complete file.
bool ReplayData::RewritePlayedFile() {
    const char* played = playbackName.Text();
    const std::string pending = PendingName(played);
    TextFile out;
    bool complete = out.OpenWrite(pending.c_str(), 4, 0, true) &&
                    VcrFile::WriteHeader(out, *this, windowStart, windowEnd);
    if (complete && !index_.empty()) {
        const long first = static_cast<long>(index_.front().offset);
        complete = tempFile.Seek(first) == first && CopyRest(tempFile, out) >= 0;
    }
    tempFile.Close();
    DeleteTempFile();
    // If the pending file never opened there is nothing to put in place or delete.
    if (!out.IsOpen()) {
        return false;
    }
    return FinishPending(out, pending, played, complete);
}

// Copies the frames from start to end, both inclusive, and returns the bytes copied or -1. It sees
// only what is already in the file; blocks still in the ring need FlushBlocks first.
long ReplayData::CopyFrames(TextFile& out, float start, float end) {
    if (!tempFile.IsOpen() || !tempFile.SeekEnd()) {
        return -1;
    }
    const long fileEnd = tempFile.Tell();
    long total = 0;
    bool ok = true;
    for (size_t i = 0; i < index_.size() && ok; ++i) {
        const ReplayFrame& frame = index_[i];
        if (!(frame.time >= start && frame.time <= end)) {
            continue;
        }
        const long from = static_cast<long>(frame.offset);
        // The index stores no lengths: a frame ends where the next begins, and the last one at the
        // end of the file.
        const long to = i + 1 < index_.size() ? static_cast<long>(index_[i + 1].offset) : fileEnd;
        ok = to >= from && CopyRange(tempFile, from, to, out);
        total += to - from;
    }
    // Recording goes on at the end of the file.
    tempFile.SeekEnd();
    return ok ? total : -1;
}

void ReplayData::DeleteTempFile() {
    const char* name = tempName_.Text();
    if (name[0] != '\0' && FileNameExists(name)) {
        RemoveFile(name);
    }
}

// Writes part of the session to its own file while the temporary file stays open. A window without
// any frame counts as incomplete, so it leaves no new file and an existing one stays.
bool ReplayData::WriteWindowFile(const char* name, float start, float end) {
    const std::string pending = PendingName(name);
    TextFile out;
    if (!out.OpenWrite(pending.c_str(), 4, 0, true)) {
        return false;
    }
    const bool complete = VcrFile::WriteHeader(out, *this, start, end) && CopyFrames(out, start, end) > 0;
    return FinishPending(out, pending, name, complete);
}

// Plays from a copy in the temporary file, which leaves the replay itself closed so that
// RewritePlayedFile can replace it.
bool ReplayData::OpenPlaybackCopy(const char* replay) {
    // Must run before the copy is made. The old session uses the same temporary file, and the
    // SaveRecording inside Open would otherwise find it still open and delete the fresh copy.
    SaveRecording(true);
    TextFile in;
    if (!in.OpenRead(replay, 0)) {
        return false;
    }
    DeleteTempFile();
    bool copied = false;
    {
        TextFile out;
        if (out.OpenWrite(tempName_.Text(), 0, 0, true)) {
            copied = CopyRest(in, out) >= 0;
            // Close stands first so that it runs even after a failed copy.
            copied = out.Close() && copied;
        }
    }
    in.Close();
    if (!copied || !Open(tempName_.Text(), false)) {
        DeleteTempFile();
        return false;
    }
    return true;
}

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/text_buffer.h"
#include "core/text_file.h"
#include "game/game_message.h"
#include "game/replay_status.h"
#include "vehicle/vehicle_state_buffer.h"

class MessageQueue;
struct VehicleSlot;

// The in-memory side of replay recording and playback: recorded messages are filed into a ring of time
// blocks, car samples that interpolation between their neighbours reproduces are thinned out, and the oldest
// block is written as frames to a plain temporary file whose frames are indexed. Beside that: per vehicle
// slot the windows in which one driver and car held the slot, the loose-object buffers playback refills, the
// user's marks and the playback clock. One object for the program's life, owned by the replay controller;
// main thread only.
//
// Times are session seconds. Nothing here allocates once its pools and lists have grown to the session's
// needs.

// A store of fixed elements that hands them out without an allocation per element: the first block holds
// first elements, every later block grow. Elements given back are handed out again first; blocks are only
// freed with the pool.
template <typename T, int kFirst, int kGrow> class ReplayPool {
public:
    ReplayPool() { AddBlock(kFirst); }
    ReplayPool(const ReplayPool&) = delete;
    ReplayPool& operator=(const ReplayPool&) = delete;

    T* Take() {
        if (free_.empty()) {
            AddBlock(kGrow);
        }
        T* element = free_.back();
        free_.pop_back();
        return element;
    }
    void GiveBack(T* element) {
        if (element != nullptr) {
            free_.push_back(element);
        }
    }
    int FreeCount() const { return static_cast<int>(free_.size()); }
    int Size() const { return size_; }

private:
    void AddBlock(int count) {
        blocks_.push_back(std::make_unique<T[]>(static_cast<size_t>(count)));
        size_ += count;
        free_.reserve(static_cast<size_t>(size_));
        T* block = blocks_.back().get();
        for (int i = count - 1; i >= 0; --i) {
            free_.push_back(block + i);
        }
    }

    std::vector<std::unique_ptr<T[]>> blocks_;
    std::vector<T*> free_;
    int size_ = 0;
};

// The category a message is filed under, by its class: 0 object states, 1 events and sounds, 2 race
// control, 3 pit stops; -1 for the classes that are never recorded (0, 5, 7).
int ReplayCategoryOf(int messageClass);

// One entry of the frame index: where a frame of the temporary file starts and what it holds.
struct ReplayFrame {
    float time = 0.0f;   // s
    uint32_t offset = 0; // of the frame header in the file
    uint16_t count = 0;  // messages in the frame
};

// One appearance of one car in one slot.
struct ReplayStateRecord {
    static constexpr int kNameSize = 64;
    static constexpr int kFileSize = 32;
    // A first or last time that is open (the car was there at the start, or still at the end).
    static constexpr float kOpenTime = -1e32f;

    void Reset();
    // (first open or first <= t) and (last open or t <= last).
    bool Covers(float t) const;

    uint8_t slotId = 0;
    char driverName[kNameSize] = {};
    char vehicleFile[kFileSize] = {};  // base name of the car's vehicle file
    char vehicleText2[kFileSize] = {}; // base name of the slot's second vehicle text
    float firstTime = kOpenTime;
    float lastTime = kOpenTime;
    // The two samples around the playback time.
    VehicleStateBuffer states;
};

struct ReplayMark {
    float time = 0.0f;
    TextBuffer name;
};

// One block of the ring: the messages of one sample interval, by category, in arrival order until its first
// frame is written (then sorted by time and drained from the front).
struct ReplayBlock {
    static constexpr int kCategories = 4;
    static constexpr int kBitBytes = 13; // 104 slots

    // Its messages back to the pool, both bit sets cleared, accepting again, at time t.
    void Reset(float t, ReplayPool<GameMessage, 8, 32>& pool);
    // Files a copy of the message; false when refused (the block is draining, or it holds a state of the
    // same car already).
    bool Add(const GameMessage& message, ReplayPool<GameMessage, 8, 32>& pool);
    // Takes the message out of its category list and back to the pool, clearing its slot's presence bit.
    void Remove(int category, GameMessage* message, ReplayPool<GameMessage, 8, 32>& pool);
    // The first message of the slot in the category's undrained list (for category 0 its vehicle state);
    // null when there is none.
    GameMessage* FirstOfSlot(int category, int slot) const;
    bool Present(int category, int slot) const;
    bool Pinned(int category, int slot) const;
    void SetBit(uint8_t (&bits)[kCategories][kBitBytes], int category, int slot, bool value);
    bool Empty() const;

    uint8_t active = 0;
    // Bit v of row c: the block holds a message of slot v in category c (category 0: a vehicle state).
    uint8_t present[kCategories][kBitBytes] = {};
    // Bit v of row c: that sample is kept out of further thinning.
    uint8_t pinned[kCategories][kBitBytes] = {};
    float time = 0.0f;
    std::vector<GameMessage*> lists[kCategories];
    // The first undrained entry of each list once draining has begun.
    size_t heads[kCategories] = {};
};

// The loose-object state buffers playback fills around the replay time.
class ReplayObjectSet {
public:
    static constexpr float kCleared = -1e37f;
    // A buffer that lacks a sample and was filled longer ago than this (s) is dropped.
    static constexpr float kPruneAge = 2.5f;

    struct Buffer {
        VehicleStateBuffer states;
        int32_t kind = 0;   // message subtype 1..6
        int32_t index = -1; // the record id, payload bytes 0-1
        float time = kCleared;
    };
    // What Apply hands each interpolated pose to; null drops them.
    using PoseSink = ReplayStatus::PoseSink;

    ReplayObjectSet();
    void Clear();
    // Keeps the samples that still bracket t and shifts the others toward it.
    void BeginUpdate(float t);
    void Insert(const GameMessage& message);
    bool AllHaveOlder() const;
    bool AllHaveNewer() const;
    void Prune();
    void Apply(PoseSink sink);

    int Count() const { return static_cast<int>(active_.size()); }
    const Buffer* At(int i) const { return active_[static_cast<size_t>(i)]; }
    float FillTime() const { return fillTime_; }

private:
    ReplayPool<Buffer, 2, 2> pool_;
    std::vector<Buffer*> active_;
    float fillTime_ = kCleared;
    GameMessage scratch_;
};

class ReplayData {
public:
    static constexpr int kBlockCount = 96;
    static constexpr int kSlotCount = 104;
    static constexpr int kCategories = ReplayBlock::kCategories;
    // Messages this long after their block's start (s) are dropped.
    static constexpr float kBlockReach = 1.5f;
    // Messages of one category within this of a frame's first one (s) join that frame.
    static constexpr float kFrameSpan = 0.02f;
    // Playback reads at most this many frames in each direction per step.
    static constexpr int kMaxFramesPerPass = 64;
    // Marks this close to the current time (s) are replaced or removed.
    static constexpr float kMarkReach = 2.0f;
    static constexpr int kMaxMarks = 255;
    // Thinning looks at this many samples of a car at most, and thins only from this many on.
    static constexpr int kThinWindow = 12;
    static constexpr int kThinMinimum = 9;
    // Sampling passes are at least this far apart (s of session time).
    static constexpr float kPassInterval = 0.025f;
    enum FileMode : int { kFileNone = 0, kFileRecording = 1, kFilePlayback = 2 };
    // kPlayToStart .. kPlayForwardFast.
    using enum ReplayStatus::PlayMode;

    ReplayData();
    ReplayData(const ReplayData&) = delete;
    ReplayData& operator=(const ReplayData&) = delete;

    // The session's scene and AI file names, the player's slot and the session type, from the running game.
    void TakeSessionTexts();

    // Recording.
    // Saves whatever was open (SaveRecording with save), then opens name: for recording it remembers name as
    // the output and opens the temporary file for plain writing; for playback it opens name (a plain replay,
    // the temporary copy) and reads its header. True when the file is open.
    bool Open(const char* name, bool recording);
    // Playback of a .Vcr (plain or compressed): whatever was open is saved, the replay is copied plain into
    // the temporary file, where playback seeks, and opened from there. False, with nothing open, when it
    // cannot be read or is refused.
    bool OpenPlaybackCopy(const char* replay);
    // Level 0..4: the tolerances of thinning and the sample interval (1/6, 1/8, 1/10, 1/12, 1/24 s).
    void SetFidelity(int level);
    // One recording call: the car records and samples (with slots), then the queue's messages, at session
    // time t. slots is DynMan's array of 104, or null.
    void RecordFrame(MessageQueue& queue, VehicleSlot* slots, float t);
    void AddMessage(const GameMessage& message, float t);
    void StartBlock(float t);
    bool WriteOldestBlock(bool force);
    void FlushBlocks();
    // Thins the slot's samples in the ring when its car is in the session.
    void ThinVehicleSamples(int slot);
    // The last thinning of every car and the whole ring written out, so the index covers everything
    // recorded.
    void FinishRecording();
    void UpdateVehicleRecords(VehicleSlot* slots, float t);
    // The running order of the slots' cars by the places they hold (those without a place left out), as a
    // race-control message at t; nothing when no car has a place.
    void RecordStartingOrder(const VehicleSlot* slots, float t);
    // Writes the recording (or a playback whose marks changed), closes the temporary file and, after a
    // recording or a playback, removes it. With save and a recording longer than 0 s the output file is
    // written through a temporary file of its own and put in place; the previous output stays until the new
    // one is complete. True when a file was written.
    bool SaveRecording(bool save);
    // Copies the bytes of the indexed frames whose time lies in [start, end] from the temporary file to out.
    // The number of bytes copied, or -1 when a read or write fails.
    long CopyFrames(TextFile& out, float start, float end);
    // A replay of the window [start, end] of the recording so far (the hot lap): the header and the frames
    // of the window, written through a temporary file of its own. True when complete and holding frames.
    bool WriteWindowFile(const char* name, float start, float end);
    void DeleteTempFile();
    void SetSuspended(bool suspended) { suspend_ = suspended ? 1 : 0; }
    void SetTempFileName(const char* name) { tempName_.Assign(name); }

    // Vehicle records.
    ReplayStateRecord* FindVehicleRecord(int slot, float t) const;
    int CountVehicleRecords() const;
    void ClearVehicleRecords();
    // Appends a record to its slot's list (the file reader); null for a slot outside 0..103.
    ReplayStateRecord* NewVehicleRecord(int slot);
    const std::vector<ReplayStateRecord*>& VehicleRecords(int slot) const;

    // Frame index.
    void ClearFrameIndex();
    void AppendFrame(const ReplayFrame& frame);
    const std::vector<ReplayFrame>& FrameIndex() const { return index_; }
    // The first entry not earlier than t (the last when none), the last entry not later than t (the first
    // when none); -1 for an empty index.
    int FirstNotEarlier(float t) const;
    int LastNotLater(float t) const;

    // Resets everything of a session: index, records, marks, loose objects, clock, ring.
    void Reset();

    // Marks.
    void AddMark();
    void RemoveMarksNear();
    void ClearMarks();
    void NextMark();
    void PreviousMark();
    int MarkCount() const { return static_cast<int>(marks_.size()); }
    float MarkTime(int i) const;
    // Inserts a mark read from a file (kept in time order); false once 255 are held.
    bool InsertMark(float time, const char* name);
    const ReplayMark& Mark(int i) const { return marks_[static_cast<size_t>(i)]; }
    bool MarksChanged() const { return marksChanged_ != 0; }
    // The marks as they stand are the file's: no change to save.
    void ForgetMarkChanges() { marksChanged_ = 0; }

    // Playback.
    // The current time := t; outside the viewer wrapped into the window, inside it held to the window.
    void SetTime(float t);
    // The states of the recorded cars and the loose objects around t, read from the frames.
    void FillStateBuffers(float t);
    // The state of the slot's recorded car at t: between the two samples of the record that covers t, or
    // carried on from the one sample it has. False without such a record or sample.
    bool StateAt(int slot, float t, GameMessage& out) const;
    // The running orders race control posted in the recording and the weather's states and skies, each in
    // time order: read from every frame when a replay is opened for playback, so that a seek anywhere finds
    // the standings and the weather in force there.
    void IndexLastingMessages();
    // The last running order at or before t; null when none was posted by then.
    const GameMessage* RunningOrderAt(float t) const;
    int RunningOrderCount() const { return static_cast<int>(orders_.size()); }
    // The last weather state (sky) at or before t; before the first, the first (the weather posts its
    // state as the session begins, so the first is the start's). Null when the recording holds none.
    const GameMessage* WeatherAt(float t) const;
    const GameMessage* SkyAt(float t) const;
    // Re-posts into queue 2 the recorded events of the frames in [lo, hi] (at most 1.667 s of them: the
    // latest going forward, the earliest going back). The number posted.
    int PostSpanMessages(float lo, float hi, bool forward);

    // Window and header data, read in place by the file format and the controller.
    float windowStart = 0.0f;
    float windowEnd = 0.0f;
    float duration = 0.0f;
    uint32_t framesWritten = 0;
    uint32_t messagesWritten = 0;
    TextBuffer sceneText;
    TextBuffer aiText;
    uint8_t playerSlot = 0;
    uint8_t sessionType = 0;

    // Playback clock and state (the controller's).
    float currentTime = 0.0f;
    float previousTime = 0.0f;
    int32_t playMode = kPlayPaused;
    uint8_t refresh = 0;
    uint8_t viewerActive = 0;
    long savedFilePosition = -1;
    float viewerMinimumTime = 0.0f;
    float instantReplayLength = 0.0f;
    int32_t savedControls[kSlotCount] = {};
    uint8_t savedViewModes[kSlotCount] = {};
    uint8_t savedInWorld[kSlotCount] = {};
    TextBuffer playbackName;

    int fileMode = kFileNone;
    int fidelity = 2;
    float sampleInterval = 0.125f;
    TextFile tempFile;
    TextBuffer outputName;
    ReplayObjectSet objects;

    int BlockCount() const;
    const ReplayBlock& Block(int i) const { return blocks_[static_cast<size_t>(i)]; }
    int Head() const { return head_; }
    int Tail() const { return tail_; }
    const char* TempFileName() const { return tempName_.Text(); }
    int FreeMessageSlots() const { return messagePool_.FreeCount(); }
    int MessageSlots() const { return messagePool_.Size(); }

private:
    // One frame of the block: its messages within 0.02 s of the earliest, written and back to the pool.
    // The number taken (0 once the block is drained); written tells whether the frame reached the file.
    int WriteBlockFrame(ReplayBlock& block, ReplayFrame& entry, bool& written);
    bool CanDropSample(const GameMessage& older, const GameMessage& middle, const GameMessage& newer);
    bool PositionWithinTolerance(float error, float movement) const;
    bool AngleWithinTolerance(float error, float span) const;
    void ThinCategory(int slot, int category);
    bool WriteRecordingFile();
    bool RewritePlayedFile();
    // Takes the message into the buffers that need it during FillStateBuffers.
    void FillFrom(const GameMessage& message, float t);
    // Reads one indexed frame and hands each message to fn(message); false when the frame cannot be read.
    template <typename Fn> bool ReadFrame(int entry, Fn fn);

    ReplayPool<GameMessage, 8, 32> messagePool_;
    ReplayPool<ReplayStateRecord, 2, 2> recordPool_;
    std::unique_ptr<ReplayBlock[]> blocks_;
    int head_ = -1;
    int tail_ = -1;
    std::vector<ReplayFrame> index_;
    std::vector<ReplayStateRecord*> records_[kSlotCount];
    std::vector<ReplayMark> marks_;
    uint8_t marksChanged_ = 0;
    std::vector<GameMessage> orders_;
    std::vector<GameMessage> weathers_;
    std::vector<GameMessage> skies_;

    TextBuffer tempName_;
    uint8_t suspend_ = 0;
    float accumulators_[kSlotCount] = {};
    // Session time of the last sampling pass.
    float lastPassTime_ = -1e30f;
    // The recording holds the order the cars stood in at its first sampling call.
    uint8_t startingOrderTaken_ = 0;
    int thinPhase_ = 0;
    VehicleStateBuffer scratchBuffer_;
    GameMessage scratch_;
    GameMessage frameScratch_;
    // Slots whose buffer FillStateBuffers fills in this step.
    bool needs_[kSlotCount] = {};
    // Messages of one frame being written, in frame order.
    std::vector<GameMessage*> frameMessages_;
};

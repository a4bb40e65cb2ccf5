#include "replay/replay_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "game/game_clock.h"
#include "game/state_quantiser.h"
#include "replay/vcr_file.h"
#include "replay_support.h"
#include "scoped_file_size_limit.h"

namespace {

// Samples k = 0 (newest) .. 8 of slot 0, one per block, 0.1 s apart.
class ThinningTest : public ReplayStoreTest {
protected:
    void SetUp() override {
        ReplayStoreTest::SetUp();
        AddCar(0, kControlAI);
    }

    // Files nine samples, oldest first, each into a block of its own, then thins slot 0. Returns the
    // samples (k, newest first) still held.
    std::set<int> ThinNine(const Pose (&poses)[9], const uint16_t (&flags)[9]) {
        for (int k = 8; k >= 0; --k) {
            const float t = 10.0f + 0.1f * static_cast<float>(8 - k);
            data_->StartBlock(t);
            data_->AddMessage(StateMessage(0, t, poses[k], flags[k]), t);
        }
        data_->ThinVehicleSamples(0);
        std::set<int> kept;
        for (int k = 0; k < 9; ++k) {
            if (data_->Block(8 - k).FirstOfSlot(0, 0) != nullptr) {
                kept.insert(k);
            }
        }
        return kept;
    }
};

// A straight line at 10 m/s, sample k at x = 10 - k (m).
Pose Straight(int k) {
    Pose pose;
    pose.position[0] = 10.0f - static_cast<float>(k);
    pose.position[1] = 0.3f;
    pose.velocity[0] = 10.0f;
    return pose;
}

TEST_F(ThinningTest, AStraightLineKeepsItsEndsAndTheNewestTwo) {
    Pose poses[9];
    const uint16_t flags[9] = {};
    for (int k = 0; k < 9; ++k) {
        poses[k] = Straight(k);
    }
    EXPECT_EQ(ThinNine(poses, flags), (std::set<int>{0, 1, 8}));
}

TEST_F(ThinningTest, ASampleOffTheLineIsKeptWhenTheCarMovesTooLittleToJudgeIt) {
    // Crawling at 1 m/s: 0.1 m between samples, so no bracket spans 2 m; sample 4 lies 0.05 m off the line,
    // beyond the base tolerance of 0.022 m.
    Pose poses[9];
    const uint16_t flags[9] = {};
    for (int k = 0; k < 9; ++k) {
        poses[k].position[0] = 1.0f - 0.1f * static_cast<float>(k);
        poses[k].velocity[0] = 1.0f;
    }
    poses[4].position[2] = 0.05f;
    const std::set<int> kept = ThinNine(poses, flags);
    EXPECT_TRUE(kept.count(4) == 1);
    // Nothing is dropped across it: its neighbours stay too.
    EXPECT_TRUE(kept.count(3) == 1 && kept.count(5) == 1);
}

TEST_F(ThinningTest, AnAngleThatWrapsCountsAsHalfATurnAndIsKept) {
    // Standing still, turned by +3.1 rad in the older samples and -3.1 rad in the newer ones.
    Pose poses[9];
    const uint16_t flags[9] = {};
    for (int k = 0; k < 9; ++k) {
        poses[k].angles.yaw = k >= 4 ? 3.1f : -3.1f;
    }
    const std::set<int> kept = ThinNine(poses, flags);
    EXPECT_TRUE(kept.count(3) == 1 && kept.count(4) == 1) << "the samples on both sides of the wrap";
}

TEST_F(ThinningTest, APartChangeKeepsTheSampleBeforeItOnlyAtHighFidelity) {
    // The front wing (part 4) is off from sample 3 on, going forward in time.
    Pose poses[9];
    uint16_t flags[9] = {};
    for (int k = 0; k < 9; ++k) {
        poses[k] = Straight(k);
        flags[k] = k <= 3 ? static_cast<uint16_t>(1u << 4) : 0;
    }
    struct Case {
        int fidelity;
        std::set<int> kept;
    };
    const Case cases[] = {{3, {0, 1, 3, 4, 8}}, {2, {0, 1, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fidelity);
        data_->Reset();
        data_->SetFidelity(c.fidelity);
        EXPECT_EQ(ThinNine(poses, flags), c.kept);
    }
}

TEST_F(ThinningTest, PinnedSamplesAreNotThinnedAgainAndEmptySlotsAreLeftAlone) {
    Pose poses[9];
    const uint16_t flags[9] = {};
    for (int k = 0; k < 9; ++k) {
        poses[k] = Straight(k);
    }
    ThinNine(poses, flags);
    // A second pass finds the pinned newest sample first and stops.
    data_->ThinVehicleSamples(0);
    EXPECT_NE(data_->Block(7).FirstOfSlot(0, 0), nullptr);
    // A slot without a car is never thinned.
    data_->Reset();
    gDynMan.slots[0].vehicle.SetControl(kControlNone, false);
    ThinNine(poses, flags);
    for (int b = 0; b < 9; ++b) {
        EXPECT_NE(data_->Block(b).FirstOfSlot(0, 0), nullptr) << b;
    }
}

TEST_F(ReplayStoreTest, MessagesAreFiledIntoTheNewestBlockNotAfterThemWithinReach) {
    data_->StartBlock(10.0f);
    data_->StartBlock(11.0f);
    struct Case {
        float time;
        int block; // -1 dropped
    };
    const Case cases[] = {
        {9.5f, -1},  // older than every block
        {10.2f, 0},  // the older block
        {11.0f, 1},  // the newer one, at its start
        {12.49f, 1}, // just within 1.5 s
        {12.5f, -1}, // 1.5 s after the newest block
    };
    uint8_t tag = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        const int before[2] = {static_cast<int>(data_->Block(0).lists[2].size()),
                               static_cast<int>(data_->Block(1).lists[2].size())};
        data_->AddMessage(EventMessage(kMessageRaceControl, 7, 255, c.time, tag++), 12.0f);
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(static_cast<int>(data_->Block(b).lists[2].size()) - before[b], c.block == b ? 1 : 0);
        }
    }
}

TEST_F(ReplayStoreTest, ABlockHoldsOneStateOfACarButEveryLooseObjectItSetMoving) {
    data_->StartBlock(5.0f);
    const Pose pose;
    GameMessage looseObject = EventMessage(kMessageObjectState, 3, 0, 5.01f, 1);
    data_->AddMessage(looseObject, 5.01f);
    data_->AddMessage(StateMessage(0, 5.02f, pose), 5.02f);
    data_->AddMessage(StateMessage(0, 5.03f, pose), 5.03f);
    data_->AddMessage(StateMessage(1, 5.03f, pose), 5.03f);
    const std::vector<GameMessage*>& states = data_->Block(0).lists[0];
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0]->Subtype(), 3);
    EXPECT_EQ(states[1]->Slot(), 0);
    EXPECT_FLOAT_EQ(states[1]->time, 5.02f);
    EXPECT_EQ(states[2]->Slot(), 1);
    // Classes 0, 5 and 7 are never filed.
    for (int messageClass : {0, 5, 7}) {
        data_->AddMessage(EventMessage(messageClass, 1, 0, 5.05f, 0), 5.05f);
    }
    for (int c = 1; c < ReplayBlock::kCategories; ++c) {
        EXPECT_TRUE(data_->Block(0).lists[c].empty());
    }
}

TEST_F(ReplayStoreTest, AFullRingWritesItsOldestBlockAsFramesGroupedByCategory) {
    ASSERT_TRUE(data_->Open("out.Vcr", true));
    data_->Reset();
    const Pose pose;
    data_->StartBlock(0.0f);
    // Block 0: a state and two events close together, an event 0.05 s later.
    data_->AddMessage(EventMessage(kMessageRaceControl, 7, 255, 0.011f, 1), 0.0f);
    data_->AddMessage(StateMessage(2, 0.01f, pose), 0.0f);
    data_->AddMessage(EventMessage(kMessageVehicleEvent, 0, 2, 0.0f, 2), 0.0f);
    data_->AddMessage(EventMessage(kMessageSound, 7, 255, 0.05f, 3), 0.0f);
    for (int b = 1; b < ReplayData::kBlockCount; ++b) {
        data_->StartBlock(0.1f * static_cast<float>(b));
    }
    EXPECT_EQ(data_->BlockCount(), ReplayData::kBlockCount);
    EXPECT_TRUE(data_->FrameIndex().empty());
    const int freeBefore = data_->FreeMessageSlots();

    data_->StartBlock(9.6f);
    ASSERT_EQ(data_->FrameIndex().size(), 2u);
    EXPECT_EQ(data_->FreeMessageSlots(), freeBefore + 4);
    EXPECT_FLOAT_EQ(data_->FrameIndex()[0].time, 0.0f);
    EXPECT_EQ(data_->FrameIndex()[0].count, 3);
    EXPECT_FLOAT_EQ(data_->FrameIndex()[1].time, 0.05f);
    EXPECT_EQ(data_->FrameIndex()[1].count, 1);
    EXPECT_EQ(data_->framesWritten, 2u);
    EXPECT_EQ(data_->messagesWritten, 4u);

    // The frame on disk: the state first (category 0) with its offset, then the events in time order.
    data_->tempFile.Seek(static_cast<long>(data_->FrameIndex()[0].offset));
    ReplayFrame frame;
    ASSERT_TRUE(ReplayFrameIo::ReadHeader(data_->tempFile, frame));
    EXPECT_EQ(frame.count, 3);
    GameMessage read;
    ASSERT_TRUE(ReplayMessageIo::Read(data_->tempFile, frame.time, read));
    EXPECT_EQ(read.Class(), kMessageObjectState);
    EXPECT_NEAR(read.time, 0.01f, VcrFile::kOffsetStep);
    ASSERT_TRUE(ReplayMessageIo::Read(data_->tempFile, frame.time, read));
    EXPECT_EQ(read.payload[0], 2);
    ASSERT_TRUE(ReplayMessageIo::Read(data_->tempFile, frame.time, read));
    EXPECT_EQ(read.payload[0], 1);
    EXPECT_FLOAT_EQ(read.time, 0.0f) << "an event takes its frame's time";
}

// A frame whose write fails part way (the disk runs full: here the process's file-size limit) leaves
// nothing of itself in the temporary file: the next frame follows the last whole one, and every indexed
// frame reads back whole.
TEST_F(ReplayStoreTest, AFrameWhoseWriteFailsLeavesNothingBehind) {
    ASSERT_TRUE(data_->Open("out.Vcr", true));
    data_->Reset();
    const Pose pose;
    const auto fillBlock = [&](float t) {
        data_->StartBlock(t);
        data_->AddMessage(StateMessage(2, t + 0.01f, pose), t);
        data_->AddMessage(EventMessage(kMessageVehicleEvent, 0, 2, t, 1), t);
    };
    float t = 0.0f;
    for (int b = 0; b < ReplayData::kBlockCount; ++b, t += 0.1f) {
        fillBlock(t);
    }
    fillBlock(t);
    t += 0.1f;
    ASSERT_EQ(data_->FrameIndex().size(), 1u);
    const long whole = data_->tempFile.Tell();

    {
        // Room for the next frame's header and a little of its first message.
        ScopedFileSizeLimit limit(static_cast<rlim_t>(whole + 10));
        fillBlock(t);
        t += 0.1f;
    }
    EXPECT_EQ(data_->FrameIndex().size(), 1u) << "the failed frame is not indexed";
    EXPECT_EQ(data_->tempFile.Tell(), whole);
    fillBlock(t);
    ASSERT_EQ(data_->FrameIndex().size(), 2u);
    EXPECT_EQ(static_cast<long>(data_->FrameIndex()[1].offset), whole);

    const long end = data_->tempFile.Tell();
    for (const ReplayFrame& indexed : data_->FrameIndex()) {
        data_->tempFile.Seek(static_cast<long>(indexed.offset));
        ReplayFrame frame;
        ASSERT_TRUE(ReplayFrameIo::ReadHeader(data_->tempFile, frame));
        EXPECT_EQ(frame.count, indexed.count);
        for (int m = 0; m < frame.count; ++m) {
            GameMessage read;
            ASSERT_TRUE(ReplayMessageIo::Read(data_->tempFile, frame.time, read)) << m;
        }
    }
    EXPECT_EQ(data_->tempFile.Tell(), end) << "nothing after the last frame";
}

TEST_F(ReplayStoreTest, VehicleRecordsFollowEachCarsIdentity) {
    VehicleSlot& car = NamedCar(3, "Ann Driver", "CARS\\FAST.VEH");
    car.vehicleText2.Assign("MP\\TEXT2.VEH");
    data_->UpdateVehicleRecords(gDynMan.slots, 1.0f);
    data_->UpdateVehicleRecords(gDynMan.slots, 2.0f);
    ASSERT_EQ(data_->VehicleRecords(3).size(), 1u);
    const ReplayStateRecord& first = *data_->VehicleRecords(3)[0];
    EXPECT_STREQ(first.driverName, "Ann Driver");
    EXPECT_STREQ(first.vehicleFile, "FAST.VEH");
    EXPECT_STREQ(first.vehicleText2, "TEXT2.VEH");
    EXPECT_EQ(first.slotId, 3);
    EXPECT_FLOAT_EQ(first.firstTime, 1.0f);
    EXPECT_EQ(first.lastTime, ReplayStateRecord::kOpenTime);

    // A new driver closes the record and opens another; an empty slot only closes.
    car.SetDriverName("Bob Other");
    data_->UpdateVehicleRecords(gDynMan.slots, 3.0f);
    car.vehicle.SetControl(kControlNone, false);
    car.ClearIdentity();
    data_->UpdateVehicleRecords(gDynMan.slots, 4.0f);
    ASSERT_EQ(data_->VehicleRecords(3).size(), 2u);
    EXPECT_FLOAT_EQ(first.lastTime, 3.0f);
    EXPECT_FLOAT_EQ(data_->VehicleRecords(3)[1]->lastTime, 4.0f);
    EXPECT_EQ(data_->FindVehicleRecord(3, 2.5f), &first);
    EXPECT_EQ(data_->FindVehicleRecord(3, 3.5f), data_->VehicleRecords(3)[1]);
    EXPECT_EQ(data_->FindVehicleRecord(3, 4.5f), nullptr);
    EXPECT_EQ(data_->CountVehicleRecords(), 2);
}

TEST_F(ReplayStoreTest, AVehicleFileNameLongerThanTheRecordsFieldStillMatchesItsRecord) {
    NamedCar(0, "Driver", "A_VERY_LONG_VEHICLE_FILE_NAME_OF_MANY_LETTERS.VEH");
    for (int frame = 0; frame < 5; ++frame) {
        data_->UpdateVehicleRecords(gDynMan.slots, static_cast<float>(frame));
    }
    EXPECT_EQ(data_->VehicleRecords(0).size(), 1u);
}

TEST_F(ReplayStoreTest, MarksReplaceTheirNeighboursAndJumpBetweenThemselves) {
    data_->currentTime = 10.0f;
    data_->AddMark();
    data_->currentTime = 11.0f;
    data_->AddMark();
    ASSERT_EQ(data_->MarkCount(), 1) << "a mark 1 s after another replaces it";
    EXPECT_FLOAT_EQ(data_->MarkTime(0), 11.0f);
    EXPECT_STREQ(data_->Mark(0).name.Text(), "1");
    EXPECT_TRUE(data_->MarksChanged());

    data_->ClearMarks();
    for (float t : {30.0f, 10.0f, 20.0f}) {
        data_->currentTime = t;
        data_->AddMark();
    }
    ASSERT_EQ(data_->MarkCount(), 3);
    EXPECT_FLOAT_EQ(data_->MarkTime(0), 10.0f);
    EXPECT_FLOAT_EQ(data_->MarkTime(2), 30.0f);
    EXPECT_FLOAT_EQ(data_->MarkTime(-1), -1.0f);
    EXPECT_FLOAT_EQ(data_->MarkTime(3), -1.0f);

    struct Jump {
        float from;
        bool next;
        float to;
    };
    const Jump jumps[] = {
        {20.5f, true, 30.0f},
        {20.5f, false, 10.0f},
        {30.5f, true, 10.0f},
        {11.0f, false, 30.0f},
    };
    for (const Jump& j : jumps) {
        SCOPED_TRACE(j.from);
        data_->currentTime = j.from;
        data_->previousTime = 1.0f;
        j.next ? data_->NextMark() : data_->PreviousMark();
        EXPECT_FLOAT_EQ(data_->currentTime, j.to);
        EXPECT_FLOAT_EQ(data_->previousTime, 1.0f) << "a jump leaves the previous time";
    }

    data_->currentTime = 21.5f;
    data_->RemoveMarksNear();
    ASSERT_EQ(data_->MarkCount(), 2);
    EXPECT_FLOAT_EQ(data_->MarkTime(1), 30.0f);
}

TEST_F(ReplayStoreTest, NoMoreMarksThanTheFileCanCount) {
    for (int i = 0; i < 300; ++i) {
        data_->currentTime = 10.0f * static_cast<float>(i);
        data_->AddMark();
    }
    EXPECT_EQ(data_->MarkCount(), ReplayData::kMaxMarks);
}

TEST_F(ReplayStoreTest, FramesShorterThanAMillisecondStillSampleTheCarsInTheSession) {
    VehicleSlot& car = NamedCar(0, "Eve", "CARS\\E.VEH");
    // Two more slots are listed than hold cars, as a session whose opponents were not found lists them.
    gDynMan.vehicleCount = 3;
    ASSERT_TRUE(data_->Open("fast.Vcr", true));
    data_->Reset();
    data_->SetFidelity(2);
    Pose pose;
    int states[3] = {};
    // 0.4 ms frames for half a second, real and session time alike.
    for (int f = 0; f < 1250; ++f) {
        const float t = 0.0004f * static_cast<float>(f);
        gClock.sessionTime = t;
        pose.position[0] = 10.0f * t;
        Place(car, pose);
        data_->RecordFrame(gQueue1, nullptr, t);
        data_->RecordFrame(gQueue2, gDynMan.slots, t);
    }
    for (int b = 0; b < ReplayData::kBlockCount; ++b) {
        for (const GameMessage* message : data_->Block(b).lists[0]) {
            ++states[message->Slot()];
        }
    }
    EXPECT_GE(states[0], 4) << "about one sample each 0.1 s";
    EXPECT_EQ(states[1] + states[2], 0) << "listed slots without a car have no state";
}

TEST_F(ReplayStoreTest, FidelitySetsTheSampleInterval) {
    const float intervals[] = {1.0f / 6.0f, 1.0f / 8.0f, 1.0f / 10.0f, 1.0f / 12.0f, 1.0f / 24.0f};
    for (int level = 0; level < 5; ++level) {
        data_->SetFidelity(level);
        EXPECT_FLOAT_EQ(data_->sampleInterval, intervals[level]) << level;
    }
    data_->SetFidelity(7);
    EXPECT_FLOAT_EQ(data_->sampleInterval, 1.0f / 24.0f) << "another level keeps the interval";
}

TEST_F(ReplayStoreTest, FilingAllocatesNothingOnceThePoolHasGrown) {
    const Pose pose;
    auto fill = [&](float t0) {
        data_->StartBlock(t0);
        for (int i = 0; i < 40; ++i) {
            data_->AddMessage(StateMessage(i, t0, pose), t0);
        }
    };
    fill(0.0f);
    const int slots = data_->MessageSlots();
    data_->Reset();
    fill(1.0f);
    EXPECT_EQ(data_->MessageSlots(), slots);
}

// A loose object's state (class 1, subtype 3, object 5) at x along the ground.
GameMessage LooseObjectAt(float t, float x, int16_t id = 5) {
    GameMessage message;
    EXPECT_TRUE(message.SetHeader(kMessageObjectState, 3, 29, 0, t, 2, 3));
    message.payload[0] = static_cast<uint8_t>(id);
    message.payload[1] = static_cast<uint8_t>(static_cast<uint16_t>(id) >> 8);
    const float position[3] = {x, 0.0f, 0.0f};
    PackPosition24(position, message.payload + 2);
    return message;
}

std::vector<float>& AppliedX() {
    static std::vector<float> applied;
    return applied;
}

TEST(ReplayObjectSetTest, LooseObjectsAreInterpolatedAtTheFillTimeAndDroppedWhenLongOutOfReach) {
    ReplayObjectSet set;
    AppliedX().clear();
    const ReplayObjectSet::PoseSink sink = [](const GameMessage& pose) {
        float position[3];
        UnpackPosition24(pose.payload + 2, position);
        AppliedX().push_back(position[0]);
    };
    set.BeginUpdate(1.5f);
    set.Insert(LooseObjectAt(1.0f, 0.0f));
    set.Insert(LooseObjectAt(2.0f, 10.0f));
    set.Insert(LooseObjectAt(3.0f, 20.0f)); // later than the newer sample: not taken
    ASSERT_EQ(set.Count(), 1);
    EXPECT_TRUE(set.AllHaveOlder() && set.AllHaveNewer());
    set.Prune();
    set.Apply(sink);
    ASSERT_EQ(AppliedX().size(), 1u);
    EXPECT_NEAR(AppliedX()[0], 5.0f, 1.0f / 128.0f);

    // Past the newer sample it becomes the older one; a buffer lacking a sample goes once its last fill is
    // more than 2.5 s away.
    set.BeginUpdate(2.5f);
    EXPECT_TRUE(set.AllHaveOlder());
    EXPECT_FALSE(set.AllHaveNewer());
    EXPECT_FLOAT_EQ(set.At(0)->states.older.time, 2.0f);
    set.Apply(sink);
    EXPECT_EQ(AppliedX().size(), 1u);
    set.Prune();
    EXPECT_EQ(set.Count(), 1);
    set.BeginUpdate(4.5f);
    set.Prune();
    EXPECT_EQ(set.Count(), 0);
}

// Records 5 and 261 of a kind share their low byte; each keeps its own samples and pose.
TEST(ReplayObjectSetTest, ObjectsAreKeptApartByTheirWholeId) {
    ReplayObjectSet set;
    AppliedX().clear();
    set.BeginUpdate(1.5f);
    set.Insert(LooseObjectAt(1.0f, 0.0f, 5));
    set.Insert(LooseObjectAt(1.0f, 100.0f, 261));
    set.Insert(LooseObjectAt(2.0f, 10.0f, 5));
    set.Insert(LooseObjectAt(2.0f, 110.0f, 261));
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.At(0)->index, 5);
    EXPECT_EQ(set.At(1)->index, 261);
    set.Apply([](const GameMessage& pose) {
        float position[3];
        UnpackPosition24(pose.payload + 2, position);
        AppliedX().push_back(position[0]);
    });
    ASSERT_EQ(AppliedX().size(), 2u);
    EXPECT_NEAR(AppliedX()[0], 5.0f, 1.0f / 128.0f);
    EXPECT_NEAR(AppliedX()[1], 105.0f, 1.0f / 128.0f);
}

} // namespace

#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/name_tree.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game_support/reset_race_control.h"
#include "net/NetComm.h"
#include "race/steward.h"
#include "session/game.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"

// Race control in the frame loop without a scene: cars in slots 0.. standing on their grid slots, a grid
// along -z (slot n at z = -8 n, facing -z), the profile's race-control entries at known values and the
// session clock under the test's control. Every global the suites touch is put back.
class RaceControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        gGame = Game();
        ResetRaceControl();
        // No race node of an earlier suite's season (the demo's session lengths) takes part.
        gGameDatabase.Clear();
        gGame.state = kStateRunning;
        gSession.authority = 3;
        gSession.netMode = NetComm::kModeOffline;
        gClock = GameClock();
        gQueue2.Reset();
        gMessageCenter.Clear();
        // Whatever earlier suites left in the cars (a car placed in the pit lane, laps, motion) goes.
        ClearCars();
        gAIDatabase = AIDatabase();
        gAIDatabase.AllocateSpotTables();
        for (int i = 0; i < 8; ++i) {
            SpotPose& slot = gAIDatabase.gridSlots[static_cast<size_t>(i)];
            slot.position[0] = (i % 2 == 0) ? -2.0f : 2.0f;
            slot.position[2] = -8.0f * static_cast<float>(i) - 1.0f;
        }
        gRandomTable.SeedWith(4321, 99);
        PlayerFile& p = gPlayerFile;
        saved_ = {p.reconnaissance[0].value, p.gridWalkthrough[0].value, p.formationLap[0].value,
                  p.flagRules[0].value,      p.raceLaps[0].value,        p.qualifyLaps[0].value,
                  p.reconPitOpen.value,      p.reconPitClosed.value,     p.raceTimer.value,
                  p.reconTimer.value,        p.messageCenterDetail.value};
        savedRaceLength_ = p.raceLength[0].value;
        p.reconnaissance[0].value = 0;
        p.gridWalkthrough[0].value = 0;
        p.formationLap[0].value = 0;
        p.flagRules[0].value = 1;
        p.raceLaps[0].value = 5;
        p.qualifyLaps[0].value = 12;
        p.reconPitOpen.value = 300;
        p.reconPitClosed.value = 150;
        p.raceTimer.value = 0;
        p.reconTimer.value = 1;
        p.messageCenterDetail.value = 3;
        savedCommentary_ = CommentaryStats::links;
        // No cameras, presentation or menus here: race control and the cars run without them.
        savedStewardLinks_ = Steward::links;
        savedSlotLinks_ = VehicleSlot::links;
        Steward::links = StewardLinks();
        VehicleSlot::links = SlotLinks();
    }

    void TearDown() override {
        for (NameTreeNode* node : added_) {
            gGameDatabase.RemoveNode(node);
        }
        PlayerFile& p = gPlayerFile;
        Restore(p.reconnaissance[0], saved_[0]);
        Restore(p.gridWalkthrough[0], saved_[1]);
        Restore(p.formationLap[0], saved_[2]);
        Restore(p.flagRules[0], saved_[3]);
        Restore(p.raceLaps[0], saved_[4]);
        Restore(p.qualifyLaps[0], saved_[5]);
        Restore(p.reconPitOpen, saved_[6]);
        Restore(p.reconPitClosed, saved_[7]);
        Restore(p.raceTimer, saved_[8]);
        Restore(p.reconTimer, saved_[9]);
        Restore(p.messageCenterDetail, saved_[10]);
        p.raceLength[0].value = savedRaceLength_;
        CommentaryStats::links = savedCommentary_;
        Steward::links = savedStewardLinks_;
        VehicleSlot::links = savedSlotLinks_;
        gHWInput.keyboard.keyStates[Steward::kStartKey] = 0;
        gHWInput.keyboard.blockTimes[Steward::kStartKey] = 0.0f;
        gQueue2.Reset();
        gMessageCenter.Clear();
        ClearCars();
        gDynMan.player = gDynMan.viewed = nullptr;
        gAIDatabase = AIDatabase();
        gClock = GameClock();
        gGame = Game();
        ResetRaceControl();
    }

    // Every slot empty, with no scoring, pit state, waypoint or motion; the slot list rebuilt.
    static void ClearCars() {
        gDynMan.ResetAllSlots();
        for (VehicleSlot& slot : gDynMan.slots) {
            slot.scoring.Reset();
            slot.vehicle.pit.Reset();
            slot.vehicle.currentWaypoint = nullptr;
            for (float& v : slot.vehicle.velocity) {
                v = 0.0f;
            }
        }
        gDynMan.BuildVehicleList();
    }

    // Cars of that control kind in slots 0 .. count - 1, grid positions 1 .. count, standing on their grid
    // slots; slot 0 is the player's car.
    void AddCars(int count, int32_t control = kControlAI) {
        for (int i = 0; i < count; ++i) {
            VehicleSlot& slot = gDynMan.slots[i];
            slot.vehicle.control = control;
            slot.carNumber = i + 1;
            slot.scoring.gridPosition = i + 1;
            slot.scoring.place = i + 1;
        }
        gDynMan.BuildVehicleList();
        gDynMan.player = gDynMan.viewed = &gDynMan.slots[0];
        for (int i = 0; i < count; ++i) {
            PutOnGrid(gDynMan.slots[i], 0.0f);
        }
    }

    // The car stands on its grid slot moved `ahead` m forward (along -z).
    static void PutOnGrid(VehicleSlot& slot, float ahead) {
        float position[3];
        EulerAngles angles;
        slot.GetGridPosition(position, angles);
        position[2] -= ahead;
        slot.vehicle.SetPose(position, angles);
    }

    // A race-node-like child list under a new top-level node of the game database.
    void AddDatabaseNode(const char* name, const std::vector<std::pair<std::string, std::string>>& keys) {
        NameTreeNode* node = gGameDatabase.Add(name, nullptr, nullptr, nullptr);
        for (const auto& [key, value] : keys) {
            gGameDatabase.Add(key.c_str(), value.c_str(), nullptr, node);
        }
        added_.push_back(node);
    }

    // One frame of the loop as Game::Run orders it: race control, the queue's dispatch, then the clock.
    static void Frame(double dt) {
        gClock.frameTime = dt;
        gClock.scaledFrameTime = dt;
        gSteward.Update();
        gQueue2.Flush();
        gClock.sessionTime += dt;
    }

    // Frames of dt until the session time reaches t.
    static void RunUntil(double t, double dt = 0.05) {
        while (gClock.sessionTime < t) {
            Frame(dt);
        }
    }

    // The messages of class 4 and that subtype in queue 2 (before it is flushed).
    static std::vector<GameMessage> Queued(int messageClass, int subtype) {
        std::vector<GameMessage> found;
        for (int i = gQueue2.DispatchIndex(); i < gQueue2.WriteIndex(); ++i) {
            const GameMessage& m = gQueue2.At(i);
            if (m.Class() == messageClass && m.Subtype() == subtype) {
                found.push_back(m);
            }
        }
        return found;
    }

    static bool MessageCentreShows(const char* text) {
        for (int i = 0; i < gMessageCenter.Count(); ++i) {
            if (std::strcmp(gMessageCenter.GetLine(i)->text, text) == 0) {
                return true;
            }
        }
        return false;
    }

    template <typename Entry> static void Restore(Entry& entry, int32_t value) {
        entry.value = static_cast<decltype(entry.value)>(value);
    }

    std::vector<int32_t> saved_;
    float savedRaceLength_ = 0.0f;
    CommentaryRaceLinks savedCommentary_;
    StewardLinks savedStewardLinks_;
    SlotLinks savedSlotLinks_;
    std::vector<NameTreeNode*> added_;
};

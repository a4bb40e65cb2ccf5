/*
 * Saves the masks and the actor manager of the global engine records, swaps in values for a test
 * and puts the old ones back on destruction, so scopes must end in the reverse order of their
 * creation.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/actor_manager.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"

// Puts the engine-wide records a started engine has (masks, transform routines, an actor manager) in place
// for the life of the object, and frees every scene left in the engine's list afterwards.
class EngineRecordsScope {
public:
    EngineRecordsScope() {
        EngineRecords& records = gEngineRecords;
        savedLoadMask_ = records.instanceLoadMask;
        savedVisibilityMask_ = records.visibilityMask;
        savedManager_ = records.actorManager;
        records.instanceLoadMask = 0xFFFFFFFF;
        records.visibilityMask = 0xFFFFFFFF;
        records.actorManager = &manager;
        // Not saved like the masks: these three are reset at both ends, so earlier settings do not
        // come back.
        records.searchPaths.Reset();
        records.masArchives.CloseAll();
        records.loadProgress.SetCallback(nullptr, nullptr);
        // Routines already present are kept, and the flag stays false so the destructor leaves
        // them in place.
        if (records.transformRoutines == nullptr) {
            TransformRoutines::Install(records.transformRoutines, records.transformRoutinesOwner);
            installedRoutines_ = true;
        }
    }
    ~EngineRecordsScope() {
        EngineRecords& records = gEngineRecords;
        // Runs while this scope's manager and routines are still in the records. The head is read
        // afresh each pass, so the loop ends only once DestroyScene has unlinked the scenes.
        while (records.sceneListHead != nullptr) {
            EXPECT_EQ(engine.DestroyScene(records.sceneListHead), kEngineOk);
        }
        records.loadProgress.SetCallback(nullptr, nullptr);
        records.searchPaths.Reset();
        records.masArchives.CloseAll();
        records.instanceLoadMask = savedLoadMask_;
        records.visibilityMask = savedVisibilityMask_;
        records.actorManager = savedManager_;
        if (installedRoutines_) {
            records.transformRoutinesOwner.reset();
            // Null again, so the next scope installs its own.
            records.transformRoutines = nullptr;
        }
    }
    EngineRecordsScope(const EngineRecordsScope&) = delete;
    EngineRecordsScope& operator=(const EngineRecordsScope&) = delete;

    Engine engine;
    ActorManager manager;

private:
    uint32_t savedLoadMask_ = 0;
    uint32_t savedVisibilityMask_ = 0;
    ActorManager* savedManager_ = nullptr;
    bool installedRoutines_ = false;
};

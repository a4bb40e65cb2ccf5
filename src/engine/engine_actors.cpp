/*
 * Engine entry points that register actors and responses with the actor manager, tie them to
 * instances and hand collision events on. Names are registered first; AttachActor and BindResponse
 * then look them up in the manager and fail when one is missing. What they find goes into the
 * instance's trigger, which is renewed with the manager's current generation before it is written.
 * A missing manager or name leaves a message in the engine's last-error text and returns
 * kEngineError.
 */
#include <cstdint>

#include "engine/actor_manager.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/engine_files.h"
#include "engine/instance.h"

namespace {

// The text every front leaves when the engine has no actor manager, its placeholder left as it is.
constexpr const char* kNoResponse = "Could not find resposne %s";

ActorManager* Manager() {
    ActorManager* manager = gEngineRecords.actorManager;
    if (manager == nullptr) {
        SetEngineErrorText(kNoResponse);
    }
    return manager;
}

} // namespace

int32_t Engine::AddActor(const char* name, ActorCallback callback, uintptr_t userData) {
    ActorManager* manager = Manager();
    return manager != nullptr ? manager->AddActor(name, callback, userData) : kEngineError;
}

int32_t Engine::AddResponse(const char* name, ActorCallback callback, uintptr_t userData) {
    ActorManager* manager = Manager();
    return manager != nullptr ? manager->AddResponse(name, callback, userData) : kEngineError;
}

int32_t Engine::AttachActor(Instance* instance, const char* actorName, int32_t hatFlag) {
    ActorManager* manager = Manager();
    if (manager == nullptr) {
        return kEngineError;
    }
    ActorEntry* actor = manager->FindActor(actorName);
    if (actor == nullptr) {
        SetEngineErrorName("Could not find actor %s", actorName);
        return kEngineError;
    }
    // A null instance still gets kEngineOk once the name is found, so such a call only tests that
    // the actor exists.
    if (instance != nullptr) {
        instance->trigger.Renew(manager->Generation());
        instance->trigger.actor = actor;
        instance->trigger.hatFlag = hatFlag;
    }
    return kEngineOk;
}

int32_t Engine::BindResponse(Instance* instance, const char* actorName, const char* responseName) {
    ActorManager* manager = Manager();
    if (manager == nullptr) {
        return kEngineError;
    }
    ActorEntry* actor = manager->FindActor(actorName);
    if (actor == nullptr) {
        SetEngineErrorName("Could not find actor %s", actorName);
        return kEngineError;
    }
    ActorEntry* response = manager->FindResponse(responseName);
    if (response == nullptr) {
        SetEngineErrorName(kNoResponse, responseName);
        return kEngineError;
    }
    // The manager makes the binding even for a null instance; only the trigger steps are skipped
    // then.
    ActorEntry* binding = manager->Bind(actor, response);
    if (instance != nullptr) {
        instance->trigger.Renew(manager->Generation());
    }
    if (binding == nullptr || (instance != nullptr && !instance->trigger.AppendBinding(binding))) {
        SetEngineErrorText("Error allocating actor entry");
        return kEngineError;
    }
    return kEngineOk;
}

// Without a manager the event is dropped and, unlike in the calls above, no error text is set.
void Instance::RaiseCollisionEvent(CollisionEvent& event) {
    if (gEngineRecords.actorManager != nullptr) {
        gEngineRecords.actorManager->Dispatch(event);
    }
}

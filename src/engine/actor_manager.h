#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_math.h"

struct Instance;
struct Material;
struct MeshFace;
struct MeshSurface;

// One probe hit: filled by the probe test and handed to every callback the dispatcher calls. The pointers
// are the scene's and live as long as it.
struct CollisionEvent {
    Instance* probingInstance = nullptr;
    Instance* hitInstance = nullptr;
    MeshSurface* hitSurface = nullptr; // the target's first surface
    Material* material = nullptr;      // the material of the hit face's chunk
    int32_t probeIndex = 0;
    const MeshFace* face = nullptr;
    // The user data of the response or actor being called; the dispatcher writes it before each call.
    uintptr_t userWord = 0;
    // World coordinates for a moveable target, as stored for a static one (whose faces are in the world).
    Vector3 normal;
    Vector3 hitPoint;      // world coordinates
    float distance = 0.0f; // from the hit point to the probe's end point
};

// A trigger callback. Called synchronously on the thread that runs the probe tests; the result is ignored.
using ActorCallback = int32_t (*)(const CollisionEvent& event);

// One entry of the actor manager's three lists. Actors and responses use the name, the callback and its
// user data; a binding has an empty name and names one actor entry and one response entry of the same
// manager.
struct ActorEntry {
    static constexpr size_t kNameSize = 20; // a name of up to 19 characters and its NUL

    char name[kNameSize] = {};
    ActorCallback callback = nullptr; // may be null: the actor or response is then only a key
    uintptr_t userData = 0;
    ActorEntry* actor = nullptr;    // binding entries only
    ActorEntry* response = nullptr; // binding entries only
    ActorEntry* next = nullptr;     // owned by the manager's list, not by the entry

    ActorEntry() = default;
    // Store the fields and clear next. name must fit (at most 19 characters; longer ones are cut).
    void Set(const char* entryName, ActorCallback entryCallback, uintptr_t entryUserData);
    void SetPair(ActorEntry* pairActor, ActorEntry* pairResponse);
};

// One node of an instance's list of response bindings, in the order the scene bound them. The binding entry
// belongs to the actor manager.
struct BindingNode {
    ActorEntry* binding = nullptr;
    BindingNode* next = nullptr;
};

// The trigger data of an instance: its actor (an entry of the actor manager, or null), the HAT flag (0 for
// ACTOR, 1 for HATACTOR; stored, not read by the dispatcher) and its bindings. The node list is owned here
// and freed with it; the entries the nodes name stay the manager's. The generation is the manager's at the
// time they were given: once the manager has been cleared they name freed entries and count for nothing.
struct InstanceTrigger {
    ActorEntry* actor = nullptr;
    int32_t hatFlag = 0;
    BindingNode* bindings = nullptr;
    uint32_t generation = 0;

    InstanceTrigger() = default;
    ~InstanceTrigger() { Clear(); }
    InstanceTrigger(const InstanceTrigger&) = delete;
    InstanceTrigger& operator=(const InstanceTrigger&) = delete;

    // Appends a node for binding, unless the list already holds one for it (a trigger bound twice to the
    // same pair would otherwise call its response twice per crossing). False only when no node could be
    // allocated.
    bool AppendBinding(ActorEntry* binding);
    // Frees the nodes; the actor and flag stay.
    void Clear();
    // Drops an actor and bindings of another generation than the given one and takes it.
    void Renew(uint32_t managerGeneration);
};

// The engine's registry of named actors and responses and of the (actor, response) bindings that trigger
// instances refer to. One per engine, made by Engine::Start; its entries live for one loaded scene (the
// scene's release clears them). Every list keeps insertion order and owns its entries. Names compare
// exactly (case-sensitive). Main thread only.
class ActorManager {
public:
    ActorManager();
    ~ActorManager() { Clear(); }
    ActorManager(const ActorManager&) = delete;
    ActorManager& operator=(const ActorManager&) = delete;

    // Append a new entry: 0, or -1 with "Actor %s already exists" / "Response %s already exists" (the
    // name) when the list holds the name, and -1 with "Actor name %s too long" / "Response name %s too
    // long" for a null name or one over 19 characters.
    int32_t AddActor(const char* name, ActorCallback callback, uintptr_t userData);
    int32_t AddResponse(const char* name, ActorCallback callback, uintptr_t userData);
    // The first entry of exactly that name, or null.
    ActorEntry* FindActor(const char* name) const;
    ActorEntry* FindResponse(const char* name) const;
    // The binding of exactly this actor and response, appended when none exists yet. Null only when a new
    // entry could not be allocated or an argument is null.
    ActorEntry* Bind(ActorEntry* actor, ActorEntry* response);
    // Calls, for the event's hit instance H and probing instance P: every response bound to H for P's
    // actor that has a callback, in H's binding order; then P's actor callback when it has one. The event's
    // user word is set to the callee's user data before each call.
    void Dispatch(CollisionEvent& event) const;
    // Frees every entry of the three lists and starts a new generation: instances that still name the
    // freed entries neither dispatch nor are dispatched to until they are given new ones.
    void Clear();
    uint32_t Generation() const { return generation_; }

    const ActorEntry* FirstActor() const { return actors_; }
    const ActorEntry* FirstResponse() const { return responses_; }
    const ActorEntry* FirstBinding() const { return bindings_; }

private:
    ActorEntry* actors_ = nullptr;
    ActorEntry* responses_ = nullptr;
    ActorEntry* bindings_ = nullptr;
    uint32_t generation_ = 1;
};

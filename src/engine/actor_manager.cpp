/*
 * Keeps named actors, named responses and the pairs joining them in three linked lists, and calls
 * the matching callbacks when a probe hits an instance. Names are registered first, Bind joins two
 * entries, and AppendBinding hangs the pair on an instance's trigger; Dispatch then compares entry
 * pointers, not names. Triggers hold raw pointers into the lists, so a generation number tells
 * whether these are still valid: Clear raises it, and Renew must bring a trigger up to date before
 * it is given new entries.
 */
#include "engine/actor_manager.h"

#include <cstring>
#include <new>

#include "engine/engine_error.h"
#include "engine/engine_files.h"
#include "engine/instance.h"

namespace {

// The name fits an entry: not null and at most kNameSize - 1 characters.
bool NameFits(const char* name) {
    // Looks for the NUL within the first 20 bytes: a 19-character name has it at index 19 and
    // fits, a 20-character name has none there and is refused.
    return name != nullptr && std::memchr(name, '\0', ActorEntry::kNameSize) != nullptr;
}

ActorEntry* FindByName(ActorEntry* list, const char* name) {
    if (!NameFits(name)) {
        return nullptr;
    }
    for (ActorEntry* entry = list; entry != nullptr; entry = entry->next) {
        if (std::strcmp(entry->name, name) == 0) {
            return entry;
        }
    }
    return nullptr;
}

// Walks the links rather than the entries, so an empty list needs no special case. The entry's
// next must already be null, which Set and SetPair see to.
void Append(ActorEntry*& list, ActorEntry* entry) {
    ActorEntry** link = &list;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = entry;
}

void FreeList(ActorEntry*& list) {
    while (list != nullptr) {
        ActorEntry* next = list->next;
        delete list;
        list = next;
    }
}

// Appends a named entry to list: 0, or -1 with the text of the failure.
int32_t AddNamed(ActorEntry*& list, const char* name, ActorCallback callback, uintptr_t userData,
                 const char* tooLongFormat, const char* existsFormat) {
    if (!NameFits(name)) {
        SetEngineErrorName(tooLongFormat, name);
        return kEngineError;
    }
    // Refusing duplicates here keeps names unique within a list; an actor and a response may still
    // share one.
    if (FindByName(list, name) != nullptr) {
        SetEngineErrorName(existsFormat, name);
        return kEngineError;
    }
    ActorEntry* entry = new (std::nothrow) ActorEntry();
    if (entry == nullptr) {
        SetEngineErrorText("Error allocating actor entry");
        return kEngineError;
    }
    entry->Set(name, callback, userData);
    Append(list, entry);
    return kEngineOk;
}

} // namespace

void ActorEntry::Set(const char* entryName, ActorCallback entryCallback, uintptr_t entryUserData) {
    std::memset(name, 0, sizeof name);
    // At most 19 bytes are copied over the zeroed array, so the last byte stays NUL even when the
    // name is cut.
    if (entryName != nullptr) {
        std::memcpy(name, entryName, strnlen(entryName, sizeof name - 1));
    }
    callback = entryCallback;
    userData = entryUserData;
    actor = nullptr;
    response = nullptr;
    next = nullptr;
}

void ActorEntry::SetPair(ActorEntry* pairActor, ActorEntry* pairResponse) {
    std::memset(name, 0, sizeof name);
    callback = nullptr;
    userData = 0;
    actor = pairActor;
    response = pairResponse;
    next = nullptr;
}

// One walk does both jobs: it looks for the binding and, if that is absent, ends at the tail link
// where the new node goes.
bool InstanceTrigger::AppendBinding(ActorEntry* binding) {
    BindingNode** link = &bindings;
    while (*link != nullptr) {
        if ((*link)->binding == binding) {
            return true;
        }
        link = &(*link)->next;
    }
    BindingNode* node = new (std::nothrow) BindingNode();
    if (node == nullptr) {
        return false;
    }
    node->binding = binding;
    *link = node;
    return true;
}

void InstanceTrigger::Clear() {
    while (bindings != nullptr) {
        BindingNode* next = bindings->next;
        delete bindings;
        bindings = next;
    }
}

// A new trigger has generation 0 and a new manager 1, so the first call always takes the manager's
// number. Call it before storing an actor or appending bindings; called afterwards with a changed
// generation, it would drop them. Clear frees only the nodes and never follows their binding
// pointers, which may be stale by then.
void InstanceTrigger::Renew(uint32_t managerGeneration) {
    if (generation != managerGeneration) {
        actor = nullptr;
        hatFlag = 0;
        Clear();
        generation = managerGeneration;
    }
}

ActorManager::ActorManager() {
    ClearEngineErrorText();
}

int32_t ActorManager::AddActor(const char* name, ActorCallback callback, uintptr_t userData) {
    return AddNamed(actors_, name, callback, userData, "Actor name %s too long", "Actor %s already exists");
}

int32_t ActorManager::AddResponse(const char* name, ActorCallback callback, uintptr_t userData) {
    return AddNamed(responses_, name, callback, userData, "Response name %s too long",
                    "Response %s already exists");
}

ActorEntry* ActorManager::FindActor(const char* name) const {
    return FindByName(actors_, name);
}

ActorEntry* ActorManager::FindResponse(const char* name) const {
    return FindByName(responses_, name);
}

ActorEntry* ActorManager::Bind(ActorEntry* actor, ActorEntry* response) {
    if (actor == nullptr || response == nullptr) {
        return nullptr;
    }
    // Reusing the existing pair gives equal pairs the same pointer, which the duplicate test in
    // AppendBinding relies on.
    for (ActorEntry* entry = bindings_; entry != nullptr; entry = entry->next) {
        if (entry->actor == actor && entry->response == response) {
            return entry;
        }
    }
    ActorEntry* entry = new (std::nothrow) ActorEntry();
    if (entry == nullptr) {
        return nullptr;
    }
    entry->SetPair(actor, response);
    Append(bindings_, entry);
    return entry;
}

void ActorManager::Dispatch(CollisionEvent& event) const {
    // Without a probing instance there is no actor to match: a binding always names one. Trigger data of
    // an earlier generation names freed entries.
    const Instance* probing = event.probingInstance;
    const Instance* hit = event.hitInstance;
    const ActorEntry* actor =
        probing != nullptr && probing->trigger.generation == generation_ ? probing->trigger.actor : nullptr;
    // For a hit bound to (A, r1), (B, r2) and (A, r3) and a probing actor A, the calls are r1, r3
    // and then A's own callback. The loop reads the next node, and the code after it reads the
    // actor, once a callback has returned, so callbacks must not clear the manager or the hit
    // instance's trigger.
    if (hit != nullptr && hit->trigger.generation == generation_ && actor != nullptr) {
        for (const BindingNode* node = hit->trigger.bindings; node != nullptr; node = node->next) {
            const ActorEntry* binding = node->binding;
            if (binding->actor == actor && binding->response->callback != nullptr) {
                event.userWord = binding->response->userData;
                binding->response->callback(event);
            }
        }
    }
    if (actor != nullptr && actor->callback != nullptr) {
        event.userWord = actor->userData;
        actor->callback(event);
    }
}

void ActorManager::Clear() {
    FreeList(bindings_);
    FreeList(responses_);
    FreeList(actors_);
    // Triggers are not visited; the new number alone makes Dispatch ignore the pointers they still
    // hold.
    ++generation_;
}

/*
 * These tests cover how actors and responses are registered by name, paired into bindings and
 * called when a probe hits something. ActorManager holds three linked lists: actors, responses,
 * and bindings with one entry per actor and response pair. The Engine calls look names up in the
 * manager that gEngineRecords points to and store the result in an instance's trigger data.
 * RaiseCollisionEvent then calls the responses that the hit instance has bound for the probing
 * instance's actor, in binding order, and that actor's own callback last. Recording callbacks put
 * what they see into gCalls, which the tests compare with the expected calls.
 */
#include "engine/actor_manager.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/instance.h"

namespace actor_manager_test {

namespace {

// The text is shared by the manager and the Engine and is replaced by the next failure, so read it
// right after the call under test.
std::string ErrorText() {
    char text[256];
    Engine::GetErrorText(text);
    return text;
}

// What the callbacks saw, in call order: who was called, with which user word and probe index.
struct Call {
    std::string callee;
    // The value given when the actor or response was registered. The tests use different numbers,
    // so it also tells which entry was called.
    uintptr_t userWord;
    int32_t probeIndex;

    // EXPECT_EQ on vectors of calls needs this comparison.
    bool operator==(const Call& other) const {
        return callee == other.callee && userWord == other.userWord && probeIndex == other.probeIndex;
    }
};

// The callbacks are plain functions and cannot carry state of their own, so they record here.
// Clear it before each dispatch whose calls are compared, or earlier calls will be counted too.
std::vector<Call> gCalls;

// GoogleTest finds this by argument lookup and uses it in failure messages, so it has to stay in
// the same namespace as Call.
void PrintTo(const Call& call, std::ostream* os) {
    *os << call.callee << "(" << call.userWord << ", " << call.probeIndex << ")";
}

// After this returns 0, dispatch still goes on to the next bound response and to the actor's
// callback.
int32_t RecordResponse(const CollisionEvent& event) {
    gCalls.push_back({"response", event.userWord, event.probeIndex});
    return 0;
}

int32_t RecordActor(const CollisionEvent& event) {
    gCalls.push_back({"actor", event.userWord, event.probeIndex});
    return 1;
}

TEST(ActorManager, ANameIsRegisteredOnceUntilTheManagerIsCleared) {
    ActorManager manager;
    EXPECT_EQ(manager.AddActor("VEHICLE", nullptr, 0), kEngineOk);
    EXPECT_EQ(manager.AddActor("VEHICLE", RecordActor, 5), kEngineError);
    EXPECT_EQ(ErrorText(), "Actor VEHICLE already exists");
    EXPECT_EQ(manager.AddResponse("TIMING", RecordResponse, 0), kEngineOk);
    EXPECT_EQ(manager.AddResponse("TIMING", nullptr, 0), kEngineError);
    EXPECT_EQ(ErrorText(), "Response TIMING already exists");
    // Actors and responses are separate lists.
    EXPECT_EQ(manager.AddResponse("VEHICLE", nullptr, 0), kEngineOk);

    // The refused second registration did not replace the first.
    ASSERT_NE(manager.FindActor("VEHICLE"), nullptr);
    // The first registration had no callback and the refused one offered RecordActor, so a null
    // callback shows that the first entry was left alone.
    EXPECT_EQ(manager.FindActor("VEHICLE")->callback, nullptr);

    // The scene's release clears the manager; the game then registers its names again.
    manager.Clear();
    // Clear empties all three lists. If a name stayed behind, registering it again below would
    // fail as a duplicate.
    EXPECT_EQ(manager.FirstActor(), nullptr);
    EXPECT_EQ(manager.FirstResponse(), nullptr);
    EXPECT_EQ(manager.FirstBinding(), nullptr);
    EXPECT_EQ(manager.AddActor("VEHICLE", nullptr, 0), kEngineOk);
    EXPECT_EQ(manager.AddResponse("TIMING", RecordResponse, 0), kEngineOk);
}

TEST(ActorManager, EntriesKeepTheirOrderCallbackAndUserData) {
    ActorManager manager;
    ASSERT_EQ(manager.AddResponse("TIMING", RecordResponse, 11), kEngineOk);
    ASSERT_EQ(manager.AddResponse("PITSTOP", nullptr, 22), kEngineOk);
    // New entries go to the end of the list, so following next gives the order of registration.
    const ActorEntry* first = manager.FirstResponse();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->name, "TIMING");
    EXPECT_EQ(first->callback, RecordResponse);
    EXPECT_EQ(first->userData, 11u);
    EXPECT_STREQ(first->next->name, "PITSTOP");
    EXPECT_EQ(first->next->callback, nullptr);
    EXPECT_EQ(first->next->userData, 22u);
    EXPECT_EQ(first->next->next, nullptr);
}

TEST(ActorManager, NamesAreBoundedAndCompareExactly) {
    // kNameSize includes the terminating zero, so the longest name that fits has one character
    // less.
    const std::string longest(ActorEntry::kNameSize - 1, 'A');
    const std::string tooLong(ActorEntry::kNameSize, 'A');
    struct Case {
        const char* registered;
        const char* looked;
        bool found;
    };
    // The look-up is case-sensitive and a trailing space counts. The last case searches for a name
    // one character longer than the registered one, so a match on the common beginning alone would
    // be caught. Some cases point into the two strings above, which must outlive this table.
    const std::vector<Case> cases = {
        {"VEHICLE", "VEHICLE", true},
        {"VEHICLE", "vehicle", false},
        {"VEHICLE", "VEHICLE ", false},
        {"VEHICLE", "", false},
        {"VEHICLE", nullptr, false},
        {longest.c_str(), longest.c_str(), true},
        {longest.c_str(), tooLong.c_str(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.looked != nullptr ? c.looked : "(null)");
        ActorManager manager;
        ASSERT_EQ(manager.AddActor(c.registered, nullptr, 0), kEngineOk);
        ASSERT_EQ(manager.AddResponse(c.registered, nullptr, 0), kEngineOk);
        EXPECT_EQ(manager.FindActor(c.looked) != nullptr, c.found);
        EXPECT_EQ(manager.FindResponse(c.looked) != nullptr, c.found);
    }

    ActorManager manager;
    // A name that is too long is refused, not cut, and a null name is refused as well. The checks
    // on FirstActor and FirstResponse show that no half-made entry is left in the lists.
    EXPECT_EQ(manager.AddActor(tooLong.c_str(), nullptr, 0), kEngineError);
    EXPECT_EQ(ErrorText(), "Actor name " + tooLong + " too long");
    EXPECT_EQ(manager.AddResponse(tooLong.c_str(), nullptr, 0), kEngineError);
    EXPECT_EQ(ErrorText(), "Response name " + tooLong + " too long");
    EXPECT_EQ(manager.AddActor(nullptr, nullptr, 0), kEngineError);
    EXPECT_EQ(manager.FirstActor(), nullptr);
    EXPECT_EQ(manager.FirstResponse(), nullptr);
}

TEST(ActorManager, BindKeepsOneEntryPerPair) {
    ActorManager manager;
    ASSERT_EQ(manager.AddActor("VEHICLE", nullptr, 0), kEngineOk);
    ASSERT_EQ(manager.AddResponse("TIMING", RecordResponse, 0), kEngineOk);
    ASSERT_EQ(manager.AddResponse("PITSTOP", RecordResponse, 0), kEngineOk);
    ActorEntry* vehicle = manager.FindActor("VEHICLE");
    ActorEntry* timing = manager.FindResponse("TIMING");
    ActorEntry* pitstop = manager.FindResponse("PITSTOP");

    // A binding is an ActorEntry too, but it is used through its actor and response pointers.
    ActorEntry* first = manager.Bind(vehicle, timing);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->actor, vehicle);
    EXPECT_EQ(first->response, timing);
    EXPECT_STREQ(first->name, "");
    // Asking for the same pair again returns the existing entry. Triggers can therefore share
    // bindings, and two bindings can be compared by pointer.
    EXPECT_EQ(manager.Bind(vehicle, timing), first);
    ActorEntry* second = manager.Bind(vehicle, pitstop);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(manager.FirstBinding(), first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->next, nullptr);
    // A binding needs both sides; with either one null, nothing is created.
    EXPECT_EQ(manager.Bind(nullptr, timing), nullptr);
    EXPECT_EQ(manager.Bind(vehicle, nullptr), nullptr);
}

TEST(ActorManager, ConstructionClearsTheErrorText) {
    // The text lives outside the manager, so a leftover is planted first to show that the
    // constructor removes it.
    SetEngineErrorText("stale");
    ActorManager manager;
    EXPECT_EQ(ErrorText(), "");
}

// The Engine fronts work on the manager in the engine records; each test installs its own.
class EngineTriggerTest : public testing::Test {
protected:
    // Points the global engine records at this test's own manager and empties the call record. The
    // old pointer is saved because manager_ is destroyed with the fixture, and the global must not
    // be left pointing at it.
    void SetUp() override {
        saved_ = gEngineRecords.actorManager;
        gEngineRecords.actorManager = &manager_;
        gCalls.clear();
    }
    // This also undoes the null pointer that some tests put into the records themselves.
    void TearDown() override { gEngineRecords.actorManager = saved_; }

    Engine engine_;
    ActorManager manager_;

private:
    ActorManager* saved_ = nullptr;
};

TEST_F(EngineTriggerTest, WithoutAManagerEveryFrontFailsWithTheResponseText) {
    gEngineRecords.actorManager = nullptr;
    Instance instance;
    struct Case {
        const char* front;
        int32_t result;
    };
    // The four Engine calls run here, in the order written, while the table is being built; the
    // loop below just checks the stored results. The manager pointer must therefore be null before
    // this point.
    const std::vector<Case> cases = {
        {"AddActor", engine_.AddActor("VEHICLE", nullptr, 0)},
        {"AddResponse", engine_.AddResponse("TIMING", RecordResponse, 0)},
        {"AttachActor", engine_.AttachActor(&instance, "VEHICLE", 0)},
        {"BindResponse", engine_.BindResponse(&instance, "VEHICLE", "TIMING")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.front);
        EXPECT_EQ(c.result, kEngineError);
    }
    EXPECT_EQ(ErrorText(), "Could not find resposne %s");
    // The failed calls must leave the instance's trigger data as it was.
    EXPECT_EQ(instance.trigger.actor, nullptr);
    EXPECT_EQ(instance.trigger.bindings, nullptr);
}

TEST_F(EngineTriggerTest, AttachActorStoresTheActorAndTheHatFlag) {
    ASSERT_EQ(engine_.AddActor("VEHICLE", nullptr, 0), kEngineOk);
    EXPECT_EQ(engine_.AddActor("VEHICLE", nullptr, 0), kEngineError);
    EXPECT_EQ(ErrorText(), "Actor VEHICLE already exists");

    Instance car;
    Instance hat;
    EXPECT_EQ(engine_.AttachActor(&car, "VEHICLE", 0), kEngineOk);
    EXPECT_EQ(engine_.AttachActor(&hat, "VEHICLE", 1), kEngineOk);
    // Both instances point to the one entry owned by the manager. The flag is kept per instance,
    // so car has 0 and hat has 1 for the same actor.
    EXPECT_EQ(car.trigger.actor, manager_.FindActor("VEHICLE"));
    EXPECT_EQ(car.trigger.hatFlag, 0);
    EXPECT_EQ(hat.trigger.actor, manager_.FindActor("VEHICLE"));
    EXPECT_EQ(hat.trigger.hatFlag, 1);

    Instance other;
    // Actor names are matched exactly here too, and a failed attach leaves the actor pointer null.
    EXPECT_EQ(engine_.AttachActor(&other, "vehicle", 0), kEngineError);
    EXPECT_EQ(ErrorText(), "Could not find actor vehicle");
    EXPECT_EQ(other.trigger.actor, nullptr);
}

// A RESPONSE line read before the game registered the response leaves no binding; a later line for the
// same trigger works once the names exist.
TEST_F(EngineTriggerTest, BindResponseNeedsBothNamesRegistered) {
    Instance trigger;
    // The actor is looked up before the response. With neither name registered the error names the
    // actor; the response is reported once the actor exists.
    EXPECT_EQ(engine_.BindResponse(&trigger, "VEHICLE", "TIMING"), kEngineError);
    EXPECT_EQ(ErrorText(), "Could not find actor VEHICLE");
    ASSERT_EQ(engine_.AddActor("VEHICLE", nullptr, 0), kEngineOk);
    EXPECT_EQ(engine_.BindResponse(&trigger, "VEHICLE", "TIMING"), kEngineError);
    EXPECT_EQ(ErrorText(), "Could not find resposne TIMING");
    EXPECT_EQ(trigger.trigger.bindings, nullptr);
    // A failed bind must not leave an entry in the manager's list either.
    EXPECT_EQ(manager_.FirstBinding(), nullptr);

    ASSERT_EQ(engine_.AddResponse("TIMING", RecordResponse, 0), kEngineOk);
    EXPECT_EQ(engine_.BindResponse(&trigger, "VEHICLE", "TIMING"), kEngineOk);
    ASSERT_NE(trigger.trigger.bindings, nullptr);
    // The trigger's node refers to the manager's binding; it is not a copy.
    EXPECT_EQ(trigger.trigger.bindings->binding, manager_.FirstBinding());
}

TEST_F(EngineTriggerTest, TriggersShareBindingsAndKeepTheirOrder) {
    ASSERT_EQ(engine_.AddActor("VEHICLE", nullptr, 0), kEngineOk);
    ASSERT_EQ(engine_.AddResponse("TIMING", RecordResponse, 0), kEngineOk);
    ASSERT_EQ(engine_.AddResponse("PITSTOP", RecordResponse, 0), kEngineOk);
    Instance line1;
    Instance line2;
    // PITSTOP is bound first although TIMING was registered first, so the checks below can tell
    // binding order from registration order.
    ASSERT_EQ(engine_.BindResponse(&line1, "VEHICLE", "PITSTOP"), kEngineOk);
    ASSERT_EQ(engine_.BindResponse(&line1, "VEHICLE", "TIMING"), kEngineOk);
    ASSERT_EQ(engine_.BindResponse(&line2, "VEHICLE", "TIMING"), kEngineOk);
    // Binding a pair the trigger already holds adds no second node.
    ASSERT_EQ(engine_.BindResponse(&line2, "VEHICLE", "TIMING"), kEngineOk);

    const BindingNode* node = line1.trigger.bindings;
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->next, nullptr);
    EXPECT_EQ(node->binding->response, manager_.FindResponse("PITSTOP"));
    EXPECT_EQ(node->next->binding->response, manager_.FindResponse("TIMING"));
    EXPECT_EQ(node->next->next, nullptr);
    ASSERT_NE(line2.trigger.bindings, nullptr);
    // Each trigger has its own list of nodes, but both nodes for VEHICLE and TIMING lead to the
    // same binding.
    EXPECT_EQ(line2.trigger.bindings->binding, node->next->binding);
    EXPECT_EQ(line2.trigger.bindings->next, nullptr);

    int bindings = 0;
    for (const ActorEntry* entry = manager_.FirstBinding(); entry != nullptr; entry = entry->next) {
        ++bindings;
    }
    // Four binds were made for two different pairs, VEHICLE with PITSTOP and VEHICLE with TIMING,
    // so the manager holds two bindings.
    EXPECT_EQ(bindings, 2);
}

// Dispatch scenarios over one registry: actor VEHICLE without a callback (the game's), actor CAR with one,
// responses TIMING and PITSTOP with callbacks and SILENT without.
TEST_F(EngineTriggerTest, DispatchCallsTheResponsesBoundForTheProbingActorThenTheActor) {
    ASSERT_EQ(engine_.AddActor("VEHICLE", nullptr, 0), kEngineOk);
    ASSERT_EQ(engine_.AddActor("CAR", RecordActor, 7), kEngineOk);
    ASSERT_EQ(engine_.AddResponse("TIMING", RecordResponse, 100), kEngineOk);
    ASSERT_EQ(engine_.AddResponse("PITSTOP", RecordResponse, 200), kEngineOk);
    ASSERT_EQ(engine_.AddResponse("SILENT", nullptr, 300), kEngineOk);

    using Pair = std::pair<const char*, const char*>;
    struct Case {
        const char* name;
        const char* probingActor; // null: the probing instance has no actor
        // Bound to the hit instance in this order, which is also the order in which the responses
        // are expected to run.
        std::vector<Pair> hitBindings;
        bool probingNull;
        bool hitNull;
        std::vector<Call> expected;
    };
    // In "binding for another actor" the probe is CAR, so the VEHICLE pair is skipped, PITSTOP is
    // called with 200 and then CAR's own callback with 7. VEHICLE has no callback, so its cases
    // end after the responses. Without a hit instance there are no responses to call, yet the
    // actor's callback still runs. Binding a pair twice gives one call, not two.
    const std::vector<Case> cases = {
        {"timing line", "VEHICLE", {{"VEHICLE", "TIMING"}}, false, false, {{"response", 100, 3}}},
        {"probe without actor", nullptr, {{"VEHICLE", "TIMING"}}, false, false, {}},
        {"binding for another actor",
         "CAR",
         {{"VEHICLE", "TIMING"}, {"CAR", "PITSTOP"}},
         false,
         false,
         {{"response", 200, 3}, {"actor", 7, 3}}},
        {"binding order",
         "VEHICLE",
         {{"VEHICLE", "PITSTOP"}, {"VEHICLE", "TIMING"}},
         false,
         false,
         {{"response", 200, 3}, {"response", 100, 3}}},
        {"response without callback", "VEHICLE", {{"VEHICLE", "SILENT"}}, false, false, {}},
        {"bound twice",
         "VEHICLE",
         {{"VEHICLE", "TIMING"}, {"VEHICLE", "TIMING"}},
         false,
         false,
         {{"response", 100, 3}}},
        {"no hit instance", "CAR", {}, false, true, {{"actor", 7, 3}}},
        {"no probing instance", "VEHICLE", {{"VEHICLE", "TIMING"}}, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The instances are new for each case, while names and bindings stay in the manager.
        // Bindings made by earlier cases must have no effect on a hit instance that does not list
        // them.
        Instance probing;
        Instance hit;
        if (c.probingActor != nullptr) {
            ASSERT_EQ(engine_.AttachActor(&probing, c.probingActor, 0), kEngineOk);
        }
        for (const Pair& pair : c.hitBindings) {
            ASSERT_EQ(engine_.BindResponse(&hit, pair.first, pair.second), kEngineOk);
        }
        CollisionEvent event;
        // Dispatch goes by the event's pointers and not by the object the event is raised on. With
        // a null probingInstance nothing is called, even though probing has an actor and hit has a
        // matching binding.
        event.probingInstance = c.probingNull ? nullptr : &probing;
        event.hitInstance = c.hitNull ? nullptr : &hit;
        // A value other than the default 0 shows that the index reaches the callbacks unchanged.
        event.probeIndex = 3;
        gCalls.clear();
        probing.RaiseCollisionEvent(event);
        EXPECT_EQ(gCalls, c.expected);
    }
}

// The scene's release clears the registry while other instances may still name its entries (a second
// scene's triggers, a car kept by game code): those count for nothing until they are given new ones.
TEST_F(EngineTriggerTest, TriggerDataFromBeforeAClearCountsForNothing) {
    // Used twice, because Clear drops the names. A failing ASSERT inside the lambda leaves just
    // the lambda, and the test itself carries on.
    auto registerNames = [this] {
        ASSERT_EQ(engine_.AddActor("CAR", RecordActor, 7), kEngineOk);
        ASSERT_EQ(engine_.AddResponse("TIMING", RecordResponse, 100), kEngineOk);
    };
    registerNames();
    Instance car;
    Instance line;
    ASSERT_EQ(engine_.AttachActor(&car, "CAR", 1), kEngineOk);
    ASSERT_EQ(engine_.BindResponse(&line, "CAR", "TIMING"), kEngineOk);
    // The probe index is left at its default, hence the 0 in the expected calls.
    CollisionEvent event;
    event.probingInstance = &car;
    event.hitInstance = &line;
    car.RaiseCollisionEvent(event);
    EXPECT_EQ(gCalls, (std::vector<Call>{{"response", 100, 0}, {"actor", 7, 0}}));

    manager_.Clear();
    // The same names exist again, but that must not revive the old trigger data: car and line
    // still refer to entries from before the clear.
    registerNames();
    gCalls.clear();
    car.RaiseCollisionEvent(event);
    EXPECT_TRUE(gCalls.empty());

    // Attaching again makes the car's actor valid, so its callback runs. The line still holds its
    // old binding, so no response is called yet.
    ASSERT_EQ(engine_.AttachActor(&car, "CAR", 0), kEngineOk);
    car.RaiseCollisionEvent(event);
    EXPECT_EQ(gCalls, (std::vector<Call>{{"actor", 7, 0}}));

    // Binding anew drops the stale node before appending the new one.
    gCalls.clear();
    ASSERT_EQ(engine_.BindResponse(&line, "CAR", "TIMING"), kEngineOk);
    ASSERT_NE(line.trigger.bindings, nullptr);
    EXPECT_EQ(line.trigger.bindings->binding, manager_.FirstBinding());
    // A single node remains; had the old one been kept, there would be two.
    EXPECT_EQ(line.trigger.bindings->next, nullptr);
    car.RaiseCollisionEvent(event);
    EXPECT_EQ(gCalls, (std::vector<Call>{{"response", 100, 0}, {"actor", 7, 0}}));
}

TEST_F(EngineTriggerTest, RaisingWithoutAManagerCallsNothing) {
    ASSERT_EQ(engine_.AddActor("CAR", RecordActor, 7), kEngineOk);
    Instance probing;
    ASSERT_EQ(engine_.AttachActor(&probing, "CAR", 0), kEngineOk);
    CollisionEvent event;
    event.probingInstance = &probing;
    // The manager is removed only after the actor is attached. The instance thus has an actor with
    // a callback, and the missing manager alone keeps it from being called.
    gEngineRecords.actorManager = nullptr;
    probing.RaiseCollisionEvent(event);
    EXPECT_TRUE(gCalls.empty());
}

} // namespace

} // namespace actor_manager_test

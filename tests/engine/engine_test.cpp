/*
 * Exercises the search path table, the scene list, the error text, the switches and the engine's
 * start and stop. Most of the state checked here is in the globals gEngineRecords, gGfxDevice and
 * gEngineError, which outlive a test, so the fixtures put back parts of it and some tests clean up
 * after themselves. An engine made directly is enough for the list and switch tests, while the
 * start tests go through EngineHandle. With a display the order is Create, SetWindows if a window
 * is used, SelectMode, CloseDevice and then Destroy.
 */
#include "engine/engine.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/scene.h"
#include "platform/gfx/gfx_device.h"
#include "platform/window/window.h"

namespace engine_test {

namespace {

using Entries = std::vector<std::pair<std::string, uint32_t>>;

// Copies the paths into strings, so a result taken earlier stays as it was when the table changes
// and the two can be compared.
Entries Contents(const SearchPathTable& table) {
    Entries entries;
    for (int32_t i = 0; i < table.Count(); ++i) {
        entries.emplace_back(table.Entry(i).path, table.Entry(i).flags);
    }
    return entries;
}

std::string ErrorText() {
    // GetErrorText gets no size and may write up to 256 bytes with the terminator, so a caller's
    // buffer must not be smaller.
    char text[256];
    Engine::GetErrorText(text);
    return text;
}

constexpr uint32_t kTemp = SearchPathEntry::kFlagTemporary;

// One call on the table. The path is not used for kRemoveTemporary, which is why the cases give
// nullptr there.
struct PathStep {
    enum Op { kAdd, kAddTemporary, kRemove, kRemoveTemporary };
    Op op;
    const char* path;
};

// The steps run in order on a new table; expected lists what is left, front entry first, with
// flags 0 for a permanent path.
struct PathCase {
    const char* name;
    std::vector<PathStep> steps;
    Entries expected;
};

TEST(SearchPathTable, OperationsKeepTheMostRecentPathFirst) {
    using S = PathStep;
    // In the case with two temporaries the table reads T2, B, T1, A before the removal. Both gaps
    // must close without swapping B and A.
    const std::vector<PathCase> cases = {
        {"most recent first, upper-cased",
         {{S::kAdd, "c:\\Data\\a"}, {S::kAdd, "b"}, {S::kAdd, "c"}},
         {{"C", 0}, {"B", 0}, {"C:\\DATA\\A", 0}}},
        {"a path in another case is a duplicate",
         {{S::kAdd, "Tracks\\Monza"}, {S::kAdd, "tracks\\MONZA"}},
         {{"TRACKS\\MONZA", 0}}},
        {"a permanent path added again as temporary stays permanent",
         {{S::kAdd, "a"}, {S::kAddTemporary, "A"}},
         {{"A", 0}}},
        {"a temporary path added again as permanent stays temporary",
         {{S::kAddTemporary, "a"}, {S::kAdd, "A"}},
         {{"A", kTemp}}},
        {"a permanent path after a temporary one goes in front of it",
         {{S::kAddTemporary, "scene"}, {S::kAdd, "track"}},
         {{"TRACK", 0}, {"SCENE", kTemp}}},
        {"removing the temporaries leaves the permanent path",
         {{S::kAddTemporary, "scene"}, {S::kAdd, "track"}, {S::kRemoveTemporary, nullptr}},
         {{"TRACK", 0}}},
        {"removing the temporaries keeps the others in order",
         {{S::kAdd, "a"},
          {S::kAddTemporary, "t1"},
          {S::kAdd, "b"},
          {S::kAddTemporary, "t2"},
          {S::kRemoveTemporary, nullptr}},
         {{"B", 0}, {"A", 0}}},
        {"removing the middle one of three keeps the other two in order",
         {{S::kAdd, "a"}, {S::kAdd, "b"}, {S::kAdd, "c"}, {S::kRemove, "b"}},
         {{"C", 0}, {"A", 0}}},
        {"removing compares after upper-casing and takes a temporary path too",
         {{S::kAdd, "a"}, {S::kAddTemporary, "Scn\\Dir"}, {S::kRemove, "sCN\\dIR"}},
         {{"A", 0}}},
        {"removing an absent path changes nothing", {{S::kAdd, "a"}, {S::kRemove, "z"}}, {{"A", 0}}},
        {"removing an empty or null path changes nothing",
         {{S::kAdd, "a"}, {S::kRemove, ""}, {S::kRemove, nullptr}},
         {{"A", 0}}},
        {"an empty or null path is not added",
         {{S::kAdd, ""}, {S::kAddTemporary, ""}, {S::kAdd, nullptr}},
         {}},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        SearchPathTable table;
        for (const PathStep& step : c.steps) {
            switch (step.op) {
            case PathStep::kAdd:
                table.Add(step.path);
                break;
            case PathStep::kAddTemporary:
                table.AddTemporary(step.path);
                break;
            case PathStep::kRemove:
                table.Remove(step.path);
                break;
            case PathStep::kRemoveTemporary:
                table.RemoveTemporary();
                break;
            }
        }
        EXPECT_EQ(Contents(table), c.expected);
        // Slots past the count must be blank as well, so a removal may not leave the path or flag
        // of a moved entry behind at the tail.
        for (int32_t i = table.Count(); i < SearchPathTable::kEntries; ++i) {
            EXPECT_EQ(table.Entry(i).flags, 0u) << "entry " << i;
            EXPECT_STREQ(table.Entry(i).path, "") << "entry " << i;
        }
    }
}

TEST(SearchPathTable, AThirtyThirdPathLeavesTheTableUnchanged) {
    SearchPathTable table;
    // New paths go to the front, so after 32 adds P31 is first and P0 has been pushed to the last
    // slot.
    for (int i = 0; i < SearchPathTable::kEntries; ++i) {
        table.Add(("p" + std::to_string(i)).c_str());
    }
    ASSERT_EQ(table.Count(), 32);
    const Entries full = Contents(table);
    // The full check has to come before entries are shifted to make room; otherwise P0 would fall
    // off the end even though the new path is refused.
    table.Add("p32");
    table.AddTemporary("p33");
    EXPECT_EQ(table.Count(), 32);
    EXPECT_EQ(Contents(table), full);
    EXPECT_EQ(full.front().first, "P31");
    EXPECT_EQ(full.back().first, "P0");
}

TEST(SearchPathTable, APathLongerThanAnEntryIsRefusedWithTheErrorText) {
    SearchPathTable table;
    table.Add("first");
    const std::string longest(SearchPathTable::kMaxPathLength, 'd');
    // One character over the limit tests the boundary itself, and 300 a path that is far too long.
    const std::vector<std::string> tooLong = {std::string(SearchPathTable::kMaxPathLength + 1, 'd'),
                                              std::string(300, 'e')};
    for (const std::string& path : tooLong) {
        SCOPED_TRACE(path.size());
        // Cleared before each call so that the text found afterwards comes from that call and not
        // from the one before.
        ClearEngineErrorText();
        table.Add(path.c_str());
        EXPECT_EQ(ErrorText(), "Search path too long");
        ClearEngineErrorText();
        table.AddTemporary(path.c_str());
        EXPECT_EQ(ErrorText(), "Search path too long");
        EXPECT_EQ(Contents(table), (Entries{{"FIRST", 0}}));
        // A path that cannot be in the table is not looked for.
        table.Remove(path.c_str());
        EXPECT_EQ(table.Count(), 1);
    }

    ClearEngineErrorText();
    // A path of exactly kMaxPathLength is accepted whole and can be found again for removal, so
    // the limit does not count the terminator.
    table.Add(longest.c_str());
    EXPECT_EQ(ErrorText(), "");
    ASSERT_EQ(table.Count(), 2);
    EXPECT_EQ(std::string(table.Entry(0).path), std::string(SearchPathTable::kMaxPathLength, 'D'));
    table.Remove(longest.c_str());
    EXPECT_EQ(Contents(table), (Entries{{"FIRST", 0}}));
}

TEST(SearchPathTable, CompactDropsMarkedEntriesOnly) {
    SearchPathTable table;
    table.Add("a");
    table.AddTemporary("b");
    // Nothing has been marked for removal, so both entries stay. The temporary flag alone does not
    // make Compact drop an entry.
    table.Compact();
    EXPECT_EQ(Contents(table), (Entries{{"B", kTemp}, {"A", 0}}));
}

class EngineRecordsTest : public testing::Test {
protected:
    // Reset runs on both sides of a test, because tests outside this fixture may have changed the
    // same globals.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        gEngineRecords.searchPaths.Reset();
        // Only the head pointer is dropped; no scene is touched. The scenes are locals of a test,
        // so a head left behind would point at an object that is gone.
        gEngineRecords.sceneListHead = nullptr;
    }
};

TEST_F(EngineRecordsTest, EngineSearchPathFrontsWorkOnTheEngineTable) {
    // The engine is not started here. Its path methods work on the table in gEngineRecords, so
    // that is where the result is read.
    Engine engine;
    engine.AddSearchPath("tracks\\monza");
    engine.AddTemporarySearchPath("tracks\\monza\\scn");
    engine.AddSearchPath("data");
    EXPECT_EQ(Contents(gEngineRecords.searchPaths),
              (Entries{{"DATA", 0}, {"TRACKS\\MONZA\\SCN", kTemp}, {"TRACKS\\MONZA", 0}}));
    engine.RemoveTemporarySearchPaths();
    // The path is given in another case than it was added in, and still matches after
    // upper-casing.
    engine.RemoveSearchPath("Tracks\\Monza");
    EXPECT_EQ(Contents(gEngineRecords.searchPaths), (Entries{{"DATA", 0}}));
}

TEST_F(EngineRecordsTest, RemovingTheHeadSceneMakesTheSecondCurrent) {
    Engine engine;
    Scene first;
    Scene second;
    Scene third;
    engine.AddScene(&first);
    EXPECT_EQ(engine.GetCurrentScene(), &first);
    EXPECT_EQ(first.previous, nullptr);
    EXPECT_EQ(first.next, nullptr);
    // Later scenes are linked at the tail, so adding one does not change the current scene, which
    // is the head of the list.
    engine.AddScene(&second);
    engine.AddScene(&third);
    EXPECT_EQ(engine.GetCurrentScene(), &first);
    EXPECT_EQ(first.next, &second);
    EXPECT_EQ(second.previous, &first);
    EXPECT_EQ(second.next, &third);
    EXPECT_EQ(third.previous, &second);

    // The new head must lose its link back to the removed scene, or a walk backwards would reach a
    // scene that is no longer listed.
    engine.RemoveScene(&first);
    EXPECT_EQ(engine.GetCurrentScene(), &second);
    EXPECT_EQ(second.previous, nullptr);
    EXPECT_EQ(second.next, &third);

    // Removing the tail has to clear the next link of the scene before it.
    engine.RemoveScene(&third);
    EXPECT_EQ(second.next, nullptr);
    engine.RemoveScene(&second);
    EXPECT_EQ(engine.GetCurrentScene(), nullptr);
}

TEST_F(EngineRecordsTest, RemovingTheMiddleSceneOrOneNotListedKeepsTheChain) {
    Engine engine;
    Scene a;
    Scene b;
    Scene c;
    Scene stranger;
    engine.AddScene(&a);
    engine.AddScene(&b);
    engine.AddScene(&c);
    // The stranger has null links like a lone head would, so removal has to depend on finding the
    // scene in the list, not on its links.
    engine.RemoveScene(&stranger);
    engine.RemoveScene(&b);
    EXPECT_EQ(engine.GetCurrentScene(), &a);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.previous, &a);
    // The removed scene's own links are cleared too, so it no longer points into the chain it
    // left.
    EXPECT_EQ(b.previous, nullptr);
    EXPECT_EQ(b.next, nullptr);
    // The scenes are taken out before they go out of scope, so the global list holds no pointer to
    // them.
    engine.RemoveScene(&a);
    engine.RemoveScene(&c);
    EXPECT_EQ(engine.GetCurrentScene(), nullptr);
}

TEST(EngineErrorText, IsEmptyAfterAnEngineIsConstructed) {
    SetEngineErrorText("left over");
    Engine engine;
    // The buffer starts as "x" to show that the getter writes an empty string instead of leaving
    // the buffer alone.
    char text[256] = "x";
    EXPECT_EQ(Engine::GetErrorText(text), kEngineOk);
    EXPECT_STREQ(text, "");
}

TEST(EngineErrorText, SetIgnoresTheCodeAndANullText) {
    Engine::SetErrorText(7, "Could not set display mode - 0x8876086C");
    EXPECT_EQ(ErrorText(), "Could not set display mode - 0x8876086C");
    // The code 7 passed above is not stored; only the text reaches the record.
    EXPECT_EQ(gEngineError.code, 0);
    // A null text keeps the previous message; it does not clear it.
    Engine::SetErrorText(0, nullptr);
    EXPECT_EQ(ErrorText(), "Could not set display mode - 0x8876086C");
    // With a null buffer the call only returns its status, which is kEngineOk even while an error
    // text is set.
    EXPECT_EQ(Engine::GetErrorText(nullptr), kEngineOk);
}

TEST(EngineErrorText, ALongTextIsCutToTheCallersBuffer) {
    const std::string longest(EngineErrorRecord::kTextSize - 1, 'm');
    SetEngineErrorText(longest.c_str());
    // The buffer is larger than the 256 bytes the getter may use, so a write past that limit lands
    // on a '#' and is seen. 255 characters are copied and the terminator goes to index 255.
    char text[300];
    std::memset(text, '#', sizeof text);
    Engine::GetErrorText(text);
    EXPECT_EQ(std::string(text), std::string(255, 'm'));
    EXPECT_EQ(text[256], '#');
    // The record is global, so the long text is removed before other tests read it.
    ClearEngineErrorText();
}

TEST(EngineSwitches, StoreOneForAnyNonzeroValue) {
    struct Case {
        int32_t on;
        int32_t stored;
    };
    // Negative values count as on, so the test is for nonzero and not for greater than zero.
    const Case cases[] = {{5, 1}, {1, 1}, {-1, 1}, {0, 0}};
    Engine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        EXPECT_EQ(engine.EnableStageMipFlags(c.on), c.stored);
        EXPECT_EQ(gEngineRecords.stageMipFlags, c.stored);
        engine.EnableTextureCompression(c.on);
        EXPECT_EQ(gEngineRecords.textureCompression, c.stored);
    }
    // This setting keeps the number itself: 2 stays 2 and is not turned into 1. It goes back to 0
    // afterwards because the record is shared.
    engine.SetTextureReduction(2);
    EXPECT_EQ(gEngineRecords.textureReduction, 2);
    engine.SetTextureReduction(0);
}

TEST(EngineObject, ConstructionSetsTheTimerAndTheLightingConstants) {
    // The records get values that differ from the expected ones, so the checks below pass only if
    // the constructor writes them.
    gEngineRecords.engineTimer.source = 0;
    gEngineRecords.lightingConstants[0] = 5;
    gEngineRecords.lightingConstants[1] = 0;
    Engine engine;
    EXPECT_EQ(gEngineRecords.engineTimer.source, PerfTimer::kSourcePerformanceCounter);
    EXPECT_NE(gEngineRecords.engineTimer.frequency, 0u);
    EXPECT_EQ(gEngineRecords.lightingConstants[0], 0u);
    EXPECT_EQ(gEngineRecords.lightingConstants[1], 0x0001000100010001u);
    EXPECT_EQ(engine.selectedAdapter, 0);
    // Construction alone lists no adapters, so index 0 is already out of range and gives null.
    EXPECT_EQ(engine.GetCount(), 0);
    EXPECT_EQ(engine.GetAdapter(0), nullptr);
}

TEST(EngineHandle, AnEmptyHandleDestroysNothing) {
    EngineHandle handle;
    // Destroying a handle without an engine counts as success, so clean-up code need not check
    // first.
    EXPECT_EQ(EngineHandle::Destroy(handle), kEngineOk);
    EXPECT_EQ(handle.engine, nullptr);
}

// Start and stop without a display device (start flag 2): everything but the device and the adapters.
TEST_F(EngineRecordsTest, StartWithoutDisplayResetsTheRecordsAndStopFreesThem) {
    EngineRecords& r = gEngineRecords;
    // Everything a start should reset is first given the opposite value, such as a stale path and
    // switches set to 0.
    r.searchPaths.Add("stale");
    r.instanceLoadMask = 0;
    r.visibilityMask = 0;
    r.videoTextures = 0;
    r.textureCompression = 0;
    r.stageMipFlags = 0;
    r.imageLoading = 0;
    // The start below also asks for two screens. Without a display that flag must have no effect,
    // so the count is compared with the one from before.
    const int32_t screens = gGfxDevice.screenCount;

    EngineHandle handle;
    ASSERT_EQ(EngineHandle::Create(handle, 0, 0, 0, Engine::kStartNoDisplay | Engine::kStartTwoScreens),
              kEngineOk);
    ASSERT_NE(handle.engine, nullptr);
    Engine& engine = *handle.engine;
    EXPECT_EQ(r.searchPaths.Count(), 0);
    EXPECT_STREQ(r.searchPaths.Entry(0).path, "");
    EXPECT_EQ(r.instanceLoadMask, 0xFFFFFFFFu);
    EXPECT_EQ(r.visibilityMask, 0xFFFFFFFFu);
    EXPECT_EQ(r.videoTextures, 1);
    EXPECT_EQ(r.textureCompression, 1);
    EXPECT_EQ(r.stageMipFlags, 1);
    EXPECT_EQ(r.imageLoading, 1);
    EXPECT_NE(r.actorManager, nullptr);
    EXPECT_EQ(engine.GetCount(), 0);
    EXPECT_EQ(gGfxDevice.d3d, nullptr);
    EXPECT_EQ(gGfxDevice.screenCount, screens);

    ASSERT_NE(r.transformRoutines, nullptr);
    Vector3 moved;
    // Row 3 of the matrix is the translation, so the point at x = 1 moves by 2 and arrives at 3.
    Matrix4 m = IdentityMatrix();
    m.m[3][0] = 2.0f;
    r.transformRoutines->TransformPoint(Vector3{1.0f, 0.0f, 0.0f}, moved, m);
    EXPECT_EQ(moved.x, 3.0f);

    EXPECT_EQ(r.timers.Count(), 3);
    // With three timers the valid indexes are 0 to 2. Index 3 is just past the end and -33 is far
    // below the start; both read as 0.0 instead of failing.
    engine.StartTimer(0);
    EXPECT_GE(engine.ReadTimerSinceStart(0), 0.0);
    EXPECT_EQ(engine.ReadTimerLap(3), 0.0);
    EXPECT_EQ(engine.ReadTimerLap(-33), 0.0);

    ASSERT_NE(r.systemInfo, nullptr);
    // The system is identified even without a display, but the adapter description stays empty
    // because no adapter was listed.
    EXPECT_EQ(r.systemInfo->identified, 1);
    EXPECT_STREQ(r.systemInfo->adapterDescription, "");
    SystemInfo copy;
    engine.GetSystemInfo(copy);
    EXPECT_EQ(copy.identified, 1);
    EXPECT_STREQ(copy.processorName, r.systemInfo->processorName);

    // Destroy ends the engine that the reference names, so from here on only the handle and the
    // global records may be used.
    EXPECT_EQ(EngineHandle::Destroy(handle), kEngineOk);
    EXPECT_EQ(handle.engine, nullptr);
    EXPECT_EQ(r.systemInfo, nullptr);
    EXPECT_EQ(r.actorManager, nullptr);
    EXPECT_EQ(r.transformRoutines, nullptr);
    EXPECT_EQ(r.transformRoutinesOwner, nullptr);
}

// The configuration tool's engine plays no movies: the video switch starts off and stays off, and both
// switches are back on for the engine after it.
TEST_F(EngineRecordsTest, AnEngineStartedWithoutVideoKeepsItsVideoSwitchOff) {
    EngineRecords& r = gEngineRecords;
    EngineHandle handle;
    ASSERT_EQ(EngineHandle::Create(handle, 0, 0, 0, Engine::kStartNoDisplay | Engine::kStartWithoutVideo),
              kEngineOk);
    EXPECT_EQ(r.videoPlayback, 0);
    EXPECT_EQ(r.videoTextures, 0);
    // While videoPlayback is 0, a request to turn video textures on is ignored, whatever nonzero
    // value is passed.
    for (int32_t on : {1, 5, -1}) {
        handle.engine->EnableVideoTextures(on);
        EXPECT_EQ(r.videoTextures, 0) << on;
    }
    handle.engine->EnableBitmapLoading(0);
    EXPECT_EQ(r.imageLoading, 0);
    handle.engine->EnableBitmapLoading(7);
    EXPECT_EQ(r.imageLoading, 1);
    // Image loading is left off on purpose, so the 1 found after Destroy shows that stopping the
    // engine turns it back on.
    handle.engine->EnableBitmapLoading(0);
    ASSERT_EQ(EngineHandle::Destroy(handle), kEngineOk);
    EXPECT_EQ(r.videoPlayback, 1);
    EXPECT_EQ(r.imageLoading, 1);

    ASSERT_EQ(EngineHandle::Create(handle, 0, 0, 0, Engine::kStartNoDisplay), kEngineOk);
    EXPECT_EQ(r.videoTextures, 1);
    // Switching off and on again shows that the block was tied to the earlier start and did not
    // carry over.
    handle.engine->EnableVideoTextures(0);
    handle.engine->EnableVideoTextures(1);
    EXPECT_EQ(r.videoTextures, 1);
    EXPECT_EQ(EngineHandle::Destroy(handle), kEngineOk);
}

// An engine started with a device on the offscreen display, as the game starts it. A mode's size becomes the
// screen's; the screen size the test found is put back.
class EngineDeviceTest : public EngineRecordsTest {
protected:
    // This also runs after a failed ASSERT, when a device may still be open. The device is closed
    // before its engine is destroyed, and the globals that a mode or a start with several screens
    // changes are set back before the base fixture clears the records.
    void TearDown() override {
        if (handle_.engine != nullptr) {
            handle_.engine->CloseDevice();
            EngineHandle::Destroy(handle_);
        }
        gGfxDevice.screenWidth = savedScreen_[0];
        gGfxDevice.screenHeight = savedScreen_[1];
        gGfxDevice.screenCount = 1;
        gGfxDevice.xOffset2D = 0.0f;
        gGfxDevice.xScale2D = 1.0f;
        gGfxDevice.SetModeLimits(640, 480, 3072, 1200);
        // A test may have destroyed its window by now, so the records must not keep its handle for
        // the next device.
        gEngineRecords.renderWindow = nullptr;
        gEngineRecords.mainWindow = nullptr;
        EngineRecordsTest::TearDown();
    }

    // Kept in the fixture and not in the test body, so that TearDown can still reach the engine
    // when a test stops early.
    EngineHandle handle_;
    // Read when the fixture is built, before the test body can select a mode and change the screen
    // size.
    const int32_t savedScreen_[2] = {gGfxDevice.screenWidth, gGfxDevice.screenHeight};
};

TEST_F(EngineDeviceTest, StartBuildsTheAdapterListAndAModeMakesADevice) {
    ASSERT_EQ(EngineHandle::Create(handle_, 0, 0, 0, 0), kEngineOk);
    Engine& engine = *handle_.engine;
    EXPECT_EQ(Engine::GetErrorText(nullptr), kEngineOk);
    EXPECT_EQ(ErrorText(), "");
    ASSERT_NE(gGfxDevice.d3d, nullptr);
    ASSERT_GE(engine.GetCount(), 1);
    EXPECT_LE(engine.GetCount(), GfxDevice::kMaxAdapters);
    // An index equal to the count is one past the last adapter and stands for no adapter selected
    // yet.
    EXPECT_EQ(engine.selectedAdapter, engine.GetCount());

    AdapterInfo* adapter = engine.GetAdapter(0);
    ASSERT_NE(adapter, nullptr);
    // The system information keeps at most 31 characters of the description, so only that much is
    // compared.
    EXPECT_EQ(std::string(gEngineRecords.systemInfo->adapterDescription),
              std::string(adapter->description).substr(0, 31));

    const DisplayMode* mode = adapter->GetMode(0);
    ASSERT_NE(mode, nullptr);
    // The refresh is passed as 0, so a mode can be selected without naming its own refresh rate.
    ASSERT_EQ(engine.SelectMode(0, mode->width, mode->height, mode->format, GfxDevice::kDeviceWindowed, 0),
              kEngineOk)
        << ErrorText();
    EXPECT_EQ(engine.selectedAdapter, 0);
    EXPECT_EQ(adapter->GetCurrentModeIndex(), mode->position);
    ASSERT_NE(gGfxDevice.device, nullptr);
    EXPECT_EQ(gGfxDevice.screenWidth, mode->width);
    EXPECT_EQ(gGfxDevice.screenHeight, mode->height);
    EXPECT_EQ(gGfxDevice.screenFormatCode, mode->format);
    EXPECT_EQ(gGfxDevice.windowed, 1);
    EXPECT_EQ(engine.Present(0), kEngineOk);

    // The device goes first, while the engine still exists; d3d and the system information are
    // checked after Destroy, which releases them.
    engine.CloseDevice();
    EXPECT_EQ(gGfxDevice.device, nullptr);
    EXPECT_EQ(EngineHandle::Destroy(handle_), kEngineOk);
    EXPECT_EQ(gGfxDevice.d3d, nullptr);
    EXPECT_EQ(gEngineRecords.systemInfo, nullptr);
}

TEST_F(EngineDeviceTest, AnUnknownAdapterOrModeIsRefused) {
    ASSERT_EQ(EngineHandle::Create(handle_, 0, 0, 0, 0), kEngineOk);
    Engine& engine = *handle_.engine;
    ASSERT_GE(engine.GetCount(), 1);
    const DisplayMode* mode = engine.GetAdapter(0)->GetMode(0);
    ASSERT_NE(mode, nullptr);
    const int32_t count = engine.GetCount();
    struct Case {
        const char* name;
        int32_t adapter;
        int32_t width;
        int32_t format;
        int32_t refresh;
    };
    // Each case takes a valid set of arguments and changes one of them, so the refusal can be put
    // down to that argument. The adapter equal to the count checks the upper boundary, since valid
    // indexes end at count - 1.
    const Case cases[] = {
        {"adapter past the count", count, mode->width, mode->format, 0},
        {"negative adapter", -1, mode->width, mode->format, 0},
        {"no mode of that size", 0, mode->width + 1, mode->format, 0},
        {"no mode of that code", 0, mode->width, 7, 0},
        {"no mode of that refresh", 0, mode->width, mode->format, mode->refresh + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearEngineErrorText();
        EXPECT_EQ(engine.SelectMode(c.adapter, c.width, mode->height, c.format, GfxDevice::kDeviceWindowed,
                                    c.refresh),
                  kEngineError);
        EXPECT_EQ(ErrorText(), "Invalid parameters");
        // A refused mode leaves the selection at the start value, the count, and creates no
        // device.
        EXPECT_EQ(engine.selectedAdapter, count);
        EXPECT_EQ(gGfxDevice.device, nullptr);
    }
}

TEST_F(EngineDeviceTest, TheDeviceRendersIntoThePlatformRenderWindow) {
    // The native flags have to be set before CreateWindowEx below, because they apply to windows
    // created afterwards.
    platform::SetNativeWindowFlags(platform::gfx::PrepareDeviceWindow());
    platform::WindowClass windowClass;
    windowClass.className = "EngineTestRender";
    windowClass.windowProc = platform::DefWindowProc;
    ASSERT_TRUE(platform::RegisterClassEx(windowClass));
    platform::WindowHandle window = platform::CreateWindowEx(
        0, "EngineTestRender", "render", platform::WS_POPUP, 0, 0, 64, 64, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    ASSERT_EQ(EngineHandle::Create(handle_, 0, 0, 0, 0), kEngineOk);
    Engine& engine = *handle_.engine;
    // The window is recorded before SelectMode, because the device is made there and takes the
    // render window from the records.
    engine.SetWindows(window, window, nullptr);
    EXPECT_EQ(gEngineRecords.mainWindow, window);
    EXPECT_EQ(gEngineRecords.renderWindow, window);
    ASSERT_GE(engine.GetCount(), 1);
    const DisplayMode* mode = engine.GetAdapter(0)->GetMode(0);
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(engine.SelectMode(0, mode->width, mode->height, mode->format, GfxDevice::kDeviceWindowed, 0),
              kEngineOk)
        << ErrorText();
    ASSERT_NE(gGfxDevice.device, nullptr);
    // The device holds the native window, not the platform handle, so the handle is converted
    // before the two are compared.
    EXPECT_EQ(static_cast<void*>(gGfxDevice.device->GetWindow()), platform::NativeWindowHandle(window));

    // Taken down in the reverse order of the setup: the device lets go of the window before the
    // window is destroyed, and the class goes after its last window.
    engine.CloseDevice();
    EngineHandle::Destroy(handle_);
    platform::DestroyWindow(window);
    platform::UnregisterClass("EngineTestRender");
    platform::SetNativeWindowFlags(0);
}

TEST_F(EngineDeviceTest, MultiScreenStartsSpanTheTwoDimensionalDrawingAndRaiseTheModeLimits) {
    struct Case {
        uint32_t flags;
        int32_t screens;
        float offset;
        float scale;
    };
    // When both flags are given, two screens win over three. The factor for three screens is
    // 0.3334, slightly more than a third.
    const Case cases[] = {
        {Engine::kStartTwoScreens, 2, 0.5f, 0.5f},
        {Engine::kStartThreeScreens, 3, 0.33340001f, 0.33340001f},
        {Engine::kStartTwoScreens | Engine::kStartThreeScreens, 2, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The limits are set again in each round, so the raised maximum must come from this start.
        // The minimum of 320 by 200 differs from the fixture's 640 by 480 to show that a start
        // leaves it alone.
        gGfxDevice.SetModeLimits(320, 200, 3072, 1200);
        ASSERT_EQ(EngineHandle::Create(handle_, 0, 0, 0, c.flags), kEngineOk);
        EXPECT_EQ(gGfxDevice.screenCount, c.screens);
        EXPECT_EQ(gGfxDevice.xOffset2D, c.offset);
        EXPECT_EQ(gGfxDevice.xScale2D, c.scale);
        EXPECT_EQ(gGfxDevice.minModeWidth, 320);
        EXPECT_EQ(gGfxDevice.minModeHeight, 200);
        EXPECT_EQ(gGfxDevice.maxModeWidth, 16000);
        EXPECT_EQ(gGfxDevice.maxModeHeight, 12000);
        // The engine is stopped in each round so that the next start begins with an empty handle.
        ASSERT_EQ(EngineHandle::Destroy(handle_), kEngineOk);
    }
}

TEST_F(EngineDeviceTest, CreatingAgainReplacesTheEngineTheHandleHolds) {
    ASSERT_EQ(EngineHandle::Create(handle_, 0, 0, 0, 0), kEngineOk);
    const int32_t count = handle_.engine->GetCount();
    // The handle still holds a running engine here. The same adapter count afterwards shows that
    // the list is built anew and not appended to, and a d3d that is not null shows that ending the
    // old engine did not release what the new one uses.
    ASSERT_EQ(EngineHandle::Create(handle_, 0, 0, 0, 0), kEngineOk);
    ASSERT_NE(handle_.engine, nullptr);
    EXPECT_EQ(handle_.engine->GetCount(), count);
    EXPECT_NE(gGfxDevice.d3d, nullptr);
}

} // namespace

} // namespace engine_test

/*
 * Drives the dialog layer without a display, from a fixed template of eight controls. The fixture
 * creates a dialog whose procedure, Record, appends each message to a Received, and the tests act
 * as the user or as the program and compare that record with what they expect. Headless permission
 * and the quit request are not tied to one dialog, so SetUp puts both into a known state before it
 * creates one. Texts set from another thread, and the program's own texts behind them, take effect
 * when the dialog pumps.
 */
#include "platform/dialog/dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace platform::dialog;

enum : int32_t { kGroup = 10, kLabel = 11, kOk = 12, kCheck = 13, kList = 14, kSorted = 15, kHidden = 16 };

// Positions and sizes are in dialog units, not pixels. The list has one control for each behaviour
// under test: a default button, one with the cancel id, a sorted and an unsorted list, and a
// hidden button.
constexpr ControlTemplate kControls[] = {
    {kGroup, ControlKind::kGroupBox, "Group", 4, 2, 100, 40, 0},
    {kLabel, ControlKind::kStatic, "Label", 10, 15, 80, 8, 0},
    {kOk, ControlKind::kButton, "OK", 10, 50, 40, 14, kStyleDefault},
    {IDCANCEL, ControlKind::kButton, "Cancel", 60, 50, 40, 14, 0},
    {kCheck, ControlKind::kCheckBox, "Check", 10, 70, 80, 10, 0},
    {kList, ControlKind::kDropDownList, "", 10, 85, 80, 40, 0},
    {kSorted, ControlKind::kDropDownList, "", 10, 100, 80, 40, kStyleSorted},
    {kHidden, ControlKind::kButton, "Hidden", 10, 120, 40, 14, kStyleHidden},
};
constexpr DialogTemplate kTemplate = {200, 160, "Sans", 8, kControls, sizeof kControls / sizeof kControls[0]};

struct Received {
    std::vector<std::pair<uint32_t, uintptr_t>> messages;
};

// During WM_INITDIALOG the record's address arrives in lParam; for later messages it is read from
// the dialog's user value. The record must therefore outlive the dialog.
intptr_t Record(DialogHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto* received = reinterpret_cast<Received*>(message == WM_INITDIALOG ? lParam : GetUserValue(dialog));
    received->messages.emplace_back(message, wParam);
    return 0;
}

class DialogTest : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        AllowHeadlessDialogs(true);
        ResetQuit();
        dialog_ = CreateDialog(kTemplate, Record, reinterpret_cast<intptr_t>(&received_));
        ASSERT_NE(dialog_, nullptr);
    }
    // Runs before the fixture's members are destroyed, so received_ still exists if a message
    // arrives during destruction.
    void TearDown() override { DestroyDialog(dialog_); }

    std::string Text(int32_t id) const {
        char text[128];
        GetItemText(dialog_, id, text, sizeof text);
        return text;
    }

    Received received_;
    DialogHandle dialog_ = nullptr;
};

TEST_F(DialogTest, IsLaidOutInDialogUnitsOfTheFont) {
    ASSERT_EQ(received_.messages.size(), 1u);
    EXPECT_EQ(received_.messages[0].first, WM_INITDIALOG);
    // Without a display the base units are an 8-point font's at 96 dots per inch: 6 x 13 pixels.
    Rect rect;
    // Horizontal units are quarters of the base width and vertical ones eighths of the base
    // height, rounded down: left 10 * 6 / 4 = 15, top 50 * 13 / 8 = 81.25, so 81. The height is
    // converted by itself, 14 * 13 / 8 = 22.75, so 22; subtracting converted edges would give 104
    // - 81 = 23.
    ASSERT_TRUE(GetItemRect(dialog_, kOk, &rect));
    EXPECT_EQ(rect.left, 15);
    EXPECT_EQ(rect.top, 81);
    EXPECT_EQ(rect.right - rect.left, 60);
    EXPECT_EQ(rect.bottom - rect.top, 22);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(GetClientSize(dialog_, &width, &height));
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 260);
    // The outer rectangle adds 6 pixels of frame to the width and 29 to the height. SetDialogSize
    // takes outer sizes, so a height of 200 leaves 200 - 29 = 171 for the client area.
    ASSERT_TRUE(GetDialogRect(dialog_, &rect));
    EXPECT_EQ(rect.right - rect.left, 306);
    EXPECT_EQ(rect.bottom - rect.top, 289);
    ASSERT_TRUE(SetDialogSize(dialog_, 306, 200));
    GetClientSize(dialog_, &width, &height);
    EXPECT_EQ(height, 171);
    EXPECT_EQ(Text(kLabel), "Label");
    EXPECT_FALSE(IsItemVisible(dialog_, kHidden));
}

TEST_F(DialogTest, AUserReachesOnlyWhatIsShownAndEnabled) {
    ShowDialog(dialog_, true);
    // Dropping the messages from creation and showing leaves the user's actions alone to be
    // compared below.
    received_.messages.clear();
    EXPECT_FALSE(ClickItem(dialog_, kHidden));
    EnableItem(dialog_, kOk, false);
    EXPECT_FALSE(ClickItem(dialog_, kOk));
    EXPECT_FALSE(PressEnter(dialog_)); // the default button is disabled
    EnableItem(dialog_, kOk, true);
    EXPECT_TRUE(PressEnter(dialog_));
    EXPECT_TRUE(ClickItem(dialog_, kCheck));
    EXPECT_TRUE(IsItemChecked(dialog_, kCheck));
    EXPECT_TRUE(PressEscape(dialog_));
    EnableItem(dialog_, IDCANCEL, false);
    EXPECT_FALSE(PressEscape(dialog_));
    EXPECT_FALSE(ClickItem(dialog_, kLabel)); // a label is no button
    // Three of the actions above get through: Enter presses the default button, the click toggles
    // the check box, and Escape acts as the cancel button. The refused ones must leave no message.
    const std::vector<std::pair<uint32_t, uintptr_t>> expected = {
        {WM_COMMAND, MakeCommand(kOk, BN_CLICKED)},
        {WM_COMMAND, MakeCommand(kCheck, BN_CLICKED)},
        {WM_COMMAND, MakeCommand(IDCANCEL, BN_CLICKED)},
    };
    EXPECT_EQ(received_.messages, expected);
    // A hidden dialog takes nothing at all.
    ShowDialog(dialog_, false);
    EXPECT_FALSE(ClickItem(dialog_, kOk));
    EXPECT_FALSE(CloseDialog(dialog_));
    EXPECT_EQ(received_.messages.size(), 3u);
}

TEST_F(DialogTest, ListsKeepTheirEntriesAndNotifyOnlyTheUsersChoice) {
    ShowDialog(dialog_, true);
    received_.messages.clear();
    EXPECT_EQ(ListAdd(dialog_, kList, "b"), 0);
    EXPECT_EQ(ListAdd(dialog_, kList, "a"), 1);
    EXPECT_EQ(ListAdd(dialog_, kSorted, "Mode B"), 0);
    // Sorting ignores case: "mode a" goes before "Mode B", although a comparison by bytes would
    // put the capital M first.
    EXPECT_EQ(ListAdd(dialog_, kSorted, "mode a"), 0);
    EXPECT_EQ(ListAdd(dialog_, kSorted, "Mode C"), 2);
    EXPECT_EQ(ListGetSelection(dialog_, kList), -1);
    // A selection made by the program sends no message, and index 2 is out of range for two
    // entries. The user's choice below does send CBN_SELCHANGE.
    EXPECT_TRUE(ListSetSelection(dialog_, kList, 1));
    EXPECT_FALSE(ListSetSelection(dialog_, kList, 2));
    EXPECT_TRUE(received_.messages.empty());
    EXPECT_TRUE(ChooseListItem(dialog_, kList, 0));
    EXPECT_EQ(ListGetSelection(dialog_, kList), 0);
    ASSERT_EQ(received_.messages.size(), 1u);
    EXPECT_EQ(received_.messages[0].second, MakeCommand(kList, CBN_SELCHANGE));
    char text[16];
    ListGetText(dialog_, kSorted, 1, text, sizeof text);
    EXPECT_STREQ(text, "Mode B");
    EXPECT_TRUE(ListReset(dialog_, kList));
    EXPECT_EQ(ListCount(dialog_, kList), 0);
    EXPECT_FALSE(ChooseListItem(dialog_, kList, 0));
}

TEST_F(DialogTest, TextsFromAnotherThreadArriveWhenTheDialogPumps) {
    std::thread other([this] { EXPECT_TRUE(SetItemText(dialog_, kLabel, "from the other thread")); });
    other.join();
    EXPECT_EQ(Text(kLabel), "Label");
    EXPECT_EQ(PumpDialogMessages(dialog_), 0);
    EXPECT_EQ(Text(kLabel), "from the other thread");
    // The dialog's own texts keep their order behind waiting ones.
    std::thread again([this] { SetItemText(dialog_, kLabel, "first"); });
    again.join();
    // Applied at once, this text would be overwritten by the waiting "first" at the next pump, so
    // it has to queue behind it.
    SetItemText(dialog_, kLabel, "second");
    PumpDialogMessages(dialog_);
    EXPECT_EQ(Text(kLabel), "second");
    // A destroyed dialog takes nothing, from any thread.
    DestroyDialog(dialog_);
    std::thread late([this] { EXPECT_FALSE(SetItemText(dialog_, kLabel, "late")); });
    late.join();
    EXPECT_EQ(PumpDialogMessages(dialog_), 0);
    // Gives TearDown a live dialog to destroy in place of the one destroyed above.
    dialog_ = CreateDialog(kTemplate, Record, reinterpret_cast<intptr_t>(&received_));
}

TEST_F(DialogTest, TheQuitRequestStaysUntilReset) {
    EXPECT_EQ(PumpDialogMessages(dialog_), 0);
    PostQuitMessage(0);
    EXPECT_EQ(PumpDialogMessages(dialog_), -1);
    EXPECT_EQ(PumpDialogMessages(dialog_), -1);
    // With the quit request still pending, the loop returns the posted exit code, 0, instead of
    // waiting for messages.
    EXPECT_EQ(RunMessageLoop(), 0);
    ResetQuit();
    EXPECT_EQ(PumpDialogMessages(dialog_), 0);
}

TEST(DialogWithoutDisplayTest, IsRefusedUnlessHeadlessIsAllowed) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    AllowHeadlessDialogs(false);
    Received received;
    EXPECT_EQ(CreateDialog(kTemplate, Record, reinterpret_cast<intptr_t>(&received)), nullptr);
    EXPECT_TRUE(received.messages.empty());
    // The permission outlasts this test, so it is switched back on for whatever runs next in the
    // process.
    AllowHeadlessDialogs(true);
}

} // namespace

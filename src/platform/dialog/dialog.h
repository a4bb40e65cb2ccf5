#pragma once

#include <cstddef>
#include <cstdint>

// The dialog side of the platform layer: a dialog box made from a template of controls laid out in dialog
// units, with a procedure that receives its messages, in the shape the configuration tool was written
// against. GTK 3 backs it; nothing of GTK shows in this header. The layer keeps every control's state
// itself (text, shown, enabled, checked, list entries and selection) and mirrors it into the GTK widgets,
// so a dialog can also run without a display when the program allows it (AllowHeadlessDialogs): the state
// is then all there is, and the procedure is driven by ClickItem and ChooseListItem.
//
// Threads: a dialog belongs to the thread that created it, which runs its message loop; every call here
// is made on that thread, except SetItemText, which any thread may call (the text is handed to the
// dialog's thread and set when that thread next pumps its messages).
namespace platform::dialog {

// Messages of the dialog procedure.
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;

// Notification codes in the high word of WM_COMMAND's word parameter (the control id in the low word).
constexpr uint16_t BN_CLICKED = 0;
constexpr uint16_t CBN_SELCHANGE = 1;

// The command that Escape sends.
constexpr int32_t IDCANCEL = 2;

constexpr uintptr_t MakeCommand(int32_t id, uint16_t code) {
    return (static_cast<uintptr_t>(code) << 16) | (static_cast<uintptr_t>(id) & 0xFFFF);
}
constexpr int32_t CommandId(uintptr_t wParam) {
    return static_cast<int32_t>(wParam & 0xFFFF);
}
constexpr uint16_t CommandCode(uintptr_t wParam) {
    return static_cast<uint16_t>((wParam >> 16) & 0xFFFF);
}

enum class ControlKind {
    kGroupBox,     // a frame with a caption
    kStatic,       // a line of text, left-aligned
    kButton,       // a push button
    kCheckBox,     // a check box with its caption
    kDropDownList, // a closed list of texts, one chosen
    kTrackbar,     // a slider
};

// Control styles.
constexpr uint32_t kStyleHidden = 0x1;
constexpr uint32_t kStyleDisabled = 0x2;
// A drop-down list that keeps its entries in order of their texts (ignoring case).
constexpr uint32_t kStyleSorted = 0x4;
// The button Enter presses when the keyboard focus is on no button.
constexpr uint32_t kStyleDefault = 0x8;

// One control; the rectangle is in dialog units (x: a quarter of the font's average character width,
// y: an eighth of its height). A drop-down list's height includes its dropped list.
struct ControlTemplate {
    int32_t id = 0;
    ControlKind kind = ControlKind::kStatic;
    const char* text = "";
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    uint32_t style = 0;
};

struct DialogTemplate {
    int16_t width = 0; // dialog units of the client area
    int16_t height = 0;
    const char* fontName = "Sans";
    int32_t pointSize = 8;
    const ControlTemplate* controls = nullptr;
    size_t controlCount = 0;
};

// A rectangle in pixels.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct Dialog;
using DialogHandle = Dialog*;

// (dialog, message, word parameter, long parameter) -> result. WM_INITDIALOG comes once, from CreateDialog,
// with the user value in the long parameter; WM_COMMAND for a clicked button or check box (BN_CLICKED, a
// check box already toggled), a list entry the user chose (CBN_SELCHANGE) and Escape (IDCANCEL);
// WM_CLOSE for the close button and for SIGINT, SIGTERM and SIGHUP.
using DialogProc = intptr_t (*)(DialogHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Without a display dialogs cannot be made, unless headless dialogs are allowed: then they keep their
// state without widgets. Tests allow them; the program does not.
void AllowHeadlessDialogs(bool allow);
// Opens the display on first use; true when dialogs get widgets. Called by CreateDialog.
bool HasDisplay();

// Makes the dialog, hidden, centred on the screen, and sends it WM_INITDIALOG. Null when there is neither
// a display nor permission to run headless, or the template is empty.
DialogHandle CreateDialog(const DialogTemplate& dialogTemplate, DialogProc procedure, intptr_t userValue);
// Destroys the dialog and its widgets; later calls with the handle fail (IsDialog false).
bool DestroyDialog(DialogHandle dialog);
bool IsDialog(DialogHandle dialog);
intptr_t GetUserValue(DialogHandle dialog);

bool ShowDialog(DialogHandle dialog, bool show);
bool IsDialogVisible(DialogHandle dialog);
bool SetCaption(DialogHandle dialog, const char* text);
// Copies the caption into text (at most size - 1 bytes and a NUL); the length copied.
size_t GetCaption(DialogHandle dialog, char* text, size_t size);
// The dialog's window rectangle as created, centred on the screen: the client area (the template's dialog
// units in the font's pixels) and the window manager's frame around it. The frame cannot be known before
// the window is shown; it is counted as a 3-pixel border and a 23-pixel caption.
bool GetDialogRect(DialogHandle dialog, Rect* rect);
// Sets the window's size in pixels, frame included as GetDialogRect counts it; the position stays.
// Controls below the new client height are cut off.
bool SetDialogSize(DialogHandle dialog, int32_t width, int32_t height);
// The client area's size in pixels now.
bool GetClientSize(DialogHandle dialog, int32_t* width, int32_t* height);
// A control's rectangle in pixels within the client area, from its template.
bool GetItemRect(DialogHandle dialog, int32_t id, Rect* rect);

// Texts are UTF-8; a text that is no valid UTF-8 is taken as code page 437 (the tool's translation files).
// SetItemText may be called from any thread.
bool SetItemText(DialogHandle dialog, int32_t id, const char* text);
size_t GetItemText(DialogHandle dialog, int32_t id, char* text, size_t size);
bool ShowItem(DialogHandle dialog, int32_t id, bool show);
bool IsItemVisible(DialogHandle dialog, int32_t id);
bool EnableItem(DialogHandle dialog, int32_t id, bool enable);
bool IsItemEnabled(DialogHandle dialog, int32_t id);
// Gives the control the keyboard focus; false for a hidden or disabled control. GetItemFocus: the control
// last given it (0 when none was).
bool SetItemFocus(DialogHandle dialog, int32_t id);
int32_t GetItemFocus(DialogHandle dialog);
// Check boxes only.
bool CheckItem(DialogHandle dialog, int32_t id, bool checked);
bool IsItemChecked(DialogHandle dialog, int32_t id);

// Drop-down lists. ListAdd returns the new entry's index (-1 on failure); ListSetSelection with -1 clears
// the choice; neither notifies the procedure. ListGetSelection is -1 without a choice.
bool ListReset(DialogHandle dialog, int32_t id);
int32_t ListAdd(DialogHandle dialog, int32_t id, const char* text);
int32_t ListCount(DialogHandle dialog, int32_t id);
bool ListSetSelection(DialogHandle dialog, int32_t id, int32_t index);
int32_t ListGetSelection(DialogHandle dialog, int32_t id);
size_t ListGetText(DialogHandle dialog, int32_t id, int32_t index, char* text, size_t size);

// What a user does, with the notification a user's action brings. ClickItem presses a button or toggles a
// check box and sends BN_CLICKED; ChooseListItem chooses a list entry and sends CBN_SELCHANGE;
// PressEscape sends IDCANCEL; PressEnter presses the dialog's default button; CloseDialog is the close
// button (WM_CLOSE). Each is refused (false, nothing sent) for a control that is hidden or disabled, as a
// user could not reach it, and while the dialog is hidden.
bool ClickItem(DialogHandle dialog, int32_t id);
bool ChooseListItem(DialogHandle dialog, int32_t id, int32_t index);
bool PressEscape(DialogHandle dialog);
bool PressEnter(DialogHandle dialog);
bool CloseDialog(DialogHandle dialog);

// The quit request of the dialog thread's message loop. It stays set once made: RunMessageLoop returns
// at once while it is set, and PumpDialogMessages answers -1.
void PostQuitMessage(int exitCode);
bool QuitPosted();
// Clears the request (a program that runs a second dialog, and tests).
void ResetQuit();

// Runs the dialog thread's message loop until the quit request: waits for events, delivers them to the
// dialogs' procedures and sets the texts other threads handed over. 0.
int RunMessageLoop();
// Delivers what is pending without waiting. 0 at once when the dialog no longer exists; -1 when the quit
// request is set, else 0.
int PumpDialogMessages(DialogHandle dialog);

} // namespace platform::dialog

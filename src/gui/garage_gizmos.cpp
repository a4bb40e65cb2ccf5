/*
 * Implements the garage pages: spin boxes and sliders that edit the car setup, lists of setup
 * folders and files, buttons that load, save and delete setups, a notepad and temperature and wear
 * readouts. The widgets hold little data of their own: they read and write the shared
 * gGarageSetup, gSetupBrowser and gAutoLoadList, and pick up changes made elsewhere in their sync
 * methods. A setup travels between lists and buttons as a bare name, by selection or by dragging,
 * and SetupPathOfName turns it into an escaped path in the browser's current folder.
 * BuildGarageGizmo maps a catalogue index to the widget that serves it.
 */
#include "gui/garage_gizmos.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/gizmo_man.h"
#include "gui/options.h"
#include "gui/text_input_gizmos.h"
#include "gui/vehicle_display.h"
#include "physics/car/vehicle_setup.h"
#include "vehicle/auto_load_list.h"
#include "vehicle/garage_browser.h"
#include "vehicle/garage_setup.h"
#include "vehicle/telemetry_log.h"

namespace {

// The spin boxes' layout: the left part of the box steps back, the rest forward.
constexpr int kLayout = 1;
// The size includes the closing zero, so a value's text is cut after 63 characters.
constexpr int kShownSize = 64;
constexpr int kPathSize = 256;
constexpr const char* kDamagedPage = "GARAGE SETUP DAMAGED PAGE";

// The name after "APP_SpinBox_Garage_" of a catalogue index, for the trace.
const char* SettingWord(int index) {
    const char* name = AppGizmoTypeName(index);
    // sizeof counts the closing zero of the literal, hence the minus one. A name no longer than
    // the prefix yields an empty word, so the returned pointer does not run past the end of the
    // name.
    constexpr size_t kPrefix = sizeof "APP_SpinBox_Garage_" - 1;
    return name != nullptr && std::strlen(name) > kPrefix ? name + kPrefix : "";
}

// The name the player sees for a setup file: no folder, no extension, escapes undone.
std::string BareName(const char* path) {
    std::string name = path != nullptr ? path : "";
    // The folder is removed before the extension is looked for, so a dot in a folder name cannot
    // cut the text: "a.b\fast.svm" becomes "fast.svm" and then "fast".
    if (const size_t slash = name.find_last_of("\\/"); slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) {
        name.resize(dot);
    }
    char plain[kPathSize];
    // When the escapes cannot be undone, the name is returned still escaped rather than empty.
    if (!UnescapeFileName(name.c_str(), plain, sizeof plain)) {
        return name;
    }
    return plain;
}

SetupFileList* FileList(const Gizmo& gizmo) {
    if (gizmo.manager == nullptr) {
        return nullptr;
    }
    return dynamic_cast<SetupFileList*>(gizmo.manager->GetUniqueGizmo(SetupFileList::kIndex));
}

// The selected setup's path; "" without a selection.
std::string SelectedSetupPath(const Gizmo& gizmo) {
    const SetupFileList* list = FileList(gizmo);
    const char* selected = list != nullptr ? list->GetSelectedText() : nullptr;
    return selected != nullptr ? SetupPathOfName(selected) : std::string();
}

// Being able to open the file for reading is the test, so a file that is there but cannot be
// opened counts as missing.
bool FileExists(const std::string& path) {
    TextFile file;
    return file.OpenRead(path.c_str(), 1);
}

void ShowPage(Gizmo& gizmo, const char* page) {
    if (gizmo.manager != nullptr) {
        gizmo.manager->DoPage(page, GizmoMan::kTransitionNone);
    }
}

void Splash(Gizmo& gizmo, const char* text) {
    if (gizmo.manager != nullptr) {
        gizmo.manager->SetPendingSplash(text, GarageButton::kSplashSeconds);
    }
}

// Returns 0 on success and 1 on failure. The rescan comes after the write so that the browser can
// find the new file; SetupFileList then refills once it sees a different scan count.
int Save(const std::string& path) {
    if (gAutoLoadList.SaveSetup(path.c_str(), true) != 0) {
        TRACE(1, "The garage could not save the setup %s", FileSystemPath(path.c_str()).c_str());
        return 1;
    }
    // Named as the file system has it: the path is escaped whole, and a folder above it may hold what
    // escaping changes (a name ending in a device word).
    TRACE(2, "The garage saved the setup %s", FileSystemPath(path.c_str()).c_str());
    gSetupBrowser.Rescan();
    return 0;
}

} // namespace

// Flattening is applied to the bare name before the folder is put in front of it, and escaping to
// the finished path. With the current folder "Sets\Oval", the name "Fast" becomes
// "Sets\Oval\Fast.svm" before escaping. A null or empty name gives an empty path, which callers
// take as nothing to do.
std::string SetupPathOfName(const char* name) {
    if (name == nullptr || name[0] == '\0') {
        return {};
    }
    std::string path = gSetupBrowser.GetCurrentPath();
    if (!path.empty() && path.back() != '\\') {
        path += '\\';
    }
    char component[kPathSize];
    std::snprintf(component, sizeof component, "%s", name);
    FlattenFileName(component);
    path += component;
    path += ".svm";
    char escaped[kPathSize];
    EscapeFileName(path.c_str(), escaped, sizeof escaped);
    return escaped;
}

// One index range serves two tables. From kFirstWheel on, the settings come in groups of four, one
// per wheel: an offset of 6 is kind 1 on wheel 2. Below it, the index is a general setting. The
// other methods tell the two cases apart by wheel being kNoWheel, and the unused member gets its
// table's Count.
GarageSetupSpinBox::GarageSetupSpinBox(int index) : SpinBoxGizmo(kLayout), AppCatalogued(index) {
    if (index >= kFirstWheel) {
        const int offset = index - kFirstWheel;
        general = GeneralSetting::Count;
        kind = offset / 4;
        wheel = offset % 4;
    } else {
        general = index - kFirstGeneral;
        kind = WheelSetting::Count;
        wheel = kNoWheel;
    }
    // The values are the car's own texts: nothing to look up.
    translateText = 0;
}

// kSymmetric and indices of another catalogue kind are refused before the range is looked at,
// which lets BuildGarageGizmo carry on with its later tests for them.
bool GarageSetupSpinBox::Handles(int index) {
    if (index == kSymmetric || AppGizmoKindOf(index) != AppGizmoKind::kNew) {
        return false;
    }
    return index >= kFirstGeneral && index <= kLastWheel;
}

SetupSetting& GarageSetupSpinBox::Record() const {
    return wheel == kNoWheel ? gGarageSetup.General(general) : gGarageSetup.Wheel(wheel, kind);
}

int GarageSetupSpinBox::Refresh() {
    SpinBoxGizmo::Refresh();
    ShowValue();
    return 0;
}

// The value is formatted again at each sync, so a setup loaded elsewhere or a change of the
// player's units shows up without this box being told.
int GarageSetupSpinBox::OnSync() {
    FollowPlayerUnits();
    ShowValue();
    return 0;
}

// No range check is made here: stepping back from index 0 passes -1 on to the setter. The record
// is read again afterwards by ShowValue, so the box shows what the setter left there and not what
// was asked for.
void GarageSetupSpinBox::Step(bool forward) {
    const int next = Record().index + (forward ? 1 : -1);
    if (wheel == kNoWheel) {
        gGarageSetup.SetGeneralSetting(general, next);
    } else {
        gGarageSetup.SetWheelSetting(wheel, kind, next);
    }
    gGarageSetup.UpdateEstimates(GarageDisplayContext());
    ShowValue();
    TRACE(2, "The garage sets %s to \"%s\"", SettingWord(typeIndex), GetText());
}

// The format call has to come first, because it brings the record's text up to date before it is
// copied. Comparing with the text already shown avoids setting it again at each sync when nothing
// changed.
void GarageSetupSpinBox::ShowValue() {
    if (wheel == kNoWheel) {
        gGarageSetup.FormatGeneralSetting(general, GarageDisplayContext());
    } else {
        gGarageSetup.FormatWheelSetting(wheel, kind);
    }
    char shown[kShownSize];
    std::snprintf(shown, sizeof shown, "%s", Record().text);
    if (std::strcmp(shown, GetText()) != 0) {
        SetText(shown);
    }
}

// The value is a fraction and is shown as a rounded percentage: 0.256 becomes "26%". Without a
// value the caption is empty, and the gizmo is redrawn only when the caption differs.
int PercentSliderGizmo::UpdateValueText() {
    const auto* number = static_cast<const float*>(GetValuePointer());
    char text[16] = "";
    if (number != nullptr) {
        std::snprintf(text, sizeof text, "%d%%", static_cast<int>(std::lround(*number * 100.0f)));
    }
    if (std::strcmp(caption2.Text(), text) != 0) {
        caption2.Assign(text);
        Invalidate(true);
    }
    return 0;
}

BasicSetupSlider::BasicSetupSlider(int index)
    : PercentSliderGizmo(0.0f, 1.0f), AppCatalogued(index), item(index - kFirst) {
    // This text is not just a label: UpdateValueText copies it into the caption while the setup is
    // a custom one.
    Gizmo::SetText("Custom", 0);
}

int BasicSetupSlider::Refresh() {
    SliderGizmo::Refresh();
    value = gGarageSetup.sliders[item];
    caption2.Reset();
    if (gGarageSetup.custom == 0) {
        gGarageSetup.UpdateEstimates(GarageDisplayContext());
    }
    return 0;
}

// A custom setup does not correspond to slider positions, so the slider is then locked at the
// middle under its "Custom" caption. Otherwise the caption is cleared, dragging is allowed and the
// thumb follows the shared value.
int BasicSetupSlider::UpdateValueText() {
    if (gGarageSetup.custom != 0) {
        const char* custom = Gizmo::GetText(0);
        if (std::strcmp(caption2.Text(), custom != nullptr ? custom : "") != 0) {
            caption2.Assign(custom);
            Invalidate(true);
        }
        SetDraggable(false);
        value = 0.5f;
        return 0;
    }
    if (!caption2.Empty()) {
        caption2.Reset();
        Invalidate(true);
    }
    SetDraggable(true);
    // During a drag the slider's own value leads. Copying the shared one back here would pull the
    // thumb to the place it had when the press was stored.
    if (!held) {
        value = gGarageSetup.sliders[item];
    }
    return 0;
}

// The press itself stores the value, and dragging is unlocked at once because UpdateValueText may
// have locked it for a custom setup. held is set before the base class takes the click, so that an
// update from then on leaves value alone.
int BasicSetupSlider::OnClick() {
    gGarageSetup.SetBasicSetting(item, value);
    SetDraggable(true);
    held = true;
    return ValueSliderGizmo::OnClick();
}

// The base class finishes the release first, and the value it leaves is the one stored. The
// estimates are worked out here and not during the drag. held is cleared last, after which the
// slider follows the shared value again.
int BasicSetupSlider::OnRelease() {
    const int result = ValueSliderGizmo::OnRelease();
    if (held) {
        gGarageSetup.SetBasicSetting(item, value);
        gGarageSetup.UpdateEstimates(GarageDisplayContext());
        held = false;
        TRACE(2, "The garage's basic slider %d is at %d%%", item,
              static_cast<int>(std::lround(value * 100.0f)));
    }
    return result;
}

// A key press has no release to wait for, so the setting and the estimates are updated right away.
bool BasicSetupSlider::OnKeys(const uint16_t* codes, int count) {
    const bool handled = ValueSliderGizmo::OnKeys(codes, count);
    if (handled) {
        gGarageSetup.SetBasicSetting(item, value);
        gGarageSetup.UpdateEstimates(GarageDisplayContext());
    }
    return handled;
}

GarageEstimateText::GarageEstimateText(int index)
    : TextGizmo(TextGizmo::kAlignLeft, -1, false), AppCatalogued(index) {}

int GarageEstimateText::SyncWithData() {
    FollowPlayerUnits();
    // 459, 461, 463 the figures; 460, 462, 464 their headings.
    const int offset = typeIndex - kFirst;
    // Figures and headings alternate in pairs, so offset 3 halves to estimate 1 and, being odd,
    // shows that estimate's heading.
    const int estimate = offset / 2;
    const bool heading = offset % 2 != 0;
    SetText(heading ? gGarageSetup.estimateLabels[estimate] : gGarageSetup.estimateValues[estimate]);
    return 0;
}

// The subfolder in use has to be read before the browser is reset, since the reset leaves it. It
// is then brought into the form of the row texts, with no closing backslash and with its escapes
// undone, so that it can be found among the new rows. If it is no longer there, the browser stays
// in the settings folder.
void SetupFolderList::OnPageEnter() {
    rowTranslate = 0;
    std::string remembered = gSetupBrowser.GetSubfolder();
    if (!remembered.empty() && remembered.back() == '\\') {
        remembered.pop_back();
    }
    char plain[kPathSize];
    if (UnescapeFileName(remembered.c_str(), plain, sizeof plain)) {
        remembered = plain;
    }
    gSetupBrowser.ResetToSettingsFolder();
    gSetupBrowser.Rescan();
    Refill();
    // Row 0 is the "." row added by Refill, so the search for a real folder starts at 1.
    for (int i = 1; i < RowCount(); ++i) {
        const char* text = GetRowText(i);
        if (text != nullptr && strcasecmp(text, remembered.c_str()) == 0) {
            // Rows are selected counting from 1.
            Select(i + 1, true);
            OnClicked();
            break;
        }
    }
}

int SetupFolderList::OnClicked() {
    // Folders are entered from the root, so the browser climbs there first. Without this, choosing
    // B after A would look for B inside A.
    while (!gSetupBrowser.IsAtRoot()) {
        gSetupBrowser.GoUp();
    }
    const int selected = GetSelectedIndex();
    const char* text = GetSelectedText();
    if (selected <= 0 || text == nullptr) {
        gSetupBrowser.ResetToSettingsFolder();
    } else {
        gSetupBrowser.EnterFolder(text);
    }
    return 0;
}

// The answer is also kept in dropHover, which DrawContents uses for the landing mark and then
// clears. The mark therefore lasts only as long as the drag keeps asking.
bool SetupFolderList::CanDrop(const char* dragType) {
    dropHover = dragType != nullptr && std::strcmp(dragType, kSetupDragType) == 0;
    if (dropHover) {
        Invalidate(true);
    }
    return dropHover;
}

bool SetupFolderList::Drop(const char* dragType, void* source, int /*value*/) {
    if (dragType == nullptr || std::strcmp(dragType, kSetupDragType) != 0 || source == nullptr ||
        manager == nullptr) {
        return false;
    }
    int x = 0;
    int y = 0;
    manager->GetPointer(x, y);
    const int row = RowAt(y);
    // Only rows from 1 on are real folders; the "." row and places outside the rows do not take a
    // drop.
    const char* folder = row >= 1 ? GetRowText(row) : nullptr;
    if (folder == nullptr) {
        return false;
    }
    // The dragged data is read as text ending in zero, which is why SetupFileList::OnDragStart
    // counts the closing zero in the size it passes.
    const char* setup = static_cast<const char*>(source);
    std::string target = gSetupBrowser.GetRootFolder();
    if (!target.empty() && target.back() != '\\') {
        target += '\\';
    }
    target += folder;
    if (target.back() != '\\') {
        target += '\\';
    }
    target += setup;
    target += ".svm";
    char escaped[kPathSize];
    EscapeFileName(target.c_str(), escaped, sizeof escaped);
    const std::string from = SetupPathOfName(setup);
    // Dropping a setup on the folder it is already in gives the same path twice. This has to be
    // caught before the target is removed, or the removal would delete the source itself.
    if (from.empty() || from == escaped) {
        return false;
    }
    RemoveFile(escaped);
    if (!CopyFileData(from.c_str(), escaped)) {
        TRACE(1, "The garage could not copy the setup %s to %s", FileSystemPath(from.c_str()).c_str(),
              FileSystemPath(escaped).c_str());
        return false;
    }
    TRACE(2, "The garage copied the setup %s to %s", FileSystemPath(from.c_str()).c_str(),
          FileSystemPath(escaped).c_str());
    return true;
}

int SetupFolderList::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    // The indent is set before the base class draws, so that the row texts leave the icon column
    // free.
    rowIndent = kSetupIconColumn;
    SelectBoxGizmo::DrawContents(outTop, outBottom, outLeft, outRight);
    if (manager == nullptr || rowHeight <= 0) {
        dropHover = false;
        return 0;
    }
    const int clip[4] = {top, bottom, left, right};
    // k counts rows within the view and firstRow + k rows within the list. The second bound stops
    // the icons when the list ends before the view does.
    for (int k = 0; k < visibleRows && firstRow + k < RowCount(); ++k) {
        const int y = rowHeight * k + extraTopOffset + topMargin + top;
        const bool chosen = firstRow + k == selectedRow;
        BlitClipped(manager, manager->LoadSurface(chosen ? kChosenFolderIcon : kFolderIcon, false), left + 2,
                    y, clip);
    }
    // The row a dragged setup would land in: its edges marked over the icon column, blue fading to white,
    // closed by a blue line at its left.
    int px = 0;
    int py = 0;
    manager->GetPointer(px, py);
    // The mark needs both a matching drag seen since the last draw and a pointer left of the end
    // of the icon column.
    const int row = dropHover && px < left + kSetupIconColumn ? RowAt(py) : -1;
    if (row >= 0) {
        const int y = rowHeight * (row - firstRow) + extraTopOffset + topMargin + top;
        const int width = kSetupIconColumn * 3 / 4;
        for (int x = 0; x < width; x += 3) {
            // Blue stays at full strength while level raises red and green together: at the left
            // edge the colour is 0xFF0000FF, and halfway across, with level 127, it is 0xFF7F7FFF.
            const uint32_t level = static_cast<uint32_t>(255 * x / std::max(width, 1));
            const uint32_t colour = 0xFF0000FFu | level << 16 | level << 8;
            manager->DrawBevelBox(y, y + 1, left + x, left + x + 3, colour, colour);
            manager->DrawBevelBox(y + rowHeight - 1, y + rowHeight, left + x, left + x + 3, colour, colour);
        }
        manager->DrawBevelBox(y, y + rowHeight, left, left + 1, 0xFF0000FFu, 0xFF0000FFu);
    }
    dropHover = false;
    return 0;
}

// The "." row comes first and stands for the settings folder. The browser's own "." and ".." are
// left out, so a row number is not an index into the browser's folders; use the row's text.
void SetupFolderList::Refill() {
    Clear();
    AddRow(".", nullptr, nullptr, nullptr, false);
    for (int i = 0; i < gSetupBrowser.GetFolderCount(); ++i) {
        const char* folder = gSetupBrowser.GetFolderName(i);
        if (folder != nullptr && std::strcmp(folder, ".") != 0 && std::strcmp(folder, "..") != 0) {
            AddRow(folder, nullptr, nullptr, nullptr, false);
        }
    }
}

void SetupFileList::OnPageEnter() {
    // File names are shown as they are, not looked up in the dictionary.
    rowTranslate = 0;
    Refill();
    // Noting the count right after filling keeps the next SyncWithData from filling the list a
    // second time.
    scanCount = gSetupBrowser.GetScanCount();
}

// Nobody notifies this list of new or deleted files. It compares the browser's scan count with the
// one it was filled at, and refills when they differ.
int SetupFileList::SyncWithData() {
    if (gSetupBrowser.GetScanCount() != scanCount) {
        Refill();
        scanCount = gSetupBrowser.GetScanCount();
    }
    return 0;
}

// Prepares the name for saving: the selected row, or else the bare name of the setup file in use.
// The save buttons later build their path from this shared text, which is cut to its buffer's
// size.
void SetupFileList::OnPageLeave() {
    const char* selected = GetSelectedText();
    const std::string chosen =
        selected != nullptr ? std::string(selected) : BareName(gAutoLoadList.currentFile.Text());
    std::snprintf(gTextInputs.setupSaveName, sizeof gTextInputs.setupSaveName, "%s", chosen.c_str());
}

void SetupFileList::OnDragStart() {
    if (manager == nullptr) {
        return;
    }
    int x = 0;
    int y = 0;
    manager->GetPointer(x, y);
    const char* selected = GetSelectedText();
    // A drag starts only from the icon column, and only with a row selected; a press on the name
    // itself does not start one.
    if (x >= left + kSetupIconColumn || selected == nullptr) {
        return;
    }
    // The name is kept in a member because the manager is given a pointer to its characters, and a
    // local string would be gone once this method returns.
    dragged = selected;
    manager->SetDragData(kSetupDragType, dragged.data(), static_cast<int>(dragged.size()) + 1,
                         manager->LoadSurface(kFileIcon, false));
}

int SetupFileList::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    rowIndent = kSetupIconColumn;
    SelectBoxGizmo::DrawContents(outTop, outBottom, outLeft, outRight);
    if (manager == nullptr || rowHeight <= 0) {
        return 0;
    }
    const int clip[4] = {top, bottom, left, right};
    for (int k = 0; k < visibleRows && firstRow + k < RowCount(); ++k) {
        const int y = rowHeight * k + extraTopOffset + topMargin + top;
        const bool chosen = firstRow + k == selectedRow;
        BlitClipped(manager, manager->LoadSurface(chosen ? kChosenFileIcon : kFileIcon, false), left + 2, y,
                    clip);
    }
    return 0;
}

void SetupFileList::Refill() {
    Clear();
    for (int i = 0; i < gSetupBrowser.GetFileCount(); ++i) {
        const char* file = gSetupBrowser.GetFileName(i);
        if (file == nullptr) {
            continue;
        }
        // Only the last extension goes, so "wet.v2.svm" is listed as "wet.v2". SetupPathOfName
        // adds ".svm" again, which is how a row's text leads back to its file.
        std::string shown = file;
        if (const size_t dot = shown.rfind('.'); dot != std::string::npos) {
            shown.resize(dot);
        }
        AddRow(shown.c_str(), nullptr, nullptr, nullptr, false);
    }
}

// BuildGarageGizmo makes a button only for the indices listed here, so a new action needs a case
// here as well as in OnReleased or Act.
bool GarageButton::Handles(int index) {
    switch (index) {
    case kExit:
    case kLoadDefault:
    case kLoadSetup:
    case kSaveSetup:
    case kSaveConfirmation:
    case kToDeleteSetup:
    case kDeleteSetup:
    case kSetAsDefault:
    case kNavigateToMonitor:
    case kTelemetryToggle:
        return true;
    default:
        return false;
    }
}

// The branches that switch to another page return -1, and the rest return 0. kToDeleteSetup has no
// case of its own: it acts on a dropped setup and not on a click.
int GarageButton::OnReleased() {
    switch (typeIndex) {
    case kExit:
    case kNavigateToMonitor:
        // The car the player drives next takes what the garage holds.
        gAutoLoadList.ApplyToPlayerCar();
        gOptions.ShowGridPage();
        return -1;
    case kLoadDefault:
        gAutoLoadList.ResetCurrent();
        gGarageSetup.UpdateEstimates(GarageDisplayContext());
        TRACE(2, "The garage returns to the default setup");
        Splash(*this, "Default Loaded");
        return 0;
    case kLoadSetup:
    case kDeleteSetup:
    case kSetAsDefault:
        return Act(SelectedSetupPath(*this));
    case kTelemetryToggle:
        if (!gTelemetryLog.LaunchViewer()) {
            TRACE(1, "The garage could not start the telemetry viewer");
        }
        return 0;
    case kSaveSetup: {
        const std::string path = SetupPathOfName(gTextInputs.setupSaveName);
        if (path.empty()) {
            return 0;
        }
        // An existing file is not overwritten directly. The overwrite page is shown instead, and
        // its kSaveConfirmation button builds the path again from the same shared name and saves
        // without this test.
        if (FileExists(path)) {
            ShowPage(*this, kOverwritePage);
            return -1;
        }
        Save(path);
        return 0;
    }
    case kSaveConfirmation: {
        const std::string path = SetupPathOfName(gTextInputs.setupSaveName);
        if (!path.empty()) {
            Save(path);
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Carries out the button's action for a click, with the selected setup, and for a drop, with the
// dragged one. An empty path means there is no setup to act on.
int GarageButton::Act(const std::string& path) {
    if (path.empty()) {
        return 0;
    }
    switch (typeIndex) {
    case kLoadSetup:
        if (gAutoLoadList.LoadSetup(path.c_str(), true) != 0) {
            // The garage keeps the setup it held; the player hears why nothing changed.
            TRACE(1, "The garage could not load the setup %s: the file is damaged",
                  FileSystemPath(path.c_str()).c_str());
            ShowPage(*this, kDamagedPage);
            return -1;
        }
        TRACE(2, "The garage loaded the setup %s", FileSystemPath(path.c_str()).c_str());
        return 0;
    case kDeleteSetup:
    case kToDeleteSetup:
        // Named before it goes: a file that is gone is no longer found under the name it had.
        if (const std::string file = FileSystemPath(path.c_str()); RemoveFile(path.c_str())) {
            TRACE(2, "The garage deleted the setup %s", file.c_str());
            // The browser and the auto-load list are brought up to date only after the file has
            // really been removed, so a failed deletion leaves both as they were.
            gSetupBrowser.Rescan();
            gAutoLoadList.RemoveFile(path.c_str());
        }
        return 0;
    case kSetAsDefault:
        gAutoLoadList.AddOrUpdate(path.c_str(), nullptr, true);
        TRACE(2, "The garage makes %s the track's default setup", path.c_str());
        return 0;
    default:
        return 0;
    }
}

bool GarageButton::CanDrop(const char* dragType) {
    const bool takes = typeIndex == kLoadSetup || typeIndex == kToDeleteSetup || typeIndex == kSetAsDefault;
    return takes && dragType != nullptr && std::strcmp(dragType, kSetupDragType) == 0;
}

bool GarageButton::Drop(const char* dragType, void* source, int /*value*/) {
    if (!CanDrop(dragType) || source == nullptr) {
        return false;
    }
    // The dragged name decides the setup, whatever row is selected. The drop counts as taken even
    // if the action then fails, since Act's result is not passed on.
    Act(SetupPathOfName(static_cast<const char*>(source)));
    return true;
}

// Ties the phase gizmos to the session state: the "Dyn" pair shows while it is running and the
// setup pair while it is in setup. An index outside these four is shown in both phases.
bool PhaseGizmoShown(int index) {
    switch (index) {
    case PhaseOnlyGizmo<ButtonGizmo>::kDynButton:
    case PhaseOnlyGizmo<ButtonGizmo>::kDynPicture:
        return gSession.State() == kStateRunning;
    case PhaseOnlyGizmo<ButtonGizmo>::kSetupButton:
    case PhaseOnlyGizmo<ButtonGizmo>::kSetupPicture:
        return gSession.State() == kStateSetup;
    default:
        return true;
    }
}

int GarageButton::OnSync() {
    switch (typeIndex) {
    case kLoadSetup:
    case kDeleteSetup:
    case kToDeleteSetup:
    case kSetAsDefault: {
        const SetupFileList* list = FileList(*this);
        // The buttons that act on the selection are disabled both when nothing is selected and
        // when there is no file list to ask.
        SetDisabled(list == nullptr || list->GetSelectedText() == nullptr);
        break;
    }
    case kSaveSetup:
        SetDisabled(gTextInputs.setupSaveName[0] == '\0');
        break;
    default:
        break;
    }
    return 0;
}

// Returns a copy of the shared notes. The cursor, the anchor and the line starts are character
// offsets into this text, so they have to be set anew when it changes.
const std::string GarageNotepad::Text() const {
    return gGarageSetup.notes.Text();
}

// Line breaks are taken out before measuring, as DrawContents does before drawing. As a side
// effect font 1 becomes the current font, so a caller that draws has to choose its font
// afterwards.
int GarageNotepad::MeasureWidth(const std::string& piece) const {
    std::string shown = piece;
    shown.erase(std::remove(shown.begin(), shown.end(), kLineBreak), shown.end());
    if (manager == nullptr) {
        return 0;
    }
    manager->SetCurrentFont(FontName(1));
    int w = 0;
    int h = 0;
    manager->MeasureText(shown.c_str(), &w, &h, false);
    return w;
}

// Resets the cursor and view and works out the sizes the other methods rely on. lineHeight and
// visibleLines are kept at 1 or more because PositionAt divides by the first and clamps with the
// second.
int GarageNotepad::Refresh() {
    laidOut = Text();
    cursor = anchor = firstLine = 0;
    thumbOffset = 0;
    pressMode = kNoPress;
    lineHeight = 1;
    if (manager != nullptr) {
        manager->SetCurrentFont(FontName(1));
        int w = 0;
        int h = 0;
        manager->MeasureText("Ttgjz", &w, &h, false);
        lineHeight = std::max(h, 1);
    }
    visibleLines = std::max((Height() - 2 * kMargin) / lineHeight, 1);
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    // Points 0 and 1 are taken as the track's corners. The text then ends before the bar: with
    // left at 100 and the track starting at 300, it gets 200 less two margins. Without usable
    // points there is no track, and the text takes the gizmo's whole width less the margins.
    if (GetPoint(0, x0, y0) && GetPoint(1, x1, y1) && x1 > x0) {
        scrollLeft = x0;
        scrollRight = x1;
        scrollTop = y0;
        scrollBottom = y1;
        textWidth = std::max(x0 - 2 * kMargin - left, 1);
    } else {
        scrollLeft = scrollRight = scrollTop = scrollBottom = 0;
        textWidth = std::max(Width() - 2 * kMargin, 1);
    }
    int x3 = 0;
    int y3 = 0;
    thumbHeight = GetPoint(3, x3, y3) ? kThumbHeight : 0;
    // This is the distance the thumb's top can travel, not the height of the track: a track from
    // 20 to 220 with a thumb 30 high leaves 170.
    trackLength = std::max(scrollBottom - thumbHeight - scrollTop, 0);
    return 0;
}

// Edits go through here so that laidOut matches the notes again. Otherwise SyncWithData would take
// the player's own typing for another setup's notes and send the cursor to the start. The text is
// read back, so laidOut equals what the notes actually kept.
void GarageNotepad::StoreNotes(const std::string& text) {
    gGarageSetup.notes.Assign(text.c_str());
    laidOut = Text();
}

int GarageNotepad::SyncWithData() {
    if (Text() != laidOut) {
        // Another setup's notes: a cursor or view kept from the old ones may lie past their end.
        laidOut = Text();
        cursor = anchor = firstLine = 0;
        blinkClock = 0.0f;
        ScrollLines(0);
    }
    return 0;
}

void GarageNotepad::ScrollLines(int lines) {
    const int count = static_cast<int>(LineStarts().size());
    firstLine = std::clamp(firstLine + lines, 0, count - 1);
    thumbOffset = count > 1 ? (trackLength * firstLine + (count - 1) / 2) / (count - 1) : 0;
    thumbOffset = std::clamp(thumbOffset, 0, trackLength);
    Invalidate(true);
}

void GarageNotepad::FollowThumb() {
    const int count = static_cast<int>(LineStarts().size());
    if (trackLength > 0) {
        firstLine = std::clamp(((count - 1) * thumbOffset + trackLength / 2) / trackLength, 0, count - 1);
    }
    Invalidate(true);
}

void GarageNotepad::HoldFor(float seconds, int x, int y) {
    repeatTimer += seconds;
    switch (pressMode) {
    case kSelecting: {
        // Only the cursor follows the pointer. The anchor stays where the press began, and the
        // text between them is the selection.
        const int moved = PositionAt(x, y);
        if (moved != cursor) {
            cursor = moved;
            Invalidate(true);
        }
        if (repeatTimer > kLineRepeat) {
            repeatTimer -= kLineRepeat;
            const int textTop = top + kMargin;
            const int textBottom = textTop + visibleLines * lineHeight;
            if (y <= textTop) {
                ScrollLines(-1);
                // PositionAt finds only lines in the view, so after a scroll the cursor is looked
                // up again to carry the selection onto the line that has just appeared.
                cursor = PositionAt(x, y);
            } else if (y >= textBottom) {
                ScrollLines(1);
                cursor = PositionAt(x, y);
            }
        }
        break;
    }
    case kScrollUp:
    case kScrollDown:
        // The time left over is carried on: a frame lasting three and a half intervals scrolls
        // three lines and keeps the half for the next one.
        while (repeatTimer > kLineRepeat) {
            repeatTimer -= kLineRepeat;
            ScrollLines(pressMode == kScrollUp ? -1 : 1);
        }
        break;
    case kThumbDrag:
        // thumbGrip is the pointer's height less the thumb's offset at the press, so the thumb
        // stays under the hand: pressed at 150 with offset 40, the grip is 110, and moving to 160
        // gives offset 50.
        thumbOffset = std::clamp(y - thumbGrip, 0, trackLength);
        FollowThumb();
        break;
    case kPaging:
        while (repeatTimer > kPageRepeat) {
            repeatTimer -= kPageRepeat;
            // Worked out anew for each page, since ScrollLines moves the thumb. Paging stops once
            // the thumb has reached the pointer.
            const int thumbTop = scrollTop + thumbOffset;
            if (y < thumbTop) {
                ScrollLines(-visibleLines);
            } else if (y > thumbTop + thumbHeight) {
                ScrollLines(visibleLines);
            }
        }
        break;
    default:
        break;
    }
}

// Returns where the line beginning at start ends, which is also where the next one starts. For a
// start inside the text the result lies beyond start, and LineStarts needs this to come to an end.
int GarageNotepad::LineEnd(int start) const {
    const std::string text = Text();
    const int length = static_cast<int>(text.size());
    if (start >= length) {
        return start;
    }
    int end = start;
    // Finds the longest fitting piece with six measurements by adding ever smaller steps. If 45
    // characters fit, the steps 32, 8, 4 and 1 are taken and 16 and 2 refused. The steps add up to
    // 63, so no longer piece is tried even when the width would allow it.
    for (int step : {32, 16, 8, 4, 2, 1}) {
        while (end + step <= length &&
               MeasureWidth(text.substr(static_cast<size_t>(start),
                                        static_cast<size_t>(end + step - start))) <= textWidth) {
            end += step;
        }
    }
    if (end < length) {
        // Words stay whole: the line ends after its last blank or break, when it has one.
        for (int k = end; k > start; --k) {
            // The scan begins at the first character that did not fit. If that is a blank it still
            // goes to this line, so the next one starts with a word: with "fast lap" and room for
            // four characters, the line ends at 5.
            if (text[static_cast<size_t>(k)] == ' ' || text[static_cast<size_t>(k)] == kLineBreak) {
                end = k + 1;
                break;
            }
        }
    }
    // Measuring ignores breaks, so the fitted piece may run across one. The first break in it ends
    // the line and belongs to it.
    for (int k = start; k < end; ++k) {
        if (text[static_cast<size_t>(k)] == kLineBreak) {
            end = k + 1;
            break;
        }
    }
    // A character wider than the whole width still takes a line of its own.
    return std::min(std::max(end, start + 1), length);
}

// Lays the whole text out again at each call. The list has at least the entry 0, even for empty
// notes, so callers can take count - 1 as the last line. The word "ab" and a closing break give
// the starts 0 and 3.
std::vector<int> GarageNotepad::LineStarts() const {
    const std::string text = Text();
    const int length = static_cast<int>(text.size());
    std::vector<int> starts{0};
    for (int start = 0; start < length;) {
        const int end = LineEnd(start);
        if (end >= length) {
            // After a closing break the cursor has an empty line of its own.
            if (text.back() == kLineBreak) {
                starts.push_back(length);
            }
            break;
        }
        starts.push_back(end);
        start = end;
    }
    return starts;
}

int GarageNotepad::LineOf(int position) const {
    const std::vector<int> starts = LineStarts();
    int line = 0;
    for (int i = 0; i < static_cast<int>(starts.size()); ++i) {
        if (starts[static_cast<size_t>(i)] <= position) {
            line = i;
        }
    }
    return line;
}

// Finds the text position nearest a point. The height is limited first to the rows in the view and
// then to the lines that exist, so a point above or below the text still gives a position.
int GarageNotepad::PositionAt(int x, int y) const {
    const std::string text = Text();
    const std::vector<int> starts = LineStarts();
    const int lines = static_cast<int>(starts.size());
    int line = (y - top - kMargin) / lineHeight;
    line = std::clamp(line, 0, visibleLines - 1) + firstLine;
    line = std::clamp(line, 0, lines - 1);
    const int start = starts[static_cast<size_t>(line)];
    const bool last = line == lines - 1;
    const int end = last ? static_cast<int>(text.size()) : starts[static_cast<size_t>(line + 1)];
    const int wanted = x - left - kMargin;
    for (int p = start; p <= end; ++p) {
        const int width =
            MeasureWidth(text.substr(static_cast<size_t>(start), static_cast<size_t>(p - start)));
        if (width >= wanted) {
            if (p > start) {
                const int before =
                    MeasureWidth(text.substr(static_cast<size_t>(start), static_cast<size_t>(p - 1 - start)));
                // The nearer side of the character wins: with edges at 20 and 30, a point at 24
                // goes before the character and one at 26 after it.
                if ((before + width) / 2 >= wanted) {
                    return p - 1;
                }
            }
            return p;
        }
    }
    // Past the end of a line that is not the last: before its break or wrapping blank.
    return last ? end : std::max(end - 1, start);
}

// The selection can run either way from the anchor, so its ends are sorted first. Cursor and
// anchor then meet where the removed text began.
void GarageNotepad::DeleteSelection() {
    const int from = std::min(anchor, cursor);
    const int to = std::max(anchor, cursor);
    if (from == to) {
        return;
    }
    std::string text = Text();
    text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    StoreNotes(text);
    cursor = anchor = from;
}

void GarageNotepad::Insert(char c) {
    DeleteSelection();
    // The text is read only after DeleteSelection, which may have shortened it and moved the
    // cursor. A typed character therefore replaces the selection.
    std::string text = Text();
    text.insert(static_cast<size_t>(cursor), 1, c);
    StoreNotes(text);
    anchor = ++cursor;
}

// PositionAt looks a line up by its row in the view. The target is therefore made the first line
// for that one call, so that the top of the text stands for it, and the view is put back
// afterwards. Moves past either end stop at the first or last line.
void GarageNotepad::MoveLines(int lines) {
    const std::string text = Text();
    const std::vector<int> starts = LineStarts();
    const int line = LineOf(cursor);
    const int x = MeasureWidth(text.substr(static_cast<size_t>(starts[static_cast<size_t>(line)]),
                                           static_cast<size_t>(cursor - starts[static_cast<size_t>(line)])));
    const int target = std::clamp(line + lines, 0, static_cast<int>(starts.size()) - 1);
    const int keptFirst = firstLine;
    // The position nearest the same x on the target line, as a click there would find it.
    firstLine = target;
    cursor = PositionAt(left + kMargin + x, top + kMargin);
    firstLine = keptFirst;
}

void GarageNotepad::KeepCursorVisible() {
    const int line = LineOf(cursor);
    if (line < firstLine) {
        firstLine = line;
    } else if (line >= firstLine + visibleLines) {
        firstLine = line - visibleLines + 1;
    }
    // The thumb where the view now is.
    ScrollLines(0);
}

// Works through the frame's key codes in order, and reads the length anew for each because the one
// before may have changed the text. It returns true whatever the keys were, unknown ones included.
bool GarageNotepad::OnKeys(const uint16_t* codes, int count) {
    for (int i = 0; codes != nullptr && i < count; ++i) {
        const int length = static_cast<int>(Text().size());
        const uint16_t key = codes[i] & Keyboard::kScanCodeMask;
        // A move ends the selection at once: a character typed after it in the same frame goes in at the
        // cursor instead of replacing what the move passed over.
        const bool move = key == kUp || key == kDown || key == kPageUp || key == kPageDown || key == kLeft ||
                          key == kRight || key == kHome || key == kEnd;
        if (move) {
            anchor = cursor;
        }
        switch (key) {
        case kEscape:
        case kInsert:
            break;
        case kBackspace:
            if (cursor > 0) {
                std::string text = Text();
                text.erase(static_cast<size_t>(cursor - 1), 1);
                StoreNotes(text);
                anchor = --cursor;
            }
            break;
        case kTab:
            Insert(' ');
            break;
        case kEnter:
            Insert(kLineBreak);
            break;
        case kUp:
            MoveLines(-1);
            break;
        case kDown:
            MoveLines(1);
            break;
        case kPageUp:
            MoveLines(-visibleLines);
            break;
        case kPageDown:
            MoveLines(visibleLines);
            break;
        case kLeft:
            cursor = std::max(cursor - 1, 0);
            break;
        case kHome:
            cursor = 0;
            break;
        case kRight:
            cursor = std::min(cursor + 1, length);
            break;
        case kEnd:
            cursor = length;
            break;
        case kDelete:
            if (anchor != cursor) {
                DeleteSelection();
            } else if (cursor < length) {
                std::string text = Text();
                text.erase(static_cast<size_t>(cursor), 1);
                StoreNotes(text);
            }
            break;
        default:
            // The full code is passed on here, not the masked key, so the bits outside the mask
            // remain available for choosing the character. Zero means that the key types nothing.
            if (const uint8_t c = gHWInput.ScanCodeToChar(codes[i]); c != 0) {
                Insert(static_cast<char>(c));
            }
            break;
        }
        if (move) {
            anchor = cursor;
        }
    }
    // After the keys no selection is left, the blink restarts so that the caret is visible at
    // once, and the view follows the cursor.
    anchor = cursor;
    blinkClock = 0.0f;
    KeepCursorVisible();
    gGarageSetup.dirty = 1;
    Invalidate(true);
    return true;
}

int GarageNotepad::OnClick() {
    if (manager == nullptr) {
        return 0;
    }
    int x = 0;
    int y = 0;
    manager->GetPointer(x, y);
    // The first repeat comes a full interval after the press, since the press itself already
    // scrolls one step below.
    repeatTimer = 0.0f;
    // The areas are tested in order: left of the bar is text, then the up arrow above the track,
    // the down arrow below it, the track beside the thumb, and finally the thumb. pressMode
    // records the choice for HoldFor, and state lights the arrow in DrawContents.
    if (!HasScrollBar() || x < scrollLeft) {
        pressMode = kSelecting;
        cursor = anchor = PositionAt(x, y);
        blinkClock = 0.0f;
        manager->SetKeyboardFocus(this);
    } else if (y < scrollTop) {
        pressMode = kScrollUp;
        state = 1;
        ScrollLines(-1);
    } else if (y > scrollBottom) {
        pressMode = kScrollDown;
        state = 2;
        ScrollLines(1);
    } else if (y < scrollTop + thumbOffset || y > scrollTop + thumbOffset + thumbHeight) {
        pressMode = kPaging;
        ScrollLines(y < scrollTop + thumbOffset ? -visibleLines : visibleLines);
    } else {
        pressMode = kThumbDrag;
        thumbGrip = y - thumbOffset;
    }
    Invalidate(true);
    OnClicked();
    return 0;
}

int GarageNotepad::OnDrag() {
    if (pressMode != kNoPress && manager != nullptr) {
        int x = 0;
        int y = 0;
        manager->GetPointer(x, y);
        HoldFor(manager->FrameTime(), x, y);
    }
    return 0;
}

int GarageNotepad::OnRelease() {
    pressMode = kNoPress;
    state = 0;
    Invalidate(true);
    OnReleased();
    return 0;
}

int GarageNotepad::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    if (manager == nullptr) {
        return 0;
    }
    DrawStateFrame(0, false, kOwnCoordinate, kOwnCoordinate, kOwnCoordinate, kOwnCoordinate);
    const std::string text = Text();
    const std::vector<int> starts = LineStarts();
    const int lines = static_cast<int>(starts.size());
    const int from = std::min(anchor, cursor);
    const int to = std::max(anchor, cursor);
    const bool focused = manager->GetKeyboardFocus() == this;
    blinkClock += manager->FrameTime();
    // The caret shows for the first half of each second: a clock of 2.3 shows it and 2.7 hides it.
    // Setting the clock to 0 after a key or click therefore makes it appear at once.
    const bool caretShown = focused && std::fmod(blinkClock, 1.0f) < 0.5f;
    for (int line = firstLine; line < lines && line < firstLine + visibleLines; ++line) {
        const int start = starts[static_cast<size_t>(line)];
        const int end =
            line + 1 < lines ? starts[static_cast<size_t>(line + 1)] : static_cast<int>(text.size());
        const int y = top + kMargin + (line - firstLine) * lineHeight;
        int x = left + kMargin;
        // Before the selection, the selection on white in the second font, the rest.
        const int cuts[4] = {start, std::clamp(from, start, end), std::clamp(to, start, end), end};
        // Clamping the selection to the line makes the parts that do not apply empty. For a line
        // from 10 to 20 and a selection from 14 to 30, the cuts are 10, 14, 20 and 20: four
        // characters plain, six selected and no rest.
        for (int part = 0; part < 3; ++part) {
            std::string piece = text.substr(static_cast<size_t>(cuts[part]),
                                            static_cast<size_t>(cuts[part + 1] - cuts[part]));
            piece.erase(std::remove(piece.begin(), piece.end(), kLineBreak), piece.end());
            if (piece.empty()) {
                continue;
            }
            const int width = MeasureWidth(piece);
            if (part == 1) {
                manager->DrawBevelBox(y, y + lineHeight, x, x + width, 0xFFFFFFFF, 0xFFFFFFFF);
            }
            // This has to come after MeasureWidth, which makes font 1 current. The step to the
            // next piece also uses the width in font 1, so selecting text does not shift what
            // follows it.
            manager->SetCurrentFont(FontName(part == 1 ? 2 : 1));
            GuiTextBox box;
            box.text = piece.c_str();
            box.top = y;
            box.bottom = y + lineHeight;
            box.left = x;
            box.right = right;
            manager->DrawTextLeft(box);
            x += width;
        }
        if (caretShown && LineOf(cursor) == line) {
            const int caretX =
                left + kMargin +
                MeasureWidth(text.substr(static_cast<size_t>(start), static_cast<size_t>(cursor - start)));
            manager->DrawBevelBox(y, y + lineHeight, caretX, caretX + 1, 0xFF000000, 0xFF000000);
        }
    }
    if (HasScrollBar()) {
        // The arrows' boxes above and below the track (lit while held), the track and its thumb.
        constexpr uint32_t kArrow = 0xFF30507A;
        constexpr uint32_t kArrowHeld = 0xFF6080B0;
        constexpr uint32_t kEdge = 0xFFA0C0F0;
        manager->DrawBevelBox(top, scrollTop, scrollLeft, scrollRight, state == 1 ? kArrowHeld : kArrow,
                              kEdge);
        manager->DrawBevelBox(scrollBottom, bottom, scrollLeft, scrollRight, state == 2 ? kArrowHeld : kArrow,
                              kEdge);
        if (thumbHeight > 0) {
            const int thumbTop = scrollTop + thumbOffset;
            // Without a picture for the thumb, a plain box is drawn in its place.
            if (GetStateFrame(3) != nullptr) {
                DrawStateFrame(3, false, thumbTop, thumbTop + thumbHeight, scrollLeft, scrollRight);
            } else {
                manager->DrawBevelBox(thumbTop, thumbTop + thumbHeight, scrollLeft, scrollRight, kArrowHeld,
                                      kEdge);
            }
        }
    }
    outTop = top;
    outBottom = bottom;
    outLeft = left;
    outRight = right;
    return 0;
}

// The wheel readouts are numbered in runs of four, so the remainder is the wheel in each group: an
// index 5 above kFirstTyres is wheel 1.
GarageReadoutList::GarageReadoutList(int index)
    : AppCatalogued(index), wheel(index == kEngine ? kEngineWheel : (index - kFirstTyres) % 4) {}

int GarageReadoutList::Refresh() {
    SelectBoxGizmo::Refresh();
    Rebuild();
    return 0;
}

// Each readout has a changed flag in the shared setup, and the rows are rebuilt only when it is
// set. The comparisons rely on the index groups following one another as tyres, brakes and wear,
// and on the engine being tested first.
int GarageReadoutList::SyncWithData() {
    FollowPlayerUnits();
    const int index = typeIndex;
    bool due = false;
    if (index == kEngine) {
        due = gGarageSetup.carTemperatureChanged != 0;
    } else if (index < kFirstBrakes) {
        due = gGarageSetup.tireTemperatureChanged[wheel] != 0;
    } else if (index < kFirstWear) {
        due = gGarageSetup.wheelTemperatureChanged[wheel] != 0;
    } else {
        due = gGarageSetup.wheelLengthChanged[wheel] != 0;
    }
    if (due) {
        Rebuild();
    }
    return SelectBoxGizmo::SyncWithData();
}

void GarageReadoutList::Rebuild() {
    Clear();
    char line[kLineSize] = {};
    const int index = typeIndex;
    if (index == kEngine) {
        gGarageSetup.FormatTemperature(gGarageSetup.carTemperatureReadout, line, sizeof line);
        gGarageSetup.carTemperatureChanged = 0;
        AddRow(line, nullptr, nullptr, nullptr, false);
    } else if (index < kFirstBrakes) {
        // The horizontal layout puts the tyre on one row, asked for with zone 3. Otherwise zones
        // 2, 1 and 0 get a row each, and wheel 1 alone has a row with the unit above them, which
        // makes four rows there and three for the other wheels.
        if (gPlayerFile.horizontalTireTemps.value != 0) {
            gGarageSetup.FormatTireTemperatures(wheel, 3, line, sizeof line);
            AddRow(line, nullptr, nullptr, nullptr, false);
        } else {
            if (wheel == 1) {
                gGarageSetup.FormatTemperatureUnit(line, sizeof line, nullptr);
                AddRow(line, nullptr, nullptr, nullptr, false);
            }
            for (int zone = 2; zone >= 0; --zone) {
                gGarageSetup.FormatTireTemperatures(wheel, zone, line, sizeof line);
                AddRow(line, nullptr, nullptr, nullptr, false);
            }
        }
    } else if (index < kFirstWear) {
        gGarageSetup.FormatTemperature(gGarageSetup.wheelTemperatureReadout[wheel], line, sizeof line);
        gGarageSetup.wheelTemperatureChanged[wheel] = 0;
        AddRow(line, nullptr, nullptr, nullptr, false);
    } else {
        gGarageSetup.FormatWheelLength(wheel, line, sizeof line);
        gGarageSetup.wheelLengthChanged[wheel] = 0;
        AddRow(line, nullptr, nullptr, nullptr, false);
    }
    Invalidate(true);
}

// The tests run in order and the first match decides. The caller receives a newly made gizmo, or
// null for an index that none of the tests accepts.
Gizmo* BuildGarageGizmo(int index) {
    if (index >= GarageReadoutList::kEngine && index <= GarageReadoutList::kLast) {
        return new GarageReadoutList(index);
    }
    if (index == VehicleDisplayGizmo::kIndex) {
        return new VehicleDisplayGizmo();
    }
    if (index == MainPageVehicleDisplay::kMainPageIndex) {
        return new MainPageVehicleDisplay();
    }
    if (index == GarageNotepad::kIndex) {
        return new GarageNotepad();
    }
    if (index >= BasicSetupSlider::kFirst && index <= BasicSetupSlider::kLast) {
        return new BasicSetupSlider(index);
    }
    if (GarageSetupSpinBox::Handles(index)) {
        return new GarageSetupSpinBox(index);
    }
    if (index >= GarageEstimateText::kFirst && index <= GarageEstimateText::kLast) {
        return new GarageEstimateText(index);
    }
    if (index == SetupFolderList::kIndex) {
        return new SetupFolderList();
    }
    if (index == SetupFileList::kIndex) {
        return new SetupFileList();
    }
    if (GarageButton::Handles(index)) {
        return new GarageButton(index);
    }
    if (index == PhaseOnlyGizmo<ButtonGizmo>::kDynButton ||
        index == PhaseOnlyGizmo<ButtonGizmo>::kSetupButton) {
        return new PhaseOnlyGizmo<ButtonGizmo>(index, false, false);
    }
    // The phase indices are named through the ButtonGizmo variant even here, where a PictureGizmo
    // is built, and PhaseGizmoShown uses the same names.
    if (index == PhaseOnlyGizmo<ButtonGizmo>::kDynPicture ||
        index == PhaseOnlyGizmo<ButtonGizmo>::kSetupPicture) {
        return new PhaseOnlyGizmo<PictureGizmo>(index);
    }
    return nullptr;
}

/*
 * Runs the replay pages of the menus: it lists, plays, renames and deletes the files of the replay
 * folder, steers a running replay and sets the sound levels. The list makes itself known through
 * ReplayFileList::current; the list and rename buttons act on its selected row and rebuild it
 * after changing the folder. Playing hands the path to the replay controller and then switches the
 * game mode and front-end state. The viewer's bar, position slider and status texts all work on
 * that one controller, reading its time and mode afresh, while the sound gizmos change the player
 * file directly.
 */
#include "gui/replay_gizmos.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "audio/commentary.h"
#include "audio/sound.h"
#include "core/config.h"
#include "core/dir_listing.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_man.h"
#include "gui/options.h"
#include "gui/replay_display.h"
#include "gui/text_input_gizmos.h"
#include "platform/files.h"
#include "presentation/camera.h"
#include "replay/replay.h"
#include "replay/vcr_file.h"
#include "vehicle/dynman.h"

namespace {

constexpr const char* kExtension = ".Vcr";
// The game mode the menus run a replay in: no session monitor, the viewer's page over it.
constexpr int32_t kReplayGameMode = 6;
// Seconds from 1601-01-01 (file times) to 1970-01-01.
constexpr uint64_t kFileTimeToUnix = 11644473600ULL;

// A file time as a local date and time, "YYYY-MM-DD HH:MM".
std::string DateOf(uint64_t fileTime) {
    // File times count steps of 100 nanoseconds, ten million to the second.
    const std::time_t seconds = static_cast<std::time_t>(fileTime / 10000000ULL - kFileTimeToUnix);
    std::tm local{};
    // For a time before 1970 the unsigned subtraction above wraps round, so its result must not be
    // used. The test repeats the division to catch that.
    if (fileTime / 10000000ULL < kFileTimeToUnix || localtime_r(&seconds, &local) == nullptr) {
        return "----";
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// Seconds as minutes and seconds, "M:SS".
std::string LengthOf(float seconds) {
    // Rounded before it is split, so that 59.6 seconds become 60 and show as "1:00", not "0:60".
    // Negative lengths count as 0.
    const int whole = static_cast<int>(std::max(0.0f, seconds) + 0.5f);
    char text[24];
    std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

// The track a scene file stands for: its base name without the extension.
std::string TrackOf(const std::string& scene) {
    std::string track = scene;
    // Only the last extension goes, so "a.b.scn" gives "a.b". A dot in first place is kept, or
    // nothing would be left of the name.
    if (const size_t dot = track.rfind('.'); dot != std::string::npos && dot > 0) {
        track.resize(dot);
    }
    return track.empty() ? "?" : track;
}

// File names are appended to this directly, so it has to end in a separator.
std::string ReplayFolder() {
    return gConfig.ReplayFolder();
}

ReplayController& Replay() {
    return gReplayController;
}

} // namespace

// The list.

ReplayFileList* ReplayFileList::current = nullptr;

ReplayFileList::ReplayFileList() : AppCatalogued(kIndex) {
    current = this;
}

ReplayFileList::~ReplayFileList() {
    // A newer list may have taken over by now, and destroying an older one must not unhook it from
    // the buttons.
    if (current == this) {
        current = nullptr;
    }
}

int ReplayFileList::SyncWithData() {
    // The list being synced takes over, so the buttons act on it even if another one was created
    // later.
    current = this;
    // The folder is scanned once per kRefreshPeriod rather than every frame, so files added or
    // removed from outside show up with that delay. The buttons call Rebuild themselves and do not
    // wait for it.
    countdown -= static_cast<float>(gClock.frameTime);
    if (countdown <= 0.0f) {
        Rebuild();
        countdown = kRefreshPeriod;
    }
    return 0;
}

void ReplayFileList::OnPageLeave() {
    // Leaving the page puts the selected name into the rename field, as the text to start from.
    // Without a selection the field keeps what it had.
    if (const char* selected = SelectedName(); selected != nullptr) {
        std::snprintf(gTextInputs.replayRename, sizeof gTextInputs.replayRename, "%s", selected);
    }
}

// Gives an empty string when there is no name or its escaped form cannot be made. The rename gives
// up on an empty path.
std::string ReplayFileList::PathOf(const char* name) {
    char escaped[512];
    if (name == nullptr || !EscapeFileName(name, escaped, sizeof escaped)) {
        return {};
    }
    return ReplayFolder() + escaped + kExtension;
}

void ReplayFileList::Rebuild() {
    // Copied into a string of its own, since SelectedName points into entries_, which is emptied
    // just below.
    const std::string selected = SelectedName() != nullptr ? SelectedName() : "";
    Clear();
    entries_.clear();
    const std::string folder = ReplayFolder();
    DirListing listing;
    listing.Scan("*.Vcr", false, gConfig.ReplayFolder(), true);
    listing.Sort(kDirSortByName);
    std::string shown;
    // Takes only the files met in this scan and replaces cache_ at the end, so files that are gone
    // drop out of the cache.
    std::map<std::string, Cached> seen;
    for (bool more = listing.First(); more; more = listing.Next()) {
        const platform::FindData* found = listing.CurrentFindData();
        const char* file = listing.CurrentFileName();
        if (found == nullptr || file == nullptr) {
            continue;
        }
        char shownName[kNameSize * 2];
        UnescapeFileName(file, shownName, sizeof shownName);
        // Cuts at the last dot only, so a file "Lap.2.Vcr" is shown as "Lap.2".
        if (char* dot = std::strrchr(shownName, '.'); dot != nullptr) {
            *dot = '\0';
        }
        if (shownName[0] == '\0') {
            continue;
        }
        // A file read before and unchanged since shows what it showed; the others are read now.
        Cached entry;
        const auto known = cache_.find(file);
        // Both time and size must match. Failed reads are cached as well, so a damaged file is not
        // opened again on every refresh.
        if (known != cache_.end() && known->second.writeTime == found->lastWriteTime &&
            known->second.size == found->size) {
            entry = known->second;
        } else {
            entry.writeTime = found->lastWriteTime;
            entry.size = found->size;
            VcrFile::Summary summary;
            entry.readable = VcrFile::ReadSummary((folder + file).c_str(), summary);
            if (!entry.readable) {
                entry.columns = "unreadable\t" + DateOf(found->lastWriteTime);
            } else if (gSceneList.FindByFile(summary.scene.c_str()) < 0) {
                // Its cars would drive over whichever circuit is chosen: it cannot be played, and says why in
                // place of its length.
                entry.readable = false;
                entry.columns =
                    TrackOf(summary.scene) + "\t" + DateOf(found->lastWriteTime) + "\tnot installed";
            } else {
                entry.columns = TrackOf(summary.scene) + "\t" + DateOf(found->lastWriteTime) + "\t" +
                                LengthOf(summary.length);
            }
        }
        seen[file] = entry;
        // Tabs part the columns: name, track, date, length. An unreadable file has "unreadable" in
        // place of its track and no length.
        const std::string row = std::string(shownName) + "\t" + entry.columns;
        AddRow(row.c_str(), nullptr, nullptr, shownName, false);
        // Has to stay in step with AddRow, because the selected row's index is used to look up
        // entries_. Files that are skipped leave the loop before either is added to.
        entries_.push_back({shownName, entry.readable});
        shown += (shown.empty() ? "" : " | ") + row;
    }
    cache_ = std::move(seen);
    for (size_t i = 0; i < entries_.size(); ++i) {
        // The selection is found again by name, since files that came or went shift the row
        // numbers. If its file is gone, no row is selected here.
        if (!selected.empty() && strcasecmp(entries_[i].name.c_str(), selected.c_str()) == 0) {
            // Select is given a number one above the entry's index, while GetSelectedIndex is used
            // as the index itself: entry 0 is chosen with Select(1).
            Select(static_cast<int>(i) + 1, false);
            break;
        }
    }
    Layout();
    // Rebuild runs again and again while the page is open, so only a changed list is logged. The
    // text is kept before its tabs are replaced; otherwise it would differ from the next scan's
    // text each time.
    if (shown != shown_) {
        shown_ = shown;
        // What the list shows, for whoever reads the log (the end-to-end tests).
        for (char& c : shown) {
            c = c == '\t' ? ',' : c;
        }
        TRACE(2, "Replay list: %s", shown.empty() ? "(none)" : shown.c_str());
    }
}

const char* ReplayFileList::SelectedName() const {
    // The returned pointer belongs to entries_ and holds until the next Rebuild; a caller that
    // needs the name longer has to copy it. Null means that no valid row is selected.
    const int i = GetSelectedIndex();
    return i >= 0 && i < static_cast<int>(entries_.size()) ? entries_[static_cast<size_t>(i)].name.c_str()
                                                           : nullptr;
}

bool ReplayFileList::SelectedReadable() const {
    const int i = GetSelectedIndex();
    return i >= 0 && i < static_cast<int>(entries_.size()) && entries_[static_cast<size_t>(i)].readable;
}

// The list's buttons.

int ReplayListButton::OnSync() {
    const ReplayFileList* list = ReplayFileList::current;
    const bool selected = list != nullptr && list->SelectedName() != nullptr;
    // An unreadable replay, or one whose track is not installed, can still be deleted but not
    // played.
    SetDisabled(!selected || (typeIndex == kPlay && !list->SelectedReadable()));
    return 0;
}

int ReplayListButton::OnReleased() {
    ReplayFileList* list = ReplayFileList::current;
    const char* chosen = list != nullptr ? list->SelectedName() : nullptr;
    // The result -1 keeps the page's own actions from running.
    if (chosen == nullptr) {
        return -1;
    }
    const std::string path = ReplayFileList::PathOf(chosen);
    switch (typeIndex) {
    case kPlay: {
        // The list can be up to one refresh period old, so the file is looked for on disk once
        // more.
        if (!list->SelectedReadable() || !FileNameExists(path.c_str())) {
            return -1;
        }
        TRACE(2, "The player plays the replay \"%s\"", chosen);
        Replay().SetName(path.c_str());
        Replay().state = ReplayController::kPlayback;
        gDynMan.keepVehicles = 1;
        const GameModeEntry& mode = gPlayerFile.settingsType;
        // Kept within the entry's own limits: where the highest mode is 5, for instance, 6 would
        // become 5.
        gPlayerFile.settingsType.Set(std::clamp(kReplayGameMode, mode.minimum, mode.maximum));
        gFrontEndState = Options::kFrontEndSession;
        return 0;
    }
    case kDelete: {
        if (!FileNameExists(path.c_str()) || !RemoveFile(path.c_str())) {
            return -1;
        }
        // Has to come before Rebuild, which replaces the entries that `chosen` points into.
        TRACE(2, "The player deletes the replay \"%s\"", chosen);
        list->Rebuild();
        return 0;
    }
    default:
        return 0;
    }
}

// Rename.

bool ReplayRenameButton::overwriteConfirmed = false;

int ReplayRenameButton::OnSync() {
    ReplayFileList* list = ReplayFileList::current;
    const bool none = list == nullptr || list->SelectedName() == nullptr ||
                      (typeIndex == kConfirm && gTextInputs.replayRename[0] == '\0');
    SetDisabled(none);
    return 0;
}

int ReplayRenameButton::OnReleased() {
    // A new rename starts without the consent given for an earlier one, so a taken name is asked
    // about again.
    if (typeIndex == kSelect) {
        overwriteConfirmed = false;
        return 0;
    }
    ReplayFileList* list = ReplayFileList::current;
    const char* chosen = list != nullptr ? list->SelectedName() : nullptr;
    if (chosen == nullptr || gTextInputs.replayRename[0] == '\0') {
        return -1;
    }
    const std::string oldName = chosen;
    // Works on the field's text in place, so newName is read only afterwards and tested for being
    // empty once more.
    FlattenFileName(gTextInputs.replayRename);
    const std::string newName = gTextInputs.replayRename;
    const std::string from = ReplayFileList::PathOf(oldName.c_str());
    const std::string to = ReplayFileList::PathOf(newName.c_str());
    // Names that differ only in letter case count as the same here: renaming "spa" to "Spa"
    // changes nothing.
    if (newName.empty() || from.empty() || to.empty() || strcasecmp(oldName.c_str(), newName.c_str()) == 0) {
        return 0;
    }
    if (FileNameExists(to.c_str())) {
        // Overwriting takes two presses. The first one on a taken name sets the flag, shows the
        // overwrite page and returns -1; the next one finds the flag set and goes on. The flag is
        // static, so it also holds when the second press comes from another button object.
        if (!overwriteConfirmed) {
            overwriteConfirmed = true;
            if (manager != nullptr) {
                manager->DoPage(kOverwritePage, GizmoMan::kTransitionNone);
            }
            return -1;
        }
    }
    // The consent is good for one attempt, whether the rename then succeeds or not.
    overwriteConfirmed = false;
    // The replay takes the name as typed, also over one named in other letters; a failed rename leaves both
    // as they were.
    if (!platform::RenameFileAsWritten(from.c_str(), to.c_str())) {
        TRACE(1, "The replay \"%s\" could not be renamed to \"%s\"", oldName.c_str(), newName.c_str());
        return 0;
    }
    TRACE(2, "The player renames the replay \"%s\" to \"%s\"", oldName.c_str(), newName.c_str());
    list->Rebuild();
    return 0;
}

// Sound channels.

int SoundChannelsSpinBox::Refresh() {
    // The base class goes first, so that the number set by ShowValue is the one that stays.
    SpinBoxGizmo::Refresh();
    ShowValue();
    return 0;
}

void SoundChannelsSpinBox::Step(bool forward) {
    IntEntry& entry = gPlayerFile.maximumEffects;
    int32_t value = entry.value;
    // The value stops at kFewest and kMost and does not wrap round.
    if (forward && value < kMost) {
        ++value;
    } else if (!forward && value > kFewest) {
        --value;
    }
    entry.Set(value);
    // Cleared on each step, even one that stays at a limit. A click on a volume slider clears it
    // too.
    gPlayerFile.basicAudio.Set(0);
    ShowValue();
}

void SoundChannelsSpinBox::ShowValue() {
    char shown[16];
    std::snprintf(shown, sizeof shown, "%d", gPlayerFile.maximumEffects.value);
    // Numbers above kPlenty are shown in another font.
    valueFont = gPlayerFile.maximumEffects.value > kPlenty ? 2 : 0;
    if (std::strcmp(shown, GetText()) != 0) {
        SetText(shown);
    }
    Invalidate(true);
}

// The viewer's bar.

void ReplayControlButton::GetCornerColors(uint32_t colours[4]) {
    uint32_t a = kLeftAlpha;
    uint32_t b = kRightAlpha;
    if (fadeTimer < kFadeTime) {
        // The alpha grows with the square of the time, so it starts slowly: halfway through
        // kFadeTime it is a quarter of its full value. A timer below zero counts as 0 and gives a
        // fully transparent button.
        const float t = std::max(fadeTimer, 0.0f) / kFadeTime;
        const float k = t * t;
        a = static_cast<uint32_t>(static_cast<float>(kLeftAlpha) * k);
        b = static_cast<uint32_t>(static_cast<float>(kRightAlpha) * k);
    }
    // The alpha goes into the top byte over white. Corners 0 and 3 carry the left value, 1 and 2
    // the right one, so the shade runs across the button's width.
    colours[0] = (a << 24) | 0xFFFFFFu;
    colours[1] = (b << 24) | 0xFFFFFFu;
    colours[2] = (b << 24) | 0xFFFFFFu;
    colours[3] = (a << 24) | 0xFFFFFFu;
}

int ReplayControlButton::OnSync() {
    fadeTimer += static_cast<float>(gClock.frameTime);
    return 0;
}

int ReplayControlButton::OnReleased() {
    ReplayController& replay = Replay();
    // Read before any command is sent, because rewind and fast forward choose their speed by the
    // mode in force when the button is pressed.
    const int mode = replay.GetPlayMode();
    switch (typeIndex) {
    case kMinimize:
        TRACE(2, "The player watches the replay");
        gOptions.WatchReplay();
        return 0;
    case kChangeVehicle:
        gCamMan.NextVehicle(true);
        break;
    case kChangeCamera:
        break;
    case kToBeginning:
        replay.Command(ReplayData::kPlayToStart);
        gSound.StopAll();
        break;
    case kRewind:
        // Repeated presses switch between slow and fast: from slow to fast, and from any other
        // mode, fast included, to slow. Fast forward works the same way.
        replay.Command(mode == ReplayData::kPlayRewindSlow ? ReplayData::kPlayRewindFast
                                                           : ReplayData::kPlayRewindSlow);
        break;
    case kStop:
        replay.Command(ReplayData::kPlayPaused);
        gSound.StopAll();
        break;
    case kPlay:
        replay.Command(ReplayData::kPlayForward);
        break;
    case kFastForward:
        replay.Command(mode == ReplayData::kPlayForwardSlow ? ReplayData::kPlayForwardFast
                                                            : ReplayData::kPlayForwardSlow);
        break;
    case kToEnd:
        replay.Command(ReplayData::kPlayToEnd);
        gSound.StopAll();
        break;
    default: {
        // The marks: drop, remove those near, remove all, (save: they are saved with the replay when it
        // closes), next, previous.
        static constexpr int kMarkCommands[] = {
            ReplayController::kCommandAddMark,    ReplayController::kCommandRemoveMarks,
            ReplayController::kCommandClearMarks, -1,
            ReplayController::kCommandNextMark,   ReplayController::kCommandPreviousMark};
        // The button right after kToEnd has index 0. The fourth entry, -1, sends no command, and
        // an index outside the table is ignored.
        const int k = typeIndex - (kToEnd + 1);
        if (k >= 0 && k < static_cast<int>(std::size(kMarkCommands)) && kMarkCommands[k] >= 0) {
            replay.Command(kMarkCommands[k]);
        }
        break;
    }
    }
    TRACE(2, "Replay command %d: mode %d at %.3f s", typeIndex, replay.GetPlayMode(),
          static_cast<double>(replay.GetCurrentTime() - replay.GetStartTime()));
    // The page's own actions do not run after a command, so the viewer stays open. kMinimize is
    // the one case that returns 0.
    return -1;
}

// Sound levels.

void* VolumeSlider::GetValuePointer() {
    // Gives the address of the player file's own value, not of a copy, so a write through it
    // changes the setting at once. Any other index gives null, which UpdateValueText checks for.
    switch (typeIndex) {
    case kAnnouncer:
        return &gPlayerFile.announcerVolume.value;
    case kEngine:
        return &gPlayerFile.engineVolume.value;
    case kMusic:
        return &gPlayerFile.musicVolume.value;
    case kSoundFx:
        return &gPlayerFile.soundFXVolume.value;
    default:
        return nullptr;
    }
}

int VolumeSlider::UpdateValueText() {
    const auto* value = static_cast<const float*>(GetValuePointer());
    if (value == nullptr) {
        return 0;
    }
    char text[16];
    // Rounded to the nearest percent: 0.347 becomes 34.7, then 35.2 with the half added, and shows
    // as "35%".
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(*value * 100.0f + 0.5f));
    caption2.Assign(text);
    // The announcer and music levels are also passed on to the sound code here, so they are heard
    // while the slider moves. For the other two just the text is updated.
    if (typeIndex == kAnnouncer) {
        gCommentary.SetVolume(*value);
    } else if (typeIndex == kMusic) {
        gSound.SetMusicVolume(*value);
    }
    return 0;
}

int VolumeSlider::OnClicked() {
    gPlayerFile.basicAudio.value = 0;
    return 0;
}

// The replay's position.

int ReplayPositionSlider::UpdateValueText() {
    const ReplayController& replay = Replay();
    const float duration = replay.GetDuration();
    // With a start of 10 s and a duration of 200 s, a time of 60 s gives 0.25. A replay without
    // length gives 0 and is not divided by.
    fraction = duration > 0.0f
                   ? std::clamp((replay.GetCurrentTime() - replay.GetStartTime()) / duration, 0.0f, 1.0f)
                   : 0.0f;
    return 0;
}

void ReplayPositionSlider::Seek() {
    ReplayController& replay = Replay();
    const float f = std::clamp(GetFraction(), 0.0f, 1.0f);
    // The reverse of UpdateValueText: 0.25 of 200 s from a start of 10 s is 60 s.
    replay.SetCurrentTime(replay.GetStartTime() + replay.GetDuration() * f);
    fraction = f;
    TRACE(2, "The player moves the replay to %.0f%%: %.3f s", static_cast<double>(f * 100.0f),
          static_cast<double>(replay.GetCurrentTime() - replay.GetStartTime()));
}

int ReplayPositionSlider::OnClicked() {
    Seek();
    return 0;
}

int ReplayPositionSlider::OnValueChanged() {
    // Only a drag moves the replay here; a value that changes in another way must not set its
    // time. A click goes through OnClicked.
    if (dragging) {
        Seek();
    }
    return 0;
}

void ReplayPositionSlider::DrawOverlay() {
    const ReplayController& replay = Replay();
    const float duration = replay.GetDuration();
    const int marks = replay.GetMarkCount();
    // Written as "not greater" so that a duration that is not a number ends here too. The marks
    // below are divided by it.
    if (marks == 0 || !(duration > 0.0f)) {
        return;
    }
    Texture* target = gGizmoDraw.GetBBufTexture();
    const int l = GetInnerLeft();
    const int r = GetInnerRight();
    const int t = GetInnerTop();
    const int height = GetInnerBottom() - t;
    // The lines run from a tenth to nine tenths of the inner height, leaving a margin above and
    // below.
    const float y1 = static_cast<float>(t) + 0.1f * static_cast<float>(height);
    const float y2 = static_cast<float>(t) + 0.9f * static_cast<float>(height);
    static constexpr uint32_t kColours[] = {0xFFFF3366, 0xFFAA2255, 0xFF442222};
    for (int i = 0; i < marks; ++i) {
        const float at = (replay.GetMarkTime(i) - replay.GetStartTime()) / duration;
        // A mark's place is its share of the duration along the inner width: at 0.25 of 200 pixels
        // it lies 50 pixels from the left.
        const int x = l + static_cast<int>(static_cast<float>(r - l) * at);
        // Three lines, each in its own colour, stand side by side at x - 1, x and x + 1, so the
        // mark is centred on its time.
        for (int k = 0; k < 3; ++k) {
            const float px = static_cast<float>(x - 1 + k);
            gGizmoDraw.DrawLine(px, y1, px, y2, kColours[k], target);
        }
    }
}

// The status texts.

std::string ReplayStatusText::Format() const {
    const ReplayController& replay = Replay();
    char text[kTextSize];
    switch (typeIndex) {
    case kMode: {
        // Indexed by the number GetPlayMode returns, so the order must follow the play modes. A
        // mode outside the table gives an empty text.
        static constexpr const char* kModes[] = {"Begin",        "End",           "Reverse scan fast",
                                                 "Reverse scan", "PlayBackwards", "Stop",
                                                 "Play",         "Forward scan",  "Forward scan fast"};
        const int mode = replay.GetPlayMode();
        return mode >= 0 && mode < static_cast<int>(std::size(kModes)) ? kModes[mode] : "";
    }
    case kPosition:
        std::snprintf(text, sizeof text, "%1.3f",
                      static_cast<double>(replay.GetCurrentTime() - replay.GetStartTime()));
        return text;
    case kLength:
        std::snprintf(text, sizeof text, "%1.3f", static_cast<double>(replay.GetDuration()));
        return text;
    case kDriver: {
        const VehicleSlot* viewed = gDynMan.viewed;
        if (viewed == nullptr || !viewed->IsOccupied()) {
            return "---";
        }
        // A car with a place shows it in front of the name, as in "(3) Name". With a place of 0 or
        // less the name stands alone.
        if (viewed->scoring.place > 0) {
            std::snprintf(text, sizeof text, "(%d) %s", viewed->scoring.place, viewed->driverName);
        } else {
            std::snprintf(text, sizeof text, "%s", viewed->driverName);
        }
        return text;
    }
    default:
        return "";
    }
}

int ReplayStatusText::SyncWithData() {
    SetText(Format().c_str());
    return 0;
}

// The range tests rely on each group's type indices being consecutive, with no index of another
// gizmo in between; the first test that fits decides. An index that belongs to none of them gives
// null.
Gizmo* BuildReplayGizmo(int index) {
    if (index == ReplayFileList::kIndex) {
        return new ReplayFileList();
    }
    if (index >= ReplayListButton::kPlay && index <= ReplayListButton::kDelete) {
        return new ReplayListButton(index);
    }
    if (index == SoundChannelsSpinBox::kIndex) {
        return new SoundChannelsSpinBox();
    }
    if (index == ReplayRenameButton::kSelect || index == ReplayRenameButton::kConfirm) {
        return new ReplayRenameButton(index);
    }
    if (index >= ReplayControlButton::kFirst && index <= ReplayControlButton::kLast) {
        return new ReplayControlButton(index);
    }
    if (index >= VolumeSlider::kAnnouncer && index <= VolumeSlider::kSoundFx) {
        return new VolumeSlider(index);
    }
    if (index == ReplayPositionSlider::kIndex) {
        return new ReplayPositionSlider();
    }
    if (index >= ReplayStatusText::kMode && index <= ReplayStatusText::kDriver) {
        return new ReplayStatusText(index);
    }
    if (index == ReplayDisplayGizmo::kIndex) {
        return new ReplayDisplayGizmo();
    }
    return nullptr;
}

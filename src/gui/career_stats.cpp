/*
 * Turns the player's career into rows of text for several list boxes, and lets a middle click on
 * the player's name switch one of them on. Label tables pair each caption with the kind of total
 * it shows, Value formats that total, and the fill methods clear a box, add the rows, lay it out
 * and invalidate it. Refresh sets the labels and usually fills; the SyncWithData overrides watch a
 * remembered profile, name or circuit, or a timer, and refill when it moves. The name and the
 * career text share gPlayerFile.displayDriverStats: one flips it and the other follows it.
 */
#include "gui/career_stats.h"

#include <strings.h>

#include <cmath>
#include <cstdio>

#include "game/career.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/gizmo_man.h"

namespace {

// Buffer size with the terminator, so a name holds at most 63 characters.
constexpr int kNameSize = 64;

// Ties a caption to the total it stands for, so rows can be reordered or reworded in the tables
// without touching Value.
struct Label {
    const char* text;
    enum Kind {
        kLaps,
        kRaces,
        kStart,
        kFinish,
        kDistance,
        kStrength,
        kPoles,
        kPoints,
        kWins,
        kTitles,
        kRecords
    } kind;
};

// The career page's rows and the summary's, in their order.
constexpr Label kCareerLabels[] = {
    {"Experience (Laps):", Label::kLaps},
    {"Starts:", Label::kRaces},
    {"Avg. Starting Position:", Label::kStart},
    {"Avg. Finish Position:", Label::kFinish},
    {"Avg. Race Length:", Label::kDistance},
    {"Avg. Opponent Strength (%):", Label::kStrength},
    {"Pole Positions:", Label::kPoles},
    {"Points:", Label::kPoints},
    {"Wins:", Label::kWins},
    {"World Championships:", Label::kTitles},
};
// Nine rows: race length and opponent strength are left out and lap records are added. The titles
// row has another caption here but reads the same total as on the career page.
constexpr Label kSummaryLabels[] = {
    {"Experience (Laps):", Label::kLaps},
    {"Starts:", Label::kRaces},
    {"Avg. Starting Position:", Label::kStart},
    {"Avg. Finish Position:", Label::kFinish},
    {"Pole Positions:", Label::kPoles},
    {"Points:", Label::kPoints},
    {"Wins:", Label::kWins},
    {"Lap Records:", Label::kRecords},
    {"Drivers Championships:", Label::kTitles},
};
// The fill methods pick these by position: 0 for the circuit, 1 for the laps and 2 for the best
// lap, so their order must stay.
constexpr const char* kTrackLabels[] = {"Circuit:", "Experience (Laps):", "Best Lap:"};

// Counts are written as whole numbers and averages with one decimal, so 3.14 gives "3.1". The
// buffer is not initialised, so every kind added to Label needs its own case here.
std::string Value(const Career& career, Label::Kind kind) {
    char text[32];
    const auto whole = [&text](int32_t n) { std::snprintf(text, sizeof text, "%i", n); };
    const auto tenths = [&text](float f) {
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(f));
    };
    switch (kind) {
    case Label::kLaps:
        whole(career.totalLaps);
        break;
    case Label::kRaces:
        whole(career.totalRaces);
        break;
    case Label::kStart:
        tenths(career.avgStartPosition);
        break;
    case Label::kFinish:
        tenths(career.avgFinishPosition);
        break;
    case Label::kDistance:
        tenths(career.avgRaceDistance);
        break;
    case Label::kStrength:
        tenths(career.avgOpponentStrength);
        break;
    case Label::kPoles:
        whole(career.totalPoles);
        break;
    case Label::kPoints:
        whole(career.totalPointsScored);
        break;
    case Label::kWins:
        whole(career.totalWins);
        break;
    case Label::kTitles:
        whole(career.totalChampionships);
        break;
    case Label::kRecords:
        whole(career.totalLapRecords);
        break;
    }
    return text;
}

void AddLabelledRow(SelectBoxGizmo& box, const std::string& label, const std::string& value) {
    // The tab splits the row into its label and value columns.
    box.AddRow((label + "\t" + value).c_str(), nullptr, nullptr, nullptr, false);
}

// The array's length is deduced, so both tables share this code. The texts are emptied first to
// drop the labels of an earlier Refresh.
template <size_t N> void SetLabels(Gizmo& gizmo, const Label (&labels)[N]) {
    gizmo.texts.clear();
    for (const Label& label : labels) {
        gizmo.SetText(label.text, 0);
    }
}

void SetTrackLabels(Gizmo& gizmo) {
    gizmo.texts.clear();
    for (const char* label : kTrackLabels) {
        gizmo.SetText(label, 0);
    }
}

// The circuit's name as the season calls it ("GrandPrixName"), else the track's own name as the scene
// catalogue spells it: a statistic read back from the career file has its name in capitals (the file's
// reader raises unquoted values), one made in this run has the catalogue's spelling.
std::string CircuitName(const PlayerTrackStat& stat) {
    char name[kNameSize];
    // GetString reports success with 0; an empty name counts as none and falls through to the
    // track's own.
    if (SeasonRaces::GetString(name, sizeof name, "GrandPrixName", stat.trackName.Text()) == 0 &&
        name[0] != '\0') {
        return name;
    }
    std::string own = stat.trackName.Text();
    for (int i = 0; i < gSceneList.Count(); ++i) {
        const SceneEntry* scene = gSceneList.Entry(i);
        // The comparison ignores case so that a name in capitals still finds its entry, and the
        // first match supplies the spelling. With no match the name stays as it was stored.
        if (scene != nullptr && strcasecmp(scene->name, own.c_str()) == 0) {
            own = scene->name;
            break;
        }
    }
    // Cuts the name to the 63 characters that the buffer above allows, so both sources obey one
    // limit.
    if (own.size() > kNameSize - 1) {
        own.resize(kNameSize - 1);
    }
    return own;
}

std::string Laps(int32_t laps) {
    // Room for the longest 32-bit number, 11 characters with its sign, and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", laps);
    return text;
}

} // namespace

std::string FormatBestLap(float seconds) {
    // Written as a negation so that a time that is not a number also gives "-", along with zero
    // and negative times.
    if (!(seconds > 0.0f)) {
        return "-";
    }
    // For 65.2 seconds the whole part 65 gives 1 minute and leaves 5.2; the format pads that to
    // six characters, so the result is "1:05.200".
    const int minutes = static_cast<int>(seconds) / 60;
    char text[32];
    std::snprintf(text, sizeof text, "%i:%06.3f", minutes,
                  static_cast<double>(seconds) - 60.0 * static_cast<double>(minutes));
    return text;
}

// Career totals.

int CareerStatsDisplay::Refresh() {
    SetLabels(*this, kCareerLabels);
    FillCareer(gPlayerFile.career);
    return 0;
}

void CareerStatsDisplay::FillCareer(const Career& career) {
    // The path can be null without a profile, and a std::string must not be built from null.
    profilePath = gPlayerFile.GetProfilePath() != nullptr ? gPlayerFile.GetProfilePath() : "";
    Clear();
    for (const Label& label : kCareerLabels) {
        AddLabelledRow(*this, label.text, Value(career, label.kind));
    }
    // The closing row has two empty columns and brings the box to eleven rows.
    AddRow("\t", nullptr, nullptr, nullptr, false);
    // Laid out in the box's font for the rows it now has: without it no row is shown.
    Layout();
    Invalidate(true);
}

int CareerStatsText::Refresh() {
    BoolEntry& shown = gPlayerFile.displayDriverStats;
    // Opening the page starts with the record switched off; the visibility is set at once rather
    // than left to the next sync.
    shown.Set(shown.minimum);
    SetVisible(false);
    SetLabels(*this, kCareerLabels);
    // SetLabels empties the texts, so the circuit labels have to be added after it, which makes
    // thirteen in all.
    for (const char* label : kTrackLabels) {
        SetText(label, 0);
    }
    Fill(gPlayerFile.career);
    return 0;
}

int CareerStatsText::SyncWithData() {
    const char* path = gPlayerFile.GetProfilePath();
    // A null path is compared as an empty string, just as Fill stores it; otherwise a missing
    // profile could not be compared with the remembered one.
    if (profilePath != (path != nullptr ? path : "")) {
        Fill(gPlayerFile.career);
    }
    const bool shown = gPlayerFile.displayDriverStats.value != 0;
    // SetVisible is called only on a change, so the steady case costs one comparison.
    if (shown != IsVisible()) {
        SetVisible(shown);
    }
    return 0;
}

// Lists ten career rows, the closing row and four rows for each circuit, so two circuits make 19
// rows. The path is remembered here, which stops SyncWithData from filling again until it changes.
void CareerStatsText::Fill(Career& career) {
    const char* path = gPlayerFile.GetProfilePath();
    profilePath = path != nullptr ? path : "";
    Clear();
    for (const Label& label : kCareerLabels) {
        AddLabelledRow(*this, label.text, Value(career, label.kind));
    }
    AddRow("\t", nullptr, nullptr, nullptr, false);
    // A circuit the season does not list shows its own name (no block takes the name of the one before).
    for (int i = 0; i < career.TrackStatCount(); ++i) {
        const PlayerTrackStat* stat = career.TrackStat(i);
        // A null entry is skipped whole, so it leaves no empty block behind.
        if (stat == nullptr) {
            continue;
        }
        AddLabelledRow(*this, kTrackLabels[0], CircuitName(*stat));
        AddLabelledRow(*this, kTrackLabels[1], Laps(stat->totalNumLaps));
        AddLabelledRow(*this, kTrackLabels[2], FormatBestLap(stat->bestLapTime));
        AddRow("", nullptr, nullptr, nullptr, false);
    }
    Layout();
    Invalidate(true);
}

int CareerSummaryList::Refresh() {
    char player[kNameSize];
    gPlayerFile.GetPlayerName(player, sizeof player);
    // The name is remembered before the rows are built, so the next SyncWithData finds it
    // unchanged.
    playerName = player;
    SetLabels(*this, kSummaryLabels);
    FillSummary(gPlayerFile.career);
    return 0;
}

int CareerSummaryList::SyncWithData() {
    // Read into a buffer of the same size as in Refresh, so a long name is cut alike on both sides
    // and does not look changed every frame.
    char player[kNameSize];
    gPlayerFile.GetPlayerName(player, sizeof player);
    if (playerName != player) {
        Refresh();
    }
    return 0;
}

// Adds the nine summary rows and, unlike the career page, no closing row.
void CareerSummaryList::FillSummary(const Career& career) {
    Clear();
    for (const Label& label : kSummaryLabels) {
        AddLabelledRow(*this, label.text, Value(career, label.kind));
    }
    Layout();
    Invalidate(true);
}

// Circuits.

int TrackStatsDisplay::Refresh() {
    SetTrackLabels(*this);
    FillTracks(gPlayerFile.career);
    return 0;
}

int TrackStatsDisplay::SyncWithData() {
    // Frame times add up until they pass the limit: 1.99 plus 0.02 gives 2.01 and rebuilds, while
    // exactly 2 still waits. The remainder is dropped, so the interval is never shorter than the
    // limit when counted from the last reset.
    timer += static_cast<float>(gClock.frameTime);
    if (timer > kRebuildSeconds) {
        timer = 0.0f;
        Refresh();
    }
    return 0;
}

void TrackStatsDisplay::FillTracks(Career& career) {
    Clear();
    const int count = career.TrackStatCount();
    for (int i = 0; i < count; ++i) {
        const PlayerTrackStat* stat = career.TrackStat(i);
        if (stat == nullptr) {
            continue;
        }
        // An empty row goes before every block but the first, so two circuits take seven rows. The
        // row count is tested rather than the index, because skipped null entries would otherwise
        // leave an empty row at the top.
        if (RowCount() > 0) {
            AddRow("", nullptr, nullptr, nullptr, false);
        }
        AddLabelledRow(*this, kTrackLabels[0], CircuitName(*stat));
        AddLabelledRow(*this, kTrackLabels[1], Laps(stat->totalNumLaps));
        AddLabelledRow(*this, kTrackLabels[2], FormatBestLap(stat->bestLapTime));
    }
    // Reached with no circuit at all or with null entries only; the labels then stand beside
    // dashes.
    if (RowCount() == 0) {
        for (const char* label : kTrackLabels) {
            AddLabelledRow(*this, label, "-");
        }
    }
    Layout();
    Invalidate(true);
}

// Sets the labels only; the rows come from SyncWithData.
int PlayerTrackStatsText::Refresh() {
    SetTrackLabels(*this);
    return 0;
}

int PlayerTrackStatsText::SyncWithData() {
    // The line break keeps the two names apart, so "ab" with "c" differs from "a" with "bc". It
    // also makes the key non-empty, so the first sync after construction fills the box even when
    // both names are empty.
    const std::string now =
        std::string(gPlayerFile.driverName.value.Text()) + "\n" + gPlayerFile.sceneDescription.value.Text();
    if (now != remembered) {
        remembered = now;
        FillTrack(gPlayerFile.career, gPlayerFile.sceneDescription.value.Text());
    }
    return 0;
}

void PlayerTrackStatsText::FillTrack(Career& career, const char* scene) {
    Clear();
    // Both values stay "-" unless a statistic for the scene is found.
    std::string laps = "-";
    std::string best = "-";
    for (int i = 0; i < career.TrackStatCount(); ++i) {
        const PlayerTrackStat* stat = career.TrackStat(i);
        // Compared without regard to case, since statistics read from the career file carry their
        // names in capitals. The first match ends the search.
        if (stat != nullptr && scene != nullptr && strcasecmp(stat->trackName.Text(), scene) == 0) {
            laps = Laps(stat->totalNumLaps);
            best = FormatBestLap(stat->bestLapTime);
            break;
        }
    }
    // An empty row takes the place of the circuit's name, which this box does not show.
    AddRow("", nullptr, nullptr, nullptr, false);
    AddLabelledRow(*this, kTrackLabels[1], laps);
    AddLabelledRow(*this, kTrackLabels[2], best);
    Layout();
    Invalidate(true);
}

int ProfileNameText::Refresh() {
    BoolEntry& shown = gPlayerFile.displayDriverStats;
    shown.Set(shown.minimum);
    // Switches the record off first, then lets the sync put the name in place.
    return SyncWithData();
}

bool ProfileNameText::MiddleClicked() const {
    if (manager == nullptr || manager->Pointer().eventCode != GizmoMan::kMiddlePressed) {
        return false;
    }
    // The text draws only as wide as it is: the whole box takes the click.
    const GizmoMan::PointerState& pointer = manager->Pointer();
    // The edges count as inside, and a hidden gizmo takes no click.
    return visible != 0 && pointer.x >= left && pointer.x <= right && pointer.y >= top && pointer.y <= bottom;
}

int ProfileNameText::SyncWithData() {
    // Zeroed first, so the text is empty if no name is written into it.
    char player[kNameSize] = {};
    gPlayerFile.GetPlayerName(player, sizeof player);
    SetText(player);
    if (MiddleClicked()) {
        BoolEntry& shown = gPlayerFile.displayDriverStats;
        // Set keeps the value within the entry's range.
        shown.Set(shown.value != 0 ? shown.minimum : 1);
    }
    return 0;
}

// The returned gizmo is allocated with new and is the caller's to manage. A new type needs a case
// here as well as its own kIndex.
Gizmo* BuildCareerStatsGizmo(int index) {
    switch (index) {
    case ProfileNameText::kIndex:
        return new ProfileNameText(index);
    case CareerStatsDisplay::kIndex:
        return new CareerStatsDisplay(index);
    case CareerSummaryList::kIndex:
        return new CareerSummaryList(index);
    case TrackStatsDisplay::kIndex:
        return new TrackStatsDisplay(index);
    case PlayerTrackStatsText::kIndex:
        return new PlayerTrackStatsText(index);
    case CareerStatsText::kIndex:
        return new CareerStatsText(index);
    default:
        return nullptr;
    }
}

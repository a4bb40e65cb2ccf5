#pragma once

#include <string>

#include "gui/app_gizmo_catalogue.h"
#include "gui/select_box.h"
#include "gui/text_gizmo.h"

class Career;

// The player's record on the profile and championship pages: career totals and averages, and each
// circuit's laps and best lap. Each row is a label, a tab and a value; the labels are the gizmo's texts.

// A best lap as minutes and seconds ("1:23.456"); "-" when there is none.
std::string FormatBestLap(float seconds);

// The ten career rows and a closing row (unique gizmo 2), rebuilt when its page is shown (a race since the
// last visit changed the career) and when the player changes.
class CareerStatsDisplay : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 2;
    explicit CareerStatsDisplay(int index) : AppCatalogued(index) {}
    int Refresh() override;
    void OnPageEnter() override { Refresh(); }
    // The career rows of a career (the profile's by Refresh).
    void FillCareer(const Career& career);
    std::string profilePath;
};

// The career's totals followed by every circuit driven (factor 467), shown in place of the car on the pages
// that have both: visible exactly while the profile's "Display Driver Stats" is on, which the page's entry
// turns off. Refilled when the profile changes.
class CareerStatsText : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 467;
    explicit CareerStatsText(int index) : AppCatalogued(index) {}
    int Refresh() override;
    int SyncWithData() override;
    // The career rows, the closing row, then a block per circuit and an empty row after each.
    void Fill(Career& career);
    std::string profilePath;
};

// The career's summary (unique gizmo 27): nine rows, rebuilt when its page is shown (a race since the last
// visit changed the career) and when the player changes.
class CareerSummaryList : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 27;
    explicit CareerSummaryList(int index) : AppCatalogued(index) {}
    int Refresh() override;
    int SyncWithData() override;
    void OnPageEnter() override { Refresh(); }
    void FillSummary(const Career& career);
    std::string playerName;
};

// Every circuit the player drove (unique gizmo 4): name, laps and best lap; one block of "-" without any.
// Rebuilt when its page is shown and every two seconds.
class TrackStatsDisplay : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 4;
    static constexpr float kRebuildSeconds = 2.0f;
    explicit TrackStatsDisplay(int index) : AppCatalogued(index) {}
    int Refresh() override;
    int SyncWithData() override;
    void OnPageEnter() override { Refresh(); }
    void FillTracks(Career& career);
    float timer = 0.0f;
};

// The profile's circuit (factory 476): its laps and best lap, "-" when not driven; refilled when the driver
// or the circuit changes.
class PlayerTrackStatsText : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 476;
    explicit PlayerTrackStatsText(int index) : AppCatalogued(index) {}
    int Refresh() override;
    int SyncWithData() override;
    void FillTrack(Career& career, const char* scene);
    std::string remembered;
};

// The player's name (factory 466). A middle click on it turns "Display Driver Stats" on or off: the page
// shows the player's record (CareerStatsText) in place of the car while it is on. The page's entry turns it
// off.
class ProfileNameText : public TextGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 466;
    static constexpr int kNameSize = 64;
    explicit ProfileNameText(int index) : TextGizmo(kAlignCentre, 0, false), AppCatalogued(index) {}
    int Refresh() override;
    int SyncWithData() override;
    // A middle press over the name this frame.
    bool MiddleClicked() const;
};

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildCareerStatsGizmo(int index);

#pragma once

#include "core/text_buffer.h"
#include "gui/app_gizmo_catalogue.h"
#include "gui/select_box.h"
#include "gui/text_gizmo.h"

// Lines that show one value of the game as text, rebuilt whenever the page synchronises: the weather, the
// favourite setup, the speed unit, the player's name, the current track, session and time, the current setup
// and the race's laps.
class TextValueGizmo : public TextGizmo, public AppCatalogued {
public:
    static constexpr int kAmbientHeader = 439;
    static constexpr int kAmbientTemp = 440;
    static constexpr int kWeatherNow = 441;
    static constexpr int kWeatherAhead = 442;
    static constexpr int kTrackHeader = 443;
    static constexpr int kTrackTemp = 444;
    static constexpr int kFavouriteSetup = 445;
    static constexpr int kSpeedUnit = 465;
    static constexpr int kCurrentTrack = 469;
    static constexpr int kCurrentSession = 470;
    static constexpr int kSessionTime = 471;
    static constexpr int kCurrentSetup = 472;
    static constexpr int kRaceLaps = 478;

    explicit TextValueGizmo(int index);
    static bool Handles(int index);

    int Refresh() override;
    int SyncWithData() override;
    // The current setup's line follows every change, so it is made again for each frame drawn.
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;

    // The text the display shows now (translated where it says so).
    void Compose(char* out, int size) const;
    // The current setup's line made to fit the width of its box (widthLimit, taken from the box when unset).
    void FitSetupLine(char* text, int size);
};

// Tables of two columns (label or driver, a tab, value or time): last year's grid and results of the current
// race, and the statistics of the chosen driver, the chosen team and the current track.
class TextValueTable : public SelectBoxGizmo, public AppCatalogued {
public:
    static constexpr int kLastYearGrid = 473;
    static constexpr int kLastYearResults = 474;
    static constexpr int kDriverStats = 475;
    static constexpr int kTeamStats = 477;
    static constexpr int kTrackStats = 479;

    explicit TextValueTable(int index) : AppCatalogued(index) { rowTranslate = 0; }
    static bool Handles(int index);

    int Refresh() override;
    void OnPageEnter() override;
    int SyncWithData() override;
    // Rows made again from the game's data.
    void Rebuild();

    // The scene description the last-year tables were made for.
    TextBuffer description;
};

// One setting of the network game (allowed aids, damage, rules, fuel, tyres, failures, data rate, computer
// drivers, weather, race length): its caption beside its value, a row of the joined player's settings boxes.
class MultiplayerSettingText : public TextGizmo, public AppCatalogued {
public:
    static constexpr int kFirst = 484;
    static constexpr int kFirstAid = 484;
    static constexpr int kLastAid = 494;
    static constexpr int kDamage = 497;
    static constexpr int kFlagRules = 498;
    static constexpr int kFuel = 499;
    static constexpr int kTyreWear = 500;
    static constexpr int kFailures = 501;
    static constexpr int kDataRate = 502;
    static constexpr int kOpponents = 503;
    static constexpr int kWeather = 504;
    static constexpr int kRaceLength = 505;
    static constexpr int kLast = 505;

    explicit MultiplayerSettingText(int index) : TextGizmo(kAlignLeft, -1, true), AppCatalogued(index) {}
    static bool Handles(int index) { return index >= kFirst && index <= kLast; }

    // Joins the joined player's aids box (the aids and computer drivers) or rules box (the rest).
    int Refresh() override;
    int SyncWithData() override;
    // The caption and the value side by side, at the attribute set's points 0-1 and 2-3.
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;

    // The value as the profile's network settings give it (untranslated).
    void ComposeValue(char* out, int size) const;

    TextBuffer value;
};

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildTextValueGizmo(int index);

/*
 * Draws the texts and glyphs of a race broadcast: timed captions in the lower band, letterbox
 * banners, the HUD of the viewed car and the pit menu. The factories at the end build one
 * BroadcastDisplay each, and all drawing goes through the BroadcastDisplays object passed to Draw.
 * Start resets a display's state, Draw paints one frame and advances the display's own timers, and
 * Step moves it on or restarts it. A nonzero result of Draw says that the display is over. Cars,
 * places and times are read from the global managers again on each frame, so several displays
 * check first that their car still fits and end early when it does not.
 */
#include "presentation/broadcast_captions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/dict.h"
#include "engine/gfx_device.h"
#include "engine/screen_panel.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "game/replay_status.h"
#include "game/setup.h"
#include "presentation/broadcast_displays.h"
#include "presentation/camera.h"
#include "presentation/cockpit_display.h"
#include "presentation/letterbox.h"
#include "presentation/onscreen.h"
#include "presentation/timing_board.h"
#include "race/steward.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"

namespace {

constexpr uint32_t kWhite = BroadcastDisplays::kWhite;
constexpr uint32_t kYellow = BroadcastDisplays::kYellow;
constexpr uint32_t kTeam = BroadcastDisplays::kTeamColour;
// Size of the text buffers here, terminator included; Upper and the bounded prints cut longer
// names to 127 characters.
constexpr int32_t kTextSize = 128;

// Timers add this once per Draw, so a display drawn twice in a frame would run out twice as fast.
float FrameSeconds() {
    return static_cast<float>(gClock.scaledFrameTime);
}

// Copies with a bound and then changes the copy in place. The size must be at least 1: with 0
// nothing is written and the loop would read an unset buffer. The cast to unsigned char is needed
// because toupper is undefined for the negative values that letters above 127 can have as plain
// char.
void Upper(const char* text, char* out, int32_t size) {
    std::snprintf(out, static_cast<size_t>(size), "%s", text);
    for (char* c = out; *c != '\0'; ++c) {
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
}

void Translate(const char* text, char* out, int32_t size) {
    gDictionary.Translate(text, out, size);
}

// The place glyph of the glyph font: "!" for first place onwards, places 1..25.
void PlaceGlyph(int32_t place, char (&out)[2]) {
    // Place 1 gives '!', place 2 gives '"' and place 25 gives '9'. Any other place gives an empty
    // string, so callers pass a place on without checking it.
    out[0] = place >= 1 && place <= 25 ? static_cast<char>('!' + place - 1) : '\0';
    out[1] = '\0';
}

// count consecutive glyphs from first.
void GlyphRun(int first, int count, char* out) {
    // The buffer must hold count + 1 characters. From 'z' with a count of 8 the run is 0x7A to
    // 0x81, so it may pass the ASCII range; the cast keeps the byte value the glyph font is
    // indexed by.
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<char>(first + i);
    }
    out[count] = '\0';
}

// Null both when no car is viewed and when the viewed slot has been emptied, so callers need one
// test before they read the car.
VehicleSlot* ViewedCar() {
    VehicleSlot* car = gDynMan.viewed;
    return car != nullptr && car->IsOccupied() ? car : nullptr;
}

// The driver caption's drawing: place glyph, name and team of the car.
void DrawDriver(BroadcastDisplays& d, const VehicleSlot& car) {
    char glyph[2];
    // Shared by the driver and winner captions, which keeps their first two rows alike. One buffer
    // serves both texts in turn, so each must be drawn before the next Upper overwrites it.
    PlaceGlyph(GetSessionPlace(car), glyph);
    d.DrawText(glyph, 100.0f, 818.0f, kWhite, 0, 3, 3.0f, 3.0f);
    char text[kTextSize];
    Upper(car.driverName, text, kTextSize);
    d.DrawText(text, 210.0f, 818.0f, kWhite, 0, 0, 1.0f, 1.0f);
    Upper(car.teamName, text, kTextSize);
    d.DrawText(text, 210.0f, 858.0f, kTeam, 0, 0, 1.0f, 1.0f);
}

// A time "%.3f" below a minute, "%d:%06.3f" above.
// Rounded to the millisecond first, so that a minute is never shown as 60 seconds.
void ShortTime(float seconds, char* out, int32_t size) {
    // 59.9996 becomes 60.0 here and prints as "1:00.000"; unrounded it would pass the test below
    // and print as "60.000". 75.25 gives minute 1 and "1:15.250", and the zero padding turns 65.5
    // into "1:05.500".
    const double shown = std::round(static_cast<double>(seconds) * 1000.0) / 1000.0;
    if (shown < 60.0) {
        std::snprintf(out, static_cast<size_t>(size), "%.3f", shown);
    } else {
        const int minutes = static_cast<int>(shown / 60.0);
        std::snprintf(out, static_cast<size_t>(size), "%d:%06.3f", minutes, shown - 60.0 * minutes);
    }
}

// Scans the slots in list order and takes the first occupied one with that grid position. Null
// means that the place is empty, which the grid drawing accepts.
VehicleSlot* CarAtGridPlace(int32_t place) {
    for (int32_t i = 0; i < gDynMan.vehicleCount; ++i) {
        VehicleSlot* car = gDynMan.slotList[i];
        if (car->IsOccupied() && car->scoring.gridPosition == place) {
            return car;
        }
    }
    return nullptr;
}

// Base of the captions that end after a time. Draw in the derived class adds the frame time to
// elapsed; a class that overrides Start must call this one too, or a second showing would begin
// with the old time.
class TimedCaption : public BroadcastDisplay {
public:
    void Start() override { elapsed = 0.0f; }
    float elapsed = 0.0f;
};

// Shows the viewed car for four seconds. The car is looked up on every frame, so the text follows
// a change of view, and the time runs on even while there is no car to draw.
class DriverCaption : public TimedCaption {
public:
    DriverCaption() {
        band = 1;
        logo = true;
    }
    int Draw(BroadcastDisplays& d) override {
        elapsed += FrameSeconds();
        if (const VehicleSlot* car = ViewedCar(); car != nullptr) {
            DrawDriver(d, *car);
        }
        return elapsed >= 4.0f ? 1 : 0;
    }
    // Gives the caption a fresh four seconds instead of ending it.
    int Step() override {
        Start();
        return 0;
    }
};

class VenueCaption : public TimedCaption {
public:
    VenueCaption() {
        band = 1;
        logo = true;
    }
    int Draw(BroadcastDisplays& d) override {
        elapsed += FrameSeconds();
        char name[kTextSize];
        char text[kTextSize];
        // A result of 0 with a non-empty name is needed for a row. Venue and track are tested
        // separately, so one missing name leaves its own row blank and the other still appears.
        if (SeasonRaces::GetString(name, kTextSize, "VenueName", nullptr) == 0 && name[0] != '\0') {
            Translate(name, text, kTextSize);
            d.DrawText(text, 640.0f, 818.0f, kWhite, 2, 0, 1.0f, 1.0f);
        }
        // Sixteen equal characters in font 3, the glyph font, make the row between the two names.
        std::memset(text, 'k', 16);
        text[16] = '\0';
        d.DrawText(text, 640.0f, 858.0f, kWhite, 2, 3, 1.0f, 1.0f);
        if (SeasonRaces::GetString(name, kTextSize, "TrackName", nullptr) == 0 && name[0] != '\0') {
            Translate(name, text, kTextSize);
            d.DrawText(text, 640.0f, 898.0f, kWhite, 2, 0, 1.0f, 1.0f);
        }
        return elapsed >= 10.0f ? 1 : 0;
    }
};

// Shows the viewed car's driver, team and stop time, aligned to the right edge, with the title in
// the middle. The stop time comes through an optional link and its row is left out when the link
// is not set.
class PitStopCaption : public TimedCaption {
public:
    PitStopCaption() {
        band = 1;
        logo = true;
    }
    int Draw(BroadcastDisplays& d) override {
        elapsed += FrameSeconds();
        const VehicleSlot* car = ViewedCar();
        float stopTime = 0.0f;
        if (car != nullptr) {
            char text[kTextSize];
            Upper(car->driverName, text, kTextSize);
            d.DrawText(text, 1180.0f, 818.0f, kWhite, 1, 0, 1.0f, 1.0f);
            Upper(car->teamName, text, kTextSize);
            d.DrawText(text, 1180.0f, 858.0f, kTeam, 1, 0, 1.0f, 1.0f);
            if (BroadcastDisplays::links.pitStopTime != nullptr) {
                stopTime = BroadcastDisplays::links.pitStopTime(*car);
                std::snprintf(text, sizeof text, "%.1f", static_cast<double>(stopTime));
                d.DrawText(text, 1180.0f, 898.0f, kYellow, 1, 0, 1.0f, 1.0f);
            }
            Translate("PIT STOP", text, kTextSize);
            d.DrawText(text, 640.0f, 898.0f, kYellow, 2, 0, 1.0f, 1.0f);
        }
        // Without a reader of the stop's time the caption stands for its minimum.
        const bool timeKnown = BroadcastDisplays::links.pitStopTime == nullptr || stopTime > 0.0f;
        // With a reader, four seconds are not enough while the time still reads 0: at 4.0 s with a
        // stop time of 0.0 the caption stays, and it ends on the first frame with a time above 0.
        return elapsed >= 4.0f && timeKnown ? 1 : 0;
    }
    // Leaves the timer alone and returns 1, where the driver and winner captions restart and
    // return 0.
    int Step() override { return 1; }
};

// Shows two neighbouring cars and the gap between them. The pair and the gap are fixed on the
// first Draw after Start; later frames draw those stored values for as long as the two cars remain
// neighbours.
class GapCaption : public TimedCaption {
public:
    GapCaption() {
        band = 1;
        logo = true;
    }
    void Start() override {
        TimedCaption::Start();
        // Makes the next Draw choose a pair again; without it a second showing would keep the old
        // cars and gap.
        first = true;
        front = behind = -1;
        gap = 0.0f;
    }
    int Draw(BroadcastDisplays& d) override {
        elapsed += FrameSeconds();
        VehicleSlot* car = ViewedCar();
        if (car == nullptr) {
            return 1;
        }
        if (first) {
            first = false;
            VehicleSlot* ahead = gDynMan.Slot(car->scoring.carAhead);
            VehicleSlot* back = gDynMan.Slot(car->scoring.carBehind);
            // The pair is the viewed car and the one ahead of it, or, when nobody is ahead, the
            // viewed car and the one behind. Viewing slot 5 with slot 2 ahead gives 2 and 5;
            // viewing slot 5 in the lead with slot 7 behind gives 5 and 7.
            VehicleSlot* a = ahead != nullptr && ahead->IsOccupied() ? ahead : car;
            VehicleSlot* b = a == car ? back : car;
            // A car alone has no pair, so the caption ends before anything is drawn.
            if (b == nullptr || !b->IsOccupied() || a == b) {
                return 1;
            }
            int32_t laps = 0;
            // A gap that could not be computed, a difference of whole laps or a gap that is not
            // positive cannot be shown as seconds, so each of them ends the caption.
            if (TimingBoard::ComputeGap(*a, *b, &gap, &laps) != 0 || laps != 0 || gap <= 0.0f) {
                return 1;
            }
            // Slot indices are kept rather than pointers, so each later frame looks the cars up
            // again and can notice that one is gone.
            front = a->index;
            behind = b->index;
        }
        const VehicleSlot* a = gDynMan.Slot(front);
        const VehicleSlot* b = gDynMan.Slot(behind);
        // Both links must still name each other. A pass, or a third car coming between them,
        // breaks one of them and ends the caption, since the stored gap would no longer describe
        // the two.
        if (a == nullptr || b == nullptr || a->scoring.carBehind != behind || b->scoring.carAhead != front) {
            return 1;
        }
        char glyph[2];
        char text[kTextSize];
        PlaceGlyph(GetSessionPlace(*a), glyph);
        d.DrawText(glyph, 100.0f, 818.0f, kWhite, 0, 3, 3.0f, 3.0f);
        Upper(a->driverName, text, kTextSize);
        d.DrawText(text, 210.0f, 818.0f, kWhite, 0, 0, 1.0f, 1.0f);
        GlyphRun('z', 8, text);
        d.DrawText(text, 210.0f, 868.0f, kWhite, 0, 3, 1.0f, 1.0f);
        std::snprintf(text, sizeof text, "%6.3f", static_cast<double>(gap));
        d.DrawText(text, 640.0f, 858.0f, kYellow, 2, 0, 1.0f, 1.0f);
        PlaceGlyph(GetSessionPlace(*b), glyph);
        d.DrawText(glyph, 1180.0f, 818.0f, kWhite, 1, 3, 3.0f, 3.0f);
        Upper(b->driverName, text, kTextSize);
        d.DrawText(text, 1070.0f, 818.0f, kWhite, 1, 0, 1.0f, 1.0f);
        // The other run of eight glyphs, 0x84 to 0x8B, for the car behind, whose texts are all
        // aligned to the right to mirror the car in front.
        GlyphRun(0x84, 8, text);
        d.DrawText(text, 1070.0f, 868.0f, kWhite, 1, 3, 1.0f, 1.0f);
        return elapsed >= 4.0f ? 1 : 0;
    }
    bool first = true;
    int32_t front = -1;
    int32_t behind = -1;
    float gap = 0.0f;
};

// Shows the winner's place, name, race time and average speed for up to twenty seconds, as long as
// the winner is the viewed car.
class WinnerCaption : public TimedCaption {
public:
    WinnerCaption() {
        band = 1;
        logo = true;
    }
    int Draw(BroadcastDisplays& d) override {
        elapsed += FrameSeconds();
        const VehicleSlot* car = ViewedCar();
        // Tested on each frame: turning the camera to another car ends the caption at once.
        if (car == nullptr || car->scoring.status != VehicleScoring::kStatusFinished ||
            GetSessionPlace(*car) != 1) {
            return 1;
        }
        DrawDriver(d, *car);
        char time[kTextSize];
        char speed[kTextSize];
        // Without a usable finish time both texts are left out, while the driver rows stay.
        if (WinnerCaptionTexts(*car, time, sizeof time, speed, sizeof speed)) {
            d.DrawText(time, 210.0f, 898.0f, kYellow, 0, 0, 1.0f, 1.0f);
            d.DrawText(speed, 640.0f, 898.0f, kTeam, 2, 0, 1.0f, 1.0f);
        }
        d.DrawText("y", 1180.0f, 818.0f, kWhite, 1, 3, 2.1f, 2.1f);
        return elapsed >= 20.0f ? 1 : 0;
    }
    int Step() override {
        Start();
        return 0;
    }
};

// The classified cars page by page as they complete the leader's lap count; see BroadcastDisplays.
class ClassificationCaption : public BroadcastDisplay {
public:
    ClassificationCaption() {
        band = 1;
        logo = true;
    }
    // Puts back every field that Draw changes. A state of 0 makes the first Draw choose between
    // header and rows, and leaderLaps of -1 makes the first frame with rows take the lap count.
    void Start() override {
        state = 0;
        limit = 60.0f;
        header = 2.0f;
        pageTimer = 0.0f;
        count = 0;
        leaderLaps = -1;
        playerFrameSeen = false;
    }
    int Draw(BroadcastDisplays& d) override {
        const float dt = FrameSeconds();
        // Runs from the first Draw through header and rows alike, so the caption lasts about 60
        // seconds at most, even when cars never complete the lap count.
        if (limit > 0.0f) {
            limit -= dt;
        }
        // Position 0 is the leader, looked up afresh on each frame. Without one the caption ends
        // directly, not through Finish, which needs the leader's car.
        VehicleSlot* leader = gSteward.SlotAtPosition(0);
        if (leader == nullptr) {
            return 1;
        }
        const bool leaderFinished = leader->scoring.status == VehicleScoring::kStatusFinished;
        if (state == 0) {
            // A leader who has already finished skips the header and goes straight to the rows.
            state = leaderFinished ? 2 : 1;
        }
        // The header stands alone before the rows (the leader is always the first of them): drawn with them
        // it would cover the first row's name.
        if (leader->scoring.laps >= 1 && state == 1) {
            char text[kTextSize];
            Translate("CLASSIFICATION", text, kTextSize);
            d.DrawText(text, 100.0f, 818.0f, kYellow, 0, 0, 1.0f, 1.0f);
        }
        // While the header stands no row is drawn and no car is counted; the frame that brings its
        // two seconds to zero still returns here, and rows start with the next one.
        if (state == 1) {
            if (header > 0.0f) {
                header -= dt;
            }
            if (header <= 0.0f) {
                state = 2;
            }
            return limit <= 0.0f ? Finish(leader) : 0;
        }
        // Taken once, on the first frame with rows, and then kept. If the leader goes on to
        // another lap, the cars are still measured at this one, so rows already shown do not drop
        // out.
        if (leaderLaps < 0) {
            leaderLaps = leader->scoring.laps;
        }
        if (pageTimer > 0.0f) {
            pageTimer -= dt;
        }
        const int32_t cars = gDynMan.vehicleCount;
        const VehicleSlot* player = gDynMan.player;
        const int32_t playerPlace = player != nullptr ? GetSessionPlace(*player) : -1;
        const int32_t previous = count;
        count = 0;
        // Counts from the front and stops at the first car short of the lap count. With 12 laps
        // taken and cars at 12, 12, 11 and 12 the count is 2. The counted cars are therefore
        // places 1 to count without a hole, which DrawPage relies on.
        for (int32_t n = 0; n < cars; ++n) {
            const VehicleSlot* car = gSteward.SlotAtPosition(n);
            if (car == nullptr || car->scoring.laps < leaderLaps) {
                break;
            }
            ++count;
        }
        // A full page, or the last, stands for the page time; so does the page that ends with the player's
        // car while cars behind it are still coming in.
        if (player != nullptr && playerPlace == count && playerPlace < cars) {
            // The first frame on which the count ends at the player's car sets two seconds. After
            // that the time is set again on each frame while two or more cars are behind and one
            // of them still runs, so the caption cannot end on pageTimer until the count moves on.
            if (!playerFrameSeen) {
                playerFrameSeen = true;
                pageTimer = 2.0f;
            } else if (TwoBehindOneRunning(playerPlace)) {
                pageTimer = 2.0f;
            }
        } else if (count != previous && ((count > 0 && count % 6 == 0) || count == cars)) {
            // Set only on a change of count, or the time would never run down. With 14 cars it is
            // set at 6, 12 and 14. The timer delays the end of the caption; which page is drawn
            // follows from count alone.
            pageTimer = 2.0f;
        }
        DrawPage(d, *leader);
        bool allDone = true;
        for (int32_t i = 0; i < cars; ++i) {
            // Goes over all slots, not just the counted ones. A car that stops short of the lap
            // count keeps this false, and the end then comes from playerDone or the limit.
            allDone = allDone && gDynMan.slotList[i]->scoring.laps >= leaderLaps;
        }
        // Lets the caption end before the last cars arrive, once the leader has finished, the rows
        // have reached the player's place and the player's car no longer runs.
        const bool playerDone = player != nullptr && leaderFinished && count >= playerPlace &&
                                player->scoring.status != VehicleScoring::kStatusRunning;
        // The limit ends the caption even in the middle of a page time; the other two conditions
        // wait for the page time to run out.
        if (limit <= 0.0f || (pageTimer <= 0.0f && (allDone || playerDone))) {
            return Finish(leader);
        }
        return 0;
    }

    // 0 is undecided, 1 is the header and 2 is the rows; it never goes back except through Start.
    int32_t state = 0;
    float limit = 60.0f;
    float header = 2.0f;
    float pageTimer = 0.0f;
    // Cars from the front that have completed leaderLaps, as of the latest frame. Draw compares it
    // with the new count to see a change.
    int32_t count = 0;
    int32_t leaderLaps = -1;
    bool playerFrameSeen = false;

private:
    static bool TwoBehindOneRunning(int32_t playerPlace) {
        int32_t behind = 0;
        bool running = false;
        // Places count from 1 and positions from 0, so the player's place is also the position of
        // the first car behind: a player in place 4 sits at position 3 and the scan starts at 4.
        for (int32_t n = playerPlace; n < gDynMan.vehicleCount; ++n) {
            const VehicleSlot* car = gSteward.SlotAtPosition(n);
            if (car == nullptr) {
                break;
            }
            ++behind;
            running = running || car->scoring.status == VehicleScoring::kStatusRunning;
        }
        return behind >= 2 && running;
    }

    void DrawPage(BroadcastDisplays& d, const VehicleSlot& leader) const {
        if (count <= 0) {
            return;
        }
        // Start of the page that holds the last counted car: a count of 6 gives 0, 7 gives 6 and
        // 13 gives 12. Subtracting 1 keeps a full page on screen until the next car comes in.
        const int32_t start = (count - 1) / 6 * 6;
        for (int32_t n = start; n < count && n < start + 6; ++n) {
            const VehicleSlot* car = gSteward.SlotAtPosition(n);
            if (car == nullptr) {
                continue;
            }
            const int32_t row = n - start;
            // Two columns of three rows. Row 4 is the second row of the right column: y is 858, x
            // is 590 and its value ends at 1230.
            const float y = 818.0f + 40.0f * static_cast<float>(row % 3);
            const float x = row < 3 ? 0.0f : 590.0f;
            const float valueEnd = row < 3 ? 590.0f : 1230.0f;
            char glyph[2];
            PlaceGlyph(n + 1, glyph);
            d.DrawText(glyph, x + 50.0f, y, kWhite, 0, 3, 1.0f, 1.0f);
            char text[kTextSize];
            Upper(car->driverName, text, kTextSize);
            d.DrawText(text, x + 90.0f, y, kWhite, 0, 0, 1.0f, 1.0f);
            // Cleared because the buffer still holds the driver's name; a car with no positive
            // time behind the leader then gets an empty value.
            text[0] = '\0';
            if (car == &leader) {
                char word[64];
                Translate("LAPS", word, sizeof word);
                std::snprintf(text, sizeof text, "%d %s", leaderLaps, word);
            } else {
                // Both times are taken at the end of the same lap, so the difference stays fixed
                // once the car has completed it. 72.5 seconds behind is shown as "1:12.500".
                const float behindLeader =
                    car->scoring.GetLapEndTime(leaderLaps) - leader.scoring.GetLapEndTime(leaderLaps);
                if (behindLeader > 0.0f) {
                    ShortTime(behindLeader, text, kTextSize);
                }
            }
            d.DrawText(text, valueEnd, y, kYellow, 1, 0, 1.0f, 1.0f);
        }
    }

    // At its end, with the winner and the player's car both done, the player's car goes to the AI, the
    // cameras turn to the winner and the winner's caption follows.
    static int Finish(VehicleSlot* leader) {
        VehicleSlot* player = gDynMan.player;
        // When the setting is nonzero, or when either car is still running, nothing is handed over
        // and no winner caption follows; the classification just ends.
        if (gPlayerFile.noAIControl.value == 0 && leader->scoring.status == VehicleScoring::kStatusFinished &&
            player != nullptr && player->scoring.status != VehicleScoring::kStatusRunning) {
            player->vehicle.SetControl(kControlAI, false);
            gCamMan.SetMode(CamMan::kModeTV, false);
            // The focus is turned before the winner caption is asked for, because that caption
            // ends on its first Draw if the viewed car is not the finished car in place 1.
            gCamMan.SetFocusVehicle(leader->index);
            gBroadcastDisplays.Show(BroadcastDisplays::kWinner, false);
        }
        return 1;
    }
};

// Walks along the starting grid two places at a time. Step alone moves it on, and Draw returns 0
// in every case, so it has no time of its own and does not end itself.
class StartingGridCaption : public BroadcastDisplay {
public:
    StartingGridCaption() {
        band = 2;
        logo = true;
    }
    void Start() override { counter = 0; }
    int Step() override {
        ++counter;
        return 0;
    }
    int Draw(BroadcastDisplays& d) override {
        // Each picture stands for two steps. Counter 0 and 1 show the title with places 1 and 2,
        // counter 2 and 3 show places 1 to 4, and counter 4 and 5 show places 3 to 6, so the pair
        // on the right moves to the left in the next picture.
        const int32_t pair = counter / 2;
        if (pair == 0) {
            d.DrawText("STARTING", 320.0f, 320.0f, kYellow, 2, 0, 1.5f, 5.0f);
            d.DrawText("GRID", 320.0f, 500.0f, kYellow, 2, 0, 3.25f, 5.0f);
            for (int i = 0; i < 4; ++i) {
                // Truncation keeps the four glyphs on whole units: their y is 256, 383, 511 and
                // 638.
                d.DrawText("h", 640.0f, 256.0f + std::trunc(127.65f * static_cast<float>(i)), kWhite, 2, 3,
                           1.5f, 3.45f);
            }
            DrawPair(d, 1, 740.0f, 384.0f);
        } else {
            DrawPair(d, 2 * pair - 1, 100.0f, 384.0f);
            DrawPair(d, 2 * pair + 1, 740.0f, 384.0f);
        }
        return 0;
    }
    int32_t counter = 0;

private:
    static void DrawPair(BroadcastDisplays& d, int32_t place, float x, float y) {
        // Staggers the pair like the grid itself. For place 1 at 740, 384 the first car is drawn
        // at 740, 544 and the second higher and to the right, at 804, 352.
        DrawGridCar(d, CarAtGridPlace(place), place, x, y + 160.0f);
        DrawGridCar(d, CarAtGridPlace(place + 1), place + 1, x + 64.0f, y - 32.0f);
    }
    static void DrawGridCar(BroadcastDisplays& d, const VehicleSlot* car, int32_t place, float x, float y) {
        // An empty grid place leaves its spot blank, as happens behind the last car of an odd
        // field.
        if (car == nullptr) {
            return;
        }
        char glyph[2];
        PlaceGlyph(place, glyph);
        d.DrawText(glyph, x, y, kWhite, 0, 3, 3.0f, 3.0f);
        char text[kTextSize];
        Upper(car->driverName, text, kTextSize);
        d.DrawText(text, x + 110.0f, y, kWhite, 0, 0, 1.0f, 1.0f);
        d.DrawText(car->teamName, x + 110.0f, y + 40.0f, kTeam, 0, 0, 1.0f, 1.0f);
        // A negative time stands for no qualifying time; zero is formatted like any other.
        if (car->scoring.qualifyingTime >= 0.0f) {
            TimingBoard::FormatTime('\0', car->scoring.qualifyingTime, text, kTextSize);
        } else {
            std::snprintf(text, sizeof text, "%s", TimingBoard::kNoTime);
        }
        d.DrawText(text, x + 110.0f, y + 80.0f, kYellow, 0, 0, 1.0f, 1.0f);
    }
};

// Text on the letterbox bars: index 0 is the replay title, 1 the blinking demo title and any other
// value the running time of the pit stop. The progress marks of a loaded replay are added
// whichever of them is shown.
class Banner : public BroadcastDisplay {
public:
    explicit Banner(int32_t which) : index(which) {}
    bool DrawsBand() const override { return false; }
    int Draw(BroadcastDisplays& d) override {
        // The banner lives as long as the bars do and ends once they are fully gone.
        if (gLetterbox.fraction <= 0.0f) {
            return 1;
        }
        const float h = gLetterbox.BarFraction();
        char text[kTextSize] = {};
        if (index == 0) {
            Translate("INSTANT REPLAY", text, kTextSize);
        } else if (index == 1) {
            // Playback has its own time, so the blinking follows the replay while one is playing
            // and the session otherwise.
            const double t = gReplayStatus.IsPlayingBack()
                                 ? static_cast<double>(gReplayStatus.GetCurrentTime())
                                 : gClock.sessionTime;
            // Text in odd seconds, none in even ones: 13.0 to 13.999 shows it and 12.4 does not.
            if ((static_cast<int64_t>(std::floor(t)) & 1) != 0) {
                Translate("DEMO MODE", text, kTextSize);
            }
        } else {
            const VehicleSlot* car = ViewedCar();
            // Leaving the box, or a change to a view without a car, ends the count.
            if (car == nullptr || car->vehicle.pit.requestState != VehiclePitState::kRequestInBox) {
                return 1;
            }
            const float start = BroadcastDisplays::links.pitStopStart != nullptr
                                    ? BroadcastDisplays::links.pitStopStart(*car)
                                    : car->vehicle.pit.requestMessageTime;
            // Nothing to count until the car stands still and its stop begins.
            if (start >= 0.0f) {
                // A stop begun at 1247.1 reads "3.3" at session time 1250.4. A negative start
                // leaves the text empty, yet the banner stays up.
                std::snprintf(text, sizeof text, "%.1f", gClock.sessionTime - static_cast<double>(start));
            }
        }
        // Keeps the text 50 units above the lower edge of the top bar, so it slides in and out
        // with the bar. At a bar fraction of 0.125 the edge is at 128 and the text at 78.
        float y = h * 1024.0f - 50.0f;
        // The HUD's timing lines run across the top bar: the demo caption stands in the bottom bar instead.
        if (index == 1 && d.HudBottom() > 0.0f) {
            // With bars of 0.125 the bottom bar begins at 896 and the text stands at 916.
            y = (1.0f - h) * 1024.0f + kBottomBarTextTop;
        }
        d.DrawText(text, 100.0f, y, kWhite, 0, 0, 1.0f, 1.0f);
        const bool loaded =
            BroadcastDisplays::links.replayLoaded != nullptr && BroadcastDisplays::links.replayLoaded();
        // The marks wait until the bars are fully in, so they do not slide with them.
        if (gLetterbox.fraction >= 1.0f && loaded) {
            const float position = BroadcastDisplays::links.replayFraction != nullptr
                                       ? BroadcastDisplays::links.replayFraction()
                                       : 0.0f;
            // 41 marks, from 0 to 1 in steps of 0.025. At position 0.51 marks 0 to 20 are red and
            // mark 21, at 0.525, is white; mark 0 is red from the very start.
            for (int i = 0; i <= 40; ++i) {
                const uint32_t colour =
                    static_cast<float>(i) * 0.025f <= position ? BroadcastDisplays::kRed : kWhite;
                d.DrawText("h", 128.0f + 25.0f * static_cast<float>(i), (1.0f - h) * 1024.0f + 25.0f, colour,
                           0, 3, 1.0f, 1.0f);
            }
        }
        return 0;
    }

    // Where a banner's text starts below the bottom bar's top edge.
    static constexpr float kBottomBarTextTop = 20.0f;

private:
    int32_t index;
};

// Draws timing lines and warning glyphs in a left and a right half, with shift lights, gear and
// speed between them. Texts come from TimingBoard and CockpitDisplay; the class keeps no state
// between frames.
class HudDisplay : public BroadcastDisplay {
public:
    HudDisplay() { band = 3; }
    int Draw(BroadcastDisplays& d) override {
        const VehicleSlot* car = ViewedCar();
        // Returns 0, so the HUD stays up without a car and comes back when one is viewed.
        if (car == nullptr) {
            return 0;
        }
        DrawHalf(d, *car, 0.0f, true);
        DrawHalf(d, *car, 1000.0f, false);
        const int32_t pattern = CockpitDisplay::ShiftPattern(*car, gClock.sessionTime);
        constexpr float kOffsets[4] = {163.0f, 136.0f, 109.0f, 82.0f};
        constexpr uint32_t kLit[4] = {0x00FF00, 0xFFFF00, 0xFFCC00, 0xFF0000};
        for (int i = 0; i < 4; ++i) {
            // Bit 0 is the outermost pair of lights and bit 3 the innermost. Pattern 5 lights the
            // pairs at 163 and 109 and leaves the other two grey.
            const uint32_t colour = (pattern & (1 << i)) != 0 ? kLit[i] : 0x444444;
            d.DrawText("E", 640.0f - kOffsets[i], 10.0f, colour, 0, 3, 1.0f, 1.0f);
            // The right light is aligned by its right edge, which mirrors the left one about 640.
            d.DrawText("E", 640.0f + kOffsets[i], 10.0f, colour, 1, 3, 1.0f, 1.0f);
        }
        char text[16];
        CockpitDisplay::GearText(*car, text, 10);
        // 15 means that all four bits are set, and the gear turns red with the full row of lights.
        d.DrawText(text, 640.0f, 20.0f, pattern == 15 ? BroadcastDisplays::kRed : kYellow, 2, 0, 1.25f, 1.5f);
        std::snprintf(text, sizeof text, "%d", CockpitDisplay::Speed(*car));
        d.DrawText(text, 640.0f, 68.0f, kYellow, 2, 1, 1.0f, 1.0f);
        return 0;
    }

private:
    // A label starts no farther left than this from its half's edge: the position stands there.
    static constexpr float kLabelsFrom = 100.0f;
    // The left half's values end a light's width short of the leftmost shift light (at 640 - 163): closer,
    // the lap time reads as touching the light.
    static constexpr float kValuesTo = 640.0f - 163.0f - 16.0f;
    // Where the race lines' labels end and their values start: far enough left that a lap time is drawn
    // whole before kValuesTo.
    static constexpr float kRaceLinesX = 310.0f;

    // The text's horizontal scale that fits it in the room: 1 when it fits, narrower (never cut) when not.
    static float Fit(const BroadcastDisplays& d, const char* text, int32_t font, float room) {
        // A text 200 wide in a room of 150 is scaled by 0.75. The test for a width above zero
        // keeps an empty text from causing a division by zero when the room is negative.
        const float width = d.TextWidth(text, font, 1.0f, 1.0f);
        return width > room && width > 0.0f ? room / width : 1.0f;
    }

    // One timing line around x: the label ends there and the value starts there. The default rooms
    // are so large that such lines are drawn unscaled.
    static void Line(BroadcastDisplays& d, int32_t line, float x, float y, uint32_t valueColour,
                     float labelRoom = 1e9f, float valueRoom = 1e9f) {
        char label[kTextSize];
        // One character more than TimingBoard is told of, for the blank put in front.
        char value[kTextSize + 1];
        TimingBoard::Label(line, label, kTextSize);
        // The value starts where its label ends: a gap or split has its sign where other values have a
        // blank, so it gets the blank in front that keeps it apart from the label's colon.
        TimingBoard::Value(line, value + 1, kTextSize);
        value[0] = ' ';
        // "+1.234" is drawn as " +1.234", while "1:23.456" starts at its first digit. The same
        // pointer goes to Fit, so the blank counts in the measured width.
        const char* shown = value[1] == '+' || value[1] == '-' ? value : value + 1;
        // A driver's name or a time too long for its room is drawn narrower, whole.
        d.DrawText(label, x, y, kWhite, 1, 2, Fit(d, label, 2, labelRoom), 1.0f);
        d.DrawText(shown, x, y, valueColour, 0, 1, Fit(d, shown, 1, valueRoom), 1.0f);
    }
    static void Centred(BroadcastDisplays& d, int32_t line, float x, float y) {
        char value[kTextSize];
        TimingBoard::Value(line, value, kTextSize);
        d.DrawText(value, x, y, kYellow, 2, 0, 0.75f, 1.0f);
    }
    // The value a is the left edge of the half, 0 or 1000, and the x positions are offsets from
    // it. The layout depends on the order of the session types: everything up to qualifying shares
    // one, warm-up has its own and all later types use the race layout.
    static void DrawHalf(BroadcastDisplays& d, const VehicleSlot& car, float a, bool left) {
        const int session = gSession.sessionType;
        if (session <= kSessionQualify) {
            if (left) {
                Centred(d, TimingBoard::kPosition, a + 50.0f, 46.0f);
                Line(d, TimingBoard::kCurrent, a + 245.0f, 10.0f, kYellow);
                Line(d, TimingBoard::kBestLap, a + 245.0f, 50.0f, kYellow);
                char name[kTextSize];
                TimingBoard::Value(TimingBoard::kComparisonName, name, kTextSize);
                d.DrawText(name, a + 245.0f, 90.0f, kYellow, 0, 1, 1.0f, 1.0f);
            } else {
                Centred(d, TimingBoard::kLap, a + 215.0f, 46.0f);
                Line(d, TimingBoard::kSplit, a + 15.0f, 10.0f, kYellow);
                Line(d, TimingBoard::kFuel, a + 15.0f, 90.0f, kYellow);
            }
        } else if (session == kSessionWarmup) {
            if (left) {
                Line(d, TimingBoard::kTimeLeft, a + 245.0f, 10.0f, kWhite);
            } else {
                Line(d, TimingBoard::kLap, a, 10.0f, kWhite);
                Line(d, TimingBoard::kCurrent, a, 50.0f, kWhite);
                Line(d, TimingBoard::kFuel, a, 90.0f, kWhite);
            }
        } else if (left) {
            Centred(d, TimingBoard::kPosition, a + 50.0f, 46.0f);
            // 310 less 100 leaves 210 for a label, and the values end at 461, which leaves 151 for
            // a value. Moving kRaceLinesX trades one room against the other.
            const float labelRoom = kRaceLinesX - kLabelsFrom;
            const float valueRoom = kValuesTo - kRaceLinesX;
            Line(d, TimingBoard::kCurrent, a + kRaceLinesX, 10.0f, kWhite, labelRoom, valueRoom);
            Line(d, TimingBoard::kCarAhead, a + kRaceLinesX, 50.0f, kWhite, labelRoom, valueRoom);
            Line(d, TimingBoard::kCarBehind, a + kRaceLinesX, 90.0f, kWhite, labelRoom, valueRoom);
        } else {
            // INT32_MAX stands for no lap limit, so the time left is shown in place of the lap.
            if (gSessionRules.lapLimit == INT32_MAX) {
                Line(d, TimingBoard::kTimeLeft, a + 50.0f, 10.0f, kWhite);
            } else {
                Centred(d, TimingBoard::kLap, a + 215.0f, 46.0f);
            }
            Line(d, TimingBoard::kFuel, a + 50.0f, 50.0f, kWhite);
        }
        const CarWarnings w = ReadCarWarnings(car);
        // Glyphs are packed without holes: a yellow flag and a penalty give ">f". The array starts
        // as zeros, so the text is terminated after any number of them; at most five are added on
        // the left and three on the right, which leaves room for the end.
        char glyphs[8] = {};
        int n = 0;
        if (left) {
            if (w.yellowFlag) {
                glyphs[n++] = '>';
            }
            if (w.blueFlag) {
                glyphs[n++] = 'A';
            }
            if (w.penalty) {
                glyphs[n++] = 'f';
            }
            if (w.disqualified) {
                glyphs[n++] = '?';
            }
            if (gSession.racePhase == kPhaseOver) {
                glyphs[n++] = 'B';
            }
            d.DrawText(glyphs, a + 5.0f, 130.0f, kWhite, 0, 3, 2.0f, 2.0f);
        } else {
            if (w.oilWarning) {
                glyphs[n++] = static_cast<char>(0x82);
            }
            if (w.lowFuel) {
                glyphs[n++] = 'D';
            }
            // Values 1 and 2 have a glyph each; any other request value draws none.
            if (w.pitRequest == 1) {
                glyphs[n++] = static_cast<char>(0x8C);
            } else if (w.pitRequest == 2) {
                glyphs[n++] = static_cast<char>(0x8D);
            }
            d.DrawText(glyphs, a + 275.0f, 130.0f, kWhite, 1, 3, 2.0f, 2.0f);
        }
    }
};

class PitMenuDisplay : public BroadcastDisplay {
public:
    PitMenuDisplay() { band = 4; }
    // The box is drawn here, under the menu wherever the menu's values move it.
    bool DrawsBand() const override { return false; }
    int Draw(BroadcastDisplays& d) override {
        const char* font = BroadcastDisplays::kFontNames[0];
        const PitMenuLook look = d.PitMenuLayout();
        const int32_t asked = d.ScreenX(BroadcastDisplays::kPitMenuLeft);
        // Returns the x the menu will really use, which may differ from the one asked for. Font
        // and look must be the same here and in DrawPitMenu, or the box would be fitted to a menu
        // of another width.
        const int32_t x = gOnScreen.FitPitMenu(asked, font, nullptr, look);
        ScreenPanel& box = d.bands[band - 1];
        // The box moves left by as much as the menu did but never starts right of its usual edge.
        // With the edge at 870 and 900 asked for, a menu placed at 840 puts the box at 810, while
        // one placed at 920 leaves it at 870.
        const int32_t left = std::min(d.ScreenX(870.0f), x - (asked - d.ScreenX(870.0f)));
        box.SetPosition(static_cast<float>(left), box.Y(), 0, 0);
        // The width reaches to the right edge of the screen, so it has to follow each change of
        // left.
        box.SetSize(gGfxDevice.screenWidth - left, box.Height());
        // Drawn before the menu, or the box would cover its text.
        box.Draw(nullptr);
        gOnScreen.DrawPitMenu(x, d.ScreenY(BroadcastDisplays::kPitMenuTop), 0xFF000000u | kYellow, font,
                              nullptr, look);
        return 0;
    }
};

} // namespace

// The caller owns the new display. A kind that is not a caption gives null, so the result must be
// tested before use.
std::unique_ptr<BroadcastDisplay> MakeCaption(int32_t kind) {
    switch (kind) {
    case BroadcastDisplays::kStartingGrid:
        return std::make_unique<StartingGridCaption>();
    case BroadcastDisplays::kDriver:
        return std::make_unique<DriverCaption>();
    case BroadcastDisplays::kVenue:
        return std::make_unique<VenueCaption>();
    case BroadcastDisplays::kPitStop:
        return std::make_unique<PitStopCaption>();
    case BroadcastDisplays::kGapCaption:
        return std::make_unique<GapCaption>();
    case BroadcastDisplays::kWinner:
        return std::make_unique<WinnerCaption>();
    case BroadcastDisplays::kClassification:
        return std::make_unique<ClassificationCaption>();
    default:
        return nullptr;
    }
}

// Fills both texts or neither: on false the two buffers are left as they were and must not be
// drawn.
bool WinnerCaptionTexts(const VehicleSlot& car, char* time, size_t timeSize, char* speed, size_t speedSize) {
    // The finish time is counted from the green light already.
    const float raceTime = car.scoring.finishTime;
    // Written as a negation so that a NaN is refused as well as zero and negative times.
    if (!(raceTime > 0.0f)) {
        return false;
    }
    // Rounded before it is split, as in ShortTime, so that no part shows 60. 5025.5 seconds gives
    // 1 hour, 23 minutes and 45.5 seconds, printed as "1:23:45.500"; 1425.5 has no hour and prints
    // as "23:45.500".
    const double shown = std::round(static_cast<double>(raceTime) * 1000.0) / 1000.0;
    const int hours = static_cast<int>(shown / 3600.0);
    const double rest = shown - 3600.0 * hours;
    const int minutes = static_cast<int>(rest / 60.0);
    const double seconds = rest - 60.0 * minutes;
    if (hours > 0) {
        std::snprintf(time, timeSize, "%d:%.2d:%06.3f", hours, minutes, seconds);
    } else {
        std::snprintf(time, timeSize, "%d:%06.3f", minutes, seconds);
    }
    // With a lap limit the distance is the full race; without one it is the laps the car itself
    // completed.
    const int32_t laps = gSessionRules.lapLimit == INT32_MAX ? car.scoring.laps : gSessionRules.lapLimit;
    // 60 laps of 5000 metres in 5400 seconds are 55.556 metres per second, which prints as 200.000
    // kph or 124.274 mph. The unrounded time is used here.
    const double metresPerSecond =
        static_cast<double>(gAIDatabase.lapLength) * laps / static_cast<double>(raceTime);
    if (gPlayerFile.speedUnits.value != 0) {
        std::snprintf(speed, speedSize, "%7.3f %s", metresPerSecond * 0.001 * 3600.0, "kph");
    } else {
        std::snprintf(speed, speedSize, "%7.3f %s", metresPerSecond * 0.0006213712 * 3600.0, "mph");
    }
    return true;
}

// The index is passed on unchecked; Banner treats everything except 0 and 1 as the pit stop count.
std::unique_ptr<BroadcastDisplay> MakeBanner(int32_t index) {
    return std::make_unique<Banner>(index);
}

std::unique_ptr<BroadcastDisplay> MakeHudDisplay() {
    return std::make_unique<HudDisplay>();
}

std::unique_ptr<BroadcastDisplay> MakePitMenuDisplay() {
    return std::make_unique<PitMenuDisplay>();
}

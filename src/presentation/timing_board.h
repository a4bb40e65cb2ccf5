#pragma once

#include <cstdint>

struct VehicleSlot;

// What the timing lines read of layers that are not built into this one: the pit menu's planned stops and
// the car's fuel use. Filled by the program; each is skipped when null (the line then shows "-").
struct TimingBoardLinks {
    // The lap of the car's next planned stop, -1 when none.
    int (*nextPlannedStopLap)(const VehicleSlot& car) = nullptr;
    // Laps the car covers per litre of fuel; 0 when not known.
    float (*lapsPerLitre)(const VehicleSlot& car) = nullptr;
};

// The texts of the timing lines that the cockpit's LCD and the broadcast HUD show of the viewed car
// (DynMan's): one label and one value per line, written into the caller's buffer. Labels are translated
// and cut to the buffer; a value that is not available shows kNoTime (times) or kNoName (names and gaps).
// Times are "%.2d:%06.3f" of minutes and seconds behind a blank, "+" or "-". No state of its own beyond
// the links; main thread only.
class TimingBoard {
public:
    // Layout of the lines on the cockpit's LCD (pixels of its texture).
    static constexpr int32_t kLineStep = 25;
    static constexpr int32_t kLabelX = 140; // labels end here
    static constexpr int32_t kValueX = 150; // values start here
    static constexpr int32_t kFirstLineY = 5;
    // After the line the last lap's time stays this long (s).
    static constexpr float kLastLapHold = 15.0f;
    static constexpr const char* kFont = "FTFU30WH";
    static constexpr const char* kNoTime = " --:--.---";
    static constexpr const char* kNoName = " --------";
    // Litres to US gallons.
    static constexpr double kGallonsPerLitre = 0.26417205;

    enum Line : int32_t {
        kCurrent = 0,
        kBestLap,
        kSplit,
        kNextSector,
        kBestSector,
        kComparisonName,
        kCarAhead,
        kCarBehind,
        kLap,
        kPosition,
        kFuel,
        kPit,
        kTimeLeft,
        kLineCount,
    };

    // The line's label (translated); an empty buffer and false for a line without one (the comparison
    // name, the position, or no car ahead or behind).
    static bool Label(int32_t line, char* out, int32_t size);
    // The line's value of the viewed car: true when one is available; otherwise the line's placeholder
    // (or an empty buffer for a line without one) and false.
    static bool Value(int32_t line, char* out, int32_t size);

    // Whole minutes trunc(trunc(seconds) / 60) and the rest, seconds - 60 minutes.
    static void SplitMinutes(float seconds, int32_t* minutes, float* rest);
    // sign ('\0' for none) and "%.2d:%06.3f" of the split of |seconds|.
    static void FormatTime(char sign, float seconds, char* out, int32_t size);

    // The gap of car b behind car a: 0 with the seconds (laps 0) or the whole laps (seconds 0) between them,
    // 1 when they cannot be compared (b is as far as a, or the crossings to compare are unknown). The
    // reference of a car is the session time of its last timing-line crossing; the gap in seconds is the
    // time between a's and b's crossings of the line b crossed last, in the lap b crossed it.
    static int ComputeGap(const VehicleSlot& a, const VehicleSlot& b, float* seconds, int32_t* laps);

    // The car whose best times the lines compare with: the viewed car, or with bit 0 of "Times Comparison"
    // the car running first (null when there is none).
    static VehicleSlot* ComparisonCar();

    static TimingBoardLinks links;
};

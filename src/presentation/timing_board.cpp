/*
 * Turns the viewed car's scoring, fuel and pit data into the short texts of the timing lines.
 * Label and Value each take a line number, empty the caller's buffer and fill it through the
 * helpers below. Value falls back to a placeholder whenever a case leaves the line unavailable.
 * Gaps to the neighbouring cars go through FormatGap to ComputeGap, which compares when two cars
 * crossed the same timing line, and times end up in FormatTime. Apart from the links, which may be
 * null, everything is read afresh on each call.
 */
#include "presentation/timing_board.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/dict.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "race/steward.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"

TimingBoardLinks TimingBoard::links;

namespace {

// Indexed by the line that ends the sector, as NextLine returns it: the finish line, 0, ends
// sector 3.
constexpr const char* kSectorLabels[3] = {"SECTOR 3:", "SECTOR 1:", "SECTOR 2:"};

void Copy(const char* text, char* out, int32_t size) {
    if (out == nullptr || size <= 0) {
        return;
    }
    std::snprintf(out, static_cast<size_t>(size), "%s", text);
}

void Translated(const char* text, char* out, int32_t size) {
    if (out == nullptr || size <= 0) {
        return;
    }
    gDictionary.Translate(text, out, size);
}

// Works in place and byte by byte; the cast to unsigned char matters because toupper is undefined
// for negative char values.
void UpperCase(char* text) {
    for (; *text != '\0'; ++text) {
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
    }
}

VehicleSlot* Viewed() {
    VehicleSlot* car = gDynMan.viewed;
    return car != nullptr && car->IsOccupied() ? car : nullptr;
}

// An empty slot, or one that leads back to the car itself, counts as no neighbour, so the label
// and the value both report the line as unavailable.
VehicleSlot* Neighbour(const VehicleSlot& car, bool ahead) {
    const int32_t slot = ahead ? car.scoring.carAhead : car.scoring.carBehind;
    VehicleSlot* other = gDynMan.Slot(slot);
    return other != nullptr && other->IsOccupied() && other != &car ? other : nullptr;
}

// The next line a car crosses: 1 and 2 the sector lines, 0 the finish line.
int32_t NextLine(const VehicleScoring& scoring) {
    return (std::clamp(scoring.currentSector, 0, 2) + 1) % 3;
}

// The session time at which the car crossed line k in its current lap (k 1 or 2: from the lap start by
// the split; k 0: the lap start itself); negative when not known.
float CrossingInCurrentLap(const VehicleScoring& s, int32_t k) {
    if (k == 0) {
        return s.lapStart;
    }
    // A split of zero or less counts as not set, and adding it to the lap start would give a false
    // crossing time.
    if (s.lapStart < 0.0f || s.lineTimes[k] <= 0.0f) {
        return -1.0f;
    }
    return s.lapStart + s.lineTimes[k];
}

// The gap's value: "-%.2d:%06.3f" / "+..." in seconds, or " -%d %s" / " +%d %s" with the lap word.
bool FormatGap(const VehicleSlot& car, const VehicleSlot& other, bool ahead, char* out, int32_t size) {
    if (car.scoring.status != VehicleScoring::kStatusRunning ||
        other.scoring.status != VehicleScoring::kStatusRunning) {
        return false;
    }
    float seconds = 0.0f;
    int32_t laps = 0;
    // ComputeGap expects the car in front as its first argument, so the two swap places depending
    // on which neighbour is asked for.
    const int result = ahead ? TimingBoard::ComputeGap(other, car, &seconds, &laps)
                             : TimingBoard::ComputeGap(car, other, &seconds, &laps);
    if (result != 0) {
        return false;
    }
    const char sign = ahead ? '-' : '+';
    // Whole laps take precedence: ComputeGap leaves the seconds at 0 in that case, which the test
    // below would otherwise reject.
    if (laps > 0) {
        char word[64];
        Translated(laps == 1 ? "LAP" : "LAPS", word, sizeof word);
        std::snprintf(out, static_cast<size_t>(size), " %c%d %s", sign, laps, word);
        return true;
    }
    if (seconds <= 0.0f) {
        return false;
    }
    TimingBoard::FormatTime(sign, seconds, out, size);
    return true;
}

// Zero or less means no time has been set; the buffer is then left alone and the caller supplies
// the placeholder.
bool TimeValue(float seconds, char* out, int32_t size) {
    if (seconds > 0.0f) {
        TimingBoard::FormatTime(' ', seconds, out, size);
        return true;
    }
    return false;
}

} // namespace

// The minutes come from the whole seconds and the fraction stays in the rest: 83.5 gives 1 and
// 23.5. Either output may be null.
void TimingBoard::SplitMinutes(float seconds, int32_t* minutes, float* rest) {
    const auto whole = static_cast<int32_t>(std::trunc(seconds));
    const int32_t m = whole / 60;
    if (minutes != nullptr) {
        *minutes = m;
    }
    if (rest != nullptr) {
        *rest = seconds - 60.0f * static_cast<float>(m);
    }
}

void TimingBoard::FormatTime(char sign, float seconds, char* out, int32_t size) {
    if (out == nullptr || size <= 0) {
        return;
    }
    // Rounded to the millisecond shown before the split: 59.9996 s is "01:00.000", never "00:60.000".
    const double shown = std::round(std::fabs(static_cast<double>(seconds)) * 1000.0) / 1000.0;
    const auto whole = static_cast<int32_t>(std::trunc(shown));
    const int32_t minutes = whole / 60;
    // The rest is taken from the rounded value, so it cannot round up to 60 when printed: 83.4567
    // becomes 83.457 and prints as 01:23.457.
    const double rest = shown - 60.0 * static_cast<double>(minutes);
    if (sign == '\0') {
        std::snprintf(out, static_cast<size_t>(size), "%.2d:%06.3f", minutes, rest);
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%c%.2d:%06.3f", sign, minutes, rest);
    }
}

VehicleSlot* TimingBoard::ComparisonCar() {
    if ((gPlayerFile.timesComparison.value & 1) != 0) {
        return gSteward.SlotAtPosition(0);
    }
    return Viewed();
}

// First rules out pairs where b is level or in front, then reports whole laps, and only then
// measures seconds at the line b crossed last. For example, b started its lap at 100 s with a
// split of 30.5 s, and a started the same lap at 98 s with 30.0 s: the crossings are 130.5 and
// 128.0, so the gap is 2.5 s.
int TimingBoard::ComputeGap(const VehicleSlot& a, const VehicleSlot& b, float* seconds, int32_t* laps) {
    *seconds = 0.0f;
    *laps = 0;
    const VehicleScoring& sa = a.scoring;
    const VehicleScoring& sb = b.scoring;
    const int32_t lapDifference = sa.laps - sb.laps;
    const bool bFurtherInLap = sb.lapDistance >= sa.lapDistance;
    if (lapDifference < 0 || (lapDifference == 0 && bFurtherInLap)) {
        return 1;
    }
    // b has not yet reached, in its lap, the point where a is: a is a whole lap further on.
    if (lapDifference >= 2 || (lapDifference == 1 && !bFurtherInLap)) {
        *laps = lapDifference - (bFurtherInLap ? 1 : 0);
        // With a difference of 2, the result is 1 lap if b is further round its lap than a,
        // because a has not completed the second lap on b yet, and 2 laps otherwise.
        return 0;
    }
    // Two cases remain here: the same lap with a in front, or one lap apart with b at least as far
    // round, which puts a no more than a lap ahead.
    const int32_t line = std::clamp(sb.currentSector, 0, 2);
    const float reference = CrossingInCurrentLap(sb, line);
    float aCrossing = -1.0f;
    if (lapDifference == 0) {
        // Same lap, a ahead: a crossed b's last line in this lap too, or (when a has crossed nothing since
        // the finish and b neither) at its own lap start.
        aCrossing = CrossingInCurrentLap(sa, line);
    } else if (line == 0) {
        // b ended lap n at its reference; a ended the same lap earlier.
        aCrossing = sa.GetLapEndTime(sb.laps);
    } else if (sa.currentSector == 0 && sa.lineTimes[0] > 0.0f && sa.lineTimes[line] > 0.0f) {
        // a has just begun its next lap: its splits are still those of the lap b is in.
        aCrossing = sa.lapStart - sa.lineTimes[0] + sa.lineTimes[line];
    }
    // A negative time marks a crossing that could not be worked out, including a combination none
    // of the branches above handles, so no gap is given.
    if (reference < 0.0f || aCrossing < 0.0f) {
        return 1;
    }
    *seconds = reference - aCrossing;
    return 0;
}

bool TimingBoard::Label(int32_t line, char* out, int32_t size) {
    if (out == nullptr || size <= 0) {
        return false;
    }
    out[0] = '\0';
    const VehicleSlot* car = Viewed();
    switch (line) {
    case kCurrent:
        Translated("CURRENT:", out, size);
        return true;
    case kBestLap:
    case kBestSector:
        Translated("BEST:", out, size);
        return true;
    case kSplit:
        Translated("SPLIT:", out, size);
        return true;
    case kNextSector:
        // Without a viewed car the label falls back to entry 1, the first sector.
        Translated(kSectorLabels[car != nullptr ? NextLine(car->scoring) : 1], out, size);
        return true;
    case kCarAhead:
    case kCarBehind: {
        const VehicleSlot* other = car != nullptr ? Neighbour(*car, line == kCarAhead) : nullptr;
        if (other == nullptr) {
            return false;
        }
        // The name is cut to the buffer and terminated before it is put in capitals. Only the car
        // ahead gets capitals; the car behind keeps its spelling.
        std::snprintf(out, static_cast<size_t>(size), "%s:", other->driverName);
        if (line == kCarAhead) {
            UpperCase(out);
        }
        return true;
    }
    case kLap:
        Translated("LAP:", out, size);
        return true;
    case kFuel:
        Translated("FUEL:", out, size);
        return true;
    case kPit:
        Translated("PIT:", out, size);
        return true;
    case kTimeLeft:
        Translated("TIME:", out, size);
        return true;
    default:
        return false;
    }
}

bool TimingBoard::Value(int32_t line, char* out, int32_t size) {
    if (out == nullptr || size <= 0) {
        return false;
    }
    out[0] = '\0';
    // These two flags choose the placeholder at the end, so a new line that shows a time or a name
    // has to be added here as well as to the switch.
    const bool isTime = line == kCurrent || line == kBestLap || line == kSplit || line == kNextSector ||
                        line == kBestSector || line == kTimeLeft;
    const bool isName = line == kComparisonName || line == kCarAhead || line == kCarBehind;
    const VehicleSlot* car = Viewed();
    bool available = false;
    if (car != nullptr) {
        const VehicleScoring& s = car->scoring;
        const float now = static_cast<float>(gClock.sessionTime);
        const VehicleSlot* comparison = ComparisonCar();
        switch (line) {
        case kCurrent:
            // For the first 15 s of a new lap the finished lap's time stays up, then the running
            // time takes over. A last lap of 83.457 s shows as 01:23.457 until the display jumps
            // to about 00:15.000.
            if (now - s.lapStart < kLastLapHold && s.laps >= 1 && s.lineTimes[0] > 0.0f) {
                available = TimeValue(s.lineTimes[0], out, size);
            } else if (s.timingState == VehicleScoring::kTimingLap && now - s.lapStart >= 0.0f &&
                       s.status == VehicleScoring::kStatusRunning) {
                FormatTime(' ', now - s.lapStart, out, size);
                available = true;
            }
            break;
        case kBestLap:
            available = comparison != nullptr && TimeValue(comparison->scoring.best[0], out, size);
            break;
        case kSplit: {
            if (s.timingState != VehicleScoring::kTimingLap) {
                break;
            }
            // The same index picks the car's latest time and the best time to set it against, so
            // both belong to the line crossed last.
            const int32_t k = std::clamp(s.currentSector, 0, 2);
            const VehicleSlot* reference = car;
            if ((gPlayerFile.timesComparison.value & 2) != 0) {
                reference = gSteward.SlotAtPosition(0);
            }
            const float mine = s.lineTimes[k];
            const float theirs = reference != nullptr ? reference->scoring.best[k] : -1.0f;
            if (mine > 0.0f && theirs > 0.0f) {
                const float difference = mine - theirs;
                // FormatTime drops the sign of the number, so it is passed separately: 30.2 s
                // against a best of 30.5 s shows as -00:00.300.
                FormatTime(difference < 0.0f ? '-' : '+', difference, out, size);
                available = true;
            }
            break;
        }
        case kNextSector:
            available = TimeValue(s.best[NextLine(s)], out, size);
            break;
        case kBestSector:
            available = comparison != nullptr && TimeValue(comparison->scoring.best[NextLine(s)], out, size);
            break;
        case kComparisonName:
            // The name appears only if that car has a best time for the viewed car's current
            // sector index.
            if (comparison != nullptr && comparison->scoring.best[std::clamp(s.currentSector, 0, 2)] > 0.0f) {
                std::snprintf(out, static_cast<size_t>(size), "%s", comparison->driverName);
                UpperCase(out);
                available = true;
            }
            break;
        case kCarAhead:
        case kCarBehind: {
            const VehicleSlot* other = Neighbour(*car, line == kCarAhead);
            available = other != nullptr && FormatGap(*car, *other, line == kCarAhead, out, size);
            break;
        }
        case kLap: {
            const int32_t limit = gSessionRules.lapLimit;
            // INT32_MAX, zero and negative limits all count as no lap limit.
            if (limit == INT32_MAX || limit <= 0) {
                std::snprintf(out, static_cast<size_t>(size), " %d/--", s.laps + 1);
            } else {
                // The lap in progress is one more than the laps completed. The minimum stops the
                // count at the limit, so 50 completed laps of 50 show 50/50 and not 51/50.
                std::snprintf(out, static_cast<size_t>(size), " %d/%d", std::min(s.laps + 1, limit), limit);
            }
            available = true;
            break;
        }
        case kPosition:
            std::snprintf(out, static_cast<size_t>(size), " %d/%d", GetSessionPlace(*car),
                          gDynMan.vehicleCount);
            available = true;
            break;
        case kFuel: {
            // The text is built in two steps, the fuel left and then the laps it lasts. At 0.5
            // laps per litre, 42.6 litres reads 43/21: the litres are rounded, the laps cut down
            // to whole ones. In imperial units the first part is 11.3.
            const float litres = car->vehicle.fuel;
            if (gPlayerFile.measurementUnits.Get() == MeasurementUnits::Imperial) {
                std::snprintf(out, static_cast<size_t>(size), " %.1f", litres * kGallonsPerLitre);
            } else {
                std::snprintf(out, static_cast<size_t>(size), " %d", static_cast<int>(std::lround(litres)));
            }
            const float perLitre = links.lapsPerLitre != nullptr ? links.lapsPerLitre(*car) : 0.0f;
            // The second part is appended after the first; since snprintf terminates what it
            // writes, used stays below size and the remaining space cannot wrap round.
            const size_t used = std::strlen(out);
            if (perLitre != 0.0f) {
                std::snprintf(out + used, static_cast<size_t>(size) - used, "/%d",
                              static_cast<int>(litres * perLitre));
            } else {
                std::snprintf(out + used, static_cast<size_t>(size) - used, "/-");
            }
            available = true;
            break;
        }
        case kPit: {
            const int lap = links.nextPlannedStopLap != nullptr ? links.nextPlannedStopLap(*car) : -1;
            // A missing link gives -1, the same as no planned stop, while lap 0 is still printed
            // as a number.
            if (lap >= 0) {
                std::snprintf(out, static_cast<size_t>(size), "%d", lap);
            } else {
                Copy("-", out, size);
            }
            available = true;
            break;
        }
        case kTimeLeft: {
            const bool testDay = gPlayerFile.settingsType.Get() == GameMode::TestDay;
            const float left = gSessionRules.sessionEnd - now;
            // Races and test days have no countdown, nor does a session whose phase has not
            // started or whose end has passed.
            if (gSession.sessionType != kSessionRace && !testDay && left > 0.0f &&
                now >= gSessionRules.phaseStart) {
                FormatTime(' ', left, out, size);
                available = true;
            }
            break;
        }
        default:
            break;
        }
    }
    // This also covers the case of no viewed car, and it overwrites the empty string set at the
    // top.
    if (!available) {
        Copy(isTime ? kNoTime : (isName ? kNoName : ""), out, size);
    }
    return available;
}

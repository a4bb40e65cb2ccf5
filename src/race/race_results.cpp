/*
 * Writes the results of a session as a text file of bracketed sections with key=value lines. Write
 * asks FileName whether a file is due and what it is called, has Compose build the whole text in
 * memory, and puts it on disk through a temporary file. The text is drawn from the player's
 * settings, the session rules and the car list as they stand at that moment. The extra-stats
 * setting decides both the file name and how much detail goes in.
 */
#include "race/race_results.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "core/config.h"
#include "core/math_helpers.h"
#include "core/text_file.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "track/ai_db.h"
#include "track/session_rules.h"
#include "vehicle/dynman.h"

namespace {

constexpr char kProductName[] = "Varonda";
constexpr double kVersion = 1.026;
constexpr char kFolder[] = "Results\\";
constexpr char kRaceFileName[] = "raceresults.txt";
constexpr char kNoTime[] = "-:--.---";

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats in two passes: the first only measures the text, the second writes it into the grown
// string. Output is therefore not cut at a fixed buffer size, and earlier content of the string is
// kept.
void Append(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and leaves the original
    // for the second pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        const size_t at = out.size();
        // One character more than the text, because vsnprintf also writes a terminating zero; the
        // second resize drops it again. A length of 0 or an error leaves the string as it was.
        out.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(out.data() + at, static_cast<size_t>(length) + 1, format, args);
        out.resize(at + static_cast<size_t>(length));
    }
    va_end(args);
}

// "m:ss.sss" of a positive time, else the no-time text.
std::string MinutesText(float seconds) {
    // Written as a negation so that NaN, which fails every comparison, also gives the no-time
    // text.
    if (!(seconds > 0.0f)) {
        return kNoTime;
    }
    int minutes = 0;
    float rest = 0.0f;
    SecondsToMinutes(seconds, minutes, rest);
    std::string text;
    // The seconds are padded to six characters: 65.5 s reads "1:05.500".
    Append(text, "%d:%06.3f", minutes, static_cast<double>(rest));
    return text;
}

// The section number is the car's index in the slot list, not its place, so the sections of a file
// need not be in ascending number order.
void AppendCar(std::string& out, int listIndex, int place, const VehicleSlot& car, bool extra) {
    const VehicleScoring& s = car.scoring;
    Append(out, "[Slot%03d]\n", listIndex);
    Append(out, "Driver=%s\n", car.driverName);
    Append(out, "Vehicle=%s\n", car.description);
    Append(out, "QualPlace=%d\n", s.gridPosition);
    Append(out, "QualTime=%s\n", MinutesText(s.qualifyingTime).c_str());
    Append(out, "RacePlace=%d\n", place);
    Append(out, "RaceLaps=%d\n", s.laps);
    if (extra) {
        // Goes through the whole lap storage and skips entries without a positive time. The number
        // written is the storage index, counted from 0, so gaps can appear in the sequence.
        for (int i = 0; i < s.lapCapacity; ++i) {
            const float lapTime = s.GetLapDuration(i);
            if (lapTime > 0.0f) {
                Append(out, "Lap=(%d, %.3f, %s)\n", i, static_cast<double>(s.GetLapEndTime(i)),
                       MinutesText(lapTime).c_str());
            }
        }
    }
    // Without a best lap the key itself reads differently.
    if (s.best[0] > 0.0f) {
        Append(out, "RaceBestLap=%s\n", MinutesText(s.best[0]).c_str());
    } else {
        Append(out, "RaceBestTime=%s\n", kNoTime);
    }
    // Whatever is neither finished nor disqualified is written as DNF with its reason number,
    // which includes a car still running when the file is made.
    if (s.status == VehicleScoring::kStatusFinished) {
        int hours = 0;
        int minutes = 0;
        float rest = 0.0f;
        SecondsToHours(s.finishTime, hours, minutes, rest);
        // Minutes and seconds are both padded: 3725.5 s reads "1:02:05.500".
        Append(out, "RaceTime=%d:%02d:%06.3f\n", hours, minutes, static_cast<double>(rest));
    } else if (s.status == VehicleScoring::kStatusDisqualified) {
        Append(out, "RaceTime=DQ\n");
    } else {
        Append(out, "RaceTime=DNF\n");
        Append(out, "Reason=%d\n", s.retirementReason);
    }
    if (s.fines > 0.0f) {
        Append(out, "Total Fines=%.1f\n", static_cast<double>(s.fines));
    }
    Append(out, "\n");
}

// Where a setting is an array, its first element is the one written.
void AppendSettings(std::string& out) {
    const PlayerFile& p = gPlayerFile;
    Append(out, "[Local Settings]\n");
    Append(out, "DRIVEAIDS_steering_help=%d\n", p.steeringHelp.value);
    Append(out, "DRIVEAIDS_steering_help_func=%d\n", p.steeringHelpFunctionality.value);
    Append(out, "DRIVEAIDS_throttle_control=%d\n", p.throttleControl.value);
    Append(out, "DRIVEAIDS_brake_help=%d\n", p.brakeHelp.value);
    Append(out, "DRIVEAIDS_antilock_brakes=%d\n", p.antilockBrakes.value);
    Append(out, "DRIVEAIDS_spin_recovery=%d\n", p.spinRecovery.value);
    Append(out, "DRIVEAIDS_invulnerable=%d\n", p.invulnerability.value);
    Append(out, "DRIVEAIDS_autopit=%d\n", p.autopit.value);
    Append(out, "DRIVEAIDS_opposite_lock=%d\n", p.oppositeLock.value);
    Append(out, "DRIVEAIDS_stability_control=%d\n", p.stabilityControl.value);
    Append(out, "DRIVEAIDS_no_ai_control=%d\n", p.noAIControl.value);
    Append(out, "DRIVEAIDS_allow_pitcrew_push=%d\n", p.pitcrewPush.value);
    Append(out, "DRIVEAIDS_auto_clutch=%d\n", p.autoClutch.value);
    Append(out, "DRIVEAIDS_auto_lift=%d\n", p.autoLift.value);
    Append(out, "DRIVEAIDS_auto_blip=%d\n", p.autoBlip.value);
    Append(out, "DRIVEAIDS_shift_mode=%d\n", p.shiftMode.value);
    Append(out, "DRIVEAIDS_auto_reverse=%d\n", p.autoReverse.value);
    Append(out, "DRIVEAIDS_speed_sens_steering=%.3f\n", static_cast<double>(p.speedSensitiveSteering.value));
    Append(out, "DRIVEAIDS_half_rate=%d\n", p.halfRate.value);
    Append(out, "DRIVEAIDS_extra_tire_sampling=%d\n", p.tireSampling.value);
    Append(out, "MECHFAIL_rate=%d\n", static_cast<int>(p.failureRate[0].value));
    Append(out, "GAMEOPT_damagemultiplier=%d\n", p.damageMultiplier.value);
    Append(out, "Fuel Mult=%d\n", p.fuelConsumptionMultiplier[0].value);
    Append(out, "Tire Mult=%d\n", p.tireWearMultiplier[0].value);
    Append(out, "Vehicles Allowed=%s\n", p.allowedVehicles[0].value.Text());
    Append(out, "Multi Data Rate=%d\n", p.netDataRate.value);
    Append(out, "\n");
    Append(out, "[Controls]\n");
    for (int i = 0; i < PlayerFile::kBindingCount; ++i) {
        const BindingEntry& binding = p.controlBindings[i];
        // The key is the binding's index in the table, so reordering the table changes what a key
        // in the file refers to.
        Append(out, "%d=(%d,%d)\n", i, binding.valueType, binding.valueCode);
    }
    Append(out, "\n");
}

} // namespace

// An empty name means that no file is due. With extra stats each session gets a name from the time
// stamp, its month to second padded to two digits so that names sort by time. Without them only a
// race is written, under a fixed name that the next race replaces.
std::string RaceResultsFile::FileName(const Stamp& now) {
    std::string name;
    if (gPlayerFile.extraStats.value != 0) {
        Append(name, "%d_%.2d_%.2d_%.2d_%.2d_%.2d.txt", now.year, now.month, now.day, now.hour, now.minute,
               now.second);
    } else if (gSession.sessionType == kSessionRace) {
        name = kRaceFileName;
    }
    return name;
}

// Touches no file, so the complete text exists before it is handed over for writing. Extra stats
// add the settings sections and the lap lines of each car.
std::string RaceResultsFile::Compose(const Stamp& now) {
    const PlayerFile& p = gPlayerFile;
    const bool extra = p.extraStats.value != 0;
    std::string out;
    Append(out, "[Header]\n");
    Append(out, "Game=%s\n", kProductName);
    Append(out, "Version=%.3f\n", kVersion);
    Append(out, "TimeString=%d/%.2d/%.2d %.2d:%.2d:%.2d\n", now.year, now.month, now.day, now.hour,
           now.minute, now.second);
    Append(out, "\n");
    Append(out, "[Race]\n");
    Append(out, "RaceMode=%d\n", static_cast<int>(p.settingsType.value));
    Append(out, "Scene=%s\n", p.sceneFile.value.Text());
    Append(out, "AIDB=%s\n", p.aiDatabaseFile.value.Text());
    Append(out, "Qualify Laps=%d\n", p.qualifyLaps[0].value);
    Append(out, "Race Laps=%d\n", p.raceLaps[0].value);
    // An open-ended session has no time to speak of: its minutes are limited to what a line can hold.
    const double minutes =
        std::round((static_cast<double>(gSessionRules.sessionEnd) - gSessionRules.phaseStart) / 60.0);
    // A phase start of 30 s and an end of 1830 s give 30 minutes. Infinity and NaN are written as
    // 0, and the clamp keeps the cast within int, since converting a double outside that range is
    // undefined.
    Append(out, "Race Time=%d\n",
           std::isfinite(minutes) ? static_cast<int>(std::clamp(minutes, -2147483648.0, 2147483647.0)) : 0);
    Append(out, "Race Length=%.3f\n", static_cast<double>(p.raceLength[0].value));
    Append(out, "Track Length=%.4f\n", static_cast<double>(gAIDatabase.lapLength));
    Append(out, "\n");
    if (extra) {
        AppendSettings(out);
    }
    int listed = 0;
    // The list counts up to its first null or unoccupied entry; entries after that are not looked
    // at.
    while (listed < DynMan::kSlotCount && gDynMan.slotList[listed] != nullptr &&
           gDynMan.slotList[listed]->IsOccupied()) {
        ++listed;
    }
    // Two cars of one place are both written under it; a car without a place is not written.
    for (int place = 1; place <= listed; ++place) {
        for (int i = 0; i < listed; ++i) {
            const VehicleSlot& car = *gDynMan.slotList[i];
            if (car.scoring.place == place) {
                AppendCar(out, i, place, car, extra);
            }
        }
    }
    return out;
}

// Returns true only when the new file is in place. False can also mean that no file was due;
// failedFile is then left unchanged, which lets a caller that passes it tell the two cases apart.
bool RaceResultsFile::Write(const Stamp& now, std::string* failedFile) {
    const std::string name = FileName(now);
    if (name.empty()) {
        return false;
    }
    const std::string folder = std::string(gConfig.LogFolder()) + kFolder;
    MakeDirectories(folder.c_str());
    const std::string path = folder + name;
    // The text goes to a neighbouring name first, so results already under the final name are not
    // touched until the new text is complete.
    const std::string temporary = path + ".tmp";
    MakeFileWritable(temporary.c_str());
    TextFile file;
    bool written = file.OpenWrite(temporary.c_str(), 0, 1, true);
    if (written) {
        written = file.PutString(Compose(now).c_str());
        // Close comes first in the chain so that it runs even after a failed write. The
        // replacement runs only when both writing and closing succeeded.
        written = file.Close() && written && ReplaceFile(temporary.c_str(), path.c_str());
        if (!written) {
            RemoveFile(temporary.c_str());
        }
    }
    // The path reported is that of the results file, not of the temporary one.
    if (!written && failedFile != nullptr) {
        *failedFile = FileSystemPath(path.c_str());
    }
    return written;
}

RaceResultsFile::Stamp RaceResultsFile::Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // The C library counts years from 1900 and months from 0, hence the two additions; the time is
    // local.
    return Stamp{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour,        local.tm_min,     local.tm_sec};
}

/*
 * Collects what the running game decides about reading a car's files into one context. The file
 * finder, tyre manager and fuel figures come from global objects, while restrictor plates and some
 * setup rules come from texts of the race. The session's state and type are tested at the time of
 * the call, so a context made earlier does not follow a later change.
 */
#include "vehicle/car_files.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "track/ai_db.h"
#include "vehicle/tire_manager.h"

namespace {

// Size of the buffer a race value is read into.
constexpr int kRaceValueSize = 32;

bool EqualCarFileNames(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// "RestrictorPlate" of the race: "true", "yes" (any case) or the integer 1.
bool RestrictorPlateRace(const char* raceName) {
    char value[kRaceValueSize];
    if (SeasonRaces::GetString(value, kRaceValueSize, "RestrictorPlate", raceName) != 0) {
        return false;
    }
    int number = 0;
    // The number is read from the start of the text: "1.0" counts as 1, while "10" does not.
    return EqualCarFileNames(value, "true") || EqualCarFileNames(value, "yes") ||
           (std::sscanf(value, "%d", &number) == 1 && number == 1);
}

} // namespace

VehicleFileContext GameVehicleFileContext(const char* raceName) {
    VehicleFileContext context;
    context.findDataFile = FindVehicleDataFile;
    context.tires = &gTireManager;
    context.quiet = gSession.state == kStateRunning;
    context.restrictorPlate = RestrictorPlateRace(raceName);
    context.trackFuelUse = gAIDatabase.fuelUse;
    context.fuelConsumptionMultiplier = gPlayerFile.fuelConsumptionMultiplier[0].value;

    char value[kRaceValueSize];
    double angle = 0.0;
    // An angle that is missing or no number leaves the flag unset, so a real angle of 0 can be
    // told from none.
    if (SeasonRaces::GetString(value, kRaceValueSize, "RearSpoilerAngle", raceName) == 0 &&
        std::sscanf(value, "%lf", &angle) == 1) {
        context.rules.hasRearSpoilerAngle = true;
        context.rules.rearSpoilerAngle = angle;
    }
    context.rules.testDay = gSession.SessionType() == kSessionTestDay;
    // The buffer is used again, so its text is compared only after a successful read; otherwise it
    // could still hold the spoiler angle.
    context.rules.roadCourse = SeasonRaces::GetString(value, kRaceValueSize, "Track Type", raceName) == 0 &&
                               EqualCarFileNames(value, "Road Course");
    return context;
}

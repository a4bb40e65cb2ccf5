// The demo field's teams, cars and drivers: invented names, colours and talents.
#include <algorithm>
#include <cstdio>

#include "lib/demo_car.h"
#include "lib/demo_car_geometry.h"
#include "lib/demo_car_internal.h"
#include "lib/menu_content_flags.h"

namespace tools {

const std::vector<DemoTeam>& DemoTeams() {
    static const std::vector<DemoTeam> teams = {
        {"Demo Team",
         DemoCarColors::kBody,
         0xD4D4D4,
         0x1A1A1A,
         DemoCarColors::kWing,
         {"KOLTRA", "ZENDRA", "QUERN"},
         1994,
         "Harrowgate",
         112,
         6,
         9,
         0},
        {"Aldera Racing",
         0x1C2C78,
         0xF0C020,
         0xF0F0F0,
         0xF0C020,
         {"OLMIRA", "DRAXEL", "VELMARO"},
         1968,
         "Lindholm",
         486,
         71,
         83,
         6},
        {"Vessen",
         0xB4BAC6,
         0x202024,
         0x10A0A0,
         0x202024,
         {"BREXEN", "TAVIKO", "KOLTRA"},
         1977,
         "Kordova",
         390,
         52,
         47,
         3},
        {"Moravia GP",
         0x147A3C,
         0xF0F0F0,
         0xF0C820,
         0xF0F0F0,
         {"QUERN", "ZENDRA", "OLMIRA"},
         1983,
         "Brenec",
         301,
         24,
         19,
         1},
        {"Tressa",
         0xF07818,
         0x1C2C78,
         0xF0F0F0,
         0x1C2C78,
         {"TAVIKO", "BREXEN", "DRAXEL"},
         1986,
         "Valmira",
         268,
         17,
         14,
         0},
        {"Kestrel",
         0xF2F2F2,
         0xC81E1E,
         0x2040A0,
         0xC81E1E,
         {"VELMARO", "KOLTRA", "QUERN"},
         1990,
         "Kestrel Ridge",
         197,
         9,
         6,
         0},
        {"Halvorsen",
         0x18181C,
         0xD4A628,
         0xF0F0F0,
         0xD4A628,
         {"DRAXEL", "OLMIRA", "TAVIKO"},
         1996,
         "Skarvik",
         145,
         4,
         3,
         0},
        {"Pellin",
         0x40A0E0,
         0xF0F0F0,
         0x1C2C78,
         0xF0F0F0,
         {"ZENDRA", "VELMARO", "BREXEN"},
         1999,
         "Ostrava",
         96,
         1,
         1,
         0},
        {"Ostra",
         0xF0D020,
         0x18181C,
         0xC81E1E,
         0x18181C,
         {"KOLTRA", "DRAXEL", "ZENDRA"},
         2001,
         "Mirenau",
         33,
         0,
         0,
         0},
        {"Varek Motorsport",
         0x6A2A8A,
         0xF0F0F0,
         0xF07818,
         0xF0F0F0,
         {"OLMIRA", "QUERN", "BREXEN"},
         2002,
         "Varek",
         16,
         0,
         0,
         0},
    };
    return teams;
}

const std::vector<DemoCarEntry>& DemoCarEntries() {
    // Talents: RaceAbility, QualifyingAbility, StartsDry, StartStalls, TrackAggression.
    static const std::vector<DemoCarEntry> cars = {
        {"Demo", 1, "Demo Driver", 0, {DemoCarColors::kHelmet, 0x1A1A1A}, {3, 11, 0, 2.0, 1.0}},
        {"Car02", 2, "Ilsa Marekova", 0, {0xF0F0F0, 0xC81E1E}, {1, 4, 2, 1.0, 1.1}},
        {"Car03", 3, "Tomas Okonye", 1, {0x2060C0, 0xF0F0F0}, {0, 2, 3, 1.0, 1.2}},
        {"Car04", 4, "Rui Sandoval", 1, {0xF0F0F0, 0x208040}, {2, 6, 1, 1.5, 1.0}},
        {"Car05", 5, "Kaito Brennholt", 2, {0xE02020, 0xF0F0F0}, {1, 3, 0, 2.0, 0.9}},
        {"Car06", 6, "Lena Quast", 2, {0x202020, 0xF0C020}, {3, 8, -1, 2.0, 1.0}},
        {"Car07", 7, "Matteo Aalberg", 3, {0xF07818, 0x1C2C78}, {2, 5, 2, 1.0, 1.1}},
        {"Car08", 8, "Yusuf Tremaine", 3, {0xF0F0F0, 0x147A3C}, {4, 10, 0, 2.5, 0.8}},
        {"Car09", 9, "Pia Lindqvar", 4, {0x1C2C78, 0xF07818}, {3, 9, 1, 2.0, 1.0}},
        {"Car10", 10, "Dario Feltzmann", 4, {0xF0C020, 0x202020}, {5, 13, -2, 3.0, 0.9}},
        {"Car11", 11, "Sven Akutagawa", 5, {0xC81E1E, 0xF0F0F0}, {4, 12, 0, 2.0, 1.0}},
        {"Car12", 12, "Noor Castellane", 5, {0x2040A0, 0xF0F0F0}, {2, 7, 3, 1.0, 1.2}},
        {"Car14", 14, "Felix Orbanek", 6, {0xD4A628, 0x18181C}, {5, 14, -1, 3.0, 1.0}},
        {"Car15", 15, "Aiko Demarest", 6, {0xF0F0F0, 0x18181C}, {4, 11, 1, 2.0, 0.9}},
        {"Car16", 16, "Bram Veldkamp", 7, {0x40A0E0, 0xF0C020}, {6, 16, -2, 4.0, 0.8}},
        {"Car17", 17, "Chiara Vostrikova", 7, {0xF0F0F0, 0xC81E1E}, {5, 15, 0, 3.0, 1.0}},
        {"Car18", 18, "Emil Ravensworth", 8, {0x18181C, 0xF0D020}, {6, 17, -3, 4.0, 1.1}},
        {"Car19", 19, "Hana Oyelaran", 8, {0xC81E1E, 0xF0D020}, {3, 9, 2, 2.0, 1.0}},
        {"Car20", 20, "Jonas Pellerin", 9, {0x6A2A8A, 0xF07818}, {7, 18, -2, 5.0, 0.9}},
        {"Car21", 21, "Mira Kallistrat", 9, {0xF0F0F0, 0x6A2A8A}, {6, 16, 0, 4.0, 1.0}},
    };
    return cars;
}

std::string DemoTeamRecordText(const DemoTeam& team) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "TeamFounded=\"%d\"\nTeamHeadquarters=\"%s\"\nTeamStarts=\"%d\"\nTeamPoles=\"%d\"\n"
                  "TeamWins=\"%d\"\nTeamWorldChampionships=\"%d\"\n",
                  team.founded, team.headquarters, team.starts, team.poles, team.wins, team.championships);
    return text;
}

std::string DemoTeamVehText(const DemoCarEntry& car) {
    const DemoTeam& team = DemoTeams()[static_cast<size_t>(car.team)];
    char text[1024];
    std::snprintf(text, sizeof text,
                  "// A car of the demo field. Generated by tools/makecar; do not edit.\n"
                  "HDVehicle=\"Demo.hdv\"\n"
                  "HeadPhysics=\"Demo_head.ini\"\n"
                  "Eyepoint=(%s,%s,%s)\n"
                  "Graphics=\"%s\"\n"
                  "DefaultLivery=\"%s.bmp\"\n"
                  "Number=\"%d\"\n"
                  "Team=\"%s\"\n"
                  "Driver=\"%s\"\n"
                  "Description=\"#%d %s\"\n"
                  "Engine=\"Demo\"\n"
                  "Manufacturer=\"Demo\"\n"
                  "Classes=\"Zorv OpenWheel Demo\"\n",
                  Num(demo_car::kEyePoint[0]).c_str(), Num(demo_car::kEyePoint[1]).c_str(),
                  Num(demo_car::kEyePoint[2]).c_str(), kDemoCarTemplate, car.file, car.number, team.name,
                  car.driver, car.number, team.name);
    return text + DemoTeamRecordText(team);
}

namespace {
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
} // namespace

std::string DemoFieldDriversText() {
    std::string t =
        "// The demo field's drivers and their talents. Generated by tools/makecar; do not edit.\n";
    // The facts the selection shows of each driver, made up from the field's order and talents: the
    // nations of the profiles' flags, birthdays spread over twenty years, and careers as long and as
    // successful as the talents suggest.
    const std::vector<const char*> nations = FlagNations();
    int index = 0;
    for (const DemoCarEntry& car : DemoCarEntries()) {
        const DemoDriverTalents& d = car.talents;
        const int strength = std::max(0, 20 - d.qualifyingAbility); // 2 to 18
        const int starts = 12 + (index * 37) % 150;
        const int poles = starts * strength * strength / 4000;
        const int wins = starts * strength * strength / 3200;
        // A race the player leaves is finished by the odds of each car's crashes (percent of races) and of
        // the laps it completes (percent; the rest of its races end in a breakdown): a few percent each, as
        // in a real field, the more aggressive crashing more and the better racers finishing more. Without
        // them a driver would read the defaults (10 and 60) and about half the field would drop out.
        const double crash = std::clamp(2.0 + 10.0 * (d.aggression - 0.8), 2.0, 6.0);
        const double completedLaps = 97.0 - d.raceAbility;
        char block[768];
        std::snprintf(
            block, sizeof block,
            "%s\n{\n  RaceAbility = %d\n  QualifyingAbility = %d\n  StartsDry = %d\n  StartsWet = %d\n"
            "  StartStalls = %.1f\n  TrackAggression = %.1f\n  RainAbility = 3\n  Passing = 50\n"
            "  Crash = %.1f\n  CompletedLaps%% = %.1f\n"
            "  Nationality = %s\n  DateOfBirth = %d %s %d\n  Starts = %d\n  Poles = %d\n  Wins = %d\n"
            "  DriversChampionships = %d\n}\n",
            car.driver, d.raceAbility, d.qualifyingAbility, d.startsDry, d.startsDry - 1, d.startStalls,
            d.aggression, crash, completedLaps, nations[static_cast<size_t>(index) % nations.size()],
            1 + (index * 11) % 28, kMonths[(index * 5) % 12], 1965 + (index * 7) % 20, starts, poles, wins,
            wins > 20 ? wins / 20 : 0);
        t += block;
        ++index;
    }
    return t;
}

} // namespace tools

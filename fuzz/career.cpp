// The career file (".bch"): read, scored, written and read again. After one round the file must stay as it
// is: what a save writes, a load gives back. The season read from it then starts its race, with the
// program's links putting its drivers into the vehicle slots as a championship does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/name_tree.h"
#include "game/career.h"
#include "session/game.h"
#include "support.h"

namespace {

std::string SaveLoaded(const char* from, const char* to) {
    Career career;
    career.Reset();
    career.Load(from);
    career.ScoreCurrentRace();
    if (!career.Save(to)) {
        return {};
    }
    return fuzz::ReadBack(to);
}

// A season database of one race, and the program's links, once.
void PrepareRaceStart() {
    static const bool prepared = [] {
        fuzz::EnterScratchFolder();
        if (FILE* f = std::fopen("season.gdb", "w")) {
            std::fputs("SceneOrder\n{\n  Demo\n}\n", f);
            std::fclose(f);
        }
        gGameDatabase.Clear();
        if (!gGameDatabase.LoadFile("season.gdb", nullptr)) {
            std::abort();
        }
        Game::LinkManagers();
        return true;
    }();
    (void)prepared;
}

void StartRace(const char* from) {
    Career career;
    career.Reset();
    career.Load(from);
    CareerSeason* season = career.CurrentSeason();
    if (season != nullptr) {
        season->currentRace = 0;
        season->StartRace();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrepareRaceStart();
    fuzz::WriteInput("FUZZ.bch", data, size);
    SaveLoaded("FUZZ.bch", "A.bch");
    const std::string second = SaveLoaded("A.bch", "B.bch");
    const std::string third = SaveLoaded("B.bch", "C.bch");
    if (second != third) {
        std::abort();
    }
    StartRace("FUZZ.bch");
    return 0;
}

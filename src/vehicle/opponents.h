#pragma once

#include <vector>

struct VehicleEntry;

// The session's cars: the player's car in slot 0, computer opponents from the vehicle catalogue in the
// following slots, and their places on the starting grid. Main thread only.

// Opponents chosen from the catalogue, best qualifier first.
class OpponentList {
public:
    // Chooses n vehicles that pass the filter expression (never one classed "NotAI"): of distinct teams
    // other than the player's when n is 10 or less and enough teams are there, otherwise by a walk over the
    // filtered list that skips the player's vehicle file (unless it is all there is) and wraps around when
    // too few pass. Returns the number chosen.
    int Pick(int n, const char* playerFile, const char* filter);
    // The i-th chosen (null, or catalogue index 0, beyond the count).
    VehicleEntry* GetEntry(int i) const;
    int GetEntryIndex(int i) const;
    int Count() const { return static_cast<int>(picked_.size()); }
    void Clear() { picked_.clear(); }

private:
    struct Chosen {
        int index;     // catalogue index
        float ability; // qualifying ability, smaller is better
    };
    int PickDistinctTeams(int n, const char* playerFile);
    void Record(int position);
    // By qualifying ability, ascending; of equal ones the later-picked first, as the merge takes them.
    void Sort();

    std::vector<Chosen> picked_;
};

// The number of different vehicle files, other than the player's, that Pick can choose under the filter: the
// most opponents a season can enter, as it enters each car once.
int CountDistinctOpponents(const char* playerFile, const char* filter);

// The driver's "QualifyingAbility" from the game database plus a random share in -0.2..0.2; 1.0 for a driver
// without one.
float GetQualifyingAbility(const char* driver);
// The driver's 1-based place in the current race's "Qualifying" list (its first 104 entries); 104 when
// absent.
int GetQualifyingPlace(const char* driver);
// The driver's time (s) in that list when it is at least 10 s, else -1.
float GetQualifyingTime(const char* driver);

// Fills the slots of the session's vehicle count: opponents that pass the filter (from slot 1 with a local
// driver, else from slot 0), then the player's car in slot 0. A test day runs alone with "Private Test Day"
// and with 3 to 5 cars without.
void AssignOpponentsToSlots(const char* filter);
// Grid and running places: in the order of the race's "Qualifying" list with starting position option 23;
// otherwise the player at the option's place (random for 0) and the others in slot order around it.
void AssignStartingGrid();

// The computer driver in traffic: which cars are near, whether to follow, pass on a side or hold back for
// each, and the answers of a car asked to give way. A decision shows only as narrower lateral limits for
// the step and lower speed caps; per rival a state, a decision time and a patience carry it across steps.
//
// "I" and "my" below are the car whose driver runs the step; o is the other car.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <type_traits>

#include "game/game.h"
#include "track/ai_db.h"
#include "vehicle/ai_driver.h"
#include "vehicle/dynman.h"
#include "vehicle/vehicle_slot.h"

namespace {

constexpr float kEmpty = 999999.0f;
// Beyond this squared distance (m^2) a car in the table is not dealt with.
constexpr float kNearSquared = 12000.0f;
constexpr float kPatienceMax = 450.0f;
constexpr float kPatiencePitLane = 250.0f;

float WrapTrafficAngle(float a) {
    while (a > std::numbers::pi_v<float>) {
        a -= 2.0f * std::numbers::pi_v<float>;
    }
    while (a < -std::numbers::pi_v<float>) {
        a += 2.0f * std::numbers::pi_v<float>;
    }
    return a;
}

bool InGarage(const AIDriver& ai) {
    return ai.mode == AIDriver::kModeGarageRace || ai.mode == AIDriver::kModeGarage;
}

// Up to this many cars in the index a scan reads them all rather than ring after ring of cells.
constexpr int kDirectScanCount = 32;

// Within this squared distance (m^2) a car is looked at whatever the table holds: a player lapping me.
constexpr float kLappingSquared = 625.0f;

// The listed cars with a finite planar position in a grid of square cells over their extent (x, z), each
// cell's cars in list order; x and z of every list index as indexed, to see whether a car moved since. The
// cells are sized for about two per car, so that a scan looks at the cars of the few cells around its own
// instead of every car in a strip of the track.
struct PositionIndex {
    static constexpr int kMaxSide = 64;
    // What a scan asks of a car before it takes it, so that it reads no record of a car it passes over (a
    // car's record is 15 KB, and those fields lie on cache lines of their own). A car's entry is written
    // when the index is made and again after the car's own step: only that step changes its branch, and
    // the control kind, slot index and slot number do not change while the drivers step.
    struct Entry {
        float x;
        float z;
        int listIndex;
        // The car's branch, or kNotDriving for an empty car: a car is looked at while this is below the
        // first grid branch.
        int32_t branch;
        int32_t slotIndex;
        int32_t slotNumber;
    };
    static constexpr int32_t kNotDriving = INT32_MAX;
    Entry byCell[VehicleSlot::kSlotCount];
    // The place in byCell of every list index; -1 for a car not in the index.
    int placeOf[VehicleSlot::kSlotCount];
    // The first entry of each cell (x-major), and one past the last cell's.
    int cellStart[kMaxSide * kMaxSide + 1];
    // Which cells hold a car, by column (a bit per row) and by row (a bit per column): most cells of a
    // field strung along a track are empty, and a scan goes only to those that are not.
    uint64_t rowsHeld[kMaxSide];
    uint64_t columnsHeld[kMaxSide];
    float indexedX[VehicleSlot::kSlotCount];
    float indexedZ[VehicleSlot::kSlotCount];
    // The indexed cars with the player's slot number as the index was made, in list order: the only cars a
    // driver moves aside for as they lap it, looked at directly so that a scan need not walk the cells
    // behind it. Not known once a car's slot number changes to or from that number, or when more cars have
    // it than are kept here.
    static constexpr int kPlayerCars = 4;
    int playerCars[kPlayerCars];
    int playerCarCount = 0;
    int32_t playerNumber = 0;
    bool playerCarsKnown = false;
    VehicleSlot* const* list = nullptr;
    float minX = 0.0f;
    float minZ = 0.0f;
    float cellSize = 1.0f;
    float inverseCellSize = 1.0f;
    int columns = 1; // cells along x
    int rows = 1;    // cells along z
    int listed = 0;
    int count = 0;
    bool valid = false;

    int ColumnOf(float x) const {
        return std::clamp(static_cast<int>((x - minX) * inverseCellSize), 0, columns - 1);
    }
    int RowOf(float z) const {
        return std::clamp(static_cast<int>((z - minZ) * inverseCellSize), 0, rows - 1);
    }
};
PositionIndex gPositions;
// Counts the indexes made: the all-car tick in which a car's nearest waypoint was asked.
uint32_t gIndexTick = 0;

// The bits first to last (0 to 63) set; none when last < first.
uint64_t Span(int first, int last) {
    if (last < first) {
        return 0;
    }
    return (~uint64_t{0} >> (63 - last)) & (~uint64_t{0} << first);
}

int32_t ScanBranch(const VehicleSlot& slot) {
    return slot.IsOccupied() ? slot.ai.branch : PositionIndex::kNotDriving;
}

// VehicleSlot::IsPlayer of the slot with this slot number, without reading that slot.
bool IsPlayerNumber(int32_t slotNumber) {
    return gDynMan.player != nullptr && gDynMan.player->slotNumber == slotNumber;
}

bool SameBits(const float (&a)[3], const float (&b)[3]) {
    return std::bit_cast<uint32_t>(a[0]) == std::bit_cast<uint32_t>(b[0]) &&
           std::bit_cast<uint32_t>(a[1]) == std::bit_cast<uint32_t>(b[1]) &&
           std::bit_cast<uint32_t>(a[2]) == std::bit_cast<uint32_t>(b[2]);
}

template <typename Visit> void ForEachBit(uint64_t bits, Visit&& visit) {
    while (bits != 0) {
        visit(std::countr_zero(bits));
        bits &= bits - 1;
    }
}

// A car's place in the order (distance, list index) as one number: a distance (m^2, not negative, not
// NaN) orders as its bits do.
uint64_t TrafficKey(float d2, int listIndex) {
    return (uint64_t{std::bit_cast<uint32_t>(d2)} << 32) | static_cast<uint32_t>(listIndex);
}

float KeyDistance(uint64_t key) {
    return std::bit_cast<float>(static_cast<uint32_t>(key >> 32));
}

// The column or row of a coordinate v of a grid from lo with count cells of 1 / inverse m, for any v: as
// PositionIndex::ColumnOf and RowOf give for a car, and never lower for a greater v.
int CellAlong(float v, float lo, float inverse, int count) {
    const float t = (v - lo) * inverse;
    if (!(t > 0.0f)) {
        return 0;
    }
    if (t >= static_cast<float>(count)) {
        return count - 1;
    }
    return static_cast<int>(t);
}

// Visits the index's cars in cells around mine at (px, pz), as far as a car looked for could stand: one
// before boundKey in the order (distance, list index), which is not more than 5.5 m behind me along my
// forward direction (fx, fz), or when lapInWalk one near enough to lap me. So the cells visited reach only
// a little behind me, where half of a bunched field stands. With a bound known from the start (seeded)
// the cells are those of one rectangle; without, a rectangle grows from my cell on each side for as long
// as the bound, lowered as cars are taken, reaches beyond that side.
template <typename Look>
void WalkCells(const PositionIndex& index, float px, float pz, float fx, float fz, bool lapInWalk,
               const uint64_t& boundKey, bool seeded, Look&& look) {
    const auto visit = [&](int column, int row) {
        const int cell = column * index.rows + row;
        for (int k = index.cellStart[cell]; k < index.cellStart[cell + 1]; ++k) {
            look(index.byCell[k]);
        }
    };
    // My forward direction as a unit vector u, and how far behind me along it a car is still looked for.
    const float n = std::sqrt(fx * fx + fz * fz);
    const bool facing = n > 1e-3f && n < 1e3f;
    const float ux = facing ? fx / n : 0.0f;
    const float uz = facing ? fz / n : 0.0f;
    const float c = facing ? 5.5f / n : 0.0f;
    // A car's cell follows from its place rounded in float: an allowance (m) keeps a car at a cell's edge
    // within the reach that counts it.
    constexpr float kEdgeAllowance = 0.05f;
    constexpr float kFar = 1e30f;
    const float lapReach = lapInWalk ? std::sqrt(kLappingSquared * 1.0001f) : 0.0f;
    // How far from me along each axis (+x, -x, +z, -z) a car looked for can stand. Within r of me and not
    // more than c behind me along u, a car lies at most r along a unit direction d; when the point r along
    // d lies behind that line, at most -c (u.d) + r |u x d| (the line's ends within r reach no farther).
    // The distances are taken a little long (relative 1e-4, then 0.05 m and 1e-3 r on the line's bound)
    // against the rounding of the distances, the behind test and u.
    float reaches[4];
    const auto reachFor = [&](float bound) {
        if (!(bound < kFar)) {
            std::fill(reaches, reaches + 4, kFar);
            return;
        }
        const float r = std::sqrt(bound * 1.0001f);
        const auto reach = [&](float along, float across) {
            if (!facing || r * along >= -c) {
                return std::max(r, lapReach);
            }
            return std::max(std::min(r, -c * along + r * across + 0.05f + 0.001f * r), lapReach);
        };
        reaches[0] = reach(ux, std::fabs(uz));
        reaches[1] = reach(-ux, std::fabs(uz));
        reaches[2] = reach(uz, std::fabs(ux));
        reaches[3] = reach(-uz, std::fabs(ux));
    };
    if (seeded) {
        reachFor(KeyDistance(boundKey));
        const int x0 =
            CellAlong(px - (reaches[1] + kEdgeAllowance), index.minX, index.inverseCellSize, index.columns);
        const int x1 =
            CellAlong(px + (reaches[0] + kEdgeAllowance), index.minX, index.inverseCellSize, index.columns);
        const int z0 =
            CellAlong(pz - (reaches[3] + kEdgeAllowance), index.minZ, index.inverseCellSize, index.rows);
        const int z1 =
            CellAlong(pz + (reaches[2] + kEdgeAllowance), index.minZ, index.inverseCellSize, index.rows);
        // A column's cells lie one after another in the index: its cars in those rows are one run.
        for (int column = x0; column <= x1; ++column) {
            const int first = index.cellStart[column * index.rows + z0];
            const int end = index.cellStart[column * index.rows + z1 + 1];
            for (int k = first; k < end; ++k) {
                look(index.byCell[k]);
            }
        }
        return;
    }
    int x0 = index.ColumnOf(px);
    int x1 = x0;
    int z0 = index.RowOf(pz);
    int z1 = z0;
    visit(x0, z0);
    for (;;) {
        reachFor(KeyDistance(boundKey));
        const bool left =
            x0 > 0 &&
            px - (index.minX + static_cast<float>(x0) * index.cellSize) - kEdgeAllowance <= reaches[1];
        const bool right =
            x1 < index.columns - 1 &&
            index.minX + static_cast<float>(x1 + 1) * index.cellSize - px - kEdgeAllowance <= reaches[0];
        const bool near =
            z0 > 0 &&
            pz - (index.minZ + static_cast<float>(z0) * index.cellSize) - kEdgeAllowance <= reaches[3];
        const bool far =
            z1 < index.rows - 1 &&
            index.minZ + static_cast<float>(z1 + 1) * index.cellSize - pz - kEdgeAllowance <= reaches[2];
        if (!left && !right && !near && !far) {
            break;
        }
        // The cells that hold a car in the new columns across the rows so far, then in the new rows
        // across all the columns.
        if (left) {
            --x0;
            ForEachBit(index.rowsHeld[x0] & Span(z0, z1), [&](int row) { visit(x0, row); });
        }
        if (right) {
            ++x1;
            ForEachBit(index.rowsHeld[x1] & Span(z0, z1), [&](int row) { visit(x1, row); });
        }
        if (near) {
            --z0;
            ForEachBit(index.columnsHeld[z0] & Span(x0, x1), [&](int column) { visit(column, z0); });
        }
        if (far) {
            ++z1;
            ForEachBit(index.columnsHeld[z1] & Span(x0, x1), [&](int column) { visit(column, z1); });
        }
    }
}

} // namespace

void AIDriver::IndexPositions(VehicleSlot* const* list, int count) {
    PositionIndex& index = gPositions;
    ++gIndexTick;
    index.list = list;
    index.listed = std::clamp(count, 0, VehicleSlot::kSlotCount);
    index.count = 0;
    // The cars that take part, in list order, parked in byCell until they are sorted into their cells.
    PositionIndex::Entry found[VehicleSlot::kSlotCount];
    float lo[2] = {0.0f, 0.0f};
    float hi[2] = {0.0f, 0.0f};
    const VehicleSlot* const player = gDynMan.player;
    index.playerNumber = player != nullptr ? player->slotNumber : 0;
    index.playerCarsKnown = player != nullptr;
    index.playerCarCount = 0;
    for (int i = 0; i < index.listed; ++i) {
        const VehicleSlot* slot = list[i];
        index.indexedX[i] = slot != nullptr ? slot->vehicle.position[0] : 0.0f;
        index.indexedZ[i] = slot != nullptr ? slot->vehicle.position[2] : 0.0f;
        // A car without a finite place is never near another: it stays out of the index.
        if (slot == nullptr || !std::isfinite(index.indexedX[i]) || !std::isfinite(index.indexedZ[i])) {
            continue;
        }
        const float x = index.indexedX[i];
        const float z = index.indexedZ[i];
        if (index.count == 0) {
            lo[0] = hi[0] = x;
            lo[1] = hi[1] = z;
        }
        lo[0] = std::min(lo[0], x);
        hi[0] = std::max(hi[0], x);
        lo[1] = std::min(lo[1], z);
        hi[1] = std::max(hi[1], z);
        found[index.count++] =
            PositionIndex::Entry{x, z, i, ScanBranch(*slot), slot->index, slot->slotNumber};
        if (player != nullptr && slot->slotNumber == index.playerNumber) {
            if (index.playerCarCount < PositionIndex::kPlayerCars) {
                index.playerCars[index.playerCarCount++] = i;
            } else {
                index.playerCarsKnown = false;
            }
        }
    }
    // Square cells, about two per car, none under 8 m and at most kMaxSide along a side; the extent in
    // double, as cars kilometres apart would round in float.
    const double width = std::max(static_cast<double>(hi[0]) - lo[0], 1.0);
    const double depth = std::max(static_cast<double>(hi[1]) - lo[1], 1.0);
    const double target = 2.0 * std::max(index.count, 1);
    double size = std::sqrt(width * depth / target);
    size =
        std::max({size, 8.0, width / (PositionIndex::kMaxSide - 1), depth / (PositionIndex::kMaxSide - 1)});
    index.minX = lo[0];
    index.minZ = lo[1];
    index.cellSize = static_cast<float>(size);
    index.inverseCellSize = static_cast<float>(1.0 / size);
    index.columns = std::clamp(static_cast<int>(width / size) + 1, 1, PositionIndex::kMaxSide);
    index.rows = std::clamp(static_cast<int>(depth / size) + 1, 1, PositionIndex::kMaxSide);
    // A counting sort by cell, stable: each cell's cars in list order.
    const int cells = index.columns * index.rows;
    std::fill(index.cellStart, index.cellStart + cells + 1, 0);
    int cellOf[VehicleSlot::kSlotCount];
    for (int k = 0; k < index.count; ++k) {
        cellOf[k] = index.ColumnOf(found[k].x) * index.rows + index.RowOf(found[k].z);
        ++index.cellStart[cellOf[k] + 1];
    }
    for (int c = 0; c < cells; ++c) {
        index.cellStart[c + 1] += index.cellStart[c];
    }
    int next[PositionIndex::kMaxSide * PositionIndex::kMaxSide];
    std::copy(index.cellStart, index.cellStart + cells, next);
    std::fill(index.rowsHeld, index.rowsHeld + index.columns, uint64_t{0});
    std::fill(index.columnsHeld, index.columnsHeld + index.rows, uint64_t{0});
    std::fill(index.placeOf, index.placeOf + index.listed, -1);
    for (int k = 0; k < index.count; ++k) {
        index.placeOf[found[k].listIndex] = next[cellOf[k]];
        index.byCell[next[cellOf[k]]++] = found[k];
        const int column = cellOf[k] / index.rows;
        const int row = cellOf[k] % index.rows;
        index.rowsHeld[column] |= uint64_t{1} << row;
        index.columnsHeld[row] |= uint64_t{1} << column;
    }
    index.valid = true;
}

void AIDriver::KeepPositionIndex(int listIndex) {
    PositionIndex& index = gPositions;
    if (!index.valid || listIndex < 0 || listIndex >= index.listed || index.list[listIndex] == nullptr) {
        return;
    }
    const VehicleSlot& slot = *index.list[listIndex];
    const float(&p)[3] = slot.vehicle.position;
    // Compared by bits: a car that stands where it was (NaN included) keeps the index.
    if (std::bit_cast<uint32_t>(p[0]) != std::bit_cast<uint32_t>(index.indexedX[listIndex]) ||
        std::bit_cast<uint32_t>(p[2]) != std::bit_cast<uint32_t>(index.indexedZ[listIndex])) {
        index.valid = false;
        return;
    }
    const int place = index.placeOf[listIndex];
    if (place >= 0) {
        const int32_t number = index.byCell[place].slotNumber;
        if (slot.slotNumber != number &&
            (slot.slotNumber == index.playerNumber || number == index.playerNumber)) {
            index.playerCarsKnown = false;
        }
        index.byCell[place].branch = ScanBranch(slot);
        index.byCell[place].slotIndex = slot.index;
        index.byCell[place].slotNumber = slot.slotNumber;
    }
}

void AIDriver::DropPositionIndex() {
    gPositions.valid = false;
}

// The track does not change while the drivers step, and the answer is reused only for the same place (by
// bits), the same starting point and the same branch in the same tick.
Waypoint* AIDriver::NearestWaypointOf(VehicleSlot& car, int32_t branch) {
    AIDriver::NearestAsked& asked = car.ai.nearestAsked;
    const float(&position)[3] = car.vehicle.position;
    Waypoint* const hint = car.ai.look[0];
    const bool keep = gPositions.valid;
    // Without a hint the answer is a scan of the whole branch, which depends on the position and the path
    // alone: it holds for as long as the car stands where it stood and the path is unchanged (a parked car
    // is asked about by every car passing it, tick after tick). With a hint it holds for the tick.
    const Waypoint* const path = gAIDatabase.waypoints.data();
    const bool current = hint == nullptr ? asked.pathStamp == gAIDatabase.pathStamp && asked.path == path
                                         : asked.tick == gIndexTick;
    if (keep && current && asked.hint == hint && asked.branch == branch &&
        SameBits(asked.position, position)) {
        return asked.found;
    }
    Waypoint* const found = gAIDatabase.FindNearestFrom(position, hint, branch, false);
    if (keep) {
        std::copy(position, position + 3, asked.position);
        asked.tick = gIndexTick;
        asked.branch = branch;
        asked.hint = hint;
        asked.found = found;
        asked.pathStamp = gAIDatabase.pathStamp;
        asked.path = path;
    }
    return found;
}

bool AIDriver::LookIsRun() const {
    // The steps between neighbours as addresses, all at once and without a branch: most of the time the
    // look-ahead is one run.
    uintptr_t differ = 0;
#pragma GCC unroll 20
    for (int i = 1; i < kLookahead; ++i) {
        differ |= reinterpret_cast<uintptr_t>(look[i]) - reinterpret_cast<uintptr_t>(look[i - 1]) -
                  sizeof(Waypoint);
    }
    return look[0] != nullptr && differ == 0;
}

int32_t AIDriver::LookIndexOf(const Waypoint* w, bool run) const {
    if (w == nullptr) {
        return -1;
    }
    if (run) {
        // Every look-ahead point stands at its own place in the run, once: w is one of them only there.
        const uintptr_t offset = reinterpret_cast<uintptr_t>(w) - reinterpret_cast<uintptr_t>(look[0]);
        if (offset < kLookahead * sizeof(Waypoint) && offset % sizeof(Waypoint) == 0) {
            return static_cast<int32_t>(offset / sizeof(Waypoint));
        }
        return -1;
    }
    for (int i = 0; i < kLookahead; ++i) {
        if (look[i] == w) {
            return i;
        }
    }
    return -1;
}

AIDriver::TrafficTable AIDriver::ScanTraffic() {
    TrafficTable traffic;
    for (RivalState& r : rivals) {
        r.used = 0;
    }
    if (owner == nullptr) {
        return traffic;
    }
    const Vehicle& me = owner->vehicle;
    // The lateral vector of my frame: the path's lateral turned onto my forward direction, so that side and
    // lateral share one sign.
    float right[2] = {-forward[2], forward[0]};
    if (look[0] != nullptr && right[0] * look[0]->lateral[0] + right[1] * look[0]->lateral[2] < 0.0f) {
        right[0] = -right[0];
        right[1] = -right[1];
    }
    VehicleSlot* ahead = nullptr;
    if (branch == 1 && links.findPitCarAhead != nullptr) {
        ahead = links.findPitCarAhead(*owner);
    }
    // The five nearest cars in the order (distance, list index), as keys (TrafficKey; kNoCar while not
    // taken): the order a scan of the list in its order leaves, whichever order the cars are looked at in.
    // Then the traffic table's cars, distances and slot indices.
    constexpr uint64_t kNoCar = ~uint64_t{0};
    uint64_t keys[kTrafficEntries] = {kNoCar, kNoCar, kNoCar, kNoCar, kNoCar};
    VehicleSlot* cars[kTrafficEntries] = {};
    float distances[kTrafficEntries] = {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty};
    int32_t slotIndices[kTrafficEntries] = {};
    if (ahead != nullptr) {
        cars[0] = ahead;
        distances[0] = 1.0f;
        slotIndices[0] = ahead->index;
    } else {
        const bool race = gSession.sessionType == kSessionRace;
        const int32_t firstGridBranch = gAIDatabase.firstGridBranch;
        const float px = me.position[0];
        const float pz = me.position[2];
        const float fx = forward[0];
        const float fz = forward[2];
        // A car is taken only when its key is below this bound: nearer than kEmpty, and once the table is
        // full before its last entry. A bound known to hold from the start (five cars that will be looked
        // at and could be taken) passes over more cars at once.
        const uint64_t emptyBound = TrafficKey(kEmpty, 0);
        uint64_t boundKey = emptyBound;
        const auto take = [&](uint64_t key) {
            if (key >= keys[kTrafficEntries - 1]) {
                return;
            }
            int at = kTrafficEntries - 1;
            while (at > 0 && keys[at - 1] > key) {
                keys[at] = keys[at - 1];
                --at;
            }
            keys[at] = key;
            boundKey = std::min(boundKey, keys[kTrafficEntries - 1]);
        };
        // Of the players lapping me, the last listed is the one I move aside for.
        int lapping = -1;
        const auto lap = [&](int listIndex, VehicleSlot* other, float dx, float dz) {
            if (other->scoring.laps > owner->scoring.laps && listIndex > lapping) {
                lapping = listIndex;
                passTarget = other;
                preferredLateral = dx * right[0] + dz * right[1] > 0.0f ? -2.5f : 2.5f;
            }
        };
        const PositionIndex& index = gPositions;
        const bool indexed =
            index.valid && index.listed == gDynMan.vehicleCount && index.list == gDynMan.slotList;
        if (indexed && std::isfinite(px) && std::isfinite(pz)) {
            // For a walk (a field read whole gains nothing by it), the cars the last scan took, where they
            // stand now: when all five could be taken, the table's last entry will be no farther than the
            // farthest of them.
            bool seeded = index.count > kDirectScanCount;
            uint64_t seedKey = 0;
            for (int k = 0; k < kTrafficEntries && seeded; ++k) {
                const int li = scannedListIndex[k];
                if (li < 0 || li >= index.listed || index.placeOf[li] < 0) {
                    seeded = false;
                    break;
                }
                const PositionIndex::Entry& e = index.byCell[index.placeOf[li]];
                const VehicleSlot* const other = index.list[li];
                const float dx = e.x - px;
                const float dz = e.z - pz;
                const uint64_t key = TrafficKey(dx * dx + dz * dz, li);
                seeded = key < emptyBound && !(dx * fx + dz * fz < -5.5f) && other != nullptr &&
                         other != owner && e.branch < firstGridBranch;
                seedKey = std::max(seedKey, key);
            }
            if (seeded) {
                boundKey = seedKey + 1;
            }
            // The cars with the player's number are looked at directly when the index knows them; else
            // the cells visited reach as far as a car lapping me could stand.
            bool lapInWalk = false;
            if (race && gDynMan.player != nullptr) {
                if (index.playerCarsKnown && gDynMan.player->slotNumber == index.playerNumber) {
                    for (int p = 0; p < index.playerCarCount; ++p) {
                        const int li = index.playerCars[p];
                        const PositionIndex::Entry& e = index.byCell[index.placeOf[li]];
                        const float dx = e.x - px;
                        const float dz = e.z - pz;
                        VehicleSlot* const other = index.list[li];
                        if (dx * dx + dz * dz < kLappingSquared && other != nullptr && other != owner &&
                            e.branch < firstGridBranch) {
                            lap(li, other, dx, dz);
                        }
                    }
                } else {
                    lapInWalk = true;
                }
            }
            // A car at its place as indexed, which is where it stands while the index holds, with the
            // branch and slot number of its entry: one that could not be taken nor lap me is passed over
            // without a read of its record (most of a large field is passed over here).
            // The test of one car, made for a walk that looks for a car lapping me (lapHere a true_type)
            // or not.
            const auto considerAs = [&](auto lapHere) {
                constexpr bool kLapHere = decltype(lapHere)::value;
                return [&](const PositionIndex::Entry& e) {
                    const float dx = e.x - px;
                    const float dz = e.z - pz;
                    const float d2 = dx * dx + dz * dz;
                    const uint64_t key = TrafficKey(d2, e.listIndex);
                    const bool takeable = key < boundKey && !(dx * fx + dz * fz < -5.5f);
                    const bool near = kLapHere && d2 < kLappingSquared;
                    if (!takeable && !near) {
                        return;
                    }
                    VehicleSlot* const other = index.list[e.listIndex];
                    if (other == nullptr || other == owner || e.branch >= firstGridBranch) {
                        return;
                    }
                    if (near && IsPlayerNumber(e.slotNumber)) {
                        lap(e.listIndex, other, dx, dz);
                    }
                    if (takeable) {
                        take(key);
                    }
                };
            };
            const auto scan = [&](auto consider) {
                if (index.count <= kDirectScanCount) {
                    // A small field is read whole: its cars are fewer than the cells a walk would go
                    // through when few of them are ahead.
                    for (int k = 0; k < index.count; ++k) {
                        consider(index.byCell[k]);
                    }
                } else {
                    WalkCells(index, px, pz, fx, fz, lapInWalk, boundKey, seeded, consider);
                }
            };
            if (lapInWalk) {
                scan(considerAs(std::true_type{}));
            } else {
                scan(considerAs(std::false_type{}));
            }
        } else if (!indexed) {
            for (int i = 0; i < gDynMan.vehicleCount; ++i) {
                VehicleSlot* other = gDynMan.slotList[i];
                if (other == nullptr) {
                    continue;
                }
                const float dx = other->vehicle.position[0] - px;
                const float dz = other->vehicle.position[2] - pz;
                const float d2 = dx * dx + dz * dz;
                // A car without a finite place (d2 NaN) orders after every bound.
                const uint64_t key = TrafficKey(d2, i);
                const bool takeable = key < boundKey && !(dx * fx + dz * fz < -5.5f);
                if (!takeable && !(d2 < kLappingSquared)) {
                    continue;
                }
                if (other == owner || ScanBranch(*other) >= firstGridBranch) {
                    continue;
                }
                if (d2 < kLappingSquared && race && other->IsPlayer()) {
                    lap(i, other, dx, dz);
                }
                if (takeable) {
                    take(key);
                }
            }
        }
        for (int k = 0; k < kTrafficEntries && keys[k] != kNoCar; ++k) {
            const int li = static_cast<int>(keys[k] & 0xffffffffu);
            cars[k] = gDynMan.slotList[li];
            distances[k] = KeyDistance(keys[k]);
            slotIndices[k] = indexed ? index.byCell[index.placeOf[li]].slotIndex : cars[k]->index;
        }
    }
    for (int i = 0; i < kTrafficEntries; ++i) {
        traffic[i].car = cars[i];
        traffic[i].distance = distances[i];
        scannedListIndex[i] = keys[i] != kNoCar ? static_cast<int16_t>(keys[i] & 0xffffu) : int16_t{-1};
    }
    for (int i = 0; i < kTrafficEntries; ++i) {
        TrafficEntry& t = traffic[i];
        if (t.car == nullptr) {
            continue;
        }
        for (int r = 0; r < kTrafficEntries; ++r) {
            if (rivals[r].driverId == slotIndices[i] && rivals[r].used == 0) {
                rivals[r].used = 1;
                t.rival = r;
                break;
            }
        }
    }
    for (int i = 0; i < kTrafficEntries; ++i) {
        TrafficEntry& t = traffic[i];
        if (t.car == nullptr || t.rival >= 0) {
            continue;
        }
        for (int r = 0; r < kTrafficEntries; ++r) {
            // A record is taken over only when its car is no longer among the five nearest.
            bool held = false;
            for (int k = 0; k < kTrafficEntries; ++k) {
                held = held || (cars[k] != nullptr && slotIndices[k] == rivals[r].driverId);
            }
            if (rivals[r].used == 0 && !held) {
                RivalState& rival = rivals[r];
                rival.used = 1;
                rival.driverId = slotIndices[i];
                rival.decisionTime = -9999.0f;
                rival.lookIndex = -1;
                rival.patience = 0.0f;
                rival.state = RivalState::kUndecided;
                t.rival = r;
                break;
            }
        }
    }
    if (resetPatience != 0) {
        resetPatience = 0;
        for (RivalState& r : rivals) {
            r.patience = 500.0f;
        }
    }
    return traffic;
}

void AIDriver::PlanTraffic(TrafficTable& traffic) {
    const Vehicle& me = owner->vehicle;
    AIDatabase& db = gAIDatabase;
    const Waypoint* current = look[0];
    const Waypoint* steer = look[steerIndex];
    if (current == nullptr || steer == nullptr) {
        return;
    }
    float right[2] = {-forward[2], forward[0]};
    if (right[0] * current->lateral[0] + right[1] * current->lateral[2] < 0.0f) {
        right[0] = -right[0];
        right[1] = -right[1];
    }
    float vdir[2] = {forward[0], forward[2]};
    if (speed > 0.1f) {
        vdir[0] = me.velocity[0] / speed;
        vdir[1] = me.velocity[2] / speed;
    }
    float vright[2] = {-vdir[1], vdir[0]};
    if (vright[0] * right[0] + vright[1] * right[1] < 0.0f) {
        vright[0] = -vright[0];
        vright[1] = -vright[1];
    }
    const float mySpeedAlong = speed;
    // Whether the look-ahead is one run, found at the first car that needs it.
    int run = -1;
    TrafficEntry* order[kTrafficEntries] = {};
    int count = 0;
    for (TrafficEntry& e : traffic) {
        if (e.car == nullptr || e.distance >= kNearSquared || e.rival < 0) {
            continue;
        }
        const Vehicle& o = e.car->vehicle;
        Waypoint* w = NearestWaypointOf(*e.car, branch);
        if (w == nullptr) {
            continue;
        }
        if (w->branchId == 1 && current->branchId == 0 &&
            !(w->branch != nullptr && w->branch->next != w->branch)) {
            continue;
        }
        if (w->branchId == 0 && current->branchId == 1) {
            w = db.AdvanceTowards(o.position, const_cast<Waypoint*>(current));
            if (w == nullptr) {
                continue;
            }
        }
        e.waypoint = w;
        const float dx = o.position[0] - me.position[0];
        const float dz = o.position[2] - me.position[2];
        e.side = dx * right[0] + dz * right[1];
        e.gap = dx * forward[0] + dz * forward[2];
        e.sideSpeed = o.velocity[0] * vright[0] + o.velocity[2] * vright[1];
        e.closing = o.velocity[0] * vdir[0] + o.velocity[2] * vdir[1] - mySpeedAlong;
        e.pathSpeed = o.velocity[0] * w->direction[0] + o.velocity[2] * w->direction[2];
        e.lateral = (o.position[0] - steer->racingPoint[0]) * steer->lateral[0] +
                    (o.position[2] - steer->racingPoint[2]) * steer->lateral[2];
        float t = (e.gap - 5.0f) / std::max(speed - e.pathSpeed, 0.01f);
        if (run < 0) {
            run = LookIsRun() ? 1 : 0;
        }
        const int32_t j = LookIndexOf(w, run != 0);
        rivals[e.rival].lookIndex = j;
        if (j >= 0 && e.pathSpeed < lookSpeeds[j] && brake > 0.1f) {
            t = (e.gap - 5.0f) / std::max(lookSpeeds[j] - e.pathSpeed + 5.0f, 0.01f);
        }
        t = std::max(t, 0.0f);
        if (e.car->IsPlayer() || (e.pathSpeed < 0.5f && speed > 1.0f)) {
            t = -10000.0f;
            rivals[e.rival].decisionTime = -1.0f;
        }
        e.reach = t;
        // Rising time to reach; equal times keep the table's order.
        int at = count;
        while (at > 0 && order[at - 1]->reach > t) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = &e;
        ++count;
    }
    for (int i = 0; i < count; ++i) {
        HandleTraffic(*order[i], i == 0, run > 0);
    }
}

void AIDriver::HandleTraffic(TrafficEntry& e, bool first, bool run) {
    VehicleSlot& other = *e.car;
    const AIDriver& o = other.ai;
    RivalState& rival = rivals[e.rival];
    const Waypoint& w = *e.waypoint;
    const Waypoint& current = *look[0];
    const bool ai = other.vehicle.control == kControlAI;
    const float m = ai ? (1.0f - aggression) + 3.0f : 4.0f;
    if (!ai) {
        scaleNegative = 1.0f;
        scalePositive = 1.0f;
    }
    const float h = m - 1.0f;
    float closing = e.closing;
    const float gap = e.gap;
    const float side = e.side;

    if (std::fabs(WrapTrafficAngle(current.heading - w.heading)) > 0.8f) {
        rival.state = RivalState::kIgnore;
        return;
    }
    float dp = w.lapDistance - lapDistance;
    const float lap = gAIDatabase.lapLength;
    if (lap > 0.0f) {
        while (dp > 0.5f * lap) {
            dp -= lap;
        }
        while (dp < -0.5f * lap) {
            dp += lap;
        }
    }
    if (dp >= 0.0f) {
        dp = std::max(dp - travelled, 0.0f);
    }
    float F = speed * 0.15f + (2.0f - aggression) * 5.0f + 2.0f * static_cast<float>(o.trafficCount) +
              (1.0f - (e.pathSpeed - speed) * 1.3f) * (2.0f - aggression) *
                  std::max((125.0f - dp) * speed * 0.00056f, 1.0f);
    F = std::max(F, 20.0f - aggression * 10.0f);
    if (rival.state != RivalState::kIgnore) {
        F += 2.0f;
    }

    // o's lateral at its own waypoint, leaning into the room ahead of it when that brings it nearer to me.
    float L = (other.vehicle.position[0] - w.racingPoint[0]) * w.lateral[0] +
              (other.vehicle.position[2] - w.racingPoint[2]) * w.lateral[2];
    if (w.next != nullptr) {
        const float here = L >= 0.0f ? w.roomPositive : w.roomNegative;
        const float there = L >= 0.0f ? w.next->roomPositive : w.next->roomNegative;
        if (here > 0.0f) {
            const float scaled = L * there / here;
            if (std::fabs(scaled - lateral) < std::fabs(L - lateral)) {
                L = scaled;
            }
        }
    }
    if ((e.sideSpeed > 0.0f && L < 0.0f) || (e.sideSpeed < 0.0f && L > 0.0f)) {
        L += 0.25f * e.sideSpeed;
    }
    float diff = L - lateral;

    if (dp > 1.75f * F || L > w.roomPositive + 1.5f || L < -(w.roomNegative + 1.5f)) {
        rival.state = RivalState::kIgnore;
        return;
    }

    // A car far slower along the path, or going the wrong way, while overtaking is not allowed.
    if (racing == 0 && dp >= 0.0f && !InGarage(o) && 0.75f * speed < -closing && e.pathSpeed < -5.0f) {
        const float b1 = std::max(0.1f * speed, 5.0f);
        const float b2 = std::max(0.3f * speed, 6.0f);
        const float b3 = std::max(0.6f * speed, 7.0f);
        const float oSpeed = std::hypot(other.vehicle.velocity[0], other.vehicle.velocity[2]);
        if (dp >= 10.0f) {
            if (dp < b1) {
                CapSpeed(0.8f * oSpeed);
            } else if (dp < b2) {
                CapSpeed(0.9f * oSpeed);
            } else if (dp < b3) {
                CapSpeed(oSpeed);
            }
        } else if (gap > 0.0f) {
            const float along = closing + speed;
            if (gap < b1) {
                CapSpeed(0.8f * along);
            } else if (gap < b2) {
                CapSpeed(0.9f * along);
            } else if (gap < b3) {
                CapSpeed(along);
            }
        }
    }

    if (gap >= (aggression + 1.0f) * 20.0f || o.trafficCount > 3) {
        rival.patience = std::max(rival.patience - 5.0f, 0.0f);
    } else {
        const float most = targetBranch == 1 ? kPatiencePitLane : kPatienceMax;
        rival.patience = std::min(rival.patience + std::max(-closing, 1.0f) * aggression, most);
    }

    if (gap <= -3.5f || (gap < 0.0f && wasSqueezed != 0)) {
        rival.state = RivalState::kIgnore;
        return;
    }
    if (gap < 0.0f) {
        // Side by side, slightly behind.
        ++trafficCount;
        passing = 1;
        trafficCounter += 1.0f;
        if (side < 0.0f) {
            if (blockedNegative == 0) {
                blockedNegative = o.blockedNegative + 1;
            }
            const float t = (L + m) * scalePositive;
            if (t > lowerLimit) {
                lowerLimit = t;
                upperMark = 1;
            }
            lowerLimit = std::min(lowerLimit, upperLimit);
        } else {
            if (blockedPositive == 0) {
                blockedPositive = o.blockedPositive + 1;
            }
            const float t = (L - m) * scaleNegative;
            if (t < upperLimit) {
                upperLimit = t;
                upperMark = 1;
            }
            upperLimit = std::max(upperLimit, lowerLimit);
        }
        return;
    }
    const int32_t j = rival.lookIndex;
    if (gap < 4.0f) {
        // Alongside, slightly ahead.
        ++trafficCount;
        passing = 1;
        trafficCounter += 1.0f;
        float a = 0.0f;
        if (side < 0.0f) {
            if (blockedNegative == 0) {
                blockedNegative = o.blockedNegative + 1;
            }
            a = std::max(lateral - 1.0f, L + 2.0f);
        } else {
            if (blockedPositive == 0) {
                blockedPositive = o.blockedPositive + 1;
            }
            a = std::min(lateral + 1.0f, L - 2.0f);
        }
        const float basis = (brake > 0.1f && j >= 0) ? 0.5f * (speed + lookSpeeds[j]) : speed;
        const float tc = closing < 0.0f ? -(gap / closing) : -1.0f;
        if (basis > 0.0f && w.GetRoomAhead(a) / basis < tc && tc > 0.0f && o.speedRatio > 0.5f &&
            brake < 0.1f) {
            CapSpeed(0.8f * speed);
        }
        if (side < 0.0f) {
            const float t = (L + m) * scalePositive;
            if (t > lowerLimit) {
                lowerLimit = t;
                upperMark = 1;
            }
            if (lowerLimit > upperLimit) {
                upperLimit += 1.0f;
                lowerLimit = upperLimit;
            }
        } else {
            const float t = (L - m) * scaleNegative;
            if (t < upperLimit) {
                upperLimit = t;
                upperMark = 1;
            }
            if (upperLimit < lowerLimit) {
                upperLimit = lowerLimit - 1.0f;
                lowerLimit = upperLimit;
            }
        }
        if (std::fabs(side) < 1.25f) {
            CapSpeed(speed - 5.0f);
        }
        return;
    }

    // Ahead.
    if (dp < 0.0f) {
        rival.state = RivalState::kIgnore;
        return;
    }
    bool stopped = false;
    if (e.pathSpeed < 1.0f && speed > 1.2f) {
        scaleNegative = 1.0f;
        scalePositive = 1.0f;
        if (o.squeezed == 0) {
            const Waypoint& s = *look[steerIndex];
            const float k = speed < 20.0f ? std::max(1.0f - 0.05f * speed, 0.0f) : 0.0f;
            if (upperMark == 0) {
                const float pull = s.widths[3] - s.racingOffset;
                upperLimit += std::clamp(pull - upperLimit, 0.0f, 5.0f) * k;
            }
            if (lowerMark == 0) {
                const float pull = -s.widths[2] - s.racingOffset;
                lowerLimit -= std::clamp(lowerLimit - pull, 0.0f, 5.0f) * k;
            }
            stopped = true;
        }
        squeezed = 1;
    }
    if (gap > 15.0f) {
        diff = e.lateral - lateral;
    }
    if (rival.state == RivalState::kIgnore && std::fabs(diff) < 3.0f && closing < -2.0f) {
        rival.decisionTime = -1.0f;
    }
    const float basis = (brake > 0.1f && j >= 0) ? 0.5f * (speed + lookSpeeds[j]) : speed;
    const float s = std::max(basis, 0.01f);
    const float tc = closing < 0.0f ? -(gap / closing) : -1.0f;
    int32_t state = rival.state;
    if (rival.decisionTime < 0.0f || (refind != 0 && now >= rival.decisionTime)) {
        const int32_t before = rival.state;
        state = RivalState::kUndecided;
        rival.decisionTime = now + 1.0f;
        const bool offTrack = L > w.roomPositive || L < -w.roomNegative;
        const float xn = std::min(L - h, lateral);
        const float xp = std::max(L + h, lateral);
        float cNeg = offTrack ? 550.0f : w.GetRoomAhead(xn);
        float cPos = offTrack ? 550.0f : w.GetRoomAhead(xp);
        cNeg -= 85.0f * std::max(lateral - (xn + h), 0.0f);
        cPos -= 85.0f * std::max((xp - h) - lateral, 0.0f);
        cNeg -= static_cast<float>(o.blockedPositive) * 75.0f;
        cPos -= static_cast<float>(o.blockedNegative) * 75.0f;
        if (o.speedRatio <= 0.5f) {
            cNeg += (1.0f - o.speedRatio) * 300.0f;
            cPos += (1.0f - o.speedRatio) * 300.0f;
        } else {
            if (o.negativeBendSign == -1.0f) {
                cNeg -= e.pathSpeed * 5.0f;
            }
            if (o.positiveBendSign == -1.0f) {
                cPos -= e.pathSpeed * 5.0f;
            }
        }
        if (blockedNegative != 0 && diff > -2.0f) {
            cNeg = 0.0f;
        }
        if (blockedPositive != 0 && diff < 2.0f) {
            cPos = 0.0f;
        }
        if (stopped) {
            diff = side;
        }
        const int32_t jb = LookIndexOf(o.brakeWaypoint, run);
        const bool outbraked = jb >= 0 && 0.5f * (speed + lookSpeeds[jb]) < o.brakeSpeed;
        if ((outbraked || o.blockedNegative != 0 || o.blockedPositive != 0) && squeezed == 0) {
            cNeg = 0.0f;
            cPos = 0.0f;
        }
        if (&other == teamMate && other.pitIndex == owner->pitIndex &&
            other.garageIndex < owner->garageIndex) {
            cNeg -= 95.0f;
            cPos -= 95.0f;
        }
        if (branch == 1) {
            cNeg -= 400.0f;
            cPos -= 400.0f;
        }
        float tPos = cPos / s;
        float tNeg = cNeg / s;
        float catchTime = tc;
        if (squeezed != 0 && gap < 15.0f) {
            // A car standing close ahead is gone round on the side the car already points to, and on that
            // side alone: the choice is made again every step for a standing car, and when the far side's
            // room could outbid this one the driver swung from side to side and went on straight into it.
            const float middle = 0.5f * (minBound + maxBound);
            if (middle <= L) {
                cNeg = std::max(cNeg, 400.0f);
                tNeg = 2.0f;
                cPos = 0.0f;
            } else {
                cPos = std::max(cPos, 400.0f);
                tPos = 2.0f;
                cNeg = 0.0f;
            }
            catchTime = 1.0f;
        }
        const float patient = 500.0f - rival.patience;
        if ((first && cPos != 0.0f && tPos > 0.0f && catchTime > 0.0f && catchTime < tPos) ||
            cPos > patient) {
            if (dp < F || squeezed != 0) {
                state = RivalState::kPassPositive;
                passing = 1;
            }
        }
        const bool negativeFails =
            ((!first || cNeg == 0.0f || tNeg <= 0.0f || catchTime <= 0.0f || tNeg <= catchTime) &&
             cNeg <= patient) ||
            (dp >= F && squeezed == 0);
        if (negativeFails) {
            if (state == RivalState::kUndecided) {
                if (dp < F || o.trafficCount > 2) {
                    if (stopped || gap < 5.5f) {
                        if (side >= 0.3f) {
                            state = RivalState::kFollowNegative;
                        } else if (side <= -0.3f) {
                            state = RivalState::kFollowPositive;
                        } else {
                            state = cNeg > cPos ? RivalState::kFollowNegative : RivalState::kFollowPositive;
                        }
                    } else {
                        state = RivalState::kHold;
                    }
                } else {
                    state = RivalState::kIgnore;
                }
            }
        } else {
            if (!(state == RivalState::kPassPositive && cPos >= cNeg)) {
                state = RivalState::kPassNegative;
            }
            passing = 1;
        }
        if (squeezed == 0) {
            if (state == RivalState::kPassPositive && w.roomPositive - (L + m) < 0.0f) {
                state = diff > 1.0f ? RivalState::kPassNegative : RivalState::kFollowNegative;
            }
            if (state == RivalState::kPassNegative && (L - m) + w.roomNegative < 0.0f) {
                state = diff >= -1.0f ? RivalState::kFollowPositive : RivalState::kPassPositive;
            }
        }
        if (state == RivalState::kHold && before == RivalState::kPassNegative) {
            state = RivalState::kFollowNegative;
        } else if (state == RivalState::kHold && before == RivalState::kPassPositive) {
            state = RivalState::kFollowPositive;
        }
        if (state == RivalState::kHold && before != RivalState::kHold) {
            rival.patience *= 0.85f;
        }
        rival.state = state;
    }

    // Acting on the state.
    bool committed = false;
    if (state == RivalState::kFollowNegative || state == RivalState::kFollowPositive) {
        scaleNegative = 1.0f;
        scalePositive = 1.0f;
    } else if (state == RivalState::kCommitPositive || state == RivalState::kCommitNegative) {
        scaleNegative = 1.0f;
        scalePositive = 1.0f;
        CapSpeed(closing * 1.2f + speed);
        committed = true;
    }
    int32_t acting = state == RivalState::kCommitPositive   ? RivalState::kPassPositive
                     : state == RivalState::kCommitNegative ? RivalState::kPassNegative
                                                            : state;
    if (!committed && (acting == RivalState::kPassPositive || acting == RivalState::kPassNegative) &&
        followMark != 0) {
        acting = RivalState::kHold;
        state = RivalState::kHold;
    }
    if (acting == RivalState::kPassPositive) {
        const bool beside = gap < 15.0f ? side <= -2.0f : headingLateral >= L + 2.0f;
        if (!beside) {
            acting = RivalState::kFollowPositive;
            state = acting;
        }
    } else if (acting == RivalState::kPassNegative) {
        const bool beside = gap < 15.0f ? side >= 2.0f : headingLateral <= L - 2.0f;
        if (!beside) {
            acting = RivalState::kFollowNegative;
            state = acting;
        }
    }
    if (stopped) {
        diff = L - lateral;
    }
    if (acting == RivalState::kHold || acting == RivalState::kFollowNegative ||
        acting == RivalState::kFollowPositive) {
        followMark = 1;
        if (branch == 1 && std::fabs(side) < 2.0f) {
            if (gap < 10.0f) {
                CapSpeed(speed - 1.5f);
            } else if (gap < 20.0f) {
                CapSpeed(speed - 1.0f);
            }
        }
        trafficCounter += 1.0f;
        const float d1 = std::max(0.3f * F, 7.5f);
        const float d2 = std::max(0.45f * F, 10.0f);
        const float d3 = std::max(0.65f * F, 12.5f);
        if (o.trafficCount < 2 && std::fabs(side) < 3.0f) {
            if (gap < 2.0f * F) {
                ++trafficCount;
            }
            if (gap < 10.0f) {
                CapSpeed(closing >= 0.0f ? speed : speed - 10.0f);
            }
            if (j >= 0) {
                const float room = std::max(gap - 10.0f, 0.0f);
                if (room * room * 0.01f + e.pathSpeed < lookSpeeds[j]) {
                    CapSpeed(closing - 10.0f + speed);
                }
            }
        } else if (!(std::fabs(side) >= 2.0f && std::fabs(diff) >= 2.0f)) {
            if (gap < 2.0f * F) {
                ++trafficCount;
            }
            if (o.brake > 0.1f && closing > 0.0f) {
                closing = -1.0f;
            }
            if (dp < d1 && closing < 0.5f) {
                CapSpeed(closing - 10.0f + speed);
            } else if (dp < d2 && closing < 0.25f) {
                CapSpeed(closing - 5.0f + speed);
            } else if (dp < d3 && closing < 0.0f) {
                CapSpeed(closing * 1.2f + speed);
            }
        }
    }
    if (acting == RivalState::kPassPositive || acting == RivalState::kFollowPositive) {
        trafficCounter += 1.0f;
        if (gap < 10.0f && std::fabs(side) < 2.0f) {
            CapSpeed(speed);
        }
        other.ai.AskToYield(*owner, state);
        if (!(gap >= 10.0f && closing >= 1.0f)) {
            const float t = (diff + m) * scalePositive + lateral;
            if (t < upperLimit) {
                ++trafficCount;
                if (t > lowerLimit) {
                    lowerLimit = t;
                    lowerMark = 1;
                }
            } else if (upperMark == 0) {
                ++trafficCount;
                lowerLimit = upperLimit;
                lowerMark = 1;
            } else if (state == RivalState::kCommitPositive || closing <= -4.0f) {
                if (gap < 0.5f * F) {
                    ++trafficCount;
                    state = RivalState::kFollowPositive;
                    rival.patience *= 0.5f;
                    CapSpeed(closing + speed);
                }
            } else {
                ++trafficCount;
                state = RivalState::kCommitNegative;
                CapSpeed(closing + speed);
            }
        }
    } else if (acting == RivalState::kPassNegative || acting == RivalState::kFollowNegative) {
        trafficCounter += 1.0f;
        if (gap < 10.0f && std::fabs(side) < 2.0f) {
            CapSpeed(speed);
        }
        other.ai.AskToYield(*owner, state);
        if (gap < 10.0f || closing < 1.0f) {
            const float t = (diff - m) * scaleNegative + lateral;
            if (t > lowerLimit) {
                ++trafficCount;
                if (t < upperLimit) {
                    upperLimit = t;
                    upperMark = 1;
                }
            } else if (lowerMark == 0) {
                ++trafficCount;
                upperLimit = lowerLimit;
                upperMark = 1;
            } else if (state == RivalState::kCommitNegative || closing <= -4.0f) {
                if (gap < 0.5f * F) {
                    ++trafficCount;
                    state = RivalState::kFollowNegative;
                    rival.patience *= 0.5f;
                    CapSpeed(closing + speed);
                }
            } else {
                ++trafficCount;
                state = RivalState::kCommitPositive;
                CapSpeed(closing + speed);
            }
        }
    }
    rival.state = state;
}

int32_t AIDriver::AskToYield(VehicleSlot& approaching, int32_t side) {
    if (owner == nullptr || owner->vehicle.IsInPitBranch()) {
        return 0;
    }
    const AIDriver& a = approaching.ai;
    rivalAbility = std::max(rivalAbility, a.raceFactor);
    const VehicleScoring& mine = owner->scoring;
    const VehicleScoring& theirs = approaching.scoring;
    bool yes = false;
    if (gSession.sessionType == kSessionRace) {
        if (theirs.laps > mine.laps) {
            yes = true;
        } else if (&approaching == teamMate) {
            yes = owner->garageIndex > approaching.garageIndex && mine.laps > 3;
        }
    } else if (gSession.sessionType == kSessionQualify) {
        yes = mine.timingState == VehicleScoring::kTimingLap &&
              (a.targetBranch == 1 || theirs.timingState != VehicleScoring::kTimingLap);
    } else {
        yes = theirs.best[0] > 0.0f && (mine.best[0] <= 0.0f || theirs.best[0] < mine.best[0]);
    }
    if (!yes) {
        return 0;
    }
    if (!Disabled()) {
        passTarget = &approaching;
        // Away from the side the approaching car takes.
        const bool negative = side == RivalState::kPassNegative || side == RivalState::kCommitNegative ||
                              side == RivalState::kFollowNegative;
        preferredLateral = negative ? 3.0f : -3.0f;
    }
    return side;
}

void AIDriver::ClearTargetRef(const VehicleSlot* car) {
    if (car == nullptr) {
        return;
    }
    if (passTarget == car) {
        passTarget = nullptr;
        SetPace(100.0f);
        preferredLateral = 0.0f;
    }
    if (teamMate == car) {
        teamMate = nullptr;
    }
}

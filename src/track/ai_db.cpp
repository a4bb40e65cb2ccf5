/*
 * Holds the path the computer's drivers follow around a track: it parses the track's text file
 * into waypoints and into grid, pit and garage spots, fits the racing line to the wetness, and
 * answers nearest-point and spot queries. Init chooses the file and ReadFile hands it to
 * AiwReader, which ends by having LinkWaypoints turn the file's indices into pointers. Restart
 * then runs PrepareSession for the whole path, and Update reworks the line in batches as the
 * dryness changes. Waypoints point at one another inside a single vector, so it must be linked
 * again whenever it is resized or refilled. Fog and darkness keys go to the shared gWeather.
 */
#include "track/ai_db.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/file_line.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "physics/ground/hat_tree.h"
#include "track/weather.h"

AIDatabase gAIDatabase;

namespace {

// The longest AI file name the race node and the profile give.
constexpr int kFileNameSize = 256;
constexpr int kProfileFileNameLength = 200;
// The walk of AdvanceTowards stops after this distance (m).
constexpr float kAdvanceLimit = 200.0f;
// The scan's weight of a height difference against a horizontal one (squared distances).
constexpr float kHeightWeight = 4.0f;
// How far outside the best point a scanned point may lie and still be tried (m).
constexpr float kAcceptanceMargin = 30.0f;

// Horizontal distance only: index 1 is the height and is left out. The result stays squared, so
// compare it with squared limits.
float PlanarDistanceSquared(const float (&a)[3], const float (&b)[3]) {
    const float dx = a[0] - b[0];
    const float dz = a[2] - b[2];
    return dx * dx + dz * dz;
}

float DistanceSquared(const float (&a)[3], const float (&b)[3]) {
    const float dy = a[1] - b[1];
    return PlanarDistanceSquared(a, b) + dy * dy;
}

// The scan's distance: horizontal plus four times the height difference, squared.
float WeightedDistanceSquared(const Waypoint& waypoint, const float (&position)[3]) {
    // The height term is squared before it is weighted: 5 m of height gives 4 * 25 = 100, as much
    // as 10 m along the ground. This favours a point on the position's own level where one part of
    // the track passes over another.
    const float dy = waypoint.position[1] - position[1];
    return PlanarDistanceSquared(waypoint.position, position) + kHeightWeight * dy * dy;
}

// True when the waypoint's racing point lies behind the position along its direction (planar).
bool LiesBehind(const Waypoint& waypoint, const float (&position)[3]) {
    // The sign of the dot product decides. With direction (0, 0, 1), a racing point at z = 8 and a
    // position at z = 10 give -2 * 1 = -2, so the point is behind. A point exactly level gives 0
    // and does not count as behind.
    const float dx = waypoint.racingPoint[0] - position[0];
    const float dz = waypoint.racingPoint[2] - position[2];
    return dx * waypoint.direction[0] + dz * waypoint.direction[2] < 0.0f;
}

// The whole part of a file's number, when it has one in the int range.
bool WholePart(float value, int32_t& out) {
    // The test is written as a negated "inside" so that a NaN, which fails both comparisons, is
    // refused as well. Casting a float outside the int range would be undefined behaviour, hence
    // the check before the cast.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) {
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

// The parser of one AIW file into the database.
class AiwReader {
public:
    // Keeps references only: the database and the open file must outlive the reader, and one
    // reader serves one file, as its record and section state starts fresh only here.
    AiwReader(AIDatabase& db, TextFile& file) : db_(db), file_(file) {}

    // The number of waypoints the file gave (0 when the stand-in loop took their place).
    int32_t Read() {
        char raw[FileLine::kSize];
        // Each line is kept twice: raw as it was read, for the section names, and a copy in line_
        // that ProcessStr classifies and the key lookups read.
        while (file_.GetLine(raw, sizeof raw) != nullptr) {
            std::memcpy(line_.line, raw, sizeof raw);
            const FileLineKind kind = line_.ProcessStr();
            if (kind == kLineNothing) {
                break;
            }
            // Tested before the section handling below, so a header also ends a section that has
            // no empty line after it.
            if (StartsSection(raw)) {
                continue;
            }
            if (section_ != kNone) {
                // An empty line closes the section; the lines after it are read as global or
                // waypoint keys until the next header.
                if (kind == kLineEmpty) {
                    EndSection();
                } else if (kind == kLineNormal) {
                    ReadSectionLine();
                }
                continue;
            }
            if (kind == kLineNormal || kind == kLineBlockEnd) {
                // Both readers see the line. A waypoint line passes through the global keys
                // without a match, and a global line is turned away by the "WP_" test.
                ReadGlobalLine();
                ReadWaypointLine();
            }
        }
        // A file that stops inside [Features] still gets its spot tables sized by the counts it
        // gave.
        EndSection();
        return Finish();
    }

private:
    enum Section { kNone, kFeatures, kGrid, kPits };

    // A section begins at a raw line holding its name as written; it ends the one before.
    bool StartsSection(const char* raw) {
        Section found = kNone;
        if (std::strstr(raw, "[Features]") != nullptr) {
            found = kFeatures;
        } else if (std::strstr(raw, "[GRID]") != nullptr) {
            found = kGrid;
            // Without a spot selected, a pose that comes before the section's first GridIndex
            // belongs to no slot and is dropped; teamIndex_ below works the same way.
            gridIndex_ = -1;
        } else if (std::strstr(raw, "[PITS]") != nullptr) {
            found = kPits;
            teamIndex_ = -1;
        } else {
            return false;
        }
        // The old section must end before the new one is entered: a [GRID] straight after
        // [Features] needs the tables allocated with the new counts, or its slots would be checked
        // against the old sizes.
        EndSection();
        section_ = found;
        return true;
    }

    void EndSection() {
        if (section_ == kFeatures) {
            // The spot tables of the new counts, cleared: spots read before this section are gone.
            db_.AllocateSpotTables();
        }
        section_ = kNone;
    }

    // Values of a float key, only when every one of them is a finite number; otherwise the outputs keep
    // their values and a line names the key.
    bool Floats(const char* key, int count, float* out) {
        // Room for eight values, the most a caller may ask for. They start as the caller's current
        // ones, so "wp_path" with a single number changes the dry offset and leaves the wet one as
        // it was.
        float values[8] = {};
        std::copy(out, out + count, values);
        float* p[8] = {};
        for (int i = 0; i < count; ++i) {
            p[i] = &values[i];
        }
        // Values the line does not give keep theirs; one that is no number refuses the key whole.
        line_.refused = false;
        // Entries of p past count are still null, so only the first count values have somewhere to
        // go.
        line_.GetFloats(key, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        // A null value after the lookup means that the line does not hold this key. The callers
        // use the false result to try their next key.
        if (line_.value == nullptr) {
            return false;
        }
        if (line_.refused) {
            TRACE(1, "AI file %s: %s is no number, ignored", db_.fileName.c_str(), key);
            return false;
        }
        // Copied only now, so a key with one bad number leaves none of its good ones behind.
        std::copy(values, values + count, out);
        return true;
    }

    bool Float(const char* key, float& out) { return Floats(key, 1, &out); }

    // The whole-number counterpart of Floats, for at most four values: outputs the line does not
    // give keep what they held, and false means the key is absent.
    bool Ints(const char* key, int count, int32_t* out) {
        int values[4] = {};
        std::copy(out, out + count, values);
        int* p[4] = {};
        for (int i = 0; i < count; ++i) {
            p[i] = &values[i];
        }
        line_.GetInts(key, p[0], p[1], p[2], p[3]);
        if (line_.value == nullptr) {
            return false;
        }
        std::copy(values, values + count, out);
        return true;
    }

    bool Int(const char* key, int32_t& out) { return Ints(key, 1, &out); }

    // A count of the [Features] section: raised to its least value and limited to its greatest.
    void Count(const char* key, int32_t& count, int32_t least, int32_t greatest) {
        // An absent key leaves the count alone, so Init's defaults hold for whatever [Features]
        // does not mention.
        if (!Int(key, count)) {
            return;
        }
        if (count > greatest) {
            TRACE(1, "AI file %s: %s %d limited to %d", db_.fileName.c_str(), key, count, greatest);
        }
        // Lowering a count is traced above, raising one is silent. The clamped count later sizes a
        // table, so this bound is what limits the memory a file can ask for.
        count = std::clamp(count, least, greatest);
    }

    void ReadSectionLine() {
        switch (section_) {
        case kFeatures:
            Count("pitlanes", db_.pitLaneCount, -AIDatabase::kMaxPitLanes, AIDatabase::kMaxPitLanes);
            Count("startinggrid", db_.gridSlotCount, AIDatabase::kMinGridSlots, AIDatabase::kMaxGridSlots);
            Count("pitspots", db_.pitSpotCount, AIDatabase::kMinPitSpots, AIDatabase::kMaxPitSpots);
            Count("garagespots", db_.garageSpotCount, AIDatabase::kMinGarageSpots,
                  AIDatabase::kMaxGarageSpots);
            break;
        case kGrid: {
            // The index stays selected for the following lines until another GridIndex replaces
            // it, so a slot's Pos and Ori may stand on lines of their own.
            Int("GridIndex", gridIndex_);
            // Checked against both the settable limit and the table's real size, since the file
            // may name an index beyond the count it declared.
            const bool settable = gridIndex_ >= 0 && gridIndex_ < AIDatabase::kSettableGridSlots &&
                                  gridIndex_ < static_cast<int32_t>(db_.gridSlots.size());
            SpotPose* spot = settable ? &db_.gridSlots[static_cast<size_t>(gridIndex_)] : nullptr;
            ReadPose("Pos", "Ori", spot);
            break;
        }
        case kPits: {
            Int("TeamIndex", teamIndex_);
            // Same double check as for the grid. TeamIndex selects the pit spot here and the row
            // of garage spots in ReadGarage.
            const bool settable = teamIndex_ >= 0 && teamIndex_ < AIDatabase::kSettablePitSpots &&
                                  teamIndex_ < static_cast<int32_t>(db_.pitSpots.size());
            ReadPose("PitPos", "PitOri", settable ? &db_.pitSpots[static_cast<size_t>(teamIndex_)] : nullptr);
            ReadGarage("GarPos", false);
            ReadGarage("GarOri", true);
            break;
        }
        case kNone:
            break;
        }
    }

    // Position and orientation keys of a spot; nothing changes for a spot outside the tables.
    void ReadPose(const char* positionKey, const char* orientationKey, SpotPose* spot) {
        // Starts from zero and not from the spot's values, so components the line leaves out
        // become 0.
        float values[3] = {};
        if (Floats(positionKey, 3, values) && spot != nullptr) {
            std::copy(values, values + 3, spot->position);
        }
        float angles[3] = {};
        if (Floats(orientationKey, 3, angles) && spot != nullptr) {
            spot->angles = {angles[0], angles[1], angles[2]};
        }
    }

    // "GarPos" / "GarOri": the garage number, then the position or the orientation of the team's garage
    // spot of that number.
    void ReadGarage(const char* key, bool orientation) {
        // The first value is the garage number, the other three are the pose. For "GarPos" with 2,
        // 10, 0, 50, garage 2 of the selected team gets the position (10, 0, 50).
        float values[4] = {};
        int32_t garage = -1;
        if (!Floats(key, 4, values) || !WholePart(values[0], garage)) {
            return;
        }
        // The row is checked against the table itself, and the garage against that row, because
        // both numbers come from the file.
        if (teamIndex_ < 0 || teamIndex_ >= static_cast<int32_t>(db_.garageSpots.size())) {
            return;
        }
        std::vector<SpotPose>& team = db_.garageSpots[static_cast<size_t>(teamIndex_)];
        if (garage < 0 || garage >= static_cast<int32_t>(team.size())) {
            return;
        }
        SpotPose& spot = team[static_cast<size_t>(garage)];
        if (orientation) {
            spot.angles = {values[1], values[2], values[3]};
        } else {
            std::copy(values + 1, values + 4, spot.position);
        }
    }

    // The global keys in their order; the first one found takes the line.
    void ReadGlobalLine() {
        // Each attempt either takes the line and returns or leaves its field untouched, so the
        // order matters only for a line that could match more than one key.
        int32_t declared = 0;
        if (Int("number_waypoints", declared)) {
            // A second count starts the path afresh.
            db_.waypoints.clear();
            complete_.clear();
            declared_ = std::max(declared, 0);
            record_ = 0;
            return;
        }
        if (Int("LeftHandedPits", db_.leftHandedPits)) {
            db_.leftHandedPits = db_.leftHandedPits != 0 ? 1 : 0;
            return;
        }
        if (Float("WorstAdjust", db_.worstAdjust)) {
            // Keeps the weakest setting's factor at 0.5 or above; BestAdjust is held to at most
            // 1.3 below, while MidAdjust is taken as given. ComputeStrengthAdjust blends between
            // the three.
            db_.worstAdjust = std::fmax(db_.worstAdjust, 0.5f);
            return;
        }
        if (Float("MidAdjust", db_.midAdjust)) {
            return;
        }
        if (Float("BestAdjust", db_.bestAdjust)) {
            db_.bestAdjust = std::fmin(db_.bestAdjust, 1.3f);
            return;
        }
        // The chain stops at the first key found, so one line sets at most one of these fields.
        if (Float("RaceQualRatio", db_.raceQualRatio) || Float("lap_length", db_.lapLength) ||
            Float("sector_1_length", db_.sector1Length) || Float("sector_2_length", db_.sector2Length) ||
            Float("FuelUse", db_.fuelUse) || Float("GrooveWidth", db_.grooveWidth) ||
            Float("GrooveWidthWet", db_.grooveWidthWet)) {
            return;
        }
        ReadWeatherKey();
    }

    void ReadWeatherKey() {
        WeatherFog& fog = gWeather.fog;
        float level = 0.0f;
        if (Float("IntermediateFogLevel", level)) {
            gWeather.SetIntermediateFogLevel(level);
            return;
        }
        // Each pair starts from the values now in gWeather, so a line that gives only the first
        // number leaves the second as it is.
        float planes[2] = {fog.intermediateStart, fog.intermediateEnd};
        if (Floats("IntermediateFogPlanes", 2, planes)) {
            fog.intermediateStart = planes[0];
            fog.intermediateEnd = planes[1];
            return;
        }
        float rainy[2] = {fog.rainyStart, fog.rainyEnd};
        if (Floats("RainyFogPlanes", 2, rainy)) {
            fog.rainyStart = rainy[0];
            fog.rainyEnd = rainy[1];
            return;
        }
        if (ReadColour("IntermediateFogColor", fog.intermediateColour) ||
            ReadColour("RainyFogColor", fog.rainyColour)) {
            return;
        }
        float densities[2] = {fog.intermediateDensity, fog.rainyDensity};
        if (Floats("FogDensity", 2, densities)) {
            fog.intermediateDensity = densities[0];
            fog.rainyDensity = densities[1];
            return;
        }
        float darkness[2] = {};
        if (Floats("RainyDarkness", 2, darkness)) {
            gWeather.SetRainyDarkness(darkness[0], darkness[1]);
        }
    }

    // A colour of 0..255 per channel, stored as 0..1.
    bool ReadColour(const char* key, float (&colour)[3]) {
        // The current colour is scaled up to the file's range first, so that a channel the line
        // omits comes back as it was after the division. A given 51 is stored as 0.2.
        float values[3] = {colour[0] * 255.0f, colour[1] * 255.0f, colour[2] * 255.0f};
        if (!Floats(key, 3, values)) {
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            colour[i] = values[i] / 255.0f;
        }
        return true;
    }

    // The waypoint keys fill the current record; "wp_ptrs" ends it. Records beyond the declared count are
    // not stored.
    void ReadWaypointLine() {
        // record_ equals the number of finished records, so once it reaches the declared count all
        // further waypoint lines are passed over. With no count read yet, declared_ is 0 and
        // nothing is stored.
        if (record_ >= declared_) {
            return;
        }
        if (std::strstr(line_.line, "WP_") == nullptr) {
            return;
        }
        // The record is created by its first waypoint line, not by the declared count, so a huge
        // count in a short file costs no memory. complete_ grows with it to keep one flag per
        // waypoint.
        if (static_cast<int32_t>(db_.waypoints.size()) <= record_) {
            db_.waypoints.resize(static_cast<size_t>(record_) + 1);
            complete_.resize(db_.waypoints.size(), 0);
        }
        Waypoint& w = db_.waypoints[static_cast<size_t>(record_)];
        Int("wp_branchID", w.branchId);
        float path[2] = {w.dryOffset, w.wetOffset};
        if (Floats("wp_path", 2, path)) {
            w.dryOffset = path[0];
            w.wetOffset = path[1];
        }
        // The limits travel as floats with the event factor, because the key mixes the kinds. They
        // are rounded before the conversion, so 59.6 becomes 60, and both must fit an int or
        // neither is stored.
        float event[3] = {w.eventFactor, static_cast<float>(w.speedLimit[0]),
                          static_cast<float>(w.speedLimit[1])};
        if (Floats("wp_event", 3, event)) {
            w.eventFactor = event[0];
            int32_t kind = 0;
            int32_t speed = 0;
            if (WholePart(std::round(event[1]), kind) && WholePart(std::round(event[2]), speed)) {
                w.speedLimit[0] = kind;
                w.speedLimit[1] = speed;
            }
        }
        Ints("wp_wpse", 2, w.speedLimit);
        if (Floats("wp_pos", 3, w.position)) {
            // Until PrepareSession places it, the racing point is the waypoint's own position, so
            // searches by racing point work on a path that has just been read.
            std::copy(w.position, w.position + 3, w.racingPoint);
        }
        if (Float("wp_galpha", w.grooveOpacity)) {
            w.grooveOpacity = std::clamp(w.grooveOpacity, 0.0f, 1.0f);
        }
        Float("wp_groove_lat", w.grooveShift);
        float score[2] = {static_cast<float>(w.score), w.lapDistance};
        // The first number is cut to its whole part and stored only if it fits an int; the lap
        // distance is stored either way.
        if (Floats("wp_score", 2, score)) {
            WholePart(score[0], w.score);
            w.lapDistance = score[1];
        }
        Floats("wp_perp", 3, w.lateral);
        Floats("wp_width", 4, w.widths);
        Floats("wp_dwidth", 4, w.drivableWidths);
        Int("wp_bitfields", w.bitFlags);
        // Only this key moves on to the next record, so it has to be the last one of its waypoint:
        // keys after it would fill the following record.
        int32_t links[3] = {w.previousIndex, w.nextIndex, w.branchIndex};
        if (Ints("wp_ptrs", 3, links)) {
            w.previousIndex = links[0];
            w.nextIndex = links[1];
            w.branchIndex = links[2];
            complete_[static_cast<size_t>(record_)] = 1;
            ++record_;
        }
    }

    int32_t Finish() {
        // Counts a last record that was begun but never reached "wp_ptrs". Such a record stays in
        // the path with its complete_ flag at 0.
        const int32_t read = db_.WaypointCount();
        if (read < declared_) {
            TRACE(1, "AI file %s: %d waypoints declared, %d read", db_.fileName.c_str(), declared_, read);
        }
        // The count returned stays 0 although the loop now holds two points; Init relies on that
        // to tell a file without a path.
        if (read == 0) {
            // A two-point loop at the origin stands in for a file without waypoints.
            db_.waypoints.assign(2, Waypoint());
            complete_.assign(2, 0);
            // One point stays at the origin and the other sits 1 m along z, so the loop has a
            // length and a direction. Each point is both the next and the previous of the other.
            db_.waypoints[1].racingPoint[2] = 1.0f;
            for (Waypoint& w : db_.waypoints) {
                const int32_t other = &w == &db_.waypoints[0] ? 1 : 0;
                w.previousIndex = other;
                w.nextIndex = other;
                w.branchIndex = -1;
            }
        }
        // Links come before the deltas, and only after the last resize, because growing the vector
        // would move the waypoints the pointers refer to.
        db_.LinkWaypoints();
        for (size_t i = 0; i < db_.waypoints.size(); ++i) {
            if (complete_[i] != 0) {
                db_.waypoints[i].ComputeDelta();
            }
        }
        return read;
    }

    AIDatabase& db_;
    TextFile& file_;
    FileLine line_;
    Section section_ = kNone;
    int32_t gridIndex_ = -1;
    int32_t teamIndex_ = -1;
    // The count of the last "number_waypoints", the record the waypoint keys fill, and which records were
    // read to their end.
    int32_t declared_ = 0;
    int32_t record_ = 0;
    std::vector<uint8_t> complete_;
};

} // namespace

// "Unset" means horizontal position and all three angles at exactly 0. The height is not looked
// at, so a spot with only a height still counts as unset.
bool PoseIsSet(const SpotPose& pose) {
    return pose.position[0] != 0.0f || pose.position[2] != 0.0f || pose.angles.pitch != 0.0f ||
           pose.angles.yaw != 0.0f || pose.angles.roll != 0.0f;
}

// Gives the tables their default size with unset spots, so that a spot can be asked for before any
// file has been read.
AIDatabase::AIDatabase() {
    gridSlots.assign(static_cast<size_t>(gridSlotCount), SpotPose());
    pitSpots.assign(static_cast<size_t>(pitSpotCount), SpotPose());
    garageSpots.assign(static_cast<size_t>(pitSpotCount),
                       std::vector<SpotPose>(static_cast<size_t>(garageSpotCount)));
}

void AIDatabase::AllocateSpotTables() {
    // Branch numbers are packed in the order pit lanes, grid slots, pit boxes, garages, after
    // branch 0 for the main track. With 1 pit lane, 20 grid slots and 10 pit spots, the grid
    // starts at 2, the pit boxes at 22 and the garages at 32. Call this whenever a count changes,
    // as PrepareSession sorts waypoints by these limits.
    firstGridBranch = pitLaneCount + 1;
    firstPitBoxBranch = firstGridBranch + gridSlotCount;
    firstGarageBranch = firstPitBoxBranch + pitSpotCount;
    gridSlots.assign(static_cast<size_t>(gridSlotCount), SpotPose());
    pitSpots.assign(static_cast<size_t>(pitSpotCount), SpotPose());
    garageSpots.assign(static_cast<size_t>(pitSpotCount),
                       std::vector<SpotPose>(static_cast<size_t>(garageSpotCount)));
}

// Returns 0 even when the track cannot be used: that is reported through gSession.Refuse. Defaults
// are set first because the file overrides only the keys it holds.
int AIDatabase::Init() {
    TRACE(2, "Entered AIDatabase::Init()");
    lapLength = 3.0f;
    sector1Length = 1.0f;
    sector2Length = 2.0f;
    waypoints.clear();
    worstAdjust = 0.5f;
    midAdjust = 1.0f;
    bestAdjust = 1.3f;
    // The counts must stand before ReadFile, which allocates the tables with them for files that
    // have no [Features] section.
    gridSlotCount = kMinGridSlots;
    pitSpotCount = kMinPitSpots;
    garageSpotCount = kMinGarageSpots;
    pitLaneCount = 1;
    grooveWidth = kGrooveWidth;
    grooveWidthWet = kGrooveWidthWet;
    estimatedLapTime = -1.0f;

    char name[kFileNameSize] = {};
    // The race's own entry comes first; a nonzero result falls back to the file named in the
    // profile, cut to 200 characters.
    if (SeasonRaces::GetString(name, kFileNameSize, "AI Database File", nullptr) != 0) {
        std::snprintf(name, sizeof name, "%.*s", kProfileFileNameLength,
                      gPlayerFile.aiDatabaseFile.value.Text());
    }
    // Set before reading, because the reader's trace lines name the file through it.
    fileName = name;
    TextFile file;
    int32_t read = 0;
    if (file.OpenRead(name, 1)) {
        read = ReadFile(file);
    }
    // Without its path a track has no line for the computer's drivers, and without its grid no start spots
    // for the cars: the stand-in loop and the unset slots would put every car at the world's origin.
    if (!file.IsOpen()) {
        gSession.Refuse("The track has no AI path: \"%s\" cannot be read", name);
    } else if (read == 0) {
        gSession.Refuse("The track has no AI path: \"%s\" holds no waypoints (number_waypoints, wp_pos ... "
                        "wp_ptrs)",
                        name);
    } else if (!PoseIsSet(gridSlots[0])) {
        gSession.Refuse("The track has no starting grid: \"%s\" gives no Pos for GridIndex=(0) in [GRID]",
                        name);
    }
    // Has to follow the file, which may have changed the three factors it blends.
    ComputeStrengthAdjust(gPlayerFile.aiDriverStrength.value);
    return 0;
}

uint32_t AIDatabase::NewPathStamp() {
    // Counted over the program's run, so that a database made afresh (a session's, a test's) never takes a
    // stamp an answer was kept with for another.
    static uint32_t last = 0;
    return ++last;
}

int32_t AIDatabase::ReadFile(TextFile& file) {
    // Marks answers worked out on the old path as outdated before the waypoints go. Pointers into
    // the old vector are invalid from here on.
    PathChanged();
    waypoints.clear();
    AllocateSpotTables();
    leftHandedPits = 0;
    return AiwReader(*this, file).Read();
}

void AIDatabase::LinkWaypoints() {
    PathChanged();
    const int32_t count = WaypointCount();
    // Takes the index by reference so that a bad one is corrected along with its pointer: in a
    // path of 100 points, a next index of 100 becomes -1 with a null link. Index and pointer thus
    // agree afterwards.
    auto link = [&](int32_t& index) -> Waypoint* {
        if (index < 0 || index >= count) {
            index = -1;
            return nullptr;
        }
        return &waypoints[static_cast<size_t>(index)];
    };
    for (Waypoint& w : waypoints) {
        w.previous = link(w.previousIndex);
        w.next = link(w.nextIndex);
        w.branch = link(w.branchIndex);
    }
}

void AIDatabase::ComputeStrengthAdjust(int32_t strength) {
    // Two straight lines meet at 100: 70 gives the worst factor, 100 the middle one, 120 the best.
    // With 0.5, 1.0 and 1.3, a strength of 85 gives b = 0.5 and a factor of 0.75, and 110 gives b
    // = 0.5 and 1.15. Nothing is clamped, so the lines run on outside 70 to 120.
    const float s = static_cast<float>(strength);
    if (strength > 100) {
        const float b = (s - 100.0f) * 0.05f;
        strengthAdjust = (1.0f - b) * midAdjust + b * bestAdjust;
    } else {
        const float b = (s - 70.0f) / 30.0f;
        strengthAdjust = (1.0f - b) * worstAdjust + b * midAdjust;
    }
}

float AIDatabase::CurrentDryness() {
    // One minus the mean of the two wetness values: 0.6 on the path and 0.2 off it give a dryness
    // of 0.6.
    return 1.0f - (gWeather.wetnessOnPath + gWeather.wetnessOffPath) * 0.5f;
}

int AIDatabase::Restart() {
    TRACE(2, "Entered AIDatabase::Restart()");
    PrepareSession(CurrentDryness());
    return 0;
}

// Rebuilds all that follows from the racing line in one go, where UpdateDryness spreads the first
// three passes over many calls. Each pass runs over the full path before the next begins, because
// a point's values draw on its neighbours' results.
void AIDatabase::PrepareSession(float dryness) {
    PathChanged();
    builtDryness = dryness;
    // Every racing point first: a direction runs to the next one.
    for (Waypoint& w : waypoints) {
        w.PlaceRacingPoint(dryness);
    }
    for (Waypoint& w : waypoints) {
        w.ComputeDirection(firstGridBranch);
    }
    for (Waypoint& w : waypoints) {
        w.ComputeTurnRadius();
    }
    ComputePitLaneDistances();
    for (Waypoint& w : waypoints) {
        w.ComputeRoomTables(WaypointCount());
    }
    // Drops a batched update that was still under way; its remaining passes would repeat what was
    // just done.
    updatePosition = -1;

    // Spurs to the nearest pit-lane point, their dry offset the lateral offset from it.
    auto lateralOffset = [](const Waypoint& w, const Waypoint& r) {
        // Projects the horizontal offset onto the reference point's lateral vector, so the sign
        // tells the side. With lateral (1, 0, 0), a point 4 m further along x gives 4.
        return (w.position[0] - r.position[0]) * r.lateral[0] +
               (w.position[2] - r.position[2]) * r.lateral[2];
    };
    for (Waypoint& w : waypoints) {
        // Pit boxes and garages have the highest branch numbers, so this one comparison selects
        // both and skips the main track, the pit lanes and the grid.
        if (w.branchId < firstPitBoxBranch) {
            continue;
        }
        Waypoint* r = FindNearestOnBranch(w.position, 1);
        if (r != nullptr) {
            w.branch = r;
            w.dryOffset = lateralOffset(w, *r);
            // The index is derived from the pointer to keep the two in step, as LinkWaypoints does
            // the other way round.
            w.branchIndex = static_cast<int32_t>(r - waypoints.data());
        }
    }
    // Pit-lane points beside the main track's room are tied to it.
    for (Waypoint& w : waypoints) {
        // A link that is already there is kept, whether the file gave it or an earlier run of this
        // pass did.
        if (w.branchId != 1 || w.branch != nullptr) {
            continue;
        }
        Waypoint* r = FindNearestOnBranch(w.position, 0);
        w.branch = nullptr;
        w.branchIndex = -1;
        if (r == nullptr) {
            continue;
        }
        const float f = lateralOffset(w, *r);
        // The offset is compared with the room on its own side: at -3 the point is tied when
        // roomNegative is 5 and left alone when it is 2.
        if ((f >= 0.0f && f < r->roomPositive) || (f < 0.0f && -f < r->roomNegative)) {
            w.branch = r;
            w.branchIndex = static_cast<int32_t>(r - waypoints.data());
        }
    }
}

void AIDatabase::Update() {
    UpdateDryness(CurrentDryness());
}

// Three passes over the path (racing points, directions, turn radii), at most kUpdateBatch
// waypoints a call. updatePosition is the next waypoint, or -1 when idle. If the batch were 100, a
// path of 250 points would take three calls a pass and nine in all. Until the last pass ends, the
// path mixes old and new values.
void AIDatabase::UpdateDryness(float dryness) {
    if (updatePosition < 0) {
        // Compared with the dryness of the last build and not with the last call's, so slow drying
        // adds up until it passes the threshold.
        if (std::fabs(builtDryness - dryness) <= kDrynessChange) {
            return;
        }
        updatePosition = 0;
        updatePass = 0;
        builtDryness = dryness;
    }
    // Called for every batch, since each one alters waypoints that kept answers may rest on.
    PathChanged();
    const int32_t count = WaypointCount();
    const int32_t end = std::min(updatePosition + kUpdateBatch, count);
    for (int32_t i = updatePosition; i < end; ++i) {
        Waypoint& w = waypoints[static_cast<size_t>(i)];
        if (updatePass == 0) {
            w.PlaceRacingPoint(dryness);
        } else if (updatePass == 1) {
            w.ComputeDirection(firstGridBranch);
        } else {
            w.ComputeTurnRadius();
        }
    }
    updatePosition = end;
    // An empty path also lands here: each call then just moves on a pass until the update is idle
    // again.
    if (end >= count) {
        if (updatePass < 2) {
            ++updatePass;
            updatePosition = 0;
        } else {
            updatePass = 0;
            updatePosition = -1;
        }
    }
}

int AIDatabase::Post() {
    TRACE(2, "Entered AIDatabase::Post()");
    // The spot tables keep their size with every spot unset, so that nothing indexing them between sessions
    // steps outside them.
    for (SpotPose& spot : gridSlots) {
        spot = SpotPose();
    }
    for (SpotPose& spot : pitSpots) {
        spot = SpotPose();
    }
    for (std::vector<SpotPose>& team : garageSpots) {
        for (SpotPose& spot : team) {
            spot = SpotPose();
        }
    }
    // Pointers to waypoints held elsewhere, such as search hints, are invalid after this.
    waypoints.clear();
    estimatedLapTime = -1.0f;
    return 0;
}

// Finds the waypoint whose stretch holds the position, or else the best substitute; null comes
// back only when no track is loaded. A hint must point into the current waypoints. It makes the
// usual case cheap: if the walk from it ends at a point that contains the position, the full scan
// is skipped.
Waypoint* AIDatabase::FindNearestWaypoint(const float (&position)[3], Waypoint* hint) {
    if (waypoints.empty()) {
        return nullptr;
    }
    Waypoint* nearest = nullptr;
    Waypoint* leastOutside = nullptr;
    float nearestDistance = FLT_MAX;
    float radius = FLT_MAX;
    // Without a hint these starting values let the scan try every point of the main track and
    // branch 1 until one has given a real distance.
    float outside = 1e9f;
    if (hint != nullptr) {
        Waypoint* best = hint;
        float bestDistance = PlanarDistanceSquared(hint->position, position);
        // Each step goes to a strictly nearer point, so neither walk can go round a loop.
        for (Waypoint* w = hint->next; w != nullptr; w = w->next) {
            const float d = PlanarDistanceSquared(w->position, position);
            if (!(d < bestDistance)) {
                break;
            }
            best = w;
            bestDistance = d;
        }
        // Starts against the best distance of the forward walk, so it normally ends at once if
        // that walk made progress.
        for (Waypoint* w = hint->previous; w != nullptr; w = w->previous) {
            const float d = PlanarDistanceSquared(w->position, position);
            if (!(d < bestDistance)) {
                break;
            }
            best = w;
            bestDistance = d;
        }
        outside = best->OutsideDistance(position);
        // A negative outside distance means that the position lies within the waypoint's bounds.
        if (outside < 0.0f) {
            return best;
        }
        // Squared to match the scan's distances. A point 5 m outside gives (5 + 30) squared =
        // 1225, so points with a weighted distance above that are not tried.
        radius = (outside + kAcceptanceMargin) * (outside + kAcceptanceMargin);
        nearest = best;
        leastOutside = best;
        nearestDistance = WeightedDistanceSquared(*best, position);
    }
    for (Waypoint& w : waypoints) {
        if (w.branchId != 0 && w.branchId != 1) {
            continue;
        }
        const float d = WeightedDistanceSquared(w, position);
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = &w;
        }
        // The costlier outside test runs only for points within the radius, which shrinks as
        // better ones turn up, and stops once a point contains the position. The plain nearest
        // search above goes on regardless.
        if (outside > 0.0f && d <= radius) {
            const float o = w.OutsideDistance(position);
            if (o < outside) {
                leastOutside = &w;
                outside = o;
                radius = (o + kAcceptanceMargin) * (o + kAcceptanceMargin);
            }
        }
    }
    // Order of preference: the nearest point if it contains the position, then the point it lies
    // least outside of, then the nearest one.
    if (nearest != nullptr && nearest->OutsideDistance(position) < 0.0f) {
        return nearest;
    }
    if (leastOutside != nullptr) {
        return leastOutside;
    }
    if (nearest != nullptr) {
        return nearest;
    }
    // No point of the main track or a pit lane (or a position that is no number): the nearest point of any
    // branch, so that a loaded track always answers.
    Waypoint* any = &waypoints[0];
    float anyDistance = WeightedDistanceSquared(*any, position);
    for (Waypoint& w : waypoints) {
        const float d = WeightedDistanceSquared(w, position);
        if (d < anyDistance) {
            anyDistance = d;
            any = &w;
        }
    }
    return any;
}

// Full scan by racing point, height included; branch -1 accepts all of them. Null means that the
// branch has no waypoints.
Waypoint* AIDatabase::FindNearestOnBranch(const float (&position)[3], int32_t branch) {
    Waypoint* nearest = nullptr;
    float nearestDistance = FLT_MAX;
    for (Waypoint& w : waypoints) {
        if (branch != -1 && w.branchId != branch) {
            continue;
        }
        const float d = DistanceSquared(w.racingPoint, position);
        // The first candidate is taken whatever its distance, so a position that is no number
        // still gets an answer.
        if (nearest == nullptr || d < nearestDistance) {
            nearest = &w;
            nearestDistance = d;
        }
    }
    // Prefers a point at or ahead of the position, except at the end of a path, where there is no
    // next one.
    if (nearest != nullptr && nearest->next != nullptr && LiesBehind(*nearest, position)) {
        nearest = nearest->next;
    }
    return nearest;
}

// The cheap form of FindNearestOnBranch for a caller that knows roughly where it is: it walks from
// the hint while the distance strictly falls, and falls back to the full scan when there is no
// hint or the path runs out.
Waypoint* AIDatabase::FindNearestFrom(const float (&position)[3], Waypoint* hint, int32_t branch,
                                      bool ahead) {
    if (hint == nullptr) {
        return FindNearestOnBranch(position, branch);
    }
    // A hint on another branch is swapped for the point it is tied to, when that lies on the
    // wanted branch, as for a car passing between track and pit lane.
    if (hint->branchId != branch && hint->branch != nullptr && hint->branch->branchId == branch) {
        hint = hint->branch;
    }
    Waypoint* best = hint;
    float bestDistance = DistanceSquared(hint->racingPoint, position);
    for (Waypoint* w = hint->previous; w != nullptr && w->branchId == branch; w = w->previous) {
        const float d = DistanceSquared(w->racingPoint, position);
        if (!(d < bestDistance)) {
            break;
        }
        best = w;
        bestDistance = d;
        // The path ended while still getting nearer, so the true nearest may lie on a piece not
        // connected to this one.
        if (w->previous == nullptr) {
            return FindNearestOnBranch(position, branch);
        }
    }
    for (Waypoint* w = hint->next; w != nullptr; w = w->next) {
        const float d = DistanceSquared(w->racingPoint, position);
        if (!(d < bestDistance)) {
            break;
        }
        best = w;
        bestDistance = d;
        if (w->next == nullptr) {
            return FindNearestOnBranch(position, branch);
        }
    }
    if (ahead && LiesBehind(*best, position)) {
        best = best->next;
        if (best == nullptr) {
            return FindNearestOnBranch(position, branch);
        }
    }
    return best;
}

Waypoint* AIDatabase::AdvanceTowards(const float (&position)[3], Waypoint* from) {
    if (from == nullptr) {
        return nullptr;
    }
    Waypoint* w = from;
    float distance = PlanarDistanceSquared(w->racingPoint, position);
    float travelled = 0.0f;
    // Moves forward only, and only to strictly nearer points. The distance is tested before each
    // step, so the last one may pass the limit: with 60 m segments the walk takes four steps and
    // stops at 240 m.
    while (w->next != nullptr && travelled < kAdvanceLimit) {
        const float d = PlanarDistanceSquared(w->next->racingPoint, position);
        if (!(d < distance)) {
            break;
        }
        travelled += w->segmentLength;
        distance = d;
        w = w->next;
    }
    return w;
}

// A slot the file left unset is extended from the set ones on its own side of the grid, which are
// two numbers apart. Other failures give slot 0, and an empty table an unset pose.
SpotPose AIDatabase::GetGridSlot(int n) const {
    const int count = static_cast<int>(gridSlots.size());
    auto isSet = [&](int i) { return i >= 0 && i < count && PoseIsSet(gridSlots[static_cast<size_t>(i)]); };
    if (isSet(n)) {
        return gridSlots[static_cast<size_t>(n)];
    }
    if (n >= 0 && n < count) {
        // Steps of two keep to the same side. If slots 0 to 9 are set and 14 is asked for, 12 and
        // 10 are skipped and 8 is found.
        for (int i = n - 2; i >= 0; i -= 2) {
            if (!isSet(i)) {
                continue;
            }
            if (i > 1 && isSet(i - 2)) {
                const SpotPose& last = gridSlots[static_cast<size_t>(i)];
                const SpotPose& before = gridSlots[static_cast<size_t>(i - 2)];
                // Rows between the last set slot and the wanted one: (14 - 8) / 2 = 3. With slot 6
                // at z = 100 and slot 8 at z = 84, slot 14 lands at 84 + 3 * (84 - 100) = 36. The
                // angles are those of slot 8.
                const float k = static_cast<float>((n - i) / 2);
                SpotPose pose = last;
                for (int j = 0; j < 3; ++j) {
                    pose.position[j] = last.position[j] + k * (last.position[j] - before.position[j]);
                }
                return pose;
            }
            break;
        }
    }
    return count > 0 ? gridSlots[0] : SpotPose();
}

SpotPose AIDatabase::GetSpotPose(int pit) const {
    // A number outside the table gives an unset pose, which PoseIsSet tells apart;
    // GetGarageSpotPose answers the same way.
    return pit >= 0 && pit < static_cast<int>(pitSpots.size()) ? pitSpots[static_cast<size_t>(pit)]
                                                               : SpotPose();
}

SpotPose AIDatabase::GetGarageSpotPose(int team, int garage) const {
    if (team < 0 || team >= static_cast<int>(garageSpots.size())) {
        return SpotPose();
    }
    const std::vector<SpotPose>& places = garageSpots[static_cast<size_t>(team)];
    return garage >= 0 && garage < static_cast<int>(places.size()) ? places[static_cast<size_t>(garage)]
                                                                   : SpotPose();
}

// One cross-section of the groove strip: a centre and a half-width vector whose two signs give the
// edges, both fitted to the ground beneath. The heights are replaced only after all three ground
// queries, which start from the unfitted ones.
MarkPoint AIDatabase::GrooveSection(const HatTree& ground, const Waypoint& waypoint, float offset,
                                    float halfWidth, uint32_t colour) const {
    MarkPoint section;
    section.colour = colour;
    for (int i = 0; i < 3; ++i) {
        section.position[i] = waypoint.position[i] + offset * waypoint.lateral[i];
        section.halfWidth[i] = halfWidth * waypoint.lateral[i];
    }
    auto heightAt = [&](float sign, double rise, double& height) {
        HatQuery query;
        query.x = section.position[0] + sign * section.halfWidth[0];
        query.y = section.position[1] + sign * section.halfWidth[1];
        query.z = section.position[2] + sign * section.halfWidth[2];
        query.riseLimit = rise;
        if (ground.GetHeight(query) == nullptr) {
            return false;
        }
        height = query.height;
        return true;
    };
    double centre = 0.0;
    // Without ground under the centre the section keeps the height and slope of the waypoint
    // itself.
    if (!heightAt(0.0f, 1.0, centre)) {
        return section;
    }
    // Edges start at the centre's height, which stands if no ground is found below them.
    double left = centre;
    double right = centre;
    heightAt(-1.0f, 5.0, left);
    heightAt(1.0f, 5.0, right);
    // An edge that breaks the slope across the track (a wall, a ditch) is taken as the mirror of the other.
    if (std::fabs(right - (2.0 * centre - left)) > 0.35) {
        if (std::fabs(left - centre) > std::fabs(right - centre)) {
            left = 2.0 * centre - right;
        } else {
            right = 2.0 * centre - left;
        }
    }
    // Never below the centre's ground, even on a crest where both edges are lower, and raised by
    // 0.06 to lie clear of the surface.
    section.position[1] = static_cast<float>(std::max(centre, (left + right) * 0.5) + 0.06);
    section.halfWidth[1] = static_cast<float>((right - left) * 0.5);
    return section;
}

void AIDatabase::LayGroove(const HatTree& ground, MarkSets& marks) const {
    if (waypoints.empty()) {
        return;
    }
    const Waypoint* start = &waypoints[0];
    int32_t passed = 0;
    // Proves that the path closes before any mark is touched, so an open path leaves the marks as
    // they were. The step limit ends a walk caught in a loop that does not pass through the start.
    for (const Waypoint* w = start;; w = w->next) {
        if (w->next == nullptr) {
            TRACE(2, "Incomplete waypoint path");
            return;
        }
        if (w->next == start) {
            break;
        }
        if (++passed >= kMaxGrooveLoop) {
            return;
        }
    }
    marks.Clear(kGrooveMarks);
    marks.Clear(kWetGrooveMarks);
    // No return may come between this and the restore at the end, or the caller would go on with
    // the changed precision.
    const uint32_t precision = FpuSetPrecision(kFpuPrecision53);
    auto colourOf = [](const Waypoint& w) {
        // The opacity goes into the top byte over white: 0.5 gives 127, so 0x7FFFFFFF, and 1.0
        // gives 254.
        const uint32_t alpha = static_cast<uint32_t>(std::clamp(w.grooveOpacity, 0.0f, 1.0f) * 254.0f);
        return 0x00FFFFFFu | alpha << 24;
    };
    const float half = grooveWidth * 0.5f;
    const float wetHalf = grooveWidthWet * 0.5f;
    const Waypoint* a = start;
    // Runs until it is back at the start, so the segment from the last waypoint to the first is
    // laid too.
    do {
        const Waypoint* b = a->next;
        const uint32_t colourA = colourOf(*a);
        const uint32_t colourB = colourOf(*b);
        // A segment is left out only when both ends are fully transparent; with one visible end it
        // is needed for the groove to fade in or out.
        if ((colourA >> 24) != 0 || (colourB >> 24) != 0) {
            marks.AddSegment(kGrooveMarks,
                             GrooveSection(ground, *a, a->dryOffset + a->grooveShift, half, colourA),
                             GrooveSection(ground, *b, b->dryOffset + b->grooveShift, half, colourB));
        }
        // The wet groove is laid for every pair, with zero in the alpha byte, and takes neither
        // the waypoints' opacity nor their groove shift.
        marks.AddSegment(kWetGrooveMarks, GrooveSection(ground, *a, a->wetOffset, wetHalf, 0x00FFFFFF),
                         GrooveSection(ground, *b, b->wetOffset, wetHalf, 0x00FFFFFF));
        a = b;
    } while (a != start);
    FpuRestorePrecision(precision);
}

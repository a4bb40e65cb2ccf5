#include "lib/track_aiw.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "lib/images.h"

namespace tools {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The most centreline between two waypoints (m).
constexpr double kSpacing = 5.0;
// The racing lines as shares of a shape that is +1 on the straights and runs smoothly to -1 at a turn's apex
// and back: the dry line swings from the outside to the inside and out again; the wet line keeps off the dry
// line's rubber.
constexpr double kDryAmplitude = 4.0;
constexpr double kWetAmplitude = 1.5;
constexpr double kWetShift = 1.0;
// The opacity of the groove along the main loop.
constexpr double kGrooveOpacity = 0.8;
// Pull-off lines beyond the kerbs (m).
constexpr double kPullOff = 1.5;
// The pit lane: its half width (m), how far beyond the kerb its centre lies (m), and the length of its
// ramps to and from the main track (m).
constexpr double kPitHalfWidth = 2.5;
constexpr double kPitBeyondKerb = 2.5;
constexpr double kPitRamp = 20.0;
// The ramps begin at this share of the lane's offset, clear of the grid's inner column.
constexpr double kRampFirstShare = 0.5;
// The row of spots: its distance from the inner wall (m), the spacing of the spots along it (m) and the
// garage spots of each team.
constexpr double kSpotsFromWall = 1.8;
constexpr double kSpotSpacing = 5.5;
constexpr int kGarageSpots = 3;
// The grid.
constexpr int kGridSlots = 104;
constexpr double kGridLead = 6.0;
constexpr double kGridRow = 8.0;
constexpr double kGridStagger = 4.0;
constexpr double kGridLateral = 2.5;
// The branch ids of the file: the main loop, the pit lane, and the first pit box's spur (after the pit
// lane's id and one id per grid slot).
constexpr int kMainBranch = 0;
constexpr int kPitBranch = 1;
constexpr int kFirstPitBoxBranch = kPitBranch + 1 + kGridSlots;
// The fuel a racing lap takes is the car's FuelConsumption (l per rad of engine turn at full throttle)
// times its FuelEstimate (the mean of throttle x engine speed over a racing lap, rad/s) times the track's
// FuelUse: the time of a racing lap (s), the lap at the mean speed of a single-seater on a circuit of
// short straights and slow turns.
constexpr double kRacingMeanSpeed = 40.0; // m/s
constexpr double kGrooveWidth = 4.75;
constexpr double kGrooveWidthWet = 4.3125;

struct Vec {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// A value as the file shows it (three decimals): rounding leftovers and negative zeros read 0.
double Clean(double v) {
    return std::round(v * 1000.0) / 1000.0 + 0.0;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string Triple(const char* key, const Vec& v) {
    return Format("%s=(%.3f,%.3f,%.3f)\n", key, Clean(v.x), Clean(v.y), Clean(v.z));
}

// The yaw a car takes to travel along a horizontal direction: direction x = -sin(yaw), z = -cos(yaw).
double YawOf(const Vec& direction) {
    return std::atan2(-direction.x + 0.0, -direction.z);
}

// The centreline of the circuit, measured from the start line in the direction of travel.
class Centreline {
public:
    explicit Centreline(const TrackLayout& layout)
        : r_(layout.straightX), half_(layout.straightEndZ), y_(layout.roadY) {}

    double Lap() const { return 2.0 * (2.0 * half_ + kPi * r_); }
    double Half() const { return half_; }
    double Turn() const { return kPi * r_; }

    // The point at distance s (any, wrapped into the lap), the unit direction of travel, the unit vector to
    // its right (the outside), and the share of a turn it lies at (-1 on a straight).
    void At(double s, Vec& position, Vec& heading, Vec& right, double& turnShare) const {
        const double lap = Lap();
        s = std::fmod(std::fmod(s, lap) + lap, lap);
        const double straight = 2.0 * half_;
        const double turn = Turn();
        turnShare = -1.0;
        if (s < half_) {
            position = {r_, y_, s};
            heading = {0.0, 0.0, 1.0};
            right = {1.0, 0.0, 0.0};
            return;
        }
        s -= half_;
        if (s < turn) {
            Arc(s / r_, half_, position, heading, right);
            turnShare = s / turn;
            return;
        }
        s -= turn;
        if (s < straight) {
            position = {-r_, y_, half_ - s};
            heading = {0.0, 0.0, -1.0};
            right = {-1.0, 0.0, 0.0};
            return;
        }
        s -= straight;
        if (s < turn) {
            Arc(kPi + s / r_, -half_, position, heading, right);
            turnShare = s / turn;
            return;
        }
        s -= turn;
        position = {r_, y_, -half_ + s};
        heading = {0.0, 0.0, 1.0};
        right = {1.0, 0.0, 0.0};
    }

private:
    void Arc(double a, double centreZ, Vec& position, Vec& heading, Vec& right) const {
        position = {r_ * std::cos(a), y_, centreZ + r_ * std::sin(a)};
        heading = {-std::sin(a), 0.0, std::cos(a)};
        right = {std::cos(a), 0.0, std::sin(a)};
    }

    double r_;
    double half_;
    double y_;
};

// One waypoint as the file gives it.
struct Record {
    Vec position;
    Vec lateral;
    double dry = 0.0;
    double wet = 0.0;
    double widths[4] = {};
    double drivable[4] = {};
    double opacity = 0.0;
    int score = 0;
    double lapDistance = 0.0;
    int branchId = kMainBranch;
    int previous = -1;
    int next = -1;
    int branch = -1;
};

std::string RecordText(const Record& r) {
    std::string text = Triple("wp_pos", r.position) + Triple("wp_perp", r.lateral);
    text += Format("wp_path=(%.3f,%.3f)\n", Clean(r.dry), Clean(r.wet));
    text += Format("wp_width=(%.3f,%.3f,%.3f,%.3f)\n", Clean(r.widths[0]), Clean(r.widths[1]),
                   Clean(r.widths[2]), Clean(r.widths[3]));
    text += Format("wp_dwidth=(%.3f,%.3f,%.3f,%.3f)\n", Clean(r.drivable[0]), Clean(r.drivable[1]),
                   Clean(r.drivable[2]), Clean(r.drivable[3]));
    text += Format("wp_galpha=(%.3f)\n", r.opacity);
    text += Format("wp_groove_lat=(%.3f)\n", 0.0);
    text += Format("wp_score=(%d,%.3f)\n", r.score, Clean(r.lapDistance));
    text += Format("wp_branchID=(%d)\n", r.branchId);
    text += Format("wp_ptrs=(%d,%d,%d)\n", r.previous, r.next, r.branch);
    return text;
}

// The timing sector of a lap distance: 1 up to the end of the first, 2 up to the end of the second, 0 after.
int SectorOf(double s, double lap) {
    return s <= lap / 3.0 ? 1 : (s <= 2.0 * lap / 3.0 ? 2 : 0);
}

// The lap distance of a point beside the main straight at z.
double StraightLapDistance(double z, double lap) {
    return z >= 0.0 ? z : lap + z;
}

// The segments of each half of the main straight and of each turn.
int HalfSegments(const Centreline& line) {
    return std::max(1, static_cast<int>(std::ceil(line.Half() / kSpacing)));
}
int TurnSegments(const Centreline& line) {
    return std::max(2, static_cast<int>(std::ceil(line.Turn() / kSpacing)));
}

} // namespace

TrackAIWLayout AIWLayoutOf(const TrackLayout& layout) {
    const Centreline line(layout);
    TrackAIWLayout a;
    a.lapLength = static_cast<float>(line.Lap());
    a.waypointSpacing =
        static_cast<float>(std::max(line.Half() / HalfSegments(line), line.Turn() / TurnSegments(line)));
    a.pitLaneOffset = static_cast<float>(-(layout.kerbOuterOffset + kPitBeyondKerb));
    a.pitLaneFirstZ = static_cast<float>(-line.Half() + kPitRamp);
    a.pitLaneLastZ = static_cast<float>(line.Half() - kPitRamp);
    a.pitLaneHalfWidth = static_cast<float>(kPitHalfWidth);
    a.spotOffset = static_cast<float>(-(layout.wallOffset - kSpotsFromWall));
    a.garageSpots = kGarageSpots;
    a.spotSpacing = static_cast<float>(kSpotSpacing);
    const double block = (kGarageSpots + 1) * kSpotSpacing;
    a.teams = std::max(0, static_cast<int>((a.pitLaneLastZ - a.pitLaneFirstZ) / block));
    a.firstSpotZ = static_cast<float>(a.pitLaneFirstZ + kSpotSpacing * 0.5);
    a.gridSlots = kGridSlots;
    a.gridLead = static_cast<float>(kGridLead);
    a.gridRow = static_cast<float>(kGridRow);
    a.gridStagger = static_cast<float>(kGridStagger);
    a.gridLateral = static_cast<float>(kGridLateral);
    return a;
}

std::string TrackAIWName(const TrackScene& scene) {
    const std::string& scn = scene.scnName;
    const size_t dot = scn.rfind('.');
    return (dot == std::string::npos ? scn : scn.substr(0, dot)) + ".aiw";
}

std::string BuildTrackAIW(const TrackScene& scene) {
    const TrackLayout& layout = scene.layout;
    const Centreline line(layout);
    const TrackAIWLayout a = AIWLayoutOf(layout);
    const double lap = line.Lap();
    const double half = line.Half();
    const int halfSegments = HalfSegments(line);
    const int turnSegments = TurnSegments(line);
    const double kerb = layout.kerbOuterOffset;
    const double wall = layout.wallOffset;
    auto heightAt = [&](double offset) {
        const double across = std::fabs(offset);
        return across <= layout.roadHalfWidth ? layout.roadY
                                              : (across <= kerb ? layout.kerbY : layout.runoffY);
    };

    // The main loop from the start line: the second half of the main straight, the far turn, the back
    // straight, the near turn and the first half of the main straight.
    std::vector<double> distances;
    const double sections[5][2] = {{half, static_cast<double>(halfSegments)},
                                   {line.Turn(), static_cast<double>(turnSegments)},
                                   {2.0 * half, 2.0 * halfSegments},
                                   {line.Turn(), static_cast<double>(turnSegments)},
                                   {half, static_cast<double>(halfSegments)}};
    double begin = 0.0;
    for (const auto& section : sections) {
        const int n = static_cast<int>(section[1]);
        for (int k = 0; k < n; ++k) {
            distances.push_back(begin + section[0] * k / n);
        }
        begin += section[0];
    }
    const int mainCount = static_cast<int>(distances.size());
    // Where the pit lane leaves (the main straight's first point) and rejoins (the far turn's first).
    const int pitEntry = mainCount - halfSegments;
    const int pitExit = halfSegments;

    std::vector<Record> records;
    for (int i = 0; i < mainCount; ++i) {
        Record r;
        Vec heading;
        double share = 0.0;
        line.At(distances[static_cast<size_t>(i)], r.position, heading, r.lateral, share);
        const double shape = share < 0.0 ? 1.0 : std::cos(2.0 * kPi * share);
        r.dry = kDryAmplitude * shape;
        r.wet = kWetAmplitude * shape + kWetShift;
        // Along the pit lane the inside ends at the kerb, where the pit lane's strip begins.
        const double z = r.position.z;
        const bool besidePits =
            share < 0.0 && r.position.x > 0.0 && z >= a.pitLaneFirstZ && z <= a.pitLaneLastZ;
        const double inside = besidePits ? kerb : wall;
        r.widths[0] = kerb;
        r.widths[1] = kerb;
        r.widths[2] = besidePits ? kerb : kerb + kPullOff;
        r.widths[3] = kerb + kPullOff;
        r.drivable[0] = inside;
        r.drivable[1] = wall;
        r.drivable[2] = inside;
        r.drivable[3] = wall;
        r.opacity = kGrooveOpacity;
        r.lapDistance = distances[static_cast<size_t>(i)];
        r.score = SectorOf(r.lapDistance, lap);
        r.previous = (i + mainCount - 1) % mainCount;
        r.next = (i + 1) % mainCount;
        records.push_back(r);
    }

    // The pit lane, a point beside every point of the main straight between entry and exit, ramping out to
    // its offset from the inner half of the road and back.
    const int pitFirst = static_cast<int>(records.size());
    const int pitPoints = 2 * halfSegments - 1;
    for (int k = 1; k <= pitPoints; ++k) {
        const double z = -half + half * k / halfSegments;
        const double ramp = kRampFirstShare + (1.0 - kRampFirstShare) * std::min({1.0, (z + half) / kPitRamp,
                                                                                  (half - z) / kPitRamp});
        const double offset = a.pitLaneOffset * ramp;
        Record r;
        r.position = {layout.straightX + offset, heightAt(offset), z};
        r.lateral = {1.0, 0.0, 0.0};
        r.widths[0] = wall + offset;
        r.widths[1] = kPitHalfWidth;
        r.widths[2] = r.widths[0];
        r.widths[3] = kPitHalfWidth;
        std::copy(r.widths, r.widths + 4, r.drivable);
        r.lapDistance = StraightLapDistance(z, lap);
        r.score = SectorOf(r.lapDistance, lap);
        r.branchId = kPitBranch;
        r.previous = k == 1 ? pitEntry : pitFirst + k - 2;
        r.next = k == pitPoints ? pitExit : pitFirst + k;
        records.push_back(r);
    }
    records[static_cast<size_t>(pitEntry)].branch = pitFirst;

    // The spots: every team's garage spots, then its pit box, facing the way of travel; a spur waypoint at
    // each pit box, linked from the pit-lane point beside it.
    const Vec forward{0.0, 0.0, 1.0};
    std::string pits = "[PITS]\n";
    for (int team = 0; team < a.teams; ++team) {
        auto spotZ = [&](int place) {
            return a.firstSpotZ + a.spotSpacing * static_cast<double>(team * (a.garageSpots + 1) + place);
        };
        const double x = layout.straightX + a.spotOffset;
        const double yaw = YawOf(forward);
        pits += Format("TeamIndex=(%d)\n", team);
        for (int g = 0; g < a.garageSpots; ++g) {
            pits +=
                Format("GarPos=(%d,%.3f,%.3f,%.3f)\n", g, Clean(x), Clean(layout.runoffY), Clean(spotZ(g)));
            pits += Format("GarOri=(%d,0.000,%.4f,0.000)\n", g, yaw);
        }
        const Vec box{x, layout.runoffY, spotZ(a.garageSpots)};
        pits += Triple("PitPos", box);
        pits += Format("PitOri=(0.000,%.4f,0.000)\n", yaw);

        Record spur;
        spur.position = box;
        spur.lateral = {1.0, 0.0, 0.0};
        spur.lapDistance = StraightLapDistance(box.z, lap);
        spur.score = SectorOf(spur.lapDistance, lap);
        spur.branchId = kFirstPitBoxBranch + team;
        const int beside =
            std::clamp(static_cast<int>(std::lround((box.z + half) * halfSegments / half)), 1, pitPoints);
        records[static_cast<size_t>(pitFirst + beside - 1)].branch = static_cast<int>(records.size());
        records.push_back(spur);
    }

    std::string grid = "[GRID]\n";
    for (int n = 0; n < a.gridSlots; ++n) {
        const double back =
            a.gridLead + a.gridRow * static_cast<double>(n / 2) + a.gridStagger * static_cast<double>(n % 2);
        Vec centre;
        Vec heading;
        Vec right;
        double share = 0.0;
        line.At(-back, centre, heading, right, share);
        const double side = n % 2 == 0 ? a.gridLateral : -a.gridLateral;
        const Vec spot{centre.x + side * right.x, layout.roadY, centre.z + side * right.z};
        grid += Format("GridIndex=(%d)\n", n);
        grid += Triple("Pos", spot);
        grid += Format("Ori=(0.000,%.4f,0.000)\n", YawOf(heading));
    }

    std::string text =
        "// The AI path of the generated circuit, written by maketrack with its scene; do not edit.\n";
    text += "[Features]\n";
    text += "pitlanes=(1)\n";
    text += Format("startinggrid=(%d)\n", a.gridSlots);
    text += Format("pitspots=(%d)\n", a.teams);
    text += Format("garagespots=(%d)\n", a.garageSpots);
    text += "\n" + grid + "\n" + pits + "\n";
    text += Format("number_waypoints=(%zu)\n", records.size());
    text += "LeftHandedPits=(1)\n";
    text += Format("lap_length=(%.3f)\n", lap);
    text += Format("sector_1_length=(%.3f)\n", lap / 3.0);
    text += Format("sector_2_length=(%.3f)\n", 2.0 * lap / 3.0);
    text += Format("FuelUse=(%.3f)\n", lap / kRacingMeanSpeed);
    text += Format("GrooveWidth=(%.4f)\n", kGrooveWidth);
    text += Format("GrooveWidthWet=(%.4f)\n", kGrooveWidthWet);
    for (size_t i = 0; i < records.size(); ++i) {
        text += Format("\n// waypoint %zu\n", i) + RecordText(records[i]);
    }
    return text;
}

bool WriteTrackAIW(const TrackScene& scene, const std::string& folder, std::string* error) {
    const std::string text = BuildTrackAIW(scene);
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return WriteFileBytes(base + TrackAIWName(scene), std::vector<uint8_t>(text.begin(), text.end()), error);
}

} // namespace tools

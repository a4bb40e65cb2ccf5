#include "lib/track_aiw.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numbers>
#include <vector>

#include "lib/images.h"

namespace tools {
namespace {

// The most centreline between two waypoints (m).
constexpr double kWaypointSpacing = 5.0;
// The racing lines: the dry line swings up to this far from the centre, keeping this far inside the road's
// edge; the wet line swings less and keeps off the dry line's rubber, to the right.
constexpr double kDryAmplitude = 4.0;
constexpr double kLineMargin = 1.8;
constexpr double kWetAmplitude = 1.5;
// Smoothing passes over the dry line's first guess.
constexpr int kLinePasses = 400;
constexpr double kWetShift = 1.0;
// The opacity of the groove along the main loop.
constexpr double kGrooveOpacity = 0.8;
// Pull-off lines beyond the kerbs (m).
constexpr double kPullOff = 1.5;
// The pit lane leaves the main track's racing line this far into the apron and ramps to the fast lane over
// this far (m).
constexpr double kPitLaneIn = 5.0;
constexpr double kPitRamp = 60.0;
constexpr int kAiwGarageSpots = 3;
// The grid.
constexpr int kGridSlots = 104;
constexpr double kAiwGridLead = 6.0;
constexpr double kAiwGridRow = 8.0;
constexpr double kAiwGridStagger = 4.0;
constexpr double kAiwGridLateral = 2.5;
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
// The computer drivers' grip (and with it their power and gearing) at the weakest, middle and strongest
// "AI Driver Strength" (70, 100, 120), as fractions of their full grip. The game's own fallbacks (0.5, 1.0,
// 1.3) made the default field (75) some 45% slower a lap than at full strength. Measured with race_bench
// on the demo circuit, 20 cars: 70 laps about 10% slower than 100, the default 75 about 7%, 120 about 3%
// quicker.
constexpr double kWorstAdjust = 0.95;
constexpr double kMidAdjust = 1.0;
constexpr double kBestAdjust = 1.05;
constexpr double kGrooveWidth = 4.75;
constexpr double kGrooveWidthWet = 4.3125;

struct AiwVec {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// A value as the file shows it (three decimals): rounding leftovers and negative zeros read 0.
double CleanAiw(double v) {
    return std::round(v * 1000.0) / 1000.0 + 0.0;
}

std::string FormatAiw(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatAiw(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string AiwTriple(const char* key, const AiwVec& v) {
    return FormatAiw("%s=(%.3f,%.3f,%.3f)\n", key, CleanAiw(v.x), CleanAiw(v.y), CleanAiw(v.z));
}

// The yaw a car takes to travel along a horizontal direction: direction x = -sin(yaw), z = -cos(yaw).
double YawOf(double dx, double dz) {
    return std::atan2(-dx + 0.0, -dz);
}

// One waypoint as the file gives it.
struct Record {
    AiwVec position;
    AiwVec lateral;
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
    std::string text = AiwTriple("wp_pos", r.position) + AiwTriple("wp_perp", r.lateral);
    text += FormatAiw("wp_path=(%.3f,%.3f)\n", CleanAiw(r.dry), CleanAiw(r.wet));
    text += FormatAiw("wp_width=(%.3f,%.3f,%.3f,%.3f)\n", CleanAiw(r.widths[0]), CleanAiw(r.widths[1]),
                      CleanAiw(r.widths[2]), CleanAiw(r.widths[3]));
    text += FormatAiw("wp_dwidth=(%.3f,%.3f,%.3f,%.3f)\n", CleanAiw(r.drivable[0]), CleanAiw(r.drivable[1]),
                      CleanAiw(r.drivable[2]), CleanAiw(r.drivable[3]));
    text += FormatAiw("wp_galpha=(%.3f)\n", r.opacity);
    text += FormatAiw("wp_groove_lat=(%.3f)\n", 0.0);
    text += FormatAiw("wp_score=(%d,%.3f)\n", r.score, CleanAiw(r.lapDistance));
    text += FormatAiw("wp_branchID=(%d)\n", r.branchId);
    text += FormatAiw("wp_ptrs=(%d,%d,%d)\n", r.previous, r.next, r.branch);
    return text;
}

// A point's sector is the last timing line a car passes before it: 0 (the finish line) up to the end of the
// first sector, 1 up to the end of the second, 2 after. Race control compares it with the car's own last line
// to tell a car behind the finish line (on the grid, or not yet across) from one just past it.
int SectorOf(double s, double lap) {
    return s <= lap / 3.0 ? 0 : (s <= 2.0 * lap / 3.0 ? 1 : 2);
}

double WrapAiw(double s, double lap) {
    double r = std::fmod(s, lap);
    if (r < 0.0) {
        r += lap;
    }
    return r >= lap ? 0.0 : r;
}

AiwVec PointOf(const TrackGeometry& geometry, double s, double lateral) {
    const CentrePoint c = geometry.Line().At(s);
    return {c.x + c.right.x * lateral, geometry.GroundY(s, lateral), c.z + c.right.z * lateral};
}

// The side and reach of a turn: for an arc, the value of its line at its entry (the outside: the right of a
// left turn), its lap distances.
struct Turn {
    double start;
    double end;
    double outside; // signed offset of the line at entry and exit
};

std::vector<Turn> TurnsOf(const TrackGeometry& geometry) {
    const CircuitDescription& d = geometry.Description();
    std::vector<Turn> turns;
    for (int e = 0; e < static_cast<int>(d.elements.size()); ++e) {
        const CircuitElement& element = d.elements[static_cast<size_t>(e)];
        if (element.kind != CircuitElement::kArc) {
            continue;
        }
        const double start = geometry.Line().ElementStart(e);
        const double half = geometry.Line().At(start + 0.5 * element.length).halfWidth;
        const double amplitude = std::max(0.0, std::min(kDryAmplitude, half - kLineMargin));
        turns.push_back({start, start + element.length, (element.angle > 0.0 ? 1.0 : -1.0) * amplitude});
    }
    return turns;
}

// The first guess of the dry line at lap distance s: outside into each turn, inside at its middle, outside at
// its exit, straight across from one turn to the next.
double FirstGuess(const std::vector<Turn>& turns, const TrackGeometry& geometry, double s) {
    if (turns.empty()) {
        return 0.0;
    }
    const double lap = geometry.Length();
    s = WrapAiw(s, lap);
    // Inside a turn: outside at its entry, inside at its middle, outside at its exit.
    for (const Turn& t : turns) {
        const double into = WrapAiw(s - t.start, lap);
        if (into <= t.end - t.start) {
            return t.outside * std::cos(2.0 * std::numbers::pi * into / (t.end - t.start));
        }
    }
    // Between two turns: from the one's exit to the next one's entry.
    const Turn* before = nullptr;
    const Turn* after = nullptr;
    double sinceBefore = 1e300;
    double untilAfter = 1e300;
    for (const Turn& t : turns) {
        const double since = WrapAiw(s - (t.end), lap);
        const double until = WrapAiw(t.start - s, lap);
        if (since < sinceBefore) {
            sinceBefore = since;
            before = &t;
        }
        if (until < untilAfter) {
            untilAfter = until;
            after = &t;
        }
    }
    const double span = sinceBefore + untilAfter;
    const double u = span > 0.0 ? sinceBefore / span : 0.0;
    return before->outside + (after->outside - before->outside) * u;
}

} // namespace

std::vector<double> DryLineOffsets(const TrackGeometry& geometry, int count) {
    std::vector<double> offsets(static_cast<size_t>(std::max(count, 0)));
    if (count < 5) {
        return offsets;
    }
    const std::vector<Turn> turns = TurnsOf(geometry);
    const double spacing = geometry.Length() / count;
    std::vector<CentrePoint> centre(offsets.size());
    std::vector<double> limit(offsets.size());
    for (int i = 0; i < count; ++i) {
        const double s = spacing * i;
        centre[static_cast<size_t>(i)] = geometry.Line().At(s);
        limit[static_cast<size_t>(i)] = std::max(0.0, centre[static_cast<size_t>(i)].halfWidth - kLineMargin);
        offsets[static_cast<size_t>(i)] = std::clamp(
            FirstGuess(turns, geometry, s), -limit[static_cast<size_t>(i)], limit[static_cast<size_t>(i)]);
    }
    // The guess smoothed towards the line of least bending within the road: each point in turn moves across
    // the road to where the bend of the line through it and its two neighbours on each side is least.
    auto at = [&](int i, double& x, double& z) {
        const size_t k = static_cast<size_t>((i % count + count) % count);
        x = centre[k].x + centre[k].right.x * offsets[k];
        z = centre[k].z + centre[k].right.z * offsets[k];
    };
    for (int pass = 0; pass < kLinePasses; ++pass) {
        for (int i = 0; i < count; ++i) {
            double x[5];
            double z[5];
            for (int j = 0; j < 5; ++j) {
                at(i + j - 2, x[j], z[j]);
            }
            const double tx = (-x[0] + 4.0 * x[1] + 4.0 * x[3] - x[4]) / 6.0;
            const double tz = (-z[0] + 4.0 * z[1] + 4.0 * z[3] - z[4]) / 6.0;
            const CentrePoint& c = centre[static_cast<size_t>(i)];
            double& o = offsets[static_cast<size_t>(i)];
            o = std::clamp(o + (tx - x[2]) * c.right.x + (tz - z[2]) * c.right.z,
                           -limit[static_cast<size_t>(i)], limit[static_cast<size_t>(i)]);
        }
    }
    return offsets;
}

TrackAIWLayout AIWLayoutOf(const TrackScene& scene) {
    const TrackGeometry& g = scene.geometry;
    const PitLayout& p = g.Pits();
    const double lap = g.Length();
    const double sign = p.side == kSideRight ? 1.0 : -1.0;
    TrackAIWLayout a;
    a.lapLength = static_cast<float>(lap);
    a.waypointSpacing = static_cast<float>(lap / std::ceil(lap / kWaypointSpacing));
    a.pitLaneOffset = static_cast<float>(sign * p.laneOffset);
    a.pitLaneFirst = static_cast<float>(p.apronStart + kPitLaneIn + kPitRamp);
    a.pitLaneLast = static_cast<float>(p.apronEnd - kPitLaneIn - kPitRamp);
    a.pitLaneHalfWidth = static_cast<float>(p.laneHalfWidth);
    a.spotOffset = static_cast<float>(sign * p.spotOffset);
    a.teams = p.present ? p.garages : 0;
    a.garageSpots = kAiwGarageSpots;
    a.spotSpacing = static_cast<float>(p.spotSpacing);
    a.firstSpot = static_cast<float>(p.garageStart + 0.5 * p.spotSpacing);
    a.gridSlots = kGridSlots;
    a.gridLead = static_cast<float>(kAiwGridLead);
    a.gridRow = static_cast<float>(kAiwGridRow);
    a.gridStagger = static_cast<float>(kAiwGridStagger);
    a.gridLateral = static_cast<float>(kAiwGridLateral);
    return a;
}

std::string TrackAIWName(const TrackScene& scene) {
    const std::string& scn = scene.scnName;
    const size_t dot = scn.rfind('.');
    return (dot == std::string::npos ? scn : scn.substr(0, dot)) + ".aiw";
}

std::string BuildTrackAIW(const TrackScene& scene) {
    const TrackGeometry& g = scene.geometry;
    const PitLayout& pits = g.Pits();
    const TrackAIWLayout a = AIWLayoutOf(scene);
    const double lap = g.Length();
    const int mainCount = static_cast<int>(std::ceil(lap / kWaypointSpacing));
    const double spacing = lap / mainCount;
    const int pitSide = pits.side;
    const double pitSign = pitSide == kSideRight ? 1.0 : -1.0;

    const std::vector<double> dry = DryLineOffsets(g, mainCount);
    std::vector<Record> records;
    for (int i = 0; i < mainCount; ++i) {
        const double s = spacing * i;
        const CrossSection c = g.At(s);
        Record r;
        r.position = PointOf(g, s, 0.0);
        r.lateral = {c.centre.right.x, 0.0, c.centre.right.z};
        r.dry = dry[static_cast<size_t>(i)];
        const double shape = kDryAmplitude > 0.0 ? r.dry / kDryAmplitude : 0.0;
        r.wet = kWetAmplitude * shape + kWetShift;
        // Beside the pit lane the pit side ends at the kerb, where the pit apron begins.
        const bool besidePits = pits.present && g.Within(s, a.pitLaneFirst, a.pitLaneLast);
        for (int side = 0; side < 2; ++side) {
            const SideSection& ss = c.sides[side];
            const bool apron = besidePits && side == pitSide;
            r.widths[side] = ss.kerbOuter;
            r.widths[2 + side] = apron ? ss.kerbOuter : ss.kerbOuter + kPullOff;
            r.drivable[side] = apron ? ss.kerbOuter : ss.barrierOffset;
            r.drivable[2 + side] = r.drivable[side];
        }
        r.opacity = kGrooveOpacity;
        r.lapDistance = s;
        r.score = SectorOf(s, lap);
        r.previous = (i + mainCount - 1) % mainCount;
        r.next = (i + 1) % mainCount;
        records.push_back(r);
    }

    std::string pitsText = "[PITS]\n";
    if (pits.present) {
        // The pit lane: a point beside every main point from the apron's start to its end, ramping out to the
        // fast lane's offset from the road and back.
        const double laneStart = pits.apronStart + kPitLaneIn;
        const double laneEnd = pits.apronEnd - kPitLaneIn;
        int entry = -1;
        int exit = -1;
        const int pitFirst = static_cast<int>(records.size());
        // The main points from the first at or after the lane's start, in the order of the lap.
        const int firstMain =
            static_cast<int>(std::ceil(WrapAiw(laneStart, lap) / spacing - 1e-9)) % mainCount;
        for (int k = 0; k < mainCount; ++k) {
            const int i = (firstMain + k) % mainCount;
            const double s = g.Signed(spacing * i);
            if (s < laneStart || s > laneEnd) {
                break;
            }
            const double d = std::min(s - laneStart, laneEnd - s);
            const double t = std::min(1.0, d / kPitRamp);
            // From the racing line out to the fast lane and back: where the lane leaves and rejoins the track
            // the line may lie on the far side, swinging out for the next corner, and a lane that ended
            // beside the road's middle would step across it in one spacing, a bend the cars must all but stop
            // for.
            const double line = dry[static_cast<size_t>(i)];
            const double share = t * t * (3.0 - 2.0 * t);
            const double offset = line + (pitSign * pits.laneOffset - line) * share;
            const CrossSection c = g.At(s);
            const double apronEdge = c.sides[pitSide].apronEdge;
            Record r;
            r.position = PointOf(g, s, offset);
            r.lateral = {c.centre.right.x, 0.0, c.centre.right.z};
            // Towards the garages: to the apron's edge; towards the track: half the lane, or on the ramps the
            // road to its far kerb.
            r.widths[pitSide] = std::max(pits.laneHalfWidth, apronEdge - pitSign * offset);
            r.widths[1 - pitSide] =
                std::max(pits.laneHalfWidth, c.sides[1 - pitSide].kerbOuter + pitSign * offset);
            r.widths[2 + pitSide] = r.widths[pitSide];
            r.widths[3 - pitSide] = pits.laneHalfWidth;
            std::copy(r.widths, r.widths + 4, r.drivable);
            r.lapDistance = WrapAiw(s, lap);
            r.score = SectorOf(r.lapDistance, lap);
            r.branchId = kPitBranch;
            const int index = static_cast<int>(records.size());
            if (entry < 0) {
                entry = (i + mainCount - 1) % mainCount;
                r.previous = entry;
            } else {
                r.previous = index - 1;
                records[static_cast<size_t>(index - 1)].next = index;
            }
            exit = (i + 1) % mainCount;
            records.push_back(r);
        }
        if (entry >= 0) {
            records.back().next = exit;
            records[static_cast<size_t>(entry)].branch = pitFirst;
        }
        const int pitPoints = static_cast<int>(records.size()) - pitFirst;

        // The spots: every team's garage spots, then its pit box, facing the way of travel; a spur waypoint
        // at each pit box, linked from the pit-lane point beside it.
        for (int team = 0; team < a.teams; ++team) {
            auto spotS = [&](int place) {
                return a.firstSpot + a.spotSpacing * static_cast<double>(team * (a.garageSpots + 1) + place);
            };
            const double yaw = YawOf(g.Line().At(spotS(0)).heading.x, g.Line().At(spotS(0)).heading.z);
            pitsText += FormatAiw("TeamIndex=(%d)\n", team);
            for (int k = 0; k < a.garageSpots; ++k) {
                const AiwVec at = PointOf(g, spotS(k), a.spotOffset);
                pitsText += FormatAiw("GarPos=(%d,%.3f,%.3f,%.3f)\n", k, CleanAiw(at.x), CleanAiw(at.y),
                                      CleanAiw(at.z));
                pitsText += FormatAiw("GarOri=(%d,0.000,%.4f,0.000)\n", k, yaw);
            }
            const double boxS = spotS(a.garageSpots);
            const AiwVec box = PointOf(g, boxS, a.spotOffset);
            pitsText += AiwTriple("PitPos", box);
            pitsText += FormatAiw("PitOri=(0.000,%.4f,0.000)\n", yaw);

            Record spur;
            spur.position = box;
            const CentrePoint c = g.Line().At(boxS);
            spur.lateral = {c.right.x, 0.0, c.right.z};
            spur.lapDistance = WrapAiw(boxS, lap);
            spur.score = SectorOf(spur.lapDistance, lap);
            spur.branchId = kFirstPitBoxBranch + team;
            // The pit-lane point nearest the box along the lap.
            int beside = pitFirst;
            double nearest = 1e300;
            for (int k = pitFirst; k < pitFirst + pitPoints; ++k) {
                const double apart = std::fabs(g.Signed(records[static_cast<size_t>(k)].lapDistance) - boxS);
                if (apart < nearest) {
                    nearest = apart;
                    beside = k;
                }
            }
            records[static_cast<size_t>(beside)].branch = static_cast<int>(records.size());
            records.push_back(spur);
        }
    }

    std::string grid = "[GRID]\n";
    for (int n = 0; n < a.gridSlots; ++n) {
        const double back =
            a.gridLead + a.gridRow * static_cast<double>(n / 2) + a.gridStagger * static_cast<double>(n % 2);
        const double side = n % 2 == 0 ? a.gridLateral : -a.gridLateral;
        const CentrePoint c = g.Line().At(-back);
        grid += FormatAiw("GridIndex=(%d)\n", n);
        grid += AiwTriple("Pos", PointOf(g, -back, side));
        grid += FormatAiw("Ori=(0.000,%.4f,0.000)\n", YawOf(c.heading.x, c.heading.z));
    }

    std::string text =
        "// The AI path of the generated circuit, written by maketrack with its scene; do not edit.\n";
    text += "[Features]\n";
    text += "pitlanes=(1)\n";
    text += FormatAiw("startinggrid=(%d)\n", a.gridSlots);
    text += FormatAiw("pitspots=(%d)\n", a.teams);
    text += FormatAiw("garagespots=(%d)\n", a.garageSpots);
    text += "\n" + grid + "\n" + pitsText + "\n";
    text += FormatAiw("number_waypoints=(%zu)\n", records.size());
    text += FormatAiw("LeftHandedPits=(%d)\n", pits.present && pitSide == kSideLeft ? 1 : 0);
    text += FormatAiw("WorstAdjust=(%.3f)\n", kWorstAdjust);
    text += FormatAiw("MidAdjust=(%.3f)\n", kMidAdjust);
    text += FormatAiw("BestAdjust=(%.3f)\n", kBestAdjust);
    text += FormatAiw("lap_length=(%.3f)\n", lap);
    text += FormatAiw("sector_1_length=(%.3f)\n", lap / 3.0);
    text += FormatAiw("sector_2_length=(%.3f)\n", 2.0 * lap / 3.0);
    text += FormatAiw("FuelUse=(%.3f)\n", lap / kRacingMeanSpeed);
    text += FormatAiw("GrooveWidth=(%.4f)\n", kGrooveWidth);
    text += FormatAiw("GrooveWidthWet=(%.4f)\n", kGrooveWidthWet);
    for (size_t i = 0; i < records.size(); ++i) {
        text += FormatAiw("\n// waypoint %zu\n", i) + RecordText(records[i]);
    }
    return text;
}

bool WriteTrackAIW(const TrackScene& scene, const std::string& folder, std::string* error) {
    const std::string text = BuildTrackAIW(scene);
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return WriteFileBytes(base + TrackAIWName(scene), std::vector<uint8_t>(text.begin(), text.end()), error);
}

} // namespace tools

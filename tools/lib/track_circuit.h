#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A circuit's shape as a centreline description: a small text file of straights and arcs, with the road's
// width, heights, banking, the run-off and barriers beside each element, that tools/maketrack turns into a
// whole track (scene, AI path, cameras, surfaces, race keys). The demo circuit's description is
// tools/circuits/Demo.circuit; another circuit is one such file away.
//
// The file: one statement a line, "//" starts a comment, blank lines are skipped. A statement is a word
// followed by KEY=VALUE pairs separated by blanks; keys ignore letter case, a value is a number, a word, a
// comma-separated list or a text in double quotes. Statements:
//
//   CIRCUIT NAME="..." EVENT="..." FILTER="..."
//                                     the track's and the event's names and the race's filter properties, for
//                                     the race node of the season
//   RACE Key=Value ...                keys copied into the race node (its letter case kept); RaceLaps, the
//                                     race's length, must be a whole number of laps from 1 to 1000
//   LAPTIMES QUALIFY=s RACE=s         the best lap of the field in qualifying and in the race trim, which
//                                     the race node gives the sessions' simulation until a lap is run, and
//                                     which time last year's grid and results (track_previous_year.h)
//   FACTS FIRST="..." RECORD="..."   the year of the circuit's first race and its lap record, which the race
//                                     node gives the selection's facts with the lap's length
//   TRACK WIDTH=m KERB=m RUNOFF=m WALL=m
//                                     defaults: road width, kerb width, run-off width, barrier height
//   PITS SIDE=LEFT|RIGHT GARAGES=n    the pit lane beside the first element, which must be a straight, and
//                                     the number of garages along it
//   START DISTANCE=m                  the start line, this far into the first element
//   STRAIGHT LENGTH=m [options]
//   ARC RADIUS=m ANGLE=degrees [options]
//                                     a turn of the centreline; a positive angle turns left
//
// Element options: HEIGHT=m the centreline's height at the element's end (a smooth curve runs through these
// heights round the lap; an element without one keeps the previous height); BANK=degrees the road's cross
// slope over the element, positive with its right edge higher (so a left turn banked into the turn is
// positive); WIDTH=m the road width over the element; LEFT= and RIGHT= the run-off of that side as
// SURFACE[,WIDTH[,BARRIER]] with SURFACE GRASS, GRAVEL or ASPHALT and BARRIER CONCRETE (a wall with
// advertising boards) or TYRES (a tyre wall in front of it); KERBS=LEFT|RIGHT|BOTH|NONE (arcs have kerbs on
// both sides unless they say otherwise, straights none); STAND=LEFT|RIGHT|BOTH a grandstand beside the
// element's middle; BRIDGE a bridge over its middle; NAME="..." the corner's name. Bank, width and run-off
// widths blend from one element to the next over up to 25 m either side of the joint.
//
// The elements must close the lap: the turns add up to one whole turn either way, and the centreline comes
// back to where it began within kClosureTolerance (the rest of the gap is spread along the lap).
namespace tools {

enum class RunoffSurface { kGrass, kGravel, kAsphalt };
enum class BarrierKind { kConcrete, kTyres };

// Sides of the road seen in the direction of travel.
enum CircuitSideIndex { kSideLeft = 0, kSideRight = 1 };

struct CircuitSide {
    RunoffSurface surface = RunoffSurface::kGrass;
    double runoff = 0.0; // m from the kerb's outer edge to the barrier; 0: the track's default
    BarrierKind barrier = BarrierKind::kConcrete;
    bool kerb = false;
};

struct CircuitElement {
    enum Kind { kStraight, kArc };
    Kind kind = kStraight;
    double length = 0.0; // m along the centreline
    double radius = 0.0; // m, arcs
    double angle = 0.0;  // rad, arcs; positive turns left
    bool hasHeight = false;
    double height = 0.0; // m at the element's end
    double bank = 0.0;   // rad
    double width = 0.0;  // m; 0: the track's default
    CircuitSide sides[2];
    bool stand[2] = {false, false};
    bool bridge = false;
    std::string name;
    int line = 0; // in the description
};

struct CircuitDescription {
    std::string name = "Circuit";
    std::string event = "Race";
    std::string filter;
    // In file order.
    std::vector<std::pair<std::string, std::string>> raceKeys;
    // The RaceLaps key's value; 0 without one.
    int raceLaps = 0;
    // s; 0: the race node has none
    double qualifyLaptime = 0.0;
    double raceLaptime = 0.0;
    // Empty: the race node has none.
    std::string firstRace;
    std::string lapRecord;
    double roadWidth = 12.0;
    double kerbWidth = 1.0;
    double runoff = 10.0;
    double wallHeight = 1.2;
    int pitSide = kSideLeft;
    bool pits = false;
    int garages = 0;
    double startDistance = 0.0;
    std::vector<CircuitElement> elements;
};

// Reads a description. False with the reason (and its line) in error for unknown statements or keys, bad
// or non-finite numbers, values out of their range, a missing first straight for the pits, no elements, or
// more than kMaxElements of them.
bool ParseCircuit(const std::string& text, CircuitDescription& out, std::string* error = nullptr);

constexpr int kMaxCircuitElements = 1000;
constexpr double kClosureTolerance = 5.0; // m

// The demo circuit's description (tools/circuits/Demo.circuit, built into the tools).
const std::string& DemoCircuitText();
// A plain oval of two straights and two half-circle left turns, its first straight the start straight with
// the pits on its left: for tests and benchmarks that want a simple or a large track.
std::string OvalCircuitText(double straight, double radius, double roadWidth = 12.0, double runoff = 8.0);

struct Vec2 {
    double x = 0.0;
    double z = 0.0;
};

// One point of the centreline, at lap distance s from the start line.
struct CentrePoint {
    double s = 0.0;
    double x = 0.0;
    double y = 0.0; // the centreline's height
    double z = 0.0;
    Vec2 heading;           // unit, horizontal, the direction of travel
    Vec2 right;             // unit, horizontal, to the right of travel
    double curvature = 0.0; // 1/m, positive turning left
    double bank = 0.0;      // rad, positive with the right edge higher
    double halfWidth = 0.0; // m, of the road
    int element = 0;        // index of the element it lies on
};

// The surface height (m) at a lateral offset u (m, positive to the right) of a centre point: the road's cross
// slope carries on over the kerbs and the run-off.
double SurfaceY(const CentrePoint& p, double u);

// The centreline of a described circuit. Lap distances start at the start line and grow in the direction of
// travel. The world's x and z origin is the start line's middle, the first element running along +z with +x
// to its right; heights are the description's.
class Centreline {
public:
    // False with the reason in error when the elements do not close the lap.
    bool Build(const CircuitDescription& description, std::string* error = nullptr);

    const CircuitDescription& Description() const { return description_; }
    double Length() const { return length_; }
    // Any s, wrapped into the lap.
    CentrePoint At(double s) const;
    // Lap distances of an element's start and end (the end may pass the lap's length).
    double ElementStart(int element) const;
    double ElementEnd(int element) const {
        return ElementStart(element) + description_.elements[static_cast<size_t>(element)].length;
    }
    // The run-off of a side at s: surface and barrier of the element there, width blended across joints;
    // kerb true where the element or an arc within 15 m has a kerb on that side.
    CircuitSide SideAt(double s, int side) const;
    // How far (m) from the centreline the track's things may reach on a side at s without meeting another
    // part of the circuit or folding over the inside of a turn (large where nothing is near).
    double Clearance(double s, int side) const;
    // The lap distance and signed lateral offset (m, positive right) of the centreline point nearest a world
    // point, over the whole lap.
    void Nearest(double x, double z, double& s, double& lateral) const;
    // Lowest and highest x and z of the centreline.
    void Bounds(double& minX, double& minZ, double& maxX, double& maxZ) const;

private:
    struct Pose {
        double x, z, psi, s;
    };
    CentrePoint Evaluate(double s) const;
    double HeightAt(double s) const;
    double Blend(double s, double (*value)(const CircuitElement&, const CircuitDescription&, int),
                 int side) const;
    int ElementAt(double s) const;
    void ComputeClearance();

    CircuitDescription description_;
    std::vector<Pose> starts_; // per element, before the start shift
    double length_ = 0.0;
    double startOffset_ = 0.0; // description distance of the start line
    Vec2 closure_;             // gap spread along the lap
    Vec2 origin_;              // description coordinates of the start line
    // Height keys: lap distance of each element's end and its height.
    std::vector<double> keyS_;
    std::vector<double> keyH_;
    std::vector<double> keySlope_;
    // Dense samples for the nearest-point search and the clearance (every kSampleStep m).
    std::vector<CentrePoint> samples_;
    std::vector<double> clearance_[2];
};

} // namespace tools

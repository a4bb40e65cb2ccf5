#pragma once

#include <string>

#include "lib/track_circuit.h"

// Where a generated track's surfaces lie across its centreline: the road, the kerbs (or plain verges), the
// run-off and the barrier on each side, and the pit complex beside the first straight. The track builder
// lays its meshes by it, the AI path and the cameras find their places by it, and tests check the scene
// against it.
namespace tools {

// Heights (m) of the surfaces above the described surface (SurfaceY): the road, the kerbs a little higher,
// the run-off a little lower, the painted markings between road and kerb; the land around lies lower still.
struct TrackLift {
    static constexpr double kRoad = 0.03;
    static constexpr double kKerb = 0.05;
    static constexpr double kRunoff = 0.02;
    static constexpr double kMarking = 0.04;
    static constexpr double kLand = -0.3;
};

// One side of a cross-section; offsets are distances (m) from the centreline, outward.
struct SideSection {
    double roadEdge = 0.0;
    double kerbOuter = 0.0; // the kerb's or verge's outer edge
    bool kerb = false;      // a red and white kerb, else a plain asphalt verge
    RunoffSurface surface = RunoffSurface::kGrass;
    double grassStrip = 0.0; // before a gravel trap, a strip of grass this wide
    BarrierKind barrierKind = BarrierKind::kConcrete;
    double barrierOffset = 0.0; // its face towards the road
    double groundEnd = 0.0;     // the drivable ground ends here (behind the barrier)
    // The pit apron lies on this side here, paved from kerbOuter to apronEdge (run-off grass from there to
    // the barrier).
    bool pits = false;
    double apronEdge = 0.0;
    // The barrier is the pit building's front: its garages stand there instead of a wall.
    bool garageFront = false;
};

struct CrossSection {
    CentrePoint centre;
    SideSection sides[2];
};

// The pit complex beside the first straight. Lap distances are signed: negative before the start line.
struct PitLayout {
    bool present = false;
    int side = kSideLeft;
    double apronStart = 0.0; // the paved apron leaves the verge here, widening over kApronRamp
    double apronEnd = 0.0;
    double apronRamp = 50.0;
    double wallStart = 0.0; // the pit wall between the track and the pit lane
    double wallEnd = 0.0;
    double wallOffset = 0.0; // its face towards the track
    double wallThickness = 0.5;
    double wallHeight = 1.1;
    double laneOffset = 0.0; // the fast lane's centre line
    double laneHalfWidth = 3.0;
    double spotOffset = 0.0; // the working lane's centre line, where the cars stand
    double apronOuter = 0.0; // the garages' front (and the apron's outer edge)
    double garageDepth = 12.0;
    double buildingStart = 0.0; // the pit building, garages and offices
    double buildingEnd = 0.0;
    double garageStart = 0.0; // the first garage's start
    double garageLength = 0.0;
    int garages = 0;
    double spotSpacing = 5.5; // every garage has three garage spots and a pit box in a row in front of it
};

class TrackGeometry {
public:
    // False with the reason in error when the description cannot be read or does not close.
    bool Build(const std::string& circuitText, std::string* error = nullptr);

    const Centreline& Line() const { return line_; }
    const CircuitDescription& Description() const { return line_.Description(); }
    const PitLayout& Pits() const { return pits_; }
    double Length() const { return line_.Length(); }

    CrossSection At(double s) const;
    // The drivable surface's height (m) at a lateral offset (m, positive right) at lap distance s: road,
    // kerb, run-off or apron with their lifts.
    double GroundY(double s, double lateral) const;
    // Whether lap distance s (signed, wrapped into the lap) lies in [from, to] of the first straight's signed
    // distances.
    bool Within(double s, double from, double to) const;
    // s wrapped into (-L/2, L/2].
    double Signed(double s) const;

private:
    Centreline line_;
    PitLayout pits_;
};

} // namespace tools

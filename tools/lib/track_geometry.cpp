#include "lib/track_geometry.h"

#include <algorithm>
#include <cmath>

namespace tools {
namespace {

// The drivable ground reaches on this far (m) under and behind a barrier: a wheel that a hit pushes past the
// barrier's foot still stands on ground instead of dropping off its edge.
constexpr double kGroundBeyondBarrier = 3.0;
// A barrier keeps this far (m) inside the clearance, and at least this far beyond the kerb.
constexpr double kBarrierInsideClearance = 1.0;
constexpr double kLeastRunoff = 1.5;
// A gravel trap starts behind a strip of grass this wide, or a third of the run-off when that is less.
constexpr double kGravelGrass = 3.0;
// The pit complex, beside the first straight: the paved gap between the verge and the pit wall, the two
// lanes (fast lane, then the working lane in front of the garages), offices at either end of the garages.
constexpr double kPitWallGap = 3.0;
constexpr double kLaneWidth = 6.0;
constexpr double kOfficeLength = 12.0;
constexpr double kGarageSpots = 4.0; // three garage spots and the pit box

double Ramp(double s, double from, double to, double reach) {
    if (s <= from || s >= to) {
        return 0.0;
    }
    const double up = reach > 0.0 ? std::min(1.0, (s - from) / reach) : 1.0;
    const double down = reach > 0.0 ? std::min(1.0, (to - s) / reach) : 1.0;
    const double u = std::min(up, down);
    return u * u * (3.0 - 2.0 * u);
}

} // namespace

bool TrackGeometry::Build(const std::string& circuitText, std::string* error) {
    CircuitDescription description;
    if (!ParseCircuit(circuitText, description, error) || !line_.Build(description, error)) {
        return false;
    }
    pits_ = PitLayout{};
    const CircuitDescription& d = line_.Description();
    if (!d.pits) {
        return true;
    }
    const double first = d.elements.front().length;
    const double begin = -d.startDistance;
    const double end = first - d.startDistance;
    PitLayout& p = pits_;
    p.present = true;
    p.side = d.pitSide;
    p.apronRamp = std::min(50.0, 0.1 * first);
    p.apronStart = begin + std::min(10.0, 0.03 * first);
    p.apronEnd = end - std::min(80.0, 0.15 * first);
    p.wallStart = p.apronStart + p.apronRamp + std::min(10.0, 0.03 * first);
    p.wallEnd = p.apronEnd - p.apronRamp - std::min(10.0, 0.03 * first);
    const CentrePoint start = line_.At(0.0);
    const double kerbOuter = start.halfWidth + d.kerbWidth;
    p.wallOffset = kerbOuter + kPitWallGap;
    p.laneOffset = p.wallOffset + p.wallThickness + 0.5 * kLaneWidth;
    p.spotOffset = p.wallOffset + p.wallThickness + 1.5 * kLaneWidth;
    p.apronOuter = p.wallOffset + p.wallThickness + 2.0 * kLaneWidth;
    p.garageLength = kGarageSpots * p.spotSpacing;
    // As many of the wanted garages as the pit wall's stretch holds, centred a little behind the start line.
    const double room = p.wallEnd - p.wallStart - 2.0 * kOfficeLength - 20.0;
    p.garages = std::clamp(static_cast<int>(std::floor(room / p.garageLength)), 0, d.garages);
    const double garages = p.garages * p.garageLength;
    const double centre = std::clamp(-0.1 * garages, p.wallStart + 10.0 + kOfficeLength + 0.5 * garages,
                                     p.wallEnd - 10.0 - kOfficeLength - 0.5 * garages);
    p.garageStart = centre - 0.5 * garages;
    p.buildingStart = p.garageStart - (p.garages > 0 ? kOfficeLength : 0.0);
    p.buildingEnd = p.garageStart + garages + (p.garages > 0 ? kOfficeLength : 0.0);
    return true;
}

double TrackGeometry::Signed(double s) const {
    const double length = line_.Length();
    double r = std::fmod(s, length);
    if (r < 0.0) {
        r += length;
    }
    return r > 0.5 * length ? r - length : r;
}

bool TrackGeometry::Within(double s, double from, double to) const {
    const double v = Signed(s);
    return v >= from && v <= to;
}

CrossSection TrackGeometry::At(double s) const {
    CrossSection section;
    section.centre = line_.At(s);
    const CircuitDescription& d = line_.Description();
    const double signedS = Signed(s);
    for (int side = 0; side < 2; ++side) {
        SideSection& out = section.sides[side];
        const CircuitSide described = line_.SideAt(s, side);
        const double clearance = line_.Clearance(s, side);
        out.roadEdge = section.centre.halfWidth;
        out.kerbOuter = out.roadEdge + d.kerbWidth;
        out.kerb = described.kerb;
        out.surface = described.surface;
        out.barrierKind = described.barrier;
        const double wanted = out.kerbOuter + described.runoff;
        out.barrierOffset =
            std::max(out.kerbOuter + kLeastRunoff, std::min(wanted, clearance - kBarrierInsideClearance));
        if (pits_.present && side == pits_.side && signedS >= pits_.apronStart && signedS <= pits_.apronEnd) {
            // The apron grows from the verge to the garages' front and back; the barrier stays outside it.
            out.pits = true;
            out.kerb = false;
            out.surface = RunoffSurface::kGrass;
            const double apron =
                out.kerbOuter + (pits_.apronOuter - out.kerbOuter) *
                                    Ramp(signedS, pits_.apronStart, pits_.apronEnd, pits_.apronRamp);
            out.apronEdge = apron;
            out.barrierOffset = std::max(out.barrierOffset, apron);
            out.barrierKind = BarrierKind::kConcrete;
            out.garageFront =
                pits_.garages > 0 && signedS >= pits_.buildingStart && signedS <= pits_.buildingEnd;
        } else if (out.surface == RunoffSurface::kGravel) {
            out.grassStrip = std::min(kGravelGrass, (out.barrierOffset - out.kerbOuter) / 3.0);
        }
        out.groundEnd =
            std::min(out.barrierOffset + kGroundBeyondBarrier, std::max(clearance, out.barrierOffset + 0.5));
    }
    return section;
}

double TrackGeometry::GroundY(double s, double lateral) const {
    const CrossSection section = At(s);
    const SideSection& side = section.sides[lateral >= 0.0 ? kSideRight : kSideLeft];
    const double across = std::fabs(lateral);
    double lift = TrackLift::kRunoff;
    if (across <= side.roadEdge) {
        lift = TrackLift::kRoad;
    } else if (across <= side.kerbOuter) {
        lift = side.kerb ? TrackLift::kKerb : TrackLift::kRoad;
    } else if (side.pits && across <= side.apronEdge) {
        lift = TrackLift::kRoad;
    }
    return SurfaceY(section.centre, lateral) + lift;
}

} // namespace tools

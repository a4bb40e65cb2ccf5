#include "lib/track_loose.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace tools {
namespace {

// The floor under the objects lies this far (m) below the described surface: below the run-off's and the
// road's drivable surfaces by more than a car's low probes reach under its wheels while they sink into the
// grass and ride its bumps.
constexpr double kFloorDepth = 0.12;
// The cones: six in a row 4 m apart, 2 m outside the kerb. A cone is 0.7 m high on a 0.4-m square base.
constexpr int kConeCount = 6;
constexpr double kConeSpacing = 4.0;
constexpr double kConeFromKerb = 2.0;
constexpr double kConeHeight = 0.7;
constexpr double kConeRadius = 0.14;
constexpr double kBaseHalf = 0.2;
constexpr double kBaseHeight = 0.03;
// The tyre stack: three tyres of 0.32 m radius, 0.25 m wide each, 1.5 m inside the barrier.
constexpr double kStackRadius = 0.32;
constexpr double kStackLength = 0.75;
constexpr double kStackFromBarrier = 1.5;
constexpr int kRoundSides = 8;

// The straight the objects stand beside: the longest after the first; their side: the outside of the
// circuit (the right of an anticlockwise one).
struct Stretch {
    double start = 0.0;
    double length = 0.0;
    int side = kSideRight;
};

Stretch StretchOf(const TrackGeometry& geometry) {
    const CircuitDescription& d = geometry.Description();
    Stretch stretch;
    int best = -1;
    for (int e = 1; e < static_cast<int>(d.elements.size()); ++e) {
        const CircuitElement& element = d.elements[static_cast<size_t>(e)];
        if (element.kind == CircuitElement::kStraight &&
            (best < 0 || element.length > d.elements[static_cast<size_t>(best)].length)) {
            best = e;
        }
    }
    if (best < 0) {
        best = 0;
    }
    stretch.start = geometry.Line().ElementStart(best);
    stretch.length = d.elements[static_cast<size_t>(best)].length;
    double turn = 0.0;
    for (const CircuitElement& element : d.elements) {
        turn += element.angle;
    }
    stretch.side = turn >= 0.0 ? kSideRight : kSideLeft;
    return stretch;
}

V3 FloorPoint(const TrackGeometry& geometry, double s, double offset, int side) {
    const CrossSection c = geometry.At(s);
    return SectionPoint(c, (side == kSideRight ? 1.0 : -1.0) * offset, -kFloorDepth);
}

// A traffic cone around its base's centre: a white square base plate and a red eight-sided cone on it.
TrackMesh LooseCone() {
    TrackMesh mesh;
    mesh.Box(mat::Cone(), {0.0, 0.0, 0.0}, {2.0 * kBaseHalf, kBaseHeight, 2.0 * kBaseHalf}, 0.0);
    mesh.Panel(mat::Cone(), {-kBaseHalf, 0.0, -kBaseHalf}, {kBaseHalf, 0.0, -kBaseHalf},
               {kBaseHalf, 0.0, kBaseHalf}, {-kBaseHalf, 0.0, kBaseHalf}, {0.0, -1.0, 0.0});
    mesh.Cylinder(mat::Cone(), {0.0, kBaseHeight, 0.0}, kConeRadius, 0.0, kConeHeight - kBaseHeight,
                  kRoundSides);
    return mesh;
}

// Three tyres stacked into one drum along the mesh's x axis (the wheel's axle), centred on the origin.
TrackMesh TyreStack() {
    TrackMesh mesh;
    const double half = kStackLength * 0.5;
    for (int i = 0; i < kRoundSides; ++i) {
        const double a0 = 2.0 * std::numbers::pi * i / kRoundSides;
        const double a1 = 2.0 * std::numbers::pi * (i + 1) / kRoundSides;
        const double am = 0.5 * (a0 + a1);
        const V3 p0{-half, kStackRadius * std::cos(a0), kStackRadius * std::sin(a0)};
        const V3 p1{half, kStackRadius * std::cos(a0), kStackRadius * std::sin(a0)};
        const V3 p2{half, kStackRadius * std::cos(a1), kStackRadius * std::sin(a1)};
        const V3 p3{-half, kStackRadius * std::cos(a1), kStackRadius * std::sin(a1)};
        mesh.Panel(mat::TyreStack(), p0, p1, p2, p3, {0.0, std::cos(am), std::sin(am)}, 0.5, 0.25);
        for (const double x : {half, -half}) {
            mesh.Triangle(mat::TyreStack(), {{x, 0.0, 0.0}, 0.1, 0.1, {x, 0.0, 0.0}},
                          {{x, p0.y, p0.z}, 0.2, 0.1, {x, 0.0, 0.0}},
                          {{x, p2.y, p2.z}, 0.2, 0.2, {x, 0.0, 0.0}}, {x, 0.0, 0.0});
        }
    }
    return mesh;
}

} // namespace

std::vector<LooseObjectPlace> LooseObjectPlaces(const TrackGeometry& geometry) {
    const Stretch stretch = StretchOf(geometry);
    std::vector<LooseObjectPlace> places;
    for (int i = 0; i < kConeCount; ++i) {
        const double s = stretch.start + stretch.length * 0.35 + kConeSpacing * i;
        const CrossSection c = geometry.At(s);
        const V3 p = FloorPoint(geometry, s, c.sides[stretch.side].kerbOuter + kConeFromKerb, stretch.side);
        char name[16];
        std::snprintf(name, sizeof name, "CONE%02d", i + 1);
        places.push_back({name, {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}});
    }
    const double s = stretch.start + stretch.length * 0.6;
    const CrossSection c = geometry.At(s);
    const V3 p =
        FloorPoint(geometry, s, c.sides[stretch.side].barrierOffset - kStackFromBarrier, stretch.side);
    places.push_back(
        {"WHEELSTACK01", {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)}});
    return places;
}

void AddLooseObjects(const TrackGeometry& geometry, SceneWriter& writer) {
    TrackMesh cone = LooseCone();
    TrackMesh stack = TyreStack();
    writer.Mesh("CONE.MTS", cone);
    writer.Mesh("TYRESTACK.MTS", stack);
    for (const LooseObjectPlace& place : LooseObjectPlaces(geometry)) {
        const bool isCone = place.name.compare(0, 4, "CONE") == 0;
        V3 at{place.position[0], place.position[1], place.position[2]};
        // The stack stands on its end: its axle, the mesh's x, turned to point up.
        double roll = 0.0;
        if (!isCone) {
            at.y += kStackLength * 0.5;
            roll = 0.5 * std::numbers::pi;
        }
        char pose[160];
        std::snprintf(pose, sizeof pose, "  POS=(%.3f,%.3f,%.3f)\n  ORIENT=(0,0,%.4f)\n", at.x, at.y, at.z,
                      roll);
        writer.Instance(place.name, isCone ? "CONE.MTS" : "TYRESTACK.MTS",
                        std::string("  MOVEABLE=TRUE\n") + pose);
    }

    // The floor: barrier to barrier across the straight, from before the first object to past the last.
    const Stretch stretch = StretchOf(geometry);
    TrackMesh floor;
    const double from = stretch.start + stretch.length * 0.25;
    const double to = stretch.start + stretch.length * 0.7;
    constexpr int kPieces = 8;
    for (int k = 0; k < kPieces; ++k) {
        const double s0 = from + (to - from) * k / kPieces;
        const double s1 = from + (to - from) * (k + 1) / kPieces;
        const CrossSection a = geometry.At(s0);
        const CrossSection b = geometry.At(s1);
        const V3 up{0.0, 1.0, 0.0};
        floor.Quad(mat::Grass(),
                   {SectionPoint(a, -a.sides[kSideLeft].barrierOffset, -kFloorDepth), 0.0, 0.0, up},
                   {SectionPoint(a, a.sides[kSideRight].barrierOffset, -kFloorDepth), 1.0, 0.0, up},
                   {SectionPoint(b, b.sides[kSideRight].barrierOffset, -kFloorDepth), 1.0, 1.0, up},
                   {SectionPoint(b, -b.sides[kSideLeft].barrierOffset, -kFloorDepth), 0.0, 1.0, up}, up);
    }
    writer.Mesh("LOOSEFLOOR.MTS", floor);
    writer.Instance("LOOSEFLOOR", "LOOSEFLOOR.MTS", "  COLLTARGET=TRUE\n");
}

} // namespace tools

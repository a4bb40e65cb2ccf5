#include "lib/track_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/paint.h"
#include "lib/track_builder_internal.h"
#include "lib/track_loose.h"
#include "lib/track_previous_year.h"
#include "lib/track_textures.h"

namespace tools {
namespace {

// A turn is cut into segments of at most this angle (rad).
constexpr double kTurnStep = 5.0 * std::numbers::pi / 180.0;
// Barriers reach this far (m) into the ground; a concrete wall is this thick, a tyre wall this deep and high.
constexpr double kWallSink = 0.3;
constexpr double kConcreteThickness = 0.4;
constexpr double kTyreDepth = 1.0;
constexpr double kTyreHeight = 1.0;
// The garage front's invisible barrier is this high (m).
constexpr double kGarageFrontHeight = 4.0;
// Beyond the ground's end a skirt of land runs this far out and this far down (m), hiding the seam between
// the track's ground and the land.
constexpr double kSkirtOut = 2.5;
constexpr double kSkirtDrop = 1.5;
// The timing triggers stand this high (m).
constexpr double kTriggerHeight = 4.0;
// The painted start grid: the boxes of the first slots, a line across the front of each and short lines
// back from its ends (m). The slots are the AI path's (its grid lead, row and stagger).
constexpr int kGridBoxes = 26;
constexpr double kGridLead = 6.0;
constexpr double kGridRow = 8.0;
constexpr double kGridStagger = 4.0;
constexpr double kGridLateral = 2.5;
constexpr double kGridBoxAhead = 3.2;
constexpr double kGridBoxHalfWidth = 1.2;
constexpr double kGridLine = 0.15;
constexpr double kGridTick = 1.0;
// Meshes of the decoration beside the road, at most.
constexpr size_t kMostSideMeshes = 16;
// The land reaches this far (m) beyond the circuit's centreline on every side.
constexpr double kLandMargin = 300.0;
// Hills of the land away from the track: height (m) and size (m).
constexpr double kHillHeight = 8.0;
constexpr double kHillSize = 380.0;
// The start camera: how far past the start line it stands, how far outside the road's edge, above the road;
// the point of the grid it looks at (m behind the line).
constexpr double kStartCameraAhead = 7.0;
constexpr double kStartCameraBeyond = 3.0;
constexpr double kStartCameraHeight = 3.2;
constexpr double kStartCameraLooksBack = 32.0;
// The high camera: above the ground, beyond the barrier of the main straight, this far (m) behind the start
// line.
constexpr double kTvHeight = 40.0;
constexpr double kTvBeyond = 30.0;
constexpr double kTvBehind = 120.0;
// Limits of the counts a caller asks for: instance names stay short and the scene stays of a size the
// engine loads in reasonable time.
constexpr int kMaxRoadStrips = 256;
constexpr int kMaxInstancesOfAKind = 1000;
constexpr int kMaxGroundTiles = 16;
constexpr int kMaxGroundCells = 64;
constexpr int kMaxCarSegments = 64;
// The sun, and the ambient light that keeps shaded sides readable.
constexpr double kSunDirection[3] = {-0.35, -0.78, -0.52};
constexpr int kAmbient[3] = {104, 108, 116};
// A fair day's fog: the sky picture's haze at the horizon, starting beyond the sky dome (whose far side lies
// at most its radius, 8 km, ahead of the eye) so that the dome and its cloud layers show unfogged; the
// weather draws the fog in from here towards its overcast and rainy planes.
constexpr double kFogColour[3] = {182.0, 210.0, 236.0};
constexpr double kFogStart = 8200.0;
constexpr double kFogEnd = 24000.0;

// The surfaces: grip falls from road to kerb to grass and gravel; grass and gravel roll heavily and sink,
// gravel most; the walls give no grip (they are no ground) but spark and scrape; tyre walls neither.
// The surfaces' effect reactions, one REACTION line each; their pictures are in kEffectsArchiveName. The
// road and the kerbs share their marks, smoke and spray (identical lines share one particle system); the
// groove is laid along the racing line, a mark per waypoint.
constexpr const char* kBlend = " SRCBLEND=SRCALPHA DESTBLEND=INVSRCALPHA";
constexpr const char* kSkidLine = "REACTION=SKID MAX=512 TEX=FXSKID.TGA";
constexpr const char* kWetSkidLine = "REACTION=WETSKID MAX=128 ASDENVELOPE=(1,3,6) TEX=FXWET.TGA";
constexpr const char* kSoftSkidLine = "REACTION=SOFTSKID MAX=256 TEX=FXSOFT.TGA";
constexpr const char* kSmokeLine =
    "REACTION=WHITESMOKE MAX=128 SCALE=(0.7,0.7,0.7) GROWTH=(2.5,2.5,2.5) ASDENVELOPE=(0.2,0.8,2.0) "
    "TEX=FXSMOKE.TGA";
constexpr const char* kSprayLine =
    "REACTION=SPRAY MAX=128 SCALE=(0.8,0.8,0.8) GROWTH=(2,2,2) ASDENVELOPE=(0.1,0.4,0.8) RAMPSPEED=16 "
    "TEX=FXSPRAY.TGA";
constexpr const char* kDustLine =
    "REACTION=DUST MAX=128 SCALE=(0.8,0.8,0.8) GROWTH=(2,2,2) ASDENVELOPE=(0.2,1.0,2.0) TEX=FXDUST.TGA";
constexpr const char* kGrooveLine = "REACTION=GROOVE MAX=NUMWAYPOINTS TEX=FXGROOVE.TGA";
constexpr const char* kLooseLines[] = {
    "REACTION=SPARK MAX=128 SCALE=(0.03,0.3,0.03) DURATION=0.6 TEX=FXSPARK.TGA SRCBLEND=SRCALPHA "
    "DESTBLEND=ONE",
    "REACTION=RAIN MAX=512 SCALE=(0.02,0.4,0.02) DURATION=1.5 TEX=FXRAIN.TGA",
    "REACTION=FLAMES MAX=16 SCALE=(0.4,0.6,0.4) ASDENVELOPE=(0.05,0.2,0.2) TEX=FXFLAME.TGA SRCBLEND=SRCALPHA "
    "DESTBLEND=ONE",
    "REACTION=BLACKSMOKE MAX=32 SCALE=(0.6,0.6,0.6) GROWTH=(2,2,2) ASDENVELOPE=(0.3,1.0,3.0) "
    "TEX=FXBSMOKE.TGA",
};

struct SurfaceReactions {
    const char* lines[5];
};
constexpr SurfaceReactions kReactions[kTrackSurfaceCount] = {
    {{kSkidLine, kWetSkidLine, kSmokeLine, kSprayLine, kGrooveLine}},
    {{kSkidLine, kWetSkidLine, kSmokeLine, kSprayLine, nullptr}},
    {{kSoftSkidLine, kDustLine, nullptr, nullptr, nullptr}},
    {{kSoftSkidLine, kDustLine, nullptr, nullptr, nullptr}},
    {{nullptr, nullptr, nullptr, nullptr, nullptr}},
    {{nullptr, nullptr, nullptr, nullptr, nullptr}},
};

constexpr TrackSurface kSurfaces[kTrackSurfaceCount] = {
    {"TRK_ROAD", 1.00f, 0.78f, 0.0f, 0.004f, 14.0f, 0.0f, 0.50f, 0, 0, true, "DRY"},
    {"TRK_KERB", 0.95f, 0.65f, 0.0f, 0.020f, 3.0f, 0.0f, 0.50f, 0, 0, true, "RUMBLE"},
    {"TRK_GRASS", 0.60f, 0.40f, 3000.0f, 0.040f, 4.0f, 0.02f, 0.70f, 0, 0, false, "GRASS"},
    {"TRK_GRAVEL", 0.45f, 0.38f, 9000.0f, 0.060f, 3.0f, 0.06f, 0.80f, 0, 0, false, "GRAVEL"},
    {"TRK_WALL", 0.00f, 0.00f, 0.0f, 0.000f, 3.0f, 0.0f, 0.35f, 1, 1, false, "SOLIDWALL"},
    {"TRK_TYREWALL", 0.00f, 0.00f, 0.0f, 0.000f, 3.0f, 0.0f, 0.90f, 0, 0, false, "TIREWALL"},
};

// An archive of the files, compressed; empty when one cannot be added.
std::vector<uint8_t> PackFiles(const std::vector<NamedFile>& files) {
    MasPacker packer;
    for (const NamedFile& file : files) {
        if (!packer.Add(file.name, file.bytes, true)) {
            return {};
        }
    }
    return packer.Build();
}

float Clamped(float value, float low, float high) {
    return std::isfinite(value) ? std::clamp(value, low, high) : low;
}

double WrapBuilder(double s, double length) {
    double r = std::fmod(s, length);
    if (r < 0.0) {
        r += length;
    }
    return r >= length ? 0.0 : r;
}

// The lap distances where the track's meshes are cut: every joint of the description, the start line, the
// pit complex's marks, and enough between them that straights keep to the segment length and turns to
// kTurnStep.
std::vector<double> Stations(const TrackGeometry& geometry, double segmentLength) {
    const double length = geometry.Length();
    const Centreline& line = geometry.Line();
    std::vector<double> marks = {0.0};
    const int elements = static_cast<int>(geometry.Description().elements.size());
    for (int e = 0; e < elements; ++e) {
        marks.push_back(line.ElementStart(e));
    }
    const PitLayout& pits = geometry.Pits();
    if (pits.present) {
        for (double s : {pits.apronStart, pits.apronStart + pits.apronRamp, pits.apronEnd - pits.apronRamp,
                         pits.apronEnd, pits.wallStart, pits.wallEnd}) {
            marks.push_back(WrapBuilder(s, length));
        }
        if (pits.garages > 0) {
            marks.push_back(WrapBuilder(pits.buildingStart, length));
            marks.push_back(WrapBuilder(pits.buildingEnd, length));
        }
    }
    std::sort(marks.begin(), marks.end());
    std::vector<double> unique;
    for (double m : marks) {
        if (unique.empty() || m - unique.back() > 0.05) {
            unique.push_back(m);
        }
    }
    if (length - unique.back() < 0.05 && unique.size() > 1) {
        unique.pop_back();
    }
    std::vector<double> stations;
    for (size_t i = 0; i < unique.size(); ++i) {
        const double from = unique[i];
        const double to = i + 1 < unique.size() ? unique[i + 1] : length;
        const CentrePoint middle = line.At(0.5 * (from + to));
        double step = segmentLength;
        if (middle.curvature != 0.0) {
            step = std::min(step, kTurnStep / std::fabs(middle.curvature));
        }
        const int n = std::max(1, static_cast<int>(std::ceil((to - from) / step - 1e-9)));
        for (int k = 0; k < n; ++k) {
            stations.push_back(from + (to - from) * k / n);
        }
    }
    return stations;
}

// The surface's normal at a station: tilted by the bank across and by the climb along.
V3 SurfaceNormal(const CentrePoint& p, double climb) {
    const V3 right{p.right.x, 0.0, p.right.z};
    const V3 heading{p.heading.x, 0.0, p.heading.z};
    return Unit(V3{0.0, 1.0, 0.0} - right * std::tan(p.bank) - heading * climb);
}

struct Station {
    double s = 0.0;
    CrossSection section;
    V3 normal;
};

Station MakeStation(const TrackGeometry& geometry, double s) {
    Station st;
    st.s = s;
    st.section = geometry.At(s);
    const double before = geometry.Line().At(s - 1.0).y;
    const double after = geometry.Line().At(s + 1.0).y;
    st.normal = SurfaceNormal(st.section.centre, 0.5 * (after - before));
    return st;
}

double SideSign(int side) {
    return side == kSideRight ? 1.0 : -1.0;
}

// One strip of ground between two stations, from lateral offset inner to outer (magnitudes) on a side, with
// its texture coordinates: u across from the offsets (scaled), v along from the lap distance.
void GroundStrip(TrackMesh& mesh, const TrackMaterial& material, const Station& a, const Station& b, int side,
                 double innerA, double outerA, double innerB, double outerB, double lift, double uScale,
                 double vScale, double uFrom = -1.0, double uTo = -1.0) {
    if (outerA - innerA < 0.005 && outerB - innerB < 0.005) {
        return;
    }
    const double sign = SideSign(side);
    auto u = [&](double offset, double fraction) { return uFrom >= 0.0 ? fraction : offset / uScale; };
    const TrackMesh::Corner a0{SectionPoint(a.section, sign * innerA, lift), u(innerA, uFrom), a.s / vScale,
                               a.normal};
    const TrackMesh::Corner a1{SectionPoint(a.section, sign * outerA, lift), u(outerA, uTo), a.s / vScale,
                               a.normal};
    const TrackMesh::Corner b1{SectionPoint(b.section, sign * outerB, lift), u(outerB, uTo), b.s / vScale,
                               b.normal};
    const TrackMesh::Corner b0{SectionPoint(b.section, sign * innerB, lift), u(innerB, uFrom), b.s / vScale,
                               b.normal};
    mesh.Quad(material, a0, a1, b1, b0, Unit(a.normal + b.normal));
}

// A vertical face between two stations at a lateral offset on a side, from `bottom` below to `top` above the
// surface there, facing the road (towardsRoad) or away from it; u along from the lap distance.
void Face(TrackMesh& mesh, const TrackMaterial& material, const Station& a, const Station& b, int side,
          double offsetA, double offsetB, double bottom, double top, bool towardsRoad, double uScale) {
    const double sign = SideSign(side);
    const V3 pa = SectionPoint(a.section, sign * offsetA, 0.0);
    const V3 pb = SectionPoint(b.section, sign * offsetB, 0.0);
    const V3 ra{a.section.centre.right.x, 0.0, a.section.centre.right.z};
    const V3 rb{b.section.centre.right.x, 0.0, b.section.centre.right.z};
    const double facing = towardsRoad ? -sign : sign;
    const V3 na = ra * facing;
    const V3 nb = rb * facing;
    const V3 up{0.0, 1.0, 0.0};
    // Read from in front of the face, the way of travel runs to the right on a face that looks right (the
    // left wall from the road) and to the left on one that looks left: there the pictures run backwards, so
    // that the boards' words read the right way round on both sides.
    const double ua = facing * a.s / uScale;
    const double ub = facing * b.s / uScale;
    mesh.Quad(material, {pa - up * bottom, ua, 1.0, na}, {pb - up * bottom, ub, 1.0, nb},
              {pb + up * top, ub, 0.0, nb}, {pa + up * top, ua, 0.0, na}, Unit(na + nb));
}

// A horizontal face between two stations, between two lateral offsets, at a height above the surface.
void Top(TrackMesh& mesh, const TrackMaterial& material, const Station& a, const Station& b, int side,
         double innerA, double outerA, double innerB, double outerB, double height, double uScale) {
    const double sign = SideSign(side);
    const V3 up{0.0, 1.0, 0.0};
    mesh.Quad(material, {SectionPoint(a.section, sign * innerA, height), 0.0, a.s / uScale, up},
              {SectionPoint(a.section, sign * outerA, height), 0.25, a.s / uScale, up},
              {SectionPoint(b.section, sign * outerB, height), 0.25, b.s / uScale, up},
              {SectionPoint(b.section, sign * innerB, height), 0.0, b.s / uScale, up}, up);
}

// The meshes of one track section.
struct SectionMeshes {
    TrackMesh ground; // road, kerbs, run-off, apron: the height tree's ground
    TrackMesh walls;  // the barriers' faces towards the road: collision targets
    TrackMesh side;   // the rest, only drawn: wall tops and backs, concrete behind tyre walls, skirts
};

void AddSegment(SectionMeshes& m, TrackMesh& garageFront, const Station& a, const Station& b, int roadStrips,
                double wallHeight, int adSet) {
    const double hwA = a.section.centre.halfWidth;
    const double hwB = b.section.centre.halfWidth;
    for (int k = 0; k < roadStrips; ++k) {
        const double f0 = static_cast<double>(k) / roadStrips;
        const double f1 = static_cast<double>(k + 1) / roadStrips;
        const TrackMesh::Corner a0{SectionPoint(a.section, -hwA + 2.0 * hwA * f0, TrackLift::kRoad), f0,
                                   a.s / TrackTextureScale::kRoadAlong, a.normal};
        const TrackMesh::Corner a1{SectionPoint(a.section, -hwA + 2.0 * hwA * f1, TrackLift::kRoad), f1,
                                   a.s / TrackTextureScale::kRoadAlong, a.normal};
        const TrackMesh::Corner b1{SectionPoint(b.section, -hwB + 2.0 * hwB * f1, TrackLift::kRoad), f1,
                                   b.s / TrackTextureScale::kRoadAlong, b.normal};
        const TrackMesh::Corner b0{SectionPoint(b.section, -hwB + 2.0 * hwB * f0, TrackLift::kRoad), f0,
                                   b.s / TrackTextureScale::kRoadAlong, b.normal};
        m.ground.Quad(mat::Road(), a0, a1, b1, b0, Unit(a.normal + b.normal));
    }
    for (int side = 0; side < 2; ++side) {
        const SideSection& sa = a.section.sides[side];
        const SideSection& sb = b.section.sides[side];
        // The kerb, or a plain verge of road surface.
        GroundStrip(m.ground, sa.kerb ? mat::Kerb() : mat::Verge(), a, b, side, sa.roadEdge, sa.kerbOuter,
                    sb.roadEdge, sb.kerbOuter, sa.kerb ? TrackLift::kKerb : TrackLift::kRoad, 1.0,
                    sa.kerb ? TrackTextureScale::kKerbAlong : TrackTextureScale::kAsphalt,
                    sa.kerb ? 0.0 : -1.0, sa.kerb ? 1.0 : -1.0);
        // The run-off, or the pit apron.
        if (sa.pits) {
            const bool paved = sa.apronEdge >= sa.barrierOffset - 0.01;
            const double apronEndA = paved ? sa.groundEnd : sa.apronEdge;
            const double apronEndB = sb.apronEdge >= sb.barrierOffset - 0.01 ? sb.groundEnd : sb.apronEdge;
            GroundStrip(m.ground, mat::PitApron(), a, b, side, sa.kerbOuter, apronEndA, sb.kerbOuter,
                        apronEndB, TrackLift::kRoad, TrackTextureScale::kAsphalt,
                        TrackTextureScale::kAsphalt);
            GroundStrip(m.ground, mat::Grass(), a, b, side, apronEndA, sa.groundEnd, apronEndB, sb.groundEnd,
                        TrackLift::kRunoff, TrackTextureScale::kGrass, TrackTextureScale::kGrass);
        } else if (sa.surface == RunoffSurface::kGravel) {
            GroundStrip(m.ground, mat::Grass(), a, b, side, sa.kerbOuter, sa.kerbOuter + sa.grassStrip,
                        sb.kerbOuter, sb.kerbOuter + sb.grassStrip, TrackLift::kRunoff,
                        TrackTextureScale::kGrass, TrackTextureScale::kGrass);
            GroundStrip(m.ground, mat::Gravel(), a, b, side, sa.kerbOuter + sa.grassStrip, sa.groundEnd,
                        sb.kerbOuter + sb.grassStrip, sb.groundEnd, TrackLift::kRunoff,
                        TrackTextureScale::kGravel, TrackTextureScale::kGravel);
        } else {
            const bool asphalt = sa.surface == RunoffSurface::kAsphalt;
            GroundStrip(m.ground, asphalt ? mat::RunoffAsphalt() : mat::Grass(), a, b, side, sa.kerbOuter,
                        sa.groundEnd, sb.kerbOuter, sb.groundEnd, TrackLift::kRunoff,
                        asphalt ? TrackTextureScale::kAsphalt : TrackTextureScale::kGrass,
                        asphalt ? TrackTextureScale::kAsphalt : TrackTextureScale::kGrass);
        }
        // The skirt of land beyond the ground's end, sloping down.
        {
            const double sign = SideSign(side);
            const V3 down{0.0, -kSkirtDrop, 0.0};
            const V3 outA = V3{a.section.centre.right.x, 0.0, a.section.centre.right.z} * (sign * kSkirtOut);
            const V3 outB = V3{b.section.centre.right.x, 0.0, b.section.centre.right.z} * (sign * kSkirtOut);
            const V3 ea = SectionPoint(a.section, sign * sa.groundEnd, TrackLift::kRunoff);
            const V3 eb = SectionPoint(b.section, sign * sb.groundEnd, TrackLift::kRunoff);
            const V3 n = Unit(V3{0.0, 1.0, 0.0} + outA * (1.0 / kSkirtOut) * (kSkirtDrop / kSkirtOut));
            m.side.Quad(mat::Field(), {ea, 0.0, a.s / TrackTextureScale::kField, n},
                        {ea + outA + down, 0.1, a.s / TrackTextureScale::kField, n},
                        {eb + outB + down, 0.1, b.s / TrackTextureScale::kField, n},
                        {eb, 0.0, b.s / TrackTextureScale::kField, n}, n);
        }
        // The barrier.
        const double wallA = sa.barrierOffset;
        const double wallB = sb.barrierOffset;
        const double runoffLift = TrackLift::kRunoff;
        if (sa.garageFront) {
            Face(garageFront, mat::Concrete(), a, b, side, wallA, wallB, kWallSink - runoffLift,
                 kGarageFrontHeight, true, TrackTextureScale::kWallBoards);
            continue;
        }
        if (sa.barrierKind == BarrierKind::kTyres) {
            const double tyreA = wallA - kTyreDepth;
            const double tyreB = wallB - kTyreDepth;
            Face(m.walls, mat::TyreWall(), a, b, side, tyreA, tyreB, kWallSink - runoffLift, kTyreHeight,
                 true, TrackTextureScale::kTyres);
            Top(m.side, mat::TyreWall(), a, b, side, tyreA, wallA, tyreB, wallB, kTyreHeight,
                TrackTextureScale::kTyres);
            Face(m.side, mat::WallAds(adSet), a, b, side, wallA, wallB, kWallSink - runoffLift, wallHeight,
                 true, TrackTextureScale::kWallBoards);
        } else {
            Face(m.walls, mat::WallAds(adSet), a, b, side, wallA, wallB, kWallSink - runoffLift, wallHeight,
                 true, TrackTextureScale::kWallBoards);
        }
        Top(m.side, mat::Concrete(), a, b, side, wallA, wallA + kConcreteThickness, wallB,
            wallB + kConcreteThickness, wallHeight, TrackTextureScale::kAsphalt);
        Face(m.side, mat::Concrete(), a, b, side, wallA + kConcreteThickness, wallB + kConcreteThickness,
             kWallSink - runoffLift, wallHeight, false, TrackTextureScale::kAsphalt);
    }
}

// A painted mark on the road: a quad from lap distance s0 to s1 between two lateral offsets.
void Mark(TrackMesh& mesh, const TrackMaterial& material, const TrackGeometry& geometry, double s0, double s1,
          double lateral0, double lateral1, double uRepeats = 1.0) {
    const CrossSection a = geometry.At(s0);
    const CrossSection b = geometry.At(s1);
    const V3 up{0.0, 1.0, 0.0};
    mesh.Quad(material, {SectionPoint(a, lateral0, TrackLift::kMarking), 0.0, 0.0, up},
              {SectionPoint(a, lateral1, TrackLift::kMarking), uRepeats, 0.0, up},
              {SectionPoint(b, lateral1, TrackLift::kMarking), uRepeats, 1.0, up},
              {SectionPoint(b, lateral0, TrackLift::kMarking), 0.0, 1.0, up}, up);
}

// The start line's chequers, the grid boxes behind it and the pit lane's lines.
void AddMarkings(const TrackGeometry& geometry, SceneWriter& writer, int gridBoxes) {
    TrackMesh mesh;
    const CrossSection start = geometry.At(0.0);
    const double hw = start.centre.halfWidth;
    Mark(mesh, mat::Chequer(), geometry, -0.6, 0.6, -hw, hw, 2.0 * hw / 1.2);
    for (int n = 0; n < gridBoxes; ++n) {
        const double slot = -(kGridLead + kGridRow * (n / 2) + kGridStagger * (n % 2));
        const double lateral = n % 2 == 0 ? kGridLateral : -kGridLateral;
        const double front = slot + kGridBoxAhead;
        Mark(mesh, mat::Marking(), geometry, front - kGridLine, front, lateral - kGridBoxHalfWidth,
             lateral + kGridBoxHalfWidth);
        for (double end : {-1.0, 1.0}) {
            const double x = lateral + end * kGridBoxHalfWidth;
            Mark(mesh, mat::Marking(), geometry, front - kGridTick, front - kGridLine,
                 std::min(x, x - end * kGridLine), std::max(x, x - end * kGridLine));
        }
    }
    const PitLayout& pits = geometry.Pits();
    if (pits.present) {
        const double sign = SideSign(pits.side);
        // Between the fast lane and the working lane, and across both lanes where the pit wall begins and
        // ends.
        const double lanes = pits.wallOffset + pits.wallThickness + 2.0 * pits.laneHalfWidth;
        const int pieces = std::max(1, static_cast<int>(std::ceil((pits.wallEnd - pits.wallStart) / 20.0)));
        for (int k = 0; k < pieces; ++k) {
            const double s0 = pits.wallStart + (pits.wallEnd - pits.wallStart) * k / pieces;
            const double s1 = pits.wallStart + (pits.wallEnd - pits.wallStart) * (k + 1) / pieces;
            Mark(mesh, mat::Marking(), geometry, s0, s1, sign * (lanes - 0.06), sign * (lanes + 0.06));
        }
        for (double s : {pits.wallStart, pits.wallEnd}) {
            Mark(mesh, mat::Marking(), geometry, s - 0.3, s, sign * (pits.wallOffset + pits.wallThickness),
                 sign * pits.apronOuter);
        }
    }
    writer.Mesh("MARKINGS.MTS", mesh);
    writer.Instance("MARKINGS", "MARKINGS.MTS", "");
}

// A trigger across the track at lap distance s, from lateral offset from to to, facing the cars that come.
void AddTrigger(const TrackGeometry& geometry, SceneWriter& writer, const char* name, double s, double from,
                double to, const char* response) {
    const CrossSection section = geometry.At(s);
    const CentrePoint& c = section.centre;
    TrackMesh mesh;
    const V3 back{-c.heading.x, 0.0, -c.heading.z};
    const double base = std::min(SurfaceY(c, from), SurfaceY(c, to));
    const V3 p0{c.x + c.right.x * from, base, c.z + c.right.z * from};
    const V3 p1{c.x + c.right.x * to, base, c.z + c.right.z * to};
    const V3 up{0.0, kTriggerHeight + std::fabs(SurfaceY(c, from) - SurfaceY(c, to)), 0.0};
    mesh.Panel(mat::Trigger(), p0, p1, p1 + up, p0 + up, back);
    const std::string file = std::string(name) + ".MTS";
    writer.Mesh(file, mesh);
    writer.Instance(name, file,
                    std::string("  COLLTARGET=TRUE\n  RENDER=FALSE\n  RESPONSE=VEHICLE,") + response + "\n",
                    false);
}

void AddTriggers(const TrackGeometry& geometry, SceneWriter& writer, TrackLayout& layout) {
    const double length = geometry.Length();
    const PitLayout& pits = geometry.Pits();
    auto across = [&](double s, double& left, double& right) {
        const CrossSection section = geometry.At(s);
        left = -section.sides[kSideLeft].barrierOffset;
        right = section.sides[kSideRight].barrierOffset;
    };
    double left = 0.0;
    double right = 0.0;
    // The finish line crosses the pit lane too, so that a lap through the pits counts.
    across(0.0, left, right);
    AddTrigger(geometry, writer, kFinishLineName, 0.0, left, right, "TIMING");
    layout.sector1 = static_cast<float>(length / 3.0);
    layout.sector2 = static_cast<float>(2.0 * length / 3.0);
    across(layout.sector1, left, right);
    AddTrigger(geometry, writer, kSector1LineName, layout.sector1, left, right, "TIMING");
    across(layout.sector2, left, right);
    AddTrigger(geometry, writer, kSector2LineName, layout.sector2, left, right, "TIMING");
    if (pits.present) {
        const double sign = SideSign(pits.side);
        const double inner = sign * (pits.wallOffset + pits.wallThickness);
        const double outer = sign * pits.apronOuter;
        AddTrigger(geometry, writer, kPitInLineName, pits.wallStart, std::min(inner, outer),
                   std::max(inner, outer), "PITSTOP");
        AddTrigger(geometry, writer, kPitOutLineName, pits.wallEnd, std::min(inner, outer),
                   std::max(inner, outer), "PITSTOP");
    }
    layout.triggerHeight = static_cast<float>(kTriggerHeight);
}

// The land in tiles of cells, over the circuit and a margin around it.
void AddLand(const TrackGeometry& geometry, const Land& land, SceneWriter& writer, int tiles, int cells) {
    double minX = 0.0;
    double minZ = 0.0;
    double maxX = 0.0;
    double maxZ = 0.0;
    geometry.Line().Bounds(minX, minZ, maxX, maxZ);
    minX -= kLandMargin;
    minZ -= kLandMargin;
    maxX += kLandMargin;
    maxZ += kLandMargin;
    const int n = tiles * cells;
    const double dx = (maxX - minX) / n;
    const double dz = (maxZ - minZ) / n;
    // Heights on the grid and one point beyond it, for the normals.
    std::vector<double> heights(static_cast<size_t>(n + 3) * static_cast<size_t>(n + 3));
    auto h = [&](int i, int j) -> double& {
        return heights[static_cast<size_t>(i + 1) * static_cast<size_t>(n + 3) + static_cast<size_t>(j + 1)];
    };
    for (int i = -1; i <= n + 1; ++i) {
        for (int j = -1; j <= n + 1; ++j) {
            h(i, j) = land.Y(minX + dx * i, minZ + dz * j);
        }
    }
    auto corner = [&](int i, int j) {
        const V3 normal{-(h(i + 1, j) - h(i - 1, j)) / (2.0 * dx), 1.0,
                        -(h(i, j + 1) - h(i, j - 1)) / (2.0 * dz)};
        const double x = minX + dx * i;
        const double z = minZ + dz * j;
        return TrackMesh::Corner{
            {x, h(i, j), z}, x / TrackTextureScale::kField, z / TrackTextureScale::kField, Unit(normal)};
    };
    for (int tx = 0; tx < tiles; ++tx) {
        for (int tz = 0; tz < tiles; ++tz) {
            TrackMesh mesh;
            for (int cx = 0; cx < cells; ++cx) {
                for (int cz = 0; cz < cells; ++cz) {
                    const int i = tx * cells + cx;
                    const int j = tz * cells + cz;
                    const TrackMesh::Corner c00 = corner(i, j);
                    const TrackMesh::Corner c10 = corner(i + 1, j);
                    const TrackMesh::Corner c11 = corner(i + 1, j + 1);
                    const TrackMesh::Corner c01 = corner(i, j + 1);
                    mesh.Quad(mat::Field(), c00, c10, c11, c01, Unit(c00.n + c10.n + c11.n + c01.n));
                }
            }
            const std::string name = NumberedName("GROUND", tx * tiles + tz);
            writer.Mesh(name + ".MTS", mesh);
            // Things standing on the land (the turning sign) darken it with their shadows.
            writer.Instance(name, name + ".MTS", "  SHADOWRECEIVER=TRUE\n");
        }
    }
}

// Parked cars for benchmarks: moveable boxes spread along the centreline, facing the way of travel.
void AddCars(const TrackGeometry& geometry, SceneWriter& writer, int cars, int segments, bool shadows) {
    if (cars <= 0) {
        return;
    }
    TrackMesh mesh;
    const int n = segments;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double x0 = -0.9 + 1.8 * i / n;
            const double x1 = -0.9 + 1.8 * (i + 1) / n;
            const double z0 = -2.2 + 4.4 * j / n;
            const double z1 = -2.2 + 4.4 * (j + 1) / n;
            mesh.Panel(mat::Car(), {x0, 1.02, z0}, {x1, 1.02, z0}, {x1, 1.02, z1}, {x0, 1.02, z1}, {0, 1, 0});
        }
    }
    mesh.Box(mat::Car(), {0.0, 0.1, 0.0}, {1.8, 0.9, 4.4}, 0.0);
    writer.Mesh("CAR.MTS", mesh);
    for (int c = 0; c < cars; ++c) {
        const double s = geometry.Length() * c / cars;
        const CentrePoint p = geometry.Line().At(s);
        const V3 at{p.x, p.y + TrackLift::kRoad, p.z};
        writer.CarInstance(NumberedName("CAR", c), "CAR.MTS",
                           "  MOVEABLE=TRUE\n" + std::string(shadows ? "  SHADOWCASTER=TRUE\n" : "") +
                               Pose(at, YawTowards(p.heading.x, p.heading.z)));
    }
}

std::string ViewBlock(const char* name, const float (&eye)[3], const float (&target)[3], double fov,
                      const TrackLayout& layout) {
    return std::string("VIEW=") + name + "\n{\n" +
           Format("  POS=(%.3f,%.3f,%.3f)\n", eye[0], eye[1], eye[2]) +
           Format("  DIR=(%.3f,%.3f,%.3f)\n", target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]) +
           Format("  FOV=(%.1f,0)\n", fov) +
           "  COLOR=(150,190,230) CLEAR=TRUE\n  SIZE=(1.0,1.0) CENTER=(0.5,0.5)\n" +
           Format("  CLIPPLANES=(%.2f,%.1f)\n", layout.nearClip, layout.farClip) + "}\n";
}

// The start camera and the high camera.
std::string Views(const TrackGeometry& geometry, TrackLayout& layout) {
    const PitLayout& pits = geometry.Pits();
    const int away = pits.present && pits.side == kSideRight ? kSideLeft : kSideRight;
    const CrossSection at = geometry.At(kStartCameraAhead);
    const double lateral = SideSign(away) * (at.sides[away].roadEdge + kStartCameraBeyond);
    const V3 eye = SectionPoint(at, lateral, kStartCameraHeight);
    const V3 target = SectionPoint(geometry.At(-kStartCameraLooksBack), -0.5 * SideSign(away), 0.3);
    layout.cameraPosition[0] = static_cast<float>(eye.x);
    layout.cameraPosition[1] = static_cast<float>(eye.y);
    layout.cameraPosition[2] = static_cast<float>(eye.z);
    layout.cameraTarget[0] = static_cast<float>(target.x);
    layout.cameraTarget[1] = static_cast<float>(target.y);
    layout.cameraTarget[2] = static_cast<float>(target.z);

    // High over the grid, outside the main straight (away from the pits), looking at the start line.
    const CrossSection high = geometry.At(-kTvBehind);
    const V3 tv =
        SectionPoint(high, SideSign(away) * (high.sides[away].barrierOffset + kTvBeyond), kTvHeight);
    layout.tvPosition[0] = static_cast<float>(tv.x);
    layout.tvPosition[1] = static_cast<float>(tv.y);
    layout.tvPosition[2] = static_cast<float>(tv.z);
    const float origin[3] = {0.0f, static_cast<float>(geometry.Line().At(0.0).y), 0.0f};
    return ViewBlock("MAINVIEW", layout.cameraPosition, layout.cameraTarget, layout.cameraFovDegrees,
                     layout) +
           ViewBlock("TV1", layout.tvPosition, origin, 50.0, layout);
}

std::string Lights(const TrackGeometry& geometry, TrackLayout& layout) {
    const double length =
        std::sqrt(kSunDirection[0] * kSunDirection[0] + kSunDirection[1] * kSunDirection[1] +
                  kSunDirection[2] * kSunDirection[2]);
    for (int i = 0; i < 3; ++i) {
        layout.sunDirection[i] = static_cast<float>(kSunDirection[i] / length);
        layout.ambient[i] = kAmbient[i];
    }
    std::string lights = "LIGHT=SUN\n{\n  TYPE=DIRECTIONAL\n" +
                         Format("  DIR=(%.4f,%.4f,%.4f)\n", layout.sunDirection[0], layout.sunDirection[1],
                                layout.sunDirection[2]) +
                         "  COLOR=(255,246,228)\n  INTENSITY=(0.82)\n}\n";
    // A lamp over the pit lane in front of the garages.
    const PitLayout& pits = geometry.Pits();
    const double s = pits.present ? 0.5 * (pits.buildingStart + pits.buildingEnd) : 0.0;
    const double lateral = pits.present ? SideSign(pits.side) * pits.spotOffset : 0.0;
    const V3 lamp = SectionPoint(geometry.At(s), lateral, 8.0);
    lights += "LIGHT=PITLAMP\n{\n  TYPE=STATICOMNI\n" +
              Format("  POS=(%.2f,%.2f,%.2f)\n", lamp.x, lamp.y, lamp.z) +
              "  COLOR=(255,220,160)\n  RANGE=(0,40)\n  INTENSITY=(1.0)\n}\n";
    return lights;
}

std::string RaceNode(const TrackOptions& options, const CircuitDescription& d, double lapLength) {
    std::string text =
        "// The race node of " + options.name +
        ", written by maketrack with its scene; do not edit. The game merges it under SeasonRaces.\n";
    text += options.name + "\n{\n";
    text += "  TrackName = " + d.name + "\n";
    text += "  EventName = " + d.event + "\n";
    if (!d.filter.empty()) {
        text += "  Filter Properties = " + d.filter + "\n";
    }
    for (const auto& [key, value] : d.raceKeys) {
        text += "  " + key + " = " + value + "\n";
    }
    if (d.qualifyLaptime > 0.0) {
        text += Format("  Qualify Laptime = %.1f\n", d.qualifyLaptime);
    }
    if (d.raceLaptime > 0.0) {
        text += Format("  Race Laptime = %.1f\n", d.raceLaptime);
    }
    // The selection's facts of the circuit.
    if (!d.firstRace.empty()) {
        text += "  First Grand Prix = " + d.firstRace + "\n";
    }
    text += Format("  Circuit Length = %.3f km\n", lapLength / 1000.0);
    if (!d.lapRecord.empty()) {
        text += "  Lap Record = " + d.lapRecord + "\n";
    }
    // Last year's grid and results of the facts page, when the description gives the laps to time them.
    text += PreviousYearNode(BuildPreviousYear(d));
    return text + "}\n";
}

} // namespace

std::string Format(const char* format, double a, double b, double c) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string NumberedName(const char* stem, int n, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%.*d", stem, digits, n);
    return text;
}

std::string Pose(V3 position, double yaw) {
    // Yaw reduced into [0, 2 pi), as the engine stores angles.
    double y = std::fmod(yaw, 2.0 * std::numbers::pi);
    if (y < 0.0) {
        y += 2.0 * std::numbers::pi;
    }
    return Format("  POS=(%.3f,%.3f,%.3f)\n", position.x, position.y, position.z) +
           Format("  ORIENT=(0,%.4f,0)\n", y);
}

V3 SectionPoint(const CrossSection& section, double lateral, double lift) {
    const CentrePoint& c = section.centre;
    return {c.x + c.right.x * lateral, SurfaceY(c, lateral) + lift, c.z + c.right.z * lateral};
}

double YawTowards(double dx, double dz) {
    // The engine turns +z towards (sin yaw, cos yaw) seen in x and z.
    return std::atan2(dx, dz);
}

void SceneWriter::Mesh(const std::string& file, TrackMesh& mesh) {
    faces_[file] = mesh.FaceCount();
    scene_.archived.push_back({file, mesh.Write()});
}

void SceneWriter::File(const std::string& name, std::vector<uint8_t> bytes) {
    scene_.archived.push_back({name, std::move(bytes)});
}

void SceneWriter::Instance(const std::string& name, const std::string& meshFile, const std::string& extra,
                           bool drawn, const std::string& group) {
    blocks_ += "INSTANCE=" + name + "\n{\n  MESHFILE=" + meshFile + "\n" + extra + "}\n";
    if (drawn) {
        scene_.faceCount += faces_[meshFile];
    }
    ++scene_.instanceCount;
    if (!group.empty()) {
        if (groups_.find(group) == groups_.end()) {
            groupOrder_.push_back(group);
        }
        groups_[group].push_back(name);
    }
}

void SceneWriter::CarInstance(const std::string& name, const std::string& meshFile,
                              const std::string& extra) {
    blocks_ += "INSTANCE=" + name + "\n{\n  MESHFILE=" + meshFile + "\n" + extra + "}\n";
    scene_.carFaceCount += faces_[meshFile];
    ++scene_.instanceCount;
}

std::string SceneWriter::Groups() const {
    std::string text;
    for (const std::string& group : groupOrder_) {
        text += "GROUP=" + group + "\n{\n";
        for (const std::string& name : groups_.at(group)) {
            text += "  INSTANCE=" + name + "\n";
        }
        text += "}\n";
    }
    return text;
}

void Land::Nearest(double x, double z, double& s, double& lateral) const {
    geometry_.Line().Nearest(x, z, s, lateral);
}

double Land::Y(double x, double z) const {
    double s = 0.0;
    double lateral = 0.0;
    Nearest(x, z, s, lateral);
    const CrossSection c = geometry_.At(s);
    const double left = c.sides[kSideLeft].groundEnd + kSkirtOut;
    const double right = c.sides[kSideRight].groundEnd + kSkirtOut;
    // Below the lowest of the track's surfaces across the section, whichever way it is banked.
    const double low =
        std::min({SurfaceY(c.centre, -left), SurfaceY(c.centre, right), c.centre.y}) + TrackLift::kLand;
    const double across = std::fabs(lateral);
    const double edge = lateral >= 0.0 ? right : left;
    if (across <= edge) {
        return low;
    }
    const double away = across - edge;
    const double hills = kHillHeight * (TileNoise(x / kHillSize, z / kHillSize, 1 << 16, 3, 7) - 0.45) *
                         std::min(1.0, away / 200.0);
    const double t = std::clamp(away / 90.0, 0.0, 1.0);
    const double blend = t * t * (3.0 - 2.0 * t);
    return low + (c.centre.y - 0.3 + hills - low) * blend;
}

TrackScene BuildTrack(const TrackOptions& requested) {
    TrackOptions o = requested;
    o.segmentLength = Clamped(o.segmentLength, 0.05f, 1000.0f);
    o.roadStrips = std::clamp(o.roadStrips, 1, kMaxRoadStrips);
    o.sections = std::clamp(o.sections, 1, kMaxInstancesOfAKind);
    o.groundTiles = std::clamp(o.groundTiles, 1, kMaxGroundTiles);
    o.groundCells = std::clamp(o.groundCells, 1, kMaxGroundCells);
    o.cars = std::clamp(o.cars, 0, kMaxInstancesOfAKind);
    o.carSegments = std::clamp(o.carSegments, 1, kMaxCarSegments);

    TrackScene scene;
    scene.scnName = o.name + ".scn";
    scene.masName = o.name + ".mas";
    scene.gdbName = o.name + ".gdb";
    std::string error;
    if (!scene.geometry.Build(o.circuit.empty() ? DemoCircuitText() : o.circuit, &error)) {
        scene.error = error;
        return scene;
    }
    const TrackGeometry& geometry = scene.geometry;
    const CircuitDescription& description = geometry.Description();
    TrackLayout& layout = scene.layout;
    layout.wallHeight = static_cast<float>(description.wallHeight);
    SceneWriter writer(scene);

    // Track sections: the segments shared out evenly, in driving order from the start line.
    std::vector<double> stations = Stations(geometry, o.segmentLength);
    const size_t segments = stations.size();
    stations.push_back(geometry.Length());
    const size_t sections = std::min(static_cast<size_t>(o.sections), segments);
    TrackMesh garageFront;
    // The decoration beside the road (the land's edge, the barriers' tops and backs) of several sections
    // shares a mesh: at most kMostSideMeshes of them.
    const size_t sidesTogether = (sections + kMostSideMeshes - 1) / kMostSideMeshes;
    TrackMesh side;
    for (size_t k = 0; k < sections; ++k) {
        SectionMeshes m;
        std::swap(m.side, side);
        m.ground.RecordGround(&scene.groundFaces);
        const size_t first = segments * k / sections;
        const size_t last = segments * (k + 1) / sections;
        Station a = MakeStation(geometry, stations[first]);
        for (size_t i = first; i < last; ++i) {
            Station b = MakeStation(geometry, stations[i + 1]);
            AddSegment(m, garageFront, a, b, o.roadStrips, description.wallHeight, static_cast<int>(k));
            a = b;
        }
        const std::string track = NumberedName("TRACK", static_cast<int>(k));
        writer.Mesh(track + ".MTS", m.ground);
        writer.Instance(track, track + ".MTS", "  HATTARGET=TRUE\n  SHADOWRECEIVER=TRUE\n");
        if (!m.walls.Empty()) {
            const std::string wall = NumberedName("WALL", static_cast<int>(k));
            writer.Mesh(wall + ".MTS", m.walls);
            writer.Instance(wall, wall + ".MTS", "  COLLTARGET=TRUE\n");
        }
        std::swap(m.side, side);
        if ((k + 1) % sidesTogether == 0 || k + 1 == sections) {
            if (!side.Empty()) {
                const std::string name = NumberedName("SIDE", static_cast<int>(k / sidesTogether));
                writer.Mesh(name + ".MTS", side);
                writer.Instance(name, name + ".MTS", "");
            }
            side = TrackMesh();
        }
    }
    if (!garageFront.Empty()) {
        writer.Mesh("PITBARRIER.MTS", garageFront);
        writer.Instance("PITBARRIER", "PITBARRIER.MTS", "  COLLTARGET=TRUE\n  RENDER=FALSE\n", false);
    }
    layout.gridBoxes = description.pits ? kGridBoxes : 0;
    AddMarkings(geometry, writer, layout.gridBoxes);

    const Land land(geometry);
    AddLand(geometry, land, writer, o.groundTiles, o.groundCells);
    AddTriggers(geometry, writer, layout);
    AddLooseObjects(geometry, writer);
    AddScenery(geometry, land, writer, layout);
    AddCars(geometry, writer, o.cars, o.carSegments, o.carShadows);

    const std::string views = Views(geometry, layout);
    const std::string lights = Lights(geometry, layout);
    scene.scn = "// Generated by maketrack with its archive; rebuild both with it, do not edit.\n";
    scene.scn += "MASFILE=" + scene.masName + "\n";
    scene.scn += "GROUPMETHOD=DYNAMIC\n";
    scene.scn +=
        Format("AMBIENTCOLOR=(%.0f,%.0f,%.0f)\n", layout.ambient[0], layout.ambient[1], layout.ambient[2]);
    scene.scn += "FOGMODE=LINEAR\n" +
                 Format("FOGCOLOR=(%.0f,%.0f,%.0f)\n", kFogColour[0], kFogColour[1], kFogColour[2]) +
                 Format("FOGIN=(%.0f)\nFOGOUT=(%.0f)\n", kFogStart, kFogEnd);
    scene.scn += views + lights + writer.Blocks() + writer.Groups();
    scene.gdb = RaceNode(o, description, geometry.Length());

    for (NamedFile& picture : TrackPictureFiles(geometry.Pits().garages)) {
        writer.File(picture.name, std::move(picture.bytes));
    }
    return scene;
}

std::vector<uint8_t> BuildTrackArchive(const TrackScene& scene, bool compress) {
    MasPacker packer;
    for (const TrackFile& file : scene.archived) {
        if (!packer.Add(file.name, file.bytes, compress)) {
            return {};
        }
    }
    return packer.Build();
}

const TrackSurface* TrackSurfaces() {
    return kSurfaces;
}

std::string TerrainIni() {
    std::string text =
        "// Surfaces of the generated circuits, written by maketrack; do not edit. One [FEEDBACK] section\n"
        "// per surface, in the order the height-tree caches index them, with its effect reactions, then\n"
        "// the cars' own effects.\n";
    for (const TrackSurface& t : kSurfaces) {
        char section[512];
        std::snprintf(section, sizeof section,
                      "\n[FEEDBACK]\n"
                      "MATERIALS=\"%s\"\n"
                      "DRY=%.3f WET=%.3f RESISTANCE=%.1f\n"
                      "BUMPAMP=%.3f BUMPWAVELEN=%.1f SINK=%.3f\n"
                      "COLLFRICT=%.2f SPARKS=%d SCRAPING=%d\n"
                      "LEGAL=%s SOUND=%s\n",
                      t.materials, t.dry, t.wet, t.resistance, t.bumpAmplitude, t.bumpWavelength, t.sink,
                      t.collisionFriction, t.sparks, t.scraping, t.legal ? "TRUE" : "FALSE", t.sound);
        text += section;
        for (const char* line : kReactions[&t - kSurfaces].lines) {
            if (line != nullptr) {
                // Sparks and flames glow over what is behind them; the rest covers it by its alpha.
                text += std::string(line) + (std::strstr(line, "BLEND") == nullptr ? kBlend : "") + "\n";
            }
        }
    }
    // The car's own effects, on no surface: sparks, rain about the camera, flames and black smoke. Their
    // pictures are in the tracks folder's common archive.
    text += std::string("\n[LOOSE]\nSEARCHPATH=") + kEffectsSearchPath + "\nMASFILE=" + kEffectsArchiveName +
            "\n";
    for (const char* line : kLooseLines) {
        text += std::string(line) + (std::strstr(line, "BLEND") == nullptr ? kBlend : "") + "\n";
    }
    return text;
}

std::vector<uint8_t> BuildEffectsArchive() {
    return PackFiles(EffectPictureFiles());
}

std::vector<uint8_t> BuildCloudArchive() {
    return PackFiles(CloudPictureFiles());
}

bool WriteTerrainIni(const std::string& path, std::string* error) {
    const std::string text = TerrainIni();
    return WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}

bool WriteTrack(const TrackScene& scene, const std::string& folder, bool compress, std::string* error) {
    if (!scene.error.empty()) {
        if (error != nullptr) {
            *error = scene.error;
        }
        return false;
    }
    const std::vector<uint8_t> archive = BuildTrackArchive(scene, compress);
    if (archive.empty()) {
        if (error != nullptr) {
            *error = "the archive could not be built";
        }
        return false;
    }
    if (!folder.empty()) {
        std::error_code failed;
        std::filesystem::create_directories(folder, failed);
        if (failed) {
            if (error != nullptr) {
                *error = "cannot create the folder " + folder + ": " + failed.message();
            }
            return false;
        }
    }
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::vector<uint8_t> scn(scene.scn.begin(), scene.scn.end());
    const std::vector<uint8_t> gdb(scene.gdb.begin(), scene.gdb.end());
    return WriteFileBytes(base + scene.scnName, scn, error) &&
           WriteFileBytes(base + scene.masName, archive, error) &&
           WriteFileBytes(base + scene.gdbName, gdb, error);
}

} // namespace tools

// The scenery of a generated track, placed by the circuit's geometry: everything beside and over the track
// that is not its ground or its barriers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "lib/anm_writer.h"
#include "lib/helicopter_loop.h"
#include "lib/paint.h"
#include "lib/track_builder_internal.h"
#include "lib/track_textures.h"

namespace tools {
namespace {

const V3 kUp{0.0, 1.0, 0.0};

// A frame to build in: an origin on the ground, `along` the direction of travel, `out` horizontal and away
// from the track, y up.
struct Frame {
    V3 origin;
    V3 along;
    V3 out;
    // Out to the right, the frame is the mirror image of one out to the left: pictures on its sides are laid
    // the other way round to read the same.
    bool mirrored = false;
    V3 At(double a, double x, double y) const { return origin + along * a + out * x + kUp * y; }
};

// An upright panel of a frame, its corners from the top left round to the bottom left as seen from in front
// of it in a frame out to the left; in a mirrored frame its picture is laid the other way, to read the same.
void SidePanel(TrackMesh& mesh, const TrackMaterial& material, const Frame& f, V3 topLeft, V3 topRight,
               V3 bottomRight, V3 bottomLeft, V3 normal, double u = 1.0, double v = 1.0) {
    if (f.mirrored) {
        mesh.Panel(material, topRight, topLeft, bottomLeft, bottomRight, normal, u, v);
    } else {
        mesh.Panel(material, topLeft, topRight, bottomRight, bottomLeft, normal, u, v);
    }
}

// The frame at lap distance s on a side, its origin at the given offset from the centreline at the height of
// the described surface plus lift.
Frame FrameAt(const TrackGeometry& geometry, double s, int side, double offset, double lift) {
    const CrossSection section = geometry.At(s);
    const double sign = side == kSideRight ? 1.0 : -1.0;
    Frame f;
    f.origin = SectionPoint(section, sign * offset, lift);
    f.along = V3{section.centre.heading.x, 0.0, section.centre.heading.z};
    f.out = V3{section.centre.right.x, 0.0, section.centre.right.z} * sign;
    f.mirrored = side == kSideRight;
    return f;
}

// A box of the frame from a0 to a1 along, x0 to x1 out, y0 to y1 up; pictures repeat every `repeat` m along
// the long faces (0: once a face); faces named in `skip` ("bottom" always) are left out.
enum BoxFace { kFaceTop = 1, kFaceFront = 2, kFaceBack = 4, kFaceStart = 8, kFaceEnd = 16, kFaceAll = 31 };
void FrameBox(TrackMesh& mesh, const TrackMaterial& material, const Frame& f, double a0, double a1, double x0,
              double x1, double y0, double y1, double repeat, int faces = kFaceAll) {
    auto tiles = [&](double length) { return repeat > 0.0 ? length / repeat : 1.0; };
    const double la = a1 - a0;
    const double lx = x1 - x0;
    const double ly = y1 - y0;
    if ((faces & kFaceTop) != 0) {
        mesh.Panel(material, f.At(a0, x0, y1), f.At(a1, x0, y1), f.At(a1, x1, y1), f.At(a0, x1, y1), kUp,
                   tiles(la), tiles(lx));
    }
    const auto side = [&](V3 topLeft, V3 topRight, V3 bottomRight, V3 bottomLeft, V3 normal, double u,
                          double v) {
        SidePanel(mesh, material, f, topLeft, topRight, bottomRight, bottomLeft, normal, u, v);
    };
    // Front: the face towards the track (smaller x).
    if ((faces & kFaceFront) != 0) {
        side(f.At(a0, x0, y1), f.At(a1, x0, y1), f.At(a1, x0, y0), f.At(a0, x0, y0), f.out * -1.0, tiles(la),
             1.0);
    }
    if ((faces & kFaceBack) != 0) {
        side(f.At(a1, x1, y1), f.At(a0, x1, y1), f.At(a0, x1, y0), f.At(a1, x1, y0), f.out, tiles(la), 1.0);
    }
    if ((faces & kFaceStart) != 0) {
        side(f.At(a0, x1, y1), f.At(a0, x0, y1), f.At(a0, x0, y0), f.At(a0, x1, y0), f.along * -1.0,
             tiles(lx), tiles(ly));
    }
    if ((faces & kFaceEnd) != 0) {
        side(f.At(a1, x0, y1), f.At(a1, x1, y1), f.At(a1, x1, y0), f.At(a1, x0, y0), f.along, tiles(lx), 1.0);
    }
}

// Ground already taken by buildings and stands: trees keep out of it.
struct Footprint {
    double x;
    double z;
    double radius;
};

// The pit wall, the pit building with its garages, their logo boards, doors and tents, and the pit lights.
void AddPits(const TrackGeometry& geometry, SceneWriter& writer, std::vector<Footprint>& taken) {
    const PitLayout& p = geometry.Pits();
    if (!p.present) {
        return;
    }
    const int side = p.side;
    // The first element is a straight: one frame serves the whole pit complex.
    const Frame f = FrameAt(geometry, 0.0, side, 0.0, TrackLift::kRoad);

    TrackMesh wall;
    FrameBox(wall, mat::PitWall(), f, p.wallStart, p.wallEnd, p.wallOffset, p.wallOffset + p.wallThickness,
             -0.3, p.wallHeight, 8.0);
    writer.Mesh("PITWALL.MTS", wall);
    writer.Instance("PITWALL", "PITWALL.MTS", "  COLLTARGET=TRUE\n");

    // The pit lights on posts at the ends of the pit wall, facing the cars in the pit lane: the exit's is 01,
    // the entry's 02.
    TrackMesh poles;
    struct PitLight {
        const char* light;
        const char* glow;
        double s;
    };
    const PitLight lights[2] = {{"PTLIT01", "PTGLOW01", p.wallEnd + 0.6},
                                {"PTLIT02", "PTGLOW02", p.wallStart - 0.6}};
    for (const PitLight& l : lights) {
        const double x = p.wallOffset + p.wallThickness + 0.4;
        FrameBox(poles, mat::Steel(), f, l.s - 0.08, l.s + 0.08, x - 0.08, x + 0.08, -0.2, 2.8, 0.0);
        TrackMesh light;
        light.Panel(mat::PitLight(), f.At(l.s - 0.1, x - 0.3, 2.8), f.At(l.s - 0.1, x + 0.3, 2.8),
                    f.At(l.s - 0.1, x + 0.3, 1.6), f.At(l.s - 0.1, x - 0.3, 1.6), f.along * -1.0);
        writer.Mesh(std::string(l.light) + ".MTS", light);
        writer.Instance(l.light, std::string(l.light) + ".MTS", "");
        TrackMesh glow;
        glow.Panel(mat::PitGlow(), f.At(l.s - 0.18, x - 0.5, 3.1), f.At(l.s - 0.18, x + 0.5, 3.1),
                   f.At(l.s - 0.18, x + 0.5, 1.3), f.At(l.s - 0.18, x - 0.5, 1.3), f.along * -1.0);
        writer.Mesh(std::string(l.glow) + ".MTS", glow);
        writer.Instance(l.glow, std::string(l.glow) + ".MTS", "");
    }
    writer.Mesh("PITPOLES.MTS", poles);
    writer.Instance("PITPOLES", "PITPOLES.MTS", "");

    if (p.garages <= 0) {
        return;
    }
    // The building: garages in a row with offices at both ends, an upper storey of windows, a flat roof.
    const double front = p.apronOuter;
    const double back = p.apronOuter + p.garageDepth;
    constexpr double kGarageHeight = 4.2;
    constexpr double kSignHeight = 0.6;
    constexpr double kTop = 9.0;
    constexpr double kPillar = 2.0;
    TrackMesh building;
    FrameBox(building, mat::PitFacade(), f, p.buildingStart, p.buildingEnd, front, back,
             kGarageHeight + kSignHeight, kTop, 16.0, kFaceFront | kFaceBack | kFaceStart | kFaceEnd);
    FrameBox(building, mat::Roof(), f, p.buildingStart, p.buildingEnd, front, back, kTop - 0.1, kTop, 16.0,
             kFaceTop);
    // Offices: closed at the ground floor.
    FrameBox(building, mat::PitFacade(), f, p.buildingStart, p.garageStart, front, back, -0.5,
             kGarageHeight + kSignHeight, 16.0, kFaceFront | kFaceStart);
    const double garagesEnd = p.garageStart + p.garages * p.garageLength;
    FrameBox(building, mat::PitFacade(), f, garagesEnd, p.buildingEnd, front, back, -0.5,
             kGarageHeight + kSignHeight, 16.0, kFaceFront | kFaceEnd);
    TrackMesh door;
    TrackMesh tent;
    const double opening = p.garageLength - kPillar * 2.0;
    // The door and the tent as meshes of their own about the opening's middle at the front.
    const Frame local{{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, {side == kSideRight ? 1.0 : -1.0, 0.0, 0.0}};
    door.Panel(mat::Door(), local.At(-0.5 * opening, 0.15, kGarageHeight),
               local.At(0.5 * opening, 0.15, kGarageHeight), local.At(0.5 * opening, 0.15, 0.0),
               local.At(-0.5 * opening, 0.15, 0.0), local.out * -1.0, 4.0, 1.0);
    tent.Panel(mat::Tent(), local.At(-0.5 * opening, 0.0, kGarageHeight + 0.05),
               local.At(0.5 * opening, 0.0, kGarageHeight + 0.05), local.At(0.5 * opening, -2.5, 3.7),
               local.At(-0.5 * opening, -2.5, 3.7), kUp * -1.0, 5.0, 1.0);
    writer.Mesh("PDOOR.MTS", door);
    writer.Mesh("PTENT.MTS", tent);
    const double yaw = YawTowards(f.along.x, f.along.z);
    for (int g = 0; g < p.garages; ++g) {
        const double a0 = p.garageStart + g * p.garageLength;
        const double a1 = a0 + p.garageLength;
        // Pillars either side of the opening, the inside of the garage, and the logo board above it.
        FrameBox(building, mat::Concrete(), f, a0, a0 + kPillar, front, back, -0.5,
                 kGarageHeight + kSignHeight, 4.0, kFaceFront | kFaceEnd);
        FrameBox(building, mat::Concrete(), f, a1 - kPillar, a1, front, back, -0.5,
                 kGarageHeight + kSignHeight, 4.0, kFaceFront | kFaceStart);
        building.Panel(mat::Garage(), f.At(a0 + kPillar, back - 0.2, kGarageHeight),
                       f.At(a1 - kPillar, back - 0.2, kGarageHeight), f.At(a1 - kPillar, back - 0.2, 0.0),
                       f.At(a0 + kPillar, back - 0.2, 0.0), f.out * -1.0, 2.0, 1.0);
        building.Panel(mat::PitApron(), f.At(a0 + kPillar, front + 3.0, 0.005),
                       f.At(a1 - kPillar, front + 3.0, 0.005), f.At(a1 - kPillar, back - 0.2, 0.005),
                       f.At(a0 + kPillar, back - 0.2, 0.005), kUp, 2.0, 1.0);
        building.Panel(mat::Roof(), f.At(a0 + kPillar, front, kGarageHeight),
                       f.At(a1 - kPillar, front, kGarageHeight), f.At(a1 - kPillar, back, kGarageHeight),
                       f.At(a0 + kPillar, back, kGarageHeight), kUp * -1.0, 2.0, 1.0);
        const std::string box = NumberedName("PBOX", g);
        TrackMesh sign;
        SidePanel(sign, mat::PitBox(g), f, f.At(a0 + kPillar, front - 0.05, kGarageHeight + kSignHeight),
                  f.At(a1 - kPillar, front - 0.05, kGarageHeight + kSignHeight),
                  f.At(a1 - kPillar, front - 0.05, kGarageHeight),
                  f.At(a0 + kPillar, front - 0.05, kGarageHeight), f.out * -1.0, 3.0, 1.0);
        writer.Mesh(box + ".MTS", sign);
        writer.Instance(box, box + ".MTS", "", true, "PADDOCK");
        const V3 middle = f.At(0.5 * (a0 + a1), front, 0.0);
        // The doors come down over the garages nobody uses; the race shows them, none at first.
        writer.Instance(NumberedName("PDOOR", g), "PDOOR.MTS", Pose(middle, yaw) + "  RENDER=FALSE\n", false,
                        "PADDOCK");
        writer.Instance(NumberedName("PTENT", g), "PTENT.MTS", Pose(middle, yaw), true, "PADDOCK");
    }
    writer.Mesh("PITBUILDING.MTS", building);
    // The public-address announcer sounds from the pit building.
    writer.Instance("PITBUILDING", "PITBUILDING.MTS", "  SHADOWRECEIVER=TRUE\n  SPECIAL2=(6)\n", true,
                    "PADDOCK");
    const V3 centre = f.At(0.5 * (p.buildingStart + p.buildingEnd), 0.5 * (front + back), 0.0);
    taken.push_back({centre.x, centre.z, 0.5 * (p.buildingEnd - p.buildingStart) + 20.0});
}

// The start lights' gantry stands this far (m) past the start line. Its lamps hang some 6 m up, and the
// front row waits only a few metres behind the line: over the line itself they would be far above the top
// of a driver's view (a cockpit eye 1 m up sees some 28 degrees upwards). From here the pole car's cockpit
// and nose views see them about 15 degrees up, and every slot further back lower still.
constexpr double kGantryAhead = 16.0;

// The gantry just past the start line with the start lights facing the grid.
void AddGantry(const TrackGeometry& geometry, SceneWriter& writer) {
    const CrossSection start = geometry.At(kGantryAhead);
    const PitLayout& pits = geometry.Pits();
    const Frame f = FrameAt(geometry, kGantryAhead, kSideRight, 0.0, TrackLift::kRoad);
    const double left = pits.present && pits.side == kSideLeft
                            ? -(pits.wallOffset + 0.5 * pits.wallThickness)
                            : -(start.sides[kSideLeft].barrierOffset + 0.6);
    const double right = pits.present && pits.side == kSideRight
                             ? pits.wallOffset + 0.5 * pits.wallThickness
                             : start.sides[kSideRight].barrierOffset + 0.6;
    constexpr double kBeamLow = 6.4;
    constexpr double kBeamHigh = 7.6;
    TrackMesh gantry;
    for (double x : {left, right}) {
        FrameBox(gantry, mat::Steel(), f, -0.3, 0.3, x - 0.3, x + 0.3, -0.3, kBeamHigh, 0.0);
    }
    FrameBox(gantry, mat::Steel(), f, -0.3, 0.3, left, right, kBeamLow, kBeamHigh, 0.0,
             kFaceTop | kFaceStart | kFaceEnd);
    // The banner on both faces of the beam (the frame's start and end faces run across the track), each
    // starting on the left of whoever faces it: the cars coming up to the line see the track's left first.
    const double span = right - left;
    gantry.Panel(mat::Gantry(), f.At(-0.31, left, kBeamHigh), f.At(-0.31, right, kBeamHigh),
                 f.At(-0.31, right, kBeamLow), f.At(-0.31, left, kBeamLow), f.along * -1.0,
                 span / 24.0 < 1.0 ? 1.0 : std::round(span / 24.0), 1.0);
    gantry.Panel(mat::Gantry(), f.At(0.31, right, kBeamHigh), f.At(0.31, left, kBeamHigh),
                 f.At(0.31, left, kBeamLow), f.At(0.31, right, kBeamLow), f.along,
                 span / 24.0 < 1.0 ? 1.0 : std::round(span / 24.0), 1.0);
    gantry.Panel(mat::Steel(), f.At(-0.3, left, kBeamLow), f.At(-0.3, right, kBeamLow),
                 f.At(0.3, right, kBeamLow), f.At(0.3, left, kBeamLow), kUp * -1.0);
    writer.Mesh("GANTRY.MTS", gantry);
    writer.Instance("GANTRY", "GANTRY.MTS", "");
    TrackMesh lights;
    lights.Panel(mat::StartLights(), f.At(-0.33, -1.6, kBeamLow - 0.02), f.At(-0.33, 1.6, kBeamLow - 0.02),
                 f.At(-0.33, 1.6, kBeamLow - 0.82), f.At(-0.33, -1.6, kBeamLow - 0.82), f.along * -1.0);
    writer.Mesh("STLITE.MTS", lights);
    writer.Instance("STLITE", "STLITE.MTS", "");
    TrackMesh glow;
    glow.Panel(mat::StartGlow(), f.At(-0.45, -2.0, kBeamLow + 0.2), f.At(-0.45, 2.0, kBeamLow + 0.2),
               f.At(-0.45, 2.0, kBeamLow - 1.05), f.At(-0.45, -2.0, kBeamLow - 1.05), f.along * -1.0);
    writer.Mesh("STGLOW.MTS", glow);
    writer.Instance("STGLOW", "STGLOW.MTS", "");
}

// The offset beyond which a structure beside the track stands clear of the barrier over a stretch.
double ClearOffset(const TrackGeometry& geometry, double s0, double s1, int side) {
    double most = 0.0;
    for (double s = s0; s <= s1 + 1e-9; s += std::max(1.0, (s1 - s0) / 16.0)) {
        const CrossSection c = geometry.At(s);
        most = std::max(most, c.sides[side].groundEnd);
    }
    return most;
}

// Grandstands beside the elements that ask for them: seats full of people under a roof, an advertising wall
// in front. The stand carries the crowd's sound, its roof the air horns.
void AddGrandstands(const TrackGeometry& geometry, const Land& land, SceneWriter& writer,
                    std::vector<Footprint>& taken) {
    const CircuitDescription& d = geometry.Description();
    int count = 0;
    for (int e = 0; e < static_cast<int>(d.elements.size()); ++e) {
        const CircuitElement& element = d.elements[static_cast<size_t>(e)];
        for (int side = 0; side < 2; ++side) {
            if (!element.stand[side]) {
                continue;
            }
            const double middle = geometry.Line().ElementStart(e) + 0.5 * element.length;
            const double length = std::min(80.0, 0.8 * element.length + 20.0);
            double offset = ClearOffset(geometry, middle - 0.5 * length, middle + 0.5 * length, side) + 2.0;
            // Beside the pits the stand faces the garages from across the track; it never stands on them.
            const PitLayout& pits = geometry.Pits();
            if (pits.present && side == pits.side && e == 0) {
                offset = std::max(offset, pits.apronOuter + pits.garageDepth + 6.0);
            }
            Frame f = FrameAt(geometry, middle, side, offset, 0.0);
            // On the outside of a turn the straight stand's ends would come nearer: it follows the chord.
            double base = 1e9;
            for (double a : {-0.5 * length, 0.0, 0.5 * length}) {
                for (double x : {0.0, 9.0}) {
                    const V3 p = f.At(a, x, 0.0);
                    base = std::min(base, land.Y(p.x, p.z));
                }
            }
            f.origin.y = base;
            constexpr int kRows = 10;
            constexpr double kRowRise = 0.45;
            constexpr double kRowDepth = 0.8;
            constexpr double kFrontWall = 1.6;
            const double depth = kRows * kRowDepth;
            const double topBack = kFrontWall + kRows * kRowRise;
            const double h = 0.5 * length;
            TrackMesh stand;
            // The seats, one sloping face of rows.
            stand.Panel(mat::Crowd(), f.At(-h, 0.0, kFrontWall), f.At(h, 0.0, kFrontWall),
                        f.At(h, depth, topBack), f.At(-h, depth, topBack),
                        Unit(kUp * kRowDepth + f.out * -kRowRise), length / 8.0, kRows / 8.0);
            SidePanel(stand, mat::WallAds(count), f, f.At(-h, 0.0, kFrontWall), f.At(h, 0.0, kFrontWall),
                      f.At(h, 0.0, -1.0), f.At(-h, 0.0, -1.0), f.out * -1.0,
                      length / TrackTextureScale::kWallBoards, 1.0);
            FrameBox(stand, mat::Concrete(), f, -h, h, 0.0, depth, -1.0, topBack, 6.0, kFaceBack);
            for (double a : {-h, h}) {
                const V3 n = a < 0.0 ? f.along * -1.0 : f.along;
                stand.Quad(mat::Concrete(), {f.At(a, 0.0, -1.0), 0.0, 1.0, n},
                           {f.At(a, depth, -1.0), 1.0, 1.0, n}, {f.At(a, depth, topBack), 1.0, 0.0, n},
                           {f.At(a, 0.0, kFrontWall), 0.0, 0.5, n}, n);
            }
            const std::string name = NumberedName("GRANDSTAND", count);
            writer.Mesh(name + ".MTS", stand);
            writer.Instance(name, name + ".MTS", "  SPECIAL2=(1)\n");
            // The roof on columns along the back, reaching out over the front rows.
            TrackMesh roof;
            constexpr double kRoofBack = 3.8;
            constexpr double kRoofFront = 3.0;
            for (double a = -h; a <= h + 1e-6; a += length / 4.0) {
                FrameBox(roof, mat::Steel(), f, a - 0.2, a + 0.2, depth - 0.2, depth + 0.2, topBack,
                         topBack + kRoofBack, 0.0);
            }
            const V3 rb0 = f.At(-h - 1.0, depth + 0.4, topBack + kRoofBack);
            const V3 rb1 = f.At(h + 1.0, depth + 0.4, topBack + kRoofBack);
            const V3 rf1 = f.At(h + 1.0, -1.0, topBack + kRoofFront);
            const V3 rf0 = f.At(-h - 1.0, -1.0, topBack + kRoofFront);
            const V3 slope = Unit(Cross(rb1 - rb0, rf0 - rb0));
            const V3 upward = slope.y > 0.0 ? slope : slope * -1.0;
            roof.Panel(mat::Roof(), rf0, rf1, rb1, rb0, upward, length / 8.0, 1.0);
            roof.Panel(mat::Steel(), rf1, rf0, rb0, rb1, upward * -1.0, length / 8.0, 1.0);
            const std::string roofName = NumberedName("STANDROOF", count);
            writer.Mesh(roofName + ".MTS", roof);
            writer.Instance(roofName, roofName + ".MTS", "  SPECIAL2=(2)\n");
            const V3 c = f.At(0.0, 0.5 * depth, 0.0);
            taken.push_back({c.x, c.z, h + 12.0});
            ++count;
        }
    }
}

// Marshal posts on the outside of every turn and along the long straights, light towers along the main
// straight opposite the pits.
void AddPostsAndTowers(const TrackGeometry& geometry, const Land& land, SceneWriter& writer,
                       std::vector<Footprint>& taken) {
    const CircuitDescription& d = geometry.Description();
    int posts = 0;
    for (int e = 0; e < static_cast<int>(d.elements.size()); ++e) {
        const CircuitElement& element = d.elements[static_cast<size_t>(e)];
        std::vector<std::pair<double, int>> places;
        const double start = geometry.Line().ElementStart(e);
        if (element.kind == CircuitElement::kArc) {
            places.emplace_back(start + 0.5 * element.length, element.angle > 0.0 ? kSideRight : kSideLeft);
        } else if (element.length > 350.0) {
            const PitLayout& pits = geometry.Pits();
            const int side = pits.present && e == 0 && pits.side == kSideRight ? kSideLeft : kSideRight;
            places.emplace_back(start + 0.5 * element.length + (e == 0 ? 0.3 * element.length : 0.0), side);
        }
        for (const auto& [s, side] : places) {
            const double offset = ClearOffset(geometry, s - 2.0, s + 2.0, side) + 1.5;
            Frame f = FrameAt(geometry, s, side, offset, 0.0);
            f.origin.y = land.Y(f.origin.x, f.origin.z);
            TrackMesh post;
            FrameBox(post, mat::Marshal(), f, -1.0, 1.0, 0.0, 2.0, -0.5, 2.6, 0.0,
                     kFaceFront | kFaceBack | kFaceStart | kFaceEnd);
            FrameBox(post, mat::Steel(), f, -1.2, 1.2, -0.2, 2.2, 2.6, 2.75, 0.0);
            const std::string name = NumberedName("MARSHAL", posts++);
            writer.Mesh(name + ".MTS", post);
            writer.Instance(name, name + ".MTS", "  LODOUT=(400)\n");
            taken.push_back({f.origin.x, f.origin.z, 5.0});
        }
    }
    // Light towers behind the stands of the main straight, every 110 m.
    const PitLayout& pits = geometry.Pits();
    const int side = pits.present && pits.side == kSideRight ? kSideLeft : kSideRight;
    const CircuitElement& first = d.elements.front();
    const double begin = -d.startDistance + 40.0;
    const double end = first.length - d.startDistance - 40.0;
    int towers = 0;
    for (double s = begin; s <= end; s += 110.0) {
        const double offset = ClearOffset(geometry, s - 2.0, s + 2.0, side) + 14.0;
        Frame f = FrameAt(geometry, s, side, offset, 0.0);
        f.origin.y = land.Y(f.origin.x, f.origin.z);
        TrackMesh tower;
        FrameBox(tower, mat::Steel(), f, -0.4, 0.4, -0.4, 0.4, -1.0, 24.0, 0.0);
        FrameBox(tower, mat::Steel(), f, -2.6, 2.6, -0.6, 0.0, 24.0, 26.6, 0.0,
                 kFaceTop | kFaceBack | kFaceStart | kFaceEnd);
        tower.Panel(mat::Lamps(), f.At(2.6, -0.6, 26.6), f.At(-2.6, -0.6, 26.6), f.At(-2.6, -0.6, 24.0),
                    f.At(2.6, -0.6, 24.0), f.out * -1.0, 3.0, 1.0);
        const std::string name = NumberedName("LTOWER", towers++);
        writer.Mesh(name + ".MTS", tower);
        writer.Instance(name, name + ".MTS", "");
        taken.push_back({f.origin.x, f.origin.z, 4.0});
    }
}

// A bridge over the middle of the elements that ask for one: a deck with advertising on both faces, on two
// piers beyond the barriers. It makes a sound zone of its own.
void AddBridges(const TrackGeometry& geometry, const Land& land, SceneWriter& writer) {
    const CircuitDescription& d = geometry.Description();
    int bridges = 0;
    for (int e = 0; e < static_cast<int>(d.elements.size()); ++e) {
        if (!d.elements[static_cast<size_t>(e)].bridge) {
            continue;
        }
        const double s = geometry.Line().ElementStart(e) + 0.5 * d.elements[static_cast<size_t>(e)].length;
        const CrossSection c = geometry.At(s);
        const double left = -(c.sides[kSideLeft].groundEnd + 2.0);
        const double right = c.sides[kSideRight].groundEnd + 2.0;
        const Frame f = FrameAt(geometry, s, kSideRight, 0.0, 0.0);
        constexpr double kClear = 6.5;
        constexpr double kDeck = 1.4;
        TrackMesh bridge;
        FrameBox(bridge, mat::Concrete(), f, -1.5, 1.5, left, right, kClear, kClear + kDeck, 6.0,
                 kFaceTop | kFaceFront | kFaceBack);
        const double span = right - left;
        const double repeats = std::max(1.0, std::round(span / 16.0));
        // The banner starts on the left of whoever faces it, as the gantry's does.
        bridge.Panel(mat::Bridge(), f.At(-1.5, left, kClear + kDeck), f.At(-1.5, right, kClear + kDeck),
                     f.At(-1.5, right, kClear), f.At(-1.5, left, kClear), f.along * -1.0, repeats, 1.0);
        bridge.Panel(mat::Bridge(), f.At(1.5, right, kClear + kDeck), f.At(1.5, left, kClear + kDeck),
                     f.At(1.5, left, kClear), f.At(1.5, right, kClear), f.along, repeats, 1.0);
        bridge.Panel(mat::Steel(), f.At(-1.5, left, kClear), f.At(-1.5, right, kClear),
                     f.At(1.5, right, kClear), f.At(1.5, left, kClear), kUp * -1.0, repeats, 1.0);
        for (double x : {left, right}) {
            const V3 foot = f.At(0.0, x, 0.0);
            const double ground = land.Y(foot.x, foot.z) - f.origin.y;
            FrameBox(bridge, mat::Steel(), f, -0.8, 0.8, x - 0.8, x + 0.8, ground - 0.5, kClear, 0.0,
                     kFaceFront | kFaceBack | kFaceStart | kFaceEnd);
        }
        const std::string name = NumberedName("BRIDGE", bridges++);
        writer.Mesh(name + ".MTS", bridge);
        writer.Instance(name, name + ".MTS", "  SPECIAL2=(5)\n");
    }
}

// Trees in groves on the land beside the circuit, kept off the track, its ground and the buildings; moveable,
// named "LPTREE%03d", so that the wind can sway them.
void AddTrees(const TrackGeometry& geometry, const Land& land, SceneWriter& writer,
              const std::vector<Footprint>& taken) {
    // Four shapes: two round trees and two pines, about their base.
    struct Shape {
        const char* file;
        double height;
    };
    const Shape shapes[4] = {
        {"TREEA.MTS", 11.0}, {"TREEB.MTS", 15.0}, {"PINEA.MTS", 13.0}, {"PINEB.MTS", 18.0}};
    for (int k = 0; k < 4; ++k) {
        TrackMesh tree;
        const double h = shapes[k].height;
        if (k < 2) {
            tree.Cylinder(mat::Bark(), {0.0, -0.5, 0.0}, 0.35, 0.22, 0.45 * h + 0.5, 6, false);
            tree.Blob(mat::Leaves(), {0.0, 0.62 * h, 0.0}, {0.3 * h, 0.4 * h, 0.3 * h}, 5, 8);
        } else {
            tree.Cylinder(mat::Bark(), {0.0, -0.5, 0.0}, 0.3, 0.15, 0.3 * h + 0.5, 5, false);
            tree.Cylinder(mat::Pine(), {0.0, 0.18 * h, 0.0}, 0.24 * h, 0.0, 0.5 * h, 8);
            tree.Cylinder(mat::Pine(), {0.0, 0.48 * h, 0.0}, 0.17 * h, 0.0, 0.52 * h, 8);
        }
        writer.Mesh(shapes[k].file, tree);
    }
    double minX = 0.0;
    double minZ = 0.0;
    double maxX = 0.0;
    double maxZ = 0.0;
    geometry.Line().Bounds(minX, minZ, maxX, maxZ);
    constexpr double kReach = 200.0; // trees stand within this far of the track's ground
    constexpr double kSpacing = 17.0;
    // Trees per kilometre of lap, at most.
    constexpr double kTreesPerKm = 75.0;
    struct Place {
        V3 at;
        int shape;
        double yaw;
        int group;
    };
    std::vector<Place> places;
    Rng rng(2002);
    for (double z = minZ - kReach; z <= maxZ + kReach; z += kSpacing) {
        for (double x = minX - kReach; x <= maxX + kReach; x += kSpacing) {
            const double px = x + rng.Range(-0.45, 0.45) * kSpacing;
            const double pz = z + rng.Range(-0.45, 0.45) * kSpacing;
            const double pick = rng.Uniform();
            const int shape = static_cast<int>(rng.Below(4));
            const double yaw = rng.Range(0.0, 2.0 * std::numbers::pi);
            // Groves: trees where the noise is high, few elsewhere.
            const double grove = TileNoise(px / 140.0, pz / 140.0, 1 << 16, 2, 99);
            if (pick > (grove - 0.45) * 2.5) {
                continue;
            }
            double s = 0.0;
            double lateral = 0.0;
            land.Nearest(px, pz, s, lateral);
            const CrossSection c = geometry.At(s);
            const double edge = c.sides[lateral >= 0.0 ? kSideRight : kSideLeft].groundEnd;
            const double away = std::fabs(lateral) - edge;
            if (away < 9.0 || away > kReach) {
                continue;
            }
            bool clear = true;
            for (const Footprint& t : taken) {
                if ((px - t.x) * (px - t.x) + (pz - t.z) * (pz - t.z) < t.radius * t.radius) {
                    clear = false;
                    break;
                }
            }
            if (clear) {
                places.push_back({{px, land.Y(px, pz), pz},
                                  shape,
                                  yaw,
                                  static_cast<int>(c.centre.s / geometry.Length() * 8.0) % 8});
            }
        }
    }
    // Spread over the whole land: every so many of the places when there are more than the lap's share.
    const size_t most = static_cast<size_t>(kTreesPerKm * geometry.Length() / 1000.0);
    const size_t count = std::min(places.size(), most);
    for (size_t i = 0; i < count; ++i) {
        const Place& p = places[i * places.size() / count];
        char name[24];
        std::snprintf(name, sizeof name, "LPTREE%03d", static_cast<int>(i));
        char group[16];
        std::snprintf(group, sizeof group, "WOODS%02d", p.group);
        writer.Instance(name, shapes[p.shape].file, "  MOVEABLE=TRUE\n  LODOUT=(600)\n" + Pose(p.at, p.yaw),
                        true, group);
    }
}

// The sky box: a dome about the circuit's middle, drawn behind everything with the far clip of a sky
// (PLANES 4); two cloud layers of four tiles each, the rain layer clear until the weather brings it in.
void AddSky(const TrackGeometry& geometry, SceneWriter& writer) {
    // Far enough that the cloud layers end inside it, near enough for the sky's far clip of 10 km.
    constexpr double kRadius = 8000.0;
    constexpr int kSides = 24;
    constexpr int kRings = 10;
    constexpr double kBelow = 8.0 * std::numbers::pi / 180.0; // the dome reaches this far below the horizon
    constexpr double kHorizonV = 216.0 / 256.0;  // the picture's horizon row
    TrackMesh dome;
    // Ring 0 lies below the horizon, ring 1 on it; the rings above crowd towards the horizon (elevation
    // growing with the square of the ring's number), where the picture's rows do too: the far hills take a
    // degree or two, the zenith a single point.
    auto corner = [&](int ring, int side) {
        const double k = ring == 0 ? 0.0 : static_cast<double>(ring - 1) / (kRings - 1);
        const double elevation = ring == 0 ? -kBelow : 0.5 * std::numbers::pi * k * k;
        const double azimuth = 2.0 * std::numbers::pi * side / kSides;
        const V3 d{std::cos(elevation) * std::cos(azimuth), std::sin(elevation),
                   std::cos(elevation) * std::sin(azimuth)};
        const double v = ring == 0 ? 1.0 : (1.0 - k) * kHorizonV;
        return TrackMesh::Corner{d * kRadius, 2.0 * side / kSides, v, d * -1.0};
    };
    for (int r = 0; r < kRings; ++r) {
        for (int s = 0; s < kSides; ++s) {
            const TrackMesh::Corner a = corner(r, s);
            const TrackMesh::Corner b = corner(r, s + 1);
            const TrackMesh::Corner c = corner(r + 1, s + 1);
            const TrackMesh::Corner d = corner(r + 1, s);
            const V3 inward = Unit(a.n + b.n + c.n + d.n);
            if (r == kRings - 1) {
                dome.Triangle(mat::Sky(), a, b, d, inward);
            } else {
                dome.Quad(mat::Sky(), a, b, c, d, inward);
            }
        }
    }
    writer.Mesh("SKYBOXI.MTS", dome);
    double minX = 0.0;
    double minZ = 0.0;
    double maxX = 0.0;
    double maxZ = 0.0;
    geometry.Line().Bounds(minX, minZ, maxX, maxZ);
    const V3 middle{0.5 * (minX + maxX), geometry.Line().At(0.0).y - 20.0, 0.5 * (minZ + maxZ)};
    // The sky places the dome at its position plus the eye's times the positioning share (0.96 by default):
    // about the origin, the dome stays centred near the eye wherever it is on the circuit.
    writer.Instance(kSkyBoxName, "SKYBOXI.MTS", Pose({0.0, middle.y, 0.0}, 0.0) + "  PLANES=(4)\n");
    for (const bool rain : {false, true}) {
        TrackMesh layer;
        // Wide enough that their edges lie low over the far hills, inside the dome.
        constexpr double kTile = 4000.0;
        const double height = rain ? 520.0 : 560.0;
        const uint32_t colour = rain ? 0x00FFFFFFu : 0xFFFFFFFFu;
        for (int t = 0; t < 4; ++t) {
            const double x0 = (t % 2 == 0 ? -1.0 : 0.0) * kTile;
            const double z0 = (t / 2 == 0 ? -1.0 : 0.0) * kTile;
            const V3 down{0.0, -1.0, 0.0};
            layer.Quad(mat::Cloud(rain, t), {{x0, height, z0}, 0.0, 0.0, down},
                       {{x0 + kTile, height, z0}, 1.0, 0.0, down},
                       {{x0 + kTile, height, z0 + kTile}, 1.0, 1.0, down},
                       {{x0, height, z0 + kTile}, 0.0, 1.0, down}, down, colour);
        }
        const char* name = rain ? "CLOUDRNY" : "CLOUDSNY";
        writer.Mesh(std::string(name) + ".MTS", layer);
        writer.Instance(name, std::string(name) + ".MTS", Pose(middle, 0.0) + "  PLANES=(4)\n");
    }
}

// The turning sign beside the track past the start line: a mesh with two bones whose animation places them
// in the world (a mesh with bones is drawn where its bones are), started by the scene and looping.
void AddSign(const TrackGeometry& geometry, const Land& land, SceneWriter& writer) {
    constexpr double kPoleHeight = 5.0;
    constexpr double kBoardWidth = 4.0;
    constexpr double kBoardHeight = 1.5;
    constexpr int kTurnKeys = 9;
    constexpr float kKeysPerSecond = 2.0f;
    const PitLayout& pits = geometry.Pits();
    const int side = pits.present && pits.side == kSideRight ? kSideLeft : kSideRight;
    const double s = 60.0;
    const double offset = ClearOffset(geometry, s - 3.0, s + 3.0, side) + 4.0;
    const Frame f = FrameAt(geometry, s, side, offset, 0.0);
    const V3 at{f.origin.x, land.Y(f.origin.x, f.origin.z), f.origin.z};
    TrackMesh mesh;
    mesh.Bone("POLE");
    mesh.Box(mat::Steel(), {0.0, 0.0, 0.0}, {0.3, kPoleHeight, 0.3}, 0.0);
    mesh.Bone("BOARD");
    mesh.Box(mat::Sign(), {0.0, -0.5 * kBoardHeight, 0.0}, {kBoardWidth, kBoardHeight, 0.2}, 0.0);
    writer.Mesh("SIGN.MTS", mesh);
    AnmAnimation turn;
    turn.name = "SIGN";
    turn.keysPerSecond = kKeysPerSecond;
    AnmChannel pole{"POLE", 0, {AnmKey{}}};
    pole.keys[0].position[0] = static_cast<float>(at.x);
    pole.keys[0].position[1] = static_cast<float>(at.y);
    pole.keys[0].position[2] = static_cast<float>(at.z);
    AnmChannel board{"BOARD", 1, {}};
    for (int k = 0; k < kTurnKeys; ++k) {
        AnmKey key =
            AnmRotation(0.0f, 1.0f, 0.0f, static_cast<float>(2.0 * std::numbers::pi * k / (kTurnKeys - 1)));
        key.position[0] = static_cast<float>(at.x);
        key.position[1] = static_cast<float>(at.y + kPoleHeight + 0.5 * kBoardHeight);
        key.position[2] = static_cast<float>(at.z);
        board.keys.push_back(key);
    }
    turn.channels = {pole, board};
    writer.File("SIGN.ANM", WriteAnm(turn));
    writer.Instance("SIGN", "SIGN.MTS",
                    "  MOVEABLE=TRUE\n  SHADOWCASTER=TRUE\n  ANIMFILE=SIGN.ANM AUTOSTART=TRUE\n");
}

} // namespace

// The TV helicopter "HELICOPTER": a small mesh with one bone, which its flight loop carries round a level
// circle over the middle of the circuit, nose along the flight, its rotor disc of the material "HELI".
// Race control plays the loop in step with the session clock, so the scene does not start it.
void AddHelicopter(const TrackGeometry& geometry, SceneWriter& writer) {
    constexpr double kRotorRadius = 5.0;
    constexpr double kCruise = 35.0; // m/s along the circle
    TrackMesh mesh;
    mesh.Bone("HELICOPTER");
    // The cabin, its tail boom (behind: +z, the nose at -z), the fin and the skids.
    mesh.Box(mat::Steel(), {0.0, 0.0, -0.5}, {1.8, 1.9, 4.0}, 0.0);
    mesh.Box(mat::Steel(), {0.0, 0.9, 3.5}, {0.4, 0.5, 5.0}, 0.0);
    mesh.Box(mat::Steel(), {0.0, 0.9, 5.8}, {0.15, 1.6, 0.8}, 0.0);
    mesh.Box(mat::Steel(), {0.0, 1.9, -0.3}, {0.4, 0.4, 0.4}, 0.0);
    for (const double x : {-1.0, 1.0}) {
        mesh.Box(mat::Steel(), {x, -0.5, -0.5}, {0.12, 0.12, 3.6}, 0.0);
    }
    const double top = 2.35;
    const V3 up{0.0, 1.0, 0.0};
    mesh.Quad(mat::Rotor(), {{-kRotorRadius, top, -kRotorRadius}, 0.0, 0.0, up},
              {{-kRotorRadius, top, kRotorRadius}, 0.0, 1.0, up},
              {{kRotorRadius, top, kRotorRadius}, 1.0, 1.0, up},
              {{kRotorRadius, top, -kRotorRadius}, 1.0, 0.0, up}, up);
    writer.Mesh("HELI.MTS", mesh);

    double minX = 0.0;
    double minZ = 0.0;
    double maxX = 0.0;
    double maxZ = 0.0;
    geometry.Line().Bounds(minX, minZ, maxX, maxZ);
    HelicopterLoopOptions loop;
    loop.centre[0] = static_cast<float>(0.5 * (minX + maxX));
    loop.centre[1] = static_cast<float>(geometry.Line().At(0.0).y);
    loop.centre[2] = static_cast<float>(0.5 * (minZ + maxZ));
    // Over the circuit's inner part, where the cameras along the track see it go by.
    loop.radius = static_cast<float>(std::max(60.0, 0.3 * std::min(maxX - minX, maxZ - minZ)));
    loop.height = 80.0f;
    loop.seconds = static_cast<float>(std::round(2.0 * std::numbers::pi * loop.radius / kCruise));
    loop.keys = 120;
    writer.File("HELI.ANM", WriteAnm(HelicopterLoop(loop)));
    writer.Instance("HELICOPTER", "HELI.MTS", "  MOVEABLE=TRUE\n  ANIMFILE=HELI.ANM\n");
}

void AddScenery(const TrackGeometry& geometry, const Land& land, SceneWriter& writer, TrackLayout&) {
    std::vector<Footprint> taken;
    AddPits(geometry, writer, taken);
    AddGantry(geometry, writer);
    AddGrandstands(geometry, land, writer, taken);
    AddPostsAndTowers(geometry, land, writer, taken);
    AddBridges(geometry, land, writer);
    AddSign(geometry, land, writer);
    AddHelicopter(geometry, writer);
    AddTrees(geometry, land, writer, taken);
    AddSky(geometry, writer);
}

} // namespace tools

/*
 * Finds where a car touches loose bodies, signs, other cars and the track, and answers each touch
 * with an impulse, a shift out of the overlap, sounds and sparks. CollisionPass drives the work.
 * Signs, cars and static geometry are tested with probes, segments from the last stored probe
 * origin to points on the car, while the other loose bodies are tested by their vertices against
 * the car's box. The contacts gather in one shared list, are balanced, and are then applied,
 * impulses first and depths after. The probe origin must be stored after the probes have been set
 * from the old one.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/engine.h"
#include "engine/engine_math.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "game/commentary_stats.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/state_quantiser.h"
#include "physics/collide/car_contact.h"
#include "track/ai_db.h"
#include "track/surface_material.h"
#include "vehicle/dynman.h"
#include "vehicle/hd_car.h"
#include "vehicle/loose_objects.h"
#include "vehicle/searchgrid.h"
#include "vehicle/vehicle_contact.h"

// One list serves every car: CollisionPass clears it, fills it and consumes it before it returns.
// Two cars' passes must therefore not overlap, and a contact's data does not outlive the pass that
// made it.
ContactList gContacts;

namespace {

// The probes sweep the car's motion over one all-car tick (s).
constexpr float kSweepTime = 0.025f;
// The neighbourhood of a car reaches this far (m) beyond its probes' swept origin.
constexpr float kQueryMargin = 3.2f;
// Moves below which a car is not tested against the static geometry again: an AI car 3 cm, the locally
// driven car 3 mm (squared, m^2).
constexpr float kAIStillSquared = 0.0009f;
constexpr float kLocalStillSquared = 0.000009f;
// Upright enough not to need the static test (the car's up component), and tilted beyond 45 degrees.
constexpr float kUpright = 0.95f;
constexpr float kTilted = 0.70710677f;
// Friction factors of probe contacts, and of two touching tyres.
constexpr float kProbeFriction = 0.25f;
constexpr float kTyreFriction = 0.35f;
// How much the line between two cars' centres outweighs the face normal in their contact normal.
constexpr float kCentreLineWeight = 6.0f;
// The high-detail model takes a contact's impulse as a force over one all-car tick (1/s).
constexpr float kImpulseToForce = 40.0f;
// Sound slots: a loose body's impact, the first car impact, the track's impact without a surface.
constexpr int kBodyImpactSound = 37;
constexpr int kCarImpactSound = 32;
constexpr int kTrackImpactSound = 27;
constexpr int kImpactPriority = 2;
// Sparks fly from contacts faster than 7 m/s (squared); the spark request's kind and size.
constexpr float kSparkSpeedSquared = 49.0f;
constexpr uint8_t kSparkKind = 8;
constexpr uint8_t kSparkSize = 8;
// Probes 10 and 11 are the rear top ones that the rear wing may carry.
constexpr int kRearTopProbes[2] = {10, 11};

float CollisionDot(const float (&a)[3], const float (&b)[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The world point of a car-frame point of the car.
void CarPointInWorld(const Vehicle& car, const float (&local)[3], float (&world)[3]) {
    Rotate(car.orientation, local, world);
    for (int k = 0; k < 3; ++k) {
        world[k] += car.position[k];
    }
}

// The car's body instance at the car's pose of this tick (the frame's presentation places it at the frame's
// time later), so that its probes and faces are where the car is. Returns the instance, or null.
Instance* PlaceBody(const Vehicle& car) {
    Instance* body = car.geometry.body.instance;
    if (body != nullptr) {
        float origin[3];
        CarPointInWorld(car, car.geometry.graphicsOffset, origin);
        const float angles[3] = {car.angles.pitch, car.angles.yaw, car.angles.roll};
        // A body placed many times a tick (its own pass and each neighbour's) is mostly at this very pose
        // already: its matrix stays, as placing it again would only rebuild the same one. An angle within a
        // turn is stored as it is given, so equal bits mean an equal pose.
        const Vector3 placed[2] = {body->position, body->orientation};
        // Equal bits are not enough while the matrix is out of date, so the flag must hold as
        // well. Comparing bits tells 0.0 from -0.0, which costs no more than a needless placement.
        bool same = (body->flags & Instance::kFlagWorldMatrixValid) != 0;
        for (int k = 0; k < 3 && same; ++k) {
            same = std::bit_cast<uint32_t>((&placed[0].x)[k]) == std::bit_cast<uint32_t>(origin[k]) &&
                   std::bit_cast<uint32_t>((&placed[1].x)[k]) == std::bit_cast<uint32_t>(angles[k]) &&
                   std::fabs(angles[k]) < kAngleTurn;
        }
        if (!same) {
            body->SetPositionAndOrientation(origin[0], origin[1], origin[2], angles[0], angles[1], angles[2]);
        }
    }
    return body;
}

// The car whose body the instance is (the body carries its slot as special value 1), or null.
Vehicle* CarOfInstance(const Instance* instance) {
    if (instance == nullptr || (instance->flags & Instance::kFlagSpecial1) == 0) {
        return nullptr;
    }
    // The slot number alone does not prove the match: the slot must exist and its car must own
    // this very instance, or the instance counts as no car.
    Vehicle* car =
        gDynMan.Slot(instance->special1) != nullptr ? &gDynMan.slots[instance->special1].vehicle : nullptr;
    return car != nullptr && car->geometry.body.instance == instance ? car : nullptr;
}

int SlotOf(const Vehicle& car) {
    return car.owner != nullptr ? car.owner->slotNumber : car.slotIndex;
}

// The impact sound of a contact of intensity i: its variant k (0..3 by strength, one more at random).
int ImpactVariant(float intensity) {
    // Intensity is negative for weak impacts and may pass 1, hence the clamp. An intensity of 0.5
    // gives 1.5, which rounds to 2, so the variant is 2 or 3. With the random step the result runs
    // from 0 to 4, so each base sound needs five consecutive slots. The random table is read even
    // when the sound proves too faint to play.
    const int k = std::clamp(static_cast<int>(std::lround(3.0f * intensity)), 0, 3);
    return k + (gRandomTable.Signed() > 0.0f ? 1 : 0);
}

} // namespace

// Several contacts of one car often describe the same blow, and applying each in full would
// multiply it. Impulses and depths are scaled separately, so that each sum comes down to the
// largest single value. Impulses of 300 and 100 get the factor 300 / 400 = 0.75 and become 225 and
// 75, together 300 again.
void BalanceContacts(ContactList& contacts) {
    const int count = contacts.Count();
    if (count < 2) {
        return;
    }
    float largestImpulse = 0.0f;
    float sumImpulse = 0.0f;
    float largestDepth = 0.0f;
    float sumDepth = 0.0f;
    for (int i = 0; i < count; ++i) {
        largestImpulse = std::max(largestImpulse, contacts[i].impulse);
        sumImpulse += contacts[i].impulse;
        largestDepth = std::max(largestDepth, contacts[i].depth);
        sumDepth += contacts[i].depth;
    }
    // A sum of zero or less leaves the values as they are, which also avoids a division by zero.
    const float impulseFactor = sumImpulse > 0.0f ? largestImpulse / sumImpulse : 1.0f;
    const float depthFactor = sumDepth > 0.0f ? largestDepth / sumDepth : 1.0f;
    for (int i = 0; i < count; ++i) {
        contacts[i].impulse *= impulseFactor;
        contacts[i].depth *= depthFactor;
    }
}

// Stores a wheel's spark request and keeps its bit in sparkingWheels in step with it. Kind 0
// switches the emitter off and clears the bit, so CollisionPass can skip all wheels on one test of
// the mask. An index outside 0..3 is ignored.
void Vehicle::SetEmitter(int i, uint8_t kind, uint8_t size, const float (&emitterVelocity)[3]) {
    if (i < 0 || i >= 4) {
        return;
    }
    SparkEmitter& emitter = sparkEmitters[i];
    emitter.kind = kind;
    const auto bit = static_cast<uint8_t>(1u << i);
    sparkingWheels = static_cast<uint8_t>(kind != 0 ? sparkingWheels | bit : sparkingWheels & ~bit);
    emitter.size = size;
    for (int k = 0; k < 3; ++k) {
        emitter.velocity[k] = emitterVelocity[k];
    }
}

// Bit w is set while wheel w is attached: with wheel 2 lost, the mask is 1 + 2 + 8 = 11.
// PointResponse passes it on, so the car's response to a contact depends on the wheels it still
// has.
uint32_t Vehicle::TyresOn() const {
    uint32_t on = 0;
    for (int w = 0; w < kWheelCount; ++w) {
        on |= geometry.IsPartAttached(w) ? 1u << w : 0u;
    }
    return on;
}

// The radius must cover the whole sweep, so it grows with the distance from the car to the stored
// origin: an origin 1 m away gives 1 + 3.2 = 4.2 m, unless probeDistance is larger. It is meant to
// be read before StoreProbeOrigin moves that origin to the present pose.
float Vehicle::CollisionQueryRadius() const {
    float offset[3];
    for (int k = 0; k < 3; ++k) {
        offset[k] = probeOrigin[k] - position[k];
    }
    float local[3];
    RotateBack(orientation, offset, local);
    return std::max(probeDistance, std::sqrt(CollisionDot(local, local)) + kQueryMargin);
}

// The point stored now is where the next sweep's segments start, so consecutive sweeps join
// without a gap even at high speed. Storing it before SetProbes would shrink the sweep to the
// car's own extent and lose the motion since the last step.
void Vehicle::StoreProbeOrigin() {
    CarPointInWorld(*this, wheelCentreMean, probeOrigin);
}

// Sweeps the probes over the car's motion against the given lines and leaves the hits in the
// body's probe table for a later reader. The origin is stored even when the car has no body, so
// that the next sweep does not start from an old place.
void Vehicle::CrossTimingLines(Instance* const (&lines)[kTimedLineCount]) {
    Instance* own = PlaceBody(*this);
    SetProbes(nullptr);
    StoreProbeOrigin();
    if (own == nullptr) {
        return;
    }
    // Hits left from an earlier test would otherwise be taken for crossings. Resetting
    // probesClearOn makes ProbeContacts look at the table again instead of trusting its earlier
    // finding that it was empty.
    own->ClearProbeHits(ProbeTable::kAllProbes);
    probesClearOn = nullptr;
    for (Instance* target : lines) {
        if (target == nullptr) {
            continue;
        }
        // The instance is a collision target just for the length of its own test, so each line is
        // tested alone. Null entries in the list are skipped.
        target->SetCollisionTarget(1);
        own->TestProbes(target, ProbeTable::kTestFaces);
        target->SetCollisionTarget(0);
    }
}

// Lays every probe as a segment from the stored origin to its point on the car at the present
// pose, and returns the distance a query must reach to cover them. The body must already be placed
// by PlaceBody for the segments to lie at the right place in the world. Without a body just the
// reach is computed.
float Vehicle::SetProbes(const float (*otherVelocity)[3]) {
    float origin[3];
    for (int k = 0; k < 3; ++k) {
        origin[k] = probeOrigin[k] - position[k];
        if (otherVelocity != nullptr) {
            // Shifting the start by the other object's motion over one tick makes the sweep
            // relative, so the object can be treated as standing still at its present pose. An
            // object moving at 40 m/s shifts it by 40 * 0.025 = 1 m.
            origin[k] += kSweepTime * (*otherVelocity)[k];
        }
    }
    float local[3];
    RotateBack(orientation, origin, local);
    if (Instance* instance = geometry.body.instance) {
        const float(&offset)[3] = geometry.graphicsOffset;
        ProbeSegment segment;
        // Probes are held in the frame of the body's mesh, which sits at graphicsOffset from the
        // car's own origin, so the offset is taken from both ends of the segment.
        segment.start = Vector3{local[0] - offset[0], local[1] - offset[1], local[2] - offset[2]};
        for (int i = 0; i < kProbeCount; ++i) {
            const float(&p)[3] = probePoints[i];
            segment.end = Vector3{p[0] - offset[0], p[1] - offset[1], p[2] - offset[2]};
            instance->SetProbe(segment, i);
        }
    }
    return std::max(probeDistance, std::sqrt(CollisionDot(local, local)));
}

// Decides whether the costly test against static geometry can be skipped: the car has hardly
// moved, or it stands upright and well within the drivable width of its path. A call is not free
// of effects, as it may update lastStaticTest, so it belongs once in a pass.
bool Vehicle::NeedsStaticTest() {
    float moved = 0.0f;
    for (int k = 0; k < 3; ++k) {
        moved += (lastStaticTest[k] - position[k]) * (lastStaticTest[k] - position[k]);
    }
    // A move of 2 cm is 0.0004 squared: below 0.0009, so an AI car skips the test, but above
    // 0.000009, so the locally driven car goes on.
    if (moved < kAIStillSquared && (control != kControlLocal || moved < kLocalStillSquared)) {
        return false;
    }
    for (int k = 0; k < 3; ++k) {
        // The position is stored just when the threshold has been passed, so a slow creep adds up
        // over several ticks until it triggers. It is stored even if the checks below then find no
        // test necessary.
        lastStaticTest[k] = position[k];
    }
    // This is the cosine of the tilt. Below 0.707 the test is always made; between that and 0.95,
    // about 18 degrees, it is made if a wheel is missing; above that the tilt does not matter.
    const float up = orientation.m[1][1];
    if (up < kUpright) {
        if (up < kTilted) {
            return true;
        }
        for (int w = 0; w < kWheelCount; ++w) {
            if (geometry.IsPartDetached(w)) {
                return true;
            }
        }
    }
    const Waypoint* waypoint = GetCurrentWaypoint();
    // Without a path there is no telling how far the walls are.
    if (waypoint == nullptr) {
        return true;
    }
    float offset[3];
    for (int k = 0; k < 3; ++k) {
        offset[k] = position[k] - waypoint->position[k];
    }
    // The signed distance from the path along its lateral axis. The first drivable width bounds
    // the negative side and the second the positive side.
    const float s = CollisionDot(offset, waypoint->lateral);
    const float r = probeDistance;
    float minusReach = waypoint->drivableWidths[0];
    float plusReach = waypoint->drivableWidths[1];
    // The narrowest width of the waypoint and its two neighbours counts on each side, so a track
    // that narrows just ahead or behind is noticed in time.
    for (const Waypoint* neighbour : {waypoint->previous, waypoint->next}) {
        if (neighbour != nullptr) {
            minusReach = std::min(minusReach, neighbour->drivableWidths[0]);
            plusReach = std::min(plusReach, neighbour->drivableWidths[1]);
        }
    }
    // The car is taken as a circle of radius r. With s = -4, r = 3 and a reach of 6 on the
    // negative side, 3 + 4 = 7 exceeds 6 and the test is made. Each side is checked just when the
    // circle extends over it.
    if ((s < r && r - s > minusReach) || (-r < s && s + r > plusReach)) {
        return true;
    }
    for (const Waypoint* neighbour : {waypoint->previous, waypoint->next}) {
        if (neighbour == nullptr) {
            continue;
        }
        float along[3];
        for (int k = 0; k < 3; ++k) {
            along[k] = neighbour->position[k] - waypoint->position[k];
        }
        // True when the car lies beyond the neighbour along the line to it, where the widths
        // compared above no longer describe its surroundings. With a neighbour 10 m away and the
        // car 11 m along that line, 110 exceeds 100.
        if (CollisionDot(along, offset) > CollisionDot(along, along)) {
            return true;
        }
    }
    return false;
}

CarPointResponse Vehicle::PointResponse(const float (&point)[3], const float (&normal)[3]) const {
    return CarResponseAt(*this, TyresOn(), point, normal);
}

// Tests the car against one nearby object, by a method chosen from the object's kind. Loose bodies
// other than signs add a contact to gContacts at once; signs and cars leave hits in the car's
// probe table, which ProbeContacts turns into contacts later.
void LooseObject::TestAgainstVehicle(LooseObject& record, Vehicle& car) {
    Instance* target = nullptr;
    float velocity[3] = {};
    bool moving = false;
    switch (record.kind) {
    case kKindCone:
    case kKindPost:
    case kKindWheel:
    case kKindWing:
    case kKindPart:
        // These bodies are tested by their own vertices, not by probes, so nothing below applies
        // to them.
        car.ContactLooseBody(record);
        return;
    case kKindSign:
        if (record.body == nullptr) {
            return;
        }
        target = record.instance;
        for (int k = 0; k < 3; ++k) {
            velocity[k] = static_cast<float>((&record.body->body.velocity.x)[k]);
        }
        moving = true;
        break;
    case kKindVehicle: {
        const Vehicle* other = record.vehicle;
        // A car without a slot, or whose slot is not up to date, has no pose worth testing
        // against.
        if (other == nullptr || other->owner == nullptr ||
            (other->owner->flags & VehicleSlot::kFlagUpToDate) == 0) {
            return;
        }
        target = PlaceBody(*other);
        for (int k = 0; k < 3; ++k) {
            velocity[k] = other->velocity[k];
        }
        moving = true;
        break;
    }
    case kKindFixed:
        target = record.instance;
        break;
    default:
        return;
    }
    Instance* own = PlaceBody(car);
    if (own == nullptr || target == nullptr) {
        return;
    }
    target->SetCollisionTarget(1);
    // The coming test may leave hits, so the remembered empty state of the table no longer holds.
    car.probesClearOn = nullptr;
    // Half the cars near mine are beyond my probes' sphere: the probe test would stop there, so they are
    // not set and moved for it (every test sets and moves them afresh).
    if (record.kind == kKindVehicle && !own->ProbesMayReach(target)) {
        gEngineRecords.probeHitCount = 0;
        // The mark set above must be taken off on this early way out too, or later tests would
        // still see the body as a target.
        target->SetCollisionTarget(0);
        return;
    }
    car.SetProbes(moving ? &velocity : nullptr);
    own->TestProbes(target, ProbeTable::kTestFaces);
    target->SetCollisionTarget(0);
    if (record.kind == kKindFixed) {
        // A fixed instance marks a line (timing, pit lane) for the responses its crossing raised: it never
        // pushes the car, whether or not a response took the hit.
        for (int i = 0; i < Vehicle::kProbeCount; ++i) {
            CollisionEvent event;
            if (own->GetProbeHit(i, &event) != 0 && event.hitInstance == target) {
                own->ClearProbeHits(i);
            }
        }
    }
}

// Adds at most one contact between the car's box and a loose body. A sphere check rejects distant
// bodies cheaply before the vertices are visited, and of the vertices inside the box the one
// nearest the car's centre stands for the whole overlap. A body whose faces cut the box while no
// vertex lies inside makes no contact.
void Vehicle::ContactLooseBody(LooseObject& record) {
    const LooseBody* body = record.body;
    const Instance* mesh = record.instance;
    if (body == nullptr || mesh == nullptr || mesh->firstSurface == nullptr) {
        return;
    }
    float lo[3];
    float hi[3];
    for (int k = 0; k < 3; ++k) {
        // The box is given relative to the body mesh, so graphicsOffset brings it into the car
        // frame, where the vertices are compared with it.
        lo[k] = geometry.graphicsOffset[k] + geometry.boxMin[k];
        hi[k] = geometry.graphicsOffset[k] + geometry.boxMax[k];
    }
    float offset[3];
    for (int k = 0; k < 3; ++k) {
        offset[k] = record.centre[k] - position[k];
    }
    float c[3];
    RotateBack(orientation, offset, c);
    const float rho = record.radius;
    for (int k = 0; k < 3; ++k) {
        // The box grown by the body's radius on each side: a centre farther out on a single axis
        // already rules out a touch.
        if (c[k] < lo[k] - rho || c[k] > hi[k] + rho) {
            return;
        }
    }

    // The body's vertices in the car frame: the vertex strictly inside the box nearest the car's centre.
    const Matrix3d& rb = body->body.orientation;
    const Vec3d& pb = body->body.position;
    float best[3] = {};
    // A negative value means no vertex found yet, which no squared distance can be mistaken for.
    float bestSquared = -1.0f;
    for (const MeshChunk& chunk : mesh->firstSurface->chunks) {
        for (const MeshVertex& v : chunk.vertices) {
            const Vec3d world = pb + rb * Vec3d(v.position.x, v.position.y, v.position.z);
            const float d[3] = {static_cast<float>(world.x) - position[0],
                                static_cast<float>(world.y) - position[1],
                                static_cast<float>(world.z) - position[2]};
            float p[3];
            RotateBack(orientation, d, p);
            if (!(p[0] > lo[0] && p[0] < hi[0] && p[1] > lo[1] && p[1] < hi[1] && p[2] > lo[2] &&
                  p[2] < hi[2])) {
                continue;
            }
            const float squared = CollisionDot(p, p);
            if (bestSquared < 0.0f || squared < bestSquared) {
                bestSquared = squared;
                for (int k = 0; k < 3; ++k) {
                    best[k] = p[k];
                }
            }
        }
    }
    if (bestSquared < 0.0f) {
        return;
    }

    Contact& contact = *gContacts.New();
    // No probe made this contact. The -1 keeps it from indexing the probes' spark emitters in
    // CollisionPass.
    contact.probe = -1;
    contact.kind = record.kind;
    contact.other = &record;
    float push[3];
    // The push is the shift, in the car frame, that takes the car off the vertex. Its length
    // becomes the depth and its direction the normal, so the normal points the way the car has to
    // move.
    BoxVertexPush(lo, hi, probeRadius, best, push);
    const float depth = std::sqrt(CollisionDot(push, push));
    contact.depth = depth;
    if (depth > 0.0f) {
        const float unit[3] = {push[0] / depth, push[1] / depth, push[2] / depth};
        Rotate(orientation, unit, contact.normal);
    } else {
        // A push of zero length has no direction, and dividing by it would fail, so the car's
        // contact normal takes the world's up axis here.
        contact.normal[1] = 1.0f;
    }
    // When the car moves by the push, the vertex moves by minus the push as seen from the car, so
    // this is where it ends up in the car frame.
    const float touch[3] = {best[0] - push[0], best[1] - push[1], best[2] - push[2]};
    CarPointInWorld(*this, touch, contact.point);

    const CarPointResponse own = PointResponse(contact.point, contact.normal);
    double bodyNormalVelocity = 0.0;
    double bodyInverseMass = 0.0;
    Vec3d bodyTangent;
    body->body.PointResponse(Vec3d(contact.point[0], contact.point[1], contact.point[2]),
                             Vec3d(contact.normal[0], contact.normal[1], contact.normal[2]),
                             bodyNormalVelocity, bodyInverseMass, &bodyTangent);
    const float tangent[3] = {own.tangent[0] - static_cast<float>(bodyTangent.x),
                              own.tangent[1] - static_cast<float>(bodyTangent.y),
                              own.tangent[2] - static_cast<float>(bodyTangent.z)};
    // Velocities enter as the car's minus the body's, while the inverse masses add up, as both
    // parties yield to the impulse. The result is the impulse on the car; the body later gets its
    // negative.
    const ContactImpulse impulse =
        BoxContactImpulse(own.normalVelocity - static_cast<float>(bodyNormalVelocity),
                          own.inverseMass + static_cast<float>(bodyInverseMass), tangent, contact.normal);
    contact.impulse = impulse.magnitude;
    for (int k = 0; k < 3; ++k) {
        contact.impulseDir[k] = impulse.direction[k];
    }
}

// Turns the hits in the body's probe table into contacts with their normal, depth and impulse, and
// clears each hit it has used so that it is not answered again in the next pass. The contacts are
// added to those of the loose bodies already in gContacts.
void Vehicle::ProbeContacts() {
    Instance* instance = geometry.body.instance;
    // Most steps no probe hit anything: nothing tested the probes since they held no hit, or the table says
    // so without its entries being read.
    if (instance == nullptr || instance == probesClearOn) {
        return;
    }
    if (instance->ProbeHitCount() == 0) {
        // Remembering the instance spares later calls the look at the table. Whoever tests this
        // body's probes must reset probesClearOn, or the new hits go unseen.
        probesClearOn = instance;
        return;
    }
    const VehiclePart& rearWing = geometry.parts[VehicleGeometry::kRearWing];
    const bool rearWingOff = rearWing.instance == nullptr || rearWing.attached == 0;
    for (int i = 0; i < kProbeCount; ++i) {
        CollisionEvent event;
        if (instance->GetProbeHit(i, &event) == 0) {
            continue;
        }
        // With the rear wing gone these two probes stand for a part that is no longer there, so
        // their hits are dropped. This applies just to cars whose rearWingProbes is set.
        if ((i == kRearTopProbes[0] || i == kRearTopProbes[1]) && rearWingProbes != 0 && rearWingOff) {
            instance->ClearProbeHits(i);
            continue;
        }
        Contact& contact = *gContacts.New();
        contact.probe = i;
        float tip[3];
        CarPointInWorld(*this, probePoints[i], tip);
        const float hit[3] = {event.hitPoint.x, event.hitPoint.y, event.hitPoint.z};
        float n[3] = {event.normal.x, event.normal.y, event.normal.z};
        float reach[3];
        for (int k = 0; k < 3; ++k) {
            // The contact lies midway between the probe's tip and the point where it met the
            // surface, the middle of the overlap.
            contact.point[k] = (tip[k] + hit[k]) * 0.5f;
            reach[k] = hit[k] - tip[k];
        }
        float friction = kProbeFriction;

        Vehicle* otherCar = CarOfInstance(event.hitInstance);
        LooseObject* sign = nullptr;
        if (otherCar != nullptr) {
            // The first probes belong to the wheels and share their indices, so a hit of probe i
            // can be checked as wheel i against the other car's wheels.
            if (i < kWheelCount) {
                float own[3];
                CarPointInWorld(*this, wheels[i].centre, own);
                for (const LightWheel& wheel : otherCar->wheels) {
                    float theirs[3];
                    CarPointInWorld(*otherCar, wheel.centre, theirs);
                    const float d[3] = {theirs[0] - own[0], theirs[1] - own[1], theirs[2] - own[2]};
                    // Two wheels touch when their centres are closer than the sum of their radii:
                    // radii of 0.33 each touch at 0.6 but not at 0.7. The point then moves midway
                    // between the centres. If several wheels pass, the last one sets the point.
                    if (wheels[i].radius + wheel.radius > std::sqrt(CollisionDot(d, d))) {
                        friction = kTyreFriction;
                        for (int k = 0; k < 3; ++k) {
                            contact.point[k] = (own[k] + theirs[k]) * 0.5f;
                        }
                    }
                }
            }
            // The normal leans on the line between the two centres; two cars at one place keep the face's.
            const float apart[3] = {position[0] - otherCar->position[0], position[1] - otherCar->position[1],
                                    position[2] - otherCar->position[2]};
            const float distance = std::sqrt(CollisionDot(apart, apart));
            if (distance > 0.0f) {
                float sum[3];
                for (int k = 0; k < 3; ++k) {
                    // With the face normal along x and the centre line along z, the sum is (1, 0,
                    // 6), which normalises to about (0.16, 0, 0.99). The cars are thus pushed
                    // apart, even where a probe struck an awkward face.
                    sum[k] = n[k] + kCentreLineWeight * apart[k] / distance;
                }
                const float length = std::sqrt(CollisionDot(sum, sum));
                for (int k = 0; k < 3; ++k) {
                    n[k] = length > 0.0f ? sum[k] / length : apart[k] / distance;
                }
            }
            contact.kind = Contact::kKindVehicle;
            // The record is what CollisionPass later uses to hand the opposite impulse and its
            // share of the depth to the other car.
            contact.other = &gLooseObjectMan.VehicleRecord(SlotOf(*otherCar));
        } else if ((sign = gLooseObjectMan.FindSignByInstance(event.hitInstance)) != nullptr) {
            contact.kind = LooseObject::kKindSign;
            contact.other = sign;
        } else {
            contact.kind = Contact::kKindTrack;
            void* link = nullptr;
            if (event.material != nullptr) {
                event.material->GetLink(link, Material::kLink1000);
            }
            contact.material = static_cast<const SurfaceMaterial*>(link);
        }
        // The depth is measured along the final normal, so it must follow the blending above. A
        // tip 0.1 m below a level surface has a reach of 0.1 straight up and a depth of 0.1.
        contact.depth = CollisionDot(reach, n);
        for (int k = 0; k < 3; ++k) {
            contact.normal[k] = n[k];
        }

        const CarPointResponse own = PointResponse(contact.point, contact.normal);
        float vn = own.normalVelocity;
        float w = own.inverseMass;
        float t[3] = {own.tangent[0], own.tangent[1], own.tangent[2]};
        // Against another car or a sign, the velocities become relative and the inverse masses add
        // up. The track adds nothing, so it acts as an immovable partner.
        if (otherCar != nullptr) {
            const CarPointResponse theirs = otherCar->PointResponse(contact.point, contact.normal);
            vn -= theirs.normalVelocity;
            w += theirs.inverseMass;
            for (int k = 0; k < 3; ++k) {
                t[k] -= theirs.tangent[k];
            }
        } else if (sign != nullptr && sign->body != nullptr) {
            double signNormalVelocity = 0.0;
            double signInverseMass = 0.0;
            Vec3d signTangent;
            sign->body->body.PointResponse(Vec3d(contact.point[0], contact.point[1], contact.point[2]),
                                           Vec3d(n[0], n[1], n[2]), signNormalVelocity, signInverseMass,
                                           &signTangent);
            vn -= static_cast<float>(signNormalVelocity);
            w += static_cast<float>(signInverseMass);
            t[0] -= static_cast<float>(signTangent.x);
            t[1] -= static_cast<float>(signTangent.y);
            t[2] -= static_cast<float>(signTangent.z);
        }
        const ContactImpulse impulse = ProbeContactImpulse(vn, w, t, contact.normal, friction);
        contact.impulse = impulse.magnitude;
        for (int k = 0; k < 3; ++k) {
            contact.impulseDir[k] = impulse.direction[k];
        }

        const bool scrapes = contact.kind == Contact::kKindVehicle ||
                             (contact.kind == Contact::kKindTrack && contact.material != nullptr &&
                              contact.material->ground.scraping);
        if (scrapes) {
            // Sliding speed and pressure both add to the loudness, and the last term mutes light
            // touches. A slide of 32 with an impulse of 512 gives 0.25 + 0.25 - 0.1 = 0.4, at a
            // pitch of 32 / 256 + 0.875 = 1.
            float o = impulse.slideSpeed / 128.0f + impulse.normalImpulse / 2048.0f - 0.1f;
            if (o > 0.0f) {
                o = std::min(o, 1.0f);
                // Just a scrape louder than the loudest so far replaces it, so its pitch and place
                // belong together with its intensity.
                if (!gSession.headless && o > sounds.scrapeIntensity) {
                    sounds.scrapeIntensity = o;
                    sounds.scrapePitch = impulse.slideSpeed / 256.0f + 0.875f;
                    const float d[3] = {contact.point[0] - position[0], contact.point[1] - position[1],
                                        contact.point[2] - position[2]};
                    RotateBack(orientation, d, sounds.scrapePosition);
                }
            }
        }
        if (otherCar != nullptr) {
            // The statistics get the impulse before BalanceContacts scales it down.
            gCommentaryStats.OnContact(SlotOf(*this), SlotOf(*otherCar), contact.impulse);
        }
        instance->ClearProbeHits(i);
    }
}

// Gives the car the contact's impulse and passes the same blow on to whatever else holds the car's
// motion: the detailed model of the local car, or the received state of a remote one. The impulse
// is negative when this car is the other party of a contact, which turns the direction round.
void Vehicle::ApplyContactImpulse(const Contact& contact, bool withDamage) {
    float impulse[3];
    for (int k = 0; k < 3; ++k) {
        impulse[k] = contact.impulse * contact.impulseDir[k];
    }
    float r[3];
    float j[3];
    // Fills in r and j, which the damage below needs, so it has to come first.
    ApplyCarImpulse(*this, contact.point, impulse, r, j);
    if (control == kControlLocal) {
        // An impulse of 100 becomes a force of 4000, which over a tick of 0.025 s gives the same
        // 100 again.
        const float spread[3] = {kImpulseToForce * impulse[0], kImpulseToForce * impulse[1],
                                 kImpulseToForce * impulse[2]};
        AddLocalCarOutsideForce(contact.point, spread);
    }
    if (withDamage && (control == kControlLocal || control == kControlAI)) {
        ApplyImpactDamage(r, j, contact.impulse);
    }
    if (control == kControlRemote && owner != nullptr && owner->RemoteVehicleState() != nullptr) {
        // The received state carries the blow until the next one arrives.
        GameMessage& state = owner->remoteState.newer;
        VehicleStateMsg message;
        // A payload that cannot be read is left as it is; just the car's own velocity has changed
        // then.
        if (message.Read(state.payload, GameMessage::kPayloadSize)) {
            float v[3];
            message.GetVelocity(v);
            for (int k = 0; k < 3; ++k) {
                v[k] += contact.impulseDir[k] * (contact.impulse * inverseMass);
            }
            message.SetVelocity(v);
            message.Write(state.payload, GameMessage::kPayloadSize);
        }
    }
}

// Moves the car out of the overlap along the normal without touching its velocity. The same shift
// must reach the detailed model or the received remote state, or the car would be put back into
// the overlap from there.
void Vehicle::ApplyContactDepth(const Contact& contact) {
    float delta[3];
    for (int k = 0; k < 3; ++k) {
        delta[k] = contact.depth * contact.normal[k];
        position[k] += delta[k];
    }
    SyncGraphics();
    if (control == kControlLocal) {
        DisplaceLocalCar(delta);
    } else if (control == kControlRemote && owner != nullptr && owner->RemoteVehicleState() != nullptr) {
        GameMessage& state = owner->remoteState.newer;
        VehicleStateMsg message;
        if (message.Read(state.payload, GameMessage::kPayloadSize)) {
            float p[3];
            EulerAngles a;
            message.GetPose(p, a);
            for (int k = 0; k < 3; ++k) {
                p[k] += delta[k];
            }
            message.SetPose(p, a);
            message.Write(state.payload, GameMessage::kPayloadSize);
        }
    }
}

// Hands a contact to the other party. The caller must have negated the impulse before, as it is
// applied here along the direction computed for the first car. The time is used by bodies alone.
void LooseObject::ApplyCarImpulse(const Contact& contact, float now) {
    if (IsBody() && body != nullptr) {
        // A resting body has to be activated before it takes the impulse.
        Activate();
        body->ApplyCarImpulse(contact.impulse, contact.point, contact.impulseDir, now);
    } else if (kind == kKindVehicle && vehicle != nullptr) {
        vehicle->ApplyContactImpulse(contact, true);
    }
}

// One car's whole collision step: gather contacts, balance them, apply impulses with their sounds
// and sparks, then resolve the overlaps. Just local and AI cars run it; a remote car is moved by
// the contacts of the cars that hit it. The scrape sound is reset before that check, so a car that
// leaves early does not keep an old scrape.
void Vehicle::CollisionPass() {
    // The pass's loudest scrape is heard; headless nobody hears, and the sound state is left alone.
    if (!gSession.headless) {
        sounds.scrapeIntensity = 0.0f;
        sounds.scrapePitch = 1.0f;
        for (float& v : sounds.scrapePosition) {
            v = 0.0f;
        }
    }
    if ((control != kControlLocal && control != kControlAI) || owner == nullptr ||
        (owner->flags & VehicleSlot::kFlagUpToDate) == 0) {
        return;
    }

    // The wheels' spark emitters join the probes' requests.
    if (geometry.partEmitterFlag != 0) {
        // Last step's requests are wiped just when some were made, so quiet cars skip the loop.
        geometry.partEmitterFlag = 0;
        for (PartEmitter& emitter : geometry.partEmitters) {
            emitter.count = 0;
        }
    }
    for (int w = 0; w < kWheelCount && sparkingWheels != 0; ++w) {
        const SparkEmitter& spark = sparkEmitters[w];
        if (spark.kind == 0) {
            continue;
        }
        // The wheels' emitters follow the probes' in the same array, so wheel 1 uses entry
        // kProbeCount + 1 and never collides with a probe's sparks.
        PartEmitter& emitter = geometry.partEmitters[kProbeCount + w];
        emitter.count = spark.kind;
        emitter.spread = spark.size;
        for (int k = 0; k < 3; ++k) {
            emitter.velocity[k] = spark.velocity[k];
        }
        geometry.partEmitterFlag = 1;
    }

    gContacts.Clear();
    // Comes before the static test because each object test sets the probes afresh with that
    // object's velocity. The static test then sets them once more without one.
    gSearchGrid.TestNearObjects(this, position, CollisionQueryRadius());
    if (NeedsStaticTest()) {
        const float reach = SetProbes(nullptr);
        if (Instance* body = PlaceBody(*this)) {
            int tested = 0;
            gSearchGrid.TestNearStatic(body, position, reach, &tested);
            if (tested != 0) {
                // Just a test that really took place can have left hits; otherwise the remembered
                // empty table still holds.
                probesClearOn = nullptr;
            }
        }
    }
    // From here on the old origin is gone: every probe of this pass has been set from it, and the
    // next pass sweeps from the present pose.
    StoreProbeOrigin();
    ProbeContacts();
    BalanceContacts(gContacts);

    // Taken before any impulse is applied, so that the sparks depend on the speed at which the car
    // arrived and not on what the first contact left of it.
    const float speedSquared = CollisionDot(velocity, velocity);
    for (int i = 0; i < gContacts.Count(); ++i) {
        Contact& contact = gContacts[i];
        ApplyContactImpulse(contact, true);
        const float a = std::fabs(contact.impulse);
        // The car has had its part, so from here the contact carries the opposite impulse for the
        // other party. The strength for the sound was saved above without its sign.
        contact.impulse = -contact.impulse;
        int sound = -1;
        float intensity = 0.0f;
        bool spark = false;
        if (contact.kind >= LooseObject::kKindCone && contact.kind <= LooseObject::kKindPart) {
            if (contact.other != nullptr) {
                contact.other->ApplyCarImpulse(contact, lastUpdateTime);
            }
            sound = kBodyImpactSound;
            // Loose bodies are heard from an impulse just above 6, and at full volume from 105.
            intensity = (a - 5.0f) * 0.01f;
        } else if (contact.kind == Contact::kKindVehicle) {
            if (contact.other != nullptr) {
                contact.other->ApplyCarImpulse(contact, lastUpdateTime);
            }
            // Car impacts need far more: an impulse of 1000 is silent, 3000 gives 0.5 and 5000 or
            // more is full volume.
            intensity = (a - 1000.0f) * 0.00025f;
            sound = kCarImpactSound + ImpactVariant(intensity);
            spark = gPlayerFile.vehicleSparks.value != 0 && speedSquared > kSparkSpeedSquared;
        } else if (contact.kind == Contact::kKindTrack) {
            const int base = contact.material != nullptr ? contact.material->sounds[2] : kTrackImpactSound;
            intensity = (a - 1000.0f) * 0.00025f;
            sound = base + ImpactVariant(intensity);
            spark = contact.material != nullptr && contact.material->ground.sparks != 0 &&
                    contact.probe >= 0 && speedSquared > kSparkSpeedSquared;
        }
        if (sound >= 0 && intensity > 0.01f) {
            intensity = std::min(intensity, 1.0f);
            // A slot already playing at least as loud is left alone, so a weak contact does not
            // cut off a strong one.
            if (sounds.SlotVolume(sound) < intensity) {
                const float d[3] = {contact.point[0] - position[0], contact.point[1] - position[1],
                                    contact.point[2] - position[2]};
                float local[3];
                RotateBack(orientation, d, local);
                sounds.TriggerAt(sound, kImpactPriority, intensity, 1.0f, local);
            }
        }
        if (spark && contact.probe >= 0 && contact.probe < kProbeCount) {
            PartEmitter& emitter = geometry.partEmitters[contact.probe];
            emitter.count = kSparkKind;
            emitter.spread = kSparkSize;
            for (int k = 0; k < 3; ++k) {
                // The sparks take half the car's velocity, lean slightly along the normal and get
                // 2 m/s upward. At 20 m/s over level ground that is 10 forward and 0.5 + 2 = 2.5
                // up, plus half of the car's own vertical speed.
                emitter.velocity[k] = (velocity[k] + contact.normal[k]) * 0.5f + (k == 1 ? 2.0f : 0.0f);
            }
            geometry.partEmitterFlag = 1;
        }
    }

    // The depth is shared by mass: the lighter party gives way more.
    for (int i = 0; i < gContacts.Count(); ++i) {
        Contact& contact = gContacts[i];
        const bool shared = contact.kind != Contact::kKindTrack && contact.other != nullptr;
        float share = 0.0f;
        if (shared) {
            float otherMass = 0.0f;
            if (contact.other->IsBody() && contact.other->body != nullptr) {
                otherMass = static_cast<float>(contact.other->body->body.mass);
            } else if (contact.other->vehicle != nullptr) {
                otherMass = contact.other->vehicle->mass;
            }
            const float total = otherMass + mass;
            // The other party's share grows with this car's mass: for a depth of 0.1 between a car
            // of 600 and a body of 200 it is 0.075, and the car moves the remaining 0.025. A party
            // whose mass is not found counts as 0 and takes the whole depth.
            share = total > 0.0f ? contact.depth * mass / total : 0.0f;
            contact.depth -= share;
        }
        ApplyContactDepth(contact);
        if (shared) {
            // The normal points the way this car moves, so the other party's share is negative and
            // sends it the opposite way.
            contact.depth = -share;
            contact.other->ApplyCarPenetration(contact);
        }
    }
}

/*
 * Dents the drawn mesh of a vehicle part by replaying a time-sorted list of impacts, repairs and
 * resets. The sphere file read first gives how far vertices may move and which volumes they must
 * stay out of; building then records each engine vertex's rest state, its limit and the triangles
 * that shade it. A new event, or a change of the shown time, applies what follows or starts again
 * from rest, since an impact works on the positions left by those before it. Positions are written
 * straight into the engine's vertices, and one closing pass then redoes normals and colours and
 * uploads them. The records keep raw pointers into the part's surfaces, so those must stay in
 * place until the mesh is freed or rebuilt.
 */
#include "presentation/deformable_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/file_line.h"
#include "core/text_file.h"
#include "engine/draw_utils.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "presentation/vehgfx.h"

namespace {

// Corners closer than this (m) share a position.
constexpr float kSamePointSquared = 0.000025f;
// The unsquared form of the distance above (0.005 * 0.005 = 0.000025), used to widen a triangle's
// z range; the two must change together, or the search window would miss corners that the distance
// test accepts.
constexpr float kSamePoint = 0.005f;

float Dot(const float (&a)[3], const float (&b)[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

float DistanceSquared(const float (&a)[3], const float (&b)[3]) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Dot(d, d);
}

void Load(const Vector3& v, float (&out)[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

void Store(const float (&v)[3], Vector3& out) {
    out.x = v[0];
    out.y = v[1];
    out.z = v[2];
}

// (b - a) x (c - a) of three engine vertices.
void Cross(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c, float (&out)[3]) {
    const float u[3] = {b.position.x - a.position.x, b.position.y - a.position.y,
                        b.position.z - a.position.z};
    const float v[3] = {c.position.x - a.position.x, c.position.y - a.position.y,
                        c.position.z - a.position.z};
    out[0] = u[1] * v[2] - u[2] * v[1];
    out[1] = u[2] * v[0] - u[0] * v[2];
    out[2] = u[0] * v[1] - u[1] * v[0];
}

// Returns false and leaves the vector as it was when its length is zero; the negated comparison
// also catches a NaN length.
bool Normalise(float (&v)[3]) {
    const float length = std::sqrt(Dot(v, v));
    if (!(length > 0.0f)) {
        return false;
    }
    for (float& c : v) {
        c /= length;
    }
    return true;
}

bool Finite(const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) {
            return false;
        }
    }
    return true;
}

// No car measures a kilometre: a limit, radius or coordinate beyond this is damage to the file. Below it
// every square, and the square of a sum of two, stays a finite float.
constexpr float kLongestLength = 1000.0f;

// The comparison is written so that NaN fails it too: NaN <= limit is false, and the negation then
// rejects the value.
bool Usable(const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!(std::fabs(values[i]) <= kLongestLength)) {
            return false;
        }
    }
    return true;
}

} // namespace

// The defaults are set before the file is opened, so a failed read leaves a usable result: a limit
// of 1 m and no spheres. True means only that the file was read; lines with unusable numbers are
// skipped without failing it.
bool DeformRestrictions::Read(const char* path) {
    defaultLimitSquared = 1.0f;
    restrictions.clear();
    forceFields.clear();
    TextFile file;
    if (path == nullptr || path[0] == '\0' || !file.OpenRead(path, 1)) {
        return false;
    }
    // The first pass counts the spheres so that the second never grows the tables.
    FileLine line;
    // These counts are upper limits, because a line with the right key may still hold values the
    // second pass refuses. The size checks there stop the tables from growing past what was
    // reserved.
    size_t restrictionCount = 0;
    size_t forceFieldCount = 0;
    while (file.GetLine(line.line, FileLine::kSize) != nullptr) {
        if (line.ProcessStr() != kLineNormal) {
            continue;
        }
        restrictionCount += line.FindKey("RestrictionSphere") ? 1 : 0;
        forceFieldCount += line.FindKey("ForceFieldSphere") ? 1 : 0;
    }
    restrictions.reserve(restrictionCount);
    forceFields.reserve(forceFieldCount);
    file.Rewind();
    // The limit given to the spheres that follow. A RestrictionLimit line holds until the next
    // one, so its place in the file matters: limit 0.2, sphere A, limit 0.05, sphere B gives A
    // 0.04 and B 0.0025 as squares. Spheres before the first such line get 1 m.
    float limitSquared = 1.0f;
    while (file.GetLine(line.line, FileLine::kSize) != nullptr) {
        if (line.ProcessStr() != kLineNormal) {
            continue;
        }
        float value = 0.0f;
        // Negative limits are refused because squaring would turn them into positive ones. Unlike
        // the running limit, this one holds for the whole mesh wherever it stands, and the last
        // valid line wins.
        if (line.GetFloats("DefaultLimit", &value) && Usable(&value, 1) && value >= 0.0f) {
            defaultLimitSquared = value * value;
        }
        if (line.GetFloats("RestrictionLimit", &value) && Usable(&value, 1) && value >= 0.0f) {
            limitSquared = value * value;
        }
        float s[4] = {};
        if (line.GetFloats("RestrictionSphere", &s[0], &s[1], &s[2], &s[3]) && Usable(s, 4) && s[3] >= 0.0f &&
            restrictions.size() < restrictionCount) {
            Restriction r;
            std::memcpy(r.centre, s, sizeof r.centre);
            r.radiusSquared = s[3] * s[3];
            r.limitSquared = limitSquared;
            restrictions.push_back(r);
        }
        if (line.GetFloats("ForceFieldSphere", &s[0], &s[1], &s[2], &s[3]) && Usable(s, 4) && s[3] >= 0.0f &&
            forceFields.size() < forceFieldCount) {
            ForceField f;
            std::memcpy(f.centre, s, sizeof f.centre);
            f.radius = s[3];
            forceFields.push_back(f);
        }
    }
    file.Close();
    return true;
}

// Position and impulse are compared bit for bit, so only an exact repeat of an event counts as the
// same one; two hits that differ in the last bit are separate.
bool DeformEvent::operator==(const DeformEvent& other) const {
    return kind == other.kind && time == other.time &&
           std::memcmp(position, other.position, sizeof position) == 0 &&
           std::memcmp(impulse, other.impulse, sizeof impulse) == 0 && impulseLength == other.impulseLength;
}

int32_t DeformableMesh::VertexCount() const {
    int32_t count = 0;
    for (const Surface& s : surfaces_) {
        count += static_cast<int32_t>(s.vertices.size());
    }
    return count;
}

// Subtracts the rest position and multiplies by the transposed rest orientation, which for a
// rotation is its inverse. A part that is not relative uses the point unchanged.
void DeformableMesh::ToPartFrame(const float (&point)[3], float (&out)[3]) const {
    if (part_ == nullptr || part_->relative == 0) {
        std::memcpy(out, point, sizeof out);
        return;
    }
    // The difference is taken in full before the output is written, since Build passes the same
    // array as input and output and the loop would otherwise read coordinates it had already
    // replaced.
    const float d[3] = {point[0] - part_->restPosition[0], point[1] - part_->restPosition[1],
                        point[2] - part_->restPosition[2]};
    const float(&m)[3][3] = part_->restOrientation.m;
    for (int i = 0; i < 3; ++i) {
        out[i] = m[0][i] * d[0] + m[1][i] * d[1] + m[2][i] * d[2];
    }
}

// Must run while the part is undented, because the positions, normals and colours it finds become
// the rest state that later dents are measured from. With no part or no instance the mesh stays
// empty, and the other methods then have no vertices to move.
void DeformableMesh::Build(const DeformRestrictions& restrictions, VehiclePart* part) {
    Free();
    part_ = part;
    if (part == nullptr || part->instance == nullptr) {
        return;
    }
    // Worked on as a copy, because the centres are turned into this part's frame while the
    // caller's restrictions stay as they are.
    std::vector<DeformRestrictions::Restriction> local = restrictions.restrictions;
    for (DeformRestrictions::Restriction& r : local) {
        ToPartFrame(r.centre, r.centre);
    }
    for (MeshSurface* s = part->instance->firstSurface; s != nullptr; s = s->next) {
        Surface& surface = surfaces_.emplace_back();
        surface.surface = s;
        for (MeshChunk& chunk : s->chunks) {
            for (MeshVertex& v : chunk.vertices) {
                Vertex& record = surface.vertices.emplace_back();
                record.vertex = &v;
                Load(v.position, record.rest);
                Load(v.normal, record.restNormal);
                record.restColour = v.color;
                // Starts at the default and can only become tighter: of all the spheres holding
                // the vertex the smallest limit wins, whatever their order. With a default of 1
                // and spheres of 0.04 and 0.0025 the vertex ends at 0.0025, that is 5 cm.
                record.limitSquared = restrictions.defaultLimitSquared;
                for (const DeformRestrictions::Restriction& r : local) {
                    if (DistanceSquared(record.rest, r.centre) < r.radiusSquared &&
                        r.limitSquared < record.limitSquared) {
                        record.limitSquared = r.limitSquared;
                    }
                }
            }
        }
        // The sort has to come before the triangle search, which needs ascending z, and before the
        // force fields take the addresses of records, which sorting would leave pointing at other
        // vertices.
        std::sort(surface.vertices.begin(), surface.vertices.end(),
                  [](const Vertex& a, const Vertex& b) { return a.rest[2] < b.rest[2]; });

        // The triangles that shade each vertex: found among the records in the triangle's z range by binary
        // search, so the lookup is not quadratic in the vertex count.
        for (const MeshFace& face : s->faces) {
            if (face.chunk == nullptr) {
                continue;
            }
            const int32_t count = face.chunk->VertexCount();
            // An index at or past the chunk's vertex count would read beyond its vertices, so such
            // a face shades nothing.
            if (face.vertices[0] >= count || face.vertices[1] >= count || face.vertices[2] >= count) {
                continue;
            }
            Triangle triangle;
            float corner[3][3];
            for (int k = 0; k < 3; ++k) {
                triangle.corners[k] = &face.chunk->vertices[face.vertices[k]];
                Load(triangle.corners[k]->position, corner[k]);
            }
            float normal[3];
            Cross(*triangle.corners[0], *triangle.corners[1], *triangle.corners[2], normal);
            // A triangle without area has no direction to shade with and is left out.
            if (!Normalise(normal)) {
                continue;
            }
            // The file's face normal settles which side is outside. Where the corner order gives
            // the opposite direction, the sign is kept with the triangle, so that Finish can work
            // out the normal from the moved corners and still face the same way.
            if (face.normalIndex >= 0 && static_cast<size_t>(face.normalIndex) < s->normals.size()) {
                float fileNormal[3];
                Load(s->normals[static_cast<size_t>(face.normalIndex)].n, fileNormal);
                if (Dot(normal, fileNormal) < 0.0f) {
                    triangle.sign = -1.0f;
                    for (float& c : normal) {
                        c = -c;
                    }
                }
            }
            // Only records in this z range can touch a corner. Corners at z 0.10, 0.12 and 0.20
            // give 0.095 to 0.205.
            const float zLow = std::min({corner[0][2], corner[1][2], corner[2][2]}) - kSamePoint;
            const float zHigh = std::max({corner[0][2], corner[1][2], corner[2][2]}) + kSamePoint;
            auto first = std::lower_bound(surface.vertices.begin(), surface.vertices.end(), zLow,
                                          [](const Vertex& v, float z) { return v.rest[2] < z; });
            // The place the triangle will take if a record uses it. It is appended only after the
            // loop, so an unused triangle leaves no gap and the stored indices stay right.
            const int32_t index = static_cast<int32_t>(triangles_.size());
            bool used = false;
            for (auto it = first; it != surface.vertices.end() && it->rest[2] <= zHigh; ++it) {
                Vertex& record = *it;
                bool touches = false;
                // Matching is by position, not by index, so vertices of this surface that were
                // split at one point all receive the triangle and are shaded alike.
                for (const float(&c)[3] : corner) {
                    touches |= DistanceSquared(record.rest, c) < kSamePointSquared;
                }
                // A face turned towards the part's origin does not shade its outside.
                if (!touches || record.triangleCount == kMaxTriangles || Dot(normal, record.rest) <= 0.0f) {
                    continue;
                }
                // A triangle whose normal equals, bit for bit, one the record already has is not
                // added. Otherwise a flat area cut into many triangles would outweigh its
                // neighbours in the summed normal and use up the record's limited places.
                bool seen = false;
                for (int t = 0; t < record.triangleCount && !seen; ++t) {
                    const Triangle& other = triangles_[static_cast<size_t>(record.triangles[t])];
                    float otherNormal[3];
                    Cross(*other.corners[0], *other.corners[1], *other.corners[2], otherNormal);
                    Normalise(otherNormal);
                    for (float& c : otherNormal) {
                        c *= other.sign;
                    }
                    seen = std::memcmp(otherNormal, normal, sizeof normal) == 0;
                }
                if (!seen) {
                    record.triangles[record.triangleCount++] = index;
                    used = true;
                }
            }
            if (used) {
                triangles_.push_back(triangle);
            }
        }
    }

    // The vertices each force field can reach: those whose rest lies within its radius plus their limit.
    for (const DeformRestrictions::ForceField& f : restrictions.forceFields) {
        // Filled only now that the surfaces are complete, because the field keeps pointers to
        // records, and a growing vector would move them.
        ForceField& field = forceFields_.emplace_back();
        ToPartFrame(f.centre, field.centre);
        field.radius = f.radius;
        // The first pass counts and the second fills, so the list is allocated once at its exact
        // size.
        for (int pass = 0; pass < 2; ++pass) {
            size_t reach = 0;
            for (Surface& surface : surfaces_) {
                for (Vertex& record : surface.vertices) {
                    // A vertex farther away than this cannot be pushed into the sphere, as its
                    // displacement is capped. With a radius of 0.5 and a squared limit of 0.04,
                    // vertices resting within 0.7 m are listed.
                    const float within = f.radius + std::sqrt(record.limitSquared);
                    if (DistanceSquared(record.rest, field.centre) < within * within) {
                        if (pass == 0) {
                            ++reach;
                        } else {
                            field.vertices.push_back(&record);
                        }
                    }
                }
            }
            if (pass == 0) {
                field.vertices.reserve(reach);
            }
        }
    }
    time_ = 0.0f;
    eventCount_ = 0;
}

// Drops the records without touching the engine's vertices, so a dented part stays dented; Clear
// is what puts the shape back.
void DeformableMesh::Free() {
    part_ = nullptr;
    time_ = 0.0f;
    surfaces_.clear();
    triangles_.clear();
    forceFields_.clear();
    eventCount_ = 0;
}

// Takes point and impulse in the frame the part's rest placement is given in, and stores them in
// the part's own. An impulse of zero or non-finite length, or a non-finite time or position, is
// dropped here, before it could spoil vertex positions.
void DeformableMesh::AddImpact(float time, const float (&point)[3], const float (&impulse)[3]) {
    DeformEvent event;
    event.kind = DeformEvent::kImpact;
    event.time = time;
    ToPartFrame(point, event.position);
    if (part_ != nullptr && part_->relative != 0) {
        // The impulse turns with the part; its length stays.
        const float(&m)[3][3] = part_->restOrientation.m;
        for (int i = 0; i < 3; ++i) {
            event.impulse[i] = m[0][i] * impulse[0] + m[1][i] * impulse[1] + m[2][i] * impulse[2];
        }
    } else {
        std::memcpy(event.impulse, impulse, sizeof event.impulse);
    }
    // Measured on the impulse as given, since the rotation does not change it. An overflow in the
    // squares gives infinity, which the next test refuses.
    event.impulseLength = std::sqrt(Dot(impulse, impulse));
    if (!(event.impulseLength > 0.0f) || !std::isfinite(event.impulseLength) || !std::isfinite(time) ||
        !Finite(event.position, 3)) {
        return;
    }
    AddEvent(event);
}

// Keeps the list sorted by time, which the replay loops rely on to stop at the first later event.
// An event already stored is not applied a second time; the mesh is only brought to its time.
void DeformableMesh::AddEvent(const DeformEvent& event) {
    for (int32_t i = 0; i < eventCount_; ++i) {
        if (events_[i] == event) {
            DeformTo(event.time, -1);
            return;
        }
    }
    if (eventCount_ == kMaxEvents) {
        // The least event goes: the weakest impact, or a repair or reset that follows a repair or reset
        // (it changes nothing the one before did not); other repairs and resets are kept.
        int32_t drop = 0;
        float least = 0.0f;
        // Lower keys go first and the earlier of equals loses. The list impact 0.3, repair, impact
        // 0.1, repair, repair has keys 0.3, 1.7e38, 0.1, 1.7e38 and -1, so the last repair goes. A
        // dropped impact's dent can remain visible until the mesh is next rebuilt from rest, as
        // the replay no longer contains it.
        for (int32_t i = 0; i < eventCount_; ++i) {
            const DeformEvent& e = events_[i];
            float key = e.impulseLength;
            if (e.kind == DeformEvent::kPitRepair) {
                const bool follows = i > 0 && (events_[i - 1].kind == DeformEvent::kPitRepair ||
                                               events_[i - 1].kind == DeformEvent::kReset);
                key = follows ? -1.0f : 1.7e38f;
            } else if (e.kind == DeformEvent::kReset) {
                // A reset at the head of the list is redundant as well, because a replay begins at
                // rest. One that follows a repair is not, since a repair may leave shallow dents.
                const bool follows = i == 0 || events_[i - 1].kind == DeformEvent::kReset;
                key = follows ? -1.0f : 1.7e38f;
            }
            if (i == 0 || key < least) {
                least = key;
                drop = i;
            }
        }
        std::move(events_ + drop + 1, events_ + eventCount_, events_ + drop);
        --eventCount_;
    }
    // Goes behind events of the same time, so equal times keep their order of arrival: into 1, 2,
    // 2, 5 a new 2 is placed at index 3.
    int32_t at = 0;
    while (at < eventCount_ && events_[at].time <= event.time) {
        ++at;
    }
    // Moved from the back because the two ranges overlap. The eviction above guarantees the free
    // place at the end.
    std::move_backward(events_ + at, events_ + eventCount_, events_ + eventCount_ + 1);
    events_[at] = event;
    ++eventCount_;
    if (event.time < time_) {
        // A late event (its time is before what the mesh shows): rebuilt from rest to the mesh's own time,
        // so the event dents at once and nothing the mesh showed is taken back.
        const float now = time_;
        time_ = event.time;
        RestoreRest();
        for (int32_t i = 0; i < eventCount_ && events_[i].time <= now; ++i) {
            const DeformEvent& e = events_[i];
            if (e.kind == DeformEvent::kImpact) {
                ApplyImpact(e);
            } else if (e.kind == DeformEvent::kPitRepair) {
                ApplyRepair();
            } else {
                RestoreRest();
            }
        }
        time_ = now;
        Finish();
        return;
    }
    DeformTo(event.time, at);
}

// Brings the mesh to a time in either direction. Going forward, the argument names the event to
// start with, and a negative one has it looked up as the first later than the mesh's own time.
void DeformableMesh::DeformTo(float time, int32_t first) {
    bool changed = false;
    // Dents cannot be undone one by one, as limits and force fields discard where a vertex would
    // have gone. Going back over an event therefore means a replay from rest. At time 10 with
    // events at 4 and 8, going to 9 changes only the clock, while going to 6 restores the rest and
    // applies the event at 4.
    if (time < time_) {
        bool passed = false;
        for (int32_t i = 0; i < eventCount_ && !passed; ++i) {
            passed = events_[i].time > time && events_[i].time <= time_;
        }
        if (!passed) {
            time_ = time;
            return;
        }
        RestoreRest();
        changed = true;
        first = 0;
    } else if (first < 0) {
        first = 0;
        while (first < eventCount_ && events_[first].time <= time_) {
            ++first;
        }
    }
    time_ = time;
    for (int32_t i = std::max(first, 0); i < eventCount_ && events_[i].time <= time; ++i) {
        const DeformEvent& e = events_[i];
        if (e.kind == DeformEvent::kImpact) {
            ApplyImpact(e);
        } else if (e.kind == DeformEvent::kPitRepair) {
            ApplyRepair();
        } else {
            RestoreRest();
        }
        changed = true;
    }
    // Shading and upload run once after all the events, and not at all when only the time changed.
    if (changed) {
        Finish();
    }
}

// Returns to the undented shape and forgets the events but keeps the records, so new impacts can
// follow without another Build.
void DeformableMesh::Clear() {
    RestoreRest();
    time_ = 0.0f;
    eventCount_ = 0;
    Finish();
}

// Uses the impulse directly as the displacement at the point of impact, fading linearly to nothing
// at the radius, which grows with the impulse. Distances are taken from the present positions
// rather than the rest, so the order of impacts affects the result.
void DeformableMesh::ApplyImpact(const DeformEvent& event) {
    MarkVerticesMoved();
    const float radius = event.impulseLength + kImpactRadiusAdd;
    const float radiusSquared = radius * radius;
    for (Surface& surface : surfaces_) {
        for (Vertex& record : surface.vertices) {
            float at[3];
            Load(record.vertex->position, at);
            const float distanceSquared = DistanceSquared(at, event.position);
            if (!(distanceSquared < radiusSquared)) {
                continue;
            }
            // At a radius of 1.0 a vertex 0.25 away takes a share of 0.75, so an impulse of 0.4
            // along z moves it by 0.3.
            const float share = 1.0f - std::sqrt(distanceSquared) / radius;
            float moved[3];
            for (int k = 0; k < 3; ++k) {
                moved[k] = at[k] + share * event.impulse[k];
            }
            const float d[3] = {moved[0] - record.rest[0], moved[1] - record.rest[1],
                                moved[2] - record.rest[2]};
            // The limit holds for the whole displacement from rest, not for a single impact, so
            // repeated hits cannot add up beyond it. A first move of 0.3 against a squared limit
            // of 0.04 is scaled by sqrt(0.04 / 0.09), about 0.667, and ends 0.2 from rest. A limit
            // of zero pins the vertex.
            const float displacementSquared = Dot(d, d);
            if (displacementSquared > record.limitSquared) {
                const float scale = std::sqrt(record.limitSquared / displacementSquared);
                for (int k = 0; k < 3; ++k) {
                    moved[k] = record.rest[k] + d[k] * scale;
                }
            }
            Store(moved, record.vertex->position);
        }
    }
    // Runs after the limits, on the positions they left. A correction here only shortens the
    // displacement from rest, so the limit still holds afterwards. Vertices still at rest are
    // skipped, even inside a sphere.
    for (const ForceField& field : forceFields_) {
        const float radiusSq = field.radius * field.radius;
        for (Vertex* record : field.vertices) {
            float at[3];
            Load(record->vertex->position, at);
            if (std::memcmp(at, record->rest, sizeof at) == 0 ||
                !(DistanceSquared(at, field.centre) < radiusSq)) {
                continue;
            }
            const float restDistanceSquared = DistanceSquared(record->rest, field.centre);
            if (restDistanceSquared < radiusSq) {
                // Already inside at rest: it may come no nearer the centre than it was.
                if (DistanceSquared(at, field.centre) < restDistanceSquared) {
                    Store(record->rest, record->vertex->position);
                }
                continue;
            }
            // Back along rest -> here to where the line enters the sphere (the root nearer the rest).
            const float line[3] = {at[0] - record->rest[0], at[1] - record->rest[1], at[2] - record->rest[2]};
            const float fromCentre[3] = {record->rest[0] - field.centre[0], record->rest[1] - field.centre[1],
                                         record->rest[2] - field.centre[2]};
            // Solves |rest + t * line - centre| = radius for t as a quadratic. For a sphere of
            // radius 0.5 at the origin, a rest at z = 1 and a vertex pushed to z = 0.2, a is 0.64,
            // b is -1.6 and c is 0.75; the root is 0.8, t is 0.625 and the vertex stops at z =
            // 0.5.
            const float a = Dot(line, line);
            const float b = 2.0f * Dot(fromCentre, line);
            const float c = restDistanceSquared - radiusSq;
            // Rounding on a line that barely grazes the sphere could make this slightly negative,
            // and the square root would then give NaN.
            const float discriminant = std::max(b * b - 4.0f * a * c, 0.0f);
            const float t = std::clamp((-b - std::sqrt(discriminant)) / (2.0f * a), 0.0f, 1.0f);
            float entry[3];
            for (int k = 0; k < 3; ++k) {
                entry[k] = record->rest[k] + t * line[k];
            }
            Store(entry, record->vertex->position);
        }
    }
}

// Pulls deep dents back along their own direction to the repaired depth and leaves shallower ones
// alone, so a second repair straight after the first has practically nothing left to do.
void DeformableMesh::ApplyRepair() {
    MarkVerticesMoved();
    for (Surface& surface : surfaces_) {
        for (Vertex& record : surface.vertices) {
            float at[3];
            Load(record.vertex->position, at);
            const float d[3] = {at[0] - record.rest[0], at[1] - record.rest[1], at[2] - record.rest[2]};
            const float lengthSquared = Dot(d, d);
            if (lengthSquared > kRepairedDepth * kRepairedDepth) {
                const float scale = kRepairedDepth / std::sqrt(lengthSquared);
                for (int k = 0; k < 3; ++k) {
                    at[k] = record.rest[k] + d[k] * scale;
                }
                Store(at, record.vertex->position);
            }
        }
    }
}

// Writes back the exact stored bits, which lets Finish recognise an undamaged vertex by comparing
// bytes. Only positions are restored here; normals and colours stay as they were until Finish
// runs.
void DeformableMesh::RestoreRest() {
    MarkVerticesMoved();
    for (Surface& surface : surfaces_) {
        for (Vertex& record : surface.vertices) {
            Store(record.rest, record.vertex->position);
        }
    }
}

// Called at the start of each pass that writes positions: impact, repair and restore. A new pass
// that moves vertices has to do the same.
void DeformableMesh::MarkVerticesMoved() {
    for (Surface& surface : surfaces_) {
        surface.surface->MarkVerticesMoved();
    }
}

// Must follow the last position change, because a vertex's normal depends on where the other
// corners of its triangles ended up. It writes no positions itself, so the order of the records
// does not matter.
void DeformableMesh::Finish() {
    for (Surface& surface : surfaces_) {
        for (Vertex& record : surface.vertices) {
            MeshVertex& v = *record.vertex;
            float at[3];
            Load(v.position, at);
            // A vertex exactly at rest gets its file normal and colour back, even when its
            // neighbours are dented.
            if (std::memcmp(at, record.rest, sizeof at) == 0) {
                Store(record.restNormal, v.normal);
                v.color = record.restColour;
                continue;
            }
            v.color = kDentColour;
            // Adds unit normals, so a small triangle counts as much as a large one. Triangles
            // crushed to no area are left out, and if nothing remains or the sum cancels out, the
            // vertex keeps its previous normal.
            float sum[3] = {};
            for (int t = 0; t < record.triangleCount; ++t) {
                const Triangle& triangle = triangles_[static_cast<size_t>(record.triangles[t])];
                float n[3];
                Cross(*triangle.corners[0], *triangle.corners[1], *triangle.corners[2], n);
                if (Normalise(n)) {
                    for (int k = 0; k < 3; ++k) {
                        sum[k] += triangle.sign * n[k];
                    }
                }
            }
            if (Normalise(sum)) {
                Store(sum, v.normal);
            }
        }
        // Comes after the loop over the surface's records, so that the relighting finds the new
        // normals and colours in place.
        UploadVertexPositions(*surface.surface);
        RelightSurface(*surface.surface);
    }
}

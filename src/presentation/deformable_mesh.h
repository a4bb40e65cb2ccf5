#pragma once

#include <cstdint>
#include <vector>

#include "core/math_helpers.h"

struct MeshSurface;
struct MeshVertex;
struct VehiclePart;

// How far a car's vertices may be dented, from its damage file (the physics file's "DamageFile"): the
// default limit, spheres inside which a smaller limit holds, and spheres no dented vertex may enter. Built
// per car while its graphics load and freed afterwards. Coordinates in the body's frame (m).
struct DeformRestrictions {
    struct Restriction {
        float centre[3] = {};
        float radiusSquared = 0.0f;
        float limitSquared = 1.0f;
    };
    struct ForceField {
        float centre[3] = {};
        float radius = 0.0f;
    };

    float defaultLimitSquared = 1.0f;
    std::vector<Restriction> restrictions;
    std::vector<ForceField> forceFields;

    // Reads the damage file: DefaultLimit=(d), RestrictionLimit=(d) for the RestrictionSphere=(x,y,z,r) lines
    // that follow it, ForceFieldSphere=(x,y,z,r). Counts the spheres first, then reads them. A missing file
    // leaves the default limit 1 and no spheres (false); a value that is not a finite number, a negative
    // limit or radius is skipped.
    bool Read(const char* path);
};

// One deformation event of a mesh's history.
struct DeformEvent {
    static constexpr int32_t kImpact = 0;
    static constexpr int32_t kPitRepair = 1;
    static constexpr int32_t kReset = 2;

    int32_t kind = kImpact;
    float time = 0.0f;          // s
    float position[3] = {};     // m, the part's frame
    float impulse[3] = {};      // displacement at the centre (m)
    float impulseLength = 0.0f; // m

    bool operator==(const DeformEvent& other) const;
};

// One deformable piece of a car (the body, a wing or a debris part): its vertices with their rest state and
// limits, and a short time-ordered history of impacts, pit repairs and resets from which its shape at any
// moment is rebuilt from rest. The vertices are the engine's, inside the part's mesh surfaces, which must
// outlive the mesh (Free before the scene goes). Main thread only.
class DeformableMesh {
public:
    static constexpr int kMaxEvents = 20;
    static constexpr int kMaxTriangles = 7;
    // Pit repairs leave dents of at most this depth (m).
    static constexpr float kRepairedDepth = 0.075f;
    // Dents are laid this far beyond the impulse's length (m).
    static constexpr float kImpactRadiusAdd = 0.12f;
    // The colour of a dented vertex (ARGB).
    static constexpr uint32_t kDentColour = 0x00A0A0A0u;

    DeformableMesh() = default;
    DeformableMesh(const DeformableMesh&) = delete;
    DeformableMesh& operator=(const DeformableMesh&) = delete;
    // Moving keeps the vertex tables' storage, so the force fields' lists stay valid.
    DeformableMesh(DeformableMesh&&) = default;
    DeformableMesh& operator=(DeformableMesh&&) = default;

    // Lists every vertex of the part's surfaces with its limit and the triangles that shade it, and the
    // vertices each force field can reach. A null part or instance gives an empty mesh.
    void Build(const DeformRestrictions& restrictions, VehiclePart* part);
    // Forgets everything; the vertices stay where they are.
    void Free();

    // An impact at time (s) at point (m, body frame) with impulse (m): a relative part takes the point into
    // its own frame. Nothing for a zero impulse.
    void AddImpact(float time, const float (&point)[3], const float (&impulse)[3]);
    // Adds an event to the history (the 20th drops the least one first, the same event twice dents once)
    // and brings the mesh to the event's time; an event older than the mesh's time is applied without
    // taking the mesh back.
    void AddEvent(const DeformEvent& event);
    // The shape at time (s): events after the mesh's time up to time are applied from first (-1 finds it);
    // going back past an event rebuilds from rest.
    void DeformTo(float time, int32_t first);
    // Back to rest at time 0 with no history.
    void Clear();

    float Time() const { return time_; }
    int32_t EventCount() const { return eventCount_; }
    const DeformEvent& Event(int32_t i) const { return events_[i]; }
    VehiclePart* Part() const { return part_; }
    int32_t VertexCount() const;

private:
    struct Triangle {
        MeshVertex* corners[3] = {};
        float sign = 1.0f; // turns the corners' cross product outward
    };
    struct Vertex {
        MeshVertex* vertex = nullptr;
        float rest[3] = {};
        float limitSquared = 1.0f;
        float restNormal[3] = {};
        uint32_t restColour = 0;
        int32_t triangleCount = 0;
        int32_t triangles[kMaxTriangles] = {}; // into triangles_
    };
    struct Surface {
        MeshSurface* surface = nullptr;
        std::vector<Vertex> vertices; // sorted by rest z
    };
    struct ForceField {
        float centre[3] = {};
        float radius = 0.0f;
        std::vector<Vertex*> vertices;
    };

    // A point of the body frame in the part's frame (the same point for a part that is not relative).
    void ToPartFrame(const float (&point)[3], float (&out)[3]) const;
    // The three move vertices; each marks the surfaces' tight collision bounds stale first, so that the
    // next probe test makes them again from the vertices as they are then.
    void ApplyImpact(const DeformEvent& event);
    void ApplyRepair();
    void RestoreRest();
    void MarkVerticesMoved();
    // Uploads the surfaces and gives dented vertices the dent colour and their triangles' normal.
    void Finish();

    VehiclePart* part_ = nullptr;
    float time_ = 0.0f;
    std::vector<Surface> surfaces_;
    std::vector<Triangle> triangles_;
    std::vector<ForceField> forceFields_;
    int32_t eventCount_ = 0;
    DeformEvent events_[kMaxEvents];
};

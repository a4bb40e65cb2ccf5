#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_error.h"
#include "engine/engine_math.h"
#include "engine/view.h"

class Scene;
struct Instance;
struct Light;

// A name with what it resolved to: a group (link and adjacency lists), an instance (a group's instance
// names, the scene's instance-reference tables) or a light (a group's light entries). The target is not
// owned; null while unresolved or when nothing has the name.
struct GroupNameNode {
    static constexpr int32_t kNameSize = 16; // with the terminating NUL

    char name[kNameSize] = {}; // upper case
    void* target = nullptr;
    GroupNameNode* next = nullptr; // owned by whoever owns the list head
};

// A named part of a track scene: its top-level instances, the groups drawn with it (links) and the groups
// the camera can move into from it (adjacency), with an oriented box and a sphere around its vertices for
// culling. Made by the SCN reader, resolved and bounded at the end of loading, culled every frame, owned
// by its scene (Scene::DeleteGroup). Main thread only.
struct VisGroup {
    // Type bits.
    static constexpr uint32_t kTypeStorage = 0x40; // never drawn (SCN TYPE=STORAGE)
    static constexpr uint32_t kTypeInstance = 0x80;
    // Culling result in the low four bits.
    static constexpr uint32_t kStateInside = 0x1;
    static constexpr uint32_t kStateOutside = 0x2;
    static constexpr uint32_t kStatePartial = 0x4;
    static constexpr uint32_t kStateBeyondFar = 0x8;
    static constexpr uint32_t kStateMask = 0xF;

    static constexpr int32_t kNameSize = 16; // with the terminating NUL

    // Every field zero; clears the last-error text.
    VisGroup();
    // Frees what Release has not freed yet.
    ~VisGroup();
    VisGroup(const VisGroup&) = delete;
    VisGroup& operator=(const VisGroup&) = delete;

    // Copies and upper-cases the name and stores the type word. 0; -1 "Group name too long %s" for a name
    // of kNameSize characters or more (nothing changes). A null name stores an empty one.
    int SetName(const char* groupName, uint32_t type);

    // Append an upper-cased name to the instance, link, adjacency or light list. 0; -1 "Group name too long
    // %s" for a name of GroupNameNode::kNameSize characters or more (nothing is appended).
    int AddInstanceName(const char* instanceName);
    int AddLinkName(const char* groupName);
    int AddAdjacentName(const char* groupName);
    // A light entry names the scene light the group refers to; the light stays in the scene's lists (the
    // scene lights and frees it) and the group only keeps the reference.
    int AddLightName(const char* lightName);

    // Appends the instance at the end of the group's list as a top-level member. The instance is first
    // taken out of any list that holds it (its parent's children, the scene's ungrouped list, another
    // group's list), so that exactly one list owns it; an instance already in this group stays where it
    // is. Its child instances leave the drawn tree (its first child becomes null) but the group keeps them
    // and frees them with the group.
    void AddInstance(Instance* instance);
    // Claims, for each instance name in order, the first instance of that name in the scene's ungrouped
    // instances (and their subtrees). Names not found, and instances some group already holds, are
    // skipped.
    void ResolveInstances();
    // Sets each light entry's target to the scene light of that name (Scene::FindLight), null when absent.
    void ResolveLights();
    // Appends a light entry that refers to the light (no name).
    void AddLight(Light* light);
    // Set each node's target to Scene::FindGroup(its name); null when absent (such entries are skipped by
    // culling and camera-group search).
    void ResolveLinks();
    void ResolveAdjacent();
    // The oriented box (principal axes of the vertices), centre, radius and face planes. A group without
    // any vertex gets empty bounds: centre, corners and radius zero; it is never drawn and never holds the
    // camera.
    void ComputeBounds();
    // Cull against the view; the result goes into the low four bits of the type word and is returned.
    uint32_t CullSphere(const View& view);
    uint32_t CullBox(const View& view);
    // Deletes the instance with its first child (recursively) and, when it has a parent, its later
    // siblings: Instance::Destroy, then delete. 0; -1 when some Destroy failed (everything is freed anyway).
    static int DeleteInstanceTree(Instance* instance);
    // Frees the four name lists and deletes every instance of the group (and the children AddInstance set
    // aside). 0, or -1 when an instance could not be destroyed. The group is then empty.
    int Release();

    uint32_t State() const { return type & kStateMask; }
    bool IsStorage() const { return (type & kTypeStorage) != 0; }
    // True once ComputeBounds found no vertex.
    bool IsEmpty() const { return boundsVertexCount == 0; }
    // True when the point is inside all six box planes.
    bool Contains(const Vector3& point) const;

    Scene* scene = nullptr; // the owner
    uint32_t type = 0;
    char name[kNameSize] = {}; // upper case
    float radius = 0.0f;
    // Corners 0 to 3 around the face at one end of the box's third axis, 4 to 7 around the other, corner
    // i + 4 opposite corner i.
    Vector3 corners[8];
    Vector3 centre;
    Plane planes[6]; // faces; a point is inside when n . p + d >= 0 for all six
    GroupNameNode* instanceNames = nullptr;
    Instance* firstInstance = nullptr; // top-level members, linked as siblings; owned
    GroupNameNode* lightNames = nullptr;
    GroupNameNode* linkNames = nullptr;
    GroupNameNode* adjacentNames = nullptr;
    VisGroup* previous = nullptr;
    VisGroup* next = nullptr;
    // Vertices visited by ComputeBounds; 0 means empty bounds.
    int64_t boundsVertexCount = 0;
    // First children AddInstance took off its members' trees, each with its siblings; owned.
    std::vector<Instance*> detachedChildren;
};

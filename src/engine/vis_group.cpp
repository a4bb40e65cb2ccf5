/*
 * Collects scene instances into groups that are bounded and culled as one unit, and finds the
 * group the camera is in. Names are queued first and turned into pointers by the Resolve methods,
 * which need the owning scene that AddGroup sets. ComputeBounds then derives the box, planes and
 * sphere from the members' vertices; CullSphere, CullBox and FindCameraGroup read those results,
 * so bounds must be recomputed after members change. A group owns its member instances and their
 * detached child chains, while link, adjacent and light targets are plain pointers.
 */
#include "engine/vis_group.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/transform_routines.h"

namespace {

constexpr char kGroupNameTooLong[] = "Group name too long %s";
// Squared distance that no camera group is farther than.
constexpr float kFarSquared = 1.0e38f;

void ReportNameTooLong(const char* text) {
    char message[EngineErrorRecord::kTextSize];
    std::snprintf(message, sizeof message, kGroupNameTooLong, text);
    SetEngineErrorText(message);
}

// Copies the text upper-cased into a field of size bytes; false (nothing copied) when it does not fit.
bool CopyGroupName(const char* text, char* out, size_t size) {
    if (text == nullptr) {
        text = "";
    }
    const size_t length = std::strlen(text);
    // The terminator needs one byte, so a 16-byte field takes at most 15 characters.
    if (length >= size) {
        return false;
    }
    // The cast matters because toupper is undefined for a negative char value.
    for (size_t i = 0; i < length; ++i) {
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    }
    // Filling the rest with zeros also terminates the name and removes what a longer earlier name
    // left behind.
    std::memset(out + length, 0, size - length);
    return true;
}

// Appends at the tail, so names are later resolved in the order they were added. A null text is
// stored as an empty name and cannot reach the error report, because a length of 0 fits.
int AppendName(GroupNameNode*& head, const char* text) {
    auto* node = new GroupNameNode;
    if (!CopyGroupName(text, node->name, sizeof node->name)) {
        delete node;
        ReportNameTooLong(text);
        return kEngineError;
    }
    GroupNameNode** tail = &head;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = node;
    return kEngineOk;
}

void FreeNames(GroupNameNode*& head) {
    // The head moves on before the node is deleted, so the list is empty and reusable afterwards.
    // The targets are not freed.
    while (GroupNameNode* node = head) {
        head = node->next;
        delete node;
    }
}

// Each run overwrites the earlier targets; a name that is not found, or a group without a scene,
// gives null.
void ResolveGroupNames(Scene* scene, GroupNameNode* head) {
    for (GroupNameNode* node = head; node != nullptr; node = node->next) {
        node->target = scene != nullptr ? scene->FindGroup(node->name) : nullptr;
    }
}

// Calls visit(point) for every vertex of every surface of the top-level instances in the list; a moveable
// instance's vertices are placed by its world matrix, the others are in the world already.
template <typename Visit> void VisitVertices(Instance* first, Visit&& visit) {
    // Child instances are not descended into, which matches AddInstance taking the children off
    // its members.
    for (Instance* instance = first; instance != nullptr; instance = instance->nextSibling) {
        const bool moveable = (instance->flags & Instance::kFlagMoveable) != 0;
        for (MeshSurface* surface = instance->firstSurface; surface != nullptr; surface = surface->next) {
            for (const MeshChunk& chunk : surface->chunks) {
                for (const MeshVertex& vertex : chunk.vertices) {
                    visit(moveable ? TransformEnginePoint(vertex.position, instance->worldMatrix)
                                   : vertex.position);
                }
            }
        }
    }
}

// Unlinks the instance from a top-level list (a group's, or the chain it heads) whose head is given.
void UnlinkGroupMember(Instance*& head, Instance* instance) {
    // The caller must pass the head of the list that holds the instance, or a null head when no
    // head needs moving. The parent pointer is left alone.
    if (head == instance) {
        head = instance->nextSibling;
    }
    if (instance->previousSibling != nullptr) {
        instance->previousSibling->nextSibling = instance->nextSibling;
    }
    if (instance->nextSibling != nullptr) {
        instance->nextSibling->previousSibling = instance->previousSibling;
    }
    instance->previousSibling = nullptr;
    instance->nextSibling = nullptr;
}

bool ListHolds(const Instance* head, const Instance* instance) {
    for (const Instance* i = head; i != nullptr; i = i->nextSibling) {
        if (i == instance) {
            return true;
        }
    }
    return false;
}

// Deletes one instance with its child tree (not its siblings).
int DeleteWithChildren(Instance* instance) {
    int result = kEngineOk;
    // Children go first. Clearing firstChild keeps Destroy from meeting pointers to freed
    // children.
    if (instance->firstChild != nullptr) {
        result = VisGroup::DeleteInstanceTree(instance->firstChild);
        instance->firstChild = nullptr;
    }
    instance->Destroy();
    delete instance;
    return result;
}

} // namespace

VisGroup::VisGroup() {
    ClearEngineErrorText();
}

// Deleting a group also deletes the instances it holds.
VisGroup::~VisGroup() {
    Release();
}

// On failure both the old name and the old type stay. On success the whole type word is replaced,
// including the culling state bits kept in it.
int VisGroup::SetName(const char* groupName, uint32_t groupType) {
    if (!CopyGroupName(groupName, name, sizeof name)) {
        ReportNameTooLong(groupName);
        return kEngineError;
    }
    type = groupType;
    return kEngineOk;
}

int VisGroup::AddInstanceName(const char* instanceName) {
    return AppendName(instanceNames, instanceName);
}

int VisGroup::AddLinkName(const char* groupName) {
    return AppendName(linkNames, groupName);
}

int VisGroup::AddAdjacentName(const char* groupName) {
    return AppendName(adjacentNames, groupName);
}

int VisGroup::AddLightName(const char* lightName) {
    return AppendName(lightNames, lightName);
}

// The node carries a pointer and no name. ResolveLights skips nodes with an empty name, so this
// target survives later resolving.
void VisGroup::AddLight(Light* light) {
    auto* node = new GroupNameNode;
    node->target = light;
    GroupNameNode** tail = &lightNames;
    while (*tail != nullptr) {
        tail = &(*tail)->next;
    }
    *tail = node;
}

// Moves the instance to the end of this group's list, taking it first from its parent, the scene's
// top-level list, another group or a loose chain. Null and present members change nothing, so
// repeated calls are harmless.
void VisGroup::AddInstance(Instance* instance) {
    if (instance == nullptr || ListHolds(firstInstance, instance)) {
        return;
    }
    // Exactly one list may own the instance, or it would be freed twice: take it out of whichever holds it.
    if (Instance* oldParent = instance->parent) {
        // The parent's child list must start at the next sibling, or the parent would still reach
        // the moved instance.
        if (oldParent->firstChild == instance) {
            oldParent->firstChild = instance->nextSibling;
        }
        Instance* unusedHead = nullptr;
        UnlinkGroupMember(unusedHead, instance);
        instance->parent = nullptr;
    } else if (scene != nullptr && ListHolds(scene->firstInstance, instance)) {
        // The scene removes its own top-level instances itself; the links are then cleared here
        // before the instance is appended.
        scene->RemoveInstance(instance);
        instance->previousSibling = nullptr;
        instance->nextSibling = nullptr;
    } else {
        bool unlinked = false;
        // Without a scene there are no other groups to search, and the instance is treated as part
        // of a loose chain.
        for (VisGroup* group = scene != nullptr ? scene->firstGroup : nullptr; group != nullptr && !unlinked;
             group = group->next) {
            if (group != this && ListHolds(group->firstInstance, instance)) {
                UnlinkGroupMember(group->firstInstance, instance);
                unlinked = true;
            }
        }
        if (!unlinked) {
            // A chain the caller holds: only this instance leaves it.
            Instance* unusedHead = nullptr;
            UnlinkGroupMember(unusedHead, instance);
        }
    }
    // The members' child instances are not part of the group's tree; the group keeps them to free them.
    if (instance->firstChild != nullptr) {
        // The first child keeps its parent pointer. DeleteInstanceTree relies on that to delete
        // the whole sibling chain and not just its head.
        detachedChildren.push_back(instance->firstChild);
        instance->firstChild = nullptr;
    }
    Instance* tail = firstInstance;
    while (tail != nullptr && tail->nextSibling != nullptr) {
        tail = tail->nextSibling;
    }
    // In an empty group tail is null, so the first member correctly gets no previous sibling.
    instance->previousSibling = tail;
    instance->nextSibling = nullptr;
    if (tail == nullptr) {
        firstInstance = instance;
    } else {
        tail->nextSibling = instance;
    }
}

// Looks each name up in the scene's instances and moves what it finds into this group. The scene's
// list shrinks as this runs, so the head is read again for each name.
void VisGroup::ResolveInstances() {
    for (GroupNameNode* node = instanceNames; node != nullptr; node = node->next) {
        Instance* found = nullptr;
        if (scene != nullptr && scene->firstInstance != nullptr) {
            found = scene->firstInstance->FindByName(node->name);
        }
        node->target = found;
        if (found != nullptr) {
            AddInstance(found);
        }
    }
}

void VisGroup::ResolveLights() {
    // Nodes with an empty name come from AddLight and already hold their pointer; looking them up
    // would lose it.
    for (GroupNameNode* node = lightNames; node != nullptr; node = node->next) {
        if (node->name[0] != '\0') {
            node->target = scene != nullptr ? scene->FindLight(node->name) : nullptr;
        }
    }
}

void VisGroup::ResolveLinks() {
    ResolveGroupNames(scene, linkNames);
}

void VisGroup::ResolveAdjacent() {
    ResolveGroupNames(scene, adjacentNames);
}

// Fits an oriented box in three passes over the vertices: sums for the covariance, whose
// eigenvectors give the axes; extents along those axes; and the largest distance from the box
// centre. Members must be in place first, and a moveable instance's world matrix must be current.
void VisGroup::ComputeBounds() {
    int64_t n = 0;
    double sum[3] = {};
    double products[3][3] = {};
    VisitVertices(firstInstance, [&](const Vector3& p) {
        const double v[3] = {p.x, p.y, p.z};
        ++n;
        for (int i = 0; i < 3; ++i) {
            sum[i] += v[i];
            // The matrix is symmetric, so the upper half is enough; the lower half is mirrored
            // when the covariance is formed.
            for (int j = i; j < 3; ++j) {
                products[i][j] += v[i] * v[j];
            }
        }
    });
    boundsVertexCount = n;
    // Old results are wiped before the early return, so a group without vertices keeps no stale
    // box. Its zero planes would accept all finite points, which is why the camera search tests
    // IsEmpty first.
    radius = 0.0f;
    centre = Vector3{};
    for (Vector3& corner : corners) {
        corner = Vector3{};
    }
    for (Plane& plane : planes) {
        plane = Plane{};
    }
    if (n == 0) {
        return;
    }

    const double count = static_cast<double>(n);
    const double mean[3] = {sum[0] / count, sum[1] / count, sum[2] / count};
    double covariance[3][3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) {
            // Mean of the products minus product of the means: for coordinates 1 and 3 this is 10
            // / 2 - 2 * 2 = 1.
            covariance[i][j] = products[i][j] / count - mean[i] * mean[j];
            covariance[j][i] = covariance[i][j];
        }
    }
    // Axis k is column k of the eigenvector matrix; without the engine's routines the box is axis-aligned.
    double values[3] = {};
    double vectors[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    if (const TransformRoutines* routines = gEngineRecords.transformRoutines) {
        routines->Jacobi(covariance, values, vectors);
    }
    double axis[3][3];
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) {
            axis[k][i] = vectors[i][k];
        }
    }
    // The face planes below point inward only in a right-handed frame.
    const double handedness = axis[0][0] * (axis[1][1] * axis[2][2] - axis[1][2] * axis[2][1]) -
                              axis[0][1] * (axis[1][0] * axis[2][2] - axis[1][2] * axis[2][0]) +
                              axis[0][2] * (axis[1][0] * axis[2][1] - axis[1][1] * axis[2][0]);
    // Axes x, y and -z give a determinant of -1. Negating the third makes it +1 and leaves the box
    // the same, since the axis still lies on the same line.
    if (handedness < 0.0) {
        for (double& component : axis[2]) {
            component = -component;
        }
    }

    // The start values lie outside the float range, so the first vertex replaces both.
    double low[3] = {1.0e300, 1.0e300, 1.0e300};
    double high[3] = {-1.0e300, -1.0e300, -1.0e300};
    VisitVertices(firstInstance, [&](const Vector3& p) {
        for (int k = 0; k < 3; ++k) {
            // Extents are measured from the world origin, not from the mean, so toWorld needs no
            // offset to turn them back.
            const double along = p.x * axis[k][0] + p.y * axis[k][1] + p.z * axis[k][2];
            low[k] = std::fmin(low[k], along);
            high[k] = std::fmax(high[k], along);
        }
    });
    const auto toWorld = [&](double a, double b, double c) {
        return Vector3{static_cast<float>(a * axis[0][0] + b * axis[1][0] + c * axis[2][0]),
                       static_cast<float>(a * axis[0][1] + b * axis[1][1] + c * axis[2][1]),
                       static_cast<float>(a * axis[0][2] + b * axis[1][2] + c * axis[2][2])};
    };
    // Around the face at the low end of the third axis, then the same at its high end.
    const double faceU[4] = {low[0], low[0], high[0], high[0]};
    const double faceV[4] = {low[1], high[1], high[1], low[1]};
    // With plain axes, low (0, 0, 0) and high (2, 4, 6), corners 0 to 3 are (0, 0, 0), (0, 4, 0),
    // (2, 4, 0) and (2, 0, 0); corners 4 to 7 repeat them at z = 6. The face table depends on this
    // order.
    for (int i = 0; i < 4; ++i) {
        corners[i] = toWorld(faceU[i], faceV[i], low[2]);
        corners[i + 4] = toWorld(faceU[i], faceV[i], high[2]);
    }
    centre = toWorld((low[0] + high[0]) * 0.5, (low[1] + high[1]) * 0.5, (low[2] + high[2]) * 0.5);

    // The sphere reaches the farthest vertex, not the farthest corner, so a box corner may lie
    // outside it.
    float largest = 0.0f;
    VisitVertices(firstInstance,
                  [&](const Vector3& p) { largest = std::fmax(largest, DistanceSquared(p, centre)); });
    radius = std::sqrt(largest);

    // Each row lists three corners in an order whose cross product points into the box. For the
    // box above, row 0 has edges (0, 4, 0) and (0, 0, 6), giving (24, 0, 0), which becomes the
    // plane x >= 0; row 2 gives 2 - x >= 0.
    static constexpr int kFaces[6][3] = {{0, 1, 5}, {1, 2, 6}, {2, 3, 7}, {3, 0, 4}, {7, 4, 5}, {2, 1, 0}};
    for (int f = 0; f < 6; ++f) {
        const Vector3& a = corners[kFaces[f][0]];
        const Vector3& b = corners[kFaces[f][1]];
        const Vector3& c = corners[kFaces[f][2]];
        const Vector3 e1{b.x - a.x, b.y - a.y, b.z - a.z};
        const Vector3 e2{c.x - b.x, c.y - b.y, c.z - b.z};
        Vector3 normal{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
        // A box without extent along an axis has faces of no area: such a face constrains nothing.
        if (!(length > 0.0f)) {
            planes[f] = Plane{};
            continue;
        }
        normal = Vector3{normal.x / length, normal.y / length, normal.z / length};
        planes[f] = Plane{normal.x, normal.y, normal.z, -(normal.x * a.x + normal.y * a.y + normal.z * a.z)};
    }
}

// A point on a face counts as inside. A zeroed plane evaluates to 0 and passes, while a NaN
// coordinate fails.
bool VisGroup::Contains(const Vector3& point) const {
    for (const Plane& plane : planes) {
        if (!(plane.nx * point.x + plane.ny * point.y + plane.nz * point.z + plane.d >= 0.0f)) {
            return false;
        }
    }
    return true;
}

// Classifies the bounding sphere against the view, returning the state and also storing it in the
// type word in place of the previous one. The view's world planes must be up to date.
uint32_t VisGroup::CullSphere(const View& view) {
    type &= ~kStateMask;
    // A storage group is never drawn, and neither is one without any vertex.
    if (IsStorage() || IsEmpty()) {
        type |= kStateOutside;
        return kStateOutside;
    }
    // The view position is negated, so adding it subtracts the camera point: camera x 10 is stored
    // as -10, and a centre at 25 gives 15.
    const float dx = view.position[0] + centre.x;
    const float dy = view.position[1] + centre.y;
    const float dz = view.position[2] + centre.z;
    // Compares the sphere's nearest point: at distance 15 with radius 5 the group is beyond a far
    // distance of 8, because 10 > 8.
    if (std::sqrt(dx * dx + dy * dy + dz * dz) - radius > view.farClip) {
        type |= kStateBeyondFar;
        return kStateBeyondFar;
    }
    for (const Plane& plane : view.worldPlanes) {
        // This is the distance to the outer side of the plane. With radius 5, 6 is outside, 0 is
        // partial, and -7 passes on to the next plane.
        const float s = -(plane.nx * centre.x + plane.ny * centre.y + plane.nz * centre.z) - plane.d;
        if (s > radius) {
            type |= kStateOutside;
            return kStateOutside;
        }
        // The first crossed plane settles the result; later planes are not tested, so a partial
        // group may still lie wholly outside one of them.
        if (s > -radius) {
            type |= kStatePartial;
            return kStatePartial;
        }
    }
    type |= kStateInside;
    return kStateInside;
}

// Same contract as CullSphere, but tests the eight box corners and has no separate far-distance
// state; the far plane is simply one of the six.
uint32_t VisGroup::CullBox(const View& view) {
    type &= ~kStateMask;
    if (IsStorage() || IsEmpty()) {
        type |= kStateOutside;
        return kStateOutside;
    }
    uint32_t state = kStateInside;
    for (const Plane& plane : view.worldPlanes) {
        int marked = 0;
        for (const Vector3& p : corners) {
            if (plane.d < -(plane.nx * p.x + plane.ny * p.y + plane.nz * p.z)) {
                ++marked;
            }
        }
        // Eight corners outside one plane put the whole box outside; one to seven mean it crosses.
        // The loop stops at the first plane with a corner outside.
        if (marked != 0) {
            state = marked == 8 ? kStateOutside : kStatePartial;
            break;
        }
    }
    type |= state;
    return state;
}

// Does not repair the links of neighbours or parent, so the caller must unlink the instance or
// clear its own pointer to it.
int VisGroup::DeleteInstanceTree(Instance* instance) {
    if (instance == nullptr) {
        return kEngineOk;
    }
    // Only a child's siblings belong to the tree; a top-level instance's siblings are its list's.
    Instance* sibling = instance->parent != nullptr ? instance->nextSibling : nullptr;
    int result = DeleteWithChildren(instance);
    while (sibling != nullptr) {
        // The next pointer has to be read before the sibling is deleted.
        Instance* following = sibling->nextSibling;
        if (DeleteWithChildren(sibling) != kEngineOk) {
            result = kEngineError;
        }
        sibling = following;
    }
    return result;
}

// Empties the group but leaves it in the scene's list with its name and type. A second call finds
// nothing left to free, so the destructor can follow an explicit call.
int VisGroup::Release() {
    FreeNames(instanceNames);
    FreeNames(lightNames);
    FreeNames(linkNames);
    FreeNames(adjacentNames);
    int result = kEngineOk;
    // Detached chains go before the members, because their parent pointers still name those
    // members.
    for (Instance* chain : detachedChildren) {
        if (DeleteInstanceTree(chain) != kEngineOk) {
            result = kEngineError;
        }
    }
    detachedChildren.clear();
    while (Instance* instance = firstInstance) {
        // The head moves on first, so the list never starts at a deleted instance.
        firstInstance = instance->nextSibling;
        instance->previousSibling = nullptr;
        instance->nextSibling = nullptr;
        if (DeleteInstanceTree(instance) != kEngineOk) {
            result = kEngineError;
        }
    }
    boundsVertexCount = 0;
    return result;
}

int Scene::CreateVisGroup(VisGroup** out, const char* groupName, uint32_t type) {
    if (out == nullptr) {
        SetEngineErrorText("Invalid parameters");
        return kEngineError;
    }
    *out = nullptr;
    // The group joins the scene only after its name is accepted, so a failure needs no unlinking
    // and leaves the caller's pointer null.
    auto* group = new VisGroup();
    if (group->SetName(groupName, type) != kEngineOk) {
        delete group;
        return kEngineError;
    }
    AddGroup(group);
    *out = group;
    return kEngineOk;
}

void Scene::AddGroup(VisGroup* group) {
    if (group == nullptr) {
        return;
    }
    // The links are overwritten, so the group must not be in a list already.
    group->scene = this;
    group->next = nullptr;
    group->previous = nullptr;
    if (firstGroup == nullptr) {
        firstGroup = group;
        return;
    }
    VisGroup* last = firstGroup;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = group;
    group->previous = last;
}

VisGroup* Scene::FindGroup(const char* groupName) const {
    if (groupName == nullptr) {
        return nullptr;
    }
    for (VisGroup* group = firstGroup; group != nullptr; group = group->next) {
        // Stored names are upper case and the comparison is case-sensitive, so the caller must
        // pass upper case. With duplicate names the group added first wins.
        if (std::strncmp(group->name, groupName, VisGroup::kNameSize) == 0) {
            return group;
        }
    }
    return nullptr;
}

int Scene::DeleteGroup(VisGroup* group) {
    if (group == nullptr) {
        return kEngineOk;
    }
    // Through the scene's own deletion, so that no shadow caster, animation slot or receiver table keeps
    // pointing at the group's instances. The detached child chains go first: they still name their parents.
    for (Instance* chain : group->detachedChildren) {
        DeleteInstance(chain);
    }
    group->detachedChildren.clear();
    // The loop relies on DeleteInstance taking the instance out of this group's list; otherwise it
    // would not end.
    while (group->firstInstance != nullptr) {
        DeleteInstance(group->firstInstance);
    }
    group->Release();
    if (firstGroup == group) {
        firstGroup = group->next;
    }
    if (group->previous != nullptr) {
        group->previous->next = group->next;
    }
    if (group->next != nullptr) {
        group->next->previous = group->previous;
    }
    // Nothing may keep pointing at the freed group: the camera cache and the other groups' resolved names.
    if (cameraGroup == group) {
        cameraGroup = nullptr;
    }
    // The group has already left the list, so this walk visits just the remaining groups.
    for (VisGroup* other = firstGroup; other != nullptr; other = other->next) {
        for (GroupNameNode* node = other->linkNames; node != nullptr; node = node->next) {
            if (node->target == group) {
                node->target = nullptr;
            }
        }
        for (GroupNameNode* node = other->adjacentNames; node != nullptr; node = node->next) {
            if (node->target == group) {
                node->target = nullptr;
            }
        }
    }
    delete group;
    return kEngineOk;
}

// The two methods exclude each other, so setting one clears the other. Another value changes
// nothing.
void Scene::SetGroupMethod(uint32_t method) {
    if (method == kSettingLinkSingle) {
        settings = (settings | kSettingLinkSingle) & ~kSettingDynamic;
    } else if (method == kSettingDynamic) {
        settings = (settings | kSettingDynamic) & ~kSettingLinkSingle;
    }
}

// Tries the cached group, then its adjacent groups, then the whole list, and caches the outcome.
// Among candidates whose box holds the camera the nearest centre wins; null means none was found.
VisGroup* Scene::FindCameraGroup(View* view) {
    if (view == nullptr) {
        return nullptr;
    }
    const Vector3 camera{-view->position[0], -view->position[1], -view->position[2]};
    VisGroup* best = nullptr;
    float bestDistance = kFarSquared;
    if (VisGroup* cached = cameraGroup) {
        // The cached group is kept by its sphere alone, without a box test, so it can stay current
        // slightly past its faces. Squares avoid a root: distance 3 and radius 5 compare as 9 <
        // 25.
        if (DistanceSquared(camera, cached->centre) < cached->radius * cached->radius) {
            return cached;
        }
        bool adjacent = false;
        for (GroupNameNode* node = cached->adjacentNames; node != nullptr; node = node->next) {
            auto* group = static_cast<VisGroup*>(node->target);
            if (group == nullptr) {
                continue;
            }
            adjacent = true;
            if (group->IsEmpty()) {
                continue;
            }
            const float distance = DistanceSquared(camera, group->centre);
            if (distance < bestDistance && group->Contains(camera)) {
                best = group;
                bestDistance = distance;
            }
        }
        // One resolved adjacent name is enough to limit the search to the neighbours. If none
        // holds the camera, the cache becomes null and the next call searches the full list.
        if (adjacent) {
            cameraGroup = best;
            return best;
        }
    }
    for (VisGroup* group = firstGroup; group != nullptr; group = group->next) {
        if (group->IsStorage() || group->IsEmpty()) {
            continue;
        }
        const float distance = DistanceSquared(camera, group->centre);
        // The cheap sphere and distance comparisons come before the six plane tests. A camera in a
        // box corner outside the vertex sphere is not matched here.
        if (distance < group->radius * group->radius && distance < bestDistance && group->Contains(camera)) {
            best = group;
            bestDistance = distance;
        }
    }
    cameraGroup = best;
    return best;
}

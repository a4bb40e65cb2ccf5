#pragma once

#include "gui/gizmo.h"

// The catalogue of the game's 511 gizmo type names. A name's position (0 to 510) is its type index: the
// factory dispatches on it, the unique-gizmo registry is indexed by it, and shared classes keep it to tell
// their members apart. Each index makes a new gizmo, a unique one (at most one per manager) or nothing.
//
// The behaviour of most of the game's types comes with the screens that use them; until then an index builds
// the generic gizmo its family derives from (a button, picture, select box, spin box, slider, text, input,
// check box, scroll box, movie or 3D gizmo), which keeps its type index.
constexpr int kAppTypeCount = 515;
constexpr int kAppUniqueLast = 508;
// The unique indices are 1 to 28, 30 to 45 and this one.
constexpr int kAppLastUniqueIndex = 436;

enum class AppGizmoKind { kNew, kUnique, kNone };

// The name of an index; null outside the catalogue.
const char* AppGizmoTypeName(int index);
// The first index whose name equals the text without regard to case; -1 for none (and for null or "").
int FindAppGizmoType(const char* typeName);
AppGizmoKind AppGizmoKindOf(int index);
// A new gizmo of the index's class (for new and unique kinds alike); null for a reserved name or an index
// outside the catalogue.
Gizmo* BuildAppGizmo(int index);

// What every catalogue gizmo carries besides its class: its type index.
class AppCatalogued {
public:
    explicit AppCatalogued(int index) : typeIndex(index) {}
    virtual ~AppCatalogued() = default;
    int typeIndex;
};

// The type index of a gizmo built from the catalogue; -1 for any other gizmo.
int AppTypeIndexOf(const Gizmo* gizmo);

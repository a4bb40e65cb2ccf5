#pragma once

#include "gui/gizmo.h"

// The game's own classes for the profile, text-field and option gizmos of the catalogue; null for an index
// they do not cover (the catalogue then builds its generic gizmo).
Gizmo* BuildOptionsGizmo(int index);

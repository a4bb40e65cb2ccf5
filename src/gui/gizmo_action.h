#pragma once

#include "core/text_buffer.h"

class AttributeSet;
class Gizmo;

// One step of a gizmo's CLICK, RELEASE, FOCUS or LOSTFOCUS list. Owned by the gizmo's action chain.
class GizmoAction {
public:
    enum Kind : int {
        kDoPage = 1,
        kDoPageSlide = 2,
        kDoPageShred = 3,
        kDoPageIrisOpen = 4,
        kDoPageIrisClose = 5,
        kDoPageAttribute = 6,
        kDoLayer = 7,
        kSetSymbol = 9,
        kDropPopups = 10,
        kExitGame = 11,
        kSimulateClick = 12,
        // Our own: the in-race menu's restart (RESTART_SESSION).
        kRestartSession = 13,
    };

    GizmoAction(int actionKind, const char* actionTarget, const char* actionArgument);
    GizmoAction(const GizmoAction&) = delete;
    GizmoAction& operator=(const GizmoAction&) = delete;

    // Runs the action for the gizmo that owns it, through that gizmo's manager (nothing without one).
    // Kinds 1 to 6 show a page (its name through the symbols when a symbol of the target's name exists),
    // 7 activates a layer, 9 sets a symbol, 10 closes the pop-ups, 11 quits the front end, 12 clicks another
    // gizmo, 13 asks for the running session to start again; other kinds do nothing.
    void Execute(Gizmo* gizmo) const;

    int kind;
    TextBuffer target;                    // page, layer or symbol name
    TextBuffer argument;                  // symbol value (kind 9) or gizmo name (kind 12)
    AttributeSet* attributeSet = nullptr; // Transition_Attribute's set (kinds 3 to 6); not owned
    GizmoAction* next = nullptr;
};

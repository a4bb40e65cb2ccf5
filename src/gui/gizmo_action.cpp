/*
 * Carries out one step of a gizmo's action list by its kind, working through the manager of the
 * gizmo handed in. Page and layer kinds use the target resolved through the symbols, while the
 * symbol and click kinds take their texts as written. A missing page, layer or gizmo ends the step
 * silently.
 */
#include "gui/gizmo_action.h"

#include "gui/gizmo.h"
#include "gui/gizmo_man.h"
#include "gui/options.h"

GizmoAction::GizmoAction(int actionKind, const char* actionTarget, const char* actionArgument)
    : kind(actionKind) {
    target.Assign(actionTarget);
    argument.Assign(actionArgument);
}

void GizmoAction::Execute(Gizmo* gizmo) const {
    GizmoMan* manager = gizmo != nullptr ? gizmo->manager : nullptr;
    if (manager == nullptr) {
        return;
    }
    // A page or layer may be named through a symbol of the target's name.
    const char* resolved = manager->symbols.GetValue(target.Text());
    const char* name = resolved != nullptr ? resolved : target.Text();
    switch (kind) {
    case kDoPage:
    case kDoPageSlide:
    case kDoPageShred:
    case kDoPageIrisOpen:
    case kDoPageIrisClose:
    case kDoPageAttribute: {
        GizmoPage* page = manager->FindPage(name);
        // The set reaches the manager before ShowPage starts the transition, and also when the
        // page was not found.
        if (kind >= kDoPageShred && attributeSet != nullptr) {
            manager->SetTransitionAttributeSet(attributeSet);
        }
        if (page == nullptr) {
            return;
        }
        // Indexed by kind - kDoPage, so kinds 1 to 6 and this table must keep the same order:
        // kDoPageIrisOpen is 4 and takes entry 3, kTransitionIrisOpen.
        static constexpr int kTransitions[] = {
            GizmoMan::kTransitionNone,     GizmoMan::kTransitionSlide,     GizmoMan::kTransitionShred,
            GizmoMan::kTransitionIrisOpen, GizmoMan::kTransitionIrisClose, GizmoMan::kTransitionAttribute};
        manager->ShowPage(page, kTransitions[kind - kDoPage]);
        manager->symbols.Set("current_page", page->Name());
        return;
    }
    case kDoLayer:
        if (GizmoLayer* layer = manager->FindLayer(name); layer != nullptr) {
            manager->ActivateLayer(layer);
        }
        return;
    case kSetSymbol:
        manager->symbols.Set(target.Text(), argument.Text());
        return;
    case kDropPopups:
        manager->DropPopups();
        return;
    case kExitGame:
        gFrontEndState = kFrontEndQuitState;
        return;
    case kRestartSession:
        // Through the request, so that a race starts again from its grid and the player drives again.
        gOptions.RequestRestart();
        return;
    case kSimulateClick:
        if (Gizmo* other = manager->FindGizmo(argument.Text()); other != nullptr) {
            // The hooks are called directly and their answers dropped; the keyboard focus moves
            // between click and release.
            other->OnClick();
            manager->SetKeyboardFocus(other);
            other->OnRelease();
        }
        return;
    default:
        return;
    }
}

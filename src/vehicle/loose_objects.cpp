#include "vehicle/loose_objects.h"

LooseObjectMan gLooseObjectMan;

void LooseObjectMan::ApplyStateMessage(const GameMessage&) {}

void LooseObjectMan::ResetUnattached() {}

#pragma once

struct GameMessage;

// The loose trackside objects and the detached parts of cars. One global object.
class LooseObjectMan {
public:
    // Applies a received loose-object state (subtype 1..6 = object kind) to the object.
    void ApplyStateMessage(const GameMessage& message);
    // Resets every loose object and every part not detached from an occupied slot.
    void ResetUnattached();
};

extern LooseObjectMan gLooseObjectMan;

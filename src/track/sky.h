#pragma once

struct GameMessage;

// The sky box and its cloud layers. One global object.
class Sky {
public:
    // Two cloud-texture names and a sky state index; the cloud textures are reloaded when the names change.
    void ApplySkyMessage(const GameMessage& message);
};

extern Sky gSky;

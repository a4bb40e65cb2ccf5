#pragma once

// The ambient sound emitters of the session's scene. Held by the sound manager.
class AmbientSounds {
public:
    // Clears the active flag of the emitter bound to the steward's triggering instance.
    void ReleaseEmitterOfInstance();

    // Session time (s) of the last ambient release; the steward posts the next one only more than 3 s later.
    float lastEventTime = 0.0f;
};

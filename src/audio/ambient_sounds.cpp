#include "audio/ambient_sounds.h"

void AmbientSounds::ReleaseEmitterOfInstance() {}

#include "track/sky.h"

Sky gSky;

void Sky::ApplySkyMessage(const GameMessage&) {}

#include "race/sky.h"

Sky gSky;

void Sky::ApplySkyMessage(const GameMessage&) {}

/*
 * Defines the single clock object that the whole game shares.
 */
#include "game/game_clock.h"

GameClock gClock;

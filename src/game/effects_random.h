#pragma once

#include "game/random_table.h"

// The draws of what is only seen or heard (particles, cameras, crowds, sounds, commentary, menus), apart
// from the simulation's gRandomTable: how much is drawn or played never moves the race's draws.
extern RandomTable gEffectsRandom;

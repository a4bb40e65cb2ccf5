#pragma once

#include "physics/tire/tire_manager.h"

// The game's tyre brands: loaded when the game starts (Game::Enter) and freed when it ends (Game::Exit).
// Brands, compounds and curves stay in place in between, so the vehicles keep pointers to them.
extern TireManager gTireManager;

// Loads every tyre file of the tyre folder (the configuration's SEASONDIR followed by VEHICLESDIR, all
// sub-folders included) into gTireManager; returns the number of brands.
int LoadTireBrands();

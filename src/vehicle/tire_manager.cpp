/*
 * Owns the global tyre manager and loads its brands from the configured vehicles folder.
 */
#include "vehicle/tire_manager.h"

#include <string>

#include "core/config.h"

TireManager gTireManager;

int LoadTireBrands() {
    const std::string folder = std::string(gConfig.SeasonDataFolder()) + gConfig.VehiclesFolder();
    return gTireManager.LoadAll(folder.c_str());
}

#include "vehicle/tire_manager.h"

TireManager gTireManager;

int TireManager::LoadAll() {
    return brandCount;
}

void TireManager::Clear() {
    brandCount = 0;
}

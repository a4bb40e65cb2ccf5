#pragma once

// The tyre brands, one per "*.tbc" file of the tyre folder. One global object.
class TireManager {
public:
    // Loads one tyre brand from every "*.tbc" in the tyre folder; returns the number loaded.
    int LoadAll();
    // Destroys all tyre brands.
    void Clear();

    int brandCount = 0;
};

extern TireManager gTireManager;

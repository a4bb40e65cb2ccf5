#pragma once

#include <memory>

#include "physics/tire/tire_brand.h"

// What one wheel is built from: the axle block of its compound and its three slip curves. Every pointer is
// valid and every curve holds segments, whatever the car's files lack, so a wheel never evaluates a missing
// or empty curve.
struct TireAxleChoice {
    const TireCompoundAxle* axle = nullptr;
    const TireSlipCurve* lateral = nullptr;
    const TireSlipCurve* braking = nullptr;
    const TireSlipCurve* tractive = nullptr;
    // No brand, or no such compound: the axle is the default block and the wheel stands on the fallback
    // radius and spring rate.
    bool noCompound = false;
    // How many of the three curves the compound named but the brand lacks or could not fit; each of them is
    // the manager's fallback curve.
    int missingCurves = 0;

    // Unloaded radius (m).
    double Radius() const;
    // Vertical spring rate (N/m) at a cold pressure (kPa).
    double SpringRate(double coldPressure) const;
};

// The tyre brands of the game, one per "*.tbc" file of the tyre folder. Brands, compounds and curves stay
// where they are from one LoadAll to the next Clear, so pointers to them may be kept in between.
class TireManager {
public:
    TireManager();
    TireManager(const TireManager&) = delete;
    TireManager& operator=(const TireManager&) = delete;

    // Clears the manager and loads every "*.tbc" in folder (a system path ending in a separator; "" is the
    // current folder) and its sub-folders, in listing order. Returns the number of brands.
    int LoadAll(const char* folder);
    void Clear();

    // The first brand whose name equals name (letter case ignored); null, with a trace line unless quiet,
    // when there is none. Callers pass the name without a file extension.
    const TireBrand* FindBrand(const char* name, bool quiet) const;
    int Count() const { return count_; }
    const TireBrand& Brand(int i) const { return brands_[static_cast<size_t>(i)]; }

    // What wheel 0..3 is built from with that brand (null for none) and compound number.
    TireAxleChoice ChooseAxle(const TireBrand* brand, int compound, int wheel) const;
    // The curve a wheel falls back to: a smooth normalised curve that peaks at 1.0.
    const TireSlipCurve& FallbackCurve() const { return fallbackCurve_; }

private:
    std::unique_ptr<TireBrand[]> brands_;
    int count_ = 0;
    TireCompoundAxle fallbackAxle_;
    TireSlipCurve fallbackCurve_;
};

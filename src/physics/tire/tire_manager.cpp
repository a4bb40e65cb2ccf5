#include "physics/tire/tire_manager.h"

#include <cmath>
#include <string>

#include "core/dir_listing.h"
#include "core/math_helpers.h"
#include "core/trace_log.h"
#include "physics/data_text.h"

namespace {

// The fallback curve's samples: sin(1.6 atan(x)) at x = 0, 0.2, ... 6, the classic shape of a tyre's force
// over slip: a steep linear rise, a rounded peak near x = 1.5 and a slow fall to about 0.78 of the peak.
constexpr int kFallbackSamples = 31;
constexpr double kFallbackSampleStep = 0.2;
constexpr double kFallbackShape = 1.6;

const TireSlipCurve* UsableCurve(const TireBrand* brand, const TextBuffer& curveName) {
    if (brand == nullptr) {
        return nullptr;
    }
    const TireSlipCurve* curve = brand->FindSlipCurve(curveName.Text());
    return (curve != nullptr && !curve->Empty()) ? curve : nullptr;
}

} // namespace

double TireAxleChoice::Radius() const {
    return noCompound ? TireCompoundAxle::kFallbackRadius : axle->radius;
}

double TireAxleChoice::SpringRate(double coldPressure) const {
    return noCompound ? TireCompoundAxle::kFallbackSpringRate : axle->SpringRate(coldPressure);
}

TireManager::TireManager() {
    double samples[kFallbackSamples];
    for (int i = 0; i < kFallbackSamples; ++i) {
        samples[i] = std::sin(kFallbackShape * std::atan(i * kFallbackSampleStep));
    }
    fallbackCurve_.Fit(samples, kFallbackSamples);
}

void TireManager::Clear() {
    brands_.reset();
    count_ = 0;
}

int TireManager::LoadAll(const char* folder) {
    Clear();
    const uint32_t precision = FpuSetPrecision(kFpuPrecision53);
    const std::string base = folder != nullptr ? folder : "";
    DirListing listing;
    listing.Scan("*.tbc", true, base.empty() ? nullptr : base.c_str(), !base.empty());
    const int found = listing.Count();
    brands_ = std::make_unique<TireBrand[]>(static_cast<size_t>(found > 0 ? found : 0));
    for (bool more = listing.First(); more && count_ < found; more = listing.Next()) {
        const char* relative = listing.CurrentPath();
        if (relative == nullptr) {
            continue;
        }
        brands_[static_cast<size_t>(count_++)].Load((base + relative).c_str());
    }
    if (precision != kFpuPrecision53) {
        FpuRestorePrecision(precision);
    }
    return count_;
}

const TireBrand* TireManager::FindBrand(const char* name, bool quiet) const {
    for (int i = 0; i < count_; ++i) {
        if (physics_detail::EqualNoCase(brands_[static_cast<size_t>(i)].Name(), name)) {
            return &brands_[static_cast<size_t>(i)];
        }
    }
    if (!quiet) {
        TRACE(1, "Non-existent tire brand \"%s\"", name != nullptr ? name : "");
    }
    return nullptr;
}

TireAxleChoice TireManager::ChooseAxle(const TireBrand* brand, int compound, int wheel) const {
    TireAxleChoice choice;
    const TireCompound* found = brand != nullptr ? brand->GetCompound(compound) : nullptr;
    choice.noCompound = found == nullptr;
    choice.axle = found != nullptr ? &found->Axle(wheel) : &fallbackAxle_;
    const TireSlipCurve** curves[] = {&choice.lateral, &choice.braking, &choice.tractive};
    const TextBuffer* names[] = {&choice.axle->latCurve, &choice.axle->brakingCurve,
                                 &choice.axle->tractiveCurve};
    for (int i = 0; i < 3; ++i) {
        const TireSlipCurve* curve = found != nullptr ? UsableCurve(brand, *names[i]) : nullptr;
        if (curve == nullptr) {
            curve = &fallbackCurve_;
            if (found != nullptr) {
                ++choice.missingCurves;
            }
        }
        *curves[i] = curve;
    }
    return choice;
}

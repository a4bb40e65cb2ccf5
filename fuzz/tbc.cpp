// Tyre-brand files (".tbc"): the slip curves and compounds of one brand, then every compound and curve
// looked up as the cars do.
#include <cstdint>

#include "physics/tire/tire_manager.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.TBC", data, size);
    TireBrand brand;
    brand.Load("FUZZ.TBC");
    for (int i = -1; i <= brand.CompoundCount(); ++i) {
        brand.GetCompound(i);
    }
    for (int i = 0; i < brand.CurveCount(); ++i) {
        brand.FindSlipCurve(brand.Curve(i).name.Text());
        for (const double slip : {-0.1, 0.0, 0.05, 0.1, 1.0, 1e9}) {
            brand.Curve(i).Evaluate(0.1, slip);
        }
    }
    return 0;
}

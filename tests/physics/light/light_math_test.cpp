#include "physics/light/light_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The light model's min and max stand in for std::fmin and std::fmax: every answer must be the library's to
// the bit, the zero signs and NaNs that a plain compare would get wrong included.
TEST(LightMathTest, MinOfAndMaxOfAnswerAsTheLibraryToTheBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 1.0f + 1e-7f, 3.4e38f, -inf, inf, nan, -nan, 1e-45f};
    for (const float a : values) {
        for (const float b : values) {
            SCOPED_TRACE(testing::Message() << a << " (" << std::bit_cast<uint32_t>(a) << "), " << b << " ("
                                            << std::bit_cast<uint32_t>(b) << ")");
            EXPECT_EQ(std::bit_cast<uint32_t>(light_math::MinOf(a, b)),
                      std::bit_cast<uint32_t>(std::fmin(a, b)));
            EXPECT_EQ(std::bit_cast<uint32_t>(light_math::MaxOf(a, b)),
                      std::bit_cast<uint32_t>(std::fmax(a, b)));
        }
    }
}

} // namespace

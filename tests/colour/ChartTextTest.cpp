#include "colour/ChartText.h"

#include "metadata/NumText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The plain rounding: half to even, then clamped to ±2^28.
int PlainRoundInt(double value)
{
    return static_cast<int>(std::clamp<std::int64_t>(RoundHalfEven(value), -(1 << 28), 1 << 28));
}

// Halves either way, values just off a half, the ends of the clamp and what lies past them.
TEST(ChartText, RoundIntIsHalfToEvenClamped)
{
    const double limit = 1 << 28;
    const double cases[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                            1.0000000000000002, 2.5000000000000004, 2.4999999999999996, 1e-310, -1e-310, limit - 0.5,
                            limit - 1.5, -limit + 0.5, limit, -limit, limit + 0.5, -limit - 0.5, limit + 1, 1e18, -1e18,
                            1e300, -1e300, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (const double v : cases)
        EXPECT_EQ(RoundInt(v), PlainRoundInt(v)) << v;
    EXPECT_EQ(RoundInt(2.5), 2);
    EXPECT_EQ(RoundInt(-3.5), -4);
    EXPECT_EQ(RoundInt(1e18), 1 << 28);
    // Every quarter and a spread of odd fractions over the chart's range.
    for (int k = -40000; k <= 40000; ++k) {
        ASSERT_EQ(RoundInt(k / 4.0), PlainRoundInt(k / 4.0)) << k;
        const double odd = k * 0.0137 + k * k * 1e-4;
        ASSERT_EQ(RoundInt(odd), PlainRoundInt(odd)) << odd;
    }
}

} // namespace

#include "metadata/NumText.h"

#include <gtest/gtest.h>

TEST(NumText, RoundHalvesToEven)
{
    const struct {
        double v;
        std::int64_t r;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {49.0 / 8, 6}, {6.5, 6}, {7.5, 8},
                 {1.4999999, 1}, {-2.6, -3}, {1e30, INT64_MAX}, {-1e30, INT64_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.v), c.r) << c.v;
    EXPECT_EQ(TruncToInt(-2.9), -2);
    EXPECT_EQ(TruncToInt(2.9), 2);
}

TEST(NumText, FixedFormatRoundsDecimalHalvesAwayFromZero)
{
    const struct {
        double v;
        int d;
        const char* text;
    } cases[] = {
        {6.125, 2, "6.13"},  {49.0 / 8, 2, "6.13"}, {1.125, 2, "1.13"}, {-1.125, 2, "-1.13"},
        {2.675, 2, "2.67"},  // the double just below 2.675
        {1.5, 2, "1.50"},    {0.005, 2, "0.01"},    {0.004, 2, "0.00"}, {0.0004, 2, "0.00"},
        {9.9951, 2, "10.00"}, {99.5, 0, "100"},      {0.0, 2, "0.00"},   {-0.001, 2, "0.00"},
        {1024.0, 2, "1024.00"}, {123456789.0, 1, "123456789.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.v, c.d).toStdString(), c.text) << c.v;
}

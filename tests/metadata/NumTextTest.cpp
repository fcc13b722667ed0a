/*
 * Checks the number-to-text helpers through tables of inputs and expected texts: RoundHalfEven and
 * TruncToInt rounding, FormatFixed's decimal text with its exponent form for huge values,
 * FloatToStr's 15-digit text, DelphiFormat's handling of printf-like directives, and HexText and
 * HexDump. Each case runs one helper on one input and compares the exact text or number.
 */
#include "metadata/NumText.h"

#include <gtest/gtest.h>
#include <limits>

TEST(NumText, RoundHalvesToEven)
{
    // Exact halves go to the even neighbour, 2.5 to 2 and 7.5 to 8, 49 / 8 = 6.125 goes to the
    // nearest 6, and 1e30 and -1e30 saturate to the int64 limits.
    const struct {
        double v;
        std::int64_t r;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {49.0 / 8, 6}, {6.5, 6}, {7.5, 8},
                 {1.4999999, 1}, {-2.6, -3}, {1e30, INT64_MAX}, {-1e30, INT64_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.v), c.r) << c.v;
    // TruncToInt drops the fraction toward zero.
    EXPECT_EQ(TruncToInt(-2.9), -2);
    EXPECT_EQ(TruncToInt(2.9), 2);
}

TEST(NumText, FixedFormatRoundsDecimalHalvesAwayFromZero)
{
    // Halves are judged on the decimal text, so 6.125 gives 6.13 and -1.125 gives -1.13, but
    // 2.675, stored just below, gives 2.67; a negative value that rounds to zero loses its sign.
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

TEST(NumText, FixedFormatOfHugeValuesFallsBackToGeneralForm)
{
    // Huge values switch to an exponent form with an unpadded exponent, while 123456789012345678.0
    // still prints in full as its nearest double.
    EXPECT_EQ(FormatFixed(1e20, 2).toStdString(), "1E20");
    EXPECT_EQ(FormatFixed(-2.5e19, 1).toStdString(), "-2.5E19");
    EXPECT_EQ(FormatFixed(123456789012345678.0, 0).toStdString(), "123456789012345680");
}

TEST(NumText, FloatToStrKeeps15DigitsAndSwitchesToExponentOutsideRange)
{
    // At most 15 significant digits, the 16th rounded away from zero; plain form from 0.0001 up to
    // below 1E15 and exponent form outside it, so 999999999999999.9 rounds up to 1E15; NaN and the
    // infinities print in capitals.
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {100.0, "100"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1E-5"},
        {0.000099999, "9.9999E-5"},
        {-1.5e-7, "-1.5E-7"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.0, "999999999999999"},
        {9999999999999999.0, "1E16"},
        {999999999999999.9, "1E15"},
        {1e15, "1E15"},
        {1234567890123456.0, "1.23456789012346E15"},
        {1e100, "1E100"},
        {1.25e-300, "1.25E-300"},
        {0.1 + 0.2, "0.3"},
        {1.0000000000000051, "1.00000000000001"}, // the 16th digit 5 rounds away from zero
        {333.3333333333333, "333.333333333333"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.v).toStdString(), c.text) << c.text;
}

TEST(NumText, DelphiFormatDirectives)
{
    const QString kanji = QString::fromUtf8("秒");
    // Width pads on the left only, %f without a precision gives two decimals and precision stops
    // at 18, a 0 flag still pads with spaces, %u and %x wrap negatives to 32 bits with capital
    // hex, and directives it does not handle or without an argument of the right kind stay as
    // written.
    const struct {
        const char* pattern;
        std::initializer_list<TFormatArg> args;
        const char* text;
    } cases[] = {
        // Floating point: width pads only shorter texts, precision is the number of decimals.
        {"%2.2f", {49.0 / 8}, "6.13"},
        {"%2.2f", {6.125}, "6.13"},
        {"%2.2f", {0.125}, "0.13"},
        {"%2.0f", {2.5}, " 3"},
        {"%2.1f", {2.83}, "2.8"},
        {"%2.1f", {1.4142 * 1.4142 * 1.4142}, "2.8"},
        {"EV%2.1f", {-0.666}, "EV-0.7"},
        {"  F%2.1f-", {5.6}, "  F5.6-"},
        {"%3.2f\xC2\xB0", {5.0}, "5.00\xC2\xB0"},
        {"%3.2f\xC2\xB0", {5}, "5.00\xC2\xB0"},
        {"%f", {0.5}, "0.50"},
        {"%F", {-1.005}, "-1.00"},
        {"%8.3f|", {3.14159}, "   3.142|"},
        {"%.0f", {0.5}, "1"},
        {"%.25f", {0.5}, "0.500000000000000000"},
        // Whole numbers.
        {"%d", {-42}, "-42"},
        {"%5d|", {42}, "   42|"},
        {"%02d", {5}, " 5"},
        {"%.2u", {5}, "05"},
        {"%.2u", {-1}, "4294967295"},
        {"%u", {-2}, "4294967294"},
        {"%.3d", {-5}, "-005"},
        {"%d/%.02d/%.02d.%.3d", {35, 30, 0, 0}, "35/30/00.000"},
        {"%d", {INT64_MIN}, "-9223372036854775808"},
        {"%x", {255}, "FF"},
        {"%.2X", {10}, "0A"},
        {"%.4X", {0xBEEF}, "BEEF"},
        {"%.4x", {0x1F}, "001F"},
        {"%x", {-1}, "FFFFFFFF"},
        // Texts, percent signs and what is left alone.
        {"%s%s", {"1/333.3", kanji}, "1/333.3\xE7\xA7\x92"},
        {"[%4s]", {"ab"}, "[  ab]"},
        {"100%%", {}, "100%"},
        {"%d%%", {50}, "50%"},
        {"%g %e|%d", {7}, "%g %e|7"},
        {"%-5d", {1}, "%-5d"},
        {"%.3s", {"abcdef"}, "%.3s"},
        {"%d %d", {1}, "1 %d"},
        {"%d=%s", {"x", 2}, "%d=%s"},
        {"%s", {1.5}, "%s"},
        {"50%", {}, "50%"},
        {"%5", {}, "%5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DelphiFormat(QString::fromUtf8(c.pattern), c.args).toStdString(), c.text) << c.pattern;
}

TEST(NumText, HexTexts)
{
    const struct {
        std::uint64_t value;
        int digits;
        // Digits is a minimum width that never cuts the value: 0 gives the shortest form and 40 is
        // held to 16.
        const char* text;
    } cases[] = {{0, 0, "0"}, {0x2A, 4, "002A"}, {0xBEEF, 2, "BEEF"}, {0xFFFFFFFFu, 8, "FFFFFFFF"},
                 {0x123456789ABCDEF0u, 0, "123456789ABCDEF0"}, {7, 40, "0000000000000007"}};
    for (const auto& c : cases)
        EXPECT_EQ(HexText(c.value, c.digits), QString::fromLatin1(c.text)) << c.text;
    const char bytes[] = {0x00, 0x0F, static_cast<char>(0xA5), static_cast<char>(0xFF)};
    // HexDump writes two capital hex digits per byte; zero bytes give an empty string.
    EXPECT_EQ(HexDump(bytes, 4), QStringLiteral("000FA5FF"));
    EXPECT_EQ(HexDump(bytes, 0), QString());
}

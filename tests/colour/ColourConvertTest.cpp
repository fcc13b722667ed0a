/*
 * Checks the L*a*b* and L*u*v* conversions against arithmetic written independently here: each
 * reference function linearises the channels, multiplies by a per-space matrix picked by the space
 * code, and applies the cube-root curve. The YCbCr routes are held to give exactly what the RGB
 * route gives for the RGB that YCbCrToRGB yields, with a gamut flag set to -1 when that RGB falls
 * outside the cube. The combined chart point must equal both separate routes bit for bit. Hue
 * ramps, the clamped inverse LabToRGB, the space names and a sweep over every 8-bit colour finish
 * the checks.
 */
#include "colour/ColourConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// Plain reference arithmetic, written straight from the colour-space tables, with std::pow for the
// curve and the cube root so that it shares nothing with the routines under test.
using Matrix = double[3][3];

// Levels up to 0.0405 are divided by 12.92 and higher ones go through the 2.4 power; for example,
// 0.0404 gives 0.003127.
double RefLinear(double v)
{
    return v <= 0.0405 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Three branches: the linear 7.787·t + 16/116 up to 0.008856, the cube root from 216/24389 (just
// above 0.008856) upward, and the exact-fraction line in the narrow gap between them. For example,
// t = 0.125 gives 0.5.
double RefF(double t)
{
    if (t <= 0.008856)
        return 7.787 * t + 16.0 / 116.0;
    return t >= 216.0 / 24389.0 ? std::pow(t, 1.0 / 3.0) : 841.0 / 108.0 * t + 4.0 / 29.0;
}

// Row 1 of each matrix gives Y, so a grey's Y equals its linear level whenever that row sums to 1.
void RefXYZ(const Matrix& m, double R, double G, double B, double xyz[3])
{
    const double lin[3] = {RefLinear(R), RefLinear(G), RefLinear(B)};
    for (int row = 0; row < 3; ++row)
        xyz[row] = m[row][0] * lin[0] + m[row][1] * lin[1] + m[row][2] * lin[2];
}

// L* takes 903.3·Y at or below 0.008856 and 116·f(Y) − 16 above. The X and Z rows of the table
// carry any white scaling, so nothing is normalised here.
void RefLab(const Matrix& m, double R, double G, double B, double lab[3])
{
    double xyz[3];
    RefXYZ(m, R, G, B, xyz);
    const double fy = RefF(xyz[1]);
    lab[0] = xyz[1] <= 0.008856 ? 903.3 * xyz[1] : 116 * fy - 16;
    lab[1] = 500 * (RefF(xyz[0]) - fy);
    lab[2] = 200 * (fy - RefF(xyz[2]));
}

// U and V are 100·u′ and 100·v′, since u′ = 4X/d and v′ = 9Y/d. Black makes d zero, and both are
// then set to 0 rather than divided.
void RefLuv(const Matrix& m, double R, double G, double B, double luv[3])
{
    double xyz[3];
    RefXYZ(m, R, G, B, xyz);
    const double fy = xyz[1] <= 0.008856 ? 7.787 * xyz[1] + 16.0 / 116.0 : std::pow(xyz[1], 1.0 / 3.0);
    luv[0] = 116 * fy - 16;
    const double d = xyz[0] + 15 * xyz[1] + 3 * xyz[2];
    luv[1] = d == 0 ? 0 : 400 * xyz[0] / d;
    luv[2] = d == 0 ? 0 : 900 * xyz[1] / d;
}

// L*a*b* matrices; codes 0 and 1 from their evaluated coefficients.
constexpr double kK = 0.98579132960;
// kK scales the X row and kM the Z row of space code 1.
constexpr double kM = 1.29208684304;
// Indexed by the space code clamped to 3. Rows 2 and 3 divide X and Z by the same pair of
// constants before the curve is applied.
const Matrix kLab[4] = {
    {{0.43389060149, 0.37623491536, 0.18990604648},
     {0.2126, 0.7152, 0.0722},
     {0.01773408068, 0.10952862262, 0.87338050170}},
    {{0.64147211380 * kK, 0.21599840079 * kK, 0.15697497028 * kK},
     {0.3111, 0.6257, 0.0632},
     {0.01791785353 * kM, 0.05595883488 * kM, 0.68418634568 * kM}},
    {{0.6344 / 0.96422, 0.1852 / 0.96422, 0.1446 / 0.96422},
     {0.311, 0.5916, 0.0974},
     {-0.0012 / 0.82521, 0.0556 / 0.82521, 0.7705 / 0.82521}},
    {{0.43605364 / 0.96422, 0.38512328 / 0.96422, 0.14308423 / 0.96422},
     {0.22243605, 0.71688072, 0.06059613},
     {0.02151601 / 0.82521, 0.10371592 / 0.82521, 0.71743177 / 0.82521}},
};
// The Luv matrices are left unscaled: u′ and v′ are ratios, and only Y feeds L*.
const Matrix kLuv[4] = {
    {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}},
    {{0.576675415, 0.1855621338, 0.1882324219},
     {0.2973480225, 0.6273651123, 0.075302124},
     {0.0270385742, 0.0706939697, 0.9913482666}},
    {{0.6069488525, 0.1735229492, 0.2002716064},
     {0.2989501953, 0.5866394043, 0.114440918},
     {0, 0.0661010742, 1.1157531738}},
    {{0.43605364, 0.38512328, 0.14308423},
     {0.22243605, 0.71688072, 0.06059613},
     {0.02151601, 0.10371592, 0.71743177}},
};

TEST(ColourConvertTest, EverySpaceFollowsItsTables)
{
    struct Colour {
        double r, g, b;
    };
    // The third and fourth colours sit either side of the 0.0405 knee, and the last lies outside
    // 0..1 to show that inputs are not clamped.
    const Colour colours[] = {{1, 1, 1}, {1, 0, 0}, {0.2, 0.6, 0.9}, {0.03, 0.0405, 0.0406}, {-0.1, 0.5, 1.2}};
    // Codes 4 and 255 must both fall on table 3, which is what the min below encodes.
    const int spaces[] = {0, 1, 2, 3, 4, 255};  // every code above 2 is sRGB adapted to D50
    for (int space : spaces)
        for (const Colour& c : colours) {
            SCOPED_TRACE(testing::Message() << "space " << space << " colour " << c.r << "," << c.g << "," << c.b);
            const int table = std::min(space, 3);
            double lab[3], luv[3], L, a, b, U, V;
            RefLab(kLab[table], c.r, c.g, c.b, lab);
            RefLuv(kLuv[table], c.r, c.g, c.b, luv);
            RGBToLab(c.r, c.g, c.b, std::uint8_t(space), L, a, b);
            // The evaluated coefficients carry 11 decimals; near the cube root's steep end that is
            // a few 1e-9 of a*, b*.
            EXPECT_NEAR(L, lab[0], 1e-8);
            EXPECT_NEAR(a, lab[1], 1e-8);
            EXPECT_NEAR(b, lab[2], 1e-8);
            RGBToLuv(c.r, c.g, c.b, std::uint8_t(space), L, U, V);
            EXPECT_NEAR(L, luv[0], 1e-9);
            EXPECT_NEAR(U, luv[1], 1e-9);
            EXPECT_NEAR(V, luv[2], 1e-9);
        }
}

TEST(ColourConvertTest, KnownValuesOfSRGB)
{
    double L, a, b, U, V;
    RGBToLab(1, 1, 1, 0, L, a, b);
    EXPECT_NEAR(L, 100, 1e-9);
    EXPECT_NEAR(a, 0.0053, 5e-5);  // the matrices do not take white exactly to the axis
    EXPECT_NEAR(b, -0.0429, 5e-5);
    RGBToLuv(1, 1, 1, 0, L, U, V);
    EXPECT_NEAR(L, 100, 1e-9);
    EXPECT_NEAR(U, 19.7841, 5e-5);
    EXPECT_NEAR(V, 46.8323, 5e-5);

    RGBToLab(1, 0, 0, 0, L, a, b);
    EXPECT_NEAR(L, 53.23, 0.005);
    EXPECT_NEAR(a, 80.11, 0.005);
    EXPECT_NEAR(b, 67.21, 0.005);
    RGBToLuv(1, 0, 0, 0, L, U, V);
    EXPECT_NEAR(L, 53.23, 0.005);
    EXPECT_NEAR(U, 45.08, 0.005);
    EXPECT_NEAR(V, 52.29, 0.005);

    // Black comes out as exact zeros in every space, which for Luv relies on the d = 0 guard.
    for (int space = 0; space < 5; ++space) {
        RGBToLab(0, 0, 0, std::uint8_t(space), L, a, b);
        EXPECT_EQ(L, 0);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, 0);
        RGBToLuv(0, 0, 0, std::uint8_t(space), L, U, V);  // D = 0
        EXPECT_EQ(L, 0);
        EXPECT_EQ(U, 0);
        EXPECT_EQ(V, 0);
    }
}

TEST(ColourConvertTest, CurveAndCubeRootBranches)
{
    // A grey's Y is its linear value (the sRGB Y row sums to 1), and below 0.008856 the u'v' route
    // gives L* = 116 · 7.787 · Y, so L* shows which branch of the curve was taken.
    const double below = 0.0404 / 12.92;
    const double above = std::pow((0.0406 + 0.055) / 1.055, 2.4);
    // This guards the test itself: at 0.0406 the two parts of the curve must differ by more than
    // the tolerance, or L* could not reveal which branch ran.
    ASSERT_GT(std::fabs(above - 0.0406 / 12.92), 1e-9);
    double L, U, V;
    RGBToLuv(0.0404, 0.0404, 0.0404, 0, L, U, V);
    EXPECT_NEAR(L, 116 * 7.787 * below, 1e-11);
    RGBToLuv(0.0406, 0.0406, 0.0406, 0, L, U, V);
    EXPECT_NEAR(L, 116 * 7.787 * above, 1e-11);

    const double limit = 216.0 / 24389.0;
    // The cube root of 216/24389 is exactly 6/29.
    EXPECT_NEAR(LabF(limit), 6.0 / 29.0, 1e-15);
    // Exact equality means LabF's lower part uses 841/108 and 4/29 themselves, not the rounded
    // 7.787 and 16/116 of the references.
    EXPECT_EQ(LabF(0.008), 841.0 / 108.0 * 0.008 + 4.0 / 29.0);
    EXPECT_NEAR(LabF(0.125), 0.5, 1e-15);
    EXPECT_NEAR(LabF(std::nextafter(limit, 0.0)), 6.0 / 29.0, 1e-12);  // the two parts meet

    XYZToLuv(0.005, 0.005, 0.005, L, U, V);
    EXPECT_NEAR(L, 116 * (7.787 * 0.005 + 16.0 / 116.0) - 16, 1e-12);  // 903.292 · Y
    // Zero XYZ goes down the same zero-denominator path as black RGB.
    XYZToLuv(0, 0, 0, L, U, V);
    EXPECT_EQ(L, 0);
    EXPECT_EQ(U, 0);
    EXPECT_EQ(V, 0);
}

TEST(ColourConvertTest, RawYCbCr)
{
    double R, G, B;
    // YCbCrToRGB takes Y, Cb, Cr in that order and returns levels 0..255 without clamping. Neutral
    // chroma at Y 255 is exact white.
    YCbCrToRGB(255, 128, 128, R, G, B);
    EXPECT_EQ(R, 255);
    EXPECT_EQ(G, 255);
    EXPECT_EQ(B, 255);
    // Full Cr at Y 0 pushes R up and G below zero. Cb at 128 leaves B at exactly 0.
    YCbCrToRGB(0, 128, 255, R, G, B);
    EXPECT_NEAR(R, 178.0794, 1e-9);
    EXPECT_NEAR(G, -90.7415, 1e-9);
    EXPECT_EQ(B, 0);

    // In gamut: the flag stays as the caller set it, and the result is the RGB route's.
    double L, a, b, refL, refA, refB;
    std::int32_t flag = 0;
    // The Lab and Luv routes take Cr, Cb, Y, the reverse of YCbCrToRGB's order, so (128, 128, 255)
    // here is white.
    YCbCrToLab(128, 128, 255, 0, L, a, b, flag);
    RGBToLab(1, 1, 1, 0, refL, refA, refB);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(L, refL);
    EXPECT_EQ(a, refA);
    EXPECT_EQ(b, refB);
    // The a and b variables are reused to receive U and V.
    YCbCrToLuv(128, 128, 255, 1, L, a, b, flag);
    RGBToLuv(1, 1, 1, 1, refL, refA, refB);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(L, refL);

    // Out of gamut: flagged, and converted unclamped.
    YCbCrToRGB(0, 128, 255, R, G, B);
    flag = 0;
    // (255, 128, 0) is the same colour as the YCbCrToRGB call above. The reference divides its
    // unclamped RGB by 255, so the route must not clamp either.
    YCbCrToLab(255, 128, 0, 0, L, a, b, flag);
    RGBToLab(R / 255, G / 255, B / 255, 0, refL, refA, refB);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(L, refL);
    EXPECT_EQ(a, refA);
    EXPECT_EQ(b, refB);
    flag = 0;
    YCbCrToLuv(255, 128, 0, 2, L, a, b, flag);
    RGBToLuv(R / 255, G / 255, B / 255, 2, refL, refA, refB);
    EXPECT_EQ(flag, -1);
    EXPECT_EQ(a, refA);
    EXPECT_EQ(b, refB);

    // Across the cube and in every space: exactly the RGB route's values.
    for (int y = 0; y < 256; y += 5)
        for (int cb = 0; cb < 256; cb += 5)
            for (int cr = 0; cr < 256; cr += 5)
                for (std::uint8_t space = 0; space < 4; ++space) {
                    // The flag carries over from earlier iterations and is not checked in this
                    // sweep; only the values must match.
                    YCbCrToRGB(y, cb, cr, R, G, B);
                    YCbCrToLab(std::uint8_t(cr), std::uint8_t(cb), std::uint8_t(y), space, L, a, b, flag);
                    RGBToLab(R / 255, G / 255, B / 255, space, refL, refA, refB);
                    ASSERT_TRUE(L == refL && a == refA && b == refB) << y << " " << cb << " " << cr;
                    YCbCrToLuv(std::uint8_t(cr), std::uint8_t(cb), std::uint8_t(y), space, L, a, b, flag);
                    RGBToLuv(R / 255, G / 255, B / 255, space, refL, refA, refB);
                    ASSERT_TRUE(L == refL && a == refA && b == refB) << y << " " << cb << " " << cr;
                }
}

// What a chart plots of a colour, worked out at once for both charts, is the very a*, b*, U and V
// of the two routes (and of the raw ones with their gamut flag), over the cube in every space.
TEST(ColourConvertTest, ChartPointIsBothRoutesAtOnce)
{
    for (int y = 0; y < 256; y += 3)
        for (int cb = 0; cb < 256; cb += 5)
            for (int cr = 0; cr < 256; cr += 7)
                for (std::uint8_t space = 0; space < 5; ++space) {
                    double L, a, b, U, V;
                    TChartColour point;
                    // The loop variables are used directly as R, G, B levels here; the conversion
                    // does not depend on their names.
                    RGBToChartPoint(cr / 255.0, cb / 255.0, y / 255.0, space, point);
                    // L is overwritten by the Luv call, so only A, B, U and V are compared against
                    // the point.
                    RGBToLab(cr / 255.0, cb / 255.0, y / 255.0, space, L, a, b);
                    RGBToLuv(cr / 255.0, cb / 255.0, y / 255.0, space, L, U, V);
                    ASSERT_TRUE(point.A == a && point.B == b && point.U == U && point.V == V)
                        << y << " " << cb << " " << cr << " " << int(space);
                    // Both flags start at 0, and either YCbCr call may set refFlag, so the
                    // combined call must flag exactly when the separate routes do.
                    std::int32_t flag = 0, refFlag = 0;
                    YCbCrToChartPoint(std::uint8_t(cr), std::uint8_t(cb), std::uint8_t(y), space, point, flag);
                    YCbCrToLab(std::uint8_t(cr), std::uint8_t(cb), std::uint8_t(y), space, L, a, b, refFlag);
                    YCbCrToLuv(std::uint8_t(cr), std::uint8_t(cb), std::uint8_t(y), space, L, U, V, refFlag);
                    ASSERT_TRUE(point.A == a && point.B == b && point.U == U && point.V == V && flag == refFlag)
                        << y << " " << cb << " " << cr << " " << int(space);
                }
}

TEST(ColourConvertTest, HueRamp)
{
    struct Case {
        int hue;
        int r, g, b;
    };
    // Each 60-degree sector ramps one channel. For example, 30 gives 30/60·255 = 127.5, which
    // rounds to 128, and 100000 reduces to 280, which gives R = 40/60·255 = 170.
    const Case cases[] = {
        {0, 255, 0, 0},   {1, 255, 5, 0},    {30, 255, 128, 0}, {59, 255, 251, 0}, {60, 255, 255, 0},
        {90, 128, 255, 0}, {120, 0, 255, 0},  {180, 0, 255, 255}, {240, 0, 0, 255}, {300, 255, 0, 255},
        {359, 255, 0, 5}, {360, 255, 0, 0},
        // Outside 0..360 the hue wraps round the circle.
        {-30, 255, 0, 128}, {390, 255, 128, 0}, {-360, 255, 0, 0}, {100000, 170, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hue);
        std::uint8_t r, g, b;
        HueToRGB(c.hue, r, g, b);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
        // HueToColor packs R into the low byte, then G, then B.
        EXPECT_EQ(HueToColor(c.hue), std::uint32_t(c.r | c.g << 8 | c.b << 16));
    }
    std::uint8_t r, g, b;
    // These two calls make no expectation; they only have to return.
    HueToRGB(std::numeric_limits<int>::min(), r, g, b);  // no overflow, no out-of-range sector
    HueToRGB(std::numeric_limits<int>::max(), r, g, b);
}

TEST(ColourConvertTest, LabToRGBStaysInRange)
{
    const double values[] = {-1000, -200, -16, 0, 8, 50, 100, 150, 1000};
    // Every output must land in 0..1, even for L* far outside 0..100.
    for (double L : values)
        for (double a : values)
            for (double b : values) {
                double R, G, B;
                LabToRGB(L, a, b, R, G, B);
                ASSERT_TRUE(R >= 0 && R <= 1 && G >= 0 && G <= 1 && B >= 0 && B <= 1) << L << " " << a << " " << b;
            }
    double R, G, B;
    // With a* = b* = 0, X, Y and Z are the white point times y, so each channel is its matrix row
    // dotted with the white point (0.95047, 1, 1.0883), then scaled.
    LabToRGB(50, 0, 0, R, G, B);  // mid grey: Y' = ((50 + 16) / 116)^3
    const double y = std::pow(66.0 / 116.0, 3);
    EXPECT_NEAR(R, (1.91 * 0.95047 - 0.532 - 0.288 * 1.0883) * y, 1e-12);
    EXPECT_NEAR(G, (-0.985 * 0.95047 + 1.999 - 0.028 * 1.0883) * y, 1e-12);
    EXPECT_NEAR(B, (0.058 * 0.95047 - 0.118 + 0.898 * 1.0883) * y, 1e-12);
    // (5 + 16)/116 lies below the cube root of the threshold, so Y comes from inverting the linear
    // part; only G is checked.
    LabToRGB(5, 0, 0, R, G, B);  // below the cube's threshold the linear inverse applies
    const double yl = (21.0 / 116.0 - 16.0 / 116.0) / 7.787;
    EXPECT_NEAR(G, (-0.985 * 0.95047 + 1.999 - 0.028 * 1.0883) * yl, 1e-12);
}

TEST(ColourConvertTest, SpaceNames)
{
    // Codes outside 0..3 give an empty name.
    EXPECT_EQ(ColourSpaceName(0), "sRGB(D65)");
    EXPECT_EQ(ColourSpaceName(1), "AdobeRGB");
    EXPECT_EQ(ColourSpaceName(2), "NTSC(1952)");
    EXPECT_EQ(ColourSpaceName(3), "sRGB(C)");
    EXPECT_EQ(ColourSpaceName(4), "");
    EXPECT_EQ(ColourSpaceName(-1), "");
}

// Every 8-bit colour of sRGB(D65) against the reference; under the sanitizers every 7th one.
TEST(ColourConvertTest, EveryColourMatchesTheReference)
{
#if defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer only every seventh packed colour is converted, to keep the run
    // short.
    constexpr int kStep = 7;
#else
    constexpr int kStep = 1;
#endif
    // All 256 linear levels are computed once and then reused for each channel of every colour.
    double curve[256];
    for (int i = 0; i < 256; ++i)
        curve[i] = RefLinear(i / 255.0);
    const Matrix& m = kLab[0];
    double largest = 0;
    int worst = 0;
    // The packed value holds 0xRRGGBB, which is unpacked below.
    for (int rgb = 0; rgb < 1 << 24; rgb += kStep) {
        const int r = rgb >> 16, g = (rgb >> 8) & 255, b = rgb & 255;
        const double x = m[0][0] * curve[r] + m[0][1] * curve[g] + m[0][2] * curve[b];
        const double y = m[1][0] * curve[r] + m[1][1] * curve[g] + m[1][2] * curve[b];
        const double z = m[2][0] * curve[r] + m[2][1] * curve[g] + m[2][2] * curve[b];
        const double fy = RefF(y);
        const double ref[3] = {y <= 0.008856 ? 903.3 * y : 116 * fy - 16, 500 * (RefF(x) - fy), 200 * (fy - RefF(z))};
        double lab[3];
        RGBToLab(r / 255.0, g / 255.0, b / 255.0, 0, lab[0], lab[1], lab[2]);
        for (int k = 0; k < 3; ++k) {
            const double d = std::fabs(lab[k] - ref[k]);
            // A NaN difference fails every comparison, so the negated test still records it as the
            // worst.
            if (!(d <= largest)) {
                largest = d;
                worst = rgb;
            }
        }
    }
    // The largest difference is printed with its colour in hex and also stored as a property in
    // the test report.
    std::printf("largest L*a*b* difference %.3g at #%06X\n", largest, worst);
    RecordProperty("largest_difference", std::to_string(largest));
    EXPECT_LE(largest, 0.01);
}

}  // namespace

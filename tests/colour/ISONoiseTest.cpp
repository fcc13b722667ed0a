/*
 * Checks CalcNoiseStatistics, which returns the L*a*b* mean and deviation of a rectangle of a
 * 24-bit BGR image, against exact values and against a two-pass reference computed here.
 * Rectangles are half-open, from x1, y1 up to but not including x2, y2. The cases cover uniform
 * colour, the 2.55 lightness scale, clipping to the bitmap, empty rectangles and unsupported
 * images. On failure the output must come back zeroed.
 */
#include "colour/ISONoise.h"

#include "colour/ColourConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

void SetPixel(QImage& image, int x, int y, int r, int g, int b)
{
    // Format_BGR888 keeps three bytes per pixel with blue first, so the colour is written
    // reversed.
    uchar* p = image.scanLine(y) + x * 3;
    p[0] = uchar(b), p[1] = uchar(g), p[2] = uchar(r);
}

// Two-pass mean and sample deviation of the pixels of a rectangle, L* scaled as asked.
TNoiseStatistics Reference(const QImage& image, std::uint8_t space, int x1, int y1, int x2, int y2, double lScale)
{
    std::vector<double> values[3];
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) {
            const uchar* p = image.constScanLine(y) + x * 3;
            double lab[3];
            // Byte 2 is red and byte 0 is blue, the reverse of the memory order.
            RGBToLab(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, space, lab[0], lab[1], lab[2]);
            values[0].push_back(lab[0] * lScale);
            values[1].push_back(lab[1]);
            values[2].push_back(lab[2]);
        }
    double mean[3], dev[3];
    for (int k = 0; k < 3; ++k) {
        double sum = 0;
        for (double v : values[k])
            sum += v;
        mean[k] = sum / double(values[k].size());
        double squares = 0;
        for (double v : values[k])
            squares += (v - mean[k]) * (v - mean[k]);
        // Sample deviation divides by n - 1; every rectangle passed here holds at least two
        // pixels.
        dev[k] = std::sqrt(squares / double(values[k].size() - 1));
    }
    // The L* mean is divided back into L* units, while its deviation keeps the scale.
    return {mean[0] / lScale, mean[1], mean[2], dev[0], dev[1], dev[2]};
}

void ExpectNear(const TNoiseStatistics& a, const TNoiseStatistics& b, double tolerance)
{
    EXPECT_NEAR(a.LMean, b.LMean, tolerance);
    EXPECT_NEAR(a.AMean, b.AMean, tolerance);
    EXPECT_NEAR(a.BMean, b.BMean, tolerance);
    EXPECT_NEAR(a.LDeviation, b.LDeviation, tolerance);
    EXPECT_NEAR(a.ADeviation, b.ADeviation, tolerance);
    EXPECT_NEAR(a.BDeviation, b.BDeviation, tolerance);
}

TEST(ISONoiseTest, UniformRectangle)
{
    QImage image(9, 7, QImage::Format_BGR888);
    image.fill(QColor(90, 140, 30));
    double L, a, b;
    for (std::uint8_t space : {0, 1}) {
        RGBToLab(90 / 255.0, 140 / 255.0, 30 / 255.0, space, L, a, b);
        for (bool noScale : {false, true}) {
            TNoiseStatistics s;
            // Columns 1..7 and rows 2..5 give 28 identical pixels, so every deviation is exactly
            // zero.
            ASSERT_TRUE(CalcNoiseStatistics(image, space, 1, 2, 8, 6, s, noScale));
            // L* goes through the scale and back, so it may differ in its last bits; a* and b*
            // must match exactly.
            EXPECT_NEAR(s.LMean, L, 1e-12);
            EXPECT_EQ(s.AMean, a);
            EXPECT_EQ(s.BMean, b);
            EXPECT_EQ(s.LDeviation, 0);
            EXPECT_EQ(s.ADeviation, 0);
            EXPECT_EQ(s.BDeviation, 0);
        }
    }
}

// Two greys: the L* mean stays in L* units, the deviation is taken of L*·2.55 unless NoScale.
TEST(ISONoiseTest, LightnessScale)
{
    QImage image(2, 1, QImage::Format_BGR888);
    SetPixel(image, 0, 0, 119, 119, 119);
    SetPixel(image, 1, 0, 124, 124, 124);
    double l1, l2, a, b;
    RGBToLab(119 / 255.0, 119 / 255.0, 119 / 255.0, 0, l1, a, b);
    RGBToLab(124 / 255.0, 124 / 255.0, 124 / 255.0, 0, l2, a, b);
    ASSERT_NEAR(l1, 50, 0.5);
    ASSERT_NEAR(l2, 52, 0.5);
    TNoiseStatistics s;
    // x2 = 2 and y2 = 1 are exclusive, so both pixels count.
    ASSERT_TRUE(CalcNoiseStatistics(image, 0, 0, 0, 2, 1, s, false));
    EXPECT_NEAR(s.LMean, (l1 + l2) / 2, 1e-12);
    EXPECT_NEAR(s.LDeviation, 2.55 * (l2 - l1) / std::sqrt(2.0), 1e-12);  // L* 50 and 52 would give 3.606
    ASSERT_TRUE(CalcNoiseStatistics(image, 0, 0, 0, 2, 1, s, true));
    EXPECT_NEAR(s.LMean, (l1 + l2) / 2, 1e-12);
    EXPECT_NEAR(s.LDeviation, (l2 - l1) / std::sqrt(2.0), 1e-12);
}

// The rectangle's last row and column count, the ones after it do not; a rectangle reaching past
// the bitmap is clipped to it.
TEST(ISONoiseTest, RectangleBounds)
{
    // 23 pixels need 69 bytes, which are padded to 72, so pixels are reached through scanLine and
    // never by width × 3.
    constexpr int kWidth = 23, kHeight = 17;  // rows padded to 4 bytes
    QImage image(kWidth, kHeight, QImage::Format_BGR888);
    // A fixed seed keeps the pixels, and so the reference values, the same on every run.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            SetPixel(image, x, y, byte(random), byte(random), byte(random));
    struct Case {
        int x1, y1, x2, y2;
        int cx1, cy1, cx2, cy2;
    };
    // The last four fields give the rectangle after clipping. For example, 20..40 shrinks to
    // 20..23 × 15..17, and -2, -3 starts at 0, 0.
    const Case cases[] = {
        {3, 4, 11, 9, 3, 4, 11, 9},
        {0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight},
        {20, 15, 40, 40, 20, 15, kWidth, kHeight},
        {-2, -3, 2, 2, 0, 0, 2, 2},
        {5, 5, 6, 7, 5, 5, 6, 7},
    };
    for (const Case& c : cases)
        for (bool noScale : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " " << noScale);
            TNoiseStatistics s;
            ASSERT_TRUE(CalcNoiseStatistics(image, 1, c.x1, c.y1, c.x2, c.y2, s, noScale));
            // The scale of L* before the deviation is 1 with noScale and 2.55 otherwise.
            ExpectNear(s, Reference(image, 1, c.cx1, c.cy1, c.cx2, c.cy2, noScale ? 1 : 2.55), 1e-9);
        }
}

TEST(ISONoiseTest, SinglePixelAndEmpty)
{
    QImage image(4, 3, QImage::Format_BGR888);
    image.fill(Qt::black);
    SetPixel(image, 3, 2, 200, 50, 100);
    double L, a, b;
    RGBToLab(200 / 255.0, 50 / 255.0, 100 / 255.0, 0, L, a, b);
    TNoiseStatistics s;
    ASSERT_TRUE(CalcNoiseStatistics(image, 0, 3, 2, 4, 3, s, false));
    EXPECT_NEAR(s.LMean, L, 1e-12);
    EXPECT_EQ(s.AMean, a);
    EXPECT_EQ(s.BMean, b);
    EXPECT_EQ(s.LDeviation, 0);
    EXPECT_EQ(s.ADeviation, 0);
    EXPECT_EQ(s.BDeviation, 0);

    // Nonzero fields show that a failing call clears the result instead of leaving it alone.
    const TNoiseStatistics junk {1, 2, 3, 4, 5, 6};
    // Each rectangle is empty in turn: zero width, zero height, x1 past x2, x1 at the width of 4,
    // and y1 at the height of 3.
    const int empty[][4] = {{2, 1, 2, 3}, {0, 2, 4, 2}, {3, 0, 1, 3}, {4, 0, 8, 3}, {0, 3, 4, 9}};
    for (const auto& e : empty) {
        s = junk;
        EXPECT_FALSE(CalcNoiseStatistics(image, 0, e[0], e[1], e[2], e[3], s, false));
        ExpectNear(s, TNoiseStatistics(), 0);
    }
    // A null image and a 32-bit format are both refused even with a full rectangle.
    for (const QImage& other : {QImage(), image.convertToFormat(QImage::Format_ARGB32)}) {
        s = junk;
        EXPECT_FALSE(CalcNoiseStatistics(other, 0, 0, 0, 4, 3, s, true));
        ExpectNear(s, TNoiseStatistics(), 0);
    }
}

}  // namespace

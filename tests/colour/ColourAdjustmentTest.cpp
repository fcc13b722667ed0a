// The colour adjustment, pixel by pixel.
#include "colour/ColourAdjustment.h"

#include <gtest/gtest.h>

namespace {

// The adjusted R, G, B of one pixel given as R, G, B.
std::array<int, 3> Adjust(int r, int g, int b, const TColorAdjustParams& p, bool ycbcr = false)
{
    QImage source(1, 1, QImage::Format_BGR888);
    uchar* px = source.scanLine(0);
    px[0] = uchar(b);
    px[1] = uchar(g);
    px[2] = uchar(r);
    QImage dest;
    AdjustColors(source, dest, ycbcr, p);
    const uchar* d = dest.constScanLine(0);
    return {d[2], d[1], d[0]};
}

} // namespace

TEST(ColourAdjustment, ParametersAndLimits)
{
    const auto with = [](auto set) {
        TColorAdjustParams p;
        set(p);
        return p;
    };
    const struct {
        const char* What;
        std::array<int, 3> In;
        TColorAdjustParams Params;
        std::array<int, 3> Out;
    } cases[] = {
        {"nothing changes", {10, 128, 250}, {}, {10, 128, 250}},
        {"contrast 1: 200 + 72.5 clamps", {200, 100, 127}, with([](auto& p) { p.Contrast = 1; }), {255, 72, 126}},
        {"colour shift 10: R +15, B -15", {100, 100, 100}, with([](auto& p) { p.ColorShift = 10; }), {115, 100, 85}},
        {"gamma 2 maps 64 to 180", {64, 0, 255}, with([](auto& p) { p.Gamma = 2; }), {180, 0, 255}},
        {"brightness and channels", {0, 250, 10}, with([](auto& p) {
             p.Brightness = 10;
             p.Red = -20;
             p.Green = 3;
             p.Blue = 0.5;
         }),
         {0, 255, 20}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Adjust(c.In[0], c.In[1], c.In[2], c.Params), c.Out) << c.What;
    // Y 128 with neutral chroma is mid-grey, whatever the adjustment leaves alone.
    EXPECT_EQ(Adjust(128, 128, 128, {}, true), (std::array<int, 3>{128, 128, 128}));
    QImage other(2, 2, QImage::Format_ARGB32), dest(1, 1, QImage::Format_BGR888);
    AdjustColors(other, dest, false, {});
    EXPECT_TRUE(dest.isNull());
}

// The dialog's sliders as parameters: neutral is no change at all (the gamma step off, not a gamma
// of 0.51 that would lift mid-grey), and the curves it draws agree with the pixels.
TEST(ColourAdjustment, SlidersAndCurves)
{
    const TColorAdjustParams neutral = AdjustParamsOf({});
    EXPECT_EQ(neutral.Gamma, 0);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(AdjustmentCurve(neutral, c)[i], i) << c << " " << i;
    EXPECT_EQ(Adjust(128, 3, 250, neutral), (std::array<int, 3> {128, 3, 250}));

    struct Case {
        TAdjustSliders Sliders;
        double Gamma, Contrast, Shift;
    };
    const Case cases[] = {
        {{49, 50, 50, 50, 50, 50, 50}, 0.5, 0, 0},
        {{51, 50, 50, 50, 50, 50, 50}, 0.52, 0, 0},
        {{0, 0, 100, 0, 100, 50, 0}, 0.01, -1, -50},
        {{100, 100, 0, 50, 50, 100, 100}, 1.01, 1, 50},
        {{30, 50, 70, 20, 50, 90, 35}, 0.31, 0, -15},
    };
    for (const Case& c : cases) {
        const TColorAdjustParams p = AdjustParamsOf(c.Sliders);
        EXPECT_DOUBLE_EQ(p.Gamma, c.Gamma);
        EXPECT_DOUBLE_EQ(p.Contrast, c.Contrast);
        EXPECT_DOUBLE_EQ(p.ColorShift, c.Shift);
        EXPECT_EQ(p.Brightness, c.Sliders.Brightness - 50);
        // Without contrast each curve is the adjustment of a grey ramp in its channel (the curve
        // rounds the shifted level first, so the two may differ by one; with contrast the curve
        // takes the contrast about the shifted level, the pixels about their own).
        for (int i = 0; i < 256 && p.Contrast == 0; i += 15) {
            const std::array<int, 3> px = Adjust(i, i, i, p);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(AdjustmentCurve(p, ch)[i], px[ch], 1) << ch << " " << i;
        }
    }
}

// A large picture (shared out over threads, through per-channel tables) gives what each pixel
// alone gives.
TEST(ColourAdjustment, WholePictureMatchesPixels)
{
    QImage big(301, 257, QImage::Format_BGR888);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x) {
            uchar* p = big.scanLine(y) + 3 * x;
            p[0] = uchar(x * 7 + y);
            p[1] = uchar(x + y * 3);
            p[2] = uchar(x * y);
        }
    TColorAdjustParams p;
    p.Brightness = 7;
    p.Red = -12;
    p.Contrast = 0.3;
    p.ColorShift = 9;
    p.Gamma = 0.8;
    for (bool ycbcr : {false, true}) {
        QImage dest;
        AdjustColors(big, dest, ycbcr, p);
        for (int y = 0; y < big.height(); y += 17)
            for (int x = 0; x < big.width(); x += 13) {
                const uchar* s = big.constScanLine(y) + 3 * x;
                const uchar* d = dest.constScanLine(y) + 3 * x;
                EXPECT_EQ(Adjust(s[2], s[1], s[0], p, ycbcr), (std::array<int, 3> {d[2], d[1], d[0]}));
            }
    }
}

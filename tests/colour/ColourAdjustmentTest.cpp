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

/*
 * Adjusts a 24-bit picture channel by channel: shift, brightness and contrast from the channel's
 * own value, then the warm/cool shift, a clamp and the gamma step, rounded once at the end. RGB
 * sources go through three 256-entry tables filled before the rows are shared out; raw YCbCr
 * sources are converted per pixel. AdjustParamsOf maps the sliders. AdjustmentCurve rounds after
 * each step and measures contrast on the shifted level.
 */
#include "colour/ColourAdjustment.h"

#include "colour/ColourConvert.h"
#include "metadata/NumText.h"
#include "platform/ParallelChunks.h"

#include <cmath>

namespace {

double Clamp(double v)
{
    if (!(v >= 0)) // also not a number
        return 0;
    return v > 255 ? 255 : v;
}

// One channel after the shifts: clamped, then through the gamma step.
double Finish(double v, double gamma)
{
    v = Clamp(v);
    if (gamma != 0)
        v = double(RoundHalfEven(255 * std::pow(std::sqrt(v / 255), 1 / gamma)));
    return v;
}

// Shift is the channel's own shift, Post what is added last (the warm/cool shift).
uchar Channel(double v, double shift, double post, const TColorAdjustParams& p)
{
    // E.g. v 200 with Contrast 0.5 and nothing else: 200 + 72.5 × 0.5 = 236.25, rounded to 236.
    return uchar(RoundHalfEven(Finish(v + shift + p.Brightness + (v - 127.5) * p.Contrast + post, p.Gamma)));
}

} // namespace

void AdjustColors(const QImage& source, QImage& dest, bool sourceIsYCbCr, const TColorAdjustParams& p)
{
    if (source.format() != QImage::Format_BGR888) {
        dest = QImage();
        return;
    }
    QImage out(source.size(), QImage::Format_BGR888);
    if (out.isNull()) {
        dest = QImage();
        return;
    }
    const double warm = 1.5 * p.ColorShift;
    // From RGB each channel depends on its own value only: one table per channel.
    uchar table[3][256];
    // With a YCbCr source the tables stay unfilled and are never read.
    if (!sourceIsYCbCr)
        for (int v = 0; v < 256; ++v) {
            // BGR888 keeps red in byte 2 and blue in byte 0, so table 2 takes the red shift plus
            // warm and table 0 the blue shift minus warm.
            table[2][v] = Channel(v, p.Red, warm, p);
            table[1][v] = Channel(v, p.Green, 0, p);
            table[0][v] = Channel(v, p.Blue, -warm, p);
        }
    const int w = source.width();
    ParallelChunks(std::size_t(source.height()), 32, [&](std::size_t begin, std::size_t end) {
        for (int y = int(begin); y < int(end); ++y) {
            const uchar* s = source.constScanLine(y);
            uchar* d = out.scanLine(y);
            for (int x = 0; x < w; ++x, s += 3, d += 3) {
                if (sourceIsYCbCr) {
                    double r, g, b;
                    YCbCrToRGB(s[0], s[1], s[2], r, g, b);
                    d[2] = Channel(r, p.Red, warm, p);
                    d[1] = Channel(g, p.Green, 0, p);
                    d[0] = Channel(b, p.Blue, -warm, p);
                } else {
                    d[2] = table[2][s[2]];
                    d[1] = table[1][s[1]];
                    d[0] = table[0][s[0]];
                }
            }
        }
    });
    dest = std::move(out);
}

TColorAdjustParams AdjustParamsOf(const TAdjustSliders& s)
{
    TColorAdjustParams p;
    p.Brightness = s.Brightness - 50;
    p.Red = s.Red - 50;
    p.Green = s.Green - 50;
    p.Blue = s.Blue - 50;
    // E.g. position 49 gives 0.5, 99 gives 1, 0 gives 0.01.
    p.Gamma = s.Gamma == 50 ? 0 : (s.Gamma + 1) / 100.0;
    p.Contrast = (s.Contrast - 50) / 50.0;
    p.ColorShift = s.ColourTemperature - 50;
    return p;
}

std::array<int, 256> AdjustmentCurve(const TColorAdjustParams& p, int channel)
{
    std::array<int, 256> curve {};
    for (int i = 0; i < 256; ++i) {
        // Any channel other than 0 and 1 is taken as blue, whose warm shift comes off in e below.
        double shift = channel == 0 ? p.Red + 1.5 * p.ColorShift : channel == 1 ? p.Green : p.Blue;
        const double d = double(RoundHalfEven(i + shift + p.Brightness));
        double e = double(RoundHalfEven(d + (d - 127.5) * p.Contrast - (channel == 2 ? 1.5 * p.ColorShift : 0)));
        e = Clamp(e);
        if (p.Gamma != 0)
            e = Clamp(double(RoundHalfEven(255 * std::pow(std::sqrt(e / 255), 1 / p.Gamma))));
        curve[i] = int(e);
    }
    return curve;
}

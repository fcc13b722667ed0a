#include "colour/ColourAdjustment.h"

#include "colour/ColourConvert.h"
#include "metadata/NumText.h"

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
    for (int y = 0; y < source.height(); ++y) {
        const uchar* s = source.constScanLine(y);
        uchar* d = out.scanLine(y);
        for (int x = 0; x < source.width(); ++x, s += 3, d += 3) {
            double r, g, b;
            if (sourceIsYCbCr)
                YCbCrToRGB(s[0], s[1], s[2], r, g, b);
            else {
                r = s[2];
                g = s[1];
                b = s[0];
            }
            const double r2 = r + p.Red + p.Brightness + (r - 127.5) * p.Contrast + 1.5 * p.ColorShift;
            const double g2 = g + p.Green + p.Brightness + (g - 127.5) * p.Contrast;
            const double b2 = b + p.Blue + p.Brightness + (b - 127.5) * p.Contrast - 1.5 * p.ColorShift;
            d[2] = uchar(RoundHalfEven(Finish(r2, p.Gamma)));
            d[1] = uchar(RoundHalfEven(Finish(g2, p.Gamma)));
            d[0] = uchar(RoundHalfEven(Finish(b2, p.Gamma)));
        }
    }
    dest = std::move(out);
}

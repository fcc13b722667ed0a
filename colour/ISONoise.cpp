#include "colour/ISONoise.h"

#include "colour/ColourConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {
// Running mean and sum of squared deviations (Welford), so that a selection of any size needs no
// memory beyond these and stays accurate where the plain sum of squares would cancel.
struct TRunning {
    double Mean = 0;
    double Squares = 0;

    void Add(double v, std::int64_t n)
    {
        const double delta = v - Mean;
        Mean += delta / static_cast<double>(n);
        Squares += delta * (v - Mean);
    }
    // Sample deviation; a single value has none and reports 0.
    double Deviation(std::int64_t n) const
    {
        if (n < 2)
            return 0;
        return std::sqrt(std::max(Squares, 0.0) / static_cast<double>(n - 1));
    }
};
} // namespace

bool CalcNoiseStatistics(const QImage& bitmap, std::uint8_t space, int x1, int y1, int x2, int y2,
                         TNoiseStatistics& result, bool noScale)
{
    result = TNoiseStatistics();
    if (bitmap.isNull() || bitmap.format() != QImage::Format_BGR888)
        return false;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap.width());
    y2 = std::min(y2, bitmap.height());
    if (x1 >= x2 || y1 >= y2)
        return false;

    // Without NoScale, L* is measured on the 0..255 scale.
    const double lScale = noScale ? 1.0 : 2.55;
    TRunning l, a, b;
    std::int64_t n = 0;
    const uchar* bits = bitmap.constBits();
    const qsizetype stride = bitmap.bytesPerLine();
    for (int y = y1; y < y2; ++y) {
        const uchar* p = bits + y * stride + x1 * 3;
        for (int x = x1; x < x2; ++x, p += 3) {
            double lv, av, bv;
            RGBToLab(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, space, lv, av, bv);
            ++n;
            l.Add(lv * lScale, n);
            a.Add(av, n);
            b.Add(bv, n);
        }
    }
    // The mean goes back to L* units; the deviation stays on the scale it was measured on.
    result.LMean = l.Mean / lScale;
    result.AMean = a.Mean;
    result.BMean = b.Mean;
    result.LDeviation = l.Deviation(n);
    result.ADeviation = a.Deviation(n);
    result.BDeviation = b.Deviation(n);
    return true;
}

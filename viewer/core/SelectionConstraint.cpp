#include "viewer/core/SelectionConstraint.h"

#include "metadata/NumText.h"

#include <cstdlib>

namespace {

int Snap(int v) { return static_cast<int>(RoundHalfEven(v / 8.0)) * 8; }

int RoundInt(double v) { return static_cast<int>(RoundHalfEven(v)); }

} // namespace

double AspectRatioOf(int aspect, int width, int height)
{
    switch (aspect) {
    case saFree:
        return 0;
    case saPicture:
        if (width <= 0 || height <= 0)
            return 1;
        return width > height ? double(height) / width : double(width) / height;
    case sa54:
        return 0.8;
    case sa43:
        return 0.75;
    case sa32:
        return 2.0 / 3.0;
    case saPaper:
        return 0.7092198581560284;
    default:
        return 1;
    }
}

TSelCorners ConstrainSelection(TSelCorners c, int aspect, int width, int height)
{
    if (aspect != saFree) {
        const double b = AspectRatioOf(aspect, width, height);
        const int w = std::abs(c.X2 - c.X1), h = std::abs(c.Y2 - c.Y1);
        if (h < w) {
            // A wide rectangle: the height follows the width.
            if (c.Y1 < c.Y2) {
                c.Y2 = RoundInt(c.Y1 + b * w);
                if (c.Y2 > height) {
                    c.Y1 -= c.Y2 - height;
                    c.Y2 = height;
                }
            } else {
                c.Y2 = RoundInt(c.Y1 - b * w);
                if (c.Y2 < 0) {
                    c.Y1 -= c.Y2;
                    c.Y2 = 0;
                }
            }
        } else if (c.X1 >= c.X2) {
            // Tall or square: the width follows the height.
            c.X2 = RoundInt(c.X1 - b * h);
            if (c.X2 < 0) {
                c.X1 -= c.X2;
                c.X2 = 0;
            }
        } else {
            c.X2 = RoundInt(c.X1 + b * h);
            if (c.X2 > width) {
                c.X1 -= c.X2 - width;
                c.X2 = width;
            }
        }
    }
    c.X1 = Snap(c.X1);
    c.Y1 = Snap(c.Y1);
    c.X2 = Snap(c.X2);
    c.Y2 = Snap(c.Y2);
    if (c.X1 == c.X2)
        c.X2 += 8;
    if (c.Y1 == c.Y2)
        c.Y2 += 8;
    return c;
}

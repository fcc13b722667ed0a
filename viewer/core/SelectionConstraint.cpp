#include "viewer/core/SelectionConstraint.h"

#include "metadata/NumText.h"

#include <algorithm>
#include <cstdlib>

namespace {

int Snap(int v, int origin, int step)
{
    return origin + static_cast<int>(RoundHalfEven(double(v - origin) / step)) * step;
}

// Snaps both edges of one axis to the grid inside origin .. limit (the picture's far side, which
// need not lie on the grid), never to an empty extent while the axis has room.
// An edge snapped inside origin .. limit: to the nearest line of the grid, or, in the strip of
// partial blocks past the last line, to the nearer of that line and the far side itself (a cut may
// end at the picture's own edge).
int SnapInside(int v, int origin, int step, int limit)
{
    const int last = origin + std::max(0, limit - origin) / step * step;
    if (v > last && limit > last)
        return 2 * (v - last) >= limit - last ? limit : last;
    return std::clamp(Snap(v, origin, step), origin, std::max(origin, limit));
}

void SnapAxis(int& a, int& b, int origin, int step, int limit)
{
    a = SnapInside(a, origin, step, limit);
    b = SnapInside(b, origin, step, limit);
    if (a != b || limit <= origin)
        return;
    if (b + step <= limit)
        b += step;
    else if (b < limit)
        b = limit; // the strip of partial blocks at the far side
    else
        a = origin + (limit - origin - 1) / step * step; // the last block before the far side
}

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

TSelCorners ConstrainSelection(TSelCorners c, int aspect, int width, int height, const TSelGrid& grid)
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
    if (!grid.Blocks) {
        // The plain 8-pixel grid, whatever the picture's size (the view clamps the rectangle).
        c.X1 = Snap(c.X1, 0, 8);
        c.Y1 = Snap(c.Y1, 0, 8);
        c.X2 = Snap(c.X2, 0, 8);
        c.Y2 = Snap(c.Y2, 0, 8);
        if (c.X1 == c.X2)
            c.X2 += 8;
        if (c.Y1 == c.Y2)
            c.Y2 += 8;
        return c;
    }
    SnapAxis(c.X1, c.X2, grid.X0, std::max(1, grid.StepX), width);
    SnapAxis(c.Y1, c.Y2, grid.Y0, std::max(1, grid.StepY), height);
    return c;
}

#pragma once
// What the charts and the point cloud share: whole-pixel rounding that cannot overflow, their text
// placed by its top-left corner, the centred placeholder message and the display colour of a point.
// Text is anti-aliased unless Plain asks for the plain text of a canvas without anti-aliasing.
#include <QImage>
#include <QString>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

class QPainter;
class QPaintDevice;

// Rounded half to even into int, clamped to ±2^28 so far-off points stay far off.
int RoundIntFar(double value); // the same for values beyond ±2^28 (and NaN)
inline int RoundInt(double value)
{
#if defined(__x86_64__)
    // Within the clamp the processor's conversion, rounding to nearest with halves to even as it
    // does unless told otherwise, gives the result at a fraction of the cost.
    if (value <= double(1 << 28) && value >= -double(1 << 28))
        return _mm_cvtsd_si32(_mm_set_sd(value));
#endif
    return RoundIntFar(value);
}
// Text of PointSize with its top-left corner at (X, Y).
void DrawText(QPainter& painter, int x, int y, const QString& text, int pointSize, QRgb colour, bool plain = false);
int TextWidth(const QPaintDevice& dest, const QString& text, int pointSize, bool plain = false);
// A placeholder ("Not Selected", "Not Supported") in 20 points, 0xFF555555, centred on
// Width × Height: anti-aliased on Dest, or drawn with Painter.
void DrawChartMessage(QImage& dest, const QString& text, int width, int height);
void DrawChartMessage(QPainter& painter, const QString& text, int width, int height, bool plain);
// LabToRGB of (Lightness, a*, b*) as 8-bit channels with Alpha.
QRgb LabDisplayColour(double lightness, double a, double b, int alpha);

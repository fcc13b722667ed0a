#pragma once
// What the charts and the point cloud share: whole-pixel rounding that cannot overflow, their text
// placed by its top-left corner, the centred placeholder message and the display colour of a point.
// Text is anti-aliased unless Plain asks for the plain text of a canvas without anti-aliasing.
#include <QImage>
#include <QString>

class QPainter;
class QPaintDevice;

// Rounded half to even into int, clamped to ±2^28 so far-off points stay far off.
int RoundInt(double value);
// Text of PointSize with its top-left corner at (X, Y).
void DrawText(QPainter& painter, int x, int y, const QString& text, int pointSize, QRgb colour, bool plain = false);
int TextWidth(const QPaintDevice& dest, const QString& text, int pointSize, bool plain = false);
// A placeholder ("Not Selected", "Not Supported") in 20 points, 0xFF555555, centred on
// Width × Height: anti-aliased on Dest, or drawn with Painter.
void DrawChartMessage(QImage& dest, const QString& text, int width, int height);
void DrawChartMessage(QPainter& painter, const QString& text, int width, int height, bool plain);
// LabToRGB of (Lightness, a*, b*) as 8-bit channels with Alpha.
QRgb LabDisplayColour(double lightness, double a, double b, int alpha);

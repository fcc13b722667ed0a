#pragma once
// Histogram graphs of a THistogramData block: one routine draws a graph into a rectangle, either on
// a plain canvas (the grid's histogram strips and the comparison sheets: no anti-aliasing, curves
// merged by OR) or on a 32-bit bitmap (the histogram panel: anti-aliased, curves added channel by
// channel); the layout routine lays several graphs out as the panel's settings say.
//
// Rectangles follow the canvas convention: Right and Bottom are exclusive,
// so a QRect r covers Left = r.x() .. Right = r.x() + r.width().
#include "colour/Histogram.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>

class QPainter;

struct THistogramView {
    std::uint8_t Reserved = 0;
    std::uint8_t DrawType = 1;     // 0 line, 1 smooth, 2 bars
    std::uint32_t GridColor = 0;   // 0 no grid, else the grid's colour (0x00BBGGRR)
    std::uint8_t ShowRed = 0, ShowGreen = 0, ShowBlue = 0, ShowBrightness = 0;
    std::uint8_t ShowSaturation = 0, ShowValue = 0, ShowHue = 0; // selected when 1
    bool Gradation = false;
    std::int32_t Mode = 0;         // 0 RGB, 1 HSV, 2 a*b* chart, 3 u'v' chart, 4 L*a*b* cloud

    std::uint8_t Flag(int k) const;  // the seven flags in the order above
    void SetFlag(int k, std::uint8_t v);
};

// Channel -1 draws every selected channel in one graph; n >= 1 the n-th selected one. A graph draws
// in columns Left - 1 (the brightness line's shadow) to Right + Round(e) (the grid's last line, the
// last bin's columns), rows Top to Bottom - 1; only the label's text may overhang a narrow graph or
// reach a few pixels below. R 15 pixels high or wide or less draws nothing.
// Canvas: P paints on a raster image (the OR merge needs one); its state is left as it was.
void DrawHistogramGraph(QPainter& canvas, const QRect& r, int channel, const THistogramView& view,
                        const THistogramData& data);
// Bitmap: Format_ARGB32 (the panel's bitmap); curves add to what is there, channel by channel.
void DrawHistogramGraph32(QImage& bitmap, const QRect& r, int channel, const THistogramView& view,
                          const THistogramData& data);

// A message centred in R, font size 18, colour 0x555555 (the 32-bit one anti-aliased).
void DrawCenteredMessage(QPainter& canvas, const QRect& r, const QString& text);
void DrawCenteredMessage32(QImage& bitmap, const QRect& r, const QString& text);

// The panel's choice of graphs for one rectangle.
struct THistogramLayout {
    THistogramView View;          // draw type, grid, gradation, mode; its flags are set from Channels
    std::uint8_t Channels[9] = {}; // RGB_R, RGB_G, RGB_B, RGB_V, HSV_S, HSV_V, HSV_H, Lab_normal, Lab_direct
    int Style = 0;                // 0 combined, 1 rows, 2 (and any other value) columns
};

// "No Data" (no block; only when R is wider than 100), "Not Support" (modes 2 and up, same width
// rule), "Not Selected" (no channel of the mode), else one graph or rows or columns of graphs. Modes
// other than 0 and 1 are not supported. Nothing is drawn outside R.
void DrawHistogramCanvas(QPainter& canvas, const QRect& r, const THistogramLayout& layout, const THistogramData* data);
void DrawHistogramBitmap(QImage& bitmap, const QRect& r, const THistogramLayout& layout, const THistogramData* data);

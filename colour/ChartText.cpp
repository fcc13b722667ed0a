/*
 * Shared helpers of the charts. Each builds its font afresh from a point size, so text that is
 * measured and text that is drawn agree, and anti-aliasing is dropped only when Plain asks. Text
 * is placed by its top-left corner, and placeholders are centred on the chart.
 */
#include "colour/ChartText.h"

#include "colour/ColourConvert.h"
#include "metadata/NumText.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdint>

namespace {
QFont FontOfSize(int pointSize, bool plain)
{
    QFont font;
    font.setPointSize(pointSize);
    if (plain)
        font.setStyleStrategy(QFont::NoAntialias);
    return font;
}
} // namespace

int RoundIntFar(double value)
{
    return static_cast<int>(std::clamp<std::int64_t>(RoundHalfEven(value), -(1 << 28), 1 << 28));
}

void DrawText(QPainter& painter, int x, int y, const QString& text, int pointSize, QRgb colour, bool plain)
{
    const QFont font = FontOfSize(pointSize, plain);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(colour));
    // QPainter::drawText takes a baseline, so adding the ascent measured on the painter's own
    // device turns Y into the top edge.
    painter.drawText(QPoint(x, y + QFontMetrics(font, painter.device()).ascent()), text);
}

int TextWidth(const QPaintDevice& dest, const QString& text, int pointSize, bool plain)
{
    return QFontMetrics(FontOfSize(pointSize, plain), &dest).horizontalAdvance(text);
}

void DrawChartMessage(QPainter& painter, const QString& text, int width, int height, bool plain)
{
    const QFontMetrics metrics(FontOfSize(20, plain), painter.device());
    // E.g. Width 400 and text 100 wide give X 150.
    DrawText(painter, RoundInt((width - metrics.horizontalAdvance(text)) / 2.0),
             RoundInt((height - metrics.height()) / 2.0), text, 20, 0xFF555555, plain);
}

void DrawChartMessage(QImage& dest, const QString& text, int width, int height)
{
    QPainter painter(&dest);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    DrawChartMessage(painter, text, width, height, false);
}

QRgb LabDisplayColour(double lightness, double a, double b, int alpha)
{
    double r, g, bl;
    LabToRGB(lightness, a, b, r, g, bl);
    // LabToRGB clamps to 0..1, so each channel stays within 0..255.
    return qRgba(RoundInt(r * 255), RoundInt(g * 255), RoundInt(bl * 255), alpha);
}

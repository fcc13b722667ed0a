#include "colour/CIEChart.h"

#include "colour/ChartText.h"
#include "colour/ColourConvert.h"
#include "metadata/NumText.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

const TSpectralSample kSpectralLocus[] = {
#include "colour/SpectralLocus.inc"
};
static_assert(std::size(kSpectralLocus) == kSpectralLast - kSpectralFirst + 1);

constexpr int kModeNormal = 0;
constexpr int kModeDirect = 1;
constexpr int kModeNone = 99;

constexpr QRgb kOutOfGamutLab = 0x88FFFFFF;
constexpr QRgb kOutOfGamutUV = 0xFFFFFFFF;

std::uint8_t SpaceCode(int space)
{
    return static_cast<std::uint8_t>(std::clamp(space, 0, 255));
}

QString Title(const char* kind, int space, int mode)
{
    QString title = QString::fromLatin1(kind) + ColourSpaceName(space);
    if (mode == kModeDirect)
        title += QStringLiteral("/YCbCr Direct");
    return title;
}

// Every step-th row and column, about 200 rows whatever the picture's height.
struct TSampling {
    int Step, Rows, Columns;
};

TSampling ChartSampling(const QImage& source)
{
    const int step = std::max(1, static_cast<int>(TruncToInt(source.height() / 200.0)));
    return {step, RoundInt(static_cast<double>(source.height()) / step),
            RoundInt(static_cast<double>(source.width()) / step)};
}

// One sampled pixel as the conversions take it: bytes 2, 1, 0.
struct TSample {
    std::uint8_t B2, B1, B0;
};

// Calls Plot(sample) for each sampled pixel and Progress(0, y) after each row. Rounding half to even
// keeps the last row and column inside the picture; the check stays as a guard.
template <typename TPlot>
void ForEachSample(const QImage& source, const TChartProgress& progress, TPlot plot)
{
    const TSampling sampling = ChartSampling(source);
    for (int r = 0; r < sampling.Rows; ++r) {
        const int y = r * sampling.Step;
        if (y >= source.height())
            break;
        const std::uint8_t* row = source.constScanLine(y);
        for (int c = 0; c < sampling.Columns; ++c) {
            const int x = c * sampling.Step;
            if (x >= source.width())
                break;
            const std::uint8_t* p = row + 3 * x;
            plot(TSample{p[2], p[1], p[0]});
        }
        if (progress)
            progress(0, y);
    }
}

// The 2 × 2 square from (X − 1, Y − 1), right and bottom exclusive, written unblended; the part
// outside the bitmap is dropped.
void FillSquare(QImage& dest, int x, int y, QRgb colour)
{
    for (int py = std::max(y - 1, 0); py <= y && py < dest.height(); ++py) {
        QRgb* line = reinterpret_cast<QRgb*>(dest.scanLine(py));
        for (int px = std::max(x - 1, 0); px <= x && px < dest.width(); ++px)
            line[px] = colour;
    }
}

// The six edges of the RGB gamut, from a primary or secondary colour to white: the channels marked
// as ramp run from 0 to just past 1, the others stay 1.
struct TGamutEdge {
    QRgb Pen;
    bool RampR, RampG, RampB;
};
const TGamutEdge kGamutEdges[6] = {
    {0xFF0000FF, true, true, false},  // blue
    {0xFF00FF00, true, false, true},  // green
    {0xFFFF0000, false, true, true},  // red
    {0xFFFFFF00, false, false, true}, // yellow
    {0xFF00FFFF, true, false, false}, // cyan
    {0xFFFF00FF, false, true, false}, // magenta
};

void EdgeInput(const TGamutEdge& edge, double g, double& r, double& gr, double& b)
{
    r = edge.RampR ? g : 1.0;
    gr = edge.RampG ? g : 1.0;
    b = edge.RampB ? g : 1.0;
}

// Anti-aliased drawing where whole coordinates are pixel centres.
void BeginSubPixel(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(0.5, 0.5);
}

void SetLinePen(QPainter& painter, QRgb colour)
{
    QPen pen(QColor::fromRgba(colour));
    pen.setWidth(1);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
}

bool PrepareDest(QImage& dest)
{
    if (dest.isNull())
        return false;
    if (dest.format() != QImage::Format_ARGB32)
        dest.convertTo(QImage::Format_ARGB32);
    return true;
}

} // namespace

const TSpectralSample* SpectralLocus()
{
    return kSpectralLocus;
}

void DrawLabChart(const QImage& source, int width, int height, QImage& dest, int space, int mode,
                  const TChartProgress& progress)
{
    if (!PrepareDest(dest))
        return;
    const std::uint8_t code = SpaceCode(space);
    const int cx = RoundInt(width / 2.0);
    const int cy = RoundInt(height / 2.0);
    const double s = std::min(width, height) / 200.0;
    if (mode == kModeNone) {
        DrawChartMessage(dest, QStringLiteral("Not Selected"), width, height);
        return;
    }

    {
        QPainter painter(&dest);
        painter.setPen(QColor(96, 96, 96));
        painter.setBrush(Qt::NoBrush);
        for (int k = 4; k >= 0; --k) {
            const int d = RoundInt((20 * k + 10) * s);
            if (d > 0)
                painter.drawEllipse(QRect(cx - d, cy - d, 2 * d - 1, 2 * d - 1));
        }
        painter.setPen(QColor(128, 128, 128));
        painter.drawLine(cx, 0, cx, height);
        painter.drawLine(0, cy, width, cy);
        DrawText(painter, cx - 5, RoundInt(cy - 90 * s - 5), QStringLiteral("+b*"), 9, 0xFFFFFFFF);
        DrawText(painter, cx - 5, RoundInt(cy + 90 * s - 5), QStringLiteral("-b*"), 9, 0xFFFFFFFF);
        DrawText(painter, RoundInt(cx - 90 * s - 5), cy - 5, QStringLiteral("-a*"), 9, 0xFFFFFFFF);
        DrawText(painter, RoundInt(cx + 90 * s - 5), cy - 5, QStringLiteral("+a*"), 9, 0xFFFFFFFF);
        DrawText(painter, 5, 5, Title("CIE L*a*b* Color distribution ", space, mode), 8, 0xFFC0C0C0);
    }
    if (source.format() != QImage::Format_BGR888) {
        DrawChartMessage(dest, QStringLiteral("Not Supported"), width, height);
        return;
    }

    ForEachSample(source, progress, [&](const TSample& p) {
        double L, a, b;
        QRgb colour;
        if (mode == kModeNormal) {
            RGBToLab(p.B2 / 255.0, p.B1 / 255.0, p.B0 / 255.0, code, L, a, b);
            colour = LabDisplayColour(80, a, b, 0x88);
        } else {
            std::int32_t outOfGamut = 0;
            YCbCrToLab(p.B2, p.B1, p.B0, code, L, a, b, outOfGamut);
            colour = outOfGamut ? kOutOfGamutLab : LabDisplayColour(80, a, b, 0x88);
        }
        FillSquare(dest, RoundInt(a / 127 * 90 * s) + cx, RoundInt(-b / 127 * 90 * s) + cy, colour);
    });

    QPainter painter(&dest);
    BeginSubPixel(painter);
    for (const TGamutEdge& edge : kGamutEdges) {
        SetLinePen(painter, edge.Pen);
        QPolygonF line;
        for (int j = 0; j <= 32; ++j) {
            double r, g, b, L, ea, eb;
            EdgeInput(edge, 8.0 * j / 255.0, r, g, b);
            RGBToLab(r, g, b, code, L, ea, eb);
            line << QPointF(ea / 127 * 90 * s + cx, -eb / 127 * 90 * s + cy);
        }
        painter.drawPolyline(line);
    }
    // Twice, the second one pixel to the right, so the ring reads as a band.
    for (int pass = 0; pass < 2; ++pass) {
        QPointF previous;
        QRgb pen = 0;
        for (int i = 0; i <= 360; i += 2) {
            std::uint8_t r, g, b;
            HueToRGB(i, r, g, b);
            pen = qRgb(r, g, b);
            double L, a, bb;
            RGBToLab(r / 255.0, g / 255.0, b / 255.0, code, L, a, bb);
            const QPointF point(a / 127 * 90 * s + cx + pass, -bb / 127 * 90 * s + cy);
            if (i > 0) {
                SetLinePen(painter, pen);
                painter.drawLine(previous, point);
            }
            previous = point;
        }
    }
}

void DrawUVChart(const QImage& source, int width, int height, QImage& dest, int space, int mode,
                 const TChartProgress& progress)
{
    if (!PrepareDest(dest))
        return;
    const std::uint8_t code = SpaceCode(space);
    constexpr int x0 = 20;
    const int y0 = height - 15;
    const double s = std::min(width, height) / 50.0;
    if (mode == kModeNone) {
        DrawChartMessage(dest, QStringLiteral("Not Selected"), width, height);
        return;
    }

    {
        QPainter painter(&dest);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawLine(x0, 0, x0, y0);
        painter.drawLine(x0, y0, width, y0);
        QPen dotted(QColor(128, 128, 128));
        dotted.setStyle(Qt::DotLine);
        for (int i = 0; i <= 6; ++i) {
            const QString label = FloatToStr(i * 0.1);
            const int labelWidth = TextWidth(dest, label, 8);
            const double t = i * 10;
            const int y = RoundInt(y0 - t * s / 127 * 90);
            DrawText(painter, x0 - 1 - labelWidth, y - 5, label, 8, 0xFFDDDDDD);
            if (i >= 1) {
                const int x = RoundInt(t * s / 127 * 90 + 20);
                painter.setPen(dotted);
                painter.drawLine(x0, y, width, y);
                painter.drawLine(x, 0, x, y0);
                DrawText(painter, RoundInt(x - labelWidth / 2.0), y0 + 4, label, 8, 0xFFDDDDDD);
            }
        }
    }
    if (source.format() != QImage::Format_BGR888) {
        DrawChartMessage(dest, QStringLiteral("Not Supported"), width, height);
        return;
    }

    ForEachSample(source, progress, [&](const TSample& p) {
        double L, U, V, a, b;
        QRgb colour;
        if (mode == kModeNormal) {
            RGBToLuv(p.B2 / 255.0, p.B1 / 255.0, p.B0 / 255.0, code, L, U, V);
            if (!(U > 0 && V > 0))
                return;
            RGBToLab(p.B2 / 255.0, p.B1 / 255.0, p.B0 / 255.0, code, L, a, b);
            colour = LabDisplayColour(80, a, b, 0xFF);
        } else {
            std::int32_t ignored = 0;
            YCbCrToLuv(p.B2, p.B1, p.B0, code, L, U, V, ignored);
            if (!(U > 0 && V > 0))
                return;
            std::int32_t outOfGamut = 0;
            YCbCrToLab(p.B2, p.B1, p.B0, code, L, a, b, outOfGamut);
            colour = outOfGamut ? kOutOfGamutUV : LabDisplayColour(80, a, b, 0xFF);
        }
        const int x = RoundInt(U / 127 * 90 * s) + x0;
        const int y = RoundInt(-V / 127 * 90 * s) + y0;
        if (x - 1 > 0 && y - 1 > 0)
            FillSquare(dest, x, y, colour);
    });

    QPainter painter(&dest);
    BeginSubPixel(painter);
    for (const TGamutEdge& edge : kGamutEdges) {
        SetLinePen(painter, edge.Pen);
        QPolygonF line;
        for (int j = 0; j <= 64; ++j) {
            double r, g, b, L, U, V;
            EdgeInput(edge, 4.0 * j / 255.0, r, g, b);
            RGBToLuv(r, g, b, code, L, U, V);
            line << QPointF(RoundInt(U / 127 * 90 * s) + x0, RoundInt(-V / 127 * 90 * s) + y0);
        }
        painter.drawPolyline(line);
    }
    // Hue locus and spectral locus in three passes half a pixel apart, for a smooth, bold line.
    for (const double o : {-0.5, 0.0, 0.5}) {
        QPointF previous;
        for (int i = 0; i <= 360; ++i) {
            std::uint8_t r, g, b;
            HueToRGB(i, r, g, b);
            double L, U, V;
            RGBToLuv(r / 255.0, g / 255.0, b / 255.0, code, L, U, V);
            const QPointF point(U / 127 * 90 * s + x0 - o, -V / 127 * 90 * s + y0 - o);
            if (i > 0) {
                SetLinePen(painter, qRgb(r, g, b));
                painter.drawLine(previous, point);
            }
            previous = point;
        }
    }
    SetLinePen(painter, qRgb(190, 190, 190));
    for (const double o : {-0.5, 0.0, 0.5}) {
        QPolygonF locus;
        for (const TSpectralSample& m : kSpectralLocus) {
            double L, U, V;
            XYZToLuv(m.X, m.Y, m.Z, L, U, V);
            locus << QPointF(U / 127 * 90 * s + x0 - o, -V / 127 * 90 * s + y0 - o);
        }
        locus << locus.front(); // the line of purples
        painter.drawPolyline(locus);
    }
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawText(painter, 5, 17, QStringLiteral(" u' "), 9, 0xFFFFFFFF);
    DrawText(painter, width - 30, y0 + 4, QStringLiteral(" v' "), 9, 0xFFFFFFFF);
    DrawText(painter, 5, 5, Title("CIE u' v' Color distribution ", space, mode), 8, 0xFFC0C0C0);
}

/*
 * Builds and draws a rotatable L*a*b* point cloud. BuildLabCloud fills the sine and cosine tables
 * once, samples the picture into points and then appends a ring of hue points. DrawLabCloud first
 * sets Eye, Scale and Size, because every projection reads them. It then draws the axes and labels
 * with a QPainter and blends each stored point as a sub-pixel dot straight into the bitmap's
 * pixels. Every position comes from ProjectLabPointF, so drawing must follow building, and angles
 * in degrees reach the tables only through AngleIndex.
 */
#include "colour/LabCloud.h"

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
#include <cmath>
#include <numbers>

namespace {

// The ring's points get hues 0, 2, …, 358 from HueToRGB(2 * i).
constexpr int kRingPoints = 180;
// With this mode the pixels go through YCbCrToLab; any other mode reads them as RGB.
constexpr int kModeDirect = 1;

// Floor into int range; a point projected from very near the eye stays far off instead of overflowing.
int FloorInt(float value)
{
    // The negated comparisons also catch NaN, which fails both tests and so becomes -(1 << 28),
    // that is -268435456.
    if (!(value > -(1 << 28)))
        return -(1 << 28);
    if (!(value < (1 << 28)))
        return 1 << 28;
    return static_cast<int>(std::floor(value));
}

// Keeps any index inside the 256-entry tables, e.g. 300 gives 255 and -4 gives 0.
int TableIndex(int index)
{
    return std::clamp(index, 0, 255);
}

// Linear mix: weight 0 keeps Under, weight 1 gives Over. For example, under 0, over 200 and weight
// 0.25 give 50.
std::uint8_t Blend(std::uint8_t under, std::uint8_t over, float weight)
{
    return static_cast<std::uint8_t>(std::lround(under + (over - under) * weight));
}

// The pixels of a 32-bit bitmap, fetched once for the many dots.
struct TPixels {
    // Stride is the bytes per scan line, which can exceed Width × 4, so row py starts at Bits + py
    // × Stride.
    std::uint8_t* Bits;
    qsizetype Stride;
    int Width, Height;
};

// A dot at a sub-pixel position: the colour is spread over the four pixels around (X, Y) by their
// shares of the dot, each share times the colour's alpha blended over what is there.
void BlendDot(const TPixels& pixels, float x, float y, QRgb colour)
{
    const int alpha = qAlpha(colour);
    // A position just above -1 still covers pixel 0 with its fraction, so only dots that reach no
    // pixel are dropped.
    if (alpha == 0 || !(x > -1.0f && y > -1.0f && x < pixels.Width && y < pixels.Height))
        return;
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float dx = x - fx, dy = y - fy;
    // The four shares always sum to 1. For x = 2.25 and y = 3.5: ix = 2, iy = 3, dx = 0.25 and dy
    // = 0.5, giving 0.375, 0.125, 0.375 and 0.125.
    const float shares[4] = {(1 - dx) * (1 - dy), dx * (1 - dy), (1 - dx) * dy, dx * dy};
    for (int k = 0; k < 4; ++k) {
        // Bit 0 of k picks the right column and bit 1 the lower row, in the same order as the
        // shares.
        const int px = ix + (k & 1), py = iy + (k >> 1);
        if (px < 0 || py < 0 || px >= pixels.Width || py >= pixels.Height || shares[k] <= 0)
            continue;
        // Reading the pixel as a QRgb relies on the Format_ARGB32 layout that DrawLabCloud
        // converts to.
        QRgb& pixel = reinterpret_cast<QRgb*>(pixels.Bits + py * pixels.Stride)[px];
        const float weight = shares[k] * alpha / 255.0f;
        // Alpha is blended toward 255, so the opaque black background stays opaque.
        pixel = qRgba(Blend(qRed(pixel), qRed(colour), weight), Blend(qGreen(pixel), qGreen(colour), weight),
                      Blend(qBlue(pixel), qBlue(colour), weight), Blend(qAlpha(pixel), 255, weight));
    }
}

// One axis of the cloud: 21 points through (a*, L', b*) = Step·k for k = −10..10, each segment
// drawn in the colour of the point it ends at.
template <typename TColourOf>
void DrawAxis(QPainter& painter, const TLabCloud& cloud, int ia, int ib, int ic, float s1, float s2, float s3,
              QPointF offset, TColourOf colourOf)
{
    QPointF previous;
    // There are 21 points and 20 segments: the first point only sets Previous.
    for (int k = -10; k <= 10; ++k) {
        float x, y, depth;
        ProjectLabPointF(cloud, ia, ib, ic, s1 * k, s2 * k, s3 * k, x, y, depth);
        const QPointF point = QPointF(x, y) + offset;
        if (k > -10) {
            QPen pen(QColor::fromRgba(colourOf(k)));
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            painter.drawLine(previous, point);
        }
        previous = point;
    }
}

QRgb AxisColour(double a, double b)
{
    double r, g, bl;
    LabToRGB(100, a, b, r, g, bl);
    // Each channel is scaled by 255 and truncated toward zero.
    return qRgb(static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(bl * 255));
}

} // namespace

void TLabCloud::FillTables()
{
    for (int i = 0; i < 256; ++i) {
        // Index i stands for i/255 × 359 degrees, so 0 is 0°, 128 is about 180.2° and 255 is 359°.
        const double radians = i / 255.0 * 359.0 * std::numbers::pi / 180.0;
        Sin[i] = std::sin(radians);
        Cos[i] = std::cos(radians);
    }
}

int TLabCloud::AngleIndex(int degrees)
{
    // C++ % keeps the sign, so -10 % 360 is -10, which the next step turns into 350. That gives
    // 350/359 × 255 ≈ 248.6, so index 249.
    int a = degrees % 360;
    if (a < 0)
        a += 360;
    return RoundInt(a / 359.0 * 255);
}

void BuildLabCloud(TLabCloud& cloud, const QImage& source, int mode, std::uint8_t space,
                   const std::function<void(int)>& progress)
{
    // The tables are filled only before the first build; later builds reuse them.
    if (!cloud.Built)
        cloud.FillTables();
    // Any other format makes rows and columns 0, so only the ring is built.
    const bool sampled = source.format() == QImage::Format_BGR888;
    const int height = sampled ? source.height() : 0;
    const int width = sampled ? source.width() : 0;
    // For a 1920×1080 picture: step = 10, rows = 108 and columns = 192, so there are 20736 samples
    // plus 180 ring points.
    const int step = std::max(1, static_cast<int>(TruncToInt(height / 100.0)));
    const int rows = RoundInt(static_cast<double>(height) / step);
    const int columns = RoundInt(static_cast<double>(width) / step);
    // assign replaces every earlier point, so a rebuild from a smaller picture keeps no old
    // samples.
    cloud.Points.assign(static_cast<std::size_t>(rows) * columns + kRingPoints, TCloudPoint{});

    for (int r = 0; r < rows; ++r) {
        const int y = r * step;
        // Rounding half to even keeps the last row and column inside the picture; a point that
        // still fell outside would stay zero, a transparent dot.
        const std::uint8_t* line = y < height ? source.constScanLine(y) : nullptr;
        for (int c = 0; c < columns; ++c) {
            const int x = c * step;
            if (line && x < width) {
                // Three bytes per pixel; they are passed in reverse order.
                const std::uint8_t* p = line + 3 * x;
                double L, a, b;
                QRgb colour;
                if (mode == kModeDirect) {
                    std::int32_t outOfGamut = 0;
                    YCbCrToLab(p[2], p[1], p[0], space, L, a, b, outOfGamut);
                    // Out-of-gamut samples show as translucent white with the same 0x99 alpha as
                    // the others.
                    colour = outOfGamut ? 0x99FFFFFF : LabDisplayColour(85, a, b, 0x99);
                } else {
                    RGBToLab(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0, space, L, a, b);
                    colour = LabDisplayColour(95, a, b, 0x99);
                }
                cloud.Points[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * columns] = {
                    static_cast<float>((L - 50) * 2), static_cast<float>(a), static_cast<float>(b), colour};
            }
            // This runs once per sample, so the same row index arrives Columns times.
            if (progress)
                progress(y);
        }
    }

    // The ring follows the rows × columns samples.
    const std::size_t ring = cloud.Points.size() - kRingPoints;
    for (int i = 0; i < kRingPoints; ++i) {
        std::uint8_t r, g, b;
        HueToRGB(2 * i, r, g, b);
        double L, a, bb;
        // The ring is converted in the same space as the samples but keeps its own opaque RGB
        // colour.
        RGBToLab(r / 255.0, g / 255.0, b / 255.0, space, L, a, bb);
        cloud.Points[ring + i] = {static_cast<float>((L - 50) * 2), static_cast<float>(a), static_cast<float>(bb),
                                  qRgb(r, g, b)};
    }
    // Built is set only after every point is written.
    cloud.Built = true;
}

void ProjectLabPointF(const TLabCloud& cloud, int a, int b, int c, float p1, float p2, float p3, float& x,
                      float& y, float& depth)
{
    // Indices are clamped, so out-of-range arguments reuse the end entries.
    const double sinA = cloud.Sin[TableIndex(a)], cosA = cloud.Cos[TableIndex(a)];
    const double sinB = cloud.Sin[TableIndex(b)], cosB = cloud.Cos[TableIndex(b)];
    const double sinC = cloud.Sin[TableIndex(c)], cosC = cloud.Cos[TableIndex(c)];
    // Turn about the lightness axis, then tilt, then turn in the screen plane.
    const double q = p1 * cosB - p3 * sinB;
    // At all indices 0 this reduces to q = p1, t = p3, r = p2, d = Eye + p3, u = p1 and v = p2.
    const double t = p1 * sinB + p3 * cosB;
    const double r = t * sinA + p2 * cosA;
    const double d = cloud.Eye + t * cosA - p2 * sinA;
    const double u = r * sinC + q * cosC;
    const double v = r * cosC - q * sinC;
    // A point in the eye's plane has no image; it goes to the centre, and callers skip it by its depth.
    const double k = d != 0 ? cloud.Scale * cloud.Eye / d : 0.0;
    // The centre is that of the last drawing's Size, so projections before the first drawing use
    // an empty size.
    x = static_cast<float>(k * v + cloud.Size.width() / 2.0);
    y = static_cast<float>(k * u + cloud.Size.height() / 2.0);
    depth = static_cast<float>(d);
}

void ProjectLabPoint(const TLabCloud& cloud, int a, int b, int c, float p1, float p2, float p3, int& x, int& y,
                     float& depth)
{
    float fx, fy;
    ProjectLabPointF(cloud, a, b, c, p1, p2, p3, fx, fy, depth);
    // FloorInt keeps the huge coordinates of points near the eye inside int range.
    x = FloorInt(fx);
    y = FloorInt(fy);
}

void DrawLabCloud(TLabCloud& cloud, QImage& bitmap, bool anySelected, const QSize& frame)
{
    if (!cloud.Built || bitmap.isNull())
        return;
    if (bitmap.format() != QImage::Format_ARGB32)
        bitmap.convertTo(QImage::Format_ARGB32);
    // Size is set before any projection, so the centre follows the bitmap.
    cloud.Size = bitmap.size();
    // The fill also clears the previous drawing.
    bitmap.fill(0xFF000000);

    if (!anySelected) {
        DrawChartMessage(bitmap, QStringLiteral("Not Selected"), frame.width(), frame.height());
        return;
    }

    // Eye is reset at every drawing. A 500×400 bitmap gives Scale 1.6, so L' ±100 at depth Eye
    // spans ±160 px.
    cloud.Eye = 500.0;
    cloud.Scale = std::min(bitmap.width(), bitmap.height()) / 250.0;
    const int ia = TLabCloud::AngleIndex(cloud.Alpha);
    const int ib = TLabCloud::AngleIndex(cloud.Beta);
    const int ic = TLabCloud::AngleIndex(cloud.Gamma);

    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.translate(0.5, 0.5); // whole coordinates are pixel centres
        // The lightness axis is drawn three times on a diagonal to thicken it; its grey runs from
        // 55 at k = -10 to 255 at k = 10.
        for (const int d : {-1, 0, 1})
            DrawAxis(painter, cloud, ia, ib, ic, 0, 10, 0, QPointF(d, d), [](int k) {
                const int grey = 10 * k + 155;
                return qRgb(grey, grey, grey);
            });
        // (0, 0) appears in both halves, so the a* and b* axes are thickened both sideways and up
        // and down.
        const QPointF offsets[6] = {{-1, 0}, {0, 0}, {1, 0}, {0, -1}, {0, 0}, {0, 1}};
        for (const QPointF& offset : offsets)
            DrawAxis(painter, cloud, ia, ib, ic, 10, 0, 0, offset, [](int k) { return AxisColour(10 * k, 0); });
        for (const QPointF& offset : offsets)
            DrawAxis(painter, cloud, ia, ib, ic, 0, 0, 10, offset, [](int k) { return AxisColour(0, 10 * k); });
        // Dots and labels below use whole-pixel coordinates without antialiasing.
        painter.resetTransform();
        painter.setRenderHint(QPainter::Antialiasing, false);

        painter.setPen(QColor(Qt::white));
        painter.setBrush(QColor(Qt::white));
        // The lightness axis ends are at L' = ±100.
        for (const float end : {-100.0f, 100.0f}) {
            int x, y;
            float depth;
            ProjectLabPoint(cloud, ia, ib, ic, 0, end, 0, x, y, depth);
            painter.drawEllipse(QRect(x - 4, y - 4, 7, 7));
        }

        painter.setRenderHint(QPainter::TextAntialiasing, true);
        struct TLabel {
            const char16_t* Text;
            float P1, P2, P3;
        };
        // Seen nearly along the lightness axis its labels would sit on top of each other.
        const bool lightnessLabels = !(ia >= 180 && ia <= 200) && !(ia >= 55 && ia <= 70);
        // The two lightness labels come last, so the four-label loop drops exactly them. Labels
        // sit at 120 or 110, beyond the axis ends at 100.
        const TLabel labels[6] = {{u"-b*", 0, 0, -120},    {u"+b*", 0, 0, 120},     {u"-a*", -120, 0, 0},
                                  {u"+a*", 120, 0, 0},     {u"-L(黒)", 0, -110, 0}, {u"+L(白)", 0, 110, 0}};
        for (int i = 0; i < (lightnessLabels ? 6 : 4); ++i) {
            int x, y;
            float depth;
            ProjectLabPoint(cloud, ia, ib, ic, labels[i].P1, labels[i].P2, labels[i].P3, x, y, depth);
            DrawText(painter, x, y, QString::fromUtf16(labels[i].Text), 10, 0xFFFFFFFF);
        }
    }

    // The painter's block has ended, so these direct writes come after, and over, the painted axes
    // and labels.
    const TPixels pixels{bitmap.bits(), bitmap.bytesPerLine(), bitmap.width(), bitmap.height()};
    for (const TCloudPoint& point : cloud.Points) {
        float x, y, depth;
        // Argument order (A, L, B) makes p1 = a*, p2 = L' and p3 = b*.
        ProjectLabPointF(cloud, ia, ib, ic, point.A, point.L, point.B, x, y, depth);
        // Points at or behind the eye would be mirrored into the picture.
        if (depth <= 1)
            continue;
        BlendDot(pixels, x, y, point.Colour);
    }
}

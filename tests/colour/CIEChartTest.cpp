// The a*b* and u'v' charts, checked pixel by pixel offscreen. Points are drawn before the gamut
// edges and hue lines, which may cross them; a point's square is therefore compared with a chart
// drawn from a source whose point lies elsewhere over a bitmap filled with the expected colour:
// wherever that fill shows through, both charts must agree.
#include "colour/CIEChart.h"

#include "colour/ColourConvert.h"
#include "metadata/NumText.h"
#include "tests/colour/ExtremeColours.h"
#include "tests/colour/GuardedBitmap.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using TDraw = void (*)(const QImage&, int, int, QImage&, int, int, const TChartProgress&);

struct TBytes {
    std::uint8_t B2, B1, B0; // R, G, B of a normal pixel; Cr, Cb, Y of a raw one
};

QImage Source(int width, int height, TBytes bytes)
{
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            line[3 * x] = bytes.B0;
            line[3 * x + 1] = bytes.B1;
            line[3 * x + 2] = bytes.B2;
        }
    }
    return image;
}

QImage Chart(TDraw draw, const QImage& source, QSize size, int mode, QRgb fill = 0, int space = 0,
             const TChartProgress& progress = {})
{
    QImage dest(size, QImage::Format_ARGB32);
    dest.fill(fill);
    draw(source, size.width(), size.height(), dest, space, mode, progress);
    return dest;
}

int Offset(double c, double s)
{
    return static_cast<int>(RoundHalfEven(c / 127 * 90 * s));
}

QRgb LabColour(double a, double b, int alpha)
{
    double r, g, bl;
    LabToRGB(80, a, b, r, g, bl);
    return qRgba(int(RoundHalfEven(r * 255)), int(RoundHalfEven(g * 255)), int(RoundHalfEven(bl * 255)), alpha);
}

bool Near(QRgb pixel, QRgb rgb, int tolerance)
{
    return std::abs(qRed(pixel) - qRed(rgb)) <= tolerance && std::abs(qGreen(pixel) - qGreen(rgb)) <= tolerance
        && std::abs(qBlue(pixel) - qBlue(rgb)) <= tolerance;
}

// Where a sample lands and in which colour, worked out from the conversions.
struct TExpected {
    QPoint Position;
    QRgb Colour;
    bool Plotted;
};

TExpected ExpectLab(TBytes p, int mode, QSize size)
{
    const double s = std::min(size.width(), size.height()) / 200.0;
    double L, a, b;
    std::int32_t outOfGamut = 0;
    if (mode == 0)
        RGBToLab(p.B2 / 255.0, p.B1 / 255.0, p.B0 / 255.0, 0, L, a, b);
    else
        YCbCrToLab(p.B2, p.B1, p.B0, 0, L, a, b, outOfGamut);
    const QPoint centre(int(RoundHalfEven(size.width() / 2.0)), int(RoundHalfEven(size.height() / 2.0)));
    return {centre + QPoint(Offset(a, s), Offset(-b, s)), outOfGamut ? 0x88FFFFFFu : LabColour(a, b, 0x88), true};
}

TExpected ExpectUV(TBytes p, int mode, QSize size)
{
    const double s = std::min(size.width(), size.height()) / 50.0;
    double L, U, V, a, b;
    std::int32_t ignored = 0, outOfGamut = 0;
    if (mode == 0) {
        RGBToLuv(p.B2 / 255.0, p.B1 / 255.0, p.B0 / 255.0, 0, L, U, V);
        RGBToLab(p.B2 / 255.0, p.B1 / 255.0, p.B0 / 255.0, 0, L, a, b);
    } else {
        YCbCrToLuv(p.B2, p.B1, p.B0, 0, L, U, V, ignored);
        YCbCrToLab(p.B2, p.B1, p.B0, 0, L, a, b, outOfGamut);
    }
    const QPoint at(Offset(U, s) + 20, Offset(-V, s) + size.height() - 15);
    return {at, outOfGamut ? 0xFFFFFFFFu : LabColour(a, b, 0xFF), U > 0 && V > 0 && at.x() > 1 && at.y() > 1};
}

const TBytes kGrey{128, 128, 128};
const TBytes kRed{255, 0, 0};
const TBytes kBlue{0, 0, 255};
const TBytes kBlack{0, 0, 0};
const TBytes kRawGrey{128, 128, 128};   // Cr, Cb, Y
const TBytes kRawBlack{128, 128, 0};    // RGB 0: no chromaticity, never plotted in u'v'
const TBytes kRawCr255Y0{255, 128, 0};  // green goes below 0: out of gamut
const TBytes kRawFarOut{255, 255, 255}; // far beyond the a*b* chart's right edge in a small chart

struct TPointCase {
    const char* Name;
    bool UV;
    TBytes Sample;
    int Mode;
    QSize Size;
    TBytes Elsewhere; // a source whose point (if any) lies far from Sample's
};

TEST(CIEChart, PointIsASquareAtItsPositionInItsColour)
{
    const TPointCase cases[] = {
        {"grey at the a*b* centre", false, kGrey, 0, {200, 200}, kBlue},
        {"red in a*b*", false, kRed, 0, {200, 200}, kGrey},
        {"raw out of gamut translucent white in a*b*", false, kRawCr255Y0, 1, {200, 200}, kRawGrey},
        {"mode 2 reads raw pixels too", false, kRawCr255Y0, 2, {200, 200}, kRawGrey},
        {"raw in gamut in a*b*", false, {150, 100, 120}, 1, {200, 200}, kRawCr255Y0},
        {"far out clipped at the right edge", false, kRawFarOut, 1, {40, 40}, kRawGrey},
        {"grey at the u'v' white point", true, kGrey, 0, {400, 400}, kBlack},
        {"red in u'v'", true, kRed, 0, {400, 400}, kBlack},
        {"raw out of gamut opaque white in u'v'", true, kRawCr255Y0, 1, {400, 400}, kRawBlack},
    };
    for (const TPointCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDraw draw = c.UV ? DrawUVChart : DrawLabChart;
        const TExpected expected = c.UV ? ExpectUV(c.Sample, c.Mode, c.Size) : ExpectLab(c.Sample, c.Mode, c.Size);
        ASSERT_TRUE(expected.Plotted);
        const QImage chart = Chart(draw, Source(1, 1, c.Sample), c.Size, c.Mode);
        const QImage shown = Chart(draw, Source(1, 1, c.Elsewhere), c.Size, c.Mode, expected.Colour);
        const QImage other = Chart(draw, Source(1, 1, c.Elsewhere), c.Size, c.Mode, 0xFF123456);
        int compared = 0;
        for (int y = expected.Position.y() - 1; y <= expected.Position.y(); ++y)
            for (int x = expected.Position.x() - 1; x <= expected.Position.x(); ++x) {
                if (!chart.rect().contains(x, y) || shown.pixel(x, y) == other.pixel(x, y))
                    continue; // outside, or covered by the frame
                EXPECT_EQ(chart.pixel(x, y), shown.pixel(x, y)) << x << "," << y;
                ++compared;
            }
        EXPECT_GT(compared, 0);
    }

    // The positions above are the documented ones.
    EXPECT_EQ(ExpectLab(kGrey, 0, {200, 200}).Position, QPoint(100, 100));
    double L, U, V;
    RGBToLuv(0.5, 0.5, 0.5, 0, L, U, V);
    EXPECT_NEAR(U, 19.78, 0.01);
    EXPECT_NEAR(V, 46.83, 0.01);
    EXPECT_EQ(ExpectLab(kRawCr255Y0, 1, {200, 200}).Colour, 0x88FFFFFFu);
    EXPECT_EQ(ExpectUV(kRawCr255Y0, 1, {400, 400}).Colour, 0xFFFFFFFFu);
    const TExpected farOut = ExpectLab(kRawFarOut, 1, {40, 40});
    EXPECT_EQ(farOut.Position.x(), 40); // half of its square lies outside
}

// In the u'v' chart a square that would touch row 0 (or column 0) is left out altogether, and so is
// a colour without chromaticity. Grey lands on row 1 of a 48-high chart and on row 2 of a 50-high one.
TEST(CIEChart, UVLeavesOutSquaresTouchingTheTopRow)
{
    struct TCase {
        int Height, Row;
        bool Drawn;
    } cases[] = {{48, 1, false}, {50, 2, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Height);
        const QSize size(200, c.Height);
        ASSERT_EQ(ExpectUV(kGrey, 0, size).Position.y(), c.Row);
        // Black would land at the origin, grey at the top: equal charts mean neither was drawn.
        const QImage grey = Chart(DrawUVChart, Source(1, 1, kGrey), size, 0);
        const QImage black = Chart(DrawUVChart, Source(1, 1, kBlack), size, 0);
        EXPECT_EQ(grey != black, c.Drawn);
    }
}

// Every step-th row and column, step = Trunc(height / 200); the row count rounds half to even.
TEST(CIEChart, SamplesEveryStepthRowAndColumn)
{
    struct TCase {
        int Height, Step, Rows;
    } cases[] = {{199, 1, 199}, {400, 2, 200}, {599, 2, 300}, {1000, 5, 200}};
    for (const TDraw draw : {DrawLabChart, DrawUVChart, DrawLabChartCanvas, DrawUVChartCanvas})
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Height);
            QImage source = Source(5, c.Height, kGrey);
            std::vector<int> rows;
            const QImage plain = Chart(draw, source, {200, 200}, 0, 0, 0, [&](int zero, int y) {
                EXPECT_EQ(zero, 0);
                rows.push_back(y);
            });
            ASSERT_EQ(int(rows.size()), c.Rows);
            for (int r = 0; r < c.Rows; ++r)
                ASSERT_EQ(rows[r], r * c.Step);
            // An orange pixel in column 1 shows only when every column is sampled. (A red one would
            // lie under the canvas's bold hue ring.)
            std::uint8_t* p = source.scanLine(0) + 3;
            p[0] = 60, p[1] = 140, p[2] = 230;
            EXPECT_EQ(Chart(draw, source, {200, 200}, 0) != plain, c.Step == 1);
        }
}

// The samples gathered apart (as a picture's rows go by) chart as the picture does: the same points
// in the same order, the rounded last row and column included, and a picture too narrow for any
// sample across still draws the frame; the u'v' chart draws the same whether or not it takes the
// points' colours from the a*b* chart before it.
TEST(CIEChartCanvas, GatheredSamplesChartAsThePicture)
{
    std::uint32_t state = 1;
    for (const QSize size : {QSize(300, 199), QSize(641, 599), QSize(1003, 1099), QSize(3, 1000), QSize(1, 1000)}) {
        SCOPED_TRACE(size.width() * 10000 + size.height());
        QImage source(size, QImage::Format_BGR888);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < 3 * size.width(); ++x)
                source.scanLine(y)[x] = std::uint8_t((state = state * 1664525u + 1013904223u) >> 24);
        const TChartSampling sampling = ChartSampling(size.width(), size.height());
        TChartSamples samples;
        samples.Sampling = sampling;
        samples.Pixels = QImage(std::max(1, sampling.Columns), std::max(1, sampling.Rows), QImage::Format_BGR888);
        samples.Pixels.fill(Qt::black);
        for (int r = 0; r < sampling.Rows; ++r)
            for (int c = 0; c < sampling.Columns; ++c)
                std::memcpy(samples.Pixels.scanLine(r) + 3 * c, source.constScanLine(r * sampling.Step) + 3 * c * sampling.Step, 3);
        for (const int mode : {0, 1})
            for (const int space : {0, 1}) {
                QImage whole(220, 200, QImage::Format_RGB32), gathered(220, 200, QImage::Format_RGB32);
                whole.fill(Qt::black);
                gathered.fill(Qt::black);
                DrawLabChartCanvas(source, 220, 200, whole, space, mode);
                DrawLabChartSamples(samples, 220, 200, gathered, space, mode);
                EXPECT_EQ(whole, gathered) << mode << " " << space;
                whole.fill(Qt::black);
                gathered.fill(Qt::black);
                DrawUVChartCanvas(source, 220, 200, whole, space, mode);
                DrawUVChartSamples(samples, 220, 200, gathered, space, mode); // the colours taken over
                EXPECT_EQ(whole, gathered) << mode << " " << space;
                TChartSamples alone = samples; // without an a*b* chart before it
                alone.Points.reset();
                gathered.fill(Qt::black);
                DrawUVChartSamples(alone, 220, 200, gathered, space, mode);
                EXPECT_EQ(whole, gathered) << mode << " " << space;
            }
    }
}

// Counts the pixels of an area whose colour is near RGB.
int CountNear(const QImage& image, QRgb rgb, QRect area = {})
{
    if (area.isNull())
        area = image.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qAlpha(p) >= 0x80 && Near(p, rgb, 3);
        }
    return n;
}

// Texts are checked over opaque black, as the panel draws them: anti-aliased white also passes
// through silver there, so the title is looked for where no other text lies.
TEST(CIEChart, PlaceholderTexts)
{
    const QSize size(300, 200);
    const QImage grey = Source(4, 4, kGrey);
    // Nothing selected: the message alone, centred.
    for (const TDraw draw : {DrawLabChart, DrawUVChart}) {
        const QImage chart = Chart(draw, grey, size, 99, 0xFF000000);
        QRect drawn;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (const QRgb p = chart.pixel(x, y); p != 0xFF000000) {
                    ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) <= 0x55)
                        << x << "," << y << " " << std::hex << p;
                    drawn |= QRect(x, y, 1, 1);
                }
        EXPECT_GT(CountNear(chart, 0x555555), 50);
        EXPECT_NEAR(drawn.center().x(), size.width() / 2, 3);
        EXPECT_NEAR(drawn.center().y(), size.height() / 2, 6);
    }

    // A 32-bit source: the frame and "Not Supported", no points; the a*b* chart keeps its title,
    // the u'v' one has none.
    const QImage rgb32 = grey.convertToFormat(QImage::Format_RGB32);
    const QRect titleArea(30, 0, 100, 12);
    const QImage lab = Chart(DrawLabChart, rgb32, size, 0, 0xFF000000);
    EXPECT_EQ(lab.pixel(150, 0), 0xFF808080);
    EXPECT_GT(CountNear(lab, 0xC0C0C0, titleArea), 10);
    EXPECT_GT(CountNear(lab, 0x555555, {50, 80, 200, 40}), 10);
    EXPECT_EQ(lab.pixel(149, 99), 0xFF000000); // no point at the centre, no gamut edges
    const QImage uv = Chart(DrawUVChart, rgb32, size, 0, 0xFF000000);
    EXPECT_EQ(uv.pixel(20, 0), 0xFF808080);
    EXPECT_EQ(uv.pixel(299, 185), 0xFF808080);
    EXPECT_EQ(CountNear(uv, 0xC0C0C0, titleArea), 0);
    EXPECT_GT(CountNear(uv, 0xDDDDDD), 5); // tick labels
    EXPECT_GT(CountNear(uv, 0x555555, {50, 80, 200, 40}), 10);
}

TEST(CIEChart, TitleNamesSpaceAndDirectMode)
{
    // "/YCbCr Direct" in mode 1 only; mode 2 reads raw pixels without saying so. The title ends far
    // left of the "+b*" label of this wide chart.
    const QImage source = Source(2, 2, kRawGrey);
    auto titleRight = [&](int mode, int space) {
        const QImage chart = Chart(DrawLabChart, source, {1000, 200}, mode, 0xFF000000, space);
        int right = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 480; ++x)
                if (Near(chart.pixel(x, y), 0xC0C0C0, 3))
                    right = std::max(right, x);
        return right;
    };
    const int plain = titleRight(0, 0);
    EXPECT_GT(plain, 150);
    EXPECT_GT(titleRight(1, 0), plain + 40);
    EXPECT_EQ(titleRight(2, 0), plain);
    EXPECT_LT(titleRight(0, 4), plain - 20); // no name for codes above 3
}

// The hue ring's segment ending at hue i is drawn in HueToRGB(i); the sampled hues stay clear of the
// gamut edges, which meet the ring at multiples of 60.
TEST(CIEChart, HueRingCarriesTheHueColours)
{
    const QSize size(200, 200);
    const QImage chart = Chart(DrawLabChart, Source(1, 1, kGrey), size, 0);
    auto ringPoint = [](int hue) {
        std::uint8_t r, g, b;
        HueToRGB(hue, r, g, b);
        double L, a, bb;
        RGBToLab(r / 255.0, g / 255.0, b / 255.0, 0, L, a, bb);
        return QPointF(a / 127 * 90 + 100, -bb / 127 * 90 + 100);
    };
    for (const int hue : {30, 90, 150, 210, 270, 330}) {
        SCOPED_TRACE(hue);
        const QPointF mid = (ringPoint(hue - 2) + ringPoint(hue)) / 2;
        std::uint8_t r, g, b;
        HueToRGB(hue, r, g, b);
        EXPECT_EQ(HueToColor(hue), std::uint32_t(r | g << 8 | b << 16));
        // Both passes: at the segment's middle and one pixel to its right.
        for (const double dx : {0.0, 1.0}) {
            const int cx = int(RoundHalfEven(mid.x() + dx)), cy = int(RoundHalfEven(mid.y()));
            EXPECT_GT(CountNear(chart, qRgb(r, g, b), {cx - 1, cy - 1, 3, 3}), 0) << "pass " << dx;
        }
    }
}

// Many out-of-gamut colours on tiny bitmaps whose rows are padded: nothing outside the pixels
// (padding, or the rows before and after) changes.
TEST(CIEChart, NeverWritesOutsideTheBitmap)
{
    const QImage source = ExtremeColours();
    const QSize sizes[] = {{20, 20}, {7, 300}, {300, 7}, {3, 2}, {1, 1}};
    const std::pair<TDraw, QImage::Format> targets[] = {{DrawLabChart, QImage::Format_ARGB32},
                                                        {DrawUVChart, QImage::Format_ARGB32},
                                                        {DrawLabChartCanvas, QImage::Format_RGB32},
                                                        {DrawUVChartCanvas, QImage::Format_RGB32}};
    for (const QSize size : sizes)
        for (const auto& [draw, format] : targets)
            for (const int mode : {0, 1})
                for (const int space : {0, 1, 2, 3}) {
                    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " mode "
                                 + std::to_string(mode) + " space " + std::to_string(space) + " format "
                                 + std::to_string(format));
                    TGuardedBitmap dest(size, format);
                    draw(source, size.width(), size.height(), dest.Image, space, mode, {});
                    ASSERT_TRUE(dest.DrawnInPlace());
                    const std::optional<std::ptrdiff_t> changed = dest.ChangedOutside();
                    ASSERT_FALSE(changed) << "byte " << changed.value_or(0);
                }
}

TEST(CIEChart, SpectralLocusIsTheTenDegreeObserver)
{
    const TSpectralSample* m = SpectralLocus();
    // 400, 555 and 700 nm of the CIE 1964 table.
    EXPECT_DOUBLE_EQ(m[0].X, 0.0191097);
    EXPECT_DOUBLE_EQ(m[0].Z, 0.0860109);
    EXPECT_NEAR(m[555 - kSpectralFirst].Y, 1.0, 0.01);
    EXPECT_DOUBLE_EQ(m[kSpectralLast - kSpectralFirst].Y, 0.00371774);
}

// The canvas variants: drawn on opaque black, as the sheets draw them.
QImage CanvasChart(TDraw draw, const QImage& source, QSize size, int mode, int space = 0)
{
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(0xFF000000);
    draw(source, size.width(), size.height(), canvas, space, mode, {});
    return canvas;
}

QRect Square(QPoint at)
{
    return {at.x() - 1, at.y() - 1, 2, 2};
}

// A point is an opaque square where the 32-bit chart puts it. Compared with the chart of a source
// whose point lies elsewhere, only the two squares differ: the lines drawn over a square are the same
// in both, and wherever the square shows, it shows in its colour.
TEST(CIEChartCanvas, PointIsAnOpaqueSquareWhereTheChartPutsIt)
{
    struct TCase {
        const char* Name;
        bool UV;
        TBytes Sample;
        int Mode;
        QSize Size;
        TBytes Elsewhere;
    } cases[] = {
        {"raw Cr 255, Y 0 in a*b*", false, kRawCr255Y0, 1, {200, 200}, kRawGrey},
        {"raw Cr 255, Y 0 in u'v'", true, kRawCr255Y0, 1, {400, 400}, kRawBlack},
        {"raw in gamut in a*b*", false, {150, 100, 120}, 1, {200, 200}, kRawCr255Y0},
        {"orange in a*b*", false, {230, 140, 60}, 0, {200, 200}, kGrey},
        {"grey at the u'v' white point", true, kGrey, 0, {400, 400}, kBlack},
        {"far out clipped at the right edge", false, kRawFarOut, 1, {40, 40}, kRawGrey},
        {"u'v' square on the top row, clipped", true, {176, 32, 32}, 1, {400, 400}, kRawBlack},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TDraw draw = c.UV ? DrawUVChartCanvas : DrawLabChartCanvas;
        const TExpected expected = c.UV ? ExpectUV(c.Sample, c.Mode, c.Size) : ExpectLab(c.Sample, c.Mode, c.Size);
        const TExpected other = c.UV ? ExpectUV(c.Elsewhere, c.Mode, c.Size) : ExpectLab(c.Elsewhere, c.Mode, c.Size);
        const QRgb colour = expected.Colour | 0xFF000000u;
        const QImage chart = CanvasChart(draw, Source(1, 1, c.Sample), c.Size, c.Mode);
        const QImage elsewhere = CanvasChart(draw, Source(1, 1, c.Elsewhere), c.Size, c.Mode);
        int shown = 0;
        for (int y = 0; y < c.Size.height(); ++y)
            for (int x = 0; x < c.Size.width(); ++x) {
                if (chart.pixel(x, y) == elsewhere.pixel(x, y))
                    continue;
                if (Square(expected.Position).contains(x, y)) {
                    EXPECT_EQ(chart.pixel(x, y), colour) << x << "," << y;
                    ++shown;
                } else {
                    EXPECT_TRUE(Square(other.Position).contains(x, y)) << x << "," << y;
                }
            }
        EXPECT_GT(shown, 0);
    }
    // Out of the gamut means white in both charts.
    EXPECT_EQ(ExpectLab(kRawCr255Y0, 1, {200, 200}).Colour | 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_EQ(ExpectUV(kRawCr255Y0, 1, {400, 400}).Colour, 0xFFFFFFFFu);
    EXPECT_EQ(ExpectUV({176, 32, 32}, 1, {400, 400}).Position.y(), 0); // the 32-bit chart leaves it out
}

// The colours a canvas frame is drawn in; anything else would be a blend.
bool FrameColour(QRgb p)
{
    for (const QRgb c : {0xFF000000u, 0xFF808080u, 0xFFFFFFFFu, 0xFFC0C0C0u, 0xFFDDDDDDu, 0xFF555555u})
        if (p == c)
            return true;
    return false;
}

// Without a chartable source the canvas shows the frame of the 32-bit chart, pixel for pixel, in plain
// grey: the a*b* circles (dark grey there) and the axes and dotted grid. Texts differ only in being
// plain, so pixels next to text in either chart are left out of the comparison (an anti-aliased
// silver pixel may happen to be grey); no pixel anywhere is a blend of two colours.
TEST(CIEChartCanvas, FrameIsTheChartsFrameInPlainGrey)
{
    const QImage rgb32 = Source(4, 4, kGrey).convertToFormat(QImage::Format_RGB32);
    struct TCase {
        TDraw Bitmap, Canvas;
        QSize Size;
    } cases[] = {
        {DrawLabChart, DrawLabChartCanvas, {300, 200}},
        {DrawLabChart, DrawLabChartCanvas, {211, 157}},
        {DrawUVChart, DrawUVChartCanvas, {300, 200}},
        {DrawUVChart, DrawUVChartCanvas, {157, 211}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Size.width()) + "x" + std::to_string(c.Size.height()));
        const QImage bitmap = Chart(c.Bitmap, rgb32, c.Size, 0, 0xFF000000);
        const QImage canvas = CanvasChart(c.Canvas, rgb32, c.Size, 0);
        auto nearText = [&](int x, int y) {
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, c.Size.height() - 1); ++ny)
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, c.Size.width() - 1); ++nx) {
                    const QRgb b = bitmap.pixel(nx, ny), p = canvas.pixel(nx, ny);
                    if ((b != 0xFF000000 && b != 0xFF606060 && b != 0xFF808080) || (p != 0xFF000000 && p != 0xFF808080))
                        return true;
                }
            return false;
        };
        int grey = 0;
        for (int y = 0; y < c.Size.height(); ++y)
            for (int x = 0; x < c.Size.width(); ++x) {
                const QRgb b = bitmap.pixel(x, y), p = canvas.pixel(x, y);
                ASSERT_TRUE(FrameColour(p)) << x << "," << y << " " << std::hex << p;
                if (nearText(x, y))
                    continue;
                EXPECT_EQ(p, b == 0xFF000000 ? 0xFF000000u : 0xFF808080u) << x << "," << y;
                grey += p == 0xFF808080;
            }
        EXPECT_GT(grey, 400);
    }
}

// The placeholders are plain $555555 text; an unsupported source keeps the frame (and, a*b* only,
// the title) under "Not Supported".
TEST(CIEChartCanvas, PlaceholderTexts)
{
    const QSize size(300, 200);
    const QImage rgb32 = Source(4, 4, kGrey).convertToFormat(QImage::Format_RGB32);
    const QRect message(50, 80, 200, 40), title(30, 0, 100, 12);
    auto count = [](const QImage& image, QRgb colour, QRect area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += image.pixel(x, y) == colour;
        return n;
    };
    for (const TDraw draw : {DrawLabChartCanvas, DrawUVChartCanvas}) {
        const QImage none = CanvasChart(draw, rgb32, size, 99);
        EXPECT_GT(count(none, 0xFF555555, message), 50);
        EXPECT_EQ(count(none, 0xFF555555, none.rect()) + count(none, 0xFF000000, none.rect()),
                  size.width() * size.height());
    }
    const QImage lab = CanvasChart(DrawLabChartCanvas, rgb32, size, 0);
    EXPECT_EQ(lab.pixel(150, 0), 0xFF808080);
    EXPECT_GT(count(lab, 0xFFC0C0C0, title), 10);
    EXPECT_GT(count(lab, 0xFF555555, message), 50);
    const QImage uv = CanvasChart(DrawUVChartCanvas, rgb32, size, 0);
    EXPECT_EQ(uv.pixel(20, 0), 0xFF808080);
    EXPECT_EQ(uv.pixel(299, 185), 0xFF808080);
    EXPECT_EQ(count(uv, 0xFFC0C0C0, title), 0);
    EXPECT_GT(count(uv, 0xFFDDDDDD, uv.rect()), 5);
    EXPECT_GT(count(uv, 0xFF555555, message), 50);
}

// The hue ring and the hue locus are drawn once, two pixels wide, in their own colours unblended:
// across the line near a hue the run of the colours of the hues around it is two pixels long (three
// where a segment's round end sticks out).
TEST(CIEChartCanvas, HueLinesAreTwoPixelsWideInTheHueColours)
{
    struct TCase {
        bool UV;
        int Hue;
    } cases[] = {{false, 30}, {false, 150}, {false, 270}, {true, 30}, {true, 150}, {true, 270}};
    const QSize size(400, 400);
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.UV ? "u'v' " : "a*b* ") + std::to_string(c.Hue));
        const QImage chart = CanvasChart(c.UV ? DrawUVChartCanvas : DrawLabChartCanvas, Source(1, 1, kGrey), size, 0);
        auto at = [&](int hue) {
            std::uint8_t r, g, b;
            HueToRGB(hue, r, g, b);
            double L, u, v;
            if (c.UV) {
                RGBToLuv(r / 255.0, g / 255.0, b / 255.0, 0, L, u, v);
                return QPointF(u / 127 * 90 * 8 + 20, -v / 127 * 90 * 8 + 385);
            }
            RGBToLab(r / 255.0, g / 255.0, b / 255.0, 0, L, u, v);
            return QPointF(u / 127 * 90 * 2 + 200, -v / 127 * 90 * 2 + 200);
        };
        auto hueColour = [&](QRgb p) {
            for (int hue = c.Hue - 4; hue <= c.Hue + 4; ++hue) {
                std::uint8_t r, g, b;
                HueToRGB(hue, r, g, b);
                if (p == qRgb(r, g, b))
                    return true;
            }
            return false;
        };
        const QPointF d = at(c.Hue + 2) - at(c.Hue - 2);
        const bool across = std::abs(d.y()) > std::abs(d.x()); // a steep line is crossed along a row
        const QPoint mid(int(RoundHalfEven(at(c.Hue).x())), int(RoundHalfEven(at(c.Hue).y())));
        int longest = 0, run = 0;
        for (int k = -4; k <= 4; ++k) {
            run = hueColour(chart.pixel(mid + (across ? QPoint(k, 0) : QPoint(0, k)))) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_GE(longest, 2);
        EXPECT_LE(longest, 3);
    }
}
} // namespace

namespace {

// A noisy source: points all over both charts, under and around their lines.
QImage Noise(std::uint32_t seed)
{
    QImage source(120, 80, QImage::Format_BGR888);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < 3 * source.width(); ++x)
            source.scanLine(y)[x] = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return source;
}

} // namespace

// The lines over a canvas chart's points are the same for every picture; a thread writes again
// what they left on the last chart of the same kind, size, space and canvas. A chart drawn so is
// the chart its lines are drawn for afresh (on a thread that has drawn none), whatever charts of
// other kinds, sizes, spaces and canvases came between.
TEST(CIEChartCanvas, LinesWrittenAgainAreTheLinesDrawnAfresh)
{
    struct TCase {
        TDraw Draw;
        QSize Chart, Canvas;
        int Space, Mode;
    } cases[] = {{DrawLabChartCanvas, {310, 231}, {310, 231}, 0, 1}, {DrawUVChartCanvas, {310, 231}, {310, 231}, 0, 1},
                 {DrawLabChartCanvas, {310, 231}, {330, 240}, 0, 1}, {DrawUVChartCanvas, {310, 231}, {310, 231}, 1, 0},
                 {DrawLabChartCanvas, {97, 61}, {97, 61}, 2, 1},     {DrawUVChartCanvas, {400, 300}, {401, 300}, 3, 1},
                 {DrawLabChartCanvas, {310, 231}, {310, 231}, 1, 1}, {DrawUVChartCanvas, {310, 231}, {310, 240}, 0, 1}};
    const auto draw = [](const TCase& c, const QImage& source) {
        QImage canvas(c.Canvas, QImage::Format_RGB32);
        canvas.fill(0xFF204060);
        c.Draw(source, c.Chart.width(), c.Chart.height(), canvas, c.Space, c.Mode, {});
        return canvas;
    };
    // Each kind drawn once from one picture on this thread, and again from another after all of
    // them: the second time its lines are written from what the first left.
    for (const TCase& c : cases)
        draw(c, Noise(1));
    std::vector<QImage> again, afresh;
    for (const TCase& c : cases)
        again.push_back(draw(c, Noise(2)));
    std::thread([&] {
        for (const TCase& c : cases)
            afresh.push_back(draw(c, Noise(2)));
    }).join();
    ASSERT_EQ(afresh.size(), again.size());
    for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i], afresh[i]) << i;
    // The cases differ from one another: each has lines of its own.
    EXPECT_NE(afresh[0], afresh[6]);
}

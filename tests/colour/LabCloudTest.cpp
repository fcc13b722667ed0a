// The 3-D L*a*b* cloud: sampling, the projection, angle indices and what DrawLabCloud puts on the
// bitmap (checked offscreen over its opaque black background).
#include "colour/LabCloud.h"

#include "colour/ColourConvert.h"
#include "metadata/NumText.h"
#include "tests/colour/ExtremeColours.h"
#include "tests/colour/GuardedBitmap.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace {

QImage Solid(int width, int height, std::uint8_t b2, std::uint8_t b1, std::uint8_t b0)
{
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.scanLine(y) + 3 * x;
            p[0] = b0, p[1] = b1, p[2] = b2;
        }
    return image;
}

QRgb DisplayColour(double lightness, double a, double b)
{
    double r, g, bl;
    LabToRGB(lightness, a, b, r, g, bl);
    return qRgba(int(RoundHalfEven(r * 255)), int(RoundHalfEven(g * 255)), int(RoundHalfEven(bl * 255)), 0x99);
}

// A built cloud holding only the given points, drawn at the given angles.
TLabCloud CloudOf(std::vector<TCloudPoint> points, int alpha, int beta, int gamma)
{
    TLabCloud cloud;
    cloud.FillTables();
    cloud.Built = true;
    cloud.Points = std::move(points);
    cloud.Alpha = alpha, cloud.Beta = beta, cloud.Gamma = gamma;
    return cloud;
}

QImage Draw(TLabCloud& cloud, QSize size, bool anySelected = true)
{
    QImage bitmap(size, QImage::Format_ARGB32);
    bitmap.fill(0xFF336699); // DrawLabCloud clears it
    DrawLabCloud(cloud, bitmap, anySelected, size);
    return bitmap;
}

TEST(LabCloud, SamplesAboutAHundredRowsPlusTheHueRing)
{
    struct TCase {
        int Width, Height;
        std::size_t Points;
        int Calls, LastRow;
    } cases[] = {
        {1000, 1500, 100 * 67 + 180, 6700, 1485}, // every 15th pixel
        {99, 99, 99 * 99 + 180, 99 * 99, 98},     // every pixel
        {7, 250, 125 * 4 + 180, 500, 248},        // Round(3.5) = 4 columns, Round(125) rows
        {0, 0, 180, 0, -1},                       // nothing decoded: the ring alone
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Height);
        TLabCloud cloud;
        const QImage source = c.Height ? Solid(c.Width, c.Height, 128, 128, 128) : QImage();
        int calls = 0, last = -1;
        BuildLabCloud(cloud, source, 0, 0, [&](int row) {
            ++calls;
            EXPECT_GE(row, last);
            last = row;
        });
        EXPECT_TRUE(cloud.Built);
        EXPECT_EQ(cloud.Points.size(), c.Points);
        EXPECT_EQ(calls, c.Calls);
        EXPECT_EQ(last, c.LastRow);
    }
}

TEST(LabCloud, PointsHoldLightnessAxisValueAndDisplayColour)
{
    struct TCase {
        const char* Name;
        int Mode;
        std::uint8_t B2, B1, B0;
    } cases[] = {{"RGB", 0, 200, 120, 40}, {"raw in gamut", 1, 150, 100, 120}, {"raw out of gamut", 1, 255, 128, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLabCloud cloud;
        BuildLabCloud(cloud, Solid(2, 2, c.B2, c.B1, c.B0), c.Mode, 0);
        ASSERT_EQ(cloud.Points.size(), 4u + 180);
        double L, a, b;
        QRgb colour;
        if (c.Mode == 1) {
            std::int32_t outOfGamut = 0;
            YCbCrToLab(c.B2, c.B1, c.B0, 0, L, a, b, outOfGamut);
            colour = outOfGamut ? 0x99FFFFFF : DisplayColour(85, a, b);
            EXPECT_EQ(outOfGamut != 0, c.B2 == 255);
        } else {
            RGBToLab(c.B2 / 255.0, c.B1 / 255.0, c.B0 / 255.0, 0, L, a, b);
            colour = DisplayColour(95, a, b);
        }
        const TCloudPoint& p = cloud.Points[3];
        EXPECT_FLOAT_EQ(p.L, float((L - 50) * 2));
        EXPECT_FLOAT_EQ(p.A, float(a));
        EXPECT_FLOAT_EQ(p.B, float(b));
        EXPECT_EQ(p.Colour, colour);
    }
    // The ring: hue 2i, opaque in its own colour.
    TLabCloud cloud;
    BuildLabCloud(cloud, QImage(), 0, 0);
    for (const int i : {0, 45, 179}) {
        std::uint8_t r, g, b;
        HueToRGB(2 * i, r, g, b);
        double L, la, lb;
        RGBToLab(r / 255.0, g / 255.0, b / 255.0, 0, L, la, lb);
        EXPECT_EQ(cloud.Points[i].Colour, qRgb(r, g, b));
        EXPECT_FLOAT_EQ(cloud.Points[i].A, float(la));
    }
}

TEST(LabCloud, AngleIndexStaysInTheTables)
{
    struct TCase {
        int Degrees, Index;
    } cases[] = {{0, 0},     {359, 255}, {360, 0},   {720, 0},      {-1, 255},     {-360, 0},
                 {190, 135}, {230, 163}, {590, 163}, {88, 63},      {1000000, 199}, {-1000001, 56}};
    for (const TCase& c : cases)
        EXPECT_EQ(TLabCloud::AngleIndex(c.Degrees), c.Index) << c.Degrees;
    TLabCloud cloud;
    cloud.FillTables();
    EXPECT_DOUBLE_EQ(cloud.Sin[0], 0.0);
    EXPECT_NEAR(cloud.Cos[255], std::cos(359 * std::numbers::pi / 180), 1e-12);
}

// With all three table indices 0 (no turn) the projection is X = k·L' + W/2, Y = k·a* + H/2,
// Depth = 500 + b*, k = s·500 / Depth.
TEST(LabCloud, Projection)
{
    TLabCloud cloud = CloudOf({}, 0, 0, 0);
    cloud.Scale = 2;
    cloud.Size = QSize(500, 400);
    struct TCase {
        float A, L, B;
        float X, Y, Depth;
        int FloorX, FloorY;
    } cases[] = {
        {10, 20, 0, 290, 220, 500, 290, 220},
        {0, 20, 500, 270, 200, 1000, 270, 200},
        {-10, 20, -600, 50, 300, -100, 50, 300},  // behind the eye: mirrored
        {0, -125.2f, 0, -0.4f, 200, 500, -1, 200}, // rounded down, not toward zero
        {10, 20, -500, 250, 200, 0, 250, 200},     // in the eye's plane: no image, the centre
    };
    for (const TCase& c : cases) {
        float x, y, depth;
        ProjectLabPointF(cloud, 0, 0, 0, c.A, c.L, c.B, x, y, depth);
        EXPECT_NEAR(x, c.X, 1e-3);
        EXPECT_NEAR(y, c.Y, 1e-3);
        EXPECT_FLOAT_EQ(depth, c.Depth);
        int ix, iy;
        ProjectLabPoint(cloud, 0, 0, 0, c.A, c.L, c.B, ix, iy, depth);
        EXPECT_EQ(ix, c.FloorX);
        EXPECT_EQ(iy, c.FloorY);
    }

    // At the starting view a grey (a* = b* = 0) lies on the projected lightness axis.
    TLabCloud view = CloudOf({}, 190, 260, 88);
    view.Scale = 2;
    view.Size = QSize(500, 500);
    const int ia = TLabCloud::AngleIndex(190), ib = TLabCloud::AngleIndex(260), ic = TLabCloud::AngleIndex(88);
    float x0, y0, x1, y1, x, y, d;
    ProjectLabPointF(view, ia, ib, ic, 0, -100, 0, x0, y0, d);
    ProjectLabPointF(view, ia, ib, ic, 0, 100, 0, x1, y1, d);
    ProjectLabPointF(view, ia, ib, ic, 0, 37, 0, x, y, d);
    EXPECT_NEAR((x1 - x0) * (y - y0) - (y1 - y0) * (x - x0), 0.0, 1e-2);
}

TEST(LabCloud, NotSelectedShowsOnlyTheMessageCentredInTheFrame)
{
    TLabCloud cloud;
    BuildLabCloud(cloud, QImage(), 99, 0);
    ASSERT_EQ(cloud.Points.size(), 180u);
    QImage bitmap(400, 300, QImage::Format_ARGB32);
    DrawLabCloud(cloud, bitmap, false, QSize(300, 200));
    QRect drawn;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (const QRgb p = bitmap.pixel(x, y); p != 0xFF000000) {
                ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) <= 0x55) << x << "," << y;
                drawn |= QRect(x, y, 1, 1);
            }
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_NEAR(drawn.center().x(), 150, 3);
    EXPECT_NEAR(drawn.center().y(), 100, 6);

    // Not built: the bitmap is left alone.
    TLabCloud empty;
    QImage untouched(50, 50, QImage::Format_ARGB32);
    untouched.fill(0xFF336699);
    DrawLabCloud(empty, untouched, true, untouched.size());
    EXPECT_EQ(untouched.pixel(25, 25), 0xFF336699);
}

// Without turns (all angles 0) a 500 × 500 view has k = 2 at depth 500: the a* axis runs down the
// middle column, the lightness axis along the middle row, the b* axis points at the eye.
TEST(LabCloud, DotsAreBlendedAndPointsBehindTheEyeSkipped)
{
    const QRgb colour = 0x99C08040;
    TLabCloud cloud = CloudOf({{20, -10, 0, colour}, {20.25f, -10.5f, 0, colour}, {20, -10, -600, colour}}, 0, 0, 0);
    const QImage bitmap = Draw(cloud, {500, 500});
    auto blended = [&](int channel, float share) {
        return std::lround(channel * share * 0x99 / 255.0f);
    };
    // The first point sits on (290, 230): the whole dot there.
    EXPECT_EQ(bitmap.pixel(290, 230), qRgb(blended(0xC0, 1), blended(0x80, 1), blended(0x40, 1)));
    // The second at (290.5, 229): halves on (290, 229) and (291, 229).
    EXPECT_EQ(bitmap.pixel(290, 229), qRgb(blended(0xC0, 0.5f), blended(0x80, 0.5f), blended(0x40, 0.5f)));
    EXPECT_EQ(bitmap.pixel(291, 229), bitmap.pixel(290, 229));
    EXPECT_EQ(bitmap.pixel(291, 230), 0xFF000000u);
    // The third, 100 behind the eye, would appear mirrored at (50, 350).
    for (int y = 348; y <= 352; ++y)
        for (int x = 48; x <= 52; ++x)
            EXPECT_EQ(bitmap.pixel(x, y), 0xFF000000u) << x << "," << y;
}

// "-L(黒)" and "+L(白)" are left out while the view looks nearly along the lightness axis: α index
// 55..70 or 180..200.
TEST(LabCloud, LightnessLabelsHiddenAlongTheLightnessAxis)
{
    struct TCase {
        int Alpha;
        bool Shown;
    } cases[] = {{76, true}, {77, false}, {99, false}, {100, true}, {252, true}, {253, false}, {282, false},
                 {283, true}, {190, true}};
    const QSize size(500, 500);
    QFont font;
    font.setPointSize(10);
    const QImage probe(size, QImage::Format_ARGB32);
    const QFontMetrics metrics(font, &probe);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Alpha);
        const int index = TLabCloud::AngleIndex(c.Alpha);
        EXPECT_EQ(c.Shown, !((index >= 55 && index <= 70) || (index >= 180 && index <= 200)));
        TLabCloud cloud = CloudOf({}, c.Alpha, 260, 88);
        const QImage bitmap = Draw(cloud, size);
        // White text pixels right of where "+L" starts, clear of the axis end's disc.
        int x, y;
        float depth;
        ProjectLabPoint(cloud, index, TLabCloud::AngleIndex(260), TLabCloud::AngleIndex(88), 0, 110, 0, x, y, depth);
        const QRect box(x + 10, y + 1, metrics.horizontalAdvance(QStringLiteral("+L(白)")) - 10, metrics.height() - 2);
        int white = 0;
        for (int py = box.top(); py <= box.bottom(); ++py)
            for (int px = box.left(); px <= box.right(); ++px)
                white += bitmap.pixel(px, py) == 0xFFFFFFFF;
        if (c.Shown)
            EXPECT_GT(white, 5);
        else
            EXPECT_EQ(white, 0);
    }
}

// Out-of-gamut raw colours reach far beyond the axes (some close to the eye) and a drag may leave
// the angles anywhere: on tiny padded bitmaps nothing outside the pixels changes.
TEST(LabCloud, NeverWritesOutsideTheBitmap)
{
    const QImage source = ExtremeColours();
    TLabCloud cloud;
    BuildLabCloud(cloud, source, 1, 2);
    for (const QSize size : {QSize(1, 1), QSize(3, 200), QSize(200, 3)})
        for (const int alpha : {-400, 0, 62, 190, 359, 360, 721})
            for (const int beta : {-1, 260, 361}) {
                SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) + " alpha "
                             + std::to_string(alpha) + " beta " + std::to_string(beta));
                cloud.Alpha = alpha, cloud.Beta = beta;
                TGuardedBitmap bitmap(size);
                DrawLabCloud(cloud, bitmap.Image, true, size);
                ASSERT_TRUE(bitmap.DrawnInPlace());
                const std::optional<std::ptrdiff_t> changed = bitmap.ChangedOutside();
                ASSERT_FALSE(changed) << "byte " << changed.value_or(0);
            }
}

} // namespace

// Histogram graphs and their layout, drawn offscreen and checked pixel by pixel.
#include "colour/ColourConvert.h"
#include "colour/HistogramGraph.h"
#include "metadata/NumText.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

namespace {

// The two drawing paths that each test runs are a QPainter on the image (Canvas) and the direct
// 32-bit bitmap routines (Bitmap); looping over kSurfaces checks both with the same inputs.
enum class Surface { Canvas, Bitmap };
const Surface kSurfaces[] = {Surface::Canvas, Surface::Bitmap};

const char* Name(Surface s)
{
    // Used only in failure messages and traces.
    return s == Surface::Canvas ? "canvas" : "bitmap";
}

// Written as 0xRRGGBB with no alpha byte, to be compared with Rgb(), which drops alpha, so the
// same constant matches on both surfaces.
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kGreen = 0x00FF00;
constexpr QRgb kBlue = 0x0000FF;
constexpr QRgb kYellow = 0xFFFF00;
constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kBlack = 0x000000;

// The canvas starts opaque black like a grid cell; the panel's bitmap is cleared to 0.
QImage Blank(Surface s, int w, int h)
{
    // The two blanks differ in alpha, so tests that check both surfaces compare against a copy
    // taken before drawing, not against a fixed colour.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(s == Surface::Canvas ? 0xFF000000 : 0x00000000);
    return image;
}

// The tests fill with 0xFF123456, a colour no graph element uses, so any drawn pixel, black
// included, counts as a change.
QImage Filled(int w, int h, QRgb c)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(c);
    return image;
}

QRgb Rgb(const QImage& image, int x, int y)
{
    // Masking alpha lets a colour check hold whatever alpha the drawing leaves behind.
    return image.pixel(x, y) & 0xFFFFFF;
}

QRgb HueRgb(int hue)
{
    const std::uint32_t c = HueToColor(hue);
    // Swaps the low and high bytes of HueToColor's value into QRgb's 0xRRGGBB order, so a value of
    // 0x0000FF becomes 0xFF0000.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

int Round(double v)
{
    // Halves go to the even neighbour, so Round(100.5) is 100, as the layout case with height 201
    // relies on.
    return static_cast<int>(RoundHalfEven(v));
}

void Graph(Surface s, QImage& image, const QRect& r, int channel, const THistogramView& view,
           const THistogramData& data)
{
    if (s == Surface::Canvas) {
        // The painter is destroyed at the end of this branch, which ends painting before the
        // caller reads the image.
        QPainter p(&image);
        DrawHistogramGraph(p, r, channel, view, data);
    } else {
        DrawHistogramGraph32(image, r, channel, view, data);
    }
}

// Data may be null; the message tests pass nullptr to mean no histogram.
void Layout(Surface s, QImage& image, const QRect& r, const THistogramLayout& layout, const THistogramData* data)
{
    if (s == Surface::Canvas) {
        QPainter p(&image);
        DrawHistogramCanvas(p, r, layout, data);
    } else {
        DrawHistogramBitmap(image, r, layout, data);
    }
}

// Draws the centred text that a layout should produce, so a reference image can be built for
// comparison.
void Message(Surface s, QImage& image, const QRect& r, const QString& text)
{
    if (s == Surface::Canvas) {
        QPainter p(&image);
        DrawCenteredMessage(p, r, text);
    } else {
        DrawCenteredMessage32(image, r, text);
    }
}

// Flags given as array indices (0 red .. 6 hue).
THistogramView View(int drawType, std::initializer_list<int> flags, int mode = 0, bool gradation = false,
                    std::uint32_t grid = 0)
{
    THistogramView v;
    v.DrawType = static_cast<std::uint8_t>(drawType);
    v.Mode = mode;
    v.Gradation = gradation;
    v.GridColor = grid;
    // Each index in flags turns that array on; an empty list leaves all of them off, which the
    // layout tests use before setting Channels.
    for (int k : flags)
        v.SetFlag(k, 1);
    return v;
}

// Every bin of the array set to V, and V as its peak.
void Level(THistogramData& data, int array, std::uint32_t v)
{
    std::uint32_t* a = data.Array(array);
    // The hue array has 360 bins and the others have 256.
    const int bins = array == haHue ? 360 : 256;
    for (int i = 0; i < bins; ++i)
        a[i] = v;
    // The peak slot is set apart from the bins, so a bin equal to it reaches the graph's top;
    // level V therefore gives a full-height graph.
    a[array == haHue ? kHuePeakSlot : kHistPeakSlot] = v;
}

// The smallest rectangle holding every pixel that differs, empty when none does.
QRect Changed(const QImage& before, const QImage& after)
{
    // A default QRect is null, and |= with a null rect yields the other rect, so box grows to
    // cover each changed pixel and stays null when nothing changed.
    QRect box;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Compares full ARGB values, so even an alpha change outside keep fails the check.
bool UnchangedOutside(const QImage& before, const QImage& after, const QRect& keep)
{
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (!keep.contains(x, y) && before.pixel(x, y) != after.pixel(x, y))
                return false;
    return true;
}

bool SameInside(const QImage& a, const QImage& b, const QRect& r)
{
    // Clipping to a's bounds lets rectangles that hang off the image compare only the pixels that
    // exist; b must be at least that large.
    const QRect in = r.intersected(a.rect());
    for (int y = in.top(); y <= in.bottom(); ++y)
        for (int x = in.left(); x <= in.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// Each rectangle has a side of 15 or less, or is empty or negative; even with a grid, gradation,
// the hue array and both modes, the image must stay untouched.
TEST(HistogramGraph, RectanglesOf15PixelsOrLessDrawNothing)
{
    THistogramData data;
    Level(data, haRed, 100);
    Level(data, haHue, 100);
    const QRect rects[] = {{10, 10, 15, 100}, {10, 10, 100, 15}, {10, 10, 0, 0}, {10, 10, -5, 40}};
    for (Surface s : kSurfaces) {
        for (const QRect& r : rects) {
            for (int mode : {0, 1}) {
                QImage image = Blank(s, 130, 130);
                const QImage before = image;
                // Channel -1 is what the layout tests use for a combined graph.
                Graph(s, image, r, -1, View(1, {haRed, haHue}, mode, true, 0x808080), data);
                EXPECT_EQ(image, before) << Name(s) << " " << r.width() << "x" << r.height();
            }
        }
    }
}

TEST(HistogramGraph, SixteenSquareHasAGraphSixPixelsHighAndAStrip)
{
    THistogramData data;
    Level(data, haRed, 100);
    const QRect r(20, 20, 16, 16); // graph rows 20..25, baseline 26, strip 28..35
    for (Surface s : kSurfaces) {
        QImage image = Blank(s, 60, 60);
        const QImage before = image;
        Graph(s, image, r, -1, View(1, {haRed}, 0, true), data);
        SCOPED_TRACE(Name(s));
        // Column 28 lies inside the graph, and the level equals the peak, so red fills all six
        // graph rows.
        for (int y = 20; y <= 25; ++y)
            EXPECT_EQ(Rgb(image, 28, y), kRed) << y;
        // The two rows between the graph and the strip keep their old pixels, even a little beyond
        // the rectangle on either side.
        for (int x = 18; x <= 38; ++x) {
            EXPECT_EQ(image.pixel(x, 26), before.pixel(x, 26)) << x;
            EXPECT_EQ(image.pixel(x, 27), before.pixel(x, 27)) << x;
        }
        // The strip's last cell holds a bright red of the ramp.
        EXPECT_GT(qRed(image.pixel(35, 30)), 200);
        // With green and blue zero, the strip is a pure red ramp.
        EXPECT_EQ(Rgb(image, 35, 30) & 0xFFFF, 0u);
        // All drawing lies within rows 20..35 and x 20..36; one column past the rectangle's right
        // edge is allowed.
        const QRect box = Changed(before, image);
        EXPECT_GE(box.top(), 20);
        EXPECT_LE(box.bottom(), 35);
        EXPECT_GE(box.left(), 20);
        EXPECT_LE(box.right(), 36);
    }
}

TEST(HistogramGraph, ZeroBlockDrawsAFlatCurveOnTheBaseline)
{
    // A default THistogramData is all zero, yet a curve is still drawn along the baseline.
    const THistogramData zero;
    const QRect r(10, 10, 255, 60); // h = 50, baseline row 60
    struct Case {
        Surface surface;
        int drawType;
    };
    for (const Case& c : {Case{Surface::Canvas, 0}, Case{Surface::Bitmap, 0}, Case{Surface::Bitmap, 1}}) {
        SCOPED_TRACE(std::string(Name(c.surface)) + " type " + std::to_string(c.drawType));
        QImage image = Blank(c.surface, 300, 100);
        const QImage before = image;
        Graph(c.surface, image, r, -1, View(c.drawType, {haRed}, 0, true), zero);
        // Covers x 11..263 of the 255-wide rectangle, the span that the flat curve must fill.
        for (int x = 11; x <= 263; ++x)
            EXPECT_EQ(Rgb(image, x, 60), kRed) << x;
        // Only the baseline and the rows below it may change, so nothing is drawn above a zero
        // curve.
        EXPECT_TRUE(UnchangedOutside(before, image, QRect(0, 60, 300, 40)));
    }
}

TEST(HistogramGraph, AllFourRgbCurvesDrawTheBrightnessLineOverAShadow)
{
    THistogramData data;
    Level(data, haRed, 1000);
    Level(data, haGreen, 1000);
    Level(data, haBlue, 1000);
    Level(data, haBrightness, 500);
    const QRect r(10, 10, 510, 110); // h = 100, baseline 110, brightness line at row 60
    for (Surface s : kSurfaces) {
        SCOPED_TRACE(Name(s));
        QImage image = Blank(s, 560, 130);
        Graph(s, image, r, -1, View(1, {haRed, haGreen, haBlue, haBrightness}), data);
        // With e = 510/255 = 2, column 110 shows bin 50 (10 + 2·50). Full red, green and blue
        // columns add to white up to row 59, row 60 is the half-height brightness line, rows 61
        // and 62 are its black shadow, and row 63 is white again.
        const int x = 110;
        EXPECT_EQ(Rgb(image, x, 59), kWhite); // red, green and blue columns together
        EXPECT_EQ(Rgb(image, x, 60), kWhite); // the line
        EXPECT_EQ(Rgb(image, x, 61), kBlack);
        EXPECT_EQ(Rgb(image, x, 62), kBlack);
        EXPECT_EQ(Rgb(image, x, 63), kWhite);
    }
}

TEST(HistogramGraph, OverlappingRedAndGreenColumnsMixToYellow)
{
    THistogramData data;
    Level(data, haRed, 1000);
    Level(data, haGreen, 1000);
    data.Array(haBlue)[kHistPeakSlot] = 10; // scaled to the largest peak, blue's bins stay empty
    for (Surface s : kSurfaces) {
        for (int type : {1, 2}) {
            SCOPED_TRACE(std::string(Name(s)) + " type " + std::to_string(type));
            QImage image = Blank(s, 560, 130);
            Graph(s, image, QRect(10, 10, 510, 110), -1, View(type, {haRed, haGreen, haBlue}), data);
            // Full-height red and green columns add to yellow both at mid height and near the top,
            // for draw types 1 and 2.
            EXPECT_EQ(Rgb(image, 110, 60), kYellow);
            EXPECT_EQ(Rgb(image, 300, 15), kYellow);
            // The bitmap surface starts transparent, so this also checks that drawn pixels come
            // out opaque.
            EXPECT_EQ(qAlpha(image.pixel(110, 60)), 255);
        }
    }
}

TEST(HistogramGraph, SecondSelectedChannelDrawsOnlyBlueScaledToBluesPeak)
{
    THistogramData data;
    Level(data, haRed, 5000);
    Level(data, haBlue, 10);
    // With h = 100, bin 128 at the peak of 100 reaches row 10, and the other bins at 10 fill only
    // rows 100..109. Red's 5000 must play no part in the scaling.
    data.Array(haBlue)[128] = 100;
    data.Array(haBlue)[kHistPeakSlot] = 100;
    const QRect r(10, 10, 510, 110); // e = 2: bin 128 at x 266
    for (Surface s : kSurfaces) {
        SCOPED_TRACE(Name(s));
        QImage image = Blank(s, 560, 130);
        const QImage before = image;
        Graph(s, image, r, 2, View(1, {haRed, haBlue}, 0, true), data);
        EXPECT_EQ(Rgb(image, 266, 10), kBlue);                      // the peak reaches the top
        EXPECT_EQ(image.pixel(266, 9), before.pixel(266, 9));
        EXPECT_EQ(Rgb(image, 30, 100), kBlue);                      // 10 of 100 is 10 pixels high
        EXPECT_EQ(image.pixel(30, 99), before.pixel(30, 99));
        bool other = false;
        // No pixel anywhere may carry red or green, so neither red's curve nor anything from
        // another channel is drawn.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                other = other || qRed(image.pixel(x, y)) != 0 || qGreen(image.pixel(x, y)) != 0;
        EXPECT_FALSE(other);
    }
}

TEST(HistogramGraph, CountsAboveThePeakAreCutAtTheTop)
{
    // Bins 0 and 255 take no part in the peak; the largest count against a peak of 0 (taken as 1) is the
    // extreme case.
    struct Case {
        std::uint32_t level, peak, spike;
    };
    const QRect r(10, 10, 255, 110); // rows 10..119
    // The first case has a spike 100 times its peak. The second pits the largest uint32 against a
    // peak of 0, with every other bin empty.
    for (const Case& c : {Case{50, 100, 10000}, Case{0, 0, 0xFFFFFFFF}}) {
        THistogramData data;
        Level(data, haRed, c.level);
        data.Array(haRed)[kHistPeakSlot] = c.peak;
        data.Array(haRed)[0] = c.spike;
        data.Array(haRed)[255] = c.spike;
        for (Surface s : kSurfaces) {
            for (int type : {0, 1, 2}) {
                SCOPED_TRACE(std::string(Name(s)) + " type " + std::to_string(type) + " spike " +
                             std::to_string(c.spike));
                QImage image = Blank(s, 300, 130);
                const QImage before = image;
                Graph(s, image, r, -1, View(type, {haRed}, 0, true), data);
                const QRect box = Changed(before, image);
                // The spikes reach row 10 exactly and never above it, and the bin-0 column at the
                // left edge is drawn up to the top.
                EXPECT_EQ(box.top(), 10);
                EXPECT_LE(box.bottom(), 119);
                EXPECT_NE(qRed(image.pixel(10, 10)), 0);
            }
        }
    }
}

TEST(HistogramGraph, GradationStripsFollowTheChannel)
{
    THistogramData data;
    Level(data, haHue, 100);
    for (Surface s : kSurfaces) {
        SCOPED_TRACE(Name(s));
        // Hue: e = 2, so hue j fills columns 10 + 2j and 11 + 2j; the filled hue columns take the same colours.
        QImage image = Blank(s, 760, 80);
        Graph(s, image, QRect(10, 10, 718, 60), -1, View(1, {haHue}, 1, true), data); // baseline 60, strip 62..69
        // The samples are the ends of the hue range and values on either side of multiples of 60.
        for (int j : {0, 1, 30, 59, 60, 119, 180, 240, 299, 300, 359}) {
            // Rows 62 and 69 are the strip's first and last rows; row 10 is the graph's top, where
            // a full-height hue column must match the strip.
            EXPECT_EQ(Rgb(image, 10 + 2 * j, 62), HueRgb(j)) << j;
            EXPECT_EQ(Rgb(image, 11 + 2 * j, 69), HueRgb(j)) << j;
            EXPECT_EQ(Rgb(image, 10 + 2 * j, 10), HueRgb(j)) << j;
        }
        struct Ramp {
            int array;
            QRgb unit;
        };
        // With e = 2, strip column 10 + 2j shows j times the channel's unit, for example 0x640000
        // for red at j = 100 and 0x646464 for brightness.
        for (const Ramp& ramp : {Ramp{haRed, 0x010000}, Ramp{haGreen, 0x000100}, Ramp{haBrightness, 0x010101}}) {
            QImage strip = Blank(s, 560, 80);
            // Empty data: the strip is drawn even when nothing was counted.
            Graph(s, strip, QRect(10, 10, 510, 60), -1, View(0, {ramp.array}, 0, true), THistogramData());
            for (int j : {0, 1, 100, 254, 255})
                EXPECT_EQ(Rgb(strip, 10 + 2 * j, 65), ramp.unit * j) << ramp.array << " " << j;
        }
    }
}

TEST(HistogramGraph, SaturationAndValueShowTheLabelEvenWithGradation)
{
    THistogramData data;
    Level(data, haSaturation, 100);
    Level(data, haRed, 100);
    const QRect r(10, 10, 400, 110);
    for (Surface s : kSurfaces) {
        SCOPED_TRACE(Name(s));
        for (int array : {haSaturation, haValue}) {
            QImage on = Blank(s, 460, 140);
            QImage off = on;
            // In mode 1, saturation and value draw the same picture with gradation on or off.
            Graph(s, on, r, -1, View(1, {array}, 1, true), data);
            Graph(s, off, r, -1, View(1, {array}, 1, false), data);
            EXPECT_EQ(on, off) << array;
            // Text, not a ramp: grey pixels over a small part of the rows under the graph.
            int grey = 0;
            for (int y = 112; y < 120; ++y)
                for (int x = 10; x < 410; ++x) {
                    const QRgb c = on.pixel(x, y);
                    // Skips untouched pixels, which are transparent on the bitmap and opaque black
                    // on the canvas.
                    if (qAlpha(c) != 0 && (c & 0xFFFFFF) != 0) {
                        ++grey;
                        EXPECT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)) << x << "," << y;
                    }
                }
            EXPECT_GT(grey, 10);
            // The upper limit, 400·8/3 = 1066, is a third of the band; a ramp would fill the whole
            // band, while text fills only a part.
            EXPECT_LT(grey, 400 * 8 / 3);
        }
        // Red with gradation has its strip instead.
        QImage on = Blank(s, 460, 140);
        QImage off = on;
        Graph(s, on, r, -1, View(1, {haRed}, 0, true), data);
        Graph(s, off, r, -1, View(1, {haRed}, 0, false), data);
        EXPECT_NE(on, off);
    }
}

TEST(HistogramGraph, DrawingStaysWithinTheGraphsColumns)
{
    // Columns Left - 1 (the brightness shadow) .. Right + Round(e) (the grid's last line and the last bin's
    // columns), rows Top .. Bottom - 1. The strips keep the label's text out of the way.
    THistogramData data;
    // Every array sits at 40, and spikes at red bin 0, blue bin 255 and hue bin 359 push the
    // outermost columns to full height.
    for (int a = 0; a < kHistArrays; ++a)
        Level(data, a, 40);
    data.Array(haRed)[0] = 1000;
    data.Array(haBlue)[255] = 1000;
    data.Array(haHue)[359] = 1000;
    // Some rectangles hang off the image's left, top or bottom, and others have odd widths, so
    // rounding of e is exercised.
    const QRect rects[] = {{20, 20, 16, 16}, {20, 20, 17, 16}, {21, 19, 16, 17},  {20, 20, 31, 23},
                           {5, 20, 100, 16}, {20, 5, 16, 100}, {3, 30, 257, 40}, {-30, -4, 77, 29},
                           {90, 80, 60, 60}};
    for (Surface s : kSurfaces) {
        for (const QRect& r : rects) {
            for (int mode : {0, 1}) {
                for (int type : {0, 1, 2}) {
                    QImage image = Filled(140, 120, 0xFF123456);
                    const QImage before = image;
                    const THistogramView view = mode == 0 ? View(type, {0, 1, 2, 3}, 0, true, 0x808080)
                                                          : View(type, {haHue}, 1, true, 0x808080);
                    Graph(s, image, r, -1, view, data);
                    // For example, width 257 in mode 0 gives Round(1.0078) = 1 and width 100 gives
                    // Round(0.39) = 0.
                    const int extra = Round(r.width() / (mode == 0 ? 255.0 : 359.0));
                    // The allowed area runs from one column left of the rectangle to extra columns
                    // past its right edge, within the rectangle's rows.
                    const QRect keep(r.x() - 1, r.y(), r.width() + extra + 2, r.height());
                    EXPECT_TRUE(UnchangedOutside(before, image, keep))
                        << Name(s) << " mode " << mode << " type " << type << " " << r.x() << "," << r.y() << " "
                        << r.width() << "x" << r.height();
                }
            }
        }
    }
}

TEST(HistogramLayout, MessagesAndTheirWidthRule)
{
    THistogramData data;
    Level(data, haRed, 10);
    struct Case {
        bool withData;
        int mode;
        std::vector<int> channels;
        int width;
        const char* message; // null: nothing drawn
    };
    // As these cases show, no data or an unsupported mode draws its message only at width 101 and
    // not at 100, while "Not Selected" appears even at width 60. Missing data is reported before
    // the mode is checked.
    const Case cases[] = {
        {false, 0, {0, 1, 2}, 101, "No Data"},
        {false, 0, {0, 1, 2}, 100, nullptr},
        {false, 2, {0, 1, 2}, 101, "No Data"},
        {true, 2, {0, 1, 2}, 101, "Not Support"},
        {true, 4, {0, 1, 2}, 100, nullptr},
        {true, 0, {}, 60, "Not Selected"},
        {true, 0, {4, 5, 6}, 200, "Not Selected"}, // HSV channels do not count in RGB mode
        {true, 1, {0, 1, 2, 3}, 200, "Not Selected"},
    };
    for (Surface s : kSurfaces) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(Name(s)) + " " + (c.message ? c.message : "nothing") + " width " +
                         std::to_string(c.width));
            THistogramLayout layout;
            layout.View.Mode = c.mode;
            // Channels uses the same 0..6 indices as the view flags.
            for (int k : c.channels)
                layout.Channels[k] = 1;
            const QRect r(10, 10, c.width, 60);
            QImage image = Blank(s, 240, 80);
            const QImage before = image;
            Layout(s, image, r, layout, c.withData ? &data : nullptr);
            if (!c.message) {
                EXPECT_EQ(image, before);
                continue;
            }
            QImage expected = before;
            // The reference is the same message drawn into a copy; it is compared only inside r,
            // and the area outside r must not change at all.
            Message(s, expected, r, QString::fromLatin1(c.message));
            EXPECT_NE(image, before);
            EXPECT_TRUE(SameInside(image, expected, r));
            EXPECT_TRUE(UnchangedOutside(before, image, r));
        }
    }
}

TEST(HistogramLayout, GraphRectanglesAndChannels)
{
    THistogramData data;
    // Each array gets a different level, 50 + 10a, so a graph drawn for the wrong channel would
    // not match.
    for (int a = 0; a < kHistArrays; ++a)
        Level(data, a, 50 + 10 * a);
    struct Graphed {
        QRect rect;
        int channel;
    };
    struct Case {
        const char* name;
        int mode;
        std::vector<int> channels;
        int style;
        QRect r;
        std::vector<Graphed> graphs;
    };
    // The graph area is inset 7 columns on each side, 5 rows at the top and 3 at the bottom, so
    // (10,10,400,200) becomes (17,15,386,192). Rows and columns split r evenly (height 300 gives
    // 100-high bands of 92), and the selected channels are numbered 1, 2, 3 in order.
    const Case cases[] = {
        {"combined", 0, {0, 1, 2}, 0, {10, 10, 400, 200}, {{{17, 15, 386, 192}, -1}}},
        {"one channel in rows", 0, {1}, 1, {10, 10, 400, 200}, {{{17, 15, 386, 192}, -1}}},
        {"rows", 0, {0, 1, 2}, 1, {10, 10, 400, 300},
         {{{17, 15, 386, 92}, 1}, {{17, 115, 386, 92}, 2}, {{17, 215, 386, 92}, 3}}},
        {"columns", 0, {0, 2, 3}, 2, {10, 10, 600, 200},
         {{{17, 15, 186, 192}, 1}, {{217, 15, 186, 192}, 2}, {{417, 15, 186, 192}, 3}}},
        {"other style values are columns", 0, {0, 1}, 7, {10, 10, 400, 100},
         {{{17, 15, 186, 92}, 1}, {{217, 15, 186, 92}, 2}}},
        {"hue alone, combined", 1, {6}, 0, {10, 10, 400, 200}, {{{17, 15, 386, 192}, 1}}},
        {"HSV rows (height 201: e = Round(100.5) = 100)", 1, {4, 6}, 1, {10, 10, 400, 201},
         {{{17, 15, 386, 92}, 1}, {{17, 115, 386, 92}, 2}}},
    };
    for (Surface s : kSurfaces) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(Name(s)) + " " + c.name);
            THistogramLayout layout;
            layout.View = View(1, {}, c.mode, false, 0x808080);
            layout.Style = c.style;
            for (int k : c.channels)
                layout.Channels[k] = 1;
            QImage image = Blank(s, 640, 340);
            const QImage before = image;
            Layout(s, image, c.r, layout, &data);

            // The layout's view has no flags set, so the expected graphs get their flags from the
            // same Channels list.
            THistogramView view = layout.View;
            for (int k : c.channels)
                view.SetFlag(k, 1);
            QImage expected = before;
            for (const Graphed& g : c.graphs)
                Graph(s, expected, g.rect, g.channel, view, data);
            EXPECT_TRUE(SameInside(image, expected, c.r));
            EXPECT_TRUE(UnchangedOutside(before, image, c.r));
        }
    }
}

TEST(HistogramLayout, ColumnsPutEachChannelInItsOwnRange)
{
    THistogramData data;
    Level(data, haRed, 100);
    Level(data, haGreen, 100);
    Level(data, haBlue, 100);
    THistogramLayout layout;
    layout.View = View(2, {}, 0, true);
    layout.Style = 2;
    layout.Channels[0] = layout.Channels[1] = layout.Channels[2] = 1;
    for (Surface s : kSurfaces) {
        SCOPED_TRACE(Name(s));
        QImage image = Blank(s, 620, 220);
        Layout(s, image, QRect(10, 10, 600, 200), layout, &data);
        // Column k spans x 10 + 200(k-1) + 7 .. 10 + 200k - 7 (+ Round(e) for the last bin).
        const QRgb colours[] = {kRed, kGreen, kBlue};
        for (int k = 0; k < 3; ++k) {
            QRect box;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (Rgb(image, x, y) == colours[k])
                        box |= QRect(x, y, 1, 1);
            // For k = 0 the span is 17..204: the right end is 10 + 200 − 7 = 203, plus
            // Round(186/255) = 1 for the last bin.
            EXPECT_GE(box.left(), 17 + 200 * k) << k;
            EXPECT_LE(box.right(), 204 + 200 * k) << k;
            // Levels equal their peaks, so each column reaches the inset top at row 15.
            EXPECT_EQ(box.top(), 15) << k;
        }
    }
}

TEST(HistogramLayout, NothingLeavesTheRectangle)
{
    THistogramData data;
    for (int a = 0; a < kHistArrays; ++a)
        Level(data, a, 30);
    data.Array(haRed)[0] = 900;
    // Small, odd-sized and partly off-image rectangles. Across every mode, style, type and
    // gradation, nothing outside r may change.
    const QRect rects[] = {{3, 4, 30, 24}, {5, 5, 31, 25}, {-7, -3, 50, 40}, {60, 50, 101, 60},
                           {1, 1, 118, 88}, {2, 2, 33, 77}, {40, 10, 17, 90}};
    for (Surface s : kSurfaces) {
        for (const QRect& r : rects) {
            for (int mode : {0, 1}) {
                for (int style : {0, 1, 2}) {
                    for (int type : {0, 1, 2}) {
                        for (bool gradation : {false, true}) {
                            THistogramLayout layout;
                            layout.View = View(type, {}, mode, gradation, 0x808080);
                            layout.Style = style;
                            // All seven channels are switched on, so the mode alone decides which
                            // of them are drawn.
                            for (int k = 0; k < 7; ++k)
                                layout.Channels[k] = 1;
                            QImage image = Filled(120, 90, 0xFF123456);
                            const QImage before = image;
                            Layout(s, image, r, layout, &data);
                            EXPECT_TRUE(UnchangedOutside(before, image, r))
                                << Name(s) << " mode " << mode << " style " << style << " type " << type << " "
                                << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

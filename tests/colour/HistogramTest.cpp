#include "colour/Histogram.h"

#include "metadata/NumText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

QImage Bitmap(int width, int height, const std::vector<Rgb>& pixels)
{
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb& c = pixels[std::size_t(y) * width + x];
            uchar* p = image.scanLine(y) + x * 3;
            p[0] = uchar(c.b), p[1] = uchar(c.g), p[2] = uchar(c.r);
        }
    return image;
}

QImage Uniform(int width, int height, Rgb c)
{
    return Bitmap(width, height, std::vector<Rgb>(std::size_t(width) * height, c));
}

// The counting rules computed plainly, one pixel at a time.
void RefCount(THistogramData& data, Rgb c)
{
    ++data.Array(haRed)[c.r];
    ++data.Array(haGreen)[c.g];
    ++data.Array(haBlue)[c.b];
    const int bright = int(RoundHalfEven(0.298912 * c.r + 0.586611 * c.g + 0.114478 * c.b));
    ++data.Array(haBrightness)[std::clamp(bright, 0, 255)];
    const int max = std::max({c.r, c.g, c.b});
    const int diff = max - std::min({c.r, c.g, c.b});
    const int s = max == 0 ? 0 : diff * 256 / max;
    ++data.Array(haSaturation)[s];
    ++data.Array(haValue)[max];
    if (s == 0)
        return;
    int h = max == c.r ? (c.g - c.b) * 60 / diff : max == c.g ? (c.b - c.r) * 60 / diff + 120 : (c.r - c.g) * 60 / diff + 240;
    ++data.Array(haHue)[h < 0 ? h + 360 : h];
}

void RefPeaks(THistogramData& data)
{
    for (int a = haRed; a <= haValue; ++a)
        for (int i = 1; i <= 254; ++i)
            data.Array(a)[256] = std::max(data.Array(a)[256], data.Array(a)[i]);
    for (int i = 0; i <= 360; ++i)
        data.Array(haHue)[361] = std::max(data.Array(haHue)[361], data.Array(haHue)[i]);
}

THistogramData Filled()
{
    THistogramData data;
    std::fill(std::begin(data.Counts), std::end(data.Counts), 0xA5A5A5A5u);
    return data;
}

bool IsZero(const THistogramData& data)
{
    return std::all_of(std::begin(data.Counts), std::end(data.Counts), [](std::uint32_t c) { return c == 0; });
}

bool Same(const THistogramData& a, const THistogramData& b)
{
    return std::memcmp(a.Counts, b.Counts, sizeof a.Counts) == 0;
}

TEST(HistogramTest, SinglePixelColours)
{
    struct Case {
        Rgb c;
        int brightness, saturation, hue;  // hue -1: grey, no hue bin
    };
    const Case cases[] = {
        {{255, 0, 0}, 76, 256, 0},
        {{10, 20, 30}, 18, 170, 210},
        {{255, 0, 1}, 76, 256, 0},      // -60 div 255 truncates to 0
        {{255, 0, 5}, 77, 256, 359},    // -300 div 255 is -1
        {{200, 200, 100}, 189, 128, 60}, // red takes the tie
        {{0, 200, 200}, 140, 256, 180},  // green takes the tie with blue
        {{128, 128, 128}, 128, 0, -1},
        {{0, 0, 0}, 0, 0, -1},
        {{255, 255, 255}, 255, 0, -1},   // 255.000255 stays in range
        {{50, 88, 244}, 94, 203, 229},   // the weighted sum is exactly 94.5: halves go to even
        {{14, 146, 67}, 98, 231, 144},   // 97.5
    };
    // One pixel, and a 1000-pixel row that counts through the quotient tables.
    for (int width : {1, 1000})
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.c.r << "," << k.c.g << "," << k.c.b << " width " << width);
            THistogramData data = Filled();
            CalcHistogram(Uniform(width, 1, k.c), data);
            const std::uint32_t n = std::uint32_t(width);
            EXPECT_EQ(data.Array(haRed)[k.c.r], n);
            EXPECT_EQ(data.Array(haGreen)[k.c.g], n);
            EXPECT_EQ(data.Array(haBlue)[k.c.b], n);
            EXPECT_EQ(data.Array(haBrightness)[k.brightness], n);
            EXPECT_EQ(data.Array(haSaturation)[k.saturation], n);
            EXPECT_EQ(data.Array(haValue)[std::max({k.c.r, k.c.g, k.c.b})], n);
            if (k.hue >= 0) {
                EXPECT_EQ(data.Array(haHue)[k.hue], n);
            }
            // Peaks: bins 1..254 only, the saturation slot 256 counting as its own peak; the hue peak
            // replaces the grey count.
            auto peak = [&](int bin) { return bin >= 1 && bin <= 254 ? n : 0; };
            EXPECT_EQ(data.Array(haBrightness)[256], peak(k.brightness));
            EXPECT_EQ(data.Array(haSaturation)[256], k.saturation == 256 ? n : peak(k.saturation));
            EXPECT_EQ(data.Array(haHue)[361], k.hue >= 0 ? n : 0);

            THistogramData expected;
            for (int i = 0; i < width; ++i)
                RefCount(expected, k.c);
            RefPeaks(expected);
            EXPECT_TRUE(Same(data, expected));
        }
}

TEST(HistogramTest, BlackAndWhiteHaveNoPeaks)
{
    std::vector<Rgb> pixels;
    for (int i = 0; i < 400 * 3; ++i)
        pixels.push_back(i % 3 ? Rgb {0, 0, 0} : Rgb {255, 255, 255});
    for (int width : {40, 400}) {
        THistogramData data = Filled();
        CalcHistogram(Bitmap(width, int(pixels.size()) / width, pixels), data);
        for (int a = haRed; a <= haValue; ++a)
            EXPECT_EQ(data.Array(a)[256], 0u) << a;
        EXPECT_EQ(data.Array(haHue)[361], 0u);
        EXPECT_EQ(data.Array(haBrightness)[0], 800u);
        EXPECT_EQ(data.Array(haBrightness)[255], 400u);
        EXPECT_EQ(data.Array(haSaturation)[0], 1200u);
    }
}

// Bitmaps up to 350 pixels wide divide per pixel, wider ones look the quotients up: the same
// pixels give the same block either way, and the block the plain rules give.
TEST(HistogramTest, DirectAndTableCountingAgree)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<Rgb> pixels(350 * 1000);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Mix fully random pixels with near-greys, where the small diffs and ties are.
        const int r = byte(random);
        if (i % 2)
            pixels[i] = {r, std::clamp(r + byte(random) % 5 - 2, 0, 255), std::clamp(r + byte(random) % 5 - 2, 0, 255)};
        else
            pixels[i] = {r, byte(random), byte(random)};
    }
    THistogramData expected;
    for (const Rgb& c : pixels)
        RefCount(expected, c);
    RefPeaks(expected);

    for (int width : {350, 351, 1000}) {
        const int height = int(pixels.size()) / width;  // 351 · 997 leaves a tail out
        SCOPED_TRACE(width);
        THistogramData data = Filled();
        CalcHistogram(Bitmap(width, height, pixels), data);
        THistogramData reference;
        if (width * height == int(pixels.size())) {
            reference = expected;
        } else {
            for (int i = 0; i < width * height; ++i)
                RefCount(reference, pixels[std::size_t(i)]);
            RefPeaks(reference);
        }
        EXPECT_TRUE(Same(data, reference));
    }

    // 350 and 351 wide with exactly the same pixels.
    std::vector<Rgb> same(350 * 351);
    std::copy_n(pixels.begin(), same.size(), same.begin());
    THistogramData narrow, wide;
    CalcHistogram(Bitmap(350, 351, same), narrow);
    CalcHistogram(Bitmap(351, 350, same), wide);
    EXPECT_TRUE(Same(narrow, wide));
}

// A picture counted a band of rows at a time, as pixels or as planes, gives CalcHistogram's block;
// counting only red, green, blue and brightness gives those arrays (and their peaks) and zeros in
// the others.
TEST(HistogramTest, CounterInBands)
{
    std::mt19937 random(5);
    std::vector<Rgb> pixels(600 * 90);
    for (Rgb& c : pixels)
        c = {int(random() % 256), int(random() % 256), int(random() % 256)};
    const QImage image = Bitmap(600, 90, pixels);
    THistogramData whole;
    CalcHistogram(image, whole);
    // The same picture as planes: blue, green, red, each row 600 bytes after the one before.
    std::vector<uchar> planes(std::size_t(3) * 600 * 90);
    for (int i = 0; i < 600 * 90; ++i)
        for (int c = 0; c < 3; ++c)
            planes[std::size_t(c) * 600 * 90 + i] = image.constBits()[(i / 600) * image.bytesPerLine() + 3 * (i % 600) + c];
    const uchar* const bands[2][3] = {{&planes[0], &planes[600 * 90], &planes[2 * 600 * 90]},
                                      {&planes[37 * 600], &planes[600 * 90 + 37 * 600], &planes[2 * 600 * 90 + 37 * 600]}};
    for (bool asPlanes : {false, true})
    for (THistogramArrays arrays : {THistogramArrays::All, THistogramArrays::RgbBrightness}) {
        THistogramCounter first(arrays), second(arrays);
        if (asPlanes) {
            first.AddPlanes(bands[0], 600, 600, 37);
            second.AddPlanes(bands[1], 600, 600, 53);
        } else {
            first.AddRows(image.constBits(), image.bytesPerLine(), 600, 37);
            second.AddRows(image.constScanLine(37), image.bytesPerLine(), 600, 53);
        }
        first.Merge(second);
        THistogramData data = Filled();
        first.Finish(data);
        for (int a = 0; a < kHistArrays; ++a)
            for (int i = 0; i < kHistArrayLength; ++i) {
                const bool counted = arrays == THistogramArrays::All || a <= haBrightness;
                ASSERT_EQ(data.Array(a)[i], counted ? whole.Array(a)[i] : 0u) << a << " " << i;
            }
    }
}

// Every colour once, in a table-counted and a directly counted bitmap: the brightness sum, both
// quotients and the branches hold for all 16.7 million (every 3rd under the sanitizers, still enough
// pixels to be counted in bands on several threads).
TEST(HistogramTest, EveryColour)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kStep = 3;
#else
    constexpr int kStep = 1;
#endif
    const int n = (1 << 24) / kStep / 4096 * 4096;
    auto colour = [](int i) {
        const int rgb = i * kStep;
        return Rgb {rgb >> 16, (rgb >> 8) & 255, rgb & 255};
    };
    THistogramData expected;
    for (int i = 0; i < n; ++i)
        RefCount(expected, colour(i));
    RefPeaks(expected);
    for (int width : {256, 4096}) {
        SCOPED_TRACE(width);
        QImage image(width, n / width, QImage::Format_BGR888);
        for (int i = 0; i < n; ++i) {
            const Rgb c = colour(i);
            uchar* p = image.scanLine(i / width) + i % width * 3;
            p[0] = uchar(c.b), p[1] = uchar(c.g), p[2] = uchar(c.r);
        }
        THistogramData data;
        CalcHistogram(image, data);
        EXPECT_TRUE(Same(data, expected));

        // Counted from planes, red, green, blue and brightness only.
        std::vector<uchar> planes(std::size_t(3) * n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c)
                planes[std::size_t(c) * n + i] = image.constScanLine(i / width)[i % width * 3 + c];
        const uchar* const rows[3] = {&planes[0], &planes[std::size_t(n)], &planes[2 * std::size_t(n)]};
        THistogramCounter counter(THistogramArrays::RgbBrightness);
        counter.AddPlanes(rows, width, width, n / width);
        THistogramData planar;
        counter.Finish(planar);
        for (int a = haRed; a <= haBrightness; ++a)
            EXPECT_TRUE(std::equal(planar.Array(a), planar.Array(a) + kHistArrayLength, expected.Array(a))) << a;
    }
}

// Red, green, blue and brightness counted from planes give the plain per-pixel counts, whatever the
// width (eight pixels at a time, then the rest), the bytes between rows (never counted), the runs of
// equal values and the number of pixels one value takes in a call (its short counts, one for every
// fourth pixel, are passed on before they can overflow, also within a row longer than they can hold).
TEST(HistogramTest, PlanesCountedAsEachPixel)
{
    struct TCase {
        const char* Name;
        int Width, Height, Padding;
        int Run;      // pixels of one colour side by side; 0: each row one colour
        bool Random;  // random colours, else one grey for all
    };
    const TCase cases[] = {
        {"one pixel", 1, 1, 0, 1, true},
        {"seven wide, padded rows", 7, 5, 3, 1, true},
        {"eight wide", 8, 4, 0, 1, true},
        {"nine wide, padded rows", 9, 6, 7, 1, true},
        {"odd width, runs of three", 613, 11, 5, 3, true},
        {"odd width, runs of five", 1001, 9, 0, 5, true},
        {"rows of one colour", 6007, 16, 9, 0, true},
        {"one grey in more pixels than four short counts hold", 600, 1000, 4, 1, false},
        {"one grey in rows longer than four short counts hold", 270001, 2, 1, 1, false},
    };
    std::mt19937 random(11);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int stride = c.Width + c.Padding;
        const std::size_t plane = std::size_t(stride) * c.Height;
        // Padding bytes hold a value no pixel has, so a count of them shows.
        std::vector<uchar> planes(3 * plane, 7);
        THistogramData expected {};
        Rgb colour {200, 120, 40};
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x) {
                const bool next = c.Run == 0 ? x == 0 : x % c.Run == 0;
                if (c.Random && next)
                    colour = {int(random() % 240) + 10, int(random() % 240) + 10, int(random() % 240) + 10};
                const std::size_t at = std::size_t(y) * stride + x;
                planes[at] = uchar(colour.b);
                planes[plane + at] = uchar(colour.g);
                planes[2 * plane + at] = uchar(colour.r);
                RefCount(expected, colour);
            }
        RefPeaks(expected);
        // In two calls, the second from an odd row on.
        const int split = c.Height / 2 | 1;
        THistogramCounter counter(THistogramArrays::RgbBrightness);
        for (const auto& [first, rows] : {std::pair{0, std::min(split, c.Height)}, std::pair{split, c.Height - split}}) {
            if (rows <= 0)
                continue;
            const std::size_t at = std::size_t(first) * stride;
            const uchar* const band[3] = {&planes[at], &planes[plane + at], &planes[2 * plane + at]};
            counter.AddPlanes(band, stride, c.Width, rows);
        }
        THistogramData data;
        counter.Finish(data);
        for (int a = haRed; a <= haBrightness; ++a)
            for (int i = 0; i < kHistArrayLength; ++i)
                ASSERT_EQ(data.Array(a)[i], expected.Array(a)[i]) << "array " << a << ", slot " << i;
    }
}

TEST(HistogramTest, OtherFormatsGiveAZeroBlock)
{
    const QImage bgr = Uniform(4, 4, {10, 20, 30});
    const QImage others[] = {QImage(), bgr.convertToFormat(QImage::Format_ARGB32),
                             bgr.convertToFormat(QImage::Format_RGB888), bgr.convertToFormat(QImage::Format_Grayscale8)};
    for (const QImage& image : others) {
        THistogramData data = Filled();
        CalcHistogram(image, data);
        EXPECT_TRUE(IsZero(data)) << image.format();
        data = Filled();
        CalcHistogramRect(image, data, 0, 0, 4, 4);
        EXPECT_TRUE(IsZero(data)) << image.format();
    }
}

TEST(HistogramTest, RectangleCountsOnlyItself)
{
    // A 201 x 60 bitmap (rows padded to 4 bytes) whose pixel holds its own coordinates.
    constexpr int kWidth = 201, kHeight = 60;
    std::vector<Rgb> pixels;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels.push_back({x, y, (x * 7 + y * 13) & 255});
    const QImage image = Bitmap(kWidth, kHeight, pixels);
    auto reference = [&](int x1, int y1, int x2, int y2) {
        THistogramData data;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                RefCount(data, pixels[std::size_t(y) * kWidth + x]);
        RefPeaks(data);
        return data;
    };
    struct Case {
        int x1, y1, x2, y2;  // as passed
        int cx1, cy1, cx2, cy2;  // as counted
    };
    const Case cases[] = {
        {10, 5, 30, 25, 10, 5, 30, 25},
        {150, 40, 500, 900, 150, 40, kWidth, kHeight},  // clipped to the right and bottom edges
        {-5, -3, 7, 4, 0, 0, 7, 4},
        {0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight},
        {kWidth - 1, kHeight - 1, kWidth, kHeight, kWidth - 1, kHeight - 1, kWidth, kHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
        THistogramData data = Filled();
        CalcHistogramRect(image, data, c.x1, c.y1, c.x2, c.y2);
        EXPECT_TRUE(Same(data, reference(c.cx1, c.cy1, c.cx2, c.cy2)));
    }
    THistogramData whole;
    CalcHistogram(image, whole);
    EXPECT_TRUE(Same(whole, reference(0, 0, kWidth, kHeight)));

    const int empty[][4] = {{10, 10, 10, 20}, {10, 10, 20, 10}, {30, 5, 20, 25}, {kWidth, 0, kWidth + 5, 5}, {0, kHeight, 5, 90}};
    for (const auto& e : empty) {
        THistogramData data = Filled();
        CalcHistogramRect(image, data, e[0], e[1], e[2], e[3]);
        EXPECT_TRUE(IsZero(data)) << e[0] << "," << e[1] << "," << e[2] << "," << e[3];
    }
}

}  // namespace

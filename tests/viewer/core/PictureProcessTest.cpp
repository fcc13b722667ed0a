// The processing of the shown picture: dark-frame noise removal, the fixed-aspect crop and its
// preview, and resampling with each filter.
#include "viewer/core/PictureProcess.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

QImage Filled(int w, int h, int grey)
{
    QImage image(w, h, QImage::Format_BGR888);
    image.fill(QColor(grey, grey, grey));
    return image;
}

void SetGrey(QImage& image, int x, int y, int v)
{
    uchar* p = image.scanLine(y) + 3 * x;
    p[0] = p[1] = p[2] = uchar(v);
}

int Grey(const QImage& image, int x, int y) { return image.constScanLine(y)[3 * x + 1]; }

struct TPixel {
    int X, Y, V;
};

} // namespace

// Each row: the picture's pixels on a black 10 x 10 ground, the dark frame's hot pixels (value 9,
// threshold 8) and the pixels expected afterwards; all others stay as they were.
TEST(PictureProcess, DarkFrameNoiseRemoval)
{
    struct Case {
        const char* Name;
        std::vector<TPixel> Picture;
        std::vector<TPixel> Hot;
        std::vector<TPixel> Expected;
    };
    const Case cases[] = {
        // Beyond width - 3 only the first pass acts: the mean of above and left, halves to even.
        {"half up to even", {{8, 3, 100}, {7, 4, 51}, {8, 4, 200}}, {{8, 4, 9}}, {{8, 4, 76}}},
        {"half down to even", {{8, 3, 100}, {7, 4, 49}, {8, 4, 200}}, {{8, 4, 9}}, {{8, 4, 74}}},
        {"not a half", {{8, 3, 100}, {7, 4, 53}, {8, 4, 200}}, {{8, 4, 9}}, {{8, 4, 76}}},
        // A correction carries on to the right.
        {"carries right", {{8, 3, 100}, {7, 4, 50}, {9, 3, 25}, {8, 4, 200}, {9, 4, 200}},
         {{8, 4, 9}, {9, 4, 9}}, {{8, 4, 75}, {9, 4, 50}}},
        // Both passes: (100 + 51) / 2 -> 76, then (76 + 30 + 60) / 3 -> 55.
        {"both passes", {{4, 3, 100}, {3, 4, 51}, {4, 4, 200}, {4, 5, 30}, {5, 4, 60}}, {{4, 4, 9}}, {{4, 4, 55}}},
        // (2, 2) is left by the first pass and taken by the second: (200 + 40 + 60) / 3.
        {"corner only second", {{2, 2, 200}, {2, 3, 40}, {3, 2, 60}}, {{2, 2, 9}}, {{2, 2, 100}}},
        // A dark pixel at the threshold is not hot.
        {"at threshold", {{4, 4, 200}}, {{4, 4, 8}}, {{4, 4, 200}}},
        // Too close to two edges for either pass.
        {"edges", {{1, 9, 200}, {9, 1, 200}}, {{1, 9, 9}, {9, 1, 9}}, {{1, 9, 200}, {9, 1, 200}}},
    };
    for (const Case& c : cases) {
        QImage picture = Filled(10, 10, 0), dark = Filled(10, 10, 0);
        for (const TPixel& p : c.Picture)
            SetGrey(picture, p.X, p.Y, p.V);
        for (const TPixel& p : c.Hot) {
            uchar* d = dark.scanLine(p.Y) + 3 * p.X;
            d[1] = uchar(p.V); // one channel above the threshold is enough
        }
        QImage expected = picture.copy();
        for (const TPixel& p : c.Expected)
            SetGrey(expected, p.X, p.Y, p.V);
        ASSERT_TRUE(RemoveDarkFrameNoise(picture, dark, 8)) << c.Name;
        EXPECT_EQ(picture, expected) << c.Name;
    }
}

// Hot pixels are found wherever they lie in a row: inside the blocks of 16 passed over whole when
// cold, and in the tail beyond them; one channel above the threshold is enough.
TEST(PictureProcess, DarkFrameHotPixelsAcrossARow)
{
    QImage picture = Filled(40, 10, 50), dark = Filled(40, 10, 0);
    for (int x : {3, 15, 16, 20, 31, 35}) {
        SetGrey(picture, x, 5, 200);
        dark.scanLine(5)[3 * x + (x % 3)] = 9;
    }
    ASSERT_TRUE(RemoveDarkFrameNoise(picture, dark, 8));
    EXPECT_EQ(picture, Filled(40, 10, 50));
}

// Threshold 255 changes nothing; a dark frame of another size or format and an abort are refused.
TEST(PictureProcess, DarkFrameRefusals)
{
    QImage picture = Filled(20, 10, 77);
    SetGrey(picture, 5, 5, 250);
    const QImage before = picture.copy();
    const QImage hot = Filled(20, 10, 255);
    EXPECT_TRUE(RemoveDarkFrameNoise(picture, hot, 255));
    EXPECT_EQ(picture, before);
    EXPECT_FALSE(RemoveDarkFrameNoise(picture, Filled(10, 20, 255), 8));
    EXPECT_FALSE(RemoveDarkFrameNoise(picture, hot.convertToFormat(QImage::Format_RGB32), 8));
    EXPECT_EQ(picture, before);
    std::atomic<bool> abort {true};
    TProcessControl stop;
    stop.Abort = &abort;
    EXPECT_FALSE(RemoveDarkFrameNoise(picture, hot, 8, stop));
}

TEST(PictureProcess, FixedAspectCrop)
{
    struct Case {
        int W, H, Index;
        bool Portrait;
        QRect Crop;
    };
    const Case cases[] = {
        {4000, 3000, 0, false, {500, 0, 3000, 3000}},   {4000, 3000, 1, false, {125, 0, 3750, 3000}},
        {4000, 3000, 2, false, {0, 0, 4000, 3000}},     {4000, 3000, 3, false, {0, 166, 4000, 2667}},
        {4000, 3000, 0, true, {500, 0, 3000, 3000}},    {4000, 3000, 1, true, {800, 0, 2400, 3000}},
        {4000, 3000, 2, true, {875, 0, 2250, 3000}},    {4000, 3000, 3, true, {1000, 0, 2000, 3000}},
        {2000, 3008, 3, true, {0, 4, 2000, 3000}},      {2000, 3008, 2, false, {0, 754, 2000, 1500}},
        {3, 3, 3, false, {0, 0, 3, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FixedAspectCrop(c.W, c.H, CropAspect(c.Index, c.Portrait)), c.Crop)
            << c.W << "x" << c.H << " " << c.Index << " " << c.Portrait;

    struct Suffix {
        int W, H;
        const char* Text;
    };
    const Suffix suffixes[] = {{3008, 2000, " (3:2)"}, {2000, 3008, ""},     {4000, 3000, " (4:3)"},
                               {3000, 4000, " (4:3)"}, {1280, 1024, " (5:4)"}, {1024, 1280, " (5:4)"},
                               {640, 640, " (1:1)"},   {1920, 1080, ""},      {0, 0, ""}};
    for (const Suffix& s : suffixes)
        EXPECT_EQ(AspectSuffix(s.W, s.H), QString::fromUtf8(s.Text)) << s.W << "x" << s.H;

    // The preview of a 3000 x 2000 picture: the outline 109 x 73 (scale 27.5), filled by 3:2.
    const TAspectPreview p = AspectPreview(3000, 2000, 120, 106, CropAspect(3, false));
    EXPECT_EQ(p.Outline, QRect(6, 16, 109, 73));
    EXPECT_EQ(p.Crop, p.Outline);
    const TAspectPreview square = AspectPreview(3000, 2000, 120, 106, CropAspect(0, false));
    EXPECT_EQ(square.Crop, QRect(24, 16, 73, 73));
}

// Every filter keeps a flat colour flat and a ramp a ramp (at the pixel centres, away from the
// edges), reducing and enlarging, and gives the size asked for.
TEST(PictureProcess, ResampleFilters)
{
    QImage ramp(64, 48, QImage::Format_BGR888);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uchar* p = ramp.scanLine(y) + 3 * x;
            p[0] = uchar(4 * x);
            p[1] = uchar(5 * y);
            p[2] = 90;
        }
    for (int f = 0; f < kResampleFilterCount; ++f) {
        QImage out;
        ASSERT_TRUE(ResamplePicture(ramp, out, 16, 12, f)) << f;
        ASSERT_EQ(out.size(), QSize(16, 12));
        for (int y = 3; y < 9; ++y)
            for (int x = 3; x < 13; ++x) {
                const uchar* p = out.constScanLine(y) + 3 * x;
                // Output pixel i sits on source position 4 i + 1.5 (nearest: 4 i + 2).
                const double sx = f == rfNone ? 4 * x + 2 : 4 * x + 1.5, sy = f == rfNone ? 4 * y + 2 : 4 * y + 1.5;
                EXPECT_NEAR(p[0], 4 * sx, 1) << f << " " << x;
                EXPECT_NEAR(p[1], 5 * sy, 1) << f << " " << y;
                EXPECT_EQ(p[2], 90) << f;
            }
        for (QSize size : {QSize(1, 1), QSize(7, 301), QSize(200, 3), QSize(64, 48)}) {
            QImage flat = Filled(64, 48, 123), sized;
            ASSERT_TRUE(ResamplePicture(flat, sized, size.width(), size.height(), f));
            EXPECT_EQ(sized, Filled(size.width(), size.height(), 123)) << f << " " << size.width();
        }
    }
    // Nearest takes the pixel under each centre: 0 85 170 255 halved gives 85 255; doubled 0 0 ... .
    QImage four(4, 1, QImage::Format_BGR888);
    for (int x = 0; x < 4; ++x)
        SetGrey(four, x, 0, 85 * x);
    QImage half, twice;
    ASSERT_TRUE(ResamplePicture(four, half, 2, 1, rfNone));
    ASSERT_TRUE(ResamplePicture(four, twice, 8, 1, rfNone));
    EXPECT_EQ(std::vector<int>({Grey(half, 0, 0), Grey(half, 1, 0)}), std::vector<int>({85, 255}));
    std::vector<int> row;
    for (int x = 0; x < 8; ++x)
        row.push_back(Grey(twice, x, 0));
    EXPECT_EQ(row, std::vector<int>({0, 0, 85, 85, 170, 170, 255, 255}));
}

TEST(PictureProcess, ResampleRefusals)
{
    const QImage flat = Filled(40, 30, 50);
    QImage dest = Filled(1, 1, 0);
    const QImage before = dest;
    EXPECT_FALSE(ResamplePicture(flat, dest, 0, 10, rfBSpline));
    EXPECT_FALSE(ResamplePicture(flat.convertToFormat(QImage::Format_RGB32), dest, 10, 10, rfBSpline));
    std::atomic<bool> abort {true};
    TProcessControl stop;
    stop.Abort = &abort;
    EXPECT_FALSE(ResamplePicture(flat, dest, 10, 10, rfLanczos3, stop));
    EXPECT_EQ(dest, before);
}

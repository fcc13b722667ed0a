#include "formats/JpegDecode.h"
#include "formats/MakeThumbnail.h"
#include "tests/metadata/HostileFiles.h"
#include "tests/metadata/JpegEncode.h"

#include <QBuffer>
#include <QByteArray>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace {
using namespace exif_test;


// Samples with edges and texture, different in every component.
std::vector<std::uint8_t> MakeSamples(const TPicture& p)
{
    std::vector<std::uint8_t> samples(std::size_t(p.width) * p.height * p.components);
    std::mt19937 random(42);
    std::size_t i = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < p.components; ++c)
                samples[i++] = std::uint8_t((x * (3 + c) + y * (5 - c) + ((x / 8 + y / 8) % 2) * 90 + random() % 24) & 0xFF);
    return samples;
}

QByteArray Encode(const TPicture& p)
{
    return Encode(p, MakeSamples(p));
}

// libjpeg's own decode of a valid file, rows packed.
struct TReference {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<std::uint8_t> samples;
    const std::uint8_t* Pixel(int x, int y) const { return samples.data() + (std::size_t(y) * width + x) * components; }
};

TReference Decode(const QByteArray& jpeg, J_COLOR_SPACE out, J_DCT_METHOD dct = JDCT_ISLOW, unsigned denom = 1)
{
    jpeg_decompress_struct d {};
    jpeg_error_mgr error {};
    d.err = jpeg_std_error(&error);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = out;
    d.dct_method = dct;
    d.scale_num = 1;
    d.scale_denom = denom;
    jpeg_start_decompress(&d);
    TReference r;
    r.width = int(d.output_width);
    r.height = int(d.output_height);
    r.components = d.output_components;
    r.samples.resize(std::size_t(r.width) * r.height * r.components);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = r.samples.data() + std::size_t(d.output_scanline) * r.width * r.components;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return r;
}

const std::uint8_t* Bytes(const QByteArray& a)
{
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}

QImage Marker()
{
    QImage image(2, 2, QImage::Format_BGR888);
    image.fill(Qt::red);
    return image;
}

struct TYCbCrRun {
    QImage bitmap = Marker();
    std::atomic<bool> aborting {false};
    TDecodeProgress progress;
    std::vector<int> percents;
    QObject sender;
    int abortAfter = -1;  // rows after which the progress handler asks to stop

    TYCbCrRun()
    {
        progress.Aborting = &aborting;
        progress.Sender = &sender;
        progress.OnProgress = [this](QObject* from, int percent) {
            EXPECT_EQ(from, &sender);
            percents.push_back(percent);
            if (int(percents.size()) == abortAfter)
                aborting = true;
        };
    }
    void Run(const QByteArray& data, qint64 offset = 0)
    {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(offset);
        LoadJpegYCbCr(buffer, bitmap, progress);
    }
};

// Position of the frame header's height field (big-endian height, then width).
qsizetype FrameSizeOffset(const QByteArray& jpeg)
{
    for (qsizetype i = 2; i + 8 < jpeg.size(); ++i)
        if (uchar(jpeg[i]) == 0xFF && (uchar(jpeg[i + 1]) == 0xC0 || uchar(jpeg[i + 1]) == 0xC2))
            return i + 5;
    return -1;
}

QByteArray WithFrameSize(QByteArray jpeg, int width, int height)
{
    const qsizetype at = FrameSizeOffset(jpeg);
    jpeg[at] = char(height >> 8);
    jpeg[at + 1] = char(height);
    jpeg[at + 2] = char(width >> 8);
    jpeg[at + 3] = char(width);
    return jpeg;
}

qsizetype ScanStart(const QByteArray& jpeg)
{
    return jpeg.indexOf(QByteArray("\xFF\xDA", 2));
}

}  // namespace

TEST(JpegYCbCr, KeepsTheStoredSamplesAndReportsEveryRow)
{
    const TPicture picture {37, 7, JCS_RGB, 3};
    const QByteArray jpeg = Encode(picture);
    const TReference ycc = Decode(jpeg, JCS_YCbCr);

    TYCbCrRun run;
    run.Run(QByteArray("junk!") + jpeg, 5);  // the JPEG starts at the stream's position

    ASSERT_FALSE(run.aborting);
    ASSERT_EQ(run.bitmap.format(), QImage::Format_BGR888);
    ASSERT_EQ(run.bitmap.size(), QSize(37, 7));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 37; ++x) {
            const uchar* got = run.bitmap.constScanLine(y) + x * 3;
            const std::uint8_t* want = ycc.Pixel(x, y);
            ASSERT_EQ(got[0], want[0]) << x << "," << y;  // Y
            ASSERT_EQ(got[1], want[1]) << x << "," << y;  // Cb
            ASSERT_EQ(got[2], want[2]) << x << "," << y;  // Cr
        }
    EXPECT_EQ(run.progress.Value, 7);
    EXPECT_DOUBLE_EQ(run.progress.PerRow, 100.0 / 7);
    EXPECT_EQ(run.percents, (std::vector<int> {14, 28, 42, 57, 71, 85, 100}));
}

// The stored samples turned into blue, green and red planes row by row are libjpeg's own RGB decode of the
// same file: random samples reach every corner of the cube, clipped colours included, and the odd
// width leaves a tail after the sixteen-pixel steps.
TEST(JpegYCbCr, RowsTurnIntoLibjpegsRgb)
{
    const TPicture picture {509, 67, JCS_YCbCr, 3, JCS_UNKNOWN, false, 100};
    std::vector<std::uint8_t> samples(std::size_t(picture.width) * picture.height * 3);
    std::mt19937 random(9);
    for (std::uint8_t& s : samples)
        s = std::uint8_t(random());
    const QByteArray jpeg = Encode(picture, samples);
    const TReference ycc = Decode(jpeg, JCS_YCbCr), bgr = Decode(jpeg, JCS_EXT_BGR);
    std::vector<uchar> planes(std::size_t(picture.width) * 3);
    uchar* const channels[3] = {planes.data(), planes.data() + picture.width, planes.data() + 2 * picture.width};
    for (int y = 0; y < picture.height; ++y) {
        YCbCrRowToPlanes(ycc.Pixel(0, y), picture.width, channels);
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(channels[c][x], bgr.Pixel(x, y)[c]) << x << "," << y << " channel " << c;
    }
}

// Rows given as three planes turn into the same blue, green and red as rows of pixels, at every
// width up to a few wide steps (so every length of the last, partial step), and nothing past a
// row's end is read into the result or written.
TEST(JpegYCbCr, PlanesTurnIntoTheSameRgbAsPixelsAtEveryWidth)
{
    std::mt19937 random(23);
    for (int width = 1; width <= 200; ++width) {
        std::vector<uchar> pixels(std::size_t(width) * 3);
        for (uchar& v : pixels)
            v = uchar(random());
        // The planes end the row where a page of their own would end: bytes past them are poison.
        std::vector<uchar> ycc(std::size_t(width + 64) * 3, 0xEE);
        const uchar* const planes[3] = {ycc.data(), ycc.data() + width + 64, ycc.data() + 2 * (width + 64)};
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                const_cast<uchar*>(planes[c])[x] = pixels[std::size_t(3 * x + c)];
        std::vector<uchar> expected(std::size_t(width) * 3), got(std::size_t(width + 64) * 3, 0x5A);
        uchar* const want[3] = {expected.data(), expected.data() + width, expected.data() + 2 * width};
        uchar* const out[3] = {got.data(), got.data() + width + 64, got.data() + 2 * (width + 64)};
        YCbCrRowToPlanes(pixels.data(), width, want);
        YCbCrPlanesToPlanes(planes, width, out);
        for (int c = 0; c < 3; ++c) {
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(out[c][x], want[c][x]) << width << " " << x << " channel " << c;
            for (int x = width; x < width + 64; ++x)
                ASSERT_EQ(out[c][x], 0x5A) << width << " past the row at " << x;
        }
    }
}

// Every Y, Cb and Cr given as planes becomes the blue, green and red of libjpeg's fixed-point
// arithmetic (jdcolor.c), written out here.
TEST(JpegYCbCr, PlanesTurnIntoLibjpegsArithmeticForEverySample)
{
    const auto fix = [](double v) { return int(v * 65536 + 0.5); };
    const auto limit = [](int v) { return uchar(std::clamp(v, 0, 255)); };
    std::vector<uchar> ycc(3 * 256), rgb(3 * 256);
    const uchar* const planes[3] = {ycc.data(), ycc.data() + 256, ycc.data() + 512};
    uchar* const out[3] = {rgb.data(), rgb.data() + 256, rgb.data() + 512};
    for (int y = 0; y < 256; ++y)
        ycc[std::size_t(y)] = uchar(y);
    for (int cb = 0; cb < 256; ++cb)
        for (int cr = 0; cr < 256; ++cr) {
            std::fill(ycc.begin() + 256, ycc.begin() + 512, uchar(cb));
            std::fill(ycc.begin() + 512, ycc.end(), uchar(cr));
            YCbCrPlanesToPlanes(planes, 256, out);
            const int b = cb - 128, r = cr - 128;
            for (int y = 0; y < 256; ++y) {
                const uchar want[3] = {limit(y + ((fix(1.772) * b + 32768) >> 16)),
                                       limit(y + ((-fix(0.34414) * b - fix(0.71414) * r + 32768) >> 16)),
                                       limit(y + ((fix(1.402) * r + 32768) >> 16))};
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(out[c][y], want[c]) << y << " " << cb << " " << cr << " channel " << c;
            }
        }
}

TEST(JpegYCbCr, CmykAndYcckBecomeRgbMultipliedByBlackInBothDecoders)
{
    // Flat 8x8 blocks survive quality 100 unchanged, so the edge values can be named exactly.
    const struct {
        std::uint8_t c, m, y, k;
        std::uint8_t red, green, blue;
    } blocks[] = {
        {255, 255, 255, 255, 255, 255, 255},
        {200, 120, 60, 0, 0, 0, 0},
        {100, 50, 25, 128, 50, 25, 12},
        {255, 0, 10, 254, 254, 0, 9},
    };
    TPicture picture {32, 8, JCS_CMYK, 4};
    picture.quality = 100;
    std::vector<std::uint8_t> samples(32 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            const auto& b = blocks[x / 8];
            std::uint8_t* s = samples.data() + (y * 32 + x) * 4;
            s[0] = b.c, s[1] = b.m, s[2] = b.y, s[3] = b.k;
        }

    for (const J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        SCOPED_TRACE(stored == JCS_CMYK ? "CMYK" : "YCCK");
        picture.stored = stored;
        const QByteArray jpeg = Encode(picture, samples);
        const TReference cmyk = Decode(jpeg, JCS_CMYK);
        TYCbCrRun run;
        run.Run(jpeg);
        ASSERT_FALSE(run.aborting);
        ASSERT_EQ(run.bitmap.size(), QSize(32, 8));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x) {
                const uchar* got = run.bitmap.constScanLine(y) + x * 3;
                const std::uint8_t* s = cmyk.Pixel(x, y);
                ASSERT_EQ(got[2], s[0] * s[3] / 255) << x << "," << y;
                ASSERT_EQ(got[1], s[1] * s[3] / 255) << x << "," << y;
                ASSERT_EQ(got[0], s[2] * s[3] / 255) << x << "," << y;
            }
        // The thumbnail decoder shows them by the same rule.
        TJpegBgrOptions accurate;
        accurate.FastDct = false;
        QImage bgr;
        ASSERT_FALSE(DecodeJpegBgr(Bytes(jpeg), std::size_t(jpeg.size()), bgr, accurate));
        EXPECT_EQ(bgr, run.bitmap);
        if (stored == JCS_CMYK)
            for (int i = 0; i < 4; ++i) {
                const uchar* got = run.bitmap.constScanLine(4) + (i * 8 + 4) * 3;
                EXPECT_EQ(got[2], blocks[i].red) << i;
                EXPECT_EQ(got[1], blocks[i].green) << i;
                EXPECT_EQ(got[0], blocks[i].blue) << i;
            }
    }
}

TEST(JpegYCbCr, RefusesWhatItCannotTakeAndLeavesTheBitmap)
{
    QByteArray noMarker = Encode({16, 16});
    noMarker[2] = char(0xFE);
    TPicture rgbStored {16, 16, JCS_RGB, 3, JCS_RGB};
    TPicture twoComponents {16, 16, JCS_UNKNOWN, 2};
    const QByteArray valid = Encode({16, 16});
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"FF D8 FE", noMarker},
        {"grey", Encode({16, 16, JCS_GRAYSCALE, 1})},
        {"RGB-coded", Encode(rgbStored)},
        {"two unknown components", Encode(twoComponents)},
        {"empty", QByteArray()},
        {"signature only", QByteArray("\xFF\xD8\xFF", 3)},
        {"header cut short", valid.left(ScanStart(valid) - 10)},
        {"65000 x 65000", WithFrameSize(valid, 65000, 65000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TYCbCrRun run;
        QBuffer buffer;
        buffer.setData(c.data);
        buffer.open(QIODevice::ReadOnly);
        LoadJpegYCbCr(buffer, run.bitmap, run.progress);
        EXPECT_TRUE(run.aborting);
        EXPECT_EQ(run.bitmap, Marker());
        EXPECT_TRUE(run.percents.empty());
        if (QByteArray(c.name) == "FF D8 FE") {
            EXPECT_EQ(buffer.pos(), 0);
        }
    }
}

TEST(JpegYCbCr, StopsWhenAskedAndKeepsTheRowsDone)
{
    const TPicture picture {24, 40};
    const QByteArray jpeg = Encode(picture);
    const TReference ycc = Decode(jpeg, JCS_YCbCr);
    TYCbCrRun run;
    run.abortAfter = 3;
    run.Run(jpeg);

    EXPECT_TRUE(run.aborting);
    EXPECT_EQ(run.progress.Value, 3);
    ASSERT_EQ(run.bitmap.size(), QSize(24, 40));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 24; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(run.bitmap.constScanLine(y)[x * 3 + c], y < 3 ? ycc.Pixel(x, y)[c] : 0) << x << "," << y;
}

TEST(JpegFast, ChoosesTheScaleNearest32000Pixels)
{
    const struct {
        int width, height;
        bool fit;
        QSize size;
    } cases[] = {
        {640, 480, true, {160, 120}},   // 1/4: 19200 is nearest
        {160, 120, true, {160, 120}},   // 1/1: 19200 beats 4800
        {640, 480, false, {640, 480}},
        {320, 160, true, {320, 160}},   // 51200 and 12800 lie equally far: the first wins
        {3000, 2000, true, {375, 250}}, // 1/8
        {1001, 333, true, {251, 84}},   // 1/4 of 250 x 83; the library rounds the output up
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fit " << c.fit);
        const QByteArray jpeg = Encode({c.width, c.height});
        QImage bitmap;
        EXPECT_FALSE(LoadJpegFast(Bytes(jpeg), std::size_t(jpeg.size()), bitmap, c.fit));
        EXPECT_EQ(bitmap.size(), c.size);
        EXPECT_EQ(bitmap.format(), QImage::Format_BGR888);
    }
}

TEST(JpegFast, GivesBlueGreenRedForGreyYCbCrAndRgbFiles)
{
    TPicture grey {400, 240, JCS_GRAYSCALE, 1};
    TPicture ycc {400, 240, JCS_RGB, 3};
    TPicture rgb {400, 240, JCS_RGB, 3, JCS_RGB};
    TPicture progressive {400, 240, JCS_RGB, 3};
    progressive.progressive = true;
    const struct {
        const char* name;
        TPicture picture;
    } pictures[] = {{"grey", grey}, {"YCbCr", ycc}, {"RGB-coded", rgb}, {"progressive", progressive}};
    for (const auto& p : pictures)
        for (const bool fit : {false, true}) {
            SCOPED_TRACE(testing::Message() << p.name << " fit " << fit);
            const QByteArray jpeg = Encode(p.picture);
            const TReference want = Decode(jpeg, JCS_RGB, JDCT_IFAST, fit ? 2 : 1);  // 200 x 120 is nearest
            QImage bitmap;
            ASSERT_FALSE(LoadJpegFast(Bytes(jpeg), std::size_t(jpeg.size()), bitmap, fit));
            ASSERT_EQ(bitmap.size(), QSize(want.width, want.height));
            for (int y = 0; y < want.height; ++y)
                for (int x = 0; x < want.width; ++x) {
                    const uchar* got = bitmap.constScanLine(y) + x * 3;
                    ASSERT_EQ(got[0], want.Pixel(x, y)[2]) << x << "," << y;
                    ASSERT_EQ(got[1], want.Pixel(x, y)[1]) << x << "," << y;
                    ASSERT_EQ(got[2], want.Pixel(x, y)[0]) << x << "," << y;
                }
        }
}

TEST(JpegFast, FailsWithoutTouchingTheBitmap)
{
    TPicture unknown {32, 32, JCS_UNKNOWN, 2};
    TPicture progressive {64, 64};
    progressive.progressive = true;
    const QByteArray valid = Encode({64, 64});
    const struct {
        const char* name;
        QByteArray data;
        bool fit;
    } cases[] = {
        {"unknown", Encode(unknown), false},
        {"empty", QByteArray(), false},
        {"no JPEG", QByteArray("GIF89a, not a JPEG at all"), true},
        {"header cut short", valid.left(ScanStart(valid) - 1), false},
        // Far too few bytes for the blocks declared: refused before the output (or, progressive, the
        // library's buffer of the whole picture, however small the output) is allocated.
        {"20000 x 20000 at full size", WithFrameSize(valid, 20000, 20000), false},
        {"progressive 30000 x 30000", WithFrameSize(Encode(progressive), 30000, 30000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage bitmap = Marker();
        EXPECT_TRUE(LoadJpegFast(Bytes(c.data), std::size_t(c.data.size()), bitmap, c.fit));
        EXPECT_EQ(bitmap, Marker());
    }
}

TEST(JpegFast, StopsAHostileFileWithEndlessScans)
{
    TPicture picture {64, 64};
    picture.progressive = true;
    const QByteArray jpeg = Encode(picture);
    // Repeat the last scan (an AC refinement) until there are far more scans than any real file has.
    const qsizetype last = jpeg.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const QByteArray scan = jpeg.mid(last, jpeg.size() - 2 - last);
    QByteArray hostile = jpeg.left(jpeg.size() - 2);
    for (int i = 0; i < 1000; ++i)
        hostile += scan;
    hostile += QByteArray("\xFF\xD9", 2);

    QImage bitmap;
    EXPECT_FALSE(LoadJpegFast(Bytes(jpeg), std::size_t(jpeg.size()), bitmap, false));
    EXPECT_TRUE(LoadJpegFast(Bytes(hostile), std::size_t(hostile.size()), bitmap, false));
}

TEST(JpegFast, SurvivesCutAndDamagedFiles)
{
    const QByteArray jpeg = Encode({200, 120});
    const qsizetype scan = ScanStart(jpeg);
    for (qsizetype length = 0; length < jpeg.size(); length += (length < scan + 16 ? 1 : 97)) {
        SCOPED_TRACE(length);
        QImage bitmap;
        const bool failed = LoadJpegFast(Bytes(jpeg), std::size_t(length), bitmap, false);
        if (length < scan) {
            EXPECT_TRUE(failed);
        } else if (length > scan + 14) {
            // Missing entropy-coded data is only a warning: the picture is there, its lower part grey.
            EXPECT_FALSE(failed);
            EXPECT_EQ(bitmap.size(), QSize(200, 120));
        }
    }
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = jpeg;
        for (int flips = 0; flips < 4; ++flips)
            damaged[random() % (round % 2 ? damaged.size() : scan + 20)] = char(random());
        QImage bitmap;
        if (!LoadJpegFast(Bytes(damaged), std::size_t(damaged.size()), bitmap, round % 3 == 0)) {
            EXPECT_FALSE(bitmap.isNull());
        }
        TYCbCrRun run;
        run.Run(damaged);
    }
}

TEST(JpegMemory, DecodesAtFullSizeOrFitted)
{
    const QByteArray jpeg = Encode({640, 480});
    QImage full;
    QImage fitted;
    EXPECT_FALSE(DecodeJpegMemory(Bytes(jpeg), std::size_t(jpeg.size()), full));
    EXPECT_FALSE(DecodeJpegMemoryFit(Bytes(jpeg), std::size_t(jpeg.size()), fitted));
    EXPECT_EQ(full.size(), QSize(640, 480));
    EXPECT_EQ(fitted.size(), QSize(160, 120));
    const QByteArray garbage(300, 'x');
    EXPECT_TRUE(DecodeJpegMemory(Bytes(garbage), std::size_t(garbage.size()), full));
    EXPECT_TRUE(DecodeJpegMemoryFit(Bytes(garbage), std::size_t(garbage.size()), fitted));
}

// Scans cost a pass over their blocks each: a large frame with a few hundred scans (fewer than the
// scan limit) is refused once its scans pass the work budget, while a small frame may have as many.
TEST(JpegScanBudget, LargeFramesWithManyScansFail)
{
    struct TCase {
        int width, height, scans;
        bool decodes;
    };
    const TCase cases[] = {
        {4000, 4000, 490, false},
        {4000, 4000, 25, false},  // 25 passes over the frame: beyond the budget
        {4000, 4000, 10, true},   // ten passes: within it
        {64, 64, 490, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.scans << " scans");
        // With bytes enough for the frame's blocks, which a shorter file is refused for.
        const QByteArray jpeg = exif_test::PaddedJpeg(exif_test::ManyScansJpeg(c.width, c.height, c.scans),
                                                      qsizetype(c.width) * c.height / 64 / 8);
        QImage bitmap;
        TJpegBgrOptions options;
        options.FitPixels = 32000;
        EXPECT_EQ(!DecodeJpegBgr(Bytes(jpeg), std::size_t(jpeg.size()), bitmap, options), c.decodes);
    }
}

// Embedded previews come at the camera's full size: a picture decodes at any size whose blocks its
// data can hold, progressive or not, at full size (beyond 64 MiB of output) and reduced; the same
// frame declared in a few bytes is refused before anything is allocated.
TEST(JpegFast, LargePreviewsDecodeWhenTheirDataHoldsThem)
{
    const struct {
        const char* name;
        QByteArray declared;
        int width, height;
    } cases[] = {
        {"progressive 4000 x 4000", exif_test::ManyScansJpeg(4000, 4000, 10), 4000, 4000},
        {"baseline 8256 x 5504", WithFrameSize(Encode({64, 64, JCS_GRAYSCALE, 1}), 8256, 5504), 8256, 5504},
    };
    for (const auto& c : cases) {
        // A Huffman-coded block takes at least a bit.
        const QByteArray held = exif_test::PaddedJpeg(c.declared, qsizetype(c.width) * c.height / 64 / 8 + 1);
        for (const bool fit : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << " fit " << fit);
            QImage bitmap;
            EXPECT_FALSE(LoadJpegFast(Bytes(held), std::size_t(held.size()), bitmap, fit));
            EXPECT_EQ(bitmap.size(), fit ? QSize(c.width / 8, c.height / 8) : QSize(c.width, c.height));
            bitmap = Marker();
            EXPECT_TRUE(LoadJpegFast(Bytes(c.declared), std::size_t(c.declared.size()), bitmap, fit));
            EXPECT_EQ(bitmap, Marker());
        }
    }
}

// The channel, clipping and YCbCr warning displays: the pixel rules, the blackout of clipped
// pixels, the warning map and the blink's frames.
#include "viewer/core/ChannelDisplay.h"

#include "colour/ColourConvert.h"
#include "formats/JpegDecode.h"
#include "metadata/NumText.h"
#include "tests/metadata/JpegEncode.h"
#include "tests/platform/AffinityScope.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {
struct TRgb {
    int r, g, b;
    bool operator==(const TRgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

TRgb PixelAt(const QImage& image, int x, int y)
{
    const uchar* p = image.constScanLine(y) + 3 * x;
    return {p[2], p[1], p[0]};
}

void SetPixel(QImage& image, int x, int y, TRgb c)
{
    uchar* p = image.scanLine(y) + 3 * x;
    p[0] = uchar(c.b), p[1] = uchar(c.g), p[2] = uchar(c.r);
}

QImage Filled(int width, int height, TRgb c)
{
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            SetPixel(image, x, y, c);
    return image;
}

// A raw YCbCr bitmap as LoadJpegYCbCr gives it: bytes 0, 1, 2 = Y, Cb, Cr.
QImage Ycc(int y, int cb, int cr)
{
    QImage image(1, 1, QImage::Format_BGR888);
    uchar* p = image.scanLine(0);
    p[0] = uchar(y), p[1] = uchar(cb), p[2] = uchar(cr);
    return image;
}
} // namespace

TEST(ChannelDisplay, TextsAndLabels)
{
    EXPECT_EQ(ChannelWorkingText(cdRed), "チャンネル抽出");
    EXPECT_EQ(ChannelWorkingText(cdAll), "チャンネル抽出");
    EXPECT_EQ(ChannelWorkingText(cdBlinkAll), "色飛び判定中");
    EXPECT_EQ(ChannelWorkingText(cdBlinkBlue), "青飛び判定中");
    EXPECT_EQ(ChannelWorkingText(cdBlinkRed), "赤飛び判定中");
    EXPECT_EQ(ChannelWorkingText(cdBlinkGreen), "緑飛び判定中");
    EXPECT_EQ(ChannelWorkingText(cdBlinkWhite), "白飛び判定中");
    EXPECT_EQ(ChannelWorkingText(cdWhiteOver), "チャンネル抽出");
    EXPECT_EQ(ChannelWorkingText(cdColourManaged), "色校正処理中");
    EXPECT_EQ(ChannelWorkingText(cdYCbCrWarning), "RGB色域判定中");
    EXPECT_EQ(ChannelWorkingText(cdPictureCheck), "チャンネル抽出");

    const char* labels[] = {"RED", "BLUE", "GREEN", "", "", "", "", "", "", "赤飛び域", "緑飛び域", "青飛び域", "白飛び域"};
    for (int type = 0; type <= 12; ++type)
        EXPECT_EQ(ChannelLabel(type), QString::fromUtf8(labels[type])) << type;
    EXPECT_EQ(ChannelLabel(cdColourManaged), "");
    EXPECT_EQ(ChannelLabel(cdYCbCrWarning), "YCbCr警告");
    EXPECT_EQ(ChannelLabel(cdPictureCheck), "画像判定");
    EXPECT_EQ(ChannelLabel(13), "");
    EXPECT_EQ(ChannelWorkingText(13), "");
}

TEST(ChannelDisplay, PixelRules)
{
    const struct {
        int type;
        TRgb in, even, odd; // the pixel on an even and on an odd row
    } cases[] = {
        {cdRed, {10, 20, 30}, {10, 10, 10}, {10, 10, 10}},
        {cdBlue, {10, 20, 30}, {30, 30, 30}, {30, 30, 30}},
        {cdGreen, {10, 20, 30}, {20, 20, 20}, {20, 20, 20}},
        // All channels: one clipped gives the pure colour, two the mixed one on odd rows only.
        {cdBlinkAll, {255, 255, 200}, {255, 255, 200}, {255, 255, 0}},
        {cdBlinkAll, {20, 255, 255}, {20, 255, 255}, {0, 255, 255}},
        {cdBlinkAll, {255, 30, 255}, {255, 30, 255}, {255, 0, 255}},
        {cdBlinkAll, {255, 20, 30}, {255, 0, 0}, {255, 0, 0}},
        {cdBlinkAll, {20, 30, 255}, {0, 0, 255}, {0, 0, 255}},
        {cdBlinkAll, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}},
        {cdBlinkAll, {254, 10, 10}, {254, 10, 10}, {254, 10, 10}},
        {cdBlinkBlue, {10, 20, 255}, {245, 235, 0}, {245, 235, 0}},
        {cdBlinkBlue, {255, 255, 254}, {255, 255, 254}, {255, 255, 254}},
        {cdBlinkRed, {255, 20, 30}, {0, 235, 225}, {0, 235, 225}},
        {cdBlinkGreen, {10, 255, 30}, {245, 0, 225}, {245, 0, 225}},
        {cdBlinkWhite, {255, 255, 255}, {0, 0, 0}, {0, 0, 0}},
        {cdBlinkWhite, {255, 255, 254}, {255, 255, 254}, {255, 255, 254}},
        {cdRedOver, {255, 20, 30}, {255, 0, 0}, {255, 0, 0}},
        {cdRedOver, {200, 20, 30}, {200, 200, 200}, {200, 200, 200}},
        {cdGreenOver, {10, 255, 30}, {0, 255, 0}, {0, 255, 0}},
        {cdGreenOver, {10, 20, 30}, {20, 20, 20}, {20, 20, 20}},
        {cdBlueOver, {10, 20, 255}, {0, 0, 255}, {0, 0, 255}},
        {cdWhiteOver, {255, 255, 255}, {255, 0, 255}, {255, 0, 255}},
        // (19442 x 254 + 38169 x 255 + 7412 x 255) >> 16
        {cdWhiteOver, {254, 255, 255}, {252, 252, 252}, {252, 252, 252}},
        {cdWhiteOver, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {cdPictureCheck, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        // Three pixels a row, so the rule must hold away from the row's start too.
        QImage image = Filled(3, 2, c.in);
        ASSERT_TRUE(ChannelPixelPass(c.type, image)) << c.type;
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(PixelAt(image, x, 0), c.even) << "type " << c.type << " in " << c.in;
            EXPECT_EQ(PixelAt(image, x, 1), c.odd) << "type " << c.type << " in " << c.in;
        }
    }
}

TEST(ChannelDisplay, PixelPassProgressAndRefusals)
{
    QImage image = Filled(2, 250, {255, 20, 30});
    std::vector<int> rows;
    ASSERT_TRUE(ChannelPixelPass(cdRedOver, image, [&](int row) { rows.push_back(row); }));
    EXPECT_EQ(rows, (std::vector<int> {0, 100, 200}));
    EXPECT_EQ(PixelAt(image, 1, 249), (TRgb {255, 0, 0}));

    for (int type : {int(cdAll), int(cdColourManaged), int(cdYCbCrWarning), 13, -1}) {
        QImage same = Filled(2, 2, {255, 20, 30});
        EXPECT_FALSE(ChannelPixelPass(type, same)) << type;
        EXPECT_EQ(PixelAt(same, 0, 0), (TRgb {255, 20, 30}));
    }
    QImage rgb32(2, 2, QImage::Format_RGB32);
    rgb32.fill(QColor(255, 20, 30));
    EXPECT_FALSE(ChannelPixelPass(cdRed, rgb32));
    EXPECT_EQ(rgb32.pixel(0, 0), qRgb(255, 20, 30));
}

TEST(ChannelDisplay, BlackOutClippedCoversFirstRowAndColumn)
{
    QImage image = Filled(3, 3, {255, 1, 2});
    SetPixel(image, 1, 0, {1, 255, 2});
    SetPixel(image, 0, 1, {1, 2, 255});
    SetPixel(image, 1, 1, {254, 254, 254});
    SetPixel(image, 2, 2, {0, 0, 0});
    BlackOutClipped(image);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const TRgb expected = x == 1 && y == 1 ? TRgb {254, 254, 254} : TRgb {0, 0, 0};
            EXPECT_EQ(PixelAt(image, x, y), expected) << x << "," << y;
        }
}

TEST(ChannelDisplay, YCbCrWarningPixels)
{
    const struct {
        int y, cb, cr;
        TRgb expected;
    } cases[] = {
        {250, 128, 200, {255, 0, 0}},   // R = round(250 + 1.4022 x 72) = 351
        {100, 128, 200, {99, 99, 99}},  // (201, 49, 100)
        {255, 128, 128, {253, 253, 253}},
        {255, 129, 128, {255, 0, 0}},   // B = 256.771
        {0, 127, 128, {255, 0, 0}},     // B = -1.771, not clamped to 0
        {1, 127, 128, {255, 0, 0}},     // B = -0.771 rounds to -1
        {2, 127, 128, {1, 1, 1}},       // (2, 2, 0.229 -> 0)
    };
    for (const auto& c : cases) {
        const QImage map = YCbCrWarningMap(Ycc(c.y, c.cb, c.cr));
        ASSERT_EQ(map.format(), QImage::Format_BGR888);
        EXPECT_EQ(PixelAt(map, 0, 0), c.expected) << c.y << " " << c.cb << " " << c.cr;
    }
    EXPECT_TRUE(YCbCrWarningMap(QImage(2, 2, QImage::Format_RGB32)).isNull());
}

// The warning of one raw pixel by its definition: the conversion unclamped, rounded halves to even.
TRgb ExpectedWarning(int y, int cb, int cr)
{
    double r, g, b;
    YCbCrToRGB(y, cb, cr, r, g, b);
    const std::int64_t red = RoundHalfEven(r), green = RoundHalfEven(g), blue = RoundHalfEven(b);
    if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255)
        return {255, 0, 0};
    const int grey = int(LuminanceGrey(unsigned(red), unsigned(green), unsigned(blue)));
    return {grey, grey, grey};
}

// The map's result by pair (Cb, Cr) is worked out once from the conversion; a sweep over every
// sample triple shows the result is the conversion's own, rounded halves to even, including the
// pairs whose green term lies at a half, where the rounding goes by the parity of Y.
TEST(ChannelDisplay, YCbCrWarningMatchesTheConversion)
{
    QImage ycc(256, 256, QImage::Format_BGR888); // x: Y, y: Cr, for one Cb at a time
    for (int cb = 0; cb < 256; ++cb) {
        for (int cr = 0; cr < 256; ++cr) {
            uchar* p = ycc.scanLine(cr);
            for (int y = 0; y < 256; ++y, p += 3)
                p[0] = uchar(y), p[1] = uchar(cb), p[2] = uchar(cr);
        }
        const QImage map = YCbCrWarningMap(ycc);
        for (int cr = 0; cr < 256; ++cr)
            for (int y = 0; y < 256; ++y)
                ASSERT_EQ(PixelAt(map, y, cr), ExpectedWarning(y, cb, cr)) << y << " " << cb << " " << cr;
    }
}

// A 24 x 16 YCbCr JPEG whose top-left 8 x 8 block lies outside the RGB range and the rest inside,
// so the warning map shows where that corner went.
TEST(ChannelDisplay, YCbCrWarningTurnedLikeThePicture)
{
    constexpr int kW = 24, kH = 16;
    std::vector<std::uint8_t> samples(std::size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* p = &samples[(std::size_t(y) * kW + x) * 3];
            p[0] = x < 8 && y < 8 ? 250 : 100;
            p[1] = 128;
            p[2] = 200;
        }
    exif_test::TPicture picture;
    picture.width = kW;
    picture.height = kH;
    picture.input = JCS_YCbCr;
    picture.stored = JCS_YCbCr;
    picture.quality = 100;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("ycc.jpg");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(exif_test::Encode(picture, samples));
    }

    enum { TL, TR, BL, BR };
    const struct {
        int rotation;
        bool flip, mirror;
        int corner; // where the out-of-range block lands
    } cases[] = {
        {0, false, false, TL}, {0, true, false, BL}, {0, false, true, TR},
        {1, false, false, TR}, {1, false, true, BR}, {1, true, false, TL},
        {2, false, false, BR}, {3, false, false, BL}, {3, true, true, TR},
    };
    for (const auto& c : cases) {
        QImage map;
        QString error;
        ASSERT_TRUE(LoadYCbCrWarning(path, c.rotation, c.flip, c.mirror, map, &error)) << error.toStdString();
        const bool quarter = c.rotation % 2 == 1;
        ASSERT_EQ(map.size(), quarter ? QSize(kH, kW) : QSize(kW, kH));
        const int left = c.corner == TL || c.corner == BL ? 0 : map.width() - 8;
        const int top = c.corner == TL || c.corner == TR ? 0 : map.height() - 8;
        for (int y = 0; y < map.height(); ++y)
            for (int x = 0; x < map.width(); ++x) {
                const bool inBlock = x >= left && x < left + 8 && y >= top && y < top + 8;
                const TRgb p = PixelAt(map, x, y);
                if (inBlock)
                    ASSERT_EQ(p, (TRgb {255, 0, 0})) << c.rotation << c.flip << c.mirror << " at " << x << "," << y;
                else
                    ASSERT_TRUE(p.r == p.g && p.g == p.b) << c.rotation << c.flip << c.mirror << " at " << x << "," << y;
            }
    }
}

TEST(ChannelDisplay, YCbCrWarningFailuresLeaveResult)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A grey JPEG has no YCbCr samples; a text file is no JPEG at all.
    exif_test::TPicture grey;
    grey.width = 8;
    grey.height = 8;
    grey.input = JCS_GRAYSCALE;
    grey.components = 1;
    const QString greyPath = dir.filePath("grey.jpg");
    const QString textPath = dir.filePath("text.jpg");
    {
        QFile f(greyPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(exif_test::Encode(grey, std::vector<std::uint8_t>(64, 128)));
        QFile t(textPath);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write("not a picture");
    }
    for (const QString& path : {greyPath, textPath, dir.filePath("missing.jpg")}) {
        QImage result = Filled(1, 1, {1, 2, 3});
        QString error;
        EXPECT_FALSE(LoadYCbCrWarning(path, 0, false, false, result, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(result.size(), QSize(1, 1));
        EXPECT_EQ(PixelAt(result, 0, 0), (TRgb {1, 2, 3}));
    }
}

namespace {
// The warning map of a raw bitmap, pixel by pixel by the definition.
QImage ExpectedWarningMap(const QImage& ycc)
{
    QImage map(ycc.size(), QImage::Format_BGR888);
    for (int y = 0; y < ycc.height(); ++y)
        for (int x = 0; x < ycc.width(); ++x) {
            const uchar* p = ycc.constScanLine(y) + 3 * x;
            SetPixel(map, x, y, ExpectedWarning(p[0], p[1], p[2]));
        }
    return map;
}

// Noise over the whole range of the samples, so that a good share of the pixels lie outside.
std::vector<std::uint8_t> NoisySamples(int width, int height, int components, unsigned seed)
{
    std::vector<std::uint8_t> samples(std::size_t(width) * height * components);
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t(std::clamp<int>(int(i / components % 97) * 2 + int(random() % 64), 0, 255));
    return samples;
}
} // namespace

// The warning of a file is decoded strip by strip, with a helper thread mapping behind the decoder
// when a second CPU may be used; on one CPU or several, for whole, cut short and damaged files, it
// is the map of the samples LoadJpegYCbCrFile gives, and where those cannot be had it fails and
// leaves the result alone.
TEST(ChannelDisplay, YCbCrWarningOfAFileIsTheMapOfItsSamples)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    exif_test::TPicture camera; // 4:2:0, large enough for the helper, rows not a whole number of strips
    camera.width = 723;
    camera.height = 411;
    exif_test::TPicture progressive;
    progressive.width = 301;
    progressive.height = 187;
    progressive.progressive = true;
    exif_test::TPicture cmyk;
    cmyk.width = 61;
    cmyk.height = 37;
    cmyk.input = JCS_CMYK;
    cmyk.components = 4;
    struct TFile {
        std::string name;
        QByteArray data;
    };
    std::vector<TFile> files;
    for (const auto& [name, picture] : {std::pair {"4:2:0", camera}, {"progressive", progressive}, {"CMYK", cmyk}}) {
        const QByteArray jpeg = exif_test::Encode(
            picture, NoisySamples(picture.width, picture.height, picture.components, unsigned(picture.width)));
        files.push_back({name, jpeg});
        files.push_back({std::string(name) + " cut short", jpeg.left(jpeg.size() * 3 / 5)});
        const qsizetype scan = jpeg.indexOf("\xFF\xDA");
        ASSERT_GT(scan, 0);
        for (unsigned seed = 1; seed <= 6; ++seed) {
            QByteArray damaged = jpeg;
            std::mt19937 random(seed);
            for (int i = 0; i < 12; ++i)
                damaged[scan + 2 + qsizetype(random() % std::uint32_t(jpeg.size() - scan - 4))] = char(random());
            files.push_back({std::string(name) + " damaged " + std::to_string(seed), damaged});
        }
    }

    for (bool oneCpu : {false, true}) {
        platform_test::TAffinityScope affinity;
        if (oneCpu) {
            ASSERT_TRUE(affinity.SetFirstCpuOnly());
        }
        for (const TFile& f : files) {
            SCOPED_TRACE(f.name + (oneCpu ? " on one CPU" : ""));
            const QString path = dir.filePath("picture.jpg");
            {
                QFile out(path);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                out.write(f.data);
            }
            QImage ycc;
            const bool decodable = LoadJpegYCbCrFile(path, ycc);
            QImage map = Filled(1, 1, {1, 2, 3});
            QString error;
            ASSERT_EQ(LoadYCbCrWarning(path, 0, false, false, map, &error), decodable);
            if (decodable) {
                EXPECT_TRUE(map == ExpectedWarningMap(ycc));
            } else {
                EXPECT_FALSE(error.isEmpty());
                EXPECT_EQ(map.size(), QSize(1, 1));
            }
        }
    }
}

namespace {
// The ticks of a blink until it ends: S the source, M the marked frame, K the blacked-out frame,
// each followed by + when the task text is "飛び判定" and ! when the blink ended.
std::string RunBlink(TClippingBlink& blink)
{
    std::string seen;
    for (int i = 0; i < 1000 && blink.Running(); ++i) {
        const TBlinkFrame frame = blink.Tick();
        if (frame.Image.cacheKey() == blink.Source().cacheKey())
            seen += 'S';
        else if (frame.Image.cacheKey() == blink.BlinkImage().cacheKey())
            seen += 'M';
        else
            seen += 'K';
        if (frame.TaskText == QStringLiteral("飛び判定"))
            seen += '+';
        else
            EXPECT_TRUE(frame.TaskText.isEmpty());
        if (frame.Ended)
            seen += '!';
    }
    return seen;
}
} // namespace

TEST(ChannelDisplay, AllChannelBlinkFrames)
{
    const QImage source = Filled(2, 2, {255, 255, 200});
    TClippingBlink blink;
    ASSERT_TRUE(blink.Start(cdBlinkAll, source, false));
    EXPECT_EQ(blink.Mode(), 1);
    EXPECT_EQ(blink.Tag(), 10);

    TClippingBlink peek;
    peek.Start(cdBlinkAll, source, false);
    const QImage marked = peek.Tick().Image; // tag 10: the marked frame
    EXPECT_EQ(PixelAt(marked, 1, 0), (TRgb {255, 255, 200}));
    EXPECT_EQ(PixelAt(marked, 1, 1), (TRgb {255, 255, 0}));
    const QImage black = peek.Tick().Image; // tag 9: blacked out
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(PixelAt(black, x, y), (TRgb {0, 0, 0}));

    EXPECT_EQ(RunBlink(blink), "MK+MK+MK+MK+MS!");
    EXPECT_FALSE(blink.Running());
    const TBlinkFrame after = blink.Tick();
    EXPECT_TRUE(after.Ended);
    EXPECT_EQ(after.Image.cacheKey(), source.cacheKey());
}

TEST(ChannelDisplay, SingleColourBlinkFramesAndShift)
{
    const QImage source = Filled(2, 2, {255, 20, 30});
    TClippingBlink blink;
    ASSERT_TRUE(blink.Start(cdBlinkRed, source, false));
    EXPECT_EQ(blink.Mode(), 2);
    EXPECT_EQ(PixelAt(blink.BlinkImage(), 0, 0), (TRgb {0, 235, 225}));
    EXPECT_EQ(RunBlink(blink), "S+MS+MS+MS+MS+S!");

    ASSERT_TRUE(blink.Start(cdBlinkWhite, source, true));
    EXPECT_EQ(blink.Tag(), 500);
    const std::string run = RunBlink(blink);
    EXPECT_EQ(std::count_if(run.begin(), run.end(), [](char c) { return c == 'S' || c == 'M' || c == 'K'; }), 500);
    EXPECT_EQ(run.substr(run.size() - 2), "S!");

    ASSERT_TRUE(blink.Start(cdBlinkBlue, source, false));
    blink.Stop();
    EXPECT_FALSE(blink.Running());
    EXPECT_EQ(blink.Tag(), 0);
    EXPECT_FALSE(blink.Start(cdRedOver, source, false));
    EXPECT_FALSE(blink.Running());
}

TEST(ChannelDisplay, DisplaysStartFromTheUnchangedPicture)
{
    QImage source = Filled(2, 2, {255, 255, 30});
    SetPixel(source, 0, 1, {10, 255, 20});
    const QImage original = source.copy();
    TClippingBlink blink;
    ASSERT_TRUE(blink.Start(cdBlinkAll, source, false));
    ASSERT_TRUE(blink.Start(cdBlinkGreen, source, false));
    EXPECT_EQ(source, original);
    QImage expected = Filled(2, 2, {0, 0, 225});
    SetPixel(expected, 0, 1, {245, 0, 235});
    EXPECT_EQ(blink.BlinkImage(), expected);
    ASSERT_TRUE(blink.Start(cdBlinkGreen, source, false));
    EXPECT_EQ(blink.BlinkImage(), expected);
}

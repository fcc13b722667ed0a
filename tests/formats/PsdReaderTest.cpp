// The PSD composite reader: every kind it reads against ImageMagick's decode of files ImageMagick
// wrote (raw and RLE), reduced reads against the full one, the choice of the reduction, the camera
// fixture, and files that lie about what they hold.
#include "formats/PsdReader.h"
#include "tests/TestFile.h"

#include "tests/formats/PsdBuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace psd_test;

namespace {

// Runs convert with Arguments; its standard output, or a null array when it failed.
QByteArray Convert(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("convert"), arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

// The compression word of a PSD's image data: behind the header and three length-prefixed sections.
int Compression(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray b = f.readAll();
    auto big = [&](qsizetype at, int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n && at + i < b.size(); ++i)
            v = (v << 8) | uchar(b[at + i]);
        return v;
    };
    qsizetype at = 26;
    for (int section = 0; section < 3; ++section)
        at += 4 + qsizetype(big(at, 4));
    return at + 2 <= b.size() ? int(big(at, 2)) : -1;
}

bool HaveConvert() { return !QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty(); }

// The largest difference of a channel between Image (BGR888) and packed RGB bytes of its size.
int MaxDifference(const QImage& image, const QByteArray& rgb)
{
    int worst = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const int theirs = uchar(rgb[(qsizetype(y) * image.width() + x) * 3 + c]);
                worst = std::max(worst, std::abs(int(line[x * 3 + 2 - c]) - theirs));
            }
    }
    return worst;
}

// Reduced equals every s-th row and column of Full, from the first.
void ExpectEverySth(const QImage& full, const QImage& reduced, int s, const std::string& what)
{
    ASSERT_EQ(reduced.width(), full.width() / s) << what;
    ASSERT_EQ(reduced.height(), full.height() / s) << what;
    ASSERT_EQ(reduced.format(), QImage::Format_BGR888) << what;
    for (int y = 0; y < reduced.height(); ++y)
        for (int x = 0; x < reduced.width(); ++x)
            ASSERT_EQ(0, std::memcmp(reduced.constScanLine(y) + x * 3, full.constScanLine(y * s) + x * s * 3, 3))
                << what << " at " << x << "," << y;
}

TEST(PsdReader, SubsamplingChoice)
{
    const struct {
        int width, height, subsampling, expected;
    } cases[] = {
        {1600, 1200, 255, 8}, // 200 x 150 = 30000 lies nearest
        {640, 480, 255, 4},   // 160 x 120 = 19200
        {160, 160, 255, 1},   // exactly 25600
        {100, 100, 255, 1},   // small pictures stay whole
        {1, 30000, 255, 1},
        {256, 160, 255, 1},   // 40960 and 10240 lie 15360 off each: the first wins
        {512, 320, 255, 2},   // the same tie between 2 and 4
        {1600, 1200, 1, 1},
        {1600, 1200, 2, 2},
        {1600, 1200, 3, 3},
        {1600, 1200, 16, 16},
        {1600, 1200, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PsdSubsampling(c.width, c.height, c.subsampling), c.expected)
            << c.width << "x" << c.height << " with " << c.subsampling;
}

// ImageMagick writes each kind, raw and RLE; our full decode equals its decode of the composite,
// and the reduced ones equal every s-th pixel of ours.
TEST(PsdReader, KindsMatchImageMagick)
{
    if (!HaveConvert())
        GTEST_SKIP() << "no ImageMagick convert";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The indexed kind starts from a picture already quantized to 8-bit colours, so that its
    // palette and ImageMagick's own picture agree to the last bit.
    const QString source = dir.filePath(QStringLiteral("source.ppm"));
    const QString quantized = dir.filePath(QStringLiteral("quantized.ppm"));
    ASSERT_FALSE(Convert({"-seed", "5", "-size", "37x23", "plasma:fractal", "-depth", "8", source}).isNull());
    ASSERT_FALSE(Convert({source, "-colors", "20", "-depth", "8", quantized}).isNull());
    const struct {
        const char* name;
        QStringList options;
        int tolerance = 0; // 16-bit samples: ours keep the high byte, ImageMagick rounds
        // ImageMagick 6.9 refuses to read the indexed PSDs it writes ("improper image header"): the
        // reference is then its own picture before writing.
        bool fromSource = false;
        // ImageMagick takes the stored colours of a picture with transparency as matted against
        // white and unblends them; we show the colours as stored.
        QStringList readOptions = {};
    } kinds[] = {
        {"rgb", {}},
        {"grey", {"-colorspace", "gray"}},
        {"cmyk", {"-colorspace", "cmyk"}},
        {"indexed", {"-type", "Palette"}, 0, true},
        {"bitmap", {"-monochrome", "-depth", "1"}},
        {"rgb16", {"-depth", "16"}, 1},
        {"grey16", {"-colorspace", "gray", "-depth", "16"}, 1},
        {"rgb-alpha", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel"}, 0, false,
         {"-define", "psd:alpha-unblend=false"}},
    };
    for (const auto& kind : kinds)
        for (const char* compression : {"None", "RLE"}) {
            const std::string what = std::string(kind.name) + " " + compression;
            const QString path = dir.filePath(QStringLiteral("%1-%2.psd").arg(kind.name, compression));
            const QString input = kind.fromSource ? quantized : source;
            ASSERT_FALSE(Convert(QStringList{input} + kind.options + QStringList{"-compress", compression, path}).isNull())
                << what;
            EXPECT_EQ(Compression(path), compression == std::string("RLE") ? 1 : 0) << what;
            const QByteArray theirs = kind.fromSource ? Convert({input, "-depth", "8", "rgb:-"})
                                                      : Convert(kind.readOptions + QStringList{path + "[0]", "-depth", "8", "rgb:-"});
            ASSERT_EQ(theirs.size(), 37 * 23 * 3) << what;
            QImage full;
            ASSERT_TRUE(LoadPsdFile(path, full, 1)) << what;
            ASSERT_EQ(full.size(), QSize(37, 23)) << what;
            ASSERT_EQ(full.format(), QImage::Format_BGR888) << what;
            EXPECT_LE(MaxDifference(full, theirs), kind.tolerance) << what;
            for (int s : {2, 3, 4}) {
                QImage reduced;
                ASSERT_TRUE(LoadPsdFile(path, reduced, s)) << what << " by " << s;
                ExpectEverySth(full, reduced, s, what + " by " + std::to_string(s));
            }
        }
}

// Kinds ImageMagick does not write, from our own files: duotone reads its grey levels, colour
// channels behind the picture's own are ignored.
TEST(PsdReader, DuotoneAndExtraChannels)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.psd"));
    for (int compression : {0, 1}) {
        TPsd grey = PatternPsd(29, 11, Grey, 1, compression);
        TPsd duotone = grey;
        duotone.Mode = Duotone;
        duotone.ColourData = QByteArray(20, 'd');
        TPsd rgb = PatternPsd(29, 11, Rgb, 3, compression);
        TPsd rgbExtra = PatternPsd(29, 11, Rgb, 6, compression);
        TPsd cmyk = PatternPsd(29, 11, Cmyk, 4, compression);
        TPsd cmykExtra = PatternPsd(29, 11, Cmyk, 5, compression);
        const std::pair<const TPsd*, const TPsd*> pairs[] = {{&duotone, &grey}, {&rgbExtra, &rgb}, {&cmykExtra, &cmyk}};
        for (const auto& [file, reference] : pairs) {
            QImage a, b;
            ASSERT_TRUE(WriteTestFile(path, reference->Bytes()));
            ASSERT_TRUE(LoadPsdFile(path, b, 1));
            ASSERT_TRUE(WriteTestFile(path, file->Bytes()));
            ASSERT_TRUE(LoadPsdFile(path, a, 1)) << file->Mode << " " << compression;
            EXPECT_EQ(a, b) << file->Mode << " " << compression;
        }
        // The grey levels are the plane's bytes.
        ASSERT_TRUE(WriteTestFile(path, grey.Bytes()));
        QImage image;
        ASSERT_TRUE(LoadPsdFile(path, image, 1));
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 29; ++x)
                ASSERT_EQ(image.pixel(x, y), qRgb(Pattern(x, y, 0), Pattern(x, y, 0), Pattern(x, y, 0)));
    }
}

// 1600 x 1200 read for a thumbnail gives 200 x 150: every eighth pixel of the full picture.
TEST(PsdReader, AutomaticReductionOfALargePicture)
{
    QTemporaryDir dir;
    for (int compression : {0, 1}) {
        const QString path = dir.filePath(QStringLiteral("large-%1.psd").arg(compression));
        ASSERT_TRUE(WriteTestFile(path, PatternPsd(1600, 1200, Rgb, 3, compression).Bytes()));
        QImage full, reduced;
        ASSERT_TRUE(LoadPsdFile(path, full, 1));
        ASSERT_TRUE(LoadPsdFile(path, reduced, 255));
        ASSERT_EQ(reduced.size(), QSize(200, 150));
        ExpectEverySth(full, reduced, 8, "compression " + std::to_string(compression));
    }
}

// The camera fixture: an 8 x 8 white RGB composite, RLE coded, behind a resource section.
TEST(PsdReader, CameraFixture)
{
    const QString path = QDir(QStringLiteral(ORVI_FIXTURES)).filePath(QStringLiteral("Photoshop.psd"));
    for (int subsampling : {1, 255}) {
        QImage image;
        ASSERT_TRUE(LoadPsdFile(path, image, subsampling));
        ASSERT_EQ(image.size(), QSize(8, 8));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255));
    }
}

// Progress runs up to 100; the abort flag and the size limit end the read with the bitmap as it was.
TEST(PsdReader, ControlIsObeyed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.psd"));
    ASSERT_TRUE(WriteTestFile(path, PatternPsd(64, 48, Cmyk, 4, 1).Bytes()));
    const QImage before(3, 3, QImage::Format_BGR888);

    std::vector<int> percents;
    TReadControl control;
    control.OnProgress = [&](int percent) { percents.push_back(percent); };
    QImage image = before;
    ASSERT_TRUE(LoadPsdFile(path, image, 1, control));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_GT(percents.size(), 10u);

    std::atomic<bool> abort {true};
    TReadControl aborted;
    aborted.Abort = &abort;
    TReadControl small;
    small.MaxPixels = 64 * 48 - 1;
    for (const TReadControl* c : {&aborted, &small}) {
        image = before;
        EXPECT_FALSE(LoadPsdFile(path, image, 1, *c));
        EXPECT_EQ(image.size(), before.size());
    }
    // The reduced picture is what the limit applies to.
    image = QImage();
    EXPECT_TRUE(LoadPsdFile(path, image, 2, small));
    EXPECT_EQ(image.size(), QSize(32, 24));
}

// Headers and data that lie: each file is refused, with no bitmap.
TEST(PsdReader, LyingFilesAreRefused)
{
    const TPsd good = PatternPsd(40, 30, Rgb, 3, 1);
    const TPsd goodRaw = PatternPsd(40, 30, Rgb, 3, 0);
    auto with = [](TPsd psd, auto change) {
        change(psd);
        return psd.Bytes();
    };
    // Offsets into the files built above.
    constexpr int kWidthAt = 18, kHeightAt = 14, kDataAt = 26 + 4 + 4 + 4;
    auto patched = [](QByteArray bytes, int at, std::uint64_t value, int size) {
        QByteArray v;
        PutBig(v, value, size);
        bytes.replace(at, size, v);
        return bytes;
    };
    const QByteArray rle = good.Bytes(), raw = goodRaw.Bytes();
    // The first row's count raised by one: the later rows then lie one byte on, and the last one
    // runs past the end.
    QByteArray countPastEnd = rle;
    countPastEnd[kDataAt + 2 + 1] = char(uchar(countPastEnd[kDataAt + 2 + 1]) + 1);
    // A row coded to 39 bytes of the 40 it must hold: a run of 39 with its count.
    TPsd shortRow = PatternPsd(40, 1, Grey, 1, 1);
    QByteArray shortRowBytes = shortRow.Bytes().left(kDataAt + 2);
    PutBig(shortRowBytes, 2, 2);
    shortRowBytes += QByteArray::fromHex("da07");
    // A table that claims 30000 x 30000 RGB with two bytes a row: too short for rows of 30000 bytes.
    QByteArray huge = patched(patched(rle.left(kDataAt + 2), kWidthAt, 30000, 4), kHeightAt, 30000, 4);
    for (int i = 0; i < 3 * 30000; ++i)
        PutBig(huge, 2, 2);
    huge += QByteArray(3 * 30000 * 2, char(0x81));

    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"raw data one byte short", raw.left(raw.size() - 1)},
        {"raw height one row more", patched(raw, kHeightAt, 31, 4)},
        {"RLE cut inside the rows", rle.left(rle.size() - 5)},
        {"RLE cut inside the table", rle.left(kDataAt + 2 + 50)},
        {"RLE count past the end", countPastEnd},
        {"RLE row that is not filled", shortRowBytes},
        {"RLE huge picture from a small table", huge},
        {"width over 30000", patched(raw, kWidthAt, 30001, 4)},
        {"width of 65536 + 40", patched(raw, kWidthAt, 65536 + 40, 4)},
        {"height 0", patched(raw, kHeightAt, 0, 4)},
        {"no channels", with(goodRaw, [](TPsd& p) { p.Channels = 0; })},
        {"57 channels", with(goodRaw, [](TPsd& p) { p.Channels = 57; })},
        {"RGB with two channels", with(goodRaw, [](TPsd& p) { p.Channels = 2; })},
        {"depth 32", with(goodRaw, [](TPsd& p) { p.Depth = 32; })},
        {"depth 1 in RGB", with(goodRaw, [](TPsd& p) { p.Depth = 1; })},
        {"depth 7", with(goodRaw, [](TPsd& p) { p.Depth = 7; })},
        {"Lab", with(goodRaw, [](TPsd& p) { p.Mode = Lab; })},
        {"multichannel", with(goodRaw, [](TPsd& p) { p.Mode = Multichannel; })},
        {"version 2", with(goodRaw, [](TPsd& p) { p.Version = 2; })},
        {"ZIP coded", with(goodRaw, [](TPsd& p) { p.Compression = 2; })},
        {"indexed without a palette", with(PatternPsd(40, 30, Indexed, 1, 0), [](TPsd& p) { p.ColourData.chop(1); })},
        {"colour data past the end", patched(raw, 26, 1u << 30, 4)},
        {"not a PSD", QByteArray("8BPX") + raw.mid(4)},
        {"empty", QByteArray()},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.psd"));
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteTestFile(path, c.bytes)) << c.name;
        for (int subsampling : {1, 255}) {
            QImage image;
            EXPECT_FALSE(LoadPsdFile(path, image, subsampling)) << c.name;
            EXPECT_TRUE(image.isNull()) << c.name;
        }
    }
    // The unchanged files are read; a reduction larger than the picture gives nothing.
    for (const QByteArray& bytes : {rle, raw}) {
        ASSERT_TRUE(WriteTestFile(path, bytes));
        QImage image;
        EXPECT_TRUE(LoadPsdFile(path, image, 1));
        EXPECT_FALSE(LoadPsdFile(path, image, 64));
    }
    QImage image;
    EXPECT_FALSE(LoadPsdFile(dir.filePath(QStringLiteral("missing.psd")), image, 1));
}

} // namespace

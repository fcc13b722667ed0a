// The TGA reader: every kind made here (true colour of 15, 16, 24 and 32 bits, colour-mapped, grey,
// each stored or run-length coded, from every corner) against the pixels it stands for; the kinds
// ImageMagick writes, read back against the picture they were made from; and what ImageMagick reads
// of the files made here, where it reads them right. Damaged and lying files fail and leave the
// bitmap alone.
#include "formats/TgaReader.h"
#include "tests/ReferenceTools.h"
#include "tests/TestFile.h"
#include "tests/formats/TgaTestFiles.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

using namespace tga_test;

class TgaReaderTest : public ::testing::Test {
protected:
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("p.tga"))
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(WriteTestFile(path, bytes));
        return path;
    }
    QTemporaryDir dir;
};

struct TKind {
    const char* name;
    TTgaSpec spec;
    // ImageMagick reads it right. It does not: it takes the fourth byte of a 32-bit pixel or map
    // entry as alpha whatever the header says, reads 16-bit indices as colours of their own, and
    // takes the colour map of a true-colour file for its first pixels.
    bool magickReadsIt = true;
};

TTgaSpec Spec(int type, int depth, int alphaBits = 0, bool top = true, bool rightToLeft = false)
{
    TTgaSpec s;
    s.Type = type;
    s.Depth = depth;
    s.AlphaBits = alphaBits;
    s.Top = top;
    s.RightToLeft = rightToLeft;
    return s;
}

TTgaSpec Mapped(int type, int depth, int entries, int first, int mapBits, int alphaBits = 0, bool top = false)
{
    TTgaSpec s = Spec(type, depth, alphaBits, top);
    s.MapEntries = entries;
    s.MapFirst = first;
    s.MapBits = mapBits;
    return s;
}

std::vector<TKind> Kinds()
{
    TTgaSpec withExtras = Spec(2, 24, 0, false);
    withExtras.IdLength = 9;
    withExtras.MapEntries = 5;  // a map the true-colour pixels do not use
    withExtras.Footer = true;
    TTgaSpec idField = Spec(2, 16, 0, true, true);
    idField.IdLength = 255;
    TTgaSpec wide = Spec(2, 24, 0, false);  // rows longer than the reader's direct reads
    wide.Width = 1700;
    wide.Height = 5;
    TTgaSpec wideCoded = Spec(10, 32, 8, true);
    wideCoded.Width = 1700;
    wideCoded.Height = 5;
    TTgaSpec perRow = Spec(10, 24, 0, false);
    perRow.CrossRows = false;
    TTgaSpec rawPackets = Spec(11, 8, 0, true, true);
    rawPackets.RawOnly = true;
    // Tall pictures: read in parts side by side where the machine has the processors, or decoded
    // in several bands of rows.
    const auto tall = [](TTgaSpec s) {
        s.Width = 301;
        s.Height = 1800;
        return s;
    };
    TTgaSpec beyondQt = Spec(10, 24, 0, false);  // wider than Qt's plugin reads
    beyondQt.Width = 9000;
    beyondQt.Height = 3;
    return {
        {"24 bits from the top", Spec(2, 24, 0, true)},
        {"24 bits from the bottom", Spec(2, 24, 0, false)},
        {"24 bits from the top right", Spec(2, 24, 0, true, true)},
        {"24 bits from the bottom right", Spec(2, 24, 0, false, true)},
        {"32 bits with 8 alpha bits", Spec(2, 32, 8, false)},
        {"32 bits without alpha bits", Spec(2, 32, 0, true), false},
        {"16 bits with an alpha bit", Spec(2, 16, 1, false)},
        {"16 bits without alpha bits", Spec(2, 16, 0, true)},
        {"15 bits", Spec(2, 15, 0, false)},
        {"grey", Spec(3, 8, 0, false)},
        {"grey from the top right", Spec(3, 8, 0, true, true)},
        {"colour-mapped, 24-bit map", Mapped(1, 8, 200, 0, 24)},
        {"colour-mapped, map from index 10, 32-bit entries with alpha", Mapped(1, 8, 120, 10, 32, 8)},
        {"colour-mapped, 32-bit entries without alpha bits", Mapped(1, 8, 120, 0, 32, 0, true), false},
        {"colour-mapped, 16-bit entries", Mapped(1, 8, 64, 0, 16)},
        {"colour-mapped, 16-bit indices", Mapped(1, 16, 256, 300, 24), false},
        {"ID field, unused map, footer", withExtras, false},
        {"ID field", idField},
        {"wide rows", wide},
        {"run-length 24 bits", Spec(10, 24, 0, false)},
        {"run-length 24 bits, packets within rows", perRow},
        {"run-length 32 bits with alpha", Spec(10, 32, 8, true)},
        {"run-length 32 bits, wide rows", wideCoded},
        {"run-length 16 bits", Spec(10, 16, 1, false)},
        {"run-length grey", Spec(11, 8, 0, false)},
        {"run-length grey in raw packets from the right", rawPackets},
        {"run-length colour-mapped", Mapped(9, 8, 200, 0, 24)},
        {"run-length, 9000 pixels wide", beyondQt},
        {"tall, 24 bits from the bottom", tall(Spec(2, 24, 0, false))},
        {"tall, 24 bits from the top", tall(Spec(2, 24, 0, true))},
        {"tall, 16 bits from the top right", tall(Spec(2, 16, 1, true, true))},
        {"tall, run-length 32 bits with alpha", tall(Spec(10, 32, 8, false))},
        {"tall, run-length colour-mapped", tall(Mapped(9, 8, 200, 0, 24))},
    };
}

// Whether Image shows what Spec stands for, within Tolerance.
::testing::AssertionResult ShowsSpec(const QImage& image, const TTgaSpec& spec, int tolerance = 0)
{
    if (image.format() != QImage::Format_BGR888 || image.size() != QSize(spec.Width, spec.Height))
        return ::testing::AssertionFailure() << "format " << image.format() << ", size " << image.width() << "x"
                                             << image.height();
    for (int y = 0; y < spec.Height; ++y)
        for (int x = 0; x < spec.Width; ++x) {
            const uchar* p = image.constScanLine(y) + 3 * x;
            const auto want = Expected(spec, x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(p[c] - want[c]) > tolerance)
                    return ::testing::AssertionFailure()
                        << "pixel " << x << "," << y << " byte " << c << ": " << int(p[c]) << ", want " << want[c];
        }
    return ::testing::AssertionSuccess();
}

TEST_F(TgaReaderTest, EveryKindShowsItsPixels)
{
    for (const TKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        QImage image;
        std::vector<int> progress;
        TReadControl control;
        control.OnProgress = [&](int percent) { progress.push_back(percent); };
        ASSERT_TRUE(LoadTgaFile(Write(TgaFile(kind.spec)), image, control));
        EXPECT_TRUE(ShowsSpec(image, kind.spec));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
    }
}

// Five-bit samples take the whole range: 0 is 0, 31 is 255, 16 is 132 (not 128 as a shift gives).
TEST_F(TgaReaderTest, FiveBitSamplesAreScaled)
{
    TTgaSpec spec = Spec(2, 16);
    spec.Width = 32;
    spec.Height = 1;
    QByteArray bytes = TgaFile(spec).left(18);
    for (int v = 0; v < 32; ++v) {
        const int word = 0x8000 | v << 10 | v << 5 | v;
        bytes += char(word & 0xFF);
        bytes += char(word >> 8);
    }
    QImage image;
    ASSERT_TRUE(LoadTgaFile(Write(bytes), image));
    for (int v : {0, 1, 16, 30, 31}) {
        const uchar* p = image.constScanLine(0) + 3 * v;
        const int want = (v * 255 + 15) / 31;
        EXPECT_EQ(p[0], want);
        EXPECT_EQ(p[1], want);
        EXPECT_EQ(p[2], want);
    }
    EXPECT_EQ(image.constScanLine(0)[3 * 16], 132);
    EXPECT_EQ(image.constScanLine(0)[3 * 31], 255);
}

TEST_F(TgaReaderTest, DamagedAndLyingFilesFail)
{
    const QByteArray plain = TgaFile(Spec(2, 24));
    const QByteArray coded = TgaFile(Spec(10, 24));
    const TTgaSpec mappedSpec = Mapped(1, 8, 200, 0, 24);
    const QByteArray mapped = TgaFile(mappedSpec);
    QByteArray belowMap = TgaFile(Mapped(1, 8, 120, 10, 24));
    belowMap[18 + 120 * 3] = char(9);  // below the map's first index
    QByteArray beyondMap = mapped;
    beyondMap[18 + 200 * 3 + 5] = char(200);  // past its last
    QByteArray beyondMapCoded = TgaFile(Mapped(9, 8, 200, 0, 24));
    beyondMapCoded[18 + 200 * 3 + 1] = char(250);  // the first packet's first pixel
    // Decoded in bands converted on another thread: a colour past the map in the last band.
    TTgaSpec tallSpec = Mapped(9, 8, 200, 0, 24);
    tallSpec.Width = 301;
    tallSpec.Height = 1800;
    tallSpec.RawOnly = true;
    QByteArray tallBeyondMap = TgaFile(tallSpec);
    tallBeyondMap[tallBeyondMap.size() - 5] = char(250);
    QByteArray mapPastEnd = mapped.left(18);
    mapPastEnd += mapped.mid(18, 100);
    QByteArray lyingCoded = TgaFile(Spec(10, 24)).left(18);  // 14000 x 14000 in a few packets
    lyingCoded[12] = lyingCoded[14] = char(14000 & 0xFF);
    lyingCoded[13] = lyingCoded[15] = char(14000 >> 8);
    for (int i = 0; i < 1000; ++i)
        lyingCoded += QByteArray::fromHex("FF000000");
    const auto with = [&](int at, int value) {
        QByteArray b = plain;
        b[at] = char(value);
        return b;
    };
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"cut in the header", plain.left(17)},
        {"stored pixels one byte short", plain.left(plain.size() - 1)},
        {"run-length data cut short", coded.left(coded.size() - 4)},
        {"run-length data cut in half", coded.left(coded.size() / 2)},
        {"index below the map", belowMap},
        {"index past the map", beyondMap},
        {"run-length index past the map", beyondMapCoded},
        {"map past the end", mapPastEnd},
        {"run-length index past the map in the last band", tallBeyondMap},
        {"tall run-length data cut short", tallBeyondMap.left(tallBeyondMap.size() - 1)},
        {"run-length picture larger than its data", lyingCoded},
        {"no picture (type 0)", with(2, 0)},
        {"Huffman coding (type 32)", with(2, 32)},
        {"8-bit true colour", with(16, 8)},
        {"map type 2", with(1, 2)},
        {"width 0", with(12, 0).left(18) + QByteArray(3 * 11, 'x')},
        {"colour-mapped without a map", with(2, 1)},
        {"grey of 16 bits", TgaFile(Spec(3, 16))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(2, 2, QImage::Format_BGR888);
        image.fill(Qt::green);
        const QImage before = image;
        EXPECT_FALSE(LoadTgaFile(Write(c.bytes), image));
        EXPECT_EQ(image, before);
    }
}

// An aborted read fails; a size over the caller's limit is refused.
TEST_F(TgaReaderTest, AbortAndSizeLimit)
{
    const QString path = Write(TgaFile(Spec(2, 24)));
    std::atomic<bool> abort {true};
    TReadControl stop;
    stop.Abort = &abort;
    QImage image;
    EXPECT_FALSE(LoadTgaFile(path, image, stop));
    TReadControl small;
    small.MaxPixels = 37 * 11 - 1;
    EXPECT_FALSE(LoadTgaFile(path, image, small));
    EXPECT_TRUE(image.isNull());
}

// ---- against ImageMagick

// Runs convert with Args; true when it ended well.
bool Convert(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("convert"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The kinds ImageMagick writes (true colour of 24 and 32 bits, grey, colour-mapped, each stored and
// run-length coded, rows from the bottom or from the top) read back as the picture they were made
// from, its alpha laid on white. ImageMagick writes the rows in the order it holds them and the
// corner its picture's orientation names: rows from the bottom are the picture flipped, with that
// orientation (without one it names the bottom left corner over rows from the top, which shows
// upside down here as in any reader that follows the header).
TEST_F(TgaReaderTest, WhatImageMagickWritesReadsBack)
{
    if (!HaveTools({"convert"}))
        GTEST_SKIP() << "ImageMagick is not installed";
    constexpr int kWidth = 61, kHeight = 23;
    QImage colour(kWidth, kHeight, QImage::Format_ARGB32);
    QImage grey(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int c = Cell(x, y);
            colour.setPixel(x, y, qRgba((c * 11 + 7) & 0xFF, (c * 5 + 1) & 0xFF, (c * 3) & 0xFF, (c * 13) & 0xFF));
            grey.setPixel(x, y, qRgb((c * 9) & 0xFF, (c * 9) & 0xFF, (c * 9) & 0xFF));
        }
    const QImage opaque = colour.convertToFormat(QImage::Format_RGB32);
    const QString alphaPng = dir.filePath(QStringLiteral("alpha.png"));
    const QString opaquePng = dir.filePath(QStringLiteral("opaque.png"));
    const QString greyPng = dir.filePath(QStringLiteral("grey.png"));
    ASSERT_TRUE(colour.save(alphaPng) && opaque.save(opaquePng) && grey.save(greyPng));
    const QStringList rle {QStringLiteral("-compress"), QStringLiteral("RLE")};
    const QStringList none {QStringLiteral("-compress"), QStringLiteral("None")};
    const QStringList top {QStringLiteral("-orient"), QStringLiteral("TopLeft")};
    const QStringList bottom {QStringLiteral("-flip"), QStringLiteral("-orient"), QStringLiteral("BottomLeft")};
    const QStringList palette {QStringLiteral("-type"), QStringLiteral("Palette")};
    const QStringList greyType {QStringLiteral("-type"), QStringLiteral("Grayscale")};
    const struct {
        const char* name;
        QString source;
        QStringList how;
        int type, depth;
    } made[] = {
        {"24 bits", opaquePng, none + bottom, 2, 24},
        {"24 bits from the top", opaquePng, none + top, 2, 24},
        {"24 bits, run-length", opaquePng, rle + bottom, 10, 24},
        {"32 bits", alphaPng, none + bottom, 2, 32},
        {"32 bits, run-length, from the top", alphaPng, rle + top, 10, 32},
        {"grey", greyPng, greyType + none + bottom, 3, 8},
        {"grey, run-length", greyPng, greyType + rle + top, 11, 8},
        {"colour-mapped", opaquePng, palette + none + top, 1, 8},
        {"colour-mapped, run-length", opaquePng, palette + rle + bottom, 9, 8},
    };
    for (const auto& m : made) {
        SCOPED_TRACE(m.name);
        const QString tga = dir.filePath(QStringLiteral("made.tga"));
        ASSERT_TRUE(Convert(QStringList {m.source} + m.how + QStringList {QStringLiteral("tga:") + tga}));
        const QByteArray bytes = ReadTestFile(tga);
        ASSERT_GE(bytes.size(), 18);
        EXPECT_EQ(int(uchar(bytes[2])), m.type);
        EXPECT_EQ(int(uchar(bytes[16])), m.depth);
        QImage image;
        ASSERT_TRUE(LoadTgaFile(tga, image));
        ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
        const QImage& source = m.source == alphaPng ? colour : m.source == greyPng ? grey : opaque;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const QRgb s = source.pixel(x, y);
                const int a = qAlpha(s);
                const uchar* p = image.constScanLine(y) + 3 * x;
                ASSERT_EQ(p[0], LaidOnWhite(qBlue(s), a)) << x << "," << y;
                ASSERT_EQ(p[1], LaidOnWhite(qGreen(s), a)) << x << "," << y;
                ASSERT_EQ(p[2], LaidOnWhite(qRed(s), a)) << x << "," << y;
            }
    }
}

// ImageMagick reads the files made here as this reader does, to within 1 (it truncates five-bit
// samples scaled to eight bits, and lays alpha on white by its own rounding), for every kind it
// reads right. It keeps the rows in file order and the header's corner as the picture's
// orientation, which -auto-orient then applies.
TEST_F(TgaReaderTest, ImageMagickReadsTheKindsAlike)
{
    if (!HaveTools({"convert"}))
        GTEST_SKIP() << "ImageMagick is not installed";
    for (const TKind& kind : Kinds()) {
        if (!kind.magickReadsIt || kind.spec.Width > 2000)
            continue;
        SCOPED_TRACE(kind.name);
        const QString path = Write(TgaFile(kind.spec));
        const QString rgb = dir.filePath(QStringLiteral("read.rgb"));
        ASSERT_TRUE(Convert({QStringLiteral("tga:") + path, QStringLiteral("-auto-orient"), QStringLiteral("-background"), QStringLiteral("white"),
                             QStringLiteral("-alpha"), QStringLiteral("remove"), QStringLiteral("-alpha"),
                             QStringLiteral("off"), QStringLiteral("-depth"), QStringLiteral("8"),
                             QStringLiteral("rgb:") + rgb}));
        const QByteArray bytes = ReadTestFile(rgb);
        ASSERT_EQ(bytes.size(), qsizetype(kind.spec.Width) * kind.spec.Height * 3);
        QImage magick(reinterpret_cast<const uchar*>(bytes.constData()), kind.spec.Width, kind.spec.Height,
                      kind.spec.Width * 3, QImage::Format_RGB888);
        EXPECT_TRUE(ShowsSpec(magick.convertToFormat(QImage::Format_BGR888), kind.spec, 1));
    }
}

}  // namespace

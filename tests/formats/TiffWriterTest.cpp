// The TIFF writer: every layout and compression checked by libtiff's tools and read back pixel for
// pixel by libtiff and by our reader; pages inserted into existing files; saving through a temporary
// file that never leaves a half-written file or a stray temporary.
#include "formats/TiffWriter.h"
#include "tests/SafeFaults.h"
#include "tests/TestFile.h"
#include "tests/formats/TiffTestFiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>

using namespace tiff_test;

namespace {

// Runs Program; its standard output and error together into Out. True when it ends with 0.
bool RunMerged(const QString& program, const QStringList& args, QByteArray& out)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return false;
    out = process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The strips of the first page of a little-endian TIFF, one after the other.
QByteArray StripData(const QByteArray& file)
{
    const auto u16 = [&](qsizetype at) {
        return at + 2 <= file.size() ? std::uint32_t(uchar(file[at])) | std::uint32_t(uchar(file[at + 1])) << 8 : 0u;
    };
    const auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    const std::uint32_t ifd = u32(4);
    std::vector<std::uint32_t> offsets, counts;
    for (std::uint32_t i = 0; i < u16(ifd); ++i) {
        const qsizetype e = ifd + 2 + 12 * i;
        const std::uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
        if (tag != 273 && tag != 279)
            continue;
        const int size = type == 3 ? 2 : 4;
        const qsizetype at = count * size <= 4 ? e + 8 : qsizetype(u32(e + 8));
        auto& list = tag == 273 ? offsets : counts;
        for (std::uint32_t k = 0; k < count; ++k)
            list.push_back(size == 2 ? u16(at + 2 * k) : u32(at + 4 * k));
    }
    QByteArray data;
    for (std::size_t i = 0; i < offsets.size() && i < counts.size(); ++i)
        data += file.mid(offsets[i], counts[i]);
    return data;
}

TTiffParams WriteParams(bool bilevel, int photometric, int compression)
{
    TTiffParams p;
    p.BitsPerSample = bilevel ? 1 : 8;
    p.SamplesPerPixel = bilevel ? 1 : 3;
    p.Photometric = photometric;
    p.Compression = compression;
    p.DpiX = 300;
    p.DpiY = 150;
    return p;
}

// Saves into a new file; the page count, or 0.
int Save(const QString& path, const QImage& picture, TTiffParams params, bool append = false)
{
    std::atomic<bool> aborting {false};
    TDecodeProgress progress;
    progress.Aborting = &aborting;
    int pages = 0;
    const TSafeResult r = SaveTiffFile(path, picture, append, true, params, progress, &pages);
    return r.Ok() ? pages : 0;
}

// A black-and-white picture with runs of every length: short strokes, long bars, whole black rows,
// and the odd pixels near the right edge.
QImage BilevelPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB888);
    std::uint32_t seed = 99;
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            bool black = ((x / (1 + y % 13)) + y / 3) % 3 == 0;
            if (y % 9 == 4)
                black = x > width / 5;
            if (y % 11 == 7)
                black = true;
            if ((seed >> 16) % 23 == 0)
                black = !black;
            std::memset(row + 3 * x, black ? 0 : 255, 3);
        }
    }
    return picture;
}

// A colour picture with pure black and near-black pixels and flat runs for PackBits.
QImage ColourPicture(int width, int height)
{
    QImage picture = SourcePicture(width, height);
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            if (y % 5 == 0 && x < width / 2)
                std::memset(row + 3 * x, 0, 3);
            if (y % 5 == 1 && x < width / 3)
                std::memset(row + 3 * x, 1 + x % 3, 3);
        }
    }
    return picture;
}

struct TLayoutCase {
    const char* Name;
    bool Bilevel;
    int Photometric;
    int Compression;   // asked for
    int Width;
    int Height;
    int TiffCompression;    // in the file
    int TiffPhotometric;
    int Tolerance;          // of the pixels read back
};

const TLayoutCase kLayouts[] = {
    {"rgb", false, 2, 0, 97, 31, 1, 2, 0},
    {"rgb-packbits", false, 2, 8, 97, 31, 32773, 2, 0},
    {"rgb-fax-code", false, 2, 4, 97, 31, 1, 2, 0},
    {"rgb-wide", false, 2, 0, 70000, 2, 1, 2, 0},
    {"cmyk", false, 5, 0, 97, 31, 1, 5, 2},
    {"cmyk-packbits", false, 5, 8, 97, 31, 32773, 5, 2},
    {"bilevel", true, 1, 0, 203, 37, 1, 1, 0},
    {"bilevel-packbits", true, 1, 8, 203, 37, 32773, 1, 0},
    {"bilevel-mh", true, 1, 1, 203, 37, 2, 0, 0},
    {"bilevel-g3", true, 1, 2, 203, 37, 3, 0, 0},
    {"bilevel-g3-2d", true, 1, 3, 203, 37, 3, 0, 0},
    {"bilevel-g4", true, 1, 4, 203, 37, 4, 0, 0},
    {"bilevel-mh-wide", true, 1, 1, 5300, 12, 2, 0, 0},
    {"bilevel-g3-2d-wide", true, 1, 3, 5300, 12, 3, 0, 0},
    {"bilevel-g4-wide", true, 1, 4, 5300, 12, 4, 0, 0},
    // Tall enough to be coded in parts side by side (where the test may use more than one CPU),
    // parted at rows that are no multiple of four.
    {"bilevel-mh-tall", true, 1, 1, 203, 2311, 2, 0, 0},
    {"bilevel-g3-tall", true, 1, 2, 203, 2311, 3, 0, 0},
    {"bilevel-g3-2d-tall", true, 1, 3, 203, 2311, 3, 0, 0},
    {"bilevel-g4-tall", true, 1, 4, 203, 2311, 4, 0, 0},
};

} // namespace

TEST(TiffWriter, EveryLayoutPassesLibtiffAndReadsBack)
{
    if (!HasTools({"tiffinfo", "tiffdump", "tiff2rgba", "convert"}))
        GTEST_SKIP() << "needs tiffinfo, tiffdump, tiff2rgba and convert";
    TFiles files;
    for (const TLayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.Name);
        const QImage source = c.Bilevel ? BilevelPicture(c.Width, c.Height) : ColourPicture(c.Width, c.Height);
        // What a bilevel page holds is the picture made 1-bit.
        const QImage expected = c.Bilevel ? source.convertToFormat(QImage::Format_Mono) : source;
        const QString path = files.Path(QString::fromLatin1(c.Name) + QStringLiteral(".tif"));
        ASSERT_EQ(Save(path, source, WriteParams(c.Bilevel, c.Photometric, c.Compression)), 1);

        QByteArray info;
        EXPECT_TRUE(RunMerged(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), path}, info)) << info.constData();
        EXPECT_FALSE(info.contains("Warning") || info.contains("rror")) << info.constData();

        QByteArray dump;
        ASSERT_TRUE(RunMerged(QStringLiteral("tiffdump"), {path}, dump));
        const QString text = QString::fromLatin1(dump);
        const QString sizeType = c.Width > 65535 ? QStringLiteral("LONG (4)") : QStringLiteral("SHORT (3)");
        for (const QString& want : {
                 QStringLiteral("ImageWidth (256) %1 1<%2>").arg(sizeType).arg(c.Width),
                 QStringLiteral("ImageLength (257) SHORT (3) 1<%1>").arg(c.Height),
                 QStringLiteral("Compression (259) SHORT (3) 1<%1>").arg(c.TiffCompression),
                 QStringLiteral("Photometric (262) SHORT (3) 1<%1>").arg(c.TiffPhotometric),
                 QStringLiteral("SamplesPerPixel (277) SHORT (3) 1<%1>")
                     .arg(c.Bilevel ? 1 : c.Photometric == 5 ? 4 : 3),
                 QStringLiteral("RowsPerStrip (278) LONG (4) 1<%1>").arg(c.Height),
                 QStringLiteral("XResolution (282) RATIONAL (5) 1<300>"),
                 QStringLiteral("YResolution (283) RATIONAL (5) 1<150>"),
                 QStringLiteral("Make (271) ASCII (2) 15<Tovan CO,.LTD.\\0>"),
                 QStringLiteral("Model (272) ASCII (2) 5<Orvi\\0>"),
                 QStringLiteral("Software (305) ASCII (2) 5<1.22\\0>"),
             })
            EXPECT_TRUE(text.contains(want)) << want.toStdString() << "\n" << dump.constData();
        EXPECT_EQ(text.contains(QStringLiteral("Group3Options (292) LONG (4) 1<%1>").arg(c.Compression == 3 ? 1 : 0)),
                  c.TiffCompression == 3)
            << dump.constData();
        // The entries come in the order of their tags.
        std::vector<int> tags;
        static const QRegularExpression tagText(QStringLiteral("^\\S.* \\((\\d+)\\) \\S+ \\(\\d+\\) "),
                                                QRegularExpression::MultilineOption);
        for (auto m = tagText.globalMatch(text); m.hasNext();)
            tags.push_back(m.next().captured(1).toInt());
        EXPECT_GE(tags.size(), 14u);
        EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end())) << dump.constData();

        const QByteArray want = Samples(expected);
        if (c.Width > 65535) {
            // Past what convert and our reader take: libtiff's RGBA strips as they stand, and the
            // page's size from our reader.
            const QString rgba = path + QStringLiteral(".rgba.tif");
            ASSERT_TRUE(RunTool(QStringLiteral("tiff2rgba"), {QStringLiteral("-c"), QStringLiteral("none"), path, rgba}));
            QByteArray rgb;
            const QByteArray strips = StripData(ReadTestFile(rgba));
            for (qsizetype i = 0; i + 3 < strips.size(); i += 4)
                rgb += strips.mid(i, 3);
            EXPECT_EQ(rgb, want);
            const TRead sized = ReadPage(path, 0, false, true);
            EXPECT_EQ(sized.Params.Width, c.Width);
            continue;
        }
        EXPECT_LE(MaxDifference(ReferenceRgba(path), want), c.Tolerance);
        const TRead read = ReadPage(path);
        ASSERT_FALSE(read.Aborted);
        EXPECT_TRUE(read.Params.Decoded);
        EXPECT_LE(MaxDifference(Samples(read.Bitmap), want), c.Tolerance);
    }
}

// A bilevel page from a 24-bit bitmap holds what Qt's conversion to one bit makes of it: a page of
// pure black and white (the viewer's bitmap of a fax page, either byte order, widths that end inside
// a byte) exactly its pixels; a picture with any other colour, even only in its very last pixel (a
// dark grey that becomes black, a light yellow that becomes white), dithered.
TEST(TiffWriter, BilevelPagesFromTwentyFourBitBitmaps)
{
    if (!HasTools({"tiff2rgba", "convert"}))
        GTEST_SKIP() << "needs tiff2rgba and convert";
    TFiles files;
    QImage lastGrey = BilevelPicture(61, 9).convertToFormat(QImage::Format_BGR888);
    lastGrey.setPixel(60, 8, qRgb(100, 100, 100));
    QImage lastColour = BilevelPicture(64, 5);
    lastColour.setPixel(63, 4, qRgb(255, 255, 180));
    const struct {
        const char* Name;
        QImage Picture;
        int Compression;
    } cases[] = {
        {"bgr-g4", BilevelPicture(203, 37).convertToFormat(QImage::Format_BGR888), 4},
        {"bgr-g3-2d-wide", BilevelPicture(5301, 12).convertToFormat(QImage::Format_BGR888), 3},
        {"rgb-none-eight", BilevelPicture(64, 20), 0},
        {"grey-ramp-g4", SourcePicture(97, 31), 4},
        {"last-pixel-grey-g3", lastGrey, 2},
        {"last-pixel-colour-none", lastColour, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QImage expected = c.Picture.convertToFormat(QImage::Format_Mono);
        const QString path = files.Path(QString::fromLatin1(c.Name) + QStringLiteral(".tif"));
        ASSERT_EQ(Save(path, c.Picture, WriteParams(true, 1, c.Compression)), 1);
        EXPECT_EQ(MaxDifference(ReferenceRgba(path), Samples(expected)), 0);
    }
}

// The smallest colour page, byte by byte.
TEST(TiffWriter, SmallRgbPageLayout)
{
    QImage picture(3, 2, QImage::Format_RGB888);
    for (int i = 0; i < 18; ++i)
        picture.bits()[(i / 9) * picture.bytesPerLine() + i % 9] = uchar(10 + i);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TTiffParams params = WriteParams(false, 2, 0);
    TDecodeProgress progress;
    ASSERT_EQ(WriteTiffStream(buffer, false, picture, params, progress), 1);
    const QByteArray file = buffer.data();
    ASSERT_GE(file.size(), 8);
    EXPECT_EQ(file.left(4), QByteArray("II*\0", 4));
    const auto u16 = [&](qsizetype at) { return int(uchar(file[at])) | int(uchar(file[at + 1])) << 8; };
    const auto u32 = [&](qsizetype at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
    const std::uint32_t ifd = u32(4);
    EXPECT_EQ(ifd % 2, 0u);
    const int count = u16(ifd);
    std::vector<int> tags;
    std::uint32_t strip = 0, stripBytes = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype e = ifd + 2 + 12 * i;
        tags.push_back(u16(e));
        if (u16(e) == 273)
            strip = u32(e + 8);
        if (u16(e) == 279)
            stripBytes = u32(e + 8);
    }
    EXPECT_EQ(tags, (std::vector<int> {256, 257, 258, 259, 262, 271, 272, 273, 277, 278, 279, 282, 283, 296, 305}));
    EXPECT_EQ(u32(ifd + 2 + 12 * count), 0u);
    ASSERT_EQ(stripBytes, 18u);
    // R, G, B of each pixel, as the picture holds them.
    EXPECT_EQ(file.mid(strip, 18), QByteArray(reinterpret_cast<const char*>(picture.constScanLine(0)), 9) +
                                       QByteArray(reinterpret_cast<const char*>(picture.constScanLine(1)), 9));
}

// Values of 4 bytes or less stand in their entries; CMYK black is full C, M and Y over K 254; PackBits
// runs of 128.
TEST(TiffWriter, ValuesAndSamples)
{
    TFiles files;
    const auto strip = [](const QString& path) { return StripData(ReadTestFile(path)); };

    // Short texts and the two page numbers in their entries, as TIFF readers expect them.
    TTiffParams params = WriteParams(false, 2, 0);
    params.ImageDescription = "ab";
    params.DocumentName = "document";
    params.PageNumber[0] = 2;
    params.PageNumber[1] = 5;
    const QString small = files.Path(QStringLiteral("small.tif"));
    ASSERT_EQ(Save(small, ColourPicture(4, 4), params), 1);
    const TRead read = ReadPage(small);
    EXPECT_EQ(read.Params.ImageDescription, QByteArray("ab"));
    EXPECT_EQ(read.Params.DocumentName, QByteArray("document"));
    EXPECT_EQ(read.Params.PageNumber[0], 2);
    EXPECT_EQ(read.Params.PageNumber[1], 5);
    if (HasTools({"tiffdump"})) {
        QByteArray dump;
        ASSERT_TRUE(RunMerged(QStringLiteral("tiffdump"), {small}, dump));
        EXPECT_TRUE(dump.contains("ImageDescription (270) ASCII (2) 3<ab\\0>")) << dump.constData();
        EXPECT_TRUE(dump.contains("PageNumber (297) SHORT (3) 2<2 5>")) << dump.constData();
        EXPECT_TRUE(dump.contains("(285) ASCII (2) 9<document\\0>")) << dump.constData();
    }

    // Black, near-blacks and a colour as C, M, Y, K.
    QImage cmyk(4, 1, QImage::Format_RGB888);
    const uchar pixels[12] = {0, 0, 0, 1, 1, 1, 1, 0, 0, 200, 100, 50};
    std::memcpy(cmyk.scanLine(0), pixels, 12);
    const QString cmykPath = files.Path(QStringLiteral("cmyk.tif"));
    ASSERT_EQ(Save(cmykPath, cmyk, WriteParams(false, 5, 0)), 1);
    const uchar want[16] = {255, 255, 255, 254, 0, 0, 0, 254, 0, 255, 255, 254, 0, 128, 192, 55};
    EXPECT_EQ(strip(cmykPath), QByteArray(reinterpret_cast<const char*>(want), 16));

    // 130 black bytes of a bilevel row: a run of 128 and a literal of 2.
    QImage black(1040, 1, QImage::Format_RGB888);
    black.fill(Qt::black);
    const QString packed = files.Path(QStringLiteral("packed.tif"));
    ASSERT_EQ(Save(packed, black, WriteParams(true, 1, 8)), 1);
    EXPECT_EQ(strip(packed), QByteArray("\x81\x00\x01\x00\x00", 5));

    // A bilevel picture whose colour table has white first is stored the same as one with black
    // first: black-is-zero uncompressed, white-is-zero with the fax codings.
    QImage mono(16, 1, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.scanLine(0)[0] = 0xF0;  // four black, four white
    mono.scanLine(0)[1] = 0x00;
    const QString monoPath = files.Path(QStringLiteral("mono.tif"));
    ASSERT_EQ(Save(monoPath, mono, WriteParams(true, 1, 0)), 1);
    EXPECT_EQ(strip(monoPath), QByteArray("\x0F\xFF", 2));
    EXPECT_EQ(Samples(ReadPage(monoPath).Bitmap), Samples(mono));
}

// Pages go into an existing file at the page index asked for; every page stays readable.
TEST(TiffWriter, AppendedPagesAreAllReadable)
{
    TFiles files;
    const QString path = files.Path(QStringLiteral("pages.tif"));
    const auto page = [](QRgb colour) {
        QImage picture(40 + qRed(colour) % 7, 30, QImage::Format_RGB888);
        picture.fill(QColor(colour));
        return picture;
    };
    const QRgb first = qRgb(200, 0, 0), second = qRgb(0, 200, 0), front = qRgb(0, 0, 200), back = qRgb(90, 90, 9);
    ASSERT_EQ(Save(path, page(first), WriteParams(false, 2, 0)), 1);
    TTiffParams params = WriteParams(false, 2, 8);
    params.PageIndex = 5;
    ASSERT_EQ(Save(path, page(second), params, true), 2);
    params.PageIndex = 0;
    ASSERT_EQ(Save(path, page(front), params, true), 3);
    params.PageIndex = 5;
    params.Photometric = 5;
    ASSERT_EQ(Save(path, page(back), params, true), 4);
    const QRgb order[] = {front, first, second, back};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TRead read = ReadPage(path, i);
        ASSERT_FALSE(read.Aborted);
        EXPECT_EQ(read.PageCount, 4);
        EXPECT_LE(MaxDifference(Samples(read.Bitmap), Samples(page(order[i]))), 1);
    }
    if (HasTools({"tiffinfo"})) {
        QByteArray info;
        EXPECT_TRUE(RunMerged(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), path}, info)) << info.constData();
        EXPECT_EQ(info.count("TIFF Directory at offset"), 4) << info.constData();
        EXPECT_FALSE(info.contains("Warning") || info.contains("rror")) << info.constData();
    }
}

// Files that cannot take another page are refused and left as they were.
TEST(TiffWriter, RefusedAppends)
{
    TFiles files;
    TTiffBuilder looped;
    looped.Shorts(256, {1}).Shorts(257, {1}).Strips({QByteArray(3, 0)}).NextPage();
    looped.Shorts(256, {1}).Shorts(257, {1}).Strips({QByteArray(3, 0)}).LastNext(8);
    TTiffBuilder many;
    for (int i = 0; i < 4097; ++i)
        (i == 0 ? many : many.NextPage()).Shorts(256, {1});
    TTiffBuilder motorola(false);
    motorola.Shorts(256, {1}).Shorts(257, {1}).Strips({QByteArray(3, 0)});
    struct TCase {
        const char* Name;
        QByteArray File;
        int PageIndex;
        const char* Why;
    } cases[] = {
        {"loop", looped.Build(), 5, "循環"},
        {"loop-early", looped.Build(), 1, "循環"},
        {"motorola", motorola.Build(), 0, "リトルエンディアン"},
        {"chain-past-end", QByteArray("II*\0\xF0\0\0\0", 8), 5, "壊れて"},
        {"too-many-pages", many.Build(), 5000, "ページが多すぎます"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = files.Write(QString::fromLatin1(c.Name) + QStringLiteral(".tif"), c.File);
        ASSERT_FALSE(path.isEmpty());
        std::atomic<bool> aborting {false};
        TDecodeProgress progress;
        progress.Aborting = &aborting;
        TTiffParams params = WriteParams(false, 2, 0);
        params.PageIndex = c.PageIndex;
        int pages = -1;
        const TSafeResult r = SaveTiffFile(path, ColourPicture(8, 8), true, true, params, progress, &pages);
        EXPECT_EQ(r.Status, TSafeStatus::Failed);
        EXPECT_TRUE(r.Message.contains(QString::fromUtf8(c.Why))) << r.Message.toStdString();
        EXPECT_EQ(pages, 0);
        EXPECT_TRUE(aborting.load());
        EXPECT_EQ(ReadTestFile(path), c.File);
    }
    EXPECT_EQ(QDir(files.Path(QString())).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

// Appending to every cut of a two-page file, and to copies with bytes flipped: a page or a clear
// refusal, never a read outside the file.
TEST(TiffWriter, AppendToDamagedFiles)
{
    QBuffer made;
    made.open(QIODevice::ReadWrite);
    TTiffParams params = WriteParams(false, 2, 8);
    params.ImageDescription = "a page";
    TDecodeProgress progress;
    ASSERT_EQ(WriteTiffStream(made, false, ColourPicture(6, 5), params, progress), 1);
    params.PageIndex = 5;
    ASSERT_EQ(WriteTiffStream(made, true, ColourPicture(5, 6), params, progress), 2);
    const QByteArray file = made.data();
    std::uint32_t seed = 7;
    for (qsizetype cut = 0; cut <= file.size() + 64; ++cut) {
        QByteArray damaged = file.left(cut);
        if (cut > file.size()) {
            damaged = file;
            for (int k = 0; k < 4; ++k) {
                seed = seed * 1103515245u + 12345u;
                damaged[(seed >> 8) % damaged.size()] = char(seed >> 24);
            }
        }
        QBuffer buffer(&damaged);
        buffer.open(QIODevice::ReadWrite);
        std::atomic<bool> aborting {false};
        TDecodeProgress p;
        p.Aborting = &aborting;
        const int pages = WriteTiffStream(buffer, true, ColourPicture(3, 3), params, p);
        EXPECT_EQ(pages == 0, aborting.load()) << cut;
    }
}

// A save that fails at any step, or is cancelled, leaves the file as it was and no temporary file;
// a new file never replaces an existing one unless asked.
TEST(TiffWriter, FailedSaveLeavesFileAlone)
{
    TFiles files;
    const QString path = files.Path(QStringLiteral("keep.tif"));
    ASSERT_EQ(Save(path, ColourPicture(50, 40), WriteParams(false, 2, 0)), 1);
    const QByteArray original = ReadTestFile(path);
    const QImage picture = ColourPicture(64, 48);
    const QDir dir(files.Path(QString()));
    const TSafeStep steps[] = {TSafeStep::CreateTemp, TSafeStep::Write, TSafeStep::Copy, TSafeStep::Sync,
                               TSafeStep::Chmod, TSafeStep::Rename, TSafeStep::None};
    for (const bool append : {false, true})
        for (const TSafeStep step : steps) {
            const std::string what =
                (append ? "append " : "replace ") + (step == TSafeStep::None ? std::string("cancel")
                                                                             : SafeStepName(step).toStdString());
            SCOPED_TRACE(what);
            ASSERT_TRUE(WriteTestFile(path, original));
            bool reached = false;
            SafeFileFaultHook = FailingAt(step, reached);
            std::atomic<bool> aborting {false};
            TDecodeProgress progress;
            progress.Aborting = &aborting;
            if (step == TSafeStep::None)
                progress.OnProgress = [&](QObject*, int percent) {
                    reached = true;
                    if (percent >= 50)
                        aborting = true;
                };
            TTiffParams params = WriteParams(false, 2, 8);
            const TSafeResult r = SaveTiffFile(path, picture, append, true, params, progress);
            SafeFileFaultHook = nullptr;
            if (!reached) {
                EXPECT_TRUE(r.Ok()) << r.Message.toStdString();  // the save does not take this step
                continue;
            }
            EXPECT_EQ(r.Status, TSafeStatus::Failed);
            EXPECT_FALSE(r.Message.isEmpty());
            EXPECT_EQ(ReadTestFile(path), original);
            EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("keep.tif")});
        }

    // A tall fax page, coded in parts side by side when there are CPUs for it, stops as a whole
    // when the cancel comes as the coding starts (the other threads may code every part before the
    // one that tells the progress takes one, so a later cancel may come after the coding).
    {
        SCOPED_TRACE("replace cancel, fax page");
        ASSERT_TRUE(WriteTestFile(path, original));
        std::atomic<bool> aborting {false};
        TDecodeProgress progress;
        progress.Aborting = &aborting;
        progress.OnProgress = [&](QObject*, int) { aborting = true; };
        TTiffParams params = WriteParams(true, 1, 4);
        const TSafeResult r = SaveTiffFile(path, BilevelPicture(203, 2311), false, true, params, progress);
        EXPECT_EQ(r.Status, TSafeStatus::Failed);
        EXPECT_EQ(ReadTestFile(path), original);
        EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("keep.tif")});
    }

    // Not asked to replace: the existing file stays.
    std::atomic<bool> aborting {false};
    TDecodeProgress progress;
    progress.Aborting = &aborting;
    TTiffParams params = WriteParams(false, 2, 0);
    EXPECT_EQ(SaveTiffFile(path, picture, false, false, params, progress).Status, TSafeStatus::Exists);
    EXPECT_EQ(ReadTestFile(path), original);
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("keep.tif")});
}

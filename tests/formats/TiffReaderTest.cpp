// The TIFF reader against libtiff's own decode of pages that ImageMagick and libtiff's tools write
// (every sample layout and compression it reads), its preview mode, page chains, the pages it
// refuses, and damaged or hostile files put together byte by byte.
#include "formats/TiffReader.h"
#include "tests/formats/TiffTestFiles.h"
#include "tests/metadata/JpegEncode.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace tiff_test;

// Skips the test unless every listed tool is found. The argument list is turned into text for the
// skip message, so REQUIRE_TOOLS("convert", "tiffcp") reports both names as they were written.
#define REQUIRE_TOOLS(...)                                         \
    if (!HasTools({__VA_ARGS__}))                                  \
    GTEST_SKIP() << "needs " #__VA_ARGS__

// Each test gets a fresh temporary directory holding a 67 by 45 source picture in PPM form, which
// convert reads to make every page. Make and Path only name files inside that directory.
class TiffReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path below lies in this directory. The ASSERT stops the test here if the directory
        // could not be made.
        ASSERT_TRUE(m_dir.isValid());
        m_source = m_dir.filePath(QStringLiteral("source.ppm"));
        // The 67 by 45 size is what DecodesLikeLibtiff and RefusesLzwAndTiledPages check against
        // Params.Width and Params.Height.
        ASSERT_TRUE(SourcePicture(67, 45).save(m_source, "PPM"));
    }
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // Convert's page from the source picture, then, when given, tiffcp's copy of it.
    QString Make(const char* name, const QStringList& convertArgs, const QStringList& tiffcpArgs = {})
    {
        // Convert's output gets its own suffix, so tiffcp's copy, written to the plain ".tif"
        // name, never overwrites the input it reads.
        const QString plain = Path(name) + QStringLiteral(".convert.tif");
        // An empty path means a tool failed. Callers ASSERT that the path is not empty.
        if (!RunTool(QStringLiteral("convert"), QStringList {m_source} + convertArgs + QStringList {plain}))
            return {};
        // With no tiffcp arguments, the page under test is convert's own output.
        if (tiffcpArgs.isEmpty())
            return plain;
        const QString copy = Path(name) + QStringLiteral(".tif");
        return RunTool(QStringLiteral("tiffcp"), tiffcpArgs + QStringList {plain, copy}) ? copy : QString();
    }

    QTemporaryDir m_dir;
    QString m_source;
};

// Added to the convert arguments of every DecodesLikeLibtiff case. Convert's page is therefore
// uncompressed, and any compression comes from tiffcp.
const QStringList kNone {QStringLiteral("-compress"), QStringLiteral("None")};

// Empty parts are dropped, so "" gives an empty list, and Make then returns convert's page. "-c
// zip -r 7" gives four arguments.
QStringList Args(const char* text) { return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts); }

TEST_F(TiffReaderTest, DecodesLikeLibtiff)
{
    REQUIRE_TOOLS("convert", "tiffcp");
    const struct {
        const char* name;
        const char* convert;  // besides the source and "-compress None"
        const char* tiffcp;   // empty: convert's page as it is
        // Passed to Reference as "rgb" or "gray". It also chooses whether Samples reads the bitmap
        // as grey.
        const char* map;      // the reference's samples
        // The largest difference allowed in any one sample. It is 1 where a 16-bit source or a
        // colour map needs rounding.
        int tolerance;
        // Codes as the reader reports them, which are not the TIFF tag's values: the PackBits and
        // Deflate cases both expect 8.
        int compression;  // the reader's code
        int photometric;
    } cases[] = {
        {"rgb", "-depth 8", "", "rgb", 0, 0, 2},
        {"rgb-packbits", "-depth 8", "-c packbits", "rgb", 0, 8, 2},
        {"rgb-deflate", "-depth 8", "-c zip -r 7", "rgb", 0, 8, 2},
        {"rgb-deflate-predictor", "-depth 8", "-c zip:2", "rgb", 0, 8, 2},
        {"rgb-planar", "-depth 8", "-p separate -r 5", "rgb", 0, 0, 2},
        {"rgb-planar-deflate", "-depth 8", "-p separate -c zip", "rgb", 0, 8, 2},
        {"rgb-motorola-packbits", "-depth 8", "-B -c packbits -r 3", "rgb", 0, 8, 2},
        {"rgba", "-depth 8 -alpha on", "", "rgb", 0, 0, 2},
        {"rgb16", "-depth 16", "", "rgb", 1, 0, 2},
        {"rgb16-motorola-deflate-predictor", "-depth 16", "-B -c zip:2", "rgb", 1, 8, 2},
        {"grey8", "-colorspace Gray -depth 8", "", "gray", 0, 0, 1},
        {"grey8-min-is-white", "-colorspace Gray -depth 8 -define quantum:polarity=min-is-white", "", "gray", 0, 0, 0},
        {"grey16", "-colorspace Gray -depth 16", "", "gray", 1, 0, 1},
        {"grey16-motorola-deflate", "-colorspace Gray -depth 16", "-B -c zip", "gray", 1, 8, 1},
        {"grey4", "-colorspace Gray -depth 4", "", "gray", 0, 0, 1},
        // Libtiff rounds the colour map's 16-bit values; the reader takes their high bytes.
        {"palette8", "-depth 8 -colors 200 -type Palette", "", "rgb", 1, 0, 3},
        {"palette4", "-depth 8 -colors 16 -type Palette", "-c packbits", "rgb", 1, 8, 3},
        {"cmyk", "-depth 8 -colorspace CMYK", "", "rgb", 1, 0, 5},
        {"cmyk-deflate", "-depth 8 -colorspace CMYK", "-c zip:2", "rgb", 1, 8, 5},
        {"bilevel", "-threshold 50% -depth 1", "", "gray", 0, 0, 1},
        {"bilevel-min-is-white", "-threshold 50% -depth 1 -define quantum:polarity=min-is-white", "", "gray", 0, 0, 0},
        {"bilevel-packbits", "-threshold 50% -depth 1", "-c packbits -r 4", "gray", 0, 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's convert arguments come first, then "-compress None", then tiffcp's arguments,
        // if there are any.
        const QString path = Make(c.name, Args(c.convert) + kNone, Args(c.tiffcp));
        ASSERT_FALSE(path.isEmpty());
        // Libtiff's decode of the same file, used as the expected samples.
        const QByteArray reference = Reference(path, c.map);
        ASSERT_FALSE(reference.isEmpty());

        const TRead read = ReadPage(path);
        EXPECT_FALSE(read.Aborted);
        EXPECT_TRUE(read.Params.Decoded);
        EXPECT_EQ(read.PageCount, 1);
        EXPECT_EQ(read.Params.Width, 67);
        EXPECT_EQ(read.Params.Height, 45);
        EXPECT_EQ(read.Params.Compression, c.compression);
        EXPECT_EQ(read.Params.Photometric, c.photometric);
        // Only the cases whose names start with "bilevel" come out as one-bit bitmaps. Every other
        // case gives BGR888.
        const bool bilevel = QByteArray(c.name).startsWith("bilevel");
        EXPECT_EQ(read.Bitmap.format(), bilevel ? QImage::Format_Mono : QImage::Format_BGR888);
        if (bilevel) {
            // The table is black then white even for the min-is-white page. The reader's bits
            // therefore follow the table, not the file's polarity.
            ASSERT_EQ(read.Bitmap.colorTable().size(), 2);
            EXPECT_EQ(read.Bitmap.colorTable()[0], qRgb(0, 0, 0));
            EXPECT_EQ(read.Bitmap.colorTable()[1], qRgb(255, 255, 255));
        }
        EXPECT_LE(MaxDifference(Samples(read.Bitmap, QByteArray(c.map) == "gray"), reference), c.tolerance);

        QImage loaded;
        ASSERT_TRUE(LoadTiffFile(path, loaded, false));
        // LoadTiffFile gives BGR888 for every case, bilevel pages included.
        EXPECT_EQ(loaded.format(), QImage::Format_BGR888);
        EXPECT_LE(MaxDifference(Samples(loaded, QByteArray(c.map) == "gray"), reference), c.tolerance);
    }
}

// Pages with one row a strip are read at one sixteenth in preview mode, others whole.
TEST_F(TiffReaderTest, PreviewReadsEverySixteenthRowAndColumnOfCameraPages)
{
    REQUIRE_TOOLS("convert", "tiffcp");
    const QString source = m_dir.filePath(QStringLiteral("large.ppm"));
    // 200 by 100 pixels, so sixteenths come to 12.5 by 6.25 before rounding.
    ASSERT_TRUE(SourcePicture(200, 100).save(source, "PPM"));
    const QString plain = Path("large.tif");
    ASSERT_TRUE(RunTool(QStringLiteral("convert"), {source, QStringLiteral("-depth"), QStringLiteral("8"),
                                                QStringLiteral("-compress"), QStringLiteral("None"), plain}));
    QImage full;
    ASSERT_TRUE(LoadTiffFile(plain, full, false));
    // Pages with one row a strip and pages with eight rows a strip. Each is tried uncompressed and
    // with Deflate plus the predictor.
    for (const char* rows : {"1", "8"}) {
        for (const char* compression : {"none", "zip:2"}) {
            SCOPED_TRACE(std::string(rows) + " rows, " + compression);
            const QString path = Path("large-copy.tif");
            ASSERT_TRUE(RunTool(QStringLiteral("tiffcp"), {QStringLiteral("-r"), QString::fromLatin1(rows), QStringLiteral("-c"),
                                                       QString::fromLatin1(compression), plain, path}));
            // The third argument asks for preview mode. The same page is also loaded through
            // LoadTiffFile with its preview flag set.
            const TRead read = ReadPage(path, 0, true);
            EXPECT_FALSE(read.Aborted);
            QImage preview;
            ASSERT_TRUE(LoadTiffFile(path, preview, true));
            // The size is rounded down: 200 / 16 = 12 and 100 / 16 = 6. Preview pixel (11, 5) must
            // equal full pixel (176, 80).
            if (QByteArray(rows) == "1") {
                EXPECT_EQ(read.Params.Width, 12);
                EXPECT_EQ(read.Params.Height, 6);
                ASSERT_EQ(preview.size(), QSize(12, 6));
                for (int y = 0; y < 6; ++y)
                    for (int x = 0; x < 12; ++x)
                        ASSERT_EQ(preview.pixel(x, y), full.pixel(16 * x, 16 * y)) << x << "," << y;
            } else {
                // Eight-row strips are not subsampled. The preview is the whole page, pixel for
                // pixel.
                EXPECT_EQ(preview.size(), QSize(200, 100));
                EXPECT_EQ(preview, full);
            }
        }
    }
}

TEST_F(TiffReaderTest, MultiPageFiles)
{
    REQUIRE_TOOLS("convert");
    const QString second = m_dir.filePath(QStringLiteral("second.ppm"));
    ASSERT_TRUE(SourcePicture(20, 10).save(second, "PPM"));
    const QString path = Path("multi.tif");
    // Two input pictures make a two-page file: 67 by 45 first, then 20 by 10.
    ASSERT_TRUE(RunTool(QStringLiteral("convert"), {m_source, second, QStringLiteral("-depth"), QStringLiteral("8"),
                                                QStringLiteral("-compress"), QStringLiteral("None"), path}));
    const TRead first = ReadPage(path, 0);
    EXPECT_EQ(first.PageCount, 2);
    EXPECT_EQ(first.Bitmap.size(), QSize(67, 45));
    // Convert writes PageNumber as two SHORTs inside the entry.
    EXPECT_EQ(first.Params.PageNumber[0], 0);
    EXPECT_EQ(first.Params.PageNumber[1], 2);
    const TRead page1 = ReadPage(path, 1);
    EXPECT_FALSE(page1.Aborted);
    EXPECT_EQ(page1.PageCount, 2);
    EXPECT_EQ(page1.Bitmap.size(), QSize(20, 10));
    EXPECT_EQ(page1.Params.PageNumber[0], 1);
    EXPECT_EQ(page1.Params.PageNumber[1], 2);
    // The "[1]" suffix makes Reference decode the second page of the file.
    EXPECT_EQ(Samples(page1.Bitmap), Reference(path + QStringLiteral("[1]"), "rgb"));

    // A page beyond the last: the count, no abort, the bitmap as it was.
    TExifFile file;
    ASSERT_TRUE(file.Open(path));
    // The bitmap is filled red so that any write to it would show in the comparison below.
    QImage bitmap(3, 3, QImage::Format_BGR888);
    bitmap.fill(Qt::red);
    const QImage before = bitmap;
    std::atomic<bool> aborting {false};
    TDecodeProgress progress;
    progress.Aborting = &aborting;
    TTiffParams params;
    params.PageIndex = 2;
    int pageCount = 0;
    // PageIndex 2 asks for a third page that a two-page file lacks.
    ReadTiffStream(bitmap, file, 0, pageCount, params, progress, false, false);
    // The chain is still counted in full. The abort flag stays false and the bitmap is left alone.
    EXPECT_EQ(pageCount, 2);
    EXPECT_FALSE(aborting.load());
    EXPECT_EQ(bitmap, before);
}

TEST_F(TiffReaderTest, RefusesLzwAndTiledPages)
{
    REQUIRE_TOOLS("convert", "tiffcp");
    // LZW from convert, plus tiled pages made by tiffcp -t, with and without Deflate.
    for (const auto& [name, convert, tiffcp] : {std::tuple {"lzw", "-depth 8 -compress LZW", ""},
                                               std::tuple {"tiled", "-depth 8 -compress None", "-t"},
                                               std::tuple {"tiled-zip", "-depth 8 -compress None", "-t -c zip"}}) {
        SCOPED_TRACE(name);
        const QString path = Make(name, Args(convert), Args(tiffcp));
        ASSERT_FALSE(path.isEmpty());
        const TRead read = ReadPage(path);
        // The page is refused, but only after its header fields were read: PageCount and Width are
        // still filled in.
        EXPECT_TRUE(read.Aborted);
        EXPECT_EQ(read.PageCount, 1);
        EXPECT_EQ(read.Params.Width, 67);
        QImage bitmap;
        EXPECT_FALSE(LoadTiffFile(path, bitmap, false));
        // A refused load leaves the caller's bitmap null.
        EXPECT_TRUE(bitmap.isNull());
    }
}

// Pages put together here: values as libtiff stores them (inside the entry when they fit), fields
// the reader reports, and the rules for damaged and hostile files.
class TiffBuiltTest : public ::testing::Test {
protected:
    // A failed write is recorded by EXPECT, but the path is still returned, so the test goes on.
    QString Write(const QByteArray& bytes, const char* name = "built.tif")
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(WriteTestFile(path, bytes));
        return path;
    }
    QTemporaryDir m_dir;
};

// Copies the first width * 3 bytes of each scanline of SourcePicture. The result is packed rows
// with no line padding, in the form the built strips and Samples use.
QByteArray RgbSamples(int width, int height)
{
    const QImage picture = SourcePicture(width, height);
    QByteArray samples;
    for (int y = 0; y < height; ++y)
        samples.append(reinterpret_cast<const char*>(picture.constScanLine(y)), width * 3);
    return samples;
}

TEST_F(TiffBuiltTest, FieldsAndValuesHeldInTheEntry)
{
    const QByteArray samples = RgbSamples(9, 6);
    for (bool intel : {true, false}) {
        SCOPED_TRACE(intel ? "II" : "MM");
        TTiffBuilder b = RgbPage(9, 6, samples, 4, intel);
        // Tag 297 gives PageNumber 3 of 7, and the reader reports tag 285's text as DocumentName.
        // The resolutions are 100/1 and 300/2.
        b.Shorts(297, {3, 7}).Text(285, "abc").Text(270, "A description").Rational(282, 100, 1).Rational(283, 300, 2);
        // ResolutionUnit 3 is centimetres. So DpiX = 100 * 2.54 = 254, and DpiY = 150 * 2.54 =
        // 381.
        b.Shorts(296, {3});
        QByteArray bytes = b.Build();
        // Byte 2 belongs to the version word, which then reads 42 in neither byte order. Both the
        // II and MM files are still read.
        bytes[2] = 0x2B;  // not 42: read all the same
        const TRead read = ReadPage(Write(bytes));
        EXPECT_FALSE(read.Aborted);
        EXPECT_EQ(read.Params.PageNumber[0], 3);
        EXPECT_EQ(read.Params.PageNumber[1], 7);
        EXPECT_EQ(read.Params.DocumentName, "abc");
        EXPECT_EQ(read.Params.ImageDescription, "A description");
        EXPECT_EQ(read.Params.DpiX, 254);
        EXPECT_EQ(read.Params.DpiY, 381);
        EXPECT_EQ(read.Params.BitsPerSample, 8);
        EXPECT_EQ(read.Params.SamplesPerPixel, 3);
        EXPECT_EQ(read.Params.PlanarConfiguration, 1);
        EXPECT_EQ(Samples(read.Bitmap), samples);
    }
    // No resolution: the screen's.
    TTiffParams params;
    // A page with no resolution tags at all, whose DPI must equal a default-built TTiffParams'
    // ScreenDpi.
    const TRead read = ReadPage(Write(RgbPage(9, 6, samples, 6).Build()));
    EXPECT_EQ(read.Params.DpiX, params.ScreenDpi);
    EXPECT_EQ(read.Params.DpiY, params.ScreenDpi);
    EXPECT_EQ(read.Params.ColorMap.size(), 0);
}

TEST_F(TiffBuiltTest, SixteenBitGreyScalesWithoutWrapping)
{
    for (const auto& [software, expected] :
         {std::pair {QByteArray("Look@Molli v1.1 build"), QByteArray::fromHex("00ff80ffff")},
          std::pair {QByteArray("Other"), QByteArray::fromHex("000f08ff10")}}) {
        TTiffBuilder b;
        // Five 16-bit grey samples in one row. Only the Software text (tag 305) differs between
        // the two runs.
        b.Longs(256, {5}).Longs(257, {1}).Shorts(258, {16}).Shorts(259, {1}).Shorts(262, {1}).Text(305, software);
        // Read little-endian, the samples are 0x0000, 0x0FFF, 0x0800, 0xFFFF and 0x1000. For other
        // Software the reader keeps the high byte: 00 0f 08 ff 10. For the first text it divides
        // by 16 and caps at 255. So 0x0800 gives 0x80, and 0x1000 gives 255 rather than wrapping
        // to 0.
        b.Strips({QByteArray::fromHex("0000ff0f0008ffff0010")});
        const TRead read = ReadPage(Write(b.Build()));
        ASSERT_FALSE(read.Aborted) << software.constData();
        EXPECT_EQ(Samples(read.Bitmap, true), expected) << software.constData();
    }
}

TEST_F(TiffBuiltTest, StripsThatEndEarlyOrLieOutsideTheFileGiveZeros)
{
    const int width = 8, height = 6;
    const QByteArray samples = RgbSamples(width, height);
    // One row of zeros, 8 pixels times 3 bytes.
    const QByteArray rowZeros(width * 3, 0);
    // A byte count of 0 reads to the end of the file.
    {
        TTiffBuilder b = RgbPage(width, height, samples, height);
        QByteArray bytes = b.Build();
        // Finds the StripByteCounts entry: tag 279, type LONG, count 1. Its value sits 8 bytes
        // into the 12-byte entry, after the tag, type and count.
        const qsizetype count = bytes.indexOf(b.Number(279, 2) + b.Number(4, 2) + b.Number(1, 4));
        ASSERT_GT(count, 0);
        bytes.replace(count + 8, 4, b.Number(0, 4));
        const TRead read = ReadPage(Write(bytes));
        EXPECT_FALSE(read.Aborted);
        EXPECT_EQ(Samples(read.Bitmap), samples);
    }
    // The file cut inside the strip: the rows it holds, then zeros.
    {
        const QByteArray bytes = RgbPage(width, height, samples, height).Build();
        // Cuts 2 * 24 + 5 = 53 bytes from the end. Only the first three rows and the last two are
        // checked, and the partly kept fourth row is left unchecked.
        const TRead read = ReadPage(Write(bytes.left(bytes.size() - 2 * width * 3 - 5)));
        EXPECT_FALSE(read.Aborted);
        const QByteArray got = Samples(read.Bitmap);
        EXPECT_EQ(got.left(3 * width * 3), samples.left(3 * width * 3));
        EXPECT_EQ(got.right(2 * width * 3), rowZeros + rowZeros);
    }
    // A strip shorter than its rows, one far outside the file, one with a huge count.
    {
        TTiffBuilder b;
        b.Longs(256, {std::uint32_t(width)}).Longs(257, {std::uint32_t(height)}).Shorts(258, {8, 8, 8});
        // Two rows a strip gives three strips of 48 bytes each, with no compression tag.
        b.Shorts(262, {2}).Shorts(277, {3}).Longs(278, {2});
        // Strip 0 lies at an offset far past the file's end. Strip 1 claims four billion bytes.
        // Strip 2 holds only 10 of its 48 bytes.
        b.Longs(273, {0xFFFFFF00u, 8, 8}).Longs(279, {48, 4000000000u, 10});
        const TRead read = ReadPage(Write(b.Build()));
        EXPECT_FALSE(read.Aborted);
        ASSERT_EQ(read.Bitmap.size(), QSize(width, height));
        const QByteArray got = Samples(read.Bitmap);
        // Strip 0 gives nothing, so rows 0 and 1 are zeros.
        EXPECT_EQ(got.left(2 * width * 3), rowZeros + rowZeros);
        // Row 5 ends strip 2. Its last 24 - 10 = 14 bytes are past anything the 10-byte strip
        // could fill, so they must be zeros.
        EXPECT_EQ(got.right(width * 3 - 10), QByteArray(width * 3 - 10, 0));
    }
}

TEST_F(TiffBuiltTest, HostilePagesFailCleanly)
{
    const QByteArray samples = RgbSamples(4, 4);
    // Builds a one-strip page with three samples a pixel. The strip always holds the 48 bytes of
    // the 4 by 4 samples, whatever the declared size.
    auto page = [&](std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> bits = {8, 8, 8},
                    std::uint32_t photometric = 2) {
        TTiffBuilder b;
        b.Longs(256, {width}).Longs(257, {height}).Shorts(258, bits).Shorts(262, {photometric}).Shorts(277, {3});
        b.Strips({samples});
        return b;
    };
    TTiffBuilder differingBits = page(4, 4, {8, 8, 16});
    TTiffBuilder palette;
    // An 8-bit palette needs 3 * 256 ColorMap values, but only 3 * 255 are given.
    palette.Longs(256, {4}).Longs(257, {4}).Shorts(258, {8}).Shorts(262, {3}).Shorts(320, std::vector<std::uint32_t>(3 * 255, 0x8000));
    palette.Strips({samples.left(16)});
    TTiffBuilder ycbcr = page(4, 4, {8, 8, 8}, 6);
    // Tag 530 declares YCbCr subsampling of 4 by 2, which this reader does not take.
    ycbcr.Shorts(530, {4, 2});
    TTiffBuilder strips = page(4, 4);
    strips.Raw(273, 4, 0x40000000u, 8).Raw(279, 4, 0x40000000u, 8);
    // An IFD of 60000 entries, each the same long text: each tag is read once, not the file over and
    // over. (It has no size: refused.)
    TTiffBuilder texts = page(4, 4);
    texts.Text(270, QByteArray(300000, 'x'));
    QByteArray repeatedTexts = texts.Build();
    {
        // Finds the ImageDescription entry (tag 270, type ASCII) and keeps its 12 bytes. Every
        // copy then points at the same 300000-byte text.
        const QByteArray entry = repeatedTexts.mid(repeatedTexts.indexOf(texts.Number(270, 2) + texts.Number(2, 2)), 12);
        // The new IFD starts at the file's current end.
        const std::uint32_t ifd = std::uint32_t(repeatedTexts.size());
        repeatedTexts += texts.Number(60000, 2) + entry.repeated(60000) + texts.Number(0, 4);
        // Bytes 4 to 7 of the header hold the first IFD's offset. They now point at the repeated
        // entries.
        repeatedTexts.replace(4, 4, texts.Number(ifd, 4));
    }
    TTiffBuilder entries = page(4, 4);
    QByteArray manyEntries = entries.Build();
    // Bytes 8 and 9 are the first IFD's entry count, now 65535, which runs far past the file's
    // end. The page is still read.
    manyEntries[8] = char(0xFF);
    manyEntries[9] = char(0xFF);
    const struct {
        const char* name;
        QByteArray bytes;
        bool aborted;
        int pageCount;
        // Passed both to ReadPage and to TReadControl.MaxPixels. Only two cases change it.
        std::uint64_t maxPixels = 200'000'000;
    } cases[] = {
        {"byte order", QByteArray("XX*\0\x08\0\0\0", 8) + page(4, 4).Build().mid(8), true, 0},
        {"header only", QByteArray("II*\0", 4), true, 0},
        {"ifd outside", QByteArray("II*\0\xff\xff\0\0", 8), false, 0},
        {"differing bits", differingBits.Build(), true, 1},
        {"width over 65535", page(70000, 4).Build(), true, 1},
        {"over max pixels", page(20000, 20000).Build(), true, 1, 1'000'000},
        {"over 1 GiB", page(65535, 65535).Build(), true, 1, ~std::uint64_t(0)},
        {"zero height", page(4, 0).Build(), true, 1},
        {"palette without its whole map", palette.Build(), true, 1},
        {"subsampling 4 x 2", ycbcr.Build(), true, 1},
        {"huge strip counts", strips.Build(), false, 1},
        {"65535 entries", manyEntries, false, 1},
        {"60000 long texts", repeatedTexts, true, 1},
        {"self-pointing", page(4, 4).LastNext(8).Build(), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(c.bytes);
        const TRead read = ReadPage(path, 0, false, false, c.maxPixels);
        EXPECT_EQ(read.Aborted, c.aborted);
        EXPECT_EQ(read.PageCount, c.pageCount);
        // Any refusal, or a file with no page, leaves ReadPage's bitmap null.
        if (c.aborted || c.pageCount == 0) {
            EXPECT_TRUE(read.Bitmap.isNull());
        }
        QImage bitmap;
        TReadControl control;
        control.MaxPixels = c.maxPixels;
        const bool loaded = LoadTiffFile(path, bitmap, false, control);
        // LoadTiffFile succeeds exactly when ReadPage neither aborted nor found zero pages. It
        // leaves a bitmap only when it succeeds.
        EXPECT_EQ(loaded, !c.aborted && c.pageCount > 0);
        EXPECT_EQ(bitmap.isNull(), !loaded);
    }
    // An IFD pointing back at an earlier one ends the chain there.
    TTiffBuilder loop = page(4, 4);
    loop.NextPage().Longs(256, {2}).Longs(257, {2}).Shorts(258, {8, 8, 8}).Shorts(262, {2}).Shorts(277, {3});
    // The second page's next-IFD offset points back at offset 8, the first IFD. Counting stops
    // there at 2 instead of looping.
    loop.Strips({samples.left(12)}).LastNext(8);
    EXPECT_EQ(ReadPage(Write(loop.Build())).PageCount, 2);
    // A chain of 5000 empty IFDs is followed for its first 4096.
    QByteArray chain("II*\0\x08\0\0\0", 8);
    for (std::uint32_t i = 0; i < 5000; ++i)
        chain += loop.Number(0, 2) + loop.Number(i + 1 < 5000 ? 8 + 6 * (i + 1) : 0, 4);
    // Only the first 4096 IFDs of the chain are counted.
    EXPECT_EQ(ReadPage(Write(chain)).PageCount, 4096);
}

// YCbCr data units of each supported subsampling, against libtiff's conversion.
TEST_F(TiffBuiltTest, YCbCrSubsampling)
{
    REQUIRE_TOOLS("convert", "tiff2rgba");
    const int width = 7, height = 6;
    for (const auto& [h, v] : {std::pair {2, 1}, std::pair {2, 2}, std::pair {1, 1}}) {
        SCOPED_TRACE(std::to_string(h) + "x" + std::to_string(v));
        // A unit covers h by v pixels, and a partial unit at the edge counts whole. For 2 by 2
        // that is 4 * 3 = 12 units on a 7 by 6 page.
        const int units = (width + h - 1) / h * ((height + v - 1) / v);
        QByteArray data;
        std::uint32_t seed = 7;
        // Each unit holds h * v luma bytes, then one Cb and one Cr byte. For 2 by 2 that is 12 * 6
        // = 72 bytes.
        for (int i = 0; i < units * (h * v + 2); ++i) {
            // A fixed linear congruential sequence, so every run gets the same data. Values fall
            // in 40 to 209.
            seed = seed * 1103515245u + 12345u;
            data += char(40 + (seed >> 16) % 170);
        }
        TTiffBuilder b;
        b.Longs(256, {width}).Longs(257, {height}).Shorts(258, {8, 8, 8}).Shorts(262, {6}).Shorts(277, {3});
        // Rows per strip equal the height, so the whole page is the one strip.
        b.Shorts(530, {std::uint32_t(h), std::uint32_t(v)}).Longs(278, {std::uint32_t(height)});
        b.Strips({data});
        const QString path = Write(b.Build());
        const TRead read = ReadPage(path);
        ASSERT_FALSE(read.Aborted);
        // Compared against tiff2rgba's conversion, allowing up to 2 in each sample.
        EXPECT_LE(MaxDifference(Samples(read.Bitmap), ReferenceRgba(path)), 2);
    }
}

TEST_F(TiffBuiltTest, CieLabExtremes)
{
    TTiffBuilder b;
    b.Longs(256, {3}).Longs(257, {1}).Shorts(258, {8, 8, 8}).Shorts(262, {8}).Shorts(277, {3});
    // Three pixels of L, a and b: full L (white), all zeros (black), then L 0x80 with a = 0x50
    // read as a positive signed byte.
    b.Strips({QByteArray::fromHex("ff0000" "000000" "80" "50" "00")});
    const TRead read = ReadPage(Write(b.Build()));
    ASSERT_FALSE(read.Aborted);
    // The reader reports 7 for a page whose tag gives 8.
    EXPECT_EQ(read.Params.Photometric, 7);
    // Full L must come out white to within 1 in each channel.
    for (int c : {qRed(read.Bitmap.pixel(0, 0)), qGreen(read.Bitmap.pixel(0, 0)), qBlue(read.Bitmap.pixel(0, 0))})
        EXPECT_GE(c, 254);
    EXPECT_EQ(read.Bitmap.pixel(1, 0), qRgb(0, 0, 0));
    // Positive a: redder than it is green.
    EXPECT_GT(qRed(read.Bitmap.pixel(2, 0)), qGreen(read.Bitmap.pixel(2, 0)) + 40);
}

// Old-style JPEG: a page whose one strip is a whole JPEG.
TEST_F(TiffBuiltTest, OldStyleJpegInOneStrip)
{
    const int width = 48, height = 32;
    // Smooth ramps: what the JPEG keeps closely.
    std::vector<std::uint8_t> pixels;
    // Every ramp stays within a byte: blue goes up to 40 + 3 * 47 = 181, and green goes down to
    // 200 - 4 * 31 = 76.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {std::uint8_t(40 + 3 * x), std::uint8_t(200 - 4 * y), std::uint8_t(90 + x + y)});
    const QByteArray rgb(reinterpret_cast<const char*>(pixels.data()), qsizetype(pixels.size()));
    exif_test::TPicture picture;
    picture.width = width;
    picture.height = height;
    picture.quality = 95;
    const QByteArray jpeg = exif_test::Encode(picture, pixels);
    TTiffBuilder b;
    // Compression 6 (old-style JPEG) with YCbCr photometric. The strip is a complete JPEG stream.
    b.Longs(256, {width}).Longs(257, {height}).Shorts(258, {8, 8, 8}).Shorts(259, {6}).Shorts(262, {6}).Shorts(277, {3});
    b.Strips({jpeg});
    const QString path = Write(b.Build());
    const TRead read = ReadPage(path);
    ASSERT_FALSE(read.Aborted);
    EXPECT_EQ(read.Params.Compression, 6);
    ASSERT_EQ(read.Bitmap.size(), QSize(width, height));
    const QByteArray got = Samples(read.Bitmap);
    ASSERT_EQ(got.size(), rgb.size());
    double total = 0;
    for (qsizetype i = 0; i < got.size(); ++i)
        total += std::abs(int(uchar(got[i])) - int(uchar(rgb[i])));
    // The mean absolute difference per sample must stay under 3, since JPEG is lossy at quality
    // 95.
    EXPECT_LT(total / double(got.size()), 3);
    QImage loaded;
    EXPECT_TRUE(LoadTiffFile(path, loaded, true));

    // The camera fixture's first page is such a page, its JPEG cut to a few bytes: sized, then refused.
    const QString cr2 = QStringLiteral(ORVI_FIXTURES "/CanonRaw.cr2");
    // With the fourth argument set, the camera fixture's first page reports its size and
    // compression without an abort. A plain ReadPage of it aborts.
    const TRead params = ReadPage(cr2, 0, false, true);
    EXPECT_FALSE(params.Aborted);
    EXPECT_EQ(params.Params.Width, 1536);
    EXPECT_EQ(params.Params.Height, 1024);
    EXPECT_EQ(params.Params.Compression, 6);
    EXPECT_GE(params.PageCount, 2);
    EXPECT_TRUE(ReadPage(cr2).Aborted);
    EXPECT_FALSE(LoadTiffFile(cr2, loaded, false));
}

}  // namespace

namespace {

// Pages of a megabyte and more: Deflate and PackBits strips are shared out among threads.
TEST_F(TiffReaderTest, LargePagesAndProgress)
{
    REQUIRE_TOOLS("convert", "tiffcp");
    const QString source = m_dir.filePath(QStringLiteral("large.ppm"));
    // 700 * 520 * 3 = 1,092,000 bytes, over a megabyte, so strips are decoded on several threads.
    ASSERT_TRUE(SourcePicture(700, 520).save(source, "PPM"));
    const QString plain = Path("large.tif");
    ASSERT_TRUE(RunTool(QStringLiteral("convert"), {source, QStringLiteral("-depth"), QStringLiteral("8"),
                                                    QStringLiteral("-compress"), QStringLiteral("None"), plain}));
    const QByteArray reference = Reference(plain, "rgb");
    // Deflate with the predictor, PackBits, Deflate with one row a strip, and uncompressed, each
    // with its own rows per strip.
    for (const char* tiffcp : {"-c zip:2 -r 3", "-c packbits -r 16", "-c zip -r 1", "-c none -r 5"}) {
        SCOPED_TRACE(tiffcp);
        const QString path = Path("large-copy.tif");
        ASSERT_TRUE(RunTool(QStringLiteral("tiffcp"), Args(tiffcp) + QStringList {plain, path}));
        QImage loaded;
        std::vector<int> percents;
        TReadControl control;
        control.OnProgress = [&](int percent) { percents.push_back(percent); };
        ASSERT_TRUE(LoadTiffFile(path, loaded, false, control));
        EXPECT_EQ(Samples(loaded), reference);
        ASSERT_FALSE(percents.empty());
        // Percentages never go down and finish at exactly 100.
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_EQ(percents.back(), 100);

        // Stopped half-way: the rows decoded stay, the rest are black; the load fails. (Strips decoded
        // side by side see the flag between batches of at most an eighth of the page or a strip for
        // each thread.)
        TExifFile file;
        ASSERT_TRUE(file.Open(path));
        std::atomic<bool> aborting {false};
        TDecodeProgress progress;
        progress.Aborting = &aborting;
        // Sets the abort flag once progress reaches 50, which the decoding threads then see.
        progress.OnProgress = [&](QObject*, int percent) {
            if (percent >= 50)
                aborting = true;
        };
        TTiffParams params;
        QImage bitmap;
        int pageCount = 0;
        ReadTiffStream(bitmap, file, 0, pageCount, params, progress, false, false);
        EXPECT_TRUE(aborting.load());
        // A stopped read leaves Decoded false, but the bitmap keeps the full page size.
        EXPECT_FALSE(params.Decoded);
        ASSERT_EQ(bitmap.size(), QSize(700, 520));
        const QByteArray got = Samples(bitmap);
        // The first 255 rows, each 2100 bytes, must match. That is just under half of the 520
        // rows.
        const qsizetype half = qsizetype(700) * 3 * 255;
        EXPECT_EQ(got.left(half), reference.left(half));
        // The last 8 rows were never decoded and stay black.
        EXPECT_EQ(got.right(700 * 3 * 8), QByteArray(700 * 3 * 8, 0));
        // An abort flag already set before the call makes LoadTiffFile fail.
        std::atomic<bool> stop {true};
        TReadControl stopped;
        stopped.Abort = &stop;
        EXPECT_FALSE(LoadTiffFile(path, loaded, false, stopped));
    }
}

}  // namespace

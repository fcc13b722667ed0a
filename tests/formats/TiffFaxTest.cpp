// Fax pages of the TIFF reader: Group 3 one- and two-dimensional and Group 4 written by libtiff's
// tiffcp (both bit orders, both photometric interpretations) against libtiff's decode, and a
// modified Huffman page put together code by code.
#include "formats/TiffReader.h"
#include "tests/formats/TiffTestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace tiff_test;

TEST(TiffFax, CodingsDecodeLikeLibtiff)
{
    if (!HasTools({"convert", "tiffcp"}))
        GTEST_SKIP() << "needs convert and tiffcp";
    QTemporaryDir dir;
    // A small page, and a page of over a megabyte whose strips are decoded side by side.
    const QString sources[2] = {dir.filePath(QStringLiteral("source.ppm")), dir.filePath(QStringLiteral("big.ppm"))};
    const QSize sizes[2] = {{83, 40}, {3203, 2700}};
    for (int s = 0; s < 2; ++s)
        ASSERT_TRUE(SourcePicture(sizes[s].width(), sizes[s].height()).save(sources[s], "PPM"));
    const struct {
        const char* name;
        const char* polarity;
        const char* tiffcp;
        int compression;  // the reader's code
        int source;       // index into sources
    } cases[] = {
        {"g3", "min-is-white", "-c g3", 2, 0},
        {"g3-2d", "min-is-white", "-c g3:2d", 3, 0},
        {"g3-2d-fill", "min-is-white", "-c g3:2d:fill -r 9", 3, 0},
        {"g4", "min-is-white", "-c g4", 4, 0},
        {"g4-lsb-first", "min-is-white", "-f lsb2msb -c g4", 4, 0},
        {"g4-min-is-black", "min-is-black", "-c g4 -r 16", 4, 0},
        {"g3-min-is-black-lsb-first", "min-is-black", "-f lsb2msb -c g3", 2, 0},
        {"big-g3-2d-min-is-black-strips", "min-is-black", "-c g3:2d -r 13", 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = sources[c.source];
        const QSize size = sizes[c.source];
        const QString plain = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral("-plain.tif"));
        ASSERT_TRUE(RunTool(QStringLiteral("convert"),
                            {source, QStringLiteral("-threshold"), QStringLiteral("50%"), QStringLiteral("-depth"),
                             QStringLiteral("1"), QStringLiteral("-define"),
                             QStringLiteral("quantum:polarity=") + QString::fromLatin1(c.polarity),
                             QStringLiteral("-compress"), QStringLiteral("None"), plain}));
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".tif"));
        ASSERT_TRUE(RunTool(QStringLiteral("tiffcp"),
                            QString::fromLatin1(c.tiffcp).split(u' ') + QStringList {plain, path}));
        const QByteArray reference = Reference(path, "gray");
        ASSERT_EQ(reference.size(), size.width() * size.height());

        const TRead read = ReadPage(path);
        EXPECT_FALSE(read.Aborted);
        EXPECT_EQ(read.Params.Compression, c.compression);
        EXPECT_EQ(read.Bitmap.format(), QImage::Format_Mono);
        EXPECT_EQ(MaxDifference(Samples(read.Bitmap, true), reference), 0);
        QImage loaded;
        ASSERT_TRUE(LoadTiffFile(path, loaded, false));
        EXPECT_EQ(MaxDifference(Samples(loaded, true), reference), 0);
    }
}

// Modified Huffman: each row its own codes from a byte boundary, no EOLs. Rows of 16: 8 white and
// 8 black; 16 white; a white run of 0 and 16 black.
TEST(TiffFax, ModifiedHuffman)
{
    TTiffBuilder b;
    b.Longs(256, {16}).Longs(257, {3}).Shorts(258, {1}).Shorts(259, {2}).Shorts(262, {0});
    b.Strips({QByteArray::fromHex("98a0" "a8" "3505c0")});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mh.tif"));
    ASSERT_TRUE(WriteTestFile(path, b.Build()));
    const TRead read = ReadPage(path);
    ASSERT_FALSE(read.Aborted);
    EXPECT_EQ(read.Params.Compression, 1);
    ASSERT_EQ(read.Bitmap.format(), QImage::Format_Mono);
    // White is 1 in the bitmap: the decoder's rows unchanged for a white-is-zero page.
    const QByteArray expected = QByteArray::fromHex("ff00" "ffff" "0000");
    QByteArray bits;
    for (int y = 0; y < 3; ++y)
        bits.append(reinterpret_cast<const char*>(read.Bitmap.constScanLine(y)), 2);
    EXPECT_EQ(bits, expected);
}

}  // namespace

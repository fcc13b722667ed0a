// The bitmap reader against Qt's: the same pixels for every kind of bitmap made here, row by row in
// any order the caller wants, and refusals of what it does not read.
#include "formats/BmpReader.h"

#include "tests/HostilePictures.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <vector>

namespace {

using hostile::Bitmap;
using hostile::Le;

// Rows of Stride bytes with Pattern(x, y) values, bottom row first.
QByteArray Rows(int height, int stride, int seed)
{
    QByteArray data;
    for (int r = 0; r < height; ++r)
        for (int i = 0; i < stride; ++i)
            data += char((i * 29 + r * 13 + seed) & 0xFF);
    return data;
}

// Bytes taken modulo Count.
QByteArray Within(QByteArray bytes, int count)
{
    for (char& b : bytes)
        b = char(uchar(b) % count);
    return bytes;
}

// The picture Qt reads from Bytes, as blue, green, red laid on white.
QImage QtPicture(const QByteArray& bytes)
{
    QImage image = QImage::fromData(bytes, "BMP");
    if (image.isNull())
        return image;
    image = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(image.size(), QImage::Format_BGR888);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* p = out.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 3) {
            const unsigned a = unsigned(qAlpha(in[x]));
            const unsigned c[3] = {unsigned(qBlue(in[x])), unsigned(qGreen(in[x])), unsigned(qRed(in[x]))};
            for (int k = 0; k < 3; ++k)
                p[k] = uchar((c[k] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    return out;
}

// What the reader gives for every row, or a null picture when it refuses.
QImage Read(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    TBmpReader reader;
    if (!reader.Open(buffer, 200'000'000))
        return QImage();
    QImage picture(reader.Width(), reader.Height(), QImage::Format_BGR888);
    picture.fill(Qt::magenta);
    if (!reader.ReadRows([&](int y) { return picture.scanLine(y); }, [](int) { return true; }))
        return QImage();
    return picture;
}

TEST(BmpReader, ReadsEveryKindAsQtDoes)
{
    // Fields narrower than 8 bits are scaled to the full range; Qt multiplies them (5 bits by 8), so
    // its white is 248.
    const struct {
        const char* what;
        QByteArray bytes;
        int tolerance = 0;
    } cases[] = {
        {"1 bit", Bitmap(13, 5, 1, 0, Rows(5, 4, 1), 2)},
        {"4 bits", Bitmap(7, 6, 4, 0, Rows(6, 4, 2), 16)},
        {"8 bits", Bitmap(9, 4, 8, 0, Rows(4, 12, 3), 256)},
        {"8 bits, short palette", Bitmap(9, 4, 8, 0, Within(Rows(4, 12, 4), 40), 40)},
        {"16 bits 555", Bitmap(5, 3, 16, 0, Rows(3, 12, 5)), 8},
        {"16 bits 565", Bitmap(5, 3, 16, 3, Rows(3, 12, 6), 0, {0xF800, 0x07E0, 0x001F}), 8},
        // More pixels than 16-bit values: the pixels are looked up in a table of every value.
        {"16 bits 555, large", Bitmap(400, 200, 16, 0, Rows(200, 800, 11)), 8},
        {"16 bits 565, large", Bitmap(400, 200, 16, 3, Rows(200, 800, 12), 0, {0xF800, 0x07E0, 0x001F}), 8},
        {"24 bits", Bitmap(11, 7, 24, 0, Rows(7, 36, 7))},
        {"24 bits top-down", Bitmap(11, -7, 24, 0, Rows(7, 36, 8))},
        {"32 bits", Bitmap(6, 4, 32, 0, Rows(4, 24, 9))},
        {"32 bits with alpha", Bitmap(6, 4, 32, 3, Rows(4, 24, 10), 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 124)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage want = QtPicture(c.bytes);
        ASSERT_FALSE(want.isNull());
        const QImage got = Read(c.bytes);
        ASSERT_EQ(got.size(), want.size());
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width() * 3; ++x)
                ASSERT_NEAR(got.constScanLine(y)[x], want.constScanLine(y)[x], c.tolerance) << x / 3 << "," << y;
    }
}

// Run-length coded pictures: runs, absolute runs, moves, the ends of rows and of the picture. The
// pixels the data leaves out take palette entry 0 (Qt leaves them as its memory was).
TEST(BmpReader, RunLengthCodedPicturesDecode)
{
    const struct {
        const char* what;
        int width, bits, compression;
        QByteArray data;
        std::vector<std::vector<int>> rows;  // palette indices, bottom row first
    } cases[] = {
        {"RLE8", 10, 8, 1,
         QByteArray::fromHex("0503" "0004" "0a0b0c0d" "0000" "0207" "0003" "010203" "00" "0002" "0201" "0109" "0000"
                             "0401" "0001"),
         {{3, 3, 3, 3, 3, 10, 11, 12, 13, 0},
          {7, 7, 1, 2, 3, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 9, 0, 0},
          {1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
          std::vector<int>(10, 0),
          std::vector<int>(10, 0)}},
        {"RLE4", 8, 4, 2,
         QByteArray::fromHex("0412" "0003" "1230" "0000" "0834" "0000" "0002" "0300" "0256" "0000" "0001"),
         {{1, 2, 1, 2, 1, 2, 3, 0}, {3, 4, 3, 4, 3, 4, 3, 4}, {0, 0, 0, 5, 6, 0, 0, 0}, std::vector<int>(8, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int height = int(c.rows.size());
        const QImage picture = Read(Bitmap(c.width, height, c.bits, c.compression, c.data, 16));
        ASSERT_EQ(picture.size(), QSize(c.width, height));
        for (int r = 0; r < height; ++r) {
            const std::vector<int>& indices = c.rows[std::size_t(r)];
            for (int x = 0; x < c.width; ++x) {
                const int i = indices[std::size_t(x)];
                const uchar* p = picture.constScanLine(height - 1 - r) + 3 * x;
                EXPECT_EQ(p[0], uchar(i * 37)) << x << "," << r;
                EXPECT_EQ(p[1], uchar(255 - i * 11)) << x << "," << r;
                EXPECT_EQ(p[2], uchar(i * 5 + 9)) << x << "," << r;
            }
        }
    }
}

// An index beyond a short palette is black.
TEST(BmpReader, IndicesBeyondThePaletteAreBlack)
{
    const QImage picture = Read(Bitmap(2, 1, 8, 0, QByteArray::fromHex("01070000"), 2));
    ASSERT_EQ(picture.size(), QSize(2, 1));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(picture.constScanLine(0)), 6), QByteArray::fromHex("25f40e000000"));
}

// Only the rows the caller wants are read, in file order; the read stops when the caller says so.
TEST(BmpReader, RowsComeInFileOrderAndCanBeSkipped)
{
    for (int height : {6, -6}) {
        QByteArray bytes = Bitmap(4, height, 24, 0, Rows(6, 12, 1));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TBmpReader reader;
        ASSERT_TRUE(reader.Open(buffer, 100));
        std::vector<int> order, filled;
        std::vector<unsigned char> row(12);
        EXPECT_FALSE(reader.ReadRows([&](int y) { return y % 2 ? row.data() : nullptr; },
                                     [&](int y) {
                                         order.push_back(y);
                                         return order.size() < 4;
                                     }));
        const std::vector<int> want = height > 0 ? std::vector<int> {5, 4, 3, 2} : std::vector<int> {0, 1, 2, 3};
        EXPECT_EQ(order, want);
    }
}

// Headers of kinds not read, sizes beyond the limits and pixel data shorter than declared are
// refused before any row is read.
TEST(BmpReader, RefusesWhatItCannotRead)
{
    const QByteArray good = Bitmap(8, 8, 24, 0, Rows(8, 24, 1));
    ASSERT_FALSE(Read(good).isNull());
    const struct {
        const char* what;
        QByteArray bytes;
        std::uint64_t maxPixels;
    } cases[] = {
        {"not a bitmap", QByteArray("GIF89a") + good.mid(6), 1000},
        {"cut in the header", good.left(30), 1000},
        {"over the pixel limit", good, 63},
        {"declares more rows than it holds", hostile::BmpDeclaring(14142, 14142), 200'000'000},
        {"one row short", good.chopped(24), 1000},
        {"zero width", Bitmap(0, 8, 24, 0, Rows(8, 24, 1)), 1000},
        {"wider than 65535", Bitmap(70000, 1, 8, 0, Rows(1, 70000, 1), 2), 200'000'000},
        {"RLE8 stored top-down", Bitmap(4, -4, 8, 1, QByteArray::fromHex("04010001"), 2), 1000},
        {"RLE8 of 24 bits", Bitmap(4, 4, 24, 1, QByteArray::fromHex("04010001")), 1000},
        {"JPEG inside", Bitmap(4, 4, 24, 4, QByteArray(64, 'j')), 1000},
        {"2 planes", good.left(26) + char(2) + good.mid(27), 1000},
    };
    for (const auto& c : cases) {
        QByteArray copy = c.bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        TBmpReader reader;
        EXPECT_FALSE(reader.Open(buffer, c.maxPixels)) << c.what;
    }
}

}  // namespace

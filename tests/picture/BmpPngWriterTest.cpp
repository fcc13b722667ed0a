// BMP and PNG files we write read back pixel for pixel, through our reader and through ImageMagick,
// at every depth and coding the save options offer.
#include "formats/BmpWriter.h"
#include "formats/PngWriter.h"
#include "picture/ImageIO.h"
#include "tests/TestFile.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <random>

namespace {

// Noise with flat stretches longer than one run can hold.
QImage Pattern(int width, int height)
{
    // The generator is seeded from the size, so each size gives the same picture on every run.
    QImage p(width, height, QImage::Format_RGB888);
    std::mt19937 random(unsigned(width * 7 + height));
    for (int y = 0; y < height; ++y) {
        uchar* row = p.scanLine(y);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = y % 4 == 0 && x < 300 ? uchar(40 * c) : uchar(random());
    }
    return p;
}

// The picture in the form a writer takes for Bits: reduced to a palette for up to 8 bits.
QImage ForBits(const QImage& picture, int bits)
{
    // 1 bit gives a two-colour image. 4 bits maps to six colours, which fit a 16-entry palette. 8
    // bits lets Qt choose a palette of up to 256. Other depths keep the RGB picture.
    if (bits == 1)
        return picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    if (bits == 4)
        return picture.convertToFormat(QImage::Format_Indexed8, QList<QRgb>{0xFF000000, 0xFFFF0000, 0xFF00FF00,
                                                                            0xFF0000FF, 0xFFFFFFFF, 0xFF808080},
                                       Qt::ThresholdDither);
    if (bits == 8)
        return picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    return picture;
}

// Packed RGB bytes; with Bits 16 each sample keeps its top five bits only.
QByteArray PackedRgb(const QImage& picture, int bits)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    for (int y = 0; y < rgb.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    // Masking with 0xF8 makes pixels equal when they differ only in the three bits a 16-bit file
    // drops.
    if (bits == 16)
        for (char& b : bytes)
            b = char(uchar(b) & 0xF8);
    return bytes;
}

QByteArray MagickRgb(const QString& path)
{
    // Returns an empty array when convert is not installed, exits with an error, or runs longer
    // than 60 seconds. Otherwise it returns raw 8-bit RGB bytes written to standard output.
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        return {};
    QProcess p;
    p.start(convert, {path, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")});
    return p.waitForFinished(60000) && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

struct TSize {
    int width, height;
};
// The sizes cover a single pixel, odd widths that need row padding, and a width of 301, one pixel
// beyond the 300-pixel flat stretch.
const TSize kSizes[] = {{1, 1}, {3, 5}, {13, 2}, {301, 40}};

}  // namespace

TEST(BmpWriterTest, EveryDepthAndCodingReadsBack)
{
    const bool haveMagick = !QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty();
    TFiles files;
    for (const TSize& size : kSizes)
        for (const int bits : {1, 4, 8, 16, 24, 32})
            for (const bool rle : {false, true}) {
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << ", " << bits << " bits"
                                                << (rle ? ", RLE" : ""));
                const QImage picture = ForBits(Pattern(size.width, size.height), bits);
                const QByteArray bmp = EncodeBmp(picture, bits, rle);
                ASSERT_FALSE(bmp.isEmpty());
                // Byte 30 is the BMP compression field. It must read 1 (RLE8) for run-length
                // coding at 8 bits, 2 (RLE4) at 4 bits, and 0 otherwise, so RLE is not expected at
                // other depths.
                EXPECT_EQ(uchar(bmp[30]), rle && bits == 8 ? 1 : rle && bits == 4 ? 2 : 0);
                const QString path = files.Write(QStringLiteral("p.bmp"), bmp);
                QImage back;
                ASSERT_TRUE(LoadImageFile(path, back));
                EXPECT_TRUE(PackedRgb(back, bits) == PackedRgb(picture, bits));
                if (haveMagick)
                    EXPECT_TRUE(PackedRgb(QImage(reinterpret_cast<const uchar*>(MagickRgb(path).constData()),
                                                 size.width, size.height, size.width * 3, QImage::Format_RGB888),
                                          bits)
                                == PackedRgb(picture, bits))
                        << "ImageMagick reads other pixels";
            }
    const QImage photo = Pattern(4, 4);
    // Each of these must give an empty result. 8 bits needs a palette, which the RGB picture
    // lacks. 4 bits fails only when the 8-bit palette holds more than 16 colours. 12 bits is no
    // supported depth, and the null image is rejected.
    EXPECT_TRUE(EncodeBmp(photo, 8, false).isEmpty()) << "a 24-bit picture has no palette";
    EXPECT_TRUE(EncodeBmp(ForBits(photo, 8), 4, false).isEmpty() == (ForBits(photo, 8).colorCount() > 16));
    EXPECT_TRUE(EncodeBmp(photo, 12, false).isEmpty());
    EXPECT_TRUE(EncodeBmp(QImage(), 24, false).isEmpty());
}

TEST(PngWriterTest, EveryDepthAndChoiceReadsBack)
{
    const bool haveMagick = !QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty();
    TFiles files;
    for (const TSize& size : kSizes)
        for (const int bits : {1, 8, 24})
            for (const int filter : {0, 1, 2})
                for (const bool interlaced : {false, true}) {
                    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << ", " << bits << " bits, filter "
                                                    << filter << (interlaced ? ", interlaced" : ""));
                    const QImage picture = ForBits(Pattern(size.width, size.height), bits);
                    TPngWriteOptions options;
                    options.Filter = filter;
                    options.Interlaced = interlaced;
                    // The compression level follows the filter, so levels 0, 4 and 8 each get
                    // exercised.
                    options.Level = filter * 4;
                    const QByteArray png = EncodePng(picture, options);
                    ASSERT_FALSE(png.isEmpty());
                    // Byte 28 is the interlace method in the IHDR chunk, behind the 8-byte
                    // signature, the chunk length and type, and 12 bytes of fields.
                    EXPECT_EQ(uchar(png[28]), interlaced ? 1 : 0);
                    EXPECT_TRUE(png.contains("bKGD"));
                    const QString path = files.Write(QStringLiteral("p.png"), png);
                    QImage back;
                    ASSERT_TRUE(LoadImageFile(path, back));
                    EXPECT_TRUE(PackedRgb(back, bits) == PackedRgb(picture, bits));
                    if (haveMagick)
                        EXPECT_TRUE(MagickRgb(path) == PackedRgb(picture, bits)) << "ImageMagick reads other pixels";
                }
    // The abort flag is already set, so encoding must stop and return nothing.
    std::atomic<bool> abort{true};
    EXPECT_TRUE(EncodePng(Pattern(8, 8), {}, &abort).isEmpty());
    EXPECT_TRUE(EncodePng(QImage(), {}).isEmpty());
}

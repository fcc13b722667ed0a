// PCX files we write read back pixel for pixel, through our reader and through ImageMagick.
#include "formats/PcxReader.h"
#include "formats/PcxWriter.h"
#include "tests/TestFile.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace {

// A picture with noise, flat runs longer than a run can be, and bytes of 0xC0 and above.
QImage Pattern(int width, int height, unsigned seed)
{
    // The flat block covers bands of three rows (0–2, 6–8, …) over the first 100 columns, so each
    // plane gets a run of up to 100 equal bytes, and its values 0xC1 and 0xFF must be written as
    // runs even when they stand alone.
    QImage p(width, height, QImage::Format_RGB888);
    // A fixed seed per case makes every failure reproducible; the test uses width * 31 + height,
    // so 129x17 gives 4016.
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = p.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const bool flat = (y / 3) % 2 == 0 && x < 100;
            row[x * 3] = flat ? 0xC1 : uchar(random());
            row[x * 3 + 1] = flat ? 0xFF : uchar(random());
            row[x * 3 + 2] = flat ? 0x40 : uchar(x + y);
        }
    }
    return p;
}

bool SamePixels(const QImage& a, const QImage& b)
{
    // Both sides are converted to RGB888 first, so a paletted result compares with its source by
    // colour rather than by format or palette order.
    return a.size() == b.size() && a.convertToFormat(QImage::Format_RGB888) == b.convertToFormat(QImage::Format_RGB888);
}

// ImageMagick's reading of Path as raw RGB bytes; empty when it is not installed or fails.
QByteArray MagickRgb(const QString& path, QString* geometry)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    if (convert.isEmpty() || identify.isEmpty())
        return {};
    QProcess p;
    p.start(identify, {QStringLiteral("-format"), QStringLiteral("%wx%h"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    *geometry = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    // `rgb:-` writes headerless 8-bit RGB triples to standard output, row after row with no
    // padding, so 129x17 yields 129 * 17 * 3 = 6579 bytes.
    p.start(convert, {path, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

QByteArray PackedRgb(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    // Only width * 3 bytes of each scan line are copied, because QImage pads rows to four bytes: a
    // 129-pixel row holds 387 bytes in a 388-byte line.
    for (int y = 0; y < rgb.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return bytes;
}

}  // namespace

TEST(PcxWriterTest, RoundTripsPixelEqual)
{
    const bool haveMagick = !QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty();
    struct TCase {
        int width, height;
        bool paletted;  // 8-bit with palette instead of 24-bit
        bool rle;
    } const cases[] = {
        {1, 1, false, true}, {1, 1, true, true}, {3, 5, false, true}, {7, 2, true, true}, {129, 17, false, true},
        {64, 64, false, true}, {255, 3, true, true}, {2999, 2001, false, true},
        {1, 1, false, false}, {7, 2, true, false}, {129, 17, false, false}, {255, 3, true, false},
    };
    TFiles files;
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.paletted ? " paletted" : "")
                                    << (c.rle ? "" : " stored"));
        QImage picture = Pattern(c.width, c.height, unsigned(c.width * 31 + c.height));
        if (c.paletted)
            picture = picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        const QByteArray pcx = EncodePcx(picture, c.rle);
        // PCX header byte 2 is the encoding: 1 for run-length and 0 for stored.
        EXPECT_EQ(pcx[2], c.rle ? 1 : 0);
        ASSERT_FALSE(pcx.isEmpty());
        // Byte 65 is the plane count: one plane of palette indices, or three colour planes.
        EXPECT_EQ(uchar(pcx[65]), c.paletted ? 1 : 3);
        // Bytes 66–67 hold the little-endian bytes per plane line; a width of 129 is stored as
        // 130.
        EXPECT_EQ((uchar(pcx[66]) | uchar(pcx[67]) << 8) % 2, 0) << "rows are padded to even bytes";
        const QString path = files.Write(QStringLiteral("p.pcx"), pcx);
        ASSERT_FALSE(path.isEmpty());
        QImage back;
        ASSERT_TRUE(LoadPcxFile(path, back));
        EXPECT_TRUE(SamePixels(back, picture));
        // Only the 2999x2001 case, about six million pixels, is kept away from ImageMagick.
        if (haveMagick && c.width * c.height < 1'000'000) {
            QString geometry;
            const QByteArray rgb = MagickRgb(path, &geometry);
            EXPECT_EQ(geometry, QStringLiteral("%1x%2").arg(c.width).arg(c.height));
            EXPECT_TRUE(rgb == PackedRgb(picture)) << "ImageMagick reads other pixels";
        }
    }
    // The skip comes after the loop, so every case has still been checked against our reader.
    if (!haveMagick)
        GTEST_SKIP() << "ImageMagick is not installed: only our reader was checked";
}

TEST(PcxWriterTest, RefusesWhatItCannotWrite)
{
    EXPECT_TRUE(EncodePcx(QImage()).isEmpty());
    const QImage wide(65535, 1, QImage::Format_RGB888);
    // 65535 pixels padded to an even count would need 65536 bytes, one more than the 16-bit field
    // holds.
    EXPECT_TRUE(EncodePcx(wide).isEmpty()) << "the row byte count would not fit its field";
    // The flag is set before the call, so the encoder must give up at once.
    std::atomic<bool> abort{true};
    EXPECT_TRUE(EncodePcx(Pattern(8, 8, 1), true, &abort).isEmpty());
    const QImage widest(65534, 1, QImage::Format_RGB888);
    // 65534 is already even, so it is the widest row that fits.
    EXPECT_FALSE(EncodePcx(widest).isEmpty());
}

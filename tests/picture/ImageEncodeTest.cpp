// Pictures encoded for saving with the default options read back as they were (the lossless
// formats pixel for pixel).
#include "picture/PictureSave.h"
#include "picture/ImageIO.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

namespace {
bool EncodeImage(const QImage& picture, const QString& ext, QByteArray& out)
{
    return EncodePicture(picture, FormatOfExtension(ext), TSaveOptions{}, out);
}
} // namespace

TEST(ImageEncode, EveryFormatReadsBack)
{
    // Odd width (PCX pads its lines), runs longer than PCX's 63 and bytes at or above 0xC0.
    QImage picture(101, 37, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, x < 70 ? qRgba(200, 0xC1, 7, 0) : qRgba(x * 2, y * 6, (x * y) & 0xFF, 0));
    picture.setDotsPerMeterX(2835);
    picture.setDotsPerMeterY(2835);
    QTemporaryDir dir;
    const struct {
        const char* Ext;
        bool Lossless;
    } cases[] = {{"tif", true}, {"tiff", true}, {"pcx", true}, {"png", true}, {"bmp", true}, {"jpg", false}, {"jpeg", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ext);
        QByteArray bytes;
        ASSERT_TRUE(EncodeImage(picture, QLatin1String(c.Ext), bytes));
        const QString path = dir.filePath(QStringLiteral("out.") + QLatin1String(c.Ext));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QImage back;
        ASSERT_TRUE(LoadImageFile(path, back));
        ASSERT_EQ(back.size(), picture.size());
        if (!c.Lossless)
            continue;
        // The alpha is dropped: what is saved is the colours.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                ASSERT_EQ(back.pixel(x, y) & 0xFFFFFF, picture.pixel(x, y) & 0xFFFFFF) << x << "," << y;
    }
    QByteArray bytes;
    EXPECT_FALSE(EncodeImage(picture, QStringLiteral("gif"), bytes));
    EXPECT_FALSE(EncodeImage(QImage(), QStringLiteral("png"), bytes));
    EXPECT_TRUE(bytes.isEmpty());
}

// A page of only black and white saved at two colours is, byte for byte, the file of its dithered
// one-bit picture (Qt's conversion, which changes none of its pixels), in every format and every
// TIFF coding: packed without the dither, it saves as it always did.
TEST(ImageEncode, BlackAndWhitePageSavesAsItsDitheredPicture)
{
    QImage page(203, 37, QImage::Format_BGR888);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            std::memset(page.scanLine(y) + 3 * x, (x / (1 + y % 7) + y / 3) % 3 == 0 ? 0 : 255, 3);
    page.setDotsPerMeterX(23622);
    page.setDotsPerMeterY(23622);
    const QImage dithered = page.convertToFormat(QImage::Format_Mono, Qt::DiffuseDither);
    TSaveOptions options;
    options.Tiff.Colours = options.Bmp.Colours = options.Pcx.Colours = options.Png.Colours = TColourDepth {1, 1};
    const struct {
        const char* Name;
        TPictureFormat Format;
        int TiffCompression;
    } cases[] = {
        {"tiff", TPictureFormat::Tiff, 0},     {"tiff-mh", TPictureFormat::Tiff, 1},
        {"tiff-g3", TPictureFormat::Tiff, 2},  {"tiff-g3-2d", TPictureFormat::Tiff, 3},
        {"tiff-g4", TPictureFormat::Tiff, 4},  {"tiff-packbits", TPictureFormat::Tiff, 8},
        {"bmp", TPictureFormat::Bmp, 0},       {"pcx", TPictureFormat::Pcx, 0},
        {"png", TPictureFormat::Png, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        options.Tiff.Compression = c.TiffCompression;
        QByteArray packed, reference;
        ASSERT_TRUE(EncodePicture(page, c.Format, options, packed));
        ASSERT_TRUE(EncodePicture(dithered, c.Format, options, reference));
        EXPECT_EQ(packed, reference);
    }
}

// Pictures encoded for saving with the default options read back as they were (the lossless
// formats pixel for pixel).
#include "picture/PictureSave.h"
#include "picture/ImageIO.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

// Large pictures that hold what they declare still load, whole and as thumbnails, next to the
// budgets that refuse files declaring more than they hold: an A4 fax page at 600 dpi (G4, written
// by ImageMagick, a drawn page and a blank one, whose rows take one bit each), and JPEG 2000
// pictures (an RGB gradient of 8000 x 8000 in about a kilobyte for the thumbnail, and a grey
// lossless one of 8000 x 2200 with noise for the whole picture, and a 6000 x 4000 photograph's worth
// as vips writes it, its chroma subsampled).
#include "formats/Jpeg2000Decode.h"
#include "formats/MakeThumbnail.h"
#include "formats/TiffReader.h"
#include "tests/formats/TiffTestFiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace tiff_test;

// Makes Name in Dir with ImageMagick's convert from Args; "" when convert is missing or fails.
QString Convert(const QTemporaryDir& dir, const QString& name, const QStringList& args)
{
    const QString path = dir.filePath(name);
    if (!HasTools({"convert"}) || !RunTool(QStringLiteral("convert"), args + QStringList {path}, nullptr, 120000))
        return {};
    return path;
}

}  // namespace

TEST(LargePicture, A4FaxPagesAt600DpiLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList page = {QStringLiteral("-size"), QStringLiteral("4960x7016"), QStringLiteral("xc:white")};
    const QStringList g4 = {QStringLiteral("-monochrome"), QStringLiteral("-compress"), QStringLiteral("Group4")};
    const struct {
        const char* name;
        QStringList drawing;
    } cases[] = {
        {"drawn.tif", {QStringLiteral("-fill"), QStringLiteral("black"), QStringLiteral("-draw"),
                       QStringLiteral("rectangle 300,300 4600,360"), QStringLiteral("-draw"),
                       QStringLiteral("rectangle 300,1000 2000,6000")}},
        {"blank.tif", {}},
    };
    for (const auto& c : cases) {
        const QString path = Convert(dir, QString::fromLatin1(c.name), page + c.drawing + g4);
        if (path.isEmpty())
            GTEST_SKIP() << "ImageMagick's convert is needed";
        QImage picture;
        ASSERT_TRUE(LoadTiffFile(path, picture, false)) << c.name << ", " << QFileInfo(path).size() << " bytes";
        EXPECT_EQ(picture.size(), QSize(4960, 7016)) << c.name;
        EXPECT_EQ(picture.pixel(100, 100), qRgb(255, 255, 255)) << c.name;
        if (!c.drawing.isEmpty())
            EXPECT_EQ(picture.pixel(1000, 3000), qRgb(0, 0, 0)) << c.name;
        QImage thumb;
        int width = 0;
        int height = 0;
        EXPECT_TRUE(MakeThumbnail(path, thumb, width, height, fkTiff)) << c.name;
    }
}

TEST(LargePicture, LargeJpeg2000PicturesLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString size = QStringLiteral("8000x8000");
    const QString rgb = Convert(dir, QStringLiteral("rgb.jp2"),
                                {QStringLiteral("-size"), size, QStringLiteral("gradient:red-blue"), QStringLiteral("-depth"),
                                 QStringLiteral("8"), QStringLiteral("-quality"), QStringLiteral("30")});
    if (rgb.isEmpty())
        GTEST_SKIP() << "ImageMagick's convert with JPEG 2000 is needed";
    QImage thumb;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(MakeThumbnail(rgb, thumb, width, height, fkJpeg2000)) << QFileInfo(rgb).size() << " bytes";
    EXPECT_EQ(QSize(width, height), QSize(8000, 8000));
    EXPECT_LE(thumb.width(), 200);

    // Whole: a picture above the samples any file may ask for, 8000 x 2200.
    const QString grey = Convert(dir, QStringLiteral("grey.j2k"),
                                 {QStringLiteral("-size"), QStringLiteral("8000x2200"), QStringLiteral("gradient:white-black"),
                                  QStringLiteral("-seed"), QStringLiteral("1"), QStringLiteral("-attenuate"),
                                  QStringLiteral("0.2"), QStringLiteral("+noise"), QStringLiteral("Uniform"),
                                  QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("-colorspace"),
                                  QStringLiteral("Gray")});
    ASSERT_FALSE(grey.isEmpty());
    QImage picture;
    QSize full;
    ASSERT_TRUE(LoadJpeg2000Reduced(grey, picture, full, INT_MAX, INT_MAX)) << QFileInfo(grey).size() << " bytes";
    EXPECT_EQ(picture.size(), QSize(8000, 2200));
    EXPECT_GT(qGray(picture.pixel(10, 10)), 200);
    EXPECT_LT(qGray(picture.pixel(10, 2190)), 55);
}

TEST(LargePicture, CameraSizedJpeg2000PictureOpensWhole)
{
    if (!HasTools({"vips", "opj_decompress"}))
        GTEST_SKIP() << "vips and opj_decompress are needed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage source(6000, 4000, QImage::Format_RGB888);
    std::uint32_t noise = 1;
    for (int y = 0; y < source.height(); ++y) {
        uchar* line = source.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            line[3 * x] = uchar(x * 255 / 6000 + (noise >> 29));
            line[3 * x + 1] = uchar(y * 255 / 4000 + (noise >> 28 & 7));
            line[3 * x + 2] = uchar((x + y) / 40);
        }
    }
    const QString in = dir.filePath(QStringLiteral("photo.ppm"));
    const QString path = dir.filePath(QStringLiteral("photo.jp2"));
    const QString reference = dir.filePath(QStringLiteral("reference.ppm"));
    ASSERT_TRUE(source.save(in, "PPM"));
    ASSERT_TRUE(RunTool(QStringLiteral("vips"), {QStringLiteral("jp2ksave"), in, path}, nullptr, 300000));
    ASSERT_TRUE(RunTool(QStringLiteral("opj_decompress"), {QStringLiteral("-i"), path, QStringLiteral("-o"), reference},
                        nullptr, 300000));
    QImage picture;
    QSize size;
    ASSERT_TRUE(LoadJpeg2000Reduced(path, picture, size, INT_MAX, INT_MAX)) << QFileInfo(path).size() << " bytes";
    EXPECT_EQ(size, QSize(6000, 4000));
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB888), QImage(reference).convertToFormat(QImage::Format_RGB888));
}

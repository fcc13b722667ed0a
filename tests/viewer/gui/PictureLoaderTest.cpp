// The picture page's loader over the formats Qt's plugins read: a TGA file made by ImageMagick ends
// with its picture, turned as its entry says.
#include "viewer/frames/PictureLoader.h"

#include "tests/viewer/TestPictures.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace viewer_test;

TEST(PictureLoader, TgaPicturesLoad)
{
    if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    QTemporaryDir dir;
    QImage source(50, 30, QImage::Format_RGB888);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixelColor(x, y, QColor(x * 5, 255 - y * 8, (x + y) * 3));
    const QString ppm = dir.filePath(QStringLiteral("source.ppm"));
    ASSERT_TRUE(source.save(ppm, "PPM"));
    const QString tga = dir.filePath(QStringLiteral("picture.tga"));
    QProcess convert;
    convert.start(QStringLiteral("convert"), {ppm, QStringLiteral("-orient"), QStringLiteral("TopLeft"), tga});
    ASSERT_TRUE(convert.waitForFinished(30000));
    ASSERT_EQ(convert.exitCode(), 0);

    TPictureLoader loader;
    bool ended = false, ok = false;
    QImage picture;
    QObject::connect(&loader, &TPictureLoader::Finished, [&](std::uint64_t, int, bool good, const QImage& bitmap) {
        ended = true;
        ok = good;
        picture = bitmap;
    });
    TPictureRequest request;
    request.Path = tga;
    request.Rotation = 1;
    loader.Start(request);
    ASSERT_TRUE(SpinUntil([&] { return ended; }));
    ASSERT_TRUE(ok);
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB888), source.transformed(QTransform().rotate(90)));
}

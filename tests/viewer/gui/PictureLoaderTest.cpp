// The picture page's loader over the formats Qt's plugins read: a TGA file made by ImageMagick ends
// with its picture, turned as its entry says; and what the loader notes of a shown file.
#include "viewer/frames/PictureLoader.h"

#include "tests/viewer/TestPictures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The file's id and a JPEG's block grid, which the trim needs, are read by the loader's worker before
// the picture, not by the GUI thread: a header behind megabytes of fill bytes never holds the window.
// The note comes before the end of the load; a request that does not ask gets none.
TEST(PictureLoader, NotesTheShownFileBeforeItsPicture)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fill.jpg"));
    QImage green(40, 24, QImage::Format_RGB888);
    green.fill(Qt::green);
    const QByteArray jpeg = JpegOf(green);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg.left(2) + QByteArray(1 << 20, '\xFF') + jpeg.mid(2));
    file.close();

    for (bool note : {true, false}) {
        TPictureLoader loader;
        std::vector<std::string> events;
        TShownJpeg shown;
        QObject::connect(&loader, &TPictureLoader::Noted, [&](std::uint64_t, int, const TShownJpeg& s) {
            events.push_back("noted");
            shown = s;
        });
        QObject::connect(&loader, &TPictureLoader::Finished, [&](std::uint64_t, int, bool, const QImage&) {
            events.push_back("finished");
        });
        TPictureRequest request;
        request.Path = path;
        request.NoteShown = note;
        request.Jpeg = true;
        loader.Start(request);
        ASSERT_TRUE(SpinUntil([&] { return !events.empty() && events.back() == "finished"; }));
        if (!note) {
            EXPECT_EQ(events, std::vector<std::string>({"finished"}));
            continue;
        }
        EXPECT_EQ(events, std::vector<std::string>({"noted", "finished"}));
        EXPECT_EQ(shown.Path, path);
        EXPECT_TRUE(shown.Stamp.Valid());
        EXPECT_TRUE(shown.HasGrid);
        EXPECT_EQ(QSize(shown.Width, shown.Height), QSize(40, 24));
    }
}

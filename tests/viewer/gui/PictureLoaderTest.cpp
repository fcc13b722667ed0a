// The picture page's loader: over the formats Qt's plugins read (a TGA file made by ImageMagick ends
// with its picture, turned as its entry says), the stand-in of a big JPEG that will be fitted, and
// what the loader notes of a shown file.
#include "viewer/frames/PictureLoader.h"

#include "tests/viewer/TestPictures.h"

#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTransform>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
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

// A JPEG that the view will fit small comes first as a stand-in: its reduced decode at the view's halved copy
// (at most an eighth), turned and flipped as the entry says, with the whole picture's size as shown; then the whole
// picture. A picture shown at 50 % or more, the live preview, other formats and no area to fit get none.
TEST(PictureLoader, StandInBeforeTheWholePicture)
{
    QTemporaryDir dir;
    const QImage source = QuartersPicture(QSize(1600, 1200), {QColor(200, 30, 30), QColor(30, 200, 30),
                                                              QColor(30, 30, 200), QColor(220, 220, 40)});
    const QString jpeg = dir.filePath(QStringLiteral("q.jpg"));
    const QString png = dir.filePath(QStringLiteral("q.png"));
    {
        QFile file(jpeg);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(JpegOf(source));
    }
    ASSERT_TRUE(source.save(png, "PNG"));
    struct TCase {
        QString path;
        QSize area;
        int rotation = 0;
        bool flip = false;
        bool live = false;
        QSize standIn; // empty: none
    };
    const TCase cases[] = {
        {jpeg, QSize(800, 600), 0, false, false, QSize(800, 600)},   // 50 %
        {jpeg, QSize(600, 500), 0, false, false, QSize(800, 600)},   // 37 %
        {jpeg, QSize(400, 300), 0, false, false, QSize(400, 300)},   // 25 %
        {jpeg, QSize(100, 80), 0, false, false, QSize(200, 150)},    // below 10 %
        {jpeg, QSize(800, 600), 1, false, false, QSize(600, 800)},   // 37 % of the turned picture
        {jpeg, QSize(800, 600), 2, true, false, QSize(800, 600)},
        {jpeg, QSize(1000, 800), 0, false, false, QSize()},          // 62 %
        {jpeg, QSize(800, 600), 0, false, true, QSize()},
        {png, QSize(800, 600), 0, false, false, QSize()},
        {jpeg, QSize(), 0, false, false, QSize()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.area.width()) + " " + std::to_string(c.rotation));
        TPictureLoader loader;
        QImage standIn, picture;
        QSize size;
        bool ended = false, standInFirst = false;
        QObject::connect(&loader, &TPictureLoader::StandIn, [&](std::uint64_t, int, const QImage& reduced, QSize s) {
            standIn = reduced;
            size = s;
            standInFirst = !ended;
        });
        QObject::connect(&loader, &TPictureLoader::Finished, [&](std::uint64_t, int, bool ok, const QImage& bitmap) {
            ended = true;
            picture = ok ? bitmap : QImage();
        });
        // The whole picture waits for a stand-in that is to come, so that the order is the page's usual one.
        std::atomic<bool> standInSeen {false};
        loader.BeforeWhole = [&] {
            for (int i = 0; i < 20000 && !c.standIn.isEmpty() && !standInSeen.load(); ++i)
                QThread::msleep(1);
        };
        TPictureRequest request;
        request.Path = c.path;
        request.Rotation = c.rotation;
        request.Flip = c.flip;
        request.LivePreview = c.live;
        request.FitArea = c.area;
        loader.Start(request);
        ASSERT_TRUE(SpinUntil([&] {
            standInSeen = !standIn.isNull();
            return ended;
        }));
        loader.Wait();
        QCoreApplication::processEvents();
        const QImage shown = source.transformed(QTransform().rotate(90.0 * c.rotation)).mirrored(false, c.flip);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), shown.size());
        std::string why;
        EXPECT_TRUE(SameQuarters(picture, shown, &why)) << why;
        EXPECT_EQ(standIn.isNull(), c.standIn.isEmpty());
        if (c.standIn.isEmpty())
            continue;
        EXPECT_EQ(standIn.size(), c.standIn);
        EXPECT_TRUE(standInFirst);
        EXPECT_EQ(standIn.format(), QImage::Format_RGB32);
        EXPECT_EQ(size, shown.size());
        EXPECT_TRUE(SameQuarters(standIn, shown, &why)) << why;
    }
}

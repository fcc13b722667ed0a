// The picture page's loader: over a TGA file (made by ImageMagick, read by our TGA reader; it ends
// with its picture, turned as its entry says), the stand-in of a big JPEG that will be fitted, and
// what the loader notes of a shown file.
#include "viewer/frames/PictureLoader.h"

#include "tests/viewer/TestPictures.h"
#include "picture/PictureView.h"
#include "viewer/core/DisplayTurn.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <QTransform>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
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
        bool mirror = false;
    };
    std::vector<TCase> cases = {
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
    // The state of every Exif orientation, at 37 % of the turned picture.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const TEntryTurn t = TurnOfOrientation(orientation);
        cases.push_back({jpeg, QSize(600, 600), t.Rotation, t.Flip, false,
                         t.Rotation % 2 != 0 ? QSize(600, 800) : QSize(800, 600), t.Mirror});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.area.width()) + " " + std::to_string(c.rotation)
                     + (c.flip ? " flip" : "") + (c.mirror ? " mirror" : ""));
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
        request.Mirror = c.mirror;
        request.LivePreview = c.live;
        request.FitArea = c.area;
        loader.Start(request);
        ASSERT_TRUE(SpinUntil([&] {
            standInSeen = !standIn.isNull();
            return ended;
        }));
        loader.Wait();
        QCoreApplication::processEvents();
        const QImage shown = ApplyEntryTurn(source, c.rotation, c.flip, c.mirror);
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

namespace {
// A camera-like picture of Size: gradients, rings and fine texture with noise, so that a stand-in standing a
// fraction of a pixel beside the picture shows.
QImage TexturedPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    std::uint32_t noise = 12345;
    for (int y = 0; y < size.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const double ring = 40 * std::sin(((x - 600) * (x - 600) + (y - 400) * (y - 400)) / 4000.0);
            const double texture = 25 * std::sin(x * 0.21) * std::cos(y * 0.17);
            const double base[3] = {60 + 0.15 * y + ring + texture, 90 + 0.1 * x - ring + texture, 200 - 0.15 * y + texture};
            for (int c = 0; c < 3; ++c) {
                noise = noise * 1664525u + 1013904223u;
                row[x * 3 + c] = uchar(std::clamp(int(base[c]) + int(noise >> 28) - 8, 0, 255));
            }
        }
    }
    return image;
}

// The whole picture or, when Reduced is given, that stand-in of a picture of Size, painted fitted into a view
// of Area as the picture page paints it; the picture's part of the paint.
QImage PaintedFitted(QSize area, const QImage& whole, const QImage& reduced = QImage(), QSize size = QSize())
{
    TPictureView view;
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(area);
    if (reduced.isNull())
        view.SetBitmap(whole);
    else
        view.SetStandIn(reduced, size);
    view.Fit();
    QImage target(area, QImage::Format_RGB32);
    QPainter painter(&target);
    view.Paint(painter, target.rect());
    painter.end();
    return target.copy(view.PictureRect().toAlignedRect().intersected(target.rect()));
}
} // namespace

// What the fitted view shows of a stand-in looks as what it shows of the whole picture once it comes: under a
// level apart on average, at a halved and at a quartered copy, with odd sides and turned and flipped as the
// entry says. Where a turn runs a side that the reduction does not divide backwards, no stand-in comes.
TEST(PictureLoader, FittedStandInPaintsAsTheWholePicture)
{
    QTemporaryDir dir;
    struct TCase {
        QSize stored;
        QSize area;
        int orientation;
        bool standIn;
    };
    const TCase cases[] = {
        {QSize(1203, 805), QSize(520, 400), 1, true},  // a halved copy, the last column and row left out
        {QSize(1203, 805), QSize(280, 200), 1, true},  // a quartered one
        {QSize(1203, 805), QSize(400, 520), 6, false}, // the odd height runs backwards, across the view
        {QSize(1203, 805), QSize(400, 520), 8, false}, // the odd width runs backwards, down the view
        {QSize(1203, 808), QSize(400, 520), 6, true},  // the odd width runs forwards, down the view
        {QSize(1203, 805), QSize(520, 400), 2, false}, // mirrored
        {QSize(1208, 808), QSize(520, 400), 2, true},
        {QSize(1208, 808), QSize(400, 520), 5, true},
        {QSize(1208, 808), QSize(280, 200), 3, true},
        {QSize(1208, 808), QSize(400, 520), 7, true},
        {QSize(1208, 808), QSize(520, 400), 4, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored.width() << "x" << c.stored.height() << " in " << c.area.width()
                                        << "x" << c.area.height() << ", orientation " << c.orientation);
        const QString path = dir.filePath(QStringLiteral("t%1x%2.jpg").arg(c.stored.width()).arg(c.stored.height()));
        if (!QFile::exists(path)) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(JpegOf(TexturedPicture(c.stored)));
        }
        const TEntryTurn turn = TurnOfOrientation(c.orientation);
        TPictureLoader loader;
        QImage standIn, picture;
        QSize size;
        bool ended = false;
        QObject::connect(&loader, &TPictureLoader::StandIn, [&](std::uint64_t, int, const QImage& reduced, QSize s) {
            standIn = reduced;
            size = s;
        });
        QObject::connect(&loader, &TPictureLoader::Finished, [&](std::uint64_t, int, bool ok, const QImage& bitmap) {
            ended = true;
            picture = ok ? bitmap : QImage();
        });
        TPictureRequest request;
        request.Path = path;
        request.Rotation = turn.Rotation;
        request.Flip = turn.Flip;
        request.Mirror = turn.Mirror;
        request.FitArea = c.area;
        loader.Start(request);
        ASSERT_TRUE(SpinUntil([&] { return ended; }));
        loader.Wait();
        QCoreApplication::processEvents();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(standIn.isNull(), !c.standIn);
        if (standIn.isNull())
            continue;
        EXPECT_EQ(size, picture.size());
        const QImage fromWhole = PaintedFitted(c.area, picture);
        const QImage fromStandIn = PaintedFitted(c.area, picture, standIn, size);
        ASSERT_EQ(fromStandIn.size(), fromWhole.size());
        double total = 0;
        for (int y = 0; y < fromWhole.height(); ++y)
            for (int x = 0; x < fromWhole.width(); ++x) {
                const QRgb a = fromWhole.pixel(x, y), b = fromStandIn.pixel(x, y);
                total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            }
        EXPECT_LT(total / (3.0 * fromWhole.width() * fromWhole.height()), 1.0);
    }
}

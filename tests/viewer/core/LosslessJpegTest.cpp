// Saving a selected rectangle of a JPEG without re-encoding: the crop, a turned source, the rebuilt
// Exif thumbnail, and failures that leave the destination as it was.
#include "viewer/core/LosslessJpeg.h"

#include "metadata/ExifReader.h"
#include "metadata/JpegDecode.h"
#include "platform/JpegTran.h"
#include "tests/viewer/TestPictures.h"

#include <QDir>
#include <tuple>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace viewer_test;

namespace {

const std::array<QColor, 4> kQuarters = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(30, 40, 220),
                                         QColor(230, 230, 60)};

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

QImage Load(const QString& path)
{
    QImage image;
    TJpegBgrOptions options;
    options.FastDct = false;
    EXPECT_FALSE(DecodeJpegFile(path, image, options)) << path.toStdString();
    return image;
}

} // namespace

TEST(LosslessTrim, CropsTurnsAndRebuildsTheThumbnail)
{
    QTemporaryDir dir;
    const QImage upright = QuartersPicture(QSize(128, 96), kQuarters);
    const QByteArray thumb = JpegOf(QuartersPicture(QSize(160, 120), kQuarters));
    // Stored turned (orientation 6: shown a quarter turn clockwise), as a camera held upright stores it.
    const QString source =
        WriteFile(dir, QStringLiteral("IMG.jpg"), ExifJpeg(JpegOf(StoredAs(upright, 6)), 6, thumb));

    // Shown turned a quarter clockwise it is Upright again; its top-left quarter is 64 x 48 at (0, 0).
    const QString dest = dir.filePath(QStringLiteral("IMG_TRIM.jpg"));
    QStringList steps;
    EXPECT_EQ(LossLessTrim(source, dest, 1, thumb.size(), 1, false, false, QRect(0, 0, 64, 48),
                           [&](const QString& s) { steps << s; }),
              QString());
    EXPECT_EQ(steps, (QStringList{QStringLiteral("ロスレス回転"), QStringLiteral("トリミング中"),
                                  QStringLiteral("サムネイル再構築"), QStringLiteral("保存中")}));
    const QImage cropped = Load(dest);
    ASSERT_EQ(cropped.size(), QSize(64, 48));
    EXPECT_TRUE(Near(cropped.pixelColor(32, 24), kQuarters[0], 24));
    EXPECT_TRUE(Near(cropped.pixelColor(2, 2), kQuarters[0], 24));

    TExifData exif;
    QImage embedded;
    TResourceBlock block;
    ReadExifData(dest, embedded, block, exif);
    EXPECT_EQ(exif.IFD0.Orientation, 1) << "the turned picture lies as shown";
    ASSERT_TRUE(exif.HasThumbnail);
    EXPECT_EQ(embedded.width() * 48, embedded.height() * 64) << "the thumbnail has the crop's shape";
    {
        QFile f(dest);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        ASSERT_LE(exif.ThumbOffset + exif.ThumbLength, all.size());
        EXPECT_LT(exif.ThumbLength, thumb.size()) << "the length entry is the new thumbnail's";
        EXPECT_EQ(all.mid(exif.ThumbOffset + exif.ThumbLength - 2, 2), QByteArray("\xFF\xD9", 2));
    }

    // Without a turn the source is cropped directly; an existing file of the name is replaced.
    const QString plain = WriteFile(dir, QStringLiteral("P.jpg"), JpegOf(upright));
    EXPECT_EQ(LossLessTrim(plain, dest, 0, 0, 0, false, false, QRect(64, 48, 64, 48)), QString());
    const QImage corner = Load(dest);
    ASSERT_EQ(corner.size(), QSize(64, 48));
    EXPECT_TRUE(Near(corner.pixelColor(32, 24), kQuarters[3], 24));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3) << "no temporary file is left";

    // Shown turned a quarter, then flipped or mirrored as the display does it: on a quarter-turned
    // entry the flip flag mirrors the turned picture left to right and the mirror flag turns it
    // upside down. The shown top-left quarter is what the display shows there.
    for (const auto& [flip, mirror, corner] : {std::tuple{true, false, 1}, std::tuple{false, true, 2}}) {
        EXPECT_EQ(LossLessTrim(source, dest, 0, 0, 1, flip, mirror, QRect(0, 0, 64, 48)), QString());
        const QImage part = Load(dest);
        ASSERT_EQ(part.size(), QSize(64, 48));
        EXPECT_TRUE(Near(part.pixelColor(32, 24), kQuarters[std::size_t(corner)], 24)) << flip << mirror;
    }
}

TEST(LosslessTrim, FailuresLeaveTheDestination)
{
    QTemporaryDir dir;
    const QString broken = WriteFile(dir, QStringLiteral("broken.jpg"), QByteArray("\xFF\xD8\xFF\xE0 no", 7));
    const QString dest = WriteFile(dir, QStringLiteral("dest.jpg"), "kept");
    EXPECT_EQ(LossLessTrim(broken, dest, 0, 0, 0, false, false, QRect(0, 0, 8, 8)), broken);
    EXPECT_EQ(LossLessTrim(broken, dest, 0, 0, 2, false, false, QRect(0, 0, 8, 8)), broken);
    EXPECT_EQ(LossLessTrim(dir.filePath(QStringLiteral("gone.jpg")), dest, 0, 0, 0, false, false, QRect(0, 0, 8, 8)),
              dir.filePath(QStringLiteral("gone.jpg")));
    const QString good = WriteFile(dir, QStringLiteral("good.jpg"), JpegOf(QuartersPicture(QSize(32, 32), kQuarters)));
    EXPECT_FALSE(LossLessTrim(good, dest, 0, 0, 0, false, false, QRect(40, 40, 8, 8)).isEmpty()) << "outside the picture";
    QFile kept(dest);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3) << "no temporary file is left";
    EXPECT_EQ(CallJpegTran(7, 1, "a", "b", 0, 0, 0, 0), -1);
}

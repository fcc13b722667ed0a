// The Exif thumbnail made anew and the orientation set upright, read back by exiftool: a rebuild
// alone keeps the orientation (the stored picture has not moved), and the upright mark writes 1 over
// every other value in either byte order.
#include "formats/ExifThumbnailRebuild.h"

#include "tests/TestFile.h"
#include "tests/metadata/ExifBuilder.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace exif_test;

namespace {

// A 96 x 64 JPEG with an Exif block in the byte order asked: IFD0 with Orientation, and IFD1 with a
// thumbnail whose bytes leave room for the one made anew.
QByteArray OrientedJpeg(int orientation, bool intel)
{
    const QByteArray picture = EncodeJpeg(96, 64);
    const QByteArray thumbnail = EncodeJpeg(160, 107);
    TTiff tiff(intel);
    const std::uint32_t ifd0 = tiff.AddIfd({Ascii(271, "Maker"), Short(274, {std::uint32_t(orientation)})});
    const std::uint32_t ifd1 =
        tiff.AddIfd({Short(259, {6}), Long(513, {0}), Long(514, {std::uint32_t(thumbnail.size())})});
    tiff.SetField(ifd1, 1, tiff.Append(thumbnail));
    tiff.SetLink(ifd0, ifd1);
    return picture.left(2) + ExifSegment(tiff.Data) + picture.mid(2);
}

// Each file's Orientation as exiftool reads it (numbers), one line a file in the order given.
QList<QByteArray> Orientations(const QStringList& paths)
{
    QProcess p;
    p.start(QStringLiteral("exiftool"), QStringList{QStringLiteral("-T"), QStringLiteral("-n"),
                                                    QStringLiteral("-Orientation")}
                                            + paths);
    if (!p.waitForFinished(60000))
        return {};
    return p.readAllStandardOutput().trimmed().split('\n');
}

} // namespace

TEST(ExifThumbnailRebuild, RebuildKeepsTheOrientationAndUprightSetsOne)
{
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    TFiles files;
    QStringList paths;
    QList<QByteArray> given, ones;
    for (const bool intel : {true, false})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const QByteArray original = OrientedJpeg(orientation, intel);
            const QString path = files.Write(QStringLiteral("o%1%2.jpg").arg(orientation).arg(intel ? "II" : "MM"), original);
            ASSERT_TRUE(RebuildExifThumbnail(path)) << path.toStdString();
            EXPECT_NE(ReadTestFile(path), original) << path.toStdString() << ": the thumbnail is new";
            paths << path;
            given << QByteArray::number(orientation);
            ones << "1";
        }
    EXPECT_EQ(Orientations(paths), given) << "the stored picture did not move";
    for (const QString& path : paths)
        EXPECT_TRUE(SetOrientationUpright(path)) << path.toStdString();
    EXPECT_EQ(Orientations(paths), ones);
}

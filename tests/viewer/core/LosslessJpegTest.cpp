// Saving a selected rectangle of a JPEG without re-encoding: the crop, a turned source, the rebuilt
// Exif thumbnail, and failures that leave the destination as it was.
#include "viewer/core/LosslessJpeg.h"
#include "tests/SafeFaults.h"
#include "tests/TestFile.h"

#include "formats/ExifReader.h"
#include "formats/JpegDecode.h"
#include "platform/JpegTran.h"
#include "platform/SafeFile.h"
#include "tests/viewer/JpegTools.h"
#include "tests/viewer/TestPictures.h"
#include "viewer/core/SelectionConstraint.h"
#include "viewer/core/ThumbnailMaker.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <tuple>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

using namespace viewer_test;

namespace {

const std::array<QColor, 4> kQuarters = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(30, 40, 220),
                                         QColor(230, 230, 60)};

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(WriteTestFile(path, bytes));
    return path;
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
    EXPECT_TRUE(LossLessTrim(source, dest, 1, thumb.size(), 1, false, false, QRect(0, 0, 64, 48), FileIdOf(source),
                             [&](const QString& s) { steps << s; })
                    .Ok);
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
    EXPECT_TRUE(LossLessTrim(plain, dest, 0, 0, 0, false, false, QRect(64, 48, 64, 48), FileIdOf(plain)).Ok);
    const QImage corner = Load(dest);
    ASSERT_EQ(corner.size(), QSize(64, 48));
    EXPECT_TRUE(Near(corner.pixelColor(32, 24), kQuarters[3], 24));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3) << "no temporary file is left";

    // Shown turned a quarter, then flipped or mirrored as the display does it: on a quarter-turned
    // entry the flip flag mirrors the turned picture left to right and the mirror flag turns it
    // upside down. The shown top-left quarter is what the display shows there.
    for (const auto& [flip, mirror, corner] : {std::tuple{true, false, 1}, std::tuple{false, true, 2}}) {
        EXPECT_TRUE(LossLessTrim(source, dest, 0, 0, 1, flip, mirror, QRect(0, 0, 64, 48), FileIdOf(source)).Ok);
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
    for (const int rotation : {0, 2}) {
        const TTrimResult r =
            LossLessTrim(broken, dest, 0, 0, rotation, false, false, QRect(0, 0, 8, 8), FileIdOf(broken));
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.Message.startsWith(QStringLiteral("処理しようとした ") + broken)) << r.Message.toStdString();
    }
    const QString gone = dir.filePath(QStringLiteral("gone.jpg"));
    EXPECT_FALSE(LossLessTrim(gone, dest, 0, 0, 0, false, false, QRect(0, 0, 8, 8), FileIdOf(gone)).Ok);
    const QString good = WriteFile(dir, QStringLiteral("good.jpg"), JpegOf(QuartersPicture(QSize(32, 32), kQuarters)));
    EXPECT_FALSE(LossLessTrim(good, dest, 0, 0, 0, false, false, QRect(40, 40, 8, 8), FileIdOf(good)).Ok)
        << "outside the picture";
    QFile kept(dest);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3) << "no temporary file is left";
    EXPECT_EQ(CallJpegTran(9, 1, "a", "b", 0, 0, 0, 0), -1);

    // A destination that may not be replaced: the message names the trim, and the file stays.
    ASSERT_TRUE(QFile::setPermissions(dest, QFile::ReadOwner));
    const TTrimResult refused =
        LossLessTrim(good, dest, 0, 0, 0, false, false, QRect(0, 0, 16, 16), FileIdOf(good));
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Message.startsWith(QStringLiteral("トリミングした画像を ") + dest + QStringLiteral(" に保存できませんでした。")))
        << refused.Message.toStdString();
    EXPECT_EQ(ReadTestFile(dest), QByteArray("kept"));
    // A folder that cannot be flushed: saved, and said to be not yet safely on the disk.
    const QString fresh = dir.filePath(QStringLiteral("fresh.jpg"));
    SafeFileFaultHook = [](TSafeStep step) { return step == TSafeStep::SyncFolder ? EIO : 0; };
    const TTrimResult unsynced = LossLessTrim(good, fresh, 0, 0, 0, false, false, QRect(0, 0, 16, 16), FileIdOf(good));
    SafeFileFaultHook = nullptr;
    EXPECT_TRUE(unsynced.Ok);
    EXPECT_TRUE(unsynced.Message.contains(QStringLiteral("まだディスクに確実には記録されていません")))
        << unsynced.Message.toStdString();
    EXPECT_EQ(Load(fresh).size(), QSize(16, 16));
    // A write of the transformation that fails says why (here: a device that is always full).
    int error = 0;
    EXPECT_EQ(CallJpegTran(1, 1, QFile::encodeName(good).constData(), "/dev/full", 0, 0, 0, 0, &error), -1);
    EXPECT_EQ(error, ENOSPC);
}

namespace {

// Bytes of a JPEG without its APP1 (Exif) segments.
QByteArray WithoutExif(const QByteArray& jpeg)
{
    QByteArray out = jpeg.left(2);
    qsizetype p = 2;
    while (p + 4 <= jpeg.size() && uchar(jpeg[p]) == 0xFF && uchar(jpeg[p + 1]) != 0xDA) {
        const qsizetype length = (uchar(jpeg[p + 2]) << 8) | uchar(jpeg[p + 3]);
        if (uchar(jpeg[p + 1]) != 0xE1)
            out += jpeg.mid(p, 2 + length);
        p += 2 + length;
    }
    return out + jpeg.mid(p);
}

} // namespace

// The turn of the rotation command: the same bytes as jpegtran outside the Exif segment, the
// orientation upright and the thumbnail turned; placed by replacing, through the trash, or beside
// the original under a new name that never replaces a file.
TEST(LosslessRotate, OutcomesAndJpegtran)
{
    QTemporaryDir dir, trash;
    qputenv("XDG_DATA_HOME", QFile::encodeName(trash.path()));
    const QImage upright = QuartersPicture(QSize(128, 96), kQuarters);
    // A camera stores the thumbnail as it stores the picture.
    const QByteArray thumb = JpegOf(StoredAs(QuartersPicture(QSize(160, 120), kQuarters), 6));
    const QByteArray original = ExifJpeg(JpegOf(StoredAs(upright, 6)), 6, thumb);

    const QString a = WriteFile(dir, QStringLiteral("A.JPG"), original);
    const TRotateResult replaced = DoLossLessRolate(a, 1, roRewrite, false);
    ASSERT_TRUE(replaced.Ok) << replaced.Message.toStdString();
    if (!QStandardPaths::findExecutable(QStringLiteral("jpegtran")).isEmpty()) {
        const QString source = WriteFile(dir, QStringLiteral("src.bin"), original);
        QProcess p;
        p.setStandardOutputFile(dir.filePath(QStringLiteral("want.bin")));
        p.start(QStringLiteral("jpegtran"), {QStringLiteral("-rotate"), QStringLiteral("90"), QStringLiteral("-copy"),
                                             QStringLiteral("all"), source});
        ASSERT_TRUE(p.waitForFinished());
        EXPECT_EQ(WithoutExif(ReadTestFile(a)), WithoutExif(ReadTestFile(dir.filePath(QStringLiteral("want.bin")))));
        QFile::remove(source);
        QFile::remove(dir.filePath(QStringLiteral("want.bin")));
    }
    TExifData exif;
    QImage embedded;
    TResourceBlock block;
    ReadExifData(a, embedded, block, exif);
    EXPECT_EQ(exif.IFD0.Orientation, 1);
    EXPECT_GT(embedded.width(), embedded.height()) << "the thumbnail lies as the turned picture";
    EXPECT_TRUE(Near(embedded.pixelColor(embedded.width() / 4, embedded.height() / 4), kQuarters[0], 32))
        << "and shows its top-left quarter there";
    EXPECT_EQ(Load(a).size(), QSize(128, 96));

    // Through the trash: the original is kept there.
    const QString b = WriteFile(dir, QStringLiteral("B.JPG"), original);
    ASSERT_TRUE(DoLossLessRolate(b, 2, roTrash, false).Ok);
    EXPECT_EQ(ReadTestFile(trash.filePath(QStringLiteral("Trash/files/B.JPG"))), original);
    EXPECT_EQ(Load(b).size(), QSize(96, 128));

    // Beside it: IMG_270.JPG; the source stays; a second turn finds the name taken and replaces nothing.
    const QString c = WriteFile(dir, QStringLiteral("IMG.JPG"), original);
    const TRotateResult renamed = DoLossLessRolate(c, 3, roRename, true);
    ASSERT_TRUE(renamed.Ok) << renamed.Message.toStdString();
    EXPECT_EQ(renamed.Path, dir.filePath(QStringLiteral("IMG_270.JPG")));
    EXPECT_EQ(ReadTestFile(c), original);
    EXPECT_EQ(QFileInfo(renamed.Path).lastModified(), QFileInfo(c).lastModified()) << "the time kept";
    const QByteArray first = ReadTestFile(renamed.Path);
    const TRotateResult again = DoLossLessRolate(c, 3, roRename, false);
    EXPECT_FALSE(again.Ok);
    EXPECT_TRUE(again.Message.contains(QStringLiteral("ロスレス回転に失敗しました"))) << again.Message.toStdString();
    EXPECT_EQ(ReadTestFile(renamed.Path), first);

    // A file the library refuses stays as it was; nothing is left behind.
    const QString bad = WriteFile(dir, QStringLiteral("bad.jpg"), QByteArray("\xFF\xD8\xFF\xE0 no", 7));
    EXPECT_FALSE(DoLossLessRolate(bad, 1, roRewrite, false).Ok);
    EXPECT_EQ(ReadTestFile(bad), QByteArray("\xFF\xD8\xFF\xE0 no", 7));
    EXPECT_TRUE(DoLossLessRolate(c, 0, roRewrite, false).Ok) << "no turn, nothing to do";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5) << "A, B, IMG, IMG_270, bad";
    qunsetenv("XDG_DATA_HOME");
}

// Every step of placing the turned file failing in turn (as a full disk, a read-only folder or a
// lost rename would): the original stays byte for byte, no temporary file is left, and the message
// names the step.
TEST(LosslessRotate, FaultsLeaveTheOriginal)
{
    QTemporaryDir dir, trash;
    qputenv("XDG_DATA_HOME", QFile::encodeName(trash.path()));
    const QByteArray original = ExifJpeg(JpegOf(QuartersPicture(QSize(64, 48), kQuarters)), 1);
    const TSafeStep steps[] = {TSafeStep::CreateTemp, TSafeStep::Sync,      TSafeStep::Chmod,
                               TSafeStep::Rename,     TSafeStep::Link,      TSafeStep::TrashInfo,
                               TSafeStep::TrashRename};
    for (const int outcome : {roRewrite, roTrash, roRename})
        for (const TSafeStep step : steps) {
            const QString path = WriteFile(dir, QStringLiteral("P.jpg"), original);
            bool reached = false;
            SafeFileFaultHook = FailingAt(step, reached);
            const TRotateResult r = DoLossLessRolate(path, 1, outcome, true);
            SafeFileFaultHook = nullptr;
            const std::string what = std::to_string(outcome) + " " + SafeStepName(step).toStdString();
            if (!reached) {
                EXPECT_TRUE(r.Ok) << what;
            } else {
                EXPECT_FALSE(r.Ok) << what;
                EXPECT_TRUE(r.Message.contains(SafeStepName(step))) << what << ": " << r.Message.toStdString();
                EXPECT_EQ(ReadTestFile(path), original) << what;
            }
            const QStringList left = QDir(dir.path()).entryList(QDir::Files);
            EXPECT_EQ(left.size(), r.Ok && outcome == roRename ? 2 : 1) << what << " " << left.join(u' ').toStdString();
            for (const QString& name : left)
                QFile::remove(dir.filePath(name));
        }
    qunsetenv("XDG_DATA_HOME");
}

namespace {

bool RunQuiet(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

} // namespace

// A turn of a picture whose sides are not whole blocks (4:2:0 blocks are 16 pixels) looks like the
// source decoded and turned: the partial blocks that would come to the left or top are dropped, no
// strip moves to the other side. Checked line by line against djpeg's pixels turned in memory.
TEST(LosslessRotate, TurnedPicturesAreTheSourceTurned)
{
    if (!HaveJpegTools())
        GTEST_SKIP() << "cjpeg or djpeg is not installed";
    QTemporaryDir dir;
    for (const QSize size : {QSize(1000, 750), QSize(643, 487), QSize(1296, 972)}) {
        const QString source = CjpegFile(dir.path(), QStringLiteral("source.jpg"), DetailedPicture(size),
                                          {QStringLiteral("-sample"), QStringLiteral("2x2")});
        ASSERT_FALSE(source.isEmpty());
        const QImage decoded = Djpeg(source);
        ASSERT_EQ(decoded.size(), size);
        for (const int quarters : {1, 2, 3}) {
            const std::string what = std::to_string(size.width()) + "x" + std::to_string(size.height()) + " turned "
                + std::to_string(quarters * 90);
            const QString path = dir.filePath(QStringLiteral("turned.jpg"));
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(source, path));
            const TRotateResult r = DoLossLessRolate(path, quarters, roRewrite, false);
            ASSERT_TRUE(r.Ok) << what << ": " << r.Message.toStdString();
            const QImage want = ShownAs(decoded, quarters);
            const QImage got = Djpeg(path);
            ASSERT_FALSE(got.isNull()) << what;
            // At most the partial blocks go, and only from the left and top of the turned picture.
            EXPECT_LE(got.width(), want.width()) << what;
            EXPECT_GT(got.width(), want.width() - 16) << what;
            EXPECT_LE(got.height(), want.height()) << what;
            EXPECT_GT(got.height(), want.height() - 16) << what;
            EXPECT_EQ(BandMismatch(got, want, QPoint(want.width() - got.width(), want.height() - got.height())), "")
                << what;
        }
    }
}

// A file whose Exif block has IFD0 and a thumbnail but no Exif sub-IFD (as exiftool writes one):
// after a turn its thumbnail lies as the picture does, and the orientation is upright.
TEST(LosslessRotate, ThumbnailBesideIfd0Only)
{
    for (const char* tool : {"exiftool", "cjpeg", "djpeg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    QTemporaryDir dir;
    const QString path = CjpegFile(dir.path(), QStringLiteral("IMG.jpg"), DetailedPicture(QSize(640, 480)), {});
    const QString thumb = dir.filePath(QStringLiteral("thumb.jpg"));
    ASSERT_TRUE(WriteTestFile(thumb, JpegOf(QuartersPicture(QSize(160, 120), kQuarters))));
    ASSERT_TRUE(RunQuiet(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                     QStringLiteral("-ThumbnailImage<=") + thumb,
                                                     QStringLiteral("-Orientation#=6"), path}));
    QByteArray tags;
    ASSERT_TRUE(RunQuiet(QStringLiteral("exiftool"), {QStringLiteral("-a"), QStringLiteral("-G1"), path}, &tags));
    ASSERT_FALSE(tags.contains("[ExifIFD]")) << "the case is a file without an Exif sub-IFD";
    ASSERT_TRUE(tags.contains("[IFD1]"));

    const TRotateResult r = DoLossLessRolate(path, 1, roRewrite, false);
    ASSERT_TRUE(r.Ok) << r.Message.toStdString();
    QByteArray orientation, turned;
    ASSERT_TRUE(RunQuiet(QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-n"),
                                                     QStringLiteral("-Orientation"), path},
                         &orientation));
    EXPECT_EQ(orientation.trimmed(), QByteArray("1"));
    ASSERT_TRUE(RunQuiet(QStringLiteral("exiftool"), {QStringLiteral("-b"), QStringLiteral("-ThumbnailImage"), path},
                         &turned));
    const QString turnedPath = WriteFile(dir, QStringLiteral("turned-thumb.jpg"), turned);
    const QImage small = Djpeg(turnedPath);
    ASSERT_FALSE(small.isNull()) << "the thumbnail is a JPEG";
    EXPECT_EQ(small.size(), QSize(120, 160)) << "the thumbnail lies as the turned picture";
    // The top-left quarter of the old thumbnail came to its top right.
    EXPECT_TRUE(Near(small.pixelColor(90, 40), kQuarters[0], 40));

    // A trim of such a file (its entry knows of no thumbnail) makes the thumbnail anew too: it has
    // the shape of what was cut.
    const QString dest = dir.filePath(QStringLiteral("IMG_TRIM.jpg"));
    const TTrimResult t = LossLessTrim(path, dest, 0, 0, 0, false, false, QRect(0, 0, 320, 160), FileIdOf(path));
    ASSERT_TRUE(t.Ok) << t.Message.toStdString();
    QByteArray trimmed;
    ASSERT_TRUE(RunQuiet(QStringLiteral("exiftool"), {QStringLiteral("-b"), QStringLiteral("-ThumbnailImage"), dest},
                         &trimmed));
    // (The picture has more detail than the flat old thumbnail: it fits its bytes only smaller.)
    const QSize trimmedSize = Djpeg(WriteFile(dir, QStringLiteral("trimmed-thumb.jpg"), trimmed)).size();
    EXPECT_GE(trimmedSize.width(), 48);
    EXPECT_EQ(trimmedSize.width(), 2 * trimmedSize.height());
}

// A saved trim is the rectangle shown, read back by djpeg: turned, flipped, mirrored, with partial
// blocks at any side, the selection snapped as the window snaps it; a rectangle off the file's
// blocks and a file changed since it was shown are refused, the destination untouched.
TEST(LosslessTrim, SavesExactlyTheRectangleShown)
{
    if (!HaveJpegTools())
        GTEST_SKIP() << "cjpeg or djpeg is not installed";
    QTemporaryDir dir;
    struct TSource {
        QSize Size;
        const char* Sample; // "grey" for one component
    };
    // Every sampling, in every orientation: 4:2:0, 4:2:2, 4:4:4 and grey (whose 8 x 8 blocks from the
    // corner are the plain grid's lines; the far sides are edges too).
    for (const TSource& s : {TSource{QSize(1003, 757), "2x2"}, TSource{QSize(643, 487), "2x1"},
                             TSource{QSize(1003, 757), "1x1"}, TSource{QSize(645, 483), "grey"}}) {
        const QStringList args = qstrcmp(s.Sample, "grey") == 0
            ? QStringList{QStringLiteral("-grayscale")}
            : QStringList{QStringLiteral("-sample"), QString::fromLatin1(s.Sample)};
        const QString source = CjpegFile(dir.path(), QStringLiteral("S.jpg"), DetailedPicture(s.Size), args);
        ASSERT_FALSE(source.isEmpty());
        const QImage decoded = Djpeg(source);
        TJpegGrid file;
        ASSERT_TRUE(ReadJpegGrid(QFile::encodeName(source).constData(), file));
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const auto [rotation, flip, mirror] = TurnOfOrientation(orientation);
            const std::string what = std::to_string(s.Size.width()) + " " + s.Sample + " shown as "
                + std::to_string(rotation) + (flip ? " flipped" : "") + (mirror ? " mirrored" : "");
            const QImage shown = ShownAs(decoded, rotation, flip, mirror);
            const TTrimGrid g = LosslessTrimGrid(file, rotation, flip, mirror);
            EXPECT_GT(g.Area.width(), shown.width() - 16) << what;
            EXPECT_GT(g.Area.height(), shown.height() - 16) << what;
            EXPECT_EQ(g.Area.right(), shown.width() - 1) << what;
            EXPECT_EQ(g.Area.bottom(), shown.height() - 1) << what;
            // A drag from near the top-left corner to one off the grid inside, one to near the far
            // corner and one past it, which reaches the corner.
            for (const QPoint end : {QPoint(shown.width() / 2 + 5, shown.height() / 2 + 3),
                                     QPoint(shown.width() - 2, shown.height() - 1),
                                     QPoint(shown.width() + 40, shown.height() + 40)}) {
                const TSelCorners c = ConstrainSelection({3, 5, end.x(), end.y()}, saFree, shown.width(), shown.height(),
                                                         {g.Area.x(), g.Area.y(), g.StepX, g.StepY, true});
                const QRect rect(c.X1, c.Y1, c.X2 - c.X1, c.Y2 - c.Y1);
                const QString dest = dir.filePath(QStringLiteral("S_TRIM.jpg"));
                const TTrimResult r =
                    LossLessTrim(source, dest, 0, 0, rotation, flip, mirror, rect, FileIdOf(source));
                ASSERT_TRUE(r.Ok) << what << ": " << r.Message.toStdString();
                if (end.x() > shown.width()) {
                    EXPECT_EQ(QPoint(c.X2, c.Y2), QPoint(shown.width(), shown.height())) << what;
                }
                const QImage saved = Djpeg(dest);
                ASSERT_EQ(saved.size(), rect.size()) << what;
                EXPECT_EQ(BandMismatch(saved, shown, rect.topLeft()), "") << what;
            }
        }
    }

    // Refusals: a left edge between blocks, and the source replaced after it was shown.
    const QString source = CjpegFile(dir.path(), QStringLiteral("R.jpg"), DetailedPicture(QSize(200, 150)),
                                     {QStringLiteral("-sample"), QStringLiteral("2x2")});
    const QString dest = WriteFile(dir, QStringLiteral("R_TRIM.jpg"), "kept");
    const TSafeFileId shown = FileIdOf(source);
    const TTrimResult between = LossLessTrim(source, dest, 0, 0, 0, false, false, QRect(8, 0, 64, 64), shown);
    EXPECT_FALSE(between.Ok) << "8 is not on the 16-pixel blocks of 4:2:0";
    const QString other = CjpegFile(dir.path(), QStringLiteral("other.jpg"), DetailedPicture(QSize(300, 150)), {});
    ASSERT_TRUE(QFile::remove(source));
    ASSERT_TRUE(QFile::rename(other, source));
    const TTrimResult replaced = LossLessTrim(source, dest, 0, 0, 0, false, false, QRect(0, 0, 64, 64), shown);
    EXPECT_FALSE(replaced.Ok);
    EXPECT_TRUE(replaced.Message.contains(QStringLiteral("表示した後に変更されています"))) << replaced.Message.toStdString();
    EXPECT_EQ(ReadTestFile(dest), QByteArray("kept"));
    EXPECT_TRUE(LossLessTrim(source, dest, 0, 0, 0, false, false, QRect(0, 0, 64, 64), FileIdOf(source)).Ok)
        << "the file as it is now, once shown again";
}

namespace {

// The JPEG at Path as an Exif-aware reader shows it: ImageMagick's picture turned and mirrored as
// its Orientation says (without fancy upsampling, so that blocks moved whole decode alike).
QImage AutoOriented(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("convert"), {QStringLiteral("-define"), QStringLiteral("jpeg:fancy-upsampling=off"), path,
                                        QStringLiteral("-auto-orient"), QStringLiteral("ppm:-")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QImage image;
    image.loadFromData(p.readAllStandardOutput(), "PPM");
    return image.convertToFormat(QImage::Format_RGB888);
}

// "" when the file's orientation is upright and its Exif thumbnail shows Picture as it lies: of
// Picture in each of its eight orientations, scaled to the thumbnail, the one as it is comes
// clearly nearest (a thumbnail that fits the old one's bytes may be coarse).
std::string UprightWithMatchingThumbnail(const QString& path, const QImage& picture)
{
    TExifData exif;
    QImage thumb;
    TResourceBlock block;
    ReadExifData(path, thumb, block, exif);
    if (exif.IFD0.Orientation != 1)
        return "orientation " + std::to_string(exif.IFD0.Orientation);
    if (thumb.isNull())
        return "no thumbnail";
    if ((thumb.width() > thumb.height()) != (picture.width() > picture.height()))
        return "the thumbnail lies across the picture";
    const QImage t = thumb.convertToFormat(QImage::Format_RGB888);
    // The picture scaled once to the thumbnail's size and once to its size across.
    const QImage along = picture.scaled(t.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage across = picture.scaled(t.size().transposed(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto distance = [&](int rotation, bool flip) {
        const QImage small = ShownAs(rotation % 2 != 0 ? across : along, rotation, flip);
        double sum = 0;
        for (int y = 0; y < t.height(); ++y)
            for (int x = 0; x < 3 * t.width(); ++x)
                sum += std::abs(int(t.constScanLine(y)[x]) - int(small.constScanLine(y)[x]));
        return sum / (3.0 * t.width() * t.height());
    };
    const double right = distance(0, false);
    for (int rotation = 0; rotation < 4; ++rotation)
        for (const bool flip : {false, true})
            if ((rotation != 0 || flip) && distance(rotation, flip) < 1.5 * right)
                return "the thumbnail is as near to the picture turned " + std::to_string(rotation * 90)
                    + (flip ? " and flipped" : "");
    return {};
}

} // namespace

// Every Exif orientation, every angle the dialog offers (each file's own display rotation
// included), each outcome, and a trim: an Exif-aware reader shows the written file exactly as the
// viewer showed the picture (the entry's state from the orientation), turned as asked, less at most
// the partial blocks a turn drops at the left and top; the orientation is upright and the
// thumbnail shows the picture as it now lies.
TEST(LosslessRotate, EveryOrientationComesOutAsShown)
{
    if (!HaveJpegTools() || QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
        GTEST_SKIP() << "cjpeg, djpeg or ImageMagick is not installed";
    QTemporaryDir dir, trash;
    qputenv("XDG_DATA_HOME", QFile::encodeName(trash.path()));
    const QString plain = CjpegFile(dir.path(), QStringLiteral("plain.jpg"), DetailedPicture(QSize(643, 487)),
                                    {QStringLiteral("-sample"), QStringLiteral("2x2")});
    ASSERT_FALSE(plain.isEmpty());
    const QByteArray scan = ReadTestFile(plain);
    const QImage stored = Djpeg(plain);
    // A camera stores the thumbnail as it stores the picture.
    const QByteArray thumb = JpegOf(stored.scaled(QSize(160, 121), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const int outcomes[] = {roRename, roRewrite, roTrash};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const TEntryTurn turn = TurnOfOrientation(orientation);
        const QImage shown = ShownAs(stored, turn.Rotation, turn.Flip, turn.Mirror);
        const QByteArray original = ExifJpeg(scan, orientation, thumb);
        for (int quarters = 0; quarters < 4; ++quarters) {
            const int outcome = outcomes[(orientation + quarters) % 3];
            const std::string what = "orientation " + std::to_string(orientation) + " turned "
                + std::to_string(quarters * 90) + " outcome " + std::to_string(outcome);
            const QString path = WriteFile(dir, QStringLiteral("IMG.jpg"), original);
            const TRotateResult r = DoLossLessRolate(path, quarters, outcome, false, turn);
            ASSERT_TRUE(r.Ok) << what << ": " << r.Message.toStdString();
            if (quarters == 0 && orientation == 1) {
                EXPECT_EQ(ReadTestFile(path), original) << "nothing to turn";
                continue;
            }
            const QImage want = ShownAs(shown, quarters);
            const QImage got = AutoOriented(r.Path);
            ASSERT_FALSE(got.isNull()) << what;
            const QSize lost = want.size() - got.size();
            EXPECT_TRUE(lost.width() >= 0 && lost.width() < 16 && lost.height() >= 0 && lost.height() < 16)
                << what << ": " << got.width() << "x" << got.height();
            EXPECT_EQ(BandMismatch(got, want, QPoint(lost.width(), lost.height())), "") << what;
            EXPECT_EQ(UprightWithMatchingThumbnail(r.Path, got), "") << what;
            if (outcome == roRename)
                EXPECT_EQ(ReadTestFile(path), original) << what;
            QFile::remove(r.Path);
            QFile::remove(path);
        }

        // A trim from the first block inside to the far corner of the picture shown.
        const QString path = WriteFile(dir, QStringLiteral("IMG.jpg"), original);
        TExifData exif;
        QImage embedded;
        TResourceBlock block;
        ReadExifData(path, embedded, block, exif);
        TJpegGrid file;
        ASSERT_TRUE(ReadJpegGrid(QFile::encodeName(path).constData(), file));
        const TTrimGrid g = LosslessTrimGrid(file, turn.Rotation, turn.Flip, turn.Mirror);
        const QRect rect(QPoint(g.Area.x() + g.StepX, g.Area.y() + g.StepY), QPoint(shown.width() - 1, shown.height() - 1));
        const QString dest = dir.filePath(QStringLiteral("IMG_TRIM.jpg"));
        const TTrimResult t = LossLessTrim(path, dest, exif.ThumbOffset, exif.ThumbLength, turn.Rotation, turn.Flip,
                                           turn.Mirror, rect, FileIdOf(path));
        ASSERT_TRUE(t.Ok) << orientation << ": " << t.Message.toStdString();
        const QImage cut = AutoOriented(dest);
        ASSERT_EQ(cut.size(), rect.size()) << "trim of orientation " << orientation;
        EXPECT_EQ(BandMismatch(cut, shown, rect.topLeft()), "") << "trim of orientation " << orientation;
        EXPECT_EQ(UprightWithMatchingThumbnail(dest, cut), "") << "trim of orientation " << orientation;
        QFile::remove(dest);
        QFile::remove(path);
    }
    qunsetenv("XDG_DATA_HOME");
}

// What a confirmation says a turn drops, at the edges of the picture as it is shown: 643 x 487 in
// 4:2:0 has 3 partial columns at its stored right and 7 partial rows at its stored bottom.
TEST(LosslessRotate, DroppedEdgesAreNamedAsShown)
{
    TJpegGrid file;
    file.Width = 643;
    file.Height = 487;
    file.BlockWidth = file.BlockHeight = 16;
    struct TCase {
        TEntryTurn Shown;
        int Quarters;
        TDroppedEdges Want;
    };
    const TCase cases[] = {
        {{}, 1, {0, 0, 0, 7}},                // the bottom rows would come to the left
        {{}, 2, {0, 0, 3, 7}},
        {{}, 3, {0, 0, 3, 0}},                // the right columns would come to the top
        {{1, false, false}, 0, {7, 0, 0, 0}}, // shown turned (orientation 6): the stored bottom is at the left
        {{1, false, false}, 3, {}},           // turned back: nothing moves
        {{0, false, true}, 0, {3, 0, 0, 0}},  // shown mirrored: the stored right columns are at its left
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DroppedEdges(file, c.Shown, c.Quarters), c.Want)
            << c.Shown.Rotation << c.Shown.Flip << c.Shown.Mirror << " + " << c.Quarters;
    EXPECT_EQ(DroppedEdgesText({}), QString());
    EXPECT_EQ(DroppedEdgesText({0, 0, 3, 7}),
              QStringLiteral("ブロック単位で動かせない右端の 3 ピクセルと下端の 7 ピクセルは削除されます。"));
}

// A turn or flip that would bring a side shorter than one block to the left or top would drop that
// side whole, and the picture with it: it is refused with the reason and writes nothing, in every
// outcome; one that leaves that side where it is comes out as the picture turned (read back by
// djpeg). The transformation itself refuses such an operation too.
TEST(LosslessRotate, SidesShorterThanABlock)
{
    if (!HaveJpegTools())
        GTEST_SKIP() << "cjpeg or djpeg is not installed";
    QTemporaryDir dir, trash;
    qputenv("XDG_DATA_HOME", QFile::encodeName(trash.path()));
    struct TSource {
        QSize Size;
        QStringList Args;
    };
    const QStringList s420{QStringLiteral("-sample"), QStringLiteral("2x2")};
    const TSource sources[] = {{QSize(320, 12), s420},
                               {QSize(15, 15), s420},
                               {QSize(200, 10), s420},
                               {QSize(200, 8), s420},
                               {QSize(10, 200), s420},
                               {QSize(200, 6), {QStringLiteral("-grayscale")}}};
    const int outcomes[] = {roRewrite, roTrash, roRename};
    const auto inTrash = [&] { return QDir(trash.filePath(QStringLiteral("Trash/files"))).entryList(QDir::Files).size(); };
    int refusals = 0, turns = 0;
    for (const TSource& s : sources) {
        const QString made = CjpegFile(dir.path(), QStringLiteral("made.jpg"), DetailedPicture(s.Size), s.Args);
        ASSERT_FALSE(made.isEmpty());
        const QByteArray original = ReadTestFile(made);
        ASSERT_TRUE(QFile::remove(made));
        const QImage decoded = Djpeg(WriteFile(dir, QStringLiteral("decoded.jpg"), original));
        QFile::remove(dir.filePath(QStringLiteral("decoded.jpg")));
        for (int orientation = 1; orientation <= 8; ++orientation)
            for (int quarters = 0; quarters < 4; ++quarters) {
                const TEntryTurn turn = TurnOfOrientation(orientation);
                if (quarters == 0 && orientation == 1)
                    continue;
                const int outcome = outcomes[(orientation + quarters) % 3];
                const std::string what = std::to_string(s.Size.width()) + "x" + std::to_string(s.Size.height())
                    + " shown as orientation " + std::to_string(orientation) + " turned " + std::to_string(quarters * 90)
                    + " outcome " + std::to_string(outcome);
                const QString path = WriteFile(dir, QStringLiteral("IMG.jpg"), original);
                const qsizetype trashed = inTrash();
                const TRotateResult r = DoLossLessRolate(path, quarters, outcome, false, turn);
                const QImage want = ShownAs(ShownAs(decoded, turn.Rotation, turn.Flip, turn.Mirror), quarters);
                if (!r.Ok) {
                    ++refusals;
                    EXPECT_TRUE(r.Message.contains(QStringLiteral("1 ブロック"))) << what << ": " << r.Message.toStdString();
                    EXPECT_EQ(ReadTestFile(path), original) << what;
                    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("IMG.jpg")}) << what;
                    EXPECT_EQ(inTrash(), trashed) << what;
                } else {
                    ++turns;
                    const QImage got = Djpeg(r.Path);
                    ASSERT_FALSE(got.isNull()) << what;
                    const QSize lost = want.size() - got.size();
                    EXPECT_TRUE(lost.width() >= 0 && lost.width() < 16 && lost.height() >= 0 && lost.height() < 16
                                && !got.size().isEmpty())
                        << what << ": " << got.width() << "x" << got.height();
                    EXPECT_EQ(BandMismatch(got, want, QPoint(lost.width(), lost.height())), "") << what;
                }
                for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
                    QFile::remove(dir.filePath(name));
            }
    }
    EXPECT_GT(refusals, 0);
    EXPECT_GT(turns, 0);

    // The cases seen in use: a 320 x 12 picture turned 90 or 180, or flipped upside down, is
    // refused; turned 270 (the short side stays at the bottom... now at the right) or mirrored, it is
    // turned.
    const QString wide = CjpegFile(dir.path(), QStringLiteral("wide.jpg"), DetailedPicture(QSize(320, 12)), s420);
    const QByteArray source = QFile::encodeName(wide);
    const QByteArray dest = QFile::encodeName(dir.filePath(QStringLiteral("out.jpg")));
    for (const auto& [op, allowed] : {std::pair{1, false}, std::pair{2, false}, std::pair{6, false},
                                      std::pair{8, false}, std::pair{3, true}, std::pair{5, true},
                                      std::pair{7, true}}) {
        QFile::remove(QString::fromLocal8Bit(dest));
        ASSERT_TRUE(WriteTestFile(QString::fromLocal8Bit(dest), QByteArray()));
        EXPECT_EQ(CallJpegTran(op, 1, source.constData(), dest.constData(), 0, 0, 0, 0), allowed ? 0 : -1) << op;
        EXPECT_EQ(DoLossLessRolate(wide, op <= 3 ? op : 0, roRename, false,
                                   op == 5 ? TEntryTurn{0, false, true}
                                   : op == 6 ? TEntryTurn{0, true, false}
                                   : op == 7 ? TEntryTurn{1, true, false}
                                   : op == 8 ? TEntryTurn{1, false, true}
                                             : TEntryTurn{})
                      .Ok,
                  allowed)
            << op;
    }
    EXPECT_TRUE(TurnRefusalOf(wide, {}, 1).contains(QStringLiteral("画像の高さ (12 ピクセル) が 1 ブロック (16 ピクセル)")))
        << TurnRefusalOf(wide, {}, 1).toStdString();
    EXPECT_EQ(TurnRefusalOf(wide, {}, 3), QString());
    qunsetenv("XDG_DATA_HOME");
}

// The name a turn saves beside the original tells a mirrored result from a turn alone and from an
// untouched copy.
TEST(LosslessRotate, RenamedFilesSayWhetherTheyAreMirrored)
{
    const QString path = QStringLiteral("/pictures/p.jpg");
    const struct {
        int Quarters;
        TEntryTurn Shown;
        const char* Name;
    } cases[] = {
        {3, {}, "p_270.jpg"},
        {0, {1, false, false}, "p_90.jpg"},            // orientation 6, by its display rotation
        {0, {0, false, true}, "p_0_flip.jpg"},         // orientation 2: mirrored, not turned
        {0, {0, true, false}, "p_0_flip.jpg"},         // orientation 4: upside down
        {0, {0, true, true}, "p_180.jpg"},             // flipped and mirrored: half a turn
        {0, {1, false, true}, "p_90_flip.jpg"},        // orientation 7
        {1, {0, false, true}, "p_90_flip.jpg"},        // a mirrored picture turned by a chosen angle
        {2, {1, false, false}, "p_180.jpg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RotatedFileName(path, c.Quarters, c.Shown), QStringLiteral("/pictures/") + QLatin1String(c.Name))
            << c.Name;

    // Saved under that name, mirrored as shown (read back by djpeg).
    if (!HaveJpegTools())
        return;
    QTemporaryDir dir;
    const QImage stored = QuartersPicture(QSize(128, 96), kQuarters);
    const QString o2 = WriteFile(dir, QStringLiteral("o2.jpg"), ExifJpeg(JpegOf(stored), 2));
    const TRotateResult r = DoLossLessRolate(o2, 0, roRename, false, TurnOfOrientation(2));
    ASSERT_TRUE(r.Ok) << r.Message.toStdString();
    EXPECT_EQ(r.Path, dir.filePath(QStringLiteral("o2_0_flip.jpg")));
    const QImage got = Djpeg(r.Path);
    ASSERT_EQ(got.size(), QSize(128, 96));
    EXPECT_TRUE(Near(got.pixelColor(32, 24), kQuarters[1], 24)) << "the top-right quarter came to the left";
}

namespace {

// Exiftool's output for Args on Path, each line trimmed; empty when it fails.
QList<QByteArray> Exiftool(const QStringList& args)
{
    QByteArray out;
    if (!RunQuiet(QStringLiteral("exiftool"), args, &out))
        return {};
    QList<QByteArray> lines = out.trimmed().split('\n');
    for (QByteArray& line : lines)
        line = line.trimmed();
    return lines;
}

} // namespace

// After a turn every Orientation the file holds says 1: IFD0's, IFD1's, a stray one in the Exif
// sub-IFD and XMP's tiff:Orientation (read back by exiftool). A JPEG whose only Orientation is in its
// Exif sub-IFD is shown as that one says, as the information panel reads it, and turned as shown.
TEST(LosslessRotate, EveryOrientationTheFileHoldsIsSet)
{
    for (const char* tool : {"exiftool", "cjpeg", "djpeg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    QTemporaryDir dir;
    const QString thumb = WriteFile(dir, QStringLiteral("thumb.jpg"), JpegOf(QuartersPicture(QSize(160, 120), kQuarters)));
    const QString path = CjpegFile(dir.path(), QStringLiteral("IMG.jpg"), DetailedPicture(QSize(640, 480)), {});
    ASSERT_TRUE(RunQuiet(QStringLiteral("exiftool"),
                         {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                          QStringLiteral("-ThumbnailImage<=") + thumb, QStringLiteral("-IFD0:Orientation#=6"),
                          QStringLiteral("-IFD1:Orientation#=6"), QStringLiteral("-ExifIFD:Orientation#=6"),
                          QStringLiteral("-XMP-tiff:Orientation#=6"), path}));
    const QStringList read{QStringLiteral("-a"), QStringLiteral("-n"), QStringLiteral("-s3"),
                           QStringLiteral("-Orientation"), path};
    ASSERT_EQ(Exiftool(read), (QList<QByteArray>{"6", "6", "6", "6"})) << "IFD0, IFD1, ExifIFD and XMP";
    const TRotateResult r = DoLossLessRolate(path, 0, roRewrite, false, TurnOfOrientation(6));
    ASSERT_TRUE(r.Ok) << r.Message.toStdString();
    EXPECT_EQ(Exiftool(read), (QList<QByteArray>{"1", "1", "1", "1"}));
    EXPECT_EQ(Djpeg(path).size(), QSize(480, 640));

    // The Exif sub-IFD's alone (IFD0 has none): shown turned half a turn, as the panel says 右下.
    const QString sub = CjpegFile(dir.path(), QStringLiteral("SUB.jpg"), DetailedPicture(QSize(640, 480)), {});
    ASSERT_TRUE(RunQuiet(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                     QStringLiteral("-ExifIFD:Orientation#=3"), sub}));
    // One Orientation, in the Exif sub-IFD: "[ExifIFD] 3".
    const auto subOrientation = [&] {
        QByteArray out;
        RunQuiet(QStringLiteral("exiftool"), {QStringLiteral("-a"), QStringLiteral("-G1"), QStringLiteral("-n"),
                                              QStringLiteral("-s"), QStringLiteral("-Orientation"), sub},
                 &out);
        return out.simplified();
    };
    ASSERT_EQ(subOrientation(), QByteArray("[ExifIFD] Orientation : 3"));
    TThumbnailJob job;
    job.Path = sub;
    job.Kind = fkJpeg;
    const std::atomic<bool> stop{false};
    const TThumbnailResult made = MakeEntryThumbnail(job, false, stop);
    EXPECT_EQ(made.Turn, (TEntryTurn{2, false, false}));
    const QImage stored = Djpeg(sub);
    const TRotateResult turned = DoLossLessRolate(sub, 0, roRewrite, false, made.Turn);
    ASSERT_TRUE(turned.Ok) << turned.Message.toStdString();
    EXPECT_EQ(subOrientation(), QByteArray("[ExifIFD] Orientation : 1"));
    EXPECT_EQ(BandMismatch(Djpeg(sub), ShownAs(stored, 2)), "");
}

namespace {

// A multi-picture file as a camera writes one with a large preview: the first picture (with its
// Exif segment and an MPF index in APP2) and Second after its end, which the index points to.
QByteArray MultiPictureJpeg(const QByteArray& first, const QByteArray& second)
{
    const auto le16 = [](QByteArray& b, quint16 v) { b += char(v & 0xFF), b += char(v >> 8); };
    const auto le32 = [&](QByteArray& b, quint32 v) { le16(b, quint16(v & 0xFFFF)), le16(b, quint16(v >> 16)); };
    // The index's TIFF block: one IFD of version, count and the entries of the two pictures.
    const auto index = [&](quint32 firstSize, quint32 secondOffset) {
        QByteArray t("II\x2A\x00", 4);
        le32(t, 8);
        le16(t, 3);
        le16(t, 0xB000), le16(t, 7), le32(t, 4), t += "0100";
        le16(t, 0xB001), le16(t, 4), le32(t, 1), le32(t, 2);
        le16(t, 0xB002), le16(t, 7), le32(t, 32), le32(t, 50);
        le32(t, 0);
        le32(t, 0x20030000), le32(t, firstSize), le32(t, 0), le32(t, 0);
        le32(t, 0x00010001), le32(t, quint32(second.size())), le32(t, secondOffset), le32(t, 0);
        QByteArray segment("\xFF\xE2", 2);
        segment += char((2 + 4 + t.size()) >> 8);
        segment += char((2 + 4 + t.size()) & 0xFF);
        return segment + QByteArray("MPF\0", 4) + t;
    };
    const qsizetype afterExif = 4 + ((uchar(first[4]) << 8) | uchar(first[5]));
    const qsizetype segmentSize = index(0, 0).size();
    const quint32 firstSize = quint32(first.size() + segmentSize);
    // Offsets count from the index's TIFF header, 8 bytes into the segment.
    const quint32 secondOffset = firstSize - quint32(afterExif + 8);
    return first.left(afterExif) + index(firstSize, secondOffset) + first.mid(afterExif) + second;
}

} // namespace

// A turn of a multi-picture file: the preview after the first picture is not carried, and neither is
// the index that points to it (exiftool finds no MPF entry and no error), and the message says so; a
// trim keeps no index either. The source itself is read by exiftool with its preview.
TEST(LosslessRotate, MultiPictureIndexGoesWithThePreview)
{
    for (const char* tool : {"exiftool", "djpeg"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    QTemporaryDir dir;
    const QByteArray preview = JpegOf(QuartersPicture(QSize(64, 48), kQuarters));
    const QByteArray original =
        MultiPictureJpeg(ExifJpeg(JpegOf(QuartersPicture(QSize(128, 96), kQuarters)), 6), preview);
    const QString source = WriteFile(dir, QStringLiteral("MP.jpg"), original);
    QByteArray out;
    ASSERT_TRUE(RunQuiet(QStringLiteral("exiftool"), {QStringLiteral("-b"), QStringLiteral("-PreviewImage"), source}, &out));
    ASSERT_EQ(out, preview) << "the index points to the preview";
    const auto mpf = [](const QString& path) {
        QByteArray tags;
        RunQuiet(QStringLiteral("exiftool"), {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-G1"),
                                              QStringLiteral("-MPF:all"), QStringLiteral("-Error"),
                                              QStringLiteral("-Warning"), path},
                 &tags);
        return tags;
    };

    const TRotateResult r = DoLossLessRolate(source, 0, roRename, false, TurnOfOrientation(6));
    ASSERT_TRUE(r.Ok) << r.Message.toStdString();
    EXPECT_TRUE(r.Message.contains(QStringLiteral("2 枚目以降の画像"))) << r.Message.toStdString();
    EXPECT_EQ(mpf(r.Path), QByteArray()) << "no index and no error";
    EXPECT_EQ(Djpeg(r.Path).size(), QSize(96, 128));
    EXPECT_EQ(ReadTestFile(source), original);

    // A file without an index is turned without a note.
    const QString plain = WriteFile(dir, QStringLiteral("P.jpg"), ExifJpeg(JpegOf(QuartersPicture(QSize(128, 96), kQuarters)), 6));
    const TRotateResult quiet = DoLossLessRolate(plain, 0, roRewrite, false, TurnOfOrientation(6));
    ASSERT_TRUE(quiet.Ok);
    EXPECT_EQ(quiet.Message, QString());

    const QString dest = dir.filePath(QStringLiteral("MP_TRIM.jpg"));
    const TTrimResult t = LossLessTrim(source, dest, 0, 0, 0, false, false, QRect(0, 0, 64, 48), FileIdOf(source));
    ASSERT_TRUE(t.Ok) << t.Message.toStdString();
    EXPECT_EQ(mpf(dest), QByteArray());
    EXPECT_EQ(Djpeg(dest).size(), QSize(64, 48));
}

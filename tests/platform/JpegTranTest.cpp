// The lossless transformation gives what `jpegtran -copy all` gives, byte for byte (turns and flips
// with -trim: partial edge blocks that would lie on the left or top are dropped), for pictures of
// every sampling, progressive ones, ones with restart markers and with Exif, ICC and comment
// segments, at sizes that are and are not whole blocks. Whether the turned pixels are the source's
// turned is checked on decoded pictures by the turn's own tests.
#include "platform/JpegTran.h"
#include "tests/TestFile.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool RunTool(const QString& program, const QStringList& args, const QString& out = {}, const QString& in = {})
{
    QProcess p;
    if (!out.isEmpty())
        p.setStandardOutputFile(out);
    if (!in.isEmpty())
        p.setStandardInputFile(in);
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

TEST(JpegTran, SameBytesAsJpegtran)
{
    for (const char* tool : {"cjpeg", "jpegtran", "wrjpgcom", "convert"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct TSource {
        const char* Name;
        const char* Size;
        QStringList Cjpeg;
        int BlockWidth, BlockHeight;
    };
    const TSource sources[] = {
        {"444", "640x480", {"-sample", "1x1"}, 8, 8},
        {"422", "643x487", {"-sample", "2x1"}, 16, 8},
        {"420", "643x487", {"-sample", "2x2"}, 16, 16},
        {"grey", "643x487", {"-grayscale"}, 8, 8},
        {"progressive", "640x480", {"-progressive"}, 16, 16},
        {"restart", "643x487", {"-restart", "3"}, 16, 16},
    };
    struct TOp {
        const char* What;
        int Op, X, Y, W, H;
        QStringList Jpegtran;
    };
    const TOp ops[] = {
        {"90", 1, 0, 0, 0, 0, {"-rotate", "90", "-trim"}},
        {"180", 2, 0, 0, 0, 0, {"-rotate", "180", "-trim"}},
        {"270", 3, 0, 0, 0, 0, {"-rotate", "270", "-trim"}},
        {"mirror", 5, 0, 0, 0, 0, {"-flip", "horizontal", "-trim"}},
        {"flip", 6, 0, 0, 0, 0, {"-flip", "vertical", "-trim"}},
        {"transpose", 7, 0, 0, 0, 0, {"-transpose", "-trim"}},
        {"transverse", 8, 0, 0, 0, 0, {"-transverse", "-trim"}},
        {"crop on blocks", 4, 64, 48, 320, 240, {"-crop", "320x240+64+48"}},
        {"crop off blocks", 4, 13, 7, 101, 53, {"-crop", "101x53+13+7"}},
        {"crop to the edge", 4, 600, 400, 40, 80, {"-crop", "40x80+600+400"}},
    };
    for (const TSource& s : sources) {
        const QString ppm = dir.filePath(QStringLiteral("p.ppm"));
        ASSERT_TRUE(RunTool(QStringLiteral("convert"), {QStringLiteral("-size"), QString::fromLatin1(s.Size),
                                                    QStringLiteral("plasma:fractal"), QStringLiteral("-seed"),
                                                    QStringLiteral("5"), ppm}));
        // With an ICC profile (APP2) and a comment, then an Exif segment (APP1) put in front.
        const QString plain = dir.filePath(QStringLiteral("plain.jpg"));
        ASSERT_TRUE(RunTool(QStringLiteral("cjpeg"),
                            s.Cjpeg + QStringList{QStringLiteral("-icc"), QStringLiteral(ORVI_FIXTURES "/ICC_Profile.icc"), ppm},
                            plain));
        const QString commented = dir.filePath(QStringLiteral("commented.jpg"));
        ASSERT_TRUE(RunTool(QStringLiteral("wrjpgcom"), {QStringLiteral("-comment"), QStringLiteral("a comment"), plain},
                            commented));
        const QByteArray body = ReadTestFile(commented);
        const QByteArray exif = QByteArray("\xFF\xE1\x00\x22" "Exif\0\0" "II*\0\x08\0\0\0" "\x01\0" "\x12\x01\x03\0\x01\0\0\0\x01\0\0\0"
                                           "\0\0\0\0", 36);
        const QString jpeg = dir.filePath(QString::fromLatin1(s.Name) + QStringLiteral(".jpg"));
        ASSERT_TRUE(WriteTestFile(jpeg, body.left(2) + exif + body.mid(2)));
        TJpegGrid grid;
        ASSERT_TRUE(ReadJpegGrid(QFile::encodeName(jpeg).constData(), grid)) << s.Name;
        EXPECT_EQ(QString::fromLatin1(s.Size), QStringLiteral("%1x%2").arg(grid.Width).arg(grid.Height)) << s.Name;
        EXPECT_EQ(grid.BlockWidth, s.BlockWidth) << s.Name;
        EXPECT_EQ(grid.BlockHeight, s.BlockHeight) << s.Name;
        for (const TOp& o : ops) {
            const QString want = dir.filePath(QStringLiteral("want.jpg")), got = dir.filePath(QStringLiteral("got.jpg"));
            ASSERT_TRUE(RunTool(QStringLiteral("jpegtran"), o.Jpegtran + QStringList{QStringLiteral("-copy"),
                                                                                 QStringLiteral("all"), jpeg},
                            want));
            QFile(got).open(QIODevice::WriteOnly); // the caller's empty file
            ASSERT_EQ(CallJpegTran(o.Op, 1, QFile::encodeName(jpeg).constData(), QFile::encodeName(got).constData(),
                                   o.X, o.Y, o.W, o.H),
                      0)
                << s.Name << " " << o.What;
            EXPECT_EQ(ReadTestFile(got), ReadTestFile(want)) << s.Name << " " << o.What;
        }
    }
}

TEST(JpegTran, RefusalsLeaveNothingWritten)
{
    QTemporaryDir dir;
    const QString notJpeg = dir.filePath(QStringLiteral("x.jpg")), out = dir.filePath(QStringLiteral("out.jpg"));
    ASSERT_TRUE(WriteTestFile(notJpeg, "not a picture"));
    QFile(out).open(QIODevice::WriteOnly);
    const QByteArray in = QFile::encodeName(notJpeg), to = QFile::encodeName(out);
    EXPECT_EQ(CallJpegTran(1, 1, in.constData(), to.constData(), 0, 0, 0, 0), -1);
    EXPECT_EQ(CallJpegTran(1, 0, in.constData(), to.constData(), 0, 0, 0, 0), -1) << "flag must be 1";
    EXPECT_EQ(CallJpegTran(0, 1, in.constData(), to.constData(), 0, 0, 0, 0), -1);
    EXPECT_EQ(CallJpegTran(9, 1, in.constData(), to.constData(), 0, 0, 0, 0), -1);
    EXPECT_EQ(CallJpegTran(1, 1, "/no/such/file.jpg", to.constData(), 0, 0, 0, 0), -1);
    EXPECT_TRUE(ReadTestFile(out).isEmpty());
    TJpegGrid grid;
    EXPECT_FALSE(ReadJpegGrid(in.constData(), grid));
    EXPECT_FALSE(ReadJpegGrid("/no/such/file.jpg", grid));
    // Cut inside the frame header, and a segment length that runs past the end.
    ASSERT_TRUE(WriteTestFile(notJpeg, QByteArray("\xFF\xD8\xFF\xC0\x00\x11\x08\x01", 8)));
    EXPECT_FALSE(ReadJpegGrid(in.constData(), grid));
    ASSERT_TRUE(WriteTestFile(notJpeg, QByteArray("\xFF\xD8\xFF\xE1\xFF\xF0" "Exif", 10)));
    EXPECT_FALSE(ReadJpegGrid(in.constData(), grid));
}

// Fill bytes before a marker are passed over however many there are, within the blocks they are
// read in or across them; a file that ends in fill bytes has no grid.
TEST(JpegTran, GridBehindFillBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fill.jpg"));
    const QByteArray in = QFile::encodeName(path);
    const QByteArray frame("\xC0\x00\x11\x08\x00\x20\x00\x30\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 18);
    for (int fill : {1, 2, 4095, 4096, 4097, 8192, 100000}) {
        ASSERT_TRUE(WriteTestFile(path, QByteArray("\xFF\xD8", 2) + QByteArray(fill, '\xFF') + frame));
        TJpegGrid grid;
        ASSERT_TRUE(ReadJpegGrid(in.constData(), grid)) << fill;
        EXPECT_EQ(grid.Width, 48) << fill;
        EXPECT_EQ(grid.Height, 32) << fill;
        EXPECT_EQ(grid.BlockWidth, 16) << fill;
        EXPECT_EQ(grid.BlockHeight, 16) << fill;
        ASSERT_TRUE(WriteTestFile(path, QByteArray("\xFF\xD8", 2) + QByteArray(fill, '\xFF')));
        EXPECT_FALSE(ReadJpegGrid(in.constData(), grid)) << fill;
    }
}

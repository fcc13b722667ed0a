// Hostile files for the metadata readers and the thumbnail maker: a listed picture that has become
// a named pipe is refused at once by every reader, and small files that declare huge pictures or
// chunks give no thumbnail without the thumbnail maker taking more than a little memory.
#include "formats/AviThumbnail.h"
#include "formats/BitmapHelpers.h"
#include "formats/ExifReader.h"
#include "formats/IjlDecode.h"
#include "formats/Jpeg2000Decode.h"
#include "formats/JpegDecode.h"
#include "formats/MakeThumbnail.h"
#include "metadata/EmbeddedData.h"
#include "tests/HostilePictures.h"
#include "tests/CpuTime.h"
#include "tests/TestFile.h"
#include "tests/metadata/JpegEncode.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace hostile;

using HostileFiles = TTempFolderTest;

// Every reader of a user's file refuses a pipe under a picture's name without waiting for a writer.
TEST_F(HostileFiles, PipesUnderPictureNamesAreRefusedAtOnce)
{
    const bool savedIjl = UseIjl;
    LoadIjlLibrary();
    for (const char* name : {"p.jpg", "p.tif", "p.crw", "p.nef", "p.psd", "p.png", "p.bmp", "p.jp2", "p.avi",
                             "p.mov", "p.x3f", "p.mrw", "p.raf"}) {
        const QString pipe = Path(QString::fromLatin1(name));
        ASSERT_TRUE(MakeFifo(pipe));
        SCOPED_TRACE(name);
        EXPECT_TRUE(ReturnsWithoutAWriter(pipe, [&] {
            TExifData exif;
            TResourceBlock block;
            QImage thumb;
            try {
                ReadExifData(pipe, thumb, block, exif);
            } catch (const std::exception&) {
            }
            EXPECT_FALSE(exif.HasThumbnail);
            EXPECT_TRUE(ReadIccProfile(pipe, exif).isEmpty());
            bool done = false;
            EXPECT_TRUE(ReadEmbeddedBytes(pipe, 0, 4, done).isEmpty());
            EXPECT_FALSE(done);
            EXPECT_FALSE(CopyFileRange(pipe, Path("copy.bin"), 0, 4));
        }));
    }
    const QString pipe = Path("pipe.jpg");
    ASSERT_TRUE(MakeFifo(pipe));
    EXPECT_TRUE(ReturnsWithoutAWriter(pipe, [&] {
        for (TFileKind kind : {fkJpeg, fkExifJpeg, fkPng, fkBitmap, fkJpeg2000, fkAvi, fkTiff, fkPcx, fkPsd})
            for (bool ijl : {false, true}) {
                UseIjl = ijl;
                QImage thumb;
                int width = 3, height = 4;
                EXPECT_FALSE(MakeThumbnail(pipe, thumb, width, height, kind)) << kind;
                EXPECT_EQ(width, 3);
            }
        QImage bitmap;
        QString error;
        EXPECT_FALSE(LoadJpegYCbCrFile(pipe, bitmap, nullptr, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(DecodeJpegFile(pipe, bitmap, {}));
        EXPECT_FALSE(IjlLoadJpeg(bitmap, pipe, true));
        QSize size;
        EXPECT_FALSE(LoadJpeg2000Reduced(pipe, bitmap, size, 100, 100));
        EXPECT_FALSE(ExtractAviThumbnail(pipe, bitmap, 160, 240));
        EXPECT_TRUE(bitmap.isNull());
    }));
    UseIjl = savedIjl;
}

// Small files that declare huge pictures or chunks: the thumbnail maker gives none and never holds
// more than 64 MiB for one of them (its budget for any file), whether it reads them itself or the
// IJL path is on. It takes a few MiB; the budget leaves room for the allocators of sanitizer
// builds, which hold freed memory back for a while.
TEST_F(HostileFiles, ThumbnailsOfHugeDeclarationsStaySmall)
{
    exif_test::TPicture cmyk {16, 16, JCS_CMYK, 4, JCS_UNKNOWN, true, 90};
    exif_test::TPicture ycc {16, 16, JCS_RGB, 3, JCS_UNKNOWN, true, 90};
    // The cut PNG and the 5000 x 5000 bitmap lie within the pixel limits Qt's readers kept: their
    // whole pictures took 100 MB and more.
    std::vector<THugeDeclaration> cases = HugeDeclarations();
    cases.insert(cases.end(), {
        {"cmyk.jpg", fkJpeg, JpegDeclaring(exif_test::Encode(cmyk, std::vector<std::uint8_t>(16 * 16 * 4, 90)), 11000, 11000)},
        {"ycc.jpg", fkExifJpeg, JpegDeclaring(exif_test::Encode(ycc, std::vector<std::uint8_t>(16 * 16 * 3, 90)), 11000, 11000)},
    });
    LoadIjlLibrary();
    for (const auto& c : cases) {
        const QString path = Write(QString::fromLatin1(c.name), c.bytes);
        for (bool ijl : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ijl ? " IJL" : ""));
            const TChildRun run = PeakMemory([&] {
                UseIjl = ijl;
                QImage thumb;
                int width = 0, height = 0;
                return MakeThumbnail(path, thumb, width, height, c.kind) ? 1 : 0;
            });
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.result, 0);
            EXPECT_LT(run.peakBytes, 64 * MiB);
        }
    }
}

// The test pattern of the large pictures below.
QImage LargePattern(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* p = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x, p += 3) {
            p[0] = uchar(x * 7 + y);
            p[1] = uchar(y * 3);
            p[2] = uchar((x ^ y) & 0xFF);
        }
    }
    return picture;
}

// The thumbnail of Picture fitted as MakeThumbnail fits it, each pixel taken from the nearest column
// and row at or before the whole picture's that are multiples of StepX and StepY (1: the whole
// picture's own, what ResampleBitmap gives).
QImage SampledThumbnail(const QImage& picture, int stepX, int stepY)
{
    QImage whole = picture.convertToFormat(QImage::Format_BGR888);
    const QRect r = FitBox(whole.width(), whole.height(), 160, 120);
    QImage thumb;
    if (stepX == 1 && stepY == 1) {
        ResampleBitmap(r.width(), r.height(), whole, thumb);
        return thumb;
    }
    thumb = QImage(r.size(), QImage::Format_BGR888);
    for (int ty = 0; ty < r.height(); ++ty) {
        int y = std::min(int(double(ty) * whole.height() / r.height()), whole.height() - 1);
        y -= y % stepY;
        for (int tx = 0; tx < r.width(); ++tx) {
            int x = std::min(int(double(whole.width()) * tx / r.width()), whole.width() - 1);
            x -= x % stepX;
            std::copy_n(whole.constScanLine(y) + 3 * x, 3, thumb.scanLine(ty) + 3 * tx);
        }
    }
    return thumb;
}

// The thumbnail of Path, made in a process of its own, equals Expected, and the process's memory
// grows by less than 64 MiB.
void ExpectThumbnailInLittleMemory(const QString& path, TFileKind kind, const QImage& expected)
{
    const TChildRun run = PeakMemory([&] {
        QImage thumb;
        int width = 0, height = 0;
        return MakeThumbnail(path, thumb, width, height, kind) && thumb == expected ? 1 : 0;
    });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, 1);
    EXPECT_LT(run.peakBytes, 64 * MiB);
}

// A real picture that is large is read row by row into its thumbnail: the thumbnail is what the
// whole picture fitted gives, and the work takes far less than the picture.
TEST_F(HostileFiles, LargePicturesAreReducedRowByRow)
{
    const QImage picture = LargePattern(6000, 4000);
    const QImage expected = SampledThumbnail(picture, 1, 1);
    for (const char* format : {"bmp", "png"}) {
        SCOPED_TRACE(format);
        const QString path = Path(QStringLiteral("big.") + QLatin1String(format));
        QImageWriter writer(path, format);
        writer.setCompression(1);
        ASSERT_TRUE(writer.write(picture));
        const TFileKind kind = qstrcmp(format, "bmp") == 0 ? fkBitmap : fkPng;
        QImage thumb;
        int width = 0, height = 0;
        ASSERT_TRUE(MakeThumbnail(path, thumb, width, height, kind));
        EXPECT_EQ(QSize(width, height), picture.size());
        EXPECT_EQ(thumb, expected);
        // The picture itself takes 72 MB, Qt's reading of it 96 MB.
        ExpectThumbnailInLittleMemory(path, kind, expected);
    }
}

// An interlaced PNG (with transparency, whose colours the thumbnail shows as they are) is read only
// as far as its first passes carry pixels as close together as the thumbnail's samples: the first
// pass alone (every eighth pixel of every eighth row) for a picture eight times the thumbnail's size,
// all of them for one not twice its size. Each pixel of the thumbnail is the nearest such pixel at or
// before the whole picture's.
TEST_F(HostileFiles, InterlacedPngThumbnailsReadTheFirstPassesTheyNeed)
{
    const struct {
        int width, height, stepX, stepY;
    } cases[] = {{6000, 4000, 8, 8}, {1000, 700, 4, 4}, {400, 300, 2, 2}, {250, 180, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const QImage picture = LargePattern(c.width, c.height);
        QImage translucent = picture.convertToFormat(QImage::Format_RGBA8888);
        for (int y = 0; y < translucent.height(); ++y)
            for (int x = 0; x < translucent.width(); ++x)
                translucent.scanLine(y)[4 * x + 3] = uchar(x + y);
        const QString path = Write(QStringLiteral("interlaced.png"), InterlacedPng(translucent));
        const QImage expected = SampledThumbnail(picture, c.stepX, c.stepY);
        QImage thumb;
        int width = 0, height = 0;
        const cpu_time::TCpuTimer interlacedCpu;
        ASSERT_TRUE(MakeThumbnail(path, thumb, width, height, fkPng));
        const double interlacedSeconds = interlacedCpu.Seconds();
        EXPECT_EQ(QSize(width, height), picture.size());
        EXPECT_EQ(thumb, expected);
        if (c.width < 6000)
            continue;
        // The first pass is a sixty-fourth of the picture's data: its thumbnail costs a fraction of
        // the same picture's stored without interlacing, whose data is read whole.
        const QString plain = Path(QStringLiteral("plain.png"));
        QImageWriter writer(plain, "png");
        writer.setCompression(1);
        ASSERT_TRUE(writer.write(translucent));
        const cpu_time::TCpuTimer plainCpu;
        ASSERT_TRUE(MakeThumbnail(plain, thumb, width, height, fkPng));
        EXPECT_LT(interlacedSeconds, plainCpu.Seconds() / 4);
        ExpectThumbnailInLittleMemory(path, fkPng, expected);
    }
}

}  // namespace

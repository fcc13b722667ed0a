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
#include "tests/TestFile.h"
#include "tests/metadata/JpegEncode.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

// A real picture that is large is read row by row into its thumbnail: the thumbnail is what the
// whole picture fitted gives, and the work takes far less than the picture.
TEST_F(HostileFiles, LargePicturesAreReducedRowByRow)
{
    QImage picture(6000, 4000, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* p = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x, p += 3) {
            p[0] = uchar(x * 7 + y);
            p[1] = uchar(y * 3);
            p[2] = uchar((x ^ y) & 0xFF);
        }
    }
    // An interlaced copy with transparency: the thumbnail shows its colours as they are.
    QImage translucent = picture.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.scanLine(y)[4 * x + 3] = uchar(x + y);
    Write(QStringLiteral("interlaced.png"), InterlacedPng(translucent));
    QImage expected;
    {
        QImage whole = picture.convertToFormat(QImage::Format_BGR888);
        const QRect r = FitBox(whole.width(), whole.height(), 160, 120);
        ResampleBitmap(r.width(), r.height(), whole, expected);
    }
    const struct {
        const char* name;
        const char* format;
        TFileKind kind;
    } cases[] = {{"big.bmp", "bmp", fkBitmap}, {"big.png", "png", fkPng}, {"interlaced.png", nullptr, fkPng}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.format) {
            QImageWriter writer(Path(QString::fromLatin1(c.name)), c.format);
            writer.setCompression(1);
            ASSERT_TRUE(writer.write(picture));
        }
        const QString path = Path(QString::fromLatin1(c.name));
        QImage thumb;
        int width = 0, height = 0;
        ASSERT_TRUE(MakeThumbnail(path, thumb, width, height, c.kind));
        EXPECT_EQ(QSize(width, height), picture.size());
        EXPECT_EQ(thumb, expected);
        const TChildRun run = PeakMemory([&] {
            QImage t;
            int w = 0, h = 0;
            return MakeThumbnail(path, t, w, h, c.kind) && t == expected ? 1 : 0;
        });
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.result, 1);
        EXPECT_LT(run.peakBytes, 64 * MiB);  // the picture itself takes 72 MB, Qt's reading of it 96 MB
    }
}

}  // namespace

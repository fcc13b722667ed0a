// Hostile files for the picture loader: a named pipe under a picture's name is refused at once,
// and small files that declare huge pictures or chunks are refused without the loader taking the
// memory their declarations ask for.
#include "picture/ImageIO.h"
#include "tests/TestFile.h"
#include "tests/HostilePictures.h"
#include "tests/metadata/JpegEncode.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace hostile;

using HostileImageIO = TTempFolderTest;

TEST_F(HostileImageIO, PipesUnderPictureNamesAreRefusedAtOnce)
{
    for (const char* name : {"p.jpg", "p.jpeg", "p.png", "p.bmp", "p.rle", "p.pcx", "p.jp2", "p.j2k", "p.gif",
                             "p.ppm", "noextension"}) {
        const QString pipe = dir.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(MakeFifo(pipe));
        bool loaded = true;
        QImage bitmap;
        EXPECT_TRUE(ReturnsWithoutAWriter(pipe, [&] { loaded = LoadImageFile(pipe, bitmap); })) << name;
        EXPECT_FALSE(loaded) << name;
        EXPECT_TRUE(bitmap.isNull());
    }
}

// Each of these files is a few hundred bytes at most, and each declares a picture (or a chunk)
// that the file cannot fill. The loader refuses them and stays far below what they declare
// (1.4 GB, 1.3 GB, 0.8 GB and 2 GB before).
TEST_F(HostileImageIO, HugeDeclarationsAreRefusedWithinBoundedMemory)
{
    exif_test::TPicture cmyk {16, 16, JCS_CMYK, 4, JCS_UNKNOWN, true, 90};
    exif_test::TPicture ycc {16, 16, JCS_RGB, 3, JCS_UNKNOWN, false, 90};
    QByteArray pcx(128, '\0');
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    pcx[8] = char(13999 & 0xFF);
    pcx[9] = char(13999 >> 8);
    pcx[10] = char(13999 & 0xFF);
    pcx[11] = char(13999 >> 8);
    pcx[65] = 3;
    pcx[66] = char(14000 & 0xFF);
    pcx[67] = char(14000 >> 8);
    pcx += QByteArray(64, char(0xFF)) + QByteArray(64, char(0x10));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"text.png", PngWithHugeTextChunk()},
        {"cut.png", CutInterlacedPng(14000)},
        {"short.bmp", BmpDeclaring(14142, 14142)},
        {"cmyk.jpg",
         JpegDeclaring(exif_test::Encode(cmyk, std::vector<std::uint8_t>(16 * 16 * 4, 90)), 11000, 11000)},
        {"ycc.jpg", JpegDeclaring(exif_test::Encode(ycc, std::vector<std::uint8_t>(16 * 16 * 3, 90)), 11000, 11000)},
        {"short.pcx", pcx},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_LT(c.bytes.size(), 1000);
        const TChildRun run = PeakMemory([&] {
            QImage bitmap;
            return LoadImageFile(path, bitmap) ? 1 : 0;
        });
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.result, 0);
        EXPECT_LT(run.peakBytes, 300 * MiB);
    }
    // The failure path of the loader: nothing is loaded, the bitmap stays as it was.
    QImage bitmap(2, 2, QImage::Format_BGR888);
    const qint64 key = bitmap.cacheKey();
    EXPECT_FALSE(LoadImageFile(dir.filePath("text.png"), bitmap));
    EXPECT_EQ(bitmap.cacheKey(), key);
}

}  // namespace

// Hostile and damaged pictures for the thumbnail maker and the metadata reader: small files that
// declare huge pictures or chunks, and bitmaps and PNGs of every kind cut at many lengths and with
// seeded byte changes. Each gives a thumbnail of at most 199 x 199 or none, never a crash or a
// hang; under AddressSanitizer any single allocation over 64 MiB ends the run.
#include "formats/ExifReader.h"
#include "formats/IjlDecode.h"
#include "formats/MakeThumbnail.h"
#include "tests/HostilePictures.h"
#include "tests/TestFile.h"
#include "tests/robustness/DamagedRead.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

namespace {

using namespace hostile;

// The thumbnail of one file, with and without the IJL path; checks what it gives.
void Thumbnails(const QString& path, TFileKind kind, const std::string& what)
{
    LoadIjlLibrary();
    const bool saved = UseIjl;
    for (bool ijl : {false, true}) {
        UseIjl = ijl;
        QImage thumb;
        int width = 0, height = 0;
        if (MakeThumbnail(path, thumb, width, height, kind)) {
            EXPECT_FALSE(thumb.isNull()) << what;
            EXPECT_LT(thumb.width(), 200) << what;
            EXPECT_LT(thumb.height(), 200) << what;
            EXPECT_GT(width, 0) << what;
        }
    }
    UseIjl = saved;
    TExifData exif;
    QImage embedded;
    robustness::ReadMetadata(path, exif, embedded);
}

TEST(ThumbnailRobustness, HugeDeclarationsStayWithinBounds)
{
    QTemporaryDir dir;
    std::vector<THugeDeclaration> cases = HugeDeclarations();
    // A run-length coded bitmap may leave out what it likes: it declares 14142 x 14142 and ends at
    // once. Its thumbnail is the first palette entry.
    cases.push_back({"ends.bmp", fkBitmap, Bitmap(14142, 14142, 8, 1, QByteArray::fromHex("0001"), 2)});
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(WriteTestFile(path, c.bytes));
        Thumbnails(path, c.kind, c.name);
    }
}

TEST(ThumbnailRobustness, DamagedBitmapsAndPngsFailCleanly)
{
    QImage picture(230, 170, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x, y, x ^ y, (x * y) & 0xFF));
    QByteArray pixels;
    for (int i = 0; i < 64 * 40; ++i)
        pixels += char(i * 7);
    const struct {
        const char* name;
        TFileKind kind;
        QByteArray bytes;
    } sources[] = {
        {"rgb.png", fkPng, robustness::Saved(picture.convertToFormat(QImage::Format_RGB32), "png")},
        {"rgba.png", fkPng, robustness::Saved(picture, "png")},
        {"grey.png", fkPng, robustness::Saved(picture.convertToFormat(QImage::Format_Grayscale16), "png")},
        {"indexed.png", fkPng, robustness::Saved(picture.convertToFormat(QImage::Format_Indexed8), "png")},
        {"interlaced.png", fkPng, InterlacedPng(picture)},
        {"rgb.bmp", fkBitmap, robustness::Saved(picture.convertToFormat(QImage::Format_RGB32), "bmp")},
        {"indexed.bmp", fkBitmap, robustness::Saved(picture.convertToFormat(QImage::Format_Indexed8), "bmp")},
        {"fields.bmp", fkBitmap, Bitmap(20, 16, 32, 3, pixels.left(20 * 16 * 4), 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 124)},
        {"rle8.bmp", fkBitmap, Bitmap(40, 30, 8, 1, QByteArray::fromHex("0a05000403010203" "0000" "0002" "0502" "1407" "0001"), 8)},
        {"rle4.bmp", fkBitmap, Bitmap(40, 30, 4, 2, QByteArray::fromHex("0a12000503123450" "0000" "0002" "0502" "1407" "0001"), 8)},
    };
    QTemporaryDir dir;
    std::mt19937 random(2024);
    int reads = 0;
    for (const auto& s : sources) {
        ASSERT_GT(s.bytes.size(), 60) << s.name;
        const QString path = dir.filePath(QStringLiteral("damaged-") + QString::fromLatin1(s.name));
        // Half of the changes hit the headers.
        robustness::ForEachDamaged(s.bytes, s.name, random, {48, 120, 6, 160},
                                   [&](const QByteArray& bytes, const std::string& what) {
                                       ASSERT_TRUE(WriteTestFile(path, bytes));
                                       Thumbnails(path, s.kind, what);
                                       ++reads;
                                   });
    }
    std::printf("%d damaged thumbnails\n", reads);
}

}  // namespace

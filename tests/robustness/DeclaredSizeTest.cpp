// Pictures of a hundred bytes that declare hundreds of millions of pixels: TIFF pages whose strips
// hold next to nothing and JPEG 2000 codestreams that code nothing (one resolution level, or code
// blocks of 4 x 4, tiny precincts or tens of thousands of layers, in the main or the tile's header). Read as the viewer's loader reads them (the whole picture) and as the thumbnail
// maker does, each is refused ("cannot be read") within the budget of CPU time and memory, before
// a bitmap of its declared size is allocated.
#include "formats/Jpeg2000Decode.h"
#include "formats/MakeThumbnail.h"
#include "formats/TiffReader.h"
#include "tests/HostilePictures.h"
#include "tests/TestFile.h"
#include "tests/formats/TiffTestFiles.h"
#include "tests/robustness/BudgetMeter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using namespace tiff_test;
using hostile::EmptyCodestream;

// A one-strip TIFF page of Width x Height: Bits per sample, one sample, Compression, with Strip as
// all the page's data.
QByteArray HollowTiff(std::uint32_t width, std::uint32_t height, std::uint32_t bits, std::uint32_t compression,
                      const QByteArray& strip)
{
    TTiffBuilder b;
    b.Longs(256, {width}).Longs(257, {height}).Shorts(258, {bits}).Shorts(259, {compression});
    b.Shorts(262, {bits == 1 ? 0u : 1u}).Shorts(277, {1}).Longs(278, {height}).Strips({strip});
    return b.Build();
}

struct TCase {
    std::string name;
    QByteArray bytes;
    bool tiff;
};

std::vector<TCase> Cases()
{
    // Deflate's smallest stream: a few zero bytes.
    const QByteArray deflated = qCompress(QByteArray(64, '\0')).mid(4);
    return {
        {"G4 page 65535 x 3050", HollowTiff(65535, 3050, 1, 4, QByteArray("\x00\x10\x01\x00", 4)), true},
        {"G3 2-D page 65535 x 3050", HollowTiff(65535, 3050, 1, 3, QByteArray("\x00\x01", 2)), true},
        {"grey page 14142 x 14142, Deflate", HollowTiff(14142, 14142, 8, 8, deflated), true},
        {"grey page 14142 x 14142, uncoded", HollowTiff(14142, 14142, 8, 1, QByteArray(40, '\x80')), true},
        {"grey page 14142 x 14142, PackBits", HollowTiff(14142, 14142, 8, 32773, QByteArray("\x81\x00", 2)), true},
        {"bilevel page 65535 x 3050, uncoded", HollowTiff(65535, 3050, 1, 1, QByteArray(40, '\xFF')), true},
        {"JPEG 2000 8000 x 8000, one level", EmptyCodestream(8000, 8000, 0, 6), false},
        {"JPEG 2000 8000 x 8000, one level, 4 x 4 code blocks", EmptyCodestream(8000, 8000, 0, 2), false},
        {"JPEG 2000 4000 x 4000, six levels, 4 x 4 code blocks", EmptyCodestream(4000, 4000, 5, 2), false},
        {"JPEG 2000 4096 x 4096, 1 x 1 precincts in the tile header", EmptyCodestream(4096, 4096, 0, 6, {1, 6, 0}), false},
        {"JPEG 2000 256 x 256, 32,513 layers of 2 x 2 precincts in the tile header",
         EmptyCodestream(256, 256, 0, 6, {32513, 6, 1}), false},
        {"JPEG 2000 4096 x 4096, 4 x 4 code blocks in the tile header", EmptyCodestream(4096, 4096, 0, 6, {1, 2, -1}),
         false},
    };
}

}  // namespace

TEST(DeclaredSize, HollowPicturesAreRefusedWithinTheBudget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TCase& c : Cases()) {
        ASSERT_LT(c.bytes.size(), 200) << c.name;
        const QString path = dir.filePath(QString::fromStdString(c.name) + (c.tiff ? QStringLiteral(".tif") : QStringLiteral(".j2k")));
        ASSERT_TRUE(WriteTestFile(path, c.bytes)) << c.name;

        const budget::TMeter meter;
        QImage picture;
        if (c.tiff) {
            EXPECT_FALSE(LoadTiffFile(path, picture, false)) << c.name << ": the loader";
        } else {
            QSize size;
            EXPECT_FALSE(LoadJpeg2000Reduced(path, picture, size, INT_MAX, INT_MAX)) << c.name << ": the loader";
        }
        EXPECT_TRUE(picture.isNull()) << c.name;
        QImage thumb;
        int width = 0;
        int height = 0;
        EXPECT_FALSE(MakeThumbnail(path, thumb, width, height, c.tiff ? fkTiff : fkJpeg2000)) << c.name << ": thumbnail";
        EXPECT_LE(meter.CpuSeconds(), budget::kMaxCpuSeconds) << c.name;
        EXPECT_LE(meter.PeakGrowthKiB(), budget::kMaxPeakGrowthKiB) << c.name;
    }
}

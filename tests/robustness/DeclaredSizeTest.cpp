// Pictures of a hundred bytes that declare hundreds of millions of pixels: TIFF pages whose strips
// hold next to nothing and JPEG 2000 codestreams that code nothing (one resolution level, or code
// blocks of 4 x 4, tiny precincts or tens of thousands of layers, in the main or the tile's header). Read as the viewer's loader reads them (the whole picture) and as the thumbnail
// maker does, each is refused ("cannot be read") within the budget of CPU time and memory, before
// a bitmap of its declared size is allocated.
#include "formats/Jpeg2000Decode.h"
#include "formats/MakeThumbnail.h"
#include "formats/TiffReader.h"
#include "tests/TestFile.h"
#include "tests/formats/TiffTestFiles.h"
#include "tests/robustness/BudgetMeter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using namespace tiff_test;

// A coding style that the tile's own header sets over the main header's: Layers quality layers,
// code blocks of 2^CodeBlock samples a side, precincts of 2^Precinct (none when -1).
struct TTileStyle {
    int layers = 0;  // 0: the tile header sets nothing
    int codeBlock = 6;
    int precinct = -1;
};

// A bare JPEG 2000 codestream of one 8-bit component and one tile: Levels wavelet levels, code
// blocks of 2^CodeBlock samples a side, every packet empty (nothing coded), the tile's header with
// a style of its own when Tile says so.
QByteArray EmptyCodestream(quint32 width, quint32 height, int levels, int codeBlock, TTileStyle tile = {})
{
    QByteArray b;
    const auto u8 = [&](int v) { b += char(v & 0xFF); };
    const auto u16 = [&](int v) {
        u8(v >> 8);
        u8(v);
    };
    const auto u32 = [&](quint32 v) {
        u16(int(v >> 16));
        u16(int(v & 0xFFFF));
    };
    u16(0xFF4F);  // SOC
    u16(0xFF51);  // SIZ
    u16(41);
    u16(0);
    u32(width);
    u32(height);
    u32(0);
    u32(0);
    u32(width);
    u32(height);
    u32(0);
    u32(0);
    u16(1);
    u8(7);
    u8(1);
    u8(1);
    u16(0xFF52);  // COD: one layer, 5-3 wavelet
    u16(12);
    u8(0);
    u8(0);
    u16(1);
    u8(0);
    u8(levels);
    u8(codeBlock - 2);
    u8(codeBlock - 2);
    u8(0);
    u8(1);
    const int bands = 1 + 3 * levels;
    u16(0xFF5C);  // QCD: no quantisation
    u16(3 + bands);
    u8(0x40);
    for (int i = 0; i < bands; ++i)
        u8(9 << 3);
    const qsizetype sot = b.size();
    u16(0xFF90);  // SOT
    u16(10);
    u16(0);
    u32(0);
    u8(0);
    u8(1);
    if (tile.layers > 0) {
        const bool precincts = tile.precinct >= 0;
        u16(0xFF52);  // COD in the tile's header
        u16(12 + (precincts ? levels + 1 : 0));
        u8(precincts ? 1 : 0);
        u8(0);
        u16(tile.layers);
        u8(0);
        u8(levels);
        u8(tile.codeBlock - 2);
        u8(tile.codeBlock - 2);
        u8(0);
        u8(1);
        for (int r = 0; precincts && r <= levels; ++r)
            u8(tile.precinct | tile.precinct << 4);
    }
    u16(0xFF93);  // SOD, then one empty packet per resolution level
    for (int r = 0; r <= levels; ++r)
        u8(0);
    const quint32 length = quint32(b.size() - sot);
    for (int i = 0; i < 4; ++i)
        b[sot + 6 + i] = char((length >> (24 - 8 * i)) & 0xFF);
    u16(0xFFD9);  // EOC
    return b;
}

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

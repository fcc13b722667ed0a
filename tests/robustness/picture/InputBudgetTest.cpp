// Files that used to cost seconds or gigabytes, each through every path that reads a picture file:
// the picture loader (as both programs' picture pages load), the thumbnail maker, the folder list's
// pass over an entry (metadata, then a thumbnail) and the viewer's look at a shown JPEG's block grid.
// Small files that lie: arithmetic-coded JPEGs, JPEGs with a stray byte before their frame header and
// RAW files whose preview is one or a progressive JPEG, all declaring 14000 x 14000 in a few hundred bytes; a progressive
// JPEG of 480 scans; a run-length bitmap that ends at once; fax pages of 65535 x 3050 whose rows take
// a bit each; maker notes, GPS values and QuickTime atoms whose counts and sizes send a reader through
// the file again and again; a JPEG whose header hides behind megabytes of fill bytes; a JPEG 2000
// codestream whose costly tile lies behind more empty tile parts than are walked. And legal files
// that are large only when read whole: a TGA (and a run-length one that lies), a PCX of the longest runs, a run-length Photoshop file of
// 200 megapixels, an interlaced 16-bit PNG of 8000 x 8000, an AVI whose first frame is a huge
// progressive JPEG.
// Each path may refuse a file, but stays within the budget of CPU time and peak memory growth; the
// loader opens a legal large picture whole, and there its memory is the picture's own.
#include "formats/MakeThumbnail.h"
#include "picture/ImageIO.h"
#include "platform/JpegTran.h"
#include "tests/HostilePictures.h"
#include "tests/formats/RawFiles.h"
#include "tests/formats/TiffTestFiles.h"
#include "tests/metadata/HostileFiles.h"
#include "tests/metadata/JpegEncode.h"
#include "tests/robustness/BudgetMeter.h"
#include "viewer/core/ThumbnailMaker.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// A 16 x 16 picture of Components (1 grey, 3 RGB, 4 CMYK), its frame header then set to declare
// Width x Height.
QByteArray SmallJpeg(int components, bool progressive, bool arithmetic, int width, int height)
{
    exif_test::TPicture p;
    p.width = 16;
    p.height = 16;
    p.components = components;
    p.input = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    p.progressive = progressive;
    p.arithmetic = arithmetic;
    std::vector<std::uint8_t> samples(std::size_t(16 * 16 * components));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t(i * 13);
    return hostile::JpegDeclaring(exif_test::Encode(p, samples), std::uint16_t(width), std::uint16_t(height));
}

// Jpeg with one byte of zero before its frame header: the markers cannot be walked to the frame.
QByteArray StrayByteBeforeFrame(QByteArray jpeg)
{
    for (qsizetype i = 2; i + 1 < jpeg.size(); ++i)
        if (uchar(jpeg[i]) == 0xFF && (uchar(jpeg[i + 1]) == 0xC0 || uchar(jpeg[i + 1]) == 0xC2)) {
            jpeg.insert(i, '\0');
            break;
        }
    return jpeg;
}

// A one-strip G4 page of Width x Height whose first Rows rows are coded, each as one bit (a white
// row under a white one).
QByteArray FaxPage(std::uint32_t width, std::uint32_t height, int rows)
{
    tiff_test::TTiffBuilder b;
    b.Longs(256, {width}).Longs(257, {height}).Shorts(258, {1}).Shorts(259, {4});
    b.Shorts(262, {0}).Shorts(277, {1}).Longs(278, {height}).Strips({QByteArray((rows + 7) / 8, '\xFF')});
    return b.Build();
}

// A run-length coded 24-bit TGA declaring Width x Height that holds Packets packets of the longest
// run (128 pixels).
QByteArray RunLengthTga(int width, int height, int packets)
{
    QByteArray tga = QByteArray::fromHex("00000a") + QByteArray(9, '\0') + hostile::Le(std::uint32_t(width), 2)
        + hostile::Le(std::uint32_t(height), 2) + char(24) + char(0x20);
    tga.reserve(tga.size() + qsizetype(packets) * 4);
    for (int i = 0; i < packets; ++i)
        tga += QByteArray::fromHex("FF102030");
    return tga;
}

struct TInput {
    std::string name;
    QString suffix;
    TFileKind kind;
    QByteArray bytes;
    // The loader opens the picture whole and is held to the budget too; a legal picture larger than
    // the budget is held to it only where its thumbnail or list entry is made.
    bool opened = true;
};

std::vector<TInput> Inputs()
{
    const QByteArray arithmetic = SmallJpeg(3, false, true, 14000, 14000);
    // Of issue 16's kind: 6000 x 6000 grey with 480 scans, and data enough for its blocks.
    const QByteArray scans = exif_test::ManyScansJpeg(6000, 6000, 480);
    return {
        {"arithmetic, sequential", "jpg", fkJpeg, arithmetic},
        {"arithmetic, progressive", "jpg", fkJpeg, SmallJpeg(3, true, true, 14000, 14000)},
        {"arithmetic, CMYK", "jpg", fkJpeg, SmallJpeg(4, false, true, 14000, 14000)},
        {"arithmetic, grey", "jpg", fkJpeg, SmallJpeg(1, false, true, 14000, 14000)},
        {"stray byte, baseline", "jpg", fkJpeg, StrayByteBeforeFrame(SmallJpeg(3, false, false, 14000, 14000))},
        {"stray byte, progressive", "jpg", fkJpeg, StrayByteBeforeFrame(SmallJpeg(3, true, false, 14000, 14000))},
        {"RAW preview, arithmetic", "raf", fkRaf, exif_test::Raf("FinePixS2Pro", false, arithmetic)},
        {"RAW preview, progressive", "nef", fkTiff, exif_test::Nef(true, 3, SmallJpeg(3, true, false, 14000, 14000))},
        {"RAW preview, stray byte", "raf", fkRaf,
         exif_test::Raf("FinePixS2Pro", false, StrayByteBeforeFrame(SmallJpeg(3, false, false, 14000, 14000)))},
        {"480 scans", "jpg", fkJpeg, exif_test::PaddedJpeg(scans, 6000 * 6000 / 64 / 8)},
        {"run-length bitmap that ends at once", "bmp", fkBitmap,
         hostile::Bitmap(14000, 14000, 8, 1, QByteArray::fromHex("0001"), 2)},
        {"G4 page, every row", "tif", fkTiff, FaxPage(65535, 3050, 3050)},
        {"G4 page, half its rows", "tif", fkTiff, FaxPage(65535, 3050, 1525)},
        {"TGA of 1000 x 1000", "tga", fkNone, hostile::Tga(1000, 1000, [](int x, int y) { return std::uint32_t(x * 7 + y); })},
        {"run-length TGA declaring 14000 x 14000 that ends at once", "tga", fkNone, RunLengthTga(14000, 14000, 1)},
        {"run-length TGA of 6000 x 6000 in runs of 128", "tga", fkNone, RunLengthTga(6000, 6000, 6000 * 6000 / 128)},
        {"TOSHIBA notes, 100 of 1 MiB each", "jpg", fkJpeg,
         exif_test::MakerNotesCountingJpeg("TOSHIBA", "PDR-M70", 100, 1 << 20)},
        {"RICOH text notes, 100 of 1 MiB each", "jpg", fkJpeg,
         exif_test::MakerNotesCountingJpeg("RICOH", "RDC-5000", 100, 1 << 20)},
        {"FUJIFILM FDI notes, 100 of 1 MiB each", "jpg", fkJpeg,
         exif_test::MakerNotesCountingJpeg("FUJIFILM", "SP-1500", 100, 1 << 20)},
        {"GPS values, 100 of 1 MiB each", "jpg", fkJpeg, exif_test::GpsCountingJpeg(100, 1 << 20)},
        {"movie of empty atoms one after the other", "mov", fkQuickTime, hostile::FlatMovie(60000)},
        {"movie of nested empty atoms", "mov", fkQuickTime, hostile::NestedMovie(100, 100, 100)},
        {"2 MB of fill bytes before the frame header", "jpg", fkJpeg, exif_test::FillRunJpeg(2 << 20)},
        {"JPEG 2000 4096 x 4096 in 128 x 128 tiles: 131,072 empty tile parts, then a tile of 65,535 layers, 4 x 4 "
         "code blocks and 2 x 2 precincts",
         "j2k", fkJpeg2000, hostile::EmptyCodestream(4096, 4096, 0, 6, {65535, 2, 1}, 128, 131072)},
        {"PCX of 14000 x 14000 in runs of 63", "pcx", fkPcx, hostile::LongRunPcx(14000), false},
        {"PSD of 14142 x 14142, run-length coded", "psd", fkPsd, hostile::EmptyRunLengthPsd(14142, 14142), false},
        {"arithmetic, progressive, 8000 x 8000", "jpg", fkJpeg, SmallJpeg(3, true, true, 8000, 8000), false},
        {"arithmetic, progressive, grey, 8000 x 8000", "jpg", fkJpeg, SmallJpeg(1, true, true, 8000, 8000), false},
        {"interlaced RGBA PNG of 8000 x 8000 at 16 bits", "png", fkPng, hostile::FlatInterlacedPng16(8000), false},
        {"AVI whose first frame is a progressive JPEG of 11000 x 11000", "avi", fkAvi,
         hostile::AviWithFrame(exif_test::PaddedJpeg(SmallJpeg(3, true, false, 11000, 11000), 720 << 10)), false},
        {"AVI whose first frame is a progressive grey JPEG of 8000 x 8000", "avi", fkAvi,
         hostile::AviWithFrame(exif_test::PaddedJpeg(SmallJpeg(1, true, false, 8000, 8000), 720 << 10)), false},
    };
}

}  // namespace

TEST(InputBudget, EachInputWithinTheBudgetOnEveryPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TInput& input : Inputs()) {
        const QString path = dir.filePath(QStringLiteral("input.") + input.suffix);
        ASSERT_TRUE(WriteTestFile(path, input.bytes)) << input.name;
        const std::pair<const char*, std::function<void()>> paths[] = {
            {input.opened ? "loader" : nullptr,
             [&] {
                 QImage picture;
                 if (LoadImageFile(path, picture))
                     EXPECT_EQ(picture.format(), QImage::Format_BGR888) << input.name;
             }},
            {"thumbnail",
             [&] {
                 QImage thumb;
                 int width = 0, height = 0;
                 if (MakeThumbnail(path, thumb, width, height, input.kind))
                     EXPECT_LT(std::max(thumb.width(), thumb.height()), 200) << input.name;
             }},
            {"folder list",
             [&] {
                 const std::atomic<bool> stop {false};
                 const TThumbnailResult r = MakeEntryThumbnail({0, path, input.kind, false}, false, stop);
                 EXPECT_LT(std::max(r.Thumb.width(), r.Thumb.height()), 200) << input.name;
             }},
            {"block grid",
             [&] {
                 TJpegGrid grid;
                 ReadJpegGrid(QFile::encodeName(path).constData(), grid);
             }},
        };
        for (const auto& [name, read] : paths) {
            if (name == nullptr)
                continue;
            const budget::TPeakGrowth memory;
            const budget::TMeter meter;
            read();
            const double cpu = meter.CpuSeconds();
            const std::int64_t peak = memory.KiB();
            std::printf("%s (%lld bytes), %s: %.3f s of CPU, peak grew %lld KiB\n", input.name.c_str(),
                        static_cast<long long>(input.bytes.size()), name, cpu, static_cast<long long>(peak));
            EXPECT_LE(cpu, budget::kMaxCpuSeconds) << input.name << ", " << name;
            EXPECT_GE(peak, 0) << "the peak memory cannot be measured here";
            EXPECT_LE(peak, budget::kMaxPeakGrowthKiB) << input.name << ", " << name;
        }
    }
}

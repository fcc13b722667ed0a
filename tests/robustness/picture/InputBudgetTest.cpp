// Small files that used to cost seconds or gigabytes, each through every path that reads a picture
// file: the picture loader (as both programs' picture pages load), the thumbnail maker and the
// folder list's pass over an entry (metadata, then a thumbnail). Arithmetic-coded JPEGs, JPEGs with a
// stray byte before their frame header and RAW files whose preview is one or a progressive JPEG, all
// declaring 14000 x 14000 in a few hundred bytes; a progressive JPEG of 480 scans; a run-length bitmap
// that ends at once; fax pages of 65535 x 3050 whose rows take a bit each. Each path may refuse a file, but stays
// within the budget of CPU time and peak memory growth.
#include "formats/MakeThumbnail.h"
#include "picture/ImageIO.h"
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

struct TInput {
    std::string name;
    QString suffix;
    TFileKind kind;
    QByteArray bytes;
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
            {"loader",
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
        };
        for (const auto& [name, read] : paths) {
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

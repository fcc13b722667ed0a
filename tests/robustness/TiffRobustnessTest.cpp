// Damaged TIFF pages for the TIFF reader: the TIFF-structured camera fixtures and pages of every
// compression it reads, cut at many lengths and with seeded byte changes, read whole and in preview
// mode. Each read fails or gives a bitmap, never a crash, a read outside the file or a hang; under
// AddressSanitizer any single allocation over 64 MiB ends the run.
#include "formats/TiffReader.h"
#include "tests/formats/TiffTestFiles.h"
#include "tests/metadata/JpegEncode.h"
#include "tests/robustness/DamagedRead.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

namespace {

using namespace tiff_test;

struct TSource {
    std::string name;
    QByteArray bytes;
};

// Pages the tools write from one small picture, one for each compression and layout.
std::vector<TSource> ToolPages(const QTemporaryDir& dir)
{
    std::vector<TSource> pages;
    if (!HasTools({"convert", "tiffcp"}))
        return pages;
    const QString source = dir.filePath(QStringLiteral("source.ppm"));
    const QString large = dir.filePath(QStringLiteral("large.ppm"));
    if (!SourcePicture(40, 34).save(source, "PPM") || !SourcePicture(620, 570).save(large, "PPM"))
        return pages;
    const struct {
        const char* name;
        const char* convert;
        const char* tiffcp;
        bool large = false;  // a megabyte: its strips are decoded on several threads
    } kinds[] = {
        {"rgb-large-deflate", "-depth 8", "-c zip:2 -r 2", true},
        {"rgb-large-packbits", "-depth 8", "-c packbits -r 40", true},
        {"rgb-rows1", "-depth 8", "-r 1"},
        {"rgb-packbits", "-depth 8", "-c packbits -r 5"},
        {"rgb-deflate-predictor", "-depth 8", "-c zip:2 -r 6"},
        {"rgb-planar", "-depth 8", "-p separate -c zip -r 8"},
        {"rgb16-motorola", "-depth 16", "-B -c zip:2"},
        {"palette4", "-depth 8 -colors 16 -type Palette", "-c packbits"},
        {"cmyk", "-depth 8 -colorspace CMYK", "-r 4"},
        {"grey16", "-colorspace Gray -depth 16", "-c zip"},
        {"bilevel", "-threshold 50% -depth 1", "-r 3"},
        {"g3-2d", "-threshold 50% -depth 1", "-c g3:2d -r 10"},
        {"g4", "-threshold 50% -depth 1", "-c g4"},
    };
    for (const auto& k : kinds) {
        const QString plain = dir.filePath(QString::fromLatin1(k.name) + QStringLiteral("-plain.tif"));
        const QString path = dir.filePath(QString::fromLatin1(k.name) + QStringLiteral(".tif"));
        QStringList convert = QString::fromLatin1(k.convert).split(u' ');
        if (!RunTool(QStringLiteral("convert"), QStringList {k.large ? large : source} + convert +
                                                    QStringList {QStringLiteral("-compress"), QStringLiteral("None"), plain}) ||
            !RunTool(QStringLiteral("tiffcp"), QString::fromLatin1(k.tiffcp).split(u' ') + QStringList {plain, path}))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            pages.push_back({k.name, f.readAll()});
    }
    return pages;
}

// Pages put together here: subsampled YCbCr and old-style JPEG.
std::vector<TSource> BuiltPages()
{
    std::vector<TSource> pages;
    QByteArray units;
    for (int i = 0; i < 8 * 6 / 4 * 6; ++i)
        units += char(i * 37);
    TTiffBuilder ycbcr;
    ycbcr.Longs(256, {8}).Longs(257, {6}).Shorts(258, {8, 8, 8}).Shorts(262, {6}).Shorts(277, {3});
    ycbcr.Shorts(530, {2, 2}).Longs(278, {2}).Strips({units.left(24), units.mid(24, 24), units.mid(48)});
    pages.push_back({"ycbcr", ycbcr.Build()});
    // A JPEG of 16 x 8 pixels.
    exif_test::TPicture picture;
    picture.width = 16;
    picture.height = 8;
    std::vector<std::uint8_t> samples(16 * 8 * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t(i * 5);
    const QByteArray jpeg = exif_test::Encode(picture, samples);
    TTiffBuilder old;
    old.Longs(256, {16}).Longs(257, {8}).Shorts(258, {8, 8, 8}).Shorts(259, {6}).Shorts(262, {6}).Shorts(277, {3});
    old.Strips({jpeg});
    pages.push_back({"old-jpeg", old.Build()});
    return pages;
}

TEST(TiffRobustness, DamagedPagesFailCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<TSource> sources = ToolPages(dir);
    for (auto& page : BuiltPages())
        sources.push_back(std::move(page));
    const QDir fixtures(QStringLiteral(ORVI_FIXTURES));
    for (const QString& name : fixtures.entryList({QStringLiteral("*.tif"), QStringLiteral("*.cr2"),
                                                   QStringLiteral("*.nef"), QStringLiteral("*.dng")},
                                                  QDir::Files, QDir::Name)) {
        QFile f(fixtures.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        sources.push_back({name.toStdString(), f.readAll()});
    }
    ASSERT_GE(sources.size(), 6u);

    // Pictures the sanitizers' allocation limit leaves room for.
    TReadControl control;
    control.MaxPixels = 4'000'000;
    const QString path = dir.filePath(QStringLiteral("damaged.tif"));
    std::mt19937 random(1124);
    auto check = [&](const QByteArray& bytes, const std::string& what) {
        ASSERT_TRUE(WriteTestFile(path, bytes));
        for (bool preview : {false, true}) {
            const auto timer = robustness::ReadTimer();
            QImage bitmap;
            if (LoadTiffFile(path, bitmap, preview, control)) {
                EXPECT_FALSE(bitmap.isNull()) << what;
                EXPECT_EQ(bitmap.format(), QImage::Format_BGR888) << what;
            }
            EXPECT_LT(timer.Ms(), robustness::kMaxCpuMilliseconds) << what << (preview ? " preview" : "");
        }
    };
    for (const auto& s : sources) {
        SCOPED_TRACE(s.name);
        // Fewer rounds for the pages of a megabyte, which take longest. Half of the changes hit the
        // header and the first IFD.
        const bool large = s.bytes.size() > 200'000;
        robustness::ForEachDamaged(s.bytes, s.name, random, {large ? 16 : 40, large ? 30 : 100, 6, 200}, check);
    }
}

}  // namespace

// Damaged pictures through the picture loader, as the picture page reads them (progress reported and
// the rows watched while they come): every camera fixture the loader reads and pictures of each kind
// made here (baseline and progressive JPEG, PNG, BMP, PCX, TGA stored, run-length coded and colour-mapped), cut at many lengths and with seeded byte
// changes. A read may fail but never crash or take long, and a picture it gives is whole and within
// the pixel limit; under AddressSanitizer any single allocation over 64 MiB ends the run.
#include "picture/ImageIO.h"
#include "tests/HostilePictures.h"
#include "tests/formats/TgaTestFiles.h"
#include "tests/metadata/JpegEncode.h"
#include "tests/robustness/DamagedRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Pictures of more pixels are refused, which keeps every bitmap well under the sanitizers' limit.
constexpr std::uint64_t kMaxPixels = 4'000'000;

struct TSource {
    std::string Name;
    QString Suffix;
    QByteArray Bytes;
    bool Fixture = false;
};

QByteArray Jpeg(int width, int height, int components, bool progressive)
{
    std::vector<std::uint8_t> samples(std::size_t(width) * height * components);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t((i * 7) ^ (i >> 5));
    exif_test::TPicture p;
    p.width = width;
    p.height = height;
    p.components = components;
    p.input = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    p.progressive = progressive;
    return exif_test::Encode(p, samples);
}

// The sources: the fixtures the loader reads, by their own extensions, and the pictures made here
// (the PCX by our writer, in Folder).
std::vector<TSource> Sources(const QString& folder)
{
    std::vector<TSource> sources;
    const QDir fixtures(QStringLiteral(ORVI_FIXTURES));
    const QStringList readable = {QStringLiteral("*.jpg"), QStringLiteral("*.png"), QStringLiteral("*.bmp"),
                                  QStringLiteral("*.pcx"), QStringLiteral("*.jp2"), QStringLiteral("*.tif"),
                                  QStringLiteral("*.psd"), QStringLiteral("*.crw"), QStringLiteral("*.cr2"),
                                  QStringLiteral("*.dng"), QStringLiteral("*.raf"), QStringLiteral("*.nef"),
                                  QStringLiteral("*.mrw"), QStringLiteral("*.x3f")};
    for (const QString& name : fixtures.entryList(readable, QDir::Files, QDir::Name)) {
        QFile f(fixtures.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            sources.push_back({name.toStdString(), QFileInfo(name).suffix().toLower(), f.readAll(), true});
    }
    QImage picture(90, 70, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 3, y * 3, (x ^ y) * 2));
    sources.push_back({"baseline.jpg", QStringLiteral("jpg"), Jpeg(90, 70, 3, false)});
    sources.push_back({"progressive.jpg", QStringLiteral("jpg"), Jpeg(90, 70, 3, true)});
    sources.push_back({"grey.jpg", QStringLiteral("jpg"), Jpeg(90, 70, 1, true)});
    sources.push_back({"rgb.png", QStringLiteral("png"), robustness::Saved(picture, "png")});
    sources.push_back({"indexed.png", QStringLiteral("png"), robustness::Saved(picture.convertToFormat(QImage::Format_Indexed8), "png")});
    sources.push_back({"rgb.bmp", QStringLiteral("bmp"), robustness::Saved(picture, "bmp")});
    sources.push_back({"rgb.tga", QStringLiteral("tga"),
                       hostile::Tga(1024, 520, [](int x, int y) { return std::uint32_t(x * 7 + y * 3); })});
    tga_test::TTgaSpec coded;
    coded.Type = 10;
    coded.Depth = 32;
    coded.AlphaBits = 8;
    sources.push_back({"run-length.tga", QStringLiteral("tga"), tga_test::TgaFile(coded)});
    tga_test::TTgaSpec mapped;
    mapped.Type = 9;
    mapped.Depth = 8;
    mapped.MapEntries = 200;
    sources.push_back({"colour-mapped.tga", QStringLiteral("tga"), tga_test::TgaFile(mapped)});
    const QString pcx = QDir(folder).filePath(QStringLiteral("made.pcx"));
    if (SaveImageFile(pcx, picture.convertToFormat(QImage::Format_BGR888))) {
        QFile f(pcx);
        if (f.open(QIODevice::ReadOnly))
            sources.push_back({"made.pcx", QStringLiteral("pcx"), f.readAll()});
    }
    return sources;
}

TEST(PictureLoaderRobustness, DamagedPicturesFailCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<TSource> sources = Sources(dir.path());
    ASSERT_GE(sources.size(), 40u);
    std::mt19937 random(6060);
    robustness::TSlowest slowest;
    int reads = 0, read = 0;
    for (const TSource& s : sources) {
        const QString path = dir.filePath(QStringLiteral("damaged.") + s.Suffix);
        auto check = [&](const QByteArray& bytes, const std::string& what) {
            ASSERT_TRUE(WriteTestFile(path, bytes)) << what;
            int percent = -1;
            QImage watched;
            TLoadOptions options;
            options.MaxPixels = kMaxPixels;
            options.OnProgress = [&](int p) {
                EXPECT_GE(p, percent) << what << ": the progress went back";
                EXPECT_LE(p, 100) << what;
                percent = p;
            };
            options.OnRowsTarget = [&](const QImage& bitmap) { watched = bitmap; };
            const auto timer = robustness::ReadTimer();
            QImage bitmap;
            if (LoadImageFile(path, bitmap, options)) {
                ++read;
                EXPECT_EQ(bitmap.format(), QImage::Format_BGR888) << what;
                EXPECT_FALSE(bitmap.isNull()) << what;
                EXPECT_LE(std::uint64_t(bitmap.width()) * std::uint64_t(bitmap.height()), kMaxPixels) << what;
            } else {
                EXPECT_TRUE(bitmap.isNull()) << what << ": a failed read left a picture";
            }
            slowest.Note(timer.Ms(), what);
            ++reads;
        };
        // Fewer changed copies for the many small JPEG fixtures, whose coding the others share.
        const bool cameraJpeg = s.Fixture && s.Suffix == QLatin1String("jpg");
        robustness::ForEachDamaged(s.Bytes, s.Name, random, {cameraJpeg ? 16 : 48, cameraJpeg ? 24 : 120, 6, 512}, check);
    }
    std::printf("%d damaged pictures, %d read, slowest %lld ms of CPU (%s)\n", reads, read,
                static_cast<long long>(slowest.CpuMs), slowest.Case.c_str());
}

} // namespace

// Damaged PSD, PCX and TGA pictures through their whole-picture readers: the camera fixtures, PSDs
// of every kind built here (raw and RLE coded) and TGAs of every kind (stored and run-length coded), cut at many lengths and with seeded byte changes. A
// read may fail but never crash or take long; under AddressSanitizer any single allocation over
// 64 MiB ends the run.
#include "formats/PcxReader.h"
#include "formats/PsdReader.h"
#include "formats/TgaReader.h"
#include "tests/TestFile.h"
#include "tests/formats/PsdBuilder.h"
#include "tests/formats/TgaTestFiles.h"
#include "tests/robustness/DamagedRead.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace psd_test;

using TReader = std::function<bool(const QString&, QImage&)>;

QByteArray Fixture(const char* name)
{
    return ReadTestFile(QDir(QStringLiteral(ORVI_FIXTURES)).filePath(QString::fromLatin1(name)));
}

struct TSource {
    std::string Name;
    QByteArray Bytes;
};

// Each source cut at 64 lengths and changed 150 times (seeded; half of the changes hit the
// headers), read by each reader; a read that succeeds gives a picture of at most Max pixels a side.
void ReadDamaged(const std::vector<TSource>& sources, const QString& suffix,
                 const std::vector<std::pair<std::string, TReader>>& readers, int maxSide)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("damaged.") + suffix);
    std::mt19937 random(4242);
    robustness::TSlowest slowest;
    int reads = 0, read = 0;
    for (const TSource& s : sources) {
        ASSERT_GT(s.Bytes.size(), 60) << s.Name;
        auto check = [&](const QByteArray& bytes, const std::string& what) {
            ASSERT_TRUE(WriteTestFile(path, bytes)) << what;
            for (const auto& [name, reader] : readers) {
                const auto timer = robustness::ReadTimer();
                QImage image;
                if (reader(path, image)) {
                    ++read;
                    EXPECT_EQ(image.format(), QImage::Format_BGR888) << what << " " << name;
                    EXPECT_LE(image.width(), maxSide) << what << " " << name;
                    EXPECT_LE(image.height(), maxSide) << what << " " << name;
                }
                slowest.Note(timer.Ms(), what + " " + name);
                ++reads;
            }
        };
        robustness::ForEachDamaged(s.Bytes, s.Name, random, {64, 150, 6, 200}, check);
    }
    std::printf("%d damaged reads, %d read, slowest %lld ms of CPU\n", reads, read, static_cast<long long>(slowest.CpuMs));
}

TEST(PsdRobustness, DamagedPsdsFailCleanly)
{
    std::vector<TSource> sources = {{"Photoshop.psd", Fixture("Photoshop.psd")}};
    for (int compression : {0, 1}) {
        const std::string coding = compression == 0 ? " raw" : " RLE";
        TPsd sixteen = PatternPsd(60, 40, Grey, 2, compression); // bytes of 16-bit samples: 60 wide
        sixteen.Width = 30;
        sixteen.Depth = 16;
        TPsd bitmap = PatternPsd(120, 40, Bitmap, 1, compression); // 120 bytes a row: 960 pixels wide
        bitmap.Width = 960;
        bitmap.Depth = 1;
        for (const auto& [name, psd] : std::vector<std::pair<std::string, TPsd>>{
                 {"rgb", PatternPsd(300, 200, Rgb, 3, compression)},
                 {"rgb with alpha", PatternPsd(50, 30, Rgb, 4, compression)},
                 {"cmyk", PatternPsd(50, 30, Cmyk, 4, compression)},
                 {"indexed", PatternPsd(50, 30, Indexed, 1, compression)},
                 {"grey 16", sixteen},
                 {"bitmap", bitmap},
             })
            sources.push_back({name + coding, psd.Bytes()});
    }
    ReadDamaged(sources, QStringLiteral("psd"),
                {{"full", [](const QString& p, QImage& i) { return LoadPsdFile(p, i, 1); }},
                 {"thumbnail", [](const QString& p, QImage& i) { return LoadPsdFile(p, i, 255); }}},
                30000);
}

TEST(PsdRobustness, DamagedPcxFailsCleanly)
{
    ReadDamaged({{"PCX.pcx", Fixture("PCX.pcx")}}, QStringLiteral("pcx"),
                {{"pcx", [](const QString& p, QImage& i) { return LoadPcxFile(p, i); }}}, 65535);
}

TEST(PsdRobustness, DamagedTgaFailsCleanly)
{
    std::vector<TSource> sources;
    for (int type : {1, 2, 3, 9, 10, 11}) {
        const int kind = type > 8 ? type - 8 : type;
        for (int depth : kind == 2 ? std::vector<int> {16, 24, 32} : std::vector<int> {8}) {
            tga_test::TTgaSpec spec;
            spec.Type = type;
            spec.Depth = depth;
            spec.AlphaBits = depth == 32 ? 8 : depth == 16 ? 1 : 0;
            spec.Top = type % 2 == 0;
            spec.RightToLeft = depth == 16;
            if (kind == 1)
                spec.MapEntries = 200;
            sources.push_back({"type " + std::to_string(type) + ", " + std::to_string(depth) + " bits",
                               tga_test::TgaFile(spec)});
        }
    }
    ReadDamaged(sources, QStringLiteral("tga"), {{"tga", [](const QString& p, QImage& i) { return LoadTgaFile(p, i); }}},
                65535);
}

} // namespace

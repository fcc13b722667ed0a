// Damaged RAW files for the preview loaders: the RAW camera fixtures and built files of each format
// (with real JPEG previews), cut at 64 lengths and with 200 seeded byte changes each. Every loader
// reads every copy, full size and reduced; a loader may fail but never crash, hang, read outside the
// file or allocate beyond reason (under AddressSanitizer any single allocation over 64 MiB ends the
// run).
#include "formats/RawPreview.h"
#include "tests/formats/RawFiles.h"
#include "tests/robustness/DamagedRead.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace exif_test;

const TRawPreviewLoader kLoaders[] = {LoadCrwPreview, LoadRafPreview, LoadNefPreview, LoadPefPreview,
                                      LoadSrfPreview, LoadErfPreview, LoadMrwPreview, LoadX3fPreview};

// Every loader on one damaged copy, both sizes; returns the CPU milliseconds the slowest call took.
qint64 LoadDamaged(const QString& path, const QByteArray& bytes, const std::string& what)
{
    if (!WriteTestFile(path, bytes))
        return -1;
    qint64 slowest = 0;
    for (TRawPreviewLoader loader : kLoaders)
        for (TPreviewSize size : {TPreviewSize::Full, TPreviewSize::Reduced}) {
            const auto timer = robustness::ReadTimer();
            QImage bitmap;
            if (loader(path, bitmap, size)) {
                EXPECT_FALSE(bitmap.isNull()) << what;
                EXPECT_EQ(bitmap.format(), QImage::Format_BGR888) << what;
            }
            slowest = std::max(slowest, timer.Ms());
        }
    QByteArray jpeg;
    if (ReadRawPreviewBytes(path, jpeg))
        EXPECT_LE(jpeg.size(), bytes.size()) << what;
    return slowest;
}

struct TInput {
    QString name;
    QByteArray bytes;
};

std::vector<TInput> Inputs()
{
    std::vector<TInput> inputs;
    const QDir fixtures(QStringLiteral(ORVI_FIXTURES));
    for (const char* name : {"CanonRaw.crw", "FujiFilm.raf", "Nikon.nef", "Minolta.mrw", "Sigma.x3f", "SigmaDP2.x3f"}) {
        QFile f(fixtures.filePath(QLatin1String(name)));
        if (f.open(QIODevice::ReadOnly))
            inputs.push_back({QLatin1String(name), f.readAll()});
    }
    const QByteArray jpeg = EncodeJpeg(48, 32);
    inputs.push_back({QStringLiteral("built.nef"), Nef(true, 3, jpeg)});
    inputs.push_back({QStringLiteral("built.pef"), LinkedIfds(false, 2, jpeg)});
    inputs.push_back({QStringLiteral("built.srf"), LinkedIfds(true, 1, jpeg)});
    inputs.push_back({QStringLiteral("built.erf"), Erf(true, jpeg)});
    inputs.push_back({QStringLiteral("built.mrw"), Mrw(EncodeJpeg(640, 480), 3008, 2000)});
    inputs.push_back({QStringLiteral("built.raf"), Raf("FinePixS2Pro", false, jpeg)});
    inputs.push_back({QStringLiteral("built.crw"), Crw({0x2008, 0x2007}, {jpeg, jpeg})});
    inputs.push_back({QStringLiteral("built.x3f"), X3f(16, 12)});
    return inputs;
}

} // namespace

TEST(RawPreviewRobustness, DamagedRawFilesFailCleanly)
{
    const std::vector<TInput> inputs = Inputs();
    ASSERT_EQ(inputs.size(), 14u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    robustness::TSlowest slowest;
    for (std::size_t n = 0; n < inputs.size(); ++n) {
        const QString path = dir.filePath(QStringLiteral("damaged-") + inputs[n].name);
        // Half of the changes hit the first 512 bytes, where the structures start.
        std::mt19937 random(static_cast<unsigned>(2000 + n));
        robustness::ForEachDamaged(inputs[n].bytes,
                                   inputs[n].name.toStdString() + " (seed " + std::to_string(2000 + n) + ")", random,
                                   {64, 200, 8, 512}, [&](const QByteArray& bytes, const std::string& what) {
                                       slowest.Note(LoadDamaged(path, bytes, what), what);
                                   });
    }
    std::printf("slowest damaged RAW load: %lld ms of CPU (%s)\n", static_cast<long long>(slowest.CpuMs),
                slowest.Case.c_str());
}

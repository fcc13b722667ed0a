// Damaged files: every camera fixture cut at 64 lengths and with 200 seeded byte changes, read by
// the metadata reader. A read may fail (the record says so, or it raises EExifRead, which callers
// catch) but never crash, hang or allocate beyond reason. Under AddressSanitizer the run also
// refuses any single allocation over 64 MiB.
#include "formats/ExifReader.h"
#include "tests/robustness/DamagedRead.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {
// Reads one damaged copy; returns the CPU milliseconds it took.
qint64 readDamaged(const QString& path, const QByteArray& bytes)
{
    if (!WriteTestFile(path, bytes))
        return -1;
    const auto timer = robustness::ReadTimer();
    TExifData exif;
    QImage thumb;
    robustness::ReadMetadata(path, exif, thumb);
    if (exif.HasThumbnail) {
        EXPECT_FALSE(thumb.isNull()) << path.toStdString();
        EXPECT_LE(thumb.width() * thumb.height(), 640 * 480);
    }
    EXPECT_LE(exif.IFD0.Count, 100);
    EXPECT_LE(exif.ExifIFD.Count, 100);
    EXPECT_LE(exif.GPS.Count, 101);
    EXPECT_LE(exif.Maker.Count, 101);
    return timer.Ms();
}
} // namespace

TEST(ExifRobustness, DamagedFixturesFailCleanly)
{
    const QDir fixtures(QStringLiteral(ORVI_FIXTURES));
    const QStringList names = fixtures.entryList(QDir::Files, QDir::Name);
    ASSERT_GT(names.size(), 40);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    robustness::TSlowest slowest;
    int reads = 0;
    for (int n = 0; n < names.size(); ++n) {
        QFile f(fixtures.filePath(names[n]));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray original = f.readAll();
        // The copies keep the extension: the reader chooses its walk by it.
        const QString path = dir.filePath(QStringLiteral("damaged-") + names[n]);
        std::mt19937 random(static_cast<unsigned>(1000 + n));
        robustness::ForEachDamaged(original, names[n].toStdString() + " (seed " + std::to_string(1000 + n) + ")",
                                   random, {64, 200, 8, 1024}, [&](const QByteArray& bytes, const std::string& what) {
                                       slowest.Note(readDamaged(path, bytes), what);
                                       ++reads;
                                   });
    }
    std::printf("%d damaged reads, slowest %lld ms of CPU (%s)\n", reads, static_cast<long long>(slowest.CpuMs),
                slowest.Case.c_str());
}

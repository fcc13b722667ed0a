// Damaged files: every camera fixture cut at 64 lengths and with 200 seeded byte changes, read by
// the metadata reader. A read may fail (the record says so, or it raises EExifRead, which callers
// catch) but never crash, hang or allocate beyond reason. Under AddressSanitizer the run also
// refuses any single allocation over 64 MiB.
#include "metadata/ExifReader.h"
#include "tests/robustness/DamagedRead.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <exception>
#include <gtest/gtest.h>
#include <random>

namespace {
// Reads one damaged copy; returns the milliseconds it took.
qint64 readDamaged(const QString& path, const QByteArray& bytes)
{
    if (!robustness::WriteInput(path, bytes))
        return -1;
    QElapsedTimer timer;
    timer.start();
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
    return timer.elapsed();
}
} // namespace

TEST(ExifRobustness, DamagedFixturesFailCleanly)
{
    const QDir fixtures(QStringLiteral(ORVI_FIXTURES));
    const QStringList names = fixtures.entryList(QDir::Files, QDir::Name);
    ASSERT_GT(names.size(), 40);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qint64 slowest = 0;
    QString slowestCase;
    int reads = 0;
    for (int n = 0; n < names.size(); ++n) {
        QFile f(fixtures.filePath(names[n]));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray original = f.readAll();
        // The copies keep the extension: the reader chooses its walk by it.
        const QString path = dir.filePath(QStringLiteral("damaged-") + names[n]);
        auto check = [&](const QByteArray& bytes, const QString& what) {
            const qint64 ms = readDamaged(path, bytes);
            ++reads;
            EXPECT_LT(ms, 2000) << what.toStdString();
            if (ms > slowest) {
                slowest = ms;
                slowestCase = what;
            }
        };
        for (int i = 0; i < 64; ++i) {
            const qsizetype length = original.size() * i / 64;
            check(original.left(length), QStringLiteral("%1 cut at %2").arg(names[n]).arg(length));
        }
        std::mt19937 random(static_cast<unsigned>(1000 + n));
        for (int k = 0; k < 200; ++k) {
            QByteArray bytes = original;
            const int changes = 1 + static_cast<int>(random() % 8);
            for (int c = 0; c < changes; ++c) {
                // Half of the changes hit the first kilobyte, where the structures start.
                const qsizetype span = (c % 2 == 0) ? std::min<qsizetype>(bytes.size(), 1024) : bytes.size();
                if (span == 0)
                    break;
                bytes[static_cast<qsizetype>(random() % static_cast<unsigned>(span))] = static_cast<char>(random() & 0xFF);
            }
            check(bytes, QStringLiteral("%1 changed, seed %2 case %3").arg(names[n]).arg(1000 + n).arg(k));
        }
    }
    std::printf("%d damaged reads, slowest %lld ms (%s)\n", reads, static_cast<long long>(slowest),
                slowestCase.toUtf8().constData());
}

// Hostile and structurally damaged files read by the metadata reader and the thumbnail maker, with
// each read's time and memory bounded: small files that declare huge texts, fill-byte runs and
// progressive pictures of hundreds of scans, and every camera fixture with its structures (IFD entry
// counts, value counts and offsets, text lengths, JPEG segment lengths, frame sizes, scan counts)
// set to hostile values. A read may fail, but within two seconds of CPU and 300 MB of memory.
#include "formats/ExifReader.h"
#include "formats/MakeThumbnail.h"
#include "tests/CpuTime.h"
#include "tests/HostileInputs.h"
#include "tests/metadata/HostileFiles.h"
#include "tests/robustness/BudgetMeter.h"
#include "tests/robustness/DamagedRead.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <random>

namespace {
using namespace exif_test;

// CPU time one input may take (every thread of the process, sanitizers included).
constexpr double kMaxCpuSeconds = 2.0;
// How far one input may raise the process's resident memory above what it held when the read began,
// at the read's peak (the sanitizers' shadow included). The hostile texts used to hold gigabytes.
constexpr std::int64_t kMaxPeakGrowthKiB = 300 * 1000 * 1000 / 1024;
// Characters of value text one record may hold: four lists of MaxListChars, each value's "..."
// marks included.
constexpr qsizetype kMaxRecordChars = 4 * (MaxListChars + 3 * MaxItems);

qsizetype RecordChars(const TExifData& exif)
{
    qsizetype chars = 0;
    for (const auto* items : {&exif.IFD0.Items, &exif.ExifIFD.Items, &exif.GPS.Items, &exif.Maker.Items})
        for (const TIFDItem& item : *items)
            chars += item.Value.size();
    return chars;
}

// What one read cost.
struct TCost {
    double cpuSeconds = 0;
    std::int64_t peakGrowthKiB = 0;
};

class HostileInputTest : public ::testing::Test {
protected:
    // Writes Bytes under Name, reads it with the metadata reader and, when Thumbnail, the thumbnail
    // maker, and checks the bounds.
    TCost Check(const QString& name, const QByteArray& bytes, bool thumbnail, const std::string& what)
    {
        const QString path = m_dir.filePath(name);
        if (!WriteTestFile(path, bytes)) {
            ADD_FAILURE() << "cannot write " << what;
            return {};
        }
        const budget::TPeakGrowth memory;
        const cpu_time::TCpuTimer cpu(cpu_time::TCpuTimer::Process);
        TExifData exif;
        QImage thumb;
        robustness::ReadMetadata(path, exif, thumb);
        EXPECT_LE(RecordChars(exif), kMaxRecordChars) << what;
        if (thumbnail) {
            QImage made;
            int width = 0;
            int height = 0;
            const TFileKind kind = exif.FileKind == fkExifJpeg ? fkExifJpeg : fkJpeg;
            if (MakeThumbnail(path, made, width, height, kind)) {
                EXPECT_LE(made.width(), 200) << what;
                EXPECT_LE(made.height(), 200) << what;
            }
        }
        const TCost cost {cpu.Seconds(), memory.KiB()};
        EXPECT_LT(cost.cpuSeconds, kMaxCpuSeconds) << what;
        EXPECT_GE(cost.peakGrowthKiB, 0) << "the peak memory of a read cannot be measured here";
        EXPECT_LE(cost.peakGrowthKiB, kMaxPeakGrowthKiB) << what;
        return cost;
    }

    QTemporaryDir m_dir;
};

TEST_F(HostileInputTest, CostlyFilesAreBounded)
{
    ASSERT_TRUE(m_dir.isValid());
    struct TCase {
        const char* name;
        QByteArray bytes;
        bool thumbnail;
    };
    const TCase cases[] = {
        {"texts.tif", HugeTextTiff(300, 1 << 20), false},
        {"fill.jpg", FillRunJpeg(2 << 20), true},
        {"scans490.jpg", ManyScansJpeg(4000, 4000, 490), true},
        {"scans600.jpg", ManyScansJpeg(4000, 4000, 600), true},
        {"scans3000.jpg", ManyScansJpeg(4000, 4000, 3000), true},
        {"thumbscans.jpg", ExifJpegWithThumbnail(ManyScansJpeg(4000, 4000, 490)), true},
    };
    for (const TCase& c : cases) {
        const TCost cost = Check(QString::fromLatin1(c.name), c.bytes, c.thumbnail, c.name);
        std::printf("%s: %lld bytes, %.3f s of CPU, peak memory grew %lld KiB\n", c.name,
                    static_cast<long long>(c.bytes.size()), cost.cpuSeconds, static_cast<long long>(cost.peakGrowthKiB));
    }
}

// ---- structure-aware mutations of the camera fixtures

// A place in a file and the hostile values it may take.
struct TSite {
    qsizetype at = 0;
    int size = 2;
    bool intel = false;
    std::vector<std::uint64_t> values;
};

std::uint32_t Get(const QByteArray& b, qsizetype at, int size, bool intel)
{
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
        const auto byte = static_cast<std::uint8_t>(b[at + i]);
        v |= std::uint32_t(byte) << (8 * (intel ? i : size - 1 - i));
    }
    return v;
}

// The sites of the IFDs reachable from the TIFF header at Base: entry counts, each entry's type,
// value count and value offset.
void IfdSites(const QByteArray& b, qsizetype base, std::vector<TSite>& sites)
{
    if (base < 0 || base + 8 > b.size())
        return;
    const bool intel = b[base] == 'I';
    const auto fileSize = static_cast<std::uint64_t>(b.size());
    std::vector<std::uint32_t> pending = {Get(b, base + 4, 4, intel)};
    std::vector<std::uint32_t> seen;
    while (!pending.empty() && seen.size() < 16) {
        const std::uint32_t ifd = pending.back();
        pending.pop_back();
        if (std::find(seen.begin(), seen.end(), ifd) != seen.end() || base + ifd + 2 > b.size())
            continue;
        seen.push_back(ifd);
        const qsizetype at = base + ifd;
        const int count = static_cast<int>(Get(b, at, 2, intel));
        sites.push_back({at, 2, intel, {0, 1, 0xFFFF, std::uint64_t(count) + 1}});
        for (int i = 0; i < count && at + 2 + 12 * (i + 1) <= b.size(); ++i) {
            const qsizetype e = at + 2 + 12 * i;
            const std::uint16_t tag = static_cast<std::uint16_t>(Get(b, e, 2, intel));
            const std::uint32_t count32 = Get(b, e + 4, 4, intel);
            sites.push_back({e + 2, 2, intel, {2, 7, 12, 0xFFFF}});  // type: ASCII text, undefined, double
            sites.push_back({e + 4, 4, intel, {0, 0xFFFFFFFF, 0x7FFFFFFF, fileSize, fileSize / 2, std::uint64_t(count32) * 1000}});
            sites.push_back({e + 8, 4, intel, {0, 0xFFFFFFFF, fileSize - 1, fileSize, ifd, 8}});
            if (tag == 34665 || tag == 34853 || tag == 40965 || tag == 330 || tag == 37500)
                pending.push_back(Get(b, e + 8, 4, intel));
        }
        if (at + 2 + 12 * count + 4 <= b.size()) {
            sites.push_back({at + 2 + 12 * count, 4, intel, {ifd, 0xFFFFFFFF, fileSize - 2}});
            pending.push_back(Get(b, at + 2 + 12 * count, 4, intel));
        }
    }
}

// The sites of a JPEG's segments: their lengths and the frame's size.
void JpegSites(const QByteArray& b, std::vector<TSite>& sites, qsizetype& tiffBase)
{
    qsizetype i = 2;
    while (i + 4 <= b.size() && static_cast<std::uint8_t>(b[i]) == 0xFF) {
        const auto marker = static_cast<std::uint8_t>(b[i + 1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        const std::uint32_t length = Get(b, i + 2, 2, false);
        sites.push_back({i + 2, 2, false, {0, 1, 2, 0xFFFF, std::uint64_t(length) + 1, std::uint64_t(length) - 1}});
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC && i + 9 <= b.size()) {
            sites.push_back({i + 5, 2, false, {0, 1, 0xFFFF}});  // height
            sites.push_back({i + 7, 2, false, {0, 1, 0xFFFF}});  // width
        }
        if (marker == 0xE1 && tiffBase < 0 && b.mid(i + 4, 6) == QByteArray("Exif\0\0", 6))
            tiffBase = i + 10;
        i += 2 + length;
    }
}

TEST_F(HostileInputTest, StructureMutationsOfFixtures)
{
    ASSERT_TRUE(m_dir.isValid());
    const QDir fixtures(QStringLiteral(ORVI_FIXTURES));
    const QStringList names = fixtures.entryList(QDir::Files, QDir::Name);
    ASSERT_GT(names.size(), 40);
    TCost most;
    std::string slowestCase, largestCase;
    int reads = 0;
    for (int n = 0; n < names.size(); ++n) {
        QFile f(fixtures.filePath(names[n]));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray original = f.readAll();
        const bool jpeg = original.startsWith("\xFF\xD8");
        std::vector<TSite> sites;
        qsizetype tiffBase = -1;
        if (jpeg)
            JpegSites(original, sites, tiffBase);
        if (tiffBase < 0) {
            const qsizetype ii = original.indexOf(QByteArray("II*\0", 4));
            const qsizetype mm = original.indexOf(QByteArray("MM\0*", 4));
            tiffBase = ii < 0 ? mm : (mm < 0 ? ii : std::min(ii, mm));
        }
        IfdSites(original, tiffBase, sites);
        const QString name = QStringLiteral("mutated-") + names[n];
        auto check = [&](const QByteArray& bytes, const std::string& what) {
            const TCost cost = Check(name, bytes, jpeg, what);
            ++reads;
            if (cost.cpuSeconds > most.cpuSeconds) {
                most.cpuSeconds = cost.cpuSeconds;
                slowestCase = what;
            }
            if (cost.peakGrowthKiB > most.peakGrowthKiB) {
                most.peakGrowthKiB = cost.peakGrowthKiB;
                largestCase = what;
            }
        };
        // At most 40 seeded mutations a file: one to three sites each set to one of their hostile values.
        std::mt19937 random(static_cast<unsigned>(5000 + n));
        const int rounds = sites.empty() ? 0 : 40;
        for (int k = 0; k < rounds; ++k) {
            QByteArray bytes = original;
            const int changes = 1 + static_cast<int>(random() % 3);
            for (int c = 0; c < changes; ++c) {
                const TSite& site = sites[random() % sites.size()];
                Patch(bytes, site.at, site.values[random() % site.values.size()], site.size, site.intel);
            }
            check(bytes, names[n].toStdString() + " structure seed " + std::to_string(5000 + n) + " case " + std::to_string(k));
        }
        if (jpeg) {
            // Scan counts and fill bytes: the last scan repeated 600 times, and a run of fill bytes.
            qsizetype end = 0;
            const std::vector<qsizetype> starts = ScanStarts(original, end);
            if (!starts.empty()) {
                QByteArray bytes = original.left(end);
                const QByteArray last = original.mid(starts.back(), end - starts.back());
                for (int s = 0; s < 600; ++s)
                    bytes += last;
                check(bytes + original.mid(end), names[n].toStdString() + " with 600 more scans");
            }
            QByteArray filled = original;
            filled.insert(2, QByteArray(256 * 1024, '\xFF'));
            check(filled, names[n].toStdString() + " with fill bytes");
        }
    }
    std::printf("%d structure-mutated reads, slowest %.3f s of CPU (%s), largest peak growth %lld KiB (%s)\n", reads,
                most.cpuSeconds, slowestCase.c_str(), static_cast<long long>(most.peakGrowthKiB), largestCase.c_str());
}

} // namespace

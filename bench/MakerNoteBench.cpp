// What maker notes cost: the metadata of the camera fixtures whose maker note the reader walks, each
// copied 20 times into a temporary folder (keeping its extension, which chooses the walk), read with the
// notes walked and with them skipped (ReadMakerNotes), beside `exiv2 -pa` over the same files in the same
// run. Target: the notes add at most 25 % to the read.
#include "metadata/ExifReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {
constexpr int Copies = 20;

TExifData readFile(const QString& file)
{
    TExifData exif;
    TResourceBlock block;
    QImage thumb;
    try {
        ReadExifData(file, thumb, block, exif);
    } catch (const std::exception&) {
    }
    return exif;
}

// The set, made once: the fixtures with a walked maker note.
struct TMakerSet {
    QTemporaryDir dir;
    QStringList files;

    TMakerSet()
    {
        const QDir fixtures(QStringLiteral(ORVI_FIXTURES));
        QStringList makers;
        for (const QString& name : fixtures.entryList(QDir::Files, QDir::Name)) {
            const TExifData exif = readFile(fixtures.filePath(name));
            if (exif.ExifIFD.MakerNoteOffset != 0 && exif.Maker.Count > 0)
                makers << name;
        }
        if (!dir.isValid())
            return;
        int n = 0;
        for (int copy = 0; copy < Copies; ++copy)
            for (const QString& name : makers) {
                const QString target = dir.filePath(QStringLiteral("f%1_").arg(++n, 4, 10, QLatin1Char('0')) + name);
                if (QFile::copy(fixtures.filePath(name), target))
                    files << target;
            }
    }
};

const TMakerSet& makerSet()
{
    static const TMakerSet set;
    return set;
}

// Argument 1: notes walked; 0: notes skipped.
void BM_ReadExifData(benchmark::State& state)
{
    const QStringList& files = makerSet().files;
    if (files.isEmpty()) {
        state.SkipWithError("no maker-note fixtures found");
        return;
    }
    ReadMakerNotes = state.range(0) != 0;
    long items = 0;
    for (auto _ : state) {
        items = 0;
        for (const QString& file : files) {
            const TExifData exif = readFile(file);
            items += exif.Maker.Count;
            benchmark::DoNotOptimize(exif.IFD0.Count);
        }
    }
    ReadMakerNotes = true;
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["maker_items"] = static_cast<double>(items);
}
BENCHMARK(BM_ReadExifData)->ArgName("notes")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: one exiv2 process printing every Exif, IPTC and XMP item (maker notes included) of the
// same files.
void BM_Exiv2PrintAll(benchmark::State& state)
{
    const TMakerSet& set = makerSet();
    if (set.files.isEmpty()) {
        state.SkipWithError("no maker-note fixtures found");
        return;
    }
    const QByteArray cmd = "cd '" + QFile::encodeName(set.dir.path()) + "' && exiv2 -pa * > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.constData()) < 0)
            state.SkipWithError("exiv2 did not run");
    state.counters["files"] = static_cast<double>(set.files.size());
}
BENCHMARK(BM_Exiv2PrintAll)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();

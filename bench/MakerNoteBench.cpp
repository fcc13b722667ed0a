// What maker notes cost: the metadata of the camera fixtures, each copied 20 times into a temporary
// folder (keeping its extension, which chooses the walk), read with the notes walked and with them
// skipped (ReadMakerNotes), beside `exiv2 -pa` over the same files in the same run. Two sets: the whole
// fixture set, and only the fixtures whose maker note the reader walks (the worst case). Target: the
// notes add at most 25 % to the read of the fixture set.
#include "bench/ReadMetadata.h"
#include "bench/BenchMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {
constexpr int Copies = 20;


// A set, made once: every fixture, or only those with a walked maker note.
struct TMakerSet {
    QTemporaryDir dir;
    QStringList files;

    explicit TMakerSet(bool makersOnly)
    {
        const QDir fixtures(QStringLiteral(ORVI_FIXTURES));
        QStringList makers;
        for (const QString& name : fixtures.entryList(QDir::Files, QDir::Name)) {
            const TExifData exif = ReadMetadata(fixtures.filePath(name));
            if (!makersOnly || (exif.ExifIFD.MakerNoteOffset != 0 && exif.Maker.Count > 0))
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

const TMakerSet& makerSet(bool makersOnly)
{
    static const TMakerSet all(false), makers(true);
    return makersOnly ? makers : all;
}

// Arguments: notes walked (1) or skipped (0); the maker fixtures only (1) or the whole set (0).
void BM_ReadExifData(benchmark::State& state)
{
    const QStringList& files = makerSet(state.range(1) != 0).files;
    if (files.isEmpty()) {
        state.SkipWithError("no maker-note fixtures found");
        return;
    }
    ReadMakerNotes = state.range(0) != 0;
    long items = 0;
    for (auto _ : state) {
        items = 0;
        for (const QString& file : files) {
            const TExifData exif = ReadMetadata(file);
            items += exif.Maker.Count;
            benchmark::DoNotOptimize(exif.IFD0.Count);
        }
    }
    ReadMakerNotes = true;
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["maker_items"] = static_cast<double>(items);
}
BENCHMARK(BM_ReadExifData)
    ->ArgNames({"notes", "makers_only"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference: one exiv2 process printing every Exif, IPTC and XMP item (maker notes included) of the
// same files.
void BM_Exiv2PrintAll(benchmark::State& state)
{
    const TMakerSet& set = makerSet(state.range(0) != 0);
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
BENCHMARK(BM_Exiv2PrintAll)->ArgName("makers_only")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

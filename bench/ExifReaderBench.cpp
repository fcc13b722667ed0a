// Reading the metadata of three sets of the shared corpus (ORVI_BENCH_CORPUS, default /tmp/orvi-bench,
// made by bench/make-bench-corpus.sh):
//   0  meta/         the fixture JPEGs copied 20 times (680 small camera files, pictures stripped to 8 x 8)
//   1  big/thumb-*   6000 x 4000 camera JPEGs with a 160 x 120 Exif thumbnail, which is decoded too
//   2  real/         the fixtures' metadata on camera-like pictures of 640 x 480 to 1024 x 768 that keep
//                    their picture data, most with a 160 x 120 Exif thumbnail (680 files)
// BM_ExifDumpProcess beside BM_Exiv2Process compares whole process against whole process over the same
// files in the same run: our reader is exif_dump (tests/tools), which prints each file's whole record,
// the reference `exiv2 -pa`, which prints every Exif, IPTC and XMP item. Second argument 0: one process
// over all files on both sides; 1: one process per file on both sides. Both sides are single-threaded;
// run the binary under taskset to give both the same cores. BM_ReadExifData is the library call alone,
// in this process, for finding where the time goes.
#include "bench/ReadMetadata.h"
#include "bench/BenchCorpus.h"
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {
QString setFolder(int set)
{
    static const char* const folders[] = {"/meta", "/big", "/real"};
    return BenchCorpus() + QLatin1String(folders[set]);
}

const char* setPattern(int set) { return set == 1 ? "thumb-*.jpg" : "*.jpg"; }

QStringList setFiles(int set)
{
    const QDir dir(setFolder(set));
    QStringList files;
    for (const QString& name : dir.entryList({QString::fromLatin1(setPattern(set))}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// Program over Files (one process, or one per file), with the file count beside the times.
void runOver(benchmark::State& state, const std::vector<QByteArray>& program, const QStringList& files, bool perFile)
{
    bench_process::RunOverFiles(state, program, files, perFile);
    state.counters["files"] = static_cast<double>(files.size());
}

void BM_ReadExifData(benchmark::State& state)
{
    const QStringList files = setFiles(static_cast<int>(state.range(0)));
    if (files.isEmpty()) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    int thumbnails = 0;
    for (auto _ : state) {
        thumbnails = 0;
        for (const QString& file : files) {
            const TExifData exif = ReadMetadata(file);
            thumbnails += exif.HasThumbnail;
            benchmark::DoNotOptimize(exif.IFD0.Count);
        }
    }
    state.counters["files"] = files.size();
    state.counters["thumbnails"] = thumbnails;
}
BENCHMARK(BM_ReadExifData)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: the set; one process over all files (0) or one per file (1).
void BM_ExifDumpProcess(benchmark::State& state)
{
    const QStringList files = setFiles(static_cast<int>(state.range(0)));
    if (files.isEmpty()) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    // ORVI_EXIF_DUMP names another build's exif_dump, for comparing builds in one run.
    const char* dump = std::getenv("ORVI_EXIF_DUMP");
    runOver(state, {dump != nullptr ? dump : EXIF_DUMP}, files, state.range(1) != 0);
}
BENCHMARK(BM_ExifDumpProcess)
    ->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({0, 1})->Args({2, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Exiv2Process(benchmark::State& state)
{
    const QStringList files = setFiles(static_cast<int>(state.range(0)));
    if (files.isEmpty()) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    runOver(state, {"exiv2", "-pa"}, files, state.range(1) != 0);
}
BENCHMARK(BM_Exiv2Process)
    ->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({0, 1})->Args({2, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

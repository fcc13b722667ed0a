// Reading the metadata of the fixture JPEGs copied 20 times (the shared corpus's meta/ set, 680
// small camera files), and of the 6000 x 4000 camera JPEGs with a 160 x 120 Exif thumbnail (big/
// thumb-*.jpg, whose thumbnails are decoded too), each beside `exiv2 -pa` over the same files in the
// same run. The corpus is ORVI_BENCH_CORPUS (default /tmp/orvi-bench), made by
// bench/make-bench-corpus.sh.
#include "bench/ReadMetadata.h"
#include "bench/BenchMain.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {
// The two sets: 0 the small camera files, 1 the big pictures with thumbnails.
QString setFolder(int set)
{
    const char* env = std::getenv("ORVI_BENCH_CORPUS");
    return (env ? QString::fromLocal8Bit(env) : QStringLiteral("/tmp/orvi-bench")) +
           (set == 0 ? QStringLiteral("/meta") : QStringLiteral("/big"));
}

const char* setPattern(int set) { return set == 0 ? "*.jpg" : "thumb-*.jpg"; }

QStringList setFiles(int set)
{
    const QDir dir(setFolder(set));
    QStringList files;
    for (const QString& name : dir.entryList({QString::fromLatin1(setPattern(set))}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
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
BENCHMARK(BM_ReadExifData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: one exiv2 process printing every Exif, IPTC and XMP item of the same files.
void BM_Exiv2PrintAll(benchmark::State& state)
{
    const int set = static_cast<int>(state.range(0));
    if (setFiles(set).isEmpty()) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    const QByteArray cmd = "cd '" + QFile::encodeName(setFolder(set)) + "' && exiv2 -pa " + setPattern(set) +
                           " > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.constData()) < 0)
            state.SkipWithError("exiv2 did not run");
}
BENCHMARK(BM_Exiv2PrintAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

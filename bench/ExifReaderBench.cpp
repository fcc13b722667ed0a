// Reading the metadata of the fixture JPEGs copied 20 times (the shared corpus's meta/ set, 680
// small camera files), beside `exiv2 -pa` over the same files in the same run. The set is
// ORVI_BENCH_CORPUS/meta (default /tmp/orvi-bench/meta), made by shared/tools/make-bench-corpus.sh.
#include "metadata/ExifReader.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {
QString metaFolder()
{
    const char* env = std::getenv("ORVI_BENCH_CORPUS");
    return (env ? QString::fromLocal8Bit(env) : QStringLiteral("/tmp/orvi-bench")) + QStringLiteral("/meta");
}

QStringList metaFiles()
{
    const QDir dir(metaFolder());
    QStringList files;
    for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

void BM_ReadExifData(benchmark::State& state)
{
    const QStringList files = metaFiles();
    if (files.isEmpty()) {
        state.SkipWithError("no corpus: run shared/tools/make-bench-corpus.sh");
        return;
    }
    int thumbnails = 0;
    for (auto _ : state) {
        thumbnails = 0;
        for (const QString& file : files) {
            TExifData exif;
            TResourceBlock block;
            QImage thumb;
            try {
                ReadExifData(file, thumb, block, exif);
            } catch (const std::exception&) {
            }
            thumbnails += exif.HasThumbnail;
            benchmark::DoNotOptimize(exif.IFD0.Count);
        }
    }
    state.counters["files"] = files.size();
    state.counters["thumbnails"] = thumbnails;
}
BENCHMARK(BM_ReadExifData)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: one exiv2 process printing every Exif, IPTC and XMP item of the same files.
void BM_Exiv2PrintAll(benchmark::State& state)
{
    const QStringList files = metaFiles();
    if (files.isEmpty()) {
        state.SkipWithError("no corpus: run shared/tools/make-bench-corpus.sh");
        return;
    }
    const QByteArray cmd = "cd '" + QFile::encodeName(metaFolder()) + "' && exiv2 -pa *.jpg > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.constData()) < 0)
            state.SkipWithError("exiv2 did not run");
}
BENCHMARK(BM_Exiv2PrintAll)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();

// Reading a 6000 x 4000 8-bit RGB TIFF, uncompressed (Arg 0) and Deflate (Arg 1), made in set-up with
// ImageMagick's convert and libtiff's tiffcp (strips as tiffcp writes them, about 8 KiB each).
// Whole process against whole process, same output: BM_TiffLoadProcess runs tiff_load (LoadTiffFile,
// then every pixel written as RGBA to a file in /dev/shm), BM_Tiff2RgbaProcess runs libtiff's
// `tiff2rgba -c none` into the same place. tiff2rgba is single-threaded, tiff_load decodes Deflate
// strips on as many threads as it may use; run the binary under taskset (e.g. `taskset -c 0,1`) to
// give both the same cores. BM_TiffReadPair runs the two in turns, warm and cold (the page's file
// dropped from the cache before each run). BM_LoadTiffFile is the library call alone, in this
// process: it is no figure to set against a whole tiff2rgba process.
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/FileCache.h"
#include "bench/TimedPair.h"
#include "platform/Cpus.h"
#include "formats/TiffReader.h"
#include "tests/formats/TiffTestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct TFiles {
    std::unique_ptr<QTemporaryDir> dir;
    QString pages[2];
    QString output;
    bool ok = false;
};

// The tools get ten minutes: the page is 72 MB.
bool runQuiet(const QString& program, const QStringList& args)
{
    return tiff_test::RunTool(program, args, nullptr, 600000);
}

// The pages: the tests' source picture (ramps, hard-edged stripes and a little noise) at 6000 x 4000.
const TFiles& Files()
{
    static TFiles files = [] {
        TFiles f;
        // ORVI_TIFF_BENCH_DIR keeps the pages in a folder of one's choosing, for profiling by hand.
        const QByteArray keep = qgetenv("ORVI_TIFF_BENCH_DIR");
        f.dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tiff-bench-XXXXXX"));
        const QDir folder(keep.isEmpty() ? f.dir->path() : QString::fromLocal8Bit(keep));
        f.pages[0] = folder.filePath(QStringLiteral("plain.tif"));
        f.pages[1] = folder.filePath(QStringLiteral("deflate.tif"));
        f.output = (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
                   QStringLiteral("/tiff-bench-out-%1.rgba").arg(QCoreApplication::applicationPid());
        if (!keep.isEmpty() && QFile::exists(f.pages[0]) && QFile::exists(f.pages[1])) {
            f.ok = true;
            return f;
        }
        const QImage picture = tiff_test::SourcePicture(6000, 4000);
        const QString source = f.dir->filePath(QStringLiteral("source.ppm"));
        const QString converted = f.dir->filePath(QStringLiteral("converted.tif"));
        f.ok = picture.save(source, "PPM") &&
               runQuiet(QStringLiteral("convert"), {source, QStringLiteral("-depth"), QStringLiteral("8"),
                                                    QStringLiteral("-compress"), QStringLiteral("None"), converted}) &&
               runQuiet(QStringLiteral("tiffcp"), {QStringLiteral("-c"), QStringLiteral("none"), converted, f.pages[0]}) &&
               runQuiet(QStringLiteral("tiffcp"), {QStringLiteral("-c"), QStringLiteral("zip"), converted, f.pages[1]});
        QFile::remove(source);
        QFile::remove(converted);
        return f;
    }();
    return files;
}

void runProcess(benchmark::State& state, const std::vector<QByteArray>& args)
{
    const TFiles& files = Files();
    if (!files.ok) {
        state.SkipWithError("set-up failed (convert and tiffcp needed)");
        return;
    }
    for (auto _ : state)
        if (bench_process::RunQuiet(args) != 0) {
            state.SkipWithError("the process failed");
            break;
        }
    QFile::remove(files.output);
    state.SetBytesProcessed(state.iterations() * 6000 * 4000 * 3);
}

void BM_TiffLoadProcess(benchmark::State& state)
{
    const TFiles& files = Files();
    runProcess(state, {TIFF_LOAD, files.pages[state.range(0)].toLocal8Bit(), files.output.toLocal8Bit()});
}

void BM_Tiff2RgbaProcess(benchmark::State& state)
{
    const TFiles& files = Files();
    runProcess(state, {"tiff2rgba", "-c", "none", files.pages[state.range(0)].toLocal8Bit(), files.output.toLocal8Bit()});
}

// Ours and tiff2rgba as whole processes in turns (the first of each pair alternating), on the page of
// the first argument (0 uncompressed, 1 Deflate); with the second argument 1, cold: the page's file
// dropped from the cache before each run, so that both read it from the disk. Counters: each side's
// median milliseconds, the ratio of the medians and the median of the pairs' ratios.
void BM_TiffReadPair(benchmark::State& state)
{
    const TFiles& files = Files();
    if (!files.ok) {
        state.SkipWithError("set-up failed (convert and tiffcp needed)");
        return;
    }
    const QString page = files.pages[state.range(0)];
    const bool cold = state.range(1) != 0;
    const std::vector<QByteArray> ours {TIFF_LOAD, page.toLocal8Bit(), files.output.toLocal8Bit()};
    const std::vector<QByteArray> theirs {"tiff2rgba", "-c", "none", page.toLocal8Bit(), files.output.toLocal8Bit()};
    std::vector<double> a, b, pairs;
    const auto run = [&](const std::vector<QByteArray>& args, std::vector<double>& times) {
        if (cold && !DropFromCache(page))
            return false;
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = bench_process::RunQuiet(args) == 0;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        return ok;
    };
    for (auto _ : state) {
        const bool oursFirst = a.size() % 2 == 0;
        if (!(oursFirst ? run(ours, a) && run(theirs, b) : run(theirs, b) && run(ours, a))) {
            state.SkipWithError("a process failed");
            return;
        }
        pairs.push_back(a.back() / b.back());
    }
    QFile::remove(files.output);
    state.counters["ours_ms"] = Median(a);
    state.counters["tiff2rgba_ms"] = Median(b);
    state.counters["ratio"] = Median(a) / Median(b);
    state.counters["pair_ratio"] = Median(pairs);
    state.counters["cpus"] = UsableCpuCount();
}

void BM_LoadTiffFile(benchmark::State& state)
{
    const TFiles& files = Files();
    if (!files.ok) {
        state.SkipWithError("set-up failed (convert and tiffcp needed)");
        return;
    }
    for (auto _ : state) {
        QImage bitmap;
        if (!LoadTiffFile(files.pages[state.range(0)], bitmap, false)) {
            state.SkipWithError("the page was not read");
            break;
        }
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    state.SetBytesProcessed(state.iterations() * 6000 * 4000 * 3);
}

}  // namespace

BENCHMARK(BM_TiffLoadProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tiff2RgbaProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffReadPair)->ArgNames({"deflate", "cold"})->ArgsProduct({{0, 1}, {0, 1}})->Iterations(12)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadTiffFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

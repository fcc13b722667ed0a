// Histogram counting of a decoded 6000 x 4000 camera-like picture (the shared corpus's
// big/plain-001.jpg, q92 4:2:0), beside `djpeg` decoding the same file in full to /dev/null: the
// counting should cost at most half the decode. The interleaved benchmark runs both in each
// iteration so that the ratio comes from the same moments of the machine. The corpus is
// ORVI_BENCH_CORPUS (default /tmp/orvi-bench), made by bench/make-bench-corpus.sh.
#include "bench/BenchCorpus.h"
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/TimedPair.h"
#include "colour/Histogram.h"
#include "formats/JpegDecode.h"

#include <QFile>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using bench_process::ShellQuoted;

QString Picture() { return BenchCorpus() + QStringLiteral("/big/plain-001.jpg"); }

// The decoded picture, once per run; null when the corpus is missing.
const QImage& Bitmap()
{
    static const QImage bitmap = [] {
        QImage image;
        TJpegBgrOptions options;
        options.FastDct = false;
        options.MaxOutputBytes = std::uint64_t(256) << 20;
        if (!QFile::exists(Picture()) || DecodeJpegFile(Picture(), image, options))
            return QImage();
        return image;
    }();
    return bitmap;
}

bool Ready(benchmark::State& state)
{
    if (Bitmap().isNull()) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return false;
    }
    return true;
}

void BM_CalcHistogram(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const QImage& bitmap = Bitmap();
    THistogramData data;
    for (auto _ : state) {
        CalcHistogram(bitmap, data);
        benchmark::DoNotOptimize(data.Counts);
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(bitmap.width()).arg(bitmap.height()).toStdString());
    state.counters["Mpixel/s"] = benchmark::Counter(double(bitmap.width()) * bitmap.height() / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CalcHistogram)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in every iteration, wall clock: the counters give each one's mean and their ratio.
void BM_HistogramAgainstDjpeg(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const QImage& bitmap = Bitmap();
    const std::string command = "djpeg -outfile /dev/null " + ShellQuoted(Picture());
    THistogramData data;
    TimePair(
        state, "histogram",
        [&] {
            CalcHistogram(bitmap, data);
            benchmark::DoNotOptimize(data.Counts);
            return true;
        },
        "djpeg", [&] { return std::system(command.c_str()) == 0; });
}
BENCHMARK(BM_HistogramAgainstDjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

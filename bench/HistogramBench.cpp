// Histogram counting of a decoded 6000 x 4000 camera-like picture (the shared corpus's
// big/plain-001.jpg, q92 4:2:0), beside `djpeg` decoding the same file in full to /dev/null: the
// counting should cost at most half the decode. The interleaved benchmark runs both in each
// iteration so that the ratio comes from the same moments of the machine. The corpus is
// ORVI_BENCH_CORPUS (default /tmp/orvi-bench), made by bench/make-bench-corpus.sh.
#include "colour/Histogram.h"
#include "metadata/JpegDecode.h"
#include "bench/BenchMain.h"

#include <QFile>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

QString Picture()
{
    const char* env = std::getenv("ORVI_BENCH_CORPUS");
    const QString root = env ? QString::fromLocal8Bit(env) : QStringLiteral("/tmp/orvi-bench");
    return root + QStringLiteral("/big/plain-001.jpg");
}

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

std::string DjpegCommand()
{
    return "djpeg -outfile /dev/null '" + QFile::encodeName(Picture()).toStdString() + "'";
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
    const std::string command = DjpegCommand();
    using Clock = std::chrono::steady_clock;
    Clock::duration histogram {}, djpeg {};
    THistogramData data;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        CalcHistogram(bitmap, data);
        benchmark::DoNotOptimize(data.Counts);
        const Clock::time_point middle = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("djpeg failed");
            return;
        }
        histogram += middle - start;
        djpeg += Clock::now() - middle;
    }
    const double runs = double(state.iterations());
    const double histogramMs = std::chrono::duration<double, std::milli>(histogram).count() / runs;
    const double djpegMs = std::chrono::duration<double, std::milli>(djpeg).count() / runs;
    state.counters["histogram_ms"] = histogramMs;
    state.counters["djpeg_ms"] = djpegMs;
    state.counters["ratio"] = djpegMs > 0 ? histogramMs / djpegMs : 0;
}
BENCHMARK(BM_HistogramAgainstDjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

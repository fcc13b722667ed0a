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
#include "formats/PixelShuffle.h"

#include <QFile>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// The comparison sheet's counting: red, green, blue and brightness of the same picture given as
// blue, green and red planes, sixteen rows at a time as a sheet cell hands its batches over. The
// planes are split once, outside the timing.
void BM_CountPlanesRgbBrightness(benchmark::State& state)
{
    if (!Ready(state))
        return;
    constexpr int kBatch = 16;
    const QImage& bitmap = Bitmap();
    const int width = bitmap.width(), height = bitmap.height();
    const std::size_t plane = std::size_t(width) * height;
    std::vector<uchar> planes(3 * plane);
    for (int y = 0; y < height; ++y) {
        uchar* const row[3] = {&planes[std::size_t(y) * width], &planes[plane + std::size_t(y) * width],
                               &planes[2 * plane + std::size_t(y) * width]};
        SplitPixelRow(bitmap.constScanLine(y), width, row);
    }
    THistogramData data;
    for (auto _ : state) {
        THistogramCounter counter(THistogramArrays::RgbBrightness);
        for (int y = 0; y < height; y += kBatch) {
            const std::size_t at = std::size_t(y) * width;
            const uchar* const batch[3] = {&planes[at], &planes[plane + at], &planes[2 * plane + at]};
            counter.AddPlanes(batch, width, width, std::min(kBatch, height - y));
        }
        counter.Finish(data);
        benchmark::DoNotOptimize(data.Counts);
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(width).arg(height).toStdString());
    state.counters["ns/pixel"] = benchmark::Counter(double(plane), benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_CountPlanesRgbBrightness)->Unit(benchmark::kMillisecond)->UseRealTime();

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

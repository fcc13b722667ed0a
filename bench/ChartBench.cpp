// The colour charts of a 6000 x 4000 picture as the histogram panel draws them: the a*b* and u'v'
// charts into a 400 x 300 bitmap, building the L*a*b* cloud, and one re-projection of the cloud (what
// each mouse move while dragging costs). The picture is the shared corpus's big/plain-001.jpg
// (ORVI_BENCH_CORPUS, default /tmp/orvi-bench) when it exists, else a gradient with noise.
#include "bench/BenchCorpus.h"
#include "bench/OffscreenMain.h"
#include "colour/CIEChart.h"
#include "colour/LabCloud.h"
#include "formats/JpegDecode.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
const QSize kPanel(400, 300);

QImage Synthesised()
{
    QImage image(kWidth, kHeight, QImage::Format_BGR888);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* line = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k) {
                const double base = 128 + 60 * std::sin((x * (k + 1) + y * (3 - k)) / 700.0)
                    + 30 * std::cos((x - y * k) / 97.0);
                line[3 * x + k] = std::uint8_t(std::clamp(base + noise(random), 0.0, 255.0));
            }
    }
    return image;
}

// The picture, and whether it came from the corpus.
struct TPicture {
    QImage Image;
    const char* Origin;
};

const TPicture& LoadPicture()
{
    static const TPicture picture = [] {
        const QString file = BenchCorpus() + QStringLiteral("/big/plain-001.jpg");
        QImage image;
        TJpegBgrOptions options;
        options.FastDct = false;
        options.MaxOutputBytes = std::uint64_t(256) << 20;
        if (QFile::exists(file) && !DecodeJpegFile(file, image, options) && image.height() == kHeight)
            return TPicture{image, "plain-001.jpg"};
        return TPicture{Synthesised(), "synthesised"};
    }();
    return picture;
}

const QImage& Picture()
{
    return LoadPicture().Image;
}

void BM_DrawLabChart(benchmark::State& state)
{
    const QImage& source = Picture();
    QImage dest(kPanel, QImage::Format_ARGB32);
    for (auto _ : state) {
        dest.fill(0xFF000000);
        DrawLabChart(source, dest.width(), dest.height(), dest, 0, 0, [](int, int) {});
        benchmark::DoNotOptimize(dest.constBits());
    }
    state.SetLabel(LoadPicture().Origin);
}
BENCHMARK(BM_DrawLabChart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawUVChart(benchmark::State& state)
{
    const QImage& source = Picture();
    QImage dest(kPanel, QImage::Format_ARGB32);
    for (auto _ : state) {
        dest.fill(0xFF000000);
        DrawUVChart(source, dest.width(), dest.height(), dest, 0, 0, [](int, int) {});
        benchmark::DoNotOptimize(dest.constBits());
    }
}
BENCHMARK(BM_DrawUVChart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildLabCloud(benchmark::State& state)
{
    const QImage& source = Picture();
    TLabCloud cloud;
    for (auto _ : state) {
        BuildLabCloud(cloud, source, 0, 0, [](int) {});
        benchmark::DoNotOptimize(cloud.Points.data());
    }
    state.SetLabel(std::to_string(cloud.Points.size()) + " points");
}
BENCHMARK(BM_BuildLabCloud)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawLabCloud(benchmark::State& state)
{
    TLabCloud cloud;
    BuildLabCloud(cloud, Picture(), 0, 0);
    QImage bitmap(kPanel, QImage::Format_ARGB32);
    for (auto _ : state) {
        cloud.Alpha = (cloud.Alpha + 7) % 360; // as a drag turns it
        DrawLabCloud(cloud, bitmap, true, kPanel);
        benchmark::DoNotOptimize(bitmap.constBits());
    }
}
BENCHMARK(BM_DrawLabCloud)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return RunOffscreenBenchmarks<QGuiApplication>(argc, argv); }

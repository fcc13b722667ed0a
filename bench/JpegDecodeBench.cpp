// Reduced decode of a 6000 x 4000 camera-like JPEG, as the thumbnail paths do it (fast integer DCT,
// scale nearest 32000 pixels, which is 1/8 here), beside `djpeg -dct fast -scale 1/8` of the same
// file in the same run. The file is the shared corpus's big/plain-001.jpg (ORVI_BENCH_CORPUS,
// default /tmp/orvi-bench) when it exists, else one made the same way: q92, 4:2:0, noisy.
#include "bench/BenchMain.h"
#include "bench/CameraJpeg.h"
#include "formats/JpegDecode.h"

#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

QString Picture() { return bench_picture::CameraJpeg(); }

void BM_LoadJpegFastFit(benchmark::State& state)
{
    const QString fileName = Picture();
    QImage bitmap;
    for (auto _ : state) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the picture");
            return;
        }
        const QByteArray data = file.readAll();
        if (LoadJpegFast(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()), bitmap, true)) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(bitmap.width()).arg(bitmap.height()).toStdString());
}
BENCHMARK(BM_LoadJpegFastFit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DjpegFastEighth(benchmark::State& state)
{
    const std::string command = "djpeg -dct fast -scale 1/8 '" + QFile::encodeName(Picture()).toStdString() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("djpeg failed");
            return;
        }
    }
}
BENCHMARK(BM_DjpegFastEighth)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

// Reduced decode of a 6000 x 4000 camera-like JPEG, as the thumbnail paths do it (fast integer DCT,
// scale nearest 32000 pixels, which is 1/8 here), beside `djpeg -dct fast -scale 1/8` of the same
// file in the same run. The file is the shared corpus's big/plain-001.jpg (ORVI_BENCH_CORPUS,
// default /tmp/orvi-bench) when it exists, else one made the same way: q92, 4:2:0, noisy.
#include "metadata/JpegDecode.h"
#include "bench/BenchMain.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

bool MakePicture(const QString& fileName)
{
    constexpr int kWidth = 6000;
    constexpr int kHeight = 4000;
    std::FILE* out = std::fopen(QFile::encodeName(fileName).constData(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct c {};
    jpeg_error_mgr error {};
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);  // 2x2 luma sampling: 4:2:0
    jpeg_set_quality(&c, 92, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(kWidth * 3);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 6.0);
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k) {
                const double base = 128 + 60 * std::sin((x * (k + 1) + y * (3 - k)) / 700.0)
                    + 30 * std::cos((x - y * k) / 97.0);
                row[x * 3 + k] = JSAMPLE(std::clamp(base + noise(random), 0.0, 255.0));
            }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

QString Picture()
{
    static const QString picture = [] {
        const char* env = std::getenv("ORVI_BENCH_CORPUS");
        const QString root = env ? QString::fromLocal8Bit(env) : QStringLiteral("/tmp/orvi-bench");
        const QString shared = root + QStringLiteral("/big/plain-001.jpg");
        if (QFile::exists(shared))
            return shared;
        const QString own = QDir::tempPath() + QStringLiteral("/orvi-bench-jpeg/plain.jpg");
        if (!QFile::exists(own)) {
            QDir().mkpath(QDir::tempPath() + QStringLiteral("/orvi-bench-jpeg"));
            if (!MakePicture(own + QStringLiteral(".part")) || !QFile::rename(own + QStringLiteral(".part"), own))
                return QString();
        }
        return own;
    }();
    return picture;
}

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

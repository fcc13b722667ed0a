// Opening an uncompressed TGA (through Qt's TGA reader, as OrviMulti opens one) against opening a BMP
// of the same picture: 4000 x 3000 pixels, 36 MB of pixel data each, read warm from the page cache.
// The TGA reader takes its file a byte at a time; the file under it is read in blocks.
#include "bench/BenchMain.h"
#include "picture/ImageIO.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

QImage Picture()
{
    QImage picture(kWidth, kHeight, QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uchar* p = picture.scanLine(y) + 3 * x;
            p[0] = uchar(x * 255 / kWidth);
            p[1] = uchar(y * 255 / kHeight);
            p[2] = uchar((x ^ y) & 0xFF);
        }
    return picture;
}

// The picture as an uncompressed 24-bit TGA (rows from the top, no footer, as ImageMagick writes it).
QByteArray Tga(const QImage& picture)
{
    QByteArray tga = QByteArray::fromHex("000002000000000000000000");
    for (int v : {kWidth, kHeight})
        tga += char(v & 0xFF), tga += char(v >> 8);
    tga += char(24);
    tga += char(0x20);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uchar* p = picture.constScanLine(y) + 3 * x;
            tga += char(p[2]);
            tga += char(p[1]);
            tga += char(p[0]);
        }
    return tga;
}

// The picture in Format (tga or bmp), made once and kept in /tmp.
QString File(const char* format)
{
    const QString path = QStringLiteral("/tmp/orvi_bench_4000x3000.") + QString::fromLatin1(format);
    if (QFile::exists(path))
        return path;
    QFile tga(path);
    const bool written = qstrcmp(format, "tga") == 0
        ? tga.open(QIODevice::WriteOnly) && tga.write(Tga(Picture())) > 0 && tga.flush()
        : Picture().save(path, format);
    if (!written)
        std::abort();
    return path;
}

void Load(benchmark::State& state, const char* format)
{
    const QString path = File(format);
    for (auto _ : state) {
        QImage bitmap;
        if (!LoadImageFile(path, bitmap) || bitmap.size() != QSize(kWidth, kHeight))
            state.SkipWithError("the picture was not read");
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 3);
}

void BM_OpenTga(benchmark::State& state) { Load(state, "tga"); }
void BM_OpenBmp(benchmark::State& state) { Load(state, "bmp"); }
BENCHMARK(BM_OpenTga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenBmp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}

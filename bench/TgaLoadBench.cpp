// Opening an uncompressed TGA (through Qt's TGA reader, as both programs' picture pages and the
// compare program's sheets open one) against opening a BMP of the same picture, 1000 x 1000 and
// 6000 x 4000 (24 megapixels), read from the page cache: warm (one process opening the file again
// and again) and cold (a fresh process for every open, the whole process timed). Qt's reader takes
// its file a byte at a time; the device under it serves those bytes from its buffer.
//
// Run on the cores wanted, e.g. `taskset -c 0-3 bench_tga_load` and `taskset -c 0,1 bench_tga_load`.
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/TimedPair.h"
#include "picture/ImageIO.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

QImage Picture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uchar* p = picture.scanLine(y) + 3 * x;
            p[0] = uchar(x * 255 / width);
            p[1] = uchar(y * 255 / height);
            p[2] = uchar((x ^ y) & 0xFF);
        }
    return picture;
}

// The picture as an uncompressed 24-bit TGA (rows from the top, no footer, as ImageMagick writes it).
QByteArray Tga(const QImage& picture)
{
    const int width = picture.width(), height = picture.height();
    QByteArray tga = QByteArray::fromHex("000002000000000000000000");
    for (int v : {width, height})
        tga += char(v & 0xFF), tga += char(v >> 8);
    tga += char(24);
    tga += char(0x20);
    tga.reserve(tga.size() + qsizetype(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uchar* p = picture.constScanLine(y) + 3 * x;
            tga += char(p[2]);
            tga += char(p[1]);
            tga += char(p[0]);
        }
    return tga;
}

// The picture of Width x Height in Format (tga or bmp), made once and kept in /tmp.
QString File(int width, int height, const char* format)
{
    const QString path = QStringLiteral("/tmp/orvi_bench_%1x%2.").arg(width).arg(height) + QString::fromLatin1(format);
    if (QFile::exists(path))
        return path;
    QFile tga(path);
    const bool written = qstrcmp(format, "tga") == 0
        ? tga.open(QIODevice::WriteOnly) && tga.write(Tga(Picture(width, height))) > 0 && tga.flush()
        : Picture(width, height).save(path, format);
    if (!written)
        std::abort();
    return path;
}

bool Opens(const QString& path, int width, int height)
{
    QImage bitmap;
    return LoadImageFile(path, bitmap) && bitmap.size() == QSize(width, height);
}

std::string Self()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

// A fresh process of this program that opens Path: true when it read the picture.
bool OpensInAFreshProcess(const QString& path, int width, int height)
{
    return bench_process::RunQuiet({QByteArray::fromStdString(Self()), "--open", QFile::encodeName(path),
                                    QByteArray::number(width), QByteArray::number(height)})
        == 0;
}

void BM_OpenWarm(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const QString tga = File(width, height, "tga"), bmp = File(width, height, "bmp");
    TimePair(state, "tga", [&] { return Opens(tga, width, height); }, "bmp", [&] { return Opens(bmp, width, height); });
}

void BM_OpenCold(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const QString tga = File(width, height, "tga"), bmp = File(width, height, "bmp");
    TimePair(state, "tga", [&] { return OpensInAFreshProcess(tga, width, height); }, "bmp",
             [&] { return OpensInAFreshProcess(bmp, width, height); });
}

BENCHMARK(BM_OpenWarm)->Args({1000, 1000})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCold)->Args({1000, 1000})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The fresh process of the cold case: opens one file and says by its exit status whether it read it.
    if (argc == 5 && std::strcmp(argv[1], "--open") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return Opens(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])) ? 0 : 1;
    }
    QGuiApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}

// Opening a 6000 x 4000 (24 megapixel) camera-like TGA through our reader (LoadImageFile, as OrviMulti's panes
// and sheets open one), stored and run-length coded, at 16, 24 and 32 bits (32 with its 8 alpha
// bits declared, so the pixels are laid on white), against:
//  - the same picture as a 24-bit BMP through our BMP reader, and (for 16 and 32 bits) as a BMP of
//    the TGA's depth, in this process (warm; also for a picture of short runs, the run-length
//    coder's costly case) and as a fresh process each (warm and cold);
//  - `vips copy <tga> <vips file in /dev/shm>` and ImageMagick's `convert <tga> null:`, whole process
//    against whole process (ours: a fresh process of this program that opens the file), warm and
//    cold.
// Every side reads a file of its own (the same bytes); cold drops both files' pages from the page
// cache (posix_fadvise DONTNEED) before each pair. The pair's order alternates; the counters give
// each side's median and the median of the pairs' ratios. Our TGA reader shares its rows out among
// the processors the process may use; the reference tools are given as many threads
// (VIPS_CONCURRENCY, MAGICK_THREAD_LIMIT and OMP_NUM_THREADS), and run on the same processors.
//
// Run on the cores wanted, e.g. `taskset -c 0-3 bench_tga_load` and `taskset -c 0,1 bench_tga_load`.
#include "bench/BenchMain.h"
#include "bench/CameraJpeg.h"
#include "bench/ChildProcess.h"
#include "bench/TimedPair.h"
#include "picture/ImageIO.h"
#include "platform/Cpus.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// The corpus's camera-like picture (6000 x 4000, noisy: next to no runs for the run-length coder),
// or (Graphic) a picture of short runs: red follows x, green y, blue changes every four pixels. At
// 16 bits the samples keep their top five bits.
QImage Picture(int depth, bool graphic)
{
    QImage picture(kWidth, kHeight, QImage::Format_BGR888);
    if (!graphic) {
        const QString camera = bench_picture::CameraJpeg();
        if (camera.isEmpty() || !LoadImageFile(camera, picture) || picture.size() != QSize(kWidth, kHeight))
            std::abort();
    }
    for (int y = 0; y < kHeight; ++y) {
        uchar* p = picture.scanLine(y);
        for (int x = 0; x < kWidth; ++x, p += 3) {
            if (graphic) {
                p[0] = uchar(((x / 4) ^ (y / 4)) & 0xFF);
                p[1] = uchar(y * 255 / kHeight);
                p[2] = uchar(x * 255 / kWidth);
            }
            if (depth == 16)
                for (int c = 0; c < 3; ++c)
                    p[c] = uchar(((p[c] >> 3) * 255 + 15) / 31);
        }
    }
    return picture;
}

// The stored bytes of the pixel at P (blue, green, red) at Depth.
void StorePixel(const uchar* p, int depth, QByteArray& out)
{
    if (depth == 16) {
        const int v = 0x8000 | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3;
        out += char(v & 0xFF);
        out += char(v >> 8);
        return;
    }
    out.append(reinterpret_cast<const char*>(p), 3);
    if (depth == 32)
        out += char(255);
}

// Picture as a TGA of Depth, rows from the top, run-length coded when Coded (runs and raw packets
// within rows, as ImageMagick writes them).
QByteArray Tga(const QImage& picture, int depth, bool coded)
{
    QByteArray tga;
    tga += char(0);
    tga += char(0);
    tga += char(coded ? 10 : 2);
    tga += QByteArray(9, '\0');
    for (int v : {kWidth, kHeight}) {
        tga += char(v & 0xFF);
        tga += char(v >> 8);
    }
    tga += char(depth);
    tga += char(0x20 | (depth == 32 ? 8 : depth == 16 ? 1 : 0));
    tga.reserve(tga.size() + qsizetype(kWidth) * kHeight * (depth / 8) * 9 / 8);
    for (int y = 0; y < kHeight; ++y) {
        const uchar* row = picture.constScanLine(y);
        if (!coded) {
            for (int x = 0; x < kWidth; ++x)
                StorePixel(row + 3 * x, depth, tga);
            continue;
        }
        const auto same = [&](int a, int b) { return std::memcmp(row + 3 * a, row + 3 * b, 3) == 0; };
        for (int x = 0; x < kWidth;) {
            int run = 1;
            while (x + run < kWidth && run < 128 && same(x, x + run))
                ++run;
            if (run > 1) {
                tga += char(0x80 | (run - 1));
                StorePixel(row + 3 * x, depth, tga);
                x += run;
                continue;
            }
            int raw = 1;
            while (x + raw < kWidth && raw < 128 && (x + raw + 1 >= kWidth || !same(x + raw, x + raw + 1)))
                ++raw;
            tga += char(raw - 1);
            for (int k = 0; k < raw; ++k)
                StorePixel(row + 3 * (x + k), depth, tga);
            x += raw;
        }
    }
    return tga;
}

QString Folder()
{
    const QString folder = QStringLiteral("/var/tmp/orvi_bench_tga");
    QDir().mkpath(folder);
    return folder;
}

// The files of one kind, one for each side, made once and kept.
struct TFiles {
    QString Ours, Vips, Magick, Bmp, BmpOfDepth;
};

// Picture as an uncompressed BMP of Depth 16 (5-5-5) or 32 (blue, green, red, a byte unused), rows
// from the bottom.
QByteArray BmpOfDepth(const QImage& picture, int depth)
{
    const int bytes = depth / 8;
    const std::uint32_t stride = std::uint32_t(kWidth * bytes + 3) & ~3u, image = stride * kHeight;
    QByteArray bmp;
    const auto u16 = [&](std::uint32_t v) { bmp += char(v & 0xFF), bmp += char(v >> 8); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    bmp += "BM";
    u32(54 + image), u32(0), u32(54);
    u32(40), u32(kWidth), u32(kHeight), u16(1), u16(std::uint32_t(depth)), u32(0), u32(image), u32(2835), u32(2835), u32(0), u32(0);
    bmp.reserve(bmp.size() + qsizetype(image));
    for (int y = kHeight - 1; y >= 0; --y) {
        const uchar* p = picture.constScanLine(y);
        const qsizetype start = bmp.size();
        for (int x = 0; x < kWidth; ++x, p += 3)
            if (depth == 16)
                u16(std::uint32_t((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3));
            else
                bmp.append(reinterpret_cast<const char*>(p), 3), bmp += char(0);
        bmp += QByteArray(qsizetype(stride) - (bmp.size() - start), '\0');
    }
    return bmp;
}

TFiles Files(int depth, bool coded, bool graphic = false)
{
    const QString stem = Folder()
        + QStringLiteral("/%1-%2-%3")
              .arg(graphic ? QStringLiteral("graphic") : QStringLiteral("camera"))
              .arg(depth)
              .arg(coded ? QStringLiteral("rle") : QStringLiteral("raw"));
    TFiles files {stem + QStringLiteral("-ours.tga"), stem + QStringLiteral("-vips.tga"), stem + QStringLiteral("-magick.tga"),
                  stem + QStringLiteral("-ours.bmp"), stem + QStringLiteral("-ours-of-depth.bmp")};
    if (depth == 24)
        files.BmpOfDepth = files.Bmp;
    if (QFile::exists(files.Ours) && QFile::exists(files.Vips) && QFile::exists(files.Magick) && QFile::exists(files.Bmp)
        && QFile::exists(files.BmpOfDepth))
        return files;
    const QImage picture = Picture(depth, graphic);
    const QByteArray tga = Tga(picture, depth, coded);
    for (const QString& path : {files.Ours, files.Vips, files.Magick}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(tga) != tga.size())
            std::abort();
    }
    if (!picture.save(files.Bmp, "BMP"))
        std::abort();
    if (depth != 24) {
        const QByteArray bmp = BmpOfDepth(picture, depth);
        QFile f(files.BmpOfDepth);
        if (!f.open(QIODevice::WriteOnly) || f.write(bmp) != bmp.size())
            std::abort();
    }
    return files;
}

// Drops Path's pages from the page cache.
void DropPages(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Reads Path whole so its pages are in the cache.
void Warm(const QString& path)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        while (!f.read(1 << 20).isEmpty()) {
        }
}

bool Opens(const QString& path)
{
    QImage bitmap;
    return LoadImageFile(path, bitmap) && bitmap.size() == QSize(kWidth, kHeight);
}

std::string Self()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

// A fresh process of this program that opens Path: true when it read the picture.
bool OpensInAFreshProcess(const QString& path)
{
    return bench_process::RunQuiet({QByteArray::fromStdString(Self()), "--open", QFile::encodeName(path)}) == 0;
}

bool VipsCopy(const QString& path)
{
    const QByteArray out = "/dev/shm/orvi_bench_tga_vips.v";
    const bool ok = bench_process::RunQuiet({"vips", "copy", QFile::encodeName(path), out}) == 0;
    ::unlink(out.constData());
    return ok;
}

bool MagickRead(const QString& path) { return bench_process::RunQuiet({"convert", "tga:" + QFile::encodeName(path), "null:"}) == 0; }

void Label(benchmark::State& state, int depth, bool coded, bool cold)
{
    state.SetLabel(std::to_string(depth) + " bits, " + (coded ? "run-length" : "stored") + (cold ? ", cold" : ", warm"));
    state.counters["cpus"] = UsableCpuCount();
}

// Before each pair: both files cold, or both warm.
std::function<void()> Between(bool cold, const QString& a, const QString& b)
{
    return [=] {
        for (const QString& path : {a, b})
            cold ? DropPages(path) : Warm(path);
    };
}

// Args: depth, run-length coded (0, 1), the graphic picture (0, 1).
void BM_TgaAgainstBmpInProcess(benchmark::State& state)
{
    const int depth = int(state.range(0));
    const bool coded = state.range(1) != 0, graphic = state.range(2) != 0;
    const TFiles files = Files(depth, coded, graphic);
    Label(state, depth, coded, false);
    if (graphic)
        state.SetLabel(std::to_string(depth) + " bits, " + (coded ? "run-length" : "stored") + ", graphic, warm");
    TimeAlternating(state, "tga", [&] { return Opens(files.Ours); }, "bmp", [&] { return Opens(files.Bmp); },
                    Between(false, files.Ours, files.Bmp));
    // The same picture as a BMP of the TGA's depth (16 or 32 bits), read by our reader.
    if (depth != 24) {
        std::vector<double> tga, bmp;
        for (int i = 0; i < 8; ++i)
            for (const auto& [file, times] : {std::pair {files.Ours, &tga}, std::pair {files.BmpOfDepth, &bmp}}) {
                const auto t0 = std::chrono::steady_clock::now();
                if (!Opens(file))
                    state.SkipWithError("a BMP of the TGA's depth failed");
                times->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            }
        state.counters["bmp_of_depth_ms"] = Median(bmp);
        state.counters["ratio_of_depth"] = Median(tga) / Median(bmp);
    }
}

// Ours as a fresh process against a reference, whole process against whole process. Args: depth,
// run-length coded, cold (0, 1), the reference: 0 our BMP reader (a fresh process too) on the 24-bit
// BMP, 1 vips copy, 2 ImageMagick, 3 our BMP reader on a BMP of the TGA's depth.
void BM_WholeProcess(benchmark::State& state)
{
    const int depth = int(state.range(0));
    const bool coded = state.range(1) != 0, cold = state.range(2) != 0;
    const TFiles files = Files(depth, coded);
    Label(state, depth, coded, cold);
    const struct {
        const char* name;
        QString file;
        bool (*run)(const QString&);
    } references[] = {{"bmp", files.Bmp, OpensInAFreshProcess},
                      {"vips", files.Vips, VipsCopy},
                      {"magick", files.Magick, MagickRead},
                      {"bmp_of_depth", files.BmpOfDepth, OpensInAFreshProcess}};
    const auto& reference = references[state.range(3)];
    TimeAlternating(state, "tga", [&] { return OpensInAFreshProcess(files.Ours); }, reference.name,
                    [&] { return reference.run(reference.file); }, Between(cold, files.Ours, reference.file));
}

void Kinds(benchmark::internal::Benchmark* b)
{
    for (int graphic : {0, 1})
        for (int depth : {16, 24, 32})
            for (int coded : {0, 1})
                b->Args({depth, coded, graphic});
}

void KindsWarmAndCold(benchmark::internal::Benchmark* b)
{
    for (int reference : {0, 1, 2, 3})
        for (int depth : {16, 24, 32})
            for (int coded : {0, 1})
                for (int cold : {0, 1})
                    if (reference != 3 || depth != 24)
                        b->Args({depth, coded, cold, reference});
}

BENCHMARK(BM_TgaAgainstBmpInProcess)->Apply(Kinds)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeProcess)->Apply(KindsWarmAndCold)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The fresh process: opens one file and says by its exit status whether it read it.
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0)
        return Opens(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    // The reference tools on as many threads as our reader.
    for (const char* name : {"VIPS_CONCURRENCY", "MAGICK_THREAD_LIMIT", "OMP_NUM_THREADS"})
        qputenv(name, QByteArray::number(UsableCpuCount()));
    return RunBenchmarks(argc, argv);
}

// Opening a 24-megapixel camera JPEG: from the request to the first full paint of a 1920 x 1080 view
// (decoded on a worker thread, shown and painted on the main one), against libjpeg-turbo's own djpeg
// decoding the same file, as the first picture of a fresh process and as the next one while stepping;
// and the memory the open takes, as a multiple of the picture's RGB data.
#include "picture/ImageIO.h"
#include "picture/PictureView.h"
#include "bench/BenchCorpus.h"
#include "bench/FileCache.h"
#include "bench/OffscreenMain.h"
#include "bench/ChildProcess.h"
#include "bench/OffscreenView.h"
#include "bench/OpenPath.h"
#include "bench/TimedPair.h"
#include "platform/Cpus.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

namespace {
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr double kRgbBytes = double(kWidth) * kHeight * 3;
const char* const kFile = "/tmp/orvi_bench_camera_6000x4000_q92.jpg";

// A camera-like picture: smooth gradients and shapes with sensor noise, 4:2:0 at quality 92. Made
// once and kept in /tmp.
std::string CameraJpeg()
{
    if (QFile::exists(QString::fromLatin1(kFile)))
        return kFile;
    std::vector<unsigned char> row(std::size_t(kWidth) * 3);
    std::mt19937 random(12345);
    std::normal_distribution<float> noise(0, 6);
    jpeg_compress_struct c {};
    jpeg_error_mgr error {};
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    const std::string temporary = std::string(kFile) + ".part";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (out == nullptr)
        std::abort();
    jpeg_stdio_dest(&c, out);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);  // YCbCr with 2 x 2 chroma subsampling
    jpeg_set_quality(&c, 92, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        const int y = int(c.next_scanline);
        for (int x = 0; x < kWidth; ++x) {
            const float sky = 60 + 120.0f * y / kHeight;
            const float ring = 40 * std::sin((x - 3000) * (x - 3000) / 90000.0f + (y - 2000) * (y - 2000) / 60000.0f);
            const float texture = 25 * std::sin(x * 0.05f) * std::cos(y * 0.031f);
            const float base[3] = {sky + ring + texture, 90 + 0.02f * x - ring + texture, 200 - 0.03f * y + texture};
            for (int k = 0; k < 3; ++k)
                row[std::size_t(x) * 3 + k] = static_cast<unsigned char>(std::clamp(base[k] + noise(random), 0.0f, 255.0f));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(out);
    std::rename(temporary.c_str(), kFile);
    return kFile;
}

// Decodes on a worker thread and returns the picture, as the picture page does.
QImage LoadOnWorker(const QString& file, const TLoadOptions& options = {})
{
    QImage picture;
    bool ok = false;
    std::thread worker([&] { ok = LoadImageFile(file, picture, options); });
    worker.join();
    if (!ok)
        std::abort();
    return picture;
}

// Opens the picture and paints it at Zoom (0: fitted); adds the seconds of the load and of the showing.
void Open(TOffscreenView& view, const QString& file, double zoom, double* loadSeconds = nullptr, double* showSeconds = nullptr)
{
    using TClock = std::chrono::steady_clock;
    const auto start = TClock::now();
    QImage picture = LoadOnWorker(file);
    const auto loaded = TClock::now();
    view.View->SetBitmap(std::move(picture));
    if (zoom == 0)
        view.View->Fit();
    else
        view.View->SetZoom(zoom);
    view.Repaint();
    benchmark::DoNotOptimize(view.Target.constBits());
    if (loadSeconds != nullptr)
        *loadSeconds += std::chrono::duration<double>(loaded - start).count();
    if (showSeconds != nullptr)
        *showSeconds += std::chrono::duration<double>(TClock::now() - loaded).count();
}

void BM_RequestToFirstFullPaint(benchmark::State& state)
{
    const QString file = QString::fromStdString(CameraJpeg());
    TOffscreenView view;
    const double zoom = double(state.range(0));
    double load = 0, show = 0;
    for (auto _ : state)
        Open(view, file, zoom, &load, &show);
    state.counters["zoom"] = view.View->Zoom();
    state.counters["load_ms"] = benchmark::Counter(load * 1000, benchmark::Counter::kAvgIterations);
    state.counters["show_ms"] = benchmark::Counter(show * 1000, benchmark::Counter::kAvgIterations);
}

// The same with the rows shown while they are decoded: the main thread repaints the rows that became valid
// about every 16 ms, then shows the whole picture.
void BM_RequestToFirstFullPaintLive(benchmark::State& state)
{
    const QString file = QString::fromStdString(CameraJpeg());
    TOffscreenView view;
    int partialPaints = 0;
    for (auto _ : state) {
        std::atomic<int> percent {0};
        std::atomic<bool> targetReady {false};
        QImage target;
        TLoadOptions options;
        options.OnRowsTarget = [&](const QImage& bitmap) {
            target = bitmap;
            targetReady.store(true, std::memory_order_release);
        };
        options.OnProgress = [&](int p) { percent.store(p, std::memory_order_release); };
        QImage picture;
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::thread worker([&] {
            if (!LoadImageFile(file, picture, options))
                std::abort();
            const std::lock_guard lock(mutex);
            done = true;
            finished.notify_one();
        });
        bool shown = false;
        for (;;) {
            {
                // The end of the load is taken at once, as the page's event loop would.
                std::unique_lock lock(mutex);
                if (finished.wait_for(lock, std::chrono::milliseconds(16), [&] { return done; }))
                    break;
            }
            if (!targetReady.load(std::memory_order_acquire))
                continue;
            const int rows = int(std::int64_t(percent.load(std::memory_order_acquire)) * kHeight / 100);
            if (!shown) {
                view.View->SetPartialBitmap(target, rows);
                view.View->Fit();
                shown = true;
            } else {
                view.View->SetValidRows(rows);
            }
            view.Repaint();
            ++partialPaints;
        }
        worker.join();
        target = QImage();
        view.View->SetBitmap(std::move(picture));
        view.View->Fit();
        view.Repaint();
        benchmark::DoNotOptimize(view.Target.constBits());
    }
    state.counters["partial_paints"] = benchmark::Counter(partialPaints, benchmark::Counter::kAvgIterations);
}

// djpeg decoding the file, its rows streamed out as PPM and thrown away; false when it failed.
bool RunDjpeg(const std::string& file)
{
    return bench_process::RunQuiet({"/usr/bin/djpeg", "-outfile", "/dev/null", QByteArray::fromStdString(file)}) == 0;
}

// The picture the first-paint benchmarks open: the corpus's first camera-like JPEG
// (bench/make-bench-corpus.sh) when it is there, else this program's own.
std::string FirstPaintFile()
{
    const QString corpus = BenchCorpus() + QStringLiteral("/big/plain-001.jpg");
    return QFile::exists(corpus) ? QFile::encodeName(corpus).toStdString() : CameraJpeg();
}

// One open of File at Zoom (0: fitted) in a fresh first_paint process; its report, or an empty list when
// it failed.
QList<double> FirstPaintProcess(const std::string& file, double zoom)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    environment.insert(QStringLiteral("FIRST_PAINT_SPAWNED_NS"),
                       QString::number(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(FIRST_PAINT), {QString::fromStdString(file), QString::number(zoom)});
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    QList<double> figures;
    for (const QByteArray& field : process.readAllStandardOutput().trimmed().split(' '))
        figures.append(field.toDouble());
    return figures.size() == 5 ? figures : QList<double>();
}

// The first picture of a session: a fresh first_paint process opens the picture fitted (zoom 0) or at
// 100 %, with nothing kept for new bitmaps and every page of its memory new to it, the picture's file
// dropped from the file cache before each side's run, beside a whole djpeg process decoding the same
// file, taking turns which goes first. ours_ms is the time from the request to
// the first paint in the fresh process (the viewer is up when the user asks for the picture), djpeg_ms
// the whole djpeg process; spawn_ms adds the first_paint process's start and its application's set-up,
// whole_ms is the time to the paint of the whole picture (for 100 % and the read-outs), stand_in the
// share of opens whose first paint was a reduced decode. Run the program under taskset to compare on
// fewer CPUs (djpeg runs on the same ones).
void BM_ColdFirstPaintAgainstDjpeg(benchmark::State& state)
{
    const std::string file = FirstPaintFile();
    if (access("/usr/bin/djpeg", X_OK) != 0) {
        state.SkipWithError("djpeg is not installed (libjpeg-turbo-progs)");
        return;
    }
    const double zoom = double(state.range(0));
    state.counters["cpus"] = UsableCpuCount();
    std::vector<double> spawn, whole, standIn;
    TimeAlternatingReported(
        state, "ours",
        [&] {
            const QList<double> f = FirstPaintProcess(file, zoom);
            if (f.isEmpty())
                return -1.0;
            whole.push_back(f[1]);
            standIn.push_back(f[2]);
            spawn.push_back(f[4]);
            return f[0];
        },
        "djpeg", [&] { return RunDjpeg(file); }, {},
        [&] {
            if (!DropFromCache(QString::fromStdString(file)))
                state.SkipWithError("the picture's pages cannot be dropped from the file cache");
        });
    state.counters["spawn_ms"] = Median(spawn);
    state.counters["whole_ms"] = Median(whole);
    state.counters["stand_in"] = Median(standIn);
    state.SetLabel("fresh process, nothing kept, the file read from the disk: " + file);
}

// Stepping: the next picture opened in one view and loader as the picture page does after a pause
// longer than the live preview's (the same file each time, each open a new picture), its first paint
// fitted or at 100 % beside a whole djpeg process in every iteration, taking turns which goes first.
// Before each open the memory kept for new bitmaps holds what the pictures before let go: kept_mb is
// its median at the request. The second argument is a pause in seconds before each pair, as a
// photographer looks at each picture a while before the next.
void BM_StepFirstPaintAgainstDjpeg(benchmark::State& state)
{
    const std::string file = FirstPaintFile();
    if (access("/usr/bin/djpeg", X_OK) != 0) {
        state.SkipWithError("djpeg is not installed (libjpeg-turbo-progs)");
        return;
    }
    TOpenPath path;
    const double zoom = double(state.range(0));
    const QString name = QString::fromStdString(file);
    state.counters["cpus"] = UsableCpuCount();
    if (!path.Open(name, zoom).Ok) {
        state.SkipWithError("the picture cannot be opened");
        return;
    }
    const int pause = int(state.range(1));
    std::vector<double> whole, kept, standIn;
    TimeAlternatingReported(
        state, "ours",
        [&] {
            const TOpenTimes t = path.Open(name, zoom);
            whole.push_back(t.WholeMs);
            kept.push_back(double(t.KeptBytes) / (1 << 20));
            standIn.push_back(t.StandIn ? 1 : 0);
            return t.Ok ? t.FirstPaintMs : -1.0;
        },
        "djpeg", [&] { return RunDjpeg(file); },
        [pause] { std::this_thread::sleep_for(std::chrono::seconds(pause)); });
    state.counters["whole_ms"] = Median(whole);
    state.counters["kept_mb"] = Median(kept);
    state.counters["stand_in"] = Median(standIn);
    state.SetLabel("one process, the pictures before kept: " + file);
}

// libjpeg-turbo's own program decoding the same file, its rows streamed out as PPM and thrown away (a
// BMP would make it hold the whole picture and write it bottom-up, which is not decoding time):
// accurate transform and fancy upsampling, as the loader uses.
void BM_DjpegReference(benchmark::State& state)
{
    const std::string file = CameraJpeg();
    if (access("/usr/bin/djpeg", X_OK) != 0) {
        state.SkipWithError("djpeg is not installed (libjpeg-turbo-progs)");
        return;
    }
    for (auto _ : state)
        if (!RunDjpeg(file)) {
            state.SkipWithError("djpeg failed");
            return;
        }
}

long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string name = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0)
            return std::atol(line.c_str() + name.size());
    return -1;
}

// Peak resident memory growth of an open shown at Zoom (0: fitted), in copies of the picture's RGB data: the
// peak is reset before the open, and a fresh view is used so nothing from earlier opens is kept.
double PeakCopies(const QString& file, double zoom)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS");
    {
        TOffscreenView view;
        Open(view, file, zoom);
    }
    const long peak = StatusKb("VmHWM");
    return (peak - before) * 1024.0 / kRgbBytes;
}

void BM_PeakMemory(benchmark::State& state)
{
    const QString file = QString::fromStdString(CameraJpeg());
    double fit = 0, full = 0;
    for (auto _ : state) {
        fit = PeakCopies(file, 0);
        full = PeakCopies(file, 100);
    }
    state.counters["fit_copies"] = fit;
    state.counters["100pc_copies"] = full;
}
} // namespace

// Runs first, before the other benchmarks leave memory behind.
BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestToFirstFullPaint)->Arg(0)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestToFirstFullPaintLive)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdFirstPaintAgainstDjpeg)->ArgNames({"zoom"})->Arg(0)->Arg(100)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepFirstPaintAgainstDjpeg)->ArgNames({"zoom", "pause"})->Args({0, 0})->Args({100, 0})->Args({0, 3})->Iterations(21)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DjpegReference)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunOffscreenBenchmarks<QApplication>(argc, argv); }

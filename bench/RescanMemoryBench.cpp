// Memory over many rescans of a big folder. A folder of camera-like small JPEGs (20,000 files unless
// ORVI_RESCAN_FILES says otherwise) is listed and given a whole thumbnail pass, as the viewer does
// when it opens it. Each file carries the Exif segments of one of the fixture JPEGs (maker notes
// included; the link to the fixtures' stub thumbnail cut, so that the pass decodes the picture as
// it does for a camera file without one) in front of a 320 x 240 picture of its own. Each iteration
// then rewrites half and renames half of the benchmark's argument's number of files (400, or 0 for
// every file), rescans the folder and runs the pass over the new entries to its end; a run makes
// 10 such steps unless ORVI_RESCAN_STEPS says otherwise.
//   - BM_RescanMemory/core: the file list, its cache stream (the temporary file) and the passes,
//     driven by an event loop as the window drives them;
//   - BM_RescanMemory/window: the viewer's main window itself, offscreen, with the grid shown and
//     the folder read again by its refresh command.
// After the listing and after every rescan the program prints the bytes the allocator has handed
// out (mallinfo2: uordblks + hblkhd), the bytes it holds from the system (arena + hblkhd), the
// resident size (/proc/self/statm) and its peak during the step (VmHWM, started again from the
// present size through /proc/self/clear_refs before each step) and the cache stream's size; the counters give the figures after the listing and after the first
// and the last rescan. The figures to compare are those after the listing: memory levels off when
// the last rescan's figures stay near them. The folder is made in a temporary folder (TMPDIR) and
// removed at the end. The pass runs on as many threads as it does in the viewer, so run it under
// `taskset -c 0,1` for two cores. One benchmark at a time gives clean figures:
// --benchmark_filter=core/400 and so on.
#include "bench/OffscreenMain.h"
#include "platform/RegKey.h"
#include "viewer/core/ImageCache.h"
#include "viewer/core/ThumbnailMaker.h"
#include "viewer/form/MainForm.h"

#include "tests/metadata/JpegEncode.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

int EnvInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

struct TMemory {
    double InUse = 0; // MB handed out by malloc
    double Held = 0;  // MB malloc holds from the system
    double Rss = 0;   // MB resident
    double Stream = 0; // MB of the cache stream
    double Peak = 0;  // MB resident at the most since the step began
};

// Starts the peak resident size (VmHWM) again from the present size.
void ResetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// The peak resident size (VmHWM), in MB.
double PeakResident()
{
    double peak = 0;
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024 / 1e6;
    return peak;
}

TMemory Measure(const TCacheStream& stream)
{
    const struct mallinfo2 m = ::mallinfo2();
    TMemory r;
    r.InUse = double(m.uordblks + m.hblkhd) / 1e6;
    r.Held = double(m.arena + m.hblkhd) / 1e6;
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    r.Rss = double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1e6;
    r.Stream = double(stream.Size()) / 1e6;
    r.Peak = PeakResident();
    return r;
}

void Print(const char* step, int n, const TMemory& m, double seconds)
{
    std::fprintf(stderr,
                 "%-7s %3d  in use %7.1f MB  held %7.1f MB  RSS %7.1f MB (peak %7.1f)  stream %7.1f MB  %6.2f s\n",
                 step, n, m.InUse, m.Held, m.Rss, m.Peak, m.Stream, seconds);
}

std::uint32_t Get(const QByteArray& b, qsizetype at, int n, bool little)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const auto byte = static_cast<std::uint8_t>(b[at + (little ? n - 1 - i : i)]);
        v = (v << 8) | byte;
    }
    return v;
}

// The APPn and COM segments of a JPEG (all that comes before its tables and frame); in the Exif
// segment the link from IFD0 to IFD1 (the thumbnail's IFD) is cut.
QByteArray Segments(const QByteArray& jpeg)
{
    QByteArray kept;
    qsizetype p = 2;
    while (p + 4 <= jpeg.size() && static_cast<std::uint8_t>(jpeg[p]) == 0xFF) {
        const auto marker = static_cast<std::uint8_t>(jpeg[p + 1]);
        if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE))
            break;
        const qsizetype length = Get(jpeg, p + 2, 2, false);
        if (length < 2 || p + 2 + length > jpeg.size())
            break;
        QByteArray segment = jpeg.mid(p, 2 + length);
        const qsizetype tiff = 10;
        if (marker == 0xE1 && segment.mid(4, 6) == QByteArray("Exif\0\0", 6) && segment.size() > tiff + 8) {
            const bool little = segment[tiff] == 'I';
            const qsizetype ifd0 = tiff + Get(segment, tiff + 4, 4, little);
            if (ifd0 + 2 <= segment.size()) {
                const qsizetype next = ifd0 + 2 + 12 * qsizetype(Get(segment, ifd0, 2, little));
                if (next + 4 <= segment.size())
                    segment.replace(next, 4, QByteArray(4, '\0'));
            }
        }
        kept += segment;
        p += 2 + length;
    }
    return kept;
}

// A 320 x 240 baseline JPEG in colours of its own.
QByteArray Picture(int seed)
{
    exif_test::TPicture p;
    p.width = 320;
    p.height = 240;
    p.quality = 85;
    std::vector<std::uint8_t> rgb(static_cast<size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* px = &rgb[(static_cast<size_t>(y) * p.width + x) * 3];
            px[0] = static_cast<std::uint8_t>(x + seed * 40);
            px[1] = static_cast<std::uint8_t>(y + seed * 70);
            px[2] = static_cast<std::uint8_t>((x ^ y) + seed * 13);
        }
    return exif_test::Encode(p, rgb);
}

// The folder: FileCount camera-like JPEGs under names like a camera's.
class TFolder {
public:
    explicit TFolder(int fileCount)
    {
        const QDir fixtures(QStringLiteral(ORVI_FIXTURES));
        int seed = 0;
        for (const QString& name : fixtures.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
            QFile f(fixtures.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray picture = Picture(seed++);
            m_sources.push_back(picture.left(2) + Segments(f.readAll()) + picture.mid(2));
        }
        if (m_sources.empty() || !m_dir.isValid())
            return;
        for (int i = 0; i < fileCount; ++i) {
            m_names.push_back(QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
            Write(m_names.back(), m_sources[static_cast<size_t>(i) % m_sources.size()]);
        }
    }
    bool Valid() const { return !m_names.empty(); }
    QString Path() const { return m_dir.path(); }

    // Rewrites half of Count files in place (with another fixture's bytes) and renames the other
    // half; the files are spread over the folder and differ from step to step.
    void Change(int step, int count)
    {
        const size_t n = m_names.size();
        for (int k = 0; k < count; ++k) {
            const size_t i = (static_cast<size_t>(k) * n / static_cast<size_t>(count) + static_cast<size_t>(step) * 7) % n;
            if (k % 2 == 0) {
                Write(m_names[i], m_sources[(i + static_cast<size_t>(step) + 1) % m_sources.size()]);
            } else {
                const QString to = QStringLiteral("IMG_%1_%2.JPG").arg(i, 5, 10, QLatin1Char('0')).arg(step);
                QDir(m_dir.path()).rename(m_names[i], to);
                m_names[i] = to;
            }
        }
    }

private:
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }
    QTemporaryDir m_dir;
    std::vector<QByteArray> m_sources;
    std::vector<QString> m_names;
};

// Runs the event loop until Running is false (looked at every 20 ms).
void RunUntilDone(const std::function<bool()>& running)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!running())
            loop.quit();
    });
    look.start(20);
    loop.exec();
    QCoreApplication::processEvents();
}

// The side that lists, rescans and runs the passes.
class TSubject {
public:
    virtual ~TSubject() = default;
    // Lists the folder and runs the pass.
    virtual void List(const QString& folder) = 0;
    virtual void Rescan(const QString& folder) = 0;
    virtual const TCacheStream& Stream() = 0;
    virtual int Count() = 0;
};

class TCoreSubject : public TSubject {
public:
    TCoreSubject()
    {
        CreateFileList(m_list, m_stream);
        m_passes = std::make_unique<TThumbnailPasses>(*m_list, *m_stream);
    }
    ~TCoreSubject() override
    {
        m_passes.reset();
        FreeFileList(m_list, m_stream);
    }
    void List(const QString& folder) override
    {
        ListFolder(*m_list, folder, m_stream.get(), soName);
        Pass();
    }
    void Rescan(const QString& folder) override
    {
        m_passes->Stop();
        RescanFolder(*m_list, folder, m_stream.get(), soName);
        Pass();
    }
    const TCacheStream& Stream() override { return *m_stream; }
    int Count() override { return m_list->Count(); }

private:
    void Pass()
    {
        m_passes->Start(TThumbnailOptions{});
        RunUntilDone([this] { return m_passes->Live() > 0; });
    }
    std::unique_ptr<TFileList> m_list;
    std::unique_ptr<TCacheStream> m_stream;
    std::unique_ptr<TThumbnailPasses> m_passes;
};

// The window with settings of its own, in the grid view.
class TWindowSubject : public TSubject {
public:
    TWindowSubject() { TRegistry::SetSettingsFolder(m_settings.path()); }
    ~TWindowSubject() override
    {
        if (m_form)
            m_form->close();
        m_form.reset();
        TRegistry::SetSettingsFolder(QString());
    }
    void List(const QString& folder) override
    {
        m_form = std::make_unique<TForm1>(QStringList{folder});
        m_form->resize(1280, 960);
        m_form->show();
        Wait();
    }
    void Rescan(const QString&) override
    {
        m_form->Refresh1Click();
        Wait();
    }
    const TCacheStream& Stream() override { return *m_form->CacheStream(); }
    int Count() override { return m_form->GetFileCount(); }

private:
    void Wait()
    {
        RunUntilDone([this] { return m_form->ThumbnailPassRunning(); });
    }
    QTemporaryDir m_settings;
    std::unique_ptr<TForm1> m_form;
};

void RescanMemory(benchmark::State& state, std::unique_ptr<TSubject> subject)
{
    const int files = EnvInt("ORVI_RESCAN_FILES", 20000);
    const int changes = state.range(0) > 0 ? std::min<int>(static_cast<int>(state.range(0)), files) : files;
    TFolder folder(files);
    if (!folder.Valid()) {
        state.SkipWithError("no fixture JPEGs or no temporary folder");
        return;
    }
    TMemory first, last, listed;
    QElapsedTimer t;
    t.start();
    ResetPeakResident();
    subject->List(folder.Path());
    listed = Measure(subject->Stream());
    Print("listed", 0, listed, t.elapsed() / 1000.0);
    int step = 0;
    for (auto _ : state) {
        ++step;
        t.restart();
        ResetPeakResident();
        folder.Change(step, changes);
        subject->Rescan(folder.Path());
        last = Measure(subject->Stream());
        if (step == 1)
            first = last;
        Print("rescan", step, last, t.elapsed() / 1000.0);
    }
    state.counters["files"] = subject->Count();
    state.counters["threads"] = PassThreads();
    state.counters["listed_MB"] = listed.InUse;
    state.counters["rescan1_MB"] = first.InUse;
    state.counters["last_MB"] = last.InUse;
    state.counters["last_peak_rss_MB"] = last.Peak;
    state.counters["listed_rss_MB"] = listed.Rss;
    state.counters["last_rss_MB"] = last.Rss;
    state.counters["listed_stream_MB"] = listed.Stream;
    state.counters["last_stream_MB"] = last.Stream;
}

// Rescans per run: ORVI_RESCAN_STEPS, 10 unless it says otherwise.
const int Steps = EnvInt("ORVI_RESCAN_STEPS", 10);

void BM_RescanMemory_core(benchmark::State& state) { RescanMemory(state, std::make_unique<TCoreSubject>()); }
BENCHMARK(BM_RescanMemory_core)->Arg(400)->Arg(0)->Iterations(Steps)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RescanMemory_window(benchmark::State& state) { RescanMemory(state, std::make_unique<TWindowSubject>()); }
BENCHMARK(BM_RescanMemory_window)->Arg(400)->Arg(0)->Iterations(Steps)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return RunOffscreenBenchmarks<QApplication>(argc, argv); }

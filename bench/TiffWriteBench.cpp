// Writing TIFF pages, whole process against whole process on the same cores, in one run:
// BM_TiffWriteVsTiffcp runs tiff_write (our reader, then our writer through a temporary file that is
// flushed and renamed into place) beside libtiff's `tiffcp -c <coding>` on the same source page, in
// pairs (the order changing from pair to pair), and gives the medians of each side's wall time, their
// ratio, each side's CPU time (median) and each side's peak memory (the process's largest resident
// set, median of three runs apart from the timed ones, measured by /usr/bin/time).
//   Arg 0, the coding: 0 none and 1 PackBits, copying the corpus's tiff/rgb.tif (6000 x 4000 8-bit
//   RGB); tiffcp is then followed by `sync FILE`, since ours flushes its file to the disk before
//   the rename. 2 Group 3, 3 Group 3 two-dimensional, 4 Group 4, copying tiff/fax-g4.tif (an A4
//   page at 600 dpi, 4960 x 7016, black and white).
//   Arg 1, the cores: 0 the first set of ORVI_BENCH_CPUS, 1 the second (default "4-7 6,7"); this
//   process takes the set while the pair runs, and both children inherit it.
// Run the whole benchmark under `taskset -c 2-7` (it takes its core sets itself): about a minute and
// a half. ORVI_BENCH_PAIRS sets the pairs (default 11). The outputs go to ORVI_BENCH_OUT (default
// the temporary folder, on the disk). The corpus (ORVI_BENCH_CORPUS, default /tmp/orvi-bench) is
// made by bench/make-bench-corpus.sh. BM_ProcessStartVsTiffcp: the two programs started with nothing
// to do. BM_SaveTiffFileVsTiffcp times the writer alone (SaveTiffFile in this process, the page read
// once in set-up) beside the same tiffcp process: the share of the whole that is the writer's.
#include "bench/BenchCorpus.h"
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/TimedPair.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TCoding {
    const char* Name;    // tiff_write's and tiffcp's
    const char* Source;  // in the corpus
    bool Sync;           // tiffcp followed by sync of its file
};

const TCoding kCodings[] = {
    {"none", "/tiff/rgb.tif", true},      {"packbits", "/tiff/rgb.tif", true}, {"g3", "/tiff/fax-g4.tif", false},
    {"g3:2d", "/tiff/fax-g4.tif", false}, {"g4", "/tiff/fax-g4.tif", false},
};

QString OutFolder()
{
    const char* env = std::getenv("ORVI_BENCH_OUT");
    return env ? QString::fromLocal8Bit(env) : QDir::tempPath();
}

QString OutPath(const char* side)
{
    return OutFolder() + QStringLiteral("/tiff-write-bench-%1-%2.tif")
                             .arg(QString::fromLatin1(side))
                             .arg(QCoreApplication::applicationPid());
}

int Pairs()
{
    const char* env = std::getenv("ORVI_BENCH_PAIRS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 11;
}

// The Index'th core set of ORVI_BENCH_CPUS ("4-7 6,7": sets apart by spaces, taskset's list form).
std::string CpuList(int index)
{
    const char* env = std::getenv("ORVI_BENCH_CPUS");
    std::vector<std::string> sets;
    std::string all = env ? env : "4-7 6,7";
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find(' ', at), all.size());
        if (end > at)
            sets.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return index < int(sets.size()) ? sets[std::size_t(index)] : std::string();
}

bool ParseCpus(const std::string& list, cpu_set_t& set)
{
    CPU_ZERO(&set);
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = std::min(list.find(',', at), list.size());
        const std::string part = list.substr(at, end - at);
        const std::size_t dash = part.find('-');
        const int first = std::atoi(part.substr(0, dash).c_str());
        const int last = dash == std::string::npos ? first : std::atoi(part.substr(dash + 1).c_str());
        if (part.empty() || first < 0 || last < first || last >= CPU_SETSIZE)
            return false;
        for (int c = first; c <= last; ++c)
            CPU_SET(c, &set);
        at = end + 1;
    }
    return CPU_COUNT(&set) > 0;
}

// This process (and the children it starts) on a core set while it lives.
class TPinned {
public:
    explicit TPinned(const cpu_set_t& set)
    {
        m_saved = sched_getaffinity(0, sizeof m_old, &m_old) == 0;
        m_ok = sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~TPinned()
    {
        if (m_saved)
            sched_setaffinity(0, sizeof m_old, &m_old);
    }
    bool Ok() const { return m_ok; }

private:
    cpu_set_t m_old {};
    bool m_saved = false;
    bool m_ok = false;
};

// This process pinned to the core set Cpus names, or null with the benchmark skipped and why.
std::unique_ptr<TPinned> PinOrSkip(benchmark::State& state, const std::string& cpus)
{
    cpu_set_t set;
    if (!ParseCpus(cpus, set)) {
        state.SkipWithError("ORVI_BENCH_CPUS names no such core set");
        return nullptr;
    }
    auto pinned = std::make_unique<TPinned>(set);
    if (!pinned->Ok()) {
        state.SkipWithError("this process may not use those cores");
        return nullptr;
    }
    return pinned;
}

// Runs the commands one after another: their wall time in milliseconds, or -1 when one failed; Cpu
// gets the CPU time they used, which other load on the machine disturbs less.
double Timed(const std::vector<std::vector<QByteArray>>& commands, double& cpu)
{
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    cpu = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& command : commands) {
        rusage usage {};
        if (bench_process::RunQuiet(command, &usage) != 0)
            return -1;
        cpu += ms(usage.ru_utime) + ms(usage.ru_stime);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The peak resident memory of Command in MB, or -1. It runs under /usr/bin/time, which forks it
// from a small process: the largest resident set a child started straight from this process reports
// is never below this process's own, which the exec carries over.
double PeakMb(const std::vector<QByteArray>& command, const QString& report)
{
    std::vector<QByteArray> timed {"/usr/bin/time", "-f", "%M", "-o", QFile::encodeName(report)};
    timed.insert(timed.end(), command.begin(), command.end());
    if (bench_process::RunQuiet(timed) != 0)
        return -1;
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double kb = f.readAll().trimmed().toDouble(&ok);
    return ok ? kb / 1024 : -1;
}

void BM_TiffWriteVsTiffcp(benchmark::State& state)
{
    const TCoding& coding = kCodings[state.range(0)];
    const QString source = BenchCorpus() + QString::fromLatin1(coding.Source);
    if (!QFile::exists(source)) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    const std::string cpus = CpuList(int(state.range(1)));
    const std::unique_ptr<TPinned> pinned = PinOrSkip(state, cpus);
    if (!pinned)
        return;
    const QString oursPath = OutPath("ours"), theirPath = OutPath("tiffcp");
    const std::vector<std::vector<QByteArray>> ours {
        {TIFF_WRITE, QFile::encodeName(source), QFile::encodeName(oursPath), coding.Name}};
    std::vector<std::vector<QByteArray>> theirs {
        {"tiffcp", "-c", coding.Name, QFile::encodeName(source), QFile::encodeName(theirPath)}};
    if (coding.Sync)
        theirs.push_back({"sync", QFile::encodeName(theirPath)});
    std::vector<double> ourMs, theirMs, ourCpu, theirCpu, ourMb, theirMb;
    for (auto _ : state) {
        for (int i = 0; i < Pairs(); ++i) {
            QFile::remove(oursPath);
            QFile::remove(theirPath);
            double a = 0, b = 0, aCpu = 0, bCpu = 0;
            if (i % 2 == 0) {
                a = Timed(ours, aCpu);
                b = Timed(theirs, bCpu);
            } else {
                b = Timed(theirs, bCpu);
                a = Timed(ours, aCpu);
            }
            if (a < 0 || b < 0) {
                state.SkipWithError("tiff_write or tiffcp failed");
                break;
            }
            ourMs.push_back(a);
            theirMs.push_back(b);
            ourCpu.push_back(aCpu);
            theirCpu.push_back(bCpu);
        }
        // Memory apart from the timed runs, since its measure costs a process more.
        const QString report = OutPath("time");
        for (int i = 0; i < 3 && ourMs.size() == std::size_t(Pairs()); ++i) {
            ourMb.push_back(PeakMb(ours.front(), report));
            theirMb.push_back(PeakMb(theirs.front(), report));
        }
        QFile::remove(report);
    }
    QFile::remove(oursPath);
    QFile::remove(theirPath);
    if (ourMs.size() != std::size_t(Pairs()))
        return;
    state.SetLabel(std::string(coding.Name) + " on cores " + cpus);
    state.counters["ours_ms"] = Median(ourMs);
    state.counters["tiffcp_ms"] = Median(theirMs);
    state.counters["ratio"] = Median(ourMs) / Median(theirMs);
    state.counters["ours_cpu_ms"] = Median(ourCpu);
    state.counters["tiffcp_cpu_ms"] = Median(theirCpu);
    state.counters["ours_MB"] = Median(ourMb);
    state.counters["tiffcp_MB"] = Median(theirMb);
}

// What bounds the fax pages: each program started and ended with nothing to do (tiff_write and
// tiffcp without arguments print their usage), in pairs on the core set Arg 0 as above; the medians
// and their ratio. Most of ours is the dynamic loading of Qt's libraries and theirs.
void BM_ProcessStartVsTiffcp(benchmark::State& state)
{
    const std::string cpus = CpuList(int(state.range(0)));
    const std::unique_ptr<TPinned> pinned = PinOrSkip(state, cpus);
    if (!pinned)
        return;
    const auto run = [](const std::vector<QByteArray>& command) {
        const auto t0 = std::chrono::steady_clock::now();
        return bench_process::RunQuiet(command) < 0
                   ? -1.0
                   : std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    std::vector<double> ourMs, theirMs;
    for (auto _ : state) {
        for (int i = 0; i < 4 * Pairs(); ++i) {
            const double a = run({TIFF_WRITE}), b = run({"tiffcp"});
            if (a < 0 || b < 0) {
                state.SkipWithError("tiff_write or tiffcp did not run");
                return;
            }
            ourMs.push_back(a);
            theirMs.push_back(b);
        }
    }
    state.SetLabel("start only, on cores " + cpus);
    state.counters["ours_ms"] = Median(ourMs);
    state.counters["tiffcp_ms"] = Median(theirMs);
    state.counters["ratio"] = Median(ourMs) / Median(theirMs);
}

void BM_SaveTiffFileVsTiffcp(benchmark::State& state)
{
    const QString source = BenchCorpus() + QStringLiteral("/tiff/rgb.tif");
    static QImage bitmap;
    if (!QFile::exists(source) || (bitmap.isNull() && !LoadTiffFile(source, bitmap, false))) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    const bool packBits = state.range(0) == 1;
    const QString oursPath = OutPath("ours"), theirPath = OutPath("tiffcp");
    const std::vector<QByteArray> theirs {"tiffcp", "-c", packBits ? "packbits" : "none", QFile::encodeName(source),
                                          QFile::encodeName(theirPath)};
    TimePair(
        state, "SaveTiffFile",
        [&] {
            TTiffParams params;
            params.BitsPerSample = 8;
            params.SamplesPerPixel = 3;
            params.Photometric = 2;
            params.Compression = packBits ? 8 : 0;
            std::atomic<bool> aborting {false};
            TDecodeProgress progress;
            progress.Aborting = &aborting;
            return SaveTiffFile(oursPath, bitmap, false, true, params, progress).Ok();
        },
        "tiffcp", [&] { return bench_process::RunQuiet(theirs) == 0; },
        [&] {
            QFile::remove(oursPath);
            QFile::remove(theirPath);
        });
    QFile::remove(oursPath);
    QFile::remove(theirPath);
}

}  // namespace

BENCHMARK(BM_TiffWriteVsTiffcp)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"coding", "cores"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ProcessStartVsTiffcp)
    ->ArgName("cores")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SaveTiffFileVsTiffcp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

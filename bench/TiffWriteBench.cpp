// Saving TIFF pages as the viewer saves them, beside libtiff's tiffcp on the same cores, in one run.
// BM_TiffSaveVsTiffcp reads the source page as the viewer does (LoadImageFile: a 24-bit bitmap, a
// fax page's black and white included; 72 dpi where the file gives no resolution) and then times
// the viewer's save of that held picture (SavePicture with the save dialog's TIFF options for the
// coding, until the file is flushed and placed under its name) beside a whole `tiffcp -c <coding>`
// of the same source file, in pairs (the order changing from pair to pair). It gives the medians of
// each side's wall time (save_ms, tiffcp_ms), their ratio, each side's CPU time (median), and,
// apart from the pairs, the read of the page (read_ms, the median of three reads).
//   Arg 0, the coding: 0 none and 1 PackBits, a 24-bit RGB page saved from the corpus's
//   tiff/rgb.tif (6000 x 4000 8-bit RGB); tiffcp is then followed by `sync FILE`, since the save
//   flushes its file to the disk before the rename. 2 Group 3, 3 Group 3 two-dimensional, 4 Group 4,
//   a black-and-white page (the dialog's 2 colours) saved from tiff/fax-g4.tif (an A4 page at
//   600 dpi, 4960 x 7016).
//   Arg 1, the cores: 0 the first set of ORVI_BENCH_CPUS, 1 the second (default "4-7 6,7"); this
//   process (the save's threads with it) takes the set while the benchmark runs, and tiffcp
//   inherits it.
// BM_TiffSaveColdVsTiffcp times the first save of a fresh process the same way: tiff_save_tool reads
// the page and saves it beside tiffcp + sync, for the codings 0 and 1. Its save_ms is the first save
// of the fresh process (the held page saved, as a user saves it first), process_ms the whole
// process (its read of the page included), each against the whole tiffcp + sync.
// Run the whole benchmark under `taskset -c 2-7` (it takes its core sets itself): about a minute.
// ORVI_BENCH_PAIRS sets the pairs (default 11). The outputs go to ORVI_BENCH_OUT (default the
// temporary folder, on the disk). The corpus (ORVI_BENCH_CORPUS, default /tmp/orvi-bench) is made by
// bench/make-bench-corpus.sh.
#include "bench/BenchCorpus.h"
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/HeldPage.h"
#include "bench/TimedPair.h"
#include "picture/PictureSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TCoding {
    const char* Name;    // tiffcp's
    const char* Source;  // in the corpus
    int Compression;     // the save dialog's code
    bool Bilevel;        // saved in the dialog's 2 colours (black and white)
    bool Sync;           // tiffcp followed by sync of its file
};

const TCoding kCodings[] = {
    {"none", "/tiff/rgb.tif", 0, false, true},     {"packbits", "/tiff/rgb.tif", 8, false, true},
    {"g3", "/tiff/fax-g4.tif", 2, true, false},    {"g3:2d", "/tiff/fax-g4.tif", 3, true, false},
    {"g4", "/tiff/fax-g4.tif", 4, true, false},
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

// The CPU time this process has used so far, its threads' included, in milliseconds.
double OwnCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs Pairs() pairs of Ours and Theirs (each gives its wall time in milliseconds, or -1 when it
// failed, and its CPU time), the order changing from pair to pair, Outputs removed before each pair
// and at the end. False, with the benchmark skipped, when one of them failed.
struct TPairs {
    std::vector<double> Ours, Theirs, OursCpu, TheirsCpu;
};
bool RunPairs(benchmark::State& state, const QStringList& outputs, const std::function<double(double& cpu)>& ours,
              const std::function<double(double& cpu)>& theirs, TPairs& pairs)
{
    const auto removeOutputs = [&] {
        for (const QString& path : outputs)
            QFile::remove(path);
    };
    bool ok = true;
    for (auto _ : state) {
        for (int i = 0; ok && i < Pairs(); ++i) {
            removeOutputs();
            double a = 0, b = 0, aCpu = 0, bCpu = 0;
            if (i % 2 == 0) {
                a = ours(aCpu);
                b = theirs(bCpu);
            } else {
                b = theirs(bCpu);
                a = ours(aCpu);
            }
            ok = a >= 0 && b >= 0;
            pairs.Ours.push_back(a);
            pairs.Theirs.push_back(b);
            pairs.OursCpu.push_back(aCpu);
            pairs.TheirsCpu.push_back(bCpu);
        }
    }
    removeOutputs();
    if (!ok)
        state.SkipWithError("the save or tiffcp failed");
    return ok;
}

// What one run of a save benchmark works with: the coding and CPUs its arguments name, the corpus
// page it saves, and the CPUs taken (Pinned null when the page is missing or the CPUs cannot be
// had: the benchmark is then skipped with the reason).
struct TSaveRun {
    const TCoding& Coding;
    QString Source;
    std::string Cpus;
    std::unique_ptr<TPinned> Pinned;

    explicit TSaveRun(benchmark::State& state)
        : Coding(kCodings[state.range(0)]), Source(BenchCorpus() + QString::fromLatin1(Coding.Source)),
          Cpus(CpuList(int(state.range(1))))
    {
        if (!QFile::exists(Source))
            state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        else
            Pinned = PinOrSkip(state, Cpus);
    }
    // tiffcp of the page in the coding into Target, followed by a sync of Target when Sync.
    std::vector<std::vector<QByteArray>> Tiffcp(const QString& target, bool sync) const
    {
        std::vector<std::vector<QByteArray>> commands {
            {"tiffcp", "-c", Coding.Name, QFile::encodeName(Source), QFile::encodeName(target)}};
        if (sync)
            commands.push_back({"sync", QFile::encodeName(target)});
        return commands;
    }
};

void BM_TiffSaveVsTiffcp(benchmark::State& state)
{
    const TSaveRun run(state);
    if (!run.Pinned)
        return;
    const TCoding& coding = run.Coding;
    const QString& source = run.Source;
    QImage held;
    std::vector<double> readMs(3);
    for (double& ms : readMs)
        if (!ReadAsTheViewer(source, held, ms)) {
            state.SkipWithError("the page cannot be read");
            return;
        }
    TSaveOptions options;
    options.Tiff.Compression = coding.Compression;
    options.Tiff.Colours = coding.Bilevel ? TColourDepth {1, 1} : TColourDepth {3, 8};
    const QString oursPath = OutPath("ours"), theirPath = OutPath("tiffcp");
    const std::vector<std::vector<QByteArray>> theirs = run.Tiffcp(theirPath, coding.Sync);
    const auto save = [&](double& cpu) {
        const double cpu0 = OwnCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        if (!SavePicture(held, oursPath, options).Ok())
            return -1.0;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        cpu = OwnCpuMs() - cpu0;
        return ms;
    };
    TPairs pairs;
    if (!RunPairs(state, {oursPath, theirPath}, save, [&](double& cpu) { return Timed(theirs, cpu); }, pairs))
        return;
    state.SetLabel(std::string(coding.Name) + " on cores " + run.Cpus);
    state.counters["save_ms"] = Median(pairs.Ours);
    state.counters["tiffcp_ms"] = Median(pairs.Theirs);
    state.counters["ratio"] = Median(pairs.Ours) / Median(pairs.Theirs);
    state.counters["save_cpu_ms"] = Median(pairs.OursCpu);
    state.counters["tiffcp_cpu_ms"] = Median(pairs.TheirsCpu);
    state.counters["read_ms"] = Median(readMs);
}

// The first save in a fresh process: tiff_save_tool (the page read, then saved as the viewer saves
// it, a whole process) beside a whole `tiffcp -c <coding>` + `sync FILE`, both reading the same
// source and writing and flushing a new file, in pairs (the order changing from pair to pair).
void BM_TiffSaveColdVsTiffcp(benchmark::State& state)
{
    const TSaveRun run(state);
    if (!run.Pinned)
        return;
    const TCoding& coding = run.Coding;
    const QString& source = run.Source;
    const QString oursPath = OutPath("ours-cold"), theirPath = OutPath("tiffcp-cold");
    const QString timesPath = OutPath("ours-times");
    const std::vector<std::vector<QByteArray>> ours {{TIFF_SAVE_TOOL, QFile::encodeName(source),
                                                      QFile::encodeName(oursPath), QByteArray::number(coding.Compression),
                                                      QFile::encodeName(timesPath)}};
    // The tool's own time of its save, or -1.
    const auto toolSaveMs = [&] {
        QFile times(timesPath);
        if (!times.open(QIODevice::ReadOnly))
            return -1.0;
        const QList<QByteArray> parts = times.readAll().simplified().split(' ');
        return parts.size() == 2 ? parts[1].toDouble() : -1.0;
    };
    const std::vector<std::vector<QByteArray>> theirs = run.Tiffcp(theirPath, true);
    std::vector<double> saveMs;
    const auto process = [&](double& cpu) {
        QFile::remove(timesPath);
        const double ms = Timed(ours, cpu);
        saveMs.push_back(toolSaveMs());
        return ms < 0 || saveMs.back() < 0 ? -1 : ms;
    };
    TPairs pairs;
    if (!RunPairs(state, {oursPath, theirPath, timesPath}, process, [&](double& cpu) { return Timed(theirs, cpu); },
                  pairs))
        return;
    state.SetLabel(std::string(coding.Name) + " on cores " + run.Cpus);
    state.counters["save_ms"] = Median(saveMs);
    state.counters["process_ms"] = Median(pairs.Ours);
    state.counters["tiffcp_ms"] = Median(pairs.Theirs);
    state.counters["ratio"] = Median(saveMs) / Median(pairs.Theirs);
    state.counters["process_ratio"] = Median(pairs.Ours) / Median(pairs.Theirs);
    state.counters["process_cpu_ms"] = Median(pairs.OursCpu);
    state.counters["tiffcp_cpu_ms"] = Median(pairs.TheirsCpu);
}

}  // namespace

BENCHMARK(BM_TiffSaveColdVsTiffcp)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"coding", "cores"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_TiffSaveVsTiffcp)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"coding", "cores"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

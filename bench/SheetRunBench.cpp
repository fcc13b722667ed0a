// The comparison-sheet run over 100 pictures of 6000 x 4000 (five folders of twenty distinct files,
// the shared corpus's big/thumb-001.jpg .. thumb-100.jpg, which carry a camera's Exif, linked or
// copied in) on "5列縦": 20 rows, five pages, beside the same 100 files decoded by djpeg processes run
// side by side on the same CPUs (`xargs -P N djpeg`, N the CPUs' count), on four CPUs and on two.
// Target: ours at most 1.3 times djpeg's time, and at most 300 MB resident on four CPUs. sheet_run is
// our whole-process side; both sides pay their process starts.
//
// Each benchmark pins both sides to its CPUs with taskset (4-7 and 6,7 by default, leaving the
// machine's first CPUs to other work; ORVI_SHEET_CPUS="4-7/4;6,7/2" gives other sets, each a list and
// its count). Every iteration runs both, in turns first, so that they come from the same moments of
// the machine. With ORVI_SHEET_COLD=1 (as root) the page cache is dropped before each side's run, so
// that both read their files from the disk. Counters: the medians of each side's wall time (sheet_ms,
// djpeg_ms) and their ratio, each side's processor time a picture (sheet_cpu_ms, djpeg_cpu_ms: user
// and system time of the whole process and its children, which a busy machine stretches less than
// the wall clock) and their ratio, peak_rss_mb (the sheet process's largest peak resident memory)
// and workers, the cells it draws at once. The sheet sizes its workers from the CPUs it may use.
#include "bench/BigCorpusPicture.h"
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/TimedPair.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFolders = 5, kPerFolder = 20;

struct TSheetCorpus {
    QTemporaryDir Dir{QDir::tempPath() + QStringLiteral("/orvi-sheet-run-XXXXXX")};
    QStringList Folders, Files;
    QString Out, List;
    QString Error;

    TSheetCorpus()
    {
        Out = Dir.filePath(QStringLiteral("out"));
        QDir(Dir.path()).mkpath(QStringLiteral("out"));
        for (int f = 1; f <= kFolders; ++f) {
            const QString folder = Dir.filePath(QStringLiteral("c%1").arg(f));
            QDir(Dir.path()).mkpath(folder);
            Folders.append(folder);
            for (int k = 1; k <= kPerFolder; ++k) {
                const QString file = folder + QStringLiteral("/%1.jpg").arg(k, 3, 10, QLatin1Char('0'));
                const int n = (f - 1) * kPerFolder + k;
                const QString source =
                    BigCorpusPicture(QStringLiteral("thumb-%1.jpg").arg(n, 3, 10, QLatin1Char('0')), Error);
                if (source.isEmpty())
                    return;
                if (::link(QFile::encodeName(source).constData(), QFile::encodeName(file).constData()) != 0
                    && !QFile::copy(source, file)) {
                    Error = "cannot make " + file;
                    return;
                }
                Files.append(file);
            }
        }
        // The files for xargs, one a line.
        List = Dir.filePath(QStringLiteral("files.txt"));
        QFile list(List);
        if (!list.open(QIODevice::WriteOnly)) {
            Error = "cannot write " + List;
            return;
        }
        for (const QString& f : Files)
            list.write(QFile::encodeName(f) + '\n');
    }
    void ClearOut() const
    {
        for (const QString& f : QDir(Out).entryList(QDir::Files))
            QFile::remove(Out + QLatin1Char('/') + f);
    }
};

// Writes the dirty pages out and drops the page cache, so that the next run reads from the disk.
bool DropPageCache()
{
    ::sync();
    QFile control(QStringLiteral("/proc/sys/vm/drop_caches"));
    return control.open(QIODevice::WriteOnly) && control.write("3\n") == 2;
}

struct TCpuSet {
    std::string List; // for taskset -c
    int Count;
};

// The CPU sets to compare on: ORVI_SHEET_CPUS ("LIST/COUNT;LIST/COUNT"), else 4-7 and 6,7.
std::vector<TCpuSet> CpuSets()
{
    std::vector<TCpuSet> sets;
    if (const char* env = std::getenv("ORVI_SHEET_CPUS"))
        for (const QString& item : QString::fromLocal8Bit(env).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList parts = item.split(QLatin1Char('/'));
            if (parts.size() == 2 && parts[1].toInt() > 0)
                sets.push_back({parts[0].toStdString(), parts[1].toInt()});
        }
    if (sets.empty())
        sets = {{"4-7", 4}, {"6,7", 2}};
    return sets;
}

void BM_SheetOf100AgainstParallelDjpeg(benchmark::State& state)
{
    static TSheetCorpus corpus;
    if (!corpus.Error.isEmpty()) {
        state.SkipWithError(corpus.Error.toUtf8().constData());
        return;
    }
    const std::vector<TCpuSet> sets = CpuSets();
    if (state.range(0) >= int(sets.size())) {
        state.SkipWithError("no such CPU set");
        return;
    }
    const TCpuSet& cpus = sets[std::size_t(state.range(0))];
    state.SetLabel("taskset -c " + cpus.List);
    const QByteArray list = QByteArray::fromStdString(cpus.List);

    std::vector<QByteArray> ours{"taskset", "-c", list, SHEET_RUN, QFile::encodeName(corpus.Out)};
    for (const QString& f : corpus.Folders)
        ours.push_back(QFile::encodeName(f));
    const std::vector<QByteArray> theirs{"taskset", "-c", list, "xargs", "-a", QFile::encodeName(corpus.List),
                                         "-P", QByteArray::number(cpus.Count), "-n", "1",
                                         "djpeg", "-outfile", "/dev/null"};
    using Clock = std::chrono::steady_clock;
    const bool cold = qEnvironmentVariableIntValue("ORVI_SHEET_COLD") == 1;
    const auto timed = [cold](const std::vector<QByteArray>& args, long* peakKb, double& ms, double& cpuMs) {
        if (cold && !DropPageCache())
            return false;
        rusage usage{};
        const Clock::time_point start = Clock::now();
        const int code = bench_process::RunQuiet(args, &usage);
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const auto msOf = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
        cpuMs = msOf(usage.ru_utime) + msOf(usage.ru_stime);
        if (peakKb)
            *peakKb = std::max(*peakKb, long(usage.ru_maxrss));
        return code == 0;
    };
    std::vector<double> sheetMs, djpegMs, sheetCpu, djpegCpu;
    long peakKb = 0;
    bool sheetFirst = true;
    for (auto _ : state) {
        corpus.ClearOut();
        double a = 0, b = 0, cpuA = 0, cpuB = 0;
        bool ok;
        if (sheetFirst)
            ok = timed(ours, &peakKb, a, cpuA) && timed(theirs, nullptr, b, cpuB);
        else
            ok = timed(theirs, nullptr, b, cpuB) && timed(ours, &peakKb, a, cpuA);
        if (!ok) {
            state.SkipWithError(cold ? "a run failed (is djpeg installed? dropping the page cache needs root)"
                                     : "a run failed (is djpeg installed?)");
            return;
        }
        sheetFirst = !sheetFirst;
        sheetMs.push_back(a);
        djpegMs.push_back(b);
        sheetCpu.push_back(cpuA / corpus.Files.size());
        djpegCpu.push_back(cpuB / corpus.Files.size());
    }
    const double mine = Median(sheetMs), reference = Median(djpegMs);
    state.counters["sheet_ms"] = mine;
    state.counters["djpeg_ms"] = reference;
    state.counters["ratio"] = reference > 0 ? mine / reference : 0;
    const double mineCpu = Median(sheetCpu), referenceCpu = Median(djpegCpu);
    state.counters["sheet_cpu_ms"] = mineCpu;
    state.counters["djpeg_cpu_ms"] = referenceCpu;
    state.counters["cpu_ratio"] = referenceCpu > 0 ? mineCpu / referenceCpu : 0;
    state.counters["peak_rss_mb"] = double(peakKb) / 1024;
    state.counters["workers"] = std::clamp(cpus.Count, 1, 2 * kFolders);
}

} // namespace

// Argument: the CPU set's index (0: four CPUs, 1: two).
BENCHMARK(BM_SheetOf100AgainstParallelDjpeg)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

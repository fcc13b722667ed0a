// The batch copy and move of many camera JPEGs as the viewer does them (file_batch_tool, a whole
// process: every file copied to a flushed temporary file, read back and compared, then named
// without replacing) against cp of the same files (a whole process), in the same iteration:
// - a copy of N files to another folder on the same disk, beside `cp` (and, for reference, `cp`
//   followed by `sync`, which makes cp's copies as durable as ours);
// - a move of N files from memory (/dev/shm) to the disk, which copies, flushes, compares and only
//   then deletes, beside `cp` + `rm`.
// The files are N copies of the shared corpus's big/plain-001.jpg (ORVI_BENCH_CORPUS, default
// /tmp/orvi-bench, made by bench/make-bench-corpus.sh); N is ORVI_BATCH_FILES (default 300). The
// work folder on disk is ORVI_BATCH_DISK (default the system's temporary folder);
// ORVI_BATCH_THREADS sets the files worked on at once (default one per usable CPU). Run under taskset
// to compare on fewer CPUs.
//
// BM_MoveOnOneDiskAgainstMvSync: a move of ORVI_MOVE_FILES (default 200) files between two folders
// of one disk (renames, each refusing to replace, both folders flushed once at the end) beside
// `mv` followed by one `sync`, which makes mv's renames as durable as ours. Each runs as a whole
// process under `taskset -c` on 4 CPUs (ORVI_CPUS_4, default 4-7) and on 2 CPUs (ORVI_CPUS_2,
// default 6,7), ORVI_MOVE_RUNS (default 25) paired runs each, the order within a pair alternating;
// the counters are the medians and the ratio of the medians (ratio_pairs: the median of the pairs'
// own ratios; ours_start_ms: the tool started with nothing to do). Needs no corpus: the files are made in the set-up. Run it alone with
// --benchmark_filter=MoveOnOneDisk; bench/move-syscalls.sh counts the system calls of the same move.
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/CopyBench.h"
#include "bench/TimedPair.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using bench_process::RunQuiet;

using bench_copy::Fresh;
using bench_copy::Picture;

int FileCount() { return bench_copy::FileCount("ORVI_BATCH_FILES"); }

QString DiskRoot() { return bench_copy::DiskRoot("ORVI_BATCH_DISK"); }

// N copies of the picture in Folder; their paths.
QStringList MakeFiles(const QString& folder, int n)
{
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < n; ++i) {
        const QString f = folder + QStringLiteral("/p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        if (!QFile::exists(f) && !QFile::copy(Picture(), f))
            return {};
        files << f;
    }
    return files;
}

std::vector<QByteArray> Command(std::initializer_list<QByteArray> head, const QStringList& files,
                                std::initializer_list<QByteArray> tail = {})
{
    std::vector<QByteArray> args(head);
    for (const QString& f : files)
        args.push_back(QFile::encodeName(f));
    args.insert(args.end(), tail);
    return args;
}

double Ms(Clock::duration d, double runs) { return std::chrono::duration<double, std::milli>(d).count() / runs; }

// Per iteration: Prepare (untimed, then everything flushed), our command, Theirs (each command of
// it in turn), then a sync. The counters give our time, theirs (<TheirName>_ms) and theirs with the
// sync that makes its files as durable as ours (<TheirName>_sync_ms), and the two ratios.
template <typename P>
void TimeAgainst(benchmark::State& state, int files, P prepare, const std::vector<QByteArray>& ours,
                 const std::string& theirName, const std::vector<std::vector<QByteArray>>& theirs)
{
    Clock::duration a {}, b {}, c {};
    for (auto _ : state) {
        state.PauseTiming();
        if (!prepare()) {
            state.SkipWithError("the files could not be made");
            return;
        }
        ::sync();
        state.ResumeTiming();
        const Clock::time_point t0 = Clock::now();
        if (RunQuiet(ours) != 0) {
            state.SkipWithError("file_batch_tool failed");
            return;
        }
        const Clock::time_point t1 = Clock::now();
        for (const auto& command : theirs)
            if (RunQuiet(command) != 0) {
                state.SkipWithError((theirName + " failed").c_str());
                return;
            }
        const Clock::time_point t2 = Clock::now();
        ::sync();
        a += t1 - t0;
        b += t2 - t1;
        c += Clock::now() - t1;
    }
    const double runs = double(state.iterations());
    state.counters["files"] = files;
    state.counters["ours_ms"] = Ms(a, runs);
    state.counters[theirName + "_ms"] = Ms(b, runs);
    state.counters[theirName + "_sync_ms"] = Ms(c, runs);
    state.counters["ratio"] = Ms(a, runs) / Ms(b, runs);
    state.counters["ratio_sync"] = Ms(a, runs) / Ms(c, runs);
}

void BM_CopyAgainstCp(benchmark::State& state)
{
    if (!QFile::exists(Picture())) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    QTemporaryDir dir(DiskRoot() + QStringLiteral("/orvi-batch-XXXXXX"));
    const QStringList files = MakeFiles(dir.filePath(QStringLiteral("src")), FileCount());
    if (files.isEmpty()) {
        state.SkipWithError("the files could not be made");
        return;
    }
    const QString ours = dir.filePath(QStringLiteral("ours")), theirs = dir.filePath(QStringLiteral("cp"));
    const auto oursCommand = Command({FILE_BATCH_TOOL, "copy", QFile::encodeName(ours)}, files);
    const auto cpCommand = Command({"cp"}, files, {QFile::encodeName(theirs)});
    TimeAgainst(
        state, int(files.size()),
        [&] {
            Fresh(ours);
            Fresh(theirs);
            return true;
        },
        oursCommand, "cp", {cpCommand});
}
BENCHMARK(BM_CopyAgainstCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MoveAcrossDevicesAgainstCpRm(benchmark::State& state)
{
    if (!QFile::exists(Picture())) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    QTemporaryDir shm(QStringLiteral("/dev/shm/orvi-batch-XXXXXX"));
    QTemporaryDir dir(DiskRoot() + QStringLiteral("/orvi-batch-XXXXXX"));
    if (!shm.isValid() || !dir.isValid()) {
        state.SkipWithError("no /dev/shm");
        return;
    }
    const QStringList master = MakeFiles(shm.filePath(QStringLiteral("master")), FileCount());
    if (master.isEmpty()) {
        state.SkipWithError("the files could not be made");
        return;
    }
    const QString oursSrc = shm.filePath(QStringLiteral("ours")), theirsSrc = shm.filePath(QStringLiteral("cp"));
    QStringList oursFiles, theirFiles;
    for (const QString& f : master) {
        const QString name = f.section(QLatin1Char('/'), -1);
        oursFiles << oursSrc + QLatin1Char('/') + name;
        theirFiles << theirsSrc + QLatin1Char('/') + name;
    }
    const QString ours = dir.filePath(QStringLiteral("ours")), theirs = dir.filePath(QStringLiteral("cp"));
    const auto oursCommand = Command({FILE_BATCH_TOOL, "move", QFile::encodeName(ours)}, oursFiles);
    const auto cpCommand = Command({"cp"}, theirFiles, {QFile::encodeName(theirs)});
    const auto rmCommand = Command({"rm"}, theirFiles);
    const auto prepare = [&] {
        Fresh(ours);
        Fresh(theirs);
        for (const QString& folder : {oursSrc, theirsSrc}) {
            Fresh(folder);
            if (RunQuiet(Command({"cp"}, master, {QFile::encodeName(folder)})) != 0)
                return false;
        }
        return true;
    };
    TimeAgainst(state, int(master.size()), prepare, oursCommand, "cp_rm", {cpCommand, rmCommand});
}
BENCHMARK(BM_MoveAcrossDevicesAgainstCpRm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- moves within one disk, beside mv + sync ----

QString Cpus(int count)
{
    const char* env = std::getenv(count == 4 ? "ORVI_CPUS_4" : "ORVI_CPUS_2");
    return env ? QString::fromLocal8Bit(env) : count == 4 ? QStringLiteral("4-7") : QStringLiteral("6,7");
}

int EnvCount(const char* name, int fallback)
{
    const char* env = std::getenv(name);
    return env && std::atoi(env) > 0 ? std::atoi(env) : fallback;
}

// N small files in Folder, each of its own content; their names.
QStringList MakeSmallFiles(const QString& folder, int n)
{
    Fresh(folder);
    QStringList names;
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        QFile f(folder + QLatin1Char('/') + name);
        const QByteArray bytes = QByteArray("\xFF\xD8 picture ", 11) + QByteArray::number(i).repeated(4000);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        names << name;
    }
    return names;
}

// Every name back from To to From (untimed), renames as they are.
bool MoveBack(const QString& from, const QString& to, const QStringList& names)
{
    for (const QString& name : names)
        if (::rename(QFile::encodeName(to + QLatin1Char('/') + name).constData(),
                     QFile::encodeName(from + QLatin1Char('/') + name).constData())
            != 0)
            return false;
    return true;
}

void BM_MoveOnOneDiskAgainstMvSync(benchmark::State& state)
{
    const int cpuCount = int(state.range(0));
    const QByteArray cpus = Cpus(cpuCount).toLocal8Bit();
    const int n = EnvCount("ORVI_MOVE_FILES", 200);
    QTemporaryDir dir(DiskRoot() + QStringLiteral("/orvi-move-XXXXXX"));
    const QString oursFrom = dir.filePath(QStringLiteral("ours-from")), oursTo = dir.filePath(QStringLiteral("ours-to"));
    const QString mvFrom = dir.filePath(QStringLiteral("mv-from")), mvTo = dir.filePath(QStringLiteral("mv-to"));
    const QStringList names = MakeSmallFiles(oursFrom, n);
    if (!dir.isValid() || names.size() != n || MakeSmallFiles(mvFrom, n).size() != n) {
        state.SkipWithError("the files could not be made");
        return;
    }
    Fresh(oursTo);
    Fresh(mvTo);
    QStringList oursFiles, mvFiles;
    for (const QString& name : names) {
        oursFiles << oursFrom + QLatin1Char('/') + name;
        mvFiles << mvFrom + QLatin1Char('/') + name;
    }
    const auto ours = Command({"taskset", "-c", cpus, FILE_BATCH_TOOL, "move", QFile::encodeName(oursTo)}, oursFiles);
    const auto mv = Command({"taskset", "-c", cpus, "mv"}, mvFiles, {QFile::encodeName(mvTo)});
    // The tool with nothing to do (it prints its usage and ends): what loading the program and its Qt
    // libraries costs, the floor of ours.
    const std::vector<QByteArray> start{"taskset", "-c", cpus, FILE_BATCH_TOOL};
    std::vector<double> oursMs, mvMs, mvSyncMs, pairs, startMs;
    const auto since = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
    bool oursFirst = true;
    for (auto _ : state) {
        ::sync();
        double a = 0, b = 0, c = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == oursFirst) {
                const Clock::time_point t0 = Clock::now();
                if (RunQuiet(ours) != 0) {
                    state.SkipWithError("file_batch_tool failed");
                    return;
                }
                a = since(t0);
            } else {
                const Clock::time_point t0 = Clock::now();
                if (RunQuiet(mv) != 0) {
                    state.SkipWithError("mv failed");
                    return;
                }
                b = since(t0);
                ::sync();
                c = since(t0);
            }
        }
        oursFirst = !oursFirst;
        const Clock::time_point t0 = Clock::now();
        RunQuiet(start);
        startMs.push_back(since(t0));
        state.PauseTiming();
        if (!MoveBack(oursFrom, oursTo, names) || !MoveBack(mvFrom, mvTo, names)) {
            state.SkipWithError("the files could not be put back");
            return;
        }
        state.ResumeTiming();
        oursMs.push_back(a);
        mvMs.push_back(b);
        mvSyncMs.push_back(c);
        pairs.push_back(a / c);
    }
    state.SetLabel("taskset -c " + cpus.toStdString());
    state.counters["files"] = n;
    state.counters["ours_ms"] = Median(oursMs);
    state.counters["mv_ms"] = Median(mvMs);
    state.counters["mv_sync_ms"] = Median(mvSyncMs);
    state.counters["ratio"] = Median(oursMs) / Median(mvSyncMs);
    state.counters["ratio_pairs"] = Median(pairs);
    state.counters["ratio_mv"] = Median(oursMs) / Median(mvMs);
    state.counters["ours_start_ms"] = Median(startMs);
}
BENCHMARK(BM_MoveOnOneDiskAgainstMvSync)
    ->ArgName("cpus")
    ->Arg(4)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(EnvCount("ORVI_MOVE_RUNS", 25));

} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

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
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/CopyBench.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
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

} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

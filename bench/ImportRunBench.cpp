// The import of a camera medium as the viewer does it (RunImport in copy mode: every file copied
// to a flushed temporary file, read back and compared, then named without replacing, into dated
// sub-folders made on the way) against `cp` of the same files (a whole process), in the same
// iteration. The "medium" is a folder in memory (/dev/shm) holding N copies of the shared corpus's
// big/plain-001.jpg (a 6000x4000 JPEG; ORVI_BENCH_CORPUS, default /tmp/orvi-bench, made by
// bench/make-bench-corpus.sh); N is ORVI_IMPORT_FILES (default 300), fewer when /dev/shm cannot
// hold them (the counter "files" says how many). The destination is on disk: ORVI_IMPORT_DISK
// (default the system's temporary folder); ORVI_IMPORT_THREADS sets the files worked on at once
// (default as the viewer has it). Before each iteration the disk is flushed, so neither
// side pays for the other's writes. import_cpu_ms is the CPU time the import used (all its threads),
// which tells a run short of CPUs from one waiting on the disk. Run under taskset to compare on fewer CPUs.
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/CopyBench.h"
#include "bench/TimedPair.h"
#include "viewer/core/ImportRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using bench_process::RunQuiet;

using bench_copy::Fresh;
using bench_copy::Picture;

int FileCount() { return bench_copy::FileCount("ORVI_IMPORT_FILES"); }

QString DiskRoot() { return bench_copy::DiskRoot("ORVI_IMPORT_DISK"); }

// How many files of Size fit in the folder's file system, keeping a tenth of it free.
int Fitting(const QString& folder, qint64 size, int wanted)
{
    struct statvfs vfs {};
    if (size <= 0 || ::statvfs(QFile::encodeName(folder).constData(), &vfs) != 0)
        return wanted;
    const double free = double(vfs.f_bavail) * double(vfs.f_frsize) * 0.9;
    return int(std::min<double>(wanted, free / double(size)));
}

// User and system time of this process (all its threads), in milliseconds.
double OwnCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BM_ImportAgainstCp(benchmark::State& state)
{
    const qint64 size = QFileInfo(Picture()).size();
    if (size <= 0) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    QTemporaryDir card(QStringLiteral("/dev/shm/orvi-import-XXXXXX"));
    QTemporaryDir disk(DiskRoot() + QStringLiteral("/orvi-import-XXXXXX"));
    if (!card.isValid() || !disk.isValid()) {
        state.SkipWithError("no /dev/shm or no disk folder");
        return;
    }
    const int n = Fitting(card.path(), size, FileCount());
    if (n < FileCount())
        std::fprintf(stderr, "/dev/shm holds only %d of the %d files\n", n, FileCount());
    const QString dcim = card.filePath(QStringLiteral("DCIM/100ABCDE"));
    QDir().mkpath(dcim);
    const QString ours = disk.filePath(QStringLiteral("ours")), theirs = disk.filePath(QStringLiteral("cp"));
    TImportRequest request;
    request.Destination = ours;
    if (const char* threads = std::getenv("ORVI_IMPORT_THREADS"))
        request.Threads = std::atoi(threads);
    std::vector<QByteArray> cp{"cp"};
    for (int i = 0; i < n; ++i) {
        const QString source = dcim + QStringLiteral("/IMG_%1.JPG").arg(i + 1, 4, 10, QLatin1Char('0'));
        if (!QFile::copy(Picture(), source)) {
            state.SkipWithError("the medium could not be filled");
            return;
        }
        // A few days' worth of dated folders, as a camera's pictures give.
        const QString day = QStringLiteral("200305%1").arg(4 + i / 100, 2, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("%1_CAM1.JPG").arg(i + 1, 4, 10, QLatin1Char('0'));
        request.Jobs.push_back({source, ours + QStringLiteral("/CAM1/") + day + QLatin1Char('/') + name, size});
        cp.push_back(QFile::encodeName(source));
    }
    cp.push_back(QFile::encodeName(theirs));
    double importCpuMs = 0;
    TimePair(
        state, "import",
        [&] {
            const double before = OwnCpuMs();
            const bool ok = RunImport(request).Success();
            importCpuMs += OwnCpuMs() - before;
            return ok;
        },
        "cp", [&] { return RunQuiet(cp) == 0; },
        [&] {
            Fresh(ours);
            Fresh(theirs);
            ::sync();
        });
    state.counters["import_cpu_ms"] = importCpuMs / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["files"] = n;
    state.counters["MB"] = double(size) * n / 1024 / 1024;
}
BENCHMARK(BM_ImportAgainstCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

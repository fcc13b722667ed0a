// The comparison-sheet run over 100 pictures of 6000 x 4000 (five folders of twenty links to the
// shared corpus's big/thumb-001.jpg, which carries a camera's Exif) on "5列縦": 20 rows, five pages,
// beside libjpeg's djpeg decoding the same 100 files one process after another, in the same
// iterations. Target: ours at most 1.5 times djpeg's time. sheet_run is our whole-process side; both
// sides pay their process starts. Counters: peak_rss_mb, the sheet process's peak resident memory,
// and workers, the cells it draws at once. Run under taskset to compare on fewer CPUs (the sheet
// sizes its workers from the CPUs it may use): taskset -c 0,1 bench/bench_sheet_run.
#include "bench/BigCorpusPicture.h"
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/TimedPair.h"
#include "platform/Cpus.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kFolders = 5, kPerFolder = 20;

struct TSheetCorpus {
    QTemporaryDir Dir{QDir::tempPath() + QStringLiteral("/orvi-sheet-run-XXXXXX")};
    QStringList Folders, Files;
    QString Out;
    QString Error;

    TSheetCorpus()
    {
        const QString source = BigCorpusPicture(QStringLiteral("thumb-001.jpg"), Error);
        if (source.isEmpty())
            return;
        Out = Dir.filePath(QStringLiteral("out"));
        QDir(Dir.path()).mkpath(QStringLiteral("out"));
        for (int f = 1; f <= kFolders; ++f) {
            const QString folder = Dir.filePath(QStringLiteral("c%1").arg(f));
            QDir(Dir.path()).mkpath(folder);
            Folders.append(folder);
            for (int k = 1; k <= kPerFolder; ++k) {
                const QString file = folder + QStringLiteral("/%1.jpg").arg(k, 3, 10, QLatin1Char('0'));
                if (::link(QFile::encodeName(source).constData(), QFile::encodeName(file).constData()) != 0
                    && !QFile::copy(source, file)) {
                    Error = "cannot make " + file;
                    return;
                }
                Files.append(file);
            }
        }
    }
    void ClearOut() const
    {
        for (const QString& f : QDir(Out).entryList(QDir::Files))
            QFile::remove(Out + QLatin1Char('/') + f);
    }
};

// Runs Args with output thrown away; true on exit status 0. PeakKb gets the process's peak
// resident memory.
bool RunMeasured(const std::vector<QByteArray>& args, long& peakKb)
{
    rusage usage{};
    const int code = bench_process::RunQuiet(args, &usage);
    peakKb = std::max(peakKb, long(usage.ru_maxrss));
    return code == 0;
}

void BM_SheetOf100AgainstDjpeg(benchmark::State& state)
{
    static TSheetCorpus corpus;
    if (!corpus.Error.isEmpty()) {
        state.SkipWithError(corpus.Error.toUtf8().constData());
        return;
    }
    std::vector<QByteArray> ours{SHEET_RUN, QFile::encodeName(corpus.Out)};
    for (const QString& f : corpus.Folders)
        ours.push_back(QFile::encodeName(f));
    long peakKb = 0;
    TimePair(
        state, "sheet_run", [&] { return RunMeasured(ours, peakKb); }, "djpeg_x100",
        [&] {
            for (const QString& f : corpus.Files)
                if (bench_process::RunQuiet({"djpeg", "-outfile", "/dev/null", QFile::encodeName(f)}) != 0)
                    return false;
            return true;
        },
        [&] { corpus.ClearOut(); });
    state.counters["peak_rss_mb"] = double(peakKb) / 1024;
    state.counters["workers"] = std::clamp(UsableCpuCount(), 1, 2 * kFolders);
}

} // namespace

BENCHMARK(BM_SheetOf100AgainstDjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

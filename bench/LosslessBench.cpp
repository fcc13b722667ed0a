// The lossless turn of a 6000 x 4000 camera JPEG with an Exif thumbnail (the shared corpus's
// big/thumb-001.jpg) by 90 degrees, as the viewer's command does it (the turn, the Exif thumbnail
// made anew, the orientation set upright, the file replaced through a flushed temporary file;
// lossless_tool, a whole process) against `jpegtran -trim -rotate 90 -copy all` writing the turned
// file followed by `sync FILE` (whole processes), since the turn flushes the file it writes; each on
// a fresh copy in the same iteration. ORVI_BENCH_CORPUS (default
// /tmp/orvi-bench) is made by bench/make-bench-corpus.sh. Run under taskset to compare on fewer CPUs.
#include "bench/BenchCorpus.h"
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/TimedPair.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using bench_process::ShellQuoted;

QString Picture() { return BenchCorpus() + QStringLiteral("/big/thumb-001.jpg"); }

void BM_TurnAgainstJpegtran(benchmark::State& state)
{
    if (!QFile::exists(Picture())) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.jpg")), theirs = dir.filePath(QStringLiteral("theirs.jpg"));
    const std::string oursCommand = std::string(LOSSLESS_TOOL) + " 1 " + ShellQuoted(ours);
    const std::string theirCommand = "jpegtran -trim -rotate 90 -copy all -outfile " + ShellQuoted(theirs) + " "
        + ShellQuoted(Picture()) + " && sync " + ShellQuoted(theirs);
    TimePair(
        state, "ours", [&] { return std::system(oursCommand.c_str()) == 0; }, "jpegtran",
        [&] { return std::system(theirCommand.c_str()) == 0; },
        [&] {
            QFile::remove(ours);
            QFile::remove(theirs);
            QFile::copy(Picture(), ours);
        });
}
BENCHMARK(BM_TurnAgainstJpegtran)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

// The lossless turn of a 6000 x 4000 camera JPEG with an Exif thumbnail (the shared corpus's
// big/thumb-001.jpg) by 90 degrees, as the viewer's command does it (the turn, the Exif thumbnail
// made anew, the orientation set upright, the file replaced through a flushed temporary file;
// lossless_tool, a whole process) against `jpegtran -rotate 90 -copy all` writing the turned file
// (a whole process), each on a fresh copy in the same iteration. ORVI_BENCH_CORPUS (default
// /tmp/orvi-bench) is made by bench/make-bench-corpus.sh. Run under taskset to compare on fewer CPUs.
#include "bench/BenchMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

QString Picture()
{
    const char* env = std::getenv("ORVI_BENCH_CORPUS");
    const QString root = env ? QString::fromLocal8Bit(env) : QStringLiteral("/tmp/orvi-bench");
    return root + QStringLiteral("/big/thumb-001.jpg");
}

std::string Quote(const QString& s) { return "'" + QFile::encodeName(s).toStdString() + "'"; }

void BM_TurnAgainstJpegtran(benchmark::State& state)
{
    if (!QFile::exists(Picture())) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.jpg")), theirs = dir.filePath(QStringLiteral("theirs.jpg"));
    const std::string oursCommand = std::string(LOSSLESS_TOOL) + " 1 " + Quote(ours);
    const std::string theirCommand =
        "jpegtran -rotate 90 -copy all -outfile " + Quote(theirs) + " " + Quote(Picture());
    using Clock = std::chrono::steady_clock;
    Clock::duration a{}, b{};
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(ours);
        QFile::remove(theirs);
        QFile::copy(Picture(), ours);
        state.ResumeTiming();
        const Clock::time_point t0 = Clock::now();
        if (std::system(oursCommand.c_str()) != 0) {
            state.SkipWithError("lossless_tool failed");
            return;
        }
        const Clock::time_point t1 = Clock::now();
        if (std::system(theirCommand.c_str()) != 0) {
            state.SkipWithError("jpegtran failed");
            return;
        }
        a += t1 - t0;
        b += Clock::now() - t1;
    }
    const double runs = double(state.iterations());
    const double ourMs = std::chrono::duration<double, std::milli>(a).count() / runs;
    const double theirMs = std::chrono::duration<double, std::milli>(b).count() / runs;
    state.counters["ours_ms"] = ourMs;
    state.counters["jpegtran_ms"] = theirMs;
    state.counters["ratio"] = theirMs > 0 ? ourMs / theirMs : 0;
}
BENCHMARK(BM_TurnAgainstJpegtran)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

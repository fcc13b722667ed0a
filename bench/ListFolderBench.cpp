// Listing and sorting a folder of 10,000 picture names (warm cache), beside `ls -f` (and `ls -l`)
// of the same folder in the same run. The folder is the shared corpus's list/ set when it exists
// (ORVI_BENCH_CORPUS, default /tmp/orvi-bench), else one made the same way.
#include "viewer/core/ImageCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {
QString listFolder()
{
    const char* env = std::getenv("ORVI_BENCH_CORPUS");
    const QString root = env ? QString::fromLocal8Bit(env) : QStringLiteral("/tmp/orvi-bench");
    const QString folder = root + QStringLiteral("/list");
    if (QFile::exists(folder + QStringLiteral("/.done")))
        return folder;
    QDir().mkpath(folder);
    for (int i = 1; i <= 5000; ++i) {
        QFile(folder + QStringLiteral("/IMG_%1.jpg").arg((i * 7919) % 10007)).open(QIODevice::WriteOnly);
        QFile(folder + QStringLiteral("/dsc%1.JPG").arg(i)).open(QIODevice::WriteOnly);
    }
    QFile(folder + QStringLiteral("/.done")).open(QIODevice::WriteOnly);
    return folder;
}

void BM_ListFolder(benchmark::State& state)
{
    const QString folder = listFolder();
    TFileList list;
    TMemoryStream stream;
    int count = 0;
    for (auto _ : state) {
        count = ListFolder(list, folder, &stream, static_cast<int>(state.range(0))).Count;
        benchmark::DoNotOptimize(count);
    }
    state.counters["files"] = count;
    state.SetLabel(state.range(0) == soName ? "by name" : state.range(0) == soDate ? "by date" : "by size");
}
BENCHMARK(BM_ListFolder)->Arg(soName)->Arg(soDate)->Arg(soSize)->Unit(benchmark::kMillisecond);

void runShell(benchmark::State& state, const char* command)
{
    const QByteArray cmd = QByteArray(command) + " '" + QFile::encodeName(listFolder()) + "' > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.constData()) != 0)
            state.SkipWithError("ls failed");
}

// The reference: the same folder listed unsorted by ls, including its process start.
void BM_LsF(benchmark::State& state) { runShell(state, "ls -f"); }
BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond);

// For scale: ls reading every file's size and time as well, and sorting by name.
void BM_LsL(benchmark::State& state) { runShell(state, "ls -l"); }
BENCHMARK(BM_LsL)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

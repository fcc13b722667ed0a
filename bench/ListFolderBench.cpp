// Listing and sorting a folder of picture names (warm cache) beside `ls -l` of the same folder in
// the same run, for 10,000 names (the shared corpus's list/ set: ORVI_BENCH_CORPUS, default
// /tmp/orvi-bench, made the same way when it is missing) and for 100,000 and 1,000,000 names (made
// here in a temporary folder in the same pattern, removed at the end).
//  - BM_ListFolder: the library call, names, sizes, dates and texts, sorted by name, date or size
//    (each listing also frees the one before, as a new listing in the viewer does);
//  - BM_ListFolderProcess: the whole process, this program started to list the folder by name once,
//    against BM_LsL, ls -l writing its long listing (sizes and dates, sorted by name) to /dev/null,
//    both started through the shell the same way; BM_LsF (ls -f, names only, unsorted) for scale.
#include "viewer/core/ImageCache.h"
#include "bench/BenchCorpus.h"
#include "bench/BenchMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr int CorpusCount = 10000;

// Count empty picture files in Folder: half "IMG_<n>.jpg" with the numbers 1 to Count/2 in a shuffled
// order, half "dsc<n>.JPG" counting up. False when a file cannot be made.
bool makeNames(const QString& folder, int count)
{
    const QByteArray base = QFile::encodeName(folder) + '/';
    std::vector<int> numbers(static_cast<size_t>(count / 2));
    std::iota(numbers.begin(), numbers.end(), 1);
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7919));
    auto make = [&](const std::string& name) {
        const int fd = ::open((base + name.c_str()).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        return fd >= 0 && ::close(fd) == 0;
    };
    for (int i = 0; i < count / 2; ++i)
        if (!make("IMG_" + std::to_string(numbers[static_cast<size_t>(i)]) + ".jpg") || !make("dsc" + std::to_string(i + 1) + ".JPG"))
            return false;
    return true;
}

// The folder of Count names; empty when it cannot be made.
QString nameSet(int count)
{
    if (count == CorpusCount) {
        const QString folder = BenchCorpus() + QStringLiteral("/list");
        if (QFile::exists(folder + QStringLiteral("/.done")))
            return folder;
        // As the corpus script makes it.
        if (!QDir().mkpath(folder))
            return {};
        for (int i = 1; i <= CorpusCount / 2; ++i)
            if (!QFile(folder + QStringLiteral("/IMG_%1.jpg").arg((i * 7919) % 10007)).open(QIODevice::WriteOnly)
                || !QFile(folder + QStringLiteral("/dsc%1.JPG").arg(i)).open(QIODevice::WriteOnly))
                return {};
        QFile(folder + QStringLiteral("/.done")).open(QIODevice::WriteOnly);
        return folder;
    }
    static std::map<int, std::unique_ptr<QTemporaryDir>> sets;
    auto& set = sets[count];
    if (!set) {
        set = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvi-list-bench-XXXXXX"));
        if (!set->isValid() || !makeNames(set->path(), count)) {
            set.reset();
            return {};
        }
    }
    return set->path();
}

QString setOrSkip(benchmark::State& state)
{
    const QString folder = nameSet(static_cast<int>(state.range(0)));
    if (folder.isEmpty())
        state.SkipWithError("cannot make the folder of names");
    return folder;
}

void BM_ListFolder(benchmark::State& state)
{
    const QString folder = setOrSkip(state);
    if (folder.isEmpty())
        return;
    const int order = static_cast<int>(state.range(1));
    TFileList list;
    TMemoryStream stream;
    int count = ListFolder(list, folder, &stream, order).Count; // warms the caches; each listing frees the one before
    for (auto _ : state) {
        count = ListFolder(list, folder, &stream, order).Count;
        benchmark::DoNotOptimize(count);
    }
    state.counters["files"] = count;
    state.SetLabel(order == soName ? "by name" : order == soDate ? "by date" : "by size");
}

std::string self()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Runs Command on the folder of the set through the shell, its output to /dev/null, once before
// measuring.
void runCommand(benchmark::State& state, const std::string& command)
{
    const QString folder = setOrSkip(state);
    if (folder.isEmpty())
        return;
    const std::string line = command + " '" + QFile::encodeName(folder).toStdString() + "' > /dev/null";
    if (std::system(line.c_str()) != 0) {
        state.SkipWithError(("failed: " + command).c_str());
        return;
    }
    for (auto _ : state)
        if (std::system(line.c_str()) != 0)
            state.SkipWithError(("failed: " + command).c_str());
    state.counters["files"] = static_cast<double>(state.range(0));
}

void BM_ListFolderProcess(benchmark::State& state) { runCommand(state, "'" + self() + "' --list-once"); }
void BM_LsL(benchmark::State& state) { runCommand(state, "ls -l"); }
void BM_LsF(benchmark::State& state) { runCommand(state, "ls -f"); }

// The listing as its own process does it: the folder listed by name, the count written out.
int listOnce(const char* folder)
{
    TFileList list;
    TMemoryStream stream;
    const TListResult r = ListFolder(list, QFile::decodeName(folder), &stream, soName);
    std::printf("%d\n", r.Count);
    return 0;
}
} // namespace

BENCHMARK(BM_ListFolder)
    ->ArgNames({"names", "order"})
    ->ArgsProduct({{CorpusCount, 100000, 1000000}, {soName, soDate, soSize}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFolderProcess)->ArgName("names")->Arg(CorpusCount)->Arg(100000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsL)->ArgName("names")->Arg(CorpusCount)->Arg(100000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsF)->ArgName("names")->Arg(CorpusCount)->Arg(100000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--list-once")
        return listOnce(argv[2]);
    return RunBenchmarks(argc, argv);
}

// The YCbCr warning map of a 6000 x 4000 camera-like JPEG (q92, 4:2:0; see bench/CameraJpeg.h)
// beside djpeg decoding the same file in full, in the same run. The target: the whole map (read,
// decode, map) costs at most 1.2 times one djpeg decode, on one CPU.
//
// BM_WarningAgainstDjpeg runs, in every iteration, so that all come from the same moments of the
// machine:
//   map       LoadYCbCrWarning, a library call;
//   libjpeg   libjpeg's full decode to RGB as djpeg makes it, rows dropped (library call beside it);
//   once      a process making the map (ycbcr_warning_once) and exiting;
//   djpeg     `djpeg -outfile /dev/null` of the file (process beside it).
// Each benchmark runs on one CPU set (its argument: 7, then 6,7, then 4-7 by default, leaving the
// machine's first CPUs to other work; ORVI_WARNING_CPUS="7;6,7" gives other lists): the processes
// under taskset, the library calls with this process pinned to the set. Counters are medians over
// the iterations: CPU time (user + system of every thread: getrusage of this process for the library
// calls, of the child for the processes) and wall time, and the ratios of the medians. On one CPU
// the CPU time is the figure that counts.
#include "bench/BenchMain.h"
#include "bench/CameraJpeg.h"
#include "bench/TimedPair.h"
#include "viewer/core/ChannelDisplay.h"

#include <QFile>
#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <vector>

#include <fcntl.h>
#include <jpeglib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

double OwnCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
}

struct TCost {
    double CpuMs = 0;
    double WallMs = 0;
    TCost& operator+=(const TCost& other)
    {
        CpuMs += other.CpuMs;
        WallMs += other.WallMs;
        return *this;
    }
};

// Runs Call in this process; false when it fails.
template <class TCall>
bool Measure(TCall call, TCost& cost)
{
    const double cpu = OwnCpuMs();
    const Clock::time_point start = Clock::now();
    const bool ok = call();
    cost += {OwnCpuMs() - cpu, std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
    return ok;
}

// Runs Arguments as a process with its output to /dev/null; false unless it exits with 0.
bool MeasureProcess(const std::vector<std::string>& arguments, TCost& cost)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    cost += {Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime),
             std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// libjpeg's decode of the whole file as djpeg does it (accurate DCT, fancy upsampling, RGB out),
// the rows dropped.
bool LibjpegDecode(const std::string& fileName)
{
    std::FILE* in = std::fopen(fileName.c_str(), "rb");
    if (!in)
        return false;
    jpeg_decompress_struct info {};
    jpeg_error_mgr error {};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    constexpr int kRows = 16;
    std::vector<JSAMPLE> strip(std::size_t(info.output_width) * info.output_components * kRows);
    JSAMPROW rows[kRows];
    for (int i = 0; i < kRows; ++i)
        rows[i] = strip.data() + std::size_t(i) * info.output_width * info.output_components;
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows, kRows);
    benchmark::DoNotOptimize(strip.data());
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(in);
    return true;
}

bool Ready(benchmark::State& state, const QString& picture)
{
    if (picture.isEmpty()) {
        state.SkipWithError("no picture: run bench/make-bench-corpus.sh");
        return false;
    }
    return true;
}

// The map alone: Time is wall clock, CPU the whole process's (every thread).
void BM_LoadYCbCrWarning(benchmark::State& state)
{
    const QString picture = bench_picture::CameraJpeg();
    if (!Ready(state, picture))
        return;
    for (auto _ : state) {
        QImage map;
        if (!LoadYCbCrWarning(picture, 0, false, false, map)) {
            state.SkipWithError("the map failed");
            return;
        }
        benchmark::DoNotOptimize(map.constBits());
    }
}
BENCHMARK(BM_LoadYCbCrWarning)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(20);

// The CPU lists to run on: ORVI_WARNING_CPUS ("LIST;LIST"), else 7, 6,7 and 4-7.
std::vector<std::string> CpuLists()
{
    std::vector<std::string> lists;
    if (const char* env = std::getenv("ORVI_WARNING_CPUS"))
        for (const QString& item : QString::fromLocal8Bit(env).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            lists.push_back(item.toStdString());
    if (lists.empty())
        lists = {"7", "6,7", "4-7"};
    return lists;
}

// The CPUs of a taskset list ("4-7", "6,7"); empty when it does not parse.
bool ParseCpuList(const std::string& list, cpu_set_t& set)
{
    CPU_ZERO(&set);
    int count = 0;
    for (const QString& part : QString::fromStdString(list).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char('-'));
        bool ok1 = false, ok2 = false;
        const int first = ends[0].toInt(&ok1), last = ends.size() > 1 ? ends[1].toInt(&ok2) : first;
        if (!ok1 || (ends.size() > 1 && !ok2) || first < 0 || last < first || last >= CPU_SETSIZE)
            return false;
        for (int c = first; c <= last; ++c, ++count)
            CPU_SET(c, &set);
    }
    return count > 0;
}

void BM_WarningAgainstDjpeg(benchmark::State& state)
{
    const QString picture = bench_picture::CameraJpeg();
    if (!Ready(state, picture))
        return;
    const std::vector<std::string> lists = CpuLists();
    cpu_set_t cpus, before;
    if (state.range(0) >= int(lists.size()) || !ParseCpuList(lists[std::size_t(state.range(0))], cpus)) {
        state.SkipWithError("no such CPU list");
        return;
    }
    const std::string list = lists[std::size_t(state.range(0))];
    state.SetLabel("taskset -c " + list);
    sched_getaffinity(0, sizeof before, &before);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
        state.SkipWithError("cannot run on those CPUs");
        return;
    }
    const std::string file = QFile::encodeName(picture).toStdString();
    std::vector<TCost> map, libjpeg, once, djpeg;
    bool mapFirst = true;
    for (auto _ : state) {
        TCost m, l, o, d;
        const auto libraries = [&] {
            return Measure([&] {
                QImage result;
                return LoadYCbCrWarning(picture, 0, false, false, result);
            }, m) && Measure([&] { return LibjpegDecode(file); }, l);
        };
        const auto processes = [&] {
            return MeasureProcess({"taskset", "-c", list, YCBCR_WARNING_ONCE, file}, o)
                && MeasureProcess({"taskset", "-c", list, "djpeg", "-outfile", "/dev/null", file}, d);
        };
        // Paired: each side of a pair runs first in every other iteration.
        const auto swapped = [&] {
            return Measure([&] { return LibjpegDecode(file); }, l) && Measure([&] {
                QImage result;
                return LoadYCbCrWarning(picture, 0, false, false, result);
            }, m) && MeasureProcess({"taskset", "-c", list, "djpeg", "-outfile", "/dev/null", file}, d)
                && MeasureProcess({"taskset", "-c", list, YCBCR_WARNING_ONCE, file}, o);
        };
        const bool ok = mapFirst ? libraries() && processes() : swapped();
        mapFirst = !mapFirst;
        if (!ok) {
            sched_setaffinity(0, sizeof before, &before);
            state.SkipWithError("a run failed (is djpeg installed?)");
            return;
        }
        map.push_back(m);
        libjpeg.push_back(l);
        once.push_back(o);
        djpeg.push_back(d);
    }
    sched_setaffinity(0, sizeof before, &before);
    const auto median = [](const std::vector<TCost>& costs, bool cpu) {
        std::vector<double> v;
        for (const TCost& c : costs)
            v.push_back(cpu ? c.CpuMs : c.WallMs);
        return Median(v);
    };
    auto put = [&](const char* name, const std::vector<TCost>& costs) {
        state.counters[std::string(name) + "_cpu_ms"] = median(costs, true);
        state.counters[std::string(name) + "_wall_ms"] = median(costs, false);
    };
    put("map", map);
    put("libjpeg", libjpeg);
    put("once", once);
    put("djpeg", djpeg);
    // Library call against library call, process against process.
    state.counters["cpu_map/libjpeg"] = median(map, true) / median(libjpeg, true);
    state.counters["cpu_once/djpeg"] = median(once, true) / median(djpeg, true);
    state.counters["wall_map/libjpeg"] = median(map, false) / median(libjpeg, false);
    state.counters["wall_once/djpeg"] = median(once, false) / median(djpeg, false);
}
// Argument: the CPU list's index (one, two and four CPUs by default).
BENCHMARK(BM_WarningAgainstDjpeg)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

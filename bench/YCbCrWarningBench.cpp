// The YCbCr warning map of a 6000 x 4000 camera-like JPEG (q92, 4:2:0; see bench/CameraJpeg.h)
// beside djpeg decoding the same file in full, in the same run. The target: the whole map (read,
// decode, map) costs at most the CPU time of one djpeg decode on one core.
//
// BM_WarningAgainstDjpeg runs, in every iteration, so that all come from the same moments of the
// machine:
//   map       LoadYCbCrWarning, a library call;
//   libjpeg   libjpeg's full decode to RGB as djpeg makes it, rows dropped (library call beside it);
//   once      a process making the map (ycbcr_warning_once) and exiting;
//   djpeg     `djpeg -outfile /dev/null` of the file (process beside it).
// CPU time is user + system of every thread (getrusage of this process for the library calls, of
// the child for the processes); wall is the elapsed time. Run it as it is (all CPUs), under
// `taskset -c 0,1` (2 CPUs) and under `taskset -c 0` (1 CPU, where CPU time is the figure that
// counts); the processes inherit the mask.
#include "bench/BenchMain.h"
#include "bench/CameraJpeg.h"
#include "viewer/core/ChannelDisplay.h"

#include <QFile>
#include <QImage>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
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

void BM_WarningAgainstDjpeg(benchmark::State& state)
{
    const QString picture = bench_picture::CameraJpeg();
    if (!Ready(state, picture))
        return;
    const std::string file = QFile::encodeName(picture).toStdString();
    TCost map, libjpeg, once, djpeg;
    for (auto _ : state) {
        const bool ok = Measure([&] {
            QImage result;
            return LoadYCbCrWarning(picture, 0, false, false, result);
        }, map)
            && Measure([&] { return LibjpegDecode(file); }, libjpeg)
            && MeasureProcess({YCBCR_WARNING_ONCE, file}, once)
            && MeasureProcess({"djpeg", "-outfile", "/dev/null", file}, djpeg);
        if (!ok) {
            state.SkipWithError("a run failed (is djpeg installed?)");
            return;
        }
    }
    const double runs = double(state.iterations());
    auto put = [&](const char* name, const TCost& cost) {
        state.counters[std::string(name) + "_cpu_ms"] = cost.CpuMs / runs;
        state.counters[std::string(name) + "_wall_ms"] = cost.WallMs / runs;
    };
    put("map", map);
    put("libjpeg", libjpeg);
    put("once", once);
    put("djpeg", djpeg);
    // Library call against library call, process against process.
    state.counters["cpu_map/libjpeg"] = map.CpuMs / libjpeg.CpuMs;
    state.counters["cpu_once/djpeg"] = once.CpuMs / djpeg.CpuMs;
    state.counters["wall_map/libjpeg"] = map.WallMs / libjpeg.WallMs;
    state.counters["wall_once/djpeg"] = once.WallMs / djpeg.WallMs;
}
BENCHMARK(BM_WarningAgainstDjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

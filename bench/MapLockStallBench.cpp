// The memory-map lock while a picture's fresh memory is made ready and every CPU is busy. Busy
// threads of normal priority take every usable CPU; a GUI-like thread maps 4 MiB, writes its first
// page and unmaps it every 2 ms, timing each mapping and unmapping call; a decoder-like thread fills
// a 6000 x 4000 RGB bitmap of fresh memory row by row (a little work on each row, as a decoder's),
// with the pages made ready ahead of it by nothing (helper 0), by TMemoryReadyAhead (helper 1), or
// by a helper of the idle scheduling class in steps of 2 MiB (helper 2, as it was made before: it
// holds the lock while the busy threads keep it off its CPU). max_stall_ms is the longest the GUI-like
// thread's calls took, over_50ms how many took longer than 50 ms, fill_ms the decoder-like thread's
// time. Run under taskset for 4 and 2 CPUs.
#include "bench/BenchMain.h"
#include "platform/Cpus.h"
#include "platform/FreshMemory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRow = 6000 * 3;
constexpr int kRows = 4000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The helper as it was: the idle scheduling class, a huge page a step.
class TIdleClassHelper {
public:
    TIdleClassHelper(char* begin, std::size_t bytes)
        : m_thread([this, begin, bytes] {
              const sched_param idle {};
              pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
              constexpr std::size_t kStep = std::size_t(2) << 20;
              for (std::size_t done = 0; done < bytes && !m_stop.load(); done += kStep)
                  if (!MakeMemoryReady(begin + done, begin + std::min(bytes, done + kStep)))
                      return;
          })
    {
    }
    ~TIdleClassHelper()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

struct TRun {
    double maxStallMs = 0;
    int over50 = 0;
    int calls = 0;
    double fillMs = 0;
};

TRun RunOnce(int helper)
{
    std::atomic<bool> stop {false};
    std::vector<std::thread> busy;
    for (int i = 0; i < UsableCpuCount(); ++i)
        busy.emplace_back([&stop] {
            volatile unsigned spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    TRun run;
    std::thread gui([&] {
        constexpr std::size_t kMap = std::size_t(4) << 20;
        while (!stop.load()) {
            const Clock::time_point t0 = Clock::now();
            void* p = mmap(nullptr, kMap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            const Clock::time_point t1 = Clock::now();
            if (p != MAP_FAILED) {
                static_cast<char*>(p)[0] = 1;
                const Clock::time_point t2 = Clock::now();
                munmap(p, kMap);
                const double unmap = Ms(Clock::now() - t2);
                const double map = Ms(t1 - t0);
                for (double ms : {map, unmap}) {
                    run.maxStallMs = std::max(run.maxStallMs, ms);
                    run.over50 += ms > 50 ? 1 : 0;
                    ++run.calls;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread decoder([&] {
        const std::size_t bytes = kRow * kRows;
        const Clock::time_point t0 = Clock::now();
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        char* bits = static_cast<char*>(p);
        {
            std::unique_ptr<TMemoryReadyAhead> ours;
            std::unique_ptr<TIdleClassHelper> idle;
            if (helper == 1)
                ours = std::make_unique<TMemoryReadyAhead>(bits, bytes);
            else if (helper == 2)
                idle = std::make_unique<TIdleClassHelper>(bits, bytes);
            for (int y = 0; y < kRows; ++y) {
                char* row = bits + std::size_t(y) * kRow;
                // Some work a row, some 30 ns a pixel as a decoder's, then the row.
                unsigned v = unsigned(y);
                for (std::size_t x = 0; x < kRow / 3; ++x)
                    v = v * 1664525u + 1013904223u;
                std::memset(row, int(v & 0xFF), kRow);
            }
        }
        run.fillMs = Ms(Clock::now() - t0);
        munmap(p, bytes);
    });
    decoder.join();
    stop = true;
    gui.join();
    for (std::thread& t : busy)
        t.join();
    return run;
}

void BM_MapLockWhileMemoryIsMadeReady(benchmark::State& state)
{
    const int helper = int(state.range(0));
    TRun worst;
    double fill = 0;
    int calls = 0;
    for (auto _ : state) {
        const TRun run = RunOnce(helper);
        worst.maxStallMs = std::max(worst.maxStallMs, run.maxStallMs);
        worst.over50 += run.over50;
        calls += run.calls;
        fill += run.fillMs;
    }
    state.counters["cpus"] = UsableCpuCount();
    state.counters["max_stall_ms"] = worst.maxStallMs;
    state.counters["over_50ms"] = worst.over50;
    state.counters["calls"] = calls;
    state.counters["fill_ms"] = fill / double(state.iterations());
    state.SetLabel(helper == 0 ? "no helper" : helper == 1 ? "TMemoryReadyAhead" : "idle-class helper (before)");
}

}  // namespace

BENCHMARK(BM_MapLockWhileMemoryIsMadeReady)->ArgName("helper")->Arg(0)->Arg(1)->Arg(2)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }

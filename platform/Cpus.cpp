#include "platform/Cpus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include <sched.h>

int UsableCpuCount()
{
    // A machine with more CPUs than a cpu_set_t holds needs a larger set: the call refuses a set
    // smaller than the kernel's mask with EINVAL.
    for (int size = CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr)
            break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        const int count = sched_getaffinity(0, bytes, set) == 0 ? CPU_COUNT_S(bytes, set) : -1;
        const bool setTooSmall = count < 0 && errno == EINVAL;
        CPU_FREE(set);
        if (count > 0)
            return count;
        if (!setTooSmall)
            break;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void RunSideBySide(int threads, const std::function<void(int worker)>& work)
{
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work, t);
        } catch (...) {
            break; // the runs already going, this thread's among them, do the rest
        }
    }
    work(0);
    for (std::thread& thread : pool)
        thread.join();
}

void RunParts(int parts, int threads, const std::function<void(int part)>& part)
{
    std::atomic<int> next {0};
    RunSideBySide(std::min(threads, parts), [&](int) {
        for (int p; (p = next.fetch_add(1, std::memory_order_relaxed)) < parts;)
            part(p);
    });
}

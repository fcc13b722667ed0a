/*
 * Checks two platform helpers against the calling thread's real CPU affinity: UsableCpuCount must
 * equal the number of CPUs in whatever mask is set, and RunParts must call its callback exactly
 * once per part on no more threads than asked for. The affinity test narrows the mask through a
 * TAffinityScope, which puts the saved mask back when the scope ends, even after a failed ASSERT
 * returns early.
 */
#include "platform/Cpus.h"

#include "tests/platform/AffinityScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sched.h>

using platform_test::TAffinityScope;

TEST(UsableCpuCount, FollowsTheAffinityMask)
{
    TAffinityScope scope;
    ASSERT_TRUE(scope.Saved());
    // CPU_COUNT counts set bits, not the highest CPU number, so a mask of CPUs 2, 3 and 5 gives 3.
    const int all = CPU_COUNT(&scope.Before());
    EXPECT_EQ(UsableCpuCount(), all);

    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &scope.Before()))
            allowed.push_back(cpu);
    // Masks of the first allowed CPU, of the first two (as taskset -c 0,1 gives) and of all but the
    // first; the last CPU alone shows that it is the count that matters, not the highest number.
    std::vector<std::vector<int>> masks = {{allowed.front()}, {allowed.back()}};
    // With a single allowed CPU the first and last masks are the same, and there is no pair or
    // remainder to test.
    if (allowed.size() >= 2) {
        masks.push_back({allowed[0], allowed[1]});
        masks.emplace_back(allowed.begin() + 1, allowed.end());
    }
    for (const std::vector<int>& cpus : masks) {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (int cpu : cpus)
            CPU_SET(cpu, &mask);
        ASSERT_TRUE(scope.Set(mask));
        // The first CPU is streamed so a failure names the mask it came from.
        EXPECT_EQ(UsableCpuCount(), static_cast<int>(cpus.size())) << "first CPU " << cpus.front();
    }
    // Restored explicitly, before the scope ends, so the final check sees the full mask again.
    ASSERT_TRUE(scope.Set(scope.Before()));
    EXPECT_EQ(UsableCpuCount(), all);
}

TEST(RunParts, EachPartOnceOnAtMostThatManyThreads)
{
    const struct {
        int Parts, Threads;
    } cases[] = {{0, 4}, {1, 4}, {5, 1}, {7, 3}, {100, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Parts << " parts, " << c.Threads << " threads");
        // Atomic counters, because parts may run at the same time on different threads.
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.Parts));
        std::mutex lock;
        std::set<std::thread::id> threads;
        RunParts(c.Parts, c.Threads, [&](int part) {
            ++runs[static_cast<std::size_t>(part)];
            const std::lock_guard guard(lock);
            threads.insert(std::this_thread::get_id());
        });
        for (const std::atomic<int>& n : runs)
            EXPECT_EQ(n.load(), 1);
        EXPECT_LE(threads.size(), static_cast<std::size_t>(std::max(1, c.Threads)));
        // With one thread, every part must run on the calling thread itself.
        if (c.Parts > 0 && c.Threads == 1)
            EXPECT_EQ(threads, std::set {std::this_thread::get_id()});
    }
}

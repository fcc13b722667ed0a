#include "platform/Cpus.h"

#include "tests/platform/AffinityScope.h"

#include <gtest/gtest.h>

#include <vector>

#include <sched.h>

using platform_test::TAffinityScope;

TEST(UsableCpuCount, FollowsTheAffinityMask)
{
    TAffinityScope scope;
    ASSERT_TRUE(scope.Saved());
    const int all = CPU_COUNT(&scope.Before());
    EXPECT_EQ(UsableCpuCount(), all);

    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &scope.Before()))
            allowed.push_back(cpu);
    // Masks of the first allowed CPU, of the first two (as taskset -c 0,1 gives) and of all but the
    // first; the last CPU alone shows that it is the count that matters, not the highest number.
    std::vector<std::vector<int>> masks = {{allowed.front()}, {allowed.back()}};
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
        EXPECT_EQ(UsableCpuCount(), static_cast<int>(cpus.size())) << "first CPU " << cpus.front();
    }
    ASSERT_TRUE(scope.Set(scope.Before()));
    EXPECT_EQ(UsableCpuCount(), all);
}

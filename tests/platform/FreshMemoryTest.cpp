#include "platform/FreshMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <atomic>

#include <sched.h>
#include <sys/mman.h>

namespace {
// An anonymous mapping of Bytes, unmapped with its owner.
struct TMapping {
    explicit TMapping(std::size_t bytes) : Bytes(bytes)
    {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        Memory = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    ~TMapping()
    {
        if (Memory != nullptr)
            munmap(Memory, Bytes);
    }
    std::size_t Bytes;
    std::uint8_t* Memory;
};

// Resident pages of the mapping.
std::size_t ResidentPages(const TMapping& m)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((m.Bytes + page - 1) / page);
    if (mincore(m.Memory, m.Bytes, in.data()) != 0)
        return 0;
    std::size_t n = 0;
    for (unsigned char c : in)
        n += c & 1;
    return n;
}
} // namespace

// Memory made ready keeps what it holds, also while another thread writes it, and an unaligned
// range touches only the whole pages inside it; memory made ready ahead of a writer ends as the
// writer left it, whether the writer is ahead or behind, and the helper stops when its owner goes.
TEST(FreshMemory, MakingMemoryReadyKeepsItsContent)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    TMapping m(64 * page);
    ASSERT_NE(m.Memory, nullptr);
    std::memset(m.Memory, 0xA5, 4 * page);
    EXPECT_EQ(ResidentPages(m), 4u);
    // From the middle of page 8 to the middle of page 12: pages 9, 10 and 11 only.
    ASSERT_TRUE(MakeMemoryReady(m.Memory + 8 * page + 1, m.Memory + 12 * page + 7));
    if (ResidentPages(m) == 4u)
        GTEST_SKIP() << "the system does not make memory ready ahead (MADV_POPULATE_WRITE)";
    EXPECT_EQ(ResidentPages(m), 7u);
    ASSERT_TRUE(MakeMemoryReady(m.Memory, m.Memory + m.Bytes));
    EXPECT_EQ(ResidentPages(m), 64u);
    for (std::size_t i = 0; i < m.Bytes; ++i)
        ASSERT_EQ(m.Memory[i], i < 4 * page ? 0xA5 : 0) << i;
    EXPECT_TRUE(MakeMemoryReady(m.Memory + 5, m.Memory + 5)) << "an empty range";

    for (bool writerFirst : {true, false}) {
        TMapping big(8 * TMemoryReadyAhead::kStepBytes + 3 * page);
        ASSERT_NE(big.Memory, nullptr);
        {
            const TMemoryReadyAhead ready(big.Memory, big.Bytes);
            if (writerFirst)
                for (std::size_t i = 0; i < big.Bytes; ++i)
                    big.Memory[i] = std::uint8_t(i * 7 + 1);
        }
        if (!writerFirst)
            for (std::size_t i = 0; i < big.Bytes; ++i)
                big.Memory[i] = std::uint8_t(i * 7 + 1);
        for (std::size_t i = 0; i < big.Bytes; ++i)
            ASSERT_EQ(big.Memory[i], std::uint8_t(i * 7 + 1)) << i << (writerFirst ? " writer first" : "");
    }
}

// With every usable CPU busy, the helper gives way the first time the system takes its CPU for
// another thread, after a whole step: whoever maps memory meanwhile waits for one step of its work
// at most, however long the busy threads keep it off its CPU. (The test keeps itself to two CPUs
// and keeps both busy; nothing here is timed.)
TEST(FreshMemory, HelperGivesWayWhenEveryCpuIsBusy)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    if (CPU_COUNT(&two) < 2)
        GTEST_SKIP() << "one usable CPU: the helper never starts";
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    std::atomic<bool> stop {false};
    std::vector<std::thread> busy;
    for (int i = 0; i < 2; ++i)
        busy.emplace_back([&stop] {
            volatile unsigned spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    TMapping big(512 * TMemoryReadyAhead::kStepBytes);
    ASSERT_NE(big.Memory, nullptr);
    {
        const TMemoryReadyAhead ready(big.Memory, big.Bytes);
        while (!ready.Ended())
            std::this_thread::yield();
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        if (ready.ReadyBytes() > 0 && ResidentPages(big) == 0)
            GTEST_SKIP() << "the system does not make memory ready ahead (MADV_POPULATE_WRITE)";
        EXPECT_TRUE(ready.GaveWay());
        EXPECT_LT(ready.ReadyBytes(), big.Bytes);
        EXPECT_EQ(ready.ReadyBytes() % TMemoryReadyAhead::kStepBytes, 0u);
        // Nothing beyond what it reported was made ready: it stopped after that step.
        EXPECT_EQ(ResidentPages(big), ready.ReadyBytes() / page);
    }
    stop = true;
    for (std::thread& t : busy)
        t.join();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

#pragma once
// What one step of a budget test costs the process: CPU seconds of all its threads (the decoders
// and Qt's conversions may work on several) and growth of its peak resident memory. Never the wall
// clock: the machines the tests run on are busy.
#include "tests/CpuTime.h"
#include "tests/HostileInputs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <sys/resource.h>

namespace budget {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own cost: their checks take three to five times the CPU in our code and more in
// the many small allocations of Qt's settings and sockets (a 3,000-connection hand-over or a
// 200,000-key group takes 7 to 8 s under AddressSanitizer), and AddressSanitizer keeps freed memory in
// its quarantine (256 MiB at most) before reusing it. The plain build holds the real budget; under the
// sanitizers a bound of ten times it still catches work that grows faster than the input.
constexpr double kSanitizerCpuFactor = 10;
constexpr long kSanitizerKiB = 256 * 1024;
#else
constexpr double kSanitizerCpuFactor = 1;
constexpr long kSanitizerKiB = 0;
#endif

// Every input of the budget tests stays within this much CPU time and peak memory growth (in a
// build without sanitizers: 2 s and 300 MB).
constexpr double kMaxCpuSeconds = 2.0 * kSanitizerCpuFactor;
constexpr long kMaxPeakGrowthKiB = 300 * 1024 + kSanitizerKiB;

inline long PeakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Started on construction: the CPU time since then, and how far the process's peak resident memory
// has grown beyond where it stood.
class TMeter {
public:
    TMeter() : m_peak(PeakKiB()) {}
    double CpuSeconds() const { return m_cpu.Seconds(); }
    long PeakGrowthKiB() const { return PeakKiB() - m_peak; }

private:
    cpu_time::TCpuTimer m_cpu {cpu_time::TCpuTimer::Process};
    long m_peak;
};

// The peak of the process's resident memory from here on: the kernel's high-water mark starts
// again from what the process holds now, so that an earlier, larger peak hides nothing.
class TPeakGrowth {
public:
    TPeakGrowth()
    {
        if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
            m_reset = std::fputs("5", refs) >= 0;
            m_reset = std::fclose(refs) == 0 && m_reset;
        }
        m_start = hostile::StatusKiB("VmRSS");
    }
    // KiB above the start at the peak, or -1 when the high-water mark could not be started again (a
    // read that gave pages back may leave the kernel's mark a little below the start: no growth).
    std::int64_t KiB() const
    {
        return m_reset && m_start >= 0 ? std::max<std::int64_t>(0, hostile::StatusKiB("VmHWM") - m_start) : -1;
    }

private:
    bool m_reset = false;
    std::int64_t m_start = -1;
};

}  // namespace budget

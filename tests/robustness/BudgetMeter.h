#pragma once
// What one step of a budget test costs the process: CPU seconds of all its threads (the decoders
// and Qt's conversions may work on several) and growth of its peak resident memory. Never the wall
// clock: the machines the tests run on are busy.
#include <sys/resource.h>

namespace budget {

// Every input of the budget tests stays within this much CPU time and peak memory growth.
constexpr double kMaxCpuSeconds = 2.0;
constexpr long kMaxPeakGrowthKiB = 300 * 1024;

inline double ProcessCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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
    TMeter() : m_cpu(ProcessCpuSeconds()), m_peak(PeakKiB()) {}
    double CpuSeconds() const { return ProcessCpuSeconds() - m_cpu; }
    long PeakGrowthKiB() const { return PeakKiB() - m_peak; }

private:
    double m_cpu;
    long m_peak;
};

}  // namespace budget

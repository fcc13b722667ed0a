#pragma once
// The tests' measure of cost: the CPU time the calling thread or the whole process spent, never the
// wall clock, which a busy machine stretches without the code doing any more work. Wall-clock
// figures belong to the benchmarks (bench/).
#include <ctime>

namespace cpu_time {

inline double Seconds(clockid_t clock)
{
    timespec now {};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// CPU seconds the calling thread has used.
inline double ThreadSeconds() { return Seconds(CLOCK_THREAD_CPUTIME_ID); }

// CPU seconds every thread of the process has used together.
inline double ProcessSeconds() { return Seconds(CLOCK_PROCESS_CPUTIME_ID); }

// CPU time since it was made (or restarted): of the thread that made it, which must also be the one
// that reads it, or of the whole process, for work handed to workers.
class TCpuTimer {
public:
    enum TScope { Thread, Process };

    explicit TCpuTimer(TScope scope = Thread) : m_clock(scope == Thread ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID)
    {
        Restart();
    }
    void Restart() { m_start = cpu_time::Seconds(m_clock); }
    double Seconds() const { return cpu_time::Seconds(m_clock) - m_start; }
    long long Ms() const { return static_cast<long long>(Seconds() * 1000); } // qint64 on this platform

private:
    clockid_t m_clock;
    double m_start = 0;
};

} // namespace cpu_time

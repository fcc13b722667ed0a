#pragma once
// A test's hold on the calling thread's CPU affinity mask: the mask may be narrowed while the scope
// lives and is put back when it ends, so that code sized from the usable CPUs can be run as under
// taskset.
#include <sched.h>

namespace platform_test {

class TAffinityScope {
public:
    TAffinityScope() { m_saved = sched_getaffinity(0, sizeof m_before, &m_before) == 0; }
    ~TAffinityScope()
    {
        if (m_saved)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }
    TAffinityScope(const TAffinityScope&) = delete;
    TAffinityScope& operator=(const TAffinityScope&) = delete;

    bool Saved() const { return m_saved; }
    const cpu_set_t& Before() const { return m_before; }
    bool Set(const cpu_set_t& mask) { return sched_setaffinity(0, sizeof mask, &mask) == 0; }
    // Narrows the mask to the first CPU it held.
    bool SetFirstCpuOnly()
    {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_before)) {
                cpu_set_t mask;
                CPU_ZERO(&mask);
                CPU_SET(cpu, &mask);
                return Set(mask);
            }
        return false;
    }

private:
    cpu_set_t m_before {};
    bool m_saved = false;
};

} // namespace platform_test

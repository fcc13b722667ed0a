#include "platform/FreshMemory.h"

#include "platform/Cpus.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

bool MakeMemoryReady(void* begin, void* end)
{
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(end) / page * page;
#if defined(MADV_POPULATE_WRITE)
    return to <= from || madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
#else
    return to <= from;
#endif
}

TMemoryReadyAhead::TMemoryReadyAhead(void* begin, std::size_t bytes)
{
    if (bytes < 2 * kStepBytes || UsableCpuCount() < 2)
        return;
    try {
        m_thread = std::thread([this, start = static_cast<char*>(begin), bytes] {
            // Only a CPU with nothing else to do runs it: never at the cost of the work it helps,
            // nor of other work of the program started beside it.
            const sched_param idle {};
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
            for (std::size_t done = 0; done < bytes && !m_stop.load(std::memory_order_relaxed); done += kStepBytes)
                if (!MakeMemoryReady(start + done, start + std::min(bytes, done + kStepBytes)))
                    return;
        });
    } catch (const std::system_error&) {
        // no thread to be had: the pages are made as they are written
    }
}

TMemoryReadyAhead::~TMemoryReadyAhead()
{
    m_stop.store(true, std::memory_order_relaxed);
    if (m_thread.joinable())
        m_thread.join();
}

/*
 * Makes fresh memory ready ahead of its first writes. MakeMemoryReady trims a range to whole pages
 * and asks madvise to populate them for writing. TMemoryReadyAhead runs this on a helper thread,
 * one kStepBytes step at a time, and publishes its progress through atomics. The helper ends when
 * the work is done, refused or stopped, or after its first involuntary switch.
 */
#include "platform/FreshMemory.h"

#include "platform/Cpus.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The times the system has taken the CPU from the calling thread for another one.
long InvoluntarySwitches()
{
    rusage usage {};
    // Gives -1 when the count cannot be read.
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : -1;
}

}  // namespace

bool MakeMemoryReady(void* begin, void* end)
{
    static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // Rounds begin up and end down: with 4096-byte pages, 0x1001..0x5000 becomes 0x2000..0x5000,
    // three pages; the partial edge pages are left alone.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(end) / page * page;
#if defined(MADV_POPULATE_WRITE)
    // A range holding no whole page counts as success.
    return to <= from || madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
#else
    // Without MADV_POPULATE_WRITE, only ranges with no whole page succeed, so the helper stops at
    // its first step.
    return to <= from;
#endif
}

TMemoryReadyAhead::TMemoryReadyAhead(void* begin, std::size_t bytes)
{
    // Under two steps (512 KiB) or on one CPU, it is ended at once and ReadyBytes stays 0.
    if (bytes < 2 * kStepBytes || UsableCpuCount() < 2) {
        m_ended.store(true, std::memory_order_release);
        return;
    }
    try {
        m_thread = std::thread([this, start = static_cast<char*>(begin), bytes] {
            const long switches = InvoluntarySwitches();
            for (std::size_t done = 0; done < bytes && !m_stop.load(std::memory_order_relaxed);) {
                const std::size_t next = std::min(bytes, done + kStepBytes);
                if (!MakeMemoryReady(start + done, start + next))
                    break;
                done = next;
                m_ready.store(done, std::memory_order_release);
                // The baseline is taken once; any involuntary switch since then, or an unreadable
                // count, ends the helper after publishing the step just done.
                if (switches < 0 || InvoluntarySwitches() != switches) {
                    m_gaveWay.store(true, std::memory_order_release);
                    break;
                }
            }
            m_ended.store(true, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        // no thread to be had: the pages are made as they are written
        m_ended.store(true, std::memory_order_release);
    }
}

TMemoryReadyAhead::~TMemoryReadyAhead()
{
    // The flag is checked once per step, so the join below waits for one step at most.
    m_stop.store(true, std::memory_order_relaxed);
    if (m_thread.joinable())
        m_thread.join();
}

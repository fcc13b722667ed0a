#pragma once
// Fresh memory made ready before it is written. Memory a process has never written costs the
// system the most at the first write of each page (it must find, clear and map it), and on a
// virtual machine far more than writing it again; a picture-sized bitmap written by one thread
// pays all of it on that thread. Another thread can take that part over while the first one works.
#include <atomic>
#include <cstddef>
#include <thread>

// Makes the whole pages of [Begin, End) ready for writing, without changing what they hold; their
// content stays as it is, so other threads may write there meanwhile. False when the system
// refuses (a kernel before 5.14, or memory it cannot give): the pages are then simply made when
// first written.
bool MakeMemoryReady(void* begin, void* end);

// A thread of its own making [Begin, Begin + Bytes) ready, a piece at a time from the start, while
// the caller fills it from the start as well: the caller's writes mostly find their pages made.
// The thread runs only on a CPU that has nothing else to do, and nothing starts on a single usable
// CPU. Stopped (and joined) when destroyed.
class TMemoryReadyAhead {
public:
    TMemoryReadyAhead(void* begin, std::size_t bytes);
    ~TMemoryReadyAhead();
    TMemoryReadyAhead(const TMemoryReadyAhead&) = delete;
    TMemoryReadyAhead& operator=(const TMemoryReadyAhead&) = delete;

    // The memory made ready in each step: one huge page.
    static constexpr std::size_t kStepBytes = std::size_t(2) << 20;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

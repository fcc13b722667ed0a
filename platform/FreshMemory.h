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

// A thread of its own making [Begin, Begin + Bytes) ready, a step at a time from the start, while
// the caller fills it from the start as well: the caller's writes mostly find their pages made.
//
// Making memory ready holds the process's memory-map lock, which every other thread's mapping and
// unmapping of memory waits for; a thread kept off the CPU while it holds it would stall them all.
// So the helper runs at the priority of the work it helps, holds the lock for one small step at a
// time, and gives way for good the first time the system takes its CPU from it for another thread
// (every CPU is busy then, and the writer makes its own pages as it goes): a thread that maps
// memory waits for one step of it at most, and once for one turn of the scheduler. Nothing starts
// on a single usable CPU. Stopped (and joined) when destroyed.
class TMemoryReadyAhead {
public:
    TMemoryReadyAhead(void* begin, std::size_t bytes);
    ~TMemoryReadyAhead();
    TMemoryReadyAhead(const TMemoryReadyAhead&) = delete;
    TMemoryReadyAhead& operator=(const TMemoryReadyAhead&) = delete;

    // The memory made ready in each step: 64 pages of 4 KiB.
    static constexpr std::size_t kStepBytes = std::size_t(256) << 10;

    // What the helper has done so far: the bytes made ready from the start, whether it has ended
    // (done, stopped or refused by the system; at once when no helper started), and whether it gave
    // way to other threads.
    std::size_t ReadyBytes() const { return m_ready.load(std::memory_order_acquire); }
    bool Ended() const { return m_ended.load(std::memory_order_acquire); }
    bool GaveWay() const { return m_gaveWay.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_ready{0};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_gaveWay{false};
    std::thread m_thread;
};

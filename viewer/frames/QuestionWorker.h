#pragma once
// The worker behind the runners that ask the window questions: one std::thread a job, a stop flag
// the job polls between files, and one question at a time that the worker waits on while the
// window answers it. The owning QObject keeps the signals: it posts them by queued call, from the
// job (progress, the report) and from the function it gives Ask (the question itself).
// Dismiss wakes a waiting question and makes every later one come back unanswered until the next
// job starts; the owner dismisses and joins in its destructor, while it is still whole.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

template <class TAnswer>
class TQuestionWorker {
public:
    TQuestionWorker() = default;
    TQuestionWorker(const TQuestionWorker&) = delete;
    TQuestionWorker& operator=(const TQuestionWorker&) = delete;
    ~TQuestionWorker()
    {
        Dismiss();
        Wait();
    }

    // Runs the job on a new thread; false while the last one has not been marked Ended.
    bool Begin(std::function<void()> job)
    {
        if (m_busy)
            return false;
        Wait();
        m_busy = true;
        m_stop.store(false);
        {
            std::lock_guard lock(m_lock);
            m_dismissed = false;
        }
        m_thread = std::thread(std::move(job));
        return true;
    }
    // Called on the window's thread when the job's report arrives.
    void Ended() { m_busy = false; }
    bool Busy() const { return m_busy; }

    // The flag the job polls; Stop sets it without touching a waiting question.
    const std::atomic<bool>* StopFlag() const { return &m_stop; }
    void Stop() { m_stop.store(true); }
    // Stops the job and answers a waiting question, and every later one, with its unanswered value.
    void Dismiss()
    {
        {
            std::lock_guard lock(m_lock);
            m_dismissed = true;
            m_stop.store(true);
        }
        m_answered.notify_all();
    }

    // On the worker: posts the question (ask is called once, under the lock) and waits for Answer
    // or Dismiss; gives `unanswered` when dismissed.
    template <class TAsk>
    TAnswer Ask(TAsk&& ask, const TAnswer& unanswered)
    {
        std::unique_lock lock(m_lock);
        if (m_dismissed)
            return unanswered;
        m_hasAnswer = false;
        ask();
        m_answered.wait(lock, [this] { return m_hasAnswer || m_dismissed; });
        return m_hasAnswer ? m_answer : unanswered;
    }
    // The answer to the question last asked.
    void Answer(const TAnswer& answer)
    {
        {
            std::lock_guard lock(m_lock);
            m_answer = answer;
            m_hasAnswer = true;
        }
        m_answered.notify_all();
    }

    // Blocks until the job has ended.
    void Wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_answered;
    bool m_hasAnswer = false;
    bool m_dismissed = false;
    TAnswer m_answer{};
    bool m_busy = false;
};

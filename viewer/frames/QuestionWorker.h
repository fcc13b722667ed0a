#pragma once
// The worker behind the runners that ask the window questions: one std::thread a job, a stop flag
// the job polls between files, and one question at a time that the worker waits on while the
// window answers it. The owning QObject keeps the signals; the worker emits them on the owner's
// thread by queued call (dropped once the owner is gone): progress through Post, the question
// through Ask, the job's report when it ends.
// Dismiss wakes a waiting question and makes every later one come back unanswered until the next
// job starts; the owner dismisses and joins in its destructor, while it is still whole.
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

template <class TAnswer>
class TQuestionWorker {
public:
    explicit TQuestionWorker(QObject* owner) : m_owner(owner) {}
    TQuestionWorker(const TQuestionWorker&) = delete;
    TQuestionWorker& operator=(const TQuestionWorker&) = delete;
    ~TQuestionWorker()
    {
        Dismiss();
        Wait();
    }

    // Runs Job on a new thread and hands its report to Finished on the owner's thread, where the
    // worker is then no longer busy; false while the last job's report has not arrived.
    template <class TJob, class TFinished>
    bool Begin(TJob job, TFinished finished)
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
        m_thread = std::thread([this, job = std::move(job), finished = std::move(finished)]() mutable {
            Post([this, finished = std::move(finished), report = job()] {
                m_busy = false;
                finished(report);
            });
        });
        return true;
    }
    bool Busy() const { return m_busy; }

    // Runs Call (a signal's emit) on the owner's thread.
    template <class TCall>
    void Post(TCall&& call)
    {
        QMetaObject::invokeMethod(m_owner, std::forward<TCall>(call), Qt::QueuedConnection);
    }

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

    // On the worker: posts the question (Call, under the lock) and waits for Answer or Dismiss;
    // gives Unanswered when dismissed.
    template <class TCall>
    TAnswer Ask(TCall&& call, const TAnswer& unanswered)
    {
        std::unique_lock lock(m_lock);
        if (m_dismissed)
            return unanswered;
        m_hasAnswer = false;
        Post(std::forward<TCall>(call));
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
    QObject* m_owner;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_answered;
    bool m_hasAnswer = false;
    bool m_dismissed = false;
    TAnswer m_answer{};
    bool m_busy = false;
};

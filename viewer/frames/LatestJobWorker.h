#pragma once
// The worker of the picture loader's shape: one job at a time on a thread of its own. Each job has
// an abort flag and a generation number; starting a newer job aborts the older one, and whatever a
// job posts back to its owner's thread is dropped there once the owner's generation has moved on
// (the owner stops the worker before it goes).
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TLatestJobWorker {
public:
    // Runs F on the owner's thread, unless the job's generation is no longer the owner's.
    using TPost = std::function<void(std::function<void()> f)>;
    // The job: runs on the worker thread with its generation, its abort flag and its way back to
    // the owner.
    using TJob = std::function<void(std::uint64_t generation, std::atomic<bool>& abort, const TPost& post)>;

    explicit TLatestJobWorker(QObject* owner) : m_owner(owner) { m_pool.setMaxThreadCount(1); }
    // The owner stops the worker in its own destructor, before its signals go (Stop).
    ~TLatestJobWorker() { Stop(); }

    std::uint64_t Generation() const { return m_generation; }
    // A new generation: what the running job still posts is dropped.
    void Forget() { ++m_generation; }
    // Aborts the running job between its steps.
    void Abort()
    {
        if (m_abort)
            m_abort->store(true);
    }
    // Blocks until the worker is idle (tests and shutdown).
    void Wait() { m_pool.waitForDone(); }
    void Stop()
    {
        Abort();
        Wait();
    }

    // Starts Job under the current generation (after Forget, for a new one); a running job is
    // aborted first. Returns the job's generation.
    std::uint64_t Start(TJob job)
    {
        Abort();
        m_abort = std::make_shared<std::atomic<bool>>(false);
        const std::uint64_t generation = m_generation;
        TPost post = [this, generation](std::function<void()> f) {
            QMetaObject::invokeMethod(
                m_owner,
                [this, generation, f = std::move(f)] {
                    if (generation == m_generation)
                        f();
                },
                Qt::QueuedConnection);
        };
        m_pool.start([generation, abort = m_abort, job = std::move(job), post = std::move(post)] {
            job(generation, *abort, post);
        });
        return generation;
    }

private:
    QObject* m_owner;
    QThreadPool m_pool;
    std::shared_ptr<std::atomic<bool>> m_abort;
    std::uint64_t m_generation = 0;
};

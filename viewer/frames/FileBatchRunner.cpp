/*
 * Wraps RunFileBatch in a question worker: the batch runs off the window's thread, its progress
 * and collision questions come back as signals, and the collision callback blocks until Answer
 * supplies a reply.
 */
#include "viewer/frames/FileBatchRunner.h"

TFileBatchRunner::TFileBatchRunner(QObject* parent) : QObject(parent), m_worker(this)
{
    // Registered so these types can be carried by queued signals.
    qRegisterMetaType<TCollision>();
    qRegisterMetaType<TBatchReport>();
    qRegisterMetaType<TBatchRequest>();
}

TFileBatchRunner::~TFileBatchRunner()
{
    // Joined here, while the signals' object is still whole.
    m_worker.Dismiss();
    Wait();
}

void TFileBatchRunner::Wait() { m_worker.Wait(); }

// Cancel stops the batch between files; a question already asked still waits for its answer.
void TFileBatchRunner::Cancel() { m_worker.Stop(); }

void TFileBatchRunner::Answer(const TCollisionAnswer& answer) { m_worker.Answer(answer); }

bool TFileBatchRunner::Start(const TBatchRequest& request)
{
    return m_worker.Begin(
        [this, request] {
            TBatchCallbacks callbacks;
            callbacks.Cancel = m_worker.StopFlag();
            callbacks.Progress = [this](int done, int total, const QString& current) {
                m_worker.Post([this, done, total, current] { emit Progress(done, total, current); });
            };
            callbacks.Collision = [this](const TCollision& collision) {
                // Blocks the worker until Answer is called; a default-constructed answer is the
                // fallback handed to Ask.
                return m_worker.Ask([this, collision] { emit Question(collision); }, TCollisionAnswer{});
            };
            return RunFileBatch(request, callbacks);
        },
        [this, request](const TBatchReport& report) { emit Finished(request, report); });
}

#include "viewer/frames/FileBatchRunner.h"

#include <QMetaObject>

TFileBatchRunner::TFileBatchRunner(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<TCollision>();
    qRegisterMetaType<TBatchReport>();
    qRegisterMetaType<TBatchRequest>();
}

TFileBatchRunner::~TFileBatchRunner()
{
    {
        std::lock_guard lock(m_lock);
        m_closing = true;
    }
    m_cancel.store(true);
    m_answered.notify_all();
    Wait();
}

void TFileBatchRunner::Wait()
{
    if (m_worker.joinable())
        m_worker.join();
}

void TFileBatchRunner::Cancel() { m_cancel.store(true); }

void TFileBatchRunner::Answer(const TCollisionAnswer& answer)
{
    {
        std::lock_guard lock(m_lock);
        m_answer = answer;
        m_hasAnswer = true;
    }
    m_answered.notify_all();
}

bool TFileBatchRunner::Start(const TBatchRequest& request)
{
    if (m_busy)
        return false;
    Wait();
    m_busy = true;
    m_cancel.store(false);
    m_worker = std::thread([this, request] {
        TBatchCallbacks callbacks;
        callbacks.Cancel = &m_cancel;
        callbacks.Progress = [this](int done, int total, const QString& current) {
            QMetaObject::invokeMethod(
                this, [this, done, total, current] { emit Progress(done, total, current); }, Qt::QueuedConnection);
        };
        callbacks.Collision = [this](const TCollision& collision) {
            std::unique_lock lock(m_lock);
            if (m_closing)
                return TCollisionAnswer{};
            m_hasAnswer = false;
            QMetaObject::invokeMethod(this, [this, collision] { emit Question(collision); }, Qt::QueuedConnection);
            m_answered.wait(lock, [this] { return m_hasAnswer || m_closing; });
            return m_hasAnswer ? m_answer : TCollisionAnswer{};
        };
        const TBatchReport report = RunFileBatch(request, callbacks);
        QMetaObject::invokeMethod(
            this,
            [this, request, report] {
                m_busy = false;
                emit Finished(request, report);
            },
            Qt::QueuedConnection);
    });
    return true;
}

#include "viewer/frames/ImportRunner.h"

#include <QMetaObject>

TImportRunner::TImportRunner(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<TImportQuestion>();
    qRegisterMetaType<TImportReport>();
    qRegisterMetaType<TImportRequest>();
    qRegisterMetaType<TImportStatus>();
}

TImportRunner::~TImportRunner()
{
    Abort();
    Wait();
}

void TImportRunner::Wait()
{
    if (m_worker.joinable())
        m_worker.join();
}

void TImportRunner::Abort()
{
    {
        std::lock_guard lock(m_lock);
        m_abort.store(true);
    }
    m_answered.notify_all();
}

void TImportRunner::Answer(TImportAnswer answer)
{
    {
        std::lock_guard lock(m_lock);
        m_answer = answer;
        m_hasAnswer = true;
    }
    m_answered.notify_all();
}

bool TImportRunner::Start(const TImportRequest& request)
{
    if (m_busy)
        return false;
    Wait();
    m_busy = true;
    m_abort.store(false);
    m_worker = std::thread([this, request] {
        TImportCallbacks callbacks;
        callbacks.Abort = &m_abort;
        callbacks.Status = [this](int index, TImportStatus status, const QString& message) {
            QMetaObject::invokeMethod(
                this, [this, index, status, message] { emit Status(index, status, message); }, Qt::QueuedConnection);
        };
        callbacks.Question = [this](const TImportQuestion& question) {
            std::unique_lock lock(m_lock);
            if (m_abort.load())
                return TImportAnswer::Cancel;
            m_hasAnswer = false;
            QMetaObject::invokeMethod(this, [this, question] { emit Question(question); }, Qt::QueuedConnection);
            m_answered.wait(lock, [this] { return m_hasAnswer || m_abort.load(); });
            return m_hasAnswer ? m_answer : TImportAnswer::Cancel;
        };
        const TImportReport report = RunImport(request, callbacks);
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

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
    // Joined here, while the signals' object is still whole.
    Abort();
    Wait();
}

void TImportRunner::Wait() { m_worker.Wait(); }

void TImportRunner::Abort() { m_worker.Dismiss(); }

void TImportRunner::Answer(TImportAnswer answer) { m_worker.Answer(answer); }

bool TImportRunner::Start(const TImportRequest& request)
{
    return m_worker.Begin([this, request] {
        TImportCallbacks callbacks;
        callbacks.Abort = m_worker.StopFlag();
        callbacks.Status = [this](int index, TImportStatus status, const QString& message) {
            QMetaObject::invokeMethod(
                this, [this, index, status, message] { emit Status(index, status, message); }, Qt::QueuedConnection);
        };
        callbacks.Question = [this](const TImportQuestion& question) {
            return m_worker.Ask(
                [this, question] {
                    QMetaObject::invokeMethod(this, [this, question] { emit Question(question); }, Qt::QueuedConnection);
                },
                TImportAnswer::Cancel);
        };
        const TImportReport report = RunImport(request, callbacks);
        QMetaObject::invokeMethod(
            this,
            [this, request, report] {
                m_worker.Ended();
                emit Finished(request, report);
            },
            Qt::QueuedConnection);
    });
}

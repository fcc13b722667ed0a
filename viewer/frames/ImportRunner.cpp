/*
 * Bridges RunImport on a worker thread and the window. Start gives TQuestionWorker a job that
 * builds the import's callbacks, plus a finishing step that emits Finished. The other methods pass
 * straight to the worker.
 */
#include "viewer/frames/ImportRunner.h"

TImportRunner::TImportRunner(QObject* parent) : QObject(parent), m_worker(this)
{
    // Registered so queued signals can carry these types across threads.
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
    return m_worker.Begin(
        [this, request] {
            TImportCallbacks callbacks;
            // The worker's stop flag is the import's abort test.
            callbacks.Abort = m_worker.StopFlag();
            callbacks.Status = [this](int index, TImportStatus status, const QString& message) {
                m_worker.Post([this, index, status, message] { emit Status(index, status, message); });
            };
            callbacks.Question = [this](const TImportQuestion& question) {
                // Emits Question on the window's side and blocks the worker for the answer, with
                // Cancel as the answer given when the worker is dismissed.
                return m_worker.Ask([this, question] { emit Question(question); }, TImportAnswer::Cancel);
            };
            return RunImport(request, callbacks);
        },
        [this, request](const TImportReport& report) { emit Finished(request, report); });
}

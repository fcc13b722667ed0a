#pragma once
// Runs one import on a worker, in the shape of the batch runner: each file's status and the
// questions reach the window by queued signals, the worker waits for the answer to a question
// (never for the window itself), Abort stops it between files, and the report comes at the end.
// Closing aborts and joins the worker; an unanswered question is then answered Cancel.
#include "viewer/core/ImportRun.h"
#include "viewer/frames/QuestionWorker.h"

#include <QMetaType>
#include <QObject>

Q_DECLARE_METATYPE(TImportQuestion)
Q_DECLARE_METATYPE(TImportReport)
Q_DECLARE_METATYPE(TImportRequest)
Q_DECLARE_METATYPE(TImportStatus)

class TImportRunner : public QObject {
    Q_OBJECT
public:
    explicit TImportRunner(QObject* parent = nullptr);
    ~TImportRunner() override; // aborts and joins

    // Starts the import; false while another runs. The free space is the caller's to check first
    // (ImportSpace).
    bool Start(const TImportRequest& request);
    bool Busy() const { return m_worker.Busy(); }
    // No further file is started; a question waiting for its answer is answered Cancel.
    void Abort();
    // The answer to the question last asked.
    void Answer(TImportAnswer answer);
    // Blocks until the worker has ended (tests and shutdown).
    void Wait();

signals:
    void Status(int index, TImportStatus status, const QString& message);
    void Question(const TImportQuestion& question);
    void Finished(const TImportRequest& request, const TImportReport& report);

private:
    TQuestionWorker<TImportAnswer> m_worker;
};

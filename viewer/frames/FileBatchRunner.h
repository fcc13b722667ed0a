#pragma once
// Runs one batch of file operations on a worker, in the shape of the picture loader: progress and
// questions reach the window by queued signals, the worker waits for the answer to a name collision
// (never for the window itself), Cancel stops it between files, and the report comes at the end.
// Closing joins the worker; an unanswered question is then answered "skip".
#include "viewer/core/FileBatch.h"
#include "viewer/frames/QuestionWorker.h"

#include <QMetaType>
#include <QObject>

Q_DECLARE_METATYPE(TCollision)
Q_DECLARE_METATYPE(TBatchReport)

class TFileBatchRunner : public QObject {
    Q_OBJECT
public:
    explicit TFileBatchRunner(QObject* parent = nullptr);
    ~TFileBatchRunner() override; // cancels and joins

    // Starts the batch; false while another runs.
    bool Start(const TBatchRequest& request);
    bool Busy() const { return m_worker.Busy(); }
    void Cancel();
    // The answer to the question last asked.
    void Answer(const TCollisionAnswer& answer);
    // Blocks until the worker has ended (tests and shutdown).
    void Wait();

signals:
    void Progress(int done, int total, const QString& current);
    void Question(const TCollision& collision);
    void Finished(const TBatchRequest& request, const TBatchReport& report);

private:
    TQuestionWorker<TCollisionAnswer> m_worker;
};
Q_DECLARE_METATYPE(TBatchRequest)

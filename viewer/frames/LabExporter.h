#pragma once
// Runs the L*a*b* export of the current picture or of the marked ones on a worker, in the shape of
// the batch runner: progress reaches the window by queued signals, the worker waits for the
// window's answer to where a picture goes (never for the window itself), and the report comes at the
// end. Closing stops the worker between blocks of rows (nothing of the picture being converted is
// written) and joins it; a question still waiting is then answered "skip".
#include "viewer/core/LabExport.h"
#include "viewer/frames/QuestionWorker.h"

#include <QMetaType>
#include <QObject>
#include <QStringList>

struct TLabExportRequest {
    QStringList Sources; // the JPEG files, in list order
    bool Bits16 = false;
    bool Batch = false;  // every file into Folder, asking before an existing one is replaced
    QString Folder;
};

// Where a picture goes. One picture: the user chooses a file, Proposed first. In a batch: Proposed
// exists already; replace it or skip the picture?
struct TLabQuestion {
    QString Source;
    QString Proposed;
    bool Batch = false;
};

struct TLabExportReport {
    int Written = 0;
    bool Stopped = false;
    QString Failure; // the failure that ended the run, for the user; empty when none
    int NotReached = 0; // files after the one that failed, left without a picture
};

Q_DECLARE_METATYPE(TLabExportRequest)
Q_DECLARE_METATYPE(TLabQuestion)
Q_DECLARE_METATYPE(TLabExportReport)

class TLabExporter : public QObject {
    Q_OBJECT
public:
    explicit TLabExporter(QObject* parent = nullptr);
    ~TLabExporter() override; // stops and joins

    // Starts the run; false while another runs.
    bool Start(const TLabExportRequest& request);
    bool Busy() const { return m_worker.Busy(); }
    // The answer to the question last asked: an empty path skips the picture.
    void Answer(const TLabTarget& target);
    // Blocks until the worker has ended (tests and shutdown).
    void Wait();

signals:
    // A picture's conversion has come to Percent (0 when it starts).
    void Progress(int percent);
    void Question(const TLabQuestion& question);
    void Finished(const TLabExportRequest& request, const TLabExportReport& report);

private:
    TQuestionWorker<TLabTarget> m_worker;
};

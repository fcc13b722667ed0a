/*
 * Runs the L*a*b* export on the worker. Start hands m_worker a job that goes through the sources
 * in order and picks each target: one picture asks the window, while a batch asks only when
 * something already sits at the proposed path. The job calls ExportLab, posts its progress and
 * tallies a report. The report is then emitted with the request through Finished.
 */
#include "viewer/frames/LabExporter.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

TLabExporter::TLabExporter(QObject* parent) : QObject(parent), m_worker(this)
{
    // Registered so that the request, the question and the report can travel through queued
    // signals between the threads.
    qRegisterMetaType<TLabExportRequest>();
    qRegisterMetaType<TLabQuestion>();
    qRegisterMetaType<TLabExportReport>();
}

TLabExporter::~TLabExporter()
{
    // Joined here, while the signals' object is still whole.
    m_worker.Dismiss();
    Wait();
}

void TLabExporter::Wait() { m_worker.Wait(); }

void TLabExporter::Answer(const TLabTarget& target) { m_worker.Answer(target); }

bool TLabExporter::Start(const TLabExportRequest& request)
{
    // The request is captured by value, so the job keeps its own copy while the caller's request
    // may go.
    return m_worker.Begin(
        [this, request] {
            TLabExportReport report;
            const auto ask = [this](const TLabQuestion& q) {
                // The question is emitted on the owner's side while the worker waits in Ask for
                // Answer.
                return m_worker.Ask([this, q] { emit Question(q); }, TLabTarget{});
            };
            for (qsizetype i = 0; i < request.Sources.size(); ++i) {
                const QString& source = request.Sources[i];
                // Checked before each file, so a stop between files ends the run as Stopped
                // without starting the next one.
                if (m_worker.StopFlag()->load()) {
                    report.Stopped = true;
                    break;
                }
                const auto chooseTarget = [&]() -> TLabTarget {
                    if (!request.Batch)
                        return ask({source, LabTargetName(source), false});
                    QString folder = request.Folder;
                    // A folder "/out" becomes "/out/". Only the file name of LabTargetName is
                    // kept, so every target lands in Folder whatever the source's directory.
                    if (!folder.endsWith(u'/'))
                        folder += u'/';
                    const QString proposed = folder + QFileInfo(LabTargetName(source)).fileName();
                    struct stat st {};
                    // lstat counts a symbolic link as present even when its target is gone. When
                    // nothing is there, the proposed path is used without asking.
                    if (::lstat(QFile::encodeName(proposed).constData(), &st) != 0)
                        return {proposed, false};
                    return ask({source, proposed, true});
                };
                const TLabExportResult r = ExportLab(source, request.Bits16, chooseTarget, m_worker.StopFlag(),
                                                     [this](int percent) {
                                                         m_worker.Post([this, percent] { emit Progress(percent); });
                                                     });
                if (r.Outcome == TLabExportResult::Written) {
                    ++report.Written;
                } else if (r.Outcome == TLabExportResult::Stopped) {
                    report.Stopped = true;
                    break;
                } else if (r.Outcome == TLabExportResult::Failed) {
                    report.Failure = r.Message;
                    // With 5 sources and a failure at i = 1, the count is 5 - 1 - 1 = 3. Outcomes
                    // other than these three leave the loop going on to the next file.
                    report.NotReached = int(request.Sources.size() - i - 1);
                    break;
                }
            }
            return report;
        },
        [this, request](const TLabExportReport& report) { emit Finished(request, report); });
}

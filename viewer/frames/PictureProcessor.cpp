/*
 * Each step runs inside the latest-job worker with a progress reporter that posts only changed
 * percents. Its end posts one Finished call, which carries a null QImage unless the work returned
 * true, no abort was seen and the result is non-null; a thrown std::exception counts as a failure.
 */
#include "viewer/frames/PictureProcessor.h"

#include <atomic>
#include <exception>

TPictureProcessor::TPictureProcessor(QObject* parent) : QObject(parent), m_worker(this) {}

TPictureProcessor::~TPictureProcessor() { m_worker.Stop(); }

void TPictureProcessor::Abort()
{
    m_worker.Abort();
    m_worker.Forget(); // whatever the aborted step still says is dropped
    m_busy = false;
}

void TPictureProcessor::Wait() { m_worker.Wait(); }

std::uint64_t TPictureProcessor::Start(TWork work)
{
    Abort();
    m_busy = true;
    return m_worker.Start([this, work = std::move(work)](std::uint64_t generation, std::atomic<bool>& abort,
                                                          const TLatestJobWorker::TPost& post) {
        TProcessControl control;
        control.Abort = &abort;
        // -1 is no percent, so the first report of any percent from 0 up is posted and only exact
        // repeats are dropped.
        int last = -1;
        control.OnProgress = [&](int percent) {
            if (percent == last)
                return;
            last = percent;
            post([this, generation, percent] { emit Progress(generation, percent); });
        };
        QImage result;
        bool ok = false;
        try {
            ok = work(result, control) && !abort.load() && !result.isNull();
        } catch (const std::exception&) {
            ok = false; // out of memory for a huge picture
        }
        if (!ok)
            result = QImage();
        post([this, generation, ok, result] {
            // Cleared on the window's thread, inside the same posted call that emits Finished.
            m_busy = false;
            emit Finished(generation, ok, result);
        });
    });
}

#include "viewer/frames/PictureProcessor.h"

#include <QMetaObject>

#include <atomic>
#include <exception>

struct TPictureProcessor::TJob {
    std::atomic<bool> Abort {false};
};

TPictureProcessor::TPictureProcessor(QObject* parent) : QObject(parent) { m_pool.setMaxThreadCount(1); }

TPictureProcessor::~TPictureProcessor()
{
    Abort();
    m_pool.waitForDone();
}

void TPictureProcessor::Abort()
{
    if (m_job)
        m_job->Abort.store(true);
    ++m_generation; // whatever the aborted step still says is dropped
    m_busy = false;
}

void TPictureProcessor::Wait() { m_pool.waitForDone(); }

std::uint64_t TPictureProcessor::Start(TWork work)
{
    Abort();
    m_job = std::make_shared<TJob>();
    const std::uint64_t generation = m_generation;
    m_busy = true;
    auto post = [this, generation](std::function<void()> f) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, f = std::move(f)] {
                if (generation == m_generation)
                    f();
            },
            Qt::QueuedConnection);
    };
    m_pool.start([this, job = m_job, work = std::move(work), generation, post] {
        TProcessControl control;
        control.Abort = &job->Abort;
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
            ok = work(result, control) && !job->Abort.load() && !result.isNull();
        } catch (const std::exception&) {
            ok = false; // out of memory for a huge picture
        }
        if (!ok)
            result = QImage();
        post([this, ok, result] {
            m_busy = false;
            emit Finished(m_generation, ok, result);
        });
    });
    return generation;
}

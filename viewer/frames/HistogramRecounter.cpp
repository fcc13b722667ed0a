#include "viewer/frames/HistogramRecounter.h"

#include "picture/ImageIO.h"

#include <QMetaObject>
#include <exception>

namespace {

// The histogram of a file's whole picture; null when it cannot be read whole.
THistogramBlock CountFile(const QString& path, const std::atomic<bool>& abort, const std::function<void(int)>& progress)
{
    TLoadOptions options;
    options.Abort = &abort;
    options.OnProgress = progress;
    QImage bitmap;
    try {
        if (!LoadImageFile(path, bitmap, options) || abort.load() || bitmap.isNull())
            return {};
        auto data = std::make_shared<THistogramData>();
        CalcHistogram(bitmap, *data);
        return data;
    } catch (const std::exception&) {
        return {}; // out of memory for a huge picture counts as unreadable
    }
}

} // namespace

struct THistogramRecounter::TJob {
    std::atomic<bool> Abort{false};
    std::atomic<bool> StopBatch{false};
};

THistogramRecounter::THistogramRecounter(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<THistogramBlock>();
    m_pool.setMaxThreadCount(1);
}

THistogramRecounter::~THistogramRecounter()
{
    Abort();
    m_pool.waitForDone();
}

void THistogramRecounter::Abort()
{
    if (m_job) {
        m_job->StopBatch.store(true);
        m_job->Abort.store(true);
    }
}

void THistogramRecounter::StopBatch()
{
    if (m_job)
        m_job->StopBatch.store(true);
}

void THistogramRecounter::Wait() { m_pool.waitForDone(); }

std::uint64_t THistogramRecounter::begin()
{
    Abort();
    m_job = std::make_shared<TJob>();
    m_busy = true;
    return ++m_generation;
}

// What the worker tells goes back through the event queue and is dropped there when a newer request
// has started meanwhile (or the recounter is gone).
template <typename F> void THistogramRecounter::post(std::uint64_t generation, F&& f)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, f = std::forward<F>(f)] {
            if (generation == m_generation)
                f();
        },
        Qt::QueuedConnection);
}

std::uint64_t THistogramRecounter::Start(const THistogramRequest& request)
{
    const std::uint64_t generation = begin();
    m_pool.start([this, job = m_job, request, generation] {
        const int index = request.Index;
        THistogramBlock block;
        if (!request.Picture.isNull()) {
            auto data = std::make_shared<THistogramData>();
            const QRect r = request.Selection.intersected(request.Picture.rect());
            if (request.Selection.isNull())
                CalcHistogram(request.Picture, *data);
            else if (!r.isEmpty())
                CalcHistogramRect(request.Picture, *data, r.left(), r.top(), r.right() + 1, r.bottom() + 1);
            if (request.Selection.isNull() || !r.isEmpty())
                block = std::move(data);
        } else {
            block = CountFile(request.Path, job->Abort, [&](int percent) {
                post(generation, [this, generation, index, percent] { emit Progress(generation, index, percent); });
            });
        }
        if (job->Abort.load())
            block.reset();
        post(generation, [this, generation, index, path = request.Path, block] {
            m_busy = false;
            emit Counted(generation, index, path, block != nullptr, block);
        });
    });
    return generation;
}

std::uint64_t THistogramRecounter::StartBatch(std::vector<THistogramBatchEntry> entries)
{
    const std::uint64_t generation = begin();
    m_pool.start([this, job = m_job, entries = std::move(entries), generation] {
        const int total = int(entries.size());
        int done = 0;
        for (const THistogramBatchEntry& e : entries) {
            if (job->StopBatch.load())
                break;
            THistogramBlock block = CountFile(e.Path, job->Abort, {});
            ++done;
            post(generation, [this, generation, e, block, done, total] {
                emit Counted(generation, e.Index, e.Path, block != nullptr, block);
                emit BatchStep(generation, done, total);
            });
        }
        const bool stopped = done < total;
        post(generation, [this, generation, stopped] {
            m_busy = false;
            emit BatchFinished(generation, stopped);
        });
    });
    return generation;
}

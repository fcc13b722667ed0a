#include "viewer/frames/HistogramRecounter.h"

#include "picture/ImageIO.h"

#include "platform/Cpus.h"

#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Rows of a band: a counting thread takes one band at a time.
constexpr int kBand = 32;
// The bands in flight take about this much memory (at least kMinBands of them).
constexpr qsizetype kRingBytes = qsizetype(8) << 20;
constexpr int kMinBands = 6;

// Counts the rows of a picture while its reader writes them, without keeping the picture: the rows
// go into a ring of bands; helper threads count each band once it is written, and the reader waits
// for a band's place only when the counting has fallen a whole ring behind.
class TRowCounting {
public:
    TRowCounting()
    {
        const int helpers = std::clamp(UsableCpuCount() - 1, 1, 4);
        m_counters.resize(std::size_t(helpers));
        for (int i = 0; i < helpers; ++i)
            m_threads.emplace_back([this, i] { Work(m_counters[std::size_t(i)]); });
    }
    ~TRowCounting() { Stop(); }

    void Size(int width, int height)
    {
        std::lock_guard lock(m_lock);
        m_width = width;
        m_height = height;
        m_stride = qsizetype(width) * 3;
        const qsizetype bandBytes = m_stride * kBand;
        m_bands = int(std::clamp<qsizetype>(kRingBytes / std::max<qsizetype>(1, bandBytes),
                                            std::max<qsizetype>(kMinBands, qsizetype(m_counters.size()) + 2), 64));
        m_ring.assign(std::size_t(bandBytes) * std::size_t(m_bands), 0);
        m_slotBand.assign(std::size_t(m_bands), -1);
        m_slotFree.assign(std::size_t(m_bands), true);
    }
    // Row Y's place; waits until its band's slot has been counted.
    uchar* RowAt(int y)
    {
        const int band = y / kBand, slot = band % m_bands;
        std::unique_lock lock(m_lock);
        if (m_slotBand[std::size_t(slot)] != band) {
            // The counting is a ring behind: the reader counts waiting bands itself until the place
            // is free, so that on few CPUs neither side idles.
            while (!m_stop && !m_slotFree[std::size_t(slot)]) {
                if (m_width > 0 && BandReady(m_next)) {
                    const int taken = m_next++;
                    lock.unlock();
                    CountBand(taken, m_readerCounter);
                    lock.lock();
                    m_slotFree[std::size_t(taken % m_bands)] = true;
                    continue;
                }
                m_readerWaiting = true;
                m_freed.wait(lock, [&] { return m_stop || m_slotFree[std::size_t(slot)]; });
                m_readerWaiting = false;
            }
            m_slotBand[std::size_t(slot)] = band;
            m_slotFree[std::size_t(slot)] = false;
        }
        return m_ring.data() + (qsizetype(slot) * kBand + y % kBand) * m_stride;
    }
    void Done(int rows)
    {
        int newBands = 0;
        {
            std::lock_guard lock(m_lock);
            newBands = rows / kBand - m_ready / kBand;
            m_ready = rows;
        }
        // A helper is woken only for a whole band: rows come a few at a time.
        for (int i = 0; i < newBands; ++i)
            m_wake.notify_one();
    }
    // Every row is written: the block once the last band is counted.
    THistogramBlock Finish()
    {
        {
            std::lock_guard lock(m_lock);
            m_ready = m_height;
            m_last = true;
        }
        m_wake.notify_all();
        Join();
        auto data = std::make_shared<THistogramData>();
        THistogramCounter all = m_readerCounter;
        for (const THistogramCounter& c : m_counters)
            all.Merge(c);
        all.Finish(*data);
        return data;
    }
    void Stop()
    {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_freed.notify_all();
        Join();
    }

private:
    void Join()
    {
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
    }
    void CountBand(int band, THistogramCounter& counter)
    {
        const int rows = std::min(kBand, m_height - band * kBand);
        counter.AddRows(m_ring.data() + qsizetype(band % m_bands) * kBand * m_stride, m_stride, m_width, rows);
    }
    bool BandReady(int band) const { return (band + 1) * kBand <= m_ready || (m_last && band * kBand < m_height); }
    void Work(THistogramCounter& counter)
    {
        for (;;) {
            int band = 0;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [&] { return m_stop || m_last || (m_width > 0 && BandReady(m_next)); });
                if (m_stop || m_width == 0 || !BandReady(m_next))
                    return; // stopped, or everything is taken once the last rows came
                band = m_next++;
            }
            const int slot = band % m_bands;
            CountBand(band, counter);
            bool wake = false;
            {
                std::lock_guard lock(m_lock);
                m_slotFree[std::size_t(slot)] = true;
                wake = m_readerWaiting;
            }
            if (wake)
                m_freed.notify_one();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;  // rows were written, or the end came
    std::condition_variable m_freed; // a band was counted
    int m_width = 0, m_height = 0, m_bands = 0;
    qsizetype m_stride = 0;
    std::vector<uchar> m_ring;
    std::vector<int> m_slotBand;
    std::vector<bool> m_slotFree;
    int m_ready = 0, m_next = 0;
    bool m_last = false, m_stop = false, m_readerWaiting = false;
    std::vector<THistogramCounter> m_counters;
    THistogramCounter m_readerCounter; // the bands the reader counted itself
    std::vector<std::thread> m_threads;
};

} // namespace

THistogramBlock CountHistogramOfFile(const QString& path, const std::atomic<bool>& abort,
                                     const std::function<void(int percent)>& progress)
{
    try {
        TRowCounting counting;
        TLoadOptions options;
        options.Abort = &abort;
        options.OnProgress = progress;
        options.OnSize = [&](int width, int height) { counting.Size(width, height); };
        options.RowAt = [&](int y) { return counting.RowAt(y); };
        options.OnRowsDone = [&](int rows) { counting.Done(rows); };
        QImage bitmap;
        if (!LoadImageFile(path, bitmap, options) || abort.load())
            return {};
        if (bitmap.isNull())
            return counting.Finish(); // a JPEG whose rows were counted as they came
        counting.Stop();
        if (bitmap.format() != QImage::Format_BGR888)
            return {};
        auto data = std::make_shared<THistogramData>();
        CalcHistogram(bitmap, *data);
        return data;
    } catch (const std::exception&) {
        return {}; // out of memory for a huge picture counts as unreadable
    }
}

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
            block = CountHistogramOfFile(request.Path, job->Abort, [&](int percent) {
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
            THistogramBlock block = CountHistogramOfFile(e.Path, job->Abort, {});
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

#pragma once
// Counts full-picture histograms on a worker thread: one entry at a time on request (the newest
// request wins: starting one stops the one running), or the entries of a batch one after another.
// A request carries a generation number; what the worker reports for an older generation never
// reaches the window. A count whose picture could not be read whole is reported as failed, never
// as a histogram.
#include "colour/Histogram.h"

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QRect>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <vector>

struct THistogramRequest {
    int Index = -1;
    QString Path;      // read when Picture is null
    QImage Picture;    // the shown picture (a shallow copy, only read), counted instead of the file
    QRect Selection;   // the part of Picture to count; null for the whole
};

struct THistogramBatchEntry {
    int Index = -1;
    QString Path;
};

using THistogramBlock = std::shared_ptr<const THistogramData>;
Q_DECLARE_METATYPE(THistogramBlock)

// The histogram of the whole picture in Path, counted on helper threads while the picture is read;
// null when it cannot be read whole or Abort was set. Progress gets the percent read.
THistogramBlock CountHistogramOfFile(const QString& path, const std::atomic<bool>& abort,
                                     const std::function<void(int percent)>& progress = {});

class THistogramRecounter : public QObject {
    Q_OBJECT
public:
    explicit THistogramRecounter(QObject* parent = nullptr);
    ~THistogramRecounter() override; // aborts and waits for the worker

    // Starts counting one entry; any earlier request or batch is aborted. Returns its generation.
    std::uint64_t Start(const THistogramRequest& request);
    // Starts counting Entries in turn from their files; any earlier request or batch is aborted.
    std::uint64_t StartBatch(std::vector<THistogramBatchEntry> entries);
    // A running batch ends after the entry being counted; its counted entries were all reported.
    void StopBatch();
    // Stops whatever runs at once; it ends as failed (a batch as stopped).
    void Abort();
    bool Busy() const { return m_busy; }
    std::uint64_t Generation() const { return m_generation; }
    // Blocks until the worker is idle (tests and shutdown).
    void Wait();

signals:
    // Percent of the picture being read (single requests).
    void Progress(std::uint64_t generation, int index, int percent);
    // The end of a single request, or one entry of a batch: Ok with its block.
    void Counted(std::uint64_t generation, int index, const QString& path, bool ok, const THistogramBlock& block);
    // A batch has handled Done of its entries.
    void BatchStep(std::uint64_t generation, int done, int total);
    // A batch has ended: all handled, or Stopped early.
    void BatchFinished(std::uint64_t generation, bool stopped);

private:
    struct TJob;
    std::uint64_t begin();
    template <typename F> void post(std::uint64_t generation, F&& f);
    QThreadPool m_pool;
    std::shared_ptr<TJob> m_job;
    std::uint64_t m_generation = 0;
    bool m_busy = false;
};

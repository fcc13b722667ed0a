#pragma once
// Runs one processing step of the shown picture on a worker thread, as the picture loader reads:
// a request carries a generation number, starting a newer one or calling Abort stops the running
// one between rows, and what the worker reports for an older generation never reaches the window.
// The work gets its own copy of the picture; the window shows the result only once it is complete,
// so an aborted or failed step leaves the shown picture as it was.
#include "viewer/core/PictureProcess.h"
#include "viewer/frames/LatestJobWorker.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class TPictureProcessor : public QObject {
    Q_OBJECT
public:
    // The step: makes Result (or fails) reporting through Control. Runs on the worker thread.
    using TWork = std::function<bool(QImage& result, const TProcessControl& control)>;

    explicit TPictureProcessor(QObject* parent = nullptr);
    ~TPictureProcessor() override; // aborts and waits for the worker

    // Starts the step; a running one is aborted first. Returns the step's generation.
    std::uint64_t Start(TWork work);
    // Stops the running step; it ends as failed and its end is not reported.
    void Abort();
    // True from Start until the window has been told of the end (or the step was aborted).
    bool Busy() const { return m_busy; }
    // Blocks until the worker is idle (tests and shutdown).
    void Wait();

signals:
    void Progress(std::uint64_t generation, int percent);
    void Finished(std::uint64_t generation, bool ok, const QImage& result);

private:
    TLatestJobWorker m_worker;
    bool m_busy = false;
};

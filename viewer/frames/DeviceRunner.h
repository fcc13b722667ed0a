#pragma once
// The removable-device work of the import window, off the window's thread: the probe of the source's
// drive, the eject of its medium (tried up to five times, 300 ms apart, since a card reader may still
// be flushing) and the stop of its device. Each udisks2 call may wait up to 25 s.
//
// One job at a time in the picture loader's shape: a newer job aborts the older one, whose report is
// then dropped by its generation; the steps and the report reach the window by queued signal; Abort
// ends the eject's tries early (the report still comes); the destructor aborts and joins.
#include "platform/RemovableDevice.h"
#include "viewer/frames/LatestJobWorker.h"

#include <QMetaType>
#include <QObject>

#include <functional>

// The device calls the window makes. The system's are udisks2's; tests put in their own.
struct TDeviceLayer {
    // The removable volume holding Path (Root empty when none). Quick: runs on the window's thread.
    std::function<TVolume(const QString& path)> VolumeOf;
    // Can the volume's device be stopped (Description, Drive)?
    std::function<TDeviceResult(const TVolume& volume)> Probe;
    std::function<TDeviceResult(const TVolume& volume)> Eject;
    // Stops the volume's device; Drive is the one the probe found (for a volume already ejected).
    std::function<TDeviceResult(const TVolume& volume, const QString& drive)> Stop;
    int EjectTries = 5;
    int EjectPauseMs = 300;

    static TDeviceLayer System();
};

// What one job does, in this order.
struct TDeviceJob {
    bool Probe = false;
    bool Eject = false;
    bool Stop = false;
    TVolume Volume;
    QString Drive;  // the drive the last probe found ("" when none)
};

enum class TDeviceStep { Probe, Eject, Stop };

struct TDeviceReport {
    TDeviceJob Job;
    TDeviceResult Probe, Eject, Stop;   // of the steps the job had
    int EjectTries = 0;
    bool Aborted = false;               // the job was aborted before its end
};

Q_DECLARE_METATYPE(TDeviceReport)
Q_DECLARE_METATYPE(TDeviceStep)

class TDeviceRunner : public QObject {
    Q_OBJECT
public:
    explicit TDeviceRunner(TDeviceLayer layer, QObject* parent = nullptr);
    ~TDeviceRunner() override; // aborts and joins

    const TDeviceLayer& Layer() const { return m_layer; }
    void SetLayer(TDeviceLayer layer) { m_layer = std::move(layer); }

    // Starts Job; a job still running is aborted and its report dropped.
    void Start(const TDeviceJob& job);
    // A job's report has not arrived yet.
    bool Busy() const { return m_busy; }
    // Ends the running job at its next step (its report still comes).
    void Abort() { m_worker.Abort(); }
    // Blocks until the worker is idle (tests and shutdown).
    void Wait() { m_worker.Wait(); }

signals:
    // A step begins (Attempt counts the eject's tries from 1).
    void Step(TDeviceStep step, int attempt);
    void Finished(const TDeviceReport& report);

private:
    TDeviceLayer m_layer;
    bool m_busy = false;
    TLatestJobWorker m_worker; // last: stopped first
};

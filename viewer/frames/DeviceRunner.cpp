/*
 * Fills the device layer with the platform's removable-volume calls, and runs one job's probe,
 * eject tries and stop on the latest-job worker. Each step and the final report are posted back to
 * the window. Start sets the runner busy and only the posted report clears it, so Busy stays true
 * until Finished is emitted.
 */
#include "viewer/frames/DeviceRunner.h"

#include "platform/Volumes.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Waits Ms on the worker, ending early when the job is aborted.
void Pause(int ms, const std::atomic<bool>& abort)
{
    // Sleeps in 10 ms slices so an abort is noticed within about 10 ms; a 300 ms pause is 30
    // slices, and a pause of zero or less returns at once.
    for (int waited = 0; waited < ms && !abort.load(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

TDeviceLayer TDeviceLayer::System()
{
    TDeviceLayer layer;
    layer.VolumeOf = [](const QString& path) {
        const TVolume v = VolumeOfPath(path);
        // Only a removable volume whose device lies under /dev/ is passed on; any other path gives
        // an empty TVolume.
        return v.Removable && v.Device.startsWith(QLatin1String("/dev/")) ? v : TVolume{};
    };
    layer.Probe = [](const TVolume& volume) { return FindRemovableDevice(volume, true); };
    layer.Eject = [](const TVolume& volume) { return EjectMedia(volume); };
    layer.Stop = [](const TVolume& volume, const QString& drive) {
        TDeviceResult r = FindRemovableDevice(volume, false);
        // An ejected medium takes its volume along: the drive the probe found is stopped instead.
        if (!r.Ok && r.Drive.isEmpty() && !drive.isEmpty())
            r = StopDrive(drive);
        return r;
    };
    return layer;
}

TDeviceRunner::TDeviceRunner(TDeviceLayer layer, QObject* parent)
    : QObject(parent), m_layer(std::move(layer)), m_worker(this)
{
    // Registered so the report and the step can be carried by queued signals.
    qRegisterMetaType<TDeviceReport>();
    qRegisterMetaType<TDeviceStep>();
}

TDeviceRunner::~TDeviceRunner() { m_worker.Stop(); }

void TDeviceRunner::Start(const TDeviceJob& job)
{
    m_worker.Forget();
    m_busy = true;
    // The layer is copied into the job, so a SetLayer during a run changes only later jobs.
    m_worker.Start([this, job, layer = m_layer](std::uint64_t, std::atomic<bool>& abort, const TLatestJobWorker::TPost& post) {
        const auto step = [&](TDeviceStep s, int attempt) { post([this, s, attempt] { emit Step(s, attempt); }); };
        TDeviceReport report;
        report.Job = job;
        if (job.Probe && !abort.load()) {
            step(TDeviceStep::Probe, 1);
            report.Probe = layer.Probe(job.Volume);
        }
        if (job.Eject) {
            // At least one try even when EjectTries is zero or negative. With 5 tries, failed
            // tries 1 to 4 each pause before the next, and the fifth result is kept whether it
            // succeeded or not; an abort before the first try leaves EjectTries at 0.
            const int tries = std::max(1, layer.EjectTries);
            while (!abort.load() && report.EjectTries < tries) {
                step(TDeviceStep::Eject, ++report.EjectTries);
                report.Eject = layer.Eject(job.Volume);
                if (report.Eject.Ok || report.EjectTries == tries)
                    break;
                Pause(layer.EjectPauseMs, abort);
            }
        }
        if (job.Stop && !abort.load()) {
            step(TDeviceStep::Stop, 1);
            // The drive the job names wins, then the one the eject reported, then the probe's.
            const QString drive = !job.Drive.isEmpty()        ? job.Drive
                                  : !report.Eject.Drive.isEmpty() ? report.Eject.Drive
                                                                  : report.Probe.Drive;
            report.Stop = layer.Stop(job.Volume, drive);
        }
        report.Aborted = abort.load();
        post([this, report] {
            m_busy = false;
            emit Finished(report);
        });
    });
}

#pragma once
// Makes the save-options dialog's preview on a worker thread, as the picture loader reads: each
// request carries a generation number, a newer request or Abort stops the running one between rows,
// and what the worker reports for an older generation never reaches the dialog. The preview is the
// size of the file the options make and the picture as that file holds it (the JPEG decoded again,
// the other formats reduced to their palette), ready for the result view.
#include "picture/PictureSave.h"
#include "viewer/frames/LatestJobWorker.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>

struct TSavePreviewRequest {
    QImage Source;                          // the picture as the dialog shows it
    TPictureFormat Format = TPictureFormat::None;
    TSaveOptions Options;                   // the working copy at the time of the request
};

struct TSavePreview {
    bool Ok = false;    // encoded; false also when aborted
    qint64 Size = 0;    // bytes of the file
    QImage Result;      // Format_BGR888 (null when the encoded file could not be read back)
};

// The preview itself; Abort is read between rows. Runs on the worker.
TSavePreview MakeSavePreview(const TSavePreviewRequest& request, const std::atomic<bool>& abort,
                             const std::function<void(int percent)>& progress = {});

class TSavePreviewer : public QObject {
    Q_OBJECT
public:
    explicit TSavePreviewer(QObject* parent = nullptr);
    ~TSavePreviewer() override; // aborts and waits for the worker

    // Starts a preview; a running one is aborted and its end is never reported. Returns its generation.
    std::uint64_t Start(const TSavePreviewRequest& request);
    // Stops the running preview; its end is not reported.
    void Abort();
    // True from Start until the owner has been told of the latest request's end.
    bool Busy() const { return m_busy; }
    // Blocks until the worker is idle (tests and shutdown).
    void Wait();

    // The work of one request (MakeSavePreview unless a test puts in its own).
    std::function<TSavePreview(const TSavePreviewRequest&, const std::atomic<bool>& abort,
                               const std::function<void(int percent)>& progress)>
        Work = MakeSavePreview;

signals:
    void Progress(std::uint64_t generation, int percent);
    void Finished(std::uint64_t generation, const TSavePreview& preview);

private:
    TLatestJobWorker m_worker;
    bool m_busy = false;
};

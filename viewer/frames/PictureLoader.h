#pragma once
// Reads pictures for the picture page on a worker thread, one at a time. A request carries a
// generation number; starting a newer request or calling Abort stops the running one between rows,
// and whatever the worker reports for an older generation never reaches the page. The page is told
// of the rows decoded so far (live preview), or of a reduced decode to fit in the view meanwhile
// (stand-in), of the progress, and of the end with the picture already turned and flipped as its
// entry says.
#include "viewer/core/LosslessJpeg.h"
#include "viewer/frames/LatestJobWorker.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

struct TPictureRequest {
    QString Path;
    int Index = -1;
    int Rotation = 0; // quarter turns clockwise, as the entry stores them
    bool Flip = false;
    bool Mirror = false;
    bool LivePreview = false; // report the bitmap the rows go into, for showing them as they come
    bool NoteShown = false;   // report the file's id (and a JPEG's block grid) before it is read
    bool Jpeg = false;        // the file is a JPEG
    // A view of this size will fit the picture (empty: it will not). Without the live preview, a
    // sequential JPEG that would be drawn there from a reduced copy is also decoded reduced, beside
    // the whole picture on a second thread when the process may use two CPUs, and that stand-in is
    // reported first: libjpeg makes it without making the whole picture's pixels, so it comes
    // sooner, in fresh memory of a quarter of the picture's or less.
    QSize FitArea;
    // The view will show a picture that fits its area at 100 % instead of fitting it.
    bool SmallAt100 = false;
};

class TPictureLoader : public QObject {
    Q_OBJECT
public:
    explicit TPictureLoader(QObject* parent = nullptr);
    ~TPictureLoader() override; // aborts and waits for the worker

    // Starts reading; any earlier request is aborted. Returns the request's generation.
    std::uint64_t Start(const TPictureRequest& request);
    // Stops the running request; it ends as failed.
    void Abort();
    // True from Start until the page has been told of the end.
    bool Busy() const { return m_busy; }
    std::uint64_t Generation() const;
    // Blocks until the worker is idle (tests and shutdown).
    void Wait();
    // For tests: runs on the worker before the whole picture of a request with a stand-in is read
    // (set it before Start).
    std::function<void()> BeforeWhole;

signals:
    // The file as it was when its read began (a JPEG's block grid with it), when the request asked.
    void Noted(std::uint64_t generation, int index, const TShownJpeg& shown);
    // The bitmap the rows are written into; rows [0, percent x height / 100) are final once Progress
    // reported percent.
    void RowsTarget(std::uint64_t generation, int index, const QImage& bitmap);
    // The stand-in of the picture (turned and flipped as the entry says), reduced from the whole
    // picture's Size, to be shown in its place until Finished; it may also come after Finished, or
    // not at all.
    void StandIn(std::uint64_t generation, int index, const QImage& reduced, QSize size);
    void Progress(std::uint64_t generation, int index, int percent);
    // The end of a request: Ok with the whole picture, or failed (unreadable, too large or aborted).
    void Finished(std::uint64_t generation, int index, bool ok, const QImage& bitmap);

private:
    TLatestJobWorker m_worker;
    bool m_busy = false;
};

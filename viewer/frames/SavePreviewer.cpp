/*
 * Makes the save dialog's preview off the GUI thread: MakeSavePreview encodes the picture with the
 * requested options, keeps the byte count as the file size and builds the picture as the file
 * holds it, and TSavePreviewer runs it on a TLatestJobWorker. Start aborts the running job, sets
 * Busy and queues a job that runs Work and posts progress and the result back tagged with their
 * generation. An aborted job posts no result, and Busy is cleared only when the result is
 * delivered or Abort is called.
 */
#include "viewer/frames/SavePreviewer.h"

#include <exception>

TSavePreview MakeSavePreview(const TSavePreviewRequest& request, const std::atomic<bool>& abort,
                             const std::function<void(int percent)>& progress)
{
    TSavePreview preview;
    QByteArray bytes;
    // A failed or aborted encode returns the default preview: Ok false, Size 0, null Result.
    if (!EncodePicture(request.Source, request.Format, request.Options, bytes, &abort) || abort.load())
        return preview;
    preview.Size = bytes.size();
    // The only progress step, reported once encoding is done.
    if (progress)
        progress(50);
    QImage result;
    if (request.Format == TPictureFormat::Jpeg) {
        result = QImage::fromData(bytes, "JPEG");
    } else {
        bytes = QByteArray(); // only its size was wanted
        int colours = 0;
        switch (request.Format) {
        case TPictureFormat::Tiff: colours = PaletteColours(request.Options.Tiff.Colours); break;
        case TPictureFormat::Bmp: colours = PaletteColours(request.Options.Bmp.Colours); break;
        case TPictureFormat::Pcx: colours = PaletteColours(request.Options.Pcx.Colours); break;
        case TPictureFormat::Png: colours = PaletteColours(request.Options.Png.Colours); break;
        default: break;
        }
        // A palette count of 0 leaves the source as it is; any other count reduces the picture to
        // that many colours.
        result = colours ? ReduceColours(request.Source, colours) : request.Source;
    }
    if (abort.load())
        return preview;
    preview.Result = result.isNull() ? QImage() : result.convertToFormat(QImage::Format_BGR888);
    // Abort is checked again because it may come during the conversion above.
    preview.Ok = !abort.load();
    return preview;
}

TSavePreviewer::TSavePreviewer(QObject* parent) : QObject(parent), m_worker(this)
{
    qRegisterMetaType<TSavePreview>();
}

TSavePreviewer::~TSavePreviewer() { m_worker.Stop(); }

void TSavePreviewer::Abort()
{
    m_worker.Abort();
    m_worker.Forget(); // whatever the aborted preview still says is dropped
    m_busy = false;
}

void TSavePreviewer::Wait() { m_worker.Wait(); }

std::uint64_t TSavePreviewer::Start(const TSavePreviewRequest& request)
{
    Abort();
    m_busy = true;
    // Request and Work are captured by value, so a later change to Work or to the dialog's options
    // does not reach a job that is already running.
    return m_worker.Start([this, request, work = Work](std::uint64_t generation, std::atomic<bool>& abort,
                                                       const TLatestJobWorker::TPost& post) {
        TSavePreview preview;
        try {
            preview = work(request, abort, [&](int percent) {
                // Runs on the worker; post hands the signal to the owner's side, tagged with this
                // job's generation.
                post([this, generation, percent] { emit Progress(generation, percent); });
            });
        } catch (const std::exception&) {
            preview = TSavePreview{}; // out of memory for a huge picture
        }
        if (abort.load())
            return; // aborted: a newer request or the dialog's end has taken over
        // Busy is cleared only here, on the owner's side, so it stays true until the result has
        // been delivered.
        post([this, generation, preview] {
            m_busy = false;
            emit Finished(generation, preview);
        });
    });
}

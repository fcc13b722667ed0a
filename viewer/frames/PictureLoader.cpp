#include "viewer/frames/PictureLoader.h"

#include "picture/ImageIO.h"
#include "viewer/core/DisplayTurn.h"

#include <exception>
#include <functional>

TPictureLoader::TPictureLoader(QObject* parent) : QObject(parent), m_worker(this) {}

TPictureLoader::~TPictureLoader() { m_worker.Stop(); }

void TPictureLoader::Abort() { m_worker.Abort(); }

void TPictureLoader::Wait() { m_worker.Wait(); }

std::uint64_t TPictureLoader::Generation() const { return m_worker.Generation(); }

std::uint64_t TPictureLoader::Start(const TPictureRequest& request)
{
    m_worker.Forget();
    m_busy = true;
    // What the worker tells goes back through the event queue and is dropped there when a newer
    // request has started meanwhile.
    return m_worker.Start([this, request](std::uint64_t generation, std::atomic<bool>& abort,
                                          const TLatestJobWorker::TPost& post) {
        const int index = request.Index;
        TLoadOptions options;
        options.Abort = &abort;
        options.OnProgress = [&](int percent) {
            post([this, generation, index, percent] { emit Progress(generation, index, percent); });
        };
        if (request.LivePreview)
            options.OnRowsTarget = [&](const QImage& bitmap) {
                post([this, generation, index, bitmap] { emit RowsTarget(generation, index, bitmap); });
            };
        if (request.NoteShown) {
            // Read here, not on the GUI thread: a header may hide behind megabytes of fill bytes.
            TShownJpeg shown = request.Jpeg ? NoteShownJpeg(request.Path) : TShownJpeg{request.Path, FileIdOf(request.Path)};
            post([this, generation, index, shown] { emit Noted(generation, index, shown); });
        }
        QImage bitmap;
        bool ok = false;
        try {
            ok = LoadImageFile(request.Path, bitmap, options) && !abort.load();
            if (ok && (request.Rotation != 0 || request.Flip || request.Mirror))
                bitmap = ApplyEntryTurn(bitmap, request.Rotation, request.Flip, request.Mirror);
            ok = ok && !bitmap.isNull() && !abort.load();
        } catch (const std::exception&) {
            ok = false; // out of memory for a huge picture counts as unreadable
        }
        if (!ok)
            bitmap = QImage();
        post([this, generation, index, ok, bitmap] {
            m_busy = false;
            emit Finished(generation, index, ok, bitmap);
        });
    });
}

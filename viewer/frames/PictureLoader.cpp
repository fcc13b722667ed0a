#include "viewer/frames/PictureLoader.h"

#include "picture/ImageIO.h"
#include "picture/PictureView.h"
#include "platform/Cpus.h"
#include "viewer/core/DisplayTurn.h"

#include <algorithm>
#include <exception>
#include <functional>

namespace {
// The picture as the entry shows it: turned and flipped as its request says.
QImage Turned(const QImage& picture, const TPictureRequest& request)
{
    if (request.Rotation == 0 && !request.Flip && !request.Mirror)
        return picture;
    const QImage turned = ApplyEntryTurn(picture, request.Rotation, request.Flip, request.Mirror);
    // The turn gives 24-bit pixels; a reduced picture goes back to those the view draws from.
    return picture.format() == turned.format() ? turned : turned.convertToFormat(picture.format());
}

// The reduction of a stored picture of Size whose stand-in is drawn as the view draws the whole
// picture fitted: the halved copy the view would draw from, at most an eighth; 1 for none.
int StandInDenominator(const TPictureRequest& request, QSize stored)
{
    const QSize size = request.Rotation % 2 != 0 ? stored.transposed() : stored;
    const QSize area = request.FitArea;
    if (request.SmallAt100 && size.width() <= area.width() && size.height() <= area.height())
        return 1;
    const double zoom = std::max(TPictureView::FitZoom(area, size), TPictureView::kMinZoom);
    return 1 << std::min(3, TPictureView::ReducedLevel(size, zoom));
}
} // namespace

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
    return m_worker.Start([this, request, hold = BeforeWhole](std::uint64_t generation, std::atomic<bool>& abort,
                                                              const TLatestJobWorker::TPost& post) mutable {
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
        const auto whole = [&] {
            QImage bitmap;
            if (hold)
                hold();
            bool ok = false;
            try {
                ok = LoadImageFile(request.Path, bitmap, options) && !abort.load();
                if (ok)
                    bitmap = Turned(bitmap, request);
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
        };
        if (request.FitArea.isEmpty() || request.LivePreview || !IsJpegFileName(request.Path)) {
            hold = nullptr;
            whole();
            return;
        }
        const auto standIn = [&] {
            QImage reduced;
            QSize size;
            try {
                if (!LoadJpegStandIn(request.Path, [&](QSize stored) { return StandInDenominator(request, stored); },
                                     reduced, size, options))
                    return;
                reduced = Turned(reduced, request);
            } catch (const std::exception&) {
                return; // the whole picture alone, then
            }
            if (reduced.isNull() || abort.load())
                return;
            if (request.Rotation % 2 != 0)
                size.transpose();
            post([this, generation, index, reduced, size] { emit StandIn(generation, index, reduced, size); });
        };
        // The stand-in first when both run on this thread.
        RunParts(2, std::min(2, UsableCpuCount()), [&](int part) { part == 0 ? standIn() : whole(); });
    });
}

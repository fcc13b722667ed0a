#include "viewer/frames/PictureLoader.h"

#include "formats/BitmapHelpers.h"
#include "picture/ImageIO.h"
#include "picture/PictureView.h"
#include "platform/Cpus.h"
#include "viewer/core/DisplayTurn.h"

#include <algorithm>
#include <exception>
#include <functional>

namespace {
// The picture as the entry shows it: turned and flipped as its request says. A reduced picture
// keeps the 32-bit pixels the view draws from: the same turn in one pass, without a 24-bit copy
// on either side of it.
QImage Turned(const QImage& picture, const TPictureRequest& request)
{
    if (request.Rotation == 0 && !request.Flip && !request.Mirror)
        return picture;
    QImage turned = picture.format() == QImage::Format_RGB32
        ? TurnBitmap(picture, request.Rotation, request.Flip, request.Mirror)
        : ApplyEntryTurn(picture, request.Rotation, request.Flip, request.Mirror);
    // The file's resolution goes with the picture, across and down swapped by a quarter turn.
    const bool quarter = request.Rotation % 2 != 0;
    turned.setDotsPerMeterX(quarter ? picture.dotsPerMeterY() : picture.dotsPerMeterX());
    turned.setDotsPerMeterY(quarter ? picture.dotsPerMeterX() : picture.dotsPerMeterY());
    return turned;
}

// The reduction of a stored picture of Size whose stand-in is drawn as the view draws the whole
// picture fitted: the halved copy the view would draw from, at most an eighth; 1 for none.
//
// Pixel i of the view's halved copies stands for the shown picture's pixels from d x i on (the last
// odd ones left out); pixel i of libjpeg's reduced decode for the stored picture's. Where the turn
// and flips run a stored side backwards, the two grids meet only when that side is a multiple of
// the reduction; otherwise the stand-in would stand half a pixel of its own beside the picture, and
// there is none.
int StandInDenominator(const TPictureRequest& request, QSize stored)
{
    const int r = ((request.Rotation % 4) + 4) % 4;
    const QSize size = r % 2 != 0 ? stored.transposed() : stored;
    const QSize area = request.FitArea;
    if (request.SmallAt100 && size.width() <= area.width() && size.height() <= area.height())
        return 1;
    const double zoom = std::max(TPictureView::FitZoom(area, size), TPictureView::kMinZoom);
    const int denominator = 1 << std::min(3, TPictureView::ReducedLevel(size, zoom));
    const bool acrossBackwards = request.Mirror != (r == 2 || r == 3);
    const bool downBackwards = request.Flip != (r == 1 || r == 2);
    if ((acrossBackwards && stored.width() % denominator != 0) || (downBackwards && stored.height() % denominator != 0))
        return 1;
    return denominator;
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
            int denominator = 1;
            try {
                const auto reduction = [&](QSize stored) { return denominator = StandInDenominator(request, stored); };
                if (!LoadJpegStandIn(request.Path, reduction, reduced, size, options))
                    return;
                reduced = Turned(reduced, request);
                if (request.Rotation % 2 != 0)
                    size.transpose();
                // The grid of the view's halved copy: a last pixel that stands for fewer of the
                // picture's than the others (an odd side) is left out, as the copy leaves it out
                // (keeping at least one).
                const QSize grid(std::max(1, size.width() / denominator), std::max(1, size.height() / denominator));
                if (grid != reduced.size())
                    reduced = reduced.copy(QRect(QPoint(0, 0), grid));
            } catch (const std::exception&) {
                return; // the whole picture alone, then
            }
            if (reduced.isNull() || abort.load())
                return;
            post([this, generation, index, reduced, size] { emit StandIn(generation, index, reduced, size); });
        };
        // The stand-in first when both run on this thread.
        RunParts(2, std::min(2, UsableCpuCount()), [&](int part) { part == 0 ? standIn() : whole(); });
    });
}

#include "compare/frames/ViewSynchronizer.h"

#include "picture/PictureView.h"

#include <QEvent>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

// A view this close to its place (in picture pixels) is left where it is.
constexpr double kSamePlace = 1e-6;

// Sets the flag for the lifetime of the object and restores what it was.
class TGuard {
public:
    explicit TGuard(bool& flag) : FFlag(flag), m_was(flag) { FFlag = true; }
    ~TGuard() { FFlag = m_was; }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

private:
    bool& FFlag;
    bool m_was;
};

} // namespace

TViewSynchronizer::TViewSynchronizer(QObject* parent) : QObject(parent) {}

void TViewSynchronizer::SetViews(const std::vector<TPictureView*>& views)
{
    for (const TPane& pane : m_views)
        if (pane.View) {
            disconnect(pane.View, nullptr, this, nullptr);
            pane.View->viewport()->removeEventFilter(this);
        }
    m_views.clear();
    m_views.reserve(views.size());
    for (TPictureView* view : views) {
        const int k = static_cast<int>(m_views.size());
        TPane pane;
        pane.View = view;
        if (view) {
            connect(view, &TPictureView::ViewChanged, this, [this, k] { OnViewChanged(k); });
            // A new size of the pane shows another spot under its middle, often with no change signal.
            view->viewport()->installEventFilter(this);
        }
        m_views.push_back(pane);
        Remember(k);
    }
}

void TViewSynchronizer::SetLoading(int k, bool loading)
{
    if (k >= 0 && k < PaneCount())
        m_views[k].Loading = loading;
}

void TViewSynchronizer::Remember(int j)
{
    TPane& pane = m_views[j];
    const TPictureView* view = pane.View.data();
    if (!view)
        return;
    pane.GivenZoom = view->Zoom();
    pane.PictureKey = view->Bitmap().cacheKey();
    pane.Area = view->viewport()->size();
    pane.Place = QPointF(view->ViewX(), view->ViewY());
}

void TViewSynchronizer::RememberAll()
{
    for (int j = 0; j < PaneCount(); ++j)
        Remember(j);
}

// Whether pane k's view changed by the user's hand (a scroll or a zoom) rather than by a new
// picture, a new size or the reading of a picture.
bool TViewSynchronizer::MovedByUser(int k) const
{
    const TPane& pane = m_views[k];
    const TPictureView* view = pane.View.data();
    return view && !pane.Loading && view->Bitmap().cacheKey() == pane.PictureKey
        && view->viewport()->size() == pane.Area;
}

// Pane k back on its shared point at the zoom it was given; the shared centre stays.
void TViewSynchronizer::Replace(int k)
{
    TGuard guard(m_busy);
    SyncPaneViewZoom(k, m_views[k].GivenZoom);
    RecordLastCentre(k);
}

bool TViewSynchronizer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && !m_busy)
        for (int k = 0; k < PaneCount(); ++k)
            if (m_views[k].View && m_views[k].View->viewport() == watched) {
                Replace(k);
                break;
            }
    return QObject::eventFilter(watched, event);
}

TPictureView* TViewSynchronizer::View(int k) const
{
    return k >= 0 && k < PaneCount() ? m_views[k].View.data() : nullptr;
}

QPoint TViewSynchronizer::Offset(int k) const
{
    return k >= 0 && k < PaneCount() ? m_views[k].Offset : QPoint();
}

void TViewSynchronizer::SetOffset(int k, const QPoint& offset)
{
    // Offsets beyond any picture's size are kept at that size, so that the arithmetic on them stays
    // in range whatever a comparison file held.
    constexpr int kFar = 1 << 20;
    if (k >= 0 && k < PaneCount())
        m_views[k].Offset = QPoint(std::clamp(offset.x(), -kFar, kFar), std::clamp(offset.y(), -kFar, kFar));
}

QPoint TViewSynchronizer::LastCentre(int k) const
{
    return k >= 0 && k < PaneCount() ? m_views[k].LastCentre : QPoint();
}

void TViewSynchronizer::SetLastCentre(int k, const QPoint& centre)
{
    if (k >= 0 && k < PaneCount())
        m_views[k].LastCentre = centre;
}

QPoint TViewSynchronizer::MiddlePoint(int k) const
{
    const TPictureView* view = View(k);
    if (!view)
        return {};
    const QSize area = view->viewport()->size();
    return {view->XScr2Bmp(area.width() / 2), view->YScr2Bmp(area.height() / 2)};
}

void TViewSynchronizer::RecordLastCentre(int k)
{
    if (View(k))
        m_views[k].LastCentre = MiddlePoint(k);
}

void TViewSynchronizer::RecordAllLastCentres()
{
    for (int j = 0; j < PaneCount(); ++j)
        RecordLastCentre(j);
}

std::vector<QSize> TViewSynchronizer::PictureSizes() const
{
    std::vector<QSize> sizes;
    sizes.reserve(m_views.size());
    for (const TPane& pane : m_views)
        sizes.push_back(pane.View ? PaneSize(pane.View->Bitmap().size()) : QSize());
    return sizes;
}

bool TViewSynchronizer::CtrlDown() const
{
    if (FCtrlQuery)
        return FCtrlQuery();
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
}

void TViewSynchronizer::CaptureSharedView(int k)
{
    const TPictureView* view = View(k);
    if (!view)
        return;
    m_centre = ::CaptureSharedView(MiddlePoint(k), view->Bitmap().size(), m_views[k].Offset);
}

void TViewSynchronizer::SyncPaneView(int j)
{
    if (const TPictureView* view = View(j))
        SyncPaneViewZoom(j, view->Zoom());
}

void TViewSynchronizer::SyncPaneViewZoom(int j, double zoom)
{
    TPictureView* view = View(j);
    if (!view)
        return;
    TGuard guard(m_busy);
    const QPoint target = SharedPoint(m_centre, view->Bitmap().size(), m_views[j].Offset);
    // A zoom it already has is not set again: zooming about the middle would still nudge the view by a
    // rounding error, and every nudge is a change event and a repaint.
    if (std::clamp(zoom, view->MinZoom(), TPictureView::kMaxZoom) != view->Zoom())
        view->SetZoom(zoom);
    // The middle pixel's centre onto the target pixel's centre: the view's mapping moves one to one with
    // its offset, so one shift places it (the view then keeps it within its scroll range).
    const QSize area = view->viewport()->size();
    const QPointF at = view->ScreenToBitmapF(QPointF(area.width() / 2 + 0.5, area.height() / 2 + 0.5));
    const double dx = target.x() + 0.5 - at.x();
    const double dy = target.y() + 0.5 - at.y();
    if (std::abs(dx) > kSamePlace || std::abs(dy) > kSamePlace)
        view->SetViewXY(view->ViewX() + dx, view->ViewY() + dy);
    else
        view->SetViewXY(view->ViewX(), view->ViewY()); // only kept within the scroll range of its size
    Remember(j);
}

void TViewSynchronizer::OnViewChanged(int k)
{
    if (m_busy)
        return;
    TPictureView* view = View(k);
    if (!view)
        return;
    if (!MovedByUser(k)) {
        // A new picture, a new size or a picture still coming: the pane is placed, not read.
        Replace(k);
        return;
    }
    if (view->Zoom() != m_views[k].GivenZoom) {
        // The pane zoomed on its own (a click or a key on it): its zoom becomes the shared one, about
        // the spot it now shows.
        const std::vector<QSize> sizes = PictureSizes();
        const int position = PositionForZoom(view->Zoom(), sizes[k], sizes);
        {
            TGuard guard(m_busy);
            CaptureSharedView(k);
            SyncAllZoom(position);
            RecordAllLastCentres();
        }
        emit ZoomPositionChanged(position);
        return;
    }
    if (QPointF(view->ViewX(), view->ViewY()) == m_views[k].Place)
        return; // where it was left
    ViewChange(k);
}

void TViewSynchronizer::ViewChange(int k)
{
    if (m_busy)
        return;
    TGuard guard(m_busy);
    if (!View(k)) {
        // The centre is the window's: every pane is placed on it and none is read back (a pane may
        // hold a picture that is still coming, or one too small to reach the spot).
        for (int j = 0; j < PaneCount(); ++j)
            SyncPaneView(j);
    } else if (!CtrlDown()) {
        CaptureSharedView(k);
        for (int j = 0; j < PaneCount(); ++j)
            if (j != k)
                SyncPaneView(j);
    } else if (m_views[k].LastCentre.x() != 0) {
        // A pane without a last centre (freshly cleared) takes no offset from this change.
        m_views[k].Offset += MiddlePoint(k) - m_views[k].LastCentre;
    }
    RememberAll();
    RecordAllLastCentres();
}

void TViewSynchronizer::SyncAllZoom(int position)
{
    m_position = position;
    const std::vector<int> zooms = SharedZooms(position, PictureSizes());
    for (int j = 0; j < PaneCount(); ++j)
        SyncPaneViewZoom(j, zooms[j]);
}

void TViewSynchronizer::ApplyZoom(int position)
{
    TGuard guard(m_busy);
    SyncAllZoom(position);
    RememberAll();
    // A zoom moves every pane's middle (a view at its scroll limit, a picture smaller than its view); a
    // Ctrl drag afterwards must measure from where the pane now stands, not from before the zoom.
    RecordAllLastCentres();
}

std::optional<int> TViewSynchronizer::Fit()
{
    const TPictureView* first = View(0);
    if (!first)
        return std::nullopt;
    const std::optional<int> position = FitPosition(PictureSizes(), first->maximumViewportSize());
    if (!position)
        return std::nullopt;
    const int clamped = ClampZoomPosition(*position);
    ApplyZoom(clamped);
    emit ZoomPositionChanged(clamped);
    return clamped;
}

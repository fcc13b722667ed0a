/*
 * Shows a picture in a scrollable, zoomable viewport. A zoom percentage and a view origin
 * (m_viewX, m_viewY, in bitmap pixels) map bitmap points to screen points, and a picture smaller
 * than the viewport is centred by OffsetX and OffsetY. ApplyView is the one path that changes zoom
 * or origin: it clamps them, keeps the scroll bars in step, and then either scrolls what is drawn
 * or repaints. At a scale of 1 or more Paint draws the bitmap by nearest neighbour; below that it
 * draws smoothly from halved copies, which Halve builds on demand and which are kept by cacheKey
 * for recently shown bitmaps. A bitmap still being decoded is drawn only up to its valid rows, and
 * mouse presses select, drag or zoom according to m_mouseInteract.
 */
#include "picture/PictureView.h"

#include "formats/BitmapHelpers.h"
#include "metadata/NumText.h"
#include "picture/ImageIO.h"
#include "platform/Cpus.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QTransform>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// The click zoom steps below 100 percent, in ascending order; from 100 upward ClickZoomStep moves
// in steps of 100 instead. The static_assert ties the first step to kLeastClickZoom, the floor of
// click zooming.
constexpr int kClickSteps[] = {2, 5, 10, 25, 33, 50, 75, 100};
static_assert(kClickSteps[0] == TPictureView::kLeastClickZoom);

// A NaN or infinite zoom gives 100; std::clamp would pass a NaN through unchanged.
double ClampZoom(double zoom, double least = TPictureView::kMinZoom)
{
    if (!std::isfinite(zoom))
        return 100;
    return std::clamp(zoom, least, TPictureView::kMaxZoom);
}

// A shift of this many screen pixels moves whole pixels only, so the drawn pixels can be moved instead of redrawn.
bool IsWholeShift(double shift)
{
    // Within 1e-6 of a whole number, so 3.0000001 passes and 2.5 does not; the size bound keeps
    // the later lround within int.
    return std::abs(shift - std::round(shift)) < 1e-6 && std::abs(shift) < 1e6;
}

// Averages the 2 x 2 blocks of Source into rows First .. Last - 1 of the 32-bit picture at Out (OutStride bytes a
// row), Bytes bytes a source pixel: blue, green, red and, with 4, alpha or padding. Opaque sets the alpha byte.
template <int Bytes>
void HalveRowsOf(const QImage& source, uchar* out, qsizetype outStride, int width, bool opaque, int first, int last)
{
    // For 4-byte sources that are not opaque, the alpha byte is averaged by the channel loop like
    // the others.
    const quint32 alpha = opaque ? 0xFF000000u : 0;
    for (int y = first; y < last; ++y) {
        // Output row y averages source rows 2y and 2y+1.
        const uchar* a = source.constScanLine(2 * y);
        const uchar* b = source.constScanLine(2 * y + 1);
        auto* row = reinterpret_cast<quint32*>(out + y * outStride);
        // Each output pixel consumes two source pixels from each of the two rows.
        for (int x = 0; x < width; ++x, a += 2 * Bytes, b += 2 * Bytes) {
            quint32 pixel = alpha;
            // Each channel is the mean of four with +2 for rounding to nearest: for example, 10,
            // 11, 11 and 12 give (44 + 2) >> 2 = 11. Channel c lands in byte c of the 32-bit word.
            for (int c = 0; c < Bytes; ++c)
                pixel |= quint32((a[c] + a[c + Bytes] + b[c] + b[c + Bytes] + 2) >> 2) << (8 * c);
            row[x] = pixel;
        }
    }
}

// Dispatches a runtime byte count to a template instance so that the inner channel loop has a
// constant bound. Any count other than 3 takes the 4-byte path.
void HalveRows(const QImage& source, int bytes, uchar* out, qsizetype outStride, int width, bool opaque, int first,
               int last)
{
    if (bytes == 3)
        HalveRowsOf<3>(source, out, outStride, width, opaque, first, last);
    else
        HalveRowsOf<4>(source, out, outStride, width, opaque, first, last);
}

// The picture at half its size (rounded down), 32-bit: each pixel the mean of a 2 x 2 block, an odd last column
// or row left out. Large pictures are shared among a few threads.
QImage Halve(const QImage& from)
{
    QImage converted;
    const QImage* source = &from;
    int bytes = 4;
    QImage::Format format = QImage::Format_RGB32;
    // BGR888 is read in place at 3 bytes a pixel and written as RGB32. Premultiplied ARGB is
    // averaged as it is, and any other format is converted first, to premultiplied alpha when it
    // has alpha, so that averaging blends the colours by their coverage.
    if (from.format() == QImage::Format_BGR888) {
        bytes = 3;
    } else if (from.format() == QImage::Format_ARGB32_Premultiplied) {
        format = from.format();
    } else if (from.format() != QImage::Format_RGB32) {
        format = from.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        converted = from.convertToFormat(format);
        source = &converted;
    }
    // Sizes are at least 1: a 5 x 3 picture gives 2 x 1, and a 1 x 7 picture gives 1 x 3 through
    // the scaled fallback below.
    const int width = std::max(1, from.width() / 2);
    const int rows = std::max(1, from.height() / 2);
    // Pictures less than two pixels wide or high, and failed conversions, go through
    // QImage::scaled; a null source then gives a null result.
    if (source->isNull() || from.width() < 2 || from.height() < 2)
        return source->scaled(width, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage result = NewBitmap(width, rows, format);
    if (result.isNull())
        return result;
    // Every thread writes through this one pointer, so none of them detaches the result.
    uchar* const out = result.bits();
    const qsizetype stride = result.bytesPerLine();
    const bool opaque = format == QImage::Format_RGB32;
    // The thread count is one per million output pixels, at least 1 and at most UsableCpuCount
    // clamped to 1..4. For example, a 3000 x 2000 result (6M pixels) asks for 6 and is capped at 4
    // or fewer.
    constexpr qint64 kPixelsPerThread = 1'000'000;
    const int threads = static_cast<int>(std::clamp<qint64>(qint64(rows) * width / kPixelsPerThread, 1,
                                                           std::clamp(UsableCpuCount(), 1, 4)));
    RunParts(threads, threads, [&](int t) {
        // Part t takes rows rows*t/threads up to rows*(t+1)/threads, so the parts tile the rows
        // without overlap: 7 rows on 3 threads give 0-2, 2-4 and 4-7.
        HalveRows(*source, bytes, out, stride, width, opaque, rows * t / threads, rows * (t + 1) / threads);
    });
    return result;
}
} // namespace

TPictureView::TPictureView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Strong focus lets key events reach keyPressEvent. Mouse tracking makes mouseMoveEvent report
    // BitmapMouseMove with no button held.
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    // Every pixel of the viewport is drawn by the paint routine.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // No auto-fill, because Paint fills the uncovered part of each exposed rectangle itself.
    viewport()->setAutoFillBackground(false);
}

TPictureView::~TPictureView() = default;

void TPictureView::SetBitmap(QImage bitmap)
{
    ShowBitmap(std::move(bitmap), false, 0);
}

void TPictureView::SetPartialBitmap(const QImage& bitmap, int validRows)
{
    ShowBitmap(bitmap, true, validRows);
}

// ShowBitmap first empties the bitmap and drops any earlier reduced picture and its halved copies.
// A null reduced picture or an empty size leaves the view empty.
void TPictureView::SetStandIn(const QImage& reduced, QSize size)
{
    ShowBitmap(QImage(), false, 0);
    if (reduced.isNull() || size.isEmpty())
        return;
    m_standIn = reduced;
    m_standInSize = size;
    // Rerun after the members are set so that the view is clamped and the scroll bars are set
    // again.
    ApplyView(m_zoom, m_viewX, m_viewY);
}

void TPictureView::ShowBitmap(QImage bitmap, bool partial, int validRows)
{
    m_standIn = QImage();
    m_standInLevels.clear();
    // The halved copies of the bitmap shown so far are kept for its return.
    if (!m_levels.empty() && m_levelsKey == m_bitmap.cacheKey()) {
        std::erase_if(m_recentLevels, [&](const TLevelSet& set) { return set.Key == m_levelsKey; });
        m_recentLevels.insert(m_recentLevels.begin(), TLevelSet {m_levelsKey, std::move(m_levels)});
    }
    m_levels.clear();
    m_bitmap = std::move(bitmap);
    m_partial = partial;
    m_validRows = std::clamp(validRows, 0, m_bitmap.height());
    // The key is recorded for a partial bitmap too, but a partial bitmap never takes saved copies
    // back: its rows are still changing.
    m_levelsKey = m_bitmap.cacheKey();
    if (!m_partial) {
        const auto found = std::find_if(m_recentLevels.begin(), m_recentLevels.end(),
                                        [&](const TLevelSet& set) { return set.Key == m_levelsKey; });
        if (found != m_recentLevels.end()) {
            m_levels = std::move(found->Levels);
            m_recentLevels.erase(found);
        }
    }
    // The list holds at most kKeptLevelSets - 1 entries besides the current set; the oldest, at
    // the back, are dropped.
    if (m_recentLevels.size() > kKeptLevelSets - 1)
        m_recentLevels.resize(kKeptLevelSets - 1);
    // Every new bitmap starts unselected, and SelectionChanged is emitted each time.
    m_selection = QRect();
    ApplyView(m_zoom, m_viewX, m_viewY);
    viewport()->update();
    emit SelectionChanged();
}

void TPictureView::SetValidRows(int rows)
{
    if (!m_partial)
        return;
    rows = std::clamp(rows, 0, m_bitmap.height());
    if (rows == m_validRows)
        return;
    // Only the band between the old and the new valid-row counts is repainted, whether rows are
    // added or removed.
    const int from = std::min(rows, m_validRows);
    const int to = std::max(rows, m_validRows);
    m_validRows = rows;
    // One screen row more on each side for the rounding of the mapping.
    const int top = std::max(0, YBmp2Scr(from) - 1);
    const int bottom = std::min(ViewSize().height(), YBmp2Scr(to) + 2);
    if (bottom > top)
        viewport()->update(QRect(0, top, ViewSize().width(), bottom - top));
}

void TPictureView::Update()
{
    // An edit in place may keep the bitmap's cacheKey (pixels written through pointers taken earlier), so its
    // halved copies are dropped by key too.
    const qint64 key = m_bitmap.cacheKey();
    // Removes the copies under the bitmap's present key and under the key last recorded, so that
    // neither can be taken back by ShowBitmap.
    std::erase_if(m_recentLevels, [&](const TLevelSet& set) { return set.Key == key || set.Key == m_levelsKey; });
    m_levels.clear();
    m_levelsKey = key;
    // The selection is clipped to the bitmap, in case its size changed.
    m_selection = m_selection.intersected(m_bitmap.rect());
    ApplyView(m_zoom, m_viewX, m_viewY);
    viewport()->update();
}

// Used after the transforms replace m_bitmap; they clear the selection first, hence the signal.
void TPictureView::BitmapChanged()
{
    m_levels.clear();
    m_levelsKey = m_bitmap.cacheKey();
    ApplyView(m_zoom, m_viewX, m_viewY);
    viewport()->update();
    emit SelectionChanged();
}

void TPictureView::SetBackground(const QColor& colour)
{
    m_background = colour;
    viewport()->update();
}

QSize TPictureView::ViewSize() const
{
    return viewport()->size();
}

double TPictureView::OffsetX() const
{
    const double w = ShownWidth();
    const int view = ViewSize().width();
    // Half the spare width rounded down to a whole screen column. For example, view 801 and shown
    // width 400.5 give floor(200.25) = 200. A picture as wide as the view or wider gets 0.
    return w < view ? std::floor((view - w) / 2) : 0;
}

double TPictureView::OffsetY() const
{
    const double h = ShownHeight();
    const int view = ViewSize().height();
    return h < view ? std::floor((view - h) / 2) : 0;
}

void TPictureView::ClampView()
{
    const QSize view = ViewSize();
    const double s = Scale();
    const QSize size = PictureSize();
    // The largest origin leaves the viewport's width in bitmap pixels before the picture's end.
    // For example, picture 1000, viewport 400 at scale 2 gives 800. A picture smaller than the
    // view gives 0.
    const double maxX = std::max(0.0, size.width() - view.width() / s);
    const double maxY = std::max(0.0, size.height() - view.height() / s);
    // A non-finite origin resets to 0.
    m_viewX = std::isfinite(m_viewX) ? std::clamp(m_viewX, 0.0, maxX) : 0;
    m_viewY = std::isfinite(m_viewY) ? std::clamp(m_viewY, 0.0, maxY) : 0;
}

void TPictureView::SyncScrollBars()
{
    // Setting a bar's range or value can call back into scrollContentsBy or resizeEvent; the flag
    // stops that from re-entering.
    if (m_syncing)
        return;
    m_syncing = true;
    // Showing or hiding a scroll bar changes the viewport, so repeat until it stays.
    for (int pass = 0; pass < 3; ++pass) {
        const QSize view = ViewSize();
        ClampView();
        const double s = Scale();
        const double w = ShownWidth();
        const double h = ShownHeight();
        QScrollBar* hbar = horizontalScrollBar();
        QScrollBar* vbar = verticalScrollBar();
        // Bars work in screen pixels: the range is the shown size rounded up minus the view, e.g.
        // 1000.4 shown in 400 gives 601. The value is the origin times the scale.
        hbar->setRange(0, w > view.width() ? static_cast<int>(std::ceil(w)) - view.width() : 0);
        hbar->setPageStep(std::max(1, view.width()));
        hbar->setSingleStep(std::max(1, view.width() / 10));
        hbar->setValue(static_cast<int>(std::lround(m_viewX * s)));
        vbar->setRange(0, h > view.height() ? static_cast<int>(std::ceil(h)) - view.height() : 0);
        vbar->setPageStep(std::max(1, view.height()));
        vbar->setSingleStep(std::max(1, view.height() / 10));
        vbar->setValue(static_cast<int>(std::lround(m_viewY * s)));
        // Stops once a pass leaves the viewport's size unchanged; three passes at most.
        if (ViewSize() == view)
            break;
    }
    m_syncing = false;
}

void TPictureView::ApplyView(double zoom, double viewX, double viewY)
{
    const double oldZoom = m_zoom;
    const double oldX = m_viewX;
    const double oldY = m_viewY;
    // The old offsets are taken before anything changes, since the shift to scroll by needs both
    // the origin's move and the change of centring.
    const double oldOffX = OffsetX();
    const double oldOffY = OffsetY();
    // This is the member ClampZoom, so m_minZoom is the floor here.
    m_zoom = ClampZoom(zoom);
    m_viewX = viewX;
    m_viewY = viewY;
    ClampView();
    SyncScrollBars();
    // When nothing changed, nothing is repainted and no signal is emitted.
    if (m_zoom == oldZoom && m_viewX == oldX && m_viewY == oldY)
        return;
    const double s = Scale();
    // For example, the origin moving from 10 to 12 at scale 2 with the offsets unchanged gives dx
    // = -4, and the drawn pixels move 4 columns left.
    const double dx = (oldX - m_viewX) * s + (OffsetX() - oldOffX);
    const double dy = (oldY - m_viewY) * s + (OffsetY() - oldOffY);
    // A pure scroll by whole pixels moves what is drawn and paints only the uncovered strip.
    if (m_zoom == oldZoom && IsWholeShift(dx) && IsWholeShift(dy))
        viewport()->scroll(static_cast<int>(std::lround(dx)), static_cast<int>(std::lround(dy)));
    else
        viewport()->update();
    // ZoomChanged is emitted only on a real change; ViewChanged is emitted on any change.
    if (m_zoom != oldZoom)
        emit ZoomChanged(m_zoom);
    emit ViewChanged();
}

// Floors at m_minZoom, where the free function's default floor is kMinZoom.
double TPictureView::ClampZoom(double zoom) const { return ::ClampZoom(zoom, m_minZoom); }

void TPictureView::SetMinZoom(double zoom)
{
    // Kept within kLeastZoom..kMaxZoom; a non-finite value resets to kMinZoom. A current zoom
    // below the new floor is raised at once.
    m_minZoom = std::isfinite(zoom) ? std::clamp(zoom, kLeastZoom, kMaxZoom) : kMinZoom;
    if (m_zoom < m_minZoom)
        SetZoom(m_minZoom);
}

void TPictureView::SetZoom(double zoom)
{
    const QSize view = ViewSize();
    // Zooms about the viewport's centre.
    ZoomAt(QPoint(static_cast<int>(RoundHalfEven(view.width() / 2.0)),
                  static_cast<int>(RoundHalfEven(view.height() / 2.0))),
           zoom);
}

void TPictureView::ZoomAt(const QPoint& screen, double zoom)
{
    const QPointF fixed = ScreenToBitmapF(screen);
    const double oldZoom = m_zoom;
    // m_zoom holds the new zoom only while Scale and the offsets are worked out for it. It is then
    // restored, so that ApplyView still sees the old zoom, emits ZoomChanged and repaints.
    m_zoom = ClampZoom(zoom);
    // The offsets of a centred picture depend on the new zoom.
    const double s = Scale();
    // Keeps the bitmap point under Screen in place. For example, bitmap x 50 under screen x 200 at
    // new scale 2 with offset 0 gives origin -50, which ClampView then raises to 0.
    const double viewX = fixed.x() - (screen.x() - OffsetX()) / s;
    const double viewY = fixed.y() - (screen.y() - OffsetY()) / s;
    const double newZoom = m_zoom;
    m_zoom = oldZoom;
    ApplyView(newZoom, viewX, viewY);
}

double TPictureView::FitZoom(QSize area, QSize size)
{
    if (size.isEmpty())
        return 100;
    // The largest whole percentage at which the picture fits, worked out in whole numbers (the
    // shown size of a whole percentage is exact, see ShownWidth).
    return static_cast<double>(std::min(100 * static_cast<qint64>(std::max(area.width(), 0)) / size.width(),
                                        100 * static_cast<qint64>(std::max(area.height(), 0)) / size.height()));
}

int TPictureView::ReducedLevel(QSize size, double zoom)
{
    const double scale = zoom / 100;
    int level = 0;
    // Counts the halvings whose scale is still at least the drawn scale, while both sides stay at
    // least one pixel. Zoom 30 gives level 1 (0.5 ≥ 0.3, 0.25 < 0.3); zoom 25 gives level 2,
    // exactly the drawn size.
    while (std::pow(0.5, level + 1) >= scale && (size.width() >> (level + 1)) > 0 && (size.height() >> (level + 1)) > 0)
        ++level;
    return level;
}

void TPictureView::Fit()
{
    if (PictureSize().isEmpty()) {
        ApplyView(100, 0, 0);
        return;
    }
    // Fitting needs no scroll bars, so the whole area counts.
    ApplyView(FitZoom(maximumViewportSize(), PictureSize()), 0, 0);
}

double TPictureView::WheelZoomStep(int zoom, bool zoomIn)
{
    double z;
    if (zoomIn)
        z = zoom >= 85 && zoom <= 99 ? 100 : static_cast<double>(RoundHalfEven(zoom * 1.25));
    else
        z = zoom >= 101 && zoom <= 115 ? 100 : static_cast<double>(RoundHalfEven(zoom / 1.25));
    // Clamped with kMinZoom as the floor, not the view's m_minZoom.
    return ::ClampZoom(z);
}

double TPictureView::ClickZoomStep(double zoom, bool zoomOut)
{
    double z;
    if (!zoomOut) {
        // Zooming in: from 100 upward add 100; below 100 take the next larger step, or 100 if
        // none. For example, 30 gives 33, and 80 gives 100.
        if (zoom >= 100) {
            z = zoom + 100;
        } else {
            z = 100;
            for (int step : kClickSteps)
                if (step > zoom) {
                    z = step;
                    break;
                }
        }
    } else if (zoom >= 200) {
        z = zoom - 100;
    } else {
        // Zooming out: from 200 upward subtract 100; below that take the largest step under the
        // zoom, or the first step if none. For example, 150 gives 100, 100 gives 75, and 2 stays
        // 2.
        z = kClickSteps[0];
        for (int step : kClickSteps)
            if (step < zoom)
                z = step;
    }
    return ::ClampZoom(z, kLeastClickZoom);
}

void TPictureView::SetViewXY(double x, double y)
{
    ApplyView(m_zoom, x, y);
}

QPointF TPictureView::ScreenToBitmapF(const QPointF& screen) const
{
    const double s = Scale();
    // This mapping and BitmapToScreenF are exact inverses of each other.
    return {(screen.x() - OffsetX()) / s + m_viewX, (screen.y() - OffsetY()) / s + m_viewY};
}

QPointF TPictureView::BitmapToScreenF(const QPointF& bitmap) const
{
    const double s = Scale();
    return {OffsetX() + (bitmap.x() - m_viewX) * s, OffsetY() + (bitmap.y() - m_viewY) * s};
}

int TPictureView::XScr2Bmp(int x) const
{
    // Maps the centre of the screen column, so the result is the bitmap pixel covering that
    // centre. At scale 2 with offset and origin 0, column 3 gives floor(1.75) = 1.
    return static_cast<int>(std::floor(ScreenToBitmapF(QPointF(x + 0.5, 0)).x()));
}

int TPictureView::YScr2Bmp(int y) const
{
    return static_cast<int>(std::floor(ScreenToBitmapF(QPointF(0, y + 0.5)).y()));
}

int TPictureView::XBmp2Scr(int x) const
{
    // The screen column holding the left edge of bitmap pixel X, rounded down.
    return static_cast<int>(std::floor(BitmapToScreenF(QPointF(x, 0)).x()));
}

int TPictureView::YBmp2Scr(int y) const
{
    return static_cast<int>(std::floor(BitmapToScreenF(QPointF(0, y)).y()));
}

QRectF TPictureView::PictureRect() const
{
    const QPointF topLeft = BitmapToScreenF(QPointF(0, 0));
    return {topLeft, QSizeF(ShownWidth(), ShownHeight())};
}

void TPictureView::SetSelection(const QRect& rect)
{
    // Normalized and clipped to the picture. An unchanged result repaints nothing and emits
    // nothing.
    const QRect r = rect.normalized().intersected(QRect(QPoint(0, 0), PictureSize()));
    if (r == m_selection)
        return;
    m_selection = r;
    viewport()->update();
    emit SelectionChanged();
}

void TPictureView::Deselect()
{
    SetSelection(QRect());
}

void TPictureView::DoProgress(int percent)
{
    emit Progress(percent);
    if (m_progress)
        m_progress(percent);
}

bool TPictureView::Rotate(int quarterTurns)
{
    // Normalizes any count to 0..3: -1 gives 3, and 5 gives 1.
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (Aborting() || m_bitmap.isNull() || m_partial)
        return false;
    if (turns == 0)
        return true;
    DoProgress(0);
    // A 24-bit BGR888 bitmap is turned by TurnBitmap; any other format goes through a QTransform
    // rotation of 90 degrees per turn.
    m_bitmap = m_bitmap.format() == QImage::Format_BGR888 ? TurnBitmap(m_bitmap, turns, false, false)
                                                        : m_bitmap.transformed(QTransform().rotate(90.0 * turns));
    DoProgress(100);
    m_selection = QRect();
    BitmapChanged();
    return true;
}

bool TPictureView::Flip(bool horizontal, bool vertical)
{
    if (Aborting() || m_bitmap.isNull() || m_partial)
        return false;
    if (!horizontal && !vertical)
        return true;
    DoProgress(0);
    m_bitmap.mirror(horizontal, vertical);
    DoProgress(100);
    m_selection = QRect();
    BitmapChanged();
    return true;
}

bool TPictureView::Resample(int width, int height)
{
    if (Aborting() || m_bitmap.isNull() || m_partial || width <= 0 || height <= 0)
        return false;
    DoProgress(0);
    const QImage::Format format = m_bitmap.format();
    QImage scaled = m_bitmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return false;
    // Smooth scaling may return another format, so the result is converted back to keep the
    // bitmap's format.
    m_bitmap = scaled.format() == format ? std::move(scaled) : scaled.convertToFormat(format);
    DoProgress(100);
    m_selection = QRect();
    BitmapChanged();
    return true;
}

const QImage& TPictureView::LevelFor(double scale, double& levelScale)
{
    // The smallest halved copy still at least as large as the drawn picture: smooth drawing from it reads
    // every source pixel's neighbourhood without touching the full bitmap.
    const int level = ReducedLevel(m_bitmap.size(), scale * 100);
    // LevelScale stays 1 when the full bitmap is drawn.
    levelScale = 1;
    if (level == 0)
        return m_bitmap;
    // A bitmap edited through the non-const Bitmap() has a new cacheKey, and so needs new copies.
    if (m_levelsKey != m_bitmap.cacheKey()) {
        m_levels.clear();
        m_levelsKey = m_bitmap.cacheKey();
    }
    while (static_cast<int>(m_levels.size()) < level)
        m_levels.push_back(Halve(m_levels.empty() ? m_bitmap : m_levels.back()));
    const QImage& image = m_levels[level - 1];
    // The true ratio after rounding down: a 1001-wide bitmap's first level is 500 wide, giving
    // 0.4995.
    levelScale = static_cast<double>(image.width()) / m_bitmap.width();
    return image;
}

const QImage& TPictureView::StandInLevelFor(double scale)
{
    // The stand-in is itself one of the picture's halved copies, or near it; coarser ones are halved from it.
    const QSize size = PictureSize();
    // How many halvings the reduced picture lies below full size, rounded. For example, 4000 wide
    // against 1000 gives log2 4 = 2.
    const int own = std::max(0, static_cast<int>(std::lround(std::log2(static_cast<double>(size.width()) / m_standIn.width()))));
    const int wanted = ReducedLevel(size, scale * 100) - own;
    if (wanted <= 0)
        return m_standIn;
    while (static_cast<int>(m_standInLevels.size()) < wanted) {
        const QImage& from = m_standInLevels.empty() ? m_standIn : m_standInLevels.back();
        // Stops halving once a side would fall below one pixel. Fewer copies than wanted then
        // serve, the coarsest one made.
        if (from.width() < 2 || from.height() < 2)
            break;
        m_standInLevels.push_back(Halve(from));
    }
    const int have = std::min(wanted, static_cast<int>(m_standInLevels.size()));
    return have == 0 ? m_standIn : m_standInLevels[have - 1];
}

// Draws bitmap pixels X0..X1 - 1, Y0..Y1 - 1 from Level, a reduced copy of the picture, smoothly.
void TPictureView::DrawReduced(QPainter& painter, const QImage& level, int x0, int y0, int x1, int y1)
{
    const QSize size = PictureSize();
    // One ratio per axis, because halving rounds each side down separately.
    const double ls = static_cast<double>(level.width()) / size.width();
    const double lsy = static_cast<double>(level.height()) / size.height();
    // One level pixel more on each side keeps the filtering continuous across exposed strips.
    const int lx0 = std::max(0, static_cast<int>(std::floor(x0 * ls)) - 1);
    const int ly0 = std::max(0, static_cast<int>(std::floor(y0 * lsy)) - 1);
    const int lx1 = std::min(level.width(), static_cast<int>(std::ceil(x1 * ls)) + 1);
    const int ly1 = std::min(level.height(), static_cast<int>(std::ceil(y1 * lsy)) + 1);
    // The widened level rectangle is mapped back to bitmap coordinates, then to the screen.
    const QRectF target(BitmapToScreenF(QPointF(lx0 / ls, ly0 / lsy)), BitmapToScreenF(QPointF(lx1 / ls, ly1 / lsy)));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, level, QRectF(lx0, ly0, lx1 - lx0, ly1 - ly0));
}

void TPictureView::Paint(QPainter& painter, const QRect& exposed)
{
    painter.save();
    painter.setClipRect(exposed);
    QRectF picture = PictureRect();
    // A partial bitmap covers only its valid rows.
    const bool standIn = HasStandIn();
    // Bitmap rows that may be drawn: the reduced picture's full height, a partial bitmap's valid
    // rows, or every row.
    const int rowsEnd = standIn ? m_standInSize.height() : m_partial ? m_validRows : m_bitmap.height();
    if (m_partial)
        picture.setBottom(BitmapToScreenF(QPointF(0, rowsEnd)).y());
    // Only what the picture leaves uncovered gets the background.
    const QRect covered(static_cast<int>(std::ceil(picture.left())), static_cast<int>(std::ceil(picture.top())),
                        static_cast<int>(std::floor(picture.right()) - std::ceil(picture.left())),
                        static_cast<int>(std::floor(picture.bottom()) - std::ceil(picture.top())));
    const bool shown = !m_bitmap.isNull() || standIn;
    const QRegion uncovered = !shown || rowsEnd == 0 ? QRegion(exposed) : QRegion(exposed).subtracted(covered);
    for (const QRect& r : uncovered)
        painter.fillRect(r, m_background);

    if (shown) {
        // The bitmap pixels behind the exposed area, whole pixels.
        const QPointF a = ScreenToBitmapF(exposed.topLeft());
        const QPointF b = ScreenToBitmapF(QPointF(exposed.right() + 1, exposed.bottom() + 1));
        const int x0 = std::max(0, static_cast<int>(std::floor(a.x())));
        const int y0 = std::max(0, static_cast<int>(std::floor(a.y())));
        // Bitmap pixels behind the exposed rectangle, widened to whole pixels and clipped to the
        // drawable rows and columns.
        const int x1 = std::min(PictureSize().width(), static_cast<int>(std::ceil(b.x())));
        const int y1 = std::min(rowsEnd, static_cast<int>(std::ceil(b.y())));
        const double s = Scale();
        if (x1 > x0 && y1 > y0) {
            if (standIn) {
                DrawReduced(painter, StandInLevelFor(s), x0, y0, x1, y1);
            } else if (m_partial) {
                PaintPartial(painter, x0, y0, x1, y1);
            } else if (s >= 1) {
                // Nearest neighbour: each bitmap pixel a block of screen pixels.
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                const QRectF target(BitmapToScreenF(QPointF(x0, y0)), BitmapToScreenF(QPointF(x1, y1)));
                painter.drawImage(target, m_bitmap, QRectF(x0, y0, x1 - x0, y1 - y0));
            } else {
                double ls = 1;
                DrawReduced(painter, LevelFor(s, ls), x0, y0, x1, y1);
            }
        }
    }

    if (!m_selection.isEmpty()) {
        // The outline spans from the selection's top-left corner to its exclusive bottom-right
        // corner, pulled in by one pixel so that it lies on the last selected pixels.
        const QRectF sel(BitmapToScreenF(m_selection.topLeft()),
                         BitmapToScreenF(QPointF(m_selection.x() + m_selection.width(),
                                                 m_selection.y() + m_selection.height())));
        const QRect r = sel.toRect().adjusted(0, 0, -1, -1);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 0));
        painter.drawRect(r);
        // A dashed black pen over a solid white one leaves the outline visible on any background;
        // pen width 0 is cosmetic, one pixel at any zoom.
        painter.setPen(QPen(Qt::black, 0, Qt::DashLine));
        painter.drawRect(r);
    }
    painter.restore();
}

void TPictureView::PaintPartial(QPainter& painter, int x0, int y0, int x1, int y1)
{
    // The rows still being written lie outside this read-only view of the bitmap, so no drawing path (filters
    // included) can reach them, and nothing detaches the bitmap.
    const QImage valid(m_bitmap.constBits(), m_bitmap.width(), m_validRows, m_bitmap.bytesPerLine(), m_bitmap.format());
    // Nearest neighbour at every zoom: quick without halved copies, and a strip drawn later matches its
    // neighbours.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRectF target(BitmapToScreenF(QPointF(x0, y0)), BitmapToScreenF(QPointF(x1, y1)));
    painter.drawImage(target, valid, QRectF(x0, y0, x1 - x0, y1 - y0));
}

void TPictureView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    // Each rectangle of the event's region is painted on its own, with its own clip.
    for (const QRect& r : event->region())
        Paint(painter, r);
}

void TPictureView::hideEvent(QHideEvent* event)
{
    // Drops the halved copies of earlier bitmaps only; the current bitmap's copies stay.
    m_recentLevels.clear();
    QAbstractScrollArea::hideEvent(event);
}

void TPictureView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const double oldX = m_viewX;
    const double oldY = m_viewY;
    // SyncScrollBars re-clamps the origin for the new size. The whole viewport repaints because a
    // centred picture's offsets change with it.
    SyncScrollBars();
    viewport()->update();
    if (m_viewX != oldX || m_viewY != oldY)
        emit ViewChanged();
}

void TPictureView::scrollContentsBy(int dx, int dy)
{
    // Ignored while SyncScrollBars sets the bars' values itself.
    if (m_syncing)
        return;
    const double s = Scale();
    double x = m_viewX;
    double y = m_viewY;
    // Only a moved axis takes its origin from its bar; the other keeps its fractional origin.
    if (dx != 0)
        x = horizontalScrollBar()->value() / s;
    if (dy != 0)
        y = verticalScrollBar()->value() / s;
    ApplyView(m_zoom, x, y);
}

QRect TPictureView::DragRect(const QPoint& screen) const
{
    const QPointF p = ScreenToBitmapF(screen);
    const QSize size = PictureSize();
    // The pointer is rounded to the nearest pixel boundary and clamped to 0..size. With anchor
    // (10, 10) and the pointer at bitmap (4.6, 20.2), the result is (5, 10, 5, 10).
    const int x = std::clamp(static_cast<int>(std::floor(p.x() + 0.5)), 0, size.width());
    const int y = std::clamp(static_cast<int>(std::floor(p.y() + 0.5)), 0, size.height());
    const int left = std::min(x, m_anchor.x());
    const int top = std::min(y, m_anchor.y());
    QRect r(left, top, std::max(x, m_anchor.x()) - left, std::max(y, m_anchor.y()) - top);
    // m_constraint may reshape the rectangle; the result is still normalized and clipped.
    if (m_constraint)
        r = m_constraint(r, m_anchor);
    return r.normalized().intersected(QRect(QPoint(0, 0), size));
}

void TPictureView::mousePressEvent(QMouseEvent* event)
{
    // MouseDown is emitted for every button before any handling here.
    emit MouseDown(event);
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_moved = false;
    m_pressPos = m_lastPos = event->position().toPoint();
    // Selection needs miSelect and a bitmap; the anchor is the nearest pixel boundary to the
    // press.
    m_selecting = (m_mouseInteract & miSelect) != 0 && !m_bitmap.isNull();
    if (m_selecting) {
        const QPointF p = ScreenToBitmapF(m_pressPos);
        m_anchor = QPoint(std::clamp(static_cast<int>(std::floor(p.x() + 0.5)), 0, m_bitmap.width()),
                         std::clamp(static_cast<int>(std::floor(p.y() + 0.5)), 0, m_bitmap.height()));
    }
}

void TPictureView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Reported for every move; the coordinates may lie outside the bitmap.
    emit BitmapMouseMove(XScr2Bmp(pos.x()), YScr2Bmp(pos.y()));
    emit MouseMove(event);
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    if (pos != m_pressPos)
        m_moved = true;
    if (m_selecting) {
        if (m_moved)
            SetSelection(DragRect(pos));
    } else if (m_mouseInteract & miScroll) {
        const QPoint delta = pos - m_lastPos;
        const double s = Scale();
        // Moves the origin against the pointer's movement, so that the picture follows the
        // pointer.
        SetViewXY(m_viewX - delta.x() / s, m_viewY - delta.y() / s);
    }
    m_lastPos = pos;
}

void TPictureView::mouseReleaseEvent(QMouseEvent* event)
{
    emit MouseUp(event);
    // Consumes one release: the signal is still emitted and the press state reset, but no click,
    // deselection or zoom follows.
    if (m_skipMouseUp) {
        m_skipMouseUp = false;
        if (event->button() == Qt::LeftButton)
            m_pressed = m_selecting = false;
        return;
    }
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    const QPoint pos = event->position().toPoint();
    // A click is a release with no movement and at the press position. With both miSelect and
    // miZoom set, a click both deselects and zooms; Shift zooms out.
    const bool click = !m_moved && pos == m_pressPos;
    const bool selected = m_selecting && m_moved;
    if (click && m_selecting)
        Deselect();
    m_pressed = m_selecting = false;
    if (selected)
        emit SelectionFinished();
    if (click && (m_mouseInteract & miZoom))
        ZoomAt(pos, ClickZoomStep(m_zoom, (event->modifiers() & Qt::ShiftModifier) != 0));
}

void TPictureView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Reported as a press whose event type tells the double click.
    mousePressEvent(event);
}

void TPictureView::wheelEvent(QWheelEvent* event)
{
    emit MouseWheel(event);
    // The base handler is not called, so the wheel does not scroll here; MouseWheel's receivers
    // handle it.
    event->accept();
}

void TPictureView::keyPressEvent(QKeyEvent* event)
{
    emit KeyDown(event);
    // Not passed to the base class, so keys do not scroll the view through QAbstractScrollArea.
    event->accept();
}

void TPictureView::keyReleaseEvent(QKeyEvent* event)
{
    emit KeyUp(event);
    event->accept();
}

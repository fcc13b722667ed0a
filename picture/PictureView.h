// The picture control shared by the viewer and the compare program: shows one bitmap zoomed and scrolled,
// with a selection rectangle, mouse interactions, progress and abort for long operations, and the
// bitmap operations both programs need (rotate, flip, resample).
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>

#include <atomic>
#include <functional>
#include <vector>

class QPainter;

class TPictureView : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Mouse interactions, combinable. Select takes the left-button drag in place of Scroll.
    enum TMouseInteract { miNone = 0, miZoom = 1, miScroll = 2, miSelect = 4 };

    static constexpr double kMinZoom = 10;
    // Click zoom goes down to this (the view takes it when its MinZoom allows).
    static constexpr int kLeastClickZoom = 2;
    static constexpr double kMaxZoom = 10000;

    // Adjusts the rectangle being dragged (bitmap coordinates, normalised); anchor is where the drag
    // began. The result is kept inside the bitmap.
    using TSelectionConstraint = std::function<QRect(const QRect& rect, const QPoint& anchor)>;
    using TProgressHandler = std::function<void(int percent)>;

    explicit TPictureView(QWidget* parent = nullptr);
    ~TPictureView() override;

    // The shown bitmap, normally QImage::Format_BGR888. After editing it in place call Update().
    // The halved copies drawn below 100 % are kept for the last kKeptLevelSets bitmaps shown, by
    // QImage::cacheKey(), so showing one of them again (a shallow copy of it) reuses them. Those of
    // the bitmaps shown before the current one go when the view is hidden: a view put away holds
    // no more than its own bitmap's.
    const QImage& Bitmap() const { return m_bitmap; }
    QImage& Bitmap() { return m_bitmap; }
    void SetBitmap(QImage bitmap);
    void Update();
    static constexpr int kKeptLevelSets = 3;

    // Shows a bitmap that another thread is still filling top to bottom (TLoadOptions::OnRowsTarget):
    // fit, zoom and scrolling are those of the whole bitmap, but only rows 0 .. ValidRows() - 1 are
    // read and drawn and the rest shows the background. The view never writes to it, builds no halved
    // copies of it and refuses Rotate, Flip and Resample; only the const Bitmap() may be used. The next
    // SetBitmap ends it (it may share the same pixels).
    void SetPartialBitmap(const QImage& bitmap, int validRows);
    void SetValidRows(int rows); // repaints only the rows that became valid
    bool IsPartial() const { return m_partial || HasStandIn(); }
    int ValidRows() const { return m_partial || HasStandIn() ? m_validRows : m_bitmap.height(); }

    // Shows Reduced, a smaller decode of a picture of Size that is still being read (its sides Size's
    // divided by a power of two, rounded either way), in that picture's place: fit, zoom, scrolling
    // and selection are those of the whole picture, drawn from Reduced as from the view's own halved
    // copies (coarser ones are halved from it in turn; a zoom above its scale draws it enlarged).
    // Bitmap() is null and IsPartial() true meanwhile, so nothing reads or changes pixels that are not
    // there yet; the next SetBitmap or SetPartialBitmap ends it.
    void SetStandIn(const QImage& reduced, QSize size);
    bool HasStandIn() const { return !m_standIn.isNull(); }
    // The size of the picture shown: the bitmap's, or the picture's a stand-in is shown for.
    QSize PictureSize() const { return HasStandIn() ? m_standInSize : m_bitmap.size(); }

    // The zoom Fit gives a picture of Size in a view of Area: the largest whole percentage at which
    // it fits (at least 0).
    static double FitZoom(QSize area, QSize size);
    // Which halved copy of a picture of Size (0 the picture itself, 1 half its size, 2 a quarter...)
    // the view draws from at Zoom below 100 %: the smallest still at least as large as the drawn
    // picture.
    static int ReducedLevel(QSize size, double zoom);

    QColor Background() const { return m_background; }
    void SetBackground(const QColor& colour);

    // Zoom in percent, always within MinZoom()..kMaxZoom.
    double Zoom() const { return m_zoom; }
    // The smallest zoom this view takes, kMinZoom unless set lower (at least kLeastZoom).
    double MinZoom() const { return m_minZoom; }
    void SetMinZoom(double zoom);
    static constexpr double kLeastZoom = 1;
    void SetZoom(double zoom); // keeps the bitmap point at the centre of the view
    void ZoomAt(const QPoint& screen, double zoom); // keeps the bitmap point under `screen` in place
    void Fit();                                     // the whole bitmap in the view (small ones enlarged)

    // Zoom steps of the mouse wheel (from an integer zoom) and of a click; both keep the limits.
    static double WheelZoomStep(int zoom, bool zoomIn);
    static double ClickZoomStep(double zoom, bool zoomOut);

    // The bitmap point shown at the top-left corner of the view.
    double ViewX() const { return m_viewX; }
    double ViewY() const { return m_viewY; }
    void SetViewXY(double x, double y);

    // Mapping between view (viewport) pixels and bitmap pixels at the current zoom and view.
    QPointF ScreenToBitmapF(const QPointF& screen) const;
    QPointF BitmapToScreenF(const QPointF& bitmap) const;
    int XScr2Bmp(int x) const;
    int YScr2Bmp(int y) const;
    int XBmp2Scr(int x) const;
    int YBmp2Scr(int y) const;
    // Where the bitmap lies in the view (may reach outside it).
    QRectF PictureRect() const;

    // Selection in bitmap coordinates; an empty rectangle means none.
    QRect Selection() const { return m_selection; }
    bool HasSelection() const { return !m_selection.isEmpty(); }
    void SetSelection(const QRect& rect);
    void Deselect();
    void SetSelectionConstraint(TSelectionConstraint constraint) { m_constraint = std::move(constraint); }

    int MouseInteract() const { return m_mouseInteract; }
    void SetMouseInteract(int flags) { m_mouseInteract = flags; }
    // When set, the next mouse-up is still reported, then the control's own handling of it is skipped.
    bool SkipMouseUp() const { return m_skipMouseUp; }
    void SetSkipMouseUp(bool skip) { m_skipMouseUp = skip; }

    // A free number for the owner, as controls carry.
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // Progress of long operations and the flag that stops them; loaders that fill the bitmap share both.
    void SetProgressHandler(TProgressHandler handler) { m_progress = std::move(handler); }
    void DoProgress(int percent);
    void Abort() { m_aborting.store(true); }
    void ResetAbort() { m_aborting.store(false); }
    bool Aborting() const { return m_aborting.load(); }
    std::atomic<bool>& AbortFlag() { return m_aborting; }

    // Bitmap operations; false (bitmap unchanged) when aborted before they start or given nonsense.
    bool Rotate(int quarterTurns); // clockwise for positive turns
    bool Flip(bool horizontal, bool vertical);
    bool Resample(int width, int height); // smooth
    // Saving goes through SaveImageFile (picture/ImageIO.h).

    // Draws the view's area `exposed` (viewport coordinates) with the painter; the paint event uses it, and
    // it lets the drawing be checked offscreen.
    void Paint(QPainter& painter, const QRect& exposed);

signals:
    void ViewChanged(); // zoom or view offset
    void ZoomChanged(double zoom);
    void SelectionChanged();
    // A selecting drag has ended (the mouse button went up after the rectangle was drawn).
    void SelectionFinished();
    void BitmapMouseMove(int x, int y); // bitmap coordinates under the pointer
    void MouseDown(QMouseEvent* event); // also for a double click (event type MouseButtonDblClick)
    void MouseMove(QMouseEvent* event);
    void MouseUp(QMouseEvent* event);
    void MouseWheel(QWheelEvent* event); // the control itself does nothing with the wheel
    void KeyDown(QKeyEvent* event);
    void KeyUp(QKeyEvent* event);
    void Progress(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    double Scale() const { return m_zoom / 100.0; }
    // The picture's size on screen: pixels x zoom / 100, exact for a whole-number zoom, so that a
    // picture fitted at a whole percentage never comes out a rounding error larger than the view.
    double ShownWidth() const { return PictureSize().width() * m_zoom / 100.0; }
    double ShownHeight() const { return PictureSize().height() * m_zoom / 100.0; }
    QSize ViewSize() const;
    double OffsetX() const;
    double OffsetY() const;
    void ClampView();
    void ApplyView(double zoom, double viewX, double viewY);
    void SyncScrollBars();
    void BitmapChanged();
    void ShowBitmap(QImage bitmap, bool partial, int validRows);
    const QImage& LevelFor(double scale, double& levelScale);
    const QImage& StandInLevelFor(double scale);
    void DrawReduced(QPainter& painter, const QImage& level, int x0, int y0, int x1, int y1);
    void PaintPartial(QPainter& painter, int x0, int y0, int x1, int y1);
    QRect DragRect(const QPoint& screen) const;

    QImage m_bitmap;
    // Only rows 0 .. m_validRows - 1 of a partial bitmap may be read.
    bool m_partial = false;
    int m_validRows = 0;
    // Halved copies of the bitmap (32-bit), built when first drawn below 100 %, and the cacheKey of the
    // bitmap they were made from.
    std::vector<QImage> m_levels;
    qint64 m_levelsKey = 0;
    // The halved copies of bitmaps shown before, most recent first.
    struct TLevelSet {
        qint64 Key;
        std::vector<QImage> Levels;
    };
    std::vector<TLevelSet> m_recentLevels;
    // A reduced picture shown in place of one still being read, the size of that picture, and the
    // copies halved from it.
    QImage m_standIn;
    QSize m_standInSize;
    std::vector<QImage> m_standInLevels;
    QColor m_background = Qt::black;
    double ClampZoom(double zoom) const;

    double m_zoom = 100;
    double m_minZoom = kMinZoom;
    double m_viewX = 0;
    double m_viewY = 0;
    bool m_syncing = false;

    QRect m_selection;
    TSelectionConstraint m_constraint;
    int m_mouseInteract = miZoom | miScroll;
    bool m_skipMouseUp = false;
    int m_tag = 0;

    // The left-button press in progress.
    bool m_pressed = false;
    bool m_moved = false;
    QPoint m_pressPos;
    QPoint m_lastPos;
    QPoint m_anchor;
    bool m_selecting = false;

    TProgressHandler m_progress;
    std::atomic<bool> m_aborting {false};
};

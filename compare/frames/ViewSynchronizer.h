// Keeps the compare panes in step: one object over the list of pane views that, when a pane is
// scrolled or zoomed, moves every other pane to the same relative spot at the same apparent size
// (compare/core/SharedView.h). A drag with Ctrl held moves one pane only and is kept as that pane's
// offset in picture pixels. Every change made here raises the views' own change signals; they arrive
// while the guard is set and are ignored, so no change feeds back.
//
// The shared centre is this object's own state. Only a pane that the user scrolls or zooms sets it;
// a pane that gets a new picture or a new size, or whose picture is still being read, is placed on
// the shared point instead of being read back, so loading, stepping and layout changes keep the spot.
#pragma once

#include "compare/core/SharedView.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class TPictureView;

class TViewSynchronizer : public QObject {
    Q_OBJECT

public:
    explicit TViewSynchronizer(QObject* parent = nullptr);

    // The panes in order: pane k is views[k]. Replaces the list; a view destroyed later is skipped.
    void SetViews(const std::vector<TPictureView*>& views);
    int PaneCount() const { return static_cast<int>(m_views.size()); }

    TSharedCentre Centre() const { return m_centre; }
    void SetCentre(const TSharedCentre& centre) { m_centre = centre; }
    // Pane k's offset in picture pixels from the shared point; (0, 0) for a pane out of range.
    QPoint Offset(int k) const;
    void SetOffset(int k, const QPoint& offset);
    // The picture column and row under pane k's middle as last seen; (0, 0) for a cleared pane.
    QPoint LastCentre(int k) const;
    void SetLastCentre(int k, const QPoint& centre);
    // Records pane k's current middle as its last centre.
    void RecordLastCentre(int k);
    // The picture column and row under pane k's middle now.
    QPoint MiddlePoint(int k) const;

    // The zoom track bar's position last applied.
    int ZoomPosition() const { return m_position; }

    // A pane's view changed (k its number) or, with k < 0, everything is to be brought in step again:
    // without Ctrl the shared centre follows pane k and the others follow it; with Ctrl pane k's move
    // becomes its offset. The view signals arrive here; other callers use it for a re-sync, which
    // places every pane on the shared centre and leaves the centre as it is.
    void ViewChange(int k = -1);
    // Pane k's picture is being read: the pane follows the shared view but never leads it.
    void SetLoading(int k, bool loading);
    // Every pane to its shared point at the zoom that `position` gives it.
    void ApplyZoom(int position);
    // The position at which the largest picture fits the first pane's view, applied; none without panes.
    std::optional<int> Fit();

    // Centres pane j on its shared point, at its own zoom or at `zoom`.
    void SyncPaneView(int j);
    void SyncPaneViewZoom(int j, double zoom);
    // Sets the shared centre from pane k.
    void CaptureSharedView(int k);

    // Whether Ctrl is held while a change is handled; the keyboard's state unless replaced.
    void SetCtrlQuery(std::function<bool()> query) { FCtrlQuery = std::move(query); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The synchronizer chose a new zoom position (Fit, or a pane zoomed on its own); the track bar
    // and its text show it.
    void ZoomPositionChanged(int position);

private:
    struct TPane {
        QPointer<TPictureView> View;
        QPoint Offset;
        QPoint LastCentre;
        double GivenZoom = 0; // the zoom this object gave the view last, to tell a zoom of its own
        // The view as this object last placed or saw it: its picture, its size and its place, to
        // tell a move of the user's from one that a new picture or a new size brought.
        qint64 PictureKey = 0;
        QSize Area;
        QPointF Place;
        bool Loading = false;
    };

    TPictureView* View(int k) const;
    std::vector<QSize> PictureSizes() const;
    bool CtrlDown() const;
    void OnViewChanged(int k);
    void SyncAllZoom(int position);
    void RecordAllLastCentres();
    void Remember(int j);
    void RememberAll();
    bool MovedByUser(int k) const;
    void Replace(int k);

    std::vector<TPane> m_views;
    TSharedCentre m_centre;
    int m_position = kStartZoomPosition;
    bool m_busy = false; // set while a synchronisation or zoom change runs
    std::function<bool()> FCtrlQuery;
};

#pragma once
// The detail list of the file area: one row an entry, one selected row at most (the current entry).
// Its mouse reaches the owner after the list's own handling; a press on a row makes it current, a
// press below the rows leaves no row selected. Ctrl never takes the selection away (the owner uses
// Ctrl+click for marks), and a moving pointer with a button held never moves the selection, so the
// entry pressed is the one a drag carries.
#include <QTreeView>

class TFileListView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

signals:
    void MouseDown(QMouseEvent* e);
    void MouseUp(QMouseEvent* e);
    void MouseMove(QMouseEvent* e);
    // The menu key asks for the context menu at the current row (screen coordinates). A right click
    // asks nothing here: its menu follows the release (MouseUp), so that a right-button drag can start.
    void KeyContextMenu(const QPoint& globalPos);

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
};

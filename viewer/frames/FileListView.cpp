/*
 * A tree view that passes each mouse event on to its owner through signals, after the view's own
 * handling. It keeps at most one selected row by turning any deselection into a whole-row select,
 * and it leaves the selection alone while a button is held during a move. It also raises its own
 * context-menu signal for the keyboard.
 */
#include "viewer/frames/FileListView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

QItemSelectionModel::SelectionFlags TFileListView::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    const QItemSelectionModel::SelectionFlags flags = QTreeView::selectionCommand(index, event);
    // A click the base view would turn into a deselection, such as Ctrl+click on the selected row,
    // instead makes that row the only one selected.
    if (index.isValid() && (flags & QItemSelectionModel::Deselect))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return flags;
}

void TFileListView::mousePressEvent(QMouseEvent* e)
{
    QTreeView::mousePressEvent(e);
    // Checked after the base handling, so a press below the last row ends with nothing selected.
    if (!indexAt(e->position().toPoint()).isValid())
        selectionModel()->clearSelection();
    emit MouseDown(e);
}

void TFileListView::mouseReleaseEvent(QMouseEvent* e)
{
    QTreeView::mouseReleaseEvent(e);
    emit MouseUp(e);
}

void TFileListView::mouseMoveEvent(QMouseEvent* e)
{
    // With any button held, the base handling is skipped, so dragging never sweeps the selection
    // along.
    if (!(e->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)))
        QTreeView::mouseMoveEvent(e);
    emit MouseMove(e);
}

void TFileListView::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    // Mouse requests are accepted and swallowed here, so nothing else shows a menu for them.
    if (e->reason() == QContextMenuEvent::Mouse)
        return;
    // Without a current row, the menu is placed at the viewport's top-left corner.
    const QRect row = visualRect(currentIndex());
    emit KeyContextMenu(viewport()->mapToGlobal(row.isValid() ? row.center() : QPoint(0, 0)));
}

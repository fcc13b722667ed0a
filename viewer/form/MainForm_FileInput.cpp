// The file area's own input: Shift ranges and Ctrl toggles of marks in the grid and the detail list,
// the list's header clicks, the key table shared by both views (numeric keypad included), the
// character keys that mark and move on, Tab between the panels, and dragging files out.
#include "viewer/form/MainForm.h"

#include "picture/PictureView.h"
#include "platform/XServerClock.h"
#include "viewer/core/FileClipboard.h"
#include "viewer/core/Marks.h"
#include "viewer/frames/FileListModel.h"
#include "viewer/frames/FileListView.h"
#include "viewer/frames/FolderTree.h"
#include "viewer/frames/InfoFrame.h"
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/PicturePage.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QTreeWidget>

namespace {
Qt::KeyboardModifiers HeldKeys(Qt::KeyboardModifiers mods)
{
    return mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}
} // namespace

void TForm1::ConnectFileInput()
{
    connect(m_grid, &TResizeDrawGrid::MouseDown, this, &TForm1::DrawGrid1MouseDown);
    connect(m_grid, &TResizeDrawGrid::MouseUp, this, &TForm1::DrawGrid1MouseUp);
    connect(m_grid, &TResizeDrawGrid::MouseMove, this, &TForm1::DrawGrid1MouseMove);
    connect(m_grid, &TResizeDrawGrid::KeyContextMenu, this, [this](const QPoint& pos) {
        m_popupSelector = GetCurrentIndex() >= 0 ? 1 : 0;
        DrawGrid1ContextPopup(pos);
    });
    // After the grid has moved its current cell by a key, Shift with the arrows marks the range.
    connect(m_grid, &TResizeDrawGrid::KeyDownBefore, this, [this](QKeyEvent* e) {
        if (e->isAccepted())
            SelectRange(m_grid->Col(), m_grid->Row(), e->modifiers() & Qt::ShiftModifier);
    });
    connect(m_listView, &TFileListView::MouseDown, this, &TForm1::ListView12MouseDown);
    connect(m_listView, &TFileListView::MouseUp, this, &TForm1::ListView12MouseUp);
    connect(m_listView, &TFileListView::MouseMove, this, &TForm1::DrawGrid1MouseMove);
    connect(m_listView, &TFileListView::KeyContextMenu, this, [this](const QPoint& pos) {
        ListView1ItemContextMenu(pos, GetCurrentIndex() >= 0, false);
    });
    m_listView->header()->setSectionsClickable(true);
    connect(m_listView->header(), &QHeaderView::sectionClicked, this, &TForm1::ListView12ColumnClick);
    m_grid->installEventFilter(this);
    m_listView->installEventFilter(this);
    m_folderTree->installEventFilter(this);
    m_picturePage->View()->installEventFilter(this);
    RunDrag = [this](QMimeData* data, Qt::DropActions actions) {
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const TXServerClockHold hold; // targets find their answers by the stamps of their requests
        return drag->exec(actions, Qt::CopyAction);
    };
}

// ---- marks by the mouse ------------------------------------------------------------------------

void TForm1::SelectRange(int col, int row, bool shift)
{
    const int index = col + row * m_grid->ColCount();
    if (!shift) {
        m_rangeAnchor = index;
        return;
    }
    for (int i : MarkRange(*m_fileList, m_rangeAnchor, index))
        RepaintItem(i);
}

void TForm1::ArmFileDrag(const QPoint& globalPos)
{
    m_dragArmed = true;
    m_pressPos = globalPos;
}

void TForm1::DrawGrid1MouseDown(QMouseEvent* e)
{
    int col = 0, row = 0;
    const bool onCell = m_grid->MouseToCell(e->position().toPoint(), col, row);
    const bool onEntry = onCell && col + row * m_grid->ColCount() < m_fileCount;
    if (onEntry)
        SelectRange(col, row, e->modifiers() & Qt::ShiftModifier);
    if (e->button() == Qt::RightButton) {
        m_popupSelector = !onEntry                                ? 0
            : (e->modifiers() & Qt::ControlModifier)             ? 3
            : (e->modifiers() & Qt::ShiftModifier)               ? 2
                                                                 : 1;
    }
    if (onEntry)
        ArmFileDrag(e->globalPosition().toPoint());
}

void TForm1::DrawGrid1MouseUp(QMouseEvent* e)
{
    m_dragArmed = false;
    if (e->button() == Qt::MiddleButton
        || (e->button() == Qt::LeftButton && HeldKeys(e->modifiers()) == Qt::ControlModifier))
        CheckMarkClick();
    else if (e->button() == Qt::RightButton)
        DrawGrid1ContextPopup(e->globalPosition().toPoint());
}

// The grid's and the list's pointer: a press on an entry held with exactly the left or the right
// button turns into a drag of files once it has moved far enough.
void TForm1::DrawGrid1MouseMove(QMouseEvent* e)
{
    if (!m_dragArmed || GetCurrentIndex() < 0)
        return;
    const Qt::MouseButtons held = e->buttons();
    if (held != Qt::LeftButton && held != Qt::RightButton)
        return;
    if (FileDragStarts(m_pressPos, e->globalPosition().toPoint()))
        StartFileDrag();
}

void TForm1::ListView12MouseDown(QMouseEvent* e)
{
    const int index = GetCurrentIndex();
    if (index >= 0 && m_listView->indexAt(e->position().toPoint()).isValid())
        ArmFileDrag(e->globalPosition().toPoint());
    if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier)) {
        if (index >= 0) {
            CheckMarkClick();
            m_listView->viewport()->repaint();
            m_rangeAnchor = index;
        }
    } else if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier)) {
        if (index >= 0)
            for (int i : MarkRange(*m_fileList, m_rangeAnchor, index))
                RepaintItem(i);
    } else if (index >= 0) {
        m_rangeAnchor = index;
    }
}

void TForm1::ListView12MouseUp(QMouseEvent* e)
{
    m_dragArmed = false;
    const bool onItem = m_listView->indexAt(e->position().toPoint()).isValid();
    if (e->button() == Qt::MiddleButton && onItem) {
        CheckMarkClick();
    } else if (e->button() == Qt::RightButton) {
        ListView1ItemContextMenu(e->globalPosition().toPoint(), onItem && GetCurrentIndex() >= 0,
                                 e->modifiers() & Qt::ControlModifier);
    } else if (e->button() == Qt::LeftButton && !m_listView->selectionModel()->hasSelection()) {
        // A click below the rows: no entry is current any more.
        SetStatusText(QStringLiteral(" ") + QString::number(m_fileCount) + QStringLiteral(" 個のファイル"));
        m_listView->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        m_histogramFrame->ClearHistogram();
    }
}

// The mark column's header marks every entry, or unmarks them when all are marked; a file property's
// header sorts by it.
void TForm1::ListView12ColumnClick(int section)
{
    if (section == 0) {
        SelectAllClick(!AllMarked(*m_fileList));
        return;
    }
    const int c = section - 2;
    if (c < 0 || c >= m_columns.Count)
        return;
    const TListConfig& column = m_columns.Items[static_cast<size_t>(c)];
    if (column.Kind != 100)
        return;
    switch (column.Keys[0]) {
    case 0: SortByName1Click(soName); break;
    case 1: SortByName1Click(soKind); break;
    case 2: SortByName1Click(soSize); break;
    case 3: SortByName1Click(soDate); break;
    default: break;
    }
}

// ---- dragging files out ------------------------------------------------------------------------

// The marked files when the current entry is marked, else the current one. The paths are copied
// before the drag, which runs the desktop's own loop: no entry or list lock is held across it.
void TForm1::StartFileDrag()
{
    QString current;
    bool marked = false;
    if (TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex())) {
        current = e->Path;
        marked = e->Marked == 1;
    }
    m_dragArmed = false;
    if (current.isEmpty())
        return;
    const QStringList paths = marked ? MarkedPaths() : QStringList{current};
    if (marked)
        SetMarkDrawMode(true);
    auto* data = new QMimeData;
    SetClipboardFiles(*data, paths, false);
    m_ownDragRunning = true;
    RunDrag(data, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    m_ownDragRunning = false;
    if (marked)
        SetMarkDrawMode(false);
}

// ---- keys --------------------------------------------------------------------------------------

// Every key going down in the grid or the list: the keypad's and Backspace's moves become the arrow
// and page keys the view moves by, the table's commands run, the character keys mark and move on,
// and Tab moves to the next panel.
bool TForm1::FileAreaKey(QObject* watched, QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(e);
    if (watched == m_picturePage->View())
        return DrawGrid1KeyPress(key);
    if (watched == m_folderTree)
        return FolderTree2KeyPress(watched, e);
    if (watched != m_grid && watched != m_listView)
        return false;
    if (DrawGrid1KeyPress(key))
        return true;
    const TFileAreaKey k = FileAreaKeyOf(key->key(), key->modifiers());
    switch (k.Command) {
    case TFileAreaCommand::None: return false;
    case TFileAreaCommand::Move: {
        QKeyEvent moved(QEvent::KeyPress, k.Key, key->modifiers() & ~Qt::KeypadModifier);
        QCoreApplication::sendEvent(watched, &moved);
        return true;
    }
    case TFileAreaCommand::Open: Open1Click(watched); break;
    case TFileAreaCommand::Delete: DeleteKeyInBrowser(); break;
    case TFileAreaCommand::TurnLeft: Rolate_90Minus(); break;
    case TFileAreaCommand::TurnRight: Rolate_90Plus(); break;
    case TFileAreaCommand::CycleStyle: StyleTogle(); break;
    case TFileAreaCommand::YCbCrWarning: m_ycbcrWarning->trigger(); break;
    case TFileAreaCommand::ToggleMark: CheckMarkClick(); break;
    }
    return true;
}

// The keys that the list, the grid and the picture share: Space moves on, "t" marks and "f" unmarks
// the current entry and move on, Tab goes to the next panel.
bool TForm1::DrawGrid1KeyPress(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
        const bool shift = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
        FocusTarget(FileAreaTabTarget(shift, FocusPanels()));
        return true;
    }
    const TFileAreaChar c = FileAreaCharOf(e->text());
    if (c == TFileAreaChar::None)
        return false;
    if (c != TFileAreaChar::NextFile) {
        const int index = GetCurrentIndex();
        if (TEntryLock entry = LockEntry(*m_fileList, index))
            entry->Marked = c == TFileAreaChar::MarkAndNext ? 1 : 0;
        RepaintItem(index);
        MarkButton->setChecked(c == TFileAreaChar::MarkAndNext);
    }
    NextFile();
    return true;
}

bool TForm1::FolderTree2KeyPress(QObject* watched, QEvent* e)
{
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (watched != m_folderTree || (key != Qt::Key_Tab && key != Qt::Key_Backtab))
        return false;
    const bool shift = key == Qt::Key_Backtab || (static_cast<QKeyEvent*>(e)->modifiers() & Qt::ShiftModifier);
    FocusTarget(FolderTreeTabTarget(shift, FocusPanels()));
    return true;
}

TFocusPanels TForm1::FocusPanels() const
{
    TFocusPanels p;
    p.PictureShown = m_shown.OnFace();
    p.InfoShown = m_infoPanel->isVisibleTo(this);
    p.InfoTreeShown = p.InfoShown && m_infoFrame->Tree()->isVisibleTo(this);
    p.FolderShown = m_folderPanel->isVisibleTo(this);
    p.GridShown = GridShown();
    return p;
}

// Moves the focus to a panel; the information tree gets its first item selected when none is.
void TForm1::FocusTarget(TFocusTarget target)
{
    switch (target) {
    case TFocusTarget::None: return;
    case TFocusTarget::FolderTree: m_folderTree->setFocus(Qt::TabFocusReason); return;
    case TFocusTarget::Grid: m_grid->setFocus(Qt::TabFocusReason); return;
    case TFocusTarget::List: m_listView->setFocus(Qt::TabFocusReason); return;
    case TFocusTarget::Picture: m_picturePage->View()->setFocus(Qt::TabFocusReason); return;
    case TFocusTarget::InfoTree: {
        QTreeWidget* tree = m_infoFrame->Tree();
        tree->setFocus(Qt::TabFocusReason);
        if (tree->topLevelItemCount() > 0 && tree->selectedItems().isEmpty())
            tree->setCurrentItem(tree->topLevelItem(0));
        return;
    }
    }
}

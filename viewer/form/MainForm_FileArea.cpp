// The file area: the thumbnail grid and the detail list, the view styles, drawing and choosing
// cells and the deferred repaints.
#include "viewer/form/MainForm.h"

#include "colour/Histogram.h"
#include "viewer/core/ListOrder.h"
#include "viewer/frames/FileListModel.h"
#include "viewer/frames/FileListView.h"
#include "viewer/frames/HistogramFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QTreeView>
#include <cstring>

namespace {
// View-style commands and their tags (-1: the detail list).
struct TStyleItem {
    const char* Name;
    const char* Caption;
    int Tag;
};
// The table's order is the style menu's order; the row with tag -1 is wired to ChangeListMode,
// every other row to ChangeThumnailMode with its own tag.
const TStyleItem kStyleItems[] = {
    {"N7", "リスト表示", -1},
    {"HistgramView", "ヒストグラムリスト(&H)", 10},
    {"simple000", "サムネイル 特大 (&B)", 4},
    {"simple001", "サムネイル 大 (&L)", 3},
    {"simple002", "サムネイル 中 (&M)", 2},
    {"simple003", "サムネイル 小 (&S)", 1},
    {"Exif1", "撮影情報・サムネイル(&T)", 5},
};
} // namespace

void TForm1::CreateStyleActions()
{
    m_styleMenu = AddMenu("StyleMenu", QStringLiteral("表示スタイル"));
    m_styleGroup = new QActionGroup(this);
    for (const TStyleItem& s : kStyleItems) {
        QAction* a = AddCheckAction(s.Name, QString::fromUtf8(s.Caption));
        // The tag is kept as the action's data so that ChangeThumnailMode and ChangeListMode can
        // find the item to check; the action group keeps one item checked at a time.
        a->setData(s.Tag);
        m_styleGroup->addAction(a);
        if (s.Tag < 0)
            connect(a, &QAction::triggered, this, &TForm1::ChangeListMode);
        else
            connect(a, &QAction::triggered, this, [this, tag = s.Tag] { ChangeThumnailMode(tag); });
    }
    // Clicking the button cycles the style through StyleTogle; its menu offers each style
    // directly.
    StyleButton = AddAction("StyleButton", QStringLiteral("表示スタイル"));
    StyleButton->setMenu(m_styleMenu);
    connect(StyleButton, &QAction::triggered, this, &TForm1::StyleTogle);
}

// The grid's and the list's events: drawing, choosing cells, double clicks that open the entry.
void TForm1::ConnectFileArea()
{
    // The list's current row, not its selection, drives CurrentChanged; an invalid index, as when
    // the current row is cleared, is ignored.
    connect(m_listView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    ListView12SelectItem(current.row());
            });
    m_grid->OnDrawCell = [this](QPainter& p, int col, int row, const QRect& rect, bool selected) {
        DrawGrid1DrawCell(p, col, row, rect, selected);
    };
    // The grid gets DrawGrid1SelectCell's answer, which is false for a cell past the last entry.
    m_grid->OnSelectCell = [this](int col, int row) { return DrawGrid1SelectCell(col, row); };
    connect(m_grid, &TResizeDrawGrid::Resized, this, &TForm1::DrawGrid1Resize);
    connect(m_grid, &TResizeDrawGrid::DblClick, this, [this] { Open1Click(m_grid); });
    connect(m_listView, &QTreeView::doubleClicked, this, [this] { Open1Click(m_listView); });
    ConnectFileInput();
}

// Delete in the file area: the marked files when the current one is marked, else the current one.
void TForm1::DeleteKeyInBrowser()
{
    // With no current entry, marked stays false and Tool_Delete is left to deal with it.
    bool marked = false;
    if (TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex()))
        marked = e->Marked == 1;
    if (marked)
        SelDeleteClick();
    else
        Tool_Delete();
}

void TForm1::ChangeThumnailMode(int tag)
{
    if (m_shown.OnFace())
        ReturnFromPicture();
    // Tag 2 marks a relayout in progress: while it is set, DrawGrid1DrawCell paints nothing,
    // DrawGrid1SelectCell accepts a cell without changing the current entry, and DrawGrid1Resize
    // returns at once; it goes back to 0 further down, once the grid is laid out.
    m_grid->Tag = 2;
    // The index is read before the layout changes the column count, so it can be placed again
    // afterwards.
    const int a = GetCurrentIndex();
    TViewStyle style;
    // When ViewStyleOfTag fails, the mode and cell size stay as they were; the colour is still set
    // from style.
    if (ViewStyleOfTag(tag, m_grid->width(), style)) {
        m_viewMode = style.Mode;
        m_grid->SetDefaultRowHeight(style.RowHeight);
        m_grid->SetDefaultColWidth(style.ColWidth);
    }
    m_grid->SetColor(style.Color);
    LayoutGrid(true);
    // The same entry stays current, also when coming from the detail list.
    const int cols = m_grid->ColCount();
    // Index to cell: with a = 7 and 3 columns the current cell becomes column 1, row 2.
    if (a >= 0)
        m_grid->MoveCurrent(a % cols, a / cols, false);
    if (!GridShown()) {
        m_listView->hide();
        m_grid->show();
        if (!m_shown.OnFace() && isVisible())
            m_grid->setFocus();
    }
    m_grid->Tag = 0;
    m_grid->UpdateScrollRange();
    m_grid->viewport()->update();
    // Only the item whose tag matches the new mode, through TagOfViewMode, stays checked.
    for (QAction* item : m_styleGroup->actions())
        item->setChecked(item->data().toInt() == TagOfViewMode(m_viewMode));
    // The histogram list counts the histograms it lacks, in the batch recount's progress window.
    if (m_viewMode == 1)
        RecalcMissingHistograms(false);
}

void TForm1::ChangeListMode()
{
    if (m_shown.OnFace())
        ReturnFromPicture();
    m_viewMode = 0;
    // The same entry stays current, selected and in sight, also when coming from the grid.
    const int a = GetCurrentIndex();
    m_listView->show();
    m_grid->hide();
    if (a >= 0)
        SelectInView(a);
    if (!m_shown.OnFace())
        m_listView->setFocus();
    // Only the list item, the one with a negative tag, is checked.
    for (QAction* a : m_styleGroup->actions())
        a->setChecked(a->data().toInt() < 0);
    UIUpdateAction();
}

void TForm1::StyleTogle()
{
    // A negative tag means the detail list, a positive one a grid style; zero changes nothing.
    const int tag = NextStyleTag(m_viewMode);
    if (tag < 0)
        ChangeListMode();
    else if (tag > 0)
        ChangeThumnailMode(tag);
}

bool TForm1::GridShown() const { return !m_grid->isHidden(); }

void TForm1::SelectInView(int index)
{
    if (GridShown()) {
        const int cols = m_grid->ColCount();
        // The cols > 0 check keeps the division and modulo from running on an empty grid.
        if (index >= 0 && cols > 0)
            m_grid->MoveCurrent(index % cols, index / cols, false);
        return;
    }
    if (index < 0 || index >= m_listModel->Count())
        return;
    // The blocker keeps currentRowChanged from firing, so selecting a row here does not call
    // CurrentChanged again.
    const QSignalBlocker block(m_listView->selectionModel());
    const QModelIndex i = m_listModel->index(index, 0);
    m_listView->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_listView->scrollTo(i);
    m_listView->viewport()->update();
}

// A new folder: no row of the list is selected and the grid's first cell is current.
void TForm1::ClearFileAreaSelection()
{
    m_listView->selectionModel()->clear();
    m_grid->MoveCurrent(0, 0, false);
    // Cached cell images are dropped along with the old selection.
    m_cellImages.Clear();
}

void TForm1::LayoutGrid(bool full)
{
    const TGridSize g = GridLayout(full, m_grid->width(), m_grid->DefaultColWidth(), m_fileCount, m_grid->ColCount());
    m_grid->SetColRow(g.Cols, g.Rows);
}

void TForm1::RepaintItem(int index)
{
    if (TEntryLock e = LockEntry(*m_fileList, index))
        m_cellImages.Remove(e->Path); // its thumbnail may have changed
    // The list refreshes only this row, while the grid invalidates one cell: index 10 with 4
    // columns is column 2, row 2.
    if (!GridShown()) {
        m_listModel->RefreshRow(index);
        return;
    }
    const int cols = m_grid->ColCount();
    if (cols > 0 && index >= 0)
        m_grid->InvalidateCell(index % cols, index / cols);
}

// Repaints the whole file area, the detail list and the grid alike.
void TForm1::RepaintFileArea()
{
    m_listModel->RefreshAll();
    m_grid->viewport()->update();
}

void TForm1::RefreshTimerTimer()
{
    // A pending full repaint covers every single pending one: the shown view is refreshed whole,
    // the pending list is emptied and the timer stops.
    if (m_fullRepaintPending) {
        if (GridShown())
            m_grid->viewport()->update();
        else
            m_listModel->RefreshAll();
        m_refreshTimer.stop();
        m_pendingRepaints.clear();
        m_fullRepaintPending = false;
    }
    // Stale panels are cleared on the same tick, whether or not a full repaint ran.
    if (m_panelsStale)
        ClearPanels();
    if (!m_fullRepaintPending)
        m_refreshTimer.stop();
}

void TForm1::DrawGrid1DrawCell(QPainter& p, int col, int row, const QRect& rect, bool selected)
{
    if (m_grid->Tag == 2)
        return;
    // Cell to entry is col + row * columns; a cell past the last entry is filled with the grid's
    // colour.
    TEntryLock e = LockEntry(*m_fileList, col + row * m_grid->ColCount());
    if (!e) {
        p.fillRect(rect, m_grid->Color());
        return;
    }
    TCellPaintContext ctx;
    ctx.Stream = m_cacheStream.get();
    ctx.ThumbMode = m_settings.setup_thumbmode;
    ctx.MarkDrawMode = m_markDrawMode;
    ctx.Font = font();
    ctx.Images = &m_cellImages;
    ctx.DrawHistogram = [this](QPainter& canvas, const QRect& strip, const QByteArray& data) {
        THistogramData block;
        // Cached histogram bytes are used only when their size equals THistogramData exactly;
        // otherwise a null pointer is passed and the frame draws without them.
        const bool cached = data.size() == static_cast<int>(sizeof block);
        if (cached)
            std::memcpy(&block, data.constData(), sizeof block);
        m_histogramFrame->DrawHistogramCanvas(canvas, strip, cached ? &block : nullptr);
    };
    // Each cell is drawn into the one reused m_cellBitmap at the default cell size, then copied to
    // the cell's top-left corner.
    DrawThumbnailCell(m_cellBitmap, QSize(m_grid->DefaultColWidth(), m_grid->DefaultRowHeight()), m_viewMode, selected,
                      *e, ctx);
    p.drawImage(rect.topLeft(), m_cellBitmap);
}

bool TForm1::DrawGrid1SelectCell(int col, int row)
{
    if (m_grid->Tag == 2)
        return true;
    // Example: with 4 columns and 10 files, cell (3, 2) is index 11; the last entry, 9, becomes
    // current at column 1, row 2, and false is returned.
    const int index = col + row * m_grid->ColCount();
    if (index < m_fileCount) {
        CurrentChanged(index);
        return true;
    }
    // Past the last entry: the last entry becomes current instead.
    if (m_fileCount > 0) {
        const int last = m_fileCount - 1, cols = m_grid->ColCount();
        m_grid->MoveCurrent(last % cols, last / cols, false);
        CurrentChanged(last);
    }
    return false;
}

void TForm1::DrawGrid1Resize()
{
    // A nonzero Tag means a style change or relayout is under way, and the resize is left to it.
    if (m_grid->Tag != 0)
        return;
    const int width = m_grid->width();
    // The histogram list is a single column as wide as the grid less 20 pixels, but never narrower
    // than 10.
    if (m_viewMode == 1)
        m_grid->SetDefaultColWidth(std::max(width - 20, 10));
    // Relaying out happens only when the new width changes the column count.
    if (GridColumns(width, m_grid->DefaultColWidth()) == m_grid->ColCount())
        return;
    // Relaid: the current cell keeps its entry.
    m_grid->Tag = 2;
    // The current entry's index is taken from the old column count before LayoutGrid changes it.
    const int index = m_grid->ColCount() * m_grid->Row() + m_grid->Col();
    LayoutGrid(true);
    const int cols = m_grid->ColCount();
    m_grid->MoveCurrent(index % cols, index / cols, false);
    m_grid->Tag = 0;
    m_grid->viewport()->update();
}

void TForm1::ListView12SelectItem(int index) { CurrentChanged(index); }

// The window's layout: showing the folder panel, the information column, the status bar and the
// tool bars; feeding the histogram and information panels; the information caption that drags the
// column's width and the histogram's height; a window too narrow for the file area.
#include "viewer/form/MainForm.h"

#include "colour/Histogram.h"
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/InfoFrame.h"
#include "viewer/frames/OvPanel.h"
#include "viewer/frames/PicturePage.h"

#include "picture/PictureView.h"
#include "viewer/frames/FolderTree.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

namespace {
// Part Index of Splitter becomes Size pixels; the part at Neighbour gives or takes the difference.
void ResizePart(QSplitter* splitter, int index, int neighbour, int size)
{
    QList<int> sizes = splitter->sizes();
    if (index >= sizes.size() || neighbour >= sizes.size())
        return;
    sizes[neighbour] += sizes[index] - size;
    sizes[index] = size;
    splitter->setSizes(sizes);
}
} // namespace

void TForm1::CreatePanelActions()
{
    FolderView1 = AddCheckAction("FolderView1", QStringLiteral("フォルダビュー"), QKeySequence(Qt::Key_F1));
    connect(FolderView1, &QAction::triggered, this, &TForm1::ShowFolderView);
    InfoView1 = AddCheckAction("InfoView1", QStringLiteral("インフォビュー"), QKeySequence(Qt::Key_F2));
    connect(InfoView1, &QAction::triggered, this, &TForm1::Action_ShowInfoExecute);
    BStatus = AddCheckAction("BStatus", QStringLiteral("ステータスバー"));
    connect(BStatus, &QAction::triggered, this, &TForm1::Action_ShowStatusBarExecute);
    BToolBar = AddCheckAction("BToolBar", QStringLiteral("ツールバー(通常画面)"));
    connect(BToolBar, &QAction::triggered, this, &TForm1::Action_ShowToolBarExecute);
    PictureToolBarView = AddCheckAction("N78", QStringLiteral("ツールバー(画像画面)"));
    connect(PictureToolBarView, &QAction::toggled, this, [this](bool on) {
        m_settings.ToolBarVisible2 = on;
        if (!m_picturePage->FullScreen())
            m_pictTool->setVisible(on);
    });
    InfoPanelButton = AddCheckAction("InfoPanel2", QStringLiteral("情報"));
    connect(InfoPanelButton, &QAction::triggered, this, &TForm1::Action_ShowInfoExecute);
}

// The information panel's sort and select commands act on the file list; its caption is a handle
// for both the column's width and the histogram's height.
void TForm1::ConnectInfoFrame()
{
    auto sortByItem = [this] {
        if (m_infoFrame->HasSelectedItem())
            TInfoFrame1SortByItemClick(m_infoFrame->SelectedTag());
    };
    connect(m_infoFrame->SortByItemAction(), &QAction::triggered, this, sortByItem);
    connect(m_infoFrame->Tree(), &QTreeWidget::itemDoubleClicked, this, [this, sortByItem] {
        if (m_infoFrame->SelectedTag() != 0) // a group node only opens or closes
            sortByItem();
    });
    connect(m_infoFrame->SelItemAction(), &QAction::triggered, this, [this] {
        if (m_infoFrame->HasSelectedItem())
            TInfoFrame1SelItemClick(m_infoFrame->SelectedTag(), m_infoFrame->SelectedText());
    });
    m_infoCaption->setCursor(Qt::SizeAllCursor);
    m_infoCaption->installEventFilter(this);
    m_infoFrame->Tree()->installEventFilter(this);
}

// Tab in the information tree moves on: to the picture in the picture view; in the browser to the
// folder tree when it is shown (Shift+Tab skips it), else to the file area.
bool TForm1::TInfoFrame1ElTreeKeyPress(QObject* watched, QEvent* e)
{
    if (watched != m_infoFrame->Tree() || e->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
        return false;
    if (m_shown.OnFace())
        m_picturePage->View()->setFocus(Qt::TabFocusReason);
    else if (key == Qt::Key_Tab && m_folderPanel->isVisibleTo(this))
        m_folderTree->setFocus(Qt::TabFocusReason);
    else if (GridShown())
        m_grid->setFocus(Qt::TabFocusReason);
    else
        m_listView->setFocus(Qt::TabFocusReason);
    return true;
}

// The folder panel and the normal tool bar belong to the browser: in the picture view their commands
// only decide what the browser shows on the return.
void TForm1::ShowFolderView()
{
    if (m_shown.OnFace())
        m_folderShownInBrowser = !m_folderShownInBrowser;
    else
        ShowFolderPanel(!m_folderPanel->isVisibleTo(this));
    UIUpdateAction();
}

void TForm1::Action_ShowInfoExecute()
{
    const bool show = !m_infoPanel->isVisibleTo(this);
    m_infoPanel->setVisible(show);
    if (show)
        CurrentChanged(GetCurrentIndex());
    if (m_shown.OnFace())
        m_settings.PICVisible = show;
    else
        m_infoShownInBrowser = show;
    // In the picture view the panel is brought up to date at once; in the browser when never drawn.
    if (show && (m_shown.OnFace() || m_histogramFrame->m_drawFlag == 0))
        m_histogramFrame->RedrawPanel();
    // The picture view's panel counts the shown picture, not the thumbnail it was drawn from.
    if (show && m_shown.OnFace() && GetCurrentIndex() >= 0 && !m_shown.Loading())
        RecalcHistogram(GetCurrentIndex(), false);
    InfoPanelButton->setChecked(show);
    UIUpdateAction();
}

void TForm1::Action_ShowStatusBarExecute()
{
    statusBar()->setVisible(!statusBar()->isVisibleTo(this));
    UIUpdateAction();
}

void TForm1::Action_ShowToolBarExecute()
{
    m_settings.ToolBarVisible = !m_settings.ToolBarVisible;
    if (!m_shown.OnFace())
        m_toolBar->setVisible(m_settings.ToolBarVisible);
    UIUpdateAction();
}

void TForm1::UIUpdateAction()
{
    FolderView1->setChecked(m_shown.OnFace() ? m_folderShownInBrowser : m_folderPanel->isVisibleTo(this));
    InfoView1->setChecked(m_infoPanel->isVisibleTo(this));
    BStatus->setChecked(statusBar()->isVisibleTo(this));
    BToolBar->setChecked(m_settings.ToolBarVisible);
}

// A window too narrow for the file area first narrows the information column, then hides it.
void TForm1::FormResize()
{
    if (!m_infoPanel->isVisibleTo(this) || m_fileArea->width() >= 100)
        return;
    // The column gives the file area what it lacks of 100 pixels, as long as it keeps more than 100.
    const QList<int> sizes = m_split->sizes();
    const int info = sizes.size() == 3 ? sizes[2] - (100 - m_fileArea->width()) : 0;
    if (info > 100) {
        SetInfoWidth(info);
    } else {
        m_infoPanel->hide();
        if (!m_shown.OnFace())
            m_infoShownInBrowser = false;
        UIUpdateAction();
    }
}

// The panels, once in sight again, describe the current entry (steps made while they were hidden
// reached only the status bar).
void TForm1::FollowCurrentInPanels()
{
    if (!m_infoPanel->isVisibleTo(this))
        return;
    TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
    if (!e)
        return;
    if (m_infoFrame->Entry().Path != e->Path)
        m_infoFrame->ShowFileInfo(*e);
    ShowEntryHistogram(*e);
}

void TForm1::ClearPanels()
{
    m_infoFrame->ClearInfo(true);
    m_histogramFrame->ClearHistogram();
    m_panelsStale = false;
}

// The histogram panel takes a new entry's histogram: the cached block (counted from the full
// picture), none without a thumbnail, else a quick count of the cached thumbnail that the full
// picture's replaces later.
void TForm1::ShowEntryHistogram(TImageCache& e)
{
    THistogramFrame& h = *m_histogramFrame;
    if (h.m_fileName == e.Path)
        return;
    h.m_fileName = e.Path;
    if (ReadCachedHistogram(*m_cacheStream, e, h.m_histData)) {
        h.m_fromImage = true;
        RedrawHistogram();
        return;
    }
    QImage thumb;
    if (e.ThumbOffset < 0 || !ReadCachedThumbnail(*m_cacheStream, e.ThumbOffset, thumb)) {
        h.ClearHistogram();
        return;
    }
    CalcHistogram(thumb, h.m_histData);
    h.m_fromImage = false;
    RedrawHistogram();
    m_histogramTimer.stop();
    m_histogramTimer.start();
}

// The panel redraws now when it is in sight, else when it is shown.
void TForm1::RedrawHistogram()
{
    if (m_infoPanel->isVisibleTo(this))
        m_histogramFrame->RedrawPanel();
    else
        m_histogramFrame->m_drawFlag = -1;
}

// Dragging the information caption moves the column's left edge and the histogram's lower edge
// together; the histogram is drawn again once, at the release.
bool TForm1::OvPanel3Drag(QEvent* e)
{
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseMove
        && e->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* m = static_cast<QMouseEvent*>(e);
    const QPoint at = m->globalPosition().toPoint();
    if (e->type() == QEvent::MouseButtonPress) {
        if (m->button() != Qt::LeftButton)
            return false;
        m_ovDragStart = at;
        m_ovDragWidth = m_split->sizes().value(2);
        m_ovDragHeight = m_infoSplit->sizes().value(0);
        m_ovDragging = true;
        m_histogramFrame->m_resizeLock = true;
        return true;
    }
    if (!m_ovDragging)
        return false;
    if (e->type() == QEvent::MouseButtonRelease) {
        m_ovDragging = false;
        m_histogramFrame->m_resizeLock = false;
        m_histogramFrame->FrameResize();
        return true;
    }
    const QList<int> sizes = m_split->sizes();
    if (sizes.size() == 3)
        SetInfoWidth(std::clamp(m_ovDragWidth - (at.x() - m_ovDragStart.x()), 20, sizes[1] + sizes[2] - 100));
    const QList<int> parts = m_infoSplit->sizes();
    if (parts.size() == 2)
        SetHistogramHeight(std::clamp(m_ovDragHeight + (at.y() - m_ovDragStart.y()), 1, parts[0] + parts[1] - 1));
    return true;
}

// The folder panel keeps its width while hidden: it comes back as wide as it went, taking the width
// from the page beside it.
void TForm1::ShowFolderPanel(bool show)
{
    const bool shown = m_folderPanel->isVisibleTo(this);
    if (show == shown)
        return;
    QList<int> sizes = m_split->sizes();
    if (!show) {
        if (sizes.size() == 3 && sizes[0] > 0)
            m_settings.FolderWidth = sizes[0];
        m_folderPanel->hide();
        return;
    }
    m_folderPanel->show();
    if (sizes.size() == 3)
        ResizePart(m_split, 0, 1, std::clamp(m_settings.FolderWidth, 20, std::max(20, sizes[1] - 100)));
}

// The information column takes Width pixels from the page beside it.
void TForm1::SetInfoWidth(int width) { ResizePart(m_split, 2, 1, width); }

// The histogram part takes Height pixels from the information part below it.
void TForm1::SetHistogramHeight(int height) { ResizePart(m_infoSplit, 0, 1, height); }

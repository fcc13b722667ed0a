#include "viewer/form/MainForm.h"

#include "formats/BitmapHelpers.h"
#include "platform/WindowMessages.h"
#include "viewer/core/ListOrder.h"
#include "viewer/frames/FileListModel.h"
#include "viewer/frames/FileListView.h"
#include "viewer/frames/FolderTree.h"
#include "viewer/frames/HistProgress.h"
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/InfoFrame.h"
#include "viewer/frames/OvPanel.h"
#include "viewer/frames/PictureLoader.h"
#include "viewer/frames/PicturePage.h"
#include "viewer/frames/StatusText.h"
#include "viewer/frames/TaskArea.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// The file area: the detail list and the grid both fill it, the hidden one too, so that a switch of
// views finds each at its size.
class TFileArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            w->setGeometry(rect());
    }
};
} // namespace

// ---- creation and teardown ---------------------------------------------------------------------

TForm1::TForm1(const QStringList& args, QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Orvi"));
    SetFileCount(0);
    m_sortOrder = 0;
    m_refTimer.setSingleShot(true);
    m_refTimer.setInterval(TRefreshPacing::Quiet);
    m_steadyClock.start();
    connect(&m_refTimer, &QTimer::timeout, this, &TForm1::RefTimerTimer);
    m_refreshTimer.setInterval(150);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TForm1::RefreshTimerTimer);
    m_histogramTimer.setSingleShot(true);
    m_histogramTimer.setInterval(2000);
    m_mediaTimer.setInterval(3000);

    CreateFileList(m_fileList, m_cacheStream);
    m_passes = std::make_unique<TThumbnailPasses>(*m_fileList, *m_cacheStream);
    connect(m_passes.get(), &TThumbnailPasses::EntryStored, this, &TForm1::ThumbnailEntryDone);
    connect(m_passes.get(), &TThumbnailPasses::PassEnded, this, &TForm1::ThumbnailPassEnded);
    DefaultColumns(m_columns);
    m_notify = std::make_unique<TfisFileNotification>(this);
    m_notify->NotificationType = NotifyBit(TNotifyOption::noFilename) | NotifyBit(TNotifyOption::noLastWrite)
        | NotifyBit(TNotifyOption::noCreation);
    CreateControls();

    // Each command group makes its actions; the placement table then lays out every menu and bar.
    CreateFileActions();
    CreateMarkActions();
    CreateFolderActions();
    CreateStyleActions();
    CreateSortActions();
    CreatePanelActions();
    CreatePictureActions();
    CreatePictureInputActions();
    CreateTurnActions();
    CreateDisplayActions();
    CreateColourActions();
    CreateToolActions();
    CreateHelpActions();
    CreateReadoutActions();
    CreateHistogramActions();
    CreateTrimmingActions();
    CreateProcessActions();
    CreateLosslessActions();
    CreateMarkerActions();
    CreateFileCommandActions();
    CreateBatchActions();
    CreateDropActions();
    CreateFilePopupActions();
    CreateImportActions();
    CreateCompareActions();
    CreateOptionActions();
    CreatePhotoshopActions();
    CreateExportActions();
    PlaceCommands();
    ConnectFileArea();
    ConnectInfoFrame();
    ConnectPictureInput();
    ConnectTrimming();
    EnableJpegCommands(false);
    AnswerMenuKeys();

    m_histogramFrame->SetMainWindow(this);
    m_histogramFrame->SetTaskArea(m_task);
    resize(1024, 720); // until a stored placement says otherwise

    TRegistry reg;
    int state = 0;
    if (ReadWindowState(reg, state) && state == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
    RestoreWindowPlacement(reg);
    ReadCreateSettings(reg, m_settings);
    ApplyCreateSettings();
    m_histogramFrame->LoadPanelSettings();

    // Start folder: the first argument that names a folder; without arguments the chosen start folder
    // or the last one. When none can be selected the tree keeps its own selection.
    if (args.isEmpty()) {
        SetCurrentFolder(m_settings.setup_useFolder ? m_settings.setup_Folder : m_settings.FolderPath);
    } else {
        for (const QString& a : args)
            if (FolderExists(a)) {
                SetCurrentFolder(a);
                break;
            }
    }
}

TForm1::~TForm1()
{
    // The controls' events that still come while they go are not looked at: what the filters
    // would look at may be gone already.
    m_destroying = true;
    // A hand-over under way ends first (its end posts back to the window, dropped once it goes).
    m_compareWorker.reset();
    // The watcher and every thumbnail pass end before the list and the stream they refer to.
    m_notify.reset();
    m_passes.reset(); // stops and joins every pass
    m_recounter.reset();
    // The recount's progress window goes with the window's widgets: what it tells the window on its
    // way is no longer looked at.
    if (m_histProgress)
        m_histProgress->disconnect(this);
    m_batch.reset(); // cancels and joins a running batch
    m_labExport.reset(); // stops and joins a running export
    // The controls go before the state their signals reach.
    m_folderTree->OnChanging = nullptr;
    delete m_split;
    delete m_listModel;
    if (m_fileList)
        ClearFileList(*m_fileList, m_cacheStream.get());
    FreeFileList(m_fileList, m_cacheStream);
}

// The widget skeleton: folder panel, the browser and picture pages, the information column and the
// status bar with its task area.
void TForm1::CreateControls()
{
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);

    m_folderPanel = new QWidget(m_split);
    auto* fl = new QVBoxLayout(m_folderPanel);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(0);
    m_folderCaption = new TOvPanel(QStringLiteral("　フォルダ"), m_folderPanel);
    m_folderCaption->Tag = 1;
    m_folderTree = new TFolderTree(m_folderPanel);
    m_folderTree->setObjectName(QStringLiteral("FolderTree2"));
    fl->addWidget(m_folderCaption);
    fl->addWidget(m_folderTree);

    m_pages = new QStackedWidget(m_split);
    m_mainWindowPage = new QWidget(m_pages);
    auto* ml = new QVBoxLayout(m_mainWindowPage);
    ml->setContentsMargins(0, 0, 0, 0);
    m_fileArea = new TFileArea(m_mainWindowPage);
    m_fileArea->setObjectName(QStringLiteral("Panel4"));
    m_listView = new TFileListView(m_fileArea);
    m_listView->setObjectName(QStringLiteral("ListView1"));
    m_listView->setRootIsDecorated(false);
    m_listView->setUniformRowHeights(true);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView->setAllColumnsShowFocus(true);
    m_listModel = new TFileListModel(*m_fileList, m_columns, this);
    m_listView->setModel(m_listModel);
    m_listView->header()->setStretchLastSection(false);
    m_listView->header()->resizeSection(0, 18);
    m_listView->header()->resizeSection(1, 18);
    for (int c = 0; c < m_columns.Count; ++c)
        m_listView->header()->resizeSection(2 + c, m_columns.Items[static_cast<size_t>(c)].Width);
    m_grid = new TResizeDrawGrid(m_fileArea);
    m_grid->setObjectName(QStringLiteral("DrawGrid1"));
    m_grid->hide();
    ml->addWidget(m_fileArea);
    m_picturePage = new TPicturePage(m_pages);
    m_picturePage->SetShownPicture(&m_shown);
    m_pictTool = m_picturePage->PictTool();
    m_loader = new TPictureLoader(this);
    m_pages->addWidget(m_mainWindowPage);
    m_pages->addWidget(m_picturePage);

    m_infoPanel = new QWidget(m_split);
    auto* il = new QVBoxLayout(m_infoPanel);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(0);
    m_infoSplit = new QSplitter(Qt::Vertical, m_infoPanel);
    // The histogram part above, the information part below, each headed by its caption panel.
    auto captioned = [this](const QString& caption, QWidget* body) {
        auto* part = new QWidget(m_infoSplit);
        auto* layout = new QVBoxLayout(part);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* panel = new TOvPanel(caption, part);
        layout->addWidget(panel);
        layout->addWidget(body, 1);
        return panel;
    };
    m_histogramFrame = new THistogramFrame(m_infoSplit);
    m_histogramFrame->setObjectName(QStringLiteral("THistogramFrame1"));
    m_histogramCaption = captioned(QStringLiteral("　ヒストグラム・プロット"), m_histogramFrame);
    m_infoFrame = new TInfoFrame(m_infoSplit);
    m_infoFrame->setObjectName(QStringLiteral("TInfoFrame1"));
    m_infoCaption = captioned(QStringLiteral("　画像情報"), m_infoFrame);
    m_histogramCaption->setObjectName(QStringLiteral("OvPanel2"));
    m_infoCaption->setObjectName(QStringLiteral("OvPanel3"));
    il->addWidget(m_infoSplit);
    // The histogram part keeps its height; the information part takes what the column gains or loses.
    m_infoSplit->setStretchFactor(0, 0);
    m_infoSplit->setStretchFactor(1, 1);
    for (TOvPanel* p : {m_folderCaption, m_histogramCaption, m_infoCaption}) {
        p->SetGradientStartColor(palette().color(QPalette::Button));
        p->SetGradientEndColor(palette().color(QPalette::Dark));
        p->SetGradientSteps(64);
    }

    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setStretchFactor(2, 0);
    setCentralWidget(m_split);

    m_statusBarIn = new TStatusText(this);
    m_statusBarIn->setObjectName(QStringLiteral("StatusBarIn"));
    m_task = new TTaskArea(this);
    statusBar()->addWidget(m_statusBarIn, 1);
    statusBar()->addPermanentWidget(m_task);
}

QAction* TForm1::AddAction(const char* name, const QString& caption, const QKeySequence& key)
{
    auto* a = new QAction(caption, this);
    const QString objectName = QString::fromLatin1(name);
    a->setObjectName(objectName);
    if (!key.isEmpty())
        a->setShortcut(key);
    if (m_actionsByName.contains(objectName))
        qFatal("two commands are named %s", name);
    m_actionsByName.insert(objectName, a);
    return a;
}

QAction* TForm1::AddCheckAction(const char* name, const QString& caption, const QKeySequence& key)
{
    QAction* a = AddAction(name, caption, key);
    a->setCheckable(true);
    return a;
}

QMenu* TForm1::AddMenu(const char* name, const QString& caption)
{
    auto* m = new QMenu(caption, this);
    const QString objectName = QString::fromLatin1(name);
    m->setObjectName(objectName);
    if (m_menusByName.contains(objectName))
        qFatal("two menus are named %s", name);
    m_menusByName.insert(objectName, m);
    return m;
}

QAction* TForm1::FindAction(const QString& objectName) const { return findChild<QAction*>(objectName); }

void TForm1::ApplyCreateSettings()
{
    TViewerSettings& s = m_settings;
    // Sizes from the settings file never exceed the window, whatever the file says.
    const auto [folder, info] = FitColumnWidths(s.FolderWidth, s.InfoWidth, width());
    s.FolderWidth = folder;
    s.InfoWidth = info;
    m_split->setSizes({folder, std::max(100, width() - folder - info), info});
    s.InfoSplitHeight = std::clamp(s.InfoSplitHeight, 1, std::max(1, height() - 100));
    m_infoSplit->setSizes({s.InfoSplitHeight, std::max(100, height() - s.InfoSplitHeight)});
    if (!s.FolderVisible)
        ShowFolderView();
    if (!s.InfoVisible)
        Action_ShowInfoExecute();
    if (s.ThumbnailType == 0)
        ChangeListMode();
    else
        ChangeThumnailMode(TagOfViewMode(s.ThumbnailType));
    m_sortOrder = s.SortNum;
    CheckSortOrder();
    statusBar()->setVisible(s.StatusVisible);
    m_toolBar->setVisible(s.ToolBarVisible);
    PictureToolBarView->setChecked(s.ToolBarVisible2);
    m_pictTool->setVisible(s.ToolBarVisible2);
    m_flatMenus = s.DisableXPMenu;
    FileExifReadoutItem->setChecked(s.status_exif);
    RgbReadoutItem->setChecked(s.status_rgb);
    LabReadoutItem->setChecked(s.status_lab);
    LuvReadoutItem->setChecked(s.status_luv);
    AdobeRgbReadoutSpace->setChecked(s.status_adobergb);
    SrgbReadoutSpace->setChecked(!s.status_adobergb);
    ShowPhotoshopItems(s.setup_photoshop);
    StatusFontRule();
}

void TForm1::RestoreWindowPlacement(TRegistry& reg)
{
    TWindowPlacement p;
    if (!ReadWindowPlacement(reg, p))
        return;
    // The window comes up whole on a screen, however the stored numbers came to be.
    QList<QRect> screens;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (const QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen())
            screens << s->availableGeometry();
    if (const std::optional<QRect> r = PlaceOnScreens(p, screens))
        setGeometry(*r);
}

// ---- showing, hiding, closing ------------------------------------------------------------------

void TForm1::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (m_firstShown)
        return;
    m_firstShown = true;
    m_infoFrame->LoadInfoSettings();
    FolderOpen(GetCurrentFolder(), false);
    m_treeChangeBound = true;
    TRegistry reg;
    ReadShowSettings(reg, m_settings);
    m_folderTree->AutoExpand = m_settings.setup_AutoExpand;
    StartMediaWatch(m_settings.setup_RemovableDisk);
    UpdateAppMenus();
    BuildTrimmingMenu(m_aspectMenu);
    MakeMenuCopies();
    UIUpdateAction();
}

void TForm1::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    FormResize();
}

void TForm1::hideEvent(QHideEvent* e)
{
    QMainWindow::hideEvent(e);
    if (e->spontaneous())
        return; // minimising is no hide of the window
    FormHide();
}

// Writes the window's placement: at every hide, and when full screen is entered.
void TForm1::FormHide()
{
    TWindowPlacement p;
    p.State = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    p.NormalLeft = r.left();
    p.NormalTop = r.top();
    p.NormalRight = r.left() + r.width();
    p.NormalBottom = r.top() + r.height();
    TRegistry reg;
    WriteWindowPlacement(reg, p);
}

void TForm1::closeEvent(QCloseEvent* e)
{
    // With "the close button returns", the window's own close button leaves the picture view only;
    // the menu's exit still ends the program.
    if (m_settings.setup_noexit && m_shown.OnFace() && e->spontaneous()) {
        e->ignore();
        ReturnFromPicture();
        return;
    }
    hide();
    StopThumbnailPass();
    WriteAllSettings();
    e->accept();
}

void TForm1::WriteAllSettings()
{
    TViewerSettings& s = m_settings;
    const QList<int> sizes = m_split->sizes();
    if (m_folderPanel->isVisibleTo(this) && sizes.size() == 3)
        s.FolderWidth = sizes[0];
    s.FolderVisible = m_shown.OnFace() ? m_folderShownInBrowser : m_folderPanel->isVisibleTo(this);
    s.FolderPath = GetCurrentFolder();
    // The column's geometry on screen is the face's own; the other face's is the kept one.
    const bool infoShown = m_infoPanel->isVisibleTo(this) && sizes.size() == 3;
    if (m_shown.OnFace()) {
        if (m_browseInfoWidth > 0)
            s.InfoWidth = m_browseInfoWidth;
        if (m_browseSplitHeight > 0)
            s.InfoSplitHeight = m_browseSplitHeight;
        if (infoShown) {
            s.PICWidth = sizes[2];
            s.PICSplitHeight = m_infoSplit->sizes().value(0, s.PICSplitHeight);
        }
    } else if (infoShown) {
        s.InfoWidth = sizes[2];
        s.InfoSplitHeight = m_infoSplit->sizes().value(0, s.InfoSplitHeight);
    }
    s.InfoVisible = m_infoShownInBrowser;
    s.ThumbnailType = m_viewMode;
    s.SortNum = m_sortOrder;
    s.StatusVisible = statusBar()->isVisibleTo(this);
    s.DisableXPMenu = m_flatMenus;
    s.setup_RemovableDisk = m_mediaTimer.isActive();
    TRegistry reg;
    WriteSettings(reg, s);
    m_histogramFrame->RegSave();
    m_infoFrame->SaveInfoSettings();
}

// ---- window messages and watched widgets -------------------------------------------------------

bool TForm1::event(QEvent* e)
{
    switch (static_cast<int>(e->type())) {
    case WM_FOLDERCHANGED:
        m_refTimer.start(m_refreshPacing.Notice(m_steadyClock.elapsed()));
        return true;
    case WM_SELECTITEM: {
        // The list may have been read again since the index was posted.
        const auto index = static_cast<TWindowMessage*>(e)->LParam;
        if (index >= 0 && index < m_fileCount)
            SelectIndex(static_cast<int>(index));
        return true;
    }
    case WM_HISTOGRAMCHANGED:
        if (m_viewMode == 1 && !m_shown.OnFace())
            RepaintFileArea(); // the histogram list draws each entry's histogram
        return true;
    default:
        return QMainWindow::event(e);
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* e)
{
    if (m_destroying)
        return QMainWindow::eventFilter(watched, e);
    if (watched == m_infoCaption && OvPanel3Drag(e))
        return true;
    if (FileAreaKey(watched, e) || DropFileTarget1(watched, e) || StatusTextDoubleClick(watched, e) || ZoomBoxHover(watched, e)
        || TInfoFrame1ElTreeKeyPress(watched, e) || NoiseWindowFollows(watched, e))
        return true;
    return QMainWindow::eventFilter(watched, e);
}

// ---- the current entry -------------------------------------------------------------------------

int TForm1::GetCurrentIndex() const
{
    if (GridShown()) {
        const int index = m_grid->Row() * m_grid->ColCount() + m_grid->Col();
        return index < m_fileCount ? index : -1;
    }
    const QModelIndex i = m_listView->selectionModel()->currentIndex();
    if (!i.isValid() || m_fileCount == 0 || !m_listView->selectionModel()->isRowSelected(i.row(), {}))
        return -1;
    return i.row() < m_fileCount ? i.row() : -1;
}

void TForm1::CurrentChanged(int index)
{
    if (index < 0)
        return;
    TEntryLock e = LockEntry(*m_fileList, index);
    if (!e)
        return;
    // The JPEG-only commands; the trimming bar's save button follows them here once it exists.
    EnableJpegCommands(IsJpegKind(e->Kind));
    if (m_infoPanel->isVisibleTo(this)) {
        m_infoFrame->ShowFileInfo(*e);
        ShowEntryHistogram(*e);
    }
    UpdateTurnButtons(*e);
    QString text = QStringLiteral(" ") + FileNameOf(e->Path);
    if (e->Exif) {
        text += QLatin1Char(' ');
        ExifSummary(*e, text);
    }
    SetStatusText(text);
    m_panelsStale = false;
}

void TForm1::SelectIndex(int index)
{
    SelectInView(index);
    CurrentChanged(index);
    if (m_shown.OnFace())
        Open1Click(nullptr);
}

QString TForm1::CurrentFilePath()
{
    TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
    return e ? e->Path : QString();
}

// After the list's order changed: the file that was current is current again at its new place.
void TForm1::KeepCurrentFile(const QString& path)
{
    const int p = path.isEmpty() ? -1 : IndexOfPath(*m_fileList, path);
    if (p < 0)
        return;
    SelectInView(p);
    CurrentChanged(p);
}

void TForm1::SetFileCount(int n)
{
    m_fileCount = n;
    if (m_listModel)
        m_listModel->SetCount(n);
}

// ---- status text, task area and caption ----------------------------------------------------------

void TForm1::SetStatusText(const QString& text)
{
    m_statusHint = text;
    ShowStatusMessage(text);
}

// A passing message in the status bar; the entry's own text (the hint) stays for later.
void TForm1::ShowStatusMessage(const QString& text)
{
    m_statusBarIn->setText(text);
    m_statusBarIn->setToolTip(text);
}

QString TForm1::StatusText() const { return m_statusBarIn->text(); }
QString TForm1::TaskText() const { return m_task->Text(); }
void TForm1::SetTaskText(const QString& text) { m_task->SetText(text, true); }
void TForm1::SetGauge(int value, int maximum) { m_task->SetGauge(value, maximum); }

// The window's caption: the program's title and the open folder or the shown file.
void TForm1::ShowCaption(const QString& path) { setWindowTitle(QStringLiteral("Orvi - ") + path); }

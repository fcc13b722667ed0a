/*
 * Builds and runs the main browser window: a splitter holds the folder tree, a page stack with the
 * file area, and the information column. In the file area a detail list and a drawn grid are laid
 * over each other. After the first showing, a folder change from the tree leads to FolderOpen.
 * FolderOpen stops the thumbnail pass, lists or rescans the folder into the shared file list,
 * updates count, selection and panels, and starts a new pass. The pass reports each stored entry
 * back through ThumbnailEntryDone, whose repaints are batched by time. Settings are read in the
 * constructor and at the first showing, and written back on close.
 */
#include "viewer/MainForm.h"

#include "colour/Histogram.h"
#include "metadata/BitmapHelpers.h"
#include "metadata/NumText.h"
#include "platform/WindowMessages.h"
#include "viewer/FileListModel.h"
#include "viewer/FolderTree.h"
#include "viewer/HistogramFrame.h"
#include "viewer/InfoFrame.h"
#include "viewer/ListOrder.h"
#include "viewer/Marks.h"
#include "viewer/OvPanel.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

namespace {
// View-style commands and their tags (-1: the detail list).
struct TStyleItem {
    // Object name of the created action, and so the key FindAction looks it up by.
    const char* Name;
    const char* Caption;
    // A negative tag connects the item to ChangeListMode. Any other tag is passed to
    // ChangeThumnailMode and kept as the action's data.
    int Tag;
};
// The order here is the order of the style menu and of its copy in the View menu.
const TStyleItem kStyleItems[] = {
    {"N7", "リスト表示", -1},
    {"HistgramView", "ヒストグラムリスト(&H)", 10},
    {"simple000", "サムネイル 特大 (&B)", 4},
    {"simple001", "サムネイル 大 (&L)", 3},
    {"simple002", "サムネイル 中 (&M)", 2},
    {"simple003", "サムネイル 小 (&S)", 1},
    {"Exif1", "撮影情報・サムネイル(&T)", 5},
};

// The file area: the detail list and the grid both fill it, the hidden one too, so that a switch of
// views finds each at its size.
class TFileArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // Only direct children get the area's rectangle, so the list view and the grid are each
        // sized to the whole area whether shown or hidden.
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            w->setGeometry(rect());
    }
};

// The row index is the sort tag passed to SortByName1Click and kept in m_sortOrder.
// TInfoFrame1SortByItemClick maps its tags -1..-5 onto these same rows, so the order must stay:
// name, kind, date, file size, picture size.
const char* const kSortItems[][2] = {
    {"SortByName1", "ファイル名順(&N)"}, {"SortByKind1", "種類順(&K)"},     {"SortByDate1", "更新日時順(&D)"},
    {"SortBySize1", "ファイルサイズ順(&S)"}, {"SortByPixels1", "画像サイズ順(&P)"},
};

// The trimming aspects: caption, hint and tag (-1: a separator without a command).
const char* const kTrimming[11][2] = {
    {"フリーサイズ(&F)", "フリーサイズ"}, {"アスペクト比を維持", "アスペクト維持"}, {"-", "-"},
    {"1:1 正方形", "1:1"},               {"5:4 SVGA", "5:4"},                   {"4:3 VGA", "4:3"},
    {"3:2 フィルム", "3:2"},             {"1:1.41 用紙規格", "1:1.41"},         {"-", "-"},
    {"視野率で指定(&R)", ""},            {"サイズで指定(&S)", ""},
};
// Runs parallel to kTrimming row by row, and both must keep the 11 rows BuildTrimmingMenu walks. A
// -1 row is built as a separator and stays uncheckable.
const int kTrimmingTags[11] = {0, 1, -1, 10, 11, 12, 13, 14, -1, 25, 26};

QString withSlash(QString path)
{
    // Adding one trailing slash makes "/pics" and "/pics/" compare equal to m_openFolderPath,
    // whichever form the path arrives in.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}
} // namespace

// ---- creation ---------------------------------------------------------------------------------

TForm1::TForm1(const QStringList& args, QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Orvi"));
    // Runs before the list model exists. SetFileCount only forwards the count to the model once it
    // is set.
    SetFileCount(0);
    m_sortOrder = 0;
    // One-shot and restarted on every folder-change message, so a burst of changes gives a single
    // rescan one second after the last change.
    m_refTimer.setSingleShot(true);
    m_refTimer.setInterval(1000);
    connect(&m_refTimer, &QTimer::timeout, this, &TForm1::RefTimerTimer);
    // Started after a non-empty listing. RefreshTimerTimer stops it at its first tick, so it acts
    // as a 150 ms delay before the full repaint.
    m_refreshTimer.setInterval(150);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TForm1::RefreshTimerTimer);
    // Single-shot. ShowEntryHistogram restarts it after each histogram counted from a thumbnail,
    // and FolderOpen stops it on entering a new folder.
    m_timer1.setSingleShot(true);
    m_timer1.setInterval(2000);
    // Runs only while the removable-disk setting is on (see showEvent). WriteAllSettings stores
    // that setting from whether this timer is active.
    m_mediaTimer.setInterval(3000);

    // The list and the cache stream are made first because the pass object, the list model and
    // every listing refer to them. The destructor frees them last.
    CreateFileList(m_fileList, m_cacheStream);
    m_passes = std::make_unique<TThumbnailPasses>(*m_fileList, *m_cacheStream);
    connect(m_passes.get(), &TThumbnailPasses::EntryStored, this, &TForm1::ThumbnailEntryDone);
    connect(m_passes.get(), &TThumbnailPasses::PassEnded, this, &TForm1::ThumbnailPassEnded);
    DefaultColumns(m_columns);
    m_notify = std::make_unique<TfisFileNotification>(this);
    // The folder watcher reports changes of names, last-write times and creation times.
    m_notify->NotificationType = NotifyBit(TNotifyOption::noFilename) | NotifyBit(TNotifyOption::noLastWrite)
        | NotifyBit(TNotifyOption::noCreation);
    // CreateMenus needs m_pictureWindow from CreateControls. ApplyCreateSettings needs the sort
    // group, the tool bars and the N78 action from CreateMenus, so the order of these calls
    // matters.
    CreateControls();
    CreateMenus();
    m_histogramFrame->SetMainWindow(this);
    m_histogramFrame->SetTaskArea(m_taskLabel, m_gu);
    resize(1024, 720); // until a stored placement says otherwise

    TRegistry reg;
    int state = 0;
    // State 2 is the code hideEvent writes for a maximized window (1 minimized, 0 normal).
    if (ReadWindowState(reg, state) && state == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
    RestoreWindowPlacement(reg);
    ReadCreateSettings(reg, m_settings);
    ApplyCreateSettings();
    m_histogramFrame->LoadPanelSettings();

    // Start folder: the first argument that names a folder; without arguments the chosen start folder
    // or the last one. When none can be selected the tree keeps its own selection.
    if (args.isEmpty()) {
        // setup_useFolder chooses the fixed start folder over the last one opened. An empty path
        // leaves the tree as it is.
        SetCurrentFolder(m_settings.setup_useFolder ? m_settings.setup_Folder : m_settings.FolderPath);
    } else {
        // Only the tree's selection is set here. The folder is opened at the first showing, since
        // tree changes are not bound before then.
        for (const QString& a : args)
            if (FolderExists(a)) {
                SetCurrentFolder(a);
                break;
            }
    }
}

TForm1::~TForm1()
{
    // The watcher and every thumbnail pass end before the list and the stream they refer to.
    m_notify.reset();
    // Stopping the passes before anything else keeps their threads from touching the list while it
    // is freed.
    m_passes.reset(); // stops and joins every pass
    // The controls go before the state their signals reach.
    m_folderTree->OnChanging = nullptr;
    // Deleting the splitter takes the tree, both views and the panels with it before the model and
    // the list they show.
    delete m_split;
    delete m_listModel;
    // The entries are cleared against the cache stream before the list and the stream themselves
    // are freed.
    if (m_fileList)
        ClearFileList(*m_fileList, m_cacheStream.get());
    FreeFileList(m_fileList, m_cacheStream);
}

void TForm1::CreateControls()
{
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);

    m_folderPanel = new QWidget(m_split);
    auto* fl = new QVBoxLayout(m_folderPanel);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(0);
    // The leading full-width space indents each caption inside its gradient panel.
    m_ovPanel1 = new TOvPanel(QStringLiteral("　フォルダ"), m_folderPanel);
    m_ovPanel1->Tag = 1;
    m_folderTree = new TFolderTree(m_folderPanel);
    m_folderTree->setObjectName(QStringLiteral("FolderTree2"));
    // Returns true only when the warning is on, the folder differs from the open one, marked
    // entries exist and the user did not choose OK.
    m_folderTree->OnChanging = [this](const QString& f) { return FolderTree2Changing(f); };
    connect(m_folderTree, &TFolderTree::Changed, this, [this] {
        // False until showEvent has done the first FolderOpen, so tree changes during construction
        // open nothing.
        if (m_treeChangeBound)
            FolderTree2Change();
    });
    fl->addWidget(m_ovPanel1);
    fl->addWidget(m_folderTree);

    m_pages = new QStackedWidget(m_split);
    m_mainWindowPage = new QWidget(m_pages);
    auto* ml = new QVBoxLayout(m_mainWindowPage);
    ml->setContentsMargins(0, 0, 0, 0);
    m_panel4 = new TFileArea(m_mainWindowPage);
    m_panel4->setObjectName(QStringLiteral("Panel4"));
    // One row at a time and whole rows: GetCurrentIndex reads the current row only while it is
    // selected.
    m_listView = new QTreeView(m_panel4);
    m_listView->setObjectName(QStringLiteral("ListView1"));
    m_listView->setRootIsDecorated(false);
    m_listView->setUniformRowHeights(true);
    m_listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView->setAllColumnsShowFocus(true);
    // The model takes the file list and the column set, and both must outlive it. The destructor
    // keeps this by deleting the model before freeing the list.
    m_listModel = new TFileListModel(*m_fileList, m_columns, this);
    m_listView->setModel(m_listModel);
    m_listView->header()->setStretchLastSection(false);
    // Sections 0 and 1 are two fixed 18-pixel columns, so configured column c lies at section 2 +
    // c.
    m_listView->header()->resizeSection(0, 18);
    m_listView->header()->resizeSection(1, 18);
    for (int c = 0; c < m_columns.Count; ++c)
        m_listView->header()->resizeSection(2 + c, m_columns.Items[static_cast<size_t>(c)].Width);
    // The user's own moves in the list drive CurrentChanged. SelectInView blocks these signals
    // when it moves the selection itself.
    connect(m_listView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    ListView12SelectItem(current.row());
            });
    // Starts hidden, which makes the list the shown view. GridShown goes by this hidden state.
    m_grid = new TResizeDrawGrid(m_panel4);
    m_grid->setObjectName(QStringLiteral("DrawGrid1"));
    m_grid->hide();
    m_grid->OnDrawCell = [this](QPainter& p, int col, int row, const QRect& rect, bool selected) {
        DrawGrid1DrawCell(p, col, row, rect, selected);
    };
    // The grid takes the bool result as whether the cell may become current.
    m_grid->OnSelectCell = [this](int col, int row) { return DrawGrid1SelectCell(col, row); };
    connect(m_grid, &TResizeDrawGrid::Resized, this, &TForm1::DrawGrid1Resize);
    ml->addWidget(m_panel4);
    m_pictureWindow = new QWidget(m_pages);
    m_pictureWindow->setObjectName(QStringLiteral("PictureWindow"));
    m_pages->addWidget(m_mainWindowPage);
    m_pages->addWidget(m_pictureWindow);

    m_infoPanel = new QWidget(m_split);
    auto* il = new QVBoxLayout(m_infoPanel);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(0);
    m_infoSplit = new QSplitter(Qt::Vertical, m_infoPanel);
    // The histogram part above, the information part below, each headed by its caption panel.
    auto captioned = [this](const QString& caption, QWidget* body) {
        // Each part is a child of the vertical splitter, so the histogram part lies above and the
        // information part below. A null body gets a stretch instead.
        auto* part = new QWidget(m_infoSplit);
        auto* layout = new QVBoxLayout(part);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* panel = new TOvPanel(caption, part);
        layout->addWidget(panel);
        if (body)
            layout->addWidget(body, 1);
        else
            layout->addStretch(1);
        return panel;
    };
    // addWidget in the lambda moves each frame from the splitter into its own part, under its
    // caption.
    m_histogramFrame = new THistogramFrame(m_infoSplit);
    m_histogramFrame->setObjectName(QStringLiteral("THistogramFrame1"));
    m_ovPanel2 = captioned(QStringLiteral("　ヒストグラム・プロット"), m_histogramFrame);
    m_infoFrame = new TInfoFrame(m_infoSplit);
    m_infoFrame->setObjectName(QStringLiteral("TInfoFrame1"));
    m_ovPanel3 = captioned(QStringLiteral("　画像情報"), m_infoFrame);
    // The panel's sort and select commands act on the file list.
    auto sortByItem = [this] {
        // Acts only when the panel has an item selected. The tag is then mapped in
        // TInfoFrame1SortByItemClick.
        if (m_infoFrame->HasSelectedItem())
            TInfoFrame1SortByItemClick(m_infoFrame->SelectedTag());
    };
    connect(m_infoFrame->MenuAction(QStringLiteral("SortByItem")), &QAction::triggered, this, sortByItem);
    connect(m_infoFrame->Tree(), &QTreeWidget::itemDoubleClicked, this, [this, sortByItem] {
        if (m_infoFrame->SelectedTag() != 0) // a group node only opens or closes
            sortByItem();
    });
    connect(m_infoFrame->MenuAction(QStringLiteral("SelItem")), &QAction::triggered, this, [this] {
        if (m_infoFrame->HasSelectedItem())
            TInfoFrame1SelItemClick(m_infoFrame->SelectedTag(), m_infoFrame->SelectedText());
    });
    il->addWidget(m_infoSplit);
    // All three caption panels get the same gradient, from the palette's button colour to its dark
    // colour in 64 steps.
    for (TOvPanel* p : {m_ovPanel1, m_ovPanel2, m_ovPanel3}) {
        p->SetGradientStartColor(palette().color(QPalette::Button));
        p->SetGradientEndColor(palette().color(QPalette::Dark));
        p->SetGradientSteps(64);
    }

    // Only the middle file area grows with the window; the folder and information columns keep
    // their widths.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setStretchFactor(2, 0);
    setCentralWidget(m_split);

    m_statusBarIn = new QLabel(this);
    m_statusBarIn->setObjectName(QStringLiteral("StatusBarIn"));
    m_taskLabel = new QLabel(this);
    m_taskLabel->setObjectName(QStringLiteral("TaskLabel"));
    m_taskLabel->setMinimumWidth(100);
    // The gauge is a percentage without text, set by ThumbnailEntryDone from the entry's position.
    m_gu = new QProgressBar(this);
    m_gu->setObjectName(QStringLiteral("GU"));
    m_gu->setRange(0, 100);
    m_gu->setValue(0);
    m_gu->setTextVisible(false);
    m_gu->setMaximumWidth(100);
    // The text label takes the spare width; the task label and the gauge stay at the right.
    statusBar()->addWidget(m_statusBarIn, 1);
    statusBar()->addPermanentWidget(m_taskLabel);
    statusBar()->addPermanentWidget(m_gu);
}

QAction* TForm1::AddAction(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& key)
{
    // Every action is parented to the window, whatever menu shows it, so FindAction finds it by
    // object name. A null menu leaves it out of every menu.
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!key.isEmpty())
        a->setShortcut(key);
    if (menu)
        menu->addAction(a);
    return a;
}

// Returns the first action with that object name, or null. Callers here use the result at once, so
// the names they pass must stay those given in CreateMenus.
QAction* TForm1::FindAction(const QString& objectName) const { return findChild<QAction*>(objectName); }

void TForm1::CreateMenus()
{
    // Pop-up menus whose items the main menu carries as copies.
    m_selMenu = new QMenu(QStringLiteral("選択"), this);
    // These pop-ups hold the originals with the connections. The main menu gets plain copies of
    // their items at the first showing.
    m_selMenu->setObjectName(QStringLiteral("SelMenu"));
    connect(AddAction(m_selMenu, QStringLiteral("CheckMark"), QStringLiteral("選択(&T)")), &QAction::triggered, this,
            &TForm1::CheckMarkClick);
    connect(AddAction(m_selMenu, QStringLiteral("SelectAll"), QStringLiteral("すべて選択(&A)")), &QAction::triggered,
            this, [this] { SelectAllClick(true); });
    connect(AddAction(m_selMenu, QStringLiteral("DeSelectAll"), QStringLiteral("すべて解除(&U)")), &QAction::triggered,
            this, [this] { SelectAllClick(false); });
    connect(AddAction(m_selMenu, QStringLiteral("DeSelectRev"), QStringLiteral("選択の反転(&R)")), &QAction::triggered,
            this, &TForm1::DeSelectRevClick);

    m_styleMenu = new QMenu(QStringLiteral("表示スタイル"), this);
    m_styleMenu->setObjectName(QStringLiteral("StyleMenu"));
    // The group makes the style items exclusive. Each tag kept as data lets the mode changes check
    // the item that matches.
    m_styleGroup = new QActionGroup(this);
    for (const TStyleItem& s : kStyleItems) {
        QAction* a = AddAction(m_styleMenu, QString::fromLatin1(s.Name), QString::fromUtf8(s.Caption));
        a->setCheckable(true);
        a->setData(s.Tag);
        m_styleGroup->addAction(a);
        if (s.Tag < 0)
            connect(a, &QAction::triggered, this, &TForm1::ChangeListMode);
        else
            connect(a, &QAction::triggered, this, [this, tag = s.Tag] { ChangeThumnailMode(tag); });
    }
    // Left empty here; BuildTrimmingMenu fills it at the first showing, and R7 then copies it.
    m_aspectMenu = new QMenu(QStringLiteral("トリミング"), this);
    m_aspectMenu->setObjectName(QStringLiteral("AspectMenu"));

    // File
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    file->setObjectName(QStringLiteral("File1"));
    QAction* refresh = AddAction(file, QStringLiteral("Refresh1"), QStringLiteral("最新の情報に更新(&R)"),
                                 QKeySequence(Qt::Key_F5));
    connect(refresh, &QAction::triggered, this, &TForm1::Refresh1Click);
    file->addSeparator();
    QAction* exit = AddAction(file, QStringLiteral("Exit1"), QStringLiteral("終了(&X)"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // Edit
    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    edit->setObjectName(QStringLiteral("Edit1"));
    // Empty until showEvent copies m_selMenu's items into it.
    m_selMenu1 = edit->addMenu(QStringLiteral("選択"));
    m_selMenu1->setObjectName(QStringLiteral("SelMenu1"));
    // Only a caption and a shortcut; nothing is connected to it here.
    AddAction(edit, QStringLiteral("CopyDef1"), QStringLiteral("標準設定フォルダへ(&P)"), QKeySequence(Qt::Key_Pause));

    // View
    QMenu* view = menuBar()->addMenu(QStringLiteral("表示(&V)"));
    view->setObjectName(QStringLiteral("View1"));
    // Filled at the first showing with copies of m_styleMenu's items.
    m_styles = view->addMenu(QStringLiteral("表示スタイル"));
    m_styles->setObjectName(QStringLiteral("Styles"));
    QMenu* sort = view->addMenu(QStringLiteral("並べ替え"));
    m_sortGroup = new QActionGroup(this);
    // Tags 0..4 index kSortItems and are kept as data, so ApplyCreateSettings and SortByName1Click
    // can check the matching item.
    for (int t = 0; t < 5; ++t) {
        QAction* a = AddAction(sort, QString::fromLatin1(kSortItems[t][0]), QString::fromUtf8(kSortItems[t][1]));
        a->setCheckable(true);
        a->setData(t);
        m_sortGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, t] { SortByName1Click(t); });
    }
    // Exif2 has no data. ApplyCreateSettings therefore checks it only for sort order -1,
    // SortByName1Click always unchecks it, and TInfoFrame1SortByItemClick checks it directly.
    QAction* exif2 = AddAction(sort, QStringLiteral("Exif2"), QStringLiteral("Exif情報順"));
    exif2->setCheckable(true);
    exif2->setEnabled(false); // chosen from the information panel
    m_sortGroup->addAction(exif2);
    view->addSeparator();
    QAction* a = AddAction(view, QStringLiteral("FolderView1"), QStringLiteral("フォルダビュー"), QKeySequence(Qt::Key_F1));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, &TForm1::ShowFolderView);
    a = AddAction(view, QStringLiteral("InfoView1"), QStringLiteral("インフォビュー"), QKeySequence(Qt::Key_F2));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, &TForm1::Action_ShowInfoExecute);
    a = AddAction(view, QStringLiteral("BStatus"), QStringLiteral("ステータスバー"));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, &TForm1::Action_ShowStatusBarExecute);
    a = AddAction(view, QStringLiteral("BToolBar"), QStringLiteral("ツールバー(通常画面)"));
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, &TForm1::Action_ShowToolBarExecute);
    a = AddAction(view, QStringLiteral("N78"), QStringLiteral("ツールバー(画像画面)"));
    a->setCheckable(true);
    // Only the setting follows the check here; the bar's visibility is applied in
    // ApplyCreateSettings. Because this is toggled rather than triggered, setChecked there writes
    // the setting too.
    connect(a, &QAction::toggled, this, [this](bool on) { m_settings.ToolBarVisible2 = on; });
    view->addSeparator();
    // The same Refresh1 action appears in the File menu, the View menu and the tool bar, so its F5
    // shortcut and handler are shared.
    view->addAction(refresh);
    AddAction(view, QStringLiteral("N13"), QStringLiteral("前のファイル〔←〕"), QKeySequence(Qt::ALT | Qt::Key_Left));
    AddAction(view, QStringLiteral("N14"), QStringLiteral("次のファイル〔→〕"), QKeySequence(Qt::ALT | Qt::Key_Right));
    AddAction(view, QStringLiteral("N5"), QStringLiteral("戻る(E&SC)"), QKeySequence(Qt::Key_Escape));

    // Tools
    QMenu* tools = menuBar()->addMenu(QStringLiteral("ツール(&T)"));
    tools->setObjectName(QStringLiteral("Tool1"));
    m_tool1 = tools;
    // m_jpegOnly collects the commands that CurrentChanged enables only for entries of kind 1 or
    // 3.
    m_jpegOnly << AddAction(tools, QStringLiteral("L2"), QStringLiteral("ロスレス回転実行(&L)"));
    // Filled at the first showing with copies of the trimming menu.
    m_r7 = tools->addMenu(QStringLiteral("ロスレストリミング(&R)"));
    m_r7->setObjectName(QStringLiteral("R7"));
    m_jpegOnly << m_r7->menuAction();
    m_jpegOnly << AddAction(tools, QStringLiteral("ICC1"), QStringLiteral("JPEGマーカー編集(&E)"));
    m_jpegOnly << AddAction(tools, QStringLiteral("sRGB"), QStringLiteral("YCbCr クリッピング警告"));
    m_jpegOnly << AddAction(tools, QStringLiteral("Lab1"), QStringLiteral("L&*a*b* 画像出力"));
    tools->addSeparator();

    // Help
    QMenu* help = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    help->setObjectName(QStringLiteral("Help1"));
    AddAction(help, QStringLiteral("About1"), QStringLiteral("バージョン情報(&A)"));

    // Picture-view commands live on the picture page's menu.
    AddAction(nullptr, QStringLiteral("N15"), QStringLiteral("戻る(&E)"), QKeySequence(Qt::Key_Escape));

    // Shows shared actions, so its buttons check and uncheck along with the View menu.
    m_toolBar = addToolBar(QStringLiteral("ツールバー"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->addAction(refresh);
    m_toolBar->addAction(FindAction(QStringLiteral("FolderView1")));
    m_toolBar->addAction(FindAction(QStringLiteral("InfoView1")));
    // Its drop-down holds the style menu, while a plain press cycles to the next style through
    // StyleTogle.
    QAction* style = AddAction(nullptr, QStringLiteral("StyleButton"), QStringLiteral("表示スタイル"));
    style->setMenu(m_styleMenu);
    connect(style, &QAction::triggered, this, &TForm1::StyleTogle);
    m_toolBar->addAction(style);
    m_pictTool = new QToolBar(QStringLiteral("PictTool"), m_pictureWindow);
    m_pictTool->setObjectName(QStringLiteral("PictTool"));
    // Disabled until an entry of a matching kind becomes current.
    DisableMenuItems(m_jpegOnly);
}

void TForm1::ApplyCreateSettings()
{
    const TViewerSettings& s = m_settings;
    // The middle column takes what the outer two leave, but at least 100. A window 1024 wide with
    // widths 200 and 250 gives 574.
    m_split->setSizes({s.FolderWidth, std::max(100, width() - s.FolderWidth - s.InfoWidth), s.InfoWidth});
    m_infoSplit->setSizes({s.InfoSplitHeight, std::max(100, height() - s.InfoSplitHeight)});
    // Panels start shown, so the toggles are called only to hide those the settings mark hidden.
    if (!s.FolderVisible)
        ShowFolderView();
    if (!s.InfoVisible)
        Action_ShowInfoExecute();
    // Type 0 is the detail list; any other type is turned into a style tag by TagOfViewMode.
    if (s.ThumbnailType == 0)
        ChangeListMode();
    else
        ChangeThumnailMode(TagOfViewMode(s.ThumbnailType));
    m_sortOrder = s.SortNum;
    // Items with data are checked by tag; Exif2, which has none, only for sort order -1.
    for (QAction* a : m_sortGroup->actions())
        a->setChecked(a->data().isValid() ? a->data().toInt() == m_sortOrder : m_sortOrder == -1);
    statusBar()->setVisible(s.StatusVisible);
    m_toolBar->setVisible(s.ToolBarVisible);
    FindAction(QStringLiteral("N78"))->setChecked(s.ToolBarVisible2);
    m_pictTool->setVisible(s.ToolBarVisible2);
    m_flatMenus = s.DisableXPMenu;
}

void TForm1::RestoreWindowPlacement(TRegistry& reg)
{
    TWindowPlacement p;
    if (!ReadWindowPlacement(reg, p))
        return;
    // Right and bottom are stored as left + width and top + height, so their differences are the
    // size. An empty or inverted rectangle keeps the default size.
    const int w = p.NormalRight - p.NormalLeft, h = p.NormalBottom - p.NormalTop;
    if (w > 0 && h > 0)
        setGeometry(p.NormalLeft, p.NormalTop, w, h);
}

// ---- showing, hiding, closing ------------------------------------------------------------------

void TForm1::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Everything below runs once, at the first showing.
    if (m_firstShown)
        return;
    m_firstShown = true;
    m_infoFrame->LoadInfoSettings();
    // Opens the tree's folder first, then binds tree changes, so that opening does not run twice.
    FolderOpen(GetCurrentFolder(), false);
    m_treeChangeBound = true;
    TRegistry reg;
    ReadShowSettings(reg, m_settings);
    m_folderTree->AutoExpand = m_settings.setup_AutoExpand;
    // The media timer runs only while the removable-disk option is on.
    if (m_settings.setup_RemovableDisk)
        m_mediaTimer.start();
    else
        m_mediaTimer.stop();
    // The trimming menu is built before the copies are made, so R7 gets its items. The copies are
    // made without checks, so their check marks do not follow the originals.
    UpdateAppMenus();
    BuildTrimmingMenu(m_aspectMenu);
    CloneMenuItems(m_selMenu, m_selMenu1, false);
    CloneMenuItems(m_styleMenu, m_styles, false);
    CloneMenuItems(m_aspectMenu, m_r7, false);
    UIUpdateAction();
}

void TForm1::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    FormResize();
}

// A window too narrow for the file area first narrows the information column, then hides it.
void TForm1::FormResize()
{
    // Nothing to do while the information column is hidden or the file area has at least 100
    // pixels.
    if (!m_infoPanel->isVisibleTo(this) || m_panel4->width() >= 100)
        return;
    // The column gives the file area what it lacks of 100 pixels, as long as it keeps more than 100.
    QList<int> sizes = m_split->sizes();
    // With a file area 70 wide and the column 250, info is 220: the column gives 30 and the area
    // reaches 100. With the column at 120 the result is 90, not over 100, so the column is hidden
    // instead.
    const int info = sizes.size() == 3 ? sizes[2] - (100 - m_panel4->width()) : 0;
    if (info > 100) {
        sizes[1] += sizes[2] - info;
        sizes[2] = info;
        m_split->setSizes(sizes);
    } else {
        m_infoPanel->hide();
        // In the browser a hiding caused by width counts as the user's own, since
        // m_infoShownInBrowser is what WriteAllSettings stores.
        if (!m_pictureShown)
            m_infoShownInBrowser = false;
        UIUpdateAction();
    }
}

void TForm1::hideEvent(QHideEvent* e)
{
    QMainWindow::hideEvent(e);
    if (e->spontaneous())
        return; // minimising is no hide of the window
    TWindowPlacement p;
    // 1 minimized, 2 maximized, 0 normal: the codes the constructor reads back.
    p.State = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    // normalGeometry keeps the size the window returns to from maximized; geometry is the fallback
    // when that is invalid.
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
    // Hiding first lets hideEvent store the placement; the pass is then stopped before the
    // settings are written.
    hide();
    StopThumbnailPass();
    WriteAllSettings();
    e->accept();
}

void TForm1::WriteAllSettings()
{
    TViewerSettings& s = m_settings;
    const QList<int> sizes = m_split->sizes();
    // Widths are taken only from visible panels, so a hidden column keeps its stored width and
    // reopens at its old size.
    if (m_folderPanel->isVisibleTo(this) && sizes.size() == 3)
        s.FolderWidth = sizes[0];
    s.FolderVisible = m_folderPanel->isVisibleTo(this);
    s.FolderPath = GetCurrentFolder();
    if (m_infoPanel->isVisibleTo(this) && sizes.size() == 3) {
        s.InfoWidth = sizes[2];
        s.InfoSplitHeight = m_infoSplit->sizes().value(0, s.InfoSplitHeight);
    }
    // Stores the browser's own choice rather than the current visibility, so a column hidden for
    // the picture view is not saved as hidden.
    s.InfoVisible = m_infoShownInBrowser;
    s.ThumbnailType = m_viewMode;
    s.SortNum = m_sortOrder;
    s.StatusVisible = statusBar()->isVisibleTo(this);
    s.ToolBarVisible = m_toolBar->isVisibleTo(this);
    s.DisableXPMenu = m_flatMenus;
    // The removable-disk option is read back from whether the media timer runs.
    s.setup_RemovableDisk = m_mediaTimer.isActive();
    TRegistry reg;
    WriteSettings(reg, s);
    m_histogramFrame->RegSave();
    m_infoFrame->SaveInfoSettings();
}

// ---- menus built at the first showing ------------------------------------------------------------

void TForm1::BuildTrimmingMenu(QMenu* menu)
{
    for (int row = 0; row < 11; ++row) {
        const QString caption = QString::fromUtf8(kTrimming[row][0]);
        // A "-" row becomes a separator without a caption.
        QAction* a = caption == QLatin1String("-") ? new QAction(this) : new QAction(caption, this);
        if (caption == QLatin1String("-"))
            a->setSeparator(true);
        // Object names run TrimmingMenus0..TrimmingMenus10 by row.
        a->setObjectName(QStringLiteral("TrimmingMenus") + QString::number(row));
        a->setStatusTip(QString::fromUtf8(kTrimming[row][1]));
        a->setData(kTrimmingTags[row]);
        // Separators stay uncheckable, and only row 0, free size, starts checked.
        a->setCheckable(kTrimmingTags[row] >= 0);
        a->setChecked(row == 0);
        menu->addAction(a);
    }
}

void TForm1::CloneMenuItems(QMenu* source, QMenu* target, bool withChecks)
{
    for (QAction* s : source->actions()) {
        // Copies are parented to the target menu, so they go with it.
        auto* a = new QAction(s->text(), target);
        a->setSeparator(s->isSeparator());
        a->setData(s->data());
        a->setEnabled(s->isEnabled());
        a->setIcon(s->icon());
        a->setStatusTip(s->statusTip());
        a->setVisible(s->isVisible());
        // The "_" suffix keeps copies apart from originals, since FindAction returns the first
        // match by name.
        a->setObjectName(s->objectName() + QLatin1Char('_'));
        a->setCheckable(s->isCheckable() && withChecks);
        if (withChecks)
            a->setChecked(s->isChecked());
        // Triggering a copy triggers its original, so only originals carry handlers. With the
        // original as context, the link ends when the original is deleted.
        connect(a, &QAction::triggered, s, [s] { s->trigger(); });
        target->addAction(a);
    }
}

void TForm1::UpdateAppMenus()
{
    // The previous application items are deleted first, so another call replaces them rather than
    // adding more.
    qDeleteAll(m_appItems);
    m_appItems.clear();
    for (int i = 0; i < m_settings.Applications.Count(); ++i) {
        const TApplicationData& d = m_settings.Applications.Items[static_cast<size_t>(i)];
        // Object names run APP0, APP1 and so on by index; the status tip holds the program's path.
        QAction* a = AddAction(m_tool1, QStringLiteral("APP") + QString::number(i), d.Name);
        a->setStatusTip(d.Path);
        m_appItems << a;
    }
}

// ---- folder tree and folder opening ------------------------------------------------------------

QString TForm1::GetCurrentFolder() const { return m_folderTree->GetCurrentFolder(); }

void TForm1::SetCurrentFolder(const QString& path)
{
    if (!path.isEmpty())
        m_folderTree->SetCurrentFolder(path);
}

void TForm1::SetFileCount(int n)
{
    // m_fileCount bounds every index check of the grid and the list.
    m_fileCount = n;
    if (m_listModel)
        m_listModel->SetCount(n);
}

void TForm1::FolderTree2Change() { FolderOpen(GetCurrentFolder(), false); }

bool TForm1::FolderTree2Changing(const QString& folder)
{
    // Returns false, letting the change go ahead, when warnings are off or the folder is the one
    // open (both with a trailing slash).
    if (!m_settings.setup_warnselect || withSlash(folder) == m_openFolderPath)
        return false;
    return ConfirmFolderChange();
}

bool TForm1::ConfirmFolderChange()
{
    bool marked = false;
    {
        // The lock is held only while counting marks and is released before the modal box, so the
        // pass is not held up during the question.
        std::lock_guard guard(m_fileList->Lock);
        for (const auto& e : m_fileList->Items)
            marked = marked || e->Marked == 1;
    }
    if (!marked)
        return false;
    // True when the user chose anything but OK, closing the box included.
    return QMessageBox::question(this, QStringLiteral("Notice"),
                                 QStringLiteral("画像が選択されています。\r\nフォルダを変更してもよろしいですか?"),
                                 QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok;
}

void TForm1::Refresh1Click() { FolderOpen(m_openFolderPath, true); }

void TForm1::RefTimerTimer()
{
    m_refTimer.stop();
    // Forces a rescan of the folder that is already open.
    Refresh1Click();
}

void TForm1::FolderOpen(QString path, bool force)
{
    if (path.isEmpty())
        return;
    // Normalized for the comparisons below and for storing in m_openFolderPath.
    path = withSlash(path);
    // Reselecting the open folder without force costs nothing.
    if (path == m_openFolderPath && !force)
        return;
    // The pass works on the list's entries, so it is stopped before the list is rebuilt.
    StopThumbnailPass();

    TListResult listed;
    int select = -1;         // index to select in the view
    bool openCurrent = false; // the previous current entry is gone (or there was none)
    const bool newFolder = path != m_openFolderPath;
    if (newFolder) {
        // The selection is cleared and the panels marked stale, so the refresh tick or an empty
        // listing clears them.
        ClearFileAreaSelection();
        m_panelsStale = true;
        listed = ListFolder(*m_fileList, path, m_cacheStream.get(), m_sortOrder, m_sortKeys);
        setWindowTitle(QStringLiteral("Orvi - ") + path);
        m_timer1.stop();
        m_notify->Stop();
        // The watcher is restarted only for a watchable folder; otherwise its directory is left
        // empty.
        if (FolderWatchable(path)) {
            m_notify->Directory = path;
            m_notify->Start();
        } else {
            m_notify->Directory.clear();
        }
    } else {
        ++m_rescans;
        // The current entry's path is taken before the rescan reorders or drops entries.
        const int a = GetCurrentIndex();
        QString currentPath;
        if (a >= 0)
            if (TEntryLock e = LockEntry(*m_fileList, a))
                currentPath = e->Path;
        listed = RescanFolder(*m_fileList, path, m_sortOrder, m_sortKeys);
        const int n = listed.Count;
        // With 10 entries left and the current index 4: if its file moved to 6, row 6 is selected.
        // If the file is gone, row min(4, 9) = 4 is selected and its panels reload.
        if (listed.Changed && a >= 0 && n > 0) {
            int p = -1;
            {
                std::lock_guard guard(m_fileList->Lock);
                for (int i = 0; i < n && p < 0; ++i)
                    if (m_fileList->Items[static_cast<size_t>(i)]->Path == currentPath)
                        p = i;
            }
            if (p < 0) {
                select = std::min(a, n - 1);
                openCurrent = true;
            } else {
                // The selection follows the entry that the panels show, so every command acts on it.
                select = a >= n - 1 ? n - 1 : p;
            }
        } else if (listed.Changed) {
            // A changed listing with no current entry also counts as the current one being gone,
            // so an empty folder clears the panels.
            openCurrent = true;
        }
    }

    // An unchanged rescan leaves count, status and view alone; only the gauge reset and the pass
    // restart follow.
    if (listed.Changed) {
        const int n = listed.Count;
        SetFileCount(n);
        QString status = QStringLiteral(" ") + QString::number(n) + QStringLiteral(" 個のファイル");
        // Files whose names are not UTF-8 are counted but not listed; the status line says how
        // many.
        if (listed.Unreadable > 0)
            status += QStringLiteral("  (名前が UTF-8 でないファイル %1 個は表示できません)").arg(listed.Unreadable);
        SetStatusText(status);
        LayoutGrid(false);
        // A non-empty listing defers the repaint to the 150 ms timer, which also clears stale
        // panels. An empty one refreshes the list at once.
        if (n > 0) {
            m_refreshTimer.start();
            m_fullRepaintPending = true;
        } else {
            m_listModel->RefreshAll();
            if (m_panelsStale)
                ClearPanels();
        }
        // Either the panels are cleared for an empty folder, or the chosen row is selected and
        // loaded.
        if (openCurrent && n == 0) {
            ClearPanels();
        } else if (select >= 0) {
            SelectInView(select);
            CurrentChanged(select);
        }
    }
    m_gu->setValue(0);
    m_taskLabel->clear();
    // A pass starts when there are entries, or on a rescan of the same folder.
    if (listed.Count > 0 || path == m_openFolderPath)
        StartThumbnailPass();
    // Stored only at the end, so the checks above still compare with the previous folder.
    m_openFolderPath = path;
}

void TForm1::SelectInView(int index)
{
    if (GridShown()) {
        // The index becomes column index % cols and row index / cols: index 7 with 3 columns is
        // column 1, row 2.
        const int cols = m_grid->ColCount();
        if (index >= 0 && cols > 0)
            m_grid->MoveCurrent(index % cols, index / cols, false);
        return;
    }
    if (index < 0 || index >= m_listModel->Count())
        return;
    // Blocking keeps setCurrentIndex from running ListView12SelectItem. Callers run CurrentChanged
    // themselves when they need it.
    const QSignalBlocker block(m_listView->selectionModel());
    const QModelIndex i = m_listModel->index(index, 0);
    m_listView->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_listView->scrollTo(i);
    m_listView->viewport()->update();
}

void TForm1::ClearPanels()
{
    m_infoFrame->ClearInfo(true);
    m_histogramFrame->ClearHistogram();
    m_panelsStale = false;
}

void TForm1::LayoutGrid(bool full)
{
    const TGridSize g = GridLayout(full, m_grid->width(), m_grid->DefaultColWidth(), m_fileCount, m_grid->ColCount());
    m_grid->SetColRow(g.Cols, g.Rows);
}

void TForm1::RepaintItem(int index)
{
    // The cached cell image is dropped by path, so the next draw rebuilds it. The list then
    // refreshes one row, or the grid invalidates one cell.
    if (TEntryLock e = LockEntry(*m_fileList, index))
        m_cellImages.Remove(e->Path); // its thumbnail may have changed
    if (!GridShown()) {
        m_listModel->RefreshRow(index);
        return;
    }
    const int cols = m_grid->ColCount();
    if (cols > 0 && index >= 0)
        m_grid->InvalidateCell(index % cols, index / cols);
}

void TForm1::RefreshTimerTimer()
{
    // The first tick after a listing repaints everything and drops the queued cells it covers.
    // Whichever branch runs, the timer stops at that tick.
    if (m_fullRepaintPending) {
        if (GridShown())
            m_grid->viewport()->update();
        else
            m_listModel->RefreshAll();
        m_refreshTimer.stop();
        m_pendingRepaints.clear();
        m_fullRepaintPending = false;
    }
    if (m_panelsStale)
        ClearPanels();
    if (!m_fullRepaintPending)
        m_refreshTimer.stop();
}

// ---- window messages ---------------------------------------------------------------------------

bool TForm1::event(QEvent* e)
{
    switch (static_cast<int>(e->type())) {
    case WM_FOLDERCHANGED:
        m_refTimer.stop();
        // Restarting means a burst of messages yields one rescan a second after the last.
        m_refTimer.start();
        return true;
    case WM_SELECTITEM:
        // The index to select arrives in LParam.
        SelectIndex(static_cast<int>(static_cast<TWindowMessage*>(e)->LParam));
        return true;
    case WM_HISTOGRAMCHANGED:
        // Only the histogram list in the browser draws histograms in its cells.
        if (m_viewMode == 1 && !m_pictureShown)
            RepaintFileArea(); // the histogram list draws each entry's histogram
        return true;
    default:
        return QMainWindow::event(e);
    }
}

// ---- thumbnail pass ----------------------------------------------------------------------------

void TForm1::StartThumbnailPass()
{
    TThumbnailOptions o;
    o.Priority = m_settings.setup_prioriy;
    o.NoRotation = m_settings.setup_NoUseRolate;
    o.UseIntel = m_settings.setup_useIntel;
    // Resetting the time means entries finishing in the first 100 ms are queued.
    m_lastFlush = QDateTime::currentMSecsSinceEpoch();
    m_passes->Start(o);
}

void TForm1::StopThumbnailPass() { m_passes->Stop(); }

// The running pass has stored the entry's thumbnail and metadata (turned already by its orientation).
void TForm1::ThumbnailEntryDone(int index)
{
    if (index == GetCurrentIndex()) {
        // The histogram panel forgets its file name, so that it takes the entry's new thumbnail.
        m_histogramFrame->FFileName.clear();
        // The current entry's panels reload to show its new thumbnail and metadata.
        CurrentChanged(index);
    }
    // Cells that finish within 100 ms of the last repaint wait for the next one.
    if (QDateTime::currentMSecsSinceEpoch() - m_lastFlush < 100) {
        m_pendingRepaints.push_back(index);
        return;
    }
    // An entry stored 40 ms after the last repaint is queued. The next one, at 120 ms, repaints
    // the queue and then itself.
    FlushPendingRepaints();
    RepaintItem(index);
    // The label is set only while the gauge is below 100.
    if (m_gu->value() < 100)
        m_taskLabel->setText(QStringLiteral("サムネイル作成"));
    // The gauge follows the entry's position, rounded half to even: index 49 of 200 gives 25, and
    // index 0 of 8 gives 12.5, which rounds to 12.
    if (m_fileCount > 0)
        m_gu->setValue(static_cast<int>(RoundHalfEven((index + 1) * 100.0 / m_fileCount)));
}

void TForm1::ThumbnailPassEnded()
{
    m_taskLabel->clear();
    m_gu->setValue(0);
    m_gu->setMaximum(100);
    // Without a pending full repaint the queued cells are repainted now. With one, the full
    // repaint runs and covers them.
    if (!m_fullRepaintPending) {
        FlushPendingRepaints();
    } else {
        RefreshTimerTimer();
        m_pendingRepaints.clear();
        m_lastFlush = QDateTime::currentMSecsSinceEpoch();
    }
}

void TForm1::FlushPendingRepaints()
{
    // Indices at or past the current count are skipped, since the list may have shrunk since they
    // were queued.
    for (int i : m_pendingRepaints)
        if (i < m_fileCount)
            RepaintItem(i);
    m_pendingRepaints.clear();
    m_lastFlush = QDateTime::currentMSecsSinceEpoch();
}

// ---- current entry -----------------------------------------------------------------------------

int TForm1::GetCurrentIndex() const
{
    if (GridShown()) {
        // Cells past the last entry, in the grid's final row, give -1.
        const int index = m_grid->Row() * m_grid->ColCount() + m_grid->Col();
        return index < m_fileCount ? index : -1;
    }
    const QModelIndex i = m_listView->selectionModel()->currentIndex();
    // The current row counts only while it is selected, so a cleared selection gives -1.
    if (!i.isValid() || m_fileCount == 0 || !m_listView->selectionModel()->isRowSelected(i.row(), {}))
        return -1;
    return i.row() < m_fileCount ? i.row() : -1;
}

void TForm1::CurrentChanged(int index)
{
    if (index < 0)
        return;
    // The entry stays locked for the whole update.
    TEntryLock e = LockEntry(*m_fileList, index);
    if (!e)
        return;
    // The JPEG-only commands; the trimming bar's save button follows them here once it exists.
    if (e->Kind == 1 || e->Kind == 3)
        EnableMenuItems(m_jpegOnly);
    else
        DisableMenuItems(m_jpegOnly);
    // Panels are updated only while the information column is visible; Action_ShowInfoExecute
    // calls this again when it shows the column.
    if (m_infoPanel->isVisibleTo(this)) {
        m_infoFrame->ShowFileInfo(*e);
        ShowEntryHistogram(*e);
    }
    // The picture view's flip and mirror buttons take the entry's Flip and Mirror here once they exist.
    QString text = QStringLiteral(" ") + FileNameOf(e->Path);
    if (e->Exif) {
        text += QLatin1Char(' ');
        ExifSummary(*e, text);
    }
    SetStatusText(text);
    m_panelsStale = false;
}

// The histogram panel takes a new entry's histogram: the cached block (counted from the full
// picture), none without a thumbnail, else a quick count of the cached thumbnail that the full
// picture's replaces later.
void TForm1::ShowEntryHistogram(TImageCache& e)
{
    THistogramFrame& h = *m_histogramFrame;
    // The same path is skipped. ThumbnailEntryDone clears FFileName to force a reload.
    if (h.FFileName == e.Path)
        return;
    h.FFileName = e.Path;
    // A cached block is used only when its offset is valid and it is read whole; it was counted
    // from the full picture.
    if (e.HistCached == 10 && e.HistOffset >= 0
        && m_cacheStream->ReadAt(e.HistOffset, &h.FHistData, sizeof h.FHistData)) {
        h.FFromImage = true;
        RedrawHistogram();
        return;
    }
    QImage thumb;
    if (e.ThumbOffset < 0 || !ReadCachedThumbnail(*m_cacheStream, e.ThumbOffset, thumb)) {
        h.ClearHistogram();
        return;
    }
    // A count from the thumbnail is marked as not from the picture, so it can be replaced later.
    CalcHistogram(thumb, h.FHistData);
    h.FFromImage = false;
    RedrawHistogram();
    // Restarted for each thumbnail-based count, so a quick run of entries restarts the wait each
    // time.
    m_timer1.stop();
    m_timer1.start();
}

// The panel redraws now when it is in sight, else when it is shown.
void TForm1::RedrawHistogram()
{
    // -1 marks a drawing as owed while the panel is out of sight.
    if (m_infoPanel->isVisibleTo(this) && !m_pictureShown)
        m_histogramFrame->RedrawPanel();
    else
        m_histogramFrame->FDrawFlag = -1;
}

void TForm1::SelectIndex(int index)
{
    SelectInView(index);
    CurrentChanged(index);
    // When the picture view is shown, the entry opens in it here once the view exists.
}

QString TForm1::CurrentFilePath()
{
    // Empty when no entry is current or its lock is empty.
    TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
    return e ? e->Path : QString();
}

// After the list's order changed: the file that was current is current again at its new place.
void TForm1::KeepCurrentFile(const QString& path)
{
    // An empty path or a file no longer listed leaves the selection as it is.
    const int p = path.isEmpty() ? -1 : IndexOfPath(*m_fileList, path);
    if (p < 0)
        return;
    SelectInView(p);
    CurrentChanged(p);
}

// ---- marks -------------------------------------------------------------------------------------

void TForm1::CheckMarkClick()
{
    const int index = GetCurrentIndex();
    // A negative result means nothing was toggled, so there is nothing to repaint.
    if (ToggleMark(*m_fileList, index) < 0)
        return;
    RepaintItem(index);
    // In the picture view its "選択" tool button shows the new mark here once it exists.
}

void TForm1::SelectAllClick(bool mark)
{
    SetAllMarks(*m_fileList, mark);
    RepaintFileArea();
}

void TForm1::DeSelectRevClick()
{
    InvertMarks(*m_fileList);
    RepaintFileArea();
}

void TForm1::TInfoFrame1SelItemClick(int tag, const QString& text)
{
    TSameValue v;
    v.Tag = tag;
    v.Text = text;
    // The panel shows the current entry: its picture size and kind are the panel's.
    if (TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex())) {
        v.Width = e->Width;
        v.Height = e->Height;
        v.Kind = e->Kind;
    }
    // Without a current entry, width, height and kind keep TSameValue's defaults.
    MarkSameValue(*m_fileList, v);
    RepaintFileArea();
}

// Repaints the whole file area, the detail list and the grid alike.
void TForm1::RepaintFileArea()
{
    m_listModel->RefreshAll();
    m_grid->viewport()->update();
}

void TForm1::SetStatusText(const QString& text)
{
    m_statusBarIn->setText(text);
    // The tooltip shows the full text when the label cuts it short.
    m_statusBarIn->setToolTip(text);
}

QString TForm1::StatusText() const { return m_statusBarIn->text(); }
QString TForm1::TaskText() const { return m_taskLabel->text(); }

// ---- sorting and view modes --------------------------------------------------------------------

void TForm1::SortByName1Click(int tag)
{
    // Taken before sorting, so the same file can be made current at its new place.
    const QString current = CurrentFilePath();
    SortFileList(*m_fileList, tag, m_sortKeys);
    m_sortOrder = tag;
    // Exif2 has no data, so it is unchecked here.
    for (QAction* a : m_sortGroup->actions())
        a->setChecked(a->data().isValid() && a->data().toInt() == tag);
    KeepCurrentFile(current);
    if (m_passes->Running())
        Refresh1Click(); // the running pass's places changed: a new pass takes over
    RepaintFileArea();
}

void TForm1::TInfoFrame1SortByItemClick(int tag)
{
    // The file properties of the tree: -1 name, -2 kind, -3 date, -4 file size, -5 picture size.
    if (tag <= -1 && tag >= -5) {
        // -tag - 1 maps -1..-5 onto 0..4: -3 gives 2, date order.
        SortByName1Click(-tag - 1);
        return;
    }
    const QString current = CurrentFilePath();
    // A false result leaves the order and the checks as they were.
    if (!SortByInfoItem(*m_fileList, tag, m_sortOrder, m_sortKeys))
        return;
    KeepCurrentFile(current);
    FindAction(QStringLiteral("Exif2"))->setChecked(true);
    if (m_passes->Running())
        Refresh1Click();
    RepaintFileArea();
}

void TForm1::ChangeThumnailMode(int tag)
{
    // Returning from the picture view comes first here once the picture view exists.
    m_grid->Tag = 2;
    // Tag is 2 during the change, so drawing, cell selection and resizing do nothing until it
    // returns to 0 below.
    const int a = GetCurrentIndex();
    TViewStyle style;
    // An unknown tag keeps the mode and the cell size, but the colour is still taken from the
    // style.
    if (ViewStyleOfTag(tag, m_grid->width(), style)) {
        m_viewMode = style.Mode;
        m_grid->SetDefaultRowHeight(style.RowHeight);
        m_grid->SetDefaultColWidth(style.ColWidth);
    }
    m_grid->SetColor(style.Color);
    LayoutGrid(true);
    // The same entry stays current, also when coming from the detail list.
    const int cols = m_grid->ColCount();
    // The same entry stays current: index 7 with 4 columns is column 3, row 1.
    if (a >= 0)
        m_grid->MoveCurrent(a % cols, a / cols, false);
    // Coming from the list, the grid replaces it. Focus moves only when the window is shown and
    // not on the picture view.
    if (!GridShown()) {
        m_listView->hide();
        m_grid->show();
        if (!m_pictureShown && isVisible())
            m_grid->setFocus();
    }
    m_grid->Tag = 0;
    m_grid->UpdateScrollRange();
    m_grid->viewport()->update();
    for (QAction* item : m_styleGroup->actions())
        item->setChecked(item->data().toInt() == TagOfViewMode(m_viewMode));
    // The histogram list computes the missing histograms here once the batch recalculation exists.
}

void TForm1::ChangeListMode()
{
    // Returning from the picture view comes first here once the picture view exists.
    m_viewMode = 0;
    // Mode 0 is the detail list, which WriteAllSettings stores as ThumbnailType 0.
    m_listView->show();
    m_grid->hide();
    if (!m_pictureShown)
        m_listView->setFocus();
    // Only the item whose tag is negative, the list, stays checked.
    for (QAction* a : m_styleGroup->actions())
        a->setChecked(a->data().toInt() < 0);
    UIUpdateAction();
}

void TForm1::StyleTogle()
{
    // A tag of 0 leaves the view as it is.
    const int tag = NextStyleTag(m_viewMode);
    if (tag < 0)
        ChangeListMode();
    else if (tag > 0)
        ChangeThumnailMode(tag);
}

// ---- file area: the grid's and the list's events ---------------------------------------------------

bool TForm1::GridShown() const { return !m_grid->isHidden(); }

// A new folder: no row of the list is selected and the grid's first cell is current.
void TForm1::ClearFileAreaSelection()
{
    // The grid's first cell becomes current, and the cached cell images of the old folder are
    // dropped.
    m_listView->selectionModel()->clear();
    m_grid->MoveCurrent(0, 0, false);
    m_cellImages.Clear();
}

void TForm1::DrawGrid1DrawCell(QPainter& p, int col, int row, const QRect& rect, bool selected)
{
    // Nothing is drawn while ChangeThumnailMode or DrawGrid1Resize relays the grid.
    if (m_grid->Tag == 2)
        return;
    TEntryLock e = LockEntry(*m_fileList, col + row * m_grid->ColCount());
    // Cells past the last entry are filled with the grid colour.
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
    // Data of exactly one block's size is drawn as the cached histogram; anything else passes
    // null.
    ctx.DrawHistogram = [this](QPainter& canvas, const QRect& strip, const QByteArray& data) {
        THistogramData block;
        const bool cached = data.size() == static_cast<int>(sizeof block);
        if (cached)
            std::memcpy(&block, data.constData(), sizeof block);
        m_histogramFrame->DrawHistogramCanvas(canvas, strip, cached ? &block : nullptr);
    };
    // Each cell is drawn into the shared m_cellBitmap at the default cell size, then copied to the
    // cell.
    DrawThumbnailCell(m_cellBitmap, QSize(m_grid->DefaultColWidth(), m_grid->DefaultRowHeight()), m_viewMode, selected,
                      *e, ctx);
    p.drawImage(rect.topLeft(), m_cellBitmap);
}

bool TForm1::DrawGrid1SelectCell(int col, int row)
{
    // During a relayout every move is accepted and nothing is loaded.
    if (m_grid->Tag == 2)
        return true;
    const int index = col + row * m_grid->ColCount();
    if (index < m_fileCount) {
        CurrentChanged(index);
        return true;
    }
    // Past the last entry: the last entry becomes current instead.
    if (m_fileCount > 0) {
        // With 10 entries and 4 columns, cell (3,2) is index 11. The current cell moves to index 9
        // (column 1, row 2), and false refuses the original cell.
        const int last = m_fileCount - 1, cols = m_grid->ColCount();
        m_grid->MoveCurrent(last % cols, last / cols, false);
        CurrentChanged(last);
    }
    return false;
}

void TForm1::DrawGrid1Resize()
{
    // Only at Tag 0: while ChangeThumnailMode runs, its own layout stands.
    if (m_grid->Tag != 0)
        return;
    const int width = m_grid->width();
    // The histogram list keeps one column 20 pixels short of the width, at least 10.
    if (m_viewMode == 1)
        m_grid->SetDefaultColWidth(std::max(width - 20, 10));
    // A resize that keeps the column count needs no relayout.
    if (GridColumns(width, m_grid->DefaultColWidth()) == m_grid->ColCount())
        return;
    // Relaid: the current cell keeps its entry.
    m_grid->Tag = 2;
    // The index comes from the old column count: column 1, row 2 with 4 columns is index 9, which
    // with 3 columns becomes column 0, row 3.
    const int index = m_grid->ColCount() * m_grid->Row() + m_grid->Col();
    LayoutGrid(true);
    const int cols = m_grid->ColCount();
    m_grid->MoveCurrent(index % cols, index / cols, false);
    m_grid->Tag = 0;
    m_grid->viewport()->update();
}

void TForm1::ListView12SelectItem(int index) { CurrentChanged(index); }

void TForm1::SetMarkDrawMode(bool on)
{
    m_markDrawMode = on;
    if (GridShown())
        m_grid->viewport()->update();
    // Indices are gathered under the lock and repainted after it is released, since RepaintItem
    // locks each entry itself.
    std::vector<int> marked;
    {
        std::lock_guard guard(m_fileList->Lock);
        for (int i = 0; i < m_fileList->Count(); ++i)
            if (m_fileList->Items[static_cast<size_t>(i)]->Marked == 1)
                marked.push_back(i);
    }
    for (int i : marked)
        RepaintItem(i);
}

// ---- view toggles ------------------------------------------------------------------------------

void TForm1::ShowFolderView()
{
    // Toggles the panel; the check marks then follow through UIUpdateAction.
    m_folderPanel->setVisible(!m_folderPanel->isVisibleTo(this));
    UIUpdateAction();
}

void TForm1::Action_ShowInfoExecute()
{
    const bool show = !m_infoPanel->isVisibleTo(this);
    m_infoPanel->setVisible(show);
    // Panels were not updated while hidden, so they reload for the current entry.
    if (show)
        CurrentChanged(GetCurrentIndex());
    // Only a change made in the browser is remembered as the user's choice for the information
    // column.
    if (!m_pictureShown) {
        m_infoShownInBrowser = show;
        if (show && m_histogramFrame->FDrawFlag == 0)
            m_histogramFrame->RedrawPanel();
    }
    UIUpdateAction();
}

void TForm1::Action_ShowStatusBarExecute()
{
    statusBar()->setVisible(!statusBar()->isVisibleTo(this));
    UIUpdateAction();
}

void TForm1::Action_ShowToolBarExecute()
{
    m_toolBar->setVisible(!m_toolBar->isVisibleTo(this));
    UIUpdateAction();
}

void TForm1::UIUpdateAction()
{
    // Each check mark is set from the visibility of the part it toggles, so menu and tool bar
    // agree with the window.
    FindAction(QStringLiteral("FolderView1"))->setChecked(m_folderPanel->isVisibleTo(this));
    FindAction(QStringLiteral("InfoView1"))->setChecked(m_infoPanel->isVisibleTo(this));
    FindAction(QStringLiteral("BStatus"))->setChecked(statusBar()->isVisibleTo(this));
    FindAction(QStringLiteral("BToolBar"))->setChecked(m_toolBar->isVisibleTo(this));
}

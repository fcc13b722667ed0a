#include "viewer/form/MainForm.h"

#include "colour/Histogram.h"
#include "metadata/BitmapHelpers.h"
#include "metadata/NumText.h"
#include "platform/WindowMessages.h"
#include "viewer/frames/FileListModel.h"
#include "viewer/frames/FolderTree.h"
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/InfoFrame.h"
#include "viewer/core/ListOrder.h"
#include "viewer/core/Marks.h"
#include "viewer/frames/OvPanel.h"
#include "viewer/frames/PicturePage.h"
#include "viewer/frames/PictureLoader.h"
#include "viewer/core/DisplayTurn.h"
#include "viewer/core/PictureNavigation.h"
#include "viewer/core/PixelReadout.h"
#include "viewer/core/ChannelDisplay.h"
#include "picture/PictureView.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QUrl>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QClipboard>
#include <QToolButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

namespace {
// View-style commands and their tags (-1: the detail list).
struct TStyleItem {
    const char* Name;
    const char* Caption;
    int Tag;
};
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
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            w->setGeometry(rect());
    }
};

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
const int kTrimmingTags[11] = {0, 1, -1, 10, 11, 12, 13, 14, -1, 25, 26};

// The file area's keys that open the current entry: Enter, numeric 0 and numeric +.
bool OpensEntry(const QKeyEvent* e)
{
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter
        || (keypad && (e->key() == Qt::Key_0 || e->key() == Qt::Key_Plus));
}

QString withSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}
} // namespace

// ---- creation ---------------------------------------------------------------------------------

TForm1::TForm1(const QStringList& args, QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Orvi"));
    SetFileCount(0);
    m_sortOrder = 0;
    m_refTimer.setSingleShot(true);
    m_refTimer.setInterval(1000);
    connect(&m_refTimer, &QTimer::timeout, this, &TForm1::RefTimerTimer);
    m_refreshTimer.setInterval(150);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TForm1::RefreshTimerTimer);
    m_timer1.setSingleShot(true);
    m_timer1.setInterval(2000);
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
    CreateMenus();
    m_histogramFrame->SetMainWindow(this);
    m_histogramFrame->SetTaskArea(m_taskLabel, m_gu);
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
    // The watcher and every thumbnail pass end before the list and the stream they refer to.
    m_notify.reset();
    m_passes.reset(); // stops and joins every pass
    // The controls go before the state their signals reach.
    m_folderTree->OnChanging = nullptr;
    delete m_split;
    delete m_listModel;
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
    m_ovPanel1 = new TOvPanel(QStringLiteral("　フォルダ"), m_folderPanel);
    m_ovPanel1->Tag = 1;
    m_folderTree = new TFolderTree(m_folderPanel);
    m_folderTree->setObjectName(QStringLiteral("FolderTree2"));
    m_folderTree->OnChanging = [this](const QString& f) { return FolderTree2Changing(f); };
    connect(m_folderTree, &TFolderTree::Changed, this, [this] {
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
    m_listView = new QTreeView(m_panel4);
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
    connect(m_listView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid())
                    ListView12SelectItem(current.row());
            });
    m_grid = new TResizeDrawGrid(m_panel4);
    m_grid->setObjectName(QStringLiteral("DrawGrid1"));
    m_grid->hide();
    m_grid->OnDrawCell = [this](QPainter& p, int col, int row, const QRect& rect, bool selected) {
        DrawGrid1DrawCell(p, col, row, rect, selected);
    };
    m_grid->OnSelectCell = [this](int col, int row) { return DrawGrid1SelectCell(col, row); };
    connect(m_grid, &TResizeDrawGrid::Resized, this, &TForm1::DrawGrid1Resize);
    // Double click, Enter, numeric 0 and numeric + open the current entry.
    connect(m_grid, &TResizeDrawGrid::DblClick, this, [this] { Open1Click(m_grid); });
    connect(m_listView, &QTreeView::doubleClicked, this, [this] { Open1Click(m_listView); });
    connect(m_grid, &TResizeDrawGrid::KeyDownBefore, this, [this](QKeyEvent* e) {
        if (OpensEntry(e))
            Open1Click(m_grid);
    });
    m_listView->installEventFilter(this);
    ml->addWidget(m_panel4);
    m_picturePage = new TPicturePage(m_pages);
    m_pictureWindow = m_picturePage;
    m_pages->addWidget(m_mainWindowPage);
    m_pages->addWidget(m_pictureWindow);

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
        if (body)
            layout->addWidget(body, 1);
        else
            layout->addStretch(1);
        return panel;
    };
    m_histogramFrame = new THistogramFrame(m_infoSplit);
    m_histogramFrame->setObjectName(QStringLiteral("THistogramFrame1"));
    m_ovPanel2 = captioned(QStringLiteral("　ヒストグラム・プロット"), m_histogramFrame);
    m_infoFrame = new TInfoFrame(m_infoSplit);
    m_infoFrame->setObjectName(QStringLiteral("TInfoFrame1"));
    m_ovPanel3 = captioned(QStringLiteral("　画像情報"), m_infoFrame);
    m_ovPanel2->setObjectName(QStringLiteral("OvPanel2"));
    m_ovPanel3->setObjectName(QStringLiteral("OvPanel3"));
    // The panel's sort and select commands act on the file list.
    auto sortByItem = [this] {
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
    // The information caption is a handle for both the column's width and the histogram's height.
    m_ovPanel3->setCursor(Qt::SizeAllCursor);
    m_ovPanel3->installEventFilter(this);
    for (TOvPanel* p : {m_ovPanel1, m_ovPanel2, m_ovPanel3}) {
        p->SetGradientStartColor(palette().color(QPalette::Button));
        p->SetGradientEndColor(palette().color(QPalette::Dark));
        p->SetGradientSteps(64);
    }

    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setStretchFactor(2, 0);
    setCentralWidget(m_split);

    m_statusBarIn = new QLabel(this);
    m_statusBarIn->setObjectName(QStringLiteral("StatusBarIn"));
    m_taskLabel = new QLabel(this);
    m_taskLabel->setObjectName(QStringLiteral("TaskLabel"));
    m_taskLabel->setMinimumWidth(100);
    m_gu = new QProgressBar(this);
    m_gu->setObjectName(QStringLiteral("GU"));
    m_gu->setRange(0, 100);
    m_gu->setValue(0);
    m_gu->setTextVisible(false);
    m_gu->setMaximumWidth(100);
    statusBar()->addWidget(m_statusBarIn, 1);
    statusBar()->addPermanentWidget(m_taskLabel);
    statusBar()->addPermanentWidget(m_gu);
}

QAction* TForm1::AddAction(QWidget* menu, const QString& name, const QString& caption, const QKeySequence& key)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!key.isEmpty())
        a->setShortcut(key);
    if (menu)
        menu->addAction(a);
    return a;
}

QAction* TForm1::FindAction(const QString& objectName) const { return findChild<QAction*>(objectName); }

void TForm1::CreateMenus()
{
    // Pop-up menus whose items the main menu carries as copies.
    m_selMenu = new QMenu(QStringLiteral("選択"), this);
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
    m_aspectMenu = new QMenu(QStringLiteral("トリミング"), this);
    m_aspectMenu->setObjectName(QStringLiteral("AspectMenu"));

    // File
    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル(&F)"));
    file->setObjectName(QStringLiteral("File1"));
    QAction* refresh = AddAction(file, QStringLiteral("Refresh1"), QStringLiteral("最新の情報に更新(&R)"));
    connect(refresh, &QAction::triggered, this, &TForm1::Refresh1Click);
    QAction* n3 = AddAction(file, QStringLiteral("N3"), QStringLiteral("標準アプリケーションで開く"));
    connect(n3, &QAction::triggered, this, [this] {
        const QString path = CurrentFilePath();
        if (!path.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    });
    file->addSeparator();
    QAction* exit = AddAction(file, QStringLiteral("Exit1"), QStringLiteral("終了(&X)"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // Edit
    QMenu* edit = menuBar()->addMenu(QStringLiteral("編集(&E)"));
    edit->setObjectName(QStringLiteral("Edit1"));
    m_selMenu1 = edit->addMenu(QStringLiteral("選択"));
    m_selMenu1->setObjectName(QStringLiteral("SelMenu1"));
    AddAction(edit, QStringLiteral("CopyDef1"), QStringLiteral("標準設定フォルダへ(&P)"), QKeySequence(Qt::Key_Pause));

    // View
    QMenu* view = menuBar()->addMenu(QStringLiteral("表示(&V)"));
    view->setObjectName(QStringLiteral("View1"));
    m_styles = view->addMenu(QStringLiteral("表示スタイル"));
    m_styles->setObjectName(QStringLiteral("Styles"));
    QMenu* sort = view->addMenu(QStringLiteral("並べ替え"));
    m_sortGroup = new QActionGroup(this);
    for (int t = 0; t < 5; ++t) {
        QAction* a = AddAction(sort, QString::fromLatin1(kSortItems[t][0]), QString::fromUtf8(kSortItems[t][1]));
        a->setCheckable(true);
        a->setData(t);
        m_sortGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, t] { SortByName1Click(t); });
    }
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
    connect(a, &QAction::toggled, this, [this](bool on) {
        m_settings.ToolBarVisible2 = on;
        if (!m_picturePage->FullScreen())
            m_pictTool->setVisible(on);
    });
    view->addSeparator();
    view->addAction(refresh);
    AddAction(view, QStringLiteral("N13"), QStringLiteral("前のファイル〔←〕"), QKeySequence(Qt::ALT | Qt::Key_Left));
    AddAction(view, QStringLiteral("N14"), QStringLiteral("次のファイル〔→〕"), QKeySequence(Qt::ALT | Qt::Key_Right));
    AddAction(view, QStringLiteral("N5"), QStringLiteral("戻る(E&SC)"), QKeySequence(Qt::Key_Escape));

    // Tools
    QMenu* tools = menuBar()->addMenu(QStringLiteral("ツール(&T)"));
    tools->setObjectName(QStringLiteral("Tool1"));
    m_tool1 = tools;
    m_jpegOnly << AddAction(tools, QStringLiteral("L2"), QStringLiteral("ロスレス回転実行(&L)"));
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

    m_toolBar = addToolBar(QStringLiteral("ツールバー"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->addAction(refresh);
    m_toolBar->addAction(FindAction(QStringLiteral("FolderView1")));
    m_toolBar->addAction(FindAction(QStringLiteral("InfoView1")));
    QAction* style = AddAction(nullptr, QStringLiteral("StyleButton"), QStringLiteral("表示スタイル"));
    style->setMenu(m_styleMenu);
    connect(style, &QAction::triggered, this, &TForm1::StyleTogle);
    m_toolBar->addAction(style);
    m_pictTool = m_picturePage->PictTool();
    CreatePictureControls();
    DisableMenuItems(m_jpegOnly);
    // The keys of the menu commands also work while the menu bar is hidden (full screen).
    // Of two commands on one key ("戻る" of the menu and of the picture's pop-up menu) the first
    // answers it.
    QSet<QKeySequence> keys;
    for (QAction* a : findChildren<QAction*>())
        if (!a->shortcut().isEmpty() && !keys.contains(a->shortcut())) {
            keys.insert(a->shortcut());
            addAction(a);
        }
}

void TForm1::ApplyCreateSettings()
{
    const TViewerSettings& s = m_settings;
    m_split->setSizes({s.FolderWidth, std::max(100, width() - s.FolderWidth - s.InfoWidth), s.InfoWidth});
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
    for (QAction* a : m_sortGroup->actions())
        a->setChecked(a->data().isValid() ? a->data().toInt() == m_sortOrder : m_sortOrder == -1);
    statusBar()->setVisible(s.StatusVisible);
    m_toolBar->setVisible(s.ToolBarVisible);
    FindAction(QStringLiteral("N78"))->setChecked(s.ToolBarVisible2);
    m_pictTool->setVisible(s.ToolBarVisible2);
    m_flatMenus = s.DisableXPMenu;
    FindAction(QStringLiteral("Exif3"))->setChecked(s.status_exif);
    FindAction(QStringLiteral("N49"))->setChecked(s.status_rgb);
    FindAction(QStringLiteral("sRGB1"))->setChecked(s.status_lab);
    FindAction(QStringLiteral("Luv1"))->setChecked(s.status_luv);
    FindAction(QStringLiteral("LabAdobeRGB1"))->setChecked(s.status_adobergb);
    FindAction(QStringLiteral("sRGB2"))->setChecked(!s.status_adobergb);
    StatusFontRule();
}

void TForm1::RestoreWindowPlacement(TRegistry& reg)
{
    TWindowPlacement p;
    if (!ReadWindowPlacement(reg, p))
        return;
    const int w = p.NormalRight - p.NormalLeft, h = p.NormalBottom - p.NormalTop;
    if (w > 0 && h > 0)
        setGeometry(p.NormalLeft, p.NormalTop, w, h);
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
    if (m_settings.setup_RemovableDisk)
        m_mediaTimer.start();
    else
        m_mediaTimer.stop();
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
    if (!m_infoPanel->isVisibleTo(this) || m_panel4->width() >= 100)
        return;
    // The column gives the file area what it lacks of 100 pixels, as long as it keeps more than 100.
    const QList<int> sizes = m_split->sizes();
    const int info = sizes.size() == 3 ? sizes[2] - (100 - m_panel4->width()) : 0;
    if (info > 100) {
        SetInfoWidth(info);
    } else {
        m_infoPanel->hide();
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
    if (m_settings.setup_noexit && m_pictureShown && e->spontaneous()) {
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
    s.FolderVisible = m_folderPanel->isVisibleTo(this);
    s.FolderPath = GetCurrentFolder();
    if (m_pictureShown) {
        if (FBrowseInfoWidth > 0)
            s.InfoWidth = FBrowseInfoWidth;
    } else if (m_infoPanel->isVisibleTo(this) && sizes.size() == 3) {
        s.InfoWidth = sizes[2];
        s.InfoSplitHeight = m_infoSplit->sizes().value(0, s.InfoSplitHeight);
    }
    s.InfoVisible = m_infoShownInBrowser;
    s.ThumbnailType = m_viewMode;
    s.SortNum = m_sortOrder;
    s.StatusVisible = statusBar()->isVisibleTo(this);
    s.ToolBarVisible = m_toolBar->isVisibleTo(this);
    s.DisableXPMenu = m_flatMenus;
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
        QAction* a = caption == QLatin1String("-") ? new QAction(this) : new QAction(caption, this);
        if (caption == QLatin1String("-"))
            a->setSeparator(true);
        a->setObjectName(QStringLiteral("TrimmingMenus") + QString::number(row));
        a->setStatusTip(QString::fromUtf8(kTrimming[row][1]));
        a->setData(kTrimmingTags[row]);
        a->setCheckable(kTrimmingTags[row] >= 0);
        a->setChecked(row == 0);
        menu->addAction(a);
    }
}

void TForm1::CloneMenuItems(QMenu* source, QMenu* target, bool withChecks)
{
    for (QAction* s : source->actions()) {
        auto* a = new QAction(s->text(), target);
        a->setSeparator(s->isSeparator());
        a->setData(s->data());
        a->setEnabled(s->isEnabled());
        a->setIcon(s->icon());
        a->setStatusTip(s->statusTip());
        a->setVisible(s->isVisible());
        a->setObjectName(s->objectName() + QLatin1Char('_'));
        a->setCheckable(s->isCheckable() && withChecks);
        if (withChecks)
            a->setChecked(s->isChecked());
        connect(a, &QAction::triggered, s, [s] { s->trigger(); });
        target->addAction(a);
    }
}

void TForm1::UpdateAppMenus()
{
    qDeleteAll(m_appItems);
    m_appItems.clear();
    for (int i = 0; i < m_settings.Applications.Count(); ++i) {
        const TApplicationData& d = m_settings.Applications.Items[static_cast<size_t>(i)];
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
    m_fileCount = n;
    if (m_listModel)
        m_listModel->SetCount(n);
}

void TForm1::FolderTree2Change() { FolderOpen(GetCurrentFolder(), false); }

bool TForm1::FolderTree2Changing(const QString& folder)
{
    if (!m_settings.setup_warnselect || withSlash(folder) == m_openFolderPath)
        return false;
    return ConfirmFolderChange();
}

bool TForm1::ConfirmFolderChange()
{
    bool marked = false;
    {
        std::lock_guard guard(m_fileList->Lock);
        for (const auto& e : m_fileList->Items)
            marked = marked || e->Marked == 1;
    }
    if (!marked)
        return false;
    return QMessageBox::question(this, QStringLiteral("Notice"),
                                 QStringLiteral("画像が選択されています。\r\nフォルダを変更してもよろしいですか?"),
                                 QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok;
}

void TForm1::Refresh1Click() { FolderOpen(m_openFolderPath, true); }

void TForm1::RefTimerTimer()
{
    m_refTimer.stop();
    Refresh1Click();
}

void TForm1::FolderOpen(QString path, bool force)
{
    if (path.isEmpty())
        return;
    path = withSlash(path);
    if (path == m_openFolderPath && !force)
        return;
    StopThumbnailPass();

    TListResult listed;
    int select = -1;         // index to select in the view
    bool openCurrent = false; // the previous current entry is gone (or there was none)
    const bool newFolder = path != m_openFolderPath;
    if (newFolder) {
        ClearFileAreaSelection();
        m_panelsStale = true;
        listed = ListFolder(*m_fileList, path, m_cacheStream.get(), m_sortOrder, m_sortKeys);
        ShowCaption(path);
        m_timer1.stop();
        m_notify->Stop();
        if (FolderWatchable(path)) {
            m_notify->Directory = path;
            m_notify->Start();
        } else {
            m_notify->Directory.clear();
        }
    } else {
        ++m_rescans;
        const int a = GetCurrentIndex();
        QString currentPath;
        if (a >= 0)
            if (TEntryLock e = LockEntry(*m_fileList, a))
                currentPath = e->Path;
        listed = RescanFolder(*m_fileList, path, m_sortOrder, m_sortKeys);
        const int n = listed.Count;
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
            openCurrent = true;
        }
    }

    if (listed.Changed) {
        const int n = listed.Count;
        SetFileCount(n);
        QString status = QStringLiteral(" ") + QString::number(n) + QStringLiteral(" 個のファイル");
        if (listed.Unreadable > 0)
            status += QStringLiteral("  (名前が UTF-8 でないファイル %1 個は表示できません)").arg(listed.Unreadable);
        SetStatusText(status);
        LayoutGrid(false);
        if (n > 0) {
            m_refreshTimer.start();
            m_fullRepaintPending = true;
        } else {
            m_listModel->RefreshAll();
            if (m_panelsStale)
                ClearPanels();
        }
        if (openCurrent && n == 0) {
            ClearPanels();
        } else if (select >= 0) {
            SelectInView(select);
            CurrentChanged(select);
        }
    }
    m_gu->setValue(0);
    m_taskLabel->clear();
    if (listed.Count > 0 || path == m_openFolderPath)
        StartThumbnailPass();
    m_openFolderPath = path;
}

void TForm1::SelectInView(int index)
{
    if (GridShown()) {
        const int cols = m_grid->ColCount();
        if (index >= 0 && cols > 0)
            m_grid->MoveCurrent(index % cols, index / cols, false);
        return;
    }
    if (index < 0 || index >= m_listModel->Count())
        return;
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
        m_refTimer.start();
        return true;
    case WM_SELECTITEM: {
        // The list may have been read again since the index was posted.
        const auto index = static_cast<TWindowMessage*>(e)->LParam;
        if (index >= 0 && index < m_fileCount)
            SelectIndex(static_cast<int>(index));
        return true;
    }
    case WM_HISTOGRAMCHANGED:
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
        CurrentChanged(index);
    }
    // Cells that finish within 100 ms of the last repaint wait for the next one.
    if (QDateTime::currentMSecsSinceEpoch() - m_lastFlush < 100) {
        m_pendingRepaints.push_back(index);
        return;
    }
    FlushPendingRepaints();
    RepaintItem(index);
    if (m_gu->value() < 100)
        m_taskLabel->setText(QStringLiteral("サムネイル作成"));
    if (m_fileCount > 0)
        m_gu->setValue(static_cast<int>(RoundHalfEven((index + 1) * 100.0 / m_fileCount)));
}

void TForm1::ThumbnailPassEnded()
{
    m_taskLabel->clear();
    m_gu->setValue(0);
    m_gu->setMaximum(100);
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
    if (e->Kind == 1 || e->Kind == 3)
        EnableMenuItems(m_jpegOnly);
    else
        DisableMenuItems(m_jpegOnly);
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

// The histogram panel takes a new entry's histogram: the cached block (counted from the full
// picture), none without a thumbnail, else a quick count of the cached thumbnail that the full
// picture's replaces later.
void TForm1::ShowEntryHistogram(TImageCache& e)
{
    THistogramFrame& h = *m_histogramFrame;
    if (h.FFileName == e.Path)
        return;
    h.FFileName = e.Path;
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
    CalcHistogram(thumb, h.FHistData);
    h.FFromImage = false;
    RedrawHistogram();
    m_timer1.stop();
    m_timer1.start();
}

// The panel redraws now when it is in sight, else when it is shown.
void TForm1::RedrawHistogram()
{
    if (m_infoPanel->isVisibleTo(this))
        m_histogramFrame->RedrawPanel();
    else
        m_histogramFrame->FDrawFlag = -1;
}

void TForm1::SelectIndex(int index)
{
    SelectInView(index);
    CurrentChanged(index);
    if (m_pictureShown)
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

// ---- marks -------------------------------------------------------------------------------------

void TForm1::CheckMarkClick()
{
    const int index = GetCurrentIndex();
    const int mark = ToggleMark(*m_fileList, index);
    if (mark < 0)
        return;
    RepaintItem(index);
    FindAction(QStringLiteral("ToolButton21"))->setChecked(mark == 1);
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
    m_statusHint = text;
    m_statusBarIn->setText(text);
    m_statusBarIn->setToolTip(text);
}

QString TForm1::StatusText() const { return m_statusBarIn->text(); }
QString TForm1::TaskText() const { return m_taskLabel->text(); }

// ---- sorting and view modes --------------------------------------------------------------------

void TForm1::SortByName1Click(int tag)
{
    const QString current = CurrentFilePath();
    SortFileList(*m_fileList, tag, m_sortKeys);
    m_sortOrder = tag;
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
        SortByName1Click(-tag - 1);
        return;
    }
    const QString current = CurrentFilePath();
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
    if (m_pictureShown)
        ReturnFromPicture();
    m_grid->Tag = 2;
    const int a = GetCurrentIndex();
    TViewStyle style;
    if (ViewStyleOfTag(tag, m_grid->width(), style)) {
        m_viewMode = style.Mode;
        m_grid->SetDefaultRowHeight(style.RowHeight);
        m_grid->SetDefaultColWidth(style.ColWidth);
    }
    m_grid->SetColor(style.Color);
    LayoutGrid(true);
    // The same entry stays current, also when coming from the detail list.
    const int cols = m_grid->ColCount();
    if (a >= 0)
        m_grid->MoveCurrent(a % cols, a / cols, false);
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
    if (m_pictureShown)
        ReturnFromPicture();
    m_viewMode = 0;
    m_listView->show();
    m_grid->hide();
    if (!m_pictureShown)
        m_listView->setFocus();
    for (QAction* a : m_styleGroup->actions())
        a->setChecked(a->data().toInt() < 0);
    UIUpdateAction();
}

void TForm1::StyleTogle()
{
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
    m_listView->selectionModel()->clear();
    m_grid->MoveCurrent(0, 0, false);
    m_cellImages.Clear();
}

void TForm1::DrawGrid1DrawCell(QPainter& p, int col, int row, const QRect& rect, bool selected)
{
    if (m_grid->Tag == 2)
        return;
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
        const bool cached = data.size() == static_cast<int>(sizeof block);
        if (cached)
            std::memcpy(&block, data.constData(), sizeof block);
        m_histogramFrame->DrawHistogramCanvas(canvas, strip, cached ? &block : nullptr);
    };
    DrawThumbnailCell(m_cellBitmap, QSize(m_grid->DefaultColWidth(), m_grid->DefaultRowHeight()), m_viewMode, selected,
                      *e, ctx);
    p.drawImage(rect.topLeft(), m_cellBitmap);
}

bool TForm1::DrawGrid1SelectCell(int col, int row)
{
    if (m_grid->Tag == 2)
        return true;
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
    if (m_grid->Tag != 0)
        return;
    const int width = m_grid->width();
    if (m_viewMode == 1)
        m_grid->SetDefaultColWidth(std::max(width - 20, 10));
    if (GridColumns(width, m_grid->DefaultColWidth()) == m_grid->ColCount())
        return;
    // Relaid: the current cell keeps its entry.
    m_grid->Tag = 2;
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
    m_folderPanel->setVisible(!m_folderPanel->isVisibleTo(this));
    UIUpdateAction();
}

void TForm1::Action_ShowInfoExecute()
{
    const bool show = !m_infoPanel->isVisibleTo(this);
    m_infoPanel->setVisible(show);
    if (show)
        CurrentChanged(GetCurrentIndex());
    if (m_pictureShown)
        m_settings.PICVisible = show;
    else
        m_infoShownInBrowser = show;
    // In the picture view the panel is brought up to date at once; in the browser when never drawn.
    if (show && (m_pictureShown || m_histogramFrame->FDrawFlag == 0))
        m_histogramFrame->RedrawPanel();
    FindAction(QStringLiteral("InfoPanel2"))->setChecked(show);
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
    FindAction(QStringLiteral("FolderView1"))->setChecked(m_folderPanel->isVisibleTo(this));
    FindAction(QStringLiteral("InfoView1"))->setChecked(m_infoPanel->isVisibleTo(this));
    FindAction(QStringLiteral("BStatus"))->setChecked(statusBar()->isVisibleTo(this));
    FindAction(QStringLiteral("BToolBar"))->setChecked(m_toolBar->isVisibleTo(this));
}

// ---- picture view: controls and menus ----------------------------------------------------------

namespace {
// The analysis displays of the picture: item name, caption, display type and key. Separators are "-".
struct TChannelItem {
    const char* Name;
    const char* Caption;
    int Type;
    int Key;
};
const TChannelItem kChannelItems[] = {
    {"cnl_all1", "全チャンネル(元画像)", 3, Qt::Key_F5},
    {"N21", "画像判定", 200, Qt::Key_F3},
    {"-", "", 0, 0},
    {"cnl_R1", "赤(&R)", 0, 0},
    {"cnl_G1", "緑(&G)", 2, 0},
    {"cnl_B1", "青(&B)", 1, 0},
    {"-", "", 0, 0},
    {"cnl_Rover", "赤飛び域", 9, Qt::Key_F7},
    {"cnl_Gover", "緑飛び域", 10, Qt::Key_F8},
    {"cnl_Bover", "青飛び域", 11, Qt::Key_F9},
    {"cnl_Wover", "白飛び域", 12, Qt::Key_F6},
};
const TChannelItem kRegionItems[] = {
    {"N34", "全チャンネル(&A)", 4, Qt::Key_F4}, {"N37", "赤(&R)", 6, 0}, {"N38", "緑(&G)", 7, 0},
    {"N39", "青(&B)", 5, 0},                   {"N36", "白(&W)", 8, 0},
};
const int kZoomSetTags[] = {1000, 500, 250, 150, 75, 25};

} // namespace

// The status menu's check marks as the read-out takes them (read on every pointer move).
TReadoutChoice TForm1::ReadoutChoice() const
{
    TReadoutChoice c;
    c.Exif = m_statusItems[0]->isChecked();
    c.Rgb = m_statusItems[1]->isChecked();
    c.Lab = m_statusItems[2]->isChecked();
    c.Luv = m_statusItems[3]->isChecked();
    c.AdobeRgb = m_statusItems[4]->isChecked();
    return c;
}

void TForm1::CreatePictureControls()
{
    TPictureView* view = m_picturePage->ImageEn1();
    m_loader = new TPictureLoader(this);
    connect(m_loader, &TPictureLoader::RowsTarget, this, &TForm1::PictureRowsTarget);
    connect(m_loader, &TPictureLoader::Progress, this, &TForm1::PictureProgress);
    connect(m_loader, &TPictureLoader::Finished, this, &TForm1::PictureLoaded);

    // Menu items of the picture view; the view menu carries them, the picture's pop-up menu copies.
    QMenu* view1 = findChild<QMenu*>(QStringLiteral("View1"));
    connect(FindAction(QStringLiteral("N13")), &QAction::triggered, this, &TForm1::BeforeFile);
    connect(FindAction(QStringLiteral("N14")), &QAction::triggered, this, &TForm1::NextFile);
    QAction* n5 = FindAction(QStringLiteral("N5"));
    n5->setEnabled(false);
    connect(n5, &QAction::triggered, this, &TForm1::ReturnFromPicture);
    connect(FindAction(QStringLiteral("N15")), &QAction::triggered, this, &TForm1::ReturnFromPicture);
    QAction* open = AddAction(nullptr, QStringLiteral("Open1"), QStringLiteral("表示(&O)"));
    view1->insertAction(FindAction(QStringLiteral("N13")), open);
    connect(open, &QAction::triggered, this, [this] { Open1Click(FindAction(QStringLiteral("Open1"))); });
    QAction* n46 = AddAction(view1, QStringLiteral("N46"), QStringLiteral("全画面表示(&F)"), QKeySequence(Qt::Key_F11));
    n46->setCheckable(true);
    connect(n46, &QAction::triggered, this, [this] { FullScreenClick(); });
    QAction* fit = AddAction(view1, QStringLiteral("AutoFit1"), QStringLiteral("サイズ自動調整(&A)"));
    connect(fit, &QAction::triggered, this, &TForm1::AutoFit1Click);
    QAction* n1002 = AddAction(view1, QStringLiteral("N1002"), QStringLiteral("100%"));
    connect(n1002, &QAction::triggered, this, [this] { ZoomSet(100); });
    QMenu* zset = view1->addMenu(QStringLiteral("倍率指定(&S)"));
    zset->setObjectName(QStringLiteral("ZSet"));
    for (int tag : kZoomSetTags)
        connect(AddAction(zset, QStringLiteral("Zoom%1").arg(tag), QStringLiteral("%1%").arg(tag)), &QAction::triggered,
                this, [this, tag] { ZoomSet(tag); });

    // Turning and flipping.
    view1->addSeparator();
    QAction* r5 = AddAction(view1, QStringLiteral("R5"), QStringLiteral("右回転(&R)"), QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(r5, &QAction::triggered, this, &TForm1::Rolate_90Plus);
    QAction* l3 = AddAction(view1, QStringLiteral("L3"), QStringLiteral("左回転(&L)"), QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(l3, &QAction::triggered, this, &TForm1::Rolate_90Minus);
    QMenu* n66 = view1->addMenu(QStringLiteral("回転(&R)"));
    n66->setObjectName(QStringLiteral("N66"));
    m_rolatePopupMenu = new QMenu(this);
    m_rolatePopupMenu->setObjectName(QStringLiteral("RolatePopupMenu"));
    const char* const turnCaptions[4] = {"回転なし", "90度回転", "180度回転", "270度回転"};
    const char* const turnMenuCaptions[4] = {"回転なし", "&90度回転", "&180度回転", "&270度回転"};
    const char* const turnNames[4] = {"Rolate_0", "Rolate_90", "Rolate_180", "Rolate_270"};
    for (int r = 0; r < 4; ++r) {
        QAction* a = AddAction(n66, QStringLiteral("R%1").arg(r + 1), QString::fromUtf8(turnCaptions[r]));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, r] { RolateSub(0, r); });
        QAction* b = AddAction(m_rolatePopupMenu, QString::fromLatin1(turnNames[r]), QString::fromUtf8(turnMenuCaptions[r]));
        b->setCheckable(true);
        connect(b, &QAction::triggered, this, [this, r] { RolateSub(0, r); });
    }
    // The radio items show the current entry's turn when their menus open.
    auto checkTurn = [this](QMenu* menu) {
        TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
        if (!e)
            return;
        const QList<QAction*> items = menu->actions();
        for (int r = 0; r < items.size(); ++r)
            items[r]->setChecked(r == e->Rotation);
    };
    connect(n66, &QMenu::aboutToShow, this, [checkTurn, n66] { checkTurn(n66); });
    connect(m_rolatePopupMenu, &QMenu::aboutToShow, this, [this, checkTurn] { checkTurn(m_rolatePopupMenu); });

    // The analysis displays.
    view1->addSeparator();
    m_channels1 = view1->addMenu(QStringLiteral("チャンネル(&C)"));
    m_channels1->setObjectName(QStringLiteral("Channels1"));
    m_colorRegionMenu1 = view1->addMenu(QStringLiteral("飛び判定(&T)"));
    m_colorRegionMenu1->setObjectName(QStringLiteral("ColorRegionMenu1"));
    auto addDisplays = [this](QMenu* menu, const auto& items) {
        for (const TChannelItem& c : items) {
            if (QLatin1String(c.Name) == QLatin1String("-")) {
                menu->addSeparator();
                continue;
            }
            QAction* a = AddAction(menu, QString::fromLatin1(c.Name), QString::fromUtf8(c.Caption),
                                   c.Key ? QKeySequence(c.Key) : QKeySequence());
            a->setCheckable(true);
            a->setData(c.Type);
            if (c.Type == 200)
                a->setVisible(false);
            if (c.Type == 3)
                connect(a, &QAction::triggered, this, &TForm1::CHANNEL_ALLExecute);
            else
                connect(a, &QAction::triggered, this, [this, t = c.Type] { ShowChannel(t); });
        }
    };
    addDisplays(m_channels1, kChannelItems);
    addDisplays(m_colorRegionMenu1, kRegionItems);
    QAction* ycc = FindAction(QStringLiteral("sRGB"));
    ycc->setShortcut(QKeySequence(Qt::Key_F10));
    ycc->setCheckable(true);
    ycc->setData(101);
    connect(ycc, &QAction::triggered, this, [this] { ShowChannel(101); });
    m_channels1->addSeparator();
    m_channels1->addAction(ycc);
    // The hidden item still answers its key.
    addAction(FindAction(QStringLiteral("N21")));
    for (QMenu* m : {m_channels1, m_colorRegionMenu1})
        m->setEnabled(false);

    // The picture's tool bar.
    QAction* ret = AddAction(m_pictTool, QStringLiteral("Return"), QStringLiteral("戻る"));
    connect(ret, &QAction::triggered, this, &TForm1::ReturnFromPicture);
    QAction* info2 = AddAction(m_pictTool, QStringLiteral("InfoPanel2"), QStringLiteral("情報"));
    info2->setCheckable(true);
    connect(info2, &QAction::triggered, this, &TForm1::Action_ShowInfoExecute);
    m_pictTool->addSeparator();
    connect(AddAction(m_pictTool, QStringLiteral("RLeft"), QStringLiteral("左回転")), &QAction::triggered, this,
            &TForm1::Rolate_90Minus);
    connect(AddAction(m_pictTool, QStringLiteral("RRight"), QStringLiteral("右回転")), &QAction::triggered, this,
            &TForm1::Rolate_90Plus);
    m_pictTool->addSeparator();
    connect(AddAction(m_pictTool, QStringLiteral("FitView"), QStringLiteral("全体")), &QAction::triggered, this,
            &TForm1::AutoFit1Click);
    QAction* actual = AddAction(m_pictTool, QStringLiteral("Actual"), QStringLiteral("100%"));
    actual->setData(100);
    connect(actual, &QAction::triggered, this, [this] { ZoomSet(100); });
    m_pictTool->addSeparator();
    connect(AddAction(m_pictTool, QStringLiteral("BF"), QStringLiteral("前")), &QAction::triggered, this,
            &TForm1::BeforeFile);
    m_pictTool->addWidget(m_picturePage->FileTrack());
    connect(AddAction(m_pictTool, QStringLiteral("NX"), QStringLiteral("次")), &QAction::triggered, this,
            &TForm1::NextFile);
    m_pictTool->addSeparator();
    QAction* mark = AddAction(m_pictTool, QStringLiteral("ToolButton21"), QStringLiteral("選択"));
    mark->setCheckable(true);
    connect(mark, &QAction::triggered, this, &TForm1::CheckMarkClick);
    QAction* full = AddAction(m_pictTool, QStringLiteral("FullScreen"), QStringLiteral("全画面"));
    full->setCheckable(true);
    connect(full, &QAction::triggered, this, [this] { FullScreenClick(); });
    QSlider* track = m_picturePage->FileTrack();
    connect(track, &QSlider::valueChanged, this, [this, track](int v) {
        if (!track->isSliderDown())
            FileTrackChange(v);
    });
    connect(track, &QSlider::sliderReleased, this, [this, track] { FileTrackChange(track->value()); });
    connect(track, &QSlider::sliderMoved, this, &TForm1::FileTrackTrack);

    // The browser's turn and flip buttons.
    m_toolBar->addSeparator();
    QAction* rl2 = AddAction(nullptr, QStringLiteral("RRight2"), QStringLiteral("左回転"));
    connect(rl2, &QAction::triggered, this, &TForm1::Rolate_90Minus);
    QAction* rr2 = AddAction(nullptr, QStringLiteral("RLeft2"), QStringLiteral("右回転"));
    rr2->setMenu(m_rolatePopupMenu);
    connect(rr2, &QAction::triggered, this, &TForm1::Rolate_90Plus);
    QAction* flip = AddAction(nullptr, QStringLiteral("FlipButton"), QStringLiteral("上下反転"));
    flip->setCheckable(true);
    connect(flip, &QAction::triggered, this, [this] { FlipReverseSub(true, false); });
    QAction* reverse = AddAction(nullptr, QStringLiteral("ReverseButton"), QStringLiteral("左右反転"));
    reverse->setCheckable(true);
    connect(reverse, &QAction::triggered, this, [this] { FlipReverseSub(false, true); });
    for (QAction* a : {rl2, rr2, flip, reverse})
        m_toolBar->addAction(a);

    // The picture's pop-up menu.
    m_popupMenu3 = new QMenu(this);
    m_popupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    m_popupMenu3->addAction(FindAction(QStringLiteral("N15")));
    QAction* s2 = AddAction(m_popupMenu3, QStringLiteral("S2"), QStringLiteral("選択(&T)"));
    s2->setCheckable(true);
    connect(s2, &QAction::triggered, this, &TForm1::CheckMarkClick);
    m_popupMenu3->addSeparator();
    m_popupMenu3->addAction(r5);
    m_popupMenu3->addAction(l3);
    m_popupMenu3->addSeparator();
    QMenu* channels2 = m_popupMenu3->addMenu(QStringLiteral("チャンネル(&C)"));
    channels2->setObjectName(QStringLiteral("Channels2"));
    QMenu* region = m_popupMenu3->addMenu(QStringLiteral("飛び判定(&T)"));
    region->setObjectName(QStringLiteral("ColorRegionMenu"));
    m_popupMenu3->addSeparator();
    m_popupMenu3->addAction(fit);
    m_popupMenu3->addAction(n1002);
    m_popupMenu3->addAction(n46);
    connect(m_popupMenu3, &QMenu::aboutToShow, this, [this, s2, channels2, region] {
        TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
        if (!e)
            return;
        s2->setChecked(e->Marked == 1);
        if (region->actions().isEmpty())
            CloneMenuItems(m_colorRegionMenu1, region, true);
        channels2->clear();
        // All but the separator and the three channel extractions.
        QMenu all;
        const QList<QAction*> items = m_channels1->actions();
        for (int i = 0; i < items.size(); ++i)
            if (i < 2 || i > 5)
                all.addAction(items[i]);
        CloneMenuItems(&all, channels2, true);
        region->setEnabled(m_colorRegionMenu1->isEnabled());
        channels2->setEnabled(m_channels1->isEnabled());
    });

    // The status bar: the menu button before the text, the zoom box after it.
    m_statPopup = new QMenu(this);
    m_statPopup->setObjectName(QStringLiteral("StatPopup"));
    const char* const statusItems[4][2] = {{"Exif3", "ファイル/Exif情報"},
                                           {"N49", "ピクセル情報(RGB)"},
                                           {"sRGB1", "ピクセル情報(Lab)"},
                                           {"Luv1", "ピクセル情報(Luv)"}};
    for (int i = 0; i < 4; ++i) {
        QAction* a = AddAction(m_statPopup, QString::fromLatin1(statusItems[i][0]), QString::fromUtf8(statusItems[i][1]));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, a] { StatusChoiceClick(a); });
        m_statusItems[i] = a;
    }
    QMenu* n24 = m_statPopup->addMenu(QStringLiteral("色空間の設定"));
    n24->setObjectName(QStringLiteral("N24"));
    QAction* srgb2 = AddAction(n24, QStringLiteral("sRGB2"), QStringLiteral("sRGB"));
    QAction* adobe = AddAction(n24, QStringLiteral("LabAdobeRGB1"), QStringLiteral("AdobeRGB"));
    m_statusItems[4] = adobe;
    srgb2->setCheckable(true);
    adobe->setCheckable(true);
    connect(srgb2, &QAction::triggered, this, [this, srgb2, adobe] {
        srgb2->setChecked(true);
        adobe->setChecked(false);
        m_settings.status_adobergb = false;
    });
    connect(adobe, &QAction::triggered, this, [this, srgb2, adobe] {
        adobe->setChecked(true);
        srgb2->setChecked(false);
        m_settings.status_adobergb = true;
    });
    m_statPopup->addSeparator();
    connect(AddAction(m_statPopup, QStringLiteral("Copy2"), QStringLiteral("コピー(&C)")), &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(m_statusBarIn->text()); });
    m_statImg = new QToolButton(this);
    m_statImg->setObjectName(QStringLiteral("StatImg"));
    m_statImg->setText(QStringLiteral("▼"));
    m_statImg->setAutoRaise(true);
    m_statImg->hide();
    connect(m_statImg, &QToolButton::clicked, this, [this] { m_statPopup->popup(QCursor::pos()); });
    statusBar()->insertWidget(0, m_statImg);
    m_statusBarIn->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_statusBarIn, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_statPopup->popup(m_statusBarIn->mapToGlobal(p)); });
    m_statusBarIn->installEventFilter(this);

    m_zoomp = new QWidget(this);
    m_zoomp->setObjectName(QStringLiteral("zoomp"));
    auto* zl = new QHBoxLayout(m_zoomp);
    zl->setContentsMargins(0, 0, 0, 0);
    zl->setSpacing(0);
    m_image3 = new QToolButton(m_zoomp);
    m_image3->setObjectName(QStringLiteral("Image3"));
    m_image3->setText(QStringLiteral("－"));
    m_zoomb = new QToolButton(m_zoomp);
    m_zoomb->setObjectName(QStringLiteral("zoomb"));
    m_zoomb->setMinimumWidth(56);
    m_image2 = new QToolButton(m_zoomp);
    m_image2->setObjectName(QStringLiteral("Image2"));
    m_image2->setText(QStringLiteral("＋"));
    for (QToolButton* b : {m_image3, m_zoomb, m_image2}) {
        b->setAutoRaise(true);
        zl->addWidget(b);
    }
    connect(m_image3, &QToolButton::pressed, this, [this] { ZoomBoxPress(2); });
    connect(m_image2, &QToolButton::pressed, this, [this] { ZoomBoxPress(1); });
    connect(m_image3, &QToolButton::released, this, &TForm1::ZoomBoxRelease);
    connect(m_image2, &QToolButton::released, this, &TForm1::ZoomBoxRelease);
    connect(m_zoomb, &QToolButton::clicked, this, &TForm1::zoombClick);
    m_image2->hide();
    m_image3->hide();
    m_zoomp->hide();
    statusBar()->insertPermanentWidget(2, m_zoomp); // after the menu button and the text
    statusBar()->installEventFilter(this);
    m_zoomPreviewTimer.setInterval(150);
    connect(&m_zoomPreviewTimer, &QTimer::timeout, this, &TForm1::ZoomRepeatTimer);

    // The picture control's events.
    view->installEventFilter(this);
    connect(view, &TPictureView::ViewChanged, this, &TForm1::RefreshZoomLabel);
    connect(view, &TPictureView::MouseWheel, this, [this](QWheelEvent* e) {
        e->accept();
        const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
        const int action = WheelActionFor(e->modifiers(), m_settings.wheel[0], m_settings.wheel[1],
                                          m_settings.wheel[2], false);
        WheelAction(action, delta);
    });
    connect(view, &TPictureView::MouseDown, this, [this, view](QMouseEvent* e) {
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        const bool shift = e->modifiers() & Qt::ShiftModifier;
        if (e->button() == Qt::LeftButton) {
            bool skip = false;
            const TClickCommand c = LeftPressAction(ctrl, e->type() == QEvent::MouseButtonDblClick, shift,
                                                    m_settings.wheel[3], m_settings.wheel[4], false, &skip);
            if (skip)
                view->SetSkipMouseUp(true);
            if (c != TClickCommand::None) {
                // The click's own release must not act on a page that may be gone.
                QTimer::singleShot(0, this, [this, c] { RunClickCommand(c); });
                return;
            }
        }
        view->setFocus();
        if (e->button() == Qt::MiddleButton)
            CheckMarkClick();
    });
    connect(view, &TPictureView::MouseUp, this, [this](QMouseEvent* e) {
        if (e->button() != Qt::RightButton)
            return;
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        const TClickCommand c = RightReleaseAction(ctrl, e->modifiers() & Qt::ShiftModifier, m_settings.wheel[5]);
        if (c == TClickCommand::PopupMenu)
            m_popupMenu3->popup(e->globalPosition().toPoint());
        else
            QTimer::singleShot(0, this, [this, c] { RunClickCommand(c); });
    });
    connect(view, &TPictureView::MouseMove, this, [this](QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        ImageEn1MouseMove(p.x(), p.y());
    });
    connect(view, &TPictureView::KeyDown, this, [this](QKeyEvent* e) { ImageEn1KeyDown(e); });
    connect(view, &TPictureView::KeyUp, this, [this](QKeyEvent* e) {
        // Only a release whose press the picture saw: numeric 0 pressed in the file area opens the
        // picture, and its release must not return at once.
        if (PictureKeyUpReturns(e->key(), e->modifiers()) && !e->isAutoRepeat() && m_returnKeyDown)
            ReturnFromPicture();
        m_returnKeyDown = false;
        if (e->key() == Qt::Key_Shift && !e->isAutoRepeat()) {
            m_picturePage->SetZoomCursor(false);
            if (m_zoomPreviewTag == 3)
                ZoomRepeatTimer(); // the pending preview switch runs at once
        }
    });
    connect(&m_picturePage->Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
}

// ---- picture view: opening and returning -------------------------------------------------------

bool TForm1::LoadBusy() const { return FLoadBusy; }

void TForm1::SetTaskText(const QString& text)
{
    m_taskLabel->setText(text);
    m_taskLabel->repaint();
}

void TForm1::SetGauge(int value, int maximum)
{
    if (maximum >= 0)
        m_gu->setMaximum(maximum);
    m_gu->setValue(value);
}

void TForm1::Open1Click(QObject* sender)
{
    m_picturePage->ResetDisplays();
    m_timer1.stop();
    const int index = GetCurrentIndex();
    if (index < 0) {
        m_loader->Abort();
        return;
    }
    QSlider* track = m_picturePage->FileTrack();
    {
        const QSignalBlocker block(track);
        track->setMaximum(std::max(0, m_fileCount - 1));
        track->setEnabled(m_fileCount != 1);
        track->setValue(index);
    }
    TEntryLock e = LockEntry(*m_fileList, index);
    if (!e)
        return;
    ShowCaption(e->Path);
    m_openFromCommand = sender != nullptr;
    if (FLoadBusy) {
        // The running load ends as failed and its end reloads whatever entry is current then.
        m_loader->Abort();
        m_reloadPending = true;
        m_openWasVisible = m_pictureShown;
        SetTaskText(QStringLiteral("リアルタイムプレビュー"));
        return;
    }
    m_openWasVisible = m_pictureShown;
    StartPictureLoad(*e, index);
}

void TForm1::StartPictureLoad(const TImageCache& e, int index)
{
    FLoadBusy = true;
    FLoadingIndex = index;
    m_reloadPending = false;
    m_previewBitmap = QImage();
    const bool jpeg = e.Kind == 1 || e.Kind == 3;
    TPictureRequest request;
    request.Path = e.Path;
    request.Index = index;
    request.Rotation = e.Rotation;
    request.Flip = e.Flip != 0;
    request.Mirror = e.Mirror != 0;
    // Quick stepping shows the rows of a JPEG as they are decoded.
    request.LivePreview = QDateTime::currentMSecsSinceEpoch() - FLastLoadTick < 800 && jpeg
        && !m_picturePage->FullScreen() && !FRealtimePreviewOff;
    m_picturePage->ShowingIndex = index;
    m_loader->Start(request);
}

void TForm1::PictureRowsTarget(std::uint64_t, int index, const QImage& bitmap)
{
    if (index == GetCurrentIndex() && !m_reloadPending)
        m_previewBitmap = bitmap;
}

void TForm1::PictureProgress(std::uint64_t, int index, int percent)
{
    SetGauge(percent, 100);
    // Rows of an entry the user has already stepped past are never shown.
    if (m_previewBitmap.isNull() || index != GetCurrentIndex() || m_reloadPending)
        return;
    const int rows = static_cast<int>(static_cast<qint64>(m_previewBitmap.height()) * percent / 100);
    const bool first = m_picturePage->ImageEn1()->Bitmap().cacheKey() != m_previewBitmap.cacheKey();
    m_picturePage->ShowRows(m_previewBitmap, rows);
    if (first)
        AutoFitView();
}

void TForm1::PictureLoaded(std::uint64_t, int index, bool ok, const QImage& bitmap)
{
    FLoadBusy = false;
    FLastLoadTick = QDateTime::currentMSecsSinceEpoch();
    m_previewBitmap = QImage();
    const int current = GetCurrentIndex();
    if (current >= 0 && (m_reloadPending || current != index)) {
        // The user stepped on (or asked again) during the load: the newest entry is read now.
        m_picturePage->ResetDisplays();
        m_timer1.stop();
        if (TEntryLock e = LockEntry(*m_fileList, current)) {
            ShowCaption(e->Path);
            StartPictureLoad(*e, current);
            return;
        }
    }
    m_reloadPending = false;
    SetGauge(0);
    m_taskLabel->clear();
    if ((m_openWasVisible && !m_pictureShown) || current < 0) {
        m_afterOpen.clear(); // returned to the browser meanwhile: the view stays as it is
        return;
    }
    TEntryLock e = LockEntry(*m_fileList, current);
    if (!e)
        return;
    ShowOpenedPicture(ok, bitmap, *e);
}

// The end of a good or failed open: the picture (already turned and flipped) or the error line, the
// picture face, its menus and the fit.
void TForm1::ShowOpenedPicture(bool ok, const QImage& bitmap, const TImageCache& e)
{
    TPicturePage& page = *m_picturePage;
    TPictureView* view = page.ImageEn1();
    m_openFailed = !ok;
    if (ok) {
        page.HideError();
        view->setEnabled(true);
        page.ShowPicture(bitmap);
    } else {
        page.ShowBlank();
        page.ShowError(QStringLiteral("！") + FileNameOf(e.Path) + QStringLiteral(" は読み込めません"));
    }
    view->SetTag(0);
    FImageEdited = false;
    page.HidePreview();
    if (m_zoomPreviewTag == 3)
        ZoomBoxRelease();
    SetPictureFace(true);

    ClearChannelChecks();
    FindAction(QStringLiteral("sRGB"))->setEnabled(e.Kind == 1 || e.Kind == 3);
    const bool rgb = ok && view->Bitmap().format() == QImage::Format_BGR888;
    m_channels1->setEnabled(rgb);
    m_colorRegionMenu1->setEnabled(rgb);
    m_taskLabel->clear();
    EnableBrowserCommands(false);
    FindAction(QStringLiteral("N5"))->setEnabled(true);
    FindAction(QStringLiteral("cnl_all1"))->setChecked(true);
    FindAction(QStringLiteral("ToolButton21"))->setChecked(e.Marked == 1);

    page.layout()->activate();
    AutoFitView();
    m_forceNoAuto = false;
    if (isVisible())
        view->setFocus();
    if (m_infoPanel->isVisibleTo(this)) {
        // The histogram of the whole picture replaces the thumbnail's once it is counted.
        m_histogramFrame->RedrawPanel();
        FLastLoadTick = QDateTime::currentMSecsSinceEpoch();
    } else {
        m_histogramFrame->FDrawFlag = -1;
    }
    m_loader->Abort();
    // Commands given in the browser that needed the picture first.
    std::vector<std::function<void()>> after;
    after.swap(m_afterOpen);
    if (ok)
        for (auto& f : after)
            f();
}

// The window's caption: the program's title and the open folder or the shown file.
void TForm1::ShowCaption(const QString& path) { setWindowTitle(QStringLiteral("Orvi - ") + path); }

// The selection and sort commands act on the file area only; the picture view disables them.
// ("Exif情報順" stays disabled: it is chosen from the information panel.)
void TForm1::EnableBrowserCommands(bool on)
{
    for (const char* name : {"SelectAll", "DeSelectAll", "DeSelectRev"})
        FindAction(QString::fromLatin1(name))->setEnabled(on);
    m_selMenu1->setEnabled(on);
    for (QAction* a : m_sortGroup->actions())
        a->setEnabled(on && a->objectName() != QLatin1String("Exif2"));
}

// Switches between the browser and the picture face, each with its own information width and
// histogram height.
void TForm1::SetPictureFace(bool picture)
{
    if (picture == m_pictureShown)
        return;
    // A kept width or height of 0, or one the window no longer has room for, leaves the size as it is.
    const auto setInfoWidth = [this](int w) {
        if (w > 0 && w < width() - 100)
            SetInfoWidth(w);
    };
    const auto setHistogramHeight = [this](int h) {
        if (h > 0 && h < height() - 50)
            SetHistogramHeight(h);
    };
    const int infoWidth = m_split->sizes().value(2), histogramHeight = m_infoSplit->sizes().value(0);
    m_pictureShown = picture;
    if (picture) {
        FBrowseInfoWidth = infoWidth;
        FBrowseSplitHeight = histogramHeight;
        setInfoWidth(m_settings.PICWidth);
        setHistogramHeight(m_settings.PICSplitHeight);
        m_folderShownInBrowser = m_folderPanel->isVisibleTo(this);
        m_folderPanel->hide();
        m_toolBar->hide();
        m_infoPanel->setVisible(m_settings.PICVisible);
        m_pages->setCurrentWidget(m_picturePage);
        m_statImg->show();
        m_zoomp->show();
    } else {
        if (m_infoPanel->isVisibleTo(this)) {
            m_settings.PICWidth = infoWidth;
            m_settings.PICSplitHeight = histogramHeight;
        }
        m_pages->setCurrentWidget(m_mainWindowPage);
        m_folderPanel->setVisible(m_folderShownInBrowser);
        m_toolBar->setVisible(m_settings.ToolBarVisible);
        m_infoPanel->setVisible(m_infoShownInBrowser);
        setInfoWidth(FBrowseInfoWidth);
        setHistogramHeight(FBrowseSplitHeight);
        m_statImg->hide();
        m_zoomp->hide();
    }
    FindAction(QStringLiteral("InfoPanel2"))->setChecked(m_infoPanel->isVisibleTo(this));
    UIUpdateAction();
}

void TForm1::ReturnFromPicture()
{
    m_loader->Abort();
    m_afterOpen.clear();
    if (!m_pictureShown)
        return;
    const bool fullScreen = m_picturePage->FullScreen();
    m_picturePage->HidePreview();
    if (m_zoomPreviewTag == 3)
        ZoomBoxRelease();
    SetPictureFace(false);
    ClearChannelChecks();
    m_taskLabel->clear();
    m_picturePage->Timer2.stop();
    m_picturePage->FBlink.Stop();
    FindAction(QStringLiteral("N5"))->setEnabled(false);
    EnableBrowserCommands(true);
    if (fullScreen)
        FullScreenClick();
    ShowCaption(m_openFolderPath);
    m_statusBarIn->setFont(font());
    m_statusBarIn->setText(m_statusHint);
    if (GridShown())
        m_grid->setFocus();
    else
        m_listView->setFocus();
}

// The fit after an open: none with "no automatic fit", 100 % for a picture that fits when so chosen,
// else the whole picture.
void TForm1::AutoFitView()
{
    if (m_settings.setup_noauto || m_forceNoAuto)
        return;
    TPictureView* view = m_picturePage->ImageEn1();
    const QSize area = view->maximumViewportSize();
    const QImage& b = view->Bitmap();
    if (m_settings.setup_noautosmall && area.height() >= b.height() && area.width() >= b.width())
        view->SetZoom(100);
    else
        m_picturePage->FitView();
}

void TForm1::FullScreenClick()
{
    TPicturePage& page = *m_picturePage;
    if (!page.FullScreen()) {
        if (GetCurrentIndex() < 0)
            return;
        m_image2->show();
        m_image3->show();
        if (!m_pictureShown) {
            m_afterOpen.push_back([this] { FullScreenClick(); });
            CHANNEL_ALLExecute();
            return;
        }
        FindAction(QStringLiteral("FullScreen"))->setChecked(true);
        FindAction(QStringLiteral("N46"))->setChecked(true);
        m_placementBeforeFullScreen = normalGeometry().isValid() ? normalGeometry() : geometry();
        m_wasMaximized = isMaximized();
        page.SetPreviewTop(27);
        page.SetFullScreen(true);
        page.ImageEn1()->setFrameShape(QFrame::NoFrame);
        FindAction(QStringLiteral("BStatus"))->setEnabled(false);
        FindAction(QStringLiteral("N78"))->setEnabled(false);
        m_statusBarWasShown = statusBar()->isVisibleTo(this);
        statusBar()->setStyleSheet(QStringLiteral("QStatusBar, QStatusBar QLabel { background: black; color: white; }"));
        menuBar()->hide();
        statusBar()->hide();
        showFullScreen();
        page.FitView();
        page.ImageEn1()->setFocus();
    } else {
        FindAction(QStringLiteral("FullScreen"))->setChecked(false);
        FindAction(QStringLiteral("N46"))->setChecked(false);
        page.SetPreviewTop(-1);
        page.SetFullScreen(false);
        page.ImageEn1()->setFrameShape(QFrame::StyledPanel);
        if (m_wasMaximized)
            showMaximized();
        else {
            showNormal();
            if (m_placementBeforeFullScreen.isValid())
                setGeometry(m_placementBeforeFullScreen);
        }
        menuBar()->show();
        FindAction(QStringLiteral("BStatus"))->setEnabled(true);
        FindAction(QStringLiteral("N78"))->setEnabled(true);
        statusBar()->setStyleSheet(QString());
        statusBar()->setVisible(m_statusBarWasShown);
        m_pictTool->setVisible(FindAction(QStringLiteral("N78"))->isChecked());
        page.FitView();
        if (m_pictureShown)
            page.ImageEn1()->setFocus();
    }
}

// ---- picture view: zoom, stepping, preview -----------------------------------------------------

void TForm1::AutoFit1Click()
{
    if (!m_pictureShown) {
        m_afterOpen.push_back([this] { m_picturePage->FitView(); });
        CHANNEL_ALLExecute();
        return;
    }
    m_picturePage->FitView();
}

void TForm1::ZoomSet(int percent)
{
    if (!m_pictureShown) {
        m_afterOpen.push_back([this, percent] { m_picturePage->ImageEn1()->SetZoom(percent); });
        CHANNEL_ALLExecute();
        return;
    }
    m_picturePage->ImageEn1()->SetZoom(percent);
}

void TForm1::zoombClick()
{
    if (m_picturePage->ImageEn1()->Zoom() == 100)
        AutoFit1Click();
    else
        m_picturePage->ImageEn1()->SetZoom(100);
}

void TForm1::RefreshZoomLabel()
{
    m_zoomb->setText(QString::number(static_cast<int>(RoundHalfEven(m_picturePage->ImageEn1()->Zoom())))
                     + QLatin1Char('%'));
}

void TForm1::WheelAction(int action, int delta)
{
    TPictureView* view = m_picturePage->ImageEn1();
    switch (action) {
    case 1:
        view->SetZoom(TPictureView::WheelZoomStep(static_cast<int>(view->Zoom()), delta > 0));
        break;
    case 2:
        if (delta >= 0)
            BeforeFile();
        else
            NextFile();
        break;
    case 3: {
        TPicturePage& page = *m_picturePage;
        if (!page.PreviewShown())
            page.PreviewTag = GetCurrentIndex();
        const int target = PreviewTarget(page.PreviewTag, delta, m_fileCount);
        if (target != page.PreviewTag)
            FileTrackTrack(target);
        {
            const QSignalBlocker block(page.FileTrack());
            page.FileTrack()->setValue(page.PreviewTag);
        }
        if (page.FullScreen())
            page.ShowFloatingTool(true);
        m_zoomPreviewTag = 3;
        m_zoomPreviewTimer.start(PreviewSwitchDelay);
        break;
    }
    case 4: {
        const double step = ScrollStep(view->viewport()->height()) * 100.0 / view->Zoom();
        view->SetViewXY(view->ViewX(), view->ViewY() + (delta >= 0 ? -step : step));
        break;
    }
    case 5: {
        const double step = ScrollStep(view->viewport()->width()) * 100.0 / view->Zoom();
        view->SetViewXY(view->ViewX() + (delta >= 0 ? -step : step), view->ViewY());
        break;
    }
    default:
        break;
    }
}

void TForm1::ZoomBoxPress(int tag)
{
    m_zoomPreviewTag = tag;
    WheelAction(1, tag == 1 ? 4 : -4);
    m_zoomPreviewTimer.start(ZoomRepeatFirstInterval);
}

void TForm1::ZoomBoxRelease()
{
    m_zoomPreviewTimer.stop();
    m_zoomPreviewTag = 0;
    m_zoomPreviewTimer.setInterval(RefreshRestInterval);
}

void TForm1::ZoomRepeatTimer()
{
    if (m_zoomPreviewTag == 3) {
        ZoomBoxRelease();
        if (m_pictureShown)
            FileTrackChange(m_picturePage->PreviewTag);
        return;
    }
    if (m_zoomPreviewTag != 1 && m_zoomPreviewTag != 2) {
        ZoomBoxRelease();
        return;
    }
    if (!m_pictureShown)
        return;
    WheelAction(1, m_zoomPreviewTag == 1 ? 4 : -4);
    m_zoomPreviewTimer.start(ZoomRepeatInterval(m_picturePage->ImageEn1()->Zoom()));
}

void TForm1::NextFile() { StepFile(true); }
void TForm1::BeforeFile() { StepFile(false); }

void TForm1::StepFile(bool next)
{
    const TStepDecision d = StepDecision(next, GetCurrentIndex(), m_fileCount, FLoadBusy, m_settings.setup_moveconfirm);
    if (d.Kind == TStepKind::Select) {
        SelectIndex(d.Index);
        return;
    }
    if (d.Kind != TStepKind::Ask)
        return;
    int answer;
    if (AskWrap) {
        answer = AskWrap(d.Question, m_pictureShown);
    } else {
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
        if (m_pictureShown)
            buttons |= QMessageBox::Abort;
        answer = QMessageBox::question(this, QStringLiteral("確認"), d.Question, buttons);
    }
    if (answer == QMessageBox::Yes)
        SelectIndex(d.Index);
    else if (answer == QMessageBox::Abort && m_pictureShown)
        ReturnFromPicture();
}

void TForm1::StepKeepingZoom(bool next)
{
    m_forceNoAuto = true;
    const int before = GetCurrentIndex();
    StepFile(next);
    if (GetCurrentIndex() == before && !FLoadBusy)
        m_forceNoAuto = false; // no step was made
}

void TForm1::FileTrackChange(int position)
{
    m_picturePage->HidePreview();
    if (position >= 0 && position != GetCurrentIndex()) {
        PostMessage(this, WM_SELECTITEM, 0, position);
        m_picturePage->ImageEn1()->setFocus();
    }
    m_picturePage->PreviewTag = -1;
}

// Shows the cached thumbnail of the entry at Position over the picture; the current entry stays.
void TForm1::FileTrackTrack(int position)
{
    TPicturePage& page = *m_picturePage;
    if (position == -1 || position == page.PreviewTag)
        return;
    TEntryLock e = LockEntry(*m_fileList, position);
    if (!e)
        return;
    ShowCaption(e->Path);
    QImage thumb;
    if (e->ThumbOffset == -1 || !ReadCachedThumbnail(*m_cacheStream, e->ThumbOffset, thumb))
        page.HidePreview();
    else
        page.ShowPreview(thumb, FileNameOf(e->Path));
    page.PreviewTag = position;
}

void TForm1::ImageEn1KeyDown(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Shift && !e->isAutoRepeat())
        m_picturePage->SetZoomCursor(true);
    if (PictureKeyUpReturns(e->key(), e->modifiers()))
        m_returnKeyDown = true;
    switch (PictureKeyCommand(e->key(), e->modifiers())) {
    case TPictureKey::BeforeFile: BeforeFile(); break;
    case TPictureKey::NextFile: NextFile(); break;
    case TPictureKey::ReturnFromPicture: ReturnFromPicture(); break;
    case TPictureKey::TurnRight: Rolate_90Plus(); break;
    case TPictureKey::TurnLeft: Rolate_90Minus(); break;
    case TPictureKey::Delete: Tool_Delete(); break;
    case TPictureKey::ScrollDown: WheelAction(4, -1); break;
    case TPictureKey::ScrollUp: WheelAction(4, 1); break;
    case TPictureKey::ScrollLeft: WheelAction(5, 1); break;
    case TPictureKey::ScrollRight: WheelAction(5, -1); break;
    case TPictureKey::CheckMark: CheckMarkClick(); break;
    case TPictureKey::BeforeFileKeepZoom: StepKeepingZoom(false); break;
    case TPictureKey::NextFileKeepZoom: StepKeepingZoom(true); break;
    case TPictureKey::Zoom100: ZoomSet(100); break;
    case TPictureKey::WheelPlus: WheelAction(m_settings.wheel[0], 1); break;
    case TPictureKey::WheelMinus: WheelAction(m_settings.wheel[0], -1); break;
    case TPictureKey::AutoFit: AutoFit1Click(); break;
    case TPictureKey::None: return;
    }
    e->accept();
}

void TForm1::RunClickCommand(TClickCommand command)
{
    switch (command) {
    case TClickCommand::ZoomToggle: zoombClick(); break;
    case TClickCommand::ReturnFromPicture: ReturnFromPicture(); break;
    case TClickCommand::NextFile: NextFile(); break;
    case TClickCommand::BeforeFile: BeforeFile(); break;
    case TClickCommand::PopupMenu: m_popupMenu3->popup(QCursor::pos()); break;
    case TClickCommand::ShellContextMenu: // the desktop's context menu of a file is not built yet
    case TClickCommand::None: break;
    }
}

// ---- picture view: pointer, read-outs and the status menu -----------------------------------------

void TForm1::ImageEn1MouseMove(int x, int y)
{
    TPicturePage& page = *m_picturePage;
    TPictureView* view = page.ImageEn1();
    if (page.FullScreen()) {
        if (y < 100)
            page.ShowFloatingTool(true);
        else if (!m_zoomPreviewTimer.isActive())
            page.ShowFloatingTool(false);
        statusBar()->setVisible(y > view->viewport()->height() - 100);
    }
    if (!m_pictureShown || m_openFailed || view->IsPartial())
        return; // rows still being read are not looked at
    const QImage& picture = page.FSourceImage.isNull() ? view->Bitmap() : page.FSourceImage;
    if (const auto text = PixelReadoutText(ReadoutChoice(), m_statusHint, picture, view->XScr2Bmp(x),
                                           view->YScr2Bmp(y)))
        m_statusBarIn->setText(*text);
}

void TForm1::StatusChoiceClick(QAction* item)
{
    // Qt has already toggled the item's check.
    if (item->objectName() == QLatin1String("Exif3")) {
        if (item->isChecked()) {
            m_statusBarIn->setFont(font());
            m_statusBarIn->setText(m_statusHint);
        } else {
            m_statusBarIn->clear();
        }
    } else if (item->isChecked() && m_pictureShown) {
        m_statusBarIn->clear();
    }
    m_settings.status_exif = FindAction(QStringLiteral("Exif3"))->isChecked();
    m_settings.status_rgb = FindAction(QStringLiteral("N49"))->isChecked();
    m_settings.status_lab = FindAction(QStringLiteral("sRGB1"))->isChecked();
    m_settings.status_luv = FindAction(QStringLiteral("Luv1"))->isChecked();
    StatusFontRule();
}

// A fixed-pitch font keeps the read-out's columns still; the file and Exif text alone keeps the form's.
void TForm1::StatusFontRule()
{
    const TReadoutChoice c = ReadoutChoice();
    if (!c.Exif || c.Rgb || c.Lab || c.Luv) {
        QFont f(QStringLiteral("ＭＳ ゴシック"));
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
        m_statusBarIn->setFont(f);
    } else {
        m_statusBarIn->setFont(font());
        m_statusBarIn->setText(m_statusHint);
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_ovPanel3 && OvPanel3Drag(e))
        return true;
    if (watched == m_listView && e->type() == QEvent::KeyPress && OpensEntry(static_cast<QKeyEvent*>(e))) {
        Open1Click(m_listView);
        return true;
    }
    if (watched == m_statusBarIn && e->type() == QEvent::MouseButtonDblClick && m_pictureShown) {
        FindAction(FindAction(QStringLiteral("Exif3"))->isChecked() ? QStringLiteral("N49") : QStringLiteral("Exif3"))
            ->trigger();
        return true;
    }
    if (watched == statusBar() && !m_picturePage->FullScreen()) {
        if (e->type() == QEvent::Enter) {
            m_image2->show();
            m_image3->show();
        } else if (e->type() == QEvent::Leave) {
            m_image2->hide();
            m_image3->hide();
        }
    }
    return QMainWindow::eventFilter(watched, e);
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
        m_histogramFrame->FResizeLock = true;
        return true;
    }
    if (!m_ovDragging)
        return false;
    if (e->type() == QEvent::MouseButtonRelease) {
        m_ovDragging = false;
        m_histogramFrame->FResizeLock = false;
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

// The information column takes Width pixels from the page beside it.
void TForm1::SetInfoWidth(int width)
{
    QList<int> sizes = m_split->sizes();
    if (sizes.size() != 3)
        return;
    sizes[1] += sizes[2] - width;
    sizes[2] = width;
    m_split->setSizes(sizes);
}

// The histogram part takes Height pixels from the information part below it.
void TForm1::SetHistogramHeight(int height)
{
    QList<int> parts = m_infoSplit->sizes();
    if (parts.size() != 2)
        return;
    parts[1] += parts[0] - height;
    parts[0] = height;
    m_infoSplit->setSizes(parts);
}

// ---- picture view: displays ----------------------------------------------------------------------

void TForm1::CHANNEL_ALLExecute()
{
    if (!m_pictureShown)
        Open1Click(nullptr);
    else
        ShowChannel(3);
}

void TForm1::ClearChannelChecks()
{
    for (QMenu* m : {m_channels1, m_colorRegionMenu1})
        for (QAction* a : m->actions())
            a->setChecked(false);
}

void TForm1::ShowChannel(int type)
{
    TPicturePage& page = *m_picturePage;
    if (FLoadBusy || page.ErrorShown())
        return;
    m_taskLabel->clear();
    if (!m_pictureShown) {
        m_afterOpen.push_back([this, type] { ShowChannel(type); });
        Open1Click(nullptr);
        return;
    }
    if (page.Timer2.isActive() || page.FBlink.Running()) {
        page.Timer2.stop();
        page.FBlink.Stop();
    }
    SetTaskText(ChannelWorkingText(type));
    TPictureView* view = page.ImageEn1();
    if (type == 3) {
        if (!page.FSourceImage.isNull())
            view->SetBitmap(page.FSourceImage);
    } else {
        if (page.FSourceImage.isNull())
            page.FSourceImage = view->Bitmap(); // shared until a display writes its own pixels
        if (type == 99)
            return; // the colour-managed display arrives with colour management
        if (type == 101) {
            if (!YCbCrClick())
                return; // the decoder's error: the plain picture stays, the working text too
        } else if (type >= 4 && type <= 8) {
            page.FBlink.Start(type, page.FSourceImage, QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
            Timer2Timer();
            page.Timer2.start();
        } else {
            QImage shown = page.FSourceImage;
            SetGauge(0, shown.height());
            ChannelPixelPass(type, shown, [this](int row) {
                m_gu->setValue(row);
                m_gu->repaint();
            });
            view->SetBitmap(shown);
        }
    }
    m_taskLabel->clear();
    SetGauge(0, 100);
    view->viewport()->update();
    ClearChannelChecks();
    if (type >= 4 && type <= 8)
        return;
    for (QMenu* m : {m_channels1, m_colorRegionMenu1})
        for (QAction* a : m->actions())
            if (a->data().isValid() && a->data().toInt() == type)
                a->setChecked(true);
    m_taskLabel->setText(ChannelLabel(type));
}

void TForm1::Timer2Timer()
{
    TPicturePage& page = *m_picturePage;
    const TBlinkFrame f = page.FBlink.Tick();
    page.ImageEn1()->SetBitmap(f.Image);
    m_taskLabel->setText(f.TaskText);
    if (f.Ended) {
        page.Timer2.stop();
        ClearChannelChecks();
        FindAction(QStringLiteral("cnl_all1"))->setChecked(true);
        m_taskLabel->clear();
    }
}

bool TForm1::YCbCrClick()
{
    QString path;
    int rotation = 0;
    bool flip = false, mirror = false;
    {
        TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
        if (!e)
            return false;
        path = e->Path;
        rotation = e->Rotation;
        flip = e->Flip != 0;
        mirror = e->Mirror != 0;
    }
    QImage map;
    QString error;
    if (!LoadYCbCrWarning(path, rotation, flip, mirror, map, &error)) {
        SetStatusText(error);
        return false;
    }
    m_picturePage->ImageEn1()->SetBitmap(map);
    return true;
}

// ---- turning and flipping ------------------------------------------------------------------------

void TForm1::RolateSub(int kind, int target)
{
    const int index = GetCurrentIndex();
    if (FLoadBusy || index < 0)
        return;
    bool remake = false;
    {
        TEntryLock e = LockEntry(*m_fileList, index);
        if (!e || NewRotation(kind, target, e->Rotation) == e->Rotation)
            return;
        TPicturePage& page = *m_picturePage;
        if (m_pictureShown && (!FindAction(QStringLiteral("cnl_all1"))->isChecked() || page.Timer2.isActive()))
            CHANNEL_ALLExecute();
        const bool hadThumbnail = e->ThumbOffset >= 0;
        int degrees = 0;
        if (!RolateEntry(*e, m_cacheStream.get(), kind, target, &degrees))
            return;
        if (m_pictureShown && !m_openFailed) {
            const bool fitted = page.Fitted();
            page.ImageEn1()->Rotate(degrees / 90);
            page.ResetDisplays();
            if (fitted)
                page.FitView();
        }
        remake = NeedsThumbnailPass(*e, hadThumbnail);
    }
    RepaintItem(index);
    if (remake)
        StartThumbnailPass();
}

// After a turn or flip: a dropped thumbnail is made again by a new pass; an entry the running pass
// has not reached yet is still on its way.
bool TForm1::NeedsThumbnailPass(const TImageCache& e, bool hadThumbnail) const
{
    return e.ThumbDone != 10 && ((hadThumbnail && e.ThumbOffset < 0) || !m_passes->Running());
}

void TForm1::FlipReverseSub(bool vertical, bool horizontal)
{
    const int index = GetCurrentIndex();
    bool remake = false;
    {
        TEntryLock e = LockEntry(*m_fileList, index);
        if (!e)
            return;
        const bool hadThumbnail = e->ThumbOffset >= 0;
        FlipReverseEntry(*e, m_cacheStream.get(), vertical, horizontal);
        UpdateTurnButtons(*e);
        remake = NeedsThumbnailPass(*e, hadThumbnail);
    }
    RepaintItem(index);
    if (remake)
        StartThumbnailPass();
}

void TForm1::UpdateTurnButtons(const TImageCache& e)
{
    FindAction(QStringLiteral("FlipButton"))->setChecked(e.Flip != 0);
    FindAction(QStringLiteral("ReverseButton"))->setChecked(e.Mirror != 0);
}

/*
 * A histogram and colour-chart panel: a tool bar of channel, draw-type, layout, mode and
 * colour-space controls above a THistImage that paints the frame's m_bitmap. RedrawPanel is the
 * hub of every change. In modes 0 and 1 it draws the histogram from m_histData at once. In modes 2
 * to 4 it queues a TChartJob on m_pool, which decodes the file and draws a chart or builds a 3D
 * cloud. Progress and results come back as queued calls, and m_chartGeneration discards any that
 * are out of date. Settings are read and written as one registry group. Exports go through
 * RunExport, which may recount from the picture first.
 */
#include "viewer/frames/HistogramFrame.h"

#include "viewer/frames/AskUser.h"
#include "viewer/frames/HistogramSize.h"
#include "viewer/frames/SaveOptionsDialog.h"
#include "viewer/frames/TaskArea.h"

#include "colour/CIEChart.h"
#include "colour/ColourConvert.h"
#include "formats/JpegDecode.h"
#include "picture/ImageIO.h"
#include "picture/PictureSave.h"
#include "platform/Cpus.h"
#include "platform/RegKey.h"
#include "platform/SafeFile.h"
#include "platform/WindowMessages.h"
#include "viewer/core/ViewerSettings.h"

#include <QAction>
#include <QActionGroup>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QToolButton>
#include <QTimer>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <utility>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

// The button images live in the viewer library's resource file; a static library's resources must
// be registered by name (outside any namespace).
static void InitViewerResources()
{
    Q_INIT_RESOURCE(viewer);
}

namespace {
// The icon strip is cut into 22 square tiles of 16 pixels each.
constexpr int kImageCount = 22;
constexpr int kImageSize = 16;
// The grid colour that turns grid lines on; LinesClick switches between this value and 0.
constexpr std::uint32_t kGridGrey = 0x808080;

QString HistogramKey() { return FenlaKey(QStringLiteral("Histogram\\DockBar")); }

// An angle in whole degrees brought into 0..359.
int NormaliseAngle(int degrees)
{
    // C++ % keeps the sign, so -30 gives -30 here and then 330; 725 gives 5.
    const int a = degrees % 360;
    return a < 0 ? a + 360 : a;
}

// The picture of a file as the picture view reads it, for the charts and the cloud.
bool LoadPictureFile(const QString& fileName, QImage& bitmap, const std::atomic<bool>& abort)
{
    // The caller's flag is handed over by address, so it stays the one its owner sets.
    TLoadOptions options;
    options.Abort = &abort;
    return LoadImageFile(fileName, bitmap, options);
}

} // namespace

// One chart or cloud request: what the worker needs, copied when it was made, and what it gives back.
struct THistogramFrame::TChartJob {
    // Compared with m_chartGeneration when progress or the result comes back; a mismatch means the
    // job was superseded.
    int Generation = 0;
    int Kind = 0;          // 0 a*b* chart, 1 u'v' chart, 2 cloud
    int Mode = 0;          // 0 normal decode, 1 raw YCbCr
    int PanelMode = 0;     // the panel's mode when asked
    QString FileName;
    std::uint8_t Space = 0;
    QSize Size;            // the chart's size
    // Atomic because the GUI thread sets it while the worker reads it.
    std::atomic<bool> Abort{false};
    // Set by the worker, true only when decoding and drawing finished without an abort.
    bool Ok = false;
    QImage Chart;
    TLabCloud Cloud;
};

// ---------------------------------------------------------------------------------------------------
// THistImage

THistImage::THistImage(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole rectangle black first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
}

void THistImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // Bitmap points at the frame's m_bitmap, so a replaced or resized bitmap shows at the next
    // paint.
    if (Bitmap && !Bitmap->isNull())
        p.drawImage(0, 0, Bitmap->convertToFormat(QImage::Format_RGB32)); // drops the alpha: colours over black
}

void THistImage::mousePressEvent(QMouseEvent* e)
{
    if (OnMouseDown)
        OnMouseDown(e);
    QWidget::mousePressEvent(e);
}

void THistImage::mouseMoveEvent(QMouseEvent* e)
{
    if (OnMouseMove)
        OnMouseMove(e);
}

void THistImage::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Only a left double-click reaches the hook; the frame uses it to recount.
    if (e->button() == Qt::LeftButton && OnDblClick)
        OnDblClick(e);
}

void THistImage::resizeEvent(QResizeEvent*)
{
    if (OnResize)
        OnResize();
}

// ---------------------------------------------------------------------------------------------------
// THistogramFrame: construction

THistogramFrame::THistogramFrame(QWidget* parent) : QWidget(parent)
{
    InitViewerResources();
    // The chart workers get between 1 and 4 threads, by the usable CPU count.
    m_pool.setMaxThreadCount(std::clamp(UsableCpuCount(), 1, 4));
    // The menus come first because BuildControls gives the mode button m_modeMenu.
    BuildMenus();
    BuildControls();
}

THistogramFrame::~THistogramFrame()
{
    // The running job is told to stop, then waitForDone blocks until every pooled task has ended.
    // RunChartJob holds a raw pointer to the frame, so it must not outlive it.
    if (m_job)
        m_job->Abort = true;
    m_pool.waitForDone();
}

void THistogramFrame::BuildControls()
{
    // The tool bar clips its buttons rather than hold the information column wide.
    auto* toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("ToolBar1"));
    toolBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* bar = new QHBoxLayout(toolBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    // Each button is unfocusable, so clicking it leaves keyboard focus and the panel's shortcuts
    // where they were.
    auto tool = [&](const char* name, bool checkable) {
        auto* b = new QToolButton(toolBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setCheckable(checkable);
        b->setAutoRaise(true);
        b->setIconSize(QSize(kImageSize, kImageSize));
        b->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(b);
        return b;
    };
    auto separator = [&](const char* name) {
        auto* s = new QFrame(toolBar);
        s->setObjectName(QString::fromLatin1(name));
        s->setFrameShape(QFrame::VLine);
        s->setFrameShadow(QFrame::Sunken);
        bar->addSpacing(2);
        bar->addWidget(s);
        bar->addSpacing(2);
        return s;
    };
    // The channel buttons sit at indices 1 to 4 of m_tb, matching the button number k used
    // everywhere else.
    m_tb[1] = tool("ToolButton1", true);
    m_tb[2] = tool("ToolButton2", true);
    m_tb[3] = tool("ToolButton3", true);
    m_tb[4] = tool("ToolButton4", true);
    // Separators get object names as well, so ToolButton can find them by name like the buttons.
    m_sep1 = separator("ToolButton5");
    m_tb6 = tool("ToolButton6", false);
    m_tb7 = tool("ToolButton7", false);
    m_sep2 = separator("ToolButton9");
    m_tb8 = tool("ToolButton8", false);
    // A click on the button's face toggles RGB and HSV; its arrow opens the full mode menu.
    m_tb8->setMenu(m_modeMenu);
    m_tb8->setPopupMode(QToolButton::MenuButtonPopup);
    m_colorTgle = tool("ColorTgle", false);
    m_colorTgle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addStretch(1);

    for (int k = 1; k <= 4; ++k) {
        // An event filter sees the release before the button handles it, so m_releaseModifiers is
        // already set when clicked fires.
        m_tb[k]->installEventFilter(this);
        connect(m_tb[k], &QToolButton::clicked, this, [this, k] {
            // The modifiers are read once and cleared, so a click with no fresh release (from the
            // keyboard, say) counts as unmodified.
            const Qt::KeyboardModifiers shift = m_releaseModifiers;
            m_releaseModifiers = Qt::NoModifier;
            ChannelMouseUp(k, shift);
        });
    }
    connect(m_tb6, &QToolButton::clicked, this, &THistogramFrame::Action_ModeExecute);
    connect(m_tb7, &QToolButton::clicked, this, &THistogramFrame::ToolButton7Click);
    connect(m_tb8, &QToolButton::clicked, this, &THistogramFrame::ToolButton8Click);
    connect(m_colorTgle, &QToolButton::clicked, this, &THistogramFrame::ColorTgleClick);

    m_histImage = new THistImage(this);
    m_histImage->setObjectName(QStringLiteral("HistImage"));
    // The widget paints the frame's own bitmap through this pointer, with no copy.
    m_histImage->Bitmap = &m_bitmap;
    m_histImage->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_histImage, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_popup->popup(m_histImage->mapToGlobal(pos)); });
    m_histImage->OnMouseDown = [this](QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        Image321MouseDown(e->button(), e->modifiers(), p.x(), p.y());
    };
    m_histImage->OnMouseMove = [this](QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        Image321MouseMove(e->buttons(), e->modifiers(), p.x(), p.y());
    };
    m_histImage->OnDblClick = [this](QMouseEvent*) {
        if (OnRecalc)
            OnRecalc();
    };
    // Resizes of the picture area go to FrameResize, which m_resizeLock can block.
    m_histImage->OnResize = [this] { FrameResize(); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolBar);
    column->addWidget(m_histImage, 1);
    setFocusPolicy(Qt::ClickFocus);
}

void THistogramFrame::BuildMenus()
{
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu1"));
    m_modeMenu = new QMenu(this);
    m_modeMenu->setObjectName(QStringLiteral("ModeMenu"));
    // Actions are children of the frame, so MenuAction can find them by object name.
    auto item = [this](QMenu* menu, const char* name, const QString& caption) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        menu->addAction(a);
        return a;
    };
    // Each action becomes checkable and joins one exclusive group, so checking one unchecks the
    // rest.
    auto group = [this](QAction* const* items, int n) {
        auto* g = new QActionGroup(this);
        for (int i = 0; i < n; ++i) {
            items[i]->setCheckable(true);
            g->addAction(items[i]);
        }
    };

    // Exports.
    auto* copy = item(m_popup, "Copy", QStringLiteral("コピー(&C)"));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    auto* save = item(m_popup, "N1", QStringLiteral("画像ファイルに保存(&S)"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The keys work while the panel has the focus; elsewhere they are the other panels'.
    for (QAction* a : {copy, save}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    auto* csvMenu = new QMenu(QStringLiteral("CSV形式に保存(&D)"), m_popup);
    // The submenu's own action is kept so the whole CSV submenu can be switched on and off at
    // once.
    m_csv = csvMenu->menuAction();
    m_csv->setObjectName(QStringLiteral("CSVD1"));
    m_popup->addMenu(csvMenu);
    auto* rgbhs1 = item(csvMenu, "RGBHS1", QStringLiteral("縦軸\u3000RGB/輝度/彩度/V"));
    auto* rgbhs2 = item(csvMenu, "RGBHS2", QStringLiteral("縦軸\u3000色相"));
    csvMenu->addSeparator();
    auto* rgbhsv1 = item(csvMenu, "RGBHSV1", QStringLiteral("横軸\u3000全項目"));
    m_sizeCopy = item(m_popup, "SizeCopy", QStringLiteral("サイズを指定してコピー"));
    m_sizeSave = item(m_popup, "SizeSave", QStringLiteral("サイズを指定して保存"));
    connect(copy, &QAction::triggered, this, [this] { CopyClick(); });
    connect(save, &QAction::triggered, this, [this] { N1Click(); });
    connect(rgbhs1, &QAction::triggered, this, [this] { CSVD1Click(THistogramCsvLayout::Vertical); });
    connect(rgbhs2, &QAction::triggered, this, [this] { CSVD1Click(THistogramCsvLayout::Hue); });
    connect(rgbhsv1, &QAction::triggered, this, [this] { CSVD1Click(THistogramCsvLayout::Horizontal); });
    connect(m_sizeCopy, &QAction::triggered, this, [this] { SizeCopyClick(false); });
    connect(m_sizeSave, &QAction::triggered, this, [this] { SizeCopyClick(true); });
    m_popup->addSeparator();
    auto* recalc = item(m_popup, "N5", QStringLiteral("実画像から再計算(&R)"));
    connect(recalc, &QAction::triggered, this, [this] {
        if (OnRecalc)
            OnRecalc();
    });
    m_popup->addSeparator();

    // Modes: in the mode button's menu and in the pop-up.
    const char* modeNames[5] = {"RGBMode", "HSVMode", "LabChart", "UVChart", "Lab3DPlot"};
    const QString modeCaptions[5] = {QStringLiteral("RGB モード"), QStringLiteral("HSV モード"),
                                     QStringLiteral("CIE &a*b* 色分布"), QStringLiteral("CIE &u'v' 色度分布"),
                                     QStringLiteral("CIE 3D L*a*b* プロット")};
    for (int tag = 0; tag < 5; ++tag) {
        m_modeItems[tag] = item(m_modeMenu, modeNames[tag], modeCaptions[tag]);
        // The same action objects sit in both menus, so their checked state always agrees.
        m_popup->addAction(m_modeItems[tag]);
        connect(m_modeItems[tag], &QAction::triggered, this, [this, tag] { ChangeModeClick(tag); });
    }
    group(m_modeItems, 5);
    m_popup->addSeparator();

    // Draw type, grid and gradation.
    const char* typeNames[3] = {"Line", "Smooth", "Dot"};
    const QString typeCaptions[3] = {QStringLiteral("ライン"), QStringLiteral("スムース"), QStringLiteral("ドット")};
    for (int t : {1, 2, 0}) {
        m_typeItems[t] = item(m_popup, typeNames[t], typeCaptions[t]);
        connect(m_typeItems[t], &QAction::triggered, this, [this, t] { SmoothExecute(t); });
    }
    group(m_typeItems, 3);
    m_lines = item(m_popup, "Lines", QStringLiteral("目盛線"));
    m_lines->setCheckable(true);
    connect(m_lines, &QAction::triggered, this, &THistogramFrame::LinesClick);
    m_n7 = item(m_popup, "N7", QStringLiteral("グラデーション表示"));
    m_n7->setCheckable(true);
    connect(m_n7, &QAction::triggered, this, &THistogramFrame::N7Click);
    m_popup->addSeparator();

    // Layout.
    m_layoutItems[0] = item(m_popup, "OneView", QStringLiteral("複合表示"));
    m_layoutItems[1] = item(m_popup, "MultiView", QStringLiteral("複数行表示"));
    m_layoutItems[2] = item(m_popup, "MultiView2", QStringLiteral("複数列表示"));
    group(m_layoutItems, 3);
    connect(m_layoutItems[0], &QAction::triggered, this, &THistogramFrame::OneViewClick);
    connect(m_layoutItems[1], &QAction::triggered, this, &THistogramFrame::MultiViewClick);
    connect(m_layoutItems[2], &QAction::triggered, this, &THistogramFrame::MultiView2Click);
    m_popup->addSeparator();

    // Colour space of the charts and the cloud.
    const char* colourNames[4] = {"sRGBD65", "AdobeRGB", "NTSC1952", "sRGBC"};
    for (int tag = 0; tag < 4; ++tag) {
        m_colourItems[tag] = item(m_popup, colourNames[tag], ColourSpaceName(tag));
        connect(m_colourItems[tag], &QAction::triggered, this, [this, tag] { ColorChange(tag); });
    }
    group(m_colourItems, 4);
    // The starting choices are combined view and the first colour space.
    m_layoutItems[0]->setChecked(true);
    m_colourItems[0]->setChecked(true);
}

void THistogramFrame::LoadImages()
{
    // Icons are cut only once; later calls keep the icons already made.
    if (!m_images.empty())
        return;
    QImage strip(QStringLiteral(":/histims.png"));
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    // Every pixel whose RGB is exactly white becomes fully transparent, whatever its alpha.
    for (int y = 0; y < strip.height(); ++y) { // white is the transparent colour
        auto* row = reinterpret_cast<QRgb*>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x)
            if ((row[x] & 0xFFFFFF) == 0xFFFFFF)
                row[x] = 0;
    }
    m_images.resize(kImageCount);
    // Only as many tiles are cut as the strip is wide enough for. A strip 320 pixels wide would
    // give 20 icons and leave entries 20 and 21 as empty icons.
    for (int i = 0; i < kImageCount && (i + 1) * kImageSize <= strip.width(); ++i)
        m_images[i] = QIcon(QPixmap::fromImage(strip.copy(i * kImageSize, 0, kImageSize, kImageSize)));

    const int modeImages[5] = {14, 15, 16, 20, 21};
    for (int m = 0; m < 5; ++m)
        m_modeItems[m]->setIcon(Image(modeImages[m]));
    for (int t = 0; t < 3; ++t)
        m_typeItems[t]->setIcon(Image(6 - t));
    for (int s = 0; s < 3; ++s)
        m_layoutItems[s]->setIcon(Image(7 + s));
}

QIcon THistogramFrame::Image(int index) const
{
    // Any index outside the cut icons gives an empty icon, so -1 serves as "no icon".
    return index >= 0 && index < static_cast<int>(m_images.size()) ? m_images[index] : QIcon();
}

QAction* THistogramFrame::MenuAction(const QString& name) const { return findChild<QAction*>(name); }

QToolButton* THistogramFrame::ToolButton(const QString& name) const { return findChild<QToolButton*>(name); }

QToolButton* THistogramFrame::ChannelButton(int k) const { return m_tb[k]; }

void THistogramFrame::SetMainWindow(QObject* w) { m_mainWindow = w; }

void THistogramFrame::SetTaskArea(TTaskArea* task) { m_task = task; }

bool THistogramFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The channel buttons act on the modifiers held when the mouse button is released.
    if (event->type() == QEvent::MouseButtonRelease)
        m_releaseModifiers = static_cast<QMouseEvent*>(event)->modifiers();
    return QWidget::eventFilter(watched, event);
}

void THistogramFrame::Post()
{
    // The main window hears of each change only once SetMainWindow has given it.
    if (m_mainWindow)
        PostMessage(m_mainWindow, WM_HISTOGRAMCHANGED, 0, 0);
}

THistogramLayout THistogramFrame::Layout() const
{
    THistogramLayout layout;
    layout.View = m_view;
    // Copies every channel flag byte for byte, so Layout().Channels must hold at least as many as
    // m_channels.
    std::memcpy(layout.Channels, m_channels, sizeof m_channels);
    layout.Style = m_style;
    return layout;
}

// ---------------------------------------------------------------------------------------------------
// Settings

void THistogramFrame::LoadPanelSettings()
{
    m_fileName.clear();
    // The cloud's starting viewing angles, in degrees.
    m_cloud.Alpha = 190;
    m_cloud.Beta = 260;
    m_cloud.Gamma = 88;
    LoadImages();

    // Defaults for any value the registry group does not hold.
    bool rgbR = true, rgbG = true, rgbB = true, rgbV = false, hsvS = false, hsvV = false, hsvH = true;
    bool labNormal = false, labDirect = false, sample = false;
    // INT_MIN marks a Style that was not read, so the layout set just below is kept.
    int colorSpace = 0, isHSV = 0, type = 1, style = INT_MIN, lineColor = 0;
    m_customWidth = 300;
    m_customHeight = 150;
    m_lastFilename.clear();
    // Sets the default layout without posting or redrawing; a Style that was read replaces it
    // below.
    SetStyle(0);
    TRegistry reg;
    ReadRegGroup(reg, HistogramKey(),
                 {{"RGB_R", &rgbR}, {"RGB_G", &rgbG}, {"RGB_B", &rgbB}, {"RGB_V", &rgbV}, {"HSV_S", &hsvS},
                  {"HSV_V", &hsvV}, {"HSV_H", &hsvH}, {"Lab_normal", &labNormal}, {"Lab_direct", &labDirect},
                  {"ColorSpace", &colorSpace}, {"IsHSV", &isHSV}, {"Type", &type}, {"Style", &style},
                  {"LineColor", &lineColor}, {"CustomWidth", &m_customWidth}, {"CustomHeight", &m_customHeight},
                  {"LastFilename", &m_lastFilename}, {"Sample", &sample}});
    const bool states[9] = {rgbR, rgbG, rgbB, rgbV, hsvS, hsvV, hsvH, labNormal, labDirect};
    for (int i = 0; i < 9; ++i)
        m_channels[i] = states[i] ? 1 : 0;
    // Values of 4 or more are kept as they are; UpdatePanelControls then shows the number instead
    // of a name.
    m_colorSpace = static_cast<std::uint8_t>(colorSpace);
    m_view.DrawType = static_cast<std::uint8_t>(type);
    m_view.GridColor = static_cast<std::uint32_t>(lineColor);
    m_view.Gradation = sample;
    // A Style that was read is applied at once by the layout handlers.
    if (style == 0)
        OneViewClick();
    else if (style == 1)
        MultiViewClick();
    else if (style != INT_MIN)
        MultiView2Click();
    m_n7->setChecked(m_view.Gradation);
    // SetPanelMode turns a mode read outside 0 to 4 into 0.
    SetPanelMode(isHSV);
    // Only from here on does RedrawPanel resize m_bitmap to follow the picture area.
    m_resizeEnabled = true;
}

void THistogramFrame::RegSave()
{
    bool states[9];
    for (int i = 0; i < 9; ++i)
        states[i] = m_channels[i] != 0;
    bool sample = m_view.Gradation;
    // The whole panel mode, 0 to 4, is stored under IsHSV.
    int isHSV = m_view.Mode, type = m_view.DrawType, colorSpace = m_colorSpace, style = m_style;
    int lineColor = static_cast<int>(m_view.GridColor);
    TRegistry reg;
    WriteRegGroup(reg, HistogramKey(),
                  {{"RGB_R", &states[chRGB_R]}, {"RGB_G", &states[chRGB_G]}, {"RGB_B", &states[chRGB_B]},
                   {"RGB_V", &states[chRGB_V]}, {"HSV_H", &states[chHSV_H]}, {"HSV_S", &states[chHSV_S]},
                   {"HSV_V", &states[chHSV_V]}, {"Lab_normal", &states[chLab_normal]},
                   {"Lab_direct", &states[chLab_direct]}, {"Sample", &sample}, {"IsHSV", &isHSV}, {"Type", &type},
                   {"ColorSpace", &colorSpace}, {"Style", &style}, {"LineColor", &lineColor},
                   {"CustomWidth", &m_customWidth}, {"CustomHeight", &m_customHeight},
                   {"LastFilename", &m_lastFilename}});
    // The cloud's points are freed once the settings are saved; with Built false, DrawCloud does
    // nothing until a new cloud is built.
    m_cloud.Points.clear();
    m_cloud.Points.shrink_to_fit();
    m_cloud.Built = false;
}

// ---------------------------------------------------------------------------------------------------
// Drawing

void THistogramFrame::ClearHistogram()
{
    // Bumping the generation here means a result still on its way is dropped.
    CancelChart();
    m_pendingExport = nullptr;
    m_histData = THistogramData();
    m_fileName.clear();
    // Filled with transparent black, which THistImage paints as plain black.
    m_bitmap.fill(0);
    m_histImage->update();
}

void THistogramFrame::RedrawPanel()
{
    m_drawFlag = -1;
    // Every redraw drops the chart job in progress, since its inputs may have changed.
    CancelChart();
    // An export waiting for the picture's count runs once it is shown (after this drawing); another
    // entry drops it.
    if (m_pendingExport && m_fileName != m_pendingFile) {
        m_pendingExport = nullptr;
    } else if (m_pendingExport && m_fromImage) {
        // std::exchange hands the action to the timer and clears m_pendingExport in one step; the
        // 0 ms timer runs it after this drawing is done.
        QTimer::singleShot(0, this, std::exchange(m_pendingExport, nullptr));
    }
    // The bitmap is reallocated only when the picture area's size has changed.
    if (m_resizeEnabled && m_histImage->size() != m_lastSize) {
        m_lastSize = m_histImage->size();
        m_bitmap = QImage(m_lastSize, QImage::Format_ARGB32);
        m_bitmap.fill(0);
    }
    if (m_fileName.isEmpty()) {
        m_histImage->update();
        return;
    }
    // The cloud mode keeps the old picture on show until the new cloud is drawn over it.
    if (m_view.Mode != 4)
        m_bitmap.fill(0);
    // Modes 2, 3 and 4 map to chart kinds 0 (a*b*), 1 (u'v') and 2 (cloud).
    switch (m_view.Mode) {
    case 0:
    case 1:
        if (!m_bitmap.isNull())
            DrawHistogramBitmap(m_bitmap, m_bitmap.rect(), Layout(), &m_histData);
        break;
    case 2:
        DrawColorChart(0);
        break;
    case 3:
        DrawColorChart(1);
        break;
    case 4:
        DrawColorChart(2);
        break;
    }
    m_histImage->update();
}

void THistogramFrame::DrawHistogramCanvas(QPainter& canvas, const QRect& r, const THistogramData* data)
{
    ::DrawHistogramCanvas(canvas, r, Layout(), data);
}

void THistogramFrame::DrawColorChart(int kind)
{
    if (m_fileName.isEmpty())
        return;
    CancelChart();
    // In the chart modes, button 1 asks for a normal decode and button 2 for the raw YCbCr read.
    const bool normal = m_tb[1]->isChecked(), direct = m_tb[2]->isChecked();
    if (!normal && !direct) {
        // Nothing to decode: the placeholder, drawn at once.
        if (kind == 2) {
            TLabCloud cloud;
            // With no buttons on, the placeholder cloud is built from an empty picture.
            BuildLabCloud(cloud, QImage(), 99, m_colorSpace);
            // The user's viewing angles carry over into the new cloud.
            cloud.Alpha = m_cloud.Alpha;
            cloud.Beta = m_cloud.Beta;
            cloud.Gamma = m_cloud.Gamma;
            m_cloud = std::move(cloud);
            ++m_cloudBuilds;
            DrawCloud();
        } else if (!m_bitmap.isNull()) {
            if (kind == 0)
                DrawLabChart(QImage(), m_bitmap.width(), m_bitmap.height(), m_bitmap, m_colorSpace, 99);
            else
                DrawUVChart(QImage(), m_bitmap.width(), m_bitmap.height(), m_bitmap, m_colorSpace, 99);
            m_histImage->update();
        }
        // ChartDone is sent for the placeholder too, so listeners always hear of a finished
        // request.
        emit ChartDone();
        return;
    }
    // Charts draw at the bitmap's size and need one; the cloud takes its size when projected.
    if (kind != 2 && m_bitmap.isNull())
        return;

    auto job = std::make_shared<TChartJob>();
    // The generation is captured so that the results of this request can be told from later ones.
    job->Generation = m_chartGeneration;
    job->Kind = kind;
    // With both buttons on, the normal decode wins.
    job->Mode = normal ? 0 : 1;
    job->PanelMode = m_view.Mode;
    job->FileName = m_fileName;
    job->Space = m_colorSpace;
    // The size is copied now, so a resize during the run does not touch the job.
    job->Size = m_bitmap.size();
    // m_job shares ownership with the worker's copy, so CancelChart can raise Abort and drop its
    // reference while the worker still holds the job.
    m_job = job;
    m_chartBusy = true;
    if (m_task) {
        m_task->SetGauge(0);
        m_task->SetText(kind == 1 ? QStringLiteral("L*u*v*計算") : QStringLiteral("L*a*b*計算"));
    }
    // The worker gets the raw frame pointer; the destructor's waitForDone keeps the frame alive
    // until the worker is done.
    m_pool.start([this, job] { RunChartJob(this, job); });
}

// Worker: decode, then draw the chart or build the cloud; progress and the result go back to the GUI
// thread as queued calls.
void THistogramFrame::RunChartJob(THistogramFrame* frame, const std::shared_ptr<TChartJob>& job)
{
    // Progress calls carry only the generation and their numbers, never the job.
    const int generation = job->Generation;
    auto progress = [frame, generation](int maximum, int value) {
        // Queued to the frame's thread, where ChartProgress drops calls from superseded jobs.
        QMetaObject::invokeMethod(
            frame, [frame, generation, maximum, value] { frame->ChartProgress(generation, maximum, value); },
            Qt::QueuedConnection);
    };
    try {
        QImage source;
        const bool decoded = job->Mode == 0 ? LoadPictureFile(job->FileName, source, job->Abort)
                                            : LoadJpegYCbCrFile(job->FileName, source, &job->Abort);
        if (decoded && !job->Abort) {
            // The first report sets the gauge's maximum to the picture's row count; later reports
            // pass -1 to keep it.
            progress(source.height(), 0);
            QElapsedTimer sinceLast;
            sinceLast.start();
            int lastRow = -1;
            auto rowDone = [&](int row) { // at most one gauge update per 40 ms
                // A row already reported is skipped even after 40 ms.
                if (row != lastRow && sinceLast.elapsed() >= 40) {
                    lastRow = row;
                    sinceLast.restart();
                    progress(-1, row);
                }
            };
            if (job->Kind == 2) {
                BuildLabCloud(job->Cloud, source, job->Mode, job->Space, rowDone);
            } else {
                // The chart is drawn into a fresh image of the captured size, so the worker never
                // touches the frame's bitmap.
                QImage chart(job->Size, QImage::Format_ARGB32);
                chart.fill(0);
                const TChartProgress chartProgress = [&](int, int row) { rowDone(row); };
                if (job->Kind == 0)
                    DrawLabChart(source, chart.width(), chart.height(), chart, job->Space, job->Mode, chartProgress);
                else
                    DrawUVChart(source, chart.width(), chart.height(), chart, job->Space, job->Mode, chartProgress);
                job->Chart = std::move(chart);
            }
            // An abort raised during drawing still marks the job failed.
            job->Ok = !job->Abort;
        }
    } catch (...) {
        job->Ok = false; // dropped like any other failure
    }
    // Sent on success and on failure alike, so the frame always clears its busy state and sends
    // ChartDone.
    QMetaObject::invokeMethod(frame, [frame, job] { frame->ChartFinished(job); }, Qt::QueuedConnection);
}

void THistogramFrame::ChartProgress(int generation, int maximum, int value)
{
    if (generation != m_chartGeneration || !m_chartBusy)
        return;
    // Only the first report, which carries the row count, changes the maximum, and it keeps the
    // current value.
    if (maximum >= 0 && m_task)
        m_task->SetGauge(m_task->GaugeValue(), maximum);
    DoProgress(0, value);
}

void THistogramFrame::ChartFinished(const std::shared_ptr<TChartJob>& job)
{
    if (job->Generation != m_chartGeneration || !m_chartBusy)
        return; // superseded: the newer request owns the task area
    m_chartBusy = false;
    // The task area is cleared before the result is used, whether that result succeeded or failed.
    m_job.reset();
    ClearTaskArea();
    // The result is used only if it is for the file still shown, in the panel mode it was asked
    // for.
    if (job->Ok && m_fileName == job->FileName && m_view.Mode == job->PanelMode) {
        if (job->Kind == 2) {
            // The angles current now are kept, so turning the cloud while it builds is not undone.
            job->Cloud.Alpha = m_cloud.Alpha;
            job->Cloud.Beta = m_cloud.Beta;
            job->Cloud.Gamma = m_cloud.Gamma;
            m_cloud = std::move(job->Cloud);
            ++m_cloudBuilds;
            DrawCloud();
        } else {
            m_bitmap = std::move(job->Chart);
            m_histImage->update();
        }
    }
    // ChartDone is also sent when the result was dropped or failed.
    emit ChartDone();
}

void THistogramFrame::CancelChart()
{
    // Each call invalidates the queued progress and finish calls of every earlier job.
    ++m_chartGeneration;
    if (m_job) {
        // The worker's decode and draw read this flag through the job it shares.
        m_job->Abort = true;
        m_job.reset();
    }
    // The task area is cleared only when a job was running, so it is not cleared when no job is
    // running.
    if (m_chartBusy) {
        m_chartBusy = false;
        ClearTaskArea();
    }
}

void THistogramFrame::ClearTaskArea()
{
    if (m_task)
        m_task->Clear();
}

void THistogramFrame::DoProgress(int, int value)
{
    if (m_task)
        m_task->SetGauge(value);
}

// Projects the stored cloud again at the image's size (no rebuild).
void THistogramFrame::DrawCloud()
{
    if (!m_cloud.Built)
        return;
    const QSize size = m_histImage->size();
    // The bitmap follows the picture area, and m_lastSize is updated so RedrawPanel does not
    // reallocate it again.
    if (m_bitmap.size() != size) {
        m_bitmap = QImage(size, QImage::Format_ARGB32);
        m_lastSize = size;
    }
    if (m_bitmap.isNull())
        return;
    DrawLabCloud(m_cloud, m_bitmap, m_tb[1]->isChecked() || m_tb[2]->isChecked(), this->size());
    m_histImage->update();
}

void THistogramFrame::FrameResize()
{
    if (m_resizeLock)
        return;
    // The a*b* and u'v' charts are not redrawn on a resize; they would need the file decoded
    // again.
    if (m_view.Mode == 0 || m_view.Mode == 1)
        RedrawPanel();
    else if (m_view.Mode == 4)
        DrawCloud();
}

// ---------------------------------------------------------------------------------------------------
// Tool bar and menus

void THistogramFrame::ToolButton1MouseUp(Qt::KeyboardModifiers shift) { ChannelMouseUp(1, shift); }
void THistogramFrame::ToolButton2MouseUp(Qt::KeyboardModifiers shift) { ChannelMouseUp(2, shift); }
void THistogramFrame::ToolButton3MouseUp(Qt::KeyboardModifiers shift) { ChannelMouseUp(3, shift); }
void THistogramFrame::ToolButton4MouseUp(Qt::KeyboardModifiers shift) { ChannelMouseUp(4, shift); }

// Button K has just been toggled by a click.
void THistogramFrame::ChannelMouseUp(int k, Qt::KeyboardModifiers shift)
{
    auto only = [this](int k) {
        for (int i = 1; i <= 4; ++i)
            m_tb[i]->setChecked(i == k);
    };
    // Only Shift alone counts; Shift+Ctrl falls through to the mode rule.
    if (shift == Qt::ShiftModifier)
        only(k);
    else if (k <= 3 && m_view.Mode >= 1 && m_view.Mode <= 4 && m_tb[k]->isChecked())
        only(k); // a radio group outside RGB mode
    Action_ColorExecute();
}

void THistogramFrame::Action_ColorExecute()
{
    auto down = [this](int k) -> std::uint8_t { return m_tb[k]->isChecked() ? 1 : 0; };
    // Which channel flag a button stands for depends on the mode, and modes 2 to 4 share the two
    // Lab flags.
    switch (m_view.Mode) {
    case 0:
        m_channels[chRGB_R] = down(1);
        m_channels[chRGB_G] = down(2);
        m_channels[chRGB_B] = down(3);
        m_channels[chRGB_V] = down(4);
        break;
    case 1:
        m_channels[chHSV_H] = down(1);
        m_channels[chHSV_S] = down(2);
        m_channels[chHSV_V] = down(3);
        break;
    default:
        m_channels[chLab_normal] = down(1);
        m_channels[chLab_direct] = down(2);
        break;
    }
    Post();
    RedrawPanel();
}

void THistogramFrame::ChangeModeClick(int tag)
{
    // The icons and checks are set first, then the picture is redrawn.
    SetPanelMode(tag);
    RedrawPanel();
}

void THistogramFrame::ToolButton8Click()
{
    // Any mode other than HSV switches to HSV; HSV switches back to RGB.
    SetPanelMode(m_view.Mode == 1 ? 0 : 1);
    RedrawPanel();
}

void THistogramFrame::SetPanelMode(int m)
{
    if (m < 0 || m > 4)
        m = 0; // a mode from damaged settings
    m_view.Mode = m;
    // Runs first because UpdatePanelControls turns buttons 1 and 2 off in the chart modes; the
    // checks below then restore them from the stored flags.
    UpdatePanelControls();
    switch (m) {
    case 0:
        m_tb[1]->setChecked(m_channels[chRGB_R]);
        m_tb[2]->setChecked(m_channels[chRGB_G]);
        m_tb[3]->setChecked(m_channels[chRGB_B]);
        m_tb[4]->setChecked(m_channels[chRGB_V]);
        break;
    case 1:
        m_tb[1]->setChecked(m_channels[chHSV_H]);
        m_tb[2]->setChecked(m_channels[chHSV_S]);
        m_tb[3]->setChecked(m_channels[chHSV_V]);
        break;
    default:
        m_tb[1]->setChecked(m_channels[chLab_normal]);
        m_tb[2]->setChecked(m_channels[chLab_direct]);
        break;
    }
}

void THistogramFrame::UpdatePanelControls()
{
    const int type = m_view.DrawType;
    // Draw types 0, 1 and 2 get images 6, 5 and 4; any other type gets no icon.
    m_tb6->setIcon(Image(type == 0 ? 6 : type == 1 ? 5 : type == 2 ? 4 : -1));
    for (int t = 0; t < 3; ++t)
        m_typeItems[t]->setChecked(t == type);
    // Lines count as on only when the grid colour is exactly the grey LinesClick sets.
    m_lines->setChecked(m_view.GridColor == kGridGrey);

    const int mode = m_view.Mode;
    for (int i = 0; i < 5; ++i)
        m_modeItems[i]->setChecked(i == mode);
    const int modeImages[5] = {14, 15, 16, 20, 21};
    m_tb8->setIcon(Image(mode >= 0 && mode <= 4 ? modeImages[mode] : -1));
    struct TFace {
        int image;
        const char* hint;
    };
    static const TFace faces[3][4] = {
        {{0, "Red/赤成分"}, {1, "Green/緑成分"}, {2, "Blue/青成分"}, {3, "Brightness/輝度"}},
        {{11, "Hue/色相"}, {12, "Saturation/彩度"}, {13, "Value/明度"}, {3, "Brightness/輝度"}},
        {{19, "通常モード(色域外クリッピング)"}, {18, "JPEG YCbCr直接取得"}, {-1, ""}, {-1, ""}},
    };
    // Modes 2, 3 and 4 share the third row; an image of -1 leaves that button without an icon.
    const TFace* face = faces[mode == 0 ? 0 : mode == 1 ? 1 : 2];
    for (int k = 1; k <= 4; ++k) {
        m_tb[k]->setIcon(Image(face[k - 1].image));
        m_tb[k]->setToolTip(QString::fromUtf8(face[k - 1].hint));
    }
    // A colour space of 4 or more checks no item. The first item gets setChecked(false) instead,
    // and the toggle shows the raw number.
    m_colourItems[m_colorSpace < 4 ? m_colorSpace : 0]->setChecked(m_colorSpace < 4);
    m_colorTgle->setText(m_colorSpace < 4 ? ColourSpaceName(m_colorSpace) : QString::number(m_colorSpace));

    // Graphs are modes 0 and 1; only they have a draw type, a layout and CSV output.
    const bool graphs = mode <= 1;
    m_tb[3]->setVisible(graphs);
    m_tb[4]->setVisible(mode == 0);
    m_tb6->setVisible(graphs);
    m_tb7->setVisible(mode == 0);
    m_sep1->setVisible(graphs);
    m_sep2->setVisible(graphs);
    m_colorTgle->setVisible(!graphs);
    m_csv->setEnabled(graphs);
    // The cloud has no sized export, so both sized items are off in mode 4.
    m_sizeCopy->setEnabled(mode != 4);
    m_sizeSave->setEnabled(mode != 4);
    if (!graphs) {
        m_tb[1]->setChecked(false);
        m_tb[2]->setChecked(false);
    }
    // Every control update is also reported to the main window.
    Post();
}

void THistogramFrame::Action_ModeExecute()
{
    // Cycles the draw type 0, 1, 2, 0; any other value becomes 0.
    m_view.DrawType = m_view.DrawType == 0 ? 1 : m_view.DrawType == 1 ? 2 : 0;
    UpdatePanelControls();
    RedrawPanel();
}

void THistogramFrame::SmoothExecute(int drawType)
{
    m_view.DrawType = static_cast<std::uint8_t>(drawType);
    UpdatePanelControls();
    RedrawPanel();
}

void THistogramFrame::ToolButton7Click()
{
    // Cycles the layouts combined, rows, columns, combined.
    if (m_style == 0)
        MultiViewClick();
    else if (m_style == 1)
        MultiView2Click();
    else
        OneViewClick();
}

void THistogramFrame::SetStyle(int style)
{
    m_style = style;
    // style indexes m_layoutItems directly and must be 0, 1 or 2.
    m_layoutItems[style]->setChecked(true);
    m_tb7->setIcon(Image(7 + style));
}

void THistogramFrame::OneViewClick()
{
    SetStyle(0);
    Post();
    RedrawPanel();
}

void THistogramFrame::MultiViewClick()
{
    SetStyle(1);
    Post();
    RedrawPanel();
}

void THistogramFrame::MultiView2Click()
{
    SetStyle(2);
    Post();
    RedrawPanel();
}

void THistogramFrame::LinesClick()
{
    // Any non-zero grid colour, such as one read from the settings, turns the lines off.
    m_view.GridColor = m_view.GridColor == 0 ? kGridGrey : 0;
    m_lines->setChecked(m_view.GridColor == kGridGrey);
    Post();
    RedrawPanel();
}

void THistogramFrame::N7Click()
{
    m_view.Gradation = !m_view.Gradation;
    m_n7->setChecked(m_view.Gradation);
    Post();
    RedrawPanel();
}

// Steps 0, 1, 2, 3 and back to 0; a space of 3 or more wraps to 0.
void THistogramFrame::ColorTgleClick() { ColorChange(m_colorSpace < 3 ? m_colorSpace + 1 : 0); }

void THistogramFrame::ColorChange(int tag)
{
    // Only the four known spaces are taken; anything else changes nothing.
    if (tag < 0 || tag > 3)
        return;
    m_colourItems[tag]->setChecked(true);
    m_colorSpace = static_cast<std::uint8_t>(tag);
    m_colorTgle->setText(ColourSpaceName(tag));
    RedrawPanel();
}

// ---------------------------------------------------------------------------------------------------
// Turning the cloud with the mouse

void THistogramFrame::Image321MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)
{
    if (m_view.Mode != 4)
        return;
    // The start point and angles are kept, so each move is measured from the press and does not
    // add up move by move.
    m_dragX0 = x;
    m_dragY0 = y;
    m_alpha0 = m_cloud.Alpha;
    m_beta0 = m_cloud.Beta;
    m_dragging = true;
    // Taking focus lets the panel's Ctrl+C and Ctrl+S work after a click on the picture.
    setFocus();
}

void THistogramFrame::Image321MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y)
{
    if (m_view.Mode != 4 || !m_dragging || buttons != Qt::LeftButton || shift != Qt::NoModifier)
        return;
    // Whole turns are dropped however far the pointer goes.
    m_cloud.Alpha = NormaliseAngle(m_alpha0 + (y - m_dragY0));
    m_cloud.Beta = NormaliseAngle(m_beta0 + (m_dragX0 - x));
    DrawCloud();
}

// ---------------------------------------------------------------------------------------------------
// Exports

namespace {

struct TImageFilter {
    const char* Name;
    const char* Ext;
};
// The save dialog's filters, 1..5.
const TImageFilter kImageFilters[] = {{"JPEG Bitmap (JPG) (*.jpg)", "jpg"},
                                      {"TIFF Bitmap (TIF) (*.tif)", "tif"},
                                      {"PaintBrush (PCX) (*.pcx)", "pcx"},
                                      {"Portable Network Graphics (PNG) (*.png)", "png"},
                                      {"Windows Bitmap (BMP) (*.bmp)", "bmp"}};

bool KnownImageExt(const QString& ext)
{
    for (const char* e : {"jpg", "jpeg", "tif", "tiff", "pcx", "png", "bmp"})
        if (ext == QLatin1String(e))
            return true;
    return false;
}

} // namespace

int THistogramFrame::ImageFilterFor(const QString& lastFilename, QString* fileName)
{
    // The suffix is lower-cased. "out.JPEG" gives "jpeg", filter 1 and the proposed name "*.jpeg";
    // an unknown suffix gives 0 and an empty name.
    const QString ext = QFileInfo(lastFilename).suffix().toLower();
    static const struct {
        const char* Ext;
        int Filter;
    } kChoices[] = {{"jpg", 1}, {"jpeg", 1}, {"tif", 2}, {"tiff", 2}, {"pcx", 3}, {"png", 4}, {"bmp", 5}};
    for (const auto& c : kChoices)
        if (ext == QLatin1String(c.Ext)) {
            if (fileName)
                *fileName = QStringLiteral("*.") + ext;
            return c.Filter;
        }
    if (fileName)
        fileName->clear();
    return 0;
}

void THistogramFrame::Tell(const QString& message)
{
    // With no ShowError hook set, a warning box over the panel is shown instead.
    if (ShowError)
        ShowError(message);
    else
        AskUser(this, QStringLiteral("Orvi"), message, QMessageBox::Ok, QMessageBox::Warning);
}

void THistogramFrame::RunExport(std::function<void()> action)
{
    // Counts of a thumbnail are not the picture's: count the picture first, then export.
    if (!m_fromImage && m_view.Mode <= 1 && OnRecalc && !m_fileName.isEmpty()) {
        m_pendingExport = std::move(action);
        // The file is remembered so that RedrawPanel drops the action if another entry is shown
        // before the count arrives.
        m_pendingFile = m_fileName;
        OnRecalc();
        return;
    }
    action();
}

void THistogramFrame::CopyClick()
{
    RunExport([this] {
        // The panel shows its colours over black whatever their alpha; the copy is as shown.
        QGuiApplication::clipboard()->setImage(m_bitmap.convertToFormat(QImage::Format_RGB32));
    });
}

void THistogramFrame::N1Click()
{
    RunExport([this] { SaveViewAsImage(m_bitmap); });
}

void THistogramFrame::SizeCopyClick(bool save)
{
    if (m_view.Mode == 4)
        return;
    RunExport([this, save] {
        int width = m_customWidth, height = m_customHeight;
        bool ok = false;
        // A set AskSize hook replaces the size dialog.
        if (AskSize) {
            ok = AskSize(width, height);
        } else {
            THistogramSize dialog(this);
            dialog.Edit1->setValue(width);
            dialog.Edit2->setValue(height);
            ok = dialog.exec() == QDialog::Accepted;
            width = dialog.Edit1->value();
            height = dialog.Edit2->value();
        }
        if (!ok)
            return;
        // Sizes are held to 100..2000, so 50 × 3000 becomes 100 × 2000. They are kept for next
        // time and saved by RegSave.
        m_customWidth = std::clamp(width, 100, 2000);
        m_customHeight = std::clamp(height, 100, 2000);
        const QImage image = RenderPanelToImage(QSize(m_customWidth, m_customHeight));
        if (save)
            SaveViewAsImage(image);
        else
            QGuiApplication::clipboard()->setImage(image.convertToFormat(QImage::Format_RGB32));
    });
}

QImage THistogramFrame::RenderPanelToImage(const QSize& size)
{
    // With no file, or in cloud mode, the export is a transparent blank of the asked size.
    if (m_fileName.isEmpty() || m_view.Mode == 4 || m_view.Mode < 0) {
        QImage blank(size, QImage::Format_ARGB32);
        blank.fill(0);
        return blank;
    }
    if (m_view.Mode <= 1)
        return RenderHistogramImage(size, Layout(), &m_histData);
    // The charts decode the file again, here and now.
    const bool normal = m_tb[1]->isChecked(), direct = m_tb[2]->isChecked();
    QImage source;
    // Stays 99 when neither decode button is on, the same value as the on-screen placeholder
    // draws.
    int mode = 99;
    if (normal || direct) {
        // This flag is local and nothing sets it, so the decode runs to its end on the calling
        // thread.
        std::atomic<bool> abort{false};
        mode = normal ? 0 : 1;
        const bool decoded = normal ? LoadPictureFile(m_fileName, source, abort)
                                    : LoadJpegYCbCrFile(m_fileName, source, &abort);
        // A failed decode leaves an empty picture, and the chart is drawn from that.
        if (!decoded)
            source = QImage();
    }
    // Mode 2 asks for chart kind 0 (a*b*) and mode 3 for kind 1 (u'v').
    return RenderChartImage(size, m_view.Mode == 2 ? 0 : 1, source, m_colorSpace, mode);
}

bool THistogramFrame::SaveViewAsImage(const QImage& bitmap)
{
    QString proposed;
    const int filter = ImageFilterFor(m_lastFilename, &proposed);
    QString name;
    // A set AskImageFile hook replaces the file dialog and gets the proposed name and the filter
    // number.
    if (AskImageFile) {
        name = AskImageFile(proposed, filter);
    } else {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite); // WriteExportFile asks
        QStringList filters;
        for (const TImageFilter& f : kImageFilters)
            filters << QString::fromLatin1(f.Name);
        dialog.setNameFilters(filters);
        // The last saved file's type is chosen in advance when its extension is known.
        if (filter > 0)
            dialog.selectNameFilter(filters[filter - 1]);
        if (!m_lastFilename.isEmpty())
            dialog.setDirectory(QFileInfo(m_lastFilename).absolutePath());
        if (!proposed.isEmpty())
            dialog.selectFile(proposed);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        name = dialog.selectedFiles().constFirst();
        // A name without a picture extension takes the chosen filter's.
        if (!KnownImageExt(QFileInfo(name).suffix().toLower())) {
            const int chosen = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
            // With no matching filter, jpg is used. "chart" saved under the PNG filter becomes
            // "chart.png".
            name += QLatin1Char('.') + QLatin1String(kImageFilters[chosen < 0 ? 0 : chosen].Ext);
        }
    }
    if (name.isEmpty())
        return false;
    // RGB888 drops the alpha, so the saved picture has no transparency.
    QImage image = bitmap.convertToFormat(QImage::Format_RGB888);
    constexpr int k72Dpi = 2835; // dots per metre
    image.setDotsPerMeterX(k72Dpi);
    image.setDotsPerMeterY(k72Dpi);
    // The encoding options of the chosen format, in the save-options dialog.
    TSaveOptions options;
    const bool confirmed = m_saveOptions.Ask(options, [&] {
        return AskSaveOptions ? AskSaveOptions(image, name, options) : ::AskSaveOptions(this, image, name, options);
    });
    if (!confirmed)
        return false;
    QByteArray bytes;
    // The format comes from the final extension; a format that cannot encode the picture is
    // reported and nothing is written.
    if (!EncodePicture(image, FormatOfExtension(QFileInfo(name).suffix().toLower()), options, bytes)) {
        Tell(name + QStringLiteral(" に書き込めません。\n") + QStringLiteral("この形式では保存できません。"));
        return false;
    }
    if (!WriteExportFile(name, bytes))
        return false;
    // Remembered only after a successful write, so the next save proposes the same folder and
    // type.
    m_lastFilename = name;
    return true;
}

bool THistogramFrame::WriteExportFile(const QString& path, const QByteArray& data)
{
    const QFileInfo info(path);
    // A symbolic link pointing nowhere counts as existing, since exists() follows links and would
    // miss it.
    const bool exists = info.exists() || info.isSymLink();
    if (exists) {
        // A set AskReplace hook replaces the question box; anything but a yes leaves the file
        // alone.
        const bool replace = AskReplace ? AskReplace(path)
                                        : AskUser(this, QStringLiteral("Orvi"),
                                                  path + QStringLiteral(" は既に存在します。置き換えますか?"),
                                                  QMessageBox::Yes | QMessageBox::No)
                                              == QMessageBox::Yes;
        if (!replace)
            return false;
    }
    // WriteFileSafely is told whether the file already exists.
    const TSafeResult r = WriteFileSafely(path, data, exists);
    if (!r.Ok()) {
        Tell(path + QStringLiteral(" に書き込めません。\n") + r.Message);
        return false;
    }
    if (!r.Message.isEmpty()) // written, but not yet safely on the disk
        Tell(r.Message);
    return true;
}

void THistogramFrame::CSVD1Click(THistogramCsvLayout layout)
{
    // CSV exists only for the histogram modes, and only with a file shown.
    if (m_view.Mode > 1 || m_fileName.isEmpty())
        return;
    RunExport([this, layout] {
        const int slash = static_cast<int>(m_fileName.lastIndexOf(QLatin1Char('/')));
        const int dot = static_cast<int>(m_fileName.lastIndexOf(QLatin1Char('.')));
        // The extension goes only when its dot is after the last slash. "/x/pic.jpg" proposes
        // "/x/pic.csv", and "/a.b/pic" proposes "/a.b/pic.csv".
        const QString proposed = (dot > slash ? m_fileName.left(dot) : m_fileName) + QStringLiteral(".csv");
        QString name;
        if (AskCsvFile) {
            name = AskCsvFile(proposed);
        } else {
            QFileDialog dialog(this);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setOption(QFileDialog::DontConfirmOverwrite); // WriteExportFile asks
            dialog.setNameFilters({QStringLiteral("CSVファイル(*.csv)"), QStringLiteral("テキストファイル(*.txt)"),
                                   QStringLiteral("すべてのファイル(*.*)")});
            // A name typed with no suffix gets ".csv" from the dialog.
            dialog.setDefaultSuffix(QStringLiteral("csv"));
            dialog.selectFile(proposed);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return;
            name = dialog.selectedFiles().constFirst();
        }
        if (name.isEmpty())
            return;
        // The CSV is given the file name after the last slash; with no slash, slash is -1 and the
        // whole path is used.
        WriteExportFile(name, HistogramCsv(m_histData, layout, m_fileName.mid(slash + 1)));
    });
}

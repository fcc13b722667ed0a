/*
 * Builds the compare window: a tool bar of layout buttons, then a column holding the pane panel
 * and a bottom strip with Fit, the step controls, the zoom slider and a load gauge. Each pane's
 * view is registered with the synchronizer and given a drop target, a one-item pop-up menu, a
 * picture loader and a shot-information worker, all tied to the pane's index k. The file, sheet
 * and colour actions are made only after the panes, because the colour bar connects to every
 * pane's view and is inserted into the column between panel and strip. The destructor saves the
 * colour choices, then unregisters drop targets and deletes loaders and workers before Qt deletes
 * the child widgets.
 */
#include "compare/form/MultiForm.h"

#include "compare/frames/ComparePane.h"
#include "compare/frames/ViewSynchronizer.h"
#include "picture/PictureView.h"
#include "viewer/frames/PictureLoader.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QMouseEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

TMultiForm::TMultiForm(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TMultiForm"));
    setWindowTitle(QStringLiteral("Orvi 画像比較ツール"));
    // The 12-pixel font set on the window is inherited by its child widgets that set no font of
    // their own.
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);

    // The synchronizer must exist before the panes, whose views are handed to it once all are
    // made.
    m_sync = new TViewSynchronizer(this);
    connect(m_sync, &TViewSynchronizer::ZoomPositionChanged, this, &TMultiForm::ZoomPositionChosen);

    // Order matters here. The main panel goes in at index 0 with stretch 1 so it takes the spare
    // height, and the strip is appended after it. The colour bar is inserted at index 1 later.
    CreateToolBar();
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(client);
    CreateMainPanel();
    column->addWidget(m_mainPanel, 1);
    CreateBottomStrip();

    std::vector<TPictureView*> views;
    for (int k = 0; k < kPaneCount; ++k) {
        auto* pane = new TComparePane(k, m_mainPanel);
        m_panes[static_cast<size_t>(k)] = pane;
        views.push_back(pane->View());
        // A click on a pane gives the zoom track bar the keys.
        connect(pane->View(), &TPictureView::MouseDown, this, [this] { m_trackBar->setFocus(); });
        // Unlike the loader's progress below, the view's progress is shown without any generation
        // check.
        connect(pane->View(), &TPictureView::Progress, this, [this](int percent) { m_gauge->setValue(percent); });

        // Files dropped onto the view, and its pop-up menu with the one item that clears the pane.
        auto* target = new TFileDropTarget(k, pane->View(), this);
        m_dropTargets[static_cast<size_t>(k)] = target;
        connect(target, &TFileDropTarget::Drop, this, &TMultiForm::DropFileTarget1Drop);
        auto* menu = new QMenu(this);
        QAction* clear = menu->addAction(QStringLiteral("クリア(&C)"));
        // The action carries its pane index as data; the lambda also captures k.
        clear->setData(k);
        connect(clear, &QAction::triggered, this, [this, k] { C1Click(k); });
        m_paneMenus[static_cast<size_t>(k)] = menu;
        pane->View()->setContextMenuPolicy(Qt::CustomContextMenu);
        // Pos is mapped from the view's viewport to the screen, so the menu opens under the
        // pointer.
        connect(pane->View(), &QWidget::customContextMenuRequested, this, [this, k](const QPoint& pos) {
            TComparePane* p = m_panes[static_cast<size_t>(k)];
            m_paneMenus[static_cast<size_t>(k)]->popup(p->View()->viewport()->mapToGlobal(pos));
        });

        auto* loader = new TPictureLoader(this);
        m_loaders[static_cast<size_t>(k)] = loader;
        // The worker is owned through unique_ptr; the loader is parented to the window but deleted
        // explicitly in the destructor.
        m_shotWorkers[static_cast<size_t>(k)] = std::make_unique<TLatestJobWorker>(this);
        // The loader's second argument is ignored; k, captured here, names the pane. PaneFinished
        // receives the generation so it can judge the result.
        connect(loader, &TPictureLoader::Finished, this,
                [this, k](std::uint64_t generation, int, bool ok, const QImage& bitmap) {
                    PaneFinished(k, generation, ok, bitmap);
                });
        connect(loader, &TPictureLoader::Progress, this, [this, k](std::uint64_t generation, int, int percent) {
            // Progress counts only while the pane is loading and for its latest request. If
            // request 3 was replaced by request 4, progress from request 3 leaves the gauge alone.
            if (m_loading[static_cast<size_t>(k)] && generation == m_generations[static_cast<size_t>(k)])
                m_gauge->setValue(percent);
        });
    }
    m_sync->SetViews(views);
    CreateFileActions();
    CreateSheetActions();
    CreateColourActions();
    // Every pane starts empty before the start layout places them and checks its button.
    for (int k = 0; k < kPaneCount; ++k)
        ClearPane(k);
    SelectLayout(kStartLayout);
    // Must come after CreateColourActions, since it triggers the colour actions and the bar.
    ReadColourSettings();
    resize(786, 625);
}

TMultiForm::~TMultiForm()
{
    // The settings are written first, while the colour actions still exist.
    WriteColourSettings();
    for (TFileDropTarget* target : m_dropTargets)
        if (target)
            target->Unregister();
    // The workers stop before the panes they report to go.
    for (TPictureLoader* loader : m_loaders)
        delete loader;
    // The array is emptied so no pointer to a deleted loader remains.
    m_loaders = {};
    for (std::unique_ptr<TLatestJobWorker>& worker : m_shotWorkers)
        worker.reset();
}

void TMultiForm::CreateToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    // The group is exclusive and each button's id is its layout index, which idClicked passes
    // straight to SelectLayout.
    m_layoutButtons = new QButtonGroup(this);
    m_layoutButtons->setExclusive(true);
    for (int layout = 0; layout < kLayoutCount; ++layout) {
        auto* button = new QToolButton(m_toolBar);
        button->setText(LayoutCaption(layout));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setMinimumSize(49, 20);
        m_layoutButtons->addButton(button, layout);
        m_toolBar->addWidget(button);
    }
    connect(m_layoutButtons, &QButtonGroup::idClicked, this, &TMultiForm::SelectLayout);
}

void TMultiForm::CreateMainPanel()
{
    m_mainPanel = new QWidget(this);
    m_mainPanel->setObjectName(QStringLiteral("MainPanel"));
    // The filter lets PlacePanes follow every resize of the panel.
    m_mainPanel->installEventFilter(this);
}

void TMultiForm::CreateBottomStrip()
{
    auto* strip = new QWidget(centralWidget());
    strip->setObjectName(QStringLiteral("Panel1"));
    strip->setFixedHeight(22);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(4);
    auto* fit = new QPushButton(QStringLiteral("Fit"), strip);
    fit->setObjectName(QStringLiteral("SpeedButton3"));
    fit->setFlat(true);
    // Without focus, a Fit click does not take the keys from the zoom slider.
    fit->setFocusPolicy(Qt::NoFocus);
    m_fitButton = fit;
    connect(fit, &QPushButton::clicked, this, &TMultiForm::FitClicked);
    row->addWidget(fit);
    // The step controls go between Fit and the stretch that pushes the zoom controls to the right.
    CreateStepActions(row);
    row->addStretch(1);
    row->addWidget(new QLabel(QStringLiteral("ズーム"), strip));

    m_trackBar = new QSlider(Qt::Horizontal, strip);
    m_trackBar->setObjectName(QStringLiteral("Trackbar1"));
    m_trackBar->setRange(kMinZoomPosition, kMaxZoomPosition);
    m_trackBar->setValue(kStartZoomPosition);
    m_trackBar->setTickPosition(QSlider::TicksBelow);
    m_trackBar->setTickInterval(50);
    m_trackBar->setMinimumWidth(200);
    connect(m_trackBar, &QSlider::valueChanged, this, &TMultiForm::TrackBarMoved);
    // Dragging shows the position as a tooltip; the zoom itself follows valueChanged.
    connect(m_trackBar, &QSlider::sliderMoved, this, [this](int position) {
        QToolTip::showText(QCursor::pos(), QString::number(position), m_trackBar);
    });
    row->addWidget(m_trackBar);

    // The gauge shows the load progress with the zoom text drawn over it.
    m_gauge = new QProgressBar(strip);
    m_gauge->setObjectName(QStringLiteral("GU"));
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    m_gauge->setTextVisible(false);
    m_gauge->setFixedWidth(80);
    // A grid layout on the gauge lays the zoom label over the bar; the bar's own text is hidden so
    // only the label shows.
    auto* over = new QGridLayout(m_gauge);
    over->setContentsMargins(0, 0, 0, 0);
    m_zoomText = new QLabel(QStringLiteral("--"), m_gauge);
    m_zoomText->setObjectName(QStringLiteral("Label2"));
    m_zoomText->setAlignment(Qt::AlignCenter);
    over->addWidget(m_zoomText, 0, 0);
    row->addWidget(m_gauge);
    static_cast<QVBoxLayout*>(centralWidget()->layout())->addWidget(strip);
}

QAbstractButton* TMultiForm::LayoutButton(int layout) const { return m_layoutButtons->button(layout); }

bool TMultiForm::eventFilter(QObject* watched, QEvent* event)
{
    // There is no return after the resize, so the same event still goes through StepKey and the
    // base filter.
    if (watched == m_mainPanel && event->type() == QEvent::Resize)
        PlacePanes();
    if (StepKey(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void TMultiForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Focus goes to the slider after showing, so keys move the zoom at once.
    m_trackBar->setFocus();
}

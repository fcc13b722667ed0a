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
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);

    FSync = new TViewSynchronizer(this);
    connect(FSync, &TViewSynchronizer::ZoomPositionChanged, this, &TMultiForm::ZoomPositionChosen);

    CreateToolBar();
    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(client);
    CreateMainPanel();
    column->addWidget(FMainPanel, 1);
    CreateBottomStrip();

    std::vector<TPictureView*> views;
    for (int k = 0; k < kPaneCount; ++k) {
        auto* pane = new TComparePane(k, FMainPanel);
        FPanes[static_cast<size_t>(k)] = pane;
        views.push_back(pane->View());
        // A click on a pane gives the zoom track bar the keys.
        connect(pane->View(), &TPictureView::MouseDown, this, [this] { FTrackBar->setFocus(); });
        connect(pane->View(), &TPictureView::Progress, this, [this](int percent) { FGauge->setValue(percent); });

        // Files dropped onto the view, and its pop-up menu with the one item that clears the pane.
        auto* target = new TFileDropTarget(k, pane->View(), this);
        FDropTargets[static_cast<size_t>(k)] = target;
        connect(target, &TFileDropTarget::Drop, this, &TMultiForm::DropFileTarget1Drop);
        auto* menu = new QMenu(this);
        QAction* clear = menu->addAction(QStringLiteral("クリア(&C)"));
        clear->setData(k);
        connect(clear, &QAction::triggered, this, [this, k] { C1Click(k); });
        FPaneMenus[static_cast<size_t>(k)] = menu;
        pane->View()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(pane->View(), &QWidget::customContextMenuRequested, this, [this, k](const QPoint& pos) {
            TComparePane* p = FPanes[static_cast<size_t>(k)];
            FPaneMenus[static_cast<size_t>(k)]->popup(p->View()->viewport()->mapToGlobal(pos));
        });

        auto* loader = new TPictureLoader(this);
        FLoaders[static_cast<size_t>(k)] = loader;
        FShotWorkers[static_cast<size_t>(k)] = std::make_unique<TLatestJobWorker>(this);
        connect(loader, &TPictureLoader::Finished, this,
                [this, k](std::uint64_t generation, int, bool ok, const QImage& bitmap) {
                    PaneFinished(k, generation, ok, bitmap);
                });
        connect(loader, &TPictureLoader::Progress, this, [this, k](std::uint64_t generation, int, int percent) {
            if (FLoading[static_cast<size_t>(k)] && generation == FGenerations[static_cast<size_t>(k)])
                FGauge->setValue(percent);
        });
    }
    FSync->SetViews(views);
    CreateFileActions();
    CreateSheetActions();
    CreateColourActions();
    for (int k = 0; k < kPaneCount; ++k)
        ClearPane(k);
    SelectLayout(kStartLayout);
    ReadColourSettings();
    resize(786, 625);
}

TMultiForm::~TMultiForm()
{
    WriteColourSettings();
    for (TFileDropTarget* target : FDropTargets)
        if (target)
            target->Unregister();
    // The workers stop before the panes they report to go.
    for (TPictureLoader* loader : FLoaders)
        delete loader;
    FLoaders = {};
    for (std::unique_ptr<TLatestJobWorker>& worker : FShotWorkers)
        worker.reset();
}

void TMultiForm::CreateToolBar()
{
    FToolBar = new QToolBar(this);
    FToolBar->setObjectName(QStringLiteral("ToolBar1"));
    FToolBar->setMovable(false);
    FToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addToolBar(Qt::TopToolBarArea, FToolBar);
    FLayoutButtons = new QButtonGroup(this);
    FLayoutButtons->setExclusive(true);
    for (int layout = 0; layout < kLayoutCount; ++layout) {
        auto* button = new QToolButton(FToolBar);
        button->setText(LayoutCaption(layout));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setMinimumSize(49, 20);
        FLayoutButtons->addButton(button, layout);
        FToolBar->addWidget(button);
    }
    connect(FLayoutButtons, &QButtonGroup::idClicked, this, &TMultiForm::SelectLayout);
}

void TMultiForm::CreateMainPanel()
{
    FMainPanel = new QWidget(this);
    FMainPanel->setObjectName(QStringLiteral("MainPanel"));
    FMainPanel->installEventFilter(this);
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
    fit->setFocusPolicy(Qt::NoFocus);
    FFitButton = fit;
    connect(fit, &QPushButton::clicked, this, &TMultiForm::FitClicked);
    row->addWidget(fit);
    CreateStepActions(row);
    row->addStretch(1);
    row->addWidget(new QLabel(QStringLiteral("ズーム"), strip));

    FTrackBar = new QSlider(Qt::Horizontal, strip);
    FTrackBar->setObjectName(QStringLiteral("Trackbar1"));
    FTrackBar->setRange(kMinZoomPosition, kMaxZoomPosition);
    FTrackBar->setValue(kStartZoomPosition);
    FTrackBar->setTickPosition(QSlider::TicksBelow);
    FTrackBar->setTickInterval(50);
    FTrackBar->setMinimumWidth(200);
    connect(FTrackBar, &QSlider::valueChanged, this, &TMultiForm::TrackBarMoved);
    connect(FTrackBar, &QSlider::sliderMoved, this, [this](int position) {
        QToolTip::showText(QCursor::pos(), QString::number(position), FTrackBar);
    });
    row->addWidget(FTrackBar);

    // The gauge shows the load progress with the zoom text drawn over it.
    FGauge = new QProgressBar(strip);
    FGauge->setObjectName(QStringLiteral("GU"));
    FGauge->setRange(0, 100);
    FGauge->setValue(0);
    FGauge->setTextVisible(false);
    FGauge->setFixedWidth(80);
    auto* over = new QGridLayout(FGauge);
    over->setContentsMargins(0, 0, 0, 0);
    FZoomText = new QLabel(QStringLiteral("--"), FGauge);
    FZoomText->setObjectName(QStringLiteral("Label2"));
    FZoomText->setAlignment(Qt::AlignCenter);
    over->addWidget(FZoomText, 0, 0);
    row->addWidget(FGauge);
    static_cast<QVBoxLayout*>(centralWidget()->layout())->addWidget(strip);
}

QAbstractButton* TMultiForm::LayoutButton(int layout) const { return FLayoutButtons->button(layout); }

bool TMultiForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FMainPanel && event->type() == QEvent::Resize)
        PlacePanes();
    if (StepKey(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void TMultiForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    FTrackBar->setFocus();
}

#include "viewer/frames/PicturePage.h"

#include "picture/PictureView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QToolBar>
#include <QVBoxLayout>

TPicturePage::TPicturePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PictureWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pictTool = new QToolBar(QStringLiteral("PictTool"), this);
    m_pictTool->setObjectName(QStringLiteral("PictTool"));
    // Over the black margin of full screen its buttons need the bar's own background behind them.
    m_pictTool->setAutoFillBackground(true);
    m_fileTrack = new QSlider(Qt::Horizontal, m_pictTool);
    m_fileTrack->setObjectName(QStringLiteral("FileTrack"));
    m_fileTrack->setMinimumWidth(120);
    m_fileTrack->setMaximumWidth(240);
    m_view = new TPictureView(this);
    m_view->setObjectName(QStringLiteral("ImageEn1"));
    m_view->SetBackground(Qt::black);
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->SetMinZoom(TPictureView::kLeastClickZoom); // clicks zoom down to 2 %; a fit stays at 10 % or more
    m_trimBar = new QWidget(this);
    m_trimBar->setObjectName(QStringLiteral("Panel2"));
    auto* bar = new QHBoxLayout(m_trimBar);
    bar->setContentsMargins(6, 2, 6, 2);
    auto* title = new QLabel(QStringLiteral("JPEG ロスレストリミング"), m_trimBar);
    title->setObjectName(QStringLiteral("Label1"));
    m_sizeButton = new QToolButton(m_trimBar);
    m_sizeButton->setObjectName(QStringLiteral("SizeButton"));
    m_sizeButton->setToolTip(QStringLiteral("アスペクト比指定"));
    m_sizeButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_sizeButton->setMinimumWidth(110);
    m_saveButton = new QPushButton(QStringLiteral("名前を付けて保存"), m_trimBar);
    m_saveButton->setObjectName(QStringLiteral("ElGraphicButton1"));
    m_closeButton = new QToolButton(m_trimBar);
    m_closeButton->setObjectName(QStringLiteral("SpeedButton5"));
    m_closeButton->setText(QStringLiteral("×"));
    bar->addWidget(title);
    bar->addWidget(m_sizeButton);
    bar->addWidget(m_saveButton);
    bar->addStretch(1);
    bar->addWidget(m_closeButton);
    // Starts hidden; while it is hidden the layout gives it no room.
    m_trimBar->hide();
    layout->addWidget(m_pictTool);
    layout->addWidget(m_trimBar);
    layout->addWidget(m_view, 1);

    // A child of the view in no layout, so it lies over the picture wherever ShowError places it.
    m_errPanel = new QLabel(m_view);
    m_errPanel->setObjectName(QStringLiteral("ErrPanel"));
    m_errPanel->setAutoFillBackground(true);
    QPalette ep = m_errPanel->palette();
    ep.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xD7)); // the light yellow of the error line
    ep.setColor(QPalette::WindowText, Qt::black);
    m_errPanel->setPalette(ep);
    m_errPanel->setAlignment(Qt::AlignCenter);
    m_errPanel->hide();

    // A child of the page but outside its layout; PlaceOverlays moves it, and adjustSize below
    // sets its size once.
    m_previewPanel = new QWidget(this);
    m_previewPanel->setObjectName(QStringLiteral("Panel3"));
    m_previewPanel->setAutoFillBackground(true);
    QPalette pp = m_previewPanel->palette();
    pp.setColor(QPalette::Window, Qt::black);
    pp.setColor(QPalette::WindowText, Qt::white);
    m_previewPanel->setPalette(pp);
    auto* pl = new QVBoxLayout(m_previewPanel);
    pl->setContentsMargins(4, 4, 4, 4);
    pl->setSpacing(2);
    m_previewImage = new QLabel(m_previewPanel);
    m_previewImage->setObjectName(QStringLiteral("Image1"));
    // The fixed box that ShowPreview scales each thumbnail into, keeping its aspect ratio.
    m_previewImage->setFixedSize(193, 120);
    m_previewImage->setAlignment(Qt::AlignCenter);
    m_previewName = new QLabel(m_previewPanel);
    m_previewName->setObjectName(QStringLiteral("Label2"));
    m_previewName->setAlignment(Qt::AlignCenter);
    m_previewName->setPalette(pp);
    pl->addWidget(m_previewImage);
    pl->addWidget(m_previewName);
    m_previewPanel->adjustSize();
    m_previewPanel->hide();

    BlinkTimer.setInterval(400);
    // Starts with the zoom-in glass.
    SetZoomCursor(false);
}

void TPicturePage::SetZoomCursor(bool zoomOut)
{
    QPixmap glass(32, 32);
    glass.fill(Qt::transparent);
    QPainter p(&glass);
    p.setRenderHint(QPainter::Antialiasing);
    // Each shape is drawn first as a wide white stroke and then as a narrow black one over it, so
    // the glass shows on both light and dark pictures; zoom-in adds the upright bar that turns the
    // minus into a plus.
    for (const auto& [colour, width] : {std::pair {QColor(Qt::white), 4.0}, std::pair {QColor(Qt::black), 2.0}}) {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QRectF(3, 3, 16, 16));
        p.drawLine(QPointF(17, 17), QPointF(27, 27));
        p.drawLine(QPointF(7, 11), QPointF(15, 11));
        if (!zoomOut)
            p.drawLine(QPointF(11, 7), QPointF(11, 15));
    }
    p.end();
    // The hot spot 11,11 is the centre of the lens (ellipse from 3 to 19), so a click lands where
    // the glass points.
    m_view->viewport()->setCursor(QCursor(glass, 11, 11));
}

void TPicturePage::ShowError(const QString& caption)
{
    m_errPanel->setText(caption);
    // The line's width is the caption's width in the window font plus 20, and its height is one
    // line plus 8; the centred text gets 10 pixels on each side.
    m_errPanel->resize(QFontMetrics(window()->font()).horizontalAdvance(caption) + 20,
                       QFontMetrics(window()->font()).height() + 8);
    // Placed at the view's top-left and raised above the view's other children.
    m_errPanel->move(0, 0);
    m_errPanel->show();
    m_errPanel->raise();
}

void TPicturePage::HideError() { m_errPanel->hide(); }
bool TPicturePage::ErrorShown() const { return !m_errPanel->isHidden(); }
QString TPicturePage::ErrorText() const { return m_errPanel->text(); }

void TPicturePage::ShowPreview(const QImage& thumbnail, const QString& name)
{
    // A 400 x 300 thumbnail, for example, scales by min(193/400, 120/300) = 0.4 to 160 x 120.
    m_previewImage->setPixmap(QPixmap::fromImage(thumbnail.scaled(m_previewImage->size(), Qt::KeepAspectRatio,
                                                            Qt::SmoothTransformation)));
    m_previewName->setText(name);
    // Placed before it is shown, so it never appears at an old position.
    PlaceOverlays();
    m_previewPanel->show();
    m_previewPanel->raise();
}

void TPicturePage::HidePreview() { m_previewPanel->hide(); }
bool TPicturePage::PreviewShown() const { return !m_previewPanel->isHidden(); }
QString TPicturePage::PreviewName() const { return m_previewName->text(); }

void TPicturePage::SetPreviewTop(int top)
{
    // A negative top hands the position back to PlaceOverlays' own rule.
    m_previewTop = top;
    PlaceOverlays();
}

void TPicturePage::SetFullScreen(bool on)
{
    // The same state again returns early, so the tool bar is never removed or inserted twice.
    if (on == m_fullScreen)
        return;
    m_fullScreen = on;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (on) {
        // Taking it out of the layout gives the view the full height; in full screen
        // ShowFloatingTool shows it over the view.
        layout->removeWidget(m_pictTool);
        m_pictTool->hide();
    } else {
        layout->insertWidget(0, m_pictTool);
    }
    PlaceOverlays();
}

void TPicturePage::ShowFloatingTool(bool show)
{
    // Acts only in full screen, where the tool bar floats outside the layout.
    if (!m_fullScreen)
        return;
    m_pictTool->setVisible(show);
    if (show) {
        PlaceOverlays();
        m_pictTool->raise();
    }
}

void TPicturePage::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    PlaceOverlays();
    // Refits only while the view still stands at the zoom the last fit produced, so a zoom the
    // user chose is left alone. activate applies the new sizes first, so Fit measures the view as
    // resized.
    if (m_fitZoom > 0 && m_view->Zoom() == m_fitZoom) {
        layout()->activate();
        FitView();
    }
}

// True only after a fit, and only while the zoom still equals the one that fit gave.
bool TPicturePage::Fitted() const { return m_fitZoom > 0 && m_view->Zoom() == m_fitZoom; }

void TPicturePage::FitView()
{
    m_view->Fit();
    // Fit may go below the click minimum set in the constructor. A fit is held at kMinZoom or
    // more, and m_fitZoom records the clamped value, which resizeEvent and Fitted compare against.
    if (m_view->Zoom() < TPictureView::kMinZoom)
        m_view->SetZoom(TPictureView::kMinZoom);
    m_fitZoom = m_view->Zoom();
}

void TPicturePage::PlaceOverlays()
{
    if (m_fullScreen)
        m_pictTool->setGeometry(0, 0, width(), m_pictTool->sizeHint().height());
    // The preview sits under the tool bar, at its left end.
    const int top = m_previewTop >= 0 ? m_previewTop : (m_fullScreen ? 0 : m_pictTool->geometry().bottom() + 1);
    m_previewPanel->move(0, top);
}

void TPicturePage::NoteShown()
{
    // Records each change of shown entry, with -1 when there is none. A repeat of the last index
    // is skipped, so streaming rows of one picture adds a single entry.
    const int index = m_shown != nullptr ? m_shown->Index() : -1;
    if (m_shownIndexes.empty() || m_shownIndexes.back() != index)
        m_shownIndexes.push_back(index);
}

void TPicturePage::ShowRows(const QImage& bitmap, int rows)
{
    NoteShown();
    // Counts each partial update passed to the view.
    ++m_rowsShown;
    m_view->SetPartialBitmap(bitmap, rows);
}

void TPicturePage::ShowStandIn(const QImage& reduced, QSize size)
{
    NoteShown();
    m_view->SetStandIn(reduced, size);
}

void TPicturePage::ShowPicture(const QImage& bitmap)
{
    NoteShown();
    m_view->SetBitmap(bitmap);
}

void TPicturePage::ShowBlank()
{
    // The background alone: a bitmap of the view's colour keeps the geometry of an empty picture.
    QImage blank(1, 1, QImage::Format_BGR888);
    blank.fill(m_view->Background());
    m_view->SetBitmap(blank);
}

void TPicturePage::ResetDisplays()
{
    // Stops the blink timer and m_blink, and releases the kept source image.
    BlinkTimer.stop();
    m_blink.Stop();
    m_sourceImage = QImage();
}

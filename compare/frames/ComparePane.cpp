#include "compare/frames/ComparePane.h"

#include "compare/core/SharedView.h"
#include "picture/PictureView.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel* MakeBar(QWidget* parent, int pixelSize, bool sunken, const QString& name)
{
    auto* bar = new QLabel(parent);
    bar->setObjectName(name);
    bar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bar->setTextFormat(Qt::PlainText);
    // A long file name or settings text must not widen the pane beyond its place.
    bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QFont font = bar->font();
    font.setPixelSize(pixelSize);
    bar->setFont(font);
    if (sunken)
        bar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Tall enough for the font's whole line, descenders and underscores included: the Japanese
    // fonts reach well below the baseline.
    bar->setFixedHeight(std::max(TComparePane::kBarHeight, bar->fontMetrics().height() + 2 * bar->frameWidth()));
    return bar;
}

} // namespace

QImage TComparePane::EmptyPicture()
{
    QImage picture(kEmptyPaneSide, kEmptyPaneSide, QImage::Format_BGR888);
    picture.fill(Qt::black);
    return picture;
}

TComparePane::TComparePane(int pane, QWidget* parent) : QWidget(parent), m_pane(pane)
{
    setObjectName(QStringLiteral("P%1").arg(pane + 1));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = MakeBar(this, 16, true, QStringLiteral("T%1").arg(pane + 1));
    m_view = new TPictureView(this);
    m_view->setObjectName(QStringLiteral("I%1").arg(pane + 1));
    m_view->SetTag(pane);
    m_view->SetBackground(Qt::black);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->SetMouseInteract(TPictureView::miScroll);
    // The shared zoom goes down to the track bar's least position, so that the largest pictures can
    // be shown small beside the others.
    m_view->SetMinZoom(kMinZoomPosition);
    m_view->viewport()->setCursor(Qt::ArrowCursor);
    m_info = MakeBar(this, 11, false, QStringLiteral("IN%1").arg(pane + 1));
    layout->addWidget(m_title);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_info);
    Clear();
}

QString TComparePane::Title() const { return m_title->text(); }
void TComparePane::SetTitle(const QString& text) { m_title->setText(text); }
QString TComparePane::Info() const { return m_info->text(); }
void TComparePane::SetInfo(const QString& text) { m_info->setText(text); }

void TComparePane::Clear()
{
    m_view->SetBitmap(EmptyPicture());
    m_title->clear();
    m_info->clear();
}

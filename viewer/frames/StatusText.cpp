/*
 * A label that paints its own text instead of QLabel's, elided to the contents width. The keep-end
 * flag chooses the cut side, and ShownText serves painting and callers alike.
 */
#include "viewer/frames/StatusText.h"

#include <QPainter>

TStatusText::TStatusText(QWidget* parent) : QLabel(parent) {}

void TStatusText::SetKeepEnd(bool keepEnd)
{
    if (m_keepEnd == keepEnd)
        return;
    m_keepEnd = keepEnd;
    update();
}

QString TStatusText::ShownText() const
{
    return fontMetrics().elidedText(text(), m_keepEnd ? Qt::ElideLeft : Qt::ElideRight, contentsRect().width());
}

// A zero width lets the status bar squeeze the label below its text's width; eliding then takes up
// the shortfall.
QSize TStatusText::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void TStatusText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
}

/*
 * Paints a caption bar as a row of flat-coloured bands that step from the start colour to the end
 * colour, with the caption drawn on top. The colour and step setters repaint only on a real
 * change.
 */
#include "viewer/frames/OvPanel.h"

#include <QPainter>
#include <cmath>

TOvPanel::TOvPanel(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption)
{
    // Allowed because paintEvent covers the whole rect with bands before drawing anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TOvPanel::SetGradientStartColor(const QColor& c)
{
    if (c != m_start) {
        m_start = c;
        update();
    }
}

void TOvPanel::SetGradientEndColor(const QColor& c)
{
    if (c != m_end) {
        m_end = c;
        update();
    }
}

void TOvPanel::SetGradientSteps(int steps)
{
    if (steps > 0 && steps != m_steps) {
        m_steps = steps;
        update();
    }
}

void TOvPanel::SetCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

QSize TOvPanel::sizeHint() const { return QSize(100, fontMetrics().height() + 8); }

void TOvPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    const int n = m_steps;
    // Band i gets a + i(b-a)/(n-1), rounded, so the first band is exactly the start colour and the
    // last exactly the end colour. With n=16, a=0, b=255, band 5 gives lround(85.0)=85. A single
    // band takes the start colour.
    auto channel = [n](int a, int b, int i) {
        return n > 1 ? a + static_cast<int>(std::lround(double(i) * (b - a) / (n - 1))) : a;
    };
    for (int i = 0; i < n; ++i) {
        // Edges come from integer division for each band, so the bands meet without gaps: a width
        // of 100 with n=16 puts band 1 at x 6 and band 2 at x 12.
        const int x0 = r.left() + i * r.width() / n;
        const int x1 = r.left() + (i + 1) * r.width() / n;
        p.fillRect(QRect(x0, r.top(), x1 - x0, r.height()),
                   QColor(channel(m_start.red(), m_end.red(), i), channel(m_start.green(), m_end.green(), i),
                          channel(m_start.blue(), m_end.blue(), i)));
    }
    if (Tag == 1) {
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    }
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs, m_caption);
}

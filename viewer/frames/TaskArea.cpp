/*
 * Builds a label beside a progress bar capped at 100 pixels and hands each text or gauge value
 * straight to them. The now flag repaints at once instead of waiting for the event loop, so the
 * change shows even while the caller keeps the GUI thread busy.
 */
#include "viewer/frames/TaskArea.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

TTaskArea::TTaskArea(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TaskArea"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("TaskLabel"));
    m_label->setMinimumWidth(100);
    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName(QStringLiteral("GU"));
    m_gauge->setRange(0, 100);
    m_gauge->setValue(0);
    m_gauge->setTextVisible(false);
    m_gauge->setMaximumWidth(100);
    layout->addWidget(m_label);
    layout->addWidget(m_gauge);
}

QString TTaskArea::Text() const { return m_label->text(); }

void TTaskArea::SetText(const QString& text, bool now)
{
    m_label->setText(text);
    if (now)
        m_label->repaint();
}

void TTaskArea::SetGauge(int value, int maximum, bool now)
{
    // The maximum is set before the value, since QProgressBar ignores a value outside its current
    // range; a value above the old maximum would otherwise be lost.
    if (maximum >= 0)
        m_gauge->setMaximum(maximum);
    m_gauge->setValue(value);
    if (now)
        m_gauge->repaint();
}

int TTaskArea::GaugeValue() const { return m_gauge->value(); }
int TTaskArea::GaugeMaximum() const { return m_gauge->maximum(); }

void TTaskArea::Clear()
{
    m_label->clear();
    // Only the value is reset; the gauge keeps the last maximum set.
    m_gauge->setValue(0);
}

// The shared zoom: the track bar, its text and Fit.
#include "compare/form/MultiForm.h"

#include "compare/frames/ViewSynchronizer.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

void TMultiForm::ApplyCurrentZoom()
{
    if (!m_trackBar)
        return;
    const int position = m_trackBar->value();
    m_sync->ApplyZoom(position);
    m_zoomText->setText(ZoomPositionText(position));
}

void TMultiForm::TrackBarMoved(int position)
{
    m_sync->ApplyZoom(position);
    m_zoomText->setText(ZoomPositionText(position));
}

void TMultiForm::ZoomPositionChosen(int position)
{
    // The synchronizer has applied it already; the track bar only shows it.
    const QSignalBlocker blocker(m_trackBar);
    m_trackBar->setValue(position);
    m_zoomText->setText(ZoomPositionText(m_trackBar->value()));
}

void TMultiForm::FitClicked() { m_sync->Fit(); }

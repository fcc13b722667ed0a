// The shared zoom: the track bar, its text and Fit.
#include "compare/form/MultiForm.h"

#include "compare/frames/ViewSynchronizer.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

void TMultiForm::ApplyCurrentZoom()
{
    if (!FTrackBar)
        return;
    const int position = FTrackBar->value();
    FSync->ApplyZoom(position);
    FZoomText->setText(ZoomPositionText(position));
}

void TMultiForm::TrackBarMoved(int position)
{
    FSync->ApplyZoom(position);
    FZoomText->setText(ZoomPositionText(position));
}

void TMultiForm::ZoomPositionChosen(int position)
{
    // The synchronizer has applied it already; the track bar only shows it.
    const QSignalBlocker blocker(FTrackBar);
    FTrackBar->setValue(position);
    FZoomText->setText(ZoomPositionText(FTrackBar->value()));
}

void TMultiForm::FitClicked() { FSync->Fit(); }

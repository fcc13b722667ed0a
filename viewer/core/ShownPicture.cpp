#include "viewer/core/ShownPicture.h"

void TShownPicture::Request(int index, const QString& path, bool fromFace)
{
    m_index = index;
    m_path = path;
    m_stage = TStage::Requested;
    m_reloadPending = false;
    m_openFromFace = fromFace;
    m_standIn = QImage();
    m_standInSize = QSize();
    m_rows = QImage();
}

void TShownPicture::StandInShown(const QImage& reduced, QSize size)
{
    m_stage = TStage::StandIn;
    m_standIn = reduced;
    m_standInSize = size;
    m_standInView = {};
    // From now on a return to the browser leaves this open, as one made from the picture face.
    m_openFromFace = true;
}

void TShownPicture::Finish(bool ok, QSize size)
{
    m_stage = ok ? TStage::Whole : TStage::Failed;
    m_failed = !ok;
    m_pictureSize = ok ? size : QSize();
    m_standIn = QImage();
    m_standInSize = QSize();
    m_rows = QImage();
    m_reloadPending = false;
}

void TShownPicture::LoadEnded()
{
    if (!Loading())
        return;
    // With no result, the stage falls back to what the screen still shows: the error line, the
    // earlier whole picture (its size is still set), or nothing.
    m_stage = m_failed ? TStage::Failed : m_pictureSize.isValid() ? TStage::Whole : TStage::None;
    m_standIn = QImage();
    m_standInSize = QSize();
    m_rows = QImage();
    m_reloadPending = false;
}

void TShownPicture::RunWaiting()
{
    std::vector<std::function<void()>> waiting;
    // Swapped out first, so a command that calls Wait adds to a fresh list instead of the one
    // being run; a failed load clears the list without running it.
    waiting.swap(m_waiting);
    if (m_failed)
        return;
    for (auto& command : waiting)
        command();
}

void TShownPicture::NoteStandInView(double zoom, double viewX, double viewY)
{
    m_standInView.Zoom = zoom;
    m_standInView.ViewX = viewX;
    m_standInView.ViewY = viewY;
}

TShownPicture::TViewKept TShownPicture::KeptFor(const TViewKept& overStandIn, QSize size) const
{
    TViewKept kept;
    if (m_stage != TStage::StandIn)
        return kept;
    // Exact comparison: any change of zoom or offset from the fit, however small, counts as the
    // user's own view.
    if (overStandIn.Zoom != m_standInView.Zoom || overStandIn.ViewX != m_standInView.ViewX
        || overStandIn.ViewY != m_standInView.ViewY) {
        kept.Zoomed = true;
        kept.Zoom = overStandIn.Zoom;
        kept.ViewX = overStandIn.ViewX;
        kept.ViewY = overStandIn.ViewY;
    }
    if (size == m_standInSize)
        kept.Selection = overStandIn.Selection;
    return kept;
}

// The thumbnail pass over the open folder: starting and stopping it, each entry it stores and its
// end, with the cells that finish close together repainted at once.
#include "viewer/form/MainForm.h"

#include "metadata/NumText.h"
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/TaskArea.h"

#include <QDateTime>

void TForm1::StartThumbnailPass()
{
    TThumbnailOptions o;
    o.Priority = m_settings.setup_prioriy;
    o.NoRotation = m_settings.setup_NoUseRolate;
    o.UseIntel = m_settings.setup_useIntel;
    m_lastFlush = QDateTime::currentMSecsSinceEpoch();
    m_passes->Start(o);
}

void TForm1::StopThumbnailPass() { m_passes->Stop(); }

// The running pass has stored the entry's thumbnail and metadata (turned already by its orientation).
void TForm1::ThumbnailEntryDone(int index)
{
    if (index == GetCurrentIndex()) {
        // The histogram panel forgets its file name, so that it takes the entry's new thumbnail.
        m_histogramFrame->m_fileName.clear();
        CurrentChanged(index);
    }
    // Cells that finish within 100 ms of the last repaint wait for the next one.
    if (QDateTime::currentMSecsSinceEpoch() - m_lastFlush < 100) {
        m_pendingRepaints.push_back(index);
        return;
    }
    FlushPendingRepaints();
    RepaintItem(index);
    if (m_task->GaugeValue() < 100)
        m_task->SetText(QStringLiteral("サムネイル作成"));
    if (m_fileCount > 0)
        m_task->SetGauge(static_cast<int>(RoundHalfEven((index + 1) * 100.0 / m_fileCount)));
}

void TForm1::ThumbnailPassEnded()
{
    m_task->Clear();
    m_task->SetGauge(0, 100);
    if (!m_fullRepaintPending) {
        FlushPendingRepaints();
    } else {
        RefreshTimerTimer();
        m_pendingRepaints.clear();
        m_lastFlush = QDateTime::currentMSecsSinceEpoch();
    }
}

void TForm1::FlushPendingRepaints()
{
    for (int i : m_pendingRepaints)
        if (i < m_fileCount)
            RepaintItem(i);
    m_pendingRepaints.clear();
    m_lastFlush = QDateTime::currentMSecsSinceEpoch();
}

// After a turn or flip: a dropped thumbnail is made again by a new pass; an entry the running pass
// has not reached yet is still on its way.
bool TForm1::NeedsThumbnailPass(const TImageCache& e, bool hadThumbnail) const
{
    return e.ThumbDone != 10 && ((hadThumbnail && e.ThumbOffset < 0) || !m_passes->Running());
}

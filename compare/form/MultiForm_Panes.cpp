// Loading pictures into the panes and clearing them.
#include "compare/form/MultiForm.h"

#include "compare/frames/ComparePane.h"
#include "compare/frames/ViewSynchronizer.h"
#include "picture/PictureView.h"
#include "viewer/frames/PictureLoader.h"

#include <QFileInfo>
#include <QSignalBlocker>
#include <QSlider>

#include <atomic>

QString TMultiForm::UnreadableText() { return QStringLiteral("画像を読み込めません"); }

bool TMultiForm::PaneLoading(int k) const
{
    return k >= 0 && k < kPaneCount && (m_loading[static_cast<size_t>(k)] || m_shotPending[static_cast<size_t>(k)]);
}

void TMultiForm::LoadPaneImage(int k, const QString& fileName)
{
    if (k < 0 || k >= kPaneCount)
        return;
    const auto i = static_cast<size_t>(k);
    TComparePane* pane = m_panes[i];
    m_loading[i] = false;
    m_loaders[i]->Abort();
    m_shotPending[i] = false;
    m_shotWorkers[i]->Forget();
    m_shotWorkers[i]->Abort();
    m_pictureRead[i] = false;
    m_sync->SetLoading(k, false);
    // The path is the pane's at once, read or not: the next hand-over goes to the following pane.
    m_paths[i] = fileName;
    // Until the new picture is in, the pane shows nothing rather than the old picture under the new
    // name.
    pane->View()->SetBitmap(TComparePane::EmptyPicture());
    pane->SetInfo(QString());
    const QString name = QFileInfo(fileName).fileName();
    if (!IsRegularFile(fileName)) {
        // A folder, a FIFO or a device would fail or block the reader: it is not opened.
        m_shotInfos[i] = {};
        pane->SetTitle(QStringLiteral("　") + name);
        pane->SetInfo(UnreadableText());
        ApplyCurrentZoom();
        m_sync->ViewChange();
        m_sync->RecordLastCentre(k);
        emit PaneLoaded(k, false);
        return;
    }
    m_shotInfos[i] = {};
    pane->SetTitle(QStringLiteral("　") + name);
    StartShotInfo(k, fileName);
    TPictureRequest request;
    request.Path = fileName;
    request.Index = k;
    m_generations[i] = m_loaders[i]->Start(request);
    m_loading[i] = true;
    // Until its picture is in, the pane follows the shared view and never sets it.
    m_sync->SetLoading(k, true);
    ApplyCurrentZoom();
    m_sync->ViewChange();
}

void TMultiForm::PaneFinished(int k, std::uint64_t generation, bool ok, const QImage& bitmap)
{
    const auto i = static_cast<size_t>(k);
    if (!m_loading[i] || generation != m_generations[i])
        return; // a request that a newer one or a clear replaced
    m_loading[i] = false;
    m_sync->SetLoading(k, false);
    TComparePane* pane = m_panes[i];
    m_pictureRead[i] = ok && !bitmap.isNull();
    if (m_pictureRead[i]) {
        pane->View()->SetBitmap(bitmap);
    } else {
        pane->View()->SetBitmap(TComparePane::EmptyPicture());
        pane->SetInfo(UnreadableText());
    }
    // The shared zoom and centre (with the pane's offset) applied to the new picture.
    ApplyCurrentZoom();
    m_sync->ViewChange();
    m_sync->RecordLastCentre(k);
    PaneSettled(k);
}

void TMultiForm::StartShotInfo(int k, const QString& fileName)
{
    const auto i = static_cast<size_t>(k);
    m_shotPending[i] = true;
    m_shotWorkers[i]->Forget();
    m_shotWorkers[i]->Start(
        [this, k, fileName](std::uint64_t, std::atomic<bool>& abort, const TLatestJobWorker::TPost& post) {
            if (abort.load())
                return;
            TShotInfo info = BuildShotInfo(fileName);
            post([this, k, info = std::move(info)] { ShotInfoRead(k, info); });
        });
}

void TMultiForm::ShotInfoRead(int k, const TShotInfo& info)
{
    const auto i = static_cast<size_t>(k);
    if (!m_shotPending[i])
        return;
    m_shotPending[i] = false;
    m_shotInfos[i] = info;
    m_panes[i]->SetTitle(info.Camera + QStringLiteral("　") + QFileInfo(m_paths[i]).fileName());
    PaneSettled(k);
}

void TMultiForm::PaneSettled(int k)
{
    const auto i = static_cast<size_t>(k);
    if (m_loading[i] || m_shotPending[i])
        return;
    if (m_pictureRead[i])
        m_panes[i]->SetInfo(m_shotInfos[i].Settings + QStringLiteral(" ") + m_shotInfos[i].Mode);
    emit PaneLoaded(k, m_pictureRead[i]);
}

void TMultiForm::ClearPane(int k)
{
    if (k < 0 || k >= kPaneCount)
        return;
    const auto i = static_cast<size_t>(k);
    m_loading[i] = false;
    if (m_loaders[i])
        m_loaders[i]->Abort();
    m_shotPending[i] = false;
    m_pictureRead[i] = false;
    if (m_shotWorkers[i]) {
        m_shotWorkers[i]->Forget();
        m_shotWorkers[i]->Abort();
    }
    m_sync->SetLoading(k, false);
    m_panes[i]->Clear();
    m_paths[i].clear();
    m_shotInfos[i] = {};
    ApplyCurrentZoom();
    m_sync->ViewChange();
    // The pane's offsets stay: a picture loaded here later shows with them.
    m_sync->SetLastCentre(k, QPoint());
}

void TMultiForm::NewComparison()
{
    for (int k = 0; k < kPaneCount; ++k) {
        ClearPane(k);
        m_sync->SetOffset(k, QPoint());
    }
    ClearSavedOffsets();
    m_sync->SetCentre(TSharedCentre{});
    {
        const QSignalBlocker blocker(m_trackBar);
        m_trackBar->setValue(kStartZoomPosition);
    }
    ApplyCurrentZoom();
    m_sync->ViewChange();
}

void TMultiForm::C1Click(int k) { ClearPane(k); }

void TMultiForm::DropFileTarget1Drop(int k, const TFileDropTarget::TDroppedFiles& dropped)
{
    raise();
    activateWindow();
    // Only a drop of exactly one file loads; the file must be a local regular file.
    if (dropped.Count == 1 && dropped.Files.size() == 1)
        LoadPaneImage(k, dropped.Files.front());
}

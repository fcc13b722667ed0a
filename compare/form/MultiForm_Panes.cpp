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
    return k >= 0 && k < kPaneCount && (FLoading[static_cast<size_t>(k)] || FShotPending[static_cast<size_t>(k)]);
}

void TMultiForm::LoadPaneImage(int k, const QString& fileName)
{
    if (k < 0 || k >= kPaneCount)
        return;
    const auto i = static_cast<size_t>(k);
    TComparePane* pane = FPanes[i];
    FLoading[i] = false;
    FLoaders[i]->Abort();
    FShotPending[i] = false;
    FShotWorkers[i]->Forget();
    FShotWorkers[i]->Abort();
    FPictureRead[i] = false;
    FSync->SetLoading(k, false);
    // The path is the pane's at once, read or not: the next hand-over goes to the following pane.
    FPaths[i] = fileName;
    // Until the new picture is in, the pane shows nothing rather than the old picture under the new
    // name.
    pane->View()->SetBitmap(TComparePane::EmptyPicture());
    pane->SetInfo(QString());
    const QString name = QFileInfo(fileName).fileName();
    if (!IsRegularFile(fileName)) {
        // A folder, a FIFO or a device would fail or block the reader: it is not opened.
        FShotInfos[i] = {};
        pane->SetTitle(QStringLiteral("　") + name);
        pane->SetInfo(UnreadableText());
        ApplyCurrentZoom();
        FSync->ViewChange();
        FSync->RecordLastCentre(k);
        emit PaneLoaded(k, false);
        return;
    }
    FShotInfos[i] = {};
    pane->SetTitle(QStringLiteral("　") + name);
    StartShotInfo(k, fileName);
    TPictureRequest request;
    request.Path = fileName;
    request.Index = k;
    FGenerations[i] = FLoaders[i]->Start(request);
    FLoading[i] = true;
    // Until its picture is in, the pane follows the shared view and never sets it.
    FSync->SetLoading(k, true);
    ApplyCurrentZoom();
    FSync->ViewChange();
}

void TMultiForm::PaneFinished(int k, std::uint64_t generation, bool ok, const QImage& bitmap)
{
    const auto i = static_cast<size_t>(k);
    if (!FLoading[i] || generation != FGenerations[i])
        return; // a request that a newer one or a clear replaced
    FLoading[i] = false;
    FSync->SetLoading(k, false);
    TComparePane* pane = FPanes[i];
    FPictureRead[i] = ok && !bitmap.isNull();
    if (FPictureRead[i]) {
        pane->View()->SetBitmap(bitmap);
    } else {
        pane->View()->SetBitmap(TComparePane::EmptyPicture());
        pane->SetInfo(UnreadableText());
    }
    // The shared zoom and centre (with the pane's offset) applied to the new picture.
    ApplyCurrentZoom();
    FSync->ViewChange();
    FSync->RecordLastCentre(k);
    PaneSettled(k);
}

void TMultiForm::StartShotInfo(int k, const QString& fileName)
{
    const auto i = static_cast<size_t>(k);
    FShotPending[i] = true;
    FShotWorkers[i]->Forget();
    FShotWorkers[i]->Start(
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
    if (!FShotPending[i])
        return;
    FShotPending[i] = false;
    FShotInfos[i] = info;
    FPanes[i]->SetTitle(info.Camera + QStringLiteral("　") + QFileInfo(FPaths[i]).fileName());
    PaneSettled(k);
}

void TMultiForm::PaneSettled(int k)
{
    const auto i = static_cast<size_t>(k);
    if (FLoading[i] || FShotPending[i])
        return;
    if (FPictureRead[i])
        FPanes[i]->SetInfo(FShotInfos[i].Settings + QStringLiteral(" ") + FShotInfos[i].Mode);
    emit PaneLoaded(k, FPictureRead[i]);
}

void TMultiForm::ClearPane(int k)
{
    if (k < 0 || k >= kPaneCount)
        return;
    const auto i = static_cast<size_t>(k);
    FLoading[i] = false;
    if (FLoaders[i])
        FLoaders[i]->Abort();
    FShotPending[i] = false;
    FPictureRead[i] = false;
    if (FShotWorkers[i]) {
        FShotWorkers[i]->Forget();
        FShotWorkers[i]->Abort();
    }
    FSync->SetLoading(k, false);
    FPanes[i]->Clear();
    FPaths[i].clear();
    FShotInfos[i] = {};
    ApplyCurrentZoom();
    FSync->ViewChange();
    // The pane's offsets stay: a picture loaded here later shows with them.
    FSync->SetLastCentre(k, QPoint());
}

void TMultiForm::NewComparison()
{
    for (int k = 0; k < kPaneCount; ++k) {
        ClearPane(k);
        FSync->SetOffset(k, QPoint());
    }
    ClearSavedOffsets();
    FSync->SetCentre(TSharedCentre{});
    {
        const QSignalBlocker blocker(FTrackBar);
        FTrackBar->setValue(kStartZoomPosition);
    }
    ApplyCurrentZoom();
    FSync->ViewChange();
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

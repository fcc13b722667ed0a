// Histogram recounts: the full picture's histogram (or a selected region's) replaces the quick one
// of the thumbnail, on request, two seconds after the current entry changes, after every open and
// selection, and for the marked entries in a batch. The counting runs on a worker; its result is
// cached per entry in the cache stream, where the panel and the grid's histogram list read it.
#include "viewer/form/MainForm.h"

#include "picture/PictureView.h"
#include "viewer/frames/HistProgress.h"
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/HistogramRecounter.h"
#include "viewer/frames/PicturePage.h"
#include "viewer/frames/TaskArea.h"

#include <QAction>
#include <QProgressBar>

#include <algorithm>
#include <mutex>

void TForm1::CreateHistogramActions()
{
    m_recounter = std::make_unique<THistogramRecounter>();
    connect(m_recounter.get(), &THistogramRecounter::Counted, this, &TForm1::HistogramCounted);
    connect(m_recounter.get(), &THistogramRecounter::Progress, this,
            [this](std::uint64_t, int, int percent) { m_task->SetGauge(percent, 100); });
    RecountHistogramTools = AddAction("H1", QStringLiteral("ヒストグラム再計算(&H)"));
    connect(RecountHistogramTools, &QAction::triggered, this, &TForm1::Tool_Recalc);
    RecountHistogramFile = AddAction("N75", QStringLiteral("ヒストグラム再計算(&H)"));
    connect(RecountHistogramFile, &QAction::triggered, this, &TForm1::Tool_Recalc);
    RecountHistogramsBatch = AddAction("N68", QStringLiteral("ヒストグラム再計算"));
    connect(RecountHistogramsBatch, &QAction::triggered, this, &TForm1::DoRecalcMenu);
    m_histogramFrame->OnRecalc = [this] { Tool_Recalc(); };
    connect(&m_histogramTimer, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

void TForm1::Tool_Recalc()
{
    const int index = GetCurrentIndex();
    if (WaitForWholePicture([this] { Tool_Recalc(); }) || m_shown.Loading() || index < 0)
        return;
    RecalcHistogram(index, true);
}

void TForm1::Timer1Timer()
{
    // The thumbnail pass goes first: the count waits for its end.
    if (m_task->Text() == u"サムネイル作成") {
        m_histogramTimer.start();
        return;
    }
    const int index = GetCurrentIndex();
    if (m_settings.setup_autorecalc && index >= 0)
        RecalcHistogram(index, false);
}

// Counts the entry's histogram unless a block is cached and Force is off, or the panel shows a chart
// that reads the file itself. The shown picture (or its selected region) is counted when Index is
// the entry on the picture page, else its file.
void TForm1::RecalcHistogram(int index, bool force)
{
    if (m_batchRunning)
        return;
    THistogramRequest request;
    {
        TEntryLock e = LockEntry(*m_fileList, index);
        if (!e)
            return;
        if (e->HistCached == 10 && (m_histogramFrame->m_view.Mode >= 3 || !force)) {
            RedrawHistogram();
            return;
        }
        request.Index = index;
        request.Path = e->Path;
    }
    TPictureView* view = m_picturePage->View();
    if (m_shown.OnFace() && index == GetCurrentIndex() && !m_shown.Loading() && !m_shown.Failed()) {
        request.Picture = m_picturePage->m_sourceImage.isNull() ? view->Bitmap() : m_picturePage->m_sourceImage;
        if (view->HasSelection())
            request.Selection = view->Selection();
    }
    m_task->SetText(QStringLiteral("ヒストグラム再計算"), true);
    m_task->SetGauge(0, 100);
    m_recountIsSelection = !request.Selection.isNull();
    m_recounter->Start(request);
}

// A count has ended. The panel takes it when it still shows the entry; the entry's cache takes a
// whole picture's count (never a region's, never a failed read) while the entry is the same file.
void TForm1::HistogramCounted(std::uint64_t, int index, const QString& path, bool ok, const THistogramBlock& block)
{
    if (!m_batchRunning)
        m_task->Clear();
    if (!ok || !block)
        return;
    THistogramFrame& h = *m_histogramFrame;
    if (h.m_fileName == path) {
        h.m_histData = *block;
        h.m_fromImage = true;
        RedrawHistogram();
    }
    if (!m_batchRunning && m_recountIsSelection)
        return;
    TEntryLock e = LockEntry(*m_fileList, index);
    if (!e || e->Path != path)
        return;
    if (WriteCachedHistogram(*m_cacheStream, *e, *block) && m_viewMode == 1)
        RepaintItem(index);
}

// The marked entries without a cached histogram (every entry's when none is marked) are counted
// one after another while a window shows the progress.
void TForm1::DoRecalcMenu() { RecalcMissingHistograms(true); }

// As DoRecalcMenu; SayNone: a line says when no histogram is missing (the command's), else nothing
// does (the histogram list, which counts what it lacks whenever it is chosen).
void TForm1::RecalcMissingHistograms(bool sayNone)
{
    if (m_batchRunning)
        return;
    std::vector<THistogramBatchEntry> entries;
    int setSize = 0;
    {
        std::lock_guard lock(m_fileList->Lock);
        const bool anyMarked = std::any_of(m_fileList->Items.begin(), m_fileList->Items.end(),
                                           [](const auto& e) { return e->Marked == 1; });
        for (int i = 0; i < m_fileList->Count(); ++i) {
            const TImageCache& e = *m_fileList->Items[std::size_t(i)];
            if (anyMarked && e.Marked != 1)
                continue;
            ++setSize;
            if (e.HistCached != 10)
                entries.push_back({i, e.Path});
        }
    }
    if (entries.empty()) {
        if (sayNone)
            ShowDoneLine(QStringLiteral("再計算が必要なヒストグラムはありません"));
        return;
    }
    m_recounter->Abort();
    auto* dialog = new THistProgress(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->ProgressBar1->setRange(0, setSize);
    dialog->ProgressBar1->setValue(0);
    m_histProgress = dialog;
    dialog->OnStart = [this, dialog, entries = std::move(entries)]() mutable {
        m_batchRunning = true;
        const std::uint64_t generation = m_recounter->StartBatch(std::move(entries));
        connect(m_recounter.get(), &THistogramRecounter::BatchStep, dialog,
                [dialog, generation](std::uint64_t g, int done, int) {
                    if (g == generation)
                        dialog->ProgressBar1->setValue(done);
                });
        connect(m_recounter.get(), &THistogramRecounter::BatchFinished, dialog,
                [this, dialog, generation](std::uint64_t g, bool) {
                    if (g != generation)
                        return;
                    m_batchRunning = false;
                    dialog->RunEnded();
                });
    };
    dialog->OnCancel = [this] { m_recounter->StopBatch(); };
    connect(dialog, &QObject::destroyed, this, [this] {
        m_histProgress = nullptr;
        if (m_batchRunning) { // the window went without the run's end (the program closes)
            if (m_recounter) // gone already when the window goes with the main window
                m_recounter->Abort();
            m_batchRunning = false;
        }
    });
    dialog->show();
}

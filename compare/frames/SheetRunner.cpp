#include "compare/frames/SheetRunner.h"

#include "compare/core/FolderStepping.h"
#include "compare/core/SheetPage.h"
#include "compare/frames/SheetCell.h"
#include "picture/PictureSave.h"
#include "platform/Cpus.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The files of a row, one per pane (the first ones are the page's columns).
using TRowPaths = std::vector<QString>;

bool AllEmpty(const TRowPaths& paths)
{
    return std::all_of(paths.begin(), paths.end(), [](const QString& p) { return p.isEmpty(); });
}

// The row after Paths: every column's file stepped to the next of its folder, emptied at its end.
TRowPaths StepRow(const TRowPaths& paths)
{
    TRowPaths next(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const TFolderStep step = NextFolderStep(paths[k]);
        if (step.Action == TFolderStep::Load)
            next[k] = step.Path;
    }
    return next;
}

bool Aborted(const std::atomic<bool>* abort) { return abort && abort->load(std::memory_order_relaxed); }

// True when Path names the same file as one of Sources (a link or another spelling included).
bool IsOneOf(const QString& path, const QStringList& sources)
{
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0)
        return false;
    for (const QString& source : sources) {
        struct stat s {};
        if (::stat(QFile::encodeName(source).constData(), &s) == 0 && s.st_dev == target.st_dev
            && s.st_ino == target.st_ino)
            return true;
    }
    return false;
}

// The cells being drawn: a queue of cells in row order and threads that draw them, each into a
// drawing of its own, with the log lines each cell made kept for the page's turn.
class TCellPool {
public:
    struct TDone {
        TSheetCell Cell;
        QStringList Log;
    };

    TCellPool(int workers, const TSheetGeometry& geometry, const TSheetRequest& request, std::atomic<bool>& halt)
        : m_geometry(geometry), m_request(request), m_halt(halt)
    {
        for (int k = 0; k < workers; ++k)
            m_threads.emplace_back([this] { Work(); });
    }
    ~TCellPool()
    {
        {
            std::lock_guard lock(m_lock);
            m_closing = true;
        }
        m_queued.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }

    void Add(int row, int column, const QString& path)
    {
        {
            std::lock_guard lock(m_lock);
            m_queue.push_back({row, column, path});
        }
        m_queued.notify_one();
    }

    // Waits until Count cells of Row are drawn; false when the run halts first (Abort is passed on
    // to the cells meanwhile).
    bool WaitRow(int row, int count, const std::atomic<bool>* abort)
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (Aborted(abort))
                m_halt.store(true);
            if (m_halt.load())
                return false;
            if (m_doneInRow[row] >= count)
                return true;
            m_done.wait_for(lock, std::chrono::milliseconds(50));
        }
    }

    TDone Take(int row, int column)
    {
        std::lock_guard lock(m_lock);
        const auto it = m_results.find({row, column});
        TDone done = std::move(it->second);
        m_results.erase(it);
        return done;
    }

    // Why a cell could not be drawn; empty when none failed.
    QString Error()
    {
        std::lock_guard lock(m_lock);
        return m_error;
    }

private:
    struct TJob {
        int Row, Column;
        QString Path;
    };

    void Work()
    {
        for (;;) {
            TJob job;
            {
                std::unique_lock lock(m_lock);
                m_queued.wait(lock, [this] { return m_closing || !m_queue.empty(); });
                if (m_closing)
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            TDone done;
            TSheetCellOptions options;
            options.Adobe = m_request.Adobe[std::size_t(std::min(job.Column, 7))];
            options.Brightness = m_request.Brightness;
            options.Abort = &m_halt;
            QString error;
            try {
                done.Cell = RenderSheetCell(job.Path, m_geometry, options,
                                            [&done](const QString& line) { done.Log.append(line); });
            } catch (const std::exception& e) {
                error = job.Path + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
            }
            {
                std::lock_guard lock(m_lock);
                if (!error.isEmpty()) {
                    if (m_error.isEmpty())
                        m_error = error;
                    m_halt.store(true);
                }
                m_results[{job.Row, job.Column}] = std::move(done);
                ++m_doneInRow[job.Row];
            }
            m_done.notify_all();
        }
    }

    const TSheetGeometry& m_geometry;
    const TSheetRequest& m_request;
    std::atomic<bool>& m_halt;
    std::mutex m_lock;
    std::condition_variable m_queued, m_done;
    std::deque<TJob> m_queue;
    std::map<std::pair<int, int>, TDone> m_results;
    std::map<int, int> m_doneInRow;
    QString m_error;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

} // namespace

int EstimateSheetRows(const TSheetRequest& request)
{
    // Every pane counts, drawn or not: the run goes on while any of them holds a file, and the row
    // in which the last one has run out is drawn empty as well.
    int rows = 0;
    for (const QString& path : request.Paths) {
        if (path.isEmpty())
            continue;
        const QStringList listing = ListFileFolder(path);
        rows = std::max(rows, 1 + int(listing.size()) - (ListingPosition(listing, path) + 1));
    }
    rows += 1;
    return request.RowLimit > 0 ? std::min(rows, request.RowLimit) : rows;
}

TSheetReport RunSheet(const TSheetRequest& request, const TSheetCallbacks& callbacks)
{
    TSheetReport report;
    const auto log = [&](const QString& line) {
        if (callbacks.Log)
            callbacks.Log(line);
    };
    if (request.Folder.isEmpty() || !QFileInfo(request.Folder).isDir()) {
        report.Error = QStringLiteral("画像出力先フォルダがありません: ") + request.Folder;
        return report;
    }
    const TSheetGeometry geometry(SheetFormat(request.Format));
    const int columns = geometry.Format().Columns, pageRows = geometry.Format().Rows;

    std::atomic<bool> halt{false};
    const int workers = request.Workers > 0 ? request.Workers : std::clamp(UsableCpuCount(), 1, 2 * columns);
    // Rows whose cells are drawn ahead of the one being laid on the page: enough to keep every
    // worker busy.
    const int ahead = (workers + columns - 1) / columns + 1;
    TCellPool pool(workers, geometry, request, halt);

    // The rows ahead: every pane's file (all nine, only the page's columns are drawn), each row the
    // one before stepped on. The first row in which every pane is empty is the last one.
    std::vector<TRowPaths> plan;
    bool planEnded = false;
    const auto planTo = [&](int rows) {
        while (!planEnded && int(plan.size()) < rows) {
            TRowPaths next = plan.empty() ? TRowPaths(request.Paths.begin(), request.Paths.end()) : StepRow(plan.back());
            const int row = int(plan.size());
            for (int c = 0; c < columns; ++c)
                if (!next[std::size_t(c)].isEmpty())
                    pool.Add(row, c, next[std::size_t(c)]);
            planEnded = AllEmpty(next) || (request.RowLimit > 0 && row + 1 >= request.RowLimit);
            plan.push_back(std::move(next));
        }
    };

    // The first rows' cells are drawn while the page's memory is made ready; the page, the largest
    // bitmap of the run, then serves every page of it.
    planTo(1 + ahead);
    QImage page = NewSheetPage(geometry);
    if (page.isNull()) {
        halt.store(true); // the cells under way stop
        report.Error = QStringLiteral("ページの画像を作るメモリがありません。");
        return report;
    }

    const int estimate = EstimateSheetRows(request);
    QStringList pageSources;
    bool replaceAll = false;
    // Writes the page as the next page file; false when the run cannot go on.
    const auto writePage = [&]() {
        const int number = int(report.Pages.size()) + 1;
        DrawSheetFooter(page, geometry, request.Prefix, number);
        const QString path = SheetPageFileName(request.Folder, request.Prefix, number);
        if (IsOneOf(path, pageSources)) {
            report.Error = path + QStringLiteral(" はこのページに載せる画像なので、ページで置き換えられません。");
            return false;
        }
        TSaveOptions options;
        options.Jpeg.Quality = 85;
        TSaveControl control;
        control.Abort = &halt;
        control.OnProgress = [&](int) {
            if (Aborted(callbacks.Abort))
                halt.store(true);
        };
        control.ConfirmReplace = [&](const QString& existing) {
            if (replaceAll)
                return true;
            if (!callbacks.AskReplace)
                return false;
            switch (callbacks.AskReplace(existing)) {
            case TSheetReplace::ReplaceAll: replaceAll = true; return true;
            case TSheetReplace::Replace: return true;
            default: return false;
            }
        };
        const TSaveResult saved = SavePicture(page, path, options, control);
        switch (saved.Status) {
        case TSaveStatus::Ok:
            report.Pages.append(path);
            if (callbacks.PageWritten)
                callbacks.PageWritten(path, page);
            return true;
        case TSaveStatus::Failed: report.Error = saved.Message; return false;
        default: report.Stopped = true; return false;
        }
    };

    for (int n = 0;; ++n) {
        planTo(n + 1 + ahead);
        log(QString::number(n + 1) + QStringLiteral("段目の処理を開始します"));
        const TRowPaths& paths = plan[std::size_t(n)];
        const int count = int(std::count_if(paths.begin(), paths.begin() + columns,
                                            [](const QString& p) { return !p.isEmpty(); }));
        if (!pool.WaitRow(n, count, callbacks.Abort)) {
            report.Error = pool.Error();
            report.Stopped = report.Error.isEmpty();
            break;
        }
        const int r = n % pageRows;
        std::vector<TSheetCell> cells(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (paths[std::size_t(c)].isEmpty())
                continue;
            TCellPool::TDone done = pool.Take(n, c);
            for (const QString& line : done.Log)
                log(line);
            cells[std::size_t(c)] = std::move(done.Cell);
            pageSources.append(paths[std::size_t(c)]);
        }
        DrawSheetRow(page, geometry, r, cells);
        report.Rows = n + 1;
        if (callbacks.Progress)
            callbacks.Progress(report.Rows, std::max(estimate, int(plan.size())));
        if (r == pageRows - 1) {
            if (!writePage())
                break;
            log(QString::number(report.Pages.size()) + QStringLiteral("ページ目に改ページ処理します"));
            pageSources.clear();
            // The written page is painted white again, unless it is still held elsewhere (the
            // window's preview): then a new one.
            if (page.isDetached())
                page.fill(Qt::white);
            else
                page = NewSheetPage(geometry);
            if (page.isNull()) {
                report.Error = QStringLiteral("ページの画像を作るメモリがありません。");
                break;
            }
        }
        // The end test follows the row: the row in which every pane has run out is drawn (empty)
        // and counts towards the limit.
        if (AllEmpty(paths)) {
            log(QStringLiteral("すべてのフォルダの画像が終了しました"));
            break;
        }
        if (request.RowLimit > 0 && report.Rows >= request.RowLimit) {
            log(QStringLiteral("指定した段数が終了しました"));
            break;
        }
    }
    if (report.Error.isEmpty() && !report.Stopped && !Aborted(callbacks.Abort) && report.Rows % pageRows != 0)
        writePage();
    if (Aborted(callbacks.Abort) && report.Error.isEmpty())
        report.Stopped = true;
    halt.store(true);
    return report;
}

TSheetRunner::TSheetRunner(QObject* parent) : QObject(parent), m_worker(this) { qRegisterMetaType<TSheetReport>(); }

TSheetRunner::~TSheetRunner()
{
    // Joined here, while the signals' object is still whole.
    Abort();
    Wait();
}

void TSheetRunner::Wait() { m_worker.Wait(); }

void TSheetRunner::Abort() { m_worker.Dismiss(); }

void TSheetRunner::Answer(TSheetReplace answer) { m_worker.Answer(answer); }

bool TSheetRunner::Start(const TSheetRequest& request)
{
    return m_worker.Begin(
        [this, request] {
            TSheetCallbacks callbacks;
            callbacks.Abort = m_worker.StopFlag();
            callbacks.Log = [this](const QString& line) { m_worker.Post([this, line] { emit Log(line); }); };
            callbacks.Progress = [this](int done, int total) {
                m_worker.Post([this, done, total] { emit Progress(done, total); });
            };
            callbacks.PageWritten = [this](const QString& path, const QImage& page) {
                m_worker.Post([this, path, page] { emit PageWritten(path, page); });
            };
            callbacks.AskReplace = [this](const QString& path) {
                return m_worker.Ask([this, path] { emit Question(path); }, TSheetReplace::Stop);
            };
            return RunSheet(request, callbacks);
        },
        [this](const TSheetReport& report) { emit Finished(report); });
}

#pragma once
// The comparison-sheet run: rows of cells, one column per compare pane, stepping every pane's file
// to the next of its folder after each row, drawn off screen into pages that are written as
// numbered JPEG files. The run works on a copy of the panes' paths and reads every picture itself,
// so the compare window is never touched. Cells are drawn side by side on as many threads as the
// CPUs the process may use allow, a row or two ahead of the page; the page is filled and written
// in row order.
//
// TSheetRunner runs it on a worker in the shape of the other runners with questions: log lines,
// progress and written pages reach the window by queued signals, the worker waits for the answer
// when a page would replace an existing file, Abort stops it between rows (and cells between
// rows of their pictures), and the report comes at the end.
#include "compare/core/PaneLayouts.h" // kPaneCount
#include "viewer/frames/QuestionWorker.h"

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>

// The sheet window's settings and the compare window's panes when the run starts.
struct TSheetRequest {
    std::array<QString, kPaneCount> Paths; // pane k's file ("" for an empty pane) goes to column k
    QString Folder;                        // the output folder, ending with "/"
    QString Prefix;                        // the page files' names start with it
    int RowLimit = 0;                      // rows to draw at most; 0: until the folders run out
    int Format = 0;                        // SheetFormat's index
    std::array<bool, 8> Adobe{};           // per column: the charts in Adobe RGB
    int Brightness = 50;                   // the clipping view's background lightened by 0..255
    int Workers = 0;                       // cells drawn at once; 0: one per CPU the process may use
};

// The answer when a page would replace an existing file.
enum class TSheetReplace { Replace, ReplaceAll, Stop };

struct TSheetCallbacks {
    const std::atomic<bool>* Abort = nullptr;
    std::function<void(const QString& line)> Log;
    std::function<void(int rowsDone, int rowsTotal)> Progress; // rowsTotal as far as it is known
    std::function<void(const QString& path, const QImage& page)> PageWritten;
    // Asked before a page replaces the existing file Path; empty: an existing file is never replaced.
    std::function<TSheetReplace(const QString& path)> AskReplace;
};

struct TSheetReport {
    int Rows = 0;           // rows drawn
    QStringList Pages;      // the page files written, in order
    bool Stopped = false;   // aborted, or the user would not have a file replaced
    QString Error;          // why the run failed; empty when it did not
};

// The number of rows a run from Paths will draw, as the folders stand now, the closing empty row
// included (at most RowLimit when that is not 0).
int EstimateSheetRows(const TSheetRequest& request);

// Runs the sheet on the calling thread. After each row every pane steps on; the run ends after the
// row in which every pane (the ones beyond the page's columns included, which step along undrawn) is
// empty, that row drawn empty and counted, or when the row limit is reached. A full page is written
// at once, a partly filled one at the end: with every pane empty from the start, one page that
// carries only its footer. A stopped or failed run writes no further page
// and leaves no part of one; the pages written before stay. A page is never written over one of
// the pictures on it.
TSheetReport RunSheet(const TSheetRequest& request, const TSheetCallbacks& callbacks);

Q_DECLARE_METATYPE(TSheetReport)

class TSheetRunner : public QObject {
    Q_OBJECT
public:
    explicit TSheetRunner(QObject* parent = nullptr);
    ~TSheetRunner() override; // aborts and joins

    // Starts the run; false while another runs.
    bool Start(const TSheetRequest& request);
    bool Busy() const { return m_worker.Busy(); }
    // Stops the run; a question waiting for its answer is answered Stop.
    void Abort();
    // The answer to the question last asked.
    void Answer(TSheetReplace answer);
    // Blocks until the worker has ended (tests and shutdown).
    void Wait();

signals:
    void Log(const QString& line);
    void Progress(int rowsDone, int rowsTotal);
    void PageWritten(const QString& path, const QImage& page);
    // Path exists: may the page replace it?
    void Question(const QString& path);
    void Finished(const TSheetReport& report);

private:
    TQuestionWorker<TSheetReplace> m_worker;
};

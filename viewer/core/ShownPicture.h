#pragma once
// The picture the main window opens and shows, as one object: the entry it belongs to, how far its
// load has come (asked for, quick stand-in on screen, whole picture on screen, failed), the stand-in,
// the rows of a live preview, whether the picture face is up, and the commands that wait for the
// whole picture. The window, the picture page's handlers and the panels ask it; nothing else keeps a
// flag of its own for these.
//
// The whole picture's pixels stay in the view alone: a second reference here would make every edit
// in place (turns, displays, processing) copy the whole bitmap first. What is kept of it is its size
// and whether it came.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class TShownPicture {
public:
    enum class TStage {
        None,      // nothing asked for yet
        Requested, // the load runs; the screen still shows what it showed before
        StandIn,   // the quick reduced stand-in is on screen; the whole picture is still being read
        Whole,     // the whole picture is on screen
        Failed,    // the file could not be read; the error line stands for it
    };

    // ---- the entry and its stage
    int Index() const { return m_index; }
    QString Path() const { return m_path; }
    TStage Stage() const { return m_stage; }
    // The loader is reading the entry (asked for, or only its stand-in is on screen).
    bool Loading() const { return m_stage == TStage::Requested || m_stage == TStage::StandIn; }
    // The last open that ended failed: the error line stands for the picture (kept while the next
    // load runs, until its own end).
    bool Failed() const { return m_failed; }
    // A load of Index begins; FromFace: the picture face was up when it was asked for.
    void Request(int index, const QString& path, bool fromFace);
    // The stand-in of the entry being read is on screen (Reduced of a picture of Size).
    void StandInShown(const QImage& reduced, QSize size);
    QImage StandIn() const { return m_standIn; }
    QSize StandInSize() const { return m_standInSize; }
    // The load ended: the whole picture (of Size) is on screen, or the file could not be read.
    void Finish(bool ok, QSize size);
    // The loader stopped without a result for the screen (an abandoned open, a load started anew).
    void LoadEnded();
    QSize PictureSize() const { return m_pictureSize; }

    // ---- a second open asked for while a load runs: its end reads the current entry again
    bool ReloadPending() const { return m_reloadPending; }
    void SetReloadPending(bool on) { m_reloadPending = on; }

    // ---- the picture face
    bool OnFace() const { return m_onFace; }
    void SetOnFace(bool on) { m_onFace = on; }
    // The open was asked for (or its stand-in shown) on the picture face.
    bool OpenFromFace() const { return m_openFromFace; }
    void SetOpenFromFace(bool on) { m_openFromFace = on; }
    // The user left the picture face during the open: nothing of it is shown any more.
    bool Abandoned() const { return m_openFromFace && !m_onFace; }

    // ---- the rows of a live preview (the bitmap the loader decodes into)
    QImage Rows() const { return m_rows; }
    void SetRows(const QImage& rows) { m_rows = rows; }

    // ---- commands that need the whole picture
    // The whole picture (or its error line) is on the picture face: a command runs at once.
    bool Ready() const { return m_onFace && !Loading(); }
    // Keeps Command until the whole picture comes (RunWaiting) or the open is given up (DropWaiting).
    void Wait(std::function<void()> command) { m_waiting.push_back(std::move(command)); }
    bool Waiting() const { return !m_waiting.empty(); }
    // Runs the waiting commands in the order they came when the picture came whole; forgets them
    // when it failed.
    void RunWaiting();
    void DropWaiting() { m_waiting.clear(); }

    // ---- the user's view of the stand-in, kept for the whole picture
    // Zoom, view offset and selection the user gave the stand-in; Zoomed: the view was zoomed or
    // moved away from its fit.
    struct TViewKept {
        bool Zoomed = false;
        double Zoom = 0;
        double ViewX = 0;
        double ViewY = 0;
        QRect Selection;
    };
    // The view the stand-in was first shown in (its fit), against which the user's changes count.
    void NoteStandInView(double zoom, double viewX, double viewY);
    // What of the view over the stand-in (Zoomed not looked at) carries over to a whole picture of
    // Size: the zoom and offset when the user changed them, the selection when the picture has the
    // stand-in's geometry. Nothing when no stand-in is on screen.
    TViewKept KeptFor(const TViewKept& overStandIn, QSize size) const;

private:
    int m_index = -1;
    QString m_path;
    TStage m_stage = TStage::None;
    bool m_failed = false;
    QImage m_standIn;
    QSize m_standInSize;
    TViewKept m_standInView;
    QSize m_pictureSize;
    bool m_reloadPending = false;
    bool m_onFace = false;
    bool m_openFromFace = false;
    QImage m_rows;
    std::vector<std::function<void()>> m_waiting;
};

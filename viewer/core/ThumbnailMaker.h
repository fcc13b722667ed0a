#pragma once
// The background pass over the entries of the open folder. It works on a snapshot of the entries to
// do and never waits for the window: each result goes back by a queued signal with the pass's
// generation, and the window stores it only when the generation and the entry's path still match.
#include "viewer/core/DisplayTurn.h"
#include "viewer/core/ImageCache.h"

#include <QImage>
#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

struct TThumbnailJob {
    int Index = 0;
    QString Path;
    TFileKind Kind = 0;
    bool Skip = false; // a file of size 0: no metadata, no thumbnail
};

struct TThumbnailResult {
    quint64 Generation = 0;
    int Index = 0;
    QString Path;
    TFileKind Kind = 0;
    QImage Thumb; // 24-bit; null when the entry has no thumbnail
    std::shared_ptr<const TExifData> Exif;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    TEntryTurn Turn; // what shows the picture upright, from its orientation; none with setup_NoUseRolate
    std::int64_t IccOffset = 0;
    std::int64_t IccLength = 0;
    std::int32_t HasComment = 0;
    QString Comment;
    TResourceBlock Block;
};
Q_DECLARE_METATYPE(TThumbnailResult)

// Option values the pass reads, copied when it starts.
struct TThumbnailOptions {
    int Priority = 2;        // 0 highest .. 4 lowest
    bool NoRotation = false; // setup_NoUseRolate
    bool UseIntel = true;    // setup_useIntel
};

// The work for one entry: its metadata, a thumbnail (the embedded one when it fits the picture's
// shape, else one decoded from the picture), both as stored, and the turn and flags that show them
// upright. Stop cuts a decoding
// short. Runs on any thread; touches nothing but the file.
TThumbnailResult MakeEntryThumbnail(const TThumbnailJob& job, bool noRotation, const std::atomic<bool>& stop);

class TThumbnailMaker : public QThread {
    Q_OBJECT
public:
    // EntryCount is the number of entries in the list; the jobs are those not done yet.
    TThumbnailMaker(quint64 generation, int entryCount, std::vector<TThumbnailJob> jobs,
                    const TThumbnailOptions& options, QObject* parent = nullptr);
    ~TThumbnailMaker() override; // stops and waits

    // At most this many results are on their way to the receiver at once: a worker that has made
    // one more waits until the receiver has taken one, or until the pass is stopped. So a receiver
    // that stores results more slowly than the workers make them (a thumbnail each) slows the pass
    // down instead of letting results pile up in its event queue.
    static constexpr int MaxResultsInFlight = 32;

    quint64 Generation() const { return m_generation; }
    // Also wakes the workers that wait for the receiver.
    void RequestStop();
    bool StopRequested() const { return m_stop.load(); }
    // The receiving side calls this before it reads the end: it pairs with the release before each
    // signal, so that race detectors, which cannot see the lock inside Qt's event queue, see the
    // worker's writes ordered before the reads.
    void Received() const { (void)m_sent.load(std::memory_order_acquire); }
    // The receiving side calls this for every EntryDone before it reads the result (dropped ones
    // too): as Received, and it makes room for the next result.
    void Taken();

signals:
    void EntryDone(const TThumbnailResult& result);
    // The pass went through every entry without being stopped.
    void PassEnded(quint64 generation);

protected:
    void run() override;

private:
    // Waits until another result may be sent; false when the pass was stopped meanwhile.
    bool WaitForRoom();

    const quint64 m_generation;
    const int m_entryCount;
    const std::vector<TThumbnailJob> m_jobs;
    const TThumbnailOptions m_options;
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_sent{0};
    std::mutex m_flowLock;
    std::condition_variable m_flow;
    int m_inFlight = 0; // results sent and not taken yet; guarded by m_flowLock
};

// How many files a pass decodes at once: one per CPU the process may use, at most four.
int PassThreads();

// The jobs of a pass: every entry not done yet.
std::vector<TThumbnailJob> ThumbnailJobs(TFileList& list);
// Stores a result in its entry when the entry at that index still has that path; returns whether it
// did. The entry takes the result's turn and flags, and the thumbnail is appended to the stream
// (ThumbOffset -1 when there is none) turned and flipped by them, as ApplyEntryTurn shows the
// picture. An entry marked ThumbRemake keeps its own turn and flags and the thumbnail takes those.
bool StoreThumbnail(TFileList& list, TCacheStream& stream, const TThumbnailResult& result);

// The passes of one file list, on the thread that owns the list. At most one pass is running; the
// passes asked to stop may still be ending, and their late results are dropped. Every pass is joined
// before this goes, so the list and the stream must outlive it.
class TThumbnailPasses : public QObject {
    Q_OBJECT
public:
    TThumbnailPasses(TFileList& list, TCacheStream& stream, QObject* parent = nullptr);
    ~TThumbnailPasses() override; // stops and joins every pass

    // Stops the running pass and starts one over the entries not done yet.
    void Start(const TThumbnailOptions& options);
    // Asks the running pass to stop; nothing it still sends is stored.
    void Stop();
    // A pass is running: started, not stopped, and its thread has not ended yet.
    bool Running() const { return m_current != nullptr; }
    // Passes whose threads have not ended yet (the running one and those still stopping).
    int Live() const { return static_cast<int>(m_passes.size()); }

signals:
    // The running pass's result for the entry at Index has been stored in it.
    void EntryStored(int index);
    // The running pass went through every entry without being stopped.
    void PassEnded();

private:
    void Store(const TThumbnailResult& result);
    void Ended(quint64 generation);
    void Finished(TThumbnailMaker* pass);

    TFileList& m_list;
    TCacheStream& m_stream;
    quint64 m_generation = 0; // of the running pass; bumped by a stop, so a stopped pass counts as old
    TThumbnailMaker* m_current = nullptr;
    std::vector<std::unique_ptr<TThumbnailMaker>> m_passes;
};

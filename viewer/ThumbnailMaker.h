#pragma once
// The background pass over the entries of the open folder. It works on a snapshot of the entries to
// do and never waits for the window: each result goes back by a queued signal with the pass's
// generation, and the window stores it only when the generation and the entry's path still match.
#include "viewer/ImageCache.h"

#include <QThread>
#include <atomic>
#include <memory>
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
    std::shared_ptr<const TExifData> Exif;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    int RotationCode = 0;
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

class TThumbnailMaker : public QThread {
    Q_OBJECT
public:
    // EntryCount is the number of entries in the list; the jobs are those not done yet.
    TThumbnailMaker(quint64 generation, int entryCount, std::vector<TThumbnailJob> jobs,
                    const TThumbnailOptions& options, QObject* parent = nullptr);
    ~TThumbnailMaker() override; // stops and waits

    quint64 Generation() const { return m_generation; }
    void RequestStop() { m_stop.store(true); }
    bool StopRequested() const { return m_stop.load(); }

signals:
    void EntryDone(const TThumbnailResult& result);
    // The pass went through every entry without being stopped.
    void PassEnded(quint64 generation);

protected:
    void run() override;

private:
    const quint64 m_generation;
    const int m_entryCount;
    const std::vector<TThumbnailJob> m_jobs;
    const TThumbnailOptions m_options;
    std::atomic<bool> m_stop{false};
};

// The jobs of a pass: every entry not done yet.
std::vector<TThumbnailJob> ThumbnailJobs(TFileList& list);
// Stores a result in its entry when the entry at that index still has that path; returns whether it did.
bool StoreThumbnail(TFileList& list, const TThumbnailResult& result);

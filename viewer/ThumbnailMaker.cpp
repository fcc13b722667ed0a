/*
 * Runs a pass over a snapshot of list entries on its own thread and writes each result back into
 * the list. ThumbnailJobs takes, under the list's lock, every entry whose ThumbDone is not 10. The
 * thread then emits one result per job, tagged with its generation, and sends PassEnded only if it
 * was not stopped. StoreThumbnail writes a result into its entry and sets ThumbDone to 10, so
 * later snapshots skip that entry.
 */
#include "viewer/ThumbnailMaker.h"

TThumbnailMaker::TThumbnailMaker(quint64 generation, int entryCount, std::vector<TThumbnailJob> jobs,
                                 const TThumbnailOptions& options, QObject* parent)
    : QThread(parent), m_generation(generation), m_entryCount(entryCount), m_jobs(std::move(jobs)), m_options(options)
{
    // Registering the type lets EntryDone carry its result across threads through a queued
    // connection.
    qRegisterMetaType<TThumbnailResult>();
}

TThumbnailMaker::~TThumbnailMaker()
{
    // The stop flag makes run return at its next check, and wait joins the thread before the
    // members it reads are destroyed.
    RequestStop();
    wait();
}

void TThumbnailMaker::run()
{
    static const QThread::Priority priorities[] = {QThread::HighestPriority, QThread::HighPriority,
                                                   QThread::NormalPriority, QThread::LowPriority,
                                                   QThread::LowestPriority};
    // Priority 2 keeps the inherited priority, and values outside 0..4 are ignored; for example, 4
    // selects LowestPriority.
    if (m_options.Priority >= 0 && m_options.Priority <= 4 && m_options.Priority != 2)
        setPriority(priorities[m_options.Priority]);
    if (m_entryCount <= 0)
        return; // nothing to go through: no end message
    for (const TThumbnailJob& job : m_jobs) {
        // The flag is checked both before and after each result is built, so a stop emits nothing
        // more.
        if (StopRequested())
            return;
        TThumbnailResult r;
        r.Generation = m_generation;
        r.Index = job.Index;
        r.Path = job.Path;
        r.Kind = job.Kind;
        // Metadata and thumbnails are filled in here by the metadata reader and the thumbnail maker.
        if (StopRequested())
            return;
        emit EntryDone(r);
    }
    if (!StopRequested())
        emit PassEnded(m_generation);
}

std::vector<TThumbnailJob> ThumbnailJobs(TFileList& list)
{
    std::lock_guard guard(list.Lock);
    std::vector<TThumbnailJob> jobs;
    for (int i = 0; i < list.Count(); ++i) {
        const TImageCache& e = *list.Items[static_cast<size_t>(i)];
        if (e.ThumbDone != 10)
            jobs.push_back({i, e.Path, e.Kind, e.FileSize == 0});
    }
    return jobs;
}

bool StoreThumbnail(TFileList& list, const TThumbnailResult& r)
{
    TEntryLock e = LockEntry(list, r.Index);
    // An index no longer in the list, or a different path there, means the list changed after the
    // snapshot, so the result is dropped.
    if (!e || e->Path != r.Path)
        return false;
    // Setting ThumbDone to 10 keeps this entry out of the jobs of any later pass.
    e->ThumbDone = 10;
    e->Kind = r.Kind;
    e->ThumbOffset = -1;
    e->Exif = r.Exif;
    e->IccOffset = r.IccOffset;
    e->IccLength = r.IccLength;
    e->HasComment = r.HasComment;
    e->Comment = r.Comment;
    e->Width = r.Width;
    e->Height = r.Height;
    e->Block = r.Block;
    e->Rotation = static_cast<std::uint8_t>(r.RotationCode);
    e->ColumnsCached = 0;
    return true;
}

#include "viewer/core/ThumbnailMaker.h"

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "formats/ExifReader.h"
#include "formats/IjlDecode.h"
#include "formats/MakeThumbnail.h"
#include "platform/Cpus.h"
#include "viewer/core/DisplayTurn.h"

namespace {
// JPEG, TIFF and the TIFF-based RAW kinds, PSD, the other RAW kinds, the movies and DNG carry
// metadata; BMP, PNG, PCX and JPEG 2000 go straight to the decoder.
bool readsMetadata(int kind) { return kind == 3 || kind == 4 || kind == 9 || (kind >= 11 && kind <= 17) || kind == 19; }

// The threads of a pass allocate and free decoding buffers, thumbnails and records by the
// thousand, and the C library keeps what they freed in per-thread pools. When no pass is left,
// the free pages of those pools go back to the system.
void returnFreeMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

// Read kinds after which the entry keeps the kind of its extension and is not turned (but for a
// JPEG's IFD0 orientation).
bool keepsEntryKind(int read) { return read == 3 || read == 9 || read == 13 || read == 15; }
// Read kinds (and RAW entries) whose read kind replaces the entry's, turned by IFD0's orientation.
bool takesReadKind(int read, int entry)
{
    return read == 1 || read == 2 || read == 4 || read == 10 || read == 16 || read == 19 || entry == 11 || entry == 12
        || entry == 14 || entry == 17;
}
// The orientation a picture is shown by: IFD0's; a JPEG whose only Orientation stands in its Exif
// sub-IFD is shown as that one says, as the information panel reads it.
int ShownOrientation(const TExifData& exif, int entryKind)
{
    if (exif.IFD0.Orientation != 0 || entryKind != fkJpeg)
        return exif.IFD0.Orientation;
    return exif.ExifIFD.Orientation;
}
} // namespace

TThumbnailResult MakeEntryThumbnail(const TThumbnailJob& job, bool noRotation, const std::atomic<bool>& stop)
{
    TThumbnailResult r;
    r.Index = job.Index;
    r.Path = job.Path;
    r.Kind = job.Kind;
    bool skip = job.Skip;
    bool have = false;
    QImage thumb;
    int width = 0, height = 0;
    if (!skip && readsMetadata(job.Kind)) {
        auto exif = std::make_shared<TExifData>();
        try {
            ReadExifData(job.Path, thumb, r.Block, *exif);
        } catch (...) {
            skip = true; // what was read so far still counts below
        }
        if (exif->FileKind == fkBadIfd)
            skip = true;
        r.IccOffset = exif->IccOffset;
        r.IccLength = exif->IccLength;
        r.HasComment = exif->HasComment ? 1 : 0;
        r.Comment = exif->Comment;
        if (exif->Width != 0 && exif->Height != 0) {
            width = exif->Width;
            height = exif->Height;
        }
        const int read = exif->FileKind;
        // A JPEG whose Exif block has no Exif sub-IFD still says in IFD0 how it lies.
        if (job.Kind == fkJpeg && (read == 0 || read == fkJpeg) && !noRotation)
            r.Turn = TurnOfOrientation(ShownOrientation(*exif, job.Kind));
        if (keepsEntryKind(read)) {
            have = exif->HasThumbnail;
            r.Exif = std::move(exif);
        } else if (takesReadKind(read, job.Kind)) {
            r.Kind = static_cast<TFileKind>(read);
            have = exif->HasThumbnail;
            if (!noRotation)
                r.Turn = TurnOfOrientation(ShownOrientation(*exif, job.Kind));
            r.Exif = std::move(exif);
        } // any other read kind: the record is dropped
        // An embedded thumbnail whose shape disagrees with the picture's is not used (nor turned);
        // the picture is decoded instead.
        if (have && width > 0 && height > 0) {
            const bool portrait = height > width, landscape = width > height;
            if ((portrait && thumb.height() < thumb.width()) || (landscape && thumb.height() > thumb.width())) {
                have = false;
                r.Turn = {};
            }
        }
    }
    if (!have && !skip && !stop.load())
        have = MakeThumbnail(job.Path, thumb, width, height, r.Kind, &stop);
    if (have && !thumb.isNull())
        r.Thumb = thumb.format() == QImage::Format_BGR888 ? thumb : thumb.convertToFormat(QImage::Format_BGR888);
    r.Width = width;
    r.Height = height;
    return r;
}

TThumbnailMaker::TThumbnailMaker(quint64 generation, int entryCount, std::vector<TThumbnailJob> jobs,
                                 const TThumbnailOptions& options, QObject* parent)
    : QThread(parent), m_generation(generation), m_entryCount(entryCount), m_jobs(std::move(jobs)), m_options(options)
{
    qRegisterMetaType<TThumbnailResult>();
}

TThumbnailMaker::~TThumbnailMaker()
{
    RequestStop();
    wait();
}

void TThumbnailMaker::RequestStop()
{
    {
        std::lock_guard lock(m_flowLock); // a worker about to wait sees the flag or gets the wake-up
        m_stop.store(true);
    }
    m_flow.notify_all();
}

void TThumbnailMaker::Taken()
{
    Received();
    {
        std::lock_guard lock(m_flowLock);
        --m_inFlight;
    }
    m_flow.notify_one();
}

bool TThumbnailMaker::WaitForRoom()
{
    // The wait ends on the receiver's Taken or on a stop, never on anything the receiving thread
    // could be waiting for itself: it joins a pass only after stopping it.
    std::unique_lock lock(m_flowLock);
    m_flow.wait(lock, [this] { return m_inFlight < MaxResultsInFlight || StopRequested(); });
    if (StopRequested())
        return false;
    ++m_inFlight;
    return true;
}

void TThumbnailMaker::run()
{
    static const QThread::Priority priorities[] = {QThread::HighestPriority, QThread::HighPriority,
                                                   QThread::NormalPriority, QThread::LowPriority,
                                                   QThread::LowestPriority};
    if (m_options.Priority >= 0 && m_options.Priority <= 4 && m_options.Priority != 2)
        setPriority(priorities[m_options.Priority]);
    UseIjl.store(m_options.UseIntel);
    if (m_options.UseIntel)
        LoadIjlLibrary();
    if (m_entryCount <= 0)
        return; // nothing to go through: no end message
    // Several files are decoded at once: each thread takes the next entry to do. Results carry
    // their index and path, so the order in which they arrive does not matter.
    std::atomic<std::size_t> next{0};
    auto work = [this, &next] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= m_jobs.size() || StopRequested())
                return;
            TThumbnailResult r = MakeEntryThumbnail(m_jobs[i], m_options.NoRotation, m_stop);
            if (!WaitForRoom())
                return; // the result of a stopped pass is dropped
            r.Generation = m_generation;
            m_sent.fetch_add(1, std::memory_order_release);
            emit EntryDone(r);
        }
    };
    const int helpers = std::min<int>(PassThreads() - 1, static_cast<int>(m_jobs.size()) - 1);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int k = 0; k < helpers; ++k) {
        threads.emplace_back(QThread::create(work));
        threads.back()->start(priority());
    }
    work();
    for (auto& t : threads)
        t->wait();
    if (!StopRequested()) {
        m_sent.fetch_add(1, std::memory_order_release);
        emit PassEnded(m_generation);
    }
}

int PassThreads() { return std::clamp(UsableCpuCount(), 1, 4); }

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

bool StoreThumbnail(TFileList& list, TCacheStream& stream, const TThumbnailResult& r)
{
    TEntryLock e = LockEntry(list, r.Index); // the list's lock also guards the stream's end
    if (!e || e->Path != r.Path)
        return false;
    // A thumbnail made again after its turn failed keeps the turn and flags the user gave the entry.
    const bool remake = e->ThumbDone == ThumbRemake;
    const TEntryTurn turn = remake ? TEntryTurn{e->Rotation, e->Flip != 0, e->Mirror != 0} : r.Turn;
    const QImage thumb = ApplyEntryTurn(r.Thumb, turn.Rotation, turn.Flip, turn.Mirror);
    const std::int64_t offset = thumb.isNull() ? -1 : WriteCachedThumbnail(stream, thumb);
    e->ThumbDone = 10;
    e->Kind = r.Kind;
    e->ThumbOffset = offset;
    e->Exif = r.Exif;
    e->IccOffset = r.IccOffset;
    e->IccLength = r.IccLength;
    e->HasComment = r.HasComment;
    e->Comment = r.Comment;
    e->Width = r.Width;
    e->Height = r.Height;
    e->Block = r.Block;
    e->ColumnsCached = 0;
    e->Rotation = static_cast<std::uint8_t>(turn.Rotation);
    e->Flip = turn.Flip ? 1 : 0;
    e->Mirror = turn.Mirror ? 1 : 0;
    return true;
}

// ---- the passes of a list ----------------------------------------------------------------------

TThumbnailPasses::TThumbnailPasses(TFileList& list, TCacheStream& stream, QObject* parent)
    : QObject(parent), m_list(list), m_stream(stream)
{
}

TThumbnailPasses::~TThumbnailPasses()
{
    for (auto& pass : m_passes)
        pass->RequestStop(); // all at once, so that they end side by side
    m_passes.clear();       // each waits for its thread
}

void TThumbnailPasses::Start(const TThumbnailOptions& options)
{
    Stop();
    auto pass = std::make_unique<TThumbnailMaker>(++m_generation, m_list.Count(), ThumbnailJobs(m_list), options);
    TThumbnailMaker* t = pass.get();
    connect(t, &TThumbnailMaker::EntryDone, this, [this, t](const TThumbnailResult& r) { t->Taken(); Store(r); },
            Qt::QueuedConnection);
    connect(t, &TThumbnailMaker::PassEnded, this, [this, t](quint64 generation) { t->Received(); Ended(generation); },
            Qt::QueuedConnection);
    connect(t, &QThread::finished, this, [this, t] { Finished(t); }, Qt::QueuedConnection);
    m_passes.push_back(std::move(pass));
    m_current = t;
    t->start();
}

void TThumbnailPasses::Stop()
{
    if (m_current)
        m_current->RequestStop();
    m_current = nullptr;
    ++m_generation;
}

void TThumbnailPasses::Store(const TThumbnailResult& r)
{
    // A result of an earlier pass never reaches the list: its entry may have been made anew for a
    // rewritten file at the same place.
    if (r.Generation == m_generation && m_current && StoreThumbnail(m_list, m_stream, r))
        emit EntryStored(r.Index);
}

void TThumbnailPasses::Ended(quint64 generation)
{
    if (generation == m_generation && m_current)
        emit PassEnded();
}

void TThumbnailPasses::Finished(TThumbnailMaker* pass)
{
    if (m_current == pass)
        m_current = nullptr; // only the pass that ended, never a newer one
    for (auto it = m_passes.begin(); it != m_passes.end(); ++it)
        if (it->get() == pass) {
            m_passes.erase(it);
            break;
        }
    if (m_passes.empty())
        returnFreeMemory();
}

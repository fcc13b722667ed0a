#include "viewer/core/ImportRun.h"

#include "platform/SafeFile.h"
#include "platform/UserFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kDefaultThreads = 16;

QByteArray Enc(const QString& path)
{
    return QFile::encodeName(path);
}

QString Quoted(const QString& path)
{
    return QStringLiteral("「") + path + QStringLiteral("」");
}

QString Clean(const QString& path)
{
    return QDir::cleanPath(path);
}

QString ParentOf(const QString& cleanPath)
{
    const qsizetype slash = cleanPath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : cleanPath.left(slash);
}

// 0, or the errno of flushing the folder Path.
int SyncFolder(const QString& path)
{
    const int fd = ::open(Enc(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

bool OnOneDevice(const QString& a, const QString& b)
{
    struct stat x {}, y {};
    return ::stat(Enc(a).constData(), &x) == 0 && ::stat(Enc(b).constData(), &y) == 0 && x.st_dev == y.st_dev;
}

bool Missing(const QString& path)
{
    struct stat st {};
    return ::lstat(Enc(path).constData(), &st) != 0 && errno == ENOENT;
}

// Why a copy or move of one file failed, in the user's words; the system's reason follows in
// parentheses. The layer's own Japanese messages (one file twice, a source kept) are taken as they are.
QString FailureText(const TSafeResult& r, const QString& target)
{
    switch (r.Status) {
    case TSafeStatus::Exists: return Quoted(target) + QStringLiteral("は既に存在するため、そのままにしました");
    case TSafeStatus::Failed:
        if (r.Error == 0)
            return SafeStepName(r.Step) + QStringLiteral("の前に中止しました");
        return SafeStepName(r.Step) + QStringLiteral("に失敗しました（") + SystemErrorText(r.Error) + QStringLiteral("）");
    default: return r.Message;
    }
}

const QString kFolderFailed =
    QStringLiteral("フォルダの作成に失敗しました。書き込み禁止になっているか容量が足りません。");

// How one try at one file ended. A worker makes the file ready (its folder, and a flushed copy
// compared with the source under a temporary name); the file is placed (named, its source removed)
// in list order.
struct TAttempt {
    bool Ready = false;
    TImportStatus Status = TImportStatus::Failed;
    bool Ask = false;       // a failure the user is asked about
    bool Placeable = false; // made ready: to be placed in its turn
    bool Rename = false;    // a move on one device: placed by renaming the source
    QString Temp;           // the copy waiting for its name, when not Rename
    TSafeFileId Copied;     // the source as it was copied
    QStringList Made;       // the folders made for it, outer first
    TImportQuestion::TKind Kind = TImportQuestion::Copy;
    QString Message;
};

TAttempt Ended(TImportStatus status, const QString& message = QString())
{
    TAttempt a;
    a.Ready = true;
    a.Status = status;
    a.Message = message;
    return a;
}

TAttempt Asking(TImportQuestion::TKind kind, const QString& message)
{
    TAttempt a = Ended(TImportStatus::Failed, message);
    a.Ask = true;
    a.Kind = kind;
    return a;
}

TSafeFileId IdOfOpen(const struct stat& st)
{
    TSafeFileId id;
    id.Device = quint64(st.st_dev);
    id.Inode = quint64(st.st_ino);
    id.Size = qint64(st.st_size);
    id.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ChangedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

// Takes back what was made ready for a file that is not placed: its copy and the folders made for
// it that are still empty (a folder that holds anything is left alone).
void Discard(const TAttempt& attempt)
{
    if (!attempt.Temp.isEmpty())
        ::unlink(Enc(attempt.Temp).constData());
    for (qsizetype i = attempt.Made.size() - 1; i >= 0; --i)
        ::rmdir(Enc(attempt.Made[i]).constData());
}

class TImport {
public:
    TImport(const TImportRequest& request, const TImportCallbacks& callbacks, TImportReport& report)
        : m_request(request), m_callbacks(callbacks), m_report(report)
    {
        m_root = Clean(request.Destination);
        if (!m_root.endsWith(QLatin1Char('/')))
            m_root += QLatin1Char('/');
    }

    void Run();

private:
    bool AbortRequested() const { return m_callbacks.Abort && m_callbacks.Abort->load(); }
    void Status(int index, TImportStatus status, const QString& message = QString())
    {
        if (m_callbacks.Status)
            m_callbacks.Status(index, status, message);
    }
    TImportAnswer Ask(int index, const TAttempt& attempt) const;
    bool SharesAName(int job, int first, int end) const;
    QString Invalid(const TImportJob& job) const;
    TAttempt Prepare(const TImportJob& job);
    TAttempt Place(const TImportJob& job, const TAttempt& ready);
    void Work();
    void Start(int index, bool first);
    TAttempt WaitFor(int index);
    void Settle(int index, const TAttempt& attempt);

    const TImportRequest& m_request;
    const TImportCallbacks& m_callbacks;
    TImportReport& m_report;
    QString m_root;             // the destination, ending with "/"

    std::mutex m_lock;
    std::condition_variable m_queued, m_done;
    std::deque<int> m_queue;            // jobs to make ready, under m_lock
    std::vector<TAttempt> m_attempts;   // the last try of each job, under m_lock
    bool m_closing = false;             // under m_lock
    std::mutex m_folders;               // folders are made one caller at a time
};

TImportAnswer TImport::Ask(int index, const TAttempt& attempt) const
{
    const TImportJob& job = m_request.Jobs[size_t(index)];
    TImportQuestion question;
    question.Kind = attempt.Kind;
    question.Index = index;
    question.Source = job.Source;
    question.Target = job.Target;
    question.Message = attempt.Message;
    // The question first; what failed, with the system's reason, on a line of its own after it.
    const QString why = QLatin1Char('\n') + attempt.Message;
    question.Text = attempt.Kind == TImportQuestion::Folder
        ? kFolderFailed + why
        : job.Source + QStringLiteral(" → ") + job.Target + QLatin1Char('\n') + ImportVerb(m_request.Mode)
            + QStringLiteral("に失敗しました。") + why;
    return m_callbacks.Question ? m_callbacks.Question(question) : TImportAnswer::Cancel;
}

// Whether Job names a file that one of the jobs First..End-1 also names (as source or target).
bool TImport::SharesAName(int job, int first, int end) const
{
    const TImportJob& j = m_request.Jobs[size_t(job)];
    const QString source = Clean(j.Source), target = Clean(j.Target);
    for (int k = first; k < end; ++k) {
        const TImportJob& other = m_request.Jobs[size_t(k)];
        const QString s = Clean(other.Source), t = Clean(other.Target);
        if (s == source || s == target || t == source || t == target)
            return true;
    }
    return false;
}

QString TImport::Invalid(const TImportJob& job) const
{
    if (job.Source.isEmpty() || !QDir::isAbsolutePath(job.Source))
        return QStringLiteral("コピー元%1が完全なパスではありません").arg(Quoted(job.Source));
    const QString target = Clean(job.Target);
    if (job.Target.isEmpty() || !QDir::isAbsolutePath(job.Target) || job.Target.endsWith(QLatin1Char('/')))
        return QStringLiteral("コピー先%1がファイルの完全なパスではありません").arg(Quoted(job.Target));
    if (m_request.Destination.isEmpty() || !target.startsWith(m_root))
        return QStringLiteral("コピー先%1が転送先フォルダ%2の外にあります")
            .arg(Quoted(job.Target), Quoted(m_request.Destination));
    return QString();
}

// Makes one file ready on a worker: its folder, then (unless a rename will move it) a copy in a
// temporary file beside the target, flushed and compared with the source. Nothing is named yet and
// the source is untouched, so a file made ready ahead of a failure can be taken back.
TAttempt TImport::Prepare(const TImportJob& job)
{
    if (const QString why = Invalid(job); !why.isEmpty())
        return Ended(TImportStatus::Failed, why);
    const QString source = Clean(job.Source), target = Clean(job.Target), folder = ParentOf(target);
    TAttempt a = Ended(TImportStatus::NotReached);
    {
        // One at a time, so that no one copies into a folder that another has made but not yet flushed.
        const std::lock_guard lock(m_folders);
        int error = 0;
        if (!ForceFolder(folder, &error, &a.Made)) {
            TAttempt asked = Asking(TImportQuestion::Folder, QStringLiteral("フォルダ%1を作成できませんでした（%2）")
                                                                 .arg(Quoted(folder), SystemErrorText(error)));
            asked.Made = a.Made;
            return asked;
        }
    }
    // A failure keeps the folders (another file may be made ready in them now) but not the copy.
    const auto fail = [&](const QString& message) {
        if (!a.Temp.isEmpty())
            ::unlink(Enc(a.Temp).constData());
        TAttempt asked = Asking(TImportQuestion::Copy, message);
        asked.Made = a.Made;
        return asked;
    };
    a.Placeable = true;
    // A move on one file system is a rename, done in its turn.
    if (m_request.Mode == TImportMode::Move && OnOneDevice(source, folder)) {
        a.Rename = true;
        return a;
    }
    const int from = OpenUserFile(source);
    if (from < 0) {
        const int error = errno;
        if (Missing(source))
            return fail(QStringLiteral("%1が見つかりません。メディアが取り外された可能性があります").arg(Quoted(source)));
        return fail(FailureText(StepFailure(TSafeStep::Open, error, Quoted(source)), target));
    }
    struct stat st {};
    ::fstat(from, &st);
    a.Copied = IdOfOpen(st);
    if (!Missing(target)) {
        ::close(from);
        TSafeResult exists;
        exists.Status = TSafeStatus::Exists;
        return fail(FailureText(exists, target));
    }
    const TTempFile temp = CreateTempFileIn(folder, QStringLiteral(".orvi-"));
    TSafeResult r = temp.Fd < 0 ? StepFailure(TSafeStep::CreateTemp, errno ? errno : EIO, Quoted(folder)) : TSafeResult{};
    if (r.Ok()) {
        a.Temp = temp.Path;
        r = CopyToTemp(from, source, temp);
        // Flushed here, on the worker: placing it in its turn then waits on the disk no more.
        if (r.Ok() && ::fsync(temp.Fd) != 0)
            r = StepFailure(TSafeStep::Sync, errno, Quoted(temp.Path));
        ::close(temp.Fd);
    }
    ::close(from);
    if (!r.Ok())
        return fail(FailureText(r, target));
    return a;
}

// Places a file made ready, in its turn: the copy gets its name (never replacing a file) and, in a
// move, the source goes once the copy is safely on the disk.
TAttempt TImport::Place(const TImportJob& job, const TAttempt& ready)
{
    const QString source = Clean(job.Source), target = Clean(job.Target);
    const bool move = m_request.Mode == TImportMode::Move;
    TSafeResult r;
    TSafeFileId copied = ready.Copied;
    bool renamed = false;
    if (ready.Rename) {
        r = MoveVerified(source, target);
        renamed = r.Status != TSafeStatus::Failed;
        // A rename that cannot be done (a write-protected source folder, a read-only or
        // bind-mounted source) leaves the source where it was: the file is then copied as across
        // devices, and the source deleted if it can be.
        if (!renamed) {
            r = CopyNoReplace(source, target);
            copied = r.Copied;
        }
    } else {
        TSafeOptions keepTime;
        keepTime.KeepModificationTime = true;
        r = SaveTempAs(ready.Temp, target, source, keepTime);
    }
    if (!r.Ok()) {
        if (r.Step == TSafeStep::Open && Missing(source))
            return Asking(TImportQuestion::Copy,
                          QStringLiteral("%1が見つかりません。メディアが取り外された可能性があります").arg(Quoted(source)));
        return Asking(TImportQuestion::Copy, FailureText(r, target));
    }
    if (!move)
        return Ended(TImportStatus::Copied, r.Message); // a note when its folder could not be flushed
    if (renamed)
        return Ended(TImportStatus::Moved, r.Message);
    if (r.Status == TSafeStatus::Unsynced)
        // A crash might still undo the copy: the source is the one sure copy.
        return Ended(TImportStatus::SourceNotDeleted,
                     QStringLiteral("%1は%2にコピーしましたが、まだディスクに確実には記録されていないため、コピー元を削除せずに残しました（%3）")
                         .arg(Quoted(source), Quoted(target), SystemErrorText(r.Error)));
    // The copy is flushed and was compared with the source: only now may the source go, and only
    // while its name still refers to the file copied (else it is kept and the user told why).
    if (const TSafeResult removed = RemoveCopiedSource(source, copied); !removed.Ok())
        return Ended(TImportStatus::SourceNotDeleted,
                     removed.Status == TSafeStatus::SourceKept
                         ? removed.Message
                         : QStringLiteral("%1は%2にコピーしましたが、コピー元を削除できませんでした（%3）")
                               .arg(Quoted(source), Quoted(target), SystemErrorText(removed.Error)));
    return Ended(TImportStatus::Moved);
}

void TImport::Work()
{
    for (;;) {
        int index;
        {
            std::unique_lock lock(m_lock);
            m_queued.wait(lock, [this] { return m_closing || !m_queue.empty(); });
            if (m_closing || m_queue.empty())
                return;
            index = m_queue.front();
            m_queue.pop_front();
        }
        TAttempt attempt = Prepare(m_request.Jobs[size_t(index)]);
        {
            const std::lock_guard lock(m_lock);
            m_attempts[size_t(index)] = std::move(attempt);
            m_attempts[size_t(index)].Ready = true;
        }
        m_done.notify_all();
    }
}

// Hands the job to the workers; a job tried again goes first.
void TImport::Start(int index, bool first)
{
    {
        const std::lock_guard lock(m_lock);
        m_attempts[size_t(index)] = TAttempt{};
        if (first)
            m_queue.push_front(index);
        else
            m_queue.push_back(index);
    }
    m_queued.notify_one();
}

TAttempt TImport::WaitFor(int index)
{
    std::unique_lock lock(m_lock);
    m_done.wait(lock, [&] { return m_attempts[size_t(index)].Ready; });
    return m_attempts[size_t(index)];
}

void TImport::Settle(int index, const TAttempt& attempt)
{
    TImportJobResult& r = m_report.Jobs[size_t(index)];
    r.Status = attempt.Status;
    r.Message = attempt.Message;
    if (r.Status == TImportStatus::Failed || r.Status == TImportStatus::SourceNotDeleted)
        ++m_report.Errors;
    Status(index, r.Status, r.Message);
}

// The workers make files ready ahead of the first file not yet done, up to their number; each file
// is then placed, asked about and told in list order, as if they were done one after another. When
// a question comes, no file after the one asked about is in the destination or gone from the
// source: what was made ready for them is taken back once the import ends there.
void TImport::Run()
{
    const int n = int(m_request.Jobs.size());
    m_report.Jobs.assign(size_t(n), TImportJobResult{});
    m_report.Errors = 0;
    m_report.Aborted = false;
    m_attempts.assign(size_t(n), TAttempt{});
    const int threads = std::min(n, m_request.Threads > 0 ? m_request.Threads : kDefaultThreads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([this] { Work(); });

    int settled = 0, started = 0, told = 0;
    while (settled < n) {
        if (AbortRequested()) {
            m_report.Aborted = true;
            break;
        }
        if (told == settled) {
            Status(settled, TImportStatus::Processing);
            ++told;
        }
        while (started < n && started - settled < threads && !SharesAName(started, settled, started))
            Start(started++, false);
        TAttempt attempt = WaitFor(settled);
        if (attempt.Placeable)
            attempt = Place(m_request.Jobs[size_t(settled)], attempt);
        if (attempt.Ask) {
            if (Ask(settled, attempt) == TImportAnswer::Retry) {
                Start(settled, true);
                continue;
            }
            m_report.Aborted = true;
            Settle(settled++, attempt);
            break;
        }
        Settle(settled++, attempt);
    }

    {
        const std::lock_guard lock(m_lock);
        m_closing = true;
        m_queue.clear();
    }
    m_queued.notify_all();
    for (std::thread& t : workers)
        t.join();
    // The files made ready after the import ended are taken back, the last first.
    for (int k = started - 1; k >= settled; --k)
        if (m_attempts[size_t(k)].Ready)
            Discard(m_attempts[size_t(k)]);
}

// What an import did: "<n> 個のファイルを移動しました", or of Total files "<total> 個のファイルのうち
// <n> 個を移動しました". Done counts every file in the destination; Kept of them are moves whose
// source could not be deleted: those were copied, and say so.
QString DoneText(TImportMode mode, int done, int kept, int total = -1)
{
    const QString files = total >= 0 ? QStringLiteral("%1 個のファイルのうち ").arg(total) : QString();
    const QString of = total >= 0 ? QStringLiteral(" 個を") : QStringLiteral(" 個のファイルを");
    QStringList parts;
    if (done > kept || kept == 0)
        parts << QString::number(done - kept) + of + ImportVerb(mode);
    if (kept > 0)
        parts << QString::number(kept) + (parts.isEmpty() ? of : QStringLiteral(" 個を")) + QStringLiteral("コピー");
    QString text = files + parts.join(QStringLiteral("し、")) + QStringLiteral("しました");
    if (kept > 0)
        text += QStringLiteral("（コピー元を削除できなかったため、元のファイルもコピー元に残っています）");
    return text;
}

QString Mb(qint64 bytes)
{
    return QString::asprintf("%.2f", double(bytes) / 1024 / 1024);
}

} // namespace

QString ImportStatusText(TImportStatus status)
{
    switch (status) {
    case TImportStatus::NotReached: return QString();
    case TImportStatus::Processing: return QStringLiteral("処理中");
    case TImportStatus::Copied: return QStringLiteral("コピー完了");
    case TImportStatus::Moved: return QStringLiteral("移動成功");
    case TImportStatus::SourceNotDeleted: return QStringLiteral("コピー元削除失敗");
    case TImportStatus::Failed: return QStringLiteral("(失敗)");
    }
    return QString();
}

bool TImportReport::Success() const
{
    if (Errors != 0 || Aborted)
        return false;
    return std::all_of(Jobs.begin(), Jobs.end(), [](const TImportJobResult& r) {
        return r.Status == TImportStatus::Copied || r.Status == TImportStatus::Moved;
    });
}

TImportReport RunImport(const TImportRequest& request, const TImportCallbacks& callbacks)
{
    TImportReport report;
    TImport(request, callbacks, report).Run();
    return report;
}

TImportSpace ImportSpace(const TImportRequest& request)
{
    TImportSpace space;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    for (const TImportJob& job : request.Jobs) {
        const qint64 size = std::max<qint64>(0, job.Size);
        space.Needed = size > kMax - space.Needed ? kMax : space.Needed + size;
    }
    if (request.Destination.isEmpty())
        return space;
    // The destination may not be there yet: its nearest existing folder is on the same file system.
    QString path = Clean(QFileInfo(request.Destination).absoluteFilePath());
    struct statvfs vfs {};
    while (::statvfs(Enc(path).constData(), &vfs) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || path == QLatin1String("/"))
            return space;
        path = ParentOf(path);
    }
    const unsigned long long blocks = vfs.f_bavail, size = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    space.Known = true;
    space.Available = size != 0 && blocks > static_cast<unsigned long long>(kMax) / size ? kMax : qint64(blocks * size);
    return space;
}

QString ImportSpaceQuestion(const TImportSpace& space)
{
    return QStringLiteral("転送先ドライブの空き容量が足りません。\r\n選択したファイルは合計") + Mb(space.Needed)
        + QStringLiteral("MBで空き容量は") + Mb(space.Available) + QStringLiteral("MBです。") + QStringLiteral("\r\n")
        + QStringLiteral("続行してもよろしいですか? (途中でメディア交換が可能です)");
}

QString ImportVerb(TImportMode mode)
{
    return mode == TImportMode::Move ? QStringLiteral("移動") : QStringLiteral("コピー");
}

TBatchSummary ImportSummary(const TImportRequest& request, const TImportReport& report)
{
    const QString verb = ImportVerb(request.Mode);
    TBatchSummary s;
    // Notes on files done (not yet safely on the disk) and sources kept after a move (the file is in
    // the destination) first, then the files not done.
    const std::size_t jobs = std::min(report.Jobs.size(), request.Jobs.size());
    qsizetype notes = 0;
    for (const TImportStatus status :
         {TImportStatus::Copied, TImportStatus::Moved, TImportStatus::SourceNotDeleted, TImportStatus::Failed}) {
        for (std::size_t i = 0; i < jobs; ++i)
            if (report.Jobs[i].Status == status && !report.Jobs[i].Message.isEmpty())
                s.Lines << QStringLiteral("%1: %2").arg(request.Jobs[i].Source, report.Jobs[i].Message);
        if (status != TImportStatus::Failed)
            notes = s.Lines.size();
    }
    s.Failure = !s.Lines.isEmpty();
    s.ListTitle = s.Lines.size() == notes ? QStringLiteral("注意:")
        : notes > 0                       ? QStringLiteral("注意と、%1されなかったファイル:").arg(verb)
                                          : QStringLiteral("%1されなかったファイル:").arg(verb);
    if (report.Success()) {
        s.Heading = verb + QStringLiteral("完了しました");
        return s;
    }
    int done = 0, kept = 0, notReached = 0;
    for (const TImportJobResult& r : report.Jobs) {
        done += r.Status == TImportStatus::Copied || r.Status == TImportStatus::Moved
                || r.Status == TImportStatus::SourceNotDeleted;
        kept += r.Status == TImportStatus::SourceNotDeleted;
        notReached += r.Status == TImportStatus::NotReached;
    }
    // "Stopped" only when the stop kept files from being tried: a Cancel after every other file was
    // done stopped nothing.
    s.Heading = report.Aborted && notReached > 0 ? verb + QStringLiteral("を中止しました\n") : QString();
    s.Heading += DoneText(request.Mode, done, kept, int(report.Jobs.size()));
    if (notReached)
        s.Heading += QStringLiteral("（未処理 %1 個）").arg(notReached);
    s.Heading += QStringLiteral("。");
    return s;
}

void TallyReport(TImportTally& tally, const TImportReport& report)
{
    tally.Aborted = tally.Aborted || report.Aborted;
    for (const TImportJobResult& r : report.Jobs) {
        switch (r.Status) {
        case TImportStatus::Copied:
        case TImportStatus::Moved: ++tally.Done; break;
        case TImportStatus::SourceNotDeleted:
            ++tally.Done;
            ++tally.SourceKept;
            break;
        case TImportStatus::Failed: ++tally.Failed; break;
        case TImportStatus::NotReached:
        case TImportStatus::Processing: ++tally.NotReached; break;
        }
    }
}

QString ImportEndText(TImportMode mode, const TImportTally& tally)
{
    const QString verb = ImportVerb(mode);
    if (tally.Complete())
        return verb + QStringLiteral("完了しました");
    QString text = DoneText(mode, tally.Done, tally.SourceKept);
    if (tally.Aborted && tally.NotReached > 0)
        text = verb + QStringLiteral("を中止しました　") + text;
    if (tally.NotImported() > 0) {
        QStringList why;
        const auto add = [&why](int n, const char* what) {
            if (n > 0)
                why << QString::fromUtf8(what) + QStringLiteral(" %1 個").arg(n);
        };
        add(tally.Taken, "同名ファイルあり");
        add(tally.Unchecked, "未選択");
        add(tally.Failed, "失敗");
        add(tally.NotReached, "未処理");
        text += QStringLiteral("　%1 個のファイルは取り込まれていません").arg(tally.NotImported());
        if (!why.isEmpty())
            text += QStringLiteral("（") + why.join(QStringLiteral("、")) + QStringLiteral("）");
    }
    return text;
}

bool ForceFolder(const QString& path, int* error, QStringList* made)
{
    const auto fail = [error](int e) {
        if (error)
            *error = e;
        return false;
    };
    if (error)
        *error = 0;
    if (path.isEmpty())
        return fail(EINVAL);
    // The nearest folder that is there, then each missing one below it in turn.
    QString p = Clean(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    for (;;) {
        struct stat st {};
        if (::stat(Enc(p).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return fail(ENOTDIR);
            break;
        }
        if (errno != ENOENT || p == QLatin1String("/"))
            return fail(errno);
        missing.prepend(p);
        p = ParentOf(p);
    }
    for (const QString& folder : missing) {
        if (::mkdir(Enc(folder).constData(), 0777) != 0) {
            const int e = errno;
            struct stat st {};
            if (e != EEXIST || ::stat(Enc(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                return fail(e);
        } else if (made) {
            made->append(folder);
        }
        if (const int e = SyncFolder(ParentOf(folder)))
            return fail(e);
    }
    return true;
}

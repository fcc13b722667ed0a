#include "platform/SafeFile.h"

#include "platform/UserFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <vector>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

std::function<int(TSafeStep step)> SafeFileFaultHook;
TSafeFileSystem SafeFileSystemForTests;
std::function<qint64()> SafeFileClockHook;

bool TSafeResult::Holds(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    return (!OriginalAt.isEmpty() && QDir::cleanPath(OriginalAt) == clean)
           || (!NewAt.isEmpty() && QDir::cleanPath(NewAt) == clean);
}

QString SystemErrorText(int error)
{
    char buffer[256];
    // GNU strerror_r: returns the text, which may or may not be in the buffer.
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

QString UnsyncedNote(const QString& what, int error)
{
    return QStringLiteral("%1は完了しましたが、まだディスクに確実には記録されていません（%2）。").arg(what, SystemErrorText(error));
}

TSafeResult StepFailure(TSafeStep step, int error, const QString& detail)
{
    TSafeResult r;
    r.Status = TSafeStatus::Failed;
    r.Step = step;
    r.Error = error;
    r.Message = QStringLiteral("%1に失敗しました（%2: %3）").arg(SafeStepName(step), detail, SystemErrorText(error));
    return r;
}

namespace {

// Thrown only when the test hook stops a call; caught at the edge of every public call. Clean-up
// is written out by hand (never left to destructors) so that a stop leaves what a killed process
// would leave.
struct TStopped {
    TSafeStep Step;
};

constexpr qint64 kChunk = 1 << 20;
constexpr int kTrashNameAttempts = 1000;
// Exchanges of names in a row, each bringing out another program's file, before the layer gives up
// putting things back (a program renaming files in the folder without pause).
constexpr int kExchangeRounds = 16;

int Fault(TSafeStep step)
{
    if (!SafeFileFaultHook)
        return 0;
    const int error = SafeFileFaultHook(step);
    if (error == kSafeFileStop)
        throw TStopped{step};
    return error;
}

// Runs one system call of a step, unless the test hook fails it first; -1 with errno on failure.
template <typename F>
int Sys(TSafeStep step, F call)
{
    if (const int error = Fault(step)) {
        errno = error;
        return -1;
    }
    int result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

QByteArray Enc(const QString& path)
{
    return QFile::encodeName(path);
}

// A hard link, as a step; fails as the file system would where the tests took links away.
int LinkStep(TSafeStep step, const QByteArray& from, const QByteArray& to)
{
    return Sys(step, [&] {
        if (!SafeFileSystemForTests.HardLinks) {
            errno = EPERM;
            return -1;
        }
        return ::link(from.constData(), to.constData());
    });
}

// A rename with flags (no-replace, exchange), as a step; fails as the file system would where the
// tests took the flags away.
int RenameFlagsStep(TSafeStep step, const QByteArray& from, const QByteArray& to, unsigned flags)
{
    return Sys(step, [&] {
        if (!SafeFileSystemForTests.RenameFlags) {
            errno = EINVAL;
            return -1;
        }
        return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), flags);
    });
}

TSafeResult Outcome(TSafeStatus status, TSafeStep step, int error, const QString& message)
{
    TSafeResult r;
    r.Status = status;
    r.Step = step;
    r.Error = error;
    r.Message = message;
    return r;
}

TSafeResult Stopped(TSafeStep step)
{
    return Outcome(TSafeStatus::Failed, step, 0, QStringLiteral("%1の前に中止しました").arg(SafeStepName(step)));
}

TSafeResult ExistsResult(const QString& dest)
{
    return Outcome(TSafeStatus::Exists, TSafeStep::Rename, EEXIST,
                   QStringLiteral("「%1」は既に存在するため、そのままにしました").arg(dest));
}

TSafeResult ProtectedResult(const QString& path)
{
    return Outcome(TSafeStatus::Protected, TSafeStep::Open, EACCES,
                   QStringLiteral("「%1」は読み取り専用のため、そのままにしました").arg(path));
}

QString Quoted(const QString& path)
{
    return QStringLiteral("「") + path + QStringLiteral("」");
}

QString Quoted(const QString& from, const QString& to)
{
    return Quoted(from) + QStringLiteral("から") + Quoted(to);
}

// Clean-up after a failure: never reported, never faulted.
void Remove(const QString& path)
{
    if (!path.isEmpty())
        ::unlink(Enc(path).constData());
}

class TFd {
public:
    explicit TFd(int fd = -1) : m_fd(fd) {}
    ~TFd() { reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QString Absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// The file a name stands for: a symbolic link is followed, so that a rewrite replaces the file and
// not the link.
QString Resolve(const QString& path)
{
    struct stat st {};
    if (::lstat(Enc(path).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const QString target = QFileInfo(path).canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
    return Absolute(path);
}

QString FolderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

QString FileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

bool IsProtected(const struct stat& st)
{
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

mode_t Umask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return static_cast<mode_t>(mask & 0777);
            }
    }
    return 022;
}

// Flushes a folder so that a rename in it survives a crash.
TSafeResult SyncFolder(const QString& folder)
{
    TFd fd(Sys(TSafeStep::SyncFolder,
               [&] { return ::open(Enc(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (fd.get() < 0 || Sys(TSafeStep::SyncFolder, [&] { return ::fsync(fd.get()); }) != 0)
        return StepFailure(TSafeStep::SyncFolder, errno, Quoted(folder));
    return {};
}

// A call done whose folder flush failed (Flush): Unsynced, the note saying What is done but not yet
// safely on the disk. Not a failure, so nobody does it a second time.
TSafeResult Unsynced(TSafeResult flush, const QString& what)
{
    flush.Status = TSafeStatus::Unsynced;
    flush.Message = UnsyncedNote(what, flush.Error);
    return flush;
}

// Flushes Folders (after a move or a rename into the trash, What): done either way, Unsynced when one
// of them cannot be flushed, for only a crash soon after could still undo it.
TSafeResult MovedAndSynced(std::initializer_list<QString> folders, const QString& what)
{
    TSafeResult r;
    QString flushed;
    for (const QString& folder : folders) {
        if (folder == std::exchange(flushed, folder))
            continue; // both ends in one folder
        if (TSafeResult synced = SyncFolder(folder); !synced.Ok() && r.Status == TSafeStatus::Ok)
            r = Unsynced(synced, what);
    }
    r.Changed = true;
    return r;
}

// The end of a call that has placed new content at Path: the folder is flushed. When that fails the
// call is done all the same (Unsynced): the content is in place, only a crash soon after could still
// undo it, which the user is told; it is not a failure, so nobody does it a second time.
TSafeResult Placed(const QString& path, const QString& originalAt, const QString& newAt)
{
    TSafeResult r = SyncFolder(FolderOf(path));
    if (!r.Ok())
        r = Unsynced(r, QStringLiteral("「%1」への書き込み").arg(path));
    r.OriginalAt = originalAt;
    r.NewAt = newAt;
    r.Changed = true;
    return r;
}

// A result after which everything is as it was: the original at OriginalAt, no new content.
TSafeResult Unchanged(TSafeResult r, const QString& originalAt)
{
    r.OriginalAt = originalAt;
    r.NewAt.clear();
    r.Changed = false;
    return r;
}

TSafeFileId IdOf(const struct stat& st)
{
    TSafeFileId id;
    id.Device = static_cast<quint64>(st.st_dev);
    id.Inode = static_cast<quint64>(st.st_ino);
    id.Size = static_cast<qint64>(st.st_size);
    id.ModifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ChangedNs = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TSafeResult SameFileResult(const QString& source, const QString& target)
{
    TSafeResult r = Outcome(TSafeStatus::SameFile, TSafeStep::Open, 0,
                            QStringLiteral("「%1」と「%2」は同じファイルです。ファイルをそれ自身で置き換えることはできないので、そのままにしました。")
                                .arg(source, target));
    return Unchanged(r, source);
}

// Makes the complete temporary file ready to take a user's file's place: Model's owner (when
// KeepOwner, where the process may), Model's permissions (else the usual ones for a new file),
// Model's times (when KeepTime), then flushed with all of that.
TSafeResult FinishTemp(const QString& temp, const struct stat* model, bool keepOwner, bool keepTime)
{
    TFd fd(Sys(TSafeStep::Open, [&] { return ::open(Enc(temp).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); }));
    if (fd.get() < 0)
        return StepFailure(TSafeStep::Open, errno, Quoted(temp));
    struct stat own {};
    if (::fstat(fd.get(), &own) != 0)
        return StepFailure(TSafeStep::Open, errno, Quoted(temp));
    if (!S_ISREG(own.st_mode))
        return StepFailure(TSafeStep::Open, EINVAL, Quoted(temp));
    if (model && keepOwner && (own.st_uid != model->st_uid || own.st_gid != model->st_gid)) {
        if (Sys(TSafeStep::Chown, [&] { return ::fchown(fd.get(), model->st_uid, model->st_gid); }) != 0) {
            // Only the owner may give a file away: a file owned by someone else becomes ours, which
            // is no reason to keep the user's change from being saved. Keep at least the group.
            if (errno != EPERM)
                return StepFailure(TSafeStep::Chown, errno, Quoted(temp));
            ::fchown(fd.get(), static_cast<uid_t>(-1), model->st_gid);
        }
    }
    const mode_t mode = model ? (model->st_mode & 07777) : (0666 & ~Umask());
    if (Sys(TSafeStep::Chmod, [&] { return ::fchmod(fd.get(), mode); }) != 0)
        return StepFailure(TSafeStep::Chmod, errno, Quoted(temp));
    if (model && keepTime) {
        const struct timespec times[2] = {model->st_atim, model->st_mtim};
        if (Sys(TSafeStep::SetTime, [&] { return ::futimens(fd.get(), times); }) != 0)
            return StepFailure(TSafeStep::SetTime, errno, Quoted(temp));
    }
    if (Sys(TSafeStep::Sync, [&] { return ::fsync(fd.get()); }) != 0)
        return StepFailure(TSafeStep::Sync, errno, Quoted(temp));
    return {};
}

// Whether St is the file Id with the content it had: the same device, inode, size and modification
// time. Its status change time is left out: the layer's own renames and links move it (it is
// compared before them).
bool IsThatFile(const struct stat& st, const TSafeFileId& id)
{
    const TSafeFileId now = IdOf(st);
    return S_ISREG(st.st_mode) && id.Valid() && now.Device == id.Device && now.Inode == id.Inode
           && now.Size == id.Size && now.ModifiedNs == id.ModifiedNs;
}

bool SameInode(const struct stat& st, const TSafeFileId& id)
{
    return static_cast<quint64>(st.st_dev) == id.Device && static_cast<quint64>(st.st_ino) == id.Inode;
}

// The id of what Path names itself (a symbolic link not followed); not Valid when nothing is there.
TSafeFileId IdOfName(const QString& path)
{
    struct stat st {};
    return ::lstat(Enc(path).constData(), &st) == 0 ? IdOf(st) : TSafeFileId{};
}

TSafeResult ChangedResult(const QString& target)
{
    return Outcome(TSafeStatus::Changed, TSafeStep::Open, 0,
                   QStringLiteral("「%1」はこの処理の間に他のプログラムによって書き換えられたか、別のファイルと入れ替えられたため、置き換えずにそのままにしました。")
                       .arg(target));
}

// Changed unless Target's name refers to the file Expected exactly as it was, its status change time
// included: content rewritten in place with its old modification time put back is found too.
TSafeResult CheckUnchanged(const QString& target, const QString& targetName, const TSafeFileId& expected)
{
    struct stat st {};
    if (::lstat(Enc(target).constData(), &st) != 0 || !S_ISREG(st.st_mode) || IdOf(st) != expected)
        return ChangedResult(targetName);
    return {};
}

// Someone's file that another program's renames brought out under the layer's own name Own, from
// where it could not go back to Target (Why: the failure, if any): the result names it, so that
// nobody removes it. NewAt: where the new content is.
TSafeResult Stranded(const QString& target, const QString& own, const QString& newAt, const TSafeResult& why)
{
    TSafeResult r = Outcome(TSafeStatus::Failed, why.Ok() ? TSafeStep::Rename : why.Step, why.Error,
                            QStringLiteral("「%1」を置き換える間に他のプログラムがこのフォルダのファイルの名前を入れ替えたため、元の名前に戻せなかったファイルが「%2」にあります。")
                                .arg(target, own));
    if (!why.Ok())
        r.Message += QStringLiteral("（%1）").arg(why.Message);
    r.OriginalAt = own;
    r.NewAt = newAt;
    r.Changed = true;
    return r;
}

// What a name of the layer's own holds after names were exchanged.
enum class TOut {
    Mine,       // the file that was there: nothing is exchanged (or everything is back)
    Wanted,     // the file looked for: it has left the user's name, which holds Mine now
    Other,      // someone else's file, which could not be put back
};

// Exchanges the layer's own name Own (holding the file Mine) with the user's name Target, until Own
// holds Wanted as it was (IsThatFile) or Mine again. Another file that comes out under Own's name (a
// program renamed files in the folder between the steps) goes back by a second exchange at once. On
// a failed exchange Out says what Own holds: Mine when the first one failed (nothing happened).
TSafeResult ExchangeFor(const QString& own, const QString& target, const TSafeFileId& wanted,
                        const TSafeFileId& mine, TOut& out)
{
    const QByteArray o = Enc(own), t = Enc(target);
    out = TOut::Mine;
    for (int round = 0; round < kExchangeRounds; ++round) {
        if (RenameFlagsStep(TSafeStep::Rename, o, t, RENAME_EXCHANGE) != 0)
            return StepFailure(TSafeStep::Rename, errno, Quoted(own, target));
        struct stat st {};
        const bool seen = ::lstat(o.constData(), &st) == 0;
        out = seen && IsThatFile(st, wanted) ? TOut::Wanted : seen && SameInode(st, mine) ? TOut::Mine : TOut::Other;
        if (out != TOut::Other)
            return {};
    }
    return {};
}

// A fresh name of the layer's own in Folder, made exclusively as an empty file (so that nothing of
// anyone else's is there) for a rename to land on; the step Step as far as faults go.
TSafeResult ReserveName(const QString& folder, TSafeStep step, QString& reserved)
{
    if (const int error = Fault(step))
        return StepFailure(step, error, Quoted(folder));
    const TTempFile file = CreateTempFileIn(folder, QStringLiteral(".orvi-"));
    if (file.Fd < 0)
        return StepFailure(step, errno ? errno : EIO, Quoted(folder));
    ::close(file.Fd);
    reserved = file.Path;
    return {};
}

bool NoReplaceUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

bool NoHardLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

TSafeResult RemoveCopiedSourceImpl(const QString& source, const TSafeFileId& copied);

// Gives Source the name Dest unless Dest exists. A rename that refuses to replace where the file
// system has one; else a second name and the first removed; where there are no hard links either,
// Dest is first made as an empty file of our own (exclusively) and Source renamed over it. A user's
// Source (UserFile) loses its first name after a link only as a copied source does
// (RemoveCopiedSourceImpl, with the id the link left): SourceKept, with the file also at Dest, when
// the name came to refer to anything else meanwhile.
TSafeResult PlaceNoReplace(const QString& source, const QString& dest, bool userFile = false)
{
    const QByteArray s = Enc(source), d = Enc(dest);
    if (RenameFlagsStep(TSafeStep::Rename, s, d, RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EEXIST)
        return ExistsResult(dest);
    if (!NoReplaceUnsupported(errno))
        return StepFailure(TSafeStep::Rename, errno, Quoted(source, dest));

    if (LinkStep(TSafeStep::Link, s, d) == 0) {
        if (userFile) {
            // The link moved the status change time: the file is what Dest refers to now.
            TSafeResult removed = RemoveCopiedSourceImpl(source, IdOfName(dest));
            if (removed.Status == TSafeStatus::Failed)
                Remove(dest);
            return removed;
        }
        if (Sys(TSafeStep::Unlink, [&] { return ::unlink(s.constData()); }) != 0) {
            const int error = errno;
            Remove(dest);
            return StepFailure(TSafeStep::Unlink, error, Quoted(source));
        }
        return {};
    }
    if (errno == EEXIST)
        return ExistsResult(dest);
    if (!NoHardLinks(errno))
        return StepFailure(TSafeStep::Link, errno, Quoted(source, dest));

    const int reserved = Sys(TSafeStep::Rename, [&] {
        return ::open(d.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    });
    if (reserved < 0)
        return errno == EEXIST ? ExistsResult(dest) : StepFailure(TSafeStep::Rename, errno, Quoted(source, dest));
    ::close(reserved);
    if (Sys(TSafeStep::Rename, [&] { return ::rename(s.constData(), d.constData()); }) != 0) {
        const int error = errno;
        Remove(dest);
        return StepFailure(TSafeStep::Rename, error, Quoted(source, dest));
    }
    return {};
}

TSafeResult WriteAllImpl(int fd, const QString& path, const char* data, qint64 size)
{
    while (size > 0) {
        const size_t part = static_cast<size_t>(std::min<qint64>(size, kChunk));
        ssize_t n;
        if (const int error = Fault(TSafeStep::Write)) {
            errno = error;
            n = -1;
        } else {
            do
                n = ::write(fd, data, part);
            while (n < 0 && errno == EINTR);
        }
        if (n <= 0)
            return StepFailure(TSafeStep::Write, n < 0 ? errno : EIO, Quoted(path));
        data += n;
        size -= n;
    }
    return {};
}

// Errors of a kernel copy that come from the side written to.
bool IsWriteError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS; }

// Copies all of From into To (a temporary file, written from its start). The kernel moves the bytes
// where it can (no trip through this process); what it cannot move is read and written here.
TSafeResult CopyData(int from, const QString& source, int to, const QString& temp)
{
    off_t offset = 0;
    struct stat st {};
    if (::fstat(from, &st) == 0 && S_ISREG(st.st_mode)) {
        while (offset < st.st_size) {
            if (const int error = Fault(TSafeStep::Copy))
                return StepFailure(TSafeStep::Copy, error, Quoted(source));
            if (const int error = Fault(TSafeStep::Write))
                return StepFailure(TSafeStep::Write, error, Quoted(temp));
            ssize_t n;
            do
                n = ::sendfile(to, from, &offset, static_cast<size_t>(std::min<qint64>(kChunk, st.st_size - offset)));
            while (n < 0 && errno == EINTR);
            if (n < 0 && offset == 0 && (errno == EINVAL || errno == ENOSYS))
                break; // not between these files: read and written below
            if (n < 0) {
                const int error = errno;
                return IsWriteError(error) ? StepFailure(TSafeStep::Write, error, Quoted(temp))
                                           : StepFailure(TSafeStep::Copy, error, Quoted(source));
            }
            if (n == 0)
                break; // the file is shorter than it was
        }
    }
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        ssize_t n;
        if (const int error = Fault(TSafeStep::Copy)) {
            errno = error;
            n = -1;
        } else {
            do
                n = ::pread(from, buffer.data(), static_cast<size_t>(buffer.size()), offset);
            while (n < 0 && errno == EINTR);
        }
        if (n < 0)
            return StepFailure(TSafeStep::Copy, errno, Quoted(source));
        if (n == 0)
            return {};
        if (TSafeResult r = WriteAllImpl(to, temp, buffer.constData(), n); !r.Ok())
            return r;
        offset += n;
    }
}

bool ReadFull(int fd, char* data, qint64 size, off_t offset)
{
    while (size > 0) {
        ssize_t n;
        do
            n = ::pread(fd, data, static_cast<size_t>(size), offset);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Reads the flushed copy back through a new descriptor and compares it with the source.
TSafeResult CompareCopy(int source, const QString& sourcePath, const QString& copy)
{
    if (const int error = Fault(TSafeStep::Compare))
        return StepFailure(TSafeStep::Compare, error, Quoted(sourcePath, copy));
    TFd fd(OpenUserFile(copy));
    if (fd.get() < 0)
        return StepFailure(TSafeStep::Compare, errno, Quoted(copy));
    struct stat a {}, b {};
    if (::fstat(source, &a) != 0 || ::fstat(fd.get(), &b) != 0)
        return StepFailure(TSafeStep::Compare, errno, Quoted(sourcePath, copy));
    if (a.st_size != b.st_size)
        return StepFailure(TSafeStep::Compare, EIO, Quoted(sourcePath, copy) + QStringLiteral("、サイズが違います"));
    QByteArray x(kChunk, Qt::Uninitialized), y(kChunk, Qt::Uninitialized);
    for (off_t offset = 0; offset < a.st_size;) {
        const qint64 part = std::min<qint64>(kChunk, a.st_size - offset);
        if (!ReadFull(source, x.data(), part, offset) || !ReadFull(fd.get(), y.data(), part, offset))
            return StepFailure(TSafeStep::Compare, errno, Quoted(sourcePath, copy));
        if (std::memcmp(x.constData(), y.constData(), static_cast<size_t>(part)) != 0)
            return StepFailure(TSafeStep::Compare, EIO, Quoted(sourcePath, copy) + QStringLiteral("、内容が違います"));
        offset += part;
    }
    return {};
}

// Copies the regular file Source to a flushed temporary file in Dest's folder, compared with
// Source, then gives it the name Dest (never replacing). Nothing of it is left on failure. The
// result's Copied says what was copied.
TSafeResult CopyVerified(const QString& source, const QString& dest, bool keepOwner)
{
    TFd from(Sys(TSafeStep::Open, [&] { return OpenUserFile(source); }));
    if (from.get() < 0)
        return StepFailure(TSafeStep::Open, errno, Quoted(source));
    struct stat st {};
    if (::fstat(from.get(), &st) != 0)
        return StepFailure(TSafeStep::Open, errno, Quoted(source));
    const TSafeFileId copied = IdOf(st);
    struct stat existing {};
    if (::lstat(Enc(dest).constData(), &existing) == 0)
        return ExistsResult(dest);

    if (const int error = Fault(TSafeStep::CreateTemp))
        return StepFailure(TSafeStep::CreateTemp, error, Quoted(FolderOf(dest)));
    TTempFile temp = CreateTempFileIn(FolderOf(dest), QStringLiteral(".orvi-"));
    if (temp.Fd < 0)
        return StepFailure(TSafeStep::CreateTemp, errno, Quoted(FolderOf(dest)));
    TFd to(temp.Fd);
    TSafeResult r = CopyData(from.get(), source, to.get(), temp.Path);
    to.reset();
    if (r.Ok())
        r = FinishTemp(temp.Path, &st, keepOwner, true);
    if (r.Ok())
        r = CompareCopy(from.get(), source, temp.Path);
    if (r.Ok())
        r = PlaceNoReplace(temp.Path, dest);
    if (!r.Ok()) {
        Remove(temp.Path);
        return r;
    }
    if (TSafeResult synced = SyncFolder(FolderOf(dest)); !synced.Ok()) {
        // Unflushed, the copy might vanish in a crash: a move must not delete its source on that.
        Remove(dest);
        return synced;
    }
    r.Copied = copied;
    return r;
}

// ---- trash ----

QString TrashFiles(const QString& trash)
{
    return trash + QStringLiteral("/files");
}

QString TrashInfoFolder(const QString& trash)
{
    return trash + QStringLiteral("/info");
}

// A folder of our own (made with mode 0700 when missing), not a symbolic link.
// With FollowLinks a symbolic link to a folder will do (the user's own data folder may be one).
bool EnsureFolder(const QString& path, bool create, bool followLinks = false)
{
    const QByteArray name = Enc(path);
    const auto examine = [&](struct stat& st) {
        return followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st);
    };
    struct stat st {};
    if (examine(st) == 0)
        return S_ISDIR(st.st_mode);
    if (!create || errno != ENOENT)
        return false;
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return examine(st) == 0 && S_ISDIR(st.st_mode);
}

bool EnsureTrash(const QString& trash, bool create, bool followLinks = false)
{
    return EnsureFolder(trash, create, followLinks) && EnsureFolder(TrashFiles(trash), create, followLinks)
           && EnsureFolder(TrashInfoFolder(trash), create, followLinks);
}

// Makes every missing folder of Path (mode 0700).
bool EnsurePath(const QString& path)
{
    const QString parent = FolderOf(path);
    if (parent != path && !QFileInfo::exists(parent) && !EnsurePath(parent))
        return false;
    return EnsureFolder(path, true, true);
}

// The device of Path, or of the nearest folder above it that exists.
bool DeviceOf(QString path, dev_t& device)
{
    for (;;) {
        struct stat st {};
        if (::stat(Enc(path).constData(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        const QString parent = FolderOf(path);
        if (parent == path)
            return false;
        path = parent;
    }
}

// The mount point above Path: the highest folder still on Device.
QString TopdirOf(const QString& path, dev_t device)
{
    QString top = FolderOf(path);
    for (;;) {
        const QString parent = FolderOf(top);
        if (parent == top)
            return top;
        struct stat st {};
        if (::stat(Enc(parent).constData(), &st) != 0 || st.st_dev != device)
            return top;
        top = parent;
    }
}

struct TTrashPlace {
    QString Folder;     // the trash
    QString Topdir;     // empty for the home trash (Path is then absolute)
};

// The trash on Path's own volume (made when missing); errno set when there is none.
bool TrashFor(const QString& path, dev_t device, TTrashPlace& place)
{
    const QString home = HomeTrashFolder();
    dev_t homeDevice;
    if (DeviceOf(home, homeDevice) && homeDevice == device) {
        if (!(QFileInfo::exists(home) || EnsurePath(FolderOf(home))) || !EnsureTrash(home, true, true)) {
            if (!errno)
                errno = ENOTDIR;
            return false;
        }
        place = {home, QString()};
        return true;
    }
    const QString topdir = TopdirOf(path, device);
    const QString trash = VolumeTrashFolder(topdir, true);
    if (trash.isEmpty()) {
        if (!errno)
            errno = ENOTDIR;
        return false;
    }
    place = {trash, topdir};
    return true;
}

QString TrashCandidate(const QString& name, int n)
{
    if (n == 1)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        return name.left(dot) + QLatin1Char('.') + QString::number(n) + name.mid(dot);
    return name + QLatin1Char('.') + QString::number(n);
}

// Claims a free name in the trash by creating its information file exclusively, written and
// flushed. Entry gets the paths; nothing is left on failure.
TSafeResult WriteTrashInfo(const QString& path, const TTrashPlace& place, TTrashedFile& entry)
{
    QString original = path;
    if (!place.Topdir.isEmpty()) {
        const QString prefix = place.Topdir.endsWith(QLatin1Char('/')) ? place.Topdir : place.Topdir + QLatin1Char('/');
        if (original.startsWith(prefix))
            original = original.mid(prefix.size());
    }
    const QByteArray text = QByteArrayLiteral("[Trash Info]\nPath=") + QUrl::toPercentEncoding(Enc(original), "/")
                            + QByteArrayLiteral("\nDeletionDate=")
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1()
                            + '\n';
    const QString name = FileNameOf(path);
    for (int n = 1; n <= kTrashNameAttempts; ++n) {
        const QString candidate = TrashCandidate(name, n);
        const QString files = TrashFiles(place.Folder) + QLatin1Char('/') + candidate;
        const QString info = TrashInfoFolder(place.Folder) + QLatin1Char('/') + candidate + QStringLiteral(".trashinfo");
        struct stat st {};
        if (::lstat(Enc(files).constData(), &st) == 0)
            continue;
        TFd fd(Sys(TSafeStep::TrashInfo, [&] {
            return ::open(Enc(info).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        }));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            return StepFailure(TSafeStep::TrashInfo, errno, Quoted(info));
        }
        const char* data = text.constData();
        qint64 left = text.size();
        while (left > 0) {
            ssize_t w;
            do
                w = ::write(fd.get(), data, static_cast<size_t>(left));
            while (w < 0 && errno == EINTR);
            if (w <= 0) {
                const int error = w < 0 ? errno : EIO;
                fd.reset();
                Remove(info);
                return StepFailure(TSafeStep::TrashInfo, error, Quoted(info));
            }
            data += w;
            left -= w;
        }
        if (::fsync(fd.get()) != 0) {
            const int error = errno;
            fd.reset();
            Remove(info);
            return StepFailure(TSafeStep::TrashInfo, error, Quoted(info));
        }
        entry = {path, files, info};
        return {};
    }
    return StepFailure(TSafeStep::TrashInfo, EEXIST, Quoted(TrashInfoFolder(place.Folder) + QLatin1Char('/') + name));
}

// The trash of Path's volume and a claimed name in it, after checking the trash is on the same
// device (a trash is never reached by copying).
TSafeResult PrepareTrash(const QString& path, const struct stat& st, TTrashedFile& entry)
{
    TTrashPlace place;
    errno = 0;
    if (!TrashFor(path, st.st_dev, place))
        return StepFailure(TSafeStep::TrashInfo, errno, Quoted(path) + QStringLiteral("のごみ箱がありません"));
    struct stat files {};
    if (::stat(Enc(TrashFiles(place.Folder)).constData(), &files) != 0)
        return StepFailure(TSafeStep::TrashInfo, errno, Quoted(TrashFiles(place.Folder)));
    if (files.st_dev != st.st_dev)
        return StepFailure(TSafeStep::TrashRename, EXDEV, Quoted(path, place.Folder));
    return WriteTrashInfo(path, place, entry);
}

// Flushes a folder where it can (whether it did).
bool SyncQuietly(const QString& folder)
{
    const TFd fd(::open(Enc(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

TSafeResult LstatStep(const QString& path, struct stat& st)
{
    if (Sys(TSafeStep::Open, [&] { return ::lstat(Enc(path).constData(), &st); }) != 0)
        return StepFailure(TSafeStep::Open, errno, Quoted(path));
    return {};
}

// A target for new content: a regular file that may be replaced.
TSafeResult CheckTarget(const QString& target, const TSafeOptions& options, struct stat& st)
{
    if (TSafeResult r = LstatStep(target, st); !r.Ok())
        return r;
    if (!S_ISREG(st.st_mode))
        return StepFailure(TSafeStep::Open, EINVAL, Quoted(target));
    if (IsProtected(st) && !options.AllowProtected)
        return ProtectedResult(target);
    return {};
}

// The file each temporary file of CreateTempBeside was made beside, as it was then (the caller reads
// it afterwards): a replacement compares what it takes out of the name with this. The newest few are
// kept; one whose temporary file went without being placed is forgotten in time.
struct TBeside {
    QString Temp;
    QString Target;     // resolved, as the replacement resolves it
    TSafeFileId Id;
};
constexpr std::size_t kBesideKept = 64;
std::mutex g_besideLock;
std::deque<TBeside> g_besides;

void NoteBeside(const QString& temp, const QString& target)
{
    struct stat st {};
    if (::lstat(Enc(target).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const std::lock_guard lock(g_besideLock);
    g_besides.push_back({temp, target, IdOf(st)});
    if (g_besides.size() > kBesideKept)
        g_besides.pop_front();
}

// What Temp was made beside, when that was Target; forgotten once asked.
std::optional<TSafeFileId> TakeBeside(const QString& temp, const QString& target)
{
    const std::lock_guard lock(g_besideLock);
    const auto it = std::find_if(g_besides.begin(), g_besides.end(), [&](const TBeside& b) { return b.Temp == temp; });
    if (it == g_besides.end())
        return std::nullopt;
    const TBeside beside = *it;
    g_besides.erase(it);
    if (beside.Target != target)
        return std::nullopt;
    return beside.Id;
}

// The file Target (resolved) is to be while it is replaced by Temp: what it was when Temp was made
// beside it, else what it is at the start of the call (St).
TSafeFileId ExpectedTarget(const QString& temp, const QString& target, const struct stat& st)
{
    const std::optional<TSafeFileId> beside = TakeBeside(temp, target);
    return beside ? *beside : IdOf(st);
}

TSafeResult CreateTempBesideImpl(const QString& target, const QString& prefix, TTempFile& temp)
{
    temp = TTempFile{};
    const QString resolved = Resolve(target);
    const QString folder = FolderOf(resolved);
    if (const int error = Fault(TSafeStep::CreateTemp))
        return StepFailure(TSafeStep::CreateTemp, error, Quoted(folder));
    temp = CreateTempFileIn(folder, prefix);
    if (temp.Fd < 0)
        return StepFailure(TSafeStep::CreateTemp, errno ? errno : EIO, Quoted(folder));
    NoteBeside(temp.Path, resolved);
    return {};
}

// Renames the user's file at Target to the free name Aside (reserved by the layer, or claimed in the
// trash), as the step Step, and checks that what came out is Expected (IsThatFile). Ok: it is, and
// Target's name is free. Else Changed, and what came out has gone back to Target's name, or, when it
// could not, stays at Aside (Stranded set).
TSafeResult MoveAside(const QString& target, const QString& aside, TSafeStep step, const TSafeFileId& expected,
                      bool& stranded)
{
    stranded = false;
    if (Sys(step, [&] { return ::rename(Enc(target).constData(), Enc(aside).constData()); }) != 0)
        return StepFailure(step, errno, Quoted(target, aside));
    struct stat st {};
    if (::lstat(Enc(aside).constData(), &st) == 0 && IsThatFile(st, expected))
        return {};
    stranded = !PlaceNoReplace(aside, target).Ok();
    return ChangedResult(target);
}

// The replaced original, out of its place under the layer's own name Own, goes; the call is done
// (a removal that fails leaves it there, which loses nothing).
TSafeResult DropOriginal(const QString& own, const QString& target, const QString& targetName)
{
    Sys(TSafeStep::Unlink, [&] { return ::unlink(Enc(own).constData()); });
    return Placed(target, QString(), targetName);
}

// The new file could not take Target's free name (Placed: why) and the original could not come
// back to it either: the original is at OriginalAt (Where: how the message names its place), the
// new file at NewAt, and the result says so.
TSafeResult NeitherPlaced(TSafeResult placed, const QString& target, const QString& originalAt, const QString& newAt,
                          const QString& where)
{
    placed.Status = TSafeStatus::Failed;
    placed.Message = QStringLiteral("「%1」の元のファイルは%2「%3」に、新しいファイルは「%4」にあります（%5）。")
                         .arg(target, where, originalAt, newAt, placed.Message);
    placed.OriginalAt = originalAt;
    placed.NewAt = newAt;
    placed.Changed = true;
    return placed;
}

// ReplaceWithTemp where the volume cannot exchange names: the original goes to a name of the
// layer's own beside it (reserved first), is checked there, and the new file takes the free name as
// any new name is placed; the original then goes. What came out that is not the original goes back,
// and so does the original when the new file cannot be placed.
TSafeResult ReplaceAside(const QString& temp, const QString& target, const QString& targetName,
                         const TSafeFileId& expected)
{
    QString aside;
    TSafeResult r = ReserveName(FolderOf(target), TSafeStep::Rename, aside);
    bool stranded = false;
    if (r.Ok())
        r = MoveAside(target, aside, TSafeStep::Rename, expected, stranded);
    if (!r.Ok()) {
        Remove(temp);
        if (stranded)
            return Stranded(targetName, aside, QString(), r);
        Remove(aside);
        return Unchanged(r, targetName);
    }
    if (TSafeResult placed = PlaceNoReplace(temp, target); !placed.Ok()) {
        if (PlaceNoReplace(aside, target).Ok()) {
            Remove(temp);
            return Unchanged(placed, targetName);
        }
        return NeitherPlaced(placed, targetName, aside, temp, QString());
    }
    return DropOriginal(aside, target, targetName);
}

TSafeResult ReplaceWithTempImpl(const QString& temp, const QString& targetName, const TSafeOptions& options)
{
    const QString target = Resolve(targetName);
    struct stat st {};
    TSafeResult r = CheckTarget(target, options, st);
    const TSafeFileId expected = ExpectedTarget(temp, target, st);
    if (r.Ok())
        r = FinishTemp(temp, &st, true, options.KeepModificationTime);
    if (r.Ok())
        r = CheckUnchanged(target, targetName, expected);
    if (!r.Ok()) {
        Remove(temp);
        return Unchanged(r, targetName);
    }
    // The new file and whatever the name holds now swap names in one step; what came out is checked.
    TOut out;
    r = ExchangeFor(temp, target, expected, IdOfName(temp), out);
    if (out == TOut::Wanted)
        return DropOriginal(temp, target, targetName);
    if (out == TOut::Other)
        return Stranded(targetName, temp, targetName, r);
    if (!r.Ok() && NoReplaceUnsupported(r.Error))
        return ReplaceAside(temp, target, targetName, expected);
    Remove(temp);
    return Unchanged(r.Ok() ? ChangedResult(targetName) : r, targetName);
}

// Path as the caller spelt it (Given) where it is the absolute Path the layer worked with.
QString AsGiven(const QString& path, const QString& absolute, const QString& given)
{
    return path == absolute ? given : path;
}

TSafeResult KeptSource(const QString& source)
{
    return Unchanged(Outcome(TSafeStatus::SourceKept, TSafeStep::Unlink, 0,
                             QStringLiteral("「%1」はコピーしましたが、その間に元の名前が別のファイルを指すようになった（または無くなった、書き換えられた）ため、元の名前のものは削除せずに残しました。")
                                 .arg(source)),
                     source);
}

// Removes Source when its name still refers to the file Copied, unchanged (see RemoveCopiedSource).
// OriginalAt: where the source is when it was not removed.
TSafeResult RemoveCopiedSourceImpl(const QString& source, const TSafeFileId& copied)
{
    struct stat now {};
    const bool found = ::lstat(Enc(source).constData(), &now) == 0;
    if (!found && errno != ENOENT)
        return Unchanged(StepFailure(TSafeStep::Open, errno, Quoted(source)), source);
    // The very file, its content as copied, and nothing done to it since (its status change time).
    if (!found || !copied.Valid() || !S_ISREG(now.st_mode) || IdOf(now) != copied)
        return KeptSource(source);
    // Out of its name in one step to a name of the layer's own, and checked there: another program's
    // rename between the look above and the removal leaves its file where it put it.
    QString aside;
    TSafeResult r = ReserveName(FolderOf(source), TSafeStep::Unlink, aside);
    bool stranded = false;
    if (r.Ok())
        r = MoveAside(source, aside, TSafeStep::Unlink, copied, stranded);
    if (stranded) {
        TSafeResult kept = Outcome(
            TSafeStatus::SourceKept, TSafeStep::Unlink, 0,
            QStringLiteral("「%1」はコピーしましたが、削除する直前に元の名前が別のファイルと入れ替えられ、そのファイルを元の名前に戻せなかったため「%2」に残しました。")
                .arg(source, aside));
        kept.OriginalAt = aside;
        return kept;
    }
    if (r.Status == TSafeStatus::Changed)
        return KeptSource(source);
    if (r.Ok() && Sys(TSafeStep::Unlink, [&] { return ::unlink(Enc(aside).constData()); }) != 0) {
        r = StepFailure(TSafeStep::Unlink, errno, Quoted(source));
        if (!PlaceNoReplace(aside, source).Ok()) {
            // The file copied is still here, under the name of the layer's own.
            r.Status = TSafeStatus::SourceKept;
            r.Message = QStringLiteral("「%1」はコピーしましたが、元のファイルを削除できず、「%2」に残っています（%3）。")
                            .arg(source, aside, SystemErrorText(r.Error));
            r.OriginalAt = aside;
            return r;
        }
    }
    if (!r.Ok()) {
        Remove(aside);
        return Unchanged(r, source);
    }
    SyncQuietly(FolderOf(source));
    r.Changed = true;
    return r;
}

TSafeResult ReplaceByCopy(const QString& sourceName, const QString& targetName, const TSafeOptions& options, bool move)
{
    const QString source = Absolute(sourceName);
    TFd from(Sys(TSafeStep::Open, [&] { return OpenUserFile(source); }));
    if (from.get() < 0)
        return Unchanged(StepFailure(TSafeStep::Open, errno, Quoted(source)), sourceName);
    struct stat st {};
    if (::fstat(from.get(), &st) != 0)
        return Unchanged(StepFailure(TSafeStep::Open, errno, Quoted(source)), sourceName);
    // Source and target may be one file under two paths (a bind mount, a linked folder, a hard link,
    // a folder of a case-blind volume): a copy over it and the source's removal would lose it.
    const auto sameAsTarget = [&] {
        struct stat target {};
        return ::stat(Enc(targetName).constData(), &target) == 0 && SameFile(st, target);
    };
    if (sameAsTarget())
        return SameFileResult(sourceName, targetName);
    TTempFile temp;
    TSafeResult r = CreateTempBesideImpl(targetName, QStringLiteral(".orvi-"), temp);
    if (!r.Ok())
        return Unchanged(r, sourceName);
    TFd to(temp.Fd);
    r = CopyData(from.get(), source, to.get(), temp.Path);
    if (r.Ok()) {
        // The copy gets the source's modification time, as a new copy would.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (Sys(TSafeStep::SetTime, [&] { return ::futimens(to.get(), times); }) != 0)
            r = StepFailure(TSafeStep::SetTime, errno, Quoted(temp.Path));
    }
    to.reset();
    if (r.Ok())
        r = CompareCopy(from.get(), source, temp.Path);
    if (r.Ok() && sameAsTarget())
        r = SameFileResult(sourceName, targetName);
    if (!r.Ok()) {
        Remove(temp.Path);
        return Unchanged(r, sourceName);
    }
    r = ReplaceWithTempImpl(temp.Path, targetName, options);
    if (!r.Ok())
        return Unchanged(r, sourceName);
    r.OriginalAt = sourceName;
    if (!move)
        return r;
    if (r.Status == TSafeStatus::Unsynced) {
        // A crash might still undo the copy: the source is the one sure copy.
        TSafeResult kept = Outcome(
            TSafeStatus::SourceKept, TSafeStep::SyncFolder, r.Error,
            QStringLiteral("「%1」は「%2」にコピーしましたが、まだディスクに確実には記録されていないため、元のファイルは削除せずに残しました（%3）。")
                .arg(sourceName, targetName, SystemErrorText(r.Error)));
        kept.OriginalAt = sourceName;
        kept.NewAt = targetName;
        kept.Changed = true;
        return kept;
    }
    TSafeResult removed = RemoveCopiedSourceImpl(source, IdOf(st));
    removed.OriginalAt = AsGiven(removed.OriginalAt, source, sourceName);
    removed.NewAt = targetName;
    removed.Changed = true;
    if (removed.Status == TSafeStatus::Failed)
        removed.Message = QStringLiteral("「%1」は「%2」にコピーしましたが、元のファイルを削除できませんでした（%3）。")
                              .arg(sourceName, targetName, SystemErrorText(removed.Error));
    return removed;
}

} // namespace

QString SafeStepName(TSafeStep step)
{
    switch (step) {
    case TSafeStep::None: return QStringLiteral("処理");
    case TSafeStep::CreateTemp: return QStringLiteral("一時ファイルの作成");
    case TSafeStep::Open: return QStringLiteral("ファイルを開く処理");
    case TSafeStep::Write: return QStringLiteral("書き込み");
    case TSafeStep::Sync: return QStringLiteral("ディスクへの書き出し");
    case TSafeStep::Chown: return QStringLiteral("所有者の設定");
    case TSafeStep::Chmod: return QStringLiteral("アクセス権の設定");
    case TSafeStep::SetTime: return QStringLiteral("更新日時の設定");
    case TSafeStep::Rename: return QStringLiteral("名前の変更");
    case TSafeStep::Link: return QStringLiteral("リンクの作成");
    case TSafeStep::Unlink: return QStringLiteral("削除");
    case TSafeStep::SyncFolder: return QStringLiteral("フォルダのディスクへの書き出し");
    case TSafeStep::TrashInfo: return QStringLiteral("ごみ箱情報の書き込み");
    case TSafeStep::TrashRename: return QStringLiteral("ごみ箱への移動");
    case TSafeStep::Copy: return QStringLiteral("コピー");
    case TSafeStep::Compare: return QStringLiteral("コピーとコピー元の照合");
    }
    return QString();
}

TSafeResult CreateTempBeside(const QString& target, const QString& prefix, TTempFile& temp)
{
    try {
        return CreateTempBesideImpl(target, prefix, temp);
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

TSafeResult WriteAll(int fd, const QString& path, const char* data, qint64 size)
{
    try {
        return WriteAllImpl(fd, path, data, size);
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

TSafeResult CopyToTemp(int from, const QString& source, const TTempFile& temp)
{
    try {
        const TSafeResult r = CopyData(from, source, temp.Fd, temp.Path);
        return r.Ok() ? CompareCopy(from, source, temp.Path) : r;
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

TSafeResult ReplaceWithTemp(const QString& temp, const QString& targetName, const TSafeOptions& options)
{
    try {
        return ReplaceWithTempImpl(temp, targetName, options);
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

TSafeResult SaveTempAs(const QString& temp, const QString& destName, const QString& model, const TSafeOptions& options)
{
    try {
        TakeBeside(temp, QString()); // a new name: nothing is replaced
        const QString dest = Absolute(destName);
        struct stat st {};
        TSafeResult r;
        if (!model.isEmpty()) {
            if (Sys(TSafeStep::Open, [&] { return ::stat(Enc(model).constData(), &st); }) != 0)
                r = StepFailure(TSafeStep::Open, errno, Quoted(model));
        }
        if (r.Ok())
            r = FinishTemp(temp, model.isEmpty() ? nullptr : &st, true, options.KeepModificationTime);
        if (r.Ok())
            r = PlaceNoReplace(temp, dest);
        if (!r.Ok()) {
            Remove(temp);
            return Unchanged(r, QString());
        }
        return Placed(dest, QString(), destName);
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

TSafeResult WriteFileSafely(const QString& target, const QByteArray& data, bool replace,
                            const std::atomic<bool>* abort, const std::function<void(qint64 written)>& written)
{
    TTempFile temp;
    TSafeResult r = CreateTempBeside(target, QStringLiteral(".orvi-"), temp);
    if (!r.Ok())
        return r;
    const auto aborted = [&] { return abort && abort->load(); };
    for (qint64 done = 0; r.Ok() && done < data.size();) {
        if (aborted())
            break;
        const qint64 n = std::min(kChunk, qint64(data.size()) - done);
        r = WriteAll(temp.Fd, temp.Path, data.constData() + done, n);
        done += n;
        if (r.Ok() && written)
            written(done);
    }
    if (r.Ok() && aborted())
        r = StepFailure(TSafeStep::Write, ECANCELED, Quoted(target));
    ::close(temp.Fd);
    if (!r.Ok()) {
        if (r.Error != 0) // a stop (the tests' kill) leaves everything as it is
            ::unlink(Enc(temp.Path).constData());
        return Unchanged(r, replace ? target : QString());
    }
    return replace ? ReplaceWithTemp(temp.Path, target) : SaveTempAs(temp.Path, target, QString());
}

TSafeResult CopyNoReplace(const QString& source, const QString& dest)
{
    try {
        TSafeResult r = CopyVerified(Absolute(source), Absolute(dest), false);
        r.OriginalAt = source;
        r.NewAt = r.Ok() ? dest : QString();
        r.Changed = r.Ok();
        return r;
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

struct TFolderFlushes::TData {
    std::mutex Mutex;
    std::set<QString> Folders;
    std::map<QString, int> Unflushed;
};

TFolderFlushes::TFolderFlushes() : m_data(std::make_unique<TData>()) {}

TFolderFlushes::~TFolderFlushes()
{
    Flush();
}

void TFolderFlushes::Add(const QString& folder)
{
    const std::lock_guard lock(m_data->Mutex);
    m_data->Folders.insert(folder);
}

int TFolderFlushes::Flush()
{
    std::set<QString> folders;
    {
        const std::lock_guard lock(m_data->Mutex);
        folders.swap(m_data->Folders);
    }
    int flushed = 0;
    for (const QString& folder : folders) {
        int error;
        try {
            error = SyncFolder(folder).Error;
        } catch (const TStopped&) {
            break; // the tests' kill: nothing more happens
        }
        if (error == 0) {
            ++flushed;
            continue;
        }
        const std::lock_guard lock(m_data->Mutex);
        m_data->Unflushed[folder] = error;
    }
    return flushed;
}

std::map<QString, int> TFolderFlushes::Unflushed() const
{
    const std::lock_guard lock(m_data->Mutex);
    return m_data->Unflushed;
}

TSafeResult MoveVerified(const QString& sourceName, const QString& destName, TFolderFlushes* flushes)
{
    try {
        const QString source = Absolute(sourceName), dest = Absolute(destName);
        struct stat st {};
        if (TSafeResult r = LstatStep(source, st); !r.Ok())
            return Unchanged(r, sourceName);
        TSafeResult r = PlaceNoReplace(source, dest, true);
        if (r.Ok()) {
            // Both names' folders: the new name must last, and the old one must not come back.
            if (flushes) {
                flushes->Add(FolderOf(dest));
                flushes->Add(FolderOf(source));
            } else {
                r = MovedAndSynced({FolderOf(dest), FolderOf(source)}, QStringLiteral("「%1」の移動").arg(sourceName));
            }
            r.OriginalAt = destName;    // the very file, under its new name
            r.NewAt = destName;
            r.Changed = true;
            return r;
        }
        if (r.Status == TSafeStatus::SourceKept) {
            // Linked under the new name, but the old name came to refer to something else meanwhile.
            r.OriginalAt = AsGiven(r.OriginalAt, source, sourceName);
            r.NewAt = destName;
            r.Changed = true;
            return r;
        }
        if (r.Status != TSafeStatus::Failed || r.Error != EXDEV)
            return Unchanged(r, sourceName);
        // Another device: copy, flush, compare, and only then delete the source.
        if (!S_ISREG(st.st_mode))
            return Unchanged(StepFailure(TSafeStep::Rename, EXDEV,
                                         Quoted(source, dest) + QStringLiteral("、別のデバイスへはファイルしか移動できません")),
                             sourceName);
        if (r = CopyVerified(source, dest, true); !r.Ok())
            return Unchanged(r, sourceName);
        const TSafeFileId copied = r.Copied;
        TSafeResult removed = RemoveCopiedSourceImpl(source, copied);
        removed.Copied = copied;
        if (removed.Status == TSafeStatus::Failed) {
            // The source is there as it was: the copy goes, and the move did not happen.
            Remove(dest);
            return Unchanged(removed, sourceName);
        }
        // Removed, or kept because its name no longer refers to the file copied: the copy stays
        // either way, as it may now be the only copy of what was there.
        removed.OriginalAt = AsGiven(removed.OriginalAt, source, sourceName);
        removed.NewAt = destName;
        removed.Changed = true;
        return removed;
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

TSafeFileId FileIdOf(const QString& path)
{
    struct stat st {};
    if (::stat(Enc(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return IdOf(st);
}

TSafeResult CheckNotSameFile(const QString& source, const QString& target)
{
    struct stat a {}, b {};
    if (::stat(Enc(source).constData(), &a) == 0 && ::stat(Enc(target).constData(), &b) == 0 && SameFile(a, b))
        return SameFileResult(source, target);
    return {};
}

TSafeResult CopyReplacing(const QString& source, const QString& target, const TSafeOptions& options)
{
    try {
        return ReplaceByCopy(source, target, options, false);
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

TSafeResult MoveReplacing(const QString& source, const QString& target, const TSafeOptions& options)
{
    try {
        return ReplaceByCopy(source, target, options, true);
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

TSafeResult RemoveCopiedSource(const QString& source, const TSafeFileId& copied)
{
    try {
        const QString absolute = Absolute(source);
        TSafeResult r = RemoveCopiedSourceImpl(absolute, copied);
        r.OriginalAt = AsGiven(r.OriginalAt, absolute, source);
        return r;
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

TSafeResult MoveToTrash(const QString& pathName, const TSafeOptions& options, TTrashedFile* trashed)
{
    try {
        const QString path = Absolute(pathName);
        struct stat st {};
        if (TSafeResult r = LstatStep(path, st); !r.Ok())
            return Unchanged(r, pathName);
        if (IsProtected(st) && !options.AllowProtected)
            return Unchanged(ProtectedResult(path), pathName);
        TTrashedFile entry;
        if (TSafeResult r = PrepareTrash(path, st, entry); !r.Ok())
            return Unchanged(r, pathName);
        const QByteArray from = Enc(path), to = Enc(entry.TrashedPath);
        if (Sys(TSafeStep::TrashRename, [&] { return ::rename(from.constData(), to.constData()); }) != 0) {
            const int error = errno;
            Remove(entry.InfoPath);
            TSafeResult r = StepFailure(TSafeStep::TrashRename, error, Quoted(path, entry.TrashedPath));
            r.Message += QStringLiteral("。ファイルは削除していません");
            return Unchanged(r, pathName);
        }
        if (trashed)
            *trashed = entry;
        TSafeResult r = MovedAndSynced({FolderOf(entry.TrashedPath), FolderOf(path)},
                                       QStringLiteral("「%1」のごみ箱への移動").arg(pathName));
        r.OriginalAt = entry.TrashedPath;
        return r;
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

TSafeResult TrashAndReplaceWithTemp(const QString& temp, const QString& targetName, const TSafeOptions& options,
                                    TTrashedFile* trashed)
{
    try {
        const QString target = Resolve(targetName);
        struct stat st {};
        TSafeResult r = CheckTarget(target, options, st);
        const TSafeFileId expected = ExpectedTarget(temp, target, st);
        if (r.Ok())
            r = FinishTemp(temp, &st, true, options.KeepModificationTime);
        TTrashedFile entry;
        if (r.Ok())
            r = PrepareTrash(target, st, entry);
        if (r.Ok())
            r = CheckUnchanged(target, targetName, expected);
        // Everything back as it was: the original at its name, no new file, nothing in the trash.
        const auto failed = [&](TSafeResult why) {
            Remove(entry.InfoPath);
            Remove(temp);
            return Unchanged(why, targetName);
        };
        if (!r.Ok())
            return failed(r);
        const QByteArray t = Enc(temp), o = Enc(target), f = Enc(entry.TrashedPath);
        const TSafeFileId mine = IdOfName(temp);
        // A second name in the trash of a file that is still at a name of its own goes again. A file
        // whose only name it has become (another program removed the other meanwhile) stays in the
        // trash with its information: false.
        const auto dropTrashLink = [&] {
            struct stat linked {};
            if (::lstat(f.constData(), &linked) != 0 || linked.st_nlink > 1) {
                Remove(entry.TrashedPath);
                return true;
            }
            return false;
        };

        // Best: the original gains its name in the trash while it is still in place, then it and the
        // new file swap names in one step; without hard links the original goes from the temporary
        // name into the trash after the exchange.
        bool linked = false;
        if (LinkStep(TSafeStep::Link, o, f) == 0) {
            struct stat inTrash {};
            linked = ::lstat(f.constData(), &inTrash) == 0 && IsThatFile(inTrash, expected);
            if (!linked) {
                if (dropTrashLink())
                    return failed(ChangedResult(targetName));
                Remove(temp);
                return Unchanged(ChangedResult(targetName), targetName);
            }
        } else if (!NoHardLinks(errno)) {
            return failed(StepFailure(TSafeStep::Link, errno, Quoted(target, entry.TrashedPath)));
        }
        TOut out;
        r = ExchangeFor(temp, target, expected, mine, out);
        if (out == TOut::Other) {
            if (!linked)
                Remove(entry.InfoPath); // nothing went into the trash
            return Stranded(targetName, temp, targetName, r);
        }
        if (out == TOut::Wanted) {
            if (linked) {
                Sys(TSafeStep::Unlink, [&] { return ::unlink(t.constData()); }); // its other name is in the trash
            } else if (Sys(TSafeStep::TrashRename, [&] { return ::rename(t.constData(), f.constData()); }) != 0) {
                const int error = errno;
                const TSafeResult why = StepFailure(TSafeStep::TrashRename, error, Quoted(target, entry.TrashedPath));
                TOut back;
                const TSafeResult swapped = ExchangeFor(temp, target, mine, expected, back);
                if (back == TOut::Wanted)
                    return failed(why);
                if (back == TOut::Other) {
                    Remove(entry.InfoPath);
                    return Stranded(targetName, temp, QString(), swapped);
                }
                // The original is now under the temporary name, the new file in place: the
                // temporary file must not be removed, by us or by the caller.
                Remove(entry.InfoPath);
                TSafeResult stuck = why;
                stuck.Message = QStringLiteral("「%1」は新しい内容に置き換えましたが、元のファイルをごみ箱に移せず、元のファイルは「%2」に残っています（%3）。")
                                    .arg(targetName, temp, why.Message);
                stuck.OriginalAt = temp;
                stuck.NewAt = targetName;
                stuck.Changed = true;
                return stuck;
            }
        } else if (linked) {
            dropTrashLink();
        }
        if (out == TOut::Mine && (r.Ok() || !NoReplaceUnsupported(r.Error)))
            return failed(r.Ok() ? ChangedResult(targetName) : r);
        if (out == TOut::Mine) {
            // No exchange either: the original goes into the trash (with its information already
            // written) and is checked there, then the new file takes its name as any new name is
            // placed where these features are missing (a name of our own made exclusively, then a
            // rename over it); if that fails the original comes back the same way.
            bool stranded = false;
            if (TSafeResult aside = MoveAside(target, entry.TrashedPath, TSafeStep::TrashRename, expected, stranded);
                !aside.Ok()) {
                if (!stranded)
                    return failed(aside);
                // Someone else's file is in the trash in its place, with its information.
                Remove(temp);
                return Stranded(targetName, entry.TrashedPath, QString(), aside);
            }
            if (TSafeResult placed = PlaceNoReplace(temp, target); !placed.Ok()) {
                if (PlaceNoReplace(entry.TrashedPath, target).Ok())
                    return failed(placed);
                // The original could not come back: it stays in the trash, and so does the new file.
                return NeitherPlaced(placed, targetName, entry.TrashedPath, temp, QStringLiteral("ごみ箱の"));
            }
        }
        const TSafeResult trashSynced = SyncFolder(FolderOf(entry.TrashedPath));
        r = Placed(target, entry.TrashedPath, targetName);
        if (!trashSynced.Ok() && r.Status == TSafeStatus::Ok) {
            TSafeResult note = Unsynced(trashSynced, QStringLiteral("「%1」の元のファイルのごみ箱への移動").arg(targetName));
            note.OriginalAt = r.OriginalAt;
            note.NewAt = r.NewAt;
            note.Changed = true;
            r = note;
        }
        if (trashed)
            *trashed = entry;
        return r;
    } catch (const TStopped& s) {
        return Stopped(s.Step);
    }
}

bool IsOwnTempName(QStringView name)
{
    static constexpr QStringView kPrefixes[] = {u".orvi-", u"FLLLR", u"FLL", u"RETAG"};
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                       [&](QStringView prefix) { return IsTempFileName(name, prefix); });
}

namespace {

// Whether this user may write in a folder by its permission bits (its owner's, its group's or
// everyone's, as the user stands to it): the superuser's power to write anywhere is no leave to
// touch a folder that its owner has made read-only.
bool WritableByItsBits(const struct stat& folder)
{
    if (folder.st_uid == ::getuid())
        return (folder.st_mode & S_IWUSR) != 0;
    bool member = folder.st_gid == ::getgid();
    if (!member) {
        const int count = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
        const int n = count > 0 ? ::getgroups(count, groups.data()) : 0;
        member = std::find(groups.begin(), groups.begin() + std::max(n, 0), folder.st_gid) != groups.begin() + std::max(n, 0);
    }
    return (folder.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

// Whether Path (named Name in its folder) is a temporary file that this program made and left
// there: marked as made under that very name, a regular file of this user's, not read-only, and
// untouched for kStaleTempSeconds. Looked at through one descriptor, so all of it is one file's.
bool IsLeftOverTempFile(const QString& path, const QString& name, qint64 now)
{
    const TFd fd(::open(Enc(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    // The status change time moves with every write, flush, permission change and rename, and
    // nobody can set it back: a file of an operation under way is never that old.
    return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()
           && !IsProtected(st) && now - static_cast<qint64>(st.st_ctim.tv_sec) >= kStaleTempSeconds
           && IsMarkedTempFile(fd.get(), name);
}

} // namespace

int RemoveStaleTempFiles(const QString& folderName, const QStringList& names)
{
    const QString folder = folderName.endsWith(QLatin1Char('/')) ? folderName : folderName + QLatin1Char('/');
    struct stat st {};
    if (::stat(Enc(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !WritableByItsBits(st))
        return 0;
    const qint64 now = SafeFileClockHook ? SafeFileClockHook() : QDateTime::currentSecsSinceEpoch();
    int cleared = 0;
    for (const QString& name : names) {
        const QString path = folder + name;
        if (!IsOwnTempName(name) || !IsLeftOverTempFile(path, name, now))
            continue;
        const bool mayHoldAnEdit = name.startsWith(QLatin1String("FLLLR")) || name.startsWith(QLatin1String("RETAG"));
        if (mayHoldAnEdit ? MoveToTrash(path).Ok() : ::unlink(Enc(path).constData()) == 0)
            ++cleared;
    }
    return cleared;
}

QString HomeTrashFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !data.startsWith(QLatin1Char('/')))
        data = qEnvironmentVariable("HOME") + QStringLiteral("/.local/share");
    while (data.size() > 1 && data.endsWith(QLatin1Char('/')))
        data.chop(1);
    return data + QStringLiteral("/Trash");
}

QString VolumeTrashFolder(const QString& topdirName, bool create)
{
    QString topdir = topdirName;
    while (topdir.size() > 1 && topdir.endsWith(QLatin1Char('/')))
        topdir.chop(1);
    const QString base = topdir == QLatin1String("/") ? QString() : topdir;
    const QString uid = QString::number(::getuid());
    const QString shared = base + QStringLiteral("/.Trash");
    struct stat st {};
    if (::lstat(Enc(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString own = shared + QLatin1Char('/') + uid;
        if (EnsureTrash(own, create))
            return own;
    }
    const QString own = base + QStringLiteral("/.Trash-") + uid;
    if (EnsureTrash(own, create))
        return own;
    return QString();
}

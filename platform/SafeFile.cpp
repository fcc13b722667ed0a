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
#include <fcntl.h>
#include <mutex>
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

bool NoReplaceUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

bool NoHardLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

// Gives Source the name Dest unless Dest exists. A rename that refuses to replace where the file
// system has one; else a second name and the first removed; where there are no hard links either,
// Dest is first made as an empty file of our own (exclusively) and Source renamed over it.
TSafeResult PlaceNoReplace(const QString& source, const QString& dest)
{
    const QByteArray s = Enc(source), d = Enc(dest);
    if (RenameFlagsStep(TSafeStep::Rename, s, d, RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EEXIST)
        return ExistsResult(dest);
    if (!NoReplaceUnsupported(errno))
        return StepFailure(TSafeStep::Rename, errno, Quoted(source, dest));

    if (LinkStep(TSafeStep::Link, s, d) == 0) {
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

TSafeResult CreateTempBesideImpl(const QString& target, const QString& prefix, TTempFile& temp)
{
    temp = TTempFile{};
    const QString folder = FolderOf(Resolve(target));
    if (const int error = Fault(TSafeStep::CreateTemp))
        return StepFailure(TSafeStep::CreateTemp, error, Quoted(folder));
    temp = CreateTempFileIn(folder, prefix);
    if (temp.Fd < 0)
        return StepFailure(TSafeStep::CreateTemp, errno ? errno : EIO, Quoted(folder));
    return {};
}

TSafeResult ReplaceWithTempImpl(const QString& temp, const QString& targetName, const TSafeOptions& options)
{
    const QString target = Resolve(targetName);
    struct stat st {};
    TSafeResult r = CheckTarget(target, options, st);
    if (r.Ok())
        r = FinishTemp(temp, &st, true, options.KeepModificationTime);
    if (r.Ok() && Sys(TSafeStep::Rename, [&] { return ::rename(Enc(temp).constData(), Enc(target).constData()); }) != 0)
        r = StepFailure(TSafeStep::Rename, errno, Quoted(temp, target));
    if (!r.Ok()) {
        Remove(temp);
        return Unchanged(r, targetName);
    }
    return Placed(target, QString(), targetName);
}

// Removes Source when its name still refers to the file Copied (see RemoveCopiedSource).
TSafeResult RemoveCopiedSourceImpl(const QString& source, const TSafeFileId& copied)
{
    struct stat now {};
    const bool found = ::lstat(Enc(source).constData(), &now) == 0;
    if (!found && errno != ENOENT)
        return Unchanged(StepFailure(TSafeStep::Open, errno, Quoted(source)), source);
    const TSafeFileId id = IdOf(now);
    // The very file, its content as copied; its status change time is no part of that.
    if (!found || !copied.Valid() || !S_ISREG(now.st_mode) || id.Device != copied.Device || id.Inode != copied.Inode
        || id.Size != copied.Size || id.ModifiedNs != copied.ModifiedNs) {
        TSafeResult kept = Outcome(
            TSafeStatus::SourceKept, TSafeStep::Unlink, 0,
            QStringLiteral("「%1」はコピーしましたが、その間に元の名前が別のファイルを指すようになった（または無くなった）ため、元の名前のものは削除せずに残しました。")
                .arg(source));
        return Unchanged(kept, source);
    }
    if (Sys(TSafeStep::Unlink, [&] { return ::unlink(Enc(source).constData()); }) != 0)
        return Unchanged(StepFailure(TSafeStep::Unlink, errno, Quoted(source)), source);
    SyncQuietly(FolderOf(source));
    TSafeResult r;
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
    removed.OriginalAt = removed.Ok() ? QString() : sourceName;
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
        TSafeResult r = PlaceNoReplace(source, dest);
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
        removed.OriginalAt = removed.Ok() ? QString() : sourceName;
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
        TSafeResult r = RemoveCopiedSourceImpl(Absolute(source), copied);
        if (!r.Ok())
            r.OriginalAt = source;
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
        if (r.Ok())
            r = FinishTemp(temp, &st, true, options.KeepModificationTime);
        TTrashedFile entry;
        if (r.Ok())
            r = PrepareTrash(target, st, entry);
        // Everything back as it was: the original at its name, no new file, nothing in the trash.
        const auto failed = [&](TSafeResult why) {
            Remove(entry.InfoPath);
            Remove(temp);
            return Unchanged(why, targetName);
        };
        if (!r.Ok()) {
            Remove(temp);
            return Unchanged(r, targetName);
        }
        const QByteArray t = Enc(temp), o = Enc(target), f = Enc(entry.TrashedPath);

        // Best: the original gains its name in the trash while it is still in place, then the new
        // file replaces it in one rename.
        if (LinkStep(TSafeStep::Link, o, f) == 0) {
            if (Sys(TSafeStep::Rename, [&] { return ::rename(t.constData(), o.constData()); }) != 0) {
                const int error = errno;
                Remove(entry.TrashedPath);
                return failed(StepFailure(TSafeStep::Rename, error, Quoted(temp, target)));
            }
        } else if (!NoHardLinks(errno)) {
            return failed(StepFailure(TSafeStep::Link, errno, Quoted(target, entry.TrashedPath)));
        } else if (RenameFlagsStep(TSafeStep::Rename, t, o, RENAME_EXCHANGE) == 0) {
            // No hard links here: the new file and the original swap names in one step, and the
            // original then goes from the temporary name into the trash.
            if (Sys(TSafeStep::TrashRename, [&] { return ::rename(t.constData(), f.constData()); }) != 0) {
                const int error = errno;
                const TSafeResult why = StepFailure(TSafeStep::TrashRename, error, Quoted(target, entry.TrashedPath));
                if (RenameFlagsStep(TSafeStep::Rename, t, o, RENAME_EXCHANGE) == 0)
                    return failed(why);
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
        } else if (!NoReplaceUnsupported(errno)) {
            return failed(StepFailure(TSafeStep::Rename, errno, Quoted(temp, target)));
        } else {
            // Neither: the original goes to the trash (with its information already written), then
            // the new file takes its name as any new name is placed where these features are
            // missing (a name of our own made exclusively, then a rename over it); if that fails the
            // original comes back the same way.
            if (Sys(TSafeStep::TrashRename, [&] { return ::rename(o.constData(), f.constData()); }) != 0)
                return failed(StepFailure(TSafeStep::TrashRename, errno, Quoted(target, entry.TrashedPath)));
            if (TSafeResult placed = PlaceNoReplace(temp, target); !placed.Ok()) {
                if (PlaceNoReplace(entry.TrashedPath, target).Ok())
                    return failed(placed);
                // The original could not come back: it stays in the trash, and so does the new file.
                TSafeResult lost = placed;
                lost.Status = TSafeStatus::Failed;
                lost.Message = QStringLiteral("「%1」の元のファイルはごみ箱の「%2」に、新しいファイルは「%3」にあります（%4）。")
                                   .arg(targetName, entry.TrashedPath, temp, placed.Message);
                lost.OriginalAt = entry.TrashedPath;
                lost.NewAt = temp;
                lost.Changed = true;
                return lost;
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

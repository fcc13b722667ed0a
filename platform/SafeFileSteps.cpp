// The steps the units of the safe file layer share (SafeFileSteps.h): system calls open to the
// tests' fault hook, flushes, and the checked ways a name is given, taken or exchanged.
#include "platform/SafeFile.h"
#include "platform/SafeFileSteps.h"
#include "platform/TempFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace safe_file {

namespace {

// Exchanges of names in a row, each bringing out another program's file, before the layer gives up
// putting things back (a program renaming files in the folder without pause).
constexpr int kExchangeRounds = 16;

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

bool SameInode(const struct stat& st, const TSafeFileId& id)
{
    return static_cast<quint64>(st.st_dev) == id.Device && static_cast<quint64>(st.st_ino) == id.Inode;
}

} // namespace


int Fault(TSafeStep step)
{
    if (!SafeFileFaultHook)
        return 0;
    const int error = SafeFileFaultHook(step);
    if (error == kSafeFileStop)
        throw TStopped{step};
    return error;
}

QByteArray Enc(const QString& path)
{
    return QFile::encodeName(path);
}

TAt::TAt(const QString& path) : Name(Enc(path)), Shown(path) {}

TAt::TAt(int dir, const QString& name, const QString& shown) : Dir(dir), Name(Enc(name)), Shown(shown) {}

// A hard link, as a step; fails as the file system would where the tests took links away.
int LinkStep(TSafeStep step, const TAt& from, const TAt& to)
{
    return Sys(step, [&] {
        if (!SafeFileSystemForTests.HardLinks) {
            errno = EPERM;
            return -1;
        }
        return ::linkat(from.Dir, from.Name.constData(), to.Dir, to.Name.constData(), 0);
    });
}

// A rename with flags (no-replace, exchange), as a step; fails as the file system would where the
// tests took the flags away.
int RenameFlagsStep(TSafeStep step, const TAt& from, const TAt& to, unsigned flags)
{
    return Sys(step, [&] {
        if (!SafeFileSystemForTests.RenameFlags) {
            errno = EINVAL;
            return -1;
        }
        return ::renameat2(from.Dir, from.Name.constData(), to.Dir, to.Name.constData(), flags);
    });
}

// A plain rename (one that replaces what is at To), as a step.
int RenameStep(TSafeStep step, const TAt& from, const TAt& to)
{
    return Sys(step, [&] { return ::renameat(from.Dir, from.Name.constData(), to.Dir, to.Name.constData()); });
}

// Clean-up after a failure: never reported, never faulted.
void Remove(const TAt& at)
{
    if (!at.Name.isEmpty())
        ::unlinkat(at.Dir, at.Name.constData(), 0);
}

QString Absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

// The file a name stands for, by the path that has no symbolic link on its way: a link to the file
// is followed, so that a rewrite replaces the file and not the link, and two moments' paths of one
// name compare equal only while they lead to the same place (a folder on the way replaced by a link
// changes it).
QString Resolve(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    return target.isEmpty() ? Absolute(path) : target;
}

QString FolderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

namespace {

// The file Name in Dir (not followed), open for reading without waiting, for its mark to be set or
// taken off; -1 when it cannot be opened.
int OpenForMark(const TAt& at)
{
    return ::openat(at.Dir, at.Name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

} // namespace

TWriteWatch::TWriteWatch(const QString& path, const TSafeFileId& expected)
{
    // A broken lease is told to its holder by SIGIO, whose default would end the program; the layer
    // asks for the state instead, so the signal is ignored (nothing else here uses it).
    static const bool quiet = [] {
        struct sigaction now {};
        if (::sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
            ::signal(SIGIO, SIG_IGN);
        return true;
    }();
    (void)quiet;
    if (!expected.Valid())
        return;
    m_fd = ::open(Enc(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !SameInode(st, expected)) {
        Release();
        return;
    }
    m_held = ::fcntl(m_fd, F_SETLEASE, F_RDLCK) == 0;
    if (!m_held) {
        // The system refuses a read lease on a file that is open for writing: a program is at work
        // on it now, and what it writes next would land in the file after every check.
        m_writerAtWork = errno == EAGAIN;
        Release();
    }
}

TWriteWatch::~TWriteWatch()
{
    Release();
}

bool TWriteWatch::Broken() const
{
    return m_held && ::fcntl(m_fd, F_GETLEASE) != F_RDLCK;
}

void TWriteWatch::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_held = false;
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

// Adds Note to the message of the done call R, on a line of its own.
void AddNote(TSafeResult& r, const QString& note)
{
    r.Message = r.Message.isEmpty() ? note : r.Message + QLatin1Char('\n') + note;
}

// A call done (Done) that left a file under the layer's own name Own, which it meant to remove: the
// file is marked as one of this program's left-overs, so that a later clearing of the folder takes
// it, and the result names it (OriginalAt) and says so (Note), so that nobody takes it for a
// temporary file of no worth before then.
TSafeResult LeftUnder(TSafeResult done, const QString& own, const QString& note)
{
    MarkAsTempFile(own);
    AddNote(done, note);
    done.OriginalAt = own;
    return done;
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

// Makes the complete temporary file ready to take a user's file's place: Model's owner (as Owner
// says), Model's permissions (else the usual ones for a new file), Model's times (when KeepTime),
// then flushed with all of that. Failures name the file as ShownAs (the user's file the temporary
// file is for).
TSafeResult FinishTemp(const QString& temp, const struct stat* model, TOwnerRule owner, bool keepTime,
                       const QString& shownAs)
{
    const QString shown = Quoted(shownAs);
    TFd fd(Sys(TSafeStep::Open, [&] { return ::open(Enc(temp).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW); }));
    if (fd.get() < 0)
        return StepFailure(TSafeStep::Open, errno, shown);
    struct stat own {};
    if (::fstat(fd.get(), &own) != 0)
        return StepFailure(TSafeStep::Open, errno, shown);
    if (!S_ISREG(own.st_mode))
        return StepFailure(TSafeStep::Open, EINVAL, shown);
    if (model && owner != TOwnerRule::Own && (own.st_uid != model->st_uid || own.st_gid != model->st_gid)) {
        if (Sys(TSafeStep::Chown, [&] { return ::fchown(fd.get(), model->st_uid, model->st_gid); }) != 0) {
            // Only the superuser gives files away. A copy or a new name may be the user's own; a
            // replaced file keeps its owner or is not replaced. The group, the user keeps where the
            // user may (a folder's group otherwise, as for any new file).
            if (errno != EPERM)
                return StepFailure(TSafeStep::Chown, errno, shown);
            if (owner == TOwnerRule::Models && own.st_uid != model->st_uid)
                return OtherOwnerResult(shownAs, model->st_uid);
            ::fchown(fd.get(), static_cast<uid_t>(-1), model->st_gid);
        }
    }
    const mode_t mode = model ? (model->st_mode & 07777) : (0666 & ~Umask());
    if (Sys(TSafeStep::Chmod, [&] { return ::fchmod(fd.get(), mode); }) != 0)
        return StepFailure(TSafeStep::Chmod, errno, shown);
    if (model && keepTime) {
        const struct timespec times[2] = {model->st_atim, model->st_mtim};
        if (Sys(TSafeStep::SetTime, [&] { return ::futimens(fd.get(), times); }) != 0)
            return StepFailure(TSafeStep::SetTime, errno, shown);
    }
    if (Sys(TSafeStep::Sync, [&] { return ::fsync(fd.get()); }) != 0)
        return StepFailure(TSafeStep::Sync, errno, shown);
    return {};
}

// Marks the user's file at At, while it is still Expected, as the layer's own under the name Own that
// it is about to get (a name of the layer's own beside it, from where it is to be removed): a kill in
// between leaves a file that the clearing of left-overs knows. Whether it is marked (not on volumes
// without marks, nor on a file the process may not mark).
bool MarkOriginalAs(const TAt& at, const TSafeFileId& expected, const QString& own)
{
    const TFd fd(OpenForMark(at));
    struct stat st {};
    return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && SameInode(st, expected)
           && MarkAsTempFileNamed(fd.get(), QFileInfo(own).fileName());
}

// Takes that mark off the file at At again (it stays the user's, or it went to the trash).
void UnmarkOriginal(const TAt& at)
{
    const TFd fd(OpenForMark(at));
    if (fd.get() >= 0)
        UnmarkTempFile(fd.get());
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

// The id of what At names itself (a symbolic link not followed); not Valid when nothing is there.
TSafeFileId IdOfName(const TAt& at)
{
    struct stat st {};
    return ::fstatat(at.Dir, at.Name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? IdOf(st) : TSafeFileId{};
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

// Exchanges the layer's own name Own (holding the file Mine) with the user's name Target, until Own
// holds Wanted as it was (IsThatFile) or Mine again. Another file that comes out under Own's name (a
// program renamed files in the folder between the steps) goes back by a second exchange at once. On
// a failed exchange Out says what Own holds: Mine when the first one failed (nothing happened).
TSafeResult ExchangeFor(const QString& own, const QString& target, const TSafeFileId& wanted,
                        const TSafeFileId& mine, TOut& out)
{
    const TAt o(own), t(target);
    out = TOut::Mine;
    for (int round = 0; round < kExchangeRounds; ++round) {
        if (RenameFlagsStep(TSafeStep::Rename, o, t, RENAME_EXCHANGE) != 0)
            return StepFailure(TSafeStep::Rename, errno, Quoted(own, target));
        struct stat st {};
        const bool seen = ::lstat(o.Name.constData(), &st) == 0;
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

// Gives Source the name Dest unless Dest exists. A rename that refuses to replace where the file
// system has one; else a second name and the first removed; where there are no hard links either,
// Dest is first made as an empty file of our own (exclusively) and Source renamed over it. A user's
// Source (UserFile) loses its first name after a link only as a copied source does
// (RemoveCopiedSourceImpl, with the id the link left): SourceKept, with the file also at Dest, when
// the name came to refer to anything else meanwhile.
TSafeResult PlaceNoReplace(const TAt& source, const TAt& dest, bool userFile)
{
    if (RenameFlagsStep(TSafeStep::Rename, source, dest, RENAME_NOREPLACE) == 0)
        return {};
    if (errno == EEXIST)
        return ExistsResult(dest.Shown);
    if (!NoReplaceUnsupported(errno))
        return StepFailure(TSafeStep::Rename, errno, Quoted(source.Shown, dest.Shown));

    if (LinkStep(TSafeStep::Link, source, dest) == 0) {
        if (userFile) {
            // The link moved the status change time: the file is what Dest refers to now.
            TSafeResult removed = RemoveCopiedSourceImpl(source.Shown, IdOfName(dest));
            if (removed.Status == TSafeStatus::Failed)
                Remove(dest);
            return removed;
        }
        if (Sys(TSafeStep::Unlink, [&] { return ::unlinkat(source.Dir, source.Name.constData(), 0); }) != 0) {
            const int error = errno;
            Remove(dest);
            return StepFailure(TSafeStep::Unlink, error, Quoted(source.Shown));
        }
        return {};
    }
    if (errno == EEXIST)
        return ExistsResult(dest.Shown);
    if (!NoHardLinks(errno))
        return StepFailure(TSafeStep::Link, errno, Quoted(source.Shown, dest.Shown));

    const int reserved = Sys(TSafeStep::Rename, [&] {
        return ::openat(dest.Dir, dest.Name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    });
    if (reserved < 0)
        return errno == EEXIST ? ExistsResult(dest.Shown)
                               : StepFailure(TSafeStep::Rename, errno, Quoted(source.Shown, dest.Shown));
    ::close(reserved);
    if (RenameStep(TSafeStep::Rename, source, dest) != 0) {
        const int error = errno;
        Remove(dest);
        return StepFailure(TSafeStep::Rename, error, Quoted(source.Shown, dest.Shown));
    }
    return {};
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
    if (IsWriteProtected(target, st) && !options.AllowProtected)
        return ProtectedResult(target);
    return {};
}

// Renames the user's file at Target to the free name Aside (reserved by the layer, or claimed in the
// trash), as the step Step, and checks that what came out is Expected (IsThatFile). Ok: it is, and
// Target's name is free. Else Changed, and what came out has gone back to Target's name, or, when it
// could not, stays at Aside (Stranded set). With ToRemove (a file that is to be removed from there,
// whatever happens next: a copied source) it carries the layer's mark under that name first
// (MarkOriginalAs), taken off again when it does not go; a file that may still have to come back
// (the original of a replacement, until the new file is in place) is not marked, so that nothing
// clears it meanwhile.
TSafeResult MoveAside(const QString& target, const TAt& aside, TSafeStep step, const TSafeFileId& expected,
                      bool& stranded, bool toRemove)
{
    stranded = false;
    const bool marked = toRemove && MarkOriginalAs(target, expected, aside.Shown);
    if (RenameStep(step, target, aside) != 0) {
        const int error = errno;
        if (marked)
            UnmarkOriginal(target);
        return StepFailure(step, error, Quoted(target, aside.Shown));
    }
    struct stat st {};
    if (Sys(TSafeStep::Open, [&] { return ::fstatat(aside.Dir, aside.Name.constData(), &st, AT_SYMLINK_NOFOLLOW); }) == 0
        && IsThatFile(st, expected))
        return {};
    stranded = !PlaceNoReplace(aside, target).Ok();
    return ChangedResult(target);
}

} // namespace safe_file

using namespace safe_file;

bool IsWriteProtected(const QString& path, const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    if (::faccessat(AT_FDCWD, Enc(path).constData(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    return errno == EACCES || errno == EPERM;
}

TSafeFileId FileIdOf(const QString& path)
{
    struct stat st {};
    if (::stat(Enc(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return IdOf(st);
}

// The freedesktop trash: the trash of a file's own volume, a name claimed in it by its information
// file, and the file renamed into it, never copied (see SafeFile.h).
#include "platform/SafeFile.h"
#include "platform/SafeFileSteps.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace safe_file;

namespace {

constexpr int kTrashNameAttempts = 1000;

QString FileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString TrashFiles(const QString& trash)
{
    return trash + QStringLiteral("/files");
}

QString TrashInfoFolder(const QString& trash)
{
    return trash + QStringLiteral("/info");
}

// Who a trash folder must belong to: anyone (the home trash, under the user's own data folder), or
// this user (a volume's trash, where other users may make folders too).
enum class TOwner { Any, User };

// A trash held open: its "files" and "info" folders, each checked through the descriptor it is then
// used by. A folder on the way that is swapped for a link or another folder after the check (a
// volume whose top anyone may write) redirects nothing: the information file is written and the
// file moved relative to these descriptors.
struct TTrashDirs {
    TFd Files;
    TFd Info;
    QString Folder;     // the trash, as messages and results name it
    QString Topdir;     // empty for the home trash (Path is then absolute)
};

// Opens the folder Name in Dir (made with mode 0700 when missing and Create), a real folder unless
// FollowLinks (the user's own data folder may be a link), checked by its descriptor: with Owner
// User a folder that another user owns is refused (EPERM), for what is put in it would be theirs
// to remove.
bool OpenFolderAt(int dir, const QByteArray& name, bool create, bool followLinks, TOwner owner, TFd& out)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    int fd = ::openat(dir, name.constData(), flags);
    if (fd < 0 && errno == ENOENT && create) {
        if (::mkdirat(dir, name.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        fd = ::openat(dir, name.constData(), flags);
    }
    if (fd < 0) {
        if (errno == ELOOP)
            errno = ENOTDIR; // a link where a folder must be
        return false;
    }
    out.reset(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (owner == TOwner::User && st.st_uid != ::getuid()) {
        errno = EPERM;
        return false;
    }
    return true;
}

// The trash Name in Dir with its "files" and "info" (Folder: its path).
bool OpenTrashAt(int dir, const QByteArray& name, const QString& folder, bool create, bool followLinks, TOwner owner,
                 TTrashDirs& dirs)
{
    TFd trash;
    if (!OpenFolderAt(dir, name, create, followLinks, owner, trash)
        || !OpenFolderAt(trash.get(), "files", create, followLinks, owner, dirs.Files)
        || !OpenFolderAt(trash.get(), "info", create, followLinks, owner, dirs.Info))
        return false;
    dirs.Folder = folder;
    return true;
}

// Makes every missing folder of Path (mode 0700).
bool EnsurePath(const QString& path)
{
    const QString parent = FolderOf(path);
    if (parent != path && !QFileInfo::exists(parent) && !EnsurePath(parent))
        return false;
    TFd fd;
    return OpenFolderAt(AT_FDCWD, Enc(path), true, true, TOwner::Any, fd);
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

// The trash of the volume mounted at Topdir, held open (see VolumeTrashFolder); errno EPERM and
// Refused set when the only one there is another user's.
bool OpenVolumeTrash(const QString& topdirName, bool create, TTrashDirs& dirs, QString* refused)
{
    QString topdir = topdirName;
    while (topdir.size() > 1 && topdir.endsWith(QLatin1Char('/')))
        topdir.chop(1);
    const QString base = topdir == QLatin1String("/") ? QString() : topdir;
    const QByteArray uid = QByteArray::number(::getuid());
    // The mount point itself, where a folder linked to it led (a picture reached through a link to
    // a card); the names in the trash's information keep the path as the user reached it.
    const QString real = QFileInfo(topdir).canonicalFilePath();
    TFd top(::open(Enc(real.isEmpty() ? topdir : real).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (top.get() < 0)
        return false;
    // A trash that is there but belongs to someone else is passed over; when no other will do, the
    // caller is told which (errno EPERM).
    QString notOurs;
    const auto usable = [&](int dir, const QByteArray& name, const QString& folder) {
        if (OpenTrashAt(dir, name, folder, create, false, TOwner::User, dirs))
            return true;
        if (errno == EPERM && notOurs.isEmpty())
            notOurs = folder;
        return false;
    };
    TFd shared;
    struct stat st {};
    if (OpenFolderAt(top.get(), ".Trash", false, false, TOwner::Any, shared) && ::fstat(shared.get(), &st) == 0
        && (st.st_mode & S_ISVTX)
        && usable(shared.get(), uid, base + QStringLiteral("/.Trash/") + QString::fromLatin1(uid))) {
        dirs.Topdir = topdir;
        return true;
    }
    const QByteArray own = ".Trash-" + uid;
    if (usable(top.get(), own, base + QLatin1Char('/') + QString::fromLatin1(own))) {
        dirs.Topdir = topdir;
        return true;
    }
    if (refused)
        *refused = notOurs;
    if (!notOurs.isEmpty())
        errno = EPERM;
    return false;
}

// The trash on Path's own volume, held open (made when missing); errno set when there is none
// (EPERM: Refused names the trash that was passed over because another user owns it).
bool TrashFor(const QString& path, dev_t device, TTrashDirs& dirs, QString& refused)
{
    const QString home = HomeTrashFolder();
    dev_t homeDevice;
    if (DeviceOf(home, homeDevice) && homeDevice == device) {
        if (!(QFileInfo::exists(home) || EnsurePath(FolderOf(home)))
            || !OpenTrashAt(AT_FDCWD, Enc(home), home, true, true, TOwner::Any, dirs)) {
            if (!errno)
                errno = ENOTDIR;
            return false;
        }
        return true;
    }
    if (!OpenVolumeTrash(TopdirOf(path, device), true, dirs, &refused)) {
        if (!errno)
            errno = ENOTDIR;
        return false;
    }
    return true;
}

// The name a file is kept under in the trash: its own, from the second try on with a number before
// its extension. A name too long for its information file (the name and ".trashinfo" within the 255
// bytes a name may have) is shortened before the extension, at a whole character; the information
// file keeps the whole original path, from which the file is restored.
QString TrashCandidate(const QString& name, int n)
{
    constexpr qsizetype kNameBytes = 255;
    constexpr qsizetype kLongestExtension = 32;
    const qsizetype room = kNameBytes - qsizetype(sizeof ".trashinfo" - 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString base = dot > 0 ? name.left(dot) : name;
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (Enc(extension).size() > kLongestExtension) {
        base = name;
        extension.clear();
    }
    const QString tail = (n == 1 ? QString() : QLatin1Char('.') + QString::number(n)) + extension;
    const qsizetype left = room - Enc(tail).size();
    while (!base.isEmpty() && Enc(base).size() > left)
        base.chop(base.size() >= 2 && base.back().isLowSurrogate() ? 2 : 1);
    return base + tail;
}

// A name claimed in a trash held open: where the file goes (File, in "files") and its information
// file (Info, in "info"), with their paths for the result.
struct TTrashEntry {
    TTrashedFile Paths;
    TAt File{QString()};
    TAt Info{QString()};
};

// Claims a free name in the trash by creating its information file exclusively, written and
// flushed. Entry gets the names; nothing is left on failure.
TSafeResult WriteTrashInfo(const QString& path, const TTrashDirs& dirs, TTrashEntry& entry)
{
    QString original = path;
    if (!dirs.Topdir.isEmpty()) {
        const QString prefix = dirs.Topdir.endsWith(QLatin1Char('/')) ? dirs.Topdir : dirs.Topdir + QLatin1Char('/');
        if (original.startsWith(prefix))
            original = original.mid(prefix.size());
    }
    const QByteArray text = QByteArrayLiteral("[Trash Info]\nPath=") + QUrl::toPercentEncoding(Enc(original), "/")
                            + QByteArrayLiteral("\nDeletionDate=")
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1()
                            + '\n';
    const QString name = FileNameOf(path);
    const QString files = TrashFiles(dirs.Folder) + QLatin1Char('/');
    const QString infos = TrashInfoFolder(dirs.Folder) + QLatin1Char('/');
    for (int n = 1; n <= kTrashNameAttempts; ++n) {
        const QString candidate = TrashCandidate(name, n);
        const QString infoName = candidate + QStringLiteral(".trashinfo");
        const TAt file(dirs.Files.get(), candidate, files + candidate);
        const TAt info(dirs.Info.get(), infoName, infos + infoName);
        struct stat st {};
        if (::fstatat(file.Dir, file.Name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        TFd fd(Sys(TSafeStep::TrashInfo, [&] {
            return ::openat(info.Dir, info.Name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        }));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            return StepFailure(TSafeStep::TrashInfo, errno, Quoted(info.Shown));
        }
        const char* data = text.constData();
        qint64 left = text.size();
        int error = 0;
        while (left > 0 && !error) {
            ssize_t w;
            do
                w = ::write(fd.get(), data, static_cast<size_t>(left));
            while (w < 0 && errno == EINTR);
            if (w <= 0)
                error = w < 0 ? errno : EIO;
            else {
                data += w;
                left -= w;
            }
        }
        if (!error && ::fsync(fd.get()) != 0)
            error = errno;
        if (error) {
            fd.reset();
            Remove(info);
            return StepFailure(TSafeStep::TrashInfo, error, Quoted(info.Shown));
        }
        entry.Paths = {path, file.Shown, info.Shown};
        entry.File = file;
        entry.Info = info;
        return {};
    }
    return StepFailure(TSafeStep::TrashInfo, EEXIST, Quoted(infos + name));
}

// The trash of Path's volume, held open in Dirs, and a claimed name in it, after checking that the
// file's volume may be written and that the trash is on the file's device (a trash is never reached
// by copying).
TSafeResult PrepareTrash(const QString& path, const struct stat& st, TTrashDirs& dirs, TTrashEntry& entry)
{
    // A read-only mount says so, before any trash is looked for (a read-only view of a folder of the
    // home volume has the home trash's device, but no rename leaves it).
    struct statvfs volume {};
    if (::statvfs(Enc(FolderOf(path)).constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY)) {
        TSafeResult r = StepFailure(TSafeStep::TrashRename, EROFS, Quoted(path));
        r.Message += QStringLiteral("。ファイルは削除していません");
        return r;
    }
    QString refused;
    errno = 0;
    if (!TrashFor(path, st.st_dev, dirs, refused)) {
        if (errno == EPERM && !refused.isEmpty())
            return Outcome(TSafeStatus::Failed, TSafeStep::TrashInfo, EPERM,
                           QStringLiteral("「%1」のボリュームのごみ箱「%2」は他のユーザーのフォルダのため使えません。ファイルは削除していません")
                               .arg(path, refused));
        return StepFailure(TSafeStep::TrashInfo, errno, Quoted(path) + QStringLiteral("のごみ箱がありません"));
    }
    struct stat files {};
    if (::fstat(dirs.Files.get(), &files) != 0)
        return StepFailure(TSafeStep::TrashInfo, errno, Quoted(TrashFiles(dirs.Folder)));
    if (files.st_dev != st.st_dev)
        return StepFailure(TSafeStep::TrashRename, EXDEV, Quoted(path, dirs.Folder));
    return WriteTrashInfo(path, dirs, entry);
}

// Flushes the trash's "files" folder and Path's own after a move into the trash (What): done either
// way, Unsynced when one of them cannot be flushed.
TSafeResult TrashMoveSynced(const TTrashDirs& dirs, const QString& path, const QString& what)
{
    TSafeResult r;
    if (Sys(TSafeStep::SyncFolder, [&] { return ::fsync(dirs.Files.get()); }) != 0)
        r = Unsynced(StepFailure(TSafeStep::SyncFolder, errno, Quoted(TrashFiles(dirs.Folder))), what);
    if (!path.isEmpty())
        if (TSafeResult synced = SyncFolder(FolderOf(path)); !synced.Ok() && r.Status == TSafeStatus::Ok)
            r = Unsynced(synced, what);
    r.Changed = true;
    return r;
}

} // namespace

namespace safe_file {

// MoveToTrash; with Expected, only that file (IsThatFile) is sent: it is renamed into the trash in
// one step and checked there, and anything else goes back to its name (Changed).
TSafeResult MoveToTrashImpl(const QString& pathName, const TSafeOptions& options, TTrashedFile* trashed,
                            const TSafeFileId* expected)
{
    const QString path = Absolute(pathName);
    struct stat st {};
    if (TSafeResult r = LstatStep(path, st); !r.Ok())
        return Unchanged(r, pathName);
    if (IsWriteProtected(path, st) && !options.AllowProtected)
        return Unchanged(ProtectedResult(path), pathName);
    TTrashDirs dirs;
    TTrashEntry entry;
    if (TSafeResult r = PrepareTrash(path, st, dirs, entry); !r.Ok())
        return Unchanged(r, pathName);
    if (expected) {
        bool stranded = false;
        if (TSafeResult r = MoveAside(path, entry.File, TSafeStep::TrashRename, *expected, stranded); !r.Ok()) {
            // What came out that could not go back stays in the trash with its information.
            if (!stranded)
                Remove(entry.Info);
            return stranded ? Stranded(pathName, entry.Paths.TrashedPath, QString(), r) : Unchanged(r, pathName);
        }
    } else if (RenameStep(TSafeStep::TrashRename, path, entry.File) != 0) {
        const int error = errno;
        Remove(entry.Info);
        TSafeResult r = StepFailure(TSafeStep::TrashRename, error, Quoted(path, entry.Paths.TrashedPath));
        r.Message += QStringLiteral("。ファイルは削除していません");
        return Unchanged(r, pathName);
    }
    if (trashed)
        *trashed = entry.Paths;
    TSafeResult r = TrashMoveSynced(dirs, path, QStringLiteral("「%1」のごみ箱への移動").arg(pathName));
    r.OriginalAt = entry.Paths.TrashedPath;
    return r;
}

} // namespace safe_file

TSafeResult MoveToTrash(const QString& pathName, const TSafeOptions& options, TTrashedFile* trashed)
{
    return Guarded([&]() -> TSafeResult {
        return MoveToTrashImpl(pathName, options, trashed, nullptr);
    });
}

TSafeResult TrashAndReplaceWithTemp(const QString& temp, const QString& targetName, const TSafeOptions& options,
                                    TTrashedFile* trashed)
{
    return Guarded([&]() -> TSafeResult {
        const QString target = Resolve(targetName);
        struct stat st {};
        TSafeFileId expected;
        TSafeResult r = StartReplacement(temp, target, targetName, options, st, expected);
        TTrashDirs dirs;
        TTrashEntry entry;
        if (r.Ok())
            r = PrepareTrash(target, st, dirs, entry);
        TWriteWatch watch(target, expected);
        if (r.Ok() && watch.WriterAtWork())
            r = ChangedResult(targetName);
        if (r.Ok())
            r = CheckUnchanged(target, targetName, expected);
        const TAt& f = entry.File;
        // Everything back as it was: the original at its name, unmarked, no new file, nothing in the
        // trash.
        bool marked = false;
        const auto failed = [&](TSafeResult why) {
            Remove(entry.Info);
            Remove(temp);
            if (marked)
                UnmarkOriginal(target);
            return Unchanged(why, targetName);
        };
        if (!r.Ok())
            return failed(r);
        const TAt t(temp), o(target);
        const TSafeFileId mine = IdOfName(temp);
        // A second name in the trash of a file that is still at a name of its own goes again. A file
        // whose only name it has become (another program removed the other meanwhile) stays in the
        // trash with its information: false.
        const auto dropTrashLink = [&] {
            struct stat linked {};
            if (::fstatat(f.Dir, f.Name.constData(), &linked, AT_SYMLINK_NOFOLLOW) != 0 || linked.st_nlink > 1) {
                Remove(f);
                return true;
            }
            return false;
        };

        // Best: the original gains its name in the trash while it is still in place, then it and the
        // new file swap names in one step; without hard links the original goes from the temporary
        // name into the trash after the exchange.
        bool linked = false;
        int leftName = 0; // the error that kept the original's second name from going
        if (LinkStep(TSafeStep::Link, o, f) == 0) {
            struct stat inTrash {};
            linked = ::fstatat(f.Dir, f.Name.constData(), &inTrash, AT_SYMLINK_NOFOLLOW) == 0 && IsThatFile(inTrash, expected);
            if (!linked) {
                if (dropTrashLink())
                    return failed(ChangedResult(targetName));
                Remove(temp);
                return Unchanged(ChangedResult(targetName), targetName);
            }
        } else if (!NoHardLinks(errno)) {
            return failed(StepFailure(TSafeStep::Link, errno, Quoted(target, entry.Paths.TrashedPath)));
        }
        // After the exchange: the original back at its name and the new file at the temporary one,
        // undone for Why. Gives what to return, or nothing when the exchange back did not happen
        // (the caller goes on from where things are).
        const auto putBack = [&](TSafeResult why) -> std::optional<TSafeResult> {
            TOut back;
            const TSafeResult swapped = ExchangeFor(temp, target, mine, expected, back);
            if (back == TOut::Wanted) {
                if (linked && !dropTrashLink()) {
                    Remove(temp);
                    return Unchanged(ChangedResult(targetName), targetName);
                }
                return failed(why);
            }
            if (back == TOut::Other) {
                if (!linked)
                    Remove(entry.Info);
                return Stranded(targetName, temp, QString(), swapped);
            }
            return std::nullopt;
        };
        // The original, bound for the temporary file's name on its way out (and the trash), is marked
        // for that name first, so that a kill in between leaves nothing the clearing of left-overs
        // does not know.
        marked = MarkOriginalAs(target, expected, temp);
        TOut out;
        r = ExchangeFor(temp, target, expected, mine, out);
        if (out == TOut::Wanted && watch.Broken()) {
            // Opened for writing by another program in that moment: the original goes back to its
            // name before that program's open goes on, so that the edit lands in it. If it could not
            // go back, the trash takes it as planned, the edit landing in it there.
            if (std::optional<TSafeResult> done = putBack(ChangedResult(targetName)))
                return *done;
        }
        if (out != TOut::Mine)
            watch.Release();
        if (out == TOut::Other) {
            if (!linked)
                Remove(entry.Info); // nothing went into the trash
            return Stranded(targetName, temp, targetName, r);
        }
        if (out == TOut::Wanted) {
            if (linked) {
                // Its other name is in the trash; this one goes.
                if (Sys(TSafeStep::Unlink, [&] { return ::unlink(t.Name.constData()); }) != 0)
                    leftName = errno;
            } else if (RenameStep(TSafeStep::TrashRename, t, f) != 0) {
                const int error = errno;
                const TSafeResult why = StepFailure(TSafeStep::TrashRename, error, Quoted(target, entry.Paths.TrashedPath));
                if (std::optional<TSafeResult> done = putBack(why))
                    return *done;
                // The original is now under the temporary name, the new file in place: the
                // temporary file must not be removed, by us or by the caller.
                Remove(entry.Info);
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
            if (TSafeResult aside = MoveAside(target, f, TSafeStep::TrashRename, expected, stranded); !aside.Ok()) {
                if (!stranded)
                    return failed(aside);
                // Someone else's file is in the trash in its place, with its information.
                Remove(temp);
                return Stranded(targetName, entry.Paths.TrashedPath, QString(), aside);
            }
            if (watch.Broken() && PlaceNoReplace(f, target).Ok())
                return failed(ChangedResult(targetName)); // opened for writing as it left: it is back
            watch.Release();
            if (TSafeResult placed = PlaceNoReplace(temp, target); !placed.Ok()) {
                if (PlaceNoReplace(f, target).Ok())
                    return failed(placed);
                // The original could not come back: it stays in the trash, and so does the new file.
                return NeitherPlaced(placed, targetName, entry.Paths.TrashedPath, temp, QStringLiteral("ごみ箱の"));
            }
        }
        // In the trash, the original is the user's again: the mark it carried for the way goes.
        if (marked)
            UnmarkOriginal(f);
        const TSafeResult trashSynced = TrashMoveSynced(dirs, QString(), QString());
        r = Placed(target, entry.Paths.TrashedPath, targetName);
        if (trashSynced.Status == TSafeStatus::Unsynced && r.Status == TSafeStatus::Ok) {
            TSafeResult note = Unsynced(trashSynced, QStringLiteral("「%1」の元のファイルのごみ箱への移動").arg(targetName));
            note.OriginalAt = r.OriginalAt;
            note.NewAt = r.NewAt;
            note.Changed = true;
            r = note;
        }
        if (leftName) {
            // The original is in the trash all the same, and also still here under a second name
            // (not marked for clearing: the mark would go with the file if it came back from the
            // trash). The message names it.
            const QString note = QStringLiteral("「%1」の元のファイルはごみ箱に移しましたが、その別名「%2」を削除できませんでした（%3）。")
                                     .arg(targetName, temp, SystemErrorText(leftName));
            AddNote(r, note);
        }
        if (trashed)
            *trashed = entry.Paths;
        return r;
    });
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

QString VolumeTrashFolder(const QString& topdir, bool create, QString* refused)
{
    TTrashDirs dirs;
    return OpenVolumeTrash(topdir, create, dirs, refused) ? dirs.Folder : QString();
}

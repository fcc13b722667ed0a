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

// A folder of our own (made with mode 0700 when missing), not a symbolic link. With FollowLinks a
// symbolic link to a folder will do (the user's own data folder may be one). With Owner User a
// folder that another user owns is refused (EPERM): what is put in it would be theirs to remove.
bool EnsureFolder(const QString& path, bool create, bool followLinks = false, TOwner owner = TOwner::Any)
{
    const QByteArray name = Enc(path);
    const auto examine = [&](struct stat& st) {
        return followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st);
    };
    const auto usable = [&](const struct stat& st) {
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        if (owner == TOwner::User && st.st_uid != ::getuid()) {
            errno = EPERM;
            return false;
        }
        return true;
    };
    struct stat st {};
    if (examine(st) == 0)
        return usable(st);
    if (!create || errno != ENOENT)
        return false;
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return examine(st) == 0 && usable(st);
}

bool EnsureTrash(const QString& trash, bool create, bool followLinks = false, TOwner owner = TOwner::Any)
{
    return EnsureFolder(trash, create, followLinks, owner) && EnsureFolder(TrashFiles(trash), create, followLinks, owner)
           && EnsureFolder(TrashInfoFolder(trash), create, followLinks, owner);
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

// The trash on Path's own volume (made when missing); errno set when there is none (EPERM: Place's
// Folder names the trash that was passed over because another user owns it).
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
    QString refused;
    const QString trash = VolumeTrashFolder(topdir, true, &refused);
    if (trash.isEmpty()) {
        if (!errno)
            errno = ENOTDIR;
        place = {refused, topdir};
        return false;
    }
    place = {trash, topdir};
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
    if (!TrashFor(path, st.st_dev, place)) {
        if (errno == EPERM && !place.Folder.isEmpty())
            return Outcome(TSafeStatus::Failed, TSafeStep::TrashInfo, EPERM,
                           QStringLiteral("「%1」のボリュームのごみ箱「%2」は他のユーザーのフォルダのため使えません。ファイルは削除していません")
                               .arg(path, place.Folder));
        return StepFailure(TSafeStep::TrashInfo, errno, Quoted(path) + QStringLiteral("のごみ箱がありません"));
    }
    struct stat files {};
    if (::stat(Enc(TrashFiles(place.Folder)).constData(), &files) != 0)
        return StepFailure(TSafeStep::TrashInfo, errno, Quoted(TrashFiles(place.Folder)));
    if (files.st_dev != st.st_dev)
        return StepFailure(TSafeStep::TrashRename, EXDEV, Quoted(path, place.Folder));
    return WriteTrashInfo(path, place, entry);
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
    if (IsProtected(st) && !options.AllowProtected)
        return Unchanged(ProtectedResult(path), pathName);
    TTrashedFile entry;
    if (TSafeResult r = PrepareTrash(path, st, entry); !r.Ok())
        return Unchanged(r, pathName);
    if (expected) {
        bool stranded = false;
        if (TSafeResult r = MoveAside(path, entry.TrashedPath, TSafeStep::TrashRename, *expected, stranded); !r.Ok()) {
            // What came out that could not go back stays in the trash with its information.
            if (!stranded)
                Remove(entry.InfoPath);
            return stranded ? Stranded(pathName, entry.TrashedPath, QString(), r) : Unchanged(r, pathName);
        }
    } else {
        const QByteArray from = Enc(path), to = Enc(entry.TrashedPath);
        if (Sys(TSafeStep::TrashRename, [&] { return ::rename(from.constData(), to.constData()); }) != 0) {
            const int error = errno;
            Remove(entry.InfoPath);
            TSafeResult r = StepFailure(TSafeStep::TrashRename, error, Quoted(path, entry.TrashedPath));
            r.Message += QStringLiteral("。ファイルは削除していません");
            return Unchanged(r, pathName);
        }
    }
    if (trashed)
        *trashed = entry;
    TSafeResult r = MovedAndSynced({FolderOf(entry.TrashedPath), FolderOf(path)},
                                   QStringLiteral("「%1」のごみ箱への移動").arg(pathName));
    r.OriginalAt = entry.TrashedPath;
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
        TTrashedFile entry;
        if (r.Ok())
            r = PrepareTrash(target, st, entry);
        TWriteWatch watch(target, expected);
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
        int leftName = 0; // the error that kept the original's second name from going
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
                    Remove(entry.InfoPath);
                return Stranded(targetName, temp, QString(), swapped);
            }
            return std::nullopt;
        };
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
                Remove(entry.InfoPath); // nothing went into the trash
            return Stranded(targetName, temp, targetName, r);
        }
        if (out == TOut::Wanted) {
            if (linked) {
                // Its other name is in the trash; this one goes.
                if (Sys(TSafeStep::Unlink, [&] { return ::unlink(t.constData()); }) != 0)
                    leftName = errno;
            } else if (Sys(TSafeStep::TrashRename, [&] { return ::rename(t.constData(), f.constData()); }) != 0) {
                const int error = errno;
                const TSafeResult why = StepFailure(TSafeStep::TrashRename, error, Quoted(target, entry.TrashedPath));
                if (std::optional<TSafeResult> done = putBack(why))
                    return *done;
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
            if (watch.Broken() && PlaceNoReplace(entry.TrashedPath, target).Ok())
                return failed(ChangedResult(targetName)); // opened for writing as it left: it is back
            watch.Release();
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
        if (leftName) {
            // The original is in the trash all the same, and also still here under a second name
            // (not marked for clearing: the mark would go with the file if it came back from the
            // trash). The message names it.
            const QString note = QStringLiteral("「%1」の元のファイルはごみ箱に移しましたが、その別名「%2」を削除できませんでした（%3）。")
                                     .arg(targetName, temp, SystemErrorText(leftName));
            AddNote(r, note);
        }
        if (trashed)
            *trashed = entry;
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

QString VolumeTrashFolder(const QString& topdirName, bool create, QString* refused)
{
    QString topdir = topdirName;
    while (topdir.size() > 1 && topdir.endsWith(QLatin1Char('/')))
        topdir.chop(1);
    const QString base = topdir == QLatin1String("/") ? QString() : topdir;
    const QString uid = QString::number(::getuid());
    const QString shared = base + QStringLiteral("/.Trash");
    // A trash that is there but belongs to someone else is passed over; when no other will do, the
    // caller is told which (errno EPERM).
    QString notOurs;
    const auto usable = [&](const QString& own) {
        if (EnsureTrash(own, create, false, TOwner::User))
            return true;
        if (errno == EPERM && notOurs.isEmpty())
            notOurs = own;
        return false;
    };
    struct stat st {};
    if (::lstat(Enc(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString own = shared + QLatin1Char('/') + uid;
        if (usable(own))
            return own;
    }
    const QString own = base + QStringLiteral("/.Trash-") + uid;
    if (usable(own))
        return own;
    if (refused)
        *refused = notOurs;
    errno = notOurs.isEmpty() ? errno : EPERM;
    return QString();
}

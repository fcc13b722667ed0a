// Verified copies: the copy is written to a temporary file, flushed, read back and compared with
// its source before it takes its name (see SafeFile.h).
#include "platform/SafeFile.h"
#include "platform/SafeFileSteps.h"
#include "platform/UserFile.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safe_file {

namespace {

// Errors of a kernel copy that come from the side written to.
bool IsWriteError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EROFS; }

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

// Copies all of From into To (a temporary file, written from its start, for the file Dest, which
// failures name). The kernel moves the bytes where it can (no trip through this process); what it
// cannot move is read and written here.
TSafeResult CopyData(int from, const QString& source, int to, const QString& dest)
{
    off_t offset = 0;
    struct stat st {};
    if (::fstat(from, &st) == 0 && S_ISREG(st.st_mode)) {
        while (offset < st.st_size) {
            if (const int error = Fault(TSafeStep::Copy))
                return StepFailure(TSafeStep::Copy, error, Quoted(source));
            if (const int error = Fault(TSafeStep::Write))
                return StepFailure(TSafeStep::Write, error, Quoted(dest));
            ssize_t n;
            do
                n = ::sendfile(to, from, &offset, static_cast<size_t>(std::min<qint64>(kChunk, st.st_size - offset)));
            while (n < 0 && errno == EINTR);
            if (n < 0 && offset == 0 && (errno == EINVAL || errno == ENOSYS))
                break; // not between these files: read and written below
            if (n < 0) {
                const int error = errno;
                return IsWriteError(error) ? StepFailure(TSafeStep::Write, error, Quoted(dest))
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
        if (TSafeResult r = WriteAllImpl(to, dest, buffer.constData(), n); !r.Ok())
            return r;
        offset += n;
    }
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

} // namespace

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
    TSafeResult r = CopyData(from.get(), source, to.get(), dest);
    to.reset();
    if (r.Ok())
        r = FinishTemp(temp.Path, &st, keepOwner ? TOwnerRule::ModelsIfAllowed : TOwnerRule::Own, true, dest);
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

// CopyReplacing, and with Move MoveReplacing (see SafeFile.h).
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
    const QString resolved = Resolve(targetName);
    TTempFile temp;
    TSafeResult r = CreateTempBesideImpl(targetName, QStringLiteral(".orvi-"), temp);
    if (!r.Ok())
        return Unchanged(r, sourceName);
    TFd to(temp.Fd);
    r = CopyData(from.get(), source, to.get(), targetName);
    if (r.Ok()) {
        // The copy gets the source's modification time, as a new copy would.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (Sys(TSafeStep::SetTime, [&] { return ::futimens(to.get(), times); }) != 0)
            r = StepFailure(TSafeStep::SetTime, errno, Quoted(temp.Path));
    }
    to.reset();
    // The target's name leads elsewhere now (a folder on the way renamed or replaced by a link): the
    // copy is not where the name leads, and what is there is not the file the user chose to replace.
    if (r.Ok() && Resolve(targetName) != resolved)
        r = ChangedResult(targetName);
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

} // namespace safe_file

using namespace safe_file;

TSafeResult CopyToTemp(int from, const QString& source, const TTempFile& temp)
{
    return Guarded([&]() -> TSafeResult {
        const TSafeResult r = CopyData(from, source, temp.Fd, ShownAs(temp.Path));
        return r.Ok() ? CompareCopy(from, source, temp.Path) : r;
    });
}

TSafeResult CopyNoReplace(const QString& source, const QString& dest)
{
    return Guarded([&]() -> TSafeResult {
        TSafeResult r = CopyVerified(Absolute(source), Absolute(dest), false);
        r.OriginalAt = source;
        r.NewAt = r.Ok() ? dest : QString();
        r.Changed = r.Ok();
        return r;
    });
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
    return Guarded([&]() -> TSafeResult {
        return ReplaceByCopy(source, target, options, false);
    });
}

// New content in place of a user's file, or under a new name: temporary files beside the target,
// written in full, flushed, and put in place by one checked exchange of names (see SafeFile.h).
#include "platform/SafeFile.h"
#include "platform/SafeFileSteps.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace safe_file {

namespace {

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

// What Temp was made beside; forgotten once asked.
std::optional<TBeside> TakeBeside(const QString& temp)
{
    const std::lock_guard lock(g_besideLock);
    const auto it = std::find_if(g_besides.begin(), g_besides.end(), [&](const TBeside& b) { return b.Temp == temp; });
    if (it == g_besides.end())
        return std::nullopt;
    const TBeside beside = *it;
    g_besides.erase(it);
    return beside;
}

} // namespace

// The user's file that Temp was made beside (CreateTempBeside), as failures name it; else Temp.
QString ShownAs(const QString& temp)
{
    const std::lock_guard lock(g_besideLock);
    const auto it = std::find_if(g_besides.begin(), g_besides.end(), [&](const TBeside& b) { return b.Temp == temp; });
    return it == g_besides.end() ? temp : it->Target;
}

namespace {

// The file Target (resolved now) is to be while it is replaced by Temp: what it was when Temp was
// made beside it, else what it is at the start of the call (St). Not Valid when Temp was made beside
// another file than the one the name leads to now (a link put in the file's place, a link re-pointed
// or taken away, a folder on the way given to another): the new content was made from that other
// file, so nothing is to be replaced.
TSafeFileId ExpectedTarget(const QString& temp, const QString& target, const struct stat& st)
{
    const std::optional<TBeside> beside = TakeBeside(temp);
    if (!beside)
        return IdOf(st);
    return beside->Target == target ? beside->Id : TSafeFileId{};
}

// The replaced original, out of its place under the layer's own name Own, goes; the call is done.
// A removal that fails leaves it there, which loses nothing: the result names it (LeftUnder).
TSafeResult DropOriginal(const QString& own, const QString& target, const QString& targetName)
{
    const int error = Sys(TSafeStep::Unlink, [&] { return ::unlink(Enc(own).constData()); }) == 0 ? 0 : errno;
    TSafeResult r = Placed(target, QString(), targetName);
    if (error)
        r = LeftUnder(r, own, QStringLiteral("「%1」は新しい内容に置き換えましたが、元のファイルを削除できず、「%2」に残っています（%3）。")
                                  .arg(targetName, own, SystemErrorText(error)));
    return r;
}

// The original, just exchanged out of Target's name for the new file Made (under the layer's own
// name Own), was opened for writing by another program in that moment (TWriteWatch): it goes back to
// its name before the program's open goes on, so that the edit lands in it, and nothing is replaced
// (Changed). Should the exchange back fail, the original stays whole under Own, which the result
// names, and the new content is in place.
TSafeResult PutBackForWriter(const QString& own, const QString& target, const QString& targetName,
                             const TSafeFileId& made, const TSafeFileId& original)
{
    TOut back;
    const TSafeResult swapped = ExchangeFor(own, target, made, original, back);
    if (back == TOut::Wanted) {
        Remove(own);
        UnmarkOriginal(target);
        return Unchanged(ChangedResult(targetName), targetName);
    }
    if (back == TOut::Other)
        return Stranded(targetName, own, QString(), swapped);
    TSafeResult r = Placed(target, own, targetName);
    const QString note = QStringLiteral("「%1」は新しい内容に置き換えましたが、その間に他のプログラムが元のファイルに書き込もうとしたため、元のファイルは削除せず「%2」に残しました（%3）。")
                             .arg(targetName, own, swapped.Message);
    AddNote(r, note);
    return r;
}

// ReplaceWithTemp where the volume cannot exchange names: the original goes to a name of the
// layer's own beside it (reserved first), is checked there, and the new file takes the free name as
// any new name is placed; the original then goes. What came out that is not the original goes back,
// and so does the original when the new file cannot be placed or was opened for writing as it left
// its name (Watch).
TSafeResult ReplaceAside(const QString& temp, const QString& target, const QString& targetName,
                         const TSafeFileId& expected, TWriteWatch& watch)
{
    QString aside;
    TSafeResult r = ReserveName(FolderOf(target), TSafeStep::Rename, aside);
    bool stranded = false;
    if (r.Ok())
        r = MoveAside(target, aside, TSafeStep::Rename, expected, stranded);
    if (r.Ok() && watch.Broken()) {
        // Opened for writing as it left its name: back it goes, for the edit to land in it.
        stranded = !PlaceNoReplace(aside, target).Ok();
        r = ChangedResult(targetName);
    }
    watch.Release();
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
    // The new file is in place: the original is now the layer's to remove, and marked so.
    MarkOriginalAs(aside, expected, aside);
    return DropOriginal(aside, target, targetName);
}

} // namespace

namespace {

// Every this many bytes written, the write-out of those just written to the disk is started: the
// flush that ends every write then waits for the last of them only, not for the whole file.
constexpr off_t kWriteOutBytes = off_t(8) << 20;

// Starts writing out to the disk the whole windows of kWriteOutBytes that the N bytes just written
// up to End completed; the write does not wait for it.
void StartWriteOut(int fd, off_t end, ssize_t n)
{
    const off_t windowEnd = end / kWriteOutBytes * kWriteOutBytes;
    if (end < 0 || windowEnd <= end - n)
        return;
    const off_t from = std::max<off_t>(0, std::min(windowEnd - kWriteOutBytes, end - n));
    ::sync_file_range(fd, from, windowEnd - from, SYNC_FILE_RANGE_WRITE);
}

} // namespace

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
            return StepFailure(TSafeStep::Write, n < 0 ? errno : EIO, Quoted(ShownAs(path)));
        StartWriteOut(fd, ::lseek(fd, 0, SEEK_CUR), n);
        data += n;
        size -= n;
    }
    return {};
}

// The first steps of a replacement of Target (resolved) by the complete temporary file Temp: Target
// examined (St) and found a regular file that may be replaced, Expected the file it is to be while
// it is replaced (what it was when Temp was made beside it, else what it is now; Changed, named by
// TargetName as the caller gave it, when the name now leads to another file than the one Temp was
// made beside), and Temp made ready to take its place (FinishTemp).
TSafeResult StartReplacement(const QString& temp, const QString& target, const QString& targetName,
                             const TSafeOptions& options, struct stat& st, TSafeFileId& expected)
{
    TSafeResult r = CheckTarget(target, options, st);
    expected = ExpectedTarget(temp, target, st);
    if (r.Ok() && !expected.Valid())
        r = ChangedResult(targetName);
    if (r.Ok())
        r = FinishTemp(temp, &st, TOwnerRule::Models, options.KeepModificationTime, targetName);
    return r;
}

TSafeResult ReplaceWithTempImpl(const QString& temp, const QString& targetName, const TSafeOptions& options)
{
    const QString target = Resolve(targetName);
    struct stat st {};
    TSafeFileId expected;
    TSafeResult r = StartReplacement(temp, target, targetName, options, st, expected);
    TWriteWatch watch(target, expected);
    if (r.Ok() && watch.WriterAtWork())
        r = ChangedResult(targetName);
    if (r.Ok())
        r = CheckUnchanged(target, targetName, expected);
    if (!r.Ok()) {
        Remove(temp);
        return Unchanged(r, targetName);
    }
    // The new file and whatever the name holds now swap names in one step; what came out is checked.
    // The original, bound for the temporary file's name and removal from there, is marked for it
    // first, so that a kill in between leaves nothing the clearing of left-overs does not know.
    const TSafeFileId made = IdOfName(temp);
    const bool marked = MarkOriginalAs(target, expected, temp);
    TOut out;
    r = ExchangeFor(temp, target, expected, made, out);
    if (out == TOut::Mine && marked)
        UnmarkOriginal(target);
    if (out == TOut::Wanted && watch.Broken())
        return PutBackForWriter(temp, target, targetName, made, expected);
    if (out == TOut::Wanted) {
        watch.Release();
        return DropOriginal(temp, target, targetName);
    }
    if (out == TOut::Other)
        return Stranded(targetName, temp, targetName, r);
    if (!r.Ok() && NoReplaceUnsupported(r.Error))
        return ReplaceAside(temp, target, targetName, expected, watch);
    Remove(temp);
    return Unchanged(r.Ok() ? ChangedResult(targetName) : r, targetName);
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

} // namespace safe_file

using namespace safe_file;

TSafeResult CreateTempBeside(const QString& target, const QString& prefix, TTempFile& temp)
{
    return Guarded([&]() -> TSafeResult {
        return CreateTempBesideImpl(target, prefix, temp);
    });
}

TSafeResult WriteAll(int fd, const QString& path, const char* data, qint64 size)
{
    return Guarded([&]() -> TSafeResult {
        return WriteAllImpl(fd, path, data, size);
    });
}

TSafeResult ReplaceWithTemp(const QString& temp, const QString& targetName, const TSafeOptions& options)
{
    return Guarded([&]() -> TSafeResult {
        return ReplaceWithTempImpl(temp, targetName, options);
    });
}

TSafeResult SaveTempAs(const QString& temp, const QString& destName, const QString& model, const TSafeOptions& options)
{
    return Guarded([&]() -> TSafeResult {
        TakeBeside(temp); // a new name: nothing is replaced
        const QString dest = Absolute(destName);
        struct stat st {};
        TSafeResult r;
        if (!model.isEmpty()) {
            if (Sys(TSafeStep::Open, [&] { return ::stat(Enc(model).constData(), &st); }) != 0)
                r = StepFailure(TSafeStep::Open, errno, Quoted(model));
        }
        if (r.Ok())
            r = FinishTemp(temp, model.isEmpty() ? nullptr : &st, TOwnerRule::ModelsIfAllowed,
                           options.KeepModificationTime, destName);
        if (r.Ok())
            r = PlaceNoReplace(temp, dest);
        if (!r.Ok()) {
            Remove(temp);
            return Unchanged(r, QString());
        }
        return Placed(dest, QString(), destName);
    });
}

TSafeResult WriteThroughTemp(const QString& target, bool replace,
                             const std::function<TSafeResult(const TTempFile& temp)>& fill)
{
    TTempFile temp;
    TSafeResult r = CreateTempBeside(target, QStringLiteral(".orvi-"), temp);
    if (!r.Ok())
        return r;
    r = fill(temp);
    ::close(temp.Fd);
    if (!r.Ok()) {
        if (r.Error != 0) // a stop (the tests' kill) leaves everything as it is
            ::unlink(Enc(temp.Path).constData());
        return Unchanged(r, replace ? target : QString());
    }
    return replace ? ReplaceWithTemp(temp.Path, target) : SaveTempAs(temp.Path, target, QString());
}

TSafeResult WriteFileSafely(const QString& target, const QByteArray& data, bool replace,
                            const std::atomic<bool>* abort, const std::function<void(qint64 written)>& written)
{
    return WriteThroughTemp(target, replace, [&](const TTempFile& temp) {
        const auto aborted = [&] { return abort && abort->load(); };
        TSafeResult r;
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
        return r;
    });
}

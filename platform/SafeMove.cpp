// Moves: a rename on one device, else a verified copy whose source is removed only while its name
// still refers to the file copied; and the batches' folder flushes (see SafeFile.h).
#include "platform/SafeFile.h"
#include "platform/SafeFileSteps.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace safe_file {

namespace {

// Flushes a folder where it can (whether it did).
bool SyncQuietly(const QString& folder)
{
    const TFd fd(::open(Enc(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

TSafeResult KeptSource(const QString& source)
{
    return Unchanged(Outcome(TSafeStatus::SourceKept, TSafeStep::Unlink, 0,
                             QStringLiteral("「%1」はコピーしましたが、その間に元の名前が別のファイルを指すようになった（または無くなった、書き換えられた）ため、元の名前のものは削除せずに残しました。")
                                 .arg(source)),
                     source);
}

} // namespace

// Removes Source when its name still refers to the file Copied, unchanged (see RemoveCopiedSource).
// OriginalAt: where the source is when it was not removed.
TSafeResult RemoveCopiedSourceImpl(const QString& source, const TSafeFileId& copied)
{
    TWriteWatch watch(source, copied);
    struct stat now {};
    const bool found = ::lstat(Enc(source).constData(), &now) == 0;
    if (!found && errno != ENOENT)
        return Unchanged(StepFailure(TSafeStep::Open, errno, Quoted(source)), source);
    // The very file, its content as copied, and nothing done to it since (its status change time).
    if (!found || !copied.Valid() || !S_ISREG(now.st_mode) || IdOf(now) != copied || watch.WriterAtWork())
        return KeptSource(source);
    // Out of its name in one step to a name of the layer's own, and checked there: another program's
    // rename between the look above and the removal leaves its file where it put it.
    QString aside;
    TSafeResult r = ReserveName(FolderOf(source), TSafeStep::Unlink, aside);
    bool stranded = false;
    if (r.Ok())
        r = MoveAside(source, aside, TSafeStep::Unlink, copied, stranded, true);
    if (stranded) {
        // Either another file came out under the layer's name and could not go back, or the folder
        // itself was renamed or moved in the moment between (nothing is at either name here now):
        // then the source is still whole, under the layer's name, in the folder where it went.
        struct stat there {};
        const bool folderMoved = ::lstat(Enc(aside).constData(), &there) != 0 && errno == ENOENT;
        const QString message =
            folderMoved
                ? QStringLiteral("「%1」はコピーしましたが、元のファイルを削除する間にそのフォルダの名前が変わったか別の場所に移されたため、元のファイルは削除していません。元のファイルはそのフォルダの中に「%2」という名前で残っています。")
                      .arg(source, QFileInfo(aside).fileName())
                : QStringLiteral("「%1」はコピーしましたが、削除する直前に元の名前が別のファイルと入れ替えられ、そのファイルを元の名前に戻せなかったため「%2」に残しました。")
                      .arg(source, aside);
        TSafeResult kept = Outcome(TSafeStatus::SourceKept, TSafeStep::Unlink, 0, message);
        kept.OriginalAt = aside;
        return kept;
    }
    if (r.Status == TSafeStatus::Changed)
        return KeptSource(source);
    if (r.Ok() && watch.Broken()) {
        // Opened for writing as it left its name: it goes back, for the edit to land in it.
        if (PlaceNoReplace(aside, source).Ok())
            return KeptSource(source);
        TSafeResult kept = Outcome(TSafeStatus::SourceKept, TSafeStep::Unlink, 0,
                                   QStringLiteral("「%1」はコピーしましたが、削除する間に他のプログラムが元のファイルに書き込もうとしたため、元のファイルは削除せず「%2」に残しました。")
                                       .arg(source, aside));
        kept.OriginalAt = aside;
        return kept;
    }
    watch.Release();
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

} // namespace safe_file

using namespace safe_file;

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
    return Guarded([&]() -> TSafeResult {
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
    });
}

TSafeResult MoveReplacing(const QString& source, const QString& target, const TSafeOptions& options)
{
    return Guarded([&]() -> TSafeResult {
        return ReplaceByCopy(source, target, options, true);
    });
}

TSafeResult RemoveCopiedSource(const QString& source, const TSafeFileId& copied)
{
    return Guarded([&]() -> TSafeResult {
        const QString absolute = Absolute(source);
        TSafeResult r = RemoveCopiedSourceImpl(absolute, copied);
        r.OriginalAt = AsGiven(r.OriginalAt, absolute, source);
        return r;
    });
}

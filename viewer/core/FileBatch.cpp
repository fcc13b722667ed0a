#include "viewer/core/FileBatch.h"

#include "platform/Cpus.h"
#include "platform/SafeFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <cstring>
#include <dirent.h>
#include <map>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxDepth = 128;          // folders inside folders
constexpr int kPlaceAttempts = 4;       // a name taken again and again between question and placing

QByteArray Enc(const QString& path)
{
    return QFile::encodeName(path);
}

QString Quoted(const QString& path)
{
    return QStringLiteral("「") + path + QStringLiteral("」");
}

bool Lstat(const QString& path, struct stat& st)
{
    return ::lstat(Enc(path).constData(), &st) == 0;
}

QString Canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

QString Join(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

TBatchFileResult Result(const QString& source, const QString& target, TFileOutcome outcome,
                        const QString& message = QString())
{
    return TBatchFileResult{source, target, outcome, message};
}

// The batch's outcome of one call of the safe layer. Done keeps the layer's message when there is one
// (done, but not yet safely on the disk); a source and target that are one file are skipped.
TBatchFileResult FromSafe(const QString& source, const QString& target, const TSafeResult& r)
{
    if (r.Ok())
        return Result(source, target, TFileOutcome::Done, r.Message);
    if (r.Status == TSafeStatus::Protected || r.Status == TSafeStatus::SameFile)
        return Result(source, target, TFileOutcome::Skipped, r.Message);
    return Result(source, target, TFileOutcome::Failed, r.Message);
}

QString NotReached() { return QStringLiteral("キャンセルされたため、処理していません"); }

QString Verb(TBatchOperation operation)
{
    switch (operation) {
    case TBatchOperation::Copy: return QStringLiteral("コピー");
    case TBatchOperation::Move: return QStringLiteral("移動");
    case TBatchOperation::Delete: return QStringLiteral("ごみ箱に移動");
    }
    return QString();
}

// Whether the folder Path holds a read-only file somewhere inside (symbolic links not followed).
bool HoldsReadOnlyFile(const QByteArray& path, int depth)
{
    if (depth >= kMaxDepth)
        return true;    // too deep to tell: ask
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray child = path + '/' + name;
        struct stat st {};
        if (::lstat(child.constData(), &st) != 0)
            continue;
        if (IsWriteProtected(QFile::decodeName(child), st) || (S_ISDIR(st.st_mode) && HoldsReadOnlyFile(child, depth + 1))) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

class TBatch {
public:
    TBatch(const TBatchRequest& request, const TBatchCallbacks& callbacks, TBatchReport& report)
        : m_request(request), m_callbacks(callbacks), m_report(report)
    {
    }

    void Run();

private:
    bool Cancelled() const { return m_callbacks.Cancel && m_callbacks.Cancel->load(); }
    void Progress(const QString& current)
    {
        if (!m_callbacks.Progress)
            return;
        const std::lock_guard lock(m_progressMutex);
        m_callbacks.Progress(m_done.load(), int(m_request.Sources.size()), current);
    }
    void AddInner(TBatchFileResult r)
    {
        const std::lock_guard lock(m_innerMutex);
        m_report.Inner.push_back(std::move(r));
    }
    void Work();
    void NoteUnflushed();
    TCollisionAnswer Ask(const TCollision& question);

    TBatchFileResult Delete(const QString& source);
    TBatchFileResult CopyOrMove(const QString& source);
    TBatchFileResult Transfer(const QString& source, QString target, int depth);
    TBatchFileResult Place(const QString& source, const QString& target, const struct stat& st, int depth);
    TBatchFileResult PlaceFolder(const QString& source, const QString& target, const struct stat& st, int depth);
    TBatchFileResult Children(const QString& source, const QString& target, int depth);
    TBatchFileResult Replace(const QString& source, const QString& target, bool allowProtected);

    bool Moving() const { return m_request.Operation == TBatchOperation::Move; }

    const TBatchRequest& m_request;
    const TBatchCallbacks& m_callbacks;
    TBatchReport& m_report;
    // The destination's real path and each source folder's, found once when the batch starts (every
    // file of a folder would find the same): the files go to the folder the batch was started for.
    QString m_folder;
    std::map<QString, QString> m_sourceFolders;
    // Folders that moves by rename went into or out of, flushed once when the batch is over.
    TFolderFlushes m_flushes;
    std::atomic<int> m_done{0};
    std::atomic<qsizetype> m_next{0};
    std::mutex m_askMutex, m_progressMutex, m_innerMutex;
    std::optional<TCollisionAnswer> m_allExisting, m_allProtected, m_allDelete;     // under m_askMutex
};

// Takes the next source until there are none or the batch is cancelled. Each result has its own
// place in the report.
void TBatch::Work()
{
    for (;;) {
        if (Cancelled())
            return;
        const qsizetype i = m_next++;
        if (i >= m_request.Sources.size())
            return;
        const QString& source = m_request.Sources[i];
        Progress(QFileInfo(source).fileName());
        TBatchFileResult r = m_request.Operation == TBatchOperation::Delete ? Delete(source) : CopyOrMove(source);
        m_report.Files[size_t(i)] = std::move(r);
        ++m_done;
    }
}

// The moves by rename whose folders could not be flushed are done, but a crash soon after may still
// undo them: each says so, as a copy whose folder could not be flushed does.
void TBatch::NoteUnflushed()
{
    const std::map<QString, int> unflushed = m_flushes.Unflushed();
    if (unflushed.empty())
        return;
    for (TBatchFileResult& r : m_report.Files) {
        if (r.Outcome != TFileOutcome::Done)
            continue;
        for (const QString& end : {r.Source, r.Target}) {
            const auto failed = unflushed.find(QFileInfo(end).absolutePath());
            if (failed == unflushed.end())
                continue;
            const QString note = UnsyncedNote(QStringLiteral("%1の移動").arg(Quoted(r.Source)), failed->second);
            r.Message = r.Message.isEmpty() ? note : r.Message + QLatin1Char('\n') + note;
            break;
        }
    }
}

TCollisionAnswer TBatch::Ask(const TCollision& question)
{
    // A "for all" covers later questions of its own kind only: consent to replace writable files is
    // not consent to replace read-only ones. One question at a time, and a "for all" given while
    // another worker waited is seen by it.
    const std::lock_guard lock(m_askMutex);
    std::optional<TCollisionAnswer>& memory = question.Kind == TCollision::ProtectedDelete ? m_allDelete
                                              : question.TargetProtected                    ? m_allProtected
                                                                                            : m_allExisting;
    if (memory)
        return *memory;
    TCollisionAnswer answer;
    if (m_callbacks.Collision)
        answer = m_callbacks.Collision(question);
    if (answer.ForAll)
        memory = answer;
    return answer;
}

void TBatch::Run()
{
    m_report.Files.clear();
    m_report.Inner.clear();
    for (const QString& source : m_request.Sources)
        m_report.Files.push_back(Result(source, QString(), TFileOutcome::Cancelled,
                                        NotReached()));
    m_folder = Canonical(m_request.Destination);
    struct stat destination {};
    bool renamesOnly = Moving() && Lstat(m_folder, destination);
    if (m_request.Operation != TBatchOperation::Delete)
        for (const QString& source : m_request.Sources) {
            const QString folder = QFileInfo(source).absolutePath();
            if (m_sourceFolders.count(folder))
                continue;
            m_sourceFolders[folder] = Canonical(folder);
            struct stat st {};
            renamesOnly = renamesOnly && ::stat(Enc(folder).constData(), &st) == 0 && st.st_dev == destination.st_dev;
        }
    // A move within one device is renames, which wait on no disk and take the folders' locks in turn:
    // more workers would only wait for each other.
    int threads = m_request.Threads > 0 ? m_request.Threads : renamesOnly ? 1 : std::min(UsableCpuCount(), 8);
    threads = int(std::clamp<qsizetype>(threads, 1, std::max<qsizetype>(1, m_request.Sources.size())));
    RunSideBySide(threads, [this](int) { Work(); }); // each worker takes the next source
    m_flushes.Flush();
    NoteUnflushed();
    std::sort(m_report.Inner.begin(), m_report.Inner.end(),
              [](const TBatchFileResult& a, const TBatchFileResult& b) { return a.Source < b.Source; });
    for (const TBatchFileResult& r : m_report.Files)
        m_report.Cancelled = m_report.Cancelled || r.Outcome == TFileOutcome::Cancelled;
    for (const TBatchFileResult& r : m_report.Inner)
        m_report.Cancelled = m_report.Cancelled || r.Outcome == TFileOutcome::Cancelled;
    if (!m_report.Cancelled)
        Progress(QString());
}

QString Missing(const QString& path, int error)
{
    if (path.contains(QChar::ReplacementCharacter))
        return QStringLiteral("%1は開けません（名前が UTF-8 の文字列ではありません）").arg(Quoted(path));
    if (error == ENOENT)
        return QStringLiteral("%1はもうありません").arg(Quoted(path));
    return QStringLiteral("%1を調べられません（%2）").arg(Quoted(path), SystemErrorText(error));
}

TBatchFileResult TBatch::Delete(const QString& source)
{
    struct stat st {};
    if (!Lstat(source, st))
        return Result(source, QString(), TFileOutcome::Failed, Missing(source, errno));
    TSafeOptions options;
    // A read-only file, or a folder holding one, goes only when the user says so.
    if (IsWriteProtected(source, st) || (S_ISDIR(st.st_mode) && HoldsReadOnlyFile(Enc(source), 0))) {
        TCollision question;
        question.Kind = TCollision::ProtectedDelete;
        question.Source = source;
        if (Ask(question).Choice != TCollisionChoice::Replace)
            return Result(source, QString(), TFileOutcome::Skipped,
                          (S_ISDIR(st.st_mode) ? QStringLiteral("%1には読み取り専用のファイルがあるため、そのままにしました")
                                                : QStringLiteral("%1は読み取り専用のため、そのままにしました"))
                              .arg(Quoted(source)));
        options.AllowProtected = true;
    }
    TTrashedFile trashed;
    const TSafeResult r = MoveToTrash(source, options, &trashed);
    return FromSafe(source, trashed.TrashedPath, r);
}

TBatchFileResult TBatch::CopyOrMove(const QString& source)
{
    struct stat st {};
    if (!Lstat(source, st))
        return Result(source, QString(), TFileOutcome::Failed, Missing(source, errno));
    const QString& folder = m_folder;
    struct stat dst {};
    if (folder.isEmpty() || !Lstat(folder, dst) || !S_ISDIR(dst.st_mode))
        return Result(source, QString(), TFileOutcome::Failed,
                      QStringLiteral("指定したフォルダ%1がありません").arg(Quoted(m_request.Destination)));
    const QFileInfo info(source);
    const QString name = info.fileName();
    // Pasting or dropping files into their own folder: nothing to do, and certainly no second copy.
    if (m_sourceFolders.at(info.absolutePath()) == folder)
        return Result(source, source, TFileOutcome::Unchanged,
                      QStringLiteral("%1は既にそのフォルダにあります").arg(Quoted(name)));
    if (S_ISDIR(st.st_mode)) {
        const QString self = Canonical(source);
        if (folder == self || folder.startsWith(self + QLatin1Char('/')))
            return Result(source, QString(), TFileOutcome::Failed,
                          QStringLiteral("フォルダ%1はそれ自身の中に%2できません").arg(Quoted(source), Verb(m_request.Operation)));
    }
    return Transfer(source, Join(folder, name), 0);
}

// Puts Source at Target, putting each collision to the caller.
TBatchFileResult TBatch::Transfer(const QString& source, QString target, int depth)
{
    struct stat st {};
    if (!Lstat(source, st))
        return Result(source, target, TFileOutcome::Failed, Missing(source, errno));
    for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
        struct stat existing {};
        if (!Lstat(target, existing)) {
            if (errno != ENOENT)
                return Result(source, target, TFileOutcome::Failed, Missing(target, errno));
            TBatchFileResult r = Place(source, target, st, depth);
            if (r.Outcome != TFileOutcome::Skipped || !r.Message.isEmpty())
                return r;
            // The name was taken while we were at it: ask about it like any other collision.
            continue;
        }
        // A second path to the source itself (a bind mount, a hard link): nothing to ask or do.
        if (const TSafeResult same = CheckNotSameFile(source, target); !same.Ok())
            return FromSafe(source, target, same);
        TCollision question;
        question.Source = source;
        question.Target = target;
        question.TargetProtected = IsWriteProtected(target, existing);
        question.TargetIsFolder = S_ISDIR(existing.st_mode);
        question.SourceIsFolder = S_ISDIR(st.st_mode);
        const TCollisionAnswer answer = Ask(question);
        if (answer.Choice == TCollisionChoice::Skip)
            return Result(source, target, TFileOutcome::Skipped,
                          QStringLiteral("%1は既に存在するため、スキップしました").arg(Quoted(target)));
        if (answer.Choice == TCollisionChoice::KeepBoth) {
            const QFileInfo info(target);
            target = FreeNameBeside(info.absolutePath(), info.fileName());
            if (target.isEmpty())
                return Result(source, info.absoluteFilePath(), TFileOutcome::Failed,
                              QStringLiteral("%1と同じフォルダに空いている名前が見つかりません").arg(Quoted(info.absoluteFilePath())));
            continue;
        }
        if (question.SourceIsFolder && question.TargetIsFolder)
            return Children(source, target, depth);
        if (question.SourceIsFolder || question.TargetIsFolder || !S_ISREG(st.st_mode) || !S_ISREG(existing.st_mode))
            return Result(source, target, TFileOutcome::Failed,
                          QStringLiteral("%1を%2で置き換えることはできません（置き換えられるのはファイルどうしだけです）")
                              .arg(Quoted(target), Quoted(source)));
        return Replace(source, target, question.TargetProtected);
    }
    return Result(source, target, TFileOutcome::Failed,
                  QStringLiteral("%1は書き込みの間に何度も別のファイルに使われました").arg(Quoted(target)));
}

// Places Source under the free name Target. A name that turns out to be taken gives Skipped with no
// message, for the caller to ask about.
TBatchFileResult TBatch::Place(const QString& source, const QString& target, const struct stat& st, int depth)
{
    if (S_ISDIR(st.st_mode))
        return PlaceFolder(source, target, st, depth);
    TSafeResult r;
    if (Moving())
        r = MoveVerified(source, target, &m_flushes);
    else if (S_ISREG(st.st_mode))
        r = CopyNoReplace(source, target);
    else
        return Result(source, target, TFileOutcome::Failed,
                      QStringLiteral("%1はファイルでもフォルダでもないため、コピーしませんでした").arg(Quoted(source)));
    if (r.Status == TSafeStatus::Exists)
        return Result(source, target, TFileOutcome::Skipped);
    return FromSafe(source, target, r);
}

TBatchFileResult TBatch::PlaceFolder(const QString& source, const QString& target, const struct stat& st, int depth)
{
    if (depth >= kMaxDepth)
        return Result(source, target, TFileOutcome::Failed,
                      QStringLiteral("%1はフォルダの階層が深すぎます").arg(Quoted(source)));
    if (Moving()) {
        // One rename on one device; across devices the files go one by one.
        const TSafeResult r = MoveVerified(source, target, &m_flushes);
        if (r.Status == TSafeStatus::Exists)
            return Result(source, target, TFileOutcome::Skipped);
        if (r.Ok() || r.Error != EXDEV)
            return FromSafe(source, target, r);
    }
    if (::mkdir(Enc(target).constData(), (st.st_mode & 07777) | S_IRWXU) != 0) {
        const int error = errno;
        if (error == EEXIST)
            return Result(source, target, TFileOutcome::Skipped);
        return Result(source, target, TFileOutcome::Failed,
                      QStringLiteral("フォルダ%1を作成できませんでした（%2）").arg(Quoted(target), SystemErrorText(error)));
    }
    return Children(source, target, depth);
}

// Copies or moves what is in the folder Source into the existing folder Target; a move removes
// Source when everything has left it.
TBatchFileResult TBatch::Children(const QString& source, const QString& target, int depth)
{
    if (depth + 1 >= kMaxDepth)
        return Result(source, target, TFileOutcome::Failed,
                      QStringLiteral("%1はフォルダの階層が深すぎます").arg(Quoted(source)));
    std::vector<QByteArray> names;
    {
        DIR* dir = ::opendir(Enc(source).constData());
        if (!dir)
            return Result(source, target, TFileOutcome::Failed,
                          QStringLiteral("フォルダ%1を読み込めません（%2）").arg(Quoted(source), SystemErrorText(errno)));
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    int failed = 0, skipped = 0, cancelled = 0;
    for (const QByteArray& raw : names) {
        const QString name = QFile::decodeName(raw);
        const QString from = Join(source, name), to = Join(target, name);
        if (Cancelled()) {
            AddInner(Result(from, to, TFileOutcome::Cancelled, NotReached()));
            ++cancelled;
            continue;
        }
        if (QFile::encodeName(name) != raw) {
            // A name that does not survive the way to text and back would be lost or misspelt.
            AddInner(Result(from, to, TFileOutcome::Failed,
                                            QStringLiteral("%1は名前が UTF-8 の文字列ではないため、そのままにしました")
                                                .arg(Quoted(from))));
            ++failed;
            continue;
        }
        Progress(name);
        TBatchFileResult r = Transfer(from, to, depth + 1);
        if (r.Outcome == TFileOutcome::Done || r.Outcome == TFileOutcome::Unchanged)
            continue;
        (r.Outcome == TFileOutcome::Failed ? failed : r.Outcome == TFileOutcome::Skipped ? skipped : cancelled)++;
        AddInner(std::move(r));
    }
    if (failed + skipped + cancelled == 0) {
        if (Moving() && ::rmdir(Enc(source).constData()) != 0)
            return Result(source, target, TFileOutcome::Failed,
                          QStringLiteral("%1の中身はすべて移動しましたが、フォルダを削除できませんでした（%2）")
                              .arg(Quoted(source), SystemErrorText(errno)));
        return Result(source, target, TFileOutcome::Done);
    }
    const QString message = QStringLiteral("%2の中の %1 個は%3されませんでした（失敗 %4 個、スキップ %5 個、未処理 %6 個）")
                                .arg(failed + skipped + cancelled)
                                .arg(Quoted(source), Verb(m_request.Operation))
                                .arg(failed)
                                .arg(skipped)
                                .arg(cancelled);
    return Result(source, target,
                  failed ? TFileOutcome::Failed : skipped ? TFileOutcome::Skipped : TFileOutcome::Cancelled, message);
}

// Replaces the file Target by a verified copy of Source made in a temporary file beside it; a move
// then removes Source, but only while its name still refers to the file copied and only once the
// copy is safely on the disk. Source and Target that are one file are left alone.
TBatchFileResult TBatch::Replace(const QString& source, const QString& target, bool allowProtected)
{
    TSafeOptions options;
    options.AllowProtected = allowProtected;
    return FromSafe(source, target,
                    Moving() ? MoveReplacing(source, target, options) : CopyReplacing(source, target, options));
}

} // namespace

int TBatchReport::Count(TFileOutcome outcome) const
{
    int n = 0;
    for (const TBatchFileResult& r : Files)
        n += r.Outcome == outcome;
    return n;
}

bool TBatchReport::AllDone() const
{
    return Count(TFileOutcome::Done) + Count(TFileOutcome::Unchanged) == int(Files.size());
}

bool TBatchReport::HasNotes() const
{
    return std::any_of(Files.begin(), Files.end(), [](const TBatchFileResult& r) {
        return r.Outcome == TFileOutcome::Done && !r.Message.isEmpty();
    });
}

TBatchReport RunFileBatch(const TBatchRequest& request, const TBatchCallbacks& callbacks)
{
    TBatchReport report;
    TBatch(request, callbacks, report).Run();
    return report;
}

QString FreeNameBeside(const QString& folder, const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2; n < 10000; ++n) {
        const QString candidate = Join(folder, QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(extension));
        struct stat st {};
        if (!Lstat(candidate, st) && errno == ENOENT)
            return candidate;
    }
    return QString();
}

QString TBatchSummary::Text() const
{
    QString text = Heading;
    if (!Lines.isEmpty())
        text += QLatin1Char('\n') + ListTitle;
    for (const QString& line : Lines)
        text += QStringLiteral("\n- ") + line;
    return text;
}

TBatchSummary SummarizeBatch(const TBatchRequest& request, const TBatchReport& report)
{
    const int total = int(report.Files.size() + request.NotTaken.size());
    const int done = report.Count(TFileOutcome::Done);
    const int unchanged = report.Count(TFileOutcome::Unchanged);
    const QString verb = Verb(request.Operation);
    TBatchSummary s;
    if (request.Operation == TBatchOperation::Delete)
        s.Heading = QStringLiteral("%1 個のうち %2 個のファイルをごみ箱に移動しました。").arg(total).arg(done);
    else
        s.Heading = QStringLiteral("%1 個のうち %2 個のファイルを%3に%4しました。")
                        .arg(total)
                        .arg(done)
                        .arg(Quoted(request.Destination), verb);
    if (unchanged)
        s.Heading += QStringLiteral("%1 個は既にそのフォルダにあるため、そのままにしました。").arg(unchanged);
    if (report.Cancelled)
        s.Heading += QStringLiteral("途中でキャンセルされました。");
    const auto failed = [](const TBatchFileResult& r) { return r.Outcome == TFileOutcome::Failed; };
    s.Failure = report.HasNotes() || !request.NotTaken.empty()
        || std::any_of(report.Files.begin(), report.Files.end(), failed)
        || std::any_of(report.Inner.begin(), report.Inner.end(), failed);
    for (const TBatchFileResult& r : report.Files)
        if (r.Outcome == TFileOutcome::Done && !r.Message.isEmpty())
            s.Lines << QStringLiteral("%1: %2").arg(QFileInfo(r.Source).fileName(), r.Message);
    const qsizetype notes = s.Lines.size();
    for (const TBatchFileResult& r : report.Files)
        if (r.Outcome != TFileOutcome::Done && r.Outcome != TFileOutcome::Unchanged)
            s.Lines << QStringLiteral("%1: %2").arg(QFileInfo(r.Source).fileName(), r.Message);
    for (const TBatchFileResult& r : report.Inner)
        s.Lines << QStringLiteral("%1: %2").arg(r.Source, r.Message);
    for (const TBatchFileResult& r : request.NotTaken)
        s.Lines << QStringLiteral("%1: %2").arg(r.Source, r.Message);
    s.ListTitle = s.Lines.size() == notes ? QStringLiteral("注意:")
        : notes > 0                       ? QStringLiteral("注意と、%1されなかったファイル:").arg(verb)
                                          : QStringLiteral("%1されなかったファイル:").arg(verb);
    return s;
}

QString BatchSummary(const TBatchRequest& request, const TBatchReport& report)
{
    return SummarizeBatch(request, report).Text();
}

QString BatchDoneLine(const TBatchRequest& request, const TBatchReport& report)
{
    const int done = report.Count(TFileOutcome::Done);
    const int total = int(report.Files.size() + request.NotTaken.size());
    QString line = request.Operation == TBatchOperation::Delete
        ? QStringLiteral("%1 個のファイルをごみ箱に移動しました").arg(done)
        : QStringLiteral("%1 個のファイルを%2しました").arg(done).arg(Verb(request.Operation));
    if (done < total)
        line += QStringLiteral("（%1 個のうち）").arg(total);
    if (report.Cancelled)
        line += QStringLiteral("　キャンセルされました");
    return line;
}

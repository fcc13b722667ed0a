// The outcome value of the safe file layer and the wording of its results. The layer's units: the
// steps they share (SafeFileSteps.cpp), the replacement of a file by new content (SafeReplace.cpp),
// verified copies (SafeCopy.cpp), moves (SafeMove.cpp), the trash (SafeTrash.cpp) and the
// clearing of temporary files left behind (SafeTempNames.cpp).
#include "platform/SafeFile.h"
#include "platform/SafeFileSteps.h"

#include <QDir>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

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

namespace safe_file {

namespace {

// The login name of the user Uid, else the number.
QString UserName(uid_t uid)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("uid %1").arg(uid);
}

} // namespace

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

TSafeResult OtherOwnerResult(const QString& path, uid_t owner)
{
    return Outcome(TSafeStatus::Failed, TSafeStep::Chown, EPERM,
                   QStringLiteral("「%1」は他のユーザー（%2）のファイルです。置き換えるとファイルの所有者が変わってしまうため、そのままにしました").arg(path, UserName(owner)));
}

QString Quoted(const QString& path)
{
    return QStringLiteral("「") + path + QStringLiteral("」");
}

QString Quoted(const QString& from, const QString& to)
{
    return Quoted(from) + QStringLiteral("から") + Quoted(to);
}

// A call done whose folder flush failed (Flush): Unsynced, the note saying What is done but not yet
// safely on the disk. Not a failure, so nobody does it a second time.
TSafeResult Unsynced(TSafeResult flush, const QString& what)
{
    flush.Status = TSafeStatus::Unsynced;
    flush.Message = UnsyncedNote(what, flush.Error);
    return flush;
}

// A result after which everything is as it was: the original at OriginalAt, no new content.
TSafeResult Unchanged(TSafeResult r, const QString& originalAt)
{
    r.OriginalAt = originalAt;
    r.NewAt.clear();
    r.Changed = false;
    return r;
}

TSafeResult ChangedResult(const QString& target)
{
    return Outcome(TSafeStatus::Changed, TSafeStep::Open, 0,
                   QStringLiteral("「%1」はこの処理の間に他のプログラムによって書き換えられたか、別のファイルと入れ替えられたため、置き換えずにそのままにしました。")
                       .arg(target));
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

// Path as the caller spelt it (Given) where it is the absolute Path the layer worked with.
QString AsGiven(const QString& path, const QString& absolute, const QString& given)
{
    return path == absolute ? given : path;
}

} // namespace safe_file

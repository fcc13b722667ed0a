/*
 * Turns a name the user typed into a checked new path in the same folder, then moves the file
 * there. PlanRename touches no file: it validates the typed text, adds the old extension when
 * needed, and flags an extension change for the caller to confirm. RenameFile checks the target
 * again and hands the move to MoveVerified. It then maps that result onto TRenameStatus, with
 * messages headed by the file or the folder failure text. Callers run PlanRename first and pass
 * its NewPath to RenameFile.
 */
#include "viewer/core/FileRename.h"

#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

namespace {

QString Failure(const QString& why, bool folder = false)
{
    return QString::fromUtf8(folder ? kFolderRenameFailedText : kRenameFailedText) + QLatin1Char('\n') + why;
}

TRenameResult Refused(const QString& why, bool folder = false)
{
    TRenameResult r;
    r.Status = TRenameStatus::Refused;
    r.Message = Failure(why, folder);
    return r;
}

} // namespace

QString FileNameExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

QString FileNameFault(const QString& name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("名前が空です。");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("「%1」はファイル名にできません。").arg(name);
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("名前に「/」は使えません（ファイルが別のフォルダに移ってしまいます）。");
    if (name.contains(QChar(0)))
        return QStringLiteral("名前に NUL 文字は使えません。");
    if (QFile::encodeName(name).size() > kMaxFileNameBytes)
        return QStringLiteral("名前が %1 バイトを超えています。").arg(kMaxFileNameBytes);
    return QString();
}

TRenameResult PlanRename(const QString& oldPath, const QString& typed)
{
    if (const QString fault = FileNameFault(typed); !fault.isEmpty())
        return Refused(fault);

    const QFileInfo old(oldPath);
    const QString oldName = old.fileName();
    const QString oldExtension = FileNameExtension(oldName);
    const QString typedExtension = FileNameExtension(typed);

    TRenameResult r;
    // With old name "IMG_1.jpg": "beach" gives "beach.jpg", "beach." gives "beach.jpg", and
    // "beach.png" stays as typed with ChangesExtension set.
    if (typedExtension.isEmpty())
        r.NewName = typed + oldExtension;
    else if (typedExtension == QLatin1String("."))
        r.NewName = typed.left(typed.size() - 1) + oldExtension;
    else {
        r.NewName = typed;
        r.ChangesExtension = typedExtension != oldExtension;
    }
    // Checked again because the added extension can push a name past kMaxFileNameBytes; for
    // example, 253 typed bytes plus ".jpg" make 257.
    if (const QString fault = FileNameFault(r.NewName); !fault.isEmpty())
        return Refused(fault);

    const QString folder = old.absolutePath();
    r.NewPath = folder + QLatin1Char('/') + r.NewName;
    // No '/' and no dot name, so this holds; kept as the last word before a file is touched.
    if (QFileInfo(r.NewPath).absolutePath() != folder)
        return Refused(QStringLiteral("新しい名前が別のフォルダを指しています。"));
    // The comparison is case-sensitive, so "a.JPG" to "a.jpg" is still a rename, and its extension
    // change is flagged.
    if (r.NewName == oldName) {
        r.Status = TRenameStatus::Unchanged;
        r.ChangesExtension = false;
    }
    return r;
}

TRenameResult RenameFile(const QString& oldPath, const QString& newPath)
{
    TRenameResult r;
    const QFileInfo from(oldPath), to(newPath);
    // Only picks which failure heading the messages use.
    const bool folder = from.isDir() && !from.isSymLink(); // a folder renamed in the folder tree
    r.NewPath = to.absoluteFilePath();
    r.NewName = to.fileName();
    // Compared before any check, so renaming a path onto itself never reaches MoveVerified.
    if (from.absoluteFilePath() == r.NewPath) {
        r.Status = TRenameStatus::Unchanged;
        return r;
    }
    if (const QString fault = FileNameFault(r.NewName); !fault.isEmpty())
        return Refused(fault, folder);
    if (to.absolutePath() != from.absolutePath())
        return Refused(QStringLiteral("新しい名前が別のフォルダを指しています。"), folder);

    const TSafeResult moved = MoveVerified(from.absoluteFilePath(), r.NewPath);
    switch (moved.Status) {
    case TSafeStatus::Ok:
        return r;
    // The status stays Ok; only the message tells that the rename is not yet on the disk.
    case TSafeStatus::Unsynced:
        r.Message = moved.Message; // renamed, but not yet safely on the disk
        return r;
    case TSafeStatus::Exists:
        r.Status = TRenameStatus::Exists;
        // The word for the blocking entry comes from the existing target, not from what is being
        // renamed.
        r.Message = Failure(QStringLiteral("「%1」という名前の%2がすでにあります。")
                                .arg(r.NewName, to.isDir() && !to.isSymLink() ? QStringLiteral("フォルダ") : QStringLiteral("ファイル")),
                            folder);
        return r;
    default:
        r.Status = TRenameStatus::Failed;
        r.Message = Failure(moved.Message, folder);
        return r;
    }
}

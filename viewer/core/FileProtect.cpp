/*
 * Changes files' write permission through stat and chmod, and makes numbered new folders with
 * mkdir. Every failure becomes a TFileOpResult built by Fail, which adds the system's text for
 * errno to the message. SetFilesProtected calls SetFileProtected for each path and gathers the
 * failures. CreateNewFolder tries NewFolderName(1), (2)... in turn, stopping at the first success
 * or the first error other than EEXIST.
 */
#include "viewer/core/FileProtect.h"

#include "platform/SafeFile.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr int kNewFolderTries = 9999;

TFileOpResult Fail(int error, const QString& what)
{
    TFileOpResult r;
    r.Ok = false;
    r.Error = error;
    // The message reads as the text, then the system's reason in full-width parentheses.
    r.Message = what + QStringLiteral("（") + SystemErrorText(error) + QStringLiteral("）");
    return r;
}

} // namespace

bool IsProtectedMode(unsigned mode)
{
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

TFileOpResult SetFileProtected(const QString& path, bool protect)
{
    const QByteArray name = QFile::encodeName(path);
    const QString what = protect ? QStringLiteral("「%1」を読み取り専用にできませんでした").arg(path)
                                 : QStringLiteral("「%1」の読み取り専用を解除できませんでした").arg(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return Fail(errno, what);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    // When the mode would not change, chmod is not called: protecting 0444 again makes no call.
    // Unprotecting 0400 gives 0600.
    mode_t mode = st.st_mode & 07777;
    mode = protect ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (mode != (st.st_mode & 07777) && ::chmod(name.constData(), mode) != 0)
        return Fail(errno, what);
    return {};
}

TProtectBatchResult SetFilesProtected(const QStringList& paths, bool protect)
{
    TProtectBatchResult batch;
    for (const QString& path : paths) {
        const TFileOpResult r = SetFileProtected(path, protect);
        if (r.Ok)
            continue;
        batch.Failed << path;
        batch.Messages << r.Message;
    }
    return batch;
}

QString NewFolderName(int n)
{
    const QString base = QStringLiteral("新しいフォルダ");
    return n <= 1 ? base : base + QStringLiteral(" (%1)").arg(n);
}

TNewFolderResult CreateNewFolder(const QString& parent)
{
    TNewFolderResult r;
    QString folder = parent;
    // Trailing slashes are removed but a lone "/" is kept, and join is then empty, so the root
    // gives "/新しいフォルダ" rather than "//新しいフォルダ".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString join = folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    for (int n = 1; n <= kNewFolderTries; ++n) {
        const QString path = folder + join + NewFolderName(n);
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0) {
            r.Path = path;
            return r;
        }
        // EEXIST means the name is taken by any kind of entry, so the loop moves to the next
        // number and nothing is replaced.
        if (errno != EEXIST) {
            static_cast<TFileOpResult&>(r) =
                Fail(errno, QStringLiteral("フォルダ「%1」を作成できませんでした").arg(path));
            return r;
        }
    }
    static_cast<TFileOpResult&>(r) =
        Fail(EEXIST, QStringLiteral("「%1」に新しいフォルダを作成できませんでした。「%2」までの名前がすべて使われています")
                         .arg(folder, NewFolderName(kNewFolderTries)));
    return r;
}

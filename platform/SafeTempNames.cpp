// The names of this program's temporary files beside a user's files, and the clearing of those a
// killed process left behind (see SafeFile.h).
#include "platform/SafeFile.h"
#include "platform/SafeFileSteps.h"

#include <QDateTime>

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace safe_file;

bool IsOwnTempName(QStringView name)
{
    static constexpr QStringView kPrefixes[] = {u".orvi-", u"FLLLR", u"FLL", u"RETAG"};
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                       [&](QStringView prefix) { return IsTempFileName(name, prefix); });
}

namespace {

// Whether this user may write in a folder by its permission bits (its owner's, its group's or
// everyone's, as the user stands to it): the superuser's power to write anywhere is no leave to
// touch a folder that its owner has made read-only.
bool WritableByItsBits(const struct stat& folder)
{
    if (folder.st_uid == ::getuid())
        return (folder.st_mode & S_IWUSR) != 0;
    bool member = folder.st_gid == ::getgid();
    if (!member) {
        const int count = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
        const int n = count > 0 ? ::getgroups(count, groups.data()) : 0;
        member = std::find(groups.begin(), groups.begin() + std::max(n, 0), folder.st_gid) != groups.begin() + std::max(n, 0);
    }
    return (folder.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0;
}

// Whether Path (named Name in its folder) is a temporary file that this program made and left
// there: marked as made under that very name, a regular file of this user's, not read-only, and
// untouched for kStaleTempSeconds. Looked at through one descriptor, so all of it is one file's,
// whose id Id gets.
bool IsLeftOverTempFile(const QString& path, const QString& name, qint64 now, TSafeFileId& id)
{
    const TFd fd(::open(Enc(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    // The status change time moves with every write, flush, permission change and rename, and
    // nobody can set it back: a file of an operation under way is never that old.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()
        || IsWriteProtected(path, st) || now - static_cast<qint64>(st.st_ctim.tv_sec) < kStaleTempSeconds
        || !IsMarkedTempFile(fd.get(), name))
        return false;
    id = IdOf(st);
    return true;
}

} // namespace

int RemoveStaleTempFiles(const QString& folderName, const QStringList& names)
{
    const QString folder = folderName.endsWith(QLatin1Char('/')) ? folderName : folderName + QLatin1Char('/');
    struct stat st {};
    if (::stat(Enc(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || !WritableByItsBits(st))
        return 0;
    const qint64 now = SafeFileClockHook ? SafeFileClockHook() : QDateTime::currentSecsSinceEpoch();
    int cleared = 0;
    for (const QString& name : names) {
        const QString path = folder + name;
        TSafeFileId checked;
        if (!IsOwnTempName(name) || !IsLeftOverTempFile(path, name, now, checked))
            continue;
        // Only the file checked goes: it leaves its name in one step and is checked where it went,
        // so a file another program put under the name meanwhile stays.
        const bool mayHoldAnEdit = name.startsWith(QLatin1String("FLLLR")) || name.startsWith(QLatin1String("RETAG"));
        const TSafeResult r = Guarded([&]() -> TSafeResult {
            return mayHoldAnEdit ? MoveToTrashImpl(path, {}, nullptr, &checked) : RemoveCopiedSourceImpl(path, checked);
        });
        if (r.Ok())
            ++cleared;
    }
    return cleared;
}

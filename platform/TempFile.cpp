#include "platform/TempFile.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr int kNameAttempts = 100;

// The extended attribute that marks a temporary file as this program's: its name, its inode and the
// moment the inode was made, so that neither a file renamed to that name nor a copy of the file
// carries it: a copy that keeps extended attributes (cp -a, a backup restored) is a new inode made
// later, even where it happens to get the inode number of the file it copies.
constexpr char kMarkAttribute[] = "user.orvi.temp";

// The mark Fd should carry under the name Name; empty where the volume does not tell when a file was
// made (such a file is never marked, so never cleared).
QByteArray MarkOf(int fd, const QString& name)
{
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME)
        || !(stx.stx_mask & STATX_INO))
        return {};
    return QFile::encodeName(name) + '/' + QByteArray::number(static_cast<quint64>(stx.stx_ino)) + '/'
           + QByteArray::number(static_cast<qint64>(stx.stx_btime.tv_sec)) + '.'
           + QByteArray::number(static_cast<quint32>(stx.stx_btime.tv_nsec));
}

QString RandomSuffix()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kAlphabetSize = sizeof(kAlphabet) - 1;
    QString s;
    s.reserve(kTempRandomChars);
    for (int i = 0; i < kTempRandomChars; ++i)
        s += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(kAlphabetSize)]);
    return s;
}

// Marks the new file Fd, made under Name; false when it is left unmarked (a volume without extended
// attributes).
bool Mark(int fd, const QString& name)
{
    const QByteArray mark = MarkOf(fd, name);
    return !mark.isEmpty() && ::fsetxattr(fd, kMarkAttribute, mark.constData(), static_cast<size_t>(mark.size()), 0) == 0;
}

} // namespace

TTempFile CreateTempFileIn(const QString& folder, const QString& prefix)
{
    TTempFile result;
    if (folder.isEmpty())
        return result;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString name = prefix + RandomSuffix() + QStringLiteral(".tmp");
        const QString path = base + name;
        const QByteArray encoded = QFile::encodeName(path);
        int fd;
        do {
            fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            Mark(fd, name);
            result.Fd = fd;
            result.Path = path;
            return result;
        }
        if (errno != EEXIST)
            break; // folder missing, no access, read-only...: another name will not help
    }
    return result;
}

bool IsTempFileName(QStringView name, QStringView prefix)
{
    const QLatin1StringView suffix(".tmp");
    if (name.size() != prefix.size() + kTempRandomChars + suffix.size() || !name.startsWith(prefix)
        || !name.endsWith(suffix))
        return false;
    const QStringView random = name.sliced(prefix.size(), kTempRandomChars);
    return std::all_of(random.begin(), random.end(), [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
               || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
}

bool IsMarkedTempFile(int fd, const QString& name)
{
    const QByteArray expected = MarkOf(fd, name);
    if (expected.isEmpty())
        return false;
    QByteArray mark(expected.size() + 1, Qt::Uninitialized);
    const ssize_t n = ::fgetxattr(fd, kMarkAttribute, mark.data(), static_cast<size_t>(mark.size()));
    return n == expected.size() && mark.left(n) == expected;
}

bool MarkAsTempFile(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    const bool marked = MarkAsTempFileNamed(fd, QFile::decodeName(encoded.mid(encoded.lastIndexOf('/') + 1)));
    ::close(fd);
    return marked;
}

bool MarkAsTempFileNamed(int fd, const QString& name)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Mark(fd, name);
}

void UnmarkTempFile(int fd)
{
    ::fremovexattr(fd, kMarkAttribute);
}

TTempFile CreateDeleteOnCloseTempFile(const QString& prefix)
{
    TTempFile file = CreateTempFileIn(TempFolder(), prefix);
    if (file.Fd < 0)
        return file;
    if (::unlink(QFile::encodeName(file.Path).constData()) != 0) {
        // It could not be made anonymous: do not leave it behind for the caller to forget.
        ::close(file.Fd);
        return TTempFile{};
    }
    return file;
}

QString TempFolder()
{
    const QByteArray env = qgetenv("TMPDIR");
    if (!env.isEmpty()) {
        struct stat st {};
        if (::stat(env.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            QString folder = QFile::decodeName(env);
            while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
                folder.chop(1);
            return folder;
        }
    }
    return QStringLiteral("/tmp");
}

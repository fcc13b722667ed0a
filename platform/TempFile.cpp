#include "platform/TempFile.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kNameAttempts = 100;
constexpr int kRandomChars = 6;

QString RandomSuffix()
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kAlphabetSize = sizeof(kAlphabet) - 1;
    QString s;
    s.reserve(kRandomChars);
    for (int i = 0; i < kRandomChars; ++i)
        s += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(kAlphabetSize)]);
    return s;
}

} // namespace

TTempFile CreateTempFileIn(const QString& folder, const QString& prefix)
{
    TTempFile result;
    if (folder.isEmpty())
        return result;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString path = base + prefix + RandomSuffix() + QStringLiteral(".tmp");
        const QByteArray encoded = QFile::encodeName(path);
        int fd;
        do {
            fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            result.Fd = fd;
            result.Path = path;
            return result;
        }
        if (errno != EEXIST)
            break; // folder missing, no access, read-only...: another name will not help
    }
    return result;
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

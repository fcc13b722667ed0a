#include "platform/UserFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenUserFile(const QString& path, std::int64_t* size)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK: a pipe opens at once instead of waiting for a writer. O_NOCTTY: a terminal never
    // becomes the controlling one.
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // What the descriptor is, not what the name was a moment ago.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Reads of a regular file do not wait either way; the flag goes so that nothing reading
    // through the descriptor ever sees EAGAIN.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (size)
        *size = static_cast<std::int64_t>(st.st_size);
    return fd;
}

bool OpenUserFile(QFile& file, const QString& path)
{
    file.close();
    const int fd = OpenUserFile(path);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    return true;
}

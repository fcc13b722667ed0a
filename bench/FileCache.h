#pragma once
// Files made cold for a benchmark: their pages dropped from the system's file cache, so that the
// next read comes from the disk, as the first read of a file never read since the machine started.
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

// Drops Path's pages from the file cache (written pages flushed first); whether it could.
inline bool DropFromCache(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fdatasync(fd);
    const bool dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

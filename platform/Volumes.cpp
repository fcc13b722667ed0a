#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/statvfs.h>

namespace {

QString WithoutFinalSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

TVolume VolumeFrom(const QStorageInfo& info)
{
    TVolume v;
    v.Root = WithoutFinalSlash(info.rootPath());
    v.Label = info.name();
    v.Device = QFile::decodeName(info.device());
    v.Removable = IsRemovableDevice(v.Device);
    return v;
}

// True when `root` is `path` itself or one of the folders above it.
bool IsRootOf(const QString& root, const QString& path)
{
    if (root.isEmpty())
        return false;
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/'));
}

// realpath(3) of a file, or an empty string.
QByteArray RealPath(const QByteArray& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved))
        return {};
    return QByteArray(resolved);
}

bool ReadsOne(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.read(16).trimmed() == "1";
}

} // namespace

QList<TVolume> MountedVolumes()
{
    QList<TVolume> volumes;
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes()) {
        if (!info.isValid() || !info.device().startsWith("/dev/"))
            continue; // proc, sysfs, tmpfs, overlay and the like stand for no drive
        if (!QFileInfo(info.rootPath()).isDir())
            continue; // a single file mounted over another (containers do this for /etc/hosts)
        TVolume v = VolumeFrom(info);
        // A later mount on the same point hides the earlier one.
        const auto same = std::find_if(volumes.begin(), volumes.end(),
                                       [&](const TVolume& o) { return o.Root == v.Root; });
        if (same != volumes.end())
            *same = std::move(v);
        else
            volumes.append(std::move(v));
    }
    std::sort(volumes.begin(), volumes.end(), [](const TVolume& a, const TVolume& b) { return a.Root < b.Root; });
    return volumes;
}

TVolume VolumeOfPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QStorageInfo info(path);
    if (info.isValid())
        return VolumeFrom(info);
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    TVolume best;
    for (const TVolume& v : MountedVolumes()) {
        if (IsRootOf(v.Root, absolute) && v.Root.size() > best.Root.size())
            best = v;
    }
    return best;
}

bool IsRemovableDevice(const QString& device)
{
    if (device.isEmpty())
        return false;
    const QByteArray resolved = RealPath(QFile::encodeName(device));
    if (resolved.isEmpty())
        return false;
    const QByteArray name = resolved.mid(resolved.lastIndexOf('/') + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    const QString sysEntry = QStringLiteral("/sys/class/block/") + QFile::decodeName(name);
    if (QFileInfo::exists(sysEntry + QStringLiteral("/partition"))) {
        // A partition: the disk it belongs to is the folder above it in the device tree.
        const QByteArray partition = RealPath(QFile::encodeName(sysEntry));
        const qsizetype slash = partition.lastIndexOf('/');
        if (slash <= 0)
            return false;
        return ReadsOne(QFile::decodeName(partition.left(slash)) + QStringLiteral("/removable"));
    }
    return ReadsOne(sysEntry + QStringLiteral("/removable"));
}

bool VolumeHasMedium(const QString& root)
{
    if (root.isEmpty())
        return false;
    struct statvfs st {};
    return ::statvfs(QFile::encodeName(root).constData(), &st) == 0 && st.f_blocks > 0;
}

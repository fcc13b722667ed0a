/*
 * Tests the volume functions against the running system: the list from MountedVolumes,
 * VolumeOfPath for existing and not-yet-existing paths, IsRemovableDevice on names that are no
 * block device, and VolumeHasMedium. Results depend on the machine, so checks on "/" and the
 * temporary folder apply only when they sit on a /dev/ device, and the first test is skipped when
 * neither does. IsMountPointOf compares whole path components, so a root such as "/home" does not
 * claim "/homework".
 */
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// True when `root` is `path` itself or a folder above it.
bool IsMountPointOf(const QString& root, const QString& path)
{
    // "/" is above every absolute path; the general rule below would look for a "//" prefix
    // instead.
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // Appending "/" keeps "/mnt/a" from matching "/mnt/ab"; an empty root matches nothing.
    return !root.isEmpty() && (path == root || path.startsWith(root + QLatin1Char('/')));
}

TEST(VolumesTest, MountedVolumesAreBlockDevicesSortedByMountPoint)
{
    const QList<TVolume> volumes = MountedVolumes();
    for (qsizetype i = 0; i < volumes.size(); ++i) {
        const TVolume& v = volumes[i];
        SCOPED_TRACE(v.Root.toStdString());
        EXPECT_TRUE(v.Device.startsWith(QStringLiteral("/dev/"))) << v.Device.toStdString();
        EXPECT_TRUE(v.Root.startsWith(QLatin1Char('/')));
        // Only "/" may end with a slash, so roots can be compared as plain strings.
        EXPECT_TRUE(v.Root == QLatin1String("/") || !v.Root.endsWith(QLatin1Char('/')));
        if (i > 0) {
            // Strictly less, by character values, means the list is sorted and holds no root
            // twice.
            EXPECT_LT(volumes[i - 1].Root, v.Root) << "not sorted, or a mount point listed twice";
        }
    }

    // The volumes holding "/" and the temporary folder are listed when they are on block devices
    // (in a container they are often overlays, which stand for no drive).
    int checked = 0;
    for (const QString& path : {QStringLiteral("/"), QDir::tempPath()}) {
        const TVolume v = VolumeOfPath(path);
        // A volume whose device is not under /dev/ is skipped, as the list is expected to hold
        // only /dev/ devices.
        if (!v.Device.startsWith(QStringLiteral("/dev/")))
            continue;
        ++checked;
        const auto listed = std::find_if(volumes.begin(), volumes.end(),
                                         [&](const TVolume& o) { return o.Root == v.Root; });
        ASSERT_NE(listed, volumes.end()) << v.Root.toStdString();
        EXPECT_EQ(listed->Device, v.Device);
        // Both calls must report the same device and Removable flag for the same root.
        EXPECT_EQ(listed->Removable, v.Removable);
    }
    if (checked == 0)
        GTEST_SKIP() << "neither / nor the temporary folder is on a block device here";
}

TEST(VolumesTest, VolumeOfPathIsTheMountPointAboveIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // canonicalPath resolves symlinks on the way to the temporary folder, so the folder can be
    // compared by prefix with a mount point.
    const QString folder = QDir(dir.path()).canonicalPath();
    {
        QFile f(folder + QStringLiteral("/file.jpg"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const TVolume own = VolumeOfPath(folder);
    ASSERT_FALSE(own.Root.isEmpty());
    EXPECT_TRUE(IsMountPointOf(own.Root, folder)) << own.Root.toStdString() << " / " << folder.toStdString();
    // The folder just created is on a reachable file system, so its root must have a medium.
    EXPECT_TRUE(VolumeHasMedium(own.Root));
    EXPECT_EQ(VolumeOfPath(folder + QStringLiteral("/file.jpg")).Root, own.Root);

    // A path that does not exist yet belongs to the volume of the folders above it.
    const QString missing = folder + QStringLiteral("/not/yet/there.jpg");
    const TVolume ofMissing = VolumeOfPath(missing);
    // VolumeOfPath may give an empty root for a missing path; only a non-empty one is checked.
    if (!ofMissing.Root.isEmpty()) {
        EXPECT_TRUE(IsMountPointOf(ofMissing.Root, missing)) << ofMissing.Root.toStdString();
    }
    const QList<TVolume> volumes = MountedVolumes();
    // The missing path must resolve to the same volume only when MountedVolumes lists that volume.
    if (std::any_of(volumes.begin(), volumes.end(), [&](const TVolume& v) { return v.Root == own.Root; })) {
        EXPECT_EQ(ofMissing.Root, own.Root);
    }

    // An empty path belongs to no volume.
    EXPECT_TRUE(VolumeOfPath(QString()).Root.isEmpty());
}

TEST(VolumesTest, IsRemovableDeviceIsFalseForWhatIsNoBlockDevice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each name is no block device: empty, missing, relative, a character device, bare /dev/, the
    // root folder, a path climbing out of /dev, and an ordinary folder.
    const QString cases[] = {
        QString(), QStringLiteral("/dev/no-such-device"), QStringLiteral("no-such-device"),
        QStringLiteral("/dev/null"), QStringLiteral("/dev/"), QStringLiteral("/"),
        QStringLiteral("/dev/../sys/class/block/.."), dir.path(),
    };
    for (const QString& device : cases)
        EXPECT_FALSE(IsRemovableDevice(device)) << device.toStdString();
}

TEST(VolumesTest, VolumeHasMediumNeedsAReachableFileSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // An existing folder counts as having a medium; a missing folder or an empty root does not.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("/"), true},
        {dir.path(), true},
        {dir.path() + QStringLiteral("/missing"), false},
        {QString(), false},
    };
    for (const auto& [root, expected] : cases)
        EXPECT_EQ(VolumeHasMedium(root), expected) << root.toStdString();
}

} // namespace

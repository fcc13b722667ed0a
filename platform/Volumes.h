#pragma once
// Mounted volumes: each stands for a drive of the original program. Removable means the block device
// (or the disk it is a partition of) reports itself removable in /sys/class/block.
#include <QString>
#include <QList>

struct TVolume {
    QString Root;       // mount point, no final "/" except for "/" itself
    QString Label;      // volume label, may be empty
    QString Device;     // e.g. "/dev/sdb1"
    bool Removable = false;
};

// Every mounted volume with a real file system, sorted by mount point.
QList<TVolume> MountedVolumes();
// The volume that holds Path (the longest mount point that is a prefix of it); Root empty when none.
TVolume VolumeOfPath(const QString& path);
// True when the block device (e.g. "/dev/sdb1") is on removable media.
bool IsRemovableDevice(const QString& device);
// True when the volume mounted at Root has a readable medium (its size can be asked and is not 0).
bool VolumeHasMedium(const QString& root);

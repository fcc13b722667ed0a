#pragma once
// Removable drives through udisks2 on the system bus: the probe for a drive that can be stopped
// (powered off for safe removal), the stop itself and the eject of a drive's medium.
//
// Every call to udisks2 has a time limit: a few seconds for reading its objects, 25 s for an
// unmount, an eject or a power-off (a slow card may take that long). The functions block their
// caller until then and need no event loop, so a window runs the eject and the stop on a worker
// thread. Without a system bus, without udisks2 or for a path that is not on a local drive the probe
// finds nothing and the eject and the stop fail.
//
// Bus: empty for the system bus (QDBusConnection::systemBus(), which DBUS_SYSTEM_BUS_ADDRESS
// moves), else the D-Bus address of another bus to ask (the tests give a private one).
#include "platform/Volumes.h"

#include <QString>

struct TDeviceResult {
    bool Ok = false;
    QString Description; // the probe: the drive's maker and model, e.g. "Generic STORAGE DEVICE"
    QString Error;       // when not Ok: why, in the user's words (with udisks2's D-Bus error name when it refused)
    QString Drive;       // udisks2's object path of the drive, once it was found (also when not Ok)
};

// QueryOnly true (the probe): Ok when the volume holding Path is on a drive that can be stopped, with
// Description set. A drive can be stopped when it hangs on a hot-plug bus (USB, SDIO or FireWire)
// and udisks2 can power it off.
// QueryOnly false (the stop): every mounted file system of that drive is unmounted, then the drive
// is powered off; Ok when both succeeded.
TDeviceResult FindRemovableDevice(const QString& path, bool queryOnly, const QString& bus = QString());
TDeviceResult FindRemovableDevice(const TVolume& volume, bool queryOnly, const QString& bus = QString());

// Ejects the medium of the removable drive holding Path: every mounted file system of the drive is
// unmounted, then the drive ejects its medium. Ok when both succeeded; a failed unmount leaves the
// medium in. A drive udisks2 does not count as removable is refused before anything is unmounted.
TDeviceResult EjectMedia(const QString& path, const QString& bus = QString());
TDeviceResult EjectMedia(const TVolume& volume, const QString& bus = QString());

// The stop of a drive found before (Drive from the probe or an eject): its mounted file systems are
// unmounted, then it is powered off. The drive is known by its path, so this also works once its
// medium has been ejected and its volumes are gone.
TDeviceResult StopDrive(const QString& drive, const QString& bus = QString());

#include "platform/RemovableDevice.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");

constexpr int kReadTimeoutMs = 5000;    // reading udisks2's objects (it may first have to be started)
constexpr int kActionTimeoutMs = 25000; // an unmount, an eject or a power-off

// The reason for udisks2's or the bus's error Name in the user's words, with the name for whoever
// looks further. The name decides; udisks2's "Failed" says more only in its English message, whose
// commonest causes are recognised there.
QString BusErrorText(const QString& name, const QString& message)
{
    static const char* const kInUse = "ドライブが使用中です（そのドライブのファイルやフォルダーを開いているプログラムがあります）";
    static const char* const kNotPermitted = "この操作をする権限がありません";
    static const char* const kNoAnswer = "udisks2 から応答がありません";
    static const char* const kNotRunning = "udisks2 が動いていません";
    static const struct {
        const char* Suffix; // the end of the error's name
        const char* Text;
    } kTexts[] = {
        {".DeviceBusy", kInUse},
        {".NotAuthorized", kNotPermitted},
        {".NotAuthorizedCanObtain", kNotPermitted},
        {".NotAuthorizedDismissed", "認証が取り消されました"},
        {".AccessDenied", kNotPermitted},
        {".Cancelled", "操作が取り消されました"},
        {".NotMounted", "マウントされていません"},
        {".MountedByOtherUser", "他のユーザーがマウントしたボリュームです"},
        {".NotSupported", "このドライブではこの操作はできません"},
        {".Timedout", "時間内に終わりませんでした"},
        {".NoReply", kNoAnswer},
        {".Timeout", kNoAnswer},
        {".ServiceUnknown", kNotRunning},
        {".NameHasNoOwner", kNotRunning},
    };
    const char* text = nullptr;
    for (const auto& t : kTexts)
        if (name.endsWith(QLatin1String(t.Suffix))) {
            text = t.Text;
            break;
        }
    if (!text) {
        const QString m = message.toLower();
        if (m.contains(QLatin1String("busy")))
            text = kInUse;
        else if (m.contains(QLatin1String("authorized")) || m.contains(QLatin1String("denied")))
            text = kNotPermitted;
        else if (m.contains(QLatin1String("medium")))
            text = "メディアが見つかりません（取り出された可能性があります）";
        else
            text = "ドライブの操作に失敗しました";
    }
    return QStringLiteral("%1（%2）").arg(QString::fromUtf8(text), name);
}

using TInterfaces = QMap<QString, QVariantMap>;        // interface name -> its properties
using TObjects = QMap<QDBusObjectPath, TInterfaces>;   // object path -> its interfaces

// The connection for one request: the system bus, or a private connection to another bus that is
// closed when the request ends.
class TBus {
public:
    explicit TBus(const QString& address)
        : m_name(address.isEmpty() ? QString() : NewName()),
          m_connection(address.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection::connectToBus(address, m_name))
    {
    }
    ~TBus()
    {
        if (!m_name.isEmpty())
            QDBusConnection::disconnectFromBus(m_name);
    }
    TBus(const TBus&) = delete;
    TBus& operator=(const TBus&) = delete;

    // Calls Method of Interface on udisks2's object Path; false with Error set when the bus is not
    // there, the call failed or no reply came in TimeoutMs.
    bool Call(const QString& path, const QString& interface, const QString& method, const QVariantList& arguments,
              int timeoutMs, QDBusMessage* reply, QString* error)
    {
        if (!m_connection.isConnected()) {
            const QDBusError why = m_connection.lastError();
            *error = QStringLiteral("システムバスがありません");
            if (why.isValid())
                *error += QStringLiteral("（%1）").arg(why.name());
            return false;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
        call.setArguments(arguments);
        *reply = m_connection.call(call, QDBus::Block, timeoutMs);
        if (reply->type() == QDBusMessage::ReplyMessage)
            return true;
        *error = reply->type() == QDBusMessage::ErrorMessage
                     ? BusErrorText(reply->errorName(), reply->errorMessage())
                     : QStringLiteral("%1.%2 から応答がありません").arg(interface, method);
        return false;
    }

private:
    static QString NewName()
    {
        static std::atomic<unsigned> counter{0};
        return QStringLiteral("orvi-udisks-%1").arg(++counter);
    }

    QString m_name;
    QDBusConnection m_connection;
};

// A byte string property (udisks2 gives device files and mount points NUL-terminated).
QString ByteText(QByteArray bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QFile::decodeName(bytes);
}

// A list of byte strings (D-Bus "aay"): QtDBus hands it over unparsed.
QStringList ByteTexts(const QVariant& value)
{
    QStringList texts;
    if (value.metaType() == QMetaType::fromType<QList<QByteArray>>()) {
        for (const QByteArray& b : value.value<QList<QByteArray>>())
            texts << ByteText(b);
    } else if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument arg = value.value<QDBusArgument>();
        if (arg.currentSignature() != QLatin1String("aay"))
            return texts;
        arg.beginArray();
        while (!arg.atEnd()) {
            QByteArray b;
            arg >> b;
            texts << ByteText(b);
        }
        arg.endArray();
    }
    texts.removeAll(QString());
    return texts;
}

QString PathProperty(const QVariantMap& properties, const QString& name)
{
    return properties.value(name).value<QDBusObjectPath>().path();
}

// Every udisks2 object with its interfaces and their properties.
bool ReadObjects(TBus& bus, TObjects* objects, QString* error)
{
    QDBusMessage reply;
    if (!bus.Call(kManagerPath, kObjectManager, QStringLiteral("GetManagedObjects"), {}, kReadTimeoutMs, &reply, error))
        return false;
    if (reply.signature() != QLatin1String("a{oa{sa{sv}}}")) {
        *error = QStringLiteral("udisks2 の応答の形式が不明です（%1）").arg(reply.signature());
        return false;
    }
    *objects = qdbus_cast<TObjects>(reply.arguments().at(0));
    return true;
}

// The names under which a device file is known: as given and, for a link, the file it leads to.
QStringList DeviceNames(const QString& device)
{
    QStringList names{device};
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(device).constData(), resolved)) {
        const QString real = QFile::decodeName(resolved);
        if (real != device)
            names << real;
    }
    return names;
}

// udisks2's drive object behind Volume (its device file, or else its mount point); empty with Error
// set when there is none.
QString DriveOf(const TObjects& objects, const TVolume& volume, QString* error)
{
    const QStringList names = DeviceNames(volume.Device);
    auto match = [&](bool byMountPoint) -> QString {
        for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
            const QVariantMap block = it.value().value(kBlock);
            if (block.isEmpty())
                continue;
            bool same = false;
            if (byMountPoint) {
                same = !volume.Root.isEmpty()
                       && ByteTexts(it.value().value(kFilesystem).value(QStringLiteral("MountPoints"))).contains(volume.Root);
            } else {
                QStringList known = ByteTexts(block.value(QStringLiteral("Symlinks")));
                known << ByteText(block.value(QStringLiteral("Device")).toByteArray())
                      << ByteText(block.value(QStringLiteral("PreferredDevice")).toByteArray());
                for (const QString& name : names)
                    same = same || known.contains(name);
            }
            if (same)
                return PathProperty(block, QStringLiteral("Drive"));
        }
        return QString();
    };
    QString drive = match(false);
    if (drive.isEmpty())
        drive = match(true);
    if (drive.isEmpty() || drive == QLatin1String("/") || !objects.value(QDBusObjectPath(drive)).contains(kDrive)) {
        *error = QStringLiteral("%1 は udisks2 の知っているドライブにありません").arg(volume.Device);
        return QString();
    }
    return drive;
}

QVariantMap DriveProperties(const TObjects& objects, const QString& drive)
{
    return objects.value(QDBusObjectPath(drive)).value(kDrive);
}

bool CanStop(const QVariantMap& drive)
{
    static const QStringList hotPlugBuses{QStringLiteral("usb"), QStringLiteral("sdio"), QStringLiteral("ieee1394")};
    return hotPlugBuses.contains(drive.value(QStringLiteral("ConnectionBus")).toString())
           && drive.value(QStringLiteral("CanPowerOff")).toBool();
}

QString Description(const QVariantMap& drive, const TVolume& volume)
{
    const QString text = (drive.value(QStringLiteral("Vendor")).toString() + QLatin1Char(' ')
                          + drive.value(QStringLiteral("Model")).toString()).simplified();
    return text.isEmpty() ? volume.Device : text;
}

// Unmounts every mounted file system of Drive, the deepest mount point first.
bool UnmountDrive(TBus& bus, const TObjects& objects, const QString& drive, QString* error)
{
    QList<std::pair<QString, QString>> mounted; // (longest mount point, object path)
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (PathProperty(it.value().value(kBlock), QStringLiteral("Drive")) != drive)
            continue;
        QStringList points = ByteTexts(it.value().value(kFilesystem).value(QStringLiteral("MountPoints")));
        if (points.isEmpty())
            continue;
        std::sort(points.begin(), points.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        mounted.append({points.first(), it.key().path()});
    }
    std::stable_sort(mounted.begin(), mounted.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [point, path] : mounted) {
        QDBusMessage reply;
        QString why;
        if (!bus.Call(path, kFilesystem, QStringLiteral("Unmount"), {QVariantMap()}, kActionTimeoutMs, &reply, &why)) {
            *error = QStringLiteral("%1 をアンマウントできません（%2）").arg(point, why);
            return false;
        }
    }
    return true;
}

// One request on the drive of a volume: the connection, udisks2's objects, and the drive with its
// properties.
class TDriveRequest {
public:
    explicit TDriveRequest(const QString& busAddress) : m_bus(busAddress) {}

    // Finds the volume's drive; false with Result's error set.
    bool Locate(const TVolume& volume, TDeviceResult* result)
    {
        if (!volume.Device.startsWith(QLatin1String("/dev/"))) {
            result->Error = volume.Root.isEmpty() ? QStringLiteral("マウントされたボリュームにありません")
                                                  : QStringLiteral("%1 はローカルドライブにありません").arg(volume.Root);
            return false;
        }
        if (!ReadObjects(m_bus, &m_objects, &result->Error))
            return false;
        m_drive = DriveOf(m_objects, volume, &result->Error);
        if (m_drive.isEmpty())
            return false;
        result->Drive = m_drive;
        m_properties = DriveProperties(m_objects, m_drive);
        return true;
    }
    // Takes the drive by udisks2's object path; false with Result's error set when it is gone.
    bool LocateDrive(const QString& drive, TDeviceResult* result)
    {
        if (!ReadObjects(m_bus, &m_objects, &result->Error))
            return false;
        if (drive.isEmpty() || !m_objects.value(QDBusObjectPath(drive)).contains(kDrive)) {
            result->Error = QStringLiteral("ドライブ %1 は udisks2 に知られていません（取り外された可能性があります）").arg(drive);
            return false;
        }
        m_drive = result->Drive = drive;
        m_properties = DriveProperties(m_objects, m_drive);
        return true;
    }
    const QVariantMap& Properties() const { return m_properties; }

    // Unmounts the drive's file systems, then calls Method (PowerOff, Eject) on the drive.
    bool UnmountAndCall(const QString& method, QString* error)
    {
        QDBusMessage reply;
        return UnmountDrive(m_bus, m_objects, m_drive, error)
               && m_bus.Call(m_drive, kDrive, method, {QVariantMap()}, kActionTimeoutMs, &reply, error);
    }

private:
    TBus m_bus;
    TObjects m_objects;
    QString m_drive;
    QVariantMap m_properties;
};

} // namespace

TDeviceResult FindRemovableDevice(const TVolume& volume, bool queryOnly, const QString& busAddress)
{
    TDeviceResult result;
    TDriveRequest request(busAddress);
    if (!request.Locate(volume, &result))
        return result;
    if (!CanStop(request.Properties())) {
        result.Error = QStringLiteral("%1 のドライブは停止できません").arg(volume.Device);
        return result;
    }
    result.Description = Description(request.Properties(), volume);
    if (queryOnly) {
        result.Ok = true;
        return result;
    }
    result.Ok = request.UnmountAndCall(QStringLiteral("PowerOff"), &result.Error);
    return result;
}

TDeviceResult FindRemovableDevice(const QString& path, bool queryOnly, const QString& bus)
{
    return FindRemovableDevice(VolumeOfPath(path), queryOnly, bus);
}

TDeviceResult EjectMedia(const TVolume& volume, const QString& busAddress)
{
    TDeviceResult result;
    TDriveRequest request(busAddress);
    if (!request.Locate(volume, &result))
        return result;
    result.Description = Description(request.Properties(), volume);
    if (!request.Properties().value(QStringLiteral("Removable")).toBool()) {
        result.Error = QStringLiteral("%1 のドライブは取り外せるドライブではありません").arg(volume.Device);
        return result;
    }
    result.Ok = request.UnmountAndCall(QStringLiteral("Eject"), &result.Error);
    return result;
}

TDeviceResult EjectMedia(const QString& path, const QString& bus)
{
    return EjectMedia(VolumeOfPath(path), bus);
}

TDeviceResult StopDrive(const QString& drive, const QString& busAddress)
{
    TDeviceResult result;
    TDriveRequest request(busAddress);
    if (!request.LocateDrive(drive, &result))
        return result;
    if (!CanStop(request.Properties())) {
        result.Error = QStringLiteral("ドライブ %1 は停止できません").arg(drive);
        return result;
    }
    result.Description = Description(request.Properties(), TVolume{});
    result.Ok = request.UnmountAndCall(QStringLiteral("PowerOff"), &result.Error);
    return result;
}

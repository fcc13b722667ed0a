// The probe, the eject and the stop against a stand-in for udisks2 on a private bus. The stand-in
// answers from a thread of its own, since the calls under test block the thread that makes them.
#include "platform/RemovableDevice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TInterfaces = QMap<QString, QVariantMap>;
using TObjects = QMap<QDBusObjectPath, TInterfaces>;

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString kBlockIf = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDriveIf = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kFilesystemIf = QStringLiteral("org.freedesktop.UDisks2.Filesystem");

QString DrivePath(const QString& name) { return kRoot + QStringLiteral("/drives/") + name; }
// udisks2 writes a "-" of a device name as "_2d" in its object paths.
QString BlockPath(QString name) { return kRoot + QStringLiteral("/block_devices/") + name.replace(QLatin1Char('-'), QStringLiteral("_2d")); }

// udisks2 ends its byte strings with a NUL.
QByteArray Bytes(const QString& text) { return QFile::encodeName(text) + '\0'; }
QList<QByteArray> ByteList(const QStringList& texts)
{
    QList<QByteArray> list;
    for (const QString& t : texts)
        list << Bytes(t);
    return list;
}

// What the stand-in holds and what it was asked to do.
struct TFakeState {
    QMutex Lock;
    TObjects Objects;
    QStringList Calls;                                // "Method object-path" of every call but the listing
    QMap<QString, std::pair<QString, QString>> Refusals; // "Method object-path" -> error name, message
    bool Silent = false;                             // answers nothing at all

    void AddDrive(const QString& name, const QString& vendor, const QString& model, const QString& bus, bool removable,
                  bool canPowerOff)
    {
        Objects[QDBusObjectPath(DrivePath(name))][kDriveIf] = QVariantMap{
            {QStringLiteral("Vendor"), vendor},
            {QStringLiteral("Model"), model},
            {QStringLiteral("ConnectionBus"), bus},
            {QStringLiteral("Removable"), removable},
            {QStringLiteral("CanPowerOff"), canPowerOff},
            {QStringLiteral("Ejectable"), removable},
        };
    }
    // A block device of Drive ("/" for none); with a file system when Mounted is not null.
    void AddBlock(const QString& name, const QString& drive, const QStringList* mounted,
                  const QStringList& links = {})
    {
        TInterfaces& o = Objects[QDBusObjectPath(BlockPath(name))];
        o[kBlockIf] = QVariantMap{
            {QStringLiteral("Device"), Bytes(QStringLiteral("/dev/") + name)},
            {QStringLiteral("PreferredDevice"), Bytes(QStringLiteral("/dev/") + name)},
            {QStringLiteral("Symlinks"), QVariant::fromValue(ByteList(links))},
            {QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(drive == QLatin1String("/") ? drive : DrivePath(drive)))},
        };
        if (mounted)
            o[kFilesystemIf] = QVariantMap{{QStringLiteral("MountPoints"), QVariant::fromValue(ByteList(*mounted))}};
    }
    QStringList TakeCalls()
    {
        QMutexLocker locked(&Lock);
        return std::exchange(Calls, {});
    }
};

class TFakeUDisks : public QDBusVirtualObject {
public:
    explicit TFakeUDisks(TFakeState* state) : m_state(state) {}
    QString introspect(const QString&) const override { return QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QMutexLocker locked(&m_state->Lock);
        if (m_state->Silent)
            return true;
        const QString member = message.member();
        if (member == QLatin1String("GetManagedObjects") && message.path() == kRoot) {
            connection.send(message.createReply(QVariant::fromValue(m_state->Objects)));
            return true;
        }
        const bool action = (member == QLatin1String("Unmount") && message.interface() == kFilesystemIf)
                            || ((member == QLatin1String("Eject") || member == QLatin1String("PowerOff"))
                                && message.interface() == kDriveIf);
        if (!action || message.signature() != QLatin1String("a{sv}")) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                     member + QStringLiteral(" ") + message.signature()));
            return true;
        }
        const QString call = member + QLatin1Char(' ') + message.path();
        m_state->Calls << call;
        if (m_state->Refusals.contains(call)) {
            const auto& [name, text] = m_state->Refusals[call];
            connection.send(message.createErrorReply(name, text));
            return true;
        }
        if (member == QLatin1String("Unmount"))
            m_state->Objects[QDBusObjectPath(message.path())][kFilesystemIf][QStringLiteral("MountPoints")] =
                QVariant::fromValue(QList<QByteArray>());
        connection.send(message.createReply());
        return true;
    }

private:
    TFakeState* m_state;
};

// The stand-in's own connection, object and event loop.
class TFakeService : public QThread {
public:
    TFakeService(QString address, TFakeState* state) : m_address(std::move(address)), m_state(state) {}
    ~TFakeService() override
    {
        quit();
        wait();
    }
    bool Begin()
    {
        start();
        m_ready.acquire();
        return m_ok;
    }

protected:
    void run() override
    {
        const QString name = QStringLiteral("fake-udisks");
        {
            QDBusConnection connection = QDBusConnection::connectToBus(m_address, name);
            TFakeUDisks object(m_state);
            m_ok = connection.isConnected() && connection.registerService(kService)
                   && connection.registerVirtualObject(kRoot, &object, QDBusConnection::SubPath);
            m_ready.release();
            if (m_ok)
                exec();
            connection.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
        }
        QDBusConnection::disconnectFromBus(name);
    }

private:
    QString m_address;
    TFakeState* m_state;
    QSemaphore m_ready;
    bool m_ok = false;
};

class RemovableDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qDBusRegisterMetaType<QList<QByteArray>>();
        qDBusRegisterMetaType<TInterfaces>();
        qDBusRegisterMetaType<TObjects>();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        ASSERT_TRUE(m_daemon.waitForStarted(10000));
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ASSERT_FALSE(m_address.isEmpty()) << m_daemon.readAllStandardError().toStdString();
        BuildWorld();
    }
    void TearDown() override
    {
        m_fake.reset();
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(5000);
            }
        }
    }

    // A USB card reader whose card has two file systems (one mounted inside the other) and a third
    // one not mounted; an SD slot; a USB stick that cannot be powered off; the internal disk; an
    // unlocked encrypted volume, which hangs on no drive.
    void BuildWorld()
    {
        const QStringList card{QStringLiteral("/media/u/CARD")}, dcim{QStringLiteral("/media/u/CARD/DCIM")},
            none, sd{QStringLiteral("/media/u/SD")}, stick{QStringLiteral("/media/u/STICK")}, root{QStringLiteral("/")},
            crypt{QStringLiteral("/media/u/CRYPT")};
        m_state.AddDrive(QStringLiteral("Reader"), QStringLiteral("Generic "), QStringLiteral(" STORAGE  DEVICE  "),
                         QStringLiteral("usb"), true, true);
        m_state.AddBlock(QStringLiteral("sdb"), QStringLiteral("Reader"), nullptr);
        m_state.AddBlock(QStringLiteral("sdb1"), QStringLiteral("Reader"), &card, {QStringLiteral("/dev/disk/by-uuid/1234-ABCD")});
        m_state.AddBlock(QStringLiteral("sdb2"), QStringLiteral("Reader"), &dcim);
        m_state.AddBlock(QStringLiteral("sdb3"), QStringLiteral("Reader"), &none);
        m_state.AddDrive(QStringLiteral("Slot"), QString(), QStringLiteral("SD32G"), QStringLiteral("sdio"), true, true);
        m_state.AddBlock(QStringLiteral("mmcblk0p1"), QStringLiteral("Slot"), &sd);
        m_state.AddDrive(QStringLiteral("Stick"), QStringLiteral("Maker"), QStringLiteral("Stick"), QStringLiteral("usb"), true, false);
        m_state.AddBlock(QStringLiteral("sdc1"), QStringLiteral("Stick"), &stick);
        m_state.AddDrive(QStringLiteral("Disk"), QStringLiteral("ACME"), QStringLiteral("SSD"), QStringLiteral("ata"), false, true);
        m_state.AddBlock(QStringLiteral("sda1"), QStringLiteral("Disk"), &root);
        m_state.AddBlock(QStringLiteral("dm-0"), QStringLiteral("/"), &crypt);
    }

    void StartFake()
    {
        m_fake = std::make_unique<TFakeService>(m_address, &m_state);
        ASSERT_TRUE(m_fake->Begin()) << "the stand-in could not take its name on the private bus";
    }

    static TVolume Volume(const QString& root, const QString& device)
    {
        TVolume v;
        v.Root = root;
        v.Device = device;
        v.Removable = true;
        return v;
    }
    static QString Unmount(const QString& block) { return QStringLiteral("Unmount ") + BlockPath(block); }
    static QString Eject(const QString& drive) { return QStringLiteral("Eject ") + DrivePath(drive); }
    static QString PowerOff(const QString& drive) { return QStringLiteral("PowerOff ") + DrivePath(drive); }

    QProcess m_daemon;
    QString m_address;
    TFakeState m_state;
    std::unique_ptr<TFakeService> m_fake;
};

TEST_F(RemovableDeviceTest, QueryFindsDrivesThatCanBeStoppedAndNamesThem)
{
    StartFake();
    struct Case {
        const char* Root;
        const char* Device;
        bool Found;
        const char* Description;
    } cases[] = {
        {"/media/u/CARD", "/dev/sdb1", true, "Generic STORAGE DEVICE"},
        {"/media/u/CARD/DCIM", "/dev/sdb2", true, "Generic STORAGE DEVICE"},
        {"/media/u/CARD", "/dev/disk/by-uuid/1234-ABCD", true, "Generic STORAGE DEVICE"}, // a link udisks2 lists
        {"/media/u/CARD", "/dev/mapper/unknown", true, "Generic STORAGE DEVICE"},        // known by its mount point
        {"/media/u/SD", "/dev/mmcblk0p1", true, "SD32G"},
        {"/media/u/STICK", "/dev/sdc1", false, ""},  // udisks2 cannot power it off
        {"/", "/dev/sda1", false, ""},               // an internal disk
        {"/media/u/CRYPT", "/dev/dm-0", false, ""},  // on no drive
        {"/media/u/GONE", "/dev/sdz1", false, ""},   // unknown to udisks2
        {"/mnt/share", "server:/share", false, ""},  // a network volume
        {"", "", false, ""},                         // not on a mounted volume
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Device);
        const TDeviceResult r = FindRemovableDevice(Volume(QString::fromUtf8(c.Root), QString::fromUtf8(c.Device)), true, m_address);
        EXPECT_EQ(r.Ok, c.Found) << r.Error.toStdString();
        if (c.Found) {
            EXPECT_EQ(r.Description, QString::fromUtf8(c.Description));
        } else {
            EXPECT_FALSE(r.Error.isEmpty());
        }
    }
    // A real folder of this machine is on no drive the stand-in knows.
    EXPECT_FALSE(FindRemovableDevice(QDir::tempPath(), true, m_address).Ok);
    EXPECT_EQ(m_state.TakeCalls(), QStringList()) << "the probe changed something";
}

TEST_F(RemovableDeviceTest, EjectUnmountsTheDrivesMountedFileSystemsDeepestFirstThenEjects)
{
    StartFake();
    TDeviceResult r = EjectMedia(Volume(QStringLiteral("/media/u/CARD/DCIM"), QStringLiteral("/dev/sdb2")), m_address);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(m_state.TakeCalls(), (QStringList{Unmount(QStringLiteral("sdb2")), Unmount(QStringLiteral("sdb1")), Eject(QStringLiteral("Reader"))}));

    // Once unmounted, another try only ejects.
    r = EjectMedia(Volume(QStringLiteral("/media/u/CARD"), QStringLiteral("/dev/sdb1")), m_address);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(m_state.TakeCalls(), QStringList{Eject(QStringLiteral("Reader"))});

    // A removable drive that cannot be stopped can still eject.
    r = EjectMedia(Volume(QStringLiteral("/media/u/STICK"), QStringLiteral("/dev/sdc1")), m_address);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(m_state.TakeCalls(), (QStringList{Unmount(QStringLiteral("sdc1")), Eject(QStringLiteral("Stick"))}));

    // The internal disk is refused before anything is unmounted, and so is a volume on no drive.
    for (const TVolume& v : {Volume(QStringLiteral("/"), QStringLiteral("/dev/sda1")),
                             Volume(QStringLiteral("/media/u/CRYPT"), QStringLiteral("/dev/dm-0"))}) {
        SCOPED_TRACE(v.Device.toStdString());
        r = EjectMedia(v, m_address);
        EXPECT_FALSE(r.Ok);
        EXPECT_FALSE(r.Error.isEmpty());
        EXPECT_EQ(m_state.TakeCalls(), QStringList());
    }
}

TEST_F(RemovableDeviceTest, StopUnmountsThenPowersOffAndRunsOnAWorker)
{
    StartFake();
    TDeviceResult r;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        r = FindRemovableDevice(Volume(QStringLiteral("/media/u/CARD"), QStringLiteral("/dev/sdb1")), false, m_address);
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(60000));
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Description, QStringLiteral("Generic STORAGE DEVICE"));
    EXPECT_EQ(m_state.TakeCalls(), (QStringList{Unmount(QStringLiteral("sdb2")), Unmount(QStringLiteral("sdb1")), PowerOff(QStringLiteral("Reader"))}));

    // A drive the probe does not offer is not touched.
    for (const TVolume& v : {Volume(QStringLiteral("/media/u/STICK"), QStringLiteral("/dev/sdc1")),
                             Volume(QStringLiteral("/"), QStringLiteral("/dev/sda1"))}) {
        SCOPED_TRACE(v.Device.toStdString());
        r = FindRemovableDevice(v, false, m_address);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(m_state.TakeCalls(), QStringList());
    }
}

// After an eject the card's volumes are gone, so the drive is stopped by the path the probe found;
// a drive that cannot be stopped, or one that is gone, is not touched.
TEST_F(RemovableDeviceTest, ADriveFoundBeforeIsStoppedAfterItsMediumWasEjected)
{
    StartFake();
    const TVolume card = Volume(QStringLiteral("/media/u/CARD"), QStringLiteral("/dev/sdb1"));
    const TDeviceResult probe = FindRemovableDevice(card, true, m_address);
    ASSERT_TRUE(probe.Ok) << probe.Error.toStdString();
    EXPECT_EQ(probe.Drive, DrivePath(QStringLiteral("Reader")));
    TDeviceResult r = EjectMedia(card, m_address);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Drive, probe.Drive);
    {
        QMutexLocker locked(&m_state.Lock);
        for (const char* block : {"sdb1", "sdb2", "sdb3"})
            m_state.Objects.remove(QDBusObjectPath(BlockPath(QString::fromLatin1(block))));
    }
    m_state.TakeCalls();
    EXPECT_FALSE(FindRemovableDevice(card, false, m_address).Ok) << "the volume is gone with the medium";
    r = StopDrive(probe.Drive, m_address);
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(m_state.TakeCalls(), QStringList{PowerOff(QStringLiteral("Reader"))});

    for (const QString& drive : {DrivePath(QStringLiteral("Stick")), DrivePath(QStringLiteral("Gone")), QString()}) {
        SCOPED_TRACE(drive.toStdString());
        r = StopDrive(drive, m_address);
        EXPECT_FALSE(r.Ok);
        EXPECT_FALSE(r.Error.isEmpty());
        EXPECT_EQ(m_state.TakeCalls(), QStringList());
    }
}

TEST_F(RemovableDeviceTest, ARefusalFailsWithUdisksReasonInJapaneseAndStopsThere)
{
    StartFake();
    const QString busy = QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy");
    const QString failed = QStringLiteral("org.freedesktop.UDisks2.Error.Failed");
    const QString inUse = QStringLiteral("ドライブが使用中です");
    struct Case {
        bool Eject; // else stop
        QString Refused;
        QString Name, Message;
        QStringList Calls;
        QString Reason; // what the user reads, before udisks2's error name
    } cases[] = {
        {true, Unmount(QStringLiteral("sdb2")), busy, QStringLiteral("Error unmounting /dev/sdb2: target is busy"),
         {Unmount(QStringLiteral("sdb2"))}, inUse},
        {true, Eject(QStringLiteral("Reader")), failed, QStringLiteral("Error ejecting /dev/sdb: exited with status 1"),
         {Unmount(QStringLiteral("sdb2")), Unmount(QStringLiteral("sdb1")), Eject(QStringLiteral("Reader"))},
         QStringLiteral("ドライブの操作に失敗しました")},
        {false, Unmount(QStringLiteral("sdb1")), QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"),
         QStringLiteral("Not authorized to perform operation"), {Unmount(QStringLiteral("sdb2")), Unmount(QStringLiteral("sdb1"))},
         QStringLiteral("この操作をする権限がありません")},
        // An older udisks2 says "busy" only in the message of its general failure.
        {false, PowerOff(QStringLiteral("Reader")), failed, QStringLiteral("Error powering off: Device or resource busy"),
         {Unmount(QStringLiteral("sdb2")), Unmount(QStringLiteral("sdb1")), PowerOff(QStringLiteral("Reader"))}, inUse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Refused.toStdString());
        {
            QMutexLocker locked(&m_state.Lock);
            m_state.Objects.clear();
            m_state.Refusals = {{c.Refused, {c.Name, c.Message}}};
            BuildWorld(); // everything mounted again
        }
        const TVolume v = Volume(QStringLiteral("/media/u/CARD"), QStringLiteral("/dev/sdb1"));
        const TDeviceResult r = c.Eject ? EjectMedia(v, m_address) : FindRemovableDevice(v, false, m_address);
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.Error.contains(c.Reason)) << r.Error.toStdString();
        EXPECT_TRUE(r.Error.contains(c.Name)) << r.Error.toStdString();
        // udisks2's own English words are not shown.
        EXPECT_FALSE(r.Error.contains(c.Message)) << r.Error.toStdString();
        EXPECT_EQ(m_state.TakeCalls(), c.Calls);
    }
}

TEST_F(RemovableDeviceTest, WithoutUdisksOrWithoutABusEverythingFailsAtOnce)
{
    // No stand-in on the bus, then a bus that is not there.
    for (const QString& bus : {m_address, QStringLiteral("unix:path=/nonexistent/orvi-test-bus")}) {
        SCOPED_TRACE(bus.toStdString());
        const TVolume v = Volume(QStringLiteral("/media/u/CARD"), QStringLiteral("/dev/sdb1"));
        QElapsedTimer clock;
        clock.start();
        const TDeviceResult results[] = {FindRemovableDevice(v, true, bus), FindRemovableDevice(v, false, bus), EjectMedia(v, bus)};
        EXPECT_LT(clock.elapsed(), 20000); // a guard against a hang only
        for (const TDeviceResult& r : results) {
            EXPECT_FALSE(r.Ok);
            EXPECT_FALSE(r.Error.isEmpty());
            // The bus's own answer, or its absence: no call waited for a reply that could not come.
            EXPECT_FALSE(r.Error.contains(QStringLiteral("NoReply"))) << r.Error.toStdString();
        }
    }
}

TEST_F(RemovableDeviceTest, AServiceThatNeverAnswersFailsAfterTheTimeLimit)
{
    m_state.Silent = true;
    StartFake();
    QElapsedTimer clock;
    clock.start();
    const TDeviceResult r = FindRemovableDevice(Volume(QStringLiteral("/media/u/CARD"), QStringLiteral("/dev/sdb1")), true, m_address);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.contains(QStringLiteral("NoReply"))) << r.Error.toStdString();
    // The reader's own limit of a few seconds ended the wait, not D-Bus's default of 25 seconds; the
    // bound is wide for a busy machine.
    EXPECT_LT(clock.elapsed(), 20000);
}

// Without a bus of its own the system bus is asked, which DBUS_SYSTEM_BUS_ADDRESS moves.
TEST_F(RemovableDeviceTest, TheSystemBusIsTheDefault)
{
    StartFake();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    const TDeviceResult r = FindRemovableDevice(Volume(QStringLiteral("/media/u/SD"), QStringLiteral("/dev/mmcblk0p1")), true);
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Description, QStringLiteral("SD32G"));
}

} // namespace

/*
 * Opens folders and files through the desktop. Folders and files are opened through
 * QDesktopServices as file URLs. Showing one item selected first tries the FileManager1 service on
 * the session bus, then falls back to opening the item's parent folder. An empty path returns
 * false before any call.
 */
#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {
constexpr char kService[] = "org.freedesktop.FileManager1";
}

bool OpenFolderWindow(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool ShowInFileManager(const QString& path)
{
    if (path.isEmpty())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The bus interface is only asked for on a connected bus; null goes straight to the folder
    // fallback.
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (names && names->isServiceRegistered(QString::fromLatin1(kService)).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QString::fromLatin1(kService), QStringLiteral("ShowItems"));
        // ShowItems takes a list of URIs and a startup id: one fully encoded file URL and an empty
        // id.
        call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
        // Waits at most 5000 ms; an error reply or timeout falls through to opening the folder.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // For "/home/u/a.png" this opens "/home/u".
    return OpenFolderWindow(QFileInfo(path).absolutePath());
}

bool OpenWithDefaultApplication(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

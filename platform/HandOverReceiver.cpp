#include "platform/HandOverReceiver.h"
#include "platform/SystemErrorText.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Per connection: the decoder, whether its frames are being handled (a handler that runs an event
// loop must not see the next frame before the answer to this one is written), and the bytes of an
// unfinished frame counted in the receiver's total.
struct TConnectionState {
    THandOverDecoder Decoder;
    bool Busy = false;
    qsizetype Counted = 0;
};

// Handles every whole frame the socket holds, answering each after its handler has run; a broken
// stream closes the connection.
void ServeConnection(QLocalSocket* socket, THandOverDecoder& decoder, const THandOverReceiver::THandler& handler)
{
    QPointer<QLocalSocket> guard(socket);
    while (guard && socket->bytesAvailable() > 0) {
        const bool whole = decoder.Feed(socket->readAll());
        for (const THandOverFrame& frame : decoder.TakeFrames()) {
            if (handler)
                handler(frame);
            if (!guard || socket->state() != QLocalSocket::ConnectedState)
                return;
            socket->write(HandOverAnswer());
            socket->flush();
        }
        if (!whole) {
            socket->abort();
            socket->deleteLater();
            return;
        }
    }
}

// Makes Folder (one level) with mode 0700, or checks the one there: a real folder of this user,
// whose mode is then set to 0700.
bool PrivateFolder(const QByteArray& folder, QString& error)
{
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        error = QStringLiteral("%1 を作成できません（%2）").arg(QString::fromLocal8Bit(folder), SystemErrorText(errno));
        return false;
    }
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = QStringLiteral("%1 はフォルダではありません").arg(QString::fromLocal8Bit(folder));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error = QStringLiteral("%1 は別のユーザーのものです").arg(QString::fromLocal8Bit(folder));
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.constData(), 0700) != 0) {
        error = QStringLiteral("%1 のアクセス権を設定できません（%2）").arg(QString::fromLocal8Bit(folder), SystemErrorText(errno));
        return false;
    }
    return true;
}

} // namespace

std::optional<uid_t> HandOverPeerUid(int descriptor)
{
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool HandOverPeerAllowed(std::optional<uid_t> peer, uid_t own)
{
    return peer && *peer == own;
}

THandOverReceiver::THandOverReceiver(THandler handler, QObject* parent) : QObject(parent), Handler(std::move(handler)) {}

THandOverReceiver::~THandOverReceiver() = default;

bool THandOverReceiver::Listen(const QString& path)
{
    Error.clear();
    if (Server) {
        Error = QStringLiteral("すでに受け付けています");
        return false;
    }
    if (!PrivateFolder(QFile::encodeName(QFileInfo(path).absolutePath()), Error))
        return false;

    // A receiver that answers there already keeps its place; a socket file left by one that ended
    // is removed.
    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(200)) {
            Error = QStringLiteral("%1 では別のプログラムが受け付けています").arg(path);
            return false;
        }
    }
    QLocalServer::removeServer(path);

    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        Error = server->errorString();
        delete server;
        return false;
    }
    Server = server;
    connect(Server, &QLocalServer::newConnection, this, &THandOverReceiver::Accept);
    return true;
}

void THandOverReceiver::Accept()
{
    while (QLocalSocket* socket = Server->nextPendingConnection()) {
        if (!HandOverPeerAllowed(HandOverPeerUid(static_cast<int>(socket->socketDescriptor())), ::geteuid())) {
            ++Refused;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (Connections >= MaxConnections) {
            ++Limited;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++Connections;
        // Qt reads no more from the system than one frame holds until this side has taken it.
        socket->setReadBufferSize(HandOverMaxFrameSize + HandOverHeaderSize);
        auto state = std::make_shared<TConnectionState>();
        auto* stall = new QTimer(socket);
        stall->setSingleShot(true);
        stall->setInterval(UnfinishedFrameMs);
        connect(stall, &QTimer::timeout, socket, [this, socket] {
            ++Limited;
            socket->abort();
            socket->deleteLater();
        });
        auto serve = [this, socket, stall, state, handler = Handler] {
            const auto keep = state; // a handler may end the connection, and this closure with it
            if (keep->Busy)
                return;
            keep->Busy = true;
            // Copies, as this closure may be gone when the handler returns.
            THandOverReceiver* const receiver = this;
            const QPointer<QLocalSocket> guard(socket);
            const QPointer<QTimer> timer(stall);
            ServeConnection(socket, keep->Decoder, handler);
            keep->Busy = false;
            // The unfinished frame's bytes: within the receiver's total, and not held for long.
            const qsizetype pending = keep->Decoder.Closed() || !guard ? 0 : keep->Decoder.Pending();
            receiver->Pending += pending - keep->Counted;
            keep->Counted = pending;
            if (!guard || !timer)
                return;
            if (receiver->Pending > MaxPendingBytes) {
                ++receiver->Limited;
                receiver->Pending -= keep->Counted;
                keep->Counted = 0;
                guard->abort();
                guard->deleteLater();
            } else if (pending == 0) {
                timer->stop();
            } else if (!timer->isActive()) {
                timer->start();
            }
        };
        connect(socket, &QObject::destroyed, this, [this, state] {
            --Connections;
            Pending -= state->Counted;
            state->Counted = 0;
        });
        connect(socket, &QLocalSocket::readyRead, this, serve);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came with the connection.
        QTimer::singleShot(0, socket, serve);
    }
}

/*
 * Sends frames to the compare program's receiver over one socket that is kept between calls. Find
 * connects, or starts the program through Starter and then polls for the receiver. Send writes one
 * encoded frame and reads its fixed-size answer within one shared deadline. SendPicture and
 * SendPictures call Find first, so Send runs only on a connection. A missing or wrong answer drops
 * the socket, so the next Find connects anew.
 */
#include "platform/HandOverSender.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <unistd.h>

THandOverSender::THandOverSender(QString path) : Path(std::move(path)) {}

THandOverSender::~THandOverSender() = default;

bool THandOverSender::StartCompareProgram()
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/OrviMulti");
    if (!QFileInfo(program).isExecutable())
        return false;
    return QProcess::startDetached(program, {});
}

bool THandOverSender::Connected() const
{
    return Socket && Socket->state() == QLocalSocket::ConnectedState;
}

bool THandOverSender::TryConnect()
{
    // The new socket is kept only once it has connected, so a failed attempt leaves Socket empty
    // and Connected false.
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(Path);
    if (!socket->waitForConnected(AnswerTimeout))
        return false;
    Socket = std::move(socket);
    return true;
}

bool THandOverSender::Find()
{
    if (Connected())
        return true;
    // A socket that has lost its connection is dropped before the new attempt.
    Socket.reset();
    if (TryConnect())
        return true;
    if (!Starter || !Starter())
        return false;
    // After a start the receiver needs time to listen. With the defaults this means up to 11 tries
    // 100 ms apart, and each try may itself wait up to AnswerTimeout.
    for (int i = 0; i < Lookups; ++i) {
        if (TryConnect())
            return true;
        QThread::msleep(static_cast<unsigned long>(LookupPause));
    }
    return false;
}

bool THandOverSender::Send(quint32 kind, const QString& text)
{
    if (!Connected())
        return false;
    const QByteArray frame = EncodeHandOverFrame(kind, static_cast<quint64>(::getpid()), text);
    if (frame.size() > HandOverMaxFrameSize) {
        return false; // the receiver would close the connection; the connection stays usable
    }
    // One deadline covers both the write and the answer, so the time-out bounds the whole exchange
    // rather than each wait.
    QDeadlineTimer deadline(AnswerTimeout);
    bool sent = Socket->write(frame) == frame.size();
    while (sent && Socket->bytesToWrite() > 0)
        sent = Socket->waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    QByteArray answer;
    // The answer may arrive in pieces. Bytes are gathered until HandOverAnswerSize, and each read
    // asks for no more than is still missing.
    while (sent && answer.size() < HandOverAnswerSize) {
        if (Socket->bytesAvailable() == 0 && !Socket->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        answer += Socket->read(HandOverAnswerSize - answer.size());
    }
    if (answer == HandOverAnswer())
        return true;
    // A late answer would be taken for the next frame's: this connection is done.
    Socket->abort();
    Socket.reset();
    return false;
}

bool THandOverSender::SendPicture(const QString& path)
{
    return Find() && Send(COPYDATA_FILE, path);
}

bool THandOverSender::SendPictures(const QStringList& paths)
{
    if (!Find())
        return false;
    if (paths.isEmpty())
        return true;
    // The order is fixed: NEW, then the layout command, then each path. The first failed step
    // stops the rest.
    if (!Send(COPYDATA_COMMAND, QStringLiteral("NEW")) || !Send(COPYDATA_COMMAND, HandOverLayoutCommand(paths.size())))
        return false;
    for (const QString& path : paths)
        if (!Send(COPYDATA_FILE, path))
            return false;
    return true;
}

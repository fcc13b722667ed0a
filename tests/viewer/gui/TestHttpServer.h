#pragma once
// A web server on 127.0.0.1 inside the test process, for the version check: it answers each request
// with a fixed response (one for every path or one for a particular path), never answers, or sends a body without end (up to 100 MB) for as long as
// the client reads. It runs on the test's thread, so the test keeps the event loop turning while it
// waits.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

namespace viewer_test {

class TestHttpServer : public QObject {
public:
    enum class TMode {
        Answer,  // Response, then the connection closes
        Silent,  // the connection is taken and nothing is ever sent
        Endless, // a 200 header (with Announced as its length when set), then body bytes until 100 MB
    };
    static constexpr qint64 EndlessLimit = 100 * 1024 * 1024;

    TestHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                Serve(s);
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    // A whole response with Status and Body.
    static QByteArray Reply(int status, const QByteArray& body, const QByteArray& extraHeaders = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain; charset=utf-8\r\n"
            + extraHeaders + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
            + body;
    }

    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    bool Listening() const { return m_server.isListening(); }

    TMode Mode = TMode::Answer;
    QByteArray Response = Reply(200, "UPD 1.61");
    QHash<QByteArray, QByteArray> ByPath; // responses for particular paths, in place of Response
    qint64 Announced = -1;    // the Endless body's stated length, -1 for none
    QByteArray LastRequest;   // the head of the last request
    qint64 BodySent = 0;      // body bytes the Endless mode has written so far
    int Connections = 0;

private:
    void Serve(QTcpSocket* s)
    {
        ++Connections;
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
            const QByteArray head = s->property("head").toByteArray() + s->readAll();
            s->setProperty("head", head);
            if (!head.contains("\r\n\r\n") || s->property("answered").toBool())
                return;
            s->setProperty("answered", true);
            LastRequest = head;
            switch (Mode) {
            case TMode::Answer:
                s->write(ByPath.value(head.split(' ').value(1), Response));
                s->disconnectFromHost();
                break;
            case TMode::Silent:
                break;
            case TMode::Endless:
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                         + (Announced >= 0 ? "Content-Length: " + QByteArray::number(Announced) + "\r\n" : QByteArray())
                         + "Connection: close\r\n\r\n");
                connect(s, &QTcpSocket::bytesWritten, s, [this, s] { Feed(s); });
                Feed(s);
                break;
            }
        });
    }
    // Keeps a little body queued while the client reads.
    void Feed(QTcpSocket* s)
    {
        static const QByteArray chunk(64 * 1024, 'x');
        while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 2 * chunk.size()
               && BodySent < EndlessLimit) {
            s->write(chunk);
            BodySent += chunk.size();
        }
        if (BodySent >= EndlessLimit)
            s->disconnectFromHost();
    }

    QTcpServer m_server;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
inline QString RefusingBase()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace viewer_test

/*
 * Fetches the text of one http or https address at a time, without blocking. ReadUrlText sets up
 * the proxy, the request and a deadline, then the reply's signals drive the rest: CheckLength
 * drops a body announced too large, ReadBody collects bytes under MaxBytes, and ReplyFinished
 * checks the status and yields the text. The deadline, the size checks and a bad status all end in
 * Fail, and every ending goes through End, which calls Abort before it emits Finished. Abort bumps
 * m_run, so a failure report still queued from an ended fetch stays silent.
 */
#include "viewer/frames/UrlText.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
const QByteArray kUserAgent = QByteArrayLiteral("1.60/Beta2");
}

TUrlText::TUrlText(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &TUrlText::Fail);
}

TUrlText::~TUrlText() { Abort(); }

void TUrlText::ReadUrlText(const QUrl& url)
{
    Abort();
    m_body.clear();
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        // A bad address fails later, not during this call; the captured run number silences the
        // report if Abort or another ReadUrlText comes first.
        QMetaObject::invokeMethod(
            this, [this, run = m_run] {
                if (run == m_run)
                    emit Finished(false, QString());
            },
            Qt::QueuedConnection);
        return;
    }
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    // Takes the first proxy the system gives for this address, and no proxy when the list is
    // empty.
    m_manager->setProxy(proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first());
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    // Neither reads from nor writes to the manager's cache, so each check sees the server's
    // current answer.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    m_reply = m_manager->get(request);
    // No more than one byte past the limit is held, however much the server sends.
    m_reply->setReadBufferSize(MaxBytes + 1);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &TUrlText::CheckLength);
    connect(m_reply, &QIODevice::readyRead, this, &TUrlText::ReadBody);
    connect(m_reply, &QNetworkReply::finished, this, &TUrlText::ReplyFinished);
    m_deadline.start(TimeoutMs);
}

void TUrlText::Abort()
{
    // Bumped first, so any failure still queued from the run being ended finds a different number
    // and emits nothing.
    ++m_run;
    m_deadline.stop();
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    // Disconnected before abort(), so the reply's own finished signal cannot reach ReplyFinished;
    // deleteLater because Abort may run inside one of that reply's slots.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

// A body announced larger than the limit is not waited for.
void TUrlText::CheckLength()
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // A missing Content-Length gives an invalid variant, and the body is then judged only as it
    // arrives.
    if (length.isValid() && length.toLongLong() > MaxBytes)
        Fail();
}

void TUrlText::ReadBody()
{
    // Reads at most one byte past the room left: with MaxBytes 65536 and 65000 held, up to 537
    // bytes come in, and 65537 trips Fail.
    m_body += m_reply->read(MaxBytes + 1 - m_body.size());
    if (m_body.size() > MaxBytes)
        Fail();
}

void TUrlText::ReplyFinished()
{
    // Takes the last buffered bytes; if that passes the limit, Fail has already run End and Abort,
    // which cleared m_reply.
    ReadBody();
    if (!m_reply)
        return; // over the limit
    // With no HTTP status the value is 0, which counts as a failure like any status outside 200 to
    // 299.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        Fail();
        return;
    }
    const qsizetype nul = m_body.indexOf('\0');
    End(true, QString::fromUtf8(nul < 0 ? m_body : m_body.left(nul)));
}

void TUrlText::Fail() { End(false, QString()); }

void TUrlText::End(bool ok, const QString& text)
{
    // Abort runs before the signal, so a slot that starts a new fetch from Finished is not torn
    // down afterwards.
    Abort();
    m_body.clear();
    emit Finished(ok, text);
}

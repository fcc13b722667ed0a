#pragma once
// ReadUrlText: the HTTP GET of the version check, without blocking the thread it runs on. The body
// is fetched past any cache with the system's proxy settings and comes back as UTF-8 text (ending
// at its first NUL byte). A failed connection, a status other than 2xx, a body larger than MaxBytes
// and no complete answer within TimeoutMs are all failures; only a whole 2xx answer is a success.
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

class TUrlText : public QObject {
    Q_OBJECT
public:
    explicit TUrlText(QObject* parent = nullptr);
    ~TUrlText() override; // a fetch under way ends without a word

    static constexpr int DefaultTimeoutMs = 10000;
    static constexpr qint64 DefaultMaxBytes = 64 * 1024;
    int TimeoutMs = DefaultTimeoutMs; // for the whole fetch, from the start to the last byte
    qint64 MaxBytes = DefaultMaxBytes;

    // Starts fetching Url (an http or https address; any other is a failure). A fetch still under
    // way ends without a word first. Finished follows, always later than the call.
    void ReadUrlText(const QUrl& url);
    // Ends a fetch under way without a word.
    void Abort();
    bool Busy() const { return m_reply != nullptr; }

signals:
    void Finished(bool ok, const QString& text);

private:
    void ReadBody();
    void CheckLength();
    void ReplyFinished();
    void Fail();
    void End(bool ok, const QString& text);
    QNetworkAccessManager* m_manager;
    QNetworkReply* m_reply = nullptr;
    QTimer m_deadline;
    QByteArray m_body;
    quint64 m_run = 0; // counts the fetches started and ended, so that an ended one says nothing
};

/*
 * Turns the stored server setting into page addresses: WebServerBase vets it and keeps its scheme,
 * host and port, OnServer adds a fixed path, and the help page is a local file URL.
 */
#include "viewer/core/WebPages.h"

#include <QDir>

const QString DefaultWebServer = QStringLiteral("https://www.fenla.example");

QUrl WebServerBase(const QString& server)
{
    // StrictMode makes a malformed address invalid rather than corrected, so it falls back to the
    // default.
    const QUrl given(server.trimmed(), QUrl::StrictMode);
    const QUrl url = given.isValid() && (given.scheme() == QLatin1String("http") || given.scheme() == QLatin1String("https"))
            && !given.host().isEmpty()
        ? given
        : QUrl(DefaultWebServer);
    // A fresh URL drops any path, query or user info the setting carried; an absent port stays -1,
    // so none is set.
    QUrl base;
    base.setScheme(url.scheme());
    base.setHost(url.host());
    base.setPort(url.port());
    return base;
}

namespace {
QUrl OnServer(const QString& server, const char* path)
{
    QUrl url = WebServerBase(server);
    url.setPath(QString::fromLatin1(path));
    return url;
}
} // namespace

QUrl HomePageUrl(const QString& server) { return OnServer(server, "/orvi/"); }

QUrl VersionPageUrl(const QString& server) { return OnServer(server, "/bin/orvi/ver.cgi"); }

QUrl HelpPageUrl(const QString& programFolder)
{
    return QUrl::fromLocalFile(QDir(programFolder).filePath(QStringLiteral("html/help.html")));
}

QString OpenFailedText(const QString& target)
{
    return target + QStringLiteral(" を開けませんでした。\n標準のアプリケーションを起動できません"
                                   "（このデスクトップにはファイルや URL を開くプログラムが見つかりません）。");
}

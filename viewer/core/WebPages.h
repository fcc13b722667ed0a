#pragma once
// The program's web addresses: the home page and the version page, both on the maker's web server,
// and the help page in the program's own folder. The server's base address is a setting
// ("\Software\Fenla\Web", value "Server"), so that another server (a test's on 127.0.0.1) can stand
// in for it; both pages derive from it.
#include <QString>
#include <QUrl>

// The server the settings name when they name none.
extern const QString DefaultWebServer;

// The base address of the web server: Server when it is an absolute http or https address with a
// host, else DefaultWebServer. Only its scheme, host and port are used.
QUrl WebServerBase(const QString& server);
// "/orvi/" on the server.
QUrl HomePageUrl(const QString& server);
// "/bin/orvi/ver.cgi" on the server.
QUrl VersionPageUrl(const QString& server);
// "html/help.html" in ProgramFolder, as a file URL.
QUrl HelpPageUrl(const QString& programFolder);

// What the user is told when the desktop could not open Target (a page or a file) in its standard
// application: no launcher is installed, or it could not be started.
QString OpenFailedText(const QString& target);

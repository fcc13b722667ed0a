// The help menu: the home page and the help page in the desktop's browser, the version check and
// the about box.
#include "viewer/form/MainForm.h"

#include "viewer/core/WebPages.h"
#include "viewer/frames/VerInfo.h"
#include "viewer/frames/VersionCheckDialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>

void TForm1::CreateHelpActions()
{
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    HomePageAction = AddAction("N45", QStringLiteral("ホームページ(&H)"));
    connect(HomePageAction, &QAction::triggered, this, &TForm1::N45Click);
    HelpPageAction = AddAction("Help2", QStringLiteral("ヘルプ(&T)"));
    connect(HelpPageAction, &QAction::triggered, this, &TForm1::Help2Click);
    VersionCheckAction = AddAction("N6", QStringLiteral("最新版確認(&U)"));
    connect(VersionCheckAction, &QAction::triggered, this, &TForm1::N6Click);
    About1 = AddAction("About1", QStringLiteral("バージョン情報(&A)"));
    connect(About1, &QAction::triggered, this, &TForm1::About1Click);
}

// A page the desktop could not open is named with the reason, not left to the error output.
void TForm1::N45Click()
{
    const QUrl url = HomePageUrl(m_settings.WebServer);
    if (!OpenUrl(url))
        AskTrim(QStringLiteral("ホームページ"), OpenFailedText(url.toString()), QMessageBox::Ok);
}

// The help page sits in the "html" folder next to the program.
void TForm1::Help2Click()
{
    const QUrl url = HelpPageUrl(QCoreApplication::applicationDirPath());
    if (!OpenUrl(url))
        AskTrim(QStringLiteral("ヘルプ"), OpenFailedText(url.toLocalFile()), QMessageBox::Ok);
}

void TForm1::N6Click()
{
    TVersionCheckDialog d(VersionPageUrl(m_settings.WebServer), this);
    d.OnDownload = [this] { N45Click(); };
    RunDialog(d);
}

void TForm1::About1Click()
{
    TVerInfo d(this);
    RunDialog(d);
}

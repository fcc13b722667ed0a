// The help menu's commands and Photoshop's through the main window: the pages go to the desktop's
// browser (replaced here), the version check asks the server the settings name and keeps the window
// responsive in its modal loop, and Photoshop's commands, shown on request, say it is not found.
#include "tests/viewer/gui/MainWindowTest.h"
#include "tests/viewer/gui/TestHttpServer.h"
#include "viewer/frames/UrlText.h"
#include "viewer/frames/VerInfo.h"
#include "viewer/frames/VersionCheckDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

using namespace viewer_test;

namespace {
class HelpCommandsTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Write(QStringLiteral("a.jpg"), HalvesJpeg(QSize(16, 12), Qt::red, Qt::blue));
    }
    // The window with the test server as its web server and the browser replaced.
    std::unique_ptr<TForm1> Window()
    {
        {
            TRegistry reg;
            EXPECT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("Web")), true));
            reg.WriteString(QStringLiteral("Server"), m_server.Base());
        }
        auto f = OpenWindow();
        f->OpenUrl = [this](const QUrl& url) {
            m_opened << url.toString();
            return true;
        };
        return f;
    }
    TestHttpServer m_server;
    QStringList m_opened;
};
} // namespace

TEST_F(HelpCommandsTest, PagesOpenInTheBrowser)
{
    auto f = Window();
    f->FindAction(QStringLiteral("N45"))->trigger();
    f->FindAction(QStringLiteral("Help2"))->trigger();
    EXPECT_EQ(m_opened, QStringList({m_server.Base() + QStringLiteral("/orvi/"),
                                     QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/html/help.html"))
                                         .toString()}));
}

// The check through the window's own modal loop: a timer keeps ticking while the server is asked, and
// "ダウンロード" opens the home page.
TEST_F(HelpCommandsTest, VersionCheckRunsInTheModalLoop)
{
    const struct {
        TestHttpServer::TMode mode;
        QString label;
        bool download;
        int timeoutMs;  // an answer has all the time a busy machine may need; silence ends soon
    } cases[] = {
        {TestHttpServer::TMode::Answer, QStringLiteral("UPD 1.61"), true, 30000},
        {TestHttpServer::TMode::Silent, QStringLiteral("サーバーへの接続に失敗しました。"), false, 500},
    };
    auto f = Window();
    for (const auto& c : cases) {
        m_server.Mode = c.mode;
        m_opened.clear();
        QString label;
        bool download = false;
        int ticks = 0;
        f->RunDialog = [&](QDialog& dialog) {
            auto* d = qobject_cast<TVersionCheckDialog*>(&dialog);
            EXPECT_TRUE(d);
            if (!d)
                return false;
            d->Fetcher().TimeoutMs = c.timeoutMs;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                ++ticks;
                if (!d->isVisible() || d->Checking())
                    return;
                label = d->Label1->text();
                download = d->Download->isVisible();
                if (download)
                    d->Download->click();
                d->CloseButton->click();
            });
            tick.start(10);
            return dialog.exec() == QDialog::Accepted;
        };
        f->FindAction(QStringLiteral("N6"))->trigger();
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(download, c.download);
        EXPECT_EQ(m_opened, download ? QStringList{m_server.Base() + QStringLiteral("/orvi/")} : QStringList());
        EXPECT_TRUE(m_server.LastRequest.startsWith("GET /bin/orvi/ver.cgi "));
        if (c.mode == TestHttpServer::TMode::Silent)
            EXPECT_GE(ticks, 3); // the loop kept turning while the server kept silent (a blocked one gives one)
    }
}

TEST_F(HelpCommandsTest, AboutBoxIsShown)
{
    auto f = Window();
    QString shown;
    f->RunDialog = [&](QDialog& dialog) {
        if (auto* d = qobject_cast<TVerInfo*>(&dialog))
            shown = d->VerText->text();
        return true;
    };
    f->FindAction(QStringLiteral("About1"))->trigger();
    EXPECT_EQ(shown, QStringLiteral("Version 1.60 Beta2"));
}

TEST_F(HelpCommandsTest, PhotoshopCommandsFollowTheOptionAndReportItMissing)
{
    for (const bool option : {false, true}) {
        {
            TViewerSettings s;
            s.setup_photoshop = option;
            TRegistry reg;
            WriteSettings(reg, s);
        }
        auto f = Window();
        QString reported;
        int asked = 0;
        AnswerQuestions(*f, reported, asked);
        for (const char* name : {"Photoshop1", "Photoshop2"}) {
            QAction* a = f->FindAction(QString::fromLatin1(name));
            ASSERT_TRUE(a) << name;
            EXPECT_EQ(a->isVisible(), option) << name;
            reported.clear();
            f->SelectIndex(0);
            a->trigger();
            EXPECT_EQ(reported, QStringLiteral("Adobe Photoshop が見つかりません。")) << name;
        }
        EXPECT_EQ(asked, 0);
    }
}

// The version-check dialog against a server of the test's own: the answer as plain text, the
// download button for an update, and every kind of failure reported as one, with the dialog's thread
// free all the while.
#include "viewer/frames/VersionCheckDialog.h"

#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/TestHttpServer.h"
#include "viewer/frames/UrlText.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace viewer_test;

namespace {
const QString kFailed = QStringLiteral("サーバーへの接続に失敗しました。");
}

TEST(VersionCheckDialogTest, OutcomesOfTheCheck)
{
    enum TServer { Answers, Refuses, Silent, Endless };
    const struct {
        const char* name;
        TServer server;
        QByteArray body;
        int status;
        QString label;
        bool download;
    } cases[] = {
        {"newer version", Answers, "UPD 1.61 が公開されました", 200, QStringLiteral("UPD 1.61 が公開されました"), true},
        {"UPD inside", Answers, "v1.60 -> xUPDx", 200, QStringLiteral("v1.60 -> xUPDx"), true},
        {"no newer version", Answers, "最新版をお使いです (upd)", 200, QStringLiteral("最新版をお使いです (upd)"), false},
        {"markup is text", Answers, "<b>x</b>", 200, QStringLiteral("<b>x</b>"), false},
        {"error status", Answers, "UPD", 503, kFailed, false},
        {"refused", Refuses, {}, 0, kFailed, false},
        {"never answers", Silent, {}, 0, kFailed, false},
        {"endless body", Endless, {}, 0, kFailed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server;
        server.Mode = c.server == Silent ? TestHttpServer::TMode::Silent
            : c.server == Endless        ? TestHttpServer::TMode::Endless
                                         : TestHttpServer::TMode::Answer;
        server.Response = TestHttpServer::Reply(c.status, c.body);
        const QString base = c.server == Refuses ? RefusingBase() : server.Base();
        TVersionCheckDialog d(QUrl(base + QStringLiteral("/bin/orvi/ver.cgi")));
        // An answer has all the time a busy machine may need; a silent or endless server ends soon.
        d.Fetcher().TimeoutMs = c.server == Answers ? 30000 : 500;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("最新版確認"));
        EXPECT_EQ(d.Label1->textFormat(), Qt::PlainText);

        const TTicker ticker;
        QElapsedTimer t;
        t.start();
        d.show();
        EXPECT_TRUE(d.Checking()) << "showing waited for the server";
        EXPECT_EQ(d.Label1->text(), QStringLiteral("確認中..."));
        EXPECT_TRUE(d.Download->isHidden());
        ASSERT_TRUE(SpinUntil([&] { return !d.Checking(); }));
        EXPECT_EQ(d.Label1->text(), c.label);
        EXPECT_EQ(d.Download->isVisible(), c.download);
        if (c.server == Silent) {
            EXPECT_GE(t.elapsed(), 450); // a coarse timer may fire a little early
            EXPECT_GE(ticker.Ticks, 3); // the loop kept turning while the server kept silent (a blocked one gives one)
        }
        // Another showing asks no more.
        const int connections = server.Connections;
        d.hide();
        d.show();
        SpinUntil([] { return false; }, 50);
        EXPECT_FALSE(d.Checking());
        EXPECT_EQ(server.Connections, connections);
    }
}

// The buttons: "ダウンロード" leaves the choice of page to the window, "閉じる" closes; a dialog closed
// in the middle of the check goes quietly.
TEST(VersionCheckDialogTest, Buttons)
{
    TestHttpServer server;
    int downloads = 0;
    {
        TVersionCheckDialog d(QUrl(server.Base() + QStringLiteral("/v")));
        d.OnDownload = [&] { ++downloads; };
        d.show();
        ASSERT_TRUE(SpinUntil([&] { return !d.Checking(); }));
        ASSERT_TRUE(d.Download->isVisible());
        d.Download->click();
        EXPECT_EQ(downloads, 1);
        d.CloseButton->click();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    server.Mode = TestHttpServer::TMode::Silent;
    {
        TVersionCheckDialog d(QUrl(server.Base() + QStringLiteral("/v")));
        d.show();
        ASSERT_TRUE(SpinUntil([&] { return server.Connections == 2; }));
        d.CloseButton->click();
    }
    SpinUntil([] { return false; }, 50);
    EXPECT_EQ(downloads, 1);
}

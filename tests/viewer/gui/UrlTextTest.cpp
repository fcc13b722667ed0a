// The version check's HTTP GET: only a whole 2xx answer within the size limit and the time-out is a
// success; the body comes back as text.
#include "viewer/frames/UrlText.h"

#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/TestHttpServer.h"

#include <QElapsedTimer>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

using namespace viewer_test;

namespace {
struct TResult {
    bool Ok = false;
    QString Text;
};

// Fetches Url and waits for the answer (nullopt when none comes within Ms).
std::optional<TResult> Fetch(TUrlText& fetcher, const QString& url, int ms = 30000)
{
    std::optional<TResult> result;
    const auto c = QObject::connect(&fetcher, &TUrlText::Finished, [&](bool ok, const QString& text) {
        EXPECT_FALSE(result) << "a second answer";
        result = TResult{ok, text};
    });
    fetcher.ReadUrlText(QUrl(url));
    EXPECT_FALSE(result) << "the answer came before the call returned";
    SpinUntil([&] { return result.has_value(); }, ms);
    QObject::disconnect(c);
    return result;
}
} // namespace

TEST(UrlTextTest, OnlyAWholeSuccessfulAnswerIsText)
{
    TestHttpServer server;
    ASSERT_TRUE(server.Listening());
    server.ByPath["/elsewhere"] = TestHttpServer::Reply(200, "UPD moved");
    const QByteArray moved = "Location: " + server.Base().toUtf8() + "/elsewhere\r\n";
    const struct {
        QByteArray response;
        bool ok;
        QString text;
        const char* lastPath = "/bin/orvi/ver.cgi";
    } cases[] = {
        {TestHttpServer::Reply(200, "UPD 1.61\r\n"), true, QStringLiteral("UPD 1.61\r\n")},
        {TestHttpServer::Reply(200, "最新版です"), true, QStringLiteral("最新版です")},
        {TestHttpServer::Reply(200, QByteArray("before\0after", 12)), true, QStringLiteral("before")},
        {TestHttpServer::Reply(200, ""), true, QString()},
        {TestHttpServer::Reply(404, "UPD not here"), false, QString()},
        {TestHttpServer::Reply(500, "UPD"), false, QString()},
        {TestHttpServer::Reply(301, "", moved), true, QStringLiteral("UPD moved"), "/elsewhere"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort", false, QString()},
        {"not http at all\r\n\r\n", false, QString()},
    };
    for (const auto& c : cases) {
        TUrlText fetcher;
        server.Response = c.response;
        const auto r = Fetch(fetcher, server.Base() + QStringLiteral("/bin/orvi/ver.cgi"));
        ASSERT_TRUE(r) << c.response.constData();
        EXPECT_EQ(r->Ok, c.ok) << c.response.constData();
        EXPECT_EQ(r->Text, c.text) << c.response.constData();
        EXPECT_TRUE(server.LastRequest.startsWith("GET " + QByteArray(c.lastPath) + " HTTP/1.1\r\n"));
        EXPECT_TRUE(server.LastRequest.contains("User-Agent: 1.60/Beta2\r\n"));
        EXPECT_FALSE(fetcher.Busy());
    }
}

TEST(UrlTextTest, NoWebAddressFailsWithoutAsking)
{
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/", "", "http://"}) {
        TUrlText fetcher;
        const auto r = Fetch(fetcher, QString::fromLatin1(url));
        ASSERT_TRUE(r) << url;
        EXPECT_FALSE(r->Ok) << url;
    }
}

// A body over the limit is a failure and is not read to its end: neither an endless one nor one
// announced at 100 MB keeps the fetch going.
TEST(UrlTextTest, BodyOverTheLimitFailsEarly)
{
    const struct {
        TestHttpServer::TMode mode;
        QByteArray body;
        qint64 announced;
        qint64 maxBytes;
        bool ok;
    } cases[] = {
        {TestHttpServer::TMode::Answer, QByteArray(1000, 'a'), -1, 1000, true},
        {TestHttpServer::TMode::Answer, QByteArray(1001, 'a'), -1, 1000, false},
        {TestHttpServer::TMode::Endless, {}, -1, TUrlText::DefaultMaxBytes, false},
        {TestHttpServer::TMode::Endless, {}, TestHttpServer::EndlessLimit, TUrlText::DefaultMaxBytes, false},
    };
    for (const auto& c : cases) {
        TestHttpServer server;
        server.Mode = c.mode;
        server.Response = TestHttpServer::Reply(200, c.body);
        server.Announced = c.announced;
        TUrlText fetcher;
        fetcher.MaxBytes = c.maxBytes;
        const auto r = Fetch(fetcher, server.Base() + QStringLiteral("/v"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Ok, c.ok) << c.body.size() << " " << c.announced;
        if (c.ok)
            EXPECT_EQ(r->Text.size(), c.body.size());
        if (c.mode == TestHttpServer::TMode::Endless) {
            // The connection is given up: the server stops writing long before its 100 MB.
            SpinUntil([&] { return false; }, 200);
            EXPECT_LT(server.BodySent, 32 * 1024 * 1024);
        }
    }
}

// A server that takes the connection and never answers: a failure at the fetch's own time-out, the
// thread's event loop turning all the while.
TEST(UrlTextTest, SilentServerTimesOut)
{
    TestHttpServer server;
    server.Mode = TestHttpServer::TMode::Silent;
    // A fetch with the default limit, started first: it still waits when the short limit has ended
    // the other one, however slowly the machine runs.
    TUrlText patient;
    patient.ReadUrlText(QUrl(server.Base() + QStringLiteral("/p")));
    TUrlText fetcher;
    fetcher.TimeoutMs = 400;
    const TTicker ticker;
    QElapsedTimer t;
    t.start();
    const auto r = Fetch(fetcher, server.Base() + QStringLiteral("/v"));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->Ok);
    EXPECT_GE(t.elapsed(), 360); // a coarse timer may fire a little early
    EXPECT_TRUE(patient.Busy()) << "the fetch waited for the default limit, not its own";
    EXPECT_GE(ticker.Ticks, 3); // the loop kept turning (a loop blocked for the wait gives one)
    EXPECT_EQ(server.Connections, 2);
}

// A fetcher that goes while its request is under way says nothing more.
TEST(UrlTextTest, GoingAwayMidFetchIsQuiet)
{
    TestHttpServer server;
    server.Mode = TestHttpServer::TMode::Silent;
    bool answered = false;
    {
        auto fetcher = std::make_unique<TUrlText>();
        QObject::connect(fetcher.get(), &TUrlText::Finished, [&] { answered = true; });
        fetcher->ReadUrlText(QUrl(server.Base() + QStringLiteral("/v")));
        ASSERT_TRUE(SpinUntil([&] { return server.Connections == 1; }));
        fetcher->Abort();
        EXPECT_FALSE(fetcher->Busy());
        fetcher->ReadUrlText(QUrl(server.Base() + QStringLiteral("/v")));
        // The network layer may open more than one connection for it on a loaded machine.
        ASSERT_TRUE(SpinUntil([&] { return server.Connections >= 2; }));
    }
    SpinUntil([] { return false; }, 100);
    EXPECT_FALSE(answered);
}

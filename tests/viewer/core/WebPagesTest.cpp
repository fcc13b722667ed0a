// The web addresses derive from the server setting; a setting that is no web server's address falls
// back to the built-in one.
#include "viewer/core/WebPages.h"

#include "tests/platform/SettingsFolderTest.h"
#include "viewer/core/ViewerSettings.h"

#include <gtest/gtest.h>

TEST(WebPagesTest, PagesDeriveFromTheServerSetting)
{
    const QString fallbackHome = DefaultWebServer + QStringLiteral("/orvi/");
    const QString fallbackVersion = DefaultWebServer + QStringLiteral("/bin/orvi/ver.cgi");
    const struct {
        const char* server;
        QString home;
        QString version;
    } cases[] = {
        {"http://127.0.0.1:8080", QStringLiteral("http://127.0.0.1:8080/orvi/"),
         QStringLiteral("http://127.0.0.1:8080/bin/orvi/ver.cgi")},
        {" https://example.org/some/path?q=1#f ", QStringLiteral("https://example.org/orvi/"),
         QStringLiteral("https://example.org/bin/orvi/ver.cgi")},
        {"http://user:secret@example.org:81/", QStringLiteral("http://example.org:81/orvi/"),
         QStringLiteral("http://example.org:81/bin/orvi/ver.cgi")},
        {"", fallbackHome, fallbackVersion},
        {"example.org", fallbackHome, fallbackVersion},
        {"file:///etc/passwd", fallbackHome, fallbackVersion},
        {"ftp://example.org", fallbackHome, fallbackVersion},
        {"http://", fallbackHome, fallbackVersion},
        {"http://exa mple.org", fallbackHome, fallbackVersion},
    };
    for (const auto& c : cases) {
        const QString server = QString::fromUtf8(c.server);
        EXPECT_EQ(HomePageUrl(server).toString(), c.home) << c.server;
        EXPECT_EQ(VersionPageUrl(server).toString(), c.version) << c.server;
    }
}

TEST(WebPagesTest, HelpPageIsAFileInTheProgramFolder)
{
    EXPECT_EQ(HelpPageUrl(QStringLiteral("/opt/orvi 1.6/bin")).toString(),
              QStringLiteral("file:///opt/orvi 1.6/bin/html/help.html"));
}

class WebServerSettingTest : public platform_test::SettingsFolderTest {};

TEST_F(WebServerSettingTest, IsReadAndNeverWritten)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("Web")), true));
        reg.WriteString(QStringLiteral("server"), QStringLiteral("http://127.0.0.1:9")); // names ignore case
    }
    TViewerSettings s;
    TRegistry reg;
    ReadCreateSettings(reg, s);
    EXPECT_EQ(s.WebServer, QStringLiteral("http://127.0.0.1:9"));

    s.WebServer = QStringLiteral("http://other.example");
    WriteSettings(reg, s);
    TViewerSettings back;
    ReadCreateSettings(reg, back);
    EXPECT_EQ(back.WebServer, QStringLiteral("http://127.0.0.1:9"));
}

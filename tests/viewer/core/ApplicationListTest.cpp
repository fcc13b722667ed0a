// The external tools' list, the desktop entries chosen as tools and the arguments a tool gets.
#include "viewer/core/ApplicationList.h"

#include "tests/TestFile.h"

#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

// Fills the list to MaxApplications with the names "0", "1", and so on, so that after Delete(1)
// the test can check by name that the tools behind the gap each moved up one place.
TEST(ApplicationList, HoldsAHundredAndOneToolsAndDeletesInPlace)
{
    TApplicationList list;
    for (int i = 0; i < MaxApplications; ++i)
        ASSERT_TRUE(list.Add({QString::number(i), QStringLiteral("/bin/t"), kNewToolCommand}));
    EXPECT_TRUE(list.Full());
    // Once Full reports true, Add refuses any further entry, even one with an empty program and
    // command, and the count stays at MaxApplications.
    EXPECT_FALSE(list.Add({QStringLiteral("one more"), QString(), QString()}));
    EXPECT_EQ(list.Count(), MaxApplications);

    EXPECT_TRUE(list.Delete(1));
    EXPECT_EQ(list.Count(), MaxApplications - 1);
    EXPECT_EQ(list.Items[0].Name, QStringLiteral("0"));
    EXPECT_EQ(list.Items[1].Name, QStringLiteral("2")) << "the following tools move up";
    // Indexes outside 0 to Count() - 1 are refused without changing the count, and that includes
    // -1 and Count() itself.
    EXPECT_FALSE(list.Delete(-1));
    EXPECT_FALSE(list.Delete(list.Count()));
    EXPECT_EQ(list.Count(), MaxApplications - 1);
}

using DesktopEntryTest = TTempFolderTest;

TEST_F(DesktopEntryTest, GivesTheNameAndTheProgramOfExec)
{
    const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
    ASSERT_FALSE(sh.isEmpty());
    // Each case is the whole text of a desktop file. A null Name means ReadDesktopEntry must give
    // no entry, while an empty Name expects an entry that has no Name key.
    const struct {
        const char* Text;
        const char* Name;    // nullptr: no entry
        QString Program;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nName=Editor\nExec=/opt/edit/edit %U\n", "Editor", QStringLiteral("/opt/edit/edit")},
        {"[Desktop Entry]\r\nName = Editor\r\nExec = /opt/edit/edit\r\n", "Editor", QStringLiteral("/opt/edit/edit")},
        // A quoted program keeps its spaces; the escapes of the value come before those of the quotes.
        {"[Desktop Entry]\nName=My tool\nExec=\"/opt/my tools/e\\\\\"d\" --new %f\n", "My tool",
         QStringLiteral("/opt/my tools/e\"d")},
        {"[Desktop Entry]\nName[ja]=エディタ\nName=Editor\nExec=/opt/e\n", "Editor", QStringLiteral("/opt/e")},
        {"# comment\nExec=/bin/before\n[Desktop Action New]\nExec=/bin/action\n[Desktop Entry]\nName=Main\nExec=/bin/main\n",
         "Main", QStringLiteral("/bin/main")},
        {"[Desktop Entry]\nName=Shell\nExec=sh -c 'echo $(id)'\n", "Shell", sh}, // found on the PATH
        {"[Desktop Entry]\nExec=/opt/nameless\n", "", QStringLiteral("/opt/nameless")},
        {"[Desktop Entry]\nName=No program\n", nullptr, {}},
        {"[Desktop Entry]\nName=Empty\nExec=   \n", nullptr, {}},
        {"[Desktop Entry]\nName=Open quote\nExec=\"/opt/never closed\n", nullptr, {}},
        {"[Other]\nName=Elsewhere\nExec=/bin/x\n", nullptr, {}},
        {"\x7f" "ELF\x02\x01\x01", nullptr, {}},
    };
    for (const auto& c : cases) {
        const QString path = Write(QStringLiteral("tool.desktop"), QByteArray(c.Text));
        const std::optional<TDesktopEntry> entry = ReadDesktopEntry(path);
        if (!c.Name) {
            EXPECT_FALSE(entry) << c.Text;
            continue;
        }
        // ASSERT_TRUE ends the test at the first case that unexpectedly gives no entry, since the
        // checks below read the entry's fields.
        ASSERT_TRUE(entry) << c.Text;
        EXPECT_EQ(entry->Name, QString::fromUtf8(c.Name)) << c.Text;
        EXPECT_EQ(entry->Program, c.Program) << c.Text;
    }
    EXPECT_FALSE(ReadDesktopEntry(Path(QStringLiteral("missing.desktop"))));
    // 2 << 20 adds 2 MiB of '#' after a valid entry, so the refusal comes from the file's size
    // rather than from its contents.
    const QByteArray huge = "[Desktop Entry]\nName=Big\nExec=/bin/big\n" + QByteArray(2 << 20, '#');
    EXPECT_FALSE(ReadDesktopEntry(Write(QStringLiteral("big.desktop"), huge))) << "too large to be one";
}

TEST(ToolArguments, TheFileIsOneAbsoluteArgument)
{
    // An empty file name gives no arguments at all.
    EXPECT_TRUE(ToolArguments(QString()).isEmpty());
    const QString cwd = QDir::currentPath();
    // Each file must come back as exactly one argument. Shell characters, quotes and leading
    // dashes pass through unsplit and unescaped, and a relative name is made absolute against the
    // current folder, so "-rf.jpg" becomes cwd + "/-rf.jpg" and cannot be taken as an option.
    const struct {
        QString File;
        QString Argument;
    } cases[] = {
        {QStringLiteral("/p/a b.jpg"), QStringLiteral("/p/a b.jpg")},
        {QStringLiteral("/p/$(touch x) \"q\" 'r' `id`;|&.jpg"), QStringLiteral("/p/$(touch x) \"q\" 'r' `id`;|&.jpg")},
        {QStringLiteral("/p/-rf.jpg"), QStringLiteral("/p/-rf.jpg")},
        {QStringLiteral("-rf.jpg"), cwd + QStringLiteral("/-rf.jpg")}, // never an option
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToolArguments(c.File), QStringList{c.Argument}) << c.File.toStdString();
}

TEST(StartApplication, FailsForAProgramThatCannotStart)
{
    // Both an empty program and a path that does not exist must make StartApplication return
    // false.
    EXPECT_FALSE(StartApplication(QString(), QStringLiteral("/p/a.jpg")));
    EXPECT_FALSE(StartApplication(QStringLiteral("/nonexistent/orvi-tool"), QStringLiteral("/p/a.jpg")));
}

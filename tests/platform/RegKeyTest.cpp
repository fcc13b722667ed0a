/*
 * Checks TRegistry, which keeps registry-style keys as ini files in the folder the
 * SettingsFolderTest fixture provides. Value names match without regard to case. A missing or
 * malformed number throws ERegistryException, while missing text reads empty. ReadRegGroup stops
 * at the first missing number. Key paths under \Software become folders and files.
 */
#include "platform/RegKey.h"

#include "tests/platform/SettingsFolderTest.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// m_dir, the folder the files land in, comes from the base fixture.
class RegKeyTest : public platform_test::SettingsFolderTest {};
} // namespace

TEST_F(RegKeyTest, ValueNamesCompareWithoutCase)
{
    {
        // The block ends this TRegistry before a second one opens the same key, so the reads below
        // see only what the first one left behind.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Fenla\\Main\\Other"), true));
        reg.WriteInteger(QStringLiteral("ToolbarVisible"), 0);
        reg.WriteInteger(QStringLiteral("TOOLBARVISIBLE"), 1); // the same value
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Fenla\\Main\\Other"), true));
    EXPECT_TRUE(reg.ReadBool(QStringLiteral("ToolBarVisible")));
    // Only the first spelling is kept as the value's name.
    EXPECT_EQ(reg.GetValueNames(), QStringList{QStringLiteral("ToolbarVisible")});
}

TEST_F(RegKeyTest, MissingOrMalformedNumbersRaiseAndMissingTextReadsEmpty)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Fenla\\Other"), true));
    reg.WriteString(QStringLiteral("Text"), QStringLiteral("abc"));
    reg.WriteString(QStringLiteral("Big"), QStringLiteral("4294967295"));
    // 4294967295 fills 32 bits exactly; 4294967296 needs a 33rd bit and so cannot be read as a
    // number.
    reg.WriteString(QStringLiteral("TooBig"), QStringLiteral("4294967296"));
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Missing")), ERegistryException);
    EXPECT_THROW(reg.ReadBool(QStringLiteral("Missing")), ERegistryException);
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("Text")), ERegistryException);
    EXPECT_THROW(reg.ReadInteger(QStringLiteral("TooBig")), ERegistryException);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Big")), -1); // a double word read as a signed integer
    EXPECT_EQ(reg.ReadString(QStringLiteral("Missing")), QString());
    EXPECT_EQ(reg.ReadString(QStringLiteral("text")), QStringLiteral("abc"));
}

TEST_F(RegKeyTest, GuardedGroupEndsAtTheFirstMissingNumber)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Fenla\\G"), true));
        reg.WriteInteger(QStringLiteral("A"), 5);
        reg.WriteInteger(QStringLiteral("C"), 7); // B is missing
    }
    int a = 1, b = 2, c = 3;
    QString t = QStringLiteral("kept");
    TRegistry reg;
    // The group is read in order T, A, B, C: A gets 5, missing B ends the group with false, so C
    // keeps 3 although 7 is stored.
    EXPECT_FALSE(ReadRegGroup(reg, QStringLiteral("\\Software\\Fenla\\G"), {{"T", &t}, {"A", &a}, {"B", &b}, {"C", &c}}));
    EXPECT_EQ(t, QString()); // a missing text reads empty and does not end the group
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
}

TEST_F(RegKeyTest, KeyPathsMapToFiles)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\TOVAN\\MIVELA"), true));
        reg.WriteString(QStringLiteral("folder"), QStringLiteral("/tmp/シート"));
        // Only keys below \Software are accepted; \Software itself is refused as well.
        EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Hardware\\X"), true));
        EXPECT_FALSE(reg.OpenKey(QStringLiteral("\\Software"), true));
    }
    // The path after \Software becomes folder TOVAN with file MIVELA.ini, spelled as first
    // written; reopening with other capitals finds the same file.
    EXPECT_TRUE(QFile::exists(QDir(m_dir.path()).filePath(QStringLiteral("TOVAN/MIVELA.ini"))));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Tovan\\Mivela"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Folder")), QStringLiteral("/tmp/シート"));
}

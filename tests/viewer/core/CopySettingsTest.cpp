// The import settings in CopyDialog: written and read back whole, a missing value ending the reading,
// the level list beyond the ten levels the import uses, and the window's caption.
#include "viewer/core/CopySettings.h"

#include "tests/platform/SettingsFolderTest.h"
#include "tests/viewer/core/ChangedCopySettings.h"
#include "viewer/core/ViewerSettings.h"

#include <gtest/gtest.h>

using namespace viewer_test;

namespace {
class CopySettingsTest : public platform_test::SettingsFolderTest {};

void expectSame(const TCopySettings& a, const TCopySettings& b)
{
    EXPECT_EQ(a.TreeCheck, b.TreeCheck);
    EXPECT_EQ(a.Folderuse, b.Folderuse);
    EXPECT_EQ(a.Levels, b.Levels);
    EXPECT_EQ(a.folderop1, b.folderop1);
    EXPECT_EQ(a.folderop2, b.folderop2);
    EXPECT_EQ(a.file_use, b.file_use);
    EXPECT_EQ(a.file_model, b.file_model);
    EXPECT_EQ(a.file_datetime, b.file_datetime);
    EXPECT_EQ(a.file_numtype, b.file_numtype);
    EXPECT_EQ(a.file_numset, b.file_numset);
    EXPECT_EQ(a.file_start, b.file_start);
    EXPECT_EQ(a.file_num, b.file_num);
    EXPECT_EQ(a.file_copysel, b.file_copysel);
    EXPECT_EQ(a.file_extsel, b.file_extsel);
    EXPECT_EQ(a.file_manualext, b.file_manualext);
    EXPECT_EQ(a.file_hardoff, b.file_hardoff);
    EXPECT_EQ(a.file_dcim, b.file_dcim);
    EXPECT_EQ(a.file_mediaoff, b.file_mediaoff);
}
} // namespace

TEST_F(CopySettingsTest, WrittenValuesReadBack)
{
    TRegistry reg;
    TCopySettings none;
    EXPECT_FALSE(ReadSettingClick(reg, none)); // nothing stored yet: the window asks for the settings

    const TCopySettings s = ChangedCopySettings();
    WriteCopySettings(reg, s);
    TCopySettings r;
    ASSERT_TRUE(ReadSettingClick(reg, r));
    expectSame(r, s);
    QString folder;
    ASSERT_TRUE(ReadDefaultFolder(reg, folder));
    EXPECT_EQ(folder, s.Folder);
    // Twelve levels are kept; the import uses the first ten.
    const auto codes = r.LevelSlots();
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.end()), std::vector<int>(s.Levels.begin(), s.Levels.begin() + 10));

    WriteRunningNumber(reg, 1234);
    ASSERT_TRUE(ReadSettingClick(reg, r));
    EXPECT_EQ(r.file_num, 1234);

    WriteLastFolders(reg, QStringLiteral("/media/card"), QStringLiteral("/photos"));
    EXPECT_EQ(ReadLastSource(reg), QStringLiteral("/media/card"));
}

TEST_F(CopySettingsTest, AMissingValueEndsTheReading)
{
    TRegistry reg;
    WriteCopySettings(reg, ChangedCopySettings());
    ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("CopyDialog")), true));
    ASSERT_TRUE(reg.DeleteValue(QStringLiteral("file_numset")));
    ASSERT_TRUE(reg.DeleteValue(QStringLiteral("Folder11")));
    reg.CloseKey();

    TCopySettings r; // defaults, but copy mode and extension choice set
    r.file_copysel = 1, r.file_extsel = 1;
    EXPECT_FALSE(ReadSettingClick(reg, r));
    const TCopySettings s = ChangedCopySettings();
    EXPECT_EQ(r.Levels, std::vector<int>(s.Levels.begin(), s.Levels.begin() + 11)); // read up to the missing one
    // A missing level ends the reading there: the values after it keep what they held.
    const TCopySettings d;
    EXPECT_EQ(r.Folderuse, s.Folderuse);
    EXPECT_EQ(r.file_use, d.file_use);
    EXPECT_EQ(r.file_copysel, 0);
    EXPECT_EQ(r.file_extsel, 0);

    ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("CopyDialog")), true));
    reg.WriteInteger(QStringLiteral("Foldernum"), 11);
    reg.CloseKey();
    r = TCopySettings();
    EXPECT_FALSE(ReadSettingClick(reg, r));
    EXPECT_EQ(r.file_numtype, s.file_numtype); // read before file_numset
    EXPECT_EQ(r.file_numset, d.file_numset);
    EXPECT_EQ(r.file_num, d.file_num);
    EXPECT_EQ(r.file_mediaoff, d.file_mediaoff);
}

// The settings dialog reads Folder first, the two options after the levels and the extension choice
// before the copy mode, and lists only the level codes it has a text for.
TEST_F(CopySettingsTest, TheDialogsReadingOrder)
{
    TRegistry reg;
    const TCopySettings s = ChangedCopySettings();
    const TCopySettings d;
    const auto store = [&](const char* missing) {
        WriteCopySettings(reg, s);
        ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("CopyDialog")), true));
        reg.WriteInteger(QStringLiteral("Folder1"), 0);
        reg.WriteInteger(QStringLiteral("Folder2"), 12);
        ASSERT_TRUE(reg.DeleteValue(QString::fromLatin1(missing)));
        reg.CloseKey();
    };
    std::vector<int> listed = s.Levels;
    listed.erase(listed.begin() + 1, listed.begin() + 3);

    store("file_copysel");
    TCopySettings w, g;
    EXPECT_FALSE(ReadSettingClick(reg, w));
    EXPECT_FALSE(ReadSettingClick(reg, g, TCopyReadOrder::SetupDialog));
    EXPECT_EQ(w.Folder, d.Folder);
    EXPECT_EQ(g.Folder, s.Folder);
    EXPECT_EQ(w.Levels[1], 0);
    EXPECT_EQ(w.Levels[2], 12);
    EXPECT_EQ(g.Levels, listed);
    EXPECT_EQ(w.file_num, s.file_num);
    EXPECT_EQ(g.file_num, s.file_num);
    EXPECT_EQ(w.file_extsel, 0);
    EXPECT_EQ(g.file_extsel, s.file_extsel);

    store("folderop1");
    w = g = TCopySettings();
    EXPECT_FALSE(ReadSettingClick(reg, w));
    EXPECT_FALSE(ReadSettingClick(reg, g, TCopyReadOrder::SetupDialog));
    EXPECT_TRUE(w.Levels.empty());
    EXPECT_EQ(g.Levels, listed);
    EXPECT_EQ(g.folderop1, d.folderop1);
    EXPECT_EQ(g.file_use, d.file_use);
}

TEST(CopySettings, CaptionAndExtensionList)
{
    struct Case {
        int extsel, copysel;
        const char* caption;
    };
    const Case cases[] = {
        {0, 0, "ファイル取り込み (画像ファイルをコピー)"},
        {1, 0, "ファイル取り込み (すべてのファイルをコピー)"},
        {2, 1, "ファイル取り込み (指定した拡張子のファイルを移動)"},
        {0, 2, "ファイル取り込み (画像ファイルをコピー)"}, // only 1 moves
    };
    for (const Case& c : cases) {
        TCopySettings s;
        s.file_extsel = c.extsel;
        s.file_copysel = c.copysel;
        EXPECT_EQ(CopyCaption(s), QString::fromUtf8(c.caption));
    }
    TCopySettings s;
    s.file_manualext = QStringLiteral("avi");
    EXPECT_EQ(s.ExtensionList(), QStringLiteral(";") + QLatin1String(kPictureExtensions) + QStringLiteral(";"));
    s.file_extsel = 2;
    EXPECT_EQ(s.ExtensionList(), QStringLiteral(";avi;"));
}

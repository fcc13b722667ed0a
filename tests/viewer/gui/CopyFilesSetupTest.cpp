// The import settings dialog: the stored settings shown and written back by OK, nothing written by
// Cancel, the forced dialog keeping what it shows however it is closed, the folder preview and the
// name sample, the level list's buttons and the extension field.
#include "viewer/frames/CopyFilesSetup.h"

#include "tests/viewer/core/ChangedCopySettings.h"
#include "tests/viewer/gui/WindowTest.h"
#include "viewer/core/ViewerSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <map>

using namespace viewer_test;

namespace {

using TStored = std::map<QString, QString>;

class CopyFilesSetupTest : public WindowTest {
protected:
    // Every value of CopyDialog as text.
    static TStored Stored()
    {
        TRegistry reg;
        EXPECT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("CopyDialog")), true));
        TStored values;
        for (const QString& name : reg.GetValueNames())
            values[name] = reg.ReadString(name);
        return values;
    }
    static void ClearStored()
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("CopyDialog")), true));
        for (const QString& name : reg.GetValueNames())
            reg.DeleteValue(name);
    }
    static void Store(const TCopySettings& s)
    {
        TRegistry reg;
        WriteCopySettings(reg, s);
    }
    // Appends the level Code through the combo and "追加(&A)".
    static void AddLevel(TCopyFilesSetup& d, int code)
    {
        // The combo is moved to the item whose data is the level code. If the code is not listed,
        // findData gives -1 and no item is chosen, which leaves the add button disabled, so the
        // assert stops a bad code here.
        d.FolderCombo->setCurrentIndex(d.FolderCombo->findData(code));
        ASSERT_TRUE(d.folder_add->isEnabled());
        d.folder_add->click();
    }
};

} // namespace

// With nothing stored, the dialog falls back to the default TCopySettings. The folder preview then
// shows only the target and the camera folder, because the level list is empty.
TEST_F(CopyFilesSetupTest, DefaultsWhenNothingIsStored)
{
    TCopyFilesSetup d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("ファイル取り込みの設定"));
    ASSERT_EQ(d.PageControl->count(), 4);
    EXPECT_EQ(d.PageControl->tabText(1), QStringLiteral("フォルダ分類"));
    EXPECT_EQ(d.PageControl->currentIndex(), 0);
    EXPECT_TRUE(d.Settings() == TCopySettings());
    EXPECT_EQ(d.extset->text(), QLatin1String(kPictureExtensions));
    EXPECT_TRUE(d.extset->isReadOnly());
    EXPECT_EQ(d.folderpreview->text(), QStringLiteral("/取り込み先/100TOVAN/"));
    EXPECT_EQ(d.ElEdit1->text(), QStringLiteral("0000_20010730_1520.jpg"));
    EXPECT_FALSE(d.FolderCombo->isEnabled());
    EXPECT_FALSE(d.file_start->isEnabled()) << "renaming is off";
    EXPECT_TRUE(d.dcim->isEnabled());
    // The key was opened with create set to true in Stored, so it exists, but it holds no values.
    // This shows that building the dialog only reads.
    EXPECT_TRUE(Stored().empty()) << "reading writes nothing";
}

// Storing the changed settings first lets the test check both directions: the stored values are
// shown on screen, and OK writes back the same set.
TEST_F(CopyFilesSetupTest, StoredSettingsAreShownAndOkWritesThemBackUnchanged)
{
    const TCopySettings s = ChangedCopySettings();
    Store(s);
    const TStored before = Stored();
    // The stored count of 12 matches the 12 rows the level list must show below.
    ASSERT_EQ(before.at(QStringLiteral("Foldernum")), QStringLiteral("12"));

    TCopyFilesSetup d;
    EXPECT_TRUE(d.Settings() == s);
    ASSERT_EQ(d.folderlist->count(), 12);
    EXPECT_EQ(d.folderlist->item(1)->text(), QStringLiteral("撮影期間"));
    EXPECT_EQ(d.Folder->text(), s.Folder);
    EXPECT_EQ(d.extset->text(), s.file_manualext);
    EXPECT_FALSE(d.extset->isReadOnly());
    EXPECT_EQ(d.ElEdit1->text(), QStringLiteral("DC50_000321.jpg"));
    EXPECT_FALSE(d.dcim->isEnabled()) << "the structure is not kept";

    // Clearing the stored values before OK means the equality check afterwards can only pass if OK
    // writes every value again.
    ClearStored();
    d.bok->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(Stored(), before);
}

// AskFolder is replaced so no real folder dialog opens. The start path passed to it is the folder
// loaded from the stored settings.
TEST_F(CopyFilesSetupTest, CancelWritesNothingUnlessItIsDisabled)
{
    Store(ChangedCopySettings());
    const TStored before = Stored();
    {
        TCopyFilesSetup d;
        QStringList asked;
        d.AskFolder = [&](const QString& caption, const QString& title, const QString& start) {
            asked = {caption, title, start};
            return TFolderChoice {QStringLiteral("/elsewhere"), false};
        };
        d.FolderButton->click();
        EXPECT_EQ(asked, (QStringList {QStringLiteral("標準取り込み先"), QStringLiteral("標準取り込み先フォルダを指定してください"),
                                      QStringLiteral("/photos/取り込み")}));
        EXPECT_EQ(d.Folder->text(), QStringLiteral("/elsewhere"));
        // An empty TFolderChoice plays the part of a pick the user cancelled.
        d.AskFolder = [](const QString&, const QString&, const QString&) { return TFolderChoice {}; };
        d.FolderButton->click();
        EXPECT_EQ(d.Folder->text(), QStringLiteral("/elsewhere")) << "a cancelled pick changes nothing";
        // A checkbox is changed before Cancel, so that any write by Cancel or the close box would
        // show up in the stored values.
        d.file_mediaoff->setChecked(false);
        d.show();
        d.bcancel->click();
        EXPECT_EQ(Stored(), before);
        d.show();
        d.close(); // the window's close box
        EXPECT_EQ(Stored(), before);
    }

    // The forced dialog: closed any way, it keeps what it shows.
    ClearStored();
    TCopyFilesSetup d;
    d.DisableCancel();
    EXPECT_FALSE(d.bcancel->isEnabled());
    d.Folder->setText(QStringLiteral("/elsewhere"));
    d.show();
    d.close();
    TRegistry reg;
    TCopySettings r;
    // Reading in SetupDialog order returns true only when the stored set is complete. The check
    // then shows that every field kept its default except Folder.
    EXPECT_TRUE(ReadSettingClick(reg, r, TCopyReadOrder::SetupDialog)) << "complete now";
    TCopySettings expected;
    expected.Folder = QStringLiteral("/elsewhere");
    EXPECT_TRUE(r == expected);
}

// Each case traces how the preview is built. Levels add their folders after the target. tree keeps
// the camera's DCIM/100TOVAN part, and dcim then drops DCIM. use set to false ignores the levels.
TEST_F(CopyFilesSetupTest, FolderPreview)
{
    struct Case {
        std::vector<int> levels;
        bool use, tree, dcim;
        const char* preview;
    };
    const Case cases[] = {
        {{flMaker, flPeriod}, true, true, true, "/取り込み先/VENDOR/20040101-05/100TOVAN/"},
        {{flMaker, flPeriod}, true, true, false, "/取り込み先/VENDOR/20040101-05/DCIM/100TOVAN/"},
        {{flMaker, flPeriod}, true, false, true, "/取り込み先/VENDOR/20040101-05/"},
        {{flMaker, flPeriod}, false, true, false, "/取り込み先/DCIM/100TOVAN/"},
        {{flModel, flKind, flMonth, flDay, flDate, flJobDateTime, flJobDate, flModel}, true, false, false,
         "/取り込み先/MODEL/JPEG/200401/01/20040101/20040102_1715/20040102/MODEL/"},
    };
    for (const Case& c : cases) {
        TCopyFilesSetup d;
        // Folderuse is switched on before the levels are added, because the add button is disabled
        // while it is off. Only after that is it set to the case's value.
        d.Folderuse->setChecked(true);
        for (int code : c.levels)
            AddLevel(d, code);
        d.Folderuse->setChecked(c.use);
        d.dcim->setChecked(c.dcim);
        d.TreeCheck->setChecked(c.tree);
        EXPECT_EQ(d.folderpreview->text(), QString::fromUtf8(c.preview));
        // The dcim box is enabled only while the tree is kept. The first case shows its effect,
        // /VENDOR/20040101-05/100TOVAN/ without DCIM.
        EXPECT_EQ(d.dcim->isEnabled(), c.tree) << c.preview;
    }
}

// numtype 0 puts the number first and 1 puts it last. file_start sets the number of padded digits
// and file_num sets the first number. For example, 3 digits with 12345 still gives 12345.
TEST_F(CopyFilesSetupTest, NameSample)
{
    struct Case {
        int numtype, digits, first;
        bool date, model;
        const char* sample;
    };
    const Case cases[] = {
        {0, 4, 1, true, true, "0001_20010730_1520_DC50.jpg"},
        {1, 4, 1, true, true, "20010730_1520_DC50_0001.jpg"},
        {0, 4, 1, false, false, "0001.jpg"},
        {1, 4, 1, false, false, "0001.jpg"},
        {1, 8, 99999, false, true, "DC50_00099999.jpg"},
        {0, 3, 12345, true, false, "12345_20010730_1520.jpg"}, // more digits than asked are kept
    };
    for (const Case& c : cases) {
        TCopyFilesSetup d;
        // Renaming is switched on first, because file_start stays disabled while it is off, as the
        // defaults test shows.
        d.file_use->setChecked(true);
        d.file_numtype->button(c.numtype)->click();
        d.file_start->setValue(c.digits);
        d.file_num->setValue(c.first);
        d.file_datetime->setChecked(c.date);
        d.file_model->setChecked(c.model);
        EXPECT_EQ(d.ElEdit1->text(), QString::fromUtf8(c.sample));
    }
}

// The enabled vector reads, in order, the combo, the list, add, delete and clear.
TEST_F(CopyFilesSetupTest, LevelListButtonsAndTwelveLevelsStoredWhole)
{
    TCopyFilesSetup d;
    const auto enabled = [&] {
        return std::vector<bool> {d.FolderCombo->isEnabled(), d.folderlist->isEnabled(), d.folder_add->isEnabled(),
                                  d.folder_delete->isEnabled(), d.folder_clear->isEnabled()};
    };
    using V = std::vector<bool>;
    EXPECT_EQ(enabled(), (V {false, false, false, false, false}));
    d.Folderuse->setChecked(true);
    EXPECT_EQ(enabled(), (V {true, true, false, false, false})) << "no level chosen, the list empty";
    // Index 0 is the maker level, which the preview shows as VENDOR.
    d.FolderCombo->setCurrentIndex(0);
    EXPECT_EQ(enabled(), (V {true, true, true, false, false}));
    d.folder_add->click();
    EXPECT_EQ(enabled(), (V {true, true, true, false, true}));
    EXPECT_EQ(d.folderpreview->text(), QStringLiteral("/取り込み先/VENDOR/100TOVAN/"));
    // Delete is enabled only once a row is selected. Clear only needs a non-empty list.
    d.folderlist->setCurrentRow(0);
    EXPECT_EQ(enabled(), (V {true, true, true, true, true}));
    // Switching folder use off disables all five controls, even with a level listed and a row
    // selected.
    d.Folderuse->setChecked(false);
    EXPECT_EQ(enabled(), (V {false, false, false, false, false}));
    d.Folderuse->setChecked(true);
    d.folder_delete->click();
    EXPECT_EQ(d.folderlist->count(), 0);
    EXPECT_EQ(enabled(), (V {true, true, true, false, false}));
    EXPECT_EQ(d.folderpreview->text(), QStringLiteral("/取り込み先/100TOVAN/"));

    // The twelve codes repeat maker and day, so duplicates must be accepted and stored in order.
    const std::vector<int> twelve {flPeriod, flMaker, flModel, flKind, flMonth, flDay, flDate, flJobDateTime,
                                   flJobDate, flMaker, flMaker, flDay};
    for (int code : twelve)
        AddLevel(d, code);
    // A row is selected before clear to show that clear empties the whole list, not only the
    // selected row.
    d.folderlist->setCurrentRow(3);
    d.folder_clear->click();
    EXPECT_EQ(d.folderlist->count(), 0);
    EXPECT_EQ(enabled(), (V {true, true, true, false, false}));
    for (int code : twelve)
        AddLevel(d, code);
    EXPECT_EQ(d.folderlist->item(0)->text(), QStringLiteral("撮影期間"));
    d.bok->click();
    EXPECT_EQ(Stored().at(QStringLiteral("Foldernum")), QStringLiteral("12"));
    TRegistry reg;
    TCopySettings r;
    // The default read order reloads the levels exactly as they were added.
    ASSERT_TRUE(ReadSettingClick(reg, r));
    EXPECT_EQ(r.Levels, twelve);
}

// Button 1 gives the fixed "*" and button 0 the fixed picture set, both read-only. Button 2 makes
// the field editable.
TEST_F(CopyFilesSetupTest, ExtensionField)
{
    TCopyFilesSetup d;
    d.extSel->button(1)->click();
    EXPECT_EQ(d.extset->text(), QStringLiteral("*"));
    EXPECT_TRUE(d.extset->isReadOnly());
    d.extSel->button(2)->click();
    // When the manual list is empty, the field starts from the picture extensions.
    EXPECT_EQ(d.extset->text(), QLatin1String(kPictureExtensions)) << "an empty list starts from the picture files";
    EXPECT_FALSE(d.extset->isReadOnly());
    d.extset->setText(QStringLiteral("avi;mov"));
    d.extSel->button(0)->click();
    EXPECT_EQ(d.extset->text(), QLatin1String(kPictureExtensions));
    EXPECT_TRUE(d.extset->isReadOnly());
    // Going back to manual restores the typed "avi;mov". This shows the manual text is kept apart
    // from what the other choices display.
    d.extSel->button(2)->click();
    EXPECT_EQ(d.extset->text(), QStringLiteral("avi;mov"));
    d.bok->click();
    TRegistry reg;
    TCopySettings r;
    ASSERT_TRUE(ReadSettingClick(reg, r));
    // OK stores both the choice and the manual list.
    EXPECT_EQ(r.file_extsel, 2);
    EXPECT_EQ(r.file_manualext, QStringLiteral("avi;mov"));
}

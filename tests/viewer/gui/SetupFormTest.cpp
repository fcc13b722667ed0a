// The options dialog on its own: its pages, Enter and Esc wherever the focus is, the detail items'
// rule, the media actions, the start folder's picker and the tool page (adding, dropping, editing,
// deleting, the full list) with the tool dialog.
#include "viewer/frames/SetupForm.h"

#include "tests/TestFile.h"
#include "viewer/frames/AppInputDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

namespace {

// Collects a combo box's item texts in order, so one assertion can compare a whole list; an empty
// box gives an empty list.
QStringList Items(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

// Collects the column 0 text of each top-level item in list order, which is where the tool page
// shows each tool's title.
QStringList Titles(const QTreeWidget* tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

// Each name N becomes a tool titled N with path "/opt/N" and command "%s"; for example {"one"}
// gives one tool at /opt/one, which later tests read back through the tool dialog.
TApplicationList Tools(std::initializer_list<const char*> names)
{
    TApplicationList list;
    for (const char* n : names)
        list.Add({QString::fromUtf8(n), QStringLiteral("/opt/") + QString::fromUtf8(n), QStringLiteral("%s")});
    return list;
}

// A dialog over the built-in settings and Tools whose tool dialogs, program choices and messages
// the test answers.
class SetupFormTest : public TTempFolderTest {
protected:
    // Loads default settings holding the given tools, then swaps the tool dialog, program chooser
    // and message hooks for stubs that record what was shown and answer from the fixture fields.
    // Tests set chosen, confirm and answer before clicking.
    void Open(const TApplicationList& tools = {})
    {
        TViewerSettings s;
        s.Applications = tools;
        d.ShowSettings(s, false);
        // The title and path are recorded before answer runs, so they show what the form filled
        // in, not what the test typed.
        d.RunAppInput = [this](TAppInputDialog& dialog) {
            ++shownDialogs;
            shownTitle = dialog.Edit1->text();
            shownPath = dialog.edit2->text();
            if (answer)
                answer(dialog);
            // With confirm set, the stub presses OK through boClick before reporting acceptance,
            // so the form reads the dialog as OK left it; with confirm cleared, nothing is pressed
            // and the result is false.
            if (confirm)
                dialog.boClick(); // OK
            return confirm;
        };
        d.AskProgram = [this](const QString&) {
            ++browses;
            return chosen;
        };
        // Only the last message is kept, so tests clear it before checking the next one.
        d.ShowMessage = [this](const QString& text) { message = text; };
    }

    TSetupForm d;
    QString chosen;                               // the program the open dialog gives
    bool confirm = true;                          // the tool dialog's answer
    std::function<void(TAppInputDialog&)> answer; // what the user types in it
    // Open resets none of these counters or texts, so a test that reopens the dialog resets them
    // itself, as the adding test does with shownDialogs.
    int shownDialogs = 0, browses = 0;
    QString shownTitle, shownPath, message;
};

} // namespace

// Checks the title, the six pages in order, the button texts, which mouse lists share items, and
// the ranges of two controls.
TEST_F(SetupFormTest, PagesAndMouseLists)
{
    EXPECT_EQ(d.windowTitle(), QStringLiteral("オプション"));
    QStringList pages;
    for (int i = 0; i < d.PageControl->count(); ++i)
        pages << d.PageControl->tabText(i);
    EXPECT_EQ(pages, (QStringList{QStringLiteral("基本設定"), QStringLiteral("マウス"), QStringLiteral("詳細動作"),
                                  QStringLiteral("高速化"), QStringLiteral("メディア監視"), QStringLiteral("ツール")}));
    EXPECT_EQ(d.bok->text(), QStringLiteral("&OK"));
    EXPECT_EQ(d.bcancel->text(), QStringLiteral("キャンセル(&C)"));
    // The first three wheel lists share one six-item list and the fourth and fifth share a
    // four-item list; the sixth has its own list, of which only two entries are checked.
    EXPECT_EQ(Items(d.wheel1).size(), 6);
    EXPECT_EQ(Items(d.wheel1).value(3), QStringLiteral("画像切り替え(サムネイル)"));
    EXPECT_EQ(Items(d.wheel2), Items(d.wheel1));
    EXPECT_EQ(Items(d.wheel3), Items(d.wheel1));
    EXPECT_EQ(Items(d.wheel4), (QStringList{QStringLiteral("なし(ズーム)"), QStringLiteral("サイズ自動調整"),
                                            QStringLiteral("サムネイル画面に戻る"), QStringLiteral("次の画像")}));
    EXPECT_EQ(Items(d.wheel5), Items(d.wheel4));
    EXPECT_EQ(Items(d.wheel6).value(0), QStringLiteral("コンテキストメニュー"));
    EXPECT_EQ(Items(d.wheel6).value(3), QStringLiteral("前の画像"));
    // The priority control spans 0 to 4 and the removal seconds 5 to 30.
    EXPECT_EQ(d.prioriy->minimum(), 0);
    EXPECT_EQ(d.prioriy->maximum(), 4);
    EXPECT_EQ(d.remove_autosec->minimum(), 5);
    EXPECT_EQ(d.remove_autosec->maximum(), 30);
}

TEST_F(SetupFormTest, EnterConfirmsAndEscCancelsWhereverTheFocusIs)
{
    // Each pair names the page to show and the widget to focus. The set covers text fields, the
    // folder and add buttons, check boxes, combo and number controls, the tool tree and the cancel
    // button, so every kind of control must pass Return, Enter and Esc to the dialog.
    const auto widgets = [](TSetupForm& f) {
        return std::vector<std::pair<int, QWidget*>>{
            {0, f.FolEdit}, {0, f.FolBtn}, {0, f.useFolder}, {1, f.wheel1}, {2, f.Detail1[4]}, {3, f.prioriy},
            {4, f.remove_autosec}, {4, f.remove_opencopy}, {5, f.lst}, {5, f.add}, {5, f.bcancel}};
    };
    // This form only supplies the widget count; each case builds its own form because the key
    // closes it.
    TSetupForm probe;
    const size_t count = widgets(probe).size();
    for (const auto& [key, expected] : {std::pair{Qt::Key_Return, QDialog::Accepted}, std::pair{Qt::Key_Enter, QDialog::Accepted},
                                        std::pair{Qt::Key_Escape, QDialog::Rejected}})
        for (size_t i = 0; i < count; ++i) {
            TSetupForm f;
            // These hooks fail the test if a key reaches a button that opens a picker instead of
            // closing the dialog.
            f.AskFolder = [](const QString&, const QString&, const QString&) {
                ADD_FAILURE() << "the folder picker opened";
                return TFolderChoice{};
            };
            f.AskProgram = [](const QString&) {
                ADD_FAILURE() << "the program choice opened";
                return QString();
            };
            TApplicationList tools = Tools({"one"});
            TViewerSettings s;
            s.Applications = tools;
            f.ShowSettings(s, false);
            const auto [page, w] = widgets(f)[i];
            f.show();
            f.PageControl->setCurrentIndex(page);
            // -1 matches neither Accepted nor Rejected, so a key that closes nothing fails the
            // check instead of passing on an earlier result.
            f.setResult(-1);
            w->setFocus();
            QTest::keyClick(w, key);
            EXPECT_EQ(f.result(), expected) << w->metaObject()->className() << " key " << key;
            EXPECT_FALSE(f.isVisible());
        }
}

// The sixth detail item is enabled only while the fifth is unchecked, both when it is clicked and
// when ShowSettings loads a stored setup_noauto.
TEST_F(SetupFormTest, TheSmallPictureItemNeedsTheAutomaticFit)
{
    Open();
    QCheckBox* noAuto = d.Detail1[5];
    QCheckBox* small = d.Detail1[6];
    EXPECT_EQ(noAuto->text(), QStringLiteral("画像表示時に自動調整を行わない"));
    EXPECT_TRUE(small->isEnabled());
    noAuto->click();
    EXPECT_FALSE(small->isEnabled());
    noAuto->click();
    EXPECT_TRUE(small->isEnabled());

    TViewerSettings s;
    s.setup_noauto = true;
    d.ShowSettings(s, false);
    EXPECT_FALSE(small->isEnabled()) << "shown as stored";
}

TEST_F(SetupFormTest, OneMediaActionIsAlwaysChosen)
{
    // Copy wins whenever setup_remove_opencopy is set; otherwise the folder action is shown. Both
    // false therefore shows the folder action and both true shows copy, and StoreSettings writes
    // back exactly the shown pair.
    const struct {
        bool OpenFolder, OpenCopy;
        bool ShownFolder, ShownCopy;
    } cases[] = {{false, false, true, false}, {true, false, true, false}, {false, true, false, true}, {true, true, false, true}};
    for (const auto& c : cases) {
        TViewerSettings s;
        s.setup_remove_openfolder = c.OpenFolder;
        s.setup_remove_opencopy = c.OpenCopy;
        d.ShowSettings(s, false);
        EXPECT_EQ(d.remove_openfolder->isChecked(), c.ShownFolder) << c.OpenFolder << c.OpenCopy;
        EXPECT_EQ(d.remove_opencopy->isChecked(), c.ShownCopy) << c.OpenFolder << c.OpenCopy;
        TViewerSettings back;
        d.StoreSettings(back);
        EXPECT_EQ(back.setup_remove_openfolder, c.ShownFolder);
        EXPECT_EQ(back.setup_remove_opencopy, c.ShownCopy);
    }
}

TEST_F(SetupFormTest, AMouseListWithoutAChoiceKeepsItsStoredValue)
{
    TViewerSettings s;
    // Values outside a list (9 for the six-item first list, 7 for the four-item fourth, 4 for the
    // sixth) leave it without a choice, as -1 does.
    s.wheel = {9, -1, 2, 7, 1, 4};
    d.ShowSettings(s, false);
    EXPECT_EQ(d.wheel1->currentIndex(), -1);
    EXPECT_EQ(d.wheel3->currentIndex(), 2);
    TViewerSettings back = s;
    // StoreSettings writes only the lists that show a choice, so zeroing back.wheel makes the
    // untouched slots show as 0.
    back.wheel = {};
    d.StoreSettings(back);
    EXPECT_EQ(back.wheel, (std::array<int, 6>{0, 0, 2, 0, 1, 0})) << "shown choices come back, the others stay";
}

// The folder button passes a caption, a prompt and the edit's current text as the start folder to
// AskFolder, then puts the picked folder into the edit.
TEST_F(SetupFormTest, TheStartFolderComesFromTheFolderPicker)
{
    Open();
    d.FolEdit->setText(QStringLiteral("/start here"));
    QString caption, title, start;
    QString picked = QStringLiteral("/picked/folder");
    d.AskFolder = [&](const QString& c, const QString& t, const QString& s) {
        caption = c;
        title = t;
        start = s;
        return TFolderChoice{picked, false};
    };
    d.FolBtn->click();
    EXPECT_EQ(caption, QStringLiteral("既定のフォルダ"));
    EXPECT_EQ(title, QStringLiteral("起動時に開くフォルダを指定してください"));
    EXPECT_EQ(start, QStringLiteral("/start here"));
    EXPECT_EQ(d.FolEdit->text(), picked);
    // The stub now returns an empty path, which the form treats as a cancel, so the edit keeps the
    // earlier pick.
    picked.clear(); // cancelled
    d.FolBtn->click();
    EXPECT_EQ(d.FolEdit->text(), QStringLiteral("/picked/folder"));
}

TEST_F(SetupFormTest, AddingChoosesTheProgramFirst)
{
    const QString desktop = Write(QStringLiteral("Editor.desktop"),
                                  "[Desktop Entry]\nName=Text Editor\nExec=/opt/editor/edit --new %F\n");
    const QString broken = Write(QStringLiteral("broken.desktop"), "[Desktop Entry]\nName=No program\n");
    // Adding asks for the program before opening the tool dialog. An empty choice ends there, and
    // a refused dialog adds nothing. A desktop entry gives its Name as the title and the program
    // from Exec without its arguments; an entry without Exec counts as a plain file titled by its
    // file name.
    const struct {
        QString Chosen;
        bool Confirm;
        QString Typed; // replaces the title in the tool dialog, when set
        int Dialogs;
        QString Name, Path; // the new tool (none when Name is empty)
    } cases[] = {
        {QString(), true, {}, 0, {}, {}}, // the choice cancelled: no dialog, nothing added
        {QStringLiteral("/usr/local/bin/retouch"), false, {}, 1, {}, {}},
        {QStringLiteral("/usr/local/bin/retouch"), true, {}, 1, QStringLiteral("retouch"), QStringLiteral("/usr/local/bin/retouch")},
        {QStringLiteral("/usr/local/bin/retouch"), true, QStringLiteral("Retouch it"), 1, QStringLiteral("Retouch it"),
         QStringLiteral("/usr/local/bin/retouch")},
        {desktop, true, {}, 1, QStringLiteral("Text Editor"), QStringLiteral("/opt/editor/edit")},
        {broken, true, {}, 1, QStringLiteral("broken.desktop"), broken}, // unreadable: a plain file
    };
    for (const auto& c : cases) {
        // Reopening puts the list back to the single tool "first" and, as the no-tool cases
        // require, clears Changed set by earlier cases.
        Open(Tools({"first"}));
        shownDialogs = 0;
        chosen = c.Chosen;
        confirm = c.Confirm;
        // The lambda captures c by reference, which holds because the click happens within this
        // loop pass.
        answer = [&](TAppInputDialog& dialog) {
            if (!c.Typed.isEmpty())
                dialog.Edit1->setText(c.Typed);
        };
        d.add->click();
        EXPECT_EQ(shownDialogs, c.Dialogs) << c.Chosen.toStdString();
        if (c.Name.isEmpty()) {
            EXPECT_EQ(d.Applications.Count(), 1) << c.Chosen.toStdString();
            EXPECT_FALSE(d.Changed);
            continue;
        }
        // The new tool is appended after the existing one and always gets the command "%s".
        ASSERT_EQ(d.Applications.Count(), 2) << c.Chosen.toStdString();
        const TApplicationData& t = d.Applications.Items[1];
        EXPECT_EQ(t.Name, c.Name);
        EXPECT_EQ(t.Path, c.Path);
        EXPECT_EQ(t.Command, QStringLiteral("%s"));
        EXPECT_TRUE(d.Changed);
        EXPECT_EQ(Titles(d.lst), (QStringList{QStringLiteral("first"), c.Name}));
    }
}

// Browsing for a program keeps the title the user typed unless the file gives one (a desktop entry,
// the counterpart of a program's version information).
TEST_F(SetupFormTest, BrowsingKeepsATypedTitle)
{
    const QString desktop = Write(QStringLiteral("Editor.desktop"),
                                  "[Desktop Entry]\nName=Text Editor\nExec=/opt/editor/edit --new %F\n");
    // Only a desktop entry's Name replaces the typed title; a plain program keeps the typed title,
    // even an empty one, which becomes the file name only when OK is pressed.
    const struct {
        QString Typed, Chosen;
        QString Title, Path;   // after the browse
        QString Confirmed;     // the title after OK
    } cases[] = {
        {QStringLiteral("My retouch"), QStringLiteral("/usr/local/bin/retouch"), QStringLiteral("My retouch"),
         QStringLiteral("/usr/local/bin/retouch"), QStringLiteral("My retouch")},
        {QString(), QStringLiteral("/usr/local/bin/retouch"), QString(), QStringLiteral("/usr/local/bin/retouch"),
         QStringLiteral("retouch")},
        {QStringLiteral("My editor"), desktop, QStringLiteral("Text Editor"), QStringLiteral("/opt/editor/edit"),
         QStringLiteral("Text Editor")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Chosen.toStdString());
        // A dialog of its own with its own AskProgram hook; the browse replaces the old path
        // /usr/bin/old and Browsed() then reports it.
        TAppInputDialog dialog;
        dialog.Edit1->setText(c.Typed);
        dialog.edit2->setText(QStringLiteral("/usr/bin/old"));
        dialog.AskProgram = [&](const QString&) { return c.Chosen; };
        dialog.FolBtn->click();
        EXPECT_TRUE(dialog.Browsed());
        EXPECT_EQ(dialog.Edit1->text(), c.Title);
        EXPECT_EQ(dialog.edit2->text(), c.Path);
        dialog.bo->click();
        EXPECT_EQ(dialog.Edit1->text(), c.Confirmed);
    }
}

// With an empty title, OK takes the path's last component with its extension, so
// /opt/tools/retouch.bin gives retouch.bin, and the dialog is accepted.
TEST_F(SetupFormTest, AnEmptyTitleBecomesTheProgramsFileName)
{
    TAppInputDialog dialog;
    dialog.edit2->setText(QStringLiteral("/opt/tools/retouch.bin"));
    dialog.bo->click();
    EXPECT_EQ(dialog.Edit1->text(), QStringLiteral("retouch.bin"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(SetupFormTest, AFileDroppedOnTheDialogBecomesATool)
{
    // The quoted Exec value checks that a program path with a space comes back whole and without
    // quotes.
    const QString desktop = Write(QStringLiteral("viewer.desktop"), "[Desktop Entry]\nName=Other viewer\nExec=\"/opt/other viewer/ov\"\n");
    Open();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(desktop), QUrl::fromLocalFile(QStringLiteral("/opt/second"))});
    // A drag carrying local file URLs is accepted; the drop then switches pages and opens the tool
    // dialog for the first file only.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &drop);
    // Index 5 is the tool page, last of the six pages checked in PagesAndMouseLists.
    EXPECT_EQ(d.PageControl->currentIndex(), 5);
    EXPECT_EQ(shownTitle, QStringLiteral("Other viewer")) << "the dialog shows what the file gives";
    EXPECT_EQ(shownPath, QStringLiteral("/opt/other viewer/ov"));
    ASSERT_EQ(d.Applications.Count(), 1) << "the first file only";
    EXPECT_EQ(d.Applications.Items[0].Name, QStringLiteral("Other viewer"));
    EXPECT_EQ(d.Applications.Items[0].Path, QStringLiteral("/opt/other viewer/ov"));
    EXPECT_TRUE(d.Changed);
}

TEST_F(SetupFormTest, EditingAndDeletingTheSelectedTool)
{
    // Edit and delete act only on the tool list's current item; with none selected, both clicks do
    // nothing.
    Open(Tools({"one", "two", "three"}));
    EXPECT_EQ(Titles(d.lst), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    d.edit->click();
    d.del->click();
    EXPECT_EQ(shownDialogs, 0) << "nothing selected";
    EXPECT_EQ(d.Applications.Count(), 3);

    d.lst->setCurrentItem(d.lst->topLevelItem(1));
    // A refused edit leaves the tool and Changed untouched even though the stub changed the
    // dialog's title.
    confirm = false;
    answer = [](TAppInputDialog& dialog) { dialog.Edit1->setText(QStringLiteral("cancelled")); };
    d.edit->click();
    EXPECT_EQ(shownTitle, QStringLiteral("two"));
    EXPECT_EQ(shownPath, QStringLiteral("/opt/two"));
    EXPECT_EQ(d.Applications.Items[1].Name, QStringLiteral("two"));
    EXPECT_FALSE(d.Changed);

    confirm = true;
    answer = [](TAppInputDialog& dialog) {
        dialog.Edit1->setText(QStringLiteral("Second"));
        dialog.edit2->setText(QStringLiteral("/opt/second"));
    };
    // A confirmed edit replaces the name and path but keeps the command "%s".
    d.edit->click();
    EXPECT_EQ(d.Applications.Items[1].Name, QStringLiteral("Second"));
    EXPECT_EQ(d.Applications.Items[1].Path, QStringLiteral("/opt/second"));
    EXPECT_EQ(d.Applications.Items[1].Command, QStringLiteral("%s"));
    EXPECT_TRUE(d.Changed);

    // Changed is cleared by hand so that the delete alone has to set it again; the delete removes
    // the tool from both the list and the tree.
    d.Changed = false;
    d.lst->setCurrentItem(d.lst->topLevelItem(0));
    d.del->click();
    EXPECT_TRUE(d.Changed);
    EXPECT_EQ(Titles(d.lst), (QStringList{QStringLiteral("Second"), QStringLiteral("three")}));
}

TEST_F(SetupFormTest, AHundredAndSecondToolIsRefused)
{
    // Fills the list to MaxApplications so that one more tool is refused.
    TApplicationList full;
    for (int i = 0; i < MaxApplications; ++i)
        full.Add({QString::number(i), QStringLiteral("/opt/t"), QStringLiteral("%s")});
    Open(full);
    chosen = QStringLiteral("/opt/one-more");
    // Adding is refused before AskProgram is called, and the refusal is reported through
    // ShowMessage.
    d.add->click();
    EXPECT_EQ(browses, 0) << "refused before the program is chosen";
    EXPECT_TRUE(message.contains(QStringLiteral("101"))) << message.toStdString();
    message.clear();
    // DropFiles is called directly, without drag events, and is refused the same way before any
    // tool dialog opens.
    d.DropFiles({QStringLiteral("/opt/one-more")});
    EXPECT_TRUE(message.contains(QStringLiteral("101")));
    EXPECT_EQ(shownDialogs, 0);
    EXPECT_EQ(d.Applications.Count(), MaxApplications);
    EXPECT_FALSE(d.Changed);
}

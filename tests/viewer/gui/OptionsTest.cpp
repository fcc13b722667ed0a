// The options command of the main window: every control of the dialog round-trips through the
// settings file, Cancel changes nothing, and the external tools it lists appear in the file popup
// and the tools menu and start on the current picture, its path the program's one argument.
#include "tests/viewer/gui/MainWindowTest.h"

#include "viewer/core/ListOrder.h"
#include "viewer/frames/AppInputDialog.h"
#include "viewer/frames/FolderTree.h"
#include "viewer/frames/SetupForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>

using namespace viewer_test;

namespace {

// One control of the dialog and its setting: a value other than the built-in one is set in the
// control; the setting then holds it and the control shows it.
struct TControlCase {
    // Name labels each failed expectation; Set writes the case's value into a dialog, Shows checks
    // that a dialog displays it, and Stored checks that a settings object holds it.
    const char* Name;
    std::function<void(TSetupForm&)> Set;
    std::function<bool(const TSetupForm&)> Shows;
    std::function<bool(const TViewerSettings&)> Stored;
};

// The checkbox is reached through a function rather than a member pointer, so the same helper also
// serves the Detail1 boxes, which live in an array.
TControlCase Check(const char* name, std::function<QCheckBox*(const TSetupForm&)> control, bool TViewerSettings::*setting)
{
    // The value is the negation of a default-constructed TViewerSettings member, so it always
    // differs from the built-in one. For example, a default of false gives a case that checks the
    // box and expects true.
    const bool value = !(TViewerSettings().*setting);
    return {name, [=](TSetupForm& d) { control(d)->setChecked(value); },
            [=](const TSetupForm& d) { return control(d)->isChecked() == value; },
            [=](const TViewerSettings& s) { return s.*setting == value; }};
}

// Index picks the slot of the wheel array and value the combo item. For example, Wheel("wheel1",
// &TSetupForm::wheel1, 0, 5) selects item 5 of wheel1 and expects wheel[0] == 5.
TControlCase Wheel(const char* name, QComboBox* TSetupForm::*control, size_t index, int value)
{
    return {name, [=](TSetupForm& d) { (d.*control)->setCurrentIndex(value); },
            [=](const TSetupForm& d) { return (d.*control)->currentIndex() == value; },
            [=](const TViewerSettings& s) { return s.wheel[index] == value; }};
}

// The item number is cast to size_t to index the Detail1 array.
QCheckBox* Detail(const TSetupForm& d, int item) { return d.Detail1[size_t(item)]; }

const std::vector<TControlCase>& ControlCases()
{
    // Built once on first use and shared by every test. The remove_opencopy case also expects
    // remove_openfolder to be off, both in the dialog and in the settings, so the two behave as
    // one choice.
    static const std::vector<TControlCase> cases = {
        Check("useFolder", [](const TSetupForm& d) { return d.useFolder; }, &TViewerSettings::setup_useFolder),
        {"FolEdit", [](TSetupForm& d) { d.FolEdit->setText(QStringLiteral("/start/フォルダ")); },
         [](const TSetupForm& d) { return d.FolEdit->text() == QStringLiteral("/start/フォルダ"); },
         [](const TViewerSettings& s) { return s.setup_Folder == QStringLiteral("/start/フォルダ"); }},
        Wheel("wheel1", &TSetupForm::wheel1, 0, 5),
        Wheel("wheel2", &TSetupForm::wheel2, 1, 0),
        Wheel("wheel3", &TSetupForm::wheel3, 2, 4),
        Wheel("wheel4", &TSetupForm::wheel4, 3, 2),
        Wheel("wheel5", &TSetupForm::wheel5, 4, 3),
        Wheel("wheel6", &TSetupForm::wheel6, 5, 1),
        Check("Detail1 0", [](const TSetupForm& d) { return Detail(d, 0); }, &TViewerSettings::setup_NoUseRolate),
        Check("Detail1 1", [](const TSetupForm& d) { return Detail(d, 1); }, &TViewerSettings::setup_autorecalc),
        Check("Detail1 2", [](const TSetupForm& d) { return Detail(d, 2); }, &TViewerSettings::setup_warnselect),
        Check("Detail1 3", [](const TSetupForm& d) { return Detail(d, 3); }, &TViewerSettings::DisableXPMenu),
        Check("Detail1 4", [](const TSetupForm& d) { return Detail(d, 4); }, &TViewerSettings::setup_AutoExpand),
        Check("Detail1 5", [](const TSetupForm& d) { return Detail(d, 5); }, &TViewerSettings::setup_noauto),
        Check("Detail1 6", [](const TSetupForm& d) { return Detail(d, 6); }, &TViewerSettings::setup_noautosmall),
        Check("Detail1 7", [](const TSetupForm& d) { return Detail(d, 7); }, &TViewerSettings::setup_noexit),
        Check("Detail1 8", [](const TSetupForm& d) { return Detail(d, 8); }, &TViewerSettings::setup_moveconfirm),
        Check("useintel", [](const TSetupForm& d) { return d.useintel; }, &TViewerSettings::setup_useIntel),
        {"prioriy", [](TSetupForm& d) { d.prioriy->setValue(0); }, [](const TSetupForm& d) { return d.prioriy->value() == 0; },
         [](const TViewerSettings& s) { return s.setup_prioriy == 0; }},
        Check("remove_check", [](const TSetupForm& d) { return d.remove_check; }, &TViewerSettings::setup_RemovableDisk),
        Check("remove_dcf", [](const TSetupForm& d) { return d.remove_dcf; }, &TViewerSettings::setup_remove_dcf),
        {"remove_opencopy", [](TSetupForm& d) { d.remove_opencopy->setChecked(true); },
         [](const TSetupForm& d) { return d.remove_opencopy->isChecked() && !d.remove_openfolder->isChecked(); },
         [](const TViewerSettings& s) { return s.setup_remove_opencopy && !s.setup_remove_openfolder; }},
        Check("remove_autostart", [](const TSetupForm& d) { return d.remove_autostart; }, &TViewerSettings::setup_remove_autostart),
        {"remove_autosec", [](TSetupForm& d) { d.remove_autosec->setValue(27); },
         [](const TSetupForm& d) { return d.remove_autosec->value() == 27; },
         [](const TViewerSettings& s) { return s.setup_remove_autosec == 27; }},
        Check("photoshop", [](const TSetupForm& d) { return d.photoshop; }, &TViewerSettings::setup_photoshop),
    };
    return cases;
}

// A tool that writes how many arguments it got and each of them, one a line, into Out (through a
// file of its own, moved into place once complete).
QString WriteArgumentTool(const QString& folder, const QString& out)
{
    // The tool lives in the fixture's temporary folder, next to the file it writes.
    const QString path = folder + QStringLiteral("/argument-tool");
    // printf '%s\n' writes $# and then each argument on a line of its own. The output goes to a
    // .part file that mv renames only when complete, so ToolOutput, which waits only for the final
    // name to exist, never reads a half-written file.
    const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + QFile::encodeName(out) + ".part' && mv '"
        + QFile::encodeName(out) + ".part' '" + QFile::encodeName(out) + "'\n";
    EXPECT_TRUE(WriteTestFile(path, script));
    // The file needs owner execute permission to be started as a program through its #! line.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// m_tools holds both the tool and its output file, and is removed together with the fixture.
class OptionsTest : public MainWindowTest {
protected:
    // Adds Program as a tool through the options dialog, as "追加" does.
    static void AddTool(TForm1& f, const QString& program)
    {
        // The lambda runs in place of the modal dialog. It answers the program prompt with
        // Program, confirms the tool's input dialog through boClick, clicks the add button and
        // then reports the options dialog as accepted, so the new list is applied.
        f.RunDialog = [&](QDialog& dialog) {
            auto& d = static_cast<TSetupForm&>(dialog);
            d.AskProgram = [&](const QString&) { return program; };
            d.RunAppInput = [](TAppInputDialog& tool) {
                tool.boClick();
                return true;
            };
            d.add->click();
            return true;
        };
        f.Tool_Option();
    }
    // The items named Name in the tools menu and the file popup.
    static QList<QAction*> ToolItems(TForm1& f, const QString& name)
    {
        QList<QAction*> items;
        // A tool appears once in each of the two menus, so one added tool yields two items, in the
        // order Tool1, then PopupMenu1.
        for (const char* menu : {"Tool1", "PopupMenu1"})
            for (QAction* a : f.findChild<QMenu*>(QLatin1String(menu))->actions())
                if (a->objectName() == name)
                    items << a;
        return items;
    }
    // The lines the argument tool wrote, once it has written them, one a line.
    std::string ToolOutput()
    {
        QStringList lines;
        // The file appears only when the tool renames it into place, so once it exists its content
        // is complete.
        EXPECT_TRUE(SpinUntil([&] { return QFile::exists(m_out); }));
        QFile file(m_out);
        if (file.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        file.close();
        // The file is removed so that the next trigger's wait is not satisfied by the previous
        // output.
        QFile::remove(m_out);
        // printf ends every line with a newline, so split leaves a trailing empty string. For
        // example, "1\n/d/a.jpg\n" splits into ["1", "/d/a.jpg", ""] and is returned as
        // "1\n/d/a.jpg".
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    QTemporaryDir m_tools;
    // Members are initialised in declaration order, so m_tools exists before its path is used
    // here.
    QString m_out = m_tools.filePath(QStringLiteral("arguments.txt"));
};

} // namespace

TEST_F(OptionsTest, EveryControlRoundTripsThroughTheSettingsFile)
{
    Write(QStringLiteral("a.jpg"), HalvesJpeg(QSize(64, 48), Qt::red, Qt::blue));
    {
        auto f = OpenWindow();
        f->SetMediaProvider([] { return QList<TVolume>{}; });
        // Without this guard a case equal to the default would pass every later check without the
        // dialog doing anything.
        for (const TControlCase& c : ControlCases())
            ASSERT_FALSE(c.Stored(f->Settings())) << c.Name << ": the case must change the built-in value";

        // Cancel changes nothing.
        f->RunDialog = [](QDialog& dialog) {
            auto& d = static_cast<TSetupForm&>(dialog);
            for (const TControlCase& c : ControlCases())
                c.Set(d);
            // real is checked in both runs. Cancel leaves m_realtimePreviewOff false, acceptance
            // sets it, and after the restart it is false again because it is not stored.
            d.real->setChecked(true);
            return false;
        };
        f->Tool_Option();
        for (const TControlCase& c : ControlCases())
            EXPECT_FALSE(c.Stored(f->Settings())) << c.Name;
        EXPECT_FALSE(f->m_realtimePreviewOff);

        // Counts the dialog runs, so a second showing of the dialog within one Tool_Option is
        // caught.
        int shown = 0;
        f->RunDialog = [&](QDialog& dialog) {
            ++shown;
            auto& d = static_cast<TSetupForm&>(dialog);
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("オプション"));
            for (const TControlCase& c : ControlCases())
                c.Set(d);
            d.real->setChecked(true);
            return true;
        };
        f->Tool_Option();
        EXPECT_EQ(shown, 1);
        for (const TControlCase& c : ControlCases())
            EXPECT_TRUE(c.Stored(f->Settings())) << c.Name << " in the window";
        EXPECT_TRUE(f->m_realtimePreviewOff);
        // The AutoExpand case (Detail1 4) takes effect on the folder tree at once, not only after
        // a restart.
        EXPECT_TRUE(f->FolderTree()->AutoExpand);
        f->close();
    }
    // The second window reads the settings that the first one wrote, which were closed at the end
    // of the scope above.
    auto f = OpenWindow();
    for (const TControlCase& c : ControlCases())
        EXPECT_TRUE(c.Stored(f->Settings())) << c.Name << " read back";
    EXPECT_TRUE(f->FolderTree()->AutoExpand);
    EXPECT_FALSE(f->m_realtimePreviewOff) << "lives only while the program runs";
    f->RunDialog = [](QDialog& dialog) {
        const auto& d = static_cast<const TSetupForm&>(dialog);
        for (const TControlCase& c : ControlCases())
            EXPECT_TRUE(c.Shows(d)) << c.Name << " shown";
        EXPECT_FALSE(d.real->isChecked());
        EXPECT_FALSE(d.Detail1[6]->isEnabled()) << "the automatic fit is off";
        return false;
    };
    f->Tool_Option();
}

TEST_F(OptionsTest, ToolsAppearInBothMenusAndComeBackAfterARestart)
{
    Write(QStringLiteral("a.jpg"), HalvesJpeg(QSize(64, 48), Qt::red, Qt::blue));
    const QString tool = WriteArgumentTool(m_tools.path(), m_out);
    {
        auto f = OpenWindow();
        // A fresh settings file has no tools, so APP0 names the first tool added.
        EXPECT_TRUE(ToolItems(*f, QStringLiteral("APP0")).isEmpty());
        AddTool(*f, tool);
        const QList<QAction*> items = ToolItems(*f, QStringLiteral("APP0"));
        ASSERT_EQ(items.size(), 2);
        for (QAction* a : items) {
            EXPECT_EQ(a->text(), QStringLiteral("argument-tool"));
            EXPECT_EQ(a->statusTip(), tool);
        }
        // A dialog confirmed without changing the list keeps the items as they are.
        f->RunDialog = [](QDialog&) { return true; };
        f->Tool_Option();
        // The lists hold pointers, so equality means the very same action objects remain in place
        // rather than rebuilt copies.
        EXPECT_EQ(ToolItems(*f, QStringLiteral("APP0")), items);
        f->close();
    }
    auto f = OpenWindow();
    ASSERT_EQ(f->Settings().Applications.Count(), 1);
    EXPECT_EQ(f->Settings().Applications.Items[0].Path, tool);
    // A tool added through the dialog stores the command "%s" next to its path.
    EXPECT_EQ(f->Settings().Applications.Items[0].Command, QStringLiteral("%s"));
    EXPECT_EQ(ToolItems(*f, QStringLiteral("APP0")).size(), 2);
    f->RunDialog = [](QDialog& dialog) {
        auto& d = static_cast<TSetupForm&>(dialog);
        EXPECT_EQ(d.lst->topLevelItemCount(), 1);
        // A current item is set first, so that the delete button has an entry to remove.
        d.lst->setCurrentItem(d.lst->topLevelItem(0));
        d.del->click();
        return true;
    };
    f->Tool_Option();
    EXPECT_TRUE(ToolItems(*f, QStringLiteral("APP0")).isEmpty()) << "the menus follow the list";
}

TEST_F(OptionsTest, AToolGetsTheCurrentPicturesPathAsItsOneArgument)
{
    // The names carry spaces, both quote kinds, command substitution, shell operators, leading
    // dashes and a glob. Passed through a shell, any of them would split, expand or run something.
    const char* const names[] = {"plain.jpg", "two  spaces .jpg", "quote \" and ' .jpg", "$(touch PWNED).jpg",
                                 "`touch PWNED`;|&<>.jpg", "-rf.jpg", "--help.jpg", "star *.jpg"};
    for (const char* name : names)
        Write(QString::fromUtf8(name), HalvesJpeg(QSize(32, 24), Qt::red, Qt::blue));
    const QString tool = WriteArgumentTool(m_tools.path(), m_out);
    auto f = OpenWindow();
    AddTool(*f, tool);
    const QList<QAction*> items = ToolItems(*f, QStringLiteral("APP0"));
    ASSERT_EQ(items.size(), 2);
    int n = 0;
    for (const char* name : names) {
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        // The index is looked up by path because the list's order need not match the order of the
        // names.
        const int index = IndexOfPath(f->FileList(), path);
        ASSERT_GE(index, 0) << name;
        f->SelectIndex(index);
        // n++ % 2 alternates between items[0] (the tools menu) and items[1] (the file popup).
        items[n++ % 2]->trigger(); // the tools menu's and the file popup's in turn
        // "1" followed by the unchanged path shows the tool got exactly one argument, equal to the
        // full path.
        EXPECT_EQ(ToolOutput(), "1\n" + path.toStdString()) << name;
    }
    // A substitution run by a shell would create PWNED either in the picture folder or in the
    // working directory, so both are checked.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("PWNED"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("PWNED")));
}

TEST_F(OptionsTest, WithoutACurrentEntryAToolStartsWithoutArguments)
{
    QTemporaryDir empty;
    TForm1 f(QStringList{empty.path()});
    f.show();
    // The test waits for the thumbnail pass to end, so the tool is added to a settled, empty
    // window.
    ASSERT_TRUE(SpinUntil([&] { return !f.ThumbnailPassRunning(); }));
    AddTool(f, WriteArgumentTool(m_tools.path(), m_out));
    ASSERT_LT(f.GetCurrentIndex(), 0);
    f.FindAction(QStringLiteral("APP0"))->trigger();
    // "0" is $# with no argument lines after it.
    EXPECT_EQ(ToolOutput(), "0");
}

TEST_F(OptionsTest, AToolThatCannotStartSaysSo)
{
    Write(QStringLiteral("a.jpg"), HalvesJpeg(QSize(64, 48), Qt::red, Qt::blue));
    const QString notProgram = m_tools.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(WriteTestFile(notProgram, "not a program\n"));
    // The loop tries two targets: a path with no file behind it, and a text file that is no
    // program.
    for (const QString& program : {m_tools.filePath(QStringLiteral("missing-tool")), notProgram}) {
        auto f = OpenWindow();
        QString reported;
        int asked = 0;
        // reported collects the message shown, and asked counts any questions put to the user; the
        // expectations below require the message to name the program and no question to be asked.
        AnswerQuestions(*f, reported, asked);
        AddTool(*f, program);
        f->FindAction(QStringLiteral("APP0"))->trigger();
        EXPECT_TRUE(reported.contains(program) && reported.contains(QStringLiteral("起動できませんでした")))
            << reported.toStdString();
        EXPECT_EQ(asked, 0);
        f->close();
        TRegistry reg; // the next window starts without the tool
        ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("Application")), true));
        reg.WriteInteger(QStringLiteral("Count"), 0);
    }
}

// The folder picker: OK follows the selection, a new folder is made under the selected one and
// named in place without ever replacing a folder, and its check box keeps the batch copy's folder.
#include "viewer/frames/MoveFilesDialog.h"

#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/frames/FolderTree.h"

#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

using namespace viewer_test;

namespace {

class MoveFilesDialogTest : public MainWindowTest {
protected:
    QString Folder(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
        return path;
    }
    // The name editor the tree has open, if any (a closed one lingers hidden until deleted).
    static QLineEdit* Editor(TMoveFiles& d)
    {
        for (QLineEdit* e : d.FolderTree->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
    static void PressEnter(QWidget* w) { QTest::keyPress(w, Qt::Key_Return); }
    // The errors the dialog shows, kept here instead.
    void KeepErrors(TMoveFiles& d)
    {
        d.ShowError = [this](const QString& text) { m_errors << text; };
    }
    // Shows the dialog as the active window, as it is while the user works in it.
    static bool ShowActive(TMoveFiles& d)
    {
        d.show();
        d.activateWindow();
        return QTest::qWaitForWindowActive(&d);
    }
    QStringList m_errors;
};

} // namespace

TEST_F(MoveFilesDialogTest, OkFollowsTheSelectionAndEnterInTheTreeCloses)
{
    const QString start = Folder(QStringLiteral("start"));
    TMoveFiles d;
    EXPECT_FALSE(d.bok->isEnabled());
    EXPECT_TRUE(d.SetFolder(start));
    EXPECT_EQ(d.SelectedPath(), start);
    d.show();
    EXPECT_TRUE(d.bok->isEnabled()) << "checked again when shown";

    d.FolderTree->setCurrentIndex(QModelIndex());
    EXPECT_FALSE(d.bok->isEnabled());
    EXPECT_TRUE(d.SetFolder(start));
    EXPECT_TRUE(d.bok->isEnabled());

    for (const QString& missing : {QString(), m_dir.filePath(QStringLiteral("gone"))}) {
        EXPECT_FALSE(d.SetFolder(missing));
        EXPECT_EQ(d.SelectedPath(), QDir::homePath());
    }

    d.SetFolder(start);
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    d.FolderTree->setFocus();
    QTest::keyRelease(d.FolderTree, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible()) << "a release without its press in the tree is not OK";
    QTest::keyPress(d.FolderTree, Qt::Key_Return);
    QTest::keyRelease(d.FolderTree, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.SelectedPath(), start);
}

TEST_F(MoveFilesDialogTest, NewFolderIsMadeUnderTheSelectedOneAndNamedWithoutReplacing)
{
    const QString parent = Folder(QStringLiteral("parent"));
    const QString taken = Folder(QStringLiteral("parent/taken"));
    ASSERT_TRUE(WriteTestFile(taken + QStringLiteral("/keep.txt"), "keep"));
    TMoveFiles d;
    KeepErrors(d);
    ASSERT_TRUE(ShowActive(d));

    for (const QString& name : {QStringLiteral("新しいフォルダ"), QStringLiteral("新しいフォルダ (2)")}) {
        ASSERT_TRUE(d.SetFolder(parent));
        d.ElGraphicButton1->click();
        EXPECT_TRUE(QFileInfo(parent + QLatin1Char('/') + name).isDir()) << name.toStdString();
        EXPECT_EQ(d.SelectedPath(), parent + QLatin1Char('/') + name);
        ASSERT_TRUE(SpinUntil([&] { return Editor(d) != nullptr; })) << "the new folder's name is edited at once";
        EXPECT_EQ(d.FolderTree->GetCurrentFolder(), parent + QLatin1Char('/') + name);
        QTest::keyClick(Editor(d), Qt::Key_Escape); // keeps the name it was made with
        ASSERT_TRUE(SpinUntil([&] { return Editor(d) == nullptr; }));
    }
    const QString made = parent + QStringLiteral("/新しいフォルダ (2)");

    const struct {
        QString typed;
        const char* why;
    } refused[] = {
        {QStringLiteral("taken"), "an existing folder is never replaced"},
        {QStringLiteral(".."), "a dot name"},
        {QStringLiteral("."), "a dot name"},
        {QStringLiteral("a/b"), "a name that reaches into another folder"},
        {QString(256, QLatin1Char('x')), "over 255 bytes"},
        {QString(), "an empty name"},
    };
    for (const auto& c : refused) {
        m_errors.clear();
        d.FolderTree->edit(d.FolderTree->currentIndex());
        ASSERT_NE(Editor(d), nullptr) << c.why;
        Editor(d)->setText(c.typed);
        PressEnter(Editor(d));
        EXPECT_TRUE(SpinUntil([&] { return !m_errors.isEmpty(); })) << c.why;
        EXPECT_TRUE(QFileInfo(made).isDir()) << c.why;
        EXPECT_EQ(d.SelectedPath(), made) << c.why;
    }
    EXPECT_EQ(QDir(taken).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
    EXPECT_EQ(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("taken"), QStringLiteral("新しいフォルダ"), QStringLiteral("新しいフォルダ (2)")}));

    // A good name: the folder has it and stays selected; the Enter that ended the edit is no OK.
    m_errors.clear();
    d.FolderTree->edit(d.FolderTree->currentIndex());
    ASSERT_NE(Editor(d), nullptr);
    Editor(d)->setText(QStringLiteral("夏"));
    PressEnter(Editor(d));
    const QString renamed = parent + QStringLiteral("/夏");
    ASSERT_TRUE(SpinUntil([&] { return d.FolderTree->GetCurrentFolder() == renamed; }));
    QTest::keyRelease(d.FolderTree, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo(renamed).isDir());
    EXPECT_FALSE(QFileInfo::exists(made));
}

// The button pressed while a name is typed: the folder gets its name first, and the next new folder
// is made under it.
TEST_F(MoveFilesDialogTest, NewFolderWhileANameIsTypedNamesThatFolderFirst)
{
    const QString parent = Folder(QStringLiteral("parent"));
    TMoveFiles d;
    KeepErrors(d);
    ASSERT_TRUE(ShowActive(d));
    ASSERT_TRUE(d.SetFolder(parent));
    d.ElGraphicButton1->click();
    ASSERT_TRUE(SpinUntil([&] { return Editor(d) != nullptr; }));
    Editor(d)->setText(QStringLiteral("夏"));
    QTest::mouseClick(d.ElGraphicButton1, Qt::LeftButton);
    const QString named = parent + QStringLiteral("/夏");
    EXPECT_TRUE(QFileInfo(named + QStringLiteral("/新しいフォルダ")).isDir());
    EXPECT_EQ(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("夏")});
    ASSERT_TRUE(SpinUntil([&] { return d.FolderTree->GetCurrentFolder() == named + QStringLiteral("/新しいフォルダ"); }));
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
}

// A folder that cannot take a new one: the failure is shown, nothing is made, the selection stays.
TEST_F(MoveFilesDialogTest, NewFolderInAVanishedFolderIsShownAndChangesNothing)
{
    TMoveFiles d;
    KeepErrors(d);
    d.show();
    const QString gone = Folder(QStringLiteral("gone"));
    ASSERT_TRUE(d.SetFolder(gone));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    d.ElGraphicButton1->click();
    EXPECT_EQ(m_errors.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_EQ(Editor(d), nullptr);
}

TEST_F(MoveFilesDialogTest, NewFolderInAReadOnlyFolderIsShownAndChangesNothing)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "a read-only folder does not refuse root";
    TMoveFiles d;
    KeepErrors(d);
    d.show();
    const QString locked = Folder(QStringLiteral("locked"));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    ASSERT_TRUE(d.SetFolder(locked));
    d.ElGraphicButton1->click();
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(QDir(locked).isEmpty());
    EXPECT_EQ(d.SelectedPath(), locked);
    EXPECT_EQ(Editor(d), nullptr);
}

// The batch commands ask with their own caption and title, start on the default folder, and a
// checked box makes the chosen folder the default, kept for the next start.
TEST_F(MoveFilesDialogTest, CheckedBoxMakesTheBatchFolderTheDefault)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    Write(QStringLiteral("b.jpg"), JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    QTemporaryDir first, second;
    {
        auto f = OpenWindow();
        QStringList asked;
        TFolderChoice answer{first.path(), true};
        f->AskFolder = [&](const QString& caption, const QString& title, const QString& start) {
            asked << caption << title << start;
            return answer;
        };
        const auto run = [&](const char* action, int entry) {
            LockEntry(f->FileList(), entry)->Marked = 1;
            f->FindAction(QString::fromLatin1(action))->trigger();
            ASSERT_TRUE(SpinUntil([&] { return !f->FileBatchBusy(); }));
        };
        run("SelCopy", 0);
        EXPECT_EQ(asked, (QStringList{QStringLiteral("一括コピー"), QStringLiteral("一括コピー先を指定してください"), QString()}));
        EXPECT_TRUE(QFile::exists(first.filePath(QStringLiteral("a.jpg"))));
        EXPECT_EQ(f->Settings().DefaultFolder, first.path());

        asked.clear();
        answer = {second.path(), false};
        run("SelMove", 1);
        EXPECT_EQ(asked, (QStringList{QStringLiteral("一括移動"), QStringLiteral("一括移動先を指定してください"), first.path()}));
        EXPECT_TRUE(QFile::exists(second.filePath(QStringLiteral("b.jpg"))));
        EXPECT_EQ(f->Settings().DefaultFolder, first.path()) << "an unchecked box keeps the default";
        f->close();
    }
    TForm1 g({m_dir.path()});
    EXPECT_EQ(g.Settings().DefaultFolder, first.path());
}

// The highlighted folder of a picker that opens on a folder deep in a long list is in sight whole,
// not cut by the tree's edge, once the tree has filled in around it.
TEST_F(MoveFilesDialogTest, HighlightedFolderIsWhollyInSight)
{
    const QString parent = Folder(QStringLiteral("many"));
    for (int i = 0; i < 80; ++i)
        Folder(QStringLiteral("many/f%1").arg(i, 2, 10, QLatin1Char('0')));
    for (const int wanted : {45, 79, 0}) {
        SCOPED_TRACE(wanted);
        TMoveFiles d;
        const QString target = QStringLiteral("%1/f%2").arg(parent).arg(wanted, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(d.SetFolder(target));
        ASSERT_TRUE(ShowActive(d));
        QFileSystemModel* model = d.FolderTree->FileSystemModel();
        ASSERT_TRUE(SpinUntil([&] { return model->rowCount(model->index(parent)) == 80; }));
        const auto wholly = [&] {
            const QRect row = d.FolderTree->visualRect(d.FolderTree->currentIndex());
            return row.isValid() && d.FolderTree->viewport()->rect().contains(row);
        };
        EXPECT_TRUE(SpinUntil(wholly));
        QCoreApplication::processEvents(); // what is still queued (a late sort) leaves it in sight
        EXPECT_TRUE(wholly()) << d.FolderTree->visualRect(d.FolderTree->currentIndex()).top() << " in "
                              << d.FolderTree->viewport()->height();
        EXPECT_EQ(d.SelectedPath(), target);
    }
}

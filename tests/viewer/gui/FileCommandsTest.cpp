// The file commands that act at once, through the main window: renaming the current file, protecting
// the marked ones, files and names on the clipboard, and a new folder named in the folder tree.
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/core/FileClipboard.h"
#include "viewer/core/FileRename.h"
#include "viewer/frames/FolderTree.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include "viewer/frames/InfoFrame.h"

#include <sys/stat.h>

using namespace viewer_test;

namespace {
class FileCommandsTest : public MainWindowTest {
protected:
    static QString PathOf(TForm1& f, int index)
    {
        TEntryLock e = LockEntry(f.FileList(), index);
        return e ? e->Path : QString();
    }
    // The name editor the folder tree has open, if any (a closed one lingers hidden until deleted).
    static QLineEdit* Editor(TForm1& f)
    {
        for (QLineEdit* e : f.FolderTree()->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
};
} // namespace

TEST_F(FileCommandsTest, RenameProtectAndClipboard)
{
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(32, 24), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    Write(QStringLiteral("a.jpg"), jpeg);
    Write(QStringLiteral("b.jpg"), jpeg);
    Write(QStringLiteral("c.jpg"), jpeg);
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 3);
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);

    // Renaming: the typed name without extension keeps the old one; a taken name is refused.
    f->SelectIndex(0);
    QString offered;
    f->AskFileName = [&](const QString&, const QString&, QString& name) {
        offered = name;
        name = QStringLiteral("renamed");
        return true;
    };
    f->FindAction(QStringLiteral("Tool_Rename1"))->trigger();
    EXPECT_EQ(offered, QStringLiteral("a.jpg"));
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("renamed.jpg"))));
    EXPECT_EQ(PathOf(*f, 0), m_dir.filePath(QStringLiteral("renamed.jpg")));
    f->AskFileName = [](const QString&, const QString&, QString& name) {
        name = QStringLiteral("b.jpg");
        return true;
    };
    f->FindAction(QStringLiteral("Tool_Rename1"))->trigger();
    EXPECT_TRUE(reported.startsWith(QStringLiteral("ファイル名は変更できませんでした。"))) << reported.toStdString();
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("renamed.jpg"))));

    // Protecting the marked files; unprotecting gives the owner the write bit back.
    for (int i : {1, 2}) {
        TEntryLock e = LockEntry(f->FileList(), i);
        e->Marked = 1;
    }
    f->FindAction(QStringLiteral("SetProtect1"))->trigger();
    for (int i : {1, 2}) {
        EXPECT_FALSE(QFileInfo(PathOf(*f, i)).permissions() & QFileDevice::WriteOwner);
        TEntryLock e = LockEntry(f->FileList(), i);
        EXPECT_EQ(e->ReadOnly, -1);
    }
    f->FindAction(QStringLiteral("UnsetProtect1"))->trigger();
    EXPECT_TRUE(QFileInfo(PathOf(*f, 1)).permissions() & QFileDevice::WriteOwner);

    // The marked files on the clipboard, for copying; the current unmarked file alone for cutting.
    f->FindAction(QStringLiteral("N77"))->trigger();
    TClipboardFiles on = ClipboardFiles(*QGuiApplication::clipboard()->mimeData());
    EXPECT_EQ(on.Paths, (QStringList{PathOf(*f, 1), PathOf(*f, 2)}));
    EXPECT_FALSE(on.Cut);
    f->SelectIndex(0);
    f->FindAction(QStringLiteral("Cut1"))->trigger();
    on = ClipboardFiles(*QGuiApplication::clipboard()->mimeData());
    EXPECT_EQ(on.Paths, QStringList{PathOf(*f, 0)});
    EXPECT_TRUE(on.Cut);
    f->SelectIndex(1);
    f->FindAction(QStringLiteral("CopyAsFilename1"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), PathOf(*f, 1) + QStringLiteral("\r\n") + PathOf(*f, 2));
}

// Ctrl+C copies the file where the file area has the focus, and the information item where the
// information panel has it.
TEST_F(FileCommandsTest, CtrlCFollowsTheFocus)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(32, 24), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    auto f = OpenWindow();
    f->activateWindow();
    f->SelectIndex(0);
    QGuiApplication::clipboard()->clear();
    f->DrawGrid()->setFocus();
    QTest::keyClick(f->DrawGrid(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(ClipboardFiles(*data).Paths, QStringList{PathOf(*f, 0)});

    // In the information panel the same key copies what it shows, not the file.
    QGuiApplication::clipboard()->clear();
    QWidget* tree = f->InfoFrame()->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* info = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(info == nullptr || ClipboardFiles(*info).Paths.isEmpty());
}

// A new folder under the first free name, never replacing one; and up to the parent folder.
TEST_F(FileCommandsTest, NewFolderAndUp)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("新しいフォルダ")));
    auto f = OpenWindow();
    f->FindAction(QStringLiteral("Tool_NewFolder1"))->trigger();
    EXPECT_TRUE(QFileInfo(m_dir.filePath(QStringLiteral("新しいフォルダ (2)"))).isDir());
    f->FindAction(QStringLiteral("Tool_GOUP1"))->trigger();
    ASSERT_TRUE(SpinUntil([&] { return f->OpenFolderPath() == QFileInfo(m_dir.path()).absolutePath() + u'/'; }))
        << f->OpenFolderPath().toStdString();
}

// The new folder is made under the open folder and named in the folder tree; a taken name is refused
// with the message and replaces nothing. Renamed, the folder stays selected and the file area and
// its watcher move to the new name, never stopping on another folder or on the old name.
TEST_F(FileCommandsTest, NewFolderIsNamedInTheFolderTree)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    const QString taken = m_dir.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkpath(taken));
    ASSERT_TRUE(WriteTestFile(taken + QStringLiteral("/keep.txt"), "keep"));
    auto f = OpenWindow();
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    TFolderTree* tree = f->FolderTree();
    ASSERT_EQ(tree->GetCurrentFolder(), m_dir.path());

    f->FindAction(QStringLiteral("Tool_NewFolder1"))->trigger();
    const QString made = m_dir.filePath(QStringLiteral("新しいフォルダ"));
    EXPECT_TRUE(QFileInfo(made).isDir());
    ASSERT_TRUE(SpinUntil([&] { return Editor(*f) != nullptr; })) << "the new folder's name is edited at once";
    EXPECT_EQ(tree->GetCurrentFolder(), made);
    ASSERT_TRUE(SpinUntil([&] { return f->OpenFolderPath() == made + u'/'; })) << f->OpenFolderPath().toStdString();
    ASSERT_NE(Editor(*f), nullptr) << "opening the folder leaves its name in edit";
    QTest::keyClick(Editor(*f), Qt::Key_Escape); // the editor's, not the window's: the name stays
    ASSERT_TRUE(SpinUntil([&] { return Editor(*f) == nullptr; }));
    EXPECT_TRUE(QFileInfo(made).isDir());

    tree->edit(tree->currentIndex());
    ASSERT_NE(Editor(*f), nullptr);
    Editor(*f)->setText(QStringLiteral("taken"));
    QTest::keyClick(Editor(*f), Qt::Key_Return);
    ASSERT_TRUE(SpinUntil([&] { return !reported.isEmpty(); }));
    // It names what it is about: a folder kept its name, another folder has the name typed.
    EXPECT_EQ(reported, QString::fromUtf8(kFolderRenameFailedText)
                            + QStringLiteral("\n「taken」という名前のフォルダがすでにあります。"));
    EXPECT_TRUE(QFileInfo(made).isDir());
    EXPECT_EQ(QDir(taken).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
    EXPECT_EQ(tree->GetCurrentFolder(), made);
    // The tree is the only place to name the folder: its editor opens again for another try.
    ASSERT_TRUE(SpinUntil([&] { return Editor(*f) != nullptr; })) << "the name is edited again";
    EXPECT_EQ(Editor(*f)->text(), QStringLiteral("新しいフォルダ"));
    QTest::keyClick(Editor(*f), Qt::Key_Escape);
    ASSERT_TRUE(SpinUntil([&] { return Editor(*f) == nullptr; }));

    reported.clear();
    // Following its folder to the new name is no change of folder: a window that would refuse every
    // change (marked pictures, the answer Cancel) is not asked, neither for that nor for the folder
    // the tree falls back on while the old name goes.
    QStringList offered;
    tree->OnChanging = [&offered](const QString& folder) {
        offered << folder;
        return true;
    };
    tree->edit(tree->currentIndex());
    ASSERT_NE(Editor(*f), nullptr);
    Editor(*f)->setText(QStringLiteral("夏"));
    QTest::keyClick(Editor(*f), Qt::Key_Return);
    const QString renamed = m_dir.filePath(QStringLiteral("夏"));
    // Past the tree's wait for the new name and the refresh after the watcher's notice.
    QStringList opened;
    SpinUntil(
        [&] {
            if (opened.isEmpty() || opened.last() != f->OpenFolderPath())
                opened << f->OpenFolderPath();
            return false;
        },
        2500);
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
    EXPECT_TRUE(QFileInfo(renamed).isDir());
    EXPECT_FALSE(QFileInfo::exists(made));
    EXPECT_EQ(tree->GetCurrentFolder(), renamed);
    EXPECT_EQ(opened.last(), renamed + u'/');
    EXPECT_EQ(f->WatchedFolder(), renamed + u'/');
    EXPECT_TRUE(f->WatcherRunning());
    for (const QString& path : opened)
        EXPECT_TRUE(path == made + u'/' || path == renamed + u'/') << path.toStdString();
    EXPECT_TRUE(offered.isEmpty()) << offered.join(u' ').toStdString();
}

// From the picture view the new folder is named in the browser, whose folder view stays shown.
TEST_F(FileCommandsTest, NewFolderFromThePictureViewIsNamedInTheBrowser)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    auto f = OpenWindow();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    ASSERT_TRUE(f->FindAction(QStringLiteral("FolderView1"))->isChecked());
    Open(*f, 0);
    f->FindAction(QStringLiteral("Tool_NewFolder1"))->trigger();
    EXPECT_FALSE(f->PictureShown());
    EXPECT_TRUE(f->FindAction(QStringLiteral("FolderView1"))->isChecked());
    EXPECT_TRUE(f->FolderTree()->isVisible());
    ASSERT_TRUE(SpinUntil([&] { return Editor(*f) != nullptr; }));
    EXPECT_EQ(Editor(*f)->text(), QStringLiteral("新しいフォルダ"));
}

// A click on another folder that the window refuses (marked pictures, the answer キャンセル) keeps
// the open folder both current and drawn selected in the tree; the clicked row is not selected.
TEST_F(FileCommandsTest, ARefusedFolderIsNotDrawnSelected)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    const QString other = m_dir.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    auto f = OpenWindow();
    TFolderTree* tree = f->FolderTree();
    const QString open = tree->GetCurrentFolder();
    ASSERT_EQ(QDir::cleanPath(open), QDir::cleanPath(m_dir.path()));
    tree->expand(tree->currentIndex());
    const auto model = tree->FileSystemModel();
    QModelIndex clicked;
    ASSERT_TRUE(SpinUntil([&] {
        clicked = model->index(other);
        return clicked.isValid() && !tree->visualRect(clicked).isEmpty();
    }));
    tree->scrollTo(clicked);
    int asked = 0;
    tree->OnChanging = [&](const QString& folder) {
        EXPECT_EQ(folder, other);
        ++asked;
        return true; // キャンセル
    };
    // By the mouse, and by the keyboard (the folder below the open one).
    for (const bool keyboard : {false, true}) {
        SCOPED_TRACE(keyboard ? "keyboard" : "mouse");
        asked = 0;
        if (keyboard) {
            tree->setFocus();
            QTest::keyClick(tree, Qt::Key_Down);
        } else {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(clicked).center());
        }
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(tree->GetCurrentFolder(), open);
        EXPECT_FALSE(tree->selectionModel()->isSelected(clicked)) << "the refused folder is drawn selected";
        EXPECT_TRUE(tree->selectionModel()->isSelected(tree->currentIndex()));
        QCoreApplication::processEvents();
        EXPECT_EQ(QDir::cleanPath(f->OpenFolderPath()), QDir::cleanPath(open));
    }
}
